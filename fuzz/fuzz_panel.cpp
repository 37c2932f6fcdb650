// The panel driven as a user and a host would drive it at once: mouse and key
// messages injected into the panel and its small windows (boxes, lists,
// drags, buttons, switches, the selector, the options menu and its lists),
// menus answered from the input, rows chosen in the list boxes, and handler
// calls, buffers and position ticks in between. Afterwards every window,
// drawing object, context, menu, thread and memory block must be gone again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.h"
#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "panel/layout.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "tests/support/test_host.h"

namespace {

namespace k = pl::hooks;
namespace L = qv::layout;

struct Reader : qvfuzz::InputReader {
    int32_t Arg() { return InputReader::Arg(180, 220, 2); }
};

Reader* g_in = nullptr;

// A menu is answered from the input: nothing, or one of its items. About
// (its loop waits for a press that only this thread could post) and Clear
// Preferences (a notice shown for 800 ms) are not chosen; the rest is.
uint32_t Choose(const k::MenuSeen& m, void*) {
    uint8_t b = g_in ? g_in->Byte() : 0;
    if (b < 40 || m.items.empty()) return 0;
    uint32_t id = m.items[b % m.items.size()].id;
    if (id == 5020 || id == 5003) return 0;
    return b > 250 ? 99999 : id;  // now and then a command that is no item
}

// The points a user aims at, in panel client pixels, or anywhere.
pl::Point Aim(Reader& in) {
    uint8_t b = in.Byte();
    if (b >= 213) return pl::Point{static_cast<int32_t>(in.Byte()) * 3 - 100, static_cast<int32_t>(in.Byte()) * 2 - 50};
    // Four places on each box, the five buttons, six other places: 71 in all.
    uint32_t which = b % 71;
    if (which < 4 * L::kBoxCount) {
        const L::Box& t = L::kBoxes[which / 4].text;
        switch (which % 4) {
            case 0: return pl::Point{t.left + 3, t.top + 5};                           // left half: the list
            case 1: return pl::Point{t.right - 3, t.top + 3};                          // right half, upper: step up
            case 2: return pl::Point{t.right - 3, t.bottom - 3};                       // right half, lower: step down
            default: return pl::Point{L::kBoxes[which / 4].hit.right - 2, t.top + 8};  // the arrow strip
        }
    }
    which -= 4 * L::kBoxCount;
    if (which < L::kButtonCount) return pl::Point{L::kButtons[which].hit.left + 4, L::kButtons[which].hit.top + 4};
    const pl::Point others[] = {
        {L::kCloseButton.left + 2, L::kCloseButton.top + 2},
        {L::kChannelDisplay.left + 5, L::kChannelDisplay.top + 5},
        {L::kOptionsButton.left + 5, L::kOptionsButton.top + 5},
        {L::kLogo.left + 5, L::kLogo.top + 5},
        {L::kMeter.left + 5, L::kMeter.top + 2},
        {10, 200},
    };
    return others[(which - L::kButtonCount) % (sizeof others / sizeof others[0])];
}

pl::Wnd Panel() { return k::FindWindowByClass("FX_QUORVANEL"); }

// The list box with this number in any of the small windows now up.
pl::Wnd ListOf(uint32_t id) {
    for (pl::Wnd w = k::FindWindowByClass("FX_QUORVANEL_MSG"); w; w = k::FindWindowByClass("FX_QUORVANEL_MSG", w))
        if (pl::Wnd l = pl::GetDlgItem(w, id)) return l;
    return 0;
}

void Pump(uint32_t ms) {
    k::PumpUntil([](void*) { return false; }, nullptr, ms);
}

void ShowPanel(qvtest::TestHost& h, int32_t slot, int32_t channel, uint32_t anchor) {
    h.Set(qv::kRecArgA, slot);
    h.Set(qv::kRecArgB, channel);
    h.Set(qv::kRecArgC, static_cast<int32_t>(anchor));
    FxMainHandler(qv::kHandlerShowPanel);
}

struct Counts {
    int32_t windows, classes, objects, contexts, menus, threads, fixed, movable;
    bool operator==(const Counts&) const = default;
};
Counts Now() {
    return Counts{k::LiveWindows(), k::RegisteredClasses(), k::LiveDrawingObjects(), k::LiveContexts(),
                  k::LiveMenus(),   k::LiveThreads(),       k::LiveFixedBlocks(),    k::LiveMovableBlocks()};
}

void Run(Reader& in) {
    qvtest::HostOptions o;
    o.bufferCapacity = 8192;
    o.screenWidth = in.Byte() < 200 ? 0 : 400 + in.Byte() * 4;
    o.screenHeight = in.Byte() < 200 ? 0 : 300 + in.Byte() * 3;
    qvtest::TestHost h(o);
    // The host's two waveform views, for the level lines a value edit draws.
    h.viewA.window = h.MakeWaveView(200 + in.Byte(), 100 + in.Byte());
    h.viewB.window = h.MakeWaveView(200 + in.Byte(), 100 + in.Byte());
    // Any view geometry, the host's words wrapping as words do.
    auto wrap = [](int32_t a, uint32_t times, uint32_t plus) {
        return static_cast<int32_t>(static_cast<uint32_t>(a) * times + plus);
    };
    h.viewA.scale = wrap(in.Arg(), 4096, 0);
    h.viewA.top = in.Arg();
    h.viewA.bottom = wrap(in.Arg(), 1, 120);
    h.viewB.lane1 = wrap(in.Arg(), 3, 0);
    h.viewB.channel = in.Arg();
    h.viewB.valid = in.Byte() & 1;
    h.answerWaveViews = in.Byte() < 230;
    h.Set(qv::kRecLiveMixHost, in.Byte() & 1);
    h.Set(qv::kRecLinkMode, in.Byte() % 3);
    h.Set(qv::kRecMixerNumber, in.Byte() % 4);
    h.Set(qv::kRecSoloBus, in.Byte() % 2);
    int32_t count = 1 + in.Byte() % 4;
    std::vector<int32_t> channels;
    for (int32_t i = 0; i < count; ++i) {
        int32_t c = in.Byte() % 40;
        h.Create(c, qv::WordOf(in.Byte() & 1 ? qv::SampleFormat::k24Bit : qv::SampleFormat::k16Bit));
        channels.push_back(c);
    }
    ShowPanel(h, 0, channels[0], in.Byte() & 1 ? h.window : 0);
    bool held = false;  // one held press (200 ms before a drag starts) per input
    std::vector<int16_t> b16;
    std::vector<uint8_t> chunk(9276 + 64, 0);
    uint32_t position = 0;
    for (int steps = 0; in.More() && steps < 64; ++steps) {
        pl::Wnd panel = Panel();
        uint8_t op = in.Byte() % 16;
        switch (op) {
            case 0:
            case 1:
            case 2: {
                pl::Point at = Aim(in);
                pl::WParam keys = in.Byte() & 1 ? 0x0004 : 0;  // with Shift held
                k::SetShift(keys != 0);
                if (!panel) break;
                k::InjectMouse(panel, pl::kWmLButtonDown, at.x, at.y, keys);
                if (op != 1 || held) k::InjectMouse(panel, pl::kWmLButtonUp, at.x, at.y, keys);
                if (op == 1) held = true;
                break;
            }
            case 3: {
                pl::Point at = Aim(in);
                if (!panel) break;
                k::InjectMouse(panel, pl::kWmRButtonDown, at.x, at.y);
                k::InjectMouse(panel, pl::kWmRButtonUp, at.x, at.y);
                break;
            }
            case 4: {
                pl::Point at = Aim(in);
                if (panel) k::InjectMouse(panel, in.Byte() & 1 ? pl::kWmMouseMove : pl::kWmLButtonUp, at.x, at.y);
                break;
            }
            case 5:
                if (panel) pl::PostMessage(panel, in.Byte() & 1 ? pl::kWmMouseLeave : pl::kWmSetCursor, panel, 0);
                break;
            case 6: {
                // A key to the panel or to whatever small window is up.
                pl::Wnd to = in.Byte() & 1 ? k::FindWindowByClass("FX_QUORVANEL_MSG") : panel;
                if (to) k::InjectKey(to, in.Byte());
                break;
            }
            case 7: {
                // A row chosen in the selector, the peak list or the preset list.
                static const uint32_t ids[] = {5050, 5150, 5250};
                pl::Wnd list = ListOf(ids[in.Byte() % 3]);
                if (list) k::ListBoxChoose(list, static_cast<int32_t>(in.Byte()) % 70 - 2);
                break;
            }
            case 8: {
                // The cursor moves on its own (a drag follows it).
                int32_t x, y;
                pl::GetCursorPos(&x, &y);
                k::SetCursorPos(x + static_cast<int8_t>(in.Byte()), y + static_cast<int8_t>(in.Byte()));
                break;
            }
            case 9: {
                // Automation and remote displays between the messages.
                static const int32_t codes[] = {qv::kAutoRestoreBase,    qv::kAutoSetLiveRaw,
                                                qv::kAutoRedrawChanged,  qv::kAutoRefreshChanged,
                                                qv::kAutoSetLive,        qv::kAutoRedrawSlot,
                                                qv::kAutoRemoteSet,      qv::kAutoShowMeterValue,
                                                qv::kAutoMeterSubscribe, qv::kHandlerChannelSelected};
                int32_t code = codes[in.Byte() % 10];
                int32_t meter = in.Arg();
                h.Set(qv::kRecArgA, in.Arg());
                h.Set(qv::kRecArgB, in.Arg());
                h.Set(qv::kRecArgC, in.Arg());
                h.Set(qv::kRecArgD, in.Arg());
                h.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(&meter)));
                h.Set(qv::kRecAutomationRecording, in.Byte() & 1);
                FxMainHandler(code);
                break;
            }
            case 10: {
                uint8_t what = in.Byte() % 4;
                int32_t slot = in.Arg();
                if (what == 0)
                    ShowPanel(h, slot, in.Arg(), 0);
                else if (what == 1)
                    h.Remove(slot);
                else if (what == 2)
                    h.Create(in.Byte() % 40, 2);
                else
                    // A pass start or stop with the arguments as they are.
                    h.Handle(in.Byte() & 1 ? qv::kHandlerStartPass : qv::kHandlerStopPass);
                break;
            }
            case 11:
                Pump(in.Byte() % 130);  // the drag thread ticks meanwhile
                break;
            case 12: {
                // A state load: what was saved, with a few bytes changed.
                int32_t slot = in.Byte() & 1 ? -1 : in.Arg();
                h.Set(qv::kRecArgA, slot);
                h.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(chunk.data())));
                FxMainHandler(qv::kHandlerSaveState);
                for (int i = in.Byte() % 4; i > 0; --i) chunk[in.Byte() * 37u % chunk.size()] = in.Byte();
                h.Set(qv::kRecArgA, slot);
                FxMainHandler(in.Byte() & 1 ? qv::kHandlerLoadState : qv::kHandlerAutomationLoadState);
                break;
            }
            case 13: {
                // A pass with a few buffers and position ticks: the meter draws,
                // and an offline pass armed from the menu scans and lists.
                int32_t slot = in.Byte() % 4;
                int32_t transport = in.Byte() & 1 ? 5 : 1;
                h.Set(qv::kRecMarkStart, 0);
                h.Set(qv::kRecMarkEnd, 4096);
                h.Start(slot, 2, transport);
                for (int i = in.Byte() % 4; i >= 0; --i) {
                    b16.assign(2 * 512, 0);
                    uint8_t shape = in.Byte();
                    for (size_t j = 0; j < b16.size(); ++j)
                        b16[j] = static_cast<int16_t>((((j / 2) * (shape | 1)) % 200 < 100 ? 1 : -1) * (shape * 128));
                    h.Process(slot, b16, position);
                    position += 512;
                    h.Set(qv::kRecPlayPosition, static_cast<int32_t>(position));
                    FxChangePosition();
                }
                if (in.Byte() & 1) h.Stop(slot);
                break;
            }
            case 14:
                if (panel)
                    pl::PostMessage(panel, in.Byte() & 1 ? pl::kWmClose : pl::kWmNcLButtonDown, pl::kHtCaption, 0);
                break;
            default:
                if (!panel) ShowPanel(h, in.Byte() % 4, in.Byte() % 40, 0);
                break;
        }
        Pump(0);
    }
    // The library goes with whatever is still open.
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Counts before = Now();
    Reader in{{data, size}};
    g_in = &in;
    k::SetMenuChooser(Choose, nullptr);
    Run(in);
    g_in = nullptr;
    k::ClearMenus();
    // Nothing the library or its panel took may be left.
    if (!(Now() == before)) __builtin_trap();
    if (k::CursorClip(nullptr) || k::CursorShowCount() != 0) __builtin_trap();
    return 0;
}
