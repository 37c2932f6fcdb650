// What our hosts of the plug-in formats (tests/formats/clap_host,
// tests/formats/vst3_host) share, whatever the format: stereo float signals,
// a seeded generator, the plans of a render's blocks, and test material.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvhost {

// Two channels of float samples, as long as each other.
struct Stereo {
    std::vector<float> ch[2];
    Stereo() = default;
    explicit Stereo(size_t frames) : ch{std::vector<float>(frames), std::vector<float>(frames)} {}
    size_t Frames() const { return ch[0].size(); }
    bool operator==(const Stereo& o) const { return ch[0] == o.ch[0] && ch[1] == o.ch[1]; }
};

// How a render cuts the signal into blocks: a fixed size, or sizes drawn
// from 1..maxBlock by a seeded generator.
struct BlockPlan {
    uint32_t size = 1024;
    uint32_t randomSeed = 0;  // nonzero: random sizes
    uint32_t maxBlock = 4096;
};

// The sizes of the blocks that cover `frames` frames.
std::vector<uint32_t> BlockSizes(size_t frames, const BlockPlan& plan);

// A small seeded generator (the same numbers on every platform).
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 11);
    }
    // Uniform in lo..hi.
    uint32_t Between(uint32_t lo, uint32_t hi) { return lo + Next() % (hi - lo + 1); }
    // Uniform in -1..1.
    float Unit() { return static_cast<float>(Next() % 2000001u) / 1000000.0f - 1.0f; }
};

// Stereo test material: quiet noise, bursts of tones at several levels with
// gaps, loud passages with peaks near full scale, silence.
Stereo Material(size_t frames, uint32_t rate, uint64_t seed);

// A float sample as a 24-bit word, as a 24-bit file holds it.
inline int32_t Word(float x) { return static_cast<int32_t>(std::lrint(static_cast<double>(x) * 8388608.0)); }

}  // namespace qvhost
