/*
 * Gives a test host its eyes and hands on the Windows desktop: it turns window contents and module
 * bitmaps into Image pixels, posts mouse input, works pop-up menus and finds windows and threads
 * of its own process. Posted input takes effect only when a message loop runs, which Pump
 * provides. A menu choice has to be armed before the menu opens; timer ticks then carry it out
 * through shared globals, and the result is read back afterwards. The window searches pass a small
 * struct through the enumeration callbacks, which fill it in.
 */
#include "desktop.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

namespace winhost {

namespace {

// The bitmap must not be selected into a device context during the call, as GetDIBits requires. At
// 32 bits a pixel the rows need no padding, so they land directly in the packed pixel array.
bool ReadBitmap(HDC dc, HBITMAP bmp, int32_t w, int32_t h, Image* out) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // rows from the top
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out->width = w;
    out->height = h;
    out->px.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // GetDIBits returns the number of rows copied, so a partial read fails too. The size and
    // pixels in out are already overwritten by then and mean nothing after false.
    if (GetDIBits(dc, bmp, 0, static_cast<UINT>(h), out->px.data(), &bi, DIB_RGB_COLORS) != h) return false;
    // The top byte of a 32-bit BI_RGB pixel carries no colour; clearing it lets images from
    // different sources compare equal.
    for (uint32_t& p : out->px) p &= 0x00FFFFFFu;
    return true;
}

}  // namespace

bool CaptureClient(HWND w, Image* out) {
    RECT r;
    if (!GetClientRect(w, &r) || r.right <= 0 || r.bottom <= 0) return false;
    HDC src = GetDC(w);
    if (!src) return false;
    HDC mem = CreateCompatibleDC(src);
    // Made compatible with the window's context, not the memory one: a new memory context holds a
    // monochrome bitmap, and the copy would lose its colours.
    HBITMAP bmp = CreateCompatibleBitmap(src, r.right, r.bottom);
    HGDIOBJ old = SelectObject(mem, bmp);
    bool ok = BitBlt(mem, 0, 0, r.right, r.bottom, src, 0, 0, SRCCOPY) != 0;
    // Deselects the bitmap before ReadBitmap reads it and before it is deleted.
    SelectObject(mem, old);
    if (ok) ok = ReadBitmap(mem, bmp, r.right, r.bottom, out);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(w, src);
    return ok;
}

bool LoadModuleBitmap(HMODULE module, const char* name, Image* out) {
    // Sizes of 0 without LR_DEFAULTSIZE keep the resource's own dimensions, and
    // LR_CREATEDIBSECTION keeps its own colours instead of converting them to the display's
    // format.
    HBITMAP bmp = static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bmp) return false;
    BITMAP info;
    bool ok = GetObjectA(bmp, sizeof info, &info) == sizeof info;
    HDC dc = GetDC(nullptr);
    if (ok) ok = ReadBitmap(dc, bmp, info.bmWidth, info.bmHeight, out);
    ReleaseDC(nullptr, dc);
    DeleteObject(bmp);
    return ok;
}

bool WriteBmp(const Image& img, const std::string& path) {
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets (15 +
    // 3) & ~3 = 16.
    const uint32_t stride = (static_cast<uint32_t>(img.width) * 3 + 3) & ~3u;
    const uint32_t dataBytes = stride * static_cast<uint32_t>(img.height);
    BITMAPFILEHEADER fh{};
    BITMAPINFOHEADER ih{};
    fh.bfType = 0x4D42;  // "BM"
    fh.bfOffBits = sizeof fh + sizeof ih;
    fh.bfSize = fh.bfOffBits + dataBytes;
    ih.biSize = sizeof ih;
    ih.biWidth = img.width;
    ih.biHeight = img.height;  // rows from the bottom
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    ih.biCompression = BI_RGB;
    ih.biSizeImage = dataBytes;
    std::vector<uint8_t> data(dataBytes, 0);
    for (int32_t y = 0; y < img.height; ++y) {
        // Image rows run from the top and the file's from the bottom, so y = 0 goes to the last
        // row. The padding bytes stay zero from the vector's initial fill.
        uint8_t* row = data.data() + static_cast<size_t>(img.height - 1 - y) * stride;
        for (int32_t x = 0; x < img.width; ++x) {
            uint32_t p = img.At(x, y);
            row[3 * x + 0] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&ih, sizeof ih, 1, f) == 1 &&
              std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first so that the file is closed even after a failed write, and an error while
    // flushing buffered data counts as failure.
    return std::fclose(f) == 0 && ok;
}

// Drains the queue at least once, even for 0 ms, then sleeps until new input arrives or the time
// is up.
void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32
        // ms.
        const DWORD spent = GetTickCount() - start;
        if (spent >= ms) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - spent, QS_ALLINPUT);
    }
}

POINT ScreenPoint(HWND w, int32_t x, int32_t y) {
    POINT p{x, y};
    ClientToScreen(w, &p);
    return p;
}

// The message carries client coordinates while the real cursor moves to the same spot on the
// screen, so a handler that asks for the cursor position gets a matching answer.
void PostMouse(HWND w, UINT msg, int32_t x, int32_t y) {
    POINT p = ScreenPoint(w, x, y);
    SetCursorPos(p.x, p.y);
    WPARAM keys = msg == WM_LBUTTONDOWN ? MK_LBUTTON : msg == WM_RBUTTONDOWN ? MK_RBUTTON : 0;
    PostMessageA(w, msg, keys, MAKELPARAM(x, y));
}

void PostClick(HWND w, int32_t x, int32_t y) {
    PostMouse(w, WM_LBUTTONDOWN, x, y);
    PostMouse(w, WM_LBUTTONUP, x, y);
}

void PostRightClick(HWND w, int32_t x, int32_t y) {
    PostMouse(w, WM_RBUTTONDOWN, x, y);
    PostMouse(w, WM_RBUTTONUP, x, y);
}

// --- pop-up menus ---

namespace {

MenuSeen g_menu;
UINT g_menuWanted = 0;
bool g_menuPending = false;
int g_menuTries = 0;

// "#32768" is the system's window class for menus. Returning FALSE ends the enumeration at the
// first visible one; without a match the caller's handle stays null.
BOOL CALLBACK FindMenuWindow(HWND w, LPARAM out) {
    char cls[32];
    if (GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, "#32768") == 0 && IsWindowVisible(w)) {
        *reinterpret_cast<HWND*>(out) = w;
        return FALSE;
    }
    return TRUE;
}

void SendButton(DWORD flags) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
}

}  // namespace

// Call this before the menu opens, since the menu's modal loop holds up the caller. With no
// callback given, the ticks reach timerWindow as WM_TIMER, and its procedure has to pass them to
// OnMenuTimer.
void ArmMenuChoice(HWND timerWindow, UINT id) {
    g_menu = MenuSeen{};
    g_menuWanted = id;
    g_menuPending = true;
    g_menuTries = 0;
    SetTimer(timerWindow, kMenuTimer, 100, nullptr);
}

bool MenuChoicePending() { return g_menuPending; }
// The reference is to the shared record, which the next ArmMenuChoice resets; copy it to keep it
// longer.
const MenuSeen& LastMenu() { return g_menu; }

// Runs inside the system's menu loop, which dispatches timers: the menu is
// on the screen, so the host reads its items and clicks the wanted one with
// the mouse, as a user would.
void OnMenuTimer(HWND timerWindow) {
    if (!g_menuPending) {
        KillTimer(timerWindow, kMenuTimer);
        return;
    }
    HWND menuWindow = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindMenuWindow, reinterpret_cast<LPARAM>(&menuWindow));
    if (!menuWindow) {
        if (++g_menuTries > 50) {  // five seconds without a menu
            KillTimer(timerWindow, kMenuTimer);
            g_menuPending = false;
            g_menu.problem = "no pop-up menu appeared";
        }
        return;
    }
    // Disarmed before the menu is touched, so that later ticks cannot choose a second time.
    KillTimer(timerWindow, kMenuTimer);
    g_menuPending = false;
    g_menu.seen = true;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0));
    // A null menu gives -1, which skips the loop and ends in the "no item" problem below.
    int count = menu ? GetMenuItemCount(menu) : -1;
    int wanted = -1;
    for (int i = 0; i < count; ++i) {
        UINT id = GetMenuItemID(menu, i);
        UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
        char text[128] = "";
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        g_menu.ids.push_back(id);
        g_menu.states.push_back(state & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR));
        g_menu.texts.push_back(text);
        if (id == g_menuWanted && !(state & MF_SEPARATOR)) wanted = i;
    }
    if (menu) g_menu.defaultId = GetMenuDefaultItem(menu, FALSE, 0);
    RECT r;
    if (wanted < 0 || !GetMenuItemRect(nullptr, menu, static_cast<UINT>(wanted), &r)) {
        g_menu.problem = wanted < 0 ? "the menu has no item " + std::to_string(g_menuWanted)
                                    : "no rectangle for menu item " + std::to_string(g_menuWanted);
        // Escape closes the menu; otherwise its modal loop would go on waiting for a choice.
        PostMessageA(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
        return;
    }
    // The item's rectangle is in screen coordinates, and the button events carry no position of
    // their own, so the cursor must be on the item first.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendButton(MOUSEEVENTF_LEFTDOWN);
    SendButton(MOUSEEVENTF_LEFTUP);
    g_menu.chosen = true;
}

// --- threads and windows ---

std::set<DWORD> ProcessThreads() {
    std::set<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) return ids;
    THREADENTRY32 te;
    // Thread32First fails unless the structure's size is filled in beforehand.
    te.dwSize = sizeof te;
    const DWORD pid = GetCurrentProcessId();
    // The snapshot covers the threads of the whole system, hence the filter by owning process.
    for (BOOL more = Thread32First(snap, &te); more; more = Thread32Next(snap, &te))
        if (te.th32OwnerProcessID == pid) ids.insert(te.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

namespace {

struct ClassSearch {
    const char* name;
    std::vector<HWND>* found;
};

bool IsClass(HWND w, const char* name) {
    char cls[64];
    return GetClassNameA(w, cls, sizeof cls) && std::strcmp(cls, name) == 0;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<ClassSearch*>(p);
    if (IsClass(w, s->name)) s->found->push_back(w);
    return TRUE;
}

// EnumWindows visits top-level windows of other processes too, which are skipped here.
// EnumChildWindows descends through all levels, so nested windows are collected as well.
BOOL CALLBACK CollectTop(HWND w, LPARAM p) {
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId()) return TRUE;
    CollectChild(w, p);
    EnumChildWindows(w, CollectChild, p);
    return TRUE;
}

struct ThreadSearch {
    const char* name;
    int childId;
    HWND found;
};

BOOL CALLBACK MatchThreadWindow(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<ThreadSearch*>(p);
    if (!IsWindowVisible(w) || !IsClass(w, s->name)) return TRUE;
    // A childId of 0 accepts any window of the class; otherwise the window must have a direct
    // child with that id, which tells apart windows sharing a class, such as dialogs.
    if (s->childId != 0 && !GetDlgItem(w, s->childId)) return TRUE;
    s->found = w;
    return FALSE;
}

struct IdSearch {
    int id;
    HWND found;
};

BOOL CALLBACK MatchId(HWND w, LPARAM p) {
    auto* s = reinterpret_cast<IdSearch*>(p);
    if (GetDlgCtrlID(w) != s->id) return TRUE;
    s->found = w;
    return FALSE;
}

}  // namespace

std::vector<HWND> WindowsOfClass(const char* className) {
    std::vector<HWND> found;
    ClassSearch s{className, &found};
    EnumWindows(CollectTop, reinterpret_cast<LPARAM>(&s));
    return found;
}

HWND FindThreadWindow(const char* className, int childId) {
    ThreadSearch s{className, childId, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchThreadWindow, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// Searches all levels below parent, not just direct children, and returns the first match or null.
HWND FindDescendant(HWND parent, int id) {
    IdSearch s{id, nullptr};
    EnumChildWindows(parent, MatchId, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

}  // namespace winhost
