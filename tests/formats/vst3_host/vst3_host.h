// A small VST3 host: it loads a bundle (quorvanel.vst3/Contents/<arch>/...)
// by its entry points as hosts do (ModuleEntry on Linux, InitDll on Windows,
// then GetPluginFactory), creates the processor and its controller through
// the factory and drives them through the interfaces alone, written against
// the same C description of the format (travesty/). It knows nothing of the
// plug-in's insides; the tests, vst3_render and the benchmark stand on it.
//
// One thread at a time per instance, as the host's main and audio threads
// take turns; several instances may run on several threads at once.
#pragma once
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/host.h>
#include <travesty/unit.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "signals.h"

namespace qvvst3 {

using qvhost::BlockPlan;
using qvhost::BlockSizes;
using qvhost::Random;
using qvhost::Stereo;

// The category of the processor's class and of its controller's.
constexpr const char* kAudioModuleClass = "Audio Module Class";
constexpr const char* kControllerClass = "Component Controller Class";

// One interface of a host object: its table of functions, and the object.
template <typename T>
struct Face {
    const void* functions;
    T* object;
};

// The module file inside a bundle for this platform, or `path` itself when
// it names a file.
std::string ModuleFile(const std::string& path);

// A class id as hosts print it: the four 32-bit words of its definition in
// hexadecimal, 32 digits ("6103DE91569A49F181D0A8EF96081370"), the same on
// every platform (the bytes' order in memory differs on Windows).
std::string ClassIdText(const uint8_t* id);

// A loaded module: its entry called until the module is destroyed.
class Module {
public:
    // Null, with `error` saying why, when the file does not load, lacks an
    // entry point, refuses its entry or gives no factory.
    static std::unique_ptr<Module> Load(const std::string& path, std::string* error);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    v3_plugin_factory** Factory() const { return factory_; }
    // The factory's later interfaces (null when it has none).
    v3_plugin_factory_2** Factory2() const { return factory2_; }
    v3_plugin_factory_3** Factory3() const { return factory3_; }
    // A class of the audio module category: the first, or the one whose id
    // (ClassIdText, any case) or name is `which`; false when there is none.
    bool ProcessorClass(v3_tuid id, std::string* name = nullptr, const std::string& which = "") const;

private:
    Module() = default;
    void* handle_ = nullptr;
    v3_plugin_factory** factory_ = nullptr;
    v3_plugin_factory_2** factory2_ = nullptr;
    v3_plugin_factory_3** factory3_ = nullptr;
};

// A parameter point, a queue of them, and the changes of one block, as the
// host hands them in and takes them back. All room is reserved beforehand:
// a plug-in adding points on the audio thread allocates nothing here, and a
// point past the room is refused.
struct Point {
    int32_t offset;
    double value;
};

class ParamChanges;

class ParamQueue {
public:
    ParamQueue(uint32_t id, size_t room);
    uint32_t Id() const { return id_; }
    const std::vector<Point>& Points() const { return points_; }
    v3_param_value_queue** Get() { return reinterpret_cast<v3_param_value_queue**>(&face_); }

private:
    friend class ParamChanges;
    static int32_t V3_API Count(void* self);
    static v3_result V3_API GetPoint(void* self, int32_t index, int32_t* offset, double* value);
    static v3_result V3_API AddPoint(void* self, int32_t offset, double value, int32_t* index);
    static v3_param_id V3_API ParamId(void* self);
    Face<ParamQueue> face_;
    uint32_t id_;
    std::vector<Point> points_;
    uint32_t refused_ = 0, outOfOrder_ = 0;
};

class ParamChanges {
public:
    explicit ParamChanges(size_t queues = 64, size_t points = 1024);
    ParamChanges(const ParamChanges&) = delete;
    ParamChanges& operator=(const ParamChanges&) = delete;
    void Clear();
    // A point into the queue of `id` (a new queue for a new id), kept in
    // offset order, after the points at the same offset.
    void Add(uint32_t id, int32_t offset, double value);
    v3_param_changes** Get() { return reinterpret_cast<v3_param_changes**>(&face_); }
    const std::vector<std::unique_ptr<ParamQueue>>& Queues() const { return queues_; }
    // The last value of `id` (false when there is none).
    bool Last(uint32_t id, double* value) const;
    // Points the plug-in added out of offset order, or past the room.
    uint32_t OutOfOrder() const;
    uint32_t Refused() const;

private:
    static int32_t V3_API Count(void* self);
    static v3_param_value_queue** V3_API Data(void* self, int32_t index);
    static v3_param_value_queue** V3_API AddData(void* self, v3_param_id* id, int32_t* index);
    ParamQueue* QueueOf(uint32_t id);
    Face<ParamChanges> face_;
    std::vector<std::unique_ptr<ParamQueue>> queues_;  // all made beforehand
    size_t used_ = 0;
    uint32_t refused_ = 0;
};

// The host's component handler: the edits the controller reports.
struct Edit {
    uint32_t id;
    double value;
};
class ComponentHandler {
public:
    ComponentHandler();
    v3_component_handler** Get() { return reinterpret_cast<v3_component_handler**>(&face_); }
    const std::vector<Edit>& Edits() const { return edits_; }
    // Edits performed outside a begin and end, or ends without a begin.
    uint32_t Unbalanced() const { return unbalanced_; }
    int32_t Open() const { return open_; }
    int32_t Restarts() const { return restarts_; }
    void Clear();

private:
    static v3_result V3_API Begin(void* self, v3_param_id id);
    static v3_result V3_API Perform(void* self, v3_param_id id, double value);
    static v3_result V3_API End(void* self, v3_param_id id);
    static v3_result V3_API Restart(void* self, int32_t flags);
    Face<ComponentHandler> face_;
    std::vector<Edit> edits_;
    int32_t open_ = 0, restarts_ = 0;
    uint32_t unbalanced_ = 0;
};

// A stream of bytes in memory: reads of at most `step` bytes each (0: as many
// as asked), and optionally an error from the read at byte `failAt` on.
class MemoryStream {
public:
    explicit MemoryStream(std::vector<uint8_t> bytes = {}, size_t step = 0, size_t failAt = SIZE_MAX);
    v3_bstream** Get() { return reinterpret_cast<v3_bstream**>(&face_); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

private:
    static v3_result V3_API Read(void* self, void* buffer, int32_t bytes, int32_t* read);
    static v3_result V3_API Write(void* self, void* buffer, int32_t bytes, int32_t* written);
    static v3_result V3_API Seek(void* self, int64_t pos, int32_t mode, int64_t* result);
    static v3_result V3_API Tell(void* self, int64_t* pos);
    Face<MemoryStream> face_;
    std::vector<uint8_t> bytes_;
    size_t at_ = 0, step_, failAt_;
};

// One plug-in: the processor created and initialized, its controller
// created (or found on the processor) and initialized, the component handler
// set and the controller given the component's state, as a host does.
class Instance {
public:
    // Null, with `error` saying why, when a step fails. `which`: the
    // processor class (Module::ProcessorClass), "" the first.
    static std::unique_ptr<Instance> Create(const Module& module, std::string* error = nullptr,
                                            const std::string& which = "");
    // Stops, deactivates, terminates and releases both.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    v3_component** Component() const { return component_; }
    v3_audio_processor** Processor() const { return processor_; }
    v3_edit_controller** Controller() const { return controller_; }
    v3_unit_information** Units() const { return units_; }
    v3_component* C() const { return v3_cpp_obj(component_); }
    v3_audio_processor* P() const { return v3_cpp_obj(processor_); }
    v3_edit_controller* E() const { return v3_cpp_obj(controller_); }
    ComponentHandler& Handler() { return handler_; }

    // setupProcessing (real time, 32-bit), setActive(true), setProcessing(true).
    bool Activate(double rate, int32_t maxFrames = 16384);
    // setProcessing(false), setActive(false).
    void Deactivate();
    bool Active() const { return active_; }
    // The side-chain bus activated or not.
    bool SideChain(bool on);

    // One process call: `in` and `out` hold `frames` frames from `offset`
    // (`out` may be `in`: in place); `key` feeds the auxiliary bus, null
    // hands it over without buffers. The output's silence flags are checked
    // against its samples (SilenceFlagFaults counts the wrong ones).
    v3_result Process(const Stereo& in, const Stereo* key, Stereo& out, size_t offset, uint32_t frames,
                      ParamChanges* changes = nullptr, ParamChanges* outChanges = nullptr);
    v3_result ProcessChannels(float* const in[2], float* const key[2], float* const out[2], uint32_t frames,
                              ParamChanges* changes, ParamChanges* outChanges);
    // The process context every later call hands over (null: none), as the
    // host's transport stands for the block; the host keeps it.
    void SetContext(const v3_process_context* context) { context_ = context; }
    uint32_t SilenceFlagFaults() const { return silenceFaults_; }
    uint32_t SilentBlocks() const { return silentBlocks_; }

    // The component's state; a load hands it to the component and, when it
    // takes it, to the controller (setComponentState), as hosts do.
    std::vector<uint8_t> Save() const;
    v3_result Load(const std::vector<uint8_t>& bytes, size_t step = 0);

    std::vector<v3_param_info> ParamInfos() const;
    double Normalized(uint32_t id) const { return E()->get_parameter_normalised(controller_, id); }
    // A change as a host's own controls make it: the controller told, and
    // the processor handed it in a call without audio (the values the links
    // move come back in `outChanges`, the controller's edits in Handler()).
    void Set(uint32_t id, double normalized, ParamChanges* outChanges = nullptr);
    // Changes handed to the processor alone, in a call without audio.
    void Flush(ParamChanges& changes, ParamChanges* outChanges = nullptr);
    // The texts through the controller ("" / NaN when refused).
    std::string Text(uint32_t id, double normalized) const;
    double ValueOfText(uint32_t id, const std::string& text) const;

private:
    Instance() = default;
    v3_component** component_ = nullptr;
    v3_audio_processor** processor_ = nullptr;
    v3_edit_controller** controller_ = nullptr;
    v3_unit_information** units_ = nullptr;
    bool separateController_ = false, initialized_ = false, controllerInitialized_ = false;
    bool active_ = false, processing_ = false;
    ComponentHandler handler_;
    const v3_process_context* context_ = nullptr;
    uint32_t silenceFaults_ = 0, silentBlocks_ = 0;
};

// A parameter change at a frame of the whole signal, normalized.
struct TimedChange {
    uint64_t frame;
    uint32_t id;
    double value;
};

// Renders `in` (and `key` into the side-chain bus, null: none handed over)
// through an active instance, block by block, each change handed over as a
// point at its offset in the block that holds it; out of place unless
// `inPlace`. False when a process call fails.
bool Render(Instance& inst, const Stereo& in, const Stereo* key, const BlockPlan& plan, Stereo& out,
            const std::vector<TimedChange>& changes = {}, bool inPlace = false, ParamChanges* outChanges = nullptr);

// UTF-16 format strings to and from UTF-8 (the ASCII our plug-in writes).
std::string Narrow(const int16_t* s, size_t size);
void Widen(const std::string& s, int16_t* out, size_t size);

}  // namespace qvvst3
