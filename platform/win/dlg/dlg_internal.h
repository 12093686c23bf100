// Internal state of the dialog services: dialogs, controls, menus, the notebook, help.
// Everything here is guarded by the platform lock.
#pragma once

#include "win_internal.h"
#include "halo/helpmgr.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace halo::dlg {

using namespace halo::win;

// Dialog units to pels (a unit is 1.5 pels both ways).
inline LONG dluX(LONG v) {
    return v * 3 / 2;
}
inline LONG dluY(LONG v) {
    return v * 3 / 2;
}

struct DlgData {
    ULONG id = 0;
    HMODULE hmod = 0;
    bool dismissed = false;
    bool inLoop = false;
    ULONG result = 0;
    std::string font;
};
DlgData *dlgData(HWND h); // a dialog's data, or null
void dropDlg(HWND h);
std::string listDialogs();

// Controls.
struct Ctl {
    ULONG kind = 0; // CK_ values
    bool checked = false;
    bool pressed = false;
    bool changed = false;
    LONG limit = 32; // entry fields
    LONG cursor = 0;
    bool focused = false;
};
enum { CK_STATIC = 1, CK_BUTTON, CK_ENTRY, CK_NOTEBOOK, CK_MENU };

// Menus.
struct MenuItem {
    ULONG id = 0;
    std::string text;
    ULONG style = 0, attr = 0;
    HWND sub = 0; // the submenu's window
};
struct MenuData {
    std::vector<MenuItem> items;
    bool bar = false;    // a menu bar (items across)
    bool system = false; // a system menu
    HWND frame = 0;      // the frame whose commands these are
    HWND openSub = 0;    // the submenu shown now
    int hot = -1;
};
MenuData *menuData(HWND h);
HWND createMenu(Wnd *frame, const HALOMENU *tmpl, bool bar, bool system);
// The item with this id (searching submenus when deep), with the menu window that holds it.
MenuItem *findItem(HWND menu, ULONG id, bool deep, HWND *holder = nullptr);
void chooseItem(HWND menu, ULONG id); // sends the command of an item as the user's choice
void frameCreated(Wnd *f, HMODULE hmod, ULONG id);
void frameLayout(Wnd *f);
std::string listMenu(HWND menu, int depth);

// Notebooks.
std::string listNotebook(HWND book);
bool turnNotebook(HWND book, ULONG page);
HWND notebookIn(HWND h); // h itself when a notebook, else the first notebook among its children

// Help.
bool helpForWindow(HWND hwnd); // WM_HELP default handling: shows the panel the tables name

// Control procedures and the class table.
MRESULT EXPENTRY staticProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY buttonProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY entryProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY notebookProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY menuProc(HWND, ULONG, MPARAM, MPARAM);
void registerClasses();
Ctl *ctl(HWND h);
Ctl *newCtl(HWND h, ULONG kind);
void dropCtl(HWND h);

// What one kind of control adds to the opening its window procedure shares with the others.
template <class Rec> struct ControlKind {
    ULONG kind;                      // CK_ value of its Ctl
    Rec *(*record)(HWND);            // its own record of a window (null: none)
    void (*created)(Wnd *w, Ctl *c); // after its Ctl is made (may be null)
    // Before its Ctl is dropped; windows put in `dependents` are destroyed after (may be null).
    void (*destroying)(HWND h, Rec *r, std::vector<HWND> &dependents);
    MRESULT (*message)(HWND h, Wnd *w, Rec *r, ULONG msg, MPARAM mp1, MPARAM mp2);
};

// The opening of every control's window procedure, under the platform lock: a message for a
// window that is gone is dropped; WM_CREATE makes the Ctl, then the kind's own state;
// WM_DESTROY drops the kind's state, then the Ctl, then the dependent windows. Every other
// message goes to the kind with its record as it was when the message came.
template <class Rec>
MRESULT controlProc(const ControlKind<Rec> &k, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wnd(h);
    if (!w) return 0;
    Rec *r = k.record ? k.record(h) : nullptr;
    switch (msg) {
        case WM_CREATE: {
            Ctl *c = newCtl(h, k.kind);
            if (k.created) k.created(w, c);
            return 0;
        }
        case WM_DESTROY: {
            std::vector<HWND> dependents;
            if (k.destroying) k.destroying(h, r, dependents);
            dropCtl(h);
            for (HWND d : dependents) WinDestroyWindow(d);
            return 0;
        }
        default:
            return k.message(h, w, r, msg, mp1, mp2);
    }
}

// Drawing helpers (screen coordinates through the window's visible region).
void fillIn(Wnd *w, const RECTL &windowRect, uint32_t rgb);
void frameIn(Wnd *w, const RECTL &windowRect, uint32_t rgb); // a one-pel outline
void textIn(Wnd *w, LONG x, LONG y, const std::string &t, uint32_t rgb);
void textCentered(Wnd *w, const RECTL &r, const std::string &t, uint32_t rgb);
std::string stripTilde(const std::string &t); // "~File" -> "File"
void repaint(Wnd *w);

// Sends WM_CONTROL (id, code) with mp2 to a control's owner.
MRESULT notify(Wnd *w, USHORT code, MPARAM mp2);

// The control-channel commands of this library.
bool controlCommand(const std::vector<std::string> &a, const std::string &line, std::string *out);

} // namespace halo::dlg
