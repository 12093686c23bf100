// Stand-ins for routines of layers that are not built yet. Each is weak: the real
// definition, once its layer exists, takes its place without touching this file; delete a
// stand-in here when its layer lands.
#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "ddxhooks.h"
#include "events.h"
#include "extension.h"
#include "gc.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

#define PENDING __attribute__((weak))


// The back end's focus and grab hooks.
PENDING void hvDoFocusEvents(WindowPtr, WindowPtr, WindowPtr, int) {}
PENDING Bool dixCannotGrabHVPointer() {
    return FALSE;
}
PENDING void dixGrabHVPointer(WindowPtr) {}
PENDING void dixUngrabHVPointer() {}
PENDING void dixGrabHVKeyboard(WindowPtr) {}
PENDING void dixUngrabHVKeyboard() {}

// The back end's remembered window request, for programs that link the protocol core alone
// (the real one lives beside the frame procedure, which every program with frames loads).
PENDING CARD16 hvRememberWindowEvent = 0;
PENDING void hvDoRememberedEvent() {}


// The screen table is the server frame's; programs that link dix without it (tests,
// benchmarks) get this empty one.
PENDING ScreenInfoRec screenInfo;
PENDING PaddingInfo pixmapPadding[33];
PENDING int saverPreferBlanking = 1;
PENDING int saverAllowExposures = 1;
// The frame's screen-saver values, for programs that link dix without the frame.
PENDING int saverTimeout = 600000;
PENDING int saverInterval = 600000;
PENDING extern const int defaultScreenSaverTime = 600000;
PENDING extern const int defaultScreenSaverInterval = 600000;
PENDING extern const int defaultScreenSaverBlanking = 1;
PENDING extern const int defaultScreenSaverAllowExposures = 1;

// Every key may be a modifier (the back end's keyboard code defines it for the server).
PENDING Bool LegalModifier(unsigned, InputDeviceRec *) {
    return TRUE;
}

// The back end's colour hook.
PENDING void hvRestoreDefaultColorCell(ColormapPtr, Pixel) {}

// The back end's window hooks. The real ones live in the object of the screen's window
// procedures, so every program that makes the back end's screen has them; these serve the
// programs that link the protocol core alone.
PENDING CARD8 hvAllowExposures = 1;
PENDING int hvFakeWindowFlag = 0;
PENDING void hvTransforms(WindowPtr) {}
PENDING void hvAdjustTopLevelWindow(WindowPtr) {}
PENDING void hvChangeZOrder(WindowPtr, WindowPtr, WindowPtr, Bool) {}
PENDING void hvCheckHVZOrder(WindowPtr, Mask, int) {}
PENDING void hvReparentWindow(WindowPtr, WindowPtr, int, int, ClientPtr, Bool, WindowPtr) {}
PENDING int hvRedirectMapWindow(WindowPtr, XID, ClientPtr) {
    return 0;
}
PENDING int hvRedirectConfigureWindow(WindowPtr, Mask, XID *, ClientPtr) {
    return 0;
}
PENDING void hvSetWithdrawnState(WindowPtr) {}

// The clipboard and selection bridge.
PENDING int hvSelectionEventHook(WindowPtr, EventRec *) {
    return 0;
}
PENDING void hvSelectionOwnerQueried(Atom, XID) {}
PENDING void hvClipboardToCutBuffer(WindowPtr, Atom) {}
PENDING int hvRedirectMapSubwindows(WindowPtr, XID, ClientPtr) {
    return 0;
}

// The integration's keyboard tables, window and clipboard hooks for the control window.
PENDING int SetKeyboardType(int code) {
    return code == 101 || code == 102 || code == 106 || code == 107 || code == 124 ? 0 : -1;
}
PENDING void hvRaiseOrLower(CARD32, int) {}
PENDING void hvRefreshMsg(CARD32) {}
PENDING void hvPropertyToClipboard(WindowPtr, Atom, int, int, int) {}
PENDING int hvChangeTextProperty(WindowPtr, Atom, int, const char *, int) {
    return 0;
}
PENDING int hvSetSelectionOwner(Atom, Bool) {
    return 0;
}
PENDING void hvInternClipboardAtom() {}
PENDING void hvResetSelectionSlots() {}
PENDING hvSelectionSlotRec hvSelectionSlot[4];
PENDING Atom hvClipboardAtom = 0;
