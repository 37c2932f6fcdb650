// Soak: 64 assignments with mixed settings, keyed from each other through
// the buses and host channels, processed as fast as the machine goes for a
// stretch of 44.1 kHz timeline, while a second thread, the host's window
// thread, owns the panel and edits it with the mouse and sends automation.
// Nothing may crash, every buffer keeps its bounds, and memory stays flat.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "panel/layout.h"
#include "platform/headless/hooks.h"
#include "platform/platform.h"
#include "state/dsp_state.h"
#include "tests/validate/purity.h"
#include "tests/validate/validate.h"

namespace qvv {
namespace {

constexpr const char* kSoakPart = "soak";
constexpr uint32_t kFrames = 1024;  // per buffer
namespace k = pl::hooks;
namespace L = qv::layout;

std::atomic<bool> g_stop{false};
std::atomic<bool> g_panelReady{false};
std::atomic<bool> g_windowDone{false};
std::atomic<uint64_t> g_edits{0}, g_automation{0};

// Value lists and the options menu: a random item, or none. About (it waits
// for a press that only this thread could give) and the timed notice of
// Clear Preferences are left alone.
uint32_t Chooser(const k::MenuSeen& m, void* arg) {
    Rng& r = *static_cast<Rng*>(arg);
    if (m.items.empty() || r.Chance(20)) return 0;
    const auto& item = m.items[r.Below(static_cast<uint32_t>(m.items.size()))];
    if (item.id == 5020 || item.id == 5003) return 0;
    return item.id;
}

// The host's window thread: it shows the panel, edits it with the mouse (steps,
// lists, drags, switches, buttons, the selector) and sends automation.
void WindowThread(qvtest::TestHost* h, uint64_t seed, std::vector<int32_t> channels) {
    Rng r(seed);
    k::SetMenuChooser(Chooser, &r);
    auto show = [&](int32_t slot) {
        h->Set(qv::kRecArgA, slot);
        h->Set(qv::kRecArgB, channels[static_cast<size_t>(slot)]);
        h->Set(qv::kRecArgC, 0);
        FxMainHandler(qv::kHandlerShowPanel);
    };
    show(0);
    g_panelReady = true;
    for (uint64_t step = 0; !g_stop.load(); ++step) {
        if (step % 64 == 63) {
            // The desktop's record of every menu shown is the test's, not the library's.
            k::ClearMenus();
            k::SetMenuChooser(Chooser, &r);
        }
        pl::Wnd p = Panel();
        if (!p) {
            show(static_cast<int32_t>(r.Below(static_cast<uint32_t>(channels.size()))));
            continue;
        }
        uint32_t pick = r.Below(100);
        if (pick < 30) {
            // A click on a box: the left half opens the list, the right half steps.
            const L::Box& b = L::kBoxes[r.Below(L::kBoxCount)].text;
            int32_t x = r.Chance(50) ? b.left + 3 : b.right - 3;
            int32_t y = r.Chance(50) ? b.top + 3 : b.bottom - 3;
            k::InjectMouse(p, pl::kWmLButtonDown, x, y);
            k::InjectMouse(p, pl::kWmLButtonUp, x, y);
            ++g_edits;
        } else if (pick < 36) {
            // A drag: held until it starts, moved, released or right-clicked.
            const L::Box& b = L::kBoxes[r.Below(L::kBoxCount)].text;
            k::InjectMouse(p, pl::kWmLButtonDown, b.right - 3, b.top + 5);
            k::PumpUntil([](void*) { return k::CursorClip(nullptr); }, nullptr, 1000);
            int32_t x, y;
            pl::GetCursorPos(&x, &y);
            k::SetCursorPos(x, y + r.Range(-40, 40));
            Pump(static_cast<uint32_t>(r.Range(80, 300)));
            k::InjectMouse(p, r.Chance(80) ? pl::kWmLButtonUp : pl::kWmRButtonDown, b.right - 3, b.top + 5);
            ++g_edits;
        } else if (pick < 46) {
            // A latch button, or a right click on a switchable box.
            if (r.Chance(50)) {
                const L::Box& b = L::kButtons[r.Below(L::kButtonCount)].hit;
                k::InjectMouse(p, pl::kWmLButtonDown, b.left + 3, b.top + 3);
                k::InjectMouse(p, pl::kWmLButtonUp, b.left + 3, b.top + 3);
            } else {
                const L::Box& b = L::kBoxes[r.Chance(50) ? L::kPkLimitBox : L::kEqHiBox].text;
                k::InjectMouse(p, pl::kWmRButtonDown, b.left + 5, b.top + 5);
            }
            ++g_edits;
        } else if (pick < 50) {
            // The selector: another assignment on the panel.
            k::InjectMouse(p, pl::kWmLButtonDown, L::kChannelDisplay.left + 5, L::kChannelDisplay.top + 5);
            Pump(2);
            pl::Wnd sel = k::FindWindowByClass("FX_QUORVANEL_MSG");
            if (sel)
                if (pl::Wnd list = pl::GetDlgItem(sel, 5050)) k::ListBoxChoose(list, r.Range(0, 64));
            ++g_edits;
        } else if (pick < 52) {
            k::InjectMouse(p, pl::kWmLButtonDown, L::kOptionsButton.left + 5, L::kOptionsButton.top + 5);
            ++g_edits;
        } else if (pick < 53) {
            pl::PostMessage(p, pl::kWmClose, 0, 0);
        } else {
            // Automation from the host, as its playback and remote control send it.
            static const int32_t kCodes[] = {qv::kAutoRestoreBase,    qv::kAutoSetLiveRaw, qv::kAutoRedrawChanged,
                                             qv::kAutoRefreshChanged, qv::kAutoSetLive,    qv::kAutoRedrawSlot,
                                             qv::kAutoRemoteSet,      qv::kAutoRemoteSet};
            int32_t code = kCodes[r.Below(8)];
            int32_t a = static_cast<int32_t>(r.Below(static_cast<uint32_t>(channels.size())));
            int32_t param = r.Range(0, kParams - 1);
            int32_t value = r.Range(0, kParamMax[param]);
            if (code == qv::kAutoRemoteSet && r.Chance(10)) {
                param = r.Chance(50) ? 5816 : 5830;
                value = param == 5816 ? r.Range(0, kKeySourceMax) : r.Range(0, 1);
            }
            h->Set(qv::kRecAutomationRecording, r.Chance(20) ? 1 : 0);
            h->Set(qv::kRecArgA, a);
            h->Set(qv::kRecArgB, code == qv::kAutoRemoteSet ? param : channels[static_cast<size_t>(a)]);
            h->Set(qv::kRecArgC, param);
            h->Set(qv::kRecArgD, value);
            FxMainHandler(code);
            ++g_automation;
        }
        Pump(static_cast<uint32_t>(r.Range(0, 3)));
    }
    if (pl::Wnd p = Panel()) pl::PostMessage(p, pl::kWmClose, 0, 0);
    Pump(20);
    k::ClearMenus();
    g_windowDone = true;
}

}  // namespace

void SoakPart(Rng& r, double seconds) {
    const int32_t n = std::clamp(g_options->soakAssignments, 1, 64);
    const double audioSeconds = g_options->soakAudioSeconds;
    g_stop = false;
    g_panelReady = false;
    g_windowDone = false;
    qvtest::HostOptions o;
    o.bufferCapacity = kFrames * 8;
    o.lastInput = 32;
    o.lastReturn = 48;
    auto host = std::make_unique<qvtest::TestHost>(o);
    qvtest::TestHost& h = *host;
    Watch(h);
    // 64 assignments: mixed formats and settings, senders to both buses,
    // keys from the buses and from host channels.
    std::vector<int32_t> channels, formats;
    for (int32_t i = 0; i < n; ++i) {
        int32_t format = r.Chance(50) ? 4 : 2;
        int32_t slot = h.Create(i, format);
        if (slot != i) {
            Fail(kSoakPart, "assignment %d was given slot %d", i, slot);
            return;
        }
        channels.push_back(i);
        formats.push_back(format);
        SavedAssignment p;
        RandomParams(r, &p);
        p.params[0] = r.Chance(10) ? 1 : 0;  // few bypassed
        p.params[16] = r.Range(0, 2);        // KeySend
        p.keySource = r.Chance(50) ? r.Range(0, 2) : 3 + r.Range(0, n - 1);
        ApplyParams(h, slot, p);
    }
    h.Set(qv::kRecLiveMixHost, 1);
    h.Set(qv::kRecLinkMode, 1);
    std::vector<int32_t> feed(static_cast<size_t>(n), -1);
    std::vector<uint32_t> keyWord(static_cast<size_t>(n), 0);
    for (int32_t i = 0; i < n; ++i) {
        h.Set(qv::kRecKeyFeedWanted, 0);
        h.Start(i, formats[static_cast<size_t>(i)], 1);
        if (h.Get(qv::kRecKeyFeedWanted) == 1) {
            feed[static_cast<size_t>(i)] = h.Get(qv::kRecArgD);
            keyWord[static_cast<size_t>(i)] = static_cast<uint32_t>(h.Get(qv::kRecArgData));
        }
        h.Set(qv::kRecArgA, i);
        h.Set(qv::kRecArgB, 1);
        FxMainHandler(qv::kAutoMeterSubscribe);  // the host follows every meter
    }
    // The audio of every channel: a few seconds of tones and noise, read in a loop.
    const uint32_t loopFrames = 44100 * 3;
    std::vector<std::vector<int32_t>> audio(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        auto& a = audio[static_cast<size_t>(i)];
        a.resize(2 * loopFrames);
        double f = 30.0 + r.Below(5000), amp = r.Below(1001) / 1000.0;
        uint64_t noise = r.Next() | 1;
        for (uint32_t j = 0; j < loopFrames; ++j) {
            noise ^= noise << 13, noise ^= noise >> 7, noise ^= noise << 17;
            double x = std::sin(2 * M_PI * f * j / 44100.0) * amp + ((noise % 1000) / 1000.0 - 0.5) * 0.1;
            if ((j / 22050) % 4 == 3) x = 0;  // pauses
            x = std::clamp(x, -1.0, 1.0);
            a[2 * j] = static_cast<int32_t>(x * 0x7FFFFF);
            a[2 * j + 1] = static_cast<int32_t>(-x * 0x7FFFFF);
        }
    }
    // The panel once, so that what its first paint keeps (text caches) is
    // there before memory is measured; the window thread opens it again.
    h.Set(qv::kRecArgA, 0);
    h.Set(qv::kRecArgB, channels[0]);
    FxMainHandler(qv::kHandlerShowPanel);
    Pump(20);
    if (pl::Wnd p = Panel()) pl::PostMessage(p, pl::kWmClose, 0, 0);
    Pump(20);
    std::vector<qvtest::HostCall>().swap(h.calls);
    const long rssStart = ResidentKb();
    const long heapStart = HeapInUseBytes();

    std::thread window(WindowThread, &h, r.Fork(), channels);
    while (!g_panelReady.load()) pl::ServeSentMessages();

    const double wallStart = Elapsed();
    Budget budget(seconds);
    std::vector<uint8_t> buf(kFrames * 8 + kHeldMax * 8 + kGuardBytes);
    uint64_t frames = 0, buffers = 0;
    const uint64_t wanted = audioSeconds > 0 ? static_cast<uint64_t>(audioSeconds * 44100.0) : UINT64_MAX;
    uint32_t at = 0;
    while (frames < wanted && !budget.Spent()) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t format = formats[static_cast<size_t>(i)];
            const uint32_t F = format == 4 ? 8 : 4;
            const auto& src = audio[static_cast<size_t>(i)];
            for (uint32_t j = 0; j < kFrames; ++j) {
                uint32_t s = ((at + j) % loopFrames) * 2;
                if (format == 4) {
                    std::memcpy(&buf[j * 8], &src[s], 8);
                } else {
                    int16_t pair[2] = {static_cast<int16_t>(src[s] >> 8), static_cast<int16_t>(src[s + 1] >> 8)};
                    std::memcpy(&buf[j * 4], pair, 4);
                }
            }
            std::memset(buf.data() + kFrames * F + kHeldMax * F, kGuardByte, kGuardBytes);
            if (int32_t c = feed[static_cast<size_t>(i)]; c >= 0 && c < n)
                if (auto* key = static_cast<uint8_t*>(qv::AddressFromWord(keyWord[static_cast<size_t>(i)]))) {
                    const auto& ks = audio[static_cast<size_t>(c)];
                    for (uint32_t j = 0; j < kFrames; ++j) {
                        uint32_t s = ((at + j) % loopFrames) * 2;
                        if (format == 4) {
                            std::memcpy(key + j * 8, &ks[s], 8);
                        } else {
                            int16_t pair[2] = {static_cast<int16_t>(ks[s] >> 8), static_cast<int16_t>(ks[s + 1] >> 8)};
                            std::memcpy(key + j * 4, pair, 4);
                        }
                    }
                }
            h.Set(qv::kRecBufferBytes, static_cast<int32_t>(kFrames * F));
            h.Set(qv::kRecProcessSwitch, 2);
            h.Set(qv::kRecSampleFormat, format);
            h.Set(qv::kRecBufferPosition, static_cast<int32_t>(at));
            {
                purity::AudioScope scope;
                FxProcessBuffer(i, buf.data());
            }
            ++buffers;
            uint32_t out = static_cast<uint32_t>(h.Get(qv::kRecBufferBytes));
            if (out % F != 0 || out > (kFrames + kHeldMax) * F)
                Fail(kSoakPart, "slot %d returned %u bytes for %u", i, out, kFrames * F);
            for (size_t g = 0; g < kGuardBytes; ++g)
                if (buf[kFrames * F + kHeldMax * F + g] != kGuardByte) {
                    Fail(kSoakPart, "slot %d wrote past its buffer's room", i);
                    break;
                }
        }
        at += kFrames;
        frames += kFrames;
        h.Set(qv::kRecPlayPosition, static_cast<int32_t>(at));
        FxChangePosition();
        // The host thread answers what the window thread and the meter thread send it.
        pl::ServeSentMessages();
        if (buffers % (64 * 16) == 0) {
            Pump(0);
            h.ClearCalls();  // the host keeps no log of its commands
        }
    }
    g_stop = true;
    // The window thread may be waiting on a send to this thread meanwhile.
    while (!g_windowDone.load()) {
        pl::ServeSentMessages();
        pl::Sleep(1);
    }
    window.join();
    Pump(20);
    std::vector<qvtest::HostCall>().swap(h.calls);
    const double wall = Elapsed() - wallStart;
    const long rssEnd = ResidentKb();
    const long heapEnd = HeapInUseBytes();
    g_figures.soakAudioSeconds = static_cast<double>(frames) / 44100.0;
    g_figures.soakWallSeconds = wall;
    g_figures.soakBuffers = buffers;
    g_figures.soakEdits = g_edits.load();
    g_figures.soakAutomation = g_automation.load();
    g_figures.soakMemoryStartKb = rssStart;
    g_figures.soakMemoryEndKb = rssEnd;
    g_figures.soakHeapStart = heapStart;
    g_figures.soakHeapEnd = heapEnd;
    if (heapEnd > heapStart + 256 * 1024)
        Fail(kSoakPart, "the heap grew from %ld to %ld bytes over the soak", heapStart, heapEnd);
    for (int32_t i = 0; i < n; ++i) h.Stop(i);
    host.reset();
}

}  // namespace qvv
