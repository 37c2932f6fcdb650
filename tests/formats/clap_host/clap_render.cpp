// clap_render: renders an audio file through a CLAP plug-in with our host.
//
//   clap_render PLUGIN.clap INPUT -o OUTPUT [options]
//     --id ID             the plug-in of that id (default: the factory's first)
//     --key FILE          feed FILE to the side-chain port (port 1)
//     --preset FILE       load FILE as the plug-in's state first
//     --set NAME=VALUE    set a parameter after the preset (repeatable); NAME
//                         is the tool's name (gate.threshold), the plug-in's
//                         parameter name or its id; VALUE a number in the
//                         parameter's unit as a host sends it (dB, ms, Hz,
//                         %, the ratio; 0 or 1 for a switch), or a text the
//                         plug-in reads ("-40dB", "On", "95%", ".005")
//     --block N           frames per process call (default 1024)
//     --random-blocks S   block sizes drawn from 1..--max-block with seed S
//     --max-block N       (default 4096)
//     --format float|24   the output's samples (default: float for a float
//                         input, else 24-bit)
//     --align             drop the latency's frames from the start, as a host
//                         that compensates it plays the output; without it
//                         the output is the input's length plus the latency,
//                         its first frames the plug-in's silence
//
// Float samples go to the plug-in as they are; a PCM file's samples as its
// 24-bit words / 2^23 (16-bit words are shifted up). A 24-bit output holds
// each sample as the nearest word of x * 2^23, clamped.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_file.h"
#include "clap_host.h"

namespace {

using qvclap::Stereo;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "clap_render: %s\n", why.c_str());
    std::exit(1);
}

qvhost::Audio Read(const std::string& path) {
    qvhost::Audio a;
    std::string error;
    if (!qvhost::ReadAudio(path, &a, &error)) Fail(error);
    return a;
}

void Write(const std::string& path, const Stereo& s, int channels, int rate, bool asFloat) {
    std::string error;
    if (!qvhost::WriteAudio(path, s, channels, rate, asFloat, &error)) Fail(error);
}

clap_id IdOf(const qvclap::Instance& inst, const std::string& name) {
    const int64_t known = qvhost::ToolParamId(name);
    if (known >= 0) return static_cast<clap_id>(known);
    for (const clap_param_info_t& i : inst.ParamInfos())
        if (qvhost::SameName(i.name, name)) return i.id;
    char* end = nullptr;
    const unsigned long id = std::strtoul(name.c_str(), &end, 10);
    if (!name.empty() && *end == '\0') return static_cast<clap_id>(id);
    Fail("no parameter named '" + name + "'");
}

double ValueOf(const qvclap::Instance& inst, clap_id id, const std::string& text) {
    char* end = nullptr;
    const double number = std::strtod(text.c_str(), &end);
    if (!text.empty() && *end == '\0') return number;
    double v = 0;
    if (!inst.Params()->text_to_value(inst.Plugin(), id, text.c_str(), &v))
        Fail("parameter " + std::to_string(id) + " takes no value '" + text + "'");
    return v;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: clap_render PLUGIN.clap INPUT -o OUTPUT [--id ID] [--key FILE] [--preset FILE] "
                 "[--set NAME=VALUE]...\n"
                 "       [--block N | --random-blocks SEED [--max-block N]] [--format float|24] [--align]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional, sets;
    std::string output, keyPath, presetPath, format, id;
    qvclap::BlockPlan plan;
    bool align = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "-o" || a == "--output")
            output = next();
        else if (a == "--key")
            keyPath = next();
        else if (a == "--id")
            id = next();
        else if (a == "--preset")
            presetPath = next();
        else if (a == "--set")
            sets.push_back(next());
        else if (a == "--block")
            plan.size = static_cast<uint32_t>(std::stoul(next()));
        else if (a == "--random-blocks")
            plan.randomSeed = static_cast<uint32_t>(std::stoul(next()));
        else if (a == "--max-block")
            plan.maxBlock = static_cast<uint32_t>(std::stoul(next()));
        else if (a == "--format")
            format = next();
        else if (a == "--align")
            align = true;
        else if (a == "-h" || a == "--help")
            Usage();
        else if (!a.empty() && a[0] == '-')
            Usage();
        else
            positional.push_back(a);
    }
    if (positional.size() != 2 || output.empty() || plan.size == 0 || plan.maxBlock == 0) Usage();
    if (!format.empty() && format != "float" && format != "24") Usage();

    std::string error;
    auto module = qvclap::Module::Load(positional[0], &error);
    if (!module) Fail(error);
    const clap_plugin_descriptor_t* d = module->Descriptor();
    if (!d) Fail("the factory offers no plug-in");
    if (id.empty()) id = d->id;
    auto inst = qvclap::Instance::Create(*module, id.c_str());
    if (!inst) Fail("cannot create " + id);
    if (!inst->Params() || !inst->State() || !inst->Latency()) Fail("the plug-in lacks params, state or latency");

    qvhost::Audio in = Read(positional[1]);
    if (!presetPath.empty()) {
        std::ifstream f(presetPath, std::ios::binary);
        if (!f) Fail("cannot read " + presetPath);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!inst->Load(bytes)) Fail("the plug-in refused the state in " + presetPath);
    }
    std::vector<qvclap::ParamChange> changes;
    for (const std::string& s : sets) {
        const size_t eq = s.find('=');
        if (eq == std::string::npos) Fail("--set " + s + ": NAME=VALUE");
        const clap_id id = IdOf(*inst, s.substr(0, eq));
        changes.push_back({0, id, ValueOf(*inst, id, s.substr(eq + 1))});
    }
    qvclap::OutputEvents moved;
    inst->Flush(changes, &moved);

    const uint32_t maxBlock = plan.randomSeed != 0 ? plan.maxBlock : plan.size;
    if (!inst->Activate(in.rate, 1, maxBlock)) Fail("the plug-in refused to run at " + std::to_string(in.rate) + " Hz");
    if (!inst->StartProcessing()) Fail("start_processing refused");
    const uint32_t latency = inst->Latency()->get(inst->Plugin());

    // The input with the latency's frames of silence after it, so that all of it comes out.
    const size_t frames = in.s.Frames();
    Stereo padded = in.s;
    for (auto& c : padded.ch) c.resize(frames + latency, 0.0f);
    Stereo key;
    if (!keyPath.empty()) {
        qvhost::Audio k = Read(keyPath);
        if (k.rate != in.rate)
            Fail(keyPath + " runs at " + std::to_string(k.rate) + " Hz, the input at " + std::to_string(in.rate) +
                 " Hz");
        key = k.s;
        for (auto& c : key.ch) c.resize(frames + latency, 0.0f);
    }
    Stereo out;
    if (!qvclap::Render(*inst, padded, keyPath.empty() ? nullptr : &key, plan, out)) Fail("process failed");
    inst->StopProcessing();
    if (align)
        for (auto& c : out.ch) c.erase(c.begin(), c.begin() + latency);
    const bool asFloat = format.empty() ? in.isFloat : format == "float";
    Write(output, out, in.channels, in.rate, asFloat);
    std::printf("%s: %zu frames at %d Hz through %s %s (latency %u, %zu process calls)%s\n", output.c_str(),
                out.Frames(), in.rate, d->name, d->version, latency, qvclap::BlockSizes(padded.Frames(), plan).size(),
                align ? ", aligned" : "");
    return 0;
}
