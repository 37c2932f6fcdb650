// Processing state of one instance, kept from buffer to buffer, and the
// meter's readings of a buffer.
#pragma once
#include <cstdint>

#include "state/sample_format.h"
#include "state/shared_word.h"

namespace qv {

// Unity of a GainQ20 gain (a gain in 20 fractional bits): every gain word
// of the derivation, the stages and the meter.
constexpr uint32_t kUnityQ20 = 0x100000;

// The limiter judges a half-wave only once it has ended, and holds back the
// unfinished one at the end of a buffer: at most this many frames, kept in
// the WorkBuffer and let go first with the next buffer. The host leaves room
// for them behind every buffer it passes.
constexpr uint32_t kMaxHeldFrames = 1000;

// Key-filter history indexes.
enum KeyEqSection : int { kEqLo = 0, kEqHi = 1 };
enum KeyEqHist : int { kX1 = 0, kX2 = 1, kY1 = 2, kY2 = 3 };

struct GateChannel {
    uint32_t gain;        // GainQ20
    SharedInt ramping;    // 1 while moving at the attack rate; the attack derivation clears it
    SharedInt holdCount;  // frames left before release steps begin; the release derivation sets it
};

struct CompChannel {
    uint32_t gain;    // GainQ20
    uint32_t target;  // GainQ20
};

// listenMute, releaseStepNow and the scan starts are also written by the
// listen switches and the derivation, on other threads: shared words.
struct DspState {
    SharedInt listenMute;
    int32_t keyEq[2][2][4];  // [section][channel][x1, x2, y1, y2]
    GateChannel gate[2];
    CompChannel comp[2];
    SharedU32 releaseStepNow;  // GainQ20 per frame, shared by both channels
    uint32_t carryBytes;       // bytes the limiter holds at the start of the WorkBuffer
    SampleFormat carryFormat;  // sample format of the held frames
    SharedU32 scanStartLeft;   // byte offsets in the WorkBuffer
    SharedU32 scanStartRight;
    uint32_t meterGainLeft;  // GainQ20
    uint32_t meterGainRight;
    int32_t meterPhase;  // frames from the next buffer's start to its first reading
};

constexpr int kHistoryEntries = 16;

// Gain readings that the gate, compressor and limiter record for the meter:
// what the most recent stage pass left (the workspace's, dsp/frame.h).
struct MeterHistory {
    uint32_t gate[2][kHistoryEntries];
    uint32_t comp[2][kHistoryEntries];
    uint32_t limit[2][kHistoryEntries];
    uint32_t historyCount;
    int32_t meterCountdown;
};

// Where the stage passes of one buffer record their readings, and every how
// many frames a reading falls due.
struct MeterLog {
    MeterHistory* history;
    int32_t interval;
};

}  // namespace qv
