// The recording screen that the window and GC tests stand on: slots record, region slots
// compute, pixmaps are counted.
#include <gtest/gtest.h>

#include "screen/fake_screen.h"

using screentest::FakeScreen;

// A slot records its call whatever it returns: the second CreateWindow answers FALSE and still
// appears in the list. The window's screen pointer is set first because CreateWindow and
// PositionWindow receive nothing else that leads to the recorder.
TEST(FakeScreen, SlotsRecordTheirCallsInOrder) {
    FakeScreen fake;
    WindowRec window{};
    window.drawable.screen = fake.ptr();
    EXPECT_TRUE(fake->CreateWindowProc(&window));
    fake->PositionWindowProc(&window, 3, -4);
    fake.createWindowResult = FALSE;
    EXPECT_FALSE(fake->CreateWindowProc(&window));
    EXPECT_FALSE(fake->SaveScreenProc(fake.ptr(), 0));
    ASSERT_EQ(fake.Names(),
              (std::vector<std::string>{"CreateWindow", "PositionWindow", "CreateWindow",
                                        "SaveScreen"}));
    EXPECT_EQ(fake.Calls("PositionWindow")[0].args, (std::vector<long>{3, -4}));
    EXPECT_EQ(fake.CallsOn("CreateWindow", &window).size(), 2u);
    EXPECT_EQ(FakeScreen::Of(fake.ptr()), &fake);
}

TEST(FakeScreen, RegionSlotsComputeAndRegionArgumentsAreCopied) {
    FakeScreen fake;
    Box16Rec a{0, 0, 10, 10}, b{5, 5, 20, 20};
    RegionPtr r = fake->RegionCreateProc(&a, 1);
    RegionPtr s = fake->RegionCreateProc(&b, 1);
    // The destination is also the first operand. Taking the corner from (5,5) out of a 10 by 10
    // box leaves an L, held as two rectangles.
    fake->RegionSubtractProc(r, r, s);
    EXPECT_EQ(REGION_NUM_RECTS(r), 2);
    WindowRec window{};
    window.drawable.screen = fake.ptr();
    fake->PaintWindowBorderProc(&window, r, 1);
    // Emptied after the call was recorded. Two boxes in the record then prove a copy, not a
    // pointer to the region.
    fake->RegionEmptyProc(r);
    auto calls = fake.Calls("PaintWindowBorder");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].hadRegion);
    EXPECT_EQ(calls[0].boxes.size(), 2u);
    // The counter belongs to no single fake and may include calls of other tests, hence "at
    // least".
    EXPECT_GE(screentest::RegionCalls()["RegionSubtract"], 1);
    fake->RegionDestroyProc(r);
    fake->RegionDestroyProc(s);
}

TEST(FakeScreen, PixmapsAreCountedAndGCsRecordTheirOperations) {
    FakeScreen fake;
    PixmapPtr p = fake->CreatePixmapProc(fake.ptr(), 4, 4, 8);
    ASSERT_NE(p, nullptr);
    // With a second reference, the first destroy only lowers the count and the pixmap stays live.
    // The second one ends it.
    p->refcnt++;
    fake->DestroyPixmapProc(p);
    EXPECT_EQ(fake.LivePixmaps(), 1);
    fake->DestroyPixmapProc(p);
    EXPECT_EQ(fake.LivePixmaps(), 0);
    fake->DestroyPixmapProc(reinterpret_cast<PixmapPtr>(1)); // ignored
    fake.createPixmapFails = true;
    EXPECT_EQ(fake->CreatePixmapProc(fake.ptr(), 4, 4, 8), nullptr);

    GCRec gc{};
    gc.screen = fake.ptr();
    ASSERT_TRUE(fake->CreateGCProc(&gc));
    RectangleRec rect{1, 2, 3, 4};
    gc.ops->PolyFillRect(&p->drawable, &gc, 1, &rect);
    // The recorded arguments are the rectangle count followed by each rectangle's x, y, width and
    // height.
    EXPECT_EQ(fake.Calls("PolyFillRect")[0].args, (std::vector<long>{1, 1, 2, 3, 4}));
}
