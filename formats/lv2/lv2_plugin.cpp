// The effect as two LV2 plug-ins in one bundle: a stereo one, and a
// side-chained one with a second stereo input (lv2:isSideChain), as hosts
// like lv2apply map a file's channels onto every audio input. The ports and
// their texts are in the bundle's .ttl, generated from the same descriptions
// (formats/lv2/make_ttl.cpp); here the run function only moves data between
// the ports and the Engine (formats/engine.h).
//
// Values: the control ports carry them. A port's value is taken as it stands,
// without the panel's links (a host owns its input ports, and a plug-in can
// write none of them back): switching Normalize on does not switch the limiter
// on here, set both.
// State: the state extension carries the 168-byte chunk. On restore the
// chunk is taken, then the control ports win for every value they carry: what
// no port carries comes from the chunk alone (the key send, and which bus or
// channel a key source other than Self named in the original host). A host
// without a URID map (lv2apply) runs the plug-in without saving state.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include "formats/engine.h"
#include "formats/params.h"

namespace qv::formats {
namespace {

constexpr const char* kStereoUri = "urn:parlin:quorvanel:stereo";
constexpr const char* kSideChainUri = "urn:parlin:quorvanel:sidechain";
constexpr const char* kChunkKeyUri = "urn:parlin:quorvanel#chunk";

// Ports: audio first (in left, right; side-chain left, right; out left,
// right), then the shown values in the descriptions' order, then the gain
// reduction and the latency. make_ttl.cpp writes the same order.
constexpr uint32_t kMaxControls = kDescriptorCount;

struct Instance {
    explicit Instance(bool sideChain) : engine(sideChain), sideChain(sideChain) {
        shownCount = ShownCount(sideChain);
        for (int32_t i = 0; i < shownCount; ++i) shown[i] = &ShownParam(i, sideChain);
        ForgetPorts();
    }
    // The next run takes every control port again, changed or not.
    void ForgetPorts() {
        for (float& v : taken) v = std::numeric_limits<float>::quiet_NaN();
    }
    Engine engine;
    bool sideChain;
    int32_t shownCount = 0;
    const ParamDescriptor* shown[kMaxControls] = {};  // the value behind each control port
    float taken[kMaxControls];                        // each port's value as last taken (NaN: never)
    double rate = 0;
    const float* in[2] = {};
    const float* key[2] = {};
    float* out[2] = {};
    const float* control[kMaxControls] = {};
    float* gainReduction = nullptr;
    float* latency = nullptr;
    LV2_URID chunkKey = 0, chunkType = 0;  // 0 without a URID map
};

uint32_t AudioPorts(bool sideChain) { return sideChain ? 6 : 4; }

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features) {
    const bool sideChain = std::strcmp(descriptor->URI, kSideChainUri) == 0;
    ChooseVectorSetOnce();
    Instance* self = new (std::nothrow) Instance(sideChain);
    if (!self) return nullptr;
    // A rate the derivation cannot take is refused here, where the host learns it.
    if (!self->engine.Usable() || !Engine::RateAccepted(rate)) {
        delete self;
        return nullptr;
    }
    self->rate = rate;
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (std::strcmp((*f)->URI, LV2_URID__map) != 0 || !(*f)->data) continue;
        const auto* map = static_cast<const LV2_URID_Map*>((*f)->data);
        self->chunkKey = map->map(map->handle, kChunkKeyUri);
        self->chunkType = map->map(map->handle, LV2_ATOM__Chunk);
    }
    return self;
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) {
    Instance* self = static_cast<Instance*>(h);
    const uint32_t audio = AudioPorts(self->sideChain);
    if (port < 2) {
        self->in[port] = static_cast<const float*>(data);
    } else if (self->sideChain && port < 4) {
        self->key[port - 2] = static_cast<const float*>(data);
    } else if (port < audio) {
        self->out[port - (audio - 2)] = static_cast<float*>(data);
    } else {
        const uint32_t c = port - audio;
        const uint32_t shown = static_cast<uint32_t>(ShownCount(self->sideChain));
        if (c < shown)
            self->control[c] = static_cast<const float*>(data);
        else if (c == shown)
            self->gainReduction = static_cast<float*>(data);
        else if (c == shown + 1)
            self->latency = static_cast<float*>(data);
    }
}

void Activate(LV2_Handle h) {
    Instance* self = static_cast<Instance*>(h);
    if (self->engine.Active())
        self->engine.Reset();
    else
        self->engine.Activate(self->rate);
}

void Deactivate(LV2_Handle h) { static_cast<Instance*>(h)->engine.Deactivate(); }

// The control ports that changed since the last run, taken as they stand.
void TakeControls(Instance* self) {
    for (int32_t i = 0; i < self->shownCount; ++i) {
        const float* port = self->control[i];
        if (!port || *port == self->taken[i] || !std::isfinite(*port)) continue;
        self->taken[i] = *port;
        const ParamDescriptor& d = *self->shown[i];
        const float r = std::nearbyint(*port);
        const int32_t v = r < 0 ? 0 : r > HighestShown(d) ? HighestShown(d) : static_cast<int32_t>(r);
        if (v != self->engine.Value(d.number)) self->engine.Set(d.number, v, false);
    }
}

void Run(LV2_Handle h, uint32_t frames) {
    Instance* self = static_cast<Instance*>(h);
    if (self->latency) *self->latency = static_cast<float>(kLatencyFrames);
    if (!self->in[0] || !self->in[1] || !self->out[0] || !self->out[1]) return;
    TakeControls(self);
    const bool key = self->sideChain && self->key[0] && self->key[1];
    self->engine.Process(self->in, key ? self->key : nullptr, self->out, frames);
    if (self->gainReduction) *self->gainReduction = self->engine.GainReductionDb();
}

void Cleanup(LV2_Handle h) { delete static_cast<Instance*>(h); }

LV2_State_Status Save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const*) {
    Instance* self = static_cast<Instance*>(h);
    if (self->chunkKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    uint8_t chunk[kSingleChunkBytes];
    self->engine.Save(chunk);
    return store(handle, self->chunkKey, chunk, sizeof chunk, self->chunkType,
                 LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const*) {
    Instance* self = static_cast<Instance*>(h);
    if (self->chunkKey == 0) return LV2_STATE_ERR_NO_FEATURE;
    size_t size = 0;
    uint32_t type = 0, flags = 0;
    const void* value = retrieve(handle, self->chunkKey, &size, &type, &flags);
    if (!value) return LV2_STATE_ERR_NO_PROPERTY;
    if (type != self->chunkType) return LV2_STATE_ERR_BAD_TYPE;
    if (!self->engine.Load(static_cast<const uint8_t*>(value), size)) return LV2_STATE_ERR_UNKNOWN;
    self->ForgetPorts();  // the ports win again for what they carry
    return LV2_STATE_SUCCESS;
}

const LV2_State_Interface kState = {Save, Restore};

const void* ExtensionData(const char* uri) { return std::strcmp(uri, LV2_STATE__interface) == 0 ? &kState : nullptr; }

const LV2_Descriptor kDescriptors[] = {
    {kStereoUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
    {kSideChainUri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData},
};

}  // namespace
}  // namespace qv::formats

// LV2_SYMBOL_EXPORT says extern "C" itself (clang refuses it twice).
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < 2 ? &qv::formats::kDescriptors[index] : nullptr;
}
