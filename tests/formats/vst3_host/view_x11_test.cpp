// The plug-in's editor in our host through a real X server (x11_test.sh
// starts Xvfb): the test is the host, with a parent window on its own
// connection and a frame whose run loop it drives (plug_frame.h). The
// editor's pixels are read back from the server and compared with the
// headless render of a panel of our own (formats/panel/hosted_panel.h) on
// the same values; the user's hand is XTEST's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/hosted_panel.h"
#include "panel/layout.h"
#include "platform/headless/present.h"
#include "plug_frame.h"
#include "test_support.h"

// Last: Xlib's macros (None, Bool, Status...) would meet names in the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace qvvst3;
using namespace qvvst3::test;
namespace L = qv::layout;
namespace present = pl::present;

namespace {

constexpr const char* kX11 = "X11EmbedWindowID";

// The host's connection and a parent window on it.
struct XHost {
    Display* dpy = XOpenDisplay(nullptr);
    Window parent = 0;
    explicit XHost(int x = 40, int y = 40) {
        if (!dpy) return;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, 1300, 700, 0, 0, 0x303030);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
    ~XHost() {
        if (!dpy) return;
        if (parent) XDestroyWindow(dpy, parent);
        XCloseDisplay(dpy);
    }
    void* Parent() const { return reinterpret_cast<void*>(parent); }
    void DestroyParent() {
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        parent = 0;
    }
    // The window the parent holds (the editor's), 0 for none.
    Window Child() const {
        if (!parent) return 0;
        Window r, p, *children = nullptr;
        unsigned n = 0;
        XQueryTree(dpy, parent, &r, &p, &children, &n);
        const Window first = n > 0 ? children[0] : 0;
        if (children) XFree(children);
        return first;
    }
    void Size(Window w, int* width, int* height) const {
        XWindowAttributes a{};
        XGetWindowAttributes(dpy, w, &a);
        *width = a.width;
        *height = a.height;
    }
    std::vector<uint32_t> Pixels(Window w, int width, int height) const {
        std::vector<uint32_t> out;
        XImage* image =
            XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }
    // A click at the panel's logical point (x, y) in window `w` at `scale`.
    void Click(Window w, double scale, int x, int y, unsigned button) const {
        Window child;
        int ox = 0, oy = 0;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
        const int rx = ox + present::Scaled(x, scale) + static_cast<int>(scale / 2);
        const int ry = oy + present::Scaled(y, scale) + static_cast<int>(scale / 2);
        XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        XSync(dpy, False);
    }
    // With QV_SHOTS set: the window as xwd takes it, into that folder.
    void Shot(Window w, const std::string& name) const {
        const char* dir = std::getenv("QV_SHOTS");
        if (!dir || !*dir) return;
        const std::string command =
            "xwd -silent -id " + std::to_string(w) + " -out '" + std::string(dir) + "/" + name + ".xwd'";
        if (std::system(command.c_str()) != 0) ADD_FAILURE() << "xwd failed: " << command;
    }
};

// The panel's headless render: a panel of the test's own showing the values
// the controller of `inst` reports (each parameter's row), of the plug-in's
// variant, open in a window of `host` at `scale`, its meter at `meterDb`.
std::vector<uint32_t> Reference(const XHost& host, Instance& inst, double scale, double meterDb = 0,
                                bool lowLatency = false) {
    qv::formats::HostedPanel panel(true, lowLatency ? qv::formats::kLowLatency : qv::formats::kStandard,
                                   qv::formats::PanelEditEvents{});
    for (const v3_param_info& p : inst.ParamInfos())
        if (p.param_id != kGainReduction)
            panel.Adopt(static_cast<int32_t>(p.param_id),
                        static_cast<int32_t>(std::lround(inst.Normalized(p.param_id) * p.step_count)));
    std::string why;
    EXPECT_TRUE(panel.Open(host.parent, scale, &why)) << why;
    panel.ShowMeter(qv::formats::Engine::MeterWidthOfReduction(meterDb));
    for (int i = 0; i < 20; ++i) panel.Tick();
    present::WindowInfo info;
    if (!present::Info(panel.View().Window(), &info)) return {};
    std::vector<uint32_t> px(static_cast<size_t>(info.width) * info.height);
    present::CopyPixels(panel.View().Window(), pl::Rect{0, 0, info.width, info.height}, px.data(), info.width);
    return px;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

// Runs the host's loop until `done` (or 5 s went); true when it was done.
bool RunUntil(PlugFrame& frame, const std::function<bool()>& done) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (done()) return true;
        frame.Run(10);
    }
    return done();
}

// Whether window `w` (`width` by `height`) shows `pixels`.
bool Shows(const XHost& host, Window w, int width, int height, const std::vector<uint32_t>& pixels) {
    return w != 0 && Differing(host.Pixels(w, width, height), pixels) == 0;
}

// An instance, its editor and the host's frame.
struct Editor {
    std::unique_ptr<Instance> inst;
    PlugFrame frame;
    v3_plugin_view** view = nullptr;
    // `now` false: the editor is made later, by Make. `which`: the processor
    // class (NewInstance).
    explicit Editor(bool runLoop = true, bool now = true, const std::string& which = "")
        : inst(NewInstance(which)), frame(runLoop) {
        if (now) Make();
    }
    void Make() {
        if (!inst) return;
        view = inst->E()->create_view(inst->Controller(), "editor");
        if (view) V()->set_frame(view, frame.Get());
    }
    ~Editor() { Release(); }
    v3_plugin_view* V() const { return v3_cpp_obj(view); }
    void Release() {
        if (view) v3_cpp_obj_unref(view);
        view = nullptr;
    }
    v3_result Scale(float factor) const {
        v3_plugin_view_content_scale** s = nullptr;
        if (v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &s) != V3_OK || !s) return V3_FALSE;
        const v3_result r = v3_cpp_obj(s)->set_content_scale_factor(s, factor);
        v3_cpp_obj_unref(s);
        return r;
    }
    v3_view_rect Size() const {
        v3_view_rect r{};
        V()->get_size(view, &r);
        return r;
    }
};

// A scale, and the low-latency plug-in or the standard one.
class ScaledEditor : public ::testing::TestWithParam<std::tuple<double, bool>> {};

}  // namespace

// An editor made on the controller's values: its size is known before it is
// attached; attached, the server shows exactly the headless render of the
// same values; removed, its window and its run loop handlers are gone.
TEST_P(ScaledEditor, ShowsTheHeadlessRenderOfTheControllersValues) {
    const auto [scale, lowLatency] = GetParam();
    XHost host, refHost(60, 760);
    ASSERT_TRUE(host.dpy);
    Editor e(true, false, lowLatency ? kLowLatencyClass : "");
    ASSERT_TRUE(e.inst);
    SetByText(*e.inst, {{kGateOn, "On"}, {kGateThreshold, "-45"}, {kCompOn, "On"}, {kCompRatio, "4"}});
    e.inst->Handler().Clear();
    e.Make();
    ASSERT_TRUE(e.view);
    if (scale != 1.0) {
        EXPECT_EQ(e.Scale(static_cast<float>(scale)), V3_OK);
    }
    uint32_t w = 0, h = 0;
    qv::formats::HostedPanel::SizeAt(scale, &w, &h);
    const v3_view_rect before = e.Size();
    EXPECT_EQ(before.right - before.left, static_cast<int32_t>(w));
    EXPECT_EQ(before.bottom - before.top, static_cast<int32_t>(h));

    const std::vector<uint32_t> ref = Reference(refHost, *e.inst, scale, 0, lowLatency);
    ASSERT_EQ(ref.size(), static_cast<size_t>(w) * h);
    ASSERT_EQ(e.V()->attached(e.view, host.Parent(), kX11), V3_OK);
    EXPECT_EQ(e.frame.Timers(), 1u);
    EXPECT_EQ(e.frame.FdHandlers(), 1u);
    const Window shown = host.Child();
    ASSERT_NE(shown, 0u);
    int sw = 0, sh = 0;
    host.Size(shown, &sw, &sh);
    EXPECT_EQ(sw, static_cast<int>(w));
    EXPECT_EQ(sh, static_cast<int>(h));
    EXPECT_TRUE(RunUntil(e.frame, [&] { return Shows(host, shown, sw, sh, ref); }));
    EXPECT_GT(e.frame.TimerCalls() + e.frame.FdCalls(), 0u);
    host.Shot(shown, std::string(lowLatency ? "vst3-view-low-latency-" : "vst3-view-") +
                         std::to_string(static_cast<int>(scale * 100)));
    EXPECT_TRUE(e.inst->Handler().Edits().empty());

    EXPECT_EQ(e.V()->removed(e.view), V3_OK);
    EXPECT_TRUE(RunUntil(e.frame, [&] { return host.Child() == 0; }));
    EXPECT_EQ(e.frame.Timers(), 0u);
    EXPECT_EQ(e.frame.FdHandlers(), 0u);
    EXPECT_EQ(e.frame.ClosedWhileRegistered(), 0u) << "the handler leaves before the connection closes";
    e.Release();
    EXPECT_EQ(e.frame.Refs(), 0) << "the view let the frame and the run loop go";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledEditor,
                         ::testing::Values(std::make_tuple(1.0, false), std::make_tuple(2.0, false),
                                           std::make_tuple(1.0, true)));

// Clicks on the editor reach the host as edits, with every value the
// panel's links moved, and the controller's values follow.
TEST(Editor, ClicksAreTheHostsEditsWithTheirLinks) {
    struct Case {
        const char* what;
        int x, y;
        unsigned button;
        std::vector<Edit> edits;
    };
    const L::Box& gate = L::kButtons[L::kGateOnButton].hit;
    const L::Box& norm = L::kBoxes[L::kNormalizeBox].text;
    const Case cases[] = {
        {"the gate's switch", (gate.left + gate.right) / 2, (gate.top + gate.bottom) / 2, 1, {{kGateOn, 1.0}}},
        {"a right click on Normalize's box", norm.left + 4, norm.top + 5, 3, {{kPkLimitOn, 1.0}, {kNormalizeOn, 1.0}}},
    };
    for (const Case& c : cases) {
        XHost host, refHost(60, 760);
        ASSERT_TRUE(host.dpy);
        Editor e;
        ASSERT_TRUE(e.view);
        ASSERT_EQ(e.Scale(2.0f), V3_OK);
        const std::vector<uint32_t> ref = Reference(refHost, *e.inst, 2.0);
        ASSERT_EQ(e.V()->attached(e.view, host.Parent(), kX11), V3_OK);
        const v3_view_rect r = e.Size();
        // Clicked once the panel is on the screen.
        ASSERT_TRUE(RunUntil(e.frame, [&] { return Shows(host, host.Child(), r.right, r.bottom, ref); })) << c.what;
        host.Click(host.Child(), 2.0, c.x, c.y, c.button);
        const ComponentHandler& handler = e.inst->Handler();
        EXPECT_TRUE(RunUntil(e.frame, [&] { return handler.Edits().size() >= c.edits.size() && handler.Open() == 0; }))
            << c.what;
        e.frame.Run(50);  // nothing more comes
        const std::vector<Edit>& told = e.inst->Handler().Edits();
        ASSERT_EQ(told.size(), c.edits.size()) << c.what;
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].id, c.edits[i].id) << c.what << " " << i;
            EXPECT_EQ(told[i].value, c.edits[i].value) << c.what << " " << i;
            EXPECT_EQ(e.inst->Normalized(c.edits[i].id), c.edits[i].value) << c.what;
        }
        EXPECT_EQ(e.inst->Handler().Unbalanced(), 0u) << c.what;
        EXPECT_EQ(e.inst->Handler().Open(), 0) << c.what;
        EXPECT_EQ(e.V()->removed(e.view), V3_OK);
    }
}

// What the host sets on the controller is drawn, never told back: values
// (a link's partner stays where it is), the meter, a whole state.
TEST(Editor, WhatTheHostSetsIsDrawnAndNotToldBack) {
    XHost host, refHost(60, 760);
    ASSERT_TRUE(host.dpy);
    Editor e;
    ASSERT_TRUE(e.view);
    const std::vector<uint32_t> first = Reference(refHost, *e.inst, 1.0);
    ASSERT_EQ(e.V()->attached(e.view, host.Parent(), kX11), V3_OK);
    const Window shown = host.Child();
    ASSERT_NE(shown, 0u);
    const v3_view_rect r = e.Size();
    EXPECT_TRUE(RunUntil(e.frame, [&] { return Shows(host, shown, r.right, r.bottom, first); }));

    v3_edit_controller* c = e.inst->E();
    EXPECT_EQ(c->set_parameter_normalised(e.inst->Controller(), kGateOn, 1.0), V3_OK);
    EXPECT_EQ(c->set_parameter_normalised(e.inst->Controller(), kCompRatio, Norm(kCompRatio, 7)), V3_OK);
    EXPECT_EQ(c->set_parameter_normalised(e.inst->Controller(), kGainReduction, 12.0 / 90.0), V3_OK);
    const std::vector<uint32_t> moved = Reference(refHost, *e.inst, 1.0, 12.0);
    EXPECT_GT(Differing(first, moved), 0u);
    EXPECT_TRUE(RunUntil(e.frame, [&] { return Shows(host, shown, r.right, r.bottom, moved); }));
    host.Shot(shown, "vst3-view-host-set");

    // A state from elsewhere: the chain on.
    auto other = NewInstance();
    ASSERT_TRUE(other);
    SetChain(*other);
    ASSERT_EQ(e.inst->Load(other->Save()), V3_OK);
    const std::vector<uint32_t> loaded = Reference(refHost, *e.inst, 1.0, 12.0);
    EXPECT_GT(Differing(moved, loaded), 0u);
    EXPECT_TRUE(RunUntil(e.frame, [&] { return Shows(host, shown, r.right, r.bottom, loaded); }));
    EXPECT_TRUE(e.inst->Handler().Edits().empty());
}

// Calls out of order, and hosts that lack what the editor needs, get
// defined answers and leave no window behind.
TEST(Editor, WrongOrdersGetDefinedAnswers) {
    struct Case {
        const char* what;
        bool runLoop;
        v3_result (*call)(Editor& e, XHost& host);
        v3_result expected;
        bool shown;  // the editor's window is in the parent afterwards
    };
    const Case cases[] = {
        {"attached", true, [](Editor& e, XHost& h) { return e.V()->attached(e.view, h.Parent(), kX11); }, V3_OK, true},
        {"attached twice", true,
         [](Editor& e, XHost& h) {
             e.V()->attached(e.view, h.Parent(), kX11);
             return e.V()->attached(e.view, h.Parent(), kX11);
         },
         V3_FALSE, true},
        {"removed without attached", true, [](Editor& e, XHost&) { return e.V()->removed(e.view); }, V3_FALSE, false},
        {"removed twice", true,
         [](Editor& e, XHost& h) {
             e.V()->attached(e.view, h.Parent(), kX11);
             e.V()->removed(e.view);
             return e.V()->removed(e.view);
         },
         V3_FALSE, false},
        {"getSize with null", true, [](Editor& e, XHost&) { return e.V()->get_size(e.view, nullptr); }, V3_INVALID_ARG,
         false},
        {"an unsupported platform type", true,
         [](Editor& e, XHost& h) { return e.V()->attached(e.view, h.Parent(), "HWND"); }, V3_FALSE, false},
        {"no platform type", true, [](Editor& e, XHost& h) { return e.V()->attached(e.view, h.Parent(), nullptr); },
         V3_INVALID_ARG, false},
        {"no parent", true, [](Editor& e, XHost&) { return e.V()->attached(e.view, nullptr, kX11); }, V3_INVALID_ARG,
         false},
        {"no run loop", false, [](Editor& e, XHost& h) { return e.V()->attached(e.view, h.Parent(), kX11); }, V3_FALSE,
         false},
        {"no frame", true,
         [](Editor& e, XHost& h) {
             e.V()->set_frame(e.view, nullptr);
             return e.V()->attached(e.view, h.Parent(), kX11);
         },
         V3_FALSE, false},
        {"a window that is no window", true,
         [](Editor& e, XHost&) {
             return e.V()->attached(e.view, reinterpret_cast<void*>(uintptr_t{0x1FFFFFFF}), kX11);
         },
         V3_FALSE, false},
        {"a parent already gone", true,
         [](Editor& e, XHost& h) {
             void* gone = h.Parent();
             h.DestroyParent();
             return e.V()->attached(e.view, gone, kX11);
         },
         V3_FALSE, false},
        {"released while attached", true,
         [](Editor& e, XHost& h) {
             const v3_result r = e.V()->attached(e.view, h.Parent(), kX11);
             e.Release();
             return r;
         },
         V3_OK, false},
    };
    for (const Case& c : cases) {
        XHost host;
        ASSERT_TRUE(host.dpy);
        Editor e(c.runLoop);
        ASSERT_TRUE(e.view) << c.what;
        EXPECT_EQ(c.call(e, host), c.expected) << c.what;
        e.frame.Run(60);
        EXPECT_EQ(host.Child() != 0, c.shown) << c.what;
        EXPECT_EQ(e.frame.Timers(), c.shown ? 1u : 0u) << c.what;
        EXPECT_EQ(e.frame.FdHandlers(), c.shown ? 1u : 0u) << c.what;
        e.Release();
        EXPECT_TRUE(RunUntil(e.frame, [&] { return host.Child() == 0; }))
            << c.what << ": the view let go takes its window";
        EXPECT_EQ(e.frame.Timers() + e.frame.FdHandlers(), 0u) << c.what;
        EXPECT_EQ(e.frame.ClosedWhileRegistered(), 0u) << c.what << ": the handler leaves before the connection closes";
        EXPECT_EQ(e.frame.Refs(), 0) << c.what;
        EXPECT_TRUE(e.inst->Handler().Edits().empty()) << c.what;
    }
}

// A parent the host destroys first closes the panel at the next tick: its
// descriptor leaves the run loop; removed() still answers.
TEST(Editor, AParentGoneFirst) {
    XHost host;
    ASSERT_TRUE(host.dpy);
    Editor e;
    ASSERT_TRUE(e.view);
    ASSERT_EQ(e.V()->attached(e.view, host.Parent(), kX11), V3_OK);
    e.frame.Run(60);
    host.DestroyParent();
    EXPECT_TRUE(RunUntil(e.frame, [&] { return e.frame.FdHandlers() == 0; }));
    EXPECT_EQ(e.frame.Timers(), 0u);
    EXPECT_EQ(e.V()->removed(e.view), V3_OK);
}

// The size is fixed at the scale; a new scale while attached asks the frame
// for the new size; one editor at a time, named "editor".
TEST(Editor, SizeScaleAndViews) {
    XHost host;
    ASSERT_TRUE(host.dpy);
    Editor e;
    ASSERT_TRUE(e.view);
    v3_edit_controller* c = e.inst->E();
    EXPECT_EQ(c->create_view(e.inst->Controller(), "editor"), nullptr) << "one at a time";
    EXPECT_EQ(c->create_view(e.inst->Controller(), "other"), nullptr);
    EXPECT_EQ(c->create_view(e.inst->Controller(), nullptr), nullptr);
    EXPECT_EQ(e.V()->is_platform_type_supported(e.view, kX11), V3_OK);
    for (const char* other : {"HWND", "NSView", ""})
        EXPECT_EQ(e.V()->is_platform_type_supported(e.view, other), V3_FALSE);
    EXPECT_EQ(e.V()->can_resize(e.view), V3_FALSE);
    v3_view_rect want{10, 20, 10 + 2 * L::kFaceWidth, 20 + 300};
    EXPECT_EQ(e.V()->check_size_constraint(e.view, &want), V3_OK);
    EXPECT_EQ(want.right - want.left, L::kFaceWidth);
    EXPECT_EQ(want.bottom - want.top, L::kFaceHeight);
    EXPECT_EQ(want.left, 10);
    v3_view_rect other{0, 0, 100, 100};
    EXPECT_EQ(e.V()->on_size(e.view, &other), V3_FALSE);
    for (float bad : {0.0f, -1.0f, std::nanf("")}) EXPECT_EQ(e.Scale(bad), V3_INVALID_ARG) << bad;

    ASSERT_EQ(e.V()->attached(e.view, host.Parent(), kX11), V3_OK);
    EXPECT_TRUE(e.frame.Resizes().empty());
    EXPECT_EQ(e.Scale(2.0f), V3_OK);
    ASSERT_EQ(e.frame.Resizes().size(), 1u);
    EXPECT_EQ(e.frame.Resizes()[0].right, 2 * L::kFaceWidth);
    EXPECT_EQ(e.frame.Resizes()[0].bottom, 2 * L::kFaceHeight);
    int w = 0, h = 0;
    EXPECT_TRUE(RunUntil(e.frame,
                         [&] {
                             host.Size(host.Child(), &w, &h);
                             return w == 2 * L::kFaceWidth && h == 2 * L::kFaceHeight;
                         }))
        << w << " x " << h;
    EXPECT_EQ(e.V()->removed(e.view), V3_OK);
    e.Release();
    v3_plugin_view** again = c->create_view(e.inst->Controller(), "editor");
    EXPECT_NE(again, nullptr) << "a new editor once the last went";
    if (again) v3_cpp_obj_unref(again);
}
