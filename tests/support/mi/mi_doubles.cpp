// Doubles of the back end's region-handle hooks and the GC layer's ChangeGCValues /
// ValidateGCForDrawable; the allocator and log are the shared OS double's.

#include "mi/mi_doubles.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ddxhooks.h"
#include "font.h"
#include "gc.h"
#include "os_double.h"
#include "pixmap.h"
#include "screen.h"

namespace {
// Nothing here sets the two counters back, so a test compares a reading taken before its calls
// with one taken after.
long freeCalls = 0;
long initCalls = 0;

// A pixmap reference the GC gives up, as the GC layer drops it.
void releasePixmap(PixmapPtr pixmap) {
    // When the screen has a destroy hook, the reference is handed to it and the count is not
    // touched here. Without a screen or hook the count drops by one and the pixmap's memory stays,
    // even at zero.
    ScreenPtr screen = pixmap->drawable.screen;
    if (screen && screen->DestroyPixmapProc)
        screen->DestroyPixmapProc(pixmap);
    else
        pixmap->refcnt--;
}
} // namespace

namespace mitest {
bool journalGCChanges = false;
// The journal is built on first use and returned by reference, so a test can clear it between
// cases; switching journalGCChanges off keeps what was recorded.
std::vector<GCChange> &gcJournal() {
    static std::vector<GCChange> journal;
    return journal;
}
} // namespace mitest

// Writes the handle fields without reading them, so it also works on a region whose memory was
// never set.
void hvInitRegionHrgn(RegionPtr region) {
    initCalls++;
    region->HVpPS = nullptr;
    region->HVnext = nullptr;
    region->HVprev = nullptr;
    region->HVhrgn = 0;
    region->HVvalid = 0;
    region->HVclipp = 0;
}

// Leaves HVpPS and the two links as they were. A second call on the same region changes nothing
// but the count.
void hvFreeRegionHrgn(RegionPtr region) {
    freeCalls++;
    region->HVhrgn = 0;
    region->HVvalid = 0;
    region->HVclipp = 0;
}

// The values are packed: one entry for each set bit of the mask, lowest bit first. Mask 0x5 takes
// values[0] for function and values[1] for fgPixel, with no gap for bit 0x2.
int ChangeGCValues(GCPtr gc, Mask mask, ChangeGCVal *values, Bool pointers) {
    // Sets the GC's serial apart from a drawable serial without the top bit: 1 becomes 0x80000001.
    // It stays so until ValidateGCForDrawable copies the drawable's serial.
    gc->serial |= 0x80000000u;
    if (mitest::journalGCChanges) {
        // Must come before the loop below, which clears the mask bit by bit; the number of set
        // bits is the number of values to copy.
        mitest::GCChange change{gc, mask, pointers, {}};
        for (int i = 0, n = __builtin_popcount(mask); i < n; i++)
            change.values.push_back(values[i]);
        mitest::gcJournal().push_back(std::move(change));
    }
    for (Mask bit = 1; mask; bit <<= 1) {
        if (!(mask & bit)) continue;
        mask &= ~bit;
        CARD32 v = values->val;
        pointer ptr = values->ptr;
        values++;
        switch (bit) {
            case 0x1:
                gc->function = static_cast<uint8_t>(v);
                break;
            case 0x2:
                gc->planeMask = v;
                break;
            case 0x4:
                gc->fgPixel = v;
                break;
            case 0x8:
                gc->bgPixel = v;
                break;
            case 0x10:
                gc->lineWidth = static_cast<uint16_t>(v);
                break;
            case 0x20:
                gc->lineStyle = v;
                break;
            case 0x40:
                gc->capStyle = v;
                break;
            case 0x80:
                gc->joinStyle = v;
                break;
            case 0x100:
                gc->fillStyle = v;
                break;
            case 0x200:
                gc->fillRule = v;
                break;
            // Pixmaps and fonts only in the pointer form; the id form needs the resource
            // database, which the rendering tests do not have.
            case 0x400:
                if (pointers) {
                    auto *pixmap = static_cast<PixmapPtr>(ptr);
                    // The new reference is taken before the old one is dropped. Setting the same
                    // pixmap again takes its count from 1 to 2 and back to 1, never through zero.
                    if (pixmap) pixmap->refcnt++;
                    // The tile holds a pixmap to give up only while pixelTile is 0; storing a
                    // pixmap clears that flag.
                    if (!gc->pixelTile && gc->tile.pixmap) releasePixmap(gc->tile.pixmap);
                    gc->pixelTile = 0;
                    gc->tile.pixmap = pixmap;
                }
                break;
            case 0x800:
                if (pointers) {
                    auto *pixmap = static_cast<PixmapPtr>(ptr);
                    if (pixmap) pixmap->refcnt++;
                    if (gc->stipple) releasePixmap(gc->stipple);
                    gc->stipple = pixmap;
                }
                break;
            case 0x1000:
                // Narrowing brings back the sign of an origin passed as 32 unsigned bits:
                // 0xffffffff is stored as -1.
                gc->tileStippleOrigin.x = static_cast<int16_t>(v);
                break;
            case 0x2000:
                gc->tileStippleOrigin.y = static_cast<int16_t>(v);
                break;
            case 0x4000:
                if (pointers) {
                    auto *font = static_cast<FontPtr>(ptr);
                    if (font) font->refcnt++;
                    if (gc->font) gc->font->refcnt--;
                    gc->font = font;
                }
                break;
            case 0x8000:
                gc->subwindowMode = v;
                break;
            case 0x10000:
                gc->graphicsExposures = v;
                break;
            default:
                break;
        }
        // Bits gather over several calls until validation. A bit is marked even where its case
        // stored nothing, as for a tile in the id form.
        gc->changedBits |= bit;
    }
    return 0;
}

void ValidateGCForDrawable(DrawablePtr drawable, GCPtr gc) {
    // The hook runs first because it is given the changed bits, which are cleared right after.
    if (gc->funcs && gc->funcs->ValidateGCProc)
        gc->funcs->ValidateGCProc(gc, gc->changedBits, drawable);
    gc->changedBits = 0;
    gc->serial = drawable->serial;
}

namespace mitest {
long freeHrgnCalls() {
    return freeCalls;
}
long initHrgnCalls() {
    return initCalls;
}
} // namespace mitest
