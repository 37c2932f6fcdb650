// Buffers: a random schedule of cycles over several assignments keyed from
// each other through the buses and host channels, with random buffer sizes
// and formats, processing switches, automation, chunk loads, passes started
// and stopped at random points. After each buffer: nothing written past the
// host's room, the bytes returned are the bytes received less what the
// limiter holds (never more than 1000 frames), a bypassed buffer comes back
// untouched, a muted one silent, and with the limiter on no completed
// half-wave lies above the ceiling. The same schedule run twice gives the
// same bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "state/dsp_state.h"
#include "tests/validate/purity.h"
#include "tests/validate/validate.h"

namespace qvv {
namespace {

constexpr const char* kBuffersPart = "buffers";
constexpr int32_t kSlots = 64;
static_assert(kHeldMax == qv::kMaxHeldFrames);
constexpr uint8_t kRoomByte = 0xA7;
enum P : int32_t {
    Bypass = 0,
    GateOn = 6,
    CompOn = 11,
    KeySend = 16,
    OutLevel = 17,
    PkLimitOn = 18,
    PkLimit = 19,
    NormalizeOn = 20,
};
const int32_t kDefaults[kParams] = {0, 0, 48, 0, 320, 0, 0, 0, 48, 3, 320, 0, 193, 13, 0, 0, 0, 320, 0, 100, 0, 98};

uint32_t FullScale(int32_t format) { return format == 4 ? 0x7FFFFFu : 0x7FFFu; }
uint32_t FrameBytes(int32_t format) { return format == 4 ? 8u : 4u; }

// The half-wave check of one channel over the output of consecutive
// checkable buffers: every run of one polarity that starts at least 1000
// frames into the stretch (frames judged before the stretch began come out
// within its first 1000 frames) and ends within 1000 frames (a longer run
// may go out partly unscaled, by design) peaks at or below the ceiling.
struct HalfWaves {
    bool active = false;
    int64_t pos = 0, runStart = 0, peak = 0;
    bool negative = false, started = false;
    uint32_t ceiling = 0;
    void Reset() { *this = HalfWaves{}; }
    // Returns a description of the first run above the ceiling, if any.
    bool Feed(int64_t v, int64_t* badPeak, int64_t* badStart, int64_t* badLength) {
        bool neg = v < 0;
        int64_t mag = neg ? -v : v;
        bool bad = false;
        if (!started) {
            started = true;
            negative = neg;
            runStart = pos;
            peak = mag;
        } else if (neg != negative) {
            int64_t length = pos - runStart;
            if (runStart >= kHeldMax && length < kHeldMax) {
                ++g_figures.halfWavesChecked;
                if (peak > static_cast<int64_t>(ceiling)) {
                    bad = true;
                    *badPeak = peak;
                    *badStart = runStart;
                    *badLength = length;
                }
            }
            negative = neg;
            runStart = pos;
            peak = mag;
        } else if (mag > peak) {
            peak = mag;
        }
        ++pos;
        return bad;
    }
};

// What the validator knows of an assignment slot, from what it told the
// plug-in: the values it set, what the stages were last derived from, and
// how many frames the limiter holds.
struct Mirror {
    bool inUse = false;
    int32_t channel = -1;  // host channel number
    int32_t format = 4;    // the slot's SampleFormat
    int32_t base[kParams], live[kParams], prior[kParams];
    int32_t keySource = 0, keyListen = 0, listenMute = 0;
    // Derived: the PkLimit, format and OutLevel the stages work from; unknown
    // after an all-assignments load until the next full refresh.
    bool derivedKnown = false;
    int32_t dLimit = 100, dFormat = 4, dOutLevel = 320;
    // The limiter's held frames, and the format they came in.
    int64_t held = 0;
    int32_t heldFormat = 0;
    int32_t feedChannel = -1;  // the host channel the host delivers into the key buffer
    uint32_t keyWord = 0;      // the key buffer's record word
    uint32_t position = 0;
    HalfWaves waves[2];
    Mirror() {
        std::memcpy(base, kDefaults, sizeof base);
        std::memcpy(live, kDefaults, sizeof live);
        std::memcpy(prior, kDefaults, sizeof prior);
    }
};

// A host channel's audio: a voice that changes every few cycles (tones of any
// level up to full scale and past it into clipping, noise, silence, constant
// values, long square waves, single clicks, the most negative sample).
struct Voice {
    int kind = 0;
    double phase = 0, step = 0.01, amplitude = 0.5;
    int64_t constant = 0;
    uint64_t noise = 1;
    int32_t period = 100;
};

class Schedule {
public:
    Schedule(uint64_t seed, double seconds) : r_(seed), seconds_(seconds) {}
    // Runs the schedule on a freshly started library for its time, or, given
    // the cycle hashes of an earlier run of it, for as many cycles, comparing
    // each; returns the hash of each cycle's output.
    std::vector<uint64_t> Run(const std::vector<uint64_t>* compare);

private:
    void Event();
    void Cycle();
    void Buffer(int32_t slot, int32_t format, uint32_t frames);
    void StartPass(int32_t slot);
    void StopPass(int32_t slot);
    void Create();
    void Remove(int32_t slot);
    void Automation();
    void LoadSingle();
    void LoadAll();
    void FullRefresh(int32_t slot);
    void RefreshParam(int32_t slot, int32_t param);
    void MarkListenMutes(int32_t slot);
    void ResetWaves() {
        for (Mirror& m : m_)
            for (HalfWaves& w : m.waves) w.Reset();
    }
    int32_t RandomUsedSlot();
    const std::vector<uint8_t>& ChannelAudio(int32_t channel, int32_t format, uint32_t frames);
    static void OnCommand(qvtest::TestHost& h, uint32_t code, int32_t lParam);

    Rng r_;
    double seconds_;
    std::unique_ptr<qvtest::TestHost> h_;
    std::array<Mirror, kSlots> m_;
    std::map<int32_t, Voice> voices_;
    std::map<int32_t, std::vector<uint8_t>> cycleAudio_;  // channel * 8 + format: this cycle's audio
    uint32_t capacity_ = 65536;
    uint64_t cycle_ = 0;
    int32_t transport_ = 1;
    int32_t recording_ = 0;
    int32_t liveMix_ = 0;
    uint64_t cycleHash_ = 0;
    static Schedule* current_;
};

Schedule* Schedule::current_ = nullptr;

uint64_t Hash(uint64_t h, const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// The host learns of a changed key source during playback (KeyFeedChanged)
// and from then on delivers that channel into the key buffer.
void Schedule::OnCommand(qvtest::TestHost&, uint32_t code, int32_t) {
    Schedule* s = current_;
    if (!s || code != qv::kCmdKeyFeedChanged) return;
    using B = qv::KeyFeedBlock;
    int32_t slot = s->h_->Get(B::kSlot);
    if (slot < 0 || slot >= kSlots) {
        Fail(kBuffersPart, "a key feed report named slot %d", slot);
        return;
    }
    s->m_[static_cast<size_t>(slot)].feedChannel = s->h_->Get(B::kKeyChannel);
    s->m_[static_cast<size_t>(slot)].keyWord = static_cast<uint32_t>(s->h_->Get(B::kKeyBuffer));
}

const std::vector<uint8_t>& Schedule::ChannelAudio(int32_t channel, int32_t format, uint32_t frames) {
    int32_t key = channel * 8 + format;
    auto it = cycleAudio_.find(key);
    if (it != cycleAudio_.end() && it->second.size() >= frames * FrameBytes(format)) return it->second;
    Voice& v = voices_[channel];
    // A new voice every so often, per channel.
    if (v.kind == 0 || r_.Chance(8)) {
        v.kind = 1 + static_cast<int>(r_.Below(7));
        v.step = 0.0005 + 0.2 * static_cast<double>(r_.Below(1000)) / 1000.0;
        v.amplitude = r_.Chance(30) ? 1.0 + r_.Below(3) : static_cast<double>(r_.Below(1001)) / 1000.0;
        v.constant = r_.Chance(50) ? 1 : -1;
        v.noise = r_.Next() | 1;
        v.period = 1 + static_cast<int32_t>(r_.Below(3000));
    }
    const double full = static_cast<double>(FullScale(format));
    const int64_t lo = format == 4 ? -0x800000 : -0x8000, hi = format == 4 ? 0x7FFFFF : 0x7FFF;
    std::vector<uint8_t> out(frames * FrameBytes(format));
    for (uint32_t f = 0; f < frames; ++f) {
        for (int ch = 0; ch < 2; ++ch) {
            double x = 0;
            switch (v.kind) {
                case 1: x = std::sin(v.phase + ch * 0.3) * v.amplitude * full; break;
                case 2:
                    v.noise ^= v.noise << 13;
                    v.noise ^= v.noise >> 7;
                    v.noise ^= v.noise << 17;
                    x = (static_cast<double>(v.noise % 2000001) / 1000000.0 - 1.0) * v.amplitude * full;
                    break;
                case 3: x = 0; break;
                case 4: x = static_cast<double>(v.constant) * v.amplitude * full; break;
                case 5:
                    x = ((static_cast<int64_t>(v.phase * 100) / v.period) % 2 ? 1.0 : -1.0) * v.amplitude * full;
                    break;
                case 6: x = (static_cast<int64_t>(v.phase * 1000) % v.period == 0) ? full : 0; break;
                default: x = (f % 7 == 0) ? static_cast<double>(lo) : std::sin(v.phase) * full; break;
            }
            int64_t s = static_cast<int64_t>(std::llround(x));
            s = std::clamp<int64_t>(s, lo, hi);
            if (format == 4) {
                int32_t w = static_cast<int32_t>(s);
                std::memcpy(&out[(f * 2 + static_cast<uint32_t>(ch)) * 4], &w, 4);
            } else {
                int16_t w = static_cast<int16_t>(s);
                std::memcpy(&out[(f * 2 + static_cast<uint32_t>(ch)) * 2], &w, 2);
            }
        }
        v.phase += v.step;
    }
    return cycleAudio_[key] = std::move(out);
}

int32_t Schedule::RandomUsedSlot() {
    std::vector<int32_t> used;
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_[static_cast<size_t>(i)].inUse) used.push_back(i);
    if (used.empty()) return -1;
    return used[r_.Below(static_cast<uint32_t>(used.size()))];
}

void Schedule::MarkListenMutes(int32_t slot) {
    int32_t source = m_[static_cast<size_t>(slot)].keySource;
    if (source == 0) return;
    for (Mirror& m : m_)
        if (m.live[KeySend] == source) m.listenMute = 1;
}

void Schedule::FullRefresh(int32_t slot) {
    Mirror& m = m_[static_cast<size_t>(slot)];
    if (m.keyListen == 1) MarkListenMutes(slot);
    m.derivedKnown = true;
    m.dLimit = m.live[PkLimit];
    m.dFormat = m.format;
    m.dOutLevel = m.live[OutLevel];
    m.held = 0;
}

void Schedule::RefreshParam(int32_t slot, int32_t param) {
    Mirror& m = m_[static_cast<size_t>(slot)];
    if (param == PkLimit || param == PkLimitOn) {
        m.dLimit = m.live[PkLimit];
        m.dFormat = m.format;
    } else if (param == OutLevel) {
        m.dOutLevel = m.live[OutLevel];
    }
}

void Schedule::StartPass(int32_t slot) {
    Mirror& m = m_[static_cast<size_t>(slot)];
    int32_t format = r_.Chance(85) ? m.format : (r_.Chance(50) ? 2 : 4);
    transport_ = r_.Chance(85) ? 1 : 5;
    h_->Set(qv::kRecTransportState, transport_);
    h_->Set(qv::kRecKeyFeedWanted, 0);
    h_->Set(qv::kRecArgA, slot);
    h_->Set(qv::kRecArgB, format);
    FxMainHandler(qv::kHandlerStartPass);
    ++g_figures.passesStarted;
    m.format = format;
    FullRefresh(slot);
    if (h_->Get(qv::kRecKeyFeedWanted) == 1) {
        m.feedChannel = h_->Get(qv::kRecArgD);
        m.keyWord = static_cast<uint32_t>(h_->Get(qv::kRecArgData));
        if (m.feedChannel != m.keySource - 3)
            Fail(kBuffersPart, "slot %d keys from Chn %d but asked for host channel %d", slot, m.keySource - 2,
                 m.feedChannel);
    } else if (m.keySource >= 3) {
        Fail(kBuffersPart, "slot %d keys from a host channel but did not ask the host for it", slot);
    } else {
        m.feedChannel = -1;
    }
}

void Schedule::StopPass(int32_t slot) {
    h_->Set(qv::kRecArgA, slot);
    FxMainHandler(qv::kHandlerStopPass);
}

void Schedule::Create() {
    int32_t channel = r_.Range(0, 30);
    int32_t format = r_.Chance(50) ? 4 : 2;
    h_->Set(qv::kRecLiveMixHost, liveMix_);
    h_->Set(qv::kRecNewAssignment, -9);
    int32_t slot = h_->Create(channel, format);
    if (slot < 0 || slot >= kSlots) return;  // all 64 taken
    Mirror& m = m_[static_cast<size_t>(slot)];
    if (m.inUse) Fail(kBuffersPart, "a new assignment was given slot %d, which is in use", slot);
    m.inUse = true;
    m.channel = channel;
    m.format = format;
    FullRefresh(slot);
    // A few settings at once, as a user would make them.
    for (int i = 0; i < 6; ++i) {
        int32_t n = r_.Range(0, kParams - 1);
        int32_t v = r_.Range(0, kParamMax[n]);
        h_->Set(qv::kRecAutomationRecording, 0);
        h_->RemoteSet(slot, n, v);
        m.live[n] = m.base[n] = v;
        RefreshParam(slot, n);
    }
    if (r_.Chance(60)) {
        int32_t ks = r_.Chance(50) ? r_.Range(0, 2) : 3 + r_.Range(0, 30);
        h_->RemoteSet(slot, 5816, ks);
        m.keySource = ks;
    }
}

void Schedule::Remove(int32_t slot) {
    h_->Remove(slot);
    Mirror& m = m_[static_cast<size_t>(slot)];
    if (m.keyListen == 1)
        for (Mirror& o : m_) o.listenMute = 0;
    m = Mirror{};
}

void Schedule::Automation() {
    // RemoteSet comes three times as often as the others.
    static const int32_t kCodes[] = {qv::kAutoRestoreBase,   qv::kAutoSetLiveRaw,
                                     qv::kAutoRedrawChanged, qv::kAutoRefreshChanged,
                                     qv::kAutoSetLive,       qv::kAutoRedrawSlot,
                                     qv::kAutoRemoteSet,     qv::kAutoRemoteSet,
                                     qv::kAutoRemoteSet,     qv::kHandlerAutomationLoadState,
                                     qv::kAutoMeterSubscribe};
    int32_t code = kCodes[r_.Below(sizeof kCodes / sizeof kCodes[0])];
    if (code == qv::kHandlerAutomationLoadState) {
        LoadSingle();
        return;
    }
    int32_t a = r_.Chance(90) ? RandomUsedSlot() : r_.Range(-2, 70);
    bool matchAll = code == qv::kAutoRestoreBase && r_.Chance(20);
    if (matchAll) a = -1;
    int32_t channel = (a >= 0 && a < kSlots && r_.Chance(85)) ? m_[static_cast<size_t>(a)].channel : r_.Range(-1, 40);
    int32_t param = r_.Chance(95) ? r_.Range(0, kParams - 1) : r_.Range(-3, 30);
    int32_t value;
    if (code == qv::kAutoRemoteSet && r_.Chance(15)) {
        param = r_.Chance(50) ? 5816 : 5830;
        value = param == 5816 ? (r_.Chance(50) ? r_.Range(0, 2) : r_.Range(0, 80)) : r_.Range(0, 2);
    } else {
        bool inRange = param >= 0 && param < kParams && r_.Chance(90);
        value = inRange ? r_.Range(0, kParamMax[param]) : r_.Range(-5, 500);
    }
    recording_ = r_.Chance(20) ? 1 : 0;
    h_->Set(qv::kRecAutomationRecording, recording_);
    h_->Set(qv::kRecArgA, a);
    h_->Set(qv::kRecArgB, code == qv::kAutoRemoteSet ? param : channel);
    h_->Set(qv::kRecArgC, param);
    h_->Set(qv::kRecArgD, value);
    FxMainHandler(code);
    ++g_figures.automationEvents;
    // The mirror follows what the code does.
    bool valid = a >= 0 && a < kSlots && m_[static_cast<size_t>(a)].inUse;
    bool matches = valid && m_[static_cast<size_t>(a)].channel == channel;
    bool paramOk = param >= 0 && param < kParams && value >= 0 && value <= kParamMax[param];
    Mirror* m = valid ? &m_[static_cast<size_t>(a)] : nullptr;
    switch (code) {
        case qv::kAutoRestoreBase:
            for (int32_t i = 0; i < kSlots; ++i) {
                Mirror& s = m_[static_cast<size_t>(i)];
                if (!s.inUse || !(a == -1 || (i == a && matches))) continue;
                std::memcpy(s.prior, s.live, sizeof s.prior);
                std::memcpy(s.live, s.base, sizeof s.live);
            }
            break;
        case qv::kAutoSetLiveRaw:
        case qv::kAutoSetLive:
            if (matches && paramOk) {
                m->live[param] = value;
                if (code == qv::kAutoSetLive) RefreshParam(a, param);
            }
            break;
        case qv::kAutoRefreshChanged:
            if (matches)
                for (int32_t i = 0; i < kParams; ++i)
                    if (m->live[i] != m->prior[i]) RefreshParam(a, i);
            break;
        case qv::kAutoRemoteSet:
            if (!valid) break;
            if (param >= 0 && param < kParams) {
                if (!paramOk) break;
                m->live[param] = value;
                if (recording_ == 0) m->base[param] = value;
                RefreshParam(a, param);
            } else if (param == 5816) {
                if (value >= 0 && value <= kKeySourceMax) m->keySource = value;
            } else if (param == 5830) {
                if (value == 1) {
                    for (Mirror& o : m_) o.keyListen = o.listenMute = 0;
                    m->keyListen = 1;
                    MarkListenMutes(a);
                } else if (value == 0) {
                    m->keyListen = 0;
                    for (Mirror& o : m_) o.listenMute = 0;
                }
            }
            break;
        default: break;  // RedrawChanged and RedrawSlot redraw; MeterSubscribe subscribes to the meter
    }
}

void Schedule::LoadSingle() {
    int32_t a = r_.Chance(90) ? RandomUsedSlot() : r_.Range(-1, 70);
    SavedAssignment p;
    RandomParams(r_, &p);
    int version = r_.Chance(80) ? 3 : r_.Range(1, 2);
    std::vector<uint8_t> chunk = MakeSingle(p, version);
    int32_t result = LoadChunk(*h_, a, chunk, chunk.size(), 0,
                               r_.Chance(50) ? qv::kHandlerLoadState : qv::kHandlerAutomationLoadState);
    ++g_figures.chunkLoadsBetweenBuffers;
    if (a == -1) {
        // Not an all-assignments chunk: refused as one.
        if (result != 1) Fail(kBuffersPart, "a single chunk loaded as all assignments was taken");
        return;
    }
    if (a < 0 || a >= kSlots) {
        if (result != 1) Fail(kBuffersPart, "a chunk for slot %d was taken", a);
        return;
    }
    if (result != 0) {
        Fail(kBuffersPart, "a valid single chunk (version %d) for slot %d was refused", version, a);
        return;
    }
    Mirror& m = m_[static_cast<size_t>(a)];
    if (version == 1) p.params[5] = 0;  // no GateReverse before version 2
    std::memcpy(m.base, p.params, sizeof m.base);
    std::memcpy(m.live, p.params, sizeof m.live);
    m.keySource = p.keySource;
    FullRefresh(a);
}

void Schedule::LoadAll() {
    // The host hands back a state it stored: a few assignments, new or kept.
    std::vector<uint8_t> chunk(32, ' ');
    std::memcpy(chunk.data(), "QUORVANEL PRESETS 003          ", 32);
    std::vector<std::pair<int32_t, SavedAssignment>> records;
    bool taken[kSlots] = {};
    int32_t n = r_.Range(1, 8);
    for (int32_t i = 0; i < n; ++i) {
        int32_t slot = r_.Range(0, kSlots - 1);
        if (taken[slot]) continue;
        taken[slot] = true;
        SavedAssignment p;
        RandomParams(r_, &p);
        p.slot = slot;
        p.identity = r_.Range(1, 31);
        p.format = r_.Chance(50) ? 4 : 2;
        records.emplace_back(slot, p);
    }
    std::sort(records.begin(), records.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    auto put = [&](int32_t v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        chunk.insert(chunk.end(), b, b + 4);
    };
    for (auto& [slot, p] : records) {
        std::vector<uint8_t> single = MakeSingle(p);
        put(slot);
        put(p.params[0]);
        put(p.identity);
        put(p.format);
        chunk.insert(chunk.end(), single.begin() + 36, single.begin() + 120);
        put(p.params[5]);
        put(0);
        put(0);
        for (int i = 0; i < 8; ++i) put(-1);
    }
    put(-1);
    for (int i = 0; i < 6; ++i) put(0);
    int32_t result = LoadChunk(*h_, -1, chunk, chunk.size());
    ++g_figures.chunkLoadsBetweenBuffers;
    if (result != 0) {
        Fail(kBuffersPart, "a valid all-assignments chunk was refused");
        return;
    }
    for (Mirror& m : m_) m = Mirror{};
    for (auto& [slot, p] : records) {
        Mirror& m = m_[static_cast<size_t>(slot)];
        m.inUse = true;
        m.channel = p.identity - 1;
        m.format = p.format;
        std::memcpy(m.base, p.params, sizeof m.base);
        std::memcpy(m.live, p.params, sizeof m.live);
        m.keySource = p.keySource;
    }
    // Each restored assignment is derived afresh, and nothing is held.
    for (auto& [slot, p] : records) FullRefresh(slot);
}

void Schedule::Event() {
    ResetWaves();
    uint32_t pick = r_.Below(100);
    if (pick < 40) {
        Automation();
    } else if (pick < 50) {
        LoadSingle();
    } else if (pick < 52) {
        LoadAll();
    } else if (pick < 62) {
        int32_t s = RandomUsedSlot();
        if (s >= 0) StopPass(s);
        if (s >= 0 && r_.Chance(80)) StartPass(s);
    } else if (pick < 68) {
        Create();
    } else if (pick < 71) {
        int32_t s = RandomUsedSlot();
        if (s >= 0) Remove(s);
    } else if (pick < 80) {
        h_->Set(qv::kRecPlayPosition, static_cast<int32_t>(cycle_ * 512));
        FxChangePosition();
    } else if (pick < 84) {
        liveMix_ = r_.Chance(50) ? 1 : 0;
        h_->Set(qv::kRecLiveMixHost, liveMix_);
        h_->Set(qv::kRecLinkMode, r_.Range(0, 2));
    } else if (pick < 88) {
        // The panel on an assignment in use (the free-slot case is the fault part's).
        int32_t s = RandomUsedSlot();
        if (s >= 0) {
            h_->Set(qv::kRecArgA, s);
            h_->Set(qv::kRecArgB, m_[static_cast<size_t>(s)].channel);
            h_->Set(qv::kRecArgC, 0);
            FxMainHandler(qv::kHandlerShowPanel);
        }
    } else if (pick < 90) {
        if (pl::Wnd panel = pl::hooks::FindWindowByClass("FX_QUORVANEL")) pl::PostMessage(panel, pl::kWmClose, 0, 0);
        Pump(0);
    } else {
        h_->Set(qv::kRecArgA, r_.Chance(80) ? 44100 : r_.Range(0, 96000));
        FxMainHandler(qv::kHandlerSetSampleRate);
    }
}

void Schedule::Buffer(int32_t slot, int32_t format, uint32_t frames) {
    Mirror& m = m_[static_cast<size_t>(slot)];
    const uint32_t F = FrameBytes(format);
    const uint32_t inBytes = frames * F;
    const std::vector<uint8_t>& audio = ChannelAudio(m.channel, format, frames);
    // The audio first, then the room and the guard: built in this order, the
    // 32-bit build's GCC sees that no size wraps around (-Wstringop-overflow).
    std::vector<uint8_t> buf(audio.begin(), audio.begin() + inBytes);
    buf.resize(inBytes + kHeldMax * F + kGuardBytes, kRoomByte);
    std::memset(buf.data() + inBytes + kHeldMax * F, kGuardByte, kGuardBytes);
    const std::vector<uint8_t> input(buf.begin(), buf.begin() + inBytes);
    // The host delivers the keyed channel first.
    if (m.feedChannel >= 0) {
        if (uint8_t* key = static_cast<uint8_t*>(qv::AddressFromWord(m.keyWord))) {
            const std::vector<uint8_t>& k = ChannelAudio(m.feedChannel, format, frames);
            if (inBytes) std::memcpy(key, k.data(), std::min<size_t>(inBytes, capacity_));
        }
    }
    int32_t sw = r_.Chance(88) ? 2 : static_cast<int32_t>(r_.Below(4));
    h_->Set(qv::kRecBufferBytes, static_cast<int32_t>(inBytes));
    h_->Set(qv::kRecProcessSwitch, sw);
    h_->Set(qv::kRecSampleFormat, format);
    h_->Set(qv::kRecBufferPosition, static_cast<int32_t>(m.position));
    {
        purity::AudioScope audio;
        FxProcessBuffer(slot, buf.data());
    }
    ++g_figures.buffers;
    g_figures.framesIn += frames;
    m.position += frames;
    const uint32_t outBytes = static_cast<uint32_t>(h_->Get(qv::kRecBufferBytes));
    cycleHash_ = Hash(cycleHash_, &outBytes, sizeof outBytes);
    cycleHash_ = Hash(cycleHash_, buf.data(), std::min<size_t>(outBytes, buf.size()));

    char where[96];
    std::snprintf(where, sizeof where, "cycle %llu, slot %d, %u frames of format %d, switch %d",
                  static_cast<unsigned long long>(cycle_), slot, frames, format, sw);
    for (size_t i = inBytes + kHeldMax * F; i < buf.size(); ++i)
        if (buf[i] != kGuardByte) {
            Fail(kBuffersPart, "%s: written past the buffer's room (byte %zu)", where, i);
            break;
        }
    const size_t used = std::max<size_t>(inBytes, outBytes);
    for (size_t i = used; i < inBytes + kHeldMax * F && i < buf.size(); ++i)
        if (buf[i] != kRoomByte) {
            Fail(kBuffersPart, "%s: byte %zu written beyond the %u bytes returned", where, i, outBytes);
            break;
        }

    // What must have happened, from what the validator told the plug-in.
    const bool ready = m.inUse;
    if (!ready || sw != 2) {
        if (outBytes != inBytes || (inBytes && std::memcmp(buf.data(), input.data(), inBytes) != 0))
            Fail(kBuffersPart, "%s: a buffer that is not processed came back changed (%u bytes)", where, outBytes);
        return;
    }
    if (outBytes % F != 0 || outBytes > inBytes + kHeldMax * F) {
        Fail(kBuffersPart, "%s: %u bytes returned", where, outBytes);
        m.held = 0;
        return;
    }
    if (m.held != 0 && m.heldFormat != format) m.held = 0;  // held frames of the other format are dropped
    m.heldFormat = format;
    const int64_t out = outBytes / F;
    if (m.live[Bypass] == 1) {
        if (out != m.held + frames)
            Fail(kBuffersPart, "%s: bypassed, %lld frames held: %lld returned", where, static_cast<long long>(m.held),
                 static_cast<long long>(out));
        else if (inBytes && std::memcmp(buf.data() + m.held * F, input.data(), inBytes) != 0)
            Fail(kBuffersPart, "%s: bypassed, and the input did not come back untouched", where);
        m.held = 0;
        return;
    }
    if (m.keyListen == 1 || m.listenMute == 1) {
        if (out != frames)
            Fail(kBuffersPart, "%s: listening or muted, %lld frames returned", where, static_cast<long long>(out));
        if (m.keyListen == 0)
            for (uint32_t i = 0; i < inBytes; ++i)
                if (buf[i] != 0) {
                    Fail(kBuffersPart, "%s: muted, but the output is not silent", where);
                    break;
                }
        return;
    }
    if (m.live[PkLimitOn] != 1) {
        if (out != m.held + frames)
            Fail(kBuffersPart, "%s: limiter off with %lld frames held: %lld returned", where,
                 static_cast<long long>(m.held), static_cast<long long>(out));
        m.held = 0;
        return;
    }
    const int64_t held = m.held + frames - out;
    if (held < 0 || held > kHeldMax || (frames == 0 && out != 0)) {
        Fail(kBuffersPart, "%s: %lld frames held before, %lld returned: %lld would be held", where,
             static_cast<long long>(m.held), static_cast<long long>(out), static_cast<long long>(held));
        m.held = 0;
        return;
    }
    m.held = held;
    // The ceiling, where nothing scales the output after the limiter.
    const bool checkable = m.derivedKnown && m.live[NormalizeOn] == 0 && m.dOutLevel == 320;
    if (!checkable) {
        for (HalfWaves& w : m.waves) w.Reset();
        return;
    }
    const uint32_t ceiling = static_cast<uint32_t>(static_cast<uint64_t>(m.dLimit) * FullScale(m.dFormat) / 100);
    for (int ch = 0; ch < 2; ++ch) {
        HalfWaves& w = m.waves[ch];
        if (w.ceiling != ceiling) w.Reset();
        w.ceiling = ceiling;
        for (int64_t f = 0; f < out; ++f) {
            int64_t v;
            if (format == 4) {
                int32_t x;
                std::memcpy(&x, buf.data() + (f * 2 + ch) * 4, 4);
                v = x;
            } else {
                int16_t x;
                std::memcpy(&x, buf.data() + (f * 2 + ch) * 2, 2);
                v = x;
            }
            int64_t peak, start, length;
            if (w.Feed(v, &peak, &start, &length))
                Fail(kBuffersPart, "%s: channel %d, a half-wave of %lld frames peaks at %lld, above the ceiling %u",
                     where, ch, static_cast<long long>(length), static_cast<long long>(peak), ceiling);
        }
    }
}

void Schedule::Cycle() {
    cycleAudio_.clear();
    h_->ClearCalls();
    // Every assignment in ascending host channel order, the lowest first.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_[static_cast<size_t>(i)].inUse) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) {
        return static_cast<uint32_t>(m_[static_cast<size_t>(x)].channel) <
               static_cast<uint32_t>(m_[static_cast<size_t>(y)].channel);
    });
    // One length for the cycle, as a host has; now and then one of its own for a slot.
    uint32_t pick = r_.Below(100);
    uint32_t frames;
    const uint32_t maxFrames4 = capacity_ / 8;
    if (pick < 5)
        frames = 0;
    else if (pick < 25)
        frames = r_.Range(1, 16);
    else if (pick < 60)
        frames = r_.Range(17, 1024);
    else
        frames = r_.Range(1025, static_cast<int32_t>(maxFrames4));
    for (int32_t slot : order) {
        Mirror& m = m_[static_cast<size_t>(slot)];
        if (!m.inUse) continue;  // removed by an event within the cycle
        int32_t format = r_.Chance(97) ? m.format : (m.format == 4 ? 2 : 4);
        uint32_t n = r_.Chance(90) ? frames : static_cast<uint32_t>(r_.Range(0, static_cast<int32_t>(maxFrames4)));
        n = std::min(n, capacity_ / FrameBytes(format));
        Buffer(slot, format, n);
        if (r_.Chance(4)) Event();
    }
    if (r_.Chance(3)) Pump(0);  // the meter thread's sends, the panel's paints
}

std::vector<uint64_t> Schedule::Run(const std::vector<uint64_t>* compare) {
    qvtest::HostOptions o;
    const uint32_t capacities[] = {4096, 16384, 65536, 188608};
    capacity_ = capacities[r_.Below(4)];
    o.bufferCapacity = capacity_;
    h_ = std::make_unique<qvtest::TestHost>(o);
    Watch(*h_);
    current_ = this;
    g_onCommand = OnCommand;
    int32_t assignments = r_.Range(3, 8);
    for (int32_t i = 0; i < assignments; ++i) Create();
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_[static_cast<size_t>(i)].inUse) StartPass(i);
    // The first run lasts its time; the second repeats as many cycles.
    Budget budget(seconds_);
    std::vector<uint64_t> outputs;
    for (;;) {
        if (compare ? outputs.size() >= compare->size() : budget.Spent()) break;
        cycleHash_ = 0xCBF29CE484222325ull;
        Cycle();
        if (r_.Chance(25)) Event();
        outputs.push_back(cycleHash_);
        if (compare && (*compare)[outputs.size() - 1] != cycleHash_) {
            Fail(kBuffersPart, "the same schedule gave other bytes the second time, first in cycle %zu",
                 outputs.size() - 1);
            break;
        }
        ++cycle_;
    }
    g_onCommand = nullptr;
    current_ = nullptr;
    h_.reset();
    return outputs;
}

}  // namespace

void BufferPart(Rng& r, double seconds) {
    Budget budget(seconds);
    do {
        uint64_t seed = r.Fork();
        double left = budget.until - Elapsed();
        double first = std::max(0.2, std::min(5.0, left * 0.5));
        // Fresh heap blocks hold one pattern in the first run and another in
        // the second, so that a read of memory nobody wrote shows as a difference.
        purity::SetScribble(0xA5);
        std::vector<uint64_t> once = Schedule(seed, first).Run(nullptr);
        purity::SetScribble(0x5A);
        Schedule(seed, first).Run(&once);
        purity::SetScribble(0);
        ++g_figures.determinismRuns;
        if (g_options->verbose)
            Note("  schedule %llu: %zu cycles, twice\n", static_cast<unsigned long long>(seed), once.size());
    } while (!budget.Spent());
}

}  // namespace qvv
