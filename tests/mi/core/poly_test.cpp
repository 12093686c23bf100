// Polygon fillers against a brute-force scan: each edge crosses row y at the first
// column at or right of the exact line, rows run from the top vertex to one above the
// bottom one, and spans run from a left crossing up to, not including, the right one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "mi.h"
#include "mi/mi_doubles.h"
#include "mi/recording_gc.h"
#include "leak_check.h"
#include "oracle.h"

using namespace mitest;

namespace {

class PolyTest : public LeakCheckedTest {};

// Rounds up for either sign of a, but b must be positive. Division truncates toward zero, so a
// negative quotient is already rounded up: 7 / 3 gives 9 / 3 = 3, and -7 / 3 gives -2.
int64_t ceilDiv(int64_t a, int64_t b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// The reference filler: for each row it intersects every edge independently, sorts the crossings
// and turns them into pixels. It keeps no state from row to row, unlike a filler that steps along
// its edges, so an accumulated stepping error cannot hide in both.
Pixels scan(const std::vector<SpanPoint> &pts, bool winding) {
    Pixels out;
    if (pts.size() < 3) return out;
    int ymin = pts[0].y, ymax = pts[0].y;
    for (auto &p : pts) {
        ymin = std::min<int>(ymin, p.y);
        ymax = std::max<int>(ymax, p.y);
    }
    for (int y = ymin; y < ymax; y++) {
        std::vector<std::pair<int64_t, int>> cross;
        for (size_t i = 0; i < pts.size(); i++) {
            SpanPoint prev = pts[(i + pts.size() - 1) % pts.size()], curr = pts[i];
            if (prev.y == curr.y) continue;
            SpanPoint up = prev.y < curr.y ? prev : curr, lo = prev.y < curr.y ? curr : prev;
            // An edge owns its upper row but not its lower one. Where two edges meet on the way
            // down the vertex is therefore counted once, and each row has an even number of
            // crossings.
            if (y < up.y || y >= lo.y) continue;
            int64_t dy = lo.y - up.y, dx = lo.x - up.x;
            // The exact crossing up.x + dx * (y - up.y) / dy is put over the common divisor dy
            // before rounding, so no fraction is lost. For the edge (0, 0) to (7, 3), row 2 gives
            // 14 / 3, rounded up to 5. The second value is the direction: +1 for an edge walked
            // downward, -1 for one walked upward.
            cross.push_back({ceilDiv(up.x * dy + dx * (y - up.y), dy), prev.y < curr.y ? 1 : -1});
        }
        std::sort(cross.begin(), cross.end());
        if (!winding) {
            // Even-odd rule: sorted crossings are taken in pairs and the pixels between the two of
            // a pair are inside. Two equal crossings give an empty span.
            for (size_t i = 0; i + 1 < cross.size(); i += 2)
                for (int64_t x = cross[i].first; x < cross[i + 1].first; x++)
                    out[y].insert(static_cast<int>(x));
        } else {
            int w = 0;
            int64_t start = 0;
            for (auto &c : cross) {
                int before = w;
                w += c.second;
                // Winding rule: a span opens when the running sum leaves zero and closes when it
                // returns there. Crossings met in between change the sum but do not split the
                // span.
                if (before == 0 && w != 0) start = c.first;
                if (before != 0 && w == 0)
                    for (int64_t x = start; x < c.first; x++) out[y].insert(static_cast<int>(x));
            }
        }
    }
    return normalized(out);
}

// The recorder lists pixels as x, y pairs, while the oracle is keyed by row first, so the two are
// swapped here.
Pixels painted(const Recorder &rec) {
    Pixels p;
    for (auto &px : rec.pixels()) p[px.second].insert(px.first);
    return p;
}

// The callers' small ranges make repeated vertices, horizontal edges and self-intersections
// likely, and the fillers have to cope with them all.
std::vector<SpanPoint> randomPolygon(std::mt19937 &rng, int n, int lo, int hi) {
    std::uniform_int_distribution<int> c(lo, hi);
    std::vector<SpanPoint> v(n);
    for (auto &p : v) p = {static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))};
    return v;
}

// The sign tells which way the path o, a, b turns, and zero means the points are collinear. The
// products need 64 bits: two differences of 65535 multiply to over 4 billion.
int64_t cross(SpanPoint o, SpanPoint a, SpanPoint b) {
    return static_cast<int64_t>(a.x - o.x) * (b.y - o.y) -
           static_cast<int64_t>(a.y - o.y) * (b.x - o.x);
}

// Convex hull (monotone chain), without collinear points.
std::vector<SpanPoint> hull(std::vector<SpanPoint> p) {
    std::sort(p.begin(), p.end(),
              [](SpanPoint a, SpanPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    // Duplicates have to go before the size test, so that three equal points count as one. Fewer
    // than three distinct points come back as they are, and collinear input shrinks to two points,
    // so callers must check the size.
    p.erase(std::unique(p.begin(), p.end(),
                        [](SpanPoint a, SpanPoint b) { return a.x == b.x && a.y == b.y; }),
            p.end());
    if (p.size() < 3) return p;
    std::vector<SpanPoint> h(2 * p.size());
    size_t k = 0;
    // First chain, left to right: an earlier point is dropped as soon as it no longer makes a
    // strict turn.
    for (size_t i = 0; i < p.size(); i++) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
        h[k++] = p[i];
    }
    // Second chain, right to left. The bound t keeps it from popping the last point of the first
    // chain, where the two join.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; i--) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) k--;
        h[k++] = p[i - 1];
    }
    // The second chain ends on the starting point, which is already the first entry, so the last
    // one is cut off.
    h.resize(k - 1);
    return h;
}

// The polygon is taken by value, so the filler works on a private array and the caller's vertices
// can be reused for the next fill or for the oracle.
int fillGeneral(TestTarget &t, std::vector<SpanPoint> v, bool winding) {
    t.gc.fillRule = winding ? 1 : 0;
    return miGeneralPolyFill(t.drawable, &t.gc, static_cast<int>(v.size()), v.data());
}

int fillConvex(TestTarget &t, std::vector<SpanPoint> v) {
    return miConvexPolyFill(t.drawable, &t.gc, static_cast<int>(v.size()), v.data());
}

} // namespace

TEST_F(PolyTest, EdgeStepperFollowsTheExactLine) {
    std::mt19937 rng(21);
    // The height is drawn from 1 to 200 because the stepper divides an edge over its rows: y2 must
    // lie below y1.
    std::uniform_int_distribution<int> c(-300, 300), d(1, 200);
    for (int iter = 0; iter < 3000; iter++) {
        int x1 = c(rng), y1 = c(rng), x2 = c(rng), y2 = y1 + d(rng);
        miPolyEdgeStep s;
        miPolyEdgeStepInit(&s, x1, y1, x2, y2);
        for (int y = y1; y < y2; y++) {
            // After the initial call the stepper already holds the crossing of row y1, so the
            // check comes before the step. The expected value is computed afresh for each row,
            // which exposes drift on long edges.
            ASSERT_EQ(s.x, ceilDiv(static_cast<int64_t>(x1) * (y2 - y1) +
                                       static_cast<int64_t>(x2 - x1) * (y - y1),
                                   y2 - y1))
                << x1 << "," << y1 << " - " << x2 << "," << y2 << " row " << y;
            miPolyEdgeStepNext(&s);
        }
    }
    miPolyEdgeStep s;
    miPolyEdgeStepInit(&s, 0, 0, 7, 3);
    std::vector<int> xs;
    for (int i = 0; i < 3; i++, miPolyEdgeStepNext(&s)) xs.push_back(s.x);
    // The exact crossings are 0, 7 / 3 and 14 / 3, each rounded up.
    EXPECT_EQ(xs, (std::vector<int>{0, 3, 5}));
}

TEST_F(PolyTest, GeneralFillerEqualsBruteForceUnderBothRules) {
    std::mt19937 rng(22);
    for (int iter = 0; iter < 400; iter++) {
        auto v = randomPolygon(rng, 3 + iter % 9, -15, 30);
        for (bool winding : {false, true}) {
            TestTarget t;
            EXPECT_EQ(fillGeneral(t, v, winding), 1);
            EXPECT_EQ(painted(t.rec), scan(v, winding))
                << "iteration " << iter << " winding " << winding;
            // Comparing pixel sets cannot show a pixel painted twice, which would matter for
            // drawing functions such as xor, so it is checked on its own.
            EXPECT_FALSE(t.rec.anyHitTwice());
            for (auto &call : t.rec.fillSpans) {
                // Spans are handed over in batches of at most 200, and the sorted flag promises
                // the receiver ascending rows.
                EXPECT_LE(call.spans.size(), 200u);
                EXPECT_EQ(call.sorted, 1);
            }
        }
    }
}

TEST_F(PolyTest, ConvexFillerEqualsGeneralOnConvexInput) {
    std::mt19937 rng(23);
    for (int iter = 0; iter < 250; iter++) {
        auto h = hull(randomPolygon(rng, 3 + iter % 12, -15, 30));
        if (h.size() < 3) continue;
        // Reversing covers both orientations, and rotating moves the starting vertex round the
        // outline, so the filler may rely neither on clockwise input nor on the first vertex being
        // the top one.
        if (iter % 2) std::reverse(h.begin(), h.end());
        std::rotate(h.begin(), h.begin() + iter % h.size(), h.end());
        TestTarget a, b;
        EXPECT_EQ(fillConvex(a, h), 1);
        fillGeneral(b, h, false);
        EXPECT_EQ(painted(a.rec), painted(b.rec)) << "iteration " << iter;
        // The oracle is consulted as well, since an error common to both fillers would pass the
        // comparison between them.
        EXPECT_EQ(painted(a.rec), scan(h, false));
        EXPECT_FALSE(a.rec.anyHitTwice());
        EXPECT_LE(a.rec.fillSpans.size(), 1u);
    }
}

TEST_F(PolyTest, SquareTiledByTrianglesIsHitExactlyOnce) {
    std::mt19937 rng(24);
    for (int convex = 0; convex < 2; convex++) {
        TestTarget t;
        const int cell = 7, cells = 6;
        for (int i = 0; i < cells; i++)
            for (int j = 0; j < cells; j++) {
                SpanPoint a = {static_cast<int16_t>(i * cell), static_cast<int16_t>(j * cell)};
                SpanPoint b = {static_cast<int16_t>(a.x + cell), a.y};
                SpanPoint c = {static_cast<int16_t>(a.x + cell), static_cast<int16_t>(a.y + cell)};
                SpanPoint d = {a.x, static_cast<int16_t>(a.y + cell)};
                std::vector<std::vector<SpanPoint>> tris;
                // A random diagonal splits each 7 x 7 cell into two triangles. Pixels on the
                // diagonal and on cell borders touch several triangles but must belong to exactly
                // one, which the half-open pixel rule guarantees if both neighbours compute the
                // shared edge identically.
                if (rng() % 2)
                    tris = {{a, b, c}, {a, c, d}};
                else
                    tris = {{a, b, d}, {b, c, d}};
                for (auto &tri : tris) {
                    if (convex)
                        fillConvex(t, tri);
                    else
                        fillGeneral(t, tri, rng() % 2);
                }
            }
        Pixels want;
        addBox(want, 0, 0, cell * cells, cell * cells);
        EXPECT_EQ(painted(t.rec), want);
        EXPECT_FALSE(t.rec.anyHitTwice());
    }
}

TEST_F(PolyTest, DegeneratePolygonsDrawNothingAndReturnAtOnce) {
    const std::vector<std::vector<SpanPoint>> cases = {
        {{0, 5}, {10, 5}, {4, 5}},
        {{0, 5}, {10, 5}, {4, 5}, {-3, 5}, {8, 5}},
        {{0, 0}, {10, 10}},
        {{3, 3}},
    };
    for (auto &v : cases) {
        TestTarget t;
        // A polygon without area is no failure: the return value 1 means success, and 0 is kept
        // for allocations that fail.
        EXPECT_EQ(fillConvex(t, v), 1);
        EXPECT_EQ(fillGeneral(t, v, false), 1);
        EXPECT_EQ(fillGeneral(t, v, true), 1);
        EXPECT_TRUE(t.rec.pixels().empty());
    }
}

TEST_F(PolyTest, EdgeCasesOfThePixelRule) {
    std::vector<SpanPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Pixels want;
    addBox(want, 0, 0, 10, 10);
    for (int mode = 0; mode < 3; mode++) {
        TestTarget t;
        // The square's corner at 10 is outside: rows and columns 0 to 9 are filled, 100 pixels in
        // all, whichever filler does it.
        if (mode == 0) fillConvex(t, square);
        if (mode == 1) fillGeneral(t, square, false);
        if (mode == 2) fillGeneral(t, square, true);
        EXPECT_EQ(painted(t.rec), want);
    }
    // Pentagram: centre filled under winding, empty under even-odd.
    std::vector<SpanPoint> star = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {20, 90}};
    TestTarget eo, wn;
    fillGeneral(eo, star, false);
    fillGeneral(wn, star, true);
    // The star's outline goes round its centre twice, so a row through it meets two crossings
    // before column 50: an even count, but a winding sum other than zero.
    EXPECT_EQ(eo.rec.hitCount(50, 50), 0);
    EXPECT_EQ(wn.rec.hitCount(50, 50), 1);
    EXPECT_EQ(painted(wn.rec), scan(star, true));
    // Declared convex but turning upward before the bottom: nothing at all.
    std::vector<SpanPoint> notConvex = {{0, 0}, {30, 0}, {30, 10}, {20, 5}, {20, 30}, {0, 30}};
    TestTarget nc;
    // The refusal still returns 1, so the return value does not tell a caller that the shape was
    // wrongly declared.
    EXPECT_EQ(fillConvex(nc, notConvex), 1);
    EXPECT_TRUE(nc.rec.pixels().empty());
}

TEST_F(PolyTest, ManySpansAndManyStartRows) {
    // A zig-zag over 150 rows: more than 200 spans, edges starting on more than 25 rows.
    std::vector<SpanPoint> v;
    // The first zig-zag goes down, the second comes back up on its right, and the third goes down
    // again beyond both. The closing edge from (250, 160) to (10, 0) cuts across them. Four edges
    // thus cross each of rows 0 to 149, which makes up to 300 spans, more than one batch holds.
    for (int y = 0; y <= 150; y += 5)
        v.push_back({static_cast<int16_t>(y % 10 ? 40 : 10), static_cast<int16_t>(y)});
    for (int y = 150; y >= 0; y -= 5)
        v.push_back({static_cast<int16_t>(y % 10 ? 90 : 120), static_cast<int16_t>(y)});
    for (int y = 0; y <= 150; y += 5)
        v.push_back({static_cast<int16_t>(200 + (y % 10 ? 40 : 10)), static_cast<int16_t>(y)});
    v.push_back({250, 160});
    TestTarget t;
    long before = liveBlocks();
    fillGeneral(t, v, false);
    // Measured right around the call, so that blocks the filler keeps are not mixed up with those
    // of the test target.
    EXPECT_EQ(liveBlocks(), before);
    EXPECT_GT(t.rec.fillSpans.size(), 1u);
    // The last row is carried from one batch to the next, so the order must hold over the whole
    // fill and not just within a batch.
    int lastY = -1000;
    for (auto &call : t.rec.fillSpans) {
        EXPECT_LE(call.spans.size(), 200u);
        for (auto &s : call.spans) {
            EXPECT_GE(s.y, lastY);
            lastY = s.y;
        }
    }
    EXPECT_EQ(painted(t.rec), scan(v, false));
}

TEST_F(PolyTest, AllocationFailuresDrawNothing) {
    std::vector<SpanPoint> v;
    // Each zig-zag vertex lies three rows below the one before, so edges start on some 60
    // different rows, well over the 25 that the previous test sets out to exceed.
    for (int i = 0; i < 60; i++)
        v.push_back({static_cast<int16_t>(i % 2 ? 100 : 0), static_cast<int16_t>(i * 3)});
    v.push_back({50, 400});
    // Letting 0 to 3 allocations succeed first moves the failure to later requests. If the filler
    // asks for fewer blocks than that, nothing fails and the pass checks nothing.
    for (int failAt = 0; failAt < 4; failAt++) {
        TestTarget t;
        failAllocationAfter(failAt);
        int r = fillGeneral(t, v, false);
        // The count has to be read before the reset, which also lets the allocations that follow
        // succeed again.
        bool failed = failedAllocations() > 0;
        resetAllocationStats();
        if (failed) {
            EXPECT_EQ(r, 0);
            EXPECT_TRUE(t.rec.pixels().empty());
        }
    }
    TestTarget t;
    failAllocationAfter(0);
    EXPECT_EQ(fillConvex(t, {{0, 0}, {10, 0}, {5, 10}}), 0);
    resetAllocationStats();
    EXPECT_TRUE(t.rec.pixels().empty());
}

TEST_F(PolyTest, FillPolyMakesPointsAbsoluteAndDispatchesByShape) {
    // Previous mode with the translate flag: the offset is added once, to the first point.
    TestTarget t(true, 100, 50);
    t.gc.translate = 1;
    // The deltas add up to (100, 50), (110, 50), (110, 60) and (100, 60). Adding the window offset
    // to every delta instead would push each later vertex further away.
    std::vector<SpanPoint> rel = {{0, 0}, {10, 0}, {0, 10}, {-10, 0}};
    miFillPoly(t.drawable, &t.gc, miShapeConvex, miCoordModePrevious, 4, rel.data());
    Pixels want;
    addBox(want, 100, 50, 110, 60);
    EXPECT_EQ(painted(t.rec), want);
    // The caller's array is rewritten in place: the third delta (0, 10) has become the absolute
    // point (110, 60).
    EXPECT_EQ(rel[2].x, 110);
    EXPECT_EQ(rel[2].y, 60);
    // Origin mode with the translate flag.
    TestTarget o(true, -5, 7);
    o.gc.translate = 1;
    std::vector<SpanPoint> abs = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    miFillPoly(o.drawable, &o.gc, miShapeComplex, miCoordModeOrigin, 4, abs.data());
    Pixels want2;
    addBox(want2, -5, 7, 5, 17);
    EXPECT_EQ(painted(o.rec), want2);
    // Previous mode without the translate flag.
    TestTarget p;
    std::vector<SpanPoint> rel2 = {{3, 3}, {4, 0}, {0, 4}, {-4, 0}};
    miFillPoly(p.drawable, &p.gc, miShapeNonconvex, miCoordModePrevious, 4, rel2.data());
    Pixels want3;
    addBox(want3, 3, 3, 7, 7);
    EXPECT_EQ(painted(p.rec), want3);
    // A non-convex polygon: declared convex draws nothing, declared complex draws.
    std::vector<SpanPoint> nc = {{0, 0}, {30, 0}, {30, 10}, {20, 5}, {20, 30}, {0, 30}};
    TestTarget c1, c2;
    // Each call gets its own copy because the points are made absolute in the array passed in.
    auto n1 = nc, n2 = nc;
    miFillPoly(c1.drawable, &c1.gc, miShapeConvex, miCoordModeOrigin, 6, n1.data());
    miFillPoly(c2.drawable, &c2.gc, miShapeComplex, miCoordModeOrigin, 6, n2.data());
    EXPECT_TRUE(c1.rec.pixels().empty());
    EXPECT_EQ(painted(c2.rec), scan(nc, false));
    // Nothing for no points.
    miFillPoly(c1.drawable, &c1.gc, miShapeComplex, miCoordModeOrigin, 0, nullptr);
    EXPECT_TRUE(c1.rec.fillSpans.empty());
}

TEST_F(PolyTest, FillPolyBeyondSixteenBitsDoesNotWrap) {
    // A window near the top-left limit with the translate flag: vertices pass -32768.
    TestTarget t(true, -32000, -32000);
    t.gc.translate = 1;
    // With the window offset the polygon runs from (-34000, -34000) to (-31000, -31980). The part
    // beyond -32768 has to be cut off; stored in 16 bits, -34000 would turn into 31536.
    std::vector<SpanPoint> v = {{-2000, -2000}, {1000, -2000}, {1000, 20}, {-2000, 20}};
    miFillPoly(t.drawable, &t.gc, miShapeComplex, miCoordModeOrigin, 4, v.data());
    auto spans = t.rec.allSpans();
    ASSERT_FALSE(spans.empty());
    for (auto &s : spans) {
        EXPECT_GE(s.x, -32768);
        EXPECT_LE(s.x + s.w, 32768);
        EXPECT_GE(s.y, -32768);
    }
    // Rows -32768 .. -31981 of columns -32768 .. -31001: nothing wrapped to positive rows.
    EXPECT_EQ(spans.front().y, -32768);
    EXPECT_EQ(spans.back().y, -31981);
    EXPECT_EQ(spans.front().x, -32768);
    // The cut span keeps its right edge at -31000, which leaves a width of 1768.
    EXPECT_EQ(spans.front().w, -31000 - -32768);
    // Previous mode adding up far beyond 32 bits' worth of 16-bit steps is bounded.
    TestTarget p;
    p.rec.countHits = false;
    // The 19998 steps of 32767 take the sum to about 655 million on both axes, far outside the
    // 16-bit range, before the last vertex.
    std::vector<SpanPoint> walk(20000, SpanPoint{32767, 32767});
    walk[0] = {0, 0};
    walk.back() = {-32768, 10};
    miFillPoly(p.drawable, &p.gc, miShapeComplex, miCoordModePrevious,
               static_cast<int>(walk.size()), walk.data());
    for (auto &s : p.rec.allSpans()) {
        EXPECT_GE(s.x, -32768);
        EXPECT_LE(s.x + s.w, 32768);
    }
}

TEST_F(PolyTest, ExtremeCoordinatesStayInRange) {
    std::mt19937 rng(25);
    std::uniform_int_distribution<int> c(-32768, 32767);
    // The index alone picks the translate flag, fill rule, declared shape and coordinate mode.
    // Random vertices need not be convex even when declared so, hence the checks cover what must
    // hold for whatever spans come out, not the exact pixels.
    for (int iter = 0; iter < 12; iter++) {
        TestTarget t(true, static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng)));
        t.gc.translate = iter % 2;
        t.gc.fillRule = (iter / 2) % 2;
        t.rec.countHits = false;
        std::vector<SpanPoint> v(3 + iter % 5);
        for (auto &p : v) p = {static_cast<int16_t>(c(rng)), static_cast<int16_t>(c(rng))};
        int shape = iter % 3 == 0 ? miShapeConvex : miShapeComplex;
        miFillPoly(t.drawable, &t.gc, shape,
                   iter % 4 == 3 ? miCoordModePrevious : miCoordModeOrigin,
                   static_cast<int>(v.size()), v.data());
        // The start value lies below the lowest possible row, -32768, so the first span always
        // passes.
        int lastY = -40000;
        for (auto &s : t.rec.allSpans()) {
            EXPECT_GE(s.x, -32768);
            EXPECT_LE(static_cast<int64_t>(s.x) + s.w, 32768);
            EXPECT_GT(s.w, 0);
            EXPECT_GE(s.y, lastY);
            lastY = s.y;
        }
    }
}

TEST_F(PolyTest, FillPolyPreviousModeFarExcursionKeepsLaterVertices) {
    // The walk leaves the coordinate range and comes back: vertices after the excursion
    // lie where their deltas put them.
    std::vector<SpanPoint> rel = {{10, 10}};
    // The walk goes from 10 out to 150010 and back to 30010. If the running sum itself were
    // limited to 32767, the four steps back would end at -87233 instead.
    for (int i = 0; i < 5; i++) rel.push_back({30000, 0});
    for (int i = 0; i < 4; i++) rel.push_back({-30000, 0});
    rel.push_back({0, 20});
    // The excursion stays on row 10, where horizontal edges give no crossings, so the walk must
    // fill the same pixels as this plain triangle.
    std::vector<SpanPoint> abs = {{10, 10}, {30010, 10}, {30010, 30}};
    for (int shape : {miShapeConvex, miShapeComplex}) {
        TestTarget a, b;
        a.rec.countHits = b.rec.countHits = false;
        std::vector<SpanPoint> r = rel, o = abs;
        miFillPoly(a.drawable, &a.gc, miShapeComplex, miCoordModePrevious,
                   static_cast<int>(r.size()), r.data());
        miFillPoly(b.drawable, &b.gc, shape, miCoordModeOrigin, static_cast<int>(o.size()),
                   o.data());
        // Without this check two empty results would count as equal.
        ASSERT_FALSE(b.rec.allSpans().empty());
        EXPECT_EQ(a.rec.allSpans(), b.rec.allSpans()) << "shape " << shape;
    }
}
