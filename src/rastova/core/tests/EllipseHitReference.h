#pragma once
// The hit distances of an ellipse and of a polyline measured the plain way, segment by segment
// over every pen offset: the outcomes the bounded searches of DistanceToEllipse and
// DistanceToPolyline are compared with in the tests and the benchmark. Their cost grows with the
// figure's size and its pen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "common/Round.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/draw/RVHitDistance.h"

namespace rv::reference {

inline int32_t EllipseHitByEverySegment(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right,
                                        int32_t Bottom, bool Filled, int32_t PenWidth) {
  constexpr double kPi = std::numbers::pi;
  const auto Sat = [](int64_t v) { return common::SaturateInt32(v); };
  int32_t result = kNoHit;
  const int64_t halfW = (int64_t(Right) - Left) / 2, halfH = (int64_t(Bottom) - Top) / 2;
  const int32_t dx = Sat(X - (Left + halfW)), dy = Sat(Y - (Top + halfH));
  const int32_t reach = PenWidth < 0 ? -1 : std::min(PenWidth / 2, kMaxPenOffsets);
  for (int32_t k = -reach; k <= reach; ++k) {
    const int64_t rx = halfW + k, ry = halfH + k;
    int64_t n = common::Trunc(2 * kPi * static_cast<double>(std::min(rx, ry)));
    if (!Filled) n /= 8;
    n = std::clamp<int64_t>(n, 2, kMaxOutlineVertices);
    int32_t px = Sat(rx), py = 0;
    for (int64_t i = 1; i <= n; ++i) {
      const double a = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
      const int32_t vx = Sat(common::Trunc(std::cos(a) * static_cast<double>(rx)));
      const int32_t vy = Sat(common::Trunc(std::sin(a) * static_cast<double>(ry)));
      const double d =
          Filled ? DistanceToSegment(dx, dy, 0, 0, vx, vy) : DistanceToSegment(dx, dy, px, py, vx, vy);
      result = std::min(result, Sat(common::Trunc(d)));
      px = vx;
      py = vy;
    }
  }
  return result;
}

// Whether an ellipse's hit distance GOT answers as the plain measure PLAIN allows: kFarHit for
// whatever lies at or beyond it, no hit being decided that far out; below it exactly, but one
// more from kExactHitDistance on.
inline bool EllipseHitAnswers(int32_t got, int32_t plain) {
  constexpr int32_t kFar = static_cast<int32_t>(kFarHit);
  if (plain >= kFar) return got == kFar;
  return got == plain || (plain >= kExactHitDistance && got == plain + 1 && got <= kFar);
}

// Every pen offset of every segment. The offsets are formed in 32 bits: only for coordinates and
// pens whose offsets stay in range.
inline double PolylineHitByEveryOffset(int32_t px, int32_t py, const TRVPoint* points, int32_t count,
                                       bool closed, int32_t width, double xScale, double yScale,
                                       int32_t xOffset, int32_t yOffset, int32_t xOrigin, int32_t yOrigin) {
  double result = kFarHit;
  if (count <= 0 || !points) return result;
  std::vector<TRVPoint> m(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    m[i].x = common::RoundInt(xScale * (static_cast<double>(points[i].x) - xOrigin) + xOffset);
    m[i].y = common::RoundInt(yScale * (static_cast<double>(points[i].y) - yOrigin) + yOffset);
  }
  auto segment = [&](const TRVPoint& a, const TRVPoint& b) {
    double d = DistanceToSegment(px, py, a.x, a.y, b.x, b.y);
    if (width > 1) {
      int32_t h = width / 2;
      for (int32_t dx = -h; dx <= h; ++dx)
        for (int32_t dy = 2; dy <= h; ++dy) {
          d = std::min(d, DistanceToSegment(px, py, a.x + dx, a.y + dy, b.x + dx, b.y + dy));
        }
    }
    result = std::min(result, d);
  };
  for (int32_t i = 0; i + 1 < count; ++i) segment(m[i], m[i + 1]);
  if (closed && count > 1) segment(m[count - 1], m[0]);
  return result;
}

}  // namespace rv::reference
