// The real-time peak limiter.
//
// The limiter judges whole half-waves (runs of one polarity between two zero
// crossings of a channel) and scales a run whose peak reaches the ceiling by
// one factor, so the shape of the run is kept and its peak lands on the
// ceiling. A run can only be judged once it has ended, so the limiter holds
// back the unfinished half-wave at the end of each buffer, at most 1000
// frames, in the assignment's WorkBuffer and emits it with the next buffer.
//
// Scaling and overflow: peaks are sample units (a 32-bit negation, see
// Magnitude); the factor g = limitLevel * 2^20 / peak is a 64-by-32-bit
// division truncating toward zero (RatioQ20) and lies within 0..unity for a
// run that reaches the ceiling, so scaling never leaves the sample range. A
// ceiling of 0 sends every run with a non-zero peak to silence (g = 0); a run
// whose peak is 0 is never divided by.
//
// The limiter's passes over the rows, written once over a vector set V
// (dsp/simd_sse2.h, dsp/simd_avx2.h); every function is a template over V so
// that each set gets its own copies.
#pragma once
#include <cassert>
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/row_scans.h"
#include "dsp/stages.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

namespace qv {

constexpr uint32_t kMeterClimbQ20 = 100000;  // per reading, back towards unity

// The meter for a walk of n frames: each reading that falls due stores the
// channel's meter gain, which then climbs back towards unity. The meter gain
// is constant between readings within a walk, so the readings are counted
// after the walk rather than frame by frame.
template <class V>
inline void MeterWalk(MeterClock& clock, uint32_t n, uint32_t& meterGain) {
    while (n >= static_cast<uint32_t>(clock.countdown)) {
        n -= static_cast<uint32_t>(clock.countdown);
        clock.Record(meterGain);
        meterGain += kMeterClimbQ20;
        if (meterGain > kUnityQ20) meterGain = kUnityQ20;
    }
    clock.countdown -= static_cast<int32_t>(n);
}

// One channel's scan over the frames [start, total) of its row, which holds
// the held frames and the buffer after them; returns the frame at which its
// unfinished run starts (the hold candidate).
template <class V, typename S>
uint32_t LimitPass(S* w, uint32_t start, uint32_t total, int32_t limit, uint32_t& meterGain, MeterClock& clock) {
    // The scan takes its first polarity from the channel's first held sample:
    // a run that begins on the other polarity ends at once, with a peak of 0.
    bool negative = w[0] < 0;
    // Frames held before a flush leave a scan start that a shorter buffer
    // after it may not reach: then there is nothing to walk.
    uint32_t i = start < total ? start : total;
    const typename V::template Above<S> above(limit >= 1 ? limit : 1);
    for (;;) {
        if (limit >= 1 && i < total) {
            // Runs that end before the one holding the next loud sample stay
            // as they are: only the meter walks them. Past the first of them
            // the runs start where the channel changes sign.
            uint32_t loud;
            const uint32_t quietEnd = LoudRunStart<V>(w, i, total, above, loud);
            if (quietEnd > i) {
                MeterWalk<V>(clock, quietEnd - i, meterGain);
                i = quietEnd;
                negative = w[i] < 0;
            }
        }
        const uint32_t runStart = i;
        int32_t peak = 0;
        i = RunEndPeak<V>(w, i, total, negative, peak);
        MeterWalk<V>(clock, i - runStart, meterGain);
        if (i == total) return runStart;
        if (peak != 0 && peak >= limit) {
            // The ceiling is 0..full scale as derived, a peak that reaches
            // it is at least 1: 0 <= limit <= peak, as RatioQ20 needs.
            uint32_t g = RatioQ20(static_cast<uint32_t>(limit), static_cast<uint32_t>(peak));
            if (g < meterGain) meterGain = g;
            V::Scale(w + runStart, i - runStart, g);
        }
        negative = !negative;
    }
}

// The WorkBuffer holds the held frames interleaved at its start, as the
// flush releases them; the scan runs on the rows, the held frames split into
// the room in front of the buffer's first frame.
template <class V, typename S>
uint32_t LimitRowsWith(S* const audio[2], uint32_t frames, const CoefSet& cs, DspState& d, uint8_t* work,
                       S* released[2], const MeterLog& log) {
    constexpr uint32_t F = SampleTraits<S>::kFrameBytes;
    released[0] = audio[0];
    released[1] = audio[1];
    // An empty buffer adds nothing to judge: the held frames stay held and
    // no history is written.
    if (frames == 0) return 0;
    const uint32_t carry = d.carryBytes / F;
    assert(carry <= kMaxHeldFrames);
    S* w[2] = {audio[0] - carry, audio[1] - carry};
    V::Split(reinterpret_cast<const S*>(work), carry, w[0], w[1]);
    const uint32_t total = carry + frames;
    const int32_t limit = static_cast<int32_t>(cs.limitLevel);

    const uint32_t scanStart[2] = {d.scanStartLeft, d.scanStartRight};
    uint32_t* meterGain[2] = {&d.meterGainLeft, &d.meterGainRight};
    uint32_t hold[2];
    const uint32_t bound = total > kMaxHeldFrames ? total - kMaxHeldFrames : 0;
    for (int ch = 0; ch < 2; ++ch) {
        MeterClock clock = MeterClock::Start(d.meterPhase, log.history->limit[ch], log);
        uint32_t gain = *meterGain[ch];
        uint32_t candidate = LimitPass<V, S>(w[ch], scanStart[ch] / F, total, limit, gain, clock);
        *meterGain[ch] = gain;
        clock.Finish(log);
        // At most 1000 frames stay held: the part of a long unfinished run
        // before the bound goes out unscaled.
        hold[ch] = candidate > bound ? candidate : bound;
    }
    const uint32_t n = hold[0] < hold[1] ? hold[0] : hold[1];
    // The part of the held frames one channel has judged already is not
    // judged again for it: its next scan resumes there.
    d.scanStartLeft = (hold[0] - n) * F;
    d.scanStartRight = (hold[1] - n) * F;
    V::Merge(w[0] + n, w[1] + n, total - n, reinterpret_cast<S*>(work));
    d.carryBytes = (total - n) * F;
    released[0] = w[0];
    released[1] = w[1];
    return n;
}

}  // namespace qv
