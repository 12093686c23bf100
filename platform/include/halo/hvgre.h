// HVGRE: the graphics-engine entry of the display driver. One entry takes a device context, a
// function code and a block of arguments; the typed wrappers below fill the block.
#pragma once

#include "halo/hvgpi.h"

extern "C" {

#define NGreCopyClipRegion 0x4080L
#define NGreGetClipRects 0x406FL
#define NGreQueryPaletteRealization 0x40DDL

#define GRE_ERROR 0L
#define GRE_OK 1L

// Arguments of NGreQueryPaletteRealization: the physical index of each logical palette entry
// of the space's realised palette (the identity when none is realised).
struct GREPALREALIZATION {
    ULONG ulStart;
    ULONG ulCount;
    PULONG aulResult;
};
// Arguments of NGreGetClipRects: the rectangles of the device context's visible area (in
// device coordinates, right and top exclusive), clipped to *prclBound when it is given, read
// as GpiQueryRegionRects reads a region.
struct GREGETCLIPRECTS {
    PRECTL prclBound;
    PRGNRECT prgnrcControl;
    PRECTL prclRects;
};
// Arguments of NGreCopyClipRegion: the device context's visible area copied into a region.
struct GRECOPYCLIPREGION {
    HRGN hrgnDest;
    PRECTL prclBound;
};

// The single driver entry: GRE_OK or GRE_ERROR (the error id is set as for the Gpi calls).
// NGreGetClipRects gives its count in prgnrcControl->crcReturned.
LONG APIENTRY GreEntry(HDC hdc, ULONG ulFunction, PVOID pArgs);

static inline LONG GreQueryPaletteRealization(HDC hdc, ULONG ulStart, ULONG ulCount,
                                              PULONG aulResult) {
    GREPALREALIZATION a = {ulStart, ulCount, aulResult};
    return GreEntry(hdc, NGreQueryPaletteRealization, &a);
}
static inline LONG GreGetClipRects(HDC hdc, PRECTL prclBound, PRGNRECT prgnrcControl,
                                   PRECTL prclRects) {
    GREGETCLIPRECTS a = {prclBound, prgnrcControl, prclRects};
    return GreEntry(hdc, NGreGetClipRects, &a);
}
static inline LONG GreCopyClipRegion(HDC hdc, HRGN hrgnDest, PRECTL prclBound) {
    GRECOPYCLIPREGION a = {hrgnDest, prclBound};
    return GreEntry(hdc, NGreCopyClipRegion, &a);
}

} // extern "C"
