#include "params/chunks.h"

#include <cstring>

#include "params/derive.h"
#include "state/assignment.h"
#include "state/notify.h"

namespace qv {

namespace {

constexpr uint32_t kTagBytes = 32;
constexpr uint32_t kAllRecordV1Bytes = 100;
constexpr uint32_t kAllRecordBytes = 144;

// Tags: the product word, PRESET or PRESETS, the version, blanks to 31 characters and a NUL.
const char kSingleTags[3][kTagBytes] = {
    "QUORVANEL PRESET 001           ",
    "QUORVANEL PRESET 002           ",
    "QUORVANEL PRESET 003           ",
};
const char kAllTags[3][kTagBytes] = {
    "QUORVANEL PRESETS 001          ",
    "QUORVANEL PRESETS 002          ",
    "QUORVANEL PRESETS 003          ",
};

constexpr int32_t kKeySourceField = -1;  // stands for KeySource in the order below

// The order in which both forms store the values after Bypass.
constexpr int32_t kStoredOrder[] = {
    GateAttack,    GateRelease,     GateFloor, GateThreshold, CompAttack,  CompRelease, CompRatio,
    CompThreshold, kKeySourceField, KeyEqHi,   KeyEqLo,       KeySend,     OutLevel,    PkLimit,
    Normalize,     GateOn,          CompOn,    PkLimitOn,     NormalizeOn, KeyEqHiOn,   KeyEqLoOn,
};

inline int32_t Get(const uint8_t* p, uint32_t off) {
    int32_t v;
    std::memcpy(&v, p + off, 4);
    return v;
}
inline void Put(uint8_t* p, uint32_t off, int32_t v) { std::memcpy(p + off, &v, 4); }

// Version 1..3 of a tag, or 0.
int32_t TagVersion(const uint8_t* in, const char (&tags)[3][kTagBytes]) {
    for (int32_t v = 0; v < 3; ++v)
        if (std::memcmp(in, tags[v], kTagBytes) == 0) return v + 1;
    return 0;
}

// Stored values go back within their ranges, so that no label or table is
// ever indexed outside its rows.
void StoreValue(Slot& s, int32_t field, int32_t value) {
    if (field == kKeySourceField) {
        s.KeySource = value < 0 ? 0 : (value > kKeySourceMax ? kKeySourceMax : value);
    } else {
        s.BaseParams.v[field] = ClampParam(field, value);
    }
}

int32_t LoadedValue(const Slot& s, int32_t field) {
    return field == kKeySourceField ? s.KeySource : s.BaseParams.v[field];
}

void WriteSequence(const Slot& s, uint8_t* out, uint32_t at) {
    for (int32_t field : kStoredOrder) {
        Put(out, at, LoadedValue(s, field));
        at += 4;
    }
}

void ReadSequence(Slot& s, const uint8_t* in, uint32_t at) {
    for (int32_t field : kStoredOrder) {
        StoreValue(s, field, Get(in, at));
        at += 4;
    }
}

// The whole list is checked before anything changes: slots 0..63, none named
// twice, and the end mark within 64 records. A chunk that fails is refused
// as it stands.
bool RecordListValid(const uint8_t* in, uint32_t stride) {
    bool seen[kSlots] = {};
    uint32_t at = kTagBytes;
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
    if (static_cast<uint32_t>(slot) >= kSlots || !g_slot[slot].InUse) return 0;
    const Slot& s = g_slot[slot];
    std::memcpy(out, kSingleTags[2], kTagBytes);
    Put(out, 32, s.BaseParams.v[Bypass]);
    WriteSequence(s, out, 36);
    Put(out, 120, s.BaseParams.v[GateReverse]);
    for (uint32_t off = 124; off < kSingleChunkBytes; off += 4) Put(out, off, -1);
    return kSingleChunkBytes;
}

uint32_t WriteAllChunk(uint8_t* out, const PanelTrailer& panel) {
    std::memcpy(out, kAllTags[2], kTagBytes);
    uint32_t at = kTagBytes;
    for (int32_t i = 0; i < kSlots; ++i) {
        const Slot& s = g_slot[i];
        if (!s.InUse) continue;
        Put(out, at + 0, i);
        Put(out, at + 4, s.BaseParams.v[Bypass]);
        Put(out, at + 8, s.ChannelIdentity);
        Put(out, at + 12, s.SampleFormat);
        WriteSequence(s, out, at + 16);
        Put(out, at + 100, s.BaseParams.v[GateReverse]);
        Put(out, at + 104, s.MixerNumber);
        Put(out, at + 108, s.SoloBus);
        for (uint32_t off = 112; off < kAllRecordBytes; off += 4) Put(out, at + off, -1);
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
    int32_t version = TagVersion(in, kSingleTags);
    if (version == 0) return 1;
    Slot& s = g_slot[slot];
    s.NotReady = 1;
    s.BaseParams.v[Bypass] = ClampParam(Bypass, Get(in, 32));
    ReadSequence(s, in, 36);
    s.BaseParams.v[GateReverse] = version >= 2 ? ClampParam(GateReverse, Get(in, 120)) : 0;
    s.LiveParams = s.BaseParams;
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
    *r = AllChunkReader{in, version, stride, kTagBytes};
    return true;
}

int32_t ReadNextRecord(AllChunkReader* r) {
    const uint8_t* in = r->in;
    const uint32_t at = r->at;
    int32_t slot = Get(in, at);
    if (slot == -1) return -1;
    r->at += r->stride;
    const int32_t version = r->version;
    Slot& s = g_slot[slot];
    s.InUse = 1;
    s.NotReady = 1;
    s.BaseParams.v[Bypass] = ClampParam(Bypass, Get(in, at + 4));
    s.ChannelIdentity = Get(in, at + 8);
    s.SampleFormat = Get(in, at + 12) == 4 ? 4 : 2;
    ReadSequence(s, in, at + 16);
    s.BaseParams.v[GateReverse] = version >= 2 ? ClampParam(GateReverse, Get(in, at + 100)) : 0;
    s.MixerNumber = version == 3 ? Get(in, at + 104) : 0;
    s.SoloBus = version == 3 ? Get(in, at + 108) : 0;
    s.LiveParams = s.BaseParams;
    return slot;
}

PanelTrailer ReadPanelTrailer(const AllChunkReader& r) {
    const uint32_t at = r.at + 4;  // past the end mark
    return PanelTrailer{Get(r.in, at),      Get(r.in, at + 4),  Get(r.in, at + 8),
                        Get(r.in, at + 12), Get(r.in, at + 16), Get(r.in, at + 20)};
}

}  // namespace qv
