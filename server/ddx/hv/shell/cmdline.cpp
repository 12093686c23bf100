// The server's command line: device options first, then the server options, then XDMCP's.
// An argument nobody takes ends the process; the command line overrides the profile.
#include <strings.h>

#include <cstdarg>
#include <cstdlib>

#include "ddxhooks.h"
#include "halo/hvshapi.h"
#include "hvoptions.h"
#include "input.h"
#include "shell.h"

// Diagnostic switches nothing else names.

const KeyboardModelRec keyboardModels[] = {
    {"101", 101, IDM_KEYBOARD101},      {"102", 102, IDM_KEYBOARD102},
    {"106", 106, IDM_KEYBOARD106},      {"002", 106, IDM_KEYBOARD106},
    {"G", 106, IDM_KEYBOARD106},        {"8347002", 106, IDM_KEYBOARD106},
    {"8347-002", 106, IDM_KEYBOARD106}, {"a01", 107, IDM_KEYBOARDA01},
    {"8347A01", 107, IDM_KEYBOARDA01},  {"8347-A01", 107, IDM_KEYBOARDA01},
    {"selvan", 107, IDM_KEYBOARDA01},   {"A", 124, IDM_KEYBOARD001},
    {"001", 124, IDM_KEYBOARD001},      {"8347001", 124, IDM_KEYBOARD001},
    {"8347-001", 124, IDM_KEYBOARD001}, {nullptr, 0, 0},
};

// The message is formatted into a fixed buffer, so an argument too long for it is cut at 511
// characters. Callers count on this not returning: ParseServerArguments, for one, reads the next
// argv entry right after its check for a missing value. The _Exit behind DosExit holds that
// promise even if DosExit came back.
void UserErrorExit(const char *format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // After a failed conversion the buffer's content is not defined, so it is emptied before the
    // box reads it.
    if (vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    hvShowMessageBox(MB_OK, "X Server User Error!", text, 0, false);
    DosExit(EXIT_PROCESS, 1);
    _Exit(1);
}

namespace {

// What one server option does with its argument (NULL for options that take none).
typedef void (*ServerOptionProc)(const char *argument);

// A null handler marks the help options, and the caller has to test for it before the call.
// caseBlind selects strcasecmp over strcmp for that one row.
struct ServerOptionRec {
    const char *option;
    bool caseBlind;
    bool takesArgument;
    ServerOptionProc handler;
};

// The flag's address is a template argument, so each use becomes a plain function that fits the
// table. It flips whatever value the flag has by then: the same option given twice cancels itself.
template <int *flag> void Toggle(const char *) {
    *flag = !*flag;
}
// Unlike Toggle, repeating such an option changes nothing further.
template <int *flag, int value> void Set(const char *) {
    *flag = value;
}
// Keeps an accepted option from reaching the illegal-argument exit. In rows that take an argument,
// the value is still consumed with it.
void Nothing(const char *) {}

// The leading decimal number of text (0 for text that is none), kept inside [low, high]: the
// bell and acceleration values feed arithmetic that a huge number would overflow.
int NumberWithin(const char *text, long low, long high) {
    // strtol stops at the limits of long on overflow, and the comparison is made in long before
    // narrowing. With the bell's range 0 to 100, "250" gives 100, "-5" gives 0 and "abc" gives 0.
    long value = strtol(text, nullptr, 10);
    return static_cast<int>(value < low ? low : value > high ? high : value);
}

// The first row whose name matches, ignoring case, decides; several names lead to one type, so "G"
// and "8347-002" both select 106. A name that is in no row ends the process.
void KeyboardModel(const char *model) {
    static const USHORT items[] = {IDM_KEYBOARD101, IDM_KEYBOARD102, IDM_KEYBOARD106,
                                   IDM_KEYBOARDA01, IDM_KEYBOARD001};
    // ParseServerArguments has already ticked the 101-key item as the default, so all five are
    // cleared first; otherwise two models could show as chosen.
    for (USHORT item : items) SetMenuItemCheck(hwndServer, item, false);
    for (const KeyboardModelRec *row = keyboardModels; row->type; row++) {
        if (strcasecmp(row->name, model) != 0) continue;
        // Zero means the type was accepted, and only then are the global and the menu changed.
        if (SetKeyboardType(row->type) == 0) {
            Keyboard = row->type;
            SetMenuItemCheck(hwndServer, row->menuItem, true);
        }
        return;
    }
    UserErrorExit("Invalid command line argument '%s' following option '%s'.\n", model, "-k");
}

// The menu item states the opposite of the flag: click-frame-to-raise is ticked when Raise is 0.
void RaiseMode(int raise) {
    Raise = raise;
    SetMenuItemCheck(hwndServer, IDM_CLICKFRAMETORAISE, !raise);
    if (traceEnabled) ErrorF(raise ? "@@@ CLICK_CLIENT_TO_RAISE\n" : "@@@ CLICK_FRAME_TO_RAISE\n");
}

void FocusMode(int focus) {
    Focus = focus;
    SetMenuItemCheck(hwndServer, IDM_EXPLICITFOCUS, focus);
    if (traceEnabled) ErrorF(focus ? "@@@ EXPLICIT_FOCUS\n" : "@@@ IMPLICIT_FOCUS\n");
}

// Lambdas without captures convert to the plain function pointer the rows hold. A new row that
// takes a value must set takesArgument, or its handler gets a null pointer.
const ServerOptionRec serverOptions[] = {
    {"-a", false, true,
     [](const char *n) { pointerControlDefaults.accelNumerator = NumberWithin(n, 0, 32767); }},
    {"-ac", false, false, Set<&accessControlDisabled, 1>},
    {"bc", false, false, Set<&OldBugs, 1>},
    {"-bc", false, false, Set<&OldBugs, 0>},
    {"-nomousecapture", false, false, Set<&hvMouseCapture, 0>},
    {"-co", false, true, [](const char *path) { SetSettingString(&rgbPath, path); }},
    {"-debug", false, false, [](const char *) { debugLevel++; }},
    {"+debug", false, false, Set<&debugLevel, 0>},
    {"-crlf", false, false, Toggle<&crlfMode>},
    {"-zapdesk", true, false, Toggle<&hvZapDeskFlag>},
    {"-lcolfpalette", true, false, Toggle<&hvLcolFPalette>},
    {"-bbopalcolors", true, false, Toggle<&hvBboPalColors>},
    {"-drawcmap", true, false, Toggle<&hvDrawCmapFlag>},
    {"-drawpalcolors", true, false, Toggle<&hvDrawPalColors>},
    {"-drawpixpal", true, false, Toggle<&hvDrawPixPalFlag>},
    {"-bbonocolor", true, false, Toggle<&hvBboNoColor>},
    {"-bitmapdebug", true, false, Toggle<&hvBitmapDebug>},
    {"-rlct", true, false, Toggle<&hvRlctFlag>},
    {"-newputimage", true, false, Toggle<&hvNewPutImageFlag>},
    {"-pseudoflag1", true, false, Toggle<&hvPseudoFlag1>},
    {"-forcepseudo", true, false, Toggle<&hvForcePseudoFlag>},
    {"-newglyphpixmap", true, false, Toggle<&hvNewGlyphPixmap>},
    {"-showmeglyphs", true, false, Toggle<&hvShowMeGlyphs>},
    {"-hvps_trace", true, false, Toggle<&hvPsTrace>},
    {"-hvcmap_trace", true, false, Toggle<&hvCmapTrace>},
    {"-using7302", true, false, Toggle<&hvUsing7302>},
    {"-usingKOR", true, false, Toggle<&hvUsingKOR>},
    {"-usingVGA", true, false, Toggle<&hvUsingVGA>},
    {"-usingHPV", true, false, Toggle<&hvUsingHPV>},
    {"-usingSVGA", true, false, Toggle<&hvUsingSVGA>},
    {"-logfonts", true, false, Toggle<&LogFonts>},
    {"-logstrings", true, false, Toggle<&logStrings>},
    {"-nocopyright", false, false, Set<&DisCopyright, 0>},
    {"-messages", false, false, [](const char *) { messageLevel++; }},
    {"+messages", false, false, Set<&messageLevel, 0>},
    {"-f", false, true,
     [](const char *n) { keyboardControlDefaults.bellPercent = NumberWithin(n, 0, 100); }},
    {"-fc", false, true, [](const char *name) { SetSettingString(&defaultCursorFontName, name); }},
    {"-fn", false, true, [](const char *name) { SetSettingString(&defaultTextFontName, name); }},
    {"-fp", false, true, [](const char *path) { SetSettingString(&defaultFontPath, path); }},
    {"-noexceptionhandler", false, false, Set<&noExceptionHandler, 1>},
    {"-logpath", false, true, Nothing},
    {"-hvtracefile", false, true, Nothing},
    {"-help", false, false, nullptr},
    {"-h", false, false, nullptr},
    {"-pn", false, false, Set<&partialNetworkOk, 1>},
    {"r", false, false, Nothing},
    {"-r", false, false, Nothing},
    {"-su", false, false, Set<&noSaveUnders, 1>},
    {"-clickframetoraise", false, false, [](const char *) { RaiseMode(0); }},
    {"-clickclienttoraise", false, false, [](const char *) { RaiseMode(1); }},
    {"-implicitfocus", false, false, [](const char *) { FocusMode(0); }},
    {"-explicitfocus", false, false, [](const char *) { FocusMode(1); }},
    {"-k", false, true, KeyboardModel},
    {"-terminate", false, false, Nothing},
    {"-wm", false, false, Set<&initialBackingStore, 1>},
    {"-x", false, true, Nothing},
};

// Whole strings are compared, so "-a" does not catch "-ac" and the order of rows matters only for
// duplicates. The result points into the static table; null means that XDMCP gets its turn.
const ServerOptionRec *FindServerOption(const char *argument) {
    for (const ServerOptionRec &row : serverOptions) {
        bool same = row.caseBlind ? strcasecmp(row.option, argument) == 0
                                  : strcmp(row.option, argument) == 0;
        if (same) return &row;
    }
    return nullptr;
}

// The help option shows the online book through the system's viewer and ends the process.
[[noreturn]] void ShowOnlineBook() {
    HaloShellCommand("start view tiv.inf");
    DosExit(EXIT_PROCESS, 1);
    _Exit(1);
}

} // namespace

void ParseServerArguments(int argc, char **argv) {
    // The about dialog that fits the screen.
    LONG width = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    // A width of 1280 picks 5002, exactly 1024 picks 5001, and 800 picks 5000.
    aboutDialogId = width > 1024 ? 5002 : width == 1024 ? 5001 : 5000;
    // This has to come before the loop, since options read later overwrite what the profile set.
    ApplyProfileSettings(argc, argv, 1);

    // Every key repeats but the key codes 0 to 7, which no key sends.
    keyboardControlDefaults.repeatAll = 1;
    hvAutoRepeat = 1;
    memset(keyboardControlDefaults.repeatKeys, 0xFF, sizeof keyboardControlDefaults.repeatKeys);
    keyboardControlDefaults.repeatKeys[0] = 0;
    // The ticks for the defaults go in before the loop, because -k and the focus options move or
    // clear them.
    SetMenuItemCheck(hwndServer, IDM_KEYBOARD101, true);
    SetMenuItemCheck(hwndServer, IDM_EXPLICITFOCUS, true);

    for (int i = 1; i < argc; i++) {
        // The result counts the option itself along with its values. If 2 are used at i = 3, i
        // becomes 4 here and the loop's own step takes it to 5.
        int used = ProcessDeviceOptions(argc, argv, i);
        if (used > 0) {
            i += used - 1;
            continue;
        }
        const char *argument = argv[i];
        if (argument[0] == ':') {
            if (ParseDisplayNumber(argument + 1) < 0)
                UserErrorExit("Illegal command line argument '%s'\n", argument);
            // Static because displayNumberText keeps pointing at the text after this function
            // returns. A second display argument goes through the same pointer.
            static char *displayText = nullptr;
            SetSettingString(&displayText, argument + 1);
            displayNumberText = displayText;
            continue;
        }
        // Everything after -I is left unread, but the steps below the loop still run.
        if (strcmp(argument, "-I") == 0) break;
        if (strncmp(argument, "tty", 3) == 0) continue;
        if (const ServerOptionRec *row = FindServerOption(argument)) {
            if (!row->handler) ShowOnlineBook();
            const char *value = nullptr;
            if (row->takesArgument) {
                // Only the presence of a next argument is checked, so a value that starts with a
                // dash is taken as a value.
                if (i + 1 >= argc)
                    UserErrorExit("Missing command line argument following the '%s' option.\n",
                                  argument);
                value = argv[++i];
            }
            row->handler(value);
            continue;
        }
        used = ProcessXdmcpOptions(argc, argv, i);
        if (used > 0) {
            i += used - 1;
            continue;
        }
        UserErrorExit("Illegal command line argument '%s'\n", argument);
    }

    if (logOpen && traceEnabled) SetMenuItemCheck(hwndServer, IDM_TRACE, true);
    // The logo is skipped after -nocopyright, which sets DisCopyright to 0, or when the profile's
    // time is 0. A missing entry reads as -1 and so shows it.
    if (DisCopyright &&
        PrfQueryProfileInt(HINI_USERPROFILE, "HV_ControlPanel", "LogoDisplayTime", -1) != 0)
        ShowStartupLogo();
}
