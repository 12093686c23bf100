// The font layer: the path and its element types, the status mapping, and the font requests,
// through the real font library on Debian's font directories and through a fake element type
// for aliases, sleeping opens and element errors.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "atom.h"
#include "font.h"
#include "fontlib.h"
#include "gcfont_fixture.h"
#include "os.h"
#include "sleep_double.h"
#include "swap.h"

namespace {

using gcfonttest::Stage;

// The commas matter: SetFontPathFromString cuts the string there, so this makes three path
// elements, searched in this order.
const char *const kFontDirs = "/usr/share/fonts/X11/misc,/usr/share/fonts/X11/75dpi,"
                              "/usr/share/fonts/X11/100dpi";

// ---- A fake element type ---------------------------------------------------------------------

struct FakeType {
    std::vector<std::string> opens; // names asked, in order
    std::vector<std::string> died;  // element names told that a client went
    // Counts opens of "sleepy", so that the first can suspend and later ones go on.
    int sleepyCalls = 0;
    // Fonts made by NewFakeFont less those given to FakeClose. Zero means that no fake font
    // leaked.
    int fontsOpen = 0;
};
// A global, because the element callbacks carry no context of the test. SetUp replaces it with a
// fresh one.
FakeType fakeType;

// Four letters decide, so "fake1", "fake2" and "fake/a" are all taken by this type, and other
// names are left to the remaining types.
Bool FakeNameCheck(const char *name) {
    return std::strncmp(name, "fake", 4) == 0;
}
int FakeInit(FontPathElementPtr, CARD32) {
    return Successful;
}
int FakeReset(FontPathElementPtr) {
    return Successful;
}
int FakeFree(FontPathElementPtr) {
    return Successful;
}
// The record is zeroed, which gives a font without glyph functions or properties and with a
// character range of 0 to 255. The caller owns it until FakeClose, whose free matches this calloc.
FontPtr NewFakeFont() {
    auto *font = static_cast<FontPtr>(std::calloc(1, sizeof(FontRec)));
    font->info.lastCol = 255;
    fakeType.fontsOpen++;
    return font;
}
// Names that stand for an alias, an error or a sleep are answered on whichever element is asked,
// before the test that lets fonts come from fake2 alone. That order is what allows fake1 to
// redirect or stop a search.
int FakeOpen(ClientPtr, FontPathElementPtr fpe, Mask, const char *name, int length, CARD32,
             CARD32, XID, FontPtr *font, char **alias) {
    // The name comes with a length, so it is copied by that length without relying on a
    // terminator.
    std::string n(name, static_cast<size_t>(length));
    fakeType.opens.push_back(std::string(fpe->name) + ":" + n);
    // The alias is handed out as a plain char pointer and is read after this function returns, so
    // the targets are writable arrays with static lifetime.
    static char target[] = "target", cycleA[] = "cycle-a", cycleB[] = "cycle-b";
    if (n == "alias") return *alias = target, FontNameAlias;
    // Answers "alias" while leaving *alias as the caller set it, the case of an alias without a
    // target.
    if (n == "empty-alias") return FontNameAlias;
    if (n == "cycle-a") return *alias = cycleB, FontNameAlias;
    if (n == "cycle-b") return *alias = cycleA, FontNameAlias;
    if (n == "path-error") return BadFontPath;
    if (n == "range-error") return BadCharRange;
    // The name is compared first, so the counter rises for "sleepy" alone. The first such open
    // suspends, and a repeat falls through to the normal search below.
    if (n == "sleepy" && fakeType.sleepyCalls++ == 0) return Suspended;
    // Only the second element holds fonts.
    if (std::strcmp(fpe->name, "fake2") != 0) return BadFontName;
    if (n == "target" || n == "sleepy") {
        *font = NewFakeFont();
        return Successful;
    }
    return BadFontName;
}
void FakeClose(FontPathElementPtr, FontPtr font) {
    fakeType.fontsOpen--;
    std::free(font);
}
// The pattern "sleepy" suspends on each call, unlike the open of that name. Other patterns succeed
// without adding a name.
int FakeList(ClientPtr, FontPathElementPtr, const char *pattern, int length, int,
             FontNamesPtr) {
    if (std::string(pattern, static_cast<size_t>(length)) == "sleepy") return Suspended;
    return Successful;
}
// Refuses to start any listing, which gives ListFontsWithInfo its error case.
int FakeStartInfo(ClientPtr, FontPathElementPtr, const char *, int, int, pointer *) {
    return BadFontPath;
}
// FakeStartInfo starts no listing that could be stepped, so this has just to fill its place in the
// registration.
int FakeNextInfo(ClientPtr, FontPathElementPtr, char **, int *, FontInfoPtr *, int *, pointer) {
    return BadFontName;
}
void FakeClientDied(ClientPtr, FontPathElementPtr fpe) {
    fakeType.died.push_back(fpe->name);
}

// ---- Reading what a client was sent ----------------------------------------------------------

struct Sent {
    // One or more replies or errors back to back. The `at` of the methods is the byte offset at
    // which one of them begins.
    std::vector<uint8_t> bytes;
    // An error is 32 bytes and begins with 0, a reply with 1. The size is tested first, so empty
    // output counts as no error. The accessors below test no size, so ask this one first.
    bool IsError(size_t at = 0) const { return bytes.size() >= at + 32 && bytes[at] == 0; }
    int ErrorCode(size_t at = 0) const { return bytes[at + 1]; }
    // Read in host order, so it fits a client that is not byte-swapped. The swapped test looks at
    // single bytes instead.
    CARD32 BadValueOf(size_t at = 0) const { return GetCard32(bytes.data(), at + 4); }
    int Major(size_t at = 0) const { return bytes[at + 10]; }
};

// A test sets a path, makes requests as `client` and takes what was sent to it. Request functions
// mostly return Success even when the client gets an error, so the outcome is read from the
// resource table and from the output.
class FontTest : public Stage {
protected:
    void SetUp() override {
        Stage::SetUp();
        // The atom table is made before the font layer starts, as font properties are named by
        // atoms.
        InitAtomTable();
        ostest::ResetSleepers();
        fakeType = FakeType{};
        StartFontLayer();
    }
    void TearDown() override {
        dixtest::ResetDix(); // font resources close before the path goes
        StopFontLayer();
        Stage::TearDown();
    }
    int SetPath(const char *path) { return SetFontPathFromString(path); }
    // Installs the fake type and a path of two elements, of which fake1 has no fonts and fake2 has
    // them. A test can thus see how a search moves from one to the next. The type has to be
    // registered first, since no path can be set with names that no type accepts.
    void UseFakeType() {
        ASSERT_GE(RegisterPathElementType(FakeNameCheck, FakeInit, FakeFree, FakeReset, FakeOpen,
                                          FakeClose, FakeList, FakeStartInfo, FakeNextInfo,
                                          nullptr, FakeClientDied),
                  0);
        ASSERT_EQ(SetPath("fake1,fake2"), Success);
    }
    Sent Take() {
        // Copied, then cleared, so each call sees just the bytes sent since the one before.
        Sent s{dixtest::Output(client)};
        dixtest::Output(client).clear();
        return s;
    }
    // Success from OpenFont means that the request was handled, not that a font was found. A null
    // result from the lookup means an error went to the client or the open is still asleep.
    FontPtr Open(XID low, const char *name) {
        EXPECT_EQ(OpenFont(client, ClientId(low), 0, static_cast<unsigned>(std::strlen(name)), name),
                  Success);
        return static_cast<FontPtr>(LookupResourceByType(ClientId(low), RT_FONT));
    }
    // Walks a ListFonts reply: the number of names at byte 8, then from byte 32 a length byte and
    // the characters of each. An error or short output gives an empty list, and the walk also
    // stops at the end of the bytes.
    static std::vector<std::string> Names(const Sent &s) {
        std::vector<std::string> names;
        if (s.bytes.size() < 32 || s.bytes[0] != 1) return names;
        int n = GetCard16(s.bytes.data(), 8);
        size_t at = 32;
        for (int i = 0; i < n && at < s.bytes.size(); i++) {
            size_t len = s.bytes[at++];
            names.emplace_back(reinterpret_cast<const char *>(&s.bytes[at]), len);
            at += len;
        }
        return names;
    }
};

// FontLibGetLayout reports sizes and offsets as the library's headers give them. These records
// pass between both sides, so a field moved on one side alone would be read from the wrong place
// without any error from the compiler.
TEST(FontLibraryLayout, OurRecordsLieAsTheLibrarysHeadersLayThemOut) {
    FontLibLayout l;
    FontLibGetLayout(&l);
    EXPECT_EQ(l.fontSize, sizeof(FontRec));
    EXPECT_EQ(l.fontInfo, offsetof(FontRec, info));
    EXPECT_EQ(l.fontFormat, offsetof(FontRec, format));
    EXPECT_EQ(l.fontGetGlyphs, offsetof(FontRec, get_glyphs));
    EXPECT_EQ(l.fontGetMetrics, offsetof(FontRec, get_metrics));
    EXPECT_EQ(l.fontFpe, offsetof(FontRec, fpe));
    EXPECT_EQ(l.fontMaxPrivate, offsetof(FontRec, maxPrivate));
    EXPECT_EQ(l.fontDevPrivates, offsetof(FontRec, devPrivates));
    EXPECT_EQ(l.infoSize, sizeof(FontInfoRec));
    EXPECT_EQ(l.infoMaxOverlap, offsetof(FontInfoRec, maxOverlap));
    EXPECT_EQ(l.infoMaxbounds, offsetof(FontInfoRec, maxbounds));
    EXPECT_EQ(l.infoMinbounds, offsetof(FontInfoRec, minbounds));
    EXPECT_EQ(l.infoFontAscent, offsetof(FontInfoRec, fontAscent));
    EXPECT_EQ(l.infoNprops, offsetof(FontInfoRec, nprops));
    EXPECT_EQ(l.infoProps, offsetof(FontInfoRec, props));
    EXPECT_EQ(l.infoIsStringProp, offsetof(FontInfoRec, isStringProp));
    EXPECT_EQ(l.charInfoSize, sizeof(CharInfoRec));
    EXPECT_EQ(l.charInfoBits, offsetof(CharInfoRec, bits));
    EXPECT_EQ(l.propSize, sizeof(FontPropRec));
    // Our element record is the library's with fields of ours behind it.
    EXPECT_LE(l.fpeSize, sizeof(FontPathElementRec));
    EXPECT_EQ(l.fpeName, offsetof(FontPathElementRec, name));
    EXPECT_EQ(l.fpeType, offsetof(FontPathElementRec, type));
    EXPECT_EQ(l.fpeRefcount, offsetof(FontPathElementRec, refcount));
    EXPECT_EQ(l.fpePrivate, offsetof(FontPathElementRec, privateData));
    EXPECT_EQ(l.namesSize, sizeof(FontNamesRec));
    EXPECT_EQ(l.namesLength, offsetof(FontNamesRec, length));
    EXPECT_EQ(l.namesNames, offsetof(FontNamesRec, names));
    EXPECT_EQ(l.resolutionSize, sizeof(FontResolutionRec));
    EXPECT_EQ(l.extentSize, sizeof(ExtentInfoRec));
}

TEST(FontStatus, MapsToProtocolErrors) {
    EXPECT_EQ(FontStatusToError(Successful), Success);
    EXPECT_EQ(FontStatusToError(AllocError), BadAlloc);
    EXPECT_EQ(FontStatusToError(BadFontName), BadName);
    EXPECT_EQ(FontStatusToError(BadFontPath), BadName);
    EXPECT_EQ(FontStatusToError(BadCharRange), BadValue);
    EXPECT_EQ(FontStatusToError(BadFontFormat), BadValue);
    // Suspended is no protocol error and comes back unchanged, so a caller still has to tell it
    // from a failure.
    EXPECT_EQ(FontStatusToError(Suspended), Suspended);
}

// The result is 75 or 100, chosen by pixels * 25.4 / mm. 1024 over 280 is about 93 and gives 100,
// 640 over 240 about 68 and gives 75. The last two cases sit on the border: 254 mm are 10 inches,
// so 879 pixels are 87.9 and 880 are 88. A width of 0 mm must give 75 and not divide by zero.
TEST_F(FontTest, ResolutionFollowsScreenZero) {
    struct Case {
        uint16_t pixels, mm;
        int dpi;
    } cases[] = {{1024, 280, 100}, {640, 240, 75}, {1024, 0, 75}, {879, 254, 75}, {880, 254, 100}};
    for (const Case &c : cases) {
        fake->screen.width = fake->screen.height = c.pixels;
        fake->screen.mmWidth = fake->screen.mmHeight = c.mm;
        int count = 0;
        FontResolutionRec *r = FontClientResolutions(&count);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(r->x_resolution, c.dpi) << c.pixels << " px over " << c.mm << " mm";
        EXPECT_EQ(r->y_resolution, c.dpi);
        EXPECT_EQ(r->point_size, 120);
    }
}

TEST_F(FontTest, OpensFixedAndCursorFromTheFontDirectories) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    FontPtr fixed = Open(1, "fixed");
    ASSERT_NE(fixed, nullptr) << "error " << (Take().bytes.size() ? "sent" : "none");
    EXPECT_EQ(fixed->refcnt, 1);
    EXPECT_EQ(fixed->info.fontAscent + fixed->info.fontDescent, 13);
    EXPECT_EQ(fixed->info.maxbounds.characterWidth, 6);
    // Realizing happens once per font, not per open: the open from the cache further down adds
    // just a reference.
    EXPECT_EQ(fake->CallsOn("RealizeFont", fixed).size(), 1u);

    FontPtr cursor = Open(2, "cursor");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->info.firstCol, 0);
    EXPECT_EQ(cursor->info.lastCol, 153);

    // A second open by the same name comes from the name cache.
    FontPtr again = Open(3, "fixed");
    EXPECT_EQ(again, fixed);
    EXPECT_EQ(fixed->refcnt, 2);
    FreeResourceById(ClientId(3), RT_NONE);
    EXPECT_EQ(fixed->refcnt, 1);
    // Freeing one of two resources lowers the count to 1, and the screen must keep its font.
    // Unrealizing belongs to the last reference.
    EXPECT_TRUE(fake->CallsOn("UnrealizeFont", fixed).empty());
    FreeResourceById(ClientId(1), RT_NONE);
    // The font was released by the line above. From here on the pointer serves merely as a key
    // into the recorded calls.
    EXPECT_EQ(fake->CallsOn("UnrealizeFont", fixed).size(), 1u);
    EXPECT_TRUE(Take().bytes.empty());
}

TEST_F(FontTest, AMissingFontIsBadNameWithTheFontId) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    EXPECT_EQ(Open(1, "no-such-font-anywhere"), nullptr);
    Sent s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    // The bad value is the id the client chose for the font, and 45 is the major opcode of
    // OpenFont in the core protocol.
    EXPECT_EQ(s.BadValueOf(), ClientId(1));
    EXPECT_EQ(s.Major(), 45);
}

TEST_F(FontTest, QueryFontDescribesFixed) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    FontPtr font = Open(1, "fixed");
    ASSERT_NE(font, nullptr);
    // The count is taken first because it sets the size of the buffer that QueryFont fills. It
    // covers the full grid of columns and rows, including codes without a glyph.
    int n = QueryFontCharInfoCount(font);
    EXPECT_EQ(n, (font->info.lastCol - font->info.firstCol + 1) *
                     (font->info.lastRow - font->info.firstRow + 1));
    std::vector<uint8_t> reply(QueryFontReplySize(font, n));
    QueryFont(font, reply.data(), n);
    const uint8_t *r = reply.data();
    // The maximum bounds begin at byte 24. The width is the third 16-bit field of a character's
    // metrics, hence + 4, and the ascent follows at + 6.
    EXPECT_EQ(static_cast<int16_t>(GetCard16(r, 24 + 4)), 6); // max-bounds width
    EXPECT_EQ(GetCard16(r, 40), font->info.firstCol);
    EXPECT_EQ(GetCard16(r, 42), font->info.lastCol);
    int nprops = GetCard16(r, 46);
    EXPECT_EQ(nprops, font->info.nprops);
    EXPECT_EQ(static_cast<int16_t>(GetCard16(r, 52)), font->info.fontAscent);
    EXPECT_EQ(static_cast<int>(GetCard32(r, 56)), n);
    // A FONT property names an atom.
    Atom fontAtom = FindOrMakeAtom("FONT", 4, FALSE);
    bool found = false;
    // Properties start at byte 60 and take 8 bytes each, the name atom first and then the value.
    for (int i = 0; i < nprops; i++)
        if (GetCard32(r, 60 + 8 * i) == fontAtom) found = true;
    EXPECT_TRUE(found);
    // 'A' is 6 wide; the infos run row by row from the first column.
    const uint8_t *infos = r + 60 + 8 * nprops;
    // Each character takes 12 bytes, and the first belongs to firstCol, so the index is the code
    // less firstCol.
    const uint8_t *a = infos + 12 * ('A' - font->info.firstCol);
    EXPECT_EQ(static_cast<int16_t>(GetCard16(a, 4)), 6);
    EXPECT_GT(static_cast<int16_t>(GetCard16(a, 6)), 0);
}

TEST_F(FontTest, ListFontsWithAnAliasAndWithWildcards) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>("fixed"), 5, 10), Success);
    std::vector<std::string> names = Names(Take());
    ASSERT_FALSE(names.empty());
    // ListFonts gives the alias under its own name, unlike ListFontsWithInfo, which gives the font
    // behind it.
    EXPECT_EQ(names[0], "fixed");

    // The pattern has no characters but * and ? that fnmatch treats specially, so fnmatch can
    // check the library's matching independently.
    const char *pattern = "-misc-fixed-medium-r-normal--1?-*-*-*-c-*-iso8859-1";
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>(pattern),
                        static_cast<unsigned>(std::strlen(pattern)), 1000),
              Success);
    names = Names(Take());
    ASSERT_GE(names.size(), 2u);
    for (const std::string &name : names)
        EXPECT_EQ(fnmatch(pattern, name.c_str(), 0), 0) << name;

    // The reply's length counts the names in 4-byte units.
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>(pattern),
                        static_cast<unsigned>(std::strlen(pattern)), 1),
              Success);
    Sent one = Take();
    ASSERT_EQ(Names(one).size(), 1u);
    // One length byte plus the name, rounded up to 4: a name of 5 characters would give (1 + 5 +
    // 3) / 4 = 2.
    EXPECT_EQ(GetCard32(one.bytes.data(), 4), (1 + Names(one)[0].size() + 3) / 4);
}

TEST_F(FontTest, ListFontsWithInfoEndsWithAnEmptyName) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    ASSERT_EQ(ListFontsWithInfo(client, 5, reinterpret_cast<const uint8_t *>("fixed"), 1), Success);
    Sent s = Take();
    // Room for the fixed 60 bytes of one font's reply and for the closing reply, which is 60 bytes
    // long.
    ASSERT_GE(s.bytes.size(), 60u + 60u);
    const uint8_t *r = s.bytes.data();
    ASSERT_EQ(r[0], 1);
    int nameLength = r[1];
    int nprops = GetCard16(r, 46);
    // The alias lists under the name of the font it stands for.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r + 60 + 8 * nprops), nameLength),
              "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1");
    EXPECT_EQ(static_cast<int16_t>(GetCard16(r, 24 + 4)), 6);
    // The closing reply starts behind the properties and the name, which is padded to a multiple
    // of 4.
    size_t first = 60 + 8 * nprops + ((nameLength + 3) & ~3);
    // The length leaves out the first 32 bytes of a reply, so 28 of the fixed 60 still count. For
    // the closing reply that is all there is: 28 / 4 = 7.
    EXPECT_EQ(GetCard32(r, 4), (8u * nprops + 28 + nameLength + 3) / 4);
    ASSERT_EQ(s.bytes.size(), first + 60);
    EXPECT_EQ(r[first], 1);
    EXPECT_EQ(r[first + 1], 0); // the end
    EXPECT_EQ(GetCard32(r, first + 4), 7u);

    // A pattern with wildcards lists several fonts, then the end.
    const char *pattern = "-misc-fixed-medium-r-normal--13-*";
    ASSERT_EQ(ListFontsWithInfo(client, static_cast<unsigned>(std::strlen(pattern)),
                                reinterpret_cast<const uint8_t *>(pattern), 3),
              Success);
    Sent many = Take();
    int replies = 0;
    // Moves from reply to reply by the length field of each. The condition makes sure the fixed 60
    // bytes are there before they are read.
    for (size_t at = 0; at + 60 <= many.bytes.size();) {
        const uint8_t *p = many.bytes.data() + at;
        ASSERT_EQ(p[0], 1);
        size_t size = 32 + 4 * static_cast<size_t>(GetCard32(p, 4));
        if (p[1] == 0) {
            // The nameless reply must be the last thing sent, since the client stops waiting for
            // more at that point.
            EXPECT_EQ(at + size, many.bytes.size());
            break;
        }
        replies++;
        at += size;
    }
    EXPECT_EQ(replies, 3);
}

TEST_F(FontTest, SetFontPathWithABadElementKeepsThePath) {
    ASSERT_EQ(SetPath("/usr/share/fonts/X11/misc"), Success);
    // Counted strings: an empty one, a valid new directory, a name no type accepts.
    std::string strings;
    // One length byte before each string, so a string may have at most 255 characters.
    auto add = [&](const std::string &s) {
        strings += static_cast<char>(s.size());
        strings += s;
    };
    add("");
    add("/usr/share/fonts/X11/75dpi");
    add("no-such-kind");
    int index = -1;
    EXPECT_EQ(SetFontPath(client, 3, reinterpret_cast<const uint8_t *>(strings.data()), &index),
              BadValue);
    // The index counts the strings as sent, from zero. The empty one is skipped but still takes
    // position 0, so the third string is reported as 2.
    EXPECT_EQ(index, 2);
    int count = 0, length = 0;
    // GetFontPath returns counted strings too: path[0] is the length of the first element and its
    // name follows. That the old directory is still there shows that the valid new one before the
    // bad name was not kept either.
    uint8_t *path = GetFontPath(&count, &length);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path + 1), path[0]), "\\usr\\share\\fonts\\X11\\misc");

    // A directory that does not exist, and a font server, fail to initialise.
    strings.clear();
    add("/no/such/font/directory");
    EXPECT_EQ(SetFontPath(client, 1, reinterpret_cast<const uint8_t *>(strings.data()), &index),
              BadValue);
    strings.clear();
    add("tcp/localhost:7100");
    EXPECT_EQ(SetFontPath(client, 1, reinterpret_cast<const uint8_t *>(strings.data()), &index),
              BadValue);
    EXPECT_EQ(index, 0);
    // The failed calls must leave the one-element path of the beginning in place.
    GetFontPath(&count, &length);
    EXPECT_EQ(count, 1);
}

TEST_F(FontTest, APathFromAStringIsCutAtCommasWithItsSlashesTurned) {
    UseFakeType();
    static const char constant[] = "fake/a,,fake2";
    ASSERT_EQ(SetPath(constant), Success);
    EXPECT_STREQ(constant, "fake/a,,fake2"); // the string given is not rewritten
    int count = 0, length = 0;
    uint8_t *path = GetFontPath(&count, &length);
    // The empty part between the two commas makes no element.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path + 1), path[0]), "fake\\a");
    // The first entry takes 1 + 6 bytes, so the length byte of the second is at 7 and its name at
    // 8. The reported length, 11, is 6 + 5: the names without their length bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path + 8), path[7]), "fake2");
    EXPECT_EQ(length, 11);
    // The element type sees the host form.
    EXPECT_STREQ(fontPath.elements[0]->name, "fake/a");
    // Setting it again reuses the elements.
    FontPathElementPtr first = fontPath.elements[0];
    ASSERT_EQ(SetPath(constant), Success);
    // The same pointer means the element was carried over from the old path and not freed and made
    // again.
    EXPECT_EQ(fontPath.elements[0], first);
}

// fake1 answers with the alias at once, so fake2 is not asked for it. The new name then starts
// over at fake1, which has no fonts, and is found at fake2. The font must be tied to that second
// element, the one that has to close it.
TEST_F(FontTest, AnAliasRestartsTheSearchAtTheFirstElement) {
    UseFakeType();
    FontPtr font = Open(1, "alias");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(fakeType.opens,
              (std::vector<std::string>{"fake1:alias", "fake1:target", "fake2:target"}));
    EXPECT_EQ(font->fpe, fontPath.elements[1]);
    EXPECT_TRUE(Take().bytes.empty());
}

// Such an answer counts as "not here": the search goes on with the same name at the next element
// and ends in BadName after the last.
TEST_F(FontTest, AnAliasWithoutItsTargetIsNoFont) {
    UseFakeType();
    EXPECT_EQ(Open(1, "empty-alias"), nullptr);
    Sent s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    EXPECT_EQ(fakeType.opens, (std::vector<std::string>{"fake1:empty-alias", "fake2:empty-alias"}));
}

// cycle-a leads to cycle-b and back, and fake1 answers both, so without a limit the search would
// not end. The bound of 30 leaves the exact limit open.
TEST_F(FontTest, ACycleOfAliasesEndsInBadName) {
    UseFakeType();
    EXPECT_EQ(Open(1, "cycle-a"), nullptr);
    Sent s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    EXPECT_LT(fakeType.opens.size(), 30u);
}

// BadFontName moves the search to the next element, while other errors stop it where they occur:
// fake2 is not asked. The client's error follows the status, BadName for the path error and
// BadValue for the range error.
TEST_F(FontTest, ElementErrorsEndTheSearch) {
    UseFakeType();
    EXPECT_EQ(Open(1, "path-error"), nullptr);
    Sent s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    EXPECT_EQ(s.BadValueOf(), ClientId(1));
    EXPECT_EQ(fakeType.opens, (std::vector<std::string>{"fake1:path-error"}));
    EXPECT_EQ(Open(2, "range-error"), nullptr);
    s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadValue);
}

// The first ask at fake1 suspends. On resuming, fake1 is asked again, because its answer is still
// owed, and now has no such font, so the search moves on to fake2. Starting at the next element
// instead would skip fonts that fake1 might hold.
TEST_F(FontTest, ASleepingOpenResumesAtTheSameElement) {
    UseFakeType();
    EXPECT_EQ(Open(1, "sleepy"), nullptr);
    EXPECT_TRUE(ostest::Sleeping(client));
    ostest::RunResume(client);
    EXPECT_FALSE(ostest::Sleeping(client));
    EXPECT_NE(LookupResourceByType(ClientId(1), RT_FONT), nullptr);
    EXPECT_EQ(fakeType.opens,
              (std::vector<std::string>{"fake1:sleepy", "fake1:sleepy", "fake2:sleepy"}));
}

TEST_F(FontTest, AClientThatDiesWhileItsOpenSleepsLeavesNothing) {
    UseFakeType();
    // Counted after the path is set, so that the difference covers just what the sleeping request
    // holds.
    long blocks = ostest::liveBlocks();
    EXPECT_EQ(Open(1, "sleepy"), nullptr);
    ASSERT_TRUE(ostest::Sleeping(client));
    // The client goes before any resume, so this call has to wake it, release the request's memory
    // and tell the elements. Neither a font nor an error may come of it.
    FontPathClientDied(client);
    EXPECT_FALSE(ostest::Sleeping(client));
    EXPECT_EQ(LookupResourceByType(ClientId(1), RT_FONT), nullptr);
    // The element it slept on heard it, and so did every element of the path.
    ASSERT_FALSE(fakeType.died.empty());
    EXPECT_EQ(fakeType.died[0], "fake1");
    EXPECT_EQ(fakeType.fontsOpen, 0);
    EXPECT_TRUE(Take().bytes.empty());
    EXPECT_EQ(ostest::liveBlocks(), blocks);
}

TEST_F(FontTest, AClientThatDiesWhileItsListSleepsLeavesNothing) {
    UseFakeType();
    long blocks = ostest::liveBlocks();
    // Success here means the request was taken on; the client is asleep and has been sent nothing
    // yet.
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>("sleepy"), 6, 10), Success);
    ASSERT_TRUE(ostest::Sleeping(client));
    FontPathClientDied(client);
    EXPECT_FALSE(ostest::Sleeping(client));
    EXPECT_TRUE(Take().bytes.empty());
    EXPECT_EQ(ostest::liveBlocks(), blocks);
}

// The client reads replies until one has no name. Even if the elements fail to start a listing,
// that closing reply of 60 bytes has to be sent, or the client would wait forever.
TEST_F(FontTest, ListFontsWithInfoEndsAlsoAfterAnElementError) {
    UseFakeType();
    ASSERT_EQ(ListFontsWithInfo(client, 1, reinterpret_cast<const uint8_t *>("*"), 5), Success);
    Sent s = Take();
    ASSERT_EQ(s.bytes.size(), 60u);
    EXPECT_EQ(s.bytes[0], 1);
    EXPECT_EQ(s.bytes[1], 0);
}

TEST_F(FontTest, ClientsOfTheOtherByteOrderGetSwappedRepliesAndErrors) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    // The reply swappers have to be in place before a swapped client is answered. The requests
    // below are still given in host order, as the functions are called directly.
    InstallCoreSwappers();
    client->byteSwapped = TRUE;
    client->sequenceNumber = 0x0102;
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>("fixed"), 5, 10), Success);
    Sent s = Take();
    ASSERT_GE(s.bytes.size(), 32u);
    EXPECT_EQ(s.bytes[2], 0x01); // sequence number, most significant byte first
    EXPECT_EQ(s.bytes[3], 0x02);
    EXPECT_EQ(s.bytes[8], 0);
    EXPECT_EQ(s.bytes[9], 1); // one name
    // The length is (1 + 5 + 3) / 4 = 2 units. With the most significant byte first, it lies in
    // the last of the bytes 4 to 7.
    EXPECT_EQ(s.bytes[7], (1 + 5 + 3) / 4);

    ASSERT_EQ(ListFontsWithInfo(client, 5, reinterpret_cast<const uint8_t *>("fixed"), 1), Success);
    s = Take();
    ASSERT_GE(s.bytes.size(), 60u);
    EXPECT_EQ(s.bytes[52], 0); // font ascent 11, swapped
    EXPECT_EQ(s.bytes[53], 11);

    EXPECT_EQ(Open(1, "no-such-font"), nullptr);
    s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    EXPECT_EQ(s.bytes[2], 0x01);
    // The error's bad value is swapped as well: the top byte of the font id comes first.
    EXPECT_EQ(s.bytes[4], static_cast<uint8_t>(ClientId(1) >> 24));
}

TEST_F(FontTest, RequestsThatCannotBeginAnswerBadAllocAndLeaveNothing) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    long blocks = ostest::liveBlocks();
    // Lets 0, 1 and 2 allocations through before failing, so that each request is stopped at
    // different depths and has to give back what it already holds.
    for (long n = 0; n < 3; n++) {
        ostest::failAllocationAfter(n);
        int open = OpenFont(client, ClientId(1), 0, 5, "fixed");
        int list = ListFonts(client, reinterpret_cast<const uint8_t *>("fixed"), 5, 10);
        int info = ListFontsWithInfo(client, 5, reinterpret_cast<const uint8_t *>("fixed"), 1);
        // Failures are switched off before the results are looked at, so the checks run with
        // normal allocation.
        ostest::failAllocationAfter(-1);
        EXPECT_EQ(open, BadAlloc) << n;
        EXPECT_EQ(list, BadAlloc) << n;
        EXPECT_EQ(info, BadAlloc) << n;
        EXPECT_EQ(ostest::liveBlocks(), blocks) << n;
    }
    // BadAlloc is returned as a status here, and no error is written to the client by these
    // functions.
    EXPECT_TRUE(Take().bytes.empty());
}

TEST_F(FontTest, TheDefaultFontGoesToEveryNewGCAndIsForgottenWithItsLastReference) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    ASSERT_TRUE(OpenDefaultFont("fixed"));
    FontPtr font = startupFont;
    ASSERT_NE(font, nullptr);
    // A failed open must leave the default font of before in use.
    EXPECT_FALSE(OpenDefaultFont("no-such-default-font"));
    EXPECT_EQ(startupFont, font);
    DrawableRec root{};
    root.depth = 8;
    root.screen = fake->ptr();
    int status = 0;
    GCPtr gc = CreateGC(&root, 0, nullptr, &status);
    ASSERT_NE(gc, nullptr);
    EXPECT_EQ(gc->font, font);
    // One reference is the server's own and one the GC's, although the GC was made without naming
    // a font.
    EXPECT_EQ(font->refcnt, 2);
    FreeGC(gc, 0);
    EXPECT_EQ(font->refcnt, 1);
    // With the GC gone this resource holds the last reference. startupFont has to be cleared with
    // it, or later GCs would get a freed font.
    FreeResourcesOfClient(server); // the server's resource for it
    EXPECT_EQ(startupFont, nullptr);
}

TEST_F(FontTest, SettingTheSamePathAgainKeepsItsDirectories) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    // Copies the pointers before the second call replaces the path.
    std::vector<FontPathElementPtr> before(fontPath.elements, fontPath.elements + fontPath.count);
    ASSERT_EQ(SetPath(kFontDirs), Success);
    ASSERT_EQ(fontPath.count, 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(fontPath.elements[i], before[i]);
    // Taking an element over into the new path must not add up references: one path, one
    // reference.
    EXPECT_EQ(fontPath.elements[0]->refcount, 1);
}

TEST_F(FontTest, ListFontsGivesNoMoreThanAsked) {
    ASSERT_EQ(SetPath(kFontDirs), Success);
    // A maximum of 0 is valid and gives a reply without names. The second call has more than
    // enough candidates in three directories, so the maximum is what stops it at 150.
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>("*"), 1, 0), Success);
    EXPECT_TRUE(Names(Take()).empty());
    ASSERT_EQ(ListFonts(client, reinterpret_cast<const uint8_t *>("*"), 1, 150), Success);
    EXPECT_EQ(Names(Take()).size(), 150u);
}

// A directory with a font file whose table of contents points outside the file.
class BrokenFontDirectory : public FontTest {
protected:
    void SetUp() override {
        FontTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this is an array and not a
        // pointer to a literal.
        char templ[] = "/tmp/tiv-fonttest-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // "\1fcp", one table at an offset far beyond the file.
        const uint8_t evil[24] = {1, 'f', 'c', 'p', 1, 0, 0, 0, 1, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x90};
        std::ofstream(dir + "/evil.pcf", std::ios::binary)
            .write(reinterpret_cast<const char *>(evil), sizeof evil);
        {
            // The font is copied in its compressed form, byte for byte. The block closes both
            // files, so the copy is complete before a path is set.
            std::ifstream in("/usr/share/fonts/X11/misc/6x13-ISO8859-1.pcf.gz", std::ios::binary);
            std::ofstream(dir + "/good.pcf.gz", std::ios::binary) << in.rdbuf();
        }
        // The first line gives the number of entries, then comes one file name and font name per
        // line. The temporary stream closes at the end of the statement, which writes the index
        // out.
        std::ofstream(dir + "/fonts.dir")
            << "2\nevil.pcf -evil-broken-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
               "good.pcf.gz -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n";
        std::ofstream(dir + "/fonts.alias")
            << "evil -evil-broken-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
               "good -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n";
    }
    void TearDown() override {
        // The font layer lets go of the directory before its files are deleted. rmdir removes only
        // an empty directory, so a test that adds another file has to add it to this list.
        FontTest::TearDown();
        for (const char *f : {"/evil.pcf", "/good.pcf.gz", "/fonts.dir", "/fonts.alias"})
            unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
    std::string dir;
};

// An alias found while following an alias: the search that found it is stepped to its end
// before the next begins, so that the directory frees the names it holds for it (leak check at
// exit).
TEST_F(BrokenFontDirectory, ListFontsWithInfoFollowsAnAliasOfAnAliasAndLeavesNothing) {
    // Appending keeps the aliases written by SetUp, so the chain runs from first to second to good
    // to the full font name. "first" follows that chain alone, and "*" meets it among all other
    // names.
    std::ofstream(dir + "/fonts.alias", std::ios::app) << "first second\nsecond good\n";
    ASSERT_EQ(SetPath(dir.c_str()), Success);
    for (const char *pattern : {"first", "*"}) {
        SCOPED_TRACE(pattern);
        ASSERT_EQ(ListFontsWithInfo(client, static_cast<unsigned>(std::strlen(pattern)),
                                    reinterpret_cast<const uint8_t *>(pattern), 100),
                  Success);
        Sent s = Take();
        ASSERT_GE(s.bytes.size(), 60u);
        const uint8_t *r = s.bytes.data();
        ASSERT_EQ(r[0], 1);
        // A name length of 0 would be the closing reply, which would mean that the chain was given
        // up before it reached the font.
        EXPECT_NE(r[1], 0) << "a font, not only the end";
        EXPECT_GT(GetCard16(r, 46), 0) << "with its properties";
    }
}

// A listing stopped by a font the library cannot read (named by the index, gone from the
// directory) still steps the directory's list to its end (leak check at exit).
TEST_F(BrokenFontDirectory, ListFontsWithInfoStoppedByAnUnreadableFontLeavesNothing) {
    // Opening without append replaces the index. It now names gone.pcf, which does not exist in
    // the directory, beside the good font.
    std::ofstream(dir + "/fonts.dir")
        << "2\ngone.pcf -misc-gone-medium-r-normal--13-120-75-75-c-60-iso8859-1\n"
           "good.pcf.gz -misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1\n";
    ASSERT_EQ(SetPath(dir.c_str()), Success);
    ASSERT_EQ(ListFontsWithInfo(client, 2, reinterpret_cast<const uint8_t *>("-*"), 100), Success);
    Sent s = Take();
    ASSERT_GE(s.bytes.size(), 60u);
    // Looked at from the back, as the number of replies before the closing one is not fixed: its
    // 60 bytes are the last, with a name length of 0 in the second.
    EXPECT_EQ(s.bytes[s.bytes.size() - 60], 1);
    EXPECT_EQ(s.bytes[s.bytes.size() - 59], 0) << "the listing's end";
}

TEST_F(BrokenFontDirectory, ItsBrokenFontIsBadNameAndTheOthersOpen) {
    ASSERT_EQ(SetPath(dir.c_str()), Success);
    // Tried by its full name and then by its alias, since both lead to the same unreadable file.
    // The good font is opened afterwards to show that the failure is confined to the one font.
    EXPECT_EQ(Open(1, "-evil-broken-medium-r-normal--13-120-75-75-c-60-iso8859-1"), nullptr);
    Sent s = Take();
    ASSERT_TRUE(s.IsError());
    EXPECT_EQ(s.ErrorCode(), BadName);
    EXPECT_EQ(Open(2, "evil"), nullptr);
    EXPECT_EQ(Take().ErrorCode(), BadName);
    EXPECT_NE(Open(3, "good"), nullptr);
    // A listing over the whole directory meets the broken font as well and still has to answer the
    // client.
    ASSERT_EQ(ListFontsWithInfo(client, 1, reinterpret_cast<const uint8_t *>("*"), 100), Success);
    EXPECT_FALSE(Take().bytes.empty());
    // The path reports the directory as it was given.
    int count = 0, length = 0;
    uint8_t *path = GetFontPath(&count, &length);
    ASSERT_EQ(count, 1);
    std::string given = dir;
    // The path is reported with its slashes turned, so the expected name is turned in the same way
    // before the comparison.
    for (char &c : given)
        if (c == '/') c = '\\';
    EXPECT_EQ(std::string(reinterpret_cast<char *>(path + 1), path[0]), given);
}

} // namespace
