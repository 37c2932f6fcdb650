// Rendering: input files through the plug-in in a real-time pass, as the
// host plays a session. Each track is an assignment on its own host
// channel, processed in track order within each cycle (the host's ascending
// channel order), so a track's key send reaches the tracks after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "preset.h"
#include "state/sample_format.h"

namespace qvtool {

struct TrackSpec {
    std::string input, output;
    Preset preset;
    std::string keyFile;  // optional: delivered into the key buffer as a host channel
    std::string plot;     // optional PNG
};

struct RenderOptions {
    uint32_t bufferFrames = 1024;
    bool progress = false;  // a bar on standard error
    bool measure = true;    // peaks and gain reduction for the summary
};

struct TrackResult {
    int64_t frames = 0;
    double peakInDb = 0, peakOutDb = 0, maxReductionDb = 0;
    qv::SampleFormat format = qv::SampleFormat::k16Bit;
};

struct RenderResult {
    std::vector<TrackResult> tracks;
    uint32_t sampleRate = 0;
    int64_t frames = 0;  // the longest track
    double seconds = 0;  // wall-clock time taken
    double cpuSeconds = 0;
};

constexpr uint32_t kMaxBufferFrames = 8192;

RenderResult RenderSession(const std::vector<TrackSpec>& tracks, const RenderOptions& opt);

// The summary lines the render command prints.
std::string RenderSummary(const std::vector<TrackSpec>& tracks, const RenderResult& r);

}  // namespace qvtool
