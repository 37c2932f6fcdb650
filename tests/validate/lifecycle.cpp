// Lifecycle: FxInit and Shutdown many times in one process with no growth in
// windows, classes, drawing objects, threads, memory blocks, the heap or the
// process's own threads and files; and the panel opened and closed many
// times from every state it can be in: idle, during a drag, with a value list
// or the options menu open, with the selector, the peak list or the preset
// list open, with About open, and while the meter thread draws.
#include <atomic>
#include <thread>

#include "host/exports.h"
#include "host/record.h"
#include "panel/layout.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/validate/validate.h"

namespace qvv {
namespace {

constexpr const char* kLifecyclePart = "lifecycle";
namespace k = pl::hooks;
namespace L = qv::layout;

void Click(int32_t x, int32_t y) {
    pl::Wnd p = Panel();
    k::InjectMouse(p, pl::kWmLButtonDown, x, y);
    k::InjectMouse(p, pl::kWmLButtonUp, x, y);
    Pump(5);
}

void Tone(qvtest::TestHost& h, int32_t slot, uint32_t position) {
    std::vector<int16_t> b(2 * 512);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<int16_t>(((i / 2) % 64 < 32 ? 1 : -1) * 32000);
    h.Process(slot, b, position);
}

// A menu answered the way a user answers it while the window behind it goes:
// the close arrives through the menu's own loop, then a choice is made that
// must come to nothing.
uint32_t CloseWhileOpen(const k::MenuSeen& m, void*) {
    if (pl::Wnd p = Panel()) pl::PostMessage(p, pl::kWmClose, 0, 0);
    Pump(0);
    for (const auto& item : m.items)
        if (item.id != 0 && !(item.flags & (pl::kMfGrayed | pl::kMfDisabled | pl::kMfSeparator))) return item.id;
    return 0;
}
uint32_t g_choice = 0;
uint32_t Choose(const k::MenuSeen&, void*) { return g_choice; }

struct State {
    const char* name;
    // Brings the open panel into the state; true when it closed the panel itself.
    bool (*enter)(qvtest::TestHost& h, int32_t slot);
};

bool Idle(qvtest::TestHost&, int32_t) {
    Pump(2);
    return false;
}

bool Dragging(qvtest::TestHost&, int32_t) {
    // A press held on the right half of a box: after 200 ms the drag starts
    // and the cursor is held to the box's edge.
    const L::Box& b = L::kBoxes[L::kCompThrshBox].text;
    k::InjectMouse(Panel(), pl::kWmLButtonDown, b.right - 3, b.top + 5);
    bool started = k::PumpUntil([](void*) { return k::CursorClip(nullptr); }, nullptr, 5000);
    if (!started) Fail(kLifecyclePart, "a held press on a box started no drag");
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    k::SetCursorPos(x, y - 12);  // the value runs
    Pump(90);
    return false;
}

bool ValueList(qvtest::TestHost&, int32_t) {
    k::SetMenuChooser(CloseWhileOpen, nullptr);
    const L::Box& b = L::kBoxes[L::kOutLevelBox].text;
    Click(b.left + 3, b.top + 5);
    k::SetMenuChooser(nullptr, nullptr);
    return true;
}

bool OptionsMenu(qvtest::TestHost&, int32_t) {
    k::SetMenuChooser(CloseWhileOpen, nullptr);
    Click(L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
    k::SetMenuChooser(nullptr, nullptr);
    return true;
}

bool Option(uint32_t command) {
    g_choice = command;
    k::SetMenuChooser(Choose, nullptr);
    Click(L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
    Pump(5);
    k::SetMenuChooser(nullptr, nullptr);
    return false;
}

bool Selector(qvtest::TestHost&, int32_t) {
    Click(L::kChannelDisplay.left + 5, L::kChannelDisplay.top + 5);
    return false;
}

bool PeakList(qvtest::TestHost&, int32_t) { return Option(5018); }
bool PresetList(qvtest::TestHost&, int32_t) { return Option(5006); }

bool About(qvtest::TestHost&, int32_t) {
    // The About loop runs inside the command; the user closes the panel meanwhile.
    pl::Wnd panel = Panel();
    std::thread user([panel] {
        for (int i = 0; i < 2000 && !k::FindWindowByTitle("About"); ++i) pl::Sleep(1);
        pl::PostMessage(panel, pl::kWmClose, 0, 0);
    });
    Option(5020);
    user.join();
    Pump(2);
    return true;
}

bool MeterDrawing(qvtest::TestHost& h, int32_t slot) {
    // Playing: each buffer hands readings to the meter, each position tick
    // wakes the meter thread, which draws the LEDs on the panel.
    static uint32_t position = 0;
    for (int i = 0; i < 6; ++i) {
        Tone(h, slot, position);
        h.Set(qv::kRecPlayPosition, static_cast<int32_t>(position));
        FxChangePosition();
        position += 512;
        if (i % 2) pl::Sleep(1);
    }
    return false;
}

const State kStates[] = {
    {"idle", Idle},
    {"during a drag", Dragging},
    {"with a value list open", ValueList},
    {"with the options menu open", OptionsMenu},
    {"with the selector open", Selector},
    {"with the peak list open", PeakList},
    {"with the preset list open", PresetList},
    {"with About open", About},
    {"while the meter thread draws", MeterDrawing},
};

void InitShutdownCycles(Rng& r, int count, const Budget& budget) {
    const ResourceCounts base = CountResources();
    long heapWarm = 0, rssWarm = 0;
    int threadsWarm = 0, filesWarm = 0;
    const int warm = 20;  // the first panel paints fill the text caches
    int done = 0;
    for (int i = 0; i < count && (i < warm + 2 || !budget.Spent()); ++i, ++done) {
        {
            qvtest::TestHost h;
            Watch(h);
            int32_t a = h.Create(1, 2), b = h.Create(2, 4);
            h.RemoteSet(a, 11, 1);
            h.RemoteSet(b, 18, 1);
            h.Start(a, 2, 1);
            h.Start(b, 4, 1);
            Tone(h, a, 0);
            if (r.Chance(50)) ShowPanelOn(h, a, 1);
            h.Set(qv::kRecPlayPosition, 256);
            FxChangePosition();
            Pump(1);
            // The library is shut down with whatever is open.
        }
        ++g_figures.initShutdownCycles;
        ResourceCounts now = CountResources();
        if (!(now == base)) {
            Fail(kLifecyclePart, "after FxInit and Shutdown %d: %s; before the first: %s", i + 1, now.Text().c_str(),
                 base.Text().c_str());
            return;
        }
        if (g_options->verbose && (i + 1) % 100 == 0)
            Note("  after %d cycles: heap %ld bytes, resident %ld kB\n", i + 1, HeapInUseBytes(), ResidentKb());
        if (i == warm) {
            heapWarm = HeapInUseBytes();
            rssWarm = ResidentKb();
            threadsWarm = ProcessThreads();
            filesWarm = OpenFiles();
        }
    }
    long heap = HeapInUseBytes(), rss = ResidentKb();
    int threads = ProcessThreads(), files = OpenFiles();
    Note("  %d x FxInit/Shutdown: heap %ld -> %ld bytes, resident %ld -> %ld kB, threads %d -> %d, files %d -> %d\n",
         done, heapWarm, heap, rssWarm, rss, threadsWarm, threads, filesWarm, files);
    if (done > warm + 1) {
        if (heap > heapWarm + 16 * 1024)
            Fail(kLifecyclePart, "the heap grew by %ld bytes over %d cycles", heap - heapWarm, done - warm);
        if (threads != threadsWarm) Fail(kLifecyclePart, "the process has %d threads, %d before", threads, threadsWarm);
        if (files != filesWarm) Fail(kLifecyclePart, "the process has %d open files, %d before", files, filesWarm);
    }
}

void PanelCycles(Rng& r, int count, double seconds) {
    qvtest::TestHost h;
    Watch(h);
    h.viewA.window = h.MakeWaveView();
    h.viewB.window = h.MakeWaveView();
    h.answerWaveViews = true;
    int32_t a = h.Create(1, 2);
    h.Create(3, 4);
    h.RemoteSet(a, 11, 1);  // CompOn: the meter has readings
    h.RemoteSet(a, 18, 1);  // PkLimitOn
    h.Start(a, 2, 1);
    const ResourceCounts base = CountResources();
    const double perState = seconds / (sizeof kStates / sizeof kStates[0]);
    for (const State& s : kStates) {
        Budget budget(perState);
        int done = 0;
        for (int i = 0; i < count && (i == 0 || !budget.Spent()); ++i, ++done) {
            ShowPanelOn(h, a, 1);
            if (!Panel()) {
                Fail(kLifecyclePart, "the panel did not open (%s)", s.name);
                return;
            }
            bool closed = s.enter(h, a);
            if (!closed) {
                // The user closes it, or the host removes the assignment it shows.
                if (r.Chance(15)) {
                    h.Remove(a);
                    a = h.Create(1, 2);
                    h.RemoteSet(a, 11, 1);
                    h.RemoteSet(a, 18, 1);
                    h.Start(a, 2, 1);
                } else if (r.Chance(50)) {
                    Click(L::kCloseButton.left + 2, L::kCloseButton.top + 2);
                } else {
                    pl::PostMessage(Panel(), pl::kWmClose, 0, 0);
                }
            }
            Pump(2);
            ++g_figures.panelCycles;
            ResourceCounts now = CountResources();
            bool clipped = k::CursorClip(nullptr);
            int32_t shown = k::CursorShowCount();
            if (Panel() || !(now == base) || clipped || shown != 0 || k::MouseLeaveTracked() != 0) {
                Fail(kLifecyclePart, "panel closed %s (cycle %d): %s%s, cursor %s, display count %d; before: %s",
                     s.name, i + 1, Panel() ? "panel still open, " : "", now.Text().c_str(),
                     clipped ? "confined" : "free", shown, base.Text().c_str());
                return;
            }
        }
        Note("  panel opened and closed %d times %s\n", done, s.name);
    }
    k::ClearMenus();
}

}  // namespace

void LifecyclePart(Rng& r, double seconds) {
    int count = g_options->lifecycleCount;
    InitShutdownCycles(r, count, Budget(seconds * 0.35));
    PanelCycles(r, count, seconds * 0.65);
}

}  // namespace qvv
