// Colormaps on the display's physical palette, one colour mode per child process (the mode is
// chosen once per process): what install, store, free and restore leave in the palette.
#include <fstream>
#include <sstream>

#include "hv_fixture.h"
#include "proc/child.h"
// After the back end's headers: the platform's resource-type macros would spoil its names.
#include "hvframe.h"

namespace {

struct Mode {
    const char *what;
    const char *display;
    int pseudo;       // PseudoColor asked for (rank 1)
    bool rlct;        // the -rlct flag (on at start)
    bool forcePseudo; // -forcepseudo
    bool realizes;    // the display can show a realised table or palette
    // What the start-up must have chosen.
    int wantPseudo, wantRlct, wantPm;
};

const Mode kStatic{"static colours", "1024x768x8", 0, true, false, true, 0, 0, 0};
const Mode kRlct{"realizable colour tables", "1024x768x8", 1, true, false, true, 1, 1, 0};
const Mode kPm{"palette manager", "1024x768x8", 1, false, false, true, 1, 0, 1};
const Mode kTables{
    "colour tables, spaces not following", "1024x768x8:nopal", 1, false, false, true, 1, 0, 0};
const Mode kGray{
    "gray display, realizable colour tables", "1024x768x8:gray", 1, true, false, true, 1, 1, 0};
const Mode kForced{
    "tables forced on a display without them", "1024x768x8:nort", 1, true, true, false, 1, 1, 0};

// The child's findings: one line per failed check, then "end".
class Checks {
public:
    explicit Checks(int fd) : fd_(fd) {}
    void operator()(bool ok, const std::string &what) {
        if (!ok) Put("FAIL " + what + "\n");
    }
    void End() { Put("end\n"); }

private:
    void Put(const std::string &s) {
        if (write(fd_, s.data(), s.size()) < 0) {
        }
    }
    int fd_;
};

std::string Hex(uint32_t v) {
    std::ostringstream o;
    o << std::hex << v;
    return o.str();
}

uint32_t Rounded(uint32_t rgb) {
    return rgb & 0xFCFCF0;
}

// The realizable-table entry: the low bits carry the pixel number.
uint32_t Tagged(int pixel, uint32_t rgb) {
    uint32_t p = uint32_t(pixel);
    return Rounded(rgb) | (p & 0xC0) << 10 | (p & 0x30) << 4 | (p & 0x0F);
}

uint32_t Rgb(CARD16 r, CARD16 g, CARD16 b) {
    return uint32_t(r >> 8) << 16 | uint32_t(g >> 8) << 8 | uint32_t(b >> 8);
}

uint32_t Phys(int i) {
    return halo::gfx::physicalPalette()[i] & 0xFFFFFF;
}
uint32_t Default(int i) {
    return halo::gfx::defaultPalette()[i] & 0xFFFFFF;
}

// What the display shows for a cell of `map` whose colour is rgb.
uint32_t Shown(const Mode &m, ColormapPtr map, int pixel, uint32_t rgb) {
    if (!m.wantPseudo || !m.realizes) return Default(pixel);
    if (map->redCells[pixel].useCount >= 0x4000) return m.wantPm ? Rounded(rgb) : Default(pixel);
    if (!(map->visualClass & 1)) return m.wantPm ? Rounded(rgb) : Default(pixel);
    return m.wantPm ? Rounded(rgb) : Tagged(pixel, rgb);
}

uint32_t CellColor(ColormapPtr map, int i) {
    const RGBColor &c = map->redCells[i].co.color;
    return Rgb(c.red, c.green, c.blue);
}

// A cell freed in palette-manager mode: its palette entry holds the display's colour itself
// (the cell holds it cut to 6, 6 and 4 bits).
int pmFreedCell = -1;
ColormapPtr pmFreedMap = nullptr;

uint32_t Expected(const Mode &m, ColormapPtr map, int i) {
    if (m.wantPm && map == pmFreedMap && i == pmFreedCell) return Default(i);
    return Shown(m, map, i, CellColor(map, i));
}

// Every pel of the palette as the installed map's cells say.
void ExpectPaletteOf(Checks &check, const Mode &m, ColormapPtr map, const std::string &when) {
    int bad = -1;
    for (int i = 0; i < 256 && bad < 0; i++)
        if (Phys(i) != Expected(m, map, i)) bad = i;
    check(bad < 0, when + ": pel " + std::to_string(bad) + " shows " +
                       Hex(bad < 0 ? 0 : Phys(bad)) + ", wanted " +
                       Hex(bad < 0 ? 0 : Expected(m, map, bad)));
}

void RunScenario(const Mode &m, Checks &check) {
    ScreenPtr s = hvtest::Backend::Get().screen;
    check(s != nullptr, "a screen");
    if (!s) return;
    check(hvPseudoColorInUse == m.wantPseudo && hvUsingRealizableColorTables == m.wantRlct &&
              hvUsingPaletteManager == m.wantPm,
          "colour mode");
    auto *def = static_cast<ColormapPtr>(LookupResourceByType(s->defColormap, RT_COLORMAP));
    check(def && hvScreenPriv.hvInstalledColormap == def, "the default colormap is installed");
    if (!def) return;
    XID listed = 0;
    check(s->ListInstalledColormapsProc(s, &listed) == 1 && listed == def->id, "list installed");

    CARD16 r = 0xFFFF, g = 0xFFFF, b = 0xFFFF;
    s->ResolveColorProc(&r, &g, &b, def->visual);
    check(r == 0xFC00 && g == 0xFC00 && b == 0xF000, "resolve rounds to 6, 6 and 4 bits");
    // Cells start with the display's colours, cut the same way.
    check(CellColor(def, 37) == Rounded(Default(37)), "cell 37 holds the display's colour");
    ExpectPaletteOf(check, m, def, "after start-up");

    if (!m.wantPseudo) {
        // Static colours: a client's install changes nothing on the display.
        ColormapPtr other = nullptr;
        check(CreateColormap(FakeClientID(0), s, def->visual, &other, AllocAll, 0) == Success,
              "a second static colormap");
        if (!other) return;
        check(s->InstallColormapProc(other) == 1, "installing it answers 1");
        check(hvScreenPriv.hvInstalledColormap == other, "it is recorded as installed");
        ExpectPaletteOf(check, m, def, "after installing a static colormap");
        check(s->InstallColormapProc(other) == 0, "installing it again answers 0");
        s->UninstallColormapProc(other);
        check(hvScreenPriv.hvInstalledColormap == def, "uninstalling it installs the default");
        return;
    }

    // The display keeps its own colours in the reserved cells.
    for (int i : {0, 9, 246, 255})
        check(def->redCells[i].useCount == 0x4000, "cell " + std::to_string(i) + " reserved");
    check(def->redCells[10].useCount == 0 && def->redCells[245].useCount == 0,
          "cells 10 and 245 free");

    // AllocColor reaches the display.
    CARD16 ar = 0x1234, ag = 0xABCD, ab = 0xFFFF;
    Pixel p = 0;
    check(AllocColor(def, &ar, &ag, &ab, &p, 0) == Success, "AllocColor");
    check(p >= 10 && p <= 245, "an allocated pixel outside the reserved cells");
    check(Phys(int(p)) == Shown(m, def, int(p), 0x10A8F0),
          "the allocated colour is shown: " + Hex(Phys(int(p))));

    // StoreColors into writable cells; the same colour twice stays apart in a table.
    Pixel cells[2] = {0, 0};
    check(AllocColorCells(0, def, 2, 0, FALSE, cells, nullptr) == Success, "AllocColorCells");
    ColorItemRec items[2] = {{cells[0], 0xFFFF, 0x0000, 0x8000, DoRed | DoGreen | DoBlue, 0},
                             {cells[1], 0xFFFF, 0x0000, 0x8000, DoRed | DoGreen | DoBlue, 0}};
    check(StoreColors(def, 2, items) == Success, "StoreColors");
    for (Pixel c : cells)
        check(Phys(int(c)) == Shown(m, def, int(c), 0xFF0080),
              "stored colour shown at " + std::to_string(c) + ": " + Hex(Phys(int(c))));
    if (!m.wantPm && m.realizes)
        check(Phys(int(cells[0])) != Phys(int(cells[1])), "equal colours stay apart");
    ExpectPaletteOf(check, m, def, "after the stores");

    // FreeColors gives the cell its default colour back, on the display too.
    check(FreeColors(def, 0, 1, &cells[0], 0) == Success, "FreeColors");
    const int freed = int(cells[0]);
    pmFreedCell = freed;
    pmFreedMap = def;
    check(CellColor(def, freed) == Rounded(Default(freed)), "the freed cell's default colour");
    const uint32_t restored =
        m.wantPm || !m.realizes ? Default(freed) : Tagged(freed, Default(freed));
    check(Phys(freed) == restored, "the freed cell shows its default: " + Hex(Phys(freed)));

    // A colormap that is not installed changes only its cells; installed, the display follows.
    ColormapPtr other = nullptr;
    check(CreateColormap(FakeClientID(0), s, def->visual, &other, AllocNone, 0) == Success,
          "a second dynamic colormap");
    if (!other) return;
    Pixel oc = 0;
    check(AllocColorCells(0, other, 1, 0, FALSE, &oc, nullptr) == Success, "its cell");
    ColorItemRec item{oc, 0x0000, 0xFFFF, 0x0000, DoRed | DoGreen | DoBlue, 0};
    const uint32_t before = Phys(int(oc));
    StoreColors(other, 1, &item);
    check(Phys(int(oc)) == before, "a store into a map that is not installed shows nothing");
    check(s->InstallColormapProc(other) == 1, "installing the second map");
    check(Phys(int(oc)) == Shown(m, other, int(oc), 0x00FC00),
          "its stored colour shows once installed: " + Hex(Phys(int(oc))));
    ExpectPaletteOf(check, m, other, "with the second map installed");
    check(s->InstallColormapProc(other) == 0, "installing it again answers 0");
    s->UninstallColormapProc(def);
    check(hvScreenPriv.hvInstalledColormap == other, "uninstalling a map not installed: nothing");
    s->UninstallColormapProc(other);
    check(hvScreenPriv.hvInstalledColormap == def, "uninstalling it installs the default");
    s->UninstallColormapProc(def);
    check(hvScreenPriv.hvInstalledColormap == def, "the default is never uninstalled");
    ExpectPaletteOf(check, m, def, "with the default back");

    // A frame that gets the focus installs its window's colormap.
    {
        hvtest::TestWindow w(40, 40, 30, 20);
        WindowOptionalRec opt{};
        opt.colormap = other->id;
        w.win.windOpt = &opt;
        hvInstallWindowColormap(&w.win);
        check(hvScreenPriv.hvInstalledColormap == other, "the focused window's colormap installed");
        ExpectPaletteOf(check, m, other, "with the window's colormap installed");
        if (m.wantRlct) {
            // The window's space follows the table: a store shows in it at the next connect.
            ColorItemRec again{oc, 0x4000, 0x4000, 0xC000, DoRed | DoGreen | DoBlue, 0};
            StoreColors(other, 1, &again);
            hvtest::TestGC gc(8);
            gc.Validate(w.drawable());
            HPS hps = hvConnectGC(w.drawable(), gc.get());
            LONG entry = 0;
            GpiQueryLogColorTable(hps, 0, LONG(oc), 1, &entry);
            check(uint32_t(entry) == Tagged(int(oc), 0x4040C0),
                  "the window's space took the stored colour: " + Hex(uint32_t(entry)));
            hvDisconnectGC(gc.get());
        }
        if (m.wantPm) {
            // A store now realises the palette in the window's space.
            ColorItemRec again{oc, 0x4000, 0x4000, 0xC000, DoRed | DoGreen | DoBlue, 0};
            StoreColors(other, 1, &again);
            check(Phys(int(oc)) == 0x4040C0, "stored through the window: " + Hex(Phys(int(oc))));
        }
        s->InstallColormapProc(def);
        w.win.windOpt = nullptr;
    }

    // The static visual's colormap shows the display's own colours (StaticGray too).
    if (hvStaticColormap) {
        s->InstallColormapProc(hvStaticColormap);
        ExpectPaletteOf(check, m, hvStaticColormap, "with the static colormap");
        s->InstallColormapProc(def);
    }

    // A TrueColor map is refused.
    VisualRec tc = *def->visual;
    tc.class_ = TrueColor;
    ColormapRec fake{};
    fake.visual = &tc;
    fake.visualClass = TrueColor;
    fake.flags = BeingCreated;
    fake.screen = s;
    check(!s->CreateColormapProc(&fake), "TrueColor refused");

    // The display's default colours back at the end.
    hvRealizeNewColormap(nullptr);
    int bad = -1;
    for (int i = 0; i < 256 && bad < 0; i++)
        if (Phys(i) != Default(i)) bad = i;
    check(bad < 0, "default colours back at the end, pel " + std::to_string(bad));
    check(!hvColormapRealized, "nothing realised");
}

struct Result {
    std::vector<std::string> fails;
    bool ended = false;
    std::string log;
};

Result RunInChild(const Mode &m) {
    testsupport::ScratchDir dir;
    std::string log = dir / "stderr";
    testsupport::Child c = testsupport::Child::Start([&](int fd) {
        if (!freopen(log.c_str(), "w", stderr)) return 9;
        setenv("HALO_DISPLAY", m.display, 1);
        hvPseudoVisualRank = m.pseudo;
        hvVisualRankCounter = m.pseudo;
        hvRlctFlag = m.rlct;
        hvForcePseudoFlag = m.forcePseudo;
        pseudoReserves = 20;
        // The server window, in which palette-manager mode gives the default colours back.
        hvtest::Backend::beforeScreen = [] {
            hwndServer = WinCreateWindow(HWND_DESKTOP, "hvTestClient", "", 0, 0, 0, 8, 8, 0,
                                         HWND_TOP, 2, nullptr, nullptr);
        };
        Checks check(fd);
        RunScenario(m, check);
        check.End();
        fflush(stderr);
        return 0;
    });
    Result r;
    for (std::string line = c.ReadLine(30000); !line.empty(); line = c.ReadLine(30000)) {
        if (line == "end") {
            r.ended = true;
            break;
        }
        r.fails.push_back(line);
    }
    c.WaitFor(30000);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    r.log = ss.str();
    return r;
}

#define NEEDS_FRESH_PROCESS()                                                                      \
    if (hvtest::Backend::Made()) GTEST_SKIP() << "forks: run it in a process of its own"

class ColormapPalette : public ::testing::TestWithParam<Mode> {};

TEST_P(ColormapPalette, InstallStoreFreeAndRestore) {
    NEEDS_FRESH_PROCESS();
    Result r = RunInChild(GetParam());
    EXPECT_TRUE(r.ended) << r.log;
    for (const std::string &f : r.fails) ADD_FAILURE() << f;
    // No failure of the display reaches the user: a client's stores never raise a box.
    EXPECT_EQ(r.log.find("TIV Routine error"), std::string::npos) << r.log;
}

INSTANTIATE_TEST_SUITE_P(Modes, ColormapPalette,
                         ::testing::Values(kStatic, kRlct, kPm, kTables, kGray, kForced),
                         [](const ::testing::TestParamInfo<Mode> &i) {
                             std::string n;
                             for (const char *c = i.param.what; *c; c++)
                                 if (isalnum(static_cast<unsigned char>(*c))) n += *c;
                             return n;
                         });

} // namespace
