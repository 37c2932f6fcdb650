// Settings that outlive the host's projects: one fixed 204-byte record in the
// file "Parlin_FX_Quorvanel.prf" beside the library.
#pragma once
#include <cstdint>

#include "panel/panel_host.h"

namespace qv {

constexpr uint32_t kPrefsBytes = 204;
constexpr uint32_t kPathChars = 260;

// The panel's settings, read from the file at FxInit.
extern PanelPreferences g_prefs;
// The library's folder, ending in a backslash.
extern char g_moduleFolder[kPathChars];

// Find the library's folder (at FxInit).
void FindModuleFolder();
// Read the record over its defaults; a missing or short file leaves defaults.
void LoadPreferences();
// Write the record; false when the file could not be written (the user has
// been told through the host's message box).
bool SavePreferences();
// Delete the file; the values in memory stay.
void ClearPreferences();

}  // namespace qv
