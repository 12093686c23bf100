// Thin arcs: full circles against their symmetry and connectivity, partial arcs against the
// full ones, and dashes that split the arc without losing or doubling a pixel.
#include <gtest/gtest.h>

#include <map>
#include <queue>

#include "arc_canvas.h"
#include "miarc.h"

using namespace arctest;

namespace {

// Angles are in 64ths of a degree, counterclockwise when positive, so the default extent 23040 is
// 360 * 64, a full turn. The box runs from x to x + w and from y to y + h, both ends included:
// width 10 at x = 5 can touch columns 5 to 15.
ArcRec arc(int x, int y, int w, int h, int a1 = 0, int a2 = 23040) {
    return ArcRec{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), int16_t(a1), int16_t(a2)};
}

// The canvas is cleared first, so its pixels, hit counts and call counters afterwards describe
// this one call. Read them before the next draw, since that wipes them.
PixelSet draw(Canvas &c, std::vector<ArcRec> arcs) {
    c.clear();
    miZeroWidthPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
    return c.pixels();
}

// Breadth-first search from the first pixel in set order, with diagonal steps allowed; the set is
// connected exactly when the search reaches all of it. An empty set counts as connected, which is
// why callers assert separately that something was drawn.
bool eightConnected(const PixelSet &s) {
    if (s.empty()) return true;
    PixelSet seen;
    std::queue<std::pair<int, int>> q;
    q.push(*s.begin());
    seen.insert(*s.begin());
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop();
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                std::pair<int, int> n{x + dx, y + dy};
                // A pixel is marked when it is queued, not when it is taken out, so it enters the
                // queue once even if several neighbours find it. The zero offset needs no special
                // case because the current pixel is already marked.
                if (s.count(n) && !seen.count(n)) {
                    seen.insert(n);
                    q.push(n);
                }
            }
    }
    return seen.size() == s.size();
}

} // namespace

TEST(ZeroArcs, FullCirclesAreSymmetricConnectedAndNeverRepeatAPoint) {
    Canvas c(260, 260);
    // The largest circle ends at column 245 and row 247, inside the 260 x 260 canvas, so no pixel
    // is lost at its border and the mirror tests stay meaningful.
    for (int w = 1; w <= 240; w++) {
        const int ox = 5, oy = 7;
        PixelSet s = draw(c, {arc(ox, oy, w, w)});
        ASSERT_FALSE(s.empty()) << w;
        EXPECT_EQ(c.maxHits(), 1) << "repeated point, width " << w;
        // The set hides duplicates, so its size is compared with the raw list of points as well.
        EXPECT_EQ(c.points.size(), s.size()) << w;
        for (auto [x, y] : s) {
            // The mirror of x in a box from ox to ox + w is 2 * ox + w - x. With ox = 5 and w =
            // 10, column 5 pairs with 5 + 15 - 5 = 15.
            ASSERT_TRUE(s.count({2 * ox + w - x, y})) << "column mirror, width " << w;
            ASSERT_TRUE(s.count({x, 2 * oy + w - y})) << "row mirror, width " << w;
        }
        EXPECT_TRUE(eightConnected(s)) << w;
    }
}

TEST(ZeroArcs, EllipsesAreSymmetricAndConnected) {
    Canvas c(200, 200);
    for (int w = 0; w <= 90; w += 3)
        for (int h = 0; h <= 90; h += 4) {
            // A 0 x 0 arc draws nothing and would trip the emptiness check below. Boxes with just
            // one zero side stay in, since they collapse to a row or column that must still be
            // symmetric and connected.
            if (w == 0 && h == 0) continue;
            PixelSet s = draw(c, {arc(4, 4, w, h)});
            ASSERT_FALSE(s.empty()) << w << "x" << h;
            for (auto [x, y] : s) {
                ASSERT_TRUE(s.count({8 + w - x, y})) << w << "x" << h;
                ASSERT_TRUE(s.count({x, 8 + h - y})) << w << "x" << h;
            }
            EXPECT_TRUE(eightConnected(s)) << w << "x" << h;
        }
}

TEST(ZeroArcs, PartialArcsLieOnTheFullArc) {
    Canvas c(200, 200);
    for (auto [w, h] : {std::pair{20, 20}, {21, 21}, {60, 40}, {41, 77}, {100, 3}, {5, 90}}) {
        PixelSet full = draw(c, {arc(3, 3, w, h)});
        // The steps do not divide a quadrant of 5760, so the sweep also hits angles between the
        // axes. The first extent, -25000, is longer than a full clockwise turn of 23040; the hit
        // count then shows whether the overlap is drawn twice.
        for (int a1 = -23040; a1 <= 23040; a1 += 2777)
            for (int a2 = -25000; a2 <= 25000; a2 += 3345) {
                PixelSet part = draw(c, {arc(3, 3, w, h, a1, a2)});
                EXPECT_LE(c.maxHits(), 1);
                for (auto p : part)
                    ASSERT_TRUE(full.count(p)) << w << "x" << h << " " << a1 << "," << a2;
            }
    }
}

TEST(ZeroArcs, DoubleDashSplitsTheSolidArc) {
    Canvas c(200, 200);
    const std::vector<std::vector<unsigned char>> lists = {{4, 2}, {1}, {3, 1, 2}, {7, 7}, {1, 5}};
    for (auto [w, h] : {std::pair{30, 30}, {31, 31}, {60, 40}, {47, 13}})
        for (auto [a1, a2] : {std::pair{0, 23040}, {1000, 9000}, {5760, -12000}, {20000, 8000}}) {
            // The dash loops below leave the GC in double-dash mode, so the reference arc must
            // switch it back before it is drawn.
            c.gc.lineStyle = miLineSolid;
            PixelSet solid = draw(c, {arc(5, 5, w, h, a1, a2)});
            for (const auto &l : lists)
                for (int offset : {0, 3}) {
                    c.gc.lineStyle = miLineDoubleDash;
                    c.gc.dashOffset = uint16_t(offset);
                    setDashes(c.gc, l);
                    draw(c, {arc(5, 5, w, h, a1, a2)});
                    // Pixels are told apart by the value they were painted with: 1 for the even
                    // dashes, 2 for the odd ones. The union has to rebuild the solid arc and the
                    // two sets must not share a pixel, so neither gaps nor overlaps at dash ends
                    // go unnoticed.
                    PixelSet even = c.pixels(1), odd = c.pixels(2), both;
                    both.insert(even.begin(), even.end());
                    both.insert(odd.begin(), odd.end());
                    EXPECT_EQ(both, solid) << w << "x" << h << " " << a1 << "," << a2;
                    for (auto p : even) EXPECT_FALSE(odd.count(p));
                    // The odd dashes need another colour, and the same GC serves the next pass, so
                    // the foreground has to be 1 again once the call returns.
                    EXPECT_EQ(c.gc.fgPixel, 1u);
                    EXPECT_EQ(c.pointCalls, 0); // dashes always go through FillSpans
                }
        }
    c.gc.lineStyle = miLineSolid;
    c.gc.dashOffset = 0;
}

TEST(ZeroArcs, OnOffDashesFollowTheList) {
    Canvas c(100, 100);
    c.gc.lineStyle = miLineSolid;
    PixelSet solid = draw(c, {arc(10, 10, 60, 60)});
    c.gc.lineStyle = miLineOnOffDash;
    setDashes(c.gc, {4, 2});
    PixelSet on = draw(c, {arc(10, 10, 60, 60)});
    for (auto p : on) EXPECT_TRUE(solid.count(p));
    // Four of every six pixels, give or take the run the loop ends on.
    EXPECT_NEAR(double(on.size()) / solid.size(), 4.0 / 6.0, 0.05);
    EXPECT_GT(c.spanCalls, 0);
    // A clockwise extent draws clockwise from the start angle: the first dash run of a
    // quarter from 90 degrees going clockwise lies right of the top.
    PixelSet cw = draw(c, {arc(10, 10, 60, 60, 5760, -5760)});
    // The box spans columns 10 to 70, so its centre column is 40. Going the wrong way round would
    // put pixels left of it.
    for (auto [x, y] : cw) EXPECT_GE(x, 40);
    c.gc.lineStyle = miLineSolid;
}

TEST(ZeroArcs, JoinedDashedArcsContinueThePattern) {
    Canvas c(100, 100);
    c.gc.lineStyle = miLineOnOffDash;
    setDashes(c.gc, {5, 3});
    PixelSet one = draw(c, {arc(10, 10, 60, 60, 0, 11520)});
    // Both halves go in one call, and the second starts at 5760, where the first ends. Restarting
    // the 8-pixel pattern there, or counting the shared pixel twice, would shift the dashes of the
    // second quarter.
    PixelSet halves = draw(c, {arc(10, 10, 60, 60, 0, 5760), arc(10, 10, 60, 60, 5760, 5760)});
    EXPECT_EQ(one, halves);
    c.gc.lineStyle = miLineSolid;
}

TEST(ZeroArcs, EdgeCases) {
    Canvas c(900, 900);
    // 801 x 801 is drawn here as points; 801 x 800 goes to the wide arc code.
    draw(c, {arc(0, 0, 801, 801)});
    EXPECT_GT(c.pointCalls, 0);
    draw(c, {arc(0, 0, 801, 800)});
    EXPECT_EQ(c.pointCalls, 0);
    EXPECT_GT(c.spanCalls, 0);
    EXPECT_LE(c.maxHits(), 1);

    EXPECT_TRUE(draw(c, {arc(5, 5, 0, 0)}).empty());
    EXPECT_EQ(c.pointCalls + c.spanCalls, 0);

    PixelSet column = draw(c, {arc(7, 3, 0, 10)});
    PixelSet want;
    // Height 10 covers 11 rows, 3 to 13, because both ends of the box are drawn.
    for (int y = 3; y <= 13; y++) want.insert({7, y});
    EXPECT_EQ(column, want);

    PixelSet full = draw(c, {arc(20, 20, 50, 30)});
    // Extents beyond a full turn act as one turn: 32767 exceeds 23040, and -28800 is a turn plus a
    // quarter, clockwise from the top.
    EXPECT_EQ(draw(c, {arc(20, 20, 50, 30, 0, 32767)}), full);
    EXPECT_EQ(draw(c, {arc(20, 20, 50, 30, 5760, -28800)}), full);

    PixelSet quarter = draw(c, {arc(20, 20, 50, 30, 0, 5760)});
    ASSERT_FALSE(quarter.empty());
    for (auto [x, y] : quarter) {
        // The box is centred on (45, 35) and y grows downward, so the first counterclockwise
        // quarter is the upper right one.
        EXPECT_GE(x, 45);
        EXPECT_LE(y, 35);
    }

    // Solid fill with a solid line: points; a tiled fill takes spans.
    c.gc.fillStyle = miFillTiled;
    PixelSet tiled = draw(c, {arc(20, 20, 50, 30)});
    EXPECT_EQ(c.pointCalls, 0);
    EXPECT_EQ(tiled, full);
    c.gc.fillStyle = miFillSolid;
}
