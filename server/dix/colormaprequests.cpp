// The colormap and colour requests: argument checks, then the colormap layer. Lists whose
// size the client chooses live on the heap, sized only after the counts were checked.
#include <cstring>

#include "client.h"
#include "colormap.h"
#include "dixpriv.h"
#include "gc.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "swap.h"
#include "window.h"

// A colormap layer's answer: its error with lastErrorValue, or the client's state.
static int Result(ClientPtr client, int status, bool withValue) {
    // Success is not returned as such: the caller gets client->noClientException, so an error
    // state already set on the client still comes through.
    if (status == Success) return client->noClientException;
    // With withValue false, badValue stays as it was; handlers pass false where the layer's error
    // has no offending value to report.
    if (withValue) client->badValue = lastErrorValue;
    return status;
}

// On failure the id is already in badValue when null comes back, so callers only have to return
// BadColor.
static ColormapPtr LookupColormap(ClientPtr client, XID id) {
    auto *map = static_cast<ColormapPtr>(LookupResourceByType(id, RT_COLORMAP));
    if (!map) client->badValue = id;
    return map;
}

int ProcCreateColormap(ClientPtr client) {
    const CARD8 *req = client->requestData;
    // Lengths count 4-byte units, so 4 units are 16 bytes, just enough for the last field at bytes
    // 12 to 15. The check must come before the fields beyond the request's first unit are read.
    if (RequestUnits(client) != 4) return BadLength;
    const int alloc = req[1];
    if (alloc != AllocNone && alloc != AllocAll) return Fail(client, alloc, BadValue);
    const XID id = GetCard32(req, 4);
    // The new id is checked before the window and visual are looked up, so a bad id is the error
    // reported when several arguments are wrong.
    if (!IsNewIdLegal(id, client)) return Fail(client, id, BadIDChoice);
    WindowPtr window = LookupWindowById(GetCard32(req, 8), client);
    if (!window) return BadWindow;
    ScreenRec *screen = window->drawable.screen;
    const CARD32 vid = GetCard32(req, 12);
    VisualRec *visual = nullptr;
    // The loop ends at the first match because `!visual` is part of its condition. Only the
    // window's own screen is searched, so a visual id found solely on another screen gives
    // BadValue.
    for (int i = 0; i < screen->numVisuals && !visual; i++)
        if (screen->visuals[i].vid == vid) visual = &screen->visuals[i];
    if (!visual) return Fail(client, vid, BadValue);
    ColormapPtr map = nullptr;
    // The map pointer is merely an out parameter here; this request sends no reply, and the client
    // goes on using the id it chose.
    return Result(client, CreateColormap(id, screen, visual, &map, alloc, client->index), false);
}

int ProcFreeColormap(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    const XID id = GetCard32(client->requestData, 4);
    ColormapPtr map = LookupColormap(client, id);
    if (!map) return BadColor;
    // Freeing a map flagged IsDefault is accepted but does nothing: the client sees success and
    // the map stays.
    if (!(map->flags & IsDefault)) FreeResourceById(id, RT_NONE);
    return client->noClientException;
}

int ProcCopyColormapAndFree(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    const XID id = GetCard32(req, 4);
    if (!IsNewIdLegal(id, client)) return Fail(client, id, BadIDChoice);
    ColormapPtr src = LookupColormap(client, GetCard32(req, 8));
    if (!src) return BadColor;
    return Result(client, CopyColormapAndFree(id, src, client->index), false);
}

int ProcInstallColormap(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(client->requestData, 4));
    if (!map) return BadColor;
    // A screen without an install hook makes the request a successful no-op.
    if (map->screen->InstallColormapProc) map->screen->InstallColormapProc(map);
    return client->noClientException;
}

int ProcUninstallColormap(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(client->requestData, 4));
    if (!map) return BadColor;
    // The screen's default map is not uninstalled on request; asking for it succeeds without
    // effect, as does a screen that has no hook.
    if (map->id != map->screen->defColormap && map->screen->UninstallColormapProc)
        map->screen->UninstallColormapProc(map);
    return client->noClientException;
}

int ProcListInstalledColormaps(ClientPtr client) {
    if (RequestUnits(client) != 2) return BadLength;
    WindowPtr window = LookupWindowById(GetCard32(client->requestData, 4), client);
    if (!window) return BadWindow;
    ScreenRec *screen = window->drawable.screen;
    // At least one slot is allocated even when the screen reports zero or fewer maps, so the size
    // is never zero or negative.
    const int room = screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1;
    auto *ids = static_cast<XID *>(xalloc(room * sizeof(XID)));
    if (!ids) return BadAlloc;
    // The hook gets the array but not its capacity, so it must write at most `room` ids. The
    // clamps that follow only bound how many are read back.
    int n = screen->ListInstalledColormapsProc ? screen->ListInstalledColormapsProc(screen, ids) : 0;
    if (n < 0) n = 0;
    if (n > room) n = room;
    // The ids are copied to a second buffer because the reply needs packed 32-bit values at 4-byte
    // steps, whatever the size of XID.
    auto *list = static_cast<CARD8 *>(xalloc(4 * (n ? n : 1)));
    if (!list) {
        xrelease(ids);
        return BadAlloc;
    }
    for (int i = 0; i < n; i++) PutCard32(list, 4 * i, ids[i]);
    CARD8 reply[32] = {};
    // The last argument is the length of the data after the 32-byte head, in 4-byte units; one id
    // is one unit, so it equals n.
    ReplyHead(reply, client, 0, static_cast<CARD32>(n));
    PutCard16(reply, 8, static_cast<CARD16>(n));
    WriteReplyToClient(client, 32, reply);
    WriteReplyList(client, 4 * n, list, SwappedReplyCard32s);
    xrelease(list);
    xrelease(ids);
    return client->noClientException;
}

int ProcAllocColor(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    // These are passed by address and put in the reply afterwards, so the client receives the
    // values AllocColor leaves in them, not necessarily those it asked for.
    CARD16 red = GetCard16(req, 8), green = GetCard16(req, 10), blue = GetCard16(req, 12);
    Pixel pixel = 0;
    int status = AllocColor(map, &red, &green, &blue, &pixel, client->index);
    // On failure no reply is written; only the status goes back.
    if (status != Success) return Result(client, status, false);
    CARD8 reply[32] = {};
    ReplyHead(reply, client, 0, 0);
    PutCard16(reply, 8, red);
    PutCard16(reply, 10, green);
    PutCard16(reply, 12, blue);
    PutCard32(reply, 16, pixel);
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}

// AllocNamedColor and LookupColor: the map at byte 4, the name's length at 8, the name at
// 12; the map and the database's colour of the name, or the request's error.
static int ReadNamedColor(ClientPtr client, ColormapPtr *map, CARD16 exact[3]) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    // The fixed part is 3 units and holds the name's length, so this must pass before that length
    // can be read.
    if (units < 3) return BadLength;
    const unsigned length = GetCard16(req, 8);
    // This is 12 fixed bytes plus the name, rounded up to whole units. A 5-byte name gives (5 +
    // 15) / 4 = 5 units, or 20 bytes: 12 fixed, 5 of name and 3 of padding. An exact match keeps
    // the name inside the request.
    if (static_cast<unsigned>(units) != (length + 15) / 4) return BadLength;
    *map = LookupColormap(client, GetCard32(req, 4));
    if (!*map) return BadColor;
    if (!OsLookupColor((*map)->screen->screenIndex, reinterpret_cast<const char *>(req + 12),
                       length, &exact[0], &exact[1], &exact[2]))
        return BadName;
    return Success;
}

int ProcAllocNamedColor(ClientPtr client) {
    ColormapPtr map = nullptr;
    CARD16 exact[3];
    if (int error = ReadNamedColor(client, &map, exact)) return error;
    // AllocColor works on a copy because the reply carries both colours: the database's exact one
    // and the one actually allocated.
    CARD16 visual[3] = {exact[0], exact[1], exact[2]};
    Pixel pixel = 0;
    int status = AllocColor(map, &visual[0], &visual[1], &visual[2], &pixel, client->index);
    if (status != Success) return Result(client, status, false);
    CARD8 reply[32] = {};
    ReplyHead(reply, client, 0, 0);
    PutCard32(reply, 8, pixel);
    // The two triples lie back to back, exact at bytes 12 to 17 and visual at 18 to 23; for green
    // (k = 1) the offsets are 14 and 20.
    for (int k = 0; k < 3; k++) {
        PutCard16(reply, 12 + 2 * k, exact[k]);
        PutCard16(reply, 18 + 2 * k, visual[k]);
    }
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}

int ProcAllocColorCells(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 3) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    const int colors = GetCard16(req, 8), planes = GetCard16(req, 10);
    const int contiguous = req[1];
    // Zero colours is an error, while zero planes is allowed; n below is therefore at least 1.
    if (colors == 0) return Fail(client, 0, BadValue);
    if (contiguous > 1) return Fail(client, contiguous, BadValue);
    // No map can give more (a legal request the map cannot meet): checked before any list is
    // sized by the request.
    if (colors > map->visual->ColormapEntries || planes > map->visual->nplanes) return BadAlloc;
    // One array serves both results, pixels first and plane masks after them. With 4 colours and 2
    // planes, values[0] to values[3] are pixels, values[4] and values[5] are masks, and the
    // reply's extra length is 6 units.
    const int n = colors + planes;
    auto *values = static_cast<Pixel *>(xalloc(n * sizeof(Pixel)));
    auto *list = static_cast<CARD8 *>(xalloc(4 * static_cast<size_t>(n)));
    // Either pointer may be null here and both are released, so xrelease has to accept null.
    if (!values || !list) {
        xrelease(values);
        xrelease(list);
        return BadAlloc;
    }
    int status = AllocColorCells(client->index, map, colors, planes, contiguous, values,
                                 values + colors);
    if (status == Success) {
        for (int i = 0; i < n; i++) PutCard32(list, 4 * i, values[i]);
        CARD8 reply[32] = {};
        ReplyHead(reply, client, 0, static_cast<CARD32>(n));
        PutCard16(reply, 8, static_cast<CARD16>(colors));
        PutCard16(reply, 10, static_cast<CARD16>(planes));
        WriteReplyToClient(client, 32, reply);
        WriteReplyList(client, 4 * n, list, SwappedReplyCard32s);
    }
    xrelease(values);
    xrelease(list);
    return Result(client, status, false);
}

int ProcAllocColorPlanes(ClientPtr client) {
    const CARD8 *req = client->requestData;
    if (RequestUnits(client) != 4) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    const int colors = GetCard16(req, 8);
    const int red = GetCard16(req, 10), green = GetCard16(req, 12), blue = GetCard16(req, 14);
    const int contiguous = req[1];
    if (colors == 0) return Fail(client, 0, BadValue);
    if (contiguous > 1) return Fail(client, contiguous, BadValue);
    // Only `colors` sizes the lists, so it is the count bounded here; the per-channel counts go to
    // AllocColorPlanes as sent.
    if (colors > map->visual->ColormapEntries) return BadAlloc;
    auto *pixels = static_cast<Pixel *>(xalloc(colors * sizeof(Pixel)));
    auto *list = static_cast<CARD8 *>(xalloc(4 * static_cast<size_t>(colors)));
    if (!pixels || !list) {
        xrelease(pixels);
        xrelease(list);
        return BadAlloc;
    }
    Pixel rm = 0, gm = 0, bm = 0;
    int status = AllocColorPlanes(client->index, map, colors, red, green, blue, contiguous, pixels,
                                  &rm, &gm, &bm);
    if (status == Success) {
        for (int i = 0; i < colors; i++) PutCard32(list, 4 * i, pixels[i]);
        CARD8 reply[32] = {};
        // Only the pixels follow the head; the three masks have fixed places inside it, at bytes
        // 12, 16 and 20.
        ReplyHead(reply, client, 0, static_cast<CARD32>(colors));
        PutCard16(reply, 8, static_cast<CARD16>(colors));
        PutCard32(reply, 12, rm);
        PutCard32(reply, 16, gm);
        PutCard32(reply, 20, bm);
        WriteReplyToClient(client, 32, reply);
        WriteReplyList(client, 4 * colors, list, SwappedReplyCard32s);
    }
    xrelease(pixels);
    xrelease(list);
    return Result(client, status, false);
}

// The pixels that follow a request's fixed part, from byte `offset` on.
static Pixel *ReadPixels(const CARD8 *req, size_t offset, int count) {
    // Room for one pixel is taken even when count is 0, so a null result means that allocation
    // failed and not that the list was empty. The caller owns the array and must xrelease it.
    auto *pixels = static_cast<Pixel *>(xalloc((count ? count : 1) * sizeof(Pixel)));
    if (pixels)
        for (int i = 0; i < count; i++) pixels[i] = GetCard32(req, offset + 4 * i);
    return pixels;
}

int ProcFreeColors(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 3) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    // A map flagged AllAllocated refuses the request whatever pixels it names, before the list is
    // read.
    if (map->flags & AllAllocated) return BadAccess;
    // The rest of the request after 3 fixed units is pixels, one unit each: 5 units mean 2 pixels,
    // at bytes 12 and 16. A count of 0 is still passed on to FreeColors.
    const int count = units - 3;
    Pixel *pixels = ReadPixels(req, 12, count);
    if (!pixels) return BadAlloc;
    int status = FreeColors(map, client->index, count, pixels, GetCard32(req, 8));
    xrelease(pixels);
    // Unlike the allocation requests, this one passes on lastErrorValue, so the client learns
    // which value was refused.
    return Result(client, status, true);
}

int ProcStoreColors(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 2) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    const int bytes = 4 * units - 8;
    // Items take 12 bytes after 8 fixed ones. A request of 8 units leaves 24 bytes, so 2 items;
    // one of 7 units leaves 20 and is rejected. The map is looked up first, so a bad map id wins
    // over a ragged list.
    if (bytes % 12) return BadLength;
    const int count = bytes / 12;
    auto *items = static_cast<ColorItemRec *>(xalloc((count ? count : 1) * sizeof(ColorItemRec)));
    if (!items) return BadAlloc;
    for (int i = 0; i < count; i++) {
        const size_t at = 8 + 12 * static_cast<size_t>(i);
        // An item holds the pixel in bytes 0 to 3, red, green and blue in two bytes each, then the
        // flags at byte 10. Byte 11 is padding and is not read; the record's last member is set to
        // 0 instead.
        items[i] = {GetCard32(req, at), GetCard16(req, at + 4), GetCard16(req, at + 6),
                    GetCard16(req, at + 8), req[at + 10], 0};
    }
    int status = StoreColors(map, count, items);
    xrelease(items);
    return Result(client, status, true);
}

int ProcStoreNamedColor(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 4) return BadLength;
    const unsigned length = GetCard16(req, 12);
    // Same rounding as in ReadNamedColor, but with 16 fixed bytes because the pixel comes before
    // the length: a 5-byte name gives (5 + 19) / 4 = 6 units.
    if (static_cast<unsigned>(units) != (length + 19) / 4) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    ColorItemRec item{};
    item.pixel = GetCard32(req, 8);
    // The flags come from the request's second byte and are handed to StoreColors with the
    // database's colour, as a list of one item.
    item.flags = req[1];
    if (!OsLookupColor(map->screen->screenIndex, reinterpret_cast<const char *>(req + 16), length,
                       &item.red, &item.green, &item.blue))
        return BadName;
    return Result(client, StoreColors(map, 1, &item), true);
}

int ProcQueryColors(ClientPtr client) {
    const CARD8 *req = client->requestData;
    const int units = RequestUnits(client);
    if (units < 2) return BadLength;
    ColormapPtr map = LookupColormap(client, GetCard32(req, 4));
    if (!map) return BadColor;
    const int count = units - 2;
    Pixel *pixels = ReadPixels(req, 8, count);
    auto *colors = static_cast<RGBColor *>(xalloc((count ? count : 1) * sizeof(RGBColor)));
    auto *list = static_cast<CARD8 *>(xalloc(8 * static_cast<size_t>(count ? count : 1)));
    // BadAlloc stands unless all three buffers were obtained, so a partial failure falls through
    // to the shared release code below.
    int status = BadAlloc;
    if (pixels && colors && list) {
        // Cleared first so that an entry QueryColors leaves unwritten reaches the client as zeros
        // and not as old heap contents.
        std::memset(colors, 0, (count ? count : 1) * sizeof(RGBColor));
        status = QueryColors(map, count, pixels, colors);
        if (status == Success) {
            // Only 6 of the 8 bytes per colour are filled in below; clearing the list makes the 2
            // padding bytes go out as zero.
            std::memset(list, 0, 8 * static_cast<size_t>(count ? count : 1));
            for (int i = 0; i < count; i++) {
                PutCard16(list, 8 * i, colors[i].red);
                PutCard16(list, 8 * i + 2, colors[i].green);
                PutCard16(list, 8 * i + 4, colors[i].blue);
            }
            CARD8 reply[32] = {};
            // A colour takes 8 bytes, hence 2 units: 3 pixels give an extra length of 6.
            ReplyHead(reply, client, 0, 2 * static_cast<CARD32>(count));
            PutCard16(reply, 8, static_cast<CARD16>(count));
            WriteReplyToClient(client, 32, reply);
            WriteReplyList(client, 8 * count, list, SwappedReplyRgbList);
        }
    }
    xrelease(pixels);
    xrelease(colors);
    xrelease(list);
    // An allocation failure in this function sets no lastErrorValue, so for BadAlloc the value is
    // not copied, as it could be left from an earlier error.
    return Result(client, status, status != BadAlloc);
}

int ProcLookupColor(ClientPtr client) {
    ColormapPtr map = nullptr;
    CARD16 exact[3];
    if (int error = ReadNamedColor(client, &map, exact)) return error;
    // The screen's hook adjusts this copy in place for the map's visual. Without a hook, the
    // visual colour in the reply equals the exact one. No cell is allocated, so the reply has no
    // pixel and its triples start at byte 8.
    CARD16 visual[3] = {exact[0], exact[1], exact[2]};
    if (map->screen->ResolveColorProc)
        map->screen->ResolveColorProc(&visual[0], &visual[1], &visual[2], map->visual);
    CARD8 reply[32] = {};
    ReplyHead(reply, client, 0, 0);
    for (int k = 0; k < 3; k++) {
        PutCard16(reply, 8 + 2 * k, exact[k]);
        PutCard16(reply, 14 + 2 * k, visual[k]);
    }
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}
