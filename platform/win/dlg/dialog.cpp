// Dialogs: frames built from templates in a module's resources, their default procedure, the
// modal loop and the dialog-item calls; strings and pointers from resources.
#include "dlg_internal.h"

#include <algorithm>
#include <cstring>

namespace halo::dlg {

namespace {
// Dialog data by frame handle, held in the map itself: inserts leave pointers to it valid, erasing
// an entry does not. Code that lets messages run looks its entry up again afterwards.
std::unordered_map<HWND, DlgData> gDlgs;

// Returns the resource in place, without a copy; null covers both a failed call and an empty
// result.
const HALODLGTEMPLATE *findTemplate(HMODULE hmod, ULONG id) {
    PVOID p = nullptr;
    if (DosGetResource(hmod, RT_DIALOG, id, &p) != NO_ERROR || !p) return nullptr;
    return (const HALODLGTEMPLATE *)p;
}

// WinDefDlgProc fills the inside of such a window itself. A window without frame data counts as
// undecorated.
bool undecorated(Wnd *w) {
    ULONG fcf = w->frame ? w->frame->fcf : 0;
    return !(fcf & (FCF_TITLEBAR | FCF_SIZEBORDER | FCF_DLGBORDER | FCF_BORDER));
}

// A control the focus can go to (labels and the frame's menus take none).
bool isControl(Wnd *k) {
    Ctl *c = ctl(k->h);
    return c && c->kind != CK_STATIC && c->kind != CK_MENU;
}

// Looks twice. The first pass wants a visible, enabled tab stop; if there is none, the second
// takes the first enabled control, even one that is hidden or no tab stop. Null means that the
// focus has nowhere to go.
Wnd *firstTabStop(Wnd *d) {
    // kids[0] is the topmost: the template's first control.
    for (Wnd *k : d->kids)
        if (isControl(k) && (k->style & WS_TABSTOP) && (k->style & WS_VISIBLE) &&
            !(k->style & WS_DISABLED))
            return k;
    for (Wnd *k : d->kids)
        if (isControl(k) && !(k->style & WS_DISABLED)) return k;
    return nullptr;
}

// Takes the first in kids order if several carry BS_DEFAULT. A disabled one is passed over, so
// Enter cannot press it.
Wnd *defaultButton(Wnd *d) {
    for (Wnd *k : d->kids)
        if (ctl(k->h) && ctl(k->h)->kind == CK_BUTTON && (k->style & BS_DEFAULT) &&
            !(k->style & WS_DISABLED))
            return k;
    return nullptr;
}

// The control of the dialog that holds the focus window, or null.
Wnd *focusedChild(Wnd *d) {
    // Climbs from the focus window until its parent is d, so a field deep inside a notebook page
    // counts as the notebook. If the focus is outside d, or on d itself, the climb runs out of
    // parents and gives null.
    Wnd *f = wnd(globals().focus);
    while (f && f->parent && f->parent != d) f = f->parent;
    return f && f->parent == d ? f : nullptr;
}

void tabFrom(Wnd *d, bool back) {
    std::vector<Wnd *> stops;
    for (Wnd *k : d->kids)
        if (isControl(k) && (k->style & WS_VISIBLE) && !(k->style & WS_DISABLED))
            stops.push_back(k);
    if (stops.empty()) return;
    Wnd *cur = focusedChild(d);
    auto it = std::find(stops.begin(), stops.end(), cur);
    size_t i = it == stops.end() ? 0 : (size_t)(it - stops.begin());
    size_t n = stops.size();
    // Wraps at both ends. Going back from the first of three stops gives (0 + 3 - 1) % 3 = 2;
    // adding n first keeps the unsigned value from dropping below zero. Without a current stop,
    // both directions begin at the first.
    size_t next = it == stops.end() ? 0 : back ? (i + n - 1) % n : (i + 1) % n;
    setFocus(stops[next]);
}
} // namespace

// Also removes an entry whose window has gone, as can happen when a dialog procedure does not pass
// WM_DESTROY on to WinDefDlgProc. Callers take null as "no such dialog".
DlgData *dlgData(HWND h) {
    auto it = gDlgs.find(h);
    if (it == gDlgs.end()) return nullptr;
    if (!wnd(h)) {
        gDlgs.erase(it);
        return nullptr;
    }
    return &it->second;
}

void dropDlg(HWND h) {
    gDlgs.erase(h);
}

std::string listDialogs() {
    std::string out;
    std::vector<HWND> hs;
    for (auto &[h, d] : gDlgs)
        if (wnd(h)) hs.push_back(h);
    // The map has no order of its own; sorting by handle makes the listing repeatable.
    std::sort(hs.begin(), hs.end());
    for (HWND h : hs) {
        Wnd *w = wnd(h);
        DlgData &d = gDlgs[h];
        char line[160];
        RECTL r = screenRect(w);
        snprintf(line, sizeof line,
                 "dialog hwnd=0x%X id=%u parent=0x%X state=%s rect=%ld,%ld,%ld,%ld title=",
                 (unsigned)h, (unsigned)d.id, (unsigned)(w->parent ? w->parent->h : 0),
                 isVisible(w) ? "visible" : "hidden", (long)r.xLeft, (long)r.yBottom,
                 (long)(r.xRight - r.xLeft), (long)(r.yTop - r.yBottom));
        // The title is appended outside the fixed buffer, which would cut a long one.
        out += line + quote(w->text) + "\n";
        for (auto it = w->kids.rbegin(); it != w->kids.rend(); ++it) {
            Wnd *k = *it;
            Ctl *c = ctl(k->h);
            if (!c) continue;
            // Indexed by Ctl::kind, so the order must follow the CK_ values; a kind of 6 or more
            // shows as "?".
            static const char *kinds[] = {"?", "static", "button", "entry", "notebook", "menu"};
            snprintf(line, sizeof line,
                     "  control hwnd=0x%X id=%u class=%s state=%s%s%s%s text=", (unsigned)k->h,
                     (unsigned)k->id, kinds[c->kind < 6 ? c->kind : 0],
                     (k->style & WS_VISIBLE) ? "visible" : "hidden",
                     (k->style & WS_DISABLED) ? ",disabled" : "",
                     globals().focus == k->h ? ",focus" : "", c->checked ? ",checked" : "");
            out += line + quote(k->text);
            if (c->kind == CK_ENTRY) out += " limit=" + std::to_string(c->limit);
            out += "\n";
            if (c->kind == CK_NOTEBOOK) out += listNotebook(k->h);
        }
    }
    return out;
}

} // namespace halo::dlg

using namespace halo::dlg;

// Builds in a fixed order: hidden frame, controls, menus, WM_INITDLG, then showing. Several of
// these steps run window procedures that may destroy the dialog, so the handle is checked before f
// is used again. Returns 0 if the dialog does not survive.
HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams) {
    Lock lk;
    ensureInit();
    const HALODLGTEMPLATE *t = findTemplate(hmod, idDlg);
    // Item 0 describes the frame itself, so a template without items has nothing to build; the
    // controls start at item 1.
    if (!t || !t->cItems || !t->items) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The dialog template is not in the resources.");
        return 0;
    }
    Wnd *parent = wndErr(hwndParent ? hwndParent : HWND_DESKTOP);
    if (!parent) return 0;
    const HALODLGITEM &fi = t->items[0];
    LONG cx = dluX(fi.cx), cy = dluY(fi.cy);
    // WS_VISIBLE is held back so that the dialog does not appear half built or before WM_INITDLG
    // has filled it. The flag in the template decides further down whether to show it.
    Wnd *f = createWindow(parent, "#1", fi.pszText ? fi.pszText : "", fi.flStyle & ~WS_VISIBLE,
                          dluX(fi.x), dluY(fi.y), cx, cy, hwndOwner ? wnd(hwndOwner) : nullptr,
                          HWND_TOP, fi.id ? fi.id : idDlg, nullptr);
    if (!f) return 0;
    HWND h = f->h;
    f->frame->fcf = fi.flCreateFlags;
    // Entered before WM_INITDLG goes out, so that the procedure can already call WinDismissDlg
    // from there.
    DlgData &d = gDlgs[h];
    d.id = idDlg;
    d.hmod = hmod;
    d.font = fi.pszFont ? fi.pszFont : "";
    // Controls sit inside the frame's decorations.
    LONG side = 0, bottom = 0, top = 0;
    frameMetrics(fi.flCreateFlags, side, bottom, top);
    for (ULONG i = 1; i < t->cItems; ++i) {
        const HALODLGITEM &it = t->items[i];
        if (!it.pszClass) continue;
        // HWND_BOTTOM puts each control beneath the ones before, which keeps kids in template
        // order, and Tab follows that order. The frame is the owner as well as the parent, so
        // WM_COMMAND and WM_CONTROL reach it.
        Wnd *c = createWindow(f, it.pszClass, it.pszText ? it.pszText : "", it.flStyle,
                              side + dluX(it.x), bottom + dluY(it.y), dluX(it.cx), dluY(it.cy), f,
                              HWND_BOTTOM, it.id, nullptr);
        if (!wnd(h)) return 0;
        // One control that cannot be made brings down the whole dialog, rather than leaving it
        // incomplete.
        if (!c) {
            WinDestroyWindow(h);
            return 0;
        }
    }
    // The frame's own menus (a system menu for FCF_SYSMENU).
    frameCreated(f, hmod, fi.id);
    if (!wnd(h)) return 0;
    // Swapped in only now, so the dialog procedure sees nothing of the building and gets
    // WM_INITDLG with all controls in place.
    if (pfnDlgProc) f->proc = pfnDlgProc;
    Wnd *first = firstTabStop(f);
    // mp1 names the control due to get the focus. A nonzero answer means that the procedure has
    // placed the focus itself, and the steps below then leave it alone.
    MRESULT r = send(f, WM_INITDLG, MPFROMLONG(first ? first->h : 0), MPFROMP(pCreateParams));
    if (!wnd(h)) return 0;
    // Searched again because WM_INITDLG may have disabled, hidden or destroyed controls.
    if (!r && (first = firstTabStop(f))) {
        // Kept for a dialog loaded hidden: WinProcessDlg gives the focus to this control when it
        // shows the window.
        if (Wnd *fr = topLevelOf(f); fr && fr->frame) fr->frame->lastFocus = first->h;
        if (fi.flStyle & WS_VISIBLE) setFocus(first);
    }
    if ((fi.flStyle & WS_VISIBLE) && !dlgData(h)->dismissed) {
        ULONG fl = SWP_SHOW | SWP_ZORDER | (parent == globals().desktop ? SWP_ACTIVATE : 0);
        setWindowPos(f, HWND_TOP, 0, 0, 0, 0, fl, false);
        if (Wnd *ft = firstTabStop(f); ft && !r) setFocus(ft);
    }
    HaloTranscript("dialog load id=%u hwnd=0x%X title=%s", (unsigned)idDlg, (unsigned)h,
                   quote(f->text).c_str());
    return h;
}

// Runs messages until the dialog is dismissed and returns the result given then. DID_ERROR means
// bad arguments, no queue, a dialog destroyed meanwhile, or a loop that ended without a dismissal.
// A dismissed dialog is hidden but still loaded, so it can be run again.
ULONG APIENTRY WinProcessDlg(HWND hwndDlg) {
    Lock lk;
    Wnd *w = wndErr(hwndDlg);
    DlgData *d = dlgData(hwndDlg);
    if (!w || !d) return DID_ERROR;
    Queue *q = currentQueue();
    if (!q) {
        setError(PMERR_NO_MSG_QUEUE, "The thread has no message queue.");
        return DID_ERROR;
    }
    if (!d->dismissed && !(w->style & WS_VISIBLE)) {
        ULONG fl = SWP_SHOW | SWP_ZORDER | (w->parent == globals().desktop ? SWP_ACTIVATE : 0);
        setWindowPos(w, HWND_TOP, 0, 0, 0, 0, fl, false);
        if (Wnd *fr = w->frame ? w : nullptr; fr && wnd(fr->frame->lastFocus))
            setFocus(wnd(fr->frame->lastFocus));
        else if (Wnd *ft = firstTabStop(w))
            setFocus(ft);
    }
    // The owner takes no input while its dialog runs.
    Wnd *owner = w->owner;
    // The handle is kept beside the pointer because the owner may be destroyed during the loop;
    // afterwards only the handle can be tested.
    HWND ownerH = owner ? owner->h : 0;
    // Matters for nested dialogs: if the owner was disabled before, this call must not enable it
    // on the way out, or it would take input while the outer dialog still runs.
    bool ownerWasEnabled = owner && !(owner->style & WS_DISABLED);
    if (ownerWasEnabled && owner != globals().desktop) owner->style |= WS_DISABLED;
    d->inLoop = true;
    // A quit is posted again for the loop outside, even if the dialog's window has gone.
    modalLoop(q, [hwndDlg] {
        // Looked up at every test, since any message may destroy the dialog and its data; a
        // missing entry ends the loop too.
        DlgData *x = dlgData(hwndDlg);
        return !x || x->dismissed;
    });
    if (Wnd *o = wnd(ownerH); o && ownerWasEnabled) o->style &= ~WS_DISABLED;
    ULONG result = DID_ERROR;
    // The earlier d may point to an erased entry by now, so it is fetched again.
    if ((d = dlgData(hwndDlg))) {
        d->inLoop = false;
        result = d->dismissed ? d->result : DID_ERROR;
        // The next WinProcessDlg of the same dialog runs again.
        d->dismissed = false;
    }
    // Only for a dialog destroyed inside the loop: its owner's top-level window becomes active
    // again.
    if (Wnd *o = wnd(ownerH); o && wnd(hwndDlg) == nullptr && o != globals().desktop) {
        if (Wnd *top = topLevelOf(o)) setActive(top, false);
    }
    return result;
}

ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                         ULONG idDlg, PVOID pCreateParams) {
    Lock lk;
    // Read before loading, because showing the dialog changes the active window.
    HWND prevActive = globals().active;
    HWND h = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!h) return DID_ERROR;
    DlgData *d = dlgData(h);
    ULONG result;
    if (d && d->dismissed) {
        // Dismissed during WM_INITDLG.
        result = d->result;
    } else {
        result = WinProcessDlg(h);
    }
    WinDestroyWindow(h);
    // Steps in only if nothing is active, so a window activated by the dialog's own code keeps its
    // place.
    if (Wnd *pa = wnd(prevActive); pa && !globals().active) setActive(pa, false);
    return result;
}

// Marks and hides, but destroys nothing: the loop still has to read the result, and the caller may
// still query the controls. Destroying is left to the caller, as WinDlgBox does.
BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Lock lk;
    Wnd *w = wndErr(hwndDlg);
    DlgData *d = dlgData(hwndDlg);
    if (!w || !d) return FALSE;
    // Mark and result are set before hiding, so code that runs during the hiding finds them
    // complete.
    d->dismissed = true;
    d->result = usResult;
    HaloTranscript("dialog dismiss id=%u hwnd=0x%X result=%u", (unsigned)d->id, (unsigned)hwndDlg,
                   (unsigned)usResult);
    if (w->style & WS_VISIBLE) setWindowPos(w, 0, 0, 0, 0, 0, SWP_HIDE, false);
    post(w, WM_NULL, 0, 0); // lets the dialog's loop see it
    return TRUE;
}

MRESULT APIENTRY WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    if (!w) return 0;
    if (!w->frame) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
        case WM_INITDLG:
            // Says that the focus was not set, so WinLoadDlg chooses the control.
            return MRFROMLONG(FALSE);
        case WM_COMMAND:
            // Any command ends the dialog with its id, as a push button's does.
            WinDismissDlg(hwnd, SHORT1FROMMP(mp1));
            return 0;
        case WM_CLOSE:
            // Goes through WM_COMMAND instead of dismissing directly, so the dialog procedure can
            // handle or refuse a cancel. Esc takes the same way.
            WinPostMsg(hwnd, WM_COMMAND, MPFROMLONG(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return 0;
        case WM_HELP:
            helpForWindow(hwnd);
            return 0;
        case WM_CONTROL:
            return 0;
        case WM_CHAR: {
            ULONG fs = SHORT1FROMMP(mp1);
            // FALSE tells the sender that the key was not used here.
            if (fs & KC_KEYUP) return MRFROMLONG(FALSE);
            USHORT vk = SHORT2FROMMP(mp2);
            if (!(fs & KC_VIRTUALKEY)) return MRFROMLONG(FALSE);
            if (vk == VK_NEWLINE || vk == VK_ENTER) {
                // The button then posts WM_COMMAND with its own id, just as for a mouse click.
                // Without an enabled default button Enter counts as unused.
                if (Wnd *b = defaultButton(w)) {
                    send(b, BM_CLICK, 0, 0);
                    return MRFROMLONG(TRUE);
                }
            } else if (vk == VK_ESC) {
                WinPostMsg(hwnd, WM_COMMAND, MPFROMLONG(DID_CANCEL),
                           MPFROM2SHORT(CMDSRC_OTHER, FALSE));
                return MRFROMLONG(TRUE);
            } else if (vk == VK_TAB || vk == VK_BACKTAB) {
                tabFrom(w, vk == VK_BACKTAB || (fs & KC_SHIFT));
                return MRFROMLONG(TRUE);
            } else if (vk == VK_F1) {
                // Sent to the dialog's own procedure first, which may answer it; helpForWindow
                // runs only if it comes back here.
                send(w, WM_HELP, 0, 0);
                return MRFROMLONG(TRUE);
            }
            return MRFROMLONG(FALSE);
        }
        case WM_PAINT: {
            MRESULT r = frameProc(hwnd, msg, mp1, mp2);
            // Drawn after frameProc and over the whole window, in the same grey as the labels'
            // background.
            if (undecorated(w)) fillIn(w, RECTL{0, 0, w->cx, w->cy}, 0xC0C0C0);
            return r;
        }
        case WM_DESTROY:
            // From here on dlgData() gives null, which ends a modal loop still running for this
            // dialog.
            dropDlg(hwnd);
            return frameProc(hwnd, msg, mp1, mp2);
        default:
            return frameProc(hwnd, msg, mp1, mp2);
    }
}

// Gives 0 for a missing item, which a caller cannot tell from a control that answers 0.
MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    HWND c = WinWindowFromID(hwndDlg, idItem);
    return c ? WinSendMsg(c, msg, mp1, mp2) : 0;
}

BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
    HWND c = WinWindowFromID(hwndDlg, idItem);
    return c && WinSetWindowText(c, pszText); // the control hears of it (textChanged)
}

// An empty text also gives 0. When the item is missing the buffer is left as it was, so callers
// should look at the result before reading it.
ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG lMaxText, PSZ pszText) {
    HWND c = WinWindowFromID(hwndDlg, idItem);
    if (!c || !pszText || lMaxText <= 0) return 0;
    return (ULONG)WinQueryWindowText(c, lMaxText, pszText);
}

// Counts bytes without the final zero; a buffer for WinQueryDlgItemText needs one more.
LONG APIENTRY WinQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem) {
    Lock lk;
    Wnd *c = wnd(WinWindowFromID(hwndDlg, idItem));
    return c ? (LONG)c->text.size() : 0;
}

BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, BOOL fSigned) {
    char b[16];
    // The same bits read two ways: 65535 is written as "-1" if signed and as "65535" if not. The
    // longest result, "-32768", fits with room to spare.
    snprintf(b, sizeof b, "%d", fSigned ? (int)(SHORT)usValue : (int)usValue);
    return WinSetDlgItemText(hwndDlg, idItem, b);
}

BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT *pResult, BOOL fSigned) {
    char b[64];
    if (!pResult || !WinQueryDlgItemText(hwndDlg, idItem, sizeof b, b)) return FALSE;
    char *end = nullptr;
    long v = strtol(b, &end, 10);
    while (end && *end == ' ') ++end;
    // Needs at least one digit and allows only spaces behind the number: "12 " gives 12, "12x"
    // fails. 40000 fails as signed; as unsigned it is stored as -25536, which a cast to USHORT
    // turns back into 40000. *pResult is untouched on failure.
    if (end == b || (end && *end) || v < (fSigned ? -32768 : 0) || v > (fSigned ? 32767 : 65535))
        return FALSE;
    *pResult = (SHORT)v;
    return TRUE;
}

BOOL APIENTRY WinEnableControl(HWND hwndDlg, ULONG idItem, BOOL fEnable) {
    Lock lk;
    HWND c = WinWindowFromID(hwndDlg, idItem);
    if (!c) return FALSE;
    BOOL ok = WinEnableWindow(c, fEnable);
    if (Wnd *w = wnd(c)) repaint(w);
    return ok;
}

BOOL APIENTRY WinIsControlEnabled(HWND hwndDlg, ULONG idItem) {
    HWND c = WinWindowFromID(hwndDlg, idItem);
    return c && WinIsWindowEnabled(c);
}

LONG APIENTRY WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer) {
    if (!pchBuffer || cchMax <= 0) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No buffer.");
        return 0;
    }
    PVOID p = nullptr;
    if (DosGetResource(hmod, RT_STRING, id, &p) != NO_ERROR || !p) {
        pchBuffer[0] = 0;
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The string is not in the resources.");
        return 0;
    }
    const char *s = (const char *)p;
    // Leaves room for the final zero and cuts what does not fit: "Hello" with cchMax 4 gives "Hel"
    // and returns 3. The return value does not show that something was cut.
    LONG n = std::min<LONG>((LONG)strlen(s), cchMax - 1);
    memcpy(pchBuffer, s, (size_t)n);
    pchBuffer[n] = 0;
    return n;
}

HPOINTER APIENTRY WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
    Lock lk;
    ensureInit();
    PVOID p = nullptr;
    if (DosGetResource(hmod, RT_POINTER, idres, &p) != NO_ERROR || !p) {
        setError(PMERR_INVALID_HPTR, "The pointer is not in the resources.");
        return 0;
    }
    const HALOPOINTERRES *r = (const HALOPOINTERRES *)p;
    // The size limits come before any arithmetic with them. Both masks are required, the colour
    // table is optional.
    if (r->cx <= 0 || r->cy <= 0 || r->cx > 256 || r->cy > 256 || !r->pbAnd || !r->pbXor) {
        setError(PMERR_INVALID_HPTR, "The pointer resource is malformed.");
        return 0;
    }
    // Mask rows have one bit per pixel and are padded to four bytes: width 32 takes 4 bytes, width
    // 33 takes 8. WinDrawPointer must compute the same stride.
    size_t stride = (size_t)((r->cx + 31) / 32 * 4);
    Pointer ptr;
    ptr.h = newHandle();
    ptr.img.width = r->cx;
    ptr.img.height = r->cy;
    ptr.img.hotX = r->xHotspot;
    ptr.img.hotY = r->yHotspot;
    // The bits are copied, so the pointer does not depend on the resource staying in memory.
    // Colours are one value per pixel, without padding.
    ptr.img.andMask.assign(r->pbAnd, r->pbAnd + stride * (size_t)r->cy);
    ptr.img.xorMask.assign(r->pbXor, r->pbXor + stride * (size_t)r->cy);
    if (r->pbColor) ptr.img.color.assign(r->pbColor, r->pbColor + (size_t)r->cx * (size_t)r->cy);
    HPOINTER h = ptr.h;
    globals().pointers[h] = std::move(ptr);
    return h;
}

BOOL APIENTRY WinDrawPointer(HPS hps, LONG x, LONG y, HPOINTER hptr, ULONG fs) {
    Lock lk;
    auto it = globals().pointers.find(hptr);
    if (it == globals().pointers.end()) {
        setError(PMERR_INVALID_HPTR, "The pointer handle is not valid.");
        return FALSE;
    }
    const gfx::PointerImage &img = it->second.img;
    size_t stride = (size_t)((img.width + 31) / 32 * 4);
    LONG black = colorIndex(0), white = colorIndex(0xFFFFFF);
    for (LONG row = 0; row < img.height; ++row)
        for (LONG col = 0; col < img.width; ++col) {
            // The leftmost pixel is the highest bit of its byte. With a stride of 4, column 10 of
            // row 1 is byte 4 + 1 = 5, bit 7 - 2 = 5. Row 0 is drawn at y, the bottom of the
            // picture.
            size_t byte = (size_t)row * stride + (size_t)col / 8;
            int bit = 7 - col % 8;
            if (byte >= img.andMask.size() || byte >= img.xorMask.size()) continue;
            bool a = (img.andMask[byte] >> bit) & 1, xo = (img.xorMask[byte] >> bit) & 1;
            if (a) continue; // transparent (or inverting, which a still picture leaves out)
            LONG color = xo ? white : black;
            // The colour table replaces black and white, but the AND mask has already decided
            // which pixels are drawn. Its values go to fillRect as they are, without colorIndex.
            if (!img.color.empty())
                color = img.color[(size_t)row * (size_t)img.width + (size_t)col];
            // The mask keeps the inverted value within the bits of the current colour depth.
            if (fs & DP_INVERTED) color = (LONG)(gfx::depthMask() & ~(ULONG)color);
            // Leaves out every second pixel like a chessboard: (0, 0) is drawn, (0, 1) is not.
            if ((fs & DP_HALFTONED) && ((row + col) & 1)) continue;
            RECTL px{x + col, y + row, x + col + 1, y + row + 1};
            gfx::fillRect(hps, &px, color);
        }
    return TRUE;
}

// Only writes the command to the transcript and runs nothing; the answer is 0 for any input, null
// included.
LONG APIENTRY HaloShellCommand(PCSZ pszCommand) {
    HaloTranscript("shell %s", quote(pszCommand ? pszCommand : "").c_str());
    return 0;
}

// Refuses what a user could not press: another kind of control, a disabled button or a hidden one.
// TRUE means that the press was handed on, not what came of it.
BOOL HaloDlgPress(HWND hwndDlg, ULONG idItem) {
    Lock lk;
    Wnd *c = wnd(WinWindowFromID(hwndDlg, idItem));
    Ctl *k = c ? ctl(c->h) : nullptr;
    if (!k || k->kind != CK_BUTTON || (c->style & WS_DISABLED) || !isVisible(c)) return FALSE;
    HWND h = c->h;
    // Captures the handle, not the pointer, and tests it again inside, since the button may be
    // gone when the call runs.
    runOnOwner(c, [h] {
        if (wnd(h)) WinSendMsg(h, BM_CLICK, 0, 0);
    });
    return TRUE;
}
