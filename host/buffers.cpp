#include "host/buffers.h"

#include <cstring>
#include <initializer_list>

#include "dsp/meter.h"
#include "dsp/stages.h"

namespace qv {

BufferContext g_ctx;
uint8_t* g_keyBuffer = nullptr;
uint8_t* g_keyBusA = nullptr;
uint8_t* g_keyBusB = nullptr;
SharedInt g_busDirty[2] = {0, 0};
uint8_t* g_rowBlock = nullptr;
MeterHistory g_history;
SharedInt g_meterInterval = 1024;
SharedInt g_phaseClear[kSlots];
SharedInt g_historyClear;

Workspace HostWorkspace() {
    return Workspace{g_keyBuffer, {g_keyBusA, g_keyBusB},       g_busDirty, g_rowBlock,
                     kRowBytes,   {&g_history, g_meterInterval}};
}

StageBuffer ContextStageBuffer() {
    return StageBuffer{&g_slot[g_ctx.slot], HostWorkspace(), g_ctx.buffer, g_ctx.length};
}

void RealtimeFrame() {
    ForSampleType(g_ctx.sampleFormat, []<typename S>() {
        if (RunRealtimeFrame<S>(g_slot[g_ctx.slot], HostWorkspace(), g_ctx.buffer, g_ctx.length) &&
            g_table.TransportState == 1)
            MeterHandOff();
    });
}

void FlushLimiterOnly() {
    Slot& s = g_slot[g_ctx.slot];
    g_ctx.length = FlushLimiterBuffer(g_ctx.buffer, g_ctx.length, s.Dsp, s.WorkBuffer);
}

void ClearKeyBuses() {
    const uint32_t bytes = g_ctx.length;
    // An empty lead buffer leaves the buses and their flags alone: clearing a
    // flag without zeroing its bus would let this cycle's sends pile onto the
    // previous cycle's sums.
    if (bytes == 0) return;
    uint8_t* bus[2] = {g_keyBusA, g_keyBusB};
    for (int b = 0; b < 2; ++b) {
        if (g_busDirty[b] != 1) continue;
        g_busDirty[b] = 0;
        std::memset(bus[b], 0, bytes);
    }
}

void MeterHandOff() {
    const int32_t a = g_ctx.slot;
    Slot& s = g_slot[a];
    const ParamSet& p = s.LiveParams;
    const uint32_t count = g_history.historyCount < kHistoryEntries ? g_history.historyCount : kHistoryEntries;
    if (count != 0 && s.MeterRing) {
        uint32_t position = g_ctx.position + static_cast<uint32_t>(s.Dsp.meterPhase);
        uint32_t w = s.MeterWrite;  // the write cursor is this path's own: the reader follows the positions
        for (uint32_t i = 0; i < count; ++i, position += static_cast<uint32_t>(g_meterInterval)) {
            const uint32_t g = MeterReading(g_history, i, p);
            uint32_t next = NextRingEntry(w);
            // A full ring drops its oldest reading: the reader's cursor moves on
            // before the end mark lands on that entry. The cursor is loaded
            // with acquire: the reader moves it with release once it has read
            // the entries behind it, so those reads come before this path
            // writes over them.
            uint32_t r = s.MeterRead.LoadAcquire();
            if (next == r) s.MeterRead.CompareExchange(r, NextRingEntry(r));
            s.MeterRing[next].position = kMeterEndMark;
            s.MeterRing[w].width = static_cast<uint32_t>(MeterWidthForGain(g));
            // The position last, with release: it announces the width and the
            // end mark after it (the ring's rule, host/table.h).
            s.MeterRing[w].position.StoreRelease(position);
            w = next;
        }
        s.MeterWrite = w;
    }
    s.Dsp.meterPhase = g_history.meterCountdown;
}

void TakeMeterClear(int32_t slot) {
    if (g_phaseClear[slot] != 0) {
        g_phaseClear[slot] = 0;
        g_slot[slot].Dsp.meterPhase = g_meterInterval;
    }
    if (g_historyClear != 0) {
        g_historyClear = 0;
        for (auto* h : {&g_history.gate, &g_history.comp, &g_history.limit})
            for (auto& ch : *h)
                for (auto& v : ch) v = kUnityQ20;
    }
}

}  // namespace qv
