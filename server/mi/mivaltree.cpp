// Window clip validation: recomputes the clip lists, border clips, visibility and exposed
// areas of the marked windows under a parent. The tree is walked with an explicit stack,
// since clients choose its depth.

#include <utility>

#include "ddxhooks.h"
#include "mi.h"
#include "os.h"
#include "screen.h"
#include "window.h"

namespace {

// Results of RegionRectInProc. The code treats a value other than these two as a partial overlap.
constexpr int rgnOUT = 0;
constexpr int rgnIN = 1;
constexpr Mask VisibilityChangeMaskBit = 0x10000;

bool SelectsVisibility(WindowPtr w) {
    Mask masks = w->eventMask | (w->windOpt ? w->windOpt->otherMasks : 0);
    return (masks & VisibilityChangeMaskBit) != 0;
}

RegionPtr BoundingShape(WindowPtr w) {
    return w->windOpt ? w->windOpt->boundingRegion : nullptr;
}

// A clip region counts as a border even at border width 0, because the area inside it can then be
// smaller than the area the whole window covers.
bool HasBorder(WindowPtr w) {
    return w->bordWdt > 0 || (w->windOpt && w->windOpt->clipRegion);
}

// UnmapValData() is a shared marker and not an allocated record, so its fields must not be read
// and it must not be released. This test comes before such accesses.
bool IsRecord(WindowPtr w) {
    return w->valdata && w->valdata != UnmapValData();
}

// The first child lies above the last one on the screen: walk forwards.
bool WalkForwards(WindowPtr first, WindowPtr last) {
    return first->drawable.y < last->drawable.y ||
           (first->drawable.y == last->drawable.y && first->drawable.x < last->drawable.x);
}

int Clip(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

// What a window's computation keeps while its children are computed.
struct Frame {
    WindowPtr w;
    RegionPtr universe;   // becomes the clip list; holds the old one at the end
    RegionPtr childUnion; // while the children do not overlap, else null
    bool overlap;
    WindowPtr child; // next child to consider
    // The visibility before and after BeginWindow, kept so that FinishWindow can tell a window
    // that was hidden from one that only gained some area.
    int oldVis;
    int newVis;
    // How far the window has moved from its recorded old corner, passed on to ClipChangedProc at
    // the end.
    int dx, dy;
};

// A stack of frames grown through the allocator; running out of memory here is fatal.
struct FrameStack {
    Frame *frames = nullptr;
    int count = 0;
    int capacity = 0;
    ~FrameStack() { xrelease(frames); }
    // The returned reference, like other references into the stack, holds only until a later Push
    // grows the block and moves it. Capacity goes 32, 64, 128 and so on.
    Frame &Push(const Frame &f) {
        if (count == capacity) {
            int grown = capacity ? capacity * 2 : 32;
            allocationFatal = 1;
            auto *more = static_cast<Frame *>(xrealloc(frames, sizeof(Frame) * grown));
            allocationFatal = 0;
            if (!more) FatalError("Out of memory");
            frames = more;
            capacity = grown;
        }
        frames[count] = f;
        return frames[count++];
    }
};

// Visits every viewable window of the subtree, descending only through viewable windows.
template <typename Visit>
void WalkViewable(WindowPtr top, Visit visit) {
    // Visits a parent before its children, using only the tree links and no stack. A window that
    // is not viewable is skipped together with its subtree.
    WindowPtr w = top;
    for (;;) {
        bool descend = false;
        if (w->viewable) {
            visit(w);
            descend = w->firstChild != nullptr;
        }
        if (descend) {
            w = w->firstChild;
            continue;
        }
        while (w != top && !w->nextSib) w = w->parent;
        // Climbing stops at top, so the siblings of top are not visited.
        if (w == top) return;
        w = w->nextSib;
    }
}

void TranslateMovedSubtree(WindowPtr top, int dx, int dy) {
    ScreenPtr screen = top->drawable.screen;
    WalkViewable(top, [&](WindowPtr w) {
        // The old record is used up here: its saved border region is destroyed, then the after
        // regions are set empty, since a plain move exposes nothing.
        if (IsRecord(w)) {
            if (w->valdata->before.borderShown)
                screen->RegionDestroyProc(w->valdata->before.borderShown);
            screen->RegionInitProc(&w->valdata->after.exposedRegion, nullptr, 1);
            screen->RegionInitProc(&w->valdata->after.borderExposedRegion, nullptr, 1);
            screen->RegionEmptyProc(&w->valdata->after.exposedRegion);
            screen->RegionEmptyProc(&w->valdata->after.borderExposedRegion);
        }
        // Clips are shifted only for windows that show something. The new serial number makes
        // state validated against the old clip stale.
        if (w->visibility != VisibilityFullyObscured) {
            screen->RegionTranslateProc(&w->borderClip, dx, dy);
            screen->RegionTranslateProc(&w->clipList, dx, dy);
            w->drawable.serial = NewSerialNumber();
            if (screen->ClipChangedProc) screen->ClipChangedProc(w, dx, dy);
        }
    });
}

// Steps before the children: visibility, the border, the children's union. False when a plain
// move finished the whole subtree (the universe is left as it was).
bool BeginWindow(WindowPtr w, RegionPtr universe, int kind, RegionPtr scratch, Frame *f) {
    // Computes w's visibility and border from the universe, the area still open to it, and fills
    // the frame that miComputeWindowClips pushes. When it returns true, the universe has been
    // narrowed to the inside of the window if there is a border.
    ScreenPtr screen = w->drawable.screen;
    int bw = w->bordWdt;
    // The outer box includes the border. Its corners are clamped to the region limits first,
    // because narrowing an out-of-range sum to 16 bits would wrap it to the other side.
    Box16Rec box{static_cast<int16_t>(Clip(w->drawable.x - bw, miRegionCoordMin, miRegionCoordMax)),
                 static_cast<int16_t>(Clip(w->drawable.y - bw, miRegionCoordMin, miRegionCoordMax)),
                 static_cast<int16_t>(Clip(w->drawable.x + w->drawable.width + bw,
                                           miRegionCoordMin, miRegionCoordMax)),
                 static_cast<int16_t>(Clip(w->drawable.y + w->drawable.height + bw,
                                           miRegionCoordMin, miRegionCoordMax))};
    int oldVis = w->visibility;
    int newVis;
    switch (screen->RegionRectInProc(universe, &box)) {
        case rgnIN: newVis = VisibilityUnobscured; break;
        case rgnOUT: newVis = VisibilityFullyObscured; break;
        default:
            newVis = VisibilityPartiallyObscured;
            // A partly covered box says little about a shaped window, as the hidden part may lie
            // outside the shape. Only then are the shape's own rectangles tested.
            if (RegionPtr shape = BoundingShape(w)) {
                int in = miBoundingShapeIn(screen, universe, shape, &box, w->drawable.x,
                                           w->drawable.y);
                if (in == rgnIN)
                    newVis = VisibilityUnobscured;
                else if (in == rgnOUT)
                    newVis = VisibilityFullyObscured;
            }
            break;
    }
    w->visibility = static_cast<unsigned>(newVis);
    if (newVis != oldVis && SelectsVisibility(w)) SendVisibilityEvent(w);

    WindowValidateRec *v = w->valdata;
    int dx = w->drawable.x - v->before.oldCorner.x;
    int dy = w->drawable.y - v->before.oldCorner.y;
    // When a move leaves a window wholly visible or wholly hidden, its clips keep their form and
    // can simply be shifted. A partly visible window may be cut differently at its new place and
    // takes the full path.
    if (kind == VTMove && newVis == oldVis &&
        (newVis == VisibilityUnobscured || newVis == VisibilityFullyObscured)) {
        TranslateMovedSubtree(w, dx, dy);
        return false;
    }
    // Shifts the old clips to the new position so that they can be compared with the new ones.
    // After a move from x = 100 to x = 130, dx is 30, and content that moved along is not counted
    // as exposed.
    if ((kind == VTOther || kind == VTMove) && (dx || dy)) {
        screen->RegionTranslateProc(&w->borderClip, dx, dy);
        screen->RegionTranslateProc(&w->clipList, dx, dy);
    }

    RegionPtr borderVisible = v->before.borderShown;
    screen->RegionInitProc(&v->after.exposedRegion, nullptr, 1);
    screen->RegionInitProc(&v->after.borderExposedRegion, nullptr, 1);
    screen->RegionEmptyProc(&v->after.exposedRegion);
    screen->RegionEmptyProc(&v->after.borderExposedRegion);

    if (HasBorder(w)) {
        // A saved visible border region stands in for the old border clip as the area already
        // shown. It is owned by the record and destroyed once on either path.
        if (borderVisible) {
            screen->RegionSubtractProc(scratch, universe, borderVisible);
            screen->RegionDestroyProc(borderVisible);
        } else {
            screen->RegionSubtractProc(scratch, universe, &w->borderClip);
        }
        // Taking away the window's inside leaves only newly visible border pixels.
        screen->RegionSubtractProc(&v->after.borderExposedRegion, scratch, &w->winSize);
        // The border clip must be copied before the next line cuts the universe down to the
        // inside, or the border would be lost from it.
        screen->RegionCopyProc(&w->borderClip, universe);
        screen->RegionIntersectProc(universe, universe, &w->winSize);
    } else {
        if (borderVisible) screen->RegionDestroyProc(borderVisible);
        screen->RegionCopyProc(&w->borderClip, universe);
    }

    *f = Frame{w, universe, nullptr, false, nullptr, oldVis, newVis, dx, dy};
    if (w->firstChild && w->mapped) {
        RegionPtr childUnion = screen->RegionCreateProc(nullptr, 1);
        screen->RegionEmptyProc(childUnion);
        bool forwards = WalkForwards(w->firstChild, w->lastChild);
        // All viewable children count here, marked or not. The direction changes only the order of
        // appending, and overlaps come to light in the validation after the loop.
        for (WindowPtr c = forwards ? w->firstChild : w->lastChild; c;
             c = forwards ? c->nextSib : c->prevSib)
            if (c->viewable) screen->RegionAppendProc(childUnion, &c->borderSize);
        Bool overlap = FALSE;
        screen->RegionValidateProc(childUnion, &overlap);
        f->overlap = overlap != 0;
        f->child = w->firstChild;
        // Children that do not overlap can be subtracted in one step at the end, through the
        // union. Overlapping ones are taken off one by one, so the union is of no use.
        if (f->overlap)
            screen->RegionDestroyProc(childUnion);
        else
            f->childUnion = childUnion;
    }
    return true;
}

// Steps after the children: the exposed inside and the new clip list.
void FinishWindow(Frame &f) {
    WindowPtr w = f.w;
    ScreenPtr screen = w->drawable.screen;
    RegionPtr universe = f.universe;
    // What remains after the children are removed is the window's own clip list.
    if (f.childUnion) {
        screen->RegionSubtractProc(universe, universe, f.childUnion);
        screen->RegionDestroyProc(f.childUnion);
        f.childUnion = nullptr;
    }
    WindowValidateRec *v = w->valdata;
    // A window that showed nothing before exposes its whole new clip. Otherwise only the gain
    // counts: an old clip of columns 0 to 50 and a new one of 0 to 80 expose 50 to 80. If the
    // window is now hidden, the region stays empty.
    if (f.oldVis == VisibilityFullyObscured || f.oldVis == VisibilityNotViewable)
        screen->RegionCopyProc(&v->after.exposedRegion, universe);
    else if (f.newVis != VisibilityFullyObscured && f.newVis != VisibilityNotViewable)
        screen->RegionSubtractProc(&v->after.exposedRegion, universe, &w->clipList);
    hvFreeRegionHrgn(&w->clipList);
    hvFreeRegionHrgn(universe);
    // The swap comes after the subtraction above, which still needs the old clip list. From here
    // the universe holds the old clip, and its owner disposes of it.
    std::swap(w->clipList, *universe);
    w->drawable.serial = NewSerialNumber();
    if (screen->ClipChangedProc) screen->ClipChangedProc(w, f.dx, f.dy);
}

} // namespace

void miComputeWindowClips(WindowPtr top, ScreenPtr, RegionPtr universe, int kind,
                          RegionPtr scratch) {
    // A window is begun when first reached and finished once its child pointer runs out. The
    // caller keeps ownership of the top universe, whose contents are used as working space unless
    // a plain move ended the work at once.
    Frame first;
    if (!BeginWindow(top, universe, kind, scratch, &first)) return;
    FrameStack stack;
    stack.Push(first);
    while (stack.count > 0) {
        Frame &f = stack.frames[stack.count - 1];
        ScreenPtr screen = f.w->drawable.screen;
        if (WindowPtr c = f.child) {
            // Advanced before a push, so that this frame resumes at the next sibling even if the
            // stack has moved.
            f.child = c->nextSib;
            if (c->viewable && c->valdata) {
                RegionPtr childUniverse = screen->RegionCreateProc(nullptr, 1);
                // The child may use only what its parent has left, within the child's own outer
                // shape.
                screen->RegionIntersectProc(childUniverse, f.universe, &c->borderSize);
                Frame next;
                if (BeginWindow(c, childUniverse, kind, scratch, &next)) {
                    stack.Push(next); // may move the frames: f is not used again
                    continue;
                }
                // A plain move pushed no frame, so no later step would release this region.
                screen->RegionDestroyProc(childUniverse);
            }
            // With overlapping children, each one takes its area away from the siblings after it.
            // This covers unmarked children and plain moves, while children with a frame are
            // subtracted when they finish.
            if (c->viewable && f.overlap) screen->RegionSubtractProc(f.universe, f.universe, &c->borderSize);
            continue;
        }
        FinishWindow(f);
        WindowPtr done = f.w;
        RegionPtr doneUniverse = f.universe;
        stack.count--;
        if (stack.count == 0) break; // the caller releases its own universe
        screen->RegionDestroyProc(doneUniverse);
        Frame &parent = stack.frames[stack.count - 1];
        if (parent.overlap)
            screen->RegionSubtractProc(parent.universe, parent.universe, &done->borderSize);
    }
}

void miObscureSubtree(WindowPtr top) {
    WalkViewable(top, [](WindowPtr w) {
        // Sends the event only to windows whose state really changes. Clip lists are left as they
        // are.
        int old = w->visibility;
        w->visibility = VisibilityFullyObscured;
        if (old != VisibilityFullyObscured && SelectsVisibility(w)) SendVisibilityEvent(w);
    });
}

// Returns rgnIN when the shape's rectangles all lie inside the universe, rgnOUT when none does,
// and 2 for a mixture. An empty shape gives rgnOUT.
int miBoundingShapeIn(ScreenPtr screen, RegionPtr universe, RegionPtr shape, BoxPtr box, int x,
                      int y) {
    int n = REGION_NUM_RECTS(shape);
    if (REGION_NIL(shape)) n = 0;
    Box16Rec *boxes = REGION_RECTS(shape);
    bool sawIn = false, sawOut = false;
    for (int i = 0; i < n; i++) {
        // Shape boxes are relative to the window's origin, so they are moved by x and y and then
        // cut to the window's outer box.
        int x1 = Clip(boxes[i].x1 + x, box->x1, box->x2);
        int x2 = Clip(boxes[i].x2 + x, box->x1, box->x2);
        int y1 = Clip(boxes[i].y1 + y, box->y1, box->y2);
        int y2 = Clip(boxes[i].y2 + y, box->y1, box->y2);
        if (x2 < x1) x2 = x1;
        if (y2 < y1) y2 = y1;
        Box16Rec cut{static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2),
                     static_cast<int16_t>(y2)};
        switch (screen->RegionRectInProc(universe, &cut)) {
            case rgnIN:
                // One rectangle inside and one outside already settle the answer, so the rest need
                // no test.
                if (sawOut) return 2;
                sawIn = true;
                break;
            case rgnOUT:
                if (sawIn) return 2;
                sawOut = true;
                break;
            default: return 2;
        }
    }
    return sawIn ? 1 : 0;
}

// Gathers the area the marked children held, adds the parent's own clip unless only the stacking
// changed, and deals it out again from child onwards. What is left goes back to the parent. A null
// child means starting at the first one.
int miRecomputeClipTree(WindowPtr parent, WindowPtr child, int kind) {
    ScreenPtr screen = parent->drawable.screen;
    if (!child) child = parent->firstChild;
    RegionRec total, childClip, scratch;
    screen->RegionInitProc(&total, nullptr, 1);
    screen->RegionInitProc(&childClip, nullptr, 1);
    screen->RegionInitProc(&scratch, nullptr, 1);
    screen->RegionEmptyProc(&total);
    screen->RegionEmptyProc(&childClip);
    screen->RegionEmptyProc(&scratch);

    WindowPtr last = parent->lastChild;
    bool forwards = child && last && WalkForwards(child, last);
    auto walk = [&](auto visit) {
        if (!child) return;
        if (forwards) {
            for (WindowPtr s = child; s; s = s->nextSib) visit(s);
        } else {
            // The backward walk stops at child, so both directions cover the same siblings and
            // leave out those before it.
            for (WindowPtr s = last; s; s = s->prevSib) {
                visit(s);
                if (s == child) break;
            }
        }
    };
    int viewableMarked = 0;
    walk([&](WindowPtr s) {
        if (!s->valdata) return;
        // Marked windows that are no longer viewable add their old border clip too. That is how
        // the area of an unmapped window becomes free for others.
        screen->RegionAppendProc(&total, &s->borderClip);
        if (s->viewable) viewableMarked++;
    });
    Bool ignored;
    screen->RegionValidateProc(&total, &ignored);

    // Starts out true so that restacking, or a single marked child, uses the direct subtraction in
    // the main loop. Only a union proven free of overlap turns it off.
    bool overlap = true;
    RegionPtr childUnion = nullptr;
    if (kind != VTStack) {
        screen->RegionUnionProc(&total, &total, &parent->clipList);
        if (viewableMarked > 1) {
            childUnion = screen->RegionCreateProc(nullptr, 1);
            screen->RegionEmptyProc(childUnion);
            walk([&](WindowPtr s) {
                if (s->valdata && s->viewable) screen->RegionAppendProc(childUnion, &s->borderSize);
            });
            Bool o = FALSE;
            screen->RegionValidateProc(childUnion, &o);
            overlap = o != 0;
            if (overlap) {
                screen->RegionDestroyProc(childUnion);
                childUnion = nullptr;
            }
        }
    }

    // This loop must run forwards whatever the position on screen, since earlier siblings take
    // their area first.
    for (WindowPtr s = child; s; s = s->nextSib) {
        if (s->viewable) {
            if (s->valdata) {
                screen->RegionIntersectProc(&childClip, &total, &s->borderSize);
                miComputeWindowClips(s, screen, &childClip, kind, &scratch);
                if (overlap) screen->RegionSubtractProc(&total, &total, &s->borderSize);
            } else if (s->visibility == VisibilityNotViewable) {
                // This window has become viewable without being marked, so it gets no area and its
                // subtree is set to fully obscured.
                miObscureSubtree(s);
            }
        } else if (s->valdata) {
            screen->RegionEmptyProc(&s->clipList);
            screen->RegionEmptyProc(&s->borderClip);
            // Only a real record is released. The shared marker is just cleared from the window
            // below.
            if (IsRecord(s)) {
                if (s->valdata->before.borderShown)
                    screen->RegionDestroyProc(s->valdata->before.borderShown);
                xrelease(s->valdata);
            }
            s->valdata = nullptr;
        }
    }
    screen->RegionUninitProc(&childClip);
    // Children without overlap were not subtracted in the loop, so their union leaves the total
    // here, before the parent's share is worked out.
    if (childUnion) {
        screen->RegionSubtractProc(&total, &total, childUnion);
        screen->RegionDestroyProc(childUnion);
    }

    if (IsRecord(parent)) {
        WindowValidateRec *v = parent->valdata;
        if (v->before.borderShown) screen->RegionDestroyProc(v->before.borderShown);
        screen->RegionInitProc(&v->after.exposedRegion, nullptr, 1);
        screen->RegionInitProc(&v->after.borderExposedRegion, nullptr, 1);
        screen->RegionEmptyProc(&v->after.exposedRegion);
        screen->RegionEmptyProc(&v->after.borderExposedRegion);
        // Exposure is what the parent gains over its old clip. It must be computed before the clip
        // list is overwritten further down. For stacking and mapping the region stays empty.
        if (kind != VTStack && kind != VTMap)
            screen->RegionSubtractProc(&v->after.exposedRegion, &total, &parent->clipList);
    }
    if (kind != VTStack) {
        screen->RegionCopyProc(&parent->clipList, &total);
        parent->drawable.serial = NewSerialNumber();
    }
    screen->RegionUninitProc(&total);
    screen->RegionUninitProc(&scratch);
    if (screen->ClipChangedProc) screen->ClipChangedProc(parent, 0, 0);
    return 1;
}
