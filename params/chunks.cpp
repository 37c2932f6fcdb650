#include "params/chunks.h"

#include <cstring>

#include "params/derive.h"
#include "state/assignment.h"
#include "state/notify.h"

namespace qv {

namespace {

constexpr uint32_t kAllRecordV1Bytes = 100;
constexpr uint32_t kAllRecordBytes = 144;
// Words of a record that are the slot's own, not its values.
constexpr uint32_t kRecordSlot = 0, kRecordIdentity = 8, kRecordFormat = 12, kRecordMixer = 104, kRecordSoloBus = 108;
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
    for (int32_t n = 0; n <= kSlots; ++n, at += stride) {
        int32_t slot = Get(in, at);
        if (slot == -1) return true;
        if (n == kSlots || !ValidSlot(slot) || seen[slot]) return false;
        seen[slot] = true;
    }
    return false;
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

uint32_t WriteSingleChunk(int32_t slot, uint8_t* out) {
    if (static_cast<uint32_t>(slot) >= kSlots || !g_slot[slot].InUse) return 0;
    EncodeSingleChunk(SavedOf(g_slot[slot]), out);
    return kSingleChunkBytes;
}

uint32_t WriteAllChunk(uint8_t* out, const PanelTrailer& panel) {
    std::memcpy(out, kAllTags[2], kChunkTagBytes);
    uint32_t at = kChunkTagBytes;
    for (int32_t i = 0; i < kSlots; ++i) {
        const Slot& s = g_slot[i];
        if (!s.InUse) continue;
        uint8_t* record = out + at;
        Put(record, kRecordSlot, i);
        Put(record, kRecordIdentity, s.ChannelIdentity);
        Put(record, kRecordFormat, WordOf(s.SampleFormat));
        PutValues(SavedOf(s), record, Form::kRecord);
        Put(record, kRecordMixer, s.MixerNumber);
        Put(record, kRecordSoloBus, s.SoloBus);
        for (uint32_t off = kRecordReserved; off < kAllRecordBytes; off += 4) Put(record, off, -1);
        at += kAllRecordBytes;
    }
    Put(out, at, -1);
    at += 4;
    const int32_t trailer[6] = {panel.open, panel.x, panel.y, panel.width, panel.height, panel.slot};
    for (int32_t v : trailer) {
        Put(out, at, v);
        at += 4;
    }
    return at;
}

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
    if (s.InUse) s.NotReady = 0;
    return 0;
}

bool OpenAllChunk(const uint8_t* in, AllChunkReader* r) {
    int32_t version = TagVersion(in, kAllTags);
    if (version == 0) return false;
    uint32_t stride = version == 1 ? kAllRecordV1Bytes : kAllRecordBytes;
    if (!RecordListValid(in, stride)) return false;
    *r = AllChunkReader{in, version, stride, kChunkTagBytes};
    return true;
}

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
    TakeSaved(s, ClampSaved(GetValues(record, Form::kRecord, version)));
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
