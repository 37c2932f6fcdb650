#include "params/chunks.h"

#include <cstring>

namespace qv {

namespace {

// Both forms end in reserved words of -1, written and never read.
constexpr uint32_t kSingleReserved = 124, kRecordReserved = 112;

// Tags: the product word, PRESET or PRESETS, the version, blanks to 31 characters and a NUL.
const char kSingleTags[3][kChunkTagBytes] = {
    "QUORVANEL PRESET 001           ",
    "QUORVANEL PRESET 002           ",
    "QUORVANEL PRESET 003           ",
};
const char kAllTags[3][kChunkTagBytes] = {
    "QUORVANEL PRESETS 001          ",
    "QUORVANEL PRESETS 002          ",
    "QUORVANEL PRESETS 003          ",
};

inline int32_t Get(const uint8_t* p, uint32_t off) {
    int32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
}
inline void Put(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }

// Version 1..3 of a tag, or 0.
int32_t TagVersion(const uint8_t* in, const char (&tags)[3][kChunkTagBytes]) {
    for (int32_t v = 0; v < 3; ++v)
        if (std::memcmp(in, tags[v], kChunkTagBytes) == 0) return v + 1;
    return 0;
}

// The saved values of both forms, each at its descriptor's offset in the form.
enum class Form { kSingle, kRecord };
constexpr int32_t OffsetIn(const ParamDescriptor& d, Form f) {
    return f == Form::kSingle ? d.chunkOffset : d.recordOffset;
}

int32_t ValueOf(const SavedValues& v, const ParamDescriptor& d) {
    return d.number == kParamKeySource ? v.keySource : v.p.v[d.number].Load();
}
void SetValue(SavedValues& v, const ParamDescriptor& d, int32_t value) {
    if (d.number == kParamKeySource)
        v.keySource = value;
    else
        v.p.v[d.number] = value;
}

void PutValues(const SavedValues& v, uint8_t* base, Form f) {
    for (const ParamDescriptor& d : kParams)
        if (OffsetIn(d, f) >= 0) Put(base, static_cast<uint32_t>(OffsetIn(d, f)), ValueOf(v, d));
}

// A value that a version does not store yet keeps its default.
SavedValues GetValues(const uint8_t* base, Form f, int32_t version) {
    SavedValues v;
    for (const ParamDescriptor& d : kParams)
        if (OffsetIn(d, f) >= 0 && version >= d.sinceVersion)
            SetValue(v, d, Get(base, static_cast<uint32_t>(OffsetIn(d, f))));
    return v;
}

}  // namespace

int32_t SingleChunkVersion(const uint8_t* in) { return TagVersion(in, kSingleTags); }

SavedValues DecodeSingleChunk(const uint8_t* in, int32_t version) { return GetValues(in, Form::kSingle, version); }

void EncodeSingleChunk(const SavedValues& v, uint8_t* out) {
    std::memcpy(out, kSingleTags[2], kChunkTagBytes);
    PutValues(v, out, Form::kSingle);
    for (uint32_t off = kSingleReserved; off < kSingleChunkBytes; off += 4) Put(out, off, -1);
}

bool SavedInRange(const SavedValues& v, const ParamDescriptor** bad) {
    for (const ParamDescriptor& d : kParams) {
        if (d.chunkOffset < 0 || InRange(d, ValueOf(v, d))) continue;
        if (bad) *bad = &d;
        return false;
    }
    return true;
}

SavedValues ClampSaved(const SavedValues& v) {
    SavedValues c = v;
    for (const ParamDescriptor& d : kParams)
        if (d.chunkOffset >= 0) SetValue(c, d, Clamp(d, ValueOf(v, d)));
    return c;
}

int32_t AllChunkVersion(const uint8_t* in) { return TagVersion(in, kAllTags); }

void PutAllChunkTag(uint8_t* out) { std::memcpy(out, kAllTags[2], kChunkTagBytes); }

void EncodeRecordValues(const SavedValues& v, uint8_t* record) {
    PutValues(v, record, Form::kRecord);
    for (uint32_t off = kRecordReserved; off < kAllRecordBytes; off += 4) Put(record, off, -1);
}

SavedValues DecodeRecordValues(const uint8_t* record, int32_t version) {
    return GetValues(record, Form::kRecord, version);
}

}  // namespace qv
