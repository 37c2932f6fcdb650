/*
 * Saves slot values into byte chunks and loads them back, for one slot or for all in use. An
 * all-slots chunk is a tag, one record per used slot, an end mark of -1 and six words about the
 * panel. To load one, call OpenAllChunk, which checks the whole list, then ReadNextRecord until it
 * returns -1, and only then ReadPanelTrailer, because the reader's position carries over between
 * them.
 */
#include "host/chunks.h"

#include <cstring>

#include "host/notify.h"
#include "host/table.h"
#include "panel/panel.h"

namespace qv {

namespace {

// Copied bytewise because an offset into the chunk need not be aligned for an int32_t.
inline int32_t Get(const uint8_t* p, uint32_t off) {
    int32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
}
inline void Put(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }

SavedValues SavedOf(const Slot& s) { return SavedValues{s.BaseParams, s.KeySource}; }

// The loaded values become the slot's base and live values.
void TakeSaved(Slot& s, const SavedValues& v) {
    s.BaseParams = v.p;
    s.KeySource = v.keySource;
    s.LiveParams = s.BaseParams;
}

// The whole list is checked before anything changes: slots 0..63, none named
// twice, and the end mark within 64 records. A chunk that fails is refused
// as it stands.
bool RecordListValid(const uint8_t* in, uint32_t stride) {
    bool seen[kSlots] = {};
    uint32_t at = kChunkTagBytes;
    // The loop runs one turn past the last slot: 64 records use turns 0 to 63, and turn 64 accepts
    // nothing but the end mark.
    for (int32_t n = 0; n <= kSlots; ++n, at += stride) {
        int32_t slot = Get(in, at);
        if (slot == -1) return true;
        if (n == kSlots || !ValidSlot(slot) || seen[slot]) return false;
        seen[slot] = true;
    }
    return false;
}

}  // namespace

uint32_t WriteSingleChunk(int32_t slot, uint8_t* out) {
    // The unsigned cast turns a negative slot into a huge number, so one comparison covers both
    // ends. A return of 0 means nothing was written.
    if (static_cast<uint32_t>(slot) >= kSlots || !g_slot[slot].InUse) return 0;
    EncodeSingleChunk(SavedOf(g_slot[slot]), out);
    return kSingleChunkBytes;
}

// Returns the bytes written. The output needs room for the tag, kSlots records and 28 more bytes:
// the end mark and the six panel words.
uint32_t WriteAllChunk(uint8_t* out, const PanelTrailer& panel) {
    PutAllChunkTag(out);
    uint32_t at = kChunkTagBytes;
    for (int32_t i = 0; i < kSlots; ++i) {
        const Slot& s = g_slot[i];
        if (!s.InUse) continue;
        uint8_t* record = out + at;
        Put(record, kRecordSlot, i);
        Put(record, kRecordIdentity, s.ChannelIdentity);
        Put(record, kRecordFormat, WordOf(s.SampleFormat));
        EncodeRecordValues(SavedOf(s), record);
        Put(record, kRecordMixer, s.MixerNumber);
        Put(record, kRecordSoloBus, s.SoloBus);
        at += kAllRecordBytes;
    }
    Put(out, at, -1);
    at += 4;
    // ReadPanelTrailer reads these words back by position, so the order must stay the same in
    // both.
    const int32_t trailer[6] = {panel.open, panel.x, panel.y, panel.width, panel.height, panel.slot};
    for (int32_t v : trailer) {
        Put(out, at, v);
        at += 4;
    }
    return at;
}

// Returns 1 with the slot untouched when the slot number or tag is refused, and 0 after a load.
int32_t ReadSingleChunk(int32_t slot, const uint8_t* in) {
    if (static_cast<uint32_t>(slot) >= kSlots) return 1;
    int32_t version = SingleChunkVersion(in);
    if (version == 0) return 1;
    Slot& s = g_slot[slot];
    s.NotReady = 1;
    // Stored values go back within their ranges, so that no label or table
    // is ever indexed outside its rows.
    TakeSaved(s, ClampSaved(DecodeSingleChunk(in, version)));
    FullRefresh(slot);
    Notify(Notice::kKeyFeedChanged, slot);
    if (PanelIsOpen()) Notify(Notice::kSlotValuesReplaced);
    // A slot not in use takes the values too but stays marked NotReady.
    if (s.InUse) s.NotReady = 0;
    return 0;
}

// On failure *r is left unset and no slot has changed.
bool OpenAllChunk(const uint8_t* in, AllChunkReader* r) {
    int32_t version = AllChunkVersion(in);
    if (version == 0) return false;
    uint32_t stride = version == 1 ? kAllRecordV1Bytes : kAllRecordBytes;
    if (!RecordListValid(in, stride)) return false;
    *r = AllChunkReader{in, version, stride, kChunkTagBytes};
    return true;
}

// The slot number indexes g_slot unchecked, relying on OpenAllChunk. NotReady is left at 1 and
// nothing is refreshed or announced here; that falls to the caller. At the end mark the position
// stays put, so a further call returns -1 again.
int32_t ReadNextRecord(AllChunkReader* r) {
    const uint8_t* record = r->in + r->at;
    int32_t slot = Get(record, kRecordSlot);
    if (slot == -1) return -1;
    r->at += r->stride;
    const int32_t version = r->version;
    Slot& s = g_slot[slot];
    s.InUse = 1;
    s.NotReady = 1;
    s.ChannelIdentity = Get(record, kRecordIdentity);
    s.SampleFormat = SampleFormatOfWord(Get(record, kRecordFormat));
    TakeSaved(s, ClampSaved(DecodeRecordValues(record, version)));
    // Only version 3 records hold these two words; older ones load as 0.
    s.MixerNumber = version == 3 ? Get(record, kRecordMixer) : 0;
    s.SoloBus = version == 3 ? Get(record, kRecordSoloBus) : 0;
    return slot;
}

PanelTrailer ReadPanelTrailer(const AllChunkReader& r) {
    const uint32_t at = r.at + 4;  // past the end mark
    return PanelTrailer{Get(r.in, at),      Get(r.in, at + 4),  Get(r.in, at + 8),
                        Get(r.in, at + 12), Get(r.in, at + 16), Get(r.in, at + 20)};
}

}  // namespace qv
