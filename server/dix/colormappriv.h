// Shared by the colormap layer and the writable colour cells only.
#pragma once

#include "colormap.h"
#include "screen.h"

// Shifts by 32 or more (or by a negative count) give 0.
inline Pixel Shl(Pixel v, int n) {
    return n < 0 || n >= 32 ? 0 : v << n;
}
inline Pixel Shr(Pixel v, int n) {
    return n < 0 || n >= 32 ? 0 : v >> n;
}

// TrueColor and DirectColor keep a table per channel; the others one table of whole colours.
inline bool HasChannelTables(const ColormapRec *map) {
    return (map->visualClass | 1) == DirectColor;
}

// One channel of a map: 0 red, 1 green, 2 blue (their own tables only with channel tables),
// 3 the whole colours of the red table.
struct Channel {
    EntryPtr cells;
    int size; // cells in use by the channel
    Pixel mask;
    int offset;
    int32_t *freeCount;
    int32_t *counts; // per client slot
    CARD32 **lists;  // per client slot: the cell indices the client holds
};
Channel ChannelOf(ColormapPtr map, int channel);

RGBColor CellRGB(const ColorEntryRec &cell);
Bool AppendClientCells(Channel &ch, int client, const CARD32 *cells, int n);
// Drops one holder of the cell; the last one frees it and restores its default colour.
void ReleaseCell(ColormapPtr map, Pixel pixel, int channel);
int FreeChannelCells(ColormapPtr map, int client, int channel, int count, Pixel *pixels,
                     Pixel mask);
void ReleaseClientCells(ColormapPtr map, int client);
void PushAllCellsToDevice(ColormapPtr map);
// Whether an allocation by the client must register a ColormapClientRec first, and the
// registration itself (false when the resource is refused: the client's cells of the map are
// then given back by its delete procedure).
Bool NeedsClientRecord(ColormapPtr map, int client);
Bool RegisterClientColors(ColormapPtr map, int client, ColormapClientRec *record);
