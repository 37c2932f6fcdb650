#include "panel/commands.h"

#include "offline/offline.h"
#include "params/descriptors.h"
#include "platform/platform.h"
#include "state/addrword.h"
#include "state/assignment.h"
#include "state/record.h"

namespace qv {

// The CommandBlock words are filled without a lock: during a drag the drag
// thread is their only writer, and a lock would deadlock against its
// synchronous sends, which the host's thread must be free to answer. The
// meter thread's command uses its own MeterBlock instead.
int32_t SendHostCommand(uint32_t code, int32_t lParam) {
    return static_cast<int32_t>(pl::SendMessage(g_host.hostWindow, g_host.commandMessage, code, lParam));
}

void PostHostCommand(uint32_t code, int32_t lParam) {
    pl::PostMessage(g_host.hostWindow, g_host.commandMessage, code, lParam);
}

int32_t ShowMessageBoxAt(const char* text, const char* caption, uint32_t style, int32_t x, int32_t y) {
    // -1 is the host's "no position"; any other position left of or above the
    // screen is moved to 10 so that the box stays visible.
    if (x < 0 && x != -1) x = 10;
    if (y < 0 && y != -1) y = 10;
    RecSet(kRecCmd3C, 0);
    RecSet(kRecCmd40, static_cast<int32_t>(style));
    RecSet(kRecCmd44, 0);
    RecSet(kRecCmd4C, x);
    RecSet(kRecCmd50, y);
    RecSet(kRecCmd5C, static_cast<int32_t>(WordFromAddress(text)));
    RecSet(kRecCmd60, static_cast<int32_t>(WordFromAddress(caption)));
    SendHostCommand(kCmdShowMessageBox, 0);
    return RecGet(kRecCmd48);
}

int32_t ShowMessageBox(const char* text, const char* caption, uint32_t style) {
    int32_t x, y;
    pl::GetCursorPos(&x, &y);
    return ShowMessageBoxAt(text, caption, style, x, y);
}

void SendAutomationEvent(int32_t slot, int32_t param, int32_t value) {
    RecSet(kRecCmd3C, g_host.effectId);
    RecSet(kRecCmd40, slot);
    RecSet(kRecCmd44, ChannelOfIdentity(g_slot[slot].ChannelIdentity));
    RecSet(kRecCmd48, param);
    RecSet(kRecCmd4C, value);
    RecSet(kRecCmd50, 0);
    RecSet(kRecCmd54, ParamHighest(param));
    SendHostCommand(kCmdAutomationEvent, 0);
}

void SendKeyFeedChanged(int32_t slot) {
    if (g_table.TransportState != 1 || RecGet(kRecLiveMixHost) == 0) return;
    const Slot& s = g_slot[slot];
    RecSet(kRecCmd3C, s.MixerNumber);
    RecSet(kRecCmd40, ChannelOfIdentity(s.ChannelIdentity));
    RecSet(kRecCmd44, g_host.effectId);
    RecSet(kRecCmd48, slot);
    RecSet(kRecCmd4C, s.KeySource >= 3 ? s.KeySource - 3 : -1);  // Self, A and B have no host channel
    RecSet(kRecCmd5C, static_cast<int32_t>(WordFromAddress(g_keyBuffer)));
    SendHostCommand(kCmdKeyFeedChanged, 0);
}

void SendLinkEdit(int32_t param, int32_t value) {
    if (RecGet(kRecLinkMode) == 0) return;
    RecSet(kRecCmd3C, g_host.effectId);
    RecSet(kRecCmd40, g_table.PanelAssignment);
    RecSet(kRecCmd44, param);
    RecSet(kRecCmd4C, value);
    SendHostCommand(kCmdLinkEdit, 0);
}

void SendLinkPanel(int32_t slot, int32_t shown) {
    if (RecGet(kRecLiveMixHost) == 0 || RecGet(kRecLinkMode) != 2) return;
    RecSet(kRecCmd3C, g_host.effectId);
    RecSet(kRecCmd40, slot);
    RecSet(kRecCmd44, shown);
    SendHostCommand(kCmdLinkPanel, 0);
}

void SendSplitEdits(int32_t channel, bool automatic) {
    SendHostCommand(14, 0);
    SendHostCommand(12, 0);
    SendHostCommand(28, 0);
    if (!automatic) {
        SendHostCommand(11, 0);
        SendHostCommand(10, 0);
    }
    SendHostCommand(24, channel);
    for (int32_t i = 0, n = SplitCount(); i < n; ++i) {
        SendHostCommand(kCmdSetCursor, static_cast<int32_t>(SplitPosition(i)));
        if (SplitKind(i) == 1)
            SendHostCommand(6, 0);
        else
            SendHostCommand(automatic ? 8 : 7, 0);
    }
    SendHostCommand(29, channel);
    SendHostCommand(13, channel);
    SendHostCommand(60, channel);
    SendHostCommand(kCmdSetCursor, static_cast<int32_t>(SplitMarkStart()));
}

}  // namespace qv
