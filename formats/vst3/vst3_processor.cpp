// The processor: IComponent and IAudioProcessor over a FormatInstance
// (formats/instance.h), as the CLAP plug-in is, translating only.
//
// Buses: a stereo main input and output, and a stereo auxiliary input (the
// side-chain), inactive until the host activates it; other arrangements are
// refused and the stereo one stays. Processing: 32-bit float, in place or
// not, any block size; the Engine's fixed pieces and latency of 2023 frames
// (the low-latency plug-in's: 256 and 255, no limiter or normalizer).
// Parameter points inside a block take effect at their offset, the values the
// panel's links move go back as output parameter changes at the same offset,
// and the gain reduction as the read-only parameter's. A call without audio
// (no frames or no output buffers) applies the changes only. State: the
// 168-byte chunk, byte for byte.
//
// The host's timeline: while the process context says the transport plays,
// each block tells the Engine the timeline's frame of its input, so the
// pieces count from the timeline's frame 0 (Engine::Locate). The context's
// project time is the transport's frame, the output's: a host that
// compensates the latency runs the input that far ahead, so at the
// transport's frame P the input is the timeline's frame P + the latency. A
// block whose position does not follow on from the last (a locate, a loop)
// ends the piece there. Stopped, or with no context, the pieces go on
// counting from where they are (from the activation, where no position was
// ever given).
//
// Threads: the host's main thread initializes, sets up, activates, saves and
// loads; the audio thread processes. A state loaded while active waits in the
// instance's mailbox until the audio thread's next call.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include "formats/engine.h"
#include "formats/instance.h"
#include "formats/params.h"
#include "formats/vst3/vst3.h"

namespace qv::formats::vst3 {
namespace {

constexpr v3_speaker_arrangement kStereo = V3_SPEAKER_L | V3_SPEAKER_R;
constexpr int32_t kInputBuses = 2, kOutputBuses = 1;
// The queues of one block's parameter changes taken in time order at once;
// more than twice the shown parameters (a host sends one queue per parameter).
constexpr int32_t kMaxQueues = 64;

// The points of a block's parameter changes in time order, taken one at a
// time from the host's queues (one per parameter, each in time order).
class Points {
public:
    // The queues of shown parameters in `changes` (null: none); `limiter`
    // false: the limiter's and normalizer's are not shown.
    void Gather(v3_param_changes** changes, bool limiter) {
        queues_ = 0;
        total_ = 0;
        if (!changes) return;
        const int32_t count = v3_cpp_obj(changes)->get_param_count(changes);
        for (int32_t i = 0; i < count && queues_ < kMaxQueues; ++i) {
            v3_param_value_queue** q = v3_cpp_obj(changes)->get_param_data(changes, i);
            if (!q) continue;
            Queue& c = queue_[queues_];
            c.q = q;
            c.d = ShownById(v3_cpp_obj(q)->get_param_id(q), limiter);
            c.count = v3_cpp_obj(q)->get_point_count(q);
            if (!c.d || c.count <= 0) continue;
            c.next = 0;
            Load(c);
            total_ += static_cast<uint32_t>(c.count);
            ++queues_;
        }
    }
    uint32_t Count() const { return total_; }
    // The offset of the earliest point not yet taken.
    uint32_t NextTime() const {
        const Queue* q = Earliest();
        return q ? q->offset : 0;
    }
    // Takes the earliest point: its parameter and normalized value.
    const ParamDescriptor* Take(double* value) {
        Queue* q = Earliest();
        if (!q) return nullptr;
        *value = q->value;
        const ParamDescriptor* d = q->d;
        ++q->next;
        Load(*q);
        return d;
    }

private:
    struct Queue {
        v3_param_value_queue** q;
        const ParamDescriptor* d;
        int32_t count, next;
        uint32_t offset;
        double value;
    };
    // The queue's next point; one the host cannot give is a value that
    // changes nothing (NaN) at the block's start.
    static void Load(Queue& c) {
        if (c.next >= c.count) return;
        int32_t offset = 0;
        double value = 0;
        if (v3_cpp_obj(c.q)->get_point(c.q, c.next, &offset, &value) != V3_OK) offset = 0, value = NAN;
        c.offset = offset < 0 ? 0u : static_cast<uint32_t>(offset);
        c.value = value;
    }
    Queue* Earliest() const {
        const Queue* best = nullptr;
        for (int32_t i = 0; i < queues_; ++i) {
            const Queue& c = queue_[i];
            if (c.next < c.count && (!best || c.offset < best->offset)) best = &c;
        }
        return const_cast<Queue*>(best);
    }
    Queue queue_[kMaxQueues];
    int32_t queues_ = 0;
    uint32_t total_ = 0;
};

struct Processor {
    explicit Processor(Variant v)
        : instance(kSideChain, v), controllerId(v.limiter ? kControllerId : kLowLatencyControllerId) {}
    Face<Processor> component{&kComponentFunctions, this};
    Face<Processor> audio{&kAudioFunctions, this};
    Face<Processor> context{&kContextFunctions, this};
    RefCount refs;
    FormatInstance instance;
    const uint8_t* controllerId;
    // Main thread: the rate of the last setupProcessing (0: none yet).
    double rate = 0;
    // Set on the main thread while inactive, read by the audio thread.
    std::atomic<bool> sideChainActive{false};
    // Audio thread.
    Points points;
    float reportedReduction = -1.0f;  // the gain reduction last sent

    static const v3_component_cpp kComponentFunctions;
    static const v3_audio_processor_cpp kAudioFunctions;
    static const v3_process_context_requirements_cpp kContextFunctions;
};

Processor* Self(void* self) { return Of<Processor>(self); }

// --- FUnknown, IPluginBase ---

v3_result V3_API QueryInterface(void* self, const v3_tuid iid, void** obj) {
    Processor* p = Self(self);
    void* face = nullptr;
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_base_iid) ||
        v3_tuid_match(iid, v3_component_iid))
        face = &p->component;
    else if (v3_tuid_match(iid, v3_audio_processor_iid))
        face = &p->audio;
    else if (v3_tuid_match(iid, v3_process_context_requirements_iid))
        face = &p->context;
    if (obj) *obj = face;
    if (!face) return V3_NO_INTERFACE;
    p->refs.Up();
    return V3_OK;
}

uint32_t V3_API Ref(void* self) { return Self(self)->refs.Up(); }

uint32_t V3_API Unref(void* self) {
    Processor* p = Self(self);
    const uint32_t n = p->refs.Down();
    if (n == 0) delete p;
    return n;
}

v3_result V3_API Initialize(void*, v3_funknown**) { return V3_OK; }

v3_result V3_API Terminate(void* self) {
    Self(self)->instance.Deactivate();
    return V3_OK;
}

// --- IComponent ---

v3_result V3_API GetControllerClassId(void* self, v3_tuid id) {
    if (!id) return V3_INVALID_ARG;
    std::memcpy(id, Self(self)->controllerId, sizeof(v3_tuid));
    return V3_OK;
}

v3_result V3_API SetIoMode(void*, int32_t) { return V3_OK; }

int32_t V3_API GetBusCount(void*, int32_t media, int32_t direction) {
    if (media != V3_AUDIO) return 0;
    return direction == V3_INPUT ? kInputBuses : direction == V3_OUTPUT ? kOutputBuses : 0;
}

bool ValidBus(int32_t media, int32_t direction, int32_t index) {
    if (media != V3_AUDIO || index < 0) return false;
    return (direction == V3_INPUT && index < kInputBuses) || (direction == V3_OUTPUT && index < kOutputBuses);
}

v3_result V3_API GetBusInfo(void*, int32_t media, int32_t direction, int32_t index, v3_bus_info* info) {
    if (!info || !ValidBus(media, direction, index)) return V3_INVALID_ARG;
    *info = v3_bus_info{};
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = 2;
    const bool key = direction == V3_INPUT && index == 1;
    ToUtf16(key ? "Side-chain" : direction == V3_INPUT ? "Input" : "Output", info->bus_name, 128);
    info->bus_type = key ? V3_AUX : V3_MAIN;
    info->flags = key ? 0u : static_cast<uint32_t>(V3_DEFAULT_ACTIVE);
    return V3_OK;
}

v3_result V3_API GetRoutingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }

v3_result V3_API ActivateBus(void* self, int32_t media, int32_t direction, int32_t index, v3_bool state) {
    if (!ValidBus(media, direction, index)) return V3_INVALID_ARG;
    // The main buses carry whatever buffers the host hands over; only the
    // side-chain's state decides whether the key comes from it.
    if (direction == V3_INPUT && index == 1) Self(self)->sideChainActive.store(state != 0, std::memory_order_release);
    return V3_OK;
}

v3_result V3_API SetActive(void* self, v3_bool state) {
    Processor* p = Self(self);
    if (!state) {
        p->instance.Deactivate();
        return V3_OK;
    }
    if (p->instance.Active()) return V3_OK;
    if (!p->instance.Activate(p->rate)) {
        std::fprintf(stderr, "Quorvanel: cannot run at %g Hz (it runs from %g Hz to %g Hz, set by setupProcessing)\n",
                     p->rate, kLowestRate, kHighestRate);
        return V3_FALSE;
    }
    return V3_OK;
}

v3_result V3_API SetState(void* self, v3_bstream** stream) {
    if (!stream) return V3_INVALID_ARG;
    uint8_t chunk[kSingleChunkBytes + 1];
    uint32_t bytes = 0;
    if (!ReadChunk([stream](uint8_t* to, uint32_t room) { return ReadStream(stream, to, room); }, chunk, &bytes))
        return V3_FALSE;
    return Self(self)->instance.Load(chunk, bytes) ? V3_OK : V3_FALSE;
}

v3_result V3_API GetState(void* self, v3_bstream** stream) {
    if (!stream) return V3_INVALID_ARG;
    uint8_t chunk[kSingleChunkBytes];
    Self(self)->instance.Save(chunk);
    return WriteChunk([stream](const uint8_t* data, uint32_t n) { return WriteStream(stream, data, n); }, chunk,
                      kSingleChunkBytes)
               ? V3_OK
               : V3_FALSE;
}

// --- IAudioProcessor ---

v3_result V3_API SetBusArrangements(void*, v3_speaker_arrangement* inputs, int32_t numInputs,
                                    v3_speaker_arrangement* outputs, int32_t numOutputs) {
    // Stereo everywhere, or refused (the stereo arrangement stays).
    if (numInputs != kInputBuses || numOutputs != kOutputBuses || !inputs || !outputs) return V3_FALSE;
    for (int32_t i = 0; i < numInputs; ++i)
        if (inputs[i] != kStereo) return V3_FALSE;
    return outputs[0] == kStereo ? V3_OK : V3_FALSE;
}

v3_result V3_API GetBusArrangement(void*, int32_t direction, int32_t index, v3_speaker_arrangement* arrangement) {
    if (!arrangement || !ValidBus(V3_AUDIO, direction, index)) return V3_INVALID_ARG;
    *arrangement = kStereo;
    return V3_OK;
}

v3_result V3_API CanProcessSampleSize(void*, int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; }

uint32_t V3_API GetLatencySamples(void* self) { return Self(self)->instance.engine().Latency(); }

v3_result V3_API SetupProcessing(void* self, v3_process_setup* setup) {
    if (!setup) return V3_INVALID_ARG;
    if (setup->symbolic_sample_size != V3_SAMPLE_32 || !Engine::RateAccepted(setup->sample_rate) ||
        setup->max_block_size < 0)
        return V3_FALSE;
    // Taken at the next activation.
    Self(self)->rate = setup->sample_rate;
    return V3_OK;
}

v3_result V3_API SetProcessing(void* self, v3_bool state) {
    if (state) Self(self)->instance.TakeWaitingState();
    return V3_OK;
}

// A value for the host, in `changes` (null: the host takes none) at `offset`.
void PushValue(v3_param_changes** changes, uint32_t id, int32_t offset, double normalized) {
    if (!changes) return;
    v3_param_id pid = id;
    int32_t index = 0;
    v3_param_value_queue** q = v3_cpp_obj(changes)->add_param_data(changes, &pid, &index);
    if (!q) return;
    int32_t point = 0;
    v3_cpp_obj(q)->add_point(q, offset, normalized, &point);
}

// One point: a value set by the host, with the panel's links. The values
// the links moved go back to the host at the same offset.
void Apply(Processor* p, const ParamDescriptor* d, double normalized, v3_param_changes** out, int32_t offset) {
    if (!d || !std::isfinite(normalized)) return;
    const ChangeList c = p->instance.SetFromHost(d->number, RowOfNormalized(*d, normalized), true);
    for (int32_t i = 0; i < c.count; ++i) {
        if (c.item[i].param == c.cause) continue;
        const ParamDescriptor* moved =
            ShownById(static_cast<uint32_t>(c.item[i].param), p->instance.engine().Offers().limiter);
        if (moved)
            PushValue(out, static_cast<uint32_t>(moved->number), offset, NormalizedOfRow(*moved, c.item[i].value));
    }
}

void ReportReduction(Processor* p, v3_param_changes** out, int32_t offset) {
    const float db = p->instance.engine().GainReductionDb();
    if (!out || std::fabs(db - p->reportedReduction) < 0.05f) return;
    p->reportedReduction = db;
    PushValue(out, kGainReductionId, offset, db / kGainReductionMaxDb);
}

// Project times this far from 0 and beyond are not taken (they are centuries
// at any rate; a frame that far out would overflow as the blocks count on).
constexpr int64_t kFarthestFrame = int64_t{1} << 62;

// The timeline's frame of the block's first frame, from the process context
// while the transport plays; false without a context, stopped, or at a
// project time no timeline reaches.
bool TimelineFrame(const v3_process_context* ctx, int64_t* frame) {
    if (!ctx || !(ctx->state & V3_PROCESS_CTX_PLAYING)) return false;
    const int64_t t = ctx->project_time_in_samples;
    if (t <= -kFarthestFrame || t >= kFarthestFrame) return false;
    *frame = t;
    return true;
}

// The two channels of a bus's buffers, or false.
bool Stereo(const v3_audio_bus_buffers* b, float* (&ch)[2]) {
    if (!b || b->num_channels < 2 || !b->channel_buffers_32 || !b->channel_buffers_32[0] || !b->channel_buffers_32[1])
        return false;
    ch[0] = b->channel_buffers_32[0];
    ch[1] = b->channel_buffers_32[1];
    return true;
}

// A channel's bit in the silence flags: set when all its samples are 0.
uint64_t SilenceFlags(float* const ch[2], uint32_t frames) {
    uint64_t flags = 0;
    for (int c = 0; c < 2; ++c) {
        uint32_t i = 0;
        while (i < frames && ch[c][i] == 0.0f) ++i;
        if (i == frames) flags |= uint64_t{1} << c;
    }
    return flags;
}

v3_result V3_API Process(void* self, v3_process_data* data) {
    Processor* p = Self(self);
    if (!data) return V3_INVALID_ARG;
    p->instance.TakeWaitingState();
    if (data->nframes < 0 || (data->nframes > 0 && data->symbolic_sample_size != V3_SAMPLE_32)) return V3_INVALID_ARG;
    v3_param_changes** changesOut = data->output_params;
    p->points.Gather(data->input_params, p->instance.engine().Offers().limiter);
    float* out[2];
    const bool hasOut = data->num_output_buses >= 1 && data->outputs && Stereo(data->outputs, out);
    const uint32_t frames = hasOut ? static_cast<uint32_t>(data->nframes) : 0;
    if (frames == 0) {
        // A parameter flush: the changes apply, nothing is processed.
        for (uint32_t i = 0; i < p->points.Count(); ++i) {
            double value = 0;
            const ParamDescriptor* d = p->points.Take(&value);
            Apply(p, d, value, changesOut, 0);
        }
        ReportReduction(p, changesOut, 0);
        return V3_OK;
    }
    float* in[2] = {nullptr, nullptr};
    const bool hasIn = data->num_input_buses >= 1 && data->inputs && Stereo(data->inputs, in);
    float* key[2] = {nullptr, nullptr};
    const bool hasKey = p->sideChainActive.load(std::memory_order_acquire) && data->num_input_buses >= 2 &&
                        data->inputs && Stereo(data->inputs + 1, key);
    Engine& engine = p->instance.engine();
    int64_t frame = 0;
    if (TimelineFrame(data->ctx, &frame))
        engine.Locate(frame + engine.Latency());
    else
        engine.Unlocate();
    SplitAtEvents(
        frames, p->points.Count(), [p](uint32_t) { return p->points.NextTime(); },
        [&](uint32_t) {
            const uint32_t at = p->points.NextTime();
            double value = 0;
            const ParamDescriptor* d = p->points.Take(&value);
            Apply(p, d, value, changesOut, static_cast<int32_t>(at < frames ? at : frames - 1));
        },
        [&](uint32_t at, uint32_t n) {
            const float* pieceIn[2] = {hasIn ? in[0] + at : nullptr, hasIn ? in[1] + at : nullptr};
            const float* pieceKey[2] = {hasKey ? key[0] + at : nullptr, hasKey ? key[1] + at : nullptr};
            float* pieceOut[2] = {out[0] + at, out[1] + at};
            engine.Process(hasIn ? pieceIn : nullptr, hasKey ? pieceKey : nullptr, pieceOut, n);
        });
    data->outputs[0].channel_silence_bitset = SilenceFlags(out, frames);
    ReportReduction(p, changesOut, static_cast<int32_t>(frames - 1));
    return V3_OK;
}

uint32_t V3_API GetTailSamples(void*) { return 0; }

// --- IProcessContextRequirements: the transport's state and its position ---

uint32_t V3_API ContextRequirements(void*) {
    return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}

const v3_component_cpp Processor::kComponentFunctions = {
    {QueryInterface, Ref, Unref},
    {Initialize, Terminate},
    {GetControllerClassId, SetIoMode, GetBusCount, GetBusInfo, GetRoutingInfo, ActivateBus, SetActive, SetState,
     GetState},
};

const v3_audio_processor_cpp Processor::kAudioFunctions = {
    {QueryInterface, Ref, Unref},
    {SetBusArrangements, GetBusArrangement, CanProcessSampleSize, GetLatencySamples, SetupProcessing, SetProcessing,
     Process, GetTailSamples},
};

const v3_process_context_requirements_cpp Processor::kContextFunctions = {
    {QueryInterface, Ref, Unref},
    {ContextRequirements},
};

}  // namespace

v3_result CreateProcessor(Variant variant, const v3_tuid iid, void** obj) {
    Processor* p = new (std::nothrow) Processor(variant);
    if (!p) return V3_NOMEM;
    if (!p->instance.Usable()) {
        delete p;
        return V3_NOMEM;
    }
    const v3_result r = QueryInterface(&p->component, iid, obj);
    if (r != V3_OK) delete p;
    return r;
}

}  // namespace qv::formats::vst3
