// The half-wave compressor: each channel is cut into segments at the zero
// crossings of its audio; a segment's target gain comes from the peak of the
// key over the key's run of the same polarity, and the gain moves linearly
// towards it while the segment is scaled.
//
// Scaling and overflow: peaks and the threshold are sample units (a 32-bit
// negation, see Magnitude). q = (peak - compThresh) * compRatioFactor / 1024
// takes its product in 64 bits and is then a 32-bit value; the target is
// compThresh * 2^20 / (compThresh + q), a 64-by-32-bit division truncating
// toward zero (RatioQ20), so targets lie between 0 and unity and scaling by a gain
// between target and unity never leaves the sample range. Gain steps stop at
// the target (signed comparisons).
//
// The compressor's passes over the rows, written once over a vector set V
// (dsp/simd_sse2.h, dsp/simd_avx2.h); every function is a template over V so
// that each set gets its own copies.
#pragma once
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/row_scans.h"
#include "dsp/stages.h"
#include "state/coef_set.h"
#include "state/dsp_state.h"

namespace qv {

// Polarity: positive is 0 or more, negative below 0.
template <class V, typename S>
inline bool Negative(S v) {
    return v < 0;
}

struct CompCoefs {
    int32_t thresh;
    int32_t ratio;  // 1024 (1 - 1/ratio)
    uint32_t attack;
    uint32_t release;
};

template <class V>
inline uint32_t TargetFor(int32_t peak, const CompCoefs& c) {
    int32_t q = static_cast<int32_t>((int64_t{peak - c.thresh} * c.ratio) / 1024);
    int32_t divisor = c.thresh + q;
    // peak >= thresh >= 1 and a ratio factor of 0..1024 put q within
    // 0..peak - thresh: 1 <= thresh <= divisor <= peak, as RatioQ20 needs.
    return RatioQ20(static_cast<uint32_t>(c.thresh), static_cast<uint32_t>(divisor));
}

// The gain's walk over the audio of one segment, frames [i, end): every frame
// is scaled with the gain as it was before that frame's step, and the steps
// stop at the target. A gain that moves does so by one fixed step per frame
// until the frame whose step reaches the target, so the frames before that
// one are a plain ramp and their count is known in advance.
template <class V, typename S>
void ApplySegment(S* x, uint32_t i, uint32_t end, uint32_t& gainRef, uint32_t target, uint32_t& releaseNow,
                  const CompCoefs& c, MeterClock& clock) {
    uint32_t gain = gainRef;
    while (i < end) {
        if (gain == target) {
            // Settled: the rest of the segment goes at one gain, and at unity
            // the samples are left as they are.
            if (gain != kUnityQ20) V::Scale(x + i, end - i, gain);
            clock.Advance(end - i, gain);
            break;
        }
        const bool falling = gain > target;
        const uint32_t step = falling ? c.attack : releaseNow;
        if (step == 0 || step > kUnityQ20) {
            // Steps this size never occur; they go frame by frame.
            x[i] = ScaleQ20(x[i], gain);
            if (falling) {
                gain -= step;
                if (static_cast<int32_t>(gain) < static_cast<int32_t>(target)) gain = target;
            } else {
                gain += step;
                if (static_cast<int32_t>(gain) > static_cast<int32_t>(target)) {
                    gain = target;
                    releaseNow = c.release;
                }
            }
            if (--clock.countdown == 0) clock.Record(gain);
            ++i;
            continue;
        }
        const uint32_t distance = falling ? gain - target : target - gain;
        const uint32_t steps = (distance - 1) / step + 1;  // the last of these reaches the target
        uint32_t plain = steps - 1 < end - i ? steps - 1 : end - i;
        // A falling gain steps by the step's two's complement.
        const uint32_t delta = falling ? 0u - step : step;
        while (plain > 0) {
            uint32_t n =
                plain < static_cast<uint32_t>(clock.countdown) ? plain : static_cast<uint32_t>(clock.countdown);
            gain = V::Ramp(x + i, n, gain, delta);
            i += n;
            plain -= n;
            clock.countdown -= static_cast<int32_t>(n);
            if (clock.countdown == 0) clock.Record(gain);
        }
        if (i == end) break;
        // The step that reaches the target; one that overshoots a rising
        // target lets a smaller new release step take over.
        x[i] = ScaleQ20(x[i], gain);
        if (!falling && gain + step > target) releaseNow = c.release;
        gain = target;
        if (--clock.countdown == 0) clock.Record(gain);
        ++i;
    }
    gainRef = gain;
}

// One channel's pass over its rows.
template <class V, typename S>
void CompPass(S* x, const S* key, uint32_t frames, CompChannel& st, uint32_t& releaseStepNow, const CompCoefs& c,
              MeterClock& clock) {
    uint32_t gain = st.gain;
    uint32_t target = st.target;
    uint32_t releaseNow = releaseStepNow;
    bool endReached = false;
    uint32_t p = 0;
    bool negative = Negative<V>(key[0]);
    // The threshold is at least 1; were it not, every run would count as loud.
    const bool skips = c.thresh >= 1;
    const typename V::template Above<S> above(skips ? c.thresh : 1);
    // The first loud key frame at or after where it was looked for, and the
    // start of the key run that holds it; found again once p passes it.
    uint32_t loud = 0, loudRun = 0;
    bool looked = false;
    // The skip is looked for only after a quiet key run (and at the start):
    // in a loud passage the next loud frame is always at hand, and judging
    // the segments one by one gives the gains a skip would.
    bool quietBefore = true;
    while (p < frames) {
        if (skips && !endReached && quietBefore) {
            if (!looked || p > loud) {
                loudRun = LoudRunStart<V>(key, p, frames, above, loud);
                looked = true;
            }
            if (loudRun > p) {
                // Every segment that starts before loudRun has a quiet key run
                // that ends within the buffer, so each sets the target to
                // unity: one walk of the gain covers them all. Past the first
                // of them the segments start where the audio changes sign, so
                // the last ends at the first change at or after loudRun.
                target = kUnityQ20;
                const uint32_t q = RunEnd<V>(x, loudRun - 1, frames, Negative<V>(x[loudRun - 1]));
                ApplySegment<V>(x, p, q, gain, target, releaseNow, c, clock);
                p = q;
                if (p < frames) negative = Negative<V>(x[p]);
                continue;
            }
        }
        // Key scan over the key's run of this polarity.
        int32_t peak = 0;
        const uint32_t j = RunEndPeak<V>(key, p, frames, negative, peak);
        if (j == frames) endReached = true;
        quietBefore = peak < c.thresh;
        if (!quietBefore)
            target = TargetFor<V>(peak, c);
        else if (!endReached)
            target = kUnityQ20;
        // A quiet run that continues past the buffer's end keeps the target it had.

        // Apply over the audio's run of this polarity; the first sample of
        // the other polarity starts the next segment.
        const uint32_t end = RunEnd<V>(x, p, frames, negative);
        ApplySegment<V>(x, p, end, gain, target, releaseNow, c, clock);
        p = end;
        negative = !negative;
    }
    st.gain = gain;
    st.target = target;
    releaseStepNow = releaseNow;
}

template <class V, typename S>
void CompressorRowsWith(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& cs, DspState& d,
                        const MeterLog& log) {
    if (frames == 0) return;  // an empty buffer leaves the compressor and its history alone
    const CompCoefs c{cs.compThresh, cs.compRatioFactor, cs.compAttackStep, cs.compReleaseStep};
    // releaseStepNow is shared: the right pass continues from what the left left.
    uint32_t releaseStepNow = d.releaseStepNow;
    for (int ch = 0; ch < 2; ++ch) {
        MeterClock clock = MeterClock::Start(d.meterPhase, log.history->comp[ch], log);
        CompPass<V, S>(audio[ch], key[ch], frames, d.comp[ch], releaseStepNow, c, clock);
        clock.Finish(log);
    }
    d.releaseStepNow = releaseStepNow;
}

}  // namespace qv
