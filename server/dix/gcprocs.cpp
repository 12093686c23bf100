// The GC requests and the glyph-cursor requests: they check the request and hand it to the GC
// and cursor layers, which leave the offending value in lastErrorValue or the client.
#include "cursor.h"
#include "dixpriv.h"
#include "gc.h"
#include "os.h"
#include "resource.h"

namespace {

// The GC of a request: the client's cached one when the id matches, else the resource; when
// there is none, the id becomes the bad value (of BadGC).
GCPtr LookupGC(XID id, ClientPtr client) {
    // The second test covers a matching id with no cached GC behind it, which then takes the
    // ordinary lookup.
    if (id == client->cachedGCId && client->cachedGC) return client->cachedGC;
    auto *gc = static_cast<GCPtr>(LookupResourceByType(id, RT_GC));
    if (!gc) client->badValue = id;
    return gc;
}

// Turns the status of a GC call into the result of the request. It reads the shared
// lastErrorValue, so no other call that may set it should come in between.
int GCError(ClientPtr client, int status) {
    if (status != Success) {
        client->badValue = lastErrorValue;
        return status;
    }
    return client->noClientException;
}

int CountBits(Mask mask) {
    return __builtin_popcount(mask);
}

// Values of a value list, widened to our own 32-bit slots (the request's may be unaligned).
void ReadValues(const CARD8 *from, int count, CARD32 *values) {
    for (int i = 0; i < count; i++) values[i] = GetCard32(from, 4 * static_cast<size_t>(i));
}

} // namespace

// The drawable only supplies the screen and depth of the new GC. The id is stored as the bad value
// before it is checked, so that BadIDChoice reports it.
int ProcCreateGC(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 4) return BadLength;
    XID id = GetCard32(request, 4);
    XID drawableId = GetCard32(request, 8);
    Mask mask = GetCard32(request, 12);
    client->badValue = id;
    if (!IsNewIdLegal(id, client)) return BadIDChoice;
    DrawablePtr drawable = LookupDrawableById(drawableId, client);
    if (!drawable) {
        client->badValue = drawableId;
        return BadDrawable;
    }
    // Four fixed units are followed by one value per mask bit, so a mask of 0x5 needs a length of
    // 6. The check also bounds the copy below, since a 32-bit mask cannot call for more than 32
    // values.
    if (length - 4 != CountBits(mask)) return BadLength;
    CARD32 values[32];
    ReadValues(request + 16, length - 4, values);
    int status = Success;
    GCPtr gc = CreateGC(drawable, mask, values, &status);
    if (!gc) return GCError(client, status);
    if (!AddResource(id, RT_GC, gc)) return BadAlloc;
    return client->noClientException;
}

// The GC is looked up before the list length is compared, so a request that is wrong in both
// respects gets BadGC. The fixed part is three units here, one less than for creation.
int ProcChangeGC(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 3) return BadLength;
    XID id = GetCard32(request, 4);
    Mask mask = GetCard32(request, 8);
    GCPtr gc = LookupGC(id, client);
    if (!gc) return BadGC;
    if (length - 3 != CountBits(mask)) return BadLength;
    CARD32 values[32];
    ReadValues(request + 12, length - 3, values);
    return GCError(client, ChangeGC(gc, mask, values));
}

int ProcCopyGC(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    XID srcId = GetCard32(request, 4), dstId = GetCard32(request, 8);
    GCPtr src = LookupGC(srcId, client);
    if (!src) return BadGC;
    GCPtr dst = LookupGC(dstId, client);
    if (!dst) return BadGC;
    // CopyGC shares pixmaps between the two GCs and does not test this itself.
    if (src->screen != dst->screen || src->depth != dst->depth) return BadMatch;
    return GCError(client, CopyGC(src, dst, GetCard32(request, 12)));
}

int ProcSetDashes(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 3) return BadLength; // the count is not in the request
    unsigned count = GetCard16(request, 10);
    // Three fixed units are followed by the dashes, padded to whole units: a count of 5 gives (5 +
    // 15) / 4 = 5 units, which is 12 bytes, 5 dashes and 3 of padding. This has to hold before
    // SetDashes reads the dashes straight from the request.
    if (length != (count + 15) / 4) return BadLength;
    if (count == 0) {
        client->badValue = 0;
        return BadValue;
    }
    XID id = GetCard32(request, 4);
    GCPtr gc = LookupGC(id, client);
    if (!gc) return BadGC;
    return GCError(client, SetDashes(gc, GetCard16(request, 8), count, request + 12));
}

int ProcSetClipRectangles(ClientPtr client) {
    const CARD8 *request = client->requestData;
    CARD16 length = RequestUnits(client);
    if (length < 3) return BadLength;
    int ordering = request[1];
    if (ordering > 3) {
        client->badValue = static_cast<XID>(ordering);
        return BadValue;
    }
    XID id = GetCard32(request, 4);
    GCPtr gc = LookupGC(id, client);
    if (!gc) return BadGC;
    // A rectangle takes two units, so a length of 7 holds two of them and 8 is refused.
    if ((length - 3) % 2 != 0) return BadLength;
    int n = (length - 3) / 2;
    RectangleRec *rects = nullptr;
    if (n > 0) {
        rects = static_cast<RectangleRec *>(xalloc(sizeof(RectangleRec) * static_cast<size_t>(n)));
        if (!rects) return BadAlloc;
        for (int i = 0; i < n; i++) {
            size_t at = 12 + 8 * static_cast<size_t>(i);
            // Positions are signed and sizes are not: 0xffff is -1 as x but 65535 as a width,
            // which SetClipRectangles then clamps.
            rects[i] = {static_cast<int16_t>(GetCard16(request, at)),
                        static_cast<int16_t>(GetCard16(request, at + 2)), GetCard16(request, at + 4),
                        GetCard16(request, at + 6)};
        }
    }
    int status = SetClipRectangles(gc, static_cast<int16_t>(GetCard16(request, 8)),
                                   static_cast<int16_t>(GetCard16(request, 10)), n, rects, ordering);
    // SetClipRectangles works from its own copy, so this array is released whether or not the call
    // succeeded.
    xrelease(rects);
    return GCError(client, status);
}

int ProcFreeGC(ClientPtr client) {
    return FreeRequestedResource(client, RT_GC, BadGC);
}

int ProcCreateGlyphCursor(ClientPtr client) {
    const CARD8 *request = client->requestData;
    if (RequestUnits(client) != 8) return BadLength;
    XID id = GetCard32(request, 4);
    client->badValue = id;
    if (!IsNewIdLegal(id, client)) return BadIDChoice;
    CursorPtr cursor = nullptr;
    // The request holds both font ids first and their characters after them, while the call pairs
    // each font with its character, hence the jump from offset 8 to 16 and back to 12. The colour
    // values follow from offset 20.
    int status = CreateCursorFromGlyphs(
        GetCard32(request, 8), GetCard16(request, 16), GetCard32(request, 12),
        GetCard16(request, 18), GetCard16(request, 20), GetCard16(request, 22),
        GetCard16(request, 24), GetCard16(request, 26), GetCard16(request, 28),
        GetCard16(request, 30), &cursor, client);
    if (status != Success) return status;
    if (!AddResource(id, RT_CURSOR, cursor)) return BadAlloc;
    return client->noClientException;
}

int ProcFreeCursor(ClientPtr client) {
    return FreeRequestedResource(client, RT_CURSOR, BadCursor);
}

// The type decides which ids are accepted and the error which code a wrong one gets. The lookup
// has to come first because the call that frees is not told the type, and without it a request to
// free a GC could free a cursor.
int FreeRequestedResource(ClientPtr client, RESTYPE type, int error) {
    const CARD8 *request = client->requestData;
    if (RequestUnits(client) != 2) return BadLength;
    XID id = GetCard32(request, 4);
    if (!LookupResourceByType(id, type)) {
        client->badValue = id;
        return error;
    }
    FreeResourceById(id, RT_NONE);
    return client->noClientException;
}
