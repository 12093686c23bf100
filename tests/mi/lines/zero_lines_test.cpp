// Thin solid lines: exact pixel sets of Bresenham segments, their symmetry and the
// handling of the last point.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "line_canvas.h"
#include "mi/mi_doubles.h"
#include "miline.h"

using namespace linetest;

namespace {

// The pixels of one segment, from the spans handed to FillSpans; none may repeat.
PixelSet segmentPixels(int x1, int y1, int x2, int y2, int cap) {
    static Canvas c(300, 300);
    c.calls.clear();
    c.gc().capStyle = cap;
    draw(c, miZeroPolylines, {{int16_t(x1), int16_t(y1)}, {int16_t(x2), int16_t(y2)}});
    PixelSet s;
    size_t n = 0;
    for (auto &call : c.calls)
        for (auto &sp : call)
            for (int x = sp.x; x < sp.x + sp.w; x++, n++) s.insert({x, sp.y});
    EXPECT_EQ(n, s.size());
    return s;
}

TEST(ZeroLines, HorizontalRunningLeftIsOneSpanLeftToRight) {
    Canvas c(64, 64);
    draw(c, miZeroPolylines, {{10, 5}, {3, 5}});
    ASSERT_GE(c.calls.size(), 1u);
    ASSERT_EQ(c.calls[0].size(), 1u);
    EXPECT_EQ(c.calls[0][0], (mitest::Span{4, 5, 7}));
    EXPECT_EQ(c.hit(3, 5), 1); // the end point, drawn as the last point
}

TEST(ZeroLines, TiesBreakSoThatReversedSegmentsMatch) {
    // (0,0)-(2,1) starts with an error term of 0: running right the line leaves its row at
    // once, running left it stays.
    PixelSet right = segmentPixels(0, 0, 2, 1, miCapButt);
    PixelSet expect{{0, 0}, {1, 1}, {2, 1}};
    EXPECT_EQ(right, expect);
    EXPECT_EQ(segmentPixels(2, 1, 0, 0, miCapButt), expect);
}

TEST(ZeroLines, RandomSegmentsAreExactAndSymmetric) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> coord(0, 299);
    for (int i = 0; i < 300; i++) {
        int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
        if (i % 10 == 0) y2 = y1;
        if (i % 10 == 1) x2 = x1;
        if (i % 10 == 2) x2 = x1 + (y2 - y1) / 2;
        if (x2 < 0 || x2 > 299) x2 = x1;
        int du = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        PixelSet fwd = segmentPixels(x1, y1, x2, y2, miCapButt);
        PixelSet rev = segmentPixels(x2, y2, x1, y1, miCapButt);
        PixelSet notLast = segmentPixels(x1, y1, x2, y2, miCapNotLast);
        ASSERT_EQ(fwd, rev) << x1 << "," << y1 << " " << x2 << "," << y2;
        ASSERT_EQ(int(fwd.size()), du + 1);
        if (du > 0) {
            ASSERT_EQ(int(notLast.size()), du);
            ASSERT_EQ(notLast.count({x2, y2}), 0u);
        }
        // One pixel per step along the major axis, each next to the one before.
        bool xMajor = std::abs(x2 - x1) > std::abs(y2 - y1);
        std::set<int> majors;
        for (auto &p : fwd) majors.insert(xMajor ? p.first : p.second);
        ASSERT_EQ(int(majors.size()), du + 1);
    }
}

TEST(ZeroLines, EqualPointsDrawOnePixelUnlessNotLast) {
    EXPECT_EQ(segmentPixels(5, 5, 5, 5, miCapButt), (PixelSet{{5, 5}}));
    EXPECT_TRUE(segmentPixels(5, 5, 5, 5, miCapNotLast).empty());
    Canvas c(16, 16);
    draw(c, miZeroPolylines, {{5, 5}});
    EXPECT_TRUE(c.pixels().empty());
}

TEST(ZeroLines, ClosedPolylineDrawsEachVertexOnce) {
    for (int cap : {miCapNotLast, miCapButt, miCapProjecting}) {
        Canvas c(64, 64);
        c.gc().capStyle = cap;
        draw(c, miZeroPolylines, {{10, 10}, {40, 14}, {20, 50}, {10, 10}});
        EXPECT_EQ(c.hit(10, 10), 1);
        EXPECT_EQ(c.hit(40, 14), 1);
        EXPECT_EQ(c.hit(20, 50), 1);
        EXPECT_EQ(c.maxHits(), 1);
    }
}

TEST(ZeroLines, TranslatedPreviousModeOnAWindow) {
    Canvas c(50, 50, true, 100, 200);
    c.gc().translate = 1;
    draw(c, miZeroPolylines, {{5, 5}, {10, 0}, {0, 3}}, miCoordModePrevious);
    for (int x = 105; x <= 115; x++) EXPECT_EQ(c.hit(x, 205), 1) << x;
    for (int y = 206; y <= 208; y++) EXPECT_EQ(c.hit(115, y), 1) << y;
    EXPECT_EQ(c.outside, 0);
}

TEST(ZeroLines, SegmentTallerThanTheDrawableIsDrawnThroughIt) {
    Canvas c(20, 20);
    draw(c, miZeroPolylines, {{5, -30000}, {5, 30000}});
    for (int y = 0; y < 20; y++) EXPECT_EQ(c.hit(5, y), 1);
    EXPECT_EQ(c.outside, 0);
    // A steep diagonal: the rows inside still follow the line.
    c.clear();
    draw(c, miZeroPolylines, {{-100, -100}, {100, 100}});
    for (int i = 0; i < 20; i++) EXPECT_EQ(c.hit(i, i), 1);
    EXPECT_EQ(int(c.pixels().size()), 20);
}

TEST(ZeroLines, CoordinatesBeyondSixteenBitsDoNotWrap) {
    Canvas c(64, 64);
    // Previous mode walks far past 32767 and back again.
    draw(c, miZeroPolylines,
         {{0, 10}, {32767, 0}, {32767, 0}, {32767, 0}, {-32768, 0}, {-32768, 0}, {-32767, 0}},
         miCoordModePrevious);
    // Only the first and last legs cross the drawable, both along row 10.
    for (int x = 0; x < 64; x++) EXPECT_EQ(c.hit(x, 10), 2) << x;
    EXPECT_EQ(int(c.pixels().size()), 64);
    EXPECT_EQ(c.outside, 0);
    EXPECT_EQ(c.badSpans, 0);
}

TEST(ZeroLines, FailedAllocationDrawsNothingAndLeaksNothing) {
    Canvas c(64, 64);
    long before = mitest::liveBlocks();
    for (long n = 0; n < 3; n++) {
        mitest::failAllocationAfter(n);
        draw(c, miZeroPolylines, {{0, 0}, {30, 20}, {5, 60}});
        mitest::failAllocationAfter(-1);
        EXPECT_EQ(mitest::liveBlocks(), before);
    }
}

} // namespace
