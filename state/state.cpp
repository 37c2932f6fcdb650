// The plain data every layer reads: the record's address, the slot table and
// the table-wide pass state, the host's constants, the shared key buffers and
// the meter's readings. Only storage lives here; the code that fills it is in
// the layers above.
#include "state/assignment.h"
#include "state/dsp_state.h"
#include "state/preferences.h"
#include "state/record.h"

namespace qv {

uint8_t* g_record = nullptr;
Slot g_slot[kSlots];
TableState g_table;
HostConstants g_host;

uint8_t* g_keyBuffer = nullptr;
uint8_t* g_keyBusA = nullptr;
uint8_t* g_keyBusB = nullptr;
SharedInt g_busDirty[2] = {0, 0};

MeterHistory g_history;
SharedInt g_meterInterval = 1024;
SharedInt g_phaseClear[kSlots];
SharedInt g_historyClear;

SharedU32 g_panelWindow = 0;

Preferences g_prefs = {1, 0};
char g_moduleFolder[kPathChars];

}  // namespace qv
