// Dialog centring and the help instance.
#include "netpanel_app.h"

#include <cstring>

// Centres a dialog on the screen and keeps the single help instance in hwndHelpInstance. A dialog
// whose position cannot be read stays where it is; on a screen 1024 wide, a dialog 400 wide gets x
// = 312. CreateHelp needs hab to be set first, and a zero hwndHelpInstance means that there is no
// help.
void center_dialog_box(HWND hwnd) {
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    SWP swp;
    if (!WinQueryWindowPos(hwnd, &swp)) return;
    WinSetWindowPos(hwnd, HWND_TOP, (cx - swp.cx) / 2, (cy - swp.cy) / 2, 0, 0,
                    SWP_MOVE | SWP_ZORDER);
}

ULONG CreateHelp(void) {
    HELPINIT hi;
    memset(&hi, 0, sizeof hi);
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLEFROMID(IDH_TABLE);
    hi.hmodHelpTableModule = 0;
    hi.pszHelpWindowTitle = (PSZ) "TCP/IP Configuration HELP";
    hi.pszHelpLibraryName = (PSZ) "NETPANEL.HLP";
    hwndHelpInstance = WinCreateHelpInstance(hab, &hi);
    if (!hwndHelpInstance) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "Help is not available because the NETPANEL help file could not be found.",
                      "NETPANEL Help Creation Error", 0, MB_OK | MB_MOVEABLE);
    } else if (hi.ulReturnCode) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "NETPANEL Help was terminated due to an unexpected error.  No WREN help is "
                      "available.",
                      "NETPANEL Help Creation Error", 0, MB_OK | MB_MOVEABLE);
        // A handle can come back although ulReturnCode reports a failure, so it is destroyed and
        // zeroed to keep later code from using it.
        WinDestroyHelpInstance(hwndHelpInstance);
        hwndHelpInstance = 0;
    }
    // The result is 1 even when help failed; only hwndHelpInstance tells.
    return 1;
}

void DestroyHelpInstance(void) {
    if (hwndHelpInstance) WinDestroyHelpInstance(hwndHelpInstance);
    hwndHelpInstance = 0;
}
