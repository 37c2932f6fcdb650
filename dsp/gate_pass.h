// The gate: each channel's gain follows that channel's key sample by sample.
//
// Scaling and overflow: gains are GainQ20 between the floor and unity, so
// scaling never leaves the sample range. Steps are clamped at the floor and
// at unity with signed comparisons, so a step past zero lands on the floor.
// The key counts as above the threshold when k >= gateThresh or -k >=
// gateThresh, k widened to 32 bits first (see Magnitude). Every frame is
// scaled with the gain as it was before that frame's step.
//
// The gate's passes over the rows, written once over a vector set V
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

struct GateCoefs {
    int32_t thresh;
    int32_t floor;  // GainQ20, signed for the clamps
    uint32_t attack;
    uint32_t release;
    int32_t hold;
};

struct GateRun {
    uint32_t gain;
    int32_t ramping;
    int32_t hold;
};

// Normal mode: open to unity while the key is loud, fall to the floor once
// it has been quiet for the hold time. A ramp, once started, runs to unity.
template <class V, typename S>
inline void GateFrameNormal(S& x, S k, GateRun& g, const GateCoefs& c) {
    if (g.ramping) {
        x = ScaleQ20(x, g.gain);
        g.gain += c.attack;
        if (g.gain >= kUnityQ20) {
            g.gain = kUnityQ20;
            g.ramping = 0;
        }
    } else if (Magnitude(k) >= c.thresh) {
        g.hold = c.hold;
        if (g.gain != kUnityQ20) {
            g.ramping = 1;  // the gain starts to move with the next frame
            x = ScaleQ20(x, g.gain);
        }
    } else if (g.gain == 0) {
        x = 0;
    } else {
        x = ScaleQ20(x, g.gain);
        if (--g.hold == 0) {
            g.hold = 1;  // from here every quiet frame makes one release step
            g.gain -= c.release;
            if (static_cast<int32_t>(g.gain) < c.floor) g.gain = static_cast<uint32_t>(c.floor);
        }
    }
}

// Reverse mode (ducking): fall to the floor while the key is loud, rise back
// to unity once it has been quiet for the hold time.
template <class V, typename S>
inline void GateFrameReverse(S& x, S k, GateRun& g, const GateCoefs& c) {
    if (g.ramping) {
        x = ScaleQ20(x, g.gain);
        g.gain -= c.attack;
        if (static_cast<int32_t>(g.gain) < c.floor) {
            g.gain = static_cast<uint32_t>(c.floor);
            g.ramping = 0;
        }
    } else if (Magnitude(k) >= c.thresh) {
        g.hold = c.hold;
        if (g.gain != static_cast<uint32_t>(c.floor)) g.ramping = 1;
        x = ScaleQ20(x, g.gain);
    } else if (g.gain != kUnityQ20) {
        x = ScaleQ20(x, g.gain);
        if (--g.hold == 0) {
            g.hold = 1;
            g.gain += c.release;
            if (g.gain >= kUnityQ20) g.gain = kUnityQ20;
        }
    }
}

// Settled spans. Each returns the first frame it does not cover (at most
// end); that frame then goes through the frame rule above. x and key are the
// channel's rows.

// Normal mode open at unity, not ramping: no sample is touched; a loud key
// restarts the hold count and a quiet one counts it down. Whole blocks of
// frames are taken while the count cannot run out within a block, single
// frames while it stays above 1 (the frame that brings it to 0 starts the
// release, in the frame rule).
template <class V, typename S>
inline uint32_t OpenSpan(const S* key, uint32_t i, uint32_t end, GateRun& g, int32_t holdFrames,
                         const typename V::template Above<S>& above) {
    constexpr int32_t kBlock = static_cast<int32_t>(V::kBlock);
    int32_t hold = g.hold;
    while (i < end) {
        if (hold > kBlock && holdFrames > kBlock && i + V::kBlock <= end) {
            const uint32_t m = above.Mask(key + i);
            if (m)
                hold = holdFrames - (kBlock - 1 - static_cast<int32_t>(HighestBit<V>(m)));
            else
                hold -= kBlock;
            i += V::kBlock;
        } else if (Magnitude(key[i]) >= above.t) {
            hold = holdFrames;
            ++i;
        } else if (hold > 1) {
            --hold;
            ++i;
        } else {
            break;
        }
    }
    g.hold = hold;
    return i;
}

// Frames over which a gain moving by step towards unity stays below it
// after each step: the ramp's plain part. The frame whose step reaches unity
// goes through the frame rule.
template <class V>
inline uint32_t StepsBelowUnity(uint32_t gain, uint32_t step) {
    return gain < kUnityQ20 && step != 0 ? (kUnityQ20 - 1 - gain) / step : 0;
}
// The same for a gain falling by step towards floor: frames whose step
// leaves the gain at the floor or above (signed, as the clamp compares).
// The room between the two signed values, when not negative, is below 2^32
// and is their difference taken modulo 2^32, so the count is an exact 32-bit
// division (the 32-bit build would call a 64-bit one per ramp).
template <class V>
inline uint32_t StepsAboveFloor(uint32_t gain, uint32_t step, int32_t floor) {
    if (static_cast<int32_t>(gain) < floor || step == 0) return 0;
    return (gain - static_cast<uint32_t>(floor)) / step;
}

// One channel's pass over its rows.
template <class V, typename S, bool Reverse>
void GatePass(S* x, const S* key, uint32_t frames, GateChannel& st, const GateCoefs& c, MeterClock& clock) {
    GateRun g{st.gain, st.ramping, st.holdCount};
    const typename V::template Above<S> above(c.thresh);
    const uint32_t floor = static_cast<uint32_t>(c.floor);
    // Closed at the floor with the hold run out, a quiet frame's release
    // step lands back on the floor (or a step of 0 leaves it there).
    const bool floorHolds = c.release == 0 || static_cast<int32_t>(floor - c.release) < c.floor;
    clock.Run(
        frames,
        [&](uint32_t begin, uint32_t end) {
            uint32_t i = begin;
            while (i < end) {
                if (g.ramping) {
                    // A ramp moves one step per frame whatever the key says.
                    uint32_t n =
                        Reverse ? StepsAboveFloor<V>(g.gain, c.attack, c.floor) : StepsBelowUnity<V>(g.gain, c.attack);
                    if (n > 0) {
                        if (n > end - i) n = end - i;
                        g.gain = V::Ramp(x + i, n, g.gain, Reverse ? 0u - c.attack : c.attack);
                        i += n;
                        if (i == end) break;
                    }
                } else {
                    if constexpr (!Reverse) {
                        if (g.gain == kUnityQ20) {
                            i = OpenSpan<V>(key, i, end, g, c.hold, above);
                        } else if (g.gain == 0) {
                            // Closed to silence: quiet frames become 0, nothing else changes.
                            const uint32_t stop = NextAbove<V>(key, i, end, above);
                            for (; i < stop; ++i) x[i] = 0;
                        } else if (g.gain == floor && g.hold == 1 && floorHolds) {
                            const uint32_t stop = NextAbove<V>(key, i, end, above);
                            V::Scale(x + i, stop - i, g.gain);
                            i = stop;
                        } else if (g.hold == 1 && c.floor >= 0) {
                            // Releasing: every quiet frame steps down towards
                            // the floor. With the floor at 0 or above, the
                            // gain cannot meet 0 before the step that clamps.
                            uint32_t n = StepsAboveFloor<V>(g.gain, c.release, c.floor);
                            if (n > 0) {
                                const uint32_t stop = NextAbove<V>(key, i, n < end - i ? i + n : end, above);
                                g.gain = V::Ramp(x + i, stop - i, g.gain, 0u - c.release);
                                i = stop;
                            }
                        }
                    } else {
                        // Reverse mode open at unity: quiet frames change nothing.
                        if (g.gain == kUnityQ20) {
                            i = NextAbove<V>(key, i, end, above);
                        } else if (g.hold == 1) {
                            // Recovering: every quiet frame steps up towards unity.
                            uint32_t n = StepsBelowUnity<V>(g.gain, c.release);
                            if (n > 0) {
                                const uint32_t stop = NextAbove<V>(key, i, n < end - i ? i + n : end, above);
                                g.gain = V::Ramp(x + i, stop - i, g.gain, c.release);
                                i = stop;
                            }
                        }
                    }
                    if (i == end) break;
                }
                if constexpr (Reverse)
                    GateFrameReverse<V>(x[i], key[i], g, c);
                else
                    GateFrameNormal<V>(x[i], key[i], g, c);
                ++i;
            }
        },
        [&] { return g.gain; });
    st.gain = g.gain;
    st.ramping = g.ramping;
    st.holdCount = g.hold;
}

template <class V, typename S>
void GateRowsWith(S* const audio[2], const S* const key[2], uint32_t frames, const CoefSet& cs, bool reverse,
                  DspState& d, const MeterLog& log) {
    if (frames == 0) return;  // an empty buffer leaves the gate and its history alone
    const GateCoefs c{cs.gateThresh, cs.gateFloorGain, cs.gateAttackStep, cs.gateReleaseStep, cs.gateHoldFrames};
    for (int ch = 0; ch < 2; ++ch) {
        MeterClock clock = MeterClock::Start(d.meterPhase, log.history->gate[ch], log);
        if (reverse)
            GatePass<V, S, true>(audio[ch], key[ch], frames, d.gate[ch], c, clock);
        else
            GatePass<V, S, false>(audio[ch], key[ch], frames, d.gate[ch], c, clock);
        clock.Finish(log);
    }
}

}  // namespace qv
