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
    if (!proc) return ::DefWindowProcA(hwnd, msg, wp, lp);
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
    HWND hwnd = ::CreateWindowExA(exStyle, className, title ? title : "", style, x, y, ClampSide(w), ClampSide(h),
                                  owner ? Hwnd(owner) : nullptr, nullptr, Module(), nullptr);
    return Word(hwnd);
}

Wnd CreateWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t w, int32_t h, Wnd owner) {
    return CreateWindowEx(0, className, title, 0, x, y, w, h, owner);
}

Wnd CreateChildWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y, int32_t w,
                      int32_t h, Wnd parent, uint32_t id) {
    if (!::IsWindow(Hwnd(parent))) return 0;
    HWND hwnd = ::CreateWindowExA(0, className, title ? title : "", style | WS_CHILD, x, y, ClampSide(w), ClampSide(h),
                                  Hwnd(parent), reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), Module(), nullptr);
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

bool GetWindowRect(Wnd w, Rect* r) {
    RECT rc;
    if (!r || !::GetWindowRect(Hwnd(w), &rc)) return false;
    *r = Rect{rc.left, rc.top, rc.right, rc.bottom};
    return true;
}

bool GetClientRect(Wnd w, Rect* r) {
    RECT rc;
    if (!r || !::GetClientRect(Hwnd(w), &rc)) return false;
    *r = Rect{rc.left, rc.top, rc.right, rc.bottom};
    return true;
}

bool MoveWindow(Wnd w, int32_t x, int32_t y, int32_t width, int32_t height) {
    return ::MoveWindow(Hwnd(w), x, y, ClampSide(width), ClampSide(height), TRUE) != FALSE;
}

bool ClientToScreen(Wnd w, Point* p) {
    POINT pt{p->x, p->y};
    if (!::ClientToScreen(Hwnd(w), &pt)) return false;
    *p = Point{pt.x, pt.y};
    return true;
}

bool ScreenToClient(Wnd w, Point* p) {
    POINT pt{p->x, p->y};
    if (!::ScreenToClient(Hwnd(w), &pt)) return false;
    *p = Point{pt.x, pt.y};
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
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) { return ::SendMessageA(Hwnd(w), msg, wp, lp); }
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
    if (r) rc = RECT{r->left, r->top, r->right, r->bottom};
    return ::InvalidateRect(Hwnd(w), r ? &rc : nullptr, erase) != FALSE;
}

bool UpdateWindow(Wnd w) { return ::UpdateWindow(Hwnd(w)) != FALSE; }

Dc BeginPaint(Wnd w, PaintInfo* ps) {
    PAINTSTRUCT p;
    HDC dc = ::BeginPaint(Hwnd(w), &p);
    ps->dc = Word(dc);
    ps->erase = p.fErase != FALSE;
    ps->paint = Rect{p.rcPaint.left, p.rcPaint.top, p.rcPaint.right, p.rcPaint.bottom};
    return ps->dc;
}

void EndPaint(Wnd w, const PaintInfo* ps) {
    PAINTSTRUCT p{};
    p.hdc = Hdc(ps->dc);
    p.fErase = ps->erase;
    p.rcPaint = RECT{ps->paint.left, ps->paint.top, ps->paint.right, ps->paint.bottom};
    ::EndPaint(Hwnd(w), &p);
}

Dc GetDC(Wnd w) { return IsWindow(w) ? Word(::GetDC(Hwnd(w))) : 0; }
bool ReleaseDC(Wnd w, Dc dc) { return ::ReleaseDC(Hwnd(w), Hdc(dc)) != 0; }
Dc CreateCompatibleDC(Dc dc) { return Word(::CreateCompatibleDC(dc ? Hdc(dc) : nullptr)); }
bool DeleteDC(Dc dc) { return ::DeleteDC(Hdc(dc)) != FALSE; }
Object SelectObject(Dc dc, Object o) { return Word(::SelectObject(Hdc(dc), Handle<HGDIOBJ>(o))); }
bool DeleteObject(Object o) { return ::DeleteObject(Handle<HGDIOBJ>(o)) != FALSE; }
Object GetStockObject(StockObject which) { return Word(::GetStockObject(which)); }

bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, uint32_t rop) {
    return ::BitBlt(Hdc(dst), x, y, w, h, Hdc(src), sx, sy, rop) != FALSE;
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

Bitmap LoadBitmap(const char* name) { return Word(::LoadBitmapA(Module(), name)); }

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
