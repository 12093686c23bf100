// Pel sets as y-x banded rectangles, combined by a sweep over the band edges.
#include "surface.h"

#include <algorithm>

namespace halo::gfx {

namespace {

// Cuts the y axis at the edges of both operands, so that inside a band a rectangle either covers
// the full height or is absent. For each band sweep asks ActiveRects for the rectangles present,
// bandSpans turns them into sorted, disjoint x intervals, and combineSpans applies the set
// operation. Bands that touch and have equal intervals are then joined. Constructed and combined
// regions therefore hold disjoint, half-open rectangles, and Classify depends on that when it adds
// up areas.
struct Span {
    int32_t x0, x1;
};

// The x intervals that the rectangles cover over the whole band [ya, yb), merged.
void bandSpans(const std::vector<Rect> &rs, int32_t ya, int32_t yb, std::vector<Span> *out) {
    out->clear();
    for (const Rect &r : rs)
        if (r.y0 <= ya && r.y1 >= yb && r.x0 < r.x1) out->push_back({r.x0, r.x1});
    std::sort(out->begin(), out->end(), [](const Span &a, const Span &b) { return a.x0 < b.x0; });
    size_t n = 0;
    // Merges in place: n never passes i, so no unread span is overwritten. Touching spans join
    // too, and max keeps the longer end: {0,4}, {4,8}, {6,7} become {0,8}.
    for (size_t i = 0; i < out->size(); i++) {
        if (n && (*out)[i].x0 <= (*out)[n - 1].x1)
            (*out)[n - 1].x1 = std::max((*out)[n - 1].x1, (*out)[i].x1);
        else
            (*out)[n++] = (*out)[i];
    }
    out->resize(n);
}

// op: bit 0 = in A only, bit 1 = in B only, bit 2 = in both.
void combineSpans(const std::vector<Span> &a, const std::vector<Span> &b, int op,
                  std::vector<Span> *out) {
    out->clear();
    std::vector<int32_t> xs;
    xs.reserve(2 * (a.size() + b.size()));
    for (const Span &s : a) xs.push_back(s.x0), xs.push_back(s.x1);
    for (const Span &s : b) xs.push_back(s.x0), xs.push_back(s.x1);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    size_t ia = 0, ib = 0;
    // Between neighbouring edges membership cannot change, so testing xa decides the whole piece.
    // The indices only move forward, which needs both inputs sorted and disjoint, as bandSpans
    // leaves them.
    for (size_t i = 0; i + 1 < xs.size(); i++) {
        int32_t xa = xs[i], xb = xs[i + 1];
        while (ia < a.size() && a[ia].x1 <= xa) ia++;
        while (ib < b.size() && b[ib].x1 <= xa) ib++;
        bool inA = ia < a.size() && a[ia].x0 <= xa;
        bool inB = ib < b.size() && b[ib].x0 <= xa;
        // With A {0,10}, B {4,6} and op 1, the pieces 0-4 and 6-10 stay and 4-6 is dropped.
        bool keep = (inA && inB) ? (op & 4) : inA ? (op & 1) : inB ? (op & 2) : false;
        if (!keep) continue;
        // Gluing touching pieces gives equal coverage equal spans, which sweep's band comparison
        // relies on.
        if (!out->empty() && out->back().x1 == xa)
            out->back().x1 = xb;
        else
            out->push_back({xa, xb});
    }
}

// The rectangles of a set that cover the band the sweep is at, kept as it moves up, so that
// each band looks only at the rectangles that reach it.
class ActiveRects {
public:
    // Keeps a reference to rs, which must outlive this object.
    explicit ActiveRects(const std::vector<Rect> &rs) : rs_(rs) {
        for (size_t i = 0; i < rs.size(); i++)
            if (!rs[i].Empty()) order_.push_back(i);
        std::sort(order_.begin(), order_.end(),
                  [&](size_t x, size_t y) { return rs[x].y0 < rs[y].y0; });
    }
    // The bands start at every rectangle edge, so a rectangle that reaches ya covers the band.
    const std::vector<Rect> &At(int32_t ya) {
        // Calls must come with rising ya: a rectangle dropped here is never taken up again. The
        // returned vector is changed by the next call.
        size_t k = 0;
        for (const Rect &r : cur_)
            if (r.y1 > ya) cur_[k++] = r;
        cur_.resize(k);
        while (next_ < order_.size() && rs_[order_[next_]].y0 <= ya)
            cur_.push_back(rs_[order_[next_++]]);
        return cur_;
    }

private:
    const std::vector<Rect> &rs_;
    std::vector<size_t> order_;
    size_t next_ = 0;
    std::vector<Rect> cur_;
};

// The inputs may overlap and come in any order.
std::vector<Rect> sweep(const std::vector<Rect> &a, const std::vector<Rect> &b, int op) {
    std::vector<int32_t> ys;
    for (const Rect &r : a)
        if (!r.Empty()) ys.push_back(r.y0), ys.push_back(r.y1);
    for (const Rect &r : b)
        if (!r.Empty()) ys.push_back(r.y0), ys.push_back(r.y1);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<Rect> out;
    std::vector<Span> sa, sb, sc, prev;
    // Index in out where the rectangles of the last band written begin.
    size_t prevStart = 0;
    int32_t prevTop = INT32_MIN;
    ActiveRects activeA(a), activeB(b);
    for (size_t i = 0; i + 1 < ys.size(); i++) {
        int32_t ya = ys[i], yb = ys[i + 1];
        bandSpans(activeA.At(ya), ya, yb, &sa);
        bandSpans(activeB.At(ya), ya, yb, &sb);
        combineSpans(sa, sb, op, &sc);
        // An empty band leaves prevTop behind, so bands on either side of a gap are not joined.
        if (sc.empty()) continue;
        bool same = prevTop == ya && sc.size() == prev.size();
        for (size_t k = 0; same && k < sc.size(); k++)
            same = sc[k].x0 == prev[k].x0 && sc[k].x1 == prev[k].x1;
        if (same) {
            // Equal spans over 0-5 and 5-9 become one set of rectangles over 0-9.
            for (size_t k = prevStart; k < out.size(); k++) out[k].y1 = yb;
        } else {
            prevStart = out.size();
            for (const Span &s : sc) out.push_back({s.x0, ya, s.x1, yb});
            prev = sc;
        }
        prevTop = yb;
    }
    return out;
}

} // namespace

Region::Region(const Rect &r) {
    if (!r.Empty()) rects_.push_back(r);
}

Region Region::FromRects(const std::vector<Rect> &rects) {
    Region r;
    // With B empty, "in A only" is the union of the input, so overlaps and duplicates vanish.
    r.rects_ = sweep(rects, {}, 1);
    return r;
}

Rect Region::Bounds() const {
    if (rects_.empty()) return Rect{};
    Rect b = rects_[0];
    for (const Rect &r : rects_) {
        b.x0 = std::min(b.x0, r.x0);
        b.y0 = std::min(b.y0, r.y0);
        b.x1 = std::max(b.x1, r.x1);
        b.y1 = std::max(b.y1, r.y1);
    }
    return b;
}

bool Region::Contains(int32_t x, int32_t y) const {
    for (const Rect &r : rects_)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    return false;
}

// Returns 1 when q is empty or untouched, 2 when partly covered, 3 when fully covered. Covering 50
// of 100 pels gives 2.
int Region::Classify(const Rect &q) const {
    if (q.Empty()) return 1;
    // Areas of rectangles spanning the whole coordinate range need more than 64 bits.
    __extension__ typedef __int128 Area;
    // Widening before the subtraction keeps a full-range width from overflowing 32 bits.
    auto areaOf = [](const Rect &r) { return Area(int64_t(r.x1) - r.x0) * (int64_t(r.y1) - r.y0); };
    Area area = 0;
    for (const Rect &r : rects_) {
        Rect i = intersect(r, q);
        if (!i.Empty()) area += areaOf(i);
    }
    if (area == 0) return 1;
    return area == areaOf(q) ? 3 : 2;
}

// Moving every rectangle alike keeps the banding, so no new sweep is needed; the shifted
// coordinates must still fit in 32 bits.
Region &Region::Offset(int32_t dx, int32_t dy) {
    for (Rect &r : rects_) r.x0 += dx, r.x1 += dx, r.y0 += dy, r.y1 += dy;
    return *this;
}

Region Region::Union(const Region &o) const {
    Region r;
    r.rects_ = sweep(rects_, o.rects_, 7);
    return r;
}
Region Region::Intersect(const Region &o) const {
    Region r;
    r.rects_ = sweep(rects_, o.rects_, 4);
    return r;
}
Region Region::Subtract(const Region &o) const {
    Region r;
    r.rects_ = sweep(rects_, o.rects_, 1);
    return r;
}
Region Region::Xor(const Region &o) const {
    Region r;
    r.rects_ = sweep(rects_, o.rects_, 3);
    return r;
}
Region Region::Intersect(const Rect &q) const {
    Region r;
    for (const Rect &x : rects_) {
        Rect i = intersect(x, q);
        if (!i.Empty()) r.rects_.push_back(i);
    }
    // Clipping can make neighbouring bands equal: {0,0,10,5} and {0,5,4,9} cut to x below 4 join
    // as {0,0,4,9}.
    r.rects_ = sweep(r.rects_, {}, 1);
    return r;
}

} // namespace halo::gfx
