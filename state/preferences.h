// The settings that outlive the host's projects, as the panel reads them,
// and the library's folder. host/prefs.cpp reads and writes their file.
#pragma once
#include <cstdint>

namespace qv {

constexpr uint32_t kPathChars = 260;

struct Preferences {
    int32_t autoTracking;   // the panel follows the host's channel selection
    int32_t showLimitInDb;  // the Pk Limit and Normalize boxes show decibels
};
extern Preferences g_prefs;

// The library's folder, ending in a backslash.
extern char g_moduleFolder[kPathChars];

}  // namespace qv
