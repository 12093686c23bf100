// Tiled fills: tiles and stipples without a HaloView pattern are blitted as a source, piece by
// piece, after being multiplied in a work bitmap so that large areas need few blits.
#include <algorithm>

#include "xio.h"

namespace {

// Fills boxes or spans with a tile by cutting each rectangle at tile edges and blitting the
// pieces. gfbTileSetup records target, tile, phase and ROP in one static TileState, which the fill
// calls then read, so it must run before them and a second setup replaces the first. The fill
// calls turn X rectangles into upward window coordinates and pass them to DirectRect or WorkRect.
// WorkRect first lets Grow multiply the tile in the work bitmap, and what has grown is kept for
// later rectangles. gfbTileBlit and gfbTileFillByDoubling use no shared state and can be called on
// their own.
struct TileState {
    HPS target;
    LONG xOffset, yBase; // yBase = AY + 1: X row y is window-system row yBase - 1 - y
    HPS tileSpace;
    LONG tileX, tileY, tileWidth, tileHeight;
    LONG rop;
    // Set when the work bitmap cannot hold two tiles each way; the source area fields below then
    // stay zero and unused.
    bool direct;
    HPS workSpace;
    LONG workWidth, workHeight;
    // True until the tile has been copied into the work bitmap. Up to then source is the tile's
    // own space.
    bool fresh;
    HPS source;
    LONG width, height;       // the source area: the tile, later whole tiles of the work bitmap
    LONG maxWidth, maxHeight;
    // Size wanted from the next Grow; zero means that this side keeps its present size.
    LONG pendingWidth, pendingHeight;
};
TileState tile;

// Bounds the rectangle arrays on the stack; longer lists are handled in several rounds.
constexpr int kBatch = 512;

// C++ division truncates towards zero, so a point left of or below the tile origin gives a
// negative remainder: -3 % 8 is -3, which becomes phase 5.
LONG Mod(LONG v, LONG m) {
    LONG r = v % m;
    return r < 0 ? r + m : r;
}

// Three points mean no scaling: the target's lower-left and upper-right corners, then the source's
// lower-left, with the size taken from the target.
void Blit(HPS target, HPS source, LONG x1, LONG y1, LONG x2, LONG y2, LONG sx, LONG sy, LONG rop,
          ULONG options) {
    POINTL pts[3] = {{x1, y1}, {x2, y2}, {sx, sy}};
    GpiBitBlt(target, source, 3, pts, rop, options);
}

// For v >= 0 and m > 0: 50 with tile size 16 gives 64, and 0 stays 0.
LONG RoundUp(LONG v, LONG m) {
    return (v + m - 1) / m * m;
}

// Enlarges the source area in place. Old and new sizes are whole tiles starting at (0, 0), so the
// phase (tileX, tileY) stays right for the larger area.
void Grow() {
    if (!tile.pendingWidth) tile.pendingWidth = tile.width;
    if (!tile.pendingHeight) tile.pendingHeight = tile.height;
    if (tile.fresh) {
        tile.source = tile.workSpace;
        tile.fresh = false;
        Blit(tile.workSpace, tile.tileSpace, 0, 0, tile.tileWidth, tile.tileHeight, 0, 0,
             ROP_SRCCOPY, hvPaletteBlitOptions | BBO_IGNORE);
    }
    // Target and source are the same space, so the doubling starts from the width x height block
    // already there and does not copy a first tile.
    gfbTileFillByDoubling(0, 0, tile.pendingWidth, tile.pendingHeight, tile.workSpace, 0, 0,
                          tile.width, tile.height, tile.workSpace);
    tile.width = tile.pendingWidth;
    tile.height = tile.pendingHeight;
    tile.pendingWidth = tile.pendingHeight = 0;
}

// A work-mode rectangle: grow the work area to (needW, needH) where it helps, then tile. A
// need beyond the work bitmap grows it to its whole tiles: a large box then takes a few large
// blits, not a row of tile-high ones.
void WorkRect(const RECTL &r, LONG needW, LONG needH) {
    // Both the need and the maximum are multiples of the tile size, so the smaller one is too. A
    // partial tile here would break the repeat in gfbTileBlit.
    needW = std::min(needW, tile.maxWidth);
    needH = std::min(needH, tile.maxHeight);
    if (needW > tile.width) tile.pendingWidth = needW;
    if (needH > tile.height) tile.pendingHeight = needH;
    if (tile.pendingWidth || tile.pendingHeight) Grow();
    gfbTileBlit(r.xLeft, r.yBottom, r.xRight, r.yTop, tile.target, tile.tileX, tile.tileY,
                tile.width, tile.height, tile.source, tile.rop);
}

void DirectRect(const RECTL &r) {
    gfbTileBlit(r.xLeft, r.yBottom, r.xRight, r.yTop, tile.target, tile.tileX, tile.tileY,
                tile.tileWidth, tile.tileHeight, tile.tileSpace, tile.rop);
}

RECTL BoxRect(const Box16Rec &b) {
    // Swaps top and bottom because X counts rows downwards. With yBase 100, rows 10 to 19 (y1 =
    // 10, y2 = 20) become yBottom 80 and yTop 90.
    return RECTL{b.x1 + tile.xOffset, tile.yBase - b.y2, b.x2 + tile.xOffset, tile.yBase - b.y1};
}

} // namespace

void gfbTileSetup(int monoWork, HPS target, LONG xOffset, LONG yBase, HPS tileSpace, LONG tileX,
                  LONG tileY, LONG tileWidth, LONG tileHeight, LONG rop) {
    // Drops everything of the previous fill, including the grown area, so multiplying starts again
    // from a single tile.
    tile = TileState{};
    tile.target = target;
    tile.xOffset = xOffset;
    tile.yBase = yBase + 1;
    tile.tileSpace = tileSpace;
    tile.tileX = tileX;
    tile.tileY = tileY;
    // At least 1, since the sizes are used as divisors here and in Mod.
    tile.tileWidth = std::max<LONG>(tileWidth, 1);
    tile.tileHeight = std::max<LONG>(tileHeight, 1);
    tile.rop = rop;
    tile.fresh = true;
    tile.source = tileSpace;
    // A 1-bit tile (stipples, and every tile of a depth-1 GC) multiplies in the 1-bit bitmap.
    tile.workSpace = monoWork ? gfbMonoXferPS : gfbColorXferPS;
    tile.workWidth = monoWork ? gfbXfer1Width : gfbXfer8Width;
    tile.workHeight = monoWork ? gfbXfer1Height : gfbXfer8Height;
    if (tile.workWidth < 2 * tile.tileWidth || tile.workHeight < 2 * tile.tileHeight) {
        tile.direct = true;
        return;
    }
    tile.width = tile.tileWidth;
    tile.height = tile.tileHeight;
    // The largest whole number of tiles that fits: a work width of 100 with a 16-pel tile gives
    // 96.
    tile.maxWidth = tile.workWidth - tile.workWidth % tile.tileWidth;
    tile.maxHeight = tile.workHeight - tile.workHeight % tile.tileHeight;
}

void gfbTileFillBoxes(const Box16Rec *boxes, int n) {
    RECTL rects[kBatch];
    // With few boxes a full-size source may not pay for its own making, so it grows to about half
    // the box: a width of 100 with an 8-pel tile asks for 56. Longer lists ask for the full size,
    // which later boxes can reuse.
    if (n < 8) {
        for (int i = 0; i < n; i++) {
            RECTL r = BoxRect(boxes[i]);
            if (tile.direct)
                DirectRect(r);
            else
                WorkRect(r, RoundUp((r.xRight - r.xLeft) / 2, tile.tileWidth),
                         RoundUp((r.yTop - r.yBottom) / 2, tile.tileHeight));
        }
        return;
    }
    for (int done = 0; done < n;) {
        int k = std::min(kBatch, n - done);
        for (int i = 0; i < k; i++) rects[i] = BoxRect(boxes[done + i]);
        for (int i = 0; i < k; i++) {
            if (tile.direct)
                DirectRect(rects[i]);
            else
                WorkRect(rects[i], RoundUp(rects[i].xRight - rects[i].xLeft, tile.tileWidth),
                         RoundUp(rects[i].yTop - rects[i].yBottom, tile.tileHeight));
        }
        done += k;
    }
}

void gfbTileFillSpans(int n, const SpanPoint *points, const int *widths) {
    RECTL rects[kBatch];
    for (int done = 0; done < n;) {
        int k = std::min(kBatch, n - done);
        // Each round merges only its own spans, so a column that crosses a batch border becomes
        // two rectangles.
        int m = gfbSpansToBoxes(points + done, widths + done, rects, k, tile.xOffset, tile.yBase);
        for (int i = 0; i < m; i++) {
            if (tile.direct)
                DirectRect(rects[i]);
            else
                WorkRect(rects[i], RoundUp(rects[i].xRight - rects[i].xLeft, tile.tileWidth), 0);
        }
        done += k;
    }
}

// Joins consecutive spans with the same x and width on successive rows into one rectangle and
// returns how many there are, at most n, so rects needs room for n. yBase is AY + 1 here: rows 5
// to 7 with yBase 101 give yBottom 93 and yTop 96.
int gfbSpansToBoxes(const SpanPoint *points, const int *widths, RECTL *rects, int n,
                    LONG xOffset, LONG yBase) {
    int m = 0;
    for (int i = 0; i < n;) {
        int x = points[i].x, y = points[i].y, w = widths[i];
        int j = i + 1;
        while (j < n && widths[j] == w && points[j].x == x && points[j].y == points[j - 1].y + 1)
            j++;
        LONG x1 = x + xOffset;
        rects[m++] = RECTL{x1, yBase - points[j - 1].y - 1, x1 + w, yBase - y};
        i = j;
    }
    return m;
}

// Cuts the rectangle into pieces that do not overlap, because with a ROP that reads the
// destination, such as XOR, a pel drawn twice would come out wrong. Empty rectangles are dropped.
void gfbTileBlit(LONG x1, LONG y1, LONG x2, LONG y2, HPS target, LONG tileX, LONG tileY,
                 LONG tileWidth, LONG tileHeight, HPS source, LONG rop) {
    if (x1 >= x2 || y1 >= y2 || tileWidth <= 0 || tileHeight <= 0) return;
    // The phase is where in the tile the rectangle starts. For x from 10 to 30, tileX 0 and width
    // 8 it is 2, so the pieces are 10-16, 16-24 and 24-30.
    LONG px = Mod(x1 - tileX, tileWidth), py = Mod(y1 - tileY, tileHeight);
    LONG firstW = std::min(x2 - x1, tileWidth - px), firstH = std::min(y2 - y1, tileHeight - py);
    auto band = [&](LONG y, LONG top, LONG sy) {
        LONG x = x1;
        if (firstW) {
            Blit(target, source, x, y, x + firstW, top, px, sy, rop, BBO_IGNORE);
            x += firstW;
        }
        for (; x < x2 - tileWidth; x += tileWidth)
            Blit(target, source, x, y, x + tileWidth, top, 0, sy, rop, BBO_IGNORE);
        // The loop stops before the last piece, so this one is between 1 pel and a full tile wide.
        if (x < x2) Blit(target, source, x, y, x2, top, 0, sy, rop, BBO_IGNORE);
    };
    LONG y = y1;
    if (firstH) {
        band(y, y + firstH, py);
        y += firstH;
    }
    for (; y < y2 - tileHeight; y += tileHeight) band(y, y + tileHeight, 0);
    if (y < y2) band(y, y2, 0);
}

// Unlike gfbTileBlit this reads back what it has drawn, so it can only copy and takes no ROP.
void gfbTileFillByDoubling(LONG x1, LONG y1, LONG x2, LONG y2, HPS target, LONG tileX,
                           LONG tileY, LONG tileWidth, LONG tileHeight, HPS source) {
    if (x1 >= x2 || y1 >= y2 || tileWidth <= 0 || tileHeight <= 0) return;
    LONG right = std::min(x2, x1 + tileWidth), top = std::min(y2, y1 + tileHeight);
    // If both spaces are the same, the caller must already have one tile in phase at (x1, y1), and
    // tileX and tileY play no part.
    if (target != source) {
        LONG px = Mod(x1 - tileX, tileWidth), py = Mod(y1 - tileY, tileHeight);
        LONG firstW = std::min(x2 - x1, tileWidth - px);
        LONG firstH = std::min(y2 - y1, tileHeight - py);
        // The first tile at (x1, y1), its pieces rotated by the phase.
        Blit(target, source, x1, y1, x1 + firstW, y1 + firstH, px, py, ROP_SRCCOPY, BBO_IGNORE);
        if (x1 + firstW < right)
            Blit(target, source, x1 + firstW, y1, right, y1 + firstH, 0, py, ROP_SRCCOPY,
                 BBO_IGNORE);
        if (firstH < top - y1) {
            Blit(target, source, x1, y1 + firstH, x1 + firstW, top, px, 0, ROP_SRCCOPY,
                 BBO_IGNORE);
            if (x1 + firstW < right)
                Blit(target, source, x1 + firstW, y1 + firstH, right, top, 0, 0, ROP_SRCCOPY,
                     BBO_IGNORE);
        }
    }
    // Double the filled block to the right, then upwards over the full width. Each copy is a
    // whole number of tiles, so the phase stays.
    LONG w = right - x1;
    // A copy never overlaps its source. An 8-pel tile over 100 pels grows to 16, 32 and 64, and a
    // last copy adds 36: four copies after the first tile.
    while (x1 + 2 * w < x2) {
        Blit(target, target, x1 + w, y1, x1 + 2 * w, top, x1, y1, ROP_SRCCOPY, BBO_IGNORE);
        w *= 2;
    }
    if (x1 + w < x2) Blit(target, target, x1 + w, y1, x2, top, x1, y1, ROP_SRCCOPY, BBO_IGNORE);
    LONG h = top - y1;
    while (y1 + 2 * h < y2) {
        Blit(target, target, x1, y1 + h, x2, y1 + 2 * h, x1, y1, ROP_SRCCOPY, BBO_IGNORE);
        h *= 2;
    }
    if (y1 + h < y2) Blit(target, target, x1, y1 + h, x2, y2, x1, y1, ROP_SRCCOPY, BBO_IGNORE);
}
