// Dashed lines and the dash stepper: positions against a table, dash pieces that tile the
// solid line, and hostile values that must neither crash nor grow memory without bound.
#include <gtest/gtest.h>

#include <random>

#include "line_canvas.h"
#include "mi/mi_doubles.h"
#include "miline.h"

using namespace linetest;

namespace {

constexpr int kXor = 6;

struct AdvanceCase {
    std::vector<unsigned char> dashes;
    int index, offset, dist;
    int wantIndex, wantOffset;
};

TEST(AdvanceDash, MovesThePositionAsTheTableSays) {
    const AdvanceCase cases[] = {
        {{4, 2}, 0, 0, 5, 1, 1},         // inside the first off dash, 1 pixel of it left
        {{4, 2}, 0, 0, 3, 0, 3},         // within the first dash
        {{4, 2}, 0, 0, 4, 1, 0},         // exactly the first dash
        {{4, 2}, 0, 0, 6, 0, 0},         // the whole list
        {{4, 2}, 0, 0, 6 * 7 + 5, 1, 1}, // more than the list: modulo its length
        {{4, 2}, 1, 1, 1, 0, 0},         // the rest of a dash
        {{4, 2}, 1, 1, 2, 0, 1},
        {{1}, 0, 0, 65535, 0, 0},
        {{1, 1}, 0, 0, 65535, 1, 0},
        {{3, 1, 2}, 2, 1, 1, 0, 0}, // wraps to the start of the list
        {{3, 1, 2}, 2, 1, 4, 1, 0},
        {{255, 255}, 0, 0, 1000, 1, 235},
        {{4, 2}, 0, 2, 0, 0, 2}, // no distance: nothing moves
    };
    for (const AdvanceCase &k : cases) {
        int index = k.index, offset = k.offset;
        miAdvanceDash(k.dist, &index, k.dashes.data(), int(k.dashes.size()), &offset);
        EXPECT_EQ(index, k.wantIndex) << "dist " << k.dist;
        EXPECT_EQ(offset, k.wantOffset) << "dist " << k.dist;
    }
}

TEST(DashedLines, OffsetStartsInsideADash) {
    Canvas c(64, 16);
    c.gc().lineStyle = miLineOnOffDash;
    c.gc().lineWidth = 1;
    setDashes(c.gc(), {4, 2});
    c.gc().dashOffset = 5;
    draw(c, miWideDashedPolylines, {{0, 5}, {20, 5}});
    // 1 pixel of the off dash, then 4 on, 2 off, ...
    std::string row;
    for (int x = 0; x < 20; x++) row += c.hit(x, 5) ? '#' : '.';
    EXPECT_EQ(row, ".####..####..####..#");
}

TEST(DashedLines, ExactDashEndStartsTheNextSegmentWithTheFollowingDash) {
    Canvas c(64, 64);
    c.gc().lineStyle = miLineOnOffDash;
    c.gc().lineWidth = 1;
    setDashes(c.gc(), {4, 2});
    draw(c, miWideDashedPolylines, {{10, 5}, {14, 5}, {22, 5}});
    std::string row;
    for (int x = 10; x < 22; x++) row += c.hit(x, 5) ? '#' : '.';
    EXPECT_EQ(row, "####..####..");
}

TEST(DashedLines, SegmentEndingExactlyOnADashEndGetsItsRoundCap) {
    Canvas c(64, 64);
    c.gc().lineStyle = miLineOnOffDash;
    c.gc().lineWidth = 5;
    c.gc().capStyle = miCapRound;
    setDashes(c.gc(), {4, 2});
    draw(c, miWideDashedPolylines, {{10, 10}, {14, 10}});
    EXPECT_GE(c.hit(15, 10), 1); // the cap past the end point
    EXPECT_GE(c.hit(16, 10), 1);
    EXPECT_GE(c.hit(8, 10), 1); // and the one before the start
}

// A thin dashed line is a thin line: its dashes take the very pixels of the solid thin line,
// each once, in one colour.
TEST(DashedLines, ThinDashesTakeThePixelsOfTheSolidThinLine) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> coord(0, 99);
    for (int i = 0; i < 60; i++) {
        std::vector<SpanPoint> pts;
        for (int j = 0; j < 2 + i % 4; j++)
            pts.push_back({int16_t(coord(rng)), int16_t(coord(rng))});
        if (i % 5 == 0) pts.push_back(pts[0]); // closed
        Canvas dbl(100, 100), onOff(100, 100), solid(100, 100);
        for (Canvas *c : {&dbl, &onOff, &solid}) {
            c->gc().capStyle = i % 4; // not-last, butt, round, projecting
            c->gc().dashOffset = uint16_t(i);
            c->gc().function = uint8_t(kXor);
            setDashes(c->gc(), i % 3 ? std::vector<unsigned char>{3, 2, 1, 4}
                                     : std::vector<unsigned char>{2, 1, 3}); // odd list
        }
        dbl.gc().lineStyle = miLineDoubleDash;
        onOff.gc().lineStyle = miLineOnOffDash;
        draw(dbl, miZeroDashedPolylines, pts);
        draw(onOff, miZeroDashedPolylines, pts);
        draw(solid, miZeroPolylines, pts);
        EXPECT_EQ(dbl.gc().lineWidth, 0);
        ASSERT_EQ(dbl.pixels(), solid.pixels()) << i;
        // Painted as often as the solid line paints it (a polyline may cross itself).
        for (auto &q : solid.pixels())
            ASSERT_EQ(dbl.hit(q.first, q.second), solid.hit(q.first, q.second)) << i;
        PixelSet fg = dbl.pixels(1), bg = dbl.pixels(2);
        for (auto &q : fg) {
            if (solid.hit(q.first, q.second) == 1) {
                ASSERT_EQ(bg.count(q), 0u) << i;
            }
        }
        ASSERT_EQ(onOff.pixels(), fg) << i;
        ASSERT_EQ(onOff.pixels(2), PixelSet{}) << i;
    }
}

// Dashes are counted in pixels of the major axis from the first point, whichever way the
// line runs; an odd list goes on alternating on and off.
TEST(DashedLines, ThinDashesStartAtTheFirstPoint) {
    struct Case {
        std::vector<unsigned char> dashes;
        int offset, cap;
        SpanPoint a, b;
        PixelSet on;
    };
    const Case cases[] = {
        {{2, 3}, 0, miCapButt, {0, 5}, {9, 5}, {{0, 5}, {1, 5}, {5, 5}, {6, 5}}},
        {{2, 3}, 0, miCapButt, {9, 5}, {0, 5}, {{9, 5}, {8, 5}, {4, 5}, {3, 5}}},
        {{2, 3}, 3, miCapButt, {0, 5}, {9, 5}, {{2, 5}, {3, 5}, {7, 5}, {8, 5}}},
        {{2, 3}, 0, miCapButt, {5, 9}, {5, 0}, {{5, 9}, {5, 8}, {5, 4}, {5, 3}}},
        {{3, 2}, 0, miCapButt, {0, 0}, {6, 3}, {{0, 0}, {1, 1}, {2, 1}, {5, 3}, {6, 3}}},
        {{3, 2}, 0, miCapNotLast, {0, 0}, {6, 3}, {{0, 0}, {1, 1}, {2, 1}, {5, 3}}},
        {{2, 1, 3},
         0,
         miCapButt,
         {0, 0},
         {13, 0}, // on 2, off 1, on 3, off 2, on 1, off 3, on 2
         {{0, 0}, {1, 0}, {3, 0}, {4, 0}, {5, 0}, {8, 0}, {12, 0}, {13, 0}}},
    };
    for (const Case &c : cases) {
        Canvas canvas(20, 20);
        canvas.gc().lineStyle = miLineOnOffDash;
        canvas.gc().capStyle = c.cap;
        canvas.gc().dashOffset = uint16_t(c.offset);
        setDashes(canvas.gc(), c.dashes);
        draw(canvas, miZeroDashedPolylines, {c.a, c.b});
        EXPECT_EQ(canvas.pixels(), c.on) << c.a.x << "," << c.a.y << " " << c.b.x << "," << c.b.y;
    }
}

TEST(DashedLines, ThinTiledDoubleDashIsDrawnSolid) {
    Canvas a(64, 64), b(64, 64);
    for (Canvas *c : {&a, &b}) {
        c->gc().lineStyle = miLineDoubleDash;
        c->gc().fillStyle = miFillTiled;
        setDashes(c->gc(), {2, 2});
    }
    draw(a, miWideDashedPolylines, {{5, 5}, {50, 30}});
    b.gc().lineStyle = miLineSolid;
    draw(b, miZeroPolylines, {{5, 5}, {50, 30}});
    EXPECT_FALSE(a.pixels().empty());
    EXPECT_EQ(a.pixels(), b.pixels());
    EXPECT_EQ(a.pixels(2), PixelSet{});
    EXPECT_EQ(a.gc().lineWidth, 0);
}

// DoubleDash with butt caps paints exactly the solid line, each pixel in one colour.
TEST(DashedLines, DoubleDashPiecesTileTheSolidLine) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> coord(10, 118), width(1, 16), dash(1, 9), count(2, 6);
    for (int i = 0; i < 150; i++) {
        std::vector<SpanPoint> pts;
        int n = i < 60 ? 2 : count(rng);
        for (int j = 0; j < n; j++) pts.push_back({int16_t(coord(rng)), int16_t(coord(rng))});
        if (i % 7 == 0) pts[1].y = pts[0].y;
        if (i % 7 == 1) pts[1].x = pts[0].x;
        int lw = width(rng), join = i % 3;
        std::vector<unsigned char> dl{uint8_t(dash(rng)), uint8_t(dash(rng))};
        int function = n == 2 ? (i % 2 ? 3 : kXor) : kXor;
        Canvas dashed(128, 128), solid(128, 128);
        for (Canvas *c : {&dashed, &solid}) {
            c->gc().lineWidth = uint16_t(lw);
            c->gc().capStyle = miCapButt;
            c->gc().joinStyle = join;
            c->gc().function = uint8_t(function);
            setDashes(c->gc(), dl);
        }
        dashed.gc().lineStyle = miLineDoubleDash;
        draw(dashed, miWideDashedPolylines, pts);
        draw(solid, miWidePolylines, pts);
        PixelSet fg = dashed.pixels(1), bg = dashed.pixels(2), both;
        for (auto &p : fg)
            if (bg.count(p)) both.insert(p);
        ASSERT_TRUE(both.empty()) << "case " << i << " shared " << both.size();
        if (dashed.pixels() != solid.pixels()) {
            std::string d;
            for (auto &p : pts) d += std::to_string(p.x) + "," + std::to_string(p.y) + " ";
            for (auto &p : solid.pixels())
                if (!dashed.pixels().count(p))
                    d += "[solid only " + std::to_string(p.first) + "," + std::to_string(p.second) +
                         "]";
            for (auto &p : dashed.pixels())
                if (!solid.pixels().count(p))
                    d += "[dashed only " + std::to_string(p.first) + "," +
                         std::to_string(p.second) + "]";
            FAIL() << "case " << i << " lw " << lw << " join " << join << " dashes " << int(dl[0])
                   << "," << int(dl[1]) << " pts " << d;
        }
        ASSERT_EQ(dashed.maxHits(), 1) << "case " << i;
    }
}

TEST(DashedLines, XorProjectingDashesWithNarrowGapsPaintOnce) {
    Canvas c(128, 64);
    c.gc().lineStyle = miLineOnOffDash;
    c.gc().lineWidth = 8;
    c.gc().capStyle = miCapProjecting;
    c.gc().function = kXor;
    setDashes(c.gc(), {5, 3});
    draw(c, miWideDashedPolylines, {{10, 30}, {110, 37}});
    EXPECT_EQ(c.maxHits(), 1);
    EXPECT_FALSE(c.pixels().empty());
}

TEST(DashedLines, SelfJoinedOutlineMitersOnlyWhereBothSidesAreOn) {
    // A 20 x 20 square, width 4: with the dashes on at the start and at the end the
    // closing corner gets its miter square; with the first dash off nothing is there.
    for (int offset : {0, 3}) {
        Canvas c(64, 64);
        c.gc().lineStyle = miLineOnOffDash;
        c.gc().lineWidth = 4;
        c.gc().joinStyle = miJoinMiter;
        setDashes(c.gc(), {offset ? uint8_t(3) : uint8_t(4), 2});
        c.gc().dashOffset = uint16_t(offset);
        // perimeter 80: 80 is a multiple of 4 + 2 only with the offset shifting it
        draw(c, miWideDashedPolylines, {{10, 10}, {30, 10}, {30, 30}, {10, 30}, {10, 10}});
        bool corner = c.hit(8, 8) > 0;
        EXPECT_EQ(corner, offset == 0) << offset;
    }
}

struct Extremes {
    std::vector<int> coords{-32768, -32767, -1, 0, 1, 10, 20, 31, 32, 32766, 32767};
    std::vector<int> widths{1, 2, 3, 17, 255, 65535};
};

TEST(DashedLines, HostileValuesStayInsideTheDrawableAndMemoryBounds) {
    std::mt19937 rng(1234);
    Extremes ex;
    std::uniform_int_distribution<int> pick(0, 1000);
    const std::vector<std::vector<unsigned char>> lists{{1}, {1, 1}, {255}, {1, 3}, {2, 1, 1}};
    for (int i = 0; i < 160; i++) {
        Canvas c(24, 20, i % 2 == 1, 7, 9);
        GCRec &gc = c.gc();
        gc.translate = i % 3 == 0;
        gc.lineStyle = i % 3;
        gc.capStyle = pick(rng) % 4;
        gc.joinStyle = pick(rng) % 3;
        gc.function = (i / 3) % 2 ? kXor : 3;
        gc.fillStyle = i % 11 == 0 ? miFillTiled : miFillSolid;
        gc.lineWidth = uint16_t(ex.widths[pick(rng) % ex.widths.size()]);
        if (i % 5 == 0) gc.lineWidth = 0;
        setDashes(gc, lists[pick(rng) % lists.size()]);
        gc.dashOffset = uint16_t(pick(rng) * 65);
        int mode = i % 4 == 1 ? miCoordModePrevious : miCoordModeOrigin;
        std::vector<SpanPoint> pts;
        int n = 1 + pick(rng) % 5;
        for (int j = 0; j < n; j++)
            pts.push_back({int16_t(ex.coords[pick(rng) % ex.coords.size()]),
                           int16_t(ex.coords[pick(rng) % ex.coords.size()])});
        mitest::resetAllocationStats();
        long before = mitest::liveBlocks();
        LinesFn fn = gc.lineStyle == miLineSolid
                         ? (gc.lineWidth ? miWidePolylines : miZeroPolylines)
                         : (gc.lineWidth ? miWideDashedPolylines : miZeroDashedPolylines);
        draw(c, fn, pts, mode);
        ASSERT_EQ(c.outside, 0) << "case " << i;
        ASSERT_EQ(c.badSpans, 0) << "case " << i;
        ASSERT_LT(mitest::largestRequest(), size_t(8) << 20) << "case " << i;
        ASSERT_EQ(mitest::liveBlocks(), before) << "case " << i;
        if (gc.function == kXor && gc.lineWidth > 0) {
            ASSERT_LE(c.maxHits(), 1) << "case " << i;
        }
    }
}

} // namespace

namespace {

TEST(DashedLines, OnOffDashesAreTheForegroundOfDoubleDashes) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> coord(5, 90), width(1, 12), dash(1, 7);
    for (int i = 0; i < 60; i++) {
        std::vector<SpanPoint> pts{{int16_t(coord(rng)), int16_t(coord(rng))},
                                   {int16_t(coord(rng)), int16_t(coord(rng))}};
        std::vector<unsigned char> dl{uint8_t(dash(rng)), uint8_t(dash(rng))};
        int lw = width(rng);
        Canvas on(96, 96), dbl(96, 96);
        for (Canvas *c : {&on, &dbl}) {
            c->gc().lineWidth = uint16_t(lw);
            c->gc().capStyle = miCapButt;
            c->gc().dashOffset = uint16_t(i);
            setDashes(c->gc(), dl);
        }
        on.gc().lineStyle = miLineOnOffDash;
        dbl.gc().lineStyle = miLineDoubleDash;
        draw(on, miWideDashedPolylines, pts);
        draw(dbl, miWideDashedPolylines, pts);
        ASSERT_EQ(on.pixels(), dbl.pixels(1)) << i;
        ASSERT_TRUE(on.pixels(2).empty());
    }
}

} // namespace

namespace {

TEST(DashedLines, DashEndsMeetingAVertexGetTheirCaps) {
    for (int function : {3, kXor}) {
        Canvas c(64, 64);
        c.gc().lineStyle = miLineOnOffDash;
        c.gc().lineWidth = 4;
        c.gc().capStyle = miCapProjecting;
        c.gc().function = uint8_t(function);
        setDashes(c.gc(), {4, 2});
        // The on dash ends at the corner and the next segment starts off.
        draw(c, miWideDashedPolylines, {{10, 10}, {14, 10}, {14, 30}});
        EXPECT_EQ(c.hit(14, 8), 1);
        EXPECT_EQ(c.hit(15, 9), 1);
        c.clear();
        // The off dash ends at the corner and an on dash starts there.
        draw(c, miWideDashedPolylines, {{10, 10}, {16, 10}, {16, 30}});
        EXPECT_EQ(c.hit(16, 8), 1);
        EXPECT_EQ(c.hit(17, 9), 1);
        if (function == kXor) {
            EXPECT_EQ(c.maxHits(), 1);
        }
    }
}

} // namespace

TEST(DashedLines, XorTwoPointDashesPaintOnce) {
    // Two-point lines are painted piece by piece without span groups: the pieces must
    // meet without sharing a pixel, whatever the gaps and caps.
    std::mt19937 rng(41);
    std::uniform_int_distribution<int> coord(8, 120), width(1, 12), dash(1, 12);
    for (int i = 0; i < 300; i++) {
        std::vector<SpanPoint> pts = {{int16_t(coord(rng)), int16_t(coord(rng))},
                                      {int16_t(coord(rng)), int16_t(coord(rng))}};
        int lw = width(rng);
        int style = i % 2 ? miLineDoubleDash : miLineOnOffDash;
        int cap = i % 3 == 0 ? miCapButt : miCapProjecting;
        // Projecting OnOff dashes: gaps no narrower than the line, so nothing is grouped.
        int on = dash(rng), off = std::max(dash(rng), cap == miCapProjecting ? lw : 1);
        if (i % 5 == 0) off = lw;
        Canvas c(128, 128);
        c.gc().lineWidth = uint16_t(lw);
        c.gc().lineStyle = style;
        c.gc().capStyle = cap;
        c.gc().function = kXor;
        setDashes(c.gc(), {uint8_t(on), uint8_t(std::min(off, 255))});
        draw(c, miWideDashedPolylines, pts);
        ASSERT_EQ(c.maxHits(), 1) << "case " << i << " lw " << lw << " dashes " << on << "," << off
                                  << " " << pts[0].x << "," << pts[0].y << "-" << pts[1].x << ","
                                  << pts[1].y;
    }
}

TEST(DashedLines, ClosedDoubleDashCoversTheClosedSolidLine) {
    // A closed double-dashed path has no ends, whichever dash it starts in: its two
    // colours together cover the closed solid path, caps of every style alike.
    const std::vector<SpanPoint> closed = {{20, 20}, {100, 24}, {90, 100}, {20, 20}};
    for (int cap : {miCapButt, miCapRound, miCapProjecting})
        for (int offset : {0, 3, 7}) {
            Canvas dashed(128, 128), solid(128, 128);
            for (Canvas *c : {&dashed, &solid}) {
                c->gc().lineWidth = 9;
                c->gc().capStyle = cap;
                c->gc().joinStyle = miJoinMiter;
                c->gc().function = kXor;
                setDashes(c->gc(), {5, 4});
                c->gc().dashOffset = uint16_t(offset);
            }
            dashed.gc().lineStyle = miLineDoubleDash;
            draw(dashed, miWideDashedPolylines, closed);
            draw(solid, miWidePolylines, closed);
            EXPECT_EQ(dashed.pixels(), solid.pixels()) << "cap " << cap << " offset " << offset;
            EXPECT_EQ(dashed.maxHits(), 1);
        }
}
