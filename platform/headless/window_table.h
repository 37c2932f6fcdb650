// The window table and the message queues of the headless backend, shared
// by its parts: windows and classes (windows.cpp), messages and queues
// (messages.cpp), the desktop's cursor, focus and mouse tracking (system.cpp).
// Everything here is used with the backend lock (Lock()) held, except the
// queues, which have their own lock and condition.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace pl::detail {

constexpr int kMaxClasses = 16;
constexpr uint32_t kMaxWindows = 256;

struct ClassEntry {
    char name[64];
    WndProc proc;
    uint32_t style;
    Brush background;
    Cursor cursor;
};
struct SentItem {
    Wnd wnd;
    uint32_t msg;
    WParam wp;
    LParam lp;
    Result result;
    bool done;
};

// One per thread that has touched a window or a queue.
struct ThreadQueue {
    std::deque<Msg> posted;
    std::deque<SentItem*> sent;
    bool quit = false;
    int32_t quitCode = 0;
    bool alive = true;
};

struct WindowEntry {
    bool live = false;
    uint32_t generation = 0;
    Wnd handle = 0;
    int classIndex = -1;
    WndProc proc = nullptr;
    uint32_t style = 0, exStyle = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;  // screen rectangle, frame included
    int32_t frame = 0;                   // frame width on each side
    int32_t cw = 0, ch = 0;              // the client area's size (logical)
    Wnd owner = 0;
    std::string title;
    std::shared_ptr<ThreadQueue> queue;
    detail::Surface surface;  // the client area
    bool invalid = false, erase = false;
    Rect invalidRect{};
    Dc ownDc = 0;
    uint32_t id = 0;  // control number of a child window
    bool child = false;
    void* data = nullptr;    // SetWindowData's pointer
    bool presented = false;  // shown by a presenter: its menus are windows (present.h)
    uint64_t serial = 0;     // the order windows were made in
};

extern std::recursive_mutex g_lock;  // one lock for the whole backend
extern ClassEntry g_classes[kMaxClasses];
extern WindowEntry g_windows[kMaxWindows];  // handle: generation and index + 1
extern Wnd g_focus;
extern Wnd g_leaveTracked;
// Counts the changes of windows: made, destroyed, shown, hidden, moved, scaled.
extern uint64_t g_changes;

// Null for a handle that names no live window.
WindowEntry* Find(Wnd w);

// Queues share one lock and one condition; the backend is small and quiet.
extern std::mutex g_qlock;
extern std::condition_variable g_qcv;
// The calling thread's queue, made on first use.
ThreadQueue* CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueueShared();
// Runs every message sent to this thread; call with g_qlock held (it is
// released around each procedure).
void ServeLocked(std::unique_lock<std::mutex>& lock);
// The window is going: its timers end (call without either lock held).
void ForgetWindowTimers(Wnd w);

// The window at the top of w's chain of owners and parents (w itself when it
// has none); 0 for no window.
Wnd FamilyRoot(Wnd w);
// Sizes a window's client surface from its rectangle, frame and scale, and
// marks all of it changed.
void SizeSurface(WindowEntry& e);
// Takes the first posted message of this thread whose window `accept`s
// (messages for other windows stay queued, in their order); with g_qlock held.
bool TakePostedFor(Msg* m, bool (*accept)(Wnd, void*), void* arg);

}  // namespace pl::detail
