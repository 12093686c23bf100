// PolyPoint: one-pixel spans, filled solid.

#include "mi.h"
#include "os.h"

// Turns each point into a span of width 1 and draws them all in one FillSpans call. Points are
// made absolute, filtered and packed within the caller's own array, which is therefore
// overwritten. If the width array can't be allocated, nothing is drawn.
void miPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    if (npt <= 0) return;
    // Absolute positions in 64 bits; a point that a span point cannot hold, or that lies
    // outside the drawable, is dropped instead of wrapping round.
    int64_t x1 = -32768, y1 = -32768, x2 = 32768, y2 = 32768;
    int64_t ox = 0, oy = 0;
    if (gc->translate) {
        ox = drawable->x;
        oy = drawable->y;
        x1 = ox;
        y1 = oy;
        x2 = ox + drawable->width;
        y2 = oy + drawable->height;
        if (x1 < -32768) x1 = -32768;
        if (y1 < -32768) y1 = -32768;
        if (x2 > 32768) x2 = 32768;
        if (y2 > 32768) y2 = 32768;
    }
    int kept = 0;
    int64_t px = 0, py = 0;
    for (int i = 0; i < npt; i++) {
        // Dropped points still count towards px and py, since the next offset is relative to them.
        if (mode == miCoordModePrevious && i > 0) {
            px += points[i].x;
            py += points[i].y;
        } else {
            px = points[i].x;
            py = points[i].y;
        }
        int64_t x = px + ox, y = py + oy;
        if (x < x1 || x >= x2 || y < y1 || y >= y2) continue;
        // kept never passes i, so no unread point is overwritten.
        points[kept].x = static_cast<int16_t>(x);
        points[kept].y = static_cast<int16_t>(y);
        kept++;
    }
    if (!kept) return;
    auto *widths = static_cast<int *>(xalloc(sizeof(int) * static_cast<size_t>(kept)));
    if (!widths) return;
    for (int i = 0; i < kept; i++) widths[i] = 1;

    const unsigned oldFill = gc->fillStyle;
    auto setFill = [&](unsigned style) {
        ChangeGCVal v;
        v.val = style;
        ChangeGCValues(gc, miGCFillStyle, &v, FALSE);
        ValidateGCForDrawable(drawable, gc);
    };
    // The GC is validated after each change, and the caller's fill style is put back after
    // drawing.
    if (oldFill != miFillSolid) setFill(miFillSolid);
    gc->ops->FillSpans(drawable, gc, kept, points, widths, FALSE);
    if (oldFill != miFillSolid) setFill(oldFill);
    xrelease(widths);
}
