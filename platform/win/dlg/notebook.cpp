// The notebook control: pages with major tabs across the top, one page window shown at a time,
// and the page-selected notification on every change of the top page.
#include "dlg_internal.h"

#include <algorithm>

namespace halo::dlg {

namespace {
// Keeps the state of each notebook window in a map keyed by its handle: an ordered list of pages
// plus the id of the top one. Messages arrive through notebookProc, which hands controlProc the
// lookup, create, destroy and message functions. Clicks, inserts, deletes and turn requests all
// change the top page through setTop, which places the page windows, repaints and then notifies.
// Painting and hit testing walk the pages with the same geometry, so the two must stay in step.
struct Page {
    ULONG id = 0;
    std::string tab;
    HWND hwnd = 0;
    USHORT style = 0;
};
struct Book {
    std::vector<Page> pages;
    // Id of the top page; 0 means there is none, as in an empty notebook.
    ULONG top = 0;
    LONG tabCx = 90, tabCy = 25, minorCx = 90, minorCy = 25, buttonCx = 25, buttonCy = 25;
    // Colour table indices, not RGB values; -1 lies outside the table, so painting falls back to
    // its default grey.
    LONG pageColor = -1, majorColor = -1;
};
std::unordered_map<HWND, Book> gBooks;
// One counter serves all notebooks, so a deleted page's id does not come back at once and 0 stays
// free for "no page".
ULONG gNextPageId = 0x10;

// The colours of the default colour table (CLR_ indices 0 to 15).
uint32_t clrRgb(LONG i, uint32_t dflt) {
    static const uint32_t t[16] = {0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF,
                                   0xFFFF00, 0x000000, 0x808080, 0x000080, 0x800000, 0x800080,
                                   0x008000, 0x008080, 0x808000, 0xCCCCCC};
    return i >= 0 && i < 16 ? t[i] : dflt;
}

// The pointer survives inserts of other notebooks into the map, but dies when this one's entry is
// erased.
Book *book(HWND h) {
    auto it = gBooks.find(h);
    return it == gBooks.end() ? nullptr : &it->second;
}

// The result points into the page vector, so an insert or delete makes it stale.
Page *page(Book *b, ULONG id) {
    for (Page &p : b->pages)
        if (p.id == id) return &p;
    return nullptr;
}

// The origin is at the bottom left and the tab strip takes the top. With a 300 by 200 window and
// tabCy 25, the area runs from 4,4 to 296,171. The max calls keep a tiny window from giving a
// negative size.
RECTL pageArea(Wnd *w, Book *b) {
    return RECTL{4, 4, std::max<LONG>(4, w->cx - 4), std::max<LONG>(4, w->cy - b->tabCy - 4)};
}

// tabCx is a minimum: with 90, text 60 wide gets a 90 tab and text 100 wide gets 112. The tilde is
// left out of the measurement.
LONG tabWidth(Book *b, const Page &p) {
    return std::max<LONG>(b->tabCx, textWidth(stripTilde(p.tab).c_str()) + 12);
}

void reparent(Wnd *w, Wnd *np) {
    if (w->parent == np) return;
    // The window is hidden while it still belongs to its old parent; placePages shows it again if
    // its page is on top.
    if (w->style & WS_VISIBLE) setWindowPos(w, 0, 0, 0, 0, 0, SWP_HIDE, false);
    if (Wnd *op = w->parent)
        op->kids.erase(std::remove(op->kids.begin(), op->kids.end(), w), op->kids.end());
    w->parent = np;
    np->kids.push_back(w);
}

void placePages(Wnd *w, Book *b) {
    RECTL a = pageArea(w, b);
    for (Page &p : b->pages) {
        Wnd *pw = wnd(p.hwnd);
        // Skips pages with no live window, and windows that have since been given to another
        // parent, which are no longer the notebook's to move.
        if (!pw || pw->parent != w) continue;
        bool top = p.id == b->top;
        ULONG fl = SWP_MOVE | SWP_SIZE | (top ? SWP_SHOW : SWP_HIDE);
        setWindowPos(pw, HWND_TOP, a.xLeft, a.yBottom, a.xRight - a.xLeft, a.yTop - a.yBottom, fl,
                     false);
    }
}

// Asking for the current top page does nothing and sends no notification. An id of 0 matches no
// page, so every page window is hidden.
void setTop(Wnd *w, Book *b, ULONG id) {
    if (b->top == id) return;
    // Filled in before top changes, since it must carry the old id as well as the new one.
    PAGESELECTNOTIFY psn{w->h, b->top, id};
    b->top = id;
    placePages(w, b);
    repaint(w);
    HaloTranscript("notebook hwnd=0x%X page old=%u new=%u", (unsigned)w->h,
                   (unsigned)psn.ulPageIdCur, (unsigned)psn.ulPageIdNew);
    // Sent last, so that an owner who queries the notebook in response finds the new top page
    // already in place.
    notify(w, BKN_PAGESELECTED, MPFROMP(&psn));
}

// Only next and previous use ref. With pages 16, 17 and 18, next of 17 is 18, while next of 18,
// previous of 16 or an unknown ref gives 0.
ULONG queryId(Book *b, ULONG ref, USHORT order) {
    if (b->pages.empty()) return 0;
    if (order & BKA_TOP) return b->top;
    if (order & BKA_FIRST) return b->pages.front().id;
    if (order & BKA_LAST) return b->pages.back().id;
    for (size_t i = 0; i < b->pages.size(); ++i)
        if (b->pages[i].id == ref) {
            if (order & BKA_NEXT) return i + 1 < b->pages.size() ? b->pages[i + 1].id : 0;
            if (order & BKA_PREV) return i > 0 ? b->pages[i - 1].id : 0;
        }
    return 0;
}
} // namespace

// Accepts the notebook itself or its parent: only direct children are searched, and the first
// notebook among them wins.
HWND notebookIn(HWND h) {
    Wnd *w = wnd(h);
    if (!w) return 0;
    if (book(h)) return h;
    for (Wnd *k : w->kids)
        if (book(k->h)) return k->h;
    return 0;
}

// True means the page exists, even if it was already on top and nothing changed.
bool turnNotebook(HWND h, ULONG id) {
    Wnd *w = wnd(h);
    Book *b = book(h);
    if (!w || !b || !page(b, id)) return false;
    setTop(w, b, id);
    return true;
}

std::string listNotebook(HWND h) {
    Book *b = book(h);
    if (!b) return "";
    std::string out;
    for (Page &p : b->pages) {
        char line[96];
        // Only the bounded part goes through the fixed buffer; the tab text is appended
        // afterwards, so its length does not matter.
        snprintf(line, sizeof line, "    page id=%u window=0x%X%s tab=", (unsigned)p.id,
                 (unsigned)p.hwnd, p.id == b->top ? " top" : "");
        out += line + quote(p.tab) + "\n";
    }
    return out;
}

static void notebookCreated(Wnd *w, Ctl *) {
    gBooks[w->h] = Book{};
}

static void notebookDestroying(HWND h, Book *, std::vector<HWND> &) {
    gBooks.erase(h);
}

// b is null when the window has no entry in the map, so the cases that use it test it first.
static MRESULT notebookMessage(HWND h, Wnd *w, Book *b, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_SIZE:
            if (b) placePages(w, b);
            return 0;
        case WM_PAINT: {
            // The pair brackets no drawing; the fills and frames below go through w instead of
            // this presentation space.
            HPS hps = WinBeginPaint(h, 0, nullptr);
            WinEndPaint(hps);
            if (!b) return 0;
            fillIn(w, RECTL{0, 0, w->cx, w->cy}, 0xC0C0C0);
            RECTL a = pageArea(w, b);
            RECTL edge{a.xLeft - 2, a.yBottom - 2, a.xRight + 2, a.yTop + 2};
            fillIn(w, edge, clrRgb(b->pageColor, 0xE0E0E0));
            frameIn(w, edge, 0x000000);
            LONG x = 4;
            for (Page &p : b->pages) {
                // A page without BKA_MAJOR and without text gets no tab and takes no room. The
                // click loop has to skip the same pages, or clicks would land on the wrong tab.
                if (!(p.style & BKA_MAJOR) && !p.tab.size()) continue;
                LONG tw = tabWidth(b, p);
                bool top = p.id == b->top;
                RECTL t{x, a.yTop + 2, x + tw, std::min<LONG>(w->cy, a.yTop + 2 + b->tabCy)};
                // Tabs behind the top one are drawn 3 lower, so the top tab stands out.
                if (!top) t.yTop -= 3;
                fillIn(w, t, top ? clrRgb(b->majorColor, 0xE0E0E0) : 0xA0A0A0);
                frameIn(w, t, 0x000000);
                // Paints over the border between the top tab and the page, so that the two look
                // joined.
                if (top)
                    fillIn(w, RECTL{t.xLeft + 1, t.yBottom - 1, t.xRight - 1, t.yBottom + 1},
                           clrRgb(b->majorColor, 0xE0E0E0));
                textCentered(w, t, p.tab, 0x000000);
                x += tw + 2;
            }
            return 0;
        }
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK: {
            WinDefWindowProc(h, msg, mp1, mp2);
            // Default processing can destroy the window, so the handle is looked up again before w
            // or b is used.
            if (!wnd(h) || !b) return MRFROMLONG(TRUE);
            // The SHORT casts keep the sign, so a point left of or below the window comes out
            // negative.
            LONG px = (SHORT)SHORT1FROMMP(mp1), py = (SHORT)SHORT2FROMMP(mp1);
            RECTL a = pageArea(w, b);
            if (py < a.yTop + 2) return MRFROMLONG(TRUE);
            LONG x = 4;
            for (Page &p : b->pages) {
                if (!(p.style & BKA_MAJOR) && !p.tab.size()) continue;
                LONG tw = tabWidth(b, p);
                // With two tabs 90 wide, the first takes x 4 to 93 and the second 96 to 185; a
                // click in the gap of 2 selects nothing.
                if (px >= x && px < x + tw) {
                    setTop(w, b, p.id);
                    // Leaving the loop also avoids walking the pages after the notification, when
                    // the owner may have changed them.
                    break;
                }
                x += tw + 2;
            }
            return MRFROMLONG(TRUE);
        }
        case BKM_INSERTPAGE: {
            if (!b) return 0;
            ULONG ref = LONGFROMMP(mp1);
            USHORT style = SHORT1FROMMP(mp2), order = SHORT2FROMMP(mp2);
            size_t at;
            if (order == BKA_LAST || (order == BKA_FIRST && b->pages.empty()))
                at = b->pages.size();
            else if (order == BKA_FIRST)
                at = 0;
            else if (order == BKA_NEXT || order == BKA_PREV) {
                // Only next and previous need a reference page, and an unknown one fails the
                // insert with 0. With pages 16 and 17 and ref 16, next inserts at index 1 and
                // previous at 0.
                auto it = std::find_if(b->pages.begin(), b->pages.end(),
                                       [ref](const Page &p) { return p.id == ref; });
                if (it == b->pages.end()) return 0;
                at = (size_t)(it - b->pages.begin()) + (order == BKA_NEXT ? 1 : 0);
            } else
                return 0;
            Page p;
            p.id = gNextPageId++;
            p.style = style;
            b->pages.insert(b->pages.begin() + (ptrdiff_t)at, p);
            ULONG id = p.id;
            repaint(w);
            // The first page inserted becomes the top page, with a notification; later inserts
            // leave the top alone.
            if (!b->top) setTop(w, b, id);
            return MRFROMLONG(id);
        }
        case BKM_DELETEPAGE: {
            if (!b) return MRFROMLONG(FALSE);
            ULONG id = LONGFROMMP(mp1);
            auto it = std::find_if(b->pages.begin(), b->pages.end(),
                                   [id](const Page &p) { return p.id == id; });
            if (it == b->pages.end()) return MRFROMLONG(FALSE);
            size_t i = (size_t)(it - b->pages.begin());
            // Done before the erase, which invalidates the iterator. The window is only hidden,
            // not destroyed.
            if (Wnd *pw = wnd(it->hwnd); pw && pw->parent == w)
                setWindowPos(pw, 0, 0, 0, 0, 0, SWP_HIDE, false);
            b->pages.erase(it);
            if (b->top == id) {
                // The page that slides into the gap takes over, or else the new last one. From 16,
                // 17, 18, deleting 17 on top gives 18, and deleting 18 on top gives 17. Deleting
                // the only page gives 0.
                ULONG nt = b->pages.empty() ? 0 : b->pages[std::min(i, b->pages.size() - 1)].id;
                b->top = id; // the notification names the page that went
                setTop(w, b, nt);
            }
            repaint(w);
            return MRFROMLONG(TRUE);
        }
        case BKM_QUERYPAGEID:
            return b ? MRFROMLONG(queryId(b, LONGFROMMP(mp1), SHORT1FROMMP(mp2))) : 0;
        case BKM_QUERYPAGECOUNT:
            return MRFROMLONG(b ? b->pages.size() : 0);
        case BKM_SETDIMENSIONS: {
            if (!b) return MRFROMLONG(FALSE);
            LONG cx = SHORT1FROMMP(mp1), cy = SHORT2FROMMP(mp1);
            switch (SHORT1FROMMP(mp2)) {
                case BKA_MAJORTAB:
                    b->tabCx = cx;
                    b->tabCy = cy;
                    break;
                case BKA_MINORTAB:
                    b->minorCx = cx;
                    b->minorCy = cy;
                    break;
                case BKA_PAGEBUTTON:
                    b->buttonCx = cx;
                    b->buttonCy = cy;
                    break;
                default:
                    return MRFROMLONG(FALSE);
            }
            // A new tab height changes the page area, so the page windows have to be fitted again.
            placePages(w, b);
            repaint(w);
            return MRFROMLONG(TRUE);
        }
        case BKM_SETNOTEBOOKCOLORS: {
            if (!b) return MRFROMLONG(FALSE);
            LONG c = LONGFROMMP(mp1);
            switch (LONGFROMMP(mp2)) {
                case BKA_BACKGROUNDPAGECOLORINDEX:
                    b->pageColor = c;
                    break;
                case BKA_BACKGROUNDMAJORCOLORINDEX:
                    b->majorColor = c;
                    break;
                case BKA_BACKGROUNDMINORCOLORINDEX:
                case BKA_FOREGROUNDMAJORCOLORINDEX:
                    break;
                default:
                    return MRFROMLONG(FALSE);
            }
            repaint(w);
            return MRFROMLONG(TRUE);
        }
        case BKM_SETTABTEXT: {
            Page *p = b ? page(b, LONGFROMMP(mp1)) : nullptr;
            if (!p) return MRFROMLONG(FALSE);
            // A null pointer clears the text, which also removes the tab of a page without
            // BKA_MAJOR.
            p->tab = mp2 ? (const char *)mp2 : "";
            repaint(w);
            return MRFROMLONG(TRUE);
        }
        case BKM_SETPAGEWINDOWHWND: {
            Page *p = b ? page(b, LONGFROMMP(mp1)) : nullptr;
            HWND ph = LONGFROMMP(mp2);
            Wnd *pw = ph ? wnd(ph) : nullptr;
            // A handle of 0 is allowed and detaches the page's window. An ancestor of the notebook
            // is refused, since adopting it would make a loop in the window tree.
            if (!p || (ph && (!pw || isAncestor(pw, w)))) return MRFROMLONG(FALSE);
            // The replaced window is hidden but remains a child of the notebook; setting the same
            // window again does not hide it.
            if (Wnd *old = wnd(p->hwnd); old && old != pw && old->parent == w)
                setWindowPos(old, 0, 0, 0, 0, 0, SWP_HIDE, false);
            p->hwnd = ph;
            if (pw) {
                // Must come before placePages, which ignores windows that are not yet children of
                // the notebook.
                reparent(pw, w);
                placePages(w, b);
                publishSurfaces();
            }
            return MRFROMLONG(TRUE);
        }
        case BKM_QUERYPAGEWINDOWHWND: {
            Page *p = b ? page(b, LONGFROMMP(mp1)) : nullptr;
            // The stored handle can outlive its window, so a dead one is reported as 0.
            return MRFROMLONG(p && wnd(p->hwnd) ? p->hwnd : 0);
        }
        case BKM_TURNTOPAGE:
            return MRFROMLONG(turnNotebook(h, LONGFROMMP(mp1)));
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY notebookProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    static const ControlKind<Book> kKind{CK_NOTEBOOK, book, notebookCreated, notebookDestroying,
                                         notebookMessage};
    return controlProc(kKind, h, msg, mp1, mp2);
}

} // namespace halo::dlg

using namespace halo::dlg;

BOOL HaloNotebookTurn(HWND hwnd, ULONG ulPageId) {
    Lock lk;
    HWND nb = notebookIn(hwnd);
    Wnd *w = wnd(nb);
    if (!w) return FALSE;
    auto it = gBooks.find(nb);
    if (it == gBooks.end() || !page(&it->second, ulPageId)) return FALSE;
    // The lambda carries only the handle and the id, not pointers, and turnNotebook looks both up
    // again when it runs. Its result is dropped: TRUE says that the page was found.
    runOnOwner(w, [nb, ulPageId] { turnNotebook(nb, ulPageId); });
    return TRUE;
}
