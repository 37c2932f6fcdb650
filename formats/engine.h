// One effect instance of the plug-in formats: its own parameters, derived
// values, processing state and working memory, nothing shared with another
// instance, so that hosts may run instances on several threads at once.
//
// Float at the edges, integers inside: each float sample becomes a 24-bit
// word (x * 2^23 rounded to nearest, ties to even, clamped to
// -2^23..2^23 - 1; NaN becomes 0), the 24-bit path of the plug-in runs on the
// words, and each word goes back to float exactly (w / 2^23). No NaN,
// infinity or denormal comes out, whatever comes in. A word beyond full scale
// (the output level lifts by up to 20 dB) comes back as it is, above 1.0: a
// float host has the headroom, where a 24-bit file of the original host wraps.
//
// The integer path runs on pieces of 1024 frames (256 in the low-latency
// variant, below), counted from frame 0 of
// the host's timeline where the host says where its transport is (Locate),
// else from the start of the stream (an activation or a reset), whatever
// blocks the host hands over:
// the compressor judges a half-wave of the key within its buffer, so its
// output depends on where buffers end, and fixed pieces make it the same for
// every host and block size, and the same as the command-line tool's render
// (whose buffers are 1024 frames unless told otherwise): a track rendered
// from its start in a host comes out as the tool renders its file, and the
// same session the same way every time, whatever the host's buffers and
// wherever it started its transport. A value that
// changes ends the piece there (what came before it runs with the old
// values, what comes after with the new), so automation takes effect at its
// frame.
//
// A piece goes from the floats straight into the rows that the gate, the
// compressor and the limiter walk (the frame's split, without the
// interleaved words between), and from the rows, with the output stages'
// gains, into the delay line as the floats the host takes; the key filters
// run on the key's rows. Only a piece that needs the interleaved frame before
// those stages (bypass, key listen) goes through it as the original host's
// buffers do. Both give the same bits.
//
// The limiter holds back up to 1000 frames at the end of a piece until the
// half-wave they belong to is complete. Gathering a piece and that hold-back
// become one constant latency of 1000 + 1023 = 2023 frames, through a delay
// line that starts with that much silence: every call gives out as many frames
// as it takes in. The latency stays the same whatever the settings (with the
// limiter off nothing is held, and the delay line makes up the difference), so
// a host never has to re-align.
//
// Not thread-safe by itself: one thread at a time calls an Engine. The format
// adapters see to that (formats/clap hands a state load from the main thread
// to the audio thread; an LV2 host never calls restore during run).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "dsp/fixed_point.h"
#include "dsp/frame.h"
#include "dsp/output_gains.h"
#include "params/chunks.h"
#include "params/coupling.h"
#include "params/descriptors.h"
#include "state/instance.h"

namespace qv::formats {

// The frames of one piece of the integer path.
constexpr uint32_t kPieceFrames = 1024;
// The latency: a piece gathered, and the limiter's hold-back.
constexpr uint32_t kLatencyFrames = kPieceFrames - 1 + kMaxHeldFrames;

// What an instance offers. The standard one: pieces of 1024 frames, the
// limiter and the normalizer, 2023 frames of latency, the output of the
// tool's render. The low-latency one, for monitoring through the gate and the
// compressor: pieces of 256 frames and no limiter or normalizer (they stay
// off; their values are kept in the state), 255 frames of latency, the output
// of the tool's render with `--buffer 256` and the limiter off. Both count
// their pieces on the host's timeline.
struct Variant {
    uint32_t pieceFrames;
    bool limiter;
};
constexpr Variant kStandard{kPieceFrames, true};
constexpr Variant kLowLatency{256, false};
constexpr uint32_t LatencyOf(Variant v) { return v.pieceFrames - 1 + (v.limiter ? kMaxHeldFrames : 0); }
// Sample rates the derivation takes: frame counts of 0 below 1000 Hz.
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 4000000.0;

// The 24-bit word of a float sample, and back (dsp/fixed_point.h).
inline int32_t WordOfSample(float x) { return WordOfFloat(x); }
inline float SampleOfWord(int32_t w) { return FloatOfWord(w); }

// The vector set the stages run on, chosen once in the process: the format
// entry points call it before the first instance is made.
void ChooseVectorSetOnce();

class Engine {
public:
    // `sideChainPort`: the instance has a side-chain input (a key source
    // other than Self keys from it); without one it always keys from its own
    // signal.
    explicit Engine(bool sideChainPort, Variant variant = kStandard);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // False when the working memory could not be allocated: such an engine
    // refuses to activate.
    bool Usable() const { return work_ != nullptr; }
    // Whether it has a side-chain input (and shows the key source).
    bool HasSideChain() const { return sideChainPort_; }
    const Variant& Offers() const { return variant_; }
    // The latency it reports, always: LatencyOf(Offers()).
    uint32_t Latency() const { return latency_; }

    // Whether the derivation takes `rate` (finite, 1000 Hz to 4 MHz).
    static bool RateAccepted(double rate);
    // Derives everything at `rate` (rounded to whole hertz) and starts afresh
    // (Reset); false, with nothing changed, for a rate the derivation does not
    // take or an engine without its memory.
    bool Activate(double rate);
    bool Active() const { return rate_ != 0; }
    // Until the next Activate. The delay line keeps what it holds (and gets
    // the limiter's held frames), so nothing is lost: it comes out first
    // after the next activation, at whatever rate.
    void Deactivate();
    // The processing state back to its start, the values kept; the frames
    // the limiter holds go into the delay line first, so the latency stays
    // 2023 frames and nothing is lost.
    void Reset();

    // `frames` frames from `in` to `out` (left, right; `out` may be `in`;
    // null `in`: silence). `key` is the side-chain input, null when none is
    // connected (the key is then silent). Inactive, the output is silence.
    void Process(const float* const in[2], const float* const key[2], float* const out[2], uint32_t frames);

    // Where the host's transport is: the next frame Process takes is frame
    // `frame` of the timeline (negative before its start). The pieces then
    // count from the timeline's frame 0. Told again each block, it changes
    // nothing while the frames follow on; a jump (a locate, a loop) ends the
    // piece there (the frames gathered run as a shorter piece, nothing held
    // is lost) and counting starts from the new position.
    void Locate(int64_t frame);
    // No position (a stopped transport, a host without one): the pieces go
    // on counting from where they are, and the next Locate aligns them anew.
    void Unlocate() { located_ = false; }
    // The frames into the current piece (below its length), for tests.
    uint32_t Phase() const { return phase_; }

    // A value by its ParamNumber as the formats show it: the row of its label
    // table, a flag, and for the key source 0 (Self) or 1 (the side-chain).
    int32_t Value(int32_t number) const;
    // The same once `chunk` (one that Load takes) is loaded.
    int32_t ValueAfterLoad(const uint8_t* chunk, int32_t number) const;
    // Sets a value the formats show (refused with an empty list when the
    // number is unknown or the value outside its range). With `coupled` the
    // panel's links move the values that go with it, as an edit on the panel
    // does; the list holds every value that changed, the one set first.
    // Before the first frame after an activation, a reset or a load, a change
    // derives everything afresh, as the values of an assignment loaded before
    // its pass starts are: the first frame runs on state started from them
    // (a gate starting at its floor). Later changes refresh what they feed.
    ChangeList Set(int32_t number, int32_t value, bool coupled);

    // The instance the stages work on: its values as they are now (the key
    // source as the key path takes it).
    const Instance& Values() const { return instance_; }

    // The gain reduction of the latest readings, in dB (0 = none), as the
    // meter shows it: the lowest gain of the stages that are on.
    float GainReductionDb() const { return gainReductionDb_.load(std::memory_order_relaxed); }
    // The same reading as the panel's meter lights it: its LEDs' width in
    // pixels (dsp/meter.h, 0 to 88).
    uint32_t MeterWidth() const { return meterWidth_.load(std::memory_order_relaxed); }
    // The reading's two forms, from the lowest gain (GainQ20): the gain
    // reduction in dB as GainReductionDb gives it (0 to kGainReductionMaxDb),
    // and back, the LEDs a reduction in dB lights. A format that carries only
    // the dB (a host's output parameter) lights the LEDs MeterWidth would:
    // the dB go back to the gain they came from, to the unit.
    static float ReductionDbOfGain(uint32_t lowest);
    static uint32_t MeterWidthOfReduction(double db);

    // The 168-byte chunk the plug-in saves for one assignment.
    void Save(uint8_t out[kSingleChunkBytes]) const;
    // A chunk of exactly its version's length (164 or 168 bytes) whose values
    // are all within their ranges: taken, the values replaced and derived
    // afresh; else false, with nothing changed.
    bool Load(const uint8_t* in, size_t bytes);

private:
    // The frames gathered so far run as a piece (the piece ends early).
    void Cut();
    // Whether the piece about to be gathered goes straight into the rows:
    // whenever no step before the stages that walk rows needs the
    // interleaved buffer (bypass, key listen, a listen mute).
    bool RowsFit() const;
    // n frames of the input (null: silence) and of the side-chain into the
    // gathered piece, at frame `from` of the host's block.
    void Gather(const float* const in[2], const float* const key[2], uint32_t from, uint32_t n);
    void RunPiece(uint32_t frames);
    // The values the variant does not offer, off in the live values (the
    // saved ones keep them).
    void KeepOffered();
    void TakeReadings();
    void Derive();
    void Release();
    // Interleaved words into the delay line; rows of words with the output
    // stages' gains; n frames out of it.
    void Push(const int32_t* frames, uint32_t n);
    void PushRows(int32_t* const rows[2], uint32_t n, const OutputGains& g);
    void Pop(float* const out[2], uint32_t offset, uint32_t n);
    // The source the key path runs on: Self, or the key buffer as the
    // side-chain filled it.
    void ChooseKey();

    bool sideChainPort_;
    Variant variant_;
    uint32_t latency_;
    Instance instance_{};      // the values, derived values and state the stages work on
    SharedInt keySource_ = 0;  // the key source as saved (0..74)
    uint32_t rate_ = 0;
    uint8_t* work_ = nullptr;  // one block: WorkBuffer, rows, key, samples, delay line
    Workspace space_{};
    MeterHistory history_{};
    int32_t* samples_ = nullptr;  // one piece, interleaved, with room for the held frames
    uint32_t gathered_ = 0;       // frames gathered and not yet run
    uint32_t phase_ = 0;          // frames into the current piece of 1024 (a cut runs part of it early)
    bool located_ = false;        // the host said where its timeline is, and the frames followed on since
    int64_t timeline_ = 0;        // while located_: the timeline's frame that Process takes next
    bool rowsPiece_ = false;      // the piece is gathered into the rows (RowsFit), else into samples_
    float* delay_[2] = {};        // the delay line, the output as the host takes it, left and right: a ring
    bool fresh_ = true;           // no frame processed since the state started afresh
    uint32_t delayRead_ = 0, delayCount_ = 0;
    // Read by a host's main thread while the audio thread writes them.
    std::atomic<float> gainReductionDb_{0.0f};
    std::atomic<uint32_t> meterWidth_{0};
};

}  // namespace qv::formats
