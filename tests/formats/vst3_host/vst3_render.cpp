// vst3_render: renders an audio file through a VST3 plug-in with our host.
//
//   vst3_render PLUGIN.vst3 INPUT -o OUTPUT [options]
//     --id CLASS          the processor class: its id as hosts print it (32
//                         hexadecimal digits) or its name; default the first
//     --key FILE          feed FILE to the side-chain bus (activated)
//     --preset FILE       load FILE as the component's state first
//     --set NAME=VALUE    set a parameter after the preset (repeatable); NAME
//                         is the tool's name (gate.threshold), the plug-in's
//                         parameter title or its id; VALUE a row (an integer)
//                         or a text the plug-in reads ("-40", "On", "95%")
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
// The same options and files as clap_render: tests/formats/clap_render_test.sh
// runs either against the tool's render.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_file.h"
#include "vst3_host.h"

namespace {

using qvvst3::Stereo;

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "vst3_render: %s\n", why.c_str());
    std::exit(1);
}

qvhost::Audio Read(const std::string& path) {
    qvhost::Audio a;
    std::string error;
    if (!qvhost::ReadAudio(path, &a, &error)) Fail(error);
    return a;
}

v3_param_info InfoOf(const qvvst3::Instance& inst, const std::string& name) {
    const std::vector<v3_param_info> infos = inst.ParamInfos();
    const int64_t known = qvhost::ToolParamId(name);
    char* end = nullptr;
    const unsigned long number = std::strtoul(name.c_str(), &end, 10);
    for (const v3_param_info& i : infos) {
        if (known >= 0 ? i.param_id == known
                       : qvhost::SameName(qvvst3::Narrow(i.title, 128).c_str(), name) ||
                             (!name.empty() && *end == '\0' && i.param_id == number))
            return i;
    }
    Fail("no parameter named '" + name + "'");
}

double ValueOf(const qvvst3::Instance& inst, const v3_param_info& info, const std::string& text) {
    char* end = nullptr;
    const long row = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0' && info.step_count > 0) return static_cast<double>(row) / info.step_count;
    const double v = inst.ValueOfText(info.param_id, text);
    if (v != v) Fail("parameter " + std::to_string(info.param_id) + " takes no value '" + text + "'");
    return v;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: vst3_render PLUGIN.vst3 INPUT -o OUTPUT [--id CLASS] [--key FILE] [--preset FILE]\n"
                 "       [--set NAME=VALUE]...\n"
                 "       [--block N | --random-blocks SEED [--max-block N]] [--format float|24] [--align]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional, sets;
    std::string output, keyPath, presetPath, format, which;
    qvvst3::BlockPlan plan;
    bool align = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "-o" || a == "--output")
            output = next();
        else if (a == "--id")
            which = next();
        else if (a == "--key")
            keyPath = next();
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
        else if (a == "-h" || a == "--help" || (!a.empty() && a[0] == '-'))
            Usage();
        else
            positional.push_back(a);
    }
    if (positional.size() != 2 || output.empty() || plan.size == 0 || plan.maxBlock == 0) Usage();
    if (!format.empty() && format != "float" && format != "24") Usage();

    std::string error;
    auto module = qvvst3::Module::Load(positional[0], &error);
    if (!module) Fail(error);
    std::string name;
    v3_tuid cid;
    if (!module->ProcessorClass(cid, &name, which))
        Fail(which.empty() ? "the factory offers no audio module class" : "the factory offers no class " + which);
    auto inst = qvvst3::Instance::Create(*module, &error, which);
    if (!inst) Fail("cannot create " + name + ": " + error);

    qvhost::Audio in = Read(positional[1]);
    if (!presetPath.empty()) {
        std::ifstream f(presetPath, std::ios::binary);
        if (!f) Fail("cannot read " + presetPath);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (inst->Load(bytes) != V3_OK) Fail("the plug-in refused the state in " + presetPath);
    }
    for (const std::string& s : sets) {
        const size_t eq = s.find('=');
        if (eq == std::string::npos) Fail("--set " + s + ": NAME=VALUE");
        const v3_param_info info = InfoOf(*inst, s.substr(0, eq));
        inst->Set(info.param_id, ValueOf(*inst, info, s.substr(eq + 1)));
    }

    const uint32_t maxBlock = plan.randomSeed != 0 ? plan.maxBlock : plan.size;
    if (!keyPath.empty() && !inst->SideChain(true)) Fail("the side-chain bus refused activation");
    if (!inst->Activate(in.rate, static_cast<int32_t>(maxBlock)))
        Fail("the plug-in refused to run at " + std::to_string(in.rate) + " Hz");
    const uint32_t latency = inst->P()->get_latency_samples(inst->Processor());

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
    if (!qvvst3::Render(*inst, padded, keyPath.empty() ? nullptr : &key, plan, out)) Fail("process failed");
    inst->Deactivate();
    if (align)
        for (auto& c : out.ch) c.erase(c.begin(), c.begin() + latency);
    const bool asFloat = format.empty() ? in.isFloat : format == "float";
    if (!qvhost::WriteAudio(output, out, in.channels, in.rate, asFloat, &error)) Fail(error);
    std::printf("%s: %zu frames at %d Hz through %s (latency %u, %zu process calls)%s\n", output.c_str(), out.Frames(),
                in.rate, name.c_str(), latency, qvvst3::BlockSizes(padded.Frames(), plan).size(),
                align ? ", aligned" : "");
    return 0;
}
