// X key symbols as the platform's virtual keys (keys.h).
#include "platform/x11/keys.h"

#include <X11/keysym.h>

namespace pl::x11::detail {

// Turns a key symbol, as XLookupString gives it to the presenter's Key, into one virtual key by
// ranges first and then single symbols. It keeps no state, and left and right or main and keypad
// variants mostly fold into one code.
WParam VirtualKey(KeySym sym) {
    // Small and capital letters share the capital's code, so XK_c and XK_C both give 'C'; case
    // reaches the window only through the kWmChar text.
    if (sym >= XK_a && sym <= XK_z) return static_cast<WParam>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<WParam>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return static_cast<WParam>('0' + (sym - XK_0));
    // Keypad digits stay apart from the main row: XK_KP_7 gives 0x67, XK_7 gives '7'.
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<WParam>(0x60 + (sym - XK_KP_0));
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<WParam>(0x70 + (sym - XK_F1));
    switch (sym) {
        case XK_BackSpace: return kVkBack;
        case XK_Tab:
        // X commonly reports Shift+Tab as this symbol.
        case XK_ISO_Left_Tab: return kVkTab;
        case XK_Return:
        case XK_KP_Enter: return kVkReturn;
        case XK_Shift_L:
        case XK_Shift_R: return kVkShift;
        case XK_Control_L:
        case XK_Control_R: return kVkControl;
        case XK_Escape: return kVkEscape;
        case XK_space: return kVkSpace;
        case XK_Prior:
        case XK_KP_Prior: return kVkPrior;
        case XK_Next:
        case XK_KP_Next: return kVkNext;
        case XK_End:
        case XK_KP_End: return kVkEnd;
        case XK_Home:
        case XK_KP_Home: return kVkHome;
        case XK_Left:
        case XK_KP_Left: return kVkLeft;
        case XK_Up:
        case XK_KP_Up: return kVkUp;
        case XK_Right:
        case XK_KP_Right: return kVkRight;
        case XK_Down:
        case XK_KP_Down: return kVkDown;
        case XK_Delete:
        case XK_KP_Delete: return kVkDelete;
        case XK_minus:
        case XK_KP_Subtract: return 0xBD;  // the minus key
        case XK_period:
        case XK_KP_Decimal: return 0xBE;  // the full stop
        case XK_plus:
        case XK_KP_Add: return 0xBB;  // the plus key
        // On 0 Key posts no key-down or key-up, but still sends any text.
        default: return 0;
    }
}

}  // namespace pl::x11::detail
