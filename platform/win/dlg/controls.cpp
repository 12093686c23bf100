// Static text, push buttons, check boxes and entry fields; the class table and drawing helpers
// shared by all controls.
#include "dlg_internal.h"

#include <algorithm>
#include <cstring>

namespace halo::dlg {

namespace {
// Owns the state of the controls. The map holds unique_ptrs, so a pointer from ctl() survives
// later inserts and goes stale only when dropCtl() erases the handle or newCtl() replaces its
// entry.
std::unordered_map<HWND, std::unique_ptr<Ctl>> gCtls;

const uint32_t kFace = 0xC0C0C0, kText = 0x000000, kGray = 0x808080, kWhite = 0xFFFFFF;

// Puts the baseline where text stands centred in a strip cy high. y grows upward, so the descent
// is added to the lower margin: height 16 and descent 4 in a strip of 24 give (24 - 16) / 2 + 4 =
// 8.
LONG baseline(LONG cy) {
    LONG desc = 0;
    LONG h = textHeight(&desc);
    return (cy - h) / 2 + desc;
}

bool disabled(Wnd *w) {
    return w->style & WS_DISABLED;
}

// Begin and end only mark the window's update region as painted, so that WM_PAINT does not keep
// coming. The space is not drawn in: the handlers draw afterwards through fillIn and textIn.
void paintBegin(HWND h) {
    HPS hps = WinBeginPaint(h, 0, nullptr);
    WinEndPaint(hps);
}
} // namespace

// Null for a window that is no control; dialog.cpp relies on this to tell controls from other
// children.
Ctl *ctl(HWND h) {
    auto it = gCtls.find(h);
    return it == gCtls.end() ? nullptr : it->second.get();
}

Ctl *newCtl(HWND h, ULONG kind) {
    auto c = std::make_unique<Ctl>();
    c->kind = kind;
    Ctl *p = c.get();
    gCtls[h] = std::move(c);
    return p;
}

void dropCtl(HWND h) {
    gCtls.erase(h);
}

// Takes r relative to the window's lower left corner and clips to what shows of the window. With
// the origin at (100, 50), the rectangle {0, 0, 10, 8} fills {100, 50, 110, 58} on the screen.
void fillIn(Wnd *w, const RECTL &r, uint32_t rgb) {
    POINTL o = screenOrigin(w);
    RECTL s{o.x + r.xLeft, o.y + r.yBottom, o.x + r.xRight, o.y + r.yTop};
    fillScreen(visibleRegion(w), s, colorIndex(rgb));
}

// The edges lie inside r. xRight and yTop are exclusive, so for {0, 0, 10, 8} the right edge is
// column 9 and the top edge row 7.
void frameIn(Wnd *w, const RECTL &r, uint32_t rgb) {
    fillIn(w, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, rgb);
    fillIn(w, RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop}, rgb);
    fillIn(w, RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, rgb);
    fillIn(w, RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop}, rgb);
}

void textIn(Wnd *w, LONG x, LONG y, const std::string &t, uint32_t rgb) {
    if (!t.empty() && isVisible(w)) textDraw(w->h, x, y, t.c_str(), rgb);
}

// Measures after the tildes are out, or the mark would push the text off centre. Text wider than r
// sticks out equally on both sides.
void textCentered(Wnd *w, const RECTL &r, const std::string &t, uint32_t rgb) {
    std::string s = stripTilde(t);
    LONG tw = textWidth(s.c_str());
    textIn(w, r.xLeft + (r.xRight - r.xLeft - tw) / 2, r.yBottom + baseline(r.yTop - r.yBottom), s,
           rgb);
}

// Drops every tilde, with no escape for a literal one: "~Save" gives "Save" and "a~~b" gives "ab".
std::string stripTilde(const std::string &t) {
    std::string o;
    for (char c : t)
        if (c != '~') o += c;
    return o;
}

void repaint(Wnd *w) {
    if (w && isVisible(w)) invalidateWnd(w, visibleRegion(w), true);
}

// The message is sent, not posted, so the owner's handler runs before this returns and may change
// or destroy w. Callers therefore finish their own updates first and do not touch w afterwards.
MRESULT notify(Wnd *w, USHORT code, MPARAM mp2) {
    if (!w || !w->owner || w->owner->dead) return 0;
    return send(w->owner, WM_CONTROL, MPFROM2SHORT(w->id, code), mp2);
}

// --- static text ---------------------------------------------------------------------------------

static MRESULT staticMessage(HWND h, Wnd *w, Ctl *, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT:
            paintBegin(h);
            // Filling the whole window first wipes out the old text, which may have been longer.
            fillIn(w, RECTL{0, 0, w->cx, w->cy}, kFace);
            textIn(w, 0, baseline(w->cy), stripTilde(w->text), disabled(w) ? kGray : kText);
            return 0;
        // Nothing is stored here: painting reads w->text afresh, so a new text needs only a
        // repaint.
        case WM_SETWINDOWPARAMS:
            repaint(w);
            return MRFROMLONG(TRUE);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
            // Clicks on labels reach the dialog, which activates.
            return WinDefWindowProc(h, msg, mp1, mp2);
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY staticProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    static const ControlKind<Ctl> kKind{CK_STATIC, nullptr, nullptr, nullptr, staticMessage};
    return controlProc(kKind, h, msg, mp1, mp2);
}

// --- push buttons and check boxes ---------------------------------------------------------------

static bool isCheck(Wnd *w) {
    // The low four bits hold one button type as a number, not as flags, so they are compared
    // whole. BS_DEFAULT lies outside them and is tested as a bit.
    ULONG s = w->style & 0x000F;
    return s == BS_CHECKBOX || s == BS_AUTOCHECKBOX;
}

// Shared end of a mouse release, the space bar and BM_CLICK. The disabled test stands here because
// BM_CLICK arrives without one.
static void click(Wnd *w) {
    Ctl *c = ctl(w->h);
    if (!c || disabled(w)) return;
    if (isCheck(w)) {
        // Only the automatic kind changes its own mark; with BS_CHECKBOX the owner does it through
        // BM_SETCHECK. The change comes before BN_CLICKED, so an owner that asks BM_QUERYCHECK in
        // its handler gets the new state.
        if ((w->style & 0x000F) == BS_AUTOCHECKBOX) c->checked = !c->checked;
        repaint(w);
        notify(w, BN_CLICKED, MPFROMLONG(w->h));
        return;
    }
    // A push button's command goes to its owner, the dialog.
    if (w->owner && !w->owner->dead)
        post(w->owner, WM_COMMAND, MPFROMLONG(w->id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

static MRESULT buttonMessage(HWND h, Wnd *w, Ctl *c, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT: {
            paintBegin(h);
            if (!c) return 0;
            RECTL r{0, 0, w->cx, w->cy};
            uint32_t tc = disabled(w) ? kGray : kText;
            if (isCheck(w)) {
                fillIn(w, r, kFace);
                // The box is 12 pixels square, or less in a lower window, and centred in height:
                // with cy 20 it runs from y 4 to 16. The mark is inset by 3, which leaves a square
                // of 6.
                LONG bs = std::min<LONG>(12, w->cy);
                RECTL box{0, (w->cy - bs) / 2, bs, (w->cy - bs) / 2 + bs};
                fillIn(w, box, kWhite);
                frameIn(w, box, kText);
                if (c->checked)
                    fillIn(w, RECTL{box.xLeft + 3, box.yBottom + 3, box.xRight - 3, box.yTop - 3},
                           kText);
                textIn(w, bs + 4, baseline(w->cy), stripTilde(w->text), tc);
            } else {
                fillIn(w, r, c->pressed ? kGray : 0xE0E0E0);
                frameIn(w, r, kText);
                // The default ring lies directly inside the border and makes it two pixels thick.
                // The focus ring starts at 3, so one pixel of face separates the two.
                if (w->style & BS_DEFAULT) frameIn(w, RECTL{1, 1, w->cx - 1, w->cy - 1}, kText);
                if (globals().focus == h) frameIn(w, RECTL{3, 3, w->cx - 3, w->cy - 3}, kGray);
                textCentered(w, r, w->text, tc);
            }
            return 0;
        }
        case WM_SETWINDOWPARAMS:
        case WM_ENABLE:
            repaint(w);
            return MRFROMLONG(TRUE);
        // Comes on both gain and loss of the focus. The ring is drawn from globals().focus at
        // paint time, so neither case needs state of its own.
        case WM_SETFOCUS:
            repaint(w);
            return 0;
        case BM_CLICK:
            click(w);
            return 0;
        case BM_QUERYCHECK:
            return MRFROMLONG(c && c->checked ? 1 : 0);
        case BM_SETCHECK: {
            // Answers the state before the change. No BN_CLICKED goes out, so an owner may set the
            // mark from its BN_CLICKED handler without calling itself again.
            ULONG old = c && c->checked ? 1 : 0;
            if (c) c->checked = SHORT1FROMMP(mp1) != 0;
            repaint(w);
            return MRFROMLONG(old);
        }
        case BM_QUERYHILITE:
            return MRFROMLONG(c && c->pressed);
        case BM_SETHILITE:
            // Changes the look only; the command comes from click().
            if (c) c->pressed = SHORT1FROMMP(mp1) != 0;
            repaint(w);
            return 0;
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
            WinDefWindowProc(h, msg, mp1, mp2); // activates the dialog
            // Activation can run dialog code that destroys this button. The handle is looked up
            // before w is read, and the order of the two tests matters for that.
            if (!wnd(h) || disabled(w)) return MRFROMLONG(TRUE);
            if (c) c->pressed = true;
            setFocus(w);
            // With the capture the release comes here even when the mouse has left the button, so
            // the pressed look cannot stick.
            globals().capture = h;
            repaint(w);
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP: {
            if (globals().capture == h) globals().capture = 0;
            // The press is remembered before it is cleared. A click needs both a press that began
            // on this button and a release inside it; dragging off cancels.
            bool was = c && c->pressed;
            if (c) c->pressed = false;
            repaint(w);
            // The halves are signed: under capture a release five pixels left of the button
            // arrives as 0xFFFB and must read as -5, not 65531, to fail the range test properly.
            LONG x = (SHORT)SHORT1FROMMP(mp1), y = (SHORT)SHORT2FROMMP(mp1);
            if (was && x >= 0 && y >= 0 && x < w->cx && y < w->cy) click(w);
            return MRFROMLONG(TRUE);
        }
        case WM_CHAR: {
            ULONG fs = SHORT1FROMMP(mp1);
            // Acts when the space bar goes down; its release and the other keys go to the default
            // procedure.
            if (!(fs & KC_KEYUP) && (fs & KC_VIRTUALKEY) && SHORT2FROMMP(mp2) == VK_SPACE) {
                click(w);
                return MRFROMLONG(TRUE);
            }
            return WinDefWindowProc(h, msg, mp1, mp2);
        }
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY buttonProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    static const ControlKind<Ctl> kKind{CK_BUTTON, ctl, nullptr, nullptr, buttonMessage};
    return controlProc(kKind, h, msg, mp1, mp2);
}

// --- entry fields --------------------------------------------------------------------------------

static void entryCreated(Wnd *w, Ctl *c) {
    // The cursor starts behind the initial text, so typing appends to it.
    c->cursor = (LONG)w->text.size();
}

static MRESULT entryMessage(HWND h, Wnd *w, Ctl *c, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
        case WM_PAINT: {
            paintBegin(h);
            if (!c) return 0;
            RECTL r{0, 0, w->cx, w->cy};
            fillIn(w, r, disabled(w) ? kFace : kWhite);
            frameIn(w, r, kGray);
            // Tildes stay in here, unlike in labels: they are part of what the user typed.
            textIn(w, 3, baseline(w->cy), w->text, disabled(w) ? kGray : kText);
            if (globals().focus == h) {
                std::string before =
                    w->text.substr(0, (size_t)std::clamp<LONG>(c->cursor, 0, (LONG)w->text.size()));
                // The caret stands behind the text before the cursor; 3 is the left margin at
                // which the text is drawn. The cursor is clamped for this because the text can be
                // replaced from outside without moving it.
                LONG x = 3 + (before.empty() ? 0 : textWidth(before.c_str()));
                fillIn(w, RECTL{x, 3, x + 1, w->cy - 3}, kText);
            }
            return 0;
        }
        case WM_SETFOCUS:
            repaint(w);
            notify(w, SHORT1FROMMP(mp2) ? EN_SETFOCUS : EN_KILLFOCUS, MPFROMLONG(h));
            return 0;
        case WM_ENABLE:
        case WM_SETWINDOWPARAMS:
            repaint(w);
            return MRFROMLONG(TRUE);
        case EM_SETTEXTLIMIT: {
            if (!c) return MRFROMLONG(FALSE);
            // Read as signed, so 0x8000 and above are refused as negative. Zero is accepted and
            // stops typing altogether.
            LONG n = (SHORT)SHORT1FROMMP(mp1);
            if (n < 0) return MRFROMLONG(FALSE);
            c->limit = n;
            // Text already too long is cut at once: "abcdef" with a limit of 4 becomes "abcd" and
            // a cursor at 6 goes to 4. This neither sets changed nor sends EN_CHANGE.
            if ((LONG)w->text.size() > n) {
                w->text.resize((size_t)n);
                c->cursor = std::min(c->cursor, n);
                repaint(w);
            }
            return MRFROMLONG(TRUE);
        }
        case EM_QUERYTEXTLIMIT:
            return MRFROMLONG(c ? c->limit : 0);
        case EM_QUERYCHANGED: {
            // Asking clears the flag, so the answer covers the time since the last query. Typing
            // and deleting set it; a text set by the program does not pass through here.
            bool ch = c && c->changed;
            if (c) c->changed = false;
            return MRFROMLONG(ch);
        }
        case EM_QUERYSEL:
            // There is no selected range, so both ends are the cursor.
            return MPFROM2SHORT(c ? c->cursor : 0, c ? c->cursor : 0);
        case EM_SETSEL:
            // The first position becomes the cursor, held within the text: with five characters 99
            // gives 5 and -1 gives 0.
            if (c) c->cursor = std::clamp<LONG>((SHORT)SHORT1FROMMP(mp1), 0, (LONG)w->text.size());
            repaint(w);
            return MRFROMLONG(TRUE);
        case WM_BUTTON1DOWN:
        case WM_BUTTON1DBLCLK:
            WinDefWindowProc(h, msg, mp1, mp2);
            if (wnd(h) && !disabled(w)) setFocus(w);
            return MRFROMLONG(TRUE);
        case WM_CHAR: {
            ULONG fs = SHORT1FROMMP(mp1);
            if (!c || (fs & KC_KEYUP) || disabled(w)) return WinDefWindowProc(h, msg, mp1, mp2);
            USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
            LONG len = (LONG)w->text.size();
            // The text may have become shorter since the last key. Both erase and insert throw for
            // a position past the end, so the cursor is brought back in range before use.
            c->cursor = std::clamp<LONG>(c->cursor, 0, len);
            // A read-only field still lets the cursor move; keys that would change the text are
            // swallowed without effect.
            bool readOnly = w->style & ES_READONLY;
            if (fs & KC_VIRTUALKEY) {
                switch (vk) {
                    case VK_LEFT:
                        c->cursor = std::max<LONG>(0, c->cursor - 1);
                        repaint(w);
                        return MRFROMLONG(TRUE);
                    case VK_RIGHT:
                        c->cursor = std::min(len, c->cursor + 1);
                        repaint(w);
                        return MRFROMLONG(TRUE);
                    case VK_HOME:
                        c->cursor = 0;
                        repaint(w);
                        return MRFROMLONG(TRUE);
                    case VK_END:
                        c->cursor = len;
                        repaint(w);
                        return MRFROMLONG(TRUE);
                    case VK_BACKSPACE:
                    case VK_DELETE: {
                        if (readOnly) return MRFROMLONG(TRUE);
                        // With "abc" and the cursor at 2, Backspace removes index 1 and leaves the
                        // cursor at 1; Delete removes index 2 and leaves it at 2. Backspace at the
                        // start gives -1 and Delete at the end gives len, and both are swallowed.
                        LONG at = vk == VK_BACKSPACE ? c->cursor - 1 : c->cursor;
                        if (at < 0 || at >= len) return MRFROMLONG(TRUE);
                        w->text.erase((size_t)at, 1);
                        c->cursor = at;
                        c->changed = true;
                        repaint(w);
                        notify(w, EN_CHANGE, MPFROMLONG(h));
                        return MRFROMLONG(TRUE);
                    }
                    case VK_SPACE:
                        break; // typed below
                    default:
                        // Enter, Tab, Esc and the like are the dialog's.
                        return WinDefWindowProc(h, msg, mp1, mp2);
                }
            }
            // The text holds bytes: a wider code would be cut to its low byte (maybe a control).
            if (!(fs & KC_CHAR) || ch < 0x20 || ch == 0x7F || ch > 0xFF ||
                (fs & (KC_CTRL | KC_ALT)))
                return WinDefWindowProc(h, msg, mp1, mp2);
            if (readOnly) return MRFROMLONG(TRUE);
            // At the limit the character is dropped and the owner told. The test is >= because a
            // text set from outside may exceed the limit.
            if (len >= c->limit) {
                notify(w, EN_OVERFLOW, MPFROMLONG(h));
                return MRFROMLONG(TRUE);
            }
            w->text.insert((size_t)c->cursor, 1, (char)ch);
            c->cursor++;
            c->changed = true;
            repaint(w);
            // Sent last, when text, cursor and flag agree, since the owner may read or replace the
            // text in its handler.
            notify(w, EN_CHANGE, MPFROMLONG(h));
            return MRFROMLONG(TRUE);
        }
        default:
            return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY entryProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
    static const ControlKind<Ctl> kKind{CK_ENTRY, ctl, entryCreated, nullptr, entryMessage};
    return controlProc(kKind, h, msg, mp1, mp2);
}

// Entries are keyed by class name, so a second call writes the same values over the first. A
// further control kind needs its row here.
void registerClasses() {
    struct {
        PCSZ name;
        PFNWP proc;
    } table[] = {{WC_STATIC, staticProc},
                 {WC_BUTTON, buttonProc},
                 {WC_ENTRYFIELD, entryProc},
                 {WC_NOTEBOOK, notebookProc},
                 {WC_MENU, menuProc}};
    for (auto &t : table) {
        WndClass &c = globals().classes[t.name];
        c.name = t.name;
        c.proc = t.proc;
        c.style = 0;
        c.cbWords = 16;
    }
}

} // namespace halo::dlg
