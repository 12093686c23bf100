// Colormaps: one record per colormap with its cell tables and per-client allocations.
#pragma once

#include "misc.h"

struct ScreenRec;
struct VisualRec;

struct SharedColorRec {
    CARD16 value;
    int16_t useCount;
};

struct RGBColor {
    CARD16 red;
    CARD16 green;
    CARD16 blue;
};

// One cell: its colour, or (isShared) three shared components.
struct ColorEntryRec {
    union {
        RGBColor color;
        struct {
            SharedColorRec *red;
            SharedColorRec *green;
            SharedColorRec *blue;
        } shared;
    } co;
    int16_t useCount; // 0 free, n > 0 read-only, -1 writable, -2 uncharged
    Bool isShared;
};
typedef ColorEntryRec *EntryPtr;

struct ColormapRec {
    VisualRec *visual;
    int16_t visualClass;
    XID id;
    ScreenRec *screen;
    CARD16 flags; // 1 default colormap, 2 allocated whole, 4 under creation
    int32_t redFree;
    int32_t greenFree;
    int32_t blueFree;
    int32_t *redClientCount;
    int32_t *greenClientCount;
    int32_t *blueClientCount;
    CARD32 **redClientCells;
    CARD32 **greenClientCells;
    CARD32 **blueClientCells;
    EntryPtr redCells;
    EntryPtr greenCells;
    EntryPtr blueCells;
    pointer devicePrivate;
};
typedef ColormapRec *ColormapPtr;

// Whether the colormap is installed on its screen.
Bool IsMapInstalled(XID colormap, ScreenRec *screen);
// The colours of `count` pixels; an X status.
int QueryColors(ColormapPtr colormap, int count, Pixel *pixels, RGBColor *colors);
