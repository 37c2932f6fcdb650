// Headless windows and classes: windows are entries in a table, each with its
// client surface, its invalid rectangle and the queue of the thread that made it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/headless/window_table.h"
#include "platform/platform.h"

namespace pl {
namespace detail {

// Keeps windows and their classes in two fixed tables and hands out handles that Find turns back
// into entries. CreateEntry, behind the creating calls, claims a slot, places the window on the
// screen and sizes its surface; DestroyWindow takes owned windows down first and then frees the
// slot. What needs painting is one rectangle per window, which InvalidateRect grows and
// TakeInvalid consumes, while Surface separately lists the pixels that changed. g_lock guards the
// tables and is recursive, because these functions call one another with it held. DestroyWindow
// and UpdateWindow end their own hold on it before a window procedure runs.
std::recursive_mutex g_lock;
ClassEntry g_classes[kMaxClasses];
WindowEntry g_windows[kMaxWindows];
Wnd g_focus = 0;
Wnd g_leaveTracked = 0;
uint64_t g_changes = 0;
namespace {
// Slots are reused, so a table index says nothing about age; this number does. It is raised before
// use, so the first window gets 1 and an empty entry keeps 0.
uint64_t g_serial = 0;
}  // namespace

// The handle's index part picks the slot, and comparing the whole handle then rejects one from an
// earlier generation: when a slot is reused, old handles to it find nothing instead of the new
// window. The pointer is good only while g_lock is held, since DestroyWindow resets the entry in
// place.
WindowEntry* Find(Wnd w) {
    uint32_t i;
    if (!SplitHandle(w, kMaxWindows, &i)) return nullptr;
    WindowEntry* e = &g_windows[i];
    return (e->live && e->handle == w) ? e : nullptr;
}

std::recursive_mutex& Lock() { return g_lock; }

// Keeps the overlapping top-left part of the picture and gives new pixels the fill value. w and h
// must change after the copy, because At still reads the old layout, and before MarkDirty, which
// clips to them. Old dirty rectangles are dropped since they describe the former size; the whole
// new surface replaces them.
void Surface::Resize(int32_t nw, int32_t nh, uint32_t fill) {
    nw = std::max(nw, 0);
    nh = std::max(nh, 0);
    std::vector<uint32_t> next(static_cast<size_t>(nw) * static_cast<size_t>(nh), fill);
    for (int32_t y = 0; y < std::min(h, nh); ++y)
        for (int32_t x = 0; x < std::min(w, nw); ++x) next[static_cast<size_t>(y) * nw + x] = *At(x, y);
    px.swap(next);
    w = nw;
    h = nh;
    dirty.clear();
    if (tracksDirty) MarkDirty(Rect{0, 0, w, h});
}

namespace {
int64_t Area(const Rect& r) { return int64_t{r.right - r.left} * (r.bottom - r.top); }
Rect Union(const Rect& a, const Rect& b) {
    return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}
// Right and bottom are exclusive, yet the test uses <=, so neighbours that share only an edge
// count: {0,0,4,4} and {4,0,8,4} touch and become {0,0,8,4}.
bool Touch(const Rect& a, const Rect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}
// A few rectangles are kept; more are merged where the union grows least.
constexpr size_t kMaxDirty = 8;
}  // namespace

void Surface::MarkDirty(Rect r) {
    if (!tracksDirty) return;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, w);
    r.bottom = std::min(r.bottom, h);
    if (r.left >= r.right || r.top >= r.bottom) return;
    // Rectangles that overlap or touch the new one are merged into it, again
    // and again while the merged one meets others.
    for (bool merged = true; merged;) {
        // A merge enlarges r, which may now meet rectangles already passed over, so the scan
        // restarts from the beginning. Each merge removes one entry, so the loop ends.
        merged = false;
        for (size_t i = 0; i < dirty.size(); ++i) {
            if (!Touch(dirty[i], r)) continue;
            r = Union(r, dirty[i]);
            dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(i));
            merged = true;
            break;
        }
    }
    dirty.push_back(r);
    while (dirty.size() > kMaxDirty) {
        size_t bi = 0, bj = 1;
        int64_t best = -1;
        for (size_t i = 0; i < dirty.size(); ++i)
            for (size_t j = i + 1; j < dirty.size(); ++j) {
                // Growth is the area the union covers beyond the two parts: {0,0,2,2} and
                // {4,0,6,2} give 12 - 4 - 4 = 4 extra pixels. The pair with the least is joined,
                // which costs the fewest unchanged pixels marked as dirty.
                int64_t growth = Area(Union(dirty[i], dirty[j])) - Area(dirty[i]) - Area(dirty[j]);
                if (best < 0 || growth < best) {
                    best = growth;
                    bi = i;
                    bj = j;
                }
            }
        dirty[bi] = Union(dirty[bi], dirty[bj]);
        dirty.erase(dirty.begin() + static_cast<std::ptrdiff_t>(bj));
    }
}

// A window 100 by 50 with a frame of 3 gets a client area of 94 by 44; the surface is that size
// times the scale. tracksDirty has to be set before Resize, or the new surface would not be
// marked, and the scale must already be in place.
void SizeSurface(WindowEntry& e) {
    e.cw = std::max(e.w - 2 * e.frame, 0);
    e.ch = std::max(e.h - 2 * e.frame, 0);
    e.surface.tracksDirty = true;
    e.surface.Resize(Scaled(e.cw, e.surface.scale), Scaled(e.ch, e.surface.scale), 0);
}

bool Presented(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* root = Find(FamilyRoot(w));
    return root && root->presented;
}

Wnd FamilyRoot(Wnd w) {
    WindowEntry* e = Find(w);
    if (!e) return 0;
    // Owners are made before what they own, so the chain ends; the bound
    // only guards against a table that changed under a caller.
    for (uint32_t n = 0; n < kMaxWindows && e->owner != 0; ++n) {
        WindowEntry* o = Find(e->owner);
        // An owner that is no longer live ends the walk, and the last live window found counts as
        // the root.
        if (!o) break;
        e = o;
    }
    return e->handle;
}

// This and the small accessors below take no lock themselves. The pointer leads into the table, so
// the caller must hold g_lock for as long as it uses it.
Surface* WindowSurface(Wnd w) {
    WindowEntry* e = Find(w);
    return e ? &e->surface : nullptr;
}
uint32_t WindowClassStyle(Wnd w) {
    WindowEntry* e = Find(w);
    // classIndex is -1 for the built-in list box and menu classes, which have no entry in
    // g_classes.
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
// Reading the invalid state also clears it, so one invalidation is handed out once. When nothing
// is invalid, r and erase are left untouched.
bool TakeInvalid(Wnd w, Rect* r, bool* erase) {
    WindowEntry* e = Find(w);
    if (!e || !e->invalid) return false;
    *r = e->invalidRect;
    *erase = e->erase;
    e->invalid = e->erase = false;
    return true;
}

}  // namespace detail

using namespace detail;

namespace {
// Only one bounding box is kept, gaps included: {10,10,20,20} joined with {40,15,50,30} gives
// {10,10,50,30}. The target must already hold a real rectangle, as an empty one at the origin
// would pull the result to 0,0.
void UnionRect(Rect* into, const Rect& r) {
    into->left = std::min(into->left, r.left);
    into->top = std::min(into->top, r.top);
    into->right = std::max(into->right, r.right);
    into->bottom = std::max(into->bottom, r.bottom);
}
}  // namespace

bool RegisterClass(const WndClass& wc) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!wc.name || !wc.proc) return false;
    for (auto& c : g_classes)
        if (c.proc && std::strcmp(c.name, wc.name) == 0) return false;  // already registered
    // Asked after the checks above, so a bad or duplicate registration fails without reaching the
    // hook.
    if (!detail::MayAcquire(hooks::kClassObjects)) return false;
    for (auto& c : g_classes) {
        if (!c.proc) {
            std::strncpy(c.name, wc.name, sizeof c.name - 1);
            // strncpy writes no terminator when the name fills the buffer.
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
        // Windows refer to their class by index, so clearing a used slot would leave them reading
        // an empty class, or whichever one is registered there next.
        for (auto& w : g_windows)
            if (w.live && w.classIndex == i) return false;  // the class is still in use
        c = ClassEntry{};
        return true;
    }
    return false;
}

namespace {
// Applies to each side at creation, before scaling: 4096 by 4096 pixels of 4 bytes are 64 MiB at
// scale 1.
constexpr int32_t kMaxWindowSide = 4096;

// Returns 0 for an unknown class, a dead owner, a refusal by the hook or a full table. No message
// is sent to the procedure here, so a window gets no notice of its own creation from this
// function.
Wnd CreateEntry(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                int32_t w, int32_t h, Wnd owner, uint32_t id, bool child) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int ci = -1;
    for (int i = 0; i < kMaxClasses; ++i)
        if (g_classes[i].proc && className && std::strcmp(g_classes[i].name, className) == 0) ci = i;
    // The list box and the menu window are the system's own classes: always
    // there, never registered.
    bool listBox = ci < 0 && className && std::strcmp(className, "LISTBOX") == 0;
    // Tested only when no registered class matched, so a program's own class of the same name
    // wins.
    bool menu = ci < 0 && className && std::strcmp(className, detail::kMenuClass) == 0;
    if (ci < 0 && !listBox && !menu) return 0;
    if (owner != 0 && !Find(owner)) return 0;
    // Like a desktop that keeps windows within its largest tracking size, a
    // window never grows past what a screen can show, whatever size is asked
    // for (a damaged saved rectangle must not become gigabytes of surface).
    w = w < 0 ? 0 : (w > kMaxWindowSide ? kMaxWindowSide : w);
    h = h < 0 ? 0 : (h > kMaxWindowSide ? kMaxWindowSide : h);
    if (child) {
        WindowEntry* p = Find(owner);
        if (!p) return 0;
        // A child's position is given in its parent's client area but stored in screen
        // coordinates. With the parent at 100,50 and a frame of 3, a child at 10,20 is stored at
        // 113,73.
        x += p->x + p->frame;
        y += p->y + p->frame;
    }
    if (!detail::MayAcquire(hooks::kWindowObjects)) return 0;
    for (uint32_t i = 0; i < kMaxWindows; ++i) {
        WindowEntry& e = g_windows[i];
        if (e.live) continue;
        // Read before the entry is reset, so that the count goes on rising over the slot's life
        // and handles to its earlier windows stay invalid.
        uint32_t generation = e.generation + 1;
        e = WindowEntry{};
        e.live = true;
        e.generation = generation;
        e.handle = detail::MakeHandle(i, generation);
        e.serial = ++g_serial;
        ++g_changes;
        e.classIndex = ci;
        e.proc = listBox ? detail::ListBoxProc : (menu ? detail::MenuWindowProc : g_classes[ci].proc);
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
        // Ties the window to the calling thread; DestroyWindow compares this queue to decide
        // whether it may call the procedure directly.
        e.queue = CurrentQueueShared();
        // A child or owned window is drawn at the scale of the window it belongs to.
        if (WindowEntry* o = Find(owner)) e.surface.scale = o->surface.scale;
        // Must follow the frame, size and scale set above, all of which it reads.
        SizeSurface(e);
        if (style & kWsVisible) {
            // A window that appears needs painting, background first.
            e.invalid = e.erase = true;
            e.invalidRect = Rect{0, 0, e.cw, e.ch};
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

Wnd GetDlgItem(Wnd parent, uint32_t id) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Looks at direct children only; if two share an id, the one in the lower slot is returned.
    for (auto& e : g_windows)
        if (e.live && e.child && e.owner == parent && e.id == id) return e.handle;
    return 0;
}

// Headless windows reach a screen through a presenter (present.h) only.
bool EmbedWindow(Wnd, uintptr_t) { return false; }

// Returns whether the window was visible before, so false can mean either that it was hidden or
// that the handle is dead. Only a change from hidden to visible asks for a repaint.
bool ShowWindow(Wnd w, bool show) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        bool was = (e->style & kWsVisible) != 0;
        if (!show) {
            e->style &= ~kWsVisible;
            ++g_changes;
            return was;
        }
        e->style |= kWsVisible;
        ++g_changes;
        if (was) return true;
    }
    // Outside the block, so this function no longer holds g_lock when InvalidateRect takes
    // g_qlock.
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

// The order matters: owned windows go first, then the procedure gets kWmDestroy while its own
// entry and data are still there, then timers and contexts go, and the slot is freed last. From a
// thread other than the window's own, kWmDestroy is not delivered.
bool DestroyWindow(Wnd w) {
    WndProc proc = nullptr;
    bool ownThread;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        proc = e->proc;
        ownThread = e->queue.get() == CurrentQueue();
    }
    // Owned windows go first, as the system does it.
    for (;;) {
        Wnd child = 0;
        {
            // The table is searched afresh for each owned window, because destroying one runs its
            // procedure, which may create or destroy others.
            std::lock_guard<std::recursive_mutex> hold(g_lock);
            for (auto& o : g_windows)
                if (o.live && o.owner == w) child = o.handle;
        }
        if (!child) break;
        DestroyWindow(child);
    }
    if (ownThread && proc) proc(w, kWmDestroy, 0, 0);
    detail::ForgetWindowTimers(w);
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Looked up again, since the earlier pointer was not protected while the procedure ran.
    WindowEntry* e = Find(w);
    if (!e) return true;  // the procedure destroyed it itself
    detail::ForgetWindowContexts(w);
    ++g_changes;
    if (g_focus == w) g_focus = 0;
    if (g_leaveTracked == w) g_leaveTracked = 0;
    // Carried over the reset so that the slot's next window gets a higher generation; starting
    // from 0 again would make old handles match.
    uint32_t generation = e->generation;
    *e = WindowEntry{};
    e->generation = generation;
    return true;
}

bool IsWindow(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return Find(w) != nullptr;
}

bool SetWindowData(Wnd w, void* data) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return false;
    e->data = data;
    return true;
}

void* GetWindowData(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->data : nullptr;
}

Wnd GetOwner(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->owner : 0;
}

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
    *r = Rect{0, 0, e->cw, e->ch};
    return true;
}

bool MoveWindow(Wnd w, int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return false;
    ++g_changes;
    e->x = x;
    e->y = y;
    // A move alone keeps the picture and asks for no paint. A new size reallocates the surface and
    // makes the whole client area invalid.
    if (width != e->w || height != e->h) {
        e->w = std::max(width, 0);
        e->h = std::max(height, 0);
        SizeSurface(*e);
        e->invalid = e->erase = true;
        e->invalidRect = Rect{0, 0, e->cw, e->ch};
    }
    return true;
}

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

Wnd SetFocus(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    Wnd old = g_focus;
    // Zero clears the focus, while a dead handle leaves it as it was; the former focus is returned
    // in both cases. No focus messages are sent from here.
    if (w == 0 || Find(w)) g_focus = w;
    return old;
}

Wnd GetFocus() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!Find(g_focus)) g_focus = 0;
    return g_focus;
}

bool InvalidateRect(Wnd w, const Rect* r, bool erase) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        Rect all{0, 0, e->cw, e->ch};
        Rect add = r ? Rect{std::max(r->left, 0), std::max(r->top, 0), std::min(r->right, all.right),
                            std::min(r->bottom, all.bottom)}
                     : all;
        // Nothing of the rectangle lies in the client area: this counts as success, but neither
        // the invalid state nor the erase flag changes.
        if (add.left >= add.right || add.top >= add.bottom) return true;
        if (e->invalid)
            UnionRect(&e->invalidRect, add);
        else
            e->invalidRect = add;
        e->invalid = true;
        // Once asked for, erasing stays due until TakeInvalid, even if later calls pass false.
        e->erase = e->erase || erase;
    }
    std::lock_guard<std::mutex> hold(g_qlock);
    g_qcv.notify_all();  // a waiting loop has a paint to do
    return true;
}

bool UpdateWindow(Wnd w) {
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        if (!e->invalid) return true;
    }
    // Sent without g_lock held here, because a procedure running on another thread would block on
    // any window function that needs it.
    SendMessage(w, kWmPaint, 0, 0);
    return true;
}

Result DefWindowProc(Wnd w, uint32_t msg, WParam, LParam) {
    switch (msg) {
        case kWmPaint: {
            PaintInfo ps;
            BeginPaint(w, &ps);
            EndPaint(w, &ps);
            return 0;
        }
        case kWmClose: DestroyWindow(w); return 0;
        case kWmSetCursor: {
            Cursor c = 0;
            {
                std::lock_guard<std::recursive_mutex> hold(g_lock);
                WindowEntry* e = Find(w);
                if (e && e->classIndex >= 0) c = g_classes[e->classIndex].cursor;
            }
            // The arrow stands in for a class without a cursor and for the built-in classes, which
            // have no class entry.
            SetCursor(c ? c : ArrowCursor());
            return 1;
        }
        default: return 0;
    }
}

namespace hooks {

int32_t LiveWindows() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& w : g_windows) n += w.live ? 1 : 0;
    return n;
}

Wnd FindWindowByTitle(const char* title) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& e : g_windows)
        if (e.live && title && e.title == title) return e.handle;
    return 0;
}

// Passing each result back as after walks through all windows of a class in slot order, which need
// not be the order they were made in. after is only split into its slot and not looked up, so the
// search can go on from a window that has since been destroyed.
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

// A surface pixel: at scale 1 the client pixel, on a scaled window the device pixel.
Color ReadPixel(Wnd w, int32_t x, int32_t y) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || x < 0 || y < 0 || x >= e->surface.w || y >= e->surface.h) return kInvalidColor;
    return detail::ToColor(*e->surface.At(x, y));
}

void FillClient(Wnd w, const Rect& r, Color c) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e) return;
    const Rect d = detail::ScaledRect(r, e->surface.scale);
    for (int32_t y = std::max(d.top, 0); y < std::min(d.bottom, e->surface.h); ++y)
        for (int32_t x = std::max(d.left, 0); x < std::min(d.right, e->surface.w); ++x)
            *e->surface.At(x, y) = detail::ToPixel(c);
    // d may reach past the surface; the loops clip it for the writes, and MarkDirty clips it again
    // for itself.
    e->surface.MarkDirty(d);
}

bool SnapshotPng(Wnd w, const char* path) {
    detail::Surface copy;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        // Copied under the lock so that the PNG is written without holding up the rest of the
        // backend.
        copy = e->surface;
    }
    return detail::WritePng(copy, path);
}
int32_t RegisteredClasses() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    int32_t n = 0;
    for (auto& c : g_classes) n += c.proc ? 1 : 0;
    return n;
}

}  // namespace hooks
}  // namespace pl
