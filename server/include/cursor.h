// Cursors: an image with its hot spot, two colours and a reference count, realized on every
// screen by the back end.
#pragma once

#include "misc.h"

constexpr int CursorScreens = 2; // one device word per screen

struct CursorMetricRec {
    uint16_t width;
    uint16_t height;
    int16_t xhot;
    int16_t yhot;
};

struct CursorBitsRec {
    unsigned char *source; // depth 1: 1 = foreground
    unsigned char *mask;   // depth 1: 1 = the cursor shows
    uint16_t width;
    uint16_t height;
    int16_t xhot;
    int16_t yhot;
    int32_t refcnt; // cursors sharing the image; -1 for an image of one cursor
    CARD32 devPriv[CursorScreens];
};
typedef CursorBitsRec *CursorBitsPtr;

struct CursorRec {
    CursorBitsPtr bits;
    CARD16 foreRed;
    CARD16 foreGreen;
    CARD16 foreBlue;
    CARD16 backRed;
    CARD16 backGreen;
    CARD16 backBlue;
    int32_t refcnt;
    CARD32 devPriv[CursorScreens]; // the windowing-system pointer per screen
};
typedef CursorRec *CursorPtr;

// Takes the bit buffers over on success; none leaves them the caller's.
CursorPtr MakeCursorFromBits(unsigned char *source, unsigned char *mask, CursorMetricRec *metrics,
                             unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                             unsigned backRed, unsigned backGreen, unsigned backBlue);
