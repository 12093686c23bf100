// The wide and dashed arc driver: thin solid arcs through the span accumulator, complete
// solid ellipses from the span cache, and the general road of arc lists, quadrant sweeps,
// caps and joins, through a scratch bitmap for raster operations that must not see a
// pixel twice.
#include <cmath>

#include "miarc.h"
#include "os.h"

void miDrawFlatArc(DrawablePtr drawable, GCPtr gc, const ArcRec *arc, ArcFaceRec *left,
                   ArcFaceRec *right) {
    const double hw = (gc->lineWidth ? gc->lineWidth : 1) / 2.0;
    const int a0 = arc->angle1, a1 = miArcLimitExtent(arc->angle2);
    const double rx = arc->width / 2.0, ry = arc->height / 2.0;
    const double start = -(a0 / 64.0), end = -((a0 + a1) / 64.0);
    double xmax = -rx, xmin = rx, ymax = -ry, ymin = ry;
    double sx = 0, sy = 0, ex = 0, ey = 0;
    double a = start;
    for (int guard = 0; guard < 16; guard++) {
        double x = rx * miCosDeg(a), y = ry * miSinDeg(a);
        if (a == start) {
            sx = x;
            sy = y;
        }
        if (a == end) {
            ex = x;
            ey = y;
        }
        if (x > xmax) xmax = x;
        if (x < xmin) xmin = x;
        if (y > ymax) ymax = y;
        if (y < ymin) ymin = y;
        if (a == end) break;
        if (a1 >= 0) {
            double ca = double(miArcCeil(a / 90));
            a = double(miArcCeil(end / 90)) == ca ? end : (ca - 1) * 90;
        } else {
            double fa = std::floor(a / 90);
            a = std::floor(end / 90) == fa ? end : (fa + 1) * 90;
        }
    }
    double lx = hw, ly = hw;
    if ((ex - sx) + (ey - sy) < 0) {
        lx = -lx;
        ly = -ly;
    }
    if (arc->height == 0)
        lx = 0;
    else
        ly = 0;
    if (right) {
        right->center = {sx, sy};
        right->clock = {sx - lx, sy - ly};
        right->counter = {sx + lx, sy + ly};
    }
    if (left) {
        left->center = {ex, ey};
        left->clock = {ex + lx, ey + ly};
        left->counter = {ex - lx, ey - ly};
    }
    if (ymax == ymin) {
        ymin = -hw;
        ymax = hw;
    } else {
        xmin = -hw;
        xmax = hw;
    }
    if (xmin == xmax || ymin == ymax) return;
    int64_t x1 = arc->x + miArcCeil(xmin + rx) - miArcOriginX();
    int64_t x2 = arc->x + miArcCeil(xmax + rx) - miArcOriginX();
    int64_t y1 = arc->y + miArcCeil(ymin + ry) - miArcOriginY();
    int64_t y2 = arc->y + miArcCeil(ymax + ry) - miArcOriginY();
    // Only the part inside the drawable, which a rectangle's 16-bit fields can hold.
    const miArcClip clip = miArcClipFor(drawable, gc, false);
    if (x1 < clip.x1) x1 = clip.x1;
    if (y1 < clip.y1) y1 = clip.y1;
    if (x2 > clip.x2) x2 = clip.x2;
    if (y2 > clip.y2) y2 = clip.y2;
    if (x1 >= x2 || y1 >= y2) return;
    RectangleRec rect = {int16_t(x1), int16_t(y1), uint16_t(x2 - x1), uint16_t(y2 - y1)};
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);
}

void miDrawOneWideArc(DrawablePtr drawable, GCPtr gc, ArcRec arc, ArcFaceRec *right,
                      ArcFaceRec *left) {
    if (arc.width == 0 || arc.height == 0) {
        miDrawFlatArc(drawable, gc, &arc, left, right);
        return;
    }
    int x = arc.x, y = arc.y;
    if (gc->translate) {
        x += drawable->x;
        y += drawable->y;
    }
    const int a0 = arc.angle1, a1 = miArcLimitExtent(arc.angle2);
    int start, end;
    if (a1 < 0) {
        start = a0 + a1;
        end = a0;
        ArcFaceRec *t = right;
        right = left;
        left = t;
    } else {
        start = a0;
        end = a0 + a1;
    }
    if (start < 0) start = miArcFullCircle - ((-start) % miArcFullCircle);
    if (start >= miArcFullCircle) start %= miArcFullCircle;
    if (end < 0) end = miArcFullCircle - ((-end) % miArcFullCircle);
    if (end > miArcFullCircle) end = ((end - 1) % miArcFullCircle) + 1;
    if (start == end && a1 != 0) {
        start = 0;
        end = miArcFullCircle;
    }
    miSweepWideArc(x, y, arc.width, arc.height, gc->lineWidth, start, end, right, left);
}

namespace {

struct Road {
    DrawablePtr drawable; // the request's drawable
    GCPtr gc;             // the request's GC
    DrawablePtr target;   // drawable or scratch pixmap
    GCPtr tgc;
    PixmapPtr pixmap; // bitmap road only
    int width, height;
    int64_t pushX, pushY; // where the pixmap goes in the drawable
};

void drawCap(const Road &r, ArcListRec *list, int c) {
    const ArcCapRec &cap = list->caps[c];
    if (cap.arcIndex < 0 || cap.arcIndex >= list->narcs || cap.end < 0 || cap.end > 1) return;
    ArcPieceRec &piece = list->arcs[cap.arcIndex];
    miWideArcCap(r.target, r.tgc, &piece.bounds[cap.end], cap.end, piece.arc.x, piece.arc.y,
                 piece.arc.width / 2.0, piece.arc.height / 2.0);
}

void drawJoin(const Road &r, ArcListRec *lists, int nlists, ArcListRec *list, int j) {
    const ArcJoinRec &join = list->joins[j];
    if (join.phase0 < 0 || join.phase0 >= nlists || join.phase1 < 0 || join.phase1 >= nlists)
        return;
    ArcListRec &l0 = lists[join.phase0], &l1 = lists[join.phase1];
    if (join.arcIndex0 < 0 || join.arcIndex0 >= l0.narcs || join.arcIndex1 < 0 ||
        join.arcIndex1 >= l1.narcs || join.end0 < 0 || join.end0 > 1 || join.end1 < 0 ||
        join.end1 > 1)
        return;
    ArcPieceRec &p0 = l0.arcs[join.arcIndex0], &p1 = l1.arcs[join.arcIndex1];
    miWideArcJoin(r.target, r.tgc, &p0.bounds[join.end0], &p1.bounds[join.end1], p0.arc.x, p0.arc.y,
                  p0.arc.width / 2.0, p0.arc.height / 2.0, p1.arc.x, p1.arc.y, p1.arc.width / 2.0,
                  p1.arc.height / 2.0);
}

void pushBitmap(const Road &r) {
    if (!r.pixmap) return;
    if (r.gc->serial != r.drawable->serial) ValidateGCForDrawable(r.drawable, r.gc);
    r.gc->ops->PushPixels(r.gc, r.pixmap, r.drawable, r.width, r.height, int(r.pushX),
                          int(r.pushY));
    hvClearDrawable(&r.pixmap->drawable, r.tgc);
}

void setForeground(DrawablePtr drawable, GCPtr gc, CARD32 pixel) {
    ChangeGCVal v;
    v.val = pixel;
    ChangeGCValues(gc, miGCForeground, &v, FALSE);
    ValidateGCForDrawable(drawable, gc);
}

// Draws the lists of one build: phase 1 (the gaps of double dashes) first, then phase 0.
void drawLists(const Road &r, ArcListRec *lists, CARD32 fg, CARD32 bg) {
    const bool isDouble = r.gc->lineStyle == miLineDoubleDash;
    const int nlists = isDouble ? 2 : 1;
    for (int p = nlists - 1; p >= 0; p--) {
        if (isDouble) setForeground(r.drawable, r.gc, p == 1 ? bg : fg);
        ArcListRec *list = &lists[p];
        int capCount = 0, joinCount = 0;
        for (int i = 0; i < list->narcs; i++) {
            ArcPieceRec *piece = &list->arcs[i];
            miDrawOneWideArc(r.target, r.tgc, piece->arc, &piece->bounds[0], &piece->bounds[1]);
            if (!piece->render) continue;
            miArcSpansFlush(r.target, r.tgc);
            if (piece->selfJoin && capCount < piece->cap) capCount++;
            for (; capCount < piece->cap && capCount < list->ncaps; capCount++)
                drawCap(r, list, capCount);
            for (; joinCount < piece->join && joinCount < list->njoins; joinCount++)
                drawJoin(r, lists, nlists, list, joinCount);
            pushBitmap(r);
        }
        miArcSpansDiscard();
    }
}

// An upper bound of the pieces dashing makes of the arcs, to choose between building the
// whole request at once and building it a chain of joined arcs at a time.
int64_t estimatePieces(const ArcRec *arcs, int n, GCPtr gc) {
    if (gc->lineStyle == miLineSolid) return n;
    int minDash = 256;
    for (int i = 0; i < gc->dashCount; i++)
        if (gc->dashes[i] && gc->dashes[i] < minDash) minDash = gc->dashes[i];
    int64_t total = 0;
    for (int i = 0; i < n; i++) {
        int64_t extent = std::abs(miArcLimitExtent(arcs[i].angle2));
        double length =
            double(extent) / miArcFullCircle * 2.0 * (double(arcs[i].width) + arcs[i].height);
        int64_t byLength = int64_t(length / minDash) + 2;
        total += byLength < extent + 2 ? byLength : extent + 2;
    }
    return total;
}

void drawGeneral(const Road &r, ArcRec *arcs, int narcs, CARD32 fg, CARD32 bg) {
    if (estimatePieces(arcs, narcs, r.gc) <= miArcMaxPieces) {
        ArcListRec *lists = miBuildArcLists(arcs, narcs, r.gc);
        if (!lists) return;
        drawLists(r, lists, fg, bg);
        miArcListsFree(lists, r.gc);
        return;
    }
    // Too many pieces to hold at once: each chain of joined arcs is built and drawn on its
    // own (dashes restart at every chain's start anyway).
    for (int first = 0; first < narcs;) {
        int len = miArcChainLength(arcs, narcs, first);
        ArcListRec *lists = miBuildArcLists(arcs + first, len, r.gc);
        if (lists) {
            drawLists(r, lists, fg, bg);
            miArcListsFree(lists, r.gc);
        }
        first += len;
    }
}

// The bitmap road: the arcs go into a 1-bit pixmap of their box, cut to the drawable, which
// each chain of joined arcs pushes through the GC, so no pixel is painted twice by a chain.
void bitmapRoad(const Road &r, ArcRec *parcs, int narcs, CARD32 fg, CARD32 bg, bool alone = false);

// Each chain of joined arcs through a pixmap of its own. The chains are taken in ring order
// from the one after the last break, as the arc lists take them, so that a last arc joined to
// the first stays in one chain with it.
void drawChainsAlone(const Road &r, ArcRec *parcs, int narcs, CARD32 fg, CARD32 bg) {
    int start = 0;
    for (int b = narcs - 1; b >= 0; b--) {
        ArcRec pair[2] = {parcs[b], parcs[b + 1 == narcs ? 0 : b + 1]};
        if (miArcChainLength(pair, 2, 0) == 1) {
            start = b + 1 == narcs ? 0 : b + 1;
            break;
        }
    }
    ArcRec *ring = parcs;
    if (start != 0) {
        ring = static_cast<ArcRec *>(xalloc(size_t(narcs) * sizeof(ArcRec)));
        if (!ring) return;
        for (int i = 0; i < narcs; i++) ring[i] = parcs[(start + i) % narcs];
    }
    for (int first = 0; first < narcs;) {
        int n = miArcChainLength(ring, narcs, first);
        bitmapRoad(r, ring + first, n, fg, bg, true);
        first += n;
    }
    if (ring != parcs) xrelease(ring);
}

void bitmapRoad(const Road &r, ArcRec *parcs, int narcs, CARD32 fg, CARD32 bg, bool alone) {
    DrawablePtr drawable = r.drawable;
    GCPtr gc = r.gc;
    const int lw = gc->lineWidth;
    // The arcs' box, cut to the drawable, in 64 bits.
    int64_t xmin = 32767, ymin = 32767, xmax = -32767, ymax = -32767;
    for (int i = 0; i < narcs; i++) {
        const ArcRec &a = parcs[i];
        if (a.x < xmin) xmin = a.x;
        if (a.y < ymin) ymin = a.y;
        if (int64_t(a.x) + a.width > xmax) xmax = int64_t(a.x) + a.width;
        if (int64_t(a.y) + a.height > ymax) ymax = int64_t(a.y) + a.height;
    }
    // Room for what reaches beyond an arc's box: half the line width for the ring and round
    // ends, more for the corners of projecting caps, and a mitre tip may run out to about
    // 5.3 line widths before it turns into a bevel.
    const int64_t pad = (gc->joinStyle == miJoinMiter ? 6 : 1) * int64_t(lw) + 2;
    int64_t x0 = xmin - pad, y0 = ymin - pad, x1 = xmax + pad + 1, y1 = ymax + pad + 1;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > drawable->width) x1 = drawable->width;
    if (y1 > drawable->height) y1 = drawable->height;
    if (x0 >= x1 || y0 >= y1) return;
    // Every chain of joined arcs pushes and clears the whole pixmap: when that would cost
    // more than a few pixmaps' worth, each chain goes through a pixmap of its own box, so the
    // rows pushed grow with the arcs drawn and not with chains times the request's box.
    if (narcs > 1 && !alone) {
        int chains = 0;
        for (int first = 0; first < narcs; chains++)
            first += miArcChainLength(parcs, narcs, first);
        if (chains > 1 && int64_t(chains) * (x1 - x0) * (y1 - y0) > miArcBitmapSplitPixels) {
            drawChainsAlone(r, parcs, narcs, fg, bg);
            return;
        }
    }
    GCPtr sgc = TakeScratchGC(1, drawable->screen);
    if (!sgc) return;
    ChangeGCVal vals[6];
    vals[0].val = 3;
    vals[1].val = 1;
    vals[2].val = 0;
    vals[3].val = gc->lineWidth;
    vals[4].val = gc->capStyle;
    vals[5].val = gc->joinStyle;
    ChangeGCValues(sgc,
                   miGCFunction | miGCForeground | miGCBackground | miGCLineWidth | miGCCapStyle |
                       miGCJoinStyle,
                   vals, FALSE);
    // A drawable larger than the bitmap bound is covered in bands of rows; each band
    // draws the whole request into its own pixmap.
    const int64_t w = x1 - x0;
    int64_t band = miArcBitmapMaxPixels / w;
    if (band < 1) band = 1;
    for (int64_t by = y0; by < y1; by += band) {
        int64_t h = y1 - by < band ? y1 - by : band;
        PixmapPtr pixmap = drawable->screen->CreatePixmapProc(drawable->screen, int(w), int(h), 1);
        if (!pixmap) break;
        ValidateGCForDrawable(&pixmap->drawable, sgc);
        hvClearDrawable(&pixmap->drawable, sgc);
        Road rb = r;
        rb.target = &pixmap->drawable;
        rb.tgc = sgc;
        rb.pixmap = pixmap;
        rb.width = int(w);
        rb.height = int(h);
        rb.pushX = x0;
        rb.pushY = by;
        if (gc->translate) {
            rb.pushX += drawable->x;
            rb.pushY += drawable->y;
        }
        miArcSetOrigin(x0, by);
        miArcSetSweepClip(miArcClip{0, 0, int(w), int(h)});
        drawGeneral(rb, parcs, narcs, fg, bg);
        drawable->screen->DestroyPixmapProc(pixmap);
    }
    ReturnScratchGC(sgc);
}

} // namespace

void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *parcs) {
    if (narcs <= 0 || !parcs) return;
    const int lw = gc->lineWidth;
    miArcSetOrigin(0, 0);
    miArcSetSweepClip(miArcClipFor(drawable, gc, true));
    if (lw == 0 && gc->lineStyle == miLineSolid) {
        for (int i = 0; i < narcs; i++) miDrawOneWideArc(drawable, gc, parcs[i], nullptr, nullptr);
        miArcSpansFlush(drawable, gc);
        miArcClearSweepClip();
        return;
    }
    if (gc->lineStyle == miLineSolid) {
        while (narcs > 0 && parcs->width && parcs->height &&
               (parcs->angle2 >= miArcFullCircle || parcs->angle2 <= -miArcFullCircle)) {
            miFillWholeWideEllipse(drawable, gc, parcs);
            parcs++;
            narcs--;
        }
        if (narcs == 0) {
            miArcClearSweepClip();
            return;
        }
    }
    CARD32 fg = gc->fgPixel, bg = gc->bgPixel;
    if (gc->fillStyle == miFillTiled || gc->fillStyle == miFillOpaqueStippled) bg = fg;

    Road r{drawable, gc, drawable, gc, nullptr, 0, 0, 0, 0};
    const int alu = gc->function;
    if (alu == 0 || alu == 3 || alu == 12 || alu == 15) {
        drawGeneral(r, parcs, narcs, fg, bg);
        miArcClearSweepClip();
        return;
    }

    bitmapRoad(r, parcs, narcs, fg, bg);
    miArcSetOrigin(0, 0);
    miArcClearSweepClip();
}
