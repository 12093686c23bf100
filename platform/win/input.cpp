// Desktop input: pointer and keyboard routing, capture, pointers and system values.
#include "win_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace halo::win {

void initSysValues() {
    Globals &g = globals();
    const gfx::DisplayProfile &d = gfx::displayProfile();
    g.screenCx = d.width;
    g.screenCy = d.height;
    LONG *sv = g.sysValues;
    // Sizes of the desktop's decorations (chosen).
    sv[SV_SWAPBUTTON] = 0;
    sv[SV_DBLCLKTIME] = 500;
    sv[SV_CXDBLCLK] = 4;
    sv[SV_CYDBLCLK] = 4;
    sv[SV_CXSIZEBORDER] = 4;
    sv[SV_CYSIZEBORDER] = 4;
    sv[SV_ALARM] = 1;
    sv[SV_CXSCREEN] = d.width;
    sv[SV_CYSCREEN] = d.height;
    sv[SV_CXVSCROLL] = 16;
    sv[SV_CYHSCROLL] = 16;
    sv[SV_CXBORDER] = 1;
    sv[SV_CYBORDER] = 1;
    sv[SV_CXDLGFRAME] = 3;
    sv[SV_CYDLGFRAME] = 3;
    sv[SV_CYTITLEBAR] = 20;
    sv[SV_CXMINMAXBUTTON] = 20;
    sv[SV_CYMINMAXBUTTON] = 20;
    sv[SV_CYMENU] = 20;
    sv[SV_CXFULLSCREEN] = d.width;
    // The screen less one title bar: a height of 768 gives 748.
    sv[SV_CYFULLSCREEN] = d.height - sv[SV_CYTITLEBAR];
    sv[SV_CXICON] = 32;
    sv[SV_CYICON] = 32;
    sv[SV_CXPOINTER] = 32;
    sv[SV_CYPOINTER] = 32;
    sv[SV_MOUSEPRESENT] = 1;
    sv[SV_KBDALTERED] = 0;
    // HALO_MOUSE_BUTTONS=2 gives a two-button mouse.
    const char *mb = getenv("HALO_MOUSE_BUTTONS");
    // Text that is not a number reads as 0 and, like anything outside 1 to 3, gives three buttons.
    // routeRaw drops button 3 when this value is below 3.
    sv[SV_CMOUSEBUTTONS] = mb && atoi(mb) >= 1 && atoi(mb) <= 3 ? atoi(mb) : 3;
}

// --- keyboard tables (PC scan codes, US layout) -------------------------------------------------

struct KeyDef {
    char lower, upper;
    USHORT vk;
};

// Each printable row covers an unbroken run of scan codes, so the offset from its first code
// indexes both strings: 0x1E gives 'a' and 'A', 0x2C gives 'z' and 'Z'. A row and its shifted twin
// must keep the same length as the range tested for them.
static KeyDef keyDef(ULONG scan) {
    static const char *row1 = "1234567890-=", *row1s = "!@#$%^&*()_+";
    static const char *row2 = "qwertyuiop[]", *row2s = "QWERTYUIOP{}";
    static const char *row3 = "asdfghjkl;'`", *row3s = "ASDFGHJKL:\"~";
    static const char *row4 = "\\zxcvbnm,./", *row4s = "|ZXCVBNM<>?";
    if (scan >= 0x02 && scan <= 0x0D) return {row1[scan - 2], row1s[scan - 2], 0};
    if (scan >= 0x10 && scan <= 0x1B) return {row2[scan - 0x10], row2s[scan - 0x10], 0};
    if (scan >= 0x1E && scan <= 0x29) return {row3[scan - 0x1E], row3s[scan - 0x1E], 0};
    if (scan >= 0x2B && scan <= 0x35) return {row4[scan - 0x2B], row4s[scan - 0x2B], 0};
    // Relies on the VK_F constants being consecutive: 0x3B gives F1 and 0x44 gives F10. F11 and
    // F12 lie outside this run of scan codes and have their own cases.
    if (scan >= 0x3B && scan <= 0x44) return {0, 0, (USHORT)(VK_F1 + scan - 0x3B)};
    switch (scan) {
        case 0x01:
            return {0x1B, 0x1B, VK_ESC};
        case 0x0E:
            return {8, 8, VK_BACKSPACE};
        case 0x0F:
            return {9, 9, VK_TAB};
        case 0x1C:
            return {13, 13, VK_NEWLINE};
        case 0x1D:
            return {0, 0, VK_CTRL};
        case 0x2A:
        case 0x36:
            return {0, 0, VK_SHIFT};
        case 0x38:
            return {0, 0, VK_ALT};
        case 0x39:
            return {' ', ' ', VK_SPACE};
        case 0x3A:
            return {0, 0, VK_CAPSLOCK};
        case 0x45:
            return {0, 0, VK_NUMLOCK};
        case 0x46:
            return {0, 0, VK_SCRLLOCK};
        case 0x57:
            return {0, 0, VK_F11};
        case 0x58:
            return {0, 0, VK_F12};
        // The extended keys as the keyboard tables number them (90 to 105).
        case 0x5A:
            return {13, 13, VK_ENTER};
        case 0x5B:
            return {0, 0, VK_CTRL};
        case 0x5C:
            return {'/', '/', 0};
        case 0x5D:
            return {0, 0, VK_PRINTSCRN};
        case 0x5E:
            return {0, 0, VK_ALTGRAF};
        case 0x5F:
            return {0, 0, VK_PAUSE};
        case 0x60:
            return {0, 0, VK_HOME};
        case 0x61:
            return {0, 0, VK_UP};
        case 0x62:
            return {0, 0, VK_PAGEUP};
        case 0x63:
            return {0, 0, VK_LEFT};
        case 0x64:
            return {0, 0, VK_RIGHT};
        case 0x65:
            return {0, 0, VK_END};
        case 0x66:
            return {0, 0, VK_DOWN};
        case 0x67:
            return {0, 0, VK_PAGEDOWN};
        case 0x68:
            return {0, 0, VK_INSERT};
        case 0x69:
            return {0x7F, 0x7F, VK_DELETE};
    }
    // An unknown scan code is no error: routeRaw still sends its WM_CHAR, with the scan code but
    // neither character nor virtual key.
    return {0, 0, 0};
}

// The scan code (and shift) that types a character, or 0.
static ULONG scanFor(char c, bool *shift) {
    if (!c) return 0;
    // Stops before the extended keys and takes the lowest match, so '/' gives 0x35 and not 0x5C,
    // and a carriage return gives 0x1C and not 0x5A.
    for (ULONG s = 1; s < 0x5A; ++s) {
        KeyDef d = keyDef(s);
        // Of the keys with a virtual key, just these three may stand for a character. Escape (27)
        // and backspace (8) therefore find no key here, and HaloInputChar sends them as bare
        // characters.
        if (d.vk && d.vk != VK_SPACE && d.vk != VK_NEWLINE && d.vk != VK_TAB) continue;
        if (d.lower == c) {
            *shift = false;
            return s;
        }
        if (d.upper == c) {
            *shift = true;
            return s;
        }
    }
    // The Newline key is listed with character 13, so the loop cannot find a line feed; it is
    // mapped to that key by hand.
    if (c == '\n') {
        *shift = false;
        return 0x1C;
    }
    return 0;
}

// With no box open nothing is blocked. With one open, just the windows within the top box's tree
// still get pointer input.
static bool modalBlocks(Wnd *target) {
    Wnd *box = topBox();
    return box && target && !isAncestor(box, target);
}

// Takes gQMutex itself, so the caller must not hold it. The `dead` flag is read under the same
// lock as the push, so a message cannot slip into a queue marked dead in between. A window without
// a queue loses the input silently.
static void pushInput(Wnd *w, ULONG msg, MPARAM mp1, MPARAM mp2, uint64_t time) {
    if (!w || !w->q) return;
    QMSG m{};
    m.hwnd = w->h;
    m.msg = msg;
    m.mp1 = mp1;
    m.mp2 = mp2;
    m.time = (ULONG)time;
    m.ptl = globals().ptr;
    std::lock_guard<std::mutex> g(gQMutex);
    if (w->q->dead) return;
    w->q->input.push_back(m);
    w->q->Wake();
}

// A capture beats both the hit test and the disabled check. Without one, a disabled window passes
// the pointer up to its nearest enabled ancestor, and reaching the desktop or nothing yields null.
static Wnd *pointerTarget() {
    Globals &g = globals();
    if (Wnd *c = wnd(g.capture)) return c;
    Wnd *w = windowAt(g.ptr.x, g.ptr.y);
    while (w && (w->style & WS_DISABLED)) w = w->parent;
    return w && w->kind != WK_DESKTOP ? w : nullptr;
}

// Relative to the target's origin, and negative when a capturing window has the pointer to its
// left or below it. Receivers must read the halves as signed, as frameProc does.
static MPARAM pointerMp1(Wnd *w) {
    POINTL o = screenOrigin(w);
    return MPFROM2SHORT((SHORT)(globals().ptr.x - o.x), (SHORT)(globals().ptr.y - o.y));
}

// Either key of a pair sets the flag. routeRaw updates keysDown before asking, so the press of
// Shift already carries KC_SHIFT and its last release no longer does.
static USHORT kcState() {
    const uint8_t *k = globals().keysDown;
    USHORT fs = 0;
    if (k[0x2A] || k[0x36]) fs |= KC_SHIFT;
    if (k[0x1D] || k[0x5B]) fs |= KC_CTRL;
    if (k[0x38] || k[0x5E]) fs |= KC_ALT;
    return fs;
}

// Handles one raw event for each call, whichever queue asked, and adds the result to the queue of
// the window it is meant for. It returns false only when nothing was waiting; an event that was
// dropped still returns true, so a caller can go on until the backlog is empty.
bool routeRaw(Queue *) {
    RawInput r;
    {
        // The lock ends with this block because pushInput takes the same mutex later, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> g(gQMutex);
        if (gRaw.empty()) return false;
        r = gRaw.front();
        gRaw.pop_front();
    }
    Globals &g = globals();
    switch (r.kind) {
        case RawInput::MOVE: {
            {
                // Posting reads the position under gQMutex alone.
                std::lock_guard<std::mutex> ql(gQMutex);
                g.ptr.x = std::clamp<LONG>(r.x, 0, g.screenCx - 1);
                g.ptr.y = std::clamp<LONG>(r.y, 0, g.screenCy - 1);
            }
            gfx::setPointerPos(g.ptr.x, g.ptr.y);
            Wnd *t = pointerTarget();
            // While a box is up, moves still reach a capturing window, so a drag under way can go
            // on following the pointer. Other blocked moves are dropped without a sound.
            if (t && !(modalBlocks(t) && !g.capture))
                pushInput(t, WM_MOUSEMOVE, pointerMp1(t), MPFROM2SHORT(0, kcState()), r.time);
            break;
        }
        case RawInput::BUTTON: {
            ULONG b = r.button;
            if (b < 1 || b > 3 || (b == 3 && g.sysValues[SV_CMOUSEBUTTONS] < 3)) break;
            // Swapped buttons: the left one reports as button 2 and the right one as 1.
            if (g.sysValues[SV_SWAPBUTTON] && b < 3) b = 3 - b;
            // Button 1 is bit 1, button 2 is 2 and button 3 is 4. The state is kept before the
            // target is looked for, so it stays right even when no window gets the message.
            ULONG bit = 1u << (b - 1);
            if (r.down)
                g.buttons |= bit;
            else
                g.buttons &= ~bit;
            Wnd *t = pointerTarget();
            if (!t || modalBlocks(t)) {
                if (r.down && t) WinAlarm(HWND_DESKTOP, WA_WARNING);
                break;
            }
            static const ULONG down[3] = {WM_BUTTON1DOWN, WM_BUTTON2DOWN, WM_BUTTON3DOWN};
            // The message numbers of a button run down, up, double click, hence + 1 here and + 2
            // below.
            ULONG msg = r.down ? down[b - 1] : down[b - 1] + 1;
            if (r.down) {
                const LONG *sv = g.sysValues;
                // A double click needs the same window and button within the time and distance
                // limits, both inclusive. The lastWasDbl test stops a third quick press from
                // pairing with the second: four quick presses give down, double, down, double.
                bool dbl = !g.lastWasDbl && g.lastClickWnd == t->h && g.lastClickButton == b &&
                           r.time - g.lastClickTime <= (uint64_t)sv[SV_DBLCLKTIME] &&
                           std::abs(g.ptr.x - g.lastClickPos.x) <= sv[SV_CXDBLCLK] &&
                           std::abs(g.ptr.y - g.lastClickPos.y) <= sv[SV_CYDBLCLK];
                if (dbl) msg = down[b - 1] + 2;
                g.lastWasDbl = dbl;
                g.lastClickWnd = t->h;
                g.lastClickButton = b;
                g.lastClickTime = r.time;
                g.lastClickPos = g.ptr;
            }
            pushInput(t, msg, pointerMp1(t), MPFROM2SHORT(0, kcState()), r.time);
            break;
        }
        case RawInput::KEY: {
            ULONG scan = r.scan & 0xFF;
            // Scan code 0 marks a character that no key types; it leaves the key table alone. For
            // real keys the earlier state is read before it is overwritten, as KC_PREVDOWN depends
            // on it.
            bool prev = scan && g.keysDown[scan];
            if (scan) g.keysDown[scan] = r.down ? 1 : 0;
            Wnd *t = wnd(g.focus);
            // The active window hears the keys while no window has the focus. The key table above
            // is updated even if neither exists, so the modifiers stay right.
            if (!t) t = wnd(g.active);
            if (!t) break;
            KeyDef d = keyDef(scan);
            USHORT fs = kcState();
            char ch = (fs & KC_SHIFT) ? d.upper : d.lower;
            USHORT flags = fs;
            if (scan) flags |= KC_SCANCODE;
            // A character given by HaloInputChar overrides the one from the layout.
            if (r.ch) ch = (char)r.ch;
            // A release carries the character in mp2 too, but without KC_CHAR, so text is not
            // entered twice.
            if (ch && r.down) flags |= KC_CHAR;
            if (d.vk) flags |= KC_VIRTUALKEY;
            if (!r.down) flags |= KC_KEYUP;
            if (prev && r.down) flags |= KC_PREVDOWN;
            // The flags fill the low word, followed by a repeat count of 1 and the scan code in
            // the top byte: 'a' with scan code 0x1E has 0x1E01 as its high word.
            MPARAM mp1 = MPFROMLONG((ULONG)flags | (1u << 16) | (scan << 24));
            // Going through unsigned char stops sign extension: character 0xE9 stays 0x00E9 where
            // a signed char would give 0xFFE9.
            MPARAM mp2 = MPFROM2SHORT((USHORT)(unsigned char)ch, d.vk);
            pushInput(t, WM_CHAR, mp1, mp2, r.time);
            break;
        }
    }
    return true;
}

// Only stores the event; the target is not known until routeRaw runs, so every queue is woken and
// whichever thread comes first can route it. Needs gQMutex alone, so the input source does not
// wait for the window lock.
static void queueRaw(const RawInput &r) {
    std::lock_guard<std::mutex> g(gQMutex);
    gRaw.push_back(r);
    for (Queue *q : gQueues) {
        q->Wake();
    }
}

void releaseCaptureOf(Wnd *w) {
    if (Wnd *c = wnd(globals().capture); c && isAncestor(w, c)) globals().capture = 0;
}

// --- system pointers ----------------------------------------------------------------------------

static HPOINTER makePointer(const gfx::PointerImage &img, bool system) {
    Pointer p;
    p.h = newHandle();
    p.system = system;
    p.img = img;
    globals().pointers[p.h] = p;
    return p.h;
}

// A system pointer image: an outline arrow, or a box for the others (chosen shapes).
static gfx::PointerImage sysImage(LONG id) {
    gfx::PointerImage img;
    int n = globals().sysValues[SV_CXPOINTER];
    img.width = img.height = n;
    // Mask rows are padded to 32 bits: a width of 32 takes 4 bytes and 33 takes 8.
    int stride = ((n + 31) / 32) * 4;
    // AND 1 with XOR 0 leaves the screen as it is, so the image starts out transparent and `set`
    // makes single pels black or white.
    img.andMask.assign((size_t)stride * n, 0xFF);
    img.xorMask.assign((size_t)stride * n, 0);
    auto set = [&](int x, int yTop, bool white) {
        // With n at 32, the top row 0 lands in stored row 31, at byte 124 for a stride of 4. For x
        // = 9 that is the next byte, bit 0x40.
        int y = n - 1 - yTop; // rows bottom-up
        size_t off = (size_t)y * stride + x / 8;
        uint8_t bit = (uint8_t)(0x80 >> (x % 8));
        img.andMask[off] &= (uint8_t)~bit;
        if (white)
            img.xorMask[off] |= bit;
        else
            img.xorMask[off] &= (uint8_t)~bit;
    };
    if (id == SPTR_ARROW || id <= 0 || id > SPTR_CPTR) {
        // The right edge moves out three pels for every four rows: row 8 ends at x = 6 and row 15
        // at x = 10. The left, right and bottom edges are black, the inside white.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x <= y / 2 + y / 4 && x < 12; ++x) {
                bool edge = x == 0 || x == y / 2 + y / 4 || y == 15;
                set(x, y, !edge);
            }
        img.hotX = 0;
        // The hot spot counts from the bottom as well, so the arrow's tip in the top row is at n -
        // 1.
        img.hotY = n - 1;
    } else {
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 20; ++x) set(x, y, !(x == 4 || x == 19 || y == 4 || y == 19));
        img.hotX = 12;
        img.hotY = n - 1 - 12;
    }
    return img;
}

} // namespace halo::win

using namespace halo::win;

// Raw input of a kind, stamped now.
static RawInput rawNow(RawInput::Kind kind) {
    RawInput r;
    r.kind = kind;
    // The time is taken on arrival, not on routing, so a busy program does not stretch the gap
    // between two clicks.
    r.time = timerNow();
    return r;
}

// Coordinates may lie off the screen; routeRaw clamps them to it.
void HaloInputPointerMove(LONG x, LONG y) {
    RawInput r = rawNow(RawInput::MOVE);
    r.x = x;
    r.y = y;
    queueRaw(r);
}

void HaloInputButton(ULONG button, BOOL down) {
    RawInput r = rawNow(RawInput::BUTTON);
    r.button = button;
    r.down = down != 0;
    queueRaw(r);
}

void HaloInputKey(ULONG scan, BOOL down) {
    RawInput r = rawNow(RawInput::KEY);
    r.scan = scan;
    r.down = down != 0;
    queueRaw(r);
}

void HaloInputChar(ULONG ch) {
    bool shift = false;
    // Only ASCII is looked up; anything from 0x80 on goes out as a bare character.
    ULONG scan = ch < 0x80 ? scanFor((char)ch, &shift) : 0;
    if (!scan) {
        // No key types it: a character message without a scan code.
        RawInput r = rawNow(RawInput::KEY);
        r.ch = ch;
        r.down = true;
        queueRaw(r);
        r.down = false;
        queueRaw(r);
        return;
    }
    // routeRaw derives the case from the keys held down, so Shift must surround the key: 'A'
    // becomes 0x2A down, 0x1E down, 0x1E up, 0x2A up.
    if (shift) HaloInputKey(0x2A, TRUE);
    HaloInputKey(scan, TRUE);
    HaloInputKey(scan, FALSE);
    if (shift) HaloInputKey(0x2A, FALSE);
}

BOOL APIENTRY WinSetCapture(HWND, HWND hwnd) {
    Lock lk;
    if (!hwnd) {
        globals().capture = 0;
        return TRUE;
    }
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (!isVisible(w)) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "A hidden window cannot capture the pointer.");
        return FALSE;
    }
    globals().capture = hwnd;
    return TRUE;
}

HWND APIENTRY WinQueryCapture(HWND) {
    Lock lk;
    // The stored handle may outlive its window, in which case there is no capture to report.
    return wnd(globals().capture) ? globals().capture : 0;
}

BOOL APIENTRY WinSetPointer(HWND, HPOINTER hptr) {
    Lock lk;
    ensureInit();
    Globals &g = globals();
    if (!hptr) {
        g.curPointer = 0;
        gfx::setPointerShape(nullptr);
        return TRUE;
    }
    auto it = g.pointers.find(hptr);
    if (it == g.pointers.end()) {
        setError(PMERR_INVALID_HPTR, "The pointer handle is not valid.");
        return FALSE;
    }
    // The frame sets the pointer on each mouse move, so an unchanged shape is not handed to the
    // graphics layer again.
    if (g.curPointer != hptr) gfx::setPointerShape(&it->second.img);
    g.curPointer = hptr;
    return TRUE;
}

HPOINTER APIENTRY WinQueryPointer(HWND) {
    Lock lk;
    return globals().curPointer;
}

// Moves the position directly and queues no raw input, so this call itself produces no
// WM_MOUSEMOVE.
BOOL APIENTRY WinSetPointerPos(HWND, LONG x, LONG y) {
    Lock lk;
    ensureInit();
    Globals &g = globals();
    {
        std::lock_guard<std::mutex> ql(gQMutex); // see routeRaw
        g.ptr.x = std::clamp<LONG>(x, 0, g.screenCx - 1);
        g.ptr.y = std::clamp<LONG>(y, 0, g.screenCy - 1);
    }
    gfx::setPointerPos(g.ptr.x, g.ptr.y);
    return TRUE;
}

BOOL APIENTRY WinQueryPointerPos(HWND, PPOINTL pptl) {
    Lock lk;
    if (!pptl) return FALSE;
    *pptl = globals().ptr;
    return TRUE;
}

HPOINTER APIENTRY WinQuerySysPointer(HWND, LONG iptr, BOOL fCopy) {
    Lock lk;
    ensureInit();
    static std::map<LONG, HPOINTER> sys;
    if (iptr < 1 || iptr > SPTR_CPTR) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No such system pointer.");
        return 0;
    }
    // Each system pointer is drawn on first request and its handle kept for later calls. A copy
    // gets a fresh handle on every call, which the caller can destroy.
    HPOINTER &h = sys[iptr];
    if (!h) h = makePointer(sysImage(iptr), true);
    if (!fCopy) return h;
    return makePointer(globals().pointers[h].img, false);
}

// The leftmost pel is in the high bit or high nibble of its byte. Any colour but 0 counts as set,
// so a mask need not be monochrome.
static bool bitAt(const gfx::BitmapCopy &b, int x, int y) {
    const uint8_t *row = b.rows.data() + (size_t)y * b.stride;
    switch (b.bits) {
        case 1:
            return row[x / 8] & (0x80 >> (x % 8));
        case 4:
            return (x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4) != 0;
        default:
            return row[x] != 0;
    }
}

// Unlike bitAt this keeps the colour index; a set pel of a monochrome bitmap becomes 0xFF.
static uint8_t pelAt(const gfx::BitmapCopy &b, int x, int y) {
    const uint8_t *row = b.rows.data() + (size_t)y * b.stride;
    switch (b.bits) {
        case 1:
            return (row[x / 8] & (0x80 >> (x % 8))) ? 0xFF : 0;
        case 4:
            return x % 2 ? row[x / 2] & 0x0F : row[x / 2] >> 4;
        default:
            return row[x];
    }
}

// The pointer's masks from a mask bitmap twice as high as the pointer: XOR below, AND above.
static bool masksFrom(HBITMAP hbm, gfx::PointerImage &img) {
    gfx::BitmapCopy b;
    if (!hbm || !gfx::readBitmap(hbm, &b) || b.height < 2) return false;
    // A 32 by 64 bitmap gives a 32 by 32 pointer, with rows 0 to 31 as XOR and 32 to 63 as AND.
    // The odd row of an uneven height is ignored.
    int w = b.width, h = b.height / 2;
    int stride = ((w + 31) / 32) * 4;
    img.width = w;
    img.height = h;
    img.andMask.assign((size_t)stride * h, 0);
    img.xorMask.assign((size_t)stride * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t bit = (uint8_t)(0x80 >> (x % 8));
            if (bitAt(b, x, y)) img.xorMask[(size_t)y * stride + x / 8] |= bit;
            if (bitAt(b, x, y + h)) img.andMask[(size_t)y * stride + x / 8] |= bit;
        }
    return true;
}

HPOINTER APIENTRY WinCreatePointer(HWND, HBITMAP hbmPointer, BOOL, LONG xHot, LONG yHot) {
    Lock lk;
    ensureInit();
    gfx::PointerImage img;
    if (!masksFrom(hbmPointer, img)) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The pointer bitmap is not valid.");
        return 0;
    }
    img.hotX = xHot;
    img.hotY = yHot;
    return makePointer(img, false);
}

HPOINTER APIENTRY WinCreatePointerIndirect(HWND, PPOINTERINFO ppi) {
    Lock lk;
    ensureInit();
    gfx::PointerImage img;
    if (!ppi || !masksFrom(ppi->hbmPointer, img)) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The pointer bitmap is not valid.");
        return 0;
    }
    img.hotX = ppi->xHotspot;
    img.hotY = ppi->yHotspot;
    if (ppi->hbmColor) {
        gfx::BitmapCopy c;
        if (!gfx::readBitmap(ppi->hbmColor, &c)) {
            setError(PMERR_PARAMETER_OUT_OF_RANGE, "The colour bitmap is not valid.");
            return 0;
        }
        // One byte for each pel without row padding, unlike the masks. A smaller colour bitmap
        // leaves the rest at 0 and a larger one is cut off.
        img.color.assign((size_t)img.width * img.height, 0);
        for (int y = 0; y < img.height && y < c.height; ++y)
            for (int x = 0; x < img.width && x < c.width; ++x)
                img.color[(size_t)y * img.width + x] = pelAt(c, x, y);
    }
    return makePointer(img, false);
}

BOOL APIENTRY WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO ppi) {
    Lock lk;
    auto it = globals().pointers.find(hptr);
    if (it == globals().pointers.end() || !ppi) {
        setError(PMERR_INVALID_HPTR, "The pointer handle is not valid.");
        return FALSE;
    }
    *ppi = POINTERINFO{};
    ppi->fPointer = TRUE;
    ppi->xHotspot = it->second.img.hotX;
    ppi->yHotspot = it->second.img.hotY;
    return TRUE;
}

BOOL HaloQueryPointerImage(HPOINTER hptr, HALOPOINTERIMAGE *out) {
    Lock lk;
    auto it = globals().pointers.find(hptr);
    if (it == globals().pointers.end() || !out) return FALSE;
    const gfx::PointerImage &img = it->second.img;
    const size_t masks = (size_t)((img.width + 31) / 32) * 4 * (size_t)img.height;
    // Larger images are refused before anything is written to `out`. At 64 by 64 a mask takes 8 *
    // 64 = 512 bytes.
    if (img.width > 64 || img.height > 64 || masks > sizeof out->andMask) return FALSE;
    *out = HALOPOINTERIMAGE{};
    out->width = img.width;
    out->height = img.height;
    out->xHotspot = img.hotX;
    out->yHotspot = img.hotY;
    std::copy(img.andMask.begin(), img.andMask.begin() + (long)std::min(masks, img.andMask.size()),
              out->andMask);
    std::copy(img.xorMask.begin(), img.xorMask.begin() + (long)std::min(masks, img.xorMask.size()),
              out->xorMask);
    out->hasColor = !img.color.empty();
    std::copy(img.color.begin(),
              img.color.begin() + (long)std::min(img.color.size(), sizeof out->color), out->color);
    return TRUE;
}

BOOL APIENTRY WinDestroyPointer(HPOINTER hptr) {
    Lock lk;
    Globals &g = globals();
    auto it = g.pointers.find(hptr);
    // System pointers are refused because WinQuerySysPointer keeps handing out their cached
    // handles.
    if (it == g.pointers.end() || it->second.system) {
        setError(PMERR_INVALID_HPTR, "The pointer handle is not valid.");
        return FALSE;
    }
    // The graphics layer was given the address of the stored image, so the shape is taken back
    // before the entry is erased.
    if (g.curPointer == hptr) {
        g.curPointer = 0;
        gfx::setPointerShape(nullptr);
    }
    g.pointers.erase(it);
    return TRUE;
}

LONG APIENTRY WinQuerySysValue(HWND, LONG i) {
    Lock lk;
    ensureInit();
    if (i < 0 || i >= SV_CSYSVALUES) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "No such system value.");
        return 0;
    }
    return globals().sysValues[i];
}

BOOL APIENTRY WinSetSysValue(HWND, LONG i, LONG v) {
    Lock lk;
    ensureInit();
    // The screen size comes from the display and is also held in screenCx and screenCy, so it
    // cannot be changed here.
    if (i < 0 || i >= SV_CSYSVALUES || i == SV_CXSCREEN || i == SV_CYSCREEN) {
        setError(PMERR_PARAMETER_OUT_OF_RANGE, "The system value cannot be set.");
        return FALSE;
    }
    // routeRaw reads the button and double-click values at each event, so a change counts from the
    // next one routed.
    globals().sysValues[i] = v;
    return TRUE;
}
