// GCs: the function table, the ten operation tables and their choice at validation, the
// composite clip, the client clip, and the X function tables shared by the drawing code.
#include <cstring>

#include "mi.h"
#include "miarc.h"
#include "miline.h"
#include "xio.h"

// X function (0 clear .. 15 set) to the GPI mixes of the same truth table.
const LONG hvFgMix[16] = {FM_ZERO,       FM_AND,         FM_MASKSRCNOT, FM_OVERPAINT,
                          FM_SUBTRACT,   FM_LEAVEALONE,  FM_XOR,        FM_OR,
                          FM_NOTMERGESRC, FM_NOTXORSRC,  FM_INVERT,     FM_MERGESRCNOT,
                          FM_NOTCOPYSRC, FM_MERGENOTSRC, FM_NOTMASKSRC, FM_ONE};
// Only copy (3), xor (6) and or (7) have a background mix here; the other functions leave the
// background alone.
const LONG hvBgMix[16] = {BM_LEAVEALONE, BM_LEAVEALONE, BM_LEAVEALONE, BM_OVERPAINT,
                          BM_LEAVEALONE, BM_LEAVEALONE, BM_XOR,        BM_OR,
                          BM_LEAVEALONE, BM_LEAVEALONE, BM_LEAVEALONE, BM_LEAVEALONE,
                          BM_LEAVEALONE, BM_LEAVEALONE, BM_LEAVEALONE, BM_LEAVEALONE};
// ROP3 codes (pattern 0xF0, source 0xCC, destination 0xAA).
const uint8_t hvSrcRop[16] = {0x00, 0x88, 0x44, 0xCC, 0x22, 0xAA, 0x66, 0xEE,
                              0x11, 0x99, 0x55, 0xDD, 0x33, 0xBB, 0x77, 0xFF};
// The source function where the pattern bit is 1, the destination kept where it is 0. The high
// nibble comes from hvSrcRop and the low one is 0xA: copy, 0xCC, becomes 0xCA.
const uint8_t hvSrcRopUnderPattern[16] = {0x0A, 0x8A, 0x4A, 0xCA, 0x2A, 0xAA, 0x6A, 0xEA,
                                          0x1A, 0x9A, 0x5A, 0xDA, 0x3A, 0xBA, 0x7A, 0xFA};
const uint8_t hvPatRop[16] = {0x00, 0xA0, 0x50, 0xF0, 0x0A, 0xAA, 0x5A, 0xFA,
                              0x05, 0xA5, 0x55, 0xF5, 0x0F, 0xAF, 0x5F, 0xFF};
// The pattern function where the source bit is 1, the destination kept where it is 0. For copy,
// 0xF0 & 0xCC is 0xC0, and adding 0x22 for the kept destination gives 0xE2.
const uint8_t hvPatRopUnderSource[16] = {0x22, 0xA2, 0x62, 0xE2, 0x2A, 0xAA, 0x6A, 0xEA,
                                         0x26, 0xA6, 0x66, 0xE6, 0x2E, 0xAE, 0x6E, 0xEE};
// Indexed by depth: the low depth bits set, so depth 4 gives 0xF.
const CARD32 hvDepthMasks[hvMaxDisplayDepth + 1] = {0x0,  0x1,  0x3,  0x7, 0xF,
                                                    0x1F, 0x3F, 0x7F, 0xFF};

// The reduce tables map an X function to the one that gives the same result on a single plane once
// the fill's colour bits are known. In an X function, bits 0 and 1 are the results for source 1
// with destination 1 and 0, and bits 2 and 3 those for source 0.
const uint8_t hvReduceIdentity[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Source fixed at 0: only bits 2 and 3 count, leaving clear (0), no-op (5), invert (10) or set
// (15). Copy, 3, becomes 0.
const uint8_t hvReduceSource0[16] = {0, 0, 0, 0, 5, 5, 5, 5, 10, 10, 10, 10, 15, 15, 15, 15};
// Source fixed at 1: only bits 0 and 1 count, so copy, 3, becomes 15.
const uint8_t hvReduceSource1[16] = {0, 5, 10, 15, 0, 5, 10, 15, 0, 5, 10, 15, 0, 5, 10, 15};
// Swaps the two bit pairs, which exchanges the roles of source 0 and 1: copy, 3, becomes 12, copy
// inverted.
const uint8_t hvReduceSourceInverted[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
// The stipple bit becomes the source. Stipple 0 must keep the destination, which is the 4 in each
// entry; stipple 1 takes the low two bits of the function. Copy, 3, becomes 7, or.
const uint8_t hvReduceStippleFg1[16] = {4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7, 4, 5, 6, 7};
// As above, but a foreground bit of 0 takes the function's high two bits for stipple 1: copy, 3,
// becomes 4, which clears the pels under the stipple.
const uint8_t hvReduceStippleFg0[16] = {4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7};

// Chooses the table for one plane from that plane's foreground and background bits. Solid and
// stippled fills ignore bgBit, and tiled fills ignore both.
const uint8_t *hvReduceTable(int fillStyle, int fgBit, int bgBit) {
    switch (fillStyle) {
        case miFillSolid:
            return fgBit ? hvReduceSource1 : hvReduceSource0;
        case miFillTiled:
            return hvReduceIdentity;
        case miFillStippled:
            return fgBit ? hvReduceStippleFg1 : hvReduceStippleFg0;
        default:
            // An opaque stipple supplies foreground or background for each pel. Equal bits make
            // the source constant; foreground 0 on background 1 is the stipple inverted, and
            // foreground 1 on background 0 is the stipple itself.
            if (!fgBit) return bgBit ? hvReduceSourceInverted : hvReduceSource0;
            return bgBit ? hvReduceSource1 : hvReduceIdentity;
    }
}

GCFuncTable hvGCFuncs = {hvValidateGC, hvChangeGC,    hvCopy,     hvDestroyGC,
                         hvChangeClip, hvDestroyClip, hvCopyClip};

// The members of the slots that other parts of the back end fill are put in as those parts
// are built; until then the slot is empty and the request that would use it is not served.
#define HV_OPS_GLYPHS(fillSpans, point, lines, segment, rectangle, arc, fillPoly, fillRect,     \
                      fillArc, polyGlyph, imageGlyph)                                          \
    GCOpsTable{fillSpans,    gfbSetSpans,  gfbPutImage,  hvCopyArea, hvCopyPlane, point,        \
               lines,        segment,      rectangle,    arc,        fillPoly,  fillRect,       \
               fillArc,      miPolyText8,  miPolyText16, miImageText8, miImageText16,          \
               imageGlyph,   polyGlyph,    gfbPushPixels, {nullptr, nullptr}}
// Supplies the glyph entries for the tables not tied to a window. The macros take polyGlyph before
// imageGlyph while the table stores them the other way round, so keep the argument order when
// changing either.
#define HV_OPS(fillSpans, point, lines, segment, rectangle, arc, fillPoly, fillRect, fillArc)  \
    HV_OPS_GLYPHS(fillSpans, point, lines, segment, rectangle, arc, fillPoly, fillRect, fillArc, \
                  gfbVexaPolyGlyphBlt, gfbPolyTEImageBltTEST8)
#define HV_WINDOW_OPS(fillSpans, point, lines, segment, rectangle, arc, fillPoly, fillRect,     \
                      fillArc)                                                                 \
    HV_OPS_GLYPHS(fillSpans, point, lines, segment, rectangle, arc, fillPoly, fillRect, fillArc, \
                  gfbPolyGlyphBltTEST8, gfbWinPolyTEImageBltTEST8)

// The solid tables require a solid fill and a plane mask covering the whole depth of the GC;
// ChooseOps checks both. This one also needs thin, undashed lines, which lets lines, segments,
// rectangles and arcs use their direct routines.
GCOpsTable hvSolidOps = HV_OPS(gfbBlitFillSpans, hvPolyPoints, hvPolylines, hvPolySegment,
                               hvPolyRectangle, hvZeroSolidPolyArc, hvFillPoly, hvPolyFillRect,
                               hvPolyFillArc);
GCOpsTable hvSolidDashedOps = HV_OPS(gfbBlitFillSpans, hvPolyPoints, gfbLineSDbitblt,
                                     gfbSegmentSDbitblt, miPolyRectangle, miZeroWidthPolyArc,
                                     hvFillPoly, hvPolyFillRect, hvPolyFillArc);
GCOpsTable hvSolidWideOps = HV_OPS(gfbBlitFillSpans, hvPolyPoints, miWidePolylines,
                                   miPolySegment, miPolyRectangle, miPolyArc, hvFillPoly,
                                   hvPolyFillRect, hvPolyFillArc);
GCOpsTable hvSolidWideDashedOps = HV_OPS(gfbBlitFillSpans, hvPolyPoints, miWideDashedPolylines,
                                         miPolySegment, miPolyRectangle, miPolyArc, hvFillPoly,
                                         hvPolyFillRect, hvPolyFillArc);
// The general tables take whatever the solid ones cannot: tiles, stipples and partial plane masks.
// Shapes go mostly to the mi routines, while spans and filled rectangles have their own entries
// here.
GCOpsTable hvGeneralOps = HV_OPS(gfbVexaFillSpans, miPolyPoint, miZeroPolylines, miPolySegment,
                                 miPolyRectangle, miZeroWidthPolyArc, miFillPoly, gfbPolyFillRect,
                                 miPolyFillArc);
GCOpsTable hvGeneralDashedOps = HV_OPS(gfbVexaFillSpans, miPolyPoint, miZeroDashedPolylines,
                                       miPolySegment, miPolyRectangle, miZeroWidthPolyArc,
                                       miFillPoly, gfbPolyFillRect, miPolyFillArc);
GCOpsTable hvGeneralWideOps = HV_OPS(gfbVexaFillSpans, miPolyPoint, miWidePolylines, miPolySegment,
                                     miPolyRectangle, miPolyArc, miFillPoly, gfbPolyFillRect,
                                     miPolyFillArc);
GCOpsTable hvGeneralWideDashedOps = HV_OPS(gfbVexaFillSpans, miPolyPoint, miWideDashedPolylines,
                                           miPolySegment, miPolyRectangle, miPolyArc, miFillPoly,
                                           gfbPolyFillRect, miPolyFillArc);
// The window tables match hvSolidOps and hvSolidDashedOps except for the two glyph entries, so a
// change to the shape entries of one pair usually belongs in the other too.
GCOpsTable hvWindowSolidOps = HV_WINDOW_OPS(gfbBlitFillSpans, hvPolyPoints, hvPolylines, hvPolySegment,
                                     hvPolyRectangle, hvZeroSolidPolyArc, hvFillPoly,
                                     hvPolyFillRect, hvPolyFillArc);
GCOpsTable hvWindowDashedOps = HV_WINDOW_OPS(gfbBlitFillSpans, hvPolyPoints, gfbLineSDbitblt,
                                      gfbSegmentSDbitblt, miPolyRectangle, miZeroWidthPolyArc,
                                      hvFillPoly, hvPolyFillRect, hvPolyFillArc);

namespace {

constexpr Mask kGCPlaneMask = 0x2, kGCForeground = 0x4, kGCBackground = 0x8;
// The changes that make a composite clip stale: subwindow mode, the two clip origin coordinates
// and the clip itself.
constexpr Mask kClipChanges = 0x8000 | 0x20000 | 0x40000 | 0x80000;
constexpr Mask kFullValidation = 0x7FFFFF;
constexpr int kIncludeInferiors = 1;

// Prints a short tag and the new value for each changed field, walking the 23 change bits from the
// lowest. A # after the plane mask marks one that does not cover all planes.
void TraceValidate(GCPtr gc, Mask changes, DrawablePtr drawable) {
    ErrorF("hvValidateGC GC %p SER x%lx CHG %8.8lx DRW %p\nGCVAL%c", static_cast<void *>(gc),
           static_cast<unsigned long>(gc->serial), static_cast<unsigned long>(changes),
           static_cast<void *>(drawable), (changes & kFullValidation) == kFullValidation ? '-' : ' ');
    for (Mask bit = 1; bit <= 0x400000; bit <<= 1) {
        if (!(changes & bit)) continue;
        switch (bit) {
            case 0x1: ErrorF(" FN %d", gc->function); break;
            case 0x2:
                ErrorF(" PM %2.2lx%s", static_cast<unsigned long>(gc->planeMask),
                       hvFullPlaneMask(gc) ? "" : "#");
                break;
            case 0x4: ErrorF(" FG %2.2lx", static_cast<unsigned long>(gc->fgPixel)); break;
            case 0x8: ErrorF(" BG %2.2lx", static_cast<unsigned long>(gc->bgPixel)); break;
            case 0x10: ErrorF(" LW %d.", gc->lineWidth); break;
            case 0x20: ErrorF(" LS %d", gc->lineStyle); break;
            case 0x40: ErrorF(" CS %d", gc->capStyle); break;
            case 0x80: ErrorF(" CS %d", gc->joinStyle); break;
            case 0x100: ErrorF(" FS %d", gc->fillStyle); break;
            case 0x200: ErrorF(" FR %d", gc->fillRule); break;
            case 0x400:
                ErrorF(" TL%d %p", gc->pixelTile,
                       gc->pixelTile ? nullptr : static_cast<void *>(gc->tile.pixmap));
                break;
            case 0x800: ErrorF(" ST %p", static_cast<void *>(gc->stipple)); break;
            case 0x1000: ErrorF(" SX %d.", gc->tileStippleOrigin.x); break;
            case 0x2000: ErrorF(" SY %d.", gc->tileStippleOrigin.y); break;
            case 0x4000: ErrorF(" FT %p", static_cast<void *>(gc->font)); break;
            case 0x8000: ErrorF(" SW %d", gc->subwindowMode); break;
            case 0x10000: ErrorF(" GR %d", gc->graphicsExposures); break;
            case 0x20000: ErrorF(" CX %d.", gc->clipOrigin.x); break;
            case 0x40000: ErrorF(" CY %d.", gc->clipOrigin.y); break;
            case 0x80000: ErrorF(" CM%d %p", gc->clipKind, gc->clipObject); break;
            case 0x100000: ErrorF(" DO %d.", gc->dashOffset); break;
            case 0x200000:
                ErrorF(" DL ");
                for (int i = 0; i < gc->dashCount && gc->dashes; i++) ErrorF("%d.", gc->dashes[i]);
                break;
            case 0x400000: ErrorF(" AM %d", gc->arcMode); break;
        }
    }
    ErrorF("\n");
}

// Needs planeMask already cut to the depth by hvValidateGC. A line width of 0 is the thin case; a
// width of 1 already counts as wide.
GCOpsTable *ChooseOps(GCPtr gc, DrawablePtr drawable) {
    bool dashed = gc->lineStyle != miLineSolid;
    bool wide = gc->lineWidth != 0;
    bool solid = gc->fillStyle == miFillSolid;
    CARD32 display = hvDisplayInfo.depthMask;
    // Windows have tables only for solid fills with thin lines and all display planes; other
    // window drawing falls through to the common tables.
    if (drawable->type == DRAWABLE_WINDOW && solid && !wide &&
        (gc->planeMask & display) == display)
        return dashed ? &hvWindowDashedOps : &hvWindowSolidOps;
    CARD32 mask = hvDepthMask(gc->depth);
    bool full = solid && (gc->planeMask & mask) == mask;
    static GCOpsTable *const tables[8] = {
        &hvGeneralOps,   &hvGeneralWideOps, &hvGeneralDashedOps, &hvGeneralWideDashedOps,
        &hvSolidOps,     &hvSolidWideOps,   &hvSolidDashedOps,   &hvSolidWideDashedOps,
    };
    // The index adds 4 for solid, 2 for dashed and 1 for wide, so the array order above must
    // match: a solid, wide, dashed GC gives 7, hvSolidWideDashedOps.
    return tables[(full ? 4 : 0) | (dashed ? 2 : 0) | (wide ? 1 : 0)];
}

void DestroyOwnedComposite(ScreenPtr screen, hvGCPriv *priv) {
    // Only an owned region is freed, its HaloView region handle before the region that carries it.
    // A borrowed one belongs to the window and is merely forgotten.
    if ((priv->flags & hvGCOwnsCompositeClip) && priv->pCompositeClip) {
        hvFreeRegionHrgn(priv->pCompositeClip);
        screen->RegionDestroyProc(priv->pCompositeClip);
    }
    priv->pCompositeClip = nullptr;
    priv->flags &= uint8_t(~hvGCOwnsCompositeClip);
}

// Boxes hold 16-bit coordinates, so a width of 40000 becomes 32767 instead of wrapping to a
// negative number.
int16_t Clamp16(int v) {
    return int16_t(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}

} // namespace

Bool hvCreateGC(GCPtr gc) {
    gc->clipObject = nullptr;
    gc->clipKind = 0;
    gc->fgPixel = 0;
    gc->bgPixel = 0xFF;
    gc->ops = &hvSolidOps;
    gc->funcs = &hvGCFuncs;
    gc->translate = 1;
    // Zeroed privates mean no composite clip, no ownership flag and no connected presentation
    // space, so the first validation computes the clip.
    std::memset(hvGCPrivPtr(gc), 0, sizeof(hvGCPriv));
    return TRUE;
}

// Leaves in priv the region that drawing is limited to: in screen coordinates for a window, in the
// pixmap's own for a pixmap. The flag hvGCOwnsCompositeClip must tell whether the region is the
// GC's to free.
void hvComputeCompositeClip(GCPtr gc, DrawablePtr drawable, hvGCPriv *priv, WindowPtr window) {
    ScreenPtr s = gc->screen;
    RegionPtr client = gc->clipKind ? static_cast<RegionPtr>(gc->clipObject) : nullptr;
    if (window) {
        RegionPtr winClip;
        bool winOwned;
        if (gc->subwindowMode == kIncludeInferiors) {
            // Builds a new region that this function must hand on or destroy, unlike clipList
            // below, which stays the window's own and must not be altered.
            winClip = RegionNotClippedByChildren(window);
            winOwned = true;
        } else {
            winClip = &window->clipList;
            winOwned = false;
        }
        // With no client clip the window's region serves as it is. The earlier region is released
        // first, since the pointer to it is about to be overwritten.
        if (!client) {
            DestroyOwnedComposite(s, priv);
            priv->pCompositeClip = winClip;
            if (winOwned) priv->flags |= hvGCOwnsCompositeClip;
            return;
        }
        // The client clip is relative to the clip origin, which is relative to the window: origin
        // 5 in a window at 100 moves it by 105. It is moved in place and must be moved back before
        // returning.
        int dx = gc->clipOrigin.x + window->drawable.x, dy = gc->clipOrigin.y + window->drawable.y;
        s->RegionTranslateProc(client, dx, dy);
        // Three ways to find a destination: reuse the region the GC owns, take over the fresh
        // window region, or create one. The result is owned in each of them, so the flag is set
        // once afterwards.
        if ((priv->flags & hvGCOwnsCompositeClip) && priv->pCompositeClip) {
            s->RegionIntersectProc(priv->pCompositeClip, winClip, client);
            if (winOwned) s->RegionDestroyProc(winClip);
        } else if (winOwned) {
            s->RegionIntersectProc(winClip, winClip, client);
            priv->pCompositeClip = winClip;
        } else {
            priv->pCompositeClip = s->RegionCreateProc(nullptr, 1);
            s->RegionIntersectProc(priv->pCompositeClip, winClip, client);
        }
        priv->flags |= hvGCOwnsCompositeClip;
        s->RegionTranslateProc(client, -dx, -dy);
        return;
    }
    Box16Rec box{0, 0, Clamp16(drawable->width), Clamp16(drawable->height)};
    if ((priv->flags & hvGCOwnsCompositeClip) && priv->pCompositeClip) {
        s->RegionResetProc(priv->pCompositeClip, &box);
    } else {
        priv->pCompositeClip = s->RegionCreateProc(&box, 1);
        priv->flags |= hvGCOwnsCompositeClip;
    }
    if (client) {
        RegionPtr c = priv->pCompositeClip;
        // Here the composite moves into the client clip's coordinates and back, so the client
        // region itself is not touched.
        s->RegionTranslateProc(c, -gc->clipOrigin.x, -gc->clipOrigin.y);
        s->RegionIntersectProc(c, c, client);
        s->RegionTranslateProc(c, gc->clipOrigin.x, gc->clipOrigin.y);
    }
}

// Brings the GC in line with a drawable before drawing. The pixels and plane mask are cut to the
// depth first because the choice of tables reads the plane mask, and the clip is settled before
// gfbSetValidatedState receives the privates.
void hvValidateGC(GCPtr gc, Mask changes, DrawablePtr drawable) {
    if (traceEnabled) TraceValidate(gc, changes, drawable);
    hvGCPriv *priv = hvGCPrivPtr(gc);
    CARD32 mask = hvDepthMask(gc->depth);
    // Only changed fields are cut: at depth 1 the initial background 0xFF becomes 1 once its
    // change bit arrives.
    if (changes & kGCPlaneMask) gc->planeMask &= mask;
    if (changes & kGCBackground) gc->bgPixel &= mask;
    if (changes & kGCForeground) gc->fgPixel &= mask;
    gc->lastDrawableOrigin.x = drawable->x;
    gc->lastDrawableOrigin.y = drawable->y;
    if (drawable->type == DRAWABLE_PIXMAP) {
        // Drawing into a pixmap makes a pattern made from it stale; the fill code makes a new
        // one when it needs it.
        hvPixmapInfo *info = hvPixmapInfoPtr(reinterpret_cast<PixmapPtr>(drawable));
        // The pixmap from hvNoPatternPixmap is a shared marker, so it is left in place and not
        // destroyed.
        if (info->linkedPixmap && info->linkedPixmap != hvNoPatternPixmap()) {
            hvDestroyPixmap(info->linkedPixmap);
            info->linkedPixmap = nullptr;
        }
    }
    // A different serial means another drawable or a changed one, for which the old clip may not
    // hold. The top bit of the GC's serial is left out of the comparison.
    if ((changes & kClipChanges) || (gc->serial & 0x7FFFFFFF) != drawable->serial ||
        !priv->pCompositeClip)
        hvComputeCompositeClip(gc, drawable, priv,
                               drawable->type == DRAWABLE_WINDOW
                                   ? reinterpret_cast<WindowPtr>(drawable)
                                   : nullptr);
    gc->ops = ChooseOps(gc, drawable);
    gfbSetValidatedState(gc, priv, drawable);
    // Only the changed attributes are sent, so a connected presentation space must already hold
    // the others.
    if (priv->pConnectedPS) hvSetGCStateInPS(gc, priv->pConnectedPS, changes);
}

// Only traces; the new values take effect when hvValidateGC receives the change bits.
void hvChangeGC(GCPtr gc, Mask mask) {
    if (traceEnabled)
        ErrorF("hvChangeGC GC %p MSK %8.8lx\n", static_cast<void *>(gc),
               static_cast<unsigned long>(mask));
}

void hvCopy(GCPtr src, Mask mask, GCPtr dst) {
    if (traceEnabled)
        ErrorF("hvCopy srcGC %p CHG %8.8lx dstGC %8.8lx\n", static_cast<void *>(src),
               static_cast<unsigned long>(mask),
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dst)));
}

void hvDestroyGC(GCPtr gc) {
    if (traceEnabled) ErrorF("hvDestroyGC GC %p\n", static_cast<void *>(gc));
    hvGCPriv *priv = hvGCPrivPtr(gc);
    // The presentation space is disconnected while the GC's privates are still complete, before
    // the composite clip goes.
    if (priv->pConnectedPS) hvDisconnectGC(gc);
    DestroyOwnedComposite(gc->screen, priv);
}

// Releases the clip by kind, 1 being a pixmap and any other a region, and leaves the GC unclipped.
// A second call is harmless because the object is then null.
void hvDestroyClip(GCPtr gc) {
    if (!gc->clipObject) {
        gc->clipKind = 0;
        return;
    }
    if (gc->clipKind == 1)
        hvDestroyPixmap(static_cast<PixmapPtr>(gc->clipObject));
    else
        gc->screen->RegionDestroyProc(static_cast<RegionPtr>(gc->clipObject));
    gc->clipObject = nullptr;
    gc->clipKind = 0;
}

// Takes ownership of value: a bitmap is turned into a region and destroyed, a region is kept, and
// a rectangle list is converted and freed. For rectangles the kind itself is passed on as their
// ordering.
int hvChangeClip(GCPtr gc, int kind, pointer value, int nrects) {
    hvDestroyClip(gc);
    ScreenPtr s = gc->screen;
    if (kind == 1) {
        PixmapPtr pixmap = static_cast<PixmapPtr>(value);
        gc->clipObject = s->BitmapToRegionProc ? s->BitmapToRegionProc(pixmap) : nullptr;
        s->DestroyPixmapProc(pixmap);
    } else if (kind == 2) {
        gc->clipObject = value;
    } else if (kind != 0) {
        gc->clipObject = s->RectsToRegionProc(nrects, static_cast<RectangleRec *>(value), kind);
        xrelease(value);
    }
    // Each form ends up as a region, so a clip set here is stored as kind 2, which is what lets
    // hvComputeCompositeClip cast the object to a region. A null object leaves the GC unclipped.
    gc->clipKind = (kind && gc->clipObject) ? 2 : 0;
    // Marks the clip as changed, so the next validation computes the composite clip again.
    gc->changedBits |= 0x80000;
    return 0;
}

void hvCopyClip(GCPtr dst, GCPtr src) {
    switch (src->clipKind) {
        case 1:
            // hvChangeClip gives up one reference to the pixmap, so one is added here to keep the
            // source GC's own.
            static_cast<PixmapPtr>(src->clipObject)->refcnt++;
            hvChangeClip(dst, 1, src->clipObject, 0);
            break;
        case 2: {
            // The destination will own and free its region, so it gets a copy and not the
            // source's.
            RegionPtr copy = dst->screen->RegionCreateProc(nullptr, 1);
            dst->screen->RegionCopyProc(copy, static_cast<RegionPtr>(src->clipObject));
            hvChangeClip(dst, 2, copy, 0);
            break;
        }
        default:
            hvChangeClip(dst, 0, nullptr, 0);
    }
}

// Sends only the colours and the mix named in changes. A failed colour call is written to the log,
// while a failed mix goes through the full error report.
void hvSetGCStateInPS(GCPtr gc, PSRec *ps, Mask changes) {
    HPS hps = ps->hps;
    if ((changes & kGCForeground) && !GpiSetColor(hps, LONG(gc->fgPixel)))
        ErrorF(" GpiSetColor ERR x%lx hps %p fgPixel x%lx\n",
               static_cast<unsigned long>(WinGetLastError(hvAnchorBlock)),
               reinterpret_cast<void *>(uintptr_t(hps)), static_cast<unsigned long>(gc->fgPixel));
    if ((changes & kGCBackground) && !GpiSetBackColor(hps, LONG(gc->bgPixel)))
        ErrorF(" GpiSetBackColor ERR x%lx hps %p bgPixel x%lx\n",
               static_cast<unsigned long>(WinGetLastError(hvAnchorBlock)),
               reinterpret_cast<void *>(uintptr_t(hps)), static_cast<unsigned long>(gc->bgPixel));
    if ((changes & 0x1) && !GpiSetMix(hps, hvFgMix[gc->function & 15]))
        hvReportRoutineError("hvSetGCStateInPS", "GpiSetMix");
}

// Changes the ten shared tables in place, so a GC that already points to one of them uses the new
// image routine too.
void hvAlterDefaultGCs() {
    if (!hvNewPutImageFlag) return;
    ErrorF("hvAlterDefaultGCs: using newputimage support\n");
    for (GCOpsTable *ops : {&hvSolidOps, &hvSolidDashedOps, &hvSolidWideOps, &hvSolidWideDashedOps,
                            &hvGeneralOps, &hvGeneralDashedOps, &hvGeneralWideOps,
                            &hvGeneralWideDashedOps, &hvWindowSolidOps, &hvWindowDashedOps})
        ops->PutImage = gfbPutImage32;
}
