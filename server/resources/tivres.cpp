// The resource module TIVRES: the control window's menu, icon and accelerators, the string
// table, the settings notebook and the about dialogs, the icon of X client frames and the
// help table. Its version string must equal the server's.
#include "tivres.h"

#include <string>

// Describes the module's resources as constant tables and hands them out through one exported
// function. Menus, icons, dialogs and help tables are defined first, and the resources array then
// lists them by type and identifier. The Table constructor copies that array and completes its
// string rows, whose pointers and lengths are left open there. HaloQueryModuleTable returns the
// finished rows together with the export entry for the notebook's dialog procedure. The tables
// refer to each other by address and, for strings and dialogs, by position, so reordering one
// means checking those that use it.
extern "C" MRESULT EXPENTRY TIVNOTEBOOKDLGPROC(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

namespace {

// ---------------------------------------------------------------------------------------------
// Strings. 13 and 14 take the number of connected clients, one integer each.

const char *const strings[] = {
    "TIV Server 2.0.1",
    "X Window System server for HaloView",
    "Copyright (c) ORV Corporation. All rights reserved.",
    "X11 protocol version 11, release 5000",
    "Settings",
    "Initial settings",
    "The settings take effect when you select OK.",
    "Some settings take effect when the server starts again.",
    "Keyboard",
    "Clipboard",
    "Server",
    "Closing the X server ends the connection of every X client.\nSelect OK to close the server "
    "or Cancel to keep it running.",
    "Resetting the X server ends the connection of every X client.\nSelect OK to reset the server "
    "or Cancel to keep it running.",
    "%d X client is connected.",
    "%d X clients are connected.",
};
constexpr ULONG StringCount = sizeof strings / sizeof *strings;
// A string's identifier is its position in the array, and resources needs one RT_STRING row for
// each. This check stops the build when a string is added or removed, as a reminder to change
// those rows too.
static_assert(StringCount == 15);

// ---------------------------------------------------------------------------------------------
// The control window's menu (frame resource 256). The debugging items 260, 261, 262 and 294
// sit in the first pull-down: the server deletes them there unless tracing at start-up.

const HALOMENUITEM serverItems[] = {
    {259, "~Refresh X windows", MIS_TEXT, 0, nullptr},
    {264, "R~aise an X window", MIS_TEXT, 0, nullptr},
    {263, "~Lower an X window", MIS_TEXT, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    // Enabled by the screen's start-up when a dynamic visual is in use.
    {267, "~Install default colormap", MIS_TEXT, MIA_DISABLED, nullptr},
    {260, "User ~mark in log", MIS_TEXT, 0, nullptr},
    {261, "~Heap check now", MIS_TEXT, 0, nullptr},
    {262, "Debug ~break", MIS_TEXT, MIA_DISABLED, nullptr},
    {294, "~Window tree to log", MIS_TEXT, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {281, "Re~set server...", MIS_TEXT, 0, nullptr},
    {265, "~Close server...", MIS_TEXT, 0, nullptr},
};
// The count comes from the array, so a new item needs no other change here. Submenus are defined
// before the menu that points at them: keyboardMenu before optionMenu, and the bar last.
const HALOMENU serverMenu = {serverItems, sizeof serverItems / sizeof *serverItems};

// The tilde marks the letter that selects an item, and its place is chosen to keep the letters in
// one menu apart: here 1, 2, 6, A and 0.
const HALOMENUITEM keyboardItems[] = {
    {278, "~101 keys", MIS_TEXT, 0, nullptr},
    {271, "10~2 keys", MIS_TEXT, 0, nullptr},
    {272, "10~6 keys (8347-002)", MIS_TEXT, 0, nullptr},
    {273, "~A01 (8347-A01)", MIS_TEXT, 0, nullptr},
    {274, "~001 (8347-001)", MIS_TEXT, 0, nullptr},
};
const HALOMENU keyboardMenu = {keyboardItems, sizeof keyboardItems / sizeof *keyboardItems};

const HALOMENUITEM optionItems[] = {
    {269, "~Settings...", MIS_TEXT, 0, nullptr},
    {268, "~Initial settings...", MIS_TEXT, 0, nullptr},
    {270, "Save window ~position", MIS_TEXT, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {277, "~Keyboard", MIS_TEXT | MIS_SUBMENU, 0, &keyboardMenu},
    {275, "Click ~frame to raise", MIS_TEXT, 0, nullptr},
    {276, "~Explicit focus", MIS_TEXT, 0, nullptr},
    {280, "~Cut and paste", MIS_TEXT, 0, nullptr},
};
const HALOMENU optionMenu = {optionItems, sizeof optionItems / sizeof *optionItems};

const HALOMENUITEM debugItems[] = {
    {291, "~Trace", MIS_TEXT, 0, nullptr},
    {292, "~Flush log writes", MIS_TEXT, 0, nullptr},
    {293, "~Heap checking", MIS_TEXT, 0, nullptr},
};
const HALOMENU debugMenu = {debugItems, sizeof debugItems / sizeof *debugItems};

const HALOMENUITEM helpItems[] = {
    {694, "~Help for the server", MIS_TEXT, 0, nullptr},
    {359, "Help ~contents", MIS_TEXT, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {615, "~About TIV...", MIS_TEXT, 0, nullptr},
};
const HALOMENU helpMenu = {helpItems, sizeof helpItems / sizeof *helpItems};

// The identifiers of the pull-downs share one number range with the commands inside them, so a new
// one must differ from both.
const HALOMENUITEM barItems[] = {
    {257, "~Server", MIS_TEXT | MIS_SUBMENU, 0, &serverMenu},
    {258, "~Options", MIS_TEXT | MIS_SUBMENU, 0, &optionMenu},
    {266, "~Debug", MIS_TEXT | MIS_SUBMENU, 0, &debugMenu},
    {279, "~Help", MIS_TEXT | MIS_SUBMENU, 0, &helpMenu},
};
const HALOMENU menuBar = {barItems, sizeof barItems / sizeof *barItems};

// Accelerators of the control window: {virtual key, command}.
const USHORT accelerators[][2] = {{VK_F1 + 2, 259}, {VK_F1, 694}};

// ---------------------------------------------------------------------------------------------
// Icons: the control window's (256) and that of X client frames (367), 32 x 32.

constexpr int IconSize = 32;
// One bit per pixel: 32 pixels make 4 bytes a row and 128 bytes a mask.
constexpr int IconStride = IconSize / 8;
// The two masks work as a pair for each pixel: AND 0 with XOR 0 is black, AND 0 with XOR 1 is
// white, and AND 1 with XOR 0 lets the screen show through.
struct IconMasks {
    BYTE andMask[IconStride * IconSize];
    BYTE xorMask[IconStride * IconSize];
};

// A framed square with an X across it; `filled` makes the frame's inside white.
constexpr IconMasks MakeIcon(bool filled) {
    // Zeroed masks mean an all-black icon, so the loop only has to set bits for pixels that are
    // not black.
    IconMasks m{};
    for (int y = 0; y < IconSize; y++)
        for (int x = 0; x < IconSize; x++) {
            bool border = x < 2 || y < 2 || x >= IconSize - 2 || y >= IconSize - 2;
            // This diagonal is five pixels wide in each row, the rising one three, where x + y is
            // 30 to 32; the frame is two pixels thick.
            bool cross = x - y >= -2 && x - y <= 2;
            bool rise = x + y - (IconSize - 1) >= -1 && x + y - (IconSize - 1) <= 1;
            bool black = border || cross || rise;
            // The leftmost pixel of a byte is its highest bit. Pixel (10, 3) is not black: its
            // byte is 3 * 4 + 10 / 8 = 13 and its bit 0x80 >> 2 = 0x20, so the filled icon sets
            // 0x20 in xorMask[13].
            BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
            int at = y * IconStride + x / 8;
            if (!black && !filled) m.andMask[at] |= bit; // see-through
            if (!black && filled) m.xorMask[at] |= bit;  // white
        }
    return m;
}
constexpr IconMasks serverIcon = MakeIcon(true);
constexpr IconMasks clientIcon = MakeIcon(false);
// The resource holds pointers to the masks, not copies, so the masks must have static storage.
const HALOPOINTERRES serverIconRes = {IconSize,           IconSize,           0,      0,
                                      serverIcon.andMask, serverIcon.xorMask, nullptr};
const HALOPOINTERRES clientIconRes = {IconSize,           IconSize,           0,      0,
                                      clientIcon.andMask, clientIcon.xorMask, nullptr};

// ---------------------------------------------------------------------------------------------
// Dialogs.

const ULONG DialogFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
const ULONG Text = WS_VISIBLE | SS_TEXT;
// Buttons and entry fields are tab stops and static texts are not, so the Tab key passes over the
// labels.
const ULONG Button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
// Automatic scrolling lets a field take texts longer than its width, such as a font path.
const ULONG Entry = WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL;

// The first item is the dialog's frame and the rest are its controls. Positions count upwards from
// the lower left corner: the buttons cover 4 to 18 and the notebook starts above them at 24.
const HALODLGITEM notebookDialog[] = {
    {WC_FRAME, IDD_NOTEBOOK, "TIV Settings", 40, 40, 372, 214, WS_VISIBLE, DialogFrame, nullptr},
    {WC_NOTEBOOK, IDC_NOTEBOOK, "", 4, 24, 364, 172, WS_VISIBLE | BKS_BACKPAGESBR | BKS_MAJORTABTOP,
     0, nullptr},
    {WC_BUTTON, DID_OK, "OK", 6, 4, 50, 14, Button | BS_DEFAULT, 0, nullptr},
    {WC_BUTTON, DID_CANCEL, "Cancel", 62, 4, 50, 14, Button, 0, nullptr},
    {WC_BUTTON, IDC_HELP, "Help", 118, 4, 50, 14, Button, 0, nullptr},
};

// Expands to two items, a label and its entry field, placed 16 units lower for each row. Row 0 has
// its label at 116 and row 6 at 20. The field starts 2 units below the label and is 2 taller,
// which centres the label beside it. Labels count from 330 and fields from 350, so more than 20
// rows would make the identifiers overlap.
#define PAGE_ROW(n)                                                                                \
    {WC_STATIC, IDC_LABEL_FIRST + n, "", 8, 116 - 16 * n, 96, 10, Text, 0, nullptr}, {             \
        WC_ENTRYFIELD, IDC_ENTRY_FIRST + n, "", 108, 114 - 16 * n, 190, 12, Entry, 0, nullptr      \
    }
// The number of PAGE_ROW lines must equal SettingsPageRows, since FillPage addresses each row by
// its number. The frame has no WS_VISIBLE and no title bar or border, because the page is shown
// inside the notebook and not as a window of its own.
const HALODLGITEM settingsPage[] = {
    {WC_FRAME, IDD_SETTINGS_PAGE, "", 0, 0, 310, 150, 0, 0, nullptr},
    {WC_STATIC, IDC_PAGE_TITLE, "", 8, 134, 290, 10, Text, 0, nullptr},
    PAGE_ROW(0),
    PAGE_ROW(1),
    PAGE_ROW(2),
    PAGE_ROW(3),
    PAGE_ROW(4),
    PAGE_ROW(5),
    PAGE_ROW(6),
};
#undef PAGE_ROW

// The texts share the identifier 0xFFFF because no code here needs to address them; the same holds
// in the about dialogs.
const HALODLGITEM initialSettingsDialog[] = {
    {WC_FRAME, IDD_INITIAL_SETTINGS, "TIV Initial Settings", 60, 80, 260, 90, WS_VISIBLE,
     DialogFrame, nullptr},
    {WC_STATIC, 0xFFFF, "The server reads its settings from TIV.INI when it starts.", 8, 62, 244,
     10, Text, 0, nullptr},
    {WC_STATIC, 0xFFFF, "Change them in Options, Settings; start options override them.", 8, 48,
     244, 10, Text, 0, nullptr},
    {WC_STATIC, 0xFFFF, "-ignoresavedsettings starts the server without them.", 8, 34, 244, 10,
     Text, 0, nullptr},
    {WC_BUTTON, DID_OK, "OK", 8, 6, 50, 14, Button | BS_DEFAULT, 0, nullptr},
};

// The about dialog in three sizes; the X logo is drawn at (10, 100) pels, left of the texts.
#define ABOUT_DIALOG(id, cx, cy)                                                                     \
    {WC_FRAME, id, "About TIV", 0, 0, cx, cy, WS_VISIBLE, DialogFrame, nullptr},                     \
        {WC_STATIC, 0xFFFF, "TIV Server 2.0.1", 40, cy - 30, cx - 48, 10, Text, 0, nullptr},         \
        {WC_STATIC, 0xFFFF, "X Window System server for HaloView", 40, cy - 44, cx - 48, 10, Text,   \
         0,         nullptr},                                                                        \
        {WC_STATIC, 0xFFFF, "X11 protocol version 11, release 5000", 40, cy - 58, cx - 48, 10, Text, \
         0,         nullptr},                                                                        \
        {WC_STATIC, 0xFFFF, "Copyright (c) ORV Corporation", 40, cy - 72, cx - 48, 10, Text,         \
         0,         nullptr},                                                                        \
    {                                                                                                \
        WC_BUTTON, DID_OK, "OK", (cx - 50) / 2, 6, 50, 14, Button | BS_DEFAULT, 0, nullptr           \
    }
// Positions follow from the width and height, so a size is changed in its one line. For 200 by 110
// the texts are 152 wide, the first at 80 and the last at 38, and the OK button sits centred at
// (200 - 50) / 2 = 75.
const HALODLGITEM aboutSmall[] = {ABOUT_DIALOG(IDD_ABOUT_SMALL, 200, 110)};
const HALODLGITEM about1024[] = {ABOUT_DIALOG(IDD_ABOUT_1024, 220, 116)};
const HALODLGITEM aboutLarge[] = {ABOUT_DIALOG(IDD_ABOUT_LARGE, 250, 124)};
#undef ABOUT_DIALOG

// Takes the array itself: given a pointer, sizeof would yield a wrong count.
#define TEMPLATE(items)                                                                            \
    { items, sizeof items / sizeof *items }
// The resources array picks these by index, 0 to 5, so a new dialog belongs at the end, or the
// indexes there must change as well.
const HALODLGTEMPLATE dialogs[] = {
    TEMPLATE(notebookDialog), TEMPLATE(settingsPage), TEMPLATE(initialSettingsDialog),
    TEMPLATE(aboutSmall),     TEMPLATE(about1024),    TEMPLATE(aboutLarge),
};
#undef TEMPLATE

// ---------------------------------------------------------------------------------------------
// Help table 3000: the control window and the notebook, with their items' panels.

const HALOHELPTABLEROW helpTable[] = {
    {256, IDH_CONTROL, 700},
    {IDD_NOTEBOOK, IDH_NOTEBOOK, 710},
    {IDD_INITIAL_SETTINGS, IDH_NOTEBOOK, 710},
    {0, 0, 0},
};
// Pairs a menu item with its help panel, and related items share one: the five keyboard types all
// lead to 707. Unlike helpTable, the subtables have no closing row of zeros; their length is known
// from the resource size.
const HALOHELPSUBROW controlHelp[] = {
    {259, 701}, {263, 702}, {264, 702}, {265, 703}, {267, 704}, {268, 705}, {269, 705}, {270, 706},
    {271, 707}, {272, 707}, {273, 707}, {274, 707}, {275, 708}, {276, 708}, {278, 707}, {280, 709},
    {281, 703}, {291, 720}, {292, 720}, {293, 720}, {294, 720}, {359, 700}, {615, 700}, {694, 700},
};
// 710 is also the panel that the notebook's Help button opens by number in its dialog procedure.
const HALOHELPSUBROW notebookHelp[] = {
    {IDC_NOTEBOOK, 710},
    {DID_OK, 711},
    {DID_CANCEL, 711},
    {IDC_HELP, 710},
};

// Records an object's address and its full size, so data must name the array or structure itself
// and not a pointer to it.
#define RES(type, id, data)                                                                        \
    { type, id, &data, sizeof data }
// The string rows must come first and in order, because Table fills row i from strings[i]. Their
// null data and zero size are placeholders until then; the other rows are complete as written.
const HALORESOURCE resources[] = {
    {RT_STRING, 0, nullptr, 0},
    {RT_STRING, 1, nullptr, 0},
    {RT_STRING, 2, nullptr, 0},
    {RT_STRING, 3, nullptr, 0},
    {RT_STRING, 4, nullptr, 0},
    {RT_STRING, 5, nullptr, 0},
    {RT_STRING, 6, nullptr, 0},
    {RT_STRING, 7, nullptr, 0},
    {RT_STRING, 8, nullptr, 0},
    {RT_STRING, 9, nullptr, 0},
    {RT_STRING, 10, nullptr, 0},
    {RT_STRING, 11, nullptr, 0},
    {RT_STRING, 12, nullptr, 0},
    {RT_STRING, 13, nullptr, 0},
    {RT_STRING, 14, nullptr, 0},
    RES(RT_MENU, 256, menuBar),
    RES(RT_ACCELTABLE, 256, accelerators),
    RES(RT_POINTER, 256, serverIconRes),
    RES(RT_POINTER, 367, clientIconRes),
    RES(RT_DIALOG, IDD_NOTEBOOK, dialogs[0]),
    RES(RT_DIALOG, IDD_SETTINGS_PAGE, dialogs[1]),
    RES(RT_DIALOG, IDD_INITIAL_SETTINGS, dialogs[2]),
    RES(RT_DIALOG, IDD_ABOUT_SMALL, dialogs[3]),
    RES(RT_DIALOG, IDD_ABOUT_1024, dialogs[4]),
    RES(RT_DIALOG, IDD_ABOUT_LARGE, dialogs[5]),
    RES(RT_HELPTABLE, IDH_TABLE, helpTable),
    RES(RT_HELPSUBTABLE, IDH_CONTROL, controlHelp),
    RES(RT_HELPSUBTABLE, IDH_NOTEBOOK, notebookHelp),
};
#undef RES
constexpr ULONG ResourceCount = sizeof resources / sizeof *resources;

// The string rows point at the strings above, with their terminating NUL.
struct Table {
    HALORESOURCE rows[ResourceCount];
    // Copies every row first and then overwrites the leading StringCount ones; the other way round
    // the copy would wipe the string pointers out again.
    constexpr Table() : rows() {
        for (ULONG i = 0; i < ResourceCount; i++) rows[i] = resources[i];
        for (ULONG i = 0; i < StringCount; i++) {
            rows[i].data = strings[i];
            // The size counts the terminating NUL: string 4, "Settings", gets 9. Unlike strlen,
            // char_traits::length can run in a constant expression, which this constructor allows
            // for.
            rows[i].cb = static_cast<ULONG>(std::char_traits<char>::length(strings[i]) + 1);
        }
    }
};

// The text must match the function's name exactly; extern "C" keeps that name free of C++
// mangling.
const HALOEXPORT exportsTable[] = {
    {1, "TIVNOTEBOOKDLGPROC", reinterpret_cast<PFN>(reinterpret_cast<void *>(TIVNOTEBOOKDLGPROC))},
};

} // namespace

// The one symbol made visible on purpose, with a plain C name so that it can be looked up.
extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    // Both objects are static, so the returned pointer stays valid after the call and the caller
    // has nothing to free. table must come first, because module stores the address of its rows.
    static const Table table;
    static const HALOMODULETABLE module = {"TIVRES", exportsTable,
                                           sizeof exportsTable / sizeof *exportsTable, table.rows,
                                           ResourceCount};
    return &module;
}
