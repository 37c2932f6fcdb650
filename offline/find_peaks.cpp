// Find peaks: the 50 highest half-wave peaks of the marked section of one
// instance's pass, listed in its caller's OfflineState and kept there until
// the next find-peaks pass.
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

namespace qv {

namespace {

// A finished half-wave offered to the list. Both channels feed the one list;
// among equal values the later offer goes above the earlier ones. An offer
// whose value and frame are already listed anywhere among the entries of that
// value is dropped, so identical channels list each peak once even when a
// steady tone repeats the same value many times.
void Offer(void* list, uint32_t v, uint32_t q) {
    PeakList& l = *static_cast<PeakList*>(list);
    // Nothing smaller or equal is listed: the offer falls off the end. This
    // is what almost every half-wave does once the list has filled.
    if (v < l.value[kPeakEntries - 1]) return;
    int32_t at = 0;
    while (l.value[at] > v) ++at;
    for (int32_t i = at; i < kPeakEntries && l.value[i] == v; ++i)
        if (l.position[i] == q) return;
    const size_t moved = static_cast<size_t>(kPeakEntries - 1 - at) * sizeof(uint32_t);
    std::memmove(&l.value[at + 1], &l.value[at], moved);
    std::memmove(&l.position[at + 1], &l.position[at], moved);
    l.value[at] = v;
    l.position[at] = q;
}

// One channel's row over the buffer, x[0] at timeline frame p0. Only a
// half-wave whose peak reaches the list's last entry is offered: a smaller
// one would fall off the end.
template <typename S>
void ScanChannel(PeakList& l, const S* x, uint32_t frames, uint32_t p0, HalfWavePeaks& st) {
    ScanHalfWaves(x, frames, p0, st, l.value[kPeakEntries - 1], HalfWaveEnd{Offer, &l});
}

// The left channel over the whole buffer first, then the right: the order in
// which both feed the list decides among equal peaks. Each is split into a
// row of its own first.
template <typename S>
void FindPeaksOf(OfflineState& st, const Workspace& w, const OfflineBuffer& b) {
    const uint32_t frames = b.length / (2 * sizeof(S));
    const Rows<S> r = RowsIn<S>(w.rowBlock, w.rowBytes);
    SplitFrames(reinterpret_cast<const S*>(b.buffer), frames, r.audio[0], r.audio[1]);
    ScanChannel(st.peaks, r.audio[0], frames, b.position, st.peakScan[0]);
    ScanChannel(st.peaks, r.audio[1], frames, b.position, st.peakScan[1]);
}

}  // namespace

void FindPeaksReset(OfflineState& st, SampleFormat format, bool clear) {
    st.peaks.format = format;
    if (!clear) return;
    std::memset(st.peaks.value, 0, sizeof st.peaks.value);
    std::memset(st.peaks.position, 0, sizeof st.peaks.position);
    std::memset(st.peakScan, 0, sizeof st.peakScan);
}

void FindPeaksBuffer(OfflineState& st, const Instance& s, const Workspace& w, const OfflineBuffer& b) {
    if (!s.WorkBuffer || !b.buffer || !w.rowBlock) return;
    if (b.length < FrameBytesOf(b.format)) return;  // no frame: nothing to scan
    st.position = b.position;
    ForSampleType(b.format, [&]<typename S>() { FindPeaksOf<S>(st, w, b); });
}

uint32_t PeakValue(const OfflineState& st, int32_t index) {
    return index >= 0 && index < kPeakEntries ? st.peaks.value[index] : 0u;
}

uint32_t PeakPosition(const OfflineState& st, int32_t index) {
    return index >= 0 && index < kPeakEntries ? st.peaks.position[index] : 0u;
}

void PeakLineText(const OfflineState& st, int32_t index, char* out, size_t cap) {
    if (!out || cap == 0) return;
    out[0] = '\0';
    if (index < 0 || index >= kPeakEntries) return;
    const uint32_t d = st.peaks.value[index];
    const uint32_t f = FullScaleOf(st.peaks.format);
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
                  static_cast<unsigned>(st.peaks.position[index]));
    std::snprintf(out, cap, "%s", line);
}

}  // namespace qv
