// The divisions on the audio path against the 64-bit divisions they stand
// for. The 32-bit build takes each with one 32-bit divide (RatioQ20's divl,
// the gate's step count), which is exact only within the operands' ranges,
// so the edges of those ranges are checked here; the -m32 suite runs this
// on the 32-bit code.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "dsp/fixed_point.h"
#include "dsp/gate_pass.h"
#include "dsp/simd_sse2.h"

namespace {

uint32_t WideRatio(uint32_t num, uint32_t den) { return static_cast<uint32_t>((uint64_t{num} << 20) / den); }

// The gate's count as a 64-bit division of the signed room.
uint32_t WideStepsAboveFloor(uint32_t gain, uint32_t step, int32_t floor) {
    const int64_t room = int64_t{static_cast<int32_t>(gain)} - floor;
    if (room < 0 || step == 0) return 0;
    const int64_t n = room / step;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

TEST(Divisions, RatioQ20AtTheEdgesOfItsRange) {
    // Divisors at the edges of the sample formats, of the 12 bits by which
    // the dividend's high word is shifted, and of the 32-bit range; dividends
    // at the edges of 0..den.
    const uint32_t dens[] = {1,          2,          3,          4095,       4096,      4097,     0x7FFF,
                             0x8000,     0xFFFFF,    0x100000,   0x100001,   0x7FFFFF,  0x800000, 0x7FFFFFFE,
                             0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    for (uint32_t den : dens) {
        const uint32_t nums[] = {0, 1, 2, den / 4096, den / 4096 + 1, den / 3, den / 2, den - 2, den - 1, den};
        for (uint32_t num : nums) {
            if (num > den) continue;
            ASSERT_EQ(qv::RatioQ20(num, den), WideRatio(num, den)) << num << " / " << den;
        }
    }
    EXPECT_EQ(qv::RatioQ20(0xFFFFFFFF, 0xFFFFFFFF), qv::kUnityQ20);
    EXPECT_EQ(qv::RatioQ20(0, 1), 0u);
}

TEST(Divisions, RatioQ20OverRandomOperands) {
    // Divisors of every bit length, dividends anywhere in 0..den, and pairs
    // just off an exact quotient, where a wrong rounding would show.
    std::mt19937 rng(20);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t den = (rng() >> (rng() % 32)) | 1u;
        const uint32_t num = static_cast<uint32_t>(uint64_t{rng()} * (uint64_t{den} + 1) >> 32);
        ASSERT_EQ(qv::RatioQ20(num, den), WideRatio(num, den)) << num << " / " << den;
        const uint32_t k = rng() % 0x100000 + 1;  // den = num * 2^20 / k exactly, then one off
        const uint32_t n = rng() % 0x800000;
        const uint64_t exact = (uint64_t{n} << 20) / k;
        if (n == 0 || exact > UINT32_MAX) continue;
        for (uint64_t d : {exact - 1, exact, exact + 1}) {
            if (d < n || d > UINT32_MAX) continue;
            ASSERT_EQ(qv::RatioQ20(n, static_cast<uint32_t>(d)), WideRatio(n, static_cast<uint32_t>(d)))
                << n << " / " << d;
        }
    }
}

TEST(Divisions, GateStepsAboveFloorAtTheEdges) {
    // Gains and floors at the signed edges (the room reaches 2^32 - 1),
    // steps from 0 to the top of the range.
    const uint32_t gains[] = {0,          1,          0xFFFFF,    0x100000,   0x100001,
                              0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF};
    const int32_t floors[] = {INT32_MIN, INT32_MIN + 1, -0x100000, -1, 0, 1, 0x8000, 0xFFFFF, 0x100000, INT32_MAX};
    const uint32_t steps[] = {0, 1, 2, 3, 7, 0x10000, 0x40000, 0x100000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (uint32_t gain : gains)
        for (int32_t floor : floors)
            for (uint32_t step : steps)
                ASSERT_EQ(qv::StepsAboveFloor<qv::Sse2>(gain, step, floor), WideStepsAboveFloor(gain, step, floor))
                    << "gain " << gain << " step " << step << " floor " << floor;
    EXPECT_EQ(qv::StepsAboveFloor<qv::Sse2>(0x7FFFFFFF, 1, INT32_MIN), 0xFFFFFFFFu);
    std::mt19937 rng(21);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t gain = rng(), step = rng() >> (rng() % 32);
        const int32_t floor = static_cast<int32_t>(rng());
        ASSERT_EQ(qv::StepsAboveFloor<qv::Sse2>(gain, step, floor), WideStepsAboveFloor(gain, step, floor))
            << "gain " << gain << " step " << step << " floor " << floor;
    }
}

}  // namespace
