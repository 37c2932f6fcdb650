/*
 * Makes the repeatable input of a render: how its frames are cut into blocks, and the sound
 * itself. Both functions draw from their own Random, so equal arguments give equal results.
 * Changing the number or order of draws changes everything after them.
 */
#include "signals.h"

#include <algorithm>

namespace qvhost {

std::vector<uint32_t> BlockSizes(size_t frames, const BlockPlan& plan) {
    std::vector<uint32_t> sizes;
    Random rng(plan.randomSeed);
    // The last block is trimmed to fit: 2500 frames at size 1024 give 1024, 1024, 452. The size or
    // maxBlock in use must be at least 1.
    for (size_t done = 0; done < frames;) {
        uint32_t n = plan.randomSeed != 0 ? rng.Between(1, plan.maxBlock) : plan.size;
        n = static_cast<uint32_t>(std::min<size_t>(n, frames - done));
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

Stereo Material(size_t frames, uint32_t rate, uint64_t seed) {
    Stereo s(frames);
    Random rng(seed);
    const double twoPi = 6.283185307179586;
    // Just over a fifth of a second, 9601 frames at 48000; the + 1 keeps the step above zero.
    const size_t segment = rate / 5 + 1;
    for (size_t start = 0; start < frames; start += segment) {
        const size_t end = std::min(frames, start + segment);
        const uint32_t kind = rng.Next() % 5;
        // 0 to 50 dB down: a draw of 20 gives 0.1.
        const double level = std::pow(10.0, -static_cast<double>(rng.Between(0, 50)) / 20.0);
        const double freq = rng.Between(60, 4000);
        for (size_t i = start; i < end; ++i) {
            const double t = static_cast<double>(i - start) / rate;
            double l = 0, r = 0;
            switch (kind) {
                case 0: break;  // silence
                case 1:         // quiet noise
                    l = 0.001 * rng.Unit();
                    r = 0.001 * rng.Unit();
                    break;
                case 2:  // a tone burst with an edge
                    // The ramp reaches 1 after 5 ms.
                    l = level * std::sin(twoPi * freq * t) * std::min(1.0, t * 200);
                    r = level * std::sin(twoPi * freq * t + 0.7) * std::min(1.0, t * 200);
                    break;
                case 3:  // loud: tone and noise with peaks near full scale
                    // The weights add up to 0.99 in either channel, so peaks stay below full
                    // scale.
                    l = 0.7 * std::sin(twoPi * freq * t) + 0.29 * rng.Unit();
                    r = 0.6 * std::sin(twoPi * freq * 1.01 * t) + 0.39 * rng.Unit();
                    break;
                default:  // decaying hits
                    // A new hit starts every 6001 frames at 48000, by which time the last has
                    // decayed to about e^-5.
                    const double e = std::exp(-static_cast<double>((i - start) % (rate / 8 + 1)) * 40.0 / rate);
                    l = level * e * rng.Unit();
                    r = level * e * rng.Unit();
                    break;
            }
            s.ch[0][i] = static_cast<float>(l);
            s.ch[1][i] = static_cast<float>(r);
        }
    }
    return s;
}

}  // namespace qvhost
