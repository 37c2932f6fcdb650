// The controller's editor: IPlugView over a HostedPanel (formats/panel), the
// panel inside a window of the host's: an X window on Linux
// ("X11EmbedWindowID"), an HWND on Windows ("HWND"). Its size is fixed, the
// face at the panel's scale, known before it is attached; the host's content
// scale (IPlugViewContentScaleSupport) sets the scale, and an attached view
// asks the frame for the new size.
//
// On Linux the panel runs from the host's run loop (IRunLoop, found on the
// frame): a timer every kTickMs and a handler on the panel's X connection
// both tick it; a host that offers no run loop gets no panel (attached
// answers kResultFalse), as nothing here starts a thread. On Windows the
// host's message loop runs the panel window, a child of the host's.
//
// The view knows only its panel and its controller (ViewOwner): the panel's
// edits go to the controller, which tells the host; what the controller
// holds comes to the panel through PanelOf. One thread: the host's GUI
// thread, the controller's.
#pragma once
#include <cstdint>

#include <travesty/view.h>

#include "formats/engine.h"
#include "formats/panel/engine_panel.h"

namespace qv::formats {
class HostedPanel;
}

namespace qv::formats::vst3 {

// The run loop's timer period.
constexpr uint64_t kTickMs = 30;

// What a view needs of the controller that made it.
class ViewOwner {
public:
    // A reference on the controller for as long as the view lives.
    virtual void HoldOwner() = 0;
    virtual void LetOwner() = 0;
    // The view goes (its last reference went): the controller forgets it.
    virtual void ViewGoes() = 0;
    // Where the panel's edits go.
    virtual PanelEditEvents Edits() = 0;
    // The panel is open in the host's window: it shows what the controller
    // holds (the meter too).
    virtual void PanelOpened() = 0;

protected:
    ~ViewOwner() = default;
};

struct PanelView;

// A view over a new panel of `variant` (with the side-chain input), not yet
// referenced: the host's query or Ref counts the first; null without memory.
PanelView* MakePanelView(ViewOwner& owner, Variant variant);
// The view as the host holds it (IPlugView), and its panel.
v3_plugin_view** FaceOf(PanelView* view);
HostedPanel& PanelOf(PanelView* view);

}  // namespace qv::formats::vst3
