#include "dsp/key_path.h"

#include <cstring>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/stages.h"
#include "host/assignment.h"

namespace qv {

uint8_t* g_keyBuffer = nullptr;
uint8_t* g_keyBusA = nullptr;
uint8_t* g_keyBusB = nullptr;
SharedInt g_busDirty[2] = {0, 0};

void MarkListenMutes(int32_t slot) {
    int32_t source = g_slot[slot].KeySource;
    // A listener keyed from its own signal mutes nobody; a host channel
    // (3 or more) matches no send value, so it mutes nobody either.
    if (source == 0) return;
    for (auto& s : g_slot)
        if (s.LiveParams.v[KeySend] == source) s.dsp.listenMute = 1;
}

void ClearListenMutes() {
    for (auto& s : g_slot) s.dsp.listenMute = 0;
}

void ClearKeyListen() {
    for (auto& s : g_slot) {
        s.dsp.listenMute = 0;
        s.KeyListen = 0;
    }
}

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

void KeyListenCopy() {
    if (g_ctx.length != 0) std::memcpy(g_ctx.buffer, g_keyBuffer, g_ctx.length);
}

void MuteOutput() {
    if (g_ctx.length != 0) std::memset(g_ctx.buffer, 0, g_ctx.length);
}

namespace {

// One second-order key-filter section over the KeyBuffer, in place. Eq Lo
// (the high-pass) has the numerator (1, -2, 1), Eq Hi (the low-pass) (1, 2, 1).
//
// Scaling and overflow: x0 is the sample times 256 (16-bit) or times 1
// (32-bit); y0 is the output sample times 8192 or times 32. The numerator
// term is d * alpha >> 22 and the feedback terms y * gamma >> 27 and
// y * beta >> 27, each a 64-bit product of which the low 32 bits are kept;
// the sums, the doubling of a and the numerator d wrap in 32 bits, and the
// output keeps its low 16 or 32 bits. Nothing saturates.
template <typename S, int Section>
void FilterSection(S* key, uint32_t frames, int32_t (&hist)[2][4], int32_t alpha, int32_t beta, int32_t gamma) {
    using T = SampleTraits<S>;
    constexpr int32_t kTwoX1Sign = Section == kEqLo ? -1 : 1;
    // Both channels' histories in locals; written back once at the end.
    int32_t lx1 = hist[0][kX1], lx2 = hist[0][kX2], ly1 = hist[0][kY1], ly2 = hist[0][kY2];
    int32_t rx1 = hist[1][kX1], rx2 = hist[1][kX2], ry1 = hist[1][kY1], ry2 = hist[1][kY2];
    auto step = [&](S& sample, int32_t& x1, int32_t& x2, int32_t& y1, int32_t& y2) {
        int32_t x0 = static_cast<int32_t>(static_cast<uint32_t>(int32_t{sample}) << T::kEqInShift);
        int32_t twoX1 = WrapAdd(x1, x1);
        int32_t d = WrapAdd(kTwoX1Sign < 0 ? WrapSub(x0, twoX1) : WrapAdd(x0, twoX1), x2);
        int32_t a = FilterProductQ27<22>(d, alpha);
        a = WrapAdd(a, FilterProductQ27<27>(y1, gamma));
        a = WrapSub(a, FilterProductQ27<27>(y2, beta));
        int32_t y0 = static_cast<int32_t>(static_cast<uint32_t>(a) << 1);
        sample = static_cast<S>(y0 >> T::kEqOutShift);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    };
    for (uint32_t i = 0; i < frames; ++i) {
        step(key[2 * i], lx1, lx2, ly1, ly2);
        step(key[2 * i + 1], rx1, rx2, ry1, ry2);
    }
    hist[0][kX1] = lx1, hist[0][kX2] = lx2, hist[0][kY1] = ly1, hist[0][kY2] = ly2;
    hist[1][kX1] = rx1, hist[1][kX2] = rx2, hist[1][kY1] = ry1, hist[1][kY2] = ry2;
}

}  // namespace

template <typename S>
void BuildKeySignal() {
    using T = SampleTraits<S>;
    const uint32_t bytes = g_ctx.length;
    if (bytes == 0) return;  // no copy, no filtering, no send
    Slot& s = g_slot[g_ctx.slot];
    switch (s.KeySource) {
    case 0: std::memcpy(g_keyBuffer, g_ctx.buffer, bytes); break;
    case 1: std::memcpy(g_keyBuffer, g_keyBusA, bytes); break;
    case 2: std::memcpy(g_keyBuffer, g_keyBusB, bytes); break;
    default: break;  // a host channel: the host has already written it into the KeyBuffer
    }
    const uint32_t frames = bytes / T::kFrameBytes;
    S* key = reinterpret_cast<S*>(g_keyBuffer);
    const ParamSet& p = s.LiveParams;
    const CoefSet& c = s.coef;
    if (p.v[KeyEqLoOn] == 1 && p.v[KeyEqLo] != 0)
        FilterSection<S, kEqLo>(key, frames, s.dsp.keyEq[kEqLo], c.eqLoAlpha, c.eqLoBeta, c.eqLoGamma);
    if (p.v[KeyEqHiOn] == 1 && p.v[KeyEqHi] != 0)
        FilterSection<S, kEqHi>(key, frames, s.dsp.keyEq[kEqHi], c.eqHiAlpha, c.eqHiBeta, c.eqHiGamma);
    const int32_t send = p.v[KeySend];
    if (send == 0) return;
    const int b = send == 1 ? 0 : 1;
    g_busDirty[b] = 1;
    S* bus = reinterpret_cast<S*>(b == 0 ? g_keyBusA : g_keyBusB);
    for (uint32_t i = 0; i < 2 * frames; ++i) bus[i] = T::BusSum(bus[i], key[i]);
}

template void BuildKeySignal<int16_t>();
template void BuildKeySignal<int32_t>();

}  // namespace qv
