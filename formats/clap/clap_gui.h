// The panel of one CLAP plug-in instance, as the gui extension shows it:
// embedded in a window of the host's ("x11" on Linux, "win32" on Windows),
// never floating, on the host's main thread.
//
// On Linux the panel runs from the host's loop: the host's timer (the
// extension timer-support, which create requires) and, where the host offers
// posix-fd-support, the X connection's descriptor; nothing here waits or
// starts a thread. On Windows the host's message loop runs the panel window,
// and the timer, when the host has one, brings the Engine's values over.
//
// The panel shows a mirror of the plug-in's values (formats/panel/
// hosted_panel.h). Its edits go into the PanelBridge, which the audio thread
// empties (or the main thread through flush, which the host is asked for
// while the plug-in is not processing); on each timer tick the values the
// audio thread published come back and the panel is run.
//
// Any call order has a defined answer: calls before create or after destroy
// do nothing (false), a second create or set_parent is refused, destroy
// stops the timer and the descriptor's watch before the window goes.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include <clap/ext/gui.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>
#include "formats/clap/posix_fd.h"
#include "formats/engine.h"
#include "formats/panel_bridge.h"

namespace qv::formats {

class HostedPanel;

class ClapGui {
public:
    // `processing`: whether the audio thread runs process calls now (else
    // the host is asked to flush after an edit).
    ClapGui(const clap_host_t* host, bool sideChain, Variant variant, PanelBridge& bridge,
            const std::atomic<bool>& processing);
    ~ClapGui();
    ClapGui(const ClapGui&) = delete;
    ClapGui& operator=(const ClapGui&) = delete;

    // The host's extensions, asked for once the plug-in is initialised.
    void FindHostExtensions();

    // The gui extension's calls.
    static bool ApiSupported(const char* api, bool floating);
    static const char* PreferredApi();
    bool Create(const char* api, bool floating);
    void Destroy();
    bool SetScale(double scale);
    bool GetSize(uint32_t* width, uint32_t* height) const;
    bool SetSize(uint32_t width, uint32_t height) const;
    bool SetParent(const clap_window_t* window);
    bool Show();
    bool Hide();

    // The host's timer and descriptor calls.
    void OnTimer(clap_id timer);
    void OnFd(int fd, ClapFdFlags flags);
    // A state the host loaded (the chunk as saved): the panel shows it.
    void StateLoaded(const uint8_t* chunk, size_t bytes);

    bool Created() const { return panel_ != nullptr; }

private:
    static void Begin(void* self, int32_t number);
    static void Changed(void* self, int32_t number, int32_t value);
    static void End(void* self);
    void AskForFlush();
    // The timer and the descriptor's watch, on while the panel is shown.
    void Watch(bool on);
    void Run();

    const clap_host_t* host_;
    bool sideChain_;
    Variant variant_;
    PanelBridge& bridge_;
    const std::atomic<bool>& processing_;
    const clap_host_timer_support_t* timers_ = nullptr;
    const ClapHostPosixFd* fds_ = nullptr;
    const clap_host_params_t* params_ = nullptr;

    std::unique_ptr<HostedPanel> panel_;
    double scale_ = 1.0;
    bool parented_ = false;
    clap_id timer_ = CLAP_INVALID_ID;
    int watchedFd_ = -1;
};

}  // namespace qv::formats
