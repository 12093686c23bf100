// Interim definitions of routines and state that other parts of the back end and the frame
// own and have not built yet. Each goes (with its line here) in the change that lands the
// real one:
//   gfbSetValidatedState, gfbBlitFillSpans, the colour-table and palette routines and state
//     -> the fill and colormap code (gfb/).
#include "xio.h"

void gfbSetValidatedState(GCPtr, hvGCPriv *, DrawablePtr) {}

// Solid spans by one pattern blit each.
void gfbBlitFillSpans(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int) {
    HPS hps = hvConnectGC(drawable, gc);
    if (!hps) return;
    const hvDrawableInfo *info = hvDrawableInfoPtr(drawable);
    LONG rop = hvPatRop[gc->function & 15];
    for (int i = 0; i < n; i++) {
        if (widths[i] <= 0) continue;
        LONG x = LONG(points[i].x) - info->PS.x, y = info->AY - points[i].y;
        POINTL box[2] = {{x, y}, {x + widths[i], y + 1}};
        GpiBitBlt(hps, 0, 2, box, rop, BBO_OR);
    }
}

LONG hvInstalledColorTable[256];
int32_t hvColorTableClock = 256;
int hvInstallColormap(ColormapPtr) {
    return 0;
}
void ValidatePSpalette(DrawablePtr, PSRec *) {}
void ValidatePSlct(DrawablePtr, PSRec *) {}
void InitializeWindowPSpalette(WindowPtr, PSRec *, hvWindowInfo *) {}
void InitializePixmapPSpalette(PixmapPtr, PSRec *, hvPixmapInfo *) {}
void InitializeMemoryHPSpalette(HPS) {}
void saveRealizeHPSpalette() {}
void InitTIVpaletteHandle() {}
