// The 32-byte X event record; errors travel in the same shape with type 0.
#pragma once

#include "misc.h"

struct EventRec {
    CARD8 bytes[32]; // wire layout, server byte order; read with GetCard16/GetCard32
};
static_assert(sizeof(EventRec) == 32);

// Bit 0x80 of the type byte marks an event produced by SendEvent.
constexpr CARD8 SEND_EVENT_BIT = 0x80;
inline int EventType(const EventRec &ev) {
    return ev.bytes[0] & 0x7F;
}

// ---------------------------------------------------------------------------------------------
// Event delivery and selection, as the window layer calls them.

struct WindowRec;
struct ClientRec;

// Event masks.
constexpr Mask StructureNotifyMask = 0x20000;
constexpr Mask ResizeRedirectMask = 0x40000;
constexpr Mask SubstructureNotifyMask = 0x80000;
constexpr Mask SubstructureRedirectMask = 0x100000;
constexpr Mask VisibilityChangeMask = 0x10000;

// Core event types the window layer sends.
constexpr int VisibilityNotify = 15;
constexpr int CreateNotify = 16;
constexpr int DestroyNotify = 17;
constexpr int UnmapNotify = 18;
constexpr int MapNotify = 19;
constexpr int MapRequest = 20;
constexpr int ReparentNotify = 21;
constexpr int ConfigureNotify = 22;
constexpr int ConfigureRequest = 23;
constexpr int GravityNotify = 24;
constexpr int ResizeRequest = 25;
constexpr int CirculateNotify = 26;
constexpr int CirculateRequest = 27;
constexpr int ColormapNotify = 32;

// Number of deliveries; otherParent is read only for ReparentNotify.
int DeliverWindowEvent(WindowRec *window, EventRec *events, int count, WindowRec *otherParent);
// 2 when nobody selected the filter, 0 when the selector is skipClient or refused, 1 when
// delivered.
int DeliverToFirstSelector(WindowRec *window, EventRec *events, int count, Mask filter,
                           ClientRec *skipClient);
// Events for one client: 1 delivered, 0 not for this client (none, the server's own, gone, or
// the filter not in the mask), -1 held back by another client's grab.
struct GrabRec;
int TryDeliverToClient(ClientRec *client, EventRec *events, int count, Mask mask, Mask filter,
                       GrabRec *grab);
int SelectWindowEvents(WindowRec *window, ClientRec *client, Mask mask);
int SetWindowDontPropagate(WindowRec *window, ClientRec *client, Mask mask,
                           Bool *optionalChanged);
void RecomputeDeliverableMasks(WindowRec *window);
Mask ClientEventMask(WindowRec *window, ClientRec *client);
// Writes the events to the client's output, byte-swapped for a client of the other order.
void SendEventsToClient(ClientRec *client, int count, EventRec *events);
void ForgetWindowEvents(WindowRec *window, Bool freeResources);

// Shared do-not-propagate masks; a window names its slot by index (0 = none).
struct DontPropagateSlot {
    Mask mask;
    CARD32 useCount;
};
extern DontPropagateSlot DontPropagateSlots[8];

// The pointer: re-evaluate the window under it, its confinement, the window's cursor.
void RecheckPointerWindow();
void RecheckConfinement(WindowRec *window);
void WindowCursorChanged(WindowRec *window);
// Time of the last device event; a forced screen saver sets it, counting as activity.
extern TimeStampRec lastDeviceEventTime;
