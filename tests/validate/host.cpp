// The host's side of the validator: chunks stored and handed back the way a
// host does it, the parameters set through remote control, and the counts of
// everything the platform layer and the process hold.
#include <dirent.h>
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/validate/purity.h"
#include "tests/validate/validate.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Chooses how HeapInUseBytes counts: a sanitizer runtime replaces malloc, so the C library's
// mallinfo2 would not see the program's blocks.
#define QVV_SANITIZED 1
#endif
#endif
#ifdef QVV_SANITIZED
#include <sanitizer/allocator_interface.h>
#endif

namespace qvv {

// The documented range of each ParamNumber 0..21 (every one starts at 0).
const int32_t kParamMax[kParams] = {1, 120, 73,  320, 320, 1, 1,   120, 73,  20, 320,
                                    1, 243, 243, 1,   1,   2, 400, 1,   100, 1,  100};

namespace {

// Negative so that it can't collide with a ParamNumber, which is an index from 0.
constexpr int32_t kKeySourceField = -1;
// The order of the values after Bypass in both chunk forms.
constexpr int32_t kStored[21] = {1,  2,  3, 4,  7,  8,  9,  10, kKeySourceField, 12, 13, 16, 17,
                                 19, 21, 6, 11, 18, 20, 14, 15};
// Stops after two digits of the version: ParseSingle compares these 19 characters, so "001" and
// "002" both match while "010" does not.
const char kSingleTag[] = "QUORVANEL PRESET 00";
// Compared over 32 bytes, so the padding must match as well as the words.
const char kAllTag[] = "QUORVANEL PRESETS 003          ";

// Copies rather than casts because the byte buffer promises no int32_t alignment. There is no
// bounds check: both parsers verify the chunk's size before calling.
int32_t Word(const std::vector<uint8_t>& c, size_t at) {
    int32_t v;
    std::memcpy(&v, c.data() + at, 4);
    return v;
}
void PutWord(std::vector<uint8_t>& c, size_t at, int32_t v) { std::memcpy(c.data() + at, &v, 4); }

// Consumes 21 words, 84 bytes. Parameters 0 and 5 are not in kStored, so callers read them
// separately: in a single chunk the sequence runs from 36 to 120, where parameter 5 follows.
void ReadSequence(const std::vector<uint8_t>& c, size_t at, SavedAssignment* a) {
    for (int32_t field : kStored) {
        int32_t v = Word(c, at);
        if (field == kKeySourceField)
            a->keySource = v;
        else
            a->params[field] = v;
        at += 4;
    }
}

}  // namespace

std::vector<MessageBoxSeen> MessageBoxes(const qvtest::TestHost& h) {
    std::vector<MessageBoxSeen> out;
    for (const auto& c : h.calls)
        if (c.code == qv::kCmdShowMessageBox)
            out.push_back(MessageBoxSeen{c.text, c.caption, c.Word(qv::MessageBoxBlock::kStyle)});
    return out;
}

// Slot -1 asks for all assignments. The length field is preset to -7, so a handler that never
// reports a length fails the range check below instead of passing with a stale value. A failed
// save returns an empty chunk, which both parsers reject.
std::vector<uint8_t> SaveChunk(qvtest::TestHost& h, int32_t slot) {
    constexpr uint8_t kUnwritten = 0xEE;
    std::vector<uint8_t> buf(kAllMax + 64, kUnwritten);
    h.Set(qv::kRecArgA, slot);
    h.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.data())));
    h.Set(qv::kRecArgB, -7);
    FxMainHandler(qv::kHandlerSaveState);
    int32_t n = h.Get(qv::kRecArgB);
    if (n < 0 || static_cast<size_t>(n) > kAllMax) {
        Fail("state", "a save of slot %d reported %d bytes", slot, n);
        return {};
    }
    // The host's buffer beyond the reported length is the host's.
    for (size_t i = static_cast<size_t>(n); i < buf.size(); ++i)
        if (buf[i] != kUnwritten) {
            Fail("state", "a save of slot %d reported %d bytes but wrote byte %zu", slot, n, i);
            break;
        }
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// Returns the handler's result word, preset to -7 so that an unanswered load differs from a result
// of 0. The bytes from the chunk's end up to `room` hold `fill`; a `room` smaller than the chunk
// is raised to its size.
int32_t LoadChunk(qvtest::TestHost& h, int32_t slot, const std::vector<uint8_t>& chunk, size_t room, uint8_t fill,
                  int32_t code) {
    if (room < chunk.size()) room = chunk.size();
    // Allocated at exactly `room` bytes, so the address sanitizer can catch a read past what the
    // host offered.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[room ? room : 1]);
    if (!chunk.empty()) std::memcpy(buf.get(), chunk.data(), chunk.size());
    std::memset(buf.get() + chunk.size(), fill, room - chunk.size());
    h.Set(qv::kRecArgA, slot);
    h.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(buf.get())));
    h.Set(qv::kRecArgC, -7);
    FxMainHandler(code);
    return h.Get(qv::kRecArgC);
}

// The 168 bytes are a 32-byte tag, parameter 0, the 84-byte sequence, parameter 5 and eleven words
// that must be -1. Values are not range-checked here, and `out` is written only on success.
bool ParseSingle(const std::vector<uint8_t>& c, SavedAssignment* out) {
    if (c.size() != 168 || std::memcmp(c.data(), kSingleTag, sizeof kSingleTag - 1) != 0) return false;
    SavedAssignment a;
    a.params[0] = Word(c, 32);
    ReadSequence(c, 36, &a);
    a.params[5] = Word(c, 120);
    for (size_t off = 124; off < 168; off += 4)
        if (Word(c, off) != -1) return false;
    *out = a;
    return true;
}

// The size must be 60 + 144 per record, so three records make 492 bytes. The 60 are the 32-byte
// tag, a -1 word and the six trailer words. On failure `out` may hold the records read so far, and
// `trailer` is left unwritten.
bool ParseAll(const std::vector<uint8_t>& c, std::vector<SavedAssignment>* out, int32_t trailer[6]) {
    out->clear();
    if (c.size() < 60 || (c.size() - 60) % 144 != 0 || std::memcmp(c.data(), kAllTag, 32) != 0) return false;
    size_t n = (c.size() - 60) / 144;
    for (size_t i = 0; i < n; ++i) {
        size_t at = 32 + 144 * i;
        SavedAssignment a;
        a.slot = Word(c, at);
        a.params[0] = Word(c, at + 4);
        a.identity = Word(c, at + 8);
        a.format = Word(c, at + 12);
        ReadSequence(c, at + 16, &a);
        a.params[5] = Word(c, at + 100);
        a.mixer = Word(c, at + 104);
        a.solo = Word(c, at + 108);
        for (size_t off = 112; off < 144; off += 4)
            if (Word(c, at + off) != -1) return false;
        out->push_back(a);
    }
    size_t at = 32 + 144 * n;
    // The end mark sits where the next record's slot would be.
    if (Word(c, at) != -1) return false;
    for (int i = 0; i < 6; ++i) trailer[i] = Word(c, at + 4 + 4 * static_cast<size_t>(i));
    return true;
}

// Inverse of ParseSingle for versions 0 to 9. Below version 2, parameter 5 is stored as -1
// whatever `a` holds.
std::vector<uint8_t> MakeSingle(const SavedAssignment& a, int version) {
    std::vector<uint8_t> c(168, 0);
    char tag[32];
    std::snprintf(tag, sizeof tag, "QUORVANEL PRESET %03d           ", version);
    std::memcpy(c.data(), tag, 32);
    PutWord(c, 32, a.params[0]);
    size_t at = 36;
    for (int32_t field : kStored) {
        PutWord(c, at, field == kKeySourceField ? a.keySource : a.params[field]);
        at += 4;
    }
    PutWord(c, 120, version >= 2 ? a.params[5] : -1);
    for (size_t off = 124; off < 168; off += 4) PutWord(c, off, -1);
    return c;
}

// Stops at the first value out of range and describes it in `why`, which may be null. Slot -1
// passes as well as 0 to 63.
bool InRange(const SavedAssignment& a, std::string* why) {
    for (int i = 0; i < kParams; ++i)
        if (a.params[i] < 0 || a.params[i] > kParamMax[i]) {
            if (why) *why = "ParamNumber " + std::to_string(i) + " = " + std::to_string(a.params[i]);
            return false;
        }
    if (a.keySource < 0 || a.keySource > kKeySourceMax) {
        if (why) *why = "KeySource = " + std::to_string(a.keySource);
        return false;
    }
    if (a.slot != -1 && (a.slot < 0 || a.slot > 63)) {
        if (why) *why = "slot = " + std::to_string(a.slot);
        return false;
    }
    if (a.format != 0 && a.format != 2 && a.format != 4) {
        if (why) *why = "SampleFormat = " + std::to_string(a.format);
        return false;
    }
    return true;
}

// Favours the limits: one draw in eight picks 0 and another the maximum, on top of what the range
// itself yields. The same seed gives the same settings, provided the order of draws is kept. Slot,
// format and the other fields stay untouched.
void RandomParams(Rng& r, SavedAssignment* a) {
    for (int i = 0; i < kParams; ++i) {
        uint32_t pick = r.Below(8);
        a->params[i] = pick == 0 ? 0 : pick == 1 ? kParamMax[i] : r.Range(0, kParamMax[i]);
    }
    uint32_t pick = r.Below(6);
    a->keySource = pick == 0 ? 0 : pick == 1 ? kKeySourceMax : r.Range(0, kKeySourceMax);
}

// The key source has no ParamNumber among the 22, so it goes through its own remote number after
// them.
void ApplyParams(qvtest::TestHost& h, int32_t slot, const SavedAssignment& a) {
    h.Set(qv::kRecAutomationRecording, 0);
    for (int32_t n = 0; n < kParams; ++n) h.RemoteSet(slot, n, a.params[n]);
    h.RemoteSet(slot, 5816, a.keySource);
}

std::string ResourceCounts::Text() const {
    char t[200];
    std::snprintf(t, sizeof t,
                  "windows %d, classes %d, objects %d, contexts %d, threads %d, menus %d, fixed %d, movable %d",
                  windows, classes, objects, contexts, threads, menus, fixed, movable);
    return t;
}

// The initializers are positional and must follow the field order of ResourceCounts.
ResourceCounts CountResources() {
    namespace k = pl::hooks;
    return ResourceCounts{k::LiveWindows(), k::RegisteredClasses(), k::LiveDrawingObjects(), k::LiveContexts(),
                          k::LiveThreads(), k::LiveMenus(),         k::LiveFixedBlocks(),    k::LiveMovableBlocks()};
}

namespace {
// The colon check keeps a longer field name with the same prefix from matching. atol skips the
// blanks and stops before a unit such as " kB". Returns -1 when the field is absent.
long StatusField(const char* name) {
    std::ifstream f("/proc/self/status");
    std::string line;
    size_t n = std::strlen(name);
    while (std::getline(f, line))
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}
}  // namespace

long ResidentKb() { return StatusField("VmRSS"); }
int ProcessThreads() { return static_cast<int>(StatusField("Threads")); }

// Without a sanitizer this adds blocks malloc mapped separately (hblkhd) to those in its arenas
// (uordblks); large buffers would otherwise be missed.
long HeapInUseBytes() {
#ifdef QVV_SANITIZED
    return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
    struct mallinfo2 m = mallinfo2();
    return static_cast<long>(m.uordblks + m.hblkhd);
#endif
}

int OpenFiles() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return -1;
    int n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    // With only descriptors 0, 1 and 2 open, readdir yields six entries and the result is 3.
    return n - 3;  // ".", ".." and the directory itself
}

namespace {
// A condition that is never met, so Pump depends on the time limit to end.
bool Never(void*) { return false; }

// Runs for host commands of a watched TestHost. One sent while audio is being processed is
// recorded with its code carried in the pointer argument, which is never an address to follow. The
// optional g_onCommand hook runs afterwards.
void OnCommand(qvtest::TestHost& h, uint32_t code, int32_t lParam) {
    if (purity::InAudio())
        purity::Seen(purity::kHostCommand, reinterpret_cast<const void*>(static_cast<uintptr_t>(code)));
    if (g_onCommand) g_onCommand(h, code, lParam);
}
}  // namespace

void (*g_onCommand)(qvtest::TestHost&, uint32_t code, int32_t lParam) = nullptr;

void Pump(uint32_t ms) { pl::hooks::PumpUntil(Never, nullptr, ms); }

// Looked up afresh on each call, so callers also use it to test whether the panel is open.
pl::Wnd Panel() { return pl::hooks::FindWindowByClass("FX_QUORVANEL"); }

void ShowPanelOn(qvtest::TestHost& h, int32_t slot, int32_t channel) {
    h.Set(qv::kRecArgA, slot);
    h.Set(qv::kRecArgB, channel);
    h.Set(qv::kRecArgC, 0);
    FxMainHandler(qv::kHandlerShowPanel);
}

// The hook belongs to one TestHost, so each new host needs its own call.
void Watch(qvtest::TestHost& h) { h.onCommand = OnCommand; }

}  // namespace qvv
