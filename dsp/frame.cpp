// The processing stages are not built yet: an accepted buffer comes back as
// it went in, with its length unchanged.
#include "dsp/frame.h"

namespace qv {

BufferContext g_ctx;

void RealtimeFrame() {}
void OfflineFrame() {}
void FlushLimiterOnly() {}
void ClearKeyBuses() {}

}  // namespace qv
