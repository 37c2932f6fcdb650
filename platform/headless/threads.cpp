// Headless threads and time: threads start suspended, resume and suspend
// themselves by a count, and keep their exit code until the handle is closed.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/headless/hooks.h"
#include "platform/headless/internal.h"
#include "platform/platform.h"

namespace pl {

namespace {

// Runs up to sixteen threads from a fixed table in which a slot's suspend count decides when its
// thread may go on. A new thread parks in ThreadMain until ResumeThread brings its count to zero,
// and SuspendSelf parks it again the same way. One mutex guards the table, and all waiters share
// one condition variable, so after a wake-up each tests its own slot again.
constexpr int kMaxThreads = 16;

struct ThreadEntry {
    bool used = false;
    std::thread thread;
    int32_t suspendCount = 0;
    uint32_t exitCode = kStillActive;
};

std::mutex g_tlock;
std::condition_variable g_tcv;
ThreadEntry g_threads[kMaxThreads];  // handle = index + 1
thread_local int t_threadIndex = -1;

void ThreadMain(int index, ThreadProc proc, void* arg) {
    t_threadIndex = index;
    {
        std::unique_lock<std::mutex> lock(g_tlock);
        g_tcv.wait(lock, [&] { return g_threads[index].suspendCount == 0; });
    }
    // Called without g_tlock, because proc may itself call SuspendSelf or ResumeThread, which take
    // it, and std::mutex is not recursive.
    uint32_t code = proc(arg);
    std::lock_guard<std::mutex> hold(g_tlock);
    g_threads[index].exitCode = code;
    g_tcv.notify_all();
}

}  // namespace

Thread CreateSuspendedThread(ThreadProc proc, void* arg) {
    if (!detail::MayAcquire(hooks::kThreadObjects)) return 0;
    std::lock_guard<std::mutex> hold(g_tlock);
    for (int i = 0; i < kMaxThreads; ++i) {
        if (g_threads[i].used) continue;
        g_threads[i].used = true;
        g_threads[i].suspendCount = 1;
        g_threads[i].exitCode = kStillActive;
        // Assigning over a joinable std::thread would end the process; CloseThread empties this
        // object before it clears used. The new thread cannot pass g_tlock until this function
        // returns.
        g_threads[i].thread = std::thread(ThreadMain, i, proc, arg);
        return static_cast<Thread>(i + 1);
    }
    return 0;
}

bool ResumeThread(Thread t) {
    std::lock_guard<std::mutex> hold(g_tlock);
    if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return false;
    // The count stops at zero, so resuming a running thread is not saved up for its next
    // SuspendSelf.
    if (g_threads[t - 1].suspendCount > 0) --g_threads[t - 1].suspendCount;
    g_tcv.notify_all();
    return true;
}

void SuspendSelf() {
    int i = t_threadIndex;
    if (i < 0) return;  // only threads made here can suspend themselves
    std::unique_lock<std::mutex> lock(g_tlock);
    ++g_threads[i].suspendCount;
    g_tcv.wait(lock, [&] { return g_threads[i].suspendCount == 0; });
}

uint32_t ThreadExitCode(Thread t) {
    std::lock_guard<std::mutex> hold(g_tlock);
    if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return 0;
    return g_threads[t - 1].exitCode;
}

void CloseThread(Thread t) {
    std::thread finished;
    {
        std::lock_guard<std::mutex> hold(g_tlock);
        if (t == 0 || t > kMaxThreads || !g_threads[t - 1].used) return;
        ThreadEntry& e = g_threads[t - 1];
        // Moved out so that the join below runs without g_tlock, which ThreadMain needs to store
        // its exit code.
        finished = std::move(e.thread);
        e.used = false;
    }
    // A handle closed on a running thread lets it run on by itself.
    if (finished.joinable()) {
        if (std::this_thread::get_id() == finished.get_id())
            finished.detach();
        else
            finished.join();
    }
}

void Sleep(uint32_t ms) {
    detail::NoteWait();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t TickCount() {
    using namespace std::chrono;
    // Wraps after 2^32 ms, about 49.7 days; an unsigned difference of two readings survives one
    // wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace hooks {

int32_t LiveThreads() {
    std::lock_guard<std::mutex> hold(g_tlock);
    int32_t n = 0;
    for (auto& t : g_threads) n += t.used ? 1 : 0;
    return n;
}

}  // namespace hooks
}  // namespace pl
