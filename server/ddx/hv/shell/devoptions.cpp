// The device options: cursors, visuals, keyboard, tracing and window behaviour. The command
// line offers every argument to this table first.
#include "hvoptions.h"
#include "input.h"
#include "shell.h"

namespace {

// Returning 0 when the colour is missing makes ProcessDeviceOptions stop without counting the
// option. The name is copied through SetSettingString, so a repeated option frees the earlier
// copy, and a value that starts with a dash is still taken as the colour.
int SetColorName(char **argv, int remaining, const char **name) {
    if (remaining < 2) return 0;
    SetSettingString(name, argv[1]);
    return 2;
}
int BlackPixelOption(char **argv, int remaining) {
    return SetColorName(argv, remaining, &hvBlackPixelName);
}
int WhitePixelOption(char **argv, int remaining) {
    return SetColorName(argv, remaining, &hvWhitePixelName);
}

// One handler serves both r and -r and tells them apart by the first character. It sets the
// default for keyboard controls and the device layer's own switch together, so the two agree.
int AutoRepeatOption(char **argv, int) {
    int on = argv[0][0] != '-';
    keyboardControlDefaults.repeatAll = on;
    hvAutoRepeat = on;
    ErrorF(on ? "r autoRepeat is on.\n" : "r autoRepeat is off.\n");
    return 1;
}

// Sets *flag to value and takes the option alone.
template <int *flag, int value> int SetFlag(char **, int) {
    *flag = value;
    return 1;
}

// Each -lc adds one step to the current CursorSize instead of setting a fixed size, so two of them
// raise it by 2.
int LargeCursorOption(char **, int) {
    CursorSize++;
    return 1;
}

// A second -trace turns traceEnabled back to its earlier state, but eventTraceEnabled stays on
// once any -trace has been seen.
int TraceOption(char **, int) {
    traceEnabled = !traceEnabled;
    eventTraceEnabled = 1;
    return 1;
}

int FlushOption(char **, int) {
    flushLogWrites = 1;
    return 1;
}

int NoCascadeOption(char **, int) {
    WinCascade = 0;
    return 1;
}

// The three flags are written together, so the last cursor option given decides the whole
// selection and nothing is left over from an earlier one.
template <int useX, int color, int reverse> int CursorOption(char **, int) {
    hvUseXCursors = useX;
    hvColorCursors = color;
    hvReverseCursors = reverse;
    return 1;
}

int PseudoOption(char **argv, int remaining) {
    // Ranking has to come before the number is stored: the first rank after a profile order puts
    // pseudoReserves back to 20 and would wipe out the value given here.
    RankPseudoColorVisual();
    // The number is optional. The next argument is consumed only if it begins with a digit, so in
    // "-pseudo -lc" the second option stays for the next round. With "-pseudo 300" the reserve
    // becomes 254 and two arguments are used.
    if (remaining >= 2 && argv[1][0] != '-' && argv[1][0] >= '0' && argv[1][0] <= '9') {
        pseudoReserves = ClampPseudoReserves(atoi(argv[1]), 256);
        return 2;
    }
    return 1;
}

int StaticOption(char **, int) {
    RankStaticColorVisual();
    return 1;
}

// Accepts -ignoresavedsettings so that the parser does not stop at it. The option takes effect in
// ApplyProfileSettings, which searches the arguments itself.
int NothingOption(char **, int) {
    return 1;
}

} // namespace

// The first rank given on the command line replaces an order that came from the profile.
static void StartCommandLineOrder() {
    // The flag is cleared below, so the reset happens once and later options add to the new order.
    // If the profile gave static 1 and pseudo 2, "-pseudo -static" ends with pseudo 1 and static
    // 2.
    if (!hvVisualOrderFromProfile) return;
    hvVisualRankCounter = hvStaticVisualRank = hvPseudoVisualRank = 0;
    // The reserve read from the profile is dropped along with its order. The value repeats the
    // start value of pseudoReserves in hvoptions.cpp, and the two must stay equal.
    pseudoReserves = 20;
    hvVisualOrderFromProfile = 0;
}

void RankPseudoColorVisual() {
    StartCommandLineOrder();
    // The counter is raised before it is stored, so the first class asked for gets rank 1 and 0
    // keeps meaning not asked for.
    hvPseudoVisualRank = ++hvVisualRankCounter;
}

void RankStaticColorVisual() {
    StartCommandLineOrder();
    hvStaticVisualRank = ++hvVisualRankCounter;
}

// Options are matched as whole strings, so -r and -rtkeys do not collide. A row without help text
// is accepted but left out of the printed list.
const DeviceOptionRec deviceOptions[] = {
    {"-bp", "   -bp <color>     specify a BlackPixel color\n", BlackPixelOption},
    {"-wp", "   -wp <color>     specify a WhitePixel color\n", WhitePixelOption},
    {"-r", "   -r              disables auto repeat\n", AutoRepeatOption},
    {"r", "   r                enables auto repeat\n", AutoRepeatOption},
    {"-lc", "   -lc             special large cursor\n", LargeCursorOption},
    {"-lock", "   -lock           enable caps lock key (default)\n",
     SetFlag<&hvCapsLockEnabled, 1>},
    {"-nolock", "   -nolock         disable caps lock key\n", SetFlag<&hvCapsLockEnabled, 0>},
    {"-quiet", "   -quiet          do not print information messages\n",
     SetFlag<&hvQuietMessages, 1>},
    {"-verbose", "   -verbose        print information messages (default)\n",
     SetFlag<&hvQuietMessages, 0>},
    {"-rtkeys", "   -rtkeys         use CAPS LOCK and CTRL as labelled (default)\n",
     SetFlag<&hvSwapKeys, 0>},
    {"-pckeys", "   -pckeys         swap CAPS LOCK and CTRL (for touch typists)\n",
     SetFlag<&hvSwapKeys, 1>},
    {"-trace", "   -trace          trace execution of ORV specific functions\n", TraceOption},
    {"-heapchk", "   -heapchk       Check memory for integrity.\n", SetFlag<&heapCheckFlag, 1>},
    {"-flush", "   -flush         Flush the trace buffer after every write.\n", FlushOption},
    {"-hpv", "   -hpv           bypass HPV font problems.\n", SetFlag<&hvNoFontBitmaps, 1>},
    {"-7302", "   -7302          use faster shaded text routines\n", SetFlag<&hvFastShadedText, 1>},
    {"-appstat", "   -appstat       show application status area on TIV windows.\n",
     SetFlag<&hvShowAppStatus, 1>},
    {"-nofbm", "   -nofbm         no font bitmaps, to to reduce bitmap useage.\n",
     SetFlag<&hvNoFontBitmaps, 1>},
    {"-pseudo", "   -pseudo        force availability of PseudoColor visuals.\n", PseudoOption},
    {"-pseudocolor", "   -pseudocolor   force availability of PseudoColor visuals.\n",
     PseudoOption},
    {"-static", "   -static        force availability of StaticColor visuals.\n", StaticOption},
    {"-staticcolor", "   -staticcolor   force availability of StaticColor visuals.\n",
     StaticOption},
    {"-nocascade", "   -nocascase     do not cascade windows when first created.\n",
     NoCascadeOption},
    {"-nocopyright", "   -nocopyright   Do not display the copyright dialog box.\n",
     SetFlag<&DisCopyright, 0>},
    {"-hvcursor", "   -hvcursor     Do not create X cursors. Use HV arrow.\n",
     CursorOption<0, 0, 0>},
    {"-colorcursor", "   -colorcursor  Use X color cursor (default if HV supports it).\n",
     CursorOption<1, 1, 0>},
    {"-bwcursor",
     "   -bwcursor    Use X black and white cursor (default if color not supported).\n",
     CursorOption<1, 0, 0>},
    {"-reversecolorcursor", "   -reversecolorcursor  Use X color cursor, colors reversed.\n",
     CursorOption<1, 1, 1>},
    {"-reversebwcursor", "   -reversebwcursor    Use X black and white cursor, colors reversed.\n",
     CursorOption<1, 0, 1>},
    {"-iconify", "   -iconify    Iconify the server window at startup.\n", SetFlag<&Iconify, 1>},
    {"-minimize", "   -minimize   Minimize the server window at startup.\n", SetFlag<&Iconify, 1>},
    {"-ignoresavedsettings",
     "   -ignoresavedsettings  Do NOT read in saved settings when starting server.\n",
     NothingOption},
    {"-all", nullptr, SetFlag<&hvAllScreens, 1>},
    {nullptr, nullptr, nullptr},
};
// Counts the rows before the null end row. It must change whenever a row is added or removed: too
// small hides the last options, too large passes a null name to strcmp.
const int deviceOptionCount = 33;

// Consumes consecutive device options from index on and returns how many arguments they took. For
// "-bp red -lc -foo" the handlers use 2 and 1, -foo matches no row, and the result is 3. A result
// of 0 means the argument at index was not taken.
int ProcessDeviceOptions(int argc, char **argv, int index) {
    int remaining = argc - index, position = index, total = 0;
    while (remaining > 0) {
        const DeviceOptionRec *row = nullptr;
        for (int i = 0; i < deviceOptionCount; i++) {
            if (strcmp(deviceOptions[i].option, argv[position]) == 0) {
                row = &deviceOptions[i];
                break;
            }
        }
        if (!row || !row->handler) return total;
        int used = row->handler(argv + position, remaining);
        if (used <= 0) return total;
        total += used;
        position += used;
        remaining -= used;
    }
    return total;
}

void ListDeviceOptions() {
    ErrorF("Recognized screens are:\n");
    ErrorF("    -all           opens all attached, supported screens\n");
    ErrorF("Other device dependent options are:\n");
    // The row for -all has no help text because its line is printed by hand above, under the
    // screens.
    for (int i = 0; i < deviceOptionCount; i++)
        if (deviceOptions[i].help) ErrorF("%s", deviceOptions[i].help);
    ErrorF("See the X User's Guide or X server manual page for more information\n");
}
