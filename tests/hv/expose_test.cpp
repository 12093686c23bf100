// Exposures on the desktop: what a native window uncovers reaches the X client as Expose
// events, and copies report what they could not read as GraphicsExpose or NoExpose.
#include "desk_client.h"

namespace {

using namespace desk;

// Covers and uncovers X windows with native ones, or copies between X windows, and compares the
// exposed boxes with ones worked out by hand. Uncovering reaches the X side as window messages, so
// Pump must run before the client's events are read from its socket. Copies instead return a
// region of what could not be read, which the caller destroys. The tests share one desk and
// client, so each frees its windows and is expected to leave no unread events behind.
TEST(Exposures, ANativeWindowUncoveringAnXWindowGivesExposeForThePartItCovered) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 200, 100, 60, 40, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    // Events are selected only after the window has been mapped and its messages handled, so its
    // first exposure is not among the events read later.
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    // A native window over the window's top-left corner, 30 x 20 pels of it.
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, 190,
                                  d.screen->height - 120, 40, 30, 0, HWND_TOP, 7, nullptr,
                                  nullptr);
    HPS hps = WinGetPS(native);
    RECTL all{0, 0, 40, 30};
    WinFillRect(hps, &all, 12);
    WinReleasePS(hps);
    // Makes sure the native window really covers this pel; otherwise the repaint check below would
    // prove nothing.
    ASSERT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 12);
    WinDestroyWindow(native);
    Pump();
    // The native window spans x 190 to 230 and y 90 to 120 on the screen. The X window starts at
    // (200, 100), so 30 x 20 pels of its corner were hidden, given relative to the window.
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 0, 30, 20}}));
    EXPECT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 6) << "the background was repainted";
    // Nothing more is left to paint: a second round gives nothing.
    Pump();
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
    // Waits briefly for a further event and expects none.
    EXPECT_TRUE(d.peer->Receive(32, 200).empty());
    FreeResourceById(w->drawable.id, 0);
}

TEST(Exposures, ManyBoxesAreReportedAsTheirExtentsAndNoneWhileExposuresAreOff) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 10, 10, 100, 100, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    std::vector<Box16Rec> boxes;
    // Each box is one pel on a row of its own, 3 columns on from the last, so the union cannot
    // merge them.
    for (int i = 0; i < 30; ++i)
        boxes.push_back(Box16Rec{int16_t(10 + 3 * i), int16_t(20 + i), int16_t(11 + 3 * i),
                                 int16_t(21 + i)});
    RegionPtr many = d.screen->RegionCreateProc(nullptr, 1);
    for (Box16Rec &b : boxes) {
        RegionPtr one = d.screen->RegionCreateProc(&b, 1);
        d.screen->RegionUnionProc(many, many, one);
        d.screen->RegionDestroyProc(one);
    }
    // Were boxes merged, the region might be small enough to be sent box by box, and the extents
    // case would not be reached.
    ASSERT_EQ(REGION_NUM_RECTS(many), 30);
    hvWindowExposures(w, many, nullptr);
    // The boxes run from x 10 to 98 and y 20 to 50 on the screen. With the window at (10, 10) that
    // is one box at (0, 10), 88 x 30.
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 10, 88, 30}}));
    EXPECT_EQ(REGION_NUM_RECTS(many), 0) << "the region is used up";

    Box16Rec b{20, 20, 30, 30};
    // The region was emptied by the call above, so it is given a new box. Otherwise the silence
    // below could be due to an empty region.
    d.screen->RegionResetProc(many, &b);
    hvAllowExposures = 0;
    hvWindowExposures(w, many, nullptr);
    // The flag is global, so it goes back on before anything else relies on exposures.
    hvAllowExposures = 1;
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
    EXPECT_TRUE(d.peer->Receive(32, 200).empty());
    d.screen->RegionDestroyProc(many);
    FreeResourceById(w->drawable.id, 0);
}

TEST(Exposures, GraphicsExposeForEachBoxOrOneNoExpose) {
    Desk &d = Desk::Get();
    Box16Rec two[2] = {{0, 0, 5, 5}, {10, 10, 20, 15}};
    RegionPtr r = d.screen->RegionCreateProc(&two[0], 1);
    RegionPtr s = d.screen->RegionCreateProc(&two[1], 1);
    d.screen->RegionUnionProc(r, r, s);
    hvSendGraphicsExpose(d.client, r, 0x1234, 62, 0);
    std::vector<EventRec> got = d.Events();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes[0], 13);
    EXPECT_EQ(GetCard32(got[0].bytes, 4), 0x1234u);
    // The count says how many events still follow: 1 on the first of two boxes and 0 on the last.
    // Events uses it to know when to stop reading.
    EXPECT_EQ(GetCard16(got[0].bytes, 18), 1);
    EXPECT_EQ(got[0].bytes[20], 62);
    EXPECT_EQ(GetCard16(got[1].bytes, 8), 10);
    // The box's corners (10, 10) and (20, 15) are sent as a width of 10 and a height of 5.
    EXPECT_EQ(GetCard16(got[1].bytes, 12), 10);
    EXPECT_EQ(GetCard16(got[1].bytes, 14), 5);
    EXPECT_EQ(GetCard16(got[1].bytes, 18), 0);
    // A null region means that nothing was missed, which is reported as a single NoExpose. It
    // carries the request code at byte 10, not at 20.
    hvSendGraphicsExpose(d.client, nullptr, 0x1234, 63, 0);
    got = d.Events();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes[0], 14);
    EXPECT_EQ(got[0].bytes[10], 63);
    d.screen->RegionDestroyProc(r);
    d.screen->RegionDestroyProc(s);
}

} // namespace

namespace {

TEST(Exposures, ClearAreaWithExposuresSendsExposeForTheClearedRectangle) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 300, 200, 50, 40, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    // Height 0 means down to the bottom edge: 40 - 6 = 34 rows.
    d.screen->ClearToBackgroundProc(w, 5, 6, 10, 0, TRUE);
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{5, 6, 10, 34}}));
    FreeResourceById(w->drawable.id, 0);
}

} // namespace

namespace {

using namespace desk;

// The boxes of a region, as (x, y, width, height).
std::vector<Box> Boxes(RegionPtr region) {
    std::vector<Box> out;
    // A null region gives the same empty list as an empty one, so tests that expect no region at
    // all compare the pointer itself.
    if (!region) return out;
    for (int i = 0; i < REGION_NUM_RECTS(region); ++i) {
        const Box16Rec &b = REGION_RECTS(region)[i];
        // x2 and y2 lie just past the box, so the plain difference is its size.
        out.push_back(Box{b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1});
    }
    return out;
}

// Two windows of equal size that do not overlap: the source with background 6, the destination
// with background 9, so a pel's value tells where it came from. Native windows added to natives
// are destroyed after the test.
struct CopyFixture : ::testing::Test {
    WindowPtr src = nullptr, dst = nullptr;
    std::vector<HWND> natives;
    void SetUp() override {
        Desk &d = Desk::Get();
        src = Make(d.root, 200, 100, 60, 40, CWBackPixel | CWOverrideRedirect, {6, 1});
        dst = Make(d.root, 400, 300, 60, 40, CWBackPixel | CWOverrideRedirect, {9, 1});
        MapWindow(src, d.client);
        MapWindow(dst, d.client);
        Pump();
    }
    void TearDown() override {
        for (HWND h : natives) WinDestroyWindow(h);
        // What the native windows uncovered is handled while both X windows still exist; the last
        // Pump clears what freeing them leaves in the queue.
        Pump();
        FreeResourceById(src->drawable.id, 0);
        FreeResourceById(dst->drawable.id, 0);
        Pump();
    }
    // Copies the whole source to the destination's origin, so a hidden box has the same
    // coordinates in both windows. A returned region belongs to the caller; null means nothing to
    // report, or that exposures were not asked for.
    RegionPtr Copy(bool exposures = true, int subwindowMode = 0) {
        hvtest::TestGC gc(8);
        gc->graphicsExposures = exposures;
        gc->subwindowMode = subwindowMode;
        // Validated after the fields are set, so that the drawing procedures match them.
        gc.Validate(&dst->drawable);
        return gc->ops->CopyArea(&src->drawable, &dst->drawable, gc.get(), 0, 0, 60, 40, 0, 0);
    }
};

TEST_F(CopyFixture, ANativeWindowOverTheSourceGivesGraphicsExposeForWhatItHides) {
    natives.push_back(PaintedNative(190, 90, 40, 30));
    RegionPtr exposed = Copy();
    EXPECT_EQ(Boxes(exposed), (std::vector<Box>{{0, 0, 30, 20}}));
    if (exposed) Desk::Get().screen->RegionDestroyProc(exposed);
    // The hidden part is the destination's background, the rest the source's pels.
    EXPECT_EQ(hvtest::ScreenPels(405, 305, 1, 1)[0], 9);
    // Pel (45, 25) of the destination lies outside the hidden 30 x 20 corner, so it was copied.
    EXPECT_EQ(hvtest::ScreenPels(445, 325, 1, 1)[0], 6);
    // Without graphics exposures the background is still painted, and nothing returned.
    hvtest::TestGC fill(8);
    // Paints over the result of the first copy, so that the background found afterwards must come
    // from the second.
    fill.Validate(&dst->drawable);
    RectangleRec all{0, 0, 60, 40};
    fill->ops->PolyFillRect(&dst->drawable, fill.get(), 1, &all);
    EXPECT_EQ(Copy(false), nullptr);
    EXPECT_EQ(hvtest::ScreenPels(405, 305, 1, 1)[0], 9);
}

TEST_F(CopyFixture, AWhollyVisibleSourceStillExposesWhatItsChildrenClip) {
    EXPECT_EQ(Copy(), nullptr) << "nothing hidden: NoExpose";
    // A child clips its parent's drawing area, so without inferiors its 20 x 15 pels cannot be
    // read, although no native window covers the source.
    WindowPtr child = Make(src, 10, 10, 20, 15, CWBackPixel, {3});
    MapWindow(child, Desk::Get().client);
    Pump();
    RegionPtr exposed = Copy();
    EXPECT_EQ(Boxes(exposed), (std::vector<Box>{{10, 10, 20, 15}}));
    if (exposed) Desk::Get().screen->RegionDestroyProc(exposed);
    EXPECT_EQ(Copy(true, 1), nullptr) << "with inferiors the child's pels are the source's";
}

TEST_F(CopyFixture, EveryRectangleOfTheDriversClipListCounts) {
    // Six spots hidden: the visible area is many more rectangles than a few.
    std::vector<Box> spots;
    // The spots share no rows: the first takes rows 4 to 6, the next 8 to 10. They stay separate
    // boxes, listed from top to bottom in the order they are added here.
    for (int i = 0; i < 6; ++i) {
        natives.push_back(PaintedNative(204 + 9 * i, 104 + 4 * i, 4, 3));
        spots.push_back(Box{4 + 9 * i, 4 + 4 * i, 4, 3});
    }
    RegionPtr exposed = Copy();
    EXPECT_EQ(Boxes(exposed), spots);
    if (exposed) Desk::Get().screen->RegionDestroyProc(exposed);
}

TEST_F(CopyFixture, TheVisibleRegionCacheServesRepeatsAndNeverOverruns) {
    Desk &d = Desk::Get();
    natives.push_back(PaintedNative(190, 90, 40, 30));
    Box16Rec box{200, 100, 260, 140};
    RegionPtr first = nullptr, again = nullptr;
    // The result is 2 for a partly hidden window, with a region of what can be seen; 1 for one not
    // shown, with an empty region; and 3 for one wholly visible, with no region. The cache keeps
    // the regions, so the test does not destroy them.
    EXPECT_EQ(hvGetVisibleRegion(src, &first, &box, 1, 1), 2);
    EXPECT_EQ(hvGetVisibleRegion(src, &again, &box, 1, 1), 2);
    EXPECT_EQ(first, again) << "asked once per copy";
    // Windows that are not shown at all, more than the cache holds: each gets its own empty
    // region, and the reset frees them all.
    std::vector<WindowPtr> hidden;
    for (int i = 0; i < 6; ++i) {
        // Created but not mapped, so none of its pels are on the screen.
        hidden.push_back(Make(d.root, 10 * i, 10, 5, 5, CWBackPixel | CWOverrideRedirect, {1, 1}));
        RegionPtr r = nullptr;
        Box16Rec b{int16_t(10 * i), 10, int16_t(10 * i + 5), 15};
        EXPECT_EQ(hvGetVisibleRegion(hidden.back(), &r, &b, 1, 0), 1);
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(d.screen->RegionNotEmptyProc(r));
    }
    hvResetVisibleRegionCache(nullptr);
    // After the reset the display is asked again.
    WinDestroyWindow(natives.back());
    // Removed from the list because it has already been destroyed, so TearDown does not destroy it
    // again.
    natives.pop_back();
    Pump();
    RegionPtr now = nullptr;
    // Nothing covers the source any more. A result left over from before the reset would still be
    // 2.
    EXPECT_EQ(hvGetVisibleRegion(src, &now, &box, 1, 1), 3);
    EXPECT_EQ(now, nullptr);
    // The cache is emptied before the windows it was asked about are freed.
    hvResetVisibleRegionCache(nullptr);
    for (WindowPtr w : hidden) FreeResourceById(w->drawable.id, 0);
}

} // namespace
