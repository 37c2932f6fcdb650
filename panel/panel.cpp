// The panel window: the shared resources, opening, placing, closing, the
// paint, the channel label, the value-box texts, the lit buttons, and the
// window procedure.
#include "panel/panel.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "panel/panel_internal.h"
#include "params/descriptors.h"
#include "platform/platform.h"

namespace qv {

PanelResources g_res;

namespace {

namespace L = layout;

constexpr uint32_t kTextFlags = pl::kDtSingleLine | pl::kDtWordBreak | pl::kDtVCenter | pl::kDtCenter;

// --- the resources all panels share ---
// Counted under a lock: the first panel makes them in the order FxInit always
// made them, the last releases them.
std::mutex g_resLock;
int32_t g_resUsers = 0;

void AcquireResources() {
    std::lock_guard<std::mutex> hold(g_resLock);
    if (g_resUsers++ > 0) return;
    g_res = PanelResources{};
    bool msg =
        pl::RegisterClass(pl::WndClass{kMessageClass, MessageWindowProc, pl::kCsByteAlignClient | pl::kCsSaveBits,
                                       pl::GetStockObject(pl::kBlackBrush), 0});
    bool panel = pl::RegisterClass(pl::WndClass{kPanelClass, PanelWindowProc, pl::kCsByteAlignClient | pl::kCsOwnDc,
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

void ReleaseResources() {
    std::lock_guard<std::mutex> hold(g_resLock);
    if (g_resUsers == 0 || --g_resUsers > 0) return;
    pl::DeleteObject(g_res.face);
    for (pl::Bitmap b : g_res.lit) pl::DeleteObject(b);
    pl::DeleteObject(g_res.meterOn);
    pl::DeleteObject(g_res.listBrush);
    // Every panel and message window is gone by now, so both classes can go
    // and a library loaded again registers them anew.
    pl::UnregisterClass(kPanelClass);
    pl::UnregisterClass(kMessageClass);
    g_res = PanelResources{};
}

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

int32_t ClampToWord(int64_t v) {
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

}  // namespace

PanelState* PanelOf(pl::Wnd w) { return static_cast<PanelState*>(pl::GetWindowData(w)); }

bool IsPress(uint32_t msg) {
    return msg == pl::kWmKeyDown || msg == pl::kWmLButtonDown || msg == pl::kWmRButtonDown ||
           msg == pl::kWmNcLButtonDown;
}

void RestoreFace(pl::Dc dc, const L::Box& b) {
    pl::Dc mem = pl::CreateCompatibleDC(dc);
    pl::Object old = pl::SelectObject(mem, g_res.face);
    pl::BitBlt(dc, b.left, b.top, b.Width(), b.Height(), mem, b.left, b.top, pl::kSrcCopy);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);
}

void PanelState::Paint(pl::Wnd w) {
    pl::PaintInfo ps;
    pl::Dc pdc = pl::BeginPaint(w, &ps);
    pl::Dc mem = pl::CreateCompatibleDC(pdc);
    pl::Object old = pl::SelectObject(mem, g_res.face);
    pl::BitBlt(pdc, 0, 0, g_res.faceWidth, g_res.faceHeight, mem, 0, 0, pl::kSrcCopy);
    pl::SelectObject(mem, old);
    pl::DeleteDC(mem);

    pl::SetTextColor(pdc, kChannelLabelColour);
    char label[32];
    Host().ChannelLabel(label, sizeof label);
    pl::Rect r = TextRect(L::kChannelDisplay);
    pl::DrawText(pdc, label, -1, &r, kTextFlags);

    // The face was just copied, so the boxes need no restoring; the context
    // keeps the black text colour for the single-box redraws that follow.
    pl::SetTextColor(pdc, pl::Rgb(0, 0, 0));
    for (int32_t b = 0; b < L::kBoxCount; ++b) DrawValueBox(b, pdc, 0);
    if (const Instance* s = Host().Shown())
        for (int32_t b = 0; b < L::kButtonCount; ++b)
            if (ButtonFlag(*s, b) == 1) DrawLitButton(pdc, b);
    pl::EndPaint(w, &ps);
}

pl::Result PanelState::Proc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    // An event-driven panel's About window closes on the next press, which
    // does nothing else (a modal one's loop takes that press itself).
    if (!Modal() && aboutWindow && IsPress(msg)) {
        CloseAbout();
        return 0;
    }
    switch (msg) {
        case pl::kWmPaint: Paint(w); return 0;
        case pl::kWmClose: Close(); return 0;
        case pl::kWmSetCursor:
            if (drag.dragging == 1) {
                pl::SetCursor(g_res.dragCursor);
                return 0;
            }
            return pl::DefWindowProc(w, msg, wp, lp);
        case pl::kWmCommand:
            if (!ListChosen(pl::LoWord(wp))) OptionsCommand(pl::LoWord(wp));
            return 0;
        case pl::kWmTimer:
            if (wp == kHoldTimer)
                HoldElapsed();
            else if (wp == kDragTimer)
                DragStep();
            return 0;
        case pl::kWmLButtonDown:
        case pl::kWmRButtonDown: {
            // The message's own position goes to its handler.
            const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(lp) & 0xFFFF);
            const int32_t y = static_cast<int32_t>((static_cast<uint32_t>(lp) >> 16) & 0xFFFF);
            if (SelectorIsOpen()) CloseSelector();
            if (msg == pl::kWmLButtonDown)
                LeftButton(w, x, y);
            else
                RightButton(x, y);
            return 0;
        }
        case pl::kWmLButtonUp:
            if (pressPending) {
                Step(pressY, edit.rect);  // released before the hold timer: a click
                return 0;
            }
            EndDragging();
            return 0;
        case pl::kWmMouseLeave:
            pl::ClipCursor(nullptr);  // the leave frees the cursor first
            EndDragging();
            return 0;
        default: return pl::DefWindowProc(w, msg, wp, lp);
    }
}

pl::Result PanelWindowProc(pl::Wnd w, uint32_t msg, pl::WParam wp, pl::LParam lp) {
    if (msg == pl::kWmActivate) return 0;  // also while the window is being made
    PanelState* p = PanelOf(w);
    return p ? p->Proc(w, msg, wp, lp) : pl::DefWindowProc(w, msg, wp, lp);
}

// Where a first-time panel goes: near the anchor window, or centred at the
// top of the screen; then the host may move it.
void PanelState::FirstPlace(uint32_t anchor) {
    int32_t x, y;
    pl::Rect ar;
    rect.width = g_res.faceWidth;
    rect.height = g_res.faceHeight;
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
    Host().PlaceFirstTime(&x, &y, rect.width, rect.height);
    rect.x = x;
    rect.y = y;
}

// Closing the panel or showing another instance on it ends what was under
// way for the one shown so far: a press waiting for its button-up, a drag,
// and an armed offline function, which would otherwise fire on a later pass.
void PanelState::LeaveShown() {
    CancelPress();
    listOpen = false;
    EndDragging();
    Host().ShownLeft();
}

void PanelState::EndDragging() {
    if (drag.dragging == 1) {
        if (!Modal()) pl::KillTimer(Window(), kDragTimer);
        pl::ClipCursor(nullptr);
        pl::SetCursor(pl::ArrowCursor());
        drag.dragging = 0;
        Host().DragEnded();
        edit.EditId = 0;
        Host().EndGesture();
        Host().EditsDone();
    }
    Host().EndLevelLines();
}

void PanelState::Open(int32_t shown, uint32_t nearWindow) {
    if (!Host().Shown()) return;
    if (pl::Wnd w = Window()) {
        if (shown != shownId) LeaveShown();
        shownId = shown;
        pl::InvalidateRect(w, nullptr, false);
        pl::UpdateWindow(w);
        Host().ShowingStarts();
        return;
    }
    // A remembered width or height of 0 or less means the panel was never placed.
    if (rect.width <= 0 || rect.height <= 0) FirstPlace(nearWindow);
    // Keep the panel on the screen at the right and at the bottom only. The
    // sums are taken wide: a rectangle from a damaged saved state must not
    // overflow them.
    int32_t screenWidth, screenHeight;
    Host().ScreenSize(&screenWidth, &screenHeight);
    if (int64_t{rect.x} + rect.width > screenWidth) rect.x = ClampToWord(int64_t{screenWidth} - rect.width - 4);
    if (int64_t{rect.y} + rect.height > screenHeight) rect.y = ClampToWord(int64_t{screenHeight} - rect.height - 4);

    pl::Wnd w =
        pl::CreateWindowEx(pl::kWsExTopmost, kPanelClass, "", pl::kWsPopup | pl::kWsVisible | pl::kWsClipChildren,
                           rect.x, rect.y, rect.width, rect.height, Host().OwnerWindow());
    if (!w) return;
    pl::SetWindowData(w, this);
    dc = pl::GetDC(w);
    pl::SetBkMode(dc, pl::kTransparent);
    pl::SelectObject(dc, Host().TextFont());  // a handle that is no font leaves the default one
    window.StoreRelease(w);                   // last, with release (panel.h)
    shownId = shown;
    pl::UpdateWindow(w);
    pl::SetFocus(w);
    Host().ShowingStarts();
}

void PanelState::Close() {
    pl::Wnd w = Window();
    if (!w) return;
    LeaveShown();
    Host().ShowingEnds();
    pl::Rect r;
    if (pl::GetWindowRect(w, &r)) rect = PanelRectangle{r.left, r.top, r.right - r.left, r.bottom - r.top};
    // Other threads stop finding the window before it goes; a context they
    // still hold draws nothing once the window is destroyed. A 0 announces
    // nothing, so it needs no release.
    window = 0;
    CloseSelector();
    ClosePeakList();
    ClosePresetList();
    CloseMessageWindows();
    pl::ReleaseDC(w, dc);
    pl::DestroyWindow(w);  // its timers end with it
    dc = 0;
    shownId = -1;
    Host().Closed();
}

void PanelState::DrawValueBox(int32_t box, uint32_t into, int32_t restore) {
    const Instance* s = Host().Shown();
    if (box < 0 || box >= L::kBoxCount || !s) return;
    const int32_t param = BoxParam(static_cast<PanelBox>(box)).number;
    const char* text = param == kParamKeySource ? Host().KeySourceText(s->KeySource)
                                                : BoxText(s->LiveParams, param, Host().Preferences().showLimitInDb);
    std::snprintf(boxText, sizeof boxText, "%s", text);
    const L::Box& b = L::kBoxes[box].text;
    if (restore) RestoreFace(into, b);
    pl::Rect r = TextRect(b);
    pl::DrawText(into, boxText, -1, &r, kTextFlags);
}

void PanelState::RedrawParamControl(int32_t param) {
    const Instance* s = Host().Shown();
    if (!IsOpen() || !s || param < 0 || param >= kParamCount) return;
    int32_t button = ButtonOfParam(param);
    if (button >= 0) {
        DrawButton(dc, button, s->LiveParams.v[param]);
        return;
    }
    int32_t box = BoxOfParam(param);
    if (box >= 0) DrawValueBox(box, dc, 1);
}

void PanelState::DrawParamButton(int32_t param, int32_t lit) {
    int32_t button = ButtonOfParam(param);
    if (IsOpen() && button >= 0) DrawButton(dc, button, lit);
}

// --- Panel: the outside's calls ---

Panel::Panel(PanelHost& host, PanelMode mode) : state_(std::make_unique<PanelState>(host, mode)) { AcquireResources(); }

Panel::~Panel() {
    state_->Close();
    state_->CloseMessageWindows();  // a notice shown while closed
    ReleaseResources();
}

PanelHost& Panel::Host() const { return state_->Host(); }
PanelMode Panel::Mode() const { return state_->mode; }
PanelRectangle& Panel::Rect() { return state_->rect; }
void Panel::Open(int32_t shown, uint32_t nearWindow) { state_->Open(shown, nearWindow); }
void Panel::Close() { state_->Close(); }
void Panel::SetCloseBarCloses(bool closes) { state_->closeBarCloses = closes; }
uint32_t Panel::Window() const { return state_->Window(); }

bool Panel::WindowRect(int32_t* left, int32_t* top, int32_t* width, int32_t* height) const {
    pl::Rect r;
    if (!pl::GetWindowRect(Window(), &r)) return false;
    *left = r.left;
    *top = r.top;
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    return true;
}

void Panel::Repaint() {
    pl::Wnd w = Window();
    if (!w) return;
    pl::InvalidateRect(w, nullptr, false);
    pl::UpdateWindow(w);
}

void Panel::RedrawParamControl(int32_t param) { state_->RedrawParamControl(param); }
void Panel::DrawParamButton(int32_t param, int32_t lit) { state_->DrawParamButton(param, lit); }

void Panel::RedrawKeyBox() {
    if (IsOpen()) state_->DrawValueBox(L::kKeyBox, state_->dc, 1);
}

void Panel::DrawKeyListenButton(int32_t lit) {
    if (IsOpen()) DrawButton(state_->dc, L::kKeyListenButton, lit);
}

void Panel::DrawValueBox(int32_t box, uint32_t dc, int32_t restore) { state_->DrawValueBox(box, dc, restore); }
void Panel::RepaintMeterFace() { state_->RepaintMeterFace(); }
void Panel::DrawMeterWidth(int32_t from, int32_t to) { state_->DrawMeterWidth(from, to); }
void Panel::DragStep() { state_->DragStep(); }
bool Panel::SelectorIsOpen() const { return state_->SelectorIsOpen(); }
void Panel::CloseSelector() { state_->CloseSelector(); }
uint32_t Panel::SelectorWindow() const { return SelectorIsOpen() ? state_->selector : 0; }
uint32_t Panel::SelectorList() const { return SelectorIsOpen() ? state_->selectorList : 0; }
void Panel::ShowPeakList() { state_->ShowPeakList(); }
void Panel::ClosePeakList() { state_->ClosePeakList(); }
uint32_t Panel::PeakListWindow() const { return pl::IsWindow(state_->peakWindow) ? state_->peakWindow : 0; }
uint32_t Panel::PresetWindow() const { return pl::IsWindow(state_->presetWindow) ? state_->presetWindow : 0; }
void Panel::ShowAbout() { state_->ShowAbout(); }
uint32_t Panel::AboutWindow() const { return pl::IsWindow(state_->aboutWindow) ? state_->aboutWindow : 0; }

void Panel::ShowNotice(const char* text, int32_t x, int32_t y, int32_t width, int32_t height, int32_t ms,
                       uint32_t awaited) {
    state_->ShowNotice(text, x, y, width, height, ms, awaited);
}

void Panel::ShowPanelNotice(const char* text, int32_t ms) { state_->ShowPanelNotice(text, ms); }
void Panel::CloseNotice() { state_->CloseNotice(); }
uint32_t Panel::NoticeWindow() const { return pl::IsWindow(state_->noticeWindow) ? state_->noticeWindow : 0; }

}  // namespace qv
