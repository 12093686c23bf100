// The property requests: ChangeProperty, DeleteProperty, GetProperty, ListProperties and
// RotateProperties.
#include "atom.h"
#include "client.h"
#include "ddxhooks.h"
#include "dispatch.h"
#include "dixpriv.h"
#include "os.h"
#include "property.h"
#include "propertypriv.h"
#include "swap.h"
#include "window.h"


// Serves clients that store, read and rearrange the properties kept in a list on each window. Each
// handler checks the request length in 4-byte units before it reads further fields, then resolves
// the window and atoms, and returns either an X error code or the client's noClientException.
// Storing and removing are handed to StoreWindowProperty and RemoveWindowProperty, while reading
// with deletion and rotating work on the records directly and so call NotifyProperty themselves.
// Replies go out as a 32-byte header, followed by any data in the client's byte order.
int ProcChangeProperty(ClientRec *client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 6) return BadLength;
    RefreshCurrentTime();
    const int mode = req[1];
    if (mode != PropModeReplace && mode != PropModePrepend && mode != PropModeAppend) {
        client->badValue = static_cast<XID>(mode);
        return BadValue;
    }
    const int format = req[16];
    if (format != 8 && format != 16 && format != 32) {
        client->badValue = static_cast<XID>(format);
        return BadValue;
    }
    const CARD32 n = GetCard32(req, 20);
    // The product needs 64 bits: 0x40000000 items of format 32 make 2^32 bytes, which would wrap
    // to 0 in 32 bits and pass the length check with no data present.
    const uint64_t bytes = static_cast<uint64_t>(n) * static_cast<unsigned>(format / 8);
    // Data is padded to whole units after six fixed ones, so 5 items of format 8 take 2 units and
    // the request must be 8 long.
    if (static_cast<uint64_t>(units) != 6 + (bytes + 3) / 4) return BadLength;
    WindowRec *w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    const Atom property = GetCard32(req, 8);
    const Atom type = GetCard32(req, 12);
    for (Atom a : {property, type}) {
        if (!AtomIsValid(a)) {
            client->badValue = a;
            return BadAtom;
        }
    }
    int status = StoreWindowProperty(w, property, type, format, mode, n, req + 24);
    return status != Success ? status : client->noClientException;
}

int ProcDeleteProperty(ClientRec *client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    RefreshCurrentTime();
    WindowRec *w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    const Atom property = GetCard32(req, 8);
    if (!AtomIsValid(property)) {
        client->badValue = property;
        return BadAtom;
    }
    RemoveWindowProperty(w, property);
    return client->noClientException;
}

int ProcGetProperty(ClientRec *client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 6) return BadLength;
    const int deleteFlag = req[1];
    if (deleteFlag) RefreshCurrentTime();
    const XID windowId = GetCard32(req, 4);
    const Atom property = GetCard32(req, 8);
    const Atom type = GetCard32(req, 12);
    const CARD32 longOffset = GetCard32(req, 16);
    const CARD32 longLength = GetCard32(req, 20);
    WindowRec *w = LookupWindowById(windowId, client);
    // The bridge may fill a cut buffer from the clipboard before the property is read.
    hvClipboardToCutBuffer(w, property);
    if (!w) {
        client->badValue = windowId;
        return BadWindow;
    }
    if (!AtomIsValid(property)) {
        client->badValue = property;
        return BadAtom;
    }
    if (deleteFlag > 1) {
        client->badValue = static_cast<XID>(deleteFlag);
        return BadValue;
    }
    if (type != 0 && !AtomIsValid(type)) {
        client->badValue = type;
        return BadAtom;
    }

    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PropertyRec *prev;
    PropertyRec *p = FindProperty(w, property, &prev);
    // A missing property is not an error: the reply keeps type 0, format 0 and no data.
    if (!p) {
        WriteReplyToClient(client, sizeof reply, reply);
        return client->noClientException;
    }
    const uint64_t unit = static_cast<unsigned>(p->format / 8);
    const uint64_t n = p->size * unit;
    // On a type mismatch the client learns the real type, the format and the full size in bytes,
    // but gets no data. Returning here also keeps the property, even if deletion was asked for.
    if (type != 0 && type != p->type) {
        reply[1] = static_cast<CARD8>(p->format);
        PutCard32(reply, 8, p->type);
        PutCard32(reply, 12, static_cast<CARD32>(n));
        WriteReplyToClient(client, sizeof reply, reply);
        return client->noClientException;
    }
    // Offsets and lengths in 64 bits: a long-length of 2^30 or more simply means the rest.
    const uint64_t offset = 4 * static_cast<uint64_t>(longOffset);
    // An offset equal to the size is allowed and gives an empty result; only one past the end is
    // refused.
    if (offset > n) {
        client->badValue = longOffset;
        return BadValue;
    }
    const uint64_t wanted = 4 * static_cast<uint64_t>(longLength);
    // Takes the smaller of what remains and what was asked. For a 10-byte property with
    // long-offset 1 and long-length 1, offset is 4, len is 4 and after is 2.
    const uint64_t len = n - offset < wanted ? n - offset : wanted;
    const uint64_t after = n - offset - len;
    reply[1] = static_cast<CARD8>(p->format);
    PutCard32(reply, 4, static_cast<CARD32>((len + 3) / 4));
    PutCard32(reply, 8, p->type);
    PutCard32(reply, 12, static_cast<CARD32>(after));
    PutCard32(reply, 16, static_cast<CARD32>(len / unit));
    // Deletion waits for the read that reaches the end, so a client fetching a large property in
    // pieces does not lose the rest.
    const bool deleting = deleteFlag && after == 0;
    if (deleting) NotifyProperty(w, property, PropertyDelete);
    WriteReplyToClient(client, sizeof reply, reply);
    if (len > 0) {
        // Swapping depends on the item width, and 8-bit items have no byte order, so they go out
        // unchanged.
        client->replySwapProc = p->format == 32   ? SwappedReplyCard32sCopy
                                : p->format == 16 ? SwappedReplyCard16sCopy
                                                  : nullptr;
        uint8_t *data = p->data + offset;
        if (client->byteSwapped && client->replySwapProc)
            client->replySwapProc(client, static_cast<int>(len), data);
        else
            QueueClientOutput(client, static_cast<int>(len), data);
    }
    // The data pointer above leads into this record, so it is unlinked and freed only after the
    // output calls. The prev found by the lookup lets it be detached without a second search.
    if (deleting) {
        UnlinkProperty(w, p, prev);
        FreeProperty(p);
    }
    return client->noClientException;
}

int ProcListProperties(ClientRec *client) {
    if (RequestUnits(client) != 2) return BadLength;
    WindowRec *w = LookupWindowById(GetCard32(client->requestData, 4), client);
    if (!w) return BadWindow;
    unsigned count = 0;
    // A window without windOpt has no property list and counts as zero.
    for (PropertyRec *p = w->windOpt ? w->windOpt->propertyList : nullptr; p; p = p->next) count++;
    Atom *names = nullptr;
    if (count) {
        // The names are gathered before the header is written, so a failed allocation can still be
        // answered with an error instead of a half-sent reply.
        names = static_cast<Atom *>(xalloc(count * sizeof(Atom)));
        if (!names) return BadAlloc;
        unsigned i = 0;
        for (PropertyRec *p = w->windOpt->propertyList; p; p = p->next)
            PutCard32(names, 4 * i++, p->name);
    }
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 4, count);
    PutCard16(reply, 8, static_cast<CARD16>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (count) {
        const int bytes = static_cast<int>(count * 4);
        if (client->byteSwapped)
            SwappedReplyCard32s(client, bytes, names);
        else
            QueueClientOutput(client, bytes, names);
    }
    xrelease(names);
    return client->noClientException;
}

int ProcRotateProperties(ClientRec *client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 3) return BadLength;
    const unsigned m = GetCard16(req, 8);
    if (units != 3 + m) return BadLength;
    RefreshCurrentTime();
    WindowRec *w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    // An empty list succeeds once the window is known to exist, and leaving here keeps m from
    // being a zero divisor below.
    if (m == 0) return client->noClientException;
    auto **found = static_cast<PropertyRec **>(xalloc(m * sizeof(PropertyRec *)));
    if (!found) return BadAlloc;
    const uint8_t *atoms = req + 12;
    // The first pass only checks and collects records. Nothing is renamed until every atom has
    // passed, so a failed request leaves the properties as they were.
    int status = Success;
    for (unsigned i = 0; i < m && status == Success; i++) {
        const Atom a = GetCard32(atoms, 4 * i);
        if (!AtomIsValid(a)) {
            client->badValue = a;
            status = BadAtom;
            break;
        }
        // Comparing with later entries is enough to find each duplicate pair. A repeated atom is a
        // BadMatch, as is a property the window lacks.
        for (unsigned j = i + 1; j < m; j++) {
            if (GetCard32(atoms, 4 * j) == a) status = BadMatch;
        }
        found[i] = FindProperty(w, a);
        if (!found[i]) status = BadMatch;
    }
    int delta = static_cast<INT16>(GetCard16(req, 10));
    // A shift by a multiple of m would put each name back where it was, so it is skipped and sends
    // no events.
    if (status == Success && delta % static_cast<int>(m) != 0) {
        // The remainder keeps the sign of delta, so a negative one is moved into 0 to m-1: with m
        // 3, a delta of -1 becomes 2.
        delta %= static_cast<int>(m);
        if (delta < 0) delta += static_cast<int>(m);
        for (unsigned i = 0; i < m; i++) {
            NotifyProperty(w, GetCard32(atoms, 4 * i), PropertyNewValue);
            // Only names move, while the values stay in their records. With atoms A, B, C and
            // delta 1, the record named A becomes B, B becomes C and C becomes A. The pointers
            // were collected beforehand because a lookup by name would go wrong midway through the
            // renaming.
            found[i]->name = GetCard32(atoms, 4 * ((i + static_cast<unsigned>(delta)) % m));
        }
    }
    xrelease(found);
    return status != Success ? status : client->noClientException;
}
