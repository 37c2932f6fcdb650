// Test hooks of the headless backend: what a test sets up in place of a
// desktop (cursor position, screen size, the module path, memory that runs
// out) and what it reads back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace pl::hooks {

void SetCursorPos(int32_t x, int32_t y);
void SetScreenSize(int32_t w, int32_t h);
void SetModulePath(const char* path);
// Where the headless file layer keeps files: a path such as C:\Fx\a.prf is
// the file <root>/C/Fx/a.prf.
void SetFileRoot(const char* dir);
// Serve sent messages and dispatch posted ones on this thread until the
// time is up or `done` returns true; returns whether it did.
bool PumpUntil(bool (*done)(void*), void* arg, uint32_t timeoutMs);
// How often this thread has waited (Sleep, WaitMessage, GetMessage, a send
// to another thread) or looked at its queue (PeekMessage, PeekMessageRange,
// ServeSentMessages) from inside a window procedure: a nested message loop
// or a blocking wait where code should return to its caller's loop.
uint64_t NestedWaits();
// Timers running, of every window.
int32_t LiveTimers();
// After `after` more allocations (fixed or movable) succeed, the next n fail;
// n = -1 makes every one fail from then on, n = 0 none.
void FailAllocations(int32_t n, int32_t after = 0);
// The same for any kind of resource the layer hands out, as a desktop that
// runs out of them would refuse it: the kinds are bits, and only acquisitions
// of the chosen kinds are counted and refused. FailAllocations is
// FailResources(kMemoryBlocks, ...).
enum ResourceKind : uint32_t {
    kMemoryBlocks = 1u << 0,    // fixed and movable blocks
    kWindowObjects = 1u << 1,   // windows, child windows and controls
    kDrawingObjects = 1u << 2,  // fonts, brushes, pens, bitmaps, cursors and new drawing contexts
    kThreadObjects = 1u << 3,
    kMenuObjects = 1u << 4,
    kClassObjects = 1u << 5,  // window classes
    kAllResources = (1u << 6) - 1,
};
void FailResources(uint32_t kinds, int32_t n, int32_t after = 0);
// Acquisitions of the chosen kinds tried so far (refused ones included).
uint64_t ResourceAttempts(uint32_t kinds);
// Acquisitions refused so far, of any kind.
uint64_t ResourcesRefused();
// Live counts, to show that nothing is left behind.
int32_t LiveMovableBlocks();
int32_t LiveFixedBlocks();
int32_t LiveWindows();
int32_t RegisteredClasses();
int32_t LiveThreads();
// Drawing objects (not the stock ones) and drawing contexts in existence.
int32_t LiveDrawingObjects();
int32_t LiveContexts();

// Input as the user gives it: the message is posted to the window's queue
// with the client position in lParam, and the cursor moves to that point.
void InjectMouse(Wnd w, uint32_t msg, int32_t x, int32_t y, WParam keys = 0);
void InjectKey(Wnd w, uint32_t virtualKey);
// The first window with this title; 0 when there is none.
Wnd FindWindowByTitle(const char* title);
// The first window of this class, as a host finds another program's window;
// with `after`, the next one after that window (0 when there is none).
Wnd FindWindowByClass(const char* className, Wnd after = 0);
// A client pixel of a window (0x00BBGGRR), kInvalidColor outside.
Color ReadPixel(Wnd w, int32_t x, int32_t y);
// Fills a client rectangle (left, top inside; right, bottom outside), as a
// host draws its own picture into its window.
void FillClient(Wnd w, const Rect& r, Color c);
// Writes the window's client area as an RGB PNG; false when it cannot.
bool SnapshotPng(Wnd w, const char* path);
// The cursor shape now set, by its resource name ("IDC_ARROW" for the
// arrow), with its hot spot; empty when none was set.
const char* CursorName(int32_t* hotX = nullptr, int32_t* hotY = nullptr);

// The cursor: its display count (shown at 0 and above), its confinement
// (false when free), and the window that asked for a mouse-leave notice.
int32_t CursorShowCount();
bool CursorClip(Rect* r);
Wnd MouseLeaveTracked();
// Back to a shown, free cursor with no leave tracking (between tests).
void ResetCursor();
void SetShift(bool down);

// Pop-up menus: every tracked menu is recorded with its items; a chooser
// answers it (the default chooser takes the next scripted answer, 0 when
// there is none). A chosen command that is not an item, or is a greyed,
// disabled or separator item, counts as no choice.
struct MenuItemSeen {
    uint32_t id;
    uint32_t flags;
    std::string text;
    bool isDefault;
};
struct MenuSeen {
    std::vector<MenuItemSeen> items;
    uint32_t flags;
    int32_t x, y;
    Wnd owner;
};
using MenuChooser = uint32_t (*)(const MenuSeen& menu, void* arg);
void SetMenuChooser(MenuChooser chooser, void* arg);  // null: the scripted answers
void ScriptMenuChoice(uint32_t command);
std::vector<MenuSeen> MenusSeen();
void ClearMenus();  // forgets the record and the scripted answers, restores the default chooser
int32_t LiveMenus();

// List boxes: the rows and the selection, and a selection made as the user
// makes it (the parent is told when the list box notifies).
std::vector<std::string> ListBoxRows(Wnd listBox);
int32_t ListBoxSelection(Wnd listBox);
void ListBoxChoose(Wnd listBox, int32_t row);
std::vector<int32_t> ListBoxTabStops(Wnd listBox);
Font ListBoxFont(Wnd listBox);

// The last help file opened, with its owner; empty when none.
std::string LastHelpPath(Wnd* owner = nullptr);

}  // namespace pl::hooks
