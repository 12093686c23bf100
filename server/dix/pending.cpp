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

PENDING int FreeOtherClientResource(pointer, XID) {
    return 0;
}
PENDING int FreePassiveGrabResource(pointer, XID) {
    return 0;
}

// What a client's close-down releases in the grab layer.
PENDING void ReleaseClientGrabs(ClientPtr) {}

// The event layer's processors and grab procedures that the core devices carry.
PENDING void QueueFrozenInput(EventRec *, DeviceIntPtr, int) {}
PENDING void ProcessKeyboardInput(EventRec *, DeviceIntPtr, int) {}
PENDING void ProcessPointerInput(EventRec *, DeviceIntPtr, int) {}
PENDING void BeginPointerGrab(DeviceIntPtr, GrabRec *, TimeStampRec, Bool) {}
PENDING void EndPointerGrab(DeviceIntPtr) {}
PENDING void BeginKeyboardGrab(DeviceIntPtr, GrabRec *, TimeStampRec, Bool) {}
PENDING void EndKeyboardGrab(DeviceIntPtr) {}
// Events go to the client as they are, or through the event-swap vector.
PENDING void SendEventsToClient(ClientRec *client, int count, EventRec *events) {
    if (!client->byteSwapped) {
        QueueClientOutput(client, count * 32, events);
        return;
    }
    for (int i = 0; i < count; i++) {
        EventRec swapped;
        EventSwapTable[EventType(events[i])](&events[i], &swapped);
        QueueClientOutput(client, 32, &swapped);
    }
}

// The Shape setting lives with the profile settings, SHAPE itself in its own layer.
PENDING int shapeExtensionSetting = 1;
PENDING void StartShapeExtension() {}

// The back end's remembered window request (none until the back end lands).
PENDING CARD16 hvRememberWindowEvent = 0;
PENDING void hvDoRememberedEvent() {}


// The screen table is the server frame's; programs that link dix without it (tests,
// benchmarks) get this empty one.
PENDING ScreenInfoRec screenInfo;
// The settings the window layer reads (options).
PENDING int noSaveUnders = 0;
PENDING int initialBackingStore = 0;
PENDING int OldBugs = 1;
PENDING int saverPreferBlanking = 1;
PENDING int saverAllowExposures = 1;
// The frame's screen-saver values, for programs that link dix without the frame.
PENDING int saverTimeout = 600000;
PENDING int saverInterval = 600000;
PENDING extern const int defaultScreenSaverTime = 600000;
PENDING extern const int defaultScreenSaverInterval = 600000;
PENDING extern const int defaultScreenSaverBlanking = 1;
PENDING extern const int defaultScreenSaverAllowExposures = 1;

// Event delivery, selection and the sprite.
PENDING DontPropagateSlot DontPropagateSlots[8];
PENDING TimeStampRec lastDeviceEventTime;
PENDING int DeliverWindowEvent(WindowRec *, EventRec *, int, WindowRec *) {
    return 0;
}
PENDING int DeliverToFirstSelector(WindowRec *, EventRec *, int, Mask, ClientRec *) {
    return 2;
}
// Until the event layer lands: the events go straight to a live client, numbered with its
// sequence number.
PENDING int TryDeliverToClient(ClientRec *client, EventRec *events, int count, Mask mask,
                               Mask filter, GrabRec *) {
    if (!client || client == clientTable[0] || client->gone) return 0;
    if (filter && !(mask & filter)) return 0;
    for (int i = 0; i < count; i++)
        PutCard16(events[i].bytes, 2, static_cast<CARD16>(client->sequenceNumber));
    SendEventsToClient(client, count, events);
    return 1;
}
PENDING int SelectWindowEvents(WindowRec *window, ClientRec *, Mask mask) {
    window->eventMask = mask;
    return 0;
}
PENDING int SetWindowDontPropagate(WindowRec *, ClientRec *, Mask, Bool *) {
    return 0;
}
PENDING void RecomputeDeliverableMasks(WindowRec *) {}
PENDING Mask ClientEventMask(WindowRec *window, ClientRec *) {
    return window->eventMask;
}
PENDING void ForgetWindowEvents(WindowRec *, Bool) {}
PENDING void RecheckPointerWindow() {}
PENDING void RecheckConfinement(WindowRec *) {}
PENDING void WindowCursorChanged(WindowRec *) {}

// Every key may be a modifier.
PENDING Bool LegalModifier(unsigned, InputDeviceRec *) {
    return TRUE;
}

// The back end's colour hook.
PENDING void hvRestoreDefaultColorCell(ColormapPtr, Pixel) {}

// The back end's window hooks.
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

// The back end makes its colormaps through the colormap layer.
PENDING int CreateColormap(XID, ScreenPtr, VisualPtr, ColormapPtr *out, int, int) {
    *out = nullptr;
    return Success;
}
