// Thin, wide and dashed lines: the Polylines operations of the general operation tables
// and the dash stepper that every dashed drawing routine shares.
#pragma once

#include "mi.h"

void miZeroPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void miZeroDashedPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void miWidePolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);
void miWideDashedPolylines(DrawablePtr drawable, GCPtr gc, int mode, int npt, SpanPoint *points);

// Moves the dash position (index into the list, pixels used of that dash) on by dist.
void miAdvanceDash(int dist, int *pDashIndex, const unsigned char *pDash, int numInDashList,
                   int *pDashOffset);
