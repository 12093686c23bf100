// Update regions, exposure, paint synthesis and the platform's own drawing (desktop, frames).
#include "win_internal.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace halo::win {

// Keeps track of what each window must repaint and draws the parts that the platform paints
// itself. Damage collects in each window's upd region, in screen coordinates: invalidateWnd adds
// to it and wakes the owner's queue, findPaint chooses the next window, and WinBeginPaint takes
// the region away and clips drawing to it until WinEndPaint. Moves and restacking use a pair of
// calls, snapshotVisible before the change and exposeChanges after it. The desktop is filled at
// once, without a message. Desktop and frame fills write to the frame buffer through fillScreen,
// while text goes through a presentation space.
void textDraw(HWND h, LONG x, LONG y, const char *utf8, uint32_t rgb, const RECTL *clip) {
    if (!utf8 || !*utf8) return;
    HPS hps = gfx::getWindowPS(h);
    if (!hps) return;
    RECTL area = clip ? *clip : RECTL{};
    // The clip is in window coordinates, like x and y. If the region cannot be made or selected,
    // the text is left out rather than drawn beyond the clip.
    HRGN rgn = clip ? GpiCreateRegion(hps, 1, &area) : 0;
    HRGN none = 0;
    if (!clip || (rgn && GpiSetClipRegion(hps, rgn, &none) != RGN_ERROR))
        gfx::drawText(hps, x, y, utf8, 0, 9, colorIndex(rgb));
    if (rgn) {
        // A region that is still selected as the clip region cannot be destroyed, so it is
        // deselected first.
        GpiSetClipRegion(hps, 0, &none);
        GpiDestroyRegion(hps, rgn);
    }
    gfx::releasePS(hps);
}

// Measures with the same font arguments, 0 and 9, that textDraw draws with; change them together
// or centring and wrapping go wrong.
LONG textWidth(const char *utf8) {
    return gfx::textWidth(utf8, 0, 9);
}

LONG textHeight(LONG *descent) {
    int32_t asc = 0, desc = 0;
    LONG h = gfx::textHeight(0, 9, &asc, &desc);
    if (descent) *descent = desc;
    return h;
}

// --- colours and raw fills ----------------------------------------------------------------------

uint8_t colorIndex(uint32_t rgb) {
    const uint32_t *pal = gfx::physicalPalette();
    // The mask is the highest index, so a mask of 255 means 256 entries.
    int n = (int)gfx::depthMask() + 1;
    int best = 0;
    // Negative means that nothing has been compared yet, so entry 0 is always taken first.
    long bestD = -1;
    for (int i = 0; i < n; ++i) {
        long dr = (long)((pal[i] >> 16) & 0xFF) - (long)((rgb >> 16) & 0xFF);
        long dg = (long)((pal[i] >> 8) & 0xFF) - (long)((rgb >> 8) & 0xFF);
        long db = (long)(pal[i] & 0xFF) - (long)(rgb & 0xFF);
        long d = dr * dr + dg * dg + db * db;
        if (bestD < 0 || d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return (uint8_t)best;
}

// Fills the part of r that lies in both clip and the screen, one byte a pel. The screen test is
// what keeps the writes inside the frame buffer, so callers may pass rectangles that reach beyond
// it.
void fillScreen(const Region &clip, const RECTL &r, uint8_t index) {
    RECTL scr{0, 0, globals().screenCx, globals().screenCy};
    uint8_t *fb = gfx::framebufferBase();
    int32_t stride = gfx::framebufferStride();
    for (const gfx::Rect &c : clip.Rects()) {
        RECTL i = rectIntersect(rectIntersect(toRectl(c), r), scr);
        if (rectEmpty(i)) continue;
        // Screen y grows upwards and row 0 of the buffer is the bottom row, so no flip is needed.
        for (LONG y = i.yBottom; y < i.yTop; ++y)
            memset(fb + (size_t)y * stride + i.xLeft, index, (size_t)(i.xRight - i.xLeft));
        // Each filled rectangle is reported, as writing to memory alone tells nobody that the
        // screen changed.
        gfx::noteDamage(gfx::Rect{i.xLeft, i.yBottom, i.xRight, i.yTop});
    }
}

// Desktop colours (chosen).
static const uint32_t kDesktop = 0x008080, kFace = 0xC0C0C0, kShadow = 0x808080, kDark = 0x000000,
                      kLight = 0xFFFFFF, kActive = 0x000080, kInactive = 0x808080,
                      kCloseRed = 0xC00000;

// --- regions ------------------------------------------------------------------------------------

void snapshotVisible(std::unordered_map<HWND, Region> &out) {
    // Must run before the windows change: exposeChanges subtracts these regions to find what has
    // newly come into view. A window missing from the map counts as not shown before.
    for (auto &[h, w] : globals().wnds)
        if (!w->dead) out[h] = visibleRegion(w.get());
}

// Compares the present visible regions with the earlier ones and invalidates the difference. For
// moved and the windows in it, dx and dy give the shift, and saved, if given, is a copy of the
// frame buffer from before the move whose pels can be reused.
void exposeChanges(const std::unordered_map<HWND, Region> &before, const Wnd *moved, LONG dx,
                   LONG dy, const std::vector<uint8_t> *saved) {
    std::vector<Wnd *> all;
    for (auto &[h, w] : globals().wnds)
        if (!w->dead) all.push_back(w.get());
    uint8_t *fb = gfx::framebufferBase();
    int32_t stride = gfx::framebufferStride();
    RECTL scr{0, 0, globals().screenCx, globals().screenCy};
    for (Wnd *w : all) {
        bool inMoved = moved && isAncestor(moved, w);
        if (inMoved) {
            // A pending update moves with the window, and what a smaller window no longer
            // covers is left out: nobody could validate it.
            w->upd.Offset(dx, dy);
            w->upd = w->upd.Intersect(toRect(screenRect(w)));
        }
        if (!isVisible(w)) {
            // A hidden window has nothing to paint; showing it exposes it again.
            w->upd = Region();
            continue;
        }
        Region after = visibleRegion(w);
        if (after.Empty()) continue;
        auto it = before.find(w->h);
        if (!inMoved) {
            // A window that stayed in place keeps its pels. If columns 0 to 50 were visible before
            // and 0 to 80 are now, only 50 to 80 need painting.
            if (it != before.end()) after = after.Subtract(it->second);
        } else if (saved && it != before.end()) {
            // What was shown, and is shown again at the new place, is copied there.
            Region kept = it->second;
            kept.Offset(dx, dy);
            // Pels still waiting for an update are stale, so they are not copied but painted. The
            // pending region was already shifted above, so both regions are at the new place here.
            kept = kept.Subtract(w->upd).Intersect(after).Intersect(toRect(scr));
            for (const gfx::Rect &k : kept.Rects()) {
                RECTL r = toRectl(k);
                // Each row is read from saved at the old place: after a move with dx 10, the pel
                // for column 50 comes from column 40. Reading from the copy means that overlapping
                // old and new places do no harm.
                for (LONG y = r.yBottom; y < r.yTop; ++y)
                    memcpy(fb + (size_t)y * stride + r.xLeft,
                           saved->data() + (size_t)(y - dy) * stride + (r.xLeft - dx),
                           (size_t)(r.xRight - r.xLeft));
                gfx::noteDamage(gfx::Rect{r.xLeft, r.yBottom, r.xRight, r.yTop});
            }
            // What could not be copied, such as parts that were covered before the move, is left
            // to be painted. Without saved pels the whole visible area is.
            after = after.Subtract(kept);
        }
        // No recursion into children, as this loop visits every window itself.
        if (!after.Empty()) invalidateWnd(w, after, false);
    }
}

// Takes r in screen coordinates and records just the part that is visible now; a covered part is
// added by exposeChanges once it comes into view.
void invalidateWnd(Wnd *w, const Region &r, bool children) {
    Region v = visibleRegion(w).Intersect(r);
    if (!v.Empty()) {
        w->upd = w->upd.Union(v);
        // The desktop is painted here and now, so its update region does not wait for a paint
        // message.
        if (w->kind == WK_DESKTOP)
            paintDesktopNow();
        else
            wakeQueue(w->q);
    }
    // Children get the whole of r rather than v, and each cuts it to its own visible region.
    if (children)
        for (Wnd *k : w->kids) invalidateWnd(k, r, true);
}

// Without a root the walk starts at the desktop and so reaches the windows below it too.
void invalidateScreen(const Region &r, Wnd *root) {
    invalidateWnd(root ? root : globals().desktop, r, true);
}

bool needsPaint(const Queue *q) {
    for (auto &[h, w] : globals().wnds)
        if (!w->dead && w->q == q && !w->upd.Empty()) return true;
    return false;
}

// A filter stands for that window and everything below it, found by walking up the parents; 0 lets
// every window through.
static bool filterMatch(HWND filter, Wnd *w) {
    if (!filter) return true;
    for (Wnd *x = w; x; x = x->parent)
        if (x->h == filter) return true;
    return false;
}

// Chooses the window that should get the next paint message, without touching its region. The same
// window is found again until WinBeginPaint or a validation empties upd.
Wnd *findPaint(Queue *q, HWND filter) {
    // Parents before children, so that a frame paints before its client.
    Wnd *best = nullptr;
    int bestDepth = 1 << 30;
    for (auto &[h, w] : globals().wnds) {
        if (w->dead || w->q != q || w->upd.Empty() || !filterMatch(filter, w.get())) continue;
        int d = 0;
        // Depth is the number of parents above the window.
        for (Wnd *x = w.get(); x->parent; x = x->parent) ++d;
        // The map has no fixed order, so windows of equal depth are taken by lowest handle to keep
        // the paint order the same from run to run.
        if (d < bestDepth || (d == bestDepth && best && w->h < best->h)) {
            best = w.get();
            bestDepth = d;
        }
    }
    return best;
}

void paintDesktopNow() {
    Wnd *d = globals().desktop;
    Region r = d->upd;
    // Cleared before the fill; the copy in r says what to draw.
    d->upd = Region();
    fillScreen(r, RECTL{0, 0, globals().screenCx, globals().screenCy}, colorIndex(kDesktop));
}

// --- frames -------------------------------------------------------------------------------------

struct FrameParts {
    // Border widths and the screen rectangles of the frame's controls. A part the frame does not
    // have stays an empty rectangle, which the drawing skips and inRect never matches.
    LONG side, bottom, top;
    RECTL title{}, sysmenu{}, minb{}, maxb{}, closeb{}, menu{};
};

// Works out the layout that drawing and hit testing share, so that a button is hit exactly where
// it is drawn.
static FrameParts frameParts(Wnd *f) {
    FrameParts p{};
    const LONG *sv = globals().sysValues;
    ULONG fcf = f->frame->fcf;
    frameMetrics(fcf, p.side, p.bottom, p.top);
    RECTL r = screenRect(f);
    LONG th = sv[SV_CYTITLEBAR];
    if (f->frame->state == FS_MINIMIZED) {
        LONG b = sv[SV_CXSIZEBORDER];
        p.side = p.bottom = b;
        p.top = b;
        p.title = RECTL{r.xLeft + b, r.yBottom + b, r.xRight - b, r.yTop - b};
        // A minimized frame is all title within its border, so the button size follows that height
        // and the buttons stay square.
        th = p.title.yTop - p.title.yBottom;
    } else if (fcf & FCF_TITLEBAR) {
        p.title = RECTL{r.xLeft + p.side, r.yTop - p.side - th, r.xRight - p.side, r.yTop - p.side};
    } else {
        return p;
    }
    // Buttons are placed from the right edge inwards, and right moves by one button each time.
    // With a title from 0 to 200 and th 20, close takes 180 to 200, maximize 160 to 180 and
    // minimize 140 to 160; a missing one leaves no hole.
    LONG right = p.title.xRight;
    if (fcf & FCF_SYSMENU) {
        p.closeb = RECTL{right - th, p.title.yBottom, right, p.title.yTop};
        right -= th;
    }
    if (f->frame->state != FS_MINIMIZED) {
        if (fcf & FCF_MAXBUTTON) {
            p.maxb = RECTL{right - th, p.title.yBottom, right, p.title.yTop};
            right -= th;
        }
        if (fcf & FCF_MINBUTTON) {
            p.minb = RECTL{right - th, p.title.yBottom, right, p.title.yTop};
            right -= th;
        }
        if (fcf & FCF_SYSMENU) {
            p.sysmenu = RECTL{p.title.xLeft, p.title.yBottom, p.title.xLeft + th, p.title.yTop};
        }
        if (fcf & FCF_MENU)
            p.menu = RECTL{r.xLeft + p.side, p.title.yBottom - sv[SV_CYMENU], r.xRight - p.side,
                           p.title.yBottom};
    } else if (fcf & FCF_MAXBUTTON) {
        p.maxb = RECTL{right - th, p.title.yBottom, right, p.title.yTop}; // restore
    }
    return p;
}

// Right and top edges are outside, so neighbouring parts never both claim a pel and an empty
// rectangle contains nothing.
static bool inRect(const RECTL &r, LONG x, LONG y) {
    return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

// Names the part of the frame under a screen point. The point must already lie in the window: the
// border tests look at one side each, so a point far to the left would count as the left border.
int frameHit(Wnd *f, LONG sx, LONG sy) {
    if (!f->frame) return HT_NONE;
    FrameParts p = frameParts(f);
    // The buttons lie inside the title rectangle, so they must be tested before it.
    if (inRect(p.closeb, sx, sy)) return HT_CLOSE;
    if (inRect(p.maxb, sx, sy)) return HT_MAX;
    if (inRect(p.minb, sx, sy)) return HT_MIN;
    if (inRect(p.sysmenu, sx, sy)) return HT_SYSMENU;
    if (inRect(p.title, sx, sy)) return HT_TITLE;
    // Only a frame in its normal state can be sized by its border; otherwise the border answers
    // HT_NONE.
    if (f->frame->state == FS_NORMAL && (f->frame->fcf & FCF_SIZEBORDER)) {
        RECTL r = screenRect(f);
        LONG b = p.side, corner = globals().sysValues[SV_CYTITLEBAR];
        int tf = 0;
        if (sx < r.xLeft + b) tf |= TF_LEFT;
        if (sx >= r.xRight - b) tf |= TF_RIGHT;
        if (sy < r.yBottom + b) tf |= TF_BOTTOM;
        if (sy >= r.yTop - b) tf |= TF_TOP;
        // Corners reach along the edges a title-bar height.
        if (tf & (TF_LEFT | TF_RIGHT)) {
            // With a border of 4 and a title bar of 20, a point 2 pels from the left and 15 above
            // the bottom is first just TF_LEFT; 15 is less than 20, so TF_BOTTOM joins it and both
            // sides are sized.
            if (sy < r.yBottom + corner) tf |= TF_BOTTOM;
            if (sy >= r.yTop - corner) tf |= TF_TOP;
        } else if (tf & (TF_TOP | TF_BOTTOM)) {
            if (sx < r.xLeft + corner) tf |= TF_LEFT;
            if (sx >= r.xRight - corner) tf |= TF_RIGHT;
        }
        if (tf) return HT_BORDER | tf;
    }
    return HT_NONE;
}

// Draws a face with one-pel edges, light above and left when raised, and swapped when not. The lo
// edges come last and so own the two corners they share with the hi edges.
static void bevel(const Region &clip, const RECTL &r, bool raised) {
    fillScreen(clip, r, colorIndex(kFace));
    uint8_t hi = colorIndex(raised ? kLight : kShadow), lo = colorIndex(raised ? kShadow : kLight);
    fillScreen(clip, RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop}, hi);
    fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, hi);
    fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, lo);
    fillScreen(clip, RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop}, lo);
}

static void drawTitleText(Wnd *w, const RECTL &area, const std::string &text, uint32_t rgb) {
    LONG desc = 0;
    LONG h = textHeight(&desc);
    // Centres the text height in the area and adds the descent to get the baseline. An area from
    // 100 to 120 with h 14 and desc 3 gives 100 + 3 + 3 = 106.
    LONG y = area.yBottom + (area.yTop - area.yBottom - h) / 2 + desc;
    POINTL o = screenOrigin(w);
    // A narrow frame's title is cut where the frame controls begin.
    RECTL clip{area.xLeft - o.x, area.yBottom - o.y, area.xRight - o.x, area.yTop - o.y};
    textDraw(w->h, area.xLeft + 4 - o.x, y - o.y, text.c_str(), rgb, &clip);
}

// Paints from back to front: face, outline, title, controls, menu strip. Each step covers part of
// the one before, so the order matters.
void drawFrame(Wnd *f, HPS) {
    Region clip = visibleRegion(f);
    if (clip.Empty()) return;
    RECTL r = screenRect(f);
    FrameParts p = frameParts(f);
    bool active = globals().active == f->h;
    // A frame without border or title fills no background.
    if (p.side > 0 || p.top > 0) {
        fillScreen(clip, r, colorIndex(kFace));
        if (p.side > 0) {
            uint8_t dk = colorIndex(kDark);
            fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + 1}, dk);
            fillScreen(clip, RECTL{r.xLeft, r.yTop - 1, r.xRight, r.yTop}, dk);
            fillScreen(clip, RECTL{r.xLeft, r.yBottom, r.xLeft + 1, r.yTop}, dk);
            fillScreen(clip, RECTL{r.xRight - 1, r.yBottom, r.xRight, r.yTop}, dk);
        }
    }
    if (!rectEmpty(p.title)) {
        fillScreen(clip, p.title, colorIndex(active ? kActive : kInactive));
        RECTL textArea = p.title;
        if (!rectEmpty(p.sysmenu)) textArea.xLeft = p.sysmenu.xRight;
        // The title text ends at the leftmost control present. The minimum is taken over all of
        // them, since any may be missing.
        LONG right = textArea.xRight;
        for (const RECTL *b : {&p.minb, &p.maxb, &p.closeb})
            if (!rectEmpty(*b)) right = std::min(right, b->xLeft);
        textArea.xRight = right;
        drawTitleText(f, textArea, f->text, kLight);
    }
    // Draws one control inside its rectangle, one pel in so that the title colour shows round it.
    // An empty rectangle means that the frame lacks the control.
    auto glyphs = [&](const RECTL &b, int what) {
        if (rectEmpty(b)) return;
        RECTL in{b.xLeft + 1, b.yBottom + 1, b.xRight - 1, b.yTop - 1};
        bevel(clip, in, true);
        LONG w = in.xRight - in.xLeft, h = in.yTop - in.yBottom;
        uint8_t ink = colorIndex(what == HT_CLOSE ? kCloseRed : kDark);
        // The margin scales with the button but is at least 3 pels: an inner width of 18 gives 18
        // / 4 = 4.
        LONG m = std::max<LONG>(3, w / 4);
        if (what == HT_MIN) {
            fillScreen(clip, RECTL{in.xLeft + m, in.yBottom + m, in.xRight - m, in.yBottom + m + 2},
                       ink);
        } else if (what == HT_MAX) {
            RECTL o{in.xLeft + m, in.yBottom + m, in.xRight - m, in.yTop - m};
            // The top edge is two pels thick and the others one, so that the sign looks like a
            // window with a title bar.
            fillScreen(clip, RECTL{o.xLeft, o.yTop - 2, o.xRight, o.yTop}, ink);
            fillScreen(clip, RECTL{o.xLeft, o.yBottom, o.xRight, o.yBottom + 1}, ink);
            fillScreen(clip, RECTL{o.xLeft, o.yBottom, o.xLeft + 1, o.yTop}, ink);
            fillScreen(clip, RECTL{o.xRight - 1, o.yBottom, o.xRight, o.yTop}, ink);
        } else if (what == HT_CLOSE) {
            // Two diagonals drawn row by row, one rising from the bottom and one falling from the
            // top. With w and h 18 and m 4, i runs from 4 to 13, which makes ten rows of two pels.
            for (LONG i = m; i < std::min(w, h) - m; ++i) {
                fillScreen(
                    clip, RECTL{in.xLeft + i, in.yBottom + i, in.xLeft + i + 2, in.yBottom + i + 1},
                    ink);
                fillScreen(
                    clip, RECTL{in.xLeft + i, in.yTop - 1 - i, in.xLeft + i + 2, in.yTop - i}, ink);
            }
        } else if (what == HT_SYSMENU) {
            fillScreen(
                clip,
                RECTL{in.xLeft + m, in.yBottom + h / 2 - 1, in.xRight - m, in.yBottom + h / 2 + 1},
                ink);
        }
    };
    glyphs(p.sysmenu, HT_SYSMENU);
    glyphs(p.minb, HT_MIN);
    glyphs(p.maxb, HT_MAX);
    glyphs(p.closeb, HT_CLOSE);
    if (!rectEmpty(p.menu)) fillScreen(clip, p.menu, colorIndex(kFace));
}

} // namespace halo::win

using namespace halo::win;

// --- painting interface -------------------------------------------------------------------------

namespace {
struct PaintRec {
    HWND hwnd;
    // True when WinBeginPaint obtained the presentation space itself, so that WinEndPaint must
    // release it.
    bool ownPS;
};
// Paints in progress, by presentation space; an entry lives from WinBeginPaint to WinEndPaint and
// is touched under the platform lock.
std::unordered_map<HPS, PaintRec> gPaints;
} // namespace

static Region toScreen(Wnd *w, const gfx::Region &r) {
    POINTL o = screenOrigin(w);
    Region out = r;
    out.Offset(o.x, o.y);
    return out;
}

static RECTL toScreen(Wnd *w, const RECTL &r) {
    POINTL o = screenOrigin(w);
    return RECTL{r.xLeft + o.x, r.yBottom + o.y, r.xRight + o.x, r.yTop + o.y};
}

// The region behind a handle, in screen coordinates; false (with the error set) for a bad
// handle.
static bool screenRegionOf(Wnd *w, HRGN hrgn, Region *out) {
    gfx::Region r;
    // The handle holds window coordinates, while upd regions are kept in screen coordinates, so
    // the copy is shifted before use.
    if (!gfx::regionFromHandle(hrgn, &r)) {
        setError(PMERR_INV_HRGN, "The region handle is not valid.");
        return false;
    }
    *out = toScreen(w, r);
    return true;
}

static gfx::Region toWindow(Wnd *w, const Region &r) {
    POINTL o = screenOrigin(w);
    Region out = r;
    out.Offset(-o.x, -o.y);
    return out;
}

HPS APIENTRY WinGetPS(HWND hwnd) {
    Lock lk;
    ensureInit();
    // The desktop and a zero handle skip the window check; any other handle must name a window.
    if (hwnd && hwnd != HWND_DESKTOP && !wndErr(hwnd)) return 0;
    return gfx::getWindowPS(hwnd);
}

HPS APIENTRY WinGetScreenPS(HWND) {
    Lock lk;
    ensureInit();
    return gfx::getScreenPS();
}

BOOL APIENTRY WinReleasePS(HPS hps) {
    Lock lk;
    return gfx::releasePS(hps);
}

// Takes over the window's update region and returns a presentation space limited to it. The caller
// must finish with WinEndPaint.
HPS APIENTRY WinBeginPaint(HWND hwnd, HPS hps, PRECTL prclPaint) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return 0;
    Region upd = w->upd;
    // Emptied before any drawing, so an invalidation made while painting starts a new region and
    // leads to another paint. A paint handler that never comes here keeps being asked to paint.
    w->upd = Region();
    if (prclPaint) {
        // The caller gets the bounds in window coordinates, which may cover more than the region;
        // an empty region gives an all-zero rectangle.
        RECTL b = regionBounds(upd);
        POINTL o = screenOrigin(w);
        *prclPaint = upd.Empty()
                         ? RECTL{0, 0, 0, 0}
                         : RECTL{b.xLeft - o.x, b.yBottom - o.y, b.xRight - o.x, b.yTop - o.y};
    }
    bool own = !hps;
    if (own) hps = gfx::getWindowPS(hwnd);
    if (!hps) return 0;
    // While painting, drawing is clipped to what was invalid.
    Region v = visibleRegion(w).Intersect(upd);
    POINTL o = screenOrigin(w);
    // The clip is set for the window's surface rather than for hps alone. It also leaves out what
    // other windows cover.
    gfx::setWindowSurface(hwnd, o.x, o.y, w->cx, w->cy, toWindow(w, v));
    gPaints[hps] = PaintRec{hwnd, own};
    return hps;
}

BOOL APIENTRY WinEndPaint(HPS hps) {
    Lock lk;
    auto it = gPaints.find(hps);
    // A presentation space that did not come from WinBeginPaint is simply released, and a null one
    // gives FALSE.
    if (it == gPaints.end()) return hps ? gfx::releasePS(hps) : FALSE;
    // Copied because the erase makes the iterator invalid.
    PaintRec pr = it->second;
    gPaints.erase(it);
    // Follows the narrowed surface that WinBeginPaint set, now that the paint is over.
    publishSurfaces();
    // One that the caller passed in remains the caller's to release.
    if (pr.ownPS) gfx::releasePS(hps);
    return TRUE;
}

LONG APIENTRY WinQueryUpdateRegion(HWND hwnd, HRGN hrgn) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return RGN_ERROR;
    // Asking does not validate: the update stays pending. The answer is cut to the window's
    // rectangle, and hrgn may be 0 when only the kind is wanted.
    Region r = w->upd.Intersect(toRect(screenRect(w)));
    if (hrgn && !gfx::setHandleRegion(hrgn, toWindow(w, r))) return RGN_ERROR;
    return regionKind(r);
}

BOOL APIENTRY WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (prcl) {
        RECTL b = regionBounds(w->upd);
        POINTL o = screenOrigin(w);
        *prcl = w->upd.Empty()
                    ? RECTL{0, 0, 0, 0}
                    : RECTL{b.xLeft - o.x, b.yBottom - o.y, b.xRight - o.x, b.yTop - o.y};
    }
    // The return value tells whether anything is pending, so prcl may be null.
    return !w->upd.Empty();
}

// Takes an area in screen coordinates out of the pending update, or the whole update when the
// pointer is null. Children use the same area, which needs no shifting because it is not relative
// to a window.
static void validate(Wnd *w, const Region *screenArea, bool children) {
    if (screenArea) {
        // The window's rectangle is all there is to paint.
        w->upd = w->upd.Subtract(*screenArea).Intersect(toRect(screenRect(w)));
    } else {
        w->upd = Region();
    }
    if (children)
        for (Wnd *k : w->kids) validate(k, screenArea ? screenArea : nullptr, true);
}

BOOL APIENTRY WinValidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    // No region means the whole window, as a null rectangle does in WinValidateRect.
    if (!hrgn) {
        validate(w, nullptr, fIncludeChildren);
        return TRUE;
    }
    Region s;
    if (!screenRegionOf(w, hrgn, &s)) return FALSE;
    validate(w, &s, fIncludeChildren);
    return TRUE;
}

BOOL APIENTRY WinValidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    if (!prcl) {
        validate(w, nullptr, fIncludeChildren);
        return TRUE;
    }
    // Converted once, by this window's origin, before it is applied to the children as well.
    Region s = regionOf(toScreen(w, *prcl));
    validate(w, &s, fIncludeChildren);
    return TRUE;
}

BOOL APIENTRY WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL fIncludeChildren) {
    Lock lk;
    ensureInit();
    // A zero handle means the desktop.
    Wnd *w = wndErr(hwnd ? hwnd : HWND_DESKTOP);
    if (!w) return FALSE;
    RECTL sr = screenRect(w);
    // Without a rectangle the whole window is invalidated.
    if (prcl) sr = toScreen(w, *prcl);
    // The desktop with its children reaches every window on the screen.
    invalidateWnd(w, regionOf(sr), fIncludeChildren || w->kind == WK_DESKTOP);
    return TRUE;
}

BOOL APIENTRY WinInvalidateRegion(HWND hwnd, HRGN hrgn, BOOL fIncludeChildren) {
    Lock lk;
    ensureInit();
    Wnd *w = wndErr(hwnd ? hwnd : HWND_DESKTOP);
    if (!w) return FALSE;
    // The original handle is passed on, so a zero still means the desktop there. That call takes
    // the lock again while it is held here, so the lock must allow nesting.
    if (!hrgn) return WinInvalidateRect(hwnd, nullptr, fIncludeChildren);
    Region s;
    if (!screenRegionOf(w, hrgn, &s)) return FALSE;
    invalidateWnd(w, s, fIncludeChildren || w->kind == WK_DESKTOP);
    return TRUE;
}

// Sends the pending paints at once instead of waiting for the queue, for this window and
// everything below it, parents first.
BOOL APIENTRY WinUpdateWindow(HWND hwnd) {
    Lock lk;
    Wnd *w = wndErr(hwnd);
    if (!w) return FALSE;
    // Handles are collected before anything is sent, because a paint handler may create or destroy
    // windows and so upset a walk over the child lists.
    std::vector<HWND> todo;
    std::function<void(Wnd *)> walk = [&](Wnd *x) {
        if (!x->upd.Empty()) todo.push_back(x->h);
        for (Wnd *k : x->kids) walk(k);
    };
    walk(w);
    // Each handle is looked up again, and its region tested again, since an earlier paint may have
    // destroyed the window or left it nothing to draw.
    for (HWND h : todo)
        if (Wnd *x = wnd(h); x && !x->upd.Empty()) send(x, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL APIENTRY WinFillRect(HPS hps, PRECTL prcl, LONG lColor) {
    Lock lk;
    return gfx::fillRect(hps, prcl, lColor);
}

BOOL APIENTRY WinDrawBitmap(HPS hpsDst, HBITMAP hbm, PRECTL pwrcSrc, PPOINTL pptlDst, LONG clrFore,
                            LONG clrBack, ULONG fl) {
    Lock lk;
    return gfx::drawBitmap(hpsDst, hbm, pwrcSrc, pptlDst, clrFore, clrBack,
                           (fl & DBM_IMAGEATTRS) != 0);
}

LONG APIENTRY WinRealizePalette(HWND hwnd, HPS hps, PULONG pcclr) {
    Lock lk;
    // A zero window handle is accepted; another one must be valid before the palette is touched.
    if (hwnd && !wndErr(hwnd)) return (LONG)PAL_ERROR;
    // Counted in a local variable, so that pcclr may be null.
    ULONG changed = 0;
    LONG r = gfx::realizePalette(hps, &changed);
    if (pcclr) *pcclr = changed;
    return r;
}
