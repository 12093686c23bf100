// How the dialog services hook into the window services: frame menus, menu layout, the
// control classes at the desktop's start, and the control-channel requests
//   dlg list | dlg press HWND ID | dlg focus HWND ID | dlg type HWND ID TEXT
//   menu HWND list | menu HWND pick ID | notebook HWND list | notebook HWND turn PAGE
// (HWND of a dialog, a frame, a menu or a notebook, as `list` and `dlg list` print them).
#include "dlg_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace halo::dlg {

namespace {

bool num(const std::string &s, long *out) {
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(s.c_str(), &end, 0);
    // Handles and ids are 32 bits: a wider number would wrap to some other window or page.
    if (errno || *end || v < 0 || v > 0xFFFFFFFFL) return false;
    *out = v;
    return true;
}

std::string err(const std::string &t) {
    return "error " + t + "\n";
}

// The US layout's scan code for a character, with the shift it needs (0 when none types it).
ULONG scanOf(char c, bool *shift) {
    static const char *rows[][2] = {{"1234567890-=", "!@#$%^&*()_+"},
                                    {"qwertyuiop[]", "QWERTYUIOP{}"},
                                    {"asdfghjkl;'`", "ASDFGHJKL:\"~"},
                                    {"\\zxcvbnm,./", "|ZXCVBNM<>?"}};
    static const ULONG first[] = {0x02, 0x10, 0x1E, 0x2B};
    *shift = false;
    if (c == ' ') return 0x39;
    for (int r = 0; r < 4; ++r)
        for (int s = 0; s < 2; ++s)
            if (const char *p = strchr(rows[r][s], c); p && c) {
                *shift = s == 1;
                return first[r] + (ULONG)(p - rows[r][s]);
            }
    return 0;
}

// Types text into one control: WM_CHAR messages through its window procedure (and so through
// every subclass), as the keyboard would deliver them to the focus window.
void typeInto(HWND h, const std::string &text) {
    for (char ch : text) {
        Wnd *w = wnd(h);
        if (!w) return;
        bool shift = false;
        ULONG scan = scanOf(ch, &shift);
        USHORT fs = KC_CHAR | (scan ? KC_SCANCODE : 0) | (shift ? KC_SHIFT : 0);
        USHORT vk = 0;
        if (ch == ' ') {
            vk = VK_SPACE;
            fs |= KC_VIRTUALKEY;
        }
        MPARAM mp1 = MPFROMLONG((ULONG)fs | (1u << 16) | (scan << 24));
        MPARAM mp2 = MPFROM2SHORT((unsigned char)ch, vk);
        send(w, WM_CHAR, mp1, mp2);
        if (wnd(h))
            send(wnd(h), WM_CHAR, MPFROMLONG((ULONG)(fs | KC_KEYUP) | (1u << 16) | (scan << 24)),
                 mp2);
    }
}

bool control(const std::vector<std::string> &a, const std::string &line, std::string *out) {
    const std::string &cmd = a[0];
    if (cmd != "dlg" && cmd != "menu" && cmd != "notebook") return false;
    long h = 0, id = 0;
    if (cmd == "dlg") {
        if (a.size() >= 2 && a[1] == "list") {
            Lock lk;
            *out = listDialogs() + "ok\n";
            return true;
        }
        if (a.size() >= 4 && (a[1] == "press" || a[1] == "focus" || a[1] == "type") &&
            num(a[2], &h) && num(a[3], &id)) {
            if (a[1] == "press") {
                *out = HaloDlgPress((HWND)h, (ULONG)id) ? "ok\n"
                                                        : err("no enabled button with that id");
                return true;
            }
            Lock lk;
            Wnd *c = wnd(WinWindowFromID((HWND)h, (ULONG)id));
            if (!c || !ctl(c->h)) {
                *out = err("no control with that id");
                return true;
            }
            std::string text;
            if (a[1] == "type") text = controlText(line, 4);
            HWND ch = c->h;
            runOnOwner(c, [ch, text] {
                Lock l2;
                if (Wnd *x = wnd(ch)) setFocus(x);
                typeInto(ch, text);
            });
            *out = "ok\n";
            return true;
        }
        *out =
            err("usage: dlg list | dlg press HWND ID | dlg focus HWND ID | dlg type HWND ID TEXT");
        return true;
    }
    if (a.size() < 3 || !num(a[1], &h)) {
        *out = err("usage: " + cmd + " HWND list | " + cmd +
                   (cmd == "menu" ? " HWND pick ID" : " HWND turn PAGE"));
        return true;
    }
    if (cmd == "menu") {
        if (a[2] == "list") {
            Lock lk;
            std::string s;
            HWND m = menuData((HWND)h) ? (HWND)h : 0;
            if (m) s = listMenu(m, 0);
            for (ULONG fid : {(ULONG)FID_MENU, (ULONG)FID_SYSMENU})
                if (HWND x = m ? 0 : WinWindowFromID((HWND)h, fid); x && menuData(x)) {
                    s += (fid == FID_MENU ? "menu" : "sysmenu") + std::string(" hwnd=0x");
                    char b[16];
                    snprintf(b, sizeof b, "%X", (unsigned)x);
                    s += b + std::string("\n") + listMenu(x, 1);
                }
            *out = s.empty() ? err("no menu") : s + "ok\n";
            return true;
        }
        if (a[2] == "pick" && a.size() >= 4 && num(a[3], &id)) {
            *out = HaloMenuPick((HWND)h, (ULONG)id) ? "ok\n" : err("no enabled item with that id");
            return true;
        }
    } else {
        if (a[2] == "list") {
            Lock lk;
            HWND nb = notebookIn((HWND)h);
            *out = nb ? listNotebook(nb) + "ok\n" : err("no notebook");
            return true;
        }
        if (a[2] == "turn" && a.size() >= 4 && num(a[3], &id)) {
            *out = HaloNotebookTurn((HWND)h, (ULONG)id) ? "ok\n" : err("no such page");
            return true;
        }
    }
    *out = err("usage: " + cmd + " HWND list | " + cmd +
               (cmd == "menu" ? " HWND pick ID" : " HWND turn PAGE"));
    return true;
}

void started() {
    registerClasses();
}

void created(Wnd *f, HMODULE hmod, ULONG id) {
    frameCreated(f, hmod, id);
}

// A control's text set from outside: an entry field keeps its limit and tells its owner;
// every control shows the new text.
void textChanged(Wnd *w) {
    Ctl *c = ctl(w->h);
    if (!c) return;
    if (c->kind == CK_ENTRY) {
        if ((LONG)w->text.size() > c->limit) w->text.resize((size_t)c->limit);
        c->cursor = (LONG)w->text.size();
        c->changed = true;
        HWND h = w->h;
        notify(w, EN_CHANGE, MPFROMLONG(h));
        if (!(w = wnd(h))) return;
    }
    repaint(w);
}

const Extension kExt{started, created, frameLayout, control, textChanged};

struct Registrar {
    Registrar() { registerExtension(&kExt); }
} gRegistrar;

} // namespace

} // namespace halo::dlg
