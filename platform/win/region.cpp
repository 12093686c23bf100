// Rectangle-list regions for visible and update areas.
#include "win_internal.h"

#include <algorithm>
#include <set>

namespace halo::win {

// Keeps a set of pixels as a list of rectangles that do not overlap, with set operations on it.
// Rectangles are half open: the left and bottom edges belong to them, the right and top edges do
// not, so a zero or negative extent counts as empty. Adding and subtracting go through cut, which
// splits one rectangle around another, while intersecting pairs up rectangles. normalize rebuilds
// the list as bands from the top down.
bool rectEmpty(const RECTL &r) {
    return r.xRight <= r.xLeft || r.yTop <= r.yBottom;
}

RECTL rectIntersect(const RECTL &a, const RECTL &b) {
    RECTL r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom),
            std::min(a.xRight, b.xRight), std::min(a.yTop, b.yTop)};
    if (rectEmpty(r)) r = RECTL{0, 0, 0, 0};
    return r;
}

RECTL makeRect(LONG x, LONG y, LONG cx, LONG cy) {
    return RECTL{x, y, x + cx, y + cy};
}

// Pieces of a that lie outside b (at most four).
static void cut(const RECTL &a, const RECTL &b, std::vector<RECTL> &out) {
    RECTL i = rectIntersect(a, b);
    if (rectEmpty(i)) {
        out.push_back(a);
        return;
    }
    // The strips above and below take the full width and the side pieces just the height of i, so
    // the pieces never overlap. With a 0,0,10,10 and b 3,3,6,6 they are 0,6,10,10, then 0,0,10,3,
    // then 0,3,3,6 and 6,3,10,6.
    if (a.yTop > i.yTop) out.push_back(RECTL{a.xLeft, i.yTop, a.xRight, a.yTop});
    if (i.yBottom > a.yBottom) out.push_back(RECTL{a.xLeft, a.yBottom, a.xRight, i.yBottom});
    if (i.xLeft > a.xLeft) out.push_back(RECTL{a.xLeft, i.yBottom, i.xLeft, i.yTop});
    if (a.xRight > i.xRight) out.push_back(RECTL{i.xRight, i.yBottom, a.xRight, i.yTop});
}

void Region::subtract(const RECTL &r) {
    if (rectEmpty(r) || rects_.empty()) return;
    std::vector<RECTL> out;
    for (const RECTL &a : rects_) cut(a, r, out);
    rects_.swap(out);
}

void Region::subtract(const Region &o) {
    // The rectangle overload leaves the list as cut made it, so one normalize after the loop
    // serves all of them.
    for (const RECTL &r : o.rects_) subtract(r);
    normalize();
}

void Region::add(const RECTL &r) {
    if (rectEmpty(r)) return;
    std::vector<RECTL> pieces{r};
    // Takes away from r what the region already covers, so that only new pixels are appended and
    // the list stays free of overlap. Nothing left means r was covered.
    for (const RECTL &a : rects_) {
        std::vector<RECTL> next;
        for (const RECTL &p : pieces) cut(p, a, next);
        pieces.swap(next);
        if (pieces.empty()) return;
    }
    rects_.insert(rects_.end(), pieces.begin(), pieces.end());
    normalize();
}

void Region::add(const Region &o) {
    for (const RECTL &r : o.rects_) add(r);
}

void Region::intersect(const RECTL &r) {
    std::vector<RECTL> out;
    for (const RECTL &a : rects_) {
        RECTL i = rectIntersect(a, r);
        if (!rectEmpty(i)) out.push_back(i);
    }
    rects_.swap(out);
    normalize();
}

void Region::intersect(const Region &o) {
    std::vector<RECTL> out;
    for (const RECTL &a : rects_)
        for (const RECTL &b : o.rects_) {
            RECTL i = rectIntersect(a, b);
            if (!rectEmpty(i)) out.push_back(i);
        }
    rects_.swap(out);
    normalize();
}

void Region::offset(LONG dx, LONG dy) {
    for (RECTL &r : rects_) {
        r.xLeft += dx;
        r.xRight += dx;
        r.yBottom += dy;
        r.yTop += dy;
    }
}

RECTL Region::bounds() const {
    if (rects_.empty()) return RECTL{0, 0, 0, 0};
    RECTL b = rects_[0];
    for (const RECTL &r : rects_) {
        b.xLeft = std::min(b.xLeft, r.xLeft);
        b.yBottom = std::min(b.yBottom, r.yBottom);
        b.xRight = std::max(b.xRight, r.xRight);
        b.yTop = std::max(b.yTop, r.yTop);
    }
    return b;
}

LONG Region::kind() const {
    if (rects_.empty()) return RGN_NULL;
    return rects_.size() == 1 ? RGN_RECT : RGN_COMPLEX;
}

bool Region::contains(LONG x, LONG y) const {
    for (const RECTL &r : rects_)
        if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return true;
    return false;
}

// Rebuilds the region as bands: split at every distinct y edge, merge runs within a band,
// then merge vertically adjacent bands with identical runs. The result is canonical, so equal
// pixel sets give equal rectangle lists.
void Region::normalize() {
    if (rects_.size() <= 1) return;
    std::set<LONG> ys;
    for (const RECTL &r : rects_) {
        ys.insert(r.yBottom);
        ys.insert(r.yTop);
    }
    std::vector<LONG> yv(ys.begin(), ys.end());
    std::vector<RECTL> out;
    std::vector<std::pair<LONG, LONG>> prevRuns;
    size_t prevStart = 0;
    LONG prevTop = 0;
    // Bands from the top down.
    for (size_t i = yv.size() - 1; i > 0; --i) {
        LONG top = yv[i], bot = yv[i - 1];
        std::vector<std::pair<LONG, LONG>> runs;
        // Every edge is in yv, so a rectangle either spans the whole band or misses it.
        for (const RECTL &r : rects_)
            if (r.yBottom <= bot && r.yTop >= top) runs.push_back({r.xLeft, r.xRight});
        std::sort(runs.begin(), runs.end());
        std::vector<std::pair<LONG, LONG>> merged;
        // Runs that touch join as well as those that overlap: 0 to 10 and 10 to 20 become 0 to 20.
        for (auto &p : runs) {
            if (!merged.empty() && p.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, p.second);
            else
                merged.push_back(p);
        }
        // prevTop holds the bottom of the band above. An empty band leaves prevRuns empty, so
        // bands on either side of a gap stay apart.
        if (!merged.empty() && merged == prevRuns && prevTop == top) {
            for (size_t k = prevStart; k < out.size(); ++k) out[k].yBottom = bot;
        } else {
            prevStart = out.size();
            for (auto &p : merged) out.push_back(RECTL{p.first, bot, p.second, top});
        }
        prevRuns = merged;
        prevTop = bot;
    }
    rects_.swap(out);
}

} // namespace halo::win
