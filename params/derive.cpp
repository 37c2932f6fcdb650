#include "params/derive.h"

#include <cmath>

#include "params/listen.h"
#include "params/meter_reset.h"
#include "params/tables.h"
#include "state/assignment.h"

namespace qv {

namespace {
constexpr uint32_t kUnity = 0x100000;  // GainQ20 unity

inline uint32_t FullScale(int32_t slot) { return FullScaleOf(g_slot[slot].SampleFormat); }
inline int32_t P(int32_t slot, int32_t param) { return g_slot[slot].LiveParams.v[param]; }
// A GainQ20 times a sample-unit value: 64-bit product shifted right by 20.
inline int32_t GainTimesLevel(int64_t gain, int64_t level) { return static_cast<int32_t>((gain * level) >> 20); }
}  // namespace

uint32_t FramesForMs(uint32_t ms) {
    return static_cast<uint32_t>((static_cast<uint64_t>(ms) * g_host.sampleRate) / 1000u);
}

void DeriveGateFloor(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    c.gateFloorGain = DbGainTable[P(slot, GateFloor)];
    c.gateFloorLevel = GainTimesLevel(c.gateFloorGain, FullScale(slot));
}

void DeriveGateAttack(int32_t slot) {
    Slot& s = g_slot[slot];
    s.dsp.gate[0].ramping = 0;
    s.dsp.gate[1].ramping = 0;
    uint32_t t = static_cast<uint32_t>(AttackMsTable[P(slot, GateAttack)]);
    if (t == 0) {
        s.coef.gateAttackStep = 0x40000;  // a quarter of unity: open within four frames
        return;
    }
    // An attack so short that it spans no frame at a low rate would divide by
    // zero; such a ramp is taken as one frame long.
    uint32_t n = FramesForMs(t);
    s.coef.gateAttackStep = (kUnity - static_cast<uint32_t>(s.coef.gateFloorGain)) / (n ? n : 1);
}

void DeriveGateRelease(int32_t slot) {
    Slot& s = g_slot[slot];
    s.coef.gateHoldFrames = 882;  // the same frame count at every rate
    s.dsp.gate[0].holdCount = 882;
    s.dsp.gate[1].holdCount = 882;
    uint32_t t = static_cast<uint32_t>(ReleaseMsTable[P(slot, GateRelease)]);
    if (t == 0) {
        s.coef.gateReleaseStep = 0x10000;
        return;
    }
    uint32_t n = FramesForMs(t);
    s.coef.gateReleaseStep = (kUnity - static_cast<uint32_t>(s.coef.gateFloorGain)) / (n ? n : 1);
}

void DeriveGateThreshold(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    c.gateThresh = GainTimesLevel(DbGainTable[P(slot, GateThreshold)], FullScale(slot));
    if (c.gateThresh == 0) c.gateThresh = 1;
}

void DeriveCompLevel(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    int32_t g = DbGainTable[P(slot, CompThreshold)];
    c.compThresh = GainTimesLevel(g, FullScale(slot));
    if (c.compThresh == 0) c.compThresh = 1;
    c.compMinGain =
        kUnity - ((kUnity - static_cast<uint32_t>(g)) * static_cast<uint32_t>(RatioTable[P(slot, CompRatio)])) / 1024u;
}

void DeriveCompAttack(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    uint32_t t = static_cast<uint32_t>(AttackMsTable[P(slot, CompAttack)]);
    bool zeroTime = t == 0;
    if (zeroTime) t = 1;  // computed as 1 ms, then eight times as steep
    uint32_t n = FramesForMs(t);
    uint32_t step = (kUnity - c.compMinGain) / (n ? n : 1);
    if (step == 0) step = 1;
    c.compAttackStep = zeroTime ? step * 8 : step;
}

void DeriveCompRelease(int32_t slot) {
    Slot& s = g_slot[slot];
    // The table holds the label time minus 20 ms; the ramp lasts the label time plus 20 ms.
    uint32_t t = static_cast<uint32_t>(ReleaseMsTable[P(slot, CompRelease)]) + 40u;
    uint32_t n = FramesForMs(t);
    uint32_t step = (kUnity - s.coef.compMinGain) / (n ? n : 1);
    if (step == 0) step = 1;
    s.coef.compReleaseStep = step;
    // A larger step takes over at once; a smaller one waits until a rising
    // gain next reaches its target.
    if (s.dsp.releaseStepNow < step) s.dsp.releaseStepNow = step;
}

void DeriveLimitLevel(int32_t slot) {
    g_slot[slot].coef.limitLevel = static_cast<uint32_t>(
        (static_cast<uint64_t>(static_cast<uint32_t>(P(slot, PkLimit))) * FullScale(slot)) / 100u);
}

void DeriveNormalise(int32_t slot) {
    Slot& s = g_slot[slot];
    s.dsp.scanStartLeft = 0;
    s.dsp.scanStartRight = 0;
    uint32_t fs = FullScale(slot);
    uint32_t norm = static_cast<uint32_t>(P(slot, Normalize));
    if (s.coef.limitLevel == 0) {
        s.coef.normGainLeft = 0;
        s.coef.normGainRight = 0;
    } else {
        // The target level in 32 bits, then mapped over the limiter's ceiling in 64.
        uint32_t target = (fs * norm) / 100u;
        uint32_t g = static_cast<uint32_t>((static_cast<uint64_t>(target) * 32768u) / s.coef.limitLevel);
        s.coef.normGainLeft = g;
        s.coef.normGainRight = g;
    }
    s.coef.normalizeLevel = static_cast<uint32_t>((static_cast<uint64_t>(norm) * fs) / 100u);
}

void DeriveOutput(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    c.outGainActive = P(slot, OutLevel) == 320 ? 0 : 1;
    c.outGain = DbGainTable[P(slot, OutLevel)];
}

namespace {
// One second-order section from its corner: the low-pass (Eq Hi) or the
// high-pass (Eq Lo). Coefficients in Q27, truncated toward zero.
void DesignSection(uint32_t freq, bool lowPass, SharedInt* alpha, SharedInt* beta, SharedInt* gamma) {
    uint32_t rate = g_host.sampleRate;
    uint32_t limit = rate / 2u - 100u;
    if (freq > limit) freq = limit;
    const double pi = 3.1415926535;
    double w = 2.0 * pi * static_cast<double>(freq) / static_cast<double>(rate);
    double s = 0.8 * std::sin(w);
    double b = 0.5 * (1.0 - s) / (1.0 + s);
    double g = (0.5 + b) * std::cos(w);
    double a = lowPass ? (0.5 + b - g) / 4.0 : (0.5 + b + g) / 4.0;
    *alpha = static_cast<int32_t>(a * 134217728.0);
    *beta = static_cast<int32_t>(b * 134217728.0);
    *gamma = static_cast<int32_t>(g * 134217728.0);
}
}  // namespace

void DeriveKeyEq(int32_t slot) {
    CoefSet& c = g_slot[slot].coef;
    // A section whose index is 0 keeps the coefficients it had.
    if (int32_t hi = P(slot, KeyEqHi); hi != 0)
        DesignSection(static_cast<uint32_t>(KeyEqFreqTable[hi]), true, &c.eqHiAlpha, &c.eqHiBeta, &c.eqHiGamma);
    if (int32_t lo = P(slot, KeyEqLo); lo != 0)
        DesignSection(static_cast<uint32_t>(KeyEqFreqTable[lo]), false, &c.eqLoAlpha, &c.eqLoBeta, &c.eqLoGamma);
}

void FullRefresh(int32_t slot) {
    Slot& s = g_slot[slot];
    g_busDirty[0] = 1;  // both buses are cleared before their next use
    g_busDirty[1] = 1;
    if (s.KeyListen == 1) MarkListenMutes(slot);
    DeriveGateFloor(slot);
    DeriveGateAttack(slot);
    DeriveGateRelease(slot);
    DeriveGateThreshold(slot);
    uint32_t gateStart = P(slot, GateReverse) == 1 ? kUnity : static_cast<uint32_t>(s.coef.gateFloorGain);
    s.dsp.gate[0].gain = gateStart;
    s.dsp.gate[1].gain = gateStart;
    DeriveCompLevel(slot);
    DeriveCompAttack(slot);
    DeriveCompRelease(slot);
    for (auto& ch : s.dsp.comp) ch = CompChannel{kUnity, kUnity};
    s.dsp.releaseStepNow = s.coef.compReleaseStep;
    s.coef.compRatioFactor = RatioTable[P(slot, CompRatio)];
    DeriveLimitLevel(slot);
    s.dsp.carryBytes = 0;
    s.dsp.meterGainLeft = kUnity;
    s.dsp.meterGainRight = kUnity;
    DeriveKeyEq(slot);
    for (auto& section : s.dsp.keyEq)
        for (auto& channel : section)
            for (auto& v : channel) v = 0;
    DeriveOutput(slot);
    DeriveNormalise(slot);
    ResetMeter(slot);
}

void RefreshAfterChange(int32_t slot, int32_t param) {
    switch (param) {
        case GateAttack:
            DeriveGateFloor(slot);
            DeriveGateAttack(slot);
            break;
        case GateRelease:
            DeriveGateFloor(slot);
            DeriveGateRelease(slot);
            break;
        case GateFloor:
            DeriveGateFloor(slot);
            DeriveGateAttack(slot);
            DeriveGateRelease(slot);
            break;
        case GateThreshold: DeriveGateThreshold(slot); break;
        case CompAttack:
            DeriveCompLevel(slot);
            DeriveCompAttack(slot);
            break;
        case CompRelease:
            DeriveCompLevel(slot);
            DeriveCompRelease(slot);
            break;
        case CompRatio: g_slot[slot].coef.compRatioFactor = RatioTable[P(slot, CompRatio)]; [[fallthrough]];
        case CompThreshold:
            DeriveCompLevel(slot);
            DeriveCompAttack(slot);
            DeriveCompRelease(slot);
            break;
        case KeyEqHi:
        case KeyEqLo: DeriveKeyEq(slot); break;
        case OutLevel: DeriveOutput(slot); break;
        case PkLimit:
        case PkLimitOn:
            DeriveLimitLevel(slot);
            if (P(slot, NormalizeOn) == 1) DeriveNormalise(slot);
            break;
        case Normalize:
        case NormalizeOn: DeriveNormalise(slot); break;
        default: break;  // the stages read the flags and the send directly
    }
}

void RefreshAfterPkLimitToggle(int32_t slot, bool raisedFromZero) {
    if (raisedFromZero) DeriveLimitLevel(slot);
}

void RefreshAfterNormalizeToggle(int32_t slot, bool switchedOn) {
    if (switchedOn) DeriveNormalise(slot);
}

}  // namespace qv
