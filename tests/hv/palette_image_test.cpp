// Images and copies in palette-manager mode (chosen once per process, so in a child): 8-bit pels are
// loaded with their colormap's colours and show in the colour of their cell.
#include <fstream>
#include <sstream>

#include "hv_fixture.h"
#include "proc/child.h"
// After the back end's headers: the platform's resource-type macros would spoil its names.
#include "hvframe.h"

namespace {

using hvtest::Backend;
using hvtest::TestGC;
using hvtest::TestWindow;
using PutImageFn = void (*)(DrawablePtr, GCPtr, int, int, int, int, int, int, int, char *);

uint32_t Phys(int i) {
    return halo::gfx::physicalPalette()[i] & 0xFFFFFF;
}

// The failures of the scenario, one a line.
std::string Scenario() {
    std::ostringstream fails;
    auto check = [&](bool ok, const std::string &what) {
        if (!ok) fails << what << "\n";
    };
    ScreenPtr s = Backend::Get().screen;
    check(s && hvUsingPaletteManager, "palette-manager mode");
    if (!s || !hvUsingPaletteManager) return fails.str();
    auto *def = static_cast<ColormapPtr>(LookupResourceByType(s->defColormap, RT_COLORMAP));
    check(def != nullptr, "a default colormap");
    if (!def) return fails.str();

    // The colormap's header is the one of its palette block, its colours the cells'.
    TestWindow win(100, 100, 256, 4);
    WindowOptionalRec opt{};
    opt.colormap = s->defColormap;
    win.win.windOpt = &opt;
    BITMAPINFO2 *own = hvColormapHeaderOf(win.drawable());
    check(own != nullptr && own != gfbXferInfo8, "a window's colormap has its own header");
    if (own) {
        const CARD16 red = def->redCells[5].co.color.red;
        check(hvBitmapColors(own)[5].bRed == BYTE(red >> 8), "the header holds cell 5's red");
    }
    PixmapPtr pixmap = hvCreatePixmap(s, 4, 4, 8);
    check(hvColormapHeaderOf(&pixmap->drawable) != nullptr, "pixmaps: the static colormap");
    hvDestroyPixmap(pixmap);
    // No colormap (an InputOnly window has none): no header of its own.
    win.win.drawable.class_ = 2;
    check(hvColormapHeaderOf(win.drawable()) == nullptr, "InputOnly: none");
    win.win.drawable.class_ = 1;

    // Every pel value into the window, through both image roads: each shows its cell's colour.
    for (PutImageFn put : {gfbPutImage, gfbPutImage32}) {
        TestGC gc(8);
        gc.Validate(win.drawable());
        std::vector<uint8_t> row(256);
        for (int i = 0; i < 256; i++) row[size_t(i)] = uint8_t(i);
        put(win.drawable(), gc.get(), 8, 0, 1, 256, 1, 0, 2, reinterpret_cast<char *>(row.data()));
        std::vector<uint8_t> shown = hvtest::ScreenPels(100, 101, 256, 1);
        int bad = -1;
        for (int i = 0; i < 256 && bad < 0; i++)
            if (Phys(shown[size_t(i)]) != Phys(i)) bad = i;
        check(bad < 0, "pel " + std::to_string(bad) + " shows the colour of another cell");
    }
    // A pixmap of every pel value copied into the window: the same colours.
    {
        PixmapPtr source = hvCreatePixmap(s, 256, 1, 8);
        TestGC pgc(8);
        pgc.Validate(&source->drawable);
        std::vector<uint8_t> row(256);
        for (int i = 0; i < 256; i++) row[size_t(i)] = uint8_t(255 - i);
        gfbPutImage(&source->drawable, pgc.get(), 8, 0, 0, 256, 1, 0, 2,
                    reinterpret_cast<char *>(row.data()));
        TestGC gc(8);
        gc.Validate(win.drawable());
        win.win.realized = 1;
        hvCopyArea(&source->drawable, win.drawable(), gc.get(), 0, 0, 256, 1, 0, 2);
        std::vector<uint8_t> shown = hvtest::ScreenPels(100, 102, 256, 1);
        int bad = -1;
        for (int i = 0; i < 256 && bad < 0; i++)
            if (Phys(shown[size_t(i)]) != Phys(255 - i)) bad = i;
        check(bad < 0, "copied pel " + std::to_string(bad) + " shows the colour of another cell");
        hvDestroyPixmap(source);
    }
    win.win.windOpt = nullptr;
    return fails.str();
}

// -bitmapdebug reads palettes and rows back after 8-bit images into pixmaps and before
// copies from pixmaps: what is drawn stays the same, pixmaps wider than the scratch buffer
// included.
std::string DebugScenario() {
    std::ostringstream fails;
    auto check = [&](bool ok, const std::string &what) {
        if (!ok) fails << what << "\n";
    };
    ScreenPtr s = Backend::Get().screen;
    check(s && hvUsingPaletteManager, "palette-manager mode");
    if (!s || !hvUsingPaletteManager) return fails.str();
    std::vector<uint8_t> image(300 * 3);
    for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 7);
    TestWindow win(100, 100, 300, 4);
    win.win.realized = 1;
    for (int width : {310, 5000, 32767}) {
        for (int debug : {0, 1}) {
            hvBitmapDebug = debug;
            const std::string name = std::to_string(width) + (debug ? " debug" : "");
            PixmapPtr pixmap = hvCreatePixmap(s, width, 3, 8);
            check(pixmap != nullptr, name + ": a pixmap");
            if (!pixmap) continue;
            hvtest::FillPixmap(pixmap, 0);
            TestGC gc(8);
            gc.Validate(&pixmap->drawable);
            gfbPutImage32(&pixmap->drawable, gc.get(), 8, 7, 0, 300, 3, 0, 2,
                          reinterpret_cast<char *>(image.data()));
            std::vector<uint8_t> pels = hvtest::PixmapPels(pixmap);
            int bad = -1;
            for (int y = 0; y < 3 && bad < 0; y++)
                for (int x = 0; x < 310 && bad < 0; x++)
                    if (pels[size_t(y) * size_t(width) + size_t(x)] !=
                        (x < 7 || x >= 307 ? 0 : image[size_t(y) * 300 + size_t(x - 7)]))
                        bad = y * 310 + x;
            check(bad < 0, name + ": image pel " + std::to_string(bad));
            TestGC wgc(8);
            wgc.Validate(win.drawable());
            hvCopyArea(&pixmap->drawable, win.drawable(), wgc.get(), 7, 0, 300, 3, 0, 0);
            std::vector<uint8_t> shown = hvtest::ScreenPels(100, 100, 300, 3);
            bad = -1;
            for (size_t i = 0; i < shown.size() && bad < 0; i++)
                if (Phys(shown[i]) != Phys(image[i])) bad = int(i);
            check(bad < 0, name + ": copied pel " + std::to_string(bad));
            hvDestroyPixmap(pixmap);
        }
    }
    hvBitmapDebug = 0;
    return fails.str();
}

#define NEEDS_FRESH_PROCESS()                                                                      \
    if (hvtest::Backend::Made()) GTEST_SKIP() << "forks: run it in a process of its own"

// Runs `scenario` in a child in palette-manager mode, its stderr to `log` and the platform's
// transcript to `transcript` (when given), and reports each failure line it sends.
void InPaletteManagerChild(std::string (*scenario)(), const std::string &log = "",
                           const std::string &transcript = "") {
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        if (!log.empty() && !freopen(log.c_str(), "w", stderr)) return 9;
        if (!transcript.empty()) setenv("HALO_TRANSCRIPT", transcript.c_str(), 1);
        setenv("HALO_DISPLAY", "1024x768x8", 1);
        hvPseudoVisualRank = 1;
        hvVisualRankCounter = 1;
        hvRlctFlag = 0;
        hvtest::Backend::beforeScreen = [] {
            hwndServer = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", 0, 0, 0, 8, 8, 0,
                                         HWND_TOP, 2, nullptr, nullptr);
        };
        std::string fails = scenario() + "end\n";
        fflush(stderr);
        if (write(fd, fails.data(), fails.size()) < 0) return 1;
        return 0;
    });
    bool ended = false;
    for (std::string line = c.ReadLine(30000); !line.empty(); line = c.ReadLine(30000)) {
        if (line == "end") {
            ended = true;
            break;
        }
        ADD_FAILURE() << line;
    }
    c.WaitFor(30000);
    EXPECT_TRUE(ended);
}

TEST(PaletteImages, PelsShowInTheirColormapsColours) {
    NEEDS_FRESH_PROCESS();
    InPaletteManagerChild(Scenario);
}

size_t Count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A pixmap's space does not hold the shared palette: each debugged image and copy sounds one
// alarm for it; every read succeeds, so nothing is logged.
TEST(PaletteImages, BitmapDebugReadsBackAndDrawsTheSame) {
    NEEDS_FRESH_PROCESS();
    testsupport::ScratchDir dir;
    const std::string log = dir / "stderr", transcript = dir / "transcript";
    InPaletteManagerChild(DebugScenario, log, transcript);
    const std::string errors = Slurp(log);
    EXPECT_EQ(Count(errors, "TIV Routine error"), 0u) << errors;
    // Three widths, an image and a copy each.
    EXPECT_EQ(Count(Slurp(transcript), "alarm warning"), 6u);
}

} // namespace
