// What a lower layer tells the layers above it. params/, dsp/ and offline/
// (and the panel, for the host's part) never call up: at the moment
// something happens that the panel shows, the host hears of or a worker
// acts on, they call Notify with what happened, and the one function that
// host/ registers at FxInit (host/notices.cpp) does the drawing, sends the
// host commands or wakes the worker, before Notify returns. The order of
// effects is therefore the order of the notices. Before FxInit nothing is
// registered and a notice does nothing.
#pragma once
#include <cstdint>

namespace qv {

enum class Notice : uint32_t {
    // params/: values and the meter of the panel's assignment (the sender
    // has checked that the panel shows the slot).
    kValueChanged,        // a: ParamSet slot of a value whose control is redrawn
    kButtonSet,           // a: ParamSet slot of a button, b: lit (1) or dark (0)
    kKeySourceChanged,    // the key box shows a new source
    kKeyListenSet,        // a: lit (1) or dark (0) key-listen button
    kMeterCleared,        // the meter's face is blanked (the panel is open)
    kMeterWidthChanged,   // a: width drawn so far, b: the new width (pixels)
    kSlotValuesReplaced,  // a state load replaced the values (the panel is open)
    // params/: reports to the host.
    kKeyFeedChanged,  // a: slot whose key feed changed
    kAutomationEdit,  // a: slot, b: ParamSet slot, c: value, while the host records
    // offline/: the end of a pass of the panel's assignment.
    kSplitListFull,  // remove silence met more splits than the list holds
    kSplitListDone,  // a: host channel, b: automatic (1) or split/mark (0)
    kPeakListDone,   // find peaks has its list
    // panel/: the host's workers and preferences.
    kDragStarted,
    kDragEnded,
    kPrefsSaveAsked,
    kPrefsClearAsked,
};

using NoticeHandler = void (*)(Notice what, int32_t a, int32_t b, int32_t c);

// host/ registers its handler at FxInit, before any worker starts.
void SetNoticeHandler(NoticeHandler handler);
void Notify(Notice what, int32_t a = 0, int32_t b = 0, int32_t c = 0);

}  // namespace qv
