// What every plug-in format does around its Engine, written once for all of
// them: the state a host saves and loads (the 168-byte chunk, in the codec's
// one form), handed from the host's main thread to the audio thread; the
// values a host reads and sets, rounded onto the rows of their label tables;
// a host's block cut into pieces at the frames of its events; reading and
// writing a chunk through a host's stream, however many bytes each call moves.
//
// Threads: the main thread activates, deactivates, saves, loads and reads
// values; the audio thread processes, takes a waiting load and sets values
// from the host's events. A load while active waits in a mailbox until the
// audio thread's next call, so the audio path never waits on the main thread;
// until it is taken, a save and the values a host reads come from it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/engine.h"
#include "params/chunks.h"

namespace qv::formats {

// A chunk handed from one thread to another: written as words under an odd
// sequence number, read whole only when the number was even and unchanged
// around the read.
class ChunkMailbox {
public:
    void Post(const uint8_t chunk[kSingleChunkBytes]);
    // The chunk posted since the last one taken, and its number for Taken;
    // false when there is none (or a post is under way: it is taken at the
    // next call).
    bool Take(uint8_t chunk[kSingleChunkBytes], uint32_t* number);
    // The chunk Take gave is in the engine now. Until then it still waits.
    void Taken(uint32_t number) { taken_.store(number, std::memory_order_release); }
    // Whether a posted chunk waits to be taken, and if so a copy of it.
    bool Waiting(uint8_t chunk[kSingleChunkBytes]) const;

private:
    static constexpr uint32_t kWords = kSingleChunkBytes / 4;
    void Read(uint8_t chunk[kSingleChunkBytes]) const;
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint32_t> taken_{0};
    std::atomic<uint32_t> words_[kWords] = {};
};

// A chunk a host hands over, in the one form every save writes: a chunk the
// Engine takes (either version's length, a known tag, every value in range)
// written again by the codec, so that a state saved after it was loaded is
// the same whenever and however it came in (unused words -1, version 3).
// False, with `out` untouched, for any other bytes.
bool CanonicalChunk(const uint8_t* in, size_t bytes, uint8_t out[kSingleChunkBytes]);

class FormatInstance {
public:
    explicit FormatInstance(bool sideChainPort, Variant variant = kStandard) : engine_(sideChainPort, variant) {}
    bool Usable() const { return engine_.Usable(); }
    // The audio thread's Engine (values, processing).
    Engine& engine() { return engine_; }
    const Engine& engine() const { return engine_; }

    // Main thread. A waiting load is taken first.
    bool Activate(double rate);
    void Deactivate();
    bool Active() const { return active_.load(std::memory_order_acquire); }
    // The state as a host stores it: always 168 bytes.
    void Save(uint8_t out[kSingleChunkBytes]) const;
    // A chunk of the host's: refused (false) with nothing changed, or taken
    // (while active, at the audio thread's next call).
    bool Load(const uint8_t* in, size_t bytes);
    // A value by its ParamNumber as the host reads it (the waiting load's,
    // if one waits).
    int32_t Value(int32_t number) const;

    // Audio thread, at the start of every call: a waiting load goes in.
    void TakeWaitingState();
    // A value the host sets, rounded to the nearest row and clamped into the
    // shown range (a non-finite value or an unknown or hidden number changes
    // nothing: an empty list). With `coupled` the panel's links move the
    // values that go with it.
    ChangeList SetFromHost(int32_t number, double value, bool coupled);
    // The same for a value in its unit (formats/params.h: dB, ms, Hz, %, the
    // ratio), set to the nearest row (CLAP's parameter values).
    ChangeList SetInUnits(int32_t number, double value, bool coupled);

private:
    Engine engine_;
    ChunkMailbox mailbox_;
    std::atomic<bool> active_{false};
};

// The row a host's value means: nearest, clamped to 0..highest. (For a
// host that counts rows, as a format of normalized values does with
// row / highest; CLAP and LV2 take values in units: RowOfUnitValue.)
int32_t RowOfHostValue(const ParamDescriptor& d, double value);

// The text of a value a host shows for parameter `id` (a ParamNumber or the
// gain reduction's identifier), and the value of a text typed for it: a
// shown value's label, the gain reduction as "12.3 dB". False for an unknown
// or hidden identifier, a value outside the range or a text that names none.
bool TextOfHostValue(int32_t id, bool sideChain, double value, char* out, size_t size);
bool HostValueOfText(int32_t id, bool sideChain, const char* text, double* value);
// The same with values in units (formats/params.h): the text of the row a
// value in its range sets, and the unit value of the row a text names.
bool TextOfUnitValue(int32_t id, bool sideChain, double value, char* out, size_t size);
bool UnitValueOfText(int32_t id, bool sideChain, const char* text, double* value);

// A block of `frames` frames cut at the frames of its `count` events: for
// each event `handle(i)` at its frame (`timeOf(i)`), and `run(at, n)` for
// the frames up to the next one. Events in time order are taken at their
// frame; one that comes before the frame already reached is taken there.
// Events at or past the end come after the last piece (all of them in an
// empty block).
template <typename TimeOf, typename Handle, typename Run>
void SplitAtEvents(uint32_t frames, uint32_t count, TimeOf timeOf, Handle handle, Run run) {
    uint32_t e = 0;
    for (uint32_t at = 0; at < frames;) {
        uint32_t next = frames;
        for (; e < count; ++e) {
            const uint32_t t = timeOf(e);
            if (t > at) {
                next = t < frames ? t : frames;
                break;
            }
            handle(e);
        }
        run(at, next - at);
        at = next;
    }
    for (; e < count; ++e) handle(e);
}

// A chunk read from a host's stream, `read(buffer, room)` returning the bytes
// it gave (0 at the end, below 0 on an error): false on an error or when the
// stream holds more than a chunk. `bytes` is what it held.
template <typename Read>
bool ReadChunk(Read read, uint8_t (&chunk)[kSingleChunkBytes + 1], uint32_t* bytes) {
    // However many bytes each read gives; one more than a chunk is already too many.
    *bytes = 0;
    for (;;) {
        const int64_t n = read(chunk + *bytes, static_cast<uint32_t>(sizeof chunk - *bytes));
        if (n == 0) return true;
        if (n < 0 || static_cast<uint64_t>(n) > sizeof chunk - *bytes) return false;
        *bytes += static_cast<uint32_t>(n);
        if (*bytes == sizeof chunk) return false;
    }
}

// A chunk written to a host's stream, `write(data, bytes)` returning the
// bytes it took (at most those given; 0 or less is an error).
template <typename Write>
bool WriteChunk(Write write, const uint8_t* chunk, uint32_t bytes) {
    for (uint32_t done = 0; done < bytes;) {
        const int64_t n = write(chunk + done, bytes - done);
        if (n <= 0 || static_cast<uint64_t>(n) > bytes - done) return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

}  // namespace qv::formats
