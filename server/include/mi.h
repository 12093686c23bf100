// Entry points of the machine-independent rendering layer: band regions, span clipping,
// span groups, polygon fills and the simple request reductions.
#pragma once

#include "drawable.h"
#include "gc.h"
#include "pixmap.h"
#include "region.h"
#include "screen.h"
#include "window.h"

// Protocol values the drawing routines test (kept here so that no X header is needed).
constexpr int miCoordModeOrigin = 0;
constexpr int miCoordModePrevious = 1;
constexpr int miShapeComplex = 0;
constexpr int miShapeNonconvex = 1;
constexpr int miShapeConvex = 2;
constexpr int miFillSolid = 0;
constexpr int miFillTiled = 1;
constexpr int miFillStippled = 2;
constexpr int miFillOpaqueStippled = 3;
constexpr int miEvenOddRule = 0;
constexpr int miWindingRule = 1;
constexpr int miLineSolid = 0;
constexpr int miLineOnOffDash = 1;
constexpr int miLineDoubleDash = 2;
constexpr int miCapNotLast = 0;
constexpr int miCapButt = 1;
constexpr int miCapRound = 2;
constexpr int miCapProjecting = 3;
constexpr int miJoinMiter = 0;
constexpr int miJoinRound = 1;
constexpr int miJoinBevel = 2;
constexpr Mask miGCFunction = 0x1;
constexpr Mask miGCForeground = 0x4;
constexpr Mask miGCBackground = 0x8;
constexpr Mask miGCLineWidth = 0x10;
constexpr Mask miGCCapStyle = 0x40;
constexpr Mask miGCJoinStyle = 0x80;
constexpr Mask miGCFillStyle = 0x100;
constexpr int miRegionCoordMin = -32767; // regions never hold -32768
constexpr int miRegionCoordMax = 32767;
constexpr int miClipYXBanded = 18; // clip kind of rectangles declared YXBanded

// ---- Band regions -------------------------------------------------------------------
RegionPtr miCreateRegion(BoxPtr box, int size);
void miInitRegion(RegionPtr region, BoxPtr box, int size);
void miDestroyRegion(RegionPtr region);
void miUninitRegion(RegionPtr region);
Bool miCopyRegion(RegionPtr dst, RegionPtr src);
Bool miIntersectRegion(RegionPtr result, RegionPtr reg1, RegionPtr reg2);
Bool miUnionRegion(RegionPtr result, RegionPtr reg1, RegionPtr reg2);
Bool miSubtractRegion(RegionPtr result, RegionPtr minuend, RegionPtr subtrahend);
Bool miInvertRegion(RegionPtr result, RegionPtr region, BoxPtr box);
void miResetRegion(RegionPtr region, BoxPtr box);
void miOffsetRegion(RegionPtr region, int dx, int dy);
// 0 outside, 1 inside, 2 partly inside.
int miRectInRegion(RegionPtr region, BoxPtr box);
Bool miRegionContainsPoint(RegionPtr region, int x, int y, BoxPtr box);
Bool miRegionHasBoxes(RegionPtr region);
void miEmptyRegion(RegionPtr region);
BoxPtr miRegionBounds(RegionPtr region);
Bool miAppendRegion(RegionPtr dst, RegionPtr src);
Bool miValidateRegion(RegionPtr region, Bool *overlap);
RegionPtr miRegionFromRects(int n, RectangleRec *rects, int ordering);
// Room for n more boxes; an allocation failure is fatal.
Bool miGrowRegionRects(RegionPtr region, int n);
void miRecomputeExtents(RegionPtr region);
int miPrintRegion(RegionPtr region);

// ---- Span sorting and clipping ------------------------------------------------------
// Largest number of boxes in one band: 1 without a list, 0 for an empty region.
int miMaxRectsPerBand(RegionPtr region);
void miSortSpansByY(SpanPoint *points, int *widths, int n);
// Writes input ∩ region to out; the caller gives room for miClipSpansRoom(region, n)
// spans. Unsorted input is sorted in place.
int miClipSpansToRegion(RegionPtr region, SpanPoint *points, int *widths, int n,
                        SpanPoint *outPoints, int *outWidths, Bool sorted);
// n * miMaxRectsPerBand(region), computed in 64 bits.
int64_t miClipSpansRoom(RegionPtr region, int n);
// Clips n spans a chunk at a time so that the output never needs more than `room` spans
// (room >= miMaxRectsPerBand(region)), and hands each chunk's spans to emit. Unsorted
// input is sorted in place first.
void miClipSpansChunked(RegionPtr region, SpanPoint *points, int *widths, int n, Bool sorted,
                        SpanPoint *outPoints, int *outWidths, int room,
                        void (*emit)(void *ctx, int n, SpanPoint *points, int *widths), void *ctx);

// ---- Span groups ----------------------------------------------------------------------
struct miSpanList {
    int count;
    SpanPoint *points; // xalloc'd; owned by the group once appended
    int *widths;
};

struct miSpanGroup {
    int capacity;
    int count;
    miSpanList *lists;
    int ymin; // 32767 when empty
    int ymax; // -32767 when empty
};

void miSpanGroupInit(miSpanGroup *group);
// The group takes the list's arrays. FALSE when the list could not be stored; its
// arrays are released then and the group is unchanged.
Bool miSpanGroupAppend(miSpanGroup *group, miSpanList *list);
// Every pixel of the group once, in one FillSpans call; leaves the group empty.
void miSpanGroupFillMerged(DrawablePtr drawable, GCPtr gc, miSpanGroup *group);
void miSpanGroupFree(miSpanGroup *group);
void miSpanGroupDiscard(miSpanGroup *group);
void miSpanRowSortX(SpanPoint *points, int *widths, int n);
int miSpanRowMerge(miSpanList *row, SpanPoint *outPoints, int *outWidths);

// ---- Polygons -------------------------------------------------------------------------
// Incremental x of a polygon edge, one row at a time.
struct miPolyEdgeStep {
    int x;
    int d;
    int m;
    int m1;
    int incr1;
    int incr2;
};
// Edge from its upper point (x1, y1) to its lower point (x2, y2); y2 > y1.
void miPolyEdgeStepInit(miPolyEdgeStep *step, int x1, int y1, int x2, int y2);
void miPolyEdgeStepNext(miPolyEdgeStep *step);

int miPolyYExtent(SpanPoint *points, int count, int *ymin, int *ymax);
int miConvexPolyFill(DrawablePtr drawable, GCPtr gc, int count, SpanPoint *points);
int miGeneralPolyFill(DrawablePtr drawable, GCPtr gc, int count, SpanPoint *points);
void miFillPoly(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, SpanPoint *points);

struct SubpixelPointRec {
    double x;
    double y;
};
int miSubpixelPolyYExtent(SubpixelPointRec *points, int count, double yFtrans, int *ymin,
                          int *ymax);
void miFillSubpixelPoly(DrawablePtr drawable, GCPtr gc, int count, SubpixelPointRec *points,
                        int xTrans, int yTrans, double xFtrans, double yFtrans);

// ---- Points, rectangles, segments ---------------------------------------------------
void miPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, RectangleRec *rects);
void miPolySegment(DrawablePtr drawable, GCPtr gc, int nseg, SegmentRec *segs);

// ---- Window clip validation ---------------------------------------------------------
// The screen's ValidateTreeProc: recomputes the clips of the marked windows under parent
// (from child, or the first child when null). Returns 1.
int miRecomputeClipTree(WindowPtr parent, WindowPtr child, int kind);
// One marked window and its marked descendants; the universe becomes its clip list and
// holds the old one afterwards.
void miComputeWindowClips(WindowPtr window, ScreenPtr screen, RegionPtr universe, int kind,
                          RegionPtr scratch);
void miObscureSubtree(WindowPtr window);
// 0 no box of the shape (moved by x, y and cut to box) in the universe, 1 all inside, 2 else.
int miBoundingShapeIn(ScreenPtr screen, RegionPtr universe, RegionPtr shape, BoxPtr box, int x,
                      int y);

// ---- Copy, image and plane fallbacks ------------------------------------------------
// The screen's GetImageProc: format 2 ZPixmap (through the plane mask), any other format one
// plane (the lowest of the mask) as a bitmap. dst holds height padded rows.
void miGetImage(DrawablePtr drawable, int x, int y, int width, int height, int format,
                CARD32 planeMask, char *dst);
// Plane `plane` of the rectangle as a bitmap of depth-1 padded rows (leftmost pixel in the
// top bit): into dst, or into a new buffer (xrelease) when dst is null; null when none.
char *miReadPlane(DrawablePtr drawable, int plane, int x, int y, int width, int height,
                  char *dst);
// Paints h rows of bits (sx + w pixels each, from column sx on) at (dx, dy) as an opaque
// stipple through gc, inside region (relative to column sx).
void miOpaqueStippleBits(DrawablePtr drawable, GCPtr gc, RegionPtr region, char *bits, int sx,
                         int w, int h, int dx, int dy);
// CopyPlane for any source depth; the region that needs GraphicsExpose, or null.
RegionPtr miCopyPlane(DrawablePtr src, DrawablePtr dst, GCPtr gc, int srcx, int srcy, int width,
                      int height, int dstx, int dsty, CARD32 bitPlane);

// ---- Glyphs, text and clearing ------------------------------------------------------
void miPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                    CharInfoPtr *glyphs, pointer glyphBase);
void miImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int nglyph,
                     CharInfoPtr *glyphs, pointer glyphBase);
// The Poly operations return x plus the advances of the glyphs found. 16-bit characters are
// as the request carries them: two bytes each, the row byte first.
int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                 unsigned short *chars);
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char *chars);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count,
                   unsigned short *chars);
// The screen's ClearToBackgroundProc (window coordinates; width/height 0 reach the edge).
void miClearToBackground(WindowPtr window, int x, int y, int width, int height,
                         Bool generateExposures);
