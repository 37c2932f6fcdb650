/*
 * Converts between sound files and float Stereo buffers through libsndfile, and matches parameter
 * names given as text. Reading and writing share one scale for integer samples, a 24-bit word over
 * 2^23, so a 24-bit file that is read and written back keeps its words. Both directions move all
 * frames in one call and close the file before they judge the frame count, so the handle is
 * released on a short transfer too.
 */
#include "audio_file.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace qvhost {

bool ReadAudio(const std::string& path, Audio* out, std::string* error) {
    // Zeroed because libsndfile wants format to be 0 when it opens a file for reading, headerless
    // raw data aside.
    SF_INFO info = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) {
        *error = "cannot read " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        sf_close(f);
        *error = path + ": only mono and stereo files";
        return false;
    }
    Audio a;
    a.channels = info.channels;
    a.rate = info.samplerate;
    // The mask drops the container and byte-order bits; files of doubles count as float and are
    // narrowed by the float read.
    const int sub = info.format & SF_FORMAT_SUBMASK;
    a.isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    const size_t frames = static_cast<size_t>(info.frames);
    a.s = Stereo(frames);
    std::vector<float> f32;
    std::vector<int> i32;
    bool whole = true;
    if (a.isFloat) {
        f32.resize(frames * info.channels);
        whole = sf_readf_float(f, f32.data(), info.frames) == info.frames;
    } else {
        // libsndfile's ints hold the word in the top bits: the 24-bit word is >> 8.
        i32.resize(frames * info.channels);
        whole = sf_readf_int(f, i32.data(), info.frames) == info.frames;
    }
    sf_close(f);
    if (!whole) {
        *error = path + ": short read";
        return false;
    }
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) {
            // Samples are interleaved: the right sample of stereo frame 3 is at 3 * 2 + 1 = 7,
            // while in a mono file both channels take index 3.
            const size_t at = i * info.channels + (info.channels == 2 ? c : 0);
            // A 16-bit sample of 16384 arrives as 16384 * 65536 = 1073741824; >> 8 makes it
            // 4194304, and over 2^23 that is 0.5.
            a.s.ch[c][i] = a.isFloat ? f32[at] : static_cast<float>(i32[at] >> 8) / 8388608.0f;
        }
    *out = std::move(a);
    return true;
}

// channels must not exceed 2, since it indexes s.ch.
bool WriteAudio(const std::string& path, const Stereo& s, int channels, int rate, bool asFloat, std::string* error) {
    SF_INFO info = {};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | (asFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        *error = "cannot write " + path + ": " + sf_strerror(nullptr);
        return false;
    }
    const size_t frames = s.Frames();
    std::vector<float> f32(asFloat ? frames * channels : 0);
    std::vector<int> i32(asFloat ? 0 : frames * channels);
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const float x = s.ch[c][i];
            if (asFloat) {
                f32[i * channels + c] = x;
            } else {
                // 1.0 scales to 8388608, one past the largest 24-bit word, so it is held at
                // 8388607; times 256 that is 2147483392, which still fits an int.
                const double w = std::clamp(std::nearbyint(static_cast<double>(x) * 8388608.0), -8388608.0, 8388607.0);
                i32[i * channels + c] = static_cast<int>(w) * 256;
            }
        }
    const sf_count_t n = static_cast<sf_count_t>(frames);
    const bool whole = (asFloat ? sf_writef_float(f, f32.data(), n) : sf_writef_int(f, i32.data(), n)) == n;
    sf_close(f);
    if (!whole) *error = path + ": short write";
    return whole;
}

namespace {
struct ToolName {
    const char* name;
    int64_t id;
};
// The ids are spelled out because they are not table positions: out.level is at index 16 but has
// id 17.
const ToolName kToolNames[] = {
    {"bypass", 0},          {"gate.attack", 1},   {"gate.release", 2},  {"gate.floor", 3},   {"gate.threshold", 4},
    {"gate.reverse", 5},    {"gate.on", 6},       {"comp.attack", 7},   {"comp.release", 8}, {"comp.ratio", 9},
    {"comp.threshold", 10}, {"comp.on", 11},      {"key.eqhi", 12},     {"key.eqlo", 13},    {"key.eqhi.on", 14},
    {"key.eqlo.on", 15},    {"out.level", 17},    {"limit.on", 18},     {"limit", 19},       {"normalize.on", 20},
    {"normalize", 21},      {"key.source", 5816}, {"key.listen", 5830},
};
}  // namespace

int64_t ToolParamId(const std::string& name) {
    for (const ToolName& t : kToolNames)
        if (name == t.name) return t.id;
    // 0 is a real id (bypass), so a miss needs a negative value.
    return -1;
}

bool SameName(const char* a, const std::string& b) {
    if (std::strlen(a) != b.size()) return false;
    // tolower is undefined for negative values other than EOF, and a plain char above 127 can be
    // negative, hence the casts.
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace qvhost
