#pragma once
// How far a point lies from a segment, a polyline, an ellipse or a rectangle, in pixels on
// integer screen coordinates: the vector objects and the image view's selections find what the
// mouse is over by these. The angles and point-in-polygon tests beside them are in RVGeometry.h.
//
// Every routine takes any 32-bit input. The segment measure forms its differences from the point
// and its products in exact integers, so its answer is right to the last bits at any coordinate;
// the polyline, ellipse and rectangle measures are the least of it over their segments and pen
// offsets, and measure only the segments that could be the nearest. Each measure of a segment and
// each bound of a group of segments counts one unit of this thread's HitDistanceWork.
#include <cstdint>

#include "rastova/core/RVUtils.h"

namespace rv {

// A segment whose nearer end lies kFarEnd or more from the point on an axis, with the point
// beyond that end, measures kFarHit; so does a polyline of no points. The polyline and ellipse
// measures answer kFarHit for whatever lies at or beyond it: no hit is decided that far out.
constexpr int64_t kFarEnd = 45001;
constexpr double kFarHit = 1000000;
// The answer of an ellipse or rectangle measure over no pen offsets (a negative pen width).
constexpr int32_t kNoHit = 2147483647;
constexpr int64_t kMaxOutlineVertices = 65536;  // a vertex per pixel of outline up to radius 10,430
constexpr int32_t kMaxPenOffsets = 64;          // pens up to 129 pixels wide
constexpr int32_t kExactHitDistance = 256;

// The segments measured and bounds taken by this thread's hit distances so far, which only
// grows: tests bound the work of a call by the difference.
int64_t HitDistanceWork();

namespace testing {
// While one lives, this thread's hit distances throw std::length_error once they have done
// more than Units of work since it was made: a test of a bounded search fails at that point,
// with a message, instead of running as long as a search out of bounds would.
class HitDistanceWorkLimit {
 public:
  explicit HitDistanceWorkLimit(int64_t Units);
  ~HitDistanceWorkLimit();
  HitDistanceWorkLimit(const HitDistanceWorkLimit&) = delete;
  HitDistanceWorkLimit& operator=(const HitDistanceWorkLimit&) = delete;

 private:
  int64_t previous_, previousUnits_;
};

// While one lives, this thread's hit distances take two numbers at a time where they could take
// four (on processors with the wider vectors): the tests run both ways.
class HitDistanceNarrowVectors {
 public:
  HitDistanceNarrowVectors();
  ~HitDistanceNarrowVectors();
  HitDistanceNarrowVectors(const HitDistanceNarrowVectors&) = delete;
  HitDistanceNarrowVectors& operator=(const HitDistanceNarrowVectors&) = delete;

 private:
  bool previous_;
};
}  // namespace testing

// The distance between two points, from 64-bit squares: exact for any 32-bit coordinates.
long double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The distance of (px, py) from the line through the two points; the distance from the first
// point when they are equal.
double DistanceToLine(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The distance of (px, py) from the segment: from its line where the point lies across it
// (its projection falls on the segment), else from the end it lies beyond, or kFarHit when
// that end lies kFarEnd or more from the point on an axis.
double DistanceToSegment(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The least DistanceToSegment over the segments of Points[0..Count - 1] mapped to
// (round(xScale (x - xOrigin) + xOffset), round(yScale (y - yOrigin) + yOffset)), closed by the
// segment from the last point to the first when Closed; kFarHit when none is nearer. Under a
// pen of width w > 3 each segment is also taken moved by every (dx, dy) with
// -(w div 2) <= dx <= w div 2 and 2 <= dy <= w div 2, formed in 64 bits. Only the offsets that
// could be the nearest are measured, and the answer is exactly that of the nearest segment and
// offset, at any coordinate. Where the moved copies of a long slanted segment pass through the
// point, a pen some hundreds of pixels wide can take thousands of segments and bounds (about 6 a
// pixel of its width); past a bounded work the search answers the nearest found, within the
// band and a fraction of a pixel from the nearest in the cases tried. Wider pens end sooner:
// the least cross product over the copies is then found directly.
double DistanceToPolyline(int32_t px, int32_t py, const TRVPoint* points, int32_t count, bool closed,
                          int32_t width, double xScale, double yScale, int32_t xOffset, int32_t yOffset,
                          int32_t xOrigin, int32_t yOrigin);

// Distance in whole pixels from (X, Y) to the ellipse inscribed in the box, drawn under a pen:
// the least DistanceToSegment, truncated, over the segments of one polygon for each pen offset
// k in -(PenWidth div 2) .. PenWidth div 2 (kMaxPenOffsets a side at most). The polygon of offset
// k has radii rx = (Right - Left) div 2 + k and ry = (Bottom - Top) div 2 + k about the centre
// (Left + (Right - Left) div 2, Top + (Bottom - Top) div 2), and n vertices, n = trunc(2 pi
// min(rx, ry)) when Filled, else an eighth of that, held within 2 .. kMaxOutlineVertices; vertex
// i lies at (trunc(rx cos(2 pi i / n)), trunc(ry sin(2 pi i / n))) from the centre, held within
// the 32-bit range. Its segments are the spokes from the centre to each vertex when Filled, else
// the chords from each vertex to the next, closed.
// The answer is exact below kExactHitDistance, and may be one more from there on (no hit is
// decided that far out, where a point can be nearly as far from thousands of segments). It is
// kFarHit where no segment comes nearer than kFarHit, and kNoHit for a negative pen width. The
// cost hardly grows with the figure or the pen: only the segments that could be the nearest
// are measured.
int32_t DistanceToEllipse(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                          bool Filled, int32_t PenWidth);
// Distance in whole pixels from (X, Y) to the sides of the rectangle moved by (k, k) for each pen
// offset k (kMaxPenOffsets a side at most); 0 when Filled and the point lies in a moved
// rectangle, edges included. kNoHit for a negative pen width.
int32_t DistanceToRectangle(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                            bool Filled, int32_t PenWidth);

}  // namespace rv
