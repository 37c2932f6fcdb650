#include "offline/offline.h"

namespace qv {

// The list window is the panel's: it opens (or empties) the list and fills it from PeakLineText.
void ShowPeakList() {}

}  // namespace qv
