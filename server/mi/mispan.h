// Span internals shared inside mi: the sorters of span clipping and span groups, and the
// size of a span GetSpans writes.
#pragma once

#include <cstddef>

#include "mi.h"

// Bytes GetSpans writes for one span of `width` pixels at `bpp` bits each (padded to 32 bits).
inline size_t miSpanBytes(int width, int bpp) {
    return ((static_cast<size_t>(width) * static_cast<size_t>(bpp) + 31) >> 5) << 2;
}

// Exchanges spans a and b of a list of points and their widths.
inline void miSwapSpans(SpanPoint *p, int *w, int a, int b) {
    SpanPoint tp = p[a];
    p[a] = p[b];
    p[b] = tp;
    int tw = w[a];
    w[a] = w[b];
    w[b] = tw;
}
