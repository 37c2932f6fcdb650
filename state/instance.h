// One effect instance: its values, what is derived from them, its
// processing state and its working memory. Every layer of the core works on
// one instance passed to it; the original host keeps 64 of them in its
// assignment table (host/), each of today's plug-in formats one per Engine.
#pragma once
#include <cstdint>

#include "state/coef_set.h"
#include "state/dsp_state.h"
#include "state/param_set.h"
#include "state/sample_format.h"
#include "state/shared_word.h"

namespace qv {

// An instance's sample format as one shared word: the drag thread reads it
// for the level lines.
using SharedSampleFormat = SharedWord<SampleFormat>;

// The fields are spelled as the system names its data, in mixed case
// (LiveParams, WorkBuffer); inside the derived values (CoefSet) and the
// processing state (DspState) they begin in lower case (gateThresh,
// meterPhase), as the system's processing fields do.
//
// Words that another thread reads while one changes them (the audio path, the
// host's and the panel's threads, the workers) are shared words
// (state/shared_word.h); the rest belongs to one thread.
struct Instance {
    SharedSampleFormat SampleFormat;
    ParamSet LiveParams;  // what the stages run on
    ParamSet BaseParams;  // what is saved (automation plays over it in LiveParams)
    SharedInt KeySource;  // 0 Self, 1 A, 2 B, n + 2 host channel n
    SharedInt KeyListen;
    uint8_t* WorkBuffer;  // the limiter's held frames, or the offline functions' lists
    CoefSet Coef;
    DspState Dsp;
};

}  // namespace qv
