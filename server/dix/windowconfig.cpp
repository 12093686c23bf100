// Stacking and configuration: ConfigureWindow, CirculateWindow and the stack-mode rules.

#include "client.h"
#include "ddxhooks.h"
#include "events.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Changes a window's position, size, border width and place among its siblings. DoConfigure first
// decodes and checks the whole request, then offers it to the redirect hook and a redirecting
// client, reduces it to one action, sends ConfigureNotify and hands the work to the geometry code.
// FindStackPosition turns a stack mode into the sibling to be placed before, with null meaning the
// bottom; ReflectStackChange carries out such a move for ConfigureWindow and CirculateWindow. This
// mask and lastStackMode hold the request while the change is carried out, and ConfigureWindow
// clears them on return.
Mask lastConfigureMask = 0;
int lastStackMode = 0;

constexpr Mask CWX = 0x1, CWY = 0x2, CWWidth = 0x4, CWHeight = 0x8, CWBorderWidth = 0x10,
               CWSibling = 0x20, CWStackMode = 0x40;
// The order matters: FindStackPosition treats TopIf and higher values as the conditional modes,
// and DoConfigure rejects anything above Opposite.
constexpr int Above = 0, Below = 1, TopIf = 2, BottomIf = 3, Opposite = 4;

// Indexed by action. The value -1, meaning nothing left to do, must not get here; DoConfigure
// returns before its last use in that case.
static const char *const actionNames[] = {"RESTACK_WIN", "MOVE_WIN", "RESIZE_WIN", "REBORDER_WIN"};
// Indexed without a range check, so callers of ReflectStackChange must pass one of these five
// kinds.
static const char *const kindNames[] = {"VTOther", "VTStack", "VTMove", "VTUnmap", "VTMap"};

// As for MapWindow: the server's own selection on a root never takes a request.
static bool RedirectSelectedByClient(WindowPtr parent) {
    if (!parent->parent) return (OtherMasks(parent) & SubstructureRedirectMask) != 0;
    return Selects(parent, SubstructureRedirectMask);
}

// ---------------------------------------------------------------------------------------------
// Overlap tests, in the parent's coordinates.

struct OuterRect {
    int x1, y1, x2, y2;
};

// origin is the inside corner, so the border is added on both sides. Origin (10,10), size 100x50
// and border 2 give (8,8) to (112,62).
static OuterRect OuterBox(WindowPtr s) {
    int bw = s->bordWdt;
    return OuterRect{s->origin.x - bw, s->origin.y - bw, s->origin.x + s->drawable.width + bw,
                     s->origin.y + s->drawable.height + bw};
}

// The right and bottom edges are exclusive: a box ending at x 112 does not overlap one starting at
// 112.
static bool BoxesOverlap(const OuterRect &a, const OuterRect &b) {
    return a.x1 < b.x2 && b.x1 < a.x2 && a.y1 < b.y2 && b.y1 < a.y2;
}

static Box16Rec ToBox(const OuterRect &r) {
    return Box16Rec{Clamp16(r.x1), Clamp16(r.y1), Clamp16(r.x2), Clamp16(r.y2)};
}

// The box as a region cut by the window's bounding shape (which is window-relative).
static RegionPtr ShapedRegion(WindowPtr w, const OuterRect &r) {
    Box16Rec box = ToBox(r);
    RegionPtr region = RCreate(w, &box);
    if (w->windOpt && w->windOpt->boundingRegion) {
        RTranslate(w, region, -w->origin.x, -w->origin.y);
        RIntersect(w, region, region, w->windOpt->boundingRegion);
        RTranslate(w, region, w->origin.x, w->origin.y);
    }
    return region;
}

static bool ShapedBoxesOverlap(WindowPtr a, const OuterRect &ra, WindowPtr b,
                               const OuterRect &rb) {
    bool shapedA = a->windOpt && a->windOpt->boundingRegion;
    bool shapedB = b->windOpt && b->windOpt->boundingRegion;
    // With no bounding shape on either side the rectangles decide, and no regions need to be
    // created.
    if (!shapedA && !shapedB) return BoxesOverlap(ra, rb);
    // Both regions belong to this function; the first is reused for the intersection, and both are
    // destroyed before returning.
    RegionPtr x = ShapedRegion(a, ra);
    RegionPtr y = ShapedRegion(b, rb);
    RIntersect(a, x, x, y);
    bool overlap = RNotEmpty(a, x);
    RDestroy(a, x);
    RDestroy(a, y);
    return overlap;
}

// Looks up the stack from w, stopping before limit, which callers set to the screen saver's window
// so that it does not count as covering anything. A null limit means going to the top. Unmapped
// siblings are ignored, and the plain box test spares most region work.
static bool SiblingAboveOverlaps(WindowPtr w, WindowPtr limit, const OuterRect &box) {
    for (WindowPtr s = w->prevSib; s && s != limit; s = s->prevSib)
        if (s->mapped && BoxesOverlap(OuterBox(s), box) && ShapedBoxesOverlap(w, box, s, OuterBox(s)))
            return true;
    return false;
}

static bool SiblingBelowOverlaps(WindowPtr w, const OuterRect &box) {
    for (WindowPtr s = w->nextSib; s; s = s->nextSib)
        if (s->mapped && BoxesOverlap(OuterBox(s), box) && ShapedBoxesOverlap(w, box, s, OuterBox(s)))
            return true;
    return false;
}

// True when sib comes after w among the children.
static bool SiblingIsBelow(WindowPtr w, WindowPtr sib) {
    for (WindowPtr s = w->nextSib; s; s = s->nextSib)
        if (s == sib) return true;
    return false;
}

// x and y are the proposed outer corner on the screen, and width and height include the border.
// The result is the sibling w should come before; the current next sibling means no move.
WindowPtr FindStackPosition(WindowPtr w, WindowPtr sib, int x, int y, int width, int height,
                            int mode) {
    WindowPtr parent = w->parent;
    if (!w->prevSib && !w->nextSib) return nullptr;
    WindowPtr saver = ScreenSaverChild(parent);
    // The highest place other windows can be raised to is just below the saver, if there is one.
    WindowPtr head = saver ? saver->nextSib : parent->firstChild;
    WindowPtr stay = w->nextSib;
    if (w == saver) return stay; // the saver keeps its place above everything
    OuterRect screenBox{x, y, x + width, y + height};
    // The same rectangle in the parent's coordinates, for comparison with OuterBox. With the
    // parent at (100,50), a 40x30 box at (130,70) becomes (30,20) to (70,50). The screen version
    // is kept for borderSize, which is in screen coordinates.
    OuterRect box{x - parent->drawable.x, y - parent->drawable.y,
                  x + width - parent->drawable.x, y + height - parent->drawable.y};
    // The conditional modes depend on visible overlap, so an unmapped window or sibling leaves the
    // order alone unless OldBugs is set.
    if (mode >= TopIf && !OldBugs && (!w->mapped || (sib && !sib->mapped))) return stay;
    auto meets = [&](WindowPtr s) {
        Box16Rec b = ToBox(screenBox);
        return Scr(w)->RegionRectInProc(&s->borderSize, &b) != 0;
    };
    WindowPtr result = stay;
    switch (mode) {
        case Above:
            // Being placed before sib means directly above it. Without a sibling the window goes
            // to the head, or stays if it is there already.
            result = sib ? sib : (w == head ? stay : head);
            break;
        case Below:
            // Directly below sib means before sib's next sibling; if that is w itself, it is
            // already in place. With A, B, C from the top, C placed below A yields B.
            result = sib ? (sib->nextSib == w ? stay : sib->nextSib) : nullptr;
            break;
        // Raises w when the sibling, or without one some sibling above, covers it.
        case TopIf:
            if (sib)
                result = !SiblingIsBelow(w, sib) && meets(sib) ? head : stay;
            else
                result = SiblingAboveOverlaps(w, saver, box) ? head : stay;
            break;
        // The reverse: lowers w to the bottom when it covers the sibling, or some sibling below
        // it.
        case BottomIf:
            if (sib)
                result = SiblingIsBelow(w, sib) && meets(sib) ? nullptr : stay;
            else
                result = SiblingBelowOverlaps(w, box) ? nullptr : stay;
            break;
        // Being covered is tested first when no sibling is given, so a window that is both covered
        // and covering goes to the top.
        case Opposite:
            if (sib)
                result = meets(sib) ? (SiblingIsBelow(w, sib) ? nullptr : head) : stay;
            else if (SiblingAboveOverlaps(w, saver, box))
                result = head;
            else if (SiblingBelowOverlaps(w, box))
                result = nullptr;
            break;
        default: break;
    }
    // Going "before itself" leaves the window where it is.
    return result == w ? stay : result;
}

void ReflectStackChange(WindowPtr w, WindowPtr next, int kind) {
    if (traceEnabled)
        ErrorF("ReflectStackChange pWin %p, pSib %p, kind %s\n", static_cast<void *>(w),
               static_cast<void *>(next), kindNames[kind]);
    WindowPtr parent = w->parent;
    if (!parent) return;
    // Read before the move; the marking and validation below are for a window that was already on
    // view.
    bool wasViewable = w->viewable;
    WindowPtr first = MoveWindowInStack(w, next);
    if (traceEnabled) ErrorF("ReflectStackChange calling hvAdjustTopLevelWindow\n");
    hvAdjustTopLevelWindow(w);
    hvTransforms(w);
    // first is the highest sibling whose place changed, so revalidation can start there instead of
    // at the top of the stack.
    if (wasViewable && first && MarkOverlappedSiblings(w, first))
        ValidateAndExpose(parent, first, kind);
    if (w->realized) RecheckPointerWindow();
}

// ---------------------------------------------------------------------------------------------
// ConfigureWindow.

static int DoConfigure(WindowPtr w, Mask mask, XID *values, ClientRec *client) {
    if (w->drawable.class_ == InputOnlyClass && (mask & CWBorderWidth)) return BadMatch;
    // A sibling has no meaning without a stack mode to relate it to.
    if ((mask & CWSibling) && !(mask & CWStackMode)) return BadMatch;
    WindowPtr parent = w->parent;
    int bw = w->bordWdt;
    int x, y;
    if (parent) {
        // Requests use the outer corner relative to the parent. With the parent at 100, the inside
        // at 112 and a border of 2, x is 10.
        x = w->drawable.x - parent->drawable.x - bw;
        y = w->drawable.y - parent->drawable.y - bw;
    } else {
        x = w->drawable.x;
        y = w->drawable.y;
    }
    int width = w->drawable.width, height = w->drawable.height;
    const int oldX = x, oldY = y, oldBw = bw;
    WindowPtr sib = nullptr;
    int mode = Above;
    int action = RESTACK_WIN;
    XID *v = values;
    // Values are 16-bit fields sent in 32-bit slots: only the low 16 bits count.
    auto s16 = [](XID value) { return static_cast<int>(static_cast<int16_t>(value & 0xFFFF)); };
    // The same bits differ by field: 0xFFF6 is -10 as a position but 65526 as a width.
    auto u16 = [](XID value) { return static_cast<int>(value & 0xFFFF); };
    // Values follow the order of the mask bits, so x, y, width and height must be read in this
    // sequence before the loop takes the rest.
    if ((mask & (CWX | CWY)) && !(mask & (CWWidth | CWHeight))) {
        if (mask & CWX) x = s16(*v++);
        if (mask & CWY) y = s16(*v++);
        action = MOVE_WIN;
    } else if (mask & (CWX | CWY | CWWidth | CWHeight)) {
        if (mask & CWX) x = s16(*v++);
        if (mask & CWY) y = s16(*v++);
        if (mask & CWWidth) width = u16(*v++);
        if (mask & CWHeight) height = u16(*v++);
        // Catches a size that is already zero as well as one sent as zero.
        if (width == 0 || height == 0) {
            if (client) client->badValue = 0;
            return BadValue;
        }
        action = RESIZE_WIN;
    }
    Mask rest = mask & ~(CWX | CWY | CWWidth | CWHeight);
    while (rest) {
        Mask bit = rest & (~rest + 1);
        rest &= ~bit;
        XID value = *v++;
        switch (bit) {
            case CWBorderWidth:
                bw = u16(value);
                break;
            case CWSibling:
                sib = static_cast<WindowPtr>(LookupResourceByType(value, RT_WINDOW));
                if (!sib) {
                    if (client) client->badValue = value;
                    return BadWindow;
                }
                // A sibling must share the parent and be a different window.
                if (sib->parent != parent || sib == w) return BadMatch;
                break;
            case CWStackMode:
                mode = static_cast<int>(value & 0xFF);
                if (mode > Opposite) {
                    if (client) client->badValue = mode;
                    return BadValue;
                }
                break;
            default:
                if (client) client->badValue = mask;
                return BadValue;
        }
    }
    // A root's request is checked but has no effect. Up to here the window has not been altered,
    // so the error returns above leave it as it was.
    if (!parent) return Success;

    WindowPtr next = w->nextSib;
    if (mask & CWStackMode)
        next = FindStackPosition(w, sib, parent->drawable.x + x, parent->drawable.y + y,
                                 width + 2 * bw, height + 2 * bw, mode);
    if (traceEnabled) ErrorF("ConfigureWindow pWin %p\n", static_cast<void *>(w));

    // The hook sees the request first, with the raw mask and values. If it declines, a redirecting
    // client gets a ConfigureRequest with the decoded values; unless that delivery returns 1, the
    // server carries on itself. Override-redirect windows skip both.
    if (!w->overrideRedirect && Selects(parent, SubstructureRedirectMask)) {
        if (hvRedirectConfigureWindow(w, mask, values, client)) return Success;
        if (RedirectSelectedByClient(parent)) {
            EventRec ev = NewEvent(ConfigureRequest);
            ev.bytes[1] = static_cast<CARD8>((mask & CWStackMode) ? mode : 0);
            Put32(ev, 4, parent->drawable.id);
            Put32(ev, 8, w->drawable.id);
            Put32(ev, 12, (mask & CWSibling) && sib ? sib->drawable.id : 0);
            Put16(ev, 16, x);
            Put16(ev, 18, y);
            Put16(ev, 20, width);
            Put16(ev, 22, height);
            Put16(ev, 24, bw);
            Put16(ev, 26, static_cast<int>(mask));
            if (DeliverToFirstSelector(parent, &ev, 1, SubstructureRedirectMask, client) == 1)
                return Success;
        }
    }
    if (traceEnabled)
        ErrorF("ConfigureWindow pWin %p not redirected. Action %s\n", static_cast<void *>(w),
               actionNames[action]);

    bool topLevel = parent->parent == nullptr;
    if (action == RESIZE_WIN) {
        bool sizeChange = width != w->drawable.width || height != w->drawable.height;
        if (!topLevel && sizeChange && Selects(w, ResizeRedirectMask)) {
            EventRec ev = NewEvent(ResizeRequest);
            Put32(ev, 4, w->drawable.id);
            Put16(ev, 8, width);
            Put16(ev, 10, height);
            // The client has taken over the resize, so the old size is restored, while position,
            // border and stacking changes still go ahead.
            if (DeliverToFirstSelector(w, &ev, 1, ResizeRedirectMask, client) == 1) {
                width = w->drawable.width;
                height = w->drawable.height;
                sizeChange = false;
            }
        }
        // With no size change left, the request shrinks to a move, a restack or, when nothing else
        // was asked for, -1.
        if (!sizeChange) {
            if (mask & (CWX | CWY))
                action = MOVE_WIN;
            else if (mask & (CWBorderWidth | CWStackMode))
                action = RESTACK_WIN;
            else
                action = -1;
        }
        if (traceEnabled && action >= 0)
            ErrorF("ConfigureWindow pWin %p  Action %s\n", static_cast<void *>(w),
                   actionNames[action]);
    }
    // Nothing would change, so no event is sent. Only for a child of the root is hvCheckHVZOrder
    // still called.
    if (action != RESIZE_WIN &&
        (action < 0 || (x == oldX && y == oldY && bw == oldBw && next == w->nextSib))) {
        if (topLevel) hvCheckHVZOrder(w, mask, mode);
        return Success;
    }

    if (traceEnabled) ErrorF("ConfigureWindow pWin %p ActuallyDoSomething\n", static_cast<void *>(w));
    lastConfigureMask = mask;
    lastStackMode = mode;

    // Sent before the geometry changes, so it carries the new values from the locals rather than
    // from the window. next is the sibling that will be directly beneath w.
    if (WantsStructure(w)) {
        EventRec ev = NewEvent(ConfigureNotify);
        Put32(ev, 4, w->drawable.id);
        Put32(ev, 8, w->drawable.id);
        Put32(ev, 12, next ? next->drawable.id : 0);
        Put16(ev, 16, x);
        Put16(ev, 18, y);
        Put16(ev, 20, width);
        Put16(ev, 22, height);
        Put16(ev, 24, bw);
        ev.bytes[26] = static_cast<CARD8>(w->overrideRedirect);
        DeliverWindowEvent(w, &ev, 1, nullptr);
    }

    // A new border width: the border alone changes when the outer corner moves by exactly the
    // change of width, otherwise the move or resize carries the new width.
    if (mask & CWBorderWidth) {
        if (action == RESTACK_WIN) action = MOVE_WIN;
        // With x 10 and border 2, a new border of 5 at x 7 keeps the inside at 12, so just the
        // border changes. With x left at 10 the inside goes to 15 and it is a move.
        if (action == MOVE_WIN && oldX + oldBw == x + bw && oldY + oldBw == y + bw) {
            action = REBORDER_WIN;
            SetBorderWidth(w, static_cast<unsigned>(bw));
        } else {
            // MoveWindow and SlideAndSizeWindow read bordWdt to find the inside corner, so it must
            // be stored first. SetBorderWidth instead needs the old value still in place.
            w->bordWdt = static_cast<uint16_t>(bw);
        }
    }
    // After a border-only change the stacking part, if requested, is still pending and falls to
    // ReflectStackChange.
    if (action == MOVE_WIN)
        MoveWindow(w, x, y, next, (mask & CWBorderWidth) ? VTOther : VTMove);
    else if (action == RESIZE_WIN)
        SlideAndSizeWindow(w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           next);
    else if (mask & CWStackMode)
        ReflectStackChange(w, next, VTOther);
    if (action != RESTACK_WIN) RecheckConfinement(w);
    if (traceEnabled)
        ErrorF("ConfigureWindow pWin %p ActuallyDoSomething ending with action %s\n",
               static_cast<void *>(w), actionNames[action]);
    return Success;
}

int ConfigureWindow(WindowPtr w, Mask mask, XID *values, ClientRec *client) {
    int result = DoConfigure(w, mask, values, client);
    // Cleared on this single exit, so no return path in DoConfigure can leave a stale request
    // behind.
    lastConfigureMask = 0;
    lastStackMode = 0;
    return result;
}

int CirculateWindow(WindowPtr parent, int direction, ClientRec *client) {
    WindowPtr saver = ScreenSaverChild(parent);
    WindowPtr head = saver ? saver->nextSib : parent->firstChild;
    WindowPtr target = nullptr;
    // Direction 0 raises the lowest mapped child that is covered by a sibling; any other value
    // lowers the highest one that covers a sibling. The saver's window is not picked in either
    // case.
    if (direction == 0) {
        for (WindowPtr c = parent->lastChild; c && c != saver; c = c->prevSib)
            if (c->mapped && SiblingAboveOverlaps(c, saver, OuterBox(c))) {
                target = c;
                break;
            }
    } else {
        for (WindowPtr c = head; c; c = c->nextSib)
            if (c->mapped && SiblingBelowOverlaps(c, OuterBox(c))) {
                target = c;
                break;
            }
    }
    // With no overlap to resolve there is neither a request nor a notification.
    if (!target) return Success;
    EventRec ev = NewEvent(CirculateRequest);
    Put32(ev, 4, parent->drawable.id);
    Put32(ev, 8, target->drawable.id);
    ev.bytes[16] = direction == 0 ? 0 : 1;
    if (Selects(parent, SubstructureRedirectMask) && RedirectSelectedByClient(parent) &&
        DeliverToFirstSelector(parent, &ev, 1, SubstructureRedirectMask, client) == 1)
        return Success;
    // The notification has a different layout from the request: the window appears twice, as event
    // window and subject, before the parent. It goes out before the restacking.
    ev = NewEvent(CirculateNotify);
    Put32(ev, 4, target->drawable.id);
    Put32(ev, 8, target->drawable.id);
    Put32(ev, 12, parent->drawable.id);
    ev.bytes[16] = direction == 0 ? 0 : 1;
    DeliverWindowEvent(target, &ev, 1, nullptr);
    ReflectStackChange(target, direction == 0 ? head : nullptr, VTStack);
    return Success;
}
