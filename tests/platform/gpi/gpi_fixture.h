// Memory presentation spaces with a bitmap, and pel access through the bitmap-bits calls.
#pragma once

#include "halo/hvgpi.h"
#include "halo/hvgre.h"
#include "surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace gpitest {

// Builds a memory device context, presentation space and bitmap for tests to draw into, and moves
// pels between that bitmap and a plain array of one byte per pel. Header and Stride describe the
// packed rows that SetPels and Pels write and read through the bitmap-bits calls; Fill, At, Count
// and Picture rest on those two. XView keeps a reference to a Mem, which must outlive it, and
// turns top-down X coordinates into bottom-up ones before drawing. Lit hands back the non-zero
// pels in X coordinates.
inline BITMAPINFO2 *Header(std::vector<uint8_t> &store, int32_t w, int32_t h, int bits) {
    // Room for the 64-byte header and 256 colour entries of four bytes. The returned pointer
    // points into store, so it is good until store is reassigned or destroyed.
    store.assign(64 + 4 * 256, 0);
    auto *bi = reinterpret_cast<BITMAPINFO2 *>(store.data());
    bi->cbFix = 64;
    bi->cx = ULONG(w);
    bi->cy = ULONG(h);
    bi->cPlanes = 1;
    bi->cBitCount = USHORT(bits);
    return bi;
}

inline int32_t Stride(int32_t w, int bits) {
    // Rows are padded to whole 32-bit words: 10 pels of 8 bits give (80 + 31) / 32 = 3 words, or
    // 12 bytes.
    return ((w * bits + 31) / 32) * 4;
}

struct Mem {
    HDC dc = 0;
    HPS ps = 0;
    HBITMAP bm = 0;
    int32_t w = 0, h = 0;
    int bits = 8;

    Mem(int32_t w_, int32_t h_, int bits_ = 8) : w(w_), h(h_), bits(bits_) {
        dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
        SIZEL sz{0, 0};
        ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIT_MICRO | GPIA_ASSOC);
        std::vector<uint8_t> hs;
        BITMAPINFO2 *bi = Header(hs, w, h, bits);
        bm = GpiCreateBitmap(ps, reinterpret_cast<PBITMAPINFOHEADER2>(bi), 0, nullptr, nullptr);
        GpiSetBitmap(ps, bm);
        // The bitmap was created without initial bits, so it gets known contents here. This goes
        // through ps and needs the bitmap selected.
        Fill(0);
    }
    ~Mem() {
        // The bitmap is deselected before it is deleted, and the presentation space goes before
        // the device context it is associated with.
        GpiSetBitmap(ps, 0);
        GpiDeleteBitmap(bm);
        GpiDestroyPS(ps);
        DevCloseDC(dc);
    }
    Mem(const Mem &) = delete;
    Mem &operator=(const Mem &) = delete;

    // Rows bottom-up, one value per pel.
    std::vector<uint8_t> Pels() const {
        std::vector<uint8_t> hs;
        BITMAPINFO2 *bi = Header(hs, w, h, bits);
        int32_t st = Stride(w, bits);
        std::vector<uint8_t> raw(size_t(st) * h);
        GpiQueryBitmapBits(ps, 0, h, raw.data(), bi);
        std::vector<uint8_t> out(size_t(w) * h);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                const uint8_t *row = raw.data() + size_t(y) * st;
                // In 4-bit rows the even pel is the high half of its byte. In 1-bit rows the
                // leftmost pel is the top bit, so x = 10 is bit 5 of byte 1.
                uint8_t v = bits == 8   ? row[x]
                            : bits == 4 ? ((x & 1) ? row[x / 2] & 15 : row[x / 2] >> 4)
                                        : (row[x / 8] >> (7 - (x & 7))) & 1;
                out[size_t(y) * w + x] = v;
            }
        return out;
    }
    // Reads the whole bitmap back for one pel, so loops over many pels do better with one Pels()
    // call.
    uint8_t At(int32_t x, int32_t y) const { return Pels()[size_t(y) * w + x]; }
    void SetPels(const std::vector<uint8_t> &v) {
        std::vector<uint8_t> hs;
        BITMAPINFO2 *bi = Header(hs, w, h, bits);
        int32_t st = Stride(w, bits);
        // Must start at zero because 4-bit and 1-bit pels are ORed in. Values are cut to the
        // depth: a 1-bit pel keeps bit 0, so 2 is stored as 0.
        std::vector<uint8_t> raw(size_t(st) * h, 0);
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                uint8_t *row = raw.data() + size_t(y) * st;
                uint8_t p = v[size_t(y) * w + x];
                if (bits == 8)
                    row[x] = p;
                else if (bits == 4)
                    row[x / 2] |= uint8_t((p & 15) << ((x & 1) ? 0 : 4));
                else if (p & 1)
                    row[x / 8] |= uint8_t(0x80 >> (x & 7));
            }
        GpiSetBitmapBits(ps, 0, h, raw.data(), bi);
    }
    void Fill(uint8_t v) { SetPels(std::vector<uint8_t>(size_t(w) * h, v)); }
    // Pels drawn as text, top row first: '.' for 0, '#' for anything else.
    std::string Picture() const {
        auto p = Pels();
        std::string s;
        for (int32_t y = h - 1; y >= 0; y--) {
            for (int32_t x = 0; x < w; x++) s += p[size_t(y) * w + x] ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    int Count(uint8_t v) const {
        int n = 0;
        for (uint8_t p : Pels()) n += p == v;
        return n;
    }
};

// The back end's conversions: X point (x, y) is (x + TX, TY - y); here TX = 0, TY = h - 1.
struct XView {
    Mem &m;
    LONG TY() const { return m.h - 1; }
    POINTL P(LONG x, LONG y) const { return POINTL{x, TY() - y}; }
    uint8_t At(LONG x, LONG y) const { return m.At(x, TY() - y); }

    void Polyline(std::vector<POINTL> xs) {
        // xs is this call's own copy, converted in place. It must hold at least one point, which
        // becomes the start position.
        for (auto &p : xs) p = P(p.x, p.y);
        GpiMove(m.ps, &xs[0]);
        GpiPolyLine(m.ps, LONG(xs.size() - 1), xs.data() + 1);
    }
    void Rectangle(LONG x, LONG y, LONG w, LONG h) {
        POINTL a = P(x, y), c{x + w, TY() - y - h};
        GpiMove(m.ps, &a);
        GpiBox(m.ps, DRO_OUTLINE, &c, 0, 0);
    }
    void FillRect(LONG x, LONG y, LONG w, LONG h) {
        // A blit leaves out its top row and right column, hence the + 1: with TY = 7, X row 0 of
        // height 1 becomes rows 7 up to but not including 8.
        POINTL pts[2] = {{x, TY() - y + 1 - h}, {x + w, TY() - y + 1}};
        GpiBitBlt(m.ps, 0, 2, pts, ROP_PATCOPY, 0);
    }
    void FillPoly(std::vector<POINTL> xs, bool winding) {
        for (auto &p : xs) p = P(p.x, p.y);
        GpiBeginArea(m.ps, BA_EXCL | (winding ? BA_WINDING : 0));
        GpiMove(m.ps, &xs[0]);
        GpiPolyLine(m.ps, LONG(xs.size() - 1), xs.data() + 1);
        // Ending the area closes the figure, so callers need not repeat the first point.
        GpiEndArea(m.ps);
    }
    static FIXED Start(LONG a1, LONG a2) {
        SHORT s;
        // Angles are 64ths of a degree, 23040 being a full turn. ArcFrame mirrors the frame for a
        // negative sweep, so a positive start is mirrored too: 5760 becomes 17280. Zero is its own
        // mirror image.
        if ((a1 < 0) != (a2 < 0) && a1 != 0)
            s = SHORT(a1 < 0 ? a1 + 23040 : 23040 - a1);
        else
            s = SHORT(a1 < 0 ? -a1 : a1);
        // A FIXED degree is 65536, so one 64th is 1024: 5760 gives 90.0 degrees.
        return FIXED(s) * 1024;
    }
    // Doubled coordinates under a half-scale model transform keep the centre of an odd size
    // exact; returns that centre.
    POINTL ArcFrame(LONG x, LONG y, LONG w, LONG h, LONG a2) {
        MATRIXLF half{0x8000, 0, 0, 0, 0x8000, 0, 0, 0, 1};
        GpiSetModelTransformMatrix(m.ps, 5, &half, TRANSFORM_REPLACE);
        ARCPARAMS ap{w, a2 < 0 ? -h : h, 0, 0};
        GpiSetArcParams(m.ps, &ap);
        POINTL c{2 * x + w, 2 * TY() - 2 * y - h};
        return c;
    }
    void Arc(LONG x, LONG y, LONG w, LONG h, LONG a1, LONG a2) {
        LONG type = GpiQueryLineType(m.ps);
        POINTL c = ArcFrame(x, y, w, h, a2);
        if (a2 >= 23040 || a2 <= -23040) {
            GpiMove(m.ps, &c);
            GpiFullArc(m.ps, DRO_OUTLINE, 0x10000);
        } else {
            FIXED s = Start(a1, a2);
            // A partial arc begins with a line from the current position to its start. This
            // invisible one of zero sweep just moves there, so the visible arc brings no stray
            // line.
            GpiSetLineType(m.ps, LINETYPE_INVISIBLE);
            GpiPartialArc(m.ps, &c, 0x10000, s, 0);
            GpiSetLineType(m.ps, type);
            GpiPartialArc(m.ps, &c, 0x10000, s, (a2 < 0 ? -a2 : a2) * 1024);
        }
        // Back to the identity transform, or later drawing would come out at half size.
        GpiSetModelTransformMatrix(m.ps, 0, nullptr, TRANSFORM_REPLACE);
    }
    void FillArc(LONG x, LONG y, LONG w, LONG h, LONG a1, LONG a2, bool pie) {
        LONG type = GpiQueryLineType(m.ps);
        GpiSetLineType(m.ps, LINETYPE_INVISIBLE);
        POINTL c = ArcFrame(x, y, w, h, a2);
        if (a2 >= 23040 || a2 <= -23040) {
            GpiMove(m.ps, &c);
            GpiFullArc(m.ps, DRO_FILL, 0x10000);
        } else {
            FIXED s = Start(a1, a2);
            // The position before the area opens is the figure's first corner: the centre for a
            // pie, the arc's own start for a chord.
            if (pie)
                GpiMove(m.ps, &c);
            else
                GpiPartialArc(m.ps, &c, 0x10000, s, 0);
            GpiBeginArea(m.ps, 0);
            GpiPartialArc(m.ps, &c, 0x10000, s, (a2 < 0 ? -a2 : a2) * 1024);
            GpiEndArea(m.ps);
        }
        GpiSetModelTransformMatrix(m.ps, 0, nullptr, TRANSFORM_REPLACE);
        GpiSetLineType(m.ps, type);
    }
};

inline std::set<std::pair<int, int>> Lit(const Mem &m) {
    std::set<std::pair<int, int>> s;
    auto p = m.Pels();
    for (int y = 0; y < m.h; y++)
        for (int x = 0; x < m.w; x++)
            if (p[size_t(y) * m.w + x]) s.insert({x, m.h - 1 - y}); // X coordinates
    return s;
}

} // namespace gpitest
