// The channel of host commands: the registered message "VokFxExecuteFunction"
// sent to the host's main window with the code in wParam, the CommandBlock
// words filled first.
#pragma once
#include <cstdint>

#include "host/record.h"
#include "panel/panel_host.h"
#include "platform/platform.h"

namespace qv {

// Synchronous: returns when the host has handled it.
int32_t SendHostCommand(HostCommandCode code, int32_t lParam);
// Posted: returns at once (only RunOfflinePass goes this way).
void PostHostCommand(HostCommandCode code, int32_t lParam);

// A message box shown by the host at the mouse cursor; returns the host's answer.
int32_t ShowMessageBox(const char* text, const char* caption, uint32_t style);
// The same at a given screen position (-1 is passed on, other negatives become 10).
int32_t ShowMessageBoxAt(const char* text, const char* caption, uint32_t style, int32_t x, int32_t y);

// Reports named by the automation rules.
void SendAutomationEvent(int32_t slot, int32_t param, int32_t value);
void SendKeyFeedChanged(int32_t slot);
void SendLinkEdit(int32_t param, int32_t value);
void SendLinkPanel(int32_t slot, int32_t shown);

// The edit commands that split the host's edit list at remove silence's
// split list (host/offline_pass.h) on host channel `channel`: the automatic
// form cuts the silences out, split/mark marks them; the cursor goes back to
// the list's mark start. Each is carried out before the send returns.
void SendSplitEdits(int32_t channel, bool automatic);

}  // namespace qv
