// Headless backend: windows are entries in a table, each thread has a message
// queue, memory comes from the C heap, files live below a root folder, and the
// desktop (cursor, screen, module path) is whatever the test hooks set.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace pl {
namespace {

constexpr int kMaxClasses = 16;
constexpr uint32_t kMaxWindows = 256;
constexpr int kMaxMessages = 64;
constexpr int kMaxMovable = 256;

// A slot is free while proc is null, which is why RegisterClass refuses a class without a
// procedure.
struct ClassEntry {
    char name[64];
    WndProc proc;
    uint32_t style;
    Brush background;
    Cursor cursor;
};
// One message on its way to another thread. It lives on the sender's stack, so the sender must
// stay in SendMessage until done is set, and nobody may touch the item after that.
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
    // Pointers to items owned by the blocked senders; the queue never frees them.
    std::deque<SentItem*> sent;
    // Kept apart from posted so that messages already waiting are handed out before the quit
    // message, whenever the quit was asked for.
    bool quit = false;
    int32_t quitCode = 0;
    // Read and written under g_qlock. Once it is false, SendMessage and PostMessage add nothing
    // more.
    bool alive = true;
};

struct WindowEntry {
    bool live = false;
    // Survives the destruction of the window, so that a slot used again yields a different handle
    // and old handles stop matching.
    uint32_t generation = 0;
    Wnd handle = 0;
    // Index into g_classes, or -1 for the built-in list box, which has no class entry.
    int classIndex = -1;
    WndProc proc = nullptr;
    uint32_t style = 0, exStyle = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;  // screen rectangle, frame included
    int32_t frame = 0;                   // frame width on each side
    Wnd owner = 0;
    std::string title;
    // The creating thread's queue. Sharing it keeps the queue object valid for senders after that
    // thread has ended.
    std::shared_ptr<ThreadQueue> queue;
    detail::Surface surface;  // the client area
    bool invalid = false, erase = false;
    // In client coordinates, and meaningful only while invalid is set.
    Rect invalidRect{};
    Dc ownDc = 0;
    uint32_t id = 0;     // control number of a child window
    bool child = false;
};
struct MovableEntry {
    void* mem;
    int32_t locks;
};

// Recursive, because code that already holds it through detail::Lock() may call functions here
// that take it again. It must not be held while a window procedure runs, nor when g_qlock is
// taken: PendingPaint takes the two in the order g_qlock, then g_lock.
std::recursive_mutex g_lock;  // one lock for the whole backend
ClassEntry g_classes[kMaxClasses];
WindowEntry g_windows[kMaxWindows];  // handle: generation and index + 1
char g_messages[kMaxMessages][64];
MovableEntry g_movable[kMaxMovable];  // handle = index + 1
int32_t g_liveFixed = 0;
int32_t g_cursorX = 0, g_cursorY = 0;
int32_t g_screenW = 1024, g_screenH = 768;
std::string g_modulePath;
std::string g_fileRoot = ".";
Wnd g_focus = 0;
int32_t g_cursorShow = 0;  // shown while 0 or above
bool g_clipped = false;
Rect g_clip{};
Wnd g_leaveTracked = 0;

// The right and bottom edges are exclusive: with a clip from 0 to 100, x = 250 becomes 99. The
// inner max keeps the upper bound from falling below the lower one, as std::clamp requires, so an
// empty rectangle pins the point to its left or top edge.
void ClampToClip(int32_t* x, int32_t* y) {
    if (!g_clipped) return;
    *x = std::clamp(*x, g_clip.left, std::max(g_clip.left, g_clip.right - 1));
    *y = std::clamp(*y, g_clip.top, std::max(g_clip.top, g_clip.bottom - 1));
}

// Queues share one lock and one condition; the backend is small and quiet.
std::mutex g_qlock;
// Shared by all queues, so each wake-up uses notify_all and each waiter checks its own condition
// again.
std::condition_variable g_qcv;

// Ties the queue to its thread: it is made on the thread's first use of t_queue and closed by the
// destructor when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
    ~QueueHolder() {
        // SendMessage checks alive under this same lock, so no item can slip into the queue after
        // it has been emptied here.
        std::lock_guard<std::mutex> hold(g_qlock);
        q->alive = false;
        // Anyone still waiting on this thread gets no answer.
        for (SentItem* item : q->sent) item->done = true;
        q->sent.clear();
        g_qcv.notify_all();
    }
};
thread_local QueueHolder t_queue;

ThreadQueue* CurrentQueue() { return t_queue.q.get(); }

// Turns a handle into its entry, or null. The slot number alone is not enough: the whole handle
// must match, so one from an earlier window in the same slot is turned away. Call it with g_lock
// held, and don't use the pointer after letting go of the lock, since the slot can be emptied or
// reused.
WindowEntry* Find(Wnd w) {
    uint32_t i;
    if (!detail::SplitHandle(w, kMaxWindows, &i)) return nullptr;
    WindowEntry* e = &g_windows[i];
    return (e->live && e->handle == w) ? e : nullptr;
}

// Runs every message sent to this thread; call with g_qlock held (it is
// released around each procedure).
void ServeLocked(std::unique_lock<std::mutex>& lock) {
    ThreadQueue* me = CurrentQueue();
    while (!me->sent.empty()) {
        SentItem* item = me->sent.front();
        // Taken out before the procedure runs, because that procedure may send or wait itself and
        // come back into this loop; the item must not be served twice.
        me->sent.pop_front();
        // The procedure may post, send or invalidate, all of which take g_qlock, and that mutex is
        // not recursive.
        lock.unlock();
        WndProc proc = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(g_lock);
            // The window may have been destroyed since the message was sent; the sender then gets
            // 0.
            if (WindowEntry* e = Find(item->wnd)) proc = e->proc;
        }
        Result r = proc ? proc(item->wnd, item->msg, item->wp, item->lp) : 0;
        lock.lock();
        item->result = r;
        // Set after the result and under the lock. The sender may return as soon as the lock is
        // free, and its item goes with it.
        item->done = true;
        g_qcv.notify_all();
    }
}
// Refused acquisitions: their own lock, since they are asked for under
// every other lock of the backend.
std::mutex g_failLock;
uint32_t g_failKinds = 0;
// Refusals still to come: 0 means none, a negative value means refuse without end.
int32_t g_failCount = 0;
int32_t g_failAfter = 0;
// One counter per resource kind, indexed by the number of the kind's bit.
uint64_t g_attempts[6] = {};
uint64_t g_refused = 0;

// Grows to the bounding box of both: (0,0,10,10) joined with (50,50,60,60) gives (0,0,60,60),
// including area that neither covered.
void UnionRect(Rect* into, const Rect& r) {
    into->left = std::min(into->left, r.left);
    into->top = std::min(into->top, r.top);
    into->right = std::max(into->right, r.right);
    into->bottom = std::max(into->bottom, r.bottom);
}

}  // namespace

namespace detail {

std::recursive_mutex& Lock() { return g_lock; }

// Asked before a resource is handed out; false makes the caller fail as if the system had run out.
// After FailResources(kinds, 2, 1), the first request of a chosen kind passes, the next two are
// refused and the fourth passes again.
bool MayAcquire(uint32_t kind) {
    std::lock_guard<std::mutex> hold(g_failLock);
    for (int i = 0; i < 6; ++i)
        if (kind == (1u << i)) ++g_attempts[i];
    if (!(g_failKinds & kind) || g_failCount == 0) return true;
    if (g_failAfter > 0) {
        --g_failAfter;
        return true;
    }
    // A negative count is left as it is and therefore never runs out.
    if (g_failCount > 0) --g_failCount;
    ++g_refused;
    return false;
}

// Keeps the overlapping top-left part of the picture and gives the rest the fill value. Going from
// 4x4 to 6x2 keeps four columns of two rows and fills the two new columns. Negative sizes become
// 0, which leaves an empty surface.
void Surface::Resize(int32_t nw, int32_t nh, uint32_t fill) {
    nw = std::max(nw, 0);
    nh = std::max(nh, 0);
    std::vector<uint32_t> next(static_cast<size_t>(nw) * static_cast<size_t>(nh), fill);
    for (int32_t y = 0; y < std::min(h, nh); ++y)
        for (int32_t x = 0; x < std::min(w, nw); ++x) next[static_cast<size_t>(y) * nw + x] = *At(x, y);
    // The copy above reads through At with the old size, so the new pixels and dimensions are put
    // in place only after it.
    px.swap(next);
    w = nw;
    h = nh;
}

// This and the accessors down to TakeInvalid take no lock themselves, so the caller has to hold
// Lock(). The pointer refers into the window table and is good only while the window lives.
Surface* WindowSurface(Wnd w) {
    WindowEntry* e = Find(w);
    return e ? &e->surface : nullptr;
}
uint32_t WindowClassStyle(Wnd w) {
    WindowEntry* e = Find(w);
    return e && e->classIndex >= 0 ? g_classes[e->classIndex].style : 0;
}
Brush WindowBackground(Wnd w) {
    WindowEntry* e = Find(w);
    return e && e->classIndex >= 0 ? g_classes[e->classIndex].background : 0;
}
Dc WindowOwnDc(Wnd w) {
    WindowEntry* e = Find(w);
    return e ? e->ownDc : 0;
}
void SetWindowOwnDc(Wnd w, Dc dc) {
    if (WindowEntry* e = Find(w)) e->ownDc = dc;
}
// Hands over the pending paint area and clears it in one step. Until this happens TakePosted keeps
// reporting a paint for the window. When it returns false, r and erase are left untouched.
bool TakeInvalid(Wnd w, Rect* r, bool* erase) {
    WindowEntry* e = Find(w);
    if (!e || !e->invalid) return false;
    *r = e->invalidRect;
    *erase = e->erase;
    e->invalid = e->erase = false;
    return true;
}

}  // namespace detail

bool RegisterClass(const WndClass& wc) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!wc.name || !wc.proc) return false;
    for (auto& c : g_classes)
        if (c.proc && std::strcmp(c.name, wc.name) == 0) return false;  // already registered
    // Asked after the checks, so a call with bad arguments or a name already taken does not count
    // as an attempt.
    if (!detail::MayAcquire(hooks::kClassObjects)) return false;
    for (auto& c : g_classes) {
        if (!c.proc) {
            std::strncpy(c.name, wc.name, sizeof c.name - 1);
            c.name[sizeof c.name - 1] = 0;
            c.proc = wc.proc;
            c.style = wc.style;
            c.background = wc.background;
            c.cursor = wc.cursor;
            return true;
        }
    }
    return false;
}

bool RegisterClass(const char* name, WndProc proc) { return RegisterClass(WndClass{name, proc, 0, 0, 0}); }

bool UnregisterClass(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int i = 0; i < kMaxClasses; ++i) {
        ClassEntry& c = g_classes[i];
        if (!c.proc || std::strcmp(c.name, name) != 0) continue;
        // Live windows refer to their class by slot number; emptying or reusing the slot under
        // them would give them another class's style, background and cursor.
        for (auto& w : g_windows)
            if (w.live && w.classIndex == i) return false;  // the class is still in use
        c = ClassEntry{};
        return true;
    }
    return false;
}

namespace {
constexpr int32_t kMaxWindowSide = 4096;

// The common path behind CreateWindowEx and CreateChildWindow. It checks class, owner and size,
// asks MayAcquire and then fills the first free slot. It returns 0 when a check fails, the request
// is refused or the table is full. No message is sent to the new window's procedure.
Wnd CreateEntry(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                int32_t w, int32_t h, Wnd owner, uint32_t id, bool child) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int ci = -1;
    for (int i = 0; i < kMaxClasses; ++i)
        if (g_classes[i].proc && className && std::strcmp(g_classes[i].name, className) == 0) ci = i;
    // The list box is the system's own class: always there, never registered.
    bool listBox = ci < 0 && className && std::strcmp(className, "LISTBOX") == 0;
    if (ci < 0 && !listBox) return 0;
    if (owner != 0 && !Find(owner)) return 0;
    // Like a desktop that keeps windows within its largest tracking size, a
    // window never grows past what a screen can show, whatever size is asked
    // for (a damaged saved rectangle must not become gigabytes of surface).
    w = w < 0 ? 0 : (w > kMaxWindowSide ? kMaxWindowSide : w);
    h = h < 0 ? 0 : (h > kMaxWindowSide ? kMaxWindowSide : h);
    if (child) {
        WindowEntry* p = Find(owner);
        if (!p) return 0;
        // Child positions come in relative to the parent's client area but are stored as screen
        // coordinates: with a parent at 100 and a frame of 3, x = 10 is stored as 113.
        x += p->x + p->frame;
        y += p->y + p->frame;
    }
    if (!detail::MayAcquire(hooks::kWindowObjects)) return 0;
    for (uint32_t i = 0; i < kMaxWindows; ++i) {
        WindowEntry& e = g_windows[i];
        if (e.live) continue;
        // Read before the entry is reset on the next line, which would set the count back to 0.
        uint32_t generation = e.generation + 1;
        e = WindowEntry{};
        e.live = true;
        e.generation = generation;
        e.handle = detail::MakeHandle(i, generation);
        e.classIndex = ci;
        e.proc = listBox ? detail::ListBoxProc : g_classes[ci].proc;
        e.id = id;
        e.child = child;
        e.style = style;
        e.exStyle = exStyle;
        e.x = x;
        e.y = y;
        e.w = std::max(w, 0);
        e.h = std::max(h, 0);
        e.frame = (style & kWsDlgFrame) ? kDlgFrame : 0;
        e.owner = owner;
        e.title = title ? title : "";
        // The window belongs to the creating thread from here on: its messages and paints are
        // delivered there.
        e.queue = t_queue.q;
        // The surface covers the client area only: a width of 200 with a frame of 3 leaves 194. A
        // window smaller than its frame gets an empty surface, as Resize raises negative sizes to
        // 0.
        e.surface.Resize(e.w - 2 * e.frame, e.h - 2 * e.frame, 0);
        if (style & kWsVisible) {
            // A window that appears needs painting, background first.
            e.invalid = e.erase = true;
            e.invalidRect = Rect{0, 0, e.surface.w, e.surface.h};
        }
        return e.handle;
    }
    return 0;
}

}  // namespace

Wnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                   int32_t w, int32_t h, Wnd owner) {
    return CreateEntry(exStyle, className, title, style, x, y, w, h, owner, 0, (style & kWsChild) != 0);
}

Wnd CreateChildWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y, int32_t w,
                      int32_t h, Wnd parent, uint32_t id) {
    return CreateEntry(0, className, title, style | kWsChild, x, y, w, h, parent, id, true);
}

// Looks at direct children only, and returns the one in the lowest slot if several share the
// number.
Wnd GetDlgItem(Wnd parent, uint32_t id) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& e : g_windows)
        if (e.live && e.child && e.owner == parent && e.id == id) return e.handle;
    return 0;
}

// Returns whether the window was visible before, not whether the call worked; an unknown handle
// also gives false. Showing a hidden window marks its whole client area for painting, while
// showing a visible one changes nothing.
bool ShowWindow(Wnd w, bool show) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        bool was = (e->style & kWsVisible) != 0;
        if (!show) {
            e->style &= ~kWsVisible;
            return was;
        }
        e->style |= kWsVisible;
        if (was) return true;
    }
    // Called after g_lock is released, since InvalidateRect goes on to take g_qlock.
    InvalidateRect(w, nullptr, true);
    return false;
}

namespace detail {
uint32_t WindowStyle(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->style : 0;
}
uint32_t WindowId(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->id : 0;
}
}  // namespace detail

Wnd CreateWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t w, int32_t h, Wnd owner) {
    return CreateWindowEx(0, className, title, 0, x, y, w, h, owner);
}

// Destroys the owned windows, then tells the window's procedure, then empties the slot. The
// procedure runs without g_lock, so the entry is looked up afresh afterwards instead of keeping
// the first pointer.
bool DestroyWindow(Wnd w) {
    WndProc proc = nullptr;
    bool ownThread;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        proc = e->proc;
        // A procedure runs on its own thread only, so kWmDestroy is delivered just when the caller
        // is that thread.
        ownThread = e->queue.get() == CurrentQueue();
    }
    // Owned windows go first, as the system does it.
    for (;;) {
        Wnd child = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(g_lock);
            for (auto& o : g_windows)
                if (o.live && o.owner == w) child = o.handle;
        }
        if (!child) break;
        DestroyWindow(child);
    }
    if (ownThread && proc) proc(w, kWmDestroy, 0, 0);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return true;  // the procedure destroyed it itself
    // Done while the window still exists under this handle; the focus and leave tracking that name
    // it are dropped next.
    detail::ForgetWindowContexts(w);
    if (g_focus == w) g_focus = 0;
    if (g_leaveTracked == w) g_leaveTracked = 0;
    uint32_t generation = e->generation;
    *e = WindowEntry{};
    // Put back after the reset so that the next window in this slot gets a higher generation and
    // thus a new handle.
    e->generation = generation;
    return true;
}

bool IsWindow(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return Find(w) != nullptr;
}

Wnd GetOwner(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->owner : 0;
}

// The whole window with its frame, in screen coordinates. GetClientRect leaves the frame out and
// starts at 0,0.
bool GetWindowRect(Wnd w, Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || !r) return false;
    *r = Rect{e->x, e->y, e->x + e->w, e->y + e->h};
    return true;
}

bool GetClientRect(Wnd w, Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || !r) return false;
    *r = Rect{0, 0, e->surface.w, e->surface.h};
    return true;
}

bool MoveWindow(Wnd w, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return false;
    e->x = x;
    e->y = y;
    // A plain move keeps the picture and asks for no paint. A change of size keeps the overlapping
    // pixels but marks the whole client area as invalid.
    if (width != e->w || height != e->h) {
        e->w = std::max(width, 0);
        e->h = std::max(height, 0);
        e->surface.Resize(e->w - 2 * e->frame, e->h - 2 * e->frame, 0);
        e->invalid = e->erase = true;
        e->invalidRect = Rect{0, 0, e->surface.w, e->surface.h};
    }
    return true;
}

// Adds the window's position and its frame: for a window at 100 with a frame of 3, client x = 5
// becomes 108. ScreenToClient is the exact inverse.
bool ClientToScreen(Wnd w, Point* p) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || !p) return false;
    p->x += e->x + e->frame;
    p->y += e->y + e->frame;
    return true;
}

bool ScreenToClient(Wnd w, Point* p) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || !p) return false;
    p->x -= e->x + e->frame;
    p->y -= e->y + e->frame;
    return true;
}

// Returns the previous focus in either case; an unknown handle leaves the focus where it was, and
// 0 clears it. No message is sent about the change.
Wnd SetFocus(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    Wnd old = g_focus;
    if (w == 0 || Find(w)) g_focus = w;
    return old;
}

Wnd GetFocus() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // The remembered window may be gone, so a stale handle is cleared here before it can be
    // returned.
    if (!Find(g_focus)) g_focus = 0;
    return g_focus;
}

// Adds an area to the window's pending paint; a null r means the whole client area. Areas are
// merged into one rectangle, and nothing is painted here.
bool InvalidateRect(Wnd w, const Rect* r, bool erase) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        Rect all{0, 0, e->surface.w, e->surface.h};
        Rect add = r ? Rect{std::max(r->left, 0), std::max(r->top, 0), std::min(r->right, all.right),
                            std::min(r->bottom, all.bottom)}
                     : all;
        // An area that is empty or wholly outside the client area is a success without a paint.
        if (add.left >= add.right || add.top >= add.bottom) return true;
        if (e->invalid)
            UnionRect(&e->invalidRect, add);
        else
            e->invalidRect = add;
        e->invalid = true;
        // Once any caller has asked for erasing, a later call without it does not take that back.
        e->erase = e->erase || erase;
    }
    // Waiting loops look for paints while holding g_qlock. Taking it here means the wake-up cannot
    // fall between their check and their wait, where it would be lost.
    std::lock_guard<std::mutex> hold(g_qlock);
    g_qcv.notify_all();  // a waiting loop has a paint to do
    return true;
}

// Paints at once through SendMessage instead of waiting for the queue to run empty. A window with
// nothing invalid gets no message.
bool UpdateWindow(Wnd w) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        if (!e->invalid) return true;
    }
    SendMessage(w, kWmPaint, 0, 0);
    return true;
}

Result DefWindowProc(Wnd w, uint32_t msg, WParam, LParam) {
    switch (msg) {
    // The empty begin and end pair stands in for a procedure that does not paint. Without it the
    // window would stay invalid and its paint message would return again and again.
    case kWmPaint: {
        PaintInfo ps;
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        return 0;
    }
    case kWmClose:
        DestroyWindow(w);
        return 0;
    case kWmSetCursor: {
        Cursor c = 0;
        {
            std::lock_guard<std::recursive_mutex> hold(g_lock);
            WindowEntry* e = Find(w);
            // The list box has no class entry and so falls through to the arrow.
            if (e && e->classIndex >= 0) c = g_classes[e->classIndex].cursor;
        }
        SetCursor(c ? c : ArrowCursor());
        return 1;
    }
    default:
        return 0;
    }
}

// The same name gives the same number on each call, which lets separate callers agree on a
// message. Numbers follow the slot: the third name registered gets 0xC002. A full table gives 0.
uint32_t RegisterMessage(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int i = 0; i < kMaxMessages; ++i)
        if (g_messages[i][0] && std::strcmp(g_messages[i], name) == 0) return 0xC000u + static_cast<uint32_t>(i);
    for (int i = 0; i < kMaxMessages; ++i) {
        if (!g_messages[i][0]) {
            // The copy stops one short of the buffer, and the static table starts out zeroed, so
            // the name stays terminated.
            std::strncpy(g_messages[i], name, sizeof g_messages[i] - 1);
            return 0xC000u + static_cast<uint32_t>(i);
        }
    }
    return 0;
}

// Within the same thread this is a direct call, ahead of anything queued. Across threads the item
// goes to the owner's queue and the caller blocks until the owner serves it or ends. The answer is
// 0 if the window is unknown or its thread is gone.
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    WndProc proc;
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return 0;
        proc = e->proc;
        owner = e->queue;
    }
    if (owner.get() == CurrentQueue()) return proc(w, msg, wp, lp);
    SentItem item{w, msg, wp, lp, 0, false};
    std::unique_lock<std::mutex> lock(g_qlock);
    if (!owner->alive) return 0;
    owner->sent.push_back(&item);
    g_qcv.notify_all();
    for (;;) {
        // Without this, two threads sending to each other at the same moment would both wait
        // forever.
        ServeLocked(lock);  // a thread that waits still answers what is sent to it
        if (item.done) return item.result;
        g_qcv.wait(lock);
    }
}

// Queues the message and returns without waiting. True means that it was queued, not that it will
// be handled, since the window may be gone by the time it is dispatched.
bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        owner = e->queue;
    }
    std::lock_guard<std::mutex> hold(g_qlock);
    if (!owner->alive) return false;
    owner->posted.push_back(Msg{w, msg, wp, lp});
    g_qcv.notify_all();
    return true;
}

// Sets a flag on the calling thread's own queue. A second call before the flag is read replaces
// the code.
void PostQuitMessage(int32_t code) {
    std::lock_guard<std::mutex> hold(g_qlock);
    CurrentQueue()->quit = true;
    CurrentQueue()->quitCode = code;
    g_qcv.notify_all();
}

namespace {
// A window of this thread that waits for its paint; 0 when none.
Wnd PendingPaint() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& e : g_windows)
        if (e.live && e.invalid && e.queue.get() == CurrentQueue()) return e.handle;
    return 0;
}

// Posted messages first, then the quit message, then paints (which stay
// until the window is validated).
bool TakePosted(Msg* m, bool remove) {
    ThreadQueue* me = CurrentQueue();
    if (!me->posted.empty()) {
        *m = me->posted.front();
        if (remove) me->posted.pop_front();
        return true;
    }
    if (me->quit) {
        *m = Msg{0, kMsgQuit, static_cast<WParam>(me->quitCode), 0};
        if (remove) me->quit = false;
        return true;
    }
    // remove plays no part here: the paint is made up from the window's state and ends once
    // TakeInvalid clears it.
    if (Wnd w = PendingPaint()) {
        *m = Msg{w, kWmPaint, 0, 0};
        return true;
    }
    return false;
}
}  // namespace

bool PeekMessage(Msg* m, bool remove) {
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
    return TakePosted(m, remove);
}

// Searches the posted messages only, with both ends of the range included; a pending quit or paint
// is not reported. Messages outside the range keep their order.
bool PeekMessageRange(Msg* m, uint32_t first, uint32_t last, bool remove) {
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
    ThreadQueue* me = CurrentQueue();
    for (auto it = me->posted.begin(); it != me->posted.end(); ++it) {
        if (it->message < first || it->message > last) continue;
        *m = *it;
        if (remove) me->posted.erase(it);
        // Leaves at once, as the erase has made the iterator invalid.
        return true;
    }
    return false;
}

// Blocks until there is something to hand out. It returns false for the quit message, which is
// still written to m, so the caller can read the exit code from wp.
bool GetMessage(Msg* m) {
    std::unique_lock<std::mutex> lock(g_qlock);
    for (;;) {
        ServeLocked(lock);
        if (TakePosted(m, true)) return m->message != kMsgQuit;
        g_qcv.wait(lock);
    }
}

void TranslateMessage(const Msg*) {}

Result DispatchMessage(const Msg* m) {
    // The quit message belongs to no window, so a loop may pass it in without harm.
    if (m->message == kMsgQuit || m->wnd == 0) return 0;
    WndProc proc;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(m->wnd);
        // The window may have been destroyed while its message was still queued.
        if (!e) return 0;
        proc = e->proc;
    }
    return proc(m->wnd, m->message, m->wp, m->lp);
}

// Waits until this thread has a posted message, a quit or a paint, and takes none of them out.
// Sent messages are answered along the way but do not end the wait.
bool WaitMessage(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(g_qlock);
    // One fixed deadline for all rounds; otherwise each wake-up meant for another thread would
    // start the timeout anew.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    ThreadQueue* me = CurrentQueue();
    for (;;) {
        ServeLocked(lock);
        if (!me->posted.empty() || me->quit || PendingPaint()) return true;
        if (g_qcv.wait_until(lock, until) == std::cv_status::timeout) {
            ServeLocked(lock);
            return !me->posted.empty() || me->quit || PendingPaint();
        }
    }
}

void ServeSentMessages() {
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
}

// --- threads ---

namespace {

constexpr int kMaxThreads = 16;

// The entry describes a started thread; every field is guarded by g_tlock.
struct ThreadEntry {
    bool used = false;
    std::thread thread;
    int32_t suspendCount = 0;
    uint32_t exitCode = kStillActive;
};

std::mutex g_tlock;
std::condition_variable g_tcv;
ThreadEntry g_threads[kMaxThreads];  // handle = index + 1
// Stays -1 on threads not started by CreateSuspendedThread, which is how SuspendSelf recognises
// them.
thread_local int t_threadIndex = -1;

void ThreadMain(int index, ThreadProc proc, void* arg) {
    t_threadIndex = index;
    {
        std::unique_lock<std::mutex> lock(g_tlock);
        // The thread exists from its creation but holds here until ResumeThread brings the count
        // to 0.
        g_tcv.wait(lock, [&] { return g_threads[index].suspendCount == 0; });
    }
    uint32_t code = proc(arg);
    std::lock_guard<std::mutex> hold(g_tlock);
    g_threads[index].exitCode = code;
    g_tcv.notify_all();
}

}  // namespace

Thread CreateSuspendedThread(ThreadProc proc, void* arg) {
    if (!detail::MayAcquire(hooks::kThreadObjects)) return 0;
    std::lock_guard<std::mutex> hold(g_tlock);
    for (int i = 0; i < kMaxThreads; ++i) {
        if (g_threads[i].used) continue;
        g_threads[i].used = true;
        g_threads[i].suspendCount = 1;
        g_threads[i].exitCode = kStillActive;
        // g_tlock is still held, so the new thread cannot look at its entry before it is complete.
        g_threads[i].thread = std::thread(ThreadMain, i, proc, arg);
        return static_cast<Thread>(i + 1);
    }
    return 0;
}

bool ResumeThread(Thread t) {
    std::lock_guard<std::mutex> hold(g_tlock);
    if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return false;
    // The count stops at 0, so a resume that comes before the matching SuspendSelf is not saved up
    // for it.
    if (g_threads[t - 1].suspendCount > 0) --g_threads[t - 1].suspendCount;
    g_tcv.notify_all();
    return true;
}

void SuspendSelf() {
    int i = t_threadIndex;
    if (i < 0) return;  // only threads made here can suspend themselves
    std::unique_lock<std::mutex> lock(g_tlock);
    ++g_threads[i].suspendCount;
    g_tcv.wait(lock, [&] { return g_threads[i].suspendCount == 0; });
}

// Gives kStillActive until the thread's procedure has returned, and 0 for a handle not in use.
uint32_t ThreadExitCode(Thread t) {
    std::lock_guard<std::mutex> hold(g_tlock);
    if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return 0;
    return g_threads[t - 1].exitCode;
}

void CloseThread(Thread t) {
    std::thread finished;
    {
        std::lock_guard<std::mutex> hold(g_tlock);
        if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return;
        ThreadEntry& e = g_threads[t - 1];
        // Moved out so that the join below happens without g_tlock. ThreadMain needs that lock to
        // store its exit code, and joining while holding it would never end.
        finished = std::move(e.thread);
        e.used = false;
    }
    // A handle closed on a running thread lets it run on by itself.
    if (finished.joinable()) {
        // A thread cannot join itself, and destroying a std::thread that is still joinable ends
        // the program, so here it is detached.
        if (std::this_thread::get_id() == finished.get_id())
            finished.detach();
        else
            finished.join();
    }
}

void Sleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Wraps to 0 after about 49.7 days. Compare two values by unsigned subtraction, as PumpUntil does,
// not by which one is larger.
uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// --- files ---

namespace {
// C:\Fx\a.prf becomes <root>/C/Fx/a.prf.
std::string HostPath(const char* path) {
    std::string out;
    {
        // g_lock covers only the copy of the root; the file work itself runs without it.
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        out = g_fileRoot;
    }
    out += '/';
    for (const char* c = path; *c; ++c) {
        if (*c == '\\') out += '/';
        else if (*c != ':') out += *c;
    }
    return out;
}
}  // namespace

// Returns the number of bytes read, at most cap, or -1 if the file cannot be opened. An empty file
// gives 0.
int32_t ReadFile(const char* path, void* buf, uint32_t cap) {
    std::FILE* f = std::fopen(HostPath(path).c_str(), "rb");
    if (!f) return -1;
    size_t n = std::fread(buf, 1, cap, f);
    std::fclose(f);
    return static_cast<int32_t>(n);
}

bool WriteFile(const char* path, const void* data, uint32_t bytes) {
    std::FILE* f = std::fopen(HostPath(path).c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, bytes, f) == bytes;
    // Closing writes out buffered data and can fail itself, so its result counts too. It comes
    // first in the expression so that the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

bool DeleteFile(const char* path) { return std::remove(HostPath(path).c_str()) == 0; }

bool CreateFolder(const char* path) {
    std::error_code ec;
    std::filesystem::create_directories(HostPath(path), ec);
    // create_directories also returns false when the folder already exists, so success is judged
    // by whether the folder is there afterwards.
    return std::filesystem::is_directory(HostPath(path), ec);
}

void GetCursorPos(int32_t* x, int32_t* y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *x = g_cursorX;
    *y = g_cursorY;
}

// Calls add up: two hides need two shows before the count is back at 0 and the cursor is visible
// again.
int32_t ShowCursor(bool show) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_cursorShow += show ? 1 : -1;
    return g_cursorShow;
}

bool SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    ClampToClip(&x, &y);
    g_cursorX = x;
    g_cursorY = y;
    return true;
}

bool ClipCursor(const Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_clipped = r != nullptr;
    if (r) {
        g_clip = *r;
        // A cursor outside the new rectangle is moved into it at once, not at its next move.
        ClampToClip(&g_cursorX, &g_cursorY);
    }
    return true;
}

bool TrackMouseLeave(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!Find(w)) return false;
    g_leaveTracked = w;
    return true;
}

void GetScreenSize(int32_t* w, int32_t* h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    *w = g_screenW;
    *h = g_screenH;
}

// Returns zeroed memory. A request for 0 bytes still gets a block, so null means only failure or
// refusal. Release it with FreeFixed, which keeps the live count right.
void* AllocFixed(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!detail::MayAcquire(hooks::kMemoryBlocks)) return nullptr;
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (p) ++g_liveFixed;
    return p;
}

void FreeFixed(void* p) {
    if (!p) return;
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::free(p);
    --g_liveFixed;
}

// Returns a handle, not a pointer, and does not clear the memory. It gives 0 when refused, out of
// memory or out of slots.
uint32_t AllocMovable(size_t bytes) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!detail::MayAcquire(hooks::kMemoryBlocks)) return 0;
    for (int i = 0; i < kMaxMovable; ++i) {
        if (!g_movable[i].mem) {
            // At least one byte, because a null mem marks the slot as free.
            void* p = std::malloc(bytes ? bytes : 1);
            if (!p) return 0;
            g_movable[i] = MovableEntry{p, 0};
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

// The block never moves here, so repeated locks return the same address. The lock count is kept,
// but FreeMovable does not look at it: a pointer taken from here ends with the block, locked or
// not.
void* LockMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return nullptr;
    ++g_movable[h - 1].locks;
    return g_movable[h - 1].mem;
}

void UnlockMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    if (g_movable[h - 1].locks > 0) --g_movable[h - 1].locks;
}

void FreeMovable(uint32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (h == 0 || h > kMaxMovable || !g_movable[h - 1].mem) return;
    std::free(g_movable[h - 1].mem);
    g_movable[h - 1] = MovableEntry{};
}

// Copies as much as fits and always terminates it when cap is not 0: a path of 10 characters with
// cap 8 gives 7 characters, and 7 is returned.
uint32_t GetModulePath(char* buf, uint32_t cap) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (cap == 0) return 0;
    size_t n = g_modulePath.size();
    if (n >= cap) n = cap - 1;
    std::memcpy(buf, g_modulePath.data(), n);
    buf[n] = 0;
    return static_cast<uint32_t>(n);
}

namespace hooks {

void SetCursorPos(int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    ClampToClip(&x, &y);  // a confined cursor stays in its rectangle, as the user's mouse does
    g_cursorX = x;
    g_cursorY = y;
}
void SetScreenSize(int32_t w, int32_t h) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_screenW = w;
    g_screenH = h;
}
void SetModulePath(const char* path) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_modulePath = path ? path : "";
}
void SetFileRoot(const char* dir) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_fileRoot = dir ? dir : ".";
}

// Runs the calling thread's message loop until done says yes or the time is up. done is asked
// after the queue has been drained, and at least once even with a timeout of 0.
bool PumpUntil(bool (*done)(void*), void* arg, uint32_t timeoutMs) {
    uint32_t start = TickCount();
    for (;;) {
        Msg m;
        while (PeekMessage(&m, true)) DispatchMessage(&m);
        if (done(arg)) return true;
        // Unsigned subtraction stays right across the wrap of TickCount: from 0xFFFFFFF0 to 0x10
        // gives 32.
        uint32_t spent = TickCount() - start;
        if (spent >= timeoutMs) return done(arg);
        // Short waits of at most 5 ms, because done may depend on something that sends no message
        // and so wakes nobody.
        WaitMessage(timeoutMs - spent < 5 ? timeoutMs - spent : 5);
    }
}

int32_t LiveThreads() {
    std::lock_guard<std::mutex> hold(g_tlock);
    int32_t n = 0;
    for (auto& t : g_threads) n += t.used ? 1 : 0;
    return n;
}

void FailAllocations(int32_t n, int32_t after) { FailResources(kMemoryBlocks, n, after); }

// Replaces any earlier plan. The first after requests of the chosen kinds pass, then n are
// refused; a negative n refuses until the next call, and n = 0 turns refusals off. The attempt and
// refusal totals are not reset.
void FailResources(uint32_t kinds, int32_t n, int32_t after) {
    std::lock_guard<std::mutex> hold(g_failLock);
    g_failKinds = kinds;
    g_failCount = n;
    g_failAfter = after;
}

uint64_t ResourceAttempts(uint32_t kinds) {
    std::lock_guard<std::mutex> hold(g_failLock);
    uint64_t n = 0;
    for (int i = 0; i < 6; ++i)
        if (kinds & (1u << i)) n += g_attempts[i];
    return n;
}

uint64_t ResourcesRefused() {
    std::lock_guard<std::mutex> hold(g_failLock);
    return g_refused;
}
int32_t LiveMovableBlocks() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& m : g_movable) n += m.mem ? 1 : 0;
    return n;
}
int32_t LiveFixedBlocks() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_liveFixed;
}
int32_t LiveWindows() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& w : g_windows) n += w.live ? 1 : 0;
    return n;
}
int32_t LiveDrawingObjects() { return detail::LiveObjects(); }
int32_t LiveContexts() { return detail::LiveContexts(); }

// x and y are client coordinates. The cursor is moved first, so that a procedure asking for its
// position sees the matching place. A clip rectangle limits the cursor, while the message keeps
// the coordinates as given.
void InjectMouse(Wnd w, uint32_t msg, int32_t x, int32_t y, WParam keys) {
    Point p{x, y};
    if (ClientToScreen(w, &p)) SetCursorPos(p.x, p.y);
    PostMessage(w, msg, keys, MakeLParam(x, y));
}

void InjectKey(Wnd w, uint32_t virtualKey) { PostMessage(w, kWmKeyDown, virtualKey, 1); }

Wnd FindWindowByTitle(const char* title) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& e : g_windows)
        if (e.live && title && e.title == title) return e.handle;
    return 0;
}

// Pass 0 to start, then the last handle found to go on from the slot behind it. Only the slot
// number of after is used, so the search can continue even if that window has been destroyed
// meanwhile. Built-in list boxes are skipped, having no class entry.
Wnd FindWindowByClass(const char* className, Wnd after) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!className) return 0;
    uint32_t from = 0;
    if (after != 0) {
        if (!detail::SplitHandle(after, kMaxWindows, &from)) return 0;
        ++from;
    }
    for (uint32_t i = from; i < kMaxWindows; ++i) {
        const WindowEntry& e = g_windows[i];
        if (e.live && e.classIndex >= 0 && std::strcmp(g_classes[e.classIndex].name, className) == 0) return e.handle;
    }
    return 0;
}

Color ReadPixel(Wnd w, int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || x < 0 || y < 0 || x >= e->surface.w || y >= e->surface.h) return kInvalidColor;
    return detail::ToColor(*e->surface.At(x, y));
}

// Writes straight to the surface, clipped to it, and neither marks the window invalid nor clears a
// pending paint.
void FillClient(Wnd w, const Rect& r, Color c) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return;
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, e->surface.h); ++y)
        for (int32_t x = std::max(r.left, 0); x < std::min(r.right, e->surface.w); ++x)
            *e->surface.At(x, y) = detail::ToPixel(c);
}

bool SnapshotPng(Wnd w, const char* path) {
    detail::Surface copy;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        // A private copy, so that writing the file does not hold up the other threads on g_lock.
        copy = e->surface;
    }
    return detail::WritePng(copy, path);
}

const char* CursorName(int32_t* hotX, int32_t* hotY) {
    const char* name = "";
    int32_t x = 0, y = 0;
    if (!detail::CurrentCursor(&name, &x, &y)) name = "";
    if (hotX) *hotX = x;
    if (hotY) *hotY = y;
    return name;
}

int32_t CursorShowCount() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_cursorShow;
}

// Tells whether the cursor is confined. r is written only if it is, and may be null.
bool CursorClip(Rect* r) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_clipped && r) *r = g_clip;
    return g_clipped;
}

Wnd MouseLeaveTracked() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return Find(g_leaveTracked) ? g_leaveTracked : 0;
}

// Leaves the cursor's position alone; only the show count, the clip and the leave tracking go back
// to their start.
void ResetCursor() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_cursorShow = 0;
    g_clipped = false;
    g_leaveTracked = 0;
}

int32_t RegisteredClasses() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& c : g_classes) n += c.proc ? 1 : 0;
    return n;
}

}  // namespace hooks
}  // namespace pl
