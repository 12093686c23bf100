// The GC and glyph-cursor request handlers, given requests as a client sends them.
#include "atom.h"
#include "cursor.h"
#include "font.h"
#include "gcfont_fixture.h"

namespace {

using gcfonttest::Request;
using gcfonttest::Stage;

// Calls request handlers directly, with no dispatcher in between. Pixmaps 1 (depth 8) and 2 (depth
// 1) serve as drawables, as tiles and as ids already taken.
class GCProcsTest : public Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        AddPixmap(ClientId(1), 8);
        AddPixmap(ClientId(2), 1);
    }
    // The handler reads the request's own bytes, so `r` must outlive the call. Padding an already
    // padded request adds nothing, so one request can be run twice. A `length` other than -1 puts
    // a false size in the header.
    int Run(RequestProc proc, Request &r, int length = -1) {
        client->requestData = r.Done(length);
        return proc(client);
    }
    GCPtr GC(XID low) { return static_cast<GCPtr>(LookupResourceByType(ClientId(low), RT_GC)); }
    // `gc` is a low id that gets the client's base added here, but `drawable` must already be a
    // full id.
    Request Create(XID gc, XID drawable, Mask mask, std::vector<CARD32> values) {
        Request r(55);
        r.U32(ClientId(gc)).U32(drawable).U32(mask);
        for (CARD32 v : values) r.U32(v);
        return r;
    }
};

TEST_F(GCProcsTest, CreateChangeCopyAndFree) {
    Request create = Create(10, ClientId(1), GCFunction | GCLineWidth, {6, 3});
    ASSERT_EQ(Run(ProcCreateGC, create), Success);
    ASSERT_NE(GC(10), nullptr);
    EXPECT_EQ(GC(10)->function, 6);
    EXPECT_EQ(GC(10)->lineWidth, 3);

    Request change(56);
    // Foreground is the lower bit, so 9 is stored before line style 7 fails. The client keeps the
    // 9 although it gets an error, whose value reaches it through `badValue`.
    change.U32(ClientId(10)).U32(GCForeground | GCLineStyle).U32(9).U32(7);
    EXPECT_EQ(Run(ProcChangeGC, change), BadValue);
    EXPECT_EQ(client->badValue, 7u);
    EXPECT_EQ(GC(10)->fgPixel, 9u);

    Request other = Create(11, ClientId(1), 0, {});
    ASSERT_EQ(Run(ProcCreateGC, other), Success);
    Request copy(57);
    copy.U32(ClientId(10)).U32(ClientId(11)).U32(GCFunction | GCForeground);
    ASSERT_EQ(Run(ProcCopyGC, copy), Success);
    EXPECT_EQ(GC(11)->function, 6);
    EXPECT_EQ(GC(11)->fgPixel, 9u);

    // GC 12 is made on the bitmap and so has depth 1, while GC 10 has depth 8; a copy needs equal
    // depths.
    Request shallow = Create(12, ClientId(2), 0, {});
    ASSERT_EQ(Run(ProcCreateGC, shallow), Success);
    Request mismatch(57);
    mismatch.U32(ClientId(10)).U32(ClientId(12)).U32(GCFunction);
    EXPECT_EQ(Run(ProcCopyGC, mismatch), BadMatch);

    Request free_(60);
    free_.U32(ClientId(11));
    ASSERT_EQ(Run(ProcFreeGC, free_), Success);
    EXPECT_EQ(GC(11), nullptr);
    // The first free removed the id, so the same request now names no GC.
    EXPECT_EQ(Run(ProcFreeGC, free_), BadGC);
    EXPECT_EQ(client->badValue, ClientId(11));
}

TEST_F(GCProcsTest, RequestErrors) {
    struct Case {
        const char *what;
        RequestProc proc;
        Request request;
        int length; // -1: the request's own
        int error;
        XID badValue;
    };
    // Sizes are in 4-byte units. Mask 3 has two bits but one value follows. An empty CreateGC
    // takes 4 units, so a stated 3 is too short. Nine dashes pad to 3 units and need 6 with the
    // header, but "ab" makes 4. The SetDashes and SetClipRectangles rows name GC 9, which does not
    // exist, and still expect length or value errors: those checks come before the lookup.
    Case cases[] = {
        {"CreateGC with a taken id", ProcCreateGC, Create(1, ClientId(1), 0, {}), -1, BadIDChoice,
         ClientId(1)},
        {"CreateGC on no drawable", ProcCreateGC, Create(10, ClientId(7), 0, {}), -1, BadDrawable,
         ClientId(7)},
        {"CreateGC with too few values", ProcCreateGC, Create(10, ClientId(1), 3, {1}), -1,
         BadLength, ClientId(10)},
        {"CreateGC with a bad value", ProcCreateGC, Create(10, ClientId(1), GCArcMode, {2}), -1,
         BadValue, 2},
        {"CreateGC with a tile of depth 1", ProcCreateGC,
         Create(10, ClientId(1), GCTile, {ClientId(2)}), -1, BadMatch, ClientId(2)},
        {"CreateGC too short", ProcCreateGC, Create(10, ClientId(1), 0, {}), 3, BadLength, 0},
        {"ChangeGC of no GC", ProcChangeGC, Request(56).U32(ClientId(9)).U32(0), -1, BadGC,
         ClientId(9)},
        {"SetDashes of none", ProcSetDashes,
         Request(58).U32(ClientId(9)).U16(0).U16(0), -1, BadValue, 0},
        {"SetDashes with a wrong length", ProcSetDashes,
         Request(58).U32(ClientId(9)).U16(0).U16(9).Text("ab"), -1, BadLength, 0},
        {"SetDashes of one unit", ProcSetDashes, Request(58), -1, BadLength, 0},
        {"SetClipRectangles ordering 4", ProcSetClipRectangles,
         Request(59, 4).U32(ClientId(9)).U16(0).U16(0), -1, BadValue, 4},
        {"FreeCursor of none", ProcFreeCursor, Request(95).U32(ClientId(9)), -1, BadCursor,
         ClientId(9)},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        client->badValue = 0;
        EXPECT_EQ(Run(c.proc, c.request, c.length), c.error);
        // For BadLength the table's last column is not compared.
        if (c.error != BadLength) {
            EXPECT_EQ(client->badValue, c.badValue);
        }
    }
    // The rows that failed to create GC 10 must not have left it registered.
    EXPECT_EQ(GC(10), nullptr);
}

TEST_F(GCProcsTest, DashesAndClipRectangles) {
    Request create = Create(10, ClientId(1), 0, {});
    ASSERT_EQ(Run(ProcCreateGC, create), Success);
    Request dashes(58);
    // Offset 2 and three dashes, which one zero byte pads to a full unit. The count field says 3,
    // so the padding is not taken for a dash, and the odd list is stored as six.
    dashes.U32(ClientId(10)).U16(2).U16(3).Text("\x01\x02\x03");
    ASSERT_EQ(Run(ProcSetDashes, dashes), Success);
    EXPECT_EQ(GC(10)->dashCount, 6);
    EXPECT_EQ(GC(10)->dashOffset, 2);

    // The handler's rectangle list is given away to the back end, so the GC needs functions that
    // release it.
    GC(10)->funcs = gcfonttest::ClipTakingFuncs();
    // The ordering travels in the data byte: 3 claims banding. Both rectangles have top 0 and
    // height 2, and the first ends at x 10, before the second starts at 20, so the claim holds.
    Request clip(59, 3);
    clip.U32(ClientId(10)).U16(5).U16(6);
    clip.U16(0).U16(0).U16(10).U16(2);
    clip.U16(20).U16(0).U16(10).U16(2);
    ASSERT_EQ(Run(ProcSetClipRectangles, clip), Success);
    EXPECT_EQ(GC(10)->clipOrigin.x, 5);
    auto calls = fake->CallsOn("ChangeClip", GC(10));
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().args, (std::vector<long>{CT_YXBANDED, 2}));
    // A rectangle takes 8 bytes; the 4 here are half of one.
    Request half(59, 0);
    half.U32(ClientId(10)).U16(0).U16(0).U32(0);
    EXPECT_EQ(Run(ProcSetClipRectangles, half), BadLength);
}

TEST_F(GCProcsTest, GlyphCursorRequests) {
    InitAtomTable();
    StartFontLayer();
    CreateScratchGCs(0);
    ASSERT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
    ASSERT_EQ(OpenFont(client, ClientId(20), 0, 6, "cursor"), Success);
    Request glyph(94);
    // Font 20 gives both shapes, glyph 68 for the source and 69 for the mask.
    glyph.U32(ClientId(21)).U32(ClientId(20)).U32(ClientId(20)).U16(68).U16(69);
    glyph.U16(0).U16(0).U16(0).U16(0xffff).U16(0xffff).U16(0xffff);
    ASSERT_EQ(Run(ProcCreateGlyphCursor, glyph), Success);
    EXPECT_NE(LookupResourceByType(ClientId(21), RT_CURSOR), nullptr);
    // The same request again, whose cursor id is in use by now.
    Request taken = glyph;
    EXPECT_EQ(Run(ProcCreateGlyphCursor, taken), BadIDChoice);
    // A mask font of 0 means no mask. Source character 500 is not in the font, and it is the value
    // reported.
    Request outside(94);
    outside.U32(ClientId(22)).U32(ClientId(20)).U32(0).U16(500).U16(0);
    outside.U16(0).U16(0).U16(0).U16(0).U16(0).U16(0);
    EXPECT_EQ(Run(ProcCreateGlyphCursor, outside), BadValue);
    EXPECT_EQ(client->badValue, 500u);
    Request free_(95);
    free_.U32(ClientId(21));
    ASSERT_EQ(Run(ProcFreeCursor, free_), Success);
    EXPECT_EQ(LookupResourceByType(ClientId(21), RT_CURSOR), nullptr);
    // Comes before the font layer stops, because the client still holds font 20 as a resource.
    dixtest::ResetDix();
    FreeScratchGCs(0);
    StopFontLayer();
}

} // namespace
