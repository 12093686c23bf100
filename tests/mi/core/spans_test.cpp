// Span clipping and span groups against pixel oracles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "mi.h"
#include "mi/mi_doubles.h"
#include "mi/recording_gc.h"
#include "leak_check.h"
#include "oracle.h"
#include "os.h"

using namespace mitest;

namespace {

// Compares span clipping, span sorting and merged span group fills with answers worked out a
// slower, plainer way, as sets of pixels. The random tests build a region or some span lists from
// a fixed seed, so a failing iteration can be repeated, and the hand-made cases pin exact spans.
// In the group tests lists go in through miSpanGroupAppend, which takes over their arrays, then
// miSpanGroupFillMerged paints into a recording target and empties the group. Allocation failures
// are switched on only after the input is built, and the counters are reset before the next round.
class SpanTest : public LeakCheckedTest {};

// A row is created only inside the inner loop, so a span of zero or negative width adds nothing,
// and overlapping spans collapse because each row is a set.
Pixels pixelsOfSpans(const std::vector<SpanPoint> &p, const std::vector<int> &w) {
    Pixels px;
    for (size_t i = 0; i < p.size(); i++)
        for (int x = p[i].x; x < p[i].x + w[i]; x++) px[p[i].y].insert(x);
    return normalized(px);
}

// Corners lie in 0..span-1 and sizes in 1..span/3, so with span 40 a box is at most 13 wide and
// may reach 52, past the nominal area. Boxes may overlap. The caller destroys the region.
RegionPtr randomRegion(std::mt19937 &rng, int n, int span) {
    std::uniform_int_distribution<int> c(0, span - 1), s(1, span / 3);
    std::vector<RectangleRec> v(n);
    for (auto &r : v) {
        r.x = static_cast<int16_t>(c(rng));
        r.y = static_cast<int16_t>(c(rng));
        r.width = static_cast<uint16_t>(s(rng));
        r.height = static_cast<uint16_t>(s(rng));
    }
    return miRegionFromRects(n, v.data(), 0);
}

// xalloc'd copies, as span groups take them.
miSpanList makeList(const std::vector<Span> &spans) {
    miSpanList l;
    l.count = static_cast<int>(spans.size());
    // One extra element keeps the request above zero bytes for an empty list, so both arrays exist
    // even then.
    l.points = static_cast<SpanPoint *>(xalloc(sizeof(SpanPoint) * (spans.size() + 1)));
    l.widths = static_cast<int *>(xalloc(sizeof(int) * (spans.size() + 1)));
    for (size_t i = 0; i < spans.size(); i++) {
        l.points[i] = {static_cast<int16_t>(spans[i].x), static_cast<int16_t>(spans[i].y)};
        l.widths[i] = spans[i].w;
    }
    return l;
}

} // namespace

TEST_F(SpanTest, ClippingEqualsInputIntersectRegion) {
    std::mt19937 rng(11);
    // Starts from -5 to 45 put spans on both sides of the region's edges, and widths from -2 mix
    // in empty and negative spans. A count of 0 is also drawn at times.
    std::uniform_int_distribution<int> xy(-5, 45), wd(-2, 30), cnt(0, 60), nb(1, 9);
    for (int iter = 0; iter < 400; iter++) {
        RegionPtr r = randomRegion(rng, nb(rng), 40);
        // Iterations 0, 7, 14 and so on use a single box, which a region holds without a data
        // array, so that path is exercised regularly.
        if (iter % 7 == 0) {
            Box16Rec b = {3, 3, 30, 20};
            miResetRegion(r, &b);
        }
        int n = cnt(rng);
        std::vector<SpanPoint> p(n);
        std::vector<int> w(n);
        for (int i = 0; i < n; i++) {
            p[i] = {static_cast<int16_t>(xy(rng)), static_cast<int16_t>(xy(rng))};
            w[i] = wd(rng);
        }
        bool sorted = iter % 2 == 0;
        // Sorted input: points and widths ordered together by row.
        if (sorted) {
            std::vector<std::pair<SpanPoint, int>> both;
            for (int i = 0; i < n; i++) both.push_back({p[i], w[i]});
            // Only rows are compared, so x stays in random order within a row: the sorted flag
            // promises ascending y and nothing more.
            std::stable_sort(both.begin(), both.end(),
                             [](auto &a, auto &b) { return a.first.y < b.first.y; });
            for (int i = 0; i < n; i++) {
                p[i] = both[i].first;
                w[i] = both[i].second;
            }
        }
        Pixels want = intersect(pixelsOfSpans(p, w), pixelsOf(r));
        int64_t room = miClipSpansRoom(r, n);
        // The spare element keeps data() usable when the room is 0, as it is for no input spans.
        std::vector<SpanPoint> op(room + 1);
        std::vector<int> ow(room + 1);
        // The clipper takes non-const pointers, so it works on copies and p and w remain intact
        // for the chunked run below.
        std::vector<SpanPoint> inP = p;
        std::vector<int> inW = w;
        int m = miClipSpansToRegion(r, inP.data(), inW.data(), n, op.data(), ow.data(),
                                    sorted ? TRUE : FALSE);
        // Stops the test before the resize calls, which must only ever trim the buffers.
        ASSERT_LE(m, room);
        op.resize(m);
        ow.resize(m);
        EXPECT_EQ(pixelsOfSpans(op, ow), want) << "iteration " << iter;
        for (int i = 0; i < m; i++) EXPECT_GT(ow[i], 0);
        // A one-box region has no data and keeps the input order, so with unsorted input its rows
        // may come out in any order and are not checked.
        if (r->data) {
            // Output from a banded clip comes in row order.
            for (int i = 1; i < m; i++) EXPECT_LE(op[i - 1].y, op[i].y);
        }
        // The chunked form gives the same pixels with a small output buffer.
        Pixels chunked;
        // The callback below captures nothing, so that it converts to a plain function pointer;
        // the pixel set reaches it through this struct and the void pointer.
        struct Ctx {
            Pixels *px;
        } ctx{&chunked};
        // One input span can yield at most one piece per box of a band. The buffer holds three
        // times that, 12 entries for a band of four boxes, so longer inputs have to be flushed in
        // several chunks.
        int per = miMaxRectsPerBand(r);
        if (per > 0) {
            std::vector<SpanPoint> cp(per * 3);
            std::vector<int> cw(per * 3);
            inP = p;
            inW = w;
            miClipSpansChunked(
                r, inP.data(), inW.data(), n, sorted ? TRUE : FALSE, cp.data(), cw.data(), per * 3,
                [](void *c, int k, SpanPoint *pp, int *ww) {
                    for (int i = 0; i < k; i++)
                        for (int x = pp[i].x; x < pp[i].x + ww[i]; x++)
                            (*static_cast<Ctx *>(c)->px)[pp[i].y].insert(x);
                },
                &ctx);
        }
        EXPECT_EQ(normalized(chunked), want) << "iteration " << iter;
        miDestroyRegion(r);
    }
}

TEST_F(SpanTest, ClippingEdgeCases) {
    // Rows 0 and 1 hold two boxes, x 0..3 and 6..9, and rows 5 and 6 hold one, x 0..9. Rows 2 to 4
    // are the gap between the bands.
    RectangleRec rr[3] = {{0, 0, 4, 2}, {6, 0, 4, 2}, {0, 5, 10, 2}};
    RegionPtr r = miRegionFromRects(3, rr, 0);
    // With the widths below, the first span covers -2..17 on row 1 and is cut to 0..3 and 6..9.
    // The last is the single pixel (9, 6), the bottom right corner of the region.
    SpanPoint p[4] = {{-2, 1}, {0, 3}, {4, 1}, {9, 6}};
    int w[4] = {20, 10, 0, 1};
    // Four spans times two boxes per band need at most 8 entries, so 12 is enough.
    SpanPoint op[12];
    int ow[12];
    int m = miClipSpansToRegion(r, p, w, 4, op, ow, FALSE);
    // Across two boxes of a band: two spans; in the gap between bands: dropped; width 0:
    // dropped.
    ASSERT_EQ(m, 3);
    EXPECT_EQ(op[0].x, 0);
    EXPECT_EQ(ow[0], 4);
    EXPECT_EQ(op[1].x, 6);
    EXPECT_EQ(ow[1], 4);
    EXPECT_EQ(op[2].x, 9);
    EXPECT_EQ(op[2].y, 6);
    // A span that only touches a box at its exclusive right edge is dropped.
    SpanPoint t = {10, 0};
    int tw = 3;
    EXPECT_EQ(miClipSpansToRegion(r, &t, &tw, 1, op, ow, TRUE), 0);
    // One-box clip keeps input order.
    Box16Rec b = {0, 0, 100, 100};
    // This region lives on the stack, so it is paired with miInitRegion and miUninitRegion rather
    // than with create and destroy.
    RegionRec one;
    miInitRegion(&one, &b, 0);
    SpanPoint q[3] = {{1, 9}, {1, 2}, {1, 5}};
    int qw[3] = {1, 1, 1};
    ASSERT_EQ(miClipSpansToRegion(&one, q, qw, 3, op, ow, FALSE), 3);
    EXPECT_EQ(op[0].y, 9);
    EXPECT_EQ(op[1].y, 2);
    // Huge widths do not overflow.
    SpanPoint h = {30000, 1};
    // The largest int: adding any positive x to it overflows 32 bits. At x 30000 the span starts
    // beyond the box and must vanish; at x 50 it must be cut at the right edge, leaving 100 - 50 =
    // 50.
    int hw = 2147483647;
    ASSERT_EQ(miClipSpansToRegion(&one, &h, &hw, 1, op, ow, TRUE), 0);
    h.x = 50;
    ASSERT_EQ(miClipSpansToRegion(&one, &h, &hw, 1, op, ow, TRUE), 1);
    EXPECT_EQ(ow[0], 50);
    miUninitRegion(&one);
    miDestroyRegion(r);
}

TEST_F(SpanTest, MaxRectsPerBandAndRoom) {
    // Three bands of one, three and two boxes, so the answer comes from the middle band, not the
    // first or the last.
    RectangleRec rr[6] = {{0, 0, 2, 2}, {0, 2, 2, 2}, {4, 2, 2, 2},
                          {8, 2, 2, 2}, {0, 4, 2, 2}, {4, 4, 2, 2}};
    RegionPtr r = miRegionFromRects(6, rr, 0);
    EXPECT_EQ(miMaxRectsPerBand(r), 3);
    // 3 boxes times 2000000000 spans is 6000000000, which does not fit in 32 bits, so the room has
    // to be computed in 64.
    EXPECT_EQ(miClipSpansRoom(r, 2000000000), 6000000000LL);
    miEmptyRegion(r);
    EXPECT_EQ(miMaxRectsPerBand(r), 0);
    Box16Rec b = {0, 0, 1, 1};
    // A single box has no list of boxes to count, so it needs its own answer of 1.
    miResetRegion(r, &b);
    EXPECT_EQ(miMaxRectsPerBand(r), 1);
    miDestroyRegion(r);
}

TEST_F(SpanTest, SortByYSortsAndKeepsWidthsWithPoints) {
    std::mt19937 rng(12);
    for (int n : {2, 3, 8, 9, 17, 100, 5000}) {
        for (int pattern = 0; pattern < 4; pattern++) {
            std::vector<SpanPoint> p(n);
            std::vector<int> w(n);
            for (int i = 0; i < n; i++) {
                // Four row patterns: random with many repeats, strictly descending, all equal, and
                // alternating 0 and 1.
                int y = pattern == 0   ? static_cast<int>(rng() % 50)
                        : pattern == 1 ? n - i
                        : pattern == 2 ? 7
                                       : i % 2;
                // n never exceeds 5000, so x is simply the starting index and identifies the span
                // after sorting.
                p[i] = {static_cast<int16_t>(i % 30000), static_cast<int16_t>(y)};
                w[i] = i * 7 + y; // ties each width to its point
            }
            miSortSpansByY(p.data(), w.data(), n);
            for (int i = 0; i < n; i++) {
                if (i) {
                    EXPECT_LE(p[i - 1].y, p[i].y);
                }
                int orig = p[i].x;
                // Recomputes the width from the point: index 3 on row 7 must still carry 3 * 7 + 7
                // = 28. The order of spans within a row is not checked, so the sort need not be
                // stable.
                EXPECT_EQ(w[i], orig * 7 + p[i].y);
            }
        }
    }
}

TEST_F(SpanTest, SpanGroupPaintsTheUnionExactlyOnce) {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> x(-10, 60), wd(0, 25), len(0, 12), lists(2, 8);
    for (int iter = 0; iter < 200; iter++) {
        TestTarget t;
        miSpanGroup g;
        miSpanGroupInit(&g);
        Pixels want;
        int nl = lists(rng), stored = 0;
        for (int l = 0; l < nl; l++) {
            std::vector<Span> spans;
            // A list starts at a row from -5 to 34 and moves down 0 to 2 rows after each span.
            // Rows therefore never go back within a list, while x is random and spans may overlap.
            int y = static_cast<int>(rng() % 40) - 5;
            int k = len(rng);
            for (int i = 0; i < k; i++) {
                Span s{x(rng), y, wd(rng)};
                y += static_cast<int>(rng() % 3);
                spans.push_back(s);
                for (int xx = s.x; xx < s.x + s.w; xx++) want[s.y].insert(xx);
            }
            // Empty lists are not stored by the group, so they must not count towards the choice
            // of merge checks below.
            if (!spans.empty()) stored++;
            miSpanList list = makeList(spans);
            EXPECT_TRUE(miSpanGroupAppend(&g, &list));
        }
        miSpanGroupFillMerged(t.drawable, &t.gc, &g);
        want = normalized(want);
        // A painted group arrives as one fill call, flagged as sorted by row.
        if (g.count == 0 && !t.rec.fillSpans.empty()) {
            ASSERT_EQ(t.rec.fillSpans.size(), 1u);
            EXPECT_EQ(t.rec.fillSpans[0].sorted, 1);
        }
        Pixels got;
        for (auto &px : t.rec.pixels()) got[px.second].insert(px.first);
        EXPECT_EQ(got, want) << "iteration " << iter;
        // Several lists: each pixel once, rows ascending, x ascending within a row.
        if (t.rec.fillSpans.size() == 1 && t.rec.fillSpans[0].spans.size() > 0) {
            auto sp = t.rec.fillSpans[0].spans;
            // A single stored list is passed on as it came, overlaps included, so the strict
            // checks hold only when lists were merged. The comparison of ends is strict because
            // touching spans must have been joined: {0, 3} followed by a start at 3 would fail.
            if (stored > 1) {
                EXPECT_FALSE(t.rec.anyHitTwice());
                for (size_t i = 1; i < sp.size(); i++)
                    EXPECT_TRUE(sp[i - 1].y < sp[i].y ||
                                (sp[i - 1].y == sp[i].y && sp[i - 1].x + sp[i - 1].w < sp[i].x));
            }
        }
        // After the fill the group is back to its empty state; these extremes let the first row
        // appended set both bounds.
        EXPECT_EQ(g.count, 0);
        EXPECT_EQ(g.ymin, 32767);
        EXPECT_EQ(g.ymax, -32767);
        miSpanGroupFree(&g);
    }
}

TEST_F(SpanTest, SpanGroupEdgeCases) {
    TestTarget t;
    miSpanGroup g;
    miSpanGroupInit(&g);
    miSpanGroupFillMerged(t.drawable, &t.gc, &g);
    EXPECT_TRUE(t.rec.fillSpans.empty());
    // An empty list is released and leaves the group alone.
    miSpanList empty = makeList({});
    miSpanGroupAppend(&g, &empty);
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.ymin, 32767);
    // One list goes through unchanged, overlaps and all.
    miSpanList one = makeList({{5, 1, 4}, {6, 1, 4}});
    miSpanGroupAppend(&g, &one);
    miSpanGroupFillMerged(t.drawable, &t.gc, &g);
    ASSERT_EQ(t.rec.fillSpans.size(), 1u);
    EXPECT_EQ(t.rec.fillSpans[0].spans, (std::vector<Span>{{5, 1, 4}, {6, 1, 4}}));
    t.rec.clear();
    // Touching spans merge; one pixel apart they stay apart; contained ones vanish.
    miSpanList a = makeList({{0, 10, 3}, {20, 11, 2}});
    miSpanList b = makeList({{3, 10, 2}, {23, 11, 2}, {1, 12, 10}});
    miSpanList c = makeList({{2, 12, 3}});
    miSpanGroupAppend(&g, &a);
    miSpanGroupAppend(&g, &b);
    miSpanGroupAppend(&g, &c);
    EXPECT_EQ(g.ymin, 10);
    EXPECT_EQ(g.ymax, 12);
    // Remembered so the append after the fill can show that the fill kept the array rather than
    // freeing it.
    miSpanList *const lists = g.lists;
    miSpanGroupFillMerged(t.drawable, &t.gc, &g);
    ASSERT_EQ(t.rec.fillSpans.size(), 1u);
    EXPECT_EQ(t.rec.fillSpans[0].spans,
              (std::vector<Span>{{0, 10, 5}, {20, 11, 2}, {23, 11, 2}, {1, 12, 10}}));
    // Appending again reuses the lists array.
    miSpanList d = makeList({{0, 0, 1}});
    miSpanGroupAppend(&g, &d);
    EXPECT_EQ(g.lists, lists);
    EXPECT_EQ(g.capacity, 16);
    // Drops the stored list without painting it; miSpanGroupFree then ends the group itself.
    miSpanGroupDiscard(&g);
    miSpanGroupFree(&g);
}

TEST_F(SpanTest, SpanGroupRowsAndCapacityGrowth) {
    TestTarget t;
    miSpanGroup g;
    miSpanGroupInit(&g);
    std::vector<Span> first, second;
    for (int y = 10; y <= 12; y++) first.push_back({0, y, 2});
    // The second list starts inside the first one's rows and runs past them, so ymin comes from
    // one list and ymax from the other.
    for (int y = 11; y <= 20; y++) second.push_back({5, y, 1});
    miSpanList l1 = makeList(first), l2 = makeList(second);
    miSpanGroupAppend(&g, &l1);
    miSpanGroupAppend(&g, &l2);
    EXPECT_EQ(g.ymin, 10);
    EXPECT_EQ(g.ymax, 20);
    // Twenty one-pixel lists side by side on row 30, x 0..19, must merge into one span of width
    // 20. Together with the first two lists they make 22, more than the 16 entries seen for a
    // small group.
    for (int i = 0; i < 20; i++) {
        miSpanList l = makeList({{i, 30, 1}});
        miSpanGroupAppend(&g, &l);
    }
    EXPECT_EQ(g.capacity, 48);
    miSpanGroupFillMerged(t.drawable, &t.gc, &g);
    auto sp = t.rec.allSpans();
    ASSERT_FALSE(sp.empty());
    EXPECT_EQ(sp.front().y, 10);
    EXPECT_EQ(sp.back(), (Span{0, 30, 20}));
    for (size_t i = 1; i < sp.size(); i++) EXPECT_LE(sp[i - 1].y, sp[i].y);
    miSpanGroupFree(&g);
}

TEST_F(SpanTest, RowSortHandlesDescendingAndEqualKeys) {
    for (int n : {2, 8, 9, 11, 50, 1000}) {
        std::vector<SpanPoint> p(n);
        std::vector<int> w(n);
        for (int i = 0; i < n; i++) {
            // The width equals x, so after sorting both must read i + 1, and a width parted from
            // its point shows up.
            p[i] = {static_cast<int16_t>(n - i), 3};
            w[i] = n - i;
        }
        miSpanRowSortX(p.data(), w.data(), n);
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(p[i].x, i + 1);
            EXPECT_EQ(w[i], i + 1);
        }
        // Now there are just three distinct keys with many repeats. The widths no longer match the
        // points, so only the order is checked.
        for (int i = 0; i < n; i++) p[i].x = static_cast<int16_t>(i % 3);
        miSpanRowSortX(p.data(), w.data(), n);
        for (int i = 1; i < n; i++) EXPECT_LE(p[i - 1].x, p[i].x);
    }
}

TEST_F(SpanTest, SpanGroupFailuresDrawNothingAndLeakNothing) {
    // Make each allocation of the fill fail in turn.
    for (int failAt = 0; failAt < 12; failAt++) {
        TestTarget t;
        miSpanGroup g;
        miSpanGroupInit(&g);
        for (int l = 0; l < 3; l++) {
            std::vector<Span> spans;
            // The lists cover 0..2, 2..4 and 4..6 on four rows, so neighbours share a pixel and
            // the fill has real merging to do.
            for (int y = 0; y < 4; y++) spans.push_back({l * 2, y, 3});
            miSpanList list = makeList(spans);
            miSpanGroupAppend(&g, &list);
        }
        failAllocationAfter(failAt);
        miSpanGroupFillMerged(t.drawable, &t.gc, &g);
        // Must be read before the reset, which clears the count. A failAt beyond what the fill
        // allocates leaves it at 0, and the group is then painted normally.
        bool failed = failedAllocations() > 0;
        resetAllocationStats();
        if (failed) {
            EXPECT_TRUE(t.rec.fillSpans.empty()) << failAt;
            // A failed fill may leave lists in the group, so they are dropped before it is freed.
            miSpanGroupDiscard(&g);
        } else {
            EXPECT_EQ(t.rec.fillSpans.size(), 1u);
        }
        miSpanGroupFree(&g);
    }
    // A list that cannot be stored is released and reported.
    miSpanGroup g;
    miSpanGroupInit(&g);
    miSpanList l = makeList({{0, 0, 1}});
    // Set after makeList, so the first allocation to fail is the group's own array.
    failAllocationAfter(0);
    EXPECT_FALSE(miSpanGroupAppend(&g, &l));
    resetAllocationStats();
    EXPECT_EQ(g.count, 0);
    miSpanGroupFree(&g);
}
