#include "host/workers.h"

#include "host/meter.h"
#include "panel/panel.h"
#include "platform/platform.h"

namespace qv {

WorkerWords g_workers;

namespace {

pl::Thread g_dragThread = 0;
pl::Thread g_meterThread = 0;
// Each counted up by its own worker alone, and set to 0 before the workers start.
SharedU32 g_meterPasses = 0;
SharedU32 g_dragTicks = 0;

uint32_t DragThreadMain(void*) {
    while (!g_workers.dragStop) {
        DragStep();
        ++g_dragTicks;
        // A thread asked to stop does not suspend itself again.
        if (g_workers.dragSuspend == 1 && !g_workers.dragStop) {
            g_workers.dragSuspend = 0;
            pl::SuspendSelf();
        } else {
            pl::Sleep(80);
        }
    }
    return 0;
}

uint32_t MeterThreadMain(void*) {
    while (!g_workers.meterStop) {
        g_workers.meterRunning = 1;
        g_workers.meterSuspend = 1;  // the pass begins with the suspend request
        MeterPass(&g_workers.meterStop);
        ++g_meterPasses;
        if (g_workers.meterSuspend == 1 && !g_workers.meterStop) {
            g_workers.meterSuspend = 0;
            g_workers.meterRunning = 0;
            pl::SuspendSelf();
        }
    }
    g_workers.meterRunning = 0;
    return 0;
}

void StopOne(pl::Thread& t, SharedInt& stop) {
    if (!t) return;
    stop = 1;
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
    if (!g_meterThread || g_workers.meterRunning != 0) return;
    g_workers.meterSuspend = 0;
    pl::ResumeThread(g_meterThread);
}

void WakeDrag() {
    if (!g_dragThread) return;
    g_workers.dragSuspend = 0;
    pl::ResumeThread(g_dragThread);
}

void EndDrag() { g_workers.dragSuspend = 1; }

uint32_t MeterPassCount() { return g_meterPasses; }
uint32_t DragTickCount() { return g_dragTicks; }

}  // namespace qv
