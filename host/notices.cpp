// The one function that does what the layers below ask through Notify
// (state/notify.h): the panel's drawing, the host commands and the workers.
#include "host/notices.h"

#include "host/prefs.h"
#include "host/workers.h"
#include "panel/commands.h"
#include "panel/panel.h"
#include "state/notify.h"

namespace qv {

namespace {

void HostNotice(Notice what, int32_t a, int32_t b, int32_t c) {
    switch (what) {
        case Notice::kValueChanged: RedrawParamControl(a); break;
        case Notice::kButtonSet: DrawParamButton(a, b); break;
        case Notice::kKeySourceChanged: RedrawKeyBox(); break;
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
        case Notice::kSplitListDone: SendSplitEdits(a, b != 0); break;
        case Notice::kPeakListDone: ShowPeakList(); break;
        case Notice::kDragStarted: WakeDrag(); break;
        case Notice::kDragEnded: EndDrag(); break;
        case Notice::kPrefsSaveAsked: SavePreferences(); break;
        case Notice::kPrefsClearAsked: ClearPreferences(); break;
    }
}

}  // namespace

void RegisterNotices() { SetNoticeHandler(&HostNotice); }

}  // namespace qv
