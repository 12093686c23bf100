// Clip regions in presentation spaces: a band region's windowing-system handle is made when
// a space needs the region as its clip, kept on a ring of that space, and destroyed whenever
// the region changes. Also the drawing of a 1-bit mask span by span.
#include "xio.h"

namespace {

// Keeps the clip of a presentation space in step with X regions and paints 1-bit masks.
// hvCheckClip is called before drawing: it picks the region that applies, has hvMakeHRGN build a
// handle if none is valid for this space, and selects it. A region has a handle in one space at a
// time, HVpPS, and while selected it is linked both ways through HVclipp and the space's pClip.
// hvFreeRegionFromPS undoes all of this. hvPushPixels stands apart and draws through the GC's
// FillSpans.
RECTL *scratchRects;
// Counts rectangles, not bytes. The buffer is shared by all regions and grows but does not shrink.
int scratchRoom;

// The ring is circular and doubly linked, and a lone region points to itself. The region must not
// be on a ring already, as its links are overwritten.
void RingInsert(PSRec *ps, RegionPtr region) {
    if (!ps->regionRing) {
        region->HVnext = region->HVprev = region;
        ps->regionRing = region;
        return;
    }
    RegionPtr at = ps->regionRing;
    region->HVprev = at;
    region->HVnext = at->HVnext;
    // The old neighbour is reached through at->HVnext, so this must come before that link is
    // changed.
    at->HVnext->HVprev = region;
    at->HVnext = region;
}

void RingRemove(PSRec *ps, RegionPtr region) {
    if (region->HVnext && region->HVnext != region) {
        region->HVprev->HVnext = region->HVnext;
        region->HVnext->HVprev = region->HVprev;
        // The space's entry point moves on if it was this region; otherwise it would lead to a
        // region no longer on the ring.
        if (ps->regionRing == region) ps->regionRing = region->HVnext;
    } else if (ps->regionRing == region) {
        ps->regionRing = nullptr;
    }
    region->HVnext = region->HVprev = nullptr;
}

// Clears both sides of the link together, so that no region believes it is selected in a space
// that has dropped it.
void Deselect(PSRec *ps, const char *routine, const char *function) {
    if (GpiSetClipRegion(ps->hps, 0, nullptr) == RGN_ERROR)
        hvReportRoutineError(routine, function);
    if (ps->pClip) ps->pClip->HVclipp = 0;
    ps->pClip = nullptr;
}

} // namespace

// Meant for a new region. On one with a live handle it would lose the handle and leave the ring
// pointing at it.
void hvInitRegionHrgn(RegionPtr region) {
    region->HVpPS = nullptr;
    region->HVnext = region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = 0;
    region->HVclipp = 0;
}

// Overwrites HVhrgn, so an earlier handle must be freed first. An empty region or a failure leaves
// no handle, which hvCheckClip answers with 0.
RegionPtr hvMakeHRGN(RegionPtr region, PSRec *ps) {
    int n = REGION_NUM_RECTS(region);
    if (n == 0) {
        region->HVhrgn = 0;
        region->HVvalid = 0;
        return region;
    }
    if (n > scratchRoom) {
        RECTL *grown = static_cast<RECTL *>(xrealloc(scratchRects, size_t(n) * sizeof(RECTL)));
        if (!grown) {
            region->HVhrgn = 0;
            region->HVvalid = 0;
            ServerFatalError("hvMakeHRGN ERROR xrealloc\n");
        }
        scratchRects = grown;
        scratchRoom = n;
    }
    hvDrawableInfo *owner = hvDrawableInfoPtr(ps->pOwner);
    LONG px = owner->PS.x, ay = owner->AY;
    const Box16Rec *b = REGION_RECTS(region);
    for (int i = 0; i < n; i++) {
        scratchRects[i].xLeft = b[i].x1 - px;
        scratchRects[i].xRight = b[i].x2 - px;
        // Gpi rectangles exclude their top and right edges, hence the + 1. With ay 99, rows 10 to
        // 19 (y1 = 10, y2 = 20) give yTop 90 and yBottom 80.
        scratchRects[i].yTop = ay - b[i].y1 + 1;
        scratchRects[i].yBottom = ay - b[i].y2 + 1;
    }
    HRGN h = GpiCreateRegion(ps->hps, n, scratchRects);
    if (!h || h == HRGN_ERROR) {
        hvReportRoutineError("hvMakeHRGN", "GpiCreateRegion");
        region->HVhrgn = 0;
        region->HVvalid = 0;
        return region;
    }
    region->HVhrgn = h;
    region->HVpPS = ps;
    RingInsert(ps, region);
    region->HVvalid = 1;
    return region;
}

void hvFreeRegionFromPS(RegionPtr region, PSRec *ps) {
    // A handle cannot be destroyed without its space, so it is reported and forgotten.
    if (!ps) {
        if (region->HVhrgn)
            ErrorF("hvFreeRegionFromPS error pReg %p had HVhrgn %p with no pPS!\n",
                   static_cast<void *>(region), reinterpret_cast<void *>(uintptr_t(region->HVhrgn)));
        region->HVhrgn = 0;
        region->HVvalid = 0;
        region->HVclipp = 0;
        return;
    }
    if (ps != region->HVpPS) {
        // The handle belongs to another space, so the call is repeated with that one. The clip
        // region now selected in ps, if a different one, is then freed as well.
        if (region->HVpPS || region->HVhrgn) hvFreeRegionFromPS(region, region->HVpPS);
        if (ps->pClip && ps->pClip != region) hvFreeRegionFromPS(ps->pClip, ps);
        return;
    }
    if (!region->HVhrgn) return;
    // Gpi does not destroy a region that is the current clip, so it is deselected first.
    if (region->HVclipp) {
        if (GpiSetClipRegion(ps->hps, 0, nullptr) == RGN_ERROR)
            hvReportRoutineError("hvFreeRegionFromPS", "GpiSetClipRegion");
        region->HVclipp = 0;
        if (ps->pClip == region) ps->pClip = nullptr;
    }
    if (!GpiDestroyRegion(ps->hps, region->HVhrgn))
        hvReportRoutineError("hvFreeRegionFromPS", "GpiDestroyRegion");
    region->HVhrgn = 0;
    region->HVpPS = nullptr;
    region->HVvalid = 0;
    RingRemove(ps, region);
}

void hvFreeRegionHrgn(RegionPtr region) {
    // Nothing was made for this region, so marking it invalid is enough.
    if (!region->HVhrgn && !region->HVpPS) {
        region->HVvalid = 0;
        return;
    }
    hvFreeRegionFromPS(region, region->HVpPS);
}

// Takes the clip off but keeps the handle and its place on the ring, so hvCheckClip can select it
// again without rebuilding.
void hvUnclip(RegionPtr region) {
    PSRec *ps = region->HVpPS;
    if (!ps) return;
    if (GpiSetClipRegion(ps->hps, 0, nullptr) == RGN_ERROR)
        hvReportRoutineError("hvUnclip", "GpiSetClipRegion");
    region->HVclipp = 0;
    ps->pClip = nullptr;
}

// Returns 1 when drawing may go ahead and 0 when nothing would show: the drawable cannot be
// painted or the clip has no handle.
int hvCheckClip(DrawablePtr drawable, PSRec *ps, GCPtr gc) {
    if (hvCantPaint(drawable)) return 0;
    RegionPtr clip = nullptr;
    if (gc && (gc->clipKind || gc->subwindowMode == 1))
        clip = hvGCPrivPtr(gc)->pCompositeClip;
    else if (drawable->type == DRAWABLE_WINDOW)
        clip = &reinterpret_cast<WindowPtr>(drawable)->clipList;
    if (ps->pClip) {
        // Quick way out when the right clip is still selected. If clip is null the first
        // comparison fails, so it is not dereferenced.
        if (ps->pClip == clip && clip->HVvalid && clip->HVhrgn) return 1;
        Deselect(ps, "hvCheckClip", "GpiSetClipRegion 1");
    }
    if (!clip) return 1;
    // A stale handle or one made for another space is freed here; otherwise hvMakeHRGN would
    // overwrite it.
    if (!clip->HVvalid || clip->HVpPS != ps) hvFreeRegionFromPS(clip, ps);
    // A pixmap has no windows over it, so without a client clip it is drawn unclipped, even when a
    // composite clip was picked above.
    if (drawable->type == DRAWABLE_PIXMAP && !(gc && gc->clipKind)) return 1;
    if (!clip->HVvalid) hvMakeHRGN(clip, ps);
    if (!clip->HVhrgn) return 0;
    if (GpiSetClipRegion(ps->hps, clip->HVhrgn, nullptr) == RGN_ERROR)
        hvReportRoutineError("hvCheckClip", "GpiSetClipRegion 2");
    ps->pClip = clip;
    clip->HVclipp = 1;
    return 1;
}

void hvPushPixels(GCPtr gc, PixmapPtr mask, DrawablePtr drawable, int width, int height, int x,
                  int y) {
    if (traceEnabled)
        ErrorF("hvPushPixels(GC %p bitmap %p drawable %p dx %d dy %d xOrg %d yOrg %d)\n",
               static_cast<void *>(gc), static_cast<void *>(mask), static_cast<void *>(drawable),
               width, height, x, y);
    if (hvCantPaint(drawable) || width <= 0 || height <= 0) return;
    // Rows are padded to 4 bytes: a 33-pel mask needs 8.
    int rowBytes = ((PixmapBytePad(width, 1) + 3) / 4) * 4;
    uint8_t *row = static_cast<uint8_t *>(xalloc(size_t(rowBytes)));
    if (!row) return;
    constexpr int kBatch = 128;
    SpanPoint points[kBatch];
    int widths[kBatch];
    int n = 0;
    ScreenPtr maskScreen = mask->drawable.screen;
    auto flush = [&]() {
        if (n) gc->ops->FillSpans(drawable, gc, n, points, widths, TRUE);
        n = 0;
    };
    auto add = [&](int sx, int sy, int w) {
        points[n] = SpanPoint{int16_t(sx), int16_t(sy)};
        widths[n] = w;
        // Sends a full batch at once, so the arrays always have room for the next span.
        if (++n == kBatch) flush();
    };
    for (int r = 0; r < height; r++) {
        SpanPoint at{0, int16_t(r)};
        int w = width;
        maskScreen->GetSpansProc(&mask->drawable, width, &at, &w, 1,
                                 reinterpret_cast<char *>(row));
        int start = -1;
        for (int i = 0; i < width; i++) {
            // The leftmost pel is the high bit: pel 10 is tested in byte 1 with 0x20.
            bool set = row[i >> 3] & (0x80 >> (i & 7));
            if (set && start < 0) start = i;
            if (!set && start >= 0) {
                add(x + start, y + r, i - start);
                start = -1;
            }
        }
        // A run that reaches the right edge meets no clear bit to end it.
        if (start >= 0) add(x + start, y + r, width - start);
    }
    // Spans come out by row and then from left to right, which is why FillSpans is told they are
    // sorted. The last partial batch goes out here.
    flush();
    xrelease(row);
}
