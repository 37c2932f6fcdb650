// The presenter on Xlib (presenter.h): one connection, the embedded window
// and the pop-ups' windows, each with a copy of what it shows (its backing)
// from which the changed rectangles are put; X events in, messages out.
#include "platform/x11/presenter.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/headless/present.h"
#include "platform/platform.h"
#include "platform/x11/errors.h"
#include "platform/x11/keys.h"

namespace pl::x11 {

// Presenter::Window hides Xlib's type inside the class.
using XWindow = ::Window;

namespace {

constexpr int32_t kMessageBudget = 256;  // messages run in one Tick, at most
constexpr int32_t kEventBudget = 4096;   // events read in one Tick, at most
constexpr long kPointerEvents = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
constexpr long kWindowEvents =
    ExposureMask | kPointerEvents | EnterWindowMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
constexpr long kKeyEvents = KeyPressMask | KeyReleaseMask;
constexpr unsigned long kDoubleClickMs = 500;
constexpr int32_t kDoubleClickRoom = 4;  // logical pixels
// XEmbed's messages and flags.
constexpr long kXEmbedVersion = 0;
constexpr long kXEmbedMapped = 1;
constexpr long kXEmbedWindowActivate = 1;
constexpr long kXEmbedWindowDeactivate = 2;
constexpr long kXEmbedFocusIn = 4;
constexpr long kXEmbedFocusOut = 5;

bool Same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
Rect Intersect(const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
Rect Offset(Rect r, int32_t dx, int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// A device coordinate back in logical pixels (the pixel it lies in).
int32_t Logical(int32_t device, double scale) {
    return static_cast<int32_t>(std::floor(static_cast<double>(device) / scale));
}

// A child window drawn into a shown window: where (device, relative to the
// shown window's own top left) and where in logical client pixels.
struct Placed {
    Wnd wnd;
    Rect device;   // in the shown window
    Rect logical;  // in the shown window's client area
    Point client;  // its client's screen position (logical)
};

// One X window: the embedded one (index 0) or a pop-up's.
struct Shown {
    Wnd wnd = 0;
    XWindow xwin = 0;
    bool popup = false;
    bool menu = false;
    int32_t width = 0, height = 0;  // device, frame included
    int32_t frame = 0;              // device
    Rect rect{};                    // the window's screen rectangle (logical), as last placed
    Point client{};                 // its client's screen position (logical)
    std::vector<uint32_t> backing;  // what it shows, 0x00RRGGBB
    XImage* image = nullptr;        // over `backing`, or with its own pixels when the visual needs them
    bool direct = false;            // the image's pixels are the backing's
    std::vector<Placed> children;
    std::vector<Rect> exposed;  // device rectangles the server asked for again
    bool whole = true;          // everything is to be composed and put
    bool mapped = false;
};

}  // namespace

struct Presenter::Impl {
    Display* dpy = nullptr;
    int screen = 0;
    XWindow root = 0, parent = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    Atom xembed = 0, xembedInfo = 0;
    Wnd top = 0;
    double scale = 1;
    std::vector<Shown> shown;  // [0] the embedded window
    bool closed = false, hidden = false, ticking = false;
    bool synced = false;      // the windows were brought up to date ...
    uint64_t syncedAt = 0;    // ... at this count of changes (present::Changes)
    bool dead = false;        // nothing more to show: top or the embedded window is gone
    bool parentGone = false;  // the embedded window went with the host's parent
    Counters counters{};

    // The pointer: whether it is over one of our windows, the window that
    // took the press (until every button is up), and the last press for
    // double clicks.
    bool pointerIn = false;
    Wnd capture = 0;
    unsigned int buttonsDown = 0;
    Wnd cursorAsk = 0;  // asked for its cursor at the end of the Tick
    struct Press {
        Wnd wnd = 0;
        unsigned int button = 0;
        Time time = 0;
        int32_t x = 0, y = 0;
    } lastPress;

    // The desktop's cursor calls carried out so far.
    present::Desktop seen{};
    ::Cursor xcursor = 0;  // defined on our windows now
    bool cursorApplied = false;
    std::map<uint64_t, ::Cursor> cursors;  // (shape, scale) -> X cursor
    ::Cursor arrow = 0, blank = 0;
    XWindow confine = 0;  // the confinement's window while the pointer is held in it
    bool grabbedForClip = false;
    Rect clipApplied{};
    bool menuGrab = false;
    bool typing = false;
    XWindow focusBefore = 0;

    // --- set-up and teardown ---

    bool Create(const char* display, unsigned long parentId, Wnd topWnd, double s, std::string* why);
    void Destroy();
    XWindow MakeWindow(XWindow under, int32_t x, int32_t y, int32_t w, int32_t h, bool overrideRedirect);
    void Allocate(Shown& v);
    void FreeImage(Shown& v);
    void DrawFrame(Shown& v);
    void DropShown(size_t i);

    // --- a Tick's parts ---

    void ReadEvents();
    void OnEvent(XEvent& ev);
    void Sync();
    void Desktop();
    void Typing();
    void MenuGrab();
    void Present();
    void Compose(Shown& v, const Rect& r);
    void Put(Shown& v, const Rect& r);

    // --- input ---

    Shown* ShownOf(XWindow xwin);
    // The window under a device point of a shown window, and the point in
    // its client coordinates; the captured window while buttons are down.
    Wnd Target(const Shown& v, int32_t x, int32_t y, int32_t* cx, int32_t* cy, Point* screen);
    bool MenuOpen(Wnd* menu = nullptr);
    void Button(Shown& v, const XButtonEvent& e, bool press);
    void Motion(Shown& v, int32_t x, int32_t y, unsigned int state);
    void Key(const XKeyEvent& e, bool press);
    void Focus(bool in);
    WParam Keys(unsigned int state) const;
    ::Cursor CursorFor(Cursor shape);
    bool InFamily(Wnd w) const;
};

// --- set-up and teardown ---

bool Presenter::Impl::Create(const char* display, unsigned long parentId, Wnd topWnd, double s, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    scale = present::ClampScale(s);
    present::WindowInfo info;
    if (!present::Info(topWnd, &info) || info.child) return fail("the window to show is no top-level window");
    if (parentId == 0) return fail("no parent window");
    dpy = XOpenDisplay(display && *display ? display : nullptr);
    if (!dpy) return fail("the X display cannot be opened");
    detail::WatchErrors(dpy);
    screen = DefaultScreen(dpy);
    root = RootWindow(dpy, screen);
    visual = DefaultVisual(dpy, screen);
    depth = DefaultDepth(dpy, screen);
    colormap = DefaultColormap(dpy, screen);
    XVisualInfo want{};
    want.visualid = XVisualIDFromVisual(visual);
    int found = 0;
    XVisualInfo* vi = XGetVisualInfo(dpy, VisualIDMask, &want, &found);
    const bool trueColour = vi && found > 0 && vi->c_class == TrueColor;
    if (vi) XFree(vi);
    if (!trueColour) return fail("the X screen has no true-colour visual");
    xembed = XInternAtom(dpy, "_XEMBED", False);
    xembedInfo = XInternAtom(dpy, "_XEMBED_INFO", False);
    top = topWnd;
    parent = parentId;

    Shown v;
    v.wnd = top;
    v.width = present::Scaled(info.rect.right - info.rect.left - 2 * info.frame, scale);
    v.height = present::Scaled(info.rect.bottom - info.rect.top - 2 * info.frame, scale);
    v.client = info.client;
    v.rect = info.rect;
    v.xwin = MakeWindow(parent, 0, 0, v.width, v.height, false);
    const long embedInfo[2] = {kXEmbedVersion, kXEmbedMapped};
    XChangeProperty(dpy, v.xwin, xembedInfo, xembedInfo, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(embedInfo), 2);
    XMapWindow(dpy, v.xwin);
    // The one wait: whether the parent took the window.
    XSync(dpy, False);
    if (detail::ErrorsOf(dpy) != 0) {
        XCloseDisplay(dpy);
        detail::ForgetErrors(dpy);
        dpy = nullptr;
        return fail("the parent window is gone, or is no window");
    }
    v.mapped = true;
    gc = XCreateGC(dpy, v.xwin, 0, nullptr);
    shown.push_back(std::move(v));
    Allocate(shown[0]);
    arrow = XCreateFontCursor(dpy, XC_left_ptr);
    present::SetWindowScale(top, scale);
    present::SetPresented(top, true);
    // Cursor calls made before the presenter came are not its to carry out.
    seen = present::DesktopNow();
    return true;
}

XWindow Presenter::Impl::MakeWindow(XWindow under, int32_t x, int32_t y, int32_t w, int32_t h, bool overrideRedirect) {
    XSetWindowAttributes a{};
    a.background_pixmap = None;  // the server leaves the pixels to us
    a.border_pixel = 0;
    a.colormap = colormap;
    a.event_mask = kWindowEvents;
    a.override_redirect = overrideRedirect ? True : False;
    return XCreateWindow(dpy, under, x, y, static_cast<unsigned>(std::max(w, 1)), static_cast<unsigned>(std::max(h, 1)),
                         0, depth, InputOutput, visual,
                         CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWOverrideRedirect, &a);
}

void Presenter::Impl::FreeImage(Shown& v) {
    if (!v.image) return;
    if (v.direct) v.image->data = nullptr;  // the backing's own
    XDestroyImage(v.image);
    v.image = nullptr;
}

// The backing and the image at the window's size; everything is to be put.
void Presenter::Impl::Allocate(Shown& v) {
    FreeImage(v);
    const int32_t w = std::max(v.width, 1), h = std::max(v.height, 1);
    v.backing.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    const uint32_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
    v.image = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, static_cast<unsigned>(w),
                           static_cast<unsigned>(h), 32, 0);
    v.direct = v.image && v.image->bits_per_pixel == 32 && depth == 24 && visual->red_mask == 0xFF0000 &&
               visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
               v.image->byte_order == (littleEndian ? LSBFirst : MSBFirst);
    if (v.image) {
        if (v.direct)
            v.image->data = reinterpret_cast<char*>(v.backing.data());
        else
            v.image->data = static_cast<char*>(calloc(static_cast<size_t>(v.image->bytes_per_line), h));
    }
    DrawFrame(v);
    v.whole = true;
}

// A dialog frame around a pop-up's client: a dark line outside, grey within.
void Presenter::Impl::DrawFrame(Shown& v) {
    if (v.frame <= 0) return;
    for (int32_t y = 0; y < v.height; ++y)
        for (int32_t x = 0; x < v.width; ++x) {
            const bool edge = x == 0 || y == 0 || x == v.width - 1 || y == v.height - 1;
            const bool inFrame = x < v.frame || y < v.frame || x >= v.width - v.frame || y >= v.height - v.frame;
            if (inFrame) v.backing[static_cast<size_t>(y) * v.width + x] = edge ? 0x646464 : 0xD4D0C8;
        }
}

void Presenter::Impl::DropShown(size_t i) {
    Shown& v = shown[i];
    if (v.xwin) XDestroyWindow(dpy, v.xwin);
    FreeImage(v);
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(i));
}

void Presenter::Impl::Destroy() {
    if (closed) return;
    closed = true;
    // The family's menus end (their owners hear of it), and its menus are
    // tracked as before.
    for (const present::WindowInfo& w : present::Family(top))
        if (present::IsMenuWindow(w.wnd)) SendMessage(w.wnd, kWmCancelMode, 0, 0);
    present::SetPresented(top, false);
    if (!dpy) return;
    if (grabbedForClip || menuGrab) XUngrabPointer(dpy, CurrentTime);
    if (menuGrab) XUngrabKeyboard(dpy, CurrentTime);
    if (typing && focusBefore) XSetInputFocus(dpy, focusBefore, RevertToParent, CurrentTime);
    // A window that went with its parent is no longer ours to destroy; a
    // request for it would only be refused.
    for (size_t i = shown.size(); i-- > 0;) {
        if (i == 0 && parentGone) shown[0].xwin = 0;
        DropShown(i);
    }
    for (auto& [key, c] : cursors) XFreeCursor(dpy, c);
    if (arrow) XFreeCursor(dpy, arrow);
    if (blank) XFreeCursor(dpy, blank);
    if (gc) XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
    detail::ForgetErrors(dpy);
    dpy = nullptr;
}

bool Presenter::Impl::InFamily(Wnd w) const {
    present::WindowInfo info;
    for (Wnd at = w; at != 0 && present::Info(at, &info); at = info.owner)
        if (at == top) return true;
    return false;
}

// --- events ---

Shown* Presenter::Impl::ShownOf(XWindow xwin) {
    for (Shown& v : shown)
        if (v.xwin == xwin) return &v;
    return nullptr;
}

void Presenter::Impl::ReadEvents() {
    for (int32_t n = 0; n < kEventBudget && XPending(dpy) > 0; ++n) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        ++counters.events;
        // Of a run of motions only the last counts.
        if (ev.type == MotionNotify && XEventsQueued(dpy, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(dpy, &next);
            if (next.type == MotionNotify && next.xmotion.window == ev.xmotion.window) continue;
        }
        OnEvent(ev);
        if (dead) return;
    }
}

void Presenter::Impl::OnEvent(XEvent& ev) {
    if (ev.type == DestroyNotify && !shown.empty() && ev.xdestroywindow.window == shown[0].xwin) {
        dead = parentGone = true;  // gone with the host's parent window
        return;
    }
    Shown* v = ShownOf(ev.xany.window);
    if (!v) return;
    switch (ev.type) {
        case Expose:
            v->exposed.push_back(
                Rect{ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width, ev.xexpose.y + ev.xexpose.height});
            break;
        case ButtonPress: Button(*v, ev.xbutton, true); break;
        case ButtonRelease: Button(*v, ev.xbutton, false); break;
        case MotionNotify: Motion(*v, ev.xmotion.x, ev.xmotion.y, ev.xmotion.state); break;
        case EnterNotify:
            pointerIn = true;
            Motion(*v, ev.xcrossing.x, ev.xcrossing.y, ev.xcrossing.state);
            break;
        case LeaveNotify:
            if (ev.xcrossing.detail == NotifyInferior || ev.xcrossing.mode != NotifyNormal) break;
            pointerIn = false;
            if (Wnd tracked = present::LeaveTracked(); tracked && InFamily(tracked)) {
                present::TakeLeaveTracking(tracked);
                PostMessage(tracked, kWmMouseLeave, 0, 0);
            }
            break;
        case FocusIn:
        case FocusOut:
            if (ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) break;
            if (v == &shown[0]) Focus(ev.type == FocusIn);
            break;
        case KeyPress:
        case KeyRelease: Key(ev.xkey, ev.type == KeyPress); break;
        case ClientMessage:
            if (ev.xclient.message_type == xembed && v == &shown[0]) {
                switch (ev.xclient.data.l[1]) {
                    case kXEmbedWindowActivate: PostMessage(top, kWmActivate, 1, 0); break;
                    case kXEmbedWindowDeactivate: PostMessage(top, kWmActivate, 0, 0); break;
                    case kXEmbedFocusIn: Focus(true); break;
                    case kXEmbedFocusOut: Focus(false); break;
                    default: break;
                }
            }
            break;
        default: break;
    }
}

WParam Presenter::Impl::Keys(unsigned int state) const {
    WParam k = 0;
    if (state & Button1Mask) k |= kMkLButton;
    if (state & Button2Mask) k |= kMkMButton;
    if (state & Button3Mask) k |= kMkRButton;
    if (state & ShiftMask) k |= kMkShift;
    if (state & ControlMask) k |= kMkControl;
    return k;
}

Wnd Presenter::Impl::Target(const Shown& v, int32_t x, int32_t y, int32_t* cx, int32_t* cy, Point* screen) {
    // In the shown window's client, logical.
    const int32_t lx = Logical(x - (v.popup ? v.frame : 0), scale);
    const int32_t ly = Logical(y - (v.popup ? v.frame : 0), scale);
    *screen = Point{v.client.x + lx, v.client.y + ly};
    Wnd target = v.wnd;
    Point origin = v.client;
    if (capture != 0 && IsWindow(capture)) {
        target = capture;
        present::WindowInfo info;
        if (present::Info(capture, &info)) origin = info.client;
    } else {
        // The last child (the topmost) under the point.
        for (const Placed& c : v.children)
            if (lx >= c.logical.left && lx < c.logical.right && ly >= c.logical.top && ly < c.logical.bottom) {
                target = c.wnd;
                origin = c.client;
            }
    }
    *cx = screen->x - origin.x;
    *cy = screen->y - origin.y;
    return target;
}

bool Presenter::Impl::MenuOpen(Wnd* menu) {
    for (const Shown& v : shown)
        if (v.menu && IsWindow(v.wnd)) {
            if (menu) *menu = v.wnd;
            return true;
        }
    return false;
}

void Presenter::Impl::Button(Shown& v, const XButtonEvent& e, bool press) {
    pointerIn = true;
    Wnd menu = 0;
    if (press && MenuOpen(&menu) && !v.menu) {
        // A press beside an open menu closes it, and does nothing else.
        PostMessage(menu, kWmCancelMode, 0, 0);
        return;
    }
    present::ShiftKey((e.state & ShiftMask) != 0);
    int32_t cx, cy;
    Point screen;
    if (e.button >= 4 && e.button <= 7) {
        if (!press) return;
        // The wheel: a notch away from the user is positive.
        if (e.button >= 6) return;  // sideways: the panel has nothing that scrolls sideways
        Wnd under = Target(v, e.x, e.y, &cx, &cy, &screen);
        const int32_t delta = e.button == 4 ? kWheelDelta : -kWheelDelta;
        PostMessage(under, kWmMouseWheel,
                    MakeWParam(static_cast<uint32_t>(Keys(e.state)), static_cast<uint32_t>(delta) & 0xFFFFu),
                    MakeLParam(screen.x, screen.y));
        return;
    }
    if (e.button > 3) return;
    Wnd target = Target(v, e.x, e.y, &cx, &cy, &screen);
    present::PointerAt(screen.x, screen.y);
    const unsigned int bit = 1u << (e.button - 1);
    WParam keys = Keys(e.state);
    uint32_t msg;
    if (press) {
        keys |= e.button == 1 ? kMkLButton : (e.button == 3 ? kMkRButton : kMkMButton);
        msg = e.button == 1 ? kWmLButtonDown : (e.button == 3 ? kWmRButtonDown : kWmMButtonDown);
        present::WindowInfo info;
        const bool dblClks = present::Info(target, &info) && (info.classStyle & kCsDblClks);
        if (dblClks && e.button != 2 && lastPress.wnd == target && lastPress.button == e.button &&
            e.time - lastPress.time <= kDoubleClickMs && std::abs(cx - lastPress.x) <= kDoubleClickRoom &&
            std::abs(cy - lastPress.y) <= kDoubleClickRoom) {
            msg = e.button == 1 ? kWmLButtonDblClk : kWmRButtonDblClk;
            lastPress = Press{};
        } else {
            lastPress = Press{target, e.button, e.time, cx, cy};
        }
        if (buttonsDown == 0) capture = target;
        buttonsDown |= bit;
    } else {
        keys &= ~(e.button == 1 ? kMkLButton : (e.button == 3 ? kMkRButton : kMkMButton));
        msg = e.button == 1 ? kWmLButtonUp : (e.button == 3 ? kWmRButtonUp : kWmMButtonUp);
        buttonsDown &= ~bit;
        if (buttonsDown == 0) capture = 0;
    }
    PostMessage(target, msg, keys, MakeLParam(cx, cy));
}

void Presenter::Impl::Motion(Shown& v, int32_t x, int32_t y, unsigned int state) {
    pointerIn = true;
    present::ShiftKey((state & ShiftMask) != 0);
    int32_t cx, cy;
    Point screen;
    Wnd target = Target(v, x, y, &cx, &cy, &screen);
    present::PointerAt(screen.x, screen.y);
    // A window that asked for a leave notice hears of it once the pointer is
    // over another.
    if (Wnd tracked = present::LeaveTracked(); tracked && tracked != target && InFamily(tracked)) {
        present::TakeLeaveTracking(tracked);
        PostMessage(tracked, kWmMouseLeave, 0, 0);
    }
    cursorAsk = target;
    PostMessage(target, kWmMouseMove, Keys(state), MakeLParam(cx, cy));
}

void Presenter::Impl::Key(const XKeyEvent& e, bool press) {
    present::ShiftKey((e.state & ShiftMask) != 0);
    Wnd to = 0;
    if (!MenuOpen(&to)) {
        to = GetFocus();
        if (!to || !InFamily(to)) return;
    }
    XKeyEvent copy = e;
    char text[16];
    KeySym sym = NoSymbol;
    const int n = XLookupString(&copy, text, sizeof text, &sym, nullptr);
    const WParam vk = detail::VirtualKey(sym);
    if (vk) PostMessage(to, press ? kWmKeyDown : kWmKeyUp, vk, 1);
    if (!press) return;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != 0x7F) PostMessage(to, kWmChar, c, 1);
    }
}

void Presenter::Impl::Focus(bool in) {
    Wnd to = GetFocus();
    if (!to || !InFamily(to)) to = top;
    PostMessage(to, in ? kWmSetFocus : kWmKillFocus, 0, 0);
}

// --- what changed in the windows ---

void Presenter::Impl::Sync() {
    // Nothing to do while no window changed.
    const uint64_t changes = present::Changes();
    if (synced && changes == syncedAt) return;
    synced = true;
    syncedAt = changes;
    const std::vector<present::WindowInfo> family = present::Family(top);
    if (family.empty()) return;
    const present::WindowInfo& t = family[0];
    std::map<Wnd, const present::WindowInfo*> byWnd;
    for (const present::WindowInfo& w : family) byWnd[w.wnd] = &w;
    // The windows that show in an X window of their own: top, and each
    // visible pop-up of its family.
    auto visibleChain = [&](const present::WindowInfo& w, Wnd upTo) {
        for (const present::WindowInfo* at = &w; at; at = byWnd.count(at->owner) ? byWnd[at->owner] : nullptr) {
            if (!at->visible) return false;
            if (at->wnd == upTo || !at->child) return at->wnd == upTo;
        }
        return false;
    };

    // The embedded window: its size follows top's surface.
    Shown& e = shown[0];
    e.client = t.client;
    e.rect = t.rect;
    if (t.width != e.width || t.height != e.height) {
        e.width = t.width;
        e.height = t.height;
        XResizeWindow(dpy, e.xwin, static_cast<unsigned>(std::max(e.width, 1)),
                      static_cast<unsigned>(std::max(e.height, 1)));
        Allocate(e);
    }
    const bool topVisible = t.visible && !hidden;
    if (topVisible != e.mapped) {
        if (topVisible)
            XMapWindow(dpy, e.xwin);
        else
            XUnmapWindow(dpy, e.xwin);
        e.mapped = topVisible;
        e.whole = true;
    }

    // Pop-ups that went, or were hidden, lose their windows.
    for (size_t i = shown.size(); i-- > 1;) {
        auto it = byWnd.find(shown[i].wnd);
        if (it == byWnd.end() || !it->second->visible || !topVisible) DropShown(i);
    }
    // New pop-ups get one, placed beside the embedded window as they lie
    // beside top on our screen, kept on the X screen.
    bool rootKnown = false;
    int rootX = 0, rootY = 0;
    auto placeOnRoot = [&](const present::WindowInfo& w, int32_t width, int32_t height, int* x, int* y) {
        if (!rootKnown) {
            XWindow child;
            XTranslateCoordinates(dpy, e.xwin, root, 0, 0, &rootX, &rootY, &child);
            rootKnown = true;
        }
        *x = rootX + present::Scaled(w.rect.left - t.client.x, scale);
        *y = rootY + present::Scaled(w.rect.top - t.client.y, scale);
        const int sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
        *x = std::max(0, std::min(*x, sw - width));
        *y = std::max(0, std::min(*y, sh - height));
    };
    for (const present::WindowInfo& w : family) {
        if (w.wnd == top || w.child || !w.visible || !topVisible) continue;
        const int32_t width = present::Scaled(w.rect.right - w.rect.left, scale);
        const int32_t height = present::Scaled(w.rect.bottom - w.rect.top, scale);
        Shown* have = nullptr;
        for (size_t i = 1; i < shown.size(); ++i)
            if (shown[i].wnd == w.wnd) have = &shown[i];
        if (have) {
            if (!Same(have->rect, w.rect) || have->width != width || have->height != height) {
                int x, y;
                placeOnRoot(w, width, height, &x, &y);
                XMoveResizeWindow(dpy, have->xwin, x, y, static_cast<unsigned>(std::max(width, 1)),
                                  static_cast<unsigned>(std::max(height, 1)));
                const bool resized = have->width != width || have->height != height;
                have->rect = w.rect;
                have->client = w.client;
                have->width = width;
                have->height = height;
                if (resized) Allocate(*have);
            }
            continue;
        }
        Shown p;
        p.wnd = w.wnd;
        p.popup = true;
        p.menu = present::IsMenuWindow(w.wnd);
        p.width = width;
        p.height = height;
        p.frame = present::Scaled(w.frame, scale);
        p.rect = w.rect;
        p.client = w.client;
        int x, y;
        placeOnRoot(w, width, height, &x, &y);
        p.xwin = MakeWindow(root, x, y, width, height, true);
        if (p.menu) XSelectInput(dpy, p.xwin, kWindowEvents | kKeyEvents);
        if (xcursor) XDefineCursor(dpy, p.xwin, xcursor);
        XMapRaised(dpy, p.xwin);
        p.mapped = true;
        shown.push_back(std::move(p));
        Allocate(shown.back());
        ++counters.popups;
    }

    // The child windows drawn into each shown window, topmost last.
    for (Shown& v : shown) {
        std::vector<Placed> children;
        for (const present::WindowInfo& w : family) {
            if (!w.child || !visibleChain(w, v.wnd)) continue;
            const Point d{w.rect.left - v.client.x, w.rect.top - v.client.y};
            const Rect logical{d.x, d.y, d.x + (w.rect.right - w.rect.left), d.y + (w.rect.bottom - w.rect.top)};
            const int32_t fx = v.popup ? v.frame : 0;
            const Rect device{fx + present::Scaled(d.x, scale), fx + present::Scaled(d.y, scale),
                              fx + present::Scaled(d.x, scale) + w.width, fx + present::Scaled(d.y, scale) + w.height};
            children.push_back(Placed{w.wnd, device, logical, w.client});
        }
        bool same = children.size() == v.children.size();
        for (size_t i = 0; same && i < children.size(); ++i)
            same = children[i].wnd == v.children[i].wnd && Same(children[i].device, v.children[i].device);
        if (!same) {
            v.children = std::move(children);
            v.whole = true;
        }
    }
}

// --- the pointer's shape, place and confinement ---

::Cursor Presenter::Impl::CursorFor(Cursor shape) {
    if (shape == 0 || present::IsArrow(shape)) return arrow;
    const uint64_t key = (static_cast<uint64_t>(shape) << 32) | static_cast<uint64_t>(std::lround(scale * 1000));
    auto it = cursors.find(key);
    if (it != cursors.end()) return it->second;
    present::CursorPicture pic;
    ::Cursor made = arrow;
    if (present::CursorPictureOf(shape, scale, &pic)) {
        const int32_t stride = (pic.width + 7) / 8;
        std::vector<char> source(static_cast<size_t>(stride * pic.height), 0), mask(source.size(), 0);
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x) {
                const uint8_t s = pic.shape[static_cast<size_t>(y) * pic.width + x];
                const size_t at = static_cast<size_t>(y * stride + x / 8);
                if (s == 1 || s == 3) source[at] = static_cast<char>(source[at] | (1 << (x % 8)));
                if (s != 0) mask[at] = static_cast<char>(mask[at] | (1 << (x % 8)));
            }
        Pixmap src = XCreateBitmapFromData(dpy, root, source.data(), static_cast<unsigned>(pic.width),
                                           static_cast<unsigned>(pic.height));
        Pixmap msk = XCreateBitmapFromData(dpy, root, mask.data(), static_cast<unsigned>(pic.width),
                                           static_cast<unsigned>(pic.height));
        XColor white{}, black{};
        white.red = white.green = white.blue = 0xFFFF;
        made = XCreatePixmapCursor(dpy, src, msk, &white, &black, static_cast<unsigned>(pic.hotX),
                                   static_cast<unsigned>(pic.hotY));
        XFreePixmap(dpy, src);
        XFreePixmap(dpy, msk);
    }
    cursors[key] = made;
    return made;
}

void Presenter::Impl::Desktop() {
    // The window under the pointer says which shape it wants.
    if (cursorAsk && IsWindow(cursorAsk) && pointerIn)
        SendMessage(cursorAsk, kWmSetCursor, cursorAsk, MakeLParam(1, static_cast<int32_t>(kWmMouseMove)));
    cursorAsk = 0;
    const present::Desktop d = present::DesktopNow();
    // Only the presenter the user is working in carries the calls out:
    // there is one pointer.
    const bool holder = pointerIn || buttonsDown != 0 || grabbedForClip;
    if (holder) {
        const Shown& e = shown[0];
        if (d.warps != seen.warps) {
            // Into the middle of the logical pixel.
            const int32_t half = static_cast<int32_t>(scale / 2);
            XWarpPointer(dpy, None, e.xwin, 0, 0, 0, 0, present::Scaled(d.warp.x - e.client.x, scale) + half,
                         present::Scaled(d.warp.y - e.client.y, scale) + half);
        }
        if (d.clipped != grabbedForClip || (d.clipped && !Same(d.clip, clipApplied))) {
            if (d.clipped) {
                const Rect r{present::Scaled(d.clip.left - e.client.x, scale),
                             present::Scaled(d.clip.top - e.client.y, scale),
                             present::Scaled(d.clip.right - e.client.x, scale),
                             present::Scaled(d.clip.bottom - e.client.y, scale)};
                const int32_t w = std::max(r.right - r.left, 1), h = std::max(r.bottom - r.top, 1);
                if (!confine) {
                    XSetWindowAttributes a{};
                    confine = XCreateWindow(dpy, e.xwin, r.left, r.top, static_cast<unsigned>(w),
                                            static_cast<unsigned>(h), 0, 0, InputOnly, CopyFromParent, 0, &a);
                } else {
                    XMoveResizeWindow(dpy, confine, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
                }
                XMapWindow(dpy, confine);
                grabbedForClip =
                    XGrabPointer(dpy, e.xwin, False, static_cast<unsigned>(kPointerEvents), GrabModeAsync,
                                 GrabModeAsync, confine, xcursor ? xcursor : arrow, CurrentTime) == GrabSuccess;
                clipApplied = d.clip;
            } else {
                XUngrabPointer(dpy, CurrentTime);
                if (confine) XUnmapWindow(dpy, confine);
                grabbedForClip = false;
            }
        }
        ::Cursor want = d.showCount < 0 ? 0 : CursorFor(d.shape);
        if (d.showCount < 0) {
            if (!blank) {
                char none[1] = {0};
                Pixmap empty = XCreateBitmapFromData(dpy, root, none, 1, 1);
                XColor black{};
                blank = XCreatePixmapCursor(dpy, empty, empty, &black, &black, 0, 0);
                XFreePixmap(dpy, empty);
            }
            want = blank;
        }
        if (want != xcursor || !cursorApplied) {
            xcursor = want;
            cursorApplied = true;
            for (const Shown& v : shown) XDefineCursor(dpy, v.xwin, xcursor);
            if (grabbedForClip || menuGrab)
                XChangeActivePointerGrab(dpy, static_cast<unsigned>(kPointerEvents | EnterWindowMask | LeaveWindowMask),
                                         xcursor, CurrentTime);
        }
    }
    seen = d;
}

// Keys come to us only while the window with the focus takes typing.
void Presenter::Impl::Typing() {
    Wnd focus = GetFocus();
    const bool want = focus != 0 && InFamily(focus) && shown[0].mapped &&
                      (SendMessage(focus, kWmGetDlgCode, 0, 0) & kDlgcWantChars) != 0;
    if (want == typing) return;
    typing = want;
    XSelectInput(dpy, shown[0].xwin, kWindowEvents | (want ? kKeyEvents : 0));
    if (want) {
        int revert;
        XGetInputFocus(dpy, &focusBefore, &revert);
        XSetInputFocus(dpy, shown[0].xwin, RevertToParent, CurrentTime);
    } else {
        // The focus goes back where it was (the pointer's window when that was none).
        XSetInputFocus(dpy, focusBefore && focusBefore != shown[0].xwin ? focusBefore : PointerRoot, RevertToParent,
                       CurrentTime);
        focusBefore = 0;
    }
}

// An open menu holds the pointer and the keys; a press outside our windows
// then comes to it, and closes it.
void Presenter::Impl::MenuGrab() {
    const Shown* menu = nullptr;
    for (const Shown& v : shown)
        if (v.menu) menu = &v;
    if (menu && !menuGrab) {
        XGrabPointer(dpy, menu->xwin, True, static_cast<unsigned>(kPointerEvents | EnterWindowMask | LeaveWindowMask),
                     GrabModeAsync, GrabModeAsync, None, xcursor ? xcursor : arrow, CurrentTime);
        XGrabKeyboard(dpy, menu->xwin, True, GrabModeAsync, GrabModeAsync, CurrentTime);
        menuGrab = true;
    } else if (!menu && menuGrab) {
        XUngrabPointer(dpy, CurrentTime);
        XUngrabKeyboard(dpy, CurrentTime);
        menuGrab = false;
        grabbedForClip = false;
    }
}

// --- pixels ---

void Presenter::Impl::Compose(Shown& v, const Rect& r) {
    // The window's own surface within its frame, then its children in order.
    const Rect client{v.frame, v.frame, v.width - v.frame, v.height - v.frame};
    const Rect own = Intersect(r, client);
    if (!Empty(own))
        present::CopyPixels(v.wnd, Offset(own, -v.frame, -v.frame),
                            v.backing.data() + static_cast<size_t>(own.top) * v.width + own.left, v.width);
    for (const Placed& c : v.children) {
        const Rect part = Intersect(Intersect(r, c.device), client);
        if (Empty(part)) continue;
        present::CopyPixels(c.wnd, Offset(part, -c.device.left, -c.device.top),
                            v.backing.data() + static_cast<size_t>(part.top) * v.width + part.left, v.width);
    }
}

void Presenter::Impl::Put(Shown& v, const Rect& r) {
    if (!v.image || Empty(r)) return;
    if (!v.direct) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint32_t p = v.backing[static_cast<size_t>(y) * v.width + x];
                auto channel = [](uint32_t value, unsigned long mask) {
                    if (!mask) return 0ul;
                    int shift = 0, bits = 0;
                    while (!((mask >> shift) & 1)) ++shift;
                    while ((mask >> (shift + bits)) & 1) ++bits;
                    return ((static_cast<unsigned long>(value) >> (8 - std::min(bits, 8))) << shift) & mask;
                };
                unsigned long pixel = channel((p >> 16) & 0xFF, visual->red_mask) |
                                      channel((p >> 8) & 0xFF, visual->green_mask) |
                                      channel(p & 0xFF, visual->blue_mask);
                // Bits of the depth that no colour uses (an alpha) are set.
                const unsigned long all = depth >= 32 ? 0xFFFFFFFFul : ((1ul << depth) - 1);
                pixel |= all & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
                XPutPixel(v.image, x, y, pixel);
            }
    }
    XPutImage(dpy, v.xwin, gc, v.image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.right - r.left),
              static_cast<unsigned>(r.bottom - r.top));
    ++counters.puts;
    counters.pixels += static_cast<uint64_t>(r.right - r.left) * static_cast<uint64_t>(r.bottom - r.top);
}

void Presenter::Impl::Present() {
    for (Shown& v : shown) {
        const Rect all{0, 0, v.width, v.height};
        const int32_t fx = v.popup ? v.frame : 0;
        // What drawing changed since the last Tick, in the window's pixels.
        std::vector<Rect> changed;
        for (const Rect& r : present::TakeDirty(v.wnd)) changed.push_back(Offset(r, fx, fx));
        for (const Placed& c : v.children)
            for (const Rect& r : present::TakeDirty(c.wnd))
                changed.push_back(Intersect(Offset(r, c.device.left, c.device.top), c.device));
        if (!v.mapped) continue;
        if (v.whole) {
            changed.assign(1, all);
            v.exposed.clear();
            v.whole = false;
        }
        for (const Rect& r : changed) {
            const Rect part = Intersect(r, all);
            if (Empty(part)) continue;
            Compose(v, part);
            Put(v, part);
        }
        // What the server lost is put again from the backing, as it is.
        for (const Rect& r : v.exposed) Put(v, Intersect(r, all));
        v.exposed.clear();
    }
}

// --- the class ---

Presenter::Presenter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Presenter::~Presenter() { Close(); }

std::unique_ptr<Presenter> Presenter::Open(const char* display, unsigned long parent, Wnd top, double scale,
                                           std::string* why) {
    auto impl = std::make_unique<Impl>();
    if (!impl->Create(display, parent, top, scale, why)) {
        impl->closed = true;
        return nullptr;
    }
    return std::unique_ptr<Presenter>(new Presenter(std::move(impl)));
}

bool Presenter::Tick() {
    Impl& p = *impl_;
    if (p.closed || p.dead) return false;
    if (p.ticking) return true;  // a message run inside this Tick called it again
    p.ticking = true;
    ++p.counters.ticks;
    if (!IsWindow(p.top)) {
        p.dead = true;
    } else {
        p.ReadEvents();
        if (!p.dead) {
            p.counters.messages += static_cast<uint64_t>(present::Pump(p.top, kMessageBudget));
            if (IsWindow(p.top)) {
                p.Sync();
                p.MenuGrab();
                p.Desktop();
                p.Typing();
                p.Present();
            } else {
                p.dead = true;
            }
        }
    }
    if (p.dead) {
        // Nothing more is shown: the pop-ups go now, and the embedded window
        // (when it did not go with its parent) is hidden until Close.
        for (size_t i = p.shown.size(); i-- > 1;) p.DropShown(i);
        if (!p.parentGone && !p.shown.empty()) XUnmapWindow(p.dpy, p.shown[0].xwin);
    }
    XFlush(p.dpy);
    p.counters.errors = detail::ErrorsOf(p.dpy);
    p.ticking = false;
    return !p.dead;
}

int Presenter::Fd() const { return impl_->closed || !impl_->dpy ? -1 : ConnectionNumber(impl_->dpy); }

void Presenter::Close() {
    if (impl_) impl_->Destroy();
}

bool Presenter::SetScale(double scale) {
    Impl& p = *impl_;
    if (p.closed) return false;
    scale = present::ClampScale(scale);
    if (scale == p.scale) return true;
    p.scale = scale;
    present::SetWindowScale(p.top, scale);
    // The pop-ups are made again at the new scale.
    if (!p.dead)
        for (size_t i = p.shown.size(); i-- > 1;) p.DropShown(i);
    p.cursorApplied = false;
    p.synced = false;
    return true;
}

double Presenter::Scale() const { return impl_->scale; }

void Presenter::Show(bool show) {
    Impl& p = *impl_;
    if (p.closed) return;
    p.hidden = !show;
    p.synced = false;
}

unsigned long Presenter::Window() const {
    const Impl& p = *impl_;
    return p.closed || p.dead || p.shown.empty() ? 0 : p.shown[0].xwin;
}

void Presenter::Size(int32_t* width, int32_t* height) const {
    const Impl& p = *impl_;
    int32_t w = 0, h = 0;
    if (!p.shown.empty()) {
        w = p.shown[0].width;
        h = p.shown[0].height;
    }
    if (width) *width = w;
    if (height) *height = h;
}

Presenter::Counters Presenter::Count() const { return impl_->counters; }

unsigned long Presenter::PopupWindow(Wnd popup) const {
    for (const Shown& v : impl_->shown)
        if (v.popup && v.wnd == popup) return v.xwin;
    return 0;
}

}  // namespace pl::x11
