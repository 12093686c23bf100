// Internals shared by the span sorters of span clipping and span groups.
#pragma once

#include "mi.h"

// Exchanges spans a and b of a list of points and their widths.
inline void miSwapSpans(SpanPoint *p, int *w, int a, int b) {
    SpanPoint tp = p[a];
    p[a] = p[b];
    p[b] = tp;
    int tw = w[a];
    w[a] = w[b];
    w[b] = tw;
}
