// Blits, bitmap bits in and out, GpiDrawBits and GpiImage.
#include "gpi_internal.h"

#include <cstring>

namespace halo::gpi {

// Moves pels between bitmaps, caller memory and drawing targets. Caller data passes through
// readHeader, which yields a full header and a colour table, and ValueMap or a local table then
// translates values where depths differ. GpiBitBlt and GpiDrawBits reduce their arguments to a
// target rectangle, a Source and a Pattern for rasterBlit, then report the area through damage;
// GpiImage paints spans instead. Points arrive in drawable coordinates, and the ox and oy offsets
// must be added before a surface is touched.
uint8_t nearestIndex(PS *ps, uint32_t rgb, int bits);

namespace {

int32_t strideOf(int32_t width, int bits) {
    // Rows end on a 32-bit boundary: 5 pels of 4 bits are 20 bits and take 4 bytes, 33 pels of 1
    // bit take 8. The product needs 64 bits, since 2^28 pels of 8 bits are already 2^31 bits.
    return int32_t(((int64_t(width) * bits + 31) / 32) * 4);
}

// Packed pels run from the high end of a byte. At 1 bit, x = 10 is in byte 1 after a shift by 5;
// at 4 bits, an even x is the upper half.
inline uint32_t getPel(const uint8_t *row, int32_t x, int bits) {
    switch (bits) {
        case 1:
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 4:
            return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        default:
            return row[x];
    }
}

// Counterpart of getPel with the same pel order. Only the bits of pel x change, so neighbours in
// the byte survive, and a value too large for a packed depth loses its upper bits.
inline void putPel(uint8_t *row, int32_t x, int bits, uint32_t v) {
    switch (bits) {
        case 1:
            if (v & 1)
                row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            else
                row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
            break;
        case 4:
            if (x & 1)
                row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F));
            else
                row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | (v & 0x0F) << 4);
            break;
        default:
            row[x] = uint8_t(v);
    }
}

// The header fields of a caller's BITMAPINFO2, however short its cbFix.
bool readHeader(const BITMAPINFO2 *info, BITMAPINFOHEADER2 *h, const uint32_t **table) {
    // The colour table follows the header: a longer cbFix than a header has would put it
    // anywhere.
    if (!info || info->cbFix < 16 || info->cbFix > sizeof(BITMAPINFOHEADER2)) return false;
    // Fields beyond a short cbFix must read as zero: with a cbFix of 16, the colour encoding is 0
    // and not stack contents.
    std::memset(h, 0, sizeof *h);
    std::memcpy(h, info, std::min<size_t>(info->cbFix, 64));
    int bits = h->cBitCount;
    // A plane count of 0 passes as well as 1; only larger counts are refused.
    if (h->cPlanes > 1 || (bits != 1 && bits != 4 && bits != 8)) return false;
    *table = reinterpret_cast<const uint32_t *>(reinterpret_cast<const BYTE *>(info) + info->cbFix);
    return true;
}

// True when the header's size can describe bits in memory: rows of at most 2^28 pels, so that
// strides and offsets stay within 32 bits.
bool sizeFits(const BITMAPINFOHEADER2 &h) {
    const ULONG lim = ULONG(1) << 28;
    return h.cx <= lim && h.cy <= lim;
}

// Maps values of `fromBits` data with colour table `table` into the space's values of the
// bitmap's depth: raw where the bit counts agree, else by nearest colour.
struct ValueMap {
    bool raw = true;
    uint8_t lut[256] = {};
    ValueMap(PS *ps, int fromBits, int toBits, const uint32_t *table, bool paletteIndices) {
        // On this path the table is not read, so data of the same depth, or data declared as
        // palette indices, need no valid colours in it.
        if (fromBits == toBits || paletteIndices) return;
        raw = false;
        int n = 1 << fromBits;
        // Looking up each possible value once keeps nearestIndex out of the loop over pels. The
        // top byte of a table entry is dropped, as only 24 bits carry colour.
        for (int i = 0; i < n; i++) lut[i] = nearestIndex(ps, table[i] & 0xFFFFFF, toBits);
    }
    uint32_t operator()(uint32_t v) const { return raw ? v : lut[v & 0xFF]; }
};

// The rectangle between two corners (the upper-right one made exclusive by `extra`), kept
// within 2^28 pels so that no offset added later can overflow.
Rect corners(const POINTL &a, const POINTL &b, int extra) {
    const int64_t lim = int64_t(1) << 28;
    auto c = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, -lim, lim)); };
    // The corners may come in any order. (10,5) and (2,20) with an extra of 1 give x from 2 to 11
    // and y from 5 to 21. The extra is added in 64 bits, before the clamp, so the largest LONG
    // does not wrap.
    return Rect{c(std::min(a.x, b.x)), c(std::min(a.y, b.y)),
                c(int64_t(std::max(a.x, b.x)) + extra), c(int64_t(std::max(a.y, b.y)) + extra)};
}

// Limits a lone corner like corners does. A size of at most 2^29 can then be added to it without
// leaving 32 bits.
POINTL clampPoint(const POINTL &p) {
    const LONG lim = LONG(1) << 28;
    return POINTL{std::clamp(p.x, -lim, lim), std::clamp(p.y, -lim, lim)};
}

} // namespace

// Copies rows from caller memory into a bitmap, buffer row r going to bitmap row start + r.
// Returns the rows stored, 0 when there is nothing to store, or GPI_ALTERROR. The buffer must hold
// as many rows as are copied, since the header's cy does not limit them.
LONG setBitsInto(PS *ps, Bitmap *bm, LONG start, LONG scans, const BYTE *buf,
                 const BITMAPINFO2 *info) {
    BITMAPINFOHEADER2 h;
    const uint32_t *table;
    if (!readHeader(info, &h, &table) || !sizeFits(h))
        return fail<LONG>(PMERR_INV_BITMAP_FORMAT, "invalid bitmap header", GPI_ALTERROR);
    if (start < 0 || scans < 0 || (scans && !buf))
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid scan range", GPI_ALTERROR);
    if (start >= bm->height || scans == 0) return 0;
    // Surplus rows are ignored: a bitmap of height 100 takes 10 of 20 rows from start 90.
    LONG rows = std::min<LONG>(scans, bm->height - start);
    int from = h.cBitCount, to = bm->bits;
    ValueMap map(ps, from, to, table, LONG(h.ulColorEncoding) == BCE_PALETTE);
    int32_t sstride = strideOf(int32_t(h.cx), from);
    // Narrow data leave the pels to their right unchanged, and wide data are cut at the bitmap's
    // edge.
    int32_t w = std::min<int32_t>(int32_t(h.cx), bm->width);
    for (LONG r = 0; r < rows; r++) {
        const uint8_t *src = buf + size_t(r) * sstride;
        uint8_t *dst = bm->surf.base + size_t(start + r) * bm->surf.stride;
        if (map.raw && from == bm->surf.bits && from == 8) {
            std::memcpy(dst, src, size_t(w));
        } else if (map.raw && from == 1 && bm->surf.bits == 1 && !(w & 7)) {
            // Whole bytes can be copied only when the width is a multiple of 8. With 12 pels, a
            // byte copy would also overwrite 4 pels outside the range, so that case goes pel by
            // pel.
            std::memcpy(dst, src, size_t(w / 8));
        } else {
            int storeBits = bm->surf.bits;
            // Pels are written at the storage depth, which is 8 for a 4-bit bitmap, while the map
            // has already produced values for the bitmap's own depth.
            for (int32_t x = 0; x < w; x++) putPel(dst, x, storeBits, map(getPel(src, x, from)));
        }
    }
    return rows;
}

} // namespace halo::gpi

using namespace halo::gpi;
using halo::gfx::Lock;

extern "C" {

LONG APIENTRY GpiSetBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                               PBITMAPINFO2 pbmiInfoTable) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ALTERROR;
    if (!ps->bitmap)
        return fail<LONG>(PMERR_NO_BITMAP_SELECTED, "no bitmap selected", GPI_ALTERROR);
    return setBitsInto(ps, ps->bitmap, lScanStart, lScans, pbBuffer, pbmiInfoTable);
}

// Reads rows of the selected bitmap into caller memory at the depth the header asks for. The
// header is both input and output: cBitCount chooses the format, while size and colour table are
// filled in. Behind the header there must be room for 2^cBitCount table entries.
LONG APIENTRY GpiQueryBitmapBits(HPS hps, LONG lScanStart, LONG lScans, PBYTE pbBuffer,
                                 PBITMAPINFO2 pbmiInfoTable) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ALTERROR;
    Bitmap *bm = ps->bitmap;
    if (!bm) return fail<LONG>(PMERR_NO_BITMAP_SELECTED, "no bitmap selected", GPI_ALTERROR);
    BITMAPINFOHEADER2 h;
    const uint32_t *ctab;
    if (!readHeader(pbmiInfoTable, &h, &ctab))
        return fail<LONG>(PMERR_INV_BITMAP_FORMAT, "invalid bitmap header", GPI_ALTERROR);
    if (lScanStart < 0 || lScans < 0)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid scan range", GPI_ALTERROR);
    int to = h.cBitCount, from = bm->bits;
    // The header learns the bitmap's size and the space's colours.
    pbmiInfoTable->cx = ULONG(bm->width);
    pbmiInfoTable->cy = ULONG(bm->height);
    uint32_t *table = reinterpret_cast<uint32_t *>(reinterpret_cast<BYTE *>(pbmiInfoTable) +
                                                   pbmiInfoTable->cbFix);
    int n = 1 << to;
    const uint32_t *rgb = rgbTableOf(ps, from);
    std::memcpy(table, rgb, size_t(n) * sizeof *table);
    // The header is complete by now, so a call without a buffer or with zero scans serves to ask
    // for size and colours.
    if (!pbBuffer || lScanStart >= bm->height || lScans == 0) return 0;
    LONG rows = std::min<LONG>(lScans, bm->height - lScanStart);
    // Values keep their index where the bit counts agree, else go to the nearest of the
    // colours just written to the header.
    bool raw = to == from || (from != 1 && to != 1 && to >= from);
    // Needed for a change to or from 1 bit and for 8 bits down to 4. Going from 4 to 8 bits keeps
    // the index, since each value fits.
    uint8_t lut[256];
    if (!raw) {
        int m = 1 << from;
        for (int v = 0; v < m; v++) {
            uint32_t want = rgb[v], best = 0, bestD = UINT32_MAX;
            for (int i = 0; i < n; i++) {
                uint32_t c = table[i];
                int dr = int(c >> 16 & 0xFF) - int(want >> 16 & 0xFF);
                int dg = int(c >> 8 & 0xFF) - int(want >> 8 & 0xFF);
                int db = int(c & 0xFF) - int(want & 0xFF);
                uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
                // The strict comparison keeps the lowest index among equally near colours. The
                // starting distance is above the largest possible one, 3 * 255 * 255, so the first
                // entry is always accepted.
                if (d < bestD) bestD = d, best = uint32_t(i);
            }
            lut[v] = uint8_t(best);
        }
    }
    int32_t dstride = strideOf(bm->width, to);
    for (LONG r = 0; r < rows; r++) {
        const uint8_t *src = bm->surf.base + size_t(lScanStart + r) * bm->surf.stride;
        uint8_t *dst = pbBuffer + size_t(r) * dstride;
        if (raw && to == 8 && bm->surf.bits == 8) {
            std::memcpy(dst, src, size_t(bm->width));
            // Clears the padding so that no old buffer contents remain: a width of 33 has a stride
            // of 36 and 3 bytes to clear.
            std::memset(dst + bm->width, 0, size_t(dstride - bm->width));
        } else if (raw && to == 1 && bm->surf.bits == 1) {
            // Both sides pad 1-bit rows to 32 bits by the same formula, so the whole stride can be
            // copied at once.
            std::memcpy(dst, src, size_t(dstride));
        } else {
            // The row is cleared first because putPel leaves padding and unused bits of the last
            // byte as they were.
            std::memset(dst, 0, size_t(dstride));
            uint32_t mask = (1u << to) - 1;
            for (int32_t x = 0; x < bm->width; x++) {
                uint32_t v = getPel(src, x, bm->surf.bits);
                putPel(dst, x, to, raw ? v & mask : lut[v & 0xFF]);
            }
        }
    }
    return rows;
}

// Points 0 and 1 span the target, point 2 is the source's corner, and an optional point 3 gives
// the source its own size. Parts without source pels are not drawn, and an empty result still
// counts as success.
LONG APIENTRY GpiBitBlt(HPS hpsTarget, HPS hpsSource, LONG lCount, PPOINTL aptlPoints, LONG lRop,
                        ULONG) {
    Lock lock;
    PS *ps = checkPS(hpsTarget);
    if (!ps) return GPI_ERROR;
    if (lRop < 0 || lRop > 255) return fail<LONG>(PMERR_INV_PARAMETER, "invalid ROP", GPI_ERROR);
    if (lCount < 2 || lCount > 4 || !aptlPoints)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid point count", GPI_ERROR);
    uint8_t rop = uint8_t(lRop);
    // Bit 2 of an index into the ROP's truth table is the pattern, bit 1 the source, bit 0 the
    // target. The source matters if the halves with S = 1 and S = 0 differ: 0xCC gives 0x33
    // against 0, while 0xF0 gives 0x30 on both sides.
    bool usesS = ((rop >> 2) & 0x33) != (rop & 0x33);
    PS *sps = nullptr;
    // The source handle is looked at only here, so a ROP such as 0xF0 works with any value in
    // hpsSource.
    if (usesS) {
        if (lCount < 3) return fail<LONG>(PMERR_INV_PARAMETER, "ROP needs a source", GPI_ERROR);
        sps = checkPS(hpsSource);
        if (!sps) return GPI_ERROR;
    }
    const Target *tp = getTarget(ps);
    if (!tp) {
        if (ps->dc && ps->dc->kind == DCKind::Window) return GPI_OK; // window gone: nothing
        return fail<LONG>(PMERR_NO_BITMAP_SELECTED, "nothing to draw into", GPI_ERROR);
    }
    const Target &t = *tp;
    Rect dev = corners(aptlPoints[0], aptlPoints[1], 0);
    if (dev.Empty()) return GPI_OK;
    Source src;
    if (usesS) {
        const Target *sp = getTarget(sps);
        if (!sp) {
            if (sps->dc && sps->dc->kind == DCKind::Window) return GPI_OK;
            return fail<LONG>(PMERR_NO_BITMAP_SELECTED, "source has no bitmap", GPI_ERROR);
        }
        const Target &st = *sp;
        bool srcMono = st.surf.bits == 1, dstMono = t.surf.bits == 1;
        if (!srcMono && dstMono)
            return fail<LONG>(PMERR_INCOMPATIBLE_BITMAP, "colour source into a 1-bit target",
                              GPI_ERROR);
        src.surf = &st.surf;
        if (srcMono && !dstMono) {
            // A 1-bit source has no colours of its own; they come from the image bundle of the
            // target space, not of the source space.
            src.mono = true;
            src.fg = colorIndex(ps, ps->image.color, t.mask);
            src.bg = colorIndex(ps, ps->image.backColor, t.mask);
        }
        POINTL s0 = clampPoint(aptlPoints[2]);
        bool stretch = false;
        // With three points, the source takes the target's size and the copy is one to one.
        Rect sdev{s0.x, s0.y, s0.x + (dev.x1 - dev.x0), s0.y + (dev.y1 - dev.y0)};
        if (lCount == 4) {
            sdev = corners(aptlPoints[2], aptlPoints[3], 0);
            if (sdev.Empty()) return GPI_OK;
            // Four points with equal sizes are treated as a plain copy, which clips exactly
            // instead of by proportion.
            stretch = sdev.x1 - sdev.x0 != dev.x1 - dev.x0 || sdev.y1 - sdev.y0 != dev.y1 - dev.y0;
        }
        if (stretch) {
            // The source must lie inside the source drawable.
            if (intersect(sdev, st.bounds) != sdev) {
                Rect in = intersect(sdev, st.bounds);
                if (in.Empty()) return GPI_OK;
                // Shrink the target in proportion to the part of the source that exists.
                int64_t sw = sdev.x1 - sdev.x0, sh = sdev.y1 - sdev.y0;
                int64_t tw = dev.x1 - dev.x0, th = dev.y1 - dev.y0;
                // If source pels 0 to 10 are asked for and only 0 to 5 exist, a target from 100 to
                // 120 becomes 100 to 110. The 64-bit products hold because each factor is at most
                // 2^29.
                Rect nd{dev.x0 + int32_t((in.x0 - sdev.x0) * tw / sw),
                        dev.y0 + int32_t((in.y0 - sdev.y0) * th / sh),
                        dev.x0 + int32_t((in.x1 - sdev.x0) * tw / sw),
                        dev.y0 + int32_t((in.y1 - sdev.y0) * th / sh)};
                dev = nd, sdev = in;
                // Rounding down can leave nothing: one source pel of 10 on a target 5 wide gives 1
                // * 5 / 10 = 0.
                if (dev.Empty()) return GPI_OK;
            }
            src.stretch = true;
            src.srcRect = Rect{sdev.x0 + st.ox, sdev.y0 + st.oy, sdev.x1 + st.ox, sdev.y1 + st.oy};
            src.dstRect = Rect{dev.x0 + t.ox, dev.y0 + t.oy, dev.x1 + t.ox, dev.y1 + t.oy};
        } else {
            int32_t ddx = sdev.x0 - dev.x0, ddy = sdev.y0 - dev.y0;
            // Only pels whose source lies in the source drawable are drawn.
            Rect sb{st.bounds.x0 - ddx, st.bounds.y0 - ddy, st.bounds.x1 - ddx, st.bounds.y1 - ddy};
            // The source bounds were shifted into target coordinates. With target x 100 and source
            // x 20, ddx is -80, so bounds of 0 to 50 become 80 to 130 and a target of 100 to 160
            // ends at 130.
            dev = intersect(dev, sb);
            if (dev.Empty()) return GPI_OK;
            // Turns the distance between drawables into one between surfaces: a target surface x
            // is x + t.ox, and its source is x + ddx + st.ox.
            src.dx = ddx + st.ox - t.ox;
            src.dy = ddy + st.oy - t.oy;
        }
    }
    Pattern pat;
    // The upper half of the table is for pattern bits of 1, the lower for 0. Equal halves, as in
    // 0xCC, mean that the pattern has no effect and need not be built.
    if (((rop >> 4) & 0x0F) != (rop & 0x0F)) areaPattern(ps, t, &pat, nullptr);
    Rect r{dev.x0 + t.ox, dev.y0 + t.oy, dev.x1 + t.ox, dev.y1 + t.oy};
    rasterBlit(t.surf, r, *t.clip, usesS ? &src : nullptr, &pat, rop);
    damage(t, r);
    return GPI_OK;
}

// Draws caller memory directly, without a bitmap object. Data that rasterBlit can use as they
// stand are wrapped in a Surface, and the rest are converted into a temporary buffer first.
LONG APIENTRY GpiDrawBits(HPS hps, PVOID pBits, PBITMAPINFO2 pbmiInfoTable, LONG lCount,
                          PPOINTL aptlPoints, LONG lRop, ULONG) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    BITMAPINFOHEADER2 h;
    const uint32_t *table;
    if (!readHeader(pbmiInfoTable, &h, &table) || !sizeFits(h))
        return fail<LONG>(PMERR_INV_BITMAP_FORMAT, "invalid bitmap header", GPI_ERROR);
    if (lCount != 4 || !aptlPoints || !pBits || lRop < 0 || lRop > 255)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid arguments", GPI_ERROR);
    const Target *tp = getTarget(ps);
    if (!tp) {
        if (ps->dc && ps->dc->kind == DCKind::Window) return GPI_OK;
        return fail<LONG>(PMERR_NO_BITMAP_SELECTED, "nothing to draw into", GPI_ERROR);
    }
    const Target &t = *tp;
    // Target corners inclusive, source half-open.
    Rect dev = corners(aptlPoints[0], aptlPoints[1], 1);
    Rect sdev = corners(aptlPoints[2], aptlPoints[3], 0);
    Rect dataRect{0, 0, int32_t(h.cx), int32_t(h.cy)};
    // Unlike GpiBitBlt, which trims the source, this refuses a rectangle that leaves the data, so
    // that no pel is read beyond the size given by the header.
    if (sdev.Empty() || intersect(sdev, dataRect) != sdev)
        return fail<LONG>(PMERR_INV_RECT, "source outside the bits", GPI_ERROR);
    int from = h.cBitCount;
    int tbits = deviceBits(ps);
    bool dstMono = t.surf.bits == 1;
    // The bits as a surface in the target's terms.
    Surface s;
    // Declared outside the branches because the surface may point into it until rasterBlit has
    // finished.
    std::vector<uint8_t> conv;
    int32_t sstride = strideOf(int32_t(h.cx), from);
    const uint8_t *data = static_cast<const uint8_t *>(pBits);
    Source src;
    if (from == 1 && !dstMono) {
        // The cast only satisfies the Surface type; here the bits serve as a source.
        s = Surface{const_cast<uint8_t *>(data), sstride, int32_t(h.cx), int32_t(h.cy), 1};
        src.mono = true;
        src.fg = colorIndex(ps, ps->image.color, t.mask);
        src.bg = colorIndex(ps, ps->image.backColor, t.mask);
    } else if (from == 1 && dstMono) {
        s = Surface{const_cast<uint8_t *>(data), sstride, int32_t(h.cx), int32_t(h.cy), 1};
    } else if (from == 8 && (tbits == 8 || tbits == 4) &&
               (from == tbits || LONG(h.ulColorEncoding) == BCE_PALETTE)) {
        s = Surface{const_cast<uint8_t *>(data), sstride, int32_t(h.cx), int32_t(h.cy), 8};
    } else {
        ValueMap map(ps, from, tbits, table, LONG(h.ulColorEncoding) == BCE_PALETTE);
        // Converted pels take a byte each, with rows padded to 4 bytes: a width of 5 gives 8.
        int32_t cs = (int32_t(h.cx) + 3) & ~3;
        conv.assign(size_t(cs) * h.cy, 0);
        for (ULONG y = 0; y < h.cy; y++)
            for (ULONG x = 0; x < h.cx; x++)
                conv[size_t(y) * cs + x] =
                    uint8_t(map(getPel(data + size_t(y) * sstride, int32_t(x), from)));
        s = Surface{conv.data(), cs, int32_t(h.cx), int32_t(h.cy), 8};
    }
    src.surf = &s;
    Rect r{dev.x0 + t.ox, dev.y0 + t.oy, dev.x1 + t.ox, dev.y1 + t.oy};
    // Compares sizes after the target's upper corner was made exclusive. Target (0,0) to (9,9) and
    // source (0,0) to (10,10) are both 10 pels wide and high, so no stretch is needed.
    if (sdev.x1 - sdev.x0 != dev.x1 - dev.x0 || sdev.y1 - sdev.y0 != dev.y1 - dev.y0) {
        src.stretch = true;
        src.srcRect = sdev;
        src.dstRect = r;
    } else {
        // Here r already contains the target offsets and the data start at pel 0, so no further
        // offset enters.
        src.dx = sdev.x0 - r.x0;
        src.dy = sdev.y0 - r.y0;
    }
    Pattern pat;
    areaPattern(ps, t, &pat, nullptr);
    rasterBlit(t.surf, r, *t.clip, &src, &pat, uint8_t(lRop));
    damage(t, r);
    return GPI_OK;
}

// Draws a 1-bit image whose top-left pel is at the current position. Its rows are packed to whole
// bytes, not to 32 bits as in bitmaps.
LONG APIENTRY GpiImage(HPS hps, LONG lFormat, PSIZEL psizlImageSize, LONG lLength, PBYTE pbData) {
    Lock lock;
    PS *ps = checkPS(hps);
    if (!ps) return GPI_ERROR;
    if (lFormat != IMAGE_FORMAT_DEFAULT || !psizlImageSize || psizlImageSize->cx < 0 ||
        psizlImageSize->cy < 0)
        return fail<LONG>(PMERR_INV_PARAMETER, "invalid image", GPI_ERROR);
    int32_t w = psizlImageSize->cx, h = psizlImageSize->cy;
    // Kept within the range the blits clamp to, so that no edge or size overflows.
    if (w > (1 << 28) || h > (1 << 28))
        return fail<LONG>(PMERR_INV_PARAMETER, "image too large", GPI_ERROR);
    int32_t rowBytes = (w + 7) / 8;
    // A width of 12 needs 2 bytes per row. The 64-bit product cannot wrap, and a negative length
    // falls below it and is refused.
    if (int64_t(lLength) < int64_t(rowBytes) * h || (h && w && !pbData))
        return fail<LONG>(PMERR_INV_LENGTH, "image data too short", GPI_ERROR);
    if (!w || !h) return GPI_OK;
    SpanPainter sp;
    sp.ps = ps;
    if (!getTarget(ps, &sp.t)) return ps->dc && ps->dc->kind == DCKind::Window ? GPI_OK : GPI_ERROR;
    // The image as a 1-bit pattern whose pel (0,0) is its bottom-left pel, drawn through the
    // image bundle: 1 bits in the colour under the mix, 0 bits in the background colour
    // under the background mix.
    int32_t stride = strideOf(w, 1);
    std::vector<uint8_t> rows(size_t(stride) * h, 0);
    // The data begin with the top row, whereas surface row 0 is the bottom one, so the rows are
    // reversed while being widened to the stride.
    for (int32_t r = 0; r < h; r++)
        std::memcpy(rows.data() + size_t(h - 1 - r) * stride, pbData + size_t(r) * rowBytes,
                    size_t(rowBytes));
    Surface bits{rows.data(), stride, w, h, 1};
    int32_t left = int32_t(ps->pos.x >> 1), top = int32_t(ps->pos.y >> 1);
    // Both ends count: a top of 50 and a height of 10 give a bottom of 41, and the loop below
    // paints 10 spans.
    int32_t bottom = top - h + 1;
    sp.pat.kind = Pattern::Mono;
    sp.pat.bits = &bits;
    sp.pat.fg = 0xFF;
    sp.pat.bg = 0x00;
    // The pattern origin must be in surface coordinates, so that pel (0,0) falls on the image's
    // lower left corner wherever the drawable lies.
    sp.pat.refX = left + sp.t.ox;
    sp.pat.refY = bottom + sp.t.oy;
    sp.twoPass = true;
    sp.fgValue = colorIndex(ps, ps->image.color, sp.t.mask);
    sp.bgValue = colorIndex(ps, ps->image.backColor, sp.t.mask);
    sp.ropFg = maskedMixRop(ps->image.mix, false);
    sp.ropBg = maskedMixRop(ps->image.backMix, true);
    sp.ok = true;
    for (int32_t y = bottom; y <= top; y++) sp.Span(left, y, w);
    return GPI_OK;
}

} // extern "C"
