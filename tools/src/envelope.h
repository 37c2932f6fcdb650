// Level of a render over time, gathered while it streams: per plot column
// the waveform's range and peak level of the input and of the output, and
// the gain reduction (output level against input level, in 10 ms blocks).
// Memory is fixed by the column count, whatever the length.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "state/sample_format.h"

namespace qvtool {

class EnvelopeRecorder {
public:
    EnvelopeRecorder(int64_t totalFrames, uint32_t sampleRate, qv::SampleFormat format, int columns = 1240);

    // Frames in order (16-bit samples or 32-bit words); input and output
    // each count from frame 0.
    template <typename S>
    void AddInput(const S* stereo, size_t frames) {
        Add(stereo, frames, false);
    }
    template <typename S>
    void AddOutput(const S* stereo, size_t frames) {
        Add(stereo, frames, true);
    }

    // Largest reduction over the blocks whose input is above -60 dBFS, in dB (>= 0).
    double MaxGainReductionDb() const { return maxReduction_; }
    // Peaks in sample units.
    int64_t PeakIn() const { return peakIn_; }
    int64_t PeakOut() const { return peakOut_; }
    double FullScale() const { return fullScale_; }

    // The picture: waveform, level in dBFS and gain reduction, over a time axis.
    void WritePng(const std::string& path, const std::string& title) const;

private:
    struct Column {
        int32_t inMin = 0, inMax = 0, outMin = 0, outMax = 0;
        double grSum = 0, grMin = 0;  // dB, <= 0
        int32_t grCount = 0;
        double inBlockMax = 0, outBlockMax = 0;  // block RMS, as a fraction of full scale
    };
    template <typename S>
    void Add(const S* stereo, size_t frames, bool output);
    void FinishBlock(int64_t block, double energy, bool output);

    int64_t total_;
    uint32_t rate_;
    double fullScale_;
    int64_t framesPerColumn_, blockFrames_;
    std::vector<Column> cols_;
    int64_t pos_[2] = {0, 0};
    double energy_[2] = {0, 0};
    // Input block energies waiting for the matching output block (the
    // limiter returns its frames late).
    std::vector<double> pending_;
    std::vector<int64_t> pendingBlock_;
    int64_t peakIn_ = 0, peakOut_ = 0;
    double maxReduction_ = 0;
};

}  // namespace qvtool
