// The effect as CLAP plug-ins: the entry, the factory with the standard
// plug-in and the low-latency one (formats/engine.h: pieces of 256 frames, no
// limiter or normalizer, 255 frames), one Engine per instance, and the
// extensions a host
// needs: audio ports (stereo in and out, a stereo side-chain input a host may
// leave unconnected), parameters (formats/params.h: values in units, changes
// inside a block applied at their frame, the values that the links move
// reported back as output events, the bypass flagged as the host's own
// switch), state (the 168-byte chunk, byte for byte), latency (2023 frames,
// or 255 for the low-latency plug-in, always).
//
// The host's transport: while it plays on a timeline in seconds, each block
// (and a transport event inside one) tells the Engine the timeline's frame of
// its input, so the pieces count from the timeline's frame 0 (Engine::Locate).
// A host that compensates the latency runs the input that far ahead of its
// transport: at the transport's frame P the input is the timeline's frame
// P + the latency.
//
// Threads: the host's main thread activates, deactivates, saves and loads;
// the audio thread processes and flushes. A state load while active is handed
// to the audio thread through a mailbox and taken at its next call, so the
// audio path never waits on the main thread.
//
// The panel (the gui extension, formats/clap/clap_gui.h) lives on the main
// thread; its edits cross to the audio thread through a PanelBridge, which
// each process and flush call empties first: the values go into the Engine as
// the panel's mirror gave them (its links already applied) and to the host as
// output events, a gesture's start and end around them. After each call the
// Engine's values and the meter are published for the panel.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include "formats/engine.h"
#include "formats/instance.h"
#include "formats/panel_bridge.h"
#include "formats/params.h"
#ifdef QV_HOSTED_PANEL
#include "formats/clap/clap_gui.h"
#include "formats/clap/posix_fd.h"
#endif

namespace qv::formats {
namespace {

constexpr bool kSideChain = true;
constexpr const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
                                     "gate",  // no name of its own in these headers
                                     CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                     CLAP_PLUGIN_FEATURE_LIMITER,
                                     CLAP_PLUGIN_FEATURE_STEREO,
                                     nullptr};

const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    "org.parlin.quorvanel",
    "Quorvanel",
    "Parlin",
    "",
    "",
    "",
    QV_VERSION,  // the project's (CMakeLists.txt)
    "Noise gate with floor and ducking, half-wave compressor with a filtered side-chain key, half-wave peak "
    "limiter, normalizer and output level",
    const_cast<const char**>(kFeatures),
};

constexpr const char* kLowLatencyFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "gate", CLAP_PLUGIN_FEATURE_COMPRESSOR,
                                               CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// The low-latency variant (formats/engine.h), for monitoring.
const clap_plugin_descriptor_t kLowLatencyDescriptor = {
    CLAP_VERSION_INIT,
    "org.parlin.quorvanel.lowlatency",
    "Quorvanel (low latency)",
    "Parlin",
    "",
    "",
    "",
    QV_VERSION,
    "Noise gate with floor and ducking and half-wave compressor with a filtered side-chain key, 255 frames of "
    "latency for monitoring; no limiter or normalizer",
    const_cast<const char**>(kLowLatencyFeatures),
};

struct Plugin {
    Plugin(const clap_host_t* h, Variant v) : host(h), instance(kSideChain, v), limiter(v.limiter) {}
    clap_plugin_t clap{};
    const clap_host_t* host;
    FormatInstance instance;
    bool limiter;                         // the limiter's and normalizer's parameters are offered
    float reportedReduction = -1.0f;      // audio thread: the gain reduction last sent as an event
    double rate = 0;                      // the rate of the activation, for the transport's seconds
    bool located = false;                 // this block: the timeline's frame at its frame 0 is known
    int64_t blockStart = 0;               // that frame
    std::atomic<bool> processing{false};  // between start_processing and stop_processing
    PanelBridge bridge;                   // the panel's edits in, the Engine's values out
#ifdef QV_HOSTED_PANEL
    ClapGui gui{host, kSideChain, instance.engine().Offers(), bridge, processing};  // main thread
#endif
};

Plugin* Self(const clap_plugin_t* p) { return static_cast<Plugin*>(p->plugin_data); }

void PushValue(const clap_output_events_t* out, uint32_t time, int32_t id, double value) {
    if (!out) return;
    clap_event_param_value_t ev = {};
    ev.header.size = sizeof ev;
    ev.header.time = time;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = CLAP_EVENT_PARAM_VALUE;
    ev.param_id = static_cast<clap_id>(id);
    ev.note_id = -1;
    ev.port_index = -1;
    ev.channel = -1;
    ev.key = -1;
    ev.value = value;
    out->try_push(out, &ev.header);
}

// The timeline's frame of a transport's position, where it plays on a
// timeline in seconds; false where it does not (stopped, no timeline, a rate
// not known). The host writes seconds as a fixed-point count of 2^-31 s,
// rounded: frames * 2^31 / rate within half a unit, so at any rate up to
// 4 MHz the nearest frame is the host's own frame, exactly, for positions
// of up to years.
bool TimelineFrame(const clap_event_transport_t* t, double rate, int64_t* frame) {
    const uint32_t need = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    if (!t || (t->flags & need) != need || !(rate > 0)) return false;
    const double f =
        std::nearbyint(static_cast<double>(t->song_pos_seconds) * rate / static_cast<double>(CLAP_SECTIME_FACTOR));
    if (!(std::fabs(f) < 9.0e18)) return false;
    *frame = static_cast<int64_t>(f);
    return true;
}

// One event: a value set by the host, with the panel's links (the values the
// links moved go back to the host at the same frame); or the transport
// inside the block, from its frame on.
void Handle(Plugin* p, const clap_event_header_t* h, const clap_output_events_t* out) {
    if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
    if (h->type == CLAP_EVENT_TRANSPORT && h->size >= sizeof(clap_event_transport_t)) {
        int64_t frame = 0;
        p->located = TimelineFrame(reinterpret_cast<const clap_event_transport_t*>(h), p->rate, &frame);
        p->blockStart = frame - h->time;
        return;
    }
    if (h->type != CLAP_EVENT_PARAM_VALUE || h->size < sizeof(clap_event_param_value_t)) return;
    const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(h);
    const ChangeList c = p->instance.SetInUnits(static_cast<int32_t>(ev->param_id), ev->value, true);
    for (int32_t i = 0; i < c.count; ++i)
        if (c.item[i].param != c.cause)
            PushValue(out, h->time, c.item[i].param, UnitValueOfRow(*FindParam(c.item[i].param), c.item[i].value));
}

void PushGesture(const clap_output_events_t* out, uint16_t type, int32_t id) {
    if (!out) return;
    clap_event_param_gesture_t ev = {};
    ev.header.size = sizeof ev;
    ev.header.time = 0;
    ev.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    ev.header.type = type;
    ev.param_id = static_cast<clap_id>(id);
    out->try_push(out, &ev.header);
}

// The panel's edits, at the start of a process or flush call: into the
// Engine as given, and to the host at frame 0 (values it does not show, as
// key listen, only into the Engine).
struct PanelEdits final : BridgeEditSink {
    PanelEdits(Plugin* plugin, const clap_output_events_t* events) : p(plugin), out(events) {}
    const ParamDescriptor* Offered(int32_t number) const {
        const ParamDescriptor* d = FindParam(number);
        return d && qv::formats::Shown(*d, kSideChain, p->limiter) ? d : nullptr;
    }
    void GestureBegins(int32_t number) override {
        if (Offered(number)) PushGesture(out, CLAP_EVENT_PARAM_GESTURE_BEGIN, number);
    }
    void Set(int32_t number, int32_t value) override {
        p->instance.engine().Set(number, value, false);
        if (const ParamDescriptor* d = Offered(number))
            PushValue(out, 0, number, UnitValueOfRow(*d, p->instance.engine().Value(number)));
    }
    void GestureEnds(int32_t number) override {
        if (Offered(number)) PushGesture(out, CLAP_EVENT_PARAM_GESTURE_END, number);
    }
    Plugin* p;
    const clap_output_events_t* out;
};

void TakePanelEdits(Plugin* p, const clap_output_events_t* out) {
    PanelEdits sink(p, out);
    p->bridge.Take(sink);
}

void ReportReduction(Plugin* p, const clap_output_events_t* out, uint32_t time) {
    const float db = p->instance.engine().GainReductionDb();
    if (std::fabs(db - p->reportedReduction) < 0.05f) return;
    p->reportedReduction = db;
    PushValue(out, time, kGainReductionId, db);
}

// --- clap_plugin ---

bool Init(const clap_plugin_t* plugin) {
#ifdef QV_HOSTED_PANEL
    Self(plugin)->gui.FindHostExtensions();
#else
    (void)plugin;
#endif
    return true;
}

// The panel first: its timer and descriptor stop before its windows go.
void Destroy(const clap_plugin_t* plugin) {
#ifdef QV_HOSTED_PANEL
    Self(plugin)->gui.Destroy();
#endif
    delete Self(plugin);
}

bool Activate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
    Self(plugin)->rate = rate;
    if (!Self(plugin)->instance.Activate(rate)) {
        std::fprintf(stderr, "Quorvanel: cannot run at %g Hz (it runs from %g Hz to %g Hz)\n", rate, kLowestRate,
                     kHighestRate);
        return false;
    }
    return true;
}

void Deactivate(const clap_plugin_t* plugin) { Self(plugin)->instance.Deactivate(); }

bool StartProcessing(const clap_plugin_t* plugin) {
    Self(plugin)->instance.TakeWaitingState();
    Self(plugin)->processing.store(true, std::memory_order_release);
    return true;
}

void StopProcessing(const clap_plugin_t* plugin) { Self(plugin)->processing.store(false, std::memory_order_release); }

void Reset(const clap_plugin_t* plugin) {
    FormatInstance& f = Self(plugin)->instance;
    f.TakeWaitingState();
    f.engine().Reset();
}

// The two channels of a stereo buffer, or false.
template <typename T>
bool Stereo(const clap_audio_buffer_t* b, T* (&ch)[2]) {
    if (!b || b->channel_count < 2 || !b->data32 || !b->data32[0] || !b->data32[1]) return false;
    ch[0] = b->data32[0];
    ch[1] = b->data32[1];
    return true;
}

clap_process_status Process(const clap_plugin_t* plugin, const clap_process_t* process) {
    Plugin* p = Self(plugin);
    if (!process) return CLAP_PROCESS_ERROR;
    p->instance.TakeWaitingState();
    float* out[2];
    if (process->audio_outputs_count < 1 || !Stereo(process->audio_outputs, out)) return CLAP_PROCESS_ERROR;
    const float* in[2] = {nullptr, nullptr};
    const bool hasIn = process->audio_inputs_count >= 1 && Stereo(process->audio_inputs, in);
    const float* key[2] = {nullptr, nullptr};
    const bool hasKey = process->audio_inputs_count >= 2 && Stereo(process->audio_inputs + 1, key);
    const clap_input_events_t* events = process->in_events;
    const uint32_t count = events && events->size ? events->size(events) : 0;
    const uint32_t frames = process->frames_count;
    Engine& engine = p->instance.engine();
    TakePanelEdits(p, process->out_events);
    p->located = TimelineFrame(process->transport, p->rate, &p->blockStart);
    SplitAtEvents(
        frames, count,
        [&](uint32_t e) {
            const clap_event_header_t* h = events->get(events, e);
            return h ? h->time : 0u;
        },
        [&](uint32_t e) { Handle(p, events->get(events, e), process->out_events); },
        [&](uint32_t at, uint32_t n) {
            const float* pieceIn[2] = {hasIn ? in[0] + at : nullptr, hasIn ? in[1] + at : nullptr};
            const float* pieceKey[2] = {hasKey ? key[0] + at : nullptr, hasKey ? key[1] + at : nullptr};
            float* pieceOut[2] = {out[0] + at, out[1] + at};
            if (p->located)
                engine.Locate(p->blockStart + at + engine.Latency());
            else
                engine.Unlocate();
            engine.Process(hasIn ? pieceIn : nullptr, hasKey ? pieceKey : nullptr, pieceOut, n);
        });
    ReportReduction(p, process->out_events, frames == 0 ? 0 : frames - 1);
    p->bridge.Publish(engine);
    return CLAP_PROCESS_CONTINUE;
}

// --- audio ports ---

uint32_t PortCount(const clap_plugin_t*, bool isInput) { return isInput ? 2 : 1; }

bool PortGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (!info || index >= (isInput ? 2u : 1u)) return false;
    *info = clap_audio_port_info_t{};
    info->id = index;
    std::snprintf(info->name, sizeof info->name, "%s", index == 0 ? "Main" : "Side-chain");
    info->flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = index == 0 ? 0 : CLAP_INVALID_ID;
    return true;
}

const clap_plugin_audio_ports_t kAudioPorts = {PortCount, PortGet};

// --- parameters ---

uint32_t ParamCount(const clap_plugin_t* plugin) {
    return static_cast<uint32_t>(ShownCount(kSideChain, Self(plugin)->limiter)) + 1;
}

// A parameter the instance shows, or null.
const ParamDescriptor* ShownById(const clap_plugin_t* plugin, clap_id id) {
    const ParamDescriptor* d = FindParam(static_cast<int32_t>(id));
    return d && Shown(*d, kSideChain, Self(plugin)->limiter) ? d : nullptr;
}

bool ParamInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
    const uint32_t shown = static_cast<uint32_t>(ShownCount(kSideChain, Self(plugin)->limiter));
    if (!info || index >= shown + 1) return false;
    *info = clap_param_info_t{};
    if (index == shown) {
        info->id = kGainReductionId;
        info->flags = CLAP_PARAM_IS_READONLY;
        std::snprintf(info->name, sizeof info->name, "Gain reduction");
        std::snprintf(info->module, sizeof info->module, "Output");
        info->min_value = 0;
        info->max_value = kGainReductionMaxDb;
        return true;
    }
    const ParamDescriptor& d = ShownParam(static_cast<int32_t>(index), kSideChain, Self(plugin)->limiter);
    info->id = static_cast<clap_id>(d.number);
    // Switches and the key source step; the values in units go over their
    // rows, a value between them setting the nearest.
    info->flags = (UnitOf(d) == HostUnit::kNone ? CLAP_PARAM_IS_STEPPED : 0) | CLAP_PARAM_IS_AUTOMATABLE |
                  (d.number == Bypass ? CLAP_PARAM_IS_BYPASS : 0);
    std::snprintf(info->name, sizeof info->name, "%s", d.title);
    std::snprintf(info->module, sizeof info->module, "%s", ModuleOf(d));
    info->min_value = UnitMinimum(d);
    info->max_value = UnitMaximum(d);
    info->default_value = UnitDefault(d);
    return true;
}

bool ParamValue(const clap_plugin_t* plugin, clap_id id, double* value) {
    if (!value) return false;
    const FormatInstance& f = Self(plugin)->instance;
    if (id == static_cast<clap_id>(kGainReductionId)) {
        *value = f.engine().GainReductionDb();
        return true;
    }
    const ParamDescriptor* d = ShownById(plugin, id);
    if (!d) return false;
    *value = UnitValueOfRow(*d, f.Value(d->number));
    return true;
}

bool ValueToText(const clap_plugin_t* plugin, clap_id id, double value, char* display, uint32_t size) {
    if (id != static_cast<clap_id>(kGainReductionId) && !ShownById(plugin, id)) return false;
    return TextOfUnitValue(static_cast<int32_t>(id), kSideChain, value, display, size);
}

bool TextToValue(const clap_plugin_t* plugin, clap_id id, const char* display, double* value) {
    if (id != static_cast<clap_id>(kGainReductionId) && !ShownById(plugin, id)) return false;
    return UnitValueOfText(static_cast<int32_t>(id), kSideChain, display, value);
}

void Flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    Plugin* p = Self(plugin);
    p->instance.TakeWaitingState();
    TakePanelEdits(p, out);
    const uint32_t count = in && in->size ? in->size(in) : 0;
    for (uint32_t e = 0; e < count; ++e) Handle(p, in->get(in, e), out);
    p->bridge.Publish(p->instance.engine());
}

const clap_plugin_params_t kParamsExt = {ParamCount, ParamInfo, ParamValue, ValueToText, TextToValue, Flush};

// --- state ---

bool StateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    if (!stream || !stream->write) return false;
    uint8_t chunk[kSingleChunkBytes];
    Self(plugin)->instance.Save(chunk);
    return WriteChunk([stream](const uint8_t* data, uint32_t n) { return stream->write(stream, data, n); }, chunk,
                      kSingleChunkBytes);
}

// The state the instance holds now (a load waiting for the audio thread's
// included), on the panel.
void ShowStateOnPanel(Plugin* p) {
#ifdef QV_HOSTED_PANEL
    if (!p->gui.Created()) return;
    uint8_t chunk[kSingleChunkBytes];
    p->instance.Save(chunk);
    p->gui.StateLoaded(chunk, kSingleChunkBytes);
#else
    (void)p;
#endif
}

bool StateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    if (!stream || !stream->read) return false;
    uint8_t chunk[kSingleChunkBytes + 1];
    uint32_t bytes = 0;
    if (!ReadChunk([stream](uint8_t* to, uint32_t room) { return stream->read(stream, to, room); }, chunk, &bytes))
        return false;
    Plugin* p = Self(plugin);
    if (!p->instance.Load(chunk, bytes)) return false;
    ShowStateOnPanel(p);
    return true;
}

const clap_plugin_state_t kState = {StateSave, StateLoad};

// --- latency ---

uint32_t Latency(const clap_plugin_t* plugin) { return Self(plugin)->instance.engine().Latency(); }

const clap_plugin_latency_t kLatency = {Latency};

#ifdef QV_HOSTED_PANEL
// --- gui: where the build can show the panel (formats/CMakeLists.txt) ---

bool CLAP_ABI GuiApiSupported(const clap_plugin_t*, const char* api, bool floating) {
    return ClapGui::ApiSupported(api, floating);
}

bool CLAP_ABI GuiPreferredApi(const clap_plugin_t*, const char** api, bool* floating) {
    if (!api || !floating) return false;
    *api = ClapGui::PreferredApi();
    *floating = false;
    return true;
}

bool CLAP_ABI GuiCreate(const clap_plugin_t* plugin, const char* api, bool floating) {
    Plugin* p = Self(plugin);
    if (!p->gui.Create(api, floating)) return false;
    ShowStateOnPanel(p);
    return true;
}

void CLAP_ABI GuiDestroy(const clap_plugin_t* plugin) { Self(plugin)->gui.Destroy(); }
bool CLAP_ABI GuiSetScale(const clap_plugin_t* plugin, double scale) { return Self(plugin)->gui.SetScale(scale); }
bool CLAP_ABI GuiGetSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    return Self(plugin)->gui.GetSize(width, height);
}
bool CLAP_ABI GuiCanResize(const clap_plugin_t*) { return false; }

// The panel keeps its size: neither way, no aspect ratio.
bool CLAP_ABI GuiResizeHints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints) {
    if (!hints || !Self(plugin)->gui.Created()) return false;
    *hints = clap_gui_resize_hints_t{};
    return true;
}

// Any size asked for comes back as the panel's own (false: it cannot take another).
bool CLAP_ABI GuiAdjustSize(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height) {
    if (!width || !height) return false;
    uint32_t w = 0, h = 0;
    if (!Self(plugin)->gui.GetSize(&w, &h)) return false;
    const bool same = *width == w && *height == h;
    *width = w;
    *height = h;
    return same;
}

bool CLAP_ABI GuiSetSize(const clap_plugin_t* plugin, uint32_t width, uint32_t height) {
    return Self(plugin)->gui.SetSize(width, height);
}
bool CLAP_ABI GuiSetParent(const clap_plugin_t* plugin, const clap_window_t* window) {
    return Self(plugin)->gui.SetParent(window);
}
// Embedded only: there is no window of ours to stand over another or to title.
bool CLAP_ABI GuiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void CLAP_ABI GuiSuggestTitle(const clap_plugin_t*, const char*) {}
bool CLAP_ABI GuiShow(const clap_plugin_t* plugin) { return Self(plugin)->gui.Show(); }
bool CLAP_ABI GuiHide(const clap_plugin_t* plugin) { return Self(plugin)->gui.Hide(); }

const clap_plugin_gui_t kGui = {GuiApiSupported, GuiPreferredApi, GuiCreate,       GuiDestroy,    GuiSetScale,
                                GuiGetSize,      GuiCanResize,    GuiResizeHints,  GuiAdjustSize, GuiSetSize,
                                GuiSetParent,    GuiSetTransient, GuiSuggestTitle, GuiShow,       GuiHide};

void CLAP_ABI OnTimer(const clap_plugin_t* plugin, clap_id timer) { Self(plugin)->gui.OnTimer(timer); }
const clap_plugin_timer_support_t kTimerSupport = {OnTimer};

void CLAP_ABI OnFd(const clap_plugin_t* plugin, int fd, ClapFdFlags flags) { Self(plugin)->gui.OnFd(fd, flags); }
const ClapPluginPosixFd kPosixFd = {OnFd};
#endif

const void* Extension(const clap_plugin_t*, const char* id) {
    if (!id) return nullptr;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParamsExt;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
#ifdef QV_HOSTED_PANEL
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &kGui;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
    if (std::strcmp(id, kClapExtPosixFd) == 0) return &kPosixFd;
#endif
    return nullptr;
}

void OnMainThread(const clap_plugin_t*) {}

// --- factory and entry ---

// The standard plug-in first, then the low-latency one.
uint32_t FactoryCount(const clap_plugin_factory_t*) { return 2; }

const clap_plugin_descriptor_t* FactoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
    return index == 0 ? &kDescriptor : index == 1 ? &kLowLatencyDescriptor : nullptr;
}

const clap_plugin_t* FactoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
    if (!host || !id) return nullptr;
    const bool standard = std::strcmp(id, kDescriptor.id) == 0;
    if (!standard && std::strcmp(id, kLowLatencyDescriptor.id) != 0) return nullptr;
    Plugin* p = new (std::nothrow) Plugin(host, standard ? kStandard : kLowLatency);
    if (!p) return nullptr;
    if (!p->instance.Usable()) {
        delete p;
        return nullptr;
    }
    p->clap = clap_plugin_t{standard ? &kDescriptor : &kLowLatencyDescriptor,
                            p,
                            Init,
                            Destroy,
                            Activate,
                            Deactivate,
                            StartProcessing,
                            StopProcessing,
                            Reset,
                            Process,
                            Extension,
                            OnMainThread};
    return &p->clap;
}

const clap_plugin_factory_t kFactory = {FactoryCount, FactoryDescriptor, FactoryCreate};

bool EntryInit(const char*) {
    ChooseVectorSetOnce();
    return true;
}
void EntryDeinit() {}
const void* EntryFactory(const char* id) {
    return id && std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr;
}

}  // namespace
}  // namespace qv::formats

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    qv::formats::EntryInit,
    qv::formats::EntryDeinit,
    qv::formats::EntryFactory,
};
