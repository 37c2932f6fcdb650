// State: parameters saved, loaded into a fresh assignment and saved again
// give the same bytes, for one assignment and for all of them with the panel
// open and closed; every single-byte change and every truncation of a valid
// chunk is refused with nothing changed, or taken with every value in range.
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/exports.h"
#include "host/record.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/validate/validate.h"

namespace qvv {
namespace {

constexpr const char* kStatePart = "state";

int32_t CreateOn(qvtest::TestHost& h, Rng& r, int32_t channel) {
    // Mixer and solo bus are stored by version 3 chunks: give them values.
    bool live = r.Chance(50);
    h.Set(qv::kRecLiveMixHost, live ? 1 : 0);
    h.Set(qv::kRecMixerNumber, r.Range(0, 9));
    h.Set(qv::kRecSoloBus, r.Chance(20) ? 1 : 0);
    int32_t slot = h.Create(channel, r.Chance(50) ? 4 : 2);
    h.Set(qv::kRecLiveMixHost, 0);
    return slot;
}

bool SameParams(const SavedAssignment& a, const SavedAssignment& b) {
    return std::memcmp(a.params, b.params, sizeof a.params) == 0 && a.keySource == b.keySource;
}

// One assignment: set through remote control, saved, loaded into a fresh
// assignment (sometimes of a fresh library), saved again.
void SingleRoundTrips(Rng& r, const Budget& budget) {
    auto host = std::make_unique<qvtest::TestHost>();
    Watch(*host);
    for (int i = 0; i == 0 || !budget.Spent(); ++i) {
        if (i % 8 == 7) {
            host.reset();
            host = std::make_unique<qvtest::TestHost>();
            Watch(*host);
        }
        qvtest::TestHost& h = *host;
        int32_t a = CreateOn(h, r, r.Range(0, 80));
        if (a < 0) {
            Fail(kStatePart, "an assignment could not be created");
            return;
        }
        SavedAssignment want;
        RandomParams(r, &want);
        ApplyParams(h, a, want);
        h.RemoteSet(a, 5830, r.Below(2));  // KeyListen is never saved
        std::vector<uint8_t> first = SaveChunk(h, a);
        SavedAssignment got;
        if (!ParseSingle(first, &got)) {
            Fail(kStatePart, "the single chunk of slot %d is not a well-formed 168-byte chunk (%zu bytes)", a,
                 first.size());
            return;
        }
        if (!SameParams(got, want))
            Fail(kStatePart, "the single chunk does not hold the values set through remote control");
        std::unique_ptr<qvtest::TestHost> fresh;
        qvtest::TestHost* into = &h;
        if (r.Chance(25)) {
            // Into a fresh assignment of a freshly started library.
            h.Remove(a);
            a = -1;
            host.reset();
            fresh = std::make_unique<qvtest::TestHost>();
            Watch(*fresh);
            into = fresh.get();
        }
        int32_t b = CreateOn(*into, r, r.Range(0, 80));
        int32_t result = LoadChunk(*into, b, first, first.size());
        std::vector<uint8_t> second = SaveChunk(*into, b);
        ++g_figures.roundTrips;
        if (result != 0) Fail(kStatePart, "a chunk the plug-in wrote was refused (%d)", result);
        if (second != first)
            Fail(kStatePart, "saved, loaded into a fresh assignment and saved again: the bytes differ");
        if (fresh) {
            host = std::move(fresh);
        } else {
            h.Remove(a);
            h.Remove(b);
        }
    }
}

// All assignments, with 1, 17 and 64 of them, the panel closed and open:
// saved, loaded into a freshly started library, saved again.
void AllRoundTrips(Rng& r) {
    for (int32_t n : {1, 17, 64}) {
        for (bool panel : {false, true}) {
            std::vector<uint8_t> first;
            std::vector<SavedAssignment> set;
            {
                qvtest::TestHost h;
                Watch(h);
                std::vector<int32_t> slots, channels;
                for (int32_t i = 0; i < n; ++i) {
                    int32_t channel = r.Range(0, 80);
                    int32_t s = CreateOn(h, r, channel);
                    if (s < 0) {
                        Fail(kStatePart, "assignment %d of %d could not be created", i + 1, n);
                        return;
                    }
                    SavedAssignment p;
                    RandomParams(r, &p);
                    ApplyParams(h, s, p);
                    slots.push_back(s);
                    channels.push_back(channel);
                    set.push_back(p);
                }
                size_t shown = r.Below(static_cast<uint32_t>(n));
                if (panel) ShowPanelOn(h, slots[shown], channels[shown]);
                first = SaveChunk(h, -1);
                std::vector<SavedAssignment> got;
                int32_t trailer[6];
                if (first.size() != 60u + 144u * static_cast<size_t>(n) || !ParseAll(first, &got, trailer)) {
                    Fail(kStatePart, "%d assignments saved as %zu bytes, not a well-formed chunk of %d records", n,
                         first.size(), n);
                    continue;
                }
                for (int32_t i = 0; i < n; ++i)
                    if (got[static_cast<size_t>(i)].slot != slots[static_cast<size_t>(i)] ||
                        !SameParams(got[static_cast<size_t>(i)], set[static_cast<size_t>(i)]))
                        Fail(kStatePart, "record %d of %d does not hold what was set", i, n);
                if ((trailer[0] == 1) != panel || (panel && trailer[5] != slots[shown]))
                    Fail(kStatePart, "the trailer says panel %d on slot %d; it was %s", trailer[0], trailer[5],
                         panel ? "open" : "closed");
            }
            qvtest::TestHost fresh;
            Watch(fresh);
            int32_t result = LoadChunk(fresh, -1, first, first.size());
            std::vector<uint8_t> second = SaveChunk(fresh, -1);
            ++g_figures.roundTrips;
            if (result != 0) Fail(kStatePart, "an all-assignments chunk of %d the plug-in wrote was refused", n);
            if (second != first)
                Fail(kStatePart, "all %d assignments (panel %s) saved, loaded and saved again: the bytes differ", n,
                     panel ? "open" : "closed");
        }
    }
}

// The values a byte is changed to, in the order they are tried: the telling
// ones first, so that a short run changes every byte at least once.
std::vector<uint8_t> ValueOrder(Rng& r, uint8_t original) {
    std::vector<uint8_t> v = {static_cast<uint8_t>(original ^ 0xFF),
                              0x00,
                              0xFF,
                              0x80,
                              0x7F,
                              static_cast<uint8_t>(original + 1),
                              static_cast<uint8_t>(original - 1),
                              static_cast<uint8_t>(original ^ 0x80)};
    std::vector<uint8_t> rest;
    for (int b = 0; b < 256; ++b) rest.push_back(static_cast<uint8_t>(b));
    for (size_t i = rest.size(); i > 1; --i) std::swap(rest[i - 1], rest[r.Below(static_cast<uint32_t>(i))]);
    v.insert(v.end(), rest.begin(), rest.end());
    std::vector<uint8_t> out;
    bool seen[256] = {};
    seen[original] = true;
    for (uint8_t b : v)
        if (!seen[b]) {
            seen[b] = true;
            out.push_back(b);
        }
    return out;  // the 255 other values
}

// After a load of a damaged chunk: refused with nothing changed, or taken
// with every value in range (the single form touches only its own slot).
void Judge(qvtest::TestHost& h, int32_t slot, int32_t result, const std::vector<uint8_t>& before, const char* what) {
    ++g_figures.chunksTried;
    if (result != 0 && result != 1) {
        Fail(kStatePart, "%s: the load answered %d", what, result);
        return;
    }
    std::vector<uint8_t> after = SaveChunk(h, -1);
    if (result == 1) {
        ++g_figures.chunksRefused;
        if (after != before) Fail(kStatePart, "%s: refused, but the state changed", what);
        return;
    }
    std::vector<SavedAssignment> was, now;
    int32_t t0[6], t1[6];
    if (!ParseAll(after, &now, t1)) {
        if (!now.empty() || after.size() != 0)
            Fail(kStatePart, "%s: taken, and the state no longer saves as a chunk", what);
        return;
    }
    std::string why;
    for (const SavedAssignment& a : now)
        if (!InRange(a, &why)) Fail(kStatePart, "%s: taken with slot %d out of range: %s", what, a.slot, why.c_str());
    if (slot == -1 || !ParseAll(before, &was, t0)) return;
    if (was.size() != now.size()) {
        Fail(kStatePart, "%s: a single chunk changed the number of assignments", what);
        return;
    }
    for (size_t i = 0; i < was.size(); ++i) {
        const SavedAssignment& a = was[i];
        const SavedAssignment& b = now[i];
        bool same = a.slot == b.slot && a.identity == b.identity && a.format == b.format && a.mixer == b.mixer &&
                    a.solo == b.solo;
        if (a.slot != slot) same = same && SameParams(a, b) && a.params[5] == b.params[5];
        if (!same) Fail(kStatePart, "%s: a single chunk for slot %d changed slot %d", what, slot, a.slot);
    }
}

// Every byte of a valid chunk changed, value by value, in passes; then every
// truncation with the rest of the host's buffer zero, 0xFF or random.
void Damage(Rng& r, qvtest::TestHost& h, int32_t slot, double seconds, const char* form) {
    // Most of the time goes to the byte changes; the truncations are fewer.
    const Budget budget(seconds * 0.75);
    const std::vector<uint8_t> valid = SaveChunk(h, slot);
    if (LoadChunk(h, slot, valid, valid.size()) != 0)
        Fail(kStatePart, "%s: a chunk the plug-in wrote was refused", form);
    const std::vector<uint8_t> state = SaveChunk(h, -1);
    // Single chunks are read within 168 bytes: the host's buffer is exactly
    // that. An all-assignments read ends at the end mark, which a damaged
    // chunk may have lost: the buffer is then as large as the form can be.
    const size_t room = slot == -1 ? kAllMax : valid.size();
    auto restore = [&] {
        if (slot == -1) {
            // A panel that a damaged trailer opened is closed first, so the
            // valid chunk places it again.
            if (pl::Wnd panel = pl::hooks::FindWindowByClass("FX_QUORVANEL")) {
                pl::PostMessage(panel, pl::kWmClose, 0, 0);
                Pump(0);
            }
        }
        if (LoadChunk(h, slot, valid, valid.size()) != 0 || SaveChunk(h, -1) != state)
            Fail(kStatePart, "%s: the valid chunk did not bring the state back", form);
    };
    std::vector<std::vector<uint8_t>> orders;
    for (uint8_t b : valid) orders.push_back(ValueOrder(r, b));
    char what[96];
    for (size_t pass = 0; pass < 255 && !budget.Spent(); ++pass) {
        for (size_t p = 0; p < valid.size() && !budget.Spent(); ++p) {
            std::vector<uint8_t> damaged = valid;
            damaged[p] = orders[p][pass];
            int32_t result = LoadChunk(h, slot, damaged, room, 0);
            std::snprintf(what, sizeof what, "%s, byte %zu set to 0x%02X", form, p, damaged[p]);
            Judge(h, slot, result, state, what);
            if (result == 0) restore();
        }
    }
    const Budget cuts(seconds * 0.25);
    for (size_t len = 0; len < valid.size() && !cuts.Spent(); ++len) {
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(len));
        for (int fill = 0; fill < 3; ++fill) {
            int32_t result;
            if (fill < 2) {
                result = LoadChunk(h, slot, cut, room, fill == 0 ? 0x00 : 0xFF);
            } else {
                std::vector<uint8_t> noisy = cut;
                while (noisy.size() < room) noisy.push_back(static_cast<uint8_t>(r.Next()));
                result = LoadChunk(h, slot, noisy, room);
            }
            std::snprintf(what, sizeof what, "%s cut to %zu bytes (rest %s)", form, len,
                          fill == 0   ? "zero"
                          : fill == 1 ? "0xFF"
                                      : "random");
            Judge(h, slot, result, state, what);
            if (result == 0) restore();
        }
    }
}

}  // namespace

void StatePart(Rng& r, double seconds) {
    SingleRoundTrips(r, Budget(seconds * 0.15));
    AllRoundTrips(r);
    const bool exhaustive = g_options->exhaustive;
    // Single chunks, the panel closed and then open on the damaged slot.
    for (bool panel : {false, true}) {
        qvtest::TestHost h;
        Watch(h);
        int32_t slots[3];
        for (int32_t& s : slots) {
            s = CreateOn(h, r, r.Range(0, 40));
            SavedAssignment p;
            RandomParams(r, &p);
            ApplyParams(h, s, p);
        }
        if (panel) ShowPanelOn(h, slots[1], 0);
        Damage(r, h, slots[1], exhaustive ? 1e9 : seconds * 0.15, panel ? "single chunk, panel open" : "single chunk");
    }
    // All-assignments chunks of a few sizes, the panel closed and open.
    const int32_t counts[] = {1, 3, 17};
    for (int32_t n : counts) {
        for (bool panel : {false, true}) {
            qvtest::TestHost h;
            Watch(h);
            int32_t first = -1;
            for (int32_t i = 0; i < n; ++i) {
                int32_t s = CreateOn(h, r, r.Range(0, 40));
                if (first < 0) first = s;
                SavedAssignment p;
                RandomParams(r, &p);
                ApplyParams(h, s, p);
            }
            if (panel) ShowPanelOn(h, first, 0);
            char form[64];
            std::snprintf(form, sizeof form, "all-assignments chunk of %d, panel %s", n, panel ? "open" : "closed");
            Damage(r, h, -1, exhaustive ? 1e9 : seconds * 0.7 / 6, form);
        }
    }
}

}  // namespace qvv
