// Filled arcs: whole ellipses against the ellipse itself, the two steppings against each
// other, and pie and chord slices.
#include <gtest/gtest.h>

#include <cmath>

#include "arc_canvas.h"
#include "miarc.h"

using namespace arctest;

namespace {

// Angles are in 64ths of a degree, so 5760 is 90 degrees and the default extent 23040 is a full
// turn. Positions and angles must fit 16 signed bits, sizes 16 unsigned bits.
ArcRec arc(int x, int y, int w, int h, int a1 = 0, int a2 = 23040) {
    return ArcRec{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), int16_t(a1), int16_t(a2)};
}

// Calls one stepping directly, past the choice miPolyFillArc makes, so that two of them can be
// compared. Clearing first ties the canvas's hit counts to this one arc. The slice mode is taken
// from c.gc.arcMode, so set it before the call.
PixelSet fill(Canvas &c, ArcRec a, void (*fn)(DrawablePtr, GCPtr, const ArcRec *)) {
    c.clear();
    fn(c.drawable(), &c.gc, &a);
    return c.pixels();
}

PixelSet polyFill(Canvas &c, ArcRec a) {
    c.clear();
    miPolyFillArc(c.drawable(), &c.gc, 1, &a);
    return c.pixels();
}

// Value of the ellipse's equation at a pixel: below 1 strictly inside. Arcs place pixel
// centres on the integer grid, the ellipse inscribed in [x, x + w] x [y, y + h].
double ellipseAt(int px, int py, double x, double y, double w, double h) {
    // Both sizes must be above zero, as half of each is a divisor. For a 10 x 10 ellipse at (0,
    // 0), pixel (2, 1) gives 0.36 + 0.64 = 1, exactly on the boundary.
    double cx = x + w / 2, cy = y + h / 2;
    double dx = (px - cx) / (w / 2), dy = (py - cy) / (h / 2);
    return dx * dx + dy * dy;
}

} // namespace

TEST(FilledArcs, WholeEllipsesCoverTheirInsideAndNothingOutside) {
    Canvas c(80, 80);
    for (int w = 1; w <= 64; w++)
        for (int h = 1; h <= 64; h++) {
            const int ox = 3, oy = 5;
            c.clear();
            ArcRec a = arc(ox, oy, w, h);
            miFillWholeArcI(c.drawable(), &c.gc, &a);
            // At most one hit, not exactly one, because a 1 x 1 ellipse paints no pixel.
            ASSERT_EQ(c.maxHits() <= 1, true) << w << "x" << h;
            for (int py = 0; py < 80; py++)
                for (int px = 0; px < 80; px++) {
                    double v = ellipseAt(px, py, ox, oy, w, h);
                    bool painted = c.hit(px, py) > 0;
                    // Pixels within 1e-9 of the boundary are left unchecked: the fill takes in a
                    // left edge but not a right one, and rounding may put such a value on either
                    // side of 1.
                    if (v < 1 - 1e-9) {
                        ASSERT_TRUE(painted) << w << "x" << h << " misses " << px << "," << py;
                    }
                    if (v > 1 + 1e-9) {
                        ASSERT_FALSE(painted) << w << "x" << h << " paints " << px << "," << py;
                    }
                }
        }
}

TEST(FilledArcs, DoubleSteppingEqualsIntegerStepping) {
    Canvas c(140, 140);
    for (int w = 1; w <= 120; w += 23)
        for (int h = 2; h <= 120; h += 19) {
            // The two size sequences meet once, at 116 x 116.
            if (w == h) continue; // circles step differently in integers
            PixelSet i = fill(c, arc(2, 3, w, h), miFillWholeArcI);
            PixelSet d = fill(c, arc(2, 3, w, h), miFillWholeArcD);
            ASSERT_EQ(i, d) << w << "x" << h;
            // Starts of 0, 90 and 270 degrees put a slice edge on an axis, the other two give
            // slanted edges. The negative extent runs clockwise.
            for (int a1 : {0, 1000, 5760, 17280, 20000})
                for (int a2 : {3000, 11520, -7000}) {
                    for (int mode : {0, 1}) {
                        c.gc.arcMode = mode;
                        PixelSet pi = fill(c, arc(2, 3, w, h, a1, a2), miFillPartArcI);
                        PixelSet pd = fill(c, arc(2, 3, w, h, a1, a2), miFillPartArcD);
                        ASSERT_EQ(pi, pd)
                            << w << "x" << h << " " << a1 << "," << a2 << " mode " << mode;
                    }
                }
        }
    c.gc.arcMode = 0;
}

TEST(FilledArcs, TenByTenCircleRows) {
    Canvas c(20, 20);
    PixelSet got = polyFill(c, arc(0, 0, 10, 10));
    // First and last painted column of each row. Row 1 lies 4 above the centre (5, 5), so the
    // circle crosses it exactly at x = 2 and x = 8: 2 is painted, 8 is not.
    const int rows[10][2] = {{5, 5}, {2, 7}, {1, 8}, {1, 9}, {1, 9},
                             {0, 9}, {1, 9}, {1, 9}, {1, 8}, {2, 7}};
    PixelSet want;
    for (int y = 0; y < 10; y++)
        for (int x = rows[y][0]; x <= rows[y][1]; x++) want.insert({x, y});
    // Rows 6 to 9 mirror rows 4 to 1 of the left-and-top inclusive rule.
    EXPECT_EQ(got, want);
    EXPECT_EQ(c.maxHits(), 1);
}

TEST(FilledArcs, DegenerateArcsAndFullExtents) {
    Canvas c(80, 80);
    // The 1 x 1 ellipse is centred on (5.5, 5.5), and no grid point lies within its radius of 0.5.
    // The 1 x 2 one is centred on (5.5, 6) and passes exactly through (5, 6), a left edge.
    EXPECT_TRUE(polyFill(c, arc(5, 5, 1, 1)).empty());
    EXPECT_FALSE(polyFill(c, arc(5, 5, 1, 2)).empty());
    EXPECT_TRUE(polyFill(c, arc(5, 5, 0, 50)).empty());
    EXPECT_TRUE(polyFill(c, arc(5, 5, 30, 20, 0, 0)).empty());
    EXPECT_EQ(polyFill(c, arc(5, 5, 30, 20, 0, -23040)), polyFill(c, arc(5, 5, 30, 20)));
    // An extent beyond 23040 counts as a full turn, so the start angle of 700 makes no difference.
    EXPECT_EQ(polyFill(c, arc(5, 5, 30, 20, 700, 30000)), polyFill(c, arc(5, 5, 30, 20)));
}

TEST(FilledArcs, PieAndChordSlices) {
    Canvas c(100, 100);
    const int x = 10, y = 10, w = 60, h = 40;
    PixelSet whole = polyFill(c, arc(x, y, w, h));
    const double cx = x + w / 2.0, cy = y + h / 2.0;

    c.gc.arcMode = 1; // pie: 0 to 90 degrees is the upper right quarter only
    PixelSet pie = polyFill(c, arc(x, y, w, h, 0, 5760));
    ASSERT_FALSE(pie.empty());
    for (auto [px, py] : pie) {
        EXPECT_TRUE(whole.count({px, py}));
        // The centre is (40, 30); one column of slack lets column 39 pass.
        EXPECT_GE(px + 1, cx) << px;
        EXPECT_LE(py, cy) << py;
    }
    EXPECT_EQ(c.maxHits(), 1);

    c.gc.arcMode = 0; // chord: only the segment beyond the line from (x+w, cy) to (cx, y)
    PixelSet chord = polyFill(c, arc(x, y, w, h, 0, 5760));
    ASSERT_FALSE(chord.empty());
    for (auto [px, py] : chord) {
        EXPECT_TRUE(pie.count({px, py})) << px << "," << py;
        // Scaled to the half axes, the chord runs from (1, 0) to (0, 1), which is the line u + v =
        // 1. The slack of 2 / h is one pixel row, here 0.05.
        double u = (px + 0.5 - cx) / (w / 2.0), v = (cy - py - 0.5) / (h / 2.0);
        EXPECT_GE(u + v, 1.0 - 2.0 / h) << px << "," << py;
    }
    EXPECT_LT(chord.size(), pie.size());

    // From 135 degrees counter-clockwise round to 90: a wedge of the upper half stays
    // empty, and upper rows crossing it get two spans.
    c.gc.arcMode = 1;
    // 8640 is 135 degrees and 20160 is 315, so the slice ends at 450, that is 90. The empty part
    // lies between 90 and 135 degrees, just left of the vertical axis.
    PixelSet wedge = polyFill(c, arc(x, y, w, h, 8640, 20160));
    EXPECT_FALSE(wedge.count({int(cx) - 3, y + 3}));
    EXPECT_TRUE(wedge.count({int(cx) + 5, y + 3}));
    EXPECT_TRUE(wedge.count({x + 3, int(cy) + 2}));
    bool twoRuns = false;
    for (int py = y; py < cy; py++) {
        int runs = 0;
        bool in = false;
        for (int px = 0; px < 100; px++) {
            bool p = wedge.count({px, py});
            if (p && !in) runs++;
            in = p;
        }
        if (runs == 2) twoRuns = true;
    }
    EXPECT_TRUE(twoRuns);

    // A horizontal chord of a 10 x 10 circle fills the five rows above the centre row.
    c.gc.arcMode = 0;
    // The chord lies on row 5, the centre row, which is not painted. The starting values of maxRow
    // and minRow make an empty result fail.
    PixelSet half = polyFill(c, arc(0, 0, 10, 10, 0, 11520));
    int maxRow = -1, minRow = 99;
    for (auto [px, py] : half) {
        maxRow = std::max(maxRow, py);
        minRow = std::min(minRow, py);
    }
    EXPECT_EQ(minRow, 0);
    EXPECT_EQ(maxRow, 4);
    PixelSet top = polyFill(c, arc(0, 0, 10, 10));
    for (auto [px, py] : top)
        if (py <= 4) {
            EXPECT_TRUE(half.count({px, py}));
        }
}

TEST(FilledArcs, SlicesStayInsideTheWholeEllipse) {
    Canvas c(120, 120);
    for (int w : {7, 20, 33})
        for (int h : {5, 20, 64}) {
            PixelSet whole = polyFill(c, arc(4, 4, w, h));
            for (int mode : {0, 1}) {
                c.gc.arcMode = mode;
                for (int a1 = -23040; a1 <= 23040; a1 += 3111)
                    for (int a2 = -20000; a2 <= 20000; a2 += 4333) {
                        PixelSet s = polyFill(c, arc(4, 4, w, h, a1, a2));
                        // The counts belong to the slice just drawn, since each polyFill clears
                        // the canvas.
                        ASSERT_LE(c.maxHits(), 1);
                        for (auto p : s)
                            ASSERT_TRUE(whole.count(p))
                                << w << "x" << h << " " << a1 << "," << a2 << " mode " << mode;
                    }
            }
        }
    c.gc.arcMode = 0;
}

TEST(FilledArcs, LargeEllipsesUseTheDoubleSteppingAndLargeCirclesTheInteger) {
    Canvas c(1000, 1000);
    // Both fit: the whole of each is inside the drawable.
    PixelSet e = polyFill(c, arc(10, 10, 801, 400));
    PixelSet d = fill(c, arc(10, 10, 801, 400), miFillWholeArcD);
    EXPECT_EQ(e, d);
    PixelSet circ = polyFill(c, arc(5, 5, 900, 900));
    PixelSet ci = fill(c, arc(5, 5, 900, 900), miFillWholeArcI);
    EXPECT_EQ(circ, ci);
    EXPECT_EQ(c.outside, 0);
}

TEST(FilledArcs, HugeCirclesStayInsideTheDrawable) {
    // 65534 and wider: the slice edges' products pass 32 bits.
    Canvas c(300, 300);
    for (int w : {65534, 65535})
        for (int mode : {0, 1}) {
            c.gc.arcMode = mode;
            for (ArcRec a :
                 {arc(-32768, -32768, w, w, 1000, 9000), arc(-32000, -100, w, w, 0, -7000),
                  arc(-65, -32768, w, w, 5000, 11000)}) {
                // The returned pixels are dropped: this test reads the canvas's counters, not the
                // shape. From -32768, a width of 65535 reaches 32767, the last coordinate 16
                // signed bits can hold.
                polyFill(c, a);
                EXPECT_EQ(c.outside, 0);
                EXPECT_EQ(c.badSpans, 0);
                EXPECT_LE(c.maxHits(), 1);
            }
        }
    c.gc.arcMode = 0;
}
