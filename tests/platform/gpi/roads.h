// The server's own drawing road, seen as per-pel hit counts (X coordinates, y down), so that
// the graphics-interface road can be compared with it pel for pel.
#pragma once

#include <map>
#include <utility>
#include <vector>

namespace roads {

using Hits = std::map<std::pair<int, int>, int>;
struct Pt {
    int x, y;
};

Hits MiPolyline(const std::vector<Pt> &pts);  // zero width, butt caps
Hits MiRectangle(int x, int y, int w, int h); // zero width
Hits MiFillPoly(const std::vector<Pt> &pts, bool winding);
Hits MiZeroArc(int x, int y, int w, int h, int a1, int a2);
Hits MiFillArc(int x, int y, int w, int h, int a1, int a2, bool pie);

} // namespace roads
