/*
 * Runs the plug-in's panel inside a host window. Create builds the panel without a window,
 * SetParent opens it in the host's window, and Show and Hide switch its visibility and, through
 * Watch, the host's callbacks. Those callbacks, OnTimer and OnFd, both end in Run, which copies
 * published values from the bridge to the panel and then ticks it. Edits go the other way: the
 * panel calls Begin, Changed and End, which write to the bridge and may ask the host for a flush.
 */
#include "formats/clap/clap_gui.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "formats/panel/hosted_panel.h"

namespace qv::formats {

namespace {

#ifdef _WIN32
constexpr const char* kApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* kApi = CLAP_WINDOW_API_X11;
#endif
// The timer's period: the meter moves at 50 frames a second.
constexpr uint32_t kTimerMs = 20;

}  // namespace

// Keeps references to the bridge and the flag, so both must outlive this object; Plugin declares
// its gui member after them, so it is destroyed first.
ClapGui::ClapGui(const clap_host_t* host, bool sideChain, Variant variant, PanelBridge& bridge,
                 const std::atomic<bool>& processing)
    : host_(host), sideChain_(sideChain), variant_(variant), bridge_(bridge), processing_(processing) {}

ClapGui::~ClapGui() { Destroy(); }

// An extension is kept only if the functions called here are present, so later code tests just the
// pointer.
void ClapGui::FindHostExtensions() {
    if (!host_ || !host_->get_extension) return;
    const auto* t = static_cast<const clap_host_timer_support_t*>(host_->get_extension(host_, CLAP_EXT_TIMER_SUPPORT));
    timers_ = t && t->register_timer && t->unregister_timer ? t : nullptr;
    const auto* f = static_cast<const ClapHostPosixFd*>(host_->get_extension(host_, kClapExtPosixFd));
    fds_ = f && f->register_fd && f->unregister_fd ? f : nullptr;
    const auto* p = static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    params_ = p && p->request_flush ? p : nullptr;
}

bool ClapGui::ApiSupported(const char* api, bool floating) {
    return api && !floating && std::strcmp(api, kApi) == 0 && HostedPanel::SupportsApi(api);
}

const char* ClapGui::PreferredApi() { return kApi; }

bool ClapGui::Create(const char* api, bool floating) {
    if (panel_ || !ApiSupported(api, floating)) return false;
#ifndef _WIN32
    // The panel runs from the host's loop only: without its timer, no panel.
    if (!timers_) return false;
#endif
    // The panel holds `this` for its edit callbacks, so this object must stay at its address while
    // the panel exists.
    panel_.reset(new (std::nothrow) HostedPanel(sideChain_, variant_, PanelEditEvents{Begin, Changed, End, this}));
    if (!panel_) return false;
    // The values the Engine holds now, and from here on those it publishes.
    bridge_.SetOpen(true);
    return true;
}

void ClapGui::Destroy() {
    if (!panel_) return;
    Watch(false);
    bridge_.SetOpen(false);
    panel_.reset();
    parented_ = false;
}

bool ClapGui::SetScale(double scale) {
    // Written as a negated range test so that NaN is refused too: 1.5 passes, 0.5 does not.
    if (!panel_ || !(scale >= 1.0 && scale <= 4.0)) return false;
    scale_ = scale;
    return panel_->SetScale(scale);
}

bool ClapGui::GetSize(uint32_t* width, uint32_t* height) const {
    if (!panel_ || !width || !height) return false;
    // Before SetParent there is no window to measure, so the size comes from the stored scale.
    if (panel_->IsOpen())
        panel_->Size(width, height);
    else
        HostedPanel::SizeAt(scale_, width, height);
    return true;
}

// Resizes nothing: true only when the size asked for is the one the panel already has.
bool ClapGui::SetSize(uint32_t width, uint32_t height) const {
    uint32_t w = 0, h = 0;
    return GetSize(&w, &h) && w == width && h == height;
}

bool ClapGui::SetParent(const clap_window_t* window) {
    if (!panel_ || parented_ || !window || !window->api || std::strcmp(window->api, kApi) != 0) return false;
#ifdef _WIN32
    const uintptr_t parent = reinterpret_cast<uintptr_t>(window->win32);
#else
    const uintptr_t parent = static_cast<uintptr_t>(window->x11);
#endif
    if (parent == 0) return false;
    std::string why;
    if (!panel_->Open(parent, scale_, &why)) {
        std::fprintf(stderr, "Quorvanel: the panel cannot open: %s\n", why.c_str());
        return false;
    }
    // Set only after a successful open, so a failed call can be repeated on the same panel.
    parented_ = true;
    Watch(true);
    return true;
}

bool ClapGui::Show() {
    if (!parented_ || !panel_->IsOpen()) return false;
    panel_->Show(true);
    // On the screen now, not at the timer's next tick; false if the host's window went.
    if (!panel_->Tick() && !panel_->IsOpen()) return false;
    Watch(true);
    return true;
}

bool ClapGui::Hide() {
    if (!parented_ || !panel_->IsOpen()) return false;
    panel_->Show(false);
    // Once more, with no timer to come: the window is taken off the screen now.
    panel_->Tick();
    Watch(false);
    return true;
}

// Safe to repeat: SetParent and Show both call it with true, and the second call registers only
// what is not yet registered. The timer and descriptor are tracked separately, so if one is
// refused the other still works, and a later call tries again.
void ClapGui::Watch(bool on) {
    if (on && timer_ == CLAP_INVALID_ID && timers_) {
        clap_id id = CLAP_INVALID_ID;
        if (timers_->register_timer(host_, kTimerMs, &id)) timer_ = id;
    } else if (!on && timer_ != CLAP_INVALID_ID) {
        timers_->unregister_timer(host_, timer_);
        timer_ = CLAP_INVALID_ID;
    }
    const int fd = on && panel_ ? panel_->Fd() : -1;
    if (on && watchedFd_ < 0 && fds_ && fd >= 0) {
        if (fds_->register_fd(host_, fd, kClapFdRead)) watchedFd_ = fd;
    } else if (!on && watchedFd_ >= 0) {
        // Uses the remembered descriptor, since the panel may already have closed and no longer
        // report it.
        fds_->unregister_fd(host_, watchedFd_);
        watchedFd_ = -1;
    }
}

// Callers check panel_ first; it is used here without a test.
void ClapGui::Run() {
    BridgeValues values;
    if (bridge_.Published(&values)) {
        for (int32_t s = 0; s < kBridgeSlots; ++s) panel_->Adopt(NumberOfBridgeSlot(s), values.v[s]);
        panel_->ShowMeter(values.meterWidth);
    }
    // The host's window went: the panel is closed, nothing more to watch.
    if (!panel_->Tick() && !panel_->IsOpen()) Watch(false);
}

void ClapGui::OnTimer(clap_id timer) {
    // A tick for a timer already given up no longer matches timer_ and is ignored.
    if (panel_ && timer != CLAP_INVALID_ID && timer == timer_) Run();
}

void ClapGui::OnFd(int fd, ClapFdFlags) {
    if (panel_ && fd >= 0 && fd == watchedFd_) Run();
}

void ClapGui::StateLoaded(const uint8_t* chunk, size_t bytes) {
    if (panel_) panel_->AdoptChunk(chunk, bytes);
}

// While processing, the next process call empties the bridge, so no request is needed.
void ClapGui::AskForFlush() {
    if (params_ && !processing_.load(std::memory_order_acquire)) params_->request_flush(host_);
}

void ClapGui::Begin(void* self, int32_t number) {
    auto* g = static_cast<ClapGui*>(self);
    // The edit enters the bridge before the flush is requested, so that flush can find it.
    g->bridge_.Begin(number);
    g->AskForFlush();
}

void ClapGui::Changed(void* self, int32_t number, int32_t value) {
    auto* g = static_cast<ClapGui*>(self);
    g->bridge_.Edit(number, value);
    g->AskForFlush();
}

void ClapGui::End(void* self) {
    auto* g = static_cast<ClapGui*>(self);
    g->bridge_.End();
    g->AskForFlush();
}

}  // namespace qv::formats
