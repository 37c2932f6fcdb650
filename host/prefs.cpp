#include "host/prefs.h"

#include <cstring>

#include "host/commands.h"
#include "panel/panel.h"
#include "platform/platform.h"

namespace qv {

namespace {

const char kFileName[] = "Parlin_FX_Quorvanel.prf";
const char kStartMarker[32] = "FX QUORVANEL PREFERENCES STRUCT";
const char kEndMarker[16] = "VOK END STRUCT ";

// Byte offsets in the record.
constexpr uint32_t kOffFolder = 32, kFolderBytes = 128;
constexpr uint32_t kOffX = 160, kOffY = 164, kOffWidth = 168, kOffHeight = 172, kOffReserved = 176;
constexpr uint32_t kOffAutoTracking = 180, kOffShowLimitInDb = 184, kOffEnd = 188;

void Put(uint8_t* r, uint32_t off, int32_t v) { std::memcpy(r + off, &v, 4); }
int32_t Get(const uint8_t* r, uint32_t off) {
    int32_t v;
    std::memcpy(&v, r + off, 4);
    return v;
}

// The preferences file's full path; false when it would not fit.
bool PrefsPath(char* out) {
    size_t folder = std::strlen(g_moduleFolder);
    if (folder + sizeof kFileName > kPathChars) return false;
    std::memcpy(out, g_moduleFolder, folder);
    std::memcpy(out + folder, kFileName, sizeof kFileName);
    return true;
}

// Markers, folder (at most 127 characters), the reserved word, and the values given.
void FillRecord(uint8_t* r, const PanelRectangle& rect, const PanelPreferences& p) {
    std::memset(r, 0, kPrefsBytes);
    std::memcpy(r, kStartMarker, sizeof kStartMarker);
    size_t n = std::strlen(g_moduleFolder);
    if (n > kFolderBytes - 1) n = kFolderBytes - 1;
    std::memcpy(r + kOffFolder, g_moduleFolder, n);
    Put(r, kOffX, rect.x);
    Put(r, kOffY, rect.y);
    Put(r, kOffWidth, rect.width);
    Put(r, kOffHeight, rect.height);
    Put(r, kOffReserved, 0);
    Put(r, kOffAutoTracking, p.autoTracking);
    Put(r, kOffShowLimitInDb, p.showLimitInDb);
    std::memcpy(r + kOffEnd, kEndMarker, sizeof kEndMarker);
}

}  // namespace

void FindModuleFolder() {
    char path[kPathChars];
    uint32_t n = pl::GetModulePath(path, kPathChars);
    path[n < kPathChars ? n : kPathChars - 1] = 0;  // our own terminator, whatever the platform wrote
    if (path[0] == 0) {
        std::strcpy(g_moduleFolder, "C:\\");
        return;
    }
    // Cut after the last backslash found at position 1 or later.
    size_t len = std::strlen(path);
    for (size_t i = len; i-- > 1;) {
        if (path[i] == '\\') {
            path[i + 1] = 0;
            len = i + 1;
            break;
        }
    }
    if (path[len - 1] != '\\') {
        if (len + 1 >= kPathChars) {
            // No room for the separator: the folder cannot be named, and the
            // files beside the library are not used.
            g_moduleFolder[0] = 0;
            return;
        }
        path[len++] = '\\';
        path[len] = 0;
    }
    std::memcpy(g_moduleFolder, path, len + 1);
}

void LoadPreferences() {
    uint8_t r[kPrefsBytes];
    FillRecord(r, PanelRectangle{0, 0, 0, 0}, PanelPreferences{1, 0});
    char path[kPathChars];
    // A file longer than the record is read only as far as the record goes;
    // a shorter one replaces only the bytes it holds.
    if (g_moduleFolder[0] && PrefsPath(path)) pl::ReadFile(path, r, kPrefsBytes);
    PanelRect() = PanelRectangle{Get(r, kOffX), Get(r, kOffY), Get(r, kOffWidth), Get(r, kOffHeight)};
    g_prefs.autoTracking = Get(r, kOffAutoTracking);
    g_prefs.showLimitInDb = Get(r, kOffShowLimitInDb);
}

bool SavePreferences() {
    PanelRectangle rect = PanelRect();
    // While the panel is open its current place is the one to keep.
    if (PanelIsOpen()) PanelWindowRect(&rect.x, &rect.y, &rect.width, &rect.height);
    uint8_t r[kPrefsBytes];
    FillRecord(r, rect, g_prefs);
    char path[kPathChars];
    if (g_moduleFolder[0] && PrefsPath(path) && pl::WriteFile(path, r, kPrefsBytes)) return true;
    // Losing the user's settings silently would be worse than a message.
    ShowMessageBox("Preferences Could Not Be Saved!", "ERROR!", kMbError);
    return false;
}

void ClearPreferences() {
    char path[kPathChars];
    if (g_moduleFolder[0] && PrefsPath(path)) pl::DeleteFile(path);  // success is not looked at
}

}  // namespace qv
