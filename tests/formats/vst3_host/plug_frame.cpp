/*
 * Plays the host to a plug-in's view: it answers the view's calls through C function tables,
 * records what was asked, and calls the view's handlers on the caller's thread. Both faces, frame
 * and run loop, lead through Of to the same object, so they share one reference count. Registering
 * only stores a handler; its callback comes from Run, which waits and then serves descriptors
 * before timers.
 */
#include "plug_frame.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#endif

namespace qvvst3 {
namespace {

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

PlugFrame* Of(void* self) { return static_cast<Face<PlugFrame>*>(self)->object; }

}  // namespace

PlugFrame::PlugFrame(bool runLoop) : runLoop_(runLoop) {
    // The tables are shared by all instances; each face pairs one with `this`, so the object must
    // stay where it was built.
    static const v3_plugin_frame_cpp frame = {{Query, Ref, Unref}, {ResizeView}};
    static const v3_run_loop_cpp loop = {{Query, Ref, Unref},
                                         {RegisterFd, UnregisterFd, RegisterTimer, UnregisterTimer}};
    frame_ = Face<PlugFrame>{&frame, this};
    loop_ = Face<PlugFrame>{&loop, this};
}

PlugFrame::~PlugFrame() = default;

v3_result V3_API PlugFrame::Query(void* self, const v3_tuid iid, void** obj) {
    PlugFrame* f = Of(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid))
        face = &f->frame_;
    else if (f->runLoop_ && v3_tuid_match(iid, v3_run_loop_iid))
        face = &f->loop_;
    // On no match the caller's pointer becomes null and the count stays as it was.
    if (obj) *obj = face;
    if (!face) return V3_NO_INTERFACE;
    ++f->refs_;
    return V3_OK;
}

// Counting only: reaching zero frees nothing, since the object belongs to whoever built it.
uint32_t V3_API PlugFrame::Ref(void* self) { return static_cast<uint32_t>(++Of(self)->refs_); }
uint32_t V3_API PlugFrame::Unref(void* self) { return static_cast<uint32_t>(--Of(self)->refs_); }

v3_result V3_API PlugFrame::ResizeView(void* self, v3_plugin_view** view, v3_view_rect* rect) {
    if (!view || !rect) return V3_INVALID_ARG;
    Of(self)->resizes_.push_back(*rect);
    // As a host does once its window has the size.
    return v3_cpp_obj(view)->on_size(view, rect);
}

bool PlugFrame::HasTimer(v3_timer_handler** h) const {
    return std::any_of(timers_.begin(), timers_.end(), [h](const Timer& t) { return t.handler == h; });
}

bool PlugFrame::HasFd(v3_event_handler** h) const {
    return std::any_of(fds_.begin(), fds_.end(), [h](const Fd& f) { return f.handler == h; });
}

v3_result V3_API PlugFrame::RegisterFd(void* self, v3_event_handler** handler, int fd) {
    PlugFrame* f = Of(self);
    // One registration per handler, so UnregisterFd can find the entry by handler alone.
    if (!handler || fd < 0 || f->HasFd(handler)) return V3_INVALID_ARG;
    v3_cpp_obj_ref(handler);
    f->fds_.push_back(Fd{handler, fd});
    return V3_OK;
}

v3_result V3_API PlugFrame::UnregisterFd(void* self, v3_event_handler** handler) {
    PlugFrame* f = Of(self);
    auto it = std::find_if(f->fds_.begin(), f->fds_.end(), [handler](const Fd& x) { return x.handler == handler; });
    if (it == f->fds_.end()) return V3_INVALID_ARG;
#if !defined(_WIN32)
    // fcntl fails on a number that is no longer open, which shows the view closed it before
    // leaving.
    if (fcntl(it->fd, F_GETFD) == -1) ++f->closedWhileRegistered_;
#endif
    // Out of the list before the reference is dropped, as the unref may destroy the handler.
    f->fds_.erase(it);
    v3_cpp_obj_unref(handler);
    return V3_OK;
}

v3_result V3_API PlugFrame::RegisterTimer(void* self, v3_timer_handler** handler, uint64_t ms) {
    PlugFrame* f = Of(self);
    if (!handler || ms == 0 || f->HasTimer(handler)) return V3_INVALID_ARG;
    v3_cpp_obj_ref(handler);
    f->timers_.push_back(Timer{handler, ms, NowMs() + static_cast<int64_t>(ms)});
    return V3_OK;
}

v3_result V3_API PlugFrame::UnregisterTimer(void* self, v3_timer_handler** handler) {
    PlugFrame* f = Of(self);
    auto it =
        std::find_if(f->timers_.begin(), f->timers_.end(), [handler](const Timer& t) { return t.handler == handler; });
    if (it == f->timers_.end()) return V3_INVALID_ARG;
    f->timers_.erase(it);
    v3_cpp_obj_unref(handler);
    return V3_OK;
}

void PlugFrame::Run(int ms) {
    const int64_t until = NowMs() + ms;
    for (;;) {
        const int64_t now = NowMs();
        if (now >= until) return;
        int64_t wait = until - now;
        // Sleep no longer than the nearest timer: with 100 ms left and timers due in 16 and 40,
        // wait is 16; an overdue one makes it 0.
        for (const Timer& t : timers_) wait = std::min(wait, std::max<int64_t>(0, t.due - now));
#if defined(_WIN32)
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
#else
        // Copies, because a handler may change fds_ while the results are being walked.
        std::vector<pollfd> polled;
        std::vector<v3_event_handler**> owners;
        for (const Fd& f : fds_) {
            polled.push_back(pollfd{f.fd, POLLIN, 0});
            owners.push_back(f.handler);
        }
        if (poll(polled.data(), polled.size(), static_cast<int>(wait)) > 0)
            for (size_t i = 0; i < polled.size(); ++i)
                // Only while still registered: an earlier handler may have left.
                if (polled[i].revents != 0 && HasFd(owners[i])) {
                    // poll reports a closed descriptor here instead of failing; the count rises at
                    // each poll that finds one.
                    if (polled[i].revents & POLLNVAL) ++closedWhileRegistered_;
                    ++fdCalls_;
                    v3_cpp_obj(owners[i])->on_fd_is_set(owners[i], polled[i].fd);
                }
#endif
        // Timers are collected and re-armed before any is called, as on_timer may change timers_
        // under the loop. The next due time counts from now, so missed ticks are dropped: a 10 ms
        // timer served 35 ms late runs once, then 10 ms later.
        std::vector<v3_timer_handler**> due;
        for (Timer& t : timers_)
            if (t.due <= NowMs()) {
                due.push_back(t.handler);
                t.due = NowMs() + static_cast<int64_t>(t.ms);
            }
        for (v3_timer_handler** h : due)
            if (HasTimer(h)) {
                ++timerCalls_;
                v3_cpp_obj(h)->on_timer(h);
            }
    }
}

}  // namespace qvvst3
