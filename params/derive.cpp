#include "params/derive.h"

#include <cmath>

#include "params/tables.h"

namespace qv {

namespace {

// One assignment's derivation: its values, derived values and state, its
// full scale and the sample rate.
struct Deriving {
    Instance& s;
    uint32_t rate;

    int32_t P(int32_t param) const { return s.LiveParams.v[param]; }
    uint32_t FullScale() const { return FullScaleOf(s.SampleFormat); }
    // Frames in t milliseconds: (t * R) / 1000, 64-bit, truncated.
    uint32_t FramesForMs(uint32_t ms) const {
        return static_cast<uint32_t>((static_cast<uint64_t>(ms) * rate) / 1000u);
    }
};

// A GainQ20 times a sample-unit value: 64-bit product shifted right by 20.
inline int32_t GainTimesLevel(int64_t gain, int64_t level) { return static_cast<int32_t>((gain * level) >> 20); }

void DeriveGateFloor(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    c.gateFloorGain = DbGainTable[d.P(GateFloor)];
    c.gateFloorLevel = GainTimesLevel(c.gateFloorGain, d.FullScale());
}

void DeriveGateAttack(const Deriving& d) {
    Instance& s = d.s;
    s.Dsp.gate[0].ramping = 0;
    s.Dsp.gate[1].ramping = 0;
    uint32_t t = static_cast<uint32_t>(AttackMsTable[d.P(GateAttack)]);
    if (t == 0) {
        s.Coef.gateAttackStep = 0x40000;  // a quarter of unity: open within four frames
        return;
    }
    // An attack so short that it spans no frame at a low rate would divide by
    // zero; such a ramp is taken as one frame long.
    uint32_t n = d.FramesForMs(t);
    s.Coef.gateAttackStep = (kUnityQ20 - static_cast<uint32_t>(s.Coef.gateFloorGain)) / (n ? n : 1);
}

void DeriveGateRelease(const Deriving& d) {
    Instance& s = d.s;
    s.Coef.gateHoldFrames = 882;  // the same frame count at every rate
    s.Dsp.gate[0].holdCount = 882;
    s.Dsp.gate[1].holdCount = 882;
    uint32_t t = static_cast<uint32_t>(ReleaseMsTable[d.P(GateRelease)]);
    if (t == 0) {
        s.Coef.gateReleaseStep = 0x10000;
        return;
    }
    uint32_t n = d.FramesForMs(t);
    s.Coef.gateReleaseStep = (kUnityQ20 - static_cast<uint32_t>(s.Coef.gateFloorGain)) / (n ? n : 1);
}

void DeriveGateThreshold(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    c.gateThresh = GainTimesLevel(DbGainTable[d.P(GateThreshold)], d.FullScale());
    if (c.gateThresh == 0) c.gateThresh = 1;
}

void DeriveCompRatioFactor(const Deriving& d) { d.s.Coef.compRatioFactor = RatioTable[d.P(CompRatio)]; }

void DeriveCompLevel(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    int32_t g = DbGainTable[d.P(CompThreshold)];
    c.compThresh = GainTimesLevel(g, d.FullScale());
    if (c.compThresh == 0) c.compThresh = 1;
    c.compMinGain =
        kUnityQ20 -
        ((kUnityQ20 - static_cast<uint32_t>(g)) * static_cast<uint32_t>(RatioTable[d.P(CompRatio)])) / 1024u;
}

void DeriveCompAttack(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    uint32_t t = static_cast<uint32_t>(AttackMsTable[d.P(CompAttack)]);
    bool zeroTime = t == 0;
    if (zeroTime) t = 1;  // computed as 1 ms, then eight times as steep
    uint32_t n = d.FramesForMs(t);
    uint32_t step = (kUnityQ20 - c.compMinGain) / (n ? n : 1);
    if (step == 0) step = 1;
    c.compAttackStep = zeroTime ? step * 8 : step;
}

void DeriveCompRelease(const Deriving& d) {
    Instance& s = d.s;
    // The table holds the label time minus 20 ms; the ramp lasts the label time plus 20 ms.
    uint32_t t = static_cast<uint32_t>(ReleaseMsTable[d.P(CompRelease)]) + 40u;
    uint32_t n = d.FramesForMs(t);
    uint32_t step = (kUnityQ20 - s.Coef.compMinGain) / (n ? n : 1);
    if (step == 0) step = 1;
    s.Coef.compReleaseStep = step;
    // A larger step takes over at once; a smaller one waits until a rising
    // gain next reaches its target.
    if (s.Dsp.releaseStepNow < step) s.Dsp.releaseStepNow = step;
}

void DeriveLimitLevel(const Deriving& d) {
    d.s.Coef.limitLevel =
        static_cast<uint32_t>((static_cast<uint64_t>(static_cast<uint32_t>(d.P(PkLimit))) * d.FullScale()) / 100u);
}

void DeriveNormalize(const Deriving& d) {
    Instance& s = d.s;
    s.Dsp.scanStartLeft = 0;
    s.Dsp.scanStartRight = 0;
    uint32_t fs = d.FullScale();
    uint32_t norm = static_cast<uint32_t>(d.P(Normalize));
    if (s.Coef.limitLevel == 0) {
        s.Coef.normGainLeft = 0;
        s.Coef.normGainRight = 0;
    } else {
        // The target level in 32 bits, then mapped over the limiter's ceiling in 64.
        uint32_t target = (fs * norm) / 100u;
        uint32_t g = static_cast<uint32_t>((static_cast<uint64_t>(target) * 32768u) / s.Coef.limitLevel);
        s.Coef.normGainLeft = g;
        s.Coef.normGainRight = g;
    }
    s.Coef.normalizeLevel = static_cast<uint32_t>((static_cast<uint64_t>(norm) * fs) / 100u);
}

void DeriveOutput(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    c.outGainActive = d.P(OutLevel) == kDbGainUnityRow ? 0 : 1;
    c.outGain = DbGainTable[d.P(OutLevel)];
}

// One second-order section from its corner: the low-pass (Eq Hi) or the
// high-pass (Eq Lo). Coefficients in Q27, truncated toward zero.
void DesignSection(uint32_t rate, uint32_t freq, bool lowPass, SharedInt* alpha, SharedInt* beta, SharedInt* gamma) {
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

void DeriveKeyEq(const Deriving& d) {
    CoefSet& c = d.s.Coef;
    // A section whose index is 0 keeps the coefficients it had.
    if (int32_t hi = d.P(KeyEqHi); hi != 0)
        DesignSection(d.rate, static_cast<uint32_t>(KeyEqFreqTable[hi]), true, &c.eqHiAlpha, &c.eqHiBeta, &c.eqHiGamma);
    if (int32_t lo = d.P(KeyEqLo); lo != 0)
        DesignSection(d.rate, static_cast<uint32_t>(KeyEqFreqTable[lo]), false, &c.eqLoAlpha, &c.eqLoBeta,
                      &c.eqLoGamma);
}

// The steps of a refresh after changes, in the order they run.
enum Step : uint32_t {
    kStepGateFloor = 1u << 0,
    kStepGateAttack = 1u << 1,
    kStepGateRelease = 1u << 2,
    kStepGateThreshold = 1u << 3,
    kStepCompRatio = 1u << 4,
    kStepCompLevel = 1u << 5,
    kStepCompAttack = 1u << 6,
    kStepCompRelease = 1u << 7,
    kStepLimitLevel = 1u << 8,
    kStepKeyEq = 1u << 9,
    kStepOutput = 1u << 10,
    kStepNormalize = 1u << 11,
};
constexpr void (*kStepFunction[])(const Deriving&) = {
    DeriveGateFloor,  DeriveGateAttack,  DeriveGateRelease, DeriveGateThreshold, DeriveCompRatioFactor, DeriveCompLevel,
    DeriveCompAttack, DeriveCompRelease, DeriveLimitLevel,  DeriveKeyEq,         DeriveOutput,          DeriveNormalize,
};

// The steps one change brings (derive.h says why the limiter's rows differ).
uint32_t StepsOf(const ParamChange& ch, const ChangeList& c, const ParamSet& p, LinkPolicy links) {
    const bool panel = links == LinkPolicy::kWithLinks;
    const uint32_t normalizeIfOn = p.v[NormalizeOn] == 1 ? uint32_t{kStepNormalize} : 0u;
    switch (ch.param) {
        case GateAttack: return kStepGateFloor | kStepGateAttack;
        case GateRelease: return kStepGateFloor | kStepGateRelease;
        case GateFloor: return kStepGateFloor | kStepGateAttack | kStepGateRelease;
        case GateThreshold: return kStepGateThreshold;
        case CompAttack: return kStepCompLevel | kStepCompAttack;
        case CompRelease: return kStepCompLevel | kStepCompRelease;
        case CompRatio: return kStepCompRatio | kStepCompLevel | kStepCompAttack | kStepCompRelease;
        case CompThreshold: return kStepCompLevel | kStepCompAttack | kStepCompRelease;
        case KeyEqHi:
        case KeyEqLo: return kStepKeyEq;
        case OutLevel: return kStepOutput;
        case PkLimit: return kStepLimitLevel | (!panel || c.cause == PkLimit ? normalizeIfOn : 0u);
        case PkLimitOn: return panel ? 0u : kStepLimitLevel | normalizeIfOn;
        case Normalize: return kStepNormalize;
        case NormalizeOn: return !panel || ch.value == 1 ? uint32_t{kStepNormalize} : 0u;
        default: return 0;
    }
}

}  // namespace

int32_t MeterIntervalFor(uint32_t sampleRate) {
    uint64_t product = 1024ull * sampleRate;
    uint64_t q = product / 44100u;
    if (product % 44100u >= 22050u) ++q;
    return static_cast<int32_t>(q);
}

void DeriveAll(Instance& s, uint32_t sampleRate) {
    const Deriving d{s, sampleRate};
    DeriveGateFloor(d);
    DeriveGateAttack(d);
    DeriveGateRelease(d);
    DeriveGateThreshold(d);
    uint32_t gateStart = d.P(GateReverse) == 1 ? kUnityQ20 : static_cast<uint32_t>(s.Coef.gateFloorGain);
    s.Dsp.gate[0].gain = gateStart;
    s.Dsp.gate[1].gain = gateStart;
    DeriveCompLevel(d);
    DeriveCompAttack(d);
    DeriveCompRelease(d);
    for (auto& ch : s.Dsp.comp) ch = CompChannel{kUnityQ20, kUnityQ20};
    s.Dsp.releaseStepNow = s.Coef.compReleaseStep;
    DeriveCompRatioFactor(d);
    DeriveLimitLevel(d);
    s.Dsp.carryBytes = 0;
    s.Dsp.meterGainLeft = kUnityQ20;
    s.Dsp.meterGainRight = kUnityQ20;
    DeriveKeyEq(d);
    for (auto& section : s.Dsp.keyEq)
        for (auto& channel : section)
            for (auto& v : channel) v = 0;
    DeriveOutput(d);
    DeriveNormalize(d);
}

void RefreshAfterChanges(Instance& s, uint32_t sampleRate, const ChangeList& c, LinkPolicy links) {
    uint32_t steps = 0;
    for (int32_t i = 0; i < c.count; ++i) steps |= StepsOf(c.item[i], c, s.LiveParams, links);
    const Deriving d{s, sampleRate};
    for (uint32_t k = 0; steps != 0; ++k, steps >>= 1)
        if (steps & 1u) kStepFunction[k](d);
}

}  // namespace qv
