// PushPixels as one blit: the stencil bitmap is the source, its 1 bits shown in the plane-mask
// colour and its 0 bits as 0, and the "pattern under source" ROP applies the GC function to
// the pattern and the destination only where the source has bits. Stipples are first ANDed
// into the stencil; tiles and opaque stipples without a pattern take the span road.
#include "mi.h"
#include "xio.h"

namespace {

constexpr int kStippleSet = 2;

void SetSolidArea(HPS hps, CARD32 foreground) {
    AREABUNDLE ab{};
    ab.lColor = LONG(foreground);
    GpiSetAttrs(hps, PRIM_AREA, ABB_COLOR, ABB_SET | ABB_SYMBOL | ABB_REF_POINT, &ab);
}

void Blit(HPS target, HPS source, const POINTL pts[3], LONG rop) {
    POINTL p[3] = {pts[0], pts[1], pts[2]};
    if (GpiBitBlt(target, source, 3, p, rop, BBO_OR) == GPI_ERROR)
        hvReportRoutineError("gfbPushPixels", "GpiBitBlt");
}

void ReleaseSpace(PixmapPtr pixmap) {
    if (hvPixmapInfoPtr(pixmap)->pPS) hvFreeDrawablePS(&pixmap->drawable);
}

// ANDs the stipple, in the phase (phaseX, phaseY) of the bitmap's space, into the stencil
// rectangle [x, x + width) x [y, y + height) selected in gfbMonoScratchPS.
void CombineStipple(PixmapPtr stipple, LONG x, LONG y, int width, int height, LONG phaseX,
                    LONG phaseY) {
    hvPixmapInfo *sinfo = hvPixmapInfoPtr(stipple);
    PixmapPtr pattern = sinfo->linkedPixmap;
    const LONG sw = stipple->drawable.width, sh = stipple->drawable.height;
    if (!pattern || pattern == hvNoPatternPixmap()) {
        GpiSetBitmap(gfbMonoXferPS, sinfo->hbm);
        gfbTileBlit(x, y, x + width, y + height, gfbMonoScratchPS, phaseX, phaseY, sw, sh,
                    gfbMonoXferPS, 0x88);
        GpiSetBitmap(gfbMonoXferPS, gfbXferBitmap1);
        return;
    }
    ReleaseSpace(pattern);
    if (!GpiSetBitmapId(gfbMonoScratchPS, hvPixmapInfoPtr(pattern)->hbm, kStippleSet))
        hvReportRoutineError("gfbSetGCStateInPS", "GpiSetBitmapID");
    AREABUNDLE ab{};
    ab.usSet = kStippleSet;
    ab.ptlRefPoint = POINTL{phaseX, phaseY};
    if (!GpiSetAttrs(gfbMonoScratchPS, PRIM_AREA, ABB_SET | ABB_SYMBOL | ABB_REF_POINT, 0, &ab))
        hvReportRoutineError("gfbSetGCStateInPS.lclAreas", "GpiSetAttrs");
    POINTL box[2] = {{x, y}, {x + width, y + height}};
    if (GpiBitBlt(gfbMonoScratchPS, 0, 2, box, 0xA0, BBO_OR) == GPI_ERROR)
        hvReportRoutineError("gfbPushPixels", "GpiBitBlt");
    if (!GpiSetAttrs(gfbMonoScratchPS, PRIM_AREA, 0, ABB_SET | ABB_SYMBOL | ABB_REF_POINT, &ab))
        hvReportRoutineError("gfbSetGCStateInPS.lclAreas", "GpiSetAttrs");
    if (!GpiDeleteSetId(gfbMonoScratchPS, kStippleSet))
        hvReportRoutineError("gfbFreeGCStateInPS", "GpiDeleteSetId");
}

} // namespace

void gfbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x,
                   int y) {
    if (hvCantPaint(drawable) || width <= 0 || height <= 0) return;
    const int style = gc->fillStyle;
    if (style == miFillTiled || style == miFillOpaqueStippled) {
        const gfbValidatedState &vs = hvGCPrivPtr(gc)->validState;
        const bool noPattern =
            (vs.stateFlags & gfbPixmapFill) && !(vs.attrFlags & gfbPatternAvailable);
        if (!hvFastShadedText || noPattern) {
            hvPushPixels(gc, bitmap, drawable, width, height, x, y);
            return;
        }
    }
    HPS hps = drawable->type == DRAWABLE_PIXMAP && !gc->clipKind ? hvGetUnclippedPS(drawable)
                                                                 : hvConnectGC(drawable, gc);
    if (!hps) return;
    ReleaseSpace(bitmap);

    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    const hvPixmapInfo *binfo = hvPixmapInfoPtr(bitmap);
    const LONG tx = x - info->PS.x, ty = info->AY - y + 1 - height;
    const POINTL pts[3] = {
        {tx, ty}, {tx + width, ty + height}, {binfo->TX, binfo->TY - height + 1}};
    const LONG rop = hvPatRopUnderSource[gc->function & 15];
    gfbSetImageColors(hps, LONG(gc->planeMask), 0);

    if (style == miFillSolid) {
        SetSolidArea(hps, gc->fgPixel);
        GpiSetBitmap(gfbMonoScratchPS, binfo->hbm);
        Blit(hps, gfbMonoScratchPS, pts, rop);
    } else if (style != miFillStippled) {
        gfbSetGCStateInPS(gc, hps, drawable, 1);
        gfbSetImageColors(hps, LONG(gc->planeMask), 0);
        GpiSetBitmap(gfbMonoScratchPS, binfo->hbm);
        Blit(hps, gfbMonoScratchPS, pts, rop);
        gfbFreeGCStateInPS(gc, hps);
    } else {
        SetSolidArea(hps, gc->fgPixel);
        PixmapPtr stipple = gc->stipple;
        ReleaseSpace(stipple);
        // The bottom-left pel of the stipple copy whose top-left pel is at the pattern origin.
        const LONG sx = gc->tileStippleOrigin.x - info->PS.x + drawable->x;
        const LONG sy =
            info->AY - (drawable->y + gc->tileStippleOrigin.y + stipple->drawable.height - 1);
        if (width <= gfbXfer1Width && height <= gfbXfer1Height) {
            GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(stipple)->hbm);
            gfbTileFillByDoubling(0, 0, width, height, gfbMonoXferPS, sx - tx, sy - ty,
                                  stipple->drawable.width, stipple->drawable.height,
                                  gfbMonoScratchPS);
            GpiSetBitmap(gfbMonoScratchPS, binfo->hbm);
            const POINTL mask[3] = {{0, 0}, {width, height}, pts[2]};
            Blit(gfbMonoXferPS, gfbMonoScratchPS, mask, 0x88);
            const POINTL out[3] = {pts[0], pts[1], {0, 0}};
            Blit(hps, gfbMonoXferPS, out, rop);
        } else {
            // The stencil itself takes the stipple: callers hand in scratch bitmaps.
            GpiSetBitmap(gfbMonoScratchPS, binfo->hbm);
            CombineStipple(stipple, pts[2].x, pts[2].y, width, height, pts[2].x + sx - tx,
                           pts[2].y + sy - ty);
            Blit(hps, gfbMonoScratchPS, pts, rop);
        }
    }
    GpiSetBitmap(gfbMonoScratchPS, 0);
    // The image and area colours changed behind the GC's back.
    hvMarkPSDirty(drawable);
}
