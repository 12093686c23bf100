// A GC's fill as presentation-space attributes: once per validation the X function, plane
// mask, fill style and pattern become attribute bundles, one ROP3 and one of three fill paths,
// so that every fill is one blit whose ROP does the function, the plane mask and the stipple.
#include <cstddef>
#include <cstring>

#include "mi.h"
#include "xio.h"

namespace {

// Carries a GC's fill from validation to the presentation space in three stages.
// gfbSetValidatedState works out colours, function, style code and attribute bundles in the GC's
// private, calling gfbMakePatternPixmap to turn a small tile or stipple into a pattern.
// gfbSetGCStateInPS loads that state into a space before drawing, and gfbFreeGCStateInPS takes the
// pattern out afterwards. The style code ties the stages together: validation fills the bundles by
// its bit fields, and loading reads one more. Validation must come first, because the other two
// use validState as they find it.
constexpr LONG kPatternSet = 2;
// The defaults mask 0x70 includes kAreaSet and kAreaRefPoint, so a solid fill also undoes a
// pattern set and reference point that an earlier GC left in the space.
constexpr ULONG kAreaColor = 0x1, kAreaBackColor = 0x2, kAreaMix = 0x4, kAreaSet = 0x10,
                kAreaRefPoint = 0x40, kAreaSolidDefaults = 0x70;

// The attribute block: imageAttrs .. validState of the private.
void ClearBlock(hvGCPriv *p) {
    // The range follows declaration order, so a field added between imageAttrs and validState is
    // cleared too. The general path builds its masks with |= and relies on starting from zero.
    char *from = reinterpret_cast<char *>(&p->imageAttrs);
    char *to = reinterpret_cast<char *>(&p->validState + 1);
    std::memset(from, 0, size_t(to - from));
}

// Bits 0-2 choose the area attributes, bits 3-4 the image attributes, bits 5-6 the colour for the
// transfer space and bits 7-8 the ROP row. Example: 0x04A2, a solid fill under a partial plane
// mask, gives area case 2 (the plane mask), no image attributes, expansion 1 (the foreground) and
// row 1, hvSrcRopUnderPattern.
uint16_t StyleCode(int fillStyle, bool pattern, bool full) {
    switch (fillStyle) {
        case miFillSolid: return full ? 0x0101 : 0x04A2;
        case miFillTiled: return pattern ? (full ? 0x0103 : 0x05C3) : (full ? 0x0600 : 0x0682);
        // A transparent stipple ignores full: its clear bits must spare the destination, so both
        // codes already carry a mask operand, and a partial plane mask fits into it.
        case miFillStippled: return pattern ? 0x04A5 : 0x0791;
        default: return pattern ? (full ? 0x0104 : 0x05C4) : (full ? 0x0608 : 0x068A);
    }
}

const uint8_t *RopRow(int row) {
    static const uint8_t *const rows[4] = {hvSrcRop, hvSrcRopUnderPattern, hvPatRop,
                                           hvPatRopUnderSource};
    return rows[row & 3];
}

// Reads gfbStippleFill, so the caller sets that flag first. A tile given as a pixel value has no
// pixmap and yields null, which the caller turns into a no-draw state.
PixmapPtr FillPixmap(GCPtr gc, const gfbValidatedState &s) {
    if (s.attrFlags & gfbStippleFill) return gc->stipple;
    return gc->pixelTile ? nullptr : gc->tile.pixmap;
}

void PatternArea(hvGCPriv *p, GCPtr gc, PixmapPtr pixmap) {
    p->areaAttrs.usSet = kPatternSet;
    p->areaAttrs.ptlRefPoint.x = gc->tileStippleOrigin.x;
    // This is the tile's bottom row in upward y, still relative to the drawable. With origin 2 and
    // height 8 the bottom is X row 9, and the result is 1 - 2 - 8 = -9; gfbSetGCStateInPS adds the
    // drawable's base.
    p->areaAttrs.ptlRefPoint.y = 1 - gc->tileStippleOrigin.y - LONG(pixmap->drawable.height);
    p->areaAttrMask |= kAreaSet | kAreaRefPoint;
}

} // namespace

// Builds the state in a local, since ClearBlock wipes validState on the way. Each exit has to
// store the local itself.
void gfbSetValidatedState(GCPtr gc, hvGCPriv *priv, DrawablePtr) {
    gfbValidatedState s{};
    int depth = gc->depth;
    CARD32 mask = hvDepthMask(depth);
    if (depth == 1) s.stateFlags |= gfbDepth1;
    CARD32 planes = gc->planeMask & mask;
    // No plane can change, so no bundle is built. attrFlags stays zero, which keeps
    // gfbSetGCStateInPS from loading the old bundles still in the private.
    if (!planes) {
        s.stateFlags |= gfbNoDraw;
        priv->validState = s;
        return;
    }
    bool full = planes == mask;
    if (full) s.stateFlags |= gfbFullPlaneMask;
    int fillStyle = gc->fillStyle;
    if (gc->lineStyle == miLineSolid) s.stateFlags |= gfbSolidLineStyle;
    if (gc->lineWidth == 0) s.stateFlags |= gfbThinLine;
    s.foreground = gc->fgPixel & mask;
    s.background = gc->bgPixel & mask;
    int function = gc->function & 15;
    s.planeMask = planes;
    constexpr uint8_t fast = gfbFullPlaneMask | gfbSolidLineStyle | gfbThinLine;
    // Shortcut for a solid fill with thin solid lines and all planes. 0x0101 is what StyleCode
    // returns for this case and hvPatRop is its ROP row, so a change there must be repeated here.
    if (fillStyle == miFillSolid && (s.stateFlags & fast) == fast) {
        ClearBlock(priv);
        priv->areaAttrs.lColor = LONG(s.foreground);
        priv->areaAttrs.usMixMode = USHORT(hvFgMix[function]);
        priv->areaAttrMask = kAreaColor | kAreaMix;
        priv->areaDefMask = kAreaSolidDefaults;
        priv->lineAttrs.lColor = LONG(s.foreground);
        priv->lineAttrs.usMixMode = USHORT(hvFgMix[function]);
        priv->lineAttrMask = 0x5;
        priv->lineDefMask = 0x1F0;
        s.styleCode = 0x0101;
        s.attrFlags = gfbAreaAttrsValid | gfbLineAttrsValid;
        s.function = function;
        s.fillStyle = miFillSolid;
        s.planeMask = mask;
        s.rop = hvPatRop[function];
        priv->validState = s;
        return;
    }
    ClearBlock(priv);
    // With one bit per pel the two colours are fixed bits, so they can be folded into the
    // function. From here on function is the reduced one.
    if (depth == 1)
        function = hvReduceTable(fillStyle, int(gc->fgPixel & 1), int(gc->bgPixel & 1))[function];
    bool stippled = fillStyle == miFillStippled;
    // Replaces a function under a partial plane mask by an equal one over all planes, with the
    // mask moved into the colour. full, s.planeMask and gfbFullPlaneMask change together because
    // StyleCode, the bundles and the line test each read a different one.
    auto toFull = [&](CARD32 fg, int fn) {
        s.foreground = fg;
        function = fn;
        s.planeMask = mask;
        s.stateFlags |= gfbFullPlaneMask;
        full = true;
    };
    switch (function) {
        case 5: // noop
            s.stateFlags |= gfbNoDraw;
            s.function = function;
            priv->validState = s;
            return;
        // Setting does not depend on the source, so a tile or opaque stipple becomes solid, while
        // a transparent stipple keeps its shape. Under a partial mask, OR with the planes sets
        // just those bits.
        case 15:
            if (!stippled) fillStyle = miFillSolid;
            if (!full) toFull(planes, 7);
            break;
        // Clearing becomes AND with the planes that must survive: with mask 0xFF and planes 0x0F
        // the colour is 0xF0, so the low four bits go to zero and the others stay.
        case 0:
            if (!stippled) fillStyle = miFillSolid;
            if (!full) toFull(~planes & mask, 1);
            break;
        // Inverting becomes XOR with the planes: a 1 flips its bit and a 0 leaves it.
        case 10:
            if (!stippled) fillStyle = miFillSolid;
            if (!full) toFull(planes, 6);
            break;
        default: break;
    }
    s.function = function;
    PixmapPtr pixmap = nullptr;
    if (fillStyle != miFillSolid) {
        s.stateFlags |= gfbPixmapFill;
        // Set before FillPixmap reads it, and kept when a 1-bit stipple is renamed a tile below,
        // so that gfbSetGCStateInPS still takes gc->stipple.
        if (fillStyle != miFillTiled) s.attrFlags |= gfbStippleFill;
        pixmap = FillPixmap(gc, s);
        if (!pixmap) {
            ErrorF("gfbSetValidatedState() -- No pattern Pixmap!\n");
            s.stateFlags |= gfbNoDraw;
            priv->validState = s;
            return;
        }
        hvPixmapInfo *info = hvPixmapInfoPtr(pixmap);
        if (!info->linkedPixmap) gfbMakePatternPixmap(pixmap);
        // The link has three states: null for not yet tried, hvNoPatternPixmap for tried in vain,
        // or a real pattern.
        if (info->linkedPixmap && info->linkedPixmap != hvNoPatternPixmap())
            s.attrFlags |= gfbPatternAvailable;
    }
    // After the 1-bit reduction the colours are in the function: a stipple is a 1-bit source.
    if ((s.stateFlags & gfbDepth1) && fillStyle != miFillSolid) fillStyle = miFillTiled;
    s.fillStyle = fillStyle;
    // fillStyle and full are the rewritten values, so clearing through a tile under a partial mask
    // gets the plain solid code 0x0101.
    s.styleCode = StyleCode(fillStyle, s.attrFlags & gfbPatternAvailable, full);
    s.attrFlags |= gfbAreaAttrsValid;
    AREABUNDLE &a = priv->areaAttrs;
    // A ROP3 has one pattern and one source operand. Where a plane mask is needed, one of them
    // brings the pels and the other the mask.
    switch (s.styleCode & 7) {
        case 0: break;
        case 1:
            a.lColor = LONG(s.foreground);
            priv->areaAttrMask |= kAreaColor;
            priv->areaDefMask |= kAreaSolidDefaults;
            break;
        case 2:
            a.lColor = LONG(s.planeMask);
            priv->areaAttrMask |= kAreaColor;
            priv->areaDefMask |= kAreaSolidDefaults;
            break;
        case 3:
            PatternArea(priv, gc, pixmap);
            // A 1-bit pattern into a 1-bit drawable draws its own bits.
            if (s.stateFlags & gfbDepth1) {
                a.lColor = 1;
                a.lBackColor = 0;
                priv->areaAttrMask |= kAreaColor | kAreaBackColor;
            }
            break;
        case 4:
            a.lColor = LONG(s.foreground);
            a.lBackColor = LONG(s.background);
            priv->areaAttrMask |= kAreaColor | kAreaBackColor;
            PatternArea(priv, gc, pixmap);
            break;
        // The pattern acts as the mask: set stipple bits give the planes, clear bits give 0 and so
        // keep the destination. The foreground comes as the source, from the transfer space.
        case 5:
            a.lColor = LONG(s.planeMask);
            a.lBackColor = 0;
            priv->areaAttrMask |= kAreaColor | kAreaBackColor;
            PatternArea(priv, gc, pixmap);
            break;
        default: s.attrFlags &= uint8_t(~gfbAreaAttrsValid);
    }
    s.attrFlags |= gfbImageAttrsValid;
    switch ((s.styleCode >> 3) & 3) {
        case 1:
            priv->imageAttrs.lColor = LONG(s.foreground);
            priv->imageAttrs.lBackColor = LONG(s.background);
            priv->imageAttrMask |= 0x3;
            break;
        // The same masking with the stipple as a 1-bit source, while the area colour brings the
        // foreground.
        case 2:
            priv->imageAttrs.lColor = LONG(s.planeMask);
            priv->imageAttrs.lBackColor = 0;
            priv->imageAttrMask |= 0x3;
            break;
        default: s.attrFlags &= uint8_t(~gfbImageAttrsValid);
    }
    // The index must be the rewritten function that belongs to the colours above. For 0x0791 the
    // row is (0x0791 >> 7) & 3 = 3, hvPatRopUnderSource.
    s.rop = RopRow((s.styleCode >> 7) & 3)[function];
    // A line bundle has room for a colour and a mix mode but no plane mask or pixmap. When toFull
    // set the flag, foreground and function are already the folded pair.
    if (!(s.stateFlags & gfbPixmapFill) && (s.stateFlags & gfbThinLine) &&
        (s.stateFlags & gfbFullPlaneMask)) {
        s.attrFlags |= gfbLineAttrsValid;
        priv->lineAttrs.lColor = LONG(s.foreground);
        priv->lineAttrs.usMixMode = USHORT(hvFgMix[function]);
        priv->lineAttrMask = 0x5;
        priv->lineDefMask = 0x1F0;
    }
    priv->validState = s;
}

PixmapPtr gfbMakePatternPixmap(PixmapPtr p) {
    hvPixmapInfo *info = hvPixmapInfoPtr(p);
    if (info->linkedPixmap) return info->linkedPixmap == hvNoPatternPixmap() ? nullptr
                                                                           : info->linkedPixmap;
    // Recorded before the tests, so that each early return leaves the answer "no pattern" behind
    // and later calls need not try again.
    info->linkedPixmap = hvNoPatternPixmap();
    int w = p->drawable.width, h = p->drawable.height, d = p->drawable.depth;
    if (w <= 0 || h <= 0) return nullptr;
    int pw = w, ph = h;
    if (w > 8 || h > 8) {
        if (w > 32 || h > 32) return nullptr;
        // A side above 8 can shrink to 8 if it repeats every 8 pels, so it must be a multiple of
        // 8: 24 is tried, 12 is not.
        if ((w > 8 && w % 8) || (h > 8 && h % 8)) return nullptr;
        static uint8_t rows[32 * 32];
        std::memset(rows, 0, sizeof rows);
        AccessDrawablePixels(p, rows);
        int stride = d == 1 ? 4 : (w + 3) / 4 * 4;
        if (d == 1) {
            // Bits past the width are padding and must not spoil the comparison of rows. For w =
            // 16 the mask is 0xFFFF0000; 32 is handled apart because shifting 32 bits by 32 is
            // undefined.
            uint32_t keep = w >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> w); // MSB-first bits
            for (int r = 0; r < h; r++) {
                uint8_t *row = rows + r * stride;
                uint32_t v = (uint32_t(row[0]) << 24 | uint32_t(row[1]) << 16 |
                              uint32_t(row[2]) << 8 | row[3]) & keep;
                row[0] = uint8_t(v >> 24), row[1] = uint8_t(v >> 16), row[2] = uint8_t(v >> 8),
                row[3] = uint8_t(v);
            }
        }
        if (h > 8) {
            bool same = true;
            // Row r must equal the row of the same phase in the first eight: row 19 is compared
            // with row 3.
            for (int r = 8; r < h && same; r++)
                same = !std::memcmp(rows + r * stride, rows + (r % 8) * stride, size_t(stride));
            if (same) ph = 8;
        }
        if (ph <= 8 && w > 8) {
            bool same = true;
            for (int r = 0; r < ph && same; r++) {
                const uint8_t *row = rows + r * stride;
                if (d == 1) {
                    for (int b = 1; b < w / 8 && same; b++) same = row[b] == row[0];
                } else {
                    for (int b = 8; b < w && same; b += 8) same = !std::memcmp(row + b, row, 8);
                }
            }
            if (same) pw = 8;
        }
    }
    if (pw > 8 || ph > 8) return nullptr;
    // Small sides grow to a whole multiple so that the pattern still joins itself: 1, 2 and 4
    // become 8, 3 becomes 6, and 5 to 8 stay.
    static const int round[9] = {8, 8, 8, 6, 8, 5, 6, 7, 8};
    pw = round[pw];
    ph = round[ph];
    PixmapPtr pattern = hvCreatePixmap(screenInfo.screens[0], pw, ph, d);
    if (!pattern) return nullptr;
    GpiSetBitmap(gfbMonoScratchPS, hvPixmapInfoPtr(pattern)->hbm);
    // A bitmap can be selected into one space at a time, so p gives up its own before its bitmap
    // goes into the scratch space.
    hvFreeDrawablePS(&p->drawable);
    p->drawable.serial = NewSerialNumber(); // GCs that use P validate again
    GpiSetBitmap(gfbColorScratchPS, info->hbm);
    // The pattern's bottom-left pel is the tile's bottom-left pel (a whole number of tiles).
    gfbTileFillByDoubling(0, 0, pw, ph, gfbMonoScratchPS, 0, 0, w, h, gfbColorScratchPS);
    // Both bitmaps leave the scratch spaces, so that the pattern can be given a set id and p can
    // be selected elsewhere.
    GpiSetBitmap(gfbMonoScratchPS, 0);
    GpiSetBitmap(gfbColorScratchPS, 0);
    info->linkedPixmap = pattern;
    return pattern;
}

// Returns a pointer into the GC's private, not a copy, so the next validation changes what the
// caller sees.
gfbValidatedState *gfbSetGCStateInPS(GCPtr gc, HPS hps, DrawablePtr d, int absolute) {
    hvGCPriv *p = hvGCPrivPtr(gc);
    gfbValidatedState &s = p->validState;
    bool loaded = false;
    if ((s.stateFlags & gfbPixmapFill) && (s.attrFlags & gfbPatternAvailable)) {
        PixmapPtr pixmap = (s.attrFlags & gfbStippleFill) ? gc->stipple : gc->tile.pixmap;
        PixmapPtr pattern = pixmap ? hvPixmapInfoPtr(pixmap)->linkedPixmap : nullptr;
        if (pattern && pattern != hvNoPatternPixmap()) {
            // A pattern still selected in a space of its own cannot be loaded.
            hvFreeDrawablePS(&pattern->drawable);
            if (GpiSetBitmapId(hps, hvPixmapInfoPtr(pattern)->hbm, kPatternSet))
                loaded = true;
            else
                hvReportRoutineError("gfbSetGCStateInPS", "GpiSetBitmapID");
        }
    }
    if (s.attrFlags & gfbAreaAttrsValid) {
        if (loaded) {
            // The reference point is shifted in a copy, because the private's bundle stays
            // relative to the drawable and may serve another one next.
            AREABUNDLE a = p->areaAttrs;
            const hvDrawableInfo *info = hvDrawableInfoPtr(d);
            if (absolute) {
                a.ptlRefPoint.x += d->x - info->PS.x;
                a.ptlRefPoint.y += info->AY - d->y;
            } else {
                a.ptlRefPoint.x += info->TX;
                a.ptlRefPoint.y += info->TY;
            }
            if (!GpiSetAttrs(hps, PRIM_AREA, p->areaAttrMask, p->areaDefMask, &a))
                hvReportRoutineError("gfbSetGCStateInPS.lclAreas", "GpiSetAttrs");
        } else {
            AREABUNDLE a = p->areaAttrs;
            ULONG attrs = p->areaAttrMask, defs = p->areaDefMask;
            // Without its pattern the area falls back to the default (solid) set.
            if (attrs & kAreaSet) {
                // For example 0x53 (two colours, set and reference point) becomes 0x03, with 0x70
                // added to the defaults.
                attrs &= ~(kAreaSet | kAreaRefPoint);
                defs |= kAreaSolidDefaults;
            }
            if (!GpiSetAttrs(hps, PRIM_AREA, attrs, defs, &a))
                hvReportRoutineError("gfbSetGCStateInPS.areas", "GpiSetAttrs");
        }
    }
    if ((s.attrFlags & gfbImageAttrsValid) &&
        !GpiSetAttrs(hps, PRIM_IMAGE, p->imageAttrMask, p->imageDefMask, &p->imageAttrs))
        hvReportRoutineError("gfbSetGCStateInPS.image", "GpiSetAttrs");
    if ((s.attrFlags & gfbLineAttrsValid) &&
        !GpiSetAttrs(hps, PRIM_LINE, p->lineAttrMask, p->lineDefMask, &p->lineAttrs))
        hvReportRoutineError("gfbSetGCStateInPS.lines", "GpiSetAttrs");
    // These styles need a solid colour as the source operand, so the transfer space gets it as its
    // area colour: 1 is the foreground, 2 the plane mask.
    int expansion = (s.styleCode >> 5) & 3;
    if (expansion) {
        HPS e = (s.stateFlags & gfbDepth1) ? gfbMonoXferPS : gfbColorXferPS;
        AREABUNDLE a{};
        a.lColor = LONG(expansion == 1 ? s.foreground : s.planeMask);
        if (!GpiSetAttrs(e, PRIM_AREA, kAreaColor, kAreaSolidDefaults, &a))
            hvReportRoutineError("gfbSetGCStateInPS.lclAreas2", "GpiSetAttrs");
        gfbBlitPoints[2] = POINTL{0, 0};
        gfbBlitPoints[3] = POINTL{0, 0};
    }
    // The space's attributes are no longer the GC's connected state.
    hvMarkPSDirty(d);
    return &s;
}

// Tests the same flags as the load, so call it with the same space and before the GC is validated
// again.
void gfbFreeGCStateInPS(GCPtr gc, HPS hps) {
    const gfbValidatedState &s = hvGCPrivPtr(gc)->validState;
    if (!(s.stateFlags & gfbPixmapFill) || !(s.attrFlags & gfbPatternAvailable)) return;
    // The default set is selected first, because Gpi refuses to delete a set id that is in use.
    if (!GpiSetPatternSet(hps, 0)) hvReportRoutineError("gfbFreeGCStateInPS", "GpiSetPatternSet");
    if (!GpiDeleteSetId(hps, kPatternSet))
        hvReportRoutineError("gfbFreeGCStateInPS", "GpiDeleteSetId");
}
