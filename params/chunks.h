// Saved state: one assignment (168 bytes) or all of them with the panel's
// place (60 + 144 n bytes). Version 3 is written; versions 1 to 3 are read.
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

// The panel as an all-assignments chunk keeps it in its trailer: open (1)
// or not (0, all words 0), its screen rectangle and the slot it shows.
struct PanelTrailer {
    int32_t open;
    int32_t x, y, width, height;
    int32_t slot;
};

// Write the chunk of one slot in use (168 bytes), or of all slots with
// `panel` in the trailer; each returns its length (0: nothing written).
uint32_t WriteSingleChunk(int32_t slot, uint8_t* out);
uint32_t WriteAllChunk(uint8_t* out, const PanelTrailer& panel);

// Take a single-assignment chunk (read within 168 bytes) for a slot: 0
// taken (the slot's values replaced and derived afresh), 1 refused.
int32_t ReadSingleChunk(int32_t slot, const uint8_t* in);

// An all-assignments chunk (read within 9276 bytes), record by record: the
// caller sets the table back, then takes each record's slot into use or
// drops it, then places the panel from the trailer.
struct AllChunkReader {
    const uint8_t* in;
    int32_t version;
    uint32_t stride;  // bytes per record
    uint32_t at;      // the next record
};
// Checks the tag and the whole record list before anything changes: slots
// 0..63, none named twice, the end mark within 64 records. False: refused.
bool OpenAllChunk(const uint8_t* in, AllChunkReader* r);
// The next record's values into its slot, which is marked in use and not
// ready; returns the slot, or -1 at the end mark.
int32_t ReadNextRecord(AllChunkReader* r);
// The trailer behind the end mark (after the last ReadNextRecord).
PanelTrailer ReadPanelTrailer(const AllChunkReader& r);

}  // namespace qv
