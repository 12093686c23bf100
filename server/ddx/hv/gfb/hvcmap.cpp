// Colormaps on the display: colour tables and palettes.
#include "xio.h"

ULONG hvPaletteBlitOptions;
