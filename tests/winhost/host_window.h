// The host's main window: the target of every command the plug-in sends on
// the registered message. It logs each command with the command words of the
// record, answers those that need an answer (message box, window placement,
// waveform views) and notes the offline pass the plug-in asks for. Beside it
// the host's two waveform views, into which the plug-in draws level lines.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/record.h"
#include "plugin.h"

namespace winhost {

struct HostCall {
    uint32_t code;
    int32_t lParam;
    int32_t block[qv::kCommandBlockWords];  // the CommandBlock words at the time of the send
    std::string text, caption;              // message box
    int32_t placedX = 0, placedY = 0;       // placement: x and y as the plug-in proposed them
    // A CommandBlock word by the command's own name for it, as it stood at the send.
    int32_t Word(uint32_t off) const {
        if (!qv::InCommandBlock(off)) std::abort();  // a name outside the block: the program is wrong
        return block[(off - qv::kRecCommandBlock) / 4];
    }
};

struct WaveView {
    HWND window = nullptr;
    int32_t width = 240, height = 200;
    int32_t scale = 32768, lane1 = 100, lane2 = 100, top = 20, bottom = 180, left = 10, right = 230, offset = 0;
    int32_t channel = 0;  // view B: the host channel it shows
};

// The waveform views' picture, one colour (0x00BBGGRR).
constexpr COLORREF kViewPicture = RGB(0x60, 0x40, 0x20);

class HostWindow {
public:
    // The window, its font (DejaVu Sans, 11 pixels) and the two views.
    bool Create(const Plugin* plugin, Record* record);
    void Destroy();
    HWND Handle() const { return window_; }
    HFONT Font() const { return font_; }

    std::vector<HostCall> calls;
    std::vector<uint32_t> Codes() const;
    void ClearCalls() { calls.clear(); }

    int32_t messageBoxAnswer = IDOK;
    // PlaceWindow: when set, the panel goes to placeX, placeY.
    bool placePanel = false;
    int32_t placeX = 0, placeY = 0;
    WaveView viewA, viewB;
    // RunOfflinePass arrived.
    int32_t offlineRequests = 0;
    // Frame of the last SetCursor.
    int32_t cursorFrame = -1;

    static HostWindow* current;
    void OnCommand(uint32_t code, int32_t lParam);
    UINT CommandMessage() const { return commandMessage_; }

private:
    HWND MakeView(const WaveView& v, int32_t x, int32_t y);
    std::string TextAt(uint32_t off) const;

    const Plugin* plugin_ = nullptr;
    Record* record_ = nullptr;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    UINT commandMessage_ = 0;
};

}  // namespace winhost
