#include "formats/engine.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dsp/isa.h"
#include "dsp/meter.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "formats/params.h"
#include "params/derive.h"
#include "params/edit.h"

namespace qv::formats {

namespace {

constexpr uint32_t kFrameBytes = 8;  // two 32-bit words
constexpr uint32_t kDelayFrames = kLatencyFrames + kPieceFrames;
constexpr uint32_t Aligned(uint32_t bytes) { return (bytes + 63u) & ~63u; }
// The working memory, one block: the limiter's held frames, the four rows,
// the key, one piece of samples with room for the held frames, the delay line.
constexpr uint32_t kHeldBytes = Aligned(kMaxHeldFrames * kFrameBytes);
constexpr uint32_t kRowBytes = Aligned((kMaxHeldFrames + kPieceFrames) * 4);
constexpr uint32_t kKeyBytes = Aligned(kPieceFrames * kFrameBytes);
constexpr uint32_t kSampleBytes = Aligned((kPieceFrames + kMaxHeldFrames) * kFrameBytes);
constexpr uint32_t kDelayBytes = Aligned(kDelayFrames * kFrameBytes);
constexpr uint32_t kWorkBytes = kHeldBytes + 4 * kRowBytes + kKeyBytes + kSampleBytes + kDelayBytes;
constexpr std::align_val_t kWorkAlign{64};

// The deepest reduction shown: the meter's scale ends at 30 dB, a closed gate
// at its "-inf" floor reads as this.
constexpr float kDeepestReductionDb = kGainReductionMaxDb;

}  // namespace

void ChooseVectorSetOnce() {
    // The first call chooses (before any instance runs); later calls write
    // nothing. QUORVANEL_VECTOR_SET=sse2 keeps the module to SSE2, for
    // benchmarks of that set.
    static const bool chosen = [] {
        ChooseVectorIsa();
        const char* set = std::getenv("QUORVANEL_VECTOR_SET");
        if (set && std::strcmp(set, "sse2") == 0) UseVectorIsa(VectorIsa::kSse2);
        return true;
    }();
    (void)chosen;
}

Engine::Engine(bool sideChainPort, Variant variant)
    : sideChainPort_(sideChainPort), variant_(variant), latency_(LatencyOf(variant)) {
    // A piece of at most 1024 frames, as the working memory is laid out for.
    if (variant_.pieceFrames == 0 || variant_.pieceFrames > kPieceFrames) variant_ = kStandard;
    latency_ = LatencyOf(variant_);
    // Aligned new, not aligned_alloc, which the Windows C runtime lacks.
    work_ = static_cast<uint8_t*>(::operator new(kWorkBytes, kWorkAlign, std::nothrow));
    if (!work_) return;
    std::memset(work_, 0, kWorkBytes);
    uint8_t* at = work_;
    instance_.WorkBuffer = at;
    at += kHeldBytes;
    space_.rowBlock = at;
    space_.rowBytes = kRowBytes;
    at += 4 * kRowBytes;
    space_.keyBuffer = at;
    at += kKeyBytes;
    samples_ = reinterpret_cast<int32_t*>(at);
    at += kSampleBytes;
    delay_[0] = reinterpret_cast<float*>(at);
    delay_[1] = delay_[0] + kDelayFrames;
    space_.keyBus[0] = space_.keyBus[1] = nullptr;  // no buses: a key source other than Self is the key input
    space_.busDirty = nullptr;
    space_.meter.history = &history_;
    instance_.SampleFormat = SampleFormat::k24Bit;
    instance_.LiveParams = kDefaultParams;
    instance_.BaseParams = kDefaultParams;
    instance_.Dsp.carryFormat = SampleFormat::k24Bit;
    delayRead_ = 0;
    delayCount_ = latency_;  // silence
}

Engine::~Engine() {
    if (work_) ::operator delete(work_, kWorkAlign);
}

bool Engine::RateAccepted(double rate) { return std::isfinite(rate) && rate >= kLowestRate && rate <= kHighestRate; }

bool Engine::Activate(double rate) {
    if (!Usable() || !RateAccepted(rate)) return false;
    Release();
    rate_ = static_cast<uint32_t>(std::lround(rate));
    Derive();
    return true;
}

void Engine::Deactivate() {
    Release();
    rate_ = 0;
}

void Engine::Reset() {
    if (!Active()) return;
    Release();
    Derive();
}

// Everything derived afresh and the processing state back to its start; the
// meter's readings start again from unity.
void Engine::Derive() {
    DeriveAll(instance_, rate_);
    space_.meter.interval = MeterIntervalFor(rate_);
    instance_.Dsp.meterPhase = space_.meter.interval;
    for (auto* h : {&history_.gate, &history_.comp, &history_.limit})
        for (auto& ch : *h)
            for (auto& v : ch) v = kUnityQ20;
    history_.historyCount = 0;
    gainReductionDb_.store(0.0f, std::memory_order_relaxed);
    meterWidth_.store(0, std::memory_order_relaxed);
    fresh_ = true;
}

// What was gathered runs, then the frames the limiter holds go into the
// delay line as they are, as a switched-off limiter lets them go: nothing is
// lost when the state starts afresh.
void Engine::Release() {
    Cut();
    phase_ = 0;  // the pieces count from here, until a position aligns them
    located_ = false;
    const uint32_t held = instance_.Dsp.carryBytes / kFrameBytes;
    if (held != 0) Push(reinterpret_cast<const int32_t*>(instance_.WorkBuffer), held);
    instance_.Dsp.carryBytes = 0;
}

// The delay line is a ring of frames: what goes in and out does so in at
// most two stretches, before and after its end.
void Engine::Push(const int32_t* frames, uint32_t n) {
    uint32_t at = delayRead_ + delayCount_;
    if (at >= kDelayFrames) at -= kDelayFrames;
    const uint32_t first = n < kDelayFrames - at ? n : kDelayFrames - at;
    WordsToFloats(frames, first, delay_[0] + at, delay_[1] + at);
    WordsToFloats(frames + 2 * first, n - first, delay_[0], delay_[1]);
    delayCount_ += n;
}

void Engine::PushRows(int32_t* const rows[2], uint32_t n, const OutputGains& g) {
    uint32_t at = delayRead_ + delayCount_;
    if (at >= kDelayFrames) at -= kDelayFrames;
    const uint32_t first = n < kDelayFrames - at ? n : kDelayFrames - at;
    RowsToFloats(rows[0], rows[1], first, g, delay_[0] + at, delay_[1] + at);
    RowsToFloats(rows[0] + first, rows[1] + first, n - first, g, delay_[0], delay_[1]);
    delayCount_ += n;
}

void Engine::Pop(float* const out[2], uint32_t offset, uint32_t n) {
    const uint32_t at = delayRead_;
    const uint32_t first = n < kDelayFrames - at ? n : kDelayFrames - at;
    for (int ch = 0; ch < 2; ++ch) {
        std::memcpy(out[ch] + offset, delay_[ch] + at, first * sizeof(float));
        std::memcpy(out[ch] + offset + first, delay_[ch], (n - first) * sizeof(float));
    }
    delayRead_ = at + n >= kDelayFrames ? at + n - kDelayFrames : at + n;
    delayCount_ -= n;
}

// Frames in flight: gathered, held by the limiter, waiting in the delay line;
// together always the latency, so every frame taken in lets one out.
void Engine::Process(const float* const in[2], const float* const key[2], float* const out[2], uint32_t frames) {
    if (!Active()) {
        for (uint32_t i = 0; i < frames; ++i) out[0][i] = out[1][i] = 0.0f;
        return;
    }
    for (uint32_t done = 0; done < frames;) {
        const uint32_t room = variant_.pieceFrames - phase_;
        const uint32_t n = frames - done < room ? frames - done : room;
        Gather(in, key, done, n);
        gathered_ += n;
        phase_ += n;
        if (phase_ == variant_.pieceFrames) {
            Cut();
            phase_ = 0;
        }
        Pop(out, done, n);
        done += n;
    }
    if (located_) timeline_ += frames;
}

void Engine::Locate(int64_t frame) {
    if (located_ && frame == timeline_) return;
    Cut();
    const int64_t piece = variant_.pieceFrames;
    const int64_t into = frame % piece;
    phase_ = static_cast<uint32_t>(into < 0 ? into + piece : into);
    located_ = true;
    timeline_ = frame;
}

bool Engine::RowsFit() const {
    return instance_.LiveParams.v[Bypass] != 1 && instance_.KeyListen != 1 && instance_.Dsp.listenMute != 1;
}

void Engine::Gather(const float* const in[2], const float* const key[2], uint32_t from, uint32_t n) {
    // The values hold for a whole piece: a change cuts it first.
    if (gathered_ == 0) rowsPiece_ = RowsFit();
    const bool fromSideChain = instance_.KeySource != 0;  // else the key is the input
    if (rowsPiece_) {
        // The piece's rows as the frame would split them; the key's only
        // where a stage reads it or the key filters run on it (their
        // histories follow the key whether a stage reads it or not).
        const Rows<int32_t> r = RowsIn<int32_t>(space_.rowBlock, space_.rowBytes);
        const ParamSet& p = instance_.LiveParams;
        const bool keyed = p.v[GateOn] == 1 || p.v[CompOn] == 1 || KeyEqLoActive(p) || KeyEqHiActive(p);
        int32_t* const audio[2] = {r.audio[0] + gathered_, r.audio[1] + gathered_};
        int32_t* const keyRows[2] = {r.key[0] + gathered_, r.key[1] + gathered_};
        int32_t* const* inputAlso = keyed && !fromSideChain ? keyRows : nullptr;
        auto silence = [n](int32_t* const rows[2]) {
            std::memset(rows[0], 0, n * sizeof(int32_t));
            std::memset(rows[1], 0, n * sizeof(int32_t));
        };
        if (in) {
            FloatsToRows(in[0] + from, in[1] + from, n, audio, inputAlso);
        } else {
            silence(audio);
            if (inputAlso) silence(keyRows);
        }
        if (keyed && fromSideChain) {
            if (key)
                FloatsToRows(key[0] + from, key[1] + from, n, keyRows, nullptr);
            else
                silence(keyRows);
        }
        return;
    }
    int32_t* to = samples_ + 2 * gathered_;
    if (in)
        FloatsToWords(in[0] + from, in[1] + from, n, to);
    else
        std::memset(to, 0, n * kFrameBytes);
    if (fromSideChain) {
        int32_t* k = reinterpret_cast<int32_t*>(space_.keyBuffer) + 2 * gathered_;
        if (key)
            FloatsToWords(key[0] + from, key[1] + from, n, k);
        else
            std::memset(k, 0, n * kFrameBytes);
    }
}

void Engine::Cut() {
    if (gathered_ == 0) return;
    RunPiece(gathered_);
    gathered_ = 0;
}

void Engine::RunPiece(uint32_t n) {
    if (rowsPiece_) {
        // The frame from its split on: the input is in the rows already, and
        // what goes out goes into the delay line with the output stages' gains.
        const ParamSet& p = instance_.LiveParams;
        const RowStageSwitches on{p.v[GateOn] == 1, p.v[GateReverse] == 1, p.v[CompOn] == 1, p.v[PkLimitOn] == 1};
        const Rows<int32_t> rows = RowsIn<int32_t>(space_.rowBlock, space_.rowBytes);
        const bool lo = KeyEqLoActive(p), hi = KeyEqHiActive(p);
        if (lo || hi) FilterKeyRows<int32_t>(rows.key, n, instance_.Dsp.keyEq, instance_.Coef, lo, hi);
        int32_t* released[2];
        const uint32_t out = RunRowStages<int32_t>(instance_, space_, rows, n, on, released);
        PushRows(released, out, OutputGainsOf(instance_.Coef, p.v[NormalizeOn] == 1));
        TakeReadings();
        fresh_ = false;
        return;
    }
    uint8_t* buffer = reinterpret_cast<uint8_t*>(samples_);
    uint32_t bytes = n * kFrameBytes;
    if (instance_.LiveParams.v[Bypass] == 1) {
        bytes = FlushLimiterBuffer(buffer, bytes, instance_.Dsp, instance_.WorkBuffer);
    } else if (RunRealtimeFrame<int32_t>(instance_, space_, buffer, bytes)) {
        TakeReadings();
    }
    Push(samples_, bytes / kFrameBytes);
    fresh_ = false;
}

// The gain reduction of the piece's readings, as the meter would show the
// deepest of them.
void Engine::TakeReadings() {
    const uint32_t count = history_.historyCount < kHistoryEntries ? history_.historyCount : kHistoryEntries;
    if (count != 0) {
        uint32_t lowest = kUnityQ20;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t g = MeterReading(history_, i, instance_.LiveParams);
            if (g < lowest) lowest = g;
        }
        gainReductionDb_.store(ReductionDbOfGain(lowest), std::memory_order_relaxed);
        meterWidth_.store(static_cast<uint32_t>(MeterWidthForGain(lowest)), std::memory_order_relaxed);
    }
    // The next piece's readings continue where these ended.
    instance_.Dsp.meterPhase = history_.meterCountdown;
    history_.historyCount = 0;
}

float Engine::ReductionDbOfGain(uint32_t lowest) {
    float db = lowest == 0 ? kDeepestReductionDb
                           : static_cast<float>(-20.0 * std::log10(static_cast<double>(lowest) / kUnityQ20));
    if (db > kDeepestReductionDb) db = kDeepestReductionDb;
    if (db < 0.0f) db = 0.0f;
    return db;
}

uint32_t Engine::MeterWidthOfReduction(double db) {
    if (!(db > 0)) return 0;  // NaN too
    if (db >= kDeepestReductionDb) return static_cast<uint32_t>(MeterWidthForGain(0));
    // A float's dB carry the gain to well within half a unit at every LED's
    // threshold: the nearest gain is the one that was read.
    const double gain = std::round(kUnityQ20 * std::pow(10.0, -db / 20.0));
    return static_cast<uint32_t>(MeterWidthForGain(static_cast<uint32_t>(gain)));
}

// Without a side-chain input the key is always the instance's own signal.
void Engine::ChooseKey() { instance_.KeySource = sideChainPort_ && keySource_ != 0 ? kKeyFromKeyBuffer : 0; }

namespace {

// A value as the formats show it, from a set of values and the key source
// beside them. Key listen is no part of a state.
int32_t ShownValue(const ParamSet& p, int32_t keySource, int32_t keyListen, int32_t number) {
    if (number == kParamKeySource) return keySource != 0 ? 1 : 0;
    if (number == kParamKeyListen) return keyListen;
    if (number >= 0 && number < kParamCount) return p.v[number];
    return 0;
}

}  // namespace

int32_t Engine::Value(int32_t number) const {
    return ShownValue(instance_.LiveParams, keySource_, instance_.KeyListen, number);
}

int32_t Engine::ValueAfterLoad(const uint8_t* chunk, int32_t number) const {
    const SavedValues v = DecodeSingleChunk(chunk, SingleChunkVersion(chunk));
    return ShownValue(v.p, v.keySource, instance_.KeyListen, number);
}

ChangeList Engine::Set(int32_t number, int32_t value, bool coupled) {
    ChangeList none{};
    const ParamDescriptor* d = FindParam(number);
    if (!d || number == KeySend) return none;
    if (number == kParamKeySource) {
        if (value != kKeySelf && value != kKeySideChain) return none;
        // The side-chain keeps a bus or channel the state named; from Self it
        // becomes bus A, which the original host reads as a key from elsewhere too.
        const int32_t next = value == kKeySelf ? 0 : keySource_ != 0 ? keySource_.Load() : 1;
        if (next != keySource_) {
            Cut();
            keySource_ = next;
            ChooseKey();
        }
        return OneChange(number, value);
    }
    if (!InRange(*d, value)) return none;
    if (!variant_.limiter && (number == PkLimit || number == PkLimitOn || number == Normalize || number == NormalizeOn))
        return none;
    if (number == kParamKeyListen) {
        if (value != instance_.KeyListen) {
            Cut();
            instance_.KeyListen = value;
        }
        return OneChange(number, value);
    }
    // A value set to what it is already (hosts send them again and again,
    // and all of them after a load) changes nothing, not even through the
    // links: a frequency sent again must not switch its band back on.
    if (instance_.LiveParams.v[number] == value) return OneChange(number, value);
    // Tried on a copy first: the links may leave everything as it is too.
    const LinkPolicy links = coupled ? LinkPolicy::kWithLinks : LinkPolicy::kAsGiven;
    ParamSet next;
    const ChangeList c = PreviewEdit(instance_.LiveParams, number, value, links, &next);
    bool changes = false;
    for (int32_t i = 0; i < kParamCount; ++i) changes = changes || next.v[i] != instance_.LiveParams.v[i];
    if (!changes) return c;
    Cut();
    const ParamSet saved = instance_.BaseParams;
    if (Active() && !fresh_) {
        EditValue(instance_, rate_, number, value, links);
    } else {
        // Inactive nothing is derived; before the first frame everything is.
        instance_.LiveParams = next;
    }
    instance_.BaseParams = instance_.LiveParams;
    if (!variant_.limiter) {
        for (int32_t f : {PkLimitOn, NormalizeOn}) instance_.BaseParams.v[f] = saved.v[f].Load();
        KeepOffered();
    }
    if (Active() && fresh_) Derive();
    return c;
}

void Engine::KeepOffered() {
    if (variant_.limiter) return;
    instance_.LiveParams.v[PkLimitOn] = 0;
    instance_.LiveParams.v[NormalizeOn] = 0;
}

void Engine::Save(uint8_t out[kSingleChunkBytes]) const {
    EncodeSingleChunk(SavedValues{instance_.BaseParams, keySource_}, out);
}

bool Engine::Load(const uint8_t* in, size_t bytes) {
    const int32_t version = in && bytes >= kChunkTagBytes ? SingleChunkVersion(in) : 0;
    if (version == 0 || bytes != SingleChunkBytes(version)) return false;
    const SavedValues v = DecodeSingleChunk(in, version);
    if (!SavedInRange(v, nullptr)) return false;
    if (Active()) Release();
    instance_.BaseParams = v.p;
    instance_.LiveParams = v.p;
    KeepOffered();
    keySource_ = v.keySource;
    ChooseKey();
    if (Active()) Derive();
    return true;
}

}  // namespace qv::formats
