// Graphics contexts: creation with default attributes, changes from protocol value lists,
// copying, freeing, dashes, client clip rectangles, validation, scratch GCs and the default
// stipple. Device state lives behind the GC's function and operation tables.
#include <cstring>

#include "gc.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "font.h"

// Keeps a graphics context as one block of attributes, and passes changes to the device through
// the function table that the screen's CreateGCProc installs. Client changes come as a mask with
// value slots, go from ChangeGC to ChangeGCValues and are applied bit by bit. The changedBits
// field gathers them until ValidateGCForDrawable hands them to the back end, which has to happen
// before the GC's ops draw. A per-screen pool of scratch GCs serves internal drawing such as tiles
// and the default stipple. Attribute values that are refused end up in the shared lastErrorValue,
// where the request code picks them up.
uint8_t standardDashes[2] = {4, 4};
XID lastErrorValue = 0;
FontPtr startupFont = nullptr;
int gcPrivateCount = 0;

// Clip rectangles wider or higher than this are clamped, not wrapped.
static constexpr unsigned MaxClipExtent = 8191;

// The default list is one static array shared between GCs, so only a list allocated for this GC
// may go to xrelease. Code that replaces or frees dashes has to ask here first.
static bool OwnsDashes(const GCRec *gc) {
    return gc->dashes && gc->dashes != standardDashes;
}

// Gives up one reference, the counterpart of the refcnt++ made where a GC takes a pixmap. Null is
// accepted, so callers need not test for a missing stipple. A tile may be passed only while
// pixelTile is 0, because otherwise the tile field holds a pixel value and not a pointer.
static void ReleasePixmap(PixmapPtr pixmap) {
    if (pixmap) pixmap->drawable.screen->DestroyPixmapProc(pixmap);
}

// One block: the record, a pointer per private index, then the areas (8-byte aligned).
static GCPtr AllocateGC(ScreenPtr screen) {
    const int count = screen->gcPrivateSizeCount;
    size_t size = sizeof(GCRec) + sizeof(pointer) * static_cast<size_t>(count);
    // Sizes are rounded up to a multiple of 8, so a 12-byte area takes 16 bytes. The loop that
    // hands out the addresses below must round in the same way, or the areas would overlap or run
    // past the block.
    for (int i = 0; i < count; i++) size += (screen->gcPrivateSizes[i] + 7u) & ~7u;
    if (size < screen->gcAllocSize) size = screen->gcAllocSize;
    auto *gc = static_cast<GCPtr>(xalloc(size));
    if (!gc) return nullptr;
    // InitGCDefaults does not set font or stipple, so their null start comes from this clearing,
    // as does the zeroed content of the private areas.
    std::memset(gc, 0, size);
    auto **privates = reinterpret_cast<pointer *>(gc + 1);
    auto *area = reinterpret_cast<uint8_t *>(privates + count);
    for (int i = 0; i < count; i++) {
        unsigned bytes = screen->gcPrivateSizes[i];
        // An index without an area gets null, since the current address already belongs to the
        // next index that has one.
        privates[i] = bytes ? area : nullptr;
        area += (bytes + 7u) & ~7u;
    }
    gc->privates = privates;
    return gc;
}

// Defaults shared by client and scratch GCs.
static void InitGCDefaults(GCPtr gc, ScreenPtr screen, unsigned depth) {
    gc->screen = screen;
    gc->depth = static_cast<uint8_t>(depth);
    gc->function = 3; // Copy
    gc->planeMask = ~0u;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->lineWidth = 0;
    gc->lineStyle = 0;
    gc->capStyle = 1; // Butt
    gc->joinStyle = 0;
    gc->fillStyle = 0;
    gc->fillRule = 0;
    gc->arcMode = 1; // PieSlice
    gc->tile.pixel = 0;
    gc->pixelTile = 1;
    gc->tileStippleOrigin = {0, 0};
    gc->subwindowMode = 0;
    gc->graphicsExposures = 1;
    gc->clipOrigin = {0, 0};
    gc->clipKind = CT_NONE;
    gc->clipObject = nullptr;
    gc->dashOffset = 0;
    gc->dashes = standardDashes;
    gc->dashCount = 2;
    gc->lastDrawableOrigin = {0, 0};
    // With all bits marked as changed, the first validation presents the complete set of
    // attributes to the back end.
    gc->changedBits = GCAllBits;
    gc->funcs = nullptr;
    gc->ops = nullptr;
}

// Fill a tile pixmap of the screen's best tile size with the GC's tile pixel.
static Bool MakeTileFromPixel(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    // One pixel is enough to tile a plain colour, so this size stands when the screen has no
    // best-size query.
    uint16_t width = 1, height = 1;
    if (screen->QueryBestSizeProc) screen->QueryBestSizeProc(1, &width, &height, screen);
    PixmapPtr pixmap = screen->CreatePixmapProc(screen, width, height, gc->depth);
    GCPtr scratch = TakeScratchGC(gc->depth, screen);
    // Both objects are requested before either is tested, so this branch has to give back
    // whichever of the two was obtained.
    if (!pixmap || !scratch) {
        ReleasePixmap(pixmap);
        if (scratch) ReturnScratchGC(scratch);
        return FALSE;
    }
    ChangeGCVal v[3];
    // The slots follow the ascending order of their mask bits, as ChangeGCValues consumes them:
    // Copy, the tile pixel as foreground, then Solid. The solid style also keeps the scratch GC
    // from needing a tile of its own, which would lead back into this function.
    v[0].val = 3;
    v[1].val = gc->tile.pixel;
    v[2].val = 0;
    ChangeGCValues(scratch, GCFunction | GCForeground | GCFillStyle, v, FALSE);
    ValidateGCForDrawable(&pixmap->drawable, scratch);
    RectangleRec rect = {0, 0, width, height};
    scratch->ops->PolyFillRect(&pixmap->drawable, scratch, 1, &rect);
    ReturnScratchGC(scratch);
    // The pixel value has been used by now, so the tile field can switch to the pixmap. The
    // reference from the pixmap's creation passes to the GC.
    gc->pixelTile = 0;
    gc->tile.pixmap = pixmap;
    return TRUE;
}

// Tiled with a pixel tile needs a real tile; without one the GC falls back to Solid.
static int EnsureTileIsPixmap(GCPtr gc, int error) {
    // This runs after a whole change, when fill style and tile have their final values whatever
    // their order in the mask. A failure here replaces an earlier error with BadAlloc; otherwise
    // the caller's error is passed through.
    if (gc->fillStyle == 1 && gc->pixelTile && !MakeTileFromPixel(gc)) {
        gc->fillStyle = 0;
        return BadAlloc;
    }
    return error;
}

// A pixmap named by a value slot: its pointer, or its id looked up as a pixmap resource.
static int PixmapOfSlot(const ChangeGCVal &slot, Bool pointers, PixmapPtr *out) {
    // A null pointer still counts as Success here, so the caller has to test the result or rule
    // out null beforehand. A failed id lookup is reported as an error at once.
    if (pointers) {
        *out = static_cast<PixmapPtr>(slot.ptr);
        return Success;
    }
    *out = static_cast<PixmapPtr>(LookupResourceByType(slot.val, RT_PIXMAP));
    if (!*out) {
        lastErrorValue = slot.val;
        return BadPixmap;
    }
    return Success;
}

// The value slot's offending value, for the error report of a pointer-form slot.
static XID SlotValue(const ChangeGCVal &slot, Bool pointers) {
    return pointers ? 0 : slot.val;
}

// Apply one attribute; `bit` is a single mask bit.
static int ApplyGCValue(GCPtr gc, Mask bit, const ChangeGCVal &slot, Bool pointers) {
    // Plain numbers are read from val in the pointer form as well; the pointers flag matters only
    // for the pixmap and font attributes.
    const CARD32 v = slot.val;
    // The small enumerations look at the low byte alone: 0x103 for the function is taken as 3,
    // while 0x10 exceeds the limit of 15 and is reported as 16.
    const unsigned byte = v & 0xff;
    auto byteInRange = [&](unsigned max) {
        if (byte <= max) return true;
        lastErrorValue = byte;
        return false;
    };
    switch (bit) {
    case GCFunction:
        if (!byteInRange(15)) return BadValue;
        gc->function = static_cast<uint8_t>(byte);
        return Success;
    case GCPlaneMask:
        gc->planeMask = v;
        return Success;
    case GCForeground:
        gc->fgPixel = v;
        // Only a GC without any tile, the state CreateGC sets up, takes its tile pixel from the
        // foreground. Later foreground changes leave an existing tile alone.
        if (!gc->pixelTile && !gc->tile.pixmap) {
            gc->pixelTile = 1;
            gc->tile.pixel = v;
        }
        return Success;
    case GCBackground:
        gc->bgPixel = v;
        return Success;
    case GCLineWidth:
        gc->lineWidth = static_cast<uint16_t>(v);
        return Success;
    case GCLineStyle:
        if (!byteInRange(2)) return BadValue;
        gc->lineStyle = byte;
        return Success;
    case GCCapStyle:
        if (!byteInRange(3)) return BadValue;
        gc->capStyle = byte;
        return Success;
    case GCJoinStyle:
        if (!byteInRange(2)) return BadValue;
        gc->joinStyle = byte;
        return Success;
    case GCFillStyle:
        if (!byteInRange(3)) return BadValue;
        gc->fillStyle = byte;
        return Success;
    case GCFillRule:
        if (!byteInRange(1)) return BadValue;
        gc->fillRule = byte;
        return Success;
    case GCTile: {
        PixmapPtr pixmap;
        if (int rc = PixmapOfSlot(slot, pointers, &pixmap)) return rc;
        if (!pixmap || pixmap->drawable.depth != gc->depth ||
            pixmap->drawable.screen != gc->screen) {
            lastErrorValue = SlotValue(slot, pointers);
            return BadMatch;
        }
        // The new reference is taken before the old one is dropped. If the GC is given the tile it
        // already holds, the opposite order could destroy the pixmap just before it is stored
        // again.
        pixmap->refcnt++;
        if (!gc->pixelTile) ReleasePixmap(gc->tile.pixmap);
        gc->pixelTile = 0;
        gc->tile.pixmap = pixmap;
        return Success;
    }
    case GCStipple: {
        PixmapPtr pixmap;
        if (int rc = PixmapOfSlot(slot, pointers, &pixmap)) return rc;
        // A stipple is a bitmap, so its depth is compared with 1 and not with the GC's depth as
        // for a tile.
        if (!pixmap || pixmap->drawable.depth != 1 || pixmap->drawable.screen != gc->screen) {
            lastErrorValue = SlotValue(slot, pointers);
            return BadMatch;
        }
        pixmap->refcnt++;
        ReleasePixmap(gc->stipple);
        gc->stipple = pixmap;
        return Success;
    }
    case GCTileStipXOrigin:
        gc->tileStippleOrigin.x = static_cast<int16_t>(v);
        return Success;
    case GCTileStipYOrigin:
        gc->tileStippleOrigin.y = static_cast<int16_t>(v);
        return Success;
    case GCFont: {
        FontPtr font = pointers ? static_cast<FontPtr>(slot.ptr)
                                : static_cast<FontPtr>(LookupResourceByType(v, RT_FONT));
        if (!font) {
            lastErrorValue = SlotValue(slot, pointers);
            return BadFont;
        }
        // The count goes up first here too, so that selecting the current font again cannot close
        // it in between.
        font->refcnt++;
        if (gc->font) CloseFont(gc->font, 0);
        gc->font = font;
        return Success;
    }
    case GCSubwindowMode:
        if (!byteInRange(1)) return BadValue;
        gc->subwindowMode = byte;
        return Success;
    case GCGraphicsExposures:
        // This attribute is tested over its full 32 bits, so 256 is refused, whereas the
        // byte-sized attributes would read it as 0.
        if (v > 1) {
            lastErrorValue = v;
            return BadValue;
        }
        gc->graphicsExposures = v;
        return Success;
    case GCClipXOrigin:
        gc->clipOrigin.x = static_cast<int16_t>(v);
        return Success;
    case GCClipYOrigin:
        gc->clipOrigin.y = static_cast<int16_t>(v);
        return Success;
    case GCClipMask: {
        PixmapPtr pixmap = nullptr;
        // Zero, or a null pointer in the pointer form, asks for no clip mask and must not reach
        // the lookup, which would fail with BadPixmap.
        if (pointers ? slot.ptr != nullptr : v != 0) {
            if (int rc = PixmapOfSlot(slot, pointers, &pixmap)) return rc;
            // The reference is taken only once the pixmap is known to fit.
            if (pixmap->drawable.depth != 1 || pixmap->drawable.screen != gc->screen) {
                lastErrorValue = SlotValue(slot, pointers);
                return BadMatch;
            }
            pixmap->refcnt++;
        }
        // The back end receives the pixmap together with the reference just taken; nothing here
        // releases that reference afterwards.
        gc->funcs->ChangeClipProc(gc, pixmap ? CT_PIXMAP : CT_NONE, pixmap, 0);
        return Success;
    }
    case GCDashOffset:
        gc->dashOffset = static_cast<uint16_t>(v);
        return Success;
    case GCDashList:
        // The protocol value is a single dash length that stands for a pair of equal dashes, so 6
        // is stored as 6, 6. A length of zero is refused.
        if (byte == 0) {
            lastErrorValue = 0;
            return BadValue;
        }
        // A length of 4 equals the shared default list, so this path needs no allocation and
        // cannot fail.
        if (byte == 4) {
            if (OwnsDashes(gc)) xrelease(gc->dashes);
            gc->dashes = standardDashes;
        } else {
            // The new list is allocated before the old one is released, so a failed allocation
            // leaves the GC with its previous dashes.
            auto *list = static_cast<uint8_t *>(xalloc(2));
            if (!list) {
                lastErrorValue = byte;
                return BadAlloc;
            }
            list[0] = list[1] = static_cast<uint8_t>(byte);
            if (OwnsDashes(gc)) xrelease(gc->dashes);
            gc->dashes = list;
        }
        gc->dashCount = 2;
        return Success;
    case GCArcMode:
        if (!byteInRange(1)) return BadValue;
        gc->arcMode = byte;
        return Success;
    default:
        return BadValue; // lastErrorValue is set by the caller
    }
}

// Takes one slot per set mask bit, lowest bit first. A change is not all or nothing: attributes
// before the failing one stay applied and the later ones are not reached. The back end's
// ChangeGCProc is still called with the whole mask after an error, because part of the change may
// have taken effect.
int ChangeGCValues(GCPtr gc, Mask mask, ChangeGCVal *values, Bool valuesArePointers) {
    // The flag marks the GC as out of date until ValidateGCForDrawable overwrites the serial with
    // that of a drawable.
    gc->serial |= GCSerialChanged;
    int error = Success;
    Mask rest = mask;
    for (ChangeGCVal *slot = values; rest && error == Success; slot++) {
        // This isolates the lowest set bit: from binary 10100 it yields 00100, and once that is
        // cleared the next slot belongs to 10000.
        Mask bit = rest & (~rest + 1);
        rest &= ~bit;
        gc->changedBits |= bit;
        if (bit & ~GCAllBits) {
            // The whole mask is reported, not the single unknown bit. Known bits below it have
            // already been applied by now.
            lastErrorValue = mask;
            error = BadValue;
            break;
        }
        error = ApplyGCValue(gc, bit, *slot, valuesArePointers);
    }
    error = EnsureTileIsPixmap(gc, error);
    if (gc->funcs && gc->funcs->ChangeGCProc) gc->funcs->ChangeGCProc(gc, mask);
    return error;
}

// The caller must supply as many values as the mask has bits. A 32-bit mask cannot ask for more
// than the 32 slots of the local array.
int ChangeGC(GCPtr gc, Mask mask, CARD32 *values) {
    // The id form reads 32-bit slots; widen them for ChangeGCValues.
    int n = __builtin_popcount(mask);
    ChangeGCVal local[32];
    for (int i = 0; i < n; i++) local[i].val = values[i];
    return ChangeGCValues(gc, mask, local, FALSE);
}

// Returns a GC that holds its own references to the startup font and the default stipple, or null
// with the reason in status. Those references are taken before the back end is called, because a
// failure goes through FreeGC, which drops one of each.
GCPtr CreateGC(DrawablePtr drawable, Mask mask, CARD32 *values, int *status) {
    ScreenPtr screen = drawable->screen;
    GCPtr gc = AllocateGC(screen);
    if (!gc) {
        *status = BadAlloc;
        return nullptr;
    }
    InitGCDefaults(gc, screen, drawable->depth);
    if (mask & GCForeground) {
        // No tile at all, so that the foreground becomes the tile pixel.
        gc->pixelTile = 0;
        gc->tile.pixmap = nullptr;
    }
    gc->font = startupFont;
    if (gc->font) gc->font->refcnt++;
    gc->stipple = screen->defaultStipple;
    if (gc->stipple) gc->stipple->refcnt++;
    gc->serial = GCSerialChanged;

    *status = Success;
    // A screen without GC support makes none.
    if (!screen->CreateGCProc || !screen->CreateGCProc(gc))
        *status = BadAlloc;
    else if (mask)
        *status = ChangeGC(gc, mask, values);
    if (*status != Success) {
        // If creation stopped before the foreground was applied, the GC is still marked as having
        // no tile. It goes back to a pixel tile so that teardown does not meet a pixmap tile that
        // is null.
        if (!gc->pixelTile && !gc->tile.pixmap) gc->pixelTile = 1;
        FreeGC(gc, 0);
        return nullptr;
    }
    return gc;
}

// Makes a GC for internal drawing, for a pool slot or for a borrower the pool cannot serve. It
// gets no default stipple: MakeDefaultStipple itself draws with a scratch GC before that stipple
// exists.
static GCPtr MakeScratchGC(ScreenPtr screen, unsigned depth) {
    GCPtr gc = AllocateGC(screen);
    if (!gc) return nullptr;
    InitGCDefaults(gc, screen, depth);
    gc->serial = 0;
    gc->stipple = nullptr;
    gc->font = startupFont;
    if (gc->font) gc->font->refcnt++;
    if (!screen->CreateGCProc || !screen->CreateGCProc(gc)) {
        FreeGC(gc, 0);
        return nullptr;
    }
    return gc;
}

// Pixmaps and the font are shared by adding references, while a dash list is duplicated because
// each GC releases its own. Both GCs must have the same screen and depth, which ProcCopyGC checks
// beforehand. Unlike ChangeGCValues, the loop goes on after an error, so the remaining attributes
// are still copied and the error is returned at the end.
int CopyGC(GCPtr src, GCPtr dst, Mask mask) {
    if (src == dst) return Success;
    dst->serial |= GCSerialChanged;
    dst->changedBits |= mask;
    int error = Success;
    for (Mask rest = mask; rest;) {
        Mask bit = rest & (~rest + 1);
        rest &= ~bit;
        switch (bit) {
        case GCFunction: dst->function = src->function; break;
        case GCPlaneMask: dst->planeMask = src->planeMask; break;
        case GCForeground: dst->fgPixel = src->fgPixel; break;
        case GCBackground: dst->bgPixel = src->bgPixel; break;
        case GCLineWidth: dst->lineWidth = src->lineWidth; break;
        case GCLineStyle: dst->lineStyle = src->lineStyle; break;
        case GCCapStyle: dst->capStyle = src->capStyle; break;
        case GCJoinStyle: dst->joinStyle = src->joinStyle; break;
        case GCFillStyle: dst->fillStyle = src->fillStyle; break;
        case GCFillRule: dst->fillRule = src->fillRule; break;
        case GCTile: {
            // Tiles are compared by pixel or by pointer, depending on their kind. Leaving early
            // for equal ones is what allows the code below to release the old pixmap before it
            // references the new one, since the two are then known to differ. The stipple and font
            // cases rely on the same test.
            bool same = dst->pixelTile == src->pixelTile &&
                        (src->pixelTile ? dst->tile.pixel == src->tile.pixel
                                        : dst->tile.pixmap == src->tile.pixmap);
            if (same) break;
            if (!dst->pixelTile) ReleasePixmap(dst->tile.pixmap);
            dst->pixelTile = src->pixelTile;
            dst->tile = src->tile;
            if (!dst->pixelTile && dst->tile.pixmap) dst->tile.pixmap->refcnt++;
            break;
        }
        case GCStipple:
            if (dst->stipple == src->stipple) break;
            ReleasePixmap(dst->stipple);
            dst->stipple = src->stipple;
            if (dst->stipple) dst->stipple->refcnt++;
            break;
        case GCTileStipXOrigin: dst->tileStippleOrigin.x = src->tileStippleOrigin.x; break;
        case GCTileStipYOrigin: dst->tileStippleOrigin.y = src->tileStippleOrigin.y; break;
        case GCFont:
            if (dst->font == src->font) break;
            if (dst->font) CloseFont(dst->font, 0);
            dst->font = src->font;
            if (dst->font) dst->font->refcnt++;
            break;
        case GCSubwindowMode: dst->subwindowMode = src->subwindowMode; break;
        case GCGraphicsExposures: dst->graphicsExposures = src->graphicsExposures; break;
        case GCClipXOrigin: dst->clipOrigin.x = src->clipOrigin.x; break;
        case GCClipYOrigin: dst->clipOrigin.y = src->clipOrigin.y; break;
        case GCClipMask: dst->funcs->CopyClipProc(dst, src); break;
        case GCDashOffset: dst->dashOffset = src->dashOffset; break;
        case GCDashList:
            if (src->dashes == standardDashes) {
                if (OwnsDashes(dst)) xrelease(dst->dashes);
                dst->dashes = standardDashes;
                dst->dashCount = 2;
            } else {
                auto *copy = static_cast<uint8_t *>(xalloc(src->dashCount));
                // The old dashes stay in place when there is no memory. The break leaves only the
                // switch, so the loop continues with the next bit.
                if (!copy) {
                    lastErrorValue = 0;
                    error = BadAlloc;
                    break;
                }
                std::memcpy(copy, src->dashes, src->dashCount);
                if (OwnsDashes(dst)) xrelease(dst->dashes);
                dst->dashes = copy;
                dst->dashCount = src->dashCount;
            }
            break;
        case GCArcMode: dst->arcMode = src->arcMode; break;
        default:
            lastErrorValue = mask;
            error = BadValue;
            break;
        }
    }
    // The copied fill style may be Tiled while the destination has a pixel tile, so the same
    // conversion is needed as after a value change.
    error = EnsureTileIsPixmap(dst, error);
    if (dst->funcs && dst->funcs->CopyGCProc) dst->funcs->CopyGCProc(src, mask, dst);
    return error;
}

// Drops what the GC refers to and then the block itself. The private areas are part of that block,
// so DestroyGCProc has to run before the final xrelease. The failing creation paths also come here
// with a GC that is only partly set up.
int FreeGC(pointer value, XID) {
    auto *gc = static_cast<GCPtr>(value);
    if (gc->font) CloseFont(gc->font, 0);
    // A GC whose back end refused it has no function table.
    if (gc->funcs) gc->funcs->DestroyClipProc(gc);
    if (!gc->pixelTile) ReleasePixmap(gc->tile.pixmap);
    ReleasePixmap(gc->stipple);
    if (gc->funcs) gc->funcs->DestroyGCProc(gc);
    if (OwnsDashes(gc)) xrelease(gc->dashes);
    xrelease(gc);
    return Success;
}

// Gives the back end the changes gathered since the last validation and then forgets them. Storing
// the drawable's serial records what the GC was validated against, and any later attribute change
// sets GCSerialChanged on top of it.
void ValidateGCForDrawable(DrawablePtr drawable, GCPtr gc) {
    gc->funcs->ValidateGCProc(gc, gc->changedBits, drawable);
    gc->changedBits = 0;
    gc->serial = drawable->serial;
}

// All checks and the allocation come before the GC is touched, so a refused call leaves its old
// dashes and offset as they were.
int SetDashes(GCPtr gc, unsigned offset, unsigned count, const uint8_t *dashes) {
    // An empty list has no pattern to repeat.
    if (count == 0) {
        lastErrorValue = 0;
        return BadValue;
    }
    for (unsigned i = 0; i < count; i++) {
        if (dashes[i] == 0) {
            lastErrorValue = 0;
            return BadValue;
        }
    }
    // An odd list is stored twice; the count field holds at most 65535 bytes of it, and no
    // reader looks past dashCount.
    size_t stored = (count & 1) ? 2 * static_cast<size_t>(count) : count;
    // For example, 40001 dashes double to 80002 and are cut to 65535.
    if (stored > 0xffff) stored = 0xffff;
    auto *list = static_cast<uint8_t *>(xalloc(stored));
    if (!list) {
        lastErrorValue = 0;
        return BadAlloc;
    }
    // The index starts over at count, so 1, 2, 3 is stored as 1, 2, 3, 1, 2, 3. An odd list needs
    // two rounds before its on and off dashes repeat.
    for (size_t i = 0; i < stored; i++) list[i] = dashes[i % count];
    gc->serial |= GCSerialChanged;
    Mask noted = GCDashList;
    if (offset != gc->dashOffset) {
        gc->dashOffset = static_cast<uint16_t>(offset);
        noted |= GCDashOffset;
    }
    if (OwnsDashes(gc)) xrelease(gc->dashes);
    gc->dashes = list;
    gc->dashCount = static_cast<uint16_t>(stored);
    gc->changedBits |= noted;
    if (gc->funcs && gc->funcs->ChangeGCProc) gc->funcs->ChangeGCProc(gc, noted);
    return Success;
}

// Verifies the order the client promised by comparing neighbours, and returns the matching clip
// kind, or -1 when the promise is broken or the ordering is unknown. A list of zero or one
// rectangle satisfies every valid ordering.
int CheckRectangleOrder(int n, const RectangleRec *rects, int ordering) {
    if (ordering < 0 || ordering > 3) return -1;
    static const int kinds[4] = {CT_UNSORTED, CT_YSORTED, CT_YXSORTED, CT_YXBANDED};
    for (int i = 1; i < n; i++) {
        const RectangleRec &p = rects[i - 1], &r = rects[i];
        switch (ordering) {
        case 1:
            if (r.y < p.y) return -1;
            break;
        case 2:
            if (r.y < p.y || (r.y == p.y && r.x < p.x)) return -1;
            break;
        case 3:
            // A new band must start at or below the end of the previous one: after y 0 with height
            // 10, a y of 10 passes and 9 fails. Within a band the heights must be equal, and
            // rectangles may touch but not overlap in x. The sums are made in 32 bits so that they
            // cannot wrap.
            if (r.y != p.y) {
                if (static_cast<int32_t>(p.y) + p.height > r.y) return -1;
            } else if (r.height != p.height || static_cast<int32_t>(p.x) + p.width > r.x) {
                return -1;
            }
            break;
        default:
            break;
        }
    }
    return kinds[ordering];
}

int SetClipRectangles(GCPtr gc, int xOrigin, int yOrigin, int n, RectangleRec *rects,
                      int ordering) {
    // Wider clips than the back end's coordinates hold are clamped: wrapping would turn a
    // 32768-wide clip into one that shows nothing.
    for (int i = 0; i < n; i++) {
        // The limits are written into the caller's own array, so callers must expect it to change.
        if (rects[i].width > MaxClipExtent) rects[i].width = MaxClipExtent;
        if (rects[i].height > MaxClipExtent) rects[i].height = MaxClipExtent;
    }
    int kind = CheckRectangleOrder(n, rects, ordering);
    if (kind < 0) {
        lastErrorValue = static_cast<XID>(ordering);
        return BadMatch;
    }
    // An empty list goes to the back end as null but still with a rectangle kind, which keeps it
    // apart from CT_NONE, the absence of a clip. A non-empty copy is handed over to ChangeClipProc
    // and is not released here.
    RectangleRec *copy = nullptr;
    if (n > 0) {
        copy = static_cast<RectangleRec *>(xalloc(sizeof(RectangleRec) * static_cast<size_t>(n)));
        if (!copy) {
            lastErrorValue = 0;
            return BadAlloc;
        }
        std::memcpy(copy, rects, sizeof(RectangleRec) * static_cast<size_t>(n));
    }
    gc->serial |= GCSerialChanged;
    gc->clipOrigin = {static_cast<int16_t>(xOrigin), static_cast<int16_t>(yOrigin)};
    gc->changedBits |= GCClipXOrigin | GCClipYOrigin;
    gc->funcs->ChangeClipProc(gc, kind, copy, n);
    if (gc->funcs->ChangeGCProc)
        gc->funcs->ChangeGCProc(gc, GCClipXOrigin | GCClipYOrigin | GCClipMask);
    return Success;
}

// ---------------------------------------------------------------------------------------------
// Scratch GCs and the default stipple.

Bool CreateScratchGCs(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    screen->scratchGCsInUse = 0;
    // Slot 0 is for depth 1 and the others follow allowedDepths, so slot 3 serves
    // allowedDepths[2]. A depth that finds no slot is served by a GC that TakeScratchGC makes on
    // demand.
    int slots = 1 + screen->numDepths;
    if (slots > MAXSCRATCHGCS) slots = MAXSCRATCHGCS;
    for (int i = 0; i < slots; i++) {
        unsigned depth = i == 0 ? 1 : screen->allowedDepths[i - 1].depth;
        GCPtr gc = MakeScratchGC(screen, depth);
        if (!gc) {
            while (--i >= 0) {
                FreeGC(screen->scratchGCs[i], 0);
                screen->scratchGCs[i] = nullptr;
            }
            // With all bits set no slot counts as free, so TakeScratchGC makes separate GCs
            // instead.
            screen->scratchGCsInUse = ~0u;
            return FALSE;
        }
        gc->graphicsExposures = 0;
        screen->scratchGCs[i] = gc;
    }
    // TakeScratchGC and FreeScratchGCs walk the whole array, so the unused slots have to be null.
    for (int i = slots; i < MAXSCRATCHGCS; i++) screen->scratchGCs[i] = nullptr;
    return TRUE;
}

void FreeScratchGCs(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    for (GCPtr &gc : screen->scratchGCs) {
        if (gc) FreeGC(gc, 0);
        gc = nullptr;
    }
    screen->scratchGCsInUse = ~0u;
}

// What a borrower may have given a scratch GC that holds references or device state: the
// clip, tile, stipple, font and dashes go when it comes back, so that no later borrower
// inherits them and nothing stays referenced by an idle GC.
static void DropBorrowedState(GCPtr gc) {
    if (gc->clipKind != CT_NONE) gc->funcs->ChangeClipProc(gc, CT_NONE, nullptr, 0);
    if (!gc->pixelTile) ReleasePixmap(gc->tile.pixmap);
    gc->pixelTile = 1;
    gc->tile.pixel = 0;
    ReleasePixmap(gc->stipple);
    // This function runs when a GC is returned and again when it is next borrowed, so released
    // pointers must be cleared or the second run would release them twice.
    gc->stipple = nullptr;
    if (gc->font) CloseFont(gc->font, 0);
    gc->font = nullptr;
    gc->dashOffset = 0;
    if (OwnsDashes(gc)) xrelease(gc->dashes);
    gc->dashes = standardDashes;
    gc->dashCount = 2;
}

// Writes the fields directly instead of going through ChangeGCValues, so it has to mark all bits
// as changed for the next validation to pick up the new values.
static void ResetScratchGC(GCPtr gc) {
    gc->function = 3;
    gc->planeMask = ~0u;
    gc->serial = 0;
    gc->fgPixel = 0;
    gc->bgPixel = 1;
    gc->lineWidth = 0;
    gc->lineStyle = 0;
    gc->capStyle = 1;
    gc->joinStyle = 0;
    gc->fillStyle = 0;
    gc->fillRule = 0;
    gc->arcMode = 0; // Chord
    gc->tileStippleOrigin = {0, 0};
    gc->subwindowMode = 0;
    gc->graphicsExposures = 0;
    gc->clipOrigin = {0, 0};
    DropBorrowedState(gc);
    gc->changedBits = GCAllBits;
}

// Lends the first free pooled GC of the wanted depth, or makes one outside the pool; the result is
// null if that fails too. A pooled GC comes without a font or stipple, so a borrower that needs
// one must set it. The borrower validates the GC before drawing and hands it back through
// ReturnScratchGC.
GCPtr TakeScratchGC(unsigned depth, ScreenPtr screen) {
    for (int i = 0; i < MAXSCRATCHGCS; i++) {
        GCPtr gc = screen->scratchGCs[i];
        CARD32 bit = 1u << i;
        if (!gc || gc->depth != depth || (screen->scratchGCsInUse & bit)) continue;
        screen->scratchGCsInUse |= bit;
        ResetScratchGC(gc);
        return gc;
    }
    GCPtr gc = MakeScratchGC(screen, depth);
    if (gc) gc->graphicsExposures = 0;
    return gc;
}

// The pointer itself tells where the GC came from. One found in the pool is stripped and its bit
// cleared, so slot 2 clears the value 4; one that is not found was made on demand and is freed.
void ReturnScratchGC(GCPtr gc) {
    ScreenPtr screen = gc->screen;
    for (int i = 0; i < MAXSCRATCHGCS; i++) {
        if (screen->scratchGCs[i] == gc) {
            DropBorrowedState(gc);
            screen->scratchGCsInUse &= ~(1u << i);
            return;
        }
    }
    FreeGC(gc, 0);
}

// Fills a depth-1 pixmap with ones and keeps it as the stipple that CreateGC gives to new GCs. The
// screen's field is set only after the drawing is done, so a failure leaves it unchanged.
Bool MakeDefaultStipple(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    uint16_t width = 16, height = 16;
    if (screen->QueryBestSizeProc) screen->QueryBestSizeProc(2, &width, &height, screen);
    PixmapPtr pixmap = screen->CreatePixmapProc(screen, width, height, 1);
    if (!pixmap) return FALSE;
    GCPtr gc = TakeScratchGC(1, screen);
    if (!gc) {
        ReleasePixmap(pixmap);
        return FALSE;
    }
    ChangeGCVal v[3];
    v[0].val = 3;
    v[1].val = 1;
    v[2].val = 0;
    ChangeGCValues(gc, GCFunction | GCForeground | GCFillStyle, v, FALSE);
    ValidateGCForDrawable(&pixmap->drawable, gc);
    RectangleRec rect = {0, 0, width, height};
    gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &rect);
    ReturnScratchGC(gc);
    screen->defaultStipple = pixmap;
    return TRUE;
}

// Gives up the screen's own reference only. GCs that still use the stipple hold references of
// their own.
void DropDefaultStipple(int screenIndex) {
    ScreenPtr screen = screenInfo.screens[screenIndex];
    ReleasePixmap(screen->defaultStipple);
    screen->defaultStipple = nullptr;
}

void ResetGCPrivateCount() {
    gcPrivateCount = 0;
}

// Indices count up from 0 and start again after ResetGCPrivateCount, so an index kept across a
// reset may be handed out a second time.
int NewGCPrivateIndex() {
    return gcPrivateCount++;
}
