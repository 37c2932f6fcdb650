// The two sample formats the host sends buffers in, and the facts that
// follow from each. The host spells a format as a 32-bit word (the record's
// words, the create and pass-start arguments, the all-assignments chunk);
// everywhere else it is this type.
#pragma once
#include <cstdint>

namespace qv {

// 16-bit samples, or 24-bit values in 32-bit words. Each enumerator's value
// is the host's word for it.
enum class SampleFormat : int32_t { k16Bit = 2, k24Bit = 4 };

// The host's word read as a format: 4 is 24-bit, any other word 16-bit.
constexpr SampleFormat SampleFormatOfWord(int32_t word) {
    return word == static_cast<int32_t>(SampleFormat::k24Bit) ? SampleFormat::k24Bit : SampleFormat::k16Bit;
}
// The word the host and the chunks use for a format. A value that is not one
// of the two (a slot never set) is written as 16-bit, as it is read.
constexpr int32_t WordOf(SampleFormat f) { return static_cast<int32_t>(SampleFormatOfWord(static_cast<int32_t>(f))); }

constexpr bool IsWide(SampleFormat f) { return f == SampleFormat::k24Bit; }
// Bits that carry the value: 16 or 24.
constexpr int32_t BitsOf(SampleFormat f) { return IsWide(f) ? 24 : 16; }
// Bytes of one sample in a buffer, and of one stereo frame.
constexpr uint32_t SampleBytesOf(SampleFormat f) { return IsWide(f) ? 4u : 2u; }
constexpr uint32_t FrameBytesOf(SampleFormat f) { return 2u * SampleBytesOf(f); }
// The largest sample value: 0x7FFF or 0x7FFFFF.
constexpr uint32_t FullScaleOf(SampleFormat f) { return (1u << (BitsOf(f) - 1)) - 1u; }
// For people: "16-bit" or "24-bit".
constexpr const char* NameOf(SampleFormat f) { return IsWide(f) ? "24-bit" : "16-bit"; }

}  // namespace qv
