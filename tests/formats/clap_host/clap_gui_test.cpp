// The CLAP panel in our host, through a real X server (x11_test.sh starts
// Xvfb): the test is the host, with a parent window, the timers it runs when
// it chooses, the watch on the X connection's descriptor and the flushes the
// plug-in asks for. The embedded window's pixels are read back from the
// server and compared with the headless render of the same values, made in
// this program; the user's hand is XTEST's.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"
#include "formats/params.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "platform/headless/present.h"
#include "test_support.h"
#include "tests/support/panel_session.h"

// Last: Xlib's macros (None, Bool, Status...) would meet names in the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qvclap::test {
namespace {

namespace L = qv::layout;
namespace present = pl::present;
using Clock = std::chrono::steady_clock;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// The host's side of X: its connection and the parent window.
struct XHost {
    Display* dpy = XOpenDisplay(nullptr);
    Window parent = 0;
    XHost() {
        if (!dpy) return;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 30, 30, 1200, 500, 0, 0, 0x303030);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
    ~XHost() {
        if (!dpy) return;
        XDestroyWindow(dpy, parent);
        XCloseDisplay(dpy);
    }
    // The windows the plug-in put in the parent.
    std::vector<Window> Children() const {
        Window r, p, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(dpy, parent, &r, &p, &children, &n) && children) out.assign(children, children + n);
        if (children) XFree(children);
        return out;
    }
    bool Viewable(Window w) const {
        XErrorHandler before = XSetErrorHandler(IgnoreErrors);
        XWindowAttributes a{};
        const bool ok = XGetWindowAttributes(dpy, w, &a) != 0 && a.map_state == IsViewable;
        XSync(dpy, False);
        XSetErrorHandler(before);
        return ok;
    }
    std::vector<uint32_t> Pixels(Window w, int width, int height) const {
        std::vector<uint32_t> out;
        XErrorHandler before = XSetErrorHandler(IgnoreErrors);
        XImage* image =
            XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        XSync(dpy, False);
        XSetErrorHandler(before);
        if (!image) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    // A press and release of `button` at the panel's logical point (x, y);
    // button 0 only moves the pointer there.
    void Click(Window w, double scale, int x, int y, unsigned button) const {
        Window child;
        int ox = 0, oy = 0;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
        XTestFakeMotionEvent(dpy, -1, ox + present::Scaled(x, scale) + static_cast<int>(scale / 2),
                             oy + present::Scaled(y, scale) + static_cast<int>(scale / 2), CurrentTime);
        if (button != 0) {
            XTestFakeButtonEvent(dpy, button, True, CurrentTime);
            XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        }
        XSync(dpy, False);
    }
};

// The panel as this program's headless renderer draws it over the values of
// `state` (a chunk the plug-in saved) in an Engine of `variant`, at `scale`.
std::vector<uint32_t> Reference(const std::vector<uint8_t>& state, qv::formats::Variant variant, double scale,
                                int32_t* width, int32_t* height) {
    qv::formats::Engine engine{true, variant};
    if (!engine.Load(state.data(), state.size())) ADD_FAILURE() << "the plug-in's state does not load";
    qv::formats::EnginePanel host{engine, qv::formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
    qv::PanelInitResources(host);
    qv::OpenPanel(0, 0);
    const pl::Wnd w = qv::PanelWindow();
    present::SetWindowScale(w, scale);
    qvtest::PumpFor(20);
    present::WindowInfo info{};
    std::vector<uint32_t> px;
    if (present::Info(w, &info)) {
        px.resize(static_cast<size_t>(info.width) * info.height);
        present::CopyPixels(w, pl::Rect{0, 0, info.width, info.height}, px.data(), info.width);
    }
    *width = info.width;
    *height = info.height;
    qv::ClosePanel();
    qv::PanelReleaseResources();
    return px;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

// Whether `done` comes true within a second, the host's loop not running.
bool Eventually(const std::function<bool()>& done) {
    const auto until = Clock::now() + std::chrono::seconds(1);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

HostOffer Offer(bool timers = true, bool fds = true) { return HostOffer{timers, fds, true}; }

// An instance with the host's services and, once Open, its panel in the
// parent window. Tick is one turn of the host's loop: a process call while
// processing (else the flush the plug-in asked for), the descriptor's watch,
// the timers.
struct GuiSession {
    const XHost& x;
    double scale;
    qv::formats::Variant variant;
    std::unique_ptr<Instance> inst;
    const clap_plugin_gui_t* gui = nullptr;
    OutputEvents out;
    InputEvents automation;
    bool processing = false;
    Stereo in{256}, result{256};

    GuiSession(const XHost& host, double s, bool process, const char* id = kId)
        : x(host),
          scale(s),
          variant(std::strcmp(id, kLowLatencyId) == 0 ? qv::formats::kLowLatency : qv::formats::kStandard) {
        inst = Instance::Create(Loaded(), id, Offer());
        if (!inst) return;
        gui = inst->Gui();
        if (process) processing = inst->Activate(48000) && inst->StartProcessing();
    }
    bool Open() {
        const clap_window_t w = {CLAP_WINDOW_API_X11, {.x11 = x.parent}};
        return gui && gui->create(inst->Plugin(), CLAP_WINDOW_API_X11, false) &&
               (scale == 1.0 || gui->set_scale(inst->Plugin(), scale)) && gui->set_parent(inst->Plugin(), &w);
    }
    void Tick() {
        if (processing) {
            inst->Process(in, nullptr, result, 0, 256, &automation, &out);
            automation.Clear();
        } else if (inst->Services().flushRequests.exchange(0) > 0) {
            inst->Flush({}, &out);
        }
        inst->RunFds();
        inst->RunTimers();
    }
    bool TickUntil(const std::function<bool()>& done, int ms = 3000) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            Tick();
            if (done()) return true;
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    Window Embedded() const {
        const std::vector<Window> c = x.Children();
        return c.size() == 1 ? c[0] : 0;
    }
    // Ticks until the embedded window shows the headless render of the
    // plug-in's values now; the pixels that differ at the end.
    size_t ShowsItsValues(int32_t* width = nullptr, int32_t* height = nullptr) {
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> want = Reference(inst->Save(), variant, scale, &w, &h);
        size_t differ = want.size();
        TickUntil([&] {
            const Window e = Embedded();
            differ = e && x.Viewable(e) ? Differing(x.Pixels(e, w, h), want) : want.size();
            return differ == 0;
        });
        if (width) *width = w;
        if (height) *height = h;
        return differ;
    }
};

struct Shown {
    const char* id;
    double scale;
};
class ClapGuiScaled : public ::testing::TestWithParam<Shown> {};

}  // namespace

// The panel shows after set_parent alone, at the scale the host set, the
// size get_size says, with the pixels of the headless render of the
// plug-in's values; host automation (a value in a process call) shows on it.
TEST_P(ClapGuiScaled, ShowsThePluginsValuesAndFollowsAutomation) {
    const double scale = GetParam().scale;
    const bool standard = std::strcmp(GetParam().id, kId) == 0;
    XHost x;
    ASSERT_NE(x.dpy, nullptr);
    GuiSession s(x, scale, true, GetParam().id);
    ASSERT_TRUE(s.inst && s.processing);
    s.inst->Flush({{0, kGateOn, 1}, {0, kCompThreshold, ValueOf(*s.inst, kCompThreshold, "-30")}});
    ASSERT_TRUE(s.Open());
    int32_t w = 0, h = 0;
    EXPECT_EQ(s.ShowsItsValues(&w, &h), 0u) << "at " << scale;
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(s.gui->get_size(s.inst->Plugin(), &gw, &gh));
    EXPECT_EQ(gw, static_cast<uint32_t>(present::Scaled(L::kFaceWidth, scale)));
    EXPECT_EQ(gh, static_cast<uint32_t>(present::Scaled(L::kFaceHeight, scale)));
    EXPECT_EQ(w, static_cast<int32_t>(gw));
    EXPECT_EQ(h, static_cast<int32_t>(gh));

    // With --dump, the host's window as the server shows it (xwd's format).
    if (!DumpDir().empty() && standard) {
        XSync(x.dpy, False);
        const std::string file = DumpDir() + "/clap_panel_" + std::to_string(static_cast<int>(scale * 100)) + ".xwd";
        const std::string command = "xwd -silent -id " + std::to_string(x.parent) + " -out '" + file + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Automation: the gate's threshold and the ratio move on the panel.
    const std::vector<uint32_t> before = x.Pixels(s.Embedded(), w, h);
    s.automation.Add({10, kGateThreshold, ValueOf(*s.inst, kGateThreshold, "-20")});
    s.automation.Add({20, kCompRatio, ValueOf(*s.inst, kCompRatio, "8")});
    s.Tick();
    EXPECT_EQ(s.ShowsItsValues(), 0u) << "after automation";
    EXPECT_NE(Differing(x.Pixels(s.Embedded(), w, h), before), 0u);
    // Adopted, never told back as edits: the host heard only the gain reduction.
    for (const OutEvent& e : s.out.Sequence()) EXPECT_EQ(e.id, kGainReduction) << "event type " << e.type;
    s.gui->destroy(s.inst->Plugin());
    EXPECT_TRUE(x.Children().empty());
}

// The standard plug-in at 100 and 200 %, the low-latency one (its own
// variant: no limiter or normalizer) at 100 %.
INSTANTIATE_TEST_SUITE_P(Plugins, ClapGuiScaled,
                         ::testing::Values(Shown{kId, 1.0}, Shown{kId, 2.0}, Shown{kLowLatencyId, 1.0}));

// A click on the panel reaches the host as a gesture around the values it
// changed, and the Engine takes them: through the flush the plug-in asks for
// while it is not processing, and through process calls while it is.
TEST(ClapGui, EditsReachTheHostAsGestures) {
    struct Case {
        const char* what;
        bool processing;
        int x, y;
        unsigned button;
        clap_id gesture;
        std::vector<std::pair<clap_id, const char*>> values;  // each as the plug-in's text
    };
    const L::Box& thr = L::kBoxes[static_cast<int>(qv::kGateThrshBox)].text;
    const L::Box& norm = L::kBoxes[static_cast<int>(qv::kNormalizeBox)].text;
    const Case cases[] = {
        {"Gate Thresh a step down, flushed", false, thr.right - 2, thr.bottom - 3, 1, kGateThreshold, {}},
        {"Gate Thresh a step down, processed", true, thr.right - 2, thr.bottom - 3, 1, kGateThreshold, {}},
        {"Normalize switched on with a right click, the limiter with it",
         true,
         (norm.left + norm.right) / 2,
         (norm.top + norm.bottom) / 2,
         3,
         kNormalizeOn,
         {{kPkLimitOn, "On"}, {kNormalizeOn, "On"}}},
    };
    XHost x;
    ASSERT_NE(x.dpy, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiSession s(x, 1.0, c.processing);
        ASSERT_TRUE(s.inst);
        ASSERT_EQ(s.processing, c.processing);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ShowsItsValues(), 0u);
        double was = 0;
        ASSERT_TRUE(s.inst->Value(kGateThreshold, &was));
        s.out.Clear();
        x.Click(s.Embedded(), 1.0, c.x, c.y, c.button);
        // The events but the gain reduction's (an output the plug-in reports after each call).
        std::vector<OutEvent> seq;
        ASSERT_TRUE(s.TickUntil([&] {
            seq.clear();
            for (const OutEvent& e : s.out.Sequence())
                if (e.id != kGainReduction) seq.push_back(e);
            return !seq.empty() && seq.back().type == CLAP_EVENT_PARAM_GESTURE_END;
        })) << seq.size()
            << " events";
        if (!c.processing) {
            EXPECT_EQ(s.inst->Services().flushRequests.load(), 0) << "each request was served";
        }

        // One gesture, on the value edited, around the values.
        ASSERT_GE(seq.size(), 3u);
        EXPECT_EQ(seq.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(seq.front().id, c.gesture);
        EXPECT_EQ(seq.back().id, c.gesture);
        std::vector<OutEvent> values(seq.begin() + 1, seq.end() - 1);
        for (const OutEvent& e : values) EXPECT_EQ(e.type, CLAP_EVENT_PARAM_VALUE) << e.id;
        // Each value sent is the plug-in's value now.
        for (const OutEvent& e : values) {
            double now = -1;
            EXPECT_TRUE(s.inst->Value(e.id, &now));
            EXPECT_EQ(e.value, now) << e.id;
        }
        if (c.values.empty()) {
            // The threshold one row down: the plug-in's own text of the value below.
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].id, kGateThreshold);
            EXPECT_LT(values[0].value, was);
            qv::formats::Engine e{true};
            const int32_t row = e.Value(qv::GateThreshold);
            EXPECT_EQ(values[0].value, qv::formats::UnitValueOfRow(*qv::FindParam(qv::GateThreshold), row - 1));
        }
        for (const auto& [wanted, text] : c.values) {
            const clap_id id = wanted;
            const auto sent = std::find_if(values.begin(), values.end(), [&](const OutEvent& e) { return e.id == id; });
            ASSERT_NE(sent, values.end()) << id << " was not sent";
            EXPECT_EQ(sent->value, ValueOf(*s.inst, id, text)) << id;
        }
        // What the panel shows is what the plug-in holds.
        EXPECT_EQ(s.ShowsItsValues(), 0u);
    }
}

// A drag on a value box's arrow strip while the plug-in processes: one
// gesture over many process calls, the value rising as the pointer goes up,
// each step sent as it is taken, and the end once the button is let go.
TEST(ClapGui, ADragIsOneGestureOverManyCalls) {
    XHost x;
    GuiSession s(x, 1.0, true);
    ASSERT_TRUE(s.inst && s.processing);
    ASSERT_TRUE(s.Open());
    ASSERT_EQ(s.ShowsItsValues(), 0u);
    double start = 0;
    ASSERT_TRUE(s.inst->Value(kCompAttack, &start));
    s.out.Clear();
    const L::Box& att = L::kBoxes[static_cast<int>(qv::kCompAttackBox)].text;
    const Window w = s.Embedded();
    x.Click(w, 1.0, att.right - 2, att.top + 4, 0);
    XTestFakeButtonEvent(x.dpy, 1, True, CurrentTime);
    XSync(x.dpy, False);
    auto sent = [&](uint16_t type) {
        return std::count_if(s.out.Sequence().begin(), s.out.Sequence().end(),
                             [&](const OutEvent& e) { return e.type == type && e.id == kCompAttack; });
    };
    ASSERT_TRUE(s.TickUntil([&] { return sent(CLAP_EVENT_PARAM_GESTURE_BEGIN) == 1; })) << "the drag did not start";
    // Up by 40 pixels at a time (the panel holds the pointer at the box's
    // edge) until three values were sent: the drag's ticks are the panel's own.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (sent(CLAP_EVENT_PARAM_VALUE) < 3 && Clock::now() < until) {
        Window r, c;
        int px, py, wx, wy;
        unsigned mask;
        XQueryPointer(x.dpy, DefaultRootWindow(x.dpy), &r, &c, &px, &py, &wx, &wy, &mask);
        XTestFakeMotionEvent(x.dpy, -1, px, py - 40, CurrentTime);
        XSync(x.dpy, False);
        s.TickUntil([] { return false; }, 40);
    }
    EXPECT_GE(sent(CLAP_EVENT_PARAM_VALUE), 3) << "the value did not follow the pointer";
    EXPECT_EQ(sent(CLAP_EVENT_PARAM_GESTURE_END), 0) << "ended while the button is held";
    XTestFakeButtonEvent(x.dpy, 1, False, CurrentTime);
    XSync(x.dpy, False);
    ASSERT_TRUE(s.TickUntil([&] { return sent(CLAP_EVENT_PARAM_GESTURE_END) == 1; }));

    std::vector<OutEvent> seq;
    for (const OutEvent& e : s.out.Sequence())
        if (e.id != kGainReduction) seq.push_back(e);
    ASSERT_GE(seq.size(), 4u) << "a start, two values or more, an end";
    EXPECT_EQ(seq.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(seq.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = start;
    for (size_t i = 1; i + 1 < seq.size(); ++i) {
        EXPECT_EQ(seq[i].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ(seq[i].id, kCompAttack);
        EXPECT_GT(seq[i].value, last) << "each value sent is above the one before";
        last = seq[i].value;
    }
    double now = 0;
    ASSERT_TRUE(s.inst->Value(kCompAttack, &now));
    EXPECT_EQ(now, last);
    EXPECT_EQ(s.ShowsItsValues(), 0u);
}

// The meter follows the Engine's gain reduction: lit while a loud signal is
// compressed, dark again (the panel as drawn with no reduction) once a quiet
// one (-60 dB, below the threshold) brought the reduction under a decibel.
TEST(ClapGui, TheMeterFollowsTheEngine) {
    XHost x;
    GuiSession s(x, 1.0, true);
    ASSERT_TRUE(s.inst && s.processing);
    s.automation.Add({0, kCompOn, 1});
    s.automation.Add({0, kCompThreshold, ValueOf(*s.inst, kCompThreshold, "-30")});
    s.automation.Add({0, kCompRatio, ValueOf(*s.inst, kCompRatio, "8")});
    s.Tick();
    ASSERT_TRUE(s.Open());
    ASSERT_EQ(s.ShowsItsValues(), 0u);
    const Window w = s.Embedded();
    const L::Box& m = L::kMeter;
    auto meter = [&] {
        std::vector<uint32_t> all = x.Pixels(w, L::kFaceWidth, L::kFaceHeight), out;
        for (int y = m.top; y <= m.bottom; ++y)
            for (int px = m.left; px <= m.right; ++px) out.push_back(all[static_cast<size_t>(y) * L::kFaceWidth + px]);
        return out;
    };
    const std::vector<uint32_t> dark = meter();
    double reduction = 0;
    auto reported = [&] {
        for (const clap_event_param_value_t& e : s.out.Values())
            if (e.param_id == kGainReduction) reduction = e.value;
        s.out.Clear();
        return reduction;
    };
    for (size_t i = 0; i < 256; ++i) s.in.ch[0][i] = s.in.ch[1][i] = (i / 32) % 2 ? 0.9f : -0.9f;
    EXPECT_TRUE(s.TickUntil([&] { return reported() > 6 && Differing(meter(), dark) != 0; }))
        << "reduction " << reduction << " dB";
    for (size_t i = 0; i < 256; ++i) s.in.ch[0][i] = s.in.ch[1][i] = (i / 32) % 2 ? 0.001f : -0.001f;
    EXPECT_TRUE(s.TickUntil([&] { return reported() < 0.5; }, 5000)) << "reduction " << reduction << " dB";
    EXPECT_EQ(s.ShowsItsValues(), 0u) << "dark again";
}

// A state loaded on the main thread shows on the open panel.
TEST(ClapGui, AStateLoadShows) {
    XHost x;
    GuiSession source(x, 1.0, false);
    ASSERT_TRUE(source.inst);
    SetChain(*source.inst);
    const std::vector<uint8_t> chain = source.inst->Save();
    source.inst.reset();
    for (bool processing : {false, true}) {
        GuiSession s(x, 1.0, processing);
        ASSERT_TRUE(s.Open());
        ASSERT_EQ(s.ShowsItsValues(), 0u);
        ASSERT_TRUE(s.inst->Load(chain));
        EXPECT_EQ(s.inst->Save(), chain);
        EXPECT_EQ(s.ShowsItsValues(), 0u) << (processing ? "processing" : "stopped");
    }
}

// The host's loop: without its timer there is no panel; the timer and the
// descriptor's watch run while the panel shows, stop while it is hidden and
// are gone before the window goes.
TEST(ClapGui, RunsFromTheHostsTimerAndDescriptor) {
    XHost x;
    struct Offered {
        bool timers, fds;
        bool created;
    };
    for (const Offered& o : {Offered{false, false, false}, Offered{false, true, false}, Offered{true, false, true},
                             Offered{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << "timers " << o.timers << ", fds " << o.fds);
        auto inst = Instance::Create(Loaded(), kId, Offer(o.timers, o.fds));
        ASSERT_TRUE(inst && inst->Gui());
        const clap_plugin_t* p = inst->Plugin();
        EXPECT_TRUE(inst->Gui()->is_api_supported(p, CLAP_WINDOW_API_X11, false)) << "asked before create";
        ASSERT_EQ(inst->Gui()->create(p, CLAP_WINDOW_API_X11, false), o.created);
        if (!o.created) {
            EXPECT_TRUE(inst->Services().timerList.empty());
            EXPECT_TRUE(inst->Services().fdList.empty());
            continue;
        }
        const clap_window_t w = {CLAP_WINDOW_API_X11, {.x11 = x.parent}};
        ASSERT_TRUE(inst->Gui()->set_parent(p, &w));
        const HostServices& sv = inst->Services();
        EXPECT_EQ(sv.timerList.size(), 1u);
        EXPECT_EQ(sv.fdList.size(), o.fds ? 1u : 0u);
        const std::vector<Window> embedded = x.Children();
        ASSERT_EQ(embedded.size(), 1u);
        EXPECT_TRUE(x.Viewable(embedded[0])) << "shown after set_parent alone";
        ASSERT_TRUE(inst->Gui()->hide(p));
        EXPECT_TRUE(sv.timerList.empty());
        EXPECT_TRUE(sv.fdList.empty());
        // No timer runs now: hide and show reach the server by themselves.
        EXPECT_TRUE(Eventually([&] { return !x.Viewable(embedded[0]); }));
        ASSERT_TRUE(inst->Gui()->show(p));
        EXPECT_EQ(sv.timerList.size(), 1u);
        EXPECT_EQ(sv.fdList.size(), o.fds ? 1u : 0u);
        EXPECT_TRUE(Eventually([&] { return x.Viewable(embedded[0]); }));
        // The descriptor is the panel's connection: X events make it readable.
        // The descriptor is the panel's connection: the pointer moving over
        // the panel makes it readable, and on_fd takes what came.
        if (o.fds) {
            for (int i = 0; i < 10; ++i) inst->RunTimers();
            const std::vector<Window> c = x.Children();
            ASSERT_EQ(c.size(), 1u);
            for (int step = 0; step < 2; ++step) {
                x.Click(c[0], 1.0, 300 + step * 10, 5, 0);
                const auto until = Clock::now() + std::chrono::seconds(3);
                int calls = 0;
                while (calls == 0 && Clock::now() < until) {
                    calls = inst->RunFds();
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                EXPECT_GT(calls, 0) << "the connection's descriptor never became readable";
            }
        }
        inst->Gui()->destroy(p);
        EXPECT_TRUE(sv.timerList.empty());
        EXPECT_TRUE(sv.fdList.empty());
        EXPECT_EQ(sv.badUnregisters, 0);
        EXPECT_TRUE(x.Children().empty());
    }
}

// Calls in any order, and bad arguments, get their defined answers.
TEST(ClapGui, BadCallOrdersHaveDefinedAnswers) {
    XHost x;
    ASSERT_NE(x.dpy, nullptr);
    auto inst = Instance::Create(Loaded(), kId, Offer());
    ASSERT_TRUE(inst && inst->Gui());
    const clap_plugin_gui_t* g = inst->Gui();
    const clap_plugin_t* p = inst->Plugin();
    const clap_window_t good = {CLAP_WINDOW_API_X11, {.x11 = x.parent}};
    const clap_window_t win32 = {CLAP_WINDOW_API_WIN32, {.x11 = x.parent}};
    const clap_window_t none = {CLAP_WINDOW_API_X11, {.x11 = 0}};
    const clap_window_t gone = {CLAP_WINDOW_API_X11, {.x11 = 0x7ffff0}};
    const clap_window_t noApi = {nullptr, {.x11 = x.parent}};
    uint32_t w = 0, h = 0;

    // Before create: nothing.
    EXPECT_FALSE(g->set_parent(p, &good));
    EXPECT_FALSE(g->get_size(p, &w, &h));
    EXPECT_FALSE(g->set_scale(p, 2.0));
    EXPECT_FALSE(g->show(p));
    EXPECT_FALSE(g->hide(p));
    g->destroy(p);
    // Which windows: embedded x11 only.
    const char* api = nullptr;
    bool floating = true;
    EXPECT_TRUE(g->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g->get_preferred_api(p, nullptr, nullptr));
    for (const char* a : {CLAP_WINDOW_API_WIN32, CLAP_WINDOW_API_COCOA, CLAP_WINDOW_API_WAYLAND, "", "x11 "})
        EXPECT_FALSE(g->is_api_supported(p, a, false)) << a;
    EXPECT_FALSE(g->is_api_supported(p, nullptr, false));
    EXPECT_FALSE(g->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(g->create(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(g->create(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(g->create(p, nullptr, false));

    // Created: a second create is refused; the size is the face's at the scale.
    ASSERT_TRUE(g->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(g->create(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(g->get_size(p, nullptr, &h));
    ASSERT_TRUE(g->get_size(p, &w, &h));
    EXPECT_EQ(w, static_cast<uint32_t>(L::kFaceWidth));
    EXPECT_EQ(h, static_cast<uint32_t>(L::kFaceHeight));
    for (double bad : {0.0, -1.0, 0.5, 4.5, std::nan("")}) EXPECT_FALSE(g->set_scale(p, bad)) << bad;
    ASSERT_TRUE(g->set_scale(p, 1.5));
    ASSERT_TRUE(g->get_size(p, &w, &h));
    EXPECT_EQ(w, static_cast<uint32_t>(present::Scaled(L::kFaceWidth, 1.5)));
    EXPECT_FALSE(g->can_resize(p));
    clap_gui_resize_hints_t hints;
    std::memset(&hints, 0xFF, sizeof hints);
    ASSERT_TRUE(g->get_resize_hints(p, &hints));
    EXPECT_FALSE(hints.can_resize_horizontally || hints.can_resize_vertically || hints.preserve_aspect_ratio);
    EXPECT_FALSE(g->get_resize_hints(p, nullptr));
    uint32_t aw = 100, ah = 5000;
    EXPECT_FALSE(g->adjust_size(p, &aw, &ah));
    EXPECT_EQ(aw, w);
    EXPECT_EQ(ah, h);
    EXPECT_TRUE(g->adjust_size(p, &aw, &ah));
    EXPECT_TRUE(g->set_size(p, w, h));
    EXPECT_FALSE(g->set_size(p, w + 1, h));
    EXPECT_FALSE(g->set_transient(p, &good));
    g->suggest_title(p, "title");
    g->suggest_title(p, nullptr);

    // Parents that are none.
    EXPECT_FALSE(g->show(p)) << "no window yet";
    for (const clap_window_t* bad : {static_cast<const clap_window_t*>(nullptr), &win32, &none, &gone, &noApi})
        EXPECT_FALSE(g->set_parent(p, bad));
    EXPECT_TRUE(x.Children().empty());
    ASSERT_TRUE(g->set_parent(p, &good));
    EXPECT_FALSE(g->set_parent(p, &good)) << "a second parent";
    EXPECT_EQ(x.Children().size(), 1u);
    EXPECT_TRUE(g->show(p));
    EXPECT_TRUE(g->show(p));
    EXPECT_TRUE(g->hide(p));
    EXPECT_TRUE(g->hide(p));

    // Destroyed twice, created again; the plug-in destroyed with it open.
    g->destroy(p);
    g->destroy(p);
    EXPECT_FALSE(g->get_size(p, &w, &h));
    EXPECT_TRUE(x.Children().empty());
    ASSERT_TRUE(g->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(g->set_parent(p, &good));
    EXPECT_EQ(x.Children().size(), 1u);
    inst.reset();
    XSync(x.dpy, False);
    EXPECT_TRUE(x.Children().empty()) << "the window went with the plug-in";
}

// The host destroys its window under the open panel: the panel closes on
// its next tick, stops its timer and descriptor, and destroy is still fine.
TEST(ClapGui, TheHostsWindowGoesFirst) {
    XHost x;
    GuiSession s(x, 1.0, false);
    ASSERT_TRUE(s.Open());
    ASSERT_EQ(s.ShowsItsValues(), 0u);
    XDestroyWindow(x.dpy, x.parent);
    XSync(x.dpy, False);
    EXPECT_TRUE(s.TickUntil([&] { return s.inst->Services().timerList.empty(); }));
    EXPECT_TRUE(s.inst->Services().fdList.empty());
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(s.gui->get_size(s.inst->Plugin(), &w, &h));
    s.gui->destroy(s.inst->Plugin());
    EXPECT_EQ(s.inst->Services().badUnregisters, 0);
    x.parent = XCreateSimpleWindow(x.dpy, DefaultRootWindow(x.dpy), 0, 0, 10, 10, 0, 0, 0);
}

// The panel opened and closed again and again while an audio thread
// processes the instance: nothing waits, nothing is lost, nothing races.
TEST(ClapGui, OpenAndCloseWhileTheAudioThreadRuns) {
    XHost x;
    auto inst = Instance::Create(Loaded(), kId, Offer());
    ASSERT_TRUE(inst && inst->Activate(48000) && inst->StartProcessing());
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> calls{0};
    std::atomic<int> failures{0};
    std::thread audio([&] {
        Stereo in(256), out(256);
        for (size_t i = 0; i < 256; ++i) in.ch[0][i] = in.ch[1][i] = (i % 64 < 32) ? 0.5f : -0.5f;
        OutputEvents events;
        while (!stop.load()) {
            events.Clear();
            if (inst->Process(in, nullptr, out, 0, 256, nullptr, &events) != CLAP_PROCESS_CONTINUE) ++failures;
            ++calls;
        }
    });
    const clap_plugin_gui_t* g = inst->Gui();
    const clap_plugin_t* p = inst->Plugin();
    const clap_window_t w = {CLAP_WINDOW_API_X11, {.x11 = x.parent}};
    int opened = 0;
    for (int i = 0; i < 100; ++i) {
        if (!g->create(p, CLAP_WINDOW_API_X11, false)) break;
        if (g->set_parent(p, &w) && g->show(p)) ++opened;
        for (int t = 0; t < 3; ++t) {
            inst->RunFds();
            inst->RunTimers();
        }
        g->destroy(p);
    }
    stop = true;
    audio.join();
    EXPECT_EQ(opened, 100);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(calls.load(), 0u);
    EXPECT_TRUE(inst->Services().timerList.empty());
    EXPECT_TRUE(inst->Services().fdList.empty());
    EXPECT_EQ(inst->Services().badUnregisters, 0);
    EXPECT_TRUE(x.Children().empty());
}

}  // namespace qvclap::test
