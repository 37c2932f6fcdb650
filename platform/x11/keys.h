// X key symbols as the platform's virtual keys.
#pragma once
#include <X11/Xlib.h>

#include "platform/platform.h"

namespace pl::x11::detail {

// The virtual key of a key symbol; 0 for one the platform has no key for.
WParam VirtualKey(KeySym sym);

}  // namespace pl::x11::detail
