// The panel in the original host: what it shows is the table's panel
// assignment, its edits are recorded for the host's automation and reported
// to a linked display, and the host's windows, font, commands and record
// words stand around it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "panel/panel_host.h"

namespace qv {

// The one PanelHost of the original host (FxInit hands it to the panel).
PanelHost& OriginalHostPanel();

// The channel names of an assignment: the channel display's ("I-05",
// "M:02 - I:07"), the selector's ("Input 05 - Set 03"); "- - -" for a free slot.
enum class ChannelStyle { kDisplay, kSelector };
void ChannelText(int32_t slot, ChannelStyle style, char* out, size_t cap);

// Follow the host's channel selection (automatic tracking).
void AutoTrack(int32_t hostChannel, int32_t mixerNumber);

// The panel shows another slot: the old one is reported gone first.
void SwitchPanelTo(int32_t slot);

}  // namespace qv
