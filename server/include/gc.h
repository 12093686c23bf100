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

// Value-mask bits of GC attributes, in processing order.
constexpr Mask GCFunction = 0x1;
constexpr Mask GCPlaneMask = 0x2;
constexpr Mask GCForeground = 0x4;
constexpr Mask GCBackground = 0x8;
constexpr Mask GCLineWidth = 0x10;
constexpr Mask GCLineStyle = 0x20;
constexpr Mask GCCapStyle = 0x40;
constexpr Mask GCJoinStyle = 0x80;
constexpr Mask GCFillStyle = 0x100;
constexpr Mask GCFillRule = 0x200;
constexpr Mask GCTile = 0x400;
constexpr Mask GCStipple = 0x800;
constexpr Mask GCTileStipXOrigin = 0x1000;
constexpr Mask GCTileStipYOrigin = 0x2000;
constexpr Mask GCFont = 0x4000;
constexpr Mask GCSubwindowMode = 0x8000;
constexpr Mask GCGraphicsExposures = 0x10000;
constexpr Mask GCClipXOrigin = 0x20000;
constexpr Mask GCClipYOrigin = 0x40000;
constexpr Mask GCClipMask = 0x80000;
constexpr Mask GCDashOffset = 0x100000;
constexpr Mask GCDashList = 0x200000;
constexpr Mask GCArcMode = 0x400000;
constexpr Mask GCAllBits = 0x7fffff;
constexpr CARD32 GCSerialChanged = 0x80000000; // bit of `serial`: revalidate before use

// Clip kinds handed to ChangeClipProc.
constexpr int CT_NONE = 0;
constexpr int CT_PIXMAP = 1;
constexpr int CT_REGION = 2;
constexpr int CT_UNSORTED = 6;
constexpr int CT_YSORTED = 10;
constexpr int CT_YXSORTED = 14;
constexpr int CT_YXBANDED = 18;

// The shared dash list {4, 4}; a GC pointing here owns no list.
extern uint8_t standardDashes[2];
// The offending value of the last failed routine of the GC, colormap and window layers.
extern XID lastErrorValue;
// The font every new GC starts with (none until the start-up font is open).
extern FontPtr startupFont;
extern int gcPrivateCount;

// The GC layer. Routines returning int give Success or a protocol error code, with the
// offending value in lastErrorValue.
int ChangeGCValues(GCPtr gc, Mask mask, ChangeGCVal *values, Bool valuesArePointers);
int ChangeGC(GCPtr gc, Mask mask, CARD32 *values);
GCPtr CreateGC(DrawablePtr drawable, Mask mask, CARD32 *values, int *status);
int CopyGC(GCPtr src, GCPtr dst, Mask mask);
int FreeGC(pointer gc, XID id); // also the delete procedure of GC resources
void ValidateGCForDrawable(DrawablePtr drawable, GCPtr gc);
int SetDashes(GCPtr gc, unsigned offset, unsigned count, const uint8_t *dashes);
// The clip kind for rectangles in the given protocol ordering, or -1 when they break it.
int CheckRectangleOrder(int n, const RectangleRec *rects, int ordering);
int SetClipRectangles(GCPtr gc, int xOrigin, int yOrigin, int n, RectangleRec *rects,
                      int ordering);

// Scratch GCs: per screen, one of depth 1 and one per allowed depth, lent to drawing code.
Bool CreateScratchGCs(int screenIndex);
void FreeScratchGCs(int screenIndex);
// A GC of the depth reset to the default attributes, from the screen's free scratch GCs or
// newly made; null when none can be had. ReturnScratchGC gives it back (or frees one that is
// not a scratch slot).
GCPtr TakeScratchGC(unsigned depth, ScreenPtr screen);
void ReturnScratchGC(GCPtr gc);
Bool MakeDefaultStipple(int screenIndex);
void DropDefaultStipple(int screenIndex);

void ResetGCPrivateCount();
int NewGCPrivateIndex();

struct ClientRec;
// The GC request handlers (opcodes 55 to 60).
int ProcCreateGC(ClientRec *client);
int ProcChangeGC(ClientRec *client);
int ProcCopyGC(ClientRec *client);
int ProcSetDashes(ClientRec *client);
int ProcSetClipRectangles(ClientRec *client);
int ProcFreeGC(ClientRec *client);
