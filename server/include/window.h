// X windows: the drawable head, tree links, clip and border regions, attributes and the
// optional part that holds what a window usually inherits.
#pragma once

#include "drawable.h"
#include "pixmap.h"
#include "region.h"

struct WindowRec;
typedef WindowRec *WindowPtr;
struct CursorRec;
typedef CursorRec *CursorPtr;
struct OtherClientsRec;
struct GrabRec;
struct PropertyRec;

// What `valdata` points to while a window is marked for clip validation: the old state
// before validation, the exposed regions (screen coordinates) after it.
union WindowValidateRec {
    struct {
        SpanPoint oldCorner;   // the window's x, y when it was marked
        RegionPtr borderShown; // border still visible across a resize, or null
        Bool sizeChanged;
    } before;
    struct {
        RegionRec exposedRegion;
        RegionRec borderExposedRegion;
    } after;
};

// `valdata` of a window that is being unmapped.
inline WindowValidateRec *UnmapValData() {
    return reinterpret_cast<WindowValidateRec *>(1);
}

struct WindowOptionalRec {
    CARD32 visual;    // visual id
    CursorPtr cursor; // one reference held; null when cursorIsNone
    XID colormap;     // 0 = None
    Mask noPropagateMask;
    Mask otherMasks; // union of other clients' event masks
    OtherClientsRec *otherClientList;
    GrabRec *passiveGrabList;
    PropertyRec *propertyList;
    CARD32 backingPlanes;     // default all ones
    CARD32 backingPixel;      // default 0
    RegionPtr boundingRegion; // SHAPE regions, window-relative; null when unshaped
    RegionPtr clipRegion;
};

struct WindowRec {
    DrawableRec drawable;
    WindowPtr parent;     // null for a root
    WindowPtr nextSib;    // lower in the stacking order
    WindowPtr prevSib;    // higher
    WindowPtr firstChild; // topmost child
    WindowPtr lastChild;  // bottommost child
    RegionRec clipList;   // visible inside area, screen coordinates
    RegionRec borderClip; // visible area including the border
    WindowValidateRec *valdata;
    RegionRec winSize;    // inside rectangle clipped to the parent and the shapes
    RegionRec borderSize; // rectangle with the border, clipped likewise
    SpanPoint origin;     // inside corner relative to the parent's inside corner
    uint16_t bordWdt;
    uint16_t deliverblEvt;
    Mask eventMask;      // of the client that created the window
    PixUnion backgnd;    // as bckgrndSta says
    PixUnion border;     // as borderIsPixel says
    pointer backingData; // always null here
    WindowOptionalRec *windOpt;
    unsigned bckgrndSta : 2; // 0 None, 1 ParentRelative, 2 Pixel, 3 Pixmap
    unsigned borderIsPixel : 1;
    unsigned cursorIsNone : 1;
    unsigned backingStore : 2;
    unsigned saveUnder : 1;
    unsigned DIXsaveUnder : 1;
    unsigned bitGravity : 4;
    unsigned winGravity : 4;
    unsigned overrideRedirect : 1;
    unsigned visibility : 2; // 0 Unobscured, 1 PartiallyObscured, 2 FullyObscured, 3 not viewable
    unsigned mapped : 1;
    unsigned realized : 1;
    unsigned viewable : 1;
    unsigned dontPropagate : 3;
    pointer *devPriv; // one pointer per window private index
};

// Root window of every screen (MAXSCREENS entries), allocated at each generation's start.
extern WindowPtr *WindowTable;
