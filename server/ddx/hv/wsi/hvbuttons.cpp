// Mouse buttons: HaloView's button messages become X presses and releases (on a two-button
// mouse both buttons pressed together make the middle one), and the client window holds the
// pointer capture while a button is down or an X client grabs the pointer.
#include "xio.h"

int16_t hvCaptureCount;

namespace {

constexpr ULONG ButtonTimer = 1;
constexpr ULONG ChordMs = 200;
constexpr int MaxCaptureCount = 4;

// Three-button mode: presses not sent yet (bit 0 is X button 1).
uint8_t pendingPresses;
// Two-button mode: the chord machine's state, 0 to 8.
int chordState;
// X buttons sent down and not up yet (bit 0 is X button 1).
uint8_t sentDown;
// The client window whose button messages run the timer and the machine.
HWND buttonWindow;
HWND capturedWindow;
int savedRaise;
bool raiseSaved;
int16_t xPointerGrab, xKeyboardGrab;

BOOL doWinSetCapture(HWND desktop, HWND window) {
    return hvMouseCapture ? WinSetCapture(desktop, window) : TRUE;
}

HWND doWinQueryCapture(HWND desktop) {
    return hvMouseCapture ? WinQueryCapture(desktop) : 0;
}

void SaveRaise() {
    if (raiseSaved) return;
    savedRaise = Raise;
    raiseSaved = true;
    Raise = 0;
}

// Only a mode that was saved is put back.
void RestoreRaise() {
    if (!raiseSaved) return;
    Raise = savedRaise;
    raiseSaved = false;
}

void StartTimer(HWND client, ULONG ms) {
    buttonWindow = client;
    WinStartTimer(hvAnchorBlock, client, ButtonTimer, ms);
}

void StopTimer() {
    if (buttonWindow) WinStopTimer(hvAnchorBlock, buttonWindow, ButtonTimer);
}

// The root position of a message's pointer position in the client window.
struct RootPoint {
    int x, y;
};
RootPoint ToRoot(const hvWindowInfo *info, MPARAM mp1) {
    const ULONG pos = ULONG(uintptr_t(mp1));
    return {info->PS.x + int16_t(pos & 0xFFFF), int(info->AY) - int16_t(pos >> 16)};
}

void SendButton(int button, int direction, int x, int y) {
    const uint8_t bit = uint8_t(1u << (button - 1));
    sentDown = direction ? uint8_t(sentDown | bit) : uint8_t(sentDown & ~bit);
    hvSendInputRecord(XIO_MOUSE, XE_BUTTON, button, direction, CARD32(button), x, y);
}

void SendAt(int button, int direction, RootPoint p) {
    SendButton(button, direction, p.x, p.y);
}

void FlushPendingPresses() {
    for (int button = 1; button <= 3; ++button) {
        const uint8_t bit = uint8_t(1u << (button - 1));
        if (!(pendingPresses & bit)) continue;
        pendingPresses = uint8_t(pendingPresses & ~bit);
        SendButton(button, 1, hvLastPointerX, hvLastPointerY);
    }
}

bool ThreeButtonMode() {
    return hvDisplayInfo.mouseButtons == 3;
}

// The X button of a three-button message (1, 2 or 3 of WM_BUTTONn).
int ThreeButtonX(int halo) {
    if (halo == 1) return 1;
    const bool swap = hvSwapButtonFix != 0;
    return (halo == 2) != swap ? 2 : 3;
}

// The two-button machine. Left and right are HaloView buttons 1 and 2.
void ChordPress(HWND client, bool left, RootPoint p) {
    switch (chordState) {
        case 0:
            StartTimer(client, ChordMs);
            chordState = left ? 1 : 2;
            break;
        case 1:
        case 2:
            if (left == (chordState == 1)) break;
            StopTimer();
            SendAt(2, 1, p);
            chordState = 5;
            break;
        case 3:
            if (left) break;
            SendAt(3, 1, p);
            chordState = 8;
            break;
        case 4:
            if (!left) break;
            SendAt(1, 1, p);
            chordState = 8;
            break;
        case 6:
        case 7:
            if (left != (chordState == 6)) break;
            SendAt(2, 1, p);
            chordState = 5;
            break;
        default: break;
    }
}

void ChordRelease(bool left, RootPoint p) {
    switch (chordState) {
        case 1:
        case 2: {
            if (left != (chordState == 1)) break;
            StopTimer();
            const int button = left ? 1 : 3;
            SendAt(button, 1, p);
            SendAt(button, 0, p);
            chordState = 0;
            break;
        }
        case 3:
        case 4:
            if (left != (chordState == 3)) break;
            SendAt(left ? 1 : 3, 0, p);
            chordState = 0;
            break;
        case 5:
            SendAt(2, 0, p);
            chordState = left ? 6 : 7;
            break;
        case 6:
        case 7:
            if (left == (chordState == 6)) break;
            chordState = 0;
            break;
        case 8:
            SendAt(left ? 1 : 3, 0, p);
            chordState = left ? 4 : 3;
            break;
        default: break;
    }
}

// Forgets the buttons of a client window that has gone or hidden: presses not sent are
// dropped and the ones sent are released, so that no X button stays down for ever.
void ResetButtons() {
    StopTimer();
    buttonWindow = 0;
    pendingPresses = 0;
    chordState = 0;
    for (int button = 1; button <= 3; ++button)
        if (sentDown & (1u << (button - 1))) SendButton(button, 0, hvLastPointerX, hvLastPointerY);
}

void changeButtonStateDown(HWND client, hvWindowInfo *info, int halo, MPARAM mp1) {
    const RootPoint p = ToRoot(info, mp1);
    if (ThreeButtonMode()) {
        if (!pendingPresses) StartTimer(client, 0);
        pendingPresses = uint8_t(pendingPresses | (1u << (ThreeButtonX(halo) - 1)));
        return;
    }
    if (halo != 3) ChordPress(client, halo == 1, p);
}

void changeButtonStateUp(hvWindowInfo *info, int halo, MPARAM mp1) {
    const RootPoint p = ToRoot(info, mp1);
    if (ThreeButtonMode()) {
        if (pendingPresses) {
            StopTimer();
            FlushPendingPresses();
        }
        SendAt(ThreeButtonX(halo), 0, p);
        return;
    }
    if (halo != 3) ChordRelease(halo == 1, p);
}

void changeButtonStateTimeout() {
    StopTimer();
    if (ThreeButtonMode()) {
        FlushPendingPresses();
        return;
    }
    if (chordState == 1) {
        SendButton(1, 1, hvLastPointerX, hvLastPointerY);
        chordState = 3;
    } else if (chordState == 2) {
        SendButton(3, 1, hvLastPointerX, hvLastPointerY);
        chordState = 4;
    }
}

// 1 when the capture could not be taken.
int didNotCapture(HWND window) {
    if (hvCaptureCount > MaxCaptureCount) {
        if (traceEnabled) ErrorF("didNotCapture error: cnt>%d\n", MaxCaptureCount);
        hvCaptureCount = MaxCaptureCount;
    } else if (hvCaptureCount < 0) {
        hvCaptureCount = 0;
        return 0;
    }
    if (hvCaptureCount == 0) {
        if (!doWinSetCapture(HWND_DESKTOP, window)) {
            if (traceEnabled) ErrorF("didNotCapture could not capture pointer\n");
            return 1;
        }
        // While the capture lasts further presses are handled here, not by the desktop.
        SaveRaise();
        capturedWindow = window;
        return 0;
    }
    if (capturedWindow != window) {
        if (!doWinSetCapture(HWND_DESKTOP, 0))
            hvReportRoutineError("didNotCapture", "WinSetCapture NULLHANDLE");
        if (!doWinSetCapture(HWND_DESKTOP, window))
            hvReportRoutineError("didNotCapture", "WinSetCapture hwnd");
        capturedWindow = window;
    }
    return 0;
}

void hvGrabPointer(HWND client) {
    didNotCapture(client);
    ++hvCaptureCount;
}

void hvUngrabPointer() {
    if (hvCaptureCount <= 0) {
        if (traceEnabled) ErrorF("hvUngrabPointer error: cnt=%d\n", hvCaptureCount);
        hvCaptureCount = 0;
        doWinSetCapture(HWND_DESKTOP, 0);
        capturedWindow = 0;
        RestoreRaise();
        return;
    }
    if (--hvCaptureCount == 0) {
        RestoreRaise();
        doWinSetCapture(HWND_DESKTOP, 0);
        capturedWindow = 0;
    } else if (!doWinQueryCapture(HWND_DESKTOP)) {
        if (traceEnabled) ErrorF("hvUngrabPointer: no hwnd grabbed but cnt==%d\n", hvCaptureCount);
        hvCaptureCount = 0;
        capturedWindow = 0;
        RestoreRaise();
    }
}

// TRUE keeps a press from the desktop's default processing (activate and raise).
bool skipClickToRaise(WindowPtr window) {
    return window->overrideRedirect || Raise == 0;
}

void checkClickToFocus(WindowPtr window, HWND client) {
    if (window->overrideRedirect || Raise != 0) return;
    hvHighlightWindow(client, TRUE);
    hvFocusChange(window, client, TRUE);
}

} // namespace

// A motion never overtakes a press held for the timer tick: the press goes first, where the
// pointer was.
void hvSendPendingPresses() {
    if (!ThreeButtonMode() || !pendingPresses) return;
    StopTimer();
    FlushPendingPresses();
}

MRESULT hvMouseButtonMessage(HWND client, WindowPtr window, hvWindowInfo *info, ULONG msg,
                             MPARAM mp1, MPARAM mp2) {
    int halo = 0;
    bool down = true;
    switch (msg) {
        case WM_BUTTON1DOWN: case WM_BUTTON1DBLCLK: halo = 1; break;
        case WM_BUTTON2DOWN: case WM_BUTTON2DBLCLK: halo = 2; break;
        case WM_BUTTON3DOWN: case WM_BUTTON3DBLCLK: halo = 3; break;
        case WM_BUTTON1UP: halo = 1, down = false; break;
        case WM_BUTTON2UP: halo = 2, down = false; break;
        case WM_BUTTON3UP: halo = 3, down = false; break;
        case WM_TIMER:
            if ((ULONG(uintptr_t(mp1)) & 0xFFFF) != ButtonTimer) break;
            changeButtonStateTimeout();
            return 0;
        default: break;
    }
    if (!halo || !window || !info || notValid(window, client, "WM_BUTTON"))
        return WinDefWindowProc(client, msg, mp1, mp2);
    const bool skip = skipClickToRaise(window);
    if (down) {
        if (skip) {
            checkClickToFocus(window, client);
            changeButtonStateDown(client, info, halo, mp1);
            hvGrabPointer(client);
            return MRESULT(TRUE);
        }
        hvGrabPointer(client);
        changeButtonStateDown(client, info, halo, mp1);
        return WinDefWindowProc(client, msg, mp1, mp2);
    }
    changeButtonStateUp(info, halo, mp1);
    hvUngrabPointer();
    return skip ? MRESULT(TRUE) : WinDefWindowProc(client, msg, mp1, mp2);
}

void maybeUngrabHwnd(HWND client) {
    if (client && client == buttonWindow) ResetButtons();
    if (!client || client != capturedWindow) return;
    doWinSetCapture(HWND_DESKTOP, 0);
    capturedWindow = 0;
    RestoreRaise();
    if (hvCaptureCount > 0) hvCaptureCount = xPointerGrab ? 1 : 0;
}

Bool dixCannotGrabHVPointer() {
    return hvCaptureCount <= 0 && doWinQueryCapture(HWND_DESKTOP) != 0;
}

void dixGrabHVPointer(WindowPtr grabWindow) {
    const HWND client = grabWindow ? hvWindowInfoPtr(grabWindow)->hwnd : 0;
    if (xPointerGrab) {
        // The grab moved to another window.
        if (client != capturedWindow) didNotCapture(client);
        return;
    }
    didNotCapture(client);
    ++hvCaptureCount;
    xPointerGrab = 1;
}

void dixUngrabHVPointer() {
    if (!xPointerGrab) {
        if (traceEnabled) ErrorF("dixUngrabHVPointer error: already ungrabbed\n");
        return;
    }
    hvUngrabPointer();
    xPointerGrab = 0;
}

void dixGrabHVKeyboard(WindowPtr) {
    if (!xKeyboardGrab) xKeyboardGrab = 1;
}

void dixUngrabHVKeyboard() {
    if (!xKeyboardGrab) {
        if (traceEnabled) ErrorF("dixUngrabHVKeyboard error: already ungrabbed\n");
        return;
    }
    xKeyboardGrab = 0;
}
