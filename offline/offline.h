// The offline functions of the panel's assignment: find peaks with its peak
// list, and remove silence with its split list. Both run during an offline
// pass that the options menu armed; the lifecycle code calls the pass hooks
// and the offline frame calls the per-buffer scans.
#pragma once
#include <cstddef>
#include <cstdint>

#include "state/sample_format.h"

namespace qv {

// StartPass, for every started slot: the buffer position word of the offline
// functions goes back to "no buffer yet" (all ones). A pass that brings no
// buffer therefore never counts as having reached the mark end.
void ResetOfflinePosition();

// The frame of an offline pass for the current buffer (g_ctx): the key, the
// gate, the compressor and the output level, with the armed scan of the
// panel's assignment; the length never changes.
void OfflineFrame();

// StartPass, for the panel's assignment. With RemoveSilenceMode set: keeps
// MarkStart and MarkEnd and resets the remove-silence scan. Otherwise, with
// FindPeaksArmed set: notes whether the slot's format is 4 (the list's full
// scale). Then, when OfflinePass is 1, zero-fills the slot's WorkBuffer and
// lays out the split list there (remove silence), or clears the peak list and
// its scan (find peaks). A slot without a WorkBuffer is left alone.
void PrepareOfflinePass(int32_t slot);

// OfflineFrame, for the current buffer (g_ctx) of the panel's assignment.
// Both do nothing with a buffer of zero frames.
void RemoveSilenceBuffer();  // reads the KeyBuffer, never the audio
void FindPeaksBuffer();      // reads the audio as the frame left it

// StopPass, for the panel's assignment: the remove-silence finish (the
// split-limit warning, the rewind, the edit commands when the offline pass
// reached the mark end) or the find-peaks finish (the peak list is shown).
// Clears OfflinePass, RemoveSilenceMode and FindPeaksArmed as it goes.
void FinishOfflinePass(int32_t slot);

// The peak list: always 50 lines, highest peak first.
constexpr int32_t kPeakEntries = 50;
int32_t PeakCount();
uint32_t PeakValue(int32_t index);     // sample units; 0 for an index outside the list
uint32_t PeakPosition(int32_t index);  // timeline frame; 0 for an index outside the list
SampleFormat PeakListFormat();         // the format of the list's pass
// Line `index` (0-based) exactly as the list window shows it, tabs included,
// e.g. "01)  Hex: 00008000\t[CLP]\t100.00  %\t0.0003  db\tSmpl: 0000001234".
// Truncated to cap - 1 characters; empty for an index outside the list.
void PeakLineText(int32_t index, char* out, size_t cap);

// The split list of the last remove-silence pass, read from the WorkBuffer
// that holds it: entries up to the first one at position 0.
constexpr int32_t kSplitEntries = 24574;  // room in the WorkBuffer, 16 bytes spare at its end
int32_t SplitCount();
uint32_t SplitPosition(int32_t index);
int32_t SplitKind(int32_t index);  // 1 silence begins, 0 sound begins
int32_t SplitOverflow();           // 1 once the list filled up
// The remove-silence scan position: the frame just past the last buffer scanned.
uint32_t SilenceScanPosition();
// The mark start of the pass that laid the list out: the host's cursor goes
// back there after the edits.
uint32_t SplitMarkStart();

}  // namespace qv
