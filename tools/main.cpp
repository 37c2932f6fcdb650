// quorvanel: the plug-in outside its host, for audio files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "audio_io.h"
#include "demo.h"
#include "envelope.h"
#include "file_write.h"
#include "lv2_preset.h"
#include "offline_jobs.h"
#include "panel_picture.h"
#include "preset.h"
#include "render.h"
#include "state/sample_format.h"
#include "tool_error.h"
#include "tool_host.h"

using namespace qvtool;

namespace {

// "N:value" names track N (1-based); a plain value is for track 1.
std::pair<size_t, std::string> TrackPrefixed(const std::string& s, const std::string& option, size_t tracks) {
    size_t colon = s.find(':');
    if (colon != std::string::npos && colon > 0 && s.find_first_not_of("0123456789") == colon) {
        size_t n = std::stoul(s.substr(0, colon));
        if (n < 1 || n > tracks)
            throw ToolError("option " + option + " " + s + ": there is no track " + std::to_string(n));
        return {n - 1, s.substr(colon + 1)};
    }
    return {0, s};
}

Preset BuildPreset(const std::string& presetFile, const std::vector<std::string>& sets) {
    Preset p;
    if (!presetFile.empty()) p = ReadPresetFile(presetFile);
    for (const auto& s : sets) ApplySetting(p, s);
    return p;
}

// The preset after a round through the plug-in: loaded with handler 10 and
// saved with handler 11, so the file holds what the host would store.
std::vector<uint8_t> ThroughPlugin(const Preset& p) {
    ToolHost host(44100, 1024);
    int32_t slot = host.Create(0, qv::WordOf(qv::SampleFormat::k16Bit));
    if (slot < 0 || !host.Load(slot, PresetToChunk(p))) throw ToolError("the plug-in refused the preset");
    std::vector<uint8_t> chunk = host.Save(slot);
    if (chunk.size() != kPresetBytes)
        throw ToolError("the plug-in wrote a chunk of " + std::to_string(chunk.size()) + " bytes");
    return chunk;
}

void WriteTextFile(const std::string& path, const std::string& text) {
    if (path.empty() || path == "-") {
        std::cout << text;
        return;
    }
    qvtool::WriteWhole(path, text);
}

void AddParamOptions(CLI::App* c, std::string* preset, std::vector<std::string>* sets) {
    c->add_option("-p,--preset", *preset, "Start from this preset file (a 168-byte state chunk)");
    c->add_option("-s,--set", *sets, "Set a parameter, NAME=VALUE with the panel's labels (repeatable)");
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "quorvanel: the Quorvanel gate, compressor, limiter and offline functions for audio files.\n"
        "It hosts the plug-in as its host does. Files: WAV, AIFF, FLAC and what else libsndfile reads; 16-bit PCM\n"
        "runs as 16-bit, 24-bit PCM as 24-bit, other encodings are converted to the nearer (with a warning).\n"
        "Mono files are processed as two equal channels and written back as mono; more than two channels are refused.",
        "quorvanel"};
    app.set_version_flag("--version", std::string("quorvanel ") + QV_VERSION);
    app.require_subcommand(1);
    app.footer(SettingNamesHelp());
    uint32_t buffer = 1024;
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "No warnings, no summary");

    // render
    auto* render = app.add_subcommand("render", "Process audio files through the plug-in (a real-time pass)");
    std::vector<std::string> rIn, rOut, rSets, rPresets, rKeys, rPlots;
    bool noProgress = false;
    render->add_option("input", rIn, "Input file(s); several inputs play as one session, in this order")->required();
    render->add_option("-o,--output", rOut, "Output file, one per input, in the same order")->required();
    render->add_option("-p,--preset", rPresets, "[N:]FILE  settings of track N (default 1) from a preset file");
    render->add_option("-s,--set", rSets, "[N:]NAME=VALUE  set a parameter of track N (default 1), see below");
    render->add_option("-k,--key", rKeys,
                       "[N:]FILE  key track N from this file (delivered into the key buffer as the host delivers a "
                       "channel); without it the key is the track's own signal, a bus (key.source=A|B) or another "
                       "track (key.source=Chn M)");
    render->add_option("--plot", rPlots, "[N:]PNG  draw input, output and gain reduction of track N");
    render->add_option("-b,--buffer", buffer, "Frames per buffer (1.." + std::to_string(kMaxBufferFrames) + ")")
        ->capture_default_str();
    render->add_flag("--no-progress", noProgress, "No progress bar");
    render->footer(
        "Tracks are processed in the order given within each cycle, as the host processes its channels: a track that\n"
        "sends to a key bus (key.send=A) must come before the tracks keyed from it (key.source=A).\n"
        "Output has exactly the input's length: the limiter's held frames are drained at the end.\n"
        "A mono input is processed as two equal channels and written back as mono.\n"
        "Example (ducking): quorvanel render voice.wav music.wav -o v.wav -o ducked.wav --set 1:key.send=A\n"
        "  --set 2:gate.on=on --set 2:gate.reverse=on --set 2:key.source=A --set 2:gate.floor=-12dB\n"
        "  --set 2:gate.threshold=-40dB");

    // peaks
    auto* peaks = app.add_subcommand("peaks", "Find Peaks: the 50 highest half-wave peaks of a file");
    std::string pIn, pOut, pFormat = "text", pPreset;
    std::vector<std::string> pSets;
    double pStart = 0, pEnd = -1;
    peaks->add_option("input", pIn, "Input file")->required();
    peaks->add_option("-o,--output", pOut, "Write the list here instead of standard output");
    peaks->add_option("-f,--format", pFormat, "text (as the list window), csv or json")
        ->check(CLI::IsMember({"text", "csv", "json"}))
        ->capture_default_str();
    peaks->add_option("--start", pStart, "Section start, seconds");
    peaks->add_option("--end", pEnd, "Section end, seconds (default: the end)");
    AddParamOptions(peaks, &pPreset, &pSets);
    peaks->footer(
        "The scan sees the audio after the gate, the compressor and the output level, as the offline pass does.");

    // silence
    auto* silence = app.add_subcommand("silence", "Remove Silence: the split list of a file");
    std::string sIn, sMode = "automatic", sLabels, sCommands, sCut, sPreset;
    std::vector<std::string> sSets;
    double sStart = 0, sEnd = -1;
    silence->add_option("input", sIn, "Input file")->required();
    silence->add_option("-m,--mode", sMode, "automatic or split (Split/Mark)")
        ->check(CLI::IsMember({"automatic", "split"}))
        ->capture_default_str();
    silence->add_option("-l,--labels", sLabels, "Write the silent stretches here (start<TAB>end<TAB>label, seconds)");
    silence->add_option("-c,--commands", sCommands, "Write the host's edit commands here");
    silence->add_option("--cut", sCut, "Write the file with the silent stretches cut out");
    silence->add_option("--start", sStart, "Section start, seconds");
    silence->add_option("--end", sEnd, "Section end, seconds (default: the end)");
    AddParamOptions(silence, &sPreset, &sSets);
    silence->footer(
        "Silence is judged as the gate judges it: the key against gate.threshold with the gate's attack, hold and\n"
        "release (set them with --set). Without --commands and --labels both go to standard output.");

    // preset
    auto* preset = app.add_subcommand("preset", "Create, show and change preset files");
    preset->require_subcommand(1);
    preset->footer(SettingNamesHelp());
    auto* pc = preset->add_subcommand("create", "Write a new preset: the defaults, then --from, then each --set");
    std::string pcFile, pcFrom;
    std::vector<std::string> pcSets;
    pc->add_option("file", pcFile, "Preset file to write")->required();
    pc->add_option("--from", pcFrom, "Start from this preset instead of the defaults");
    pc->add_option("-s,--set", pcSets, "NAME=VALUE (repeatable)");
    auto* ps = preset->add_subcommand("show", "Every slot with its name, index and label");
    std::string psFile;
    ps->add_option("file", psFile, "Preset file")->required();
    auto* pe = preset->add_subcommand("set", "Change a preset");
    std::string peFile, peOut;
    std::vector<std::string> peSets;
    pe->add_option("file", peFile, "Preset file")->required();
    pe->add_option("-s,--set", peSets, "NAME=VALUE (repeatable)")->required();
    pe->add_option("-o,--output", peOut, "Write here instead of changing the file");
    auto* pl = preset->add_subcommand("lv2", "Write a preset as an LV2 preset bundle (port values and state)");
    std::string plFile, plDir, plName;
    pl->add_option("file", plFile, "Preset file")->required();
    pl->add_option("-o,--output", plDir, "The bundle's folder, e.g. ~/.lv2/voice.preset.lv2")->required();
    pl->add_option("-n,--name", plName, "The name hosts show (default: the preset file's name)");

    // plot
    auto* plot = app.add_subcommand("plot", "Draw a PNG of a render: input and output levels and the gain reduction");
    std::string plIn, plOut, plPng, plTitle;
    plot->add_option("input", plIn, "The unprocessed file")->required();
    plot->add_option("output", plOut, "The rendered file")->required();
    plot->add_option("-o,--png", plPng, "PNG file to write")->required();
    plot->add_option("-t,--title", plTitle, "Title (default: the two file names)");

    // panel
    auto* panel = app.add_subcommand("panel", "Draw the plug-in's panel for a preset as a PNG");
    std::string paPreset, paPng;
    std::vector<std::string> paSets;
    PanelPictureOptions paOpt;
    int32_t paChannel = 1;
    panel->add_option("-o,--png", paPng, "PNG file to write")->required();
    panel->add_option("-p,--preset", paPreset, "Preset file (default: a new assignment's settings)");
    panel->add_option("-s,--set", paSets, "NAME=VALUE (repeatable)");
    panel->add_option("--meter-leds", paOpt.meterLeds, "Lit LEDs of the gain-reduction meter, 0..11")
        ->capture_default_str();
    panel->add_option("--channel", paChannel, "Host channel shown in the display (1-based)")->capture_default_str();
    panel->add_flag("--key-listen", paOpt.keyListen, "Light the Key Listen button");
    panel->add_flag("--edit-session", paOpt.editSession,
                    "Edit with the mouse first: clicks, a drag and picks from the value lists");
    panel->footer(SettingNamesHelp());

    // demo
    auto* demo = app.add_subcommand("demo", "Synthesise a short session and run every job on it into out/demo/");
    std::string dOut = "out/demo";
    double dSeconds = 20;
    demo->add_option("-o,--out", dOut, "Folder for the results")->capture_default_str();
    demo->add_option("--seconds", dSeconds, "Length of the session (2..600)")->capture_default_str();

    CLI11_PARSE(app, argc, argv);
    SetQuiet(quiet);

    try {
        if (render->parsed()) {
            if (rIn.size() != rOut.size())
                throw ToolError("render: " + std::to_string(rIn.size()) + " input(s) but " +
                                std::to_string(rOut.size()) + " output(s); give one -o per input");
            std::vector<TrackSpec> tracks(rIn.size());
            std::vector<std::string> presetOf(rIn.size());
            std::vector<std::vector<std::string>> setsOf(rIn.size());
            for (size_t i = 0; i < rIn.size(); ++i) {
                tracks[i].input = rIn[i];
                tracks[i].output = rOut[i];
                for (size_t j = 0; j < i; ++j)
                    if (rOut[j] == rOut[i]) throw ToolError("option -o: '" + rOut[i] + "' is given twice");
                if (rOut[i] == rIn[i]) throw ToolError("option -o: '" + rOut[i] + "' is also an input");
            }
            for (const auto& s : rPresets) {
                auto [n, v] = TrackPrefixed(s, "--preset", rIn.size());
                presetOf[n] = v;
            }
            for (const auto& s : rSets) {
                auto [n, v] = TrackPrefixed(s, "--set", rIn.size());
                setsOf[n].push_back(v);
            }
            for (const auto& s : rKeys) {
                auto [n, v] = TrackPrefixed(s, "--key", rIn.size());
                tracks[n].keyFile = v;
            }
            for (const auto& s : rPlots) {
                auto [n, v] = TrackPrefixed(s, "--plot", rIn.size());
                tracks[n].plot = v;
            }
            for (size_t i = 0; i < rIn.size(); ++i) tracks[i].preset = BuildPreset(presetOf[i], setsOf[i]);
            RenderOptions opt;
            opt.bufferFrames = buffer;
            opt.progress = !noProgress && !quiet;
            opt.measure = !quiet;  // the summary is all the measuring is for
            RenderResult r = RenderSession(tracks, opt);
            if (!quiet) std::cerr << RenderSummary(tracks, r);
        } else if (peaks->parsed()) {
            Preset p = BuildPreset(pPreset, pSets);
            PeaksResult r = FindPeaks(pIn, p, Section{pStart, pEnd}, 1024);
            WriteTextFile(pOut, pFormat == "csv" ? PeaksCsv(r) : pFormat == "json" ? PeaksJson(r) : PeaksText(r));
        } else if (silence->parsed()) {
            Preset p = BuildPreset(sPreset, sSets);
            SilenceResult r = RemoveSilence(sIn, p, sMode == "split" ? 2 : 1, Section{sStart, sEnd}, 1024);
            if (sCommands.empty() && sLabels.empty()) {
                std::cout << "# edit commands (" << sMode << ")\n"
                          << SilenceCommandsText(r) << "# silent stretches\n"
                          << SilenceLabels(r);
            } else {
                if (!sCommands.empty()) WriteTextFile(sCommands, SilenceCommandsText(r));
                if (!sLabels.empty()) WriteTextFile(sLabels, SilenceLabels(r));
            }
            if (!sCut.empty()) {
                int64_t kept = WriteWithoutSilence(sIn, sCut, r);
                if (!quiet)
                    std::cerr << sCut << ": " << kept << " frames kept, " << r.silent.size()
                              << " silent stretches cut\n";
            }
        } else if (preset->parsed()) {
            if (pc->parsed()) {
                Preset p = BuildPreset(pcFrom, pcSets);
                WritePresetFile(pcFile, ThroughPlugin(p));
            } else if (ps->parsed()) {
                Preset p = ReadPresetFile(psFile);
                std::cout << DescribePreset(p);
            } else if (pe->parsed()) {
                Preset p = BuildPreset(peFile, peSets);
                WritePresetFile(peOut.empty() ? peFile : peOut, ThroughPlugin(p));
            } else if (pl->parsed()) {
                const std::string name = plName.empty() ? std::filesystem::path(plFile).stem().string() : plName;
                WriteLv2Preset(ReadPresetFile(plFile), name, plDir);
            }
        } else if (plot->parsed()) {
            AudioReader a(plIn), b(plOut);
            const AudioInfo& ia = a.Info();
            if (b.Info().sampleRate != ia.sampleRate)
                throw ToolError("'" + plOut + "' runs at a different sample rate from '" + plIn + "'");
            const qv::SampleFormat format = ia.format;
            EnvelopeRecorder env(std::max(ia.frames, b.Info().frames), ia.sampleRate, format);
            std::vector<int32_t> block(2 * 4096);
            size_t got;
            while ((got = a.Read(block.data(), 4096, format)) > 0) env.AddInput(block.data(), got);
            while ((got = b.Read(block.data(), 4096, format)) > 0) env.AddOutput(block.data(), got);
            env.WritePng(plPng, plTitle.empty() ? plIn + "  ->  " + plOut : plTitle);
        } else if (panel->parsed()) {
            paOpt.hostChannel = paChannel - 1;
            WritePanelPicture(BuildPreset(paPreset, paSets), paOpt, paPng);
        } else if (demo->parsed()) {
            std::string index = RunDemo(dOut, dSeconds);
            std::cerr << "demo: results in " << dOut << " (see " << index << ")\n";
        }
    } catch (const ToolError& e) {
        std::cerr << "quorvanel: error: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "quorvanel: error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
