// What an LV2 host can get wrong, with the module loaded as hosts load it
// (dlopen, lv2_descriptor): every case has a defined answer and none crashes,
// reads outside a buffer or changes the state.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dsp/meter.h"
#include "formats/engine.h"
#include "formats/lv2/bundle.h"
#include "formats/params.h"

#ifdef QV_LV2_MODULE

namespace {

using qv::formats::kLatencyFrames;

const LV2_Descriptor* Descriptor(uint32_t index) {
    static void* module = dlopen(QV_LV2_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    auto get = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2_descriptor"));
    return get ? get(index) : nullptr;
}

struct Uris {
    std::vector<std::string> names;
    static LV2_URID Map(LV2_URID_Map_Handle h, const char* uri) {
        auto* u = static_cast<Uris*>(h);
        for (size_t i = 0; i < u->names.size(); ++i)
            if (u->names[i] == uri) return static_cast<LV2_URID>(i + 1);
        u->names.emplace_back(uri);
        return static_cast<LV2_URID>(u->names.size());
    }
};

// One instance of the stereo plug-in with every port connected, controls at
// their defaults.
struct Lv2Instance {
    const LV2_Descriptor* d = Descriptor(0);
    LV2_Handle h = nullptr;
    std::vector<float> in[2], out[2];
    std::vector<float> control;
    float reduction = -1, latency = -1;
    uint32_t timelinePort = 0;  // the atom input, left unconnected unless a test connects it
    Uris uris;
    LV2_URID_Map map{&uris, Uris::Map};

    explicit Lv2Instance(bool withMap, double rate = 48000) {
        LV2_Feature mapFeature{LV2_URID__map, &map};
        const LV2_Feature* features[] = {withMap ? &mapFeature : nullptr, nullptr};
        h = d->instantiate(d, rate, "/nowhere/", features);
        if (!h) return;
        for (auto& v : in) v.assign(4096, 0.25f);
        for (auto& v : out) v.assign(4096 + 16, 7.0f);  // guard after the frames
        const int32_t shown = qv::formats::ShownCount(false);
        control.resize(static_cast<size_t>(shown));
        for (int32_t i = 0; i < shown; ++i) {
            const qv::ParamDescriptor& p = qv::formats::ShownParam(i, false);
            control[i] = static_cast<float>(qv::formats::PortValueOfRow(p, qv::formats::ShownDefault(p)));
        }
        d->connect_port(h, 0, in[0].data());
        d->connect_port(h, 1, in[1].data());
        d->connect_port(h, 2, out[0].data());
        d->connect_port(h, 3, out[1].data());
        for (int32_t i = 0; i < shown; ++i) d->connect_port(h, 4 + static_cast<uint32_t>(i), &control[i]);
        d->connect_port(h, 4 + static_cast<uint32_t>(shown), &reduction);
        d->connect_port(h, 5 + static_cast<uint32_t>(shown), &latency);
        timelinePort = 6 + static_cast<uint32_t>(shown);
        d->activate(h);
    }
    ~Lv2Instance() {
        if (h) {
            d->deactivate(h);
            d->cleanup(h);
        }
    }
    const LV2_State_Interface* State() const {
        return static_cast<const LV2_State_Interface*>(d->extension_data(LV2_STATE__interface));
    }
    std::vector<uint8_t> Save() {
        std::vector<uint8_t> got;
        State()->save(
            h,
            [](LV2_State_Handle handle, uint32_t, const void* v, size_t size, uint32_t, uint32_t) {
                auto* g = static_cast<std::vector<uint8_t>*>(handle);
                g->assign(static_cast<const uint8_t*>(v), static_cast<const uint8_t*>(v) + size);
                return LV2_STATE_SUCCESS;
            },
            &got, LV2_STATE_IS_POD, nullptr);
        return got;
    }
    size_t Index(const char* symbol) const {
        for (int32_t i = 0; i < qv::formats::ShownCount(false); ++i) {
            char s[32];
            qv::formats::PortSymbolOf(qv::formats::ShownParam(i, false), s, sizeof s);
            if (std::strcmp(s, symbol) == 0) return static_cast<size_t>(i);
        }
        return 0;
    }
};

// A retrieve function that hands over one prepared value.
struct Stored {
    const void* value;
    size_t size;
    uint32_t type;
};
const void* Retrieve(LV2_State_Handle h, uint32_t, size_t* size, uint32_t* type, uint32_t* flags) {
    auto* s = static_cast<Stored*>(h);
    *size = s->size;
    *type = s->type;
    *flags = LV2_STATE_IS_POD;
    return s->value;
}

}  // namespace

TEST(Lv2BadInput, RatesAndIndexes) {
    for (uint32_t i = 0; i < 4; ++i) ASSERT_NE(Descriptor(i), nullptr) << i;  // standard and low-latency
    EXPECT_EQ(Descriptor(4), nullptr);
    EXPECT_EQ(Descriptor(0xFFFFFFFF), nullptr);
    for (double rate : {0.0, 999.0, -48000.0, std::numeric_limits<double>::quiet_NaN(), 1e12}) {
        const LV2_Feature* none[] = {nullptr};
        EXPECT_EQ(Descriptor(0)->instantiate(Descriptor(0), rate, "/", none), nullptr) << rate;
    }
    EXPECT_NE(Lv2Instance(false, 8000).h, nullptr);
}

TEST(Lv2BadInput, ControlsOutOfRangeNonFiniteOrUnconnected) {
    Lv2Instance p(true);
    ASSERT_NE(p.h, nullptr);
    // Values in units, each on its nearest row; NaN and infinities are
    // passed over; values beyond the range are taken at its ends.
    p.control[p.Index("gate_threshold")] = std::numeric_limits<float>::quiet_NaN();
    p.control[p.Index("out_level")] = std::numeric_limits<float>::infinity();
    p.control[p.Index("comp_ratio")] = 1e9f;
    p.control[p.Index("gate_release")] = -5.0f;
    p.control[p.Index("comp_threshold")] = -20.1f;
    p.control[p.Index("gate_floor")] = -80.0f;
    p.control[p.Index("key_eqlo")] = 207.0f;
    p.control[p.Index("enabled")] = 0.0f;
    p.d->run(p.h, 256);
    const std::vector<uint8_t> after = p.Save();
    ASSERT_EQ(after.size(), 168u);
    const qv::SavedValues v = qv::DecodeSingleChunk(after.data(), 3);
    EXPECT_EQ(v.p.v[qv::GateThreshold], 320);
    EXPECT_EQ(v.p.v[qv::OutLevel], 320);
    EXPECT_EQ(v.p.v[qv::CompRatio], 20);
    EXPECT_EQ(v.p.v[qv::GateRelease], 0);
    EXPECT_EQ(v.p.v[qv::CompThreshold], 240);
    EXPECT_EQ(v.p.v[qv::GateFloor], 0);
    EXPECT_EQ(v.p.v[qv::KeyEqLo], 24);  // 210 Hz
    EXPECT_EQ(v.p.v[qv::Bypass], 1);
    EXPECT_EQ(p.latency, static_cast<float>(kLatencyFrames));
    // An unconnected control keeps its value; an unconnected audio port makes
    // the run do nothing, zero frames too.
    p.d->connect_port(p.h, 4, nullptr);
    p.d->run(p.h, 0);
    p.d->connect_port(p.h, 2, nullptr);
    p.d->run(p.h, 4096);
    EXPECT_EQ(p.out[1][4096], 7.0f);
}

TEST(Lv2BadInput, StateWithoutMapOrWithWrongValues) {
    Lv2Instance noMap(false);
    ASSERT_NE(noMap.h, nullptr);
    Stored any{"x", 1, 1};
    EXPECT_EQ(noMap.State()->restore(noMap.h, Retrieve, &any, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);

    Lv2Instance p(true);
    const std::vector<uint8_t> before = p.Save();
    const uint32_t chunkType = Uris::Map(&p.uris, LV2_ATOM__Chunk);
    std::vector<uint8_t> good = before;
    std::vector<uint8_t> shortOne(good.begin(), good.begin() + 100);
    std::vector<uint8_t> badTag = good;
    badTag[3] = 'x';
    struct Case {
        const char* what;
        Stored stored;
        LV2_State_Status expected;
    };
    const Case cases[] = {
        {"nothing stored", {nullptr, 0, chunkType}, LV2_STATE_ERR_NO_PROPERTY},
        {"another type", {good.data(), good.size(), chunkType + 1}, LV2_STATE_ERR_BAD_TYPE},
        {"too short", {shortOne.data(), shortOne.size(), chunkType}, LV2_STATE_ERR_UNKNOWN},
        {"a wrong tag", {badTag.data(), badTag.size(), chunkType}, LV2_STATE_ERR_UNKNOWN},
    };
    for (const Case& c : cases) {
        Stored s = c.stored;
        EXPECT_EQ(p.State()->restore(p.h, Retrieve, &s, 0, nullptr), c.expected) << c.what;
        EXPECT_EQ(p.Save(), before) << c.what;
    }
}

namespace {

// An atom sequence as a host writes one into the timeline's input: events of
// time:Position objects, or of anything else.
struct Sequence {
    alignas(8) uint8_t bytes[1024] = {};
    uint32_t used = sizeof(LV2_Atom_Sequence);
    Uris& uris;
    explicit Sequence(Uris& u) : uris(u) { Clear(); }
    LV2_URID Map(const char* uri) { return Uris::Map(&uris, uri); }
    LV2_Atom_Sequence* Get() { return reinterpret_cast<LV2_Atom_Sequence*>(bytes); }
    void Clear() {
        used = sizeof(LV2_Atom_Sequence);
        Get()->atom.type = Map(LV2_ATOM__Sequence);
        Get()->atom.size = sizeof(LV2_Atom_Sequence_Body);
        Get()->body.unit = 0;
    }
    void Put(const void* data, uint32_t size) {
        std::memcpy(bytes + used, data, size);
        used += size;
        Get()->atom.size += size;
    }
    // A position at frame `time` of the block: its frame and speed (either
    // left out when negative infinity).
    void Position(int64_t time, double frame, double speed) {
        struct {
            LV2_Atom_Event ev;
            LV2_Atom_Object_Body body;
        } head = {};
        // The frame as a Long where one holds it, else as a Double.
        struct Frame {
            LV2_Atom_Property_Body p;
            union {
                int64_t l;
                double d;
            } v;
        } f = {};
        struct Float {
            LV2_Atom_Property_Body p;
            float v;
            uint32_t pad;
        } sp = {};
        const bool hasFrame = frame != -INFINITY, hasSpeed = speed != -INFINITY;
        head.ev.time.frames = time;
        head.ev.body.type = Map(LV2_ATOM__Object);
        head.ev.body.size = sizeof(LV2_Atom_Object_Body) + (hasFrame ? sizeof f : 0) +
                            (hasSpeed ? sizeof(LV2_Atom_Property_Body) + 4 : 0);
        head.body.otype = Map("http://lv2plug.in/ns/ext/time#Position");
        f.p.key = Map("http://lv2plug.in/ns/ext/time#frame");
        if (hasFrame && std::fabs(frame) < 9.0e18) {
            f.p.value = {sizeof(int64_t), Map(LV2_ATOM__Long)};
            f.v.l = static_cast<int64_t>(frame);
        } else {
            f.p.value = {sizeof(double), Map(LV2_ATOM__Double)};
            f.v.d = frame;
        }
        sp.p.key = Map("http://lv2plug.in/ns/ext/time#speed");
        sp.p.value = {sizeof(float), Map(LV2_ATOM__Float)};
        sp.v = static_cast<float>(speed);
        Put(&head, sizeof head);
        if (hasFrame) Put(&f, sizeof f);
        if (hasSpeed) Put(&sp, sizeof sp);
    }
};

// `in` through the instance in blocks of `blocks` (repeated), the
// sequences handed over with the first blocks (one each, then empty ones).
std::vector<float> RunThrough(Lv2Instance& p, const std::vector<float>& in, const std::vector<uint32_t>& blocks,
                              std::vector<Sequence>* sequences) {
    std::vector<float> out;
    Sequence empty(p.uris);
    for (size_t at = 0, k = 0; at < in.size(); ++k) {
        const uint32_t n = std::min<uint32_t>(blocks[k % blocks.size()], static_cast<uint32_t>(in.size() - at));
        for (uint32_t i = 0; i < n; ++i) p.in[0][i] = p.in[1][i] = in[at + i];
        if (sequences)
            p.d->connect_port(p.h, p.timelinePort, k < sequences->size() ? (*sequences)[k].Get() : empty.Get());
        p.d->run(p.h, n);
        out.insert(out.end(), p.out[0].begin(), p.out[0].begin() + n);
        at += n;
    }
    return out;
}

}  // namespace

// A host that sets every control to 0 (ecasound, for those it is not
// given) hears the sound: "enabled" 0 bypasses, and with "enabled" 1 the
// rest at 0 is still a pass-through (the stages off, the output level 0 dB).
TEST(Lv2BadInput, EveryControlZeroPassesTheSound) {
    for (float enabled : {0.0f, 1.0f}) {
        Lv2Instance p(true);
        ASSERT_NE(p.h, nullptr);
        for (float& c : p.control) c = 0.0f;
        p.control[p.Index("enabled")] = enabled;
        std::vector<float> in(3 * kLatencyFrames);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<float>(static_cast<int32_t>(i * 7919 % 60000) - 30000) / 65536.0f;
        const std::vector<float> out = RunThrough(p, in, {333}, nullptr);
        for (size_t i = 0; i + kLatencyFrames < in.size(); ++i)
            ASSERT_EQ(out[i + kLatencyFrames], in[i]) << "enabled " << enabled << ", frame " << i;
    }
}

// The timeline's input: a take played from the host's frame 0 comes out the
// same whether the host ran silence first or not, the position said once and
// followed on, or said with every block of a pre-roll at speed 0; without it
// the pieces count from the activation.
TEST(Lv2BadInput, TimelinePositions) {
    std::vector<float> take(40000);
    for (size_t i = 0; i < take.size(); ++i)
        take[i] = static_cast<float>(0.6 * std::sin(0.013 * static_cast<double>(i)) *
                                     std::sin(0.00021 * static_cast<double>(i)));
    // How the host says where it is: not at all, once at the start, or as a
    // DAW pre-rolls an export: a position at speed 0 with every block until
    // its transport reaches frame 0 (the input 2023 frames into the take),
    // then speed 1.
    enum class Says { kNothing, kOnce, kPreRollAtSpeedZero };
    auto played = [&](int64_t preRoll, Says says, std::vector<uint32_t> blocks) {
        Lv2Instance p(true);
        p.control[p.Index("comp_on")] = 1;
        p.control[p.Index("comp_threshold")] = -30;
        p.control[p.Index("comp_ratio")] = 8;
        std::vector<float> in(static_cast<size_t>(preRoll), 0.0f);
        in.insert(in.end(), take.begin(), take.end());
        in.resize(in.size() + kLatencyFrames, 0.0f);
        // The transport's frame: the input's, less the latency the host compensates.
        const int64_t start = -preRoll - static_cast<int64_t>(kLatencyFrames);
        std::vector<Sequence> seq;
        if (says == Says::kOnce) {
            seq.emplace_back(p.uris);
            seq[0].Position(0, static_cast<double>(start), 1.0);
        }
        if (says == Says::kPreRollAtSpeedZero) {
            const int64_t rolls = -start;  // the input's frame at the transport's frame 0
            int64_t at = 0;
            for (size_t k = 0; at <= rolls; ++k) {
                seq.emplace_back(p.uris);
                const uint32_t n = blocks[k % blocks.size()];
                seq.back().Position(0, static_cast<double>(start + at), 0.0);
                if (at + n > rolls) seq.back().Position(rolls - at, 0.0, 1.0);
                at += n;
            }
        }
        std::vector<float> out = RunThrough(p, in, blocks, says == Says::kNothing ? nullptr : &seq);
        return std::vector<float>(out.begin() + preRoll + kLatencyFrames, out.end());
    };
    const std::vector<float> reference = played(0, Says::kOnce, {1024});
    size_t moved = 0;
    const std::vector<float> free = played(700, Says::kNothing, {256});
    for (size_t i = 0; i < take.size(); ++i) moved += free[i] != reference[i];
    EXPECT_GT(moved, 100u);
    EXPECT_EQ(played(700, Says::kOnce, {256}), reference);
    EXPECT_EQ(played(700, Says::kOnce, {1, 64, 999}), reference);
    EXPECT_EQ(played(2048 + 25, Says::kPreRollAtSpeedZero, {64}), reference);
    EXPECT_EQ(played(700, Says::kPreRollAtSpeedZero, {100, 37}), reference);

    // What a host may get wrong or send besides: events past the block's
    // end or out of order, a position without a frame or speed, at another
    // speed, objects of other kinds, a truncated event, a sequence of
    // another type: nothing breaks, the output stays numbers.
    Lv2Instance p(true);
    std::vector<Sequence> seqs(6, Sequence(p.uris));
    seqs[0].Position(5000, 100, 1.0);  // past the block: taken at its end
    seqs[0].Position(3, 2000, 1.0);    // before the frame reached: taken there
    seqs[1].Position(10, -INFINITY, 0.0);
    seqs[1].Position(20, 5000, -INFINITY);
    seqs[1].Position(30, 5000, 1.5);
    seqs[2].Position(0, 1e30, 1.0);
    {
        LV2_Atom_Event ev = {};
        ev.body.type = seqs[3].Map(LV2_ATOM__Int);
        ev.body.size = 4;
        seqs[3].Put(&ev, sizeof ev);
        const int32_t v = 7;
        seqs[3].Put(&v, 4);
        seqs[3].Put(&v, 4);  // padding
        seqs[3].Position(5, 300, 1.0);
        seqs[3].Get()->atom.size -= 8;  // the last event cut short
    }
    seqs[4].Position(0, 100, 1.0);
    seqs[4].Get()->atom.type = seqs[4].Map(LV2_ATOM__Tuple);
    seqs[5].Get()->atom.size = 2;  // shorter than a sequence's body
    std::vector<float> noise(6000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>(std::sin(static_cast<double>(i))) * 0.5f;
    const std::vector<float> out = RunThrough(p, noise, {512}, &seqs);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    EXPECT_EQ(p.latency, static_cast<float>(kLatencyFrames));
}

// The meter port, the last (after the timeline's, so no port before it
// moved): the LEDs the panel's meter lights, 8 pixels each, written by every
// run; 0 with no stage working. A port index past it is passed over.
TEST(Lv2BadInput, MeterPortShowsTheLedsLit) {
    Lv2Instance p(true);
    ASSERT_NE(p.h, nullptr);
    const qv::formats::Lv2Ports ports = qv::formats::PortsOf(qv::formats::kLv2Plugins[0]);
    ASSERT_EQ(ports.Meter(), p.timelinePort + 1);
    ASSERT_EQ(ports.Count(), ports.Meter() + 1);
    float meter = -1, beyond = -1;
    p.d->connect_port(p.h, ports.Meter(), &meter);
    p.d->connect_port(p.h, ports.Count(), &beyond);
    p.d->connect_port(p.h, 0xFFFFFFFF, &beyond);
    std::vector<float> loud(3 * kLatencyFrames);
    for (size_t i = 0; i < loud.size(); ++i)
        loud[i] = static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(i)));
    RunThrough(p, loud, {512}, nullptr);
    EXPECT_EQ(meter, 0.0f) << "no stage on";
    p.control[p.Index("comp_on")] = 1;
    p.control[p.Index("comp_threshold")] = -40;
    p.control[p.Index("comp_ratio")] = 20;
    RunThrough(p, loud, {512}, nullptr);
    EXPECT_GT(meter, 0.0f);
    EXPECT_LE(meter, static_cast<float>(qv::kMeterWidthMax));
    EXPECT_EQ(std::fmod(meter, 8.0f), 0.0f) << meter;
    EXPECT_GT(p.reduction, 1.0f) << "the gain reduction beside it";
    EXPECT_EQ(beyond, -1.0f);
}

#endif  // QV_LV2_MODULE
