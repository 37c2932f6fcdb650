// Helpers for the processing tests: one assignment set up through the host's
// messages, buffers sent through FxProcessBuffer with guard words behind the
// room the host must leave, and streams cut into chosen buffer sizes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "host/buffers.h"
#include "host/exports.h"
#include "host/record.h"
#include "host/table.h"
#include "state/dsp_state.h"
#include "state/param_set.h"
#include "tests/support/test_host.h"

namespace qvtest {

constexpr uint32_t kRoomFrames = qv::kMaxHeldFrames;  // what the host leaves behind every buffer
constexpr uint32_t kGuardSamples = 64;

template <typename S>
constexpr S GuardWord() {
    return static_cast<S>(sizeof(S) == 2 ? 0x5AA5 : 0x5AA5C33C);
}

// One buffer of interleaved frames through FxProcessBuffer; returns what the
// plug-in left in it (the length it reported). Checks that nothing was
// written past the returned length, into the room or past it.
template <typename S>
std::vector<S> SendBuffer(TestHost& h, int32_t slot, const std::vector<S>& in, uint32_t position = 0) {
    const size_t room = 2 * kRoomFrames;
    std::vector<S> buf(in);
    buf.resize(in.size() + room + kGuardSamples, GuardWord<S>());
    h.Set(qv::kRecBufferBytes, static_cast<int32_t>(in.size() * sizeof(S)));
    h.Set(qv::kRecProcessSwitch, 2);
    h.Set(qv::kRecSampleFormat, qv::WordOf(qv::SampleTraits<S>::kFormat));
    h.Set(qv::kRecBufferPosition, static_cast<int32_t>(position));
    FxProcessBuffer(slot, buf.data());
    const size_t out = static_cast<uint32_t>(h.Get(qv::kRecBufferBytes)) / sizeof(S);
    EXPECT_LE(out, in.size() + room);
    for (size_t i = out < in.size() ? in.size() : out; i < buf.size(); ++i)
        if (buf[i] != GuardWord<S>()) {
            ADD_FAILURE() << "written past the returned length at sample " << i << " (returned " << out << ")";
            break;
        }
    buf.resize(out);
    return buf;
}

// The same audio cut into buffers of the given frame counts (repeated in turn
// until the audio is used up); returns the concatenated output. With `key`,
// the assignment is keyed from a host channel (KeySource 3 or more) and the
// matching stretch of the key is written into the KeyBuffer before each
// buffer, as the host does.
template <typename S>
std::vector<S> SendStream(TestHost& h, int32_t slot, const std::vector<S>& audio, const std::vector<uint32_t>& frames,
                          const std::vector<S>* key = nullptr) {
    std::vector<S> out;
    size_t at = 0;  // samples
    for (size_t k = 0; at < audio.size(); ++k) {
        size_t n = 2 * frames[k % frames.size()];
        if (n > audio.size() - at) n = audio.size() - at;
        std::vector<S> piece(audio.begin() + static_cast<std::ptrdiff_t>(at),
                             audio.begin() + static_cast<std::ptrdiff_t>(at + n));
        if (key) std::memcpy(qv::g_keyBuffer, key->data() + at, n * sizeof(S));
        std::vector<S> got = SendBuffer(h, slot, piece, static_cast<uint32_t>(at / 2));
        out.insert(out.end(), got.begin(), got.end());
        at += n;
    }
    return out;
}

// An assignment on host channel `channel` in the given format, its
// parameters set by RemoteSet (ParamNumber, value), then a real-time pass
// started so FullRefresh derives everything.
inline int32_t MakeAssignment(TestHost& h, int32_t format, std::initializer_list<std::pair<int32_t, int32_t>> params,
                              int32_t channel = 0) {
    int32_t slot = h.Create(channel, format);
    for (auto [n, v] : params) h.RemoteSet(slot, n, v);
    h.Start(slot, format, 1);
    return slot;
}

// Interleaved frames from per-channel generators.
template <typename S, class L, class R>
std::vector<S> Frames(size_t n, L left, R right) {
    std::vector<S> v(2 * n);
    for (size_t i = 0; i < n; ++i) {
        v[2 * i] = static_cast<S>(left(i));
        v[2 * i + 1] = static_cast<S>(right(i));
    }
    return v;
}

// A realistic test signal: tones of different pitch on the two channels with
// a little noise, loud for `burst` frames then quiet for as long, so a gate
// opens and closes and a compressor works on the loud parts. Peaks reach
// about 90 % of full scale.
template <typename S>
std::vector<S> TestSignal(size_t frames, uint32_t seed = 1, size_t burst = 3000) {
    const double full = sizeof(S) == 2 ? 32767.0 : 8388607.0;
    uint32_t state = seed * 2654435761u + 12345u;
    auto noise = [&] {
        state = state * 1664525u + 1013904223u;
        return (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.04;
    };
    std::vector<S> v(2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        double env = (i / burst) % 2 == 0 ? 0.85 : 0.03;
        double t = static_cast<double>(i) / 44100.0;
        v[2 * i] = static_cast<S>(full * (env * std::sin(2 * 3.14159265358979 * 441.0 * t) + noise()));
        v[2 * i + 1] = static_cast<S>(full * (env * std::sin(2 * 3.14159265358979 * 157.0 * t + 1.0) + noise()));
    }
    return v;
}

}  // namespace qvtest
