// The two worker threads: the drag thread ticks every 80 ms while a value is
// dragged on the panel; the meter thread makes one meter pass per wake-up.
#pragma once
#include <cstdint>

namespace qv {

// Shared words, each read and written whole (as atomic words), without a lock.
struct WorkerWords {
    int32_t dragStop;
    int32_t dragSuspend;  // the drag-ended request: suspend after the next tick
    int32_t meterStop;
    int32_t meterSuspend;
    int32_t meterRunning;  // 1 while a pass is under way
};
extern WorkerWords g_workers;

void CreateWorkers();
// Ends both threads and waits for them; never blocks on a worker that is
// sending to this thread meanwhile.
void StopWorkers();
// From the position tick: one meter pass, unless one is already running.
void WakeMeter();
// From the panel: a drag starts (the thread ticks until the drag ends).
void WakeDrag();
// From the panel: the drag has ended (one more tick, then the thread suspends).
void EndDrag();

// Counters for tests and diagnostics.
uint32_t MeterPassCount();
uint32_t DragTickCount();

}  // namespace qv
