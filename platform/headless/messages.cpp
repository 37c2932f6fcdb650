// Headless messages and queues: each thread that touches a window or a queue
// has one; sent messages run on the owner's thread while the sender waits and
// still answers what is sent to it; paints are made when a queue is empty;
// due timers are posted when their thread looks at its queue.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/headless/window_table.h"
#include "platform/platform.h"

namespace pl {
namespace detail {

std::mutex g_qlock;
std::condition_variable g_qcv;

namespace {

using Clock = std::chrono::steady_clock;

// The running timers, with g_qlock held. A timer belongs to the queue of its
// window's thread.
struct TimerEntry {
    Wnd wnd;
    uint32_t id;
    uint32_t interval;
    Clock::time_point due;
    std::shared_ptr<ThreadQueue> queue;
};
std::vector<TimerEntry> g_timers;

struct QueueHolder {
    std::shared_ptr<ThreadQueue> q = std::make_shared<ThreadQueue>();
    ~QueueHolder() {
        std::lock_guard<std::mutex> hold(g_qlock);
        q->alive = false;
        // Anyone still waiting on this thread gets no answer.
        for (SentItem* item : q->sent) item->done = true;
        q->sent.clear();
        std::erase_if(g_timers, [&](const TimerEntry& t) { return t.queue == q; });
        g_qcv.notify_all();
    }
};
thread_local QueueHolder t_queue;

// How deep this thread is in window procedures, and its waits from there.
thread_local int t_procDepth = 0;
thread_local uint64_t t_nestedWaits = 0;
struct InProcedure {
    InProcedure() { ++t_procDepth; }
    ~InProcedure() { --t_procDepth; }
    InProcedure(const InProcedure&) = delete;
    InProcedure& operator=(const InProcedure&) = delete;
};

// With g_qlock held: the due timers of this thread's queue become posted
// messages, one waiting per timer at most, and start their next interval.
void PostDueTimers(ThreadQueue* me) {
    const Clock::time_point now = Clock::now();
    for (TimerEntry& t : g_timers) {
        if (t.queue.get() != me || t.due > now) continue;
        t.due = now + std::chrono::milliseconds(t.interval);
        const bool waiting = std::any_of(me->posted.begin(), me->posted.end(), [&](const Msg& m) {
            return m.wnd == t.wnd && m.message == kWmTimer && m.wp == t.id;
        });
        if (!waiting) me->posted.push_back(Msg{t.wnd, kWmTimer, static_cast<WParam>(t.id), 0});
    }
}

// With g_qlock held: when this thread's next timer is due; `none` when it has none.
Clock::time_point NextTimer(ThreadQueue* me, Clock::time_point none) {
    Clock::time_point next = none;
    for (const TimerEntry& t : g_timers)
        if (t.queue.get() == me && t.due < next) next = t.due;
    return next;
}

}  // namespace

void NoteWait() {
    if (t_procDepth > 0) ++t_nestedWaits;
}

void ForgetWindowTimers(Wnd w) {
    std::lock_guard<std::mutex> hold(g_qlock);
    std::erase_if(g_timers, [&](const TimerEntry& t) { return t.wnd == w; });
}

ThreadQueue* CurrentQueue() { return t_queue.q.get(); }
std::shared_ptr<ThreadQueue> CurrentQueueShared() { return t_queue.q; }

void ServeLocked(std::unique_lock<std::mutex>& lock) {
    ThreadQueue* me = CurrentQueue();
    while (!me->sent.empty()) {
        SentItem* item = me->sent.front();
        me->sent.pop_front();
        lock.unlock();
        WndProc proc = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(g_lock);
            if (WindowEntry* e = Find(item->wnd)) proc = e->proc;
        }
        Result r = 0;
        if (proc) {
            InProcedure in;
            r = proc(item->wnd, item->msg, item->wp, item->lp);
        }
        lock.lock();
        item->result = r;
        item->done = true;
        g_qcv.notify_all();
    }
}

}  // namespace detail

using namespace detail;

namespace {
constexpr int kMaxMessages = 64;
char g_messages[kMaxMessages][64];
}  // namespace

uint32_t RegisterMessage(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (int i = 0; i < kMaxMessages; ++i)
        if (g_messages[i][0] && std::strcmp(g_messages[i], name) == 0) return 0xC000u + static_cast<uint32_t>(i);
    for (int i = 0; i < kMaxMessages; ++i) {
        if (!g_messages[i][0]) {
            std::strncpy(g_messages[i], name, sizeof g_messages[i] - 1);
            return 0xC000u + static_cast<uint32_t>(i);
        }
    }
    return 0;
}

Result SendMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    WndProc proc;
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return 0;
        proc = e->proc;
        owner = e->queue;
    }
    if (owner.get() == CurrentQueue()) {
        InProcedure in;
        return proc(w, msg, wp, lp);
    }
    NoteWait();
    SentItem item{w, msg, wp, lp, 0, false};
    std::unique_lock<std::mutex> lock(g_qlock);
    if (!owner->alive) return 0;
    owner->sent.push_back(&item);
    g_qcv.notify_all();
    for (;;) {
        ServeLocked(lock);  // a thread that waits still answers what is sent to it
        if (item.done) return item.result;
        g_qcv.wait(lock);
    }
}

bool PostMessage(Wnd w, uint32_t msg, WParam wp, LParam lp) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        owner = e->queue;
    }
    std::lock_guard<std::mutex> hold(g_qlock);
    if (!owner->alive) return false;
    owner->posted.push_back(Msg{w, msg, wp, lp});
    g_qcv.notify_all();
    return true;
}

void PostQuitMessage(int32_t code) {
    std::lock_guard<std::mutex> hold(g_qlock);
    CurrentQueue()->quit = true;
    CurrentQueue()->quitCode = code;
    g_qcv.notify_all();
}

namespace {
// A window of this thread that waits for its paint (of those `accept`ed,
// when given); 0 when none.
Wnd PendingPaint(bool (*accept)(Wnd, void*) = nullptr, void* arg = nullptr) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    for (auto& e : g_windows)
        if (e.live && e.invalid && e.queue.get() == CurrentQueue() && (!accept || accept(e.handle, arg)))
            return e.handle;
    return 0;
}

// Posted messages first (due timers among them), then the quit message,
// then paints (which stay until the window is validated).
bool TakePosted(Msg* m, bool remove) {
    ThreadQueue* me = CurrentQueue();
    PostDueTimers(me);
    if (!me->posted.empty()) {
        *m = me->posted.front();
        if (remove) me->posted.pop_front();
        return true;
    }
    if (me->quit) {
        *m = Msg{0, kMsgQuit, static_cast<WParam>(me->quitCode), 0};
        if (remove) me->quit = false;
        return true;
    }
    if (Wnd w = PendingPaint()) {
        *m = Msg{w, kWmPaint, 0, 0};
        return true;
    }
    return false;
}
}  // namespace

namespace detail {
bool TakePostedFor(Msg* m, bool (*accept)(Wnd, void*), void* arg) {
    ThreadQueue* me = CurrentQueue();
    // Due timers too: a presenter's Tick is the only pump an event-driven panel has.
    PostDueTimers(me);
    for (auto it = me->posted.begin(); it != me->posted.end(); ++it) {
        if (!accept(it->wnd, arg)) continue;
        *m = *it;
        me->posted.erase(it);
        return true;
    }
    if (Wnd w = PendingPaint(accept, arg)) {
        *m = Msg{w, kWmPaint, 0, 0};
        return true;
    }
    return false;
}
}  // namespace detail

bool PeekMessage(Msg* m, bool remove) {
    NoteWait();
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
    return TakePosted(m, remove);
}

bool PeekMessageRange(Msg* m, uint32_t first, uint32_t last, bool remove) {
    NoteWait();
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
    ThreadQueue* me = CurrentQueue();
    PostDueTimers(me);
    for (auto it = me->posted.begin(); it != me->posted.end(); ++it) {
        if (it->message < first || it->message > last) continue;
        *m = *it;
        if (remove) me->posted.erase(it);
        return true;
    }
    return false;
}

bool GetMessage(Msg* m) {
    NoteWait();
    std::unique_lock<std::mutex> lock(g_qlock);
    ThreadQueue* me = CurrentQueue();
    for (;;) {
        ServeLocked(lock);
        if (TakePosted(m, true)) return m->message != kMsgQuit;
        const Clock::time_point next = NextTimer(me, Clock::time_point::max());
        if (next == Clock::time_point::max())
            g_qcv.wait(lock);
        else
            g_qcv.wait_until(lock, next);
    }
}

void TranslateMessage(const Msg*) {}

Result DispatchMessage(const Msg* m) {
    if (m->message == kMsgQuit || m->wnd == 0) return 0;
    WndProc proc;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(m->wnd);
        if (!e) return 0;
        proc = e->proc;
    }
    InProcedure in;
    return proc(m->wnd, m->message, m->wp, m->lp);
}

bool WaitMessage(uint32_t timeoutMs) {
    NoteWait();
    std::unique_lock<std::mutex> lock(g_qlock);
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    ThreadQueue* me = CurrentQueue();
    auto arrived = [&] {
        ServeLocked(lock);
        PostDueTimers(me);
        return !me->posted.empty() || me->quit || PendingPaint();
    };
    for (;;) {
        if (arrived()) return true;
        // Woken by a message, by this thread's next timer or by the end of the wait.
        if (g_qcv.wait_until(lock, NextTimer(me, until)) == std::cv_status::timeout && Clock::now() >= until)
            return arrived();
    }
}

void ServeSentMessages() {
    NoteWait();
    std::unique_lock<std::mutex> lock(g_qlock);
    ServeLocked(lock);
}

bool SetTimer(Wnd w, uint32_t id, uint32_t ms) {
    std::shared_ptr<ThreadQueue> owner;
    {
        std::lock_guard<std::recursive_mutex> hold(g_lock);
        WindowEntry* e = Find(w);
        if (!e) return false;
        owner = e->queue;
    }
    if (owner.get() != CurrentQueue()) return false;  // another thread's window
    const uint32_t interval = ms < 10 ? 10 : ms;
    const Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    std::lock_guard<std::mutex> hold(g_qlock);
    for (TimerEntry& t : g_timers)
        if (t.wnd == w && t.id == id) {
            t.interval = interval;
            t.due = due;
            return true;
        }
    g_timers.push_back(TimerEntry{w, id, interval, due, owner});
    return true;
}

bool KillTimer(Wnd w, uint32_t id) {
    std::lock_guard<std::mutex> hold(g_qlock);
    const size_t before = g_timers.size();
    std::erase_if(g_timers,
                  [&](const TimerEntry& t) { return t.wnd == w && t.id == id && t.queue.get() == CurrentQueue(); });
    return g_timers.size() != before;
}

namespace hooks {

uint64_t NestedWaits() { return t_nestedWaits; }

int32_t LiveTimers() {
    std::lock_guard<std::mutex> hold(g_qlock);
    return static_cast<int32_t>(g_timers.size());
}

bool PumpUntil(bool (*done)(void*), void* arg, uint32_t timeoutMs) {
    uint32_t start = TickCount();
    for (;;) {
        Msg m;
        while (PeekMessage(&m, true)) DispatchMessage(&m);
        if (done(arg)) return true;
        uint32_t spent = TickCount() - start;
        if (spent >= timeoutMs) return done(arg);
        WaitMessage(timeoutMs - spent < 5 ? timeoutMs - spent : 5);
    }
}

void InjectMouse(Wnd w, uint32_t msg, int32_t x, int32_t y, WParam keys) {
    Point p{x, y};
    if (ClientToScreen(w, &p)) SetCursorPos(p.x, p.y);
    PostMessage(w, msg, keys, MakeLParam(x, y));
}

void InjectKey(Wnd w, uint32_t virtualKey) { PostMessage(w, kWmKeyDown, virtualKey, 1); }

}  // namespace hooks
}  // namespace pl
