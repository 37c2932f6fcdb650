/*
 * Loads a VST3 module, creates an audio class from it and drives it through the C interface,
 * recording how the plug-in behaves. A module is loaded first and must outlive the instances made
 * from it, since its destructor unloads the code they call. Parameter changes, streams and the
 * component handler are host objects handed to the plug-in as a function table plus a pointer back
 * to the C++ object, which the static callbacks recover. Rendering cuts a signal into blocks,
 * gives each block the changes that fall inside it and processes the blocks in order. Refusals,
 * out-of-order points, unbalanced edits and wrong silence flags are counted rather than raised as
 * errors.
 */
#include "vst3_host.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace qvvst3 {

namespace {

#ifdef _WIN32
constexpr const char* kArchFolder = "x86_64-win";
constexpr const char* kModuleSuffix = ".vst3";
#else
constexpr const char* kArchFolder = "x86_64-linux";
constexpr const char* kModuleSuffix = ".so";
#endif

bool IsFolder(const std::string& path) {
#ifdef _WIN32
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

// Returns null on failure and writes the reason to error, which must not be null. On success error
// is left untouched.
void* OpenLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(h);
#else
    // Every symbol bound now, as hosts load plug-ins: nothing is resolved
    // later on the audio thread.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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

// Works only when self is the address of a Face, which is what the host objects hand out. The
// plug-in sees a pointer to a function table, and the object pointer kept beside it leads back to
// the C++ object.
template <typename T>
T* Owner(void* self) {
    return static_cast<Face<T>*>(self)->object;
}

// Host objects live as long as the host holds them: their references are
// not counted, and they answer no query but for themselves.
v3_result V3_API NoInterface(void*, const v3_tuid, void** obj) {
    if (obj) *obj = nullptr;
    return V3_NO_INTERFACE;
}
uint32_t V3_API One(void*) { return 1; }

// The host application a plug-in is initialized with.
v3_result V3_API HostName(void*, v3_str_128 name) {
    Widen("quorvanel vst3 host", name, 128);
    return V3_OK;
}
v3_result V3_API HostCreate(void*, v3_tuid, v3_tuid, void** obj) {
    if (obj) *obj = nullptr;
    return V3_NOT_IMPLEMENTED;
}
// Hands out self without counting, in line with One. The component and the controller are both
// initialized with this same object.
v3_result V3_API HostQuery(void* self, const v3_tuid iid, void** obj) {
    if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
        *obj = self;
        return V3_OK;
    }
    return NoInterface(self, iid, obj);
}
const v3_host_application_cpp kHostFunctions = {{HostQuery, One, One}, {HostName, HostCreate}};
struct HostApplication {};
// The object pointer is null because the host functions keep no state, so none of them may go
// through Owner.
Face<HostApplication> g_host{&kHostFunctions, nullptr};

// Returns null when the object lacks the interface. Otherwise the result carries a reference of
// its own, which the caller gives back through Release. The object itself must not be null.
template <typename T>
T** QueryAs(void* object, const v3_tuid iid) {
    T** out = nullptr;
    auto** unknown = static_cast<v3_funknown**>(object);
    if ((*unknown)->query_interface(object, iid, reinterpret_cast<void**>(&out)) != V3_OK) return nullptr;
    return out;
}

// The tables of the interfaces the C description gives no C++ form of.
struct HandlerFunctions : v3_funknown {
    v3_component_handler handler;
};
struct StreamFunctions : v3_funknown {
    v3_bstream stream;
};

// Accepts null, so destructors can release members that a failed load or creation never filled.
void Release(void* object) {
    if (object) (*static_cast<v3_funknown**>(object))->unref(object);
}

}  // namespace

// Stops at the first zero or after size units, so an unterminated string is read no further than
// its array. Units outside ASCII become '?'; those from 0x8000 up are negative as int16_t, which
// the test for s[i] > 0 catches.
std::string Narrow(const int16_t* s, size_t size) {
    std::string out;
    for (size_t i = 0; i < size && s[i] != 0; ++i) out += s[i] > 0 && s[i] < 0x80 ? static_cast<char>(s[i]) : '?';
    return out;
}

// Writes at most size - 1 units and then a zero, so size must be at least 1: "abc" with size 3
// gives 'a', 'b', 0. Each byte becomes one unit with no UTF-8 decoding; the unsigned cast keeps
// bytes above 127 from turning negative.
void Widen(const std::string& s, int16_t* out, size_t size) {
    size_t n = 0;
    for (; n + 1 < size && n < s.size(); ++n) out[n] = static_cast<unsigned char>(s[n]);
    out[n] = 0;
}

// Turns a bundle folder into the path of the binary inside it and returns any other path
// unchanged. On Linux "/x/Foo.vst3/" becomes "/x/Foo.vst3/Contents/x86_64-linux/Foo.so": the
// trailing slash goes first, then the last extension is cut from the name only, while the folder
// keeps its own.
std::string ModuleFile(const std::string& path) {
    if (!IsFolder(path)) return path;
    std::string stem = path;
    while (!stem.empty() && (stem.back() == '/' || stem.back() == '\\')) stem.pop_back();
    const size_t slash = stem.find_last_of("/\\");
    std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return stem + "/Contents/" + kArchFolder + "/" + name + kModuleSuffix;
}

// Reads exactly 16 bytes and gives 32 upper-case digits without separators. On Windows the leading
// bytes 04 03 02 01 06 05 08 07 give "0102030405060708"; elsewhere the bytes are printed as they
// lie.
std::string ClassIdText(const uint8_t* id) {
    // The words' bytes as V3_ID lays them out: on Windows the first word
    // little-endian and the second as two little-endian halves, the high
    // half first; elsewhere all four big-endian.
#ifdef _WIN32
    static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
    static const int kOrder[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (int i : kOrder) {
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 15];
    }
    return text;
}

// --- Module ---

std::unique_ptr<Module> Module::Load(const std::string& path, std::string* error) {
    const std::string file = ModuleFile(path);
    std::string why;
    void* h = OpenLibrary(file, &why);
    if (!h) {
        if (error) *error = "cannot load " + file + ": " + why;
        return nullptr;
    }
    std::unique_ptr<Module> m(new Module);
    // Stored before any check, so that each early return below closes the library through the
    // destructor.
    m->handle_ = h;
    std::string fault;
#ifdef _WIN32
    // Optional on Windows.
    using Init = bool (*)();
    auto init = reinterpret_cast<Init>(Symbol(h, "InitDll"));
    if (init && !init()) fault = "InitDll refused";
#else
    // Required on Linux, with the module's handle.
    using Init = bool (*)(void*);
    auto init = reinterpret_cast<Init>(Symbol(h, "ModuleEntry"));
    if (!init)
        fault = "no ModuleEntry";
    else if (!Symbol(h, "ModuleExit"))
        fault = "no ModuleExit";
    else if (!init(h))
        fault = "ModuleEntry refused";
#endif
    if (fault.empty()) {
        using GetFactory = void* (*)();
        auto get = reinterpret_cast<GetFactory>(Symbol(h, "GetPluginFactory"));
        // This first factory pointer comes with a reference, which the destructor releases.
        m->factory_ = get ? static_cast<v3_plugin_factory**>(get()) : nullptr;
        if (!get)
            fault = "no GetPluginFactory";
        else if (!m->factory_)
            fault = "GetPluginFactory gave none";
    }
    if (!fault.empty()) {
        if (error) *error = file + ": " + fault;
        return nullptr;  // the destructor calls the exit
    }
    // Both later factory versions are optional and stay null when the plug-in lacks them. The host
    // context can be passed only through the third.
    m->factory2_ = QueryAs<v3_plugin_factory_2>(m->factory_, v3_plugin_factory_2_iid);
    m->factory3_ = QueryAs<v3_plugin_factory_3>(m->factory_, v3_plugin_factory_3_iid);
    if (auto* f3 = m->factory3_) v3_cpp_obj(f3)->set_host_context(f3, reinterpret_cast<v3_funknown**>(&g_host));
    return m;
}

// The order matters: the factories are released while the module is still set up, then the exit
// function runs, and the library is unloaded last because everything before it calls code inside
// it.
Module::~Module() {
    Release(factory3_);
    Release(factory2_);
    Release(factory_);
    if (!handle_) return;
#ifdef _WIN32
    using Exit = bool (*)();
    if (auto exit = reinterpret_cast<Exit>(Symbol(handle_, "ExitDll"))) exit();
#else
    using Exit = bool (*)();
    if (auto exit = reinterpret_cast<Exit>(Symbol(handle_, "ModuleExit"))) exit();
#endif
    CloseLibrary(handle_);
}

// Picks the first audio class when which is empty; otherwise the first whose id text matches in
// either case, or whose name matches exactly. id and name are written only when the result is
// true. A class whose info cannot be read is passed over.
bool Module::ProcessorClass(v3_tuid id, std::string* name, const std::string& which) const {
    auto same = [](std::string a, std::string b) {
        for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return a == b;
    };
    v3_plugin_factory* f = v3_cpp_obj(factory_);
    const int32_t n = f->num_classes(factory_);
    for (int32_t i = 0; i < n; ++i) {
        v3_class_info info{};
        if (f->get_class_info(factory_, i, &info) != V3_OK) continue;
        // The comparison and the strnlen below are bounded by the array sizes, so a field filled
        // to its last byte without a terminator is not read past its end.
        if (std::strncmp(info.category, kAudioModuleClass, sizeof info.category) != 0) continue;
        const std::string className(info.name, strnlen(info.name, sizeof info.name));
        if (!which.empty() && !same(which, ClassIdText(info.class_id)) && which != className) continue;
        std::memcpy(id, info.class_id, sizeof(v3_tuid));
        if (name) *name = className;
        return true;
    }
    return false;
}

// --- parameter changes ---

ParamQueue::ParamQueue(uint32_t id, size_t room) : id_(id) {
    static const v3_param_value_queue_cpp functions = {
        {NoInterface, One, One},
        {ParamId, Count, GetPoint, AddPoint},
    };
    face_ = {&functions, this};
    // The reserved capacity doubles as the limit for points added by the plug-in, see AddPoint.
    points_.reserve(room);
}

v3_param_id V3_API ParamQueue::ParamId(void* self) { return Owner<ParamQueue>(self)->id_; }

int32_t V3_API ParamQueue::Count(void* self) { return static_cast<int32_t>(Owner<ParamQueue>(self)->points_.size()); }

v3_result V3_API ParamQueue::GetPoint(void* self, int32_t index, int32_t* offset, double* value) {
    const ParamQueue* q = Owner<ParamQueue>(self);
    if (index < 0 || static_cast<size_t>(index) >= q->points_.size() || !offset || !value) return V3_INVALID_ARG;
    *offset = q->points_[index].offset;
    *value = q->points_[index].value;
    return V3_OK;
}

// Refuses a point once the reserved room is used up, so a plug-in's call during processing never
// makes the vector allocate. A refused point is counted and leaves the queue as it was.
v3_result V3_API ParamQueue::AddPoint(void* self, int32_t offset, double value, int32_t* index) {
    ParamQueue* q = Owner<ParamQueue>(self);
    if (q->points_.size() == q->points_.capacity()) {
        ++q->refused_;
        return V3_FALSE;
    }
    // Points are kept in the order the plug-in gave them and a backward step is only counted.
    // Offsets 0, 64, 32 count one; a second point at the same offset counts none.
    if (!q->points_.empty() && offset < q->points_.back().offset) ++q->outOfOrder_;
    q->points_.push_back({offset, value});
    if (index) *index = static_cast<int32_t>(q->points_.size() - 1);
    return V3_OK;
}

// All queues are built here and reused from then on, so handing one out later allocates nothing.
// The id 0 is a placeholder until QueueOf assigns the real one.
ParamChanges::ParamChanges(size_t queues, size_t points) {
    static const v3_param_changes_cpp functions = {{NoInterface, One, One}, {Count, Data, AddData}};
    face_ = {&functions, this};
    for (size_t i = 0; i < queues; ++i) queues_.push_back(std::make_unique<ParamQueue>(0, points));
}

// Only the first used_ queues can hold anything, so the rest need no reset. Clearing keeps each
// vector's capacity, which AddPoint depends on. Old ids remain but are not looked at beyond used_.
void ParamChanges::Clear() {
    for (size_t i = 0; i < used_; ++i) {
        queues_[i]->points_.clear();
        queues_[i]->refused_ = queues_[i]->outOfOrder_ = 0;
    }
    used_ = 0;
    refused_ = 0;
}

// Gives the queue already serving this id, or takes the next free one, so an id has at most one
// queue between clears. Returns null when all queues are taken. Queues in use are always the front
// of the list.
ParamQueue* ParamChanges::QueueOf(uint32_t id) {
    for (size_t i = 0; i < used_; ++i)
        if (queues_[i]->id_ == id) return queues_[i].get();
    if (used_ == queues_.size()) return nullptr;
    ParamQueue* q = queues_[used_++].get();
    q->id_ = id;
    return q;
}

// The host's side of filling a queue. Unlike AddPoint it sorts the point in by offset and is not
// held to the reserved room. When no queue is free the change is dropped, and refused_ does not
// count it.
void ParamChanges::Add(uint32_t id, int32_t offset, double value) {
    ParamQueue* q = QueueOf(id);
    if (!q) return;
    // upper_bound places the point after those with an equal offset, so changes at the same frame
    // keep the order they were added in.
    auto at = std::upper_bound(q->points_.begin(), q->points_.end(), offset,
                               [](int32_t o, const Point& p) { return o < p.offset; });
    q->points_.insert(at, Point{offset, value});
}

// Takes the point stored last, which for plug-in output is the last one added. Leaves value
// untouched and returns false when the id has no points.
bool ParamChanges::Last(uint32_t id, double* value) const {
    for (size_t i = 0; i < used_; ++i)
        if (queues_[i]->id_ == id && !queues_[i]->points_.empty()) {
            *value = queues_[i]->points_.back().value;
            return true;
        }
    return false;
}

uint32_t ParamChanges::OutOfOrder() const {
    uint32_t n = 0;
    for (size_t i = 0; i < used_; ++i) n += queues_[i]->outOfOrder_;
    return n;
}

// Adds the refused queues, counted here, to the refused points, counted in each queue.
uint32_t ParamChanges::Refused() const {
    uint32_t n = refused_;
    for (size_t i = 0; i < used_; ++i) n += queues_[i]->refused_;
    return n;
}

int32_t V3_API ParamChanges::Count(void* self) { return static_cast<int32_t>(Owner<ParamChanges>(self)->used_); }

v3_param_value_queue** V3_API ParamChanges::Data(void* self, int32_t index) {
    ParamChanges* c = Owner<ParamChanges>(self);
    if (index < 0 || static_cast<size_t>(index) >= c->used_) return nullptr;
    return c->queues_[index]->Get();
}

// Asking twice for the same id gives the same queue and index. A null return tells the plug-in
// that no queue is left, and is counted unless the id pointer itself was null.
v3_param_value_queue** V3_API ParamChanges::AddData(void* self, v3_param_id* id, int32_t* index) {
    ParamChanges* c = Owner<ParamChanges>(self);
    if (!id) return nullptr;
    ParamQueue* q = c->QueueOf(*id);
    if (!q) {
        ++c->refused_;
        return nullptr;
    }
    if (index)
        for (size_t i = 0; i < c->used_; ++i)
            if (c->queues_[i].get() == q) *index = static_cast<int32_t>(i);
    return q->Get();
}

// --- component handler ---

ComponentHandler::ComponentHandler() {
    static const HandlerFunctions functions = {{NoInterface, One, One}, {Begin, Perform, End, Restart}};
    face_ = {&functions, this};
    // Room for 4096 edits up front; further edits are still recorded, with the vector growing.
    edits_.reserve(4096);
}

void ComponentHandler::Clear() {
    edits_.clear();
    open_ = restarts_ = 0;
    unbalanced_ = 0;
}

// open_ is one count over all parameters. The id is ignored, so an edit of one parameter inside
// another's gesture passes as balanced.
v3_result V3_API ComponentHandler::Begin(void* self, v3_param_id) {
    ++Owner<ComponentHandler>(self)->open_;
    return V3_OK;
}

// An edit outside a gesture is counted as unbalanced but still recorded.
v3_result V3_API ComponentHandler::Perform(void* self, v3_param_id id, double value) {
    ComponentHandler* h = Owner<ComponentHandler>(self);
    if (h->open_ <= 0) ++h->unbalanced_;
    h->edits_.push_back({id, value});
    return V3_OK;
}

v3_result V3_API ComponentHandler::End(void* self, v3_param_id) {
    ComponentHandler* h = Owner<ComponentHandler>(self);
    // Going back to zero keeps one stray end from spoiling what follows: the calls end, begin,
    // perform, end count one unbalanced call, not more.
    if (--h->open_ < 0) {
        ++h->unbalanced_;
        h->open_ = 0;
    }
    return V3_OK;
}

v3_result V3_API ComponentHandler::Restart(void* self, int32_t) {
    ++Owner<ComponentHandler>(self)->restarts_;
    return V3_OK;
}

// --- memory stream ---

MemoryStream::MemoryStream(std::vector<uint8_t> bytes, size_t step, size_t failAt)
    : bytes_(std::move(bytes)), step_(step), failAt_(failAt) {
    static const StreamFunctions functions = {{NoInterface, One, One}, {Read, Write, Seek, Tell}};
    face_ = {&functions, this};
}

// Can hand over less than asked for: step_ caps each read unless it is 0, and failAt_ is the
// position from which reads fail. With 10 bytes, step_ 4 and failAt_ 6, large reads give 4 bytes,
// then 2, then V3_FALSE. At the plain end of the data a read succeeds with a count of 0.
v3_result V3_API MemoryStream::Read(void* self, void* buffer, int32_t bytes, int32_t* read) {
    MemoryStream* s = Owner<MemoryStream>(self);
    if (read) *read = 0;
    if (bytes < 0 || !buffer) return V3_INVALID_ARG;
    if (s->at_ >= s->failAt_) return V3_FALSE;
    // The subtraction cannot wrap, because Seek refuses positions past the end and the other calls
    // never move at_ beyond the size.
    size_t n = std::min<size_t>(static_cast<size_t>(bytes), s->bytes_.size() - s->at_);
    if (s->step_ != 0) n = std::min(n, s->step_);
    n = std::min(n, s->failAt_ - s->at_);
    if (n != 0) std::memcpy(buffer, s->bytes_.data() + s->at_, n);
    s->at_ += n;
    if (read) *read = static_cast<int32_t>(n);
    return V3_OK;
}

v3_result V3_API MemoryStream::Write(void* self, void* buffer, int32_t bytes, int32_t* written) {
    MemoryStream* s = Owner<MemoryStream>(self);
    if (written) *written = 0;
    if (bytes < 0 || !buffer) return V3_INVALID_ARG;
    const auto* b = static_cast<const uint8_t*>(buffer);
    s->bytes_.insert(s->bytes_.begin() + static_cast<std::ptrdiff_t>(s->at_), b, b + bytes);
    s->at_ += static_cast<size_t>(bytes);
    if (written) *written = bytes;
    return V3_OK;
}

// The position right after the last byte is allowed, anything beyond it or below 0 is refused and
// leaves at_ unchanged. A mode other than set or current counts from the end.
v3_result V3_API MemoryStream::Seek(void* self, int64_t pos, int32_t mode, int64_t* result) {
    MemoryStream* s = Owner<MemoryStream>(self);
    const int64_t base = mode == V3_SEEK_SET   ? 0
                         : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->at_)
                                               : static_cast<int64_t>(s->bytes_.size());
    const int64_t to = base + pos;
    if (to < 0 || to > static_cast<int64_t>(s->bytes_.size())) return V3_INVALID_ARG;
    s->at_ = static_cast<size_t>(to);
    if (result) *result = to;
    return V3_OK;
}

v3_result V3_API MemoryStream::Tell(void* self, int64_t* pos) {
    if (!pos) return V3_INVALID_ARG;
    *pos = static_cast<int64_t>(Owner<MemoryStream>(self)->at_);
    return V3_OK;
}

// --- Instance ---

std::unique_ptr<Instance> Instance::Create(const Module& module, std::string* error, const std::string& which) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    v3_tuid cid;
    if (!module.ProcessorClass(cid, nullptr, which))
        return fail(which.empty() ? "the factory has no audio module class" : "the factory has no class " + which);
    v3_plugin_factory** f = module.Factory();
    std::unique_ptr<Instance> inst(new Instance);
    void* obj = nullptr;
    if (v3_cpp_obj(f)->create_instance(f, cid, v3_component_iid, &obj) != V3_OK || !obj)
        return fail("the factory made no component");
    inst->component_ = static_cast<v3_component**>(obj);
    // Comes before the queries for the other interfaces, since a component is ready for use only
    // once initialized.
    if (v3_cpp_obj_initialize(inst->component_, reinterpret_cast<v3_funknown**>(&g_host)) != V3_OK)
        return fail("the component refused initialize");
    inst->initialized_ = true;
    inst->processor_ = QueryAs<v3_audio_processor>(inst->component_, v3_audio_processor_iid);
    if (!inst->processor_) return fail("the component has no audio processor");
    // The controller: the component itself, or the class it names.
    inst->controller_ = QueryAs<v3_edit_controller>(inst->component_, v3_edit_controller_iid);
    if (!inst->controller_) {
        v3_tuid ctrl;
        if (inst->C()->get_controller_class_id(inst->component_, ctrl) != V3_OK)
            return fail("no controller and no controller class");
        obj = nullptr;
        if (v3_cpp_obj(f)->create_instance(f, ctrl, v3_edit_controller_iid, &obj) != V3_OK || !obj)
            return fail("the factory made no controller");
        inst->controller_ = static_cast<v3_edit_controller**>(obj);
        // Set only for a controller made by the factory. One that is part of the component was
        // initialized with it and must not be initialized or terminated a second time.
        inst->separateController_ = true;
        if (v3_cpp_obj_initialize(inst->controller_, reinterpret_cast<v3_funknown**>(&g_host)) != V3_OK)
            return fail("the controller refused initialize");
        inst->controllerInitialized_ = true;
    }
    inst->units_ = QueryAs<v3_unit_information>(inst->controller_, v3_unit_information_iid);
    inst->E()->set_component_handler(inst->controller_, inst->handler_.Get());
    // The controller follows the component's state from the start.
    MemoryStream state;
    if (inst->C()->get_state(inst->component_, state.Get()) != V3_OK) return fail("the component saved no state");
    // A fresh stream over the saved bytes starts at position 0, while the one just written stands
    // at its end.
    MemoryStream read(state.Bytes());
    if (inst->E()->set_component_state(inst->controller_, read.Get()) != V3_OK)
        return fail("the controller refused the component's state");
    return inst;
}

// Runs creation backwards: processing stops, the handler is detached before the controller goes,
// and each half is terminated before its last reference is released. The flags make this work for
// a partly created instance and keep a shared component and controller from being terminated
// twice.
Instance::~Instance() {
    Deactivate();
    if (controller_) E()->set_component_handler(controller_, nullptr);
    Release(units_);
    if (controllerInitialized_) v3_cpp_obj_terminate(controller_);
    Release(controller_);
    Release(processor_);
    if (initialized_) v3_cpp_obj_terminate(component_);
    Release(component_);
}

// Setup has to come before activation, and processing starts only on an active component. Returns
// false without any change when already active.
bool Instance::Activate(double rate, int32_t maxFrames) {
    if (active_) return false;
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames, rate};
    if (P()->setup_processing(processor_, &setup) != V3_OK) return false;
    if (C()->set_active(component_, 1) != V3_OK) return false;
    active_ = true;
    // If the plug-in refuses to start processing, active_ stays true, so Deactivate still switches
    // the component off.
    processing_ = P()->set_processing(processor_, 1) == V3_OK;
    return processing_;
}

// Reverses Activate and does nothing when the instance is inactive, so the destructor can call it
// in any state.
void Instance::Deactivate() {
    if (processing_) P()->set_processing(processor_, 0);
    processing_ = false;
    if (active_) C()->set_active(component_, 0);
    active_ = false;
}

// Input bus 1 is the one that ProcessChannels fills with the key signal.
bool Instance::SideChain(bool on) { return C()->activate_bus(component_, V3_AUDIO, V3_INPUT, 1, on) == V3_OK; }

// Both input buses are described on every call, even with no key: its two channels then hold null
// pointers. in and out may be null as well, and the silence check is skipped without an output.
v3_result Instance::ProcessChannels(float* const in[2], float* const key[2], float* const out[2], uint32_t frames,
                                    ParamChanges* changes, ParamChanges* outChanges) {
    float* inPtrs[2] = {in ? in[0] : nullptr, in ? in[1] : nullptr};
    float* keyPtrs[2] = {key ? key[0] : nullptr, key ? key[1] : nullptr};
    float* outPtrs[2] = {out ? out[0] : nullptr, out ? out[1] : nullptr};
    v3_audio_bus_buffers inputs[2] = {};
    inputs[0].num_channels = 2;
    inputs[0].channel_buffers_32 = inPtrs;
    inputs[1].num_channels = 2;
    inputs[1].channel_buffers_32 = keyPtrs;
    v3_audio_bus_buffers output = {};
    output.num_channels = 2;
    output.channel_buffers_32 = outPtrs;
    v3_process_data d = {};
    d.process_mode = V3_REALTIME;
    d.symbolic_sample_size = V3_SAMPLE_32;
    d.nframes = static_cast<int32_t>(frames);
    d.num_input_buses = 2;
    d.num_output_buses = 1;
    d.inputs = inputs;
    d.outputs = &output;
    d.input_params = changes ? changes->Get() : nullptr;
    d.output_params = outChanges ? outChanges->Get() : nullptr;
    d.ctx = const_cast<v3_process_context*>(context_);  // the plug-in reads it only
    const v3_result r = P()->process(processor_, &d);
    if (r == V3_OK && out && frames != 0) {
        for (int c = 0; c < 2; ++c) {
            bool zero = true;
            for (uint32_t i = 0; i < frames && zero; ++i) zero = out[c][i] == 0.0f;
            // Bit c of the silence flags must agree with the samples: with a left channel of zeros
            // and a sounding right one, only the value 1 in the low two bits is correct. A flag
            // missing on a silent channel counts as much as one set on a sounding channel.
            if (zero != ((output.channel_silence_bitset >> c) & 1)) ++silenceFaults_;
        }
        // Counts blocks the plug-in itself declared silent on both channels, whatever the samples
        // hold.
        silentBlocks_ += output.channel_silence_bitset == 3;
    }
    return r;
}

// offset and frames select a window that must lie inside in, out and, when given, key. Change
// offsets count from the start of that window, not of the signal.
v3_result Instance::Process(const Stereo& in, const Stereo* key, Stereo& out, size_t offset, uint32_t frames,
                            ParamChanges* changes, ParamChanges* outChanges) {
    // The plug-in reads the inputs only; the format hands them over as float**.
    float* i[2] = {const_cast<float*>(in.ch[0].data() + offset), const_cast<float*>(in.ch[1].data() + offset)};
    float* k[2] = {key ? const_cast<float*>(key->ch[0].data() + offset) : nullptr,
                   key ? const_cast<float*>(key->ch[1].data() + offset) : nullptr};
    float* o[2] = {out.ch[0].data() + offset, out.ch[1].data() + offset};
    return ProcessChannels(i, key ? k : nullptr, o, frames, changes, outChanges);
}

// An empty result also stands for a refused save.
std::vector<uint8_t> Instance::Save() const {
    MemoryStream s;
    if (C()->get_state(component_, s.Get()) != V3_OK) return {};
    return s.Bytes();
}

// The component goes first, and if it refuses, the controller is not touched. Each gets its own
// stream, because reading moves the position. step limits the bytes per read, so state loading can
// be exercised with short reads.
v3_result Instance::Load(const std::vector<uint8_t>& bytes, size_t step) {
    MemoryStream s(bytes, step);
    const v3_result r = C()->set_state(component_, s.Get());
    if (r != V3_OK) return r;
    MemoryStream again(bytes, step);
    return E()->set_component_state(controller_, again.Get());
}

// Entries the controller refuses are left out, so a position in the result can differ from the
// plug-in's parameter index.
std::vector<v3_param_info> Instance::ParamInfos() const {
    std::vector<v3_param_info> infos;
    const int32_t n = E()->get_parameter_count(controller_);
    for (int32_t i = 0; i < n; ++i) {
        v3_param_info info{};
        if (E()->get_parameter_info(controller_, i, &info) == V3_OK) infos.push_back(info);
    }
    return infos;
}

// Zero frames and no buses: the call carries parameter changes alone. It leaves the silence
// counters alone and does not report the plug-in's result.
void Instance::Flush(ParamChanges& changes, ParamChanges* outChanges) {
    v3_process_data d = {};
    d.process_mode = V3_REALTIME;
    d.symbolic_sample_size = V3_SAMPLE_32;
    d.input_params = changes.Get();
    d.output_params = outChanges ? outChanges->Get() : nullptr;
    P()->process(processor_, &d);
}

// Controller and processor each have to be told: the controller by a direct call, the processor by
// one point at offset 0 in a process call without audio.
void Instance::Set(uint32_t id, double normalized, ParamChanges* outChanges) {
    E()->set_parameter_normalised(controller_, id, normalized);
    ParamChanges one(1, 1);
    one.Add(id, 0, normalized);
    Flush(one, outChanges);
}

std::string Instance::Text(uint32_t id, double normalized) const {
    v3_str_128 s = {};
    if (E()->get_parameter_string_for_value(controller_, id, normalized, s) != V3_OK) return "";
    return Narrow(s, 128);
}

// NAN marks text the plug-in cannot read; it compares unequal to everything, so callers need
// isnan. Text beyond 127 bytes is cut off.
double Instance::ValueOfText(uint32_t id, const std::string& text) const {
    v3_str_128 s = {};
    Widen(text, s, 128);
    double v = 0;
    if (E()->get_parameter_value_for_string(controller_, id, s, &v) != V3_OK) return NAN;
    return v;
}

// --- rendering ---

bool Render(Instance& inst, const Stereo& in, const Stereo* key, const BlockPlan& plan, Stereo& out,
            const std::vector<TimedChange>& changes, bool inPlace, ParamChanges* outChanges) {
    const size_t frames = in.Frames();
    // In place, out starts as a copy of the input and is then both source and target. Each block
    // reads samples that no earlier block has written.
    out = inPlace ? in : Stereo(frames);
    std::vector<TimedChange> sorted = changes;
    // A stable sort keeps changes at the same frame in the caller's order, so the last one given
    // still wins.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });
    ParamChanges block;
    size_t next = 0, done = 0;
    // next moves forward only, so each change goes to one block, with its frame made relative to
    // the block's start. With blocks of 512, a change at frame 700 reaches the second block at
    // offset 188. Changes at or past the end of the last block are not sent.
    for (uint32_t n : BlockSizes(frames, plan)) {
        block.Clear();
        for (; next < sorted.size() && sorted[next].frame < done + n; ++next)
            block.Add(sorted[next].id, static_cast<int32_t>(sorted[next].frame - done), sorted[next].value);
        const Stereo& source = inPlace ? out : in;
        if (inst.Process(source, key, out, done, n, &block, outChanges) != V3_OK) return false;
        done += n;
    }
    return true;
}

}  // namespace qvvst3
