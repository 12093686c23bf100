// Colour requests from raw clients of both byte orders against the real colormap layer on
// the recording screen: named colours in any case, cells stored and read back, and the
// counts that are refused before any list is sized.
#include <string>
#include <vector>

#include "osint.h"
#include "raw_request_fixture.h"

using namespace rawreq;

namespace {

// Each test gets its own two-entry colour database on top of the base fixture's server state. The
// database is global, so TearDown frees it before the base class takes the rest down.
class ColourRequestsTest : public RawRequestTest {
protected:
    void SetUp() override {
        RawRequestTest::SetUp();
        // Each line holds red, green and blue from 0 to 255, then tabs and the name. Only red and
        // blue exist, so a lookup of any other name must fail.
        const std::string names = "255   0   0\t\tred\n  0   0 255\t\tblue\n";
        ASSERT_EQ(LoadColorText(names.data(), names.size()), 0);
    }
    void TearDown() override {
        FreeColorDatabase();
        RawRequestTest::TearDown();
    }
    // AllocNamedColor (85) and LookupColor (92) share this layout: the map, the name's length, two
    // unused bytes, then the name. One builder therefore serves both.
    Bytes Named(Client &c, uint8_t major, uint32_t map, const std::string &name) {
        return Req(c.o, major).C32(map).C16(static_cast<unsigned>(name.size())).C16(0).Str(name)
            .Done();
    }
};

TEST_F(ColourRequestsTest, NamedColoursCellsAndTheirErrors) {
    for (bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "B" : "l");
        Client &c = Connect(msb);
        const uint32_t map = c.Id(1);
        // The data byte 0 asks CreateColormap for a map with no cells allocated, which leaves
        // cells free for the AllocColorCells request below.
        Quiet(c, Req(c.o, 78, 0)
                     .C32(map)
                     .C32(root->drawable.id)
                     .C32(screentest::FakeScreen::rootVisualId)
                     .Done());
        // The name is found whatever its case.
        Response r = Ask(c, Named(c, 85, map, "ReD"));
        ASSERT_EQ(r.Type(), 1);
        // A database component of 255 is widened by a shift, 255 << 8 = 0xFF00, and is not spread
        // to 0xFFFF.
        EXPECT_EQ(c.o.Get16(r.b, 12), 0xFF00u);
        EXPECT_EQ(c.o.Get16(r.b, 14), 0u);
        EXPECT_EQ(c.o.Get16(r.b, 16), 0u);
        r = Ask(c, Named(c, 92, map, "BLUE"));
        ASSERT_EQ(r.Type(), 1);
        // LookupColor's reply has no pixel, so its exact colour starts at byte 8 and blue is at
        // 12. In the AllocNamedColor reply above, byte 12 is exact red.
        EXPECT_EQ(c.o.Get16(r.b, 12), 0xFF00u) << "exact blue";

        // A writable cell: stored, then read back with a pixel of another cell.
        r = Ask(c, Req(c.o, 86, 0).C32(map).C16(1).C16(0).Done());
        ASSERT_EQ(r.Type(), 1);
        ASSERT_EQ(c.o.Get16(r.b, 8), 1u);
        // The reply's pixel list starts right after the 32-byte header.
        const uint32_t cell = static_cast<uint32_t>(c.o.Get32(r.b, 32));
        // One 12-byte item: pixel, three 16-bit components, flags and a pad byte. Flags 7 = 1 + 2
        // + 4 store red, green and blue together.
        Quiet(c, Req(c.o, 89).C32(map).C32(cell).C16(0x1111).C16(0x2222).C16(0x3333).C8(7).C8(0)
                     .Done());
        r = Ask(c, Req(c.o, 91).C32(map).C32(cell).Done());
        ASSERT_EQ(r.Type(), 1);
        ASSERT_EQ(c.o.Get16(r.b, 8), 1u);
        EXPECT_EQ(c.o.Get16(r.b, 32), 0x1111u);
        EXPECT_EQ(c.o.Get16(r.b, 34), 0x2222u);
        EXPECT_EQ(c.o.Get16(r.b, 36), 0x3333u);

        struct Case {
            const char *what;
            Bytes request;
            int code;
            long badValue; // checked unless -1
        };
        // The counts are far beyond what the map can give, so each must end in an error reply. The
        // StoreColors list is 4 + 3 * 4 = 16 bytes, one 12-byte item and a 4-byte remainder. The
        // bad QueryColors list starts with a valid cell, so the error must name the second pixel,
        // 4096.
        const std::vector<Case> cases = {
            {"AllocNamedColor unknown name", Named(c, 85, map, "nosuch"), BadName, -1},
            {"AllocColorCells no colours", Req(c.o, 86).C32(map).C16(0).C16(1).Done(), BadValue,
             0},
            {"AllocColorCells more colours than the map",
             Req(c.o, 86).C32(map).C16(60000).C16(0).Done(), BadAlloc, -1},
            {"AllocColorCells more planes than the depth",
             Req(c.o, 86).C32(map).C16(1).C16(9).Done(), BadAlloc, -1},
            {"AllocColorPlanes more colours than the map",
             Req(c.o, 87).C32(map).C16(65535).C16(0).C16(0).C16(0).Done(), BadAlloc,
             -1},
            {"StoreColors a 16-byte item list",
             Req(c.o, 89).C32(map).C32(cell).C32(0).C32(0).C32(0).Done(), BadLength, -1},
            {"QueryColors a pixel past the map", Req(c.o, 91).C32(map).C32(cell).C32(4096).Done(),
             BadValue, 4096},
            {"QueryColors no map", Req(c.o, 91).C32(c.Id(9)).Done(), BadColor, c.Id(9)},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            Error e = ErrorOf(c, k.request);
            EXPECT_EQ(e.code, k.code);
            if (k.badValue >= 0) {
                EXPECT_EQ(e.badValue, static_cast<uint32_t>(k.badValue));
            }
        }
        // The next byte order connects a client of its own. The reference c must not be used after
        // this.
        clients.clear();
    }
}

} // namespace
