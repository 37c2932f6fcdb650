// What the VST3 plug-in's parts share: the class ids, the objects' faces
// (one per interface a host calls through), the strings of the format
// (UTF-16), and the normalized values of the shown parameters.
//
// The plug-in is two classes, written against the C description of the
// format's interfaces in Debian's dpf-source (travesty/): the processor
// (IComponent, IAudioProcessor: buses, processing, the state) and the
// controller (IEditController, IUnitInfo: the parameters as a host lists,
// shows and sets them). The low-latency plug-in (formats/engine.h: pieces of
// 256 frames, no limiter or normalizer, 255 frames) is a second such pair. Each has its own values: the processor's are the
// audio thread's, the controller's the main thread's; the host carries the
// values from one to the other (the processor's output parameter changes,
// the controller's edits, the component's state into setComponentState), so
// the two exchange no messages and may run apart (the class is flagged
// distributable).
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include <travesty/base.h>
#include <travesty/bstream.h>

#include "formats/params.h"

namespace qv::formats::vst3 {

// The classes' ids, written once: hosts keep them in their projects.
constexpr v3_tuid kProcessorId = V3_ID(0x6103DE91, 0x569A49F1, 0x81D0A8EF, 0x96081370);
constexpr v3_tuid kControllerId = V3_ID(0x4AA66535, 0x66BD4BE3, 0xAAD5156F, 0xE036AC7B);
constexpr v3_tuid kLowLatencyProcessorId = V3_ID(0x6AEA3A7B, 0x7622440C, 0xACA9E666, 0xEBB2D979);
constexpr v3_tuid kLowLatencyControllerId = V3_ID(0x4FD67445, 0x77044A6C, 0xBDD1120D, 0xBCE11277);

constexpr bool kSideChain = true;  // the auxiliary input bus: the key source is shown

// The units (groups) the parameters are listed in; 0 is the root.
enum Unit : int32_t { kRootUnit = 0, kGateUnit, kCompressorUnit, kKeyUnit, kOutputUnit, kUnitCount };
int32_t UnitOf(const ParamDescriptor& d);
const char* UnitName(int32_t unit);

// One interface of an object: the pointer to its table of functions, where
// a host's calls go through, and the object behind it. A host holds the
// face's address; every call hands it back as `self`.
template <typename Object>
struct Face {
    const void* functions;
    Object* object;
};
template <typename Object>
Object* Of(void* self) {
    return static_cast<Face<Object>*>(self)->object;
}

// A reference count: an object is made with none, and a host's first query
// counts the first reference.
struct RefCount {
    std::atomic<uint32_t> n{0};
    uint32_t Up() { return n.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Down() { return n.fetch_sub(1, std::memory_order_acq_rel) - 1; }
};

// UTF-8 into a format string of `size` UTF-16 units, cut to fit, with its
// terminating zero; and a format string (at most `size` units, ending at its
// zero) back into UTF-8, false when it does not fit `room` bytes.
void ToUtf16(const char* text, int16_t* out, size_t size);
bool FromUtf16(const int16_t* text, size_t size, char* out, size_t room);

// A read from a host's stream: the bytes it gave (0 at its end, below 0 on
// an error); a write: the bytes it took (0 or less on an error). A read that
// fails having given nothing is taken as the end: some hosts' streams answer
// so at their end.
int64_t ReadStream(v3_bstream** stream, uint8_t* to, uint32_t room);
int64_t WriteStream(v3_bstream** stream, const uint8_t* data, uint32_t bytes);

// A shown parameter's normalized value is its row over its highest row; the
// row of a normalized value is the nearest, clamped to the rows (NaN: 0).
double NormalizedOfRow(const ParamDescriptor& d, int32_t row);
int32_t RowOfNormalized(const ParamDescriptor& d, double normalized);
// The gain reduction: 0 to kGainReductionMaxDb dB, normalized linearly.
double ReductionOfNormalized(double normalized);

// A shown parameter by its id (its ParamNumber), or null; `limiter` false:
// of the low-latency plug-in, which shows neither the limiter nor the
// normalizer.
const ParamDescriptor* ShownById(uint32_t id, bool limiter);

}  // namespace qv::formats::vst3
