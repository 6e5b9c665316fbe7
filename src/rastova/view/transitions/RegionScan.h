#pragma once
// Polygon regions made row by row, covering the same pixels as the platform's polygon regions
// (platform::TRegion::Polygon) at a cost that grows with the rows made, and made only for the
// rows and columns a frame shows when asked: a region turned or swept about the centre of a
// long thin picture reaches thousands of rows past it, and the platform's regions cost the
// square of their rows that differ.
//
// The rule: an edge from its upper end (x1, y1) to its lower end (x2, y2) bounds the rows y1 ..
// y2 - 1, on row y at x1 + ceil((y - y1) (x2 - x1) / (y2 - y1)); horizontal edges bound none.
// A row covers [x, x') between neighbouring edges where the fill rule counts it inside: by the
// winding rule where the edges going down and those going up to the left of it differ in
// number, by the alternate rule where an odd number of edges lies to the left of it.
#include <span>

#include "platform/gfx/Types.h"
#include "rastova/view/transitions/ComplexRegion.h"

namespace rv {

enum class TPolygonFill { Winding, Alternate };

// The region of the polygon through Points (closed back to the first point); fewer than three
// points give an empty region. With Limit, only the part inside Limit.
PRegion ScanPolygon(std::span<const platform::TPoint> Points, TPolygonFill Fill,
                    const platform::TRect* Limit = nullptr);

}  // namespace rv
