// The two offline functions: find peaks with its peak list, and remove
// silence with its split list. Both scan the buffers of an offline pass of
// one instance; what they keep between buffers and after the pass is an
// OfflineState their caller owns (the original host keeps one, for the
// panel's assignment: host/offline_pass.cpp).
#pragma once
#include <cstddef>
#include <cstdint>

#include "dsp/frame.h"
#include "dsp/half_waves.h"
#include "state/instance.h"
#include "state/sample_format.h"

namespace qv {

// The peak list: always 50 lines, highest peak first.
constexpr int32_t kPeakEntries = 50;
// The split list's room in a WorkBuffer (16 bytes spare at its end).
constexpr int32_t kSplitEntries = 24574;
// The scans' buffer position before the first buffer of a pass: all ones.
constexpr uint32_t kNoOfflinePosition = 0xFFFFFFFFu;

struct PeakList {
    uint32_t value[kPeakEntries];     // sample units, highest first
    uint32_t position[kPeakEntries];  // timeline frames
    SampleFormat format;              // the pass's: it gives the list's full scale
};

struct SilenceScan {
    const Instance* owner;  // whose WorkBuffer holds the list; null when no list was laid out
    uint32_t scanPosition;  // frame being examined; after a buffer, the frame just past it
    uint32_t lastSplit;     // position of the most recent entry, 0 at the start
    uint32_t openingStart;  // where the gate began to open from fully closed; 0 for none
    uint32_t cursor;        // entry index where the next entry goes
    int32_t overflow;       // 1 once the list is full
    uint32_t markStart, markEnd;
    int32_t hostChannel;  // the owner's host channel, for the edit commands
};

struct OfflineState {
    PeakList peaks;
    HalfWavePeaks peakScan[2];  // left, right
    SilenceScan silence{nullptr, 0, 0, 0, 0, 0, 0, 0, -1};
    // The timeline frame of the last buffer a scan saw.
    uint32_t position = kNoOfflinePosition;
};

// One buffer of an offline pass, processed in place.
struct OfflineBuffer {
    uint8_t* buffer;
    uint32_t length;  // bytes
    SampleFormat format;
    uint32_t position;  // timeline frame of its first frame
};

// Which scan runs on the instance's buffers.
enum class OfflineScan { kNone, kRemoveSilence, kFindPeaks };

// The frame of an offline pass: the key, the gate, the compressor and the
// output level, or, for the instance remove silence scans, the scan alone
// (its audio passes unchanged); find peaks scans the audio as the frame left
// it. The length never changes.
void OfflineFrame(Instance& s, const Workspace& w, const OfflineBuffer& b, OfflineScan scan, OfflineState& st);

// A pass starts: no buffer yet (a pass that brings none never counts as
// having reached the mark end).
void ResetOfflinePosition(OfflineState& st);

// Find peaks: the list's full scale from the pass's format; with `clear`, the
// 50 entries and both channels' scan state back to 0.
void FindPeaksReset(OfflineState& st, SampleFormat format, bool clear);
// Scans the audio of one buffer (nothing with a buffer of no frame, or
// without the instance's WorkBuffer or the workspace's rows).
void FindPeaksBuffer(OfflineState& st, const Instance& s, const Workspace& w, const OfflineBuffer& b);

// Remove silence: keep the marks and restart the splits; with `layOut`, an
// empty list at the start of the (already zeroed) WorkBuffer of `owner`, the
// overflow flag cleared and the host channel kept for the edit commands.
void RemoveSilenceReset(OfflineState& st, const Instance* owner, int32_t hostChannel, uint32_t markStart,
                        uint32_t markEnd, bool layOut);
// Scans the key of one buffer of the list's owner (reads the workspace's key
// buffer, never the audio); nothing with a buffer of no frame.
void RemoveSilenceBuffer(OfflineState& st, Instance& s, const Workspace& w, const OfflineBuffer& b);
// The end of a pass of `s` (offline or not): the list filled up (after an
// offline pass), and whether the edit commands go to the host: only when the
// offline pass laid out this instance's list and its scan saw a buffer and
// got to the mark end. The list is read from its first entry again.
struct SilenceFinish {
    bool listFull;
    bool sendEdits;
};
SilenceFinish RemoveSilenceFinish(OfflineState& st, const Instance& s, bool offline);

// The peak list.
uint32_t PeakValue(const OfflineState& st, int32_t index);     // sample units; 0 for an index outside the list
uint32_t PeakPosition(const OfflineState& st, int32_t index);  // timeline frame; 0 for an index outside the list
// Line `index` (0-based) exactly as the list window shows it, tabs included,
// e.g. "01)  Hex: 00008000\t[CLP]\t100.00  %\t0.0003  db\tSmpl: 0000001234".
// Truncated to cap - 1 characters; empty for an index outside the list.
void PeakLineText(const OfflineState& st, int32_t index, char* out, size_t cap);

// The split list of the last remove-silence pass, read from the WorkBuffer
// that holds it: entries up to the first one at position 0.
int32_t SplitCount(const OfflineState& st);
uint32_t SplitPosition(const OfflineState& st, int32_t index);
int32_t SplitKind(const OfflineState& st, int32_t index);  // 1 silence begins, 0 sound begins

}  // namespace qv
