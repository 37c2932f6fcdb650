// The original host's table of 64 assignment slots, each an effect instance
// with the table's bookkeeping beside it, the table-wide pass state and the
// host's constants; and the slots' life (reset, work buffers, refreshes).
#pragma once
#include <cstdint>

#include "state/instance.h"

namespace qv {

constexpr int32_t kSlots = 64;
// An assignment's working memory: the frames the limiter holds back
// (kMaxHeldFrames) and a buffer beside them, or the remove-silence list.
constexpr uint32_t kWorkBufferBytes = 196608;  // 0x30000
constexpr uint32_t kMeterRingBytes = 4096;     // 512 events of two words

// The meter ring is shared by the audio path (its one writer) and the meter
// thread (its one reader) without a lock, so its words are shared words.
struct MeterEvent {
    SharedU32 position;  // frame position; 0xFFFFFFFF marks the end
    SharedU32 width;     // pixels, 8 per lit LED
};
constexpr uint32_t kMeterRingEntries = kMeterRingBytes / sizeof(MeterEvent);
constexpr uint32_t kMeterEndMark = 0xFFFFFFFFu;

// A slot of the table: one effect instance and what the table keeps beside
// it, spelled as the system names its data (InUse, MeterRing).
struct Slot : Instance {
    SharedInt InUse;
    SharedInt NotReady;
    SharedInt ChannelIdentity;  // host channel + 1, -1 when free; the drag thread reads it for the level lines
    int32_t MixerNumber;
    int32_t SoloBus;
    ParamSet PriorParams;  // LiveParams before the host's automation restored BaseParams
    SharedInt MeterLinkCount;
    uint32_t WorkHandle;  // movable memory block of the WorkBuffer, 0 when none
    // Gain-reduction meter of the slot.
    MeterEvent* MeterRing;     // 512 entries, allocated at FxInit
    SharedU32 MeterWrite;      // entry index of the write cursor
    SharedU32 MeterRead;       // entry index of the read cursor
    SharedInt LastDrawnWidth;  // pixels; the meter thread and the host's thread both change it
};

// Read by the audio path and the workers while handler codes change it.
struct TableState {
    SharedInt AssignmentCount;
    SharedInt PanelAssignment;  // -1 when the panel shows nothing
    SharedInt CurrentAssignment;
    SharedInt StartCount;
    SharedInt TransportState;
    SharedInt LeadAssignment;  // -1 between passes
    SharedInt LeadIdentity;    // -1 between passes (compared unsigned: highest)
    SharedInt OfflinePass;
    SharedInt RemoveSilenceMode;  // 0 none, 1 automatic, 2 split/mark
    SharedInt FindPeaksArmed;
    SharedInt UndoReopenFlag;
    SharedInt UndoReopenSlot;
    SharedInt UndoReopenIdentity;
};

// The host's constants, copied at FxInit.
struct HostConstants {
    uint32_t hostWindow;
    uint32_t textFont;
    uint32_t sampleRate;
    int32_t effectId;
    int32_t lastInputChannel;
    int32_t lastReturnChannel;
    uint32_t bufferCapacity;
    int32_t screenWidth;
    int32_t screenHeight;
    SharedU32 playPosition;   // the host's thread writes it, the meter thread reads it
    uint32_t commandMessage;  // the registered "VokFxExecuteFunction"
};

extern Slot g_slot[kSlots];
extern TableState g_table;
extern HostConstants g_host;

// The panel's assignment is also read by the meter thread: it changes as one word.
inline void SetPanelAssignment(int32_t slot) { g_table.PanelAssignment = slot; }
inline int32_t PanelAssignmentNow() { return g_table.PanelAssignment; }

inline bool ValidSlot(int32_t s) { return s >= 0 && s < kSlots; }

// The meter ring's rule: an entry's position is stored with release after its
// width (and after the end mark of the entry that follows), and the reader
// loads the position with acquire before the width, so a reading is never
// seen without its width nor followed by a stale entry.
inline uint32_t NextRingEntry(uint32_t i) { return (i + 1) % kMeterRingEntries; }

// Host channel number and ChannelIdentity, one apart; the host's words wrap
// rather than overflow.
inline int32_t IdentityOfChannel(int32_t hostChannel) {
    return static_cast<int32_t>(static_cast<uint32_t>(hostChannel) + 1u);
}
inline int32_t ChannelOfIdentity(int32_t identity) {
    return static_cast<int32_t>(static_cast<uint32_t>(identity) - 1u);
}

// Reset one slot, or all 64 for -1 (the count goes to 0).
void ResetSlots(int32_t slot);
// Make sure the slot has its WorkBuffer; on failure the host shows the
// allocation message and false comes back.
bool AllocateWorkBuffer(int32_t slot);
void FreeWorkBuffer(int32_t slot);
// Everything of a slot derived afresh at the host's rate, after both key
// buses are marked for clearing and a listening slot's mutes are marked
// again, then the meter's reset.
void FullRefresh(int32_t slot);

}  // namespace qv
