// The GC layer on a recording screen: value-list checks, partial changes, tiles made from
// pixels, dashes, client clips and scratch GCs.
#include <cstring>

#include "gcfont_fixture.h"
#include "os.h"
#include "os_double.h"

namespace {

using gcfonttest::Stage;

// Adds one bare 8-bit window drawable to the stage. `root` is a plain DrawableRec and not a whole
// window, so code that gets it must not cast it to a window record.
class GCTest : public Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        root.type = DRAWABLE_WINDOW;
        root.depth = 8;
        root.screen = fake->ptr();
        // Any nonzero serial would do; the validation test looks for this 7 in the GC afterwards.
        root.serial = 7;
    }
    // `values` needs one entry for each bit in `mask`, lowest bit first, whatever order the mask
    // is written in. The result may be null, and `status` then tells why; rc starts at -1 so that
    // a status never written shows up.
    GCPtr Create(Mask mask = 0, std::vector<CARD32> values = {}, int *status = nullptr) {
        int rc = -1;
        GCPtr gc = CreateGC(&root, mask, values.data(), &rc);
        if (status) *status = rc;
        return gc;
    }
    // The scratch slot of the root depth (slots 0 and 1 are both of depth 1 here).
    GCPtr RootDepthSlot() {
        // Looks in the table without borrowing, so the slot's in-use state stays as it was.
        for (GCPtr gc : fake->screen.scratchGCs)
            if (gc && gc->depth == 8) return gc;
        return nullptr;
    }
    DrawableRec root{};
};

// One single-bit change: `mask` and `value` go in, `error` and `badValue` are the return code and
// the lastErrorValue expected back.
struct ValueCase {
    const char *what;
    Mask mask;
    CARD32 value;
    int error;
    XID badValue;
};

TEST_F(GCTest, EachBadValueGivesItsErrorAndOffendingValue) {
    // Id 1 has the root's depth and id 2 is a bitmap, so each fits where the other gives BadMatch.
    // Id 9 is never registered and stands for a missing resource.
    AddPixmap(ClientId(1), 8);
    AddPixmap(ClientId(2), 1);
    // Most plain numbers are the first one past the legal range. The two 0x100 rows differ on
    // purpose: graphics exposures are checked as a whole value, so 0x100 is refused and reported
    // as it is, while a dash length is cut to its low byte first, giving 0, which is refused and
    // reported as 0.
    const ValueCase cases[] = {
        {"function 16", GCFunction, 16, BadValue, 16},
        {"line style 3", GCLineStyle, 3, BadValue, 3},
        {"cap style 4", GCCapStyle, 4, BadValue, 4},
        {"join style 3", GCJoinStyle, 3, BadValue, 3},
        {"fill style 4", GCFillStyle, 4, BadValue, 4},
        {"fill rule 2", GCFillRule, 2, BadValue, 2},
        {"subwindow mode 2", GCSubwindowMode, 2, BadValue, 2},
        {"graphics exposures 2", GCGraphicsExposures, 2, BadValue, 2},
        {"graphics exposures 0x100", GCGraphicsExposures, 0x100, BadValue, 0x100},
        {"arc mode 2", GCArcMode, 2, BadValue, 2},
        {"dashes 0", GCDashList, 0x100, BadValue, 0},
        {"tile not a pixmap", GCTile, ClientId(9), BadPixmap, ClientId(9)},
        {"tile of depth 1", GCTile, ClientId(2), BadMatch, ClientId(2)},
        {"stipple not a pixmap", GCStipple, ClientId(9), BadPixmap, ClientId(9)},
        {"stipple of depth 8", GCStipple, ClientId(1), BadMatch, ClientId(1)},
        {"font not a font", GCFont, ClientId(9), BadFont, ClientId(9)},
        {"clip mask not a pixmap", GCClipMask, ClientId(9), BadPixmap, ClientId(9)},
        {"clip mask of depth 8", GCClipMask, ClientId(1), BadMatch, ClientId(1)},
        {"a bit above the 23", 0x800000, 0, BadValue, 0x800000},
    };
    for (const ValueCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh GC for each row keeps what one failing change left behind out of the next row.
        GCPtr gc = Create();
        ASSERT_NE(gc, nullptr);
        // A marker that no row expects, so a call that fails without setting the error value is
        // caught.
        lastErrorValue = 0xdead;
        CARD32 v = c.value;
        EXPECT_EQ(ChangeGC(gc, c.mask, &v), c.error);
        EXPECT_EQ(lastErrorValue, c.badValue);
        FreeGC(gc, 0);
    }
}

TEST_F(GCTest, ByteValuesIgnoreTheHighBitsAndWholeMasksAreReported) {
    GCPtr gc = Create();
    // The function is read as a byte: 0x103 & 0xff is 3, a legal function.
    CARD32 v = 0x103;
    EXPECT_EQ(ChangeGC(gc, GCFunction, &v), Success);
    EXPECT_EQ(gc->function, 3);
    // Bits are taken from the lowest up, so function 6 is stored before the unknown bit 24 is met.
    // The error value is then the whole mask, 0x1000001, and not just the bit at fault.
    CARD32 vs[2] = {6, 0};
    EXPECT_EQ(ChangeGC(gc, GCFunction | 0x1000000, vs), BadValue);
    EXPECT_EQ(lastErrorValue, GCFunction | 0x1000000u);
    EXPECT_EQ(gc->function, 6); // the valid lower bit was applied
    FreeGC(gc, 0);
}

TEST_F(GCTest, AFailingValueKeepsTheEarlierOnesAndStopsTheLaterOnes) {
    GCPtr gc = Create();
    // Creation marks all attributes as changed; clearing that lets the later check see just the
    // bits this call sets.
    gc->changedBits = 0;
    CARD32 v[3] = {5, 9 /* bad line style */, 2 /* cap style, never reached */};
    EXPECT_EQ(ChangeGC(gc, GCFunction | GCLineStyle | GCCapStyle, v), BadValue);
    EXPECT_EQ(gc->function, 5);
    // Neither style moved: 0 and 1 are the values the GC was created with.
    EXPECT_EQ(gc->lineStyle, 0u);
    EXPECT_EQ(gc->capStyle, 1u);
    // A bit is marked as changed before its value is checked, so the failing line style is in the
    // set and the cap style, which was not reached, is not.
    EXPECT_EQ(gc->changedBits, GCFunction | GCLineStyle);
    // The flag is set even though the call failed. A serial carrying it cannot equal a drawable's
    // plain serial, so the function change is not missed at the next validation.
    EXPECT_TRUE(gc->serial & GCSerialChanged);
    // The back end hears of the whole mask as given.
    auto calls = fake->CallsOn("ChangeGC", gc);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args[0], static_cast<long>(GCFunction | GCLineStyle | GCCapStyle));
    FreeGC(gc, 0);
}

TEST_F(GCTest, ABadClipMaskTakesNoReference) {
    PixmapPtr deep = AddPixmap(ClientId(1), 8);
    GCPtr gc = Create();
    CARD32 v = ClientId(1);
    EXPECT_EQ(ChangeGC(gc, GCClipMask, &v), BadMatch);
    // The one reference is the resource's own: the depth is compared before the GC takes a
    // reference, so there is nothing to give back on failure.
    EXPECT_EQ(deep->refcnt, 1);
    EXPECT_EQ(fake->Count("ChangeClip"), 0);
    FreeGC(gc, 0);
}

TEST_F(GCTest, ATiledFillWithAForegroundMakesATileOfThatPixel) {
    // The tile is painted through a scratch GC of the root's depth, so the scratch table has to
    // exist before a GC asks for a tiled fill.
    ASSERT_TRUE(CreateScratchGCs(0));
    int status;
    // Foreground is the lower bit, so 5 is already in place when fill style 1 (tiled) asks for a
    // tile, and the tile is made from it.
    GCPtr gc = Create(GCForeground | GCFillStyle, {5, 1}, &status);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(status, Success);
    // Zero means that the tile union holds a pixmap; with 1 it would hold a bare pixel and the
    // pointer must not be followed.
    EXPECT_EQ(gc->pixelTile, 0u);
    ASSERT_NE(gc->tile.pixmap, nullptr);
    EXPECT_EQ(gc->tile.pixmap->drawable.depth, 8);
    // The GC is the sole owner, so freeing it destroys the pixmap.
    EXPECT_EQ(gc->tile.pixmap->refcnt, 1);
    // The scratch GC that filled it had foreground 5 when it filled.
    auto fills = fake->CallsOn("PolyFillRect", &gc->tile.pixmap->drawable);
    ASSERT_EQ(fills.size(), 1u);
    // The scratch GC that filled it had foreground 5 then (its plain fields stay until the
    // next borrower).
    EXPECT_EQ(RootDepthSlot()->fgPixel, 5u);

    // With no foreground in the mask the tile is made from pixel 0. The same slot does the filling
    // and held 5 just before, so reading 0 from it proves a second fill setup.
    GCPtr plain = Create(GCFillStyle, {1});
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->pixelTile, 0u);
    EXPECT_EQ(RootDepthSlot()->fgPixel, 0u); // tile pixel 0
    // Counted while both tiles are alive; each FreeGC below drops the last reference to one, hence
    // two fewer.
    int pixmaps = fake->LivePixmaps();
    FreeGC(gc, 0);
    FreeGC(plain, 0);
    EXPECT_EQ(fake->LivePixmaps(), pixmaps - 2);
    FreeScratchGCs(0);
}

TEST_F(GCTest, NoTilePixmapMeansSolidAndBadAlloc) {
    ASSERT_TRUE(CreateScratchGCs(0));
    // May be set before Create, since a GC with the default solid fill needs no tile; the change
    // to tiled is what asks for the pixmap. When that fails the fill style has to stay 0, or the
    // GC would be tiled without a tile.
    fake->createPixmapFails = true;
    GCPtr gc = Create();
    CARD32 v = 1;
    EXPECT_EQ(ChangeGC(gc, GCFillStyle, &v), BadAlloc);
    EXPECT_EQ(gc->fillStyle, 0u);
    FreeGC(gc, 0);
    FreeScratchGCs(0);
}

TEST_F(GCTest, ARefusedGCIsFreedWithoutCallingItsMissingFunctions) {
    // The screen refuses the GC, so the back end never set it up. Its memory must still be
    // released, which the block count shows, but DestroyGC must not be called.
    fake->createGCResult = FALSE;
    long blocks = ostest::liveBlocks();
    int status = 0;
    EXPECT_EQ(Create(0, {}, &status), nullptr);
    EXPECT_EQ(status, BadAlloc);
    EXPECT_EQ(ostest::liveBlocks(), blocks);
    EXPECT_EQ(fake->Count("DestroyGC"), 0);
}

TEST_F(GCTest, ABadValueAtCreationFreesTheGC) {
    long blocks = ostest::liveBlocks();
    int status = 0;
    // The values go by bit order and not by the order the mask is written in: 99 is the function,
    // which is out of range, and 3 would be the foreground. Here the back end had accepted the GC,
    // so unlike a refused one it gets its DestroyGC call.
    EXPECT_EQ(Create(GCForeground | GCFunction, {99, 3}, &status), nullptr);
    EXPECT_EQ(status, BadValue);
    EXPECT_EQ(ostest::liveBlocks(), blocks);
    EXPECT_EQ(fake->Count("DestroyGC"), 1);
}

TEST_F(GCTest, DashValuesShareOrOwnTheirList) {
    GCPtr gc = Create();
    CARD32 v = 7;
    // Length 7 differs from the default, so the GC gets its own list {7, 7}.
    ASSERT_EQ(ChangeGC(gc, GCDashList, &v), Success);
    ASSERT_NE(gc->dashes, standardDashes);
    EXPECT_EQ(gc->dashCount, 2);
    EXPECT_EQ(gc->dashes[0], 7);
    EXPECT_EQ(gc->dashes[1], 7);
    // 4 is the default length, so the GC drops its own list and points at the shared one again.
    // The shared list belongs to no GC and must never be freed with one.
    v = 4;
    ASSERT_EQ(ChangeGC(gc, GCDashList, &v), Success);
    EXPECT_EQ(gc->dashes, standardDashes);
    FreeGC(gc, 0);
}

TEST_F(GCTest, AnOddDashListIsStoredTwice) {
    GCPtr gc = Create();
    const uint8_t three[] = {1, 2, 3};
    gc->changedBits = 0;
    // An on/off pattern needs an even count, so three entries are stored as six. The offset is
    // kept as given, here 5, and is not reduced.
    ASSERT_EQ(SetDashes(gc, 5, 3, three), Success);
    ASSERT_EQ(gc->dashCount, 6);
    EXPECT_EQ(std::vector<uint8_t>(gc->dashes, gc->dashes + 6),
              (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(gc->dashOffset, 5);
    EXPECT_EQ(gc->changedBits, GCDashList | GCDashOffset);

    // The entries are checked before anything is stored, so the zero is refused while the old six
    // entries and offset 5 survive. The 99 makes the reported 0 visible as a written value.
    const uint8_t withZero[] = {2, 0};
    lastErrorValue = 99;
    EXPECT_EQ(SetDashes(gc, 0, 2, withZero), BadValue);
    EXPECT_EQ(lastErrorValue, 0u);
    EXPECT_EQ(gc->dashCount, 6);
    EXPECT_EQ(gc->dashOffset, 5);

    // An empty list is refused too, whatever the pointer says.
    EXPECT_EQ(SetDashes(gc, 0, 0, withZero), BadValue);
    EXPECT_EQ(gc->dashCount, 6);

    // Makes the next allocation fail. The new list is allocated before the old one is let go, so
    // BadAlloc leaves the GC usable. The -1 turns the failure off again before later code
    // allocates.
    ostest::failAllocationAfter(0);
    const uint8_t two[] = {2, 2};
    EXPECT_EQ(SetDashes(gc, 1, 2, two), BadAlloc);
    ostest::failAllocationAfter(-1);
    EXPECT_EQ(gc->dashCount, 6);
    FreeGC(gc, 0);
}

TEST_F(GCTest, ClipRectanglesWiderThanTheLimitAreClampedNotWrapped) {
    GCPtr gc = Create();
    // SetClipRectangles hands a list of its own to the back end, which has to release it; the
    // plain recorder would leave it allocated.
    gc->funcs = gcfonttest::ClipTakingFuncs();
    // As signed 16-bit numbers 32768 would turn into -32768 and 65535 into -1, giving negative
    // sizes. Both become 8191, as does 8193. The clamped sizes are written into the caller's
    // array, which is why `rects` itself is checked.
    RectangleRec rects[2] = {{0, 0, 32768, 10}, {0, 20, 8193, 65535}};
    ASSERT_EQ(SetClipRectangles(gc, 3, 4, 2, rects, 0), Success);
    EXPECT_EQ(rects[0].width, 8191);
    EXPECT_EQ(rects[1].width, 8191);
    EXPECT_EQ(rects[1].height, 8191);
    EXPECT_EQ(gc->clipOrigin.x, 3);
    EXPECT_EQ(gc->clipOrigin.y, 4);
    auto clips = fake->CallsOn("ChangeClip", gc);
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].args, (std::vector<long>{CT_UNSORTED, 2}));
    FreeGC(gc, 0);
}

TEST_F(GCTest, RectangleOrderings) {
    // `ordering` is the client's claim (0 none, 1 by y, 2 by y then x, 3 banded), `kind` the clip
    // type it earns, or -1 if the rectangles break it. In a band, tops and heights must match and
    // rectangles may touch but not overlap: one from x 0 with width 5 allows a next one at 5,
    // while width 6 does not. The next band may start at y 2 when the first covers 0 to 2.
    struct Case {
        const char *what;
        std::vector<RectangleRec> rects;
        int ordering;
        int kind;
    } cases[] = {
        {"none, unsorted", {}, 0, CT_UNSORTED},
        {"none, banded", {}, 3, CT_YXBANDED},
        {"y going back", {{0, 5, 1, 1}, {0, 4, 1, 1}}, 1, -1},
        {"y sorted", {{9, 4, 1, 1}, {0, 5, 1, 1}}, 1, CT_YSORTED},
        {"x going back on a row", {{5, 4, 1, 1}, {4, 4, 1, 1}}, 2, -1},
        {"yx sorted", {{4, 4, 1, 1}, {5, 4, 1, 1}}, 2, CT_YXSORTED},
        {"band heights differ", {{0, 0, 2, 2}, {5, 0, 2, 3}}, 3, -1},
        {"band overlaps in x", {{0, 0, 6, 2}, {5, 0, 2, 2}}, 3, -1},
        {"bands overlap in y", {{0, 0, 6, 2}, {0, 1, 2, 2}}, 3, -1},
        {"banded", {{0, 0, 5, 2}, {5, 0, 2, 2}, {0, 2, 1, 1}}, 3, CT_YXBANDED},
        {"ordering 4", {}, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CheckRectangleOrder(static_cast<int>(c.rects.size()), c.rects.data(), c.ordering),
                  c.kind);
    }
    GCPtr gc = Create();
    // Same top but heights 2 and 3, so the banded claim is false; the refusal comes before the
    // back end hears anything.
    RectangleRec bad[2] = {{0, 0, 2, 2}, {5, 0, 2, 3}};
    EXPECT_EQ(SetClipRectangles(gc, 0, 0, 2, bad, 3), BadMatch);
    EXPECT_EQ(fake->Count("ChangeClip"), 0);
    // With a count of 0 the null list must not be read, and each legal ordering holds trivially.
    for (int ordering = 0; ordering < 4; ordering++)
        EXPECT_EQ(SetClipRectangles(gc, 0, 0, 0, nullptr, ordering), Success);
    FreeGC(gc, 0);
}

TEST_F(GCTest, CopyGC) {
    GCPtr a = Create(GCFunction | GCLineWidth, {6, 3});
    GCPtr b = Create();
    // Copying a GC onto itself succeeds at once, without a call to the back end.
    EXPECT_EQ(CopyGC(a, a, GCAllBits), Success);
    EXPECT_EQ(fake->Count("CopyGC"), 0);
    const uint8_t three[] = {1, 2, 3};
    ASSERT_EQ(SetDashes(a, 0, 3, three), Success);
    lastErrorValue = 0;
    // As in ChangeGC, the known bits are copied before the unknown bit 23 is met, so `b` has
    // changed although the call fails, and the error value is the whole mask.
    EXPECT_EQ(CopyGC(a, b, GCFunction | GCLineWidth | GCDashList | 0x800000), BadValue);
    EXPECT_EQ(lastErrorValue, GCFunction | GCLineWidth | GCDashList | 0x800000u);
    EXPECT_EQ(b->function, 6);
    EXPECT_EQ(b->lineWidth, 3);
    ASSERT_EQ(b->dashCount, 6);
    // The two must not share a private list, since each GC frees its own.
    EXPECT_NE(b->dashes, a->dashes);
    EXPECT_EQ(std::memcmp(a->dashes, b->dashes, 6), 0);
    FreeGC(a, 0);
    FreeGC(b, 0);
}

TEST_F(GCTest, AScratchGCComesBackWithEveryAttributeReset) {
    ASSERT_TRUE(CreateScratchGCs(0));
    int pixmaps = fake->LivePixmaps();
    GCPtr gc = TakeScratchGC(8, fake->ptr());
    ASSERT_EQ(gc, RootDepthSlot());
    PixmapPtr tile = fake->ptr()->CreatePixmapProc(fake->ptr(), 4, 4, 8);
    PixmapPtr stipple = fake->ptr()->CreatePixmapProc(fake->ptr(), 4, 4, 1);
    // Entries follow the mask bits from lowest to highest. Tile and stipple go in as pointers
    // through `ptr`, which the TRUE at the end of the call selects; otherwise they would be taken
    // as resource ids.
    ChangeGCVal v[12];
    v[0].val = 6;       // function
    v[1].val = 0xf;     // plane mask
    v[2].val = 9;       // foreground
    v[3].val = 4;       // line width
    v[4].val = 2;       // fill style
    v[5].ptr = tile;    // tile
    v[6].ptr = stipple; // stipple
    v[7].val = 1;       // subwindow mode
    v[8].val = 1;       // graphics exposures
    v[9].val = 11;      // clip x origin
    v[10].val = 9;      // dash offset
    v[11].val = 3;      // dashes
    ASSERT_EQ(ChangeGCValues(gc,
                             GCFunction | GCPlaneMask | GCForeground | GCLineWidth | GCFillStyle |
                                 GCTile | GCStipple | GCSubwindowMode | GCGraphicsExposures |
                                 GCClipXOrigin | GCDashOffset | GCDashList,
                             v, TRUE),
              Success);
    // Set by hand, with no real region behind it, so that the reset finds a clip to drop.
    gc->clipKind = CT_REGION;
    // Gives up the creator's references. The GC now holds the last ones, so the live count below
    // returns to its start only if the reset releases both.
    fake->ptr()->DestroyPixmapProc(tile);
    fake->ptr()->DestroyPixmapProc(stipple);
    ReturnScratchGC(gc);
    GCPtr again = TakeScratchGC(8, fake->ptr());
    ASSERT_EQ(again, gc);
    EXPECT_EQ(again->function, 3);
    EXPECT_EQ(again->planeMask, ~0u);
    EXPECT_EQ(again->fgPixel, 0u);
    EXPECT_EQ(again->lineWidth, 0);
    EXPECT_EQ(again->fillStyle, 0u);
    // Back to a bare pixel in the tile union, so no pointer to the released pixmap remains in use.
    EXPECT_EQ(again->pixelTile, 1u);
    EXPECT_EQ(again->stipple, nullptr);
    EXPECT_EQ(again->subwindowMode, 0u);
    EXPECT_EQ(again->graphicsExposures, 0u);
    EXPECT_EQ(again->clipOrigin.x, 0);
    EXPECT_EQ(again->dashOffset, 0);
    EXPECT_EQ(again->dashes, standardDashes);
    EXPECT_EQ(again->arcMode, 0u);
    // Everything counts as changed, so the next validation cannot rely on what the last borrower
    // had set up.
    EXPECT_EQ(again->changedBits, GCAllBits);
    EXPECT_EQ(again->serial, 0u);
    // The clip was dropped and the tile and stipple released.
    auto clips = fake->CallsOn("ChangeClip", gc);
    ASSERT_FALSE(clips.empty());
    EXPECT_EQ(clips.back().args[0], CT_NONE);
    EXPECT_EQ(fake->LivePixmaps(), pixmaps);
    ReturnScratchGC(again);
    FreeScratchGCs(0);
}

TEST_F(GCTest, WhenEveryScratchGCOfADepthIsOutAFreshOneIsMadeAndFreed) {
    ASSERT_TRUE(CreateScratchGCs(0));
    GCPtr first = TakeScratchGC(8, fake->ptr());
    ASSERT_EQ(first, RootDepthSlot());
    // The table has one slot of this depth and it is out, so this GC is made on the spot. Its
    // exposures are off like a slot's, so a borrower sees no difference.
    GCPtr extra = TakeScratchGC(8, fake->ptr());
    ASSERT_NE(extra, nullptr);
    EXPECT_NE(extra, first);
    EXPECT_EQ(extra->graphicsExposures, 0u);
    int destroyed = fake->Count("DestroyGC");
    // A GC that is not in the table is destroyed on return, while a slot is just marked free again
    // and lives until FreeScratchGCs.
    ReturnScratchGC(extra);
    EXPECT_EQ(fake->Count("DestroyGC"), destroyed + 1);
    ReturnScratchGC(first);
    EXPECT_EQ(fake->Count("DestroyGC"), destroyed + 1);
    FreeScratchGCs(0);
    // All bits set means no slot is free, so nothing can be borrowed from the emptied table.
    EXPECT_EQ(fake->screen.scratchGCsInUse, ~0u);
}

TEST_F(GCTest, DefaultStippleIsAFilledBitmapEveryGCShares) {
    // The stipple is filled through a scratch GC, so the scratch table comes first.
    ASSERT_TRUE(CreateScratchGCs(0));
    ASSERT_TRUE(MakeDefaultStipple(0));
    PixmapPtr stipple = fake->screen.defaultStipple;
    ASSERT_NE(stipple, nullptr);
    EXPECT_EQ(stipple->drawable.depth, 1);
    EXPECT_EQ(fake->CallsOn("PolyFillRect", &stipple->drawable).size(), 1u);
    GCPtr gc = Create();
    EXPECT_EQ(gc->stipple, stipple);
    // One reference is the screen's and one the GC's; freeing the GC gives back its own, and the
    // screen's keeps the bitmap alive until DropDefaultStipple.
    EXPECT_EQ(stipple->refcnt, 2);
    FreeGC(gc, 0);
    EXPECT_EQ(stipple->refcnt, 1);
    DropDefaultStipple(0);
    EXPECT_EQ(fake->screen.defaultStipple, nullptr);
    FreeScratchGCs(0);
}

TEST_F(GCTest, ValidationRecordsTheDrawableSerial) {
    GCPtr gc = Create();
    // A new GC has all bits marked, so the back end gets GCAllBits. Afterwards the bits are
    // cleared and the drawable's serial 7 is stored, which marks the pair as validated.
    ValidateGCForDrawable(&root, gc);
    EXPECT_EQ(gc->serial, 7u);
    EXPECT_EQ(gc->changedBits, 0u);
    auto calls = fake->CallsOn("ValidateGC", gc);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[0], static_cast<long>(GCAllBits));
    FreeGC(gc, 0);
}

} // namespace
