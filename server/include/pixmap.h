// Off-screen drawables.
#pragma once

#include "drawable.h"

struct PixmapRec {
    DrawableRec drawable; // type DRAWABLE_PIXMAP, class 0, id 0, x and y 0
    int32_t refcnt;       // 1 at creation
    int32_t devKind;      // bytes per row, padded for the depth
    pointer devPrivate;   // the back end's hvPixmapInfo
};
typedef PixmapRec *PixmapPtr;

// A pixel or a pixmap, as a window background or border or a GC tile holds it.
union PixUnion {
    Pixel pixel;
    PixmapPtr pixmap;
};
