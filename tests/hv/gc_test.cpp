// GCs: defaults, the choice of operation table, colour masking, the composite clip and the
// client clip.
#include "hv_fixture.h"

// Vector comparison looks this up from inside the standard library, where only argument-dependent
// lookup applies. It therefore has to stand beside Box16Rec at global scope. Inside the unnamed
// namespace below, EXPECT_EQ on vectors of boxes would not compile.
static bool operator==(const Box16Rec &a, const Box16Rec &b) {
    return a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2;
}

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

PixmapPtr NewPixmap(int w, int h, int depth) {
    return hvCreatePixmap(Backend::Get().screen, w, h, depth);
}

TEST(GCs, ANewGCHasTheBackEndsDefaults) {
    TestGC gc(8);
    EXPECT_EQ(gc->fgPixel, 0u);
    EXPECT_EQ(gc->bgPixel, 0xFFu);
    EXPECT_EQ(gc->ops, &hvSolidOps);
    EXPECT_EQ(gc->funcs, &hvGCFuncs);
    EXPECT_EQ(gc->translate, 1u);
    EXPECT_EQ(gc->clipObject, nullptr);
    // No Validate has run yet. The composite clip depends on a drawable, so a GC has none until it
    // is validated for one.
    EXPECT_EQ(gc.priv->pCompositeClip, nullptr);
}

// One row of the table test. The first two fields pick the drawable, the next four are written
// into the GC, and expect is compared by address, so a table with equal contents would not pass.
struct TableCase {
    bool window;
    int depth;
    int fillStyle;
    CARD32 planeMask;
    int lineStyle;
    int lineWidth;
    GCOpsTable *expect;
};

TEST(GCs, ValidationChoosesTheTableByDrawableFillPlaneMaskAndLine) {
    // A solid fill with a plane mask covering the whole depth gives the solid tables, and anything
    // else the general ones. Only width 0 counts as thin: width 1 already expects
    // hvGeneralWideOps. The window tables serve thin lines only, so a window with width 3 shares
    // hvSolidWideOps with pixmaps. At depth 1 just bit 0 of the mask counts, which is why
    // 0xFFFFFFFE is as partial as 0.
    const TableCase cases[] = {
        {true, 8, miFillSolid, 0xFF, miLineSolid, 0, &hvWindowSolidOps},
        {true, 8, miFillSolid, 0xFF, miLineOnOffDash, 0, &hvWindowDashedOps},
        {true, 8, miFillSolid, 0xFF, miLineDoubleDash, 0, &hvWindowDashedOps},
        {true, 8, miFillSolid, 0xFF, miLineSolid, 3, &hvSolidWideOps},
        {true, 8, miFillSolid, 0x7F, miLineSolid, 0, &hvGeneralOps},
        {true, 8, miFillTiled, 0xFF, miLineSolid, 0, &hvGeneralOps},
        {true, 8, miFillSolid, 0x7F, miLineOnOffDash, 0, &hvGeneralDashedOps},
        {false, 8, miFillSolid, 0xFF, miLineSolid, 0, &hvSolidOps},
        {false, 8, miFillSolid, 0xFF, miLineOnOffDash, 0, &hvSolidDashedOps},
        {false, 8, miFillSolid, 0xFF, miLineSolid, 2, &hvSolidWideOps},
        {false, 8, miFillSolid, 0xFF, miLineDoubleDash, 2, &hvSolidWideDashedOps},
        {false, 8, miFillSolid, 0x7F, miLineSolid, 0, &hvGeneralOps},
        {false, 8, miFillStippled, 0xFF, miLineOnOffDash, 0, &hvGeneralDashedOps},
        {false, 8, miFillOpaqueStippled, 0xFF, miLineSolid, 1, &hvGeneralWideOps},
        {false, 8, miFillSolid, 0x0F, miLineOnOffDash, 4, &hvGeneralWideDashedOps},
        {false, 1, miFillSolid, 0x1, miLineSolid, 0, &hvSolidOps},
        {false, 1, miFillSolid, 0x0, miLineSolid, 0, &hvGeneralOps},
        {false, 1, miFillSolid, 0xFFFFFFFE, miLineSolid, 0, &hvGeneralOps},
    };
    TestWindow win(10, 10, 40, 40);
    for (const TableCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " depth " << c.depth << " fill "
                                        << c.fillStyle << " pm " << c.planeMask << " ls "
                                        << c.lineStyle << " lw " << c.lineWidth);
        PixmapPtr pixmap = NewPixmap(8, 8, c.depth);
        TestGC gc(c.depth);
        gc->fillStyle = unsigned(c.fillStyle);
        gc->planeMask = c.planeMask;
        gc->lineStyle = unsigned(c.lineStyle);
        gc->lineWidth = uint16_t(c.lineWidth);
        gc.Validate(c.window ? win.drawable() : &pixmap->drawable);
        EXPECT_EQ(gc->ops, c.expect);
        // The GC is destroyed while the pixmap it was validated for still exists. Clearing funcs
        // afterwards leaves no table through which the destroyed GC could be torn down again.
        gc.gc.funcs->DestroyGCProc(gc.get());
        gc.gc.funcs = nullptr;
        hvDestroyPixmap(pixmap);
    }
}

TEST(GCs, ColoursAndPlaneMaskAreCutToTheDepth) {
    PixmapPtr p8 = NewPixmap(4, 4, 8), p1 = NewPixmap(4, 4, 1);
    TestGC g8(8), g1(1);
    // Depth 8 keeps the low eight bits, so 0x1FF becomes 0xFF and 0x345 becomes 0x45. Depth 1
    // keeps bit 0, so below 2 becomes 0 and 3 becomes 1.
    g8->fgPixel = 0x1FF;
    g8->bgPixel = 0x345;
    g8->planeMask = 0xFFFF;
    g8.Validate(&p8->drawable);
    EXPECT_EQ(g8->fgPixel, 0xFFu);
    EXPECT_EQ(g8->bgPixel, 0x45u);
    EXPECT_EQ(g8->planeMask, 0xFFu);
    g1->fgPixel = 2;
    g1->bgPixel = 3;
    g1.Validate(&p1->drawable);
    EXPECT_EQ(g1->fgPixel, 0u);
    EXPECT_EQ(g1->bgPixel, 1u);
    // Only what changed is cut.
    g8->fgPixel = 0x100;
    // The foreground's bit is 0x4, as in the CreateGC call further down. The mask 0x8 leaves it
    // out, so 0x100 survives although it does not fit in eight bits.
    g8.Validate(&p8->drawable, 0x8);
    EXPECT_EQ(g8->fgPixel, 0x100u);
    hvDestroyPixmap(p8);
    hvDestroyPixmap(p1);
}

// Copies the rectangles out, so the result stays valid when the region is later changed or freed.
// An empty region gives an empty vector, whatever rectangle count the macros report for it.
std::vector<Box16Rec> Boxes(RegionPtr r) {
    std::vector<Box16Rec> v(REGION_RECTS(r), REGION_RECTS(r) + REGION_NUM_RECTS(r));
    if (REGION_NIL(r)) v.clear();
    return v;
}

TEST(GCs, APixmapsCompositeClipIsItsBoxCutByTheClientClipAtTheClipOrigin) {
    PixmapPtr p = NewPixmap(50, 40, 8);
    TestGC gc(8);
    gc.Validate(&p->drawable);
    RegionPtr c = gc.priv->pCompositeClip;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Boxes(c), (std::vector<Box16Rec>{{0, 0, 50, 40}}));
    // A pixmap has no clip list to borrow, so the region belongs to the GC, and the flag records
    // that.
    EXPECT_TRUE(gc.priv->flags & hvGCOwnsCompositeClip);

    Box16Rec clipBox{-5, -5, 10, 10}; // in clip-origin coordinates
    gc->funcs->ChangeClipProc(gc.get(), 2, miCreateRegion(&clipBox, 1), 0);
    EXPECT_EQ(gc->clipKind, 2u);
    // ChangeClipProc records its own change. The direct write to clipOrigin below records nothing,
    // so the next Validate has to name the origin bits itself.
    EXPECT_TRUE(gc->changedBits & 0x80000);
    gc->clipOrigin = SpanPoint{30, 35};
    gc.Validate(&p->drawable, 0x20000 | 0x40000 | 0x80000);
    // Moved by (30, 35) the client box is {25, 30, 40, 45}. The pixmap is 40 high, so the bottom
    // edge is cut to 40.
    EXPECT_EQ(Boxes(gc.priv->pCompositeClip), (std::vector<Box16Rec>{{25, 30, 40, 40}}));
    // The client clip itself stays in its own coordinates.
    EXPECT_EQ(Boxes(static_cast<RegionPtr>(gc->clipObject)),
              (std::vector<Box16Rec>{{-5, -5, 10, 10}}));
    hvDestroyPixmap(p);
}

TEST(GCs, AWindowsCompositeClipIsItsClipListOrItsInferiorsRegion) {
    TestWindow win(100, 50, 60, 30);
    TestGC gc(8);
    gc.Validate(win.drawable());
    // The pointer is the window's own region, not a copy. The ownership flag must stay clear here,
    // or releasing the GC's clip would free a region inside the window.
    EXPECT_EQ(gc.priv->pCompositeClip, &win.win.clipList);
    EXPECT_FALSE(gc.priv->flags & hvGCOwnsCompositeClip);

    gc->subwindowMode = 1;
    gc.Validate(win.drawable(), 0x8000);
    RegionPtr own = gc.priv->pCompositeClip;
    EXPECT_NE(own, &win.win.clipList);
    EXPECT_TRUE(gc.priv->flags & hvGCOwnsCompositeClip);
    // The region is in screen coordinates: 100 + 60 = 160 and 50 + 30 = 80.
    EXPECT_EQ(Boxes(own), (std::vector<Box16Rec>{{100, 50, 160, 80}}));

    // A client clip lands at the clip origin plus the window's position.
    RectangleRec *rects = static_cast<RectangleRec *>(xalloc(sizeof(RectangleRec)));
    rects[0] = RectangleRec{0, 0, 10, 5};
    // The clip goes in as a rectangle array but is kept as a region, since clipObject is read back
    // below as a RegionPtr.
    gc->funcs->ChangeClipProc(gc.get(), miClipYXBanded, rects, 1);
    gc->clipOrigin = SpanPoint{4, 2};
    gc->subwindowMode = 0;
    gc.Validate(win.drawable(), 0x8000 | 0x80000 | 0x20000);
    // Window position plus clip origin is (100 + 4, 50 + 2) = (104, 52), and the 10 x 5 rectangle
    // then ends at (114, 57).
    EXPECT_EQ(Boxes(gc.priv->pCompositeClip), (std::vector<Box16Rec>{{104, 52, 114, 57}}));
    EXPECT_TRUE(gc.priv->flags & hvGCOwnsCompositeClip);
    EXPECT_EQ(Boxes(static_cast<RegionPtr>(gc->clipObject)), (std::vector<Box16Rec>{{0, 0, 10, 5}}));
    // Without a client clip again it is the clip list, not owned.
    gc->funcs->ChangeClipProc(gc.get(), 0, nullptr, 0);
    EXPECT_EQ(gc->clipKind, 0u);
    gc.Validate(win.drawable(), 0x80000);
    // The clip origin is still (4, 2), but without a client clip it moves nothing.
    EXPECT_EQ(gc.priv->pCompositeClip, &win.win.clipList);
}

TEST(GCs, ACopiedClipIsTheDestinationsOwn) {
    PixmapPtr p = NewPixmap(20, 20, 8);
    // Held by pointer so that the source GC can be destroyed halfway through, while the
    // destination lives on.
    auto src = std::make_unique<TestGC>(8);
    TestGC dst(8);
    Box16Rec b{2, 3, 7, 9};
    (*src)->funcs->ChangeClipProc(src->get(), 2, miCreateRegion(&b, 1), 0);
    dst->funcs->CopyClipProc(dst.get(), src->get());
    ASSERT_EQ(dst->clipKind, 2u);
    EXPECT_NE(dst->clipObject, (*src)->clipObject);
    // With the source gone, a clip merely shared between the two GCs would be dangling in the
    // checks that follow.
    src.reset();
    EXPECT_EQ(Boxes(static_cast<RegionPtr>(dst->clipObject)), (std::vector<Box16Rec>{b}));
    dst.Validate(&p->drawable);
    EXPECT_EQ(Boxes(dst.priv->pCompositeClip), (std::vector<Box16Rec>{b}));
    hvDestroyPixmap(p);
}

TEST(GCs, ValidatingForAPixmapDropsThePatternMadeFromIt) {
    PixmapPtr tile = NewPixmap(8, 8, 8), pattern = NewPixmap(8, 8, 8);
    int live = hvLiveBitmapCount;
    hvPixmapInfoPtr(tile)->linkedPixmap = pattern;
    TestGC gc(8);
    // Validating for a pixmap means it may be drawn on next, which would leave a pattern made from
    // its old pels out of date. The pattern is destroyed with the link, so the live count falls by
    // one.
    gc.Validate(&tile->drawable);
    EXPECT_EQ(hvPixmapInfoPtr(tile)->linkedPixmap, nullptr);
    EXPECT_EQ(hvLiveBitmapCount, live - 1);
    // A pixmap marked as no pattern keeps its mark.
    hvPixmapInfoPtr(tile)->linkedPixmap = hvNoPatternPixmap();
    gc.Validate(&tile->drawable);
    EXPECT_EQ(hvPixmapInfoPtr(tile)->linkedPixmap, hvNoPatternPixmap());
    // Destroying a tile also destroys its linked pixmap, so the shared mark is taken out first.
    hvPixmapInfoPtr(tile)->linkedPixmap = nullptr;
    hvDestroyPixmap(tile);
}

TEST(GCs, FunctionTablesFollowTheirRules) {
    for (int f = 0; f < 16; f++) {
        // The pattern ROP is the function of pattern and destination.
        for (int p = 0; p < 2; p++)
            for (int d = 0; d < 2; d++) {
                // For f = 3, copy, the shifts for p = 1 are 1 and 0 and both give 1, while p = 0
                // gives 0. So hvPatRop[3] needs bits 4 and 5 set, and hvSrcRop[3] bits 2 and 3.
                int x = (f >> (3 - (p * 2 + d))) & 1; // X: bit (src, dst) from the top
                EXPECT_EQ((hvPatRop[f] >> (4 * p + d)) & 1, x) << f;
                EXPECT_EQ((hvSrcRop[f] >> (2 * p + d)) & 1, x) << f;
            }
        // A ROP's bit index is 4 * pattern + 2 * source + destination. 0x0A fills the half where
        // the pattern is 0 with the destination, so nothing changes there: 0xCC becomes 0xCA. The
        // next check does the same where the source is 0, and 0xF0 becomes 0xE2.
        EXPECT_EQ(hvSrcRopUnderPattern[f], (hvSrcRop[f] & 0xF0) | 0x0A);
        EXPECT_EQ(hvPatRopUnderSource[f], (hvPatRop[f] & 0xCC) | 0x22);
    }
}

TEST(GCs, TheGCLayersGCsDrawThroughTheBackEnd) {
    PixmapPtr p = NewPixmap(6, 4, 8);
    hvtest::FillPixmap(p, 0);
    int status = -1;
    // The values are taken in the order of the mask bits, lowest first.
    CARD32 values[] = {3, 0x105}; // copy; a foreground beyond the depth is cut to it
    GCPtr gc = CreateGC(&p->drawable, 0x1 | 0x4, values, &status);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(gc->funcs, &hvGCFuncs);
    ValidateGCForDrawable(&p->drawable, gc);
    EXPECT_EQ(gc->ops, &hvSolidOps);
    EXPECT_EQ(gc->fgPixel, 0x05u);
    RectangleRec r{1, 1, 2, 2};
    gc->ops->PolyFillRect(&p->drawable, gc, 1, &r);
    std::vector<uint8_t> pels = hvtest::PixmapPels(p);
    EXPECT_EQ(pels[1 * 6 + 1], 0x05);
    EXPECT_EQ(pels[2 * 6 + 2], 0x05);
    EXPECT_EQ(pels[3 * 6 + 3], 0);
    FreeGC(gc, 0);
    hvDestroyPixmap(p);
}

TEST(Pixmaps, RecordsBitsPerPixelAndTheLiveCount) {
    Backend::Get();
    int live = hvLiveBitmapCount;
    PixmapPtr a = NewPixmap(33, 7, 1), b = NewPixmap(5, 3, 8);
    EXPECT_EQ(hvLiveBitmapCount, live + 2);
    EXPECT_EQ(a->drawable.bppixel, 1);
    EXPECT_EQ(b->drawable.bppixel, 8);
    // Rows are padded to four bytes: 33 pels of one bit need two such units, and 5 pels of eight
    // bits also need two, hence 8 for both.
    EXPECT_EQ(a->devKind, 8);
    EXPECT_EQ(b->devKind, 8);
    EXPECT_EQ(a->refcnt, 1);
    hvPixmapInfo *ai = hvPixmapInfoPtr(a);
    EXPECT_EQ(ai->TY, 6);
    EXPECT_EQ(ai->AY, 6);
    EXPECT_EQ(ai->TX, 0);
    EXPECT_EQ(ai->topLevelHV, 1u);
    EXPECT_NE(a->drawable.serial, b->drawable.serial);
    b->refcnt++;
    // With two references the first call only drops one and the live count stays. The second call
    // frees the pixmap.
    EXPECT_TRUE(hvDestroyPixmap(b));
    EXPECT_EQ(hvLiveBitmapCount, live + 2);
    EXPECT_TRUE(hvDestroyPixmap(b));
    EXPECT_TRUE(hvDestroyPixmap(a));
    EXPECT_EQ(hvLiveBitmapCount, live);
    // These small values stand where a pixmap pointer may hold a marker instead of a pixmap. The
    // call has to succeed without following them.
    for (uintptr_t marker : {0u, 1u, 3u})
        EXPECT_TRUE(hvDestroyPixmap(reinterpret_cast<PixmapPtr>(marker)));
}

TEST(Pixmaps, DestroyingATileDestroysItsPatternButNotTheOtherWay) {
    Backend::Get();
    int live = hvLiveBitmapCount;
    PixmapPtr tile = NewPixmap(8, 8, 8), pattern = NewPixmap(8, 8, 8);
    hvPixmapInfoPtr(tile)->linkedPixmap = pattern;
    hvDestroyPixmap(tile);
    // Both pixmaps are gone after the one call, so the pattern must not be destroyed again here.
    EXPECT_EQ(hvLiveBitmapCount, live);
}

TEST(Pixmaps, AFailedBitmapGivesNoPixmap) {
    Backend::Get();
    int live = hvLiveBitmapCount;
    EXPECT_EQ(NewPixmap(0, 0, 8), nullptr);
    EXPECT_EQ(hvLiveBitmapCount, live);
}

} // namespace
