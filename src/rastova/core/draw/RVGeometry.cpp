#include "rastova/core/draw/RVGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

#include "common/Round.h"

namespace rv {

namespace {

constexpr double kPi = std::numbers::pi;

// Pen offsets -(PenWidth div 2) .. PenWidth div 2, bounded; an empty range for a negative width.
int32_t PenReach(int32_t penWidth) { return penWidth < 0 ? -1 : std::min(penWidth / 2, kMaxPenOffsets); }

int32_t Sat(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Whole parts of doubles as common::Trunc, Floor and Ceil give them (saturated, 0 for NaN), without
// their long double: the whole part of a double is exact in double, and the hit distances take
// these for every vertex and bound.
int64_t Whole(double w) {
  if (std::isnan(w)) return 0;
  if (w >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (w < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(w);  // towards zero
}
int64_t FloorOf(double x) {
  if (!(std::fabs(x) < 0x1p62)) return Whole(std::floor(x));
  const int64_t t = static_cast<int64_t>(x);
  return static_cast<double>(t) > x ? t - 1 : t;
}
int64_t CeilOf(double x) {
  if (!(std::fabs(x) < 0x1p62)) return Whole(std::ceil(x));
  const int64_t t = static_cast<int64_t>(x);
  return static_cast<double>(t) < x ? t + 1 : t;
}

long double Length(int64_t dx, int64_t dy) {
  const long double x = static_cast<long double>(dx), y = static_cast<long double>(dy);
  return std::sqrt(x * x + y * y);
}

// Whether the edge from (xj, yj) to (xi, yi) crosses the ray from (x, y) towards +x.
bool EdgeCrossesRay(double x, double y, double xi, double yi, double xj, double yj) {
  const bool spans = (yi <= y && y < yj) || (yj <= y && y < yi);
  return spans && x < xi + (xj - xi) * (y - yi) / (yj - yi);
}

// The smallest and largest of cos(u - Phase) over U0..U1, given its values V0 and V1 at the
// ends: its extremes lie at Phase + m pi, a maximum for even m. Widened by the rounding of the
// values, so that a cosine computed at any angle of the range lies within.
void TrigRange(double u0, double u1, double phase, double v0, double v1, double& lo, double& hi) {
  lo = std::min(v0, v1);
  hi = std::max(v0, v1);
  constexpr double kInversePi = std::numbers::inv_pi;
  const double m0 = std::ceil((u0 - phase) * kInversePi - 1e-9),
               m1 = std::floor((u1 - phase) * kInversePi + 1e-9);
  for (double m = m0; m <= m1 && (lo > -1 || hi < 1); ++m) {
    if (Whole(m) % 2 == 0)
      hi = 1;
    else
      lo = -1;
  }
  lo -= 1e-15;
  hi += 1e-15;
}

// Lengths of vectors of at most 2^40 or so, which cannot overflow.
double Norm(double x, double y) { return std::sqrt(x * x + y * y); }

double PointToSegment(double px, double py, double x1, double y1, double x2, double y2) {
  const double ex = x2 - x1, ey = y2 - y1, len = ex * ex + ey * ey;
  double t = len > 0 ? ((px - x1) * ex + (py - y1) * ey) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return Norm(px - (x1 + t * ex), py - (y1 + t * ey));
}

// Distance from (px, py) to the convex hull of the box X0..X1 x Y0..Y1 and the origin.
double DistanceToBoxAndOrigin(double px, double py, double x0, double y0, double x1, double y1) {
  if (x0 <= 0 && 0 <= x1 && y0 <= 0 && 0 <= y1) {
    const double ox = std::max({x0 - px, px - x1, 0.0}), oy = std::max({y0 - py, py - y1, 0.0});
    return Norm(ox, oy);
  }
  // The hull of five points, counter-clockwise by the monotone chain.
  struct Pt {
    double x, y;
  } pts[5] = {{0, 0}, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  std::sort(pts, pts + 5, [](const Pt& a, const Pt& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  const auto cross = [](const Pt& o, const Pt& a, const Pt& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  Pt hull[10];
  int h = 0;
  for (int i = 0; i < 5; ++i) {
    while (h >= 2 && cross(hull[h - 2], hull[h - 1], pts[i]) <= 0) --h;
    hull[h++] = pts[i];
  }
  for (int i = 3, lower = h + 1; i >= 0; --i) {
    while (h >= lower && cross(hull[h - 2], hull[h - 1], pts[i]) <= 0) --h;
    hull[h++] = pts[i];
  }
  --h;  // the first point closes the chain
  bool inside = h >= 3;
  double d = std::numeric_limits<double>::infinity();
  const Pt p{px, py};
  for (int i = 0; i < h; ++i) {
    const Pt& a = hull[i];
    const Pt& b = hull[(i + 1) % h];
    if (cross(a, b, p) < 0) inside = false;
    d = std::min(d, PointToSegment(px, py, a.x, a.y, b.x, b.y));
  }
  return inside ? 0 : d;
}

// The hit distance of an ellipse without measuring every segment of every pen offset. The
// polygons of the offsets k are searched as a tree of parts: a range of offsets by a range of the
// turn (a fraction p / 2^m .. (p + 1) / 2^m of it, holding the segments whose first vertex lies
// there). A part is measured segment by segment only when a lower bound of its distance could
// still lower the result; the bound covers the truncation of the vertices and the rounding of
// DistanceToSegment, so the result is that of the nearest segment. Once the result is more than
// kExactHitDistance, a part is passed over when it cannot lower it by more than one
// pixel: a point that far from the outline (the centre of a large circle, say) can lie within a
// pixel or two of the same distance from thousands of segments, and proving the last pixel would
// mean measuring them all.
class EllipseSearch {
 public:
  EllipseSearch(int32_t dx, int32_t dy, int64_t halfW, int64_t halfH, bool filled)
      : px_(dx), py_(dy), halfW_(halfW), halfH_(halfH), filled_(filled) {}

  int32_t Run(int32_t reach) {
    for (int32_t k = -reach; k <= reach; ++k) {
      int64_t n = Whole(2 * kPi * static_cast<double>(std::min(halfW_ + k, halfH_ + k)));
      if (!filled_) n /= 8;
      counts_[k + kMaxPenOffsets] = std::clamp<int64_t>(n, 2, kMaxOutlineVertices);
      halfTurns_[k + kMaxPenOffsets][0] = -1;
      steps_[k + kMaxPenOffsets][0] = 2;
      alongRay_[k + kMaxPenOffsets] = std::numeric_limits<double>::quiet_NaN();
      scaledRadius_[k + kMaxPenOffsets] = std::numeric_limits<double>::quiet_NaN();
    }
    static thread_local uint64_t calls = 0;
    call_ = ++calls;
    Search(Part{-reach, reach, 0, 0});
    return best_;
  }

 private:
  struct Part {
    int32_t k0, k1;
    int64_t p;
    int32_t m;
  };
  static constexpr int64_t kLeafSegments = 8;
  static constexpr int32_t kMaxDepth = 40;

  // Segments (or spokes) of the polygon at offset k, as DistanceToEllipse defines them.
  int64_t Count(int32_t k) const { return counts_[k + kMaxPenOffsets]; }

  // The cosine and sine of U, remembered for the call: a part shares the ends of its range with
  // its parent and its sibling, so that most bounds take a cosine already formed.
  void CosSin(double u, double& c, double& s) const {
    struct Slot {
      double u, c, s;
      uint64_t call;
    };
    static thread_local Slot slots[256];
    uint64_t bits;
    std::memcpy(&bits, &u, sizeof bits);
    Slot& slot = slots[(bits * 0x9E3779B97F4A7C15ull) >> 56];
    if (slot.call != call_ || std::memcmp(&slot.u, &u, sizeof u) != 0)
      slot = {u, std::cos(u), std::sin(u), call_};
    c = slot.c;
    s = slot.s;
  }
  // The cosine and sine of a segment's turn 2 pi / n of the polygon at offset k.
  const double* Step(int32_t k) const {
    double* t = steps_[k + kMaxPenOffsets];
    if (t[0] > 1) {
      const double h = 2 * kPi / static_cast<double>(Count(k));
      t[0] = std::cos(h);
      t[1] = std::sin(h);
    }
    return t;
  }
  // sin(pi / n) and 1 - cos(pi / n) of the polygon at offset k: half a segment's turn.
  const double* HalfTurn(int32_t k) const {
    double* t = halfTurns_[k + kMaxPenOffsets];
    if (t[0] < 0) {
      const double h = 2 * kPi / static_cast<double>(Count(k));
      t[0] = std::sin(h / 2);
      t[1] = 1 - std::cos(kPi / static_cast<double>(Count(k)));
    }
    return t;
  }
  // The first segment whose first vertex lies at or after the fraction p / 2^m of the turn.
  static int64_t FirstSegment(int64_t p, int32_t m, int64_t n) {
    return (p * n + (int64_t(1) << m) - 1) >> m;
  }

  void Vertex(int32_t k, int64_t n, int64_t i, int32_t& vx, int32_t& vy) const {
    const double a = 2 * kPi * static_cast<double>(i) / static_cast<double>(n);
    vx = Sat(Whole(std::cos(a) * static_cast<double>(halfW_ + k)));
    vy = Sat(Whole(std::sin(a) * static_cast<double>(halfH_ + k)));
  }

  // The vertices of the polygon at offset k from the I-th on, as Vertex forms them, but by turning
  // the last one's cosine and sine through a segment's step instead of taking new ones. A
  // coordinate comes from the turned pair where it lies clear of a whole number by more than the
  // two ways can differ: the angle of Vertex is rounded twice and its cosine once (some units in
  // the last place), and each turn adds a few more, well below 1e-13 of the radius over the
  // kWalkSteps turns between fresh pairs. Nearer a whole number, Vertex decides.
  class VertexWalk {
   public:
    VertexWalk(const EllipseSearch& search, int32_t k, int64_t n, int64_t i)
        : search_(search),
          k_(k),
          n_(n),
          i_(i),
          rx_(static_cast<double>(search.halfW_ + k)),
          ry_(static_cast<double>(search.halfH_ + k)),
          tx_(1e-13 * (std::fabs(rx_) + 1)),
          ty_(1e-13 * (std::fabs(ry_) + 1)),
          step_(search.Step(k)) {}

    void Next(int32_t& vx, int32_t& vy) {
      int64_t x, y;
      if (turns_ == kWalkSteps) {
        // A fresh pair, formed as Vertex forms it.
        const double a = 2 * kPi * static_cast<double>(i_) / static_cast<double>(n_);
        c_ = std::cos(a);
        s_ = std::sin(a);
        turns_ = 0;
        vx = Sat(Whole(c_ * rx_));
        vy = Sat(Whole(s_ * ry_));
      } else {
        const double c = c_ * step_[0] - s_ * step_[1];
        s_ = s_ * step_[0] + c_ * step_[1];
        c_ = c;
        ++turns_;
        if (Clear(c_ * rx_, tx_, x) && Clear(s_ * ry_, ty_, y)) {
          vx = Sat(x);
          vy = Sat(y);
        } else {
          search_.Vertex(k_, n_, i_, vx, vy);
        }
      }
      ++i_;
    }

   private:
    static constexpr int kWalkSteps = 8;
    // Whether V is more than TOLERANCE from a whole number, with its whole part towards zero.
    static bool Clear(double v, double tolerance, int64_t& whole) {
      if (!(std::fabs(v) < 0x1p62)) return false;
      whole = static_cast<int64_t>(v);
      const double rest = std::fabs(v - static_cast<double>(whole));
      return rest > tolerance && rest < 1 - tolerance;
    }
    const EllipseSearch& search_;
    const int32_t k_;
    const int64_t n_;
    int64_t i_;
    const double rx_, ry_, tx_, ty_;
    const double* step_;
    double c_ = 1, s_ = 0;
    int turns_ = kWalkSteps;
  };

  // Segments J0..J1 of the polygon at offset k: from vertex j to vertex j + 1, or the spoke from
  // the centre to vertex j + 1 when filled.
  void Measure(int32_t k, int64_t j0, int64_t j1) {
    const int64_t n = Count(k);
    VertexWalk walk(*this, k, n, filled_ ? j0 + 1 : j0);
    int32_t qx = 0, qy = 0;
    if (!filled_) walk.Next(qx, qy);
    for (int64_t j = j0; j <= j1 && best_ > 0; ++j) {
      ++HitDistanceTally();
      int32_t vx, vy;
      walk.Next(vx, vy);
      const double d =
          filled_ ? DistanceToSegment(px_, py_, 0, 0, vx, vy) : DistanceToSegment(px_, py_, qx, qy, vx, vy);
      best_ = std::min(best_, Sat(Whole(d)));
      qx = vx;
      qy = vy;
    }
  }

  // A distance no segment of the part comes nearer than. GUESS tells the likelier of two parts
  // of a bound in the same whole pixel: how far the point lies along its ray from the ellipse of
  // the part's middle offset (which ranks the offsets), and from the middle of the part's box
  // (which ranks parts of one depth).
  double Bound(const Part& part, double guess[2]) const {
    ++HitDistanceTally();
    const int64_t n0 = Count(part.k0);
    // The vertices of the part's segments: from the start of its range to a segment's turn
    // after its end, for the polygon with the fewest (longest) segments.
    // 2^-m exactly, as ldexp would scale.
    const double scale = 1 / static_cast<double>(int64_t(1) << part.m);
    const double u0 = 2 * kPi * static_cast<double>(part.p) * scale - 1e-12;
    const double u1 =
        2 * kPi * static_cast<double>(part.p + 1) * scale + 2 * kPi / static_cast<double>(n0) + 1e-12;
    double clo, chi, slo, shi, c0, s0, c1, s1;
    CosSin(u0, c0, s0);
    CosSin(u1, c1, s1);
    TrigRange(u0, u1, 0, c0, c1, clo, chi);
    TrigRange(u0, u1, kPi / 2, s0, s1, slo, shi);
    // A coordinate is linear in the offset at a given angle: its extremes are at the two ends.
    const double rx0 = static_cast<double>(halfW_ + part.k0), rx1 = static_cast<double>(halfW_ + part.k1);
    const double ry0 = static_cast<double>(halfH_ + part.k0), ry1 = static_cast<double>(halfH_ + part.k1);
    const double ex = 1e-14 * (std::fabs(rx0) + std::fabs(rx1)) + 1e-9;
    const double ey = 1e-14 * (std::fabs(ry0) + std::fabs(ry1)) + 1e-9;
    const double x0 = Sat(FloorOf(std::min({clo * rx0, chi * rx0, clo * rx1, chi * rx1}) - ex));
    const double x1 = Sat(CeilOf(std::max({clo * rx0, chi * rx0, clo * rx1, chi * rx1}) + ex));
    const double y0 = Sat(FloorOf(std::min({slo * ry0, shi * ry0, slo * ry1, shi * ry1}) - ey));
    const double y1 = Sat(CeilOf(std::max({slo * ry0, shi * ry0, slo * ry1, shi * ry1}) + ey));
    const double gx = std::max({x0 - px_, px_ - x1, 0.0}), gy = std::max({y0 - py_, py_ - y1, 0.0});
    // The rounding of DistanceToSegment grows with the square of the coordinates over a segment
    // at least a pixel long.
    const double size = std::max({std::fabs(double(px_)), std::fabs(double(py_)), std::fabs(rx0),
                                  std::fabs(rx1), std::fabs(ry0), std::fabs(ry1)}) +
                        2;
    const double rounding = size * size * 0x1p-48 + 1e-9;
    guess[0] = AlongRay(part.k0 + (part.k1 - part.k0) / 2);
    guess[1] = Norm(px_ - (x0 + x1) / 2, py_ - (y0 + y1) / 2);
    double bound = filled_ ? DistanceToBoxAndOrigin(px_, py_, x0, y0, x1, y1) : Norm(gx, gy);
    bound = std::max(bound, NestedBound(part)) - rounding;
    // For an end 45,001 pixels or more away on an axis DistanceToSegment answers exactly 1000000
    // unless the point lies across the segment.
    const bool farFromEnds = std::max(gx, gy) >= 45001;
    if (filled_)
      bound = std::max(bound, FarSpokesBound(x0, y0, x1, y1, bound, rounding, farFromEnds));
    else if (farFromEnds && ChordsPassPoint(part, u0, u1, x0, y0, x1, y1))
      bound = 1000000;
    return std::min(bound, 1000000.0);
  }

  // Whether the point lies beyond one end of every chord of the part, whose vertices lie in the
  // box X0..X1 x Y0..Y1. At offset k a chord from angle u to u + h (h = 2 pi / n_k, between H1
  // and H0 over the part's offsets) runs along (-2 rx sin(h / 2) sin(u + h / 2),
  // 2 ry sin(h / 2) cos(u + h / 2)), less than a pixel out on each axis from the truncation of
  // its ends towards zero where they lie on one side of the axis, but less than two where the
  // box spans it: ends at -1.9 and 1.9 truncate to -1 and 1.
  bool ChordsPassPoint(const Part& part, double u0, double u1, double x0, double y0, double x1,
                       double y1) const {
    const double rx0 = static_cast<double>(halfW_ + part.k0), ry0 = static_cast<double>(halfH_ + part.k0);
    const double rx1 = static_cast<double>(halfW_ + part.k1), ry1 = static_cast<double>(halfH_ + part.k1);
    if (!(std::max({std::fabs(rx0), std::fabs(rx1), std::fabs(ry0), std::fabs(ry1)}) < 2147483000.0))
      return false;
    const double h0 = 2 * kPi / static_cast<double>(Count(part.k0));
    const double h1 = 2 * kPi / static_cast<double>(Count(part.k1));
    const double m0 = u0 + h1 / 2, m1 = std::max(m0, u1 - h0 / 2);
    double clo, chi, slo, shi, cm0, sm0, cm1, sm1;
    CosSin(m0, cm0, sm0);
    CosSin(m1, cm1, sm1);
    TrigRange(m0, m1, 0, cm0, cm1, clo, chi);
    TrigRange(m0, m1, kPi / 2, sm0, sm1, slo, shi);
    const double s0 = HalfTurn(part.k1)[0], s1 = HalfTurn(part.k0)[0];
    const auto product = [](double a0, double a1, double b0, double b1, double& lo, double& hi) {
      lo = std::min({a0 * b0, a0 * b1, a1 * b0, a1 * b1});
      hi = std::max({a0 * b0, a0 * b1, a1 * b0, a1 * b1});
    };
    double ax0, ax1, ay0, ay1, dx0, dx1, dy0, dy1;
    product(std::min(rx0, rx1), std::max(rx0, rx1), s0, s1, ax0, ax1);
    product(std::min(ry0, ry1), std::max(ry0, ry1), s0, s1, ay0, ay1);
    product(-2 * ax1, -2 * ax0, slo, shi, dx0, dx1);
    product(2 * ay0, 2 * ay1, clo, chi, dy0, dy1);
    const double e = 1e-9 * (std::fabs(rx1) + std::fabs(ry1) + std::fabs(rx0) + std::fabs(ry0));
    const double slackX = (x0 < 0 && x1 > 0 ? 2 : 1) + e, slackY = (y0 < 0 && y1 > 0 ? 2 : 1) + e;
    // (P - V) . D over V in the box and D in its range.
    double xlo, xhi, ylo, yhi;
    product(px_ - x1, px_ - x0, dx0 - slackX, dx1 + slackX, xlo, xhi);
    product(py_ - y1, py_ - y0, dy0 - slackY, dy1 + slackY, ylo, yhi);
    const double lo = xlo + ylo, hi = xhi + yhi;
    const double rounding = 1e-12 * (std::fabs(lo) + std::fabs(hi)) + 1;
    if (hi < -rounding || lo > rounding) return true;
    return EveryChordVectorPasses(x0, y0, x1, y1, dx0, dx1, dy0, dy1);
  }

  // The same for the chords' vectors taken one by one: each is a whole vector less than two
  // pixels on each axis from the range DX0..DX1 x DY0..DY1 of the untruncated chords (the ends
  // may truncate towards zero from either side of an axis). The point lies beyond the chord's
  // first end when (P - V) . D < 0 for every V in the box, beyond the other when > 0 (the box
  // holds both ends), both formed exactly. A far point lies
  // across a chord only when the chord's vector is within |D|^2 / |P - V| of square to the
  // point's direction, which few short whole vectors are unless the point lies near an axis or
  // a diagonal: so the chords near the point's perpendicular, whose ranges of direction include
  // the square, pass it, and are not measured one by one.
  bool EveryChordVectorPasses(double x0, double y0, double x1, double y1, double dx0, double dx1, double dy0,
                              double dy1) const {
    constexpr int64_t kMaxVectors = 64;
    const double e = 1e-9 * (1 + std::fabs(dx0) + std::fabs(dx1) + std::fabs(dy0) + std::fabs(dy1));
    const int64_t ix0 = FloorOf(dx0 - e) - 1, ix1 = CeilOf(dx1 + e) + 1;
    const int64_t iy0 = FloorOf(dy0 - e) - 1, iy1 = CeilOf(dy1 + e) + 1;
    if (!(ix1 - ix0 < kMaxVectors && iy1 - iy0 < kMaxVectors &&
          (ix1 - ix0 + 1) * (iy1 - iy0 + 1) <= kMaxVectors))
      return false;
    // P - V over the box, whole numbers of at most 33 bits; the products are formed in 128.
    using Wide = __int128;
    const Wide ax0 = int64_t(px_) - int64_t(x1), ax1 = int64_t(px_) - int64_t(x0);
    const Wide ay0 = int64_t(py_) - int64_t(y1), ay1 = int64_t(py_) - int64_t(y0);
    Wide ylo[kMaxVectors], yhi[kMaxVectors];
    for (int64_t dy = iy0; dy <= iy1; ++dy) {
      ylo[dy - iy0] = std::min(ay0 * dy, ay1 * dy);
      yhi[dy - iy0] = std::max(ay0 * dy, ay1 * dy);
    }
    for (int64_t dx = ix0; dx <= ix1; ++dx) {
      const Wide xlo = std::min(ax0 * dx, ax1 * dx), xhi = std::max(ax0 * dx, ax1 * dx);
      for (int64_t dy = iy0; dy <= iy1; ++dy) {
        if (dx == 0 && dy == 0) return false;  // a point of a segment measures its distance
        if (!(xhi + yhi[dy - iy0] < 0 || xlo + ylo[dy - iy0] > 0)) return false;
      }
    }
    return true;
  }

  // The bound from the ellipses themselves while the offsets' ellipses nest (positive radii
  // that need no saturation): every polygon lies within its ellipse, its vertices less than a
  // pixel inwards on each axis and its chords a sagitta inwards of the arc. A point at scaled
  // radius s of an ellipse with smaller radius b lies at least |1 - s| b from its outline.
  double NestedBound(const Part& part) const {
    const double a0 = static_cast<double>(halfW_ + part.k0), b0 = static_cast<double>(halfH_ + part.k0);
    const double a1 = static_cast<double>(halfW_ + part.k1), b1 = static_cast<double>(halfH_ + part.k1);
    if (!(a0 >= 1 && b0 >= 1 && a1 < 2147483000.0 && b1 < 2147483000.0)) return 0;
    const double x = px_, y = py_;
    const double margin = 1e-12 * (std::fabs(x) + std::fabs(y) + a1 + b1);
    const double s1 = ScaledRadius(part.k1);
    if (s1 > 1) return (s1 - 1) * std::min(a1, b1) - margin;
    const double s0 = ScaledRadius(part.k0);
    if (filled_ || s0 >= 1) return 0;
    const double sagitta = std::max(a1, b1) * HalfTurn(part.k0)[1];
    return (1 - s0) * std::min(a0, b0) - std::numbers::sqrt2 - sagitta - margin;
  }

  // What DistanceToSegment answers for a point far from the spokes to vertices in the box
  // X0..X1 x Y0..Y1 beyond NEAR, the distance to their hull: the distance to a spoke's line where
  // the point lies across the spoke, else to the end it lies beyond, or 1000000 for an end 45,001
  // pixels or more away on an axis. A far point lies across only spokes near its perpendicular.
  double FarSpokesBound(double x0, double y0, double x1, double y1, double near, double rounding,
                        bool farFromEnds) const {
    const double x = px_, y = py_;
    const double dots[] = {x * x0 + y * y0, x * x1 + y * y0, x * x1 + y * y1, x * x0 + y * y1};
    const double maxDot = *std::max_element(dots, dots + 4), minDot = *std::min_element(dots, dots + 4);
    const double maxLen2 = std::max(x0 * x0, x1 * x1) + std::max(y0 * y0, y1 * y1);
    const double nx = std::max({x0, -x1, 0.0}), ny = std::max({y0, -y1, 0.0});
    const double minLen2 = nx * nx + ny * ny;
    const double slack = 1e-9 * (x * x + y * y + maxLen2) + 1;
    const double length = Norm(x, y);
    double bound = 1000000.0;
    // Beyond the centre end of some spoke.
    if (minDot < slack)
      bound = std::min(bound, std::max({std::fabs(x), std::fabs(y)}) >= 45001 ? 1000000.0 : length);
    // Across some spoke to V, at sqrt(|P|^2 - (P.V / |V|)^2) from it, where
    // 0 <= P.V / |V| <= min(|V|, max P.V / min |V|).
    if (maxDot > -slack && minDot < maxLen2 + slack) {
      double reach2 = maxLen2;
      if (minLen2 > 0) reach2 = std::min(reach2, std::max(maxDot, 0.0) * std::max(maxDot, 0.0) / minLen2);
      const double across = std::sqrt(std::max(0.0, x * x + y * y - reach2)) - 1e-6 * (length + 1) - rounding;
      bound = std::min(bound, std::max(near, across));
    }
    // Beyond the vertex end of some spoke.
    if (maxDot > minLen2 - slack) bound = std::min(bound, farFromEnds ? 1000000.0 : near);
    return bound;
  }

  // How far the point lies from the ellipse at offset k along the ray from the centre; 0 within
  // a filled one or for radii that are not positive.
  double AlongRay(int32_t k) const {
    double& along = alongRay_[k + kMaxPenOffsets];
    if (std::isnan(along)) along = AlongRayOf(k);
    return along;
  }
  // The point's radius scaled by the ellipse at offset k, which is 1 on its outline.
  double ScaledRadius(int32_t k) const {
    double& scaled = scaledRadius_[k + kMaxPenOffsets];
    if (std::isnan(scaled))
      scaled = Norm(px_ / static_cast<double>(halfW_ + k), py_ / static_cast<double>(halfH_ + k));
    return scaled;
  }
  double AlongRayOf(int32_t k) const {
    const double a = static_cast<double>(halfW_ + k), b = static_cast<double>(halfH_ + k);
    if (!(a > 0 && b > 0)) return 0;
    const double s = ScaledRadius(k);
    if (s == 0) return filled_ ? 0 : std::min(a, b);
    if (filled_ && s <= 1) return 0;
    return Norm(px_, py_) * std::fabs(1 - 1 / s);
  }

  bool Passed(double bound) const {
    // A part passed over with a pixel to spare holds nothing below best_ - 1 >= kExactHitDistance.
    const int32_t slack = best_ > kExactHitDistance ? 1 : 0;
    return best_ == 0 || bound >= static_cast<double>(best_ - slack);
  }

  // Best first: the part of the smallest bound is taken next, so that the nearest segments are
  // measured before the parts that only they would let pass over. Bounds are coarse (boxes on
  // whole pixels): of parts whose bounds fall in the same pixel the one of the nearer offset goes
  // first, then the narrower, which reaches segments soon where a great many parts are about as
  // near, then the nearer.
  void Search(const Part& whole) {
    struct Entry {
      double bound, guess[2];
      Part part;
      double pixel[2];  // the whole pixels of the bound and the first guess, which rank first
      bool operator<(const Entry& e) const {
        if (pixel[0] != e.pixel[0]) return pixel[0] > e.pixel[0];
        if (pixel[1] != e.pixel[1]) return pixel[1] > e.pixel[1];
        if (part.m != e.part.m) return part.m < e.part.m;
        return guess[1] > e.guess[1];
      }
      void Rank() {
        pixel[0] = std::floor(bound);
        pixel[1] = std::floor(guess[0]);
      }
    };
    // Kept from call to call, so that a call allocates nothing.
    static thread_local std::vector<Entry> heap;
    heap.clear();
    Entry first{0, {0, 0}, whole, {0, 0}};
    first.bound = Bound(whole, first.guess);
    first.Rank();
    heap.push_back(first);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end());
      const Entry top = heap.back();
      heap.pop_back();
      if (Passed(top.bound)) break;  // and so is every part left
      const Part& part = top.part;
      if (part.k0 == part.k1) {
        const int64_t n = Count(part.k0);
        const int64_t j0 = FirstSegment(part.p, part.m, n), j1 = FirstSegment(part.p + 1, part.m, n) - 1;
        if (j1 < j0) continue;
        if (j1 - j0 < kLeafSegments || part.m >= kMaxDepth) {
          Measure(part.k0, j0, j1);
          continue;
        }
      }
      Part a = part, b = part;
      // The offsets are split when they span more than the part's arc, or when the part holds few
      // segments of the polygon of the most (a leaf for each offset), or at most one of the
      // polygon of the fewest: a narrower range of the turn would not narrow the bound.
      const double radius = static_cast<double>(std::max(halfW_, halfH_) + part.k1);
      const double arc = std::ldexp(2 * kPi * std::fabs(radius), -part.m);
      const int64_t n0 = Count(part.k0), n1 = Count(part.k1);
      if (part.k0 < part.k1 &&
          (2.0 * (part.k1 - part.k0) > arc || part.m >= kMaxDepth ||
           FirstSegment(part.p + 1, part.m, n1) - FirstSegment(part.p, part.m, n1) <= kLeafSegments ||
           FirstSegment(part.p + 1, part.m, n0) - FirstSegment(part.p, part.m, n0) <= 1)) {
        const int32_t mid = part.k0 + (part.k1 - part.k0) / 2;
        a.k1 = mid;
        b.k0 = mid + 1;
      } else {
        a.p = 2 * part.p;
        b.p = 2 * part.p + 1;
        a.m = b.m = part.m + 1;
      }
      for (const Part& child : {a, b}) {
        Entry entry{0, {0, 0}, child, {0, 0}};
        entry.bound = Bound(child, entry.guess);
        if (Passed(entry.bound)) continue;
        entry.Rank();
        heap.push_back(entry);
        std::push_heap(heap.begin(), heap.end());
      }
    }
  }

  const int32_t px_, py_;
  const int64_t halfW_, halfH_;
  const bool filled_;
  int64_t counts_[2 * kMaxPenOffsets + 1] = {};          // Count of each offset, formed once a call
  mutable double halfTurns_[2 * kMaxPenOffsets + 1][2];  // HalfTurn, formed when first asked
  mutable double steps_[2 * kMaxPenOffsets + 1][2];      // Step, formed when first asked
  mutable double alongRay_[2 * kMaxPenOffsets + 1];      // AlongRay, formed when first asked
  mutable double scaledRadius_[2 * kMaxPenOffsets + 1];  // ScaledRadius, formed when first asked
  uint64_t call_ = 0;                                    // tells CosSin's slots of this call
  int32_t best_ = kNoHit;
};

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
  if (!(C > -1 && C < 1)) return 0;
  return ArcTan2(std::sqrt(1 - C * C), C);
}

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
  double a = ArcTan2(static_cast<double>(int64_t(Y1) - Y2), static_cast<double>(int64_t(X2) - X1));
  if (a < 0) a += 2 * kPi;
  return a;
}

int32_t TurnDirection(const TRVPoint& P1, const TRVPoint& P2, const TRVPoint& P3) {
  // Products of 33-bit differences are exact in the 64-bit mantissa of long double.
  const long double d1x = int64_t(P2.x) - P1.x, d1y = int64_t(P2.y) - P1.y;
  const long double d2x = int64_t(P3.x) - P1.x, d2y = int64_t(P3.y) - P1.y;
  if (d1y * d2x < d1x * d2y) return 1;
  if (d1x * d2y < d1y * d2x) return -1;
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
  double angle = ArcCosSafe(static_cast<double>((b * b + c * c - a * a) / (2 * b * c)));
  if (TurnDirection(P1, P2, P3) == -1) angle = 2 * kPi - angle;
  return angle;
}

void RotatePoints(TRVPoint* Points, int32_t High, int32_t CX, int32_t CY, double Degrees) {
  if (Points == nullptr || High < 0) return;
  const double d = -Degrees * kPi / 180;
  const double cs = std::cos(d), sn = std::sin(d);
  for (int32_t i = 0; i <= High; ++i) {
    const double x = static_cast<double>(int64_t(Points[i].x) - CX);
    const double y = static_cast<double>(int64_t(Points[i].y) - CY);
    Points[i].x = Sat(CX + common::Trunc(cs * x - sn * y));
    Points[i].y = Sat(CY + common::Trunc(sn * x + cs * y));
  }
}

bool PointInPolygon(int32_t X, int32_t Y, const TRVPoint* Points, int32_t High) {
  if (Points == nullptr || High < 0) return false;
  bool inside = false;
  for (int32_t i = 0, j = High; i <= High; j = i++) {
    if (EdgeCrossesRay(X, Y, Points[i].x, Points[i].y, Points[j].x, Points[j].y)) inside = !inside;
  }
  return inside;
}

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

int32_t DistanceToEllipse(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                          bool Filled, int32_t PenWidth) {
  const int32_t reach = PenReach(PenWidth);
  if (reach < 0) return kNoHit;
  const int64_t halfW = (int64_t(Right) - Left) / 2, halfH = (int64_t(Bottom) - Top) / 2;
  EllipseSearch search(Sat(X - (Left + halfW)), Sat(Y - (Top + halfH)), halfW, halfH, Filled);
  return search.Run(reach);
}

int64_t HitDistanceWork() { return HitDistanceTally(); }

int32_t DistanceToRectangle(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                            bool Filled, int32_t PenWidth) {
  int32_t result = kNoHit;
  const int32_t reach = PenReach(PenWidth);
  for (int32_t k = -reach; k <= reach; ++k) {
    HitDistanceTally() += 4;
    const int32_t l = Sat(int64_t(Left) + k), t = Sat(int64_t(Top) + k);
    const int32_t r = Sat(int64_t(Right) + k), b = Sat(int64_t(Bottom) + k);
    const double d = std::min({DistanceToSegment(X, Y, l, t, r, t), DistanceToSegment(X, Y, r, t, r, b),
                               DistanceToSegment(X, Y, r, b, l, b), DistanceToSegment(X, Y, l, b, l, t)});
    result = std::min(result, Sat(common::Trunc(d)));
    if (Filled && PointInRectangle(X, Y, l, t, r, b)) return 0;
  }
  return result;
}

uint8_t LogFontStyleBits(const LOGFONTA& LogFont) {
  uint8_t bits = 0;
  if (LogFont.lfWeight >= 700) bits |= fsBold;
  if (LogFont.lfItalic != 0) bits |= fsItalic;
  if (LogFont.lfUnderline != 0) bits |= fsUnderline;
  if (LogFont.lfStrikeOut != 0) bits |= fsStrikeOut;
  return bits;
}

}  // namespace rv
