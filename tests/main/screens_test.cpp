// Screen records, private sizes, scanline padding and the input-method module name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ddxhooks.h"
#include "hvframe.h"

namespace {

int windowIndexCalls = 0;
int gcIndexCalls = 0;
bool initResult = true;

// Leaves the screen untouched, so the tests see just what AddScreen itself filled in.
Bool PlainInit(int, ScreenPtr, int, char **) {
    return initResult ? TRUE : FALSE;
}

Bool PrivatesInit(int, ScreenPtr screen, int, char **) {
    return hvAllocatePrivates(screen, nullptr, nullptr);
}

class ScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        screenInfo = {};
        screenInfo.arraySize = MAXSCREENS;
        WindowTable = roots;
        initResult = true;
        // The back end takes its indices once per generation, so each test needs a new generation
        // to see its counters move from 0 to 1.
        generationNumber++;
        windowIndexCalls = gcIndexCalls = 0;
        generationSteps = {};
        // The first window index is 2 and the first GC index 1, so the tables also get empty
        // entries below them: window index 2 means three pointers per window.
        generationSteps.NewWindowPrivateIndex = [] { return 2 + windowIndexCalls++; };
        generationSteps.NewGCPrivateIndex = [] { return 1 + gcIndexCalls++; };
        ResetScreenPrivateCount();
    }
    void TearDown() override {
        for (int i = screenInfo.screenCount - 1; i >= 0; i--) DisposeScreen(screenInfo.screens[i]);
        screenInfo = {};
        WindowTable = nullptr;
        generationSteps = {};
    }
    WindowPtr roots[MAXSCREENS] = {};
};

TEST_F(ScreensTest, AThirdScreenIsRefusedAndChangesNothing) {
    EXPECT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
    EXPECT_EQ(AddScreen(PlainInit, 0, nullptr), 1);
    ScreenPtr first = screenInfo.screens[0], second = screenInfo.screens[1];
    EXPECT_EQ(AddScreen(PlainInit, 0, nullptr), -1);
    EXPECT_EQ(screenInfo.screenCount, 2);
    EXPECT_EQ(screenInfo.screens[0], first);
    EXPECT_EQ(screenInfo.screens[1], second);
    EXPECT_EQ(second->screenIndex, 1);
}

TEST_F(ScreensTest, ANewScreenStartsWithEmptyPrivatesAndNoScratchGC) {
    ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
    ScreenPtr s = screenInfo.screens[0];
    // All bits set means that every scratch GC counts as taken, so none can be handed out before
    // they exist.
    EXPECT_EQ(s->scratchGCsInUse, ~0u);
    EXPECT_EQ(s->windowAllocSize, sizeof(WindowRec));
    EXPECT_EQ(s->gcAllocSize, sizeof(GCRec));
    EXPECT_EQ(s->windowPrivateSizeCount, 0);
    EXPECT_EQ(s->screenPrivates, nullptr);
}

TEST_F(ScreensTest, AFailedInitialisationFreesTheScreen) {
    initResult = false;
    EXPECT_EQ(AddScreen(PlainInit, 0, nullptr), -1);
    EXPECT_EQ(screenInfo.screenCount, 0);
    EXPECT_EQ(screenInfo.screens[0], nullptr);
}

TEST_F(ScreensTest, PrivateSizesGrowByPointersAndNeverShrink) {
    ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
    ScreenPtr s = screenInfo.screens[0];
    unsigned base = s->windowAllocSize;
    ASSERT_TRUE(SetWindowPrivateSize(s, 3, 16));
    // Index 3 needs the four pointers 0 to 3, plus the 16 bytes of the private: with 8-byte
    // pointers 32 + 16 = 48 more.
    EXPECT_EQ(s->windowAllocSize, base + 4 * sizeof(pointer) + 16);
    ASSERT_TRUE(SetWindowPrivateSize(s, 3, 8));
    EXPECT_EQ(s->windowAllocSize, base + 4 * sizeof(pointer) + 16);
    // Index 1 lies within the four pointers already counted, so only its 40 bytes are added: 16 +
    // 40 = 56.
    ASSERT_TRUE(SetWindowPrivateSize(s, 1, 40));
    EXPECT_EQ(s->windowAllocSize, base + 4 * sizeof(pointer) + 56);
    unsigned gcBase = s->gcAllocSize;
    ASSERT_TRUE(SetGCPrivateSize(s, 0, 10));
    EXPECT_EQ(s->gcAllocSize, gcBase + sizeof(pointer) + 10);
}

TEST_F(ScreensTest, TheBackEndsPrivatesAreItsRecordSizesAtIndicesTakenOncePerGeneration) {
    ASSERT_EQ(AddScreen(PrivatesInit, 0, nullptr), 0);
    ASSERT_EQ(AddScreen(PrivatesInit, 0, nullptr), 1);
    EXPECT_EQ(windowIndexCalls, 1);
    EXPECT_EQ(gcIndexCalls, 1);
    for (int i = 0; i < 2; i++) {
        ScreenPtr s = screenInfo.screens[i];
        ASSERT_EQ(s->windowPrivateSizeCount, hvWindowPrivateIndex + 1);
        EXPECT_EQ(s->windowPrivateSizes[hvWindowPrivateIndex], hvWindowInfoSize);
        EXPECT_EQ(s->gcPrivateSizes[hvGCPrivateIndex], hvGCPrivSize);
        EXPECT_EQ(s->windowAllocSize, sizeof(WindowRec) +
                                          (hvWindowPrivateIndex + 1) * sizeof(pointer) +
                                          hvWindowInfoSize);
        EXPECT_EQ(s->gcAllocSize,
                  sizeof(GCRec) + (hvGCPrivateIndex + 1) * sizeof(pointer) + hvGCPrivSize);
    }
    // Starting from -1 shows that both outputs are really written. This third call in the
    // generation returns the stored indices without taking new ones.
    int w = -1, g = -1;
    EXPECT_TRUE(hvAllocatePrivates(screenInfo.screens[0], &w, &g));
    EXPECT_EQ(w, hvWindowPrivateIndex);
    EXPECT_EQ(g, hvGCPrivateIndex);
    EXPECT_EQ(windowIndexCalls, 1);
}

TEST_F(ScreensTest, ScreenPrivatesGrowOnEveryScreen) {
    ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
    EXPECT_EQ(NewScreenPrivateIndex(), 0);
    EXPECT_EQ(NewScreenPrivateIndex(), 1);
    // This screen is added after both indices were handed out and must still get both slots, while
    // the first screen had to be grown.
    ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 1);
    for (int i = 0; i < 2; i++) {
        ASSERT_NE(screenInfo.screens[i]->screenPrivates, nullptr);
        EXPECT_EQ(screenInfo.screens[i]->screenPrivates[1], nullptr);
    }
}

struct PaddingCase {
    int depth, bitsPerPixel, pad;
    PaddingInfo expected;
};

TEST_F(ScreensTest, PaddingRowsComeFromTheScreensFormats) {
    // Pixels per pad unit are pad / bitsPerPixel; the row holds that number less one, its log2,
    // and the log2 of the unit's bytes. Depth 4 at 8 bits per pixel: 32 / 8 = 4 pixels gives 3 and
    // 2, and 4 bytes give 2.
    const PaddingCase cases[] = {
        {1, 1, 32, {31, 5, 2}},
        {4, 8, 32, {3, 2, 2}},
        {8, 8, 16, {1, 1, 1}},
        {16, 16, 32, {1, 1, 2}},
    };
    for (const PaddingCase &c : cases) {
        screenInfo.numPixmapFormats = 1;
        screenInfo.formats[0] = {static_cast<uint8_t>(c.depth),
                                 static_cast<uint8_t>(c.bitsPerPixel), static_cast<uint8_t>(c.pad)};
        ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
        const PaddingInfo &row = pixmapPadding[c.depth];
        EXPECT_EQ(row.padRoundUp, c.expected.padRoundUp) << c.depth;
        EXPECT_EQ(row.padPixelsLog2, c.expected.padPixelsLog2) << c.depth;
        EXPECT_EQ(row.padBytesLog2, c.expected.padBytesLog2) << c.depth;
        // Without a fresh start the next AddScreen would return 1, not 0.
        TearDown();
        SetUp();
    }
}

TEST_F(ScreensTest, WithoutADepth8FormatTheDepth8RowIsStillSet) {
    // The table outlives a test, so a row left by an earlier one could hide a missing default.
    pixmapPadding[8] = {};
    screenInfo.numPixmapFormats = 1;
    screenInfo.formats[0] = {1, 1, 32};
    ASSERT_EQ(AddScreen(PlainInit, 0, nullptr), 0);
    EXPECT_EQ(pixmapPadding[8].padRoundUp, 3);
    EXPECT_EQ(pixmapPadding[8].padPixelsLog2, 2);
    EXPECT_EQ(pixmapPadding[8].padBytesLog2, 2);
    // 5 pixels round up to 8, two units of 4 bytes; 33 pixels of depth 1 round up to 64, two units
    // of 32 bits. Both make 8 bytes.
    EXPECT_EQ(PixmapBytePad(5, 8), 8);
    EXPECT_EQ(PixmapBytePad(33, 1), 8);
}

// Unset and empty values fall back to the default name, trailing spaces are dropped, and a value
// with a slash, backslash, colon or dot gives null.
TEST(InputMethodModule, OnlyABareModuleNameIsTaken) {
    const struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {nullptr, "HVNLSSSC"}, {"", "HVNLSSSC"},      {"MYIME", "MYIME"},
        {"MYIME  ", "MYIME"},  {"..\\EVIL", nullptr}, {"/tmp/evil", nullptr},
        {"C:EVIL", nullptr},   {"evil.so", nullptr},  {"a/b", nullptr},
    };
    for (const auto &c : cases) {
        if (c.value)
            setenv("TIVIMEDLL", c.value, 1);
        else
            unsetenv("TIVIMEDLL");
        const char *name = InputMethodModuleName();
        if (c.expected)
            EXPECT_STREQ(name, c.expected) << (c.value ? c.value : "(unset)");
        else
            EXPECT_EQ(name, nullptr) << c.value;
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv("TIVIMEDLL");
}

} // namespace
