// Audio files through libsndfile, as the stereo buffers the plug-in takes:
// 16-bit PCM files run in the 16-bit sample format, 24-bit PCM in the 24-bit
// one; other encodings are converted to the nearer of the two. Mono is read as two equal
// channels and written back as one. Output goes to a temporary name beside
// the target and is renamed only when it is complete.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "state/sample_format.h"

namespace qvtool {

struct AudioInfo {
    int64_t frames = 0;
    uint32_t sampleRate = 0;
    int channels = 0;                                    // 1 or 2
    qv::SampleFormat format = qv::SampleFormat::k16Bit;  // the plug-in's sample format
    int majorType = 0;                                   // libsndfile container (SF_FORMAT_WAV, ...)
    bool converted = false;                              // the file's encoding was neither 16- nor 24-bit PCM
    std::string encoding;                                // for messages: "16-bit PCM", "32-bit float", ...
};

class AudioReader {
public:
    // Opens and checks the file; a ToolError names the file and the reason.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    const AudioInfo& Info() const { return info_; }
    const std::string& Path() const { return path_; }
    // Reads up to `frames` frames as interleaved stereo in the scale of
    // `format` (16-bit or 24-bit values); returns the frames read.
    size_t Read(int32_t* stereo, size_t frames, qv::SampleFormat format);
    // The same straight into the plug-in's buffer layout: 16-bit samples
    // (int16_t) or 32-bit words holding 24-bit values (int32_t). A file of
    // the other width is read in its own and scaled (16-bit values times
    // 256, 24-bit ones shifted right by 8); 16-bit PCM read as 16-bit
    // samples passes through no other sample type.
    template <typename S>
    size_t ReadFrames(S* stereo, size_t frames);
    void Seek(int64_t frame);

private:
    // What the staged frames are: 32-bit values from libsndfile, 16-bit
    // samples, or the file's own bytes of 24-bit little-endian PCM.
    enum class Stage { kInt, kShort, kBytes24 };
    size_t ReadShort(int16_t* stereo, size_t frames);
    size_t ReadBytes24(int32_t* stereo, size_t frames);
    // Staged frames not handed out yet are given back to the file, so that
    // the next read may stage another kind.
    void StageAs(Stage kind);

    std::string path_;
    SNDFILE* sf_ = nullptr;
    AudioInfo info_;
    bool bytes24_ = false;  // 24-bit PCM whose bytes this machine reads as they are
    int32_t* scratch_ = nullptr;
    size_t scratchFrames_ = 0;
    std::vector<int16_t> shortStage_;
    std::vector<uint8_t> byteStage_;
    std::vector<double> dscratch_;
    size_t rawFrames_ = 0, rawPos_ = 0;  // frames staged, frames handed out
    Stage staged_ = Stage::kInt;
};

template <>
size_t AudioReader::ReadFrames<int16_t>(int16_t* stereo, size_t frames);
template <>
size_t AudioReader::ReadFrames<int32_t>(int32_t* stereo, size_t frames);

constexpr size_t kStageFrames = 32768;  // file reads and writes go in pieces of this size

class AudioWriter {
public:
    // channels 1 or 2; the format's PCM: 16-bit or 24-bit. The
    // container comes from the file name (.wav .aiff .flac .w64 .caf .au),
    // else `fallbackMajor`.
    AudioWriter(const std::string& path, uint32_t sampleRate, int channels, qv::SampleFormat format, int fallbackMajor);
    ~AudioWriter();  // without Commit the temporary file is removed
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Interleaved stereo in the scale of the writer's format; 24-bit values
    // beyond full scale are clipped to it (the file cannot hold them).
    void Write(const int32_t* stereo, size_t frames);
    // 16-bit samples for a 16-bit file: they pass through no other type.
    void Write(const int16_t* stereo, size_t frames);
    void Commit();
    const std::string& Path() const { return path_; }

private:
    enum class Stage { kInt, kShort, kBytes24 };
    std::string path_, temp_;
    SNDFILE* sf_ = nullptr;
    int channels_;
    qv::SampleFormat format_;
    bool bytes24_ = false;  // 24-bit PCM written as the file's own little-endian bytes
    void Flush();
    void StageAs(Stage kind);
    int32_t* scratch_ = nullptr;
    size_t scratchFrames_ = 0;
    std::vector<int16_t> shortStage_;
    std::vector<uint8_t> byteStage_;
    size_t staged_ = 0;
    Stage kind_ = Stage::kInt;
    bool committed_ = false;
};

// Container type named by a file's extension, 0 when unknown.
int MajorTypeForName(const std::string& path);

}  // namespace qvtool
