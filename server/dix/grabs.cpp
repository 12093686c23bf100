// Grab records and passive grabs: GrabKey and GrabButton registrations on windows, the rules
// by which grabs overlap or cover each other, ungrabbing (which may split a grab), and the
// search for the passive grab a key or button press activates.
#include <cstring>
#include <vector>

#include "client.h"
#include "cursor.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

// Keeps each window's passive grabs in a list on its optional record and matches key and button
// presses against them. Grab requests check their fields, build a record with NewGrab and pass it
// to AddPassiveGrab, which refuses conflicts with other clients, links the record and registers it
// as a resource. Ungrab requests build a pattern on the stack and pass it to RemovePassiveGrab,
// which deletes, narrows or splits what the client holds. FindPassiveGrab turns an event into a
// similar pattern, window by window. Conflict, removal and activation share GrabsOverlap, where a
// detail is an exact value or a wildcard with an optional mask of the values it still includes.
constexpr unsigned AnyDetail = 0;

// Compares the client bits of the ids and ignores the rest, so an ungrab pattern that carries just
// the client's id base matches the grabs that client made.
static bool SameClient(XID a, XID b) {
    return (a & RESOURCE_CLIENT_MASK) == (b & RESOURCE_CLIENT_MASK);
}

// Returns an unlinked, unregistered grab, or null when memory runs out, in which case the cursor's
// count is untouched. A wildcard made here has no mask and so includes every value;
// RemovePassiveGrab attaches a mask afterwards when it splits a grab.
GrabRec *NewGrab(int client, InputDeviceRec *device, WindowRec *window, Mask eventMask,
                 Bool ownerEvents, int keyboardMode, int pointerMode,
                 InputDeviceRec *modifierDevice, unsigned modifiers, int type, unsigned detail,
                 WindowRec *confineTo, CursorRec *cursor) {
    auto *g = static_cast<GrabRec *>(xalloc(sizeof(GrabRec)));
    if (!g) return nullptr;
    // Zeroing leaves the list link and both detail masks null, and a wildcard with a null mask
    // counts as unrestricted.
    std::memset(g, 0, sizeof *g);
    g->resource = FakeClientID(client);
    g->device = device;
    g->window = window;
    g->eventMask = eventMask;
    g->ownerEvents = ownerEvents ? 1 : 0;
    g->keyboardMode = keyboardMode ? 1 : 0;
    g->pointerMode = pointerMode ? 1 : 0;
    g->coreGrab = device == coreKeyboard || device == corePointer;
    g->modifiersDetail.exact = static_cast<CARD16>(modifiers);
    g->modifierDevice = modifierDevice;
    g->coreMods = modifierDevice == coreKeyboard || modifierDevice == corePointer;
    g->type = static_cast<CARD8>(type);
    g->detail.exact = static_cast<CARD16>(detail);
    g->confineTo = confineTo;
    g->cursor = cursor;
    // The grab holds its own reference to the cursor, given back by FreeCursor in DisposeGrab. A
    // split grab therefore takes a second one for the same cursor.
    if (cursor) cursor->refcnt++;
    return g;
}

// Releases the masks, the cursor reference and the record, but does not unlink. It fits a grab
// that never joined a list; a linked one must go through FreePassiveGrabResource first.
void DisposeGrab(GrabRec *grab) {
    xrelease(grab->modifiersDetail.mask);
    xrelease(grab->detail.mask);
    if (grab->cursor) FreeCursor(grab->cursor, 0);
    xrelease(grab);
}

// Unlinks the grab through a pointer to the link that names it, so the head and later entries are
// removed by the same store. A grab that is not in the list is simply disposed of, which is what
// rolling back an unlinked split in RemovePassiveGrab needs.
int FreePassiveGrabResource(pointer value, XID) {
    auto *grab = static_cast<GrabRec *>(value);
    WindowRec *w = grab->window;
    if (w->windOpt) {
        for (GrabRec **link = &w->windOpt->passiveGrabList; *link; link = &(*link)->next) {
            if (*link != grab) continue;
            bool first = link == &w->windOpt->passiveGrabList;
            *link = grab->next;
            // The link pointer may lie inside the optional record that this call can drop, so the
            // loop must end here without following it again.
            if (first && !w->windOpt->passiveGrabList) DropUnneededOptional(w);
            break;
        }
    }
    DisposeGrab(grab);
    return Success;
}

// Builds a new mask and leaves the given one alone, so a caller can still abandon the change. A
// null source means all values, hence all ones. Value 38 clears bit 6 of word 1 (38 >> 5 is 1, 38
// & 31 is 6); a value of 256 or more clears nothing.
DetailMask *MaskWithoutDetail(const DetailMask *mask, unsigned value) {
    auto *m = static_cast<DetailMask *>(xalloc(sizeof(DetailMask)));
    if (!m) return nullptr;
    if (mask)
        *m = *mask;
    else
        std::memset(m->words, 0xff, sizeof m->words);
    if (value < 256) m->words[value >> 5] &= ~(1u << (value & 31));
    return m;
}

// Values past 255 count as absent, which also keeps the word index within 0 to 7.
static bool MaskHas(const DetailMask *mask, unsigned value) {
    return value < 256 && (mask->words[value >> 5] & (1u << (value & 31)));
}

// An unmasked wildcard covers anything, another wildcard included. A masked one covers just the
// exact values whose bit is set, never a wildcard; an exact value covers its equal. With key 38
// removed from its mask, a wildcard no longer covers 38 but still covers 39. The caller passes the
// wildcard value because keys and modifiers use different ones.
Bool DetailCovers(const GrabDetail &first, const GrabDetail &second, unsigned any) {
    if (first.exact == any &&
        (!first.mask || (second.exact != any && MaskHas(first.mask, second.exact))))
        return TRUE;
    return first.exact != any && second.exact != any && first.exact == second.exact;
}

// Compares details and modifiers but not device, modifier device or type. Callers must match those
// themselves, as AddPassiveGrab does field by field and RemovePassiveGrab does by calling
// GrabsOverlap first.
Bool GrabCovers(const GrabRec *first, const GrabRec *second) {
    return DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifierDetail) &&
           DetailCovers(first->detail, second->detail, AnyDetail);
}

// Tells whether one press could match both grabs. Covering may run in opposite directions: any key
// with Shift and key 38 with any modifier cover neither one the other, yet both match Shift with
// 38. The windows are not compared, so callers pass grabs of one window.
Bool GrabsOverlap(const GrabRec *first, const GrabRec *second) {
    if (first->device != second->device || first->modifierDevice != second->modifierDevice ||
        first->type != second->type)
        return FALSE;
    if (GrabCovers(first, second) || GrabCovers(second, first)) return TRUE;
    if (DetailCovers(second->detail, first->detail, AnyDetail) &&
        DetailCovers(first->modifiersDetail, second->modifiersDetail, AnyModifierDetail))
        return TRUE;
    return DetailCovers(first->detail, second->detail, AnyDetail) &&
           DetailCovers(second->modifiersDetail, first->modifiersDetail, AnyModifierDetail);
}

// A window without an optional record reads as one with an empty list.
static GrabRec *PassiveGrabs(WindowRec *w) {
    return w->windOpt ? w->windOpt->passiveGrabList : nullptr;
}

// Takes over the grab whatever the result, so callers must not touch it after an error. Overlap
// with another client's grab gives BadAccess; overlap with the client's own grabs is allowed.
int AddPassiveGrab(GrabRec *grab) {
    for (GrabRec *g = PassiveGrabs(grab->window); g; g = g->next) {
        if (GrabsOverlap(grab, g) && !SameClient(grab->resource, g->resource)) {
            DisposeGrab(grab);
            return BadAccess;
        }
    }
    // The list head lives in the optional record, so that record must exist before the grab can be
    // linked.
    if (!AddWindowOptional(grab->window)) {
        DisposeGrab(grab);
        return BadAlloc;
    }
    grab->next = grab->window->windOpt->passiveGrabList;
    grab->window->windOpt->passiveGrabList = grab;
    if (!AddResource(grab->resource, RT_PASSIVEGRAB, grab)) return BadAlloc;
    // The client's own grabs that the new one covers can never be found again (the new one
    // is searched first): they go, so that a client repeating its grabs (window managers do,
    // on every focus change) does not grow the list without end.
    std::vector<XID> covered;
    // Starts behind the new grab, which would otherwise be found to cover itself and be removed.
    for (GrabRec *g = grab->next; g; g = g->next)
        if (SameClient(grab->resource, g->resource) && g->device == grab->device &&
            g->modifierDevice == grab->modifierDevice && g->type == grab->type &&
            GrabCovers(grab, g))
            covered.push_back(g->resource);
    // Freeing waits until the walk is over, because it unlinks and releases records the loop would
    // step through. The new grab stays in the list throughout.
    for (XID id : covered) FreeResourceById(id, RT_NONE);
    return Success;
}

// Works in two phases: the loop plans deletions, new masks and split grabs without touching the
// list, then the plan is carried out. FALSE means memory ran out and the list is as it was;
// finding nothing to remove is TRUE. The pattern must have no masks of its own.
Bool RemovePassiveGrab(GrabRec *pattern) {
    WindowRec *w = pattern->window;
    // Each grab adds at most one entry to each vector, so reserving this many means the planning
    // loop never has to grow them.
    int count = 0;
    for (GrabRec *g = PassiveGrabs(w); g; g = g->next) count++;
    if (count == 0) return TRUE;
    struct Update {
        // Address of the mask pointer inside a grab that stays in the list, paired with the mask
        // that is to replace it.
        DetailMask **place;
        DetailMask *mask;
    };
    std::vector<GrabRec *> deletes, adds;
    std::vector<Update> updates;
    deletes.reserve(count);
    adds.reserve(count);
    updates.reserve(count);
    bool ok = true;
    auto without = [&](DetailMask **place, unsigned value) {
        DetailMask *m = MaskWithoutDetail(*place, value);
        if (!m)
            ok = false;
        else
            updates.push_back({place, m});
    };
    const unsigned patternMods = pattern->modifiersDetail.exact;
    const unsigned patternDetail = pattern->detail.exact;
    for (GrabRec *g = PassiveGrabs(w); g && ok; g = g->next) {
        // Grabs of other clients are passed over silently: an ungrab never affects them and does
        // not fail because of them.
        if (!SameClient(g->resource, pattern->resource) || !GrabsOverlap(g, pattern)) continue;
        // A grab wholly inside the pattern goes. The later branches deal with grabs that are wider
        // than the pattern in at least one dimension and must keep the rest.
        if (GrabCovers(pattern, g)) {
            deletes.push_back(g);
        } else if (g->detail.exact == AnyDetail && g->modifiersDetail.exact != AnyModifierDetail) {
            // The grab takes any key with fixed modifiers: ungrabbing Shift with 38 from any key
            // with Shift just clears 38 in the key mask.
            without(&g->detail.mask, patternDetail);
        } else if (g->modifiersDetail.exact == AnyModifierDetail && g->detail.exact != AnyDetail) {
            // The mirror case: a fixed key with any modifiers loses one modifier combination.
            without(&g->modifiersDetail.mask, patternMods);
        } else if (patternDetail != AnyDetail && patternMods != AnyModifierDetail) {
            // Both of the grab's dimensions are wildcards and the pattern is one point, which a
            // single pair of masks cannot cut out. Ungrabbing Shift with 38 leaves this grab all
            // its keys but 38, and the split takes 38 with its modifiers except Shift.
            without(&g->detail.mask, patternDetail);
            if (!ok) break;
            GrabRec *split = NewGrab(CLIENT_ID(g->resource), g->device, g->window, g->eventMask,
                                     g->ownerEvents, g->keyboardMode, g->pointerMode,
                                     g->modifierDevice, AnyModifierDetail, g->type,
                                     patternDetail, g->confineTo, g->cursor);
            if (!split) {
                ok = false;
                break;
            }
            // Starts from the grab's present modifier mask, so combinations removed by earlier
            // ungrabs stay removed in the split.
            split->modifiersDetail.mask = MaskWithoutDetail(g->modifiersDetail.mask, patternMods);
            if (!split->modifiersDetail.mask || !AddWindowOptional(w)) {
                DisposeGrab(split);
                ok = false;
                break;
            }
            // The resource layer disposes of the grab itself when it cannot take it.
            if (!AddResource(split->resource, RT_PASSIVEGRAB, split)) {
                ok = false;
                break;
            }
            adds.push_back(split);
        } else if (patternDetail == AnyDetail) {
            // The pattern is any key with fixed modifiers, so that combination is lost for all
            // keys at once and no split is needed.
            without(&g->modifiersDetail.mask, patternMods);
        } else {
            // The pattern is a fixed key with any modifiers, so clearing the key is enough.
            without(&g->detail.mask, patternDetail);
        }
    }
    if (!ok) {
        // Only grabs that reached the resource table are freed through it.
        for (GrabRec *g : adds) FreeResourceById(g->resource, RT_NONE);
        for (Update &u : updates) xrelease(u.mask);
        return FALSE;
    }
    // Deletions come first. They cannot empty the list when there are splits to add, because the
    // grab a split came from is kept; the optional record used below is therefore still there.
    for (GrabRec *g : deletes) FreeResourceById(g->resource, RT_NONE);
    for (GrabRec *g : adds) {
        g->next = w->windOpt->passiveGrabList;
        w->windOpt->passiveGrabList = g;
    }
    for (Update &u : updates) {
        // The places belong to grabs that were narrowed, not deleted, so they are still valid
        // after the deletions above.
        xrelease(*u.place);
        *u.place = u.mask;
    }
    return TRUE;
}

// Tries the window's grabs from the newest on and activates the first that matches. The pattern
// holds exact values taken from the event, so GrabsOverlap acts as a plain match. State 0x0104,
// Control with button 1 held, is compared as 4. TRUE means the event has been dealt with.
Bool TryPassiveGrabsOnWindow(WindowRec *window, InputDeviceRec *device, EventRec *event,
                             int count) {
    GrabRec *grabs = PassiveGrabs(window);
    if (!grabs) return FALSE;
    GrabRec pattern;
    std::memset(&pattern, 0, sizeof pattern);
    pattern.window = window;
    pattern.device = device;
    pattern.type = event->bytes[0];
    pattern.detail.exact = event->bytes[1];
    // Only the modifier bits: the button bits of the state are no modifiers.
    pattern.modifiersDetail.exact = GetCard16(event->bytes, 28) & 0xff;
    for (GrabRec *g = grabs; g; g = g->next) {
        // Copied from the candidate because GrabsOverlap demands equal modifier devices, and the
        // event itself names none.
        pattern.modifierDevice = g->modifierDevice;
        if (!GrabsOverlap(&pattern, g)) continue;
        // A grab confined to a window that is not viewable is not activated.
        if (WindowRec *c = g->confineTo;
            c && (!c->realized || !c->drawable.screen->RegionNotEmptyProc(&c->borderSize)))
            continue;
        // The grab is activated before the event is addressed and delivered, so the freeze state
        // tested below is the one activation left.
        device->activateGrab(device, g, serverTime, TRUE);
        SetEventWindowFields(event, g->window, 0, TRUE);
        // The event type's own filter is passed in both mask places instead of the grab's event
        // mask. The index drops the top bit of the type byte.
        Mask filter = EventFilterTable[event->bytes[0] & 0x7f];
        TryDeliverToClient(clientTable[CLIENT_ID(g->resource)], event, count, filter, filter, g);
        // If activation froze the device with no event stored, this event is saved as the one it
        // froze on.
        if (device->freezeState == FROZEN_NO_EVENT) {
            SaveFrozenEvents(device, event, count);
            device->freezeState = FROZEN_WITH_EVENT;
        }
        return TRUE;
    }
    return FALSE;
}

// Searches the focus trace first and then the rest of the sprite trace, with one index running
// through both. A device without focus uses the sprite trace alone.
Bool FindPassiveGrab(InputDeviceRec *device, EventRec *event, int firstIndex, int count) {
    int i = firstIndex;
    if (FocusStateRec *focus = device->focusClass) {
        WindowRec *last = nullptr;
        for (; i < focus->traceDepth; i++) {
            WindowRec *w = focus->focusTrace[i];
            last = w;
            if (w->windOpt && TryPassiveGrabsOnWindow(w, device, event, count)) return TRUE;
        }
        WindowRec *f = focus->window;
        if (f == FollowKeyboardWin() && coreKeyboard && coreKeyboard->focusClass)
            f = coreKeyboard->focusClass->window;
        // The search goes on below the focus window only if the pointer is inside it. With focus
        // trace root, A and sprite trace root, A, B, the index is 2 and A equals entry 1, so B is
        // tried next; with root, C, D it ends here.
        if (f == NoneWin() || i >= spriteTraceGood ||
            (last && (i == 0 || last != spriteTrace[i - 1])))
            return FALSE;
    }
    for (; i < spriteTraceGood; i++) {
        WindowRec *w = spriteTrace[i];
        if (w->windOpt && TryPassiveGrabsOnWindow(w, device, event, count)) return TRUE;
    }
    return FALSE;
}

// ---------------------------------------------------------------------------------------------
// Requests.

static bool BadBool(ClientRec *client, CARD8 value) {
    // True means the value is bad, and the client's error value is then already set. The modifier
    // and key checks below work the same way.
    if (value <= 1) return false;
    client->badValue = value;
    return true;
}

static bool BadModifiers(ClientRec *client, unsigned modifiers) {
    // The wildcard is accepted only alone; otherwise no bit above the low eight may be set, so
    // 0x0100 is refused.
    if (modifiers == AnyModifierDetail || !(modifiers & ~0xffu)) return false;
    client->badValue = modifiers;
    return true;
}

static bool BadKey(ClientRec *client, unsigned key) {
    KeyCode min, max;
    GetKeyCodeRange(&min, &max);
    // The wildcard passes although it need not lie in the keyboard's range, whose two ends are
    // both included.
    if (key == AnyDetail || (key >= min && key <= max)) return false;
    client->badValue = key;
    return true;
}

// An id of 0 for the confining window or the cursor means none and leaves that output null. A
// nonzero id must resolve, or the request fails.
int LookupGrabTargets(ClientRec *client, const CARD8 *req, WindowRec **window,
                      WindowRec **confineTo, CursorRec **cursor) {
    *confineTo = nullptr;
    *cursor = nullptr;
    *window = LookupWindowById(GetCard32(req, 4), client);
    if (!*window) return BadWindow;
    if (XID id = GetCard32(req, 12)) {
        *confineTo = LookupWindowById(id, client);
        if (!*confineTo) return BadWindow;
    }
    if (XID id = GetCard32(req, 16)) {
        *cursor = static_cast<CursorRec *>(LookupResourceByType(id, RT_CURSOR));
        if (!*cursor) {
            client->badValue = id;
            return BadCursor;
        }
    }
    return Success;
}

int ProcGrabKey(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 4) return BadLength;
    if (BadBool(client, req[1]) || BadBool(client, req[11]) || BadBool(client, req[12]))
        return BadValue;
    unsigned key = req[10];
    unsigned modifiers = GetCard16(req, 8);
    if (BadKey(client, key) || BadModifiers(client, modifiers)) return BadValue;
    WindowRec *window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    // The request holds the pointer mode in byte 11 and the keyboard mode in byte 12, while
    // NewGrab takes the keyboard mode first, hence the swapped order. The event mask is fixed
    // because the request carries none.
    GrabRec *grab = NewGrab(client->index, coreKeyboard, window, KeyPressMask | KeyReleaseMask,
                            req[1], req[12], req[11], coreKeyboard, modifiers, KeyPress, key,
                            nullptr, nullptr);
    if (!grab) return BadAlloc;
    return AddPassiveGrab(grab);
}

// The template of an ungrab request: no masks, the client's own id base.
static GrabRec UngrabPattern(ClientRec *client, WindowRec *window, InputDeviceRec *device,
                             int type, unsigned detail, unsigned modifiers) {
    GrabRec pattern;
    std::memset(&pattern, 0, sizeof pattern);
    pattern.resource = client->idBase;
    pattern.device = device;
    // Both grab requests record the core keyboard as modifier device; with another one here
    // GrabsOverlap would match none of their grabs.
    pattern.modifierDevice = coreKeyboard;
    pattern.window = window;
    pattern.type = static_cast<CARD8>(type);
    pattern.detail.exact = static_cast<CARD16>(detail);
    pattern.modifiersDetail.exact = static_cast<CARD16>(modifiers);
    return pattern;
}

// Ungrabbing a key that is not grabbed succeeds. BadAlloc is possible because narrowing or
// splitting a wider grab needs memory.
int ProcUngrabKey(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 3) return BadLength;
    WindowRec *window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    unsigned modifiers = GetCard16(req, 8);
    if (BadKey(client, req[1]) || BadModifiers(client, modifiers)) return BadValue;
    GrabRec pattern = UngrabPattern(client, window, coreKeyboard, KeyPress, req[1], modifiers);
    return RemovePassiveGrab(&pattern) ? Success : BadAlloc;
}

int ProcGrabButton(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 6) return BadLength;
    if (BadBool(client, req[10]) || BadBool(client, req[11])) return BadValue;
    unsigned modifiers = GetCard16(req, 22);
    if (BadModifiers(client, modifiers) || BadBool(client, req[1])) return BadValue;
    Mask mask = GetCard16(req, 8);
    // Allows bits 2 to 14 and refuses the rest, among them key press and key release in bits 0 and
    // 1.
    if (mask & 0xffff8003) {
        client->badValue = mask;
        return BadValue;
    }
    WindowRec *window, *confineTo;
    CursorRec *cursor;
    if (int error = LookupGrabTargets(client, req, &window, &confineTo, &cursor)) return error;
    // Added after the check, so the error value shows what the client sent.
    if (OldBugs) mask |= ButtonPressMask | ButtonReleaseMask;
    // The modes are swapped as in ProcGrabKey. Button 0 in byte 20 is the wildcard, so the byte
    // needs no range check.
    GrabRec *grab = NewGrab(client->index, corePointer, window, mask, req[1], req[11], req[10],
                            coreKeyboard, modifiers, ButtonPress, req[20], confineTo, cursor);
    if (!grab) return BadAlloc;
    return AddPassiveGrab(grab);
}

// Modifiers are checked before the window, so a request with both wrong reports BadValue, where
// ProcUngrabKey would report BadWindow.
int ProcUngrabButton(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 3) return BadLength;
    unsigned modifiers = GetCard16(req, 8);
    if (BadModifiers(client, modifiers)) return BadValue;
    WindowRec *window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    GrabRec pattern = UngrabPattern(client, window, corePointer, ButtonPress, req[1], modifiers);
    return RemovePassiveGrab(&pattern) ? Success : BadAlloc;
}
