// The exports and the assignment table's life: FxInit, the handler codes of
// the table, the buffer entry and the position tick.
#include <cstring>

#include "dsp/frame.h"
#include "dsp/isa.h"
#include "dsp/meter.h"
#include "dsp/rows.h"
#include "host/addrword.h"
#include "host/automation.h"
#include "host/buffers.h"
#include "host/chunks.h"
#include "host/commands.h"
#include "host/exports.h"
#include "host/host_panel.h"
#include "host/level_lines.h"
#include "host/listen.h"
#include "host/meter.h"
#include "host/notices.h"
#include "host/offline_pass.h"
#include "host/prefs.h"
#include "host/record.h"
#include "host/table.h"
#include "host/workers.h"
#include "panel/panel.h"
#include "params/chunks.h"
#include "params/derive.h"
#include "params/descriptors.h"
#include "platform/platform.h"

namespace qv {

namespace {

bool g_live = false;  // between FxInit and Shutdown

const char kDisplayName[] = "Parlin Quorvanel";
const char kCaptionWarning[] = "WARNING!";
const char kMsgMaximum[] = "This Effect Has Reached Its Maximum Assignments!";
const char kMsgCorrupted[] = "Corrupted Data Settings For This PlugIn!\nPlease Reset Parameters!";

void TakeMixer(Slot& s) {
    if (RecGet(kRecLiveMixHost) != 0) {
        s.MixerNumber = RecGet(kRecMixerNumber);
        s.SoloBus = RecGet(kRecSoloBus);
    } else {
        s.MixerNumber = 0;
        s.SoloBus = 0;
    }
}

// --- handler codes of the table ---

void CreateAssignment() {
    int32_t slot = -1;
    if (g_table.AssignmentCount < kSlots) {
        for (int32_t i = 0; i < kSlots; ++i) {
            if (!g_slot[i].InUse) {
                slot = i;
                break;
            }
        }
    }
    if (slot < 0) {
        ShowMessageBox(kMsgMaximum, kCaptionWarning, kMbWarning);
        RecSet(kRecNewAssignment, -1);
        return;
    }
    Slot& s = g_slot[slot];
    s.SampleFormat = SampleFormatOfWord(RecGet(kRecArgA));
    if (!AllocateWorkBuffer(slot)) {
        RecSet(kRecNewAssignment, -1);
        return;
    }
    s.InUse = 1;
    s.ChannelIdentity = IdentityOfChannel(RecGet(kRecArgB));
    TakeMixer(s);
    RecSet(kRecNewAssignment, slot);
    ++g_table.AssignmentCount;
    FullRefresh(slot);
    s.NotReady = 0;
}

void RemoveAssignment(int32_t slot) {
    g_table.CurrentAssignment = slot;
    if (g_slot[slot].KeyListen == 1) ClearListenMutes();
    ResetSlots(slot);
    if (slot == g_table.PanelAssignment) ClosePanel();
}

void ShowPanel(int32_t slot) {
    Slot& s = g_slot[slot];
    bool wasInUse = s.InUse != 0;
    if (!wasInUse) {
        ShowMessageBox(kMsgCorrupted, kCaptionWarning, kMbWarning);
        // Without its WorkBuffer the slot cannot be shown: the panel and the
        // assignment it showed stay as they were.
        if (!AllocateWorkBuffer(slot)) return;
    }
    if (g_table.PanelAssignment != -1) SendLinkPanel(g_table.PanelAssignment, 0);
    SetPanelAssignment(slot);
    if (!wasInUse) {
        s.ChannelIdentity = IdentityOfChannel(RecGet(kRecArgB));
        TakeMixer(s);
        s.InUse = 1;
        // The slot keeps its parameters; what the stages work from is
        // derived from them now, as for a created assignment, since buffers
        // for it may come before its next pass start.
        FullRefresh(slot);
        s.NotReady = 0;
        ++g_table.AssignmentCount;
    } else {
        TakeMixer(s);
    }
    OpenPanel(slot, RecGetU(kRecArgC));
    if (SelectorIsOpen()) CloseSelector();
}

void StartPass(int32_t slot) {
    Slot& s = g_slot[slot];
    g_table.CurrentAssignment = slot;
    g_table.TransportState = RecGet(kRecTransportState);
    ++g_table.StartCount;
    // The free identity -1 compares as the highest; on a tie the first keeps the lead.
    if (static_cast<uint32_t>(s.ChannelIdentity) < static_cast<uint32_t>(g_table.LeadIdentity)) {
        g_table.LeadAssignment = slot;
        g_table.LeadIdentity = s.ChannelIdentity;
    }
    g_table.OfflinePass =
        (g_table.TransportState == 5 && (g_table.RemoveSilenceMode != 0 || g_table.FindPeaksArmed != 0)) ? 1 : 0;
    s.SampleFormat = SampleFormatOfWord(RecGet(kRecArgB));
    ResetOfflinePass();
    FullRefresh(slot);
    if (s.KeySource >= 3) {
        RecSet(kRecArgD, s.KeySource - 3);
        RecSet(kRecArgData, static_cast<int32_t>(WordFromAddress(g_keyBuffer)));
        RecSet(kRecKeyFeedWanted, 1);
    }
    if (slot == g_table.PanelAssignment) PrepareOfflinePass(slot);
}

void StopPass(int32_t slot) {
    g_table.CurrentAssignment = slot;
    if (g_table.StartCount > 0) --g_table.StartCount;
    if (g_table.StartCount == 0) g_table.TransportState = 0;
    g_table.LeadAssignment = -1;
    g_table.LeadIdentity = -1;
    if (PanelIsOpen() && slot == g_table.PanelAssignment) ClearMeterDisplay(slot);
    if (slot == g_table.PanelAssignment) FinishOfflinePass(slot);
}

// An all-assignments chunk replaces the whole table: every slot is reset,
// each record's slot is taken into use with a WorkBuffer of its own, and
// the panel goes where the trailer says. 0 taken, 1 refused (nothing changed).
int32_t LoadAllAssignments(const uint8_t* chunk) {
    AllChunkReader reader;
    if (!OpenAllChunk(chunk, &reader)) return 1;
    ResetSlots(-1);
    for (int32_t slot; (slot = ReadNextRecord(&reader)) != -1;) {
        Slot& s = g_slot[slot];
        if (AllocateWorkBuffer(slot)) {
            ++g_table.AssignmentCount;
            // A restored assignment is processed from the next buffer on,
            // which may come before its next pass start (a host loading state
            // during playback): it gets its derived values and a fresh
            // processing state now, as a created one does, rather than
            // whatever the slot held before (a threshold of 0 would divide
            // by zero, and the limiter would hand out frames it never held).
            FullRefresh(slot);
            s.NotReady = 0;
        } else {
            // Dropped: back to a free slot with its defaults (it was never counted).
            s.InUse = 0;
            ResetSlots(slot);
        }
    }
    const PanelTrailer panel = ReadPanelTrailer(reader);
    if (panel.open != 0 && RecGet(kRecLinkMode) != 2 && ValidSlot(panel.slot) && g_slot[panel.slot].InUse) {
        PanelRect() = PanelRectangle{panel.x, panel.y, panel.width, panel.height};
        SetPanelAssignment(panel.slot);
        OpenPanel(panel.slot, 0);
    } else if (PanelIsOpen()) {
        int32_t p = g_table.PanelAssignment;
        if (ValidSlot(p) && g_slot[p].InUse)
            RepaintPanel();
        else
            ClosePanel();
    }
    return 0;
}

// The panel as the all-assignments chunk keeps it: where it stands now, or
// closed.
PanelTrailer ShownPanel() {
    PanelTrailer t{};
    if (!PanelIsOpen() || !PanelWindowRect(&t.x, &t.y, &t.width, &t.height)) return PanelTrailer{};
    t.open = 1;
    t.slot = g_table.PanelAssignment;
    return t;
}

void LoadState() {
    int32_t slot = RecGet(kRecArgA);
    const uint8_t* chunk = static_cast<const uint8_t*>(AddressFromWord(RecGetU(kRecArgData)));
    int32_t result = !chunk ? 1 : slot == -1 ? LoadAllAssignments(chunk) : ReadSingleChunk(slot, chunk);
    RecSet(kRecArgC, result);
    if (g_table.UndoReopenFlag) {
        g_table.UndoReopenFlag = 0;
        int32_t r = g_table.UndoReopenSlot;
        // The remembered slot may have gone with the load; then there is nothing to reopen.
        if (!ValidSlot(r) || !g_slot[r].InUse) return;
        SetPanelAssignment(r);
        g_slot[r].ChannelIdentity = g_table.UndoReopenIdentity;
        OpenPanel(r, 0);
    }
}

void SaveState() {
    if (g_table.AssignmentCount == 0) {
        RecSet(kRecArgB, 0);
        return;
    }
    uint8_t* out = static_cast<uint8_t*>(AddressFromWord(RecGetU(kRecArgData)));
    int32_t slot = RecGet(kRecArgA);
    uint32_t bytes = !out ? 0 : slot == -1 ? WriteAllChunk(out, ShownPanel()) : WriteSingleChunk(slot, out);
    RecSet(kRecArgB, static_cast<int32_t>(bytes));
}

void Shutdown() {
    StopWorkers();
    if (PanelIsOpen()) ClosePanel();
    PanelReleaseResources();
    DeleteLevelLinePen();
    pl::FreeFixed(g_keyBuffer);
    pl::FreeFixed(g_keyBusA);
    pl::FreeFixed(g_keyBusB);
    g_keyBuffer = g_keyBusA = g_keyBusB = nullptr;
    pl::FreeFixed(g_rowBlock);
    g_rowBlock = nullptr;
    for (auto& s : g_slot) {
        pl::FreeFixed(s.MeterRing);
        s.MeterRing = nullptr;
    }
    for (int32_t i = 0; i < kSlots; ++i) {
        FreeWorkBuffer(i);
        g_slot[i].NotReady = 1;  // nothing is processed after the shutdown
    }
    g_live = false;
}

// Slot numbers from the host: outside 0..63 a code does nothing, except
// where -1 has a meaning (the loads and saves of all assignments).
bool SlotArg(int32_t* slot) {
    *slot = RecGet(kRecArgA);
    return ValidSlot(*slot);
}

}  // namespace

}  // namespace qv

using namespace qv;

extern "C" QV_EXPORT void QV_CALL FxInit(void* record) {
    for (Slot& s : g_slot) s = Slot{};
    g_table = TableState{};
    SetPanelAssignment(-1);
    g_table.LeadAssignment = -1;
    g_table.LeadIdentity = -1;
    g_host = HostConstants{};
    g_prefs = PanelPreferences{1, 0};
    g_busDirty[0] = g_busDirty[1] = 0;
    // What the layers below tell the panel, the host and the workers.
    RegisterNotices();

    // 1. The record and the host's constants.
    g_record = static_cast<uint8_t*>(record);
    g_host.effectId = RecGet(kRecEffectId);
    g_host.hostWindow = RecGetU(kRecHostWindow);
    g_host.textFont = RecGetU(kRecTextFont);
    // A rate below 1000 Hz would make the frame counts of the derivation 0.
    g_host.sampleRate = RecGet(kRecSampleRate) >= 1000 ? RecGetU(kRecSampleRate) : 44100u;
    g_host.lastInputChannel = RecGet(kRecLastInputChannel);
    g_host.lastReturnChannel = RecGet(kRecLastReturnChannel);
    g_host.bufferCapacity = RecGetU(kRecBufferCapacity);
    // 2. The screen, unless the host names its own size.
    pl::GetScreenSize(&g_host.screenWidth, &g_host.screenHeight);
    if (RecGet(kRecScreenWidth) != 0) g_host.screenWidth = RecGet(kRecScreenWidth);
    if (RecGet(kRecScreenHeight) != 0) g_host.screenHeight = RecGet(kRecScreenHeight);
    // 3. The panel (never placed yet) with its window classes, bitmaps,
    // brushes and pens.
    PanelInitResources(OriginalHostPanel());
    MakeLevelLinePen();
    // 4. The one message that carries every host command.
    g_host.commandMessage = pl::RegisterMessage("VokFxExecuteFunction");
    // 5. The shared key buffers, the rows the stages split a buffer into
    // and the meter rings. A failed allocation is not reported; buffers are
    // then passed through untouched.
    g_keyBuffer = static_cast<uint8_t*>(pl::AllocFixed(g_host.bufferCapacity));
    g_keyBusA = static_cast<uint8_t*>(pl::AllocFixed(g_host.bufferCapacity));
    g_keyBusB = static_cast<uint8_t*>(pl::AllocFixed(g_host.bufferCapacity));
    g_rowBlock = static_cast<uint8_t*>(pl::AllocFixed(kRowBlockBytes));
    ChooseVectorIsa();
    for (int32_t i = 0; i < kSlots; ++i) {
        g_slot[i].MeterRing = static_cast<MeterEvent*>(pl::AllocFixed(kMeterRingBytes));
        EmptyMeterRing(i);  // an assignment restored by a load meets an empty ring
    }
    // 6. The library's folder and the preferences beside it.
    FindModuleFolder();
    LoadPreferences();
    // 7. The worker threads, suspended (the drag cursor is the panel's resource).
    CreateWorkers();
    // 8. Meters.
    for (auto& s : g_slot) {
        s.Dsp.meterPhase = 0;
        s.MeterLinkCount = 0;
    }
    // 9. The name the host shows.
    std::memset(g_record + kRecDisplayName, 0, kDisplayNameBytes);
    std::memcpy(g_record + kRecDisplayName, kDisplayName, sizeof kDisplayName);
    // 10. Every slot free; slot 0 current.
    ResetSlots(-1);
    g_table.CurrentAssignment = 0;
    g_live = true;
}

extern "C" QV_EXPORT int32_t QV_CALL FxMainHandler(int32_t code) {
    if (!g_live) return code;
    int32_t slot;
    switch (code) {
        case kHandlerShutdown: Shutdown(); return 0;
        case kHandlerStartPass:
            if (SlotArg(&slot)) StartPass(slot);
            return 0;
        case kHandlerStopPass:
            if (SlotArg(&slot)) StopPass(slot);
            return 0;
        case kHandlerShowPanel:
            if (SlotArg(&slot)) ShowPanel(slot);
            return 0;
        case kHandlerCreateAssignment: CreateAssignment(); return 0;
        case kHandlerRemoveAssignment:
            // -1 never resets every slot here.
            if (SlotArg(&slot)) RemoveAssignment(slot);
            return 0;
        case kHandlerLoadState:
        case kHandlerAutomationLoadState: LoadState(); return 0;
        case kHandlerSaveState: SaveState(); return 0;
        case kHandlerSetSampleRate:
            // A rate of 0 would divide by zero in the derivation; very low rates are ignored.
            if (RecGet(kRecArgA) >= 1000) g_host.sampleRate = RecGetU(kRecArgA);
            return 0;
        case kHandlerChannelSelected:
            if (PanelIsOpen() && g_prefs.autoTracking != 0)
                AutoTrack(RecGet(kRecArgA), RecGet(kRecLiveMixHost) != 0 ? RecGet(kRecMixerNumber) : 0);
            return 0;
        default:
            if (IsAutomationCode(code)) return AutomationHandler(code);
            return code;
    }
}

extern "C" QV_EXPORT void QV_CALL FxProcessBuffer(int32_t slot, void* buffer) {
    if (!g_live || !ValidSlot(slot)) return;
    Slot& s = g_slot[slot];
    if (s.NotReady == 1) return;
    g_table.CurrentAssignment = slot;
    uint32_t hostBytes = RecGetU(kRecBufferBytes);
    const SampleFormat format = SampleFormatOfWord(RecGet(kRecSampleFormat));
    const uint32_t frameBytes = FrameBytesOf(format);
    // Only whole frames that fit the key buffers and, with the limiter's
    // held frames, the WorkBuffer are processed; the rest stays untouched.
    const uint32_t workLimit = kWorkBufferBytes - kMaxHeldFrames * frameBytes;
    uint32_t limit = g_host.bufferCapacity;
    if (limit > workLimit) limit = workLimit;
    uint32_t length = hostBytes < limit ? hostBytes : limit;
    length -= length % frameBytes;
    g_ctx = BufferContext{slot, static_cast<uint8_t*>(buffer), length, format, RecGetU(kRecBufferPosition)};
    // Without the key buffers, the rows or its WorkBuffer the slot cannot run.
    if (!g_keyBuffer || !g_keyBusA || !g_keyBusB || !g_rowBlock || !s.WorkBuffer || !buffer) return;
    if (slot == g_table.LeadAssignment) ClearKeyBuses();
    if (RecGet(kRecProcessSwitch) != 2) return;
    // Held frames belong to the sample format they came in. A host that
    // changes an assignment's format within a pass would have them come out
    // as the wrong kind of sample and past the room its buffer has for them:
    // they are dropped instead.
    if (s.Dsp.carryBytes != 0 && s.Dsp.carryFormat != format) {
        s.Dsp.carryBytes = 0;
        s.Dsp.scanStartLeft = 0;
        s.Dsp.scanStartRight = 0;
    }
    s.Dsp.carryFormat = format;
    TakeMeterClear(slot);
    if (s.LiveParams.v[Bypass] == 1) {
        // Bypass wins over everything, an armed offline scan of the panel's
        // assignment included: a bypassed assignment is neither processed nor scanned.
        FlushLimiterOnly();
    } else if (g_table.OfflinePass == 1) {
        OfflineFrameOfContext();
    } else {
        RealtimeFrame();
    }
    // A frame that left the length as it found it hands back the host's own
    // count, so bytes beyond the processed part are still the host's.
    if (g_ctx.length != length) RecSet(kRecBufferBytes, static_cast<int32_t>(g_ctx.length));
}

extern "C" QV_EXPORT void QV_CALL FxChangePosition(void) {
    if (!g_live) return;
    g_host.playPosition = RecGetU(kRecPlayPosition);
    if (g_table.TransportState == 1) WakeMeter();
}

#if UINTPTR_MAX != 0xFFFFFFFFu
uint32_t QvWordFromAddress(const void* p) { return qv::WordFromAddress(p); }
void* QvAddressFromWord(uint32_t w) { return qv::AddressFromWord(w); }
#endif
