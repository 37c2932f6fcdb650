// The offline functions in the original host: they run for the panel's
// assignment during an offline pass that the options menu armed; the pass
// start and stop prepare and finish them, and the buffer entry runs the
// offline frame. Their lists live in the one OfflineState kept here.
#pragma once
#include <cstdint>

#include "offline/offline.h"

namespace qv {

extern OfflineState g_offline;

// StartPass, for every started slot: no buffer seen yet.
void ResetOfflinePass();
// StartPass, for the panel's assignment. With RemoveSilenceMode set: keeps
// MarkStart and MarkEnd and resets the remove-silence scan. Otherwise, with
// FindPeaksArmed set: notes the slot's format (the list's full scale). Then,
// when OfflinePass is 1, zero-fills the slot's WorkBuffer and lays out the
// split list there (remove silence), or clears the peak list and its scan
// (find peaks). A slot without a WorkBuffer is left alone.
void PrepareOfflinePass(int32_t slot);
// The offline frame of the buffer in g_ctx.
void OfflineFrameOfContext();
// StopPass, for the panel's assignment: the remove-silence finish (the
// split-limit warning, the rewind, the edit commands when the offline pass
// reached the mark end) or the find-peaks finish (the peak list is shown).
// Clears OfflinePass, RemoveSilenceMode and FindPeaksArmed as it goes.
void FinishOfflinePass(int32_t slot);

}  // namespace qv
