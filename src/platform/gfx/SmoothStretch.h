#pragma once
// The painter's smooth scaling of 24-bit pixels onto 24-bit pixels, worked out on the calling
// thread. The painter hands every few rows of a picture to its thread pool, and a long thin
// picture (thousands of rows of a few pixels) spent ten times more on the hand-offs than on its
// pixels; its general per-pixel path is several times slower than the row passes here as well.
//
// The pixels are the painter's, byte for byte (the canvas tests compare the two): a pixel (X, Y)
// of the target rounded to whole pixels (edges to the nearest) samples the source at the centre
// of the pixel mapped back through the target's mapping, moved by 1/65,536 of a pixel, less half
// a pixel. The two source rows and two source columns round that point (at the picture's edges
// the edge pixel twice) are weighted by the point's fractions in 1/256ths: first down each column,
// then across, each step truncated. The positions are 16.16 fixed point, stepped pixel by pixel
// from a fresh start every 2,048 pixels of a run of the clip; where the mapping scales by 256 or
// more or by 1/100 or less, or shifts by 10,000 pixels or more, they are double precision
// stepped the same way.
#include <QRectF>
#include <cstddef>
#include <cstdint>

#include "platform/gfx/Region.h"

namespace platform {

// A block of 24-bit pixels: row y starts at bits + y * stride.
struct TPixels24 {
  const uint8_t* bits;
  size_t stride;
  int width, height;
};

// Whether SmoothStretch24 takes a source of this size to `target`: sides up to 16,384 pixels
// (the fixed-point positions then never overflow), a target of another size than the source
// (the painter draws those unscaled) and of finite coordinates.
bool SmoothStretchTakes(const QRectF& target, int sourceWidth, int sourceHeight);

// Draws the whole of `source`, mirrored left to right and/or top to bottom where asked, scaled
// onto `target` of the 24-bit pixels `dest` (width x height, rows `destStride` apart), only
// inside `clip` where one is given, as the painter draws an image into a rectangle in source
// mode with smooth pixmap transformation. The source must not overlap the destination.
// False, with nothing drawn, where SmoothStretchTakes is false.
bool SmoothStretch24(uint8_t* dest, size_t destStride, int width, int height, const TRegion* clip,
                     const QRectF& target, const TPixels24& source, bool mirrorX, bool mirrorY);

namespace testing {
// Off: the rows are weighted one pixel at a time, without the processor's vector gathers.
extern bool SmoothStretchWide;
}  // namespace testing

}  // namespace platform
