// Window geometry: the regions of a window, marking for revalidation, exposure handling,
// gravity, moving within the siblings, and the move, resize, border and shape changes.

#include "ddxhooks.h"
#include "events.h"
#include "os.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Keeps window regions, sibling order and screen contents consistent when a window moves, resizes,
// or changes border or shape. A viewable change follows one path: mark the affected windows while
// the old regions still stand, update geometry and stacking, mark again for the new place, run the
// screen's ValidateTreeProc, copy reusable contents, then deliver exposures and call
// AfterValidate. The marks are the valdata records, which the exposure walk consumes and frees.
// Coordinates are placed from the parent down, because a window's regions are cut by its parent's.
static const char *const kindNames[] = {"VTOther", "VTStack", "VTMove", "VTUnmap", "VTMap"};

// MoveWindow takes its kind from callers, so an unknown value is printed as a question mark
// instead of indexing past the table.
static const char *KindName(int kind) {
    return kind >= 0 && kind <= VTMap ? kindNames[kind] : "?";
}

// ---------------------------------------------------------------------------------------------
// Regions.

static Box16Rec ScreenBox(WindowPtr w) {
    return Box16Rec{0, 0, static_cast<int16_t>(Scr(w)->width), static_cast<int16_t>(Scr(w)->height)};
}

void ClipBoxToParent(WindowPtr parent, RegionPtr region, int x, int y, int width, int height) {
    Box16Rec e = *RExtents(parent, &parent->winSize);
    // The clipping is done in int, as x + width may exceed 16 bits, and Clamp16 comes afterwards.
    int x1 = e.x1 > x ? e.x1 : x;
    int y1 = e.y1 > y ? e.y1 : y;
    int x2 = e.x2 < x + width ? e.x2 : x + width;
    int y2 = e.y2 < y + height ? e.y2 : y + height;
    // A rectangle outside the parent collapses to an empty one. With the parent spanning 0 to 200,
    // x 250 and width 50 give x1 250 and x2 200, so x2 is raised to 250.
    if (x2 < x1) x2 = x1;
    if (y2 < y1) y2 = y1;
    Box16Rec box{Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};
    RReset(parent, region, &box);
    // The extents were just a bounding box; this cuts by the parent's true region, which may be
    // shaped.
    RIntersect(parent, region, region, &parent->winSize);
}

// A rectangle cut by the parent, or by the screen for a root.
static void ClipBox(WindowPtr w, RegionPtr region, int x, int y, int width, int height) {
    if (w->parent) {
        ClipBoxToParent(w->parent, region, x, y, width, height);
        return;
    }
    // A root ignores the rectangle passed in and takes the whole screen.
    Box16Rec box = ScreenBox(w);
    RReset(w, region, &box);
}

// Shapes are relative to the window's inside corner, so the region is moved there and back rather
// than moving the shape. drawable.x and y must not change in between, and must already be up to
// date.
static void CutByShape(WindowPtr w, RegionPtr region, RegionPtr shape) {
    RTranslate(w, region, -w->drawable.x, -w->drawable.y);
    RIntersect(w, region, region, shape);
    RTranslate(w, region, w->drawable.x, w->drawable.y);
}

// winSize is the visible limit of the inside, cut by the parent and both shapes. The parent's
// winSize must be current first.
void ComputeWinSize(WindowPtr w) {
    ClipBox(w, &w->winSize, w->drawable.x, w->drawable.y, w->drawable.width, w->drawable.height);
    if (w->windOpt) {
        if (w->windOpt->boundingRegion) CutByShape(w, &w->winSize, w->windOpt->boundingRegion);
        if (w->windOpt->clipRegion) CutByShape(w, &w->winSize, w->windOpt->clipRegion);
    }
}

// Must follow ComputeWinSize, whose result it copies or adds in. The shortcut does not hold with a
// clip shape: the area outside that shape is then missing from winSize but still belongs to the
// window's outer region.
void ComputeBorderSize(WindowPtr w) {
    bool clipShape = w->windOpt && w->windOpt->clipRegion;
    if (w->bordWdt == 0 && !clipShape) {
        RCopy(w, &w->borderSize, &w->winSize);
        return;
    }
    int bw = w->bordWdt;
    ClipBox(w, &w->borderSize, w->drawable.x - bw, w->drawable.y - bw, w->drawable.width + 2 * bw,
            w->drawable.height + 2 * bw);
    if (w->windOpt && w->windOpt->boundingRegion) {
        CutByShape(w, &w->borderSize, w->windOpt->boundingRegion);
        RUnion(w, &w->borderSize, &w->borderSize, &w->winSize);
    }
}

// ---------------------------------------------------------------------------------------------
// Marking and exposures.

void EnsureValidateData(WindowPtr w) {
    // Marking twice is harmless and keeps the first record. oldCorner is therefore the position at
    // the first mark, which is why movers mark before they change the coordinates.
    if (w->valdata) return;
    // Tells the allocator that a failure here is fatal; the flag covers just this one call.
    allocationFatal = 1;
    auto *v = static_cast<WindowValidateRec *>(xalloc(sizeof(WindowValidateRec)));
    allocationFatal = 0;
    if (!v) FatalError("Out of memory");
    v->before.oldCorner = SpanPoint{w->drawable.x, w->drawable.y};
    v->before.borderShown = nullptr;
    v->before.sizeChanged = 0;
    w->valdata = v;
}

static int MarkViewable(WindowPtr w, pointer) {
    // Children of a window that is not viewable are skipped with it, so a whole hidden subtree
    // stays unmarked.
    if (!w->viewable) return WT_DONTWALKCHILDREN;
    EnsureValidateData(w);
    return WT_WALKCHILDREN;
}

// Carries the box to test into the tree walk, and brings back whether anything was hit.
struct OverlapWalk {
    BoxPtr box;
    bool marked;
};

static int MarkIfOverlapping(WindowPtr w, pointer data) {
    auto *walk = static_cast<OverlapWalk *>(data);
    // Missing the box ends the descent: children are clipped to their parent, so they cannot reach
    // the box either.
    if (!w->viewable || !Scr(w)->RegionRectInProc(&w->borderSize, walk->box))
        return WT_DONTWALKCHILDREN;
    EnsureValidateData(w);
    walk->marked = true;
    return WT_WALKCHILDREN;
}

// Marks windows that a change to w may affect, starting at first and going down the stack;
// siblings above first are left out. It returns whether anything was marked, which callers use to
// decide if validation is needed. It uses w's current borderSize, so calling it before and after a
// change covers the old and the new area.
Bool MarkOverlappedSiblings(WindowPtr w, WindowPtr first) {
    bool anyMarked = false;
    if (first == w) {
        WalkWindowTree(w, MarkViewable, nullptr);
        anyMarked = true;
        first = w->nextSib;
    }
    if (first) {
        // Uses the extents, not the exact region, so a shaped window may mark a few siblings it
        // does not really touch.
        Box16Rec box = *RExtents(w, &w->borderSize);
        OverlapWalk walk{&box, false};
        for (WindowPtr s = first; s; s = s->nextSib) WalkWindowTree(s, MarkIfOverlapping, &walk);
        anyMarked = anyMarked || walk.marked;
    }
    // The parent gains or loses visible area when its children change, so it takes part in the
    // validation.
    if (anyMarked && w->parent) EnsureValidateData(w->parent);
    return anyMarked;
}

static int ExposeOne(WindowPtr w, pointer) {
    // No record means this window was not marked, and its subtree is passed over.
    if (!w->valdata) return WT_DONTWALKCHILDREN;
    // A marker value rather than an allocated record: it is cleared but must not be freed.
    if (w->valdata == UnmapValData()) {
        w->valdata = nullptr;
        return WT_DONTWALKCHILDREN;
    }
    WindowValidateRec *v = w->valdata;
    ScreenPtr screen = Scr(w);
    // The after regions must already be filled in by validation. Each is handed to the screen
    // first and released afterwards, then the record is freed, so a second walk finds nothing.
    if (RNotEmpty(w, &v->after.borderExposedRegion))
        screen->PaintWindowBorderProc(w, &v->after.borderExposedRegion, 1);
    RUninit(w, &v->after.borderExposedRegion);
    screen->WindowExposuresProc(w, &v->after.exposedRegion, nullptr);
    RUninit(w, &v->after.exposedRegion);
    xrelease(v);
    w->valdata = nullptr;
    return WT_WALKCHILDREN;
}

// Written by the exposure pass, read by the back end's exposure code.
CARD8 hvAllowExposures = 1;

void HandleSubtreeExposures(WindowPtr w) {
    // A walk starting at a root turns hvAllowExposures off unless the fake window flag is set;
    // below a root it stays on. It is put back to 1 as soon as the walk ends.
    hvAllowExposures = (w->parent || hvFakeWindowFlag) ? 1 : 0;
    if (traceEnabled) ErrorF("!!! set hvAllowExposures %d\n", hvAllowExposures);
    WalkWindowTree(w, ExposeOne, nullptr);
    hvAllowExposures = 1;
    if (traceEnabled) ErrorF("!!! reset hvAllowExposures %d\n", hvAllowExposures);
}

// Runs the fixed sequence of validation, exposures and AfterValidate. The tree must have been
// marked beforehand. fakeFlag raises hvFakeWindowFlag for the exposure walk alone; the old value
// is saved rather than assumed to be 0, so nested use works.
void win::ValidateAndExpose(WindowPtr parent, WindowPtr first, int kind, bool fakeFlag) {
    Scr(parent)->ValidateTreeProc(parent, first, kind);
    int saved = hvFakeWindowFlag;
    if (fakeFlag) hvFakeWindowFlag = 1;
    HandleSubtreeExposures(parent);
    hvFakeWindowFlag = saved;
    AfterValidate(parent, first, kind);
}

// ---------------------------------------------------------------------------------------------
// Stacking among siblings.

WindowPtr MoveWindowInStack(WindowPtr w, WindowPtr next) {
    if (traceEnabled)
        ErrorF("MoveWindowInStack pWin %p pNextSib %p\n", static_cast<void *>(w),
               static_cast<void *>(next));
    WindowPtr parent = w->parent;
    if (!parent) return w;
    bool rootChild = parent->parent == nullptr;
    // Already in place: the links stay untouched, but a child of the root is still reported to the
    // z-order hook, with FALSE for no change.
    if (w->nextSib == next) {
        if (rootChild) hvChangeZOrder(w, next, w, FALSE);
        return w;
    }
    // Must be read before UnlinkWindow, since the links describe the old order only until then.
    WindowPtr oldNext = w->nextSib;
    bool wasFirst = parent->firstChild == w;
    bool wasLast = parent->lastChild == w;
    UnlinkWindow(w);
    // Inserts before next, or at the bottom when next is null, and repairs the parent's first and
    // last pointers at either end.
    if (next) {
        w->nextSib = next;
        w->prevSib = next->prevSib;
        if (next->prevSib)
            next->prevSib->nextSib = w;
        else
            parent->firstChild = w;
        next->prevSib = w;
    } else {
        w->prevSib = parent->lastChild;
        w->nextSib = nullptr;
        if (parent->lastChild)
            parent->lastChild->nextSib = w;
        else
            parent->firstChild = w;
        parent->lastChild = w;
    }
    // Works out the highest sibling whose place changed. Moving down, that is the old next
    // sibling; moving up, it is w.
    WindowPtr first;
    if (!next)
        first = oldNext;
    else if (parent->firstChild == w)
        first = w;
    else if (wasFirst)
        first = oldNext;
    else if (wasLast)
        first = w;
    else {
        first = w;
        // In the middle the direction is unknown, so whichever comes first wins. From A B C D,
        // putting B before D gives A C B D and finds C, the old next; putting C before B gives the
        // same order and finds C, this time as w itself.
        for (WindowPtr s = parent->firstChild; s; s = s->nextSib)
            if (s == w || s == oldNext) {
                first = s;
                break;
            }
    }
    if (rootChild) hvChangeZOrder(w, next, first, TRUE);
    return first;
}

// ---------------------------------------------------------------------------------------------
// Gravity and children.

void GravityOffset(int x, int y, int oldX, int oldY, int dw, int dh, int gravity, int *nx,
                   int *ny) {
    *nx = x;
    *ny = y;
    // dw and dh are the growth in size. With dw 10 and dh 6, gravity 5 shifts by (5,3) and gravity
    // 9 by (10,6). Halves truncate towards zero, so dw -5 gives -2. StaticGravity returns the old
    // position, and values not listed leave x and y unchanged.
    switch (gravity) {
        case 2: *nx = x + dw / 2; break;
        case 3: *nx = x + dw; break;
        case 4: *ny = y + dh / 2; break;
        case 5:
            *nx = x + dw / 2;
            *ny = y + dh / 2;
            break;
        case 6:
            *nx = x + dw;
            *ny = y + dh / 2;
            break;
        case 7: *ny = y + dh; break;
        case 8:
            *nx = x + dw / 2;
            *ny = y + dh;
            break;
        case 9:
            *nx = x + dw;
            *ny = y + dh;
            break;
        case StaticGravity:
            *nx = oldX;
            *ny = oldY;
            break;
        default: break;
    }
}

// Needs a parent, and one that is already placed. The order is fixed: screen position, then
// winSize, then borderSize, and last the driver's hook, which can rely on all three.
void PlaceAtOrigin(WindowPtr w) {
    w->drawable.x = Clamp16(w->parent->drawable.x + w->origin.x);
    w->drawable.y = Clamp16(w->parent->drawable.y + w->origin.y);
    ComputeWinSize(w);
    ComputeBorderSize(w);
    Scr(w)->PositionWindowProc(w, w->drawable.x, w->drawable.y);
}

void PlaceAtOuterCorner(WindowPtr w, int x, int y) {
    // x and y include the border, while origin is the inside corner, so bordWdt must already hold
    // its new value.
    w->origin.x = Clamp16(x + w->bordWdt);
    w->origin.y = Clamp16(y + w->bordWdt);
    PlaceAtOrigin(w);
}

static int PlaceDescendant(WindowPtr w, pointer top) {
    // The top of the walk was placed by the caller before the walk began.
    if (w != top) PlaceAtOrigin(w);
    return WT_WALKCHILDREN;
}

// dx and dy are how far w moved on the screen, dw and dh how much it grew. A plain move or a
// reshape passes zero growth, which turns gravity off.
void RepositionChildren(WindowPtr w, int dx, int dy, int dw, int dh) {
    bool resized = dw || dh;
    for (WindowPtr child = w->firstChild; child; child = child->nextSib) {
        if (resized && child->winGravity >= 2) {
            int ox = child->origin.x, oy = child->origin.y, nx, ny;
            // The old position handed in is the origin less the parent's move. With StaticGravity,
            // a child at 20 in a parent that moved by 5 goes to 15 and so stays put on the screen.
            GravityOffset(ox, oy, ox - dx, oy - dy, dw, dh, child->winGravity, &nx, &ny);
            if (nx != ox || ny != oy) {
                EventRec ev = NewEvent(GravityNotify);
                Put32(ev, 4, child->drawable.id);
                Put32(ev, 8, child->drawable.id);
                // The event reports the outer corner, so the border is taken off the inside
                // position.
                Put16(ev, 12, nx - child->bordWdt);
                Put16(ev, 14, ny - child->bordWdt);
                DeliverWindowEvent(child, &ev, 1, nullptr);
                child->origin.x = Clamp16(nx);
                child->origin.y = Clamp16(ny);
            }
        }
        // Done even when gravity left the child alone, because the parent's position or clip may
        // have changed; the descendants then follow from the new values.
        PlaceAtOrigin(child);
        WalkWindowTree(child, PlaceDescendant, child);
    }
}

// ---------------------------------------------------------------------------------------------
// Moves, resizes, borders and shapes.

void MoveWindow(WindowPtr w, int x, int y, WindowPtr next, int kind) {
    if (traceEnabled)
        ErrorF("MoveWindow pWin %p x %hd y %hd pNextSib %p %s\n", static_cast<void *>(w),
               static_cast<short>(x), static_cast<short>(y), static_cast<void *>(next),
               KindName(kind));
    WindowPtr parent = w->parent;
    if (!parent) return;
    bool wasViewable = w->viewable;
    int ox = w->drawable.x, oy = w->drawable.y;
    RegionPtr oldRegion = nullptr;
    bool anyMarked = false;
    if (wasViewable) {
        oldRegion = RCreate(w);
        // Validation will replace borderClip, so the part visible before the move is saved here as
        // the source for copying.
        RCopy(w, oldRegion, &w->borderClip);
        // Marks the old place while the regions still describe it; the second call further down
        // marks the new one.
        anyMarked = MarkOverlappedSiblings(w, w);
    }
    PlaceAtOuterCorner(w, x, y);
    WindowPtr first = MoveWindowInStack(w, next);
    // Passes the distance really moved, after clamping, rather than the one requested.
    RepositionChildren(w, w->drawable.x - ox, w->drawable.y - oy, 0, 0);
    if (traceEnabled) ErrorF("MoveWindow calling hvAdjustTopLevelWindow\n");
    hvAdjustTopLevelWindow(w);
    hvTransforms(w);
    if (wasViewable) {
        if (first) anyMarked = MarkOverlappedSiblings(w, first) || anyMarked;
        if (anyMarked) {
            // A null first covers all the siblings, since both the old and the new position can be
            // affected.
            Scr(w)->ValidateTreeProc(parent, nullptr, kind);
            // Comes after validation, which settles the new clips, and before the exposures, so
            // that painting does not overwrite bits still to be copied.
            Scr(w)->CopyWindowProc(w, SpanPoint{static_cast<int16_t>(ox), static_cast<int16_t>(oy)},
                                   oldRegion);
        }
        RDestroy(w, oldRegion);
        if (anyMarked) {
            HandleSubtreeExposures(parent);
            AfterValidate(parent, nullptr, kind);
        }
    }
    if (w->realized) RecheckPointerWindow();
}

// Carries the already copied area into the DropCopiedExposures walk.
struct DropWalk {
    RegionPtr copied;
};

// Areas whose contents were copied need no exposure.
static int DropCopiedExposures(WindowPtr w, pointer data) {
    if (!ValDataIsRecord(w)) return WT_DONTWALKCHILDREN;
    RegionPtr copied = static_cast<DropWalk *>(data)->copied;
    WindowValidateRec *v = w->valdata;
    // Replaces the exposed regions found by validation: what needs painting is the visible inside
    // and the visible border, each less the copied area.
    RSubtract(w, &v->after.exposedRegion, &w->clipList, copied);
    RSubtract(w, &v->after.borderExposedRegion, &w->borderClip, &w->winSize);
    RSubtract(w, &v->after.borderExposedRegion, &v->after.borderExposedRegion, copied);
    return WT_WALKCHILDREN;
}

// Moves, resizes and restacks in one step while saving as much of the old contents as it can.
// Regions are collected per gravity in the old layout, the geometry is changed and validated, then
// each region is trimmed, copied by its gravity's offset and taken out of the exposures. A window
// that is not viewable just gets the new geometry and stacking.
void SlideAndSizeWindow(WindowPtr w, int x, int y, unsigned width, unsigned height,
                        WindowPtr next) {
    if (traceEnabled)
        ErrorF("SlideAndSizeWindow pWin %p x %hd y %hd w %hu h %hu pSib %p\n",
               static_cast<void *>(w), static_cast<short>(x), static_cast<short>(y),
               static_cast<unsigned short>(width), static_cast<unsigned short>(height),
               static_cast<void *>(next));
    WindowPtr parent = w->parent;
    if (!parent) return;
    ScreenPtr screen = Scr(w);
    bool wasViewable = w->viewable;
    int ow = w->drawable.width, oh = w->drawable.height;
    int ox = w->drawable.x, oy = w->drawable.y;
    int bw = w->bordWdt;
    int nx0 = parent->drawable.x + bw + x;
    int ny0 = parent->drawable.y + bw + y;
    RegionPtr oldRegion = nullptr, oldWinClip = nullptr, borderShown = nullptr;
    // One region per gravity value, created on demand: the old visible areas of the children with
    // that winGravity, later joined by the window's own contents under its bitGravity.
    RegionPtr g[StaticGravity + 1] = {};
    bool anyMarked = false;
    bool border = HasBorder(w);
    if (wasViewable) {
        oldRegion = RCreate(w);
        RCopy(w, oldRegion, &w->winSize);
        for (WindowPtr child = w->firstChild; child; child = child->nextSib) {
            // These children vanish on a resize, so they are unmapped before any area is
            // collected.
            if (child->winGravity == UnmapGravity) {
                UnmapWindow(child, TRUE);
                anyMarked = true;
            } else {
                int grav = child->winGravity;
                if (!g[grav]) g[grav] = RCreate(w);
                RUnion(w, g[grav], g[grav], &child->borderClip);
            }
        }
        anyMarked = MarkOverlappedSiblings(w, w) || anyMarked;
        if (w->bitGravity != ForgetGravity) {
            // clipList is the window's own visible inside. It is kept when the bit gravity
            // preserves contents; with ForgetGravity the inside is painted afresh.
            oldWinClip = RCreate(w);
            RCopy(w, oldWinClip, &w->clipList);
        }
        bool shrunk = static_cast<int>(height) < oh || static_cast<int>(width) < ow;
        bool moved = nx0 != ox || ny0 != oy;
        if ((static_cast<int>(width) != ow || static_cast<int>(height) != oh) && border) {
            borderShown = RCreate(w);
            REmpty(w, borderShown);
            // Chooses which part of the old border still counts as shown. A pixmap border on a
            // moved window leaves it empty. A shrunk or moved window keeps just the border itself,
            // and one that grew in place keeps the entire old borderClip.
            if (w->borderIsPixel || !moved) {
                if (shrunk || moved)
                    RSubtract(w, borderShown, &w->borderClip, &w->winSize);
                else
                    RCopy(w, borderShown, &w->borderClip);
            }
        }
    }

    w->origin.x = Clamp16(x + bw);
    w->origin.y = Clamp16(y + bw);
    w->drawable.width = static_cast<uint16_t>(width);
    w->drawable.height = static_cast<uint16_t>(height);
    w->drawable.x = Clamp16(nx0);
    w->drawable.y = Clamp16(ny0);
    // Read back after clamping, so the offsets computed from here on match what was stored.
    nx0 = w->drawable.x;
    ny0 = w->drawable.y;
    ComputeWinSize(w);
    ComputeBorderSize(w);
    int dw = static_cast<int>(width) - ow, dh = static_cast<int>(height) - oh;
    RepositionChildren(w, nx0 - ox, ny0 - oy, dw, dh);
    screen->PositionWindowProc(w, nx0, ny0);
    WindowPtr first = MoveWindowInStack(w, next);

    RegionPtr scratch = nullptr;
    if (wasViewable) {
        scratch = RCreate(w);
        REmpty(w, scratch);
        if (first) anyMarked = MarkOverlappedSiblings(w, first) || anyMarked;
        if (ValDataIsRecord(w)) {
            w->valdata->before.sizeChanged = 1;
            // Ownership passes to the validation record. Clearing the local keeps the cleanup
            // below from destroying the region a second time.
            w->valdata->before.borderShown = borderShown;
            borderShown = nullptr;
        }
        if (anyMarked) screen->ValidateTreeProc(parent, first, VTOther);
        // Starts from the assumption that the whole visible inside needs painting; the copy loop
        // takes away what it saves.
        if (ValDataIsRecord(w)) RCopy(w, &w->valdata->after.exposedRegion, &w->clipList);
    }
    if (borderShown) RDestroy(w, borderShown);

    int bx, by;
    GravityOffset(nx0, ny0, ox, oy, dw, dh, w->bitGravity, &bx, &by);
    if (traceEnabled) ErrorF("SlideAndSizeWindow calling hvAdjustTopLevelWindow\n");
    hvAdjustTopLevelWindow(w);
    hvTransforms(w);

    if (wasViewable) {
        if (border) {
            int offx = 0, offy = 0;
            for (int grav = 0; grav <= StaticGravity; grav++) {
                if (!g[grav]) continue;
                int gx, gy;
                GravityOffset(nx0, ny0, ox, oy, dw, dh, grav, &gx, &gy);
                // Contents of this gravity move by (gx - ox, gy - oy): what may be copied is
                // the new inside moved back by that much.
                int ddx = ox - gx - offx, ddy = oy - gy - offy;
                // winSize itself is shifted in place, by the difference from the previous
                // gravity's offset. If x stays at 0 and the width grows from 100 to 140, gravity 3
                // gives -40, so the limit runs from -40 to 100 in old coordinates.
                if (ddx || ddy) {
                    RTranslate(w, &w->winSize, ddx, ddy);
                    offx += ddx;
                    offy += ddy;
                }
                RIntersect(w, g[grav], g[grav], &w->winSize);
            }
            // Puts winSize back where it belongs; without this, later clipping would use a
            // displaced region.
            if (offx || offy) RTranslate(w, &w->winSize, -offx, -offy);
        }
        if (oldWinClip) {
            RCopy(w, scratch, oldWinClip);
            // Shifts the old contents to where bit gravity will put them, so they can be cut by
            // the new clipList, and afterwards moves them back to the old position.
            RTranslate(w, scratch, bx - ox, by - oy);
            RIntersect(w, oldWinClip, scratch, &w->clipList);
            // Higher-numbered gravities are copied later in the loop below, so their areas are
            // left to them.
            for (int grav = w->bitGravity + 1; grav <= StaticGravity; grav++)
                if (g[grav]) RSubtract(w, oldWinClip, oldWinClip, g[grav]);
            RTranslate(w, oldWinClip, ox - bx, oy - by);
            // Either merged and destroyed, or handed over to the table, which frees it in the copy
            // loop.
            if (g[w->bitGravity]) {
                RUnion(w, g[w->bitGravity], g[w->bitGravity], oldWinClip);
                RDestroy(w, oldWinClip);
            } else {
                g[w->bitGravity] = oldWinClip;
            }
            oldWinClip = nullptr;
        }
        // Collects the areas dealt with by earlier gravities, so that a later copy does not
        // overwrite them.
        RegionPtr dest = RCreate(w);
        REmpty(w, dest);
        for (int grav = 0; grav <= StaticGravity; grav++) {
            if (!g[grav]) continue;
            int gx, gy;
            GravityOffset(nx0, ny0, ox, oy, dw, dh, grav, &gx, &gy);
            // CopyWindowProc moves contents from a given old corner to the current one, so a
            // made-up corner yields the wanted shift. With ox and nx0 at 0 and gx at 40, sx is -40
            // and the contents move right by 40.
            int sx = nx0 + ox - gx, sy = ny0 + oy - gy;
            RIntersect(w, g[grav], g[grav], oldRegion);
            if (RNotEmpty(w, dest)) {
                RTranslate(w, dest, sx - nx0, sy - ny0);
                RSubtract(w, g[grav], g[grav], dest);
                RTranslate(w, dest, nx0 - sx, ny0 - sy);
            }
            if (sx != nx0 || sy != ny0)
                screen->CopyWindowProc(w, SpanPoint{Clamp16(sx), Clamp16(sy)}, g[grav]);
            // Areas already dealt with may not serve as a source for the gravities still to come.
            RSubtract(w, oldRegion, oldRegion, g[grav]);
            for (WindowPtr child = w->firstChild; child; child = child->nextSib) {
                if (child->winGravity != grav) continue;
                // Copied parts inside a child's visible area are dropped from the exposures of its
                // subtree; the window's own share is handled just after.
                RIntersect(w, scratch, &child->borderClip, g[grav]);
                DropWalk walk{scratch};
                WalkWindowTree(child, DropCopiedExposures, &walk);
            }
            if (grav == w->bitGravity && ValDataIsRecord(w))
                RSubtract(w, &w->valdata->after.exposedRegion, &w->valdata->after.exposedRegion,
                          g[grav]);
            RUnion(w, dest, dest, g[grav]);
            RDestroy(w, g[grav]);
            g[grav] = nullptr;
        }
        RDestroy(w, oldRegion);
        RDestroy(w, scratch);
        RDestroy(w, dest);
        // Exposures come last, once the copy loop has removed everything it saved from the pending
        // regions.
        if (anyMarked) {
            HandleSubtreeExposures(parent);
            AfterValidate(parent, first, VTOther);
        }
    }
    if (w->realized) RecheckPointerWindow();
}

// The inside stays where it is and only the outer region changes. bordWdt must still hold the old
// width on entry, or the function returns at once.
void SetBorderWidth(WindowPtr w, unsigned width) {
    if (width == w->bordWdt) return;
    WindowPtr parent = w->parent;
    bool hadBorder = HasBorder(w);
    bool viewable = w->viewable && parent;
    unsigned old = w->bordWdt;
    bool anyMarked = false;
    // A shrinking border uncovers siblings, so the old, larger outline is marked before the
    // change; a growing one is marked afterwards with the new outline.
    if (viewable && width < old) anyMarked = MarkOverlappedSiblings(w, w);
    w->bordWdt = static_cast<uint16_t>(width);
    ComputeBorderSize(w);
    hvTransforms(w);
    if (viewable) {
        if (width > old) {
            anyMarked = MarkOverlappedSiblings(w, w);
            if (ValDataIsRecord(w) && hadBorder) {
                RegionPtr shown = RCreate(w);
                // borderClip still dates from before the change, as validation has not run, so
                // this is the part of the border already on the screen.
                RSubtract(w, shown, &w->borderClip, &w->winSize);
                w->valdata->before.borderShown = shown;
            }
        }
        if (anyMarked) ValidateAndExpose(parent, w, VTOther, true);
    }
    if (w->realized) RecheckPointerWindow();
}

// Expects the new shape to be in windOpt already. The stored regions still follow the old shape
// until they are recomputed below, and the first marking and the saved border depend on that. For
// a root, just the regions and positions are refreshed.
void ApplyWindowShape(WindowPtr w) {
    WindowPtr parent = w->parent;
    bool viewable = w->viewable && parent;
    bool anyMarked = false;
    if (viewable) {
        anyMarked = MarkOverlappedSiblings(w, w);
        if (ValDataIsRecord(w)) {
            if (HasBorder(w)) {
                RegionPtr shown = RCreate(w);
                RSubtract(w, shown, &w->borderClip, &w->winSize);
                w->valdata->before.borderShown = shown;
            }
            w->valdata->before.sizeChanged = 1;
        }
    }
    ComputeWinSize(w);
    ComputeBorderSize(w);
    // Nothing moves or grows, but children are clipped by winSize and need their regions rebuilt.
    RepositionChildren(w, 0, 0, 0, 0);
    hvTransforms(w);
    if (viewable) {
        // The new shape may cover siblings that the old one did not, so the outline is marked
        // again before validating.
        anyMarked = MarkOverlappedSiblings(w, w) || anyMarked;
        if (anyMarked) ValidateAndExpose(parent, nullptr, VTOther);
    }
    if (w->realized) RecheckPointerWindow();
    RecheckConfinement(w);
}
