// Geometry shared by the wide solid and the dashed line code: segment faces, polygon edges
// stepped row by row, and the span collection that keeps overlapping pieces from being
// painted twice. All coordinates here are absolute (the drawable's position already added).
#pragma once

#include <cstdint>

#include "mi.h"

// One end of a drawn segment.
struct miLineFace {
    double cornerX, cornerY; // end point to the corner on one side, half the width long
    int dx, dy;              // direction of the segment, pointing away from this end
    int x, y;                // the end point
    double lineK;            // cornerX * dy - cornerY * dx
};

// One polygon edge, stepped a row at a time.
struct miLineEdge {
    int height; // rows covered
    int x;      // x on the first row
    int xStep;  // whole x step per row
    int xSign;  // +1 or -1
    int err;    // error term, compared with 0
    int dy;
    int dx; // remainder of the x step
};

struct miLineVertex {
    double x, y; // relative to an integer origin
};

// A polygon side: the line x * dy - y * dx = lineK through its vertices.
struct miLineSlope {
    int dx, dy;
    double lineK;
};

struct miLineSpanData {
    miSpanGroup fgGroup;
    miSpanGroup bgGroup; // LineDoubleDash only
    // Spans held by each group; a group is folded into disjoint spans when it passes its
    // limit, so that memory stays bounded by the drawable's area.
    int64_t spans[2];
    int64_t limit[2];
};

// Span groups when pieces may overlap and painting a pixel twice would show (then the
// span data given, initialised), else null: pieces are painted at once.
miLineSpanData *miStartLineSpans(GCPtr gc, miLineSpanData *spanData, int npt);
void miFinishLineSpans(DrawablePtr drawable, GCPtr gc, miLineSpanData *spanData);

int miBuildLineEdge(double x0, double y0, double k, int dx, int dy, int xi, int yi, int left,
                    miLineEdge *edge);
// Returns the top row; *height the rows covered. Vertex i and i+1 are joined by slope i.
int miBuildLinePoly(const miLineVertex *vertices, const miLineSlope *slopes, int count, int xi,
                    int yi, miLineEdge *left, miLineEdge *right, int *nleft, int *nright,
                    int *height);
void miFillLineEdges(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData, int y,
                     int height, miLineEdge *left, miLineEdge *right, int nleft, int nright);
void miFillLineRect(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    int64_t x, int64_t y, int64_t width, int64_t height);

// Builds and fills a convex polygon given around the integer origin (xi, yi).
void miFillLinePoly(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    const miLineVertex *vertices, const miLineSlope *slopes, int count, int xi,
                    int yi);

// The half-width geometry of a segment from (x1, y1) by (dx, dy).
struct miLineGeom {
    int x1, y1, dx, dy;
    double l;   // half the line width
    double L;   // length
    double rdx; // (rdx, rdy): half-width vector along the segment
    double rdy;
    double k;    // l * L, the constant of the long sides
    double endK; // L * L, the constant of the far end's side
};
void miLineGeomInit(miLineGeom *g, int lw, int x1, int y1, int x2, int y2);
// Fills the stretch of a segment between two cuts across it. (sx, sy) and (ex, ey) are the
// points on the axis where the stretch starts and ends, relative to (x1, y1); startK and
// endK the constants of the cut lines: the start cut runs along (dy, -dx), the end cut
// along (-dy, dx).
void miLineFillStretch(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                       const miLineGeom *g, double sx, double sy, double startK, double ex,
                       double ey, double endK);

void miWideLineSegment(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                       int x1, int y1, int x2, int y2, Bool projectLeft, Bool projectRight,
                       miLineFace *leftFace, miLineFace *rightFace);
void miJoinLineFaces(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                     miLineFace *pLeft, miLineFace *pRight);
void miRoundLineEnd(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                    miLineFace *pLeft, miLineFace *pRight, double xorg, double yorg, Bool isInt);
void miProjectLineEnd(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                      miLineFace *face, Bool isLeft, double xorg, double yorg, Bool isInt);
// A disc of diameter lw around an integer centre.
void miLineDisc(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData, int cx,
                int cy);

// Absolute points of a polyline in 64 bits (Previous mode can run far outside 16 bits).
struct miLinePoint {
    int64_t x, y;
};
// xalloc'd; null when npt < 1 or on failure.
miLinePoint *miLineAbsolutePoints(DrawablePtr drawable, GCPtr gc, int mode, int npt,
                                  const SpanPoint *points);
// Coordinates beyond this are so far outside every drawable that nothing there is drawn;
// everything nearer fits comfortably in 32 bits.
constexpr int64_t miLineFar = int64_t(1) << 20;
inline bool miLineIsFar(const miLinePoint &p) {
    return p.x > miLineFar || p.x < -miLineFar || p.y > miLineFar || p.y < -miLineFar;
}
inline bool miLineSamePoint(const miLinePoint &a, const miLinePoint &b) {
    return a.x == b.x && a.y == b.y;
}
// The first and the last segment of the polyline that has a length; both -1 when none has.
inline void miLineDrawnSegments(const miLinePoint *p, int npt, int *first, int *last) {
    *first = *last = -1;
    for (int i = 0; i + 1 < npt; i++)
        if (!miLineSamePoint(p[i], p[i + 1])) {
            if (*first < 0) *first = i;
            *last = i;
        }
}

// Draws one segment's dash pieces and moves the dash position on by its length.
void miDashLineSegment(DrawablePtr drawable, GCPtr gc, miLineSpanData *spanData, int *pDashOffset,
                       int *pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, miLineFace *leftFace, miLineFace *rightFace);
