// The plug-in's editor on Windows (under Wine in the suite): attached to a
// real top-level window the test makes, its window is a child of it with
// the face's size and a face drawn; removed, it is gone. The host's message
// loop (here the test's) runs it; no run loop is asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "plug_frame.h"
#include "test_support.h"

#include <windows.h>

using namespace qvvst3;
using namespace qvvst3::test;
namespace L = qv::layout;

namespace {

// Runs the thread's messages for `ms` milliseconds.
void Pump(int ms) {
    const DWORD until = GetTickCount() + static_cast<DWORD>(ms);
    while (GetTickCount() < until) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        Sleep(5);
    }
}

// A top-level window of the host's.
HWND HostWindow() {
    static const wchar_t* kClass = L"QuorvanelVst3TestHost";
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    return CreateWindowExW(0, kClass, L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 800, 400, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The window's pixels as drawn on the screen (0x00RRGGBB), top row first.
std::vector<uint32_t> Pixels(HWND w, int width, int height) {
    std::vector<uint32_t> px(static_cast<size_t>(width) * height);
    HDC dc = GetDC(w);
    HDC mem = CreateCompatibleDC(dc);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    GdiFlush();
    if (bits) {
        const auto* p = static_cast<const uint32_t*>(bits);
        for (size_t i = 0; i < px.size(); ++i) px[i] = p[i] & 0xFFFFFF;
    }
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(w, dc);
    return px;
}

// With QV_SHOTS set: the pixels as a PPM picture in that folder.
void Shot(const std::vector<uint32_t>& px, int width, int height, const char* name) {
    const char* dir = std::getenv("QV_SHOTS");
    if (!dir || !*dir) return;
    const std::string path = std::string(dir) + "/" + name + ".ppm";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (uint32_t c : px) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 8),
                                      static_cast<unsigned char>(c)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

}  // namespace

TEST(Editor, AChildOfTheHostsWindowWithTheFacesSize) {
    HWND top = HostWindow();
    ASSERT_NE(top, nullptr);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    PlugFrame frame(false);
    v3_plugin_view** view = inst->E()->create_view(inst->Controller(), "editor");
    ASSERT_NE(view, nullptr);
    v3_plugin_view* v = v3_cpp_obj(view);
    EXPECT_EQ(v->set_frame(view, frame.Get()), V3_OK);
    EXPECT_EQ(v->is_platform_type_supported(view, "HWND"), V3_OK);
    EXPECT_EQ(v->is_platform_type_supported(view, "X11EmbedWindowID"), V3_FALSE);
    v3_view_rect r{};
    ASSERT_EQ(v->get_size(view, &r), V3_OK);
    EXPECT_EQ(r.right - r.left, L::kFaceWidth);
    EXPECT_EQ(r.bottom - r.top, L::kFaceHeight);
    // The size at the host's scale, and back at 1.
    v3_plugin_view_content_scale** scale = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(view, v3_plugin_view_content_scale_iid, &scale), V3_OK);
    EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 2.0f), V3_OK);
    ASSERT_EQ(v->get_size(view, &r), V3_OK);
    EXPECT_EQ(r.right - r.left, 2 * L::kFaceWidth);
    EXPECT_EQ(r.bottom - r.top, 2 * L::kFaceHeight);
    EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.0f), V3_OK);
    ASSERT_EQ(v->get_size(view, &r), V3_OK);
    EXPECT_EQ(r.right - r.left, L::kFaceWidth);

    EXPECT_EQ(v->attached(view, top, "X11EmbedWindowID"), V3_FALSE);
    ASSERT_EQ(v->attached(view, top, "HWND"), V3_OK);
    EXPECT_EQ(v->attached(view, top, "HWND"), V3_FALSE) << "attached already";
    Pump(300);
    HWND child = GetWindow(top, GW_CHILD);
    ASSERT_NE(child, nullptr);
    RECT client{};
    GetClientRect(child, &client);
    EXPECT_EQ(client.right - client.left, L::kFaceWidth);
    EXPECT_EQ(client.bottom - client.top, L::kFaceHeight);
    EXPECT_TRUE(IsWindowVisible(child));
    const std::vector<uint32_t> px = Pixels(child, L::kFaceWidth, L::kFaceHeight);
    const std::set<uint32_t> colours(px.begin(), px.end());
    EXPECT_GT(colours.size(), 50u) << "a face is drawn, not a blank window";
    Shot(px, L::kFaceWidth, L::kFaceHeight, "vst3-view-win");
    // A new scale while attached: the window is made again at its size.
    EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.5f), V3_OK);
    Pump(50);
    child = GetWindow(top, GW_CHILD);
    ASSERT_NE(child, nullptr);
    GetClientRect(child, &client);
    EXPECT_EQ(client.right - client.left, 803);  // 535 * 1.5, rounded
    EXPECT_EQ(client.bottom - client.top, 317);  // 211 * 1.5, rounded
    EXPECT_EQ(v3_cpp_obj(scale)->set_content_scale_factor(scale, 1.0f), V3_OK);
    Pump(50);
    child = GetWindow(top, GW_CHILD);
    ASSERT_NE(child, nullptr);
    v3_cpp_obj_unref(scale);

    EXPECT_EQ(v->removed(view), V3_OK);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
    EXPECT_EQ(v->removed(view), V3_FALSE);
    // Attached again, then let go while attached: the window goes with it.
    ASSERT_EQ(v->attached(view, top, "HWND"), V3_OK);
    Pump(50);
    EXPECT_NE(GetWindow(top, GW_CHILD), nullptr);
    v3_cpp_obj_unref(view);
    EXPECT_EQ(GetWindow(top, GW_CHILD), nullptr);
    EXPECT_EQ(frame.Refs(), 0);
    DestroyWindow(top);
}
