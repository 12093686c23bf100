// Times, the window and drawable lookups through the client cache, Latin-1 lower-casing.
#include <gtest/gtest.h>

#include <cstring>

#include "client.h"
#include "dix_double.h"
#include "dixpriv.h"
#include "drawable.h"
#include "misc.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

namespace {

// Months decide first, so {1, 0} is later than {0, 0xFFFFFFFF}. Within one month the milliseconds
// compare as plain unsigned numbers: 0x80000000 against 5 gives 1, with no allowance for a wrap.
TEST(TimeTest, CompareTimesOrdersMonthsFirst) {
    struct {
        TimeStampRec a, b;
        int expect;
    } cases[] = {
        {{1, 0}, {0, 0xFFFFFFFF}, 1}, {{0, 0xFFFFFFFF}, {1, 0}, -1}, {{2, 5}, {2, 5}, 0},
        {{2, 4}, {2, 5}, -1},         {{2, 0x80000000}, {2, 5}, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CompareTimes(c.a, c.b), c.expect) << c.a.months << ":" << c.a.milliseconds;
    }
}

// The month of a client time comes from its distance to serverTime. With the server at {3,
// 0xFFFFFF00}, client time 0x10 lies more than 0x80000000 below it, so it counts as wrapped into
// month 4; the mirrored case falls back to month 2.
TEST(TimeTest, ExpandClientTimeAcrossWraps) {
    struct {
        TimeStampRec server;
        CARD32 client;
        TimeStampRec expect;
    } cases[] = {
        {{3, 0xFFFFFF00}, 0x00000010, {4, 0x10}},
        {{3, 0x10}, 0xFFFFFF00, {2, 0xFFFFFF00}},
        {{3, 0x10000000}, 0x90000000, {3, 0x90000000}}, // exactly 0x80000000 apart
        {{3, 0x90000000}, 0x10000000, {3, 0x10000000}},
        {{3, 1000}, 999, {3, 999}},
        {{7, 1234}, 0, {7, 1234}}, // CurrentTime
    };
    // ExpandClientTime reads the global serverTime, so the old value is put back after the loop
    // for the tests that follow.
    TimeStampRec kept = serverTime;
    for (const auto &c : cases) {
        serverTime = c.server;
        TimeStampRec t = ExpandClientTime(c.client);
        EXPECT_EQ(t.months, c.expect.months) << std::hex << c.client;
        EXPECT_EQ(t.milliseconds, c.expect.milliseconds) << std::hex << c.client;
    }
    serverTime = kept;
}

TEST(Latin1Test, LowerCopyRaisesLettersOnly) {
    const unsigned char in[] = {0xC0, 0x42, 0xD7, 0xDE, 'a', 'Z', '@', '[', 0xDF, 0xD8};
    unsigned char out[sizeof in + 1];
    // The 0x55 filling makes the terminating zero visible: it can only come from the copy, which
    // therefore needs room for one byte more than the length.
    std::memset(out, 0x55, sizeof out);
    LowerLatin1Copy(out, in, sizeof in);
    const unsigned char expect[] = {0xE0, 0x62, 0xD7, 0xFE, 'a', 'z', '@', '[', 0xDF, 0xF8, 0};
    EXPECT_EQ(0, std::memcmp(out, expect, sizeof expect));
    // A length of zero still writes the terminator, so even an empty copy needs one byte of room.
    unsigned char one = 0x55;
    LowerLatin1Copy(&one, in, 0);
    EXPECT_EQ(one, 0);
}

class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        dixtest::ResetDix();
        dixtest::MakeClient(0);
        client = dixtest::MakeClient(1);
        for (WindowRec *w : {&root, &window, &inputOnly}) *w = {};
        // The root is not added as a resource below, so a lookup of 0x2A can succeed only through
        // the client cache.
        root.drawable.id = 0x2A;
        window.drawable.id = client->idBase | 1;
        inputOnly.drawable.type = UNDRAWABLE_WINDOW;
        inputOnly.drawable.class_ = 2;
        inputOnly.drawable.id = client->idBase | 2;
        pixmap = {};
        pixmap.drawable.type = DRAWABLE_PIXMAP;
        // The pixmap is a fixture member and not heap memory, so this destroy hook reports success
        // and frees nothing.
        bareScreen.DestroyPixmapProc = [](PixmapPtr) -> Bool { return TRUE; };
        pixmap.drawable.screen = &bareScreen;
        roots[0] = &root;
        WindowTable = roots;
        ASSERT_TRUE(AddResource(window.drawable.id, RT_WINDOW, &window));
        ASSERT_TRUE(AddResource(inputOnly.drawable.id, RT_WINDOW, &inputOnly));
        ASSERT_TRUE(AddResource(client->idBase | 3, RT_PIXMAP, &pixmap));
    }
    void TearDown() override {
        // The windows are bare records: their entries go without the window delete procedure.
        FreeResourceById(window.drawable.id, RT_WINDOW);
        FreeResourceById(inputOnly.drawable.id, RT_WINDOW);
        // The table points into the fixture, whose members are gone once the test object is
        // destroyed.
        WindowTable = nullptr;
        dixtest::ResetDix();
    }
    ClientPtr client = nullptr;
    WindowRec root, window, inputOnly;
    ScreenRec bareScreen{};
    PixmapRec pixmap;
    WindowRec *roots[2] = {};
};

TEST_F(LookupTest, WindowLookupSetsTheBadValueAndRefusesPixmaps) {
    EXPECT_EQ(LookupWindowById(window.drawable.id, client), &window);
    EXPECT_EQ(client->badValue, window.drawable.id);
    EXPECT_EQ(LookupWindowById(inputOnly.drawable.id, client), &inputOnly);
    EXPECT_EQ(LookupWindowById(client->idBase | 3, client), nullptr);
    EXPECT_EQ(LookupWindowById(0, client), nullptr);
    // The bad value is written on failed lookups too: it now holds the 0 just asked for.
    EXPECT_EQ(client->badValue, 0u);
    // A pixmap held in the cache is not a window.
    client->cachedDrawable = &pixmap.drawable;
    client->cachedDrawableId = client->idBase | 3;
    EXPECT_EQ(LookupWindowById(client->idBase | 3, client), nullptr);
    // The cache is tried first.
    client->cachedDrawable = &root.drawable;
    client->cachedDrawableId = 0x2A;
    EXPECT_EQ(LookupWindowById(0x2A, client), &root);
}

TEST_F(LookupTest, DrawableLookupRefusesInputOnlyWindows) {
    // 77 is a marker that matches none of the ids looked up, so any write to badValue by the
    // drawable lookup would show.
    client->badValue = 77;
    EXPECT_EQ(LookupDrawableById(window.drawable.id, client), &window.drawable);
    EXPECT_EQ(LookupDrawableById(client->idBase | 3, client), &pixmap.drawable);
    EXPECT_EQ(LookupDrawableById(inputOnly.drawable.id, client), nullptr);
    EXPECT_EQ(LookupDrawableById(0, client), nullptr);
    EXPECT_EQ(LookupDrawableById(client->idBase | 9, client), nullptr);
    EXPECT_EQ(client->badValue, 77u) << "left alone";
    client->cachedDrawable = &root.drawable;
    client->cachedDrawableId = 0x2A;
    EXPECT_EQ(LookupDrawableById(0x2A, client), &root.drawable);
}

// A cached pointer must not outlive its resource. The cache is reset to WindowTable[0] and that
// root's id, here 0x2A, and not to null.
TEST_F(LookupTest, FreeingTheCachedIdFallsBackToTheFirstRoot) {
    client->cachedDrawable = &pixmap.drawable;
    client->cachedDrawableId = client->idBase | 3;
    FreeResourceById(client->idBase | 3, RT_NONE);
    EXPECT_EQ(client->cachedDrawable, &root.drawable);
    EXPECT_EQ(client->cachedDrawableId, 0x2Au);
}

} // namespace
