// The CLAP panel on Windows (under Wine in scripts/wine-clap): the test is
// the host, with a top-level window of its own. The panel window must become
// a child of it, of the face's size, and show the pixels the same panel
// draws through the Win32 backend opened on its own in this program (the
// panel linked in here, over an Engine holding the plug-in's values).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    HDC dc = GetDC(w);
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
    ReleaseDC(w, dc);
    return px;
}

size_t Colours(std::vector<uint32_t> px) {
    std::sort(px.begin(), px.end());
    return static_cast<size_t>(std::unique(px.begin(), px.end()) - px.begin());
}

struct ParentWindow {
    HWND hwnd = nullptr;
    ParentWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = "QvClapHostParent";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "QvClapHostParent", "CLAP host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               20, 20, 800, 400, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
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

}  // namespace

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
    EXPECT_FALSE(g->set_scale(p, 2.0)) << "Windows draws at 1";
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
