// A notebook page module as netpanel loads one by name. FIXTURE_KIND picks which:
//   1 QPGTIV  one page "X Server"
//   2 QPGNFS  two pages, the second without a tab text
//   3 QPGAPP  five pages "App 1".."App 5"
//   4 QPGSTK  an enumerator that ends at once, pointing the help-library list at a text of its own
//   5 QPGX25  twelve pages, and a help-library list that overruns its 256 bytes
// Every page writes the private messages it receives to the transcript.
#include "halo/doscalls.h"
#include "halo/hvwin.h"

#include <cstdio>
#include <cstring>

#if FIXTURE_KIND == 1
#define FIXTURE_NAME "QPGTIV"
#define FIXTURE_PAGES 1
#elif FIXTURE_KIND == 2
#define FIXTURE_NAME "QPGNFS"
#define FIXTURE_PAGES 2
#elif FIXTURE_KIND == 3
#define FIXTURE_NAME "QPGAPP"
#define FIXTURE_PAGES 5
#elif FIXTURE_KIND == 4
#define FIXTURE_NAME "QPGSTK"
#define FIXTURE_PAGES 0
#else
#define FIXTURE_NAME "QPGX25"
#define FIXTURE_PAGES 12
#endif

namespace {

const HALODLGITEM kPage[] = {
    {"#1", 500, "", 0, 0, 380, 150, 0, 0, nullptr},
    {"#5", 501, FIXTURE_NAME " fixture page", 10, 118, 200, 10, WS_VISIBLE | SS_TEXT, 0, nullptr},
};
const HALODLGTEMPLATE kPageDlg{kPage, sizeof kPage / sizeof kPage[0]};

[[maybe_unused]] char tabs[16][16];

[[maybe_unused]] MRESULT EXPENTRY pageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg >= 0x1000 && msg < 0x1100) {
        HaloTranscript("page module=%s hwnd=0x%X msg=0x%X mp1=%lu", FIXTURE_NAME, (unsigned)hwnd,
                       (unsigned)msg, (unsigned long)(uintptr_t)mp1);
        return 0;
    }
    if (msg == WM_COMMAND) return 0;
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Pages are numbered 500 + n; the dialog of every one is template 500.
ULONG APIENTRY enumerate(ULONG previous, PSZ *tab, PFNWP *proc, PSZ *helpLib) {
    ULONG n = previous ? previous - 500 + 1 : 0;
#if FIXTURE_PAGES == 0
    (void)n, (void)tab, (void)proc;
    // A module that replaces the list instead of adding to it.
    *helpLib = (PSZ) "STK.HLP";
    return 0;
#else
    if (n >= FIXTURE_PAGES) return 0;
    *proc = pageProc;
#if FIXTURE_KIND == 2
    if (n == 1) return 500 + n; // no tab text
#endif
#if FIXTURE_KIND == 5
    // A module that does not respect the list's size.
    size_t len = strlen(*helpLib);
    memset(*helpLib + len, 'X', 300);
    (*helpLib)[len + 300] = '\0';
#else
    (void)helpLib;
#endif
#if FIXTURE_KIND == 1
    snprintf(tabs[n], sizeof tabs[n], "X Server");
#else
    snprintf(tabs[n], sizeof tabs[n], "%.3s %u", FIXTURE_NAME + 3, (unsigned)(n + 1));
#endif
    *tab = tabs[n];
    return 500 + n;
#endif
}

#define PAGE_RES(n)                                                                                \
    { RT_DIALOG, 500 + n, &kPageDlg, sizeof kPageDlg }
const HALORESOURCE kRes[] = {PAGE_RES(0), PAGE_RES(1), PAGE_RES(2),  PAGE_RES(3),
                             PAGE_RES(4), PAGE_RES(5), PAGE_RES(6),  PAGE_RES(7),
                             PAGE_RES(8), PAGE_RES(9), PAGE_RES(10), PAGE_RES(11)};
const HALOEXPORT kExports[] = {{1, nullptr, (PFN)(void *)enumerate}};
const HALOMODULETABLE kTable{FIXTURE_NAME, kExports, 1, kRes, sizeof kRes / sizeof kRes[0]};

} // namespace

extern "C" __attribute__((visibility("default"))) const HALOMODULETABLE *HaloQueryModuleTable() {
    return &kTable;
}
