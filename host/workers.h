// The two worker threads: the drag thread ticks every 80 ms while a value is
// dragged on the panel; the meter thread makes one meter pass per wake-up.
#pragma once
#include <cstdint>

#include "state/shared_word.h"

namespace qv {

// The requests between the host's thread and the workers. Each word is a
// flag on its own: none announces other data (the readings and the drag come
// through their own words), so all are relaxed. A thread's start, its resume
// from a suspension and the wait for its end order what lies around them.
struct WorkerWords {
    SharedInt dragStop;
    SharedInt dragSuspend;  // the drag-ended request: suspend after the next tick
    SharedInt meterStop;
    SharedInt meterSuspend;
    SharedInt meterRunning;  // 1 while a pass is under way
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
