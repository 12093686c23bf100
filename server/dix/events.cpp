// Event masks and delivery: which clients receive an event, the walk of device events up the
// tree, structure events to a window and its parent, event selections, SendEvent, and what a
// window leaves behind when it is unmapped or destroyed.
#include <cstring>
#include <vector>

#include "client.h"
#include "ddxhooks.h"
#include "events.h"
#include "extension.h"
#include "grab.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

// Decides which clients get an event and writes it to them in their own byte order. Device events
// climb from a window through its parents in PropagateDeviceEvent, while structure events go to a
// window and its parent in DeliverWindowEvent. Both end in DeliverToWindowClients, which offers
// the event to the window's owner and then to the other selecting clients through
// TryDeliverToClient. Selections live on the windows, and RecomputeDeliverableMasks has to run
// after a change to them, because the climb trusts the cached deliverblEvt. The pointer's hint
// window and the shared don't-propagate slots are state that delivery, selection and window
// teardown all touch.
constexpr Mask StructureAndSubstructure = 0xa0000;
constexpr Mask CantBeFiltered = 0x80000000; // no selection can hold it

// Indexed by event code without the send-event bit. A zero entry means that no selection governs
// the event, and DeliverToWindowClients then offers it to the window's owner alone.
Mask EventFilterTable[128] = {
    CantBeFiltered, CantBeFiltered, // error, reply
    KeyPressMask, KeyReleaseMask, ButtonPressMask, ButtonReleaseMask, PointerMotionMask,
    EnterWindowMask, LeaveWindowMask, FocusChangeMask, FocusChangeMask, KeymapStateMask,
    ExposureMask, 0, 0, VisibilityChangeMask,
    0x80000,                   // CreateNotify
    StructureAndSubstructure,  // DestroyNotify
    StructureAndSubstructure,  // UnmapNotify
    StructureAndSubstructure,  // MapNotify
    SubstructureRedirectMask,  // MapRequest
    StructureAndSubstructure,  // ReparentNotify
    StructureAndSubstructure,  // ConfigureNotify
    SubstructureRedirectMask,  // ConfigureRequest
    StructureAndSubstructure,  // GravityNotify
    ResizeRedirectMask,        // ResizeRequest
    StructureAndSubstructure,  // CirculateNotify
    SubstructureRedirectMask,  // CirculateRequest
    0x400000,                  // PropertyNotify
    0, 0, 0,                   // selection events
    0x800000,                  // ColormapNotify
    0, 0,                      // ClientMessage, MappingNotify
};
// One bit for each of the 128 event codes, 32 to a word: code 35 is bit 3 of word 1.
CARD32 CriticalEventSet[4] = {(1u << KeyPress) | (1u << KeyRelease) | (1u << ButtonPress) |
                                  (1u << ButtonRelease),
                              0, 0, 0};
Mask HighestEventMaskBit = OwnerGrabButtonMask;
// Don't-propagate masks shared between windows, each with a count of the windows using it. A
// window stores only the slot's index; index 0 means an empty mask and is never handed out or
// counted.
DontPropagateSlot DontPropagateSlots[8];

// Core codes are refused, so the entries below LASTEvent keep the values of the initializer.
void SetMaskForEvent(Mask mask, int type) {
    if (type < LASTEvent || type > 127) FatalError("SetMaskForEvent: bogus event number");
    EventFilterTable[type] = mask;
}

void SetCriticalEvent(int type) {
    if (type < 0 || type >= 128) FatalError("SetCriticalEvent: bogus event number");
    CriticalEventSet[type >> 5] |= 1u << (type & 31);
}

static bool IsCritical(int type) {
    return CriticalEventSet[type >> 5] & (1u << (type & 31));
}

// The test is strict: the walk starts at b's parent, so a window is not its own ancestor, and a
// null b gives FALSE.
Bool IsAncestor(WindowRec *a, WindowRec *b) {
    for (b = b ? b->parent : nullptr; b; b = b->parent)
        if (b == a) return TRUE;
    return FALSE;
}

static bool SameClient(XID resource, ClientRec *client) {
    return (resource & RESOURCE_CLIENT_MASK) == client->idBase;
}

// The index taken from an XID can lie beyond the client table, so it is checked first. The result
// may be null, which TryDeliverToClient accepts.
static ClientRec *ClientOf(XID resource) {
    int index = CLIENT_ID(resource);
    return index < MAXCLIENTS ? clientTable[index] : nullptr;
}

static Mask OtherMasks(WindowRec *w) {
    return w->windOpt ? w->windOpt->otherMasks : 0;
}

static OtherClientsRec *OtherClients(WindowRec *w) {
    return w->windOpt ? w->windOpt->otherClientList : nullptr;
}

// Once a window has an optional record, the mask there wins over the slot. SetWindowDontPropagate
// therefore has to update both.
static Mask DontPropagateMaskOf(WindowRec *w) {
    return w->windOpt ? w->windOpt->noPropagateMask : DontPropagateSlots[w->dontPropagate].mask;
}

// Returns a reference so that callers can both read and set the hint window. Without a pointer
// that has axes they get a stand-alone null, reset on each call, so whatever was written to it is
// forgotten.
static WindowRec *&HintWindow() {
    static WindowRec *none = nullptr;
    if (corePointer && corePointer->axisClass) return corePointer->axisClass->hintWindow;
    none = nullptr;
    return none;
}

// ---------------------------------------------------------------------------------------------
// Writing events to clients.

void SendEventsToClient(ClientRec *client, int count, EventRec *events) {
    if (!client->byteSwapped) {
        QueueClientOutput(client, count * 32, events);
        return;
    }
    // Swapping is done into a copy, one event at a time, because the same events may still be
    // offered to other clients. Events ahead of one that cannot be swapped have already been
    // queued.
    for (int i = 0; i < count; i++) {
        EventSwapPtr swap = EventSwapTable[EventType(events[i])];
        if (swap == nullptr || swap == static_cast<EventSwapPtr>(NotImplemented)) {
            // The client could not read the bytes in our order; the slot logs and closes it.
            EventRec unused;
            NotImplemented(&events[i], &unused);
            MarkClientForClose(client);
            return;
        }
        EventRec swapped;
        swap(&events[i], &swapped);
        QueueClientOutput(client, 32, &swapped);
    }
}

// Returns 1 if the client took the events, 0 if it may not or did not ask to have them, and -1 if
// a grab belongs to another client. A zero filter skips the mask test. The events are modified in
// place, so each call must set again whatever depends on the client.
int TryDeliverToClient(ClientRec *client, EventRec *events, int count, Mask mask, Mask filter,
                       GrabRec *grab) {
    int type = events[0].bytes[0];
    auto trace = [&](const char *what) {
        if (traceEnabled)
            ErrorF("Event([%d, %d], mask=0x%lx), client=%d%s", type, events[0].bytes[1],
                   static_cast<unsigned long>(mask), client ? client->index : -1, what);
    };
    // Client 0 is the server itself and has no connection to write to.
    if (!client || client == clientTable[0] || client->gone || (filter && !(mask & filter))) {
        trace(" not delivered\n");
        return 0;
    }
    if (grab && !SameClient(grab->resource, client)) {
        trace(" notify caller\n");
        return -1;
    }
    // The code is compared with its send-event bit still in place, so motion sent through
    // SendEvent is not subject to hints.
    if (type == MotionNotify) {
        if (mask & PointerMotionHintMask) {
            WindowRec *hint = HintWindow();
            // This window already got its hint, so the motion is dropped but counted as delivered.
            // Returning 0 would let the event climb to the parent as if nobody wanted it.
            if (hint && hint->drawable.id == GetCard32(events[0].bytes, 12)) {
                trace(" pretend it was delivered\n");
                return 1;
            }
            events[0].bytes[1] = NotifyHint;
        } else {
            // An earlier client in the same round may have left NotifyHint in this byte.
            events[0].bytes[1] = 0;
        }
    }
    int plain = type & 0x7f;
    // KeymapNotify has no sequence number; its bytes 1 to 31 are all key bits, and writing here
    // would corrupt them.
    if (plain != KeymapNotify)
        for (int i = 0; i < count; i++)
            PutCard16(events[i].bytes, 2, static_cast<CARD16>(client->sequenceNumber));
    if (IsCritical(plain)) MarkCriticalOutput();
    SendEventsToClient(client, count, events);
    trace(" delivered\n");
    return 1;
}

// Returns the number of clients that took the events, or, if none did, minus the number refused
// because of the grab. Two takers and one refusal give 2; one refusal alone gives -1.
// PropagateDeviceEvent relies on the sign to tell a refusal from a lack of interest.
int DeliverToWindowClients(WindowRec *window, EventRec *events, int count, Mask filter,
                           GrabRec *grab, int) {
    int type = events[0].bytes[0];
    int delivered = 0, refused = 0;
    ClientRec *lastClient = nullptr;
    Mask lastMask = 0;
    auto tally = [&](ClientRec *client, Mask mask) {
        int r = TryDeliverToClient(client, events, count, mask, filter, grab);
        if (r > 0) {
            delivered++;
            lastClient = client;
            lastMask = mask;
        } else if (r < 0) {
            refused++;
        }
    };
    // The owner's mask is in the window itself, those of the others in the list. Codes with bit
    // 0x40 are extension events: with a filter they reach nobody here, without one they still go
    // to the owner.
    if (filter == 0 || !(type & 0x40)) {
        if (filter && !((window->eventMask | OtherMasks(window)) & filter)) return 0;
        tally(ClientOf(window->drawable.id), window->eventMask);
    }
    if (filter) {
        if (type & 0x40) return 0;
        for (OtherClientsRec *o = OtherClients(window); o; o = o->next)
            tally(ClientOf(o->resource), o->mask);
    }
    // A delivered press starts a grab for the client that took it, so that the matching release
    // goes there too. SelectWindowEvents lets just one client select ButtonPress on a window, so
    // lastClient is not ambiguous. A press from SendEvent has the send-event bit in type and
    // starts no grab.
    if (type == ButtonPress && delivered && !grab && corePointer) {
        GrabRec automatic;
        std::memset(&automatic, 0, sizeof automatic);
        automatic.device = corePointer;
        // TryDeliverToClient compares only the client bits of the grab's resource, so the client's
        // idBase is enough.
        automatic.resource = lastClient->idBase;
        automatic.window = window;
        automatic.ownerEvents = (lastMask & OwnerGrabButtonMask) ? 1 : 0;
        // Mode 1 is GrabModeAsync: neither device is frozen by this grab.
        automatic.keyboardMode = 1;
        automatic.pointerMode = 1;
        automatic.coreGrab = 1;
        automatic.eventMask = lastMask;
        corePointer->activateGrab(corePointer, &automatic, serverTime, TRUE);
    } else if (type == MotionNotify && delivered) {
        // Set only after all clients of the window were served; set earlier, it would swallow the
        // motion for the next client that asked for hints.
        HintWindow() = window;
    }
    return delivered ? delivered : -refused;
}

// Offers the events to one selecting client at most. The result 2 means nobody selects them, while
// 0 means that the selector is skipClient or could not be written to, so a caller can tell the two
// apart.
int DeliverToFirstSelector(WindowRec *window, EventRec *events, int count, Mask filter,
                           ClientRec *skipClient) {
    if (window->eventMask & filter) {
        ClientRec *owner = ClientOf(window->drawable.id);
        if (owner == skipClient) return 0;
        return TryDeliverToClient(owner, events, count, window->eventMask, filter, nullptr);
    }
    for (OtherClientsRec *o = OtherClients(window); o; o = o->next) {
        if (!(o->mask & filter)) continue;
        ClientRec *client = ClientOf(o->resource);
        if (client == skipClient) return 0;
        return TryDeliverToClient(client, events, count, o->mask, filter, nullptr);
    }
    return 2;
}

// Fills in the part of a device event that depends on the window receiving it: root at byte 8,
// event window at 12, child at 16, window-relative position at 24 and 26, same-screen flag at 30.
// The root position at 20 and 22 must already be there.
void SetEventWindowFields(EventRec *event, WindowRec *window, XID child, Bool computeChild) {
    if (computeChild && spriteTraceGood > 0) {
        // Climbs from the deepest window under the pointer until just below the given window,
        // which yields its direct child on that path. If the given window is itself the deepest,
        // the child is 0; if it is not on the path, the caller's child stands.
        for (WindowRec *w = spriteTrace[spriteTraceGood - 1]; w; w = w->parent) {
            if (w == window) {
                child = 0;
                break;
            }
            if (w->parent == window) {
                child = w->drawable.id;
                break;
            }
        }
    }
    PutCard32(event->bytes, 8, spriteTraceGood > 0 ? spriteTrace[0]->drawable.id : 0);
    PutCard32(event->bytes, 12, window->drawable.id);
    if (sprite.event.screen == window->drawable.screen) {
        event->bytes[30] = 1;
        PutCard32(event->bytes, 16, child);
        int rootX = static_cast<INT16>(GetCard16(event->bytes, 20));
        int rootY = static_cast<INT16>(GetCard16(event->bytes, 22));
        // With the pointer at root x 300 and the window at x 120, the event gets x 180. A pointer
        // left of the window gives a negative value.
        PutCard16(event->bytes, 24, static_cast<CARD16>(rootX - window->drawable.x));
        PutCard16(event->bytes, 26, static_cast<CARD16>(rootY - window->drawable.y));
    } else {
        event->bytes[30] = 0;
        PutCard32(event->bytes, 16, 0);
        PutCard16(event->bytes, 24, 0);
        PutCard16(event->bytes, 26, 0);
    }
}

// Climbs from the window towards the root and stops at the first window where a client takes the
// event, returning the number of takers. A refusal because of the grab also ends the climb, but is
// returned as 0.
int PropagateDeviceEvent(WindowRec *window, EventRec *event, GrabRec *grab, WindowRec *stopAt,
                         InputDeviceRec *, int count) {
    int type = event->bytes[0] & 0x7f;
    Mask filter = EventFilterTable[type];
    if (type & 0x40) return 0; // no per-device selections: nobody takes extension events
    // deliverblEvt already includes what ancestors select and may receive from here, so one test
    // saves a fruitless climb.
    if (!(window->deliverblEvt & filter)) return 0;
    XID child = 0;
    for (WindowRec *w = window; w; w = w->parent) {
        int r = 0;
        if ((w->eventMask | OtherMasks(w)) & filter) {
            SetEventWindowFields(event, w, child, FALSE);
            r = DeliverToWindowClients(w, event, count, filter, grab, 0);
            if (r > 0) return r;
        }
        // stopAt is inclusive: it gets its own chance before the climb ends. A don't-propagate
        // mask works the same way, blocking the way up but not delivery to the window that has it.
        if (r < 0 || w == stopAt || (DontPropagateMaskOf(w) & filter)) return 0;
        // The parent's event names the window it came up from as child; at the starting window the
        // child is 0.
        child = w->drawable.id;
    }
    return 0;
}

int DeliverWindowEvent(WindowRec *window, EventRec *events, int count, WindowRec *otherParent) {
    if (count == 0) return 0;
    int type = events[0].bytes[0] & 0x7f;
    Mask filter = EventFilterTable[type];
    // Bytes 4 to 7 name the window the event is reported to. CreateNotify has its parent there,
    // which must stay.
    if ((filter & SubstructureNotifyMask) && type != CreateNotify)
        PutCard32(events[0].bytes, 4, window->drawable.id);
    // Only events selectable both on the window and on its parent need the separate rounds below;
    // the combined mask would also reach clients that selected the other half.
    if (filter != StructureAndSubstructure)
        return DeliverToWindowClients(window, events, count, filter, nullptr, 0);
    int n = DeliverToWindowClients(window, events, count, StructureNotifyMask, nullptr, 0);
    int total = n > 0 ? n : 0;
    if (window->parent) {
        // The same event is reused for the parent's clients, so its report window has to be
        // rewritten between the rounds.
        PutCard32(events[0].bytes, 4, window->parent->drawable.id);
        n = DeliverToWindowClients(window->parent, events, count, SubstructureNotifyMask, nullptr,
                                   0);
        total += n > 0 ? n : 0;
        // Reparenting into the parent it has tells that parent once.
        if (type == ReparentNotify && otherParent && otherParent != window->parent) {
            PutCard32(events[0].bytes, 4, otherParent->drawable.id);
            n = DeliverToWindowClients(otherParent, events, count, SubstructureNotifyMask,
                                       nullptr, 0);
            total += n > 0 ? n : 0;
        }
    }
    return total;
}

// ---------------------------------------------------------------------------------------------
// Selections.

void RecomputeDeliverableMasks(WindowRec *top) {
    WindowRec *w = top;
    for (;;) {
        if (WindowOptionalRec *o = w->windOpt) {
            Mask all = 0;
            for (OtherClientsRec *r = o->otherClientList; r; r = r->next) all |= r->mask;
            o->otherMasks = all;
        }
        Mask deliverable = w->eventMask | OtherMasks(w);
        // If the parent can deliver 0x4 and the child selects 0x1, the child gets 0x5; a
        // don't-propagate mask of 0x4 on the child leaves 0x1.
        if (w->parent)
            deliverable |= w->parent->deliverblEvt & ~DontPropagateMaskOf(w) & PropagateMask;
        w->deliverblEvt = static_cast<uint16_t>(deliverable);
        if (w->firstChild) {
            w = w->firstChild;
            continue;
        }
        while (w != top && !w->nextSib) w = w->parent;
        // Climbing back to top ends the walk before its siblings are considered, as they lie
        // outside the subtree.
        if (w == top) return;
        w = w->nextSib;
    }
}

Mask ClientEventMask(WindowRec *window, ClientRec *client) {
    if (!window || !client) return 0;
    if (SameClient(window->drawable.id, client)) return window->eventMask;
    for (OtherClientsRec *o = OtherClients(window); o; o = o->next)
        if (SameClient(o->resource, client)) return o->mask;
    return 0;
}

// Replaces the client's whole selection on the window; it does not add to it. The value and access
// checks come before any change, so BadValue and BadAccess leave the old selection in place.
int SelectWindowEvents(WindowRec *window, ClientRec *client, Mask mask) {
    // Accepts bits up to and including HighestEventMaskBit: a highest bit of 0x1000000 allows
    // 0x1ffffff.
    if (mask & ~((HighestEventMaskBit << 1) - 1)) {
        client->badValue = mask;
        return BadValue;
    }
    // These three can be held by one client per window at a time. The client's own earlier
    // selection does not count as a conflict, so it may select them again.
    const Mask check = mask & (SubstructureRedirectMask | ResizeRedirectMask | ButtonPressMask);
    bool owner = SameClient(window->drawable.id, client);
    if (check & (window->eventMask | OtherMasks(window))) {
        if (!owner && (window->eventMask & check)) return BadAccess;
        for (OtherClientsRec *o = OtherClients(window); o; o = o->next)
            if (!SameClient(o->resource, client) && (o->mask & check)) return BadAccess;
    }
    Mask oldMask;
    if (owner) {
        oldMask = window->eventMask;
        window->eventMask = mask;
    } else {
        OtherClientsRec *mine = nullptr;
        for (OtherClientsRec *o = OtherClients(window); o; o = o->next)
            if (SameClient(o->resource, client)) {
                mine = o;
                break;
            }
        if (mine) {
            if (mask == 0) {
                // Freeing the resource ends in FreeOtherClientResource, which unlinks the entry
                // and recomputes the masks. The entry must not be touched afterwards.
                FreeResourceById(mine->resource, RT_NONE);
                return Success;
            }
            oldMask = mine->mask;
            mine->mask = mask;
        } else {
            if (!AddWindowOptional(window)) return BadAlloc;
            auto *o = static_cast<OtherClientsRec *>(xalloc(sizeof(OtherClientsRec)));
            if (!o) return BadAlloc;
            o->mask = mask;
            // A client other than the owner has no XID of its own for the selection, so one is
            // made up. Its client bits are what SameClient and ClientOf later read to find the
            // selector.
            o->resource = FakeClientID(client->index);
            o->next = window->windOpt->otherClientList;
            window->windOpt->otherClientList = o;
            oldMask = 0;
            if (!AddResource(o->resource, RT_OTHERCLIENT, window)) return BadAlloc;
        }
    }
    WindowRec *&hint = HintWindow();
    // A client newly asking for hints should get one for the next motion, so the old hint is
    // forgotten. A hint equal to the window can only have come from corePointer, which is
    // therefore not null here.
    if (hint == window && (mask & PointerMotionHintMask) && !(oldMask & PointerMotionHintMask) &&
        !corePointer->currentGrab)
        hint = nullptr;
    RecomputeDeliverableMasks(window);
    return Success;
}

int SetWindowDontPropagate(WindowRec *window, ClientRec *client, Mask mask,
                           Bool *optionalChanged) {
    if (!OldBugs && (mask & ~PropagateMask)) {
        client->badValue = mask;
        return BadValue;
    }
    int old = window->dontPropagate;
    // The old slot is released before the search so that it can be reused: if this window was its
    // only user, the count falls to 0 and the slot may take the new mask.
    if (old) DontPropagateSlots[old].useCount--;
    int slot = 0;
    if (mask) {
        int free = 0;
        // A slot in use with the same mask wins. Otherwise the downward scan leaves the lowest
        // unused slot in free, or 0 when all seven hold other masks.
        for (int i = 7; i >= 1; i--) {
            if (DontPropagateSlots[i].useCount == 0) {
                free = i;
            } else if (DontPropagateSlots[i].mask == mask) {
                slot = i;
                break;
            }
        }
        if (!slot && free) {
            slot = free;
            DontPropagateSlots[slot].mask = mask;
        }
    }
    if (slot || mask == 0) {
        window->dontPropagate = slot;
        if (slot) DontPropagateSlots[slot].useCount++;
        if (window->windOpt) {
            // DontPropagateMaskOf reads this copy as long as the optional record exists, so it
            // must match the slot.
            window->windOpt->noPropagateMask = mask;
            *optionalChanged = TRUE;
        }
    } else {
        // No slot is left, so the window carries the mask alone in its optional record. If that
        // cannot be allocated, the old slot gets its count back, since the window still refers to
        // it.
        if (!window->windOpt && !AddWindowOptional(window)) {
            if (old) DontPropagateSlots[old].useCount++;
            return BadAlloc;
        }
        window->dontPropagate = 0;
        window->windOpt->noPropagateMask = mask;
    }
    RecomputeDeliverableMasks(window);
    return Success;
}

// Deletes one client's selection when its resource goes; value is the window under which
// SelectWindowEvents registered it. Keeping a pointer to the link makes removing the first entry
// no different from removing a later one.
int FreeOtherClientResource(pointer value, XID id) {
    auto *window = static_cast<WindowRec *>(value);
    OtherClientsRec **link = window->windOpt ? &window->windOpt->otherClientList : nullptr;
    for (; link && *link; link = &(*link)->next) {
        OtherClientsRec *o = *link;
        if (o->resource != id) continue;
        bool first = link == &window->windOpt->otherClientList;
        *link = o->next;
        xrelease(o);
        RecomputeDeliverableMasks(window);
        if (first && !window->windOpt->otherClientList) DropUnneededOptional(window);
        return Success;
    }
    FatalError("client not on event list");
}

// ---------------------------------------------------------------------------------------------
// A window unmapped or destroyed.

void ForgetWindowEvents(WindowRec *window, Bool freeResources) {
    // A tree freed at once (the root at the end of a generation) goes children first with no
    // unmap on the way: the pointer is in the parent until it moves, never in a freed window.
    if (freeResources) {
        // Cuts the path at the freed window, since whatever follows lies inside it. With root, A
        // and B on the path, freeing A leaves only the root.
        for (int i = 0; i < spriteTraceGood; i++)
            if (spriteTrace[i] == window) spriteTraceGood = i;
        if (sprite.window == window) sprite.window = window->parent;
    }
    // The pointer's grab also ends when its confining window goes, as the pointer could no longer
    // be held inside it.
    if (corePointer && corePointer->currentGrab) {
        GrabRec *g = corePointer->currentGrab;
        if (g->window == window || g->confineTo == window)
            corePointer->deactivateGrab(corePointer);
    }
    if (coreKeyboard && coreKeyboard->currentGrab &&
        coreKeyboard->currentGrab->window == window)
        coreKeyboard->deactivateGrab(coreKeyboard);
    FocusStateRec *focus = coreKeyboard ? coreKeyboard->focusClass : nullptr;
    if (focus && focus->window == window && window->parent) {
        // Read after the grabs above were ended, so the mode says grabbed only if the keyboard's
        // grab is on another window.
        int mode = coreKeyboard->currentGrab ? NotifyWhileGrabbed : NotifyNormal;
        switch (focus->revertTo) {
        case 0: // RevertToNone
            // In each case the focus events are generated before focus->window changes, while the
            // old state is still in place.
            DoFocusEvents(coreKeyboard, window, NoneWin(), mode);
            focus->window = NoneWin();
            focus->traceDepth = 0;
            break;
        case 2: { // RevertToParent
            WindowRec *parent = window;
            // Goes up to the nearest realized ancestor, or to the root if there is none,
            // shortening the focus path by one for each step.
            do {
                parent = parent->parent;
                if (focus->traceDepth > 0) focus->traceDepth--;
            } while (!parent->realized && parent->parent);
            DoFocusEvents(coreKeyboard, window, parent, mode);
            focus->window = parent;
            // As the protocol has it, focus that fell back to a parent reverts to None the next
            // time.
            focus->revertTo = 0;
            break;
        }
        default: // RevertToPointerRoot
            DoFocusEvents(coreKeyboard, window, PointerRootWin(), mode);
            focus->window = PointerRootWin();
            focus->traceDepth = 0;
            break;
        }
    }
    WindowRec *&hint = HintWindow();
    if (hint == window) hint = nullptr;
    if (freeResources) {
        // Returns this window's share of the slot; at zero SetWindowDontPropagate may give the
        // slot a new mask.
        if (window->dontPropagate) DontPropagateSlots[window->dontPropagate].useCount--;
        while (OtherClients(window)) FreeResourceById(OtherClients(window)->resource, RT_NONE);
        // Both loops take the head afresh each time, because freeing a resource unlinks it.
        // windOpt is tested again too, since FreeOtherClientResource may let go of the record
        // along with the last selection.
        while (window->windOpt && window->windOpt->passiveGrabList)
            FreeResourceById(window->windOpt->passiveGrabList->resource, RT_NONE);
    }
}

// ---------------------------------------------------------------------------------------------
// A client's connection closed with its resources retained: nobody reads its selections any
// more, and its grabs would still take (and freeze) input.

static int DiscardOnWindow(WindowRec *w, pointer data) {
    auto *client = static_cast<ClientRec *>(data);
    bool changed = false;
    if (SameClient(w->drawable.id, client) && w->eventMask) {
        w->eventMask = 0;
        changed = true;
    }
    // The ids are collected first because freeing a resource changes the very lists being walked.
    std::vector<XID> ids;
    for (OtherClientsRec *o = OtherClients(w); o; o = o->next)
        if (SameClient(o->resource, client)) ids.push_back(o->resource);
    for (GrabRec *g = w->windOpt ? w->windOpt->passiveGrabList : nullptr; g; g = g->next)
        if (SameClient(g->resource, client)) ids.push_back(g->resource);
    for (XID id : ids) FreeResourceById(id, RT_NONE);
    // Needed only for the owner's mask; selections freed above have their masks recomputed by
    // FreeOtherClientResource.
    if (changed) RecomputeDeliverableMasks(w);
    return WT_WALKCHILDREN;
}

// Selections and passive grabs hang on windows that may belong to anyone, so every screen's tree
// is walked, not just the client's own windows.
void DiscardClientEventState(ClientRec *client) {
    if (!WindowTable) return;
    for (int i = 0; i < screenInfo.screenCount; i++)
        if (WindowTable[i]) WalkWindowTree(WindowTable[i], DiscardOnWindow, client);
}

// ---------------------------------------------------------------------------------------------
// SendEvent.

static int FirstFreeEventCode() {
    int end = EXTENSION_EVENT_BASE;
    for (int i = 0; i < numExtensions; i++)
        if (extensions[i] && extensions[i]->eventEnd > end) end = extensions[i]->eventEnd;
    return end;
}

int ProcSendEvent(ClientRec *client) {
    CARD8 *req = client->requestData;
    // Eleven 4-byte units make 44 bytes: 12 of request and the 32 of the event.
    if (GetCard16(req, 2) != 11) return BadLength;
    EventRec event;
    std::memcpy(event.bytes, req + 12, 32);
    int code = event.bytes[0];
    if (!((code >= 2 && code < LASTEvent) || (code >= 64 && code < FirstFreeEventCode()))) {
        client->badValue = static_cast<XID>(code);
        return BadValue;
    }
    Mask mask = GetCard32(req, 8);
    if (!OldBugs) {
        if (code == ClientMessage && event.bytes[1] != 8 && event.bytes[1] != 16 &&
            event.bytes[1] != 32) {
            client->badValue = event.bytes[1];
            return BadValue;
        }
        if (mask & ~((HighestEventMaskBit << 1) - 1)) {
            client->badValue = mask;
            return BadValue;
        }
    }
    XID dest = GetCard32(req, 4);
    WindowRec *window = nullptr;
    WindowRec *limit = nullptr;
    if (dest == 0) {
        window = sprite.window;
    } else if (dest == 1) {
        FocusStateRec *focus = coreKeyboard ? coreKeyboard->focusClass : nullptr;
        WindowRec *f = focus ? focus->window : NoneWin();
        if (f == FollowKeyboardWin() && coreKeyboard->focusClass)
            f = coreKeyboard->focusClass->window;
        if (f == NoneWin()) return Success;
        if (f == PointerRootWin()) f = spriteTraceGood > 0 ? spriteTrace[0] : nullptr;
        if (!f) return Success;
        // If the pointer is inside the focus window, the event starts at the window under the
        // pointer; otherwise it starts at the focus window. Either way the climb goes no higher
        // than the focus window.
        if (IsAncestor(f, sprite.window))
            window = sprite.window;
        else
            window = f;
        limit = f;
    } else {
        window = LookupWindowById(dest, client);
        if (!window) return BadWindow;
    }
    if (req[1] > 1) {
        client->badValue = req[1];
        return BadValue;
    }
    if (!window) return Success;
    // Set only after the code was checked. It marks the event as sent for the receiver and keeps
    // delivery from treating it as real input that starts a grab or sets the hint window.
    event.bytes[0] |= SEND_EVENT_BIT;
    const bool selectionNotify = event.bytes[0] == (SEND_EVENT_BIT | SelectionNotify);
    // Without propagation there is a single try. An empty mask acts as a zero filter and so
    // reaches the window's owner whatever it selected.
    if (!req[1]) {
        DeliverToWindowClients(window, &event, 1, mask, nullptr, 0);
        if (selectionNotify) hvSelectionEventHook(window, &event);
        return Success;
    }
    for (WindowRec *w = window; w; w = w->parent) {
        if (DeliverToWindowClients(w, &event, 1, mask, nullptr, 0) > 0) {
            if (selectionNotify) hvSelectionEventHook(w, &event);
            break;
        }
        if (w == limit) break;
        mask &= ~DontPropagateMaskOf(w);
        // Must stop here: DeliverToWindowClients would take an empty mask as no filter and hand
        // the event to the owner of the next window up.
        if (!mask) break;
    }
    return Success;
}
