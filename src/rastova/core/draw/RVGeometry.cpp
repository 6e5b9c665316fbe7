/*
 * Plane-geometry helpers for the drawing code: angles of lines and vertices, turn direction, point
 * rotation, point-in-polygon tests and rectangle growth, plus a font style mapping. Coordinates
 * arrive as int32 but differences are taken in int64 and products in long double, so extreme
 * points neither overflow nor lose the sign. Results that go back to int32 are saturated. Both
 * polygon tests share EdgeCrossesRay and count crossings by parity.
 */
#include "rastova/core/draw/RVGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/Round.h"

namespace rv {

namespace {

constexpr double kPi = std::numbers::pi;

// Squares of 64-bit differences are taken in long double because they can exceed int64.
long double Length(int64_t dx, int64_t dy) {
  const long double x = static_cast<long double>(dx), y = static_cast<long double>(dy);
  return std::sqrt(x * x + y * y);
}

// Whether the edge from (xj, yj) to (xi, yi) crosses the ray from (x, y) towards +x.
bool EdgeCrossesRay(double x, double y, double xi, double yi, double xj, double yj) {
  // The half-open test counts a vertex lying on the ray once; spans also guarantees yi differs
  // from yj, so the division is never by zero. E.g. edge (0,0)-(0,10) against point (-1,5): spans
  // holds and -1 < 0, so it crosses.
  const bool spans = (yi <= y && y < yj) || (yj <= y && y < yi);
  return spans && x < xi + (xj - xi) * (y - yi) / (yj - yi);
}

}  // namespace

void RectIncludePoint(platform::TRect& R, int32_t X, int32_t Y) {
  R.Left = std::min(R.Left, X);
  R.Right = std::max(R.Right, X);
  R.Top = std::min(R.Top, Y);
  R.Bottom = std::max(R.Bottom, Y);
}

platform::TRect BoxAround(int64_t X, int64_t Y, int64_t Half) {
  return {common::SaturateInt32(X - Half), common::SaturateInt32(Y - Half), common::SaturateInt32(X + Half),
          common::SaturateInt32(Y + Half)};
}

double ArcTan2(double Y, double X) { return std::atan2(Y, X); }

double ArcCosSafe(double C) {
  // Anything not strictly inside (-1, 1), ±1 and NaN included, returns 0.
  if (!(C > -1 && C < 1)) return 0;
  return ArcTan2(std::sqrt(1 - C * C), C);
}

// Angle between direction vectors P1→P2 and P2→P3, in 0..π. E.g. (0,0),(1,0),(1,1) gives dot 0, c
// 0 and π/2. A zero-length segment gives 0.
double AngleBetweenSegments(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const int64_t ux = int64_t(X2) - X1, uy = int64_t(Y2) - Y1;
  const int64_t vx = int64_t(X3) - X2, vy = int64_t(Y3) - Y2;
  const long double lengths = Length(ux, uy) * Length(vx, vy);
  if (!(lengths > 0) || !std::isfinite(lengths)) return 0;
  const long double dot = static_cast<long double>(ux) * vx + static_cast<long double>(uy) * vy;
  const long double c = dot / lengths;
  if (!(std::fabs(c) <= 1)) return 0;
  return ArcCosSafe(static_cast<double>(c));
}

double LineAngle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X1 == X2 && Y1 == Y2) return 0;
  // The y difference is reversed so that upward on screen is positive; (0,0)→(0,10) gives -π/2,
  // lifted to 3π/2 below, so results lie in [0, 2π).
  double a = ArcTan2(static_cast<double>(int64_t(Y1) - Y2), static_cast<double>(int64_t(X2) - X1));
  if (a < 0) a += 2 * kPi;
  return a;
}

int32_t TurnDirection(const TRVPoint& P1, const TRVPoint& P2, const TRVPoint& P3) {
  // Products of 33-bit differences are exact in the 64-bit mantissa of long double.
  const long double d1x = int64_t(P2.x) - P1.x, d1y = int64_t(P2.y) - P1.y;
  const long double d2x = int64_t(P3.x) - P1.x, d2y = int64_t(P3.y) - P1.y;
  // The first two tests read the sign of the cross product; e.g. P1(0,0), P2(1,0), P3(0,1) gives 0
  // < 1, so 1.
  if (d1y * d2x < d1x * d2y) return 1;
  if (d1x * d2y < d1y * d2x) return -1;
  // Collinear points: P3 on the far side of P1 from P2 gives -1, P3 beyond P2 gives 1, and P3
  // between them or on P2 gives 0.
  if (d1x * d2x < 0 || d1y * d2y < 0) return -1;
  if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y) return 1;
  return 0;
}

double VertexAngle(const TRVPoint& P1, const TRVPoint& P2, const TRVPoint& P3) {
  long double b = Length(int64_t(P3.x) - P2.x, int64_t(P3.y) - P2.y);
  long double c = Length(int64_t(P2.x) - P1.x, int64_t(P2.y) - P1.y);
  const long double a = Length(int64_t(P3.x) - P1.x, int64_t(P3.y) - P1.y);
  // Only the divisors are guarded: P1 = P3 is an angle of 0, not of a unit's width.
  if (b == 0) b = 1;
  if (c == 0) c = 1;
  // Law of cosines at P2, with a the side opposite it. E.g. P1(1,0), P2(0,0), P3(0,1): cos 0 gives
  // π/2, and TurnDirection returns -1, so the result is 3π/2.
  double angle = ArcCosSafe(static_cast<double>((b * b + c * c - a * a) / (2 * b * c)));
  if (TurnDirection(P1, P2, P3) == -1) angle = 2 * kPi - angle;
  return angle;
}

// High is the last index, not a count. Results are truncated and saturated to int32. With y
// pointing down, 90 degrees takes the offset (1,0) to (0,-1), a counter-clockwise turn on screen.
void RotatePoints(TRVPoint* Points, int32_t High, int32_t CX, int32_t CY, double Degrees) {
  if (Points == nullptr || High < 0) return;
  const double d = -Degrees * kPi / 180;
  const double cs = std::cos(d), sn = std::sin(d);
  for (int32_t i = 0; i <= High; ++i) {
    const double x = static_cast<double>(int64_t(Points[i].x) - CX);
    const double y = static_cast<double>(int64_t(Points[i].y) - CY);
    Points[i].x = common::SaturateInt32(CX + common::Trunc(cs * x - sn * y));
    Points[i].y = common::SaturateInt32(CY + common::Trunc(sn * x + cs * y));
  }
}

bool PointInPolygon(int32_t X, int32_t Y, const TRVPoint* Points, int32_t High) {
  if (Points == nullptr || High < 0) return false;
  bool inside = false;
  // j starts at High so the first edge closes the polygon from the last vertex to the first.
  for (int32_t i = 0, j = High; i <= High; j = i++) {
    if (EdgeCrossesRay(X, Y, Points[i].x, Points[i].y, Points[j].x, Points[j].y)) inside = !inside;
  }
  return inside;
}

// Unlike PointInPolygon this takes a count, and each vertex is mapped as (v - origin) * scale +
// offset before the test, so X and Y are in the mapped space.
bool PointInScaledPolygon(int32_t X, int32_t Y, const TRVPoint* Points, int32_t Count, int32_t OriginX,
                          int32_t OriginY, int32_t OffsetX, int32_t OffsetY, double ScaleX, double ScaleY) {
  if (Points == nullptr || Count <= 0) return false;
  const auto mapX = [&](int32_t x) { return (double(x) - OriginX) * ScaleX + OffsetX; };
  const auto mapY = [&](int32_t y) { return (double(y) - OriginY) * ScaleY + OffsetY; };
  bool inside = false;
  for (int32_t i = 0, j = Count - 1; i < Count; j = i++) {
    if (EdgeCrossesRay(X, Y, mapX(Points[i].x), mapY(Points[i].y), mapX(Points[j].x), mapY(Points[j].y)))
      inside = !inside;
  }
  return inside;
}

uint8_t LogFontStyleBits(const LOGFONTA& LogFont) {
  uint8_t bits = 0;
  // Weight 700 (FW_BOLD) and above count as bold.
  if (LogFont.lfWeight >= 700) bits |= fsBold;
  if (LogFont.lfItalic != 0) bits |= fsItalic;
  if (LogFont.lfUnderline != 0) bits |= fsUnderline;
  if (LogFont.lfStrikeOut != 0) bits |= fsStrikeOut;
  return bits;
}

}  // namespace rv
