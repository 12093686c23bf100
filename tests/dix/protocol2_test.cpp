// Core requests of GCs, pixmaps, colormaps and the server-wide settings, checked by raw
// loopback clients of both byte orders against what real clients rely on: each enumerated
// value's range, depth and screen matches, cell ownership, and the replies' fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core_devices.h"
#include "gc.h"
#include "input.h"
#include "osint.h"
#include "raw_request_fixture.h"

// Each test connects one client, in the byte order the test parameter gives, and talks to the
// server in requests assembled word by word with Req. SetUp first prepares an 8-bit StaticColor
// visual, the core devices, a mapped window, two pixmaps and two GCs of depths 8 and 1, and a
// small colour database, so that a test can pair a good resource with one of the wrong depth or
// type. Tables of requests that must fail come first in a test, and requests on the same resources
// that must succeed follow. The stub below tells its callers that no message is waiting.
Bool hvMessagePending() {
    return FALSE;
}

namespace {

using namespace rawreq;

// Created in SetUp as a visual id and then named in CreateColormap requests; it has to differ from
// the root visual's id, because the colormap test needs one map of each kind.
constexpr uint32_t StaticVisual = 0x22;

// The bool parameter is the client's byte order, true for most significant byte first. GoogleTest
// builds a new fixture for each test and parameter, so resources made by one test are not seen by
// the next.
class Protocol2Test : public RawRequestTest, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // The visual is added before the base SetUp runs, so it is already in place for whatever
        // that sets up.
        fake.AddVisual(8, StaticVisual, 2); // StaticColor beside the PseudoColor root visual
        RawRequestTest::SetUp();
        ASSERT_TRUE(coredevices::Start(root));
        Client &c = Connect(GetParam());
        cl = &c;
        // An X client picks its own resource ids, so the numbers can be fixed here before the
        // requests that create the resources are sent.
        win = c.Id(1);
        pix8 = c.Id(2);
        pix1 = c.Id(3);
        gc8 = c.Id(4);
        gc1 = c.Id(5);
        // The window's x of 10 matters later: the QueryPointer check expects root and window
        // coordinates to differ by exactly that much.
        Quiet(c, CreateWindow(c, win, root->drawable.id, 10, 20, 100, 50));
        Quiet(c, Req(c.o, 8).C32(win).Done());
        Quiet(c, CreatePixmap(c, pix8, 8, 16, 16));
        Quiet(c, CreatePixmap(c, pix1, 1, 16, 16));
        // A GC takes its depth from the drawable named at its creation, so gc8 serves depth 8 and
        // gc1 depth 1. The BadMatch rows for tiles and CopyGC rest on this difference.
        Quiet(c, CreateGC(c, gc8, pix8));
        Quiet(c, CreateGC(c, gc1, pix1));
        // Each line holds red, green and blue from 0 to 255, then the name after tabs. The
        // colormap test looks up DarkRed and blue with other capitals.
        const std::string names = "139   0   0\t\tdark red\n139   0   0\t\tDarkRed\n"
                                  "  0   0 255\t\tblue\n";
        ASSERT_EQ(LoadColorText(names.data(), names.size()), 0);
    }
    // The order counts: the clients' connections close first, the cursor is released before the
    // base TearDown, and the devices stop only after it, so they still exist while the base
    // fixture takes the server state down.
    void TearDown() override {
        FreeColorDatabase();
        clients.clear();
        coredevices::ReleaseCursor();
        RawRequestTest::TearDown();
        coredevices::Stop();
    }
    // Builds CreateGC (55) or ChangeGC (56); the drawable is written for 55 and ignored otherwise.
    // The values must be given one per mask bit, lowest bit first, or the length will not fit the
    // mask. ChangeGC of function 16 becomes four words: header, GC id, mask 0x1, value 16.
    Bytes GC(uint8_t major, uint32_t id, uint32_t drawable, Mask mask,
             const std::vector<uint32_t> &values) {
        Req r(cl->o, major);
        r.C32(id);
        if (major == 55) r.C32(drawable);
        r.C32(mask);
        for (uint32_t v : values) r.C32(v);
        return r.Done();
    }
    Bytes ChangeGC(uint32_t id, Mask mask, uint32_t value) { return GC(56, id, 0, mask, {value}); }
    uint32_t U32(const Response &r, size_t off) const {
        return static_cast<uint32_t>(cl->o.Get32(r.b, off));
    }
    unsigned U16(const Response &r, size_t off) const { return cl->o.Get16(r.b, off); }
    

    Client *cl = nullptr;
    uint32_t win = 0, pix8 = 0, pix1 = 0, gc8 = 0, gc1 = 0;
};

// Bool yields false and true, so each TEST_P here runs twice; the suffix in the test name tells
// which byte order failed.
INSTANTIATE_TEST_SUITE_P(ByteOrders, Protocol2Test, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &i) {
                             return i.param ? "MsbFirst" : "LsbFirst";
                         });

// The enumerated rows use the first value past the end of the range: function runs from 0 to 15,
// so 16 is sent, and line-style from 0 to 2, so 3 is sent. BadValue must hand back the offending
// value itself.
TEST_P(Protocol2Test, GCValuesOutOfRangeAndDrawablesOfTheWrongDepth) {
    Client &c = *cl;
    // The id fresh must stay unused until the final check, which proves that failed CreateGCs left
    // nothing under it. fresh2 has the same depth as gc8, so that the CopyGC with a bad mask fails
    // for its mask and not for a depth mismatch.
    const uint32_t fresh = c.Id(40), fresh2 = c.Id(41);
    Quiet(c, CreateGC(c, fresh2, pix8));
    // The mask 0x800000 is the bit just above arc-mode (0x400000), the highest one the protocol
    // defines. AnyBadValue marks rows whose bad-value field is not compared.
    ExpectErrors(c, {
        {"function 16", ChangeGC(gc8, 0x1, 16), BadValue, 16},
        {"line-style 3", ChangeGC(gc8, 0x20, 3), BadValue, 3},
        {"cap-style 4", ChangeGC(gc8, 0x40, 4), BadValue, 4},
        {"join-style 3", ChangeGC(gc8, 0x80, 3), BadValue, 3},
        {"fill-style 4", ChangeGC(gc8, 0x100, 4), BadValue, 4},
        {"fill-rule 2", ChangeGC(gc8, 0x200, 2), BadValue, 2},
        {"subwindow-mode 2", ChangeGC(gc8, 0x8000, 2), BadValue, 2},
        {"graphics-exposures 2", ChangeGC(gc8, 0x10000, 2), BadValue, 2},
        {"arc-mode 2", ChangeGC(gc8, 0x400000, 2), BadValue, 2},
        {"dashes 0", ChangeGC(gc8, 0x200000, 0), BadValue, 0},
        {"unknown mask bit", GC(56, gc8, 0, 0x800000, {0}), BadValue, AnyBadValue},
        {"tile of depth 1", ChangeGC(gc8, 0x400, pix1), BadMatch, AnyBadValue},
        {"stipple of depth 8", ChangeGC(gc8, 0x800, pix8), BadMatch, AnyBadValue},
        {"clip-mask of depth 8", ChangeGC(gc8, 0x80000, pix8), BadMatch, AnyBadValue},
        {"tile not a pixmap", ChangeGC(gc8, 0x400, win), BadPixmap, win},
        {"font not a font", ChangeGC(gc8, 0x4000, win), BadFont, win},
        {"CreateGC bad value", GC(55, fresh, pix8, 0x20, {7}), BadValue, 7},
        {"CreateGC bad drawable", GC(55, fresh, c.Id(99), 0, {}), BadDrawable, c.Id(99)},
        {"CreateGC id in use", GC(55, gc1, pix8, 0, {}), BadIDChoice, gc1},
        {"CopyGC of another depth", Req(c.o, 57).C32(gc8).C32(gc1).C32(0x1).Done(), BadMatch, AnyBadValue},
        {"CopyGC bad mask", Req(c.o, 57).C32(gc8).C32(fresh2).C32(0x800000).Done(), BadValue, AnyBadValue},
        {"CopyGC bad gc", Req(c.o, 57).C32(c.Id(98)).C32(gc8).C32(0x1).Done(), BadGC, c.Id(98)},
        {"SetDashes none", Req(c.o, 58).C32(gc8).C16(0).C16(0).Done(), BadValue, AnyBadValue},
        {"SetDashes a zero",
         Req(c.o, 58).C32(gc8).C16(0).C16(2).C8(3).C8(0).Done(), BadValue, 0},
        {"SetClipRectangles ordering 4",
         Req(c.o, 59, 4).C32(gc8).C16(0).C16(0).Done(), BadValue, 4},
    });
    // The failed CreateGCs left no GC behind.
    EXPECT_EQ(ErrorOf(c, ChangeGC(fresh, 0x4, 1)).code, BadGC);
}

// The recording GC procedures keep no clip: the rectangle list they are given goes.
int DropClip(GCPtr gc, int kind, pointer value, int n) {
    // The rectangle list is handed over with the call, so it has to be released here once the
    // recording procedure has seen it. The kinds from CT_UNSORTED upwards are rectangle lists; the
    // lower ones, such as a pixmap clip, must not go to xrelease.
    int rc = screentest::recordingGCFuncs.ChangeClipProc(gc, kind, value, n);
    if (kind >= CT_UNSORTED) xrelease(value);
    return rc;
}

TEST_P(Protocol2Test, ClipRectanglesMustBeInTheOrderClaimed) {
    Client &c = *cl;
    // The table is static because the GC keeps pointing at it after the test body returns, until
    // the GC itself is destroyed during tear-down.
    static GCFuncTable funcs = screentest::recordingGCFuncs;
    funcs.ChangeClipProc = DropClip;
    static_cast<GCPtr>(LookupResourceByType(gc8, RT_GC))->funcs = &funcs;
    // Builds SetClipRectangles with clip origin 0,0. The ordering travels in the request's data
    // byte: 0 UnSorted, 1 YSorted, 2 YXSorted, 3 YXBanded. Four numbers make one rectangle: x, y,
    // width, height.
    auto rects = [&](int ordering, const std::vector<int> &xywh) {
        Req r(c.o, 59, static_cast<uint8_t>(ordering));
        r.C32(gc8).C16(0).C16(0);
        for (int v : xywh) r.C16(static_cast<uint16_t>(v));
        return r.Done();
    };
    // Two bands, the lower one first; two boxes of a band out of x order; overlapping boxes
    // of unequal heights in one claimed band.
    const std::vector<int> yUnsorted{0, 20, 5, 5, 0, 0, 5, 5};
    // Both boxes start at y 0, so the list is sorted by y and ordering 1 accepts it, but x goes
    // from 20 down to 0, which orderings 2 and 3 refuse.
    const std::vector<int> xUnsorted{20, 0, 5, 5, 0, 0, 5, 5};
    // Both boxes start at y 0 with x rising from 0 to 10, which satisfies YXSorted. Their heights
    // are 5 and 8, and YXBanded demands one height within a band, so only ordering 3 fails.
    const std::vector<int> unevenBand{0, 0, 5, 5, 10, 0, 5, 8};
    // A code of -1 stands for no error. The boxes are held by reference, so the vectors above must
    // outlive the rows.
    struct Row {
        int ordering;
        const std::vector<int> &boxes;
        int code;
    } rows[] = {
        {0, yUnsorted, -1},         {1, yUnsorted, BadMatch}, {2, yUnsorted, BadMatch},
        {3, yUnsorted, BadMatch},   {0, xUnsorted, -1},       {1, xUnsorted, -1},
        {2, xUnsorted, BadMatch},   {3, xUnsorted, BadMatch}, {2, unevenBand, -1},
        {3, unevenBand, BadMatch},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << "ordering " << row.ordering << " boxes "
                                        << row.boxes[0] << "," << row.boxes[1]);
        EXPECT_EQ(ErrorOf(c, rects(row.ordering, row.boxes)).code, row.code);
    }
}

TEST_P(Protocol2Test, PixmapDepthsAndSizes) {
    Client &c = *cl;
    const uint32_t p = c.Id(50);
    // No row succeeds in creating a pixmap, so the same id p can be used again in the next one.
    ExpectErrors(c, {
        {"depth 0", CreatePixmap(c, p, 0, 4, 4), BadValue, 0},
        {"depth 7", CreatePixmap(c, p, 7, 4, 4), BadValue, 7},
        {"depth 24", CreatePixmap(c, p, 24, 4, 4), BadValue, 24},
        {"width 0", CreatePixmap(c, p, 8, 0, 4), BadValue, 0},
        {"height 0", CreatePixmap(c, p, 8, 4, 0), BadValue, 0},
        {"drawable bad",
         Req(c.o, 53, 8).C32(p).C32(c.Id(97)).C16(4).C16(4).Done(), BadDrawable, c.Id(97)},
        {"FreePixmap of a window", Req(c.o, 54).C32(win).Done(), BadPixmap, win},
    });
    // GetGeometry of a pixmap: root, depth, size, no position or border.
    Response g = Ask(c, Req(c.o, 14).C32(pix1).Done());
    // A reply has type 1. The assertion ends the test on an error, before the reads of reply
    // fields below.
    ASSERT_EQ(g.Type(), 1);
    EXPECT_EQ(g.b[1], 1);
    EXPECT_EQ(U32(g, 8), root->drawable.id);
    EXPECT_EQ(U16(g, 12), 0u);
    EXPECT_EQ(U16(g, 14), 0u);
    EXPECT_EQ(U16(g, 16), 16u);
    EXPECT_EQ(U16(g, 18), 16u);
    EXPECT_EQ(U16(g, 20), 0u);
    // A pixmap is no window.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 40).C32(pix8).C32(root->drawable.id).C32(0).Done()).code,
              BadWindow);
}

// Runs one story on two maps: the static one gives out read-only cells and refuses changes, while
// the dynamic one tracks which client holds which cell. Later steps depend on the cells that
// earlier ones allocated or freed.
TEST_P(Protocol2Test, ColormapsOfStaticAndDynamicVisuals) {
    Client &c = *cl;
    // The id other is used in creations that must fail and must still be free at the end, where
    // CopyColormapAndFree makes its new map under it.
    const uint32_t pseudo = c.Id(60), stat = c.Id(61), other = c.Id(62);
    // The window only tells the server which screen the map is for. alloc is 0 for None and 1 for
    // All; All needs writable cells, which a static visual cannot offer.
    auto create = [&](uint32_t id, int alloc, uint32_t visual) {
        return Req(c.o, 78, static_cast<uint8_t>(alloc)).C32(id).C32(win).C32(visual).Done();
    };
    ExpectErrors(c, {
        {"alloc All on a static visual", create(other, 1, StaticVisual), BadMatch,
         AnyBadValue},
        {"alloc 2", create(other, 2, screentest::FakeScreen::rootVisualId), BadValue, 2},
        {"visual unknown", create(other, 0, 0x77), BadValue, 0x77},
    });
    Quiet(c, create(pseudo, 0, screentest::FakeScreen::rootVisualId));
    Quiet(c, create(stat, 0, StaticVisual));

    // AllocColor on a static map: the nearest cell, read-only; StoreColors there BadAccess.
    Response a = Ask(c, Req(c.o, 84).C32(stat).C16(0xFFFF).C16(0).C16(0).C16(0).Done());
    ASSERT_EQ(a.Type(), 1);
    // In the AllocColor reply the colour actually given sits at offsets 8 to 12 and the pixel at
    // 16.
    const uint32_t red = U32(a, 16);
    // A StoreColors item is a pixel, three 16-bit intensities and a flag byte; 7 asks for red,
    // green and blue together.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 89).C32(stat).C32(red).C16(0).C16(0).C16(0).C8(7).C8(0).Done())
                  .code,
              BadAccess);
    // Cells cannot be allocated on a static map.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 86, 0).C32(stat).C16(1).C16(0).Done()).code, BadAlloc);
    // On the dynamic map: a read-only cell is no writable one, a free cell no one's.
    Response b = Ask(c, Req(c.o, 84).C32(pseudo).C16(0x1234).C16(0x5678).C16(0x9ABC).C16(0).Done());
    ASSERT_EQ(b.Type(), 1);
    const uint32_t shared = U32(b, 16);
    EXPECT_EQ(U16(b, 8), 0x1234u);
    // shared ^ 1 flips the lowest bit, which gives a neighbouring pixel still inside the map that
    // this client has not allocated. That separates BadAccess from the BadValue that a pixel
    // beyond the 256 cells, such as 300 or 4096, gets.
    ExpectErrors(c, {
        {"StoreColors on a shared cell",
         Req(c.o, 89).C32(pseudo).C32(shared).C16(0).C16(0).C16(0).C8(7).C8(0).Done(),
         BadAccess, AnyBadValue},
        {"FreeColors of a cell not ours",
         Req(c.o, 88).C32(pseudo).C32(0).C32(shared ^ 1).Done(), BadAccess, shared ^ 1},
        {"FreeColors past the map", Req(c.o, 88).C32(pseudo).C32(0).C32(4096).Done(), BadValue,
         4096},
        {"QueryColors past the map", Req(c.o, 91).C32(pseudo).C32(300).Done(), BadValue, 300},
        {"AllocColorCells none", Req(c.o, 86, 0).C32(pseudo).C16(0).C16(0).Done(), BadValue, 0},
        {"AllocColorPlanes none",
         Req(c.o, 87, 0).C32(pseudo).C16(0).C16(1).C16(1).C16(1).Done(), BadValue, 0},
        {"LookupColor unknown", Req(c.o, 92).C32(pseudo).C16(5).C16(0).Str("nosuc").Done(),
         BadName, AnyBadValue},
        {"AllocColor bad map", Req(c.o, 84).C32(win).C16(0).C16(0).C16(0).C16(0).Done(),
         BadColor, win},
    });
    // The client holds this shared cell through its own AllocColor, so freeing it is allowed.
    Quiet(c, Req(c.o, 88).C32(pseudo).C32(0).C32(shared).Done());
    // Too many cells for the map.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 86, 0).C32(pseudo).C16(257).C16(0).Done()).code, BadAlloc);
    // One colour with 4 red, 4 green and 4 blue planes needs 12 plane bits, more than a pixel of
    // depth 8 has.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 87, 0).C32(pseudo).C16(1).C16(4).C16(4).C16(4).Done()).code,
              BadAlloc);

    // LookupColor ignores case; its exact and visual colours (the database's 8-bit values
    // times 256).
    Response l = Ask(c, Req(c.o, 92).C32(pseudo).C16(7).C16(0).Str("DarkRED").Done());
    ASSERT_EQ(l.Type(), 1);
    // The database gives red as 139, which is 0x8B, and so 0x8B00 on the 16-bit scale. Exact red
    // is at offset 8 and exact green at 10.
    EXPECT_EQ(U16(l, 8), 0x8B00u);
    EXPECT_EQ(U16(l, 10), 0u);
    Response n = Ask(c, Req(c.o, 85).C32(pseudo).C16(4).C16(0).Str("Blue").Done());
    // AllocNamedColor answers with the pixel first, so its exact colour starts at offset 12 and
    // the visual one at 18, unlike in the LookupColor reply.
    ASSERT_EQ(n.Type(), 1);
    EXPECT_EQ(U16(n, 16), 0xFF00u); // exact blue
    EXPECT_EQ(U16(n, 22), 0xFF00u); // visual blue

    // CopyColormapAndFree: the new map keeps this client's cells; the old one gives them up.
    Response d = Ask(c, Req(c.o, 84).C32(pseudo).C16(1).C16(2).C16(3).C16(0).Done());
    const uint32_t cell = U32(d, 16);
    Quiet(c, Req(c.o, 80).C32(other).C32(pseudo).Done());
    // The copy took the allocation along, so the same free request fails with BadAccess on the old
    // map and succeeds on the new one.
    EXPECT_EQ(ErrorOf(c, Req(c.o, 88).C32(pseudo).C32(0).C32(cell).Done()).code, BadAccess);
    Quiet(c, Req(c.o, 88).C32(other).C32(0).C32(cell).Done());
}

} // namespace

namespace {

TEST_P(Protocol2Test, AtomsExtensionsAndServerWideRequests) {
    Client &c = *cl;
    // The extensions are started before SHAPE is asked for further down.
    StartExtensions();
    // Bell's percentage is a signed byte from -100 to 100. The -101 is sent as 0x9B and must come
    // back sign-extended to 32 bits, as 0xFFFFFF9B.
    ExpectErrors(c, {
        {"GetAtomName None", Req(c.o, 17).C32(0).Done(), BadAtom, 0},
        {"GetAtomName unknown", Req(c.o, 17).C32(0xFFFFFF).Done(), BadAtom, 0xFFFFFF},
        {"InternAtom only-if-exists 2", Req(c.o, 16, 2).C16(1).C16(0).Str("A").Done(), BadValue,
         2},
        {"Bell 101", Req(c.o, 104, 101).Done(), BadValue, 101},
        {"Bell -101", Req(c.o, 104, static_cast<uint8_t>(-101)).Done(), BadValue,
         static_cast<uint32_t>(-101)},
        {"SetCloseDownMode 3", Req(c.o, 112, 3).Done(), BadValue, 3},
        {"KillClient of no resource", Req(c.o, 113).C32(c.Id(77)).Done(), BadValue, c.Id(77)},
        {"ChangeHosts mode 2", Req(c.o, 109, 2).C8(0).C8(0).C16(4).C32(0x0100007F).Done(),
         BadValue, 2},
        {"NoOperation of length 0", Req(c.o, 127).Done(0), BadLength, AnyBadValue},
    });
    // An atom that does not exist is None when only an existing one is asked for.
    Response a = Ask(c, Req(c.o, 16, 1).C16(13).C16(0).Str("NO_SUCH_ATOM_").Done());
    ASSERT_EQ(a.Type(), 1);
    EXPECT_EQ(U32(a, 8), 0u);
    // NoOperation of any length, AllTemporary with nobody retained: nothing.
    Quiet(c, Req(c.o, 127).C32(1).C32(2).C32(3).Done());
    // KillClient with resource 0 means AllTemporary, so the zero is not looked up as an id and
    // brings no BadValue.
    Quiet(c, Req(c.o, 113).C32(0).Done());
    Quiet(c, Req(c.o, 112, 2).Done());

    // SHAPE by its exact name only; ListExtensions names it.
    Response q = Ask(c, Req(c.o, 98).C16(5).C16(0).Str("SHAPE").Done());
    ASSERT_EQ(q.Type(), 1);
    EXPECT_EQ(q.b[8], 1);
    // Extensions get major opcodes from 128 up; the lower ones belong to the core protocol.
    EXPECT_GE(q.b[9], 128);
    Response lower = Ask(c, Req(c.o, 98).C16(5).C16(0).Str("shape").Done());
    ASSERT_EQ(lower.Type(), 1);
    EXPECT_EQ(lower.b[8], 0);
    Response list = Ask(c, Req(c.o, 99).Done());
    ASSERT_EQ(list.Type(), 1);
    std::vector<std::string> names;
    // The count is in byte 1 and the names start at byte 32, each behind its own length byte:
    // SHAPE takes 1 + 5 bytes, so a name at 32 is followed by one at 38. The size test stops the
    // walk should the count promise more than arrived.
    for (size_t at = 32, k = 0; k < list.b[1] && at < list.b.size(); k++) {
        names.emplace_back(reinterpret_cast<const char *>(&list.b[at + 1]), list.b[at]);
        at += 1 + list.b[at];
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "SHAPE"), names.end());

    // QueryPointer relative to a window: the root, same screen, window coordinates.
    Response p = Ask(c, Req(c.o, 38).C32(win).Done());
    ASSERT_EQ(p.Type(), 1);
    EXPECT_EQ(p.b[1], 1);
    EXPECT_EQ(U32(p, 8), root->drawable.id);
    // Coordinates are signed 16-bit fields, so the cast keeps positions left of the window
    // negative.
    const int rootX = static_cast<int16_t>(U16(p, 16)), winX = static_cast<int16_t>(U16(p, 20));
    EXPECT_EQ(rootX - winX, 10);
    // GetMotionEvents with the start after the stop: no events.
    Response m = Ask(c, Req(c.o, 39).C32(win).C32(2000).C32(1000).Done());
    ASSERT_EQ(m.Type(), 1);
    EXPECT_EQ(U32(m, 8), 0u);
}

} // namespace
