// The screen saver: blanking by the device, or a server-owned window over each screen,
// black or with the root's background and a logo at a random place.

#include <cstdlib>
#include <cstring>

#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "dispatch.h"
#include "events.h"
#include "gc.h"
#include "mi.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Blanks or restores the screens, each in one of three ways: the device's own blanking, a black
// window, or a window with a logo. SetScreenSaverState picks the way from saverPreferBlanking and
// saverAllowExposures and records it in saverKind, which a later reset reads to undo a device
// blank. CreateSaverWindow builds and maps the window, and DrawSaverLogo paints on it with numbers
// from saverRandom, or from rand when that is null.
int (*saverRandom)() = rand;

static int RandomNumber() {
    int r = saverRandom ? saverRandom() : rand();
    return r < 0 ? -r : r;
}

// The idle clock restarts even when the state stays the same, since lastDeviceEventTime is set
// before the early return. screenSaverOn holds 1 while the screens are shown and 0 while the saver
// is up, so SaverScreenReset gives 1 and other modes 0.
void SetScreenSaverState(int mode) {
    RefreshCurrentTimeIfIdle();
    lastDeviceEventTime = serverTime;
    int target = mode == ScreenSaverReset ? 1 : 0;
    if (target == screenSaverOn) return;
    for (int i = 0; i < screenInfo.screenCount && i < MAXSCREENS; i++) {
        ScreenPtr screen = screenInfo.screens[i];
        if (!screen) continue;
        SaverScreenRec &saver = saverScreens[i];
        screen->SaveScreenProc(screen, 2);
        if (target == 1) {
            if (saver.saverKind == SaverKindDevice) {
                screen->SaveScreenProc(screen, 1);
            } else if (saver.saverWindow) {
                // The pointer is cleared first, so nothing that runs during the free finds a dying
                // window here; saverWindowId stays and names the next one.
                saver.saverWindow = nullptr;
                FreeResourceById(saver.saverWindowId, RT_NONE);
            }
            continue;
        }
        if (saverPreferBlanking) {
            if (screen->SaveScreenProc(screen, 0)) {
                saver.saverKind = SaverKindDevice;
                continue;
            }
            if (saverAllowExposures && CreateSaverWindow(i, SaverKindBlack)) {
                saver.saverKind = SaverKindBlack;
                continue;
            }
        }
        if (saverAllowExposures && CreateSaverWindow(i, SaverKindLogo))
            saver.saverKind = SaverKindLogo;
        else
            saver.saverKind = SaverKindNone;
    }
    screenSaverOn = target;
}

// A 16 x 16 cursor that shows nothing, entered as a server resource; 0 when it cannot be had.
static XID MakeInvisibleCursor(CursorPtr *out) {
    *out = nullptr;
    size_t bytes = 16 * 4; // 16 rows of a padded 32-pixel depth-1 row
    auto *source = static_cast<unsigned char *>(xalloc(bytes));
    auto *mask = static_cast<unsigned char *>(xalloc(bytes));
    if (!source || !mask) {
        xrelease(source);
        xrelease(mask);
        return 0;
    }
    memset(source, 0, bytes);
    memset(mask, 0, bytes);
    CursorMetricRec metrics{16, 16, 8, 8};
    CursorPtr cursor = MakeCursorFromBits(source, mask, &metrics, 0, 0, 0, 0, 0, 0);
    if (!cursor) {
        xrelease(source);
        xrelease(mask);
        return 0;
    }
    XID id = FakeClientID(0);
    if (!AddResource(id, RT_CURSOR, cursor)) return 0;
    *out = cursor;
    return id;
}

// Returns FALSE with saverWindow null when the window cannot be created or registered. values
// holds one entry for each bit set in mask, in rising bit order: a black saver with its cursor has
// 0x2, 0x200 and 0x4000, paired with blackPixel, 1 and cursorId.
Bool CreateSaverWindow(int i, int kind) {
    ScreenPtr screen = screenInfo.screens[i];
    WindowPtr root = WindowTable[i];
    SaverScreenRec &saver = saverScreens[i];
    XID values[4];
    Mask mask = 0;
    int n = 0;
    bool rootPixmap = false;
    if (kind == SaverKindBlack) {
        mask |= 0x2;
        values[n++] = screen->blackPixel;
    } else if (root->bckgrndSta == BackgroundPixmap) {
        mask |= 0x1;
        // The root's pixmap is at hand as a pointer, not as a resource id, so it is attached after
        // creation, with a reference of its own.
        values[n++] = 0;
        rootPixmap = true;
    } else {
        mask |= 0x2;
        values[n++] = root->backgnd.pixel;
    }
    mask |= 0x200;
    values[n++] = 1;
    CursorPtr cursor;
    XID cursorId = MakeInvisibleCursor(&cursor);
    if (cursorId) {
        mask |= 0x4000;
        values[n++] = cursorId;
    }
    int error;
    // On a screen 1024 wide the window runs from -32 up to 1024, so it covers the screen and
    // sticks out only at the left and top.
    WindowPtr w = CreateWindow(saver.saverWindowId, root, -32, -32, screen->width + 32,
                               screen->height + 32, 0, InputOutputClass, mask, values, 0,
                               clientTable[0], WindowVisual(root), &error);
    saver.saverWindow = w;
    if (cursorId) FreeResourceById(cursorId, RT_NONE);
    if (!w) return FALSE;
    if (!AddResource(w->drawable.id, RT_WINDOW, w)) {
        saver.saverWindow = nullptr;
        return FALSE;
    }
    if (rootPixmap) {
        w->bckgrndSta = BackgroundPixmap;
        w->backgnd.pixmap = root->backgnd.pixmap;
        w->backgnd.pixmap->refcnt++;
        screen->ChangeWindowAttributesProc(w, 0x1);
    }
    // The background is in place before mapping, and the logo follows it because drawing in an
    // unmapped window leaves nothing to see.
    MapWindow(w, clientTable[0]);
    if (kind == SaverKindLogo) DrawSaverLogo(w);
    return TRUE;
}

// Whether two pixels of the window's colormap show the same colour.
static bool SameColour(WindowPtr w, Pixel a, Pixel b) {
    XID id = WindowColormap(w);
    auto *cmap = id ? static_cast<ColormapPtr>(LookupResourceByType(id, RT_COLORMAP)) : nullptr;
    // Colours that cannot be looked up count as different, so the caller keeps its first choice.
    if (!cmap) return false;
    Pixel pixels[2] = {a, b};
    RGBColor colors[2];
    if (QueryColors(cmap, 2, pixels, colors) != Success) return false;
    return colors[0].red == colors[1].red && colors[0].green == colors[1].green &&
           colors[0].blue == colors[1].blue;
}

void DrawSaverLogo(WindowPtr w) {
    ScreenPtr screen = Scr(w);
    GCPtr gc = TakeScratchGC(screen->rootDepth, screen);
    if (!gc) return;
    Pixel fg = RandomNumber() % 100 <= 17 ? screen->whitePixel : screen->blackPixel;
    if (w->bckgrndSta == BackgroundPixel && SameColour(w, fg, w->backgnd.pixel))
        fg = fg == screen->whitePixel ? screen->blackPixel : screen->whitePixel;

    int W = screen->width, H = screen->height;
    int range = (W < H ? W : H) - 32;
    // Screens too small for a logo stay plain.
    if (range <= 0) {
        ReturnScratchGC(gc);
        return;
    }
    // s is even, at least 32 and below the shorter side, so W - s and H - s are at least 1 and can
    // divide. On 1024 x 768 range is 736, and a random 1000 gives 264 + 32 = 296.
    int s = (static_cast<unsigned>(RandomNumber()) % static_cast<unsigned>(range) + 32) & ~1;
    int sx = static_cast<int>(static_cast<unsigned>(RandomNumber()) % static_cast<unsigned>(W - s));
    int sy = static_cast<int>(static_cast<unsigned>(RandomNumber()) % static_cast<unsigned>(H - s));
    int x = sx - w->drawable.x, y = sy - w->drawable.y;
    // For s = 296, t is 26, the gap g is 29 / 4 = 7 and the band d is 59.
    int t = s / 11;
    if (t < 1) t = 1;
    int g = (t + 3) / 4;
    int d = 2 * t + g;

    auto foreground = [&]() {
        ChangeGCVal v[2];
        v[0].val = fg;
        v[1].val = miFillSolid;
        ChangeGCValues(gc, miGCForeground | miGCFillStyle, v, FALSE);
        ValidateGCForDrawable(&w->drawable, gc);
    };
    auto background = [&]() {
        ChangeGCVal v[2];
        if (w->bckgrndSta == BackgroundPixmap) {
            ChangeGCVal origin[2];
            origin[0].val = 0;
            origin[1].val = 0;
            ChangeGCValues(gc, 0x1000 | 0x2000, origin, FALSE);
            v[0].val = miFillTiled;
            v[1].ptr = w->backgnd.pixmap;
            ChangeGCValues(gc, miGCFillStyle | 0x400, v, TRUE);
        } else {
            v[0].val = w->backgnd.pixel;
            v[1].val = miFillSolid;
            ChangeGCValues(gc, miGCForeground | miGCFillStyle, v, FALSE);
        }
        ValidateGCForDrawable(&w->drawable, gc);
    };
    auto fill = [&](int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
        SpanPoint p[4] = {{Clamp16(x0), Clamp16(y0)},
                          {Clamp16(x1), Clamp16(y1)},
                          {Clamp16(x2), Clamp16(y2)},
                          {Clamp16(x3), Clamp16(y3)}};
        gc->ops->FillPolygon(&w->drawable, gc, miShapeConvex, miCoordModeOrigin, 4, p);
    };
    foreground();
    // Later shapes paint over earlier ones, so the order matters. A band d wide goes from top
    // right to bottom left; background then removes its right half below the middle and its left
    // half above, leaving two thinner strokes.
    fill(x + s, y, x + s - d, y, x, y + s, x + d, y + s);
    background();
    fill(x + d / 2, y + s, x + s / 2, y + s / 2, x + s / 2 + (d - d / 2), y + s / 2, x + d, y + s);
    fill(x + s - d / 2, y, x + s / 2, y + s / 2, x + s / 2 - (d - d / 2), y + s / 2, x + s - d, y);
    foreground();
    // The wide stroke, s / 4 across, covers the middle of the thin ones, so the gap is cut last to
    // run through it.
    fill(x, y, x + s / 4, y, x + s, y + s, x + s - s / 4, y + s);
    background();
    fill(x + s - t, y, x + s - (t + g), y, x + t, y + s, x + t + g, y + s);
    ReturnScratchGC(gc);
}
