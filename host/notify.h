// What the table's code (automation, key listen, the meter's resets, the
// chunk loads, the offline passes) tells the panel and the host: at the
// moment something happens that the panel shows or the host hears of, it
// calls Notify with what happened, and the one function registered at FxInit
// (host/notices.cpp) draws or sends the host command before Notify returns,
// so the effects come in the order of the notices. Before FxInit nothing is
// registered and a notice does nothing (the tool's and the tests' tables run
// without a panel or a host window).
#pragma once
#include <cstdint>

namespace qv {

enum class Notice : uint32_t {
    // Values and the meter of the panel's assignment (the sender has checked
    // that the panel shows the slot).
    kValueChanged,        // a: ParamSet slot of a value whose control is redrawn
    kButtonSet,           // a: ParamSet slot of a button, b: lit (1) or dark (0)
    kKeySourceChanged,    // the key box shows a new source
    kKeyListenSet,        // a: lit (1) or dark (0) key-listen button
    kMeterCleared,        // the meter's face is blanked (the panel is open)
    kMeterWidthChanged,   // a: width drawn so far, b: the new width (pixels)
    kSlotValuesReplaced,  // a state load replaced the values (the panel is open)
    // Reports to the host.
    kKeyFeedChanged,  // a: slot whose key feed changed
    kAutomationEdit,  // a: slot, b: ParamSet slot, c: value, while the host records
    // The end of an offline pass of the panel's assignment.
    kSplitListFull,  // remove silence met more splits than the list holds
    kSplitListDone,  // a: host channel, b: automatic (1) or split/mark (0)
    kPeakListDone,   // find peaks has its list
};

using NoticeHandler = void (*)(Notice what, int32_t a, int32_t b, int32_t c);

// FxInit registers the handler, before any worker starts.
void SetNoticeHandler(NoticeHandler handler);
void Notify(Notice what, int32_t a = 0, int32_t b = 0, int32_t c = 0);

}  // namespace qv
