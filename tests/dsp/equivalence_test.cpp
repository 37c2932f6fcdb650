// The stages against a plain model of their rules.
//
// The stages are tuned for speed (runs found in blocks, settled spans skipped,
// readings counted per span). The model below applies the same rules the
// slow way, one frame at a time, on its own copy of everything the stages
// touch: the DspState, the meter history, the WorkBuffer, the KeyBuffer and
// the key buses. Long randomised material goes through both, buffer by
// buffer, with the settings, the state and the buffer sizes changed at
// random between buffers; every output sample, the state and the history
// must agree bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/frame.h"
#include "dsp/isa.h"
#include "dsp/stages.h"
#include "host/buffers.h"
#include "tests/support/dsp_run.h"

using namespace qvtest;

namespace {

constexpr uint32_t kUnity = qv::kUnityQ20;
constexpr uint32_t kWorkBytes = 196608;
constexpr uint32_t kCapacity = 196608;

// ---- the model -----------------------------------------------------------

template <typename S>
S MulShift(S x, uint32_t gain, int shift) {
    return static_cast<S>((static_cast<int64_t>(x) * static_cast<int64_t>(gain)) >> shift);
}

// The magnitude that a threshold or a peak is compared with: the sample
// widened to 32 bits and negated in 32 bits when negative.
int32_t Mag(int32_t v) { return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v; }

// Everything the stages change, as the model keeps it.
struct Model {
    qv::DspState Dsp;
    qv::MeterHistory hist;
    std::vector<uint8_t> work, key, busA, busB;
    int32_t busDirty[2];
};

// History recording: decrement, and on 0 or less reload and store.
struct Clock {
    int32_t countdown;
    uint32_t count;
    uint32_t* entries;
    int32_t interval;
    void Tick(uint32_t gain) {
        if (--countdown <= 0) {
            countdown = interval;
            if (count < static_cast<uint32_t>(qv::kHistoryEntries)) entries[count++] = gain;
        }
    }
    void Finish(Model& m) const {
        m.hist.historyCount = count;
        m.hist.meterCountdown = countdown;
    }
};

Clock StartClock(Model& m, uint32_t* entries) { return Clock{m.Dsp.meterPhase, 0, entries, qv::g_meterInterval}; }

template <typename S>
void ModelKey(Model& m, const qv::Slot& s, S* buffer, uint32_t frames) {
    if (frames == 0) return;
    const uint32_t bytes = frames * 2 * sizeof(S);
    if (s.KeySource == 0) std::memcpy(m.key.data(), buffer, bytes);
    if (s.KeySource == 1) std::memcpy(m.key.data(), m.busA.data(), bytes);
    if (s.KeySource == 2) std::memcpy(m.key.data(), m.busB.data(), bytes);
    S* key = reinterpret_cast<S*>(m.key.data());
    const qv::ParamSet& p = s.LiveParams;
    const qv::CoefSet& c = s.Coef;
    for (int section = 0; section < 2; ++section) {
        const bool lo = section == 0;
        if (lo ? !(p.v[qv::KeyEqLoOn] == 1 && p.v[qv::KeyEqLo] != 0)
               : !(p.v[qv::KeyEqHiOn] == 1 && p.v[qv::KeyEqHi] != 0))
            continue;
        const int32_t alpha = lo ? c.eqLoAlpha : c.eqHiAlpha;
        const int32_t beta = lo ? c.eqLoBeta : c.eqHiBeta;
        const int32_t gamma = lo ? c.eqLoGamma : c.eqHiGamma;
        for (uint32_t i = 0; i < frames; ++i)
            for (int ch = 0; ch < 2; ++ch) {
                int32_t* h = m.Dsp.keyEq[section][ch];
                uint32_t x0 = static_cast<uint32_t>(int32_t{key[2 * i + ch]}) << (sizeof(S) == 2 ? 8 : 0);
                uint32_t twoX1 = 2u * static_cast<uint32_t>(h[0]);
                uint32_t d = (lo ? x0 - twoX1 : x0 + twoX1) + static_cast<uint32_t>(h[1]);
                uint32_t a = static_cast<uint32_t>((int64_t{static_cast<int32_t>(d)} * alpha) >> 22);
                a += static_cast<uint32_t>((int64_t{h[2]} * gamma) >> 27);
                a -= static_cast<uint32_t>((int64_t{h[3]} * beta) >> 27);
                int32_t y0 = static_cast<int32_t>(a << 1);
                key[2 * i + ch] = static_cast<S>(y0 >> (sizeof(S) == 2 ? 13 : 5));
                h[1] = h[0];
                h[0] = static_cast<int32_t>(x0);
                h[3] = h[2];
                h[2] = y0;
            }
    }
    const int32_t send = p.v[qv::KeySend];
    if (send == 0) return;
    m.busDirty[send == 1 ? 0 : 1] = 1;
    S* bus = reinterpret_cast<S*>((send == 1 ? m.busA : m.busB).data());
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        if (sizeof(S) == 2) {
            int32_t sum = int32_t{bus[i]} + int32_t{key[i]};
            bus[i] = static_cast<S>(sum > 32767 ? 32767 : sum < -32767 ? -32767 : sum);
        } else {
            bus[i] = static_cast<S>(static_cast<uint32_t>(bus[i]) + static_cast<uint32_t>(key[i]));
        }
    }
}

template <typename S>
void ModelGate(Model& m, const qv::Slot& s, S* buffer, uint32_t frames) {
    const qv::CoefSet& c = s.Coef;
    const bool reverse = s.LiveParams.v[qv::GateReverse] == 1;
    const S* key = reinterpret_cast<const S*>(m.key.data());
    for (int ch = 0; ch < 2; ++ch) {
        qv::GateChannel& g = m.Dsp.gate[ch];
        Clock clock = StartClock(m, m.hist.gate[ch]);
        const int32_t thresh = c.gateThresh;
        for (uint32_t i = 0; i < frames; ++i) {
            S& x = buffer[2 * i + ch];
            const bool above = Mag(key[2 * i + ch]) >= thresh;
            if (!reverse) {
                if (g.ramping) {
                    x = MulShift(x, g.gain, 20);
                    g.gain += c.gateAttackStep;
                    if (g.gain >= kUnity) g.gain = kUnity, g.ramping = 0;
                } else if (above) {
                    g.holdCount = c.gateHoldFrames;
                    if (g.gain != kUnity) g.ramping = 1, x = MulShift(x, g.gain, 20);
                } else if (g.gain == 0) {
                    x = 0;
                } else {
                    x = MulShift(x, g.gain, 20);
                    if (--g.holdCount == 0) {
                        g.holdCount = 1;
                        g.gain -= c.gateReleaseStep;
                        if (static_cast<int32_t>(g.gain) < c.gateFloorGain)
                            g.gain = static_cast<uint32_t>(c.gateFloorGain);
                    }
                }
            } else {
                if (g.ramping) {
                    x = MulShift(x, g.gain, 20);
                    g.gain -= c.gateAttackStep;
                    if (static_cast<int32_t>(g.gain) < c.gateFloorGain)
                        g.gain = static_cast<uint32_t>(c.gateFloorGain), g.ramping = 0;
                } else if (above) {
                    g.holdCount = c.gateHoldFrames;
                    if (g.gain != static_cast<uint32_t>(c.gateFloorGain)) g.ramping = 1;
                    x = MulShift(x, g.gain, 20);
                } else if (g.gain != kUnity) {
                    x = MulShift(x, g.gain, 20);
                    if (--g.holdCount == 0) {
                        g.holdCount = 1;
                        g.gain += c.gateReleaseStep;
                        if (g.gain >= kUnity) g.gain = kUnity;
                    }
                }
            }
            clock.Tick(g.gain);
        }
        clock.Finish(m);
    }
}

template <typename S>
void ModelCompressor(Model& m, const qv::Slot& s, S* buffer, uint32_t frames) {
    const qv::CoefSet& c = s.Coef;
    const S* key = reinterpret_cast<const S*>(m.key.data());
    for (int ch = 0; ch < 2; ++ch) {
        qv::CompChannel& st = m.Dsp.comp[ch];
        Clock clock = StartClock(m, m.hist.comp[ch]);
        bool endReached = false;
        uint32_t p = 0;
        bool neg = key[ch] < 0;
        while (p < frames) {
            int32_t peak = 0;
            uint32_t j = p;
            while (j < frames && (key[2 * j + ch] < 0) == neg) {
                if (Mag(key[2 * j + ch]) > peak) peak = Mag(key[2 * j + ch]);
                ++j;
            }
            if (j == frames) endReached = true;
            if (peak >= c.compThresh) {
                int64_t q = (int64_t{peak - c.compThresh} * c.compRatioFactor) / 1024;
                int32_t divisor = c.compThresh + static_cast<int32_t>(q);
                st.target = static_cast<uint32_t>((int64_t{c.compThresh} * kUnity) / divisor);
            } else if (!endReached) {
                st.target = kUnity;
            }
            uint32_t i = p;
            while (i < frames && (buffer[2 * i + ch] < 0) == neg) {
                S& x = buffer[2 * i + ch];
                x = MulShift(x, st.gain, 20);
                if (st.gain > st.target) {
                    st.gain -= c.compAttackStep;
                    if (static_cast<int32_t>(st.gain) < static_cast<int32_t>(st.target)) st.gain = st.target;
                } else if (st.gain < st.target) {
                    st.gain += m.Dsp.releaseStepNow;
                    if (static_cast<int32_t>(st.gain) > static_cast<int32_t>(st.target)) {
                        st.gain = st.target;
                        m.Dsp.releaseStepNow = c.compReleaseStep;
                    }
                }
                clock.Tick(st.gain);
                ++i;
            }
            p = i;
            neg = !neg;
        }
        clock.Finish(m);
    }
}

// Returns the new buffer length in bytes.
template <typename S>
uint32_t ModelLimiter(Model& m, const qv::Slot& s, S* buffer, uint32_t bytes) {
    constexpr uint32_t F = 2 * sizeof(S);
    if (bytes == 0) return 0;
    std::memcpy(m.work.data() + m.Dsp.carryBytes, buffer, bytes);
    const uint32_t total = (m.Dsp.carryBytes + bytes) / F;
    S* w = reinterpret_cast<S*>(m.work.data());
    const int32_t limit = static_cast<int32_t>(s.Coef.limitLevel);
    qv::SharedU32* scanStart[2] = {&m.Dsp.scanStartLeft, &m.Dsp.scanStartRight};
    uint32_t* meterGain[2] = {&m.Dsp.meterGainLeft, &m.Dsp.meterGainRight};
    uint32_t hold[2];
    for (int ch = 0; ch < 2; ++ch) {
        Clock clock = StartClock(m, m.hist.limit[ch]);
        uint32_t& mg = *meterGain[ch];
        bool neg = w[ch] < 0;
        uint32_t i = *scanStart[ch] / F;
        // A scan start beyond the frames at hand (held frames released by a
        // flush, then a shorter buffer) leaves nothing to walk.
        if (i > total) i = total;
        for (;;) {
            const uint32_t runStart = i;
            int32_t peak = 0;
            while (i < total && (w[2 * i + ch] < 0) == neg) {
                if (Mag(w[2 * i + ch]) > peak) peak = Mag(w[2 * i + ch]);
                if (--clock.countdown <= 0) {
                    clock.countdown = clock.interval;
                    if (clock.count < static_cast<uint32_t>(qv::kHistoryEntries)) clock.entries[clock.count++] = mg;
                    mg += 100000;
                    if (mg > kUnity) mg = kUnity;
                }
                ++i;
            }
            if (i == total) {
                hold[ch] = runStart;
                break;
            }
            if (peak != 0 && peak >= limit) {
                uint32_t g = static_cast<uint32_t>((int64_t{limit} * kUnity) / peak);
                if (g < mg) mg = g;
                for (uint32_t j = runStart; j < i; ++j) w[2 * j + ch] = MulShift(w[2 * j + ch], g, 20);
            }
            neg = !neg;
        }
        clock.Finish(m);
    }
    const uint32_t bound = total > 1000 ? total - 1000 : 0;
    for (auto& h : hold)
        if (h < bound) h = bound;
    const uint32_t out = hold[0] < hold[1] ? hold[0] : hold[1];
    *scanStart[0] = (hold[0] - out) * F;
    *scanStart[1] = (hold[1] - out) * F;
    std::memcpy(buffer, m.work.data(), out * F);
    const uint32_t carry = total * F - out * F;
    std::memmove(m.work.data(), m.work.data() + out * F, carry);
    m.Dsp.carryBytes = carry;
    return out * F;
}

template <typename S>
uint32_t ModelFlush(Model& m, S* buffer, uint32_t bytes) {
    const uint32_t carry = m.Dsp.carryBytes;
    if (carry == 0) return bytes;
    std::memcpy(m.work.data() + carry, buffer, bytes);
    std::memcpy(buffer, m.work.data(), carry + bytes);
    m.Dsp.carryBytes = 0;
    return carry + bytes;
}

// ---- material and settings -----------------------------------------------

// Long varied material: tones, noise, constant runs, silence, square waves
// at and beyond full scale, runs of one polarity longer than the limiter's
// hold-back, and (for 32-bit words) values far outside 24 bits.
template <typename S>
class Material {
public:
    explicit Material(uint32_t seed) : rng_(seed) {}
    S Next(int ch) {
        if (left_[ch] == 0) NewPiece(ch);
        --left_[ch];
        ++t_[ch];
        const double full = sizeof(S) == 2 ? 32767.0 : 8388607.0;
        const double tt = static_cast<double>(t_[ch]);
        double v = 0;
        switch (kind_[ch]) {
            case 0: v = amp_[ch] * full * std::sin(freq_[ch] * tt); break;
            case 1: v = amp_[ch] * full * (Uniform() * 2 - 1); break;
            case 2: v = amp_[ch] * full; break;
            case 3: v = 0; break;
            case 4: v = (static_cast<int64_t>(tt * freq_[ch]) % 2 ? 1 : -1) * amp_[ch] * full * 1.3; break;
            case 5: v = amp_[ch] * full * std::sin(freq_[ch] * tt) + amp_[ch] * full * 0.2 * (Uniform() - 0.5); break;
            case 6: return Extreme();
        }
        return Clamp(v);
    }

private:
    double Uniform() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    S Clamp(double v) {
        const double lo = static_cast<double>(std::numeric_limits<S>::min());
        const double hi = static_cast<double>(std::numeric_limits<S>::max());
        return static_cast<S>(v < lo ? lo : v > hi ? hi : v);
    }
    S Extreme() {
        static const int64_t values[] = {0, 1, -1, 32767, -32767, -32768, 0x7FFFFF, -0x7FFFFF, INT32_MAX, INT32_MIN};
        const int n = sizeof(S) == 2 ? 6 : 10;
        return static_cast<S>(values[std::uniform_int_distribution<int>(0, n - 1)(rng_)]);
    }
    void NewPiece(int ch) {
        kind_[ch] = std::uniform_int_distribution<int>(0, 6)(rng_);
        const double amps[] = {0.0005, 0.01, 0.1, 0.5, 0.9, 1.0, 1.5};
        amp_[ch] = amps[std::uniform_int_distribution<int>(0, 6)(rng_)] * (Uniform() < 0.5 ? 1 : -1);
        freq_[ch] = std::exp(std::log(0.00005) + Uniform() * (std::log(1.5) - std::log(0.00005)));
        if (kind_[ch] == 4) freq_[ch] = std::exp(std::log(0.0002) + Uniform() * std::log(2000.0));
        left_[ch] = std::uniform_int_distribution<uint32_t>(1, Uniform() < 0.2 ? 20 : 20000)(rng_);
    }
    std::mt19937 rng_;
    int kind_[2] = {};
    double amp_[2] = {}, freq_[2] = {};
    uint32_t left_[2] = {};
    uint64_t t_[2] = {};
};

class Dice {
public:
    explicit Dice(uint32_t seed) : rng_(seed) {}
    uint32_t Int(uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    template <typename T, size_t N>
    T Pick(const T (&v)[N]) {
        return v[Int(0, N - 1)];
    }

private:
    std::mt19937 rng_;
};

// Filter coefficients as the parameter derivation makes them, for a
// frequency f at 44100 Hz; or, now and then, arbitrary words.
void FilterCoefs(Dice& d, bool lowPass, qv::SharedInt& alpha, qv::SharedInt& beta, qv::SharedInt& gamma) {
    if (d.Chance(0.1)) {
        alpha = static_cast<int32_t>(d.Int(0, UINT32_MAX));
        beta = static_cast<int32_t>(d.Int(0, UINT32_MAX));
        gamma = static_cast<int32_t>(d.Int(0, UINT32_MAX));
        return;
    }
    const double f = 20.0 + d.Int(0, 21930);
    const double w = 2 * 3.1415926535 * f / 44100.0;
    const double s = 0.8 * std::sin(w);
    const double b = 0.5 * (1 - s) / (1 + s);
    const double g = (0.5 + b) * std::cos(w);
    const double a = lowPass ? (0.5 + b - g) / 4 : (0.5 + b + g) / 4;
    alpha = static_cast<int32_t>(a * 134217728.0);
    beta = static_cast<int32_t>(b * 134217728.0);
    gamma = static_cast<int32_t>(g * 134217728.0);
}

template <typename S>
void RandomSettings(Dice& d, qv::Slot& s) {
    const int32_t full = sizeof(S) == 2 ? 0x7FFF : 0x7FFFFF;
    qv::CoefSet& c = s.Coef;
    qv::ParamSet& p = s.LiveParams;
    auto level = [&](bool zeroOk) -> int32_t {
        switch (d.Int(0, 5)) {
            case 0: return zeroOk ? 0 : 1;
            case 1: return full;
            case 2: return static_cast<int32_t>(d.Int(1, 40));
            case 3: return static_cast<int32_t>(d.Int(full + 1, INT32_MAX));
            default: return static_cast<int32_t>(d.Int(1, static_cast<uint32_t>(full)));
        }
    };
    auto step = [&](uint32_t lo) -> uint32_t {
        const uint32_t steps[] = {lo, 1, 7, 0x40000, 0x10000, kUnity, kUnity + 5};
        if (!d.Chance(0.5)) return d.Int(lo, 4000);
        const uint32_t v = d.Pick(steps);
        return v < lo ? lo : v;
    };
    p.v[qv::GateOn] = d.Chance(0.7);
    p.v[qv::CompOn] = d.Chance(0.7);
    p.v[qv::PkLimitOn] = d.Chance(0.7);
    p.v[qv::NormalizeOn] = d.Chance(0.4);
    p.v[qv::GateReverse] = d.Chance(0.35);
    p.v[qv::KeyEqLoOn] = d.Chance(0.4);
    p.v[qv::KeyEqHiOn] = d.Chance(0.4);
    p.v[qv::KeyEqLo] = static_cast<int32_t>(d.Int(0, 3));
    p.v[qv::KeyEqHi] = static_cast<int32_t>(d.Int(0, 3));
    p.v[qv::KeySend] = static_cast<int32_t>(d.Int(0, 2));
    s.KeySource = static_cast<int32_t>(d.Pick({0u, 0u, 1u, 2u, 3u, 3u}));
    c.gateThresh = level(false);
    const int32_t floors[] = {0, 0, 1, 0x8000, 0x80000, 0xFFFFF, 0x100000};
    c.gateFloorGain = d.Chance(0.6) ? d.Pick(floors) : static_cast<int32_t>(d.Int(0, kUnity));
    c.gateAttackStep = d.Chance(0.05) ? 0 : step(1);
    c.gateReleaseStep = d.Chance(0.05) ? 0 : step(1);
    c.gateHoldFrames = d.Chance(0.8) ? 882 : static_cast<int32_t>(d.Int(1, 50));
    c.compThresh = level(false);
    const int32_t ratios[] = {0, 1, 512, 768, 1000, 1024};
    c.compRatioFactor = d.Chance(0.7) ? d.Pick(ratios) : static_cast<int32_t>(d.Int(0, 1024));
    c.compAttackStep = step(1);
    c.compReleaseStep = step(1);
    const uint32_t percents[] = {0, 100, 1, 50, 80, 99};
    c.limitLevel = static_cast<uint32_t>(
        (uint64_t{d.Chance(0.6) ? d.Pick(percents) : d.Int(0, 100)} * static_cast<uint32_t>(full)) / 100);
    const uint32_t norms[] = {0x8000, 32111, 64225, 0, 1, 0x7FFFFFFF, 0xFFFFFFFF};
    c.normGainLeft = d.Chance(0.6) ? d.Pick(norms) : d.Int(0, 0x40000);
    c.normGainRight = d.Chance(0.5) ? uint32_t{c.normGainLeft} : d.Int(0, 0x40000);
    // Gains far past +20 dB as well: 16-bit blocks take another route for them.
    const int32_t outs[] = {0xA00000, 0x100000, 0x10000, 0, 0x123456, 0x40000000, -16};
    c.outGain = d.Chance(0.5) ? d.Pick(outs) : static_cast<int32_t>(d.Int(0, 0xA00000));
    c.outGainActive = d.Chance(0.5);
    FilterCoefs(d, false, c.eqLoAlpha, c.eqLoBeta, c.eqLoGamma);
    FilterCoefs(d, true, c.eqHiAlpha, c.eqHiBeta, c.eqHiGamma);
}

// A state the panel's partial refreshes can leave: gains anywhere within
// 0..unity whatever the floor, ramps and hold counts part way.
void RandomState(Dice& d, qv::DspState& st) {
    for (auto& g : st.gate) {
        const uint32_t gains[] = {0, kUnity, kUnity - 1, 1};
        g.gain = d.Chance(0.5) ? d.Pick(gains) : d.Int(0, kUnity);
        g.ramping = d.Chance(0.3);
        g.holdCount = static_cast<int32_t>(d.Int(1, 882));
    }
    for (auto& c : st.comp) {
        c.gain = d.Chance(0.3) ? kUnity : d.Int(0, kUnity);
        c.target = d.Chance(0.3) ? c.gain : d.Int(0, kUnity);
    }
    st.releaseStepNow = d.Int(1, 50000);
    st.meterGainLeft = d.Int(0, kUnity);
    st.meterGainRight = d.Int(0, kUnity);
}

std::string Differences(const Model& m, const qv::DspState& st) {
    std::ostringstream o;
    for (int ch = 0; ch < 2; ++ch) {
        const auto &a = st.gate[ch], &b = m.Dsp.gate[ch];
        if (a.gain != b.gain || a.ramping != b.ramping || a.holdCount != b.holdCount)
            o << " gate[" << ch << "] " << a.gain << "/" << a.ramping << "/" << a.holdCount << " model " << b.gain
              << "/" << b.ramping << "/" << b.holdCount;
        if (st.comp[ch].gain != m.Dsp.comp[ch].gain || st.comp[ch].target != m.Dsp.comp[ch].target)
            o << " comp[" << ch << "] " << st.comp[ch].gain << "/" << st.comp[ch].target << " model "
              << m.Dsp.comp[ch].gain << "/" << m.Dsp.comp[ch].target;
    }
    if (std::memcmp(&st, &m.Dsp, sizeof st) != 0) o << " DspState differs";
    if (std::memcmp(&qv::g_history, &m.hist, sizeof m.hist) != 0)
        o << " history differs (count " << qv::g_history.historyCount << " model " << m.hist.historyCount
          << ", countdown " << qv::g_history.meterCountdown << " model " << m.hist.meterCountdown << ")";
    return o.str();
}

template <typename S, class Use>
void RunAgainstModel(uint32_t seed, uint32_t buffers, Use use) {
    constexpr qv::SampleFormat format = qv::SampleTraits<S>::kFormat;
    constexpr uint32_t F = 2 * sizeof(S);
    constexpr uint32_t kMaxFrames = kWorkBytes / F - kRoomFrames;
    HostOptions options;
    options.bufferCapacity = kCapacity;
    TestHost h(options);
    use();
    const int32_t slot = MakeAssignment(h, qv::WordOf(format), {{qv::GateOn, 1}, {qv::CompOn, 1}, {qv::PkLimitOn, 1}});
    qv::Slot& s = qv::g_slot[slot];
    ASSERT_NE(s.WorkBuffer, nullptr);
    const int32_t savedInterval = qv::g_meterInterval;

    Dice d(seed);
    Material<S> audio(seed * 3 + 1), sideKey(seed * 7 + 5);
    Model m;
    m.Dsp = s.Dsp;
    m.hist = qv::g_history;
    m.work.assign(s.WorkBuffer, s.WorkBuffer + kWorkBytes);
    std::memset(qv::g_keyBusA, 0, kCapacity);
    std::memset(qv::g_keyBusB, 0, kCapacity);
    m.key.assign(qv::g_keyBuffer, qv::g_keyBuffer + kCapacity);
    m.busA.assign(kCapacity, 0);
    m.busB.assign(kCapacity, 0);
    std::memcpy(m.busDirty, qv::g_busDirty, sizeof m.busDirty);

    std::vector<S> buf, ref;
    uint64_t framesIn = 0;
    for (uint32_t b = 0; b < buffers; ++b) {
        if (b == 0 || d.Chance(0.15)) {
            const bool limiterWasOn = s.LiveParams.v[qv::PkLimitOn] == 1;
            RandomSettings<S>(d, s);
            const int32_t intervals[] = {1024, 1024, 1115, 2229, 1, 2, 7, 100, 333};
            qv::g_meterInterval = d.Pick(intervals);
            // Turning the limiter on through a changed ceiling runs the
            // normalize step, which rewinds both scans.
            if (!limiterWasOn && s.LiveParams.v[qv::PkLimitOn] == 1 && d.Chance(0.5))
                s.Dsp.scanStartLeft = s.Dsp.scanStartRight = m.Dsp.scanStartLeft = m.Dsp.scanStartRight = 0;
        }
        if (d.Chance(0.05)) {
            RandomState(d, s.Dsp);
            m.Dsp.gate[0] = s.Dsp.gate[0], m.Dsp.gate[1] = s.Dsp.gate[1];
            m.Dsp.comp[0] = s.Dsp.comp[0], m.Dsp.comp[1] = s.Dsp.comp[1];
            m.Dsp.releaseStepNow = s.Dsp.releaseStepNow;
            m.Dsp.meterGainLeft = s.Dsp.meterGainLeft;
            m.Dsp.meterGainRight = s.Dsp.meterGainRight;
        }
        if (d.Chance(0.05)) s.Dsp.meterPhase = m.Dsp.meterPhase = static_cast<int32_t>(d.Int(0, 3000)) - 5;

        uint32_t frames;
        switch (d.Int(0, 9)) {
            case 0: frames = d.Int(1, 3); break;
            case 1: frames = d.Chance(0.5) ? kMaxFrames : d.Int(kMaxFrames - 64, kMaxFrames); break;
            case 2:
            case 3: frames = d.Int(4, 300); break;
            case 4: frames = 1024; break;
            default: frames = d.Int(1, 4096); break;
        }
        const uint32_t bytes = frames * F;
        buf.assign(2 * (frames + kRoomFrames), S(0));
        for (uint32_t i = 0; i < frames; ++i) buf[2 * i] = audio.Next(0), buf[2 * i + 1] = audio.Next(1);
        ref = buf;
        if (s.KeySource >= 3) {
            for (uint32_t i = 0; i < 2 * frames; ++i) reinterpret_cast<S*>(qv::g_keyBuffer)[i] = sideKey.Next(i & 1);
            std::memcpy(m.key.data(), qv::g_keyBuffer, bytes);
        }
        if (d.Chance(0.1)) {
            // The lead assignment's buffer clears the dirty buses first.
            qv::g_ctx = qv::BufferContext{slot, reinterpret_cast<uint8_t*>(buf.data()), bytes, format, 0};
            qv::ClearKeyBuses();
            for (int k = 0; k < 2; ++k)
                if (m.busDirty[k] == 1) {
                    m.busDirty[k] = 0;
                    std::memset((k == 0 ? m.busA : m.busB).data(), 0, bytes);
                }
        }

        qv::g_ctx = qv::BufferContext{slot, reinterpret_cast<uint8_t*>(buf.data()), bytes, format,
                                      static_cast<uint32_t>(framesIn)};
        const qv::ParamSet& p = s.LiveParams;
        if (d.Chance(0.5)) {
            // The real-time frame: one split into rows for the gate, the
            // compressor and the limiter, the output stages fused.
            qv::RealtimeFrame();
        } else {
            // The stages one by one, in the frame's order, each on its own.
            qv::StageBuffer one = qv::ContextStageBuffer();
            qv::BuildKeySignal<S>(one);
            if (p.v[qv::GateOn] == 1) qv::GateStage<S>(one);
            if (p.v[qv::CompOn] == 1) qv::CompressorStage<S>(one);
            if (p.v[qv::PkLimitOn] == 1)
                qv::PeakLimitStage<S>(one);
            else
                qv::FlushLimiter(one);
            if (s.Coef.outGainActive == 1 && p.v[qv::NormalizeOn] == 1 && d.Chance(0.5)) {
                qv::OutLevelNormalizeStage<S>(one);
            } else {
                if (s.Coef.outGainActive == 1) qv::OutLevelStage<S>(one);
                if (p.v[qv::NormalizeOn] == 1) qv::NormalizeStage<S>(one);
            }
            qv::g_ctx.length = one.length;
        }
        s.Dsp.meterPhase = qv::g_history.meterCountdown;  // as the meter hand-off leaves it

        ModelKey<S>(m, s, ref.data(), frames);
        if (p.v[qv::GateOn] == 1) ModelGate<S>(m, s, ref.data(), frames);
        if (p.v[qv::CompOn] == 1) ModelCompressor<S>(m, s, ref.data(), frames);
        uint32_t refBytes =
            p.v[qv::PkLimitOn] == 1 ? ModelLimiter<S>(m, s, ref.data(), bytes) : ModelFlush<S>(m, ref.data(), bytes);
        const uint32_t refSamples = refBytes / sizeof(S);
        if (s.Coef.outGainActive == 1)
            for (uint32_t i = 0; i < refSamples; ++i)
                ref[i] = MulShift(ref[i], static_cast<uint32_t>(s.Coef.outGain), 20);
        if (p.v[qv::NormalizeOn] == 1)
            for (uint32_t i = 0; i < refSamples; ++i)
                ref[i] = MulShift(ref[i], i % 2 ? s.Coef.normGainRight : s.Coef.normGainLeft, 15);
        m.Dsp.meterPhase = m.hist.meterCountdown;
        framesIn += frames;

        const std::string where = std::string(qv::VectorIsaName(qv::g_vectorIsa)) + " format " + qv::NameOf(format) +
                                  " seed " + std::to_string(seed) + " buffer " + std::to_string(b) + " frames " +
                                  std::to_string(frames);
        ASSERT_EQ(qv::g_ctx.length, refBytes) << where;
        for (uint32_t i = 0; i < refSamples; ++i)
            ASSERT_EQ(buf[i], ref[i]) << where << " sample " << i << " of " << refSamples;
        const std::string diff = Differences(m, s.Dsp);
        ASSERT_TRUE(diff.empty()) << where << diff;
        ASSERT_EQ(std::memcmp(s.WorkBuffer, m.work.data(), s.Dsp.carryBytes), 0) << where << " held frames";
        ASSERT_EQ(std::memcmp(qv::g_keyBuffer, m.key.data(), bytes), 0) << where << " KeyBuffer";
        // A buffer reaches no further into the buses than its own length.
        ASSERT_EQ(std::memcmp(qv::g_keyBusA, m.busA.data(), bytes), 0) << where << " bus A";
        ASSERT_EQ(std::memcmp(qv::g_keyBusB, m.busB.data(), bytes), 0) << where << " bus B";
        ASSERT_EQ(std::memcmp(qv::g_busDirty, m.busDirty, sizeof m.busDirty), 0) << where;
    }
    qv::g_meterInterval = savedInterval;
}

// Every vector set the machine has: SSE2 always, AVX2 where it runs.
class StagesAgainstModel : public ::testing::TestWithParam<qv::VectorIsa> {
protected:
    void SetUp() override {
        if (GetParam() == qv::VectorIsa::kAvx2 && !qv::MachineHasAvx2()) GTEST_SKIP() << "this machine has no AVX2";
    }
    // The host's FxInit chooses the best set; the test then picks its own.
    void Use() { ASSERT_TRUE(qv::UseVectorIsa(GetParam())); }
};

TEST_P(StagesAgainstModel, SixteenBit) {
    for (uint32_t seed : {1u, 2u, 3u}) RunAgainstModel<int16_t>(seed, 1000, [this] { Use(); });
}

TEST_P(StagesAgainstModel, TwentyFourBit) {
    for (uint32_t seed : {11u, 12u, 13u}) RunAgainstModel<int32_t>(seed, 1000, [this] { Use(); });
}

INSTANTIATE_TEST_SUITE_P(VectorSets, StagesAgainstModel, ::testing::Values(qv::VectorIsa::kSse2, qv::VectorIsa::kAvx2),
                         [](const ::testing::TestParamInfo<qv::VectorIsa>& p) { return qv::VectorIsaName(p.param); });

}  // namespace
