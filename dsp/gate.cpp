// The gate: each channel's gain follows that channel's key sample by sample.
//
// Scaling and overflow: gains are GainQ20 between the floor and unity, so
// scaling never leaves the sample range. Steps are clamped at the floor and
// at unity with signed comparisons, so a step past zero lands on the floor.
// The key counts as above the threshold when k >= gateThresh or -k >=
// gateThresh, k widened to 32 bits first (see Magnitude). Every frame is
// scaled with the gain as it was before that frame's step.
#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/assignment.h"

namespace qv {

namespace {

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
template <typename S>
inline void GateFrameNormal(S& x, S k, GateRun& g, const GateCoefs& c) {
    if (g.ramping) {
        x = ScaleQ20(x, g.gain);
        g.gain += c.attack;
        if (g.gain >= kGainUnityQ20) {
            g.gain = kGainUnityQ20;
            g.ramping = 0;
        }
    } else if (Magnitude(k) >= c.thresh) {
        g.hold = c.hold;
        if (g.gain != kGainUnityQ20) {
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
template <typename S>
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
    } else if (g.gain != kGainUnityQ20) {
        x = ScaleQ20(x, g.gain);
        if (--g.hold == 0) {
            g.hold = 1;
            g.gain += c.release;
            if (g.gain >= kGainUnityQ20) g.gain = kGainUnityQ20;
        }
    }
}

template <typename S, bool Reverse>
void GatePass(S* x, const S* key, uint32_t frames, GateChannel& st, const GateCoefs& c, MeterClock& clock) {
    GateRun g{st.gain, st.ramping, st.holdCount};
    clock.Run(
        frames,
        [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                if constexpr (Reverse)
                    GateFrameReverse(x[2 * i], key[2 * i], g, c);
                else
                    GateFrameNormal(x[2 * i], key[2 * i], g, c);
            }
        },
        [&] { return g.gain; });
    st.gain = g.gain;
    st.ramping = g.ramping;
    st.holdCount = g.hold;
}

}  // namespace

template <typename S>
void GateStage() {
    const uint32_t frames = g_ctx.length / SampleTraits<S>::kFrameBytes;
    if (frames == 0) return;  // an empty buffer leaves the gate and its history alone
    Slot& s = g_slot[g_ctx.slot];
    const bool reverse = s.LiveParams.v[GateReverse] == 1;
    S* audio = reinterpret_cast<S*>(g_ctx.buffer);
    const S* key = reinterpret_cast<const S*>(g_keyBuffer);
    for (int ch = 0; ch < 2; ++ch) {
        const CoefSet& cs = s.coef;
        GateCoefs c{cs.gateThresh, cs.gateFloorGain, cs.gateAttackStep, cs.gateReleaseStep, cs.gateHoldFrames};
        MeterClock clock = MeterClock::Start(s.dsp.meterPhase, g_history.gate[ch]);
        if (reverse)
            GatePass<S, true>(audio + ch, key + ch, frames, s.dsp.gate[ch], c, clock);
        else
            GatePass<S, false>(audio + ch, key + ch, frames, s.dsp.gate[ch], c, clock);
        clock.Finish();
    }
}

template void GateStage<int16_t>();
template void GateStage<int32_t>();

}  // namespace qv
