// A small CLAP host: it loads a .clap by its entry point as every host does
// (dlopen and dlsym, or LoadLibrary and GetProcAddress), creates instances
// through the plug-in factory and drives them through the ABI alone, with
// the audio ports, parameters, state and latency extensions, and for the
// panel the gui extension with the host's timers, its watch on descriptors
// and the parameters' flush requests (HostServices). It knows nothing of the
// plug-in's insides; the tests and clap_render are built over it.
//
// One thread at a time per instance, as the host's main and audio threads
// take turns; several instances may run on several threads at once.
#pragma once
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signals.h"

namespace qvclap {

using qvhost::BlockPlan;
using qvhost::BlockSizes;
using qvhost::Random;
using qvhost::Stereo;

// A loaded .clap: its entry initialised until the module is destroyed.
class Module {
public:
    // Null, with `error` saying why, when the file does not load, has no
    // clap_entry, refuses init or offers no plug-in factory.
    static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const clap_plugin_entry_t* Entry() const { return entry_; }
    const clap_plugin_factory_t* Factory() const { return factory_; }
    // The descriptor of the first plug-in, or null.
    const clap_plugin_descriptor_t* Descriptor() const;

private:
    Module() = default;
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    const clap_plugin_factory_t* factory_ = nullptr;
};

// A parameter value event, at a frame of the block it is handed over in.
struct ParamChange {
    uint32_t time;
    clap_id id;
    double value;
    uint16_t spaceId = CLAP_CORE_EVENT_SPACE_ID;
};

// An event of either kind the tests hand over.
union AnyEvent {
    clap_event_header_t header;
    clap_event_param_value_t param;
    clap_event_transport_t transport;
};

// Input events as the plug-in reads them: a list sorted by time.
class InputEvents {
public:
    InputEvents();
    void Clear() { events_.clear(); }
    void Add(const ParamChange& c);
    // The transport from frame `time` of the block on.
    void AddTransport(uint32_t time, const clap_event_transport_t& t);
    const clap_input_events_t* Get() const { return &list_; }
    size_t Size() const { return events_.size(); }

private:
    void Insert(const AnyEvent& e);
    std::vector<AnyEvent> events_;
    clap_input_events_t list_;
};

// A transport playing at the timeline's frame `frame` (seconds as CLAP
// writes them, rounded to 2^-31 s), or one that is stopped there.
clap_event_transport_t TransportAt(int64_t frame, double rate, bool playing = true);

// An event a plug-in sent back: a value, or a gesture's start or end.
struct OutEvent {
    uint16_t type;  // CLAP_EVENT_PARAM_VALUE, _GESTURE_BEGIN or _GESTURE_END
    clap_id id;
    double value;  // a value's
};

// The events a plug-in sends back, kept in room reserved beforehand (a push
// past it is refused): taking one allocates nothing on the audio thread.
class OutputEvents {
public:
    explicit OutputEvents(size_t room = 4096);
    void Clear() {
        values_.clear();
        sequence_.clear();
    }
    const clap_output_events_t* Get() const { return &list_; }
    // The parameter values sent back, in order.
    const std::vector<clap_event_param_value_t>& Values() const { return values_; }
    // The values and gestures sent back, in order.
    const std::vector<OutEvent>& Sequence() const { return sequence_; }
    uint32_t Refused() const { return refused_; }
    uint32_t OutOfOrder() const { return outOfOrder_; }

private:
    static bool CLAP_ABI Push(const clap_output_events_t* list, const clap_event_header_t* e);
    std::vector<clap_event_param_value_t> values_;
    std::vector<OutEvent> sequence_;
    uint32_t refused_ = 0, outOfOrder_ = 0;
    clap_output_events_t list_;
};

// What the host offers an instance besides the plain host, chosen before it
// is created, and what the plug-in asked of it. The timers run only when the
// test says (RunTimers); the descriptors are watched by RunFds.
struct HostOffer {
    bool timers = false;  // timer-support
    bool fds = false;     // posix-fd-support
    bool params = true;   // params, for request_flush
};
struct HostServices {
    HostOffer offer;
    struct Timer {
        clap_id id;
        uint32_t periodMs;
    };
    std::vector<Timer> timerList;
    std::vector<int> fdList;
    clap_id nextTimer = 1;
    // Calls that named no timer or descriptor of the list.
    int badUnregisters = 0;
    std::atomic<int> flushRequests{0};
};

// One plug-in instance, created with the factory and initialised.
class Instance {
public:
    // Null when the factory creates nothing for `id` or init refuses. The
    // host offers the plug-in `offer`'s services (by default the params
    // extension alone).
    static std::unique_ptr<Instance> Create(const Module& module, const char* id, const HostOffer& offer = {});
    // Stops, deactivates and destroys.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    const clap_plugin_t* Plugin() const { return plugin_; }
    const clap_plugin_audio_ports_t* AudioPorts() const { return ports_; }
    const clap_plugin_params_t* Params() const { return params_; }
    const clap_plugin_state_t* State() const { return state_; }
    const clap_plugin_latency_t* Latency() const { return latency_; }
    const clap_plugin_gui_t* Gui() const { return gui_; }
    HostServices& Services() { return *services_; }

    // The host's loop: every timer the plug-in registered fires once; every
    // descriptor it registered that is readable now is handed to its on_fd.
    // Each returns how many calls it made.
    int RunTimers();
    int RunFds();

    bool Activate(double rate, uint32_t minFrames = 1, uint32_t maxFrames = 16384);
    void Deactivate();
    bool Active() const { return active_; }
    bool StartProcessing();
    void StopProcessing();
    void Reset();

    // One process call: `in` and `out` hold `frames` frames from `offset`
    // (`out` may be `in`: in place); `key` feeds the side-chain port, null
    // leaves it unconnected (no second input buffer handed over).
    clap_process_status Process(const Stereo& in, const Stereo* key, Stereo& out, size_t offset, uint32_t frames,
                                const InputEvents* events = nullptr, OutputEvents* outEvents = nullptr);
    // The same with the buffers given as channel pointers.
    clap_process_status ProcessChannels(float* const in[2], float* const key[2], float* const out[2], uint32_t frames,
                                        const InputEvents* events, OutputEvents* outEvents);

    std::vector<uint8_t> Save() const;
    // The bytes handed over `step` bytes per read (0: all at once).
    bool Load(const std::vector<uint8_t>& bytes, size_t step = 0);
    // The transport handed over with the next process calls (null: a free
    // running host, none); the caller keeps it alive.
    void SetTransport(const clap_event_transport_t* t) { transport_ = t; }

    bool Value(clap_id id, double* value) const;
    // Values set outside processing through params.flush; the values the
    // plug-in moves with them come back in `outEvents`.
    void Flush(const std::vector<ParamChange>& changes, OutputEvents* outEvents = nullptr);
    std::vector<clap_param_info_t> ParamInfos() const;

private:
    Instance() = default;
    std::unique_ptr<HostServices> services_;
    clap_host_t host_{};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_audio_ports_t* ports_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_state_t* state_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    bool active_ = false, processing_ = false;
    int64_t steadyTime_ = 0;
    const clap_event_transport_t* transport_ = nullptr;
};

// A parameter change at a frame of the whole signal.
struct TimedChange {
    uint64_t frame;
    clap_id id;
    double value;
};

// Renders `in` (and `key` into the side-chain port, null: unconnected)
// through an active, processing instance, block by block, each change handed
// over as an event at its frame in the block that holds it; out of place
// unless `inPlace`. False when a process call fails.
bool Render(Instance& inst, const Stereo& in, const Stereo* key, const BlockPlan& plan, Stereo& out,
            const std::vector<TimedChange>& changes = {}, bool inPlace = false, OutputEvents* outEvents = nullptr);

}  // namespace qvclap
