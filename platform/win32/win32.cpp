// Win32 backend: each call of our window-system layer is a thin call into the
// system's own API. Our handles are 32-bit words; the system's window, drawing
// and kernel handles are 32-bit significant on both data models, so a handle
// crosses as its low word and comes back sign-extended. The few things that
// are not handles in that sense (window procedures, thread procedures, movable
// memory blocks) go through small fixed tables here.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// Our layer has calls of the same names as the system's text-width macros;
// this file calls the system's byte-text functions by their full names.
#undef RegisterClass
#undef UnregisterClass
#undef CreateWindow
#undef CreateWindowEx
#undef DefWindowProc
#undef SendMessage
#undef PostMessage
#undef PeekMessage
#undef GetMessage
#undef DispatchMessage
#undef DrawText
#undef GetTextMetrics
#undef CreateFont
#undef LoadBitmap
#undef LoadCursor
#undef DeleteFile
#undef AppendMenu
#undef GetObject

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/platform.h"
#include "platform/win32/module.h"

namespace pl {
namespace {

HINSTANCE g_module = nullptr;

HINSTANCE Module() { return g_module ? g_module : ::GetModuleHandleA(nullptr); }

// Handle words: the low 32 bits out, sign-extended back in.
template <typename H>
uint32_t Word(H h) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
}
template <typename H>
H Handle(uint32_t w) {
    return reinterpret_cast<H>(static_cast<intptr_t>(static_cast<int32_t>(w)));
}
HWND Hwnd(Wnd w) { return Handle<HWND>(w); }
HDC Hdc(Dc d) { return Handle<HDC>(d); }

// Like a desktop that keeps windows within its largest tracking size, a
// window never grows past what a screen can show (a damaged saved rectangle
// must not become a window of gigabytes).
constexpr int32_t kMaxWindowSide = 4096;
int32_t ClampSide(int32_t v) { return v < 0 ? 0 : (v > kMaxWindowSide ? kMaxWindowSide : v); }

// --- scale ---
//
// A scaled window keeps its scale in thousandths as a window property; a
// context draws at a scale through the system's mapping (window extent 1000,
// viewport extent the thousandths), which puts a logical edge x on device
// edge floor(x * s + 0.5), as the headless backend does.
constexpr const char* kScaleProperty = "QvScale";
constexpr int32_t kOne = 1000;
thread_local int32_t t_newScale = kOne;

int32_t MilliOf(double scale) { return static_cast<int32_t>(std::lround(win32::ClampScale(scale) * kOne)); }
int32_t MilliOfWindow(HWND h) {
    if (!h) return kOne;
    const intptr_t v = reinterpret_cast<intptr_t>(::GetPropA(h, kScaleProperty));
    return v > kOne ? static_cast<int32_t>(v) : kOne;
}
void SetWindowMilli(HWND h, int32_t milli) {
    if (h && milli != kOne) ::SetPropA(h, kScaleProperty, reinterpret_cast<HANDLE>(static_cast<intptr_t>(milli)));
}
int32_t ToDevice(int32_t logical, int32_t milli) {
    if (milli == kOne) return logical;
    return static_cast<int32_t>(std::floor(static_cast<double>(logical) * milli / kOne + 0.5));
}
// A device coordinate in the logical pixel that covers it.
int32_t ToLogical(int32_t device, int32_t milli) {
    if (milli == kOne) return device;
    return static_cast<int32_t>(std::floor(static_cast<double>(device) * kOne / milli));
}
// A device length as the logical length it was made from.
int32_t LengthToLogical(int32_t device, int32_t milli) {
    if (milli == kOne) return device;
    return static_cast<int32_t>(std::lround(static_cast<double>(device) * kOne / milli));
}

int32_t MilliOfDc(HDC dc) {
    if (!dc || ::GetMapMode(dc) != MM_ANISOTROPIC) return kOne;
    SIZE we, ve;
    if (!::GetWindowExtEx(dc, &we) || !::GetViewportExtEx(dc, &ve) || we.cx <= 0) return kOne;
    return static_cast<int32_t>(std::lround(static_cast<double>(ve.cx) * kOne / we.cx));
}

void MapDc(HDC dc, int32_t milli) {
    if (!dc || milli == kOne || MilliOfDc(dc) == milli) return;
    ::SetMapMode(dc, MM_ANISOTROPIC);
    ::SetWindowExtEx(dc, kOne, kOne, nullptr);
    ::SetViewportExtEx(dc, milli, milli, nullptr);
    // The font is made again for the new mapping.
    HGDIOBJ font = ::GetCurrentObject(dc, OBJ_FONT);
    ::SelectObject(dc, ::GetStockObject(SYSTEM_FONT));
    ::SelectObject(dc, font);
}

// A common context goes back to the system without our mapping.
void UnmapDc(HWND h, HDC dc) {
    if (!dc || MilliOfWindow(h) == kOne || (::GetClassLongPtrA(h, GCL_STYLE) & CS_OWNDC)) return;
    ::SetMapMode(dc, MM_TEXT);
}

// The pictures loaded by name, with the variants made for scaled contexts.
constexpr int kMaxBitmaps = 32;
constexpr int kMaxVariants = 3;
struct LoadedBitmap {
    HBITMAP base;
    char name[64];
    HBITMAP variant[kMaxVariants];
    int32_t milli[kMaxVariants];
};
LoadedBitmap g_bitmaps[kMaxBitmaps];
std::mutex g_bitmapLock;

// The picture at a scale: its drawn resource where there is one, else the
// picture at 1 stretched to the scaled size.
HBITMAP MakeVariant(HINSTANCE module, const LoadedBitmap& b, int32_t milli) {
    char name[96];
    std::snprintf(name, sizeof name, "%s@%gx", b.name, milli / static_cast<double>(kOne));
    BITMAP bm;
    if (::GetObjectA(b.base, sizeof bm, &bm) != sizeof bm) return nullptr;
    const int32_t w = ToDevice(bm.bmWidth, milli), h = ToDevice(bm.bmHeight, milli);
    if (HBITMAP drawn = static_cast<HBITMAP>(::LoadImageA(module, name, IMAGE_BITMAP, 0, 0, 0))) {
        BITMAP dm;
        if (::GetObjectA(drawn, sizeof dm, &dm) == sizeof dm && dm.bmWidth == w && dm.bmHeight == h) return drawn;
        ::DeleteObject(drawn);
    }
    HDC screen = ::GetDC(nullptr);
    HDC from = ::CreateCompatibleDC(screen);
    HDC to = ::CreateCompatibleDC(screen);
    HBITMAP made = ::CreateCompatibleBitmap(screen, w, h);
    if (made) {
        HGDIOBJ oldFrom = ::SelectObject(from, b.base);
        HGDIOBJ oldTo = ::SelectObject(to, made);
        ::SetStretchBltMode(to, HALFTONE);
        ::StretchBlt(to, 0, 0, w, h, from, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        ::SelectObject(from, oldFrom);
        ::SelectObject(to, oldTo);
    }
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    return made;
}

// The system's own controls (list boxes) draw without our mapping: a scaled
// one is given its font made at the scaled height. Made once per font and
// scale, deleted with the font.
constexpr int kMaxFonts = 16;
struct ScaledFont {
    HFONT base;
    int32_t milli;
    HFONT made;
};
ScaledFont g_fonts[kMaxFonts];

HFONT FontAt(HFONT base, int32_t milli) {
    LOGFONTA lf;
    if (milli == kOne || !base || ::GetObjectA(base, sizeof lf, &lf) != sizeof lf) return base;
    std::lock_guard<std::mutex> hold(g_bitmapLock);
    for (const ScaledFont& f : g_fonts)
        if (f.base == base && f.milli == milli) return f.made;
    for (ScaledFont& f : g_fonts) {
        if (f.base) continue;
        lf.lfHeight = ToDevice(lf.lfHeight, milli);
        lf.lfWidth = ToDevice(lf.lfWidth, milli);
        HFONT made = ::CreateFontIndirectA(&lf);
        if (!made) return base;
        f = ScaledFont{base, milli, made};
        return made;
    }
    return base;
}

// What a context of `milli` selects for `o`: the variant of a loaded picture,
// else o itself.
HGDIOBJ ObjectAt(HINSTANCE module, HGDIOBJ o, int32_t milli) {
    if (milli == kOne || !o) return o;
    std::lock_guard<std::mutex> hold(g_bitmapLock);
    for (LoadedBitmap& b : g_bitmaps) {
        if (b.base != o) continue;
        for (int i = 0; i < kMaxVariants; ++i)
            if (b.variant[i] && b.milli[i] == milli) return b.variant[i];
        for (int i = 0; i < kMaxVariants; ++i) {
            if (b.variant[i]) continue;
            HBITMAP v = MakeVariant(module, b, milli);
            if (!v) return o;
            b.variant[i] = v;
            b.milli[i] = milli;
            return v;
        }
        return o;
    }
    return o;
}

// --- window procedures ---
//
// Our procedures use the plain calling convention; the system calls one
// trampoline for every class we register, which finds the class's procedure
// by its atom.
constexpr int kMaxClasses = 16;
struct ClassEntry {
    ATOM atom;
    WndProc proc;
};
ClassEntry g_classes[kMaxClasses];
std::mutex g_classLock;

WndProc ProcOf(HWND hwnd) {
    ATOM atom = static_cast<ATOM>(::GetClassLongPtrA(hwnd, GCW_ATOM));
    std::lock_guard<std::mutex> hold(g_classLock);
    for (const ClassEntry& c : g_classes)
        if (c.atom == atom && c.proc) return c.proc;
    return nullptr;
}

bool ReturnsHandle(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

LRESULT CALLBACK Trampoline(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WndProc proc = ProcOf(hwnd);
    if (msg == WM_NCDESTROY) ::RemovePropA(hwnd, kScaleProperty);
    if (!proc) return ::DefWindowProcA(hwnd, msg, wp, lp);
    // The mouse's client coordinates of a scaled window, in logical pixels
    // (the wheel's are the screen's).
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL && msg != WM_MOUSEHWHEEL) {
        const int32_t milli = MilliOfWindow(hwnd);
        if (milli != kOne) {
            const int32_t x = static_cast<int16_t>(LOWORD(lp)), y = static_cast<int16_t>(HIWORD(lp));
            lp = MAKELPARAM(static_cast<uint16_t>(ToLogical(x, milli)), static_cast<uint16_t>(ToLogical(y, milli)));
        }
    }
    Result r = proc(Word(hwnd), msg, wp, lp);
    // A brush handed back as a 32-bit word widens like any handle.
    if (ReturnsHandle(msg)) return static_cast<LRESULT>(static_cast<int32_t>(static_cast<uint32_t>(r)));
    return static_cast<LRESULT>(r);
}

// --- threads ---
constexpr int kMaxThreads = 16;
struct ThreadStart {
    ThreadProc proc;
    void* arg;
    HANDLE handle;
};
ThreadStart g_threads[kMaxThreads];
std::mutex g_threadLock;

DWORD WINAPI ThreadMain(LPVOID p) {
    auto* start = static_cast<ThreadStart*>(p);
    return start->proc(start->arg);
}

// --- movable memory: the system's block handles may be wider than a word ---
constexpr int kMaxMovable = 256;
HGLOBAL g_movable[kMaxMovable];  // our handle = index + 1
std::mutex g_movableLock;

HGLOBAL MovableBlock(uint32_t h) {
    if (h == 0 || h > kMaxMovable) return nullptr;
    std::lock_guard<std::mutex> hold(g_movableLock);
    return g_movable[h - 1];
}

}  // namespace

namespace win32 {
void SetModule(void* module) { g_module = static_cast<HINSTANCE>(module); }
void* ModuleOfAddress(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

double ClampScale(double scale) {
    if (std::isnan(scale) || scale <= 1.0) return 1.0;
    return scale > 4.0 ? 4.0 : scale;
}
int32_t Scaled(int32_t logical, double scale) { return ToDevice(logical, MilliOf(scale)); }
void SetNewWindowScale(double scale) { t_newScale = MilliOf(scale); }
double WindowScale(uint32_t window) { return MilliOfWindow(Hwnd(window)) / static_cast<double>(kOne); }

double MonitorScale(uintptr_t systemWindow) {
    // Systems before per-monitor DPI lack the call: looked up, not linked.
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = [] {
        HMODULE user = ::GetModuleHandleA("user32.dll");
        return user ? reinterpret_cast<DpiForWindow>(reinterpret_cast<void*>(::GetProcAddress(user, "GetDpiForWindow")))
                    : nullptr;
    }();
    HWND h = reinterpret_cast<HWND>(systemWindow);
    if (!dpiForWindow || !h || !::IsWindow(h)) return 1.0;
    const UINT dpi = dpiForWindow(h);
    return dpi ? ClampScale(dpi / 96.0) : 1.0;
}
}  // namespace win32

// --- classes and windows ---

bool RegisterClass(const WndClass& c) {
    if (!c.name || !c.proc) return false;
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = c.style;
    wc.lpfnWndProc = Trampoline;
    wc.hInstance = Module();
    wc.hCursor = c.cursor ? Handle<HCURSOR>(c.cursor) : ::LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = c.background ? Handle<HBRUSH>(c.background) : nullptr;
    wc.lpszClassName = c.name;
    std::lock_guard<std::mutex> hold(g_classLock);
    int freeEntry = -1;
    for (int i = 0; i < kMaxClasses; ++i)
        if (!g_classes[i].proc && freeEntry < 0) freeEntry = i;
    if (freeEntry < 0) return false;
    ATOM atom = ::RegisterClassExA(&wc);
    if (!atom) return false;
    g_classes[freeEntry] = ClassEntry{atom, c.proc};
    return true;
}

bool RegisterClass(const char* name, WndProc proc) { return RegisterClass(WndClass{name, proc, 0, 0, 0}); }

bool UnregisterClass(const char* name) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    ATOM atom = static_cast<ATOM>(::GetClassInfoExA(Module(), name, &wc));
    if (!atom || !::UnregisterClassA(name, Module())) return false;
    std::lock_guard<std::mutex> hold(g_classLock);
    for (ClassEntry& c : g_classes)
        if (c.atom == atom) c = ClassEntry{};
    return true;
}

Wnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                   int32_t w, int32_t h, Wnd owner) {
    if (owner != 0 && !::IsWindow(Hwnd(owner))) return 0;
    // A window takes its owner's scale; one without, the thread's.
    const int32_t milli = owner ? MilliOfWindow(Hwnd(owner)) : t_newScale;
    HWND hwnd =
        ::CreateWindowExA(exStyle, className, title ? title : "", style, x, y, ClampSide(ToDevice(w, milli)),
                          ClampSide(ToDevice(h, milli)), owner ? Hwnd(owner) : nullptr, nullptr, Module(), nullptr);
    SetWindowMilli(hwnd, milli);
    return Word(hwnd);
}

Wnd CreateWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t w, int32_t h, Wnd owner) {
    return CreateWindowEx(0, className, title, 0, x, y, w, h, owner);
}

Wnd CreateChildWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y, int32_t w,
                      int32_t h, Wnd parent, uint32_t id) {
    if (!::IsWindow(Hwnd(parent))) return 0;
    const int32_t milli = MilliOfWindow(Hwnd(parent));
    const int32_t left = ToDevice(x, milli), top = ToDevice(y, milli);
    HWND hwnd = ::CreateWindowExA(0, className, title ? title : "", style | WS_CHILD, left, top,
                                  ClampSide(ToDevice(x + w, milli) - left), ClampSide(ToDevice(y + h, milli) - top),
                                  Hwnd(parent), reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), Module(), nullptr);
    SetWindowMilli(hwnd, milli);
    return Word(hwnd);
}

bool DestroyWindow(Wnd w) { return ::DestroyWindow(Hwnd(w)) != FALSE; }
bool IsWindow(Wnd w) { return w != 0 && ::IsWindow(Hwnd(w)) != FALSE; }
Wnd GetOwner(Wnd w) { return Word(::GetWindow(Hwnd(w), GW_OWNER)); }
Result DefWindowProc(Wnd w, uint32_t msg, WParam wp, LParam lp) { return ::DefWindowProcA(Hwnd(w), msg, wp, lp); }

// The window's user data word holds the pointer.
bool SetWindowData(Wnd w, void* data) {
    if (!IsWindow(w)) return false;
    ::SetWindowLongPtrA(Hwnd(w), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
    return true;
}
void* GetWindowData(Wnd w) {
    return IsWindow(w) ? reinterpret_cast<void*>(::GetWindowLongPtrA(Hwnd(w), GWLP_USERDATA)) : nullptr;
}

// A scaled window's rectangle: its top left on the screen, its size logical.
bool GetWindowRect(Wnd w, Rect* r) {
    RECT rc;
    if (!r || !::GetWindowRect(Hwnd(w), &rc)) return false;
    const int32_t milli = MilliOfWindow(Hwnd(w));
    *r = Rect{rc.left, rc.top, rc.left + LengthToLogical(rc.right - rc.left, milli),
              rc.top + LengthToLogical(rc.bottom - rc.top, milli)};
    return true;
}

bool GetClientRect(Wnd w, Rect* r) {
    RECT rc;
    if (!r || !::GetClientRect(Hwnd(w), &rc)) return false;
    const int32_t milli = MilliOfWindow(Hwnd(w));
    *r = Rect{0, 0, LengthToLogical(rc.right, milli), LengthToLogical(rc.bottom, milli)};
    return true;
}

// A child's position is in its parent's logical pixels, a top-level window's
// on the screen.
bool MoveWindow(Wnd w, int32_t x, int32_t y, int32_t width, int32_t height) {
    HWND h = Hwnd(w);
    const int32_t milli = MilliOfWindow(h);
    const int32_t at = (::GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD) ? MilliOfWindow(::GetParent(h)) : kOne;
    return ::MoveWindow(h, ToDevice(x, at), ToDevice(y, at), ClampSide(ToDevice(width, milli)),
                        ClampSide(ToDevice(height, milli)), TRUE) != FALSE;
}

bool ClientToScreen(Wnd w, Point* p) {
    const int32_t milli = MilliOfWindow(Hwnd(w));
    POINT pt{ToDevice(p->x, milli), ToDevice(p->y, milli)};
    if (!::ClientToScreen(Hwnd(w), &pt)) return false;
    *p = Point{pt.x, pt.y};
    return true;
}

bool ScreenToClient(Wnd w, Point* p) {
    POINT pt{p->x, p->y};
    if (!::ScreenToClient(Hwnd(w), &pt)) return false;
    const int32_t milli = MilliOfWindow(Hwnd(w));
    *p = Point{ToLogical(pt.x, milli), ToLogical(pt.y, milli)};
    return true;
}

Wnd SetFocus(Wnd w) { return Word(::SetFocus(w ? Hwnd(w) : nullptr)); }
Wnd GetFocus() { return Word(::GetFocus()); }
Wnd GetDlgItem(Wnd parent, uint32_t id) { return Word(::GetDlgItem(Hwnd(parent), static_cast<int>(id))); }
bool ShowWindow(Wnd w, bool show) { return ::ShowWindow(Hwnd(w), show ? SW_SHOW : SW_HIDE) != FALSE; }

bool EmbedWindow(Wnd w, uintptr_t systemParent) {
    HWND hwnd = Hwnd(w);
    HWND parent = reinterpret_cast<HWND>(systemParent);
    if (!w || !::IsWindow(hwnd) || !parent || !::IsWindow(parent)) return false;
    const LONG_PTR style = ::GetWindowLongPtrA(hwnd, GWL_STYLE);
    ::SetWindowLongPtrA(hwnd, GWL_STYLE, (style & ~static_cast<LONG_PTR>(WS_POPUP)) | WS_CHILD);
    const LONG_PTR exStyle = ::GetWindowLongPtrA(hwnd, GWL_EXSTYLE);
    ::SetWindowLongPtrA(hwnd, GWL_EXSTYLE, exStyle & ~static_cast<LONG_PTR>(WS_EX_TOPMOST));
    if (!::SetParent(hwnd, parent)) return false;
    ::SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    return true;
}

// --- messages ---

namespace {
void FromMsg(const MSG& in, Msg* out) { *out = Msg{Word(in.hwnd), in.message, in.wParam, in.lParam}; }
MSG ToMsg(const Msg* m) {
    MSG out{};
    out.hwnd = Hwnd(m->wnd);
    out.message = m->message;
    out.wParam = m->wp;
    out.lParam = m->lp;
    return out;
}
}  // namespace

uint32_t RegisterMessage(const char* name) { return ::RegisterWindowMessageA(name); }
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    if (msg == WM_SETFONT && !ProcOf(Hwnd(w))) {
        const int32_t milli = MilliOfWindow(Hwnd(w));
        // No font is the system's, as a context's default.
        HFONT font = wp ? Handle<HFONT>(static_cast<uint32_t>(wp)) : static_cast<HFONT>(::GetStockObject(SYSTEM_FONT));
        if (milli != kOne) wp = reinterpret_cast<WParam>(FontAt(font, milli));
    }
    return ::SendMessageA(Hwnd(w), msg, wp, lp);
}
bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) { return ::PostMessageA(Hwnd(w), msg, wp, lp) != FALSE; }
void PostQuitMessage(int32_t code) { ::PostQuitMessage(code); }

bool PeekMessage(Msg* m, bool remove) {
    MSG msg;
    if (!::PeekMessageA(&msg, nullptr, 0, 0, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
    FromMsg(msg, m);
    return true;
}

bool PeekMessageRange(Msg* m, uint32_t first, uint32_t last, bool remove) {
    MSG msg;
    if (!::PeekMessageA(&msg, nullptr, first, last, remove ? PM_REMOVE : PM_NOREMOVE)) return false;
    FromMsg(msg, m);
    return true;
}

bool GetMessage(Msg* m) {
    MSG msg;
    BOOL r = ::GetMessageA(&msg, nullptr, 0, 0);
    if (r == -1) {
        *m = Msg{0, kMsgQuit, 0, 0};
        return false;
    }
    FromMsg(msg, m);
    return r != 0;
}

void TranslateMessage(const Msg* m) {
    MSG msg = ToMsg(m);
    ::TranslateMessage(&msg);
}

Result DispatchMessage(const Msg* m) {
    MSG msg = ToMsg(m);
    return ::DispatchMessageA(&msg);
}

bool WaitMessage(uint32_t timeoutMs) {
    DWORD r = ::MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    return r == WAIT_OBJECT_0;
}

void ServeSentMessages() {
    MSG msg;
    // Looking at the queue runs the messages other threads are sending.
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// The system's own timers, without a timer procedure: they come as WM_TIMER.
bool SetTimer(Wnd w, uint32_t id, uint32_t ms) { return ::SetTimer(Hwnd(w), id, ms, nullptr) != 0; }
bool KillTimer(Wnd w, uint32_t id) { return ::KillTimer(Hwnd(w), id) != FALSE; }

// --- painting and drawing ---

bool InvalidateRect(Wnd w, const Rect* r, bool erase) {
    RECT rc;
    const int32_t milli = MilliOfWindow(Hwnd(w));
    if (r)
        rc = RECT{ToDevice(r->left, milli), ToDevice(r->top, milli), ToDevice(r->right, milli),
                  ToDevice(r->bottom, milli)};
    return ::InvalidateRect(Hwnd(w), r ? &rc : nullptr, erase) != FALSE;
}

bool UpdateWindow(Wnd w) { return ::UpdateWindow(Hwnd(w)) != FALSE; }

Dc BeginPaint(Wnd w, PaintInfo* ps) {
    PAINTSTRUCT p;
    HDC dc = ::BeginPaint(Hwnd(w), &p);
    const int32_t milli = MilliOfWindow(Hwnd(w));
    MapDc(dc, milli);
    ps->dc = Word(dc);
    ps->erase = p.fErase != FALSE;
    // The logical pixels that cover the device rectangle.
    ps->paint = Rect{ToLogical(p.rcPaint.left, milli), ToLogical(p.rcPaint.top, milli),
                     -ToLogical(-p.rcPaint.right, milli), -ToLogical(-p.rcPaint.bottom, milli)};
    return ps->dc;
}

void EndPaint(Wnd w, const PaintInfo* ps) {
    PAINTSTRUCT p{};
    p.hdc = Hdc(ps->dc);
    UnmapDc(Hwnd(w), p.hdc);
    p.fErase = ps->erase;
    p.rcPaint = RECT{ps->paint.left, ps->paint.top, ps->paint.right, ps->paint.bottom};
    ::EndPaint(Hwnd(w), &p);
}

Dc GetDC(Wnd w) {
    if (!IsWindow(w)) return 0;
    HDC dc = ::GetDC(Hwnd(w));
    MapDc(dc, MilliOfWindow(Hwnd(w)));
    return Word(dc);
}
bool ReleaseDC(Wnd w, Dc dc) {
    UnmapDc(Hwnd(w), Hdc(dc));
    return ::ReleaseDC(Hwnd(w), Hdc(dc)) != 0;
}
// A memory context draws at the scale of the one it is made for.
Dc CreateCompatibleDC(Dc dc) {
    HDC made = ::CreateCompatibleDC(dc ? Hdc(dc) : nullptr);
    if (made && dc) MapDc(made, MilliOfDc(Hdc(dc)));
    return Word(made);
}
bool DeleteDC(Dc dc) { return ::DeleteDC(Hdc(dc)) != FALSE; }
// A loaded picture selected into a scaled context is the picture at that scale.
Object SelectObject(Dc dc, Object o) {
    HGDIOBJ object = Handle<HGDIOBJ>(o);
    const int32_t milli = MilliOfDc(Hdc(dc));
    if (milli != kOne) object = ObjectAt(Module(), object, milli);
    HGDIOBJ old = ::SelectObject(Hdc(dc), object);
    // The handle given back is the one the caller knows.
    if (milli != kOne && old) {
        std::lock_guard<std::mutex> hold(g_bitmapLock);
        for (const LoadedBitmap& b : g_bitmaps)
            for (int i = 0; i < kMaxVariants; ++i)
                if (b.base && b.variant[i] == old) old = b.base;
    }
    return Word(old);
}
bool DeleteObject(Object o) {
    HGDIOBJ object = Handle<HGDIOBJ>(o);
    {
        std::lock_guard<std::mutex> hold(g_bitmapLock);
        for (LoadedBitmap& b : g_bitmaps) {
            if (!b.base || b.base != object) continue;
            for (HBITMAP v : b.variant)
                if (v) ::DeleteObject(v);
            b = LoadedBitmap{};
        }
        for (ScaledFont& f : g_fonts) {
            if (!f.base || f.base != object) continue;
            ::DeleteObject(f.made);
            f = ScaledFont{};
        }
    }
    return ::DeleteObject(object) != FALSE;
}
Object GetStockObject(StockObject which) { return Word(::GetStockObject(which)); }

// Between contexts of one scale the copy is device pixel for device pixel:
// the destination's device rectangle, from the source's device point (the
// system's mapping would stretch by a pixel where the edges round apart).
bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, uint32_t rop) {
    HDC to = Hdc(dst), from = Hdc(src);
    const int32_t milli = MilliOfDc(to);
    if (milli == kOne || !from || MilliOfDc(from) != milli) return ::BitBlt(to, x, y, w, h, from, sx, sy, rop) != FALSE;
    const int32_t left = ToDevice(x, milli), top = ToDevice(y, milli);
    const int32_t width = ToDevice(x + w, milli) - left, height = ToDevice(y + h, milli) - top;
    const int savedTo = ::SaveDC(to);
    const int savedFrom = from != to ? ::SaveDC(from) : 0;
    ::SetMapMode(to, MM_TEXT);
    ::SetMapMode(from, MM_TEXT);
    const BOOL done = ::BitBlt(to, left, top, width, height, from, ToDevice(sx, milli), ToDevice(sy, milli), rop);
    if (savedFrom) ::RestoreDC(from, savedFrom);
    ::RestoreDC(to, savedTo);
    return done != FALSE;
}

bool FillRect(Dc dc, const Rect* r, Brush b) {
    RECT rc{r->left, r->top, r->right, r->bottom};
    return ::FillRect(Hdc(dc), &rc, Handle<HBRUSH>(b)) != 0;
}

Color GetPixel(Dc dc, int32_t x, int32_t y) { return ::GetPixel(Hdc(dc), x, y); }
Color SetTextColor(Dc dc, Color c) { return ::SetTextColor(Hdc(dc), c); }
Color SetBkColor(Dc dc, Color c) { return ::SetBkColor(Hdc(dc), c); }
int32_t SetBkMode(Dc dc, int32_t mode) { return ::SetBkMode(Hdc(dc), mode); }

int32_t DrawText(Dc dc, const char* text, int32_t len, Rect* r, uint32_t flags) {
    RECT rc{r->left, r->top, r->right, r->bottom};
    int32_t h = ::DrawTextA(Hdc(dc), text, len, &rc, flags);
    *r = Rect{rc.left, rc.top, rc.right, rc.bottom};
    return h;
}

bool GetTextMetrics(Dc dc, TextMetrics* tm) {
    TEXTMETRICA t;
    if (!::GetTextMetricsA(Hdc(dc), &t)) return false;
    *tm = TextMetrics{t.tmHeight, t.tmAscent, t.tmDescent, t.tmAveCharWidth};
    return true;
}

bool GetTextExtent(Dc dc, const char* text, int32_t len, int32_t* cx, int32_t* cy) {
    SIZE s;
    if (len < 0) len = static_cast<int32_t>(std::strlen(text));
    if (!::GetTextExtentPoint32A(Hdc(dc), text, len, &s)) return false;
    *cx = s.cx;
    *cy = s.cy;
    return true;
}

Font CreateFont(int32_t height, int32_t weight, const char* face) {
    return Word(::CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face));
}

Brush CreateSolidBrush(Color c) { return Word(::CreateSolidBrush(c)); }
Pen CreatePen(int32_t style, int32_t width, Color c) { return Word(::CreatePen(style, width, c)); }
int32_t SetROP2(Dc dc, int32_t mode) { return ::SetROP2(Hdc(dc), mode); }

bool MoveToEx(Dc dc, int32_t x, int32_t y, Point* old) {
    POINT pt;
    if (!::MoveToEx(Hdc(dc), x, y, &pt)) return false;
    if (old) *old = Point{pt.x, pt.y};
    return true;
}

bool LineTo(Dc dc, int32_t x, int32_t y) { return ::LineTo(Hdc(dc), x, y) != FALSE; }

// --- resources ---

// The name is kept: a scaled context looks up the picture drawn at its scale.
Bitmap LoadBitmap(const char* name) {
    HBITMAP b = ::LoadBitmapA(Module(), name);
    if (b && name && std::strlen(name) < sizeof LoadedBitmap{}.name) {
        std::lock_guard<std::mutex> hold(g_bitmapLock);
        for (LoadedBitmap& e : g_bitmaps) {
            if (e.base) continue;
            e = LoadedBitmap{};
            e.base = b;
            std::strcpy(e.name, name);
            break;
        }
    }
    return Word(b);
}

bool GetBitmapSize(Bitmap b, int32_t* w, int32_t* h) {
    BITMAP bm;
    if (::GetObjectA(Handle<HBITMAP>(b), sizeof bm, &bm) != sizeof bm) return false;
    *w = bm.bmWidth;
    *h = bm.bmHeight;
    return true;
}

Cursor LoadCursor(const char* name) { return Word(::LoadCursorA(Module(), name)); }
Cursor ArrowCursor() { return Word(::LoadCursorA(nullptr, IDC_ARROW)); }
Cursor SetCursor(Cursor c) { return Word(::SetCursor(Handle<HCURSOR>(c))); }

// --- threads and time ---

Thread CreateSuspendedThread(ThreadProc proc, void* arg) {
    std::lock_guard<std::mutex> hold(g_threadLock);
    for (ThreadStart& t : g_threads) {
        if (t.proc) continue;
        t = ThreadStart{proc, arg, nullptr};
        DWORD id;
        t.handle = ::CreateThread(nullptr, 0, ThreadMain, &t, CREATE_SUSPENDED, &id);
        if (!t.handle) {
            t = ThreadStart{};
            return 0;
        }
        ::SetThreadPriority(t.handle, THREAD_PRIORITY_NORMAL);
        return Word(t.handle);
    }
    return 0;
}

bool ResumeThread(Thread t) { return ::ResumeThread(Handle<HANDLE>(t)) != static_cast<DWORD>(-1); }
void SuspendSelf() { ::SuspendThread(::GetCurrentThread()); }

uint32_t ThreadExitCode(Thread t) {
    DWORD code = 0;
    if (!::GetExitCodeThread(Handle<HANDLE>(t), &code)) return 0;
    return code;
}

void CloseThread(Thread t) {
    HANDLE h = Handle<HANDLE>(t);
    {
        std::lock_guard<std::mutex> hold(g_threadLock);
        for (ThreadStart& s : g_threads)
            if (s.proc && s.handle == h) s = ThreadStart{};
    }
    ::CloseHandle(h);
}

void Sleep(uint32_t ms) { ::Sleep(ms); }
uint32_t TickCount() { return ::GetTickCount(); }

// --- files ---

int32_t ReadFile(const char* path, void* buf, uint32_t cap) {
    HANDLE f =
        ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return -1;
    DWORD got = 0;
    BOOL ok = ::ReadFile(f, buf, cap, &got, nullptr);
    ::CloseHandle(f);
    return ok ? static_cast<int32_t>(got) : 0;
}

bool WriteFile(const char* path, const void* data, uint32_t bytes) {
    HANDLE f = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    BOOL ok = ::WriteFile(f, data, bytes, &put, nullptr) && put == bytes;
    return ::CloseHandle(f) && ok;
}

bool DeleteFile(const char* path) { return ::DeleteFileA(path) != FALSE; }

bool CreateFolder(const char* path) {
    ::CreateDirectoryA(path, nullptr);
    DWORD a = ::GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// --- input and screen ---

void GetCursorPos(int32_t* x, int32_t* y) {
    POINT pt{0, 0};
    ::GetCursorPos(&pt);
    *x = pt.x;
    *y = pt.y;
}

void GetScreenSize(int32_t* w, int32_t* h) {
    *w = ::GetSystemMetrics(SM_CXSCREEN);
    *h = ::GetSystemMetrics(SM_CYSCREEN);
}

int32_t ShowCursor(bool show) { return ::ShowCursor(show); }
bool SetCursorPos(int32_t x, int32_t y) { return ::SetCursorPos(x, y) != FALSE; }

bool ClipCursor(const Rect* r) {
    RECT rc;
    if (r) rc = RECT{r->left, r->top, r->right, r->bottom};
    return ::ClipCursor(r ? &rc : nullptr) != FALSE;
}

bool TrackMouseLeave(Wnd w) {
    TRACKMOUSEEVENT t{};
    t.cbSize = sizeof t;
    t.dwFlags = TME_LEAVE;
    t.hwndTrack = Hwnd(w);
    return ::TrackMouseEvent(&t) != FALSE;
}

bool ShiftDown() { return (::GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

// --- memory ---

void* AllocFixed(size_t bytes) { return ::GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes ? bytes : 1); }
void FreeFixed(void* p) {
    if (p) ::GlobalFree(p);
}

uint32_t AllocMovable(size_t bytes) {
    std::lock_guard<std::mutex> hold(g_movableLock);
    for (int i = 0; i < kMaxMovable; ++i) {
        if (g_movable[i]) continue;
        HGLOBAL h = ::GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
        if (!h) return 0;
        g_movable[i] = h;
        return static_cast<uint32_t>(i + 1);
    }
    return 0;
}

void* LockMovable(uint32_t h) {
    HGLOBAL g = MovableBlock(h);
    return g ? ::GlobalLock(g) : nullptr;
}

void UnlockMovable(uint32_t h) {
    if (HGLOBAL g = MovableBlock(h)) ::GlobalUnlock(g);
}

void FreeMovable(uint32_t h) {
    HGLOBAL g = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_movableLock);
        if (h == 0 || h > kMaxMovable) return;
        g = g_movable[h - 1];
        g_movable[h - 1] = nullptr;
    }
    if (g) ::GlobalFree(g);
}

uint32_t GetModulePath(char* buf, uint32_t cap) {
    if (cap == 0) return 0;
    DWORD n = ::GetModuleFileNameA(Module(), buf, cap);
    if (n >= cap) n = 0;  // cut short: not a path we can use
    buf[n] = 0;
    return n;
}

// --- menus ---

Menu CreatePopupMenu() { return Word(::CreatePopupMenu()); }

bool AppendMenu(Menu m, uint32_t flags, uint32_t id, const char* text) {
    return ::AppendMenuA(Handle<HMENU>(m), flags, id, (flags & MF_SEPARATOR) ? nullptr : text) != FALSE;
}

bool SetMenuDefaultItem(Menu m, uint32_t id) { return ::SetMenuDefaultItem(Handle<HMENU>(m), id, FALSE) != FALSE; }

uint32_t TrackPopupMenu(Menu m, uint32_t flags, int32_t x, int32_t y, Wnd owner) {
    return static_cast<uint32_t>(::TrackPopupMenu(Handle<HMENU>(m), flags, x, y, 0, Hwnd(owner), nullptr));
}

bool DestroyMenu(Menu m) { return ::DestroyMenu(Handle<HMENU>(m)) != FALSE; }

void ShowHelp(Wnd owner, const char* path) { ::WinHelpA(Hwnd(owner), path, HELP_CONTENTS, 0); }

}  // namespace pl
