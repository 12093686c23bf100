// A resource module as a program loads one: a menu bar 256 with pull-downs, a page dialog,
// strings, a help table and the input-method entries.
#include "halo/doscalls.h"
#include "halo/helpmgr.h"
#include "halo/hvwin.h"
#include "halo/nls.h"

namespace {

// The tables are linked by pointers from the leaves up: item arrays, then menu and dialog headers,
// then the resource and export lists, then kTable, whose address HaloQueryModuleTable returns. A
// table has to be defined before the one that points to it.
const HALOMENUITEM kKeyboard[] = {
    {278, "~101", MIS_TEXT, MIA_CHECKED, nullptr},
    {271, "~102", MIS_TEXT, 0, nullptr},
};
const HALOMENU kKeyboardMenu{kKeyboard, 2};

const HALOMENUITEM kFile[] = {
    {259, "~Refresh", MIS_TEXT, 0, nullptr},
    {260, "User ~mark", MIS_TEXT, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {280, "~Transfer", MIS_TEXT, 0, nullptr},
    {290, "~Keyboard", MIS_TEXT | MIS_SUBMENU, 0, &kKeyboardMenu},
    {265, "~Close", MIS_TEXT, 0, nullptr},
};
// The count follows the array, 6 here with the separator included. kKeyboardMenu and kMenu carry a
// literal 2 that must be changed by hand along with their items.
const HALOMENU kFileMenu{kFile, sizeof kFile / sizeof kFile[0]};
const HALOMENUITEM kBar[] = {
    {257, "~File", MIS_TEXT | MIS_SUBMENU, 0, &kFileMenu},
    {359, "~Help", MIS_TEXT, 0, nullptr},
};
const HALOMENU kMenu{kBar, 2};

const HALODLGITEM kPage[] = {
    {"#1", 144, "", 0, 0, 200, 100, 0, 0, nullptr},
    {"#5", 145, "Host name:", 10, 70, 60, 10, WS_VISIBLE | SS_TEXT, 0, nullptr},
    {"#6", 154, "", 75, 70, 100, 12, WS_VISIBLE | WS_TABSTOP, 0, nullptr},
    {"#3", 14, "Help", 10, 10, 40, 14, WS_VISIBLE | BS_PUSHBUTTON, 0, nullptr},
};
const HALODLGTEMPLATE kPageDlg{kPage, sizeof kPage / sizeof kPage[0]};

// The 600 in the first row is the id of the RT_HELPSUBTABLE entry in kRes, and 154 and 14 in
// kHelpSub are item ids from kPage.
const HALOHELPTABLEROW kHelpTable[] = {{144, 600, 600}, {300, 0, 700}, {0, 0, 0}};
const HALOHELPSUBROW kHelpSub[] = {{154, 610}, {14, 7}};

// The value is stored, cut to 16 bits, whatever the request is; req decides just the result, 0 for
// DBE_IMCTL_SET and 1 for the rest.
ULONG APIENTRY imeControl(HAB, HWND, ULONG req, PIMECTL p, ULONG value) {
    if (p) p->fIMEMode = (USHORT)value;
    return req == DBE_IMCTL_SET ? 0 : 1;
}
ULONG APIENTRY modeControl(HAB, HWND, ULONG req, ULONG, PULONG mode) {
    if (req == DBE_MCTL_QUERY && mode) *mode = DBE_MCTL_ROMAN;
    return 0;
}

// String sizes count the terminating zero: "TIV Server 2.0.1" is 16 characters, so 17.
const HALORESOURCE kRes[] = {
    {RT_MENU, 256, &kMenu, sizeof kMenu},
    {RT_DIALOG, 144, &kPageDlg, sizeof kPageDlg},
    {RT_STRING, 0, "TIV Server 2.0.1", 17},
    {RT_STRING, 13, "One client (%d)", 16},
    {RT_HELPTABLE, 1, kHelpTable, sizeof kHelpTable},
    {RT_HELPSUBTABLE, 600, kHelpSub, sizeof kHelpSub},
};
// The real signatures differ from PFN, so a caller must cast an entry back to its own type before
// calling it.
const HALOEXPORT kExports[] = {
    {1, "WINDBCSIMECONTROL", (PFN)(void *)imeControl},
    {2, "WINDBCSMODECONTROL", (PFN)(void *)modeControl},
};
const HALOMODULETABLE kTable{"DLGFIX", kExports, 2, kRes, sizeof kRes / sizeof kRes[0]};

} // namespace

// C linkage and default visibility keep the symbol findable by its plain name, even in a build
// that hides symbols.
extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    return &kTable;
}
