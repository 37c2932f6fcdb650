#include "render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>

#include "audio_io.h"
#include "dsp/fixed_point.h"
#include "envelope.h"
#include "tool_error.h"
#include "tool_host.h"

namespace qvtool {

namespace {

constexpr uint32_t kHeld = qv::kMaxHeldFrames;  // the limiter holds at most this many frames

double DbOf(int64_t peak, qv::SampleFormat format) {
    double fs = static_cast<double>(qv::FullScaleOf(format));
    return peak > 0 ? 20.0 * std::log10(static_cast<double>(peak) / fs) : -INFINITY;
}

struct Source {
    std::unique_ptr<AudioReader> reader;
    qv::SampleFormat fileFormat = qv::SampleFormat::k16Bit;
    int64_t frames = 0, read = 0;
    // This cycle's frames in the plug-in's layout for the session (16-bit
    // samples or 32-bit words), allocated once: key files, and tracks whose
    // channel another track keys from.
    std::vector<uint8_t> block;
    size_t blockFrames = 0;  // real frames in the block (the rest is silence)
    template <typename S>
    S* Block() {
        return reinterpret_cast<S*>(block.data());
    }
};

struct Track {
    Source src;
    std::unique_ptr<AudioWriter> writer;
    std::unique_ptr<EnvelopeRecorder> env;
    int32_t slot = -1;
    int32_t keyChannel = -1;
    int64_t written = 0;
    bool drainStarted = false;
};

// This cycle's frames of a source into `block` (frames long).
template <typename S>
void FillBlock(Source& s, S* block, size_t frames) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), s.frames - s.read));
    const size_t got = want ? s.reader->ReadFrames(block, want) : 0;
    // Past the end of the file the block is silence.
    if (got < frames) std::memset(block + 2 * got, 0, (frames - got) * 2 * sizeof(S));
    s.read += static_cast<int64_t>(got);
    s.blockFrames = got;
    if (got < want) s.frames = s.read;  // the file was shorter than it said
}

// The session's cycles, in the session's sample type, until every track has
// written as many frames as it read.
template <typename S>
void Play(std::vector<Track>& tracks, std::vector<Source>& keys, ToolHost& host, const RenderOptions& opt,
          int64_t longest, uint32_t rate) {
    constexpr int32_t format = qv::WordOf(qv::SampleTraits<S>::kFormat);  // the host's word
    constexpr size_t frameBytes = qv::SampleTraits<S>::kFrameBytes;
    const uint32_t N = opt.bufferFrames;
    // A track's input is read straight into the host's buffer, as a host
    // plays it, unless another track keys from its channel: then the
    // unprocessed input is kept in a block of its own for the key.
    std::vector<bool> keyed(tracks.size(), false);
    for (auto& t : tracks)
        if (t.keyChannel >= 0 && t.keyChannel < static_cast<int32_t>(tracks.size()))
            keyed[static_cast<size_t>(t.keyChannel)] = true;
    // The host's buffer: room for the frames the limiter may hand back late.
    std::vector<S> buffer(2 * (N + kHeld) + 16);
    for (size_t i = 0; i < tracks.size(); ++i) tracks[i].src.block.resize(keyed[i] ? N * frameBytes : 0);
    for (auto& k : keys) k.block.resize(N * frameBytes);
    const bool bar = opt.progress && isatty(2) && longest > 30LL * rate;
    int lastPct = -1;

    int64_t position = 0;
    auto nextTick = std::chrono::steady_clock::now();
    for (;;) {
        bool pending = false;
        for (auto& t : tracks) pending |= t.written < t.src.frames;
        if (!pending) break;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (keyed[i]) FillBlock<S>(tracks[i].src, tracks[i].src.Block<S>(), N);
        for (auto& k : keys) FillBlock<S>(k, k.Block<S>(), N);
        for (size_t i = 0; i < tracks.size(); ++i) {
            Track& t = tracks[i];
            Source& s = t.src;
            S* in = keyed[i] ? s.Block<S>() : buffer.data();
            if (!keyed[i]) FillBlock<S>(s, in, N);
            if (t.written < s.frames && s.blockFrames < N && !t.drainStarted) {
                // The drain: one frame of the other polarity ends the half-wave the
                // limiter holds, and the silence after it pushes every held frame out.
                in[2 * s.blockFrames] = in[2 * s.blockFrames + 1] = -1;
                t.drainStarted = true;
            }
            // A track that is done still plays silence in the session.
            if (t.env) t.env->AddInput(in, s.blockFrames);
            if (t.keyChannel >= 0 && host.KeyBuffer()) {
                const Source* key = nullptr;
                if (t.keyChannel < static_cast<int32_t>(tracks.size()))
                    key = &tracks[static_cast<size_t>(t.keyChannel)].src;
                else if (t.keyChannel < static_cast<int32_t>(tracks.size() + keys.size()))
                    key = &keys[static_cast<size_t>(t.keyChannel) - tracks.size()];
                if (key)
                    std::memcpy(host.KeyBuffer(), key->block.data(), N * frameBytes);
                else
                    std::memset(host.KeyBuffer(), 0, N * frameBytes);
            }
            if (in != buffer.data()) std::memcpy(buffer.data(), in, N * frameBytes);
            uint32_t bytes = host.Process(t.slot, buffer.data(), static_cast<uint32_t>(N * frameBytes), format,
                                          static_cast<uint32_t>(position));
            size_t frames = std::min<size_t>(bytes / frameBytes, N + kHeld);
            size_t keep = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(frames), s.frames - t.written));
            if (keep) {
                t.writer->Write(buffer.data(), keep);
                if (t.env) t.env->AddOutput(buffer.data(), keep);
                t.written += static_cast<int64_t>(keep);
            }
        }
        position += N;
        // The host reports its play position on its display timer, in real
        // time, not per buffer: here every 20 ms of wall-clock time.
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick) {
            host.Tick(static_cast<uint32_t>(position));
            nextTick = now + std::chrono::milliseconds(20);
        }
        if (bar) {
            int pct = static_cast<int>(std::min<int64_t>(100, position * 100 / longest));
            if (pct != lastPct) {
                lastPct = pct;
                std::fprintf(stderr, "\r[%-40s] %3d%%", std::string(static_cast<size_t>(pct * 40 / 100), '#').c_str(),
                             pct);
            }
        }
        if (position > longest + 4 * static_cast<int64_t>(N + kHeld))
            throw ToolError("the plug-in kept back more frames than the limiter can hold");
    }
    if (bar) std::fprintf(stderr, "\r%60s\r", "");
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

RenderResult RenderSession(const std::vector<TrackSpec>& specs, const RenderOptions& opt) {
    if (specs.empty()) throw ToolError("nothing to render");
    if (opt.bufferFrames < 1 || opt.bufferFrames > kMaxBufferFrames)
        throw ToolError("option --buffer: " + std::to_string(opt.bufferFrames) + " frames is outside 1.." +
                        std::to_string(kMaxBufferFrames));
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();

    std::vector<Track> tracks(specs.size());
    std::vector<Source> keys;  // key files, host channels after the tracks
    for (size_t i = 0; i < specs.size(); ++i) {
        Track& t = tracks[i];
        t.src.reader = std::make_unique<AudioReader>(specs[i].input);
        const AudioInfo& in = t.src.reader->Info();
        t.src.fileFormat = in.format;
        t.src.frames = in.frames;
        if (in.converted)
            Warn("'" + specs[i].input + "' is " + in.encoding + "; rendering it as " + qv::NameOf(in.format) + " PCM");
    }
    const uint32_t rate = tracks[0].src.reader->Info().sampleRate;
    const qv::SampleFormat format = tracks[0].src.fileFormat;  // the session's sample format
    for (size_t i = 0; i < specs.size(); ++i) {
        const AudioInfo& in = tracks[i].src.reader->Info();
        if (in.sampleRate != rate)
            throw ToolError("'" + specs[i].input + "' runs at " + std::to_string(in.sampleRate) +
                            " Hz, the session at " + std::to_string(rate) + " Hz");
        if (in.format != format)
            Warn("'" + specs[i].input + "' is rendered and written as " + qv::NameOf(format) +
                 " PCM, the session's format");
        if (!specs[i].keyFile.empty()) {
            Source k;
            k.reader = std::make_unique<AudioReader>(specs[i].keyFile);
            if (k.reader->Info().sampleRate != rate)
                throw ToolError("key file '" + specs[i].keyFile + "' runs at " +
                                std::to_string(k.reader->Info().sampleRate) + " Hz, the session at " +
                                std::to_string(rate) + " Hz");
            k.fileFormat = k.reader->Info().format;
            k.frames = k.reader->Info().frames;
            keys.push_back(std::move(k));
        }
    }
    int64_t longest = 0;
    for (auto& t : tracks) longest = std::max(longest, t.src.frames);

    // Bus order: a bus only carries the sends of tracks processed earlier in the cycle.
    for (size_t i = 0; i < specs.size(); ++i) {
        int32_t src = specs[i].preset.keySource;
        if (src != 1 && src != 2) continue;
        bool fed = false;
        for (size_t j = 0; j < i; ++j) fed |= specs[j].preset.p.v[qv::KeySend] == src;
        if (!fed)
            Warn("track " + std::to_string(i + 1) + " keys from bus " + (src == 1 ? "A" : "B") +
                 ", but no track before it sends there: its key is silent");
    }

    const uint32_t N = opt.bufferFrames;
    ToolHost host(rate, N);
    std::vector<Preset> presets(specs.size());
    size_t keyIndex = 0;
    for (size_t i = 0; i < specs.size(); ++i) {
        Track& t = tracks[i];
        presets[i] = specs[i].preset;
        if (!specs[i].keyFile.empty()) {
            // The key file plays on the first host channel after the tracks' own.
            presets[i].keySource = static_cast<int32_t>(specs.size() + keyIndex++) + 3;
        }
        t.slot = host.Create(static_cast<int32_t>(i), qv::WordOf(format));
        if (t.slot < 0) throw ToolError("the plug-in refused assignment " + std::to_string(i + 1));
        if (!host.Load(t.slot, PresetToChunk(presets[i])))
            throw ToolError("the plug-in refused the settings of track " + std::to_string(i + 1));
        t.writer = std::make_unique<AudioWriter>(specs[i].output, rate, t.src.reader->Info().channels, format,
                                                 t.src.reader->Info().majorType);
        if (opt.measure || !specs[i].plot.empty())
            t.env = std::make_unique<EnvelopeRecorder>(t.src.frames, rate, format);
    }
    for (auto& t : tracks) {
        t.keyChannel = host.Start(t.slot, qv::WordOf(format), 1);
        if (t.keyChannel >= static_cast<int32_t>(specs.size() + keys.size()))
            Warn("a track keys from host channel " + std::to_string(t.keyChannel + 1) +
                 ", which is not in this session: its key is silent");
    }

    qv::ForSampleType(format, [&]<typename S>() { Play<S>(tracks, keys, host, opt, longest, rate); });
    for (auto& t : tracks) host.Stop(t.slot);

    RenderResult r;
    r.sampleRate = rate;
    r.frames = longest;
    for (size_t i = 0; i < tracks.size(); ++i) {
        Track& t = tracks[i];
        t.writer->Commit();
        TrackResult tr;
        tr.frames = t.written;
        tr.format = format;
        if (t.env) {
            tr.peakInDb = DbOf(t.env->PeakIn(), format);
            tr.peakOutDb = DbOf(t.env->PeakOut(), format);
            tr.maxReductionDb = t.env->MaxGainReductionDb();
        }
        if (!specs[i].plot.empty()) t.env->WritePng(specs[i].plot, specs[i].input + "  ->  " + specs[i].output);
        r.tracks.push_back(tr);
    }
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.cpuSeconds = CpuSeconds() - cpu0;
    return r;
}

std::string RenderSummary(const std::vector<TrackSpec>& specs, const RenderResult& r) {
    std::ostringstream o;
    char line[512];
    for (size_t i = 0; i < r.tracks.size(); ++i) {
        const TrackResult& t = r.tracks[i];
        std::snprintf(line, sizeof line,
                      "%s -> %s: %lld frames (%.2f s, %s), peak in %.2f dBFS, peak out %.2f dBFS, "
                      "largest gain reduction %s\n",
                      specs[i].input.c_str(), specs[i].output.c_str(), static_cast<long long>(t.frames),
                      static_cast<double>(t.frames) / r.sampleRate, qv::NameOf(t.format), t.peakInDb, t.peakOutDb,
                      t.maxReductionDb >= 119.9
                          ? "to silence"
                          : (std::to_string(static_cast<int>(std::lround(t.maxReductionDb * 10)) / 10) + "." +
                             std::to_string(static_cast<int>(std::lround(t.maxReductionDb * 10)) % 10) + " dB")
                                .c_str());
        o << line;
    }
    const double audio = static_cast<double>(r.frames) / r.sampleRate;
    std::snprintf(line, sizeof line, "time %.3f s, %.0fx real time\n", r.seconds,
                  r.seconds > 0 ? audio / r.seconds : 0.0);
    o << line;
    return o.str();
}

}  // namespace qvtool
