// HaloView help manager (module HELPMGR): help instances, help tables, help messages.
//
// A help instance is a window handle. It exists only when every one of its library files is
// found on the help path ($HELP: HaloOS directories separated by ';', then the current
// directory). Showing a panel writes "help ..." to the transcript; nothing is drawn.
// Values the callers name are used as given; the others are ours and marked "chosen".
#pragma once

#include "halo/hvwin.h"

extern "C" {

// Messages between the help manager and the application (0x0222, 0x0224, 0x022B, 0x022D,
// 0x022E, 0x0230, 0x0232 as the callers use them).
#define HM_DISMISS_WINDOW 0x0221 // chosen
#define HM_DISPLAY_HELP 0x0222
#define HM_EXT_HELP 0x0223 // chosen
#define HM_SET_ACTIVE_WINDOW 0x0224
#define HM_LOAD_HELP_TABLE 0x0225 // chosen
#define HM_HELP_INDEX 0x0227      // chosen
#define HM_HELP_CONTENTS 0x022B
#define HM_KEYS_HELP 0x022C // chosen
#define HM_SET_HELP_LIBRARY_NAME 0x022D
#define HM_ERROR 0x022E
#define HM_HELPSUBITEM_NOT_FOUND 0x022F // chosen
#define HM_QUERY_KEYS_HELP 0x0230
#define HM_TUTORIAL 0x0231 // chosen
#define HM_EXT_HELP_UNDEFINED 0x0232
#define HM_ACTIONBAR_COMMAND 0x0233 // chosen
#define HM_INFORM 0x0234            // chosen

// HM_DISPLAY_HELP: mp1 = the panel (MPFROMSHORT), mp2 = HM_RESOURCEID or HM_PANELNAME.
#define HM_RESOURCEID 0
#define HM_PANELNAME 1

// HM_ERROR codes (mp1). 0x2007 as the callers use it.
#define HMERR_NO_FRAME_WND_IN_CHAIN 0x00001001 // chosen
#define HMERR_LOAD_DLL 0x00001010              // chosen
#define HMERR_NO_HELP_INST_IN_CHAIN 0x00001003 // chosen
#define HMERR_HELPTABLE_UNDEFINE 0x00002005    // chosen
#define HMERR_HELPSUBITEM_NOT_FOUND 0x00002006 // chosen
#define HMERR_INDEX_NOT_FOUND 0x00002007
#define HMERR_OPEN_LIB_FILE 0x0000100E // chosen

// A help table in resources (RT_HELPTABLE): rows {application window id, help subtable id,
// extended-help panel}; a help subtable (RT_HELPSUBTABLE): rows {item id, panel}.
struct HALOHELPTABLEROW {
    ULONG idAppWindow;
    ULONG idSubTable;
    ULONG idExtPanel;
};
struct HALOHELPSUBROW {
    ULONG idItem;
    ULONG idPanel;
};
typedef struct HELPTABLE *PHELPTABLE;
// A help table given by its resource id, in the module hmodHelpTableModule.
#define HELPTABLEFROMID(id) ((PHELPTABLE)(uintptr_t)(0xFFFF0000UL | (USHORT)(id)))

struct HELPINIT {
    ULONG cb;
    ULONG ulReturnCode; // 0, or the error that stopped the instance
    PSZ pszTutorialName;
    PHELPTABLE phtHelpTable; // HELPTABLEFROMID(id)
    HMODULE hmodHelpTableModule;
    HMODULE hmodAccelActionBarModule;
    ULONG idAccelTable;
    ULONG idActionBar;
    PSZ pszHelpWindowTitle;
    ULONG fShowPanelId;
    PSZ pszHelpLibraryName; // library names separated by blanks
};
typedef HELPINIT *PHELPINIT;

HWND APIENTRY WinCreateHelpInstance(HAB hab, PHELPINIT phinitHMInitStructure);
BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance);
BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
HWND APIENTRY WinQueryHelpInstance(HWND hwndApp);
BOOL APIENTRY WinLoadHelpTable(HWND hwndHelpInstance, ULONG idHelpTable, HMODULE Module);

} // extern "C"
