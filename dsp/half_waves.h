// The state of a scan for the peak of every half-wave, shared by the
// vector sets' copies of the scan (dsp/row_scans.h).
#pragma once
#include <cstdint>

namespace qv {

// The largest magnitude of every half-wave (maximal run of one sign, zero
// counting as positive) of one channel, across buffers. Magnitudes are
// unsigned here: a 16-bit -32768 is 0x8000 and a 32-bit 0x80000000 is
// 0x80000000, above every full scale.
struct HalfWavePeaks {
    int32_t polarity;   // 0 before the first sample, +1 non-negative half-wave, -1 negative
    uint32_t peak;      // largest magnitude of the open half-wave
    uint32_t position;  // timeline frame of its first occurrence
};
// Takes a finished half-wave's peak and position.
using HalfWaveEnd = void (*)(uint32_t peak, uint32_t position);

}  // namespace qv
