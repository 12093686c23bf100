// Complete wide ellipses filled straight from a table of spans per upper scan line, and the
// cache of the last tables, owned by a server resource so that it empties with the others.
#include <cmath>
#include <cstring>

#include "miarc.h"
#include "os.h"

namespace {

// Turns the outline of a circle or ellipse and a line width into a table of runs for the upper
// half, then mirrors it into spans for the lower half. The fill asks the lookup for a table, which
// comes from a small least recently used cache or is built anew: by integer stepping for circles,
// by solving a quartic per row for other ellipses. Builders and fill share one layout: an optional
// top pixel, count1 solid rows, count2 rows split by the hole, an optional centre row. Cached
// tables belong to the cache, so mustFree tells the caller whether to free.
EllipseCacheEntryRec cache[miEllipseCacheSize];
// Tried before the scan. It may rest on an emptied entry, which the spanSet test in the lookup
// rejects.
EllipseCacheEntryRec *lastHit = &cache[0];
// Rises with each use of an entry, so the smallest stamp marks the entry to replace.
CARD32 stampCounter = 0;
// Zero until the freeing resource is registered and again once it has gone, which makes the next
// miss register anew.
RESTYPE cacheType = 0;

// Spans written beyond the k + 2 the set was sized for would overrun it; the stepping
// never makes that many, and the writers check anyway.
constexpr int kSpare = 2;

// Must agree with the allocation in miLookupEllipseSpans. With even width, height and line width
// there are k mirrored rows plus the top pixel and the centre row, hence k + 2.
inline int capacityOf(const EllipseSpanSetRec *set) {
    return set->k + 2 + kSpare;
}

// Integer walk down one circle edge: e is the scaled error, yk and xk are what a row and a column
// add to it, s is the current run. Width 4 with dy 0 starts at y 3, e -24, yk 20 and gives runs of
// 1, 3 and 4.
struct CircleStep {
    int64_t x, y, e, xk, xm, yk, ym, s, dx;
    void init(int64_t width, int64_t dy) {
        dx = 1 - dy;
        x = 0;
        y = width >> 1;
        yk = y << 3;
        xm = ym = 8;
        if (dy) {
            xk = 0;
            e = (width & 1) ? -1 : -(y << 2) - 2;
        } else {
            // With dy 0 a row runs through the centre and is walked too, so there is one more row.
            y++;
            yk += 4;
            xk = -4;
            e = (width & 1) ? -(y << 2) - 3 : -(y << 3);
        }
        s = width;
    }
    void step() {
        e += yk;
        while (e >= 0) {
            x++;
            xk -= xm;
            e += xk;
        }
        y--;
        yk -= ym;
        s = (x << 1) + dx;
        // Equality means the error at this column was exactly zero: the edge passes through a
        // pixel centre, and the right-hand pixel is left out. The last run of the width 4 circle
        // goes from 5 to 4 this way.
        if (e == xk && s > 1) s--;
    }
};

} // namespace

// Walks the outer edge and, once below the solid cap, the inner edge beside it. Needs top, bot, k
// and spans set beforehand.
void miCircleSpanSet(int lw, const ArcRec *arc, EllipseSpanSetRec *set) {
    const int64_t dy = arc->height & 1;
    const int64_t width = arc->width;
    EllipseSpanRec *span = set->spans;
    const int cap = capacityOf(set);
    int written = 0;
    // The two diameters differ by 2 * lw, so the inner circle starts lw rows below the outer, on
    // the row where doinner becomes 1.
    int64_t doinner = -lw;
    CircleStep outer, inner{};
    outer.init(width + lw, dy);
    const int64_t inslw = width - lw;
    if (inslw > 0) {
        set->hole = set->top;
        inner.init(inslw, dy);
    } else {
        set->hole = FALSE;
        // Without an inner circle the counter only reaches zero on the last row, so the rows stay
        // solid.
        doinner = -outer.y;
    }
    // A 4 by 4 arc with lw 2 has four outer rows: top pixel, one solid, one split, and the centre
    // row taken out below.
    set->count1 = int(-doinner - set->top);
    set->count2 = int(outer.y + doinner);
    while (outer.y != 0 && written < cap) {
        outer.step();
        EllipseSpanRec &sp = span[written++];
        sp.lx = int32_t(dy - outer.x);
        doinner++;
        if (doinner <= 0) {
            sp.lw = int32_t(outer.s);
            sp.rx = sp.rw = 0;
        } else {
            inner.step();
            sp.lw = int32_t(outer.x - inner.x);
            // The inner run's current width, as the outer's: both change with every step.
            sp.rx = int32_t(dy - inner.x + inner.s);
            sp.rw = int32_t(inner.x - outer.x + outer.s - inner.s);
        }
    }
    // The centre row is its own mirror image, so it leaves the mirrored counts and is drawn once
    // from the entry after them.
    if (set->bot) {
        if (set->count2)
            set->count2--;
        else if (written > 0) {
            span[written - 1].rw = 0;
            set->count1--;
        }
    }
}

// Finds for row K the heights y on the ellipse whose points, moved by r along the normal, land on
// that row. That quartic is split into two quadratics through a root Z of its resolvent cubic.
// Width and height must differ because WH is a divisor; the lookup sends equal ones to
// miCircleSpanSet.
void miEllipseSpanSet(int lw, const ArcRec *arc, EllipseSpanSetRec *set) {
    const double w = arc->width / 2.0, h = arc->height / 2.0, r = lw / 2.0;
    const double rs = r * r, Hs = h * h, WH = w * w - Hs;
    double Nk = w * r;
    const double Vk = (Nk * Hs) / (WH + WH);
    const double Hf = Hs * Hs;
    Nk = (Hf - Nk * Nk) / WH;
    const double Fk = Hf / WH;
    // Rounding can put a root slightly above the top; below hUp it is accepted, and above hDown it
    // is snapped to h.
    const double hUp = h + 1e-6, hDown = h - 1e-6;
    // Height 5 with lw 3 gives K 3.5, 2.5, 1.5, 0.5. An even height stops at 1 and leaves row 0 to
    // the bot branch.
    double K = h + ((lw - 1) >> 1);
    const double xorg = (arc->width & 1) ? 0.5 : 0;
    EllipseSpanRec *span = set->spans;
    const int cap = capacityOf(set);
    int written = 0;
    if (set->top) {
        span[0] = {0, 1, 0, 0};
        written = 1;
    }
    set->count1 = set->count2 = 0;
    // The size tests say that r is no more than the radius of curvature at the top, w * w / h, and
    // less than h.
    set->hole = set->top && int64_t(arc->height) * lw <= int64_t(arc->width) * arc->width &&
                lw < arc->height;
    // The top line of the ring, where the outer edge meets the axis; a line that finds no
    // outer crossing keeps the one before.
    double outx = 0, inx = 0;
    // A negative or NaN argument counts as 0.
    auto root = [](double v) { return std::sqrt(v > 0 ? v : 0); };
    auto cube = [](double v) { return v >= 0 ? miCubeRoot(v) : -miCubeRoot(-v); };
    for (; K > 0.0 && written < cap; K -= 1.0) {
        double N = (K * K + Nk) / 6.0;
        double Nc = N * N * N;
        double Vr = Vk * K;
        double t = Nc + Vr * Vr;
        double d = Nc + t;
        double Z;
        int flip;
        // A negative d means three real roots, found by cosine; otherwise cube roots give a real
        // one.
        if (d < 0) {
            d = Nc;
            double b = N;
            if ((b < 0) == (t < 0)) {
                b = -b;
                d = -d;
            }
            double c = -t / d;
            // Rounding can push c just past 1, where acos has no result.
            if (c > 1) c = 1;
            if (c < -1) c = -1;
            Z = N - 2.0 * b * std::cos(std::acos(c) / 3.0);
            // Tells which crossing call below finds the inner edge; with 0 both find the outer.
            flip = (Z < 0) == (Vr < 0) ? 2 : 1;
        } else {
            // Square root of t * t - Nc * Nc in factors: t - Nc is Vr squared and t + Nc is the
            // old d.
            d = Vr * std::sqrt(d);
            Z = N + cube(t + d) + cube(t - d);
            flip = 0;
        }
        double A2 = Z + Z - Nk;
        double A = A2 > 0 ? std::sqrt(A2) : 0;
        inx = 0;
        double lineOut = outx;
        if (A > 0 && std::isfinite(A) && std::isfinite(Z)) {
            double T = (Fk - Z) * K / A;
            // A crossing at height y: the inner edge where the flip is `inner`, else the outer.
            auto crossing = [&](double y, int inner) {
                if (y > hDown) y = h;
                double tt = y / h;
                double x = w * root(1 - tt * tt);
                tt = K - y;
                tt = root(rs - tt * tt);
                if (flip == inner)
                    inx = x - tt;
                else
                    lineOut = x + tt;
            };
            bool solution = false;
            double b = K - A;
            d = b * b - 4.0 * (Z + T);
            if (d >= 0) {
                d = std::sqrt(d);
                double y = (b + d) / 2;
                if (y >= 0 && y < hUp) {
                    solution = true;
                    crossing(y, 2);
                }
            }
            b = A + K;
            d = b * b - 4.0 * (Z - T);
            // If the first pair gave no root, a negative value here is taken as a double root, so
            // the row still gets a crossing.
            if (d < 0 && !solution) d = 0;
            if (d >= 0) {
                d = std::sqrt(d);
                double y = (b + d) / 2;
                if (y < hUp) {
                    if (y > hDown) y = h;
                    inx = w * root(1 - (y / h) * (y / h)) - root(rs - (K - y) * (K - y));
                }
                y = (b - d) / 2;
                if (y >= 0) crossing(y, 1);
            }
        }
        if (std::isfinite(lineOut)) outx = lineOut;
        if (!std::isfinite(inx)) inx = 0;
        EllipseSpanRec &sp = span[written++];
        sp.lx = int32_t(miArcCeil(xorg - outx));
        if (inx <= 0) {
            set->count1++;
            sp.lw = int32_t(miArcCeil(xorg + outx) - sp.lx);
            sp.rx = sp.rw = 0;
        } else {
            set->count2++;
            sp.lw = int32_t(miArcCeil(xorg - inx) - sp.lx);
            sp.rx = int32_t(miArcCeil(xorg + inx));
            sp.rw = int32_t(miArcCeil(xorg + outx) - sp.rx);
        }
    }
    if (set->bot && written < cap) {
        outx = w + r;
        // At K 0 the quartic has a closed form. The inner edge comes from height sqrt(-Nk) if that
        // lies on the ellipse, else from the end of the axis.
        if (r >= h)
            inx = 0;
        else if (Nk < 0 && -Nk < Hs)
            inx = w * std::sqrt(1 + Nk / Hs) - std::sqrt(rs + Nk > 0 ? rs + Nk : 0);
        else
            inx = w - r;
        EllipseSpanRec &sp = span[written];
        sp.lx = int32_t(miArcCeil(xorg - outx));
        if (inx <= 0) {
            sp.lw = int32_t(miArcCeil(xorg + outx) - sp.lx);
            sp.rx = sp.rw = 0;
        } else {
            sp.lw = int32_t(miArcCeil(xorg - inx) - sp.lx);
            sp.rx = int32_t(miArcCeil(xorg + inx));
            sp.rw = int32_t(miArcCeil(xorg + outx) - sp.rx);
        }
    }
    // Here the inner edge only touches the row, at column 0, so the last solid row becomes a split
    // one. With lx -5 the runs are -5..-1 and 1..5.
    if (set->hole && set->count1 >= 0 && set->count1 < cap) {
        EllipseSpanRec &sp = span[set->count1];
        sp.lw = -sp.lx;
        sp.rx = 1;
        sp.rw = sp.lw;
        set->count1--;
        set->count2++;
    }
}

// Returns null if memory runs out. A cached table stays valid only until its entry is rebuilt or
// the cache is emptied.
EllipseSpanSetRec *miLookupEllipseSpans(int lw, const ArcRec *arc, Bool *mustFree) {
    if (lw == 0) lw = 1;
    EllipseCacheEntryRec temp{};
    EllipseCacheEntryRec *entry;
    if (arc->height > miEllipseCacheMaxHeight) {
        entry = &temp;
        *mustFree = TRUE;
    } else {
        *mustFree = FALSE;
        auto matches = [&](const EllipseCacheEntryRec &e) {
            return e.spanSet && e.lineWidth == lw && e.width == arc->width &&
                   e.height == arc->height;
        };
        if (matches(*lastHit)) {
            lastHit->stamp = ++stampCounter;
            return lastHit->spanSet;
        }
        // Emptied entries have stamp 0, so they are taken before used ones.
        EllipseCacheEntryRec *lru = &cache[0];
        for (int i = 0; i < miEllipseCacheSize; i++) {
            if (matches(cache[i])) {
                cache[i].stamp = ++stampCounter;
                lastHit = &cache[i];
                return cache[i].spanSet;
            }
            if (cache[i].stamp < lru->stamp) lru = &cache[i];
        }
        if (!cacheType) {
            cacheType = RegisterResourceType(miEllipseCacheFree);
            if (cacheType && !AddResource(FakeClientID(0), cacheType, nullptr)) cacheType = 0;
        }
        entry = lru;
    }
    const int k = (arc->height >> 1) + ((lw - 1) >> 1);
    // The block size depends on k alone, so an entry with the same k keeps its storage and is
    // refilled.
    if (!entry->spanSet || entry->spanSet->k != k) {
        xrelease(entry->spanSet);
        entry->spanSet = nullptr;
        // Header and spans share one block, so one release frees both.
        size_t bytes = sizeof(EllipseSpanSetRec) + size_t(k + 2 + kSpare) * sizeof(EllipseSpanRec);
        auto *set = static_cast<EllipseSpanSetRec *>(xalloc(bytes));
        if (!set) {
            entry->stamp = 0;
            entry->lineWidth = 0;
            return nullptr;
        }
        memset(set, 0, bytes);
        set->spans = reinterpret_cast<EllipseSpanRec *>(set + 1);
        set->k = k;
        entry->spanSet = set;
    }
    EllipseSpanSetRec *set = entry->spanSet;
    set->top = !(lw & 1) && !(arc->width & 1);
    set->bot = !(arc->height & 1);
    entry->stamp = ++stampCounter;
    entry->lineWidth = lw;
    entry->width = arc->width;
    entry->height = arc->height;
    // temp lives on the stack, so lastHit must not point to it.
    if (entry != &temp) lastHit = entry;
    if (arc->width == arc->height)
        miCircleSpanSet(lw, arc, set);
    else
        miEllipseSpanSet(lw, arc, set);
    return set;
}

// A nonzero id means the resource itself is going, so its type is forgotten too; id 0 just empties
// the cache.
int miEllipseCacheFree(pointer, XID id) {
    if (id) cacheType = 0;
    for (EllipseCacheEntryRec &e : cache) {
        if (e.spanSet) {
            e.stamp = 0;
            e.lineWidth = 0;
            xrelease(e.spanSet);
            e.spanSet = nullptr;
        }
    }
    stampCounter = 0;
    return 0;
}

EllipseCacheEntryRec *miEllipseCacheEntries() {
    return cache;
}

RESTYPE miEllipseCacheType() {
    return cacheType;
}

void miFillWholeWideEllipse(DrawablePtr drawable, GCPtr gc, const ArcRec *arc) {
    Bool mustFree;
    EllipseSpanSetRec *set = miLookupEllipseSpans(gc->lineWidth, arc, &mustFree);
    if (!set) return;
    miArcSpanBuf buf;
    int64_t room = 2 * (int64_t(gc->lineWidth) + arc->height) + 8;
    if (!miArcSpanBufInit(&buf, room, miArcClipFor(drawable, gc, true))) {
        if (mustFree) xrelease(set);
        return;
    }
    int64_t xorg = arc->x + (arc->width >> 1);
    int64_t yorgu = arc->y + (arc->height >> 1);
    int64_t yorgl = yorgu + (arc->height & 1);
    if (gc->translate) {
        xorg += drawable->x;
        yorgu += drawable->y;
        yorgl += drawable->y;
    }
    // Start k rows out from the centre on both sides and walk inward.
    yorgu -= set->k;
    yorgl += set->k;
    const EllipseSpanRec *span = set->spans;
    if (set->top) {
        // The matching bottom pixel lies on the lower boundary and is left out.
        miArcSpanBufAdd(&buf, xorg, yorgu - 1, 1);
        span++;
    }
    for (int n = set->count1; --n >= 0; span++) {
        miArcSpanBufAdd(&buf, xorg + span->lx, yorgu, span->lw);
        miArcSpanBufAdd(&buf, xorg + span->lx, yorgl, span->lw);
        yorgu++;
        yorgl--;
    }
    // In the lower half the touching pixel of the hole is the ring's upper boundary, so it is
    // filled, unlike its mirror above.
    if (set->hole) miArcSpanBufAdd(&buf, xorg, yorgl, 1);
    for (int n = set->count2; --n >= 0; span++) {
        miArcSpanBufAdd(&buf, xorg + span->lx, yorgu, span->lw);
        miArcSpanBufAdd(&buf, xorg + span->rx, yorgu, span->rw);
        miArcSpanBufAdd(&buf, xorg + span->lx, yorgl, span->lw);
        miArcSpanBufAdd(&buf, xorg + span->rx, yorgl, span->rw);
        yorgu++;
        yorgl--;
    }
    if (set->bot) {
        miArcSpanBufAdd(&buf, xorg + span->lx, yorgu, span->lw);
        if (span->rw) miArcSpanBufAdd(&buf, xorg + span->rx, yorgu, span->rw);
    }
    // The buffer holds its own copies of the runs, so the table can go before the flush.
    if (mustFree) xrelease(set);
    miArcSpanBufFlush(&buf, drawable, gc);
    miArcSpanBufFree(&buf);
}
