// A program that ends as soon as the control channel acts on what it shows, so that a test can
// see each such request still answered. The first argument says what it shows: "box" (a message
// box), "dialog" (a dialog with an OK button), "frame" (a frame with a menu whose item 100 is
// Exit); a second argument "dosexit" ends it through DosExit instead of returning from main.
#include "halo/doscalls.h"
#include "halo/hvwin.h"

#include <cstring>

namespace {

const HALODLGITEM kDialog[] = {
    {"#1", 1, "Ending", 100, 100, 200, 100, 0, FCF_TITLEBAR | FCF_DLGBORDER, nullptr},
    {"#3", 2, "OK", 10, 10, 60, 24, WS_VISIBLE | BS_PUSHBUTTON, 0, nullptr},
};
const HALODLGTEMPLATE kDialogTemplate{kDialog, sizeof kDialog / sizeof kDialog[0]};

const HALOMENUITEM kFile[] = {{100, "E~xit", MIS_TEXT, 0, nullptr}};
const HALOMENU kFileMenu{kFile, 1};
const HALOMENUITEM kBar[] = {{10, "~File", MIS_TEXT | MIS_SUBMENU, 0, &kFileMenu}};
const HALOMENU kMenu{kBar, 1};

const HALORESOURCE kResources[] = {
    {RT_DIALOG, 1, &kDialogTemplate, sizeof kDialogTemplate},
    {RT_MENU, 1, &kMenu, sizeof kMenu},
};
const HALOMODULETABLE kProgram{"ENDING", nullptr, 0, kResources,
                               sizeof kResources / sizeof kResources[0]};

MRESULT EXPENTRY clientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 100) {
        WinPostMsg(hwnd, WM_QUIT, 0, 0);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main(int argc, char **argv) {
    const char *what = argc > 1 ? argv[1] : "box";
    HaloSetProgramModule(&kProgram);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    if (!hab || !hmq) return 2;
    if (!strcmp(what, "box")) {
        if (WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "End now?", "Ending", 1, MB_OK) != MBID_OK)
            return 3;
    } else if (!strcmp(what, "dialog")) {
        if (WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, NULLHANDLE, 1, nullptr) != 2)
            return 3;
    } else if (!strcmp(what, "frame")) {
        if (!WinRegisterClass(hab, "Ending", clientProc, 0, 0)) return 2;
        ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MENU;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "Ending", "Ending", 0,
                                        NULLHANDLE, 1, &client);
        if (!frame) return 2;
        WinSetWindowPos(frame, HWND_TOP, 50, 50, 300, 200, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        QMSG m;
        while (WinGetMsg(hab, &m, 0, 0, 0)) WinDispatchMsg(hab, &m);
        WinDestroyWindow(frame);
    } else {
        return 2;
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    if (argc > 2 && !strcmp(argv[2], "dosexit")) DosExit(EXIT_PROCESS, 0);
    return 0;
}
