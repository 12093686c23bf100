// The closing dialog, the system facts and the installation directories.
#include "netpanel_app.h"

#include <cstring>

namespace {

// The first page window of a module stands for the whole module; modules without pages, or whose
// first page has no window, are passed over.
void send_discarded() {
    static const int kModules[] = {MOD_X25, MOD_NFS, MOD_TIV, MOD_APP};
    for (int i : kModules) {
        PAGE_MODULE &m = page_modules[i];
        if (m.cPages > 0 && m.hwndPage[0]) WinSendMsg(m.hwndPage[0], NP_DISCARDED, 0, 0);
    }
}

} // namespace

MRESULT EXPENTRY cfg_close_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            center_dialog_box(hwnd);
            return 0;
        case HM_QUERY_KEYS_HELP:
            return MRFROMLONG(10);
        case WM_COMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case DID_SAVE:
                    // Nothing is saved here: DID_SAVE only becomes the dialog's result, with
                    // closing already set.
                    closing = TRUE;
                    WinDismissDlg(hwnd, DID_SAVE);
                    return 0;
                case DID_DISCARD:
                    DosBeep(1000, 70);
                    if (WinMessageBox(HWND_DESKTOP, hwnd,
                                      "Are you sure you want to end the TCP/IP Configuration "
                                      "Notebook Program WITHOUT saving ANY changes to hard "
                                      "disk?\n",
                                      "Configuration Tool", 0,
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == MBID_YES) {
                        // With the record gone, a later cfg_write_tcpip_data finds tcp_data null
                        // and returns CFG_WRITE_OK without asking or writing.
                        free_tcpip_data();
                        WinDismissDlg(hwnd, DID_DISCARD);
                        closing = TRUE;
                        send_discarded();
                    } else {
                        // Any answer but Yes leads back to the notebook, and No is the preselected
                        // button, so a stray Enter discards nothing.
                        closing = FALSE;
                        WinDismissDlg(hwnd, DID_BACK);
                    }
                    return 0;
                default: // Cancel, Esc
                    closing = FALSE;
                    WinDismissDlg(hwnd, DID_BACK);
                    return 0;
            }
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void get_general_info(void) {
    // Drives are numbered from 1 for A, so 3 gives 'A' + 3 - 1 = 'C'. This is also the fallback
    // when the query fails or its answer lies outside 1 to 26.
    ULONG drive = 3;
    if (DosQuerySysInfo(QSV_BOOT_DRIVE, QSV_BOOT_DRIVE, &drive, sizeof drive) != NO_ERROR ||
        drive < 1 || drive > 26)
        drive = 3;
    chBootDrive = (char)('A' + drive - 1);
    const char *etc = nullptr;
    etc_directory[0] = '\0';
    if (DosScanEnv("ETC", &etc) == NO_ERROR && etc)
        snprintf(etc_directory, sizeof etc_directory, "%s", etc);
    const char *kor = nullptr;
    kor_display = DosScanEnv("VIO_ORVKOR", &kor) == NO_ERROR;
    bin_directory[0] = base_directory[0] = '\0';
}

void derive_directories(void) {
    // The TCP/IP programs lie in <base>\BIN, found by their telnet.exe; only the
    // applications' pages use them.
    bin_directory[0] = base_directory[0] = '\0';
    // apps_installed must be settled before this call; while it is FALSE both directories stay
    // empty.
    if (!apps_installed) return;
    char found[CCHMAXPATH] = "";
    if (DosSearchPath(SEARCH_ENVIRONMENT | SEARCH_IGNORENETERRS, "PATH", "telnet.exe", (PBYTE)found,
                      sizeof found) != NO_ERROR)
        return;
    size_t n = strlen(found);
    const size_t kTelnet = strlen("\\telnet.exe"), kBin = strlen("\\bin");
    // Both names are cut by length: "C:\TCPIP\BIN\telnet.exe" has 23 characters, so 23 - 11 = 12
    // leave "C:\TCPIP\BIN" and 12 - 4 = 8 leave "C:\TCPIP". A path of 15 characters or fewer would
    // leave no base and is ignored.
    if (n <= kTelnet + kBin) return;
    snprintf(bin_directory, sizeof bin_directory, "%.*s", (int)(n - kTelnet), found);
    snprintf(base_directory, sizeof base_directory, "%.*s", (int)(n - kTelnet - kBin), found);
}
