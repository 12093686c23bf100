// ClearToBackground: the cleared region, exposures and backgrounds of None.

#include <gtest/gtest.h>

#include "mi.h"
#include "world.h"

namespace fbtest {
namespace {

std::vector<std::array<int, 4>> boxes(const RegionCall &c) {
    std::vector<std::array<int, 4>> v;
    for (const Box16Rec &b : c.boxes) v.push_back({b.x1, b.y1, b.x2, b.y2});
    return v;
}

using Box = std::array<int, 4>;

TEST(ClearToBackground, PaintsTheBoxInsideTheClipList) {
    World world;
    WindowPtr w = world.window(10, 5, 20, 10);
    struct Case {
        int x, y, width, height;
        std::vector<Box> want;
    } cases[] = {
        {2, 3, 4, 5, {{12, 8, 16, 13}}},
        {4, 6, 0, 0, {{14, 11, 30, 15}}},     // 0 reaches the right and bottom edges
        {-5, -5, 8, 7, {{10, 5, 13, 7}}},     // cut to the clip list
        {25, 0, 4, 4, {}},                     // outside
        {32760, 0, 100, 4, {}},                // far outside: no wrap onto the window
        {-32768, -32768, 65535, 65535, {{10, 5, 30, 15}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.x);
        world.paints.clear();
        miClearToBackground(w, c.x, c.y, c.width, c.height, FALSE);
        ASSERT_EQ(world.paints.size(), 1u);
        EXPECT_EQ(boxes(world.paints[0]), c.want);
        EXPECT_EQ(world.paints[0].what, 0);
        EXPECT_TRUE(world.exposures.empty());
    }
}

TEST(ClearToBackground, ExposuresInsteadOfPainting) {
    World world;
    WindowPtr w = world.window(10, 5, 20, 10);
    // A sibling covers the right half.
    Box16Rec cover{20, 0, 40, 40};
    RegionPtr r = miCreateRegion(&cover, 1);
    miSubtractRegion(&w->clipList, &w->clipList, r);
    miDestroyRegion(r);
    miClearToBackground(w, 0, 0, 0, 0, TRUE);
    ASSERT_EQ(world.exposures.size(), 1u);
    EXPECT_EQ(boxes(world.exposures[0]), (std::vector<Box>{{10, 5, 20, 15}}));
    EXPECT_EQ(world.exposures[0].other, nullptr);
    EXPECT_TRUE(world.paints.empty());
    // Outside the clip list: an empty region, so no Expose.
    miClearToBackground(w, 15, 0, 2, 2, TRUE);
    ASSERT_EQ(world.exposures.size(), 2u);
    EXPECT_TRUE(world.exposures[1].boxes.empty());
}

TEST(ClearToBackground, BackgroundNonePaintsNothingUnlessExposed) {
    World world;
    WindowPtr w = world.window(0, 0, 8, 8);
    w->bckgrndSta = BackgroundNone;
    miClearToBackground(w, 0, 0, 0, 0, FALSE);
    EXPECT_TRUE(world.paints.empty());
    EXPECT_TRUE(world.exposures.empty());
    miClearToBackground(w, 0, 0, 0, 0, TRUE);
    EXPECT_EQ(world.exposures.size(), 1u);
    EXPECT_EQ(mitest::liveBlocks(), 0);
}

} // namespace
} // namespace fbtest
