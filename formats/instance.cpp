/*
 * Moves saved state from the host's main thread to the audio thread and converts host numbers and
 * texts to and from table rows. Loaded bytes are rewritten by CanonicalChunk, then go straight
 * into the engine when inactive, or through ChunkMailbox when active, until TakeWaitingState picks
 * them up. Save and Value ask the mailbox before the engine, so a host reads back its own load at
 * once. The conversions at the end work on rows, and the unit versions add a step from or to the
 * row.
 */
#include "formats/instance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "formats/params.h"

namespace qv::formats {

// Needs a single posting thread, since seq_ is read and then stored without a compare-and-swap. A
// second post before the first is taken replaces it.
void ChunkMailbox::Post(const uint8_t chunk[kSingleChunkBytes]) {
    const uint32_t s = seq_.load(std::memory_order_relaxed);
    seq_.store(s + 1, std::memory_order_relaxed);
    // Orders the odd number before the words: a reader that picks up any new word then finds seq_
    // changed and drops its copy.
    std::atomic_thread_fence(std::memory_order_release);
    uint32_t w[kWords];
    std::memcpy(w, chunk, kSingleChunkBytes);
    for (uint32_t i = 0; i < kWords; ++i) words_[i].store(w[i], std::memory_order_relaxed);
    seq_.store(s + 2, std::memory_order_release);
}

void ChunkMailbox::Read(uint8_t chunk[kSingleChunkBytes]) const {
    uint32_t w[kWords];
    for (uint32_t i = 0; i < kWords; ++i) w[i] = words_[i].load(std::memory_order_relaxed);
    std::memcpy(chunk, w, kSingleChunkBytes);
}

// Leaves taken_ alone; the caller reports the number once the chunk is loaded. If 6 was taken and
// a post brings seq_ to 8 before Taken(6), the numbers differ and the newer chunk still waits.
bool ChunkMailbox::Take(uint8_t chunk[kSingleChunkBytes], uint32_t* number) {
    const uint32_t s = seq_.load(std::memory_order_acquire);
    if ((s & 1u) != 0 || s == taken_.load(std::memory_order_relaxed)) return false;
    uint8_t read[kSingleChunkBytes];
    Read(read);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) != s) return false;
    std::memcpy(chunk, read, kSingleChunkBytes);
    *number = s;
    return true;
}

// Has no check for a change during the read, so it belongs on the posting thread, where no Post
// can overlap it.
bool ChunkMailbox::Waiting(uint8_t chunk[kSingleChunkBytes]) const {
    const uint32_t s = seq_.load(std::memory_order_acquire);
    if (s == taken_.load(std::memory_order_acquire)) return false;
    Read(chunk);
    return true;
}

bool CanonicalChunk(const uint8_t* in, size_t bytes, uint8_t out[kSingleChunkBytes]) {
    // Null or too short input gets version 0 and is refused before any tag is read.
    const int32_t version = in && bytes >= kChunkTagBytes ? SingleChunkVersion(in) : 0;
    if (version == 0 || bytes != SingleChunkBytes(version)) return false;
    const SavedValues v = DecodeSingleChunk(in, version);
    if (!SavedInRange(v, nullptr)) return false;
    EncodeSingleChunk(v, out);
    return true;
}

// A chunk left in the mailbox would hide later direct loads from Save and Value, so it goes in
// first.
bool FormatInstance::Activate(double rate) {
    TakeWaitingState();
    if (!engine_.Activate(rate)) return false;
    active_.store(true, std::memory_order_release);
    return true;
}

void FormatInstance::Deactivate() {
    TakeWaitingState();
    engine_.Deactivate();
    active_.store(false, std::memory_order_release);
}

void FormatInstance::Save(uint8_t out[kSingleChunkBytes]) const {
    if (!mailbox_.Waiting(out)) engine_.Save(out);
}

bool FormatInstance::Load(const uint8_t* in, size_t bytes) {
    uint8_t chunk[kSingleChunkBytes];
    if (!CanonicalChunk(in, bytes, chunk)) return false;
    // Both paths get the rewritten chunk, so a save gives the same bytes whether or not it has
    // been taken yet.
    if (Active())
        mailbox_.Post(chunk);
    else
        engine_.Load(chunk, kSingleChunkBytes);
    return true;
}

int32_t FormatInstance::Value(int32_t number) const {
    uint8_t chunk[kSingleChunkBytes];
    return mailbox_.Waiting(chunk) ? engine_.ValueAfterLoad(chunk, number) : engine_.Value(number);
}

void FormatInstance::TakeWaitingState() {
    uint8_t chunk[kSingleChunkBytes];
    uint32_t number = 0;
    if (!mailbox_.Take(chunk, &number)) return;
    engine_.Load(chunk, kSingleChunkBytes);
    // Marked only after the engine has loaded it: until then Save and Value keep using the mailbox
    // copy.
    mailbox_.Taken(number);
}

ChangeList FormatInstance::SetFromHost(int32_t number, double value, bool coupled) {
    const ParamDescriptor* d = FindParam(number);
    if (!d || !Shown(*d, engine_.HasSideChain(), engine_.Offers().limiter) || !std::isfinite(value))
        return ChangeList{};
    return engine_.Set(d->number, RowOfHostValue(*d, value), coupled);
}

ChangeList FormatInstance::SetInUnits(int32_t number, double value, bool coupled) {
    const ParamDescriptor* d = FindParam(number);
    if (!d || !Shown(*d, engine_.HasSideChain(), engine_.Offers().limiter) || std::isnan(value)) return ChangeList{};
    return engine_.Set(d->number, RowOfUnitValue(*d, value), coupled);
}

int32_t RowOfHostValue(const ParamDescriptor& d, double value) {
    if (!std::isfinite(value)) return 0;
    // In the default rounding mode ties go to the even row: 2.5 gives 2, 3.5 gives 4. Clamping
    // comes before the cast, because converting an out-of-range double to int32_t is undefined.
    const double r = std::nearbyint(value);
    return r < 0 ? 0 : r > HighestShown(d) ? HighestShown(d) : static_cast<int32_t>(r);
}

namespace {

// The gain reduction's text back to its value ("12.3 dB", "12.3").
bool ReductionOfText(const char* text, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", hence the finite test.
    if (end == text || !std::isfinite(v) || v < 0 || v > kGainReductionMaxDb) return false;
    while (*end == ' ') ++end;
    if ((end[0] == 'd' || end[0] == 'D') && (end[1] == 'b' || end[1] == 'B')) end += 2;
    while (*end == ' ') ++end;
    if (*end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

bool TextOfHostValue(int32_t id, bool sideChain, double value, char* out, size_t size) {
    if (!out || size == 0 || !std::isfinite(value)) return false;
    if (id == kGainReductionId) {
        std::snprintf(out, size, "%.1f dB", value);
        return true;
    }
    const ParamDescriptor* d = FindParam(id);
    if (!d || !Shown(*d, sideChain)) return false;
    // The range is tested after rounding, so -0.4 still shows row 0 while -0.6 is refused, not
    // clamped.
    const double r = std::nearbyint(value);
    if (r < 0 || r > HighestShown(*d)) return false;
    std::snprintf(out, size, "%s", ShownText(*d, static_cast<int32_t>(r)));
    return true;
}

bool HostValueOfText(int32_t id, bool sideChain, const char* text, double* value) {
    if (!text || !value) return false;
    if (id == kGainReductionId) return ReductionOfText(text, value);
    const ParamDescriptor* d = FindParam(id);
    int32_t v = 0;
    if (!d || !Shown(*d, sideChain) || !ShownValueOfText(*d, text, &v)) return false;
    *value = v;
    return true;
}

bool TextOfUnitValue(int32_t id, bool sideChain, double value, char* out, size_t size) {
    if (id == kGainReductionId) return TextOfHostValue(id, sideChain, value, out, size);
    const ParamDescriptor* d = FindParam(id);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!out || size == 0 || !d || !Shown(*d, sideChain) || !(value >= UnitMinimum(*d) && value <= UnitMaximum(*d)))
        return false;
    std::snprintf(out, size, "%s", ShownText(*d, RowOfUnitValue(*d, value)));
    return true;
}

// The gain reduction is already in dB and skips the row step. For the rest, success of
// HostValueOfText means FindParam knows the id, so its result can be dereferenced.
bool UnitValueOfText(int32_t id, bool sideChain, const char* text, double* value) {
    if (id == kGainReductionId) return HostValueOfText(id, sideChain, text, value);
    double row = 0;
    if (!HostValueOfText(id, sideChain, text, &row)) return false;
    *value = UnitValueOfRow(*FindParam(id), static_cast<int32_t>(row));
    return true;
}

}  // namespace qv::formats
