// Band regions against a pixel-set oracle: every result must hold exactly the oracle's
// pixels in the canonical banded form.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "mi.h"
#include "mi/mi_doubles.h"
#include "leak_check.h"
#include "oracle.h"
#include "os.h"

using namespace mitest;

namespace {

// Randomized tests draw rectangle lists from a seeded generator, build a region from them through
// the mi calls and a pixel set through the oracle helpers, then run the same operation on both
// sides. isCanonical joins the two: it turns the expected pixels into the one box list allowed and
// compares the region with it box by box. Other tests use small hand-made rectangles to pin down
// limits, storage rules, the cached handle and trace output. Boxes are half-open throughout, so x2
// and y2 lie just outside, and boxes that share an edge touch without overlapping.
Box16Rec box(int x1, int y1, int x2, int y2) {
    return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
            static_cast<int16_t>(y2)};
}

bool sameBox(const Box16Rec &a, const Box16Rec &b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

// Used in failure messages, also for regions whose data pointer is null. The boxes are therefore
// read through the macros, not straight from the list.
std::string describe(RegionPtr r) {
    std::string s = "{";
    int n = REGION_NUM_RECTS(r);
    Box16Rec *b = REGION_RECTS(r);
    for (int i = 0; i < n; i++)
        s += "(" + std::to_string(b[i].x1) + "," + std::to_string(b[i].y1) + "," +
             std::to_string(b[i].x2) + "," + std::to_string(b[i].y2) + ")";
    return s + "}";
}

// The region holds exactly `expected`, in canonical form, with exact extents and the
// representation rules: no list for one box, the shared empty list for none.
::testing::AssertionResult isCanonical(RegionPtr r, const Pixels &expected) {
    // The pixels fix a single box list, so any other split of the same area fails, even if it
    // covers the right pixels.
    std::vector<Box16Rec> want = canonicalBoxes(expected);
    if (want.empty()) {
        if (!REGION_NIL(r)) return ::testing::AssertionFailure() << "not empty: " << describe(r);
        // Only zero width and height are required of an empty region; where its extents lie does
        // not matter.
        if (r->extents.x1 != r->extents.x2 || r->extents.y1 != r->extents.y2)
            return ::testing::AssertionFailure() << "empty region with non-empty extents";
        return ::testing::AssertionSuccess();
    }
    if (want.size() == 1) {
        // The extents are the box in this case, so a list of length one fails even if its content
        // is right.
        if (r->data) return ::testing::AssertionFailure() << "one box kept in a list";
        if (!sameBox(r->extents, want[0]))
            return ::testing::AssertionFailure() << "got " << describe(r);
        return ::testing::AssertionSuccess();
    }
    // The null test comes first because a region of one box has no list, and its count could not
    // be read.
    if (!r->data || r->data->num != static_cast<int>(want.size()))
        return ::testing::AssertionFailure()
               << "want " << want.size() << " boxes, got " << describe(r);
    if (r->data->size < r->data->num) return ::testing::AssertionFailure() << "num > size";
    Box16Rec *b = REGION_BOXPTR(r->data);
    // The first box gives the top edge for good: the list runs from top to bottom, so no later box
    // starts higher.
    Box16Rec ext = want[0];
    for (size_t i = 0; i < want.size(); i++) {
        if (!sameBox(b[i], want[i]))
            return ::testing::AssertionFailure() << "box " << i << " differs: " << describe(r);
        if (want[i].x1 < ext.x1) ext.x1 = want[i].x1;
        if (want[i].x2 > ext.x2) ext.x2 = want[i].x2;
        // Plain assignment is enough, with no comparison, because the last box belongs to the
        // lowest band. Left and right need a minimum and maximum, since any band may reach
        // furthest.
        ext.y2 = want[i].y2;
    }
    if (!sameBox(r->extents, ext)) return ::testing::AssertionFailure() << "extents not exact";
    return ::testing::AssertionSuccess();
}

struct RandomRects {
    std::mt19937 rng;
    // Each test passes its own fixed seed, so with the same standard library a failing iteration
    // number leads back to the same input.
    explicit RandomRects(unsigned seed) : rng(seed) {}
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    // The list may be empty, and widths and heights may be zero, so degenerate input turns up in
    // the random tests as well. With a span of 40, corners lie in 0 to 39 and sizes in 0 to 13, so
    // no edge goes past 52.
    std::vector<RectangleRec> rects(int maxCount, int span) {
        std::vector<RectangleRec> v(uniform(0, maxCount));
        for (auto &r : v) {
            r.x = static_cast<int16_t>(uniform(0, span - 1));
            r.y = static_cast<int16_t>(uniform(0, span - 1));
            r.width = static_cast<uint16_t>(uniform(0, span / 3));
            r.height = static_cast<uint16_t>(uniform(0, span / 3));
        }
        return v;
    }
};

Pixels pixelsOfRects(const std::vector<RectangleRec> &v) {
    Pixels p;
    // The far edges are summed as int, so a wide rectangle such as x -5 with width 65535 ends at
    // 65530 and does not wrap at 16 bits.
    for (const auto &r : v) addBox(p, r.x, r.y, r.x + r.width, r.y + r.height);
    return normalized(p);
}

// Takes a copy because the call wants a non-const pointer; the caller's list stays as it was for
// the oracle. The final 0 makes no claim about order, unlike miClipYXBanded. The caller owns the
// returned region and must pass it to miDestroyRegion.
RegionPtr regionOf(std::vector<RectangleRec> v) {
    return miRegionFromRects(static_cast<int>(v.size()), v.data(), 0);
}

// A region from miCreateRegion or miRegionFromRects is released with miDestroyRegion; a RegionRec
// on the stack that may own a list is released with miUninitRegion.
class RegionTest : public LeakCheckedTest {};

enum class Op { Union, Intersect, Subtract };

Pixels oracle(Op op, const Pixels &a, const Pixels &b) {
    switch (op) {
        case Op::Union:
            return unite(a, b);
        case Op::Intersect:
            return intersect(a, b);
        case Op::Subtract:
            return subtract(a, b);
    }
    // Reached by none of the three operations; it gives the function a value on every path.
    return {};
}

// The result may be the same region as a, b or both, and the set operation test relies on that.
// Its old content is replaced.
void apply(Op op, RegionPtr result, RegionPtr a, RegionPtr b) {
    switch (op) {
        case Op::Union:
            miUnionRegion(result, a, b);
            break;
        case Op::Intersect:
            miIntersectRegion(result, a, b);
            break;
        case Op::Subtract:
            miSubtractRegion(result, a, b);
            break;
    }
}

} // namespace

TEST_F(RegionTest, RegionFromRectsMatchesOracle) {
    RandomRects gen(1);
    for (int iter = 0; iter < 400; iter++) {
        auto v = gen.rects(14, 40);
        RegionPtr r = regionOf(v);
        ASSERT_TRUE(isCanonical(r, pixelsOfRects(v))) << "iteration " << iter;
        miDestroyRegion(r);
    }
}

TEST_F(RegionTest, SetOperationsMatchOracleWithSeparateAndAliasedResults) {
    RandomRects gen(2);
    for (int iter = 0; iter < 300; iter++) {
        auto va = gen.rects(10, 36), vb = gen.rects(10, 36);
        Pixels pa = pixelsOfRects(va), pb = pixelsOfRects(vb);
        for (Op op : {Op::Union, Op::Intersect, Op::Subtract}) {
            SCOPED_TRACE(testing::Message() << "iteration " << iter << " op " << int(op));
            Pixels want = oracle(op, pa, pb);
            // Separate result, given a list of its own first to see it replaced.
            RegionPtr a = regionOf(va), b = regionOf(vb);
            // Drawn inside the loop, so the old content of the result differs from one operation
            // to the next. Its boxes must leave no trace in the new result.
            RegionPtr res = regionOf(gen.rects(6, 20));
            apply(op, res, a, b);
            EXPECT_TRUE(isCanonical(res, want));
            // The operands are checked too, because an operation may write only to its result.
            EXPECT_TRUE(isCanonical(a, pa));
            EXPECT_TRUE(isCanonical(b, pb));
            // Result is the first operand.
            apply(op, a, a, b);
            EXPECT_TRUE(isCanonical(a, want));
            EXPECT_TRUE(isCanonical(b, pb));
            // By now this region holds the result, so it is rebuilt from the rectangles before the
            // next case. The second operand was just shown to be unchanged and can be used again.
            miDestroyRegion(a);
            // Result is the second operand.
            a = regionOf(va);
            apply(op, b, a, b);
            EXPECT_TRUE(isCanonical(b, want));
            EXPECT_TRUE(isCanonical(a, pa));
            // Both operands the same region.
            apply(op, res, a, a);
            // With equal operands, union and intersection give the operand back and subtraction
            // gives nothing.
            EXPECT_TRUE(isCanonical(res, oracle(op, pa, pa)));
            // All three arguments are one region here, so the operation must not lose its input
            // while it writes the output. This comes last because it uses up the operand.
            apply(op, a, a, a);
            EXPECT_TRUE(isCanonical(a, oracle(op, pa, pa)));
            miDestroyRegion(a);
            miDestroyRegion(b);
            miDestroyRegion(res);
        }
    }
}

TEST_F(RegionTest, InverseMatchesOracle) {
    RandomRects gen(3);
    for (int iter = 0; iter < 300; iter++) {
        auto v = gen.rects(10, 36);
        Pixels p = pixelsOfRects(v);
        // Only the corner is set here; the far edges follow from it below. A width or height of
        // zero is possible, and then the expected inverse is empty.
        Box16Rec inv = box(gen.uniform(-5, 20), gen.uniform(-5, 20), 0, 0);
        inv.x2 = static_cast<int16_t>(inv.x1 + gen.uniform(0, 30));
        inv.y2 = static_cast<int16_t>(inv.y1 + gen.uniform(0, 30));
        Pixels boxPixels;
        addBox(boxPixels, inv.x1, inv.y1, inv.x2, inv.y2);
        // The inverse is the box minus the region, so region pixels outside the box play no part.
        Pixels want = subtract(normalized(boxPixels), p);
        RegionPtr r = regionOf(v);
        RegionPtr res = miCreateRegion(nullptr, 0);
        miInvertRegion(res, r, &inv);
        EXPECT_TRUE(isCanonical(res, want)) << "iteration " << iter;
        // Done after the separate result, because it overwrites the source region.
        miInvertRegion(r, r, &inv); // aliased
        EXPECT_TRUE(isCanonical(r, want)) << "iteration " << iter;
        miDestroyRegion(r);
        miDestroyRegion(res);
    }
    // The box may be the region's own extents.
    RegionRec r;
    RectangleRec rr[2] = {{0, 0, 4, 4}, {6, 6, 4, 4}};
    RegionPtr src = miRegionFromRects(2, rr, 0);
    miInitRegion(&r, nullptr, 0);
    // The test works on a copy, so the source still supplies the pixels for the expected value
    // after the inversion.
    miCopyRegion(&r, src);
    // The box pointer leads into the region being overwritten, so the bounds must be used before
    // new extents are stored. They are 0,0 to 10,10, which leaves 100 - 32 = 68 pixels.
    miInvertRegion(&r, &r, &r.extents);
    Pixels all;
    addBox(all, 0, 0, 10, 10);
    EXPECT_TRUE(isCanonical(&r, subtract(all, pixelsOf(src))));
    miUninitRegion(&r);
    miDestroyRegion(src);
}

TEST_F(RegionTest, ValidateAppendedBoxesMatchesOracleAndReportsOverlap) {
    RandomRects gen(4);
    for (int iter = 0; iter < 300; iter++) {
        RegionPtr dst = miCreateRegion(nullptr, 0);
        Pixels want;
        bool overlapping = false;
        auto v = gen.rects(16, 40);
        for (const auto &rc : v) {
            // Empty rectangles are skipped because a region made from an empty box still counts as
            // having a box.
            if (!rc.width || !rc.height) continue;
            Box16Rec b = box(rc.x, rc.y, rc.x + rc.width, rc.y + rc.height);
            Pixels one;
            addBox(one, b.x1, b.y1, b.x2, b.y2);
            // Tested before the new box joins the sum; afterwards it would overlap itself. A
            // duplicate counts as overlap, a shared edge does not.
            if (!intersect(want, one).empty()) overlapping = true;
            want = unite(want, one);
            RegionRec single;
            miInitRegion(&single, &b, 0);
            miAppendRegion(dst, &single);
            miUninitRegion(&single);
        }
        Bool overlap = FALSE;
        // Appending only collects boxes, so the region is compared after this call has sorted and
        // merged them.
        miValidateRegion(dst, &overlap);
        EXPECT_TRUE(isCanonical(dst, want)) << "iteration " << iter;
        EXPECT_EQ(overlap != 0, overlapping) << "iteration " << iter;
        miDestroyRegion(dst);
    }
}

TEST_F(RegionTest, AppendOfValidRegionsKeepsTheirPixels) {
    RandomRects gen(5);
    for (int iter = 0; iter < 200; iter++) {
        auto va = gen.rects(8, 30), vb = gen.rects(8, 30);
        // Each rectangle is moved down by 40 or left in place. The unmoved ones end at 29 + 10 =
        // 39 at most, so moved ones lie below everything in the first list, while the others may
        // mix with it.
        for (auto &r : vb) r.y = static_cast<int16_t>(r.y + gen.uniform(0, 1) * 40);
        RegionPtr a = regionOf(va), b = regionOf(vb);
        Pixels want = unite(pixelsOf(a), pixelsOf(b));
        miAppendRegion(a, b);
        Bool overlap;
        miValidateRegion(a, &overlap);
        // Compares pixels only; how they are split into boxes is not checked here.
        EXPECT_EQ(normalized(pixelsOf(a)), want) << "iteration " << iter;
        miDestroyRegion(a);
        miDestroyRegion(b);
    }
}

TEST_F(RegionTest, RectInAndPointInAgreeWithBruteForce) {
    RandomRects gen(6);
    for (int iter = 0; iter < 300; iter++) {
        auto v = gen.rects(10, 30);
        RegionPtr r = regionOf(v);
        Pixels p = pixelsOf(r);
        for (int k = 0; k < 20; k++) {
            Box16Rec b = box(gen.uniform(-3, 30), gen.uniform(-3, 30), 0, 0);
            // The size is at least 1, so the query covers at least one pixel and the two counts
            // below cannot both be zero.
            b.x2 = static_cast<int16_t>(b.x1 + gen.uniform(1, 12));
            b.y2 = static_cast<int16_t>(b.y1 + gen.uniform(1, 12));
            int in = 0, out = 0;
            for (int y = b.y1; y < b.y2; y++)
                for (int x = b.x1; x < b.x2; x++) (contains(p, x, y) ? in : out)++;
            // The answer is 0 for wholly outside, 1 for wholly inside and 2 for partly inside. A
            // query of 12 pixels with 5 in the region gives 2.
            int want = in == 0 ? 0 : (out == 0 ? 1 : 2);
            EXPECT_EQ(miRectInRegion(r, &b), want)
                << describe(r) << " box " << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
        }
        for (int y = -2; y < 32; y++)
            for (int x = -2; x < 32; x++) {
                Box16Rec hit = box(0, 0, 0, 0);
                Bool got = miRegionContainsPoint(r, x, y, &hit);
                ASSERT_EQ(got != 0, contains(p, x, y)) << x << "," << y << " in " << describe(r);
                if (got) {
                    // The returned box must be one that holds the point, with its right and bottom
                    // edges excluded.
                    EXPECT_TRUE(hit.x1 <= x && x < hit.x2 && hit.y1 <= y && y < hit.y2);
                }
            }
        miDestroyRegion(r);
    }
}

TEST_F(RegionTest, RectInEdgeCases) {
    RectangleRec twoBands[2] = {{0, 0, 10, 5}, {0, 5, 6, 5}};
    RegionPtr r = miRegionFromRects(2, twoBands, 0);
    // Starts at x 10, exactly where the first band ends, so it shares an edge but no pixel.
    Box16Rec touching = box(10, 0, 20, 5);
    EXPECT_EQ(miRectInRegion(r, &touching), 0);
    // Crosses the band border at y 5: rows 2 to 4 are covered by the first band and rows 5 to 7 by
    // the second, so the answer needs both.
    Box16Rec inside = box(1, 2, 5, 8);
    EXPECT_EQ(miRectInRegion(r, &inside), 1);
    RectangleRec gap[2] = {{0, 0, 4, 4}, {6, 0, 4, 4}};
    RegionPtr g = miRegionFromRects(2, gap, 0);
    // Columns 2 and 3 are in the left box and column 4 is in the gap, hence partly inside.
    Box16Rec intoGap = box(2, 1, 5, 3);
    EXPECT_EQ(miRectInRegion(g, &intoGap), 2);
    miDestroyRegion(r);
    miDestroyRegion(g);
}

TEST_F(RegionTest, TranslationClipsAtTheLimits) {
    RandomRects gen(7);
    const int lo = -32767, hi = 32767;
    for (int iter = 0; iter < 300; iter++) {
        auto v = gen.rects(10, 40);
        RegionPtr r = regionOf(v);
        Pixels p = pixelsOf(r);
        int dx, dy;
        // The first four cases push the region across one limit each, so part of it is often cut
        // off. The last shifts by up to 70000 both ways, which mostly throws the region out
        // altogether.
        switch (iter % 5) {
            case 0:
                dx = hi - gen.uniform(0, 45);
                dy = gen.uniform(-5, 5);
                break;
            case 1:
                dx = lo - gen.uniform(-5, 45);
                dy = gen.uniform(-5, 5);
                break;
            case 2:
                dx = gen.uniform(-5, 5);
                dy = hi - gen.uniform(0, 45);
                break;
            case 3:
                dx = gen.uniform(-5, 5);
                dy = lo - gen.uniform(-5, 45);
                break;
            default:
                dx = gen.uniform(-70000, 70000);
                dy = gen.uniform(-70000, 70000);
                break;
        }
        Pixels want;
        for (const auto &row : p)
            for (int x : row.second) {
                long nx = static_cast<long>(x) + dx, ny = static_cast<long>(row.first) + dy;
                // The upper limit is excluded because it can only serve as a far edge. With a
                // shift of 32760, column 6 lands on 32766 and stays, while column 7 lands on 32767
                // and is dropped.
                if (nx >= lo && nx < hi && ny >= lo && ny < hi)
                    want[static_cast<int>(ny)].insert(static_cast<int>(nx));
            }
        long before = freeHrgnCalls();
        miOffsetRegion(r, dx, dy);
        // No handle was set on this region, yet the release call must still be made.
        EXPECT_GT(freeHrgnCalls(), before);
        EXPECT_TRUE(isCanonical(r, want)) << "iteration " << iter << " by " << dx << "," << dy;
        EXPECT_GE(r->extents.x1, lo);
        EXPECT_GE(r->extents.y1, lo);
        miDestroyRegion(r);
    }
    // Huge offsets empty the region without overflow.
    Box16Rec b = box(0, 0, 10, 10);
    RegionPtr r = miCreateRegion(&b, 0);
    // The far edge would be 10 + 2147483647, more than a 32-bit int can hold.
    miOffsetRegion(r, 2147483647, -2147483647);
    EXPECT_TRUE(REGION_NIL(r));
    miDestroyRegion(r);
}

TEST_F(RegionTest, TranslationByZeroDiscardsTheCachedHandle) {
    RectangleRec rr[2] = {{0, 0, 4, 4}, {6, 6, 4, 4}};
    RegionPtr r = miRegionFromRects(2, rr, 0);
    Pixels before = pixelsOf(r);
    // A made-up value that only has to be nonzero. Even a shift that moves nothing must clear it,
    // while the boxes stay the same.
    r->HVhrgn = 77;
    r->HVvalid = 1;
    miOffsetRegion(r, 0, 0);
    EXPECT_EQ(r->HVhrgn, 0u);
    EXPECT_EQ(pixelsOf(r), before);
    miDestroyRegion(r);
}

TEST_F(RegionTest, UnionOfTouchingBoxesMergesWithoutOverlap) {
    // Side by side in one band: one box.
    Box16Rec a = box(0, 0, 5, 5), b = box(5, 0, 9, 5);
    RegionRec ra, rb, res;
    miInitRegion(&ra, &a, 0);
    miInitRegion(&rb, &b, 0);
    miInitRegion(&res, nullptr, 0);
    miUnionRegion(&res, &ra, &rb);
    // A null list means that the extents are the whole region, so the two boxes became one.
    EXPECT_EQ(res.data, nullptr);
    EXPECT_TRUE(sameBox(res.extents, box(0, 0, 9, 5)));
    // On top of each other with equal x ranges: one box spanning both bands.
    Box16Rec c = box(0, 5, 9, 12);
    miResetRegion(&ra, &c);
    miUnionRegion(&res, &res, &ra);
    EXPECT_EQ(res.data, nullptr);
    EXPECT_TRUE(sameBox(res.extents, box(0, 0, 9, 12)));
    // Appended touching boxes report no overlap; overlapping by one pixel do.
    RegionPtr app = miCreateRegion(nullptr, 0);
    miAppendRegion(app, &rb);
    Box16Rec d = box(0, 0, 5, 5);
    miResetRegion(&ra, &d);
    miAppendRegion(app, &ra);
    // Starts as true, so the validation has to clear it; leaving it alone would fail the check.
    Bool overlap = TRUE;
    miValidateRegion(app, &overlap);
    EXPECT_FALSE(overlap);
    // The region so far ends at x 9, so column 8 is the one shared with this box.
    Box16Rec e = box(8, 0, 12, 5);
    miResetRegion(&ra, &e);
    miAppendRegion(app, &ra);
    app->extents.x2 = app->extents.x1; // force a full validation
    miValidateRegion(app, &overlap);
    EXPECT_TRUE(overlap);
    EXPECT_TRUE(sameBox(app->extents, box(0, 0, 12, 5)));
    miDestroyRegion(app);
    miUninitRegion(&ra);
    miUninitRegion(&rb);
    miUninitRegion(&res);
}

TEST_F(RegionTest, RegionFromRectsEdgeCases) {
    struct Case {
        RectangleRec r;
        bool kept;
        Box16Rec want;
    };
    // Edges are cut to -32767 and 32767, and a rectangle with nothing left is dropped. One at
    // -32768 with width 1 ends at -32767, where the cut left edge also lands, so its width becomes
    // 0. With width 10 it ends at -32758 and keeps 9 columns.
    const Case cases[] = {
        {{0, 0, 0, 5}, false, {}},
        {{0, 0, 5, 0}, false, {}},
        {{32767, 0, 5, 5}, false, {}},
        {{32760, 32760, 100, 100}, true, box(32760, 32760, 32767, 32767)},
        {{-32768, -32768, 10, 10}, true, box(-32767, -32767, -32758, -32758)},
        {{-32768, 0, 1, 1}, false, {}},
        {{-5, -5, 65535, 65535}, true, box(-5, -5, 32767, 32767)},
    };
    for (const Case &c : cases) {
        RectangleRec r = c.r;
        RegionPtr reg = miRegionFromRects(1, &r, 0);
        if (c.kept) {
            EXPECT_EQ(reg->data, nullptr);
            EXPECT_TRUE(sameBox(reg->extents, c.want)) << describe(reg);
        } else {
            EXPECT_TRUE(REGION_NIL(reg));
        }
        miDestroyRegion(reg);
        // The same rectangle among others goes through the list path.
        RectangleRec two[2] = {c.r, {100, 100, 1, 1}};
        reg = miRegionFromRects(2, two, 0);
        // For a kept rectangle this is its first pixel. For a dropped one the wanted box is all
        // zeros, so the probe is the pixel at the origin, which the second rectangle at 100,100
        // does not cover.
        Box16Rec probe = box(c.want.x1, c.want.y1, c.want.x1 + 1, c.want.y1 + 1);
        EXPECT_EQ(miRectInRegion(reg, &probe), c.kept ? 1 : 0);
        EXPECT_GE(reg->extents.x1, -32767);
        EXPECT_GE(reg->extents.y1, -32767);
        miDestroyRegion(reg);
    }
    RegionPtr none = miRegionFromRects(0, nullptr, 0);
    EXPECT_TRUE(REGION_NIL(none));
    miDestroyRegion(none);
}

TEST_F(RegionTest, YXBandedClaimIsCheckedBeforeItIsTrusted) {
    // Truly banded: taken in the given order.
    RectangleRec banded[3] = {{0, 0, 2, 2}, {4, 0, 2, 2}, {0, 2, 6, 2}};
    RegionPtr r = miRegionFromRects(3, banded, miClipYXBanded);
    // The two pointers build the vector from the range of three rectangles.
    EXPECT_TRUE(isCanonical(r, pixelsOfRects({banded, banded + 3})));
    miDestroyRegion(r);
    // Claimed banded but out of order, overlapping, or not joined: still the right region.
    const std::vector<std::vector<RectangleRec>> lies = {
        {{0, 5, 3, 3}, {0, 0, 3, 3}}, {{0, 0, 5, 3}, {3, 0, 5, 3}}, {{0, 0, 4, 2}, {0, 2, 4, 2}},
        {{4, 0, 2, 2}, {0, 0, 2, 2}}, {{0, 0, 4, 4}, {2, 2, 4, 4}},
    };
    // Each list is copied because the call takes a non-const pointer. The third one stacks two
    // boxes of equal width and must end up as the single box 0,0 to 4,4 with no list; the last one
    // overlaps diagonally and needs three bands.
    for (auto v : lies) {
        RegionPtr l = miRegionFromRects(static_cast<int>(v.size()), v.data(), miClipYXBanded);
        EXPECT_TRUE(isCanonical(l, pixelsOfRects(v))) << describe(l);
        miDestroyRegion(l);
    }
}

TEST_F(RegionTest, SortingDegenerateOrdersStaysShallow) {
    // Many equal and reversed keys: the sort recurses into the smaller part only, so large
    // inputs finish without deep recursion.
    for (int order = 0; order < 3; order++) {
        std::vector<RectangleRec> v;
        for (int i = 0; i < 20000; i++) {
            // The three orders are a strictly falling key, 20000 copies of one box, and three
            // boxes repeated in turn.
            int k = order == 0 ? 20000 - i : (order == 1 ? 7 : i % 3);
            v.push_back(
                {static_cast<int16_t>(k % 100 * 3), static_cast<int16_t>(k / 100 * 2), 2, 2});
        }
        RegionPtr r = regionOf(v);
        EXPECT_TRUE(isCanonical(r, pixelsOfRects(v)));
        miDestroyRegion(r);
    }
}

TEST_F(RegionTest, CreationCopyAndEmptyRules) {
    long before = liveBlocks();
    RegionRec r;
    miInitRegion(&r, nullptr, 1);
    EXPECT_EQ(r.data, &EmptyRegionData);
    miInitRegion(&r, nullptr, 0);
    EXPECT_EQ(r.data, &EmptyRegionData);
    // Hints of 0 and 1 must both use the shared empty list and allocate nothing, which is why the
    // second init may follow without a release.
    EXPECT_EQ(liveBlocks(), before);
    // A failing size hint leaves an empty region that still works.
    failAllocationAfter(0);
    RegionPtr hinted = miCreateRegion(nullptr, 16);
    EXPECT_EQ(hinted->data, &EmptyRegionData);
    // Must come before the next inits, since the source below needs a real list of its own.
    resetAllocationStats();
    // Copying an allocated but empty list: the destination becomes the shared empty list.
    RegionRec src, dst;
    miInitRegion(&src, nullptr, 10);
    ASSERT_NE(src.data, &EmptyRegionData);
    Box16Rec b = box(1, 1, 3, 3);
    miInitRegion(&dst, &b, 0);
    miCopyRegion(&dst, &src);
    EXPECT_EQ(dst.data, &EmptyRegionData);
    EXPECT_NE(src.data, &EmptyRegionData);
    // The source keeps its own list and its room for 10 boxes; copying must not shrink or share
    // it.
    EXPECT_EQ(src.data->size, 10);
    // A reset to an empty box still counts as having a box.
    miResetRegion(&dst, &b);
    Box16Rec e = box(4, 4, 4, 4);
    miResetRegion(&dst, &e);
    EXPECT_TRUE(miRegionHasBoxes(&dst));
    // ...but it adds no pixels to a union and leaves an intersection empty.
    Box16Rec far = box(10, 10, 12, 12);
    RegionRec other, res;
    miInitRegion(&other, &far, 0);
    miInitRegion(&res, nullptr, 0);
    miUnionRegion(&res, &dst, &other);
    // The empty box at 4,4 must not stretch the extents, which stay 10,10 to 12,12.
    EXPECT_TRUE(isCanonical(&res, pixelsOf(&other)));
    miIntersectRegion(&res, &dst, &other);
    EXPECT_TRUE(REGION_NIL(&res));
    miEmptyRegion(&other);
    EXPECT_FALSE(miRegionHasBoxes(&other));
    // The bounds come back as a pointer into the region, not as a copy, so they change along with
    // it.
    EXPECT_EQ(miRegionBounds(&other), &other.extents);
    miUninitRegion(&src);
    miUninitRegion(&dst);
    miUninitRegion(&other);
    miUninitRegion(&res);
    miDestroyRegion(hinted);
}

TEST_F(RegionTest, EveryChangeDiscardsTheCachedHandle) {
    RectangleRec rr[2] = {{0, 0, 4, 4}, {6, 6, 4, 4}};
    RegionPtr a = miRegionFromRects(2, rr, 0);
    RegionPtr b = miRegionFromRects(1, rr, 0);
    Box16Rec bx = box(0, 0, 20, 20);
    // Each operation gets a new destination with a planted handle, so a handle cleared by one
    // cannot hide a miss in another.
    auto check = [&](const char *what, auto fn) {
        RegionPtr r = miRegionFromRects(2, rr, 0);
        r->HVhrgn = 5;
        r->HVvalid = 1;
        fn(r);
        EXPECT_EQ(r->HVhrgn, 0u) << what;
        miDestroyRegion(r);
    };
    check("intersect", [&](RegionPtr r) { miIntersectRegion(r, a, b); });
    check("union", [&](RegionPtr r) { miUnionRegion(r, a, b); });
    check("subtract", [&](RegionPtr r) { miSubtractRegion(r, a, b); });
    check("invert", [&](RegionPtr r) { miInvertRegion(r, a, &bx); });
    check("copy", [&](RegionPtr r) { miCopyRegion(r, a); });
    check("reset", [&](RegionPtr r) { miResetRegion(r, &bx); });
    check("empty", [&](RegionPtr r) { miEmptyRegion(r); });
    check("offset", [&](RegionPtr r) { miOffsetRegion(r, 3, 3); });
    long before = freeHrgnCalls();
    miDestroyRegion(a);
    // Exactly one release call is expected, even though no handle was planted in this region.
    EXPECT_EQ(freeHrgnCalls(), before + 1);
    miDestroyRegion(b);
}

TEST_F(RegionTest, GrowingFollowsTheDoublingRule) {
    RegionRec r;
    Box16Rec b = box(0, 0, 1, 1);
    miInitRegion(&r, &b, 0);
    // The region starts without a list, so its only box must be copied out of the extents into the
    // new one. Room for 1 + 5 = 6 boxes results.
    miGrowRegionRects(&r, 5);
    EXPECT_EQ(r.data->size, 6);
    EXPECT_EQ(r.data->num, 1);
    EXPECT_TRUE(sameBox(REGION_BOXPTR(r.data)[0], b));
    // The count is set by hand to make the list look full. Asking for one more then doubles the
    // room from 6 to 12.
    r.data->num = 6;
    miGrowRegionRects(&r, 1);
    EXPECT_EQ(r.data->size, 12);
    r.data->num = 600;
    miGrowRegionRects(&r, 1); // only as room, not holding real boxes
    // Above a certain count the room no longer doubles: 600 boxes gain 250, not 600.
    EXPECT_EQ(r.data->size, 850);
    // The count was made up, so it goes back to zero before the release and claims no boxes that
    // were never stored.
    r.data->num = 0;
    miUninitRegion(&r);
}

TEST_F(RegionTest, PrintRegionWritesTheTraceFormat) {
    clearErrorLog();
    traceEnabled = 1;
    // A null region is accepted: it is reported in the log and counts as 0 boxes.
    EXPECT_EQ(miPrintRegion(nullptr), 0);
    EXPECT_EQ(errorLog(), "miPrintRegion region is NULL\n");
    RectangleRec rr[2] = {{0, 0, 4, 4}, {6, 6, 4, 4}};
    RegionPtr r = miRegionFromRects(2, rr, 0);
    clearErrorLog();
    EXPECT_EQ(miPrintRegion(r), 2);
    EXPECT_NE(errorLog().find("num: 2 size: 2 extents: 0 0 10 10\n"), std::string::npos)
        << errorLog();
    EXPECT_NE(errorLog().find("  6 6 10 10\n"), std::string::npos);
    traceEnabled = 0;
    clearErrorLog();
    // With tracing off the box count is still returned, but nothing is written.
    EXPECT_EQ(miPrintRegion(r), 2);
    EXPECT_EQ(errorLog(), "");
    miDestroyRegion(r);
}

TEST_F(RegionTest, AppendIntoTheSameBandStaysCanonical) {
    // Appended after: the last band grows into a copy of the band above it.
    RectangleRec d1[3] = {{0, 0, 2, 5}, {6, 0, 3, 5}, {0, 5, 2, 5}};
    RegionPtr dst = miRegionFromRects(3, d1, 0);
    Box16Rec b = box(6, 5, 9, 10);
    RegionRec src;
    miInitRegion(&src, &b, 0);
    // Taken before the append, which changes the destination.
    Pixels want = unite(pixelsOf(dst), pixelsOf(&src));
    miAppendRegion(dst, &src);
    Bool overlap;
    miValidateRegion(dst, &overlap);
    EXPECT_FALSE(overlap);
    // The new box makes the lower band hold x 0 to 2 and 6 to 9, just like the upper one. The two
    // bands must join, so four boxes become two, each from y 0 to 10.
    EXPECT_TRUE(isCanonical(dst, want));
    miDestroyRegion(dst);
    // Put in front: the first band grows into a copy of the band below it.
    RectangleRec d2[3] = {{6, 0, 3, 5}, {0, 5, 2, 5}, {6, 5, 3, 5}};
    dst = miRegionFromRects(3, d2, 0);
    Box16Rec c = box(0, 0, 2, 5);
    miResetRegion(&src, &c);
    want = unite(pixelsOf(dst), pixelsOf(&src));
    miAppendRegion(dst, &src);
    miValidateRegion(dst, &overlap);
    // The missing box now belongs at the very start of the list, and the result is the same two
    // tall boxes as in the first half.
    EXPECT_TRUE(isCanonical(dst, want));
    miDestroyRegion(dst);
    miUninitRegion(&src);
}
