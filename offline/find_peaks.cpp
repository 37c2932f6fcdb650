// Find peaks: the 50 highest half-wave peaks of the marked section, listed
// for the panel's assignment and kept for the library until the next
// find-peaks pass.
//
// A half-wave is a maximal run of one channel's samples that are all
// non-negative (zero counts as non-negative) or all negative; it runs on
// across buffers. Its peak is its largest magnitude, taken as an unsigned
// 32-bit value, so a 16-bit -32768 is 0x8000 and a 32-bit 0x80000000 is
// 0x80000000 (above every full scale). The first of equal maxima keeps the
// position. A half-wave still open when the pass ends is never offered.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "dsp/frame.h"
#include "host/assignment.h"
#include "host/commands.h"
#include "offline/offline.h"
#include "offline/offline_internal.h"

namespace qv {

namespace {

struct PeakChannel {
    int32_t polarity;   // 0 before the first sample, +1 non-negative half-wave, -1 negative
    uint32_t peak;      // largest magnitude of the open half-wave
    uint32_t position;  // timeline frame of that magnitude
};

// One list for the whole library; it belongs to the panel's assignment of
// the last find-peaks pass.
struct PeakList {
    uint32_t value[kPeakEntries];     // sample units, highest first
    uint32_t position[kPeakEntries];  // timeline frames
    int32_t fullScale24;              // 1: full scale 0x7FFFFF, 0: 0x7FFF
};

PeakList g_peaks;
PeakChannel g_peakScan[2];  // left, right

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

// One channel over the buffer: `x` points at the channel's first sample,
// frames are two samples apart, p0 is the timeline frame of the first one.
template <typename S>
void ScanChannel(const S* x, uint32_t frames, uint32_t p0, PeakChannel& st) {
    uint32_t peak = st.peak;
    uint32_t position = st.position;
    // The open half-wave's sign as a mask: all ones while negative.
    uint32_t negative;
    if (st.polarity == 0) {
        // First buffer of the pass: the first sample opens the first
        // half-wave, and an all-zero half-wave keeps this frame as its position.
        position = p0;
        negative = x[0] < 0 ? ~0u : 0u;
    } else {
        negative = st.polarity < 0 ? ~0u : 0u;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(x[2 * i]));
        const uint32_t sign = static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
        if (sign != negative) {
            // The other polarity: the open half-wave ends here. The position
            // stays until the new half-wave finds a larger sample.
            Offer(peak, position);
            peak = 0;
            negative = sign;
        }
        const uint32_t magnitude = (v ^ sign) - sign;  // -x for a negative sample, as unsigned
        const bool larger = magnitude > peak;
        peak = larger ? magnitude : peak;
        position = larger ? p0 + i : position;
    }
    st.polarity = negative ? -1 : 1;
    st.peak = peak;
    st.position = position;
}

// The left channel over the whole buffer first, then the right: the order in
// which both feed the list decides among equal peaks.
template <typename S>
void FindPeaksOf() {
    const uint32_t frames = g_ctx.length / (2 * sizeof(S));
    const S* x = reinterpret_cast<const S*>(g_ctx.buffer);
    ScanChannel(x, frames, g_ctx.position, g_peakScan[0]);
    ScanChannel(x + 1, frames, g_ctx.position, g_peakScan[1]);
}

uint32_t FullScaleOfList() { return g_peaks.fullScale24 ? 0x7FFFFFu : 0x7FFFu; }

}  // namespace

void FindPeaksReset(int32_t sampleFormat, bool clear) {
    g_peaks.fullScale24 = sampleFormat == 4 ? 1 : 0;
    if (!clear) return;
    std::memset(g_peaks.value, 0, sizeof g_peaks.value);
    std::memset(g_peaks.position, 0, sizeof g_peaks.position);
    std::memset(g_peakScan, 0, sizeof g_peakScan);
}

void FindPeaksBuffer() {
    if (g_table.OfflinePass != 1 || !ValidSlot(g_ctx.slot) || !g_slot[g_ctx.slot].WorkBuffer || !g_ctx.buffer) return;
    const uint32_t frameBytes = g_ctx.sampleFormat == 4 ? 8u : 4u;
    if (g_ctx.length < frameBytes) return;  // no frame: nothing to scan
    g_offlinePosition = g_ctx.position;
    if (g_ctx.sampleFormat == 4)
        FindPeaksOf<int32_t>();
    else
        FindPeaksOf<int16_t>();
}

int32_t PeakCount() { return kPeakEntries; }

uint32_t PeakValue(int32_t index) { return index >= 0 && index < kPeakEntries ? g_peaks.value[index] : 0u; }

uint32_t PeakPosition(int32_t index) { return index >= 0 && index < kPeakEntries ? g_peaks.position[index] : 0u; }

int32_t PeakListFullScale24() { return g_peaks.fullScale24; }

void PeakLineText(int32_t index, char* out, size_t cap) {
    if (!out || cap == 0) return;
    out[0] = '\0';
    if (index < 0 || index >= kPeakEntries) return;
    const uint32_t d = g_peaks.value[index];
    const uint32_t f = FullScaleOfList();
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

void GoToPeak(int32_t index) {
    if (index < 0 || index >= kPeakEntries) return;
    // The list window gives the waveform view the focus before this; the
    // host then moves its cursor to the peak's frame.
    SendHostCommand(kCmdSetCursor, static_cast<int32_t>(g_peaks.position[index]));
}

}  // namespace qv
