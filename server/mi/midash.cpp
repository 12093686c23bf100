// Dashed lines of any width, cut into dash pieces along each segment, and the dash stepper
// shared by all dashed drawing.
#include <cmath>

#include "miline.h"
#include "miwideline.h"
#include "os.h"

void miAdvanceDash(int dist, int *pDashIndex, const unsigned char *pDash, int numInDashList,
                   int *pDashOffset) {
    if (numInDashList <= 0 || dist <= 0) return;
    int i = *pDashIndex, o = *pDashOffset;
    if (dist < pDash[i] - o) {
        *pDashOffset = o + dist;
        return;
    }
    dist -= pDash[i] - o;
    if (++i == numInDashList) i = 0;
    int total = 0;
    for (int j = 0; j < numInDashList; j++) total += pDash[j];
    if (total == 0) {
        *pDashIndex = i;
        *pDashOffset = 0;
        return;
    }
    if (dist >= total) dist %= total;
    while (dist >= pDash[i]) {
        dist -= pDash[i];
        if (++i == numInDashList) i = 0;
    }
    *pDashIndex = i;
    *pDashOffset = dist;
}

namespace {

// The last pixel drawn lay in a painted dash: the current one when some of it is used,
// else the one before it.
bool endsOnPaintedDash(int index, int offset, int count) {
    if (offset > 0) return (index & 1) == 0;
    int prev = index == 0 ? count - 1 : index - 1;
    return (prev & 1) == 0;
}

void roundDashEnd(DrawablePtr drawable, GCPtr gc, CARD32 pixel, miLineSpanData *spanData,
                  const miLineGeom &g, double ax, double ay, int fdx, int fdy) {
    miLineFace face{};
    face.dx = fdx;
    face.dy = fdy;
    miRoundLineEnd(drawable, gc, pixel, spanData, &face, nullptr, g.x1 + ax, g.y1 + ay, FALSE);
}

} // namespace

void miDashLineSegment(DrawablePtr drawable, GCPtr gc, miLineSpanData *spanData, int *pDashOffset,
                       int *pDashIndex, int x1, int y1, int x2, int y2, Bool projectLeft,
                       Bool projectRight, miLineFace *leftFace, miLineFace *rightFace) {
    const unsigned char *dashes = gc->dashes;
    int ndash = gc->dashCount;
    int index = *pDashIndex;
    int rest = dashes[index] - *pDashOffset;
    CARD32 fg = gc->fgPixel, bg = gc->bgPixel;
    if (gc->fillStyle == miFillTiled || gc->fillStyle == miFillOpaqueStippled) bg = fg;
    bool doubleDash = gc->lineStyle == miLineDoubleDash;
    bool onOff = !doubleDash;
    bool projectDashes = onOff && gc->capStyle == miCapProjecting;
    bool roundDashes = onOff && gc->capStyle == miCapRound;

    miLineGeom g;
    miLineGeomInit(&g, gc->lineWidth, x1, y1, x2, y2);
    *leftFace = {g.rdy, -g.rdx, g.dx, g.dy, x1, y1, g.k};
    *rightFace = {-g.rdy, g.rdx, -g.dx, -g.dy, x2, y2, g.k};

    // The piece under way starts at axis point (sx, sy), distance t along the segment;
    // its start cut has the constant startK. Cut constants are t * L, t a whole number,
    // so two pieces meeting at a cut share exactly the same line.
    double t = 0, sx = 0, sy = 0, startK = 0;
    if (projectLeft) {
        sx = -g.rdx;
        sy = -g.rdy;
        startK = g.k;
    }
    bool first = true;
    double remaining = g.L;
    while (remaining > rest) {
        double t1 = t + rest;
        double ex = t1 * g.dx / g.L, ey = t1 * g.dy / g.L, endK = t1 * g.L;
        if (doubleDash || (index & 1) == 0) {
            CARD32 pixel = (index & 1) ? bg : fg;
            double psx = sx, psy = sy, pK = startK, pex = ex, pey = ey, peK = endK;
            if (projectDashes) {
                pex += g.rdx;
                pey += g.rdy;
                peK += g.k;
                if (!first) {
                    psx -= g.rdx;
                    psy -= g.rdy;
                    pK += g.k;
                }
            }
            miLineFillStretch(drawable, gc, pixel, spanData, &g, psx, psy, pK, pex, pey, peK);
            if (roundDashes) {
                if (!first) roundDashEnd(drawable, gc, pixel, spanData, g, sx, sy, g.dx, g.dy);
                roundDashEnd(drawable, gc, pixel, spanData, g, ex, ey, -g.dx, -g.dy);
            }
        }
        remaining -= rest;
        t = t1;
        if (++index == ndash) index = 0;
        rest = dashes[index];
        sx = ex;
        sy = ey;
        startK = -endK;
        first = false;
    }
    if (doubleDash || (index & 1) == 0) {
        CARD32 pixel = (index & 1) ? bg : fg;
        double ex = g.dx, ey = g.dy, endK = g.endK;
        if (projectRight) {
            ex += g.rdx;
            ey += g.rdy;
            endK += g.k;
        }
        double psx = sx, psy = sy, pK = startK;
        if (projectDashes && !first) {
            psx -= g.rdx;
            psy -= g.rdy;
            pK += g.k;
        }
        if (g.dx == 0 && g.dy == 0) {
            // nothing: callers skip zero-length segments
        } else {
            miLineFillStretch(drawable, gc, pixel, spanData, &g, psx, psy, pK, ex, ey, endK);
        }
        if (roundDashes && !first)
            roundDashEnd(drawable, gc, pixel, spanData, g, sx, sy, g.dx, g.dy);
    }
    // An exact end finishes the dash: the next segment starts the following one afresh.
    int r = int(rest - remaining);
    if (r == 0) {
        if (++index == ndash) index = 0;
        *pDashOffset = 0;
    } else {
        *pDashOffset = dashes[index] - r;
    }
    *pDashIndex = index;
}

void miWideDashedPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points) {
    // Thin lines come back here with a width of 1; this test comes first so that they are
    // not sent to the solid code at width 0, which would draw nothing.
    if (gc->lineWidth == 0) {
        miZeroDashedPolylines(drawable, gc, mode, npt, points);
        return;
    }
    int dashTotal = 0;
    for (int i = 0; i < gc->dashCount; i++) dashTotal += gc->dashes[i];
    if ((gc->lineStyle == miLineDoubleDash &&
         (gc->fillStyle == miFillTiled || gc->fillStyle == miFillOpaqueStippled)) ||
        dashTotal == 0) {
        miWidePolylines(drawable, gc, mode, npt, points);
        return;
    }
    if (npt <= 0) return;
    miLinePoint *p = miLineAbsolutePoints(drawable, gc, mode, npt, points);
    if (!p) return;
    int lw = gc->lineWidth;
    bool doubleDash = gc->lineStyle == miLineDoubleDash;
    CARD32 fg = gc->fgPixel, bg = gc->bgPixel;
    if (gc->fillStyle == miFillTiled || gc->fillStyle == miFillOpaqueStippled) bg = fg;
    miLineSpanData data;
    miLineSpanData *spanData = miStartLineSpans(gc, &data, npt);
    bool selfJoin = npt >= 2 && miLineSamePoint(p[0], p[npt - 1]);
    bool capProjecting = gc->capStyle == miCapProjecting;
    bool capRound = gc->capStyle == miCapRound;
    // The cap of a dash that starts at face f, and of one that ends at it.
    auto startCap = [&](CARD32 pixel, miLineFace *f) {
        if (capRound)
            miRoundLineEnd(drawable, gc, pixel, spanData, f, nullptr, f->x, f->y, TRUE);
        else if (capProjecting)
            miProjectLineEnd(drawable, gc, pixel, spanData, f, TRUE, f->x, f->y, TRUE);
    };
    auto endCap = [&](CARD32 pixel, miLineFace *f) {
        if (capRound)
            miRoundLineEnd(drawable, gc, pixel, spanData, nullptr, f, f->x, f->y, TRUE);
        else if (capProjecting)
            miProjectLineEnd(drawable, gc, pixel, spanData, f, FALSE, f->x, f->y, TRUE);
    };
    int firstSeg, lastSeg;
    miLineDrawnSegments(p, npt, &firstSeg, &lastSeg);

    int dashIndex = 0, dashOffset = 0;
    miAdvanceDash(gc->dashOffset, &dashIndex, gc->dashes, gc->dashCount, &dashOffset);
    bool firstIsOn = (dashIndex & 1) == 0;
    miLineFace leftFace{}, rightFace{}, firstFace{}, prevRight{};
    bool prevValid = false, firstValid = false, prevEndOn = false, endOn = false;
    for (int i = firstSeg; i >= 0 && i <= lastSeg; i++) {
        if (miLineSamePoint(p[i], p[i + 1])) continue;
        bool startOn = (dashIndex & 1) == 0;
        bool projectLeft = capProjecting && !selfJoin && i == firstSeg;
        // A closed path ends where it starts: its end is a cap only when the first dash
        // is an OnOff gap (a double-dashed path is joined round whichever dash starts).
        bool projectRight =
            capProjecting && i == lastSeg && (!selfJoin || (!firstIsOn && !doubleDash));
        bool valid = !miLineIsFar(p[i]) && !miLineIsFar(p[i + 1]);
        if (valid) {
            miDashLineSegment(drawable, gc, spanData, &dashOffset, &dashIndex, int(p[i].x),
                              int(p[i].y), int(p[i + 1].x), int(p[i + 1].y), projectLeft,
                              projectRight, &leftFace, &rightFace);
        } else {
            // Far outside every drawable: only the dash position moves on.
            double dx = double(p[i + 1].x - p[i].x), dy = double(p[i + 1].y - p[i].y);
            double len = std::sqrt(dx * dx + dy * dy);
            miAdvanceDash(int(len), &dashIndex, gc->dashes, gc->dashCount, &dashOffset);
        }
        endOn = endsOnPaintedDash(dashIndex, dashOffset, gc->dashCount);
        if (valid && (startOn || doubleDash)) {
            CARD32 pixel = startOn ? fg : bg;
            if (i == firstSeg) {
                if (selfJoin) {
                    firstFace = leftFace;
                    firstValid = true;
                } else if (capRound) {
                    miRoundLineEnd(drawable, gc, pixel, spanData, &leftFace, nullptr, leftFace.x,
                                   leftFace.y, TRUE);
                }
            } else if (!doubleDash && !prevEndOn) {
                // A dash starting right at the vertex: it gets a start cap.
                startCap(pixel, &leftFace);
            } else if (prevValid) {
                miJoinLineFaces(drawable, gc, pixel, spanData, &leftFace, &prevRight);
            }
        } else if (valid && i != firstSeg && prevValid && prevEndOn) {
            // The previous dash ends right at this vertex and the next segment starts
            // off: that dash end gets its cap like any other.
            endCap(fg, &prevRight);
        }
        if (i == firstSeg && selfJoin && !valid) firstValid = false;
        prevRight = rightFace;
        prevValid = valid;
        prevEndOn = endOn;
    }
    if (firstSeg >= 0) {
        if (endOn || doubleDash) {
            CARD32 pixel = endOn ? fg : bg;
            if (selfJoin && (firstIsOn || doubleDash)) {
                if (firstValid && prevValid)
                    miJoinLineFaces(drawable, gc, pixel, spanData, &firstFace, &prevRight);
            } else if (capRound && prevValid) {
                miRoundLineEnd(drawable, gc, pixel, spanData, nullptr, &prevRight, prevRight.x,
                               prevRight.y, TRUE);
            }
        } else if (selfJoin && firstIsOn && firstValid) {
            startCap(fg, &firstFace);
        }
    } else if (!miLineIsFar(p[npt - 1]) && (doubleDash || (dashIndex & 1) == 0)) {
        CARD32 pixel = (dashIndex & 1) ? bg : fg;
        int64_t x = p[npt - 1].x, y = p[npt - 1].y;
        if (capRound)
            miLineDisc(drawable, gc, pixel, spanData, int(x), int(y));
        else if (capProjecting)
            miFillLineRect(drawable, gc, pixel, spanData, x - (lw >> 1), y - (lw >> 1), lw, lw);
    }
    miFinishLineSpans(drawable, gc, spanData);
    xrelease(p);
}
