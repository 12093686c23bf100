// Arcs: thin arcs stepped in integers, filled ellipses and slices, and wide and dashed arcs
// reduced to spans through a quadrant sweep, an ellipse span cache, arc lists with caps and
// joins, and a per-row span accumulator.
#pragma once

#include <cstdint>

#include "ddxhooks.h"
#include "gc.h"
#include "mi.h"
#include "resource.h"

// ---- Entry points of the GC operation tables -----------------------------------------
void miZeroWidthPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
void miPolyFillArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);
void miPolyArc(DrawablePtr drawable, GCPtr gc, int narcs, ArcRec *arcs);


// Angles in 1/64 degree.
constexpr int miArcFullCircle = 23040;
// An arc's extent cut to one full circle either way.
inline int miArcLimitExtent(int a) {
    if (a > miArcFullCircle) return miArcFullCircle;
    if (a < -miArcFullCircle) return -miArcFullCircle;
    return a;
}
constexpr int miArcHalfCircle = 11520;
constexpr int miArcQuadrant = 5760;
constexpr int miArcOctant = 2880;

// ---- Clipping of what the arc code emits ----------------------------------------------
// The area a drawing may reach, half-open, in the coordinates of its output: nothing is
// drawn outside the drawable, and everything emitted fits a span point.
struct miArcClip {
    int x1, y1, x2, y2;
};
// absolute: the coordinates of FillSpans (the drawable origin added when the GC says so);
// else drawable-relative ones, as PolyPoint and PolyFillRect take them.
miArcClip miArcClipFor(DrawablePtr drawable, GCPtr gc, bool absolute);

// Spans collected for one FillSpans call, clipped as they are added.
struct miArcSpanBuf {
    SpanPoint *points = nullptr;
    int *widths = nullptr;
    int count = 0;
    int size = 0;
    miArcClip clip{};
};
Bool miArcSpanBufInit(miArcSpanBuf *buf, int64_t size, const miArcClip &clip);
void miArcSpanBufFree(miArcSpanBuf *buf);
// [x, x + width) of row y, cut to the clip; nothing when empty.
void miArcSpanBufAdd(miArcSpanBuf *buf, int64_t x, int64_t y, int64_t width);
void miArcSpanBufFlush(miArcSpanBuf *buf, DrawablePtr drawable, GCPtr gc);

// ---- Zero-width arcs -------------------------------------------------------------------
struct miZeroArcMark {
    int x, y, mask;
};

struct miZeroArcState {
    int64_t x, y;
    int64_t k1, k3, a, b, d, dx, dy;
    int64_t alpha, beta;
    int64_t centreX, topY, centreX2, bottomY;
    int64_t w, h;
    int firstMask;
    miZeroArcMark startMark, startMark2, endMark, endMark2;
    int markX, markY;
    int angleFrom, angleTo;
};

struct miZeroArcPt {
    int x, y;
    bool operator==(const miZeroArcPt &o) const { return x == o.x && y == o.y; }
};

struct miZeroArcDashState {
    int notFirstArc;
    int firstSeen;
    miZeroArcPt firstPoint;
    int lastSeen;
    int arcsAfter;
    miZeroArcPt lastPoint;
    int dashNo, dashUsed, dashNoStart, dashUsedStart;
};

Bool miZeroArcInit(const ArcRec *arc, miZeroArcState *info, Bool allowFull);
miZeroArcPt *miZeroArcPoints(const ArcRec *arc, miZeroArcPt *pts);
// Appends even points upward at *evenPts and odd points downward at *oddPts.
void miZeroArcDashPoints(GCPtr gc, const ArcRec *arc, miZeroArcDashState *dinfo,
                         miZeroArcPt *points, int maxPts, miZeroArcPt **evenPts,
                         miZeroArcPt **oddPts);

// ---- Filled arcs -----------------------------------------------------------------------
struct miFillArcState {
    int64_t centreX, centreY;
    int64_t y, x;
    int64_t dx, dy;
    int64_t e, rowInc, rowTerm, colInc, colTerm;
};
struct miFillArcStateD {
    int64_t centreX, centreY;
    int64_t y, x;
    int64_t dx, dy;
    double e, rowInc, rowTerm, colInc, colTerm;
};
struct miSliceEdgeState {
    int64_t x, stepX, extraX, e, dy, dx;
};
struct miArcSliceState {
    miSliceEdgeState edge1, edge2;
    int64_t upperFrom, upperTo, lowerFrom, lowerTo;
    Bool edge1Upper, edge2Upper;
    Bool upperSplit, lowerSplit;
};

void miFillArcStartI(const ArcRec *arc, miFillArcState *s);
void miFillArcStartD(const ArcRec *arc, miFillArcStateD *s);
// One scan step; the row width.
int64_t miFillArcStepI(miFillArcState *s);
int64_t miFillArcStepD(miFillArcStateD *s);
// FALSE when the slice cannot be set up (a degenerate chord).
Bool miArcSliceInit(const ArcRec *arc, miArcSliceState *slice, GCPtr gc);
void miSliceEdgeFromAngle(const ArcRec *arc, int angle, miSliceEdgeState *edge, Bool top,
                          Bool left);
void miSliceEdgeFromLine(const ArcRec *arc, miSliceEdgeState *edge, int64_t k, Bool top, Bool left);
void miArcAngleToDelta(int angle, int width, int height, int64_t *dx, int64_t *dy, double *ddx,
                       double *ddy);
void miFillWholeArcI(DrawablePtr drawable, GCPtr gc, const ArcRec *arc);
void miFillWholeArcD(DrawablePtr drawable, GCPtr gc, const ArcRec *arc);
void miFillPartArcI(DrawablePtr drawable, GCPtr gc, const ArcRec *arc);
void miFillPartArcD(DrawablePtr drawable, GCPtr gc, const ArcRec *arc);

// ---- Wide arcs: shared records -----------------------------------------------------------
struct ArcFaceRec {
    SubpixelPointRec clock;   // clockCorner
    SubpixelPointRec center;  // middle
    SubpixelPointRec counter; // counterCorner
};

// Ceiling as the wide arc code takes it: truncate, then add one to a positive non-integer.
inline int64_t miArcCeil(double v) {
    int64_t t = static_cast<int64_t>(v);
    return (v != static_cast<double>(t) && v >= 0) ? t + 1 : t;
}

// ---- Span accumulator ------------------------------------------------------------------
struct ArcSpanRec {
    ArcSpanRec *next;
    int min, max;
};
void miArcSpanAdd(int y, int xmin, int xmax);
void miArcSpanRemove(int y, int xmin, int xmax);
void miArcSpansFlush(DrawablePtr drawable, GCPtr gc);
ArcSpanRec **miArcSpanRow(int y);
ArcSpanRec *miArcSpanBlockNew();
void miArcSpansDiscard();
// For tests: the state of the accumulator.
struct miArcSpanStats {
    int miny, maxy, size;
    long count;
    long blocks;
};
miArcSpanStats miArcSpanGetStats();
// Spans still recorded, row by row (min < max only), for tests.
int miArcSpanCollect(int *ys, int *mins, int *maxs, int room);

// ---- Edge geometry ---------------------------------------------------------------------
struct ArcDefRec {
    double w, h, l, a0, a1;
};
struct FaceLineRec {
    double m, b;
    int valid;
};
constexpr int miArcCacheSamples = 512;
struct ArcAccelRec {
    double tail_y, h2, w2, h4, w4, h2mw2;
    FaceLineRec left, right;
    double innerCache[miArcCacheSamples + 1];
    double outerCache[miArcCacheSamples + 1];
    unsigned char innerFilled[miArcCacheSamples + 1];
    unsigned char outerFilled[miArcCacheSamples + 1];
};
struct ArcBoundPair {
    double min, max;
};
struct ArcBoundRec {
    ArcBoundPair ellipse, inner, outer, right, left;
};

double miGuardedSqrt(double x);
double miCubeRoot(double x);
double miOuterXFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miOuterYFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miInnerXFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miInnerYFromPoint(double x, double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miOuterXFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miInnerXFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miOuterYFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc);
double miInnerYFromEllipseY(double y, const ArcDefRec *def, const ArcAccelRec *acc);
void miFaceLineSet(double x1, double y1, double x2, double y2, FaceLineRec *line);
inline double miFaceLineX(double y, const FaceLineRec *line) {
    return line->m * y + line->b;
}
void miArcAccelSetup(const ArcDefRec *def, ArcAccelRec *acc);
void miArcTailY(const ArcDefRec *def, ArcAccelRec *acc);
void miArcBoundsSetup(const ArcDefRec *def, ArcBoundRec *bound, ArcAccelRec *acc, ArcFaceRec *right,
                      ArcFaceRec *left);
double miSolveEllipseY(double target, const ArcDefRec *def, ArcAccelRec *acc, Bool outer, double y0,
                       double y1);
double miOuterXAtScan(double y, const ArcDefRec *def, const ArcBoundRec *bound, ArcAccelRec *acc);
void miInnerXAtScan(double y, const ArcDefRec *def, const ArcBoundRec *bound, ArcAccelRec *acc,
                    double *x1, double *x2);
double miEndFaceX(double y, const ArcDefRec *def, const ArcBoundRec *bound, const ArcAccelRec *acc,
                  Bool left);
double miEndEllipseY(double y, const ArcBoundRec *bound, const ArcAccelRec *acc, Bool left);

// ---- Quadrant sweep --------------------------------------------------------------------
struct miArcBand {
    int a0, a1, mask;
};
// Cuts [start, end) (1/64 degree, end may exceed 23040) into quadrant-local bands; returns
// their count. Faces: the band and angle of the start and end faces, -1 when none.
int miArcBands(int start, int end, miArcBand *bands, int *rightQuadrant, int *rightAngle,
               int *leftQuadrant, int *leftAngle);
// Groups bands of equal ranges into sweeps; returns their count.
int miArcSweeps(miArcBand *bands, int nbands, miArcBand *sweeps);
void miSweepWideArc(int x, int y, int width, int height, int lw, int start, int end,
                    ArcFaceRec *right, ArcFaceRec *left);
void miMirrorFacePoint(int quadrant, SubpixelPointRec *p);
// Rows the sweep may add spans to; rows outside are skipped (nothing there is drawn).
void miArcSetSweepClip(const miArcClip &clip);
void miArcClearSweepClip();
// On the bitmap road every span, rectangle and polygon is moved by minus this origin into
// the scratch pixmap; computed in 64 bits, so no arc coordinate is rewritten.
void miArcSetOrigin(int64_t x, int64_t y);
int64_t miArcOriginX();
int64_t miArcOriginY();

// ---- Joins, caps and degree trigonometry ----------------------------------------------------
double miCosDeg(double a);
double miSinDeg(double a);
double miAsinDeg(double v);
double miAtan2Deg(double dy, double dx);
double miTurnAngle(SubpixelPointRec c, SubpixelPointRec p1, SubpixelPointRec p2);
void miShiftFace(ArcFaceRec *face, int dx, int dy, double fdx, double fdy);

struct miSubpixelArc {
    double x, y, width, height, angle1, angle2;
};
// Points appended to *points (grown with xrealloc), or 0.
int miArcPolyline(const miSubpixelArc *arc, int base, SubpixelPointRec **points);
// Most points one round join or cap is made of: enough for well under a hundredth of a
// pixel of error at the widest lines.
constexpr int miArcPolylineMax = 4096;

void miWideArcJoin(DrawablePtr drawable, GCPtr gc, ArcFaceRec *face0, ArcFaceRec *face1, int x0,
                   int y0, double fx0, double fy0, int x1, int y1, double fx1, double fy1);
void miWideArcCap(DrawablePtr drawable, GCPtr gc, ArcFaceRec *face, int end, int x, int y,
                  double fx, double fy);
void miRoundArcCap(DrawablePtr drawable, GCPtr gc, SubpixelPointRec middle, SubpixelPointRec end,
                   SubpixelPointRec corner, SubpixelPointRec other, Bool isLineEnd, int nx, int ny,
                   double fx, double fy);

// ---- Arc lists -----------------------------------------------------------------------------
struct ArcPieceRec {
    ArcRec arc;
    int render;
    int join;
    int cap;
    int selfJoin;
    ArcFaceRec bounds[2];
};
struct ArcCapRec {
    int arcIndex;
    int end;
};
struct ArcJoinRec {
    int arcIndex0, arcIndex1;
    int phase0, phase1;
    int end0, end1;
};
struct ArcListRec {
    int narcs;
    ArcPieceRec *arcs;
    int ncaps;
    ArcCapRec *caps;
    int njoins;
    ArcJoinRec *joins;
    // Capacities, kept by the builder.
    int arcSize, capSize, joinSize;
};
constexpr int miArcLengthTableSize = 91;
struct ArcLengthTableRec {
    double len[miArcLengthTableSize];
};

// Pieces one list may hold; a longer chain of dashes is cut short (see the notes of the
// arc driver).
constexpr int miArcMaxPieces = 65536;

ArcListRec *miBuildArcLists(ArcRec *arcs, int narcs, GCPtr gc);
void miArcListsFree(ArcListRec *lists, GCPtr gc);
void miArcListAddCap(ArcListRec *list, int end, int arcIndex);
void miArcListAddJoin(ArcListRec *list, int end0, int index0, int phase0, int end1, int index1,
                      int phase1);
ArcPieceRec *miArcListAddArc(ArcListRec *list, const ArcRec *arc);
void miArcLengthTableFill(const ArcRec *arc, ArcLengthTableRec *table);
double miArcAngleToLength(int angle, const ArcLengthTableRec *table);
int miArcLengthToAngle(double len, const ArcLengthTableRec *table);
int miArcDashEnd(int a0, int a1, const ArcLengthTableRec *table, int *len, Bool backwards);
// Arcs [0, n) that form the first chain of joined arcs in ring order; see miPolyArc.
int miArcChainLength(const ArcRec *arcs, int narcs, int first);

// ---- Wide ellipse spans and their cache -------------------------------------------------------
struct EllipseSpanRec {
    int32_t lx, lw, rx, rw;
};
struct EllipseSpanSetRec {
    EllipseSpanRec *spans;
    int count1, count2, k;
    unsigned char top, bot, hole;
};
struct EllipseCacheEntryRec {
    CARD32 stamp;
    int lineWidth;
    int width, height;
    EllipseSpanSetRec *spanSet;
};
constexpr int miEllipseCacheSize = 25;
constexpr int miEllipseCacheMaxHeight = 1500;

void miFillWholeWideEllipse(DrawablePtr drawable, GCPtr gc, const ArcRec *arc);
EllipseSpanSetRec *miLookupEllipseSpans(int lw, const ArcRec *arc, Bool *mustFree);
void miCircleSpanSet(int lw, const ArcRec *arc, EllipseSpanSetRec *set);
void miEllipseSpanSet(int lw, const ArcRec *arc, EllipseSpanSetRec *set);
int miEllipseCacheFree(pointer value, XID id);
// For tests: the cache's entries and its resource type.
EllipseCacheEntryRec *miEllipseCacheEntries();
RESTYPE miEllipseCacheType();

// ---- The wide arc driver ---------------------------------------------------------------------
void miDrawOneWideArc(DrawablePtr drawable, GCPtr gc, ArcRec arc, ArcFaceRec *right,
                      ArcFaceRec *left);
void miDrawFlatArc(DrawablePtr drawable, GCPtr gc, const ArcRec *arc, ArcFaceRec *left,
                   ArcFaceRec *right);
// The bitmap road splits a request whose pixmap would exceed this many pixels.
constexpr int64_t miArcBitmapMaxPixels = int64_t(1) << 24;
// The bitmap road draws each chain of joined arcs through a pixmap of its own box once the
// chains times the request's box exceed this many pixels.
constexpr int64_t miArcBitmapSplitPixels = int64_t(1) << 26;
