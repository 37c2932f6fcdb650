// The LV2 UI (formats/lv2/lv2_ui.cpp) in a host of our own: the UI module
// loaded as hosts load it (dlopen, lv2ui_descriptor), given a parent window
// on the test's X server (x11_test.sh starts Xvfb), the idle interface, touch,
// resize, and the options with a scale factor; every port write recorded.
// The window's pixels are read back from the server and compared with the
// headless render of a panel in this process that was given the same values;
// the user's hand is XTEST's.
//   lv2_ui_test [gtest options]
//   lv2_ui_test click X Y BUTTON   a press and release at a point of the screen
//   lv2_ui_test compare WINDOW TAG SCALE [SYMBOL=VALUE...]
//                                  a window against the render of the plug-in
//                                  TAG's panel given those port values
// (the last two are the jalv test's hand and eye).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/engine.h"
#include "formats/lv2/bundle.h"
#include "formats/panel/hosted_panel.h"
#include "formats/params.h"
#include "panel/layout.h"
#include "platform/headless/present.h"

// Last: Xlib's macros (None, Bool, Status...) would meet names in the others.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace qv;
namespace L = qv::layout;
namespace F = qv::formats;

namespace {

const LV2UI_Descriptor* UiDescriptor() {
    static void* module = dlopen(QV_LV2_UI_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto get = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2ui_descriptor"));
    return get ? get(0) : nullptr;
}

const F::Lv2Plugin& Plugin(const char* tag) {
    for (const F::Lv2Plugin& p : F::kLv2Plugins)
        if (std::strcmp(p.tag, tag) == 0) return p;
    return F::kLv2Plugins[0];
}

// A control port by its symbol: its index and the value behind it.
struct Port {
    uint32_t index;
    const ParamDescriptor* d;
};
Port PortOf(const F::Lv2Plugin& p, const char* symbol) {
    const F::Lv2Ports ports = F::PortsOf(p);
    for (int32_t i = 0; i < F::ShownCount(p.sideChain, p.variant.limiter); ++i) {
        const ParamDescriptor& d = F::ShownParam(i, p.sideChain, p.variant.limiter);
        char s[32];
        F::PortSymbolOf(d, s, sizeof s);
        if (std::strcmp(s, symbol) == 0) return Port{ports.FirstControl() + static_cast<uint32_t>(i), &d};
    }
    return Port{UINT32_MAX, nullptr};
}

struct Uris {
    std::vector<std::string> names;
    static LV2_URID Map(LV2_URID_Map_Handle h, const char* uri) {
        auto* u = static_cast<Uris*>(h);
        for (size_t i = 0; i < u->names.size(); ++i)
            if (u->names[i] == uri) return static_cast<LV2_URID>(i + 1);
        u->names.emplace_back(uri);
        return static_cast<LV2_URID>(u->names.size());
    }
};

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// --- the host: a connection, a parent window, the features, what the UI did

struct Host {
    Display* dpy = XOpenDisplay(nullptr);
    Window parent = 0;
    // What the UI told the host.
    std::vector<std::pair<uint32_t, float>> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int resizedWidth = 0, resizedHeight = 0;

    Uris uris;
    LV2_URID_Map map{&uris, Uris::Map};
    float scale = 1.0f;
    LV2_Options_Option options[2] = {};
    LV2UI_Touch touch{this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                          static_cast<Host*>(h)->touches.emplace_back(port, grabbed);
                      }};
    LV2UI_Resize resize{this, [](LV2UI_Feature_Handle h, int w, int hh) {
                            static_cast<Host*>(h)->resizedWidth = w;
                            static_cast<Host*>(h)->resizedHeight = hh;
                            return 0;
                        }};

    // A parent window at (x, y); none with x < 0.
    explicit Host(int x = 40, int y = 40) {
        if (!dpy || x < 0) return;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, 1200, 500, 0, 0, 0x303030);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
    ~Host() {
        if (!dpy) return;
        if (parent) XDestroyWindow(dpy, parent);
        XCloseDisplay(dpy);
    }
    void DestroyParent() {
        XDestroyWindow(dpy, parent);
        XSync(dpy, False);
        parent = 0;
    }

    // Which features instantiate gets.
    struct Offer {
        bool parent = true, idle = true, touch = true, resize = true, options = true;
        void* parentData = nullptr;  // else the host's parent window
    };
    LV2UI_Handle Instantiate(const char* pluginUri, double at, Offer offer, LV2UI_Widget* widget,
                             LV2UI_Write_Function write = Write) {
        const LV2UI_Descriptor* d = UiDescriptor();
        scale = static_cast<float>(at);
        options[0] = LV2_Options_Option{LV2_OPTIONS_INSTANCE,
                                        0,
                                        map.map(map.handle, LV2_UI__scaleFactor),
                                        sizeof(float),
                                        map.map(map.handle, LV2_ATOM__Float),
                                        &scale};
        options[1] = LV2_Options_Option{LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        const LV2_Feature parentF{LV2_UI__parent,
                                  offer.parentData ? offer.parentData : reinterpret_cast<void*>(parent)};
        const LV2_Feature idleF{LV2_UI__idleInterface, nullptr};
        const LV2_Feature touchF{LV2_UI__touch, &touch};
        const LV2_Feature resizeF{LV2_UI__resize, &resize};
        const LV2_Feature optionsF{LV2_OPTIONS__options, options};
        const LV2_Feature mapF{LV2_URID__map, &map};
        std::vector<const LV2_Feature*> features{&mapF};
        if (offer.parent) features.push_back(&parentF);
        if (offer.idle) features.push_back(&idleF);
        if (offer.touch) features.push_back(&touchF);
        if (offer.resize) features.push_back(&resizeF);
        if (offer.options) features.push_back(&optionsF);
        features.push_back(nullptr);
        return d->instantiate(d, pluginUri, "/nowhere/", write, this, widget, features.data());
    }
    static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        float v = std::numeric_limits<float>::quiet_NaN();
        if (size == sizeof v && format == 0) std::memcpy(&v, buffer, sizeof v);
        static_cast<Host*>(c)->writes.emplace_back(port, v);
    }

    // A window's top left on the screen.
    void RootOf(Window w, int* x, int* y) const {
        Window child;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, x, y, &child);
    }
    // The window's pixels as the server has them (0x00RRGGBB).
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
    void Click(int x, int y, unsigned button) const {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, button, False, CurrentTime);
        XSync(dpy, False);
    }
};

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i] ? 1 : 0;
    return n;
}

// One UI open in a host, run by its idle calls.
struct OpenUi {
    Host& host;
    const F::Lv2Plugin& plugin;
    const LV2UI_Descriptor* d = UiDescriptor();
    LV2UI_Handle ui = nullptr;
    Window window = 0;  // the widget: the panel's X window
    const LV2UI_Idle_Interface* idle = nullptr;

    OpenUi(Host& h, const char* tag, double scale) : host(h), plugin(Plugin(tag)) {
        LV2UI_Widget widget = nullptr;
        ui = host.Instantiate(plugin.uri, scale, Host::Offer{}, &widget);
        window = static_cast<Window>(reinterpret_cast<uintptr_t>(widget));
        idle = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
    }
    ~OpenUi() {
        if (ui) d->cleanup(ui);
    }
    void Send(uint32_t port, float value) { d->port_event(ui, port, sizeof value, 0, &value); }
    void Send(const char* symbol, float value) { Send(PortOf(plugin, symbol).index, value); }
    // Idle calls for `ms` milliseconds, or until `done`; false when idle said the UI is gone.
    bool IdleFor(int ms, const std::function<bool()>& done = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            if (idle->idle(ui) != 0) return false;
            if (done && done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return true;
    }
    // Idle calls until the window shows `pixels` (at most 5 s); the pixels
    // that differ then.
    size_t IdleUntilShowing(const std::vector<uint32_t>& pixels) {
        size_t differing = pixels.size();
        IdleFor(5000, [&] { return (differing = Differing(Shown(), pixels)) == 0; });
        return differing;
    }
    std::vector<uint32_t> Shown() {
        uint32_t w = 0, h = 0;
        F::HostedPanel::SizeAt(host.scale, &w, &h);
        return host.Pixels(window, static_cast<int>(w), static_cast<int>(h));
    }
    // A panel point (logical) pressed on the screen.
    void Press(int x, int y, unsigned button) {
        int ox = 0, oy = 0;
        host.RootOf(window, &ox, &oy);
        const double s = pl::present::ClampScale(host.scale);
        host.Click(ox + pl::present::Scaled(x, s) + static_cast<int>(s / 2),
                   oy + pl::present::Scaled(y, s) + static_cast<int>(s / 2), button);
    }
};

// The headless render of a panel in this process given `values` (numbers and
// rows) and the meter, opened at `scale` in a window of its own; empty when
// a value is refused or the panel does not open.
std::vector<uint32_t> Reference(const F::Lv2Plugin& plugin, double scale,
                                const std::vector<std::pair<int32_t, int32_t>>& values, uint32_t meter) {
    Host other(60, 700);
    F::HostedPanel panel(plugin.sideChain, plugin.variant, F::PanelEditEvents{});
    for (const auto& [number, row] : values)
        if (!panel.Adopt(number, row)) return {};
    if (!panel.Open(other.parent, scale)) return {};
    panel.ShowMeter(meter);
    for (int i = 0; i < 25; ++i) {
        panel.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    pl::present::WindowInfo info;
    if (!pl::present::Info(panel.View().Window(), &info)) return {};
    std::vector<uint32_t> px(static_cast<size_t>(info.width) * info.height);
    pl::present::CopyPixels(panel.View().Window(), pl::Rect{0, 0, info.width, info.height}, px.data(), info.width);
    return px;
}

class ScaledUi : public ::testing::TestWithParam<double> {};

}  // namespace

// The host's port values, in units, reach the panel as the rows they set (the
// port "enabled" 0 is Bypass on), the meter's port lights its LEDs: the
// window's pixels are those of a panel given the same rows, at 100 and 200 %.
// The host is told the size, at the scale it asked for.
TEST_P(ScaledUi, PortValuesAreShownAsTheRenderShowsThem) {
    const double scale = GetParam();
    Host host;
    ASSERT_TRUE(host.dpy);
    OpenUi open(host, "sidechain", scale);
    ASSERT_TRUE(open.ui);
    ASSERT_NE(open.window, 0u);
    ASSERT_TRUE(open.idle);
    uint32_t w = 0, h = 0;
    F::HostedPanel::SizeAt(scale, &w, &h);
    EXPECT_EQ(w, static_cast<uint32_t>(pl::present::Scaled(L::kFaceWidth, scale)));
    EXPECT_EQ(host.resizedWidth, static_cast<int>(w));
    EXPECT_EQ(host.resizedHeight, static_cast<int>(h));

    // symbol, value in units, the value's number and the row it sets
    struct Case {
        const char* symbol;
        float value;
        int32_t number, row;
    };
    const Case cases[] = {
        {"gate_on", 1, GateOn, 1},
        {"gate_threshold", -30, GateThreshold, 200},  // -80 + row / 4
        {"out_level", -3.5f, OutLevel, 306},
        {"comp_on", 1, CompOn, 1},
        {"comp_ratio", 8, CompRatio, F::RowOfUnitValue(*FindParam(CompRatio), 8)},
        {"enabled", 0, Bypass, 1},
        {"key_source", 1, kParamKeySource, 1},
    };
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (const Case& c : cases) {
        open.Send(c.symbol, c.value);
        rows.emplace_back(c.number, c.row);
    }
    open.Send(F::PortsOf(open.plugin).Meter(), 40.0f);
    const std::vector<uint32_t> expected = Reference(open.plugin, scale, rows, 40);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(expected.size(), static_cast<size_t>(w) * h);
    EXPECT_EQ(open.IdleUntilShowing(expected), 0u) << "of " << expected.size() << " pixels at " << scale;
    EXPECT_TRUE(host.writes.empty()) << "what the host said is not written back";
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledUi, ::testing::Values(1.0, 2.0));

// A press on the panel writes every port it moved, each in units: a link
// gives two writes (Normalize switches the limiter on first), the Bypass
// button writes "enabled" 0; each inside the host's touch of the port pressed.
TEST(Lv2Ui, EditsWriteEveryPortTheyMove) {
    const L::Box& norm = L::kBoxes[kNormalizeBox].text;
    const L::Box& gate = L::kButtons[kGateOnButton].hit;
    const L::Box& bypass = L::kButtons[kBypassButton].hit;
    const L::Box& thr = L::kBoxes[kGateThrshBox].text;
    struct Case {
        const char* what;
        int x, y;
        unsigned button;
        std::vector<std::pair<const char*, float>> writes;
        const char* touched;
    };
    const Case cases[] = {
        {"right click on Normalize",
         norm.left + 4,
         norm.top + 5,
         3,
         {{"limit_on", 1}, {"normalize_on", 1}},
         "normalize_on"},
        {"the Gate button", (gate.left + gate.right) / 2, (gate.top + gate.bottom) / 2, 1, {{"gate_on", 1}}, "gate_on"},
        {"the Bypass button",
         (bypass.left + bypass.right) / 2,
         (bypass.top + bypass.bottom) / 2,
         1,
         {{"enabled", 0}},
         "enabled"},
        {"a step down on Gate Thresh",
         thr.right - 2,
         thr.bottom - 3,
         1,
         {{"gate_threshold", -0.25f}},
         "gate_threshold"},
    };
    for (double scale : {1.0, 2.0}) {
        for (const Case& c : cases) {
            Host host;
            OpenUi open(host, "stereo", scale);
            ASSERT_TRUE(open.ui);
            ASSERT_EQ(open.IdleUntilShowing(Reference(open.plugin, scale, {}, 0)), 0u) << "shown before the press";
            open.Press(c.x, c.y, c.button);
            open.IdleFor(5000, [&] { return host.writes.size() >= c.writes.size() && host.touches.size() >= 2; });
            open.IdleFor(100);
            std::vector<std::pair<uint32_t, float>> expected;
            for (const auto& [symbol, value] : c.writes)
                expected.emplace_back(PortOf(open.plugin, symbol).index, value);
            EXPECT_EQ(host.writes, expected) << c.what << " at " << scale;
            const uint32_t port = PortOf(open.plugin, c.touched).index;
            const std::vector<std::pair<uint32_t, bool>> touches = {{port, true}, {port, false}};
            EXPECT_EQ(host.touches, touches) << c.what << " at " << scale;
        }
    }
}

// A value the host sends moves the panel's pixels, and only a control port's
// or the meter's value in a float does; sent back as it was, the panel is as
// before.
TEST(Lv2Ui, PortEventsMoveThePanelAndBadOnesNothing) {
    Host host;
    OpenUi open(host, "stereo", 1.0);
    ASSERT_TRUE(open.ui);
    const std::vector<uint32_t> start = Reference(open.plugin, 1.0, {}, 0);
    ASSERT_EQ(open.IdleUntilShowing(start), 0u);
    const F::Lv2Ports ports = F::PortsOf(open.plugin);
    const uint32_t threshold = PortOf(open.plugin, "gate_threshold").index;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const double wide = -30.0;
    // port, size, format, value: none of these may change the panel.
    struct Bad {
        const char* what;
        uint32_t port, size, format;
        const void* buffer;
    };
    const float minusInf = -inf, thirty = -30.0f, meter = 40.0f;
    const Bad bad[] = {
        {"NaN", threshold, 4, 0, &nan},
        {"-inf", threshold, 4, 0, &minusInf},
        {"a double", threshold, 8, 0, &wide},
        {"no buffer", threshold, 4, 0, nullptr},
        {"an atom's format", threshold, 4, 1, &thirty},
        {"the gain reduction's port", ports.GainReduction(), 4, 0, &thirty},
        {"the latency's port", ports.Latency(), 4, 0, &thirty},
        {"an audio port", 0, 4, 0, &thirty},
        {"a port past the last", ports.Count(), 4, 0, &meter},
        {"port 2^32 - 1", UINT32_MAX, 4, 0, &meter},
        {"the meter's as NaN", ports.Meter(), 4, 0, &nan},
    };
    for (const Bad& b : bad) {
        open.d->port_event(open.ui, b.port, b.size, b.format, b.buffer);
        open.IdleFor(60);
        EXPECT_EQ(Differing(open.Shown(), start), 0u) << b.what;
    }
    open.IdleFor(200);
    EXPECT_EQ(Differing(open.Shown(), start), 0u) << "after them all";
    open.Send(threshold, -30.0f);
    EXPECT_EQ(open.IdleUntilShowing(Reference(open.plugin, 1.0, {{GateThreshold, 200}}, 0)), 0u)
        << "the threshold's box shows -30";
    open.Send(threshold, 0.0f);
    EXPECT_EQ(open.IdleUntilShowing(start), 0u);

    // The meter: beyond its ends, its ends.
    open.Send(ports.Meter(), 1000.0f);
    EXPECT_EQ(open.IdleUntilShowing(Reference(open.plugin, 1.0, {}, 88)), 0u);
    open.Send(ports.Meter(), -5.0f);
    EXPECT_EQ(open.IdleUntilShowing(start), 0u);
    EXPECT_TRUE(host.writes.empty());
}

// What a host may get wrong at the start and the end: every refusal is a
// null handle, a second cleanup does nothing, and a UI whose parent went says
// so from idle.
TEST(Lv2Ui, BadHostsGetDefinedAnswers) {
    Host host;
    ASSERT_TRUE(host.dpy);
    const LV2UI_Descriptor* d = UiDescriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, F::kLv2UiUri);
    auto* get = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
        dlsym(dlopen(QV_LV2_UI_MODULE, RTLD_NOW | RTLD_LOCAL), "lv2ui_descriptor"));
    EXPECT_EQ(get(1), nullptr);
    EXPECT_EQ(d->extension_data("urn:nothing"), nullptr);

    struct Case {
        const char* what;
        const char* uri;
        Host::Offer offer;
        LV2UI_Write_Function write;
    };
    Host::Offer noParent, goneParent;
    noParent.parent = false;
    goneParent.parentData = reinterpret_cast<void*>(uintptr_t{0x1FFFFFFF});
    const Case refused[] = {
        {"no parent feature", F::kLv2Plugins[0].uri, noParent, Host::Write},
        {"an unknown plug-in", "urn:parlin:quorvanel:nothing", Host::Offer{}, Host::Write},
        {"no plug-in URI", nullptr, Host::Offer{}, Host::Write},
        {"no write function", F::kLv2Plugins[0].uri, Host::Offer{}, nullptr},
        {"a parent that is no window", F::kLv2Plugins[0].uri, goneParent, Host::Write},
    };
    for (const Case& c : refused) {
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(host.Instantiate(c.uri, 1.0, c.offer, &widget, c.write), nullptr) << c.what;
    }
    {
        // A parent feature whose data is no window.
        const LV2_Feature parentF{LV2_UI__parent, nullptr};
        const LV2_Feature* features[] = {&parentF, nullptr};
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(d->instantiate(d, F::kLv2Plugins[0].uri, "/", Host::Write, &host, &widget, features), nullptr);
    }

    // Every plug-in of the bundle; without options the panel is drawn at 1,
    // without touch, resize or even the idle feature it opens (idle is called
    // through the extension data).
    Host::Offer bare;
    bare.idle = bare.touch = bare.resize = bare.options = false;
    for (const F::Lv2Plugin& p : F::kLv2Plugins) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = host.Instantiate(p.uri, 3.0, bare, &widget);
        ASSERT_NE(ui, nullptr) << p.uri;
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(host.dpy, static_cast<Window>(reinterpret_cast<uintptr_t>(widget)), &a));
        EXPECT_EQ(a.width, L::kFaceWidth) << p.uri;
        d->cleanup(ui);
    }
    // A scale factor that is no scale is 1; one beyond 4 is 4.
    for (const auto& [asked, width] : std::vector<std::pair<double, int>>{
             {std::nan(""), L::kFaceWidth}, {0.0, L::kFaceWidth}, {-2.0, L::kFaceWidth}, {9.0, 4 * L::kFaceWidth}}) {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle ui = host.Instantiate(F::kLv2Plugins[0].uri, asked, Host::Offer{}, &widget);
        ASSERT_NE(ui, nullptr) << asked;
        EXPECT_EQ(host.resizedWidth, width) << asked;
        d->cleanup(ui);
    }
    // Cleaned up twice, or never made: nothing happens; idle and port events
    // on a handle cleaned up neither.
    const auto* idle = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle ui = host.Instantiate(F::kLv2Plugins[0].uri, 1.0, Host::Offer{}, &widget);
    ASSERT_NE(ui, nullptr);
    d->cleanup(ui);
    d->cleanup(ui);
    d->cleanup(nullptr);
    EXPECT_NE(idle->idle(ui), 0);
    const float v = 1;
    d->port_event(ui, 4, sizeof v, 0, &v);

    // The host destroys its window first: idle says the UI is gone.
    Host other;
    ui = other.Instantiate(F::kLv2Plugins[1].uri, 1.0, Host::Offer{}, &widget);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(idle->idle(ui), 0);
    other.DestroyParent();
    int answer = 0;
    for (int i = 0; i < 500 && answer == 0; ++i) {
        answer = idle->idle(ui);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    EXPECT_NE(answer, 0);
    d->cleanup(ui);
    EXPECT_TRUE(host.writes.empty());
    EXPECT_TRUE(other.writes.empty());
}

namespace {

// The jalv test's hand: a press and release of `button` at a point of the screen.
int ClickCommand(int x, int y, unsigned button) {
    Host host(-1, -1);
    if (!host.dpy) return 1;
    host.Click(x, y, button);
    return 0;
}

// The jalv test's eye: X window `window` against the render of the plug-in
// `tag`'s panel at `scale` given port values SYMBOL=VALUE (in units; "meter"
// the meter's width). 0 when every pixel is the render's.
int CompareCommand(unsigned long window, const char* tag, double scale, int count, char** settings) {
    const F::Lv2Plugin& plugin = Plugin(tag);
    std::vector<std::pair<int32_t, int32_t>> rows;
    uint32_t meter = 0;
    for (int i = 0; i < count; ++i) {
        const std::string s = settings[i];
        const size_t eq = s.find('=');
        if (eq == std::string::npos) return 2;
        const std::string symbol = s.substr(0, eq);
        const double value = std::atof(s.c_str() + eq + 1);
        if (symbol == "meter") {
            meter = static_cast<uint32_t>(value);
            continue;
        }
        const Port port = PortOf(plugin, symbol.c_str());
        if (!port.d) return 2;
        rows.emplace_back(port.d->number, F::RowOfPortValue(*port.d, value));
    }
    const std::vector<uint32_t> expected = Reference(plugin, scale, rows, meter);
    uint32_t w = 0, h = 0;
    F::HostedPanel::SizeAt(scale, &w, &h);
    // A connection without a window of its own, which could cover the one read.
    Host host(-1, -1);
    XSetErrorHandler(IgnoreErrors);
    const std::vector<uint32_t> shown = host.Pixels(window, static_cast<int>(w), static_cast<int>(h));
    const size_t differing = Differing(shown, expected);
    std::printf("%zu pixels compared, %zu differ\n", expected.size(), differing);
    return expected.empty() || differing != 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "click") == 0)
        return ClickCommand(std::atoi(argv[2]), std::atoi(argv[3]), static_cast<unsigned>(std::atoi(argv[4])));
    if (argc >= 5 && std::strcmp(argv[1], "compare") == 0)
        return CompareCommand(std::strtoul(argv[2], nullptr, 0), argv[3], std::atof(argv[4]), argc - 5, argv + 5);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
