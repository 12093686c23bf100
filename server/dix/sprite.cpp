// The sprite, the server's one pointer: where it is, the windows under it from the root down,
// the cursor it shows and the box and shape it is confined to; WarpPointer, QueryPointer and
// RecolorCursor.
#include <cstring>

#include "client.h"
#include "cursor.h"
#include "dispatch.h"
#include "dixpriv.h"
#include "events.h"
#include "grab.h"
#include "input.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"

// Tracks two positions: sprite.device, where the pointer is, and sprite.event, which follows the
// events and can differ from it while frozen input is replayed. Motion enters TrackPointerMotion,
// which confines it, finds the window through WindowUnderPoint, sends crossing events and picks
// the cursor. Changes of confinement go through ConfinePointerToWindow to ApplyCursorLimits, which
// moves the pointer if it now lies outside. StartSprite has to run first, because it sets the
// screen and the root entry of spriteTrace that the tracking relies on.
SpriteState sprite;
// Entries 0 to spriteTraceGood - 1 are valid: the root first, then each window's child under the
// pointer. spriteTraceSize counts the allocated slots.
WindowRec **spriteTrace = nullptr;
int spriteTraceSize = 0;
int spriteTraceGood = 0;

static bool HasBoundingShape(WindowRec *w) {
    return w->windOpt && w->windOpt->boundingRegion;
}

static ScreenRec *ScreenOf(WindowRec *w) {
    return w->drawable.screen;
}

// Callers pass x2 - 1 and y2 - 1 because a box excludes its far edges: x2 = 1024 allows at most
// 1023.
static int Clamp(int v, int low, int high) {
    return v < low ? low : v > high ? high : v;
}

// Feeds a motion to the core pointer as if the device had sent it, stamped with the replay time
// during a replay. Coordinates travel as 16 bits and are read back through INT16, so -5 is stored
// as 65531 and returns as -5.
void SynthesizeMotion(int x, int y) {
    EventRec event;
    std::memset(&event, 0, sizeof event);
    event.bytes[0] = MotionNotify;
    PutCard32(event.bytes, 4,
              frozenInput.playing ? frozenInput.playTime.milliseconds : serverTime.milliseconds);
    PutCard16(event.bytes, 20, static_cast<CARD16>(x));
    PutCard16(event.bytes, 22, static_cast<CARD16>(y));
    if (corePointer) corePointer->processInput(&event, corePointer, 1);
}

// Leaves a point inside the region alone; otherwise takes the first hit of a scan, not the closest
// by distance. Rows go from y down to the bottom, then upward from y - 1, and each row is searched
// to the right before the left. From (10, 5), a region holding (100, 5) and (10, 6) gives (100,
// 5). An empty region leaves the point unchanged.
void NearestPointInShape(RegionRec *region, int *px, int *py) {
    ScreenRec *screen = sprite.device.screen ? sprite.device.screen : screenInfo.screens[0];
    Box16Rec box;
    if (screen->RegionPointInProc(region, *px, *py, &box)) return;
    const Box16Rec *e = screen->RegionExtentsProc(region);
    const int x = *px, y = *py;
    auto inside = [&](int cx, int cy) { return screen->RegionPointInProc(region, cx, cy, &box); };
    auto scanRow = [&](int row) {
        for (int cx = x; cx < e->x2; cx++)
            if (inside(cx, row)) return *px = cx, *py = row, true;
        for (int cx = x - 1; cx >= e->x1; cx--)
            if (inside(cx, row)) return *px = cx, *py = row, true;
        return false;
    };
    for (int row = y; row < e->y2; row++)
        if (row >= e->y1 && scanRow(row)) return;
    for (int row = y - 1; row >= e->y1; row--)
        if (row < e->y2 && scanRow(row)) return;
}

// Has the screen work out motionBox from cursorBox and the cursor, then brings the pointer inside
// it and inside confineShape. A null screen means the current one, and a null cursor leaves all
// limits as they were. When the pointer need not move, no motion is made.
void ApplyCursorLimits(CursorRec *cursor, Bool generateEvents, ScreenRec *screen) {
    if (!cursor) return;
    int x = sprite.device.x, y = sprite.device.y;
    if (!screen) screen = sprite.device.screen;
    if (!screen) return;
    screen->CursorLimitsProc(screen, cursor, &sprite.cursorBox, &sprite.motionBox);
    screen->ConstrainCursorProc(screen, &sprite.motionBox);
    x = Clamp(x, sprite.motionBox.x1, sprite.motionBox.x2 - 1);
    y = Clamp(y, sprite.motionBox.y1, sprite.motionBox.y2 - 1);
    if (sprite.confineShape) NearestPointInShape(sprite.confineShape, &x, &y);
    if (screen == sprite.device.screen && x == sprite.device.x && y == sprite.device.y) return;
    // Only a change of screen stores the position here. On the same screen sprite.device keeps the
    // old one until a motion reaches TrackPointerMotion.
    if (screen != sprite.device.screen) {
        sprite.device.x = x;
        sprite.device.y = y;
        sprite.device.screen = screen;
    }
    screen->SetCursorPositionProc(screen, x, y, generateEvents);
    if (!generateEvents) SynthesizeMotion(x, y);
}

// Confines the event position, not the device. With an entry, the position comes from the queued
// event, the window argument is replaced by the grab's confineTo, and the confined result is
// written back into the entry. Without one, the current sprite.event is confined to the given
// window.
void ConfineQueuedMotion(QueuedInputRec *entry, WindowRec *window) {
    if (entry) {
        sprite.event.screen = entry->screen;
        sprite.event.x = static_cast<INT16>(GetCard16(entry->events[0].bytes, 20));
        sprite.event.y = static_cast<INT16>(GetCard16(entry->events[0].bytes, 22));
        GrabRec *grab = corePointer ? corePointer->currentGrab : nullptr;
        window = grab ? grab->confineTo : nullptr;
    }
    if (window) {
        ScreenRec *screen = ScreenOf(window);
        if (screen != sprite.event.screen) {
            sprite.event.screen = screen;
            // Coordinates of another screen mean nothing here, so the clamp below starts from 0,
            // 0.
            sprite.event.x = sprite.event.y = 0;
        }
        const Box16Rec *e = screen->RegionExtentsProc(&window->borderSize);
        sprite.event.x = Clamp(sprite.event.x, e->x1, e->x2 - 1);
        sprite.event.y = Clamp(sprite.event.y, e->y1, e->y2 - 1);
        if (HasBoundingShape(window)) {
            int x = sprite.event.x, y = sprite.event.y;
            NearestPointInShape(&window->borderSize, &x, &y);
            sprite.event.x = x;
            sprite.event.y = y;
        }
        if (entry) {
            entry->screen = sprite.event.screen;
            PutCard16(entry->events[0].bytes, 20, static_cast<CARD16>(sprite.event.x));
            PutCard16(entry->events[0].bytes, 22, static_cast<CARD16>(sprite.event.y));
        }
    }
    // WindowUnderPoint starts from entry 0, so the root there must belong to the event's screen.
    if (sprite.event.screen && WindowTable && spriteTrace)
        spriteTrace[0] = WindowTable[sprite.event.screen->screenIndex];
}

// During a replay only the event position is confined and the device limits stay. Otherwise
// confineShape is left pointing at the window's own region, so it must be replaced before that
// window goes away.
void ConfinePointerToWindow(WindowRec *window, Bool generateEvents) {
    if (frozenInput.playing) {
        ConfineQueuedMotion(nullptr, window);
        SynthesizeMotion(sprite.event.x, sprite.event.y);
        return;
    }
    ScreenRec *screen = ScreenOf(window);
    sprite.cursorBox = *screen->RegionExtentsProc(&window->borderSize);
    sprite.confineShape = HasBoundingShape(window) ? &window->borderSize : nullptr;
    ApplyCursorLimits(sprite.current, generateEvents, screen);
}

Bool PointerGrabConfines() {
    return corePointer && corePointer->currentGrab && corePointer->currentGrab->confineTo;
}

void SetSpriteCursor(CursorRec *cursor) {
    if (cursor == sprite.current) return;
    // With no cursor shown yet there is no old hot spot to compare.
    if (cursor && (!sprite.current || cursor->bits->xhot != sprite.current->bits->xhot ||
                   cursor->bits->yhot != sprite.current->bits->yhot))
        ApplyCursorLimits(cursor, FALSE, nullptr);
    if (sprite.device.screen) sprite.device.screen->DisplayCursorProc(sprite.device.screen, cursor);
    // The sprite holds its cursor, so a cursor freed by its window stays valid while shown.
    if (cursor) cursor->refcnt++;
    // Gives back the reference taken when the old cursor was set; sprite.current must still name
    // it here.
    if (sprite.current) FreeCursor(sprite.current, 0);
    sprite.current = cursor;
}

// A grab's own cursor wins. Otherwise the search climbs from the pointer window to the first
// window with a cursor, but starts at the grab window when the pointer is outside it. If none is
// found, the shown cursor stays.
void UpdateSpriteCursor() {
    if (frozenInput.playing || !sprite.window) return;
    GrabRec *grab = corePointer ? corePointer->currentGrab : nullptr;
    if (grab && grab->cursor) {
        SetSpriteCursor(grab->cursor);
        return;
    }
    WindowRec *w = sprite.window;
    if (grab && !(grab->window == w || IsAncestor(grab->window, w))) w = grab->window;
    for (; w; w = w->parent) {
        if (w->windOpt && w->windOpt->cursor) {
            SetSpriteCursor(w->windOpt->cursor);
            return;
        }
    }
}

static void AppendTrace(WindowRec *w) {
    if (spriteTraceGood >= spriteTraceSize) {
        allocationFatal = 1;
        // Grows by ten slots, so the eleventh window takes the array from 10 to 20. The result is
        // stored untested, under allocationFatal, which is set just around this call.
        spriteTrace = static_cast<WindowRec **>(xrealloc(
            spriteTrace, static_cast<size_t>(spriteTraceSize + 10) * sizeof(WindowRec *)));
        allocationFatal = 0;
        spriteTraceSize += 10;
    }
    spriteTrace[spriteTraceGood++] = w;
}

// Rebuilds the trace below the root and returns its last entry. The first mapped sibling that
// holds the point is entered and its later siblings are skipped, so the list order decides between
// overlapping windows. Borders count: x = 100, width 50 and border 2 accept 98 to 151. A shaped
// window must also hold the point in its borderSize.
WindowRec *WindowUnderPoint(int x, int y) {
    spriteTraceGood = 1;
    WindowRec *w = spriteTrace[0]->firstChild;
    while (w) {
        const int bw = w->bordWdt;
        const int wx = w->drawable.x, wy = w->drawable.y;
        if (w->mapped && x >= wx - bw && x < wx + w->drawable.width + bw && y >= wy - bw &&
            y < wy + w->drawable.height + bw) {
            Box16Rec box;
            if (!HasBoundingShape(w) ||
                ScreenOf(w)->RegionPointInProc(&w->borderSize, x, y, &box)) {
                AppendTrace(w);
                w = w->firstChild;
                continue;
            }
        }
        w = w->nextSib;
    }
    return spriteTrace[spriteTraceGood - 1];
}

// Returns TRUE when the pointer is still in the same window, and FALSE after crossing events and a
// cursor update. A null event rechecks the window at the current event position, for use when the
// windows have changed rather than the pointer.
Bool TrackPointerMotion(EventRec *event) {
    WindowRec *old = sprite.window;
    if (event && !frozenInput.playing) {
        if (sprite.event.screen != sprite.device.screen) {
            sprite.event.screen = sprite.device.screen;
            spriteTrace[0] = WindowTable[sprite.device.screen->screenIndex];
        }
        int rx = static_cast<INT16>(GetCard16(event->bytes, 20));
        int ry = static_cast<INT16>(GetCard16(event->bytes, 22));
        int x = Clamp(rx, sprite.motionBox.x1, sprite.motionBox.x2 - 1);
        int y = Clamp(ry, sprite.motionBox.y1, sprite.motionBox.y2 - 1);
        if (sprite.confineShape) NearestPointInShape(sprite.confineShape, &x, &y);
        sprite.event.x = sprite.device.x = x;
        sprite.event.y = sprite.device.y = y;
        sprite.device.screen = sprite.event.screen;
        // A device that went past the limits has its cursor put back without a new event; with
        // motionBox.x2 = 1024, a reported 1100 becomes 1023. The event is rewritten below to
        // match.
        if (x != rx || y != ry)
            sprite.device.screen->SetCursorPositionProc(sprite.device.screen, x, y, FALSE);
        PutCard16(event->bytes, 20, static_cast<CARD16>(x));
        PutCard16(event->bytes, 22, static_cast<CARD16>(y));
    } else if (event) {
        // A replayed motion: the event position follows the replayed events.
        sprite.event.x = static_cast<INT16>(GetCard16(event->bytes, 20));
        sprite.event.y = static_cast<INT16>(GetCard16(event->bytes, 22));
    }
    sprite.window = WindowUnderPoint(sprite.event.x, sprite.event.y);
    if (sprite.window == old) return TRUE;
    if (old) {
        if (!event) RefreshCurrentTimeIfIdle();
        DoCrossingEvents(old, sprite.window, NotifyNormal);
    }
    UpdateSpriteCursor();
    return FALSE;
}

void RecheckPointerWindow() {
    if (!spriteTrace || spriteTraceGood == 0 || !sprite.device.screen) return;
    TrackPointerMotion(nullptr);
}

void StartSprite(WindowRec *root) {
    ScreenRec *screen = ScreenOf(root);
    sprite.device = {screen->width / 2, screen->height / 2, screen};
    sprite.event = sprite.device;
    sprite.cursorBox.x2 = static_cast<INT16>(screen->width);
    sprite.cursorBox.y2 = static_cast<INT16>(screen->height);
    sprite.window = root;
    sprite.current = WindowCursor(root);
    // SetSpriteCursor later releases this reference when it replaces the cursor.
    if (sprite.current) sprite.current->refcnt++;
    spriteTraceGood = 0;
    AppendTrace(root);
    screen->CursorLimitsProc(screen, sprite.current, &sprite.cursorBox, &sprite.motionBox);
    screen->ConstrainCursorProc(screen, &sprite.motionBox);
    screen->SetCursorPositionProc(screen, sprite.device.x, sprite.device.y, FALSE);
    screen->DisplayCursorProc(screen, sprite.current);
}

void WindowCursorChanged(WindowRec *) {
    UpdateSpriteCursor();
}

void MovePointerToScreen(ScreenRec *screen, int x, int y) {
    // The position is stored first because ApplyCursorLimits, reached through the call below,
    // reads it as its starting point on the new screen.
    sprite.device.x = x;
    sprite.device.y = y;
    if (screen != sprite.device.screen) ConfinePointerToWindow(WindowTable[screen->screenIndex], TRUE);
}

void RecheckConfinement(WindowRec *window) {
    GrabRec *grab = corePointer ? corePointer->currentGrab : nullptr;
    if (!grab || !grab->confineTo) return;
    WindowRec *confine = grab->confineTo;
    // No point can satisfy an empty region, so the grab ends instead of confining.
    if (!ScreenOf(confine)->RegionNotEmptyProc(&confine->borderSize)) {
        corePointer->deactivateGrab(corePointer);
        return;
    }
    if (window == confine || IsAncestor(window, confine)) ConfinePointerToWindow(confine, TRUE);
}

// ---------------------------------------------------------------------------------------------
// Requests.

int ProcWarpPointer(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 6) return BadLength;
    WindowRec *dest = nullptr, *source = nullptr;
    if (XID id = GetCard32(req, 8)) {
        dest = LookupWindowById(id, client);
        if (!dest) return BadWindow;
    }
    if (XID id = GetCard32(req, 4)) {
        source = LookupWindowById(id, client);
        if (!source) return BadWindow;
    }
    if (!sprite.device.screen) return Success;
    if (source) {
        // The source rectangle is in the source window's coordinates: its screen position is
        // the window's x and y, not its origin in the parent.
        const int sx = static_cast<INT16>(GetCard16(req, 12));
        const int sy = static_cast<INT16>(GetCard16(req, 14));
        const int sw = GetCard16(req, 16), sh = GetCard16(req, 18);
        const int left = source->drawable.x + sx, top = source->drawable.y + sy;
        const int dx = sprite.device.x, dy = sprite.device.y;
        // A pointer outside the source makes the warp a successful no-op. A width or height of 0
        // sets no limit on that side beyond the window's border clip.
        if (ScreenOf(source) != sprite.device.screen || dx < left || dy < top ||
            (sw && dx > left + sw) || (sh && dy > top + sh) ||
            !IsPointInBorderClip(source, dx, dy))
            return Success;
    }
    ScreenRec *screen;
    int x, y;
    if (dest) {
        screen = ScreenOf(dest);
        x = dest->drawable.x;
        y = dest->drawable.y;
    } else {
        screen = sprite.device.screen;
        x = sprite.device.x;
        y = sprite.device.y;
    }
    x = Clamp(x + static_cast<INT16>(GetCard16(req, 20)), 0, screen->width - 1);
    y = Clamp(y + static_cast<INT16>(GetCard16(req, 22)), 0, screen->height - 1);
    if (screen == sprite.device.screen) {
        x = Clamp(x, sprite.motionBox.x1, sprite.motionBox.x2 - 1);
        y = Clamp(y, sprite.motionBox.y1, sprite.motionBox.y2 - 1);
        if (sprite.confineShape) NearestPointInShape(sprite.confineShape, &x, &y);
        // sprite.device is not written here; TRUE asks the screen for the motion event that
        // updates it.
        screen->SetCursorPositionProc(screen, x, y, TRUE);
    } else if (!PointerGrabConfines()) {
        MovePointerToScreen(screen, x, y);
    }
    return Success;
}

int ProcQueryPointer(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 2) return BadLength;
    WindowRec *window = LookupWindowById(GetCard32(req, 4), client);
    if (!window) return BadWindow;
    if (corePointer && corePointer->axisClass && corePointer->axisClass->hintWindow)
        ClearMotionHintForClient(corePointer, client);
    CARD8 reply[32] = {};
    reply[0] = 1;
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    CARD16 mask = 0;
    if (coreKeyboard && coreKeyboard->keyClass) mask |= coreKeyboard->keyClass->state;
    if (corePointer && corePointer->buttonClass) mask |= corePointer->buttonClass->state;
    PutCard16(reply, 24, mask);
    PutCard32(reply, 8, spriteTraceGood > 0 ? spriteTrace[0]->drawable.id : 0);
    PutCard16(reply, 16, static_cast<CARD16>(sprite.event.x));
    PutCard16(reply, 18, static_cast<CARD16>(sprite.event.y));
    if (sprite.event.screen == ScreenOf(window)) {
        reply[1] = 1;
        // Window coordinates count from the window's screen position.
        PutCard16(reply, 20, static_cast<CARD16>(sprite.event.x - window->drawable.x));
        PutCard16(reply, 22, static_cast<CARD16>(sprite.event.y - window->drawable.y));
        XID child = 0;
        // Climbs from the pointer window to the direct child of the queried window: with root, A
        // and B nested, querying root from inside B gives A. The child stays 0 when the pointer is
        // in the window itself or outside it.
        for (WindowRec *w = sprite.window; w; w = w->parent)
            if (w->parent == window) {
                child = w->drawable.id;
                break;
            }
        PutCard32(reply, 12, child);
    }
    WriteReplyToClient(client, 32, reply);
    return client->noClientException;
}

int ProcRecolorCursor(ClientRec *client) {
    const CARD8 *req = client->requestData;
    if (GetCard16(req, 2) != 5) return BadLength;
    XID id = GetCard32(req, 4);
    auto *cursor = static_cast<CursorRec *>(LookupResourceByType(id, RT_CURSOR));
    if (!cursor) {
        client->badValue = id;
        return BadCursor;
    }
    cursor->foreRed = GetCard16(req, 8);
    cursor->foreGreen = GetCard16(req, 10);
    cursor->foreBlue = GetCard16(req, 12);
    cursor->backRed = GetCard16(req, 14);
    cursor->backGreen = GetCard16(req, 16);
    cursor->backBlue = GetCard16(req, 18);
    for (int i = 0; i < screenInfo.screenCount; i++) {
        ScreenRec *screen = screenInfo.screens[i];
        // A back end may leave the slot empty (HaloView's does).
        if (!screen->RecolorCursorProc) continue;
        // The new colours go to each screen with this slot filled, but the last argument is true
        // just for the one now showing this cursor.
        screen->RecolorCursorProc(screen, cursor,
                                  cursor == sprite.current && screen == sprite.device.screen);
    }
    return client->noClientException;
}
