// The audio of the Windows scenario, shared by the Windows test host and the
// native program that runs the same pass through the native build: the same
// input in the same buffers with the same settings must come out as the same
// bytes. Integer arithmetic only, so both compilers produce the same samples.
#pragma once
#include <cstdint>
#include <cstring>

#include "state/dsp_state.h"

namespace winhost {

constexpr uint32_t kSampleRate = 44100;
constexpr uint32_t kHeldFrames = qv::kMaxHeldFrames;  // room the limiter may fill beyond a buffer
constexpr uint32_t kMaxFrames = 4096;                 // the largest buffer of the pass
// The host's buffers, in bytes of the widest format (8 bytes a frame).
constexpr uint32_t kBufferCapacity = kMaxFrames * 8;
constexpr int32_t kLastInputChannel = 64;
constexpr int32_t kLastReturnChannel = 72;

// The two assignments: A, 16-bit, on host channel 0; B, 24-bit, on host
// channel 1. B's settings key it from host channel 0, A's audio.
constexpr int32_t kChannelA = 0;
constexpr int32_t kChannelB = 1;

// Buffer sizes of the real-time pass, taken in turn: odd sizes, a single
// frame and the largest buffer among the usual ones.
constexpr uint32_t kPassSizes[] = {512, 1024, 333, 4096, 1, 2048, 777, 4096, 4096, 1500, 64, 3000, 4096, 256, 2};
constexpr uint32_t kPassSizeCount = sizeof kPassSizes / sizeof kPassSizes[0];
// The music lasts kSignalFrames; the pass goes on with silence until every
// frame the limiter holds has come out.
constexpr uint32_t kSignalFrames = 110000;
constexpr uint32_t kPassFrames = 130000;

inline uint32_t PassBufferFrames(uint32_t cycle) { return kPassSizes[cycle % kPassSizeCount]; }

// A triangle wave of `period` frames between -amp and amp.
inline int32_t Triangle(uint32_t frame, uint32_t period, int32_t amp) {
    const int64_t t = static_cast<int64_t>(frame % period) * 4 * amp / period;  // 0 .. 4 amp
    if (t < amp) return static_cast<int32_t>(t);
    if (t < 3 * static_cast<int64_t>(amp)) return static_cast<int32_t>(2 * static_cast<int64_t>(amp) - t);
    return static_cast<int32_t>(t - 4 * static_cast<int64_t>(amp));
}

// Level of each tenth of a second, in 24-bit units: quiet, loud, full,
// silent and in between, so that the gate opens and closes, the
// compressor and the limiter work and the meter has something to show.
constexpr int32_t kLevels[] = {80000, 6000000, 8300000, 2000000, 0, 300000, 7500000, 8388607, 40000, 5000000, 1000000};
constexpr uint32_t kLevelCount = sizeof kLevels / sizeof kLevels[0];
constexpr uint32_t kSegmentFrames = 4410;

// One sample of a channel's audio in 24-bit units: `channel` is the host
// channel, `side` 0 left and 1 right.
inline int32_t InputSample24(int32_t channel, uint32_t frame, int32_t side) {
    if (frame >= kSignalFrames) return 0;
    const uint32_t segment = frame / kSegmentFrames + static_cast<uint32_t>(channel) * 3;
    const int32_t amp = kLevels[segment % kLevelCount];
    const uint32_t period = (channel == kChannelA ? 101u : 67u) + static_cast<uint32_t>(side) * 13u;
    int32_t v = Triangle(frame, period, amp);
    // Now and then the most negative and the most positive sample.
    if (frame % 9973 == 500) v = side ? 8388607 : -8388608;
    return v;
}

// The same as a 16-bit sample (the top 16 of the 24 bits).
inline int16_t InputSample16(int32_t channel, uint32_t frame, int32_t side) {
    return static_cast<int16_t>(InputSample24(channel, frame, side) >> 8);
}

// `frames` frames of a host channel's audio from `position` on, interleaved
// in the buffer layout of a sample format: 2 for 16-bit samples, 4 for
// 24-bit audio in 32-bit words.
inline void FillChannel(int32_t channel, int32_t format, uint32_t position, uint32_t frames, void* dst) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        const int32_t side = static_cast<int32_t>(i % 2);
        if (format == 4) {
            const int32_t v = InputSample24(channel, position + i / 2, side);
            std::memcpy(out + 4 * i, &v, 4);
        } else {
            const int16_t v = InputSample16(channel, position + i / 2, side);
            std::memcpy(out + 2 * i, &v, 2);
        }
    }
}

// The offline pass of Find Peaks over B: a quiet square wave with two peaks
// that stand out. The scan sees B's processed audio, so the peaks keep their
// frames but not their values; the higher one heads the list.
constexpr uint32_t kOfflineFrames = 12000;
constexpr uint32_t kPeakHighFrame = 3010;
constexpr uint32_t kPeakSecondFrame = 7020;
inline int32_t OfflineSample24(uint32_t frame) {
    if (frame == kPeakHighFrame) return 20000 * 256;
    if (frame == kPeakSecondFrame) return -15000 * 256;
    return ((frame / 50) % 2 == 0 ? 100 : -100) * 256;
}

// The same on both sides, 24-bit.
inline void FillOffline(uint32_t position, uint32_t frames, void* dst) {
    uint8_t* out = static_cast<uint8_t*>(dst);
    for (uint32_t i = 0; i < 2 * frames; ++i) {
        const int32_t v = OfflineSample24(position + i / 2);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

}  // namespace winhost
