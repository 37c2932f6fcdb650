// The panel window: its classes and resources, opening, placing, closing,
// the paint, the channel label, the value-box texts, the lit buttons and the
// meter's LEDs.
#include "panel/panel.h"

#include <cstdio>
#include <cstring>

#include "panel/panel_internal.h"
#include "params/descriptors.h"
#include "platform/platform.h"

namespace qv {

SharedU32 g_panelWindow = 0;
PanelRectangle g_panelRect;
PanelHost* g_panelHost = nullptr;
PanelResources g_res;
pl::Dc g_panelDc = 0;
EditState g_edit;
DragState g_drag;

namespace {

namespace L = layout;

constexpr uint32_t kTextFlags = pl::kDtSingleLine | pl::kDtWordBreak | pl::kDtVCenter | pl::kDtCenter;

// What the open panel last showed: an opening on another is a switch.
int32_t g_shownId = -1;
// The box texts go through one shared buffer, as every redraw does.
char g_boxText[16];

pl::Rect TextRect(const L::Box& b) { return pl::Rect{b.left, b.top, b.right, b.bottom}; }

int32_t ButtonFlag(const Instance& s, int32_t button) {
    return LiveValue(s, ButtonParam(static_cast<PanelButton>(button)));
}

// The button or box that shows ParamSet slot `param` (a switch: the box it switches).
int32_t ButtonOfParam(int32_t param) {
    const ParamDescriptor* d = FindParam(param);
    return d ? d->button : kNoButton;
}
int32_t BoxOfParam(int32_t param) {
    const ParamDescriptor* d = FindParam(param);
    return d ? d->box : kNoBox;
}

// The lit picture goes to the top left of the button's picture rectangle;
// only the part that fits the rectangle is copied.
void DrawLitButton(pl::Dc dc, int32_t button) {
    const L::Box& r = L::kButtons[button].picture;
    int32_t w = g_res.litWidth[button] < r.Width() ? g_res.litWidth[button] : r.Width();
    int32_t h = g_res.litHeight[button] < r.Height() ? g_res.litHeight[button] : r.Height();
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object old = pl::SelectObject(mem, g_res.lit[button]);
    pl::BitBlt(dc, r.left, r.top, w, h, mem, 0, 0, pl::kSrcCopy);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
}

void DrawButton(pl::Dc dc, int32_t button, int32_t lit) {
    if (lit)
        DrawLitButton(dc, button);
    else
        RestoreFace(dc, L::kButtons[button].picture);
}

void Paint(pl::Wnd w) {
    pl::PaintInfo ps;
    pl::Dc dc = pl::BeginPaint(w, &ps);
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object old = pl::SelectObject(mem, g_res.face);
    pl::BitBlt(dc, 0, 0, g_res.faceWidth, g_res.faceHeight, mem, 0, 0, pl::kSrcCopy);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);

    pl::SetTextColor(dc, kChannelLabelColour);
    char label[32];
    Host().ChannelLabel(label, sizeof label);
    pl::Rect r = TextRect(L::kChannelDisplay);
    pl::DrawText(dc, label, -1, &r, kTextFlags);

    // The face was just copied, so the boxes need no restoring; the context
    // keeps the black text colour for the single-box redraws that follow.
    pl::SetTextColor(dc, pl::Rgb(0, 0, 0));
    for (int32_t b = 0; b < L::kBoxCount; ++b) DrawValueBox(b, dc, 0);
    if (const Instance* s = Host().Shown())
        for (int32_t b = 0; b < L::kButtonCount; ++b)
            if (ButtonFlag(*s, b) == 1) DrawLitButton(dc, b);
    pl::EndPaint(w, &ps);
}

pl::Result PanelProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    switch (msg) {
        case pl::kWmActivate: return 0;
        case pl::kWmPaint: Paint(w); return 0;
        case pl::kWmClose: ClosePanel(); return 0;
        case pl::kWmSetCursor:
            if (g_drag.dragging == 1) {
                pl::SetCursor(g_res.dragCursor);
                return 0;
            }
            return pl::DefWindowProc(w, msg, wp, lp);
        case pl::kWmCommand: OptionsCommand(pl::LoWord(wp)); return 0;
        case pl::kWmLButtonDown:
        case pl::kWmRButtonDown: {
            // The message's own position goes to its handler.
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(lp) & 0xFFFF);
            const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF);
            if (SelectorIsOpen()) CloseSelector();
            if (msg == pl::kWmLButtonDown)
                PanelLeftButton(w, x, y);
            else
                PanelRightButton(x, y);
            return 0;
        }
        case pl::kWmLButtonUp: EndDragging(); return 0;
        case pl::kWmMouseLeave:
            pl::ClipCursor(nullptr);  // the leave frees the cursor first
            EndDragging();
            return 0;
        default: return pl::DefWindowProc(w, msg, wp, lp);
    }
}

// Where a first-time panel goes: near the anchor window, or centred at the
// top of the screen; then the host may move it.
void FirstPlace(uint32_t anchor) {
    int32_t x, y;
    pl::Rect ar;
    g_panelRect.width = g_res.faceWidth;
    g_panelRect.height = g_res.faceHeight;
    if (anchor != 0 && pl::GetWindowRect(anchor, &ar)) {
        x = ar.left + 40;
        y = ar.top + 40;
    } else {
        // No anchor, or one that is not a window.
        int32_t screenWidth, screenHeight;
        Host().ScreenSize(&screenWidth, &screenHeight);
        x = (screenWidth - g_res.faceWidth) / 2;
        y = 80;
    }
    Host().PlaceFirstTime(&x, &y, g_panelRect.width, g_panelRect.height);
    g_panelRect.x = x;
    g_panelRect.y = y;
}

// Closing the panel or showing another instance on it ends what was under
// way for the one shown so far: a drag, and an armed offline function, which
// would otherwise fire on a later pass.
void LeaveShown() {
    EndDragging();
    Host().ShownLeft();
}

}  // namespace

void RestoreFace(pl::Dc dc, const L::Box& b) {
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object old = pl::SelectObject(mem, g_res.face);
    pl::BitBlt(dc, b.left, b.top, b.Width(), b.Height(), mem, b.left, b.top, pl::kSrcCopy);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
}

void EndDragging() {
    if (g_drag.dragging == 1) {
        pl::ClipCursor(nullptr);
        pl::SetCursor(pl::ArrowCursor());
        g_drag.dragging = 0;
        Host().DragEnded();
        g_edit.EditId = 0;
        Host().EndGesture();
        Host().EditsDone();
    }
    Host().EndLevelLines();
}

namespace {
int32_t ClampToWord(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}
}  // namespace

void OpenPanel(int32_t shown, uint32_t nearWindow) {
    if (!Host().Shown()) return;
    if (pl::Wnd w = PanelWindow()) {
        if (shown != g_shownId) LeaveShown();
        g_shownId = shown;
        pl::InvalidateRect(w, nullptr, false);
        pl::UpdateWindow(w);
        Host().ShowingStarts();
        return;
    }
    // A remembered width or height of 0 or less means the panel was never placed.
    if (g_panelRect.width <= 0 || g_panelRect.height <= 0) FirstPlace(nearWindow);
    // Keep the panel on the screen at the right and at the bottom only. The
    // sums are taken wide: a rectangle from a damaged saved state must not
    // overflow them.
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    if (int64_t{g_panelRect.x} + g_panelRect.width > screenWidth)
        g_panelRect.x = ClampToWord(int64_t{screenWidth} - g_panelRect.width - 4);
    if (int64_t{g_panelRect.y} + g_panelRect.height > screenHeight)
        g_panelRect.y = ClampToWord(int64_t{screenHeight} - g_panelRect.height - 4);

    pl::Wnd w =
        pl::CreateWindowEx(pl::kWsExTopmost, kPanelClass, "", pl::kWsPopup | pl::kWsVisible | pl::kWsClipChildren,
                           g_panelRect.x, g_panelRect.y, g_panelRect.width, g_panelRect.height, Host().OwnerWindow());
    if (!w) return;
    g_panelDc = pl::GetDC(w);
    pl::SetBkMode(g_panelDc, pl::kTransparent);
    pl::SelectObject(g_panelDc, Host().TextFont());  // a handle that is no font leaves the default one
    g_panelWindow.StoreRelease(w);                   // last, with release (panel/panel.h)
    g_shownId = shown;
    pl::UpdateWindow(w);
    pl::SetFocus(w);
    Host().ShowingStarts();
}

void ClosePanel() {
    pl::Wnd w = PanelWindow();
    if (!w) return;
    LeaveShown();
    Host().ShowingEnds();
    pl::Rect r;
    if (pl::GetWindowRect(w, &r)) g_panelRect = PanelRectangle{r.left, r.top, r.right - r.left, r.bottom - r.top};
    // The other threads stop finding the window before it goes; a context
    // they still hold draws nothing once the window is destroyed. A 0
    // announces nothing, so it needs no release.
    g_panelWindow = 0;
    CloseSelector();
    ClosePeakList();
    ClosePresetList();
    CloseMessageWindows();
    pl::ReleaseDC(w, g_panelDc);
    pl::DestroyWindow(w);
    g_panelDc = 0;
    g_shownId = -1;
    Host().Closed();
}

void RepaintPanel() {
    pl::Wnd w = PanelWindow();
    if (!w) return;
    pl::InvalidateRect(w, nullptr, false);
    pl::UpdateWindow(w);
}

void DrawValueBox(int32_t box, uint32_t dc, int32_t restore) {
    const Instance* s = Host().Shown();
    if (box < 0 || box >= L::kBoxCount || !s) return;
    const int32_t param = BoxParam(static_cast<PanelBox>(box)).number;
    const char* text = param == kParamKeySource ? Host().KeySourceText(s->KeySource)
                                                : BoxText(s->LiveParams, param, Host().Preferences().showLimitInDb);
    std::snprintf(g_boxText, sizeof g_boxText, "%s", text);
    const L::Box& b = L::kBoxes[box].text;
    if (restore) RestoreFace(dc, b);
    pl::Rect r = TextRect(b);
    pl::DrawText(dc, g_boxText, -1, &r, kTextFlags);
}

void RedrawParamControl(int32_t param) {
    const Instance* s = Host().Shown();
    if (!PanelIsOpen() || !s || param < 0 || param >= kParamCount) return;
    int32_t button = ButtonOfParam(param);
    if (button >= 0) {
        DrawButton(g_panelDc, button, s->LiveParams.v[param]);
        return;
    }
    int32_t box = BoxOfParam(param);
    if (box >= 0) DrawValueBox(box, g_panelDc, 1);
}

void DrawParamButton(int32_t param, int32_t lit) {
    int32_t button = ButtonOfParam(param);
    if (PanelIsOpen() && button >= 0) DrawButton(g_panelDc, button, lit);
}

void RedrawKeyBox() {
    if (PanelIsOpen()) DrawValueBox(L::kKeyBox, g_panelDc, 1);
}

void DrawKeyListenButton(int32_t lit) {
    if (PanelIsOpen()) DrawButton(g_panelDc, L::kKeyListenButton, lit);
}

bool PanelWindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    pl::Rect r;
    if (!pl::GetWindowRect(PanelWindow(), &r)) return false;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
}

void PanelInitResources(PanelHost& host) {
    g_panelHost = &host;
    g_res = PanelResources{};
    g_edit = EditState{};
    g_drag = DragState{};
    g_shownId = -1;
    bool msg =
        pl::RegisterClass(pl::WndClass{kMessageClass, MessageWindowProc, pl::kCsByteAlignClient | pl::kCsSaveBits,
                                       pl::GetStockObject(pl::kBlackBrush), 0});
    bool panel = pl::RegisterClass(pl::WndClass{kPanelClass, PanelProc, pl::kCsByteAlignClient | pl::kCsOwnDc,
                                                pl::GetStockObject(pl::kDkGrayBrush), 0});
    g_res.classesRegistered = msg && panel;
    g_res.face = pl::LoadBitmap("Quorvanel_Bit");
    pl::GetBitmapSize(g_res.face, &g_res.faceWidth, &g_res.faceHeight);
    for (int32_t b = 0; b < L::kButtonCount; ++b) {
        g_res.lit[b] = pl::LoadBitmap(L::kButtons[b].resource);
        pl::GetBitmapSize(g_res.lit[b], &g_res.litWidth[b], &g_res.litHeight[b]);
    }
    g_res.meterOn = pl::LoadBitmap("Meter_On_Bit");
    pl::GetBitmapSize(g_res.meterOn, &g_res.meterWidth, &g_res.meterHeight);
    g_res.listBrush = pl::CreateSolidBrush(kListBackground);
    g_res.dragCursor = pl::LoadCursor("PlusMinusCursor");
}

void PanelReleaseResources() {
    CloseMessageWindows();
    pl::DeleteObject(g_res.face);
    for (pl::Bitmap b : g_res.lit) pl::DeleteObject(b);
    pl::DeleteObject(g_res.meterOn);
    pl::DeleteObject(g_res.listBrush);
    // The panel and the message windows are gone by now, so both classes can
    // go and a library loaded again registers them anew.
    pl::UnregisterClass(kPanelClass);
    pl::UnregisterClass(kMessageClass);
    g_res = PanelResources{};
}

}  // namespace qv
