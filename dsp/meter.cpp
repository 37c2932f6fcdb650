#include "dsp/meter.h"

#include <atomic>
#include <initializer_list>

#include "dsp/frame.h"
#include "host/commands.h"
#include "panel/panel.h"
#include "state/addrword.h"
#include "state/assignment.h"
#include "state/record.h"

namespace qv {

int32_t MeterIntervalFor(uint32_t sampleRate) {
    uint64_t product = 1024ull * sampleRate;
    uint64_t q = product / 44100u;
    if (product % 44100u >= 22050u) ++q;
    return static_cast<int32_t>(q);
}

const int32_t LedThresholds[12] = {
    1048576, 934281, 832569, 742392, 661652, 589300, 525337, 372245, 263193, 132121, 66165, 33135,
};

namespace {

// The ring is shared by the audio path (one writer) and the meter thread
// (one reader) without a lock: every word is read and written whole, and a
// position is published only after its width.
inline std::atomic_ref<uint32_t> Word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }

inline uint32_t Next(uint32_t i) { return (i + 1) % kMeterRingEntries; }

inline int32_t LoadWidth(Slot& s) { return std::atomic_ref<int32_t>(s.lastDrawnWidth).load(std::memory_order_relaxed); }
inline void StoreWidth(Slot& s, int32_t w) { std::atomic_ref<int32_t>(s.lastDrawnWidth).store(w, std::memory_order_relaxed); }

}  // namespace

int32_t MeterWidthForGain(uint32_t gain) {
    for (int32_t k = 11; k >= 1; --k)
        if (static_cast<int32_t>(gain) <= LedThresholds[k]) return 8 * k;
    return 0;
}

void EmptyMeterRing(int32_t slot) {
    Slot& s = g_slot[slot];
    if (s.meterRing) {
        Word(s.meterRing[0].width).store(0, std::memory_order_relaxed);
        Word(s.meterRing[0].position).store(kMeterEndMark, std::memory_order_release);
    }
    Word(s.meterWrite).store(0, std::memory_order_relaxed);
    Word(s.meterRead).store(0, std::memory_order_release);
}

void MeterHandOff() {
    const int32_t a = g_ctx.slot;
    Slot& s = g_slot[a];
    const ParamSet& p = s.LiveParams;
    const bool gateOn = p.v[GateOn] == 1, reverse = p.v[GateReverse] == 1;
    const bool compOn = p.v[CompOn] == 1, limitOn = p.v[PkLimitOn] == 1;
    const uint32_t count = g_history.historyCount < kHistoryEntries ? g_history.historyCount : kHistoryEntries;
    if (count != 0 && s.meterRing) {
        uint32_t position = g_ctx.position + static_cast<uint32_t>(s.dsp.meterPhase);
        uint32_t w = Word(s.meterWrite).load(std::memory_order_relaxed);
        for (uint32_t i = 0; i < count; ++i, position += static_cast<uint32_t>(g_meterInterval)) {
            uint32_t g = kUnityQ20;
            if (gateOn) {
                uint32_t l = g_history.gate[0][i], r = g_history.gate[1][i];
                g = reverse ? (l < r ? l : r) : (l > r ? l : r);
            }
            if (compOn) {
                g = g_history.comp[0][i] < g ? g_history.comp[0][i] : g;
                g = g_history.comp[1][i] < g ? g_history.comp[1][i] : g;
            }
            if (limitOn) {
                g = g_history.limit[0][i] < g ? g_history.limit[0][i] : g;
                g = g_history.limit[1][i] < g ? g_history.limit[1][i] : g;
            }
            uint32_t next = Next(w);
            // A full ring drops its oldest reading: the reader's cursor moves on
            // before the end mark lands on that entry.
            uint32_t r = Word(s.meterRead).load(std::memory_order_acquire);
            if (next == r) Word(s.meterRead).compare_exchange_strong(r, Next(r), std::memory_order_acq_rel);
            Word(s.meterRing[next].position).store(kMeterEndMark, std::memory_order_relaxed);
            Word(s.meterRing[w].width).store(static_cast<uint32_t>(MeterWidthForGain(g)), std::memory_order_relaxed);
            Word(s.meterRing[w].position).store(position, std::memory_order_release);
            w = next;
        }
        Word(s.meterWrite).store(w, std::memory_order_release);
    }
    s.dsp.meterPhase = g_history.meterCountdown;
}

void MeterPass(int32_t* stopping) {
    const uint32_t play = std::atomic_ref<uint32_t>(g_host.playPosition).load(std::memory_order_relaxed);
    for (int32_t a = 0; a < kSlots; ++a) {
        Slot& s = g_slot[a];
        auto live = [&](int32_t param) {
            return std::atomic_ref<int32_t>(s.LiveParams.v[param]).load(std::memory_order_relaxed);
        };
        if (!std::atomic_ref<int32_t>(s.InUse).load(std::memory_order_relaxed) || !s.meterRing) continue;
        if (std::atomic_ref<int32_t>(s.KeyListen).load(std::memory_order_relaxed) != 0 || live(Bypass) != 0) continue;

        bool found = false;
        uint32_t width = 0;
        uint32_t r = Word(s.meterRead).load(std::memory_order_acquire);
        uint32_t pos = Word(s.meterRing[r].position).load(std::memory_order_acquire);
        if (pos != kMeterEndMark) {
            found = true;
            width = Word(s.meterRing[r].width).load(std::memory_order_relaxed);
            if (pos <= play) {
                // Take every reading that is due; the last one taken is shown.
                uint32_t taken = 0;
                uint32_t cursor = r;
                do {
                    width = Word(s.meterRing[cursor].width).load(std::memory_order_relaxed);
                    cursor = Next(cursor);
                    ++taken;
                    pos = Word(s.meterRing[cursor].position).load(std::memory_order_acquire);
                } while (pos != kMeterEndMark && pos <= play && taken < kMeterRingEntries - 1);
                // If the writer moved the cursor meanwhile, its oldest readings are gone
                // and this pass keeps what it read.
                Word(s.meterRead).compare_exchange_strong(r, cursor, std::memory_order_acq_rel);
                if (width > 88) width = 88;
                int32_t shown = LoadWidth(s);
                if (static_cast<int32_t>(width) != shown) {
                    if (a == PanelAssignmentNow() && PanelIsOpen()) DrawMeterWidth(shown, static_cast<int32_t>(width));
                    StoreWidth(s, static_cast<int32_t>(width));
                }
            }
        }
        if (found && !std::atomic_ref<int32_t>(*stopping).load(std::memory_order_acquire) && RecGet(kRecLiveMixHost) != 0 && RecGet(kRecLinkMode) == 1 &&
            std::atomic_ref<int32_t>(s.MeterLinkCount).load(std::memory_order_relaxed) != 0) {
            static int32_t value;  // the host reads it during the send
            value = static_cast<int32_t>(width > 88 ? 88 : width);
            RecSet(kRecMeterEffectId, g_host.effectId);
            RecSet(kRecMeterAssignment, a);
            RecSet(kRecMeterByteCount, 4);
            RecSet(kRecMeterData, static_cast<int32_t>(WordFromAddress(&value)));
            SendHostCommand(kCmdLinkMeter, 0);
        }
    }
}

void ResetMeter(int32_t slot) {
    g_meterInterval = MeterIntervalFor(g_host.sampleRate);
    EmptyMeterRing(slot);
    ClearMeterDisplay(slot);
}

void ClearMeterDisplay(int32_t slot) {
    g_slot[slot].dsp.meterPhase = g_meterInterval;
    StoreWidth(g_slot[slot], 0);
    for (auto* h : {&g_history.gate, &g_history.comp, &g_history.limit})
        for (auto& ch : *h)
            for (auto& v : ch) v = 0x100000;
    if (PanelIsOpen()) {
        // The repaint blanks the LEDs whichever assignment the panel shows.
        if (g_table.PanelAssignment >= 0 && g_table.PanelAssignment < kSlots)
            StoreWidth(g_slot[g_table.PanelAssignment], 0);
        RepaintMeterFace();
    }
}

}  // namespace qv
