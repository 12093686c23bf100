// The back end's colour hook as a no-op, in a file of its own: the colormap test records it.
#include "colormap.h"
#include "ddxhooks.h"

void hvRestoreDefaultColorCell(ColormapPtr, Pixel) {}
