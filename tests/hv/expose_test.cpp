// Exposures on the desktop: what a native window uncovers reaches the X client as Expose
// events, and copies report what they could not read as GraphicsExpose or NoExpose.
#include "desk_client.h"

namespace {

using namespace desk;

TEST(Exposures, ANativeWindowUncoveringAnXWindowGivesExposeForThePartItCovered) {
    Desk &d = Desk::Get();
    WindowPtr w = Make(d.root, 200, 100, 60, 40, CWBackPixel | CWOverrideRedirect, {6, 1});
    MapWindow(w, d.client);
    Pump();
    ASSERT_EQ(SelectWindowEvents(w, d.client, ExposureMaskBit), Success);
    // A native window over the window's top-left corner, 30 x 20 pels of it.
    HWND native = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", WS_VISIBLE, 190,
                                  d.screen->height - 120, 40, 30, 0, HWND_TOP, 7, nullptr,
                                  nullptr);
    HPS hps = WinGetPS(native);
    RECTL all{0, 0, 40, 30};
    WinFillRect(hps, &all, 12);
    WinReleasePS(hps);
    ASSERT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 12);
    WinDestroyWindow(native);
    Pump();
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 0, 30, 20}}));
    EXPECT_EQ(hvtest::ScreenPels(205, 105, 1, 1)[0], 6) << "the background was repainted";
    // Nothing more is left to paint: a second round gives nothing.
    Pump();
    SendClientOutput(d.client, d.client->connection, nullptr, 0);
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
    for (int i = 0; i < 30; ++i)
        boxes.push_back(Box16Rec{int16_t(10 + 3 * i), int16_t(20 + i), int16_t(11 + 3 * i),
                                 int16_t(21 + i)});
    RegionPtr many = d.screen->RegionCreateProc(nullptr, 1);
    for (Box16Rec &b : boxes) {
        RegionPtr one = d.screen->RegionCreateProc(&b, 1);
        d.screen->RegionUnionProc(many, many, one);
        d.screen->RegionDestroyProc(one);
    }
    ASSERT_EQ(REGION_NUM_RECTS(many), 30);
    hvWindowExposures(w, many, nullptr);
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{0, 10, 88, 30}}));
    EXPECT_EQ(REGION_NUM_RECTS(many), 0) << "the region is used up";

    Box16Rec b{20, 20, 30, 30};
    d.screen->RegionResetProc(many, &b);
    hvAllowExposures = 0;
    hvWindowExposures(w, many, nullptr);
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
    EXPECT_EQ(GetCard16(got[0].bytes, 18), 1);
    EXPECT_EQ(got[0].bytes[20], 62);
    EXPECT_EQ(GetCard16(got[1].bytes, 8), 10);
    EXPECT_EQ(GetCard16(got[1].bytes, 12), 10);
    EXPECT_EQ(GetCard16(got[1].bytes, 14), 5);
    EXPECT_EQ(GetCard16(got[1].bytes, 18), 0);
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
    d.screen->ClearToBackgroundProc(w, 5, 6, 10, 0, TRUE);
    EXPECT_EQ(ExposeBoxes(d.Events(), w->drawable.id), (std::vector<Box>{{5, 6, 10, 34}}));
    FreeResourceById(w->drawable.id, 0);
}

} // namespace
