#pragma once
// A clipping region: a set of rectangles, combined as the window system combines regions.
//
// The region keeps its own list of rectangles in bands, as the GUI library's regions do, and
// makes the library's region only when one is asked for (Region()): that one costs several
// nanoseconds a rectangle to make and to combine, and the transitions make regions of tens of
// thousands of rectangles at every frame. Copies share the list.
#include <QRegion>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/gfx/Types.h"

namespace platform {

enum TRegionCombine { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

// The least left and top edges and the greatest right and bottom ones of the rectangles, taken
// as given (inverted ones too); (INT_MAX, INT_MAX, INT_MIN, INT_MIN) for none.
TRect EdgeBounds(std::span<const TRect> rects);

class TRegion {
 public:
  TRegion() = default;
  explicit TRegion(const TRect& rect);
  explicit TRegion(const QRegion& region);

  // The polygon through the points, filled by the winding rule (a point is inside when the
  // outline winds round it any number of times but zero). Fewer than three points: empty.
  static TRegion Polygon(std::span<const TPoint> points);
  // The ellipse inscribed in the box (edges in any order); an empty box gives an empty region.
  static TRegion Ellipse(const TRect& box);
  // The box with its corners rounded by quarters of an ellipse of the given width and height
  // (limited to the box's size); 0 for either gives plain corners.
  static TRegion RoundRect(const TRect& box, int ellipseWidth, int ellipseHeight);
  // The union of any rectangles, in any order and overlapping, made in one sweep: the list is
  // cut into horizontal bands at every top and bottom edge and each band's spans merged, so
  // the cost grows with the rectangles and the bands, not with their pairs. Rectangles with
  // right <= left or bottom <= top cover nothing.
  static TRegion FromRects(std::span<const TRect> rects);
  // A list already in bands, as Bands() hands them out, taken as it is (without a copy); any other
  // list is united as FromRects unites it.
  static TRegion FromBands(std::vector<TRect> bands);

  // this := a <mode> b (RGN_COPY takes a), band by band in one pass over both.
  void Combine(const TRegion& a, const TRegion& b, TRegionCombine mode);
  void Offset(int dx, int dy);
  bool Contains(int x, int y) const;
  bool IsEmpty() const { return !data_; }
  // The smallest rectangle holding the region (empty for an empty region).
  TRect BoundingBox() const;
  std::vector<TRect> Rects() const;
  // The rectangles in bands: ordered by top edge and then by left edge; the rectangles of a
  // band share their top and bottom edges and neither overlap nor touch, and bands do not
  // overlap (two that touch differ in their spans, unless the GUI library's region made them).
  std::span<const TRect> Bands() const;
  int RectCount() const;

  // The region as the GUI library's region (made when first asked for).
  const QRegion& Region() const;

 private:
  struct TData;
  TRegion(std::vector<TRect> bands, const TRect& bounds);

  std::shared_ptr<const TData> data_;  // null: empty
};

// A region set out pixel by pixel over the picture (0, 0, width, height): a byte a pixel, 0xff
// where it is covered, 0 elsewhere. A list of thousands of thin rectangles (bars and shreds a
// pixel thick across a long thin picture) costs several nanoseconds a rectangle to make into bands
// of spans and as much again to copy through span by span; as a mask it costs a store for every
// covered pixel, and a copy through it moves whole blocks (TCanvas::CopyThroughMask). The bytes
// are taken from those the last masks of this thread gave back: no memory is mapped and cleared
// at every frame.
class TRegionMask {
 public:
  // Nothing covered; a width or height below 1 makes an empty picture.
  TRegionMask(int width, int height);
  ~TRegionMask();
  TRegionMask(const TRegionMask&) = delete;
  TRegionMask& operator=(const TRegionMask&) = delete;

  // Covers the pixels of the rectangles that lie inside the picture; rectangles with right <= left
  // or bottom <= top cover nothing.
  void Add(std::span<const TRect> rects);
  // Keeps only the pixels `other` (of the same size) covers too.
  void Intersect(const TRegionMask& other);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const uint8_t* Row(int y) const { return bytes_.data() + static_cast<size_t>(y) * width_; }
  uint8_t* Row(int y) { return bytes_.data() + static_cast<size_t>(y) * width_; }

 private:
  int width_, height_;
  std::vector<uint8_t> bytes_;
};

}  // namespace platform
