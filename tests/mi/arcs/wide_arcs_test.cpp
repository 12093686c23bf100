// Wide and dashed arcs: rings against the circle, every pixel once under a raster operation
// that would show a second paint, dash phases, flat arcs and the ellipse span cache.
#include <gtest/gtest.h>

#include <cmath>

#include "arc_canvas.h"
#include "miarc.h"

using namespace arctest;

namespace {

// Number of GXxor among X's raster operations; the tests below also use 3, GXcopy. A second XOR
// paint undoes the first, so painting a pixel twice would leave a hole.
constexpr int kXor = 6;

ArcRec arc(int x, int y, int w, int h, int a1 = 0, int a2 = 23040) {
    return ArcRec{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), int16_t(a1), int16_t(a2)};
}

// Sends all the arcs in one request, which matters to the tests on joins and overlaps. The canvas
// is cleared first, so its counters describe the latest draw.
PixelSet draw(Canvas &c, std::vector<ArcRec> arcs) {
    c.clear();
    miPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
    return c.pixels();
}

struct Style {
    int lw, line, cap, join;
};

} // namespace

TEST(WideArcs, CompleteCirclesFillTheirRing) {
    Canvas c(200, 200);
    for (int lw : {1, 2, 3, 6, 11, 20})
        for (int w : {10, 11, 40, 57, 100}) {
            c.gc.lineWidth = uint16_t(lw);
            for (int extent : {23040, 23000}) { // the cache, and the general road
                const int ox = 30, oy = 30;
                PixelSet s = draw(c, {arc(ox, oy, w, w, 0, extent)});
                EXPECT_EQ(c.maxHits(), 1);
                // The outline is a circle of radius r with half the line width on either side.
                // Where the line is wide enough, as with width 20 on a circle of width 10, the
                // ring has no hole and the centre must be painted too.
                const double cx = ox + w / 2.0, cy = oy + w / 2.0, r = w / 2.0;
                for (int y = 0; y < 200; y++)
                    for (int x = 0; x < 200; x++) {
                        double d = std::hypot(x - cx, y - cy);
                        double ang = std::atan2(cy - y, x - cx);
                        // 23000 stops 0.6 degrees short of a full turn, at angle 0. Pixels near
                        // there are excused from having to be painted, within 0.2 radians plus the
                        // angle the line width spans at radius r. They must still stay off the
                        // outside of the ring.
                        bool nearGap = extent != 23040 && std::fabs(ang) < 0.2 + lw / r;
                        // Three quarters of a pixel of slack on each side absorbs the rounding to
                        // the grid. At line width 1 the limit is -0.25, so there the check below
                        // for stray pixels does the work.
                        if (std::fabs(d - r) < lw / 2.0 - 0.75 && !nearGap) {
                            ASSERT_TRUE(s.count({x, y})) << "lw " << lw << " w " << w << " ext "
                                                         << extent << " at " << x << "," << y;
                        }
                        if (std::fabs(d - r) > lw / 2.0 + 0.75) {
                            ASSERT_FALSE(s.count({x, y})) << "lw " << lw << " w " << w << " ext "
                                                          << extent << " at " << x << "," << y;
                        }
                    }
            }
        }
    c.gc.lineWidth = 0;
}

TEST(WideArcs, ThinSolidArcsPaintEachPixelOnce) {
    Canvas c(300, 300);
    PixelSet s = draw(c, {arc(10, 10, 850, 200, 0, 9000), arc(20, 5, 900, 260, 3000, 15000),
                          arc(10, 10, 850, 200, 2000, 5000)});
    EXPECT_FALSE(s.empty());
    EXPECT_EQ(c.maxHits(), 1);
    // The first and third arc lie on the same ellipse and overlap from 2000 to 7000, so drawing
    // them one by one would hit those pixels twice. All three have to arrive merged, in a single
    // span call.
    EXPECT_EQ(c.spanCalls, 1);
}

TEST(WideArcs, XorThroughTheBitmapPaintsEachPixelOnce) {
    const Style styles[] = {
        {8, miLineSolid, miCapButt, miJoinMiter},
        {9, miLineSolid, miCapRound, miJoinRound},
        {10, miLineSolid, miCapProjecting, miJoinBevel},
        {7, miLineOnOffDash, miCapRound, miJoinRound},
        {6, miLineOnOffDash, miCapProjecting, miJoinMiter},
        {12, miLineDoubleDash, miCapButt, miJoinBevel},
        {5, miLineDoubleDash, miCapRound, miJoinRound},
        {0, miLineOnOffDash, miCapButt, miJoinMiter},
        {1, miLineSolid, miCapRound, miJoinMiter},
    };
    // In order: an open arc, two halves that close a circle, two arcs lying apart, a chain of
    // three with open ends, two flat arcs, and a complete circle. Arcs that do not join must not
    // cross here, or their pixels would be hit twice. The complete circle has to stay last, as the
    // check on c.pushes finds it by its index.
    const std::vector<std::vector<ArcRec>> requests = {
        {arc(40, 40, 120, 80, 1000, 15000)},
        {arc(40, 40, 120, 120, 0, 11520), arc(40, 40, 120, 120, 11520, 11520)},
        {arc(5, 60, 90, 60, 2880, -20000), arc(125, 30, 80, 140, 0, 23040)},
        {arc(50, 50, 100, 100, 0, 5760), arc(50, 50, 100, 100, 5760, 5760),
         arc(50, 50, 100, 100, 11520, 8000)},
        {arc(20, 100, 160, 0, 0, 11520), arc(100, 20, 160, 0, 0, 11520)},
        {arc(40, 40, 120, 120, 4000, 23040)},
    };
    Canvas c(220, 220);
    for (const Style &st : styles)
        for (size_t ri = 0; ri < requests.size(); ri++) {
            const auto &req = requests[ri];
            c.gc.lineWidth = uint16_t(st.lw);
            c.gc.lineStyle = st.line;
            c.gc.capStyle = st.cap;
            c.gc.joinStyle = st.join;
            setDashes(c.gc, {12, 7});
            c.gc.function = 3;
            // The plain copy is drawn first as the reference for where the pixels belong. The XOR
            // draw comes second, so the counters checked below are its own.
            PixelSet copy = draw(c, req);
            c.gc.function = kXor;
            PixelSet xored = draw(c, req);
            // Double dashes paint their gaps and their dashes in two passes: once per colour.
            if (st.line == miLineDoubleDash) {
                // Pixel value 1 is the foreground and 2 the background, and each pass is counted
                // by its own colour.
                EXPECT_EQ(c.maxHits(1), 1) << "lw " << st.lw << " request " << ri;
                EXPECT_LE(c.maxHits(2), 1) << "lw " << st.lw << " request " << ri;
            } else {
                EXPECT_EQ(c.maxHits(), 1)
                    << "lw " << st.lw << " style " << st.line << " request " << ri;
            }
            EXPECT_FALSE(xored.empty());
            // A leading complete solid ellipse comes from the span cache, without a bitmap.
            if (!(st.line == miLineSolid && ri == requests.size() - 1)) {
                EXPECT_GT(c.pushes, 0);
            }
            // Scratch GCs and pixmaps must all be handed back after each request, and the
            // foreground must read 1 again even after the gaps were painted in the background
            // colour.
            EXPECT_EQ(scratchGCsOut(), 0);
            EXPECT_EQ(pixmapsOut(), 0);
            EXPECT_EQ(bitmapOutside(), 0);
            EXPECT_EQ(c.gc.fgPixel, 1u);
            // The bitmap changes how often, not where.
            EXPECT_EQ(xored, copy) << "lw " << st.lw << " style " << st.line << " request " << ri;
        }
    c.gc.function = 3;
    c.gc.lineWidth = 0;
    c.gc.lineStyle = miLineSolid;
}

// Arcs that are not joined are drawn one after the other: where they cross, the pixels
// change twice, as for separate requests.
TEST(WideArcs, SeparateArcsCrossingAreEachDrawnWhole) {
    Canvas c(220, 220);
    c.gc.lineWidth = 6;
    c.gc.function = kXor;
    draw(c, {arc(20, 100, 160, 0, 0, 11520), arc(100, 20, 0, 160, 5760, 11520)});
    EXPECT_EQ(c.maxHits(), 2);
    // The horizontal flat arc runs along y = 100 and the vertical one along x = 100, so both cover
    // (100, 100), while (50, 100) lies on the horizontal one alone.
    EXPECT_EQ(c.hit(100, 100), 2);
    EXPECT_EQ(c.hit(50, 100), 1);
    c.gc.function = 3;
    c.gc.lineWidth = 0;
}

TEST(WideArcs, CopyInvertedAndSetDrawDirectly) {
    Canvas c(100, 100);
    c.gc.lineWidth = 5;
    // These are GXcopyInverted, GXset and GXclear. Their result does not depend on what the pixel
    // held before, so painting it twice does no harm and no bitmap is needed.
    for (int alu : {12, 15, 0}) {
        c.gc.function = uint8_t(alu);
        draw(c, {arc(10, 10, 60, 60, 0, 9000)});
        EXPECT_EQ(c.pushes, 0);
        EXPECT_GT(c.spanCalls, 0);
    }
    c.gc.function = 3;
    c.gc.lineWidth = 0;
}

TEST(WideArcs, DoubleDashDrawsGapsInTheBackground) {
    Canvas c(200, 200);
    c.gc.lineWidth = 6;
    c.gc.lineStyle = miLineSolid;
    PixelSet solid = draw(c, {arc(30, 30, 120, 120, 0, 20000)});
    c.gc.lineStyle = miLineDoubleDash;
    setDashes(c.gc, {10, 10});
    c.gc.capStyle = miCapButt;
    draw(c, {arc(30, 30, 120, 120, 0, 20000)});
    PixelSet fg = c.pixels(1), bg = c.pixels(2);
    EXPECT_FALSE(fg.empty());
    EXPECT_FALSE(bg.empty());
    EXPECT_EQ(c.gc.fgPixel, 1u);
    PixelSet both = fg;
    both.insert(bg.begin(), bg.end());
    // Butt ends of dashes and gaps tile the solid arc, give or take the seams.
    size_t common = 0;
    for (auto p : both) common += solid.count(p);
    // The first ratio falls when the dashes and gaps leave parts of the solid arc unpainted, the
    // second when they spill outside it. The casts keep the division from being done in integers.
    EXPECT_GT(double(common) / solid.size(), 0.97);
    EXPECT_GT(double(common) / both.size(), 0.97);
    // With a tiled fill both phases use the foreground.
    c.gc.fillStyle = miFillTiled;
    draw(c, {arc(30, 30, 120, 120, 0, 20000)});
    EXPECT_TRUE(c.pixels(2).empty());
    c.gc.fillStyle = miFillSolid;
    c.gc.lineStyle = miLineSolid;
    c.gc.lineWidth = 0;
}

TEST(WideArcs, FlatArcsAreRectangles) {
    Canvas c(100, 100);
    c.gc.lineWidth = 4;
    // With no height the arc is a line along y = 50 from x = 10 to 50, two pixels thick on either
    // side. Left and top edges are painted, right and bottom ones are not: rows 48 to 51, columns
    // 10 to 49.
    PixelSet s = draw(c, {arc(10, 50, 40, 0, 0, 11520)});
    PixelSet want;
    for (int y = 48; y < 52; y++)
        for (int x = 10; x < 50; x++) want.insert({x, y});
    EXPECT_EQ(s, want);
    EXPECT_TRUE(draw(c, {arc(10, 10, 0, 0, 0, 11520)}).empty());
    c.gc.lineWidth = 0;
}

TEST(WideArcs, CompleteEllipsesComeFromTheCache) {
    Canvas c(200, 200);
    c.gc.lineWidth = 3;
    // The cache outlives a single test, so it is emptied to start from a known state.
    miEllipseCacheFree(nullptr, 0);
    // A circle of width 10 and line width 2: integer stepping, top line, one full line.
    {
        ArcRec a = arc(0, 0, 10, 10);
        Bool mustFree;
        // The ring's outer radius is 6 and its inner radius 4, so the stored lines run from row -1
        // to the centre row 5: the top line, row 0 above the hole, rows 1 to 4 cut by the hole,
        // and the middle line.
        EllipseSpanSetRec *set = miLookupEllipseSpans(2, &a, &mustFree);
        ASSERT_NE(set, nullptr);
        EXPECT_FALSE(mustFree);
        EXPECT_TRUE(set->top);
        EXPECT_EQ(set->count1, 1);
        EXPECT_EQ(set->count2, 4); // 5 before the middle line of the even height
        EXPECT_TRUE(set->bot);
    }
    // A hit gives the same spans as a fresh computation.
    for (auto [w, h, lw] : {std::tuple{40, 30, 3}, {41, 41, 7}, {100, 20, 10}, {15, 90, 4}}) {
        ArcRec a = arc(0, 0, w, h);
        Bool mf;
        EllipseSpanSetRec *set = miLookupEllipseSpans(lw, &a, &mf);
        ASSERT_NE(set, nullptr);
        // Copied out because miEllipseCacheFree below releases the set, after which its pointer
        // must not be read.
        std::vector<EllipseSpanRec> first(set->spans, set->spans + set->k + 2);
        int c1 = set->count1, c2 = set->count2;
        EllipseSpanSetRec *again = miLookupEllipseSpans(lw, &a, &mf);
        // The same pointer shows that the second lookup was a hit and not a new computation.
        EXPECT_EQ(again, set);
        miEllipseCacheFree(nullptr, 0);
        EllipseSpanSetRec *fresh = miLookupEllipseSpans(lw, &a, &mf);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->count1, c1);
        EXPECT_EQ(fresh->count2, c2);
        int n = (fresh->top ? 1 : 0) + c1 + c2 + (fresh->bot ? 1 : 0);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(fresh->spans[i].lx, first[i].lx);
            EXPECT_EQ(fresh->spans[i].lw, first[i].lw);
            // The top line and the count1 lines are single runs, so their right-hand fields are
            // not compared. From the count2 lines on, the hole splits a line into a left and a
            // right run.
            if (i >= (fresh->top ? 1 : 0) + c1) {
                EXPECT_EQ(fresh->spans[i].rx, first[i].rx);
                EXPECT_EQ(fresh->spans[i].rw, first[i].rw);
            }
        }
    }
    // Least recently used goes first: 26 others push the first out.
    miEllipseCacheFree(nullptr, 0);
    // Reads the table directly, since a lookup through miLookupEllipseSpans would itself renew or
    // add an entry and disturb the order under test.
    auto cached = [](int lw, int w, int h) {
        EllipseCacheEntryRec *e = miEllipseCacheEntries();
        for (int i = 0; i < miEllipseCacheSize; i++)
            if (e[i].spanSet && e[i].lineWidth == lw && e[i].width == w && e[i].height == h)
                return true;
        return false;
    };
    draw(c, {arc(5, 5, 50, 40)});
    EXPECT_TRUE(cached(3, 50, 40));
    // Widths 60 to 83 and the first ellipse make 25 entries. Once width 50 is renewed, width 60 is
    // the oldest, and it gives way to width 100.
    for (int i = 0; i < 24; i++) draw(c, {arc(5, 5, 60 + i, 40)});
    draw(c, {arc(5, 5, 50, 40)}); // a hit renews it
    draw(c, {arc(5, 5, 100, 40)});
    EXPECT_TRUE(cached(3, 50, 40));
    EXPECT_FALSE(cached(3, 60, 40)); // the oldest went
    // None of these 25 new ellipses renews width 50, so this time it is pushed out.
    for (int i = 0; i < 25; i++) draw(c, {arc(5, 5, 120 + i, 41)});
    EXPECT_FALSE(cached(3, 50, 40));
    // Tall ellipses use a set of their own that never enters the cache.
    draw(c, {arc(5, 5, 50, 1501)});
    EXPECT_FALSE(cached(3, 50, 1501));
    EXPECT_GT(c.spanCalls, 0);
    c.gc.lineWidth = 0;
}

TEST(WideArcs, TheCacheEmptiesWithItsResource) {
    Canvas c(100, 100);
    c.gc.lineWidth = 4;
    miEllipseCacheFree(nullptr, 0);
    draw(c, {arc(5, 5, 50, 40)});
    EXPECT_NE(miEllipseCacheType(), 0u);
    // Must be read while an ellipse is cached, so that the drop after freeAllResources shows its
    // memory was released.
    long before = liveBlocks();
    freeAllResources();
    EXPECT_EQ(miEllipseCacheType(), 0u);
    EXPECT_LT(liveBlocks(), before);
    EllipseCacheEntryRec *e = miEllipseCacheEntries();
    for (int i = 0; i < miEllipseCacheSize; i++) EXPECT_EQ(e[i].spanSet, nullptr);
    // The first draw after the cache was emptied has to register its resource anew, exactly once,
    // or the next reset would not reach the cache.
    long added = resourcesAdded();
    draw(c, {arc(5, 5, 50, 40)});
    EXPECT_EQ(resourcesAdded(), added + 1);
    EXPECT_NE(miEllipseCacheType(), 0u);
    c.gc.lineWidth = 0;
}

TEST(WideArcs, AngleConventions) {
    Canvas c(200, 200);
    c.gc.lineWidth = 6;
    // angle2 -5760 from 0 is the quadrant from 270 to 360 degrees: below and right of the
    // centre (100, 100).
    PixelSet q = draw(c, {arc(50, 50, 100, 100, 0, -5760)});
    ASSERT_FALSE(q.empty());
    for (auto [x, y] : q) {
        // 97 is the centre less half the line width of 6.
        EXPECT_GE(x, 97);
        EXPECT_GE(y, 97);
    }
    // 23040 from 23040 is the whole circle, like 0 to 23040 on the general road.
    c.gc.lineStyle = miLineOnOffDash;
    // The circle is about 314 pixels round, so one dash of 255 leaves a gap before the start.
    // Equal pixels therefore also show that a start of 23040 begins its dashes at the same place
    // as 0.
    setDashes(c.gc, {255});
    PixelSet whole = draw(c, {arc(50, 50, 100, 100, 0, 23040)});
    PixelSet wrapped = draw(c, {arc(50, 50, 100, 100, 23040, 23040)});
    EXPECT_EQ(whole, wrapped);
    c.gc.lineStyle = miLineSolid;
    c.gc.lineWidth = 0;
}
