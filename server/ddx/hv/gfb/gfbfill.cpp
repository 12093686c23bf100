// Span and rectangle fills. Solid full-mask spans go straight to pattern blits clipped by the
// space; every other fill is clipped here to the composite clip and drawn by the path its
// validated state names: one pattern blit, a blit from a solid expansion area, or the tiler.
#include <algorithm>
#include <memory>
#include <new>

#include "mi.h"
#include "xio.h"

namespace {

// Spans in list order merged into runs (same x and width, each next span one row lower), a
// batch at a time; each run is one window-system rectangle, upper-right exclusive.
template <class Fill>
void ForEachRun(int n, const SpanPoint *points, const int *widths, LONG xOffset, LONG yBase,
                Fill fill) {
    // The buffer lives on the stack, so a long list is taken 512 spans at a time. A run that
    // crosses a batch boundary comes out as two rectangles that meet without overlapping, so an
    // inverting ROP still touches its pels once.
    constexpr int kBatch = 512;
    RECTL rects[kBatch];
    // With n zero or negative the loop body is not entered; gfbBlitFillSpans relies on this, as it
    // does not test n itself.
    for (int done = 0; done < n;) {
        int k = std::min(kBatch, n - done);
        // Rows count upwards in the space, and yBase is the row of y 0. One more makes the tops
        // exclusive: with yBase 99, a span at y 10 lies in row 89 and its box runs from 89 to 90.
        int m = gfbSpansToBoxes(points + done, widths + done, rects, k, xOffset, yBase + 1);
        for (int i = 0; i < m; i++)
            fill(rects[i].xLeft, rects[i].yBottom, rects[i].xRight, rects[i].yTop);
        // The step is the number of spans read, not m, which is smaller whenever spans were
        // merged.
        done += k;
    }
}

void PatternFillSpanRuns(HPS target, LONG xOffset, LONG yBase, int n, const SpanPoint *points,
                         const int *widths, LONG rop, const char *routine) {
    ForEachRun(n, points, widths, xOffset, yBase, [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        POINTL box[2] = {{x1, y1}, {x2, y2}};
        // No source space and only two points: the ROP combines the target with the pattern
        // already set in it. A failed blit is reported and the remaining runs are still drawn.
        if (GpiBitBlt(target, 0, 2, box, rop, BBO_OR) == GPI_ERROR)
            hvReportRoutineError(routine, "GpiBitBlt");
    });
}

void ExpandFillSpanRuns(HPS expansion, HPS target, LONG xOffset, LONG yBase, int n,
                        const SpanPoint *points, const int *widths, LONG rop) {
    ForEachRun(n, points, widths, xOffset, yBase, [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        // Entries 0 and 1 of the shared array are how srcExpandBitBlt receives its target box.
        // Entry 3 holds the filled size of the expansion area between calls, so it must not be
        // overwritten here.
        gfbBlitPoints[0] = POINTL{x1, y1};
        gfbBlitPoints[1] = POINTL{x2, y2};
        srcExpandBitBlt(target, expansion, rop);
    });
}

HPS ExpansionSpace(const gfbValidatedState &s) {
    return (s.stateFlags & gfbDepth1) ? gfbMonoXferPS : gfbColorXferPS;
}

// The tile or stipple of a tiled fill selected into the 1-bit work space, and the tiler set up
// with its phase at the GC's pattern origin.
PixmapPtr BeginTiled(GCPtr gc, DrawablePtr d, HPS space, const gfbValidatedState &s) {
    PixmapPtr pixmap = (s.attrFlags & gfbStippleFill) ? gc->stipple : gc->tile.pixmap;
    if (!pixmap) return nullptr;
    // A bitmap can be selected into only one presentation space at a time, so the pixmap's own
    // space has to let go of it before the work space can take it.
    hvFreeDrawablePS(&pixmap->drawable);
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(pixmap)->hbm);
    const hvDrawableInfo *info = hvDrawableInfoPtr(d);
    LONG tileX = LONG(gc->tileStippleOrigin.x) - info->PS.x + d->x;
    // The pattern origin names the tile's top row, but the tiler is given its bottom row, hence
    // height - 1. With AY 99, a drawable at y 0, origin y 10 and height 8, tileY is 82, and the
    // tile fills rows 82 to 89.
    LONG tileY = info->AY - (LONG(d->y) + gc->tileStippleOrigin.y + pixmap->drawable.height - 1);
    bool mono = (s.attrFlags & gfbStippleFill) || (s.stateFlags & gfbDepth1);
    gfbTileSetup(mono, space, -info->PS.x, info->AY, gfbMonoScratchPS, tileX, tileY,
                 pixmap->drawable.width, pixmap->drawable.height, s.rop);
    return pixmap;
}

// Pairs with a BeginTiled that returned a pixmap. Without it the tile's bitmap would stay selected
// in the work space and could not be selected anywhere else.
void EndTiled() {
    GpiSetBitmap(gfbMonoScratchPS, 0);
}

// Clipped spans are handed to the path a chunk at a time: a span list times the clip's boxes
// per band can be far larger than one allocation should be.
constexpr int64_t kClipRoom = 4096;

// Carries the fill through the clipper's untyped context pointer. It owns nothing: state points at
// what gfbSetGCStateInPS returned, so it is usable only until that state is freed.
struct SpanFill {
    HPS space;
    const gfbValidatedState *state;
    LONG xOffset, yBase;
};

// Called back by miClipSpansChunked with spans that are already clipped, perhaps several times for
// one fill. The tiler takes the points as they are, because BeginTiled has given it the offsets;
// the other paths add them here. Path 1 is turned away by gfbVexaFillSpans beforehand.
void EmitSpans(void *ctx, int n, SpanPoint *points, int *widths) {
    const SpanFill &f = *static_cast<SpanFill *>(ctx);
    switch (gfbFillPath(*f.state)) {
        case 0:
            PatternFillSpanRuns(f.space, f.xOffset, f.yBase, n, points, widths, f.state->rop,
                                "gfbVexaFillSpans.targOnly");
            break;
        case 2:
            ExpandFillSpanRuns(ExpansionSpace(*f.state), f.space, f.xOffset, f.yBase, n, points,
                               widths, f.state->rop);
            break;
        case 3: gfbTileFillSpans(n, points, widths); break;
        default: break;
    }
}

} // namespace

void gfbBlitFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted) {
    if (traceEnabled)
        ErrorF("gfbBlitFillSpans drawable %p gc %p n %d list %p pwidths %p sorted %d\n",
               static_cast<void *>(drawable), static_cast<void *>(gc), n,
               static_cast<void *>(points), static_cast<void *>(widths), sorted);
    // A client can aim wide lines at a window that cannot be painted: nothing to draw.
    if (hvCantPaint(drawable)) return;
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    // The spans go out unclipped, so the space from hvConnectGC has to carry the clip as well as
    // the fill colour. The mask keeps the function an index from 0 to 15.
    PatternFillSpanRuns(hps, -info->PS.x, info->AY, n, points, widths, hvPatRop[gc->function & 15],
                        "gfbBlitFillSpans");
}

void gfbVexaFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted) {
    if (traceEnabled)
        ErrorF("gfbVexaFillSpans dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), n);
    if (hvCantPaint(drawable) || n <= 0) return;
    HPS hps = hvGetUnclippedPS(drawable);
    if (!hps) {
        if (traceEnabled) ErrorF("gfbVexaFillSpans could not get a PS for the drawable!\n");
        return;
    }
    RegionPtr clip = hvGCPrivPtr(gc)->pCompositeClip;
    int perBand = clip ? miMaxRectsPerBand(clip) : 0;
    if (perBand <= 0) return;
    // One span can be cut into as many pieces as a band has boxes, so the room is never below
    // perBand. If 20000 pieces are possible and a band has 3 boxes, the room is 4096; with 5000
    // boxes a band it is 5000. The inner max also keeps the upper bound from falling below the
    // lower, which std::clamp requires.
    int room = int(std::clamp<int64_t>(miClipSpansRoom(clip, n), perBand,
                                       std::max<int64_t>(kClipRoom, perBand)));
    // Both buffers are obtained before any state is set in the space, so running out of memory can
    // simply return with nothing to undo.
    std::unique_ptr<SpanPoint[]> outPoints(new (std::nothrow) SpanPoint[size_t(room)]);
    std::unique_ptr<int[]> outWidths(new (std::nothrow) int[size_t(room)]);
    if (!outPoints || !outWidths) return;
    gfbValidatedState *s = gfbSetGCStateInPS(gc, hps, drawable, 1);
    if (!(s->stateFlags & gfbNoDraw) && gfbFillPath(*s) != 1) {
        const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
        SpanFill fill{hps, s, -info->PS.x, info->AY};
        bool tiled = gfbFillPath(*s) == 3;
        // When BeginTiled finds no pixmap nothing is selected, so EndTiled is skipped too; the
        // state is still freed below.
        if (!tiled || BeginTiled(gc, drawable, hps, *s)) {
            miClipSpansChunked(clip, points, widths, n, sorted, outPoints.get(), outWidths.get(),
                               room, EmitSpans, &fill);
            if (tiled) EndTiled();
        }
    }
    gfbFreeGCStateInPS(gc, hps);
}

void gfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int n, RectangleRec *rects) {
    if (traceEnabled)
        ErrorF("gfbPolyFillRect dst=%p pgc=%p n=%d\n", static_cast<void *>(drawable),
               static_cast<void *>(gc), n);
    if (hvCantPaint(drawable) || n <= 0) return;
    HPS hps = hvGetUnclippedPS(drawable);
    if (!hps) {
        if (traceEnabled) ErrorF("gfbPolyFillRect could not get a PS for the drawable!\n");
        return;
    }
    RegionPtr clip = hvGCPrivPtr(gc)->pCompositeClip;
    gfbValidatedState *s = gfbSetGCStateInPS(gc, hps, drawable, 1);
    int path = gfbFillPath(*s);
    // The state has been set by now, so every exit from here on must free it first.
    if ((s->stateFlags & gfbNoDraw) || path == 1 || !clip || REGION_NIL(clip)) {
        gfbFreeGCStateInPS(gc, hps);
        return;
    }
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    // Boxes have an exclusive lower edge y2, so yBase is one more than the spans use. With AY 99,
    // a box from y 10 to 12 becomes 88 to 90, that is rows 88 and 89.
    LONG xOffset = -info->PS.x, yBase = info->AY + 1;
    HPS expansion = ExpansionSpace(*s);
    bool tiled = path == 3;
    if (tiled && !BeginTiled(gc, drawable, hps, *s)) {
        gfbFreeGCStateInPS(gc, hps);
        return;
    }
    auto fillBox = [&](const Box16Rec &b) {
        switch (path) {
            case 0: {
                POINTL box[2] = {{b.x1 + xOffset, yBase - b.y2}, {b.x2 + xOffset, yBase - b.y1}};
                GpiBitBlt(hps, 0, 2, box, s->rop, BBO_OR);
                break;
            }
            case 2:
                gfbBlitPoints[0] = POINTL{b.x1 + xOffset, yBase - b.y2};
                gfbBlitPoints[1] = POINTL{b.x2 + xOffset, yBase - b.y1};
                srcExpandBitBlt(hps, expansion, s->rop);
                break;
            default: gfbTileFillBoxes(&b, 1); break;
        }
    };
    ScreenPtr screen = gc->screen;
    const Box16Rec ext = *screen->RegionExtentsProc(clip);
    int nboxes = REGION_NUM_RECTS(clip);
    const Box16Rec *boxes = REGION_RECTS(clip);
    std::unique_ptr<Box16Rec[]> pieces;
    // Coordinates in 32 bits: a rectangle moved by the drawable's origin may leave 16 bits;
    // clipped to the extents it fits again.
    for (int i = 0; i < n; i++) {
        const RectangleRec &r = rects[i];
        int x = r.x + drawable->x, y = r.y + drawable->y;
        Box16Rec b{int16_t(std::max<int>(x, ext.x1)), int16_t(std::max<int>(y, ext.y1)),
                   int16_t(std::min<int>(x + r.width, ext.x2)),
                   int16_t(std::min<int>(y + r.height, ext.y2))};
        if (b.x1 >= b.x2 || b.y1 >= b.y2) continue;
        // A clip of one box is the same as its extents, so b is already fully clipped and the
        // region test can be saved.
        if (nboxes == 1) {
            fillBox(b);
            continue;
        }
        switch (screen->RegionRectInProc(clip, &b)) {
            case 1: fillBox(b); break;
            case 2: {
                // Only the tiler takes pieces as a batch, so the other paths need no array. It is
                // allocated at the first partly clipped rectangle and reused; nboxes entries
                // suffice, since each clip box yields at most one piece.
                if (tiled && !pieces) {
                    pieces.reset(new (std::nothrow) Box16Rec[size_t(nboxes)]);
                    if (!pieces) {
                        EndTiled();
                        gfbFreeGCStateInPS(gc, hps);
                        return;
                    }
                }
                int k = 0;
                for (int j = 0; j < nboxes; j++) {
                    const Box16Rec &c = boxes[j];
                    // The boxes of a region do not overlap, so neither do the pieces, and an
                    // inverting ROP does not hit a pel twice for one rectangle.
                    Box16Rec p{std::max(b.x1, c.x1), std::max(b.y1, c.y1), std::min(b.x2, c.x2),
                               std::min(b.y2, c.y2)};
                    if (p.x1 >= p.x2 || p.y1 >= p.y2) continue;
                    if (tiled)
                        pieces[size_t(k++)] = p;
                    else
                        fillBox(p);
                }
                if (tiled && k) gfbTileFillBoxes(pieces.get(), k);
                break;
            }
            default: break;
        }
    }
    if (tiled) EndTiled();
    gfbFreeGCStateInPS(gc, hps);
}

void srcExpandBitBlt(HPS target, HPS expansion, LONG rop) {
    POINTL *p = gfbBlitPoints;
    LONG w = p[1].x - p[0].x, h = p[1].y - p[0].y;
    if (w <= 0 || h <= 0) return;
    // These are references into gfbBlitPoints[3], so growth is remembered for the next call. The
    // area holds valid pels only from 0, 0 up to W, H, and both must go back to zero when the
    // expansion space gets another pattern.
    LONG &W = p[3].x, &H = p[3].y;
    auto blitOnce = [&](const char *routine) {
        POINTL pts[3] = {p[0], p[1], {0, 0}};
        if (GpiBitBlt(target, expansion, 3, pts, rop, hvPaletteBlitOptions) == GPI_ERROR)
            hvReportRoutineError(routine, "GpiBitBlt");
    };
    if (w <= W && h <= H) {
        blitOnce("srcExpandBitBlt.1");
        return;
    }
    bool grew = false;
    // The area grows lazily: a first use makes it W' x H' at once.
    LONG newW = W, newH = H;
    // Only the missing part is painted. From 0 x 0, a 100 x 20 box fills one 100 x 20 strip; a 150
    // x 10 box after it adds just columns 100 to 149 over the 20 rows, if the limits allow that
    // width.
    if (w > W && W < gfbXfer8Width) newW = std::min<LONG>(w, gfbXfer8Width);
    if (h > H && H < gfbXfer8Height) newH = std::min<LONG>(h, gfbXfer8Height);
    if (newW != W) {
        if (H) {
            POINTL strip[2] = {{W, 0}, {newW, H}};
            if (GpiBitBlt(expansion, 0, 2, strip, ROP_PATCOPY, BBO_OR) == GPI_ERROR)
                hvReportRoutineError("srcExpandBitBlt.2", "GpiBitBlt");
        }
        // W is raised before the upper strip is painted, so that strip spans the new width and the
        // corner above the right-hand strip is not left unfilled.
        W = newW;
        grew = true;
    }
    if (newH != H) {
        POINTL strip[2] = {{0, H}, {W, newH}};
        if (GpiBitBlt(expansion, 0, 2, strip, ROP_PATCOPY, BBO_OR) == GPI_ERROR)
            hvReportRoutineError("srcExpandBitBlt.3", "GpiBitBlt");
        H = newH;
        grew = true;
    }
    // A box still larger than the area, because a limit was reached, is covered by repeating the W
    // x H area from phase 0, 0.
    if (!grew || w > W || h > H)
        gfbTileBlit(p[0].x, p[0].y, p[1].x, p[1].y, target, 0, 0, W, H, expansion, rop);
    else
        blitOnce("srcExpandBitBlt.4");
}
