// GetImage for any drawable through the span reader: Z-format rows through a plane mask, or
// one plane as a bitmap.

#include <cstring>

#include "mi.h"
#include "mispan.h"
#include "os.h"

namespace {

constexpr int kZPixmap = 2;
constexpr int kGXcopy = 3;

CARD32 depthMask(int depth) {
    return depth >= 32 ? 0xffffffffu : (CARD32(1) << depth) - 1;
}

// The span reader pads a span to 32 bits; a row padded less is read through `spill`.
void readRow(DrawablePtr drawable, int x, int y, int width, char *dst, size_t rowBytes,
             char *spill) {
    SpanPoint pt{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    int w = width;
    drawable->screen->GetSpansProc(drawable, width, &pt, &w, 1, spill ? spill : dst);
    if (spill) memcpy(dst, spill, rowBytes);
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
    const int bpp = drawable->bppixel ? drawable->bppixel : depth;
    const size_t spill = miSpanBytes(width, bpp > 8 ? bpp : 8);
    char *row0 = nullptr;
    if (spill > rowBytes) {
        row0 = static_cast<char *>(xalloc(spill));
        if (!row0) return;
    }
    if ((planeMask & all) == all) {
        for (int i = 0; i < height; i++)
            readRow(drawable, ax, ay + i, width, dst + i * rowBytes, rowBytes, row0);
        xrelease(row0);
        return;
    }

    // A partial mask: each row goes through the mask into one scratch row and is read back,
    // so the planes left out come back 0. One row of pixmap is all it takes.
    GCPtr sgc = TakeScratchGC(depth, screen);
    if (!sgc) {
        xrelease(row0);
        return;
    }
    PixmapPtr row = screen->CreatePixmapProc(screen, width, 1, depth);
    if (!row) {
        ReturnScratchGC(sgc);
        xrelease(row0);
        return;
    }
    // The row written and read back lives where it is whole: in the spill row when the
    // destination's rows are too short for a span.
    SpanPoint origin{0, 0};
    int w = width;
    // A new pixmap's pixels are undefined: the scratch row is cleared through every plane
    // before the mask narrows the writes.
    ChangeGCVal v[2];
    v[0].val = kGXcopy;
    v[1].val = all;
    ChangeGCValues(sgc, GCFunction | GCPlaneMask, v, FALSE);
    ValidateGCForDrawable(&row->drawable, sgc);
    char *work = row0 ? row0 : dst;
    memset(work, 0, row0 ? spill : rowBytes);
    sgc->ops->SetSpans(&row->drawable, sgc, work, &origin, &w, 1, TRUE);
    v[0].val = planeMask;
    ChangeGCValues(sgc, GCPlaneMask, v, FALSE);
    ValidateGCForDrawable(&row->drawable, sgc);
    for (int i = 0; i < height; i++) {
        char *out = dst + i * rowBytes;
        char *line = row0 ? row0 : out;
        readRow(drawable, ax, ay + i, width, line, rowBytes, nullptr);
        sgc->ops->SetSpans(&row->drawable, sgc, line, &origin, &w, 1, TRUE);
        readRow(&row->drawable, 0, 0, width, line, rowBytes, nullptr);
        if (row0) memcpy(out, row0, rowBytes);
    }
    screen->DestroyPixmapProc(row);
    ReturnScratchGC(sgc);
    xrelease(row0);
}
