// The common head of windows and pixmaps, and the small geometry records of drawing.
#pragma once

#include "misc.h"

struct ScreenRec;
typedef ScreenRec *ScreenPtr;

// A point of a span list or a request (x, y signed 16-bit each).
struct SpanPoint {
    int16_t x;
    int16_t y;
};

// Protocol shapes, as requests carry them.
struct RectangleRec {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};
struct SegmentRec {
    int16_t x1;
    int16_t y1;
    int16_t x2;
    int16_t y2;
};
struct ArcRec {
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    int16_t angle1; // 1/64 degree
    int16_t angle2;
};

// Drawable types.
constexpr uint8_t DRAWABLE_WINDOW = 0;
constexpr uint8_t DRAWABLE_PIXMAP = 1;
constexpr uint8_t UNDRAWABLE_WINDOW = 2;

struct DrawableRec {
    uint8_t type;   // DRAWABLE_WINDOW, DRAWABLE_PIXMAP or UNDRAWABLE_WINDOW
    uint8_t class_; // windows: 1 InputOutput, 2 InputOnly
    uint8_t depth;
    uint8_t bppixel; // bits per pixel the depth is stored with
    XID id;
    int16_t x; // windows: screen position of the inside top-left corner
    int16_t y;
    uint16_t width; // inside size
    uint16_t height;
    ScreenPtr screen;
    CARD32 serial; // renewed whenever the drawable's clipping changes
};
typedef DrawableRec *DrawablePtr;
