// Host automation and remote displays: the AutomationCodes of
// host/record.h, and the reports of changed values. (The automation set's
// state load, kHandlerAutomationLoadState, is host/'s.)
#pragma once
#include <cstdint>

namespace qv {

// Handles one of the AutomationCodes; returns the handler's value.
int32_t AutomationHandler(int32_t code);
bool IsAutomationCode(int32_t code);

// A changed value of ParamSet slot `param` goes into BaseParams, or to the
// host as an automation event while it records.
void RecordEdit(int32_t slot, int32_t param, int32_t value);

// Show a meter width (pixels) for an assignment as the audio path's readings are shown.
void ShowMeterWidth(int32_t slot, int32_t width);

}  // namespace qv
