// Grab records: every grab of the server, active or passive, is one GrabRec.
#pragma once

#include "misc.h"

struct InputDeviceRec;
struct WindowRec;
struct CursorRec;

// 256 bits: value n is bit n % 32 of word n / 32.
struct DetailMask {
    CARD32 words[8];
};

// A detail whose exact value is "any" (AnyModifier 0x8000, AnyKey/AnyButton 0) covers every
// value when it has no mask, else exactly the values whose bits are set in the mask.
struct GrabDetail {
    CARD16 exact;
    DetailMask *mask; // null when no value was taken out
};

constexpr CARD16 AnyModifierDetail = 0x8000;

struct GrabRec {
    GrabRec *next;          // the window's passive-grab list; unused by active grabs
    XID resource;           // only the client bits are compared
    InputDeviceRec *device; // the grabbed device
    WindowRec *window;      // the grab window
    unsigned ownerEvents : 1;
    unsigned keyboardMode : 1; // 0 synchronous, 1 asynchronous
    unsigned pointerMode : 1;
    unsigned coreGrab : 1; // the device is the core keyboard or pointer
    unsigned coreMods : 1; // the modifier device is a core device
    CARD8 type;            // KeyPress or ButtonPress for a passive grab
    GrabDetail modifiersDetail;
    InputDeviceRec *modifierDevice; // always the core keyboard
    GrabDetail detail;              // key code or button
    WindowRec *confineTo;           // or null
    CursorRec *cursor;              // one reference held, or null
    Mask eventMask;
};
typedef GrabRec *GrabPtr;

struct ClientRec;
struct EventRec;

GrabRec *NewGrab(int client, InputDeviceRec *device, WindowRec *window, Mask eventMask,
                 Bool ownerEvents, int keyboardMode, int pointerMode,
                 InputDeviceRec *modifierDevice, unsigned modifiers, int type, unsigned detail,
                 WindowRec *confineTo, CursorRec *cursor);
void DisposeGrab(GrabRec *grab);
DetailMask *MaskWithoutDetail(const DetailMask *mask, unsigned value);
Bool DetailCovers(const GrabDetail &first, const GrabDetail &second, unsigned any);
Bool GrabCovers(const GrabRec *first, const GrabRec *second);
Bool GrabsOverlap(const GrabRec *first, const GrabRec *second);
// Success, BadAccess or BadAlloc; the grab is the window's (or freed) afterwards.
int AddPassiveGrab(GrabRec *grab);
// FALSE when memory ran out; nothing changed then.
Bool RemovePassiveGrab(GrabRec *pattern);
Bool TryPassiveGrabsOnWindow(WindowRec *window, InputDeviceRec *device, EventRec *event,
                             int count);
Bool FindPassiveGrab(InputDeviceRec *device, EventRec *event, int firstIndex, int count);
// The grab window, the confine-to window and the cursor of a GrabPointer or GrabButton request
// (ids at bytes 4, 12 and 16; 0 is none for the last two), looked up in that order.
int LookupGrabTargets(ClientRec *client, const CARD8 *request, WindowRec **window,
                      WindowRec **confineTo, CursorRec **cursor);
int ProcGrabKey(ClientRec *client);
int ProcUngrabKey(ClientRec *client);
int ProcGrabButton(ClientRec *client);
int ProcUngrabButton(ClientRec *client);
