// Pixel-set oracles for region and span tests.
#pragma once

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "mi.h"

namespace mitest {

// A set of pixels, row by row.
using Pixels = std::map<int, std::set<int>>;

// The right and bottom edges are excluded, as in a region box: (0, 0, 10, 10) adds rows and
// columns 0 to 9. A box with no width or height adds nothing, not even an empty row.
inline void addBox(Pixels &p, int x1, int y1, int x2, int y2) {
    for (int y = y1; y < y2; y++)
        for (int x = x1; x < x2; x++) p[y].insert(x);
}

// Overlapping rectangles merge silently in the set, so this shows which pixels a region covers,
// not whether its boxes are well formed.
inline Pixels pixelsOf(RegionPtr r) {
    Pixels p;
    int n = REGION_NUM_RECTS(r);
    Box16Rec *b = REGION_RECTS(r);
    for (int i = 0; i < n; i++) addBox(p, b[i].x1, b[i].y1, b[i].x2, b[i].y2);
    return p;
}

// Map equality tells an empty row from a missing one, so empty rows are dropped before sets are
// compared.
inline Pixels normalized(const Pixels &p) {
    Pixels out;
    for (const auto &row : p)
        if (!row.second.empty()) out[row.first] = row.second;
    return out;
}

// Indexing creates a row even when that row of b is empty, hence the final clean-up.
inline Pixels unite(const Pixels &a, const Pixels &b) {
    Pixels out = a;
    for (const auto &row : b) out[row.first].insert(row.second.begin(), row.second.end());
    return normalized(out);
}

inline Pixels intersect(const Pixels &a, const Pixels &b) {
    Pixels out;
    for (const auto &row : a) {
        auto it = b.find(row.first);
        if (it == b.end()) continue;
        // The output row is created on its first hit, so the result needs no normalizing.
        for (int x : row.second)
            if (it->second.count(x)) out[row.first].insert(x);
    }
    return out;
}

inline Pixels subtract(const Pixels &a, const Pixels &b) {
    Pixels out;
    for (const auto &row : a) {
        auto it = b.find(row.first);
        for (int x : row.second)
            if (it == b.end() || !it->second.count(x)) out[row.first].insert(x);
    }
    return out;
}

inline bool contains(const Pixels &p, int x, int y) {
    auto it = p.find(y);
    return it != p.end() && it->second.count(x);
}

// The canonical banded boxes of a pixel set: runs of each row, with consecutive rows of
// equal runs joined into one band.
inline std::vector<Box16Rec> canonicalBoxes(const Pixels &p) {
    std::vector<Box16Rec> out;
    std::vector<std::pair<int, int>> prevRuns;
    int prevY = 0, bandStart = -1;
    bool havePrev = false;
    for (const auto &row : p) {
        if (row.second.empty()) continue;
        std::vector<std::pair<int, int>> runs;
        int start = 0, end = 0;
        bool open = false;
        for (int x : row.second) {
            // The set yields columns in ascending order, so a run grows while the next column
            // equals its open end: 3, 4, 5, 9 gives [3, 6) and [9, 10).
            if (open && x == end) {
                end++;
            } else {
                if (open) runs.push_back({start, end});
                start = x;
                end = x + 1;
                open = true;
            }
        }
        if (open) runs.push_back({start, end});
        // A band grows only if the row directly follows and has identical runs; its boxes start at
        // bandStart. Rows 0 and 1 with the run [2, 4) become one box with y from 0 to 2, whereas a
        // skipped row starts a new band.
        if (havePrev && row.first == prevY + 1 && runs == prevRuns) {
            for (size_t i = bandStart; i < out.size(); i++)
                out[i].y2 = static_cast<int16_t>(row.first + 1);
        } else {
            bandStart = static_cast<int>(out.size());
            for (auto &r : runs)
                out.push_back({static_cast<int16_t>(r.first), static_cast<int16_t>(row.first),
                               static_cast<int16_t>(r.second),
                               static_cast<int16_t>(row.first + 1)});
        }
        prevRuns = runs;
        prevY = row.first;
        havePrev = true;
    }
    return out;
}

} // namespace mitest
