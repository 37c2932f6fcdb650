// Arbitrary sequences of handler codes, record arguments and buffers through
// the four exports, as a confused host would send them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/input_reader.h"
#include "host/addrword.h"
#include "host/exports.h"
#include "host/record.h"
#include "state/dsp_state.h"
#include "tests/support/test_host.h"

namespace {

// Fixes the three settings of the base's Arg, so every argument below is drawn the same way. The
// call must be qualified, since this Arg hides the base's.
struct Reader : qvfuzz::InputReader {
    int32_t Arg() { return InputReader::Arg(160, 200, 4); }
};

// Every code with a handler but Shutdown, and three that have none (7, 12, 999).
// The order is the seeds': an input picks a code by its place here.
const int32_t kCodes[] = {qv::kHandlerStartPass,
                          qv::kHandlerStopPass,
                          qv::kHandlerShowPanel,
                          qv::kHandlerCreateAssignment,
                          qv::kHandlerRemoveAssignment,
                          qv::kHandlerLoadState,
                          qv::kHandlerSaveState,
                          qv::kHandlerSetSampleRate,
                          qv::kHandlerChannelSelected,
                          qv::kAutoRestoreBase,
                          qv::kAutoSetLiveRaw,
                          qv::kAutoRedrawChanged,
                          qv::kAutoRefreshChanged,
                          qv::kAutoSetLive,
                          qv::kAutoRedrawSlot,
                          qv::kAutoRemoteSet,
                          qv::kHandlerAutomationLoadState,
                          qv::kAutoShowMeterValue,
                          qv::kAutoMeterSubscribe,
                          7,
                          12,
                          999};

}  // namespace

// Plays the input as a script on one host: a byte below 150 calls a handler, 150 to 239 passes a
// buffer, and 240 up moves the play position. The record and the assignments carry over from step
// to step, so a step can meet whatever state the earlier ones left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qvtest::HostOptions o;
    o.bufferCapacity = 16384;
    qvtest::TestHost host(o);
    Reader in{{data, size}};
    // 9276 is 60 + 144 * 64, the save size fuzz_chunks.cpp expects for 64 assignments, with 64
    // bytes to spare. The chunk and meterValue live outside the loop because the record keeps
    // their addresses after the step that set them.
    std::vector<uint8_t> chunk(9276 + 64, 0);
    int32_t meterValue = 0;
    std::vector<int16_t> b16;
    std::vector<int32_t> b32;
    for (int steps = 0; in.More() && steps < 200; ++steps) {
        uint8_t op = in.Byte();
        if (op < 150) {
            // The 22 codes repeat over the range: op 27 gives place 5, kHandlerLoadState.
            int32_t code = kCodes[op % (sizeof kCodes / sizeof kCodes[0])];
            host.Set(qv::kRecArgA, in.Arg());
            host.Set(qv::kRecArgB, in.Arg());
            host.Set(qv::kRecArgC, in.Arg());
            host.Set(qv::kRecArgD, in.Arg());
            host.Set(qv::kRecTransportState, in.Byte() % 2 ? 1 : 5);
            host.Set(qv::kRecAutomationRecording, in.Byte() & 1);
            host.Set(qv::kRecLinkMode, in.Byte() % 3);
            host.Set(qv::kRecLiveMixHost, in.Byte() & 1);
            if (code == qv::kHandlerLoadState || code == qv::kHandlerSaveState ||
                code == qv::kHandlerAutomationLoadState) {
                // At most 64 single-byte edits; the rest of the chunk keeps what earlier steps
                // left there.
                for (size_t i = 0; i < 64 && in.More(); ++i) chunk[in.Byte() % chunk.size()] = in.Byte();
                host.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(chunk.data())));
            } else if (code == qv::kAutoShowMeterValue) {
                meterValue = in.Arg();
                host.Set(qv::kRecArgData, static_cast<int32_t>(qv::WordFromAddress(&meterValue)));
            }
            FxMainHandler(code);
        } else if (op < 240) {
            // A buffer: format, length (may exceed the capacity or cut a frame), switch.
            int32_t slot = in.Arg();
            const qv::SampleFormat format = in.Byte() & 1 ? qv::SampleFormat::k24Bit : qv::SampleFormat::k16Bit;
            const bool wide = qv::IsWide(format);
            // Reaches 255 * 97 + 255 = 24990, past the capacity of 16384. Bytes 2 and 5 in that
            // order give 199, which ends inside a 16-bit sample.
            uint32_t bytes = static_cast<uint32_t>(in.Byte()) * 97u + in.Byte();
            if (in.Byte() > 250) bytes = 16384 + 40;  // more than the key buffers hold
            host.Set(qv::kRecBufferBytes, static_cast<int32_t>(bytes));
            host.Set(qv::kRecProcessSwitch, in.Byte() % 4 ? 2 : 1);
            host.Set(qv::kRecSampleFormat, qv::WordOf(format));
            host.Set(qv::kRecBufferPosition, in.Word());
            // The buffer the host passes has room for the held frames beyond its length.
            size_t room = bytes + qv::kMaxHeldFrames * qv::FrameBytesOf(format);
            uint8_t seed = in.Byte();
            if (wide) {
                // Rounds up to whole samples, so a length that cuts one still has storage behind
                // its last bytes.
                b32.assign((room + 3) / 4, 0);
                // The product wraps to 32 bits, the shift leaves 0 to 0xFFFFFF, and the
                // subtraction centres that on the signed 24-bit range, -8388608 to 8388607.
                for (size_t i = 0; i < b32.size(); ++i)
                    b32[i] = static_cast<int32_t>(static_cast<uint32_t>(i * 2654435761u + seed) >> 8) - 0x800000;
                FxProcessBuffer(slot, b32.data());
            } else {
                b16.assign((room + 1) / 2, 0);
                // The cast keeps the low 16 bits: i = 1 with seed 0 gives 40503, stored as -25033.
                for (size_t i = 0; i < b16.size(); ++i) b16[i] = static_cast<int16_t>(i * 40503u + seed * 77u);
                FxProcessBuffer(slot, b16.data());
            }
        } else {
            host.Set(qv::kRecPlayPosition, in.Word());
            FxChangePosition();
        }
    }
    // No result is compared here, so an input fails only by a crash, a hang or a sanitizer report.
    return 0;
}
