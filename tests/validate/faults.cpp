// Faults: each acquisition that FxInit, a creation, ShowPanel and a chunk
// load make (memory, windows, drawing objects, threads, menus, classes) is
// refused in turn. The documented message and result follow, nothing else
// changes, and once the library is shut down everything it held is back
// (the address sanitizer's leak check covers the heap at exit).
#include <cstring>
#include <functional>

#include "host/exports.h"
#include "host/record.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/validate/validate.h"

namespace qvv {
namespace {

constexpr const char* kFaultsPart = "faults";
constexpr const char* kAllocationText = "Memory Allocation Error!\nThe VOK FX Comp/Gate/Limiter Can Not Function!";
constexpr const char* kCorruptedText = "Corrupted Data Settings For This PlugIn!\nPlease Reset Parameters!";
// The allocation failure's box: system-modal, with the information icon.
constexpr int32_t kErrorStyle = pl::kMbSystemModal | pl::kMbIconInformation;

namespace k = pl::hooks;

struct KindName {
    uint32_t kind;
    const char* name;
};
constexpr KindName kKinds[] = {
    {k::kMemoryBlocks, "memory block"}, {k::kWindowObjects, "window"}, {k::kDrawingObjects, "drawing object"},
    {k::kThreadObjects, "thread"},      {k::kMenuObjects, "menu"},     {k::kClassObjects, "window class"},
};

bool PanelOpen() { return k::FindWindowByClass("FX_QUORVANEL") != 0; }

void ClosePanel() {
    if (pl::Wnd w = k::FindWindowByClass("FX_QUORVANEL")) {
        pl::PostMessage(w, pl::kWmClose, 0, 0);
        Pump(0);
    }
}

// The message boxes since the last clear, as "text|caption|style" lines.
bool SawExactly(const qvtest::TestHost& h, std::initializer_list<const char*> texts, const char* caption,
                int32_t style) {
    std::vector<MessageBoxSeen> boxes = MessageBoxes(h);
    if (boxes.size() != texts.size()) return false;
    size_t i = 0;
    for (const char* t : texts) {
        const MessageBoxSeen& b = boxes[i++];
        if (b.text != t) return false;
        if (i == texts.size() && (b.caption != caption || b.style != style)) return false;
    }
    return true;
}

// One buffer of a tone through a fresh pass of slot `slot`; returns the output.
std::vector<int16_t> ToneThrough(qvtest::TestHost& h, int32_t slot) {
    h.Set(qv::kRecTransportState, 5);  // offline: no meter thread to wake
    h.Start(slot, 2, 5);
    std::vector<int16_t> b(2 * 256);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(((i / 2) % 40 < 20 ? 1 : -1) * 30000);
    h.Process(slot, b);
    h.Stop(slot);
    return b;
}

// Settings that change the audio, so that a buffer shows whether it was processed.
void Audible(qvtest::TestHost& h, int32_t slot) {
    h.RemoteSet(slot, 17, 300);  // OutLevel -5 dB
    h.RemoteSet(slot, 11, 1);    // CompOn
    h.RemoteSet(slot, 10, 280);  // CompThreshold
}

// Runs `op` once for every acquisition of each kind that it makes, with that
// one refused, on a fresh library set up by `setup`; `check` judges.
// "1 memory block", "2 window classes".
std::string Counted(uint64_t n, const std::string& name) {
    std::string plural = name;
    if (n != 1) plural += name.back() == 's' ? "es" : "s";
    return std::to_string(n) + " " + plural;
}

void Inject(
    const char* what, const Budget& budget, const std::function<void(qvtest::TestHost&)>& setup,
    const std::function<void(qvtest::TestHost&)>& op,
    const std::function<void(qvtest::TestHost&, uint32_t kind, bool refused, const std::string& where)>& check) {
    std::string made;
    for (const KindName& kn : kKinds) {
        uint64_t n;
        {
            qvtest::TestHost h;
            Watch(h);
            setup(h);
            uint64_t before = k::ResourceAttempts(kn.kind);
            op(h);
            n = k::ResourceAttempts(kn.kind) - before;
            ClosePanel();
        }
        for (uint64_t i = 0; i < n && !budget.Spent(); ++i) {
            ResourceCounts base = CountResources();
            char where[128];
            std::snprintf(where, sizeof where, "%s, %s %llu of %llu refused", what, kn.name,
                          static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(n));
            {
                qvtest::TestHost h;
                Watch(h);
                setup(h);
                h.ClearCalls();
                uint64_t refused = k::ResourcesRefused();
                k::FailResources(kn.kind, 1, static_cast<int32_t>(i));
                op(h);
                k::FailResources(0, 0);
                bool hit = k::ResourcesRefused() == refused + 1;
                if (!hit) Note("  note: %s: the acquisition was not made this time\n", where);
                ++g_figures.faultsInjected;
                check(h, kn.kind, hit, where);
                ClosePanel();
            }
            ResourceCounts after = CountResources();
            if (!(after == base))
                Fail(kFaultsPart, "%s: after shutdown %s; before %s", where, after.Text().c_str(), base.Text().c_str());
        }
        if (n > 0) {
            ++g_figures.faultSites;
            made += (made.empty() ? "" : ", ") + Counted(n, kn.name);
        }
    }
    Note("  %s: each of %s refused in turn\n", what, made.empty() ? "no acquisition" : made.c_str());
}

// FxInit: not reported; the library works without what it could not get, and
// never processes nor keys from a buffer it does not have.
void InitFaults(const Budget& budget) {
    std::vector<int16_t> reference;
    std::string made;
    for (const KindName& kn : kKinds) {
        uint64_t n;
        {
            qvtest::TestHost h;
            h.Shutdown();
            uint64_t before = k::ResourceAttempts(kn.kind);
            FxInit(h.Record());
            n = k::ResourceAttempts(kn.kind) - before;
            Watch(h);
            int32_t a = h.Create(3, 2);
            Audible(h, a);
            reference = ToneThrough(h, a);
            FxMainHandler(qv::kHandlerShutdown);
        }
        for (uint64_t i = 0; i < n && !budget.Spent(); ++i) {
            char where[96];
            std::snprintf(where, sizeof where, "FxInit, %s %llu of %llu refused", kn.name,
                          static_cast<unsigned long long>(i + 1), static_cast<unsigned long long>(n));
            ResourceCounts base;
            {
                qvtest::TestHost h;
                h.Shutdown();
                Watch(h);
                base = CountResources();
                h.ClearCalls();
                k::FailResources(kn.kind, 1, static_cast<int32_t>(i));
                FxInit(h.Record());
                k::FailResources(0, 0);
                ++g_figures.faultsInjected;
                if (!h.calls.empty())
                    Fail(kFaultsPart, "%s: FxInit sent the host %zu command(s)", where, h.calls.size());
                int32_t a = h.Create(3, 2);
                if (a < 0) {
                    Fail(kFaultsPart, "%s: no assignment could be created afterwards", where);
                } else {
                    Audible(h, a);
                    std::vector<int16_t> out = ToneThrough(h, a);
                    // The first four blocks are the key buffer, the two buses
                    // and the rows: without any of them buffers pass through.
                    bool noKey = kn.kind == k::kMemoryBlocks && i < 4;
                    std::vector<int16_t> in(out.size());
                    for (size_t j = 0; j < in.size(); ++j)
                        in[j] = static_cast<int16_t>(((j / 2) % 40 < 20 ? 1 : -1) * 30000);
                    if (noKey && out != in)
                        Fail(kFaultsPart, "%s: a buffer was processed without the key buffers or rows", where);
                    if (!noKey && out != reference)
                        Fail(kFaultsPart, "%s: the audio differs from a run without the fault", where);
                    ShowPanelOn(h, a, 3);
                    Pump(0);
                    ClosePanel();
                }
                FxMainHandler(qv::kHandlerShutdown);
                ResourceCounts after = CountResources();
                if (!(after == base))
                    Fail(kFaultsPart, "%s: after shutdown %s; before FxInit %s", where, after.Text().c_str(),
                         base.Text().c_str());
            }
        }
        if (n > 0) {
            ++g_figures.faultSites;
            made += (made.empty() ? "" : ", ") + Counted(n, kn.name);
        }
    }
    Note("  FxInit: each of %s refused in turn\n", made.c_str());
}

}  // namespace

void FaultPart(Rng& r, double seconds) {
    Budget budget(seconds);
    InitFaults(Budget(seconds * 0.35));

    // A creation: only its WorkBuffer; refused, the allocation message, -1,
    // and the table as it was.
    Inject(
        "a creation", budget,
        [](qvtest::TestHost& h) {
            h.Create(0, 2);
            h.Create(5, 4);
        },
        [](qvtest::TestHost& h) {
            h.Set(qv::kRecNewAssignment, -9);
            h.Create(7, 2);
        },
        [](qvtest::TestHost& h, uint32_t kind, bool refused, const std::string& where) {
            std::vector<uint8_t> all = SaveChunk(h, -1);
            std::vector<SavedAssignment> records;
            int32_t trailer[6];
            ParseAll(all, &records, trailer);
            if (kind == k::kMemoryBlocks && refused) {
                if (!SawExactly(h, {kAllocationText}, "ERROR!", kErrorStyle))
                    Fail(kFaultsPart, "%s: not the one allocation message", where.c_str());
                if (h.Get(qv::kRecNewAssignment) != -1) Fail(kFaultsPart, "%s: NewAssignment is not -1", where.c_str());
                if (records.size() != 2)
                    Fail(kFaultsPart, "%s: %zu assignments afterwards", where.c_str(), records.size());
            } else if (records.size() != 3) {
                Fail(kFaultsPart, "%s: the creation did not complete", where.c_str());
            }
        });

    // ShowPanel on a slot in use, on a free slot, and switching the open panel.
    for (int variant = 0; variant < 3; ++variant) {
        static const char* const names[] = {"ShowPanel on a slot in use", "ShowPanel on a free slot",
                                            "ShowPanel switching the open panel"};
        Inject(
            names[variant], budget,
            [variant](qvtest::TestHost& h) {
                h.Create(0, 2);
                h.Create(4, 4);
                if (variant == 2) ShowPanelOn(h, 0, 0);
            },
            [variant](qvtest::TestHost& h) { ShowPanelOn(h, variant == 1 ? 9 : 1, 12); },
            [variant](qvtest::TestHost& h, uint32_t kind, bool refused, const std::string& where) {
                std::vector<uint8_t> all = SaveChunk(h, -1);
                std::vector<SavedAssignment> records;
                int32_t trailer[6];
                ParseAll(all, &records, trailer);
                if (variant == 1 && kind == k::kMemoryBlocks && refused) {
                    // The warning, the allocation message, and nothing else.
                    if (!SawExactly(h, {kCorruptedText, kAllocationText}, "ERROR!", kErrorStyle))
                        Fail(kFaultsPart, "%s: not the warning and the allocation message", where.c_str());
                    if (records.size() != 2 || PanelOpen())
                        Fail(kFaultsPart, "%s: the table or the panel changed", where.c_str());
                    return;
                }
                if (records.size() != (variant == 1 ? 3u : 2u))
                    Fail(kFaultsPart, "%s: %zu assignments afterwards", where.c_str(), records.size());
                if (kind == k::kWindowObjects && refused && variant != 2 && PanelOpen())
                    Fail(kFaultsPart, "%s: a panel is open although its window was refused", where.c_str());
                if (kind != k::kWindowObjects && !PanelOpen())
                    Fail(kFaultsPart, "%s: the panel is not open", where.c_str());
            });
    }

    // A chunk load: three records, the trailer opening the panel on the second.
    std::vector<uint8_t> chunk;
    {
        qvtest::TestHost h;
        for (int32_t c : {2, 6, 9}) {
            int32_t s = h.Create(c, 2);
            SavedAssignment p;
            RandomParams(r, &p);
            ApplyParams(h, s, p);
        }
        ShowPanelOn(h, 1, 6);
        chunk = SaveChunk(h, -1);
    }
    Inject(
        "an all-assignments load", budget, [](qvtest::TestHost& h) { h.Create(20, 4); },
        [&chunk](qvtest::TestHost& h) { LoadChunk(h, -1, chunk, chunk.size()); },
        [&chunk](qvtest::TestHost& h, uint32_t kind, bool refused, const std::string& where) {
            std::vector<SavedAssignment> want, got;
            int32_t t0[6], t1[6];
            ParseAll(chunk, &want, t0);
            ParseAll(SaveChunk(h, -1), &got, t1);
            if (kind == k::kMemoryBlocks && refused) {
                // The record whose WorkBuffer was refused is dropped, after the message.
                if (!SawExactly(h, {kAllocationText}, "ERROR!", kErrorStyle))
                    Fail(kFaultsPart, "%s: not the one allocation message", where.c_str());
                if (got.size() != want.size() - 1)
                    Fail(kFaultsPart, "%s: %zu assignments restored", where.c_str(), got.size());
                return;
            }
            if (got.size() != want.size()) Fail(kFaultsPart, "%s: %zu assignments restored", where.c_str(), got.size());
            for (size_t i = 0; i < got.size() && i < want.size(); ++i)
                if (std::memcmp(got[i].params, want[i].params, sizeof got[i].params) != 0 ||
                    got[i].slot != want[i].slot)
                    Fail(kFaultsPart, "%s: record %zu restored with other values", where.c_str(), i);
            if (!MessageBoxes(h).empty())
                Fail(kFaultsPart, "%s: a message box without a memory failure", where.c_str());
        });
    Inject(
        "a single load with the panel open", budget,
        [](qvtest::TestHost& h) {
            h.Create(2, 2);
            ShowPanelOn(h, 0, 2);
        },
        [](qvtest::TestHost& h) {
            // The same chunk every time, so that every run makes the same acquisitions.
            SavedAssignment p;
            Rng fixed(7);
            RandomParams(fixed, &p);
            if (LoadChunk(h, 0, MakeSingle(p), 168) != 0) Fail(kFaultsPart, "a valid single chunk was refused");
        },
        [](qvtest::TestHost& h, uint32_t, bool, const std::string& where) {
            if (!MessageBoxes(h).empty()) Fail(kFaultsPart, "%s: a message box", where.c_str());
            if (!PanelOpen()) Fail(kFaultsPart, "%s: the panel closed", where.c_str());
        });
}

}  // namespace qvv
