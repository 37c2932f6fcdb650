// The effect as LV2 plug-ins in one bundle: a stereo one, and a side-chained
// one with a second stereo input (lv2:isSideChain), as hosts like lv2apply
// map a file's channels onto every audio input; and both again as the
// low-latency variant (formats/engine.h: 255 frames, no limiter or normalizer
// ports). The ports and
// their texts are in the bundle's .ttl, generated from the same descriptions
// (formats/lv2/make_ttl.cpp); here the run function only moves data between
// the ports and the Engine (formats/engine.h).
//
// Values: the control ports carry them in units (formats/params.h), each
// setting the nearest row; the bypass is the port "enabled", the host's own
// on/off switch (lv2:enabled: 1 processes, 0 bypasses). A port's value is
// taken as it stands, without the panel's links (a host owns its input ports,
// and a plug-in can write none of them back). The panel, the bundle's UI
// (lv2_ui.cpp), applies the links itself and writes every port they move;
// a host's own controls set one port: switching Normalize on there does not
// switch the limiter on, set both.
// The timeline: an atom input (the last port, which a host may leave
// unconnected: lv2apply and ffmpeg do) takes the host's time:Position, and
// the pieces count from the timeline's frame 0 (Engine::Locate). A host that
// compensates the latency runs the input that far ahead of its transport: at
// the transport's frame P the input is the timeline's frame P + 2023. A
// position is taken at its frame in the block; between positions the frames
// count on (hosts send one when the transport moves otherwise than by the
// frames played: a locate, a loop, a start). A position of a stopped
// transport is taken when its frame moved (a host that pre-rolls its export
// sends the frames it pre-rolls at speed 0), not when it is said again.
// Without a position the pieces count on from the activation.
// The meter: a control output with the LEDs' width the panel's meter lights
// (Engine::MeterWidth), beside the gain reduction in dB, so a UI that sees
// the plug-in through its ports alone shows the meter as the panel does.
// State: the state extension carries the 168-byte chunk. On restore the
// chunk is taken, then the control ports win for every value they carry: what
// no port carries comes from the chunk alone (the key send, and which bus or
// channel a key source other than Self named in the original host). A host
// without a URID map (lv2apply) runs the plug-in without saving state.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include "formats/engine.h"
#include "formats/instance.h"
#include "formats/lv2/bundle.h"
#include "formats/params.h"

namespace qv::formats {
namespace {

// The ports in the bundle's order (formats/lv2/bundle.h, which make_ttl.cpp writes).
constexpr uint32_t kMaxControls = kDescriptorCount;

struct Instance {
    Instance(bool sideChain, Variant variant)
        : engine(sideChain, variant), sideChain(sideChain), ports{sideChain, variant.limiter} {
        shownCount = ShownCount(sideChain, variant.limiter);
        for (int32_t i = 0; i < shownCount; ++i) shown[i] = &ShownParam(i, sideChain, variant.limiter);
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
    const LV2_Atom_Sequence* timeline = nullptr;
    float* meter = nullptr;
    Lv2Ports ports;
    LV2_URID chunkKey = 0, chunkType = 0;  // 0 without a URID map
    // The atoms of a position (0 without a URID map: none is read).
    struct {
        LV2_URID sequence, object, blank, position, frame, speed, atomLong, atomInt, atomFloat, atomDouble;
    } urid = {};
    // The host's transport as its last position said, followed on since.
    bool frameKnown = false;
    int64_t frame = 0;      // the transport's frame at the next frame processed
    int64_t lastGiven = 0;  // the frame the last position gave
};

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features) {
    const Lv2Plugin* plugin = nullptr;
    for (const Lv2Plugin& p : kLv2Plugins)
        if (std::strcmp(descriptor->URI, p.uri) == 0) plugin = &p;
    if (!plugin) return nullptr;
    ChooseVectorSetOnce();
    Instance* self = new (std::nothrow) Instance(plugin->sideChain, plugin->variant);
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
        auto& u = self->urid;
        u.sequence = map->map(map->handle, LV2_ATOM__Sequence);
        u.object = map->map(map->handle, LV2_ATOM__Object);
        u.blank = map->map(map->handle, LV2_ATOM__Blank);
        u.position = map->map(map->handle, LV2_TIME__Position);
        u.frame = map->map(map->handle, LV2_TIME__frame);
        u.speed = map->map(map->handle, LV2_TIME__speed);
        u.atomLong = map->map(map->handle, LV2_ATOM__Long);
        u.atomInt = map->map(map->handle, LV2_ATOM__Int);
        u.atomFloat = map->map(map->handle, LV2_ATOM__Float);
        u.atomDouble = map->map(map->handle, LV2_ATOM__Double);
    }
    return self;
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) {
    Instance* self = static_cast<Instance*>(h);
    const Lv2Ports& ports = self->ports;
    if (port < 2) {
        self->in[port] = static_cast<const float*>(data);
    } else if (port < ports.Inputs()) {
        self->key[port - 2] = static_cast<const float*>(data);
    } else if (port < ports.FirstControl()) {
        self->out[port - ports.FirstOutput()] = static_cast<float*>(data);
    } else if (port < ports.GainReduction()) {
        self->control[port - ports.FirstControl()] = static_cast<const float*>(data);
    } else if (port == ports.GainReduction()) {
        self->gainReduction = static_cast<float*>(data);
    } else if (port == ports.Latency()) {
        self->latency = static_cast<float*>(data);
    } else if (port == ports.Timeline()) {
        self->timeline = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port == ports.Meter()) {
        self->meter = static_cast<float*>(data);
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
        const int32_t v = RowOfPortValue(d, *port);
        if (v != self->engine.Value(d.number)) self->engine.Set(d.number, v, false);
    }
}

// A number atom's value (Long, Int, Float, Double); false for any other.
bool NumberOf(const Instance* self, const LV2_Atom* a, double* v) {
    const auto& u = self->urid;
    if (a->type == u.atomLong && a->size >= sizeof(int64_t))
        *v = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(a)->body);
    else if (a->type == u.atomInt && a->size >= sizeof(int32_t))
        *v = reinterpret_cast<const LV2_Atom_Int*>(a)->body;
    else if (a->type == u.atomFloat && a->size >= sizeof(float))
        *v = reinterpret_cast<const LV2_Atom_Float*>(a)->body;
    else if (a->type == u.atomDouble && a->size >= sizeof(double))
        *v = reinterpret_cast<const LV2_Atom_Double*>(a)->body;
    else
        return false;
    return std::isfinite(*v);
}

// A time:Position object: its frame, taken unless the transport stands
// still where the last position said it was.
void TakePosition(Instance* self, const LV2_Atom* a) {
    const auto& u = self->urid;
    if ((a->type != u.object && a->type != u.blank) || a->size < sizeof(LV2_Atom_Object_Body)) return;
    const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(a);
    if (obj->body.otype != u.position) return;
    // The properties, each checked to lie within the object.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&obj->body + 1);
    const uint8_t* end = reinterpret_cast<const uint8_t*>(&obj->body) + obj->atom.size;
    bool hasFrame = false;
    double frame = 0, speed = 1;
    while (at + sizeof(LV2_Atom_Property_Body) <= end) {
        const auto* prop = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
        const uint64_t bytes = sizeof(LV2_Atom_Property_Body) + static_cast<uint64_t>(prop->value.size);
        if (bytes > static_cast<uint64_t>(end - at)) break;
        double v = 0;
        if (prop->key == u.frame && NumberOf(self, &prop->value, &v) && std::fabs(v) < 4.0e18) {
            frame = v;
            hasFrame = true;
        } else if (prop->key == u.speed && NumberOf(self, &prop->value, &v)) {
            speed = v;
        }
        at += lv2_atom_pad_size(static_cast<uint32_t>(bytes));
    }
    const int64_t given = static_cast<int64_t>(frame);
    if (!hasFrame || (speed == 0 && self->frameKnown && given == self->lastGiven)) return;
    self->frame = self->lastGiven = given;
    self->frameKnown = true;
}

// `n` frames from frame `at` of the block, on the timeline where a position
// was given.
void RunSpan(Instance* self, bool key, uint32_t at, uint32_t n) {
    if (n == 0) return;
    if (self->frameKnown) self->engine.Locate(self->frame + self->engine.Latency());
    const float* in[2] = {self->in[0] + at, self->in[1] + at};
    const float* k[2] = {key ? self->key[0] + at : nullptr, key ? self->key[1] + at : nullptr};
    float* out[2] = {self->out[0] + at, self->out[1] + at};
    self->engine.Process(in, key ? k : nullptr, out, n);
    self->frame += n;
}

void Run(LV2_Handle h, uint32_t frames) {
    Instance* self = static_cast<Instance*>(h);
    if (self->latency) *self->latency = static_cast<float>(self->engine.Latency());
    if (!self->in[0] || !self->in[1] || !self->out[0] || !self->out[1]) return;
    TakeControls(self);
    const bool key = self->sideChain && self->key[0] && self->key[1];
    uint32_t at = 0;
    // The positions in the sequence, in time order (one before the frame
    // reached is taken there; one past the block's end after it), each event
    // checked to lie within the sequence.
    const LV2_Atom_Sequence* seq = self->timeline;
    if (seq && self->urid.sequence != 0 && seq->atom.type == self->urid.sequence &&
        seq->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&seq->body + 1);
        const uint8_t* end = reinterpret_cast<const uint8_t*>(&seq->body) + seq->atom.size;
        while (p + sizeof(LV2_Atom_Event) <= end) {
            const auto* ev = reinterpret_cast<const LV2_Atom_Event*>(p);
            const uint64_t bytes = sizeof(LV2_Atom_Event) + static_cast<uint64_t>(ev->body.size);
            if (bytes > static_cast<uint64_t>(end - p)) break;
            const int64_t t = ev->time.frames;
            const uint32_t to = t <= at ? at : t >= frames ? frames : static_cast<uint32_t>(t);
            RunSpan(self, key, at, to - at);
            at = to;
            TakePosition(self, &ev->body);
            p += lv2_atom_pad_size(static_cast<uint32_t>(bytes));
        }
    }
    RunSpan(self, key, at, frames - at);
    if (self->gainReduction) *self->gainReduction = self->engine.GainReductionDb();
    if (self->meter) *self->meter = static_cast<float>(self->engine.MeterWidth());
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

// One descriptor for each plug-in of the bundle, in its order.
constexpr auto kDescriptors = [] {
    std::array<LV2_Descriptor, kLv2PluginCount> d{};
    for (uint32_t i = 0; i < kLv2PluginCount; ++i)
        d[i] = {kLv2Plugins[i].uri, Instantiate, ConnectPort, Activate, Run, Deactivate, Cleanup, ExtensionData};
    return d;
}();

}  // namespace
}  // namespace qv::formats

// LV2_SYMBOL_EXPORT says extern "C" itself (clang refuses it twice).
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < qv::formats::kLv2PluginCount ? &qv::formats::kDescriptors[index] : nullptr;
}
