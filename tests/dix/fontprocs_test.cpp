// The font and font-path request handlers, given requests as a client sends them.
#include <cstring>
#include <string>
#include <vector>

#include "atom.h"
#include "font.h"
#include "gcfont_fixture.h"

namespace {

using gcfonttest::Request;
using gcfonttest::Stage;

// Runs the font and font-path request handlers against a real font directory and checks the
// returned status, the client's badValue and the bytes of the reply. Each test builds a Request,
// passes it to a handler through Run and collects any reply with Sent. SetUp gives every test the
// same one-directory font path, and resources opened through the shared client stay in place from
// one step of a test to the next.
class FontProcsTest : public Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        InitAtomTable();
        StartFontLayer();
        // A fatal failure here makes googletest skip the test body, so no test runs without a font
        // path.
        ASSERT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the dix state is reset while the font layer is still up.
        dixtest::ResetDix();
        StopFontLayer();
        Stage::TearDown();
    }
    // A length of -1 leaves the request's own length in place; other values let a test state a
    // wrong one. The client keeps pointing at the request's data after the call.
    int Run(RequestProc proc, Request &r, int length = -1) {
        client->requestData = r.Done(length);
        return proc(client);
    }
    std::vector<uint8_t> Sent() {
        // Copies, then clears, so each call returns only what was sent since the previous one.
        std::vector<uint8_t> out = dixtest::Output(client);
        dixtest::Output(client).clear();
        return out;
    }
    Request OpenRequest(XID id, const std::string &name) {
        Request r(45);
        // The name's byte count goes into 16 bits, so a name must stay under 65536 bytes.
        r.U32(id).U16(static_cast<CARD16>(name.size())).U16(0).Text(name);
        return r;
    }
};

TEST_F(FontProcsTest, OpenAndCloseFont) {
    Request good = OpenRequest(ClientId(1), "fixed");
    EXPECT_EQ(Run(ProcOpenFont, good), Success);
    EXPECT_NE(LookupResourceByType(ClientId(1), RT_FONT), nullptr);

    Request shortOne = OpenRequest(ClientId(2), "fixed");
    EXPECT_EQ(Run(ProcOpenFont, shortOne, 2), BadLength);
    // Id 2 can be used again because the rejected request created nothing.
    Request longer = OpenRequest(ClientId(2), "fixed");
    longer.U32(0);
    EXPECT_EQ(Run(ProcOpenFont, longer), BadLength);
    // This id lies in the range of client index 5, so it is refused although nobody uses it.
    Request foreign = OpenRequest((5u << CLIENTOFFSET) | 1, "fixed");
    EXPECT_EQ(Run(ProcOpenFont, foreign), BadIDChoice);
    EXPECT_EQ(client->badValue, (5u << CLIENTOFFSET) | 1);
    Request again = OpenRequest(ClientId(1), "fixed");
    EXPECT_EQ(Run(ProcOpenFont, again), BadIDChoice);

    Request close(46);
    close.U32(ClientId(9));
    EXPECT_EQ(Run(ProcCloseFont, close), BadFont);
    EXPECT_EQ(client->badValue, ClientId(9));
    Request closeIt(46);
    closeIt.U32(ClientId(1));
    EXPECT_EQ(Run(ProcCloseFont, closeIt), Success);
    EXPECT_EQ(LookupResourceByType(ClientId(1), RT_FONT), nullptr);
    // Nothing was drained earlier, so this covers the whole test: opening and closing send no
    // reply, and errors come back only as return values.
    EXPECT_TRUE(Sent().empty());
}

TEST_F(FontProcsTest, QueryFontByFontOrByGC) {
    Request open = OpenRequest(ClientId(1), "fixed");
    ASSERT_EQ(Run(ProcOpenFont, open), Success);
    auto *font = static_cast<FontPtr>(LookupResourceByType(ClientId(1), RT_FONT));
    Request query(47);
    query.U32(ClientId(1));
    ASSERT_EQ(Run(ProcQueryFont, query), Success);
    std::vector<uint8_t> reply = Sent();
    ASSERT_GE(reply.size(), 60u);
    EXPECT_EQ(reply[0], 1);
    CARD32 n = GetCard32(reply.data(), 56);
    // 60 fixed bytes, then 8 for each property and 12 for each of the n character records counted
    // at offset 56.
    EXPECT_EQ(reply.size(), 60 + 8 * static_cast<size_t>(font->info.nprops) + 12 * n);
    // The length field counts 4-byte units beyond the first 32 bytes.
    EXPECT_EQ(32 + 4 * static_cast<size_t>(GetCard32(reply.data(), 4)), reply.size());

    // A GC's font answers for the GC's id.
    DrawableRec root{};
    root.depth = 8;
    root.screen = fake->ptr();
    int status = 0;
    CARD32 fontId = ClientId(1);
    GCPtr gc = CreateGC(&root, GCFont, &fontId, &status);
    ASSERT_NE(gc, nullptr);
    ASSERT_TRUE(AddResource(ClientId(2), RT_GC, gc));
    Request byGC(47);
    byGC.U32(ClientId(2));
    ASSERT_EQ(Run(ProcQueryFont, byGC), Success);
    // The earlier reply was already drained, so this compares the second reply alone, byte for
    // byte.
    EXPECT_EQ(Sent(), reply);

    Request none(47);
    none.U32(ClientId(3));
    EXPECT_EQ(Run(ProcQueryFont, none), BadFont);
    EXPECT_EQ(client->badValue, ClientId(3));
}

TEST_F(FontProcsTest, QueryTextExtentsOfAnOddString) {
    Request open = OpenRequest(ClientId(1), "fixed");
    ASSERT_EQ(Run(ProcOpenFont, open), Success);
    // The 1 marks an odd number of characters. Five 2-byte characters take 10 bytes and the
    // padding character makes 12; were it measured too, the width would be 36 instead of 30.
    Request r(48, 1);
    r.U32(ClientId(1));
    for (char c : std::string("Hello")) r.Text(std::string{'\0', c});
    r.U16(0); // the odd string's padding character
    ASSERT_EQ(Run(ProcQueryTextExtents, r), Success);
    std::vector<uint8_t> reply = Sent();
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(GetCard32(reply.data(), 16), 30u); // five cells of 6
    // An odd count with no string at all contradicts itself, since there is no last character to
    // drop.
    Request bare(48, 1);
    bare.U32(ClientId(1));
    EXPECT_EQ(Run(ProcQueryTextExtents, bare), BadLength);
}

TEST_F(FontProcsTest, ListRequestsCheckTheirLength) {
    Request list(49);
    list.U16(10).U16(5).Text("fixed");
    ASSERT_EQ(Run(ProcListFonts, list), Success);
    EXPECT_FALSE(Sent().empty());
    // The claimed 9 bytes would pad to 12, while the 5 present pad to 8. A claim of 6 to 8 would
    // pad to the same size as the real name and not show up as a length error.
    Request wrong(49);
    wrong.U16(10).U16(9).Text("fixed");
    EXPECT_EQ(Run(ProcListFonts, wrong), BadLength);
    Request info(50);
    info.U16(1).U16(5).Text("fixed");
    ASSERT_EQ(Run(ProcListFontsWithInfo, info), Success);
    // At least one font's reply and the closing reply, each with a fixed part of 60 bytes.
    EXPECT_GE(Sent().size(), 120u);
}

TEST_F(FontProcsTest, SetAndGetFontPath) {
    // Builds the count followed by names that each carry a one-byte length, so a name can be at
    // most 255 bytes.
    auto path = [](std::initializer_list<std::string> names) {
        Request r(51);
        r.U16(static_cast<CARD16>(names.size())).U16(0);
        for (const std::string &n : names) r.Text(std::string(1, static_cast<char>(n.size())) + n);
        return r;
    };
    Request bad = path({"/usr/share/fonts/X11/misc", "nothing-of-a-kind"});
    EXPECT_EQ(Run(ProcSetFontPath, bad), BadValue);
    // The bad value is the zero-based position of the element that failed, here the second.
    EXPECT_EQ(client->badValue, 1u);

    Request overrun(51);
    // The length byte promises 32 characters, but only 5 follow.
    overrun.U16(1).U16(0).Text(std::string(1, '\x20')).Text("short");
    EXPECT_EQ(Run(ProcSetFontPath, overrun), BadLength);
    Request extra = path({"/usr/share/fonts/X11/misc"});
    // The single name takes 1 + 25 bytes, padded to 28; these 8 bytes go beyond that.
    extra.U32(0).U32(0);
    EXPECT_EQ(Run(ProcSetFontPath, extra), BadLength);

    Request good = path({"/usr/share/fonts/X11/misc", "/usr/share/fonts/X11/75dpi"});
    ASSERT_EQ(Run(ProcSetFontPath, good), Success);
    Request get(52);
    ASSERT_EQ(Run(ProcGetFontPath, get), Success);
    std::vector<uint8_t> reply = Sent();
    ASSERT_GE(reply.size(), 32u);
    EXPECT_EQ(GetCard16(reply.data(), 8), 2);
    std::string body(reply.begin() + 32, reply.end());
    EXPECT_EQ(body.substr(0, 26), std::string("\x19/usr/share/fonts/X11/misc"));
    // Two length bytes and names of 25 and 26 characters make 53 bytes, rounded up to 56, or 14
    // units.
    EXPECT_EQ(GetCard32(reply.data(), 4), (2u + 25 + 26 + 3) / 4);

    // A path set from a platform string is shown with slashes.
    ASSERT_EQ(SetFontPathFromString("/usr/share/fonts/X11/misc"), Success);
    ASSERT_EQ(Run(ProcGetFontPath, get), Success);
    reply = Sent();
    // Offset 33 skips the 32-byte header and the name's length byte.
    EXPECT_EQ(std::string(reply.begin() + 33, reply.begin() + 33 + 25), "/usr/share/fonts/X11/misc");
}

} // namespace
