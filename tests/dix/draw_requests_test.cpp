// Drawing, image, text, cursor and best-size requests as raw clients of both byte orders send
// them over loopback, against the real dispatcher, GC and window layers on a recording screen:
// what reaches the GC's operations, the strips of GetImage, and the errors of every request.
#include <algorithm>
#include <string>
#include <vector>

#include "cursor.h"
#include "gc.h"
#include "os.h"
#include "raw_request_fixture.h"

using namespace rawreq;

namespace {

// Make gives a client one mapped 100x50 window, an 8-bit and a 1-bit pixmap, and a GC for each of
// the two depths. It takes the client's ids 1 to 5, so tests that add resources to a scene must
// pick other numbers.
class DrawScene : public RawRequestTest {
protected:
    Scene Make(Client &c) {
        Scene s{c.Id(1), c.Id(2), c.Id(3), c.Id(4), c.Id(5)};
        Quiet(c, CreateWindow(c, s.window, root->drawable.id, 10, 10, 100, 50));
        // Request 8 maps the window. GetImage refuses an unmapped window with BadMatch, so the
        // image tests depend on this step.
        Quiet(c, Req(c.o, 8).C32(s.window).Done());
        Quiet(c, CreatePixmap(c, s.pixmap8, 8, 4000, 5));
        Quiet(c, CreatePixmap(c, s.pixmap1, 1, 16, 16));
        // A GC takes its depth from the drawable it is created on: gc8 fits the window and the
        // 8-bit pixmap, gc1 fits only drawables of depth 1.
        Quiet(c, CreateGC(c, s.gc8, s.window));
        Quiet(c, CreateGC(c, s.gc1, s.pixmap1));
        // The setup calls are wiped from the recording, so the counts in a test cover only its own
        // requests.
        fake.Clear();
        return s;
    }
};

// The item count is not sent in these requests; it follows from the request length. Each list is
// sent in both byte orders and must arrive with the same count, which also shows that the
// coordinates were swapped correctly.
TEST_F(DrawScene, GeometryListsReachTheOperationsWithTheirCounts) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        // Four values make two points, and the 1 is the coordinate mode, so the operation is
        // expected to record {1, 2}.
        Quiet(c, Draw(c, 64, 1, s.window, s.gc8, {1, 2, 3, 4}));
        Quiet(c, Draw(c, 65, 0, s.window, s.gc8, {1, 2, 3, 4, 5, 6}));
        Quiet(c, Draw(c, 66, 0, s.window, s.gc8, {0, 0, 5, 5, 1, 1, 9, 9}));
        Quiet(c, Draw(c, 67, 0, s.pixmap8, s.gc8, {0, 0, 5, 5}));
        std::vector<int> arcs;
        // Angles are in 64ths of a degree, so a full circle is 360 * 64 = 23040, which fits a
        // signed 16-bit field. Thirteen arcs of six values each must arrive as a count of 13.
        for (int i = 0; i < 13; i++) arcs.insert(arcs.end(), {i, i, 10, 10, 0, 360 * 64});
        Quiet(c, Draw(c, 68, 0, s.window, s.gc8, arcs));
        // Positions are signed and sizes unsigned: -3 must stay negative while 60000, which has
        // bit 15 set, must not become negative.
        Quiet(c, Draw(c, 70, 0, s.window, s.gc8, {-3, 4, 60000, 7}));
        Quiet(c, Draw(c, 71, 0, s.window, s.gc8, {0, 0, 10, 10, 0, 90 * 64}));
        // FillPoly: shape 2 (Convex), mode 0, two pad bytes, then the points.
        Req poly(c.o, 69);
        // The two points are (1, -2) and (30, 40). With shape and mode in front, the recorded call
        // becomes {2, 0, 2, 1, -2, 30, 40}, the third number being the point count.
        poly.C32(s.window).C32(s.gc8).C8(2).C8(0).C16(0).C16(1).C16(static_cast<uint16_t>(-2));
        poly.C16(30).C16(40);
        Quiet(c, poly.Done());
        // Empty lists draw nothing.
        Quiet(c, Draw(c, 64, 0, s.window, s.gc8, {}));
        Quiet(c, Draw(c, 66, 0, s.window, s.gc8, {}));

        // Exactly one call per operation and drawable is required, so an empty list that did reach
        // PolyPoint or PolySegment would show up as a second call. A missing call yields an empty
        // vector instead of an index past the end, and the other checks still run.
        auto one = [&](const char *op, uint32_t d) {
            std::vector<screentest::Call> calls = OpCalls(op, d);
            EXPECT_EQ(calls.size(), 1u) << op;
            return calls.empty() ? std::vector<long>{} : calls[0].args;
        };
        EXPECT_EQ(one("PolyPoint", s.window), (std::vector<long>{1, 2}));
        EXPECT_EQ(one("Polylines", s.window), (std::vector<long>{0, 3}));
        EXPECT_EQ(one("PolySegment", s.window), (std::vector<long>{2}));
        EXPECT_EQ(one("PolyRectangle", s.pixmap8), (std::vector<long>{1}));
        EXPECT_EQ(one("PolyArc", s.window), (std::vector<long>{13}));
        EXPECT_EQ(one("PolyFillRect", s.window), (std::vector<long>{1, -3, 4, 60000, 7}));
        EXPECT_EQ(one("PolyFillArc", s.window), (std::vector<long>{1}));
        EXPECT_EQ(one("FillPolygon", s.window), (std::vector<long>{2, 0, 2, 1, -2, 30, 40}));
        // Dropping the clients ends this byte order's pass. The next pass connects a new client
        // and builds its own scene, so c must not be used after this point.
        clients.clear();
        fake.Clear();
    }
}

// Each row pairs one malformed or mismatched request with the error code and bad value it must
// bring back; rows marked any do not pin the value. The counts after the table show that the
// requests fail before any drawing starts.
TEST_F(DrawScene, ErrorTable) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        const Order o = c.o;
        // The id named missing lies in the client's own range but is never created, so lookups
        // fail because nothing is there.
        const uint32_t missing = c.Id(50), inputOnly = c.Id(6), unmapped = c.Id(7);
        const uint32_t pixmap8small = c.Id(8), bigMask = c.Id(9);
        Quiet(c, CreateWindow(c, inputOnly, root->drawable.id, 0, 0, 5, 5, 2));
        Quiet(c, CreateWindow(c, unmapped, root->drawable.id, 0, 0, 5, 5));
        // This pixmap has the size of pixmap1 but another depth, and bigMask below has its depth
        // but is one pixel wider. Each cursor case thus breaks a single rule.
        Quiet(c, CreatePixmap(c, pixmap8small, 8, 16, 16));
        Quiet(c, CreatePixmap(c, bigMask, 1, 17, 16));
        const uint32_t any = AnyBadValue;
        // CopyPlane goes from depth 8 to depth 1, which is allowed, so only the plane can be at
        // fault. It must be a single bit within the source depth: 0 has no bit, 3 has two, and 256
        // is 1 << 8, one past the top plane 128.
        auto copyPlane = [&](uint32_t plane) {
            return Req(o, 63)
                .C32(s.pixmap8)
                .C32(s.pixmap1)
                .C32(s.gc1)
                .C32(0)
                .C32(0)
                .C16(4)
                .C16(4)
                .C32(plane)
                .Done();
        };
        // The numbers sit just past a limit. One arc takes 12 bytes and 16 are sent; an 8x2 image
        // at 8 bits needs 16 bytes and 12 are sent; x 1 plus width 16 passes the edge of a
        // 16-pixel pixmap. A text count of 5 exceeds the 4 bytes that "ab" fills with padding. The
        // font id after the 255 marker is sent high byte first in both byte orders, and the short
        // form has two bytes where four are needed. Bad modes are reported even when the drawable
        // is missing too.
        std::vector<ErrorCase> cases = {
            {"PolySegment half a segment", Draw(c, 66, 0, s.window, s.gc8, {1, 2}), BadLength, any},
            {"PolyRectangle half", Draw(c, 67, 0, s.window, s.gc8, {1, 2}), BadLength, any},
            {"PolyArc 4 bytes over", Draw(c, 68, 0, s.window, s.gc8, {0, 0, 1, 1, 0, 0, 7, 7}),
             BadLength, any},
            {"PolyPoint short", Req(o, 64).C32(s.window).Done(), BadLength, any},
            {"PolyPoint mode 2", Draw(c, 64, 2, s.window, s.gc8, {}), BadValue, 2},
            {"PolyPoint mode before the drawable", Draw(c, 64, 2, missing, s.gc8, {}), BadValue,
             2},
            {"FillPoly shape 3", Req(o, 69).C32(s.window).C32(s.gc8).C8(3).C8(0).C16(0).Done(),
             BadValue, 3},
            {"FillPoly mode 2", Req(o, 69).C32(s.window).C32(s.gc8).C8(0).C8(2).C16(0).Done(),
             BadValue, 2},
            {"drawable missing", Draw(c, 70, 0, missing, s.gc8, {}), BadDrawable, missing},
            {"GC missing", Draw(c, 70, 0, s.window, missing, {}), BadGC, missing},
            {"GC of another depth", Draw(c, 70, 0, s.window, s.gc1, {}), BadMatch, any},
            {"InputOnly drawable", Draw(c, 70, 0, inputOnly, s.gc8, {}), BadMatch, any},
            {"CopyArea depth 8 to depth 1",
             Req(o, 62).C32(s.pixmap8).C32(s.pixmap1).C32(s.gc1).C32(0).C32(0).C16(1).C16(1).Done(),
             BadMatch, s.pixmap1},
            {"CopyArea source missing",
             Req(o, 62).C32(missing).C32(s.window).C32(s.gc8).C32(0).C32(0).C16(1).C16(1).Done(),
             BadDrawable, missing},
            {"CopyPlane plane 0", copyPlane(0), BadValue, 0},
            {"CopyPlane plane 3", copyPlane(3), BadValue, 3},
            {"CopyPlane plane 2^depth", copyPlane(256), BadValue, 256},
            {"ClearArea exposures 2", Req(o, 61, 2).C32(s.window).C32(0).C16(1).C16(1).Done(),
             BadValue, 2},
            {"ClearArea InputOnly", Req(o, 61).C32(inputOnly).C32(0).C16(1).C16(1).Done(),
             BadMatch, inputOnly},
            {"ClearArea missing", Req(o, 61).C32(missing).C32(0).C16(1).C16(1).Done(), BadWindow,
             missing},
            {"PutImage ZPixmap left pad 1", PutImageHead(c, 2, s.window, s.gc8, 4, 1, 1, 8, 4),
             BadMatch, any},
            {"PutImage XYBitmap depth 8", PutImageHead(c, 0, s.window, s.gc8, 4, 1, 0, 8, 4),
             BadMatch, any},
            {"PutImage XYPixmap of another depth",
             PutImageHead(c, 1, s.window, s.gc8, 4, 1, 0, 1, 4), BadMatch, any},
            {"PutImage format 3", PutImageHead(c, 3, s.window, s.gc8, 4, 1, 0, 8, 4), BadValue, 3},
            {"PutImage short data", PutImageHead(c, 2, s.window, s.gc8, 8, 2, 0, 8, 12), BadLength,
             any},
            // 65535 rows of 65536 bytes wrap to 0 in 32 bits.
            {"PutImage size past 32 bits", PutImageHead(c, 2, s.window, s.gc8, 65535, 65535, 0, 8, 0),
             BadLength, any},
            {"GetImage format 0", GetImage(c, 0, s.window, 0, 0, 1, 1, ~0u), BadValue, 0},
            {"GetImage unmapped", GetImage(c, 2, unmapped, 0, 0, 1, 1, ~0u), BadMatch, any},
            {"GetImage off the pixmap", GetImage(c, 2, pixmap8small, 1, 0, 16, 1, ~0u), BadMatch,
             any},
            {"GetImage missing", GetImage(c, 2, missing, 0, 0, 1, 1, ~0u), BadDrawable, missing},
            {"GetImage past the border", GetImage(c, 2, s.window, 0, 0, 101, 1, ~0u), BadMatch,
             any},
            {"PolyText font shift naming a GC",
             Req(o, 74)
                 .C32(s.window)
                 .C32(s.gc8)
                 .C16(0)
                 .C16(0)
                 .C8(255)
                 .C8(static_cast<uint8_t>(s.gc8 >> 24))
                 .C8(static_cast<uint8_t>(s.gc8 >> 16))
                 .C8(static_cast<uint8_t>(s.gc8 >> 8))
                 .C8(static_cast<uint8_t>(s.gc8))
                 .Done(),
             BadFont, s.gc8},
            {"PolyText font shift cut short",
             Req(o, 74).C32(s.window).C32(s.gc8).C16(0).C16(0).C8(255).C8(0).C8(0).Done(),
             BadLength, any},
            {"ImageText8 count past the request",
             Req(o, 76, 5).C32(s.window).C32(s.gc8).C16(0).C16(0).Str("ab").Done(), BadLength,
             any},
            {"ImageText16 count past the request",
             Req(o, 77, 3).C32(s.window).C32(s.gc8).C16(0).C16(0).Str("abcd").Done(), BadLength,
             any},
            {"QueryBestSize class 3", Req(o, 97, 3).C32(s.window).C16(1).C16(1).Done(), BadValue,
             3},
            {"QueryBestSize tile on InputOnly", Req(o, 97, 1).C32(inputOnly).C16(1).C16(1).Done(),
             BadMatch, inputOnly},
            {"QueryBestSize missing", Req(o, 97, 0).C32(missing).C16(1).C16(1).Done(), BadDrawable,
             missing},
            {"CreateCursor 8-bit source", CreateCursor(c, c.Id(20), pixmap8small, 0, 0, 0),
             BadMatch, any},
            {"CreateCursor 8-bit mask", CreateCursor(c, c.Id(20), s.pixmap1, pixmap8small, 0, 0),
             BadMatch, any},
            {"CreateCursor mask of another size", CreateCursor(c, c.Id(20), s.pixmap1, bigMask, 0, 0),
             BadMatch, any},
            {"CreateCursor mask missing", CreateCursor(c, c.Id(20), s.pixmap1, missing, 0, 0),
             BadPixmap, missing},
            {"CreateCursor source missing", CreateCursor(c, c.Id(20), missing, 0, 0, 0), BadPixmap,
             missing},
            {"CreateCursor hot spot at the width", CreateCursor(c, c.Id(20), s.pixmap1, 0, 16, 0),
             BadMatch, any},
            {"CreateCursor hot spot at the height", CreateCursor(c, c.Id(20), s.pixmap1, 0, 0, 16),
             BadMatch, any},
            {"CreateCursor id taken", CreateCursor(c, s.gc8, s.pixmap1, 0, 0, 0), BadIDChoice,
             s.gc8},
            {"RecolorCursor missing", Req(o, 96).C32(missing).C16(0).C16(0).C16(0).C16(0).C16(0).C16(0).Done(),
             BadCursor, missing},
        };
        // Most cursor cases share c.Id(20). That works because each one fails and leaves the id
        // unused; if one succeeded, the id would be taken for the cases after it.
        ExpectErrors(c, cases);
        // Nothing reached the operations, and no cursor was made.
        for (const char *op : {"PolySegment", "PolyRectangle", "PolyArc", "PolyPoint",
                               "FillPolygon", "PolyFillRect", "CopyArea", "CopyPlane", "PutImage",
                               "PolyText8", "ImageText8", "ImageText16", "ClearToBackground",
                               "RealizeCursor"})
            EXPECT_EQ(fake.Count(op), 0) << op;
        // The GetImage operation also serves cursor creation, which reads its source and mask
        // through it, so a zero here covers both the refused image requests and the refused
        // cursors.
        EXPECT_EQ(fake.Count("GetImage"), 0);
        // The valid neighbours of the edge cases do pass.
        Quiet(c, copyPlane(128));
        EXPECT_EQ(fake.Count("CopyPlane"), 1);
        // Eight pixels by two rows at one byte each is 16 bytes, the amount the short-data case
        // fell short of.
        Quiet(c, PutImageHead(c, 2, s.window, s.gc8, 8, 2, 0, 8, 16));
        // Left pad 31 plus 33 pixels is 64 bits, so a row takes 8 bytes and two rows take 16. The
        // pad counts towards the row length.
        Quiet(c, PutImageHead(c, 0, s.window, s.gc8, 33, 2, 31, 1, 16));
        // In XYPixmap format each plane is sent in turn: 32 pixels are 4 bytes a row, and 8 planes
        // of one row make 32 bytes.
        Quiet(c, PutImageHead(c, 1, s.window, s.gc8, 32, 1, 0, 8, 32));
        EXPECT_EQ(fake.Count("PutImage"), 3);
        clients.clear();
        fake.Clear();
    }
}

// A drawable of another screen never meets a GC of this one, nor is it a copy source here.
TEST_F(DrawScene, DrawablesOfAnotherScreenDoNotMatch) {
    // The second screen has depth 8 as well, so depths agree and the screen is the only mismatch.
    screentest::FakeScreen second{1, 320, 240, 8};
    PixmapPtr pixmap = second->CreatePixmapProc(second.ptr(), 8, 8, 8);
    ASSERT_NE(pixmap, nullptr);
    // The id belongs to client 0, the server itself, so the pixmap survives clients.clear() and
    // serves both passes of the loop.
    const XID id = FakeClientID(0);
    // The pixmap is made by calling the screen directly and not by a request, so its id is filled
    // in by hand before it is registered.
    pixmap->drawable.id = id;
    ASSERT_TRUE(AddResource(id, RT_PIXMAP, pixmap));
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        Error e = ErrorOf(c, Draw(c, 70, 0, id, s.gc8, {0, 0, 1, 1}));
        EXPECT_EQ(e.code, BadMatch);
        e = ErrorOf(c, Req(c.o, 62).C32(id).C32(s.window).C32(s.gc8).C32(0).C32(0).C16(1).C16(1)
                           .Done());
        EXPECT_EQ(e.code, BadMatch);
        // The bad value names the destination, although the source is the drawable from the other
        // screen.
        EXPECT_EQ(e.badValue, s.window);
        // Plane 1 is valid for an 8-bit source, so the plane check passes and the screens decide
        // the result.
        e = ErrorOf(c, Req(c.o, 63).C32(id).C32(s.window).C32(s.gc8).C32(0).C32(0).C16(1).C16(1)
                           .C32(1).Done());
        EXPECT_EQ(e.code, BadMatch);
        EXPECT_EQ(fake.Count("PolyFillRect") + fake.Count("CopyArea") + fake.Count("CopyPlane"), 0);
        clients.clear();
    }
    // RT_NONE skips no delete procedure, so the pixmap is destroyed through its own screen. The
    // count of live pixmaps on that screen then shows that nothing leaked.
    FreeResourceById(id, RT_NONE);
    EXPECT_EQ(second.LivePixmaps(), 0);
}

TEST_F(DrawScene, CopiesSendGraphicsExposuresWhenTheGCAsks) {
    Client &c = Connect(true);
    Scene s = Make(c);
    Quiet(c, Req(c.o, 62).C32(s.window).C32(s.window).C32(s.gc8).C16(1).C16(2).C16(3).C16(4)
                 .C16(5).C16(6).Done());
    std::vector<screentest::Call> copies = OpCalls("CopyArea", s.window);
    ASSERT_EQ(copies.size(), 1u);
    // The request carries source, destination and size, while the operation records source, size
    // and destination. That is why 5, 6 come before 3, 4.
    EXPECT_EQ(copies[0].args, (std::vector<long>{1, 2, 5, 6, 3, 4}));
    std::vector<screentest::Call> sent = fake.Calls("SendGraphicsExpose");
    ASSERT_EQ(sent.size(), 1u);
    // The event call names the destination, the request's major opcode 62 and minor opcode 0. It
    // is made under a GC whose exposures setting was not touched, so the default is on.
    EXPECT_EQ(sent[0].args, (std::vector<long>{static_cast<long>(s.window), 62, 0}));
    // graphics-exposures off (GC value bit 0x10000): no expose events are asked for.
    Quiet(c, Req(c.o, 56).C32(s.gc8).C32(0x10000).C32(0).Done());
    Quiet(c, Req(c.o, 62).C32(s.window).C32(s.window).C32(s.gc8).C32(0).C32(0).C16(1).C16(1)
                 .Done());
    // The recording is not cleared between the two copies: the exposure count stays at 1 while the
    // copy count goes to 2, so the second copy ran without asking for events.
    EXPECT_EQ(fake.Count("SendGraphicsExpose"), 1);
    EXPECT_EQ(fake.Count("CopyArea"), 2);
}

TEST_F(DrawScene, ClearAreaIsCutToTheWindow) {
    Client &c = Connect(false);
    Scene s = Make(c);
    // The recording is cleared before each request, so the result belongs to that request alone.
    // An empty vector means that ClearToBackground was not called. The trailing 1 in the expected
    // values is the exposures flag sent with the request.
    auto clear = [&](int x, int y, int w, int h) {
        fake.Clear();
        Quiet(c, Req(c.o, 61, 1).C32(s.window).C16(static_cast<uint16_t>(x))
                     .C16(static_cast<uint16_t>(y)).C16(w).C16(h).Done());
        std::vector<screentest::Call> calls = fake.Calls("ClearToBackground");
        return calls.empty() ? std::vector<long>{} : calls[0].args;
    };
    // A width with bit 15 set still ends at the window's edge instead of turning into 0.
    EXPECT_EQ(clear(10, 0, 0x8000, 5), (std::vector<long>{10, 0, 90, 5, 1}));
    // The window is 100 by 50, so from (10, 0) there remain 100 - 10 = 90 columns and 50 rows.
    EXPECT_EQ(clear(10, 0, 0xFFFF, 0xFFFF), (std::vector<long>{10, 0, 90, 50, 1}));
    // A zero width or height means up to the window's edge, not an empty area: 100 - 10 = 90 and
    // 50 - 5 = 45.
    EXPECT_EQ(clear(10, 5, 0, 0), (std::vector<long>{10, 5, 90, 45, 1}));
    // The part left of and above the origin is cut off and the size shrinks with it: -5 + 10
    // leaves 5 pixels each way.
    EXPECT_EQ(clear(-5, -5, 10, 10), (std::vector<long>{0, 0, 5, 5, 1}));
    // Wholly outside: nothing to clear.
    EXPECT_EQ(clear(200, 0, 10, 10), (std::vector<long>{}));
    // The area ends at -20 + 10 = -10, still left of the window.
    EXPECT_EQ(clear(-20, 0, 10, 10), (std::vector<long>{}));
}

// A large image is fetched from the screen in strips of whole lines and sent piece by piece behind
// one reply header. The client sees a single reply; the recorded GetImage calls show how it was
// cut.
TEST_F(DrawScene, GetImageSendsBoundedStrips) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        // 4000 pixels at 8 bits: two lines (8000 bytes) a strip.
        Response r = Ask(c, GetImage(c, 2, s.pixmap8, 0, 0, 4000, 5, ~0u));
        ASSERT_EQ(r.Type(), 1);
        // Byte 1 of the reply holds the depth of the drawable, and the length at offset 4 counts
        // units of four bytes: 20000 / 4 = 5000.
        EXPECT_EQ(r.b[1], 8);
        EXPECT_EQ(c.o.Get32(r.b, 4), 4000u * 5 / 4);
        EXPECT_EQ(c.o.Get32(r.b, 8), 0u) << "a pixmap has no visual";
        EXPECT_EQ(r.b.size(), 32u + 20000);
        std::vector<screentest::Call> strips = fake.Calls("GetImage");
        ASSERT_EQ(strips.size(), 3u);
        // The arguments are x, y, width, height, format and plane mask. Five lines at two a strip
        // give strips of 2, 2 and 1 lines starting at y 0, 2 and 4.
        EXPECT_EQ(strips[0].args, (std::vector<long>{0, 0, 4000, 2, 2, 0xFFFFFFFFl}));
        EXPECT_EQ(strips[1].args, (std::vector<long>{0, 2, 4000, 2, 2, 0xFFFFFFFFl}));
        EXPECT_EQ(strips[2].args, (std::vector<long>{0, 4, 4000, 1, 2, 0xFFFFFFFFl}));
        // XYPixmap: one plane at a time, the highest first, 500-byte rows.
        fake.Clear();
        // 0x105 has bits 0, 2 and 8. Bit 8 lies outside the pixmap's eight planes and is ignored,
        // so two planes are sent: mask 4 first, then mask 1.
        r = Ask(c, GetImage(c, 1, s.pixmap8, 0, 0, 4000, 5, 0x105));
        ASSERT_EQ(r.Type(), 1);
        // A row of 4000 one-bit pixels is 500 bytes, so the length is 2 * 500 * 5 / 4 = 1250
        // units. Each plane is 2500 bytes and fits one strip.
        EXPECT_EQ(c.o.Get32(r.b, 4), 2u * 500 * 5 / 4);
        strips = fake.Calls("GetImage");
        ASSERT_EQ(strips.size(), 2u);
        EXPECT_EQ(strips[0].args, (std::vector<long>{0, 0, 4000, 5, 1, 4}));
        EXPECT_EQ(strips[1].args, (std::vector<long>{0, 0, 4000, 5, 1, 1}));
        // A window: its visual, and coordinates inside it.
        fake.Clear();
        r = Ask(c, GetImage(c, 2, s.window, 0, 0, 100, 50, ~0u));
        ASSERT_EQ(r.Type(), 1);
        EXPECT_EQ(c.o.Get32(r.b, 8), screentest::FakeScreen::rootVisualId);
        EXPECT_EQ(fake.Count("GetImage"), 1);
        // The root holds its own visual, with no ancestor to inherit one from.
        r = Ask(c, GetImage(c, 2, root->drawable.id, 0, 0, 4, 4, ~0u));
        ASSERT_EQ(r.Type(), 1);
        EXPECT_EQ(c.o.Get32(r.b, 8), screentest::FakeScreen::rootVisualId);
        // A back end without the slot yet answers with zeros.
        auto getImage = fake->GetImageProc;
        // The slot is emptied for one request and restored before the assertions, since a failing
        // ASSERT returns from the test at once and would leave the screen without it.
        fake->GetImageProc = nullptr;
        r = Ask(c, GetImage(c, 2, s.pixmap8, 0, 0, 4, 2, ~0u));
        fake->GetImageProc = getImage;
        ASSERT_EQ(r.Type(), 1);
        // Four pixels by two rows is 8 bytes after the 32-byte header. The size is asserted first
        // because the next check reads byte 32.
        ASSERT_EQ(r.b.size(), 32u + 8);
        EXPECT_EQ(r.b[32], 0);
        clients.clear();
    }
}

// A strip holds at least one line, even when two would be too much. Without that minimum, long
// lines would give strips of zero lines and no progress.
TEST_F(DrawScene, GetImageOfLongLinesSendsALineAStrip) {
    Client &c = Connect(false);
    Quiet(c, CreatePixmap(c, c.Id(1), 8, 9000, 40));
    fake.Clear();
    Response r = Ask(c, GetImage(c, 2, c.Id(1), 0, 0, 9000, 40, ~0u));
    ASSERT_EQ(r.Type(), 1);
    // Forty lines of 9000 bytes make 360000 bytes of data in one reply.
    EXPECT_EQ(r.b.size(), 32u + 9000 * 40);
    std::vector<screentest::Call> strips = fake.Calls("GetImage");
    ASSERT_EQ(strips.size(), 40u);
    // The second argument is the y of the strip. It equals the index, so the lines come in order
    // with no gap or repeat.
    for (size_t i = 0; i < strips.size(); i++) EXPECT_EQ(strips[i].args[1], static_cast<long>(i));
}

// Text items are drawn as they are parsed, so a bad item ends the request with an error but does
// not undo the items before it.
TEST_F(DrawScene, PolyTextKeepsWhatWasDrawnBeforeAnOverrun) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        // "ab" with delta -2, then an item claiming 9 characters where 2 bytes remain.
        Req text(c.o, 74);
        text.C32(s.window).C32(s.gc8).C16(20).C16(30);
        // An item starts with its character count and a signed delta, which moves the pen before
        // drawing: 20 - 2 = 18 is the x expected below.
        text.C8(2).C8(static_cast<uint8_t>(-2)).Str("ab");
        text.C8(9).C8(0).Str("cd");
        Error e = ErrorOf(c, text.Done());
        EXPECT_EQ(e.code, BadLength);
        std::vector<screentest::Call> drawn = OpCalls("PolyText8", s.window);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].args, (std::vector<long>{18, 30, 2}));
        // Two-byte text: one item of two characters, and the request's padding left alone.
        fake.Clear();
        Req wide(c.o, 75);
        // The delta of 3 moves x from 5 to 8. The count is in characters, so 2 stands for four
        // bytes. The string length is passed explicitly because the text contains zero bytes,
        // which would otherwise end it.
        wide.C32(s.window).C32(s.gc8).C16(5).C16(6).C8(2).C8(3).Str(std::string("\0A\0B", 4));
        Quiet(c, wide.Done());
        drawn = OpCalls("PolyText16", s.window);
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].args, (std::vector<long>{8, 6, 2}));
        fake.Clear();
        // For ImageText8 the string length travels in the request's second byte, so there are no
        // item headers.
        Quiet(c, Req(c.o, 76, 3).C32(s.window).C32(s.gc8).C16(1).C16(2).Str("xyz").Done());
        EXPECT_EQ(fake.Count("ImageText8"), 1);
        clients.clear();
    }
}

// -logstrings traces each text request with the GC values that decide its look, and each
// 8-bit string with its delta.
TEST_F(DrawScene, TextRequestsAreTracedWhileLogStringsIsOn) {
    Client &c = Connect(false);
    Scene s = Make(c);
    // The flag is a global, switched on only after the scene is built so that the log holds the
    // text requests alone.
    logStrings = 1;
    testing::internal::CaptureStderr();
    Req text(c.o, 74);
    text.C32(s.window).C32(s.gc8).C16(20).C16(30).C8(2).C8(3).Str("ab");
    Quiet(c, text.Done());
    Quiet(c, Req(c.o, 76, 3).C32(s.window).C32(s.gc8).C16(1).C16(2).Str("xyz").Done());
    Quiet(c, Req(c.o, 77, 1).C32(s.window).C32(s.gc8).C16(4).C16(5).Str(std::string("\0A", 2))
                 .Done());
    // Capturing ends and the flag is reset before the first check, so failure messages reach the
    // real stderr and tracing does not leak into later tests.
    const std::string log = testing::internal::GetCapturedStderr();
    logStrings = 0;
    EXPECT_NE(log.find("ProcPolyText8 0x"), std::string::npos) << log;
    EXPECT_NE(log.find(" 20,30 GC( 0 3 -1 "), std::string::npos) << log;
    // The string line shows the x before the delta is applied, 20, followed by the delta 3, and
    // not their sum.
    EXPECT_NE(log.find(" 20 3 >ab<\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 1,2 GC( 0 3 -1 "), std::string::npos) << log;
    EXPECT_NE(log.find(")>xyz<\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ProcImageText16 0x"), std::string::npos) << log;
    // Off again: nothing more.
    testing::internal::CaptureStderr();
    // The first text request is sent again unchanged, so the flag is the only difference between
    // the traced and the silent run.
    Quiet(c, text.Done());
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("ProcPolyText8"), std::string::npos);
}

TEST_F(DrawScene, CursorsFromBitmapsAndBestSizes) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        Scene s = Make(c);
        const uint32_t mask = c.Id(10), withMask = c.Id(11), bare = c.Id(12);
        // The mask has the 16x16 size of pixmap1; a mask of another size is refused with BadMatch.
        Quiet(c, CreatePixmap(c, mask, 1, 16, 16));
        fake.Clear();
        // The hot spot at the last pixel is on the image.
        Quiet(c, CreateCursor(c, withMask, s.pixmap1, mask, 15, 15));
        // A mask id of 0 stands for no mask and is not looked up as a pixmap.
        Quiet(c, CreateCursor(c, bare, s.pixmap1, 0, 0, 0));
        EXPECT_EQ(fake.Count("RealizeCursor"), 2);
        // Source and mask are read as one plane of bits each; a missing mask is all ones.
        std::vector<screentest::Call> reads = fake.Calls("GetImage");
        // Three reads for two cursors: source and mask for the first, the source alone for the
        // second.
        ASSERT_EQ(reads.size(), 3u);
        for (const screentest::Call &r : reads)
            EXPECT_EQ(r.args, (std::vector<long>{0, 0, 16, 16, 1, 1}));
        auto *cursor = static_cast<CursorPtr>(LookupResourceByType(withMask, RT_CURSOR));
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->bits->xhot, 15);
        EXPECT_EQ(cursor->foreRed, 0xFFFF);
        EXPECT_EQ(cursor->backBlue, 0xFFFF);
        auto *plain = static_cast<CursorPtr>(LookupResourceByType(bare, RT_CURSOR));
        ASSERT_NE(plain, nullptr);
        // With no mask given, each mask bit is set, so the whole source rectangle is painted.
        EXPECT_EQ(plain->bits->mask[0], 0xFF);
        // The six values are the foreground's red, green and blue, then the background's.
        // Recoloring changes the existing record in place, so the pointer fetched earlier sees
        // foreGreen 2 and backBlue 6.
        Quiet(c, Req(c.o, 96).C32(withMask).C16(1).C16(2).C16(3).C16(4).C16(5).C16(6).Done());
        EXPECT_EQ(cursor->foreGreen, 2);
        EXPECT_EQ(cursor->backBlue, 6);
        // Request 95 frees the cursor, so plain must not be read after this; only its id is looked
        // up again.
        Quiet(c, Req(c.o, 95).C32(bare).Done());
        EXPECT_EQ(LookupResourceByType(bare, RT_CURSOR), nullptr);

        // Each class is asked of the screen, an InputOnly window answers for cursors.
        const uint32_t inputOnly = c.Id(13);
        Quiet(c, CreateWindow(c, inputOnly, root->drawable.id, 0, 0, 5, 5, 2));
        // The classes are cursor, tile and stipple in that order. The answer at offsets 8 and 10
        // equals the size asked for, and the recorded call shows that class, width and height were
        // passed on to the screen.
        for (int cls : {0, 1, 2}) {
            fake.Clear();
            Response r = Ask(c, Req(c.o, 97, static_cast<uint8_t>(cls)).C32(s.window).C16(33)
                                    .C16(44).Done());
            ASSERT_EQ(r.Type(), 1);
            EXPECT_EQ(c.o.Get16(r.b, 8), 33u);
            EXPECT_EQ(c.o.Get16(r.b, 10), 44u);
            std::vector<screentest::Call> asked = fake.Calls("QueryBestSize");
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].args, (std::vector<long>{cls, 33, 44}));
        }
        // Class 0 needs no drawable contents, so an InputOnly window is accepted here, while the
        // error table expects BadMatch for a tile on the same kind of window.
        Response r = Ask(c, Req(c.o, 97, 0).C32(inputOnly).C16(16).C16(16).Done());
        EXPECT_EQ(r.Type(), 1);
        clients.clear();
    }
}

} // namespace
