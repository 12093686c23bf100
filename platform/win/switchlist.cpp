// The switch list: one entry per task-list frame or per WinAddSwitchEntry.
#include "win_internal.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace halo::win {

namespace {
// Holds the switch entries in one vector shared by the process, in the order they were added, and
// answers the calls that add, change, remove and query them. Each entry pairs a handle with its
// own copy of the caller's record. The Win calls take the Lock before touching the vector;
// addSwitchFor is also used by a call that already holds it, so the Lock has to nest on one
// thread. Searches run from the front and the first match wins.
struct SwEntry {
    HSWITCH h;
    SWCNTRL c;
};
std::vector<SwEntry> &list() {
    static auto *l = new std::vector<SwEntry>;
    return *l;
}

void note(const char *what, const SwEntry &e) {
    HaloTranscript("switch %s hsw=0x%X hwnd=0x%X title=%s visibility=%u jump=%u", what,
                   (unsigned)e.h, (unsigned)e.c.hwnd, quote(e.c.szSwtitle).c_str(),
                   (unsigned)e.c.uchVisibility, (unsigned)e.c.fbJump);
}

// The pointer leads into the vector and holds only until an entry is added or erased.
SwEntry *find(HSWITCH h) {
    for (SwEntry &e : list())
        if (e.h == h) return &e;
    return nullptr;
}

void badSwitch() {
    setError(PMERR_INVALID_SWITCH_HANDLE, "The switch handle is not valid.");
}

// The entry of a handle, for a call that also needs a record to fill or read; a missing
// record is reported as a bad handle too.
SwEntry *entryFor(HSWITCH h, PSWCNTRL p) {
    SwEntry *e = p ? find(h) : nullptr;
    if (!e) badSwitch();
    return e;
}
} // namespace

HSWITCH addSwitchFor(Wnd *frame, const char *title) {
    SWCNTRL c{};
    c.hwnd = frame->h;
    c.idProcess = (ULONG)getpid();
    c.uchVisibility = SWL_VISIBLE;
    c.fbJump = SWL_JUMPABLE;
    snprintf(c.szSwtitle, sizeof c.szSwtitle, "%s", title ? title : "");
    return WinAddSwitchEntry(&c);
}

void removeSwitchFor(Wnd *frame) {
    auto &l = list();
    for (auto it = l.begin(); it != l.end(); ++it)
        if (it->c.hwnd == frame->h) {
            note("remove", *it);
            l.erase(it);
            return;
        }
}

} // namespace halo::win

using namespace halo::win;

HSWITCH APIENTRY WinAddSwitchEntry(PSWCNTRL p) {
    Lock lk;
    if (!p) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No switch entry given.");
        return 0;
    }
    SwEntry e{newHandle(), *p};
    // The caller's title may fill the array without a terminator, and note reads it as a string.
    e.c.szSwtitle[sizeof e.c.szSwtitle - 1] = 0;
    if (!e.c.idProcess) e.c.idProcess = (ULONG)getpid();
    list().push_back(e);
    note("add", e);
    return e.h;
}

ULONG APIENTRY WinRemoveSwitchEntry(HSWITCH hsw) {
    Lock lk;
    auto &l = list();
    for (auto it = l.begin(); it != l.end(); ++it)
        if (it->h == hsw) {
            note("remove", *it);
            // Copied out because the erase ends the entry; the frame then forgets the handle if it
            // still names this one.
            HWND owner = it->c.hwnd;
            l.erase(it);
            if (Wnd *f = wnd(owner); f && f->frame && f->frame->hsw == hsw) f->frame->hsw = 0;
            return 0;
        }
    badSwitch();
    return 1;
}

ULONG APIENTRY WinChangeSwitchEntry(HSWITCH hsw, PSWCNTRL p) {
    Lock lk;
    SwEntry *e = entryFor(hsw, p);
    if (!e) return 1;
    e->c = *p;
    e->c.szSwtitle[sizeof e->c.szSwtitle - 1] = 0;
    note("change", *e);
    return 0;
}

ULONG APIENTRY WinQuerySwitchEntry(HSWITCH hsw, PSWCNTRL p) {
    Lock lk;
    SwEntry *e = entryFor(hsw, p);
    if (!e) return 1;
    *p = e->c;
    return 0;
}

HSWITCH APIENTRY WinQuerySwitchHandle(HWND hwnd, ULONG pid) {
    Lock lk;
    // A zero window or process matches everything, so zero for both gives the oldest entry.
    for (const SwEntry &e : list())
        if ((!hwnd || e.c.hwnd == hwnd) && (!pid || e.c.idProcess == pid)) return e.h;
    setError(PMERR_INVALID_SWITCH_HANDLE, "The window has no switch entry.");
    return 0;
}

BOOL APIENTRY WinQueryWindowProcess(HWND hwnd, PULONG ppid, PULONG ptid) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (ppid) *ppid = (ULONG)getpid();
    if (ptid) *ptid = w->q ? w->q->tid : 1;
    return TRUE;
}

ULONG APIENTRY WinQuerySwitchList(HAB, PSWCNTRL p, ULONG cMax) {
    Lock lk;
    ULONG n = 0;
    for (const SwEntry &e : list()) {
        // Counting goes on past cMax, so a null p or a small buffer still yields the full number:
        // three entries with cMax 2 fill two records and return 3.
        if (p && n < cMax) p[n] = e.c;
        ++n;
    }
    return n;
}
