#include "host/workers.h"

#include <atomic>

#include "panel/panel.h"
#include "platform/platform.h"

namespace qv {

WorkerWords g_workers;

namespace {

pl::Thread g_dragThread = 0;
pl::Thread g_meterThread = 0;
std::atomic<uint32_t> g_meterPasses{0};
std::atomic<uint32_t> g_dragTicks{0};

inline int32_t Load(int32_t& w) { return std::atomic_ref<int32_t>(w).load(std::memory_order_acquire); }
inline void Store(int32_t& w, int32_t v) { std::atomic_ref<int32_t>(w).store(v, std::memory_order_release); }

uint32_t DragThreadMain(void*) {
    while (!Load(g_workers.dragStop)) {
        DragStep();
        g_dragTicks.fetch_add(1, std::memory_order_relaxed);
        // A thread asked to stop does not suspend itself again.
        if (Load(g_workers.dragSuspend) == 1 && !Load(g_workers.dragStop)) {
            Store(g_workers.dragSuspend, 0);
            pl::SuspendSelf();
        } else {
            pl::Sleep(80);
        }
    }
    return 0;
}

uint32_t MeterThreadMain(void*) {
    while (!Load(g_workers.meterStop)) {
        Store(g_workers.meterRunning, 1);
        Store(g_workers.meterSuspend, 1);  // the pass begins with the suspend request
        MeterPass(&g_workers.meterStop);
        g_meterPasses.fetch_add(1, std::memory_order_relaxed);
        if (Load(g_workers.meterSuspend) == 1 && !Load(g_workers.meterStop)) {
            Store(g_workers.meterSuspend, 0);
            Store(g_workers.meterRunning, 0);
            pl::SuspendSelf();
        }
    }
    Store(g_workers.meterRunning, 0);
    return 0;
}

void StopOne(pl::Thread& t, int32_t& stop) {
    if (!t) return;
    Store(stop, 1);
    // Resumed again on every poll, so that a thread that was about to suspend
    // itself when the flag went up still wakes; sends from the thread to this
    // one are served meanwhile.
    while (pl::ResumeThread(t), pl::ThreadExitCode(t) == pl::kStillActive) {
        pl::ServeSentMessages();
        pl::Sleep(1);
    }
    pl::CloseThread(t);
    t = 0;
}

}  // namespace

void CreateWorkers() {
    g_workers = WorkerWords{};
    g_meterPasses = 0;
    g_dragTicks = 0;
    g_dragThread = pl::CreateSuspendedThread(DragThreadMain, nullptr);
    g_meterThread = pl::CreateSuspendedThread(MeterThreadMain, nullptr);
}

void StopWorkers() {
    StopOne(g_dragThread, g_workers.dragStop);
    StopOne(g_meterThread, g_workers.meterStop);
}

void WakeMeter() {
    if (!g_meterThread || Load(g_workers.meterRunning) != 0) return;
    Store(g_workers.meterSuspend, 0);
    pl::ResumeThread(g_meterThread);
}

void WakeDrag() {
    if (!g_dragThread) return;
    Store(g_workers.dragSuspend, 0);
    pl::ResumeThread(g_dragThread);
}

void EndDrag() { Store(g_workers.dragSuspend, 1); }

uint32_t MeterPassCount() { return g_meterPasses.load(std::memory_order_relaxed); }
uint32_t DragTickCount() { return g_dragTicks.load(std::memory_order_relaxed); }

}  // namespace qv
