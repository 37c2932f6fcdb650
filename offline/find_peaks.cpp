// Find peaks: the 50 highest half-wave peaks of the marked section, listed
// for the panel's assignment and kept for the library until the next
// find-peaks pass.
//
// A half-wave is a maximal run of one channel's samples that are all
// non-negative (zero counts as non-negative) or all negative; it runs on
// across buffers. Its peak is its largest height, a sample's distance from
// zero as an unsigned 32-bit value (dsp/half_waves.h), so a 16-bit -32768 is
// 0x8000 and a 32-bit 0x80000000 is 0x80000000 (above every full scale). The
// first of equal maxima keeps the position. A half-wave still open when the pass ends is never offered.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/frame.h"
#include "dsp/half_waves.h"
#include "dsp/rows.h"
#include "dsp/stages.h"
#include "dsp/vector_kernels.h"
#include "offline/offline.h"
#include "offline/offline_internal.h"
#include "state/assignment.h"

namespace qv {

namespace {

// One list for the whole library; it belongs to the panel's assignment of
// the last find-peaks pass.
struct PeakList {
    uint32_t value[kPeakEntries];     // sample units, highest first
    uint32_t position[kPeakEntries];  // timeline frames
    SampleFormat format;              // the pass's: it gives the list's full scale
};

PeakList g_peaks;
HalfWavePeaks g_peakScan[2];  // left, right

// A finished half-wave offered to the list. Both channels feed the one list;
// among equal values the later offer goes above the earlier ones. An offer
// whose value and frame are already listed anywhere among the entries of that
// value is dropped, so identical channels list each peak once even when a
// steady tone repeats the same value many times.
void Offer(uint32_t v, uint32_t q) {
    // Nothing smaller or equal is listed: the offer falls off the end. This
    // is what almost every half-wave does once the list has filled.
    if (v < g_peaks.value[kPeakEntries - 1]) return;
    int32_t at = 0;
    while (g_peaks.value[at] > v) ++at;
    for (int32_t i = at; i < kPeakEntries && g_peaks.value[i] == v; ++i)
        if (g_peaks.position[i] == q) return;
    const size_t moved = static_cast<size_t>(kPeakEntries - 1 - at) * sizeof(uint32_t);
    std::memmove(&g_peaks.value[at + 1], &g_peaks.value[at], moved);
    std::memmove(&g_peaks.position[at + 1], &g_peaks.position[at], moved);
    g_peaks.value[at] = v;
    g_peaks.position[at] = q;
}

// One channel's row over the buffer, x[0] at timeline frame p0. Only a
// half-wave whose peak reaches the list's last entry is offered: a smaller
// one would fall off the end.
template <typename S>
void ScanChannel(const S* x, uint32_t frames, uint32_t p0, HalfWavePeaks& st) {
    ScanHalfWaves(x, frames, p0, st, g_peaks.value[kPeakEntries - 1], Offer);
}

// The left channel over the whole buffer first, then the right: the order in
// which both feed the list decides among equal peaks. Each is split into a
// row of its own first.
template <typename S>
void FindPeaksOf() {
    const uint32_t frames = g_ctx.length / (2 * sizeof(S));
    const Rows<S> r = ScratchRows<S>();
    SplitFrames(reinterpret_cast<const S*>(g_ctx.buffer), frames, r.audio[0], r.audio[1]);
    ScanChannel(r.audio[0], frames, g_ctx.position, g_peakScan[0]);
    ScanChannel(r.audio[1], frames, g_ctx.position, g_peakScan[1]);
}

}  // namespace

void FindPeaksReset(SampleFormat format, bool clear) {
    g_peaks.format = format;
    if (!clear) return;
    std::memset(g_peaks.value, 0, sizeof g_peaks.value);
    std::memset(g_peaks.position, 0, sizeof g_peaks.position);
    std::memset(g_peakScan, 0, sizeof g_peakScan);
}

void FindPeaksBuffer() {
    if (g_table.OfflinePass != 1 || !ValidSlot(g_ctx.slot) || !g_slot[g_ctx.slot].WorkBuffer || !g_ctx.buffer ||
        !g_rowBlock)
        return;
    if (g_ctx.length < FrameBytesOf(g_ctx.sampleFormat)) return;  // no frame: nothing to scan
    g_offlinePosition = g_ctx.position;
    ForSampleType(g_ctx.sampleFormat, []<typename S>() { FindPeaksOf<S>(); });
}

int32_t PeakCount() { return kPeakEntries; }

uint32_t PeakValue(int32_t index) { return index >= 0 && index < kPeakEntries ? g_peaks.value[index] : 0u; }

uint32_t PeakPosition(int32_t index) { return index >= 0 && index < kPeakEntries ? g_peaks.position[index] : 0u; }

SampleFormat PeakListFormat() { return g_peaks.format; }

void PeakLineText(int32_t index, char* out, size_t cap) {
    if (!out || cap == 0) return;
    out[0] = '\0';
    if (index < 0 || index >= kPeakEntries) return;
    const uint32_t d = g_peaks.value[index];
    const uint32_t f = FullScaleOf(g_peaks.format);
    char line[160];
    int n = std::snprintf(line, sizeof line, d > f ? "%02u)  Hex: %08X\t[CLP]\t" : "%02u)  Hex: %08X\t     \t",
                          static_cast<unsigned>(index + 1), static_cast<unsigned>(d));
    if (d != 0) {
        const double ratio = static_cast<double>(d) / static_cast<double>(f);
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%#2.2f  %%\t", ratio * 100.0);
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "%.4f  db\t", 20.0 * std::log10(ratio));
    } else {
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "0  %%\t-inf  db\t");
    }
    std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "Smpl: %010u",
                  static_cast<unsigned>(g_peaks.position[index]));
    std::snprintf(out, cap, "%s", line);
}

}  // namespace qv
