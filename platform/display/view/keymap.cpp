// X key symbols (as RFB carries them) to the PC scan codes of the keyboard tables: the main
// block, the function keys, the keypad, and the extended keys numbered 90 to 105.
#include "view.h"

#include <X11/keysym.h>

#include <cstring>

namespace halo::view {

// Turns a key symbol into the number of a physical key, trying printable characters first, then F1
// to F10, then a switch for the rest. Printable characters are found by their position in strings
// laid out like keyboard rows, and the string that matches also tells whether Shift is needed. A
// result of 0 means no key, and onKey drops it. onKey uses needsShift to wrap the key in a left
// Shift when the viewer holds none, so the flag is written on every path and its pointer must not
// be null.
ULONG scanCodeOf(uint32_t keysym, bool *needsShift) {
    *needsShift = false;
    if (keysym >= 0x20 && keysym < 0x7F) {
        // Each pair lists the same keys unshifted and shifted, in scan code order without gaps.
        // Moving a character changes the code it yields.
        static const char *rows[][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                        {"qwertyuiop[]", "QWERTYUIOP{}"},
                                        {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                        {"\\zxcvbnm,./", "|ZXCVBNM<>?"}};
        // Scan code of the first key in each row, in the order of rows.
        static const ULONG first[] = {0x02, 0x10, 0x1E, 0x2B};
        char c = (char)keysym;
        if (c == ' ') return 0x39;
        for (int r = 0; r < 4; ++r)
            for (int s = 0; s < 2; ++s)
                if (const char *p = strchr(rows[r][s], c)) {
                    *needsShift = s == 1;
                    // For 'A' the third row's shifted string matches at offset 0, giving 0x1E with
                    // Shift; '+' is at offset 11 of the first row, giving 0x0D.
                    return first[r] + (ULONG)(p - rows[r][s]);
                }
        return 0;
    }
    // These ten are consecutive in both numberings, so F10 gives 0x3B + 9 = 0x44. F11 and F12 do
    // not continue the run and have their own cases.
    if (keysym >= XK_F1 && keysym <= XK_F10) return 0x3B + (keysym - XK_F1);
    switch (keysym) {
        case XK_Escape:
            return 0x01;
        case XK_BackSpace:
            return 0x0E;
        case XK_Tab:
        // Shift+Tab can arrive as this symbol. needsShift stays false, so the Shift comes from the
        // viewer's own Shift key.
        case XK_ISO_Left_Tab:
            return 0x0F;
        case XK_Return:
            return 0x1C;
        case XK_Control_L:
            return 0x1D;
        case XK_Shift_L:
            return 0x2A;
        case XK_Shift_R:
            return 0x36;
        case XK_KP_Multiply:
            return 0x37;
        case XK_Alt_L:
        case XK_Meta_L:
            return 0x38;
        case XK_Caps_Lock:
            return 0x3A;
        case XK_Num_Lock:
            return 0x45;
        case XK_Scroll_Lock:
            return 0x46;
        // Keypad keys arrive as digits or as movement symbols depending on Num Lock; both name the
        // same physical key.
        case XK_KP_7:
        case XK_KP_Home:
            return 0x47;
        case XK_KP_8:
        case XK_KP_Up:
            return 0x48;
        case XK_KP_9:
        case XK_KP_Prior:
            return 0x49;
        case XK_KP_Subtract:
            return 0x4A;
        case XK_KP_4:
        case XK_KP_Left:
            return 0x4B;
        case XK_KP_5:
        case XK_KP_Begin:
            return 0x4C;
        case XK_KP_6:
        case XK_KP_Right:
            return 0x4D;
        case XK_KP_Add:
            return 0x4E;
        case XK_KP_1:
        case XK_KP_End:
            return 0x4F;
        case XK_KP_2:
        case XK_KP_Down:
            return 0x50;
        case XK_KP_3:
        case XK_KP_Next:
            return 0x51;
        case XK_KP_0:
        case XK_KP_Insert:
            return 0x52;
        case XK_KP_Decimal:
        case XK_KP_Delete:
            return 0x53;
        case XK_F11:
            return 0x57;
        case XK_F12:
            return 0x58;
        // The extended keys.
        case XK_KP_Enter:
            return 90;
        case XK_Control_R:
            return 91;
        case XK_KP_Divide:
            return 92;
        case XK_Print:
            return 93;
        case XK_Alt_R:
        // Layouts with AltGr may report the right Alt key under either of these names.
        case XK_ISO_Level3_Shift:
        case XK_Mode_switch:
            return 94;
        case XK_Pause:
        case XK_Break:
            return 95;
        // The separate movement keys get numbers of their own: Home is 96, while Home on the
        // keypad is 0x47.
        case XK_Home:
            return 96;
        case XK_Up:
            return 97;
        case XK_Prior:
            return 98;
        case XK_Left:
            return 99;
        case XK_Right:
            return 100;
        case XK_End:
            return 101;
        case XK_Down:
            return 102;
        case XK_Next:
            return 103;
        case XK_Insert:
            return 104;
        case XK_Delete:
            return 105;
    }
    return 0;
}

} // namespace halo::view
