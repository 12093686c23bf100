// Input processing: the core keyboard's and pointer's event processors, active grabs with their
// synchronous and asynchronous modes, frozen devices and the queue of held-back input with its
// replay, AllowEvents and the active-grab requests.
#include <cstring>
#include <vector>

#include "client.h"
#include "cursor.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

// Input reaches a device through its processInput pointer, which SetDeviceFrozen switches between
// the real processor and the queueing routine. A processor updates key or button state, looks for
// a passive grab, then delivers to the active grab, the focus or the window under the pointer.
// Grabs and AllowEvents change freezeState and freezeOther, and RecomputeFreezes turns those into
// frozen flags and plays back what was held. The playback can itself start or end grabs, so grab
// state must be complete before RecomputeFreezes is called. frozenInput and serverTime are shared
// by all these paths.
FreezeStateRec frozenInput = {nullptr, &frozenInput.head, 0, nullptr, nullptr, FALSE, {0, 0}};
// Follows serverTime in NoteEventTime, so it marks when input arrived. Playing back held input
// does not move it.
TimeStampRec lastDeviceEventTime;

// Limits the queue-full message to one for each stretch of dropping. It is cleared when playback
// empties the queue and at the start of a generation.
static bool droppedLogged = false;

// The client bits of the grab's resource id index clientTable. Active grabs made here by request
// use the client's idBase as their id, so this works for them as well as for ids with index bits
// set.
static int GrabClientIndex(const GrabRec *grab) {
    return CLIENT_ID(grab->resource);
}

// Compares just the client bits, so two different grabs of one client match.
static bool SameGrabClient(const GrabRec *a, const GrabRec *b) {
    return (a->resource & RESOURCE_CLIENT_MASK) == (b->resource & RESOURCE_CLIENT_MASK);
}

// A client's idBase has no index bits, so masking the grab's id leaves a value that can be
// compared with it directly.
static bool GrabbedBy(InputDeviceRec *device, ClientRec *client) {
    return device->currentGrab &&
           (device->currentGrab->resource & RESOURCE_CLIENT_MASK) == client->idBase;
}

// DeliverToGrab sets hintWindow after a delivered motion event. Key and button changes and the
// start or end of a grab forget it again. A device without axes has nothing to clear.
static void ClearHint(InputDeviceRec *device) {
    if (device->axisClass) device->axisClass->hintWindow = nullptr;
}

// A device without a focus class uses the window under the pointer. One set to follow the keyboard
// takes the core keyboard's focus, resolved one step deep. The result may still be NoneWin or
// PointerRootWin, which callers must test before using it as a real window.
static WindowRec *FocusWindowOf(InputDeviceRec *device) {
    if (!device->focusClass) return sprite.window;
    WindowRec *f = device->focusClass->window;
    if (f == FollowKeyboardWin() && coreKeyboard && coreKeyboard->focusClass)
        f = coreKeyboard->focusClass->window;
    return f;
}

// Device times that lag far behind mean the millisecond clock wrapped.
static void NoteEventTime(EventRec *event) {
    // Keeps serverTime from running backwards. With serverTime at 500000, an event at 499000 lags
    // by 1000 and is rewritten to 500000. An event at 100 lags by 499900, more than the 300000
    // limit, so it counts as a wrap: months goes up and the event keeps its time.
    CARD32 t = GetCard32(event->bytes, 4);
    if (t < serverTime.milliseconds) {
        if (serverTime.milliseconds - t > 300000)
            serverTime.months++;
        else
            PutCard32(event->bytes, 4, t = serverTime.milliseconds);
    }
    serverTime.milliseconds = t;
    lastDeviceEventTime = serverTime;
}

// The state field of an event joins modifiers in bits 0 to 7 with buttons from bit 8 up. Each
// processor supplies its own half and asks for the other's: Shift (0x1) with button 1 (0x100)
// gives 0x101. A missing device adds 0.
static CARD16 ButtonState() {
    return corePointer && corePointer->buttonClass ? corePointer->buttonClass->state : 0;
}

static CARD16 ModifierState() {
    return coreKeyboard && coreKeyboard->keyClass ? coreKeyboard->keyClass->state : 0;
}

// One bit per key or button, eight to a byte. Code 38 is bit 6 of byte 4, since 38 >> 3 is 4 and
// 38 & 7 is 6.
static bool KeyDown(const CARD8 *bits, unsigned k) {
    return bits[k >> 3] & (1 << (k & 7));
}

// Keeps the events that froze the device, so that a replay can deliver them again. The device's
// one buffer is resized and overwritten, so an earlier saved event is lost.
void SaveFrozenEvents(InputDeviceRec *device, const EventRec *events, int count) {
    allocationFatal = 1;
    // The buffer must hold count events before the copy below, and count is recorded last to match
    // its contents.
    device->frozenEvents = static_cast<EventRec *>(
        xrealloc(device->frozenEvents, static_cast<size_t>(count) * sizeof(EventRec)));
    allocationFatal = 0;
    std::memcpy(device->frozenEvents, events, static_cast<size_t>(count) * sizeof(EventRec));
    device->frozenEventCount = count;
}

// ---------------------------------------------------------------------------------------------
// The processors.

void ProcessKeyboardInput(EventRec *events, DeviceIntPtr keyboard, int count) {
    KeyboardClassRec *keys = keyboard->keyClass;
    // Held input had its time noted when it was queued. Noting it again during playback would see
    // an old time and overwrite it with the present one.
    if (!frozenInput.playing) NoteEventTime(events);
    // The state is written before this key changes it, so a Shift press reports Shift as still up
    // and its release reports it as down.
    PutCard16(events->bytes, 28, static_cast<CARD16>(keys->state | ButtonState()));
    PutCard16(events->bytes, 20, static_cast<CARD16>(sprite.event.x));
    PutCard16(events->bytes, 22, static_cast<CARD16>(sprite.event.y));
    const unsigned key = events->bytes[1];
    const int type = events->bytes[0];
    const CARD8 modifiers = keys->keyModifiers[key];
    bool deactivate = false;
    if (type == KeyPress) {
        // A press of a key already down is an auto-repeat. Modifier keys do not repeat, as a
        // second press would count them twice in modifierDownCount.
        if (KeyDown(keys->keysDown, key)) {
            if (modifiers) return;
            // An auto-repeated key: a release, then the press again.
            events->bytes[0] = KeyRelease;
            // The release half takes the full path, so it clears the down bit that would otherwise
            // send the second call back into this branch. If the key holds a passive grab, the
            // release ends it and the press may start it again.
            ProcessKeyboardInput(events, keyboard, count);
            events->bytes[0] = KeyPress;
            ProcessKeyboardInput(events, keyboard, count);
            return;
        }
        // The hint window belongs to the pointer, so a key change clears it there. The keyboard
        // stands in when there is no core pointer.
        ClearHint(corePointer ? corePointer : keyboard);
        keys->keysDown[key >> 3] |= static_cast<CARD8>(1 << (key & 7));
        for (int i = 0; i < 8; i++) {
            if (!(modifiers & (1 << i))) continue;
            // Counts the keys that hold each modifier down. With both Shift keys pressed the count
            // is 2; releasing one leaves 1 and the state bit stays set until the other goes up.
            keys->modifierDownCount[i]++;
            keys->state |= static_cast<CARD16>(1 << i);
        }
        // When a passive grab takes the press, normal delivery is skipped. The key is remembered
        // because its release is what ends the grab.
        if (!keyboard->currentGrab && FindPassiveGrab(keyboard, events, 0, count)) {
            keyboard->grabKey = static_cast<KeyCode>(key);
            return;
        }
    } else if (type == KeyRelease) {
        // A release without a recorded press is dropped, which also keeps the modifier counts from
        // falling out of step.
        if (!KeyDown(keys->keysDown, key)) return;
        ClearHint(corePointer ? corePointer : keyboard);
        keys->keysDown[key >> 3] &= static_cast<CARD8>(~(1 << (key & 7)));
        for (int i = 0; i < 8; i++) {
            if (!(modifiers & (1 << i))) continue;
            if (--keys->modifierDownCount[i] <= 0) {
                keys->modifierDownCount[i] = 0;
                keys->state &= static_cast<CARD16>(~(1 << i));
            }
        }
        // Decided before delivery but acted on after it, so the grabbing client still receives the
        // release that ends its grab.
        deactivate = keyboard->grabIsPassive && key == keyboard->grabKey;
    } else {
        FatalError("Impossible keyboard event");
    }
    if (keyboard->currentGrab)
        DeliverToGrab(events, keyboard, deactivate, count);
    else
        DeliverToFocus(keyboard, events, sprite.window, count);
    if (deactivate) keyboard->deactivateGrab(keyboard);
}

// The button bits in state have the same values as the ButtonNMotionMask bits, so they can serve
// as event masks. With just button 1 down the filter is PointerMotionMask 0x40, state 0x100 and
// ButtonMotionMask 0x2000, together 0x2140. It must be rebuilt after each change of state or
// dragMotionMask.
static void RecomputeMotionFilter(ButtonsClassRec *buttons) {
    EventFilterTable[MotionNotify] = PointerMotionMask | buttons->state | buttons->dragMotionMask;
}

void ProcessPointerInput(EventRec *events, DeviceIntPtr pointer, int count) {
    ButtonsClassRec *buttons = pointer->buttonClass;
    if (!frozenInput.playing) NoteEventTime(events);
    // Written before the button changes state, so a press reports the buttons that were down
    // before it.
    PutCard16(events->bytes, 28, static_cast<CARD16>(buttons->state | ModifierState()));
    const int type = events->bytes[0];
    bool deactivate = false;
    if (type == MotionNotify) {
        // A false result ends processing of the motion here: no grab or window is offered it.
        if (!TrackPointerMotion(events)) return;
    } else if (type == ButtonPress || type == ButtonRelease) {
        PutCard16(events->bytes, 20, static_cast<CARD16>(sprite.event.x));
        PutCard16(events->bytes, 22, static_cast<CARD16>(sprite.event.y));
        const unsigned raw = events->bytes[1];
        // Buttons the device does not have, and presses and releases that do not pair up (the
        // press may have happened outside our windows), change nothing.
        if (raw == 0 || raw > buttons->buttonCount) return;
        // downBits is kept by physical button number, ahead of the mapping. A change of the button
        // map while a button is held therefore does not break the pairing of press and release.
        const bool down = KeyDown(buttons->downBits, raw);
        if ((type == ButtonPress) == down) return;
        ClearHint(pointer);
        if (type == ButtonPress) {
            buttons->downCount++;
            // downCount covers all physical buttons, even ones mapped to 0 or above 5 that have no
            // state bit. That is why ButtonMotionMask is tracked apart from state.
            buttons->dragMotionMask = ButtonMotionMask;
            buttons->downBits[raw >> 3] |= static_cast<CARD8>(1 << (raw & 7));
        } else {
            if (buttons->downCount > 0) buttons->downCount--;
            if (buttons->downCount == 0) buttons->dragMotionMask = 0;
            buttons->downBits[raw >> 3] &= static_cast<CARD8>(~(1 << (raw & 7)));
        }
        const unsigned mapped = buttons->buttonMap[raw];
        events->bytes[1] = static_cast<CARD8>(mapped);
        // A button mapped to 0 is disabled: no event goes out, but its press still counts as
        // dragging, so the motion filter is refreshed first.
        if (mapped == 0) {
            RecomputeMotionFilter(buttons);
            return;
        }
        // The core state field has bits for buttons 1 to 5 only. Button 1 gives 0x80 << 1 = 0x100
        // and button 5 gives 0x1000.
        if (mapped <= 5) {
            CARD16 bit = static_cast<CARD16>(0x80 << mapped);
            if (type == ButtonPress)
                buttons->state |= bit;
            else
                buttons->state &= static_cast<CARD16>(~bit);
        }
        RecomputeMotionFilter(buttons);
        // The grab search needs the mapped button number and the new state, so it comes after both
        // are set. If a grab takes the press, it is not delivered a second time.
        if (type == ButtonPress) {
            if (!pointer->currentGrab && FindPassiveGrab(pointer, events, 0, count)) return;
        } else {
            // A passive pointer grab lasts until the last button with a state bit goes up, not
            // just the one that started it.
            deactivate = buttons->state == 0 && pointer->grabIsPassive;
        }
    } else {
        FatalError("bogus pointer event from ddx");
    }
    if (pointer->currentGrab)
        DeliverToGrab(events, pointer, deactivate, count);
    else
        PropagateDeviceEvent(sprite.window, events, nullptr, nullptr, pointer, count);
    // The grab ends after the release has been delivered to it, since this call clears
    // currentGrab.
    if (deactivate) pointer->deactivateGrab(pointer);
}

// ---------------------------------------------------------------------------------------------
// Delivery to the focus and to a grab.

void DeliverToFocus(InputDeviceRec *keyboard, EventRec *events, WindowRec *pointerWindow,
                    int count) {
    // With no focus the key is discarded. With PointerRootWin it goes wherever the pointer is.
    // With a real focus window, the pointer's window is tried first if it is the focus or lies
    // inside it, and propagation stops at the focus. If nobody there takes the event, it is
    // reported to the focus window itself.
    WindowRec *focus = FocusWindowOf(keyboard);
    if (focus == NoneWin()) return;
    if (focus == PointerRootWin()) {
        PropagateDeviceEvent(pointerWindow, events, nullptr, nullptr, keyboard, count);
        return;
    }
    if ((focus == pointerWindow || IsAncestor(focus, pointerWindow)) &&
        PropagateDeviceEvent(pointerWindow, events, nullptr, focus, keyboard, count) > 0)
        return;
    SetEventWindowFields(events, focus, 0, FALSE);
    // The low 7 bits are the event type and index the filter table. The top bit is the protocol's
    // SendEvent mark.
    DeliverToWindowClients(focus, events, count, EventFilterTable[events->bytes[0] & 0x7f],
                           nullptr, 0);
}

// With ownerEvents set, the event is first offered along the normal route, limited to the grab. If
// that delivers nothing, it is reported relative to the grab window, subject to the grab's event
// mask. A delivered event may then refreeze devices, as an earlier AllowEvents asked.
void DeliverToGrab(EventRec *events, InputDeviceRec *device, Bool deactivateGrab, int count) {
    GrabRec *grab = device->currentGrab;
    int delivered = 0;
    if (grab->ownerEvents) {
        // A device without a focus class, such as a pointer, is treated as if its focus were
        // PointerRootWin, so the window under the pointer is used. For a keyboard whose pointer is
        // outside the focus, propagation starts at the focus window.
        WindowRec *focus = device->focusClass ? FocusWindowOf(device) : PointerRootWin();
        if (focus == PointerRootWin())
            delivered = PropagateDeviceEvent(sprite.window, events, grab, nullptr, device, count);
        else if (focus && (focus == sprite.window || IsAncestor(focus, sprite.window)))
            delivered = PropagateDeviceEvent(sprite.window, events, grab, focus, device, count);
        else if (focus)
            delivered = PropagateDeviceEvent(focus, events, grab, focus, device, count);
    }
    const int type = events->bytes[0];
    if (delivered <= 0) {
        SetEventWindowFields(events, grab->window, 0, TRUE);
        delivered = TryDeliverToClient(clientTable[GrabClientIndex(grab)], events, count,
                                       grab->eventMask, EventFilterTable[type & 0x7f], grab);
        if (delivered > 0 && type == MotionNotify && device->axisClass)
            device->axisClass->hintWindow = grab->window;
    }
    // An event nobody received does not use up a pending freeze. Motion never triggers one, and
    // neither does the release that is about to end the grab, as no grab would remain to thaw the
    // device.
    if (delivered <= 0 || deactivateGrab || type == MotionNotify) return;
    if (device->freezeState == FREEZE_BOTH_NEXT_EVENT) {
        for (InputDeviceRec *other = devicesOn; other; other = other->next) {
            if (other == device) continue;
            // The other devices are frozen at once, without RecomputeFreezes, so no playback
            // starts during delivery. The reason is recorded as well, or the next RecomputeFreezes
            // would thaw them: a device of the same client in the same mode becomes
            // FROZEN_NO_EVENT, and the rest point to this grab.
            SetDeviceFrozen(other, TRUE);
            if (other->freezeState == FREEZE_BOTH_NEXT_EVENT && other->currentGrab &&
                SameGrabClient(other->currentGrab, grab))
                other->freezeState = FROZEN_NO_EVENT;
            else
                other->freezeOther = grab;
        }
    }
    if (device->freezeState == FREEZE_BOTH_NEXT_EVENT ||
        device->freezeState == FREEZE_NEXT_EVENT) {
        // FROZEN_WITH_EVENT promises that frozenEvents holds the event just delivered.
        // AllowDeviceEvents accepts a replay in this state only.
        device->freezeState = FROZEN_WITH_EVENT;
        SetDeviceFrozen(device, TRUE);
        SaveFrozenEvents(device, events, count);
    }
}

// ---------------------------------------------------------------------------------------------
// Freezing.

void QueueFrozenInput(EventRec *events, DeviceIntPtr device, int count) {
    // Stands in for the real processor while a device is frozen. Time is noted now, at arrival,
    // and kept with the entry so playback can restore it.
    NoteEventTime(events);
    // The device position is followed even while events are held back. Successive motions on one
    // screen collapse into one entry: moves to (10,10) and then (20,15) leave a single event at
    // (20,15) with the later time. A key or button between them keeps them apart, so order is
    // preserved.
    if (events->bytes[0] == MotionNotify) {
        sprite.device.x = static_cast<INT16>(GetCard16(events->bytes, 20));
        sprite.device.y = static_cast<INT16>(GetCard16(events->bytes, 22));
        // The last entry sits behind the tail link.
        QueuedInputRec *last = frozenInput.head ? *frozenInput.tail : nullptr;
        if (last && last->events[0].bytes[0] == MotionNotify &&
            last->screen == sprite.device.screen) {
            PutCard16(last->events[0].bytes, 20, static_cast<CARD16>(sprite.device.x));
            PutCard16(last->events[0].bytes, 22, static_cast<CARD16>(sprite.device.y));
            PutCard32(last->events[0].bytes, 4, GetCard32(events->bytes, 4));
            last->months = serverTime.months;
            return;
        }
    }
    // Collapsed motion returns before this limit, so it can still update the last entry of a full
    // queue. Other input is dropped.
    if (frozenInput.queued >= MaxQueuedInput) {
        if (!droppedLogged) ErrorF("Frozen input queue full: input dropped\n");
        droppedLogged = true;
        return;
    }
    // The entry and its events share one block, with the events right behind the header, so one
    // xrelease frees both. The events are copied because the caller's buffer is not kept.
    size_t bytes = sizeof(QueuedInputRec) + static_cast<size_t>(count) * sizeof(EventRec);
    auto *q = static_cast<QueuedInputRec *>(xalloc(bytes));
    if (!q) return;
    q->next = nullptr;
    q->device = device;
    q->screen = sprite.device.screen;
    q->months = serverTime.months;
    q->events = reinterpret_cast<EventRec *>(q + 1);
    std::memcpy(q->events, events, static_cast<size_t>(count) * sizeof(EventRec));
    q->count = count;
    // The tail link names the link that holds the last entry.
    if (!frozenInput.head) {
        frozenInput.head = q;
        frozenInput.tail = &frozenInput.head;
    } else {
        (*frozenInput.tail)->next = q;
        frozenInput.tail = &(*frozenInput.tail)->next;
    }
    frozenInput.queued++;
}

// True as well when no device is on, in which case there is nothing to play back to.
static bool AllFrozen() {
    for (InputDeviceRec *d = devicesOn; d; d = d->next)
        if (!d->frozen) return false;
    return true;
}

// RecomputeFreezes calls this with playing set. Each pass takes the oldest entry whose device is
// not frozen and starts again from the head, because processing one event can freeze or thaw any
// device. Entries of frozen devices are skipped but keep their place.
void ReplayQueuedInput() {
    for (;;) {
        QueuedInputRec **link = &frozenInput.head;
        while (*link && (*link)->device->frozen) link = &(*link)->next;
        QueuedInputRec *q = *link;
        if (!q) return;
        *link = q->next;
        // The entry is fully unlinked before it is processed, so the list is consistent if
        // processing comes back to the queue.
        frozenInput.queued--;
        // Put the tail link back on the last entry.
        frozenInput.tail = &frozenInput.head;
        if (frozenInput.head)
            while ((*frozenInput.tail)->next) frozenInput.tail = &(*frozenInput.tail)->next;
        if (!frozenInput.head) droppedLogged = false;
        if (q->events[0].bytes[0] == MotionNotify) ConfineQueuedMotion(q, nullptr);
        // Grabs started by this event take its original time from here rather than the time of
        // playback.
        frozenInput.playTime.months = q->months;
        frozenInput.playTime.milliseconds = GetCard32(q->events[0].bytes, 4);
        q->device->processInput(q->events, q->device, q->count);
        xrelease(q);
        if (AllFrozen()) return;
    }
}

// The flag and the function pointer must change together: the flag steers playback, the pointer
// steers new input.
void SetDeviceFrozen(InputDeviceRec *device, Bool frozen) {
    device->frozen = frozen;
    device->processInput = frozen ? device->enqueueInput : device->realProcessInput;
}

// A device is frozen if another device's grab holds it or if its own state is FROZEN_NO_EVENT or
// higher, so the order of the freeze states matters. The saved event of a replay goes out first,
// then the queued input, which arrived later.
void RecomputeFreezes() {
    InputDeviceRec *replay = frozenInput.replayDevice;
    for (InputDeviceRec *d = devicesOn; d; d = d->next)
        SetDeviceFrozen(d, d->freezeOther || d->freezeState >= FROZEN_NO_EVENT);
    // A nested call, from a grab that starts or ends during playback, just updates the flags. The
    // outer playback loop sees them on its next pass.
    if (frozenInput.playing || (!replay && !frozenInput.head)) return;
    frozenInput.playing = TRUE;
    if (replay) {
        // A passive grab found below may save the event into the same buffer: work on a copy.
        std::vector<EventRec> saved(replay->frozenEvents,
                                    replay->frozenEvents + replay->frozenEventCount);
        EventRec *events = saved.data();
        int count = replay->frozenEventCount;
        // Cleared before delivery, so that a grab started by the replayed event does not replay it
        // again.
        frozenInput.replayDevice = nullptr;
        WindowRec *w = WindowUnderPoint(static_cast<INT16>(GetCard16(events->bytes, 20)),
                                        static_cast<INT16>(GetCard16(events->bytes, 22)));
        // The search for passive grabs resumes one level below the window of the grab that gave
        // the event up. With root, A, B in the trace and A as replayWindow, i is 1 and the search
        // starts at 2. This keeps the same grab from catching the event forever. If the window is
        // not in the trace, no grab is tried.
        int i = 0;
        while (i < spriteTraceGood && spriteTrace[i] != frozenInput.replayWindow) i++;
        if (i >= spriteTraceGood || !FindPassiveGrab(replay, events, i + 1, count)) {
            if (replay->focusClass)
                DeliverToFocus(replay, events, w, count);
            else
                PropagateDeviceEvent(w, events, nullptr, nullptr, replay, count);
        }
    }
    // The replayed event may have started a grab that froze everything again. The queue then waits
    // for the next thaw.
    if (!AllFrozen()) ReplayQueuedInput();
    frozenInput.playing = FALSE;
    // Playback may have changed grabs and screens, so the pointer's limits are set again: to the
    // grab's confineTo window, or else to the root of the current screen. Coordinates from another
    // screen mean nothing on the new one and restart at 0,0.
    GrabRec *grab = corePointer ? corePointer->currentGrab : nullptr;
    if (grab && grab->confineTo) {
        if (grab->confineTo->drawable.screen != sprite.device.screen)
            sprite.device.x = sprite.device.y = 0;
        ConfinePointerToWindow(grab->confineTo, TRUE);
    } else if (sprite.device.screen) {
        ConfinePointerToWindow(WindowTable[sprite.device.screen->screenIndex], TRUE);
    }
    UpdateSpriteCursor();
}

// Mode 0 is synchronous and 1 asynchronous. A GrabPointer with pointer mode 0 and keyboard mode 1
// freezes the pointer and lifts any freeze that this client's grabs had put on the other devices.
// Freezes laid by other clients stay. The device must already have its currentGrab, which is
// recorded as the cause of the freezes.
void ApplyGrabModes(InputDeviceRec *device, int thisMode, int otherMode) {
    GrabRec *grab = device->currentGrab;
    if (thisMode == 0) {
        device->freezeState = FROZEN_NO_EVENT;
    } else {
        device->freezeState = THAWED;
        if (device->freezeOther && SameGrabClient(device->freezeOther, grab))
            device->freezeOther = nullptr;
    }
    for (InputDeviceRec *other = devicesOn; other; other = other->next) {
        if (other == device) continue;
        if (otherMode == 0)
            other->freezeOther = grab;
        else if (other->freezeOther && SameGrabClient(other->freezeOther, grab))
            other->freezeOther = nullptr;
    }
    RecomputeFreezes();
}

// ---------------------------------------------------------------------------------------------
// Active grabs.

static void ClearFreezesBy(InputDeviceRec *device, GrabRec *grab) {
    for (InputDeviceRec *d = devicesOn; d; d = d->next)
        if (d->freezeOther == grab) d->freezeOther = nullptr;
    (void)device;
}

// During playback the grab is dated by the event being played, so that client requests carrying
// that event's time are not refused as older than the grab.
static TimeStampRec GrabStartTime(TimeStampRec time) {
    return frozenInput.playing ? frozenInput.playTime : time;
}

// Crossing events and confinement are handled first, then the grab is copied into the device, so
// the caller's record may live on the stack. ApplyGrabModes comes last because it can play back
// queued input, which needs the new grab in place.
void BeginPointerGrab(DeviceIntPtr pointer, GrabRec *grab, TimeStampRec time, Bool fromPassive) {
    WindowRec *old = pointer->currentGrab ? pointer->currentGrab->window : sprite.window;
    if (grab->confineTo) {
        if (grab->confineTo->drawable.screen != sprite.device.screen)
            sprite.device.x = sprite.device.y = 0;
        ConfinePointerToWindow(grab->confineTo, FALSE);
    }
    dixGrabHVPointer(grab->window);
    DoCrossingEvents(old, grab->window, NotifyGrab);
    ClearHint(pointer);
    pointer->lastGrabTime = GrabStartTime(time);
    // The new cursor gains its reference before the old one is released, so replacing a grab with
    // one that shows the same cursor cannot free it in between.
    if (grab->cursor) grab->cursor->refcnt++;
    // Replacing a running grab (GrabPointer by its holder) lets the old cursor go.
    CursorRec *oldCursor = pointer->currentGrab ? pointer->grabCopy.cursor : nullptr;
    pointer->grabCopy = *grab;
    pointer->grabCopy.next = nullptr;
    // The copy carries no masks of its own: they stay with the passive grab.
    pointer->grabCopy.detail.mask = nullptr;
    pointer->grabCopy.modifiersDetail.mask = nullptr;
    // currentGrab points into the device itself. A later grab reuses that storage, so the pointer
    // does not outlive the grab.
    pointer->currentGrab = &pointer->grabCopy;
    pointer->grabIsPassive = fromPassive;
    if (oldCursor) FreeCursor(oldCursor, 0);
    UpdateSpriteCursor();
    ApplyGrabModes(pointer, grab->pointerMode, grab->keyboardMode);
}

// Does nothing without a grab. After currentGrab is cleared, the local pointer still reads the
// device's grabCopy, which stays intact until another grab starts.
void EndPointerGrab(DeviceIntPtr pointer) {
    GrabRec *grab = pointer->currentGrab;
    if (!grab) return;
    ClearHint(pointer);
    pointer->currentGrab = nullptr;
    pointer->freezeState = NOT_GRABBED;
    pointer->grabIsPassive = FALSE;
    ClearFreezesBy(pointer, grab);
    DoCrossingEvents(grab->window, sprite.window, NotifyUngrab);
    dixUngrabHVPointer();
    // spriteTrace[0] is the root, so this frees the pointer to move over the whole screen again.
    if (grab->confineTo && spriteTraceGood > 0) ConfinePointerToWindow(spriteTrace[0], FALSE);
    UpdateSpriteCursor();
    // The cursor reference is dropped before RecomputeFreezes, as playback may start a new grab
    // that overwrites grabCopy.
    if (grab->cursor) {
        FreeCursor(grab->cursor, 0);
        grab->cursor = nullptr;
    }
    RecomputeFreezes();
}

void BeginKeyboardGrab(DeviceIntPtr keyboard, GrabRec *grab, TimeStampRec time,
                       Bool fromPassive) {
    // Focus events run from the previous grab window, or from the focus if there was no grab, to
    // the new grab window. The old window has to be read before currentGrab is replaced.
    WindowRec *old = keyboard->currentGrab ? keyboard->currentGrab->window : FocusWindowOf(keyboard);
    ClearHint(keyboard);
    dixGrabHVKeyboard(grab->window);
    DoFocusEvents(keyboard, old, grab->window, NotifyGrab);
    keyboard->lastGrabTime = GrabStartTime(time);
    keyboard->grabCopy = *grab;
    keyboard->grabCopy.next = nullptr;
    keyboard->grabCopy.detail.mask = nullptr;
    keyboard->grabCopy.modifiersDetail.mask = nullptr;
    keyboard->grabCopy.cursor = nullptr; // keyboard grabs show no cursor and hold none
    keyboard->currentGrab = &keyboard->grabCopy;
    keyboard->grabIsPassive = fromPassive;
    // The modes are passed in the opposite order to a pointer grab: the first is for the grabbed
    // device, the second for the others.
    ApplyGrabModes(keyboard, grab->keyboardMode, grab->pointerMode);
}

void EndKeyboardGrab(DeviceIntPtr keyboard) {
    GrabRec *grab = keyboard->currentGrab;
    if (!grab) return;
    WindowRec *focus = FocusWindowOf(keyboard);
    ClearHint(keyboard);
    keyboard->currentGrab = nullptr;
    keyboard->freezeState = NOT_GRABBED;
    keyboard->grabIsPassive = FALSE;
    ClearFreezesBy(keyboard, grab);
    DoFocusEvents(keyboard, grab->window, focus, NotifyUngrab);
    dixUngrabHVKeyboard();
    // Last, because it may replay an event or play the queue, and a passive grab found there must
    // see this one as ended.
    RecomputeFreezes();
}

// ---------------------------------------------------------------------------------------------
// AllowEvents.

void AllowDeviceEvents(ClientRec *client, TimeStampRec time, InputDeviceRec *device,
                       int newState) {
    const bool thisGrabbed = GrabbedBy(device, client);
    TimeStampRec grabTime = device->lastGrabTime;
    bool anyGrabbed = false;
    bool synced = false;
    // Stays true if each other device is frozen for this client, either in its own grab or through
    // freezeOther. With no other devices it is true as well. The two modes that act on both
    // devices need it.
    bool othersFrozen = true;
    for (InputDeviceRec *d = devicesOn; d; d = d->next) {
        if (GrabbedBy(d, client)) {
            if (!anyGrabbed || CompareTimes(d->lastGrabTime, grabTime) > 0)
                grabTime = d->lastGrabTime;
            anyGrabbed = true;
            // The device is frozen by a grab this client holds on another device, so the client
            // may thaw it without having grabbed it.
            if (d != device && device->freezeOther == d->currentGrab) synced = true;
        }
        if (d == device) continue;
        if (GrabbedBy(d, client)) {
            if (d->freezeState < FROZEN_NO_EVENT) othersFrozen = false;
        } else if (!d->freezeOther ||
                   (d->freezeOther->resource & RESOURCE_CLIENT_MASK) != client->idBase) {
            othersFrozen = false;
        }
    }
    if (!anyGrabbed) grabTime = device->lastGrabTime;
    if (!((thisGrabbed && device->freezeState >= FROZEN_NO_EVENT) || synced)) return;
    if (CompareTimes(time, serverTime) > 0 || CompareTimes(time, grabTime) < 0) return;
    // All devices are changed before the single RecomputeFreezes call. Calling it inside the loop
    // would start playback while some devices still looked frozen.
    auto bothTo = [&](int state) {
        for (InputDeviceRec *d = devicesOn; d; d = d->next) {
            if (GrabbedBy(d, client)) d->freezeState = state;
            if (d->freezeOther &&
                (d->freezeOther->resource & RESOURCE_CLIENT_MASK) == client->idBase)
                d->freezeOther = nullptr;
        }
        RecomputeFreezes();
    };
    switch (newState) {
    // Both possible causes of the freeze are removed, since either one alone would keep the device
    // frozen.
    case THAWED:
        if (thisGrabbed) device->freezeState = THAWED;
        if (synced) device->freezeOther = nullptr;
        RecomputeFreezes();
        break;
    case FREEZE_NEXT_EVENT:
        if (thisGrabbed) {
            device->freezeState = FREEZE_NEXT_EVENT;
            if (synced) device->freezeOther = nullptr;
            RecomputeFreezes();
        }
        break;
    case THAWED_BOTH:
        if (othersFrozen) bothTo(THAWED);
        break;
    case FREEZE_BOTH_NEXT_EVENT:
        if (othersFrozen) bothTo(FREEZE_BOTH_NEXT_EVENT);
        break;
    case NOT_GRABBED: // replay
        if (thisGrabbed && device->freezeState == FROZEN_WITH_EVENT) {
            if (synced) device->freezeOther = nullptr;
            frozenInput.replayDevice = device;
            // deactivateGrab ends in RecomputeFreezes, which reads these two fields and delivers
            // the saved event again. They must be set first, and the window must be read while
            // currentGrab still exists.
            frozenInput.replayWindow = device->currentGrab->window;
            device->deactivateGrab(device);
            frozenInput.replayDevice = nullptr;
        }
        break;
    }
}

int ProcAllowEvents(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 2) return BadLength;
    TimeStampRec time = ExpandClientTime(GetCard32(req, 4));
    // Indexed by the request's mode byte, so the order is that of the protocol. Mode 2 replays the
    // pointer; mode 7 selects the keyboard and FREEZE_BOTH_NEXT_EVENT. Modes 6 and 7 name the
    // keyboard but affect all the client's devices.
    static const struct {
        bool pointer;
        int state;
    } modes[] = {{true, THAWED},          {true, FREEZE_NEXT_EVENT},  {true, NOT_GRABBED},
                 {false, THAWED},         {false, FREEZE_NEXT_EVENT}, {false, NOT_GRABBED},
                 {false, THAWED_BOTH},    {false, FREEZE_BOTH_NEXT_EVENT}};
    if (req[1] >= sizeof modes / sizeof modes[0]) {
        client->badValue = req[1];
        return BadValue;
    }
    InputDeviceRec *device = modes[req[1]].pointer ? corePointer : coreKeyboard;
    if (device) AllowDeviceEvents(client, time, device, modes[req[1]].state);
    return Success;
}

// The scan starts over after each release, because ending a grab can play back input and start
// another passive grab, perhaps for the same client on a device already passed. It ends when a
// full pass finds none.
void ReleaseClientGrabs(ClientRec *client) {
    for (bool again = true; again;) {
        again = false;
        for (InputDeviceRec *d = devicesOn; d; d = d->next) {
            if (GrabbedBy(d, client)) {
                d->deactivateGrab(d);
                again = true;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Active grab requests.

static void WriteGrabReply(ClientRec *client, int status) {
    CARD8 reply[32] = {};
    reply[0] = 1;
    reply[1] = static_cast<CARD8>(status);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    WriteReplyToClient(client, 32, reply);
}

// Bits 2 to 14 are accepted for a pointer grab. KeyPressMask and KeyReleaseMask, bits 0 and 1, are
// refused, as is anything from bit 15 up. OldBugs turns the test off.
static bool BadGrabMask(ClientRec *client, Mask mask) {
    if (OldBugs || !(mask & 0xffff8003)) return false;
    client->badValue = mask;
    return true;
}

// A freeze laid by the client's own grab does not stand in its way.
static bool FrozenByOther(InputDeviceRec *device, ClientRec *client) {
    return device->frozen && device->freezeOther &&
           (device->freezeOther->resource & RESOURCE_CLIENT_MASK) != client->idBase;
}

// Both ends are allowed. With the last grab at 1000 and the server at 5000, times 1000 and 5000
// pass, while 999 and 5001 do not. A client time of 0 expands to serverTime and so is never too
// late.
static bool TimeOutOfRange(TimeStampRec time, InputDeviceRec *device) {
    return CompareTimes(time, serverTime) > 0 || CompareTimes(time, device->lastGrabTime) < 0;
}

int ProcGrabPointer(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 6) return BadLength;
    // serverTime serves both to expand the client's time and as its upper limit, so it is
    // refreshed before either use.
    RefreshCurrentTime();
    for (int byte : {10, 11, 1}) {
        if (req[byte] > 1) {
            client->badValue = req[byte];
            return BadValue;
        }
    }
    Mask mask = GetCard16(req, 8);
    if (BadGrabMask(client, mask)) return BadValue;
    WindowRec *window, *confineTo;
    CursorRec *cursor;
    if (int error = LookupGrabTargets(client, req, &window, &confineTo, &cursor)) return error;
    TimeStampRec time = ExpandClientTime(GetCard32(req, 20));
    InputDeviceRec *pointer = corePointer;
    GrabRec *current = pointer ? pointer->currentGrab : nullptr;
    int status;
    // The first condition that matches decides the status. A client that already holds the grab
    // passes this test and replaces its own grab.
    if (!pointer || (current && !GrabbedBy(pointer, client))) {
        status = AlreadyGrabbed;
    } else if (!window->realized ||
               (confineTo && (!confineTo->realized ||
                              !confineTo->drawable.screen->RegionNotEmptyProc(
                                  &confineTo->borderSize)))) {
        status = GrabNotViewable;
    } else if (FrozenByOther(pointer, client)) {
        status = GrabFrozen;
    } else if (TimeOutOfRange(time, pointer)) {
        status = GrabInvalidTime;
    } else if (dixCannotGrabHVPointer()) {
        status = AlreadyGrabbed;
    } else {
        // The new grab brings no confinement, and BeginPointerGrab sets limits only when there is
        // one. The old limits are therefore lifted here.
        if (current && current->confineTo && !confineTo && spriteTraceGood > 0)
            ConfinePointerToWindow(spriteTrace[0], FALSE);
        GrabRec grab;
        // Zeroing leaves the fields not set below, such as the detail masks and the next link,
        // empty for the copy made at activation.
        std::memset(&grab, 0, sizeof grab);
        grab.resource = client->idBase;
        grab.device = pointer;
        grab.window = window;
        grab.ownerEvents = req[1];
        grab.keyboardMode = req[11];
        grab.pointerMode = req[10];
        grab.coreGrab = 1;
        grab.eventMask = mask;
        grab.confineTo = confineTo;
        grab.cursor = cursor;
        pointer->activateGrab(pointer, &grab, time, FALSE);
        status = GrabSuccess;
    }
    WriteGrabReply(client, status);
    return client->noClientException;
}

// The arguments are checked before the grab, so a bad mask or cursor is an error even if the
// client holds no grab. A missing grab or a time out of range is silently accepted and changes
// nothing.
int ProcChangeActivePointerGrab(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 4) return BadLength;
    Mask mask = GetCard16(req, 12);
    if (BadGrabMask(client, mask)) return BadValue;
    CursorRec *cursor = nullptr;
    if (XID id = GetCard32(req, 4)) {
        cursor = static_cast<CursorRec *>(LookupResourceByType(id, RT_CURSOR));
        if (!cursor) {
            client->badValue = id;
            return BadCursor;
        }
    }
    InputDeviceRec *pointer = corePointer;
    if (!pointer || !GrabbedBy(pointer, client)) return Success;
    TimeStampRec time = ExpandClientTime(GetCard32(req, 8));
    if (TimeOutOfRange(time, pointer)) return Success;
    GrabRec *grab = pointer->currentGrab;
    CursorRec *old = grab->cursor;
    // The new reference is taken before the old one is dropped, so naming the current cursor again
    // cannot free it. Cursor id 0 leaves the grab without a cursor of its own.
    if (cursor) cursor->refcnt++;
    grab->cursor = cursor;
    UpdateSpriteCursor();
    if (old) FreeCursor(old, 0);
    grab->eventMask = mask;
    return Success;
}

static int UngrabDevice(ClientRec *client, InputDeviceRec *device) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 2) return BadLength;
    RefreshCurrentTime();
    TimeStampRec time = ExpandClientTime(GetCard32(req, 4));
    if (!device || CompareTimes(time, serverTime) > 0) return Success;
    // A time before the last grab is ignored, so a late ungrab meant for an earlier grab cannot
    // end a newer one. Another client's grab is left alone.
    if (CompareTimes(time, device->lastGrabTime) >= 0 && GrabbedBy(device, client))
        device->deactivateGrab(device);
    return Success;
}

int ProcUngrabPointer(ClientRec *client) {
    return UngrabDevice(client, corePointer);
}

int ProcUngrabKeyboard(ClientRec *client) {
    return UngrabDevice(client, coreKeyboard);
}

// Returns a protocol error for bad arguments and otherwise Success, with the outcome of the grab
// in *status. On an error *status is left untouched. Modes are given relative to the device:
// thisMode for it, otherMode for the rest.
int GrabInputDevice(ClientRec *client, InputDeviceRec *device, int thisMode, int otherMode,
                    XID windowId, int ownerEvents, CARD32 clientTime, Mask mask, int *status) {
    RefreshCurrentTime();
    for (int value : {thisMode, otherMode, ownerEvents}) {
        if (value < 0 || value > 1) {
            client->badValue = static_cast<XID>(value);
            return BadValue;
        }
    }
    WindowRec *window = LookupWindowById(windowId, client);
    if (!window) return BadWindow;
    TimeStampRec time = ExpandClientTime(clientTime);
    if (!device || (device->currentGrab && !GrabbedBy(device, client))) {
        *status = AlreadyGrabbed;
    } else if (!window->realized) {
        *status = GrabNotViewable;
    } else if (TimeOutOfRange(time, device)) {
        *status = GrabInvalidTime;
    } else if (FrozenByOther(device, client)) {
        *status = GrabFrozen;
    } else {
        GrabRec grab;
        std::memset(&grab, 0, sizeof grab);
        grab.resource = client->idBase;
        grab.device = device;
        grab.window = window;
        grab.ownerEvents = ownerEvents;
        // The device's own mode goes in keyboardMode even if it is not the core keyboard, matching
        // how BeginKeyboardGrab passes the fields to ApplyGrabModes.
        grab.keyboardMode = thisMode;
        grab.pointerMode = otherMode;
        grab.coreGrab = 1;
        grab.eventMask = mask;
        device->activateGrab(device, &grab, time, FALSE);
        *status = GrabSuccess;
    }
    return Success;
}

int ProcGrabKeyboard(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 4) return BadLength;
    int status = GrabSuccess;
    // Byte 13 is the keyboard mode and byte 12 the pointer mode, so they are swapped to match
    // thisMode and otherMode. The event mask is fixed, as this request has none.
    int error = GrabInputDevice(client, coreKeyboard, req[13], req[12], GetCard32(req, 4), req[1],
                                GetCard32(req, 8), KeyPressMask | KeyReleaseMask, &status);
    if (error != Success) return error;
    WriteGrabReply(client, status);
    return client->noClientException;
}

// ---------------------------------------------------------------------------------------------
// Start of each generation.

void StartEventLayer() {
    sprite.device.screen = sprite.event.screen = nullptr;
    deviceCount = 0;
    devicesOn = devicesOff = nullptr;
    coreKeyboard = corePointer = nullptr;
    // The trace array survives from one generation to the next, so it is allocated once and just
    // emptied afterwards.
    if (!spriteTrace) {
        spriteTrace = static_cast<WindowRec **>(xalloc(32 * sizeof(WindowRec *)));
        if (!spriteTrace) FatalError("failed to allocate spriteTrace");
        spriteTraceSize = 32;
    }
    spriteTraceGood = 0;
    HighestEventMaskBit = OwnerGrabButtonMask;
    // Button bits left in the motion filter by the last generation would let motion through for
    // buttons no longer held.
    EventFilterTable[MotionNotify] = PointerMotionMask;
    sprite.window = nullptr;
    // The screens that showed the last generation's cursor are gone: only the memory remains.
    if (CursorRec *cursor = sprite.current; cursor && --cursor->refcnt <= 0) {
        ReleaseCursorBits(cursor->bits);
        xrelease(cursor);
    }
    sprite.current = nullptr;
    sprite.cursorBox = {0, 0, 0, 0};
    sprite.confineShape = nullptr;
    frozenInput.replayDevice = nullptr;
    frozenInput.replayWindow = nullptr;
    // Held input belongs to devices of the last generation and is freed without being played. The
    // tail link must then return to the head link, as it may point into a freed entry.
    while (QueuedInputRec *q = frozenInput.head) {
        frozenInput.head = q->next;
        xrelease(q);
    }
    frozenInput.tail = &frozenInput.head;
    frozenInput.queued = 0;
    frozenInput.playing = FALSE;
    frozenInput.playTime = {0, 0};
    droppedLogged = false;
    // Months restart at 0 with the present millisecond clock. lastDeviceEventTime copies the
    // result, so this line comes first.
    serverTime = {0, ServerMilliseconds()};
    lastDeviceEventTime = serverTime;
    for (DontPropagateSlot &slot : DontPropagateSlots) slot = {0, 0};
}
