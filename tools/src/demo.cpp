#include "demo.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "audio_io.h"
#include "offline_jobs.h"
#include "panel_picture.h"
#include "preset.h"
#include "render.h"
#include "tool_error.h"

namespace qvtool {

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

struct Rng {
    uint32_t s;
    double Next() {  // -1 .. 1
        s = s * 1664525u + 1013904223u;
        return static_cast<double>(s >> 8) / 8388608.0 - 1.0;
    }
};

using Stereo = std::vector<float>;  // interleaved, -1 .. 1

// A voice-like signal: phrases of syllables (a buzzing fundamental that
// glides, shaped by two resonances and a syllable envelope) with pauses
// between the phrases, over a faint room noise.
Stereo Voice(size_t frames) {
    Stereo s(2 * frames);
    Rng rng{1};
    const double phraseLen[] = {2.2, 1.6, 2.8, 1.9, 2.4};
    const double pauseLen[] = {1.1, 1.4, 0.9, 1.6, 1.2};
    double t0 = 0.6;  // the take starts with a breath of room noise
    size_t p = 0;
    double phase = 0;
    while (t0 * kRate < frames) {
        const double len = phraseLen[p % 5];
        for (size_t i = static_cast<size_t>(t0 * kRate); i < frames && i < (t0 + len) * kRate; ++i) {
            const double t = i / static_cast<double>(kRate) - t0;
            const double syl = 0.18;  // syllable length
            const double u = std::fmod(t, syl) / syl;
            const double env = std::sin(kPi * u) * (0.6 + 0.4 * std::sin(2 * kPi * t / len)) *
                               std::min(1.0, std::min(t, len - t) / 0.05);
            const double f0 = 140 + 30 * std::sin(2 * kPi * 1.3 * t) + 10 * std::floor(t / syl);
            phase += 2 * kPi * std::fmod(f0, 220.0) / kRate;
            double v = 0;
            for (int h = 1; h <= 12; ++h) {
                const double fh = h * std::fmod(f0, 220.0);
                const double formant =
                    std::exp(-std::pow((fh - 700) / 300, 2)) + 0.6 * std::exp(-std::pow((fh - 1900) / 500, 2));
                v += (0.15 + formant) / h * std::sin(h * phase);
            }
            s[2 * i] += static_cast<float>(0.45 * env * v);
        }
        t0 += len + pauseLen[p % 5];
        ++p;
    }
    for (size_t i = 0; i < frames; ++i) {
        const float n = static_cast<float>(0.0015 * rng.Next());  // about -60 dBFS of room noise
        s[2 * i] += n;
        s[2 * i + 1] = s[2 * i] * 0.9f + n * 0.1f;
    }
    return s;
}

// A music-like bed: a slow chord progression of soft saw-ish partials.
Stereo Music(size_t frames) {
    Stereo s(2 * frames);
    const double chords[4][3] = {
        {220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6}, {196.0, 246.9, 311.1}};
    for (size_t i = 0; i < frames; ++i) {
        const double t = i / static_cast<double>(kRate);
        const auto& c = chords[static_cast<size_t>(t / 2.0) % 4];
        double l = 0, r = 0;
        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 4; ++h) {
                const double a = 0.05 / h;
                l += a * std::sin(2 * kPi * c[k] * h * t * 1.001);
                r += a * std::sin(2 * kPi * c[k] * h * t * 0.999 + 0.3);
            }
        s[2 * i] = static_cast<float>(l);
        s[2 * i + 1] = static_cast<float>(r);
    }
    return s;
}

// A drum-like track at 120 beats a minute: a kick on every beat, a snare on
// two and four, closed hats on the eighths. The kicks peak near -1 dBFS.
Stereo Drums(size_t frames) {
    Stereo s(2 * frames);
    Rng rng{7};
    const double beat = 0.5;
    for (size_t i = 0; i < frames; ++i) {
        const double t = i / static_cast<double>(kRate);
        const double tb = std::fmod(t, beat);
        const int n = static_cast<int>(t / beat);
        double kick = 0.8 * std::exp(-tb * 18) * std::sin(2 * kPi * (50 * tb + 60 * (1 - std::exp(-tb * 30)) / 30));
        double snare = (n % 2 == 1) ? 0.3 * std::exp(-tb * 25) * rng.Next() : 0;
        const double te = std::fmod(t, beat / 2);
        double hat = 0.08 * std::exp(-te * 120) * rng.Next();
        const double v = kick + snare + hat;
        s[2 * i] = static_cast<float>(0.75 * v);
        s[2 * i + 1] = static_cast<float>(0.75 * (kick + 0.8 * snare - hat));
    }
    return s;
}

void WriteWav(const std::string& path, const Stereo& s) {
    AudioWriter w(path, kRate, 2, qv::SampleFormat::k16Bit, SF_FORMAT_WAV);
    std::vector<int32_t> buf(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        double v = std::round(s[i] * 32767.0);
        buf[i] = static_cast<int32_t>(std::max(-32768.0, std::min(32767.0, v)));
    }
    w.Write(buf.data(), s.size() / 2);
    w.Commit();
}

Preset With(std::initializer_list<const char*> sets) {
    Preset p;
    for (const char* s : sets) ApplySetting(p, s);
    return p;
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::trunc);
    f << text;
    if (!f) throw ToolError("cannot write '" + path + "'");
}

}  // namespace

std::string RunDemo(const std::string& dir, double seconds) {
    if (seconds < 2 || seconds > 600)
        throw ToolError("option --seconds: " + std::to_string(seconds) + " is outside 2..600");
    const std::string in = dir + "/input";
    std::error_code made;
    std::filesystem::create_directories(in, made);  // out/demo/input with every folder above it
    struct stat st;
    if (stat(in.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw ToolError("cannot create '" + in + "'");
    const size_t frames = static_cast<size_t>(seconds * kRate);
    const std::string voice = in + "/voice.wav", music = in + "/music.wav", drums = in + "/drums.wav";
    WriteWav(voice, Voice(frames));
    WriteWav(music, Music(frames));
    WriteWav(drums, Drums(frames));
    std::cerr << "demo: synthesised " << seconds << " s of voice, music and drums in " << in << "\n";

    RenderOptions opt;
    std::string summary;
    auto render = [&](std::vector<TrackSpec> t) { summary += RenderSummary(t, RenderSession(t, opt)); };

    // 1. The gate on the voice: the room noise in the pauses goes.
    render({{voice, dir + "/voice_gated.wav",
             With({"gate.on=on", "gate.threshold=-40dB", "gate.attack=2ms", "gate.release=.200"}), "",
             dir + "/voice_gated.png"}});
    // 2. A side-chained compressor: the drums send their key to bus A, the
    //    music is compressed by it (it pumps with the kick).
    render({{drums, dir + "/drums_sent.wav", With({"key.send=A"}), "", ""},
            {music, dir + "/music_pumped.wav",
             With({"comp.on=on", "key.source=A", "comp.threshold=-24dB", "comp.ratio=8", "comp.attack=5ms",
                   "comp.release=.150", "key.eqhi=150"}),
             "", dir + "/music_pumped.png"}});
    // 3. Ducking: the voice sends to bus B; a reverse gate keyed from B pulls
    //    the music down by 14 dB while the voice speaks.
    render({{voice, dir + "/voice_sent.wav", With({"key.send=B"}), "", ""},
            {music, dir + "/music_ducked.wav",
             With({"gate.on=on", "gate.reverse=on", "key.source=B", "gate.threshold=-40dB", "gate.floor=-14dB",
                   "gate.attack=.020", "gate.release=.300"}),
             "", dir + "/music_ducked.png"}});
    // 4. Limiter and normalizer on the drums: half-waves above 50% are
    //    scaled down whole, then everything is lifted to 98%.
    render({{drums, dir + "/drums_limited.wav", With({"limit=40%", "normalize=98%"}), "", dir + "/drums_limited.png"}});

    // 5. Find Peaks over the drums.
    PeaksResult peaks = FindPeaks(drums, Preset{}, Section{}, 1024);
    WriteText(dir + "/drums_peaks.txt", PeaksText(peaks));
    WriteText(dir + "/drums_peaks.csv", PeaksCsv(peaks));

    // 6. Remove Silence over the voice, both modes, and the cut file.
    Preset silence = With({"gate.threshold=-40dB", "gate.attack=2ms", "gate.release=.200"});
    SilenceResult autoRes = RemoveSilence(voice, silence, 1, Section{}, 1024);
    SilenceResult splitRes = RemoveSilence(voice, silence, 2, Section{}, 1024);
    WriteText(dir + "/voice_edits_automatic.txt", SilenceCommandsText(autoRes));
    WriteText(dir + "/voice_edits_split.txt", SilenceCommandsText(splitRes));
    WriteText(dir + "/voice_silence_labels.txt", SilenceLabels(autoRes));
    int64_t kept = WriteWithoutSilence(voice, dir + "/voice_trimmed.wav", autoRes);

    // 7. The panel as the host shows it for the ducking assignment: the
    //    reverse gate lit and the meter at 14 dB of reduction (6 LEDs).
    PanelPictureOptions look;
    look.meterLeds = 6;
    look.hostChannel = 1;
    WritePanelPicture(With({"gate.on=on", "gate.reverse=on", "key.source=B", "gate.threshold=-40dB", "gate.floor=-14dB",
                            "gate.attack=.020", "gate.release=.300", "limit=100%", "normalize=98%"}),
                      look, dir + "/panel.png");
    //    And a new assignment after a short editing session with the mouse.
    PanelPictureOptions edited;
    edited.editSession = true;
    edited.hostChannel = 4;
    WritePanelPicture(Preset{}, edited, dir + "/panel_edited.png");

    char line[256];
    std::string idx =
        "# Quorvanel demo\n\n"
        "Three tracks synthesised by `quorvanel demo` (44.1 kHz, 16-bit stereo, " +
        std::to_string(static_cast<int>(seconds)) +
        " s) in `input/`: `voice.wav` (phrases with pauses over faint room noise), `music.wav` (a soft chord bed), "
        "`drums.wav` (kick, snare and hats at 120 bpm, peaks near -1 dBFS).\n\n"
        "Every picture has three panels sharing one time axis: the waveforms (input grey, output blue), the level "
        "in dBFS (10 ms RMS) of input and output, and the gain change (output level minus input level: reduction below "
        "the 0 dB line, a lift above it).\n\n"
        "| File | What it shows |\n|---|---|\n"
        "| `voice_gated.wav`, `voice_gated.png` | The gate (threshold -40 dB, floor -inf, attack 2 ms, release 0.2 s) "
        "on the voice: the room noise in the pauses is cut to silence, the phrases pass untouched. |\n"
        "| `music_pumped.wav`, `music_pumped.png` | A side-chained compressor: the drums send their key (low-passed "
        "at 150 Hz) to bus A, the music's compressor (threshold -24 dB, 8:1) keys from bus A and dips on every kick. "
        "|\n"
        "| `music_ducked.wav`, `music_ducked.png` | Ducking: the voice sends to bus B, a reverse gate on the music "
        "keyed from B (threshold -40 dB, floor -14 dB) lowers the music while the voice speaks. |\n"
        "| `drums_limited.wav`, `drums_limited.png` | The peak limiter at 40% with the normalizer at 98%: the "
        "kicks' loud half-waves are scaled down whole to 40%, then the whole track is lifted by 7.8 dB so the "
        "ceiling sits at 98%: the kicks' peaks stay where they were and everything quieter comes up. |\n"
        "| `drums_sent.wav`, `voice_sent.wav` | The key senders of the two sessions; their own audio passes unchanged. "
        "|\n"
        "| `drums_peaks.txt`, `drums_peaks.csv` | Find Peaks over the drums: the 50 highest half-wave peaks, as the "
        "list window shows them and as CSV. |\n"
        "| `voice_edits_automatic.txt`, `voice_edits_split.txt` | Remove Silence over the voice (gate threshold -40 "
        "dB): the edit commands the host receives, in Automatic and in Split/Mark mode (17 = move the cursor to a "
        "split; 6 at a silence start; 8 or 7 at a sound start). |\n"
        "| `voice_silence_labels.txt` | The silent stretches as a label file: start, end (seconds) and a label. |\n"
        "| `voice_trimmed.wav` | The voice with those stretches cut out. |\n"
        "| `panel.png` | The plug-in's panel as the host shows it for the ducking assignment: Gate and Rvrs lit, "
        "the key from bus B, the limiter at 100% with the normalizer at 98%, and six meter LEDs lit (12 dB "
        "of gain reduction). |\n"
        "| `panel_edited.png` | The panel of a new assignment after a short editing session with the mouse: the "
        "gate threshold stepped down three times (-00.75), ratio 12 and out level -07.50 picked from their lists, "
        "the compressor attack dragged up, Gate On pressed, Eq Hi switched on by a right click. |\n\n";
    std::snprintf(line, sizeof line,
                  "Remove Silence found %zu silent stretches; the trimmed voice keeps %lld of %zu frames (%.1f s of "
                  "%.1f s).\n\n",
                  autoRes.silent.size(), static_cast<long long>(kept), frames, kept / static_cast<double>(kRate),
                  frames / static_cast<double>(kRate));
    idx += line;
    std::snprintf(line, sizeof line, "The highest drum peak: `%s`.\n\n", peaks.entries[0].line.c_str());
    idx += line;
    idx += "Render summaries:\n\n```\n" + summary + "```\n";
    WriteText(dir + "/index.md", idx);
    std::cout << summary;
    return dir + "/index.md";
}

}  // namespace qvtool
