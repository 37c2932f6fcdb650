// The host's transport in the process context: while it plays, the pieces
// count from the timeline's frame 0, so a take comes out the same however
// long the host ran before it and in whatever blocks; jumps (locates, loops)
// in random blocks give the same output every time; stopped, with no context
// or at a project time no timeline reaches, the pieces count from the
// activation as before. For the standard plug-in and the low-latency one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "test_support.h"

namespace qvvst3::test {
namespace {

struct Plugin {
    const char* name;
    const char* which;  // the processor class, "" the standard one
    uint32_t latency;
};
const Plugin kPlugins[] = {{"standard", "", kLatency}, {"low latency", kLowLatencyClass, kLowLatency}};

// The gate and the compressor, and the standard plug-in's limiter with the
// normalizer.
std::unique_ptr<Instance> Ready(const Plugin& p, double rate) {
    auto inst = NewInstance(p.which);
    if (!inst) return inst;
    if (*p.which == '\0')
        SetChain(*inst);
    else
        SetByText(*inst, {{kGateOn, "On"},
                          {kGateThreshold, "-45"},
                          {kGateFloor, "-30"},
                          {kCompOn, "On"},
                          {kCompThreshold, "-24"},
                          {kCompRatio, "4"}});
    if (!inst->Activate(rate)) return nullptr;
    return inst;
}

// A stretch of the timeline the host plays: `frames` frames of the material
// from its frame `from` (silence outside it) at the timeline's frame
// `position`; `playing` false: the transport stands still there.
struct Stretch {
    int64_t position, from;
    uint32_t frames;
    bool playing = true;
};

// What the process context says.
enum class Context {
    kTransport,  // the transport as it is: playing or not, the project time of each block
    kNone,       // no context
    kStopped,    // the project times, never playing
    kBeyond,     // playing, the project times counting on from 2^62, where none is taken
    kBefore,     // the same from -2^62 down
    kLargest,    // playing, always at the largest project time
    kSmallest,   // playing, always at the smallest
};

// The stretches through a fresh instance in random blocks (`seed`, up to
// `maxBlock`), each block within one stretch (the context is the block's).
// The host compensates the latency as hosts do, running the input that far
// ahead of its transport: the input of the timeline's frame F goes with the
// transport at F - latency.
Stereo Play(const Plugin& p, const Stereo& material, const std::vector<Stretch>& stretches, double rate, uint32_t seed,
            uint32_t maxBlock, Context how = Context::kTransport) {
    size_t total = 0;
    for (const Stretch& s : stretches) total += s.frames;
    Stereo in(total), out(total);
    std::vector<size_t> starts;
    size_t at = 0;
    for (const Stretch& s : stretches) {
        starts.push_back(at);
        for (uint32_t i = 0; i < s.frames; ++i, ++at)
            for (int c = 0; c < 2; ++c) {
                const int64_t f = s.from + i;
                in.ch[c][at] =
                    f >= 0 && f < static_cast<int64_t>(material.Frames()) ? material.ch[c][static_cast<size_t>(f)] : 0;
            }
    }
    auto inst = Ready(p, rate);
    if (!inst) {
        ADD_FAILURE() << "no instance";
        return out;
    }
    v3_process_context ctx{};
    ctx.sample_rate = rate;
    inst->SetContext(how == Context::kNone ? nullptr : &ctx);
    Random rng(seed);
    size_t k = 0;
    for (size_t done = 0; done < total;) {
        while (done >= starts[k] + stretches[k].frames) ++k;
        const Stretch& s = stretches[k];
        const auto n = static_cast<uint32_t>(std::min<size_t>(rng.Between(1, maxBlock), starts[k] + s.frames - done));
        const int64_t transport = s.position + static_cast<int64_t>(done - starts[k]) - p.latency;
        ctx.state = s.playing && how != Context::kStopped ? V3_PROCESS_CTX_PLAYING : 0;
        ctx.project_time_in_samples = transport;
        ctx.continuous_time_in_samples = static_cast<int64_t>(done);
        if (how == Context::kBeyond) ctx.project_time_in_samples = (int64_t{1} << 62) + static_cast<int64_t>(done);
        if (how == Context::kBefore) ctx.project_time_in_samples = -(int64_t{1} << 62) - static_cast<int64_t>(done);
        if (how == Context::kLargest) ctx.project_time_in_samples = std::numeric_limits<int64_t>::max();
        if (how == Context::kSmallest) ctx.project_time_in_samples = std::numeric_limits<int64_t>::min();
        EXPECT_EQ(inst->Process(in, nullptr, out, done, n), V3_OK);
        done += n;
    }
    return out;
}

size_t DifferingFrames(const Stereo& a, size_t aFrom, const Stereo& b, size_t bFrom, size_t frames) {
    size_t n = 0;
    for (size_t i = 0; i < frames; ++i)
        n += a.ch[0][aFrom + i] != b.ch[0][bFrom + i] || a.ch[1][aFrom + i] != b.ch[1][bFrom + i];
    return n;
}

// A take played from the timeline's frame 0 comes out as the same take
// rendered from the activation (the tool's render, which
// vst3_render_matches_tool checks: in buffers of 1024, and of 256 for the
// low-latency plug-in), however long the host pre-rolled before it and in
// whatever blocks. Stopped, with no context, or with project times no
// timeline reaches, a pre-roll moves the pieces as before.
TEST(Transport, PiecesCountFromTheTimelinesStart) {
    for (const Plugin& p : kPlugins)
        for (double rate : {48000.0, 44100.0}) {
            SCOPED_TRACE(std::string(p.name) + " at " + std::to_string(rate));
            const size_t frames = 100000;
            const Stereo take = Material(frames, static_cast<uint32_t>(rate), 31);
            Stereo reference;
            {
                auto inst = Ready(p, rate);
                ASSERT_TRUE(inst);
                Stereo padded = take;
                for (auto& c : padded.ch) c.resize(frames + p.latency, 0.0f);
                ASSERT_TRUE(Render(*inst, padded, nullptr, {0, 5, 3000}, reference));
            }
            uint32_t seed = 40;
            for (int64_t preRoll : {0, 25, 281, 537, 985, 5000}) {
                for (uint32_t maxBlock : {64u, 4096u}) {
                    const Stereo out =
                        Play(p, take, {{-preRoll, -preRoll, static_cast<uint32_t>(preRoll + frames + p.latency)}}, rate,
                             seed++, maxBlock);
                    EXPECT_EQ(
                        DifferingFrames(out, static_cast<size_t>(preRoll) + p.latency, reference, p.latency, frames),
                        0u)
                        << "pre-roll " << preRoll << ", blocks up to " << maxBlock;
                }
            }
            // No position taken: the pieces count from the activation, 500
            // frames before the take, the same whatever the context says.
            const std::vector<Stretch> preRolled = {{-500, -500, static_cast<uint32_t>(500 + frames + p.latency)}};
            const Stereo free = Play(p, take, preRolled, rate, 3, 4096, Context::kNone);
            const size_t moved = DifferingFrames(free, 500 + p.latency, reference, p.latency, frames);
            std::printf("%s, no position, a pre-roll of 500 frames at %g Hz: %zu of %zu frames differ\n", p.name, rate,
                        moved, frames);
            EXPECT_GT(moved, 100u);
            for (auto [what, how] :
                 {std::pair{"stopped", Context::kStopped}, std::pair{"from 2^62", Context::kBeyond},
                  std::pair{"from -2^62 down", Context::kBefore}, std::pair{"the largest time", Context::kLargest},
                  std::pair{"the smallest time", Context::kSmallest}}) {
                const Stereo out = Play(p, take, preRolled, rate, 4, 700, how);
                EXPECT_TRUE(out == free) << what << ": " << FirstDifference(out, free);
            }
        }
}

// Random jumps of the transport (loops, locates, stops) in random blocks: the
// same output whatever the blocks; and not the output of a host that gives
// no position (the jumps were taken).
TEST(Transport, RandomJumpsInRandomBlocks) {
    const double rate = 44100;
    const Stereo material = Material(60000, 44100, 33);
    for (const Plugin& p : kPlugins) {
        Random rng(34);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(p.name) + ", round " + std::to_string(round));
            std::vector<Stretch> stretches;
            int64_t position = 0;
            for (int j = 0; j < 12; ++j) {
                const uint32_t length = rng.Between(1, 6000);
                const bool playing = rng.Next() % 5 != 0;
                stretches.push_back({position, position, length, playing});
                // On from where it is, or a jump anywhere (before the start too).
                position = rng.Next() % 3 == 0 ? position + (playing ? length : 0)
                                               : static_cast<int64_t>(rng.Between(0, 60000)) - 3000;
            }
            stretches.push_back({position, position, p.latency});
            size_t total = 0;
            for (const Stretch& s : stretches) total += s.frames;
            const Stereo first = Play(p, material, stretches, rate, 100 + round, 2048);
            EXPECT_TRUE(AllNormal(first));
            EXPECT_GT(NonZero(first), 10000u);
            for (uint32_t maxBlock : {1u, 64u, 700u, 8192u}) {
                const Stereo again = Play(p, material, stretches, rate, maxBlock + round, maxBlock);
                EXPECT_EQ(DifferingFrames(first, 0, again, 0, total), 0u) << "blocks up to " << maxBlock;
            }
            const Stereo free = Play(p, material, stretches, rate, 7, 2048, Context::kNone);
            EXPECT_GT(DifferingFrames(first, 0, free, 0, total), 0u) << "the jumps changed nothing";
        }
    }
}

}  // namespace
}  // namespace qvvst3::test
