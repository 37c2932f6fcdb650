// The key (side-chain) path on the audio path: the key copied into the
// shared KeyBuffer from the assignment's own input, a key bus or a host
// channel, filtered, and added to the bus the assignment sends to.
#include <cstring>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "state/assignment.h"

namespace qv {

void ClearKeyBuses() {
    const uint32_t bytes = g_ctx.length;
    // An empty lead buffer leaves the buses and their flags alone: clearing a
    // flag without zeroing its bus would let this cycle's sends pile onto the
    // previous cycle's sums.
    if (bytes == 0) return;
    uint8_t* bus[2] = {g_keyBusA, g_keyBusB};
    for (int b = 0; b < 2; ++b) {
        if (g_busDirty[b] != 1) continue;
        g_busDirty[b] = 0;
        std::memset(bus[b], 0, bytes);
    }
}

void KeyListenCopy(uint8_t* out, uint32_t bytes) {
    if (bytes != 0) std::memcpy(out, g_keyBuffer, bytes);
}

void MuteOutput(uint8_t* out, uint32_t bytes) {
    if (bytes != 0) std::memset(out, 0, bytes);
}

template <typename S>
void BuildKeySignalBuffer(const S* in, uint32_t bytes, int32_t keySource, const ParamSet& p, const CoefSet& c,
                          DspState& d) {
    using T = SampleTraits<S>;
    if (bytes == 0) return;  // no copy, no filtering, no send
    switch (keySource) {
        case 0: std::memcpy(g_keyBuffer, in, bytes); break;
        case 1: std::memcpy(g_keyBuffer, g_keyBusA, bytes); break;
        case 2: std::memcpy(g_keyBuffer, g_keyBusB, bytes); break;
        default: break;  // a host channel: the host has already written it into the KeyBuffer
    }
    const uint32_t frames = bytes / T::kFrameBytes;
    S* key = reinterpret_cast<S*>(g_keyBuffer);
    const bool lo = p.v[KeyEqLoOn] == 1 && p.v[KeyEqLo] != 0;
    const bool hi = p.v[KeyEqHiOn] == 1 && p.v[KeyEqHi] != 0;
    if (lo || hi) FilterKey(key, frames, d.keyEq, c, lo, hi);
    const int32_t send = p.v[KeySend];
    if (send == 0) return;
    const int b = send == 1 ? 0 : 1;
    g_busDirty[b] = 1;
    S* bus = reinterpret_cast<S*>(b == 0 ? g_keyBusA : g_keyBusB);
    for (uint32_t i = 0; i < 2 * frames; ++i) bus[i] = T::BusSum(bus[i], key[i]);
}

template <typename S>
void BuildKeySignal() {
    Slot& s = g_slot[g_ctx.slot];
    BuildKeySignalBuffer<S>(reinterpret_cast<const S*>(g_ctx.buffer), g_ctx.length, s.KeySource, s.LiveParams, s.coef,
                            s.dsp);
}

template void BuildKeySignalBuffer<int16_t>(const int16_t*, uint32_t, int32_t, const ParamSet&, const CoefSet&,
                                            DspState&);
template void BuildKeySignalBuffer<int32_t>(const int32_t*, uint32_t, int32_t, const ParamSet&, const CoefSet&,
                                            DspState&);
template void BuildKeySignal<int16_t>();
template void BuildKeySignal<int32_t>();

}  // namespace qv
