// Message boxes: drawn on the desktop, modal for the calling thread, answered by the pointer,
// the keyboard, the control channel, or at once with HALO_BOX_AUTOANSWER=1.
#include "win_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace halo::win {

namespace {
// Runs message boxes from the choice of buttons to the returned MBID_ value. WinMessageBox fills a
// BoxData and either answers it at once with the default button or copies it to the heap, hangs it
// on a desktop window and waits in modalLoop. Pointer, keyboard, close and control-channel answers
// all go through answerBox, which sets result and done and posts a message so that the waiting
// loop tests done again. The window procedure and the control functions reach the shared BoxData
// through data(), under the platform lock. WinMessageBox alone frees it, after detaching it from
// the window.
struct BoxData {
    std::string title, text;
    ULONG style = 0, id = 0;
    HWND owner = 0;
    std::vector<ULONG> buttons; // MBID_ values, left to right
    size_t def = 0;
    ULONG result = 0;
    bool done = false;
    int pressed = -1;
};

// Labels serve both for drawing and for the listing sent to the control channel; an id without a
// label gives "?" rather than null, so callers can use the result unchecked.
const char *buttonName(ULONG id) {
    switch (id) {
        case MBID_OK:
            return "OK";
        case MBID_CANCEL:
            return "Cancel";
        case MBID_ABORT:
            return "Abort";
        case MBID_RETRY:
            return "Retry";
        case MBID_IGNORE:
            return "Ignore";
        case MBID_YES:
            return "Yes";
        case MBID_NO:
            return "No";
        case MBID_HELP:
            return "Help";
        case MBID_ENTER:
            return "Enter";
    }
    return "?";
}

// The low four bits of the style select the set, and a value without a case gets a single OK, so
// the list is never empty and indexing it with def is valid.
std::vector<ULONG> buttonsOf(ULONG style) {
    std::vector<ULONG> b;
    switch (style & 0x000F) {
        case MB_OKCANCEL:
            b = {MBID_OK, MBID_CANCEL};
            break;
        case MB_RETRYCANCEL:
            b = {MBID_RETRY, MBID_CANCEL};
            break;
        case MB_ABORTRETRYIGNORE:
            b = {MBID_ABORT, MBID_RETRY, MBID_IGNORE};
            break;
        case MB_YESNO:
            b = {MBID_YES, MBID_NO};
            break;
        case MB_YESNOCANCEL:
            b = {MBID_YES, MBID_NO, MBID_CANCEL};
            break;
        case MB_CANCEL:
            b = {MBID_CANCEL};
            break;
        case MB_ENTER:
            b = {MBID_ENTER};
            break;
        case MB_ENTERCANCEL:
            b = {MBID_ENTER, MBID_CANCEL};
            break;
        default:
            b = {MBID_OK};
            break;
    }
    // Help must stay last: defaultOf leaves it out by taking one off the count.
    if (style & MB_HELP) b.push_back(MBID_HELP);
    return b;
}

// Turns the default-button bits into an index, held to the buttons that can end the box.
// MB_OKCANCEL with MB_DEFBUTTON3 asks for index 2, but two buttons answer, so min(2, 1) gives 1,
// Cancel. MB_OK with MB_HELP and MB_DEFBUTTON2 gives min(1, 0), so OK and not Help.
size_t defaultOf(ULONG style, const std::vector<ULONG> &b) {
    size_t d = (style & MB_DEFBUTTON3) ? 2 : (style & MB_DEFBUTTON2) ? 1 : 0;
    size_t answerable = b.size() - ((style & MB_HELP) ? 1 : 0);
    return std::min(d, answerable ? answerable - 1 : 0);
}

// Reads result, so call it after the answer has been stored.
void note(const BoxData &d, const char *how) {
    HaloTranscript("box id=%u style=0x%X title=%s text=%s answer=%u by=%s", (unsigned)d.id,
                   (unsigned)d.style, quote(d.title).c_str(), quote(d.text).c_str(),
                   (unsigned)d.result, how);
}

// Null for a null window, another kind of window, or a box whose extra is not set. WinMessageBox
// relies on the last case while it creates and destroys the window.
BoxData *data(Wnd *w) {
    return w && w->kind == WK_BOX ? (BoxData *)w->extra : nullptr;
}

const LONG kButtonW = 72, kButtonH = 24, kGap = 10, kLineH = 16;

// Screen rectangle of button i, with the row centred and kGap above the bottom edge. In a box 300
// wide with two buttons, total is 2 * 72 + 10 = 154, so they start at 73 and 155 from the left.
// Drawing and hit testing share this, so a click matches what is shown.
RECTL buttonRect(Wnd *w, size_t i) {
    BoxData *d = data(w);
    RECTL r = screenRect(w);
    LONG n = (LONG)d->buttons.size();
    LONG total = n * kButtonW + (n - 1) * kGap;
    LONG x0 = r.xLeft + (w->cx - total) / 2 + (LONG)i * (kButtonW + kGap);
    return RECTL{x0, r.yBottom + kGap, x0 + kButtonW, r.yBottom + kGap + kButtonH};
}

std::vector<std::string> lines(const std::string &t) {
    std::vector<std::string> out;
    size_t s = 0;
    for (;;) {
        size_t e = t.find('\n', s);
        // With no further newline e is npos, and substr then takes the rest of the text. An empty
        // text still yields one empty line, and trailing empty lines are dropped below, so "a\n\n"
        // counts as one line.
        out.push_back(t.substr(s, e == std::string::npos ? e : e - s));
        if (e == std::string::npos) break;
        s = e + 1;
    }
    while (out.size() > 1 && out.back().empty()) out.pop_back();
    return out;
}

// The text's lines, each broken at blanks so that it fits maxW pels; a word wider than that
// stands alone on its line.
std::vector<std::string> wrappedLines(const std::string &t, LONG maxW) {
    std::vector<std::string> out;
    for (const std::string &l : lines(t)) {
        // A line that fits keeps its blanks exactly; only a line that must be broken is rebuilt
        // word by word, which drops its leading blanks.
        if (textWidth(l.c_str()) <= maxW) {
            out.push_back(l);
            continue;
        }
        std::string cur;
        size_t i = 0;
        while (i < l.size()) {
            size_t e = l.find(' ', i);
            if (e == std::string::npos) e = l.size();
            std::string word = l.substr(i, e - i);
            std::string next = cur.empty() ? word : cur + " " + word;
            // The test on cur lets an overlong first word through, as breaking before it would
            // only add an empty line. If "aa bb" fits and "aa bb cc" does not, "aa bb" is put out
            // and cur starts again with "cc".
            if (!cur.empty() && textWidth(next.c_str()) > maxW) {
                out.push_back(cur);
                cur = word;
            } else {
                cur = next;
            }
            i = e + 1;
        }
        out.push_back(cur);
    }
    return out;
}
} // namespace

// A box or dialog waits for an answer from someone: say once when nobody can give one.
void warnIfNobodyAnswers() {
    static std::atomic<bool> warned{false};
    // The exchange comes last, so the flag is set only when the warning is really printed. A call
    // made while someone can answer does not use it up.
    if (controlListening() || liveViewRunning() || warned.exchange(true)) return;
    fprintf(stderr, "halo: nobody can see or drive this desktop, so its boxes wait for ever: set "
                    "HALO_CONTROL=/path/to/socket (driven by haloctl) or "
                    "HALO_VIEW=vnc:127.0.0.1:5901 (a VNC viewer); HALO_BOX_AUTOANSWER=1 answers "
                    "message boxes with their default button\n");
}

// Dispatches the queue's messages until done() is true; false means that a quit message ended the
// wait. done() is tested between messages only, so whoever makes it true must also post something
// to this queue.
bool modalLoop(Queue *q, const std::function<bool()> &done) {
    warnIfNobodyAnswers();
    q->modal++;
    QMSG m{};
    bool quit = false;
    while (!done()) {
        if (!WinGetMsg(q->hab, &m, 0, 0, 0)) {
            quit = true;
            break;
        }
        WinDispatchMsg(q->hab, &m);
    }
    q->modal--;
    // The quit was taken off the queue here but is meant for the outer loop too, so it is put
    // back, after the modal count has been lowered.
    if (quit) repostQuit(q, m);
    return !quit;
}

// The first visible, unanswered box in the desktop's child order, or null. An answered box whose
// thread has not yet destroyed it is passed over, so a second control answer cannot land on it.
Wnd *topBox() {
    for (Wnd *k : globals().desktop->kids)
        if (k->kind == WK_BOX && (k->style & WS_VISIBLE) && data(k) && !data(k)->done) return k;
    return nullptr;
}

// True means that the button was accepted, not that the box is finished: Help notifies the owner
// and leaves done false. Callers therefore test done before they write the answer to the
// transcript.
bool answerBox(Wnd *box, ULONG mbid) {
    BoxData *d = data(box);
    if (!d || d->done) return false;
    // An answer must match a button of the box, so Esc or a close request does nothing on a box
    // without Cancel, such as Yes/No.
    if (std::find(d->buttons.begin(), d->buttons.end(), mbid) == d->buttons.end()) return false;
    if (mbid == MBID_HELP) {
        if (Wnd *o = wnd(d->owner)) post(o, WM_HELP, 0, 0);
        return true;
    }
    d->result = mbid;
    d->done = true;
    post(box, WM_NULL, 0, 0); // lets the box's loop see the answer
    return true;
}

// One line for each unanswered box, shown or not. The default named is the current one, which the
// Tab and arrow keys may have moved.
std::string listBoxes() {
    std::string out;
    for (Wnd *k : globals().desktop->kids) {
        BoxData *d = data(k);
        if (!d || d->done) continue;
        std::string b;
        for (ULONG id : d->buttons) b += (b.empty() ? "" : ",") + std::string(buttonName(id));
        // Holds just the numbers and at most four short button names; title and text can be of any
        // length, so they are appended to the string instead.
        char line[128];
        snprintf(line, sizeof line, "hwnd=0x%X id=%u style=0x%X default=%s buttons=%s ",
                 (unsigned)k->h, (unsigned)d->id, (unsigned)d->style,
                 buttonName(d->buttons[d->def]), b.c_str());
        out += line + std::string("title=") + quote(d->title) + " text=" + quote(d->text) + "\n";
    }
    return out;
}

// Fills are in screen coordinates and go straight to the frame buffer, while textDraw wants window
// coordinates, hence the two kinds of arithmetic below.
void drawBox(Wnd *w, HPS) {
    BoxData *d = data(w);
    Region clip = visibleRegion(w);
    if (!d || clip.Empty()) return;
    RECTL r = screenRect(w);
    const LONG *sv = globals().sysValues;
    LONG th = sv[SV_CYTITLEBAR];
    fillScreen(clip, r, colorIndex(0xC0C0C0));
    uint8_t dk = colorIndex(0);
    fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 2}, dk);
    fillScreen(clip, RECTL{r.xLeft, r.yTop - 2, r.xRight, r.yTop}, dk);
    fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xLeft + 2, r.yTop}, dk);
    fillScreen(clip, RECTL{r.xRight - 2, r.yBottom, r.xRight, r.yTop}, dk);
    RECTL title{r.xLeft + 3, r.yTop - 3 - th, r.xRight - 3, r.yTop - 3};
    fillScreen(clip, title, colorIndex(globals().active == w->h ? 0x000080 : 0x808080));
    LONG desc = 0;
    LONG h = textHeight(&desc);
    // Baseline of the title: the bar's bottom, plus half the spare height, plus the descent. With
    // th 20, h 14 and desc 3 that is cy - 23 + 3 + 3 = cy - 17.
    textDraw(w->h, 8, w->cy - 3 - th + (th - h) / 2 + desc, d->title.c_str(), 0xFFFFFF);
    LONG y = w->cy - 3 - th - kGap - kLineH;
    // The width must match the cx - 32 used by WinMessageBox, which counted the lines to get the
    // height. It leaves 16 pels on either side.
    for (const std::string &l : wrappedLines(d->text, w->cx - 32)) {
        textDraw(w->h, 16, y + desc, l.c_str(), 0);
        y -= kLineH;
    }
    for (size_t i = 0; i < d->buttons.size(); ++i) {
        RECTL b = buttonRect(w, i);
        bool down = d->pressed == (int)i;
        // The full rectangle gives the outline, black for the default button, and the inner fill
        // then leaves one pel of it showing.
        fillScreen(clip, b, colorIndex(i == d->def ? 0x000000 : 0x808080));
        RECTL in{b.xLeft + 1, b.yBottom + 1, b.xRight - 1, b.yTop - 1};
        fillScreen(clip, in, colorIndex(down ? 0xA0A0A0 : 0xE0E0E0));
        const char *name = buttonName(d->buttons[i]);
        LONG tw = textWidth(name);
        textDraw(w->h, b.xLeft - r.xLeft + (kButtonW - tw) / 2,
                 b.yBottom - r.yBottom + (kButtonH - h) / 2 + desc, name, 0);
    }
}

MRESULT EXPENTRY boxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Lock lk;
    Wnd *w = wnd(hwnd);
    BoxData *d = data(w);
    // Messages that arrive while the window is being created or destroyed find no BoxData and get
    // the default handling.
    if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    auto hitButton = [&](MPARAM mp) -> int {
        POINTL o = screenOrigin(w);
        // The casts to SHORT keep the sign: with the capture held, the pointer can be left of or
        // below the window, and 0xFFFB must read as -5.
        LONG sx = o.x + (SHORT)SHORT1FROMMP(mp), sy = o.y + (SHORT)SHORT2FROMMP(mp);
        for (size_t i = 0; i < d->buttons.size(); ++i) {
            RECTL b = buttonRect(w, i);
            if (sx >= b.xLeft && sx < b.xRight && sy >= b.yBottom && sy < b.yTop) return (int)i;
        }
        return -1;
    };
    switch (msg) {
        case WM_PAINT: {
            HPS hps = WinBeginPaint(hwnd, 0, nullptr);
            drawBox(w, hps);
            WinEndPaint(hps);
            return 0;
        }
        case WM_BUTTON1DOWN:
        // The second press of a fast double click counts as a press of its own, so it is not lost.
        case WM_BUTTON1DBLCLK:
            d->pressed = hitButton(mp1);
            if (d->pressed >= 0) {
                // The capture brings the release here even when the pointer has left the box, so
                // the button does not stay drawn as pressed.
                globals().capture = hwnd;
                invalidateWnd(w, visibleRegion(w), false);
            }
            return MRFROMLONG(TRUE);
        case WM_BUTTON1UP: {
            int was = d->pressed;
            d->pressed = -1;
            if (globals().capture == hwnd) globals().capture = 0;
            if (was >= 0) {
                invalidateWnd(w, visibleRegion(w), false);
                // The release must be on the button that was pressed; sliding off before letting
                // go cancels the click.
                if (hitButton(mp1) == was && answerBox(w, d->buttons[was]) && d->done)
                    note(*d, "pointer");
            }
            return MRFROMLONG(TRUE);
        }
        case WM_CHAR: {
            ULONG fs = SHORT1FROMMP(mp1);
            if (fs & KC_KEYUP) return MRFROMLONG(TRUE);
            USHORT vk = SHORT2FROMMP(mp2);
            if ((fs & KC_VIRTUALKEY) && (vk == VK_NEWLINE || vk == VK_ENTER || vk == VK_SPACE)) {
                if (answerBox(w, d->buttons[d->def]) && d->done) note(*d, "keyboard");
            } else if ((fs & KC_VIRTUALKEY) && vk == VK_ESC) {
                if (answerBox(w, MBID_CANCEL) && d->done) note(*d, "keyboard");
            } else if ((fs & KC_VIRTUALKEY) && (vk == VK_TAB || vk == VK_RIGHT || vk == VK_LEFT)) {
                size_t n = d->buttons.size();
                // Going left adds n - 1, as the unsigned index would wrap below zero: with three
                // buttons, 0 becomes (0 + 2) % 3 = 2. Help takes part in the round, so it can
                // become the default here.
                d->def = vk == VK_LEFT ? (d->def + n - 1) % n : (d->def + 1) % n;
                invalidateWnd(w, visibleRegion(w), false);
            }
            return MRFROMLONG(TRUE);
        }
        case WM_CLOSE:
            if (answerBox(w, MBID_CANCEL) && d->done) note(*d, "close");
            return 0;
        default:
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace halo::win

using namespace halo::win;

BOOL HaloAnswerMessageBox(ULONG mbid) {
    // Held from finding the box to noting the answer, so that the box's own thread cannot free the
    // BoxData in between.
    Lock lk;
    Wnd *b = topBox();
    BoxData *d = data(b);
    if (!d || !answerBox(b, mbid)) return FALSE;
    if (d->done) note(*d, "control");
    return TRUE;
}

ULONG APIENTRY WinMessageBox(HWND, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                             ULONG flStyle) {
    Lock lk;
    ensureInit();
    BoxData d;
    d.title = pszCaption ? pszCaption : "";
    d.text = pszText ? pszText : "";
    d.style = flStyle;
    d.id = idWindow;
    d.owner = hwndOwner;
    d.buttons = buttonsOf(flStyle);
    d.def = defaultOf(flStyle, d.buttons);
    const char *aa = getenv("HALO_BOX_AUTOANSWER");
    Queue *q = currentQueue();
    // Decided before any window exists, so these answers need no screen space and never enter
    // modalLoop.
    if ((aa && !strcmp(aa, "1")) || !q) {
        // Without a message queue nobody could answer; the default button answers at once.
        d.result = d.buttons[d.def];
        note(d, q ? "auto" : "noqueue");
        return d.result;
    }
    Globals &g = globals();
    LONG textW = textWidth(d.title.c_str()) + 40;
    for (auto &l : lines(d.text)) textW = std::max<LONG>(textW, textWidth(l.c_str()) + 32);
    LONG n = (LONG)d.buttons.size();
    LONG cx =
        std::clamp<LONG>(std::max<LONG>(textW, n * (kButtonW + kGap) + kGap), 240, g.screenCx - 20);
    // Lines too long for the screen are broken, as they will be drawn.
    auto ls = wrappedLines(d.text, cx - 32);
    // Adds up what drawBox lays out: title bar, borders, gaps, lines and buttons. A title bar of
    // 20 and two lines give 20 + 6 + 20 + 32 + 24 + 20 = 122.
    LONG cy = std::min<LONG>(g.sysValues[SV_CYTITLEBAR] + 6 + 2 * kGap + (LONG)ls.size() * kLineH +
                                 kButtonH + 2 * kGap,
                             g.screenCy - 20);
    // Kept as a handle, since that window may be destroyed while the loop runs.
    HWND prevActive = g.active;
    auto *bd = new BoxData(d);
    Wnd *w =
        createWindow(g.desktop, "#32767", d.title.c_str(), 0, (g.screenCx - cx) / 2,
                     (g.screenCy - cy) / 2, cx, cy, wnd(hwndOwner), HWND_TOP, idWindow, nullptr);
    if (!w) {
        delete bd;
        return MBID_ERROR;
    }
    // Set before the window is shown, so that its first paint and first key find the data.
    w->extra = bd;
    HWND h = w->h;
    // Written when it opens as well, so that a box nobody answers can still be read.
    HaloTranscript("box open id=%u style=0x%X title=%s text=%s", (unsigned)d.id, (unsigned)d.style,
                   quote(d.title).c_str(), quote(d.text).c_str());
    setWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE, false);
    bool quit = !modalLoop(q, [bd] { return bd->done; });
    // An answer already stored wins over a quit; without one the caller gets MBID_ERROR.
    ULONG result = bd->done ? bd->result : MBID_ERROR;
    if (quit && !bd->done) {
        bd->result = MBID_ERROR;
        note(*bd, "quit");
    }
    // The window is looked up again because it may have gone during the loop. Clearing extra first
    // keeps messages sent by the destruction away from data about to be freed.
    if (Wnd *x = wnd(h)) {
        x->extra = nullptr;
        WinDestroyWindow(h);
    }
    delete bd;
    // The earlier window is activated again only if nothing else has become active meanwhile.
    if (Wnd *pa = wnd(prevActive); pa && !g.active) setActive(pa, false);
    return result;
}
