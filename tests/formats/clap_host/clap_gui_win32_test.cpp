// The CLAP panel on Windows (under Wine in scripts/wine-clap): the test is
// the host, with a top-level window of its own. The panel window must become
// a child of it, of the face's size, and show the pixels the same panel
// draws through the Win32 backend opened on its own in this program (the
// panel linked in here, over an Engine holding the plug-in's values).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"
#include "panel/layout.h"
#include "panel/panel.h"
#include "test_support.h"

#include <windows.h>

namespace qvclap::test {
namespace {

namespace L = qv::layout;

HWND HwndOf(uint32_t w) { return reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(w))); }

void PumpFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The client area's pixels as the screen has them (0x00RRGGBB).
std::vector<uint32_t> Pixels(HWND w, int* width, int* height) {
    RECT r{};
    GetClientRect(w, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
    std::vector<uint32_t> px(static_cast<size_t>(*width) * *height);
    if (px.empty()) return px;
    // The panel's window keeps its own context, which a scaled panel maps:
    // the copy is taken in device pixels.
    HDC dc = GetDC(w);
    const int saved = SaveDC(dc);
    SetMapMode(dc, MM_TEXT);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = *width;
    bi.bmiHeader.biHeight = -*height;  // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, *width, *height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* p = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < px.size(); ++i) px[i] = p[i] & 0xFFFFFF;
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    RestoreDC(dc, saved);
    ReleaseDC(w, dc);
    return px;
}

size_t Colours(std::vector<uint32_t> px) {
    std::sort(px.begin(), px.end());
    return static_cast<size_t>(std::unique(px.begin(), px.end()) - px.begin());
}

struct ParentWindow {
    HWND hwnd = nullptr;
    explicit ParentWindow(int width = 800, int height = 400) {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "QvClapHostParent";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "QvClapHostParent", "CLAP host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               20, 20, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        PumpFor(50);
    }
    ~ParentWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        PumpFor(20);
    }
    std::vector<HWND> Children() const {
        std::vector<HWND> out;
        for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
        return out;
    }
};

// A device edge of a logical one at a scale, as the backends place it.
int Edge(int logical, double scale) { return static_cast<int>(std::floor(logical * scale + 0.5)); }

// A picture resource of a module as 0x00RRGGBB rows, top row first.
std::vector<uint32_t> Picture(HMODULE module, const char* name, int* width, int* height) {
    std::vector<uint32_t> px;
    HBITMAP b = static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!b) return px;
    BITMAP bm{};
    GetObjectA(b, sizeof bm, &bm);
    *width = bm.bmWidth;
    *height = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    px.resize(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
    HDC dc = GetDC(nullptr);
    if (GetDIBits(dc, b, 0, bm.bmHeight, px.data(), &bi, DIB_RGB_COLORS) != bm.bmHeight) px.clear();
    ReleaseDC(nullptr, dc);
    DeleteObject(b);
    for (uint32_t& v : px) v &= 0xFFFFFF;
    return px;
}

// With QV_SHOTS=DIR, the pixels as DIR/NAME.ppm, to look at.
void Shot(const char* name, const std::vector<uint32_t>& px, int width, int height) {
    const char* dir = std::getenv("QV_SHOTS");
    if (!dir || px.empty()) return;
    FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (uint32_t v : px) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// The panel drawn through the Win32 backend in this program at 1, over the
// values of `state`.
std::vector<uint32_t> OwnPanel(const std::vector<uint8_t>& state, int* width, int* height) {
    qv::formats::Engine engine{true};
    if (!engine.Load(state.data(), state.size())) ADD_FAILURE() << "the plug-in's state does not load";
    qv::formats::EnginePanel own{engine, qv::formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
    qv::PanelInitResources(own);
    qv::OpenPanel(0, 0);
    const HWND alone = HwndOf(qv::PanelWindow());
    SetWindowPos(alone, HWND_TOP, 20, 500, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
    PumpFor(100);
    std::vector<uint32_t> px = Pixels(alone, width, height);
    qv::ClosePanel();
    qv::PanelReleaseResources();
    return px;
}

}  // namespace

// The panel at the host's scale: a window of the scaled size; the pictures
// as drawn at that scale, copied pixel for pixel; the text drawn at the
// scaled size, not the panel at 1 blown up; and a press at a scaled position
// reaches the control under it. The first scale is set before the panel
// opens, the second while it is open.
TEST(ClapGuiWin32, DrawsAtTheHostsScale) {
    ParentWindow host(1120, 480);
    ASSERT_NE(host.hwnd, nullptr);
    auto inst = Instance::Create(Loaded(), kId, HostOffer{true, false, true});
    ASSERT_TRUE(inst && inst->Gui());
    const clap_plugin_gui_t* g = inst->Gui();
    const clap_plugin_t* p = inst->Plugin();
    SetByText(*inst, {{kGateOn, "On"}, {kCompThreshold, "-30"}, {kNormalizeOn, "On"}});
    HMODULE module = nullptr;
    ASSERT_TRUE(
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(g), &module));
    int w1 = 0, h1 = 0;
    const std::vector<uint32_t> atOne = OwnPanel(inst->Save(), &w1, &h1);
    ASSERT_EQ(w1, L::kFaceWidth);

    ASSERT_TRUE(g->create(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(g->set_scale(p, 0.5));
    struct Case {
        double scale;
        const char* suffix;  // of the pictures drawn at it
    };
    bool parented = false;
    for (const Case c : {Case{1.5, "@1.5x"}, Case{2.0, "@2x"}}) {
        SCOPED_TRACE(c.suffix);
        ASSERT_TRUE(g->set_scale(p, c.scale));
        if (!parented) {
            clap_window_t w = {CLAP_WINDOW_API_WIN32, {}};
            w.win32 = host.hwnd;
            ASSERT_TRUE(g->set_parent(p, &w));
            ASSERT_TRUE(g->show(p));
            parented = true;
        }
        const int dw = Edge(L::kFaceWidth, c.scale), dh = Edge(L::kFaceHeight, c.scale);
        uint32_t gw = 0, gh = 0;
        ASSERT_TRUE(g->get_size(p, &gw, &gh));
        EXPECT_EQ(gw, static_cast<uint32_t>(dw));
        EXPECT_EQ(gh, static_cast<uint32_t>(dh));
        for (int i = 0; i < 20; ++i) {
            inst->RunTimers();
            PumpFor(10);
        }
        const std::vector<HWND> children = host.Children();
        ASSERT_EQ(children.size(), 1u);
        const HWND panel = children[0];
        EXPECT_TRUE(IsWindowVisible(panel));
        int width = 0, height = 0;
        const std::vector<uint32_t> shown = Pixels(panel, &width, &height);
        ASSERT_EQ(width, dw);
        ASSERT_EQ(height, dh);
        Shot(c.suffix + 1, shown, width, height);
        auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * width + x]; };

        // The lit Gate button is its picture drawn at the scale, every pixel.
        const L::ButtonPlace& gate = L::kButtons[static_cast<int>(qv::kGateOnButton)];
        int pw = 0, ph = 0;
        const std::vector<uint32_t> lit = Picture(module, (std::string(gate.resource) + c.suffix).c_str(), &pw, &ph);
        ASSERT_FALSE(lit.empty()) << "no picture drawn at the scale in the module";
        EXPECT_EQ(pw, Edge(gate.pictureWidth, c.scale));
        const int bx = Edge(gate.picture.left, c.scale), by = Edge(gate.picture.top, c.scale);
        const int bw = Edge(gate.picture.left + std::min(gate.pictureWidth, gate.picture.Width()), c.scale) - bx;
        const int bh = Edge(gate.picture.top + std::min(gate.pictureHeight, gate.picture.Height()), c.scale) - by;
        size_t litDiffer = 0;
        for (int y = 0; y < bh; ++y)
            for (int x = 0; x < bw; ++x) litDiffer += at(bx + x, by + y) != lit[static_cast<size_t>(y) * pw + x];
        EXPECT_EQ(litDiffer, 0u) << "of " << bw * bh << " pixels of the lit button";

        // The value boxes' text: the panel at 1 blown up (each device pixel the
        // logical pixel under its centre) differs from it at the letters' edges.
        size_t textPixels = 0, notBlownUp = 0;
        for (const L::ValueBoxPlace& b : L::kBoxes) {
            for (int y = Edge(b.text.top, c.scale); y < Edge(b.text.bottom, c.scale); ++y)
                for (int x = Edge(b.text.left, c.scale); x < Edge(b.text.right, c.scale); ++x) {
                    const int lx = static_cast<int>((x + 0.5) / c.scale), ly = static_cast<int>((y + 0.5) / c.scale);
                    ++textPixels;
                    notBlownUp += at(x, y) != atOne[static_cast<size_t>(ly) * w1 + lx];
                }
        }
        // A blown-up panel differs nowhere; drawn at the scale, under wine64
        // about 60 % of the boxes' pixels at 1.5 and 45 % at 2 differ.
        EXPECT_GT(notBlownUp, textPixels / 20) << notBlownUp << " of " << textPixels << " text pixels";
        std::printf("scale %.1f: %zu of %zu text pixels differ from the panel at 1 blown up\n", c.scale, notBlownUp,
                    textPixels);

        // The same panel: each logical pixel's centre near the panel at 1's
        // pixel (the pictures are drawn again at the scale, not resampled, so
        // their fine texture differs; a panel misplaced by a pixel or drawn at
        // the wrong size is far off at the edges and text).
        size_t centres = 0, nearby = 0;
        for (int ly = 0; ly < L::kFaceHeight; ++ly)
            for (int lx = 0; lx < L::kFaceWidth; ++lx) {
                ++centres;
                const int x = static_cast<int>((lx + 0.5) * c.scale), y = static_cast<int>((ly + 0.5) * c.scale);
                const uint32_t a = at(x, y), b = atOne[static_cast<size_t>(ly) * w1 + lx];
                int most = 0;
                for (int shift : {0, 8, 16})
                    most = std::max(
                        most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
                nearby += most <= 48;
            }
        std::printf("scale %.1f: %zu of %zu logical pixel centres within 48 of the panel at 1\n", c.scale, nearby,
                    centres);
        EXPECT_GT(nearby, centres * 9 / 10);
    }

    // A press on the channel display opens the assignment list at 2: its
    // window twice its logical width, its list box's font twice the height of
    // the font the list at 1 takes (the system's).
    {
        const HWND panel = host.Children().at(0);
        const L::Box& cd = L::kChannelDisplay;
        const LPARAM where = MAKELPARAM(Edge((cd.left + cd.right) / 2, 2.0), Edge((cd.top + cd.bottom) / 2, 2.0));
        PostMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, where);
        PostMessageA(panel, WM_LBUTTONUP, 0, where);
        PumpFor(200);
        int sw = 0, sh = 0;
        Shot("screen", Pixels(GetDesktopWindow(), &sw, &sh), sw, sh);
        struct Find {
            HWND owner, found;
        } find{host.hwnd, nullptr};  // a child's pop-ups are owned by its top-level window
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND w, LPARAM lp) {
                auto* f = reinterpret_cast<Find*>(lp);
                if (GetWindow(w, GW_OWNER) == f->owner && IsWindowVisible(w)) f->found = w;
                return f->found ? FALSE : TRUE;
            },
            reinterpret_cast<LPARAM>(&find));
        ASSERT_NE(find.found, nullptr) << "no list opened";
        RECT r{};
        GetWindowRect(find.found, &r);  // the list's 150 logical pixels, frame included
        EXPECT_EQ(r.right - r.left, 2 * 150);
        const HWND list = GetWindow(find.found, GW_CHILD);
        ASSERT_NE(list, nullptr);
        LOGFONTA shown{}, system{};
        ASSERT_EQ(GetObjectA(reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)), sizeof shown, &shown),
                  static_cast<int>(sizeof shown));
        ASSERT_EQ(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof system, &system), static_cast<int>(sizeof system));
        EXPECT_EQ(std::abs(shown.lfHeight), 2 * std::abs(system.lfHeight));
        PostMessageA(panel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        PostMessageA(panel, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        PumpFor(100);
    }
    // A press on the Gate button's centre at 2 switches the gate off.
    const std::vector<HWND> children = host.Children();
    ASSERT_EQ(children.size(), 1u);
    const L::Box& hit = L::kButtons[static_cast<int>(qv::kGateOnButton)].hit;
    const LPARAM where = MAKELPARAM(Edge((hit.left + hit.right) / 2, 2.0), Edge((hit.top + hit.bottom) / 2, 2.0));
    PostMessageA(children[0], WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageA(children[0], WM_LBUTTONUP, 0, where);
    PumpFor(100);
    inst->Flush({});
    double gateOn = 1;
    ASSERT_TRUE(inst->Value(kGateOn, &gateOn));
    EXPECT_EQ(gateOn, 0.0);
    g->destroy(p);
    EXPECT_TRUE(host.Children().empty());
}

TEST(ClapGuiWin32, TheEmbeddedPanelIsTheWin32Panel) {
    ParentWindow host;
    ASSERT_NE(host.hwnd, nullptr);
    auto inst = Instance::Create(Loaded(), kId, HostOffer{true, false, true});
    ASSERT_TRUE(inst && inst->Gui());
    const clap_plugin_gui_t* g = inst->Gui();
    const clap_plugin_t* p = inst->Plugin();
    SetByText(*inst, {{kGateOn, "On"}, {kCompThreshold, "-30"}, {kNormalizeOn, "On"}});

    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(g->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(g->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(g->create(p, CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(g->create(p, CLAP_WINDOW_API_WIN32, false));
    // No scale set: the monitor's (96 dots per inch under Wine: 1), where
    // the panel is the Win32 panel pixel for pixel (below).
    clap_window_t w = {CLAP_WINDOW_API_WIN32, {}};
    w.win32 = host.hwnd;
    ASSERT_TRUE(g->set_parent(p, &w));
    EXPECT_FALSE(g->set_parent(p, &w)) << "a second parent";
    ASSERT_TRUE(g->show(p));
    uint32_t gw = 0, gh = 0;
    ASSERT_TRUE(g->get_size(p, &gw, &gh));
    EXPECT_EQ(gw, static_cast<uint32_t>(L::kFaceWidth));
    EXPECT_EQ(gh, static_cast<uint32_t>(L::kFaceHeight));

    const std::vector<HWND> children = host.Children();
    ASSERT_EQ(children.size(), 1u);
    const HWND panel = children[0];
    EXPECT_EQ(GetParent(panel), host.hwnd);
    EXPECT_TRUE(GetWindowLongPtrA(panel, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(panel));
    for (int i = 0; i < 20; ++i) {
        inst->RunTimers();
        PumpFor(10);
    }
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = Pixels(panel, &width, &height);
    EXPECT_EQ(width, L::kFaceWidth);
    EXPECT_EQ(height, L::kFaceHeight);
    EXPECT_GT(Colours(shown), 50u) << "the panel's face, not a blank window";

    // The same values through the Win32 backend in this program, opened on its own.
    {
        const std::vector<uint8_t> state = inst->Save();
        qv::formats::Engine engine{true};
        ASSERT_TRUE(engine.Load(state.data(), state.size()));
        qv::formats::EnginePanel own{engine, qv::formats::PanelEditEvents{nullptr, nullptr, nullptr, nullptr}};
        qv::PanelInitResources(own);
        qv::OpenPanel(0, 0);
        const HWND alone = HwndOf(qv::PanelWindow());
        SetWindowPos(alone, HWND_TOP, 20, 500, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        PumpFor(100);
        int rw = 0, rh = 0;
        const std::vector<uint32_t> reference = Pixels(alone, &rw, &rh);
        qv::ClosePanel();
        qv::PanelReleaseResources();
        ASSERT_EQ(rw, width);
        ASSERT_EQ(rh, height);
        size_t differ = 0;
        for (size_t i = 0; i < shown.size(); ++i) differ += shown[i] != reference[i] ? 1 : 0;
        EXPECT_EQ(differ, 0u) << "of " << shown.size() << " pixels";
    }

    ASSERT_TRUE(g->hide(p));
    EXPECT_FALSE(IsWindowVisible(panel));
    g->destroy(p);
    g->destroy(p);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_TRUE(host.Children().empty());
    EXPECT_TRUE(inst->Services().timerList.empty());
}

}  // namespace qvclap::test
