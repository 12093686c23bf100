// Bitmaps as objects: creation, selection into a space, parameters, set ids, pattern sets.
#include "gpi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace halo::gpi;
using halo::gfx::Lock;
using halo::gfx::reportError;

extern "C" {

// Keeps bitmaps in a handle table and links them to presentation spaces, either as the selected
// bitmap of a memory device or as a pattern set under a local id. The table owns the objects;
// spaces hold plain pointers to them. Those links are recorded in selectedIn and setIdRefs, which
// GpiDeleteBitmap consults, so code that adds or drops a link must update them too. Creation can
// also fill a new bitmap through setBitsInto.
HBITMAP APIENTRY GpiCreateBitmap(HPS hps, PBITMAPINFOHEADER2 pbmpNew, ULONG flOptions,
                                 PBYTE pbInitData, PBITMAPINFO2 pbmiInfoTable) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return 0;
    if (!pbmpNew || pbmpNew->cbFix < 16)
        return fail<HBITMAP>(PMERR_INV_PARAMETER, "invalid bitmap header", 0);
    ULONG cx = pbmpNew->cx, cy = pbmpNew->cy;
    int bits = pbmpNew->cBitCount;
    if (pbmpNew->cPlanes != 1 || (bits != 1 && bits != 4 && bits != 8))
        return fail<HBITMAP>(PMERR_INV_BITMAP_FORMAT, "unsupported bitmap format", 0);
    if (cx == 0 || cy == 0) return fail<HBITMAP>(PMERR_INV_PARAMETER, "empty bitmap", 0);
    // Bitmaps of 4 bits are stored one pel to a byte like those of 8 bits; only 1-bit ones are
    // packed. The requested depth stays in b->bits.
    int storeBits = bits == 1 ? 1 : 8;
    // Rows are padded to 4 bytes: a width of 33 gives 8 bytes at 1 bit and 36 bytes otherwise.
    uint64_t stride = storeBits == 1 ? ((uint64_t(cx) + 31) / 32) * 4 : (uint64_t(cx) + 3) & ~3ull;
    // The two side limits are tested first, so the product is formed only from small factors and
    // cannot wrap.
    if (cx > 32767 || cy > 32767 || stride * cy > (uint64_t(256) << 20))
        return fail<HBITMAP>(PMERR_INSUFFICIENT_MEMORY, "bitmap too large", 0);
    Tables &t = tables();
    // A limit of zero or less means that the number of bitmaps is not restricted.
    if (t.bitmapLimit > 0 && int32_t(t.bitmaps.size()) >= t.bitmapLimit)
        return fail<HBITMAP>(PMERR_BITMAP_HANDLES_EXHAUSTED, "no more bitmap handles", 0);
    auto b = std::make_unique<Bitmap>();
    b->handle = newHandle();
    b->width = int32_t(cx);
    b->height = int32_t(cy);
    b->bits = bits;
    b->data.assign(size_t(stride * cy), 0);
    b->surf = Surface{b->data.data(), int32_t(stride), b->width,
                      b->height,      storeBits,       uint8_t(bits == 4 ? 0x0F : 0xFF)};
    // The raw pointer is taken before ownership moves to the table; the object itself stays where
    // it is, so the pointer remains good.
    Bitmap *bp = b.get();
    t.bitmaps[bp->handle] = std::move(b);
    if ((flOptions & CBM_INIT) && pbInitData && pbmiInfoTable) {
        // The result is not examined: when the initial bits are refused, the handle is still
        // returned and the bitmap keeps its zeroed pels.
        setBitsInto(ps, bp, 0, bp->height, pbInitData, pbmiInfoTable);
    }
    return bp->handle;
}

BOOL APIENTRY GpiDeleteBitmap(HBITMAP hbm) {
    Lock lock;
    Bitmap *b = findBitmap(hbm);
    if (!b) return fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    // Erasing destroys the object, which would leave the pointers in ps->bitmap or ps->setIds
    // dangling.
    if (b->selectedIn || b->setIdRefs)
        return fail<BOOL>(PMERR_BITMAP_IS_SELECTED, "bitmap is selected", FALSE);
    tables().bitmaps.erase(hbm);
    return TRUE;
}

HBITMAP APIENTRY GpiSetBitmap(HPS hps, HBITMAP hbm) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return HBM_ERROR;
    if (!ps->dc || ps->dc->kind != DCKind::Memory)
        return fail<HBITMAP>(PMERR_INV_HDC, "not a memory device", HBM_ERROR);
    Bitmap *b = nullptr;
    // A zero handle is valid and just deselects the current bitmap.
    if (hbm) {
        b = findBitmap(hbm);
        if (!b) return fail<HBITMAP>(PMERR_INV_HBITMAP, "invalid bitmap handle", HBM_ERROR);
        if (b->selectedIn && b->selectedIn != ps)
            return fail<HBITMAP>(PMERR_BITMAP_IS_SELECTED, "bitmap selected elsewhere", HBM_ERROR);
    }
    HBITMAP old = ps->bitmap ? ps->bitmap->handle : 0;
    // The old link is cleared before the new one is set. When the same bitmap is selected again,
    // the reverse order would leave it marked as free while in use.
    if (ps->bitmap) ps->bitmap->selectedIn = nullptr;
    ps->bitmap = b;
    if (b) b->selectedIn = ps;
    return old;
}

BOOL APIENTRY GpiQueryBitmapParameters(HBITMAP hbm, PBITMAPINFOHEADER pbmpData) {
    Lock lock;
    Bitmap *b = findBitmap(hbm);
    if (!b) return fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (!pbmpData) return fail<BOOL>(PMERR_INV_PARAMETER, "no header", FALSE);
    pbmpData->cbFix = sizeof(BITMAPINFOHEADER);
    pbmpData->cx = USHORT(b->width);
    pbmpData->cy = USHORT(b->height);
    pbmpData->cPlanes = 1;
    pbmpData->cBitCount = USHORT(b->bits);
    return TRUE;
}

BOOL APIENTRY GpiQueryBitmapInfoHeader(HBITMAP hbm, PBITMAPINFOHEADER2 p) {
    Lock lock;
    Bitmap *b = findBitmap(hbm);
    if (!b) return fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (!p || p->cbFix < 16) return fail<BOOL>(PMERR_INV_PARAMETER, "invalid header", FALSE);
    BITMAPINFOHEADER2 h{};
    h.cbFix = 64;
    h.cx = ULONG(b->width);
    h.cy = ULONG(b->height);
    h.cPlanes = 1;
    h.cBitCount = USHORT(b->bits);
    h.cxResolution = h.cyResolution = 3780;
    ULONG n = std::min<ULONG>(p->cbFix, 64);
    // The first 4 bytes are skipped so that the caller's cbFix survives, and no more than cbFix
    // bytes are touched. A cbFix of 16 receives 12 bytes, ending with the bit count.
    std::memcpy(reinterpret_cast<BYTE *>(p) + 4, reinterpret_cast<BYTE *>(&h) + 4, n - 4);
    return TRUE;
}

BOOL APIENTRY GpiSetBitmapId(HPS hps, HBITMAP hbm, LONG lLcid) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    Bitmap *b = findBitmap(hbm);
    if (!b) return fail<BOOL>(PMERR_INV_HBITMAP, "invalid bitmap handle", FALSE);
    if (lLcid < 1 || lLcid > 254) return fail<BOOL>(PMERR_INV_LOCAL_ID, "invalid local id", FALSE);
    if (ps->setIds.count(lLcid)) return fail<BOOL>(PMERR_INV_LOCAL_ID, "local id in use", FALSE);
    ps->setIds[lLcid] = b;
    // A count and not a flag, because one bitmap may be registered under several ids or in several
    // spaces.
    b->setIdRefs++;
    return TRUE;
}

BOOL APIENTRY GpiDeleteSetId(HPS hps, LONG lLcid) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    auto it = ps->setIds.find(lLcid);
    if (it == ps->setIds.end()) return fail<BOOL>(PMERR_INV_LOCAL_ID, "local id not in use", FALSE);
    it->second->setIdRefs--;
    ps->setIds.erase(it);
    // The current pattern set must not go on naming an id that has just been removed.
    if (ps->areaSet == lLcid) ps->areaSet = LCID_DEFAULT;
    return TRUE;
}

BOOL APIENTRY GpiSetPatternSet(HPS hps, LONG lSet) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return FALSE;
    // The default set has no entry in setIds, so it is exempt from the lookup.
    if (lSet != LCID_DEFAULT && !ps->setIds.count(lSet))
        return fail<BOOL>(PMERR_INV_LOCAL_ID, "no such pattern set", FALSE);
    ps->areaSet = lSet;
    return TRUE;
}

LONG APIENTRY GpiQueryPatternSet(HPS hps) {
    Lock lock;
    PS *ps = checkPS(hps);
    return ps ? ps->areaSet : GPI_ALTERROR;
}

} // extern "C"
