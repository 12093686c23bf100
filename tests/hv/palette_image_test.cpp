// Images and copies in palette-manager mode (chosen once per process, so in a child): 8-bit pels are
// loaded with their colormap's colours and show in the colour of their cell.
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
    return halo::gfx::PhysicalPalette()[i] & 0xFFFFFF;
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

#define NEEDS_FRESH_PROCESS()                                                                      \
    if (hvtest::Backend::Made()) GTEST_SKIP() << "forks: run it in a process of its own"

TEST(PaletteImages, PelsShowInTheirColormapsColours) {
    NEEDS_FRESH_PROCESS();
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        setenv("HALO_DISPLAY", "1024x768x8", 1);
        hvPseudoVisualRank = 1;
        hvVisualRankCounter = 1;
        hvRlctFlag = 0;
        hvtest::Backend::beforeScreen = [] {
            hwndServer = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", 0, 0, 0, 8, 8, 0,
                                         HWND_TOP, 2, nullptr, nullptr);
        };
        std::string fails = Scenario() + "end\n";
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

} // namespace
