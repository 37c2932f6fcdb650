// The state of a scan for the peak of every half-wave, shared by the
// vector sets' copies of the scan (dsp/row_scans.h).
#pragma once
#include <cstdint>

namespace qv {

// The largest height of every half-wave (maximal run of one sign, zero
// counting as positive) of one channel, across buffers. A sample's height is
// its distance from zero as an unsigned 32-bit word: a 16-bit -32768 is
// 0x8000 and a 32-bit 0x80000000 is 0x80000000, above every full scale.
// (A magnitude, Magnitude in dsp/fixed_point.h, is what the stages compare
// with a threshold or a ceiling, and the most negative word has none.)
struct HalfWavePeaks {
    int32_t polarity;   // 0 before the first sample, +1 non-negative half-wave, -1 negative
    uint32_t peak;      // largest height in the open half-wave
    uint32_t position;  // timeline frame of its first occurrence
};
// Takes a finished half-wave's peak and position, into what `to` points at.
struct HalfWaveEnd {
    void (*take)(void* to, uint32_t peak, uint32_t position);
    void* to;
    void operator()(uint32_t peak, uint32_t position) const { take(to, peak, position); }
};

}  // namespace qv
