// Atoms: the built-in atoms, interning, names with odd bytes, the index growth.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "atom.h"
#include "dix_double.h"

namespace {

// The length goes along with the bytes, so a name may hold NUL bytes. With create FALSE this is a
// pure lookup that answers 0 for a name nobody interned.
Atom Intern(const std::string &s, Bool create = TRUE) {
    return FindOrMakeAtom(s.data(), static_cast<unsigned>(s.size()), create);
}

// Builds the string from pointer and length, so embedded NUL bytes survive the comparison. The
// atom must be valid: AtomNameString answers nullptr for an unknown number.
std::string Name(Atom a) {
    return std::string(AtomNameString(a), AtomNameLength(a));
}

// Each test starts from a table holding the 68 built-ins alone, so the first name it interns gets
// atom 69. Many expected numbers below rest on that.
class AtomTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        InitAtomTable();
    }
    void TearDown() override { dixtest::ResetDix(); }
};

struct Builtin {
    Atom atom;
    const char *name;
};
// Numbers from the protocol header, names as the protocol spells them.
const Builtin builtins[] = {
    {XA_PRIMARY, "PRIMARY"},
    {XA_SECONDARY, "SECONDARY"},
    {XA_ARC, "ARC"},
    {XA_ATOM, "ATOM"},
    {XA_BITMAP, "BITMAP"},
    {XA_CARDINAL, "CARDINAL"},
    {XA_COLORMAP, "COLORMAP"},
    {XA_CURSOR, "CURSOR"},
    {XA_CUT_BUFFER0, "CUT_BUFFER0"},
    {XA_CUT_BUFFER1, "CUT_BUFFER1"},
    {XA_CUT_BUFFER2, "CUT_BUFFER2"},
    {XA_CUT_BUFFER3, "CUT_BUFFER3"},
    {XA_CUT_BUFFER4, "CUT_BUFFER4"},
    {XA_CUT_BUFFER5, "CUT_BUFFER5"},
    {XA_CUT_BUFFER6, "CUT_BUFFER6"},
    {XA_CUT_BUFFER7, "CUT_BUFFER7"},
    {XA_DRAWABLE, "DRAWABLE"},
    {XA_FONT, "FONT"},
    {XA_INTEGER, "INTEGER"},
    {XA_PIXMAP, "PIXMAP"},
    {XA_POINT, "POINT"},
    {XA_RECTANGLE, "RECTANGLE"},
    {XA_RESOURCE_MANAGER, "RESOURCE_MANAGER"},
    {XA_RGB_COLOR_MAP, "RGB_COLOR_MAP"},
    {XA_RGB_BEST_MAP, "RGB_BEST_MAP"},
    {XA_RGB_BLUE_MAP, "RGB_BLUE_MAP"},
    {XA_RGB_DEFAULT_MAP, "RGB_DEFAULT_MAP"},
    {XA_RGB_GRAY_MAP, "RGB_GRAY_MAP"},
    {XA_RGB_GREEN_MAP, "RGB_GREEN_MAP"},
    {XA_RGB_RED_MAP, "RGB_RED_MAP"},
    {XA_STRING, "STRING"},
    {XA_VISUALID, "VISUALID"},
    {XA_WINDOW, "WINDOW"},
    {XA_WM_COMMAND, "WM_COMMAND"},
    {XA_WM_HINTS, "WM_HINTS"},
    {XA_WM_CLIENT_MACHINE, "WM_CLIENT_MACHINE"},
    {XA_WM_ICON_NAME, "WM_ICON_NAME"},
    {XA_WM_ICON_SIZE, "WM_ICON_SIZE"},
    {XA_WM_NAME, "WM_NAME"},
    {XA_WM_NORMAL_HINTS, "WM_NORMAL_HINTS"},
    {XA_WM_SIZE_HINTS, "WM_SIZE_HINTS"},
    {XA_WM_ZOOM_HINTS, "WM_ZOOM_HINTS"},
    {XA_MIN_SPACE, "MIN_SPACE"},
    {XA_NORM_SPACE, "NORM_SPACE"},
    {XA_MAX_SPACE, "MAX_SPACE"},
    {XA_END_SPACE, "END_SPACE"},
    {XA_SUPERSCRIPT_X, "SUPERSCRIPT_X"},
    {XA_SUPERSCRIPT_Y, "SUPERSCRIPT_Y"},
    {XA_SUBSCRIPT_X, "SUBSCRIPT_X"},
    {XA_SUBSCRIPT_Y, "SUBSCRIPT_Y"},
    {XA_UNDERLINE_POSITION, "UNDERLINE_POSITION"},
    {XA_UNDERLINE_THICKNESS, "UNDERLINE_THICKNESS"},
    {XA_STRIKEOUT_ASCENT, "STRIKEOUT_ASCENT"},
    {XA_STRIKEOUT_DESCENT, "STRIKEOUT_DESCENT"},
    {XA_ITALIC_ANGLE, "ITALIC_ANGLE"},
    {XA_X_HEIGHT, "X_HEIGHT"},
    {XA_QUAD_WIDTH, "QUAD_WIDTH"},
    {XA_WEIGHT, "WEIGHT"},
    {XA_POINT_SIZE, "POINT_SIZE"},
    {XA_RESOLUTION, "RESOLUTION"},
    {XA_COPYRIGHT, "COPYRIGHT"},
    {XA_NOTICE, "NOTICE"},
    {XA_FONT_NAME, "FONT_NAME"},
    {XA_FAMILY_NAME, "FAMILY_NAME"},
    {XA_FULL_NAME, "FULL_NAME"},
    {XA_CAP_HEIGHT, "CAP_HEIGHT"},
    {XA_WM_CLASS, "WM_CLASS"},
    {XA_WM_TRANSIENT_FOR, "WM_TRANSIENT_FOR"},
};
// Atoms are numbered from 1 without gaps, so 68 built-ins make 69 the first client atom. A row
// lost here would leave a built-in unchecked.
static_assert(sizeof builtins / sizeof builtins[0] == 68);

TEST_F(AtomTest, BuiltinAtomsHaveTheirProtocolNumbersInEveryGeneration) {
    for (int generation = 0; generation < 2; generation++) {
        for (const Builtin &b : builtins) {
            // Looked up without create, so a missing built-in shows as 0 instead of being made on
            // the spot.
            EXPECT_EQ(Intern(b.name, FALSE), b.atom) << b.name;
            EXPECT_STREQ(AtomNameString(b.atom), b.name);
        }
        // Getting 69 in the second pass as well shows that the client atom of the first generation
        // is gone.
        EXPECT_EQ(Intern("FIRST_OF_A_CLIENT"), 69u);
        // Called on a filled table, as at the start of a new generation: the old atoms have to go
        // before the built-ins are made again.
        InitAtomTable();
    }
}

TEST_F(AtomTest, InterningIsStableAndLookupWithoutCreateMakesNothing) {
    EXPECT_EQ(Intern("NOT_THERE", FALSE), 0u);
    Atom a = Intern("_NET_WM_NAME");
    EXPECT_EQ(a, 69u) << "the failed lookup made no atom";
    EXPECT_EQ(Intern("_NET_WM_NAME"), a);
    EXPECT_EQ(Intern("_NET_WM_NAME", FALSE), a);
    // Differs from the earlier name in its last byte only, and must still get the next number.
    EXPECT_EQ(Intern("_NET_WM_NAMF"), 70u);
}

TEST_F(AtomTest, ValidityAndNamesAtTheEdges) {
    Atom last = Intern("LAST");
    // Zero is never an atom, so the valid range is 1 up to the last number handed out, here 69.
    EXPECT_FALSE(AtomIsValid(0));
    EXPECT_TRUE(AtomIsValid(1));
    EXPECT_TRUE(AtomIsValid(last));
    EXPECT_FALSE(AtomIsValid(last + 1));
    EXPECT_EQ(AtomNameString(0), nullptr);
    EXPECT_EQ(AtomNameString(last + 1), nullptr);
    // A number far beyond the index has to be refused by a range check before it is used as a
    // subscript.
    EXPECT_EQ(AtomNameString(0xE0000000u), nullptr);
    EXPECT_EQ(Name(last), "LAST");
}

TEST_F(AtomTest, EqualFingerprintsAreToldApartByName) {
    // 'A' * 27 + 'B' == 'B' * 27 + '\'', so the outer bytes of each pair fold alike.
    const char *pairs[][2] = {{"AB", "B'"}, {"AxyB", "Bxy'"}};
    // With A = 65, B = 66 and the apostrophe = 39, 65 * 27 + 66 and 66 * 27 + 39 are both 1821.
    // The second pair puts equal inner bytes between the same outer ones.
    for (auto &p : pairs) {
        // Both names go in before the checks, so the second insertion and both later lookups meet
        // a node with an equal fingerprint and must go on by name.
        Atom a = Intern(p[0]), b = Intern(p[1]);
        EXPECT_NE(a, b);
        EXPECT_EQ(Name(a), p[0]);
        EXPECT_EQ(Name(b), p[1]);
        EXPECT_EQ(Intern(p[0], FALSE), a);
        EXPECT_EQ(Intern(p[1], FALSE), b);
    }
}

TEST_F(AtomTest, PrefixWithTheSameFingerprintIsAnotherAtom) {
    // "c" folds to 28 * 'c', as does "cc".
    Atom longer = Intern("cc");
    // The longer name is already there, so a comparison of just the first byte would wrongly
    // answer with the atom of "cc". Both fold to 28 * 99 = 2772.
    Atom shorter = Intern("c");
    EXPECT_NE(longer, shorter);
    EXPECT_EQ(Intern("c", FALSE), shorter);
    EXPECT_EQ(Intern("cc", FALSE), longer);
    EXPECT_EQ(Intern("ccc", FALSE), 0u);
}

TEST_F(AtomTest, NamesWithNulBytesKeepTheirWholeLength) {
    // The explicit lengths matter: built from the bare literal, each string would end at the NUL
    // and all three would be "A".
    const std::string withNul("A\0B", 3), other("A\0C", 3), plain("A");
    Atom a = Intern(withNul), b = Intern(other), c = Intern(plain);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(AtomNameLength(a), 3u);
    EXPECT_EQ(Name(a), withNul);
    EXPECT_EQ(Name(b), other);
    EXPECT_EQ(Intern(withNul, FALSE), a);
    // These two bytes begin both longer names and extend the plain one, yet they were never
    // interned, so the lookup must find nothing.
    EXPECT_EQ(Intern(std::string("A\0", 2), FALSE), 0u);
}

TEST_F(AtomTest, IndexDoublesWhenTheNewNumberWouldNotFit) {
    EXPECT_EQ(AtomIndexLength(), 100u);
    // Entries are addressed by atom number and entry 0 belongs to no atom, so an index of 100
    // holds atoms up to 99: the built-ins and these 31 names.
    for (int n = 69; n <= 99; n++) {
        ASSERT_EQ(Intern("atom" + std::to_string(n)), static_cast<Atom>(n));
    }
    EXPECT_EQ(AtomIndexLength(), 100u) << "atom 99 is the last entry of 100";
    ASSERT_EQ(Intern("atom100"), 100u);
    EXPECT_EQ(AtomIndexLength(), 200u);
    // The entries made before the growth must still lead to their names, and so must a built-in
    // below.
    for (int n = 69; n <= 100; n++) {
        EXPECT_EQ(Name(static_cast<Atom>(n)), "atom" + std::to_string(n));
    }
    EXPECT_STREQ(AtomNameString(XA_WM_CLASS), "WM_CLASS");
}

TEST_F(AtomTest, OutOfMemoryChangesNothing) {
    // Fills the index to its last entry, so the next new name needs all three allocations and each
    // can be made to fail.
    for (int n = 69; n <= 99; n++) {
        ASSERT_EQ(Intern("atom" + std::to_string(n)), static_cast<Atom>(n));
    }
    long before = dixtest::LiveAllocations();
    for (long after : {0L, 1L, 2L}) { // node, name copy, index growth
        dixtest::FailAllocationsAfter(after);
        EXPECT_EQ(Intern("atom100"), BAD_RESOURCE) << after;
        // Failing is switched off before anything else runs, so that the checks and the next round
        // start with working allocations.
        dixtest::FailAllocationsAfter(-1);
        EXPECT_EQ(dixtest::LiveAllocations(), before) << after;
        EXPECT_FALSE(AtomIsValid(100));
    }
    // The number is still 100: the three failed tries used none up.
    EXPECT_EQ(Intern("atom100"), 100u);
}

// Thousands of names, many of them sharing fingerprints (two bytes a, b with b below 27
// and the same 27a + b), keep their atoms as the index grows; a growth without memory
// makes nothing.
TEST_F(AtomTest, ManyNamesKeepTheirAtomsAsTheIndexGrows) {
    std::vector<std::string> names;
    // The size is tested per value of a, so whole runs of 27 are added: 112 runs give 3024 names,
    // and the next loop adds 2976 more.
    for (int a = 0; a < 256 && names.size() < 3000; a++)
        for (int b = 0; b < 27; b++) names.push_back(std::string{char(a), char(b)});
    for (int n = 0; names.size() < 6000; n++) names.push_back("name" + std::to_string(n));
    std::vector<Atom> atoms;
    long before = 0;
    for (size_t i = 0; i < names.size(); i++) {
        // Reached at i = 60, before that name is interned for real. The failures must leave number
        // 129 free for the normal call below.
        if (i + 69 == 129) {
            // The 129th atom doubles the name index: node, name copy, then the index.
            before = dixtest::LiveAllocations();
            for (long after : {0L, 1L, 2L}) {
                dixtest::FailAllocationsAfter(after);
                EXPECT_EQ(Intern(names[i]), BAD_RESOURCE) << after;
                dixtest::FailAllocationsAfter(-1);
                EXPECT_EQ(dixtest::LiveAllocations(), before) << after;
                EXPECT_FALSE(AtomIsValid(129));
            }
        }
        atoms.push_back(Intern(names[i]));
        ASSERT_EQ(atoms.back(), Atom(69 + i));
    }
    // A second pass after all growth, without create, so an entry lost while the index was rebuilt
    // shows as 0.
    for (size_t i = 0; i < names.size(); i++) {
        ASSERT_EQ(Intern(names[i], FALSE), atoms[i]) << i;
        ASSERT_EQ(Name(atoms[i]), names[i]);
    }
    // The two-byte name 1, 0 is in the table; one more NUL makes another name, which must not
    // match it.
    EXPECT_EQ(Intern(std::string{char(1), char(0), char(0)}, FALSE), 0u);
    for (const Builtin &b : builtins) EXPECT_EQ(Intern(b.name, FALSE), b.atom);
}

TEST_F(AtomTest, FailingToBuildTheBuiltinsIsFatal) {
    // SetUp has already built the table, so it is released first to make the next call start from
    // nothing.
    FreeAtomTable();
    // Five allocations succeed and the sixth fails, so the build stops partway through the
    // built-ins. The fatal error arrives here as a C++ exception.
    dixtest::FailAllocationsAfter(5);
    EXPECT_THROW(InitAtomTable(), dixtest::Fatal);
    dixtest::FailAllocationsAfter(-1);
    InitAtomTable();
    EXPECT_EQ(Intern("PRIMARY", FALSE), 1u);
}

TEST_F(AtomTest, FreeingTheTableReleasesEverything) {
    FreeAtomTable();
    // Measured with no table in place, so the later count must come back to it exactly.
    long base = dixtest::LiveAllocations();
    InitAtomTable();
    // These take atoms 69 to 368, so the index doubles from 100 to 200 and then to 400, and the
    // grown storage is part of what must be freed.
    for (int n = 0; n < 300; n++) Intern("name" + std::to_string(n));
    FreeAtomTable();
    EXPECT_EQ(dixtest::LiveAllocations(), base);
    EXPECT_FALSE(AtomIsValid(1));
    FreeAtomTable(); // an empty table is left alone
}

// Names interned in rising fingerprint order make the unbalanced tree one long chain; a
// client can build that, and the next generation's start must still free it.
TEST_F(AtomTest, ALongChainIsFreedWithoutDeepRecursion) {
    // Three bytes a, b, c with b, c below 27 have the fingerprint 729a + 27c + b: rising in
    // (a, c, b) order.
    int made = 0;
    // Each value of a yields 27 * 27 = 729 names, so 8000 are reached while a is 11. The loops
    // nest in the order a, c, b to keep the fingerprints rising.
    for (int a = 1; a < 256 && made < 8000; a++)
        for (int c = 0; c < 27 && made < 8000; c++)
            for (int b = 0; b < 27 && made < 8000; b++, made++) {
                const char name[3] = {static_cast<char>(a), static_cast<char>(b),
                                      static_cast<char>(c)};
                // The array has no terminating NUL, so the length is passed directly instead of
                // going through Intern.
                ASSERT_NE(FindOrMakeAtom(name, 3, TRUE), BAD_RESOURCE);
            }
    // A thread with a small stack: a walk that recurses once per atom overflows it.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 8000 atoms, even 32 bytes of stack per level would need 256000 bytes, well over these
    // 131072.
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto run = [](void *) -> void * {
        InitAtomTable();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, nullptr), 0);
    // The thread replaces the global table, so it must have finished before the checks read it.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_FALSE(AtomIsValid(69));
    EXPECT_EQ(Intern("WM_TRANSIENT_FOR", FALSE), 68u);
}

} // namespace
