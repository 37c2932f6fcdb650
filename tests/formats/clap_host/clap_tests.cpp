// The plug-in as a CLAP host sees it, case by case as the format's validator
// checks a plug-in: the entry and factory, the descriptor, the extensions,
// processing (in place, out of place, any block size, any rate it takes,
// any input), parameters (texts, events at their frame, the links), state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "checks.h"
#include "test_support.h"

namespace qvclap::test {
namespace {

struct Live {
    std::unique_ptr<Instance> inst;
    explicit Live(double rate = 48000, uint32_t maxFrames = 16384) : inst(NewInstance()) {
        if (!inst) return;
        EXPECT_TRUE(inst->Activate(rate, 1, maxFrames));
        EXPECT_TRUE(inst->StartProcessing());
    }
    Instance* operator->() { return inst.get(); }
};

using qvhost::AllNormal;
using qvhost::FirstDifference;
using qvhost::NonZero;

// --- the library: entry, factory, descriptor ---

TEST(Library, EntryFactoryAndDescriptor) {
    const Module& m = Loaded();
    EXPECT_TRUE(clap_version_is_compatible(m.Entry()->clap_version));
    EXPECT_EQ(m.Entry()->get_factory("org.example.no-such-factory"), nullptr);
    // The plug-in, then its low-latency variant.
    ASSERT_EQ(m.Factory()->get_plugin_count(m.Factory()), 2u);
    EXPECT_EQ(m.Factory()->get_plugin_descriptor(m.Factory(), 2), nullptr);
    const clap_plugin_descriptor_t* low = m.Factory()->get_plugin_descriptor(m.Factory(), 1);
    ASSERT_NE(low, nullptr);
    EXPECT_STREQ(low->id, kLowLatencyId);
    EXPECT_STREQ(low->name, "Quorvanel (low latency)");
    const clap_plugin_descriptor_t* d = m.Descriptor();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_STREQ(d->id, kId);
    EXPECT_STREQ(d->name, "Quorvanel");
    EXPECT_STREQ(d->vendor, "Parlin");
    EXPECT_STREQ(d->version, "1.0.0");
    for (const char* s : {d->url, d->manual_url, d->support_url, d->description}) EXPECT_NE(s, nullptr);
    // Features: a main category, the effect's kinds, none twice.
    ASSERT_NE(d->features, nullptr);
    std::set<std::string> features;
    for (const char* const* f = d->features; *f; ++f) EXPECT_TRUE(features.insert(*f).second) << "twice: " << *f;
    for (const char* f : {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_COMPRESSOR, CLAP_PLUGIN_FEATURE_LIMITER,
                          CLAP_PLUGIN_FEATURE_STEREO})
        EXPECT_TRUE(features.count(f)) << f;
    // The instance's descriptor is the factory's.
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    EXPECT_STREQ(inst->Plugin()->desc->id, d->id);
    EXPECT_STREQ(inst->Plugin()->desc->version, d->version);
}

TEST(Library, CreateRefusesOtherIds) {
    for (std::string id :
         {std::string(kId) + "x", std::string(kId).substr(0, 10), std::string(""), std::string("org.parlin.other")}) {
        SCOPED_TRACE(id);
        // Instance::Create destroys what it made if init fails; null is what we want.
        EXPECT_EQ(Instance::Create(Loaded(), id.c_str()), nullptr);
    }
    EXPECT_NE(Instance::Create(Loaded(), kId), nullptr);
}

// The low-latency variant: 255 frames, the parameters but the limiter's and
// the normalizer's, which it neither shows nor takes; a state with the
// limiter on loads and saves back as it came.
TEST(Library, LowLatencyVariant) {
    auto inst = Instance::Create(Loaded(), kLowLatencyId);
    ASSERT_TRUE(inst && inst->Latency() && inst->Params());
    EXPECT_EQ(inst->Latency()->get(inst->Plugin()), 255u);
    std::set<clap_id> ids;
    for (const clap_param_info_t& i : inst->ParamInfos()) ids.insert(i.id);
    auto standard = NewInstance();
    ASSERT_TRUE(standard);
    std::set<clap_id> all;
    for (const clap_param_info_t& i : standard->ParamInfos()) all.insert(i.id);
    for (clap_id id : {kPkLimit, kPkLimitOn, kNormalize, kNormalizeOn}) {
        EXPECT_TRUE(all.count(id) && !ids.count(id)) << id;
        all.erase(id);
        double v = 0;
        char text[64];
        EXPECT_FALSE(inst->Value(id, &v));
        EXPECT_FALSE(inst->Params()->value_to_text(inst->Plugin(), id, 1, text, sizeof text));
    }
    EXPECT_EQ(ids, all);
    SetByText(*standard, {{kPkLimit, "80%"}, {kNormalize, "95%"}, {kCompOn, "On"}});
    const std::vector<uint8_t> state = standard->Save();
    ASSERT_TRUE(inst->Load(state, 7));
    inst->Flush({{0, kPkLimitOn, 0}, {0, kNormalizeOn, 0}, {0, kGateOn, 1}});
    double on = 0;
    ASSERT_TRUE(inst->Value(kGateOn, &on));
    EXPECT_EQ(on, 1);
    inst->Flush({{0, kGateOn, 0}});
    EXPECT_EQ(inst->Save(), state);
    ASSERT_TRUE(inst->Activate(48000));
    ASSERT_TRUE(inst->StartProcessing());
    EXPECT_EQ(inst->Latency()->get(inst->Plugin()), 255u);
}

// --- the extensions ---

TEST(Extensions, AudioPorts) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst && inst->AudioPorts());
    const clap_plugin_audio_ports_t* ports = inst->AudioPorts();
    const clap_plugin_t* p = inst->Plugin();
    ASSERT_EQ(ports->count(p, true), 2u);
    ASSERT_EQ(ports->count(p, false), 1u);
    clap_audio_port_info_t in0{}, in1{}, out0{}, none{};
    ASSERT_TRUE(ports->get(p, 0, true, &in0));
    ASSERT_TRUE(ports->get(p, 1, true, &in1));
    ASSERT_TRUE(ports->get(p, 0, false, &out0));
    EXPECT_FALSE(ports->get(p, 2, true, &none));
    EXPECT_FALSE(ports->get(p, 1, false, &none));
    for (const clap_audio_port_info_t* i : {&in0, &in1, &out0}) {
        SCOPED_TRACE(i->name);
        EXPECT_EQ(i->channel_count, 2u);
        EXPECT_STREQ(i->port_type, CLAP_PORT_STEREO);
        EXPECT_GT(std::strlen(i->name), 0u);
    }
    EXPECT_NE(in0.id, in1.id);
    EXPECT_TRUE(in0.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_FALSE(in1.flags & CLAP_AUDIO_PORT_IS_MAIN);
    EXPECT_TRUE(out0.flags & CLAP_AUDIO_PORT_IS_MAIN);
    // Main in and out are a pair for in-place processing; the side-chain has none.
    EXPECT_EQ(in0.in_place_pair, out0.id);
    EXPECT_EQ(out0.in_place_pair, in0.id);
    EXPECT_EQ(in1.in_place_pair, CLAP_INVALID_ID);
}

struct ParamRow {
    clap_id id;
    const char* name;
    const char* module;
    double min, max, def;
    bool stepped;  // a switch or the key source; the rest are values in units
};

// What a session's automation and saved projects refer to: the ids, ranges
// (in units: dB, ms, Hz, the ratio, %; -inf dB at -80, the ratio's Inf at
// 80) and defaults may never change.
const ParamRow kParamTable[] = {
    {kBypass, "Bypass", "Output", 0, 1, 0, true},
    {kGateOn, "Gate on", "Gate", 0, 1, 0, true},
    {kGateReverse, "Gate reverse (duck)", "Gate", 0, 1, 0, true},
    {kGateAttack, "Gate attack", "Gate", 0, 2000, 0, false},
    {kGateRelease, "Gate release", "Gate", 20, 4000, 500, false},
    {kGateFloor, "Gate floor", "Gate", -80, 0, -80, false},
    {kGateThreshold, "Gate threshold", "Gate", -80, 0, 0, false},
    {kCompOn, "Compressor on", "Compressor", 0, 1, 0, true},
    {kCompAttack, "Compressor attack", "Compressor", 0, 2000, 0, false},
    {kCompRelease, "Compressor release", "Compressor", 20, 4000, 500, false},
    {kCompRatio, "Compressor ratio", "Compressor", 1.5, 80, 4, false},
    {kCompThreshold, "Compressor threshold", "Compressor", -80, 0, 0, false},
    {kKeySource, "Key source", "Key", 0, 1, 0, true},
    {kKeyEqHi, "Key EQ Hi (low-pass)", "Key", 0, 15000, 10000, false},
    {kKeyEqHiOn, "Key EQ Hi on", "Key", 0, 1, 0, true},
    {kKeyEqLo, "Key EQ Lo (high-pass)", "Key", 0, 15000, 100, false},
    {kKeyEqLoOn, "Key EQ Lo on", "Key", 0, 1, 0, true},
    {kKeyListen, "Key listen", "Key", 0, 1, 0, true},
    {kOutLevel, "Output level", "Output", -80, 20, 0, false},
    {kPkLimit, "Peak limit", "Output", 0, 100, 100, false},
    {kPkLimitOn, "Peak limit on", "Output", 0, 1, 0, true},
    {kNormalize, "Normalize", "Output", 0, 100, 98, false},
    {kNormalizeOn, "Normalize on", "Output", 0, 1, 0, true},
};

TEST(Extensions, ParameterInfo) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst && inst->Params());
    const std::vector<clap_param_info_t> infos = inst->ParamInfos();
    ASSERT_EQ(infos.size(), inst->Params()->count(inst->Plugin()));
    ASSERT_EQ(infos.size(), std::size(kParamTable) + 1);
    clap_param_info_t none{};
    EXPECT_FALSE(inst->Params()->get_info(inst->Plugin(), static_cast<uint32_t>(infos.size()), &none));
    std::map<clap_id, clap_param_info_t> byId;
    for (const clap_param_info_t& i : infos) {
        SCOPED_TRACE(i.name);
        EXPECT_TRUE(byId.emplace(i.id, i).second) << "id " << i.id << " twice";
        // What the validator asks of every parameter.
        EXPECT_GT(std::strlen(i.name), 0u);
        EXPECT_LE(i.min_value, i.default_value);
        EXPECT_LE(i.default_value, i.max_value);
        EXPECT_LT(i.min_value, i.max_value);
        if (i.flags & CLAP_PARAM_IS_STEPPED) {
            EXPECT_EQ(i.min_value, std::floor(i.min_value));
            EXPECT_EQ(i.max_value, std::floor(i.max_value));
        }
        if (i.flags & CLAP_PARAM_IS_READONLY) {
            EXPECT_FALSE(i.flags & CLAP_PARAM_IS_AUTOMATABLE);
        }
        if (i.flags & CLAP_PARAM_IS_BYPASS) {
            EXPECT_TRUE(i.flags & CLAP_PARAM_IS_STEPPED);
        }
        // A new instance holds the defaults.
        double v = -1;
        ASSERT_TRUE(inst->Value(i.id, &v));
        EXPECT_EQ(v, i.default_value);
    }
    for (const ParamRow& r : kParamTable) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(byId.count(r.id)) << "no parameter " << r.id;
        const clap_param_info_t& i = byId[r.id];
        EXPECT_STREQ(i.name, r.name);
        EXPECT_STREQ(i.module, r.module);
        EXPECT_EQ(i.min_value, r.min);
        EXPECT_EQ(i.max_value, r.max);
        EXPECT_EQ(i.default_value, r.def);
        const uint32_t want = (r.stepped ? CLAP_PARAM_IS_STEPPED : 0) | CLAP_PARAM_IS_AUTOMATABLE |
                              (r.id == kBypass ? CLAP_PARAM_IS_BYPASS : 0);
        EXPECT_EQ(i.flags, want);
    }
    ASSERT_TRUE(byId.count(kGainReduction));
    const clap_param_info_t& gr = byId[kGainReduction];
    EXPECT_EQ(gr.flags, static_cast<uint32_t>(CLAP_PARAM_IS_READONLY));
    EXPECT_EQ(gr.min_value, 0);
    EXPECT_EQ(gr.max_value, 90);
    double v = 0;
    EXPECT_FALSE(inst->Value(16, &v)) << "the key send is not published";
    EXPECT_FALSE(inst->Value(12345, &v));
}

TEST(Extensions, LatencyAndState) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst && inst->Latency() && inst->State());
    EXPECT_EQ(inst->Latency()->get(inst->Plugin()), kLatency);
    for (double rate : {8000.0, 44100.0, 192000.0}) {
        ASSERT_TRUE(inst->Activate(rate));
        EXPECT_EQ(inst->Latency()->get(inst->Plugin()), kLatency) << rate;
        inst->Deactivate();
    }
    EXPECT_EQ(inst->Save().size(), 168u);
    EXPECT_EQ(inst->Plugin()->get_extension(inst->Plugin(), "clap.no-such-extension"), nullptr);
}

// --- processing ---

TEST(Processing, DefaultsPassTheInputThroughLate) {
    // Every stage off: the output is the input as 24-bit words, 2023 frames late.
    Live run;
    ASSERT_TRUE(run.inst);
    const Stereo in = Material(48000, 48000, 1);
    Stereo out;
    ASSERT_TRUE(Render(*run.inst, in, nullptr, {}, out));
    size_t compared = 0;
    for (size_t i = 0; i < in.Frames(); ++i)
        for (int c = 0; c < 2; ++c) {
            const float want = i < kLatency ? 0.0f : static_cast<float>(Word(in.ch[c][i - kLatency])) / 8388608.0f;
            ASSERT_EQ(out.ch[c][i], want) << "frame " << i << " channel " << c;
            ++compared;
        }
    EXPECT_EQ(compared, 96000u);
}

TEST(Processing, InPlaceEqualsOutOfPlace) {
    const Stereo in = Material(96000, 48000, 2), key = Material(96000, 48000, 3);
    for (bool sideChain : {false, true}) {
        SCOPED_TRACE(sideChain ? "keyed from the side-chain" : "keyed from itself");
        Stereo outOfPlace, inPlace;
        for (bool place : {false, true}) {
            Live run;
            ASSERT_TRUE(run.inst);
            SetChain(*run.inst);
            if (sideChain) SetByText(*run.inst, {{kKeySource, "Side-chain"}});
            ASSERT_TRUE(Render(*run.inst, in, &key, {512}, place ? inPlace : outOfPlace, {}, place));
        }
        EXPECT_TRUE(AllNormal(outOfPlace));
        EXPECT_GT(NonZero(outOfPlace), 100000u);
        EXPECT_TRUE(inPlace == outOfPlace) << FirstDifference(inPlace, outOfPlace);
    }
}

TEST(Processing, OutputIndependentOfBlockSizes) {
    const Stereo in = Material(3 * 48000, 48000, 4), key = Material(3 * 48000, 48000, 5);
    auto render = [&](const BlockPlan& plan, bool sideChain) {
        Live run;
        Stereo out;
        if (!run.inst) return out;
        SetChain(*run.inst);
        if (sideChain) SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kKeyEqLo, "200"}});
        EXPECT_TRUE(Render(*run.inst, in, &key, plan, out));
        return out;
    };
    for (bool sideChain : {false, true}) {
        SCOPED_TRACE(sideChain ? "side-chain" : "self");
        const Stereo reference = render({1024}, sideChain);
        ASSERT_EQ(reference.Frames(), in.Frames());
        EXPECT_GT(NonZero(reference), in.Frames());
        const BlockPlan plans[] = {{1}, {7}, {512}, {4096}, {16384}, {0, 11, 4096}, {0, 12, 64}, {0, 13, 16384}};
        for (const BlockPlan& plan : plans) {
            SCOPED_TRACE(plan.randomSeed ? "random sizes up to " + std::to_string(plan.maxBlock)
                                         : "blocks of " + std::to_string(plan.size));
            const Stereo out = render(plan, sideChain);
            EXPECT_TRUE(out == reference) << FirstDifference(out, reference);
        }
    }
}

TEST(Processing, SampleRatesTaken) {
    const double rates[] = {8000, 11025, 44100, 48000, 88200, 96000, 192000, 768000, 44100.5, 1000, 4000000};
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        SetChain(*inst);
        ASSERT_TRUE(inst->Activate(rate, 1, 4096));
        ASSERT_TRUE(inst->StartProcessing());
        const uint32_t r = static_cast<uint32_t>(rate);
        const Stereo in = Material(std::max<size_t>(r / 2, 3 * kLatency), std::max<uint32_t>(r, 8000), 6);
        Stereo out;
        ASSERT_TRUE(Render(*inst, in, nullptr, {4096}, out));
        EXPECT_TRUE(AllNormal(out));
        EXPECT_GT(NonZero(out), 0u);
    }
}

TEST(Processing, SampleRatesRefused) {
    const double inf = std::numeric_limits<double>::infinity();
    const double rates[] = {999, 999.4, 0, -44100, -inf, inf, std::nan(""), 4000001};
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    for (double rate : rates) {
        SCOPED_TRACE(rate);
        EXPECT_FALSE(inst->Activate(rate));
    }
    // Nothing was left half done: a rate it takes still activates.
    EXPECT_TRUE(inst->Activate(48000));
}

TEST(Processing, ExtremeInputGivesNormalOutput) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {std::nanf(""),
                            -std::nanf(""),
                            inf,
                            -inf,
                            FLT_MIN / 2,
                            -FLT_MIN / 4,
                            std::numeric_limits<float>::denorm_min(),
                            1e30f,
                            -1e30f,
                            FLT_MAX,
                            -FLT_MAX,
                            1.5f,
                            -1.0f};
    const size_t frames = 40000;
    // Runs of each value between stretches of material, in both ports.
    Stereo in = Material(frames, 48000, 7), key = Material(frames, 48000, 8);
    Random rng(9);
    for (size_t i = 0; i < frames; ++i) {
        if ((i / 500) % 2 == 0) continue;
        in.ch[i % 2][i] = values[rng.Next() % std::size(values)];
        key.ch[(i + 1) % 2][i] = values[rng.Next() % std::size(values)];
    }
    size_t checked = 0;
    for (int settings = 0; settings < 3; ++settings) {
        SCOPED_TRACE(settings);
        Live run;
        ASSERT_TRUE(run.inst);
        if (settings >= 1) SetChain(*run.inst);
        if (settings == 2) SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kOutLevel, "+20"}});
        Stereo out;
        ASSERT_TRUE(Render(*run.inst, in, &key, {0, 21, 2048}, out));
        EXPECT_TRUE(AllNormal(out));
        // Words beyond 24 bits (an output level above unity does not clip)
        // still come from 32-bit words.
        size_t over = 0;
        for (int c = 0; c < 2; ++c)
            for (float x : out.ch[c]) over += std::fabs(x) > 256.0f;
        EXPECT_EQ(over, 0u) << "samples beyond a 32-bit word";
        checked += 2 * out.Frames();
    }
    EXPECT_EQ(checked, 6 * frames);
}

// A click's place in the output after a reset or a deactivation: the latency
// stays 2023 frames, and what was in flight comes out first.
TEST(Processing, ResetAndReactivationKeepTheLatency) {
    enum Restart { kReset, kReactivate, kReactivateOtherRate };
    for (Restart how : {kReset, kReactivate, kReactivateOtherRate}) {
        for (bool limiter : {false, true}) {
            SCOPED_TRACE(std::to_string(how) + (limiter ? " limiter on" : " limiter off"));
            Live run;
            ASSERT_TRUE(run.inst);
            if (limiter) SetByText(*run.inst, {{kPkLimit, "90%"}});
            // Click A at 3000, restart at 4000 (A still in flight), click B at 700 after it.
            Stereo first(4000), second(6000), out1, out2;
            first.ch[0][3000] = first.ch[1][3000] = 0.5f;
            second.ch[0][700] = 0.25f;
            second.ch[1][700] = -0.25f;
            ASSERT_TRUE(Render(*run.inst, first, nullptr, {333}, out1));
            if (how == kReset) {
                run->Reset();
            } else {
                run->Deactivate();
                ASSERT_TRUE(run->Activate(how == kReactivate ? 48000 : 96000));
                ASSERT_TRUE(run->StartProcessing());
            }
            ASSERT_TRUE(Render(*run.inst, second, nullptr, {333}, out2));
            EXPECT_EQ(NonZero(out1), 0u);
            std::vector<std::pair<size_t, float>> seen;
            for (size_t i = 0; i < out2.Frames(); ++i)
                if (out2.ch[0][i] != 0 || out2.ch[1][i] != 0) seen.push_back({i, out2.ch[0][i]});
            ASSERT_EQ(seen.size(), 2u);
            EXPECT_EQ(seen[0].first, 3000 + kLatency - 4000);
            EXPECT_EQ(seen[0].second, 0.5f);
            EXPECT_EQ(seen[1].first, 700 + kLatency);
            EXPECT_EQ(seen[1].second, 0.25f);
            EXPECT_EQ(out2.ch[1][700 + kLatency], -0.25f);
        }
    }
}

TEST(Processing, UnconnectedSideChainIsASilentKey) {
    const Stereo in = Material(48000, 48000, 10), silence(48000);
    Stereo unconnected, silent;
    for (bool connect : {false, true}) {
        Live run;
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        SetByText(*run.inst, {{kKeySource, "Side-chain"}});
        ASSERT_TRUE(Render(*run.inst, in, connect ? &silence : nullptr, {1000}, connect ? silent : unconnected));
    }
    EXPECT_TRUE(unconnected == silent) << FirstDifference(unconnected, silent);
    EXPECT_TRUE(AllNormal(unconnected));
}

// --- parameters ---

// Every row of every parameter to text and back, both ways round, and values
// between rows as the validator draws them.
TEST(Params, TextsRoundTripEveryRow) {
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    const clap_plugin_params_t* p = inst->Params();
    const clap_plugin_t* plugin = inst->Plugin();
    size_t rows = 0;
    Random rng(14);
    for (const clap_param_info_t& info : inst->ParamInfos()) {
        SCOPED_TRACE(info.name);
        std::vector<double> values;
        if (info.flags & CLAP_PARAM_IS_STEPPED)
            for (double v = info.min_value; v <= info.max_value; ++v) values.push_back(v);
        else  // values in units: a sweep over the range, between rows and on them
            for (int k = 0; k <= 400; ++k)
                values.push_back(info.min_value + (info.max_value - info.min_value) * k / 400);
        for (int i = 0; i < 4; ++i)
            values.push_back(info.min_value + (info.max_value - info.min_value) * (rng.Next() % 10000) / 10000.0);
        for (double v : values) {
            char text[CLAP_NAME_SIZE] = {}, again[CLAP_NAME_SIZE] = {};
            ASSERT_TRUE(p->value_to_text(plugin, info.id, v, text, sizeof text)) << v;
            EXPECT_GT(std::strlen(text), 0u) << v;
            double back = -1, last = -1;
            ASSERT_TRUE(p->text_to_value(plugin, info.id, text, &back)) << v << " '" << text << "'";
            if ((info.flags & CLAP_PARAM_IS_STEPPED) && v == std::floor(v)) {
                EXPECT_EQ(back, v) << "'" << text << "'";
            }
            ASSERT_TRUE(p->value_to_text(plugin, info.id, back, again, sizeof again));
            EXPECT_STREQ(again, text) << v << " -> " << back;
            ASSERT_TRUE(p->text_to_value(plugin, info.id, again, &last));
            EXPECT_EQ(last, back) << "'" << again << "'";
            ++rows;
        }
        char text[CLAP_NAME_SIZE];
        double v = 0;
        if (!(info.flags & CLAP_PARAM_IS_READONLY)) {
            EXPECT_FALSE(p->value_to_text(plugin, info.id, info.max_value + 1, text, sizeof text));
            EXPECT_FALSE(p->value_to_text(plugin, info.id, info.min_value - 1, text, sizeof text));
        }
        EXPECT_FALSE(p->value_to_text(plugin, info.id, std::nan(""), text, sizeof text));
        EXPECT_FALSE(p->text_to_value(plugin, info.id, "no such text", &v));
    }
    char text[CLAP_NAME_SIZE];
    double v = 0;
    EXPECT_FALSE(p->value_to_text(plugin, 12345, 0, text, sizeof text));
    EXPECT_FALSE(p->text_to_value(plugin, 12345, "0", &v));
    EXPECT_GT(rows, 2000u);
    std::printf("%zu values to text and back, both ways round\n", rows);
}

// The same random changes give the same output whatever blocks carry them,
// and a change at frame t of a block is the change at the start of a block
// that begins at t.
TEST(Params, EventsAreSampleAccurate) {
    const size_t frames = 2 * 48000;
    const Stereo in = Material(frames, 48000, 15), key = Material(frames, 48000, 16);
    auto inst0 = NewInstance();
    ASSERT_TRUE(inst0);
    std::vector<clap_param_info_t> automatable;
    for (const clap_param_info_t& i : inst0->ParamInfos())
        if (i.flags & CLAP_PARAM_IS_AUTOMATABLE) automatable.push_back(i);
    Random rng(17);
    std::vector<TimedChange> changes;
    for (int i = 0; i < 120; ++i) {
        const clap_param_info_t& p = automatable[rng.Next() % automatable.size()];
        changes.push_back(
            {rng.Next() % frames, p.id, p.min_value + (p.max_value - p.min_value) * (rng.Next() % 10001) / 10000.0});
    }
    // Keep the output audible: no bypass, no silencing output level.
    changes.erase(std::remove_if(changes.begin(), changes.end(),
                                 [](const TimedChange& c) { return c.id == kBypass || c.id == kOutLevel; }),
                  changes.end());
    auto render = [&](const BlockPlan& plan) {
        Live run;
        Stereo out;
        if (!run.inst) return out;
        SetChain(*run.inst);
        EXPECT_TRUE(Render(*run.inst, in, &key, plan, out, changes));
        return out;
    };
    const Stereo reference = render({1024});
    EXPECT_TRUE(AllNormal(reference));
    for (const BlockPlan& plan : {BlockPlan{1}, BlockPlan{100}, BlockPlan{4096}, BlockPlan{0, 18, 3000}}) {
        const Stereo out = render(plan);
        EXPECT_TRUE(out == reference) << plan.size << "/" << plan.randomSeed << ": " << FirstDifference(out, reference);
    }

    // One change at frame t of a 2048-frame block, against the same block split at t.
    for (uint32_t t : {1u, 300u, 1023u, 1024u, 1500u, 2047u}) {
        SCOPED_TRACE(t);
        Stereo whole, split;
        for (bool splitAt : {false, true}) {
            Live run;
            ASSERT_TRUE(run.inst);
            SetChain(*run.inst);
            Stereo& out = splitAt ? split : whole;
            out = Stereo(in.Frames());
            // Ten blocks of 2048; in the fifth the compressor's threshold moves at t.
            InputEvents events;
            for (size_t b = 0; b < 10; ++b) {
                const size_t at = b * 2048;
                const double value = ValueOf(*run.inst, kCompThreshold, "-40");
                events.Clear();
                if (b == 4 && splitAt) {
                    ASSERT_NE(run->Process(in, &key, out, at, t, &events), CLAP_PROCESS_ERROR);
                    events.Add({0, kCompThreshold, value});
                    ASSERT_NE(run->Process(in, &key, out, at + t, 2048 - t, &events), CLAP_PROCESS_ERROR);
                    continue;
                }
                if (b == 4) events.Add({t, kCompThreshold, value});
                ASSERT_NE(run->Process(in, &key, out, at, 2048, &events), CLAP_PROCESS_ERROR);
            }
        }
        EXPECT_TRUE(whole == split) << FirstDifference(whole, split);
    }
}

TEST(Params, EventsOfOtherSpacesAreIgnored) {
    const Stereo in = Material(30000, 48000, 19);
    Stereo plain, other;
    for (bool send : {false, true}) {
        Live run;
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        InputEvents events;
        if (send)
            for (clap_id id : {kGateOn, kCompRatio, kOutLevel, kKeySource}) events.Add({10, id, 1, 0x7777});
        Stereo& out = send ? other : plain;
        out = Stereo(in.Frames());
        for (size_t at = 0; at < in.Frames(); at += 1000)
            ASSERT_NE(run->Process(in, nullptr, out, at, 1000, &events), CLAP_PROCESS_ERROR);
        double v = -1;
        ASSERT_TRUE(run->Value(kCompRatio, &v));
        EXPECT_EQ(v, ValueOf(*run.inst, kCompRatio, "4"));
    }
    EXPECT_TRUE(plain == other) << FirstDifference(plain, other);
}

// The panel's links: a change moves other values, and the host hears of each
// as an output event at the change's frame, by process and by flush alike.
TEST(Params, LinkedChangesComeBackAsOutputEvents) {
    struct Case {
        const char* what;
        std::vector<std::pair<clap_id, double>> before;  // flushed first
        clap_id id;
        double value;
        std::map<clap_id, double> reported;
    };
    const Case cases[] = {
        {"normalize 0 to 50, limiter off at 0",
         {{kPkLimit, 0}, {kNormalize, 0}},
         kNormalize,
         50,
         {{kPkLimit, 100}, {kPkLimitOn, 1}, {kNormalizeOn, 1}}},
        {"normalize on with the limiter at 100", {}, kNormalizeOn, 1, {{kPkLimitOn, 1}}},
        {"limiter off switches normalize off", {{kNormalizeOn, 1}}, kPkLimitOn, 0, {{kNormalizeOn, 0}}},
        {"limit level 0 is off", {{kNormalizeOn, 1}}, kPkLimit, 0, {{kPkLimitOn, 0}, {kNormalizeOn, 0}}},
        {"a key high frequency switches it on", {}, kKeyEqHi, 100, {{kKeyEqHiOn, 1}}},
        {"key low frequency 0 switches it off", {{kKeyEqLoOn, 1}}, kKeyEqLo, 0, {{kKeyEqLoOn, 0}}},
        {"a value with no links", {}, kGateOn, 1, {}},
        {"a value set to what it is", {}, kCompRatio, 4, {}},
        // As hosts send values again: no link moves anything.
        {"a key frequency sent again, its band off", {{kKeyEqHi, 5700}, {kKeyEqHiOn, 0}}, kKeyEqHi, 5700, {}},
    };
    for (const Case& c : cases) {
        for (bool byFlush : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (byFlush ? " (flush)" : " (process)"));
            Live run;
            ASSERT_TRUE(run.inst);
            std::vector<ParamChange> before;
            for (const auto& [id, v] : c.before) before.push_back({0, id, v});
            run->Flush(before);
            OutputEvents out;
            const uint32_t time = 123;
            if (byFlush) {
                run->Flush({{0, c.id, c.value}}, &out);
            } else {
                InputEvents events;
                events.Add({time, c.id, c.value});
                Stereo in(256), o(256);
                ASSERT_NE(run->Process(in, nullptr, o, 0, 256, &events, &out), CLAP_PROCESS_ERROR);
            }
            std::map<clap_id, double> reported;
            for (const clap_event_param_value_t& e : out.Values()) {
                if (e.param_id == kGainReduction) continue;  // the meter, not a link
                EXPECT_TRUE(reported.emplace(e.param_id, e.value).second) << "twice: " << e.param_id;
                EXPECT_EQ(e.header.time, byFlush ? 0u : time);
            }
            EXPECT_EQ(reported, c.reported);
            EXPECT_EQ(out.OutOfOrder(), 0u);
            // What was reported is what the plug-in now holds.
            double v = -1;
            ASSERT_TRUE(run->Value(c.id, &v));
            EXPECT_EQ(v, c.value);
            for (const auto& [id, value] : c.reported) {
                ASSERT_TRUE(run->Value(id, &v));
                EXPECT_EQ(v, value) << id;
            }
        }
    }
}

// --- state ---

// Random values, set by flush, saved; the state into a fresh instance by
// reads of several sizes; saved again, byte for byte the same.
TEST(State, SavedLoadedAndSavedAgainIdentical) {
    Random rng(20);
    for (int round = 0; round < 20; ++round) {
        auto a = NewInstance();
        ASSERT_TRUE(a);
        std::vector<ParamChange> changes;
        for (const clap_param_info_t& i : a->ParamInfos())
            if (i.flags & CLAP_PARAM_IS_AUTOMATABLE)
                changes.push_back(
                    {0, i.id, i.min_value + (i.max_value - i.min_value) * (rng.Next() % 10001) / 10000.0});
        a->Flush(changes);
        const std::vector<uint8_t> saved = a->Save();
        ASSERT_EQ(saved.size(), 168u);
        for (size_t step : {1u, 3u, 7u, 0u}) {
            SCOPED_TRACE("reads of " + std::to_string(step));
            auto b = NewInstance();
            ASSERT_TRUE(b);
            ASSERT_TRUE(b->Load(saved, step));
            EXPECT_EQ(b->Save(), saved);
            for (const clap_param_info_t& i : a->ParamInfos()) {
                if (i.id == kKeyListen) continue;  // not saved: a monitoring switch
                double va = -1, vb = -2;
                ASSERT_TRUE(a->Value(i.id, &va));
                ASSERT_TRUE(b->Value(i.id, &vb));
                if (i.id != kGainReduction) {
                    EXPECT_EQ(va, vb) << i.name;
                }
            }
        }
    }
}

// The word of a state that holds a parameter, found as a host would: the
// bytes that change when that value alone changes.
size_t WordOf(clap_id id, double a, double b) {
    auto x = NewInstance(), y = NewInstance();
    x->Flush({{0, id, a}});
    y->Flush({{0, id, b}});
    const std::vector<uint8_t> sx = x->Save(), sy = y->Save();
    for (size_t i = 0; i < sx.size(); ++i)
        if (sx[i] != sy[i]) return i & ~size_t{3};
    return 0;
}

TEST(State, RefusedStatesChangeNothing) {
    auto maker = NewInstance();
    ASSERT_TRUE(maker);
    SetChain(*maker);
    const std::vector<uint8_t> good = maker->Save();
    ASSERT_EQ(good.size(), 168u);
    // The gate threshold's word: 320 (0 dB) is its highest row.
    const size_t word = WordOf(kGateThreshold, -80, 0);
    ASSERT_GT(word, 0u);
    auto withWord = [&](int32_t v) {
        std::vector<uint8_t> s = good;
        for (int i = 0; i < 4; ++i) s[word + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        return s;
    };
    // The encoding as found: the highest row is taken.
    {
        auto probe = NewInstance();
        ASSERT_TRUE(probe->Load(withWord(320)));
        double v = -1;
        ASSERT_TRUE(probe->Value(kGateThreshold, &v));
        ASSERT_EQ(v, 0);
    }
    struct Case {
        std::string what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"167 bytes", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"169 bytes", good},
        {"a wrong tag", good},
        {"a tag's last byte wrong", good},
        {"a value above its range", withWord(321)},
        {"a negative value", withWord(-1)},
        {"a huge value", withWord(0x7fffffff)},
    };
    cases[2].bytes.push_back(0);
    cases[3].bytes[0] ^= 0x5a;
    cases[4].bytes[31] ^= 0x01;
    Random rng(21);
    for (int i = 0; i < 200; ++i) {
        Case c{"random " + std::to_string(i), std::vector<uint8_t>(i % 3 == 0 ? 168 : rng.Between(1, 400))};
        for (auto& b : c.bytes) b = static_cast<uint8_t>(rng.Next());
        cases.push_back(c);
    }
    for (bool active : {false, true}) {
        auto inst = NewInstance();
        ASSERT_TRUE(inst);
        SetByText(*inst, {{kGateOn, "On"}, {kOutLevel, "-6"}, {kKeySource, "Side-chain"}});
        if (active) {
            ASSERT_TRUE(inst->Activate(48000));
            ASSERT_TRUE(inst->StartProcessing());
        }
        const std::vector<uint8_t> before = inst->Save();
        for (const Case& c : cases) {
            for (size_t step : {0u, 1u}) {
                SCOPED_TRACE(c.what + (active ? ", active" : "") + ", reads of " + std::to_string(step));
                EXPECT_FALSE(inst->Load(c.bytes, step));
                EXPECT_EQ(inst->Save(), before);
            }
        }
        if (active) {
            // The audio thread takes nothing either.
            Stereo in(512), out(512);
            ASSERT_NE(inst->Process(in, nullptr, out, 0, 512), CLAP_PROCESS_ERROR);
            EXPECT_EQ(inst->Save(), before);
        }
    }
}

TEST(State, PresetFromTheToolLoads) {
    if (ToolPath().empty()) GTEST_SKIP() << "no --tool given: the preset comes from `quorvanel preset create`";
    const std::string file = ::testing::TempDir() + "clap_host_preset.qvp";
    const std::string cmd = "\"" + ToolPath() + "\" -q preset create \"" + file +
                            "\" --set gate.on=on --set gate.threshold=-40dB --set comp.on=on --set comp.ratio=4 "
                            "--set key.source=A --set normalize=90% --set out.level=-3dB";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(file, std::ios::binary);
    const std::vector<uint8_t> preset((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::remove(file.c_str());
    ASSERT_EQ(preset.size(), 168u);
    auto inst = NewInstance();
    ASSERT_TRUE(inst);
    ASSERT_TRUE(inst->Load(preset, 5));
    EXPECT_EQ(inst->Save(), preset);
    const std::pair<clap_id, const char*> expected[] = {
        {kGateOn, "On"},    {kGateThreshold, "-40.00"}, {kCompOn, "On"},
        {kCompRatio, "4"},  {kNormalizeOn, "On"},       {kNormalize, "90%"},
        {kPkLimitOn, "On"}, {kOutLevel, "-03.00"},      {kKeySource, "Side-chain"}};
    for (const auto& [id, text] : expected) {
        double v = -1;
        char shown[CLAP_NAME_SIZE] = {};
        ASSERT_TRUE(inst->Value(id, &v));
        ASSERT_TRUE(inst->Params()->value_to_text(inst->Plugin(), id, v, shown, sizeof shown));
        EXPECT_STREQ(shown, text) << id;
    }
}

// A state loaded while the instance runs takes effect on the audio thread's
// next call, and is what a save gives back even before then.
TEST(State, LoadWhileActive) {
    auto source = NewInstance();
    ASSERT_TRUE(source);
    SetChain(*source);
    SetByText(*source, {{kOutLevel, "-12"}});
    const std::vector<uint8_t> state = source->Save();
    Live run;
    ASSERT_TRUE(run.inst);
    const std::vector<uint8_t> fresh = run->Save();
    ASSERT_NE(fresh, state);
    ASSERT_TRUE(run->Load(state, 7));
    EXPECT_EQ(run->Save(), state);
    // The host reads the loaded values at once, before the audio thread has
    // taken them (a host refreshes its controls right after a load).
    double loaded = -1;
    ASSERT_TRUE(run->Value(kOutLevel, &loaded));
    EXPECT_EQ(loaded, ValueOf(*run.inst, kOutLevel, "-12"));
    ASSERT_TRUE(run->Value(kCompOn, &loaded));
    EXPECT_EQ(loaded, 1);
    Stereo in = Material(4096, 48000, 22), out(4096);
    ASSERT_NE(run->Process(in, nullptr, out, 0, 4096), CLAP_PROCESS_ERROR);
    EXPECT_EQ(run->Save(), state);
    double v = -1;
    ASSERT_TRUE(run->Value(kOutLevel, &v));
    EXPECT_EQ(v, ValueOf(*run.inst, kOutLevel, "-12"));
    // And the output is the loaded settings' from the start of that call, as
    // from an instance that loaded them before it was activated.
    auto direct = NewInstance();
    ASSERT_TRUE(direct && direct->Load(state));
    ASSERT_TRUE(direct->Activate(48000) && direct->StartProcessing());
    Stereo expect(4096);
    ASSERT_NE(direct->Process(in, nullptr, expect, 0, 4096), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(out == expect) << FirstDifference(out, expect);
}

// --- a render another platform's build repeats bit for bit ---

TEST(Render, CrossPlatformReference) {
    const size_t frames = 4 * 44100;
    const Stereo in = Material(frames, 44100, 23), key = Material(frames, 44100, 24);
    const std::vector<TimedChange> changes = {
        {50000, kCompRatio, 10}, {90001, kGateFloor, 200}, {150000, kKeyEqHi, 150}};
    Stereo outs[2];
    for (int i = 0; i < 2; ++i) {
        Live run(44100);
        ASSERT_TRUE(run.inst);
        SetChain(*run.inst);
        SetByText(*run.inst, {{kKeySource, "Side-chain"}, {kKeyEqLo, "150"}});
        ASSERT_TRUE(Render(*run.inst, in, &key, i == 0 ? BlockPlan{441} : BlockPlan{0, 25, 2000}, outs[i], changes));
    }
    EXPECT_TRUE(outs[0] == outs[1]) << FirstDifference(outs[0], outs[1]);
    EXPECT_TRUE(AllNormal(outs[0]));
    EXPECT_GT(NonZero(outs[0]), frames);
    if (DumpDir().empty()) return;
    const std::string path = DumpDir() + "/clap_render_reference.f32";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) std::fwrite(&outs[0].ch[c][i], sizeof(float), 1, f);
    std::fclose(f);
    std::printf("wrote %zu frames to %s\n", frames, path.c_str());
}

// --- the host's transport ---

// A stretch of the timeline the host plays: `frames` frames of the material
// from its frame `from` (silence outside it) at the timeline's frame
// `position`; `playing` false: the transport stands still, no position. The
// host compensates the latency as hosts do, running the input that far ahead
// of its transport: the input of frame F goes with the transport at F - 2023.
struct Stretch {
    int64_t position, from;
    uint32_t frames;
    bool playing = true;
};

// The stretches through a fresh instance with the chain on, in random blocks
// (`seed`, up to `maxBlock`), the transport handed over with every block. A
// jump inside a block comes as a transport event at its frame where
// `eventsInside`, else the block ends there. Null `transport`: a free running
// host with no transport at all.
Stereo PlayStretches(const Stereo& material, const std::vector<Stretch>& stretches, double rate, uint32_t seed,
                     uint32_t maxBlock, bool eventsInside, bool transport = true) {
    size_t total = 0;
    for (const Stretch& s : stretches) total += s.frames;
    Stereo in(total), out(total);
    std::vector<size_t> starts;  // where each stretch starts in the played frames
    size_t at = 0;
    for (const Stretch& s : stretches) {
        starts.push_back(at);
        for (uint32_t i = 0; i < s.frames; ++i, ++at)
            for (int c = 0; c < 2; ++c) {
                const int64_t f = s.from + i;
                in.ch[c][at] =
                    f >= 0 && f < static_cast<int64_t>(material.Frames()) ? material.ch[c][static_cast<size_t>(f)] : 0;
            }
    }
    Live run(rate);
    if (!run.inst) return out;
    SetChain(*run.inst);
    Random rng(seed);
    size_t k = 0;  // the stretch the next frame is in
    clap_event_transport_t blockTransport{};
    InputEvents events;
    for (size_t done = 0; done < total;) {
        while (done >= starts[k] + stretches[k].frames) ++k;
        uint32_t n = std::min<uint32_t>(rng.Between(1, maxBlock), static_cast<uint32_t>(total - done));
        const size_t stretchEnd = starts[k] + stretches[k].frames;
        if (!eventsInside && done + n > stretchEnd) n = static_cast<uint32_t>(stretchEnd - done);
        const Stretch& s = stretches[k];
        blockTransport = TransportAt(s.position + static_cast<int64_t>(done - starts[k]) - kLatency, rate, s.playing);
        run->SetTransport(transport ? &blockTransport : nullptr);
        events.Clear();
        for (size_t j = k + 1; eventsInside && j < stretches.size() && starts[j] < done + n; ++j)
            events.AddTransport(static_cast<uint32_t>(starts[j] - done),
                                TransportAt(stretches[j].position - kLatency, rate, stretches[j].playing));
        EXPECT_NE(run->Process(in, nullptr, out, done, n, &events), CLAP_PROCESS_ERROR);
        done += n;
    }
    return out;
}

size_t DifferingFrames(const Stereo& a, size_t aFrom, const Stereo& b, size_t bFrom, size_t frames) {
    size_t n = 0;
    for (size_t i = 0; i < frames; ++i)
        n += a.ch[0][aFrom + i] != b.ch[0][bFrom + i] || a.ch[1][aFrom + i] != b.ch[1][bFrom + i];
    return n;
}

// A take played from the timeline's frame 0 comes out as the same take
// rendered from the activation in blocks of 1024 (the tool's render, which
// clap_render_matches_tool checks), however long the host pre-rolled before
// it and in whatever blocks; with no transport a pre-roll moves the pieces.
TEST(Transport, PiecesCountFromTheTimelinesStart) {
    for (double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const size_t frames = 100000;
        const Stereo take = Material(frames, static_cast<uint32_t>(rate), 31);
        Stereo reference;
        {
            Live run(rate);
            ASSERT_TRUE(run.inst);
            SetChain(*run.inst);
            Stereo padded = take;
            for (auto& c : padded.ch) c.resize(frames + kLatency, 0.0f);
            ASSERT_TRUE(Render(*run.inst, padded, nullptr, {1024}, reference));
        }
        uint32_t seed = 40;
        for (int64_t preRoll : {0, 25, 281, 345, 537, 665, 985, 5000}) {
            for (uint32_t maxBlock : {64u, 4096u}) {
                const Stereo out =
                    PlayStretches(take, {{-preRoll, -preRoll, static_cast<uint32_t>(preRoll + frames + kLatency)}},
                                  rate, seed++, maxBlock, false);
                EXPECT_EQ(DifferingFrames(out, static_cast<size_t>(preRoll) + kLatency, reference, kLatency, frames),
                          0u)
                    << "pre-roll " << preRoll << ", blocks up to " << maxBlock;
            }
        }
        const Stereo free = PlayStretches(take, {{-500, -500, static_cast<uint32_t>(500 + frames + kLatency)}}, rate, 3,
                                          4096, false, false);
        const size_t moved = DifferingFrames(free, 500 + kLatency, reference, kLatency, frames);
        std::printf("with no transport, a pre-roll of 500 frames at %g Hz: %zu of %zu frames differ\n", rate, moved,
                    frames);
        EXPECT_GT(moved, 100u);
    }
}

// Random jumps of the transport (loops, locates, stops): the same output in
// any blocks, whether a jump ends a block or comes inside one as a
// transport event.
TEST(Transport, RandomJumpsInRandomBlocks) {
    const double rate = 44100;
    const Stereo material = Material(60000, 44100, 33);
    Random rng(34);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        std::vector<Stretch> stretches;
        int64_t position = 0;
        for (int j = 0; j < 12; ++j) {
            const uint32_t length = rng.Between(1, 6000);
            const bool playing = rng.Next() % 5 != 0;
            stretches.push_back({position, position, length, playing});
            // On from where it is, or a jump anywhere (before the start too).
            position = rng.Next() % 3 == 0 ? position + (playing ? length : 0)
                                           : static_cast<int64_t>(rng.Between(0, 60000)) - 3000;
        }
        stretches.push_back({position, position, kLatency});
        const Stereo first = PlayStretches(material, stretches, rate, 100 + round, 2048, false);
        EXPECT_TRUE(AllNormal(first));
        EXPECT_GT(NonZero(first), 10000u);
        size_t total = 0;
        for (const Stretch& s : stretches) total += s.frames;
        for (uint32_t maxBlock : {1u, 64u, 700u, 8192u}) {
            for (bool inside : {false, true}) {
                if (maxBlock == 1 && inside) continue;  // no block holds two stretches
                const Stereo again = PlayStretches(material, stretches, rate, maxBlock + round, maxBlock, inside);
                EXPECT_EQ(DifferingFrames(first, 0, again, 0, total), 0u)
                    << "blocks up to " << maxBlock << (inside ? ", jumps inside them" : "");
            }
        }
    }
}

}  // namespace
}  // namespace qvclap::test
