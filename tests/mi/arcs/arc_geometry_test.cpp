// The pieces under the wide arcs: degree trigonometry, edge geometry and its root finder,
// bands and sweeps of the quadrant sweep, the span accumulator, dash lengths along arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "arc_canvas.h"
#include "miarc.h"
#include "os.h"

using namespace arctest;

namespace {

struct Row {
    int y, min, max;
    bool operator==(const Row &o) const { return y == o.y && min == o.min && max == o.max; }
};

std::vector<Row> rows() {
    int ys[64], mins[64], maxs[64];
    int n = miArcSpanCollect(ys, mins, maxs, 64);
    std::vector<Row> v;
    for (int i = 0; i < n && i < 64; i++) v.push_back({ys[i], mins[i], maxs[i]});
    std::sort(v.begin(), v.end(),
              [](const Row &a, const Row &b) { return a.y != b.y ? a.y < b.y : a.min < b.min; });
    return v;
}

} // namespace

TEST(ArcGeometry, DegreeTrigonometry) {
    EXPECT_EQ(miAtan2Deg(-1, -1), 225.0);
    EXPECT_EQ(miAtan2Deg(0, -3), 180.0);
    EXPECT_EQ(miAtan2Deg(1, -1), 135.0);
    EXPECT_EQ(miAtan2Deg(-2, 2), 315.0);
    EXPECT_EQ(miAtan2Deg(5, 0), 90.0);
    EXPECT_EQ(miCosDeg(270), 0.0);
    EXPECT_EQ(miSinDeg(-90), -1.0);
    EXPECT_EQ(miCosDeg(-180), -1.0);
    EXPECT_EQ(miSinDeg(450), 1.0);
    EXPECT_NEAR(miCosDeg(-360), 1.0, 1e-15);
    EXPECT_EQ(miAsinDeg(1), 90.0);
    EXPECT_NEAR(miTurnAngle({0, 0}, {1, 0}, {0, -1}), 90.0, 1e-12);
    EXPECT_NEAR(miTurnAngle({0, 0}, {0, -1}, {1, 0}), -90.0, 1e-12);
}

TEST(ArcGeometry, GuardedSquareRootAndTail) {
    EXPECT_EQ(miGuardedSqrt(-5e-8), 0.0);
    EXPECT_EQ(miGuardedSqrt(4.0), 2.0);
    // Far below zero the server goes on; the scan line that asked is dropped.
    EXPECT_EQ(miGuardedSqrt(-3.0), 0.0);
    EXPECT_EQ(miGuardedSqrt(std::nan("")), 0.0);

    ArcDefRec def{100, 10, 10, 0, 90};
    ArcAccelRec acc;
    miArcAccelSetup(&def, &acc);
    EXPECT_NEAR(acc.tail_y, 1.394, 0.0005);
    ArcDefRec thin{100, 10, 1, 0, 90}; // l * w = 100 < 2 * h * h
    miArcAccelSetup(&thin, &acc);
    EXPECT_EQ(acc.tail_y, 0.0);
    ArcDefRec round{50, 50, 10, 0, 90};
    miArcAccelSetup(&round, &acc);
    EXPECT_EQ(acc.tail_y, 0.0);
}

TEST(ArcGeometry, SolverInvertsTheOffsetCurves) {
    ArcDefRec def{80, 30, 12, 0, 90};
    ArcAccelRec acc;
    miArcAccelSetup(&def, &acc);
    for (double target = 1; target < 35; target += 1.7) {
        double y = miSolveEllipseY(target, &def, &acc, TRUE, 0, 30);
        ASSERT_NE(y, -1) << target;
        EXPECT_NEAR(miOuterYFromEllipseY(y, &def, &acc), target, 1e-6);
    }
    // Nothing to find above the outer edge's top: -1, without hanging.
    EXPECT_EQ(miSolveEllipseY(40, &def, &acc, TRUE, 0, 30), -1);
    EXPECT_EQ(miSolveEllipseY(std::nan(""), &def, &acc, TRUE, 0, 30), -1);
    // A scan line exactly at the outer maximum takes the ellipse maximum without solving.
    ArcBoundRec bound;
    def.a0 = 10;
    def.a1 = 60;
    miArcBoundsSetup(&def, &bound, &acc, nullptr, nullptr);
    double x = miOuterXAtScan(bound.outer.max, &def, &bound, &acc);
    EXPECT_DOUBLE_EQ(x, miOuterXFromEllipseY(bound.ellipse.max, &def, &acc));
    // Tiny arcs whose solver finds nothing still give finite crossings.
    ArcDefRec tiny{0.5, 0.5, 3, 0, 90};
    miArcAccelSetup(&tiny, &acc);
    miArcBoundsSetup(&tiny, &bound, &acc, nullptr, nullptr);
    double x1, x2;
    miInnerXAtScan(0.25, &tiny, &bound, &acc, &x1, &x2);
    EXPECT_TRUE(std::isfinite(x1) && std::isfinite(x2));
}

TEST(ArcGeometry, BandsAndSweeps) {
    struct Case {
        int start, end;
        std::vector<miArcBand> sweeps;
    };
    const Case cases[] = {
        {0, 23040, {{0, 5760, 15}}},
        {2880, 8640, {{2880, 5760, 3}}},          // 45 to 135 degrees
        {22400, 640, {{0, 640, 8}, {0, 640, 1}}}, // 350 to 10 degrees
        {1920, 3840, {{1920, 3840, 1}}},          // 30 to 60 degrees
        {0, 5760, {{0, 5760, 1}}},
    };
    for (const Case &k : cases) {
        miArcBand bands[5], sweeps[20];
        int rq, ra, lq, la;
        int nb = miArcBands(k.start, k.end, bands, &rq, &ra, &lq, &la);
        int ns = miArcSweeps(bands, nb, sweeps);
        // Sweeps of one range may come in any grouping order; compare as a set of
        // (range, quadrant) cells.
        std::set<std::tuple<int, int, int>> got, want;
        for (int i = 0; i < ns; i++)
            for (int q = 0; q < 4; q++)
                if (sweeps[i].mask & (1 << q)) got.insert({sweeps[i].a0, sweeps[i].a1, q});
        for (const miArcBand &s : k.sweeps)
            for (int q = 0; q < 4; q++)
                if (s.mask & (1 << q)) want.insert({s.a0, s.a1, q});
        EXPECT_EQ(got, want) << k.start << ".." << k.end;
        if (k.start == 0 && k.end == 23040) {
            EXPECT_EQ(ns, 1);
        }
        if (k.start == 2880) {
            EXPECT_EQ(ns, 1);
        }
    }
    // A 350 to 10 degree arc starts in quadrant 3 and ends in quadrant 0.
    miArcBand bands[5];
    int rq, ra, lq, la;
    int nb = miArcBands(22400, 640, bands, &rq, &ra, &lq, &la);
    EXPECT_EQ(nb, 2);
    EXPECT_EQ(rq, 3);
    EXPECT_EQ(ra, 640);
    EXPECT_EQ(lq, 0);
    EXPECT_EQ(la, 640);
    // A piece that wraps into its start quadrant keeps its true start face.
    miArcBands(100, 23040 + 50, bands, &rq, &ra, &lq, &la);
    EXPECT_EQ(rq, 0);
    EXPECT_EQ(ra, 100);
    EXPECT_EQ(la, 50);
}

TEST(ArcGeometry, FacesOfAQuadrantArc) {
    // 30 to 60 degrees, line width 10, on a circle of radius 50 centred at (100, 100).
    miArcSpansDiscard();
    ArcFaceRec right{}, left{};
    miSweepWideArc(50, 50, 100, 100, 10, 1920, 3840, &right, &left);
    const double c30 = std::cos(M_PI / 6), s30 = 0.5;
    EXPECT_NEAR(right.center.x, 50 * c30, 1e-9);
    EXPECT_NEAR(right.center.y, -50 * s30, 1e-9); // y points down
    EXPECT_NEAR(left.center.x, 50 * s30, 1e-9);
    EXPECT_NEAR(left.center.y, -50 * c30, 1e-9);
    EXPECT_NEAR(std::hypot(right.clock.x - right.counter.x, right.clock.y - right.counter.y), 10,
                1e-9);
    miArcSpansDiscard();
}

TEST(ArcGeometry, AccumulatorMergesAndRemoves) {
    miArcSpansDiscard();
    miArcSpanAdd(3, 0, 5);
    miArcSpanAdd(3, 5, 9);
    EXPECT_EQ(rows(), (std::vector<Row>{{3, 0, 9}}));
    miArcSpansDiscard();

    miArcSpanAdd(4, 0, 3);
    miArcSpanAdd(4, 6, 9);
    EXPECT_EQ(miArcSpanGetStats().count, 2);
    miArcSpanAdd(4, 2, 7);
    EXPECT_EQ(rows(), (std::vector<Row>{{4, 0, 9}}));
    EXPECT_EQ(miArcSpanGetStats().count, 1);

    miArcSpanRemove(4, 3, 5);
    EXPECT_EQ(rows(), (std::vector<Row>{{4, 0, 3}, {4, 5, 9}}));
    miArcSpansDiscard();

    miArcSpanAdd(5, 0, 9);
    miArcSpanRemove(5, 0, 9);
    EXPECT_TRUE(rows().empty());
    {
        Canvas c(20, 20);
        miArcSpansFlush(c.drawable(), &c.gc);
        EXPECT_EQ(c.spanCalls, 0); // the empty span is skipped
    }
    // Overlapping on the left and on the right.
    miArcSpanAdd(6, 10, 20);
    miArcSpanRemove(6, 5, 12);
    miArcSpanRemove(6, 18, 30);
    EXPECT_EQ(rows(), (std::vector<Row>{{6, 12, 18}}));
    miArcSpansDiscard();
}

TEST(ArcGeometry, AccumulatorRowTableAndBlocks) {
    miArcSpansDiscard();
    miArcSpanAdd(1000, 0, 1);
    miArcSpanStats s = miArcSpanGetStats();
    EXPECT_EQ(s.miny, 902);
    EXPECT_EQ(s.maxy, 1001);
    miArcSpanAdd(800, 0, 1);
    s = miArcSpanGetStats();
    EXPECT_EQ(s.miny, 700);
    EXPECT_EQ(s.maxy, 1001);
    EXPECT_EQ(s.blocks, 1);
    for (int i = 0; i < 200; i++) miArcSpanAdd(900, 3 * i, 3 * i + 1);
    EXPECT_EQ(miArcSpanGetStats().blocks, 2);
    Canvas c(700, 1100);
    miArcSpansFlush(c.drawable(), &c.gc);
    EXPECT_EQ(c.spanCalls, 1);
    EXPECT_EQ(c.maxHits(), 1);
    EXPECT_EQ(c.pixels().size(), 202u);
    s = miArcSpanGetStats();
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.maxy, -1);
}

TEST(ArcGeometry, DashLengthsAlongAnArc) {
    ArcRec a{0, 0, 200, 100, 0, 23040};
    ArcLengthTableRec t;
    miArcLengthTableFill(&a, &t);
    EXPECT_EQ(t.len[0], 0.0);
    EXPECT_NEAR(miArcAngleToLength(5760, &t), t.len[90], 1e-9);
    EXPECT_NEAR(miArcAngleToLength(11520, &t), 2 * t.len[90], 1e-9);
    EXPECT_NEAR(miArcAngleToLength(-5760, &t), -t.len[90], 1e-9);
    for (int ang = 0; ang < 23040; ang += 517) {
        double len = miArcAngleToLength(ang, &t);
        EXPECT_NEAR(miArcLengthToAngle(len, &t), ang, 2) << ang;
    }
    ArcRec dot{0, 0, 0, 0, 0, 23040};
    miArcLengthTableFill(&dot, &t);
    EXPECT_EQ(miArcLengthToAngle(5, &t), 46080);
    EXPECT_EQ(miArcLengthToAngle(-5, &t), -46080);
    // A dash ending past the arc's end stops there and keeps the rest of its length.
    miArcLengthTableFill(&a, &t);
    int len = 1000;
    EXPECT_EQ(miArcDashEnd(0, 5760, &t, &len, FALSE), 5760);
    EXPECT_GT(len, 0);
    len = 10;
    int d = miArcDashEnd(0, 5760, &t, &len, FALSE);
    EXPECT_GT(d, 0);
    EXPECT_LT(d, 5760);
    EXPECT_EQ(len, 0);
}

TEST(ArcGeometry, ArcListsCapAndJoin) {
    GCRec gc{};
    gc.lineStyle = miLineSolid;
    // Two arcs meeting end to start are joined, with caps at the free ends only.
    ArcRec two[2] = {{0, 0, 100, 100, 0, 5760}, {0, 0, 100, 100, 5760, 5760}};
    ArcListRec *l = miBuildArcLists(two, 2, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[0].narcs, 2);
    EXPECT_EQ(l[0].njoins, 1);
    EXPECT_EQ(l[0].ncaps, 2);
    EXPECT_EQ(l[0].arcs[0].render, 0);
    EXPECT_EQ(l[0].arcs[1].render, 1);
    miArcListsFree(l, &gc);
    // A full circle with on-off dashes: pieces follow the list; the last carries the
    // circle's self join.
    gc.lineStyle = miLineOnOffDash;
    unsigned char dashes[2] = {20, 10};
    gc.dashes = dashes;
    gc.dashCount = 2;
    ArcRec circle = {0, 0, 100, 100, 0, 23040};
    l = miBuildArcLists(&circle, 1, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_NEAR(l[0].narcs, 314.0 / 30, 1.5);
    EXPECT_EQ(l[0].arcs[l[0].narcs - 1].render, 1);
    miArcListsFree(l, &gc);
    // A dash offset beyond the whole pattern wraps through it.
    gc.dashOffset = 30 * 7 + 25;
    l = miBuildArcLists(&circle, 1, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_GT(l[0].narcs, 8);
    miArcListsFree(l, &gc);
    // Double dash: gaps in list 1.
    gc.lineStyle = miLineDoubleDash;
    gc.dashOffset = 0;
    l = miBuildArcLists(&circle, 1, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_GT(l[1].narcs, 0);
    EXPECT_GT(l[0].narcs, 0);
    miArcListsFree(l, &gc);
    // A dash far shorter than a 64th of a degree still moves on.
    unsigned char tiny[1] = {1};
    gc.dashes = tiny;
    gc.dashCount = 1;
    gc.lineStyle = miLineOnOffDash;
    ArcRec huge = {-32768, -32768, 65535, 65535, 0, 23040};
    l = miBuildArcLists(&huge, 1, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_LE(l[0].narcs, miArcMaxPieces);
    miArcListsFree(l, &gc);
    // An arc of extent 0 in a dashed request is one piece.
    ArcRec zero = {0, 0, 50, 50, 100, 0};
    l = miBuildArcLists(&zero, 1, &gc);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[0].narcs, 1);
    miArcListsFree(l, &gc);
}

namespace {

// Two faces meeting at (50, 50) with half width 5, turning by `turn` degrees.
void joinFaces(double turn, ArcFaceRec *first, ArcFaceRec *second) {
    const double hw = 5, r = turn * M_PI / 180;
    second->center = first->center = {50, 50};
    second->clock = {50 + hw, 50};
    second->counter = {50 - hw, 50};
    first->counter = {50 + hw * std::cos(r), 50 - hw * std::sin(r)};
    first->clock = {50 - hw * std::cos(r), 50 + hw * std::sin(r)};
}

} // namespace

TEST(ArcGeometry, MitreJoinsTurnToBevelsAt169Degrees) {
    Canvas c(120, 120);
    c.gc.lineWidth = 10;
    c.gc.joinStyle = miJoinMiter;
    // A point on the bisector halfway between the bevel's edge and the mitre's tip.
    auto tipPainted = [&](double turn) {
        ArcFaceRec a{}, b{};
        joinFaces(turn, &a, &b);
        c.clear();
        miWideArcJoin(c.drawable(), &c.gc, &a, &b, 0, 0, 0, 0, 0, 0, 0, 0);
        double h = turn / 2 * M_PI / 180;
        double d = (5 * std::cos(h) + 5 / std::cos(h)) / 2;
        return c.hit(int(std::lround(50 + d * std::cos(h))),
                     int(std::lround(50 - d * std::sin(h)))) > 0;
    };
    EXPECT_TRUE(tipPainted(168));
    EXPECT_FALSE(tipPainted(170));
    EXPECT_TRUE(tipPainted(120));
    // Corners that coincide draw nothing.
    ArcFaceRec a{}, b{};
    joinFaces(120, &a, &b);
    a.counter = b.clock;
    c.clear();
    miWideArcJoin(c.drawable(), &c.gc, &a, &b, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(c.spanCalls, 0);
    // A join whose faces are not numbers draws nothing rather than anything wild.
    joinFaces(168, &a, &b);
    a.counter.x = std::nan("");
    c.clear();
    miWideArcJoin(c.drawable(), &c.gc, &a, &b, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(c.outside, 0);
}

TEST(ArcGeometry, PolylinesOfRoundJoinsAndCaps) {
    // Line width 1: a pixel on a diameter of 1 is a 90 degree step, so a half circle takes
    // three steps of 60 degrees.
    miSubpixelArc a{0, 0, 1, 1, 0, -180};
    SubpixelPointRec *pts = nullptr;
    int n = miArcPolyline(&a, 0, &pts);
    EXPECT_EQ(n, 4);
    EXPECT_NEAR(pts[n - 1].x, 0.0, 1e-12); // the exact end at 180 degrees
    xrelease(pts);
    // The widest lines stay within a bounded number of points.
    miSubpixelArc wide{0, 0, 65535, 65535, 0, -180};
    pts = nullptr;
    n = miArcPolyline(&wide, 0, &pts);
    EXPECT_LE(n, miArcPolylineMax);
    EXPECT_GT(n, 1000);
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(std::hypot(pts[i].x - 32767.5, pts[i].y - 32767.5), 32767.5, 0.01);
    xrelease(pts);
    miSubpixelArc none{0, 0, 0, 0, 0, -180};
    pts = nullptr;
    EXPECT_EQ(miArcPolyline(&none, 0, &pts), 0);
    EXPECT_EQ(pts, nullptr);
}
