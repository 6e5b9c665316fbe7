/*
 * Casts a soft shadow of the object inside a rectangle. First the bitmap's alpha is saved over the
 * area the shadow can reach. Then the alpha around the object is blurred and moved by the offsets.
 * Last, each pixel of the area either gets back its saved alpha (the object, mixed over the shadow
 * where partly transparent) or takes the shadow. The reach, border, is returned whether or not
 * anything is drawn.
 */
#include "rastova/core/filter/RVSoftShadow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVColorReduce.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/filter/RVFilterPresets.h"

namespace rv {

namespace {

// A rectangle with included corners, in 64 bits so that growing it cannot overflow.
struct TShadowBox {
  int64_t left, top, right, bottom;
  TShadowBox Grown(int64_t by) const { return {left - by, top - by, right + by, bottom + by}; }
  TShadowBox ClampedTo(int64_t w, int64_t h) const {
    return {std::max<int64_t>(left, 0), std::max<int64_t>(top, 0), std::min(right, w - 1),
            std::min(bottom, h - 1)};
  }
  bool Empty() const { return right < left || bottom < top; }
  // These narrowings hold only for a box already clamped to the image.
  int32_t L() const { return static_cast<int32_t>(left); }
  int32_t T() const { return static_cast<int32_t>(top); }
  int32_t R() const { return static_cast<int32_t>(right); }
  int32_t B() const { return static_cast<int32_t>(bottom); }
};

// Blurs the alpha inside `box` and moves the blurred box by the offsets, 0 left behind.
void BlurAndMove(TRVBitmap& alpha, const TShadowBox& box, double radius, int64_t dx, int64_t dy) {
  // A zero radius takes the 3x3 blur preset, whose rectangle ends one past the box; the Gaussian
  // takes the box's own last column and row.
  if (radius == 0)
    Convolve3x3Gray(alpha, kFilterPresetTable[kFilterPresetBlur], box.L(), box.T(), box.R() + 1, box.B() + 1);
  else
    GaussianBlurGray(alpha, box.L(), box.T(), box.R(), box.B(), radius);
  if (dx == 0 && dy == 0) return;
  const TShadowBox moved{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
  if (moved.ClampedTo(alpha.GetWidth(), alpha.GetHeight()).Empty()) {
    // Moved out of the image altogether: only the place it leaves remains.
    alpha.FillRect(box.L(), box.T(), box.R(), box.B(), 0);
    return;
  }
  alpha.MoveRect(box.L(), box.T(), box.R(), box.B(), moved.L(), moved.T(), 0, true);
}

}  // namespace

int32_t ApplySoftShadow(TRVBitmap& bitmap, int32_t horizontalOffset, int32_t verticalOffset, double radius,
                        int32_t intensity, uint32_t shadowColor, int32_t left, int32_t top, int32_t right,
                        int32_t bottom) {
  if (!(radius >= 0)) radius = 0;
  // A zero radius counts as 2 for the reach: radius 0 with offsets (3, -4) gives border 2 * 4 + 10
  // = 18 and half 9.
  const double sizes = radius == 0 ? 2 : std::min(radius, 1e9);
  const int64_t offset = std::max(std::llabs(horizontalOffset), std::llabs(verticalOffset));
  const int64_t border =
      std::clamp<int64_t>(2 * offset + common::Trunc(5 * sizes), 1, std::numeric_limits<int32_t>::max());
  const int64_t half = border / 2;
  const int32_t result = static_cast<int32_t>(border);
  // A bitmap that is itself an alpha channel gets no shadow, but the reach is still returned.
  if (bitmap.IsEmpty() || bitmap.IsAlphaChannel() || right < left || bottom < top) return result;
  const int64_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const TShadowBox object{left, top, right, bottom};
  const TShadowBox area = object.Grown(border).ClampedTo(w, h);
  if (area.Empty()) return result;
  TRVBitmap& alpha = *bitmap.AlphaBitmap();
  // The alpha below is no longer all opaque, and RVRender's AlphaInUse skips an alpha marked Full.
  alpha.Full = false;
  // The object's alpha as it was, over the area the shadow may reach.
  const size_t areaW = static_cast<size_t>(area.right - area.left + 1);
  TRVDrawBudget::Done(DrawUnits(double(areaW) * double(area.bottom - area.top + 1) * kShadowPixelWork),
                      "a shadow's area");
  std::vector<uint8_t> before(areaW * static_cast<size_t>(area.bottom - area.top + 1));
  for (int64_t y = area.top; y <= area.bottom; ++y)
    std::copy_n(alpha.GetScanLine(static_cast<int32_t>(y)) + area.left, areaW,
                before.begin() + static_cast<ptrdiff_t>((y - area.top) * static_cast<int64_t>(areaW)));
  const TShadowBox blurred = object.Grown(half).ClampedTo(w, h);
  if (!blurred.Empty()) BlurAndMove(alpha, blurred, radius, horizontalOffset, verticalOffset);

  const TRVPixelFormat format = bitmap.GetPixelFormat();
  // f divides the shadow's alpha: intensity 100 gives 1 (the blur left as it is), 50 gives 2, and
  // 0 or less gives 3.
  const double f = 3 - 2 * std::clamp(intensity, 0, 100) / 100.0;
  const uint8_t colour[3] = {static_cast<uint8_t>(shadowColor), static_cast<uint8_t>(shadowColor >> 8),
                             static_cast<uint8_t>(shadowColor >> 16)};  // blue, green, red
  for (int64_t y = area.top; y <= area.bottom && !DrawingStopped(); ++y) {
    // Moved back by area.left so that o[x] is indexed by the image's own x.
    const uint8_t* o = before.data() + (y - area.top) * static_cast<int64_t>(areaW) - area.left;
    uint8_t* s = alpha.GetScanLine(static_cast<int32_t>(y));
    uint8_t* row = bitmap.GetScanLine(static_cast<int32_t>(y));
    for (int64_t x = area.left; x <= area.right; ++x) {
      // A pixel is the object's where its saved alpha was nonzero; where both alphas are 0 the
      // shadow never reached it. Every other pixel shows the shadow.
      if (o[x] != 0 || o[x] == s[x]) {
        // The object: its own alpha, a partly transparent 24-bit pixel mixed over the shadow.
        if (format == rv24RGB && o[x] > 0 && o[x] < 255) {
          // The mix is "over", with l the shadow's alpha and p the object's. With p = 0.5 over l =
          // 1, the alpha becomes 255 and the pixel half its own colour, half the shadow's.
          const double l = s[x] / 255.0, p = o[x] / 255.0;
          uint8_t* px = row + 3 * x;
          for (int c = 0; c < 3; ++c) {
            const double under = static_cast<double>(common::Trunc(l * colour[c] + (1 - l) * px[c]));
            px[c] = static_cast<uint8_t>(common::Trunc(p * px[c] + (1 - p) * under));
          }
          s[x] = static_cast<uint8_t>(common::Trunc((p + l * (1 - p)) * 255));
        } else {
          s[x] = o[x];
        }
      } else if (format == rv1g) {
        // A 1-bit pixel takes the shadow by clearing its bit, most significant bit first. Formats
        // other than these two keep only the moved, blurred alpha.
        row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      } else if (format == rv24RGB) {
        std::copy_n(colour, 3, row + 3 * x);
        if (f != 1) s[x] = static_cast<uint8_t>(common::Trunc(s[x] / f));
      }
    }
  }
  bitmap.ReleaseFileRows();
  alpha.ReleaseFileRows();
  return result;
}

}  // namespace rv
