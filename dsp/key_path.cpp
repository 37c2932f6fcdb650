// The key (side-chain) path on the audio path: the key copied into the
// workspace's key buffer from the assignment's own input, a key bus or a host
// channel, filtered, and added to the bus the assignment sends to.
#include <cstring>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "state/instance.h"

namespace qv {

void KeyListenCopy(const Workspace& w, uint8_t* out, uint32_t bytes) {
    if (bytes != 0) std::memcpy(out, w.keyBuffer, bytes);
}

void MuteOutput(uint8_t* out, uint32_t bytes) {
    if (bytes != 0) std::memset(out, 0, bytes);
}

template <typename S>
void BuildKeySignalBuffer(const Workspace& w, const S* in, uint32_t bytes, int32_t keySource, const ParamSet& p,
                          const CoefSet& c, DspState& d) {
    using T = SampleTraits<S>;
    if (bytes == 0) return;  // no copy, no filtering, no send
    if (keySource == 0) {
        std::memcpy(w.keyBuffer, in, bytes);
    } else if ((keySource == 1 || keySource == 2) && w.keyBus[keySource - 1]) {
        std::memcpy(w.keyBuffer, w.keyBus[keySource - 1], bytes);
    }
    // Else a host channel (or, without buses, any key from elsewhere): the
    // host has already written it into the key buffer.
    const uint32_t frames = bytes / T::kFrameBytes;
    S* key = reinterpret_cast<S*>(w.keyBuffer);
    const bool lo = KeyEqLoActive(p), hi = KeyEqHiActive(p);
    if (lo || hi) FilterKey(key, frames, d.keyEq, c, lo, hi);
    const int32_t send = p.v[KeySend];
    if (send == 0) return;
    const int b = send == 1 ? 0 : 1;
    if (!w.keyBus[b]) return;  // no buses: the send has nothing to do
    w.busDirty[b] = 1;
    S* bus = reinterpret_cast<S*>(w.keyBus[b]);
    for (uint32_t i = 0; i < 2 * frames; ++i) bus[i] = T::BusSum(bus[i], key[i]);
}

template <typename S>
void BuildKeySignal(StageBuffer& b) {
    Instance& s = *b.s;
    BuildKeySignalBuffer<S>(b.w, reinterpret_cast<const S*>(b.buffer), b.length, s.KeySource, s.LiveParams, s.Coef,
                            s.Dsp);
}

template void BuildKeySignalBuffer<int16_t>(const Workspace&, const int16_t*, uint32_t, int32_t, const ParamSet&,
                                            const CoefSet&, DspState&);
template void BuildKeySignalBuffer<int32_t>(const Workspace&, const int32_t*, uint32_t, int32_t, const ParamSet&,
                                            const CoefSet&, DspState&);
template void BuildKeySignal<int16_t>(StageBuffer&);
template void BuildKeySignal<int32_t>(StageBuffer&);

}  // namespace qv
