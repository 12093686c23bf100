// The program's resources: the notebook frames, the closing dialogs, the host-name page, the
// menus, the accelerator table, the strings and help table 1.
#include "netpanel_app.h"

namespace {

// Shared by the three notebook frames. There is no sizing border, so the notebook's fixed size
// keeps matching its frame.
const ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_DLGBORDER;
// Places the major tabs along the top, with the back pages at the bottom right.
const ULONG kBookStyle = WS_VISIBLE | BKS_BACKPAGESBR | BKS_MAJORTABTOP;

// The notebooks are as wide as the templates have them and as tall as the frame leaves below
// its title bar.
const HALODLGITEM kFrame[] = {
    {WC_FRAME, IDD_FRAME, "TCP/IP Configuration", 60, 60, 400, 190, WS_VISIBLE, kFrameFlags,
     nullptr},
    {WC_NOTEBOOK, IDC_NOTEBOOK, "", 3, 1, 390, 172, kBookStyle, 0, nullptr},
};
// The layout for menuindex 1: narrower, and with an explicit 10 point font on both the frame and
// the notebook. As in the other two layouts, the notebook is 18 units lower than its frame (207 -
// 189 here, 190 - 172 and 225 - 207 there), so a change to one height needs the same change to the
// other.
const HALODLGITEM kFrameSmall[] = {
    {WC_FRAME, IDD_FRAME_SMALL, "TCP/IP Configuration", 60, 60, 310, 207, WS_VISIBLE, kFrameFlags,
     "10.Helv"},
    {WC_NOTEBOOK, IDC_NOTEBOOK, "", 0, 1, 306, 189, kBookStyle, 0, "10.Helv"},
};
// The layout for menuindex 2, the largest of the three in both directions. It names no font.
const HALODLGITEM kFrameLarge[] = {
    {WC_FRAME, IDD_FRAME_LARGE, "TCP/IP Configuration", 60, 60, 410, 225, WS_VISIBLE, kFrameFlags,
     nullptr},
    {WC_NOTEBOOK, IDC_NOTEBOOK, "", 3, 1, 400, 207, kBookStyle, 0, nullptr},
};

// Unlike the notebook frames, the closing dialogs have no minimize button.
const ULONG kCloseFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER;
const ULONG kText = WS_VISIBLE | SS_TEXT;
// WS_TABSTOP lets the Tab key reach each button.
const ULONG kButton = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// Builds the whole item list of a closing dialog, frame first and then its controls, so that both
// sizes share their texts and buttons. The text lines start at 6 and are cx - 12 wide, which
// leaves 6 units free on each side: 338 for a width of 350, 268 for 280. The buttons end at 118 +
// 50 = 168 and so fit both widths. Their ids are the values close_notebook compares with the
// dialog's result. The frame lacks WS_VISIBLE, so it is not shown at the moment it is created.
#define CLOSE_DIALOG(id, cx, font)                                                                  \
    {WC_FRAME, id, "Closing TCP/IP Configuration", 80, 150, cx, 80, 0, kCloseFlags, font},          \
        {WC_STATIC, 0xFFFF, "You have chosen to End the TCP/IP Configuration Notebook Program",     \
         6,         50,     cx - 12,                                                                \
         9,         kText,  0,                                                                      \
         font},                                                                                     \
        {WC_STATIC, 0xFFFF, "Select Save to close the notebook and save all changes to hard disk.", \
         6,         40,     cx - 12,                                                                \
         9,         kText,  0,                                                                      \
         font},                                                                                     \
        {WC_STATIC,                                                                                 \
         0xFFFF,                                                                                    \
         "Select Discard to close the notebook WITHOUT saving ANY changes to hard disk.",           \
         6,                                                                                         \
         31,                                                                                        \
         cx - 12,                                                                                   \
         9,                                                                                         \
         kText,                                                                                     \
         0,                                                                                         \
         font},                                                                                     \
        {WC_STATIC, 0xFFFF, "Select Cancel to return back to the notebook.",                        \
         6,         22,     cx - 12,                                                                \
         9,         kText,  0,                                                                      \
         font},                                                                                     \
        {WC_BUTTON, DID_SAVE, "Save", 6, 3, 50, 14, kButton | BS_DEFAULT, 0, font},                 \
        {WC_BUTTON, DID_DISCARD, "Discard", 62, 3, 50, 14, kButton, 0, font},                       \
        {WC_BUTTON, DID_BACK, "Cancel", 118, 3, 50, 14, kButton, 0, font},

// The dialog for menuindex 0 and 2.
const HALODLGITEM kClose[] = {CLOSE_DIALOG(IDD_CLOSE, 350, nullptr)};
// The dialog for menuindex 1, with the same font as the small notebook frame.
const HALODLGITEM kCloseSmall[] = {CLOSE_DIALOG(IDD_CLOSE_SMALL, 280, "10.Helv")};

// Builds the host-name page, where only the id and the width of the entry field vary. The field
// starts at 75, so it ends at 225 with a width of 150 and at 275 with 200, both inside the page's
// 380. The frame has no title bar or border flags because it is placed inside a notebook page.
// Positions count from the bottom left, so the label at 118 stands above the buttons at 62 and 8.
// Buttons are 50 wide with gaps of 6, hence 10, 66 and 122.
#define HOST_PAGE(id, field)                                                                       \
    {WC_FRAME, id, "", 0, 0, 380, 150, 0, 0, nullptr},                                             \
        {WC_STATIC, IDC_HOSTNAME_LABEL, "Host name:", 10, 118, 60, 10, kText, 0, nullptr},         \
        {WC_ENTRYFIELD,                                                                            \
         IDC_HOSTNAME,                                                                             \
         "",                                                                                       \
         75,                                                                                       \
         116,                                                                                      \
         field,                                                                                    \
         12,                                                                                       \
         WS_VISIBLE | WS_TABSTOP | ES_MARGIN | ES_AUTOSCROLL,                                      \
         0,                                                                                        \
         nullptr},                                                                                 \
        {WC_STATIC,                                                                                \
         IDC_HOSTNAME_TEXT1,                                                                       \
         "The name of this machine on the network, without its domain.",                           \
         10,                                                                                       \
         98,                                                                                       \
         360,                                                                                      \
         10,                                                                                       \
         kText,                                                                                    \
         0,                                                                                        \
         nullptr},                                                                                 \
        {WC_STATIC,                                                                                \
         IDC_HOSTNAME_TEXT2,                                                                       \
         "Save writes it into SYSTEM.CFG (HOSTNAME and DISPLAY) and the adapter profile.",         \
         10,                                                                                       \
         88,                                                                                       \
         360,                                                                                      \
         10,                                                                                       \
         kText,                                                                                    \
         0,                                                                                        \
         nullptr},                                                                                 \
        {WC_BUTTON, IDC_ADD, "Add", 10, 62, 50, 14, kButton, 0, nullptr},                          \
        {WC_BUTTON, IDC_CHANGE, "Change", 66, 62, 50, 14, kButton, 0, nullptr},                    \
        {WC_BUTTON, IDC_REMOVE, "Remove", 122, 62, 50, 14, kButton, 0, nullptr},                   \
        {WC_BUTTON, IDC_UNDO, "Undo", 10, 8, 50, 14, kButton, 0, nullptr},                         \
        {WC_BUTTON, IDC_DEFAULTS, "Default", 66, 8, 50, 14, kButton, 0, nullptr},                  \
        {WC_BUTTON, IDC_HELP, "Help", 122, 8, 50, 14, kButton, 0, nullptr},

// Loaded by init_dialog when kor_display is off.
const HALODLGITEM kHostPage[] = {HOST_PAGE(IDD_HOSTPAGE, 150)};
// Loaded when kor_display is set. Its controls have the same ids as in the other page, so one
// dialog procedure and one help subtable serve both.
const HALODLGITEM kHostPageKor[] = {HOST_PAGE(IDD_HOSTPAGE_KOR, 200)};

// Pairs each item list with its length, since an array's length is lost once only its address is
// kept. kResources refers to these entries by position, so a new one belongs at the end, or the
// numbers there must change with it.
const HALODLGTEMPLATE kDialogs[] = {
    {kFrame, sizeof kFrame / sizeof *kFrame},
    {kFrameSmall, sizeof kFrameSmall / sizeof *kFrameSmall},
    {kFrameLarge, sizeof kFrameLarge / sizeof *kFrameLarge},
    {kClose, sizeof kClose / sizeof *kClose},
    {kCloseSmall, sizeof kCloseSmall / sizeof *kCloseSmall},
    {kHostPage, sizeof kHostPage / sizeof *kHostPage},
    {kHostPageKor, sizeof kHostPageKor / sizeof *kHostPageKor},
};

// A menu without items: a null list with a count of zero.
const HALOMENU kMenuEmpty = {nullptr, 0};
// The command ids are those that kAccel gives for the keys named in the texts. They do not run in
// order: Edit is 20 and Delete is 19, so F7 gives 20 and F8 gives 19. A change to an id or a key
// has to be made in both tables.
const HALOMENUITEM kEditItems[] = {
    {17, "Insert ~Before (=F5)", MIS_TEXT, 0, nullptr},
    {18, "Insert ~After (=F6)", MIS_TEXT, 0, nullptr},
    {20, "~Edit (=F7)", MIS_TEXT, 0, nullptr},
    {19, "~Delete (=F8)", MIS_TEXT, 0, nullptr},
};
// The count follows the array, so adding an item needs no change here.
const HALOMENU kMenuEdit = {kEditItems, sizeof kEditItems / sizeof *kEditItems};

// Accelerator table 2: {virtual key, command}. Nothing loads it.
const USHORT kAccel[][2] = {{VK_F1 + 4, 17}, {VK_F1 + 5, 18}, {VK_F1 + 6, 20}, {VK_F1 + 7, 19}};

// The two literals are joined into one string. It is kept as an array, not a pointer, so that
// sizeof in kResources gives the text's length with its terminating NUL.
const char kString0[] = "WREN cannot get access to system resources to start the install "
                        "process.  Try shutting down another program and select retry.";
// An array for the same reason as kString0.
const char kString1[] = "System Resource Problem";

// Help table 1: the host-name page's rows. The rows of the outside page modules' dialogs are
// theirs to bring.
const HALOHELPTABLEROW kHelpTable[] = {
    {IDD_HOSTPAGE, IDH_HOSTPAGE, 600},
    {IDD_HOSTPAGE_KOR, IDH_HOSTPAGE, 600},
};
// Each row ties a control of the host-name page to a help panel. Both rows of kHelpTable name this
// subtable, so the rows hold for either layout. A control added to HOST_PAGE needs a row here to
// have its own help.
const HALOHELPSUBROW kHelpHostPage[] = {
    {IDC_HOSTNAME, 610},       {IDC_UNDO, 319},           {IDC_DEFAULTS, 320},       {IDC_HELP, 7},
    {IDC_HOSTNAME_LABEL, 601}, {IDC_HOSTNAME_TEXT1, 611}, {IDC_HOSTNAME_TEXT2, 612}, {IDC_ADD, 323},
    {IDC_CHANGE, 324},         {IDC_REMOVE, 325},
};

// Each entry gives a type, an id, the data's address and its size. An id is unique only within its
// type: 1 names a menu, a string and the help table, and 2 names both a menu and the accelerator
// table. For a dialog, the data is its kDialogs entry, not the item list, so the size is that of
// the template record. The index must pick the template whose frame has the same id, for example
// kDialogs[3] for IDD_CLOSE. The data are constants with static storage, so the addresses hold for
// the whole run.
const HALORESOURCE kResources[] = {
    {RT_DIALOG, IDD_FRAME, &kDialogs[0], sizeof kDialogs[0]},
    {RT_DIALOG, IDD_FRAME_SMALL, &kDialogs[1], sizeof kDialogs[1]},
    {RT_DIALOG, IDD_FRAME_LARGE, &kDialogs[2], sizeof kDialogs[2]},
    {RT_DIALOG, IDD_CLOSE, &kDialogs[3], sizeof kDialogs[3]},
    {RT_DIALOG, IDD_CLOSE_SMALL, &kDialogs[4], sizeof kDialogs[4]},
    {RT_DIALOG, IDD_HOSTPAGE, &kDialogs[5], sizeof kDialogs[5]},
    {RT_DIALOG, IDD_HOSTPAGE_KOR, &kDialogs[6], sizeof kDialogs[6]},
    {RT_MENU, IDM_EMPTY, &kMenuEmpty, sizeof kMenuEmpty},
    {RT_MENU, IDM_EDIT, &kMenuEdit, sizeof kMenuEdit},
    {RT_ACCELTABLE, IDA_EDIT, kAccel, sizeof kAccel},
    {RT_STRING, 0, kString0, sizeof kString0},
    {RT_STRING, 1, kString1, sizeof kString1},
    {RT_HELPTABLE, IDH_TABLE, kHelpTable, sizeof kHelpTable},
    {RT_HELPSUBTABLE, IDH_HOSTPAGE, kHelpHostPage, sizeof kHelpHostPage},
};

} // namespace

// The one name this file gives to the rest of the program; main registers it before loading a
// dialog. A const object is normally local to its file, and the extern declaration in
// netpanel_app.h is what makes this one visible outside. It stays outside the unnamed namespace
// for the same reason.
const HALOMODULETABLE netpanel_resources = {"NETPANEL", nullptr, 0, kResources,
                                            sizeof kResources / sizeof *kResources};
