// Graphics contexts with their function table and operation table.
#pragma once

#include "drawable.h"
#include "pixmap.h"
#include "region.h"

struct GCRec;
typedef GCRec *GCPtr;
struct _Font;
typedef struct _Font FontRec;
typedef FontRec *FontPtr;
struct _CharInfo;
typedef struct _CharInfo *CharInfoPtr;

struct GCFuncTable {
    void (*ValidateGCProc)(GCPtr gc, Mask changes, DrawablePtr drawable);
    void (*ChangeGCProc)(GCPtr gc, Mask mask);
    void (*CopyGCProc)(GCPtr src, Mask mask, GCPtr dst);
    void (*DestroyGCProc)(GCPtr gc);
    int (*ChangeClipProc)(GCPtr gc, int kind, pointer value, int nrects);
    void (*DestroyClipProc)(GCPtr gc);
    void (*CopyClipProc)(GCPtr dst, GCPtr src);
};

// The drawing operations. Widths of span lists are signed 32-bit; a span covers
// x .. x + width - 1 on row y.
struct GCOpsTable {
    void (*FillSpans)(DrawablePtr drawable, GCPtr gc, int n, SpanPoint *points, int *widths,
                      int sorted);
    void (*SetSpans)(DrawablePtr drawable, GCPtr gc, char *src, SpanPoint *points, int *widths,
                     int n, int sorted);
    void (*PutImage)(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height,
                     int leftPad, int format, char *bits);
    RegionPtr (*CopyArea)(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                          int height, int dstx, int dsty);
    RegionPtr (*CopyPlane)(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy,
                           int width, int height, int dstx, int dsty, CARD32 bitPlane);
    void (*PolyPoint)(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
    void (*Polylines)(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
    void (*PolySegment)(DrawablePtr drawable, GCPtr gc, int nseg, SegmentRec *segs);
    void (*PolyRectangle)(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects);
    void (*PolyArc)(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
    void (*FillPolygon)(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count,
                        SpanPoint *points);
    void (*PolyFillRect)(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects);
    void (*PolyFillArc)(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
    int (*PolyText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars);
    int (*PolyText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                      unsigned short *chars);
    void (*ImageText8)(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars);
    void (*ImageText16)(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                        unsigned short *chars);
    void (*ImageGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                          CharInfoPtr *glyphs, pointer glyphBase);
    void (*PolyGlyphBlt)(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                         CharInfoPtr *glyphs, pointer glyphBase);
    void (*PushPixels)(GCPtr gc, PixmapPtr bitmap, DrawablePtr dst, int width, int height, int x,
                       int y);
    pointer reserved[2]; // 0 in every table
};

struct GCRec {
    ScreenPtr screen;
    uint8_t depth;
    uint8_t function; // raster operation 0-15; 3 = Copy
    uint16_t lineWidth;
    uint16_t dashOffset;
    uint16_t dashCount;
    uint8_t *dashes; // standardDashes or a list the GC owns
    unsigned lineStyle : 2;
    unsigned capStyle : 2;
    unsigned joinStyle : 2;
    unsigned fillStyle : 2;
    unsigned fillRule : 1;
    unsigned arcMode : 1;
    unsigned subwindowMode : 1;
    unsigned graphicsExposures : 1;
    unsigned clipKind : 2;  // 0 none, 1 pixmap, 2 region
    unsigned translate : 1; // add the drawable's x, y to drawing coordinates
    unsigned pixelTile : 1;
    CARD32 planeMask;
    CARD32 fgPixel;
    CARD32 bgPixel;
    PixUnion tile; // the pixel when pixelTile is set, else the pixmap
    PixmapPtr stipple;
    SpanPoint tileStippleOrigin;
    FontPtr font;
    SpanPoint clipOrigin;
    SpanPoint lastDrawableOrigin;
    pointer clipObject; // client clip, as clipKind says
    CARD32 changedBits;
    CARD32 serial; // bit 31: changed since the last validation
    GCFuncTable *funcs;
    GCOpsTable *ops;
    pointer *privates;
};

// One slot of the value list of ChangeGCValues: a 32-bit value, or (with the
// values-are-pointers flag) a pixmap or font pointer.
union ChangeGCVal {
    CARD32 val;
    pointer ptr;
};

// The GC layer's entry points that the drawing code calls.
int ChangeGCValues(GCPtr gc, Mask mask, ChangeGCVal *values, Bool valuesArePointers);
void ValidateGCForDrawable(DrawablePtr drawable, GCPtr gc);

// A GC of the depth reset to the default attributes, from the screen's free scratch GCs or
// newly made; null when none can be had. ReturnScratchGC gives it back (or frees one that is
// not a scratch slot).
GCPtr TakeScratchGC(unsigned depth, ScreenPtr screen);
void ReturnScratchGC(GCPtr gc);
