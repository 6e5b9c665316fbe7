/*
 * Turns a closed polygon into a region of rectangles by scanning it one pixel row at a time.
 * ScanPolygon makes each non-horizontal side into an edge running downward with a winding sign and
 * sorts the edges by upper end. For each row it keeps the edges that cover that row and passes
 * their crossings to RowSpans, which applies the fill rule and clips the spans to the columns. A
 * row whose spans equal the row above stretches that row's rectangles down a row instead of adding
 * new ones.
 */
#include "rastova/view/transitions/RegionScan.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace rv {

using platform::TPoint;
using platform::TRect;

namespace {

struct TEdge {
  int32_t x1, y1, x2, y2;  // upper end, lower end (y1 < y2)
  int32_t winding;         // +1 going down, -1 going up
  // Where the edge crosses row y (y1 <= y < y2). In 128 bits: both factors can take 33 bits.
  int32_t XAt(int32_t y) const {
    const __int128 num = static_cast<__int128>(int64_t(y) - y1) * (int64_t(x2) - x1);
    const int64_t dy = int64_t(y2) - y1;
    __int128 q = num / dy;
    // Division truncates toward zero, which is already the ceiling for negative num, so only
    // positive num is raised: num 3, dy 2 gives 2, and num -3 gives -1.
    if (num % dy != 0 && num > 0) ++q;  // the quotient rounded up
    return static_cast<int32_t>(x1 + q);
  }
};

struct TCrossing {
  int32_t x, winding;
};

// The spans of one row, from the crossings in any order.
void RowSpans(std::vector<TCrossing>& crossings, TPolygonFill fill, int32_t left, int32_t right,
              std::vector<std::pair<int32_t, int32_t>>& spans) {
  std::sort(crossings.begin(), crossings.end(),
            [](const TCrossing& a, const TCrossing& b) { return a.x < b.x; });
  spans.clear();
  int32_t count = 0, start = 0;
  for (const TCrossing& c : crossings) {
    // The alternate rule counts every crossing as 1 whatever its direction.
    const bool wasInside = fill == TPolygonFill::Winding ? count != 0 : (count & 1) != 0;
    count += fill == TPolygonFill::Winding ? c.winding : 1;
    const bool inside = fill == TPolygonFill::Winding ? count != 0 : (count & 1) != 0;
    if (inside == wasInside) continue;
    if (inside) {
      start = c.x;
      continue;
    }
    // Without Limit, left and right are INT32_MIN and INT32_MAX, so nothing is cut.
    const int32_t l = std::max(start, left), r = std::min(c.x, right);
    if (l >= r) continue;
    // Spans that meet (edges crossing at the same column) are one.
    if (!spans.empty() && spans.back().second >= l)
      spans.back().second = std::max(spans.back().second, r);
    else
      spans.emplace_back(l, r);
  }
}

}  // namespace

PRegion ScanPolygon(std::span<const TPoint> Points, TPolygonFill Fill, const TRect* Limit) {
  std::vector<TEdge> edges;
  if (Points.size() >= 3) {
    edges.reserve(Points.size());
    for (size_t i = 0; i < Points.size(); ++i) {
      // For i 0 this pairs the last point with the first, closing the polygon.
      const TPoint& a = Points[i == 0 ? Points.size() - 1 : i - 1];
      const TPoint& b = Points[i];
      if (a.Y == b.Y) continue;
      if (a.Y < b.Y)
        edges.push_back({a.X, a.Y, b.X, b.Y, 1});
      else
        edges.push_back({b.X, b.Y, a.X, a.Y, -1});
    }
  }
  std::vector<TRect> rects;
  if (!edges.empty()) {
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.y1 < b.y1; });
    // Edges cover y1 to y2 - 1, so the greatest y2 is the exclusive bottom.
    int32_t top = edges.front().y1, bottom = INT32_MIN, left = INT32_MIN, right = INT32_MAX;
    for (const TEdge& e : edges) bottom = std::max(bottom, e.y2);
    if (Limit) {
      top = std::max(top, Limit->Top);
      bottom = std::min(bottom, Limit->Bottom);
      left = Limit->Left;
      right = Limit->Right;
    }
    std::vector<const TEdge*> active;
    std::vector<TCrossing> crossings;
    std::vector<std::pair<int32_t, int32_t>> spans, previous;
    size_t next = 0, previousStart = 0;
    for (int32_t y = top; y < bottom; ++y) {
      std::erase_if(active, [y](const TEdge* e) { return e->y2 <= y; });
      // Edges are sorted by y1, so next only moves forward; an edge ending above a top raised by
      // Limit is passed over.
      for (; next < edges.size() && edges[next].y1 <= y; ++next)
        if (edges[next].y2 > y) active.push_back(&edges[next]);
      crossings.clear();
      for (const TEdge* e : active) crossings.push_back({e->XAt(y), e->winding});
      RowSpans(crossings, Fill, left, right, spans);
      // A row like the one above it makes that one's rectangles a row taller.
      if (!spans.empty() && spans == previous && rects.size() > previousStart && rects.back().Bottom == y) {
        for (size_t k = previousStart; k < rects.size(); ++k) rects[k].Bottom = y + 1;
        continue;
      }
      previousStart = rects.size();
      for (const auto& [l, r] : spans) rects.push_back({l, y, r, y + 1});
      previous.swap(spans);
    }
  }
  testing::TransitionRegionRects += static_cast<int64_t>(rects.size());
  return MakeRegion(platform::TRegion::FromRects(rects));
}

}  // namespace rv
