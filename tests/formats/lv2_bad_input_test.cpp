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

#include "formats/engine.h"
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
        for (int32_t i = 0; i < shown; ++i)
            control[i] = static_cast<float>(qv::formats::ShownParam(i, false).defaultValue);
        d->connect_port(h, 0, in[0].data());
        d->connect_port(h, 1, in[1].data());
        d->connect_port(h, 2, out[0].data());
        d->connect_port(h, 3, out[1].data());
        for (int32_t i = 0; i < shown; ++i) d->connect_port(h, 4 + static_cast<uint32_t>(i), &control[i]);
        d->connect_port(h, 4 + static_cast<uint32_t>(shown), &reduction);
        d->connect_port(h, 5 + static_cast<uint32_t>(shown), &latency);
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
            qv::formats::SymbolOf(qv::formats::ShownParam(i, false), s, sizeof s);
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
    ASSERT_NE(Descriptor(0), nullptr);
    ASSERT_NE(Descriptor(1), nullptr);
    EXPECT_EQ(Descriptor(2), nullptr);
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
    // NaN and infinities are passed over; values beyond the range are taken at its ends.
    p.control[p.Index("gate_threshold")] = std::numeric_limits<float>::quiet_NaN();
    p.control[p.Index("out_level")] = std::numeric_limits<float>::infinity();
    p.control[p.Index("comp_ratio")] = 1e9f;
    p.control[p.Index("gate_release")] = -5.0f;
    p.d->run(p.h, 256);
    const std::vector<uint8_t> after = p.Save();
    ASSERT_EQ(after.size(), 168u);
    const qv::SavedValues v = qv::DecodeSingleChunk(after.data(), 3);
    EXPECT_EQ(v.p.v[qv::GateThreshold], 320);
    EXPECT_EQ(v.p.v[qv::OutLevel], 320);
    EXPECT_EQ(v.p.v[qv::CompRatio], 20);
    EXPECT_EQ(v.p.v[qv::GateRelease], 0);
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

#endif  // QV_LV2_MODULE
