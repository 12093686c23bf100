// Input records from the client windows: keys, pointer motion, focus, paint and close
// messages become core events, run at once through the core devices' input procedures.
#include "xio.h"

// Both lock states are flipped by ToggleLock on a press and zeroed by HaloKeybdProc at
// DEVICE_INIT, so a newly initialised keyboard starts unlocked.
int hvCapsLockState, hvMod5LockState;
// WM_SETFOCUS sets this to 1 on gain and 0 on loss; at any value but 1 MouseMove leaves motion to
// the default procedure.
int hvFocusFlag;
// The window that last gained focus or last took the pointer. MouseMove compares against it, so
// the focus change runs on entering a window and not on each motion.
HWND hvPointerWindow;
// Kept by hvSendInputRecord from records of devices other than the keyboard. Key messages bring no
// position here, so key events are sent with this one.
int32_t hvLastPointerX, hvLastPointerY;

namespace {

// Indexed by the record's kind, so the order must follow the XE_ values.
const char *const kindNames[] = {
    "XE_BUTTON",     "XE_MMOTION",         "XE_TMOTION",        "XE_RECONFIG",
    "XE_EXPOSE",     "XE_REMAP",           "XE_RAISEORLOWER",   "XE_CLOSECLIENT",
    "XE_REFRESH",    "XE_FOCUSCHANGE",     "XE_HOOKCREATE",     "XE_HOOKDESTROY",
    "XE_HOOKCHANGED", "XE_SLIDEANDSIZE",   "XE_CONFIGUREWINDOW", "XE_CIRCULATEWINDOW",
    "XE_MAPWINDOW",  "XE_ADJUST"};
const char *const deviceNames[] = {"HV_Msg", "mouse", "keyboard", "tablet", "aux", "console"};
// Indexed by direction: 0 is a release, 1 a press, and 2 marks a record that is neither, as
// WM_CLOSE builds.
const char *const directionNames[] = {"UP", "DOWN", "undetermined=2"};

// N comes from the array itself, so a table can grow without a separate count to update.
template <size_t N> const char *Name(const char *const (&names)[N], unsigned i) {
    return i < N ? names[i] : "unknown";
}


// The caller has already put time and position into the event; only type and detail are added
// here. A device that is not set up yet, or has no input procedure, loses the event silently.
void Send(DeviceIntPtr device, EventRec &e, int type, int detail) {
    if (!device || !device->processInput) return;
    e.bytes[0] = CARD8(type);
    e.bytes[1] = CARD8(detail);
    device->processInput(&e, device, 1);
}

// A lock key toggles: its press sends KeyPress or KeyRelease by the new state, its release
// nothing.
void ToggleLock(int &state, bool callFeedback, const XioEventRec *r, EventRec &e) {
    if (r->direction != 1) return;
    // Starting from 0, the first press gives 1 and sends KeyPress, the second gives 0 and sends
    // KeyRelease. To the core the key looks held for as long as the lock is on.
    state = !state;
    if (callFeedback) HaloCapsLockFeedback(state);
    Send(hvKeyboardDevice, e, state ? KeyPress : KeyRelease, r->key);
}

// keysDown is a bitmap with eight keycodes to a byte: keycode 68 is byte 8, bit 4.
bool KeyIsDown(DeviceIntPtr keyboard, int k) {
    return keyboard && keyboard->keyClass &&
           (keyboard->keyClass->keysDown[k >> 3] & (1u << (k & 7)));
}

// The keycode each scan code produced at its press: its release sends the same one, whatever
// the modifiers are by then.
uint8_t pressedKeycode[256];

} // namespace

void hvInputEvent(XioEventRec *r) {
    // The limit is checked before anything else reads the record, so a bad kind is neither traced
    // nor turned into an event.
    if (r->kind > XE_MAXKIND) {
        if (traceEnabled) ErrorF("ERROR Maxtype .... \n");
        return;
    }
    if (traceEnabled)
        ErrorF("hvInputEvent: type=%s device=%s direction=%s key=0x%x\n",
               Name(kindNames, r->kind), Name(deviceNames, r->device),
               Name(directionNames, r->direction), unsigned(r->key));
    if (r->device == XIO_CONSOLE) {
        HaloConsoleEvent(r);
        return;
    }
    if (r->device == XIO_HVMSG) return;
    // Zeroed first, so the fields not filled below reach the input procedure as 0.
    EventRec e{};
    // Offsets follow the X protocol's key, button and pointer event: time at byte 4, root x at 20,
    // root y at 22. A negative coordinate keeps its bits, so -1 is stored as 0xFFFF.
    PutCard32(e.bytes, 4, r->time);
    PutCard16(e.bytes, 20, CARD16(r->x));
    PutCard16(e.bytes, 22, CARD16(r->y));
    if (r->device == XIO_KEYBOARD) {
        if (r->kind != XE_BUTTON) return;
        DeviceIntPtr kbd = hvKeyboardDevice;
        // Without a key class the mask is 0, and the key takes the plain press and release path
        // below.
        CARD8 m = kbd && kbd->keyClass ? kbd->keyClass->keyModifiers[r->key] : 0;
        // 0x02 is the Lock bit and 0x80 the Mod5 bit, as HaloGetKbdMappings assigns them. A key
        // carrying both toggles only the caps state. With hvCapsLockEnabled off, lock keys send
        // ordinary presses and releases.
        if ((m & 0x02) && hvCapsLockEnabled)
            ToggleLock(hvCapsLockState, true, r, e);
        else if ((m & 0x80) && hvCapsLockEnabled)
            ToggleLock(hvMod5LockState, false, r, e);
        else
            Send(kbd, e, r->direction == 1 ? KeyPress : KeyRelease, r->key);
        return;
    }
    if (r->device == XIO_MOUSE || r->device == XIO_TABLET) {
        if (r->kind == XE_BUTTON)
            Send(hvPointerDevice, e, r->direction == 1 ? ButtonPress : ButtonRelease, r->key);
        else
            Send(hvPointerDevice, e, MotionNotify, 0);
    }
}

// Builds a record, stamps it with the server time and runs it before returning, so the record can
// live on the stack. Arguments are narrowed: keys to 8 bits, coordinates to 16.
void hvSendInputRecord(int device, int kind, int key, int direction, CARD32 detail, int x,
                       int y) {
    XioEventRec r{};
    r.device = uint8_t(device);
    r.kind = uint8_t(kind);
    r.key = uint8_t(key);
    r.direction = uint8_t(direction);
    r.detail = detail;
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.time = ServerMilliseconds();
    if (device != XIO_KEYBOARD) {
        hvLastPointerX = r.x;
        hvLastPointerY = r.y;
    }
    hvInputEvent(&r);
}

// Sends a release only if the core still holds the key down, so a key that is already up produces
// no stray KeyRelease.
void ProcessReleaseEvents(int keycode) {
    if (!KeyIsDown(hvKeyboardDevice, keycode)) return;
    hvSendInputRecord(XIO_KEYBOARD, XE_BUTTON, keycode, 0, 0x40, hvLastPointerX, hvLastPointerY);
}

namespace {

MRESULT KeyMessage(HWND hwnd, MPARAM mp1, MPARAM mp2) {
    const ULONG word = ULONG(uintptr_t(mp1));
    const ULONG flags = word & 0xFF;
    // The scan code is the top byte of mp1: 0x1E010004 gives scan code 30.
    const int scan = int((word >> 24) & 0xFF);
    if (!(flags & KC_SCANCODE)) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    const bool repeat = flags & KC_PREVDOWN;
    const bool up = flags & KC_KEYUP;
    DeviceIntPtr kbd = hvKeyboardDevice;
    KbdFeedbackRec *fb = kbd ? kbd->kbdFeedbacks : nullptr;
    if (repeat && fb && !fb->controls.repeatAll) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    // X keycodes start at 8, hence the offset: scan code 30 translates to 31 and becomes keycode
    // 39, the A key. A scan code with no translation yields 0 and so keycode 8, which has no
    // default symbol.
    int keycode = TranslateScanCode(scan) + 8;
    // Zero can mean "no press recorded" because stored keycodes are at least 8. An Eisu_toggle
    // press changed to 138 is released as 138 even if Shift went up first.
    if (up && pressedKeycode[scan]) {
        keycode = pressedKeycode[scan];
    } else if (hvKeyboardType == 'j' || hvKeyboardType == 'k' || hvKeyboardType == '|') {
        KeySym sym = 0;
        CARD16 state = 0;
        if (kbd && kbd->keyClass) {
            const KeySymbolMapRec &map = kbd->keyClass->keySymbols;
            // Takes the key's first symbol from the device's current map, not the default table; a
            // keycode outside the map leaves sym at 0 and the keycode unchanged.
            if (keycode >= map.firstKeyCode && keycode <= map.lastKeyCode)
                sym = map.keySyms[(keycode - map.firstKeyCode) * map.symbolsPerKey];
            state = kbd->keyClass->state;
        }
        if (sym == 0xFF25) { // Hiragana
            if (repeat) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
            if (hvKeyboardType == 'k' && (state & 0x01)) keycode = 38;
        } else if (sym == 0xFF30) { // Eisu_toggle
            if (repeat) return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
            if (((hvKeyboardType == 'j' || hvKeyboardType == 'k') && (state & 0x01)) ||
                (hvKeyboardType == '|' && (state & 0x08)))
                keycode = 138;
        }
    }
    if (repeat) {
        // A held lock key would toggle its lock on every repeat.
        CARD8 m = kbd && kbd->keyClass ? kbd->keyClass->keyModifiers[keycode] : 0;
        // 0x82 joins the two lock bits that hvInputEvent tests, 0x02 and 0x80.
        if ((m & 0x82) && hvCapsLockEnabled) return 0;
        if (fb && !(fb->controls.repeatKeys[keycode >> 3] & (1u << (keycode & 7))))
            return WinDefWindowProc(hwnd, WM_CHAR, mp1, mp2);
    }
    // Written after the early returns, so a message handed to the default procedure does not
    // disturb the recorded keycode.
    pressedKeycode[scan] = up ? 0 : uint8_t(keycode);
    hvSendInputRecord(XIO_KEYBOARD, XE_BUTTON, keycode, up ? 0 : 1, flags, hvLastPointerX,
                      hvLastPointerY);
    return 0;
}

MRESULT MouseMove(HWND hwnd, WindowPtr window, hvWindowInfo *info, MPARAM mp1, MPARAM mp2) {
    if (hvFocusFlag != 1 || !window || notValid(window, hwnd, "WM_MOUSEMOVE"))
        return WinDefWindowProc(hwnd, WM_MOUSEMOVE, mp1, mp2);
    // With Focus unset, focus follows the pointer into a new window, but not into an iconic one.
    if (hwnd != hvPointerWindow && !Focus) {
        if ((WinQueryWindowULong(hwnd, hvWordStatus) & 0xE000) == WMGR_ICONIC)
            return WinDefWindowProc(hwnd, WM_MOUSEMOVE, mp1, mp2);
        hvPointerWindow = hwnd;
        hvFocusChange(window, hwnd, TRUE);
    }
    const ULONG pos = ULONG(uintptr_t(mp1));
    // The halves are signed: 0xFFFF means -1, a pointer just outside the window's left or bottom
    // edge.
    const int mx = int16_t(pos & 0xFFFF), my = int16_t(pos >> 16);
    // Runs ahead of the motion, so whatever it sends reaches the core first.
    hvSendPendingPresses();
    // Presentation Manager counts y upward from the window's bottom edge and X counts downward, so
    // my is subtracted: moving up 10 pixels lowers the root y by 10.
    hvSendInputRecord(XIO_MOUSE, XE_MMOTION, 0, 0, ULONG(uintptr_t(mp2)) & 0xFFFF,
                      info->PS.x + mx, info->AY - my);
    hvSetCurrentPointer();
    return MRESULT(TRUE);
}

MRESULT Paint(HWND hwnd, WindowPtr window) {
    HPS hps = window ? hvGetUnclippedPS(&window->drawable) : 0;
    if (!hps) {
        // With nothing to draw through, the begin and end pair still validates the update region;
        // otherwise WM_PAINT would keep coming back.
        HPS p = WinBeginPaint(hwnd, 0, nullptr);
        WinEndPaint(p);
        return 0;
    }
    hvPaintUpdateRegion(hwnd, window, hps);
    return 0;
}

} // namespace

MRESULT EXPENTRY ClientWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    WindowPtr window = hvXWindowOf(hwnd);
    // info is looked up only for a window that exists, so handlers must test window before they
    // use info.
    hvWindowInfo *info = window ? hvWindowInfoPtr(window) : nullptr;
    switch (msg) {
        case WM_BUTTON1DOWN:
        case WM_BUTTON2DOWN:
        case WM_BUTTON3DOWN:
        case WM_BUTTON1DBLCLK:
        case WM_BUTTON2DBLCLK:
        case WM_BUTTON3DBLCLK:
        case WM_BUTTON1UP:
        case WM_BUTTON2UP:
        case WM_BUTTON3UP:
        // Timer messages share the button handler, which tells them apart by msg.
        case WM_TIMER:
            return hvMouseButtonMessage(hwnd, window, info, msg, mp1, mp2);
        case WM_MOUSEMOVE: return MouseMove(hwnd, window, info, mp1, mp2);
        case WM_ACTIVATE:
            if (hvHighlighting) {
                if (traceEnabled) ErrorF("skip WM_ACTIVATE - highlighting\n");
            } else if (window && !notValid(window, hwnd, "WM_ACTIVATE")) {
                // The low word of mp1 tells activation from deactivation; either way the default
                // procedure still runs after the break.
                if (ULONG(uintptr_t(mp1)) & 0xFFFF)
                    hvFocusChange(window, hwnd, TRUE);
                else
                    hvFocusChangeToRoot();
            }
            break;
        case WM_SETFOCUS:
            if (window && !notValid(window, hwnd, "WM_SETFOCUS")) {
                if (ULONG(uintptr_t(mp2)) & 0xFFFF) {
                    // The keycodes let go below are, in the default table, left and right Alt,
                    // left and right Control, then left and right Shift.
                    hvFocusFlag = 1;
                    // Modifiers held while another program had the keyboard are let go.
                    for (int k : {68, 70, 66, 72, 52, 65}) ProcessReleaseEvents(k);
                    // Recorded now so that the next motion in this window does not count as
                    // entering it and change the focus again.
                    hvPointerWindow = hwnd;
                    if (!Focus) hvFocusChange(window, hwnd, TRUE);
                } else {
                    hvFocusFlag = 0;
                }
            }
            break;
        case WM_QUERYCONVERTPOS: return 0;
        case WM_CHAR: return KeyMessage(hwnd, mp1, mp2);
        case WM_REALIZEPALETTE:
            if (hvUsingPaletteManager) return 0;
            break;
        case WM_PAINT: return Paint(hwnd, window);
        case WM_MINMAXFRAME:
            hvMinMaxFrame(window, info, static_cast<PSWP>(mp1));
            return 0;
        // The close request goes to the window manager code and stops here: the default procedure
        // would answer WM_CLOSE by posting WM_QUIT to the message queue.
        case WM_CLOSE: {
            XioEventRec r{};
            r.kind = XE_CLOSECLIENT;
            r.direction = 2;
            r.window = window;
            r.hwnd = hwnd;
            wmgrHandleEvent(&r);
            return 0;
        }
        default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
