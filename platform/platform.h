// Our own small window-system layer. The concepts are the usual ones of a
// desktop window system (window classes with a procedure, per-thread message
// queues, registered messages, synchronous send and post, cursor position,
// memory blocks, the module's own path), under our own names, so the plug-in
// reads like the window code it is. Two backends: platform/headless (Linux,
// in-memory windows, test hooks) and platform/win32 (thin real calls).
//
// Handles are 32-bit values so that they fit the host record's words.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pl {

using Wnd = uint32_t;  // window handle, 0 for none
using WParam = uintptr_t;
using LParam = intptr_t;
using Result = intptr_t;
using WndProc = Result (*)(Wnd, uint32_t msg, WParam, LParam);

// Window classes and windows. A class gives its windows a procedure, class
// styles, a background brush for erasing and a cursor. Window styles follow
// the usual bits; of them the backend uses WS_VISIBLE (a visible window starts
// out needing a paint) and WS_DLGFRAME (a 3-pixel frame around the client).
constexpr uint32_t kCsOwnDc = 0x0020;  // the window keeps one drawing context for life
constexpr uint32_t kCsByteAlignClient = 0x1000;
constexpr uint32_t kCsSaveBits = 0x0800;
constexpr uint32_t kWsPopup = 0x80000000u;
constexpr uint32_t kWsVisible = 0x10000000u;
constexpr uint32_t kWsClipSiblings = 0x04000000u;
constexpr uint32_t kWsClipChildren = 0x02000000u;
constexpr uint32_t kWsDlgFrame = 0x00400000u;
constexpr uint32_t kWsExTopmost = 0x00000008u;
constexpr int32_t kDlgFrame = 3;  // frame width of a WS_DLGFRAME window, each side

using Brush = uint32_t;  // drawing objects: brushes, pens, fonts and bitmaps share
using Pen = uint32_t;    // one handle space, as the system's drawing layer does
using Font = uint32_t;
using Bitmap = uint32_t;
using Object = uint32_t;  // any of the four
using Cursor = uint32_t;
using Dc = uint32_t;  // drawing context

struct WndClass {
    const char* name;
    WndProc proc;
    uint32_t style;    // kCs* bits
    Brush background;  // 0: no erasing
    Cursor cursor;     // 0: the standard arrow
};
bool RegisterClass(const WndClass& c);
bool RegisterClass(const char* name, WndProc proc);  // no styles, no background
// Fails while a window of the class still exists.
bool UnregisterClass(const char* name);
// x, y, w, h: the window's screen rectangle, frame included. Fails (0) for an
// unknown class or an owner that is not a window (0 is no owner).
Wnd CreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style, int32_t x, int32_t y,
                   int32_t w, int32_t h, Wnd owner);
Wnd CreateWindow(const char* className, const char* title, int32_t x, int32_t y, int32_t w, int32_t h, Wnd owner);
// Destroys the windows it owns first; the procedure of each gets kWmDestroy
// when the destroying thread is the window's own.
bool DestroyWindow(Wnd w);
bool IsWindow(Wnd w);
Wnd GetOwner(Wnd w);
Result DefWindowProc(Wnd w, uint32_t msg, WParam wp, LParam lp);
// One pointer kept with a window for its owner's use (a procedure shared by
// several windows finds what the window belongs to through it); null until
// set, and for a handle that names no window.
bool SetWindowData(Wnd w, void* data);
void* GetWindowData(Wnd w);

struct Rect {
    int32_t left, top, right, bottom;  // right and bottom are outside, as the system counts
};
struct Point {
    int32_t x, y;
};
bool GetWindowRect(Wnd w, Rect* r);  // screen
bool GetClientRect(Wnd w, Rect* r);  // 0, 0, width, height
bool MoveWindow(Wnd w, int32_t x, int32_t y, int32_t width, int32_t height);
bool ClientToScreen(Wnd w, Point* p);
bool ScreenToClient(Wnd w, Point* p);
Wnd SetFocus(Wnd w);  // returns the window that had the focus
Wnd GetFocus();

// Message numbers, the system's own.
constexpr uint32_t kWmCreate = 0x0001;
constexpr uint32_t kWmDestroy = 0x0002;
constexpr uint32_t kWmActivate = 0x0006;
constexpr uint32_t kWmPaint = 0x000F;
constexpr uint32_t kWmClose = 0x0010;
constexpr uint32_t kWmSetCursor = 0x0020;
constexpr uint32_t kWmNcLButtonDown = 0x00A1;
constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmCommand = 0x0111;
constexpr uint32_t kWmCtlColorListBox = 0x0134;
constexpr uint32_t kWmMouseMove = 0x0200;
constexpr uint32_t kWmLButtonDown = 0x0201;
constexpr uint32_t kWmLButtonUp = 0x0202;
constexpr uint32_t kWmRButtonDown = 0x0204;
constexpr uint32_t kWmRButtonUp = 0x0205;
constexpr uint32_t kWmMouseWheel = 0x020A;
constexpr uint32_t kWmMouseLeave = 0x02A3;
constexpr WParam kHtCaption = 2;
// What a window shown by a presenter (platform/x11) also receives, the
// system's numbers too: focus, the other buttons, double clicks (to windows
// of a kCsDblClks class; others get a second press), released keys and
// typed characters, the menu loop's end, and kWmCancelMode, which ends a
// menu or a capture. kWmGetDlgCode asks the window with the focus whether it
// takes typing (kDlgcWantChars): only then do keys come to it, and
// otherwise they stay the host's. Mouse messages carry the kMk* keys in
// wParam; kWmMouseWheel carries them in its low word and the turn in its high
// word (120 a notch, positive away from the user), with the position on the
// screen in lParam.
constexpr uint32_t kCsDblClks = 0x0008;
constexpr uint32_t kWmSetFocus = 0x0007;
constexpr uint32_t kWmKillFocus = 0x0008;
constexpr uint32_t kWmCancelMode = 0x001F;
constexpr uint32_t kWmGetDlgCode = 0x0087;
constexpr Result kDlgcWantChars = 0x0080;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmChar = 0x0102;
constexpr uint32_t kWmLButtonDblClk = 0x0203;
constexpr uint32_t kWmRButtonDblClk = 0x0206;
constexpr uint32_t kWmMButtonDown = 0x0207;
constexpr uint32_t kWmMButtonUp = 0x0208;
constexpr uint32_t kWmExitMenuLoop = 0x0212;
constexpr WParam kMkLButton = 0x0001;
constexpr WParam kMkRButton = 0x0002;
constexpr WParam kMkShift = 0x0004;
constexpr WParam kMkControl = 0x0008;
constexpr WParam kMkMButton = 0x0010;
constexpr int32_t kWheelDelta = 120;
// Virtual keys of kWmKeyDown and kWmKeyUp (letters and digits are their
// upper-case characters).
constexpr WParam kVkBack = 0x08;
constexpr WParam kVkTab = 0x09;
constexpr WParam kVkReturn = 0x0D;
constexpr WParam kVkShift = 0x10;
constexpr WParam kVkControl = 0x11;
constexpr WParam kVkEscape = 0x1B;
constexpr WParam kVkSpace = 0x20;
constexpr WParam kVkPrior = 0x21;
constexpr WParam kVkNext = 0x22;
constexpr WParam kVkEnd = 0x23;
constexpr WParam kVkHome = 0x24;
constexpr WParam kVkLeft = 0x25;
constexpr WParam kVkUp = 0x26;
constexpr WParam kVkRight = 0x27;
constexpr WParam kVkDown = 0x28;
constexpr WParam kVkDelete = 0x2E;
// Mouse position in a message's lParam: x in the low 16 bits, y in the high.
inline LParam MakeLParam(int32_t lo, int32_t hi) {
    return static_cast<LParam>(
        static_cast<int32_t>((static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16)));
}

// Messages. Every thread has its own queue; a window belongs to the thread
// that created it. A send from another thread waits until the owner takes
// the message (in PeekMessage, GetMessage, WaitMessage or ServeSentMessages),
// serving messages sent to the waiting thread meanwhile; a post is queued.
struct Msg {
    Wnd wnd;
    uint32_t message;
    WParam wp;
    LParam lp;
};
constexpr uint32_t kMsgQuit = 0x0012;
uint32_t RegisterMessage(const char* name);  // the same name gives the same number, from 0xC000 on
Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp);
bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp);
void PostQuitMessage(int32_t code);
// Takes (or with remove false, looks at) the next posted message of this thread.
bool PeekMessage(Msg* m, bool remove);
// Waits for the next posted message; false for the quit message.
bool GetMessage(Msg* m);
void TranslateMessage(const Msg* m);
Result DispatchMessage(const Msg* m);
// Waits until a message arrives for this thread or the time is up; true when one arrived.
bool WaitMessage(uint32_t timeoutMs);
// Handles the messages other threads are sending to this thread, and returns.
void ServeSentMessages();

// Timers. A timer of a window comes to it as kWmTimer (wParam: the timer's
// id) every `ms` milliseconds (10 at the least), through the queue of the
// window's thread: a due timer becomes a message when that thread looks at
// its queue or waits on it, and at most one message of a timer waits at a
// time. Only the window's own thread sets or kills its timers; SetTimer with
// the id of a running timer starts it again with the new interval. A message
// already taken into the queue may still come after KillTimer. Destroying
// the window ends its timers.
constexpr uint32_t kWmTimer = 0x0113;
bool SetTimer(Wnd w, uint32_t id, uint32_t ms);
bool KillTimer(Wnd w, uint32_t id);

// Message-box style flags and answers, the system's own. The plug-in never
// opens a message box itself: the host shows it (a host command), with a
// style composed of these flags, and answers with the button pressed.
constexpr uint32_t kMbIconExclamation = 0x00000030;
constexpr uint32_t kMbIconInformation = 0x00000040;
constexpr uint32_t kMbSystemModal = 0x00001000;
constexpr uint32_t kMbTaskModal = 0x00002000;
constexpr uint32_t kMbTopmost = 0x00040000;
constexpr int32_t kIdOk = 1;

// Painting. A window collects an invalid rectangle; UpdateWindow sends it
// kWmPaint at once when it has one, and a thread's message loop meets
// kWmPaint for its invalid windows once no posted message is waiting.
bool InvalidateRect(Wnd w, const Rect* r, bool erase);  // null: the whole client area
bool UpdateWindow(Wnd w);
struct PaintInfo {
    Dc dc;
    bool erase;
    Rect paint;  // the rectangle to paint
};
// Takes the context (the window's own one for a kCsOwnDc class), clips it
// to the invalid rectangle, erases it with the class background when asked,
// and validates the window. EndPaint lifts the clip.
Dc BeginPaint(Wnd w, PaintInfo* ps);
void EndPaint(Wnd w, const PaintInfo* ps);

// Drawing contexts. Every drawing call takes the backend's one drawing lock,
// so calls from several threads are serialised; a context whose window is
// gone draws nothing. Colours are 0x00BBGGRR.
using Color = uint32_t;
constexpr Color Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }
constexpr Color kInvalidColor = 0xFFFFFFFFu;
Dc GetDC(Wnd w);               // 0 when w is not a window
bool ReleaseDC(Wnd w, Dc dc);  // the own context of a kCsOwnDc window stays
Dc CreateCompatibleDC(Dc dc);  // a memory context holding a 1 x 1 bitmap until one is selected
bool DeleteDC(Dc dc);
// Selects a brush, pen, font or bitmap (bitmaps into memory contexts only);
// returns the object of that kind it replaces, 0 when the object is unknown.
Object SelectObject(Dc dc, Object o);
bool DeleteObject(Object o);  // stock objects stay

constexpr uint32_t kSrcCopy = 0x00CC0020;
bool BitBlt(Dc dst, int32_t x, int32_t y, int32_t w, int32_t h, Dc src, int32_t sx, int32_t sy, uint32_t rop);
bool FillRect(Dc dc, const Rect* r, Brush b);
Color GetPixel(Dc dc, int32_t x, int32_t y);  // kInvalidColor outside

constexpr int32_t kTransparent = 1;
constexpr int32_t kOpaque = 2;
Color SetTextColor(Dc dc, Color c);
Color SetBkColor(Dc dc, Color c);
int32_t SetBkMode(Dc dc, int32_t mode);

constexpr uint32_t kDtCenter = 0x0001;
constexpr uint32_t kDtRight = 0x0002;
constexpr uint32_t kDtVCenter = 0x0004;
constexpr uint32_t kDtBottom = 0x0008;
constexpr uint32_t kDtWordBreak = 0x0010;
constexpr uint32_t kDtSingleLine = 0x0020;
constexpr uint32_t kDtNoClip = 0x0100;
constexpr uint32_t kDtCalcRect = 0x0400;
// len -1: up to the NUL. Returns the height of the text drawn. Lines end at
// '\n'; with kDtWordBreak they also break between words to fit the width;
// kDtVCenter and kDtBottom act on single lines only.
int32_t DrawText(Dc dc, const char* text, int32_t len, Rect* r, uint32_t flags);
struct TextMetrics {
    int32_t height, ascent, descent, aveCharWidth;
};
bool GetTextMetrics(Dc dc, TextMetrics* tm);
bool GetTextExtent(Dc dc, const char* text, int32_t len, int32_t* cx, int32_t* cy);

// height < 0: the character height in pixels; height > 0: the cell height.
// weight 700 and more is bold. The face name is matched loosely.
Font CreateFont(int32_t height, int32_t weight, const char* face);
Brush CreateSolidBrush(Color c);
constexpr int32_t kPsSolid = 0;
Pen CreatePen(int32_t style, int32_t width, Color c);
constexpr int32_t kR2Not = 6;
constexpr int32_t kR2XorPen = 7;
constexpr int32_t kR2Nop = 11;
constexpr int32_t kR2CopyPen = 13;
int32_t SetROP2(Dc dc, int32_t mode);  // returns the previous mix mode, 0 on failure
bool MoveToEx(Dc dc, int32_t x, int32_t y, Point* old);
bool LineTo(Dc dc, int32_t x, int32_t y);  // the end point itself is not drawn

enum StockObject : int32_t {
    kWhiteBrush = 0,
    kLtGrayBrush = 1,
    kGrayBrush = 2,
    kDkGrayBrush = 3,
    kBlackBrush = 4,
    kNullBrush = 5,
    kWhitePen = 6,
    kBlackPen = 7,
    kSystemFont = 13
};
Object GetStockObject(StockObject which);

// Resources of the library: bitmaps and cursors by name.
Bitmap LoadBitmap(const char* name);  // 0 when there is no such resource
bool GetBitmapSize(Bitmap b, int32_t* w, int32_t* h);
Cursor LoadCursor(const char* name);  // 0 when there is no such resource
Cursor ArrowCursor();
Cursor SetCursor(Cursor c);  // returns the previous shape

// Threads. A thread is created suspended and runs once it is resumed; it may
// suspend itself, and a resume of a thread that is not suspended is lost.
using Thread = uint32_t;
using ThreadProc = uint32_t (*)(void* arg);
constexpr uint32_t kStillActive = 259;
Thread CreateSuspendedThread(ThreadProc proc, void* arg);
bool ResumeThread(Thread t);
void SuspendSelf();
uint32_t ThreadExitCode(Thread t);  // kStillActive while it runs
void CloseThread(Thread t);
void Sleep(uint32_t ms);
uint32_t TickCount();  // milliseconds

// Files, by their full path. ReadFile returns the bytes read, or -1 when the
// file cannot be opened.
int32_t ReadFile(const char* path, void* buf, uint32_t cap);
bool WriteFile(const char* path, const void* data, uint32_t bytes);
bool DeleteFile(const char* path);
bool CreateFolder(const char* path);  // true when it exists afterwards

// Input and screen.
void GetCursorPos(int32_t* x, int32_t* y);
void GetScreenSize(int32_t* w, int32_t* h);

// Memory: fixed blocks, and movable blocks that are locked to an address.
void* AllocFixed(size_t bytes);
void FreeFixed(void* p);
uint32_t AllocMovable(size_t bytes);  // 0 on failure
void* LockMovable(uint32_t h);
void UnlockMovable(uint32_t h);
void FreeMovable(uint32_t h);

// The full path of the library's own file; returns its length (0 if unknown).
uint32_t GetModulePath(char* buf, uint32_t cap);

// Child windows and controls. A child's x and y are relative to its parent's
// client area; `id` is its control number, which the parent's notices carry.
constexpr uint32_t kWsChild = 0x40000000u;
constexpr uint32_t kWsCaption = 0x00C00000u;
constexpr uint32_t kWsSysMenu = 0x00080000u;
constexpr uint32_t kWsVScroll = 0x00200000u;
constexpr uint32_t kWsHScroll = 0x00100000u;
Wnd CreateChildWindow(const char* className, const char* title, uint32_t style, int32_t x, int32_t y, int32_t w,
                      int32_t h, Wnd parent, uint32_t id);
Wnd GetDlgItem(Wnd parent, uint32_t id);  // 0 when the parent has no such child
bool ShowWindow(Wnd w, bool show);
// Makes top-level window w a child of a window of the system's (an HWND) at
// its origin, as a plug-in's panel sits in a host's window: no longer topmost
// or a pop-up. False when either is no window, and where windows are shown
// by a presenter instead (the headless backend: platform/headless/present.h).
bool EmbedWindow(Wnd w, uintptr_t systemParent);
constexpr WParam MakeWParam(uint32_t lo, uint32_t hi) {
    return static_cast<WParam>((lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16));
}
inline uint32_t LoWord(WParam v) { return static_cast<uint32_t>(v) & 0xFFFFu; }
inline uint32_t HiWord(WParam v) { return (static_cast<uint32_t>(v) >> 16) & 0xFFFFu; }

// The list box control, class "LISTBOX", driven by messages as the system's
// own is. With kLbsNotify it tells its parent of a selection the user makes
// with kWmCommand: wParam = (id, kLbnSelChange), lParam = the list box. Before
// painting it asks the parent for its background brush with
// kWmCtlColorListBox (wParam = the context, lParam = the list box).
constexpr uint32_t kLbsNotify = 0x0001;
constexpr uint32_t kLbsSort = 0x0002;
constexpr uint32_t kLbsUseTabStops = 0x0080;
constexpr uint32_t kLbsNoIntegralHeight = 0x0100;
constexpr uint32_t kLbsWantKeyboardInput = 0x0400;
constexpr uint32_t kWmSetFont = 0x0030;    // wParam: the font
constexpr uint32_t kLbAddString = 0x0180;  // lParam: the text; returns the row it went to
constexpr uint32_t kLbResetContent = 0x0184;
constexpr uint32_t kLbSetCurSel = 0x0186;  // wParam: the row, -1 for none
constexpr uint32_t kLbGetCurSel = 0x0188;  // returns the row, kLbErr for none
constexpr uint32_t kLbGetText = 0x0189;    // wParam: the row, lParam: the buffer; returns the length
constexpr uint32_t kLbGetTextLen = 0x018A;
constexpr uint32_t kLbGetCount = 0x018B;
constexpr uint32_t kLbSetTabStops = 0x0192;  // wParam: the count, lParam: int32_t stops in dialog units
constexpr uint32_t kLbnSelChange = 1;
constexpr Result kLbErr = -1;

// Pop-up menus. An item is text with flags, a command number, or a separator;
// kMfMenuBarBreak starts a new column. Greyed or disabled items cannot be chosen.
using Menu = uint32_t;
constexpr uint32_t kMfString = 0x0000;
constexpr uint32_t kMfGrayed = 0x0001;
constexpr uint32_t kMfDisabled = 0x0002;
constexpr uint32_t kMfChecked = 0x0008;
constexpr uint32_t kMfMenuBarBreak = 0x0020;
constexpr uint32_t kMfSeparator = 0x0800;
constexpr uint32_t kTpmRightButton = 0x0002;
constexpr uint32_t kTpmNoNotify = 0x0080;
constexpr uint32_t kTpmReturnCmd = 0x0100;
Menu CreatePopupMenu();
bool AppendMenu(Menu m, uint32_t flags, uint32_t id, const char* text);
bool SetMenuDefaultItem(Menu m, uint32_t id);  // drawn bold
// Shows the menu at a screen point, owned by `owner`, until the user chooses
// or dismisses it. With kTpmReturnCmd the chosen command comes back (0 for
// none); otherwise it is posted to the owner as kWmCommand and the result is
// nonzero when something was chosen.
// Where a presenter shows the owner's window (platform/x11), nothing waits:
// the menu opens as a window of its own and the call returns at once, 0 with
// kTpmReturnCmd, nonzero otherwise when the menu opened; the owner is posted
// kWmCommand with the choice, whatever the flags, and kWmExitMenuLoop when
// the menu has closed, chosen or not. The menu may be destroyed at once.
uint32_t TrackPopupMenu(Menu m, uint32_t flags, int32_t x, int32_t y, Wnd owner);
bool DestroyMenu(Menu m);

// The cursor: shown or hidden (a display count, shown at 0 and above), moved,
// confined to a screen rectangle (null frees it; right and bottom outside).
int32_t ShowCursor(bool show);
bool SetCursorPos(int32_t x, int32_t y);
bool ClipCursor(const Rect* r);
// Asks for one kWmMouseLeave to `w` when the cursor leaves it.
bool TrackMouseLeave(Wnd w);
// The Shift key, at this moment.
bool ShiftDown();
// Messages of this thread with numbers first..last only (posted ones).
bool PeekMessageRange(Msg* m, uint32_t first, uint32_t last, bool remove);
// Opens the help file at its contents; the result is not reported.
void ShowHelp(Wnd owner, const char* path);

}  // namespace pl
