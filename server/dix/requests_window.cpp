// Requests on windows: creation, attributes, destruction, save sets, reparenting, mapping,
// configuration, geometry, the tree and coordinate translation. The window layer does the
// work; these check the request and report the first fault.
#include <bit>
#include <cstring>

#include "client.h"
#include "ddxhooks.h"
#include "dixpriv.h"
#include "os.h"
#include "requests.h"
#include "resource.h"
#include "screen.h"
#include "swap.h"
#include "window.h"

namespace {

// The value list of a request, read word by word (the request buffer need not be aligned).
struct ValueList {
    // One slot for each bit of a 32-bit mask. Callers pass the popcount of their mask, so count
    // cannot exceed 32; slots from count onwards stay uninitialised.
    XID values[32];
    explicit ValueList(const uint8_t *list, int count) {
        for (int i = 0; i < count; i++) values[i] = GetCard32(list, 4 * static_cast<size_t>(i));
    }
};

// The window named at offset 4 of a request of exactly two units.
int SingleWindow(ClientRec *client, WindowPtr *w) {
    // The length is tested before the id is read. On BadLength *w is not written at all, so
    // callers must look at the status before they touch the window.
    if (RequestUnits(client) != 2) return BadLength;
    *w = LookupWindowById(GetCard32(client->requestData, 4), client);
    return *w ? Success : BadWindow;
}

// The status argument is evaluated before noClientException is read, so a change made to that
// field while the request was carried out reaches the caller.
int Result(ClientRec *client, int status) {
    return status != Success ? status : client->noClientException;
}

} // namespace

// The order of the checks decides which error a request with several faults gets: length, new id,
// parent, value count, then size. The id must be checked here because AddResource accepts a second
// entry under an id already in use.
int ProcCreateWindow(ClientPtr client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 8) return BadLength;
    const XID id = GetCard32(req, 4);
    if (!IsNewIdLegal(id, client)) {
        client->badValue = id;
        return BadIDChoice;
    }
    WindowPtr parent = LookupWindowById(GetCard32(req, 8), client);
    if (!parent) return BadWindow;
    const Mask mask = GetCard32(req, 28);
    const int count = std::popcount(mask);
    // Each set bit brings one word after the 8 fixed ones, so a mask of 0x5 needs exactly 10
    // units. The subtraction cannot wrap, as units is at least 8 by now.
    if (units - 8 != static_cast<unsigned>(count)) return BadLength;
    const unsigned width = GetCard16(req, 16), height = GetCard16(req, 18);
    if (width == 0 || height == 0) {
        client->badValue = 0;
        return BadValue;
    }
    ValueList values(req + 32, count);
    int error = Success;
    WindowPtr w = CreateWindow(id, parent, static_cast<INT16>(GetCard16(req, 12)),
                               static_cast<INT16>(GetCard16(req, 14)), width, height,
                               GetCard16(req, 20), GetCard16(req, 22), mask, values.values, req[1],
                               client, GetCard32(req, 24), &error);
    if (w) {
        // Should the registration fail, the window is destroyed without events to its creator.
        Mask eventMask = w->eventMask;
        w->eventMask = 0;
        // On failure AddResource has already run the RT_WINDOW delete procedure on w, so w must be
        // neither used nor freed here.
        if (!AddResource(id, RT_WINDOW, w)) return BadAlloc;
        w->eventMask = eventMask;
    }
    return Result(client, error);
}

int ProcChangeWindowAttributes(ClientPtr client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 3) return BadLength;
    WindowPtr w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    const Mask mask = GetCard32(req, 8);
    const int count = std::popcount(mask);
    if (units - 3 != static_cast<unsigned>(count)) return BadLength;
    ValueList values(req + 12, count);
    return Result(client, ChangeWindowAttributes(w, mask, values.values, client));
}

int ProcGetWindowAttributes(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    GetWindowAttributes(w, client);
    return client->noClientException;
}

int ProcDestroyWindow(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    // A root window has no parent and is left alone, yet the request succeeds. Freeing by id
    // removes every resource entry under that id, not just the window's, and passing RT_NONE as
    // the type to skip lets the window's delete procedure run.
    if (w->parent) FreeResourceById(w->drawable.id, RT_NONE);
    return client->noClientException;
}

int ProcDestroySubwindows(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    DestroySubwindows(w, client);
    return client->noClientException;
}

int ProcChangeSaveSet(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    // The client bits of an id tell whose range it comes from. A client's own windows cannot go
    // into its save set, and this is tested before the mode, so a bad mode on an own window gives
    // BadMatch.
    if ((w->drawable.id & RESOURCE_CLIENT_MASK) == client->idBase) return BadMatch;
    const int mode = client->requestData[1];
    if (mode != SetModeInsert && mode != SetModeDelete) {
        client->badValue = static_cast<XID>(mode);
        return BadValue;
    }
    return Result(client, ChangeClientSaveSet(client, w, mode));
}

int ProcReparentWindow(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    WindowPtr w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    WindowPtr parent = LookupWindowById(GetCard32(req, 8), client);
    if (!parent) return BadWindow;
    if (w->drawable.screen != parent->drawable.screen) return BadMatch;
    // A ParentRelative background is painted with the parent's, which only works at equal depth.
    if (w->bckgrndSta == BackgroundParentRelative && w->drawable.depth != parent->drawable.depth)
        return BadMatch;
    // An InputOnly window cannot hold InputOutput children; the reverse pairing passes.
    if (w->drawable.class_ == InputOutputClass && parent->drawable.class_ == InputOnlyClass)
        return BadMatch;
    return Result(client, ReparentWindow(w, parent, static_cast<INT16>(GetCard16(req, 12)),
                                         static_cast<INT16>(GetCard16(req, 14)), client));
}

int ProcMapWindow(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    MapWindow(w, client);
    return client->noClientException;
}

int ProcMapSubwindows(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    MapSubwindows(w, client);
    return client->noClientException;
}

int ProcUnmapWindow(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    // A top-level window's frame is withdrawn before the window goes.
    if (w->parent && !w->parent->parent) hvSetWithdrawnState(w);
    UnmapWindow(w, FALSE);
    return client->noClientException;
}

int ProcUnmapSubwindows(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    UnmapSubwindows(w);
    return client->noClientException;
}

int ProcConfigureWindow(ClientPtr client) {
    const uint8_t *req = client->requestData;
    const unsigned units = RequestUnits(client);
    if (units < 3) return BadLength;
    WindowPtr w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    // Only 16 bits of mask here, unlike the 32 of the attribute requests, so at most 16 values can
    // follow.
    const Mask mask = GetCard16(req, 8);
    const int count = std::popcount(mask);
    if (units - 3 != static_cast<unsigned>(count)) return BadLength;
    ValueList values(req + 12, count);
    return Result(client, ConfigureWindow(w, mask, values.values, client));
}

int ProcCirculateWindow(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 2) return BadLength;
    const int direction = req[1];
    if (direction != 0 && direction != 1) {
        client->badValue = static_cast<XID>(direction);
        return BadValue;
    }
    WindowPtr w = LookupWindowById(GetCard32(req, 4), client);
    if (!w) return BadWindow;
    return Result(client, CirculateWindow(w, direction, client));
}

int ProcGetGeometry(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 2) return BadLength;
    const XID id = GetCard32(req, 4);
    // A request for id 0 takes the lookup path even if the cached id is 0, so it is never answered
    // from the cache.
    DrawableRec *d = id == client->cachedDrawableId && id != 0 ? client->cachedDrawable
                                                               : LookupDrawableById(id, client);
    // InputOnly windows have a geometry too.
    if (!d) d = reinterpret_cast<DrawableRec *>(LookupWindowById(id, client));
    if (!d) {
        client->badValue = id;
        return BadDrawable;
    }
    uint8_t reply[32] = {};
    reply[0] = 1;
    reply[1] = d->depth;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    PutCard32(reply, 8, WindowTable[d->screen->screenIndex]->drawable.id);
    PutCard16(reply, 16, d->width);
    PutCard16(reply, 18, d->height);
    // Only a window has a WindowRec behind its drawable, so the cast must not be reached for a
    // pixmap. Its position and border width stay zero from the cleared reply.
    if (d->type != DRAWABLE_PIXMAP) {
        auto *w = reinterpret_cast<WindowRec *>(d);
        // The protocol reports the outer corner, border included: an origin of 15 with a border of
        // 5 is sent as 10.
        PutCard16(reply, 12, static_cast<CARD16>(w->origin.x - w->bordWdt));
        PutCard16(reply, 14, static_cast<CARD16>(w->origin.y - w->bordWdt));
        PutCard16(reply, 20, w->bordWdt);
    }
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}

int ProcQueryTree(ClientPtr client) {
    WindowPtr w;
    if (int status = SingleWindow(client, &w)) return status;
    // The saver's window is looked for under a root only. It is left out of both the count and the
    // list, which must agree because the count sizes the array.
    WindowPtr hidden = w->parent ? nullptr : ScreenSaverChild(w);
    unsigned count = 0;
    // Going from lastChild through prevSib lists the children from bottom to top, the stacking
    // order the protocol prescribes.
    for (WindowPtr c = w->lastChild; c; c = c->prevSib)
        if (c != hidden) count++;
    CARD32 *ids = nullptr;
    if (count) {
        ids = static_cast<CARD32 *>(xalloc(count * sizeof(CARD32)));
        // The ids are gathered before the reply is written, so running out of memory can still be
        // answered with an error alone.
        if (!ids) return BadAlloc;
        unsigned i = 0;
        for (WindowPtr c = w->lastChild; c; c = c->prevSib)
            if (c != hidden) PutCard32(ids, 4 * i++, c->drawable.id);
    }
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Each id takes one word, so the same number serves as the reply's extra length here and as
    // the child count at offset 16.
    PutCard32(reply, 4, count);
    PutCard32(reply, 8, WindowTable[w->drawable.screen->screenIndex]->drawable.id);
    PutCard32(reply, 12, w->parent ? w->parent->drawable.id : 0);
    PutCard16(reply, 16, static_cast<CARD16>(count));
    WriteReplyToClient(client, sizeof reply, reply);
    if (count) {
        if (client->byteSwapped)
            SwappedReplyCard32s(client, static_cast<int>(4 * count), ids);
        else
            QueueClientOutput(client, static_cast<int>(4 * count), ids);
    }
    xrelease(ids);
    return client->noClientException;
}

int ProcTranslateCoords(ClientPtr client) {
    const uint8_t *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    WindowPtr src = LookupWindowById(GetCard32(req, 4), client);
    if (!src) return BadWindow;
    WindowPtr dst = LookupWindowById(GetCard32(req, 8), client);
    if (!dst) return BadWindow;
    uint8_t reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Windows on different screens are no error: the reply still goes out, with its flag, child
    // and coordinates all zero.
    if (src->drawable.screen == dst->drawable.screen) {
        reply[1] = 1;
        // In int: a point near the 16-bit limits must not wrap to the other side.
        const int x = static_cast<INT16>(GetCard16(req, 12)) + src->drawable.x;
        const int y = static_cast<INT16>(GetCard16(req, 14)) + src->drawable.y;
        XID child = 0;
        // Runs from the top of the stack down and stops at the first hit, so the child reported is
        // the uppermost mapped one under the point. Grandchildren are not searched.
        for (WindowPtr c = dst->firstChild; c; c = c->nextSib) {
            if (!c->mapped) continue;
            const int bw = c->bordWdt;
            // The border belongs to the child: at x 10 with width 100 and border 2 it covers 8 to
            // 111.
            if (x < c->drawable.x - bw || x >= c->drawable.x + c->drawable.width + bw ||
                y < c->drawable.y - bw || y >= c->drawable.y + c->drawable.height + bw)
                continue;
            if (c->windOpt && c->windOpt->boundingRegion) {
                Box16Rec box;
                // For a shaped child the rectangle is only a first filter. A point outside its
                // region falls through to the siblings below.
                if (!c->drawable.screen->RegionPointInProc(&c->borderSize, x, y, &box)) continue;
            }
            child = c->drawable.id;
            break;
        }
        PutCard32(reply, 8, child);
        // With the source at 100, a point at 5 and the destination at 30, x is 105 and 75 is sent.
        PutCard16(reply, 12, static_cast<CARD16>(x - dst->drawable.x));
        PutCard16(reply, 14, static_cast<CARD16>(y - dst->drawable.y));
    }
    WriteReplyToClient(client, sizeof reply, reply);
    return client->noClientException;
}
