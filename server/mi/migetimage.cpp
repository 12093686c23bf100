// GetImage for any drawable through the span reader: Z-format rows through a plane mask, or
// one plane as a bitmap.

#include <cstring>

#include "mi.h"
#include "os.h"

namespace {

constexpr int kZPixmap = 2;
constexpr int kGXcopy = 3;

CARD32 depthMask(int depth) {
    return depth >= 32 ? 0xffffffffu : (CARD32(1) << depth) - 1;
}

void readRow(DrawablePtr drawable, int x, int y, int width, char *dst) {
    SpanPoint pt{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    int w = width;
    drawable->screen->GetSpansProc(drawable, width, &pt, &w, 1, dst);
}

} // namespace

void miGetImage(DrawablePtr drawable, int x, int y, int width, int height, int format,
                CARD32 planeMask, char *dst) {
    if (width <= 0 || height <= 0) return;
    const int depth = drawable->depth;
    if (format != kZPixmap) {
        // The lowest plane of the mask; no plane at all reads as zeros.
        if (!(planeMask & depthMask(depth))) {
            memset(dst, 0, static_cast<size_t>(height) * PixmapBytePad(width, 1));
            return;
        }
        miReadPlane(drawable, __builtin_ffs(static_cast<int>(planeMask)) - 1, x, y, width,
                    height, dst);
        return;
    }
    ScreenPtr screen = drawable->screen;
    const int ax = x + drawable->x, ay = y + drawable->y;
    const size_t rowBytes = static_cast<size_t>(PixmapBytePad(width, depth));
    const CARD32 all = depthMask(depth);
    if ((planeMask & all) == all) {
        for (int i = 0; i < height; i++) readRow(drawable, ax, ay + i, width, dst + i * rowBytes);
        return;
    }

    // A partial mask: each row goes through the mask into one scratch row and is read back,
    // so the planes left out come back 0. One row of pixmap is all it takes.
    GCPtr sgc = TakeScratchGC(depth, screen);
    if (!sgc) return;
    PixmapPtr row = screen->CreatePixmapProc(screen, width, 1, depth);
    if (!row) {
        ReturnScratchGC(sgc);
        return;
    }
    SpanPoint origin{0, 0};
    int w = width;
    // A new pixmap's pixels are undefined: the scratch row is cleared through every plane
    // before the mask narrows the writes.
    ChangeGCVal v[2];
    v[0].val = kGXcopy;
    v[1].val = all;
    ChangeGCValues(sgc, GCFunction | GCPlaneMask, v, FALSE);
    ValidateGCForDrawable(&row->drawable, sgc);
    memset(dst, 0, rowBytes);
    sgc->ops->SetSpans(&row->drawable, sgc, dst, &origin, &w, 1, TRUE);
    v[0].val = planeMask;
    ChangeGCValues(sgc, GCPlaneMask, v, FALSE);
    ValidateGCForDrawable(&row->drawable, sgc);
    for (int i = 0; i < height; i++) {
        char *out = dst + i * rowBytes;
        readRow(drawable, ax, ay + i, width, out);
        sgc->ops->SetSpans(&row->drawable, sgc, out, &origin, &w, 1, TRUE);
        readRow(&row->drawable, 0, 0, width, out);
    }
    screen->DestroyPixmapProc(row);
    ReturnScratchGC(sgc);
}
