#include "host/commands.h"

#include "host/addrword.h"
#include "host/buffers.h"
#include "host/offline_pass.h"
#include "host/record.h"
#include "host/table.h"
#include "params/descriptors.h"
#include "platform/platform.h"

namespace qv {

// The CommandBlock words are filled without a lock: during a drag the drag
// thread is their only writer, and a lock would deadlock against its
// synchronous sends, which the host's thread must be free to answer. The
// meter thread's command uses its own MeterBlock instead.
int32_t SendHostCommand(HostCommandCode code, int32_t lParam) {
    return static_cast<int32_t>(pl::SendMessage(g_host.hostWindow, g_host.commandMessage, code, lParam));
}

void PostHostCommand(HostCommandCode code, int32_t lParam) {
    pl::PostMessage(g_host.hostWindow, g_host.commandMessage, code, lParam);
}

int32_t ShowMessageBoxAt(const char* text, const char* caption, uint32_t style, int32_t x, int32_t y) {
    // -1 is the host's "no position"; any other position left of or above the
    // screen is moved to 10 so that the box stays visible.
    if (x < 0 && x != -1) x = 10;
    if (y < 0 && y != -1) y = 10;
    using B = MessageBoxBlock;
    RecSet(B::kOwner, 0);
    RecSet(B::kStyle, static_cast<int32_t>(style));
    RecSet(B::kZero, 0);
    RecSet(B::kX, x);
    RecSet(B::kY, y);
    RecSet(B::kText, static_cast<int32_t>(WordFromAddress(text)));
    RecSet(B::kCaption, static_cast<int32_t>(WordFromAddress(caption)));
    SendHostCommand(kCmdShowMessageBox, 0);
    return RecGet(B::kAnswer);
}

int32_t ShowMessageBox(const char* text, const char* caption, uint32_t style) {
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    return ShowMessageBoxAt(text, caption, style, x, y);
}

void SendAutomationEvent(int32_t slot, int32_t param, int32_t value) {
    using B = AutomationEventBlock;
    RecSet(B::kEffectId, g_host.effectId);
    RecSet(B::kSlot, slot);
    RecSet(B::kChannel, ChannelOfIdentity(g_slot[slot].ChannelIdentity));
    RecSet(B::kParam, param);
    RecSet(B::kValue, value);
    RecSet(B::kLowest, 0);
    RecSet(B::kHighest, ParamHighest(param));
    SendHostCommand(kCmdAutomationEvent, 0);
}

void SendKeyFeedChanged(int32_t slot) {
    if (g_table.TransportState != 1 || RecGet(kRecLiveMixHost) == 0) return;
    const Slot& s = g_slot[slot];
    using B = KeyFeedBlock;
    RecSet(B::kMixer, s.MixerNumber);
    RecSet(B::kChannel, ChannelOfIdentity(s.ChannelIdentity));
    RecSet(B::kEffectId, g_host.effectId);
    RecSet(B::kSlot, slot);
    RecSet(B::kKeyChannel, s.KeySource >= 3 ? s.KeySource - 3 : -1);  // Self, A and B have no host channel
    RecSet(B::kKeyBuffer, static_cast<int32_t>(WordFromAddress(g_keyBuffer)));
    SendHostCommand(kCmdKeyFeedChanged, 0);
}

void SendLinkEdit(int32_t param, int32_t value) {
    if (RecGet(kRecLinkMode) == 0) return;
    using B = LinkEditBlock;
    RecSet(B::kEffectId, g_host.effectId);
    RecSet(B::kSlot, g_table.PanelAssignment);
    RecSet(B::kParam, param);
    RecSet(B::kValue, value);
    SendHostCommand(kCmdLinkEdit, 0);
}

void SendLinkPanel(int32_t slot, int32_t shown) {
    if (RecGet(kRecLiveMixHost) == 0 || RecGet(kRecLinkMode) != 2) return;
    using B = LinkPanelBlock;
    RecSet(B::kEffectId, g_host.effectId);
    RecSet(B::kSlot, slot);
    RecSet(B::kShown, shown);
    SendHostCommand(kCmdLinkPanel, 0);
}

void SendSplitEdits(int32_t channel, bool automatic) {
    SendHostCommand(kCmdEditOpenA, 0);
    SendHostCommand(kCmdEditOpenB, 0);
    SendHostCommand(kCmdEditOpenC, 0);
    if (!automatic) {
        SendHostCommand(kCmdEditMarkFormA, 0);
        SendHostCommand(kCmdEditMarkFormB, 0);
    }
    SendHostCommand(kCmdEditChannel, channel);
    for (int32_t i = 0, n = SplitCount(g_offline); i < n; ++i) {
        SendHostCommand(kCmdSetCursor, static_cast<int32_t>(SplitPosition(g_offline, i)));
        if (SplitKind(g_offline, i) == 1)
            SendHostCommand(kCmdEditSilenceStart, 0);
        else
            SendHostCommand(automatic ? kCmdEditSoundStartCut : kCmdEditSoundStartMark, 0);
    }
    SendHostCommand(kCmdEditCloseA, channel);
    SendHostCommand(kCmdEditCloseB, channel);
    SendHostCommand(kCmdEditCloseC, channel);
    SendHostCommand(kCmdSetCursor, static_cast<int32_t>(g_offline.silence.markStart));
}

}  // namespace qv
