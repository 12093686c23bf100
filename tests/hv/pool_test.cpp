// The presentation-space cache: the pool of 16 memory spaces and who loses one, the window
// spaces shared inside a top-level, and the reloading of a GC's state.
#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// Holds a test's pixmaps in creation order, so an index into the list also tells their age. The
// destructor frees them even when an ASSERT leaves the test early.
struct Pixmaps {
    std::vector<PixmapPtr> list;
    ~Pixmaps() {
        for (PixmapPtr p : list) hvDestroyPixmap(p);
    }
    PixmapPtr Add(int depth, int w = 8, int h = 8) {
        list.push_back(hvCreatePixmap(Backend::Get().screen, w, h, depth));
        return list.back();
    }
};

// The pool entry the pixmap holds now, null once its space was taken or freed. It only reads a
// field, so a check does not count as a use and leaves the order of age alone.
PSRec *PSOf(PixmapPtr p) {
    return hvPixmapInfoPtr(p)->pPS;
}

class Pool : public ::testing::Test {
protected:
    // The back end must exist before the pool is walked. Freeing goes through each entry's owner,
    // so the tests start from an empty pool and can say exactly who loses a space.
    void SetUp() override {
        ASSERT_NE(Backend::Get().screen, nullptr);
        // Nothing left over from other tests holds a pool space.
        for (PSRec &ps : poolPS)
            if (ps.pOwner) hvFreeDrawablePS(ps.pOwner);
        ASSERT_EQ(hvPoolInUse, 0);
    }
};

// Pixmap i is filled with i + 1, so a mixed-up or lost image shows as a wrong value. With 16
// spaces, the fill at index 16 has to evict index 0.
TEST_F(Pool, TheSeventeenthPixmapTakesTheLeastRecentlyUsedSpaceAndNothingIsLost) {
    Pixmaps px;
    for (int i = 0; i < 17; i++) {
        PixmapPtr p = px.Add(8);
        hvtest::FillPixmap(p, uint8_t(i + 1));
        ASSERT_NE(PSOf(p), nullptr);
    }
    EXPECT_EQ(hvPoolInUse, hvPoolSize);
    EXPECT_EQ(PSOf(px.list[0]), nullptr);
    for (int i = 1; i < 17; i++) EXPECT_NE(PSOf(px.list[i]), nullptr) << i;
    // The first pixmap gets a space back on its next use, with its pels intact; the one used
    // longest ago after it gives its space up.
    std::vector<uint8_t> pels = hvtest::PixmapPels(px.list[0]);
    EXPECT_EQ(pels, std::vector<uint8_t>(64, 1));
    EXPECT_EQ(PSOf(px.list[1]), nullptr);
    // Index 1 has just lost its space, so reading it evicts index 2, reading that evicts index 3,
    // and so on. Each pixmap in the loop thus has its pels saved and loaded again before the
    // comparison.
    for (int i = 1; i < 17; i++)
        EXPECT_EQ(hvtest::PixmapPels(px.list[i]), std::vector<uint8_t>(64, uint8_t(i + 1))) << i;
}

// Indexes 0 to 7 are 8-bit and 8 to 15 are 1-bit, which fills the pool. Index 0 is the oldest of
// all, yet the new 1-bit pixmap takes from index 8, the oldest of its own depth.
TEST_F(Pool, ASpaceOfTheSameDepthIsTakenFirstAndAnyWhenNoneHasIt) {
    Pixmaps px;
    for (int i = 0; i < 8; i++) hvtest::FillPixmap(px.Add(8), 1);
    for (int i = 0; i < 8; i++) hvtest::FillPixmap(px.Add(1), 1);
    PixmapPtr one = px.Add(1);
    hvtest::FillPixmap(one, 1);
    EXPECT_EQ(PSOf(px.list[8]), nullptr) << "the oldest 1-bit pixmap gives its space up";
    EXPECT_NE(PSOf(px.list[0]), nullptr) << "8-bit pixmaps keep theirs";

    // Emptying the pool also takes the space of `one`, so it has to ask for a new one below, when
    // no 1-bit space is left.
    for (PSRec &ps : poolPS)
        if (ps.pOwner) hvFreeDrawablePS(ps.pOwner);
    for (int i = 0; i < 8; i++) hvtest::FillPixmap(px.list[i], 2); // 8-bit, oldest first
    for (int i = 0; i < 8; i++) hvtest::FillPixmap(px.list[i], 3);
    for (int i = 0; i < 16; i++) hvtest::FillPixmap(px.Add(8), 1);
    // All 16 spaces belong to 8-bit pixmaps now; a 1-bit one takes the oldest of them.
    PixmapPtr oldest = nullptr;
    // The use clock counts down, so the largest lruClock marks the space unused for the longest
    // time.
    int32_t clock = -1;
    for (PSRec &ps : poolPS)
        if (ps.lruClock > clock) clock = ps.lruClock, oldest = reinterpret_cast<PixmapPtr>(ps.pOwner);
    hvtest::FillPixmap(one, 0);
    EXPECT_EQ(PSOf(oldest), nullptr);
    EXPECT_NE(PSOf(one), nullptr);
}

// Fifteen 1-bit spaces and one 8-bit space fill the pool. The preference for equal depth would
// pick the source's space for the destination and make the handle s useless in mid-copy, so the
// oldest 1-bit pixmap, index 0, pays instead.
TEST_F(Pool, TheSpaceTakenLastIsNotGivenToTheNextPixmap) {
    Pixmaps px;
    for (int i = 0; i < 15; i++) hvtest::FillPixmap(px.Add(1), 1);
    PixmapPtr src = px.Add(8);
    hvtest::FillPixmap(src, 7);
    ASSERT_EQ(hvPoolInUse, hvPoolSize);
    // A copy reads its source, then draws into an 8-bit destination: the only 8-bit space is
    // the source's, and it stays with the source.
    HPS s = hvGetUnclippedPS(&src->drawable);
    PixmapPtr dst = px.Add(8);
    HPS d = hvGetUnclippedPS(&dst->drawable);
    EXPECT_NE(PSOf(src), nullptr);
    EXPECT_NE(s, d);
    EXPECT_EQ(PSOf(px.list[0]), nullptr);
}

TEST_F(Pool, SpacesOfAnOpenOperationAreKept) {
    Pixmaps px;
    for (int i = 0; i < 16; i++) hvtest::FillPixmap(px.Add(8), 1);
    // Handles given out between begin and end must stay valid together. Indexes 0 and 1 are in use
    // by the operation, so the extra pixmap gets its space from index 2.
    hvBeginDrawOp();
    HPS a = hvGetUnclippedPS(&px.list[0]->drawable); // the oldest: would be the next taken
    HPS b = hvGetUnclippedPS(&px.list[1]->drawable);
    PixmapPtr extra = px.Add(8);
    HPS c = hvGetUnclippedPS(&extra->drawable);
    hvEndDrawOp();
    EXPECT_NE(PSOf(px.list[0]), nullptr);
    EXPECT_NE(PSOf(px.list[1]), nullptr);
    EXPECT_EQ(PSOf(px.list[2]), nullptr);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
}

TEST_F(Pool, TheUseClockIsRenumberedBeforeItRunsOut) {
    Pixmaps px;
    for (int i = 0; i < 16; i++) hvtest::FillPixmap(px.Add(8), 1);
    // Sixteen uses would take the down-counting clock from 3 past zero. The stamps have to be
    // renumbered on the way, staying positive and keeping their order, or the next eviction would
    // pick the wrong pixmap.
    hvPoolClock = 3;
    for (int i = 0; i < 16; i++) hvGetUnclippedPS(&px.list[i]->drawable);
    for (PSRec &ps : poolPS) EXPECT_GT(ps.lruClock, 0);
    hvtest::FillPixmap(px.Add(8), 1);
    EXPECT_EQ(PSOf(px.list[0]), nullptr) << "the order survived the renumbering";
    for (int i = 1; i < 16; i++) EXPECT_NE(PSOf(px.list[i]), nullptr);
}

// An entry's colorClock tells which colour table its space has loaded: the current
// hvColorTableClock for 8-bit pixmaps, -1 for 1-bit ones. When an entry changes depth the stamp
// has to change too, or a stale table would pass for the current one.
TEST_F(Pool, ABlackAndWhiteTableGoesWithOneBitPixmaps) {
    Pixmaps px;
    PixmapPtr deep = px.Add(8), mono = px.Add(1);
    hvGetUnclippedPS(&deep->drawable);
    PSRec *ps = PSOf(deep);
    EXPECT_EQ(ps->colorClock, hvColorTableClock);
    hvFreeDrawablePS(&deep->drawable);
    hvGetUnclippedPS(&mono->drawable);
    ASSERT_EQ(PSOf(mono), ps) << "the freed entry is reused";
    EXPECT_EQ(ps->colorClock, -1);
    hvFreeDrawablePS(&mono->drawable);
    hvGetUnclippedPS(&deep->drawable);
    EXPECT_EQ(PSOf(deep)->colorClock, hvColorTableClock);
}

TEST_F(Pool, AStateChangedBehindTheGCIsLoadedAgain) {
    Pixmaps px;
    PixmapPtr p = px.Add(8, 4, 4);
    TestGC gc(8);
    gc->fgPixel = 9;
    gc.Validate(&p->drawable);
    RectangleRec all{0, 0, 4, 4};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &all);
    // An image or copy routine sets the space's colour itself and says so.
    HPS hps = hvConnectGC(&p->drawable, gc.get());
    GpiSetColor(hps, 5);
    // The first fill made all pels 9. Without this mark the space could still count as loaded with
    // the GC's state, and the next fill would paint pel (1,1) in colour 5.
    hvMarkPSDirty(&p->drawable);
    RectangleRec one{1, 1, 1, 1};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &one);
    EXPECT_EQ(hvtest::PixmapPels(p)[1 * 4 + 1], 9);
}

// The frame's window word holds one PSRec for the whole top-level: pOwner stays the top window
// while pDrawable follows the window drawing now. When b connects, a's pPS is cleared, so a has to
// connect again before its next drawing.
TEST_F(Pool, SiblingWindowsShareTheirTopLevelsSpace) {
    TestWindow top(200, 200, 100, 100);
    TestWindow a(top, 0, 0, 50, 50), b(top, 50, 50, 50, 50);
    TestGC gc(8);
    gc->fgPixel = 4;
    gc.Validate(a.drawable());
    RectangleRec r{0, 0, 10, 10};
    hvPolyFillRect(a.drawable(), gc.get(), 1, &r);
    PSRec *ps = a.info->pPS;
    ASSERT_NE(ps, nullptr);
    EXPECT_EQ(static_cast<PSRec *>(WinQueryWindowPtr(top.frame, hvWordPSRec)), ps);
    EXPECT_EQ(ps->pOwner, top.drawable());
    gc.Validate(b.drawable());
    hvPolyFillRect(b.drawable(), gc.get(), 1, &r);
    EXPECT_EQ(b.info->pPS, ps);
    EXPECT_EQ(a.info->pPS, nullptr);
    EXPECT_EQ(ps->pDrawable, b.drawable());
    std::vector<uint8_t> pels = hvtest::ScreenPels(200, 200, 100, 100);
    EXPECT_EQ(pels[0], 4);
    // b starts at (50,50), so its 10 x 10 fill covers 50 to 59 both ways: (55,55) is painted and
    // (45,55), left of b, is not. This shows that the shared space was moved to b's origin.
    EXPECT_EQ(pels[55 * 100 + 55], 4);
    EXPECT_NE(pels[55 * 100 + 45], 4);
}

TEST_F(Pool, AGoneClientWindowDrawsNothing) {
    auto w = std::make_unique<TestWindow>(10, 10, 20, 20);
    TestGC gc(8);
    gc.Validate(w->drawable());
    WinDestroyWindow(w->frame);
    EXPECT_EQ(hvConnectGC(w->drawable(), gc.get()), 0u);
    EXPECT_EQ(hvGetUnclippedPS(w->drawable()), 0u);
    // The handle no longer names a window, so it is cleared before the fixture object goes.
    w->frame = 0;
}

TEST_F(Pool, UndrawableWindowsAndWindowsThatCannotPaintGetNoSpace) {
    TestWindow w(10, 10, 20, 20);
    TestGC gc(8);
    gc.Validate(w.drawable());
    w.info->xCantPaint = 1;
    EXPECT_EQ(hvConnectGC(w.drawable(), gc.get()), 0u);
    // Put back first, so that the second refusal can come from the drawable's type alone.
    w.info->xCantPaint = 0;
    w.win.drawable.type = UNDRAWABLE_WINDOW;
    EXPECT_EQ(hvConnectGC(w.drawable(), gc.get()), 0u);
    w.win.drawable.type = DRAWABLE_WINDOW;
}

} // namespace
