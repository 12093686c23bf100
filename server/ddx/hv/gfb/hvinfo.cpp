// Display facts, the best-size query, and the report of the system, its configuration file
// and the command line.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "xio.h"

// Collects the device's capabilities and the desktop's system values into the shared
// hvDisplayInfo, answers size queries from it, and logs the machine, its configuration and the
// command line. hvLogSystemInfo stores the system version and flips the adapter flags named in
// SYSTEM.CFG. hvInfoInit reads both afterwards, so the report has to run before the display
// start-up for them to have an effect. hvInfoInit then checks the depth, derives the masks from it
// and hands over to hvInitPixmapInfo, which relies on the bit count and the gray preset made here.
hvDisplayInfoRec hvDisplayInfo;
int realizableColorTblsAvail;
int hvPaletteMgrAvail;
int hvSwapButtonFix;
uint16_t hvSystemVersionMajor, hvSystemVersionMinor;

namespace {

int infoPending = 1; // the display start-up runs once per process

// Asks for one capability at a time; v starts at 0, so a query that stores nothing reads as 0.
LONG Cap(HDC hdc, LONG index) {
    LONG v = 0;
    DevQueryCaps(hdc, index, 1, &v);
    return v;
}

void ReadCapabilities() {
    hvDisplayInfoRec &d = hvDisplayInfo;
    HDC hdc = GpiQueryDevice(hpsScreen);
    d.width = Cap(hdc, CAPS_WIDTH);
    d.height = Cap(hdc, CAPS_HEIGHT);
    ErrorF("CAPS_WIDTH %ld  CAPS_HEIGHT %ld\n", long(d.width), long(d.height));
    d.hRes = Cap(hdc, CAPS_HORIZONTAL_RESOLUTION);
    d.vRes = Cap(hdc, CAPS_VERTICAL_RESOLUTION);
    ErrorF("CAPS_HORIZONTAL_RESOLUTION %ld CAPS_VERTICAL_RESOLUTION %ld pels/meter\n",
           long(d.hRes), long(d.vRes));
    d.colors = Cap(hdc, CAPS_COLORS);
    ErrorF("CAPS_COLORS = %ld\n", long(d.colors));
    d.colorPlanes = Cap(hdc, CAPS_COLOR_PLANES);
    if (traceEnabled) ErrorF("CAPS_COLOR_PLANES = %ld\n", long(d.colorPlanes));
    d.colorBitCount = Cap(hdc, CAPS_COLOR_BITCOUNT);
    ErrorF("CAPS_COLOR_BITCOUNT = %ld\n", long(d.colorBitCount));
    // Each row ties a capability to its field and its log format, so a new hexadecimal value needs
    // one more row and no more code.
    struct {
        LONG index;
        LONG *field;
        const char *text;
    } const hex[] = {
        {CAPS_COLOR_TABLE_SUPPORT, &d.colorTableSupport, "CAPS_COLOR_TABLE_SUPPORT = x%lx\n"},
        {CAPS_PHYS_COLORS, &d.physColors, "CAPS_PHYS_COLORS = x%lx\n"},
        {CAPS_FOREGROUND_MIX_SUPPORT, &d.fgMixSupport, "CAPS_FOREGROUND_MIX_SUPPORT = x%lx\n"},
        {CAPS_BACKGROUND_MIX_SUPPORT, &d.bgMixSupport, "CAPS_BACKGROUND_MIX_SUPPORT = x%lx\n"},
        {CAPS_DRIVER_VERSION, &d.driverVersion, "CAPS_DRIVER_VERSION = x%lx\n"},
        {CAPS_RASTER_CAPS, &d.rasterCaps, "CAPS_RASTER_CAPS = x%lx\n"},
        {CAPS_GRAPHICS_SUBSET, &d.graphicsSubset, "CAPS_GRAPHICS_SUBSET = x%lx\n"},
        {CAPS_GRAPHICS_VERSION, &d.graphicsVersion, "CAPS_GRAPHICS_VERSION = x%lx\n"},
        {CAPS_GRAPHICS_VECTOR_SUBSET, &d.graphicsVectorSubset,
         "CAPS_GRAPHICS_VECTOR_SUBSET = x%lx\n"},
    };
    for (const auto &h : hex) {
        *h.field = Cap(hdc, h.index);
        ErrorF(h.text, static_cast<unsigned long>(*h.field));
    }
    d.additionalGraphics = Cap(hdc, CAPS_ADDITIONAL_GRAPHICS);
    bool colorPointers = d.additionalGraphics & CAPS_COLOR_CURSOR_SUPPORT;
    ErrorF("CAPS_ADDITIONAL_GRAPHICS = x%lx  color cursors are %s supported\n",
           static_cast<unsigned long>(d.additionalGraphics), colorPointers ? "" : "NOT");
    // Without colour pointer support the three cursor settings are overridden together, whatever
    // they held before.
    if (!colorPointers) hvUseXCursors = 1, hvReverseCursors = 0, hvColorCursors = 0;

    realizableColorTblsAvail = (d.colorTableSupport & CAPS_COLTABL_REALIZE) ? 1 : 0;
    ErrorF("CAPS_COLOR_TABLE_SUPPORT...= x%lx ; realizableColorTblsAvail=x%x\n",
           static_cast<unsigned long>(d.colorTableSupport), realizableColorTblsAvail);
    // The adapter flag outranks the capability bit just read. It comes from the VIDEO_DEVICES
    // scan, so that scan must be over by now.
    if (!realizableColorTblsAvail && hvUsingKOR) {
        realizableColorTblsAvail = 1;
        ErrorF("  !!! Allowing ORV KOR Adapter to use realizable color tables\n");
    }
    hvPaletteMgrAvail = (d.additionalGraphics & CAPS_PALETTE_MANAGER) ? 1 : 0;
    ErrorF("CAPS_ADDITIONAL_GRAPHICS=x%lx ; hvPaletteMgrAvail=x%x\n",
           static_cast<unsigned long>(d.additionalGraphics), hvPaletteMgrAvail);
    d.bitmapFormats = Cap(hdc, CAPS_BITMAP_FORMATS);
    ErrorF("CAPS_BITMAP_FORMATS = %ld\n", long(d.bitmapFormats));
    d.colorIndex = Cap(hdc, CAPS_COLOR_INDEX);
    ErrorF("CAPS_COLOR_INDEX = %ld\n", long(d.colorIndex));
    // Room for one pair, planes first and bits per pel second. The zeros matter: if nothing is
    // stored, bitmapBitCount becomes 0 and hvInfoInit stops the server instead of going on with a
    // stray depth.
    LONG formats[2] = {0, 0};
    GpiQueryDeviceBitmapFormats(hpsScreen, 2, formats);
    d.bitmapPlanes = formats[0];
    d.bitmapBitCount = formats[1];
}

void ReadSystemValues() {
    hvDisplayInfoRec &d = hvDisplayInfo;
    struct {
        LONG *field;
        LONG value;
    } const values[] = {
        {&d.fullScreenWidth, SV_CXFULLSCREEN}, {&d.fullScreenHeight, SV_CYFULLSCREEN},
        {&d.borderWidth, SV_CXBORDER},         {&d.borderHeight, SV_CYBORDER},
        {&d.sizeBorderWidth, SV_CXSIZEBORDER}, {&d.sizeBorderHeight, SV_CYSIZEBORDER},
        {&d.menuHeight, SV_CYMENU},            {&d.titleBarHeight, SV_CYTITLEBAR},
        {&d.iconWidth, SV_CXICON},             {&d.iconHeight, SV_CYICON},
        {&d.pointerWidth, SV_CXPOINTER},       {&d.pointerHeight, SV_CYPOINTER},
        {&d.mouseButtons, SV_CMOUSEBUTTONS},   {&d.mousePresent, SV_MOUSEPRESENT},
    };
    // Reads every value from the desktop window, in table order; the logging and the button test
    // below depend on the fields filled here.
    for (const auto &v : values) *v.field = WinQuerySysValue(HWND_DESKTOP, v.value);
    ErrorF("SV_CXICON %ld SV_CYICON %ld\n", long(d.iconWidth), long(d.iconHeight));
    ErrorF("SV_CXPOINTER %ld SV_CYPOINTER %ld\n", long(d.pointerWidth), long(d.pointerHeight));
    // Both version numbers carry a factor of ten, and the division drops the last digit. Major 20
    // and minor 11 give 2 and 1, so a three-button mouse turns the fix on; minor 30 gives 3 and
    // leaves it off. If hvLogSystemInfo has not run, both are still 0 and the fix stays off.
    hvSwapButtonFix = d.mouseButtons == 3 && hvSystemVersionMajor / 10 == 2 &&
                      hvSystemVersionMinor / 10 == 1;
    ErrorF("SV_CMOUSEBUTTONS %ld  SV_MOUSEPRESENT %ld\n", long(d.mouseButtons),
           long(d.mousePresent));
    ErrorF("SV_SWAPBUTTON (user set) %ld.  Undoing 2.1 swap of 2 and 3: %d\n",
           long(WinQuerySysValue(HWND_DESKTOP, SV_SWAPBUTTON)), hvSwapButtonFix);
    ErrorF("SV_KBDALTERED %ld\n", long(WinQuerySysValue(HWND_DESKTOP, SV_KBDALTERED)));
}

} // namespace

// The order is fixed: the capabilities supply the bit count, the check bounds it, and only then is
// it used as a shift and as a table size. A direct call skips the once-only guard of
// hvInitDisplayInfo.
void hvInfoInit() {
    if (traceEnabled) ErrorF("hvInfoInit()\n");
    if (!hpsScreen) hpsScreen = WinGetScreenPS(HWND_DESKTOP);
    ReadCapabilities();
    // Every depth mask, colour table and visual of the back end stops at 8 bits per pel.
    LONG bits = hvDisplayInfo.bitmapBitCount;
    // Both counts are tested, since the bitmap format and the device's colour bit count are
    // separate queries and may differ. The larger one goes into the message.
    if (bits < 1 || bits > hvMaxDisplayDepth || hvDisplayInfo.colorBitCount < 1 ||
        hvDisplayInfo.colorBitCount > hvMaxDisplayDepth)
        ServerFatalError("The display has %ld bits per pel; TIV needs a display of 1 to %d "
                         "bits per pel.\n",
                         long(std::max(bits, hvDisplayInfo.colorBitCount)), hvMaxDisplayDepth);
    ReadSystemValues();
    // One set bit per bit of depth: 8 bits give 255, 4 give 15 and 1 gives 1.
    hvDisplayInfo.depthMask = (1u << bits) - 1;
    pixelMask = hvDisplayInfo.depthMask;
    // Gray is the starting assumption. hvInitPixmapInfo changes it to colour at the first table
    // entry whose red, green and blue differ, so this must be set before that call.
    hvDisplayInfo.colorOrGray = hvGrayDisplay;
    hvInitPixmapInfo();
    // Flips both flags instead of setting them, so on this adapter a value chosen earlier is
    // turned into its opposite.
    if (hvUsingHPV) {
        hvNewPutImageFlag = !hvNewPutImageFlag;
        hvPseudoFlag1 = !hvPseudoFlag1;
    }
    hvAlterDefaultGCs();
}

void hvInitDisplayInfo() {
    // The flag is cleared only after hvInfoInit returns. Later calls skip the set-up but still
    // report the kind of display.
    if (infoPending) {
        hvInfoInit();
        infoPending = 0;
    }
    if (hvDisplayInfo.colorOrGray == hvColorDisplay)
        InfoMessageF("Found a color display.\n");
    else
        InfoMessageF("Found a gray scale display.\n");
}

// Class 0 gets the system pointer size, which is 0 by 0 until ReadSystemValues has run; any other
// class gets 8 by 8. The size passed in is overwritten without being looked at.
void hvQueryBestSize(int class_, uint16_t *width, uint16_t *height, ScreenPtr) {
    if (class_ == 0) {
        *width = uint16_t(hvDisplayInfo.pointerWidth);
        *height = uint16_t(hvDisplayInfo.pointerHeight);
    } else {
        *width = 8;
        *height = 8;
    }
}

// ---------------------------------------------------------------------------------------------
// System report.

namespace {

// Links a driver name to the flag it flips and the line it logs. Two names share hvUsingKOR.
struct Adapter {
    const char *driver;
    int *flag;
    const char *text;
};
const Adapter kAdapters[] = {
    {"VIO_7302A", &hvUsing7302, "...found an 7302a adapter\n"},
    {"VIO_HPV", &hvUsingHPV, "...found an HPV adapter\n"},
    {"VIO_VGA", &hvUsingVGA, "...found a  VGA adapter\n"},
    {"VIO_ORVKOR", &hvUsingKOR, "...found an ORV KOR adapter (16-bits)\n"},
    {"VIO_KOR", &hvUsingKOR, "...found an ORV KOR adapter (32-bits)\n"},
    {"VIO_SVGA", &hvUsingSVGA, "...found an SVGA adapter\n"},
};

// Compares only as many characters as the prefix has, so "LIBPATH=C:\DLL" matches "libpath"; a
// shorter string fails at its terminator.
bool StartsWithNoCase(const char *s, const char *prefix) {
    return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

// The list after "VIDEO_DEVICES": names separated by commas, blanks around them allowed; it
// ends at the first name not followed by a comma.
void ScanVideoDevices(const char *p) {
    for (;;) {
        while (*p == ' ' || *p == '\t') p++;
        const char *name = p;
        while (*p && *p != ',' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
        size_t len = size_t(p - name);
        // The length is compared first, because a match over len characters alone would let a mere
        // beginning such as "VIO_" pass for a driver. Unknown names are skipped silently.
        for (const Adapter &a : kAdapters)
            if (len == strlen(a.driver) && strncasecmp(name, a.driver, len) == 0) {
                *a.flag = !*a.flag;
                ErrorF("%s", a.text);
                break;
            }
        while (*p == ' ' || *p == '\t') p++;
        // A line end or a second word without a comma stops the scan. An empty name between two
        // commas has length 0, matches no driver and does not stop it.
        if (*p != ',') return;
        p++;
    }
}

// Finds the first LIBPATH line and the first SET VIDEO_DEVICES line, logs both, and passes the
// second to ScanVideoDevices. If the file cannot be mapped or opened, the adapter flags keep their
// values.
void ReadSystemConfig(char bootDrive) {
    char path[32];
    snprintf(path, sizeof path, "%c:\\SYSTEM.CFG", bootDrive);
    char host[1024];
    FILE *f = nullptr;
    if (HaloMapPath(path, host, sizeof host) == NO_ERROR) f = fopen(host, "r");
    if (!f) {
        ErrorF("Could not open '%s' for reading!\n", path);
        return;
    }
    bool haveLibpath = false, haveVideo = false;
    char line[1026];
    // Reading ends as soon as both lines are found, so later duplicates have no effect.
    while ((!haveLibpath || !haveVideo) && fgets(line, sizeof line, f)) {
        const char *p = line;
        while (*p == ' ' || *p == '\t') p++;
        if (!haveLibpath && StartsWithNoCase(p, "libpath")) {
            haveLibpath = true;
            // The text still carries the newline kept by fgets, so the format adds none.
            ErrorF("%s", p);
        } else if (!haveVideo && StartsWithNoCase(p, "set ")) {
            const char *v = p + 4;
            while (*v == ' ' || *v == '\t') v++;
            if (!StartsWithNoCase(v, "VIDEO_DEVICES")) continue;
            haveVideo = true;
            ErrorF("%s", v);
            // Steps over the name, blanks and equals sign, so that the scan starts at the first
            // driver name.
            v += strlen("VIDEO_DEVICES");
            while (*v == ' ' || *v == '\t' || *v == '=') v++;
            ScanVideoDevices(v);
        }
    }
    fclose(f);
}

// The argument vector of the first hvLogCommandLine call, kept as a pointer and not copied, so it
// must outlive any later hvLogSavedCommandLine.
int savedArgc;
char **savedArgv;

} // namespace

void hvLogSystemInfo() {
    // DosQuerySysInfo fills a run of consecutive values from the first index to the last, so each
    // array has one element per index in its range.
    ULONG version[3] = {0, 0, 0};
    DosQuerySysInfo(QSV_VERSION_MAJOR, QSV_VERSION_REVISION, version, sizeof version);
    ULONG boot = 3;
    DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &boot, sizeof boot);
    hvSystemVersionMajor = uint16_t(version[0]);
    hvSystemVersionMinor = uint16_t(version[1]);
    // Drive numbers count from 1: 1 gives A and 3 gives C. Anything outside 1 to 26 falls back to
    // C.
    char drive = char('A' + (boot >= 1 && boot <= 26 ? boot - 1 : 2));
    ErrorF("HaloOS %ld.%ld revision letter x%x bootdrive %c:\n", long(version[0] / 10),
           long(version[1] / 10), unsigned(version[2]), drive);
    ReadSystemConfig(drive);
    ULONG slices[3] = {0, 0, 0}, mem[5] = {0, 0, 0, 0, 0};
    DosQuerySysInfo(QSV_MAX_WAIT, QSV_MAX_SLICE, slices, sizeof slices);
    ErrorF(" maxwait %d. minslice %d. maxslice %d.\n", int(slices[0]), int(slices[1]),
           int(slices[2]));
    DosQuerySysInfo(QSV_TOTPHYSMEM, QSV_MAXSHMEM, mem, sizeof mem);
    ErrorF(" mem pages: totalPhsy %xx resident %xx avail %xx\n", unsigned(mem[0]),
           unsigned(mem[1]), unsigned(mem[2]));
    ErrorF(" memory arenas bytes: private %xx shared %xx\n", unsigned(mem[3]), unsigned(mem[4]));
    ULONG pages[6] = {}, bytes = 0;
    DosQueryCp(sizeof pages, pages, &bytes);
    // The call returns a length in bytes, four for each code page: 12 bytes mean 3 pages. The loop
    // is also capped at the six entries the array holds.
    int count = int(bytes / 4);
    ErrorF(" Code pages[%d]: ", count);
    for (int i = 0; i < count && i < 6; i++) ErrorF("%d ", int(pages[i]));
    ErrorF("\n");
    const char *names[] = {"XFILES", "PATH", "ETC", "DISPLAY", "HOSTNAME"};
    const char *formats[] = {"XFILES='%s'\n", "PATH='%s'\n", "ETC='%s'\n", "DISPLAY='%s'\n",
                             "HOSTNAME='%s'\n"};
    for (int i = 0; i < 5; i++) {
        const char *v = GetEnvTrimmed(names[i]);
        ErrorF(formats[i], v ? v : "");
    }
    // PATH is logged above but may be missing; each of these four must be defined, or the server
    // shows a message box and exits.
    const char *required[] = {"XFILES", "ETC", "DISPLAY", "HOSTNAME"};
    for (const char *name : required)
        if (!GetEnvTrimmed(name)) {
            hvMessageBoxF(MB_MOVEABLE | MB_ERROR | MB_OK, "TIV Server Error",
                          "%s environment variable not defined!\n", name);
            exit(-1);
        }
}

void hvLogCommandLine(int argc, char **argv) {
    // Only the first call saves its arguments, so replaying them through hvLogSavedCommandLine
    // leaves the saved pair unchanged.
    if (!savedArgv) savedArgc = argc, savedArgv = argv;
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    const char *program = argc > 0 ? argv[0] : "";
    // The name from the process information block wins over argv[0], which serves as fallback when
    // the query fails or has no command string.
    if (DosGetInfoBlocks(&tib, &pib) == NO_ERROR && pib && pib->pib_pchcmd)
        program = pib->pib_pchcmd;
    ErrorF("TIV command: '%s", program);
    for (int i = 1; i < argc; i++) ErrorF(" %s", argv[i]);
    ErrorF("'\n");
}

void hvLogSavedCommandLine() {
    if (savedArgv) hvLogCommandLine(savedArgc, savedArgv);
}
