// The window manager's band regions, built from RECTLs, against a bitset of pels.
#include "win_internal.h"

#include <gtest/gtest.h>

#include <bitset>
#include <random>

namespace {

using halo::win::Region;
using halo::win::regionBounds;
using halo::win::regionKind;
using halo::win::regionOf;
// Side of the square that the random rectangles stay within; the pel at (x, y) is bit y * N + x.
constexpr int N = 48;
using Bits = std::bitset<N * N>;

// Edges are half-open, so x1 and y1 are left out. A bit found already set fails the test, since
// the finished bitset looks the same for overlapping and disjoint rectangles.
Bits Of(const Region &r) {
    Bits b;
    for (const halo::gfx::Rect &x : r.Rects())
        for (LONG y = x.y0; y < x.y1; ++y)
            for (LONG i = x.x0; i < x.x1; ++i) {
                EXPECT_FALSE(b[y * N + i]) << "rectangles overlap at " << i << "," << y;
                b[y * N + i] = true;
            }
    return b;
}

Bits Of(const RECTL &r) {
    Bits b;
    for (LONG y = r.yBottom; y < r.yTop; ++y)
        for (LONG x = r.xLeft; x < r.xRight; ++x) b[y * N + x] = true;
    return b;
}

TEST(WinRegion, OperationsMatchABitset) {
    std::mt19937 rng(7);
    auto rnd = [&] {
        LONG x0 = (LONG)(rng() % N), y0 = (LONG)(rng() % N);
        // The size is drawn from 0 up to N - x0, so the far edge can reach N but not pass it: x0 =
        // 40 gives widths 0 to 8. A size of 0 makes an empty rectangle.
        LONG x1 = x0 + (LONG)(rng() % (N - x0 + 1)), y1 = y0 + (LONG)(rng() % (N - y0 + 1));
        return RECTL{x0, y0, x1, y1};
    };
    for (int round = 0; round < 200; ++round) {
        Region r;
        Bits want;
        for (int op = 0; op < 8; ++op) {
            RECTL x = rnd();
            switch (rng() % 3) {
                case 0:
                    r = r.Union(regionOf(x));
                    want |= Of(x);
                    break;
                case 1:
                    r = r.Subtract(regionOf(x));
                    want &= ~Of(x);
                    break;
                case 2:
                    // Intersecting can only shrink the region, so it is held back to the last
                    // three operations; an earlier draw of 2 changes neither side.
                    if (op > 4) {
                        r = r.Intersect(halo::win::toRect(x));
                        want &= Of(x);
                    }
                    break;
            }
            ASSERT_EQ(Of(r), want) << "round " << round << " op " << op;
        }
        // Equal pel sets give the same kind: empty, one rectangle, or complex.
        LONG kind = want.none() ? RGN_NULL : r.Rects().size() == 1 ? RGN_RECT : RGN_COMPLEX;
        EXPECT_EQ(regionKind(r), kind);
    }
}

TEST(WinRegion, TouchingRectanglesMergeIntoOne) {
    Region r;
    r = r.Union(regionOf(RECTL{0, 0, 10, 10}));
    r = r.Union(regionOf(RECTL{10, 0, 20, 10}));
    r = r.Union(regionOf(RECTL{0, 10, 20, 15}));
    EXPECT_EQ(regionKind(r), RGN_RECT);
    RECTL b = regionBounds(r);
    EXPECT_EQ(b.xRight, 20);
    EXPECT_EQ(b.yTop, 15);
    // (6, 5) lies on the excluded right edge of this one-pel hole, so it stays in the region.
    r = r.Subtract(regionOf(RECTL{5, 5, 6, 6}));
    EXPECT_EQ(regionKind(r), RGN_COMPLEX);
    EXPECT_FALSE(r.Contains(5, 5));
    EXPECT_TRUE(r.Contains(6, 5));
}

} // namespace
