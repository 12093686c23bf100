// Mapping and unmapping, realizing subtrees, reparenting, the save set at close-down, and
// the small visibility services of the event and rendering layers.

#include "client.h"
#include "ddxhooks.h"
#include "events.h"
#include "os.h"
#include "resource.h"
#include "screen.h"
#include "window.h"
#include "windowpriv.h"

using namespace win;

// Whether a redirect request should go to a selecting client. On a root the owner's own
// selection is the server's (the back end takes those maps through its hooks), so only other
// clients' selections count: the server's client never receives it, and a request that
// reaches nobody must not be swallowed.
static bool RedirectSelectedByClient(WindowPtr parent) {
    if (!parent->parent) return (OtherMasks(parent) & SubstructureRedirectMask) != 0;
    return Selects(parent, SubstructureRedirectMask);
}

// An unmapped window ends the descent, so mapped windows beneath it stay unrealized until it is
// mapped itself. An input-only window becomes realized but never viewable.
static int RealizeOne(WindowPtr w, pointer) {
    if (!w->mapped) return WT_DONTWALKCHILDREN;
    w->realized = 1;
    w->viewable = w->drawable.class_ == InputOutputClass;
    Scr(w)->RealizeWindowProc(w);
    return WT_WALKCHILDREN;
}

// Set w's mapped flag first, or the walk ends at w without realizing anything.
void RealizeSubtree(WindowPtr w) {
    WalkWindowTree(w, RealizeOne, nullptr);
}

struct UnrealizeWalk {
    WindowPtr top;
    bool fromConfigure;
};

static int UnrealizeOne(WindowPtr w, pointer data) {
    auto *walk = static_cast<UnrealizeWalk *>(data);
    // RealizeOne reaches a window only through realized ancestors, so nothing below an unrealized
    // window needs visiting.
    if (!w->realized) return WT_DONTWALKCHILDREN;
    ScreenPtr screen = Scr(w);
    w->realized = 0;
    w->visibility = VisibilityNotViewable;
    screen->UnrealizeWindowProc(w);
    ForgetWindowEvents(w, FALSE);
    if (w->viewable) {
        w->viewable = 0;
        // On a plain unmap the top window keeps its clip regions, because the caller still runs
        // ValidateAndExpose for it after this walk. Its descendants, and the top too under
        // fromConfigure, are emptied here.
        if (w != walk->top || walk->fromConfigure) {
            REmpty(w, &w->clipList);
            if (screen->ClipChangedProc) screen->ClipChangedProc(w, 0, 0);
            REmpty(w, &w->borderClip);
        }
        // A new serial number makes graphics contexts validated against the old clip validate
        // again before drawing.
        w->drawable.serial = NewSerialNumber();
    }
    return WT_WALKCHILDREN;
}

void UnrealizeSubtree(WindowPtr w, Bool fromConfigure) {
    UnrealizeWalk walk{w, fromConfigure != 0};
    WalkWindowTree(w, UnrealizeOne, &walk);
}

static void SendMapNotify(WindowPtr w) {
    EventRec ev = NewEvent(MapNotify);
    Put32(ev, 4, w->drawable.id);
    Put32(ev, 8, w->drawable.id);
    ev.bytes[12] = static_cast<CARD8>(w->overrideRedirect);
    DeliverWindowEvent(w, &ev, 1, nullptr);
}

static void SendUnmapNotify(WindowPtr w, bool fromConfigure) {
    EventRec ev = NewEvent(UnmapNotify);
    Put32(ev, 4, w->drawable.id);
    Put32(ev, 8, w->drawable.id);
    ev.bytes[12] = fromConfigure ? 1 : 0;
    DeliverWindowEvent(w, &ev, 1, nullptr);
}

static EventRec MapRequestFor(WindowPtr parent, WindowPtr w) {
    EventRec ev = NewEvent(MapRequest);
    Put32(ev, 4, parent->drawable.id);
    Put32(ev, 8, w->drawable.id);
    return ev;
}

// Every path returns Success, also when w was already mapped or the request was redirected, so
// callers that need to know must look at w->mapped.
int MapWindow(WindowPtr w, ClientRec *client) {
    if (traceEnabled) ErrorF("MapWindow pWin %p\n", static_cast<void *>(w));
    if (w->mapped) return Success;
    ScreenPtr screen = Scr(w);
    WindowPtr p = w->parent;
    // A root has no parent to redirect the request or siblings to validate against. It is realized
    // directly and its whole clipList is exposed, through a temporary copy.
    if (!p) {
        w->mapped = 1;
        w->realized = 1;
        w->viewable = w->drawable.class_ == InputOutputClass;
        screen->RealizeWindowProc(w);
        RegionPtr temp = RCreate(w);
        RCopy(w, temp, &w->clipList);
        screen->WindowExposuresProc(w, temp, nullptr);
        RDestroy(w, temp);
        return Success;
    }
    if (!w->overrideRedirect && Selects(p, SubstructureRedirectMask)) {
        if (hvRedirectMapWindow(w, w->drawable.id, client)) return Success;
        if (RedirectSelectedByClient(p)) {
            EventRec ev = MapRequestFor(p, w);
            // Only a delivery count of 1 stops the mapping; otherwise the code falls through and
            // maps the window here.
            if (DeliverToFirstSelector(p, &ev, 1, SubstructureRedirectMask, client) == 1)
                return Success;
        }
    }
    w->mapped = 1;
    if (WantsStructure(w)) SendMapNotify(w);
    // Under an unrealized parent only the flag and the event are due. RealizeOne picks w up when
    // its ancestors are realized.
    if (!p->realized) return Success;
    RealizeSubtree(w);
    // An input-only window is not viewable and changes no clips, but it can still lie under the
    // pointer, so the recheck below runs either way.
    if (w->viewable && MarkOverlappedSiblings(w, w)) ValidateAndExpose(p, w, VTMap);
    RecheckPointerWindow();
    return Success;
}

// Works like MapWindow on each unmapped child, but validates and exposes once after the loop
// instead of once per child.
void MapSubwindows(WindowPtr p, ClientRec *client) {
    if (traceEnabled) ErrorF("MapSubwindows pParent %p\n", static_cast<void *>(p));
    bool redirect = Selects(p, SubstructureRedirectMask);
    bool notify = Selects(p, SubstructureNotifyMask);
    WindowPtr firstMapped = nullptr;
    bool anyMarked = false;
    for (WindowPtr child = p->firstChild; child; child = child->nextSib) {
        if (child->mapped) continue;
        if (redirect && !child->overrideRedirect) {
            if (hvRedirectMapSubwindows(child, child->drawable.id, client)) continue;
            if (RedirectSelectedByClient(p)) {
                EventRec ev = MapRequestFor(p, child);
                if (DeliverToFirstSelector(p, &ev, 1, SubstructureRedirectMask, client) == 1)
                    continue;
            }
        }
        child->mapped = 1;
        if (notify || Selects(child, StructureNotifyMask)) SendMapNotify(child);
        // Children are walked from the top of the stack down, so this is the topmost newly mapped
        // one, where validation starts.
        if (!firstMapped) firstMapped = child;
        if (p->realized) {
            RealizeSubtree(child);
            // The marking call stands left of the || so that it runs for each viewable child, even
            // after an earlier one has set anyMarked.
            if (child->viewable) anyMarked = MarkOverlappedSiblings(child, child) || anyMarked;
        }
    }
    if (!firstMapped) return;
    if (anyMarked) ValidateAndExpose(p, firstMapped, VTMap, true);
    RecheckPointerWindow();
}

// Roots and unmapped windows are left alone. With fromConfigure set, the marking, validation and
// pointer recheck are skipped here.
int UnmapWindow(WindowPtr w, Bool fromConfigure) {
    WindowPtr p = w->parent;
    if (!w->mapped || !p) return Success;
    // UnrealizeSubtree clears both flags, so they are saved for the decisions after it.
    bool wasRealized = w->realized;
    bool wasViewable = w->viewable;
    if (WantsStructure(w)) SendUnmapNotify(w, fromConfigure);
    if (wasViewable && !fromConfigure) {
        // valdata may hold a real record or the shared UnmapValData marker; only a record may be
        // released.
        if (ValDataIsRecord(w)) xrelease(w->valdata);
        w->valdata = UnmapValData();
        // Marking comes before the window is unrealized and covers the siblings below it, which
        // may gain the area it gives up.
        MarkOverlappedSiblings(w, w->nextSib);
        EnsureValidateData(p);
    }
    w->mapped = 0;
    if (wasRealized) UnrealizeSubtree(w, fromConfigure);
    if (wasViewable) {
        w->DIXsaveUnder = 0;
        if (!fromConfigure) ValidateAndExpose(p, w, VTUnmap);
    }
    if (wasRealized && !fromConfigure) RecheckPointerWindow();
    return Success;
}

void UnmapSubwindows(WindowPtr p) {
    if (!p->firstChild) return;
    bool notify = Selects(p, SubstructureNotifyMask);
    // The saver window stays mapped: the bottom-up walk stops at it, and it is also passed as the
    // first window to validate.
    WindowPtr limit = ScreenSaverChild(p);
    bool parentViewable = p->viewable;
    bool anyMarked = false;
    for (WindowPtr child = p->lastChild; child && child != limit; child = child->prevSib) {
        if (!child->mapped) continue;
        if (notify || Selects(child, StructureNotifyMask)) SendUnmapNotify(child, false);
        // Only the children are marked, not their siblings, since those before limit are going
        // away in the same pass.
        if (child->viewable) {
            if (ValDataIsRecord(child)) xrelease(child->valdata);
            child->valdata = UnmapValData();
            anyMarked = true;
        }
        child->mapped = 0;
        if (child->realized) UnrealizeSubtree(child, FALSE);
        if (parentViewable) child->DIXsaveUnder = 0;
    }
    if (parentViewable && anyMarked) {
        EnsureValidateData(p);
        ValidateAndExpose(p, limit, VTUnmap, true);
    }
    if (p->realized) RecheckPointerWindow();
}

// np may not be w or one of its descendants, as that would make the tree a cycle. x and y place
// the outer corner within np.
int ReparentWindow(WindowPtr w, WindowPtr np, int x, int y, ClientRec *client) {
    for (WindowPtr a = np; a; a = a->parent)
        if (a == w) return BadMatch;
    // Allocated before anything changes, so a failure leaves the window mapped and in place.
    if (!AddWindowOptional(w)) return BadAlloc;
    bool wasMapped = w->mapped;
    // Unmapping happens while w is still linked to its old parent, so that the area is given back
    // to the old siblings.
    if (wasMapped) UnmapWindow(w, FALSE);

    EventRec ev = NewEvent(ReparentNotify);
    Put32(ev, 4, w->drawable.id);
    Put32(ev, 8, w->drawable.id);
    Put32(ev, 12, np->drawable.id);
    Put16(ev, 16, x);
    Put16(ev, 18, y);
    ev.bytes[20] = static_cast<CARD8>(w->overrideRedirect);
    // Sent before UnlinkWindow, while w->parent is still the old parent; the new one is passed
    // alongside.
    DeliverWindowEvent(w, &ev, 1, np);

    WindowPtr oldParent = w->parent;
    UnlinkWindow(w);
    LinkAsTopChild(w, np);
    PlaceAtOuterCorner(w, x, y);
    RepositionChildren(w, 0, 0, 0, 0);
    DropUnneededOptional(w);
    hvReparentWindow(w, np, x, y, client, wasMapped, oldParent);
    // This is an ordinary map request, so a redirect on the new parent can leave w unmapped.
    if (wasMapped) MapWindow(w, client);
    RecomputeDeliverableMasks(w);
    return Success;
}

void RestoreSaveSet(ClientPtr client) {
    if (!client || !client->saveSet) return;
    int closing = client->index;
    for (int i = 0; i < client->saveSetCount; i++) {
        WindowPtr w = client->saveSet[i];
        // Climbs to the nearest ancestor the closing client does not own, as its own windows are
        // about to go.
        WindowPtr a = w->parent;
        while (a && CLIENT_ID(a->drawable.id) == closing) a = a->parent;
        if (!a) continue;
        // A parent that stays needs no reparenting: the window keeps its place in the stack.
        if (a != w->parent) {
            // drawable.x is the inside corner on the screen, while ReparentWindow wants the outer
            // one. With drawable.x 105, border 5 and an ancestor at 20, x becomes 80.
            int bw = w->bordWdt;
            ReparentWindow(w, a, w->drawable.x - bw - a->drawable.x,
                           w->drawable.y - bw - a->drawable.y, client);
        }
        // A window mapped under an unmapped ancestor has mapped set but is not on screen. Clearing
        // the flag keeps MapWindow from returning early.
        if (w->mapped && !w->realized) w->mapped = 0;
        MapWindow(w, client);
    }
    xrelease(client->saveSet);
    client->saveSet = nullptr;
    client->saveSetCount = 0;
}

// The caller owns the result and must destroy it.
RegionPtr RegionNotClippedByChildren(WindowPtr w) {
    RegionPtr region = RCreate(w);
    REmpty(w, region);
    if (!w->parent && screenSaverOn == 0 && ScreenSaverChild(w)) return region;
    RIntersect(w, region, &w->borderClip, &w->winSize);
    return region;
}

// Reports w->visibility as it stands, so set that before calling.
void SendVisibilityEvent(WindowPtr w) {
    EventRec ev = NewEvent(VisibilityNotify);
    Put32(ev, 4, w->drawable.id);
    ev.bytes[8] = static_cast<CARD8>(w->visibility);
    DeliverWindowEvent(w, &ev, 1, nullptr);
}

Bool IsPointInBorderClip(WindowPtr w, int x, int y) {
    if (!w->realized) return FALSE;
    Box16Rec box;
    return Scr(w)->RegionPointInProc(&w->borderClip, x, y, &box) ? TRUE : FALSE;
}
