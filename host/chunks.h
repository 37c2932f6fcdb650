// The original host's saved state: one assignment's chunk (the codec's,
// params/chunks.h) for a slot, or all assignments with the panel's place.
#pragma once
#include <cstdint>

#include "params/chunks.h"

namespace qv {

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
