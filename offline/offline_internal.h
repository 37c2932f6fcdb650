// What the two offline functions share with the pass hooks in offline_pass.cpp.
#pragma once
#include <cstdint>

#include "state/sample_format.h"

namespace qv {

// Timeline frame of the last buffer an offline scan saw; all ones before the
// first buffer of a pass.
constexpr uint32_t kNoOfflinePosition = 0xFFFFFFFFu;
extern uint32_t g_offlinePosition;

// Find peaks: the list's full scale from the pass's format; with `clear`, the
// 50 entries and both channels' scan state back to 0.
void FindPeaksReset(SampleFormat format, bool clear);

// Remove silence: keep the marks and restart the splits; with `layOut`, an
// empty list at the start of the (already zeroed) WorkBuffer of `slot`, the
// overflow flag cleared and the host channel kept for the edit commands.
void RemoveSilenceReset(int32_t slot, uint32_t markStart, uint32_t markEnd, bool layOut);
// The finish at the end of a pass of `slot`: after an offline pass, the
// warning when the list filled up (clearing RemoveSilenceMode); the rewind;
// the edit commands only when the offline pass laid out this slot's list and
// its scan reached the mark end.
void RemoveSilenceFinish(int32_t slot, bool offline);

}  // namespace qv
