// What a presenter needs (present.h): scales, the family of a top-level
// window, its surfaces' changed pixels, its messages, and the desktop's
// pointer state.
#include "platform/headless/present.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/headless/window_table.h"
#include "platform/platform.h"

namespace pl::present {

using namespace detail;

double ClampScale(double scale) {
    // NaN needs its own test: it fails every ordered comparison, so std::clamp would let it
    // through. A scale of 0.5 becomes 1, and 6 becomes 4.
    if (std::isnan(scale) || scale <= 0) return 1.0;
    return std::clamp(scale, kMinScale, kMaxScale);
}

int32_t Scaled(int32_t logical, double scale) { return detail::Scaled(logical, ClampScale(scale)); }

namespace {

// Call with g_lock held. The live test comes first, so a dead slot is not looked up by the handle
// it still holds.
bool InFamily(const WindowEntry& e, Wnd top) { return e.live && FamilyRoot(e.handle) == top; }

// Call with g_lock held, since it reads the window and class tables. Positions and frame stay
// logical while width and height come from the surface in device pixels: a window at x 100 with a
// frame of 3 has its client at 103, whatever its scale.
void FillInfo(const WindowEntry& e, WindowInfo* out) {
    *out = WindowInfo{};
    out->wnd = e.handle;
    out->owner = e.owner;
    out->child = e.child;
    out->visible = (e.style & kWsVisible) != 0;
    out->style = e.style;
    out->exStyle = e.exStyle;
    // A negative classIndex means no entry in g_classes, so it must not be used as an index.
    out->classStyle = e.classIndex >= 0 ? g_classes[e.classIndex].style : 0;
    out->rect = Rect{e.x, e.y, e.x + e.w, e.y + e.h};
    out->frame = e.frame;
    out->client = Point{e.x + e.frame, e.y + e.frame};
    out->width = e.surface.w;
    out->height = e.surface.h;
    out->scale = e.surface.scale;
    // A window without a registered class is recognised by its procedure; one that matches neither
    // keeps an empty name.
    if (e.classIndex >= 0)
        out->className = g_classes[e.classIndex].name;
    else if (e.proc == detail::ListBoxProc)
        out->className = "LISTBOX";
    else if (e.proc == detail::MenuWindowProc)
        out->className = kMenuClass;
}

}  // namespace

bool SetWindowScale(Wnd w, double scale) {
    scale = ClampScale(scale);
    std::vector<Wnd> changed;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (!Find(w)) return false;
        // w and everything below it: owned and child windows, at any depth.
        for (auto& e : g_windows) {
            if (!e.live) continue;
            Wnd at = e.handle;
            bool below = false;
            // Climbs the owner links, which also hold a child's parent. With w = 5, a window 9
            // owned by 8, itself a child of 5, is found by 9, 8, 5. The bound on n ends the walk
            // even if the links formed a ring.
            for (uint32_t n = 0; n < kMaxWindows && at != 0; ++n) {
                if (at == w) {
                    below = true;
                    break;
                }
                WindowEntry* up = Find(at);
                at = up ? up->owner : 0;
            }
            // A window already at this scale keeps its surface and gets no repaint, so setting the
            // same scale again costs nothing and leaves Changes() alone.
            if (!below || e.surface.scale == scale) continue;
            e.surface.scale = scale;
            SizeSurface(e);
            ++g_changes;
            changed.push_back(e.handle);
        }
    }
    // Done after g_lock is released. The message code takes g_lock while holding g_qlock
    // (PendingPaint), so calling out with g_lock held could lock the two in the opposite order and
    // deadlock.
    for (Wnd c : changed) InvalidateRect(c, nullptr, true);
    return true;
}

double WindowScale(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    return e ? e->surface.scale : 0;
}

bool Info(Wnd w, WindowInfo* out) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    if (!e || !out) return false;
    FillInfo(*e, out);
    return true;
}

std::vector<WindowInfo> Family(Wnd top) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::vector<WindowInfo> out;
    WindowEntry* t = Find(top);
    if (!t) return out;
    out.emplace_back();
    FillInfo(*t, &out.back());
    // In the order they were made: owners and parents come before what they
    // own, so a window's entry follows its owner's.
    std::vector<const WindowEntry*> members;
    // The pointers collected here point into g_windows and hold only while g_lock does. top is
    // left out because it is already the first entry.
    for (auto& e : g_windows)
        if (e.handle != top && InFamily(e, top)) members.push_back(&e);
    std::sort(members.begin(), members.end(),
              [](const WindowEntry* a, const WindowEntry* b) { return a->serial < b->serial; });
    for (const WindowEntry* e : members) {
        out.emplace_back();
        FillInfo(*e, &out.back());
    }
    return out;
}

uint64_t Changes() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    return g_changes;
}

// A window belongs to the thread whose queue it carries, so comparing queue pointers is enough to
// pick out the caller's own.
std::vector<Wnd> ThreadTopLevels() {
    ThreadQueue* me = CurrentQueue();
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::vector<Wnd> out;
    for (auto& e : g_windows)
        if (e.live && e.owner == 0 && !e.child && e.queue.get() == me) out.push_back(e.handle);
    return out;
}

std::vector<Rect> TakeDirty(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    std::vector<Rect> out;
    // The swap hands over the list and empties it in one step under the lock; what is added
    // afterwards waits for the next take.
    if (WindowEntry* e = Find(w)) out.swap(e->surface.dirty);
    return out;
}

bool CopyPixels(Wnd w, const Rect& r, uint32_t* dst, int32_t stride) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(w);
    // right and bottom are exclusive, so they may equal the surface size. An empty rectangle
    // passes and copies nothing, still returning true. stride counts pixels, not bytes, and may
    // not be less than the rectangle's width.
    if (!e || !dst || r.left < 0 || r.top < 0 || r.right > e->surface.w || r.bottom > e->surface.h ||
        r.left > r.right || r.top > r.bottom || stride < r.right - r.left)
        return false;
    const size_t n = static_cast<size_t>(r.right - r.left);
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memcpy(dst + static_cast<size_t>(y - r.top) * static_cast<size_t>(stride), e->surface.At(r.left, y),
                    n * sizeof(uint32_t));
    return true;
}

namespace {
bool AcceptFamily(Wnd w, void* top) { return w != 0 && FamilyRoot(w) == *static_cast<Wnd*>(top); }
}  // namespace

// Takes one message per turn, after answering what other threads sent. Sent messages do not count
// against the budget. The budget also bounds paints, which come back until the window is
// validated. A pending quit is not taken here and stays for the thread's own loop.
int32_t Pump(Wnd top, int32_t budget) {
    int32_t n = 0;
    while (n < budget) {
        Msg m;
        {
            // This scope must close before the dispatch: g_qlock is not recursive, and a window
            // procedure that posts or sends a message may lock it again.
            std::unique_lock<std::mutex> lock(g_qlock);
            ServeLocked(lock);
            if (!TakePostedFor(&m, AcceptFamily, &top)) break;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
        ++n;
    }
    return n;
}

bool SetPresented(Wnd top, bool on) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    WindowEntry* e = Find(top);
    if (!e) return false;
    e->presented = on;
    return true;
}

Desktop DesktopNow() {
    Desktop d{};
    // The shape is read by a separate call, so it may be from a slightly earlier moment than the
    // pointer fields, which are copied together under one lock.
    d.shape = detail::CursorShape();
    detail::DesktopPointer(&d.showCount, &d.clipped, &d.clip, &d.warps, &d.warp);
    return d;
}

Wnd LeaveTracked() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // A request can outlive its window, so the handle is looked up before it is reported.
    return Find(g_leaveTracked) ? g_leaveTracked : 0;
}

bool TakeLeaveTracking(Wnd w) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // Zero is refused explicitly because g_leaveTracked is 0 when nothing is tracked and would
    // match. Test and reset share one lock, so a request is taken once.
    if (w == 0 || g_leaveTracked != w) return false;
    g_leaveTracked = 0;
    return true;
}

// Uses the hook rather than pl::SetCursorPos, which would count a warp: the presenter would then
// be asked to move the pointer to where the user just put it.
void PointerAt(int32_t x, int32_t y) { hooks::SetCursorPos(x, y); }
void ShiftKey(bool down) { hooks::SetShift(down); }

}  // namespace pl::present
