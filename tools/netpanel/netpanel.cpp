// netpanel: the entry, the notebook frame's procedure and the choice of layout.
#include "netpanel_app.h"

#include "halo/hvshapi.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// These globals are shared with the program's other source files through netpanel_app.h. main
// creates the anchor block and the queue and ends them after the message loop.
HAB hab = 0;
HMQ hmq = 0;
HWND hwndFrame = 0;
ULONG menuindex = 0;
HWND hwndHelpInstance = 0;
BOOL created_help = FALSE;
// Points into a buffer owned by main, so it is valid only while main runs.
PSZ HelpLib = nullptr;
BOOL kor_display = FALSE;
BOOL closing = FALSE;
// The order must follow the MOD_ constants, which index this table. It is also the order in which
// the modules add their pages, each at the end of the notebook.
PAGE_MODULE page_modules[MOD_COUNT] = {
    {"QPGSTK", 0, {}, {}, 0}, {"QPGAPP", 0, {}, {}, 0}, {"QPGX25", 0, {}, {}, 0},
    {"QPGNFS", 0, {}, {}, 0}, {"QPGTIV", 0, {}, {}, 0},
};
// The host page belongs to no module, so it is kept outside page_modules and needs its own case in
// page_window.
ULONG ulPageHostId = 0;
HWND hwndPageHost = 0;
BOOL host_installed = FALSE;
BOOL host_page_shown = FALSE;

namespace {

// The modules write into HelpLib; it has room past its 256 bytes so that a module that
// overruns it harms nothing, and what it wrote is only kept while it fits.
const size_t kHelpLibSlack = 1024;

// Depends on hwndFrame, which init_dialog therefore sets before its first call.
HWND notebook() {
    return WinWindowFromID(hwndFrame, IDC_NOTEBOOK);
}

// The help subtable index of a page, and the window of a page id.
ULONG page_index(ULONG id) {
    // Indexes count from 1 within a module, so the first page of QPGAPP and the first of QPGSTK
    // both give 1. Pages beyond these limits, and those of the other modules, give 0.
    for (ULONG i = 0; i < page_modules[MOD_APP].cPages && i < 4; ++i)
        if (page_modules[MOD_APP].ulPageId[i] == id) return i + 1;
    for (ULONG i = 0; i < page_modules[MOD_STK].cPages && i < 8; ++i)
        if (page_modules[MOD_STK].ulPageId[i] == id) return i + 1;
    return 0;
}

// Returns 0 for an unknown page and for one whose dialog is not loaded yet; page_selected then
// sends it nothing.
HWND page_window(ULONG id) {
    if (!id) return 0;
    if (host_installed && id == ulPageHostId) return hwndPageHost;
    for (PAGE_MODULE &m : page_modules)
        for (ULONG i = 0; i < m.cPages; ++i)
            if (m.ulPageId[i] == id) return m.hwndPage[i];
    return 0;
}

// Returns the new page's id, or 0 on failure. A page without BKA_MAJOR gets no major tab of its
// own.
ULONG insert_page(HWND book, BOOL major) {
    USHORT style = BKA_AUTOPAGESIZE | (major ? BKA_MAJOR : 0);
    return LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, 0, MPFROM2SHORT(style, BKA_LAST)));
}

// Runs one module's enumerator, inserting its pages. FALSE when a page could not be inserted.
BOOL load_pages(HWND hwnd, HWND book, PAGE_MODULE &m, PFNPAGEENUM enumerator) {
    // The enumerator is called with 0 first and then with the id it returned last, until it
    // returns 0.
    ULONG previous = 0;
    for (;;) {
        PSZ tab = nullptr;
        PFNWP proc = nullptr;
        // A copy to fall back on. HelpLib is terminated at this point because it starts zeroed and
        // each pass restores it if the terminator is lost.
        std::string before = HelpLib;
        // The module gets the list's address to add to, never the program's own pointer.
        PSZ lib = HelpLib;
        // The id is that of the page's dialog in the module. A null tab text marks a page that
        // continues under the previous tab.
        ULONG id = enumerator(previous, &tab, &proc, &lib);
        // The terminator must lie within the first 256 bytes. If a module adds 80 characters to a
        // list of 200, none is found there, so the buffer is cleared and the 200 are put back. The
        // page itself is still loaded.
        if (!memchr(HelpLib, 0, HELPLIB_SIZE)) {
            memset(HelpLib, 0, HELPLIB_SIZE + kHelpLibSlack);
            memcpy(HelpLib, before.c_str(), before.size());
        }
        if (!id) return TRUE;
        // Ten page slots per module: further pages are not shown.
        if (m.cPages >= MAX_MODULE_PAGES) return TRUE;
        // The page comes before its dialog, because the messages that set its text and window need
        // the page id.
        ULONG page = insert_page(book, tab != nullptr);
        if (!page) {
            DosBeep(110, 110);
            return FALSE;
        }
        // The slot counts from here on, but its window stays 0 until WinLoadDlg returns.
        ULONG n = m.cPages++;
        m.ulPageId[n] = page;
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(page), MPFROMP(tab ? tab : "TEMP"));
        m.hwndPage[n] = WinLoadDlg(hwnd, 0, proc, m.hmod, id, nullptr);
        WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page), MPFROMLONG(m.hwndPage[n]));
        previous = id;
    }
}

MRESULT init_dialog(HWND hwnd) {
    // WM_INITDLG arrives while main is still inside WinLoadDlg, before main's own assignment to
    // hwndFrame has happened.
    hwndFrame = hwnd;
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    HWND book = notebook();
    const char *kor = nullptr;
    // Only the presence of the variable matters; its value is not looked at.
    kor_display = DosScanEnv("VIO_ORVKOR", &kor) == NO_ERROR;
    // The chain stops at the first step that fails, and a missing notebook sends no message at
    // all.
    BOOL ok = book &&
              WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(15),
                         MPFROMLONG(BKA_BACKGROUNDPAGECOLORINDEX)) &&
              WinSendMsg(book, BKM_SETNOTEBOOKCOLORS, MPFROMLONG(15),
                         MPFROMLONG(BKA_BACKGROUNDMAJORCOLORINDEX)) &&
              WinSendMsg(book, BKM_SETDIMENSIONS,
                         kor_display ? MPFROM2SHORT(120, 35) : MPFROM2SHORT(90, 25),
                         MPFROMLONG(BKA_MAJORTAB)) &&
              WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(25, 25), MPFROMLONG(BKA_PAGEBUTTON));
    if (!ok) {
        DosBeep(100, 100);
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        return 0;
    }
    for (int i = 0; i < MOD_COUNT; ++i) {
        PAGE_MODULE &m = page_modules[i];
        char failure[100] = "";
        // A module that cannot be loaded is not an error: its pages are simply absent. The handle
        // is reset to 0 because apps_keep_open tests it.
        if (DosLoadModule(failure, sizeof failure, m.name, &m.hmod) != NO_ERROR) {
            m.hmod = 0;
            continue;
        }
        // QPGAPP counts as installed once its module loads, while QPGNFS and QPGTIV must also
        // offer ordinal 1.
        if (i == MOD_APP) apps_installed = TRUE;
        PFN pfn = nullptr;
        if (DosQueryProcAddr(m.hmod, 1, nullptr, &pfn) != NO_ERROR || !pfn) continue;
        if (i == MOD_NFS) nfs_installed = TRUE;
        if (i == MOD_TIV) tiv_installed = TRUE;
        if (!load_pages(hwnd, book, m,
                        reinterpret_cast<PFNPAGEENUM>(reinterpret_cast<void *>(pfn)))) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
            return 0;
        }
    }
    // Known only now: whether the TCP/IP applications (and so their directories) are there.
    derive_directories();
    // The program's own host page stands in when QPGAPP is absent but QPGTIV or QPGNFS is there.
    // This needs the final flags, so it must follow the loop.
    if (!apps_installed && (tiv_installed || nfs_installed)) {
        ulPageHostId = insert_page(book, TRUE);
        if (!ulPageHostId) {
            DosBeep(110, 110);
        } else {
            // The configuration is read before the page's dialog is loaded, so the record has been
            // set up by the time the dialog procedure starts.
            cfg_init_tcpip_data(hwnd, base_directory);
            host_installed = TRUE;
            WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(ulPageHostId), MPFROMP("~Hostname"));
            hwndPageHost = WinLoadDlg(hwnd, 0, cfg_services_proc, 0,
                                      kor_display ? IDD_HOSTPAGE_KOR : IDD_HOSTPAGE, nullptr);
            WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ulPageHostId),
                       MPFROMLONG(hwndPageHost));
        }
    }
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    return 0;
}

// The page being left is told before the page being shown. The help table is set back to the
// program's own before either of them hears of the change.
void page_selected(const PAGESELECTNOTIFY *psn) {
    if (hwndHelpInstance) WinLoadHelpTable(hwndHelpInstance, IDH_TABLE, 0);
    HWND left = page_window(psn->ulPageIdCur), shown = page_window(psn->ulPageIdNew);
    if (left) WinSendMsg(left, NP_PAGE_LEFT, 0, 0);
    if (shown) WinSendMsg(shown, NP_PAGE_SHOWN, MPFROMLONG(page_index(psn->ulPageIdNew)), 0);
    // Takes the field's text into the record. The result is ignored, so refused text does not stop
    // the page from turning.
    if (host_installed && tcp_data && psn->ulPageIdCur == ulPageHostId && hwndPageHost)
        cfg_services_retain_proc(hwndPageHost, tcp_data->services);
    if (host_installed && psn->ulPageIdNew == ulPageHostId && hwndPageHost) {
        WinSetActiveWindow(HWND_DESKTOP, hwndPageHost);
        host_page_shown = TRUE;
    }
}

// Asks the QPGAPP pages whether the notebook may close. TRUE: stay open.
BOOL apps_keep_open(HWND hwnd) {
    PAGE_MODULE &app = page_modules[MOD_APP];
    if (!app.hmod) return FALSE;
    // Each of the first four pages gets its number, counted from 1, and its own window before any
    // page is asked about closing.
    for (ULONG i = 0; i < app.cPages && i < 4; ++i)
        WinSendMsg(app.hwndPage[i], NP_PREPARE_CLOSE, MPFROMLONG(i + 1),
                   MPFROMLONG(app.hwndPage[i]));
    BYTE keep[2] = {0, 0};
    // The page answers through the pointer. WinSendMsg returns only after the message is handled,
    // so a local byte is enough. Only the first and the fifth page are asked, and either can keep
    // the notebook open.
    if (app.cPages > 0)
        WinSendMsg(app.hwndPage[0], NP_QUERY_KEEP_OPEN, MPFROMLONG(hwnd), MPFROMP(&keep[0]));
    if (app.cPages > 4)
        WinSendMsg(app.hwndPage[4], NP_QUERY_KEEP_OPEN, MPFROMLONG(hwnd), MPFROMP(&keep[1]));
    return keep[0] || keep[1];
}

void close_notebook(HWND hwnd) {
    // The host field needs checking here only while its page is on top; otherwise page_selected
    // took its text when the page was left.
    ULONG top = LONGFROMMR(WinSendMsg(notebook(), BKM_QUERYPAGEID, 0, MPFROM2SHORT(BKA_TOP, 0)));
    // A host name the field cannot hold keeps the notebook open so it can be mended.
    if (host_installed && tcp_data && top == ulPageHostId &&
        !cfg_services_retain_proc(hwndPageHost, tcp_data->services))
        return;
    if (apps_keep_open(hwnd)) return;
    DosBeep(1000, 70);
    ULONG choice = WinDlgBox(HWND_DESKTOP, hwnd, cfg_close_proc, 0,
                             menuindex == 1 ? IDD_CLOSE_SMALL : IDD_CLOSE, nullptr);
    // The dismiss value tells Save from Discard: after Discard the record is gone already.
    if (!closing || (choice != DID_SAVE && choice != DID_DISCARD)) return;
    // Only a cancelled save returns to the notebook. Any other result, including a save the user
    // declined, goes on to close the program.
    if (choice == DID_SAVE && host_installed &&
        cfg_write_tcpip_data(hwnd, base_directory) == CFG_WRITE_CANCELLED)
        return;
    // WM_QUIT ends the message loop in main, which then destroys the frame and frees the record.
    WinPostMsg(hwnd, WM_QUIT, 0, 0);
}

} // namespace

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_INITDLG:
            return init_dialog(hwnd);
        case WM_CONTROL:
            if (SHORT1FROMMP(mp1) == IDC_NOTEBOOK && SHORT2FROMMP(mp1) == BKN_PAGESELECTED && mp2)
                page_selected((const PAGESELECTNOTIFY *)mp2);
            return 0;
        case WM_CLOSE:
            close_notebook(hwnd);
            return 0;
        case WM_COMMAND:
            // The default would dismiss the frame and leave an invisible program running.
            return 0;
        default:
            return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Returns 0, 1 or 2, used as the index into kFrames; 1 also selects the small closing dialog.
ULONG select_menu(void) {
    HPS hps = WinGetPS(HWND_DESKTOP);
    if (!hps) return 0;
    ULONG layout = 0;
    COUNTRYCODE cc = {0, 0};
    CHAR dbcs[12] = {};
    // The first byte is nonzero only when the code page has double-byte lead ranges; other systems
    // keep layout 0.
    if (DosQueryDBCSEnv(sizeof dbcs, &cc, dbcs) == NO_ERROR && dbcs[0] != 0) {
        FONTMETRICS fm;
        memset(&fm, 0, sizeof fm);
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm)) {
            LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
            // Sizes are in tenths of a point. A font of 110 gives layout 1 on a screen 640 wide
            // and layout 2 on one 1024 wide; a font of 120 gives 1 on both.
            layout = fm.sNominalPointSize > 110 || (fm.sNominalPointSize > 100 && cxScreen <= 640)
                         ? 1
                         : 2;
        } else {
            layout = 2;
        }
    }
    WinReleasePS(hps);
    return layout;
}

int main(int, char **) {
    // Registers the resource table first, since the dialogs loaded later with module 0 come from
    // it.
    HaloSetProgramModule(&netpanel_resources);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 30);
    if (!hab || !hmq) return 1;
    const char *etc = nullptr;
    if (DosScanEnv("ETC", &etc) != NO_ERROR || !etc) {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "The ETC environment variable cannot be found. After installing Lanport,  "
                      "    you should have rebooted to successfully set all environment variables "
                      "in order to run NETPANEL.",
                      "NETPANEL", 0, MB_OK | MB_NOICON);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }
    get_general_info();
    if (!WinRegisterClass(hab, "NETPANEL", ClientWndProc, 0, 0)) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }
    // Must exist before the frame is loaded, because init_dialog lets the modules write into it,
    // and must outlive the message loop.
    std::vector<char> helpLib(HELPLIB_SIZE + kHelpLibSlack, 0);
    HelpLib = helpLib.data();

    menuindex = select_menu();
    static const ULONG kFrames[] = {IDD_FRAME, IDD_FRAME_SMALL, IDD_FRAME_LARGE};
    // When this returns, init_dialog has already run, so the pages are in place and HelpLib holds
    // what the modules added.
    hwndFrame =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ClientWndProc, 0, kFrames[menuindex], nullptr);
    if (!hwndFrame) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return 1;
    }
    if (!created_help) created_help = CreateHelp();
    if (hwndHelpInstance) {
        WinAssociateHelpInstance(hwndHelpInstance, hwndFrame);
        // An empty list would leave the instance without its own library.
        if (HelpLib[0]) WinSendMsg(hwndHelpInstance, HM_SET_HELP_LIBRARY_NAME, MPFROMP(HelpLib), 0);
    }
    SWCNTRL sw;
    memset(&sw, 0, sizeof sw);
    sw.hwnd = hwndFrame;
    snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "TCP/IP Configuration");
    HSWITCH hsw = WinAddSwitchEntry(&sw);

    QMSG qmsg;
    while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);

    if (hsw) WinRemoveSwitchEntry(hsw);
    // The windows go before the queue that serves them, and the configuration record is freed only
    // after the pages that use it are gone.
    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    if (created_help) DestroyHelpInstance();
    free_tcpip_data();
    WinTerminate(hab);
    return 0;
}
