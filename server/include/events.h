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
// At connection close, whatever the close-down mode: the client's event selections (on its
// own windows and on others') and its passive grabs are discarded.
void DiscardClientEventState(ClientRec *client);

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

// ---------------------------------------------------------------------------------------------
// The event layer: filters, delivery, selection, input processing, grabs, focus, the sprite.

struct GrabRec;
struct InputDeviceRec;
struct ScreenRec;
struct CursorRec;
struct QueuedInputRec;

#include "region.h"

// Core event types of the input side.
constexpr int KeyPress = 2;
constexpr int KeyRelease = 3;
constexpr int ButtonPress = 4;
constexpr int ButtonRelease = 5;
constexpr int MotionNotify = 6;
constexpr int EnterNotify = 7;
constexpr int LeaveNotify = 8;
constexpr int FocusIn = 9;
constexpr int FocusOut = 10;
constexpr int KeymapNotify = 11;
constexpr int SelectionNotify = 31;
constexpr int ClientMessage = 33;
constexpr int LASTEvent = 35;

constexpr Mask KeyPressMask = 0x1;
constexpr Mask KeyReleaseMask = 0x2;
constexpr Mask ButtonPressMask = 0x4;
constexpr Mask ButtonReleaseMask = 0x8;
constexpr Mask EnterWindowMask = 0x10;
constexpr Mask LeaveWindowMask = 0x20;
constexpr Mask PointerMotionMask = 0x40;
constexpr Mask PointerMotionHintMask = 0x80;
constexpr Mask ButtonMotionMask = 0x2000;
constexpr Mask KeymapStateMask = 0x4000;
constexpr Mask ExposureMask = 0x8000;
constexpr Mask FocusChangeMask = 0x200000;
constexpr Mask OwnerGrabButtonMask = 0x1000000;
// The device events that a do-not-propagate mask may hold.
constexpr Mask PropagateMask = 0x3f4f;

// Notify modes and details.
constexpr int NotifyNormal = 0;
constexpr int NotifyGrab = 1;
constexpr int NotifyUngrab = 2;
constexpr int NotifyWhileGrabbed = 3;
constexpr int NotifyHint = 1;
constexpr int NotifyAncestor = 0;
constexpr int NotifyVirtual = 1;
constexpr int NotifyInferior = 2;
constexpr int NotifyNonlinear = 3;
constexpr int NotifyNonlinearVirtual = 4;
constexpr int NotifyPointer = 5;
constexpr int NotifyPointerRoot = 6;
constexpr int NotifyDetailNone = 7;

// The event-mask bit a client selects to receive each type (0: only the window's owner).
extern Mask EventFilterTable[128];
extern CARD32 CriticalEventSet[4];
extern Mask HighestEventMaskBit;
void SetMaskForEvent(Mask mask, int type);
void SetCriticalEvent(int type);

// Another client's event selection on a window; a resource of type 8.
struct OtherClientsRec {
    OtherClientsRec *next;
    XID resource;
    Mask mask;
};

// Positive: deliveries; 0 or minus the attempts a grab refused when nobody took them.
int DeliverToWindowClients(WindowRec *window, EventRec *events, int count, Mask filter,
                           GrabRec *grab, int maskIndex);
void SetEventWindowFields(EventRec *event, WindowRec *window, XID child, Bool computeChild);
int PropagateDeviceEvent(WindowRec *window, EventRec *event, GrabRec *grab, WindowRec *stopAt,
                         InputDeviceRec *device, int count);
// A proper ancestor: a window is not its own.
Bool IsAncestor(WindowRec *a, WindowRec *b);
int ProcSendEvent(ClientRec *client);

// Freezing and replay.
constexpr int NOT_GRABBED = 0;
constexpr int THAWED = 1;
constexpr int THAWED_BOTH = 2;
constexpr int FREEZE_NEXT_EVENT = 3;
constexpr int FREEZE_BOTH_NEXT_EVENT = 4;
constexpr int FROZEN_NO_EVENT = 5;
constexpr int FROZEN_WITH_EVENT = 6;

struct QueuedInputRec {
    QueuedInputRec *next;
    InputDeviceRec *device;
    ScreenRec *screen;
    CARD32 months;
    EventRec *events; // right behind this header
    int count;
};
// Input queued while devices are frozen; a bounded queue (the rest is dropped, logged).
constexpr int MaxQueuedInput = 4096;
struct FreezeStateRec {
    QueuedInputRec *head;
    QueuedInputRec **tail;
    int queued;
    InputDeviceRec *replayDevice;
    WindowRec *replayWindow;
    Bool playing;
    TimeStampRec playTime;
};
extern FreezeStateRec frozenInput;

void StartEventLayer();
void SetDeviceFrozen(InputDeviceRec *device, Bool frozen);
// Keeps the events that froze the device, for a replay (growing the buffer must succeed).
void SaveFrozenEvents(InputDeviceRec *device, const EventRec *events, int count);
void RecomputeFreezes();
void ReplayQueuedInput();
void ApplyGrabModes(InputDeviceRec *device, int thisMode, int otherMode);
void DeliverToGrab(EventRec *events, InputDeviceRec *device, Bool deactivateGrab, int count);
void DeliverToFocus(InputDeviceRec *keyboard, EventRec *events, WindowRec *pointerWindow,
                    int count);
void AllowDeviceEvents(ClientRec *client, TimeStampRec time, InputDeviceRec *device,
                       int newState);
// Grab statuses of the grab replies.
constexpr int GrabSuccess = 0;
constexpr int AlreadyGrabbed = 1;
constexpr int GrabInvalidTime = 2;
constexpr int GrabNotViewable = 3;
constexpr int GrabFrozen = 4;
int GrabInputDevice(ClientRec *client, InputDeviceRec *device, int thisMode, int otherMode,
                    XID windowId, int ownerEvents, CARD32 time, Mask mask, int *status);
int ProcGrabPointer(ClientRec *client);
int ProcChangeActivePointerGrab(ClientRec *client);
int ProcUngrabPointer(ClientRec *client);
int ProcGrabKeyboard(ClientRec *client);
int ProcUngrabKeyboard(ClientRec *client);
int ProcAllowEvents(ClientRec *client);

// Focus and crossing events.
void DoCrossingEvents(WindowRec *from, WindowRec *to, int mode);
void DoFocusEvents(InputDeviceRec *device, WindowRec *from, WindowRec *to, int mode);
int SetInputFocus(ClientRec *client, InputDeviceRec *device, XID focusId, int revertTo,
                  CARD32 time, Bool followOK);
void wmgrSetInputFocus(WindowRec *window, int revertTo);
WindowRec *LowestCommonAncestor(WindowRec *a, WindowRec *b);
int ProcSetInputFocus(ClientRec *client);
int ProcGetInputFocus(ClientRec *client);

// The sprite: the one pointer of the server.
struct SpritePosition {
    INT32 x;
    INT32 y;
    ScreenRec *screen;
};
struct SpriteState {
    SpritePosition event;  // the position reported in events
    SpritePosition device; // where the device pointer is
    Box16Rec cursorBox;    // the hot spot stays in here
    Box16Rec motionBox;    // the pointer moves in here; x2, y2 exclusive
    RegionRec *confineShape;
    WindowRec *window; // deepest window under the pointer
    CursorRec *current;
};
extern SpriteState sprite;
// Windows from the root (entry 0) down to the pointer window.
extern WindowRec **spriteTrace;
extern int spriteTraceSize;
extern int spriteTraceGood;

void StartSprite(WindowRec *root);
Bool TrackPointerMotion(EventRec *event);
WindowRec *WindowUnderPoint(int x, int y);
void ConfinePointerToWindow(WindowRec *window, Bool generateEvents);
void ConfineQueuedMotion(QueuedInputRec *entry, WindowRec *window);
void ApplyCursorLimits(CursorRec *cursor, Bool generateEvents, ScreenRec *screen);
void NearestPointInShape(RegionRec *region, int *x, int *y);
void SynthesizeMotion(int x, int y);
Bool PointerGrabConfines();
void MovePointerToScreen(ScreenRec *screen, int x, int y);
void SetSpriteCursor(CursorRec *cursor);
void UpdateSpriteCursor();
int ProcWarpPointer(ClientRec *client);
int ProcQueryPointer(ClientRec *client);
int ProcRecolorCursor(ClientRec *client);
