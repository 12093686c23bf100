// Random arcs at the limits of the protocol: no crash, no fatal error, every span inside
// the drawable, and memory below a stated bound.
#include <gtest/gtest.h>

#include <random>

#include "arc_canvas.h"
#include "miarc.h"

using namespace arctest;

namespace {

// Peak of the bytes the arc code holds during one request: the largest per-call arrays
// (thin arcs: about 10 MiB for a 65535-pixel circle), one chain's arc lists (at most
// miArcMaxPieces pieces, about 12 MiB with their caps and joins), the span accumulator for
// the drawable's rows and one point array of a round cap.
constexpr size_t kBoundBytes = size_t(48) << 20;

int16_t coord(std::mt19937 &rng) {
    static const int16_t edge[] = {-32768, -32767, -1, 0, 1, 100, 32766, 32767};
    if (rng() % 3 == 0) return edge[rng() % 8];
    return int16_t(int(rng() % 65536) - 32768);
}

uint16_t size(std::mt19937 &rng) {
    static const uint16_t edge[] = {0, 1, 2, 3, 800, 801, 1501, 65534, 65535};
    if (rng() % 3 == 0) return edge[rng() % 9];
    return uint16_t(rng() % 65536);
}

int16_t angle(std::mt19937 &rng) {
    static const int16_t edge[] = {0, 23040, -23040, 32767, -32768, 5760, 46, -1};
    if (rng() % 3 == 0) return edge[rng() % 8];
    return int16_t(int(rng() % 65536) - 32768);
}

} // namespace

class ExtremeArcs : public ::testing::TestWithParam<int> {};

TEST_P(ExtremeArcs, RandomRequestsStayInsideAndBounded) {
    std::mt19937 rng(20261227u + unsigned(GetParam()));
    Canvas c(256, 192);
    c.countPixels = false;
    const uint16_t widths[] = {0, 1, 7, 300, 65535};
    for (int round = 0; round < 5; round++) {
        std::vector<ArcRec> arcs(1 + rng() % 4);
        for (ArcRec &a : arcs) {
            // Near the drawable often enough that something is drawn.
            bool near = rng() % 2;
            a.x = near ? int16_t(int(rng() % 400) - 100) : coord(rng);
            a.y = near ? int16_t(int(rng() % 300) - 100) : coord(rng);
            a.width = near && rng() % 2 ? uint16_t(rng() % 600) : size(rng);
            a.height = near && rng() % 2 ? uint16_t(rng() % 600) : size(rng);
            a.angle1 = angle(rng);
            a.angle2 = angle(rng);
        }
        c.gc.lineWidth = widths[rng() % 5];
        c.gc.lineStyle = rng() % 3;
        c.gc.capStyle = rng() % 4;
        c.gc.joinStyle = rng() % 3;
        c.gc.arcMode = rng() % 2;
        c.gc.function = uint8_t(rng() % 16);
        c.gc.dashOffset = uint16_t(rng() % 1000);
        setDashes(c.gc, rng() % 2 ? std::vector<unsigned char>{1}
                                  : std::vector<unsigned char>{3, 1, 255});
        for (int op = 0; op < 3; op++) {
            std::vector<ArcRec> copy = arcs;
            c.clear();
            miEllipseCacheFree(nullptr, 0);
            resetAllocations();
            size_t before = liveBytes();
            if (op == 0)
                miPolyArc(c.drawable(), &c.gc, int(copy.size()), copy.data());
            else if (op == 1)
                miZeroWidthPolyArc(c.drawable(), &c.gc, int(copy.size()), copy.data());
            else
                miPolyFillArc(c.drawable(), &c.gc, int(copy.size()), copy.data());
            EXPECT_EQ(c.outside, 0) << "round " << round << " op " << op;
            EXPECT_EQ(c.badSpans, 0) << "round " << round << " op " << op;
            EXPECT_EQ(bitmapOutside(), 0);
            EXPECT_LT(peakBytes() - before, kBoundBytes) << "round " << round << " op " << op;
            miEllipseCacheFree(nullptr, 0); // the cache may keep what it made
            EXPECT_EQ(liveBytes(), before) << "round " << round << " op " << op;
            EXPECT_EQ(scratchGCsOut(), 0);
            EXPECT_EQ(pixmapsOut(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ExtremeArcs, ::testing::Range(0, 12));

TEST(ExtremeArcLimits, HugeDashedCirclesWithRoundCaps) {
    Canvas c(256, 256);
    c.countPixels = false;
    c.gc.lineWidth = 65535;
    c.gc.capStyle = miCapRound;
    c.gc.joinStyle = miJoinRound;
    for (int style : {miLineOnOffDash, miLineDoubleDash}) {
        c.gc.lineStyle = style;
        // Every cap of so wide a line covers the drawable: long dashes keep their number,
        // and so the time, small; the memory does not depend on it.
        setDashes(c.gc, {255});
        for (int alu : {3, 6}) {
            c.gc.function = uint8_t(alu);
            std::vector<ArcRec> arcs = {{-32768, -32768, 65535, 65535, 0, 23040},
                                        {-32768, -32768, 65535, 65535, 100, -30000}};
            c.clear();
            miEllipseCacheFree(nullptr, 0);
            resetAllocations();
            size_t before = liveBytes();
            miPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
            EXPECT_EQ(c.outside, 0);
            EXPECT_LT(peakBytes() - before, kBoundBytes);
            EXPECT_EQ(liveBytes(), before);
        }
    }
    // A chain of many joined dashed arcs is built a chain at a time.
    c.gc.lineWidth = 3;
    c.gc.function = 3;
    c.gc.lineStyle = miLineOnOffDash;
    std::vector<ArcRec> ring;
    for (int i = 0; i < 400; i++)
        ring.push_back({-32768, -32768, 65535, 65535, int16_t(i * 57), 57});
    c.clear();
    resetAllocations();
    size_t before = liveBytes();
    miPolyArc(c.drawable(), &c.gc, int(ring.size()), ring.data());
    EXPECT_EQ(c.outside, 0);
    EXPECT_LT(peakBytes() - before, kBoundBytes);
    c.gc.lineStyle = miLineSolid;
    c.gc.lineWidth = 0;
}

// A window away from the screen's corner with a translating GC draws what a pixmap at the
// corner draws, on every road.
TEST(ExtremeArcLimits, WindowsTranslateEveryRoad) {
    std::vector<ArcRec> arcs = {{10, 20, 150, 90, 1000, 12000},
                                {10, 20, 150, 90, 13000, 5000},
                                {-30000, 40, 65535, 300, 0, 23040},
                                {60, 60, 0, 50, 0, 11520}};
    for (int lw : {0, 9})
        for (int line : {miLineSolid, miLineDoubleDash})
            for (int alu : {3, 6}) {
                Canvas p(200, 200), w(200, 200);
                w.makeWindow(3000, -200);
                PixelSet got[2][3];
                for (int k = 0; k < 2; k++) {
                    Canvas &c = k ? w : p;
                    c.gc.lineWidth = uint16_t(lw);
                    c.gc.lineStyle = line;
                    c.gc.function = uint8_t(alu);
                    c.gc.capStyle = miCapRound;
                    setDashes(c.gc, {9, 4});
                    std::vector<ArcRec> a = arcs;
                    c.clear();
                    miPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
                    got[k][0] = c.pixels();
                    EXPECT_EQ(c.outside, 0);
                    a = arcs;
                    c.clear();
                    miZeroWidthPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
                    got[k][1] = c.pixels();
                    EXPECT_EQ(c.outside, 0);
                    a = arcs;
                    c.clear();
                    miPolyFillArc(c.drawable(), &c.gc, int(a.size()), a.data());
                    got[k][2] = c.pixels();
                    EXPECT_EQ(c.outside, 0);
                }
                for (int op = 0; op < 3; op++) {
                    EXPECT_FALSE(got[0][op].empty());
                    EXPECT_EQ(got[0][op], got[1][op])
                        << "lw " << lw << " line " << line << " alu " << alu << " op " << op;
                }
            }
}

// Whatever allocation fails, a request draws what it can, leaves nothing allocated and
// hands back its scratch GC and pixmap.
TEST(ExtremeArcLimits, FailedAllocationsLoseNothing) {
    Canvas c(160, 160);
    std::vector<ArcRec> arcs = {{10, 10, 120, 90, 0, 11520},
                                {10, 10, 120, 90, 11520, 8000},
                                {20, 30, 100, 100, 0, 23040},
                                {40, 40, 900, 60, 100, 7000}};
    struct Setup {
        int lw, line, alu, op;
    };
    const Setup setups[] = {{7, miLineOnOffDash, 3, 0},  {7, miLineDoubleDash, 6, 0},
                            {5, miLineSolid, 6, 0},      {0, miLineSolid, 3, 0},
                            {0, miLineDoubleDash, 3, 1}, {0, miLineSolid, 3, 1},
                            {0, miLineSolid, 3, 2}};
    for (const Setup &s : setups) {
        c.gc.lineWidth = uint16_t(s.lw);
        c.gc.lineStyle = s.line;
        c.gc.function = uint8_t(s.alu);
        c.gc.capStyle = miCapRound;
        c.gc.joinStyle = miJoinRound;
        c.gc.arcMode = 1;
        setDashes(c.gc, {8, 3});
        for (long n = 0; n < 400; n += (n < 40 ? 1 : 23)) {
            miEllipseCacheFree(nullptr, 0);
            size_t before = liveBytes();
            std::vector<ArcRec> a = arcs;
            c.clear();
            failAllocationAfter(n);
            if (s.op == 0)
                miPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
            else if (s.op == 1)
                miZeroWidthPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
            else
                miPolyFillArc(c.drawable(), &c.gc, int(a.size()), a.data());
            failAllocationAfter(-1);
            miEllipseCacheFree(nullptr, 0);
            EXPECT_EQ(liveBytes(), before) << "lw " << s.lw << " op " << s.op << " fail " << n;
            EXPECT_EQ(c.outside, 0);
            EXPECT_EQ(scratchGCsOut(), 0);
            EXPECT_EQ(pixmapsOut(), 0);
            EXPECT_EQ(c.gc.fgPixel, 1u);
        }
    }
    c.gc.arcMode = 0;
}

// A request whose dashes would make too many pieces to hold at once is built a chain at a
// time; it draws what the chains draw one by one.
TEST(ExtremeArcLimits, ChainAtATimeDrawsWhatEachChainDraws) {
    Canvas c(256, 256);
    c.gc.lineWidth = 3;
    c.gc.lineStyle = miLineOnOffDash;
    c.gc.capStyle = miCapButt;
    setDashes(c.gc, {1, 1});
    std::vector<ArcRec> arcs;
    for (int i = 0; i < 3; i++)
        arcs.push_back({int16_t(60 + 40 * i), -32667, 65535, 65535, 0, 23040});
    PixelSet one;
    for (const ArcRec &a : arcs) {
        std::vector<ArcRec> v = {a};
        c.clear();
        miPolyArc(c.drawable(), &c.gc, 1, v.data());
        PixelSet p = c.pixels();
        EXPECT_FALSE(p.empty());
        one.insert(p.begin(), p.end());
    }
    std::vector<ArcRec> all = arcs;
    c.clear();
    miPolyArc(c.drawable(), &c.gc, int(all.size()), all.data());
    EXPECT_EQ(c.pixels(), one);
    EXPECT_EQ(c.outside, 0);
    c.gc.lineStyle = miLineSolid;
    c.gc.lineWidth = 0;
}

// A thin arc request hands its large ellipses to the wide road one at a time, and complete
// wide ellipses too tall for the cache are made afresh each time: however many a request
// holds, each draws its spans.
TEST(ExtremeArcLimits, LargeEllipsesAreEachDrawn) {
    Canvas c(128, 128);
    c.countPixels = false;
    long calls[2];
    c.gc.lineWidth = 0;
    c.gc.lineStyle = miLineOnOffDash;
    setDashes(c.gc, {1});
    for (int k = 0; k < 2; k++) {
        std::vector<ArcRec> arcs(size_t(3 << k), ArcRec{60, -31000, 65535, 65534, 0, 23040});
        c.clear();
        miZeroWidthPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
        calls[k] = c.spanCalls;
        EXPECT_EQ(c.outside, 0);
    }
    EXPECT_GT(calls[0], 0);
    EXPECT_EQ(calls[1], 2 * calls[0]);
    c.gc.lineStyle = miLineSolid;
    c.gc.lineWidth = 3;
    for (int k = 0; k < 2; k++) {
        std::vector<ArcRec> arcs;
        for (int i = 0; i < (40 << k); i++)
            arcs.push_back({60, -31000, 65000, 65534, 0, 23040});
        c.clear();
        miPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
        calls[k] = c.spanCalls;
        EXPECT_EQ(c.outside, 0);
    }
    EXPECT_GT(calls[0], 0);
    EXPECT_EQ(calls[1], 2 * calls[0]);
    c.gc.lineWidth = 0;
}

// Every arc of a request is drawn, however many there are and however large: the pixels a
// request paints are, pixel by pixel, the sum of what its arcs paint one request each.
TEST(ExtremeArcLimits, EveryArcOfARequestIsDrawn) {
    enum Kind { Part, Dashed, Whole };
    struct Case {
        int count, size, lineWidth, alu;
        Kind kind;
    };
    const Case cases[] = {
        {1, 40, 6, 3, Part},       {80, 40, 6, 6, Part},      {400, 40, 6, 3, Part},
        {400, 40, 6, 6, Dashed},   {80, 150, 20, 3, Dashed},  {80, 150, 20, 6, Dashed},
        {80, 32000, 8, 3, Whole},  {80, 32000, 8, 6, Whole},
    };
    for (const Case &k : cases) {
        Canvas c(240, 240);
        c.gc.lineWidth = uint16_t(k.lineWidth);
        c.gc.function = uint8_t(k.alu);
        c.gc.lineStyle = k.kind == Dashed ? miLineOnOffDash : miLineSolid;
        setDashes(c.gc, {12, 5});
        std::mt19937 rng(unsigned(k.count * 31 + k.size + k.alu));
        std::vector<ArcRec> arcs;
        for (int i = 0; i < k.count; i++) {
            const uint16_t size = uint16_t(k.size);
            if (k.kind == Whole) {
                // Rings far larger than the drawable whose right side crosses it.
                arcs.push_back({int16_t(20 + rng() % 200 - k.size), int16_t(120 - k.size / 2),
                                size, size, 0, 23040});
                continue;
            }
            // Separate arcs inside the drawable that end short of a full circle.
            const unsigned room = unsigned(240 - k.size - 2 * k.lineWidth);
            arcs.push_back({int16_t(k.lineWidth + rng() % room), int16_t(k.lineWidth + rng() % room),
                            size, size, int16_t(rng() % 23040), int16_t(4000 + rng() % 16000)});
        }
        std::vector<int> sum(c.hits.size(), 0);
        for (const ArcRec &a : arcs) {
            ArcRec one = a;
            c.clear();
            miPolyArc(c.drawable(), &c.gc, 1, &one);
            ASSERT_GT(c.maxHits(), 0) << "count " << k.count << " alu " << k.alu;
            for (size_t i = 0; i < sum.size(); i++) sum[i] += c.hits[i];
        }
        std::vector<ArcRec> all = arcs;
        c.clear();
        miPolyArc(c.drawable(), &c.gc, int(all.size()), all.data());
        EXPECT_TRUE(c.hits == sum) << "count " << k.count << " size " << k.size << " alu "
                                   << k.alu << " kind " << k.kind;
        EXPECT_EQ(c.outside, 0);
    }
}

// Through the bitmap, every chain of joined arcs pushes its pixmap: a thousand separate
// arcs across the drawable go through pixmaps of their own boxes, each pushed once, and
// small separate arcs still each draw all their pixels once.
TEST(ExtremeArcLimits, ManySeparateChainsThroughTheBitmapAreBounded) {
    {
        Canvas c(256, 256);
        c.countPixels = false;
        c.gc.lineWidth = 1;
        c.gc.function = 6;
        std::vector<ArcRec> arcs(1000, ArcRec{100, -31000, 65535, 65534, 10000, 2000});
        miPolyArc(c.drawable(), &c.gc, int(arcs.size()), arcs.data());
        EXPECT_EQ(c.pushes, 1000);
        EXPECT_EQ(c.outside, 0);
    }
    Canvas c(64, 1024);
    std::vector<ArcRec> arcs;
    for (int i = 0; i < 600; i++)
        arcs.push_back({int16_t(8 * (i % 8)), int16_t(13 * (i / 8)), 6, 9, int16_t(i * 37), 15000});
    PixelSet got[2];
    for (int k = 0; k < 2; k++) {
        c.gc.lineWidth = 2;
        c.gc.function = k == 0 ? 6 : 3;
        std::vector<ArcRec> a = arcs;
        c.clear();
        miPolyArc(c.drawable(), &c.gc, int(a.size()), a.data());
        EXPECT_EQ(c.outside, 0);
        EXPECT_EQ(c.maxHits(), 1);
        got[k] = c.pixels();
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_GT(got[0].size(), 600u * 8);
    c.gc.function = 3;
    c.gc.lineWidth = 0;
}
