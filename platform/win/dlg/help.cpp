// The help manager: help instances (object windows) tied to application windows, help tables
// from resources, and panels shown by writing them to the transcript.
#include "dlg_internal.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace halo::dlg {

namespace {
// One help instance, found in gHelp by its object window. A table of 0 means no help table. The
// active window is the one asked for its keys help, told when extended help is undefined and
// posted HM_ERROR.
struct HelpInst {
    std::string title;
    std::vector<std::string> libs;
    HMODULE hmod = 0;
    ULONG table = 0;
    HWND active = 0;
};
// An entry is added after its window is made and erased before that window is destroyed, so
// helpProc can meet a window that has no entry here.
std::unordered_map<HWND, HelpInst> gHelp;
std::unordered_map<HWND, HWND> gAssoc; // application window -> help instance

// Splits on white space, so "a.hlp b.hlp" gives two names; a null or blank string gives an empty
// list.
std::vector<std::string> words(const char *s) {
    std::vector<std::string> out;
    std::istringstream in(s ? s : "");
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Every library is found on the help path ($HELP, then the current directory).
bool allFound(const std::vector<std::string> &libs, std::string *missing) {
    // Stops at the first library that is not found and names just that one; an empty list counts
    // as found.
    for (const std::string &l : libs) {
        // The path found is written here and then dropped; the return code is what matters.
        BYTE buf[512];
        if (DosSearchPath(SEARCH_ENVIRONMENT | SEARCH_CUR_DIRECTORY | SEARCH_IGNORENETERRS, "HELP",
                          l.c_str(), buf, sizeof buf) != NO_ERROR) {
            if (missing) *missing = l;
            return false;
        }
    }
    return true;
}

std::string joined(const std::vector<std::string> &v) {
    std::string s;
    for (const std::string &x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

// The row for a window id in the instance's help table, or null. The pointer leads into the
// resource itself, so the row is read in place.
const HALOHELPTABLEROW *tableRow(const HelpInst &hi, ULONG idWindow) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (!hi.table || DosGetResource(hi.hmod, RT_HELPTABLE, hi.table, &p) != NO_ERROR || !p ||
        DosQueryResourceSize(hi.hmod, RT_HELPTABLE, hi.table, &cb) != NO_ERROR)
        return nullptr;
    const HALOHELPTABLEROW *rows = (const HALOHELPTABLEROW *)p;
    // The resource size bounds the scan and a row with window id 0 ends it earlier, so a window
    // whose id is 0 finds no row.
    for (ULONG i = 0; i < cb / sizeof(HALOHELPTABLEROW) && rows[i].idAppWindow; ++i)
        if (rows[i].idAppWindow == idWindow) return &rows[i];
    return nullptr;
}

// Returns 0 when the subtable or the item is absent; the caller takes 0 as "no panel".
ULONG subPanel(const HelpInst &hi, ULONG idSub, ULONG idItem) {
    PVOID p = nullptr;
    ULONG cb = 0;
    if (DosGetResource(hi.hmod, RT_HELPSUBTABLE, idSub, &p) != NO_ERROR || !p ||
        DosQueryResourceSize(hi.hmod, RT_HELPSUBTABLE, idSub, &cb) != NO_ERROR)
        return 0;
    const HALOHELPSUBROW *rows = (const HALOHELPSUBROW *)p;
    for (ULONG i = 0; i < cb / sizeof(HALOHELPSUBROW); ++i)
        if (rows[i].idItem == idItem) return rows[i].idPanel;
    return 0;
}

// `how` records the route that led to the panel: request, keys, item or extended.
void show(HWND inst, HelpInst &hi, ULONG panel, const char *how) {
    HaloTranscript("help panel=%u by=%s title=%s library=%s", (unsigned)panel, how,
                   quote(hi.title).c_str(), quote(joined(hi.libs)).c_str());
    (void)inst;
}

// The help instance of a window: its own association, else its parents' and owners'.
HWND instanceOf(HWND h) {
    Wnd *w = wnd(h);
    // The bound ends the walk even if parent and owner links form a ring.
    for (int guard = 0; w && guard < 256; ++guard) {
        auto it = gAssoc.find(w->h);
        // An association whose instance is gone is passed over, and the search goes on upwards.
        if (it != gAssoc.end() && gHelp.count(it->second)) return it->second;
        // A window directly under the desktop steps to its owner, so an owned dialog reaches the
        // help of the window that owns it.
        w = w->parent && w->parent != globals().desktop ? w->parent : w->owner;
    }
    return 0;
}

// Extended help of the active window, or HM_EXT_HELP_UNDEFINED to it.
void extHelp(HWND inst, HelpInst &hi) {
    // The active window's own id alone is looked up; unlike in helpForWindow, its parents are not
    // tried.
    Wnd *a = wnd(hi.active);
    const HALOHELPTABLEROW *row = a ? tableRow(hi, a->id) : nullptr;
    if (row && row->idExtPanel) {
        show(inst, hi, row->idExtPanel, "extended");
        return;
    }
    if (a) send(a, HM_EXT_HELP_UNDEFINED, 0, 0);
}

MRESULT EXPENTRY helpProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    auto it = gHelp.find(h);
    if (it == gHelp.end()) return WinDefWindowProc(h, msg, mp1, mp2);
    HelpInst &hi = it->second;
    switch (msg) {
        case HM_DISPLAY_HELP:
            // Both parameters zero ask for extended help instead of a numbered panel.
            if (SHORT1FROMMP(mp1) == 0 && !mp2)
                extHelp(h, hi);
            else
                show(h, hi, SHORT1FROMMP(mp1), "request");
            return 0;
        case HM_EXT_HELP:
            extHelp(h, hi);
            return 0;
        case HM_HELP_CONTENTS:
            HaloTranscript("help contents title=%s library=%s", quote(hi.title).c_str(),
                           quote(joined(hi.libs)).c_str());
            return 0;
        case HM_HELP_INDEX:
            HaloTranscript("help index title=%s library=%s", quote(hi.title).c_str(),
                           quote(joined(hi.libs)).c_str());
            return 0;
        case HM_KEYS_HELP: {
            Wnd *a = wnd(hi.active);
            // The window answers with a panel number in the low 16 bits; an answer of 0, or no
            // active window, shows nothing.
            ULONG panel = a ? LONGFROMMR(send(a, HM_QUERY_KEYS_HELP, 0, 0)) & 0xFFFF : 0;
            if (panel) show(h, hi, panel, "keys");
            return 0;
        }
        case HM_SET_ACTIVE_WINDOW:
            hi.active = LONGFROMMP(mp1);
            return MRFROMLONG(TRUE);
        case HM_LOAD_HELP_TABLE: {
            ULONG id = SHORT1FROMMP(mp1);
            HMODULE hmod = LONGFROMMP(mp2);
            PVOID p = nullptr;
            // A nonzero result means failure, and the table loaded before stays in use.
            if (DosGetResource(hmod, RT_HELPTABLE, id, &p) != NO_ERROR) return MRFROMLONG(TRUE);
            hi.table = id;
            hi.hmod = hmod;
            return 0;
        }
        case HM_SET_HELP_LIBRARY_NAME: {
            std::vector<std::string> libs = words((const char *)mp1);
            // An empty list adds nothing and keeps the libraries the instance has.
            if (libs.empty()) return 0;
            std::string missing;
            // The list is replaced as a whole or not at all: with one name missing, the old
            // libraries stay.
            if (!allFound(libs, &missing)) {
                HaloTranscript("help library missing=%s", quote(missing).c_str());
                // Posted, not sent, so the window's handler does not run inside this message.
                if (Wnd *a = wnd(hi.active)) post(a, HM_ERROR, MPFROMLONG(HMERR_OPEN_LIB_FILE), 0);
                return MRFROMLONG(TRUE);
            }
            hi.libs = libs;
            return 0;
        }
        case HM_DISMISS_WINDOW:
            HaloTranscript("help dismiss title=%s", quote(hi.title).c_str());
            return 0;
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

// Set once the window class is in the class table, so that later instances reuse it.
bool gHelpClass = false;
} // namespace

// False means that no instance serves the window. With an instance the answer is true even when no
// panel is found; the active window, if it still exists, is then sent HM_EXT_HELP_UNDEFINED.
bool helpForWindow(HWND hwnd) {
    HWND inst = instanceOf(hwnd);
    auto it = gHelp.find(inst);
    if (it == gHelp.end()) return false;
    HelpInst &hi = it->second;
    Wnd *focus = wnd(globals().focus);
    // The nearest window with a row in the help table, from the window up.
    for (Wnd *w = wnd(hwnd); w && w != globals().desktop; w = w->parent) {
        const HALOHELPTABLEROW *row = tableRow(hi, w->id);
        // Without a row the parent is tried next. The first row found ends the climb, whether or
        // not it yields a panel.
        if (!row) continue;
        // Climbs from the focus window to the direct child of w. With the focus in a field inside
        // a client inside frame w, item becomes the client, and the subtable is searched for the
        // client's id.
        Wnd *item = focus;
        while (item && item->parent && item->parent != w) item = item->parent;
        // The parent test rejects a focus that is w itself or lies outside it; the row's extended
        // panel is then the next choice.
        ULONG panel = item && item->parent == w ? subPanel(hi, row->idSubTable, item->id) : 0;
        if (panel) {
            show(inst, hi, panel, "item");
            return true;
        }
        if (row->idExtPanel) {
            show(inst, hi, row->idExtPanel, "extended");
            return true;
        }
        break;
    }
    if (Wnd *a = wnd(hi.active)) send(a, HM_EXT_HELP_UNDEFINED, 0, 0);
    return true;
}

} // namespace halo::dlg

using namespace halo::dlg;

// A missing library fails the call with a null handle. A missing help table does not: the handle
// is returned and ulReturnCode carries the error.
HWND APIENTRY WinCreateHelpInstance(HAB, PHELPINIT phinit) {
    Lock lk;
    ensureInit();
    if (!phinit) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No help initialisation structure.");
        return 0;
    }
    phinit->ulReturnCode = 0;
    std::vector<std::string> libs = words(phinit->pszHelpLibraryName);
    std::string missing;
    if (!allFound(libs, &missing)) {
        phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
        HaloTranscript("help create failed missing=%s", quote(missing).c_str());
        return 0;
    }
    if (!gHelpClass) {
        WndClass &c = globals().classes["HaloHelpInstance"];
        c.name = "HaloHelpInstance";
        c.proc = helpProc;
        gHelpClass = true;
    }
    // Placed under the object window with no size, since it exists to receive messages and not to
    // be seen.
    Wnd *w = createWindow(wnd(HWND_OBJECT), "HaloHelpInstance", phinit->pszHelpWindowTitle, 0, 0, 0,
                          0, 0, nullptr, HWND_TOP, 0, nullptr);
    if (!w) return 0;
    HelpInst &hi = gHelp[w->h];
    hi.title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    hi.libs = libs;
    uintptr_t t = (uintptr_t)phinit->phtHelpTable;
    // A high half of 0xFFFF marks a resource id in the low half: 0xFFFF0064 gives table 0x64, that
    // is 100.
    if ((t >> 16) == 0xFFFF) {
        hi.table = (ULONG)(t & 0xFFFF);
        hi.hmod = phinit->hmodHelpTableModule;
        PVOID p = nullptr;
        if (DosGetResource(hi.hmod, RT_HELPTABLE, hi.table, &p) != NO_ERROR)
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
    }
    HaloTranscript("help create hwnd=0x%X title=%s library=%s rc=%u", (unsigned)w->h,
                   quote(hi.title).c_str(), quote(joined(libs)).c_str(),
                   (unsigned)phinit->ulReturnCode);
    return w->h;
}

BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance) {
    Lock lk;
    if (!gHelp.count(hwndHelpInstance)) {
        setError(PMERR_INVALID_HWND, "Not a help instance.");
        return FALSE;
    }
    // Both maps are cleared of the instance before its window goes, so messages during the
    // destruction take helpProc's default path and no application window stays tied to it.
    gHelp.erase(hwndHelpInstance);
    for (auto it = gAssoc.begin(); it != gAssoc.end();)
        it = it->second == hwndHelpInstance ? gAssoc.erase(it) : std::next(it);
    HaloTranscript("help destroy hwnd=0x%X", (unsigned)hwndHelpInstance);
    return WinDestroyWindow(hwndHelpInstance);
}

// A null instance removes the window's own association; the window can still inherit one from its
// parents or owners.
BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp) {
    Lock lk;
    if (!wnd(hwndApp)) {
        setError(PMERR_INVALID_HWND, "The application window is not valid.");
        return FALSE;
    }
    if (!hwndHelpInstance) {
        gAssoc.erase(hwndApp);
        return TRUE;
    }
    auto it = gHelp.find(hwndHelpInstance);
    if (it == gHelp.end()) {
        setError(PMERR_INVALID_HWND, "Not a help instance.");
        return FALSE;
    }
    // Replaces an earlier association of this window and also makes it the instance's active
    // window, as HM_SET_ACTIVE_WINDOW would.
    gAssoc[hwndApp] = hwndHelpInstance;
    it->second.active = hwndApp;
    return TRUE;
}

// The window need not be associated itself: the nearest parent or owner with a live instance
// counts, and 0 means none.
HWND APIENTRY WinQueryHelpInstance(HWND hwndApp) {
    Lock lk;
    return instanceOf(hwndApp);
}

BOOL APIENTRY WinLoadHelpTable(HWND hwndHelpInstance, ULONG idHelpTable, HMODULE Module) {
    Lock lk;
    if (!gHelp.count(hwndHelpInstance)) {
        setError(PMERR_INVALID_HWND, "Not a help instance.");
        return FALSE;
    }
    // The handler answers 0 for success, hence the comparison; it takes the table id from the low
    // half of the first parameter.
    return WinSendMsg(hwndHelpInstance, HM_LOAD_HELP_TABLE, MPFROM2SHORT(idHelpTable, 0xFFFF),
                      MPFROMLONG(Module)) == 0;
}
