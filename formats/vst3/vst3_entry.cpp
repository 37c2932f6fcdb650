// The module's entry points and its factory: GetPluginFactory, with
// ModuleEntry and ModuleExit on Linux and InitDll and ExitDll on Windows, as
// hosts call them after loading the module and before unloading it. The
// factory offers two pairs of classes, each a processor (an audio effect,
// "Fx|Dynamics") and its controller: the standard plug-in and the
// low-latency one; and the helpers the parts share.
#include <cmath>
#include <cstdio>
#include <cstring>

#include <travesty/factory.h>
#include "formats/engine.h"
#include "formats/instance.h"
#include "formats/vst3/vst3.h"

#ifdef _WIN32
// C linkage keeps the names unmangled, since a host looks the entry points up by their plain
// names.
#define QV_VST3_EXPORT extern "C" __declspec(dllexport)
#else
// Default visibility keeps the symbol exported even in a build that hides symbols by default.
#define QV_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace qv::formats::vst3 {

// CreateInstance chooses between these two. Each deletes its object itself when the asked
// interface is refused, so a failed call leaves the factory nothing to release.
v3_result CreateProcessor(Variant variant, const v3_tuid iid, void** obj);
v3_result CreateController(Variant variant, const v3_tuid iid, void** obj);

// --- what the parts share ---

int32_t UnitOf(const ParamDescriptor& d) {
    const char* m = ModuleOf(d);
    if (std::strcmp(m, "Gate") == 0) return kGateUnit;
    if (std::strcmp(m, "Compressor") == 0) return kCompressorUnit;
    if (std::strcmp(m, "Key") == 0) return kKeyUnit;
    // Any other module name lands in Output, so every parameter has a unit.
    return kOutputUnit;
}

const char* UnitName(int32_t unit) {
    switch (unit) {
        case kGateUnit: return "Gate";
        case kCompressorUnit: return "Compressor";
        case kKeyUnit: return "Key";
        case kOutputUnit: return "Output";
        // The root unit, and any number outside the four groups, gets the plug-in's name; the
        // result is never null.
        default: return "Quorvanel";
    }
}

// Decodes UTF-8 into 16-bit units. The size counts units, not bytes, and includes the closing
// zero; longer text is cut, and a null text gives an empty string.
void ToUtf16(const char* text, int16_t* out, size_t size) {
    if (!out || size == 0) return;
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s != 0 && n + 1 < size) {
        uint32_t c = *s++;
        // The lead byte tells how many continuation bytes follow, and the mask below strips its
        // length bits. For C3 A9, one more follows: C3 leaves 3, and (3 << 6) | 29 hex gives E9.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more) c &= 0x3Fu >> more;
        // The closing zero is no continuation byte, so a sequence cut short at the end of the text
        // stops here and is not read past.
        for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3Fu);
        if (more > 0 || c > 0xFFFF) c = '?';  // cut short, or beyond the 16-bit plane
        out[n++] = static_cast<int16_t>(c);
    }
    out[n] = 0;
}

// The reverse of ToUtf16, but text that does not fit is refused, not cut. On false the output may
// be without its closing zero, so callers must not read it.
bool FromUtf16(const int16_t* text, size_t size, char* out, size_t room) {
    if (!text || !out || room == 0) return false;
    size_t n = 0;
    for (size_t i = 0; i < size && text[i] != 0; ++i) {
        const auto c = static_cast<uint16_t>(text[i]);
        char b[3];
        size_t len = 0;
        if (c < 0x80) {
            b[len++] = static_cast<char>(c);
        } else if (c < 0x800) {
            b[len++] = static_cast<char>(0xC0 | (c >> 6));
            b[len++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes from 800 hex up: 20AC becomes E2 82 AC.
            b[len++] = static_cast<char>(0xE0 | (c >> 12));
            b[len++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            b[len++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        // The extra one keeps room for the closing zero.
        if (n + len + 1 > room) return false;
        std::memcpy(out + n, b, len);
        n += len;
    }
    out[n] = '\0';
    return true;
}

int64_t ReadStream(v3_bstream** stream, uint8_t* to, uint32_t room) {
    int32_t got = 0;
    const v3_result r = v3_cpp_obj(stream)->read(stream, to, static_cast<int32_t>(room), &got);
    // A failed read that delivered nothing counts as the end of the stream (0); one that fails
    // after delivering bytes is an error (-1).
    if (r != V3_OK) return got == 0 ? 0 : -1;
    return got;
}

int64_t WriteStream(v3_bstream** stream, const uint8_t* data, uint32_t bytes) {
    int32_t put = 0;
    // The format's write takes its data as not const; it only reads it.
    if (v3_cpp_obj(stream)->write(stream, const_cast<uint8_t*>(data), static_cast<int32_t>(bytes), &put) != V3_OK)
        return -1;
    // This can be fewer than asked for: a short write shows in the count, not as -1.
    return put;
}

double NormalizedOfRow(const ParamDescriptor& d, int32_t row) {
    // Row 3 of a highest row 4 gives 0.75. The highest row must not be 0.
    return static_cast<double>(row) / static_cast<double>(HighestShown(d));
}

int32_t RowOfNormalized(const ParamDescriptor& d, double normalized) {
    // The product goes on unrounded; RowOfHostValue makes the row of it. With a highest row of 4,
    // 0.75 comes back as 3.
    return RowOfHostValue(d, normalized * HighestShown(d));
}

double ReductionOfNormalized(double normalized) {
    // Infinity gives 0 too, not the maximum, because this test comes before the upper limit.
    if (!std::isfinite(normalized) || normalized < 0) return 0;
    return normalized > 1 ? kGainReductionMaxDb : normalized * kGainReductionMaxDb;
}

const ParamDescriptor* ShownById(uint32_t id, bool limiter) {
    // Larger ids would turn negative in the cast to int32_t.
    if (id > 0x7FFFFFFFu) return nullptr;
    const ParamDescriptor* d = FindParam(static_cast<int32_t>(id));
    // A known parameter this variant hides is answered like an unknown id, so processor and
    // controller both ignore it.
    return d && Shown(*d, kSideChain, limiter) ? d : nullptr;
}

namespace {

// --- the factory ---

constexpr const char* kVendor = "Parlin";
constexpr const char* kVersion = QV_VERSION;  // the project's (CMakeLists.txt)
// The interfaces' version these classes are written to.
constexpr const char* kSdkVersion = "VST 3.7";

// One row of the table that both the class descriptions and CreateInstance read.
struct Class {
    const uint8_t* id;
    const char* category;
    const char* name;
    const char* subCategories;
    uint32_t flags;
    Variant variant;
    // Chooses CreateProcessor (true) or CreateController (false).
    bool processor;
};
// The standard plug-in first: hosts that take a module's first class take it.
const Class kClasses[] = {
    {kProcessorId, "Audio Module Class", "Quorvanel", "Fx|Dynamics", V3_DISTRIBUTABLE, kStandard, true},
    {kControllerId, "Component Controller Class", "Quorvanel", "", 0, kStandard, false},
    {kLowLatencyProcessorId, "Audio Module Class", "Quorvanel (low latency)", "Fx|Dynamics", V3_DISTRIBUTABLE,
     kLowLatency, true},
    {kLowLatencyControllerId, "Component Controller Class", "Quorvanel (low latency)", "", 0, kLowLatency, false},
};
// Must match the rows of kClasses: the index checks of the class info calls rely on it.
constexpr int32_t kClassCount = 4;

struct Factory {};  // nothing of its own: the face is all there is

v3_result V3_API FactoryQuery(void* self, const v3_tuid iid, void** obj) {
    // One face serves all four ids, because each later factory interface begins with the functions
    // of the one before.
    const bool ours = v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
                      v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid);
    if (obj) *obj = ours ? self : nullptr;
    return ours ? V3_OK : V3_NO_INTERFACE;
}
// The factory lives as long as the module: references are not counted.
uint32_t V3_API FactoryRef(void*) { return 1; }
uint32_t V3_API FactoryUnref(void*) { return 1; }

v3_result V3_API GetFactoryInfo(void*, v3_factory_info* info) {
    if (!info) return V3_INVALID_ARG;
    *info = v3_factory_info{};
    std::snprintf(info->vendor, sizeof info->vendor, "%s", kVendor);
    info->flags = 0x10;  // strings in UTF-16 (the third factory)
    return V3_OK;
}

int32_t V3_API CountClasses(void*) { return kClassCount; }

// A template because the three info structs are separate types that share these field names.
template <typename Info>
void CommonInfo(const Class& c, Info* info) {
    std::memcpy(info->class_id, c.id, sizeof(v3_tuid));
    info->cardinality = 0x7FFFFFFF;  // many instances
    std::snprintf(info->category, sizeof info->category, "%s", c.category);
}

v3_result V3_API GetClassInfo(void*, int32_t index, v3_class_info* info) {
    if (!info || index < 0 || index >= kClassCount) return V3_INVALID_ARG;
    *info = v3_class_info{};
    CommonInfo(kClasses[index], info);
    std::snprintf(info->name, sizeof info->name, "%s", kClasses[index].name);
    return V3_OK;
}

v3_result V3_API GetClassInfo2(void*, int32_t index, v3_class_info_2* info) {
    if (!info || index < 0 || index >= kClassCount) return V3_INVALID_ARG;
    const Class& c = kClasses[index];
    *info = v3_class_info_2{};
    CommonInfo(c, info);
    std::snprintf(info->name, sizeof info->name, "%s", c.name);
    info->class_flags = c.flags;
    std::snprintf(info->sub_categories, sizeof info->sub_categories, "%s", c.subCategories);
    std::snprintf(info->vendor, sizeof info->vendor, "%s", kVendor);
    std::snprintf(info->version, sizeof info->version, "%s", kVersion);
    std::snprintf(info->sdk_version, sizeof info->sdk_version, "%s", kSdkVersion);
    return V3_OK;
}

v3_result V3_API GetClassInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
    if (!info || index < 0 || index >= kClassCount) return V3_INVALID_ARG;
    const Class& c = kClasses[index];
    *info = v3_class_info_3{};
    CommonInfo(c, info);
    // The 64 counts 16-bit units; a sizeof would give bytes, twice as many.
    ToUtf16(c.name, info->name, 64);
    info->class_flags = c.flags;
    // The categories stay 8-bit text even in this UTF-16 struct.
    std::snprintf(info->sub_categories, sizeof info->sub_categories, "%s", c.subCategories);
    ToUtf16(kVendor, info->vendor, 64);
    ToUtf16(kVersion, info->version, 64);
    ToUtf16(kSdkVersion, info->sdk_version, 64);
    return V3_OK;
}

v3_result V3_API SetHostContext(void*, v3_funknown**) { return V3_OK; }

v3_result V3_API CreateInstance(void*, const v3_tuid classId, const v3_tuid iid, void** obj) {
    if (!obj) return V3_INVALID_ARG;
    *obj = nullptr;
    if (!classId || !iid) return V3_INVALID_ARG;
    // Runs before any instance is built, whichever entry points the host has called.
    ChooseVectorSetOnce();
    for (const Class& c : kClasses)
        if (v3_tuid_match(classId, c.id))
            return c.processor ? CreateProcessor(c.variant, iid, obj) : CreateController(c.variant, iid, obj);
    // No class has this id; the caller's pointer is still null from above.
    return V3_NO_INTERFACE;
}

// The order is the binary interface: hosts call by position, so entries must not be moved.
const v3_plugin_factory_cpp kFactoryFunctions = {
    {FactoryQuery, FactoryRef, FactoryUnref},
    {GetFactoryInfo, CountClasses, GetClassInfo, CreateInstance},
    {GetClassInfo2},
    {GetClassInfoUtf16, SetHostContext},
};

// The host gets this object's address as the factory. The owner is null because no factory
// function looks for one.
Face<Factory> g_factory{&kFactoryFunctions, nullptr};

}  // namespace

}  // namespace qv::formats::vst3

QV_VST3_EXPORT void* GetPluginFactory() {
    qv::formats::ChooseVectorSetOnce();
    return &qv::formats::vst3::g_factory;
}

#ifdef _WIN32
QV_VST3_EXPORT bool InitDll() {
    qv::formats::ChooseVectorSetOnce();
    return true;
}
// Nothing to release: the factory is a static object.
QV_VST3_EXPORT bool ExitDll() { return true; }
#else
// The module handle the host passes is not used.
QV_VST3_EXPORT bool ModuleEntry(void*) {
    qv::formats::ChooseVectorSetOnce();
    return true;
}
QV_VST3_EXPORT bool ModuleExit() { return true; }
#endif
