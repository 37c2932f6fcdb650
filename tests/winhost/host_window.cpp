#include "host_window.h"

#include <cstdio>

#include "desktop.h"
#include "host/record.h"

namespace winhost {

HostWindow* HostWindow::current = nullptr;

namespace {

const char kHostClass[] = "QV_WINHOST";
const char kViewClass[] = "QV_WINHOST_VIEW";

LRESULT CALLBACK HostProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    HostWindow* h = HostWindow::current;
    if (h && msg == h->CommandMessage() && msg != 0) {
        h->OnCommand(static_cast<uint32_t>(wp), static_cast<int32_t>(lp));
        return 0;
    }
    if (msg == WM_TIMER && wp == kMenuTimer) {
        OnMenuTimer(w);
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

}  // namespace

bool HostWindow::Create(const Plugin* plugin, Record* record) {
    current = this;
    plugin_ = plugin;
    record_ = record;
    commandMessage_ = RegisterWindowMessageA("VokFxExecuteFunction");
    HINSTANCE self = GetModuleHandleA(nullptr);
    WNDCLASSA hc{};
    hc.lpfnWndProc = HostProc;
    hc.hInstance = self;
    hc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    hc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    hc.lpszClassName = kHostClass;
    WNDCLASSA vc = hc;
    vc.lpfnWndProc = DefWindowProcA;
    vc.hbrBackground = CreateSolidBrush(kViewPicture);
    vc.lpszClassName = kViewClass;
    if (!RegisterClassA(&hc) || !RegisterClassA(&vc)) return false;
    window_ = CreateWindowExA(0, kHostClass, "Quorvanel test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                              nullptr, nullptr, self, nullptr);
    font_ = CreateFontA(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "DejaVu Sans");
    // View A shows one lane, view B two lanes of the host channel of
    // assignment A; both lie clear of the panel and its pop-ups.
    viewB.lane1 = 60;
    viewB.lane2 = 140;
    viewB.top = 10;
    viewB.bottom = 190;
    viewB.left = 0;
    viewB.right = 240;
    viewA.window = MakeView(viewA, 700, 640);
    viewB.window = MakeView(viewB, 980, 640);
    UpdateWindow(window_);
    return window_ && font_ && viewA.window && viewB.window;
}

HWND HostWindow::MakeView(const WaveView& v, int32_t x, int32_t y) {
    HWND w = CreateWindowExA(0, kViewClass, "wave view", WS_POPUP | WS_VISIBLE, x, y, v.width, v.height, nullptr,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
    if (w) UpdateWindow(w);
    return w;
}

void HostWindow::Destroy() {
    for (HWND w : {viewA.window, viewB.window, window_})
        if (w) DestroyWindow(w);
    viewA.window = viewB.window = window_ = nullptr;
    if (font_) DeleteObject(font_);
    font_ = nullptr;
    UnregisterClassA(kHostClass, GetModuleHandleA(nullptr));
    UnregisterClassA(kViewClass, GetModuleHandleA(nullptr));
    current = nullptr;
}

std::vector<uint32_t> HostWindow::Codes() const {
    std::vector<uint32_t> out;
    for (const HostCall& c : calls) out.push_back(c.code);
    return out;
}

std::string HostWindow::TextAt(uint32_t off) const {
    const char* p = static_cast<const char*>(plugin_->Address(record_->GetU(off)));
    return p ? std::string(p) : std::string("(no address)");
}

void HostWindow::OnCommand(uint32_t code, int32_t lParam) {
    HostCall c{code, lParam, {}, {}, {}};
    for (uint32_t i = 0; i < qv::kCommandBlockWords; ++i) c.block[i] = record_->Get(qv::kRecCommandBlock + 4 * i);
    std::printf("host command %u, lParam %d, words", code, lParam);
    for (int32_t v : c.block) std::printf(" %d", v);
    switch (code) {
        case qv::kCmdRunOfflinePass:
            ++offlineRequests;
            std::printf(": an offline pass is wanted");
            break;
        case qv::kCmdGetWaveViews: {
            // The waveform views: where they are and how they are scaled.
            Record& r = *record_;
            r.Set(qv::kRecWaveViewAWindow, static_cast<int32_t>(reinterpret_cast<uintptr_t>(viewA.window)));
            r.Set(qv::kRecWaveViewAOffset, viewA.offset);
            r.Set(qv::kRecWaveViewAScale, viewA.scale);
            r.Set(qv::kRecWaveViewALane1, viewA.lane1);
            r.Set(qv::kRecWaveViewALane2, viewA.lane2);
            r.Set(qv::kRecWaveViewATop, viewA.top);
            r.Set(qv::kRecWaveViewABottom, viewA.bottom);
            r.Set(qv::kRecWaveViewALeft, viewA.left);
            r.Set(qv::kRecWaveViewARight, viewA.right);
            r.Set(qv::kRecWaveViewAValid, 1);
            r.Set(qv::kRecWaveViewBWindow, static_cast<int32_t>(reinterpret_cast<uintptr_t>(viewB.window)));
            r.Set(qv::kRecWaveViewBOffset, viewB.offset);
            r.Set(qv::kRecWaveViewBScale, viewB.scale);
            r.Set(qv::kRecWaveViewBLane1, viewB.lane1);
            r.Set(qv::kRecWaveViewBLane2, viewB.lane2);
            r.Set(qv::kRecWaveViewBTop, viewB.top);
            r.Set(qv::kRecWaveViewBBottom, viewB.bottom);
            r.Set(qv::kRecWaveViewBLeft, viewB.left);
            r.Set(qv::kRecWaveViewBRight, viewB.right);
            r.Set(qv::kRecWaveViewBChannel, viewB.channel);
            r.Set(qv::kRecWaveViewBValid, 1);
            std::printf(": answered with the two views");
            break;
        }
        case qv::kCmdSetCursor:
            cursorFrame = lParam;
            std::printf(": the host's cursor goes to frame %d", lParam);
            break;
        case qv::kCmdShowMessageBox:
            c.text = TextAt(qv::MessageBoxBlock::kText);
            c.caption = TextAt(qv::MessageBoxBlock::kCaption);
            record_->Set(qv::MessageBoxBlock::kAnswer, messageBoxAnswer);
            std::printf(": message box \"%s\" / \"%s\", answered %d", c.caption.c_str(), c.text.c_str(),
                        messageBoxAnswer);
            break;
        case qv::kCmdPlaceWindow: {
            int32_t* x = static_cast<int32_t*>(plugin_->Address(record_->GetU(qv::PlaceWindowBlock::kXAddress)));
            int32_t* y = static_cast<int32_t*>(plugin_->Address(record_->GetU(qv::PlaceWindowBlock::kYAddress)));
            if (x && y) {
                c.placedX = *x;
                c.placedY = *y;
                if (placePanel) {
                    *x = placeX;
                    *y = placeY;
                }
                std::printf(": placement proposed at %d, %d, answered %d, %d", c.placedX, c.placedY, *x, *y);
            } else {
                std::printf(": placement without addresses");
            }
            break;
        }
        default: break;
    }
    std::printf("\n");
    std::fflush(stdout);
    calls.push_back(c);
}

}  // namespace winhost
