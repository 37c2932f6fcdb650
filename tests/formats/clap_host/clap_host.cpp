/*
 * Loads a CLAP plug-in library and plays the host to it for tests. A Module opens the library and
 * takes its factory; an Instance creates one plug-in from that, steps it through activation and
 * processing, and hands it audio, events, state bytes and timer ticks. What the plug-in asks of
 * the host lands in the HostServices of its Instance, reached through host_data, where timers,
 * descriptors and wrong calls are recorded for a test to read. Nothing runs by itself: timers and
 * descriptors fire only when RunTimers or RunFds is called. A Module must outlive its Instances,
 * whose code lies in the library.
 */
#include "clap_host.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "formats/clap/posix_fd.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <poll.h>
#endif

namespace qvclap {

namespace {

// The host the plug-in sees: the extensions its HostServices offer; it
// ignores the plain requests (restart, process, callback).
HostServices& Services(const clap_host_t* host) { return *static_cast<HostServices*>(host->host_data); }

// Ids count up and are not handed out again after an unregister, so an old id cannot hit a newer
// timer. The period is only recorded.
bool CLAP_ABI RegisterTimer(const clap_host_t* host, uint32_t periodMs, clap_id* id) {
    HostServices& s = Services(host);
    // Refused before the counter moves, so a failed call uses up no id.
    if (!id) return false;
    *id = s.nextTimer++;
    s.timerList.push_back({*id, periodMs});
    return true;
}
bool CLAP_ABI UnregisterTimer(const clap_host_t* host, clap_id id) {
    HostServices& s = Services(host);
    for (auto t = s.timerList.begin(); t != s.timerList.end(); ++t)
        if (t->id == id) {
            // The erase invalidates the iterator, so the loop is left at once.
            s.timerList.erase(t);
            return true;
        }
    // An id that was never registered, or was already removed, is counted so that a test can check
    // the plug-in's clean-up.
    ++s.badUnregisters;
    return false;
}
const clap_host_timer_support_t kTimers = {RegisterTimer, UnregisterTimer};

bool CLAP_ABI RegisterFd(const clap_host_t* host, int fd, qv::formats::ClapFdFlags) {
    HostServices& s = Services(host);
    // Each descriptor is listed at most once, so a single unregister removes it completely.
    if (fd < 0 || std::find(s.fdList.begin(), s.fdList.end(), fd) != s.fdList.end()) return false;
    s.fdList.push_back(fd);
    return true;
}
// The flags are dropped: RunFds polls for reading whatever was asked, and the answer only says
// whether the descriptor is registered.
bool CLAP_ABI ModifyFd(const clap_host_t* host, int fd, qv::formats::ClapFdFlags) {
    HostServices& s = Services(host);
    return std::find(s.fdList.begin(), s.fdList.end(), fd) != s.fdList.end();
}
bool CLAP_ABI UnregisterFd(const clap_host_t* host, int fd) {
    HostServices& s = Services(host);
    auto at = std::find(s.fdList.begin(), s.fdList.end(), fd);
    if (at == s.fdList.end()) {
        ++s.badUnregisters;
        return false;
    }
    s.fdList.erase(at);
    return true;
}
const qv::formats::ClapHostPosixFd kFds = {RegisterFd, ModifyFd, UnregisterFd};

void CLAP_ABI Rescan(const clap_host_t*, clap_param_rescan_flags) {}
void CLAP_ABI Clear(const clap_host_t*, clap_id, clap_param_clear_flags) {}
// Only counted, and atomically, since CLAP lets a plug-in ask from more than one thread. The flush
// itself happens when the test calls Instance::Flush.
void CLAP_ABI RequestFlush(const clap_host_t* host) { Services(host).flushRequests.fetch_add(1); }
const clap_host_params_t kParams = {Rescan, Clear, RequestFlush};

// An extension not offered is answered with null, as by a host that lacks it, so a test can see
// how the plug-in copes without it. The tables are constants of this program and stay valid for
// the plug-in's whole life.
const void* CLAP_ABI HostExtension(const clap_host_t* host, const char* id) {
    const HostServices& s = Services(host);
    if (!id) return nullptr;
    if (s.offer.timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimers;
    if (s.offer.fds && std::strcmp(id, qv::formats::kClapExtPosixFd) == 0) return &kFds;
    if (s.offer.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    return nullptr;
}
void CLAP_ABI HostRequest(const clap_host_t*) {}

// Handed over when a call has no events.
const InputEvents kNoEvents;

// A template with null host_data: Instance::Create copies it and fills that in. Passing this one
// to a plug-in directly would make Services dereference null.
const clap_host_t kHost = {CLAP_VERSION_INIT, nullptr,     "quorvanel clap host", "Parlin",   "", "1.0",
                           HostExtension,     HostRequest, HostRequest,           HostRequest};

void* OpenLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(h);
#else
    // Every symbol bound now, as hosts load plug-ins: nothing is resolved
    // later on the audio thread.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // dlerror hands its message out once and then clears it, so it is read right after the failed
    // dlopen.
    if (!h) *error = dlerror();
    return h;
#endif
}

void* Symbol(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void CloseLibrary(void* library) {
#ifdef _WIN32
    FreeLibrary(reinterpret_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

}  // namespace

// --- Module ---

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
    // The caller's error may be null, but OpenLibrary writes through its pointer without a check.
    std::string why;
    void* h = OpenLibrary(path, &why);
    if (!h) {
        if (error) *error = "cannot load " + path + ": " + why;
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    // Set first, so that every later failure closes the library through the destructor.
    m->handle_ = h;
    m->entry_ = static_cast<const clap_plugin_entry_t*>(Symbol(h, "clap_entry"));
    std::string fault;
    if (!m->entry_)
        fault = "no clap_entry";
    else if (!clap_version_is_compatible(m->entry_->clap_version))
        fault = "an incompatible CLAP version";
    else if (!m->entry_->init || !m->entry_->init(path.c_str()))
        fault = "clap_entry.init refused";
    if (fault.empty()) {
        // The factory may be asked for only after init has succeeded.
        m->factory_ = static_cast<const clap_plugin_factory_t*>(m->entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!m->factory_) {
            // Here init has succeeded, so it must be paired with deinit now; the destructor will
            // not do it once entry_ is cleared below.
            m->entry_->deinit();
            fault = "no plug-in factory";
        }
    }
    if (!fault.empty()) {
        // A non-null entry_ tells the destructor that init succeeded and deinit is owed. Clearing
        // it avoids a deinit after a refused init, or a second one.
        m->entry_ = nullptr;
        if (error) *error = path + ": " + fault;
        return nullptr;
    }
    return m;
}

// The entry's code lives in the library, so deinit has to come before the unload.
Module::~Module() {
    if (entry_) entry_->deinit();
    if (handle_) CloseLibrary(handle_);
}

const clap_plugin_descriptor_t* Module::Descriptor() const {
    return factory_->get_plugin_count(factory_) > 0 ? factory_->get_plugin_descriptor(factory_, 0) : nullptr;
}

// --- events ---

namespace {
uint32_t CLAP_ABI InSize(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const std::vector<AnyEvent>*>(list->ctx)->size());
}
// The pointer goes straight into the vector and holds until the next insert or clear, so events
// must not be added while the plug-in is reading them.
const clap_event_header_t* CLAP_ABI InGet(const clap_input_events_t* list, uint32_t index) {
    const auto* v = static_cast<const std::vector<AnyEvent>*>(list->ctx);
    return index < v->size() ? &(*v)[index].header : nullptr;
}
}  // namespace

// The list's context is the address of this object's own vector, so a member-wise copy would still
// read the events of its source. Up to 256 events fit without a reallocation.
InputEvents::InputEvents() {
    events_.reserve(256);
    list_.ctx = &events_;
    list_.size = InSize;
    list_.get = InGet;
}

void InputEvents::Insert(const AnyEvent& e) {
    // Kept in time order, an event after those of its frame.
    auto at = std::upper_bound(events_.begin(), events_.end(), e,
                               [](const auto& a, const auto& b) { return a.header.time < b.header.time; });
    // With events at 0, 64 and 128, a new one at 64 goes in at index 2. A lower_bound would put it
    // at index 1 and reverse the order in which changes of one frame were added.
    events_.insert(at, e);
}

void InputEvents::AddTransport(uint32_t time, const clap_event_transport_t& t) {
    AnyEvent e = {};
    e.transport = t;
    // The header overlays the start of the transport, so it is written after the copy; otherwise
    // the time in t would win over the argument.
    e.header.size = sizeof e.transport;
    e.header.time = time;
    e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    e.header.type = CLAP_EVENT_TRANSPORT;
    Insert(e);
}

clap_event_transport_t TransportAt(int64_t frame, double rate, bool playing) {
    clap_event_transport_t t = {};
    t.header.size = sizeof t;
    t.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    t.header.type = CLAP_EVENT_TRANSPORT;
    t.flags = CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0);
    // CLAP counts seconds in fixed point with 31 fractional bits: frame 24000 at 48000 Hz is 0.5
    // s, stored as 1073741824.
    t.song_pos_seconds =
        static_cast<clap_sectime>(std::llround(static_cast<double>(frame) / rate * CLAP_SECTIME_FACTOR));
    t.tempo = 120;
    return t;
}

void InputEvents::Add(const ParamChange& c) {
    AnyEvent any = {};
    clap_event_param_value_t& e = any.param;
    e.header.size = sizeof e;
    e.header.time = c.time;
    // Taken from the change rather than fixed to the core space, so a test can send an event that
    // the plug-in has to ignore.
    e.header.space_id = c.spaceId;
    e.header.type = CLAP_EVENT_PARAM_VALUE;
    e.param_id = c.id;
    // In CLAP, -1 is the wildcard: the value is for the parameter as a whole, not for one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = c.value;
    Insert(any);
}

// Push takes the reserved capacity as its limit and never grows the vectors, so pushing from
// process allocates nothing. A room of 0 makes a sink that refuses everything.
OutputEvents::OutputEvents(size_t room) {
    values_.reserve(room);
    sequence_.reserve(room);
    list_.ctx = this;
    list_.try_push = Push;
}

bool CLAP_ABI OutputEvents::Push(const clap_output_events_t* list, const clap_event_header_t* e) {
    auto* self = static_cast<OutputEvents*>(list->ctx);
    // Gestures go into sequence_ alone. When that is full, a gesture falls through to the next
    // test, where its type gets it refused and counted.
    if (e && e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
        (e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
        e->size >= sizeof(clap_event_param_gesture_t) && self->sequence_.size() < self->sequence_.capacity()) {
        self->sequence_.push_back({e->type, reinterpret_cast<const clap_event_param_gesture_t*>(e)->param_id, 0});
        return true;
    }
    if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID || e->type != CLAP_EVENT_PARAM_VALUE ||
        e->size < sizeof(clap_event_param_value_t) || self->values_.size() == self->values_.capacity()) {
        ++self->refused_;
        return false;
    }
    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
    // A value earlier than the last one kept, say time 10 after 32, is counted but still stored;
    // gestures are not checked.
    if (!self->values_.empty() && v->header.time < self->values_.back().header.time) ++self->outOfOrder_;
    self->values_.push_back(*v);
    // Gestures share this room, so sequence_ can fill before values_ does. The value is then still
    // accepted and only missing from the sequence.
    if (self->sequence_.size() < self->sequence_.capacity())
        self->sequence_.push_back({CLAP_EVENT_PARAM_VALUE, v->param_id, v->value});
    return true;
}

// --- Instance ---

std::unique_ptr<Instance> Instance::Create(const Module& module, const char* id, const HostOffer& offer) {
    const clap_plugin_factory_t* f = module.Factory();
    std::unique_ptr<Instance> inst(new Instance);
    // Held on the heap, so the address in host_data does not depend on where the Instance itself
    // lies.
    inst->services_ = std::make_unique<HostServices>();
    inst->services_->offer = offer;
    inst->host_ = kHost;
    // Must be in place before create_plugin, because the plug-in may keep the host pointer and
    // call back through it.
    inst->host_.host_data = inst->services_.get();
    const clap_plugin_t* p = f->create_plugin(f, &inst->host_, id);
    if (!p) return nullptr;
    if (!p->init(p)) {
        // CLAP wants destroy even after a failed init. plugin_ is still null here, so the
        // destructor does not destroy it again.
        p->destroy(p);
        return nullptr;
    }
    inst->plugin_ = p;
    // Extensions are asked for after init, as CLAP requires; each may come back null.
    inst->gui_ = static_cast<const clap_plugin_gui_t*>(p->get_extension(p, CLAP_EXT_GUI));
    inst->ports_ = static_cast<const clap_plugin_audio_ports_t*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
    inst->params_ = static_cast<const clap_plugin_params_t*>(p->get_extension(p, CLAP_EXT_PARAMS));
    inst->state_ = static_cast<const clap_plugin_state_t*>(p->get_extension(p, CLAP_EXT_STATE));
    inst->latency_ = static_cast<const clap_plugin_latency_t*>(p->get_extension(p, CLAP_EXT_LATENCY));
    return inst;
}

Instance::~Instance() {
    if (!plugin_) return;
    StopProcessing();
    Deactivate();
    // The services are still alive here, as members are released only after this body, so the
    // plug-in can unregister its timers and descriptors while it is destroyed.
    plugin_->destroy(plugin_);
}

int Instance::RunTimers() {
    const auto* t =
        static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    if (!t) return 0;
    // A copy: the plug-in may register or unregister timers from its tick.
    const std::vector<HostServices::Timer> timers = services_->timerList;
    // Each registered timer gets one tick whatever its period, so a test sets the pace by how
    // often it calls this.
    for (const HostServices::Timer& timer : timers) t->on_timer(plugin_, timer.id);
    return static_cast<int>(timers.size());
}

int Instance::RunFds() {
    int calls = 0;
#ifndef _WIN32
    const auto* f = static_cast<const qv::formats::ClapPluginPosixFd*>(
        plugin_->get_extension(plugin_, qv::formats::kClapExtPosixFd));
    if (!f) return 0;
    // A copy, because on_fd may register or unregister descriptors.
    const std::vector<int> fds = services_->fdList;
    for (int fd : fds) {
        pollfd p = {fd, POLLIN, 0};
        // A timeout of 0 only looks: a descriptor with nothing to read is passed over, and the
        // call never waits.
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) {
            f->on_fd(plugin_, fd, qv::formats::kClapFdRead);
            ++calls;
        }
    }
#endif
    return calls;
}

bool Instance::Activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
    if (active_) return false;
    // Keeps the plug-in's own answer, so after a refused activation Deactivate makes no deactivate
    // call.
    active_ = plugin_->activate(plugin_, rate, minFrames, maxFrames);
    return active_;
}

void Instance::Deactivate() {
    // CLAP allows deactivate only once processing has stopped. Both steps check their flag, so
    // repeated calls do nothing.
    StopProcessing();
    if (active_) plugin_->deactivate(plugin_);
    active_ = false;
}

bool Instance::StartProcessing() {
    if (!active_ || processing_) return false;
    processing_ = plugin_->start_processing(plugin_);
    return processing_;
}

void Instance::StopProcessing() {
    if (processing_) plugin_->stop_processing(plugin_);
    processing_ = false;
}

void Instance::Reset() { plugin_->reset(plugin_); }

clap_process_status Instance::ProcessChannels(float* const in[2], float* const key[2], float* const out[2],
                                              uint32_t frames, const InputEvents* events, OutputEvents* outEvents) {
    // The plug-in gets local pointer arrays, so it cannot alter the caller's even if it writes to
    // them.
    float* inPtrs[2] = {in[0], in[1]};
    float* keyPtrs[2] = {key ? key[0] : nullptr, key ? key[1] : nullptr};
    float* outPtrs[2] = {out[0], out[1]};
    clap_audio_buffer_t inputs[2] = {};
    inputs[0].data32 = inPtrs;
    inputs[0].channel_count = 2;
    inputs[1].data32 = keyPtrs;
    inputs[1].channel_count = 2;
    clap_audio_buffer_t output = {};
    output.data32 = outPtrs;
    output.channel_count = 2;
    clap_process_t p = {};
    p.steady_time = steadyTime_;
    p.frames_count = frames;
    p.audio_inputs = inputs;
    // Without a key only the main input is announced, and the null pointers of the second buffer
    // lie outside the count.
    p.audio_inputs_count = key ? 2 : 1;
    p.audio_outputs = &output;
    p.audio_outputs_count = 1;
    p.in_events = (events ? events : &kNoEvents)->Get();
    p.transport = transport_;
    OutputEvents* sink = outEvents;
    OutputEvents spare(0);  // refuses every event
    p.out_events = (sink ? sink : &spare)->Get();
    // Moves on by the block's length even if process then reports an error: three blocks of 512
    // start at 0, 512 and 1024.
    steadyTime_ += frames;
    return plugin_->process(plugin_, &p);
}

clap_process_status Instance::Process(const Stereo& in, const Stereo* key, Stereo& out, size_t offset, uint32_t frames,
                                      const InputEvents* events, OutputEvents* outEvents) {
    // The plug-in reads the inputs only; CLAP hands them over as float**.
    float* i[2] = {const_cast<float*>(in.ch[0].data() + offset), const_cast<float*>(in.ch[1].data() + offset)};
    float* k[2] = {key ? const_cast<float*>(key->ch[0].data() + offset) : nullptr,
                   key ? const_cast<float*>(key->ch[1].data() + offset) : nullptr};
    // offset + frames must lie within every buffer handed in, as nothing here checks it. in and
    // out may be the same object, which is how Render processes in place.
    float* o[2] = {out.ch[0].data() + offset, out.ch[1].data() + offset};
    return ProcessChannels(i, key ? k : nullptr, o, frames, events, outEvents);
}

namespace {
struct ByteSink {
    std::vector<uint8_t> bytes;
};
// Takes the whole of every write, so the plug-in never sees a short one here.
int64_t CLAP_ABI WriteBytes(const clap_ostream_t* s, const void* data, uint64_t size) {
    auto* sink = static_cast<ByteSink*>(s->ctx);
    const auto* b = static_cast<const uint8_t*>(data);
    sink->bytes.insert(sink->bytes.end(), b, b + size);
    return static_cast<int64_t>(size);
}
// A read position over bytes owned by the caller. step caps what one read returns, to make the
// plug-in cope with short reads; 0 sets no cap.
struct ByteSource {
    const std::vector<uint8_t>* bytes;
    size_t at;
    size_t step;
};
int64_t CLAP_ABI ReadBytes(const clap_istream_t* s, void* data, uint64_t size) {
    auto* src = static_cast<ByteSource*>(s->ctx);
    // With 10 bytes and a step of 4, reads asking for 64 return 4, 4, 2 and then 0, which CLAP
    // takes as the end of the stream.
    size_t n = std::min<size_t>(static_cast<size_t>(size), src->bytes->size() - src->at);
    if (src->step != 0) n = std::min(n, src->step);
    // An empty vector's data() may be null, which memcpy must not be given even for 0 bytes.
    if (n != 0) std::memcpy(data, src->bytes->data() + src->at, n);
    src->at += n;
    return static_cast<int64_t>(n);
}
}  // namespace

std::vector<uint8_t> Instance::Save() const {
    ByteSink sink;
    clap_ostream_t s = {&sink, WriteBytes};
    // An empty result stands for a missing state extension and a failed save alike; bytes written
    // before the failure are dropped.
    if (!state_ || !state_->save(plugin_, &s)) return {};
    return sink.bytes;
}

bool Instance::Load(const std::vector<uint8_t>& bytes, size_t step) {
    ByteSource src = {&bytes, 0, step};
    clap_istream_t s = {&src, ReadBytes};
    return state_ && state_->load(plugin_, &s);
}

bool Instance::Value(clap_id id, double* value) const { return params_ && params_->get_value(plugin_, id, value); }

void Instance::Flush(const std::vector<ParamChange>& changes, OutputEvents* outEvents) {
    InputEvents in;
    for (const ParamChange& c : changes) in.Add(c);
    OutputEvents spare(0);
    params_->flush(plugin_, in.Get(), (outEvents ? outEvents : &spare)->Get());
}

std::vector<clap_param_info_t> Instance::ParamInfos() const {
    std::vector<clap_param_info_t> infos;
    const uint32_t n = params_ ? params_->count(plugin_) : 0;
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info = {};
        // A parameter whose info is refused is left out, so positions in the result can differ
        // from the plug-in's indices.
        if (params_->get_info(plugin_, i, &info)) infos.push_back(info);
    }
    return infos;
}

// --- rendering ---

bool Render(Instance& inst, const Stereo& in, const Stereo* key, const BlockPlan& plan, Stereo& out,
            const std::vector<TimedChange>& changes, bool inPlace, OutputEvents* outEvents) {
    const size_t frames = in.Frames();
    // In place, the input is copied into out first and the plug-in then reads and writes the same
    // buffers, leaving in untouched.
    out = inPlace ? in : Stereo(frames);
    std::vector<TimedChange> sorted = changes;
    // Stable, so changes of the same frame reach the plug-in in the order the caller gave them.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    InputEvents events;
    size_t next = 0, done = 0;
    for (uint32_t n : BlockSizes(frames, plan)) {
        events.Clear();
        // Event times count from the start of the block: with blocks of 256, a change at frame 300
        // goes into the second at time 44, and one at frame 256 at time 0. Changes at or past the
        // last frame are not sent.
        for (; next < sorted.size() && sorted[next].frame < done + n; ++next)
            events.Add({static_cast<uint32_t>(sorted[next].frame - done), sorted[next].id, sorted[next].value});
        const Stereo& source = inPlace ? out : in;
        // On an error the rendering stops, and out keeps the blocks done so far.
        if (inst.Process(source, key, out, done, n, &events, outEvents) == CLAP_PROCESS_ERROR) return false;
        done += n;
    }
    return true;
}

}  // namespace qvclap
