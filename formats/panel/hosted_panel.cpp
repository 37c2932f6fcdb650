#include "formats/panel/hosted_panel.h"

#include <cmath>
#include <cstring>

#include "panel/layout.h"
#include "platform/platform.h"

#if defined(_WIN32)
#include "platform/win32/module.h"
#else
#include "platform/headless/present.h"
#include "platform/x11/presenter.h"
#endif

namespace qv::formats {

#if defined(_WIN32)
struct HostedPanel::Window {
    uintptr_t parent = 0;
    bool hidden = false;
};
namespace {
// The window classes and pictures are looked up in the module that holds
// this code (the plug-in's), not in the program that loaded it.
void TakeOwnModule() {
    static const bool once = [] {
        pl::win32::SetModule(pl::win32::ModuleOfAddress(reinterpret_cast<const void*>(&TakeOwnModule)));
        return true;
    }();
    (void)once;
}
}  // namespace
#else
struct HostedPanel::Window {
    std::unique_ptr<pl::x11::Presenter> presenter;
};
namespace {
void TakeOwnModule() {}
}  // namespace
#endif

// The module is taken before the panel is made: its window classes and
// pictures are made with it (Panel's constructor).
HostedPanel::HostedPanel(bool sideChainPort, Variant variant, PanelEditEvents events)
    : mirror_((TakeOwnModule(), sideChainPort), variant), panel_(mirror_, events) {
    // The host's window holds the panel, and the host closes it.
    panel_.View().SetCloseBarCloses(false);
}

HostedPanel::~HostedPanel() { Close(); }

void HostedPanel::LogicalSize(uint32_t* width, uint32_t* height) {
    if (width) *width = layout::kFaceWidth;
    if (height) *height = layout::kFaceHeight;
}

void HostedPanel::SizeAt(double scale, uint32_t* width, uint32_t* height) {
#if defined(_WIN32)
    const double s = pl::win32::ClampScale(scale);
    if (width) *width = static_cast<uint32_t>(pl::win32::Scaled(layout::kFaceWidth, s));
    if (height) *height = static_cast<uint32_t>(pl::win32::Scaled(layout::kFaceHeight, s));
#else
    const double s = pl::present::ClampScale(scale);
    if (width) *width = static_cast<uint32_t>(pl::present::Scaled(layout::kFaceWidth, s));
    if (height) *height = static_cast<uint32_t>(pl::present::Scaled(layout::kFaceHeight, s));
#endif
}

bool HostedPanel::SupportsApi(const char* api) {
    if (!api) return false;
#if defined(_WIN32)
    return std::strcmp(api, "win32") == 0;
#else
    return std::strcmp(api, "x11") == 0;
#endif
}

bool HostedPanel::Adopt(int32_t number, int32_t value) {
    // Engine::Set lists a value set to what it is already: nothing to draw.
    if (mirror_.Value(number) == value) return false;
    const ChangeList c = mirror_.Set(number, value, false);
    if (c.count == 0) return false;
    Panel& view = panel_.View();
    for (int32_t i = 0; i < c.count; ++i) {
        const int32_t n = c.item[i].param;
        if (n == kParamKeySource)
            view.RedrawKeyBox();
        else if (n == kParamKeyListen)
            view.DrawKeyListenButton(c.item[i].value);
        else
            view.RedrawParamControl(n);
    }
    return true;
}

bool HostedPanel::AdoptChunk(const uint8_t* chunk, size_t bytes) {
    if (!chunk || !mirror_.Load(chunk, bytes)) return false;
    panel_.View().Repaint();
    // The repaint shows the meter's face without its LEDs.
    shownMeter_ = 0;
    return true;
}

void HostedPanel::ShowMeter(uint32_t width) {
    if (!IsOpen() || width == shownMeter_) return;
    panel_.View().DrawMeterWidth(static_cast<int32_t>(shownMeter_), static_cast<int32_t>(width));
    shownMeter_ = width > 88 ? 88 : width;
}

bool HostedPanel::Open(uintptr_t parent, double scale, std::string* why) {
    if (window_) {
        if (why) *why = "the panel is open already";
        return false;
    }
    if (parent == 0) {
        if (why) *why = "no parent window";
        return false;
    }
#if defined(_WIN32)
    TakeOwnModule();
#endif
    Panel& view = panel_.View();
#if defined(_WIN32)
    // The host's scale, or the one of the monitor its window is on.
    const double s = scaleGiven_ ? pl::win32::ClampScale(scale) : pl::win32::MonitorScale(parent);
    if (!OpenWindow(parent, s)) {
        if (why) *why = view.Window() ? "the parent is no window" : "the panel window could not be made";
        view.Close();
        return false;
    }
    auto window = std::make_unique<Window>();
    window->parent = parent;
    scale_ = s;
#else
    // Placed at the parent's origin, at the face's size.
    view.Rect() = PanelRectangle{0, 0, layout::kFaceWidth, layout::kFaceHeight};
    view.Open(0, 0);
    const pl::Wnd w = view.Window();
    if (!w) {
        if (why) *why = "the panel window could not be made";
        return false;
    }
    auto window = std::make_unique<Window>();
    window->presenter = pl::x11::Presenter::Open(nullptr, static_cast<unsigned long>(parent), w, scale, why);
    if (!window->presenter) {
        view.Close();
        return false;
    }
    scale_ = window->presenter->Scale();
#endif
    window_ = std::move(window);
    shownMeter_ = 0;
    return true;
}

void HostedPanel::Close() {
    if (!window_) return;
#if !defined(_WIN32)
    // The X windows go first, while the panel's windows they show are still there.
    window_->presenter->Close();
#endif
    panel_.View().Close();
    window_.reset();
    shownMeter_ = 0;
}

bool HostedPanel::IsOpen() const { return window_ != nullptr; }

#if defined(_WIN32)
// The panel's window made at `scale` (it keeps that scale while it lives)
// and placed at the parent's origin.
bool HostedPanel::OpenWindow(uintptr_t parent, double scale) {
    Panel& view = panel_.View();
    view.Rect() = PanelRectangle{0, 0, layout::kFaceWidth, layout::kFaceHeight};
    pl::win32::SetNewWindowScale(scale);
    view.Open(0, 0);
    pl::win32::SetNewWindowScale(1.0);
    const pl::Wnd w = view.Window();
    return w && pl::EmbedWindow(w, parent);
}
#endif

bool HostedPanel::SetScale(double scale) {
#if defined(_WIN32)
    if (std::isnan(scale) || scale <= 0) return false;
    const double s = pl::win32::ClampScale(scale);
    scaleGiven_ = true;
    if (!window_ || s == scale_) {
        scale_ = s;
        return true;
    }
    // A window draws at one scale: the panel opens again at the new one,
    // shown or hidden as it was.
    panel_.View().Close();
    shownMeter_ = 0;
    if (!OpenWindow(window_->parent, s)) {
        panel_.View().Close();
        window_.reset();
        return false;
    }
    if (window_->hidden) pl::ShowWindow(panel_.View().Window(), false);
    scale_ = s;
    return true;
#else
    if (!std::isfinite(scale) || scale <= 0) return false;
    if (!window_) {
        scale_ = pl::present::ClampScale(scale);
        return true;
    }
    if (!window_->presenter->SetScale(scale)) return false;
    scale_ = window_->presenter->Scale();
    return true;
#endif
}

double HostedPanel::Scale() const { return scale_; }

void HostedPanel::Size(uint32_t* width, uint32_t* height) const {
    // The face at the scale: what the window takes at the next Tick after a
    // new scale, and what a host asks right after setting it.
    SizeAt(scale_, width, height);
}

void HostedPanel::Show(bool show) {
    if (!window_) return;
#if defined(_WIN32)
    window_->hidden = !show;
    pl::ShowWindow(panel_.View().Window(), show);
#else
    window_->presenter->Show(show);
#endif
}

bool HostedPanel::Tick() {
    if (!window_) return false;
#if defined(_WIN32)
    if (pl::IsWindow(panel_.View().Window())) return true;
#else
    if (window_->presenter->Tick()) return true;
#endif
    // The host's window went, and ours with it.
    Close();
    return false;
}

int HostedPanel::Fd() const {
#if defined(_WIN32)
    return -1;
#else
    return window_ ? window_->presenter->Fd() : -1;
#endif
}

unsigned long HostedPanel::XWindow() const {
#if defined(_WIN32)
    return 0;
#else
    return window_ ? window_->presenter->Window() : 0;
#endif
}

}  // namespace qv::formats
