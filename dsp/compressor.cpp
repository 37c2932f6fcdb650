// The half-wave compressor: each channel is cut into segments at the zero
// crossings of its audio; a segment's target gain comes from the peak of the
// key over the key's run of the same polarity, and the gain moves linearly
// towards it while the segment is scaled.
//
// Scaling and overflow: peaks and the threshold are sample units (a 32-bit
// negation, see Magnitude). q = (peak - compThresh) * compRatioFactor / 1024
// takes its product in 64 bits and is then a 32-bit value; the target is
// compThresh * 2^20 / (compThresh + q), a 64-by-32-bit division truncating
// toward zero, so targets lie between 0 and unity and scaling by a gain
// between target and unity never leaves the sample range. Gain steps stop at
// the target (signed comparisons).
#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/assignment.h"

namespace qv {

namespace {

// Polarity: positive is 0 or more, negative below 0.
template <typename S>
inline bool Negative(S v) {
    return v < 0;
}

struct CompCoefs {
    int32_t thresh;
    int32_t ratio;  // 1024 (1 - 1/ratio)
    uint32_t attack;
    uint32_t release;
};

inline uint32_t TargetFor(int32_t peak, const CompCoefs& c) {
    int32_t q = static_cast<int32_t>((int64_t{peak - c.thresh} * c.ratio) / 1024);
    int32_t divisor = c.thresh + q;
    return static_cast<uint32_t>((int64_t{c.thresh} * int64_t{kGainUnityQ20}) / divisor);
}

template <typename S>
void CompPass(S* x, const S* key, uint32_t frames, CompChannel& st, uint32_t& releaseStepNow, const CompCoefs& c,
              MeterClock& clock) {
    uint32_t gain = st.gain;
    uint32_t target = st.target;
    uint32_t releaseNow = releaseStepNow;
    bool endReached = false;
    uint32_t p = 0;
    bool negative = Negative(key[0]);
    while (p < frames) {
        // Key scan over the key's run of this polarity.
        int32_t peak = 0;
        uint32_t j = p;
        for (; j < frames && Negative(key[2 * j]) == negative; ++j) {
            int32_t m = Magnitude(key[2 * j]);
            if (m > peak) peak = m;
        }
        if (j == frames) endReached = true;
        if (peak >= c.thresh)
            target = TargetFor(peak, c);
        else if (!endReached)
            target = kGainUnityQ20;
        // A quiet run that continues past the buffer's end keeps the target it had.

        // Apply over the audio's run of this polarity, stepping the gain after each frame.
        uint32_t i = p;
        while (i < frames && Negative(x[2 * i]) == negative) {
            uint32_t stop = frames - i < static_cast<uint32_t>(clock.countdown) ? frames : i + clock.countdown;
            uint32_t begin = i;
            for (; i < stop && Negative(x[2 * i]) == negative; ++i) {
                if (gain == target) {
                    // Settled: the rest of the run goes at one gain, and at
                    // unity the samples are left as they are.
                    if (gain == kGainUnityQ20) {
                        while (i < stop && Negative(x[2 * i]) == negative) ++i;
                    } else {
                        for (; i < stop && Negative(x[2 * i]) == negative; ++i) x[2 * i] = ScaleQ20(x[2 * i], gain);
                    }
                    break;
                }
                x[2 * i] = ScaleQ20(x[2 * i], gain);
                if (gain > target) {
                    gain -= c.attack;
                    if (static_cast<int32_t>(gain) < static_cast<int32_t>(target)) gain = target;
                } else {
                    gain += releaseNow;
                    if (static_cast<int32_t>(gain) > static_cast<int32_t>(target)) {
                        gain = target;
                        releaseNow = c.release;  // a smaller new release step takes over here
                    }
                }
            }
            clock.countdown -= static_cast<int32_t>(i - begin);
            if (clock.countdown == 0) clock.Record(gain);
        }
        // The first sample of the other polarity starts the next segment.
        p = i;
        negative = !negative;
    }
    st.gain = gain;
    st.target = target;
    releaseStepNow = releaseNow;
}

}  // namespace

template <typename S>
void CompressorStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;  // an empty buffer leaves the compressor and its history alone
    Slot& s = g_slot[g_ctx.slot];
    S* audio = reinterpret_cast<S*>(g_ctx.buffer);
    const S* key = reinterpret_cast<const S*>(g_keyBuffer);
    for (int ch = 0; ch < 2; ++ch) {
        const CoefSet& cs = s.coef;
        CompCoefs c{cs.compThresh, cs.compRatioFactor, cs.compAttackStep, cs.compReleaseStep};
        MeterClock clock = MeterClock::Start(s.dsp.meterPhase, g_history.comp[ch]);
        // releaseStepNow is shared: the right pass continues from what the left left.
        CompPass<S>(audio + ch, key + ch, frames, s.dsp.comp[ch], s.dsp.releaseStepNow, c, clock);
        clock.Finish();
    }
}

template void CompressorStage<int16_t>();
template void CompressorStage<int32_t>();

}  // namespace qv
