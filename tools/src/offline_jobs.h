// The panel's two offline functions run over a file: an offline pass
// (TransportState 5) over the marked section, armed as the options menu
// arms it, with the results read back the way the panel shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "preset.h"
#include "state/sample_format.h"
#include "tool_host.h"

namespace qvtool {

struct Section {
    double startSeconds = 0;
    double endSeconds = -1;  // -1: to the end of the file
};

struct PeakEntry {
    uint32_t value = 0, position = 0;
    std::string line;  // the list window's text, tabs included
};

struct PeaksResult {
    std::vector<PeakEntry> entries;                      // always 50
    qv::SampleFormat format = qv::SampleFormat::k16Bit;  // of the pass: the list's full scale
    uint32_t sampleRate = 0;
    int64_t frames = 0;
};

PeaksResult FindPeaks(const std::string& path, const Preset& preset, const Section& sec, uint32_t bufferFrames);
std::string PeaksText(const PeaksResult& r);
std::string PeaksCsv(const PeaksResult& r);
std::string PeaksJson(const PeaksResult& r);

struct SplitEntry {
    uint32_t position;
    int kind;  // 1 silence begins, 0 sound begins
};

struct SilenceResult {
    int mode = 1;  // 1 automatic, 2 split/mark
    std::vector<SplitEntry> splits;
    std::vector<EditCommand> commands;
    std::vector<std::string> messages;                // message boxes the plug-in showed
    std::vector<std::pair<int64_t, int64_t>> silent;  // [start, end) frames
    uint32_t sampleRate = 0;
    int64_t markStart = 0, markEnd = 0;
};

SilenceResult RemoveSilence(const std::string& path, const Preset& preset, int mode, const Section& sec,
                            uint32_t bufferFrames);
std::string SilenceCommandsText(const SilenceResult& r);
std::string SilenceLabels(const SilenceResult& r);
// The file with the silent stretches cut out; returns the frames written.
int64_t WriteWithoutSilence(const std::string& in, const std::string& out, const SilenceResult& r);

}  // namespace qvtool
