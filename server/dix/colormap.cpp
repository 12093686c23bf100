// Colormaps: cells with their colours and reference counts, which client holds which cells,
// and the allocation rules of each visual class. The back end realises a map through the
// screen's colormap procedures; this layer keeps the device-independent state.
#include <cstring>

#include "client.h"
#include "colormap.h"
#include "colormappriv.h"
#include "ddxhooks.h"
#include "events.h"
#include "gc.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

// ---------------------------------------------------------------------------------------------
// Channels.

Channel ChannelOf(ColormapPtr map, int channel) {
    // Gives one view of a cell table whatever the visual class. The Channel is returned by value
    // but its pointers lead into the map, so writing through them changes the map. Channels 0 to 2
    // are red, green and blue; the callers pass 3 to mean whole cells in the red table.
    VisualRec *v = map->visual;
    const int entries = v->ColormapEntries;
    Channel ch{};
    switch (channel) {
    case 0:
    case 1:
    case 2: {
        if (!HasChannelTables(map)) {
            // A map without channel tables has only the red table, holding all three.
            ch = {map->redCells, entries, ~0u, 0, &map->redFree, map->redClientCount,
                  map->redClientCells};
            break;
        }
        CARD32 mask = channel == 0 ? v->redMask : channel == 1 ? v->greenMask : v->blueMask;
        int offset = channel == 0 ? v->offsetRed : channel == 1 ? v->offsetGreen : v->offsetBlue;
        // Mask 0xF800 with offset 11 gives 31 + 1 = 32 cells. The sum is in 64 bits so that a full
        // 32-bit mask does not wrap to zero.
        uint64_t size = static_cast<uint64_t>(Shr(mask, offset)) + 1;
        // Every table holds N cells, whatever the masks claim.
        if (size > static_cast<uint64_t>(entries)) size = entries;
        if (channel == 0)
            ch = {map->redCells, 0, mask, offset, &map->redFree, map->redClientCount,
                  map->redClientCells};
        else if (channel == 1)
            ch = {map->greenCells, 0, mask, offset, &map->greenFree, map->greenClientCount,
                  map->greenClientCells};
        else
            ch = {map->blueCells, 0, mask, offset, &map->blueFree, map->blueClientCount,
                  map->blueClientCells};
        ch.size = static_cast<int>(size);
        break;
    }
    default:
        ch = {map->redCells, entries, ~0u, 0, &map->redFree, map->redClientCount,
              map->redClientCells};
        break;
    }
    return ch;
}

RGBColor CellRGB(const ColorEntryRec &cell) {
    // A sharing cell keeps no colour of its own; its three components live in records that other
    // cells may point at as well, and the three pointers must be set.
    if (cell.isShared)
        return {cell.co.shared.red->value, cell.co.shared.green->value,
                cell.co.shared.blue->value};
    return cell.co.color;
}

static CARD16 &Component(RGBColor &c, int channel) {
    return channel == 0 ? c.red : channel == 1 ? c.green : c.blue;
}

static void StoreToDevice(ColormapPtr map, int n, ColorItemRec *items) {
    if (n > 0 && map->screen->StoreColorsProc) map->screen->StoreColorsProc(map, n, items);
}

Bool AppendClientCells(Channel &ch, int client, const CARD32 *cells, int n) {
    if (n <= 0) return TRUE;
    int count = ch.counts[client];
    size_t bytes = (static_cast<size_t>(count) + n) * sizeof(CARD32);
    // Grow first, then copy, then count: a failed call leaves the old list and count in force. A
    // cell allocated twice is listed twice, one entry for each reference.
    auto *list = static_cast<CARD32 *>(xrealloc(ch.lists[client], bytes));
    if (!list) return FALSE;
    std::memcpy(list + count, cells, n * sizeof(CARD32));
    ch.lists[client] = list;
    ch.counts[client] = count + n;
    return TRUE;
}

static void ReleaseShared(SharedColorRec *s) {
    if (s && --s->useCount <= 0) xrelease(s);
}

// Drops one reference to a cell. A count above 1 just goes down. A count of 1, or the -1 of a
// writable cell, ends the holding: shared records are let go, the cell is free again and the free
// count rises. The client's list is not touched; that is left to the callers.
void ReleaseCell(ColormapPtr map, Pixel pixel, int channel) {
    Channel ch = ChannelOf(map, channel);
    if (pixel >= static_cast<Pixel>(ch.size)) return;
    ColorEntryRec &cell = ch.cells[pixel];
    if (cell.useCount > 1) {
        cell.useCount--;
        return;
    }
    if (cell.isShared) {
        ReleaseShared(cell.co.shared.red);
        ReleaseShared(cell.co.shared.green);
        ReleaseShared(cell.co.shared.blue);
        cell.isShared = FALSE;
        cell.co.color = {0, 0, 0};
    }
    cell.useCount = 0;
    (*ch.freeCount)++;
    hvRestoreDefaultColorCell(map, pixel);
}

// ---------------------------------------------------------------------------------------------
// Creating and freeing.

static size_t ChannelBlockBytes(int entries) {
    // Sizes one table, its list heads and its counts, the three pieces that the layout step in
    // CreateColormap cuts from the block; the two must agree.
    return entries * sizeof(ColorEntryRec) + MAXCLIENTS * sizeof(CARD32 *) +
           MAXCLIENTS * sizeof(int32_t);
}

static void ReleaseLists(CARD32 **lists, int32_t *counts) {
    for (int i = 0; i < MAXCLIENTS; i++) {
        xrelease(lists[i]);
        lists[i] = nullptr;
        counts[i] = 0;
    }
}

// Builds a map in one allocation, hands it to the resource table and then lets the back end
// realise it. Before AddResource a failure frees the block by hand; after it the map belongs to
// the resource table and is removed by its id.
int CreateColormap(XID id, ScreenRec *screen, VisualRec *visual, ColormapPtr *out, int alloc,
                   int client) {
    const int cls = visual->class_;
    // In a static class the cells cannot be one client's to change, so AllocAll is refused there
    // except to client 0, the server itself.
    if (!(cls & 1) && alloc == AllocAll && client != 0) return BadMatch;
    const int entries = visual->ColormapEntries;
    if (entries <= 0) return BadAlloc;
    // Setting the low bit pairs a static class with its writable one, so this covers TrueColor and
    // DirectColor.
    const bool channels = (cls | 1) == DirectColor;
    const int tables = channels ? 3 : 1;
    size_t bytes = sizeof(ColormapRec) + tables * ChannelBlockBytes(entries);
    auto *map = static_cast<ColormapPtr>(xalloc(bytes));
    if (!map) return BadAlloc;
    // Zero is a meaningful start: useCount 0 means a free cell, the client lists are null and
    // their counts are 0.
    std::memset(map, 0, bytes);
    char *p = reinterpret_cast<char *>(map + 1);
    auto layout = [&](EntryPtr &cells, CARD32 **&lists, int32_t *&counts) {
        cells = reinterpret_cast<EntryPtr>(p);
        p += entries * sizeof(ColorEntryRec);
        lists = reinterpret_cast<CARD32 **>(p);
        p += MAXCLIENTS * sizeof(CARD32 *);
        counts = reinterpret_cast<int32_t *>(p);
        p += MAXCLIENTS * sizeof(int32_t);
    };
    layout(map->redCells, map->redClientCells, map->redClientCount);
    if (channels) {
        layout(map->greenCells, map->greenClientCells, map->greenClientCount);
        layout(map->blueCells, map->blueClientCells, map->blueClientCount);
    }
    map->visual = visual;
    map->visualClass = static_cast<int16_t>(cls);
    map->id = id;
    map->screen = screen;
    map->flags = id == screen->defColormap ? IsDefault : 0;
    for (int c = 0; c < tables; c++) {
        // The free count starts at the usable size of the channel, which may be below the number
        // of entries: a 5-bit mask in a 64-entry map leaves 32 cells.
        Channel ch = ChannelOf(map, channels ? c : 3);
        *ch.freeCount = ch.size;
    }
    if (alloc == AllocAll) {
        if (cls & 1) map->flags |= AllAllocated;
        for (int c = 0; c < tables; c++) {
            Channel ch = ChannelOf(map, channels ? c : 3);
            auto *list = static_cast<CARD32 *>(xalloc(ch.size * sizeof(CARD32)));
            if (!list) {
                for (int k = 0; k < tables; k++) {
                    Channel o = ChannelOf(map, channels ? k : 3);
                    xrelease(o.lists[client]);
                }
                xrelease(map);
                return BadAlloc;
            }
            for (int i = 0; i < ch.size; i++) {
                ch.cells[i].useCount = -1;
                list[i] = static_cast<CARD32>(i);
            }
            *ch.freeCount = 0;
            ch.lists[client] = list;
            ch.counts[client] = ch.size;
        }
    }
    // Marked under creation from here on: a map freed before the back end realised it (the
    // resource cannot be added, or the back end refuses it) is never handed back to the back
    // end to be destroyed.
    map->flags |= BeingCreated;
    if (!AddResource(id, RT_COLORMAP, map)) return BadAlloc;
    // While this call runs, BeingCreated lets the back end fill even a static map: StoreColors
    // accepts it, and AllocColor treats its class as the writable one.
    if (screen->CreateColormapProc && !screen->CreateColormapProc(map)) {
        FreeResourceById(id, RT_NONE);
        return BadAlloc;
    }
    map->flags &= ~BeingCreated;
    *out = map;
    return Success;
}

// Used with three meanings: colormap 0 with isNew 1 when the map is gone, the id with state 1 when
// it is installed, and the id with state 0 when it is uninstalled.
static void SendColormapNotify(WindowPtr window, XID colormap, int isNew, int state) {
    EventRec ev{};
    ev.bytes[0] = ColormapNotify;
    PutCard32(ev.bytes, 4, window->drawable.id);
    PutCard32(ev.bytes, 8, colormap);
    ev.bytes[12] = static_cast<CARD8>(isNew);
    ev.bytes[13] = static_cast<CARD8>(state);
    DeliverWindowEvent(window, &ev, 1, nullptr);
}

static XID ColormapOfWindow(WindowPtr window) {
    return window->drawable.class_ == InputOnlyClass ? 0 : WindowColormap(window);
}

// The event goes out before the window forgets the map, and the walk goes on into the children
// whether or not this window used it.
static int NotifyColormapFreed(WindowPtr window, pointer data) {
    XID id = *static_cast<XID *>(data);
    if (ColormapOfWindow(window) == id) {
        SendColormapNotify(window, 0, 1, 0);
        if (window->windOpt) {
            window->windOpt->colormap = 0;
            DropUnneededOptional(window);
        }
    }
    return WT_WALKCHILDREN;
}

int NotifyColormapInstalled(WindowPtr window, pointer data) {
    XID id = *static_cast<XID *>(data);
    if (ColormapOfWindow(window) == id) SendColormapNotify(window, id, 0, 1);
    return WT_WALKCHILDREN;
}

int NotifyColormapUninstalled(WindowPtr window, pointer data) {
    XID id = *static_cast<XID *>(data);
    if (ColormapOfWindow(window) == id) SendColormapNotify(window, id, 0, 0);
    return WT_WALKCHILDREN;
}

int FreeColormap(pointer value, XID id) {
    auto *map = static_cast<ColormapPtr>(value);
    ScreenRec *screen = map->screen;
    if (!(map->flags & BeingCreated)) {
        // Maps of client 0 skip the uninstall and the window walk but are still destroyed by the
        // back end. These steps come before the lists and cells go, while the map is whole.
        if (CLIENT_ID(id) != 0) {
            if (screen->UninstallColormapProc) screen->UninstallColormapProc(map);
            WalkScreenWindows(screen, NotifyColormapFreed, &id);
        }
        if (screen->DestroyColormapProc) screen->DestroyColormapProc(map);
    }
    ReleaseLists(map->redClientCells, map->redClientCount);
    if ((map->visualClass | 1) == PseudoColor) {
        for (int i = map->visual->ColormapEntries - 1; i >= 0; i--) {
            ColorEntryRec &cell = map->redCells[i];
            if (!cell.isShared) continue;
            ReleaseShared(cell.co.shared.red);
            ReleaseShared(cell.co.shared.green);
            ReleaseShared(cell.co.shared.blue);
        }
    }
    if (HasChannelTables(map)) {
        ReleaseLists(map->greenClientCells, map->greenClientCount);
        ReleaseLists(map->blueClientCells, map->blueClientCount);
    }
    xrelease(map);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Copying.

void PushAllCellsToDevice(ColormapPtr map) {
    const int entries = map->visual->ColormapEntries;
    auto *items = static_cast<ColorItemRec *>(xalloc(entries * sizeof(ColorItemRec)));
    if (!items) {
        ErrorF("PushAllCellsToDevice: no memory for %d colour items\n", entries);
        return;
    }
    int n = 0;
    if (map->visualClass == DirectColor) {
        Channel r = ChannelOf(map, 0), g = ChannelOf(map, 1), b = ChannelOf(map, 2);
        for (int i = 0; i < entries; i++) {
            bool inR = i < r.size && r.cells[i].useCount, inG = i < g.size && g.cells[i].useCount,
                 inB = i < b.size && b.cells[i].useCount;
            if (!inR && !inG && !inB) continue;
            ColorItemRec &it = items[n++];
            it = {};
            it.pixel = Shl(i, r.offset) | Shl(i, g.offset) | Shl(i, b.offset);
            it.red = i < r.size ? r.cells[i].co.color.red : 0;
            it.green = i < g.size ? g.cells[i].co.color.green : 0;
            it.blue = i < b.size ? b.cells[i].co.color.blue : 0;
            it.flags = DoRed | DoGreen | DoBlue;
        }
    } else {
        for (int i = 0; i < entries; i++) {
            const ColorEntryRec &cell = map->redCells[i];
            if (!cell.useCount) continue;
            RGBColor c = CellRGB(cell);
            items[n++] = {static_cast<CARD32>(i), c.red, c.green, c.blue,
                          DoRed | DoGreen | DoBlue, 0};
        }
    }
    StoreToDevice(map, n, items);
    xrelease(items);
}

// Hands a client's holdings in one channel from src to dst, reference by reference, then moves the
// list itself. Both maps have the same visual, so the indices stay valid. In a static class the
// cells carry no client references, and just the list moves.
static void MoveClientCells(int channel, int client, ColormapPtr src, ColormapPtr dst) {
    Channel s = ChannelOf(src, channel), d = ChannelOf(dst, channel);
    int copied = 0;
    if (src->visualClass & 1) {
        for (int k = 0; k < s.counts[client]; k++) {
            CARD32 p = s.lists[client][k];
            if (p >= static_cast<CARD32>(s.size)) continue;
            ColorEntryRec &dc = d.cells[p];
            ColorEntryRec &sc = s.cells[p];
            // The list names a cell once per reference. If the client holds cell 7 twice and
            // another client once, the source count of 3 ends at 1 and the new map's at 2; the
            // colour is copied the first time, and copied goes up by one.
            if (dc.useCount > 0) {
                dc.useCount++;
            } else {
                dc = sc;
                copied++;
                // A read-only copy starts again at one reference, while a writable cell keeps its
                // -1. Clearing isShared must come before ReleaseCell, which would otherwise drop
                // the records that the copy now uses.
                if (sc.useCount > 0)
                    dc.useCount = 1;
                else
                    sc.isShared = FALSE; // its shared colours now belong to the copy
            }
            ReleaseCell(src, p, channel);
        }
    }
    *d.freeCount -= copied;
    xrelease(d.lists[client]);
    d.lists[client] = s.lists[client];
    d.counts[client] = s.counts[client];
    s.lists[client] = nullptr;
    s.counts[client] = 0;
}

// ReleaseCell runs once per list entry, so a cell held twice loses two references. Static classes
// keep no counts for their clients, so there just the lists go. Channel 0 of a map without channel
// tables is its single table.
void ReleaseClientCells(ColormapPtr map, int client) {
    const bool dynamic = map->visualClass & 1;
    const int tables = HasChannelTables(map) ? 3 : 1;
    for (int c = 0; c < tables; c++) {
        Channel ch = ChannelOf(map, c);
        if (dynamic)
            for (int k = 0; k < ch.counts[client]; k++) ReleaseCell(map, ch.lists[client][k], c);
        xrelease(ch.lists[client]);
        ch.lists[client] = nullptr;
        ch.counts[client] = 0;
    }
}

int CopyColormapAndFree(XID newId, ColormapPtr src, int client) {
    // The whole table moves when the map was created with AllocAll and the client is the map's
    // own; otherwise the new map starts with no cells allocated and gets this client's holdings.
    const bool whole = (src->flags & AllAllocated) && client == CLIENT_ID(src->id);
    ColormapPtr map = nullptr;
    int result = CreateColormap(newId, src->screen, src->visual, &map,
                                whole ? AllocAll : AllocNone, client);
    if (result != Success) return result;
    if (whole) {
        const int entries = src->visual->ColormapEntries;
        std::memcpy(map->redCells, src->redCells, entries * sizeof(ColorEntryRec));
        if (HasChannelTables(src)) {
            std::memcpy(map->greenCells, src->greenCells, entries * sizeof(ColorEntryRec));
            std::memcpy(map->blueCells, src->blueCells, entries * sizeof(ColorEntryRec));
        }
        // With the flag gone and the cells released, the old map accepts allocation and freeing of
        // single cells again.
        src->flags &= ~AllAllocated;
        ReleaseClientCells(src, client);
        PushAllCellsToDevice(map);
        return Success;
    }
    MoveClientCells(0, client, src, map);
    if (HasChannelTables(src)) {
        MoveClientCells(1, client, src, map);
        MoveClientCells(2, client, src, map);
    }
    if (src->visualClass & 1) PushAllCellsToDevice(map);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Read-only allocation.

static uint64_t Square(int d) {
    // Two 16-bit components can differ by 65535, whose square, 4294836225, does not fit a 32-bit
    // int.
    return static_cast<uint64_t>(static_cast<int64_t>(d) * d);
}

// Scans the table for the smallest squared distance without looking at use counts. Ties go to the
// lower index, since the test is strict. Among 0, 0x5555, 0xAAAA and 0xFFFF, the value 0x8000
// picks index 2, which is 10922 away against 10923 for index 1.
static int NearestCell(const Channel &ch, RGBColor rgb, int channel) {
    int best = 0;
    uint64_t bestDistance = UINT64_MAX;
    for (int i = 0; i < ch.size; i++) {
        RGBColor c = CellRGB(ch.cells[i]);
        uint64_t d;
        if (channel == 3)
            d = Square(c.red - rgb.red) + Square(c.green - rgb.green) + Square(c.blue - rgb.blue);
        else
            d = Square(Component(c, channel) - Component(rgb, channel));
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

static bool Matches(const ColorEntryRec &cell, RGBColor rgb, int channel) {
    // Reads the cell's own colour directly, so the caller must have ruled out a sharing cell
    // first.
    RGBColor c = cell.co.color;
    if (channel == 3) return c.red == rgb.red && c.green == rgb.green && c.blue == rgb.blue;
    return Component(c, channel) == Component(rgb, channel);
}

// Finds a read-only cell of that colour or takes a free one; *pixel is the start hint (an
// unshifted index) on entry and the pixel (shifted to the channel) on exit.
static int FindOrAllocCell(ColormapPtr map, int channel, RGBColor rgb, Pixel *pixel, int client) {
    Channel ch = ChannelOf(map, channel);
    const bool creating = map->flags & BeingCreated;
    if (ch.size <= 0) return BadAlloc;
    // The search begins at the hint and wraps: with 4 cells and hint 2 the order is 2, 3, 0, 1. A
    // hint outside the table falls back to 0.
    int start = *pixel < static_cast<Pixel>(ch.size) ? static_cast<int>(*pixel) : 0;
    int found = -1, freeCell = -1;
    for (int k = 0; k < ch.size; k++) {
        int i = (start + k) % ch.size;
        ColorEntryRec &cell = ch.cells[i];
        // A positive count means read-only, so the cell can take one more reference. Writable
        // cells (-1) and uncharged ones (-2) are passed over even when the colour fits.
        if (cell.useCount > 0 && !cell.isShared && Matches(cell, rgb, channel)) {
            cell.useCount++;
            found = i;
            *pixel = channel == 3 ? static_cast<Pixel>(i) : Shl(i, ch.offset);
            break;
        }
        // The first free cell is remembered while the search goes on, because a match further
        // along saves using up a cell. During creation the first free one is taken at once.
        if (cell.useCount == 0 && freeCell < 0) {
            freeCell = i;
            if (creating) break;
        }
    }
    if (found < 0) {
        if (freeCell < 0) return BadAlloc;
        found = freeCell;
        ColorEntryRec &cell = ch.cells[found];
        cell.isShared = FALSE;
        // Client -1 stands for no client: the cell gets -2, which keeps it out of the free cells
        // and out of matching, and FreeColorUncharged knows it by that mark.
        cell.useCount = client == -1 ? -2 : 1;
        ColorItemRec item{};
        if (channel == 3) {
            cell.co.color = rgb;
            item = {static_cast<CARD32>(found), rgb.red, rgb.green, rgb.blue,
                    DoRed | DoGreen | DoBlue, 0};
        } else {
            Component(cell.co.color, channel) = Component(rgb, channel);
            // Just this channel's component changed, and the flags say so; cell 0 of the other two
            // tables supplies values for the rest of the item.
            item.pixel = Shl(found, ch.offset);
            item.red = channel == 0 ? rgb.red : map->redCells[0].co.color.red;
            item.green = channel == 1 ? rgb.green : map->greenCells[0].co.color.green;
            item.blue = channel == 2 ? rgb.blue : map->blueCells[0].co.color.blue;
            item.flags = static_cast<CARD8>(1 << channel);
        }
        if (client != -1) (*ch.freeCount)--;
        StoreToDevice(map, 1, &item);
        *pixel = item.pixel;
    }
    if (creating || client == -1) return Success;
    CARD32 index = static_cast<CARD32>(found);
    // The reference taken above is undone when it cannot be listed; a cell that falls to 0 becomes
    // free again.
    if (!AppendClientCells(ch, client, &index, 1)) {
        ColorEntryRec &cell = ch.cells[found];
        if (--cell.useCount == 0) (*ch.freeCount)++;
        return BadAlloc;
    }
    return Success;
}

Bool RegisterClientColors(ColormapPtr map, int client, ColormapClientRec *record) {
    // The record must be filled in before AddResource, since FreeClientColorsResource reads it
    // when the resource goes. The bit is set last, on success, and the client number must be below
    // 64 for the shift.
    record->mid = map->id;
    record->client = client;
    if (!AddResource(FakeClientID(client), RT_CMAPENTRY, record)) return FALSE;
    map->registeredClients |= uint64_t{1} << client;
    return TRUE;
}

Bool NeedsClientRecord(ColormapPtr map, int client) {
    // One record per client and map is enough, and the map's own client needs none, because its
    // cells go when the map does.
    return !(map->flags & BeingCreated) && client != CLIENT_ID(map->id) &&
           !(map->registeredClients & (uint64_t{1} << client));
}

int AllocColor(ColormapPtr map, CARD16 *red, CARD16 *green, CARD16 *blue, Pixel *pixel,
               int client) {
    // The screen may adjust the request first, so the search and the stored colour use the
    // adjusted values.
    if (map->screen->ResolveColorProc)
        map->screen->ResolveColorProc(red, green, blue, map->visual);
    RGBColor rgb = {*red, *green, *blue};
    int cls = map->visualClass;
    // While the map is being created a static class counts as its writable partner: StaticColor
    // (2) becomes PseudoColor (3), so cells are filled rather than matched to the nearest.
    if (map->flags & BeingCreated) cls |= 1;
    switch (cls) {
    case StaticGray:
    case StaticColor: {
        Channel ch = ChannelOf(map, 3);
        int i = NearestCell(ch, rgb, 3);
        RGBColor c = CellRGB(ch.cells[i]);
        *red = c.red;
        *green = c.green;
        *blue = c.blue;
        *pixel = static_cast<Pixel>(i);
        // Static cells get no reference count here; the list entry is what lets FreeColors accept
        // the pixel later.
        CARD32 index = static_cast<CARD32>(i);
        if (!AppendClientCells(ch, client, &index, 1)) return BadAlloc;
        break;
    }
    case TrueColor: {
        Channel chs[3] = {ChannelOf(map, 0), ChannelOf(map, 1), ChannelOf(map, 2)};
        Pixel result = 0;
        CARD16 *out[3] = {red, green, blue};
        for (int c = 0; c < 3; c++) {
            int i = NearestCell(chs[c], rgb, c);
            *out[c] = Component(chs[c].cells[i].co.color, c);
            result |= Shl(i, chs[c].offset);
            // Room for the entry first; the three counts go up together below.
            int count = chs[c].counts[client];
            auto *list = static_cast<CARD32 *>(
                xrealloc(chs[c].lists[client], (static_cast<size_t>(count) + 1) * sizeof(CARD32)));
            // If a later list cannot grow, the entries written so far lie beyond the unchanged
            // counts and are not holdings.
            if (!list) return BadAlloc;
            list[count] = static_cast<CARD32>(i);
            chs[c].lists[client] = list;
        }
        for (Channel &ch : chs) ch.counts[client]++;
        *pixel = result;
        break;
    }
    case GrayScale:
    case PseudoColor:
        if (FindOrAllocCell(map, 3, rgb, pixel, client) != Success) return BadAlloc;
        break;
    case DirectColor: {
        VisualRec *v = map->visual;
        // The incoming pixel is split into one start index per channel. After success the same
        // variables hold shifted parts, the form that FreeChannelCells and the final OR expect.
        Pixel pr = Shr(*pixel & v->redMask, v->offsetRed);
        Pixel pg = Shr(*pixel & v->greenMask, v->offsetGreen);
        Pixel pb = Shr(*pixel & v->blueMask, v->offsetBlue);
        if (FindOrAllocCell(map, 0, rgb, &pr, client) != Success) return BadAlloc;
        // A channel that fails takes back the ones before it, so that the client is not left
        // holding part of a pixel.
        if (FindOrAllocCell(map, 1, rgb, &pg, client) != Success) {
            FreeChannelCells(map, client, 0, 1, &pr, 0);
            return BadAlloc;
        }
        if (FindOrAllocCell(map, 2, rgb, &pb, client) != Success) {
            FreeChannelCells(map, client, 0, 1, &pr, 0);
            FreeChannelCells(map, client, 1, 1, &pg, 0);
            return BadAlloc;
        }
        *pixel = pr | pg | pb;
        break;
    }
    default:
        return BadAlloc;
    }
    // A client's first allocation in a map that is not its own registers it, so that its cells can
    // be given back when the client's resources are freed.
    if (NeedsClientRecord(map, client)) {
        auto *record = static_cast<ColormapClientRec *>(xalloc(sizeof(ColormapClientRec)));
        if (!record) {
            Pixel p = *pixel;
            FreeColors(map, client, 1, &p, 0);
            return BadAlloc;
        }
        // A refused resource gives the client's cells of this map back, this one included.
        if (!RegisterClientColors(map, client, record)) return BadAlloc;
    }
    return Success;
}

// Takes cells that no client is charged for. item->pixel is a hint on entry and the result on
// exit. When a writable class has no cell to give, the nearest colour in the table serves instead,
// so no failure is reported.
void AllocColorUncharged(ColormapPtr map, ColorItemRec *item) {
    CARD16 r = item->red, g = item->green, b = item->blue;
    if (map->screen->ResolveColorProc) map->screen->ResolveColorProc(&r, &g, &b, map->visual);
    RGBColor rgb = {r, g, b};
    switch (map->visualClass) {
    case GrayScale:
    case PseudoColor: {
        Pixel p = item->pixel;
        if (FindOrAllocCell(map, 3, rgb, &p, -1) != Success) p = NearestCell(ChannelOf(map, 3), rgb, 3);
        item->pixel = p;
        break;
    }
    case StaticGray:
    case StaticColor:
        item->pixel = NearestCell(ChannelOf(map, 3), rgb, 3);
        break;
    case TrueColor: {
        Pixel p = 0;
        for (int c = 0; c < 3; c++) {
            Channel ch = ChannelOf(map, c);
            p |= Shl(NearestCell(ch, rgb, c), ch.offset);
        }
        item->pixel = p;
        break;
    }
    case DirectColor: {
        Pixel result = 0;
        for (int c = 0; c < 3; c++) {
            Channel ch = ChannelOf(map, c);
            Pixel p = Shr(item->pixel & ch.mask, ch.offset);
            if (FindOrAllocCell(map, c, rgb, &p, -1) != Success)
                p = Shl(NearestCell(ch, rgb, c), ch.offset);
            result |= p;
        }
        item->pixel = result;
        break;
    }
    default:
        break;
    }
}

void FreeColorUncharged(ColormapPtr map, Pixel pixel) {
    if ((map->visualClass | 1) == PseudoColor) {
        Channel ch = ChannelOf(map, 3);
        // Just a cell still marked -2 is given back. The free count stays, because FindOrAllocCell
        // did not lower it for client -1.
        if (pixel < static_cast<Pixel>(ch.size) && ch.cells[pixel].useCount == -2)
            ch.cells[pixel].useCount = 0;
    } else if (map->visualClass == DirectColor) {
        for (int c = 0; c < 3; c++) {
            Channel ch = ChannelOf(map, c);
            Pixel i = Shr(pixel & ch.mask, ch.offset);
            if (i < static_cast<Pixel>(ch.size) && ch.cells[i].useCount == -2)
                ch.cells[i].useCount = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Freeing cells.

// Marks a list entry as given back; indices never reach it.
constexpr CARD32 GoneEntry = 0xFFFFFFFF;

// Frees in one channel the cells named by the pixels combined with the subsets of the mask. Errors
// do not stop it: the good ones are freed and the last error is returned. Entries are marked
// during the loops and squeezed out afterwards.
int FreeChannelCells(ColormapPtr map, int client, int channel, int count, Pixel *pixels,
                     Pixel mask) {
    if (count == 0) return Success;
    Channel ch = ChannelOf(map, channel);
    const bool dynamic = map->visualClass & 1;
    int result = Success;
    CARD32 *list = ch.lists[client];
    int n = ch.counts[client];
    // Only the channel's own plane bits: the other channels' bits would name each of its cells
    // again, and the second time the cell is no longer held (BadAccess for a valid free).
    mask &= ch.mask;
    // Mask 0x010101 on a red channel of 0xFF0000 has been cut to 0x010000, so v takes two values,
    // 0 and 0x010000.
    Pixel v = 0;
    do {
        for (int k = 0; k < count; k++) {
            Pixel pv = pixels[k] | v;
            Pixel i = Shr(pv & ch.mask, ch.offset);
            if (i >= static_cast<Pixel>(ch.size)) {
                lastErrorValue = pv;
                result = BadValue;
                continue;
            }
            // An entry already given back by this request is not a holding: a pixel named
            // twice must not release a cell that another client shares.
            int at = -1;
            // One entry goes per naming, so a cell the client allocated twice stays held after one
            // free.
            for (int e = 0; e < n; e++)
                if (list[e] == i) {
                    at = e;
                    break;
                }
            if (at < 0) {
                lastErrorValue = pv;
                result = BadAccess;
                continue;
            }
            if (dynamic) ReleaseCell(map, i, channel);
            list[at] = GoneEntry;
        }
        v = (v - mask) & mask; // the next combination of the mask's bits, in increasing order
    } while (v != 0);
    int kept = 0;
    for (int e = 0; e < n; e++)
        if (list[e] != GoneEntry) list[kept++] = list[e];
    if (kept == 0) {
        xrelease(list);
        ch.lists[client] = nullptr;
    } else if (kept < n) {
        // The entries are already packed, so if shrinking fails the old block serves as well with
        // the lower count.
        if (auto *shrunk = static_cast<CARD32 *>(xrealloc(list, kept * sizeof(CARD32))))
            ch.lists[client] = shrunk;
    }
    ch.counts[client] = kept;
    return result;
}

int FreeColors(ColormapPtr map, int client, int count, Pixel *pixels, Pixel mask) {
    if (map->flags & AllAllocated) return BadAccess;
    Pixel m;
    int result;
    if (HasChannelTables(map)) {
        VisualRec *v = map->visual;
        // Mask bits that name no plane are left out; the rest is freed all the same, and the check
        // at the end then reports BadValue.
        m = mask & (v->redMask | v->greenMask | v->blueMask);
        int r = FreeChannelCells(map, client, 0, count, pixels, m);
        int g = FreeChannelCells(map, client, 1, count, pixels, m);
        int b = FreeChannelCells(map, client, 2, count, pixels, m);
        result = b != Success ? b : g != Success ? g : r;
    } else {
        m = mask & (Shl(1, map->visual->nplanes) - 1);
        result = FreeChannelCells(map, client, 3, count, pixels, m);
    }
    // pixels[0] is read here, so an empty request has to be ruled out first.
    if (m != mask && count != 0) {
        lastErrorValue = mask | pixels[0];
        return BadValue;
    }
    return result;
}

int FreeClientColorsResource(pointer value, XID) {
    auto *record = static_cast<ColormapClientRec *>(value);
    // The map may be gone before the record, and then there is nothing to give back. Clearing the
    // bit lets a later allocation under the same client number register afresh.
    auto *map = static_cast<ColormapPtr>(LookupResourceByType(record->mid, RT_COLORMAP));
    if (map) {
        ReleaseClientCells(map, record->client);
        map->registeredClients &= ~(uint64_t{1} << record->client);
    }
    xrelease(record);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Querying.

int QueryColors(ColormapPtr map, int count, Pixel *pixels, RGBColor *colors) {
    int result = Success;
    if (HasChannelTables(map)) {
        VisualRec *v = map->visual;
        const Pixel all = v->redMask | v->greenMask | v->blueMask;
        for (int k = 0; k < count; k++) {
            Pixel p = pixels[k];
            // A bad pixel does not end the query; its slot in colors may be left part written, and
            // the other slots stay in step with pixels.
            bool bad = p & ~all;
            for (int c = 0; c < 3 && !bad; c++) {
                Channel ch = ChannelOf(map, c);
                Pixel i = Shr(p & ch.mask, ch.offset);
                if (i >= static_cast<Pixel>(ch.size)) {
                    bad = true;
                    break;
                }
                Component(colors[k], c) = Component(ch.cells[i].co.color, c);
            }
            if (bad) {
                lastErrorValue = p;
                result = BadValue;
            }
        }
        return result;
    }
    const Pixel entries = static_cast<Pixel>(map->visual->ColormapEntries);
    for (int k = 0; k < count; k++) {
        if (pixels[k] >= entries) {
            lastErrorValue = pixels[k];
            result = BadValue;
            continue;
        }
        colors[k] = CellRGB(map->redCells[pixels[k]]);
    }
    return result;
}

Bool IsMapInstalled(XID colormap, ScreenRec *screen) {
    if (!screen || !screen->ListInstalledColormapsProc) return FALSE;
    int room = screen->maxInstalledCmaps > 0 ? screen->maxInstalledCmaps : 1;
    auto *ids = static_cast<XID *>(xalloc(room * sizeof(XID)));
    if (!ids) return FALSE;
    // The procedure writes its ids into a buffer of maxInstalledCmaps entries, or one if that is
    // not positive; the loop is held to both the returned count and that size.
    int n = screen->ListInstalledColormapsProc(screen, ids);
    Bool found = FALSE;
    for (int i = 0; i < n && i < room; i++)
        if (ids[i] == colormap) found = TRUE;
    xrelease(ids);
    return found;
}

Bool ColormapIsInstalled(XID colormap, WindowPtr window) {
    return IsMapInstalled(colormap, window->drawable.screen);
}
