// The one function that does what the table's code asks through Notify
// (host/notify.h): the panel's drawing and the host commands.
#include "host/notices.h"

#include "host/commands.h"
#include "host/notify.h"
#include "panel/panel.h"

namespace qv {

namespace {

// Runs on the thread that called Notify, which waits until the case is done. There is no default
// case, so a Notice without one here is dropped.
void HostNotice(Notice what, int32_t a, int32_t b, int32_t c) {
    switch (what) {
        case Notice::kValueChanged: RedrawParamControl(a); break;
        case Notice::kButtonSet: DrawParamButton(a, b); break;
        case Notice::kKeySourceChanged: RedrawKeyBox(); break;
        // If the panel shows slot 2 as listener and slot 5 is switched on, SwitchKeyListenOf sends
        // one notice, a = 0, and the button goes dark.
        case Notice::kKeyListenSet: DrawKeyListenButton(a); break;
        case Notice::kMeterCleared: RepaintMeterFace(); break;
        case Notice::kMeterWidthChanged: DrawMeterWidth(a, b); break;
        case Notice::kSlotValuesReplaced: RepaintPanel(); break;
        case Notice::kKeyFeedChanged: SendKeyFeedChanged(a); break;
        case Notice::kAutomationEdit: SendAutomationEvent(a, b, c); break;
        case Notice::kSplitListFull:
            ShowMessageBox("Max Limit Of Split Positions Reached!\nTry Marking A Smaller Section And Process Again.",
                           "WARNING!", kMbSystemWarning);
            break;
        // After a full list FinishOfflinePass has already zeroed RemoveSilenceMode, so b arrives
        // as 0.
        case Notice::kSplitListDone: SendSplitEdits(a, b != 0); break;
        case Notice::kPeakListDone: ShowPeakList(); break;
    }
}

}  // namespace

// HostNotice is local to this file; other code reaches it only through this pointer.
void RegisterNotices() { SetNoticeHandler(&HostNotice); }

}  // namespace qv
