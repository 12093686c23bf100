// Window attributes: ChangeWindowAttributes and the GetWindowAttributes reply.

#include <cstring>

#include "client.h"
#include "colormap.h"
#include "cursor.h"
#include "dixpriv.h"
#include "events.h"
#include "pixmap.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Applies a mask of attribute changes to a window and builds the reply that reports its
// attributes. ChangeWindowAttributes takes the mask from the lowest bit up, one value per bit, and
// hands pixmap ids, colormaps and cursors to the helpers above it. Some attributes live in the
// window's windOpt record, which is added on demand; steps that may have made it redundant raise a
// check flag, settled once after the loop. An error stops the loop, but changes made before it
// stay and still reach the screen's hook. GetWindowAttributes reads the same fields and supplies
// defaults where there is no record.
constexpr Mask CWBackPixmap = 0x1, CWBackPixel = 0x2, CWBorderPixmap = 0x4, CWBorderPixel = 0x8,
               CWBitGravity = 0x10, CWWinGravity = 0x20, CWBackingStore = 0x40,
               CWBackingPlanes = 0x80, CWBackingPixel = 0x100, CWOverrideRedirect = 0x200,
               CWSaveUnder = 0x400, CWEventMask = 0x800, CWDontPropagate = 0x1000,
               CWColormap = 0x2000, CWCursor = 0x4000;
// What an InputOnly window may change.
constexpr Mask InputOnlyForbidden = 0xFFFFA5DF;
constexpr XID ParentRelativeId = 1;

// bckgrndSta says whether backgnd holds a pixmap, so in other states there is nothing to release.
// The state is left as it was, so the caller must store a new background straight afterwards.
static void DropBackgroundPixmap(WindowPtr w) {
    if (w->bckgrndSta == BackgroundPixmap) ReleaseWindowPixmap(w, w->backgnd.pixmap);
}

// borderIsPixel tells which member of border is live. The released pointer stays in place, so the
// caller must overwrite the border next.
static void DropBorderPixmap(WindowPtr w) {
    if (!w->borderIsPixel) ReleaseWindowPixmap(w, w->border.pixmap);
}

// A pixmap attribute: same depth and screen as the window.
static int LookupWindowPixmap(WindowPtr w, XID id, ClientRec *client, PixmapPtr *out) {
    // The result is stored through out only on success, so callers must test the return value
    // before using the pixmap.
    auto *pixmap = static_cast<PixmapPtr>(LookupResourceByType(id, RT_PIXMAP));
    if (!pixmap) {
        if (client) client->badValue = id;
        return BadPixmap;
    }
    if (pixmap->drawable.depth != w->drawable.depth || pixmap->drawable.screen != Scr(w))
        return BadMatch;
    *out = pixmap;
    return Success;
}

// Colormap id 0 asks for the parent's colormap. The window's own colormap is written only after
// the children have been given records, so a failed allocation returns with the old one still in
// force.
static int SetColormap(WindowPtr w, XID id, ClientRec *client, bool *check) {
    WindowPtr parent = w->parent;
    if (id == 0) {
        // A root, a visual that differs from the parent's, or an InputOnly parent leaves the id at
        // 0, and the request then ends in BadMatch.
        if (parent && (!w->windOpt || WindowVisual(w) == WindowVisual(parent)))
            id = parent->drawable.class_ == InputOnlyClass ? 0 : WindowColormap(parent);
        if (id == 0) return BadMatch;
    }
    auto *cmap = static_cast<ColormapPtr>(LookupResourceByType(id, RT_COLORMAP));
    if (!cmap) {
        if (client) client->badValue = id;
        return BadColor;
    }
    if (!cmap->visual || cmap->visual->vid != WindowVisual(w) || cmap->screen != Scr(w))
        return BadMatch;
    XID current = w->drawable.class_ == InputOnlyClass ? 0 : WindowColormap(w);
    // Setting the colormap already in effect sends no ColormapNotify and adds no record.
    if (id == current) return Success;
    // A record that now merely repeats the parent's colormap may have become unnecessary; check
    // lets the caller decide that after the whole request.
    if (!w->windOpt) {
        if (!AddWindowOptional(w)) return BadAlloc;
    } else if (parent && id == WindowColormap(parent)) {
        *check = true;
    }
    // Children get records of their own before this colormap changes, so that those which relied
    // on the parent's value do not silently follow it.
    for (WindowPtr c = w->firstChild; c; c = c->nextSib)
        if (!AddWindowOptional(c)) return BadAlloc;
    w->windOpt->colormap = id;
    // A child whose recorded colormap equals the new one can inherit again, so its record is
    // offered for removal.
    for (WindowPtr c = w->firstChild; c; c = c->nextSib)
        if (c->windOpt && c->windOpt->colormap == id) DropUnneededOptional(c);
    EventRec ev = NewEvent(ColormapNotify);
    Put32(ev, 4, w->drawable.id);
    Put32(ev, 8, id);
    ev.bytes[12] = 1;
    ev.bytes[13] = IsMapInstalled(id, Scr(w)) ? 1 : 0;
    DeliverWindowEvent(w, &ev, 1, nullptr);
    return Success;
}

// Cursor id 0 means no cursor of the window's own, except on a root, which falls back to
// defaultCursor.
static int SetCursor(WindowPtr w, XID id, ClientRec *client, bool *check) {
    CursorPtr cursor = nullptr;
    if (id == 0) {
        if (!w->parent) cursor = defaultCursor;
    } else {
        cursor = static_cast<CursorPtr>(LookupResourceByType(id, RT_CURSOR));
        if (!cursor) {
            if (client) client->badValue = id;
            return BadCursor;
        }
    }
    CursorPtr old = WindowCursor(w);
    if (cursor == old) return Success;
    // Children with neither a record nor the none flag depend on this window's cursor. They get a
    // record before it changes; the loop further down offers the records that match the new cursor
    // for removal.
    for (WindowPtr c = w->firstChild; c; c = c->nextSib)
        if (!c->windOpt && !c->cursorIsNone && !AddWindowOptional(c)) return BadAlloc;
    // Holds the reference taken out of the record. It is freed last, after WindowCursorChanged, so
    // the old cursor keeps this reference while the change is being handled.
    CursorPtr given = nullptr;
    if (!cursor) {
        w->cursorIsNone = 1;
        if (w->windOpt) {
            given = w->windOpt->cursor;
            w->windOpt->cursor = nullptr;
            *check = true;
        }
    } else {
        if (!w->windOpt) {
            if (!AddWindowOptional(w)) return BadAlloc;
        } else if (w->parent && WindowCursor(w->parent) == cursor) {
            *check = true;
        }
        // This also covers a record added a moment ago: whatever cursor it came with is released
        // below, so it must hold a counted reference or null.
        given = w->windOpt->cursor;
        w->windOpt->cursor = cursor;
        cursor->refcnt++;
        w->cursorIsNone = 0;
        for (WindowPtr c = w->firstChild; c; c = c->nextSib)
            if (c->windOpt && c->windOpt->cursor == cursor) DropUnneededOptional(c);
    }
    if (w->realized) WindowCursorChanged(w);
    if (given) FreeCursor(given, 0);
    return Success;
}

int ChangeWindowAttributes(WindowPtr w, Mask mask, XID *values, ClientRec *client) {
    // The allowed bits are the complement, 0x5A20: window gravity 0x20, override-redirect 0x200,
    // event mask 0x800, do-not-propagate 0x1000 and cursor 0x4000. The test runs before anything
    // is applied.
    if (w->drawable.class_ == InputOnlyClass && (mask & InputOnlyForbidden)) return BadMatch;
    int error = Success;
    Mask changed = 0;
    bool check = false;
    WindowPtr parent = w->parent;
    auto badValue = [&](XID v) {
        if (client) client->badValue = v;
        return BadValue;
    };
    // A byte-sized enumeration: its low byte, which must not pass `limit`.
    auto enumeration = [&](XID v, unsigned limit, unsigned *out) {
        // Higher bits are dropped before the test. With limit 2, 0x102 is accepted as 2, while
        // 0x103 fails and reports 3 as the bad value.
        v &= 0xFF;
        if (v > limit) return badValue(v);
        *out = v;
        return Success;
    };
    unsigned e = 0;
    for (Mask rest = mask; rest && error == Success;) {
        // Isolates the lowest set bit. For mask 0x802 the first pass gives 0x2 and takes values[0]
        // as the background pixel; the second gives 0x800 and takes values[1] as the event mask.
        Mask bit = rest & (~rest + 1);
        rest &= ~bit;
        XID v = *values++;
        switch (bit) {
            case CWBackPixmap:
                if (v == 0 || v == ParentRelativeId) {
                    // A parent-relative background needs equal depths. On a root the test is
                    // skipped, and both special values lead to CreateRootTile.
                    if (v == ParentRelativeId && parent &&
                        w->drawable.depth != parent->drawable.depth) {
                        error = BadMatch;
                        break;
                    }
                    DropBackgroundPixmap(w);
                    if (!parent) {
                        CreateRootTile(w);
                    } else {
                        w->bckgrndSta = v == 0 ? BackgroundNone : BackgroundParentRelative;
                    }
                } else {
                    PixmapPtr pixmap;
                    error = LookupWindowPixmap(w, v, client, &pixmap);
                    if (error != Success) break;
                    // The new reference is taken before the old one is dropped; if both are the
                    // same pixmap, the reverse order could free it.
                    pixmap->refcnt++;
                    DropBackgroundPixmap(w);
                    w->backgnd.pixmap = pixmap;
                    w->bckgrndSta = BackgroundPixmap;
                }
                changed |= bit;
                break;
            case CWBackPixel:
                DropBackgroundPixmap(w);
                w->bckgrndSta = BackgroundPixel;
                w->backgnd.pixel = v & pixelMask;
                // The pixel bit is handled after the pixmap bit, so with mask 0x3 the pixel wins
                // and changed ends up as 0x2 rather than 0x3.
                changed = (changed & ~CWBackPixmap) | bit;
                break;
            case CWBorderPixmap:
                if (v == 0) {
                    // Border pixmap 0 copies the parent's border, which may be a pixmap, hence the
                    // need for a parent of equal depth.
                    if (!parent || parent->drawable.depth != w->drawable.depth) {
                        error = BadMatch;
                        break;
                    }
                    DropBorderPixmap(w);
                    w->borderIsPixel = parent->borderIsPixel;
                    w->border = parent->border;
                    // The screen is told what was really stored: a copied pixel counts as a border
                    // pixel change, while a copied pixmap gains a reference for this window.
                    if (w->borderIsPixel) {
                        changed |= CWBorderPixel;
                    } else {
                        if (w->border.pixmap) w->border.pixmap->refcnt++;
                        changed |= bit;
                    }
                } else {
                    PixmapPtr pixmap;
                    error = LookupWindowPixmap(w, v, client, &pixmap);
                    if (error != Success) break;
                    pixmap->refcnt++;
                    DropBorderPixmap(w);
                    w->border.pixmap = pixmap;
                    w->borderIsPixel = 0;
                    changed |= bit;
                }
                break;
            case CWBorderPixel:
                DropBorderPixmap(w);
                w->borderIsPixel = 1;
                w->border.pixel = v & pixelMask;
                changed = (changed & ~CWBorderPixmap) | bit;
                break;
            case CWBitGravity:
                error = enumeration(v, StaticGravity, &e);
                if (error != Success) break;
                w->bitGravity = e;
                changed |= bit;
                break;
            case CWWinGravity:
                error = enumeration(v, StaticGravity, &e);
                if (error != Success) break;
                w->winGravity = e;
                changed |= bit;
                break;
            case CWBackingStore:
                error = enumeration(v, 2, &e);
                if (error != Success) break;
                w->backingStore = e;
                changed |= bit;
                break;
            case CWBackingPlanes:
                // All ones is the default when there is no record, so asking for it does not
                // create one. If a record exists the value is written, and the record may then be
                // droppable.
                if (w->windOpt || v != ~0u) {
                    if (!AddWindowOptional(w)) {
                        error = BadAlloc;
                        break;
                    }
                    w->windOpt->backingPlanes = v;
                    if (v == ~0u) check = true;
                }
                changed |= bit;
                break;
            case CWBackingPixel:
                // The same scheme as for the planes, with 0 as the default.
                if (w->windOpt || v != 0) {
                    if (!AddWindowOptional(w)) {
                        error = BadAlloc;
                        break;
                    }
                    w->windOpt->backingPixel = v & pixelMask;
                    if (v == 0) check = true;
                }
                changed |= bit;
                break;
            case CWOverrideRedirect:
                error = enumeration(v, 1, &e);
                if (error != Success) break;
                w->overrideRedirect = e;
                changed |= bit;
                break;
            case CWSaveUnder:
                error = enumeration(v, 1, &e);
                if (error != Success) break;
                w->saveUnder = e;
                changed |= bit;
                break;
            case CWEventMask:
                error = SelectWindowEvents(w, client, v);
                if (error == Success) changed |= bit;
                break;
            case CWDontPropagate: {
                Bool optionalChanged = FALSE;
                error = SetWindowDontPropagate(w, client, v, &optionalChanged);
                // Taken into account even when the call reports an error, since the record may
                // have been touched by then.
                if (optionalChanged) check = true;
                if (error == Success) changed |= bit;
                break;
            }
            case CWColormap:
                error = SetColormap(w, v, client, &check);
                if (error == Success) changed |= bit;
                break;
            case CWCursor:
                error = SetCursor(w, v, client, &check);
                if (error == Success) changed |= bit;
                break;
            default:
                // The bad value reported is the whole mask, not the unknown bit.
                error = badValue(mask);
                break;
        }
    }
    // Left until the loop is over because a later attribute in the same request may still need the
    // record.
    if (check) DropUnneededOptional(w);
    // Runs after an error too, with just the bits that were applied, so the screen's state follows
    // the window's.
    Scr(w)->ChangeWindowAttributesProc(w, changed);
    if ((changed & (CWBorderPixmap | CWBorderPixel)) && w->viewable && HasBorder(w)) {
        RegionPtr border = RCreate(w);
        // The visible border is what remains of borderClip once the inside, winSize, is taken
        // away.
        RSubtract(w, border, &w->borderClip, &w->winSize);
        Scr(w)->PaintWindowBorderProc(w, border, 1);
        RDestroy(w, border);
    }
    return error;
}

void GetWindowAttributes(WindowPtr w, ClientRec *client) {
    CARD8 reply[44];
    // Bytes 42 and 43 are not written below, so clearing the buffer keeps stack contents out of
    // the reply.
    memset(reply, 0, sizeof reply);
    reply[0] = 1;
    reply[1] = static_cast<CARD8>(w->backingStore);
    PutCard16(reply, 2, static_cast<CARD16>(client->sequenceNumber));
    // Length in 4-byte units beyond the first 32 bytes: (44 - 32) / 4 = 3.
    PutCard32(reply, 4, 3);
    PutCard32(reply, 8, WindowVisual(w));
    PutCard16(reply, 12, w->drawable.class_);
    reply[14] = static_cast<CARD8>(w->bitGravity);
    reply[15] = static_cast<CARD8>(w->winGravity);
    PutCard32(reply, 16, w->windOpt ? w->windOpt->backingPlanes : ~0u);
    PutCard32(reply, 20, w->windOpt ? w->windOpt->backingPixel : 0);
    reply[24] = static_cast<CARD8>(w->saveUnder);
    XID cmap = w->drawable.class_ == InputOnlyClass ? 0 : WindowColormap(w);
    reply[25] = cmap && IsMapInstalled(cmap, Scr(w)) ? 1 : 0;
    // 2 is viewable, 1 is mapped without being realized, such as under an unmapped ancestor, and 0
    // is unmapped.
    reply[26] = w->realized ? 2 : w->mapped ? 1 : 0;
    reply[27] = static_cast<CARD8>(w->overrideRedirect);
    PutCard32(reply, 28, cmap);
    PutCard32(reply, 32, AllMasks(w));
    PutCard32(reply, 36, ClientEventMask(w, client));
    // Without a record the mask comes from the DontPropagateSlots entry that the window's
    // dontPropagate index selects.
    Mask noPropagate =
        w->windOpt ? w->windOpt->noPropagateMask : DontPropagateSlots[w->dontPropagate].mask;
    PutCard16(reply, 40, static_cast<CARD16>(noPropagate));
    WriteReplyToClient(client, sizeof reply, reply);
}
