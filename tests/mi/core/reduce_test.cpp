// The subpixel filler against its pixel rule, and the point, rectangle and segment
// reductions against their tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "mi.h"
#include "mi/mi_doubles.h"
#include "mi/recording_gc.h"
#include "leak_check.h"
#include "oracle.h"

using namespace mitest;

namespace {

class ReduceTest : public LeakCheckedTest {};

Pixels painted(const Recorder &rec) {
    Pixels p;
    for (auto &px : rec.pixels()) p[px.second].insert(px.first);
    return p;
}

using Pt = SubpixelPointRec;

double crossD(Pt o, Pt a, Pt b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The same monotone chain for real coordinates. Points within a tolerance of 1e-9 of a straight
// line are dropped, and exact duplicates go with them because their cross product is zero, so no
// separate pass removes them. The result may have fewer than three points.
std::vector<Pt> hullD(std::vector<Pt> p) {
    std::sort(p.begin(), p.end(),
              [](Pt a, Pt b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return p;
    std::vector<Pt> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && crossD(h[k - 2], h[k - 1], p[i]) <= 1e-9) k--;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && crossD(h[k - 2], h[k - 1], p[i - 1]) <= 1e-9) k--;
        h[k++] = p[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// The subpixel pixel rule on a convex polygon: rows from ceil(top) to ceil(bottom - 1),
// each from ceil(left boundary) up to ceil(right boundary). Rows whose boundary lies within
// 1e-6 of a column are reported as ambiguous (floating point may round either way).
Pixels subpixelRule(const std::vector<Pt> &v, std::set<int> *ambiguous) {
    Pixels out;
    double top = v[0].y, bottom = v[0].y;
    for (auto &p : v) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Both row limits are included. A bottom at 10.5 gives ceil(9.5) = 10 as the last row, while a
    // bottom at exactly 10 gives 9, so the row of an integral bottom vertex stays out.
    for (int y = static_cast<int>(std::ceil(top)); y <= static_cast<int>(std::ceil(bottom - 1));
         y++) {
        // The limits start crossed over, so a row that no edge reaches is recognized by lo > hi
        // and skipped.
        double lo = 1e300, hi = -1e300;
        for (size_t i = 0; i < v.size(); i++) {
            Pt a = v[i], b = v[(i + 1) % v.size()];
            // Both ends of an edge count here, since a convex outline needs just its smallest and
            // largest crossing and a vertex seen twice does no harm. Horizontal edges must be
            // skipped, as the next step divides by the height.
            if ((y < std::min(a.y, b.y)) || (y > std::max(a.y, b.y)) || a.y == b.y) continue;
            double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        if (lo > hi) continue;
        // At such a crossing a tiny rounding difference moves ceil by a whole column, so the row
        // is reported for the caller to leave out.
        for (double e : {lo, hi})
            if (std::fabs(e - std::round(e)) < 1e-6) ambiguous->insert(y);
        for (int x = static_cast<int>(std::ceil(lo)); x < static_cast<int>(std::ceil(hi)); x++)
            out[y].insert(x);
    }
    return normalized(out);
}

// xT and yT are whole-pixel shifts, applied after rounding; xF and yF are added to the vertices
// before rounding and so can change the shape's pixels.
void fillSub(TestTarget &t, std::vector<Pt> v, int xT = 0, int yT = 0, double xF = 0,
             double yF = 0) {
    miFillSubpixelPoly(t.drawable, &t.gc, static_cast<int>(v.size()), v.data(), xT, yT, xF, yF);
}

} // namespace

TEST_F(ReduceTest, SubpixelFillFollowsItsPixelRule) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> c(-10, 30), frac(0.05, 0.95);
    int compared = 0;
    for (int iter = 0; iter < 400; iter++) {
        std::vector<Pt> pts(3 + iter % 8);
        // The fractional part of y stays between 0.05 and 0.95, so no vertex lies on a pixel row,
        // where rounding could decide whether an edge covers it.
        for (auto &p : pts) p = {c(rng), std::floor(c(rng)) + frac(rng)};
        auto h = hullD(pts);
        if (h.size() < 3) continue;
        if (iter % 2) std::reverse(h.begin(), h.end());
        std::set<int> ambiguous;
        Pixels want = subpixelRule(h, &ambiguous);
        TestTarget t;
        fillSub(t, h);
        Pixels got = painted(t.rec);
        // Ambiguous rows are removed from both sides, so the remaining rows can be compared
        // exactly.
        for (int y : ambiguous) {
            want.erase(y);
            got.erase(y);
        }
        EXPECT_EQ(got, want) << "iteration " << iter;
        EXPECT_FALSE(t.rec.anyHitTwice());
        EXPECT_LE(t.rec.fillSpans.size(), 1u);
        compared++;
    }
    // Iterations with a degenerate hull are skipped; this makes sure that enough of the 400 were
    // really compared.
    EXPECT_GT(compared, 300);
}

TEST_F(ReduceTest, SubpixelFillEdgeCases) {
    std::vector<Pt> square = {{0.5, 0.5}, {10.5, 0.5}, {10.5, 10.5}, {0.5, 10.5}};
    TestTarget a;
    fillSub(a, square);
    Pixels want;
    // ceil(0.5) is 1 and ceil(10.5) is 11, so the columns run from 1 up to, not including, 11, and
    // the rows likewise.
    addBox(want, 1, 1, 11, 11);
    EXPECT_EQ(painted(a.rec), want);
    ASSERT_EQ(a.rec.fillSpans.size(), 1u);
    EXPECT_EQ(a.rec.fillSpans[0].sorted, 1);
    TestTarget b;
    // The fractional shift moves the square to rows 0.0 to 10.0, which now fill rows 0 to 9, while
    // the columns stay as they were.
    fillSub(b, square, 0, 0, 0, -0.5);
    Pixels want2;
    addBox(want2, 1, 0, 11, 10);
    EXPECT_EQ(painted(b.rec), want2);
    // Integer offsets move the result after rounding; the translate flag adds the origin.
    TestTarget c(true, 100, 200);
    c.gc.translate = 1;
    fillSub(c, square, 5, -3);
    Pixels want3;
    // The unshifted result starts at (1, 1), so its corner lands on 1 + 5 + 100 = 106 and 1 - 3 +
    // 200 = 198.
    addBox(want3, 106, 198, 116, 208);
    EXPECT_EQ(painted(c.rec), want3);
    // Triangle rows.
    TestTarget d;
    fillSub(d, {{0, 0}, {10, 0}, {5, 10}});
    auto spans = d.rec.allSpans();
    ASSERT_EQ(spans.size(), 10u);
    // The sides are at y / 2 and 10 - y / 2. Row 5 runs from ceil(2.5) = 3 up to ceil(7.5) = 8,
    // five pixels; row 9 runs from 5 up to 6, a single one.
    EXPECT_EQ(spans[0], (Span{0, 0, 10}));
    EXPECT_EQ(spans[1], (Span{1, 1, 9}));
    EXPECT_EQ(spans[5], (Span{3, 5, 5}));
    EXPECT_EQ(spans[9], (Span{5, 9, 1}));
    for (size_t i = 1; i < spans.size(); i++) EXPECT_LT(spans[i - 1].y, spans[i].y);
    // Nothing: two vertices, or every vertex between rows 0 and 1.
    TestTarget e;
    fillSub(e, {{0, 0}, {10, 5}});
    // The first row would be ceil(0.2) = 1 and the last ceil(0.8 - 1) = 0, so the range is empty.
    fillSub(e, {{0, 0.2}, {10, 0.5}, {5, 0.8}});
    EXPECT_TRUE(e.rec.pixels().empty());
}

TEST_F(ReduceTest, SubpixelFillRefusesValuesItCannotRound) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Converting a double to int is undefined for NaN, for infinity and for values beyond the int
    // range, such as 3e9. One such coordinate is enough to drop the whole polygon.
    const std::vector<std::vector<Pt>> bad = {
        {{0, 0}, {nan, 0}, {5, 10}},
        {{0, 0}, {10, inf}, {5, 10}},
        {{-1e12, 0}, {10, 0}, {5, 10}},
        {{0, 0}, {10, 0}, {5, 3e9}},
    };
    for (auto &v : bad) {
        TestTarget t;
        fillSub(t, v);
        EXPECT_TRUE(t.rec.pixels().empty());
    }
    TestTarget t;
    // Here the vertices are fine and the fractional offset is not, so the check has to cover the
    // sums too.
    fillSub(t, {{0, 0}, {10, 0}, {5, 10}}, 0, 0, nan, 0);
    fillSub(t, {{0, 0}, {10, 0}, {5, 10}}, 0, 0, 0, -inf);
    EXPECT_TRUE(t.rec.pixels().empty());
    // A sliver with a near-zero height edge: no overflow, spans stay in range.
    TestTarget s;
    s.rec.countHits = false;
    // The first edge has a slope of 1e306, close to the largest double, so further multiplication
    // could reach infinity.
    fillSub(s, {{0, 0}, {1000000, 1e-300}, {0, 100}});
    // The offset is just 647 short of the largest 32-bit int, so the shift must not be done
    // carelessly in 32 bits.
    fillSub(s, {{0, 0}, {10, 0}, {5, 10}}, 2147483000, 2147483000);
    for (auto &sp : s.rec.allSpans()) {
        EXPECT_GE(sp.x, -32768);
        EXPECT_LE(sp.x + sp.w, 32768);
    }
    // Far offsets draw nothing instead of wrapping.
    TestTarget f;
    fillSub(f, {{0, 0}, {10, 0}, {5, 10}}, 40000, 0);
    EXPECT_TRUE(f.rec.pixels().empty());
}

TEST_F(ReduceTest, PolyPointTable) {
    struct Case {
        bool window;
        int wx, wy;
        bool translate;
        int mode;
        std::vector<SpanPoint> in;
        std::vector<Span> want;
    };
    const Case cases[] = {
        {false,
         0,
         0,
         false,
         miCoordModePrevious,
         {{10, 10}, {1, 0}, {0, 1}},
         {{10, 10, 1}, {11, 10, 1}, {11, 11, 1}}},
        {false, 0, 0, false, miCoordModeOrigin, {{10, 10}, {1, 0}}, {{10, 10, 1}, {1, 0, 1}}},
        {true, 100, 50, true, miCoordModeOrigin, {{1, 2}, {3, 4}}, {{101, 52, 1}, {103, 54, 1}}},
        {true, 100, 50, true, miCoordModePrevious, {{1, 2}, {3, 4}}, {{101, 52, 1}, {104, 56, 1}}},
        // Beyond the window, or beyond 16 bits: dropped rather than wrapped.
        {true, 32000, 0, true, miCoordModeOrigin, {{1000, 5}, {10, 5}, {-1, 5}}, {{32010, 5, 1}}},
        {false,
         0,
         0,
         false,
         miCoordModePrevious,
         {{32767, 0}, {1, 0}, {-1, 0}},
         {{32767, 0, 1}, {32767, 0, 1}}},
    };
    // In the last row the sum goes 32767, 32768, 32767: the middle point is dropped, but the sum
    // is not limited, so the third one is right again. In the row before it, 33000 is out of
    // 16-bit range and 31999 lies left of the window.
    for (const Case &c : cases) {
        TestTarget t(c.window, c.wx, c.wy);
        t.gc.translate = c.translate;
        auto in = c.in;
        miPolyPoint(t.drawable, &t.gc, c.mode, static_cast<int>(in.size()), in.data());
        if (c.want.empty()) {
            EXPECT_TRUE(t.rec.fillSpans.empty());
            continue;
        }
        ASSERT_EQ(t.rec.fillSpans.size(), 1u);
        EXPECT_EQ(t.rec.fillSpans[0].spans, c.want);
        // Points are passed on in the caller's order, which need not ascend by row: the second
        // case goes from row 10 to row 0. The flag must therefore be 0.
        EXPECT_EQ(t.rec.fillSpans[0].sorted, 0);
    }
}

TEST_F(ReduceTest, PolyPointFillsSolidAndRestoresTheFillStyle) {
    TestTarget t;
    t.gc.fillStyle = miFillTiled;
    SpanPoint p[2] = {{1, 1}, {2, 2}};
    miPolyPoint(t.drawable, &t.gc, miCoordModeOrigin, 2, p);
    ASSERT_EQ(t.rec.fillSpans.size(), 1u);
    // The recorder notes the style in force during the call: points are painted solid even though
    // the GC asks for tiles, and the GC gets its own style back afterwards.
    EXPECT_EQ(t.rec.fillSpans[0].fillStyle, miFillSolid);
    EXPECT_EQ(t.gc.fillStyle, static_cast<unsigned>(miFillTiled));
    EXPECT_EQ(t.gc.serial, t.drawable->serial); // validated again afterwards
    // A failed allocation draws nothing and leaves the GC alone.
    TestTarget f;
    f.gc.fillStyle = miFillStippled;
    failAllocationAfter(0);
    miPolyPoint(f.drawable, &f.gc, miCoordModeOrigin, 2, p);
    resetAllocationStats();
    EXPECT_TRUE(f.rec.fillSpans.empty());
    EXPECT_EQ(f.gc.fillStyle, static_cast<unsigned>(miFillStippled));
}

namespace {
// Draws one rectangle and joins the recorded fill calls into one list, so the table fixes the
// order of the rectangles but not how they are grouped into calls. The polylines are handed out on
// request, for the case that draws no rectangle.
std::vector<RectangleRec> wideRects(RectangleRec r, int lw,
                                    std::vector<PolylinesCall> *lines = nullptr) {
    TestTarget t;
    t.gc.lineWidth = static_cast<uint16_t>(lw);
    miPolyRectangle(t.drawable, &t.gc, 1, &r);
    if (lines) *lines = t.rec.polylines;
    std::vector<RectangleRec> out;
    for (auto &call : t.rec.fillRects) out.insert(out.end(), call.begin(), call.end());
    return out;
}
} // namespace

// Comparing vectors of rectangles needs this operator, which argument-dependent lookup finds from
// within the library's own comparison.
inline bool operator==(const RectangleRec &a, const RectangleRec &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST_F(ReduceTest, PolyRectangleWideMitredTable) {
    struct Case {
        RectangleRec in;
        int lw;
        std::vector<RectangleRec> want;
    };
    const Case cases[] = {
        {{10, 10, 20, 20}, 4, {{8, 8, 24, 4}, {8, 12, 4, 16}, {28, 12, 4, 16}, {8, 28, 24, 4}}},
        {{10, 10, 20, 0}, 4, {{10, 8, 20, 4}}},
        {{10, 10, 0, 20}, 4, {{8, 10, 4, 20}}},
        // Thinner than the line in one direction: one rectangle (four would overlap).
        {{10, 10, 2, 20}, 4, {{8, 8, 6, 24}}},
        {{10, 10, 3, 20}, 4, {{8, 8, 7, 24}}},
        {{10, 10, 20, 3}, 4, {{8, 8, 24, 7}}},
        {{10, 10, 20, 20}, 3, {{9, 9, 23, 3}, {9, 12, 3, 17}, {29, 12, 3, 17}, {9, 29, 23, 3}}},
        // Near the 16-bit limits the rectangles are cut, not moved.
        {{-32768, -32768, 20, 20},
         4,
         {{-32768, -32768, 22, 2},
          {-32768, -32766, 2, 16},
          {-32750, -32766, 4, 16},
          {-32768, -32750, 22, 4}}},
        {{32760, 0, 7, 0}, 4, {{32760, -2, 7, 4}}},
        // Sides that would start beyond 32767 are left out instead of wrapping round.
        {{0, 0, 65535, 65535}, 2, {{-1, -1, 65535, 2}, {-1, 1, 2, 65533}}},
    };
    for (const Case &c : cases) {
        // A line of width 4 reaches 2 pixels to either side, so the square from 10 to 30 has the
        // outer box 8 to 32. Top and bottom take its full width of 24, and the sides fill just the
        // 16 rows between them, so no corner is painted twice. An odd width puts the extra pixel
        // right and below: width 3 gives 9 to 32.
        auto got = wideRects(c.in, c.lw);
        EXPECT_EQ(got, c.want) << c.in.x << "," << c.in.y << "," << c.in.width << "," << c.in.height
                               << " lw " << c.lw;
    }
    // Width and height 0: a two-point line at the corner, no rectangle.
    std::vector<PolylinesCall> lines;
    auto none = wideRects({7, 9, 0, 0}, 5, &lines);
    EXPECT_TRUE(none.empty());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].mode, miCoordModeOrigin);
    // Both points are the corner itself, which leaves it to the line code to draw the dot.
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_EQ(lines[0].points[0].x, 7);
    EXPECT_EQ(lines[0].points[1].y, 9);
}

TEST_F(ReduceTest, PolyRectangleWideOutlinesPaintEachPixelOnce) {
    std::mt19937 rng(32);
    // Sizes start at 1 because a side of 0 follows another rule: the table shows a plain bar
    // there, without the half line width added at its ends.
    std::uniform_int_distribution<int> c(-5, 20), s(1, 25), w(1, 12);
    for (int iter = 0; iter < 300; iter++) {
        RectangleRec r = {static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)),
                          static_cast<uint16_t>(s(rng)), static_cast<uint16_t>(s(rng))};
        // The line reaches o1 pixels up and left and o3 pixels down and right; width 5 splits into
        // 2 and 3.
        int lw = w(rng), o1 = lw / 2, o3 = lw - o1;
        TestTarget t;
        t.gc.lineWidth = static_cast<uint16_t>(lw);
        miPolyRectangle(t.drawable, &t.gc, 1, &r);
        EXPECT_FALSE(t.rec.anyHitTwice()) << "iteration " << iter;
        Pixels want, hole;
        addBox(want, r.x - o1, r.y - o1, r.x + r.width + o3, r.y + r.height + o3);
        // If the rectangle is thinner than the line, the hole's limits cross over and addBox adds
        // nothing: width 3 with line width 4 would run from x + 2 to x + 1. The expected result is
        // then the full outer box.
        addBox(hole, r.x + o3, r.y + o3, r.x + r.width - o1, r.y + r.height - o1);
        EXPECT_EQ(painted(t.rec), subtract(normalized(want), hole)) << "iteration " << iter;
    }
}

TEST_F(ReduceTest, PolyRectangleOutlines) {
    struct Case {
        int lineStyle, joinStyle, lw;
    };
    // Each case departs from a wide solid mitred line in dash style, join style or width, and has
    // to fall back to drawing an outline.
    for (Case c : {Case{miLineOnOffDash, miJoinMiter, 4}, Case{miLineSolid, miJoinRound, 4},
                   Case{miLineSolid, miJoinMiter, 0}, Case{miLineDoubleDash, miJoinBevel, 0}}) {
        TestTarget t;
        t.gc.lineStyle = c.lineStyle;
        t.gc.joinStyle = c.joinStyle;
        t.gc.lineWidth = static_cast<uint16_t>(c.lw);
        // The second rectangle would end at 33000 and 32800. Its far corners are held at 32767,
        // where storing them in 16 bits would make them negative.
        RectangleRec r[2] = {{1, 2, 3, 4}, {32000, 32700, 1000, 100}};
        miPolyRectangle(t.drawable, &t.gc, 2, r);
        EXPECT_TRUE(t.rec.fillRects.empty());
        ASSERT_EQ(t.rec.polylines.size(), 2u);
        // Five points, the last equal to the first, so the line code gets a closed outline and can
        // join the final corner.
        std::vector<std::pair<int, int>> got, want = {{1, 2}, {4, 2}, {4, 6}, {1, 6}, {1, 2}};
        for (auto &p : t.rec.polylines[0].points) got.push_back({p.x, p.y});
        EXPECT_EQ(got, want);
        EXPECT_EQ(t.rec.polylines[0].mode, miCoordModeOrigin);
        got.clear();
        for (auto &p : t.rec.polylines[1].points) got.push_back({p.x, p.y});
        want = {{32000, 32700}, {32767, 32700}, {32767, 32767}, {32000, 32767}, {32000, 32700}};
        EXPECT_EQ(got, want);
    }
}

TEST_F(ReduceTest, PolySegmentDrawsOneLinePerSegment) {
    TestTarget t;
    // The last segment uses both 16-bit limits, and its ends must arrive unchanged. They are
    // absolute, so the mode has to be origin; otherwise the second point would be read as a step
    // from the first.
    SegmentRec s[3] = {{0, 0, 10, 10}, {-5, 3, 7, -8}, {32767, -32768, -32768, 32767}};
    miPolySegment(t.drawable, &t.gc, 3, s);
    ASSERT_EQ(t.rec.polylines.size(), 3u);
    for (int i = 0; i < 3; i++) {
        const auto &call = t.rec.polylines[i];
        EXPECT_EQ(call.mode, miCoordModeOrigin);
        ASSERT_EQ(call.points.size(), 2u);
        EXPECT_EQ(call.points[0].x, s[i].x1);
        EXPECT_EQ(call.points[0].y, s[i].y1);
        EXPECT_EQ(call.points[1].x, s[i].x2);
        EXPECT_EQ(call.points[1].y, s[i].y2);
    }
}
