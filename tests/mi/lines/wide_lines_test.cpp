// Wide solid lines: bodies, caps and joins against geometric oracles, and pixels painted
// exactly once where the raster operation would show a second paint.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "line_canvas.h"
#include "mi/mi_doubles.h"
#include "miline.h"
#include "miwideline.h"

using namespace linetest;

namespace {

// A second XOR paint undoes the first, so under this function a pixel may be hit once at most. The
// 3 used beside it is the copy function, where a repeated paint leaves the same picture.
constexpr int kXor = 6;

PixelSet rect(int x1, int y1, int x2, int y2) { // inclusive
    PixelSet s;
    for (int y = y1; y <= y2; y++)
        for (int x = x1; x <= x2; x++) s.insert({x, y});
    return s;
}

PixelSet unite(PixelSet a, const PixelSet &b) {
    a.insert(b.begin(), b.end());
    return a;
}

struct AxisCase {
    SpanPoint a, b;
    int lw, cap;
    int x1, y1, x2, y2; // expected block, inclusive
};

// Width 4 around y = 10 takes rows 8 to 11, two above the line and two from it downwards. Butt
// ends leave out the larger end coordinate, so 10 to 20 fills columns 10 to 19; projecting caps
// add 2 at each end, giving 8 to 21. Drawing the segment backwards must give the same block.
TEST(WideLines, AxisAlignedSegmentsCoverTheirBlocks) {
    const AxisCase cases[] = {
        {{10, 10}, {20, 10}, 4, miCapButt, 10, 8, 19, 11},
        {{10, 10}, {20, 10}, 4, miCapProjecting, 8, 8, 21, 11},
        {{20, 10}, {10, 10}, 4, miCapButt, 10, 8, 19, 11},
        {{20, 10}, {10, 10}, 4, miCapProjecting, 8, 8, 21, 11},
        {{10, 10}, {20, 10}, 3, miCapButt, 10, 9, 19, 11},
        {{10, 10}, {20, 10}, 3, miCapProjecting, 9, 9, 21, 11},
        {{10, 10}, {10, 20}, 4, miCapButt, 8, 10, 11, 19},
        {{10, 20}, {10, 10}, 4, miCapProjecting, 8, 8, 11, 21},
        {{10, 10}, {10, 20}, 5, miCapButt, 8, 10, 12, 19},
        {{10, 10}, {20, 10}, 1, miCapButt, 10, 10, 19, 10},
    };
    for (const AxisCase &k : cases) {
        for (int function : {3, kXor}) {
            Canvas c(64, 64);
            c.gc().lineWidth = uint16_t(k.lw);
            c.gc().capStyle = k.cap;
            c.gc().function = uint8_t(function);
            draw(c, miWidePolylines, {k.a, k.b});
            EXPECT_EQ(c.pixels(), rect(k.x1, k.y1, k.x2, k.y2))
                << k.a.x << "," << k.a.y << "-" << k.b.x << "," << k.b.y << " lw " << k.lw;
            EXPECT_EQ(c.maxHits(), 1);
        }
    }
}

// Pixel centres clearly inside the segment's rectangle must be painted, those clearly
// outside must not.
void checkBody(const Canvas &c, double x1, double y1, double x2, double y2, double lw, double back,
               double ahead, const char *what) {
    // The length L is a divisor below, so the two end points must differ. The loops start at 0 and
    // use the coordinates directly, which fits a canvas whose origin is 0, 0.
    double dx = x2 - x1, dy = y2 - y1, L = std::hypot(dx, dy);
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            double px = x - x1, py = y - y1;
            // The dot product gives the distance along the segment from its first point, the cross
            // product the distance to either side of it.
            double along = (px * dx + py * dy) / L, across = std::fabs(px * dy - py * dx) / L;
            // Centres within 0.01 of an edge are neither in nor out, since there the tie rule and
            // rounding decide. With lw 4, a centre at distance 2.0 is not tested, one at 1.9 must
            // be painted and one at 2.1 must not.
            bool in = along > -back + 0.01 && along < L + ahead - 0.01 && across < lw / 2 - 0.01;
            bool out = along < -back - 0.01 || along > L + ahead + 0.01 || across > lw / 2 + 0.01;
            if (in) {
                ASSERT_GE(c.hit(x, y), 1) << what << " missing " << x << "," << y;
            }
            if (out) {
                ASSERT_EQ(c.hit(x, y), 0) << what << " extra " << x << "," << y;
            }
        }
}

TEST(WideLines, DiagonalBodiesFollowTheirRectangles) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> coord(20, 100), width(1, 20);
    for (int i = 0; i < 60; i++) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng), lw = width(rng);
        // Axis-aligned segments have exact blocks to compare with in the test above. Skipping them
        // also drops identical points, for which checkBody would divide by zero.
        if (x1 == x2 || y1 == y2) continue;
        for (int cap : {miCapButt, miCapProjecting}) {
            Canvas c(128, 128);
            c.gc().lineWidth = uint16_t(lw);
            c.gc().capStyle = cap;
            draw(c, miWidePolylines, {{int16_t(x1), int16_t(y1)}, {int16_t(x2), int16_t(y2)}});
            double ext = cap == miCapProjecting ? lw / 2.0 : 0;
            checkBody(c, x1, y1, x2, y2, lw, ext, ext, "segment");
            EXPECT_EQ(c.maxHits(), 1);
        }
    }
}

TEST(WideLines, RoundCapsAddDiscs) {
    Canvas c(128, 128);
    c.gc().lineWidth = 9;
    c.gc().capStyle = miCapRound;
    draw(c, miWidePolylines, {{30, 40}, {90, 70}});
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++)
            for (auto [cx, cy] : {std::pair{30, 40}, std::pair{90, 70}}) {
                double d = std::hypot(x - cx, y - cy);
                // The disc has radius 4.5; the slack of 0.6 leaves its rim to the rasteriser, so
                // only centres nearer than 3.9 are required. Asking for exactly one hit also shows
                // that cap and body do not overlap there.
                if (d < 4.5 - 0.6) {
                    EXPECT_EQ(c.hit(x, y), 1) << x << "," << y;
                }
            }
    // Nothing beyond the discs' reach.
    for (int x = 0; x < 128; x++) EXPECT_EQ(c.hit(x, 30), 0);
}

TEST(WideLines, RightAngleMiterFillsTheSquareCorner) {
    for (int function : {3, kXor}) {
        Canvas c(64, 64);
        c.gc().lineWidth = 4;
        c.gc().joinStyle = miJoinMiter;
        c.gc().function = uint8_t(function);
        draw(c, miWidePolylines, {{10, 10}, {30, 10}, {30, 30}});
        // Each arm is 22 by 4 pixels and they share the 4 by 4 corner, so 88 + 88 - 16 = 160
        // pixels are expected. The vertical arm stops at row 29 because its butt end leaves out y
        // = 30.
        PixelSet expect = unite(rect(10, 8, 31, 11), rect(28, 8, 31, 29));
        EXPECT_EQ(c.pixels(), expect);
        // Under copy the pieces may overlap at the corner without harm, so the count matters only
        // for XOR.
        if (function == kXor) {
            EXPECT_EQ(c.maxHits(), 1);
        }
    }
    // Bevel and round joins leave the outer corner pixel (31, 8) clear.
    for (int join : {miJoinBevel, miJoinRound}) {
        Canvas c(64, 64);
        c.gc().lineWidth = 4;
        c.gc().joinStyle = join;
        draw(c, miWidePolylines, {{10, 10}, {30, 10}, {30, 30}});
        EXPECT_EQ(c.hit(31, 8), 0) << join;
        EXPECT_EQ(c.hit(30, 9), 1) << join;
    }
}

TEST(WideLines, SharpMitersBelowTheLimitAreBevelled) {
    // The segments meet at (300, 100); a kept miter reaches far to the right of it, a
    // bevel no further than x = 302. The limit lies at about 11 degrees.
    struct {
        SpanPoint end;
        bool miter;                  // angle between the segments
    } cases[] = {{{10, 71}, false},  // 5.7 degrees
                 {{14, 50}, false},  // 9.9
                 {{16, 40}, true},   // 11.9
                 {{110, 31}, true}}; // 20
    for (auto &k : cases) {
        Canvas c(400, 200);
        c.gc().lineWidth = 6;
        c.gc().joinStyle = miJoinMiter;
        draw(c, miWidePolylines, {{10, 100}, {300, 100}, k.end});
        int far = 0;
        // Starting at x = 305 keeps the bevel out of the count. A miter tip lies 3 / sin(half the
        // angle) from the vertex: about 17 pixels at 20 degrees and 29 at 11.9, both well inside
        // the canvas.
        for (int y = 0; y < 200; y++)
            for (int x = 305; x < 400; x++) far += c.hit(x, y) > 0;
        EXPECT_EQ(far > 0, k.miter) << k.end.x << "," << k.end.y;
    }
}

TEST(WideLines, ClosedPolylineIsJoinedNotCapped) {
    Canvas c(64, 64);
    c.gc().lineWidth = 4;
    c.gc().capStyle = miCapProjecting;
    c.gc().function = kXor;
    draw(c, miWidePolylines, {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
    // The centre line runs from 10 to 30, so width 4 spans 8 to 31 outside and leaves a hole from
    // 12 to 27: 576 - 256 = 320 pixels.
    PixelSet ring = rect(8, 8, 31, 31);
    for (auto &p : rect(12, 12, 27, 27)) ring.erase(p);
    EXPECT_EQ(c.pixels(), ring);
    EXPECT_EQ(c.maxHits(), 1);
}

TEST(WideLines, IdenticalPointsDrawADotOnlyWithRoundOrProjectingCaps) {
    for (int lw : {1, 2, 5, 8}) {
        Canvas c(64, 64);
        c.gc().lineWidth = uint16_t(lw);
        c.gc().capStyle = miCapRound;
        c.gc().function = kXor;
        draw(c, miWidePolylines, {{30, 30}, {30, 30}, {30, 30}});
        PixelSet s = c.pixels();
        std::set<int> rows, cols;
        for (auto &p : s) {
            rows.insert(p.second);
            cols.insert(p.first);
        }
        // A round dot must be as wide and as high as the line: its diameter is lw, for even widths
        // too.
        EXPECT_EQ(int(rows.size()), lw) << lw;
        EXPECT_EQ(int(cols.size()), lw) << lw;
        EXPECT_EQ(c.maxHits(), 1);
        // clear resets the counts but not the GC, so line width and XOR carry over to the next
        // draws.
        c.clear();
        c.gc().capStyle = miCapButt;
        draw(c, miWidePolylines, {{30, 30}, {30, 30}});
        EXPECT_TRUE(c.pixels().empty());
        // No clear is needed here, because the butt draw is expected to have left the canvas
        // empty.
        c.gc().capStyle = miCapProjecting;
        draw(c, miWidePolylines, {{30, 30}});
        // The square starts lw / 2, rounded down, before the point: width 5 covers 28 to 32, width
        // 8 covers 26 to 33.
        EXPECT_EQ(c.pixels(),
                  rect(30 - lw / 2, 30 - lw / 2, 30 - lw / 2 + lw - 1, 30 - lw / 2 + lw - 1));
    }
}

// The generator is taken by reference so that successive calls go on through its sequence; a copy
// would yield the same points each time.
std::vector<SpanPoint> randomPolyline(std::mt19937 &rng, int n, int lo, int hi) {
    std::uniform_int_distribution<int> coord(lo, hi);
    std::vector<SpanPoint> pts;
    for (int i = 0; i < n; i++) pts.push_back({int16_t(coord(rng)), int16_t(coord(rng))});
    return pts;
}

TEST(WideLines, XorPaintsEveryCoveredPixelExactlyOnce) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> width(1, 24), count(3, 7);
    for (int i = 0; i < 120; i++) {
        auto pts = randomPolyline(rng, count(rng), 16, 112);
        if (i % 4 == 0) pts.push_back(pts[0]); // closed, crossing itself
        // The join changes only after the three caps have had their turn, so nine consecutive
        // cases cover every pairing.
        int lw = width(rng), cap = 1 + i % 3, join = (i / 3) % 3;
        Canvas copy(128, 128), x(128, 128);
        for (Canvas *c : {&copy, &x}) {
            c->gc().lineWidth = uint16_t(lw);
            c->gc().capStyle = cap;
            c->gc().joinStyle = join;
            c->gc().function = c == &x ? kXor : 3;
            draw(*c, miWidePolylines, pts);
        }
        ASSERT_EQ(x.maxHits(), 1) << "case " << i;
        // The copy drawing supplies the expected shape: removing double paints must not lose or
        // add a pixel.
        ASSERT_EQ(x.pixels(), copy.pixels()) << "case " << i;
        // A single call means that the spans of all segments, joins and caps were merged before
        // anything was painted.
        ASSERT_EQ(x.fillSpansCalls, 1) << "case " << i;
    }
}

// A polyline long enough that its spans are folded together many times on the way still
// paints under XOR every pixel the copy paints, once, in one call.
TEST(WideLines, LongXorPolylinesFoldedManyTimesPaintOnce) {
    std::mt19937 rng(8);
    auto pts = randomPolyline(rng, 1500, 8, 500);
    for (int lw : {5, 12}) {
        Canvas copy(512, 512), x(512, 512);
        for (Canvas *c : {&copy, &x}) {
            c->gc().lineWidth = uint16_t(lw);
            c->gc().joinStyle = 1;
            c->gc().function = c == &x ? kXor : 3;
            draw(*c, miWidePolylines, pts);
        }
        ASSERT_EQ(x.maxHits(), 1) << lw;
        ASSERT_EQ(x.pixels(), copy.pixels()) << lw;
        ASSERT_EQ(x.fillSpansCalls, 1) << lw;
    }
}

TEST(WideLines, EdgesStepExactlyAlongTheirLines) {
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> slope(-300, 300), rows(1, 50);
    std::uniform_real_distribution<double> konst(-5000, 5000), start(-20, 20);
    for (int i = 0; i < 2000; i++) {
        int dx = slope(rng), dy = slope(rng);
        if (dy == 0) continue;
        // Every fifth constant is whole, so that ceil(k) equals k and the strict comparison of the
        // edge rule is put to the test.
        double k = i % 5 == 0 ? std::round(konst(rng)) : konst(rng), y0 = start(rng);
        for (int left = 0; left < 2; left++) {
            miLineEdge e;
            int y = miBuildLineEdge(0, y0, k, dx, dy, 3, 7, left, &e);
            ASSERT_EQ(y, int(std::ceil(y0)) + 7);
            // Flipping all signs when dy is negative describes the same line with a positive
            // divisor, which the inequality below relies on.
            int ndx = dy < 0 ? -dx : dx, ndy = std::abs(dy);
            double nk = dy < 0 ? -k : k;
            int64_t ck = int64_t(std::ceil(nk));
            for (int r = 0, n = rows(rng); r < n; r++) {
                // The edge was built with offsets 3 and 7. The line equation knows nothing of
                // them, so 7 is taken off the row here and 3 added to x in the comparison.
                int64_t yy = y - 7 + r;
                // The right edge is the last x with x * dy < ceil(k) + y * dx.
                int64_t rhs = ck + yy * ndx;
                // Integer division truncates towards zero, so negative values need their own
                // branch to round down. With ndy = 3, rhs = 6 gives 1, since 3 < 6 but 6 is not;
                // rhs = -5 gives -2, since -6 < -5 but -3 is not.
                int64_t x = rhs > 0 ? (rhs - 1) / ndy : -((-rhs) / ndy) - 1;
                ASSERT_LT(x * ndy, rhs);
                ASSERT_GE((x + 1) * ndy, rhs);
                // A left edge is the pixel just after the right edge of the same line, so two
                // shapes that share the line meet without a gap or a shared pixel.
                ASSERT_EQ(e.x, x + left + 3) << "dx " << dx << " dy " << dy << " row " << r;
                // The edge holds only its state, so the test walks it: a whole step each row, and
                // one more pixel in the direction of xSign whenever the error turns positive.
                e.x += e.xStep;
                e.err += e.dx;
                if (e.err > 0) {
                    e.x += e.xSign;
                    e.err -= e.dy;
                }
            }
        }
    }
}

TEST(WideLines, FailedAllocationsLoseNothing) {
    // Read once before all rounds, so a block leaked in one round would show in the later ones
    // too.
    long before = mitest::liveBlocks();
    for (long n = 0; n < 40; n += 3) {
        Canvas c(64, 64);
        c.gc().lineWidth = 7;
        c.gc().capStyle = miCapRound;
        c.gc().joinStyle = miJoinRound;
        c.gc().function = kXor;
        mitest::failAllocationAfter(n);
        draw(c, miWidePolylines, {{5, 5}, {50, 20}, {10, 50}, {60, 60}});
        mitest::failAllocationAfter(-1);
        EXPECT_EQ(mitest::liveBlocks(), before) << n;
        // A drawing whose allocation failed may be incomplete, so only double paints are ruled
        // out, not missing pixels.
        EXPECT_LE(c.maxHits(), 1);
    }
}

} // namespace

namespace {

TEST(WideLines, TranslatedWindowDrawsTheSameShapeMoved) {
    std::vector<SpanPoint> pts{{5, 6}, {40, 20}, {12, 50}, {55, 58}};
    for (int cap : {miCapButt, miCapRound, miCapProjecting}) {
        Canvas pix(64, 64), win(64, 64, true, 300, 200);
        for (Canvas *c : {&pix, &win}) {
            c->gc().lineWidth = 7;
            c->gc().capStyle = cap;
            c->gc().joinStyle = miJoinMiter;
            c->gc().function = kXor;
        }
        win.gc().translate = 1;
        // Both calls get their own copy of pts, so moving the points for one canvas cannot shift
        // them for the other.
        draw(pix, miWidePolylines, pts);
        draw(win, miWidePolylines, pts);
        PixelSet moved;
        for (auto &p : pix.pixels()) moved.insert({p.first + 300, p.second + 200});
        EXPECT_EQ(win.pixels(), moved) << cap;
        EXPECT_EQ(win.outside, 0);
    }
}

} // namespace

TEST(WideLines, WindowReachingPastTheCoordinateRangeGetsNoWrappedSpans) {
    // The window's right and bottom edges lie beyond 32767: only what a span point can
    // hold is handed on, never a span wrapped round to the far side.
    for (int lw : {0, 1, 9, 400})
        for (int style : {miLineSolid, miLineOnOffDash}) {
            // The window spans 32700 to 32899, so a point at 199 lands beyond what 16 bits hold. A
            // wrapped coordinate would be far negative, and paint would count it in outside.
            Canvas c(200, 200, true, 32700, 32700);
            c.gc().translate = 1;
            c.gc().lineWidth = uint16_t(lw);
            c.gc().lineStyle = style;
            c.gc().capStyle = miCapRound;
            setDashes(c.gc(), {3, 2});
            LinesFn fn = style == miLineSolid
                             ? (lw ? miWidePolylines : miZeroPolylines)
                             : (lw ? miWideDashedPolylines : miZeroDashedPolylines);
            draw(c, fn, {{0, 10}, {199, 10}, {199, 199}, {10, 60}});
            EXPECT_EQ(c.outside, 0) << "lw " << lw << " style " << style;
            // Column 32767 is the last one a span point can start at. It lies 67 pixels from the
            // line's start, and 67 modulo 3 + 2 is 2, the last pixel of an on dash, so the dashed
            // styles must paint it as well.
            EXPECT_GT(c.hit(32767, 32710), 0) << "lw " << lw << " style " << style;
        }
}
