// Screen start-up per display profile and visual ranks, run in a child process each: the
// display start-up happens once per process.
#include <fstream>
#include <sstream>

#include "hv_fixture.h"
#include "proc/child.h"

// A forked child would inherit a display already started in this process, and its own settings
// would then come too late. It must stand directly in the test body, since GTEST_SKIP leaves the
// function it is used in.
#define NEEDS_FRESH_PROCESS()                                                                      \
    if (hvtest::Backend::Made()) GTEST_SKIP() << "forks: run it in a process of its own"

namespace {

struct Outcome {
    // Exit status of the child; -1 until the child has been waited for.
    int status = -1;
    std::string report;     // what the child wrote
    std::string transcript; // the desktop's boxes
};

// A file that doesn't exist gives an empty string, so a child that wrote no transcript reads as
// one that showed no boxes.
std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The result of the write is looked at but not acted on; after a failure the parent finds the
// report short or empty.
void Put(int fd, const std::string &s) {
    if (write(fd, s.data(), s.size()) < 0) {
    }
}

// Runs the display start-up and the screen in a child and reports the screen's facts.
Outcome StartScreen(const char *display, int staticRank, int pseudoRank, int counter,
                    bool forcePseudo = false, bool rlct = true, int reserves = 20) {
    testsupport::ScratchDir dir;
    std::string transcript = dir / "transcript";
    // All settings are made inside the child, so none of these globals carries over to the next
    // case in the parent.
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        // Everything from here to the call of Backend::Get has to come before it, because that
        // call runs the start-up which reads these settings.
        setenv("HALO_DISPLAY", display, 1);
        hvStaticVisualRank = staticRank;
        hvPseudoVisualRank = pseudoRank;
        hvVisualRankCounter = counter;
        hvForcePseudoFlag = forcePseudo;
        hvRlctFlag = rlct;
        pseudoReserves = reserves;
        // Boxes raised through this upcall are answered with OK at once, so the child doesn't wait
        // for a user.
        osUpcalls.MessageBox = [](unsigned, const char *title, const char *text) {
            fprintf(stderr, "BOX %s: %s\n", title, text);
            return MBID_OK;
        };
        setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        hvtest::Backend &b = hvtest::Backend::Get();
        std::ostringstream o;
        ScreenPtr s = b.screen;
        // Status 3 tells a start-up that returned without a screen from one that ended the process
        // itself.
        if (!s) {
            Put(fd, "noscreen\n");
            return 3;
        }
        // The facts are written as blank-separated name=value parts on one line, which lets a test
        // look for each part alone and lets the parent fetch them with a single ReadLine.
        o << "depth=" << int(s->rootDepth) << " w=" << s->width << " h=" << s->height
          << " mm=" << s->mmWidth << "x" << s->mmHeight << " white=" << s->whitePixel
          << " black=" << s->blackPixel << " nvis=" << s->numVisuals << " classes=";
        // Each class is followed by a comma, the last one too, so "classes=2," can't match a
        // longer number.
        for (int i = 0; i < s->numVisuals; i++) o << s->visuals[i].class_ << ",";
        o << " entries=" << s->visuals[0].ColormapEntries << " root="
          << (s->rootVisual == s->visuals[0].vid) << " depthVids=" << s->allowedDepths[1].numVids
          << " pseudo=" << hvPseudoColorInUse << " rlct=" << hvUsingRealizableColorTables
          << " pm=" << hvUsingPaletteManager << " reserves=" << pseudoReserves
          << " staticVid=" << (hvStaticVisualID == s->visuals[s->numVisuals - 1].vid)
          << " scratch=" << (hvScratchPixmap1 && hvScratchPixmapN) << " live=" << hvLiveBitmapCount
          << " statcmap=" << (hvStaticColormap && hvStaticColormap->id == hvStaticColormapID)
          << " installed=" << (hvScreenPriv.hvInstalledColormap == hvStaticColormap)
          << "\n";
        Put(fd, o.str());
        return 0;
    });
    Outcome out;
    // The report is read before the wait. The transcript is read after the child has ended, when
    // it is complete, and before `dir` goes out of scope.
    out.report = c.ReadLine(20000);
    out.status = c.WaitFor(60000);
    out.transcript = Slurp(transcript);
    return out;
}

// A plain substring search: "reserves=30" would also be found in "reserves=300", so expected parts
// have to be chosen with that in mind.
bool Has(const std::string &s, const std::string &part) {
    return s.find(part) != std::string::npos;
}

// The doubled backslash puts a backslash and an n into the string, not a line break; the
// transcript is expected to show line breaks in that form.
const char kRlctBox[] = "the HV display does not support\\nRealizable Color Tables";
const char kColorsBox[] = "the HV display does not support\\nmore than 16 colors";

struct Case {
    const char *what;
    const char *display;
    int staticRank, pseudoRank, counter;
    bool forcePseudo, rlct;
    // Each part is searched for by itself, so their order is free and facts left out are not
    // checked.
    const char *expect; // parts of the report, blank-separated
    // Whether each box must appear; false means that it must not.
    bool rlctBox, colorsBox;
};

// The class numbers are those of X: 0 StaticGray, 1 GrayScale, 2 StaticColor, 3 PseudoColor. With
// both ranks 0 there is only the static visual. Ranks 0 and 1 put the dynamic visual first, giving
// "3,2,"; with two nonzero ranks the lower one comes first, so 1 and 2 give "2,3,".
const Case kCases[] = {
    {"default static only", "1024x768x8", 0, 0, 0, false, true,
     "depth=8 w=1024 h=768 mm=270x203 white=255 black=0 nvis=1 classes=2, entries=256 root=1 "
     "depthVids=1 pseudo=0 rlct=0 pm=0 staticVid=1 scratch=1 live=2 statcmap=1 installed=1",
     false, false},
    {"pseudo asked: dynamic root, colour tables", "1024x768x8", 0, 1, 1, false, true,
     "nvis=2 classes=3,2, depthVids=2 pseudo=1 rlct=1 pm=0 staticVid=1 statcmap=1", false, false},
    {"static then pseudo", "1024x768x8", 1, 2, 2, false, true, "nvis=2 classes=2,3, pseudo=1",
     false, false},
    {"pseudo then static", "1024x768x8", 2, 1, 2, false, true, "nvis=2 classes=3,2, pseudo=1",
     false, false},
    {"no realizable tables", "1024x768x8:nort", 0, 1, 1, false, true,
     "nvis=1 classes=2, pseudo=0 rlct=0 pm=0", true, false},
    {"forced tables", "1024x768x8:nort", 0, 1, 1, true, true, "nvis=2 classes=3,2, rlct=1", false,
     false},
    {"-rlct toggled off: palette manager", "1024x768x8", 0, 1, 1, false, false,
     "nvis=2 pseudo=1 rlct=0 pm=1", false, false},
    {"-rlct off without palette manager", "1024x768x8:nopal", 0, 1, 1, false, false,
     "nvis=2 pseudo=1 rlct=0 pm=0", false, false},
    {"16 colours", "640x480x4", 0, 1, 1, false, true,
     "depth=4 nvis=1 classes=2, entries=16 white=15 pseudo=0", false, true},
    {"16 colours, no tables: both boxes", "640x480x4:nort", 0, 1, 1, false, true, "nvis=1 pseudo=0",
     true, true},
    {"gray display", "1024x768x8:gray", 0, 1, 1, false, true, "nvis=2 classes=1,0,", false, false},
    {"gray static", "800x600x8:gray", 0, 0, 0, false, true, "w=800 h=600 classes=0,", false,
     false},
};

TEST(ScreenInit, VisualsAndColourModesPerDisplayAndRanks) {
    NEEDS_FRESH_PROCESS();
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        Outcome o = StartScreen(c.display, c.staticRank, c.pseudoRank, c.counter, c.forcePseudo,
                                c.rlct);
        // After a failed start the report holds no facts, so the test stops here instead of
        // failing once for every part.
        ASSERT_EQ(o.status, 0) << o.report;
        std::istringstream parts(c.expect);
        std::string part;
        while (parts >> part) EXPECT_TRUE(Has(o.report, part)) << part << " in " << o.report;
        // Comparing for equality also catches a box that appears where none is expected.
        EXPECT_EQ(Has(o.transcript, kRlctBox), c.rlctBox) << o.transcript;
        EXPECT_EQ(Has(o.transcript, kColorsBox), c.colorsBox) << o.transcript;
        if (c.rlctBox || c.colorsBox) {
            EXPECT_TRUE(Has(o.transcript, "title=\"TIV Pseudo Color\""));
        }
    }
}

TEST(ScreenInit, ReservedCellsAreClampedToTheDisplaysColours) {
    NEEDS_FRESH_PROCESS();
    // With the 256 colours of this display, 1000 comes down to 256 and -5 goes up to 0, while 30
    // lies in the range and stays.
    EXPECT_TRUE(Has(StartScreen("1024x768x8", 0, 1, 1, false, true, 1000).report, "reserves=256"));
    EXPECT_TRUE(Has(StartScreen("1024x768x8", 0, 1, 1, false, true, -5).report, "reserves=0"));
    EXPECT_TRUE(Has(StartScreen("1024x768x8", 0, 1, 1, false, true, 30).report, "reserves=30"));
}

TEST(ScreenInit, ADeeperDisplayIsRefusedAtStartUp) {
    NEEDS_FRESH_PROCESS();
    Outcome o = StartScreen("1024x768x8:report16", 0, 0, 0);
    // Status 1 with an empty report means that the process ended during the start-up. Had that
    // returned without a screen, the child would have written "noscreen" and ended with 3.
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.report, "");
}

TEST(ScreenInit, AScratchPixmapThatCannotBeMadeFailsTheScreen) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    std::string err = dir / "stderr";
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        // The messages checked below go to stderr, so it is sent to a file the parent can read.
        // Status 9 marks a failure of this step alone.
        if (!freopen(err.c_str(), "w", stderr)) return 9;
        // Room for the first scratch pixmap, not for the second.
        hvtest::Backend::beforeScreen = [] {
            // The limit is counted from the bitmaps alive at this moment, so it leaves room for
            // exactly one more however many the start-up has already made.
            halo::gfx::setBitmapLimit(halo::gfx::liveBitmapCount() + 1);
        };
        hvtest::Backend &b = hvtest::Backend::Get();
        Put(fd, b.screen ? "screen\n" : "none\n");
        // Flushed so that the messages are in the file by the time the parent reads it.
        fflush(stderr);
        return 0;
    });
    EXPECT_EQ(c.ReadLine(), "none");
    EXPECT_EQ(c.WaitFor(60000), 0);
    std::string e = Slurp(err);
    EXPECT_TRUE(Has(e, "TIV Routine error: hvCreatePixmap  Function: GpiCreateBitmap 0x1012")) << e;
    EXPECT_TRUE(Has(e, "could not create the scratch pixmaps")) << e;
}

TEST(SystemInfo, AMissingRequiredVariableEndsTheServerWithItsBox) {
    NEEDS_FRESH_PROCESS();
    const char *vars[] = {"XFILES", "ETC", "DISPLAY", "HOSTNAME"};
    for (int missing = 0; missing < 4; missing++) {
        SCOPED_TRACE(vars[missing]);
        testsupport::ScratchDir dir;
        std::string transcript = dir / "transcript";
        testsupport::Child c = testsupport::Child::Start([&](int) {
            // All four are set before one is removed, so the result doesn't depend on the
            // environment the tests were started in.
            for (int i = 0; i < 4; i++) setenv(vars[i], "C:\\X", 1);
            unsetenv(vars[missing]);
            setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
            setenv("HALO_BOX_AUTOANSWER", "1", 1);
            hvLogSystemInfo();
            return 0;
        });
        // The server must end inside hvLogSystemInfo. If that call returned, the child would end
        // with 0.
        ASSERT_EQ(c.WaitFor(60000), 255);
        std::string t = Slurp(transcript);
        EXPECT_TRUE(Has(t, std::string(vars[missing]) + " environment variable not defined!"))
            << t;
        EXPECT_TRUE(Has(t, "title=\"TIV Server Error\"")) << t;
        // Only the first missing variable is named.
        for (int i = missing + 1; i < 4; i++) EXPECT_FALSE(Has(t, vars[i] + std::string(" env")));
    }
}

TEST(SystemInfo, VideoDevicesOfTheConfigurationFileToggleTheAdapterFlags) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    {
        // The inner block closes the file, so its text is on disk before the child starts.
        std::ofstream cfg(dir / "SYSTEM.CFG");
        // The line that counts has leading blanks, small letters and uneven blanks around the
        // equals sign and the comma, and comes after two lines that must be passed over.
        cfg << "REM nothing\n  libpath=.;c:\\os\n   set  video_devices = vio_vga ,  vio_svga\n";
    }
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        setenv("HALO_DRIVE_C", dir.path().c_str(), 1);
        for (const char *v : {"XFILES", "ETC", "DISPLAY", "HOSTNAME"}) setenv(v, "x", 1);
        hvUsingHPV = 1; // the option given too: a later VIO_HPV would cancel it
        hvLogSystemInfo();
        std::string r = std::to_string(hvUsingVGA) + std::to_string(hvUsingSVGA) +
                        std::to_string(hvUsingHPV) + std::to_string(hvUsing7302) + "\n";
        Put(fd, r);
        return 0;
    });
    // The digits stand for VGA, SVGA, HPV and 7302. The first two are named in the file, HPV keeps
    // the 1 set above, and 7302 is named nowhere.
    EXPECT_EQ(c.ReadLine(), "1110");
    c.WaitFor(60000);
}

TEST(DisplayInfo, BestSizesAndDepthMask) {
    // This starts the display in the test process itself, so the tests that fork are skipped if
    // they come later in the same process.
    hvtest::Backend &b = hvtest::Backend::Get();
    ASSERT_NE(b.screen, nullptr);
    uint16_t w = 3, h = 99;
    // Class 1 asks for a tile. Width 3 and height 99 lie below and above the answer, and both must
    // become 8.
    b.screen->QueryBestSizeProc(1, &w, &h, b.screen);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    w = 64, h = 64;
    // Class 0 asks for a cursor, whose best size is the display's pointer size and not the 64 x 64
    // asked for.
    b.screen->QueryBestSizeProc(0, &w, &h, b.screen);
    EXPECT_EQ(w, hvDisplayInfo.pointerWidth);
    EXPECT_EQ(h, hvDisplayInfo.pointerHeight);
    EXPECT_EQ(hvDisplayInfo.depthMask, 0xFFu);
    EXPECT_EQ(pixelMask, 0xFFu);
    // The transfer surfaces exist and hold their bitmaps.
    EXPECT_NE(gfbColorScratchPS, 0u);
    EXPECT_NE(gfbMonoXferPS, 0u);
    EXPECT_NE(gfbXferBitmap8, 0u);
    EXPECT_NE(gfbXferBitmap1, 0u);
    EXPECT_EQ(gfbXferInfo1->cy, 256u);
    EXPECT_EQ(hvBitmapColors(gfbXferInfo1)[1].bRed, 0xFF);
    EXPECT_EQ(0, std::memcmp(gfbXferInfo8Startup, gfbXferInfo8, 1104));
}

TEST(DisplayInfo, ScreenCloseForgetsTheDefaultColormap) {
    hvtest::Backend &b = hvtest::Backend::Get();
    // The close routine is given a copy, so the default colormap of the screen shared with other
    // tests survives. The installed colormap lives in hvScreenPriv, outside the copy, and is null
    // from here on.
    ScreenRec copy = *b.screen;
    // Any value but 0 will do, so that the reset can be seen.
    copy.defColormap = 77;
    EXPECT_TRUE(copy.ScreenCloseProc(0, &copy));
    EXPECT_EQ(copy.defColormap, 0u);
    EXPECT_EQ(hvScreenPriv.hvInstalledColormap, nullptr);
}

} // namespace
