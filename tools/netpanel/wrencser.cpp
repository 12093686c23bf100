// The host-name page: one entry field for the host name, Undo, Defaults and Help.
#include "netpanel_app.h"

#include <cstring>

namespace {

SERVICES_TYPE *working = nullptr; // the page's working copy, made on first initialisation
BOOL changed = FALSE;
HWND page = 0;
PFNWP field_proc = nullptr; // the entry field's own procedure

// Called for nearly every message of the page, so the button is only touched when its state
// differs. on must be exactly TRUE or FALSE for the comparison to work.
void set_undo(HWND hwnd, BOOL on) {
    if (WinIsControlEnabled(hwnd, IDC_UNDO) != on) WinEnableControl(hwnd, IDC_UNDO, on);
}

void refill(HWND hwnd) {
    cfg_services_init_proc(hwnd, nullptr, working);
}

} // namespace

// Swallows the space key before the entry field sees it and passes everything else to the field's
// own procedure. Key releases go through, so letting go of the key does not bring up a second
// message. Pasted text does not arrive as typed keys and is checked by cfg_retain_hostname
// instead.
MRESULT EXPENTRY check_no_space_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP)) {
        ULONG fs = SHORT1FROMMP(mp1);
        bool space = ((fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE) ||
                     ((fs & KC_CHAR) && SHORT1FROMMP(mp2) == ' ');
        if (space) {
            DosBeep(1000, 70);
            WinMessageBox(HWND_DESKTOP, hwnd, "Spaces are not allowed in this field.",
                          "ENTRY FIELD ERROR", 0, MB_OK | MB_CRITICAL);
            return MRFROMLONG(TRUE);
        }
    }
    return field_proc ? field_proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void cfg_services_init_proc(HWND hwnd, PVOID, SERVICES_TYPE *services) {
    WinEnableControl(hwnd, IDC_ADD, FALSE);
    WinEnableControl(hwnd, IDC_CHANGE, FALSE);
    WinEnableControl(hwnd, IDC_REMOVE, FALSE);
    // The same limit as in the record, so that a typed name fits without being cut by
    // cfg_retain_hostname.
    WinSendDlgItemMsg(hwnd, IDC_HOSTNAME, EM_SETTEXTLIMIT, MPFROMLONG(HOSTNAME_MAX), 0);
    WinSetDlgItemText(hwnd, IDC_HOSTNAME, services ? services->hostname : "");
}

ULONG cfg_services_retain_proc(HWND hwnd, SERVICES_TYPE *services) {
    // The text is handed over as it stands; cfg_retain_hostname trims it, refuses inner blanks and
    // marks a change. A result of 0 means that services was left as it was.
    char text[1025] = "";
    WinQueryDlgItemText(hwnd, IDC_HOSTNAME, sizeof text, text);
    return cfg_retain_hostname(hwnd, services, text) ? 1 : 0;
}

MRESULT EXPENTRY cfg_services_proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // host_page_shown works once: the first message after it is set starts the page with nothing
    // to undo, and the flag is cleared so that later edits count.
    if (host_page_shown) {
        host_page_shown = FALSE;
        changed = FALSE;
    }
    if (msg != WM_INITDLG && msg != WM_DESTROY) set_undo(hwnd, changed);
    switch (msg) {
        case WM_INITDLG:
            page = hwnd;
            // Done once per life of the working copy: subclassing the same field again would store
            // check_no_space_proc in field_proc, which would then call itself without end.
            if (!working) {
                working = new SERVICES_TYPE;
                cfg_services_init_working_services(tcp_data, working);
                HWND field = WinWindowFromID(hwnd, IDC_HOSTNAME);
                field_proc = WinSubclassWindow(field, check_no_space_proc);
            }
            refill(hwnd);
            center_dialog_box(hwnd);
            // Cleared after the refill, because setting the field's text can raise EN_CHANGE and
            // set changed again.
            changed = FALSE;
            set_undo(hwnd, FALSE);
            return 0;
        case WM_DESTROY:
            // Only the window initialised last frees the working copy; the null pointer lets the
            // next WM_INITDLG build it anew.
            if (hwnd == page) {
                delete working;
                working = nullptr;
                page = 0;
            }
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
        case WM_COMMAND:
            switch (SHORT1FROMMP(mp1)) {
                case IDC_UNDO:
                    if (!changed) break;
                    DosBeep(1000, 70);
                    if (WinMessageBox(HWND_DESKTOP, hwnd,
                                      "Do you really want to undo your changes?",
                                      "Configure Services UNDO", 0,
                                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == MBID_YES) {
                        cfg_services_init_working_services(tcp_data, working);
                        refill(hwnd);
                        changed = FALSE;
                        set_undo(hwnd, FALSE);
                    }
                    break;
                case IDC_DEFAULTS:
                    // The defaults are an empty host name, in the working copy only. changed is
                    // set so that Undo can bring back the name held in tcp_data.
                    init_services(working);
                    refill(hwnd);
                    changed = TRUE;
                    set_undo(hwnd, TRUE);
                    break;
                case IDC_HELP:
                    WinSendMsg(hwnd, WM_HELP, 0, 0);
                    break;
            }
            // Never the default: it would dismiss the page out of the notebook.
            return 0;
        case HM_QUERY_KEYS_HELP:
            return MRFROMLONG(10);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == IDC_HOSTNAME) {
                if (SHORT2FROMMP(mp1) == EN_CHANGE) {
                    changed = TRUE;
                    set_undo(hwnd, TRUE);
                } else if (SHORT2FROMMP(mp1) == EN_OVERFLOW) {
                    DosBeep(1000, 70);
                    WinMessageBox(HWND_DESKTOP, hwnd,
                                  "Attempting to type too many characters in this field.",
                                  "ENTRY FIELD ERROR", 0, MB_OK | MB_ICONEXCLAMATION);
                }
            }
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}
