// The selection requests: ownership, its query, and conversion, with the events that pass
// between owner and requestor. The clipboard bridge sees every change and may answer
// conversions itself.
#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "os.h"
#include "selection.h"
#include "window.h"

namespace {

constexpr int SelectionClear = 29;
constexpr int SelectionRequest = 30;

SelectionRec *FindSelection(Atom selection) {
    for (int i = 0; i < selectionCount; i++)
        if (selectionTable[i].selection == selection) return &selectionTable[i];
    return nullptr;
}

int TryDeliver(ClientRec *client, EventRec *ev) {
    return TryDeliverToClient(client, ev, 1, 0, 0, nullptr);
}

} // namespace

int ProcSetSelectionOwner(ClientRec *client) {
    const uint8_t *req = client->requestData;
    if (GetCard16(req, 2) != 4) return BadLength;
    RefreshCurrentTime();
    const XID ownerId = GetCard32(req, 4);
    const Atom selection = GetCard32(req, 8);
    const TimeStampRec t = ExpandClientTime(GetCard32(req, 12));
    // The window and the atom are checked before the time, so a bad request is never
    // answered with silence.
    WindowRec *owner = nullptr;
    if (ownerId != 0) {
        owner = LookupWindowById(ownerId, client);
        if (!owner) return BadWindow;
    }
    if (!AtomIsValid(selection)) {
        client->badValue = selection;
        return BadAtom;
    }
    if (CompareTimes(t, serverTime) == 1) return client->noClientException;

    SelectionRec *s = FindSelection(selection);
    if (s) {
        if (CompareTimes(t, s->lastChange) == -1) return client->noClientException;
        if (s->ownerClient && (!owner || s->ownerClient != client)) {
            if (traceEnabled)
                ErrorF("****ProcSetSelectionOwner !! selection = %u  oldOwnerWindow = %x  "
                       "newOwnerWindow = %x",
                       selection, s->ownerWindowId, ownerId);
            EventRec ev = {};
            ev.bytes[0] = SelectionClear;
            PutCard32(ev.bytes, 4, t.milliseconds);
            PutCard32(ev.bytes, 8, s->ownerWindowId);
            PutCard32(ev.bytes, 12, selection);
            TryDeliver(s->ownerClient, &ev);
            hvSelectionEventHook(owner, &ev);
        }
    } else {
        auto *grown = static_cast<SelectionRec *>(xrealloc(
            selectionTable, (static_cast<size_t>(selectionCount) + 1) * sizeof(SelectionRec)));
        if (!grown) return BadAlloc;
        selectionTable = grown;
        s = &selectionTable[selectionCount++];
        s->selection = selection;
    }
    s->lastChange = t;
    s->ownerWindowId = ownerId;
    s->ownerWindow = owner;
    s->ownerClient = owner ? client : nullptr;
    return client->noClientException;
}

int ProcGetSelectionOwner(ClientRec *client) {
    const uint8_t *req = client->requestData;
    if (GetCard16(req, 2) != 2) return BadLength;
    const Atom selection = GetCard32(req, 4);
    if (!AtomIsValid(selection)) {
        client->badValue = selection;
        return BadAtom;
    }
    // The clipboard bridge hears of the question first: it may take back a selection that
    // has no owner, and the reply then names it.
    if (const SelectionRec *s = FindSelection(selection))
        hvSelectionOwnerQueried(selection, s->ownerWindowId);
    const SelectionRec *s = FindSelection(selection);
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 8, s ? s->ownerWindowId : 0);
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcConvertSelection(ClientRec *client) {
    const uint8_t *req = client->requestData;
    if (GetCard16(req, 2) != 6) return BadLength;
    WindowRec *requestor = LookupWindowById(GetCard32(req, 4), client);
    if (!requestor) return BadWindow;
    const Atom selection = GetCard32(req, 8);
    const Atom target = GetCard32(req, 12);
    const Atom property = GetCard32(req, 16);
    const CARD32 time = GetCard32(req, 20);
    for (Atom a : {selection, target}) {
        if (!AtomIsValid(a)) {
            client->badValue = a;
            return BadAtom;
        }
    }
    if (property != 0 && !AtomIsValid(property)) {
        client->badValue = property;
        return BadAtom;
    }
    EventRec ev = {};
    PutCard32(ev.bytes, 4, time);
    const SelectionRec *s = FindSelection(selection);
    // A selection whose owner went away may go back to the clipboard bridge, which answers.
    if (s && s->ownerWindowId == 0) {
        hvSelectionOwnerQueried(selection, 0);
        s = FindSelection(selection);
    }
    if (s && s->ownerWindowId != 0) {
        ev.bytes[0] = SelectionRequest;
        PutCard32(ev.bytes, 8, s->ownerWindowId);
        PutCard32(ev.bytes, 12, requestor->drawable.id);
        PutCard32(ev.bytes, 16, selection);
        PutCard32(ev.bytes, 20, target);
        PutCard32(ev.bytes, 24, property);
        if (TryDeliver(s->ownerClient, &ev) != 0) return client->noClientException;
        // The owner is gone or is the server itself: the bridge may hold the selection.
        if (hvSelectionEventHook(requestor, &ev)) return client->noClientException;
    }
    EventRec notify = {};
    notify.bytes[0] = SelectionNotify;
    PutCard32(notify.bytes, 4, time);
    PutCard32(notify.bytes, 8, requestor->drawable.id);
    PutCard32(notify.bytes, 12, selection);
    PutCard32(notify.bytes, 16, target);
    PutCard32(notify.bytes, 20, 0);
    TryDeliver(client, &notify);
    return client->noClientException;
}
