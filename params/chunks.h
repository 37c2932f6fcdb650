// Saved state: one instance (168 bytes), or all of the original host's
// assignments with the panel's place (60 + 144 n bytes). Version 3 is
// written; versions 1 to 3 are read.
//
// The codec of the values (which word holds which value, from which version
// on) is one piece that the plug-in, the tool and the plug-in formats share;
// what to do with a stored value outside its range is the caller's: the
// plug-in takes it back within the range, the tool and the formats refuse it.
#pragma once
#include <cstdint>

#include "params/descriptors.h"
#include "state/param_set.h"

namespace qv {

constexpr uint32_t kSingleChunkBytes = 168;
constexpr uint32_t kSingleChunkV1Bytes = 164;  // no GateReverse word
constexpr uint32_t kAllChunkMaxBytes = 9276;
constexpr uint32_t kChunkTagBytes = 32;

// What an assignment saves: its ParamSet (BaseParams) and its KeySource.
struct SavedValues {
    ParamSet p = kDefaultParams;
    int32_t keySource = kKeySourceDefault;
};

// The version (1..3) of a single-assignment tag at `in` (32 bytes are read),
// or 0 when it is none of them.
int32_t SingleChunkVersion(const uint8_t* in);
// The length of a single-assignment chunk of that version.
constexpr uint32_t SingleChunkBytes(int32_t version) { return version == 1 ? kSingleChunkV1Bytes : kSingleChunkBytes; }
// The values a single-assignment chunk of `version` stores, word for word as
// stored (GateReverse 0 before version 2); reads SingleChunkBytes(version).
SavedValues DecodeSingleChunk(const uint8_t* in, int32_t version);
// The version 3 chunk of `v`, 168 bytes.
void EncodeSingleChunk(const SavedValues& v, uint8_t* out);
// Every value within its range; else false, with the first one outside in *bad.
bool SavedInRange(const SavedValues& v, const ParamDescriptor** bad);
// Every value taken back within its range.
SavedValues ClampSaved(const SavedValues& v);

// An all-assignments chunk: the tag, then one record per assignment (144
// bytes; 100 in version 1), each its slot's own words and its values at the
// descriptors' record offsets, then -1 and the panel's trailer (six words).
// The original host reads and writes the records (host/chunks.h); the
// values' layout is here.
constexpr uint32_t kAllRecordV1Bytes = 100;
constexpr uint32_t kAllRecordBytes = 144;
// Words of a record that are the slot's own, not its values.
constexpr uint32_t kRecordSlot = 0, kRecordIdentity = 8, kRecordFormat = 12, kRecordMixer = 104, kRecordSoloBus = 108;

// The version (1..3) of an all-assignments tag at `in`, or 0; the version 3 tag.
int32_t AllChunkVersion(const uint8_t* in);
void PutAllChunkTag(uint8_t* out);
// The values of one record (and its reserved words of -1), and back.
void EncodeRecordValues(const SavedValues& v, uint8_t* record);
SavedValues DecodeRecordValues(const uint8_t* record, int32_t version);

}  // namespace qv
