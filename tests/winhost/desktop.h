// What the test host does in place of a user and a screen, through the
// system's own calls: pumping messages, clicking with posted mouse messages,
// choosing from the system's pop-up menus, reading a window's pixels, and
// looking at the process's threads and windows.
#pragma once
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace winhost {

// Pixels as 0x00RRGGBB, rows from the top.
struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t At(int32_t x, int32_t y) const {
        return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    uint32_t& At(int32_t x, int32_t y) {
        return px[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// The client area of a window as it is drawn now (BitBlt from its context).
bool CaptureClient(HWND w, Image* out);
// A bitmap resource of a module, by name, converted to 32-bit pixels.
bool LoadModuleBitmap(HMODULE module, const char* name, Image* out);
// A 24-bit BMP file.
bool WriteBmp(const Image& img, const std::string& path);

// Dispatches this thread's messages for `ms` milliseconds.
void Pump(DWORD ms);
// Dispatches until `done` says so or `ms` have passed; true when done.
template <typename F>
bool PumpUntil(F done, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start >= ms) return done();
        Pump(10);
    }
}

// Mouse messages posted to a window at a client point, the cursor first put
// there as the user's hand would. Down and up for a click.
void PostMouse(HWND w, UINT msg, int32_t x, int32_t y);
void PostClick(HWND w, int32_t x, int32_t y);
void PostRightClick(HWND w, int32_t x, int32_t y);
POINT ScreenPoint(HWND w, int32_t x, int32_t y);

// A pop-up menu of the system as the test host saw it when it chose.
struct MenuSeen {
    bool seen = false;    // a menu was tracked
    bool chosen = false;  // the wanted item was found and clicked
    std::string problem;  // why not, when not
    std::vector<UINT> ids;
    std::vector<UINT> states;  // MF_GRAYED, MF_DISABLED, MF_CHECKED of each item
    std::vector<std::string> texts;
    UINT defaultId = 0;
};
// The next pop-up menu that the system tracks on this thread is answered by
// clicking the item with command `id` (through a timer of `timerWindow`,
// which must pass WM_TIMER with kMenuTimer to OnMenuTimer).
constexpr UINT_PTR kMenuTimer = 0x5157;
void ArmMenuChoice(HWND timerWindow, UINT id);
void OnMenuTimer(HWND timerWindow);
const MenuSeen& LastMenu();
bool MenuChoicePending();

// Thread ids of this process, from a system snapshot.
std::set<DWORD> ProcessThreads();
// Every window of this process (top level and children) of a class.
std::vector<HWND> WindowsOfClass(const char* className);
// The first visible top-level window of this thread of a class that has a
// child with control number `childId` (0: any).
HWND FindThreadWindow(const char* className, int childId);
// A descendant of `parent` with control number `id`.
HWND FindDescendant(HWND parent, int id);

}  // namespace winhost
