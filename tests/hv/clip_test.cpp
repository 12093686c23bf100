// Clip regions as handles of presentation spaces, and the span-by-span drawing of a mask.
#include "hv_fixture.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;

// The caller owns the pixmap and gives it back with hvDestroyPixmap.
PixmapPtr NewPixmap(int w, int h, int depth = 8) {
    return hvCreatePixmap(Backend::Get().screen, w, h, depth);
}

TEST(Clip, ARegionBoxBecomesARectangleOfTheOwnersSpace) {
    // PS.x 5 and AY 479 on a 768-pel screen: a window at (5, 0) of height 480.
    TestWindow w(5, 0, 100, 480);
    ASSERT_EQ(w.info->PS.x, 5);
    ASSERT_EQ(w.info->AY, 479);
    hvGetUnclippedPS(w.drawable());
    PSRec *ps = w.info->pPS;
    ASSERT_NE(ps, nullptr);
    // The box is in screen coordinates, with y growing downwards and the right and bottom edges
    // exclusive.
    Box16Rec b{10, 20, 30, 40};
    RegionPtr r = miCreateRegion(&b, 1);
    hvMakeHRGN(r, ps);
    ASSERT_NE(r->HVhrgn, 0u);
    EXPECT_EQ(r->HVvalid, 1);
    EXPECT_EQ(r->HVpPS, ps);
    // The space points back at the region that holds a handle in it, so both sides must be undone
    // together when the region is destroyed, as the last expectation checks.
    EXPECT_EQ(ps->regionRing, r);
    RECTL rect{}, bound{};
    RGNRECT ctl{1, 1, 0, RECTDIR_LFRT_TOPBOT};
    ASSERT_TRUE(GpiQueryRegionRects(ps->hps, r->HVhrgn, nullptr, &ctl, &rect));
    (void)bound;
    // The x edges lose the window's left edge: 10 - 5 = 5 and 30 - 5 = 25. The y edges are flipped
    // to a bottom-left origin, AY + 1 - y: 480 - 20 = 460 and 480 - 40 = 440.
    EXPECT_EQ(rect.xLeft, 5);
    EXPECT_EQ(rect.xRight, 25);
    EXPECT_EQ(rect.yTop, 460);
    EXPECT_EQ(rect.yBottom, 440);
    miDestroyRegion(r); // frees its handle first
    EXPECT_EQ(ps->regionRing, nullptr);
}

TEST(Clip, AnEmptyClipDrawsNothing) {
    PixmapPtr p = NewPixmap(10, 10);
    hvtest::FillPixmap(p, 0);
    TestGC gc(8);
    gc->fgPixel = 3;
    gc->funcs->ChangeClipProc(gc.get(), 2, miCreateRegion(nullptr, 1), 0);
    gc.Validate(&p->drawable);
    // With an empty composite clip the connection yields no space at all, and the fill must cope
    // with that zero by leaving the pixmap as it was.
    EXPECT_EQ(hvConnectGC(&p->drawable, gc.get()), 0u);
    RectangleRec all{0, 0, 10, 10};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &all);
    EXPECT_EQ(hvtest::PixmapPels(p), std::vector<uint8_t>(100, 0));
    hvDestroyPixmap(p);
}

// Gives the GC a one-box client clip, fills the whole pixmap through it and returns the
// composite clip.
RegionPtr FillThroughClip(PixmapPtr p, TestGC &gc, Box16Rec box) {
    gc->funcs->ChangeClipProc(gc.get(), 2, miCreateRegion(&box, 1), 0);
    gc.Validate(&p->drawable);
    RectangleRec all{0, 0, p->drawable.width, p->drawable.height};
    hvPolyFillRect(&p->drawable, gc.get(), 1, &all);
    // The region belongs to the GC. Tests may look at its handle fields while the GC lives, but
    // must not destroy it.
    return gc.priv->pCompositeClip;
}

TEST(Clip, AChangedRegionLosesItsHandleAndTheNextDrawingMakesANewOne) {
    PixmapPtr p = NewPixmap(20, 20);
    hvtest::FillPixmap(p, 0);
    TestGC gc(8);
    gc->fgPixel = 2;
    RegionPtr clip = FillThroughClip(p, gc, Box16Rec{0, 0, 5, 5});
    RectangleRec all{0, 0, 20, 20};
    ASSERT_NE(clip->HVhrgn, 0u);
    EXPECT_EQ(clip->HVclipp, 1);
    // The 5 x 5 box lets 25 of the 400 pels through.
    EXPECT_EQ(hvtest::Changed(hvtest::PixmapPels(p), 20, 0).size(), 25u);
    // Moving the region makes its handle stale, since that still describes the old place. The
    // handle and the clipped flag must both go, or the next fill would land in the old box.
    miOffsetRegion(clip, 10, 10);
    EXPECT_EQ(clip->HVhrgn, 0u);
    EXPECT_EQ(clip->HVclipp, 0);
    gc->fgPixel = 4;
    // The mask reports just the new foreground, so the region moved by hand stays the GC's clip
    // for the second fill.
    gc.Validate(&p->drawable, 0x4);
    hvPolyFillRect(&p->drawable, gc.get(), 1, &all);
    EXPECT_NE(clip->HVhrgn, 0u);
    std::vector<uint8_t> pels = hvtest::PixmapPels(p);
    // The clip now covers 10 to 14 both ways, so (12, 12) takes the new colour. (2, 2) keeps the
    // first fill's 2, and (17, 17) lies outside both boxes.
    EXPECT_EQ(pels[12 * 20 + 12], 4);
    EXPECT_EQ(pels[2 * 20 + 2], 2);
    EXPECT_EQ(pels[17 * 20 + 17], 0);
    hvDestroyPixmap(p);
}

TEST(Clip, DestroyingAPixmapFreesTheHandlesMadeInItsSpace) {
    PixmapPtr p = NewPixmap(20, 20);
    TestGC gc(8);
    RegionPtr clip = FillThroughClip(p, gc, Box16Rec{1, 1, 6, 6});
    ASSERT_NE(clip->HVhrgn, 0u);
    // The GC and its clip outlive the pixmap here. Destroying the pixmap must clear what they hold
    // of its space, or a later validation or region change would use a space that is gone.
    hvDestroyPixmap(p);
    EXPECT_EQ(clip->HVhrgn, 0u);
    EXPECT_EQ(clip->HVpPS, nullptr);
    EXPECT_EQ(gc.priv->pConnectedPS, nullptr);
}

TEST(Clip, AWindowDrawsOnlyInItsClipList) {
    TestWindow w(400, 300, 40, 40);
    TestGC gc(8);
    gc->fgPixel = 0;
    gc.Validate(w.drawable());
    RectangleRec all{0, 0, 40, 40};
    hvPolyFillRect(w.drawable(), gc.get(), 1, &all);
    // Only the left half is visible.
    Box16Rec half{400, 300, 420, 340};
    miResetRegion(&w.win.clipList, &half);
    // A new serial number tells validation that the drawable's clipping has changed. The GC mask
    // names the foreground alone and would not bring in the new clip list.
    w.win.drawable.serial = NewSerialNumber();
    gc->fgPixel = 5;
    gc.Validate(w.drawable(), 0x4);
    hvPolyFillRect(w.drawable(), gc.get(), 1, &all);
    std::vector<uint8_t> pels = hvtest::ScreenPels(400, 300, 40, 40);
    // Both pels are in row 10. Column 5 is in the visible half, and column 25 is past its edge at
    // 420 - 400 = 20, so it keeps the 0 of the first fill.
    EXPECT_EQ(pels[10 * 40 + 5], 5);
    EXPECT_EQ(pels[10 * 40 + 25], 0);
    // An empty clip list: nothing at all, and no space is asked for.
    miEmptyRegion(&w.win.clipList);
    EXPECT_EQ(hvConnectGC(w.drawable(), gc.get()), 0u);
}

// PushPixels reads the mask through its screen's GetSpans; this one reads the bitmap.
void MaskSpans(DrawablePtr d, int, SpanPoint *points, int *widths, int n, char *dst) {
    std::vector<uint8_t> pels = hvtest::PixmapPels(reinterpret_cast<PixmapPtr>(d));
    for (int i = 0; i < n; i++) {
        // Each span starts on a 32-bit boundary: 200 pels take (231 / 32) * 4 = 28 bytes. The
        // clearing matters because set bits are or-ed in below.
        int bytes = ((widths[i] + 31) / 32) * 4;
        std::memset(dst, 0, size_t(bytes));
        // The leftmost pel is the highest bit of its byte: x = 10 sets 0x80 >> 2 = 0x20 in byte 1.
        for (int x = 0; x < widths[i]; x++)
            if (pels[size_t(points[i].y) * d->width + points[i].x + x])
                dst[x >> 3] = char(dst[x >> 3] | (0x80 >> (x & 7)));
        dst += bytes;
    }
}

std::vector<int> spanCalls;
// Stands in for FillSpans: it notes the size of each batch and draws nothing.
void CountSpans(DrawablePtr, GCPtr, int n, SpanPoint *, int *widths, int) {
    spanCalls.push_back(n);
    for (int i = 0; i < n; i++) EXPECT_EQ(widths[i], 1);
}

TEST(Clip, PushPixelsDrawsEachRunOfSetPelsAsOneSpanInBatchesOf128) {
    PixmapPtr mask = NewPixmap(200, 3, 1);
    std::vector<uint8_t> pels(600);
    TestGC one(1);
    one->fgPixel = 1;
    one.Validate(&mask->drawable);
    std::vector<SpanPoint> on;
    // Setting every other pel keeps neighbours from merging into one run: 100 runs in each of 3
    // rows make 300 spans, that is 128 + 128 + 44.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 200; x += 2) on.push_back(SpanPoint{int16_t(x), int16_t(y)});
    hvtest::FillPixmap(mask, 0);
    hvPolyPoints(&mask->drawable, one.get(), 0, int(on.size()), on.data());
    // A copy of the screen carries the replaced GetSpans, so other drawables keep the real one.
    // The mask is filled before the switch and gets its own screen back before it is destroyed.
    ScreenRec maskScreen = *Backend::Get().screen;
    maskScreen.GetSpansProc = MaskSpans;
    mask->drawable.screen = &maskScreen;
    PixmapPtr target = NewPixmap(210, 10);
    TestGC gc(8);
    gc.Validate(&target->drawable);
    // Copied after validation, so that the table starts from the operations chosen for this
    // target. Changing a copy leaves GCs that share the original table alone.
    GCOpsTable ops = *gc->ops;
    ops.FillSpans = CountSpans;
    gc->ops = &ops;
    spanCalls.clear();
    hvPushPixels(gc.get(), mask, &target->drawable, 200, 3, 4, 5);
    EXPECT_EQ(spanCalls, (std::vector<int>{128, 128, 44}));
    mask->drawable.screen = Backend::Get().screen;
    hvDestroyPixmap(mask);
    hvDestroyPixmap(target);
}

} // namespace
