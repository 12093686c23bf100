// Menus: a frame's menu bar (FID_MENU) from a module's resources, its pull-downs, and the
// system menu (FID_SYSMENU); items are checked, enabled and deleted by id, also inside
// submenus, and a chosen item reaches the frame's client as WM_COMMAND.
#include "dlg_internal.h"

#include <algorithm>
#include <cstring>

namespace halo::dlg {

namespace {
// The state of each menu window, bars and pull-downs alike. Adding another menu leaves pointers to
// a MenuData valid; they end when that menu's own entry is erased.
std::unordered_map<HWND, MenuData> gMenus;

// Heights of a text row and a separator in a pull-down, and the padding a bar item gets in total,
// half on each side of its text.
const LONG kRowH = 18, kSepH = 6, kBarPad = 16;

// The template is used in place inside the resource; null means that the module has no such menu.
const HALOMENU *findMenu(HMODULE hmod, ULONG id) {
    PVOID p = nullptr;
    if (DosGetResource(hmod, RT_MENU, id, &p) != NO_ERROR || !p) return nullptr;
    return (const HALOMENU *)p;
}

// Deeper pull-downs than this come only from a table that holds itself.
const int kMaxMenuDepth = 16;

// Declared ahead because fill and createSub call each other, one level deeper each time.
void fill(HWND menu, const HALOMENU *t, Wnd *frame, bool system, int depth = 0);

// Makes a pull-down as a child of the desktop, so the frame does not clip it, with the frame as
// owner. It starts hidden and without size; openSub measures and shows it.
HWND createSub(Wnd *frame, const HALOMENU *t, ULONG id, bool system, int depth) {
    Wnd *m =
        createWindow(globals().desktop, "#4", nullptr, 0, 0, 0, 0, 0, frame, HWND_TOP, id, nullptr);
    if (!m) return 0;
    fill(m->h, t, frame, system, depth);
    return m->h;
}

void fill(HWND menu, const HALOMENU *t, Wnd *frame, bool system, int depth) {
    // A null template still leaves a valid, empty menu that knows its frame.
    MenuData &md = gMenus[menu];
    md.frame = frame ? frame->h : 0;
    md.system = system;
    if (!t) return;
    for (ULONG i = 0; i < t->cItems; ++i) {
        const HALOMENUITEM &s = t->items[i];
        MenuItem it;
        it.id = s.id;
        it.text = s.pszText ? s.pszText : "";
        it.style = s.afStyle;
        it.attr = s.afAttribute;
        // The top menu has depth 0, so pull-downs are made down to depth 16. An item past that
        // limit keeps its MIS_SUBMENU style but has no window.
        if ((s.afStyle & MIS_SUBMENU) && s.pSubMenu && depth < kMaxMenuDepth)
            it.sub = createSub(frame, s.pSubMenu, s.id, system, depth + 1);
        // The item is stored after its pull-down exists, so its `sub` is final. Growing the vector
        // moves the items, so a MenuItem pointer must not be kept across an insertion.
        gMenus[menu].items.push_back(it);
    }
}

// The system menu's pull-down (chosen texts).
const HALOMENUITEM kSysItems[] = {
    {SC_RESTORE, "~Restore", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {SC_MOVE, "~Move", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {SC_SIZE, "~Size", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {SC_MINIMIZE, "Mi~nimize", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {SC_MAXIMIZE, "Ma~ximize", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {SC_CLOSE, "~Close", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
    {0, nullptr, MIS_SEPARATOR, 0, nullptr},
    {SC_TASKMANAGER, "~Window list", MIS_TEXT | MIS_SYSCOMMAND, 0, nullptr},
};
const HALOMENU kSysPull{kSysItems, sizeof kSysItems / sizeof kSysItems[0]};
// The root holds a single item whose pull-down is the real system menu; the button opens it as
// item 0.
const HALOMENUITEM kSysRoot[] = {
    {0x8007 /* chosen */, "", MIS_SUBMENU | MIS_SYSCOMMAND, 0, &kSysPull}};
const HALOMENU kSysMenu{kSysRoot, 1};

LONG itemH(const MenuItem &it) {
    return (it.style & MIS_SEPARATOR) ? kSepH : kRowH;
}

// Item rectangles in the menu window's coordinates.
RECTL itemRect(Wnd *w, MenuData &md, size_t i) {
    // Bar items run left to right from x = 2. With text widths of 30 and 40, item 0 spans 2 to 48
    // and item 1 spans 48 to 104. The tilde is not measured because it is not drawn.
    if (md.bar) {
        LONG x = 2;
        for (size_t k = 0; k < i; ++k)
            x += textWidth(stripTilde(md.items[k].text).c_str()) + kBarPad;
        return RECTL{x, 0, x + textWidth(stripTilde(md.items[i].text).c_str()) + kBarPad, w->cy};
    }
    // The y axis points up, so rows are counted down from the top, inside a 2-pel margin. In a
    // window 40 high with two text rows, item 0 spans 20 to 38 and item 1 spans 2 to 20.
    LONG y = w->cy - 2;
    for (size_t k = 0; k < i; ++k) y -= itemH(md.items[k]);
    return RECTL{2, y - itemH(md.items[i]), w->cx - 2, y};
}

// The position of the item under a point, or -1. Left and bottom edges belong to an item, right
// and top do not, so neighbours never share a point. Separators and disabled items are hits too;
// the callers sort them out.
int itemAt(Wnd *w, MenuData &md, LONG x, LONG y) {
    for (size_t i = 0; i < md.items.size(); ++i) {
        RECTL r = itemRect(w, md, i);
        if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return (int)i;
    }
    return -1;
}

// Closes what is open below this menu, deepest first, and clears its highlight; the menu itself
// stays shown. To close a whole chain, call it with rootOf.
void closeFrom(HWND menu) {
    MenuData *md = menuData(menu);
    if (!md) return;
    if (HWND s = md->openSub) {
        // Cleared before the recursion, so that the chain no longer leads to this pull-down while
        // it is being closed.
        md->openSub = 0;
        closeFrom(s);
        if (Wnd *sw = wnd(s)) {
            // The capture is given up only if this pull-down holds it; another window's capture is
            // left alone.
            if (globals().capture == s) globals().capture = 0;
            setWindowPos(sw, 0, 0, 0, 0, 0, SWP_HIDE, false);
        }
    }
    md->hot = -1;
    if (Wnd *w = wnd(menu)) repaint(w);
}

// The menu at the root of a pull-down chain (the bar or the system menu).
HWND rootOf(HWND menu) {
    // Items know their pull-down but pull-downs do not know their holder, so each round searches
    // the menus for an item that points here. A menu no item points to is its own root; the bound
    // ends the walk in case of a loop.
    for (int guard = 0; guard < 64; ++guard) {
        bool found = false;
        for (auto &[h, md] : gMenus)
            for (MenuItem &it : md.items)
                if (it.sub == menu) {
                    menu = h;
                    found = true;
                }
        if (!found) break;
    }
    return menu;
}

// Opens the pull-down of item i, or closes it when it is the one already open, so a second click
// on the same item toggles it.
void openSub(HWND menu, size_t i) {
    Wnd *w = wnd(menu);
    MenuData *md = menuData(menu);
    if (!w || !md || i >= md->items.size()) return;
    HWND sh = md->items[i].sub;
    Wnd *s = wnd(sh);
    MenuData *sd = menuData(sh);
    if (!s || !sd) return;
    if (md->openSub == sh) {
        closeFrom(menu);
        return;
    }
    // A sibling's pull-down is closed first, since a menu records one open pull-down at a time.
    // This also clears `hot`, so the new highlight is set afterwards.
    closeFrom(menu);
    md->hot = (int)i;
    // The base height of 4 is the margin of 2 at top and bottom that itemRect expects. Three text
    // rows and a separator give 4 + 54 + 6 = 64.
    LONG cx = 60, cy = 4;
    for (MenuItem &it : sd->items) {
        cx = std::max<LONG>(cx, textWidth(stripTilde(it.text).c_str()) + 40);
        cy += itemH(it);
    }
    RECTL ir = itemRect(w, *md, i);
    POINTL o = screenOrigin(w);
    LONG x, y;
    // From a bar the pull-down hangs below the item, its top at the item's bottom edge. From a
    // pull-down it opens to the right, overlapping by 2 pels, with its top level with the item's.
    if (md->bar) {
        x = o.x + ir.xLeft;
        y = o.y + ir.yBottom - cy;
    } else {
        x = o.x + w->cx - 2;
        y = o.y + ir.yTop - cy;
    }
    // The inner max keeps the upper bound from falling below 0 when the menu is larger than the
    // screen; std::clamp needs its bounds in order.
    x = std::clamp<LONG>(x, 0, std::max<LONG>(0, globals().screenCx - cx));
    y = std::clamp<LONG>(y, 0, std::max<LONG>(0, globals().screenCy - cy));
    md->openSub = sh;
    setWindowPos(s, HWND_TOP, x, y, cx, cy, SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER, false);
    // With the capture, clicks elsewhere also come to this pull-down, and menuMessage uses them to
    // close the chain.
    globals().capture = sh;
    repaint(w);
}

void drawMenu(Wnd *w, MenuData &md) {
    RECTL all{0, 0, w->cx, w->cy};
    // The system menu's pull-down is marked system too, but it is no bar, so it is drawn as an
    // ordinary list below.
    if (md.system && md.bar) {
        // The system-menu button.
        fillIn(w, all, 0xC0C0C0);
        frameIn(w, RECTL{3, w->cy / 2 - 2, w->cx - 3, w->cy / 2 + 2}, 0x000000);
        return;
    }
    fillIn(w, all, 0xE0E0E0);
    if (!md.bar) frameIn(w, all, 0x000000);
    LONG desc = 0;
    LONG th = textHeight(&desc);
    for (size_t i = 0; i < md.items.size(); ++i) {
        const MenuItem &it = md.items[i];
        RECTL r = itemRect(w, md, i);
        if (it.style & MIS_SEPARATOR) {
            LONG y = (r.yBottom + r.yTop) / 2;
            fillIn(w, RECTL{r.xLeft + 2, y, r.xRight - 2, y + 1}, 0x808080);
            continue;
        }
        bool hot = md.hot == (int)i;
        if (hot) fillIn(w, r, 0x000080);
        // Disabled wins over highlighted: a disabled item stays grey even on the highlight colour.
        uint32_t tc = (it.attr & MIA_DISABLED) ? 0x808080 : hot ? 0xFFFFFF : 0x000000;
        // Centres the text height in the row, then adds the descent to get the baseline. For a row
        // of 18, a text height of 14 and a descent of 3, the baseline is 2 + 3 = 5 above the row's
        // bottom.
        LONG by = r.yBottom + (r.yTop - r.yBottom - th) / 2 + desc;
        std::string t = stripTilde(it.text);
        // What follows a tab, such as the name of a shortcut key, is drawn flush right, 8 pels
        // from the edge.
        size_t tab = t.find('\t');
        std::string right;
        if (tab != std::string::npos) {
            right = t.substr(tab + 1);
            t.resize(tab);
        }
        // The indent of 18 in a pull-down leaves room for the check mark, which takes up pels 5 to
        // 11.
        textIn(w, r.xLeft + (md.bar ? kBarPad / 2 : 18), by, t, tc);
        if (!right.empty()) textIn(w, r.xRight - 8 - textWidth(right.c_str()), by, right, tc);
        if (it.attr & MIA_CHECKED) {
            LONG cy = (r.yBottom + r.yTop) / 2;
            fillIn(w, RECTL{r.xLeft + 5, cy - 3, r.xLeft + 11, cy + 3}, tc);
        }
        if (!md.bar && it.sub) textIn(w, r.xRight - 12, by, ">", tc);
    }
}
} // namespace

// Null also tells callers that the window is not a menu, which is how a frame handle is told from
// a menu handle.
MenuData *menuData(HWND h) {
    auto it = gMenus.find(h);
    return it == gMenus.end() ? nullptr : &it->second;
}

// Looks through this menu's own items before going into the pull-downs, so on a duplicate id the
// item at this level wins. Separators are skipped, and an item that opens a pull-down can match by
// its own id. `holder` is written on a hit alone, so callers set it to 0 first. The pointer dies
// when items are added to or removed from the holder.
MenuItem *findItem(HWND menu, ULONG id, bool deep, HWND *holder) {
    MenuData *md = menuData(menu);
    if (!md) return nullptr;
    for (MenuItem &it : md->items)
        if (it.id == id && !(it.style & MIS_SEPARATOR)) {
            if (holder) *holder = menu;
            return &it;
        }
    if (deep)
        for (MenuItem &it : md->items)
            if (it.sub)
                if (MenuItem *f = findItem(it.sub, id, true, holder)) return f;
    return nullptr;
}

// Whether `target` is `menu` or one of its pull-downs, at any depth.
bool holds(HWND menu, HWND target, int depth = 0) {
    // A menu counts as holding itself, so MM_INSERTITEM also refuses to put a menu into itself.
    if (menu == target) return true;
    MenuData *md = menuData(menu);
    if (!md || depth > 64) return false;
    for (MenuItem &it : md->items)
        if (it.sub && holds(it.sub, target, depth + 1)) return true;
    return false;
}

// The new menu is a child of the frame with no size yet; frameLayout must run afterwards to place
// it.
HWND createMenu(Wnd *frame, const HALOMENU *t, bool bar, bool system) {
    Wnd *m = createWindow(frame, "#4", nullptr, WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                          system ? FID_SYSMENU : FID_MENU, nullptr);
    if (!m) return 0;
    fill(m->h, t, frame, system);
    gMenus[m->h].bar = bar;
    return m->h;
}

void frameCreated(Wnd *f, HMODULE hmod, ULONG id) {
    ULONG fcf = f->frame ? f->frame->fcf : 0;
    if (fcf & FCF_SYSMENU) createMenu(f, &kSysMenu, true, true);
    if (fcf & FCF_MENU) {
        // A frame whose module lacks the menu is still set up, just without a bar.
        if (const HALOMENU *t = findMenu(hmod, id)) createMenu(f, t, true, false);
    }
    frameLayout(f);
}

// Writes position and visibility straight into the menu windows and repaints nothing itself;
// WinLoadMenu does that after the call.
void frameLayout(Wnd *f) {
    if (!f->frame) return;
    const LONG *sv = globals().sysValues;
    ULONG fcf = f->frame->fcf;
    LONG side, bottom, top;
    frameMetrics(fcf, side, bottom, top);
    bool minimized = f->frame->state == FS_MINIMIZED;
    for (Wnd *k : f->kids) {
        MenuData *md = menuData(k->h);
        if (!md || !md->bar) continue;
        LONG th = sv[SV_CYTITLEBAR];
        RECTL r{};
        // The system menu is a square as high as the title bar, in the top left corner. For a side
        // of 4, a title height of 20 and a frame height of 300 it spans x 4 to 24 and y 276 to
        // 296. The menu bar is the lowest strip of the frame's top part, just above the client
        // area.
        if (k->id == FID_SYSMENU && (fcf & FCF_TITLEBAR))
            r = RECTL{side, f->cy - side - th, side + th, f->cy - side};
        else if (k->id == FID_MENU)
            r = RECTL{side, f->cy - top, f->cx - side, f->cy - top + sv[SV_CYMENU]};
        // A menu that got no rectangle, such as a system menu without a title bar, keeps an empty
        // one and is hidden, as are both menus of a minimized frame.
        bool show = !minimized && r.xRight > r.xLeft && r.yTop > r.yBottom;
        k->x = r.xLeft;
        k->y = r.yBottom;
        k->cx = std::max<LONG>(0, r.xRight - r.xLeft);
        k->cy = std::max<LONG>(0, r.yTop - r.yBottom);
        if (show)
            k->style |= WS_VISIBLE;
        else
            k->style &= ~WS_VISIBLE;
    }
}

// Does not test for disabled items or pull-downs: the callers do that before they come here.
void chooseItem(HWND menu, ULONG id) {
    HWND holder = 0;
    MenuItem *it = findItem(menu, id, true, &holder);
    MenuData *md = menuData(menu);
    if (!it || !md) return;
    // The root is sought from the menu that holds the item, which may lie deeper than `menu`, so
    // that the whole open chain closes.
    HWND root = rootOf(holder);
    closeFrom(root);
    Wnd *f = wnd(md->frame);
    if (!f) return;
    HaloTranscript("menu pick frame=0x%X id=%u text=%s", (unsigned)f->h, (unsigned)id,
                   quote(stripTilde(it->text)).c_str());
    // System commands go to the frame itself; other commands go to its client, or to the frame
    // when there is no client. Both are posted, so the handler does not run inside the menu's
    // code.
    if ((it->style & MIS_SYSCOMMAND) || md->system) {
        post(f, WM_SYSCOMMAND, MPFROMLONG(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
        return;
    }
    Wnd *target = f->frame ? wnd(f->frame->client) : nullptr;
    post(target ? target : f, WM_COMMAND, MPFROMLONG(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

std::string listMenu(HWND menu, int depth) {
    MenuData *md = menuData(menu);
    if (!md) return "";
    std::string out;
    for (size_t i = 0; i < md->items.size(); ++i) {
        const MenuItem &it = md->items[i];
        char line[128];
        // The buffer holds the fixed part of the line alone; the text is appended outside it, so a
        // long text is not cut. The width of depth * 2 makes the indent.
        snprintf(line, sizeof line, "%*sitem pos=%zu id=%u%s%s%s%s text=", depth * 2, "", i,
                 (unsigned)it.id, (it.style & MIS_SEPARATOR) ? " separator" : "",
                 it.sub ? " submenu" : "", (it.attr & MIA_CHECKED) ? " checked" : "",
                 (it.attr & MIA_DISABLED) ? " disabled" : "");
        out += line + quote(stripTilde(it.text)) + "\n";
        // The recursion ends because no menu holds itself: fill makes a new window for each
        // pull-down, and MM_INSERTITEM refuses loops.
        if (it.sub) out += listMenu(it.sub, depth + 1);
    }
    return out;
}

static void menuCreated(Wnd *w, Ctl *) {
    // Looking up the key creates an empty record, so menuData knows the window before fill adds
    // items, and also when a program makes the menu window itself.
    gMenus[w->h];
}

// Its submenus go with it, once it is gone itself.
static void menuDestroying(HWND h, MenuData *md, std::vector<HWND> &subs) {
    // The pull-downs are collected before the erase, which ends the life of md; controlProc
    // destroys them afterwards.
    if (md)
        for (MenuItem &it : md->items)
            if (it.sub) subs.push_back(it.sub);
    gMenus.erase(h);
}

static MRESULT menuMessage(HWND h, Wnd *w, MenuData *md, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT: {
            // This pair marks the window as painted; the drawing itself goes through the helpers
            // and not through the returned handle.
            HPS hps = WinBeginPaint(h, 0, nullptr);
            WinEndPaint(hps);
            if (md) drawMenu(w, *md);
            return 0;
        }
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK: {
            if (!md) return MRFROMLONG(TRUE);
            // The casts keep the sign: while the pull-down has the capture, a point left of or
            // below it arrives negative, so 0xFFFB reads as -5 and counts as outside.
            LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
            bool inside = x >= 0 && y >= 0 && x < w->cx && y < w->cy;
            if (!inside) {
                // A click outside an open pull-down closes the whole chain.
                closeFrom(rootOf(h));
                return MRFROMLONG(TRUE);
            }
            // A click on a bar activates its top-level window first, as a click elsewhere in the
            // frame would be expected to do.
            if (md->bar) {
                Wnd *top = topLevelOf(w);
                if (top && globals().active != top->h)
                    setWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER, true);
            }
            if (md->system && md->bar) {
                // The first click of a double click has already opened the pull-down, so it is
                // closed again before the frame is asked to close.
                if (msg == WM_BUTTON1DBLCLK) {
                    closeFrom(h);
                    if (Wnd *f = wnd(md->frame))
                        post(f, WM_SYSCOMMAND, MPFROMLONG(SC_CLOSE),
                             MPFROM2SHORT(CMDSRC_MENU, TRUE));
                } else if (!md->items.empty()) {
                    openSub(h, 0);
                }
                return MRFROMLONG(TRUE);
            }
            // Pressing opens pull-downs or sets the highlight; the choice itself is made on
            // release, in WM_BUTTON1UP.
            int i = itemAt(w, *md, x, y);
            if (i >= 0 && md->items[(size_t)i].sub && !(md->items[(size_t)i].attr & MIA_DISABLED))
                openSub(h, (size_t)i);
            else if (i >= 0) {
                md->hot = i;
                repaint(w);
            }
            return MRFROMLONG(TRUE);
        }
        case WM_BUTTON1UP: {
            if (!md) return MRFROMLONG(TRUE);
            LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
            int i = itemAt(w, *md, x, y);
            if (i < 0) return MRFROMLONG(TRUE);
            MenuItem &it = md->items[(size_t)i];
            // Pull-downs were dealt with on the press, and separators and disabled items cannot be
            // chosen, so the menu stays open.
            if (it.sub || (it.style & MIS_SEPARATOR)) return MRFROMLONG(TRUE);
            if (it.attr & MIA_DISABLED) return MRFROMLONG(TRUE);
            chooseItem(h, it.id);
            return MRFROMLONG(TRUE);
        }
        case WM_MOUSEMOVE:
            return WinDefWindowProc(h, msg, mp1, mp2);
        case MM_QUERYITEMCOUNT:
            return MRFROMLONG(md ? md->items.size() : 0);
        case MM_ITEMIDFROMPOSITION: {
            // Read as signed, so that a negative position is an error and not a large index.
            SHORT pos = (SHORT)SHORT1FROMMP(mp1);
            if (!md || pos < 0 || (size_t)pos >= md->items.size())
                return MRFROMLONG((USHORT)MIT_ERROR);
            return MRFROMLONG(md->items[(size_t)pos].id);
        }
        case MM_ITEMPOSITIONFROMID: {
            if (!md) return MRFROMLONG((USHORT)MIT_NONE);
            for (size_t i = 0; i < md->items.size(); ++i)
                if (md->items[i].id == SHORT1FROMMP(mp1)) return MRFROMLONG(i);
            return MRFROMLONG((USHORT)MIT_NONE);
        }
        // Both take the item out and return the number left in its menu. MM_DELETEITEM also
        // destroys the item's pull-down; MM_REMOVEITEM leaves that window alive for the caller.
        case MM_DELETEITEM:
        case MM_REMOVEITEM: {
            HWND holder = 0;
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
            MenuData *hd = menuData(holder);
            if (!it || !hd) return MRFROMLONG((USHORT)MIT_ERROR);
            // Saved first, because `it` no longer points to this item after the erase.
            HWND sub = it->sub;
            hd->items.erase(hd->items.begin() + (it - hd->items.data()));
            if (sub && hd->openSub == sub) closeFrom(holder);
            if (sub && msg == MM_DELETEITEM) WinDestroyWindow(sub);
            if (Wnd *hw = wnd(holder)) repaint(hw);
            return MRFROMLONG(hd->items.size());
        }
        case MM_INSERTITEM: {
            PMENUITEM mi = (PMENUITEM)mp1;
            if (!md || !mi) return MRFROMLONG((USHORT)MIT_ERROR);
            // A pull-down is a menu, and never one that holds this menu (a loop).
            if (mi->hwndSubMenu && (!menuData(mi->hwndSubMenu) || holds(mi->hwndSubMenu, h)))
                return MRFROMLONG((USHORT)MIT_ERROR);
            MenuItem it;
            it.id = mi->id;
            it.style = mi->afStyle;
            it.attr = mi->afAttribute;
            it.sub = mi->hwndSubMenu;
            it.text = mp2 ? (const char *)mp2 : "";
            // A negative position or one past the end appends: in a menu of 3 items, -1 and 7 both
            // give position 3.
            size_t pos = mi->iPosition < 0 || (size_t)mi->iPosition > md->items.size()
                             ? md->items.size()
                             : (size_t)mi->iPosition;
            md->items.insert(md->items.begin() + (ptrdiff_t)pos, it);
            repaint(w);
            return MRFROMLONG(pos);
        }
        case MM_QUERYITEM: {
            HWND holder = 0;
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
            PMENUITEM mi = (PMENUITEM)mp2;
            if (!it || !mi) return MRFROMLONG(FALSE);
            MenuData *hd = menuData(holder);
            // The distance from the start of the holder's items is the position, counted in the
            // menu where the item was found and not in the one asked.
            mi->iPosition = (SHORT)(it - hd->items.data());
            mi->afStyle = (USHORT)it->style;
            mi->afAttribute = (USHORT)it->attr;
            mi->id = (USHORT)it->id;
            mi->hwndSubMenu = it->sub;
            mi->hItem = 0;
            return MRFROMLONG(TRUE);
        }
        case MM_SETITEMATTR: {
            HWND holder = 0;
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
            if (!it) return MRFROMLONG(FALSE);
            USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
            // Bits outside the mask keep their value. Attributes 5 with mask 6 and data 2 become 1
            // | 2 = 3.
            it->attr = (it->attr & ~(ULONG)mask) | (data & mask);
            if (Wnd *hw = wnd(holder)) repaint(hw);
            return MRFROMLONG(TRUE);
        }
        case MM_QUERYITEMATTR: {
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
            // Returns the bits the mask selects; an item that is not found also gives 0.
            return MRFROMLONG(it ? it->attr & SHORT1FROMMP(mp2) : 0);
        }
        case MM_ISITEMVALID: {
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
            return MRFROMLONG(it && !(it->attr & MIA_DISABLED));
        }
        case MM_QUERYITEMTEXT: {
            // Always searches the pull-downs, since the second half of the first parameter holds
            // the buffer size here and not the search flag.
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), TRUE);
            LONG cch = (SHORT)SHORT2FROMMP(mp1);
            char *buf = (char *)mp2;
            if (!it || !buf || cch <= 0) return 0;
            // One byte is kept for the ending zero, which is not counted in the result. With a
            // size of 5, "~Restore" is copied as "~Res" and 4 is returned; the tilde stays.
            LONG n = std::min<LONG>(cch - 1, (LONG)it->text.size());
            memcpy(buf, it->text.data(), (size_t)n);
            buf[n] = 0;
            return MRFROMLONG(n);
        }
        case MM_SETITEMTEXT: {
            HWND holder = 0;
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), TRUE, &holder);
            if (!it) return MRFROMLONG(FALSE);
            it->text = mp2 ? (const char *)mp2 : "";
            if (Wnd *hw = wnd(holder)) repaint(hw);
            return MRFROMLONG(TRUE);
        }
        case MM_SELECTITEM: {
            MenuItem *it = findItem(h, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0);
            // Chooses the item as a click would, so items with a pull-down and disabled items are
            // refused.
            if (!it || it->sub || (it->attr & MIA_DISABLED)) return MRFROMLONG(FALSE);
            chooseItem(h, it->id);
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY menuProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    static const ControlKind<MenuData> kKind{CK_MENU, menuData, menuCreated, menuDestroying,
                                             menuMessage};
    return controlProc(kKind, h, msg, mp1, mp2);
}

} // namespace halo::dlg

using namespace halo::dlg;

HWND APIENTRY WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu) {
    Lock lk;
    ensureInit();
    Wnd *f = wndErr(hwndFrame);
    if (!f) return 0;
    const HALOMENU *t = findMenu(hmod, idMenu);
    if (!t) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The menu is not in the resources.");
        return 0;
    }
    // The old bar goes only after the new template is found, so a failed load leaves the frame's
    // menu as it was.
    if (HWND old = WinWindowFromID(hwndFrame, FID_MENU)) WinDestroyWindow(old);
    HWND m = createMenu(f, t, true, false);
    frameLayout(f);
    publishSurfaces();
    repaint(f);
    return m;
}

// Takes a menu or a frame. For a frame the menu bar is searched first and the system menu only if
// the id is not there. TRUE means that an enabled item was found and the pick handed on, not that
// the program has acted on it.
BOOL HaloMenuPick(HWND hwnd, ULONG idItem) {
    Lock lk;
    HWND menu = menuData(hwnd) ? hwnd : WinWindowFromID(hwnd, FID_MENU);
    HWND holder = 0;
    MenuItem *it = menu ? findItem(menu, idItem, true, &holder) : nullptr;
    if (!it && !menuData(hwnd)) {
        menu = WinWindowFromID(hwnd, FID_SYSMENU);
        it = menu ? findItem(menu, idItem, true, &holder) : nullptr;
    }
    if (!it || it->sub || (it->attr & MIA_DISABLED)) return FALSE;
    Wnd *w = wnd(menu);
    if (!w) return FALSE;
    ULONG id = idItem;
    // Captures the handle and the id, not the pointers, and checks the window again: the menu may
    // change or go before the owner runs this, and chooseItem then searches afresh.
    runOnOwner(w, [menu, id] {
        if (wnd(menu)) chooseItem(menu, id);
    });
    return TRUE;
}
