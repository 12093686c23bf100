// The two drawing roads agree: what the back end draws through the graphics interface (the
// call sequences it makes) has the pels of the server's own thin lines, polygons and arcs,
// pel for pel, and under XOR the same parity of hits.
#include "gpi_fixture.h"
#include "roads.h"

#include <cstdlib>

using gpitest::Mem;
using gpitest::XView;

namespace {

// Draws with overpaint and with XOR; compares the pel set and the parity with the hits.
template <class Draw>
void Agree(const roads::Hits &hits, Draw draw, const std::string &what, int W = 120, int H = 120) {
    // Two bitmaps take the same drawing: overpaint shows which pels were touched, XOR shows
    // whether each was touched an odd number of times.
    Mem over(W, H), xr(W, H);
    XView a{over}, b{xr};
    GpiSetColor(over.ps, 1);
    GpiSetColor(xr.ps, 1);
    GpiSetMix(xr.ps, FM_XOR);
    // The callable runs twice, once for each view, so it must not use up or change what it
    // captured.
    draw(a);
    draw(b);
    auto po = over.Pels(), px = xr.Pels();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Pels that were never hit have no entry in the map and count as zero.
            auto it = hits.find({x, y});
            int n = it == hits.end() ? 0 : it->second;
            // Bitmap rows run from the bottom up while hits count y from the top. With H = 120 and
            // W = 120, y = 0 is row 119, so its pels start at index 14280.
            size_t i = size_t(H - 1 - y) * W + x;
            // A failed ASSERT leaves just this helper, so the calling loop goes on with its next
            // case. Hits outside W by H are not compared.
            ASSERT_EQ(po[i], n > 0 ? 1 : 0) << what << " at " << x << "," << y;
            // A pel hit twice is 1 under overpaint but 0 under XOR; one hit three times is 1 in
            // both.
            ASSERT_EQ(px[i], n & 1) << what << " (xor) at " << x << "," << y;
        }
}

int R(int n) {
    return std::rand() % n;
}

} // namespace

TEST(Roads, ThinPolylines) {
    // The fixed seed repeats the same sequence on each run, so the case number in a failure
    // message can be found again.
    std::srand(21);
    for (int i = 0; i < 150; i++) {
        // Two to six points, with coordinates from 5 to 104, stay inside the 120 by 120 bitmap.
        int n = 2 + R(5);
        std::vector<roads::Pt> pts;
        std::vector<POINTL> gp;
        for (int k = 0; k < n; k++) {
            pts.push_back({5 + R(100), 5 + R(100)});
            gp.push_back({pts.back().x, pts.back().y});
        }
        // Both lists must be closed together. The shared first and last point tests how often the
        // joint is hit, which shows under XOR.
        if (i % 3 == 0) pts.push_back(pts[0]), gp.push_back(gp[0]); // closed
        Agree(
            roads::MiPolyline(pts), [&](XView &v) { v.Polyline(gp); },
            "polyline " + std::to_string(i));
    }
}

TEST(Roads, RectangleOutlines) {
    // Zero width, zero height and both zero reduce the outline to a line or a point, where edges
    // fall on each other.
    int cases[][4] = {{2, 3, 10, 7}, {5, 5, 0, 9}, {5, 5, 9, 0},
                      {1, 1, 1, 1},  {0, 0, 0, 0}, {7, 2, 40, 60}};
    for (auto &c : cases)
        Agree(
            roads::MiRectangle(c[0], c[1], c[2], c[3]),
            [&](XView &v) { v.Rectangle(c[0], c[1], c[2], c[3]); }, "rectangle");
}

TEST(Roads, Polygons) {
    std::srand(22);
    for (int i = 0; i < 120; i++) {
        // Three to nine random vertices often make the outline cross itself, which is where the
        // two fill rules differ.
        int n = 3 + R(7);
        std::vector<roads::Pt> pts;
        std::vector<POINTL> gp;
        for (int k = 0; k < n; k++) {
            pts.push_back({5 + R(100), 5 + R(100)});
            gp.push_back({pts.back().x, pts.back().y});
        }
        bool winding = i & 1;
        Agree(
            roads::MiFillPoly(pts, winding), [&](XView &v) { v.FillPoly(gp, winding); },
            "polygon " + std::to_string(i));
    }
}

TEST(Roads, ThinArcs) {
    std::srand(23);
    for (int i = 0; i < 250; i++) {
        // Each fourth case is a circle, and sizes start at 0, so flat and empty arcs are compared
        // too.
        int w = R(60), h = i % 4 == 0 ? w : R(60);
        int x = 5 + R(50), y = 5 + R(50);
        // Start and sweep lie between -23040 and 23039 in 64ths of a degree; each fifth case
        // sweeps the full circle.
        int a1 = R(46080) - 23040, a2 = i % 5 == 0 ? 23040 : R(46080) - 23040;
        Agree(
            roads::MiZeroArc(x, y, w, h, a1, a2), [&](XView &v) { v.Arc(x, y, w, h, a1, a2); },
            "arc " + std::to_string(i) + " " + std::to_string(w) + "x" + std::to_string(h) + " " +
                std::to_string(a1) + " " + std::to_string(a2));
    }
}

TEST(Roads, FilledArcs) {
    std::srand(24);
    for (int i = 0; i < 250; i++) {
        // Sizes run from 1 to 60 here, without the zero sizes of the thin arcs.
        int w = 1 + R(60), h = i % 4 == 0 ? w : 1 + R(60);
        int x = 5 + R(50), y = 5 + R(50);
        // The full sweep is negative here, so the complete ellipse is filled in the other
        // direction.
        int a1 = R(46080) - 23040, a2 = i % 5 == 0 ? -23040 : R(46080) - 23040;
        bool pie = i & 1;
        Agree(
            roads::MiFillArc(x, y, w, h, a1, a2, pie),
            [&](XView &v) { v.FillArc(x, y, w, h, a1, a2, pie); },
            std::string(pie ? "pie " : "chord ") + std::to_string(i) + " " + std::to_string(w) +
                "x" + std::to_string(h) + " " + std::to_string(a1) + " " + std::to_string(a2));
    }
}

TEST(Roads, LargeArcs) {
    std::srand(25);
    for (int i = 0; i < 7; i++) {
        // The largest size is 379, so from origin 5 the arc reaches 384 and fits the 400 by 400
        // bitmaps given below.
        int w = 100 + R(280), h = i % 3 == 0 ? w : 100 + R(280);
        int a1 = R(46080) - 23040, a2 = i % 4 == 0 ? 23040 : R(46080) - 23040;
        std::string what = std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(a1) +
                           " " + std::to_string(a2);
        Agree(
            roads::MiZeroArc(5, 5, w, h, a1, a2), [&](XView &v) { v.Arc(5, 5, w, h, a1, a2); },
            "large arc " + what, 400, 400);
        Agree(
            roads::MiFillArc(5, 5, w, h, a1, a2, i & 1),
            [&](XView &v) { v.FillArc(5, 5, w, h, a1, a2, i & 1); }, "large filled arc " + what,
            400, 400);
    }
}
