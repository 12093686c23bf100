// Interim definitions of routines and state that other parts of the back end and the frame
// own and have not built yet. Each goes (with its line here) in the change that lands the
// real one:
//   the colour-table and palette routines and state -> the colormap code (gfb/).
#include "xio.h"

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
