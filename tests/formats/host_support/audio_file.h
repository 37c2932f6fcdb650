// The audio files our format hosts' render commands read and write (with
// libsndfile), and the tool's parameter names.
#pragma once
#include <cstdint>
#include <string>

#include "signals.h"

namespace qvhost {

// A mono or stereo file's samples (mono in both channels). Float samples
// as they are; a PCM file's as its 24-bit words / 2^23 (16-bit words shifted up).
struct Audio {
    Stereo s;
    int channels = 0, rate = 0;
    bool isFloat = false;
};

// False, with `error` saying why, when the file does not read or holds
// other than one or two channels.
bool ReadAudio(const std::string& path, Audio* out, std::string* error);
// The first `channels` channels of `s` as a WAV file of float samples, or
// of 24-bit words (each sample's nearest word of x * 2^23, clamped).
bool WriteAudio(const std::string& path, const Stereo& s, int channels, int rate, bool asFloat, std::string* error);

// The parameter id (its ParamNumber, which every format publishes) of a
// name of the tool (gate.threshold); -1 for none.
int64_t ToolParamId(const std::string& name);
// Names equal but for the case of their letters.
bool SameName(const char* a, const std::string& b);

}  // namespace qvhost
