// The integer arithmetic every stage shares: the per-width facts of the two
// sample formats and one helper per multiplication rule.
//
// Nothing here saturates. A product that leaves the sample range keeps only
// the bits its sample type can hold: 16-bit samples keep the low 16 bits,
// 32-bit words keep the low 32 bits, so 24-bit audio may grow past its full
// scale unclipped. That wrap-around is how the effect has always behaved.
#pragma once
#include <cstdint>

namespace qv {

// Per-width facts: int16_t for sample format 2, int32_t for sample format 4.
template <typename S>
struct SampleTraits;

template <>
struct SampleTraits<int16_t> {
    static constexpr uint32_t kFrameBytes = 4;
    static constexpr int kEqInShift = 8;    // key-filter input x0 = sample * 256
    static constexpr int kEqOutShift = 13;  // key-filter output y0 = sample * 8192
    // One send added into a bus sample: summed at full width, held within
    // -32767..32767 (so -32768 never results).
    static int16_t BusSum(int16_t bus, int16_t key) {
        int32_t sum = int32_t{bus} + int32_t{key};
        if (sum > 32767) sum = 32767;
        if (sum < -32767) sum = -32767;
        return static_cast<int16_t>(sum);
    }
};

template <>
struct SampleTraits<int32_t> {
    static constexpr uint32_t kFrameBytes = 8;
    static constexpr int kEqInShift = 0;
    static constexpr int kEqOutShift = 5;  // y0 = sample * 32
    // 32-bit sends add as plain words and wrap around; nothing saturates.
    static int32_t BusSum(int32_t bus, int32_t key) {
        return static_cast<int32_t>(static_cast<uint32_t>(bus) + static_cast<uint32_t>(key));
    }
};

constexpr uint32_t kGainUnityQ20 = 0x100000;

// GainQ20 rule: signed 64-bit product of the sample and the gain, shifted
// right arithmetically by 20 (toward minus infinity), low 16 or 32 bits kept.
// Fits without loss for gains up to unity; above unity it may wrap.
template <typename S>
inline S ScaleQ20(S x, uint32_t gain) {
    return static_cast<S>((int64_t{x} * int64_t{gain}) >> 20);
}

// Q15 normalise rule: the same with a Q15 gain (0x8000 unity) and a shift of 15.
template <typename S>
inline S ScaleQ15(S x, uint32_t gain) {
    return static_cast<S>((int64_t{x} * int64_t{gain}) >> 15);
}

// Q27 filter-coefficient product: a 32-bit filter value times a Q27
// coefficient as a signed 64-bit product, shifted right arithmetically by
// Shift (22 for the numerator term, 27 for the feedback terms); the low 32
// bits are kept.
template <int Shift>
inline int32_t FilterProductQ27(int32_t v, int32_t coef) {
    return static_cast<int32_t>((int64_t{v} * int64_t{coef}) >> Shift);
}

// Plain 32-bit two's-complement arithmetic for the filter's sums: they wrap.
inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The magnitude of a sample, widened to 32 bits first: a 16-bit -32768 reads
// 32768. The negation is 32-bit, so the most negative 32-bit word stays
// negative and never counts as loud against a threshold or a peak.
template <typename S>
inline int32_t Magnitude(S x) {
    int32_t v = x;
    return v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v;
}

}  // namespace qv
