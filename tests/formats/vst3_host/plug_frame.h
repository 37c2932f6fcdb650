// The host's side of a plug-in's editor: the frame a view is set in
// (IPlugFrame: the sizes the view asks for) and, where the host offers one,
// its run loop (IRunLoop, Linux): the timers and descriptors a view
// registers, driven by Run on the test's thread as a host's GUI loop does.
#pragma once
#include <travesty/view.h>

#include <cstdint>
#include <vector>

#include "vst3_host.h"

namespace qvvst3 {

class PlugFrame {
public:
    // `runLoop` false: a host whose frame offers no run loop.
    explicit PlugFrame(bool runLoop = true);
    ~PlugFrame();
    PlugFrame(const PlugFrame&) = delete;
    PlugFrame& operator=(const PlugFrame&) = delete;

    v3_plugin_frame** Get() { return reinterpret_cast<v3_plugin_frame**>(&frame_); }
    // The sizes the view asked for (resizeView), in order.
    const std::vector<v3_view_rect>& Resizes() const { return resizes_; }
    // References the plug-in holds on the frame and the run loop.
    int32_t Refs() const { return refs_; }

    // For `ms` milliseconds: each registered descriptor's handler when it is
    // readable, each timer when it is due. A handler may register or
    // unregister any of them meanwhile.
    void Run(int ms);
    size_t Timers() const { return timers_.size(); }
    size_t FdHandlers() const { return fds_.size(); }
    // The calls made so far.
    uint64_t TimerCalls() const { return timerCalls_; }
    uint64_t FdCalls() const { return fdCalls_; }
    // Descriptors found closed while still registered (at a poll, or when
    // their handler left): a view that closed its connection first.
    uint32_t ClosedWhileRegistered() const { return closedWhileRegistered_; }

private:
    struct Timer {
        v3_timer_handler** handler;
        uint64_t ms;
        int64_t due;  // steady clock, ms
    };
    struct Fd {
        v3_event_handler** handler;
        int fd;
    };
    static v3_result V3_API Query(void* self, const v3_tuid iid, void** obj);
    static uint32_t V3_API Ref(void* self);
    static uint32_t V3_API Unref(void* self);
    static v3_result V3_API ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect);
    static v3_result V3_API RegisterFd(void* self, v3_event_handler** handler, int fd);
    static v3_result V3_API UnregisterFd(void* self, v3_event_handler** handler);
    static v3_result V3_API RegisterTimer(void* self, v3_timer_handler** handler, uint64_t ms);
    static v3_result V3_API UnregisterTimer(void* self, v3_timer_handler** handler);
    bool HasTimer(v3_timer_handler** h) const;
    bool HasFd(v3_event_handler** h) const;

    Face<PlugFrame> frame_;
    Face<PlugFrame> loop_;
    bool runLoop_;
    int32_t refs_ = 0;
    std::vector<v3_view_rect> resizes_;
    std::vector<Timer> timers_;
    std::vector<Fd> fds_;
    uint64_t timerCalls_ = 0, fdCalls_ = 0;
    uint32_t closedWhileRegistered_ = 0;
};

}  // namespace qvvst3
