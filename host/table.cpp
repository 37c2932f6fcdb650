// The original host's table: the record's address, the slots, the table-wide
// pass state, the host's constants and the preferences.
#include "host/table.h"

#include "host/buffers.h"
#include "host/commands.h"
#include "host/listen.h"
#include "host/meter.h"
#include "host/prefs.h"
#include "host/record.h"
#include "params/derive.h"
#include "params/descriptors.h"
#include "platform/platform.h"

namespace qv {

uint8_t* g_record = nullptr;
Slot g_slot[kSlots];
TableState g_table;
HostConstants g_host;

PanelPreferences g_prefs = {1, 0};
char g_moduleFolder[kPathChars];

namespace {

const char kCaptionError[] = "ERROR!";
const char kMsgAllocation[] = "Memory Allocation Error!\nThe VOK FX Comp/Gate/Limiter Can Not Function!";

void ResetOne(int32_t i) {
    Slot& s = g_slot[i];
    s.NotReady = 1;
    s.InUse = 0;
    s.ChannelIdentity = -1;
    s.BaseParams = kDefaultParams;
    s.LiveParams = kDefaultParams;
    s.MixerNumber = 0;
    s.SoloBus = 0;
    s.SampleFormat = SampleFormat::k24Bit;
    s.MeterLinkCount = 0;
    s.KeySource = 0;
    s.Dsp.listenMute = 0;
    s.KeyListen = 0;
    s.Coef.outGain = 0;
    s.Coef.outGainActive = 0;
    FreeWorkBuffer(i);
}

}  // namespace

void ResetSlots(int32_t slot) {
    if (slot == -1) {
        g_table.AssignmentCount = 0;
        for (int32_t i = 0; i < kSlots; ++i) ResetOne(i);
        return;
    }
    // Only a slot that held an assignment counts down, so that removing a
    // free slot never leaves the count short of the assignments in use.
    if (g_slot[slot].InUse && g_table.AssignmentCount > 0) --g_table.AssignmentCount;
    ResetOne(slot);
}

bool AllocateWorkBuffer(int32_t slot) {
    Slot& s = g_slot[slot];
    if (s.WorkBuffer) return true;
    uint32_t h = pl::AllocMovable(kWorkBufferBytes);
    void* p = h ? pl::LockMovable(h) : nullptr;
    if (!p) {
        if (h) pl::FreeMovable(h);
        ShowMessageBox(kMsgAllocation, kCaptionError, kMbError);
        return false;
    }
    s.WorkHandle = h;
    s.WorkBuffer = static_cast<uint8_t*>(p);
    return true;
}

void FreeWorkBuffer(int32_t slot) {
    Slot& s = g_slot[slot];
    if (!s.WorkHandle) return;
    pl::UnlockMovable(s.WorkHandle);
    pl::FreeMovable(s.WorkHandle);
    s.WorkHandle = 0;
    s.WorkBuffer = nullptr;
}

void FullRefresh(int32_t slot) {
    Slot& s = g_slot[slot];
    g_busDirty[0] = 1;  // both buses are cleared before their next use
    g_busDirty[1] = 1;
    if (s.KeyListen == 1) MarkListenMutes(slot);
    DeriveAll(s, g_host.sampleRate);
    ResetMeter(slot);
}

}  // namespace qv
