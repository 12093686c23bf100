// The keyboard focus and the events of a change: EnterNotify and LeaveNotify when the window
// under the pointer changes or a pointer grab begins or ends, FocusIn and FocusOut when the
// focus changes or a keyboard grab begins or ends; SetInputFocus and GetInputFocus.
#include <cstring>
#include <vector>

#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "os.h"
#include "screen.h"
#include "window.h"

// Turns a change of pointer window or keyboard focus into an ordered chain of events along the
// window tree, and stores the focus. DoCrossingEvents and DoFocusEvents compare the two end
// windows, choose the details and leave the windows between to helpers that follow parent links. A
// client's request runs from ProcSetInputFocus through the checks in SetInputFocus to
// DoFocusEvents and then StoreFocus, so events go out while the device still records the old
// focus. None, PointerRoot and FollowKeyboard are markers, not windows, and must be ruled out
// before a field is read through them.
static bool IsWindow(WindowRec *w) {
    return w != NoneWin() && w != PointerRootWin() && w != FollowKeyboardWin();
}

// The climb starts at b's parent, so b itself is not a possible result; callers first rule out
// that one window contains the other. Windows under different roots share no ancestor and give
// null, which the path helpers take as "go on through the root".
WindowRec *LowestCommonAncestor(WindowRec *a, WindowRec *b) {
    for (WindowRec *w = b->parent; w; w = w->parent)
        if (IsAncestor(w, a)) return w;
    return nullptr;
}

// Without a core keyboard the focus counts as PointerRoot. The stored value is returned as it is,
// so the result may be a marker and needs IsWindow before use.
static WindowRec *KeyboardFocus() {
    if (!coreKeyboard || !coreKeyboard->focusClass) return PointerRootWin();
    return coreKeyboard->focusClass->window;
}

// ---------------------------------------------------------------------------------------------
// Crossing events.

static void SendCrossingEvent(int type, int mode, int detail, WindowRec *window, XID child) {
    // A crossing on the window recorded in hintWindow clears the record, except when the pointer
    // merely moved to or from one of its inferiors.
    if (corePointer && corePointer->axisClass && corePointer->axisClass->hintWindow == window &&
        detail != NotifyInferior)
        corePointer->axisClass->hintWindow = nullptr;
    GrabRec *grab = corePointer ? corePointer->currentGrab : nullptr;
    Mask mask;
    ClientRec *grabClient = nullptr;
    if (grab) {
        grabClient = clientTable[CLIENT_ID(grab->resource)];
        // During a grab, the grab's own mask counts for the grab window alone. Other windows
        // matter only with ownerEvents, which adds what the grabbing client selected there. For a
        // grab on A without ownerEvents, a crossing on B has mask 0 and sends nothing.
        mask = grab->window == window ? grab->eventMask : 0;
        if (grab->ownerEvents) mask |= ClientEventMask(window, grabClient);
    } else {
        mask = window->eventMask | (window->windOpt ? window->windOpt->otherMasks : 0);
    }
    const Mask filter = EventFilterTable[type];
    if (mask & filter) {
        EventRec event;
        std::memset(&event, 0, sizeof event);
        event.bytes[0] = static_cast<CARD8>(type);
        event.bytes[1] = static_cast<CARD8>(detail);
        PutCard32(event.bytes, 4, serverTime.milliseconds);
        PutCard16(event.bytes, 20, static_cast<CARD16>(sprite.event.x));
        PutCard16(event.bytes, 22, static_cast<CARD16>(sprite.event.y));
        SetEventWindowFields(&event, window, 0, FALSE);
        // Byte 30 has to be read here, because the mode is written over it further down. The
        // same-screen state survives as bit 0x2 of byte 31, and on another screen the child field
        // is zeroed.
        bool sameScreen = event.bytes[30] != 0;
        PutCard32(event.bytes, 16, sameScreen ? child : 0);
        WindowRec *focus = KeyboardFocus();
        if (focus == FollowKeyboardWin()) focus = coreKeyboard->focusClass->window;
        CARD8 flags = sameScreen ? 0x2 : 0;
        // Bit 0x1 says that the window has the focus, itself or through an ancestor, and
        // PointerRoot counts for every window. A window below the focus on the same screen thus
        // gets flags 0x2 | 0x1 = 3.
        if (focus == window || focus == PointerRootWin() ||
            (IsWindow(focus) && IsAncestor(focus, window)))
            flags |= 0x1;
        // The state word joins two devices: buttons from the pointer, modifiers from the keyboard.
        // A missing device contributes 0.
        PutCard16(event.bytes, 28, static_cast<CARD16>(
                                       (corePointer && corePointer->buttonClass
                                            ? corePointer->buttonClass->state
                                            : 0) |
                                       (coreKeyboard && coreKeyboard->keyClass
                                            ? coreKeyboard->keyClass->state
                                            : 0)));
        event.bytes[30] = static_cast<CARD8>(mode);
        event.bytes[31] = flags;
        if (grab)
            TryDeliverToClient(grabClient, &event, 1, mask, filter, grab);
        else
            DeliverToWindowClients(window, &event, 1, filter, nullptr, 0);
    }
    // This test stands outside the one for the crossing event, so a client that selected only
    // KeymapState still gets its KeymapNotify. It has to follow the EnterNotify it belongs to.
    if (type == EnterNotify && (mask & KeymapStateMask) && coreKeyboard &&
        coreKeyboard->keyClass) {
        EventRec keymap;
        keymap.bytes[0] = KeymapNotify;
        // The event has 32 bytes and the type takes the first, leaving 31 for the key bitmap. The
        // bitmap's byte 0, for keycodes 0 to 7, is left out; valid keycodes start at 8. The copy
        // fills the rest, so no memset is needed.
        std::memcpy(keymap.bytes + 1, coreKeyboard->keyClass->keysDown + 1, 31);
        if (grab)
            TryDeliverToClient(grabClient, &keymap, 1, mask, KeymapStateMask, grab);
        else
            DeliverToWindowClients(window, &keymap, 1, KeymapStateMask, nullptr, 0);
    }
}

// Enter on the windows strictly between ancestor and child, from the top down.
static void EnterEventsDown(WindowRec *ancestor, WindowRec *child, int mode, int detail) {
    // Each entry stands for an event on its parent, with the entry as the child field. For R > A >
    // B > C with ancestor R and child C, the path is C, B; walked backwards it gives Enter on A
    // with child B, then on B with child C. A null ancestor makes the root the first receiver.
    std::vector<WindowRec *> path; // child first
    for (WindowRec *w = child; w->parent && w->parent != ancestor; w = w->parent)
        path.push_back(w);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        SendCrossingEvent(EnterNotify, mode, detail, (*it)->parent, (*it)->drawable.id);
}

// Leave on the windows strictly between child and ancestor, from the bottom up (up to and
// including the root without an ancestor).
static void LeaveEventsUp(WindowRec *child, WindowRec *ancestor, int mode, int detail) {
    for (WindowRec *w = child->parent; w && w != ancestor; w = w->parent) {
        SendCrossingEvent(LeaveNotify, mode, detail, w, child->drawable.id);
        // The window just left becomes the child of the next event. Going up from C to R in R > A
        // > B > C gives Leave on B with child C, then on A with child B.
        child = w;
    }
}

void DoCrossingEvents(WindowRec *from, WindowRec *to, int mode) {
    if (from == to || !from || !to) return;
    // The old window's Leave comes first, then the windows between, then the new window's Enter.
    // From R to C in R > A > B > C: Leave Inferior on R, Enter Virtual on A and B, Enter Ancestor
    // on C.
    if (IsAncestor(from, to)) {
        SendCrossingEvent(LeaveNotify, mode, NotifyInferior, from, 0);
        EnterEventsDown(from, to, mode, NotifyVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyAncestor, to, 0);
    } else if (IsAncestor(to, from)) {
        SendCrossingEvent(LeaveNotify, mode, NotifyAncestor, from, 0);
        LeaveEventsUp(from, to, mode, NotifyVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyInferior, to, 0);
    } else {
        // When the windows are on different screens, common is null and both runs below include
        // their own root.
        WindowRec *common = LowestCommonAncestor(from, to);
        SendCrossingEvent(LeaveNotify, mode, NotifyNonlinear, from, 0);
        LeaveEventsUp(from, common, mode, NotifyNonlinearVirtual);
        EnterEventsDown(common, to, mode, NotifyNonlinearVirtual);
        SendCrossingEvent(EnterNotify, mode, NotifyNonlinear, to, 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Focus events.

static void SendFocusEvent(InputDeviceRec *device, int type, int mode, int detail,
                           WindowRec *window) {
    // Unlike SendCrossingEvent, this consults no grab: focus events go by the window's own
    // selections even while the device is grabbed, and the mode tells clients about the grab.
    EventRec event;
    std::memset(&event, 0, sizeof event);
    event.bytes[0] = static_cast<CARD8>(type);
    event.bytes[1] = static_cast<CARD8>(detail);
    PutCard32(event.bytes, 4, window->drawable.id);
    event.bytes[8] = static_cast<CARD8>(mode);
    DeliverToWindowClients(window, &event, 1, FocusChangeMask, nullptr, 0);
    Mask selected = window->eventMask | (window->windOpt ? window->windOpt->otherMasks : 0);
    if (type == FocusIn && (selected & KeymapStateMask) && device->keyClass) {
        EventRec keymap;
        keymap.bytes[0] = KeymapNotify;
        std::memcpy(keymap.bytes + 1, device->keyClass->keysDown + 1, 31);
        DeliverToWindowClients(window, &keymap, 1, KeymapStateMask, nullptr, 0);
    }
}

// FocusIn down the path from ancestor (itself only with withAncestor) to child (unless it is
// skip); nothing when ancestor is not on the child's path. Without an ancestor the path starts
// at the root, which receives one.
static void FocusInEventsDown(InputDeviceRec *device, WindowRec *ancestor, WindowRec *child,
                              WindowRec *skip, int mode, int detail, bool withAncestor) {
    std::vector<WindowRec *> path;
    WindowRec *w = child;
    for (; w && w != ancestor; w = w->parent) path.push_back(w);
    // The climb ends at the ancestor or at null. Null with a real ancestor means the child lies
    // elsewhere, so nothing may be sent; with a null ancestor the two are equal and the full path
    // stands.
    if (w != ancestor) return;
    if (ancestor && withAncestor) SendFocusEvent(device, FocusIn, mode, detail, ancestor);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        if (*it != skip) SendFocusEvent(device, FocusIn, mode, detail, *it);
}

// FocusOut from child up to (excluding) ancestor, then ancestor with withAncestor; without an
// ancestor up to and including the root.
static void FocusOutEventsUp(InputDeviceRec *device, WindowRec *child, WindowRec *ancestor,
                             int mode, int detail, bool withAncestor) {
    // There is no check here that ancestor is above child: if it is not, the climb runs through
    // the root. Callers that pass an ancestor must establish the relation first.
    for (WindowRec *w = child; w && w != ancestor; w = w->parent)
        SendFocusEvent(device, FocusOut, mode, detail, w);
    if (ancestor && withAncestor) SendFocusEvent(device, FocusOut, mode, detail, ancestor);
}

// None and PointerRoot belong to no single window, so the root of each screen is told instead.
static void OnEveryRoot(InputDeviceRec *device, int type, int mode, int detail) {
    for (int i = 0; i < screenInfo.screenCount; i++)
        if (WindowTable && WindowTable[i]) SendFocusEvent(device, type, mode, detail, WindowTable[i]);
}

static const char *ModeName(int mode) {
    static const char *const names[] = {"NotifyNormal", "NotifyGrab", "NotifyUngrab"};
    return mode >= 0 && mode <= 2 ? names[mode] : "NotifyWhileGrabbed";
}

void DoFocusEvents(InputDeviceRec *device, WindowRec *from, WindowRec *to, int mode) {
    if (from == to) return;
    if (traceEnabled)
        ErrorF(">>> DoFocusEvents fromWin %p toWin %p %s\n", static_cast<void *>(from),
               static_cast<void *>(to), ModeName(mode));
    WindowRec *pointer = sprite.window;
    // The hook runs before the first event. For PointerRoot its third argument is the window under
    // the pointer, which is null if there is none.
    hvDoFocusEvents(from, to, to == PointerRootWin() ? pointer : to, mode);
    // These details are used only for an end that is not a window; anything but None is reported
    // as NotifyPointerRoot.
    const int outDetail = from == NoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    const int inDetail = to == NoneWin() ? NotifyDetailNone : NotifyPointerRoot;
    const bool fromWindow = IsWindow(from), toWindow = IsWindow(to);
    if (!toWindow) {
        if (!fromWindow) {
            // Leaving PointerRoot, the windows from the pointer up to its root get NotifyPointer
            // first. That root then gets a second FocusOut, with NotifyPointerRoot, from the loop
            // over the roots.
            if (from == PointerRootWin() && pointer)
                FocusOutEventsUp(device, pointer, nullptr, mode, NotifyPointer, false);
            OnEveryRoot(device, FocusOut, mode, outDetail);
        } else {
            // Windows below the old focus that contain the pointer are told before it, from the
            // bottom up. The old focus itself is excluded here because its own NotifyNonlinear
            // follows.
            if (pointer && IsAncestor(from, pointer))
                FocusOutEventsUp(device, pointer, from, mode, NotifyPointer, false);
            SendFocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
            if (from->parent)
                FocusOutEventsUp(device, from->parent, nullptr, mode, NotifyNonlinearVirtual,
                                 false);
        }
        OnEveryRoot(device, FocusIn, mode, inDetail);
        if (to == PointerRootWin() && pointer)
            FocusInEventsDown(device, nullptr, pointer, nullptr, mode, NotifyPointer, false);
        return;
    }
    if (!fromWindow) {
        if (from == PointerRootWin() && pointer)
            FocusOutEventsUp(device, pointer, nullptr, mode, NotifyPointer, false);
        OnEveryRoot(device, FocusOut, mode, outDetail);
        // The chain runs from the root down to the parent of the new focus, which then gets its
        // own NotifyNonlinear. A root as the new focus has no such chain.
        if (to->parent)
            FocusInEventsDown(device, nullptr, to->parent, nullptr, mode, NotifyNonlinearVirtual,
                              false);
        SendFocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
        if (pointer && IsAncestor(to, pointer))
            FocusInEventsDown(device, to, pointer, nullptr, mode, NotifyPointer, false);
        return;
    }
    if (IsAncestor(to, from)) {
        SendFocusEvent(device, FocusOut, mode, NotifyAncestor, from);
        if (from->parent != to)
            FocusOutEventsUp(device, from->parent, to, mode, NotifyVirtual, false);
        SendFocusEvent(device, FocusIn, mode, NotifyInferior, to);
        // NotifyPointer applies only when the pointer is in another branch below the new focus.
        // With siblings A and D under R and the focus moving from A to R, a pointer in D gives D a
        // FocusIn, while one in A or below it adds nothing.
        if (pointer && IsAncestor(to, pointer) && pointer != from && !IsAncestor(from, pointer) &&
            !IsAncestor(pointer, from))
            FocusInEventsDown(device, to, pointer, nullptr, mode, NotifyPointer, false);
    } else if (IsAncestor(from, to)) {
        // The mirror case: the pointer's branch loses the focus only if it is apart from the path
        // to the new focus, and it must be told before the old focus is.
        if (pointer && IsAncestor(from, pointer) && pointer != from && !IsAncestor(to, pointer) &&
            !IsAncestor(pointer, to))
            FocusOutEventsUp(device, pointer, from, mode, NotifyPointer, false);
        SendFocusEvent(device, FocusOut, mode, NotifyInferior, from);
        if (to->parent != from)
            FocusInEventsDown(device, from, to->parent, nullptr, mode, NotifyVirtual, false);
        SendFocusEvent(device, FocusIn, mode, NotifyAncestor, to);
    } else {
        // Neither window contains the other, so each side handles its own pointer branch. The
        // common ancestor gets no event; if it is null, the virtual events reach the root on both
        // sides.
        WindowRec *common = LowestCommonAncestor(from, to);
        if (pointer && IsAncestor(from, pointer))
            FocusOutEventsUp(device, pointer, from, mode, NotifyPointer, false);
        SendFocusEvent(device, FocusOut, mode, NotifyNonlinear, from);
        if (from->parent && from->parent != common)
            FocusOutEventsUp(device, from->parent, common, mode, NotifyNonlinearVirtual, false);
        if (to->parent && to->parent != common)
            FocusInEventsDown(device, common, to->parent, nullptr, mode, NotifyNonlinearVirtual,
                              false);
        SendFocusEvent(device, FocusIn, mode, NotifyNonlinear, to);
        if (pointer && IsAncestor(to, pointer))
            FocusInEventsDown(device, to, pointer, nullptr, mode, NotifyPointer, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Setting the focus.

static const char *FocusName(WindowRec *w) {
    return w == NoneWin() ? "None" : w == PointerRootWin() ? "PointerRoot" : "window";
}

static const char *RevertName(int revertTo) {
    static const char *const names[] = {"RevertToNone", "RevertToPointerRoot", "RevertToParent",
                                        "RevertToFollowKeyboard"};
    return revertTo >= 0 && revertTo <= 3 ? names[revertTo] : "?";
}

static void StoreFocus(FocusStateRec *focus, WindowRec *window, int revertTo, TimeStampRec time) {
    focus->time = time;
    focus->revertTo = revertTo;
    focus->window = window;
    WindowRec *target = window;
    // FollowKeyboard stays in focus->window, but the trace is built from the core keyboard's focus
    // at this moment.
    if (window == FollowKeyboardWin()) target = KeyboardFocus();
    if (!IsWindow(target)) {
        // The trace is emptied through its depth alone; the array and its capacity stay for later
        // use.
        focus->traceDepth = 0;
        return;
    }
    int depth = 0;
    for (WindowRec *w = target; w; w = w->parent) depth++;
    // The array only grows. A depth of 3 with capacity 0 allocates 4 slots, and later focuses up
    // to depth 4 reuse them.
    if (depth > focus->traceCapacity) {
        allocationFatal = 1;
        focus->focusTrace = static_cast<WindowRec **>(
            xrealloc(focus->focusTrace, static_cast<size_t>(depth + 1) * sizeof(WindowRec *)));
        allocationFatal = 0;
        focus->traceCapacity = depth + 1;
    }
    focus->traceDepth = depth;
    // Filling from the end puts the root first although the climb starts at the target. For R > A
    // > B, depth 3, B goes to slot 2, A to 1 and R to 0.
    int i = depth;
    for (WindowRec *w = target; w; w = w->parent) focus->focusTrace[--i] = w;
}

int SetInputFocus(ClientRec *client, InputDeviceRec *device, XID focusId, int revertTo,
                  CARD32 clientTime, Bool followOK) {
    // The server time must be current before the client's time is expanded and compared with it,
    // or a fresh timestamp could seem to lie in the future.
    RefreshCurrentTime();
    if (revertTo < 0 || revertTo > (followOK ? 3 : 2)) {
        client->badValue = static_cast<XID>(revertTo);
        return BadValue;
    }
    TimeStampRec time = ExpandClientTime(clientTime);
    WindowRec *focusWin;
    // The reserved ids are handled before the lookup. Id 3 is special only with followOK;
    // otherwise it is looked up like any window id.
    if (focusId == 0)
        focusWin = NoneWin();
    else if (focusId == 1)
        focusWin = PointerRootWin();
    else if (focusId == 3 && followOK)
        focusWin = FollowKeyboardWin();
    else {
        focusWin = LookupWindowById(focusId, client);
        if (!focusWin) return BadWindow;
        if (!focusWin->realized) return BadMatch;
    }
    if (traceEnabled)
        ErrorF("SetInputFocus focusID %s %p, revertTo %s\n", FocusName(focusWin),
               static_cast<void *>(focusWin), RevertName(revertTo));
    FocusStateRec *focus = device->focusClass;
    // A time later than the server's or earlier than the last focus change makes the request a
    // silent no-op. With a stored time of 500, 499 is ignored and 500 is applied. Argument errors
    // are reported before this, even for a stale request.
    if (CompareTimes(time, serverTime) > 0 || CompareTimes(time, focus->time) < 0) return Success;
    int mode = device->currentGrab ? NotifyWhileGrabbed : NotifyNormal;
    // Events need real ends, so FollowKeyboard is resolved on both sides, while StoreFocus below
    // receives the unresolved value and the device keeps following.
    WindowRec *old = focus->window == FollowKeyboardWin() ? KeyboardFocus() : focus->window;
    WindowRec *now = focusWin == FollowKeyboardWin() ? KeyboardFocus() : focusWin;
    DoFocusEvents(device, old, now, mode);
    StoreFocus(focus, focusWin, revertTo, time);
    return Success;
}

// The server's own way to move the focus: it skips the argument, realized and time checks of
// SetInputFocus, so the caller answers for the window. Storing serverTime makes later client
// requests with older timestamps lose.
void wmgrSetInputFocus(WindowRec *window, int revertTo) {
    if (!coreKeyboard || !coreKeyboard->focusClass) return;
    RefreshCurrentTime();
    if (traceEnabled)
        ErrorF("wmgrSetInputFocus focusID %s %p, revertTo %s\n", FocusName(window),
               static_cast<void *>(window), RevertName(revertTo));
    int mode = coreKeyboard->currentGrab ? NotifyWhileGrabbed : NotifyNormal;
    DoFocusEvents(coreKeyboard, coreKeyboard->focusClass->window, window, mode);
    StoreFocus(coreKeyboard->focusClass, window, revertTo, serverTime);
}

int ProcSetInputFocus(ClientRec *client) {
    const CARD8 *req = client->requestData;
    // The length counts four-byte units: 3 means 12 bytes, the header, the window id at 4 and the
    // time at 8. It must be checked before those fields are read.
    if (GetCard16(req, 2) != 3) return BadLength;
    if (!coreKeyboard || !coreKeyboard->focusClass) return Success;
    return SetInputFocus(client, coreKeyboard, GetCard32(req, 4), req[1], GetCard32(req, 8),
                         FALSE);
}

int ProcGetInputFocus(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 1) return BadLength;
    CARD8 reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    if (coreKeyboard && coreKeyboard->focusClass) {
        FocusStateRec *focus = coreKeyboard->focusClass;
        reply[1] = static_cast<CARD8>(focus->revertTo);
        WindowRec *w = focus->window;
        // PointerRoot is reported as 1, and both None and FollowKeyboard as 0.
        PutCard32(reply, 8, IsWindow(w) ? w->drawable.id : w == PointerRootWin() ? 1 : 0);
    } else {
        // Without a core keyboard the answer is PointerRoot, as in KeyboardFocus, and the revert
        // byte stays 0.
        PutCard32(reply, 8, 1);
    }
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}
