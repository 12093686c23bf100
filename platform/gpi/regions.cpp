// Region handles, clip regions, visibility queries and the graphics-engine entry.
#include "gpi_internal.h"

#include <algorithm>
#include <cstdint>

namespace halo::gpi {

namespace {

// Keeps clip and drawing regions behind handles: callers build, combine, move and measure them,
// attach one to a presentation space as its clip, and ask what is visible. Every entry takes the
// lock, resolves its handles and then works on the Region inside the RegionObj; code that changes
// that Region in place calls touchRegion afterwards. A clip is linked from both sides, through the
// space's clip and the region's clipOf, and both destroy calls refuse a region while that link
// exists. GreEntry works from a device context instead of a space, but shares the rectangle query
// with GpiQueryRegionRects.
Region fromRectls(LONG n, const RECTL *r) {
    std::vector<Rect> v;
    for (LONG i = 0; i < n; i++)
        if (r[i].xLeft < r[i].xRight && r[i].yBottom < r[i].yTop)
            v.push_back(Rect{r[i].xLeft, r[i].yBottom, r[i].xRight, r[i].yTop});
    return Region::FromRects(v);
}

// The region of a handle; reports PMERR_INV_HRGN when it is not one.
RegionObj *checkRegion(HRGN h) {
    RegionObj *r = findRegion(h);
    if (!r) gfx::reportError(PMERR_INV_HRGN, "invalid region handle");
    return r;
}

// Goes by the number of rectangles held: none, exactly one, or more. The region calls that return
// a LONG hand this value back.
LONG complexity(const Region &r) {
    if (r.Empty()) return RGN_NULL;
    return r.Rects().size() == 1 ? RGN_RECT : RGN_COMPLEX;
}

// Rectangles in the asked order, clipped to the bound when one is given.
bool queryRects(const Region &reg, const RECTL *bound, RGNRECT *ctl, RECTL *out) {
    // ircStart counts from 1, so 0 is refused here; the loop below would otherwise start at index
    // -1.
    if (!ctl || ctl->ircStart < 1) return false;
    std::vector<Rect> v;
    for (const Rect &r : reg.Rects()) {
        Rect c = bound
                     ? intersect(r, Rect{bound->xLeft, bound->yBottom, bound->xRight, bound->yTop})
                     : r;
        // Rectangles wholly outside the bound are dropped before numbering, so ircStart and the
        // counts refer to the clipped list.
        if (!c.Empty()) v.push_back(c);
    }
    // Y grows upwards, so top to bottom means descending y0. A direction other than the four known
    // ones sorts left to right, bottom to top.
    bool topDown =
        ctl->ulDirection == RECTDIR_LFRT_TOPBOT || ctl->ulDirection == RECTDIR_RTLF_TOPBOT;
    bool leftRight =
        ctl->ulDirection != RECTDIR_RTLF_TOPBOT && ctl->ulDirection != RECTDIR_RTLF_BOTTOP;
    std::stable_sort(v.begin(), v.end(), [&](const Rect &a, const Rect &b) {
        if (a.y0 != b.y0) return topDown ? a.y0 > b.y0 : a.y0 < b.y0;
        return leftRight ? a.x0 < b.x0 : a.x0 > b.x0;
    });
    // With crc 0 the call only counts: it reports the full number of rectangles, ignores ircStart
    // and needs no output array.
    if (ctl->crc == 0) {
        ctl->crcReturned = ULONG(v.size());
        return true;
    }
    if (!out) return false;
    ULONG given = 0;
    // With 5 rectangles, ircStart 4 and crc 3, indexes 3 and 4 are copied and crcReturned becomes
    // 2. A start beyond the end succeeds with 0, which lets a caller page until nothing comes
    // back.
    for (size_t i = ctl->ircStart - 1; i < v.size() && given < ctl->crc; i++, given++)
        out[given] = RECTL{v[i].x0, v[i].y0, v[i].x1, v[i].y1};
    ctl->crcReturned = given;
    return true;
}

// Works from the device context alone, so the clip region of an attached space is not applied
// here.
Region dcVisible(DC *dc) {
    switch (dc->kind) {
        case DCKind::Window: {
            Region v;
            gfx::queryWindowSurface(dc->hwnd, nullptr, nullptr, nullptr, nullptr, &v);
            return v;
        }
        case DCKind::Screen:
            return Region(Rect{0, 0, gfx::displayProfile().width, gfx::displayProfile().height});
        case DCKind::Memory:
            // A memory context has no area of its own; without a space that holds a bitmap the
            // result is an empty region.
            if (dc->ps && dc->ps->bitmap)
                return Region(Rect{0, 0, dc->ps->bitmap->width, dc->ps->bitmap->height});
            return Region();
    }
    TIV_UNREACHABLE(); // every kind returns above
    return Region();
}

} // namespace

} // namespace halo::gpi

using namespace halo::gpi;
using halo::gfx::Lock;

extern "C" {

HRGN APIENTRY GpiCreateRegion(HPS hps, LONG lCount, PRECTL arcl) {
    Lock lock;
    if (!checkPS(hps)) return RGN_ERROR;
    // A count of 0 is valid even with a null array and gives a region without rectangles. Inverted
    // or zero-width entries are not errors either; fromRectls skips them.
    if (lCount < 0 || (lCount && !arcl))
        return fail<HRGN>(PMERR_INV_PARAMETER, "invalid rectangles", RGN_ERROR);
    return createRegionObject(fromRectls(lCount, arcl))->handle;
}

BOOL APIENTRY GpiDestroyRegion(HPS hps, HRGN hrgn) {
    Lock lock;
    if (!checkPS(hps)) return FALSE;
    RegionObj *r = checkRegion(hrgn);
    if (!r) return FALSE;
    // The space still points at this object through its clip, so deleting it now would leave that
    // pointer dangling. Selecting another clip, or none, releases it.
    if (r->clipOf) return fail<BOOL>(PMERR_REGION_IS_CLIP_REGION, "region is a clip region", FALSE);
    deleteRegionObject(r);
    return TRUE;
}

BOOL APIENTRY GpiSetRegion(HPS hps, HRGN hrgn, LONG lCount, PRECTL arcl) {
    Lock lock;
    if (!checkPS(hps)) return FALSE;
    RegionObj *r = checkRegion(hrgn);
    if (!r) return FALSE;
    if (lCount < 0 || (lCount && !arcl))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid rectangles", FALSE);
    // Only the contents are replaced; the object, its handle and any clip link stay as they were.
    r->region = fromRectls(lCount, arcl);
    touchRegion(r);
    return TRUE;
}

LONG APIENTRY GpiCombineRegion(HPS hps, HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, LONG lMode) {
    Lock lock;
    if (!checkPS(hps)) return RGN_ERROR;
    RegionObj *d = findRegion(hrgnDest), *a = findRegion(hrgnSrc1);
    // CRGN_COPY ignores the second source, so its handle may be anything, including 0.
    RegionObj *b = lMode == CRGN_COPY ? nullptr : findRegion(hrgnSrc2);
    if (!d || !a || (lMode != CRGN_COPY && !b))
        return fail<LONG>(PMERR_INV_HRGN, "invalid region handle", RGN_ERROR);
    // The result is built apart from the destination, so the destination may also be a source, and
    // an unknown mode leaves it unchanged.
    Region out;
    switch (lMode) {
        case CRGN_OR:
            out = a->region.Union(b->region);
            break;
        case CRGN_COPY:
            out = a->region;
            break;
        case CRGN_XOR:
            out = a->region.Xor(b->region);
            break;
        case CRGN_AND:
            out = a->region.Intersect(b->region);
            break;
        case CRGN_DIFF:
            out = a->region.Subtract(b->region);
            break;
        default:
            return fail<LONG>(PMERR_INV_PARAMETER, "invalid combine mode", RGN_ERROR);
    }
    d->region = out;
    touchRegion(d);
    return complexity(out);
}

// A zero hrgn removes the clip. A region may clip one space at a time, though selecting the
// space's current clip again is accepted.
LONG APIENTRY GpiSetClipRegion(HPS hps, HRGN hrgn, PHRGN phrgnOld) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return RGN_ERROR;
    RegionObj *r = nullptr;
    if (hrgn) {
        r = checkRegion(hrgn);
        if (!r) return RGN_ERROR;
        if (r->clipOf && r->clipOf != ps)
            return fail<LONG>(PMERR_REGION_IS_CLIP_REGION, "region is another space's clip",
                              RGN_ERROR);
    }
    // The old clip region goes back to the caller as an ordinary region.
    if (phrgnOld) *phrgnOld = ps->clip ? ps->clip->handle : 0;
    // The old link is cleared before the new one is set. If the same region is selected again, the
    // reverse order would leave clipOf null on a region still in use, and it could then be
    // destroyed.
    if (ps->clip) ps->clip->clipOf = nullptr;
    ps->clip = r;
    if (r) r->clipOf = ps;
    // Without a clip region the answer is RGN_RECT, not RGN_NULL, because nothing is clipped away.
    return r ? complexity(r->region) : RGN_RECT;
}

BOOL APIENTRY GpiOffsetRegion(HPS hps, HRGN hrgn, PPOINTL pptlOffset) {
    Lock lock;
    if (!checkPS(hps)) return FALSE;
    RegionObj *r = checkRegion(hrgn);
    if (!r) return FALSE;
    if (!pptlOffset) return fail<BOOL>(PMERR_INV_PARAMETER, "no offset", FALSE);
    // Checking the bounds covers every rectangle inside them, and happens before anything moves,
    // so a refused offset leaves the region intact. An empty region has no coordinates to overflow
    // and skips the check.
    if (!r->region.Empty()) {
        Rect b = r->region.Bounds();
        auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        // The sums are made in 64 bits: an x1 of 2147483600 moved by 100 gives 2147483700, above
        // the 32-bit maximum of 2147483647, and is refused.
        if (!fits(int64_t(b.x0) + pptlOffset->x) || !fits(int64_t(b.x1) + pptlOffset->x) ||
            !fits(int64_t(b.y0) + pptlOffset->y) || !fits(int64_t(b.y1) + pptlOffset->y))
            return fail<BOOL>(PMERR_INV_PARAMETER, "offset leaves the coordinate range", FALSE);
    }
    r->region.Offset(pptlOffset->x, pptlOffset->y);
    touchRegion(r);
    return TRUE;
}

BOOL APIENTRY GpiQueryRegionRects(HPS hps, HRGN hrgn, PRECTL prclBound, PRGNRECT ctl,
                                  PRECTL prclRect) {
    Lock lock;
    if (!checkPS(hps)) return FALSE;
    RegionObj *r = checkRegion(hrgn);
    if (!r) return FALSE;
    if (!queryRects(r->region, prclBound, ctl, prclRect))
        return fail<BOOL>(PMERR_INV_PARAMETER, "invalid query", FALSE);
    return TRUE;
}

// prclBound is purely an output here, unlike in GpiQueryRegionRects, where it limits the query.
LONG APIENTRY GpiQueryRegionBox(HPS hps, HRGN hrgn, PRECTL prclBound) {
    Lock lock;
    if (!checkPS(hps)) return RGN_ERROR;
    RegionObj *r = checkRegion(hrgn);
    if (!r) return RGN_ERROR;
    if (!prclBound) return fail<LONG>(PMERR_INV_PARAMETER, "no rectangle", RGN_ERROR);
    Rect b = r->region.Bounds();
    *prclBound = RECTL{b.x0, b.y0, b.x1, b.y1};
    return complexity(r->region);
}

LONG APIENTRY GpiRectVisible(HPS hps, PRECTL prcl) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return RVIS_ERROR;
    if (!prcl) return fail<LONG>(PMERR_INV_PARAMETER, "no rectangle", RVIS_ERROR);
    // Inclusive on all sides; the largest coordinate's pel has no exclusive edge above it.
    auto past = [](LONG a, LONG b) {
        // The sum is made in 64 bits so that adding 1 to the largest LONG cannot overflow before
        // it is capped.
        return int32_t(std::min<int64_t>(int64_t(std::max(a, b)) + 1, INT32_MAX));
    };
    // Corners may come in either order: xLeft 9 and xRight 3 become x0 3 and x1 10. A rectangle
    // whose corners coincide still covers one pel.
    Rect q{std::min(prcl->xLeft, prcl->xRight), std::min(prcl->yBottom, prcl->yTop),
           past(prcl->xLeft, prcl->xRight), past(prcl->yBottom, prcl->yTop)};
    return visibleDeviceRegion(ps).Classify(q);
}

// ulFunction decides which structure pArgs is cast to, so the caller must pass the one that
// belongs to that number.
LONG APIENTRY GreEntry(HDC hdc, ULONG ulFunction, PVOID pArgs) {
    Lock lock;
    DC *dc = findDC(hdc);
    if (!dc) return fail<LONG>(PMERR_INV_HDC, "invalid device-context handle", GRE_ERROR);
    if (!pArgs) return fail<LONG>(PMERR_INV_PARAMETER, "no arguments", GRE_ERROR);
    switch (ulFunction) {
        case NGreGetClipRects: {
            auto *a = static_cast<GREGETCLIPRECTS *>(pArgs);
            if (!queryRects(dcVisible(dc), a->prclBound, a->prgnrcControl, a->prclRects))
                return fail<LONG>(PMERR_INV_PARAMETER, "invalid query", GRE_ERROR);
            return GRE_OK;
        }
        case NGreCopyClipRegion: {
            auto *a = static_cast<GRECOPYCLIPREGION *>(pArgs);
            // The destination must already exist; its former contents are replaced by the visible
            // region, cut to the bound if there is one.
            RegionObj *r = checkRegion(a->hrgnDest);
            if (!r) return GRE_ERROR;
            Region v = dcVisible(dc);
            if (a->prclBound)
                v = v.Intersect(Rect{a->prclBound->xLeft, a->prclBound->yBottom,
                                     a->prclBound->xRight, a->prclBound->yTop});
            r->region = v;
            touchRegion(r);
            return GRE_OK;
        }
        case NGreQueryPaletteRealization: {
            auto *a = static_cast<GREPALREALIZATION *>(pArgs);
            if (a->ulCount && !a->aulResult)
                return fail<LONG>(PMERR_INV_PARAMETER, "no result array", GRE_ERROR);
            Palette *p = dc->ps ? dc->ps->palette : nullptr;
            for (ULONG i = 0; i < a->ulCount; i++) {
                // Without an explicit entry the index maps to itself modulo 256: ulStart 254 with
                // a count of 4 yields 254, 255, 0 and 1.
                ULONG idx = a->ulStart + i, phys = idx & 0xFF;
                // The top byte of an entry holds its flags. An explicit entry names a physical
                // slot in its low byte, so one ending in 0x11 yields 17 wherever it stands in the
                // palette.
                if (p && idx < p->entries.size() && ((p->entries[idx] >> 24) & PC_EXPLICIT))
                    phys = p->entries[idx] & 0xFF;
                a->aulResult[i] = phys;
            }
            return GRE_OK;
        }
        default:
            return fail<LONG>(PMERR_INV_PARAMETER, "unknown engine function", GRE_ERROR);
    }
}

} // extern "C"

namespace halo::gfx {

// Copies the region out under the lock, so the caller's copy does not depend on the handle
// afterwards. An unknown handle returns false without reporting an error and leaves out untouched.
bool regionFromHandle(HRGN hrgn, Region *out) {
    Lock lock;
    RegionObj *r = halo::gpi::findRegion(hrgn);
    if (!r) return false;
    *out = r->region;
    return true;
}

bool setHandleRegion(HRGN hrgn, const Region &region) {
    Lock lock;
    RegionObj *r = halo::gpi::findRegion(hrgn);
    if (!r) return false;
    r->region = region;
    touchRegion(r);
    return true;
}

HRGN createRegionHandle(const Region &region) {
    Lock lock;
    return halo::gpi::createRegionObject(region)->handle;
}

bool destroyRegionHandle(HRGN hrgn) {
    Lock lock;
    RegionObj *r = halo::gpi::findRegion(hrgn);
    // A region in use as a clip is refused as in GpiDestroyRegion, but both failures are silent
    // here.
    if (!r || r->clipOf) return false;
    halo::gpi::deleteRegionObject(r);
    return true;
}

} // namespace halo::gfx
