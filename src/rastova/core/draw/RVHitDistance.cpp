#include "rastova/core/draw/RVHitDistance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/Round.h"

namespace rv {

namespace {

constexpr double kPi = std::numbers::pi;
// The largest radius whose vertices stay in the 32-bit range: a product with a cosine or a sine
// rounds to no more than the radius itself.
constexpr int64_t kLargestRadius = 2147483647;

// The margins by which the bounds give way to the rounding of what they bound, each well above
// the rounding it covers (a unit in the last place of a double is 2^-52, some 2.2e-16 of the
// value) and well below a pixel at any coordinate up to 2^31 or so:
// - kRounding: relative, of a sum of a few products of doubles against its largest term, or of
//   a square root or quotient of such; some thousands of units in the last place.
constexpr double kRounding = 1e-12;
// - kLeastRounding: absolute, in pixels or radians, for the values near 0 where a relative
//   margin vanishes; also the slack of an angle measured in half turns.
constexpr double kLeastRounding = 1e-9;
// - kCancelRounding: relative, of a difference of large products whose terms may cancel (dot and
//   cross products, squares of coordinates), taken against the terms.
constexpr double kCancelRounding = 1e-9;
// - kCosineRounding: of a cosine or sine the library forms, against 1.
constexpr double kCosineRounding = 1e-15;
// - kTurnedRounding: of a cosine or sine turned from another through a few turns (TurnBy), or
//   doubled, against 1.
constexpr double kTurnedRounding = 1e-14;
// - kWalkClearance: of a product of a radius with a cosine turned through up to a dozen turns
//   (VertexWalk), against the radius: how far it may lie from the one Vertex forms.
constexpr double kWalkClearance = 1e-13;
// - kRootRounding: of a distance formed as the square root of a difference of squares, per
//   pixel of it (the root keeps half the digits the difference kept).
constexpr double kRootRounding = 1e-6;
// - kAngleFromCosine: of an angle formed by acos near 1, which keeps half the digits, in radians.
constexpr double kAngleFromCosine = 1e-7;

// Pen offsets -(PenWidth div 2) .. PenWidth div 2, bounded; an empty range for a negative width.
int32_t PenReach(int32_t penWidth) { return penWidth < 0 ? -1 : std::min(penWidth / 2, kMaxPenOffsets); }

// Whole parts of doubles as common::Trunc, Floor and Ceil give them (saturated, 0 for NaN), without
// their long double: the whole part of a double is exact in double, and the hit distances take
// these for every vertex and bound.
int64_t Whole(double w) {
  if (std::isnan(w)) return 0;
  if (w >= 0x1p63) return std::numeric_limits<int64_t>::max();
  if (w < -0x1p63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(w);  // towards zero
}
[[gnu::always_inline]] inline int64_t FloorOf(double x) {
  if (!(std::fabs(x) < 0x1p62)) return Whole(std::floor(x));
  const int64_t t = static_cast<int64_t>(x);
  return static_cast<double>(t) > x ? t - 1 : t;
}
[[gnu::always_inline]] inline int64_t CeilOf(double x) {
  if (!(std::fabs(x) < 0x1p62)) return Whole(std::ceil(x));
  const int64_t t = static_cast<int64_t>(x);
  return static_cast<double>(t) < x ? t + 1 : t;
}

// The searches keep their scratch in thread_local caches (the polyline's heaps and scaled points,
// the ellipse's heap, cosine slots, call count and turn tables), formed or grown once so that a
// call allocates nothing: a search holds them until it returns, so the searches are not
// re-entrant, and none may be started on a thread from within another (none calls out).

// This thread's work and the bound a test may set on it (HitDistanceWorkLimit).
thread_local int64_t tWork = 0;
thread_local int64_t tWorkLimit = std::numeric_limits<int64_t>::max();
thread_local int64_t tWorkLimitUnits = 0;  // as the test set it, for the message
thread_local bool tNarrowVectors = false;    // HitDistanceNarrowVectors

#if defined(__x86_64__)
// Whether the processor has vectors of four doubles, and this thread may take them. Asked once,
// at load: the scans ask for every block.
const bool kWideVectors = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
inline bool WideVectors() { return kWideVectors && !tNarrowVectors; }
#endif

[[noreturn]] void WorkLimitReached() {
  throw std::length_error("hit distance: more than the " + std::to_string(tWorkLimitUnits) +
                          " units of work a test allows for it");
}
inline void CountWork(int64_t units = 1) {
  tWork += units;
  if (tWork > tWorkLimit) [[unlikely]]
    WorkLimitReached();
}

// Differences of 64-bit coordinates up to 2^40 or so (a pen wider than the 32-bit range moves
// segments that far) and their products, exact in 128 bits.
using Wide = __int128;
double Magnitude(Wide v) { return static_cast<double>(v < 0 ? -v : v); }

// Quotients rounded down and up, of exact products.
Wide FloorDiv(Wide n, Wide d) {
  const Wide q = n / d;
  return (n % d != 0 && (n < 0) != (d < 0)) ? q - 1 : q;
}
Wide CeilDiv(Wide n, Wide d) { return -FloorDiv(-n, d); }

long double PointDistanceWide(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  long double dx = static_cast<long double>(x2 - x1), dy = static_cast<long double>(y2 - y1);
  return std::sqrt(dx * dx + dy * dy);
}

// |N| / |e| for the cross product N of e = (x2 - x1, y2 - y1) and the point less (x1, y1), both
// exact integers rounded once: right to a few units in the last place at any coordinate, where
// a cross product formed in doubles from the coordinates themselves loses whole pixels far out.
// Both are whole numbers below 2^53 for coordinates of some millions, and so the answer does
// not change there.
double LineDistanceWide(int64_t px, int64_t py, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t ex = x2 - x1, ey = y2 - y1;
  if (ex == 0 && ey == 0) return static_cast<double>(PointDistanceWide(px, py, x1, y1));
  const Wide cross = Wide(ex) * (py - y1) - Wide(ey) * (px - x1);
  return Magnitude(cross) / std::sqrt(static_cast<double>(Wide(ex) * ex + Wide(ey) * ey));
}

// Whether the end (x, y) of a segment the point lies beyond is far enough for kFarHit.
bool FarEnd(int64_t px, int64_t py, int64_t x, int64_t y) {
  return std::llabs(px - x) >= kFarEnd || std::llabs(py - y) >= kFarEnd;
}

// The one measure of a segment that every hit distance shares, and so the unit of their work.
// Which part of the segment is nearest follows from the dot product of e and the point less the
// first end, against |e|^2, both exact.
double SegmentDistanceWide(int64_t px, int64_t py, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  CountWork();
  if (x1 == x2 && y1 == y2) return static_cast<double>(PointDistanceWide(px, py, x1, y1));
  const int64_t ex = x2 - x1, ey = y2 - y1;
  const Wide dot = Wide(px - x1) * ex + Wide(py - y1) * ey, length2 = Wide(ex) * ex + Wide(ey) * ey;
  if (dot > length2) return FarEnd(px, py, x2, y2) ? kFarHit : static_cast<double>(PointDistanceWide(px, py, x2, y2));
  if (dot >= 0) return LineDistanceWide(px, py, x1, y1, x2, y2);
  return FarEnd(px, py, x1, y1) ? kFarHit : static_cast<double>(PointDistanceWide(px, py, x1, y1));
}

// The hit distance of a polyline under a wide pen without measuring every pen offset. Moving a
// segment by the offset o is measuring from q = p - o instead: the offsets of a segment form a
// box of points q, searched best first as a tree of boxes. A box is measured offset by offset
// only when a lower bound of DistanceToSegment over it is below the nearest so far. Over a box
// the answer is one of three measures, each monotone in an integer formed exactly:
//   - beyond an end: the distance to that end (from the smallest gaps to it on the axes), or
//     kFarHit when every q in the box is kFarEnd or more from it on an axis;
//   - across the segment: |N| / |e|, N the cross product of e and q - a, linear in q.
// Which of them applies follows from the sign of the dot product of e and q - a and of its
// excess over |e|^2, also linear. The measure forms the same integers exactly and rounds each
// answer once, in a way that grows with the integer, so the bound is exactly the least answer
// over the box at any coordinate, and a box whose bound equals the nearest so far (one of many
// at the same distance along a straight pen band) is passed over. Where the point lies in the
// band of a long slanted segment, the many boxes about as near as the nearest are cut short by a
// budget of work (kMaxRefinement), after which the nearest found is the answer.
class PolylineSearch {
 public:
  PolylineSearch(int64_t px, int64_t py, int64_t reach) : px_(px), py_(py), reach_(reach) {
    heap_.clear();
    roots_.clear();
  }

  // Queues the segment A-B with its pen offsets, bounded by the box around them all.
  void Add(const TRVPoint& a, const TRVPoint& b) {
    Entry e{0, a, b, -reach_, reach_, kFirstPenRow, reach_, true};
    if (reach_ < kFirstPenRow) e.dx0 = e.dx1 = e.dy0 = e.dy1 = 0;
    CountWork();
    const auto gap = [](int64_t v, int64_t lo, int64_t hi) { return std::max({lo - v, v - hi, int64_t(0)}); };
    // The box holds the segment itself (moved by 0) as well as its copies.
    const int64_t x0 = std::min(a.x, b.x) + e.dx0, x1 = std::max(a.x, b.x) + e.dx1;
    const int64_t y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y) + e.dy1;
    const double gx = static_cast<double>(gap(px_, x0, x1)), gy = static_cast<double>(gap(py_, y0, y1));
    // Every answer over the box is its distance or kFarHit.
    e.bound = std::sqrt(gx * gx + gy * gy) * (1 - kRounding);
    if (!Passed(e)) roots_.push_back(e);
  }

  double Run() {
    // The segment of the nearest box first; then only the boxes nearer than it are ordered.
    if (!roots_.empty()) {
      const auto first = std::min_element(roots_.begin(), roots_.end(),
                                          [](const Entry& x, const Entry& y) { return x.bound < y.bound; });
      heap_.push_back(*first);
      *first = roots_.back();
      roots_.pop_back();
      Step(kMaxRefinement);
    }
    for (const Entry& e : roots_)
      if (!Passed(e)) heap_.push_back(e);
    std::make_heap(heap_.begin(), heap_.end());
    int64_t budget = kMaxRefinement;
    while (!heap_.empty() && budget > 0) {
      if (Passed(heap_.front())) break;  // and so is every box left
      budget = Step(budget);
    }
    return best_;
  }

  // Bounds and measures of the offsets after the segments' own. Where the point lies in the band
  // of a long slanted segment, the boxes along the segment's line, where the cross product
  // changes sign, have no bound above 0 and are measured: a pen band millions of pixels wide
  // would otherwise take millions of them.
  static constexpr int64_t kMaxRefinement = 6000;

 private:
  struct Entry {
    double bound;
    TRVPoint a, b;
    int64_t dx0, dx1, dy0, dy1;  // the offsets dx0..dx1 x dy0..dy1
    bool whole;                  // and the segment itself, not yet measured
    int64_t leastCross = 0;      // no offset of the segment across it has a smaller |N|
    bool operator<(const Entry& o) const {
      if (bound != o.bound) return bound > o.bound;
      return (dx1 - dx0) + (dy1 - dy0) > (o.dx1 - o.dx0) + (o.dy1 - o.dy0);
    }
  };
  // The pen's copies of a segment are moved down by kFirstPenRow .. w div 2 rows, never by 0 or 1.
  static constexpr int64_t kFirstPenRow = 2;
  static constexpr int64_t kLeafOffsets = 12;
  static constexpr int32_t kMaxCrossTries = 32;

  // Takes the nearest box of the heap: measures it, or queues its halves. Answers the budget left.
  int64_t Step(int64_t budget) {
    std::pop_heap(heap_.begin(), heap_.end());
    const Entry e = heap_.back();
    heap_.pop_back();
    if (e.whole) {
      Measure(e.a, e.b, 0, 0);
      if (reach_ < 2) return budget;
      Entry offsets{0, e.a, e.b, e.dx0, e.dx1, e.dy0, e.dy1, false};
      offsets.leastCross = LeastCross(offsets);
      Push(offsets);
      return budget;
    }
    const int64_t w = e.dx1 - e.dx0 + 1, h = e.dy1 - e.dy0 + 1;
    if (w * h <= kLeafOffsets) {
      for (int64_t dy = e.dy0; dy <= e.dy1; ++dy)
        for (int64_t dx = e.dx0; dx <= e.dx1; ++dx) Measure(e.a, e.b, dx, dy);
      return budget - w * h;
    }
    Entry lo = e, hi = e;
    if (w >= h) {
      lo.dx1 = e.dx0 + (w - 1) / 2;
      hi.dx0 = lo.dx1 + 1;
    } else {
      lo.dy1 = e.dy0 + (h - 1) / 2;
      hi.dy0 = lo.dy1 + 1;
    }
    Push(lo);
    Push(hi);
    return budget - 2;
  }

  void Measure(const TRVPoint& a, const TRVPoint& b, int64_t dx, int64_t dy) {
    best_ = std::min(best_, SegmentDistanceWide(px_, py_, a.x + dx, a.y + dy, b.x + dx, b.y + dy));
  }

  bool Passed(const Entry& e) const { return best_ == 0 || e.bound >= best_; }

  void Push(Entry e) {
    Bound(e);
    if (Passed(e)) return;
    heap_.push_back(e);
    std::push_heap(heap_.begin(), heap_.end());
  }

  // Where the segment's line passes through the box of points q, boxes along it have no bound
  // of |N| above 0 and would all be measured. But the whole points q with N = v lie on a line
  // at steps of e / gcd(e) (as N takes only values of C0 + gcd(e) Z), so whether one lies in the
  // box and across the segment (0 <= (q - a) . e <= |e|^2) is a range of steps: the values v
  // are tried by increasing |v|. The first that has a point gives the least |N| over the box,
  // measured at that point; after kMaxCrossTries values, the next |v| still bounds it. 0 when
  // not tried.
  int64_t LeastCross(const Entry& e) {
    using Wide = __int128;
    const int64_t ax = e.a.x, ay = e.a.y, ex = int64_t(e.b.x) - ax, ey = int64_t(e.b.y) - ay;
    if (ex == 0 && ey == 0) return 0;
    const int64_t qx0 = px_ - e.dx1, qx1 = px_ - e.dx0, qy0 = py_ - e.dy1, qy1 = py_ - e.dy0;
    const Wide c0 = Wide(ax) * e.b.y - Wide(e.b.x) * ay;  // N(q) = -ey qx + ex qy + c0
    // Only where the line passes through the box, and where the box spans enough of the
    // segment's length that one of the first values is likely to have its point in it.
    const Wide nx0 = -Wide(ey) * qx0, nx1 = -Wide(ey) * qx1, ny0 = Wide(ex) * qy0, ny1 = Wide(ex) * qy1;
    if (std::min(nx0, nx1) + std::min(ny0, ny1) + c0 > 0 || std::max(nx0, nx1) + std::max(ny0, ny1) + c0 < 0)
      return 0;
    const Wide along = Wide(qx1 - qx0 + 1) * std::llabs(ex) + Wide(qy1 - qy0 + 1) * std::llabs(ey);
    if (Wide(ex) * ex + Wide(ey) * ey > along * (kMaxCrossTries / 2)) return 0;
    // s0 with -uy s0 = 1 modulo ux, for (ux, uy) = e / g.
    int64_t g = std::gcd(std::llabs(ex), std::llabs(ey));
    const int64_t ux = ex / g, uy = ey / g;
    int64_t r0 = -uy, r1 = ux, s0 = 1, s1 = 0;
    while (r1 != 0) {
      const int64_t k = r0 / r1;
      std::tie(r0, r1) = std::make_pair(r1, r0 - k * r1);
      std::tie(s0, s1) = std::make_pair(s1, s0 - k * s1);
    }
    if (r0 < 0) s0 = -s0;  // r0 is now +-1
    // Whether some k puts X + k ux, Y + k uy in the box and across.
    const Wide length2 = Wide(ex) * ex + Wide(ey) * ey, step = length2 / g;
    const auto found = [&](Wide m, Wide& fx, Wide& fy) {
      // A point with -uy x + ux y = m: x = m s0 taken modulo ux, so that the products below stay
      // in range; then brought near the box.
      Wide x = 0, y = 0;
      if (ux != 0) {
        x = ((m % ux) * s0) % ux;
        y = (m + Wide(uy) * x) / ux;  // whole, as uy s0 = -1 modulo ux
      } else {
        x = -m * uy;  // uy is +-1
      }
      const Wide k0 = ux != 0 ? FloorDiv(qx0 - x, ux) : FloorDiv(qy0 - y, uy);
      x += k0 * ux;
      y += k0 * uy;
      Wide lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
      const auto within = [&](Wide base, Wide per, Wide from, Wide to) {  // from <= base + k per <= to
        if (per == 0) {
          if (base < from || base > to) hi = lo - 1;
          return;
        }
        Wide a = per > 0 ? CeilDiv(from - base, per) : CeilDiv(to - base, per);
        Wide b = per > 0 ? FloorDiv(to - base, per) : FloorDiv(from - base, per);
        lo = std::max(lo, a);
        hi = std::min(hi, b);
      };
      within(x, ux, qx0, qx1);
      within(y, uy, qy0, qy1);
      within(Wide(ex) * (x - ax) + Wide(ey) * (y - ay), step, 0, length2);
      if (lo > hi) return false;
      fx = x + lo * ux;
      fy = y + lo * uy;
      return true;
    };
    // The values c0 + g j by increasing |v|.
    Wide up = c0 % g;
    if (up < 0) up += g;
    Wide down = up - g;
    for (int32_t tries = 0; tries < kMaxCrossTries; ++tries) {
      const bool takeUp = up <= -down;
      const Wide v = takeUp ? up : down;
      Wide fx, fy;
      if (found((v - c0) / g, fx, fy)) {
        Measure(e.a, e.b, int64_t(px_ - fx), int64_t(py_ - fy));
        return int64_t(v < 0 ? -v : v);
      }
      if (takeUp)
        up += g;
      else
        down -= g;
    }
    return int64_t(std::min(up, -down));
  }

  // The least distance to an end over the box: from the smallest gaps on the axes.
  static double EndBound(int64_t gx, int64_t gy, bool degenerate) {
    if (!degenerate && (gx >= kFarEnd || gy >= kFarEnd)) return kFarHit;
    return static_cast<double>(PointDistanceWide(0, 0, gx, gy));
  }

  void Bound(Entry& e) {
    CountWork();
    const int64_t ax = e.a.x, ay = e.a.y, bx = e.b.x, by = e.b.y;
    const int64_t qx0 = px_ - e.dx1, qx1 = px_ - e.dx0, qy0 = py_ - e.dy1, qy1 = py_ - e.dy0;
    const auto gap = [](int64_t v, int64_t lo, int64_t hi) { return std::max({lo - v, v - hi, int64_t(0)}); };
    if (ax == bx && ay == by) {
      e.bound = std::min(kFarHit, EndBound(gap(ax, qx0, qx1), gap(ay, qy0, qy1), true));
      return;
    }
    const int64_t ex = bx - ax, ey = by - ay;
    // The extremes of the linear L(q) = cx qx + cy qy + c0 over the box.
    const auto range = [&](Wide cx, Wide cy, Wide c0, Wide& lo, Wide& hi) {
      const Wide x0 = cx * qx0, x1 = cx * qx1, y0 = cy * qy0, y1 = cy * qy1;
      lo = std::min(x0, x1) + std::min(y0, y1) + c0;
      hi = std::max(x0, x1) + std::max(y0, y1) + c0;
    };
    Wide dotLo, dotHi, crossLo, crossHi;
    range(ex, ey, -(Wide(ax) * ex + Wide(ay) * ey), dotLo, dotHi);
    range(-ey, ex, Wide(ax) * by - Wide(bx) * ay, crossLo, crossHi);
    const Wide length2 = Wide(ex) * ex + Wide(ey) * ey;
    double bound = kFarHit;
    if (dotLo < 0) bound = std::min(bound, EndBound(gap(ax, qx0, qx1), gap(ay, qy0, qy1), false));
    if (dotHi > length2) bound = std::min(bound, EndBound(gap(bx, qx0, qx1), gap(by, qy0, qy1), false));
    if (dotHi >= 0 && dotLo <= length2) {
      Wide least = crossLo <= 0 && crossHi >= 0
                       ? 0
                       : std::min(crossLo < 0 ? -crossLo : crossLo, crossHi < 0 ? -crossHi : crossHi);
      least = std::max(least, Wide(e.leastCross));
      // As the measure forms it, which grows with |N|.
      bound = std::min(bound, Magnitude(least) / std::sqrt(static_cast<double>(length2)));
    }
    e.bound = bound;
  }

  const int64_t px_, py_, reach_;
  double best_ = kFarHit;
  // Kept from call to call, so that a call allocates nothing for them; one pair a thread, so
  // that a search must not start another on its thread while it runs.
  static thread_local std::vector<Entry> roots_, heap_;
};

thread_local std::vector<PolylineSearch::Entry> PolylineSearch::roots_, PolylineSearch::heap_;



// The smallest and largest of cos(u - Phase) over U0..U1, given its values V0 and V1 at the
// ends, each within ERROR: its extremes lie at Phase + m pi, a maximum for even m. Widened by the
// rounding of the values, so that a cosine computed at any angle of the range lies within.
[[gnu::always_inline]] inline void TrigRange(double u0, double u1, double phase, double v0, double v1,
                                             double& lo, double& hi, double error = 0) {
  lo = std::min(v0, v1);
  hi = std::max(v0, v1);
  constexpr double kInversePi = std::numbers::inv_pi;
  // The angles of a part lie within a few turns: the whole numbers fit, and no floor or ceil
  // of the library is called (a bound takes several of these).
  const int64_t m0 = CeilOf((u0 - phase) * kInversePi - kLeastRounding),
                m1 = FloorOf((u1 - phase) * kInversePi + kLeastRounding);
  for (int64_t m = m0; m <= m1 && (lo > -1 || hi < 1); ++m) {
    if (m % 2 == 0)
      hi = 1;
    else
      lo = -1;
  }
  lo -= kCosineRounding + error;
  hi += kCosineRounding + error;
}

// The float nearest V from below, a bound kept in less room.
float FloatBelow(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}

// The cosine C and sine S of an angle turned on by the angle whose cosine and sine are TC, TS.
void TurnBy(double& c, double& s, double tc, double ts) {
  const double turned = c * tc - s * ts;
  s = s * tc + c * ts;
  c = turned;
}

// The least and the greatest product of a value in A0..A1 and one in B0..B1.
[[gnu::always_inline]] inline void IntervalProduct(double a0, double a1, double b0, double b1, double& lo,
                                                   double& hi) {
  lo = std::min({a0 * b0, a0 * b1, a1 * b0, a1 * b1});
  hi = std::max({a0 * b0, a0 * b1, a1 * b0, a1 * b1});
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
  // The hull of five points, counter-clockwise by the monotone chain, sorted by insertion.
  struct Pt {
    double x, y;
  } pts[5] = {{0, 0}, {x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 1; i < 5; ++i) {
    const Pt v = pts[i];
    int j = i;
    for (; j > 0 && (v.x < pts[j - 1].x || (v.x == pts[j - 1].x && v.y < pts[j - 1].y)); --j) pts[j] = pts[j - 1];
    pts[j] = v;
  }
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
  // A point outside lies nearest to an edge it lies outside of.
  for (int i = 0; i < h; ++i) {
    const Pt& a = hull[i];
    const Pt& b = hull[(i + 1) % h];
    if (h < 3 || cross(a, b, p) < 0) {
      inside = false;
      d = std::min(d, PointToSegment(px, py, a.x, a.y, b.x, b.y));
    }
  }
  return inside ? 0 : d;
}

#if defined(__x86_64__)
// The whole parts (towards zero) of four numbers below 2^31 in magnitude, as the 32-bit
// conversions give them: rounded in place, which is exact.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d WholeFour(__m256d v) {
  return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
}
// Whether the end at (X, Y) from the point lies kFarEnd or more from it on an axis, as FarEnd
// tells it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d FarFour(__m256d x, __m256d y) {
  const __m256d farEnd = _mm256_set1_pd(double(kFarEnd)), nearEnd = _mm256_set1_pd(-double(kFarEnd));
  return _mm256_or_pd(
      _mm256_or_pd(_mm256_cmp_pd(x, farEnd, _CMP_GE_OQ), _mm256_cmp_pd(x, nearEnd, _CMP_LE_OQ)),
      _mm256_or_pd(_mm256_cmp_pd(y, farEnd, _CMP_GE_OQ), _mm256_cmp_pd(y, nearEnd, _CMP_LE_OQ)));
}
// Whether the point (PX, PY) lies beyond a far end of each segment from (AX, AY) to (BX, BY), as
// DistanceToSegment tells it: whole numbers whose products are exact in doubles.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256d PassesFour(__m256d px, __m256d py, __m256d ax,
                                                                      __m256d ay, __m256d bx, __m256d by) {
  const __m256d ex = _mm256_sub_pd(bx, ax), ey = _mm256_sub_pd(by, ay);
  const __m256d qx = _mm256_sub_pd(px, ax), qy = _mm256_sub_pd(py, ay);
  const __m256d dot = _mm256_add_pd(_mm256_mul_pd(qx, ex), _mm256_mul_pd(qy, ey));
  const __m256d length2 = _mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey));
  return _mm256_or_pd(_mm256_and_pd(_mm256_cmp_pd(dot, _mm256_setzero_pd(), _CMP_LT_OQ), FarFour(qx, qy)),
                      _mm256_and_pd(_mm256_cmp_pd(dot, length2, _CMP_GT_OQ),
                                    FarFour(_mm256_sub_pd(px, bx), _mm256_sub_pd(py, by))));
}
#endif

// The hit distance of an ellipse (DistanceToEllipse) without measuring every segment of every pen
// offset. The polygons of the offsets k are searched as a tree of parts: a range of offsets by a
// range of the turn (a fraction p / 2^m .. (p + 1) / 2^m of it, holding the segments whose first
// vertex lies there), best first. A part is measured segment by segment only when a lower bound
// of its distance could still lower the result; the bound covers the truncation of the vertices
// and the rounding of DistanceToSegment, so the result is that of the nearest segment. The
// search starts at kFarHit, as no hit is decided that far out: a part that holds nothing nearer
// is passed over at once, however far beyond kFarHit its segments lie. Once the result is more
// than kExactHitDistance, a part is passed over when it cannot lower it by more than one pixel: a
// point that far from the outline (the centre of a large circle, say) can lie within a pixel or
// two of the same distance from thousands of segments, and proving the last pixel would mean
// measuring them all.
//
// A point kFarEnd pixels or more from a part's box, on an axis, lies beyond a far end of most of
// its chords, which then answer kFarHit; only a chord the point lies across answers less. Such
// parts are shown to pass the point a range of the turn at a time (ChordsPassPoint,
// ChordsBeyondEnd); near an axis, or where the chords' vectors turn by a few pixels over a block,
// the few chords a step of their whole vectors could bring across the point are found a whole
// vector at a time (ScanFarChords) and each tried over its offsets at once (FarChordPasses,
// ChordBound), rather than by halving the part down to them.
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
    // Tells this call's CosSin slots from an earlier call's.
    static thread_local uint64_t calls = 0;
    call_ = ++calls;
    reach_ = reach;
    inRange_ = std::max(std::llabs(halfW_ - reach), std::llabs(halfW_ + reach)) <= kLargestRadius &&
               std::max(std::llabs(halfH_ - reach), std::llabs(halfH_ + reach)) <= kLargestRadius;
    // Offsets grow the polygon's vertices with the radius (monotone), so equal ends mean one count.
    oneCount_ = Count(-reach) == Count(reach);
    {
      // Whether the point lies outside the ellipse grown by kFarOutside on both radii: a rough
      // test, which only chooses the bounds taken.
      const double a = static_cast<double>(halfW_ + reach + kFarOutside),
                   b = static_cast<double>(halfH_ + reach + kFarOutside);
      const double x = static_cast<double>(px_) * b, y = static_cast<double>(py_) * a;
      farOutside_ = a > kFarOutside && b > kFarOutside && x * x + y * y > (a * b) * (a * b);
    }
    const int32_t first = filled_ ? MeasureAxisSpokes(reach) : -reach;
    if (first > reach) return best_;
    inner_ = first;
    SeedNearest();
    SeedAcross();
    if (filled_)
      Search<true>(Part{first, reach, 0, 0});
    else
      Search<false>(Part{first, reach, 0, 0});
    return best_;
  }

 private:
  struct Part {
    int32_t k0, k1;
    int64_t p;
    int32_t m;
  };
  // The angles U0..U1 a part's vertices lie within, and the cosines and sines at its ends.
  struct Arc {
    double u0, u1, c0, s0, c1, s1;
  };
  static constexpr int64_t kLeafSegments = 8;
  // OutsideBound and EveryVectorRowPasses are taken for points some way outside the outermost
  // ellipse: nearer, the search soon takes parts small enough that their boxes bound as well,
  // and the sides would cost each of the many parts taken there more than they save.
  static constexpr double kFarOutside = 512;
  static constexpr int32_t kMaxDepth = 40;

  // A few segments measured before the search: those of the offset nearest the point about the
  // angle nearest it, that of the outermost ellipse's point nearest it, or for a point inside a
  // filled ellipse its own. Where many parts lie within a few pixels of one another (far inside
  // a huge outline, or near the centre of a filled ellipse, which many spokes pass within a
  // pixel) none can be passed over until a segment about as near has been measured, so that
  // taken best first most would be taken apart first.
  void SeedNearest() {
    if (!(halfW_ + inner_ >= 1 && halfH_ + inner_ >= 1)) return;
    const int32_t k = ScaledRadius(inner_) <= 1  ? inner_
                      : ScaledRadius(reach_) > 1 ? reach_
                                                 : BandOffset(inner_, reach_);
    const int64_t n = Count(k);
    if (n < 4) return;
    double u = FootOf().u;
    if (filled_ && ScaledRadius(reach_) <= 1) {
      u = std::atan2(static_cast<double>(halfW_ + k) * py_, static_cast<double>(halfH_ + k) * px_);
      if (u < 0) u += 2 * kPi;
    }
    MeasureAbout(k, u);
  }

  // The three segments of offset K about the angle U (in 0..2 pi).
  void MeasureAbout(int32_t k, double u) {
    const int64_t n = Count(k);
    const int64_t j = static_cast<int64_t>(u / (2 * kPi) * static_cast<double>(n));
    Measure(k, std::clamp<int64_t>(j - 1, 0, n - 3), std::clamp<int64_t>(j + 1, 2, n - 1));
  }

  // A few chords of the innermost polygon measured before the search, for a point some pixels
  // from the centre of a nearly round outline, far inside it. There every part lies about as near
  // (the nested bound), and none passes until a chord within a pixel of the nearest has been
  // measured; but a chord answers kFarHit unless the point lies across it, which the truncation
  // of its ends allows only where its whole vector e runs nearly along the untruncated one, so
  // that the point's foot on it falls within it: halving finds such a chord only after some
  // hundreds of bounds. For the whole vector e of a chord at an angle, from the nearest point of
  // the ellipse on, both ways, the chord whose first end V (untruncated) gives
  // (P - V) . e = |e|^2 / 2, going along e, is found from V . e = rho cos(t - phi), and measured
  // with its neighbours where its untruncated vector lies within a pixel of e on each axis (its
  // whole vector can be e nowhere else); once one answers less than kFarHit, those of the
  // vectors next to e too, and no more. Measures only: whatever they answer is a chord's answer.
  void SeedAcross() {
    if (filled_) return;
    const int32_t k = inner_;
    const int64_t n = Count(k);
    const double a = static_cast<double>(halfW_ + k), b = static_cast<double>(halfH_ + k);
    // Chords across farther than kFarHit lower nothing.
    if (n < kSeedMinCount || !(a >= kFarEnd && b >= kFarEnd && std::max(a, b) < kFarHit)) return;
    const double px = px_, py = py_;
    // Near the centre of a nearly round figure, where the parts' bounds differ by some pixels.
    if (std::fabs(a - b) + std::fabs(px) + std::fabs(py) > kSeedSpread) return;
    const double h = 2 * kPi / static_cast<double>(n), twoSin = 2 * std::sin(h / 2);
    // From the direction of the nearest point of the ellipse, where the nearest chords lie, both
    // ways: the point's foot, or the end of an axis (the foot of the centre of a circle is any
    // point, and of an oval's the end of its shorter axis).
    double from = FootOf().u, nearest = std::numeric_limits<double>::infinity();
    for (const double u : {from, 0.0, kPi / 2, kPi, 3 * kPi / 2}) {
      const double d = Norm(px - a * std::cos(u), py - b * std::sin(u));
      if (d < nearest) nearest = d, from = u;
    }
    // Measures the chords about the one for the whole vector (FX, FY), where one there may have it.
    const auto seed = [&](double fx, double fy) {
      if (fx == 0 && fy == 0) return;
      const double rho = Norm(a * fx, b * fy), phi = std::atan2(b * fy, a * fx);
      const double c = (px * fx + py * fy - (fx * fx + fy * fy) / 2) / rho;
      if (!(std::fabs(c) < 1)) return;
      double t = std::fmod(phi - std::acos(c), 2 * kPi);
      if (t < 0) t += 2 * kPi;
      const int64_t j = std::clamp<int64_t>(static_cast<int64_t>(t / h + 0.5), 0, n - 1);
      const double t0 = h * static_cast<double>(j), t1 = h * static_cast<double>(j + 1);
      const double vx = a * (std::cos(t1) - std::cos(t0)), vy = b * (std::sin(t1) - std::sin(t0));
      if (!(std::fabs(vx - fx) < 1.01 && std::fabs(vy - fy) < 1.01)) return;
      Measure(k, std::max<int64_t>(j - 1, 0), std::min(j + 1, n - 1));
    };
    for (int i = 0; i < kSeedAngles && best_ > static_cast<int32_t>(kFarHit) - 1; ++i) {
      const double u = from + 2 * kPi * ((i + 1) / 2) * (i % 2 == 0 ? 1 : -1) / kSeedAngles;
      const double fx = std::round(-twoSin * a * std::sin(u)), fy = std::round(twoSin * b * std::cos(u));
      seed(fx, fy);
      // The truncation puts the chords across anywhere within a pixel or so of the nearest: of
      // the chords for the vectors next to this one, which lie about as near, the nearest.
      if (best_ < static_cast<int32_t>(kFarHit))
        for (int dx = -kSeedNext; dx <= kSeedNext; ++dx)
          for (int dy = -kSeedNext; dy <= kSeedNext; ++dy)
            if (dx != 0 || dy != 0) seed(fx + dx, fy + dy);
    }
  }
  static constexpr int kSeedAngles = 16;
  static constexpr int kSeedNext = 1;  // whole vectors next to the first across, on each axis
  static constexpr int64_t kSeedMinCount = 1024;
  static constexpr double kSeedSpread = 64;

  // The offsets of a filled ellipse whose smaller radius is 0 or less (a narrow ellipse under a
  // wide pen) have the fewest spokes, two: at the angles pi and 2 pi, whose sines times the
  // radius truncate to 0, to (-r, 0) and (r, 0) for r = halfW + k. Of such spokes to (v, 0),
  // |v| = a > 0, with the point at q along v's direction: for q <= 0 each answers the same
  // (beyond the centre, or across at |py|); for q > 0 those with a >= q answer |py| (across),
  // those with a < q the distance to (v, 0), which falls as a grows, or kFarHit where that end
  // is kFarEnd or more away on an axis, which holds for the smaller a only, and which is more
  // than any distance below kFarEnd on both axes; and |py| is no more than those distances.
  // So over a range of a the least answer on each side is that of its least or its greatest
  // a, and a = 0 (a spoke of one point) answers the distance to the centre. Measured: the
  // offsets of the first and last r and those of r = -1, 0 and 1, where their products with
  // the point's coordinates are exact (the answer across is then |py| exactly). Answers the
  // first offset left to the search.
  int32_t MeasureAxisSpokes(int32_t reach) {
    int32_t last = -reach - 1;
    while (last < reach && Count(last + 1) == 2) ++last;
    if (last < -reach) return -reach;
    const int64_t r0 = halfW_ - reach, r1 = halfW_ + last;
    constexpr int64_t kExact = int64_t(1) << 26;
    if (!(std::max(std::llabs(r0), std::llabs(r1)) < kExact && std::abs(int64_t(py_)) < kExact))
      return -reach;
    const int64_t radii[] = {r0, -1, 0, 1, r1};
    for (int i = 0; i < 5; ++i)
      if (radii[i] >= r0 && radii[i] <= r1 && std::find(radii, radii + i, radii[i]) == radii + i)
        Measure(static_cast<int32_t>(radii[i] - halfW_), 0, 1);
    return last + 1;
  }

  // Segments (or spokes) of the polygon at offset k, as DistanceToEllipse defines them.
  int64_t Count(int32_t k) const { return counts_[k + kMaxPenOffsets]; }

  // Whether every vertex of the part, at each of its offsets, lies in the 32-bit range, so that
  // none saturates: wherever the radii do, else where the part's turn (from a segment's turn
  // before its start to one past its end) keeps clear of each axis by the angle within which
  // the largest radius's products leave the range. Only boxes spanning nearly the whole range,
  // under a pen, have such radii.
  bool WithinRange(const Part& part) const { return inRange_ || PartWithinRange(part); }
  [[gnu::noinline]] bool PartWithinRange(const Part& part) const {
    // A part's bounds ask in turn: the last answer is kept.
    RangeAnswer& last = rangeAnswer_;
    if (last.p == part.p && last.m == part.m && last.k0 == part.k0 && last.k1 == part.k1) return last.within;
    last = {part.p, part.m, part.k0, part.k1, PartWithinRangeOnce(part)};
    return last.within;
  }
  bool PartWithinRangeOnce(const Part& part) const {
    const double limit = static_cast<double>(kLargestRadius);
    const double rx =
        static_cast<double>(std::max(std::llabs(halfW_ + part.k0), std::llabs(halfW_ + part.k1)));
    const double ry =
        static_cast<double>(std::max(std::llabs(halfH_ + part.k0), std::llabs(halfH_ + part.k1)));
    if (rx <= limit && ry <= limit) return true;
    const double turn =
        2 * kPi / static_cast<double>(std::max<int64_t>(1, std::min(Count(part.k0), Count(part.k1))));
    const double scale = 1 / static_cast<double>(int64_t(1) << part.m);
    const double u0 = 2 * kPi * static_cast<double>(part.p) * scale - turn;
    const double u1 = 2 * kPi * static_cast<double>(part.p + 1) * scale + turn;
    // A coordinate r cos d, d the angle from its axis, stays in range where cos d <= limit / r:
    // the angles are taken once a call, for the largest radii of all offsets.
    if (rangeAngles_[0] < 0) {
      for (int axis = 0; axis < 2; ++axis) {
        const int64_t half = axis == 0 ? halfW_ : halfH_;
        const double r = static_cast<double>(std::max(std::llabs(half - reach_), std::llabs(half + reach_)));
        rangeAngles_[axis] = r <= limit ? 0 : std::acos(limit / r) + kAngleFromCosine;
      }
    }
    const auto clear = [&](double r, double axis, double d) {
      if (r <= limit) return true;
      const double first = axis + static_cast<double>(CeilOf((u0 - d - axis) / kPi)) * kPi;
      return first > u1 + d;
    };
    return clear(rx, 0, rangeAngles_[0]) && clear(ry, kPi / 2, rangeAngles_[1]);
  }

  // The cosine and sine of U, remembered for the call: a part shares the ends of its range with
  // its parent and its sibling, so that most bounds take a cosine already formed.
  void CosSin(double u, double& c, double& s) const {
    struct Slot {
      double u, c, s;
      uint64_t call;
    };
    // One set a thread, as the other caches: not re-entrant.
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
    VertexAt(std::cos(a), std::sin(a), k, vx, vy);
  }
  // The vertex at offset k of the angle whose cosine and sine are C and S.
  void VertexAt(double c, double s, int32_t k, int32_t& vx, int32_t& vy) const {
    vx = common::SaturateInt32(Whole(c * static_cast<double>(halfW_ + k)));
    vy = common::SaturateInt32(Whole(s * static_cast<double>(halfH_ + k)));
  }

  // Whether V is more than TOLERANCE from a whole number, with its whole part towards zero.
  static bool Clear(double v, double tolerance, int64_t& whole) {
    if (!(std::fabs(v) < 0x1p62)) return false;
    whole = static_cast<int64_t>(v);
    const double rest = std::fabs(v - static_cast<double>(whole));
    return rest > tolerance && rest < 1 - tolerance;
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
          tx_(kWalkClearance * (std::fabs(rx_) + 1)),
          ty_(kWalkClearance * (std::fabs(ry_) + 1)),
          step_(search.Step(k)) {}

    void Next(int32_t& vx, int32_t& vy) {
      int64_t x, y;
      if (turns_ == kWalkSteps) {
        // A fresh pair, formed as Vertex forms it.
        const double a = 2 * kPi * static_cast<double>(i_) / static_cast<double>(n_);
        c_ = std::cos(a);
        s_ = std::sin(a);
        turns_ = 0;
        vx = common::SaturateInt32(Whole(c_ * rx_));
        vy = common::SaturateInt32(Whole(s_ * ry_));
      } else {
        const double c = c_ * step_[0] - s_ * step_[1];
        s_ = s_ * step_[0] + c_ * step_[1];
        c_ = c;
        ++turns_;
        if (Clear(c_ * rx_, tx_, x) && Clear(s_ * ry_, ty_, y)) {
          vx = common::SaturateInt32(x);
          vy = common::SaturateInt32(y);
        } else {
          search_.Vertex(k_, n_, i_, vx, vy);
        }
      }
      ++i_;
    }

   private:
    static constexpr int kWalkSteps = 8;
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
    if (filled_) return MeasureSpokes(walk, j0, j1);
    int32_t qx = 0, qy = 0;
    walk.Next(qx, qy);
    for (int64_t j = j0; j <= j1 && best_ > 0; ++j) {
      int32_t vx, vy;
      walk.Next(vx, vy);
      best_ = std::min(best_, common::SaturateInt32(Whole(DistanceToSegment(px_, py_, qx, qy, vx, vy))));
      qx = vx;
      qy = vy;
    }
  }
  // The spokes J0..J1 to the walk's vertices, but those whose lines pass the point no nearer than
  // the nearest so far, which are only bounded.
  void MeasureSpokes(VertexWalk& walk, int64_t j0, int64_t j1) {
    for (int64_t j = j0; j <= j1 && best_ > 0; ++j) {
      int32_t vx, vy;
      walk.Next(vx, vy);
      if (SpokeLineBound(vx, vy) >= best_) {
        CountWork();  // a bound, as a measure costs
        continue;
      }
      best_ = std::min(best_, common::SaturateInt32(Whole(DistanceToSegment(px_, py_, 0, 0, vx, vy))));
    }
  }

  // A distance the spoke from the centre to (VX, VY) answers no less than: that of its line,
  // |P x V| / |V| (a point beyond either end lies farther from that end), and |P| - |V|, or
  // kFarHit, which an end kFarEnd or more away answers. The products are formed in doubles, within
  // a few units in the last place of their terms; a spoke to the centre itself answers the
  // distance to it.
  double SpokeLineBound(int32_t vx, int32_t vy) const {
    if (vx == 0 && vy == 0) return 0;
    const double x = vx, y = vy, px = px_, py = py_;
    const double a = px * y, b = py * x, length = Norm(x, y), reach = Norm(px, py);
    const double cross = std::fabs(a - b) - kCosineRounding * (std::fabs(a) + std::fabs(b));
    return std::min(std::max(cross / length, reach - length) * (1 - kRounding) - kRounding * length, kFarHit);
  }

  // The part's vertices: from the start of its range to a segment's turn after its end, for the
  // polygon with the fewest (longest) segments. Their angles and the cosines and sines at the
  // ends (Arc), the ranges of those cosines and sines over the angles, and the box X0..X1 x
  // Y0..Y1 that holds every vertex, truncated or not.
  struct PartBox {
    Arc arc;
    double clo, chi, slo, shi, x0, y0, x1, y1;
  };
  [[gnu::always_inline]] PartBox BoxOf(const Part& part) const {
    const int64_t n0 = Count(part.k0);
    // 2^-m exactly, as ldexp would scale.
    const double scale = 1 / static_cast<double>(int64_t(1) << part.m);
    const double g0 = 2 * kPi * static_cast<double>(part.p) * scale;
    const double g1 = 2 * kPi * static_cast<double>(part.p + 1) * scale;
    PartBox box;
    Arc& arc = box.arc;
    arc.u0 = g0 - kRounding;
    arc.u1 = g1 + 2 * kPi / static_cast<double>(n0) + kRounding;
    // The cosines at the ends of the part's range, which its parent and its sibling share, turned
    // through the last segment's turn and the margins.
    CosSin(g0, arc.c0, arc.s0);
    CosSin(g1, arc.c1, arc.s1);
    const double* step = Step(part.k0);
    TurnBy(arc.c1, arc.s1, step[0], step[1]);
    if (filled_) {
      // A spoke's vertex is the segment's second: at least a turn of the polygon of the most past
      // the start of the range. Between the spokes of a flat ellipse lie wide gaps, which a point
      // beside it lies in.
      const double* first = Step(part.k1);
      arc.u0 += 2 * kPi / static_cast<double>(Count(part.k1));
      TurnBy(arc.c0, arc.s0, first[0], first[1]);
    }
    TurnBy(arc.c0, arc.s0, 1, -kRounding);
    TurnBy(arc.c1, arc.s1, 1, kRounding);
    TrigRange(arc.u0, arc.u1, 0, arc.c0, arc.c1, box.clo, box.chi, kTurnedRounding);
    TrigRange(arc.u0, arc.u1, kPi / 2, arc.s0, arc.s1, box.slo, box.shi, kTurnedRounding);
    // A coordinate is linear in the offset at a given angle: its extremes are at the two ends.
    const double rx0 = static_cast<double>(halfW_ + part.k0), rx1 = static_cast<double>(halfW_ + part.k1);
    const double ry0 = static_cast<double>(halfH_ + part.k0), ry1 = static_cast<double>(halfH_ + part.k1);
    const double ex = kTurnedRounding * (std::fabs(rx0) + std::fabs(rx1)) + kLeastRounding;
    const double ey = kTurnedRounding * (std::fabs(ry0) + std::fabs(ry1)) + kLeastRounding;
    const double clo = box.clo, chi = box.chi, slo = box.slo, shi = box.shi;
    box.x0 = common::SaturateInt32(FloorOf(std::min({clo * rx0, chi * rx0, clo * rx1, chi * rx1}) - ex));
    box.x1 = common::SaturateInt32(CeilOf(std::max({clo * rx0, chi * rx0, clo * rx1, chi * rx1}) + ex));
    box.y0 = common::SaturateInt32(FloorOf(std::min({slo * ry0, shi * ry0, slo * ry1, shi * ry1}) - ey));
    box.y1 = common::SaturateInt32(CeilOf(std::max({slo * ry0, shi * ry0, slo * ry1, shi * ry1}) + ey));
    return box;
  }

  // A distance no segment of the part comes nearer than. GUESS tells the likelier of two parts
  // of a bound in the same whole pixel: how far the point lies along its ray from the ellipse of
  // the part's middle offset (which ranks the offsets), and from the middle of the part's box
  // (which ranks parts of one depth).
  // FAR tells whether the point lies kFarEnd or more from the part's box on an axis.
  double Bound(const Part& part, double guess[2], bool& far) {
    far = false;
    if (double spoke; OneSpokeBound(part, guess, spoke)) return spoke;
    CountWork();
    const PartBox box = BoxOf(part);
    const Arc& arc = box.arc;
    const double u0 = arc.u0, u1 = arc.u1, c0 = arc.c0, s0 = arc.s0, c1 = arc.c1, s1 = arc.s1;
    const double x0 = box.x0, y0 = box.y0, x1 = box.x1, y1 = box.y1;
    const double rx0 = static_cast<double>(halfW_ + part.k0), rx1 = static_cast<double>(halfW_ + part.k1);
    const double ry0 = static_cast<double>(halfH_ + part.k0), ry1 = static_cast<double>(halfH_ + part.k1);
    const double gx = std::max({x0 - px_, px_ - x1, 0.0}), gy = std::max({y0 - py_, py_ - y1, 0.0});
    // The measure is right to some units in the last place of its answer; the bounds round by
    // less than a millionth of a pixel for each 2^31 of the coordinates.
    const double size = std::max({std::fabs(double(px_)), std::fabs(double(py_)), std::fabs(rx0),
                                  std::fabs(rx1), std::fabs(ry0), std::fabs(ry1)}) +
                        2;
    const double rounding = kRounding * size + kLeastRounding;
    guess[0] = AlongRay(part.k0 + (part.k1 - part.k0) / 2);
    guess[1] = Norm(px_ - (x0 + x1) / 2, py_ - (y0 + y1) / 2);
    // For an end kFarEnd pixels or more away on an axis DistanceToSegment answers exactly kFarHit
    // unless the point lies across the segment.
    const bool farFromEnds = std::max(gx, gy) >= kFarEnd;
    far = farFromEnds;
    // Every chord of the part answers kFarHit, whatever the other bounds: the part lowers nothing.
    if (!filled_ && farFromEnds &&
        (ChordsPassPoint(part, arc, x0, y0, x1, y1) || ChordsBeyondEnd(part, arc, x0, y0, x1, y1)))
      return kFarHit;
    double bound = filled_ ? DistanceToBoxAndOrigin(px_, py_, x0, y0, x1, y1) : Norm(gx, gy);
    bound = std::max({bound, NestedBound(part, x0, y0, x1, y1, box.clo, box.chi),
                      ArcBound(part, c0, s0, c1, s1)}) -
            rounding;
    if (farOutside_ && !Passed(bound))
      bound = std::max(bound, OutsideBound(part, u0, u1, c0, s0, c1, s1, x0, y0, x1, y1) - rounding);
    if (filled_) {
      bool everyFar = false;
      const double spokes = FarSpokesBound(x0, y0, x1, y1, bound, rounding, farFromEnds, everyFar);
      if (farFromEnds && !everyFar && Count(part.k0) == kMaxOutlineVertices && ScaledRadius(part.k1) > 1)
        SectorPassing(part, box, bound, rounding, spokes);
      return std::max(bound, spokes);
    }
    // A bound past kFarHit may pass over a segment that answers kFarHit, which lowers nothing.
    return bound;
  }

  // For the chord at offset k from R(t) to R(t + h) of R = (rx cos, ry sin), with f = t + h / 2,
  // s = sin(h / 2), D = (rx^2 - ry^2) / 2 and C = (rx^2 + ry^2) s / 2, and E = R(t + h) - R(t):
  //   (P - R(t)) . E = 2 s (-px rx sin f + py ry cos f + D sin(2 t + h / 2) + C),
  //   (R(t + h) - P) . E = 2 s (px rx sin f - py ry cos f - D sin(2 t + 3 h / 2) + C).
  // Each vertex is R truncated towards zero: less than a pixel (and a rounding) from it on each
  // axis, so a chord's vector is less than one from E on an axis its ends lie on one side of, less
  // than two where they lie across it. That changes the two products by less than MARGIN below.
  // The angles are the part's, the offsets the two ends of its range (every term is monotone in
  // k). Into FIRST the least and greatest (P - A) . e over the part's chords, A a chord's first
  // end and e its vector, and into LAST those of (B - P) . e, B its last end, each scaled by
  // 2 sin(h / 2) of the polygon of the most vertices (for the least) or of the fewest (for the
  // greatest).
  struct ChordProducts {
    double first[2], last[2], margin;
  };
  bool ChordProductsOf(const Part& part, const Arc& arc, double x0, double y0, double x1, double y1,
                       ChordProducts& out, bool negative = false) const {
    const double rx0 = static_cast<double>(halfW_ + part.k0), ry0 = static_cast<double>(halfH_ + part.k0);
    const double rx1 = static_cast<double>(halfW_ + part.k1), ry1 = static_cast<double>(halfH_ + part.k1);
    if (!(rx0 >= 1 && ry0 >= 1 && WithinRange(part))) return false;
    const int64_t nLo = std::min(Count(part.k0), Count(part.k1)), nHi = std::max(Count(part.k0), Count(part.k1));
    if (nLo < 3) return false;
    const double hLo = 2 * kPi / static_cast<double>(nHi), hHi = 2 * kPi / static_cast<double>(nLo);
    // sin(hLo / 2) and sin(hHi / 2), as HalfTurn keeps them (counts grow with the offset).
    const double* halfLo = HalfTurn(part.k1);
    const double* halfHi = HalfTurn(part.k0);
    const double sLo = halfLo[0], sHi = halfHi[0];
    const double px = px_, py = py_;
    const double d0 = (rx0 - ry0) * (rx0 + ry0) / 2, d1 = (rx1 - ry1) * (rx1 + ry1) / 2;
    const double c = (rx0 * rx0 + ry0 * ry0) / 2 * sLo, cMost = (rx1 * rx1 + ry1 * ry1) / 2 * sHi;
    // M: |delta . E| + |(P - R) . epsilon| + |delta . epsilon|, delta within a pixel of the
    // vertex on each axis and epsilon within one or two.
    const double ex = x0 < 0 && x1 > 0 ? 2 : 1, ey = y0 < 0 && y1 > 0 ? 2 : 1;
    const double wx = std::max(std::fabs(px - x0), std::fabs(px - x1)) + 1;
    const double wy = std::max(std::fabs(py - y0), std::fabs(py - y1)) + 1;
    out.margin = 1.00001 * (wx * ex + wy * ey + 2 * sHi * (rx1 + ry1) + ex + ey) + 1;
    // Where only a value below -M is sought: the terms but C together can reach no further than
    // their magnitudes (near the centre of a nearly round ellipse, less than M).
    const double terms = std::fabs(px) * rx1 + std::fabs(py) * ry1 + std::max(std::fabs(d0), std::fabs(d1));
    if (negative && !(2 * sHi * terms * (1 + kCancelRounding) > out.margin + 2 * sLo * c)) return false;
    // The part's angles t0..t1, the arc's less the last chord's turn hHi. The cosines and sines
    // at the angles below are the arc's ends' doubled and turned through chords' turns and their
    // halves, a few units in the last place from those of the angles themselves: no new cosine
    // is taken for the bound.
    const double t0 = arc.u0, t1 = arc.u1 - hHi;
    const double* stepLo = Step(part.k1);
    const double* stepHi = Step(part.k0);
    const double fromLo = 1 - halfLo[1], fromHi = 1 - halfHi[1];
    double fc0 = arc.c0, fs0 = arc.s0, fc1 = arc.c1, fs1 = arc.s1;
    TurnBy(fc0, fs0, fromLo, sLo);   // t0 + hLo / 2
    TurnBy(fc1, fs1, fromHi, -sHi);  // t1 + hHi / 2 = u1 - hHi / 2
    // 2 t0 and 2 u1, then turned to 2 t0 + hLo / 2, 2 t0 + 3 hLo / 2, 2 t1 + hHi / 2 and
    // 2 t1 + 3 hHi / 2 = 2 u1 - hHi / 2.
    double ac0 = (arc.c0 - arc.s0) * (arc.c0 + arc.s0), as0 = 2 * arc.s0 * arc.c0;
    double bc1 = (arc.c1 - arc.s1) * (arc.c1 + arc.s1), bs1 = 2 * arc.s1 * arc.c1;
    TurnBy(ac0, as0, fromLo, sLo);
    TurnBy(bc1, bs1, fromHi, -sHi);
    double bc0 = ac0, bs0 = as0, ac1 = bc1, as1 = bs1;
    TurnBy(bc0, bs0, stepLo[0], stepLo[1]);
    TurnBy(ac1, as1, stepHi[0], -stepHi[1]);
    double clo, chi, slo, shi, alo, ahi, blo, bhi;
    TrigRange(t0 + hLo / 2, t1 + hHi / 2, 0, fc0, fc1, clo, chi, kTurnedRounding);
    TrigRange(t0 + hLo / 2, t1 + hHi / 2, kPi / 2, fs0, fs1, slo, shi, kTurnedRounding);
    TrigRange(2 * t0 + hLo / 2, 2 * t1 + hHi / 2, kPi / 2, as0, as1, alo, ahi, kTurnedRounding);
    TrigRange(2 * t0 + 3 * hLo / 2, 2 * t1 + 3 * hHi / 2, kPi / 2, bs0, bs1, blo, bhi, kTurnedRounding);
    double lo, hi, f = c, g = c, fMost = cMost, gMost = cMost;
    IntervalProduct(std::min(px * rx0, px * rx1), std::max(px * rx0, px * rx1), slo, shi, lo, hi);
    f -= hi;
    g += lo;
    fMost -= lo;
    gMost += hi;
    IntervalProduct(std::min(py * ry0, py * ry1), std::max(py * ry0, py * ry1), clo, chi, lo, hi);
    f += lo;
    g -= hi;
    fMost += hi;
    gMost -= lo;
    IntervalProduct(std::min(d0, d1), std::max(d0, d1), alo, ahi, lo, hi);
    f += lo;
    fMost += hi;
    IntervalProduct(std::min(d0, d1), std::max(d0, d1), blo, bhi, lo, hi);
    g -= hi;
    gMost -= lo;
    f -= kRounding * (terms + c);
    g -= kRounding * (terms + c);
    fMost += kRounding * (terms + cMost);
    gMost += kRounding * (terms + cMost);
    // The least over 2 s: a positive value scaled by the least s, a negative one by the greatest;
    // the greatest likewise.
    const auto scaled = [&](double v, bool least) { return 2 * ((v >= 0) == least ? sLo : sHi) * v; };
    out.first[0] = scaled(f, true);
    out.first[1] = scaled(fMost, false);
    out.last[0] = scaled(g, true);
    out.last[1] = scaled(gMost, false);
    return true;
  }

  // Whether the point lies beyond the first end of every chord of the part, or beyond the last
  // end of every one, by the closed forms of ChordProductsOf: where the radii differ by some
  // thousands of pixels, (P - R(t)) . E turns with the D term, and keeps its sign over parts of
  // many thousand chords away from the axes, where the ranges of the part's box and its chords'
  // vectors (ChordsPassPoint) meet some hundreds of chords at a time.
  bool ChordsBeyondEnd(const Part& part, const Arc& arc, double x0, double y0, double x1, double y1) const {
    const int64_t n = Count(part.k0);
    if (FirstSegment(part.p + 1, part.m, n) - FirstSegment(part.p, part.m, n) <= kBeyondEndLeast) return false;
    // Not a part that reaches an axis, where the D term changes sign (the point near the centre):
    // within a quarter turn but for its ends.
    const int64_t quarter = part.m >= 2 ? int64_t(1) << (part.m - 2) : 0;
    if (quarter == 0 || part.p % quarter == 0 || (part.p + 1) % quarter == 0) return false;
    ChordProducts products;
    if (!ChordProductsOf(part, arc, x0, y0, x1, y1, products, true)) return false;
    return products.first[1] < -products.margin || products.last[1] < -products.margin;
  }

  // Whether the point lies beyond one end of every chord of the part, whose vertices lie in the
  // box X0..X1 x Y0..Y1. At offset k a chord from angle u to u + h (h = 2 pi / n_k, between H1
  // and H0 over the part's offsets) runs along (-2 rx sin(h / 2) sin(u + h / 2),
  // 2 ry sin(h / 2) cos(u + h / 2)), less than a pixel out on each axis from the truncation of
  // its ends towards zero where they lie on one side of the axis, but less than two where the
  // box spans it: ends at -1.9 and 1.9 truncate to -1 and 1.
  bool ChordsPassPoint(const Part& part, const Arc& arc, double x0, double y0, double x1, double y1) const {
    const double rx0 = static_cast<double>(halfW_ + part.k0), ry0 = static_cast<double>(halfH_ + part.k0);
    const double rx1 = static_cast<double>(halfW_ + part.k1), ry1 = static_cast<double>(halfH_ + part.k1);
    if (!WithinRange(part)) return false;
    const double h0 = 2 * kPi / static_cast<double>(Count(part.k0));
    const double h1 = 2 * kPi / static_cast<double>(Count(part.k1));
    // The chords' middles, from the first's to the last's: the arc's ends turned by half a chord.
    const double* half0 = HalfTurn(part.k1);
    const double* half1 = HalfTurn(part.k0);
    const double s0 = half0[0], s1 = half1[0];
    const double m0 = arc.u0 + h1 / 2, m1 = std::max(m0, arc.u1 - h0 / 2);
    double cm0 = arc.c0, sm0 = arc.s0, cm1 = arc.c1, sm1 = arc.s1;
    TurnBy(cm0, sm0, 1 - half0[1], s0);
    if (m1 > m0) {
      TurnBy(cm1, sm1, 1 - half1[1], -s1);
    } else {
      cm1 = cm0;
      sm1 = sm0;
    }
    double clo, chi, slo, shi;
    TrigRange(m0, m1, 0, cm0, cm1, clo, chi, kTurnedRounding);
    TrigRange(m0, m1, kPi / 2, sm0, sm1, slo, shi, kTurnedRounding);
    const auto product = IntervalProduct;
    double ax0, ax1, ay0, ay1, dx0, dx1, dy0, dy1;
    product(std::min(rx0, rx1), std::max(rx0, rx1), s0, s1, ax0, ax1);
    product(std::min(ry0, ry1), std::max(ry0, ry1), s0, s1, ay0, ay1);
    product(-2 * ax1, -2 * ax0, slo, shi, dx0, dx1);
    product(2 * ay0, 2 * ay1, clo, chi, dy0, dy1);
    const double e = kCancelRounding * (std::fabs(rx1) + std::fabs(ry1) + std::fabs(rx0) + std::fabs(ry0));
    const double slackX = (x0 < 0 && x1 > 0 ? 2 : 1) + e, slackY = (y0 < 0 && y1 > 0 ? 2 : 1) + e;
    // (P - V) . D over V in the box and D in its range.
    double xlo, xhi, ylo, yhi;
    product(px_ - x1, px_ - x0, dx0 - slackX, dx1 + slackX, xlo, xhi);
    product(py_ - y1, py_ - y0, dy0 - slackY, dy1 + slackY, ylo, yhi);
    const double lo = xlo + ylo, hi = xhi + yhi;
    const double rounding = kRounding * (std::fabs(lo) + std::fabs(hi)) + 1;
    if (hi < -rounding || lo > rounding) return true;
    return EveryChordVectorPasses(x0, y0, x1, y1, dx0, dx1, dy0, dy1);
  }

  // The same for the chords' vectors taken one by one: each is a whole vector less than two
  // pixels on each axis from the range DX0..DX1 x DY0..DY1 of the untruncated chords (the ends
  // may truncate towards zero from either side of an axis). Where the box lies a pixel clear of
  // the axis, both ends truncate the same way, and the whole vector is within one of the
  // untruncated one: near an axis, where a coordinate changes by less than a pixel from vertex to
  // vertex, it steps by 0 or 1 only, which tells far more chords from the point. The point lies
  // beyond the chord's first end when (P - V) . D < 0 for every V in the box, beyond the other
  // when > 0 (the box holds both ends), both formed exactly. A far point lies
  // across a chord only when the chord's vector is within |D|^2 / |P - V| of square to the
  // point's direction, which few short whole vectors are unless the point lies near an axis or
  // a diagonal: so the chords near the point's perpendicular, whose ranges of direction include
  // the square, pass it, and are not measured one by one.
  bool EveryChordVectorPasses(double x0, double y0, double x1, double y1, double dx0, double dx1, double dy0,
                              double dy1) const {
    constexpr int64_t kMaxVectors = 64;
    const double e =
        kCancelRounding * (1 + std::fabs(dx0) + std::fabs(dx1) + std::fabs(dy0) + std::fabs(dy1));
    int64_t ix0, ix1, iy0, iy1;
    WholeVectors(x0, y0, x1, y1, dx0, dx1, dy0, dy1, e, ix0, ix1, iy0, iy1);
    // P - V over the box, whole numbers of at most 33 bits.
    using Wide = __int128;
    const int64_t qx0 = int64_t(px_) - int64_t(x1), qx1 = int64_t(px_) - int64_t(x0);
    const int64_t qy0 = int64_t(py_) - int64_t(y1), qy1 = int64_t(py_) - int64_t(y0);
    const Wide ax0 = qx0, ax1 = qx1, ay0 = qy0, ay1 = qy1;
    if (!(ix1 - ix0 < kMaxVectors && iy1 - iy0 < kMaxVectors &&
          (ix1 - ix0 + 1) * (iy1 - iy0 + 1) <= kMaxVectors))
      return farOutside_ && EveryVectorRowPasses(ix0, ix1, iy0, iy1, ax0, ax1, ay0, ay1);
    // Each vector's products over the box: in 64 bits where they fit (points below 2^33 on each
    // axis and vectors below 2^29, as for any chord of 32-bit coordinates but the longest), which
    // most far parts' are, else in 128.
    const auto passes = [&](auto zero) {
      using Int = decltype(zero);
      const Int bx0 = static_cast<Int>(ax0), bx1 = static_cast<Int>(ax1);
      const Int by0 = static_cast<Int>(ay0), by1 = static_cast<Int>(ay1);
      Int ylo[kMaxVectors], yhi[kMaxVectors];
      for (int64_t dy = iy0; dy <= iy1; ++dy) {
        ylo[dy - iy0] = std::min(by0 * dy, by1 * dy);
        yhi[dy - iy0] = std::max(by0 * dy, by1 * dy);
      }
      for (int64_t dx = ix0; dx <= ix1; ++dx) {
        const Int xlo = std::min(bx0 * dx, bx1 * dx), xhi = std::max(bx0 * dx, bx1 * dx);
        for (int64_t dy = iy0; dy <= iy1; ++dy) {
          if (dx == 0 && dy == 0) return false;  // a point of a segment measures its distance
          if (!(xhi + yhi[dy - iy0] < 0 || xlo + ylo[dy - iy0] > 0)) return false;
        }
      }
      return true;
    };
    constexpr int64_t kPoints = int64_t(1) << 33, kVectors = int64_t(1) << 29;
    const auto fits = [](int64_t a, int64_t b, int64_t limit) {
      return a > -limit && a < limit && b > -limit && b < limit;
    };
    if (fits(qx0, qx1, kPoints) && fits(qy0, qy1, kPoints) && fits(ix0, ix1, kVectors) &&
        fits(iy0, iy1, kVectors))
      return passes(int64_t(0));
    return passes(Wide(0));
  }

  // The whole vectors IX0..IX1 x IY0..IY1 of chords whose vertices lie in the box X0..X1 x
  // Y0..Y1 and whose untruncated vectors lie in DX0..DX1 x DY0..DY1, within E: less than a pixel
  // from them on an axis the box lies on one side of, two where it spans the axis.
  [[gnu::always_inline]] static void WholeVectors(double x0, double y0, double x1, double y1, double dx0,
                                                  double dx1, double dy0, double dy1, double e, int64_t& ix0,
                                                  int64_t& ix1, int64_t& iy0, int64_t& iy1) {
    const auto wholeRange = [e](double lo, double hi, bool oneSide, int64_t& from, int64_t& to) {
      from = (oneSide ? CeilOf(lo - e) : FloorOf(lo - e)) - 1;
      to = (oneSide ? FloorOf(hi + e) : CeilOf(hi + e)) + 1;
    };
    wholeRange(dx0, dx1, x0 >= 1 || x1 <= -1, ix0, ix1);
    wholeRange(dy0, dy1, y0 >= 1 || y1 <= -1, iy0, iy1);
  }

  // The test of EveryChordVectorPasses for the whole vectors IX0..IX1 x IY0..IY1 and the points
  // P - V in AX0..AX1 x AY0..AY1, a row at a time along the axis of fewer values: within a row
  // the vectors whose products (P - V) . D take both signs over the box are a range on each side
  // of 0 (the products are linear there), so only whether a whole number lies in it is asked.
  // Many vectors are told at once: the chords near the ends of a long narrow ellipse turn by
  // many pixels of their vector from one to the next. Taken for points far outside the outermost
  // ellipse only (near the centres of huge outlines the scans of chords decide), over a few rows,
  // and seldom: kept out of the bounds' own code.
  [[gnu::noinline]] static bool EveryVectorRowPasses(int64_t ix0, int64_t ix1, int64_t iy0, int64_t iy1,
                                                     Wide ax0, Wide ax1, Wide ay0, Wide ay1) {
    constexpr int64_t kMaxRows = 16;
    if (ix1 - ix0 < iy1 - iy0) {
      std::swap(ix0, iy0);
      std::swap(ix1, iy1);
      std::swap(ax0, ay0);
      std::swap(ax1, ay1);
    }
    if (iy1 - iy0 >= kMaxRows) return false;
    if (ix0 <= 0 && 0 <= ix1 && iy0 <= 0 && 0 <= iy1)
      return false;  // a point of a segment measures its distance
    // Narrows LO..HI to the whole x with a x >= c (above) or a x <= c.
    const auto keep = [&](Wide a, Wide c, bool above, Wide& lo, Wide& hi) {
      if (a == 0) {
        if (above ? c > 0 : c < 0) hi = lo - 1;
      } else if ((a > 0) == above) {
        lo = std::max(lo, CeilDiv(c, a));  // x >= c / a
      } else {
        hi = std::min(hi, FloorDiv(c, a));  // x <= c / a
      }
    };
    for (int64_t dy = iy0; dy <= iy1; ++dy) {
      const Wide ylo = std::min(ay0 * dy, ay1 * dy), yhi = std::max(ay0 * dy, ay1 * dy);
      // A vector fails where the greatest product is >= 0 and the least <= 0: for x >= 0 they are
      // ax1 x + yhi and ax0 x + ylo, for x < 0 ax0 x + yhi and ax1 x + ylo.
      Wide lo = std::max<int64_t>(ix0, 0), hi = ix1;
      keep(ax1, -yhi, true, lo, hi);
      keep(ax0, -ylo, false, lo, hi);
      if (lo <= hi) return false;
      lo = ix0;
      hi = std::min<int64_t>(ix1, -1);
      keep(ax0, -yhi, true, lo, hi);
      keep(ax1, -ylo, false, lo, hi);
      if (lo <= hi) return false;
    }
    return true;
  }

  // The bound from the ellipses themselves while the offsets' ellipses nest (positive radii
  // that need no saturation): every polygon lies within its ellipse, its vertices less than a
  // pixel inwards on each axis and its chords a sagitta inwards of the arc. A point at scaled
  // radius s of an ellipse with smaller radius b lies at least |1 - s| b from its outline.
  double NestedBound(const Part& part, double x0, double y0, double x1, double y1, double clo,
                     double chi) const {
    const double a0 = static_cast<double>(halfW_ + part.k0), b0 = static_cast<double>(halfH_ + part.k0);
    const double a1 = static_cast<double>(halfW_ + part.k1), b1 = static_cast<double>(halfH_ + part.k1);
    if (!(a0 >= 1 && b0 >= 1 && WithinRange(part))) return 0;
    const double x = px_, y = py_;
    const double margin = kRounding * (std::fabs(x) + std::fabs(y) + a1 + b1);
    const double s1 = ScaledRadius(part.k1);
    if (s1 > 1) return (s1 - 1) * std::min(a1, b1) - margin;
    const double s0 = ScaledRadius(part.k0);
    if (filled_ || s0 >= 1) return 0;
    const double sagitta = std::max(a1, b1) * HalfTurn(part.k0)[1];
    const double nested = (1 - s0) * std::min(a0, b0) - std::numbers::sqrt2 - sagitta;
    // And by the direction of the part's points Q seen from the centre: |Q - P| is at least
    // |Q| - P . Q / |Q|, which grows with |Q| for P . Q >= 0. Each polygon holds its ellipse scaled
    // by cos(h / 2) (the image of a circle's inscribed polygon), less a truncation, and the
    // points of the box X0..X1 x Y0..Y1 bound P . Q: near the centre of a circle this tells the
    // parts facing the point from the rest, where the nested bound alone is the same for all.
    // The least |Q| is that of the ellipse over the part's angles (CLO .. CHI their cosines): of
    // a nearly round one, whose radii differ by a few pixels, the parts off its shorter axis lie
    // those pixels farther, which tells them from the nearest.
    const double cosLeast = clo <= 0 && chi >= 0 ? 0 : std::min(clo * clo, chi * chi);
    const double cosMost = std::min(std::max(clo * clo, chi * chi), 1.0);
    const double least2 = b0 * b0 + (a0 - b0) * (a0 + b0) * (a0 >= b0 ? cosLeast : cosMost);
    const double least = std::max(std::sqrt(std::max(least2, 0.0)) * (1 - kCosineRounding), std::min(a0, b0));
    const double inner = least * (1 - HalfTurn(part.k0)[1]) - std::numbers::sqrt2;
    if (!(inner > 0)) return nested - margin;
    const double toward = std::max(0.0, std::max(x * x0, x * x1) + std::max(y * y0, y * y1));
    return std::max(nested, inner - toward / inner) - margin;
  }

  // The bound from the part's arc. The vertices of offset k lie on the ellipse of radii
  // (rx + k, ry + k) at the part's angles U0..U1 (cosines and sines C0, S0, C1, S1), truncated
  // towards zero on each axis. So they lie within the outermost ellipse, on the inner side of its
  // tangents at U0 and U1, and (but for the truncation, less than sqrt 2) outside the chord
  // through the ends of the innermost ellipse's arc, to its right as the polygons turn
  // anticlockwise: the arcs of larger offsets lie farther out where the radius points outwards
  // of that chord at both ends. Every segment of the part lies in that triangle, and so a point
  // lies at least its distance from each of the three sides it lies beyond. The spokes of a
  // filled ellipse lie within the outermost ellipse too. Off the axes, where a part's box holds
  // its arc along the box's diagonal, the box bound lies some fraction of the part's size below
  // this one.
  double ArcBound(const Part& part, double c0, double s0, double c1, double s1) const {
    const double a0 = static_cast<double>(halfW_ + part.k0), b0 = static_cast<double>(halfH_ + part.k0);
    const double a1 = static_cast<double>(halfW_ + part.k1), b1 = static_cast<double>(halfH_ + part.k1);
    if (!(a0 >= 1 && b0 >= 1 && WithinRange(part))) return 0;
    const double px = px_, py = py_;
    const double rounding = kRounding * (a1 + b1 + std::fabs(px) + std::fabs(py)) + kLeastRounding;
    double bound = 0;
    // The chord, and the distance inwards of it, for the arcs of less than half a turn (chords of
    // the fewest vertices included) of an outline; a filled one's spokes reach the centre.
    // A point outside the innermost ellipse lies outside the chords of the parts it is near, and
    // one inside the outermost inside its tangents: those sides tell nothing there.
    if (!filled_ && part.m >= 2 && Count(part.k0) >= 4 && ScaledRadius(part.k0) < 1) {
      const double ax = a0 * c0, ay = b0 * s0, ex = a0 * c1 - ax, ey = b0 * s1 - ay;
      const double length = Norm(ex, ey);
      const double nx = ey / length, ny = -ex / length;
      if (length > 0 && (part.k1 == part.k0 || (c0 * nx + s0 * ny >= 0 && c1 * nx + s1 * ny >= 0)))
        bound = -((px - ax) * nx + (py - ay) * ny) - std::numbers::sqrt2;
    }
    // The tangents, and the distance outwards of each: the outward normal at angle u is
    // (b cos u, a sin u) up to its length.
    if (ScaledRadius(part.k1) > 1) {
      const auto beyondTangent = [&](double c, double s) {
        const double nx = b1 * c, ny = a1 * s, norm = Norm(nx, ny);
        return norm > 0 ? ((px - a1 * c) * nx + (py - b1 * s) * ny) / norm : 0.0;
      };
      bound = std::max({bound, beyondTangent(c0, s0), beyondTangent(c1, s1)});
    }
    return bound - rounding;
  }

  // The bound of a point outside the outermost ellipse of the part, from the side of a line
  // that every segment of the part lies within. The vertices at offset k and angle u are
  // (rx cos u, ry sin u) truncated towards zero, and each segment (or spoke, with the centre)
  // lies in the hull of its ends: so for any unit vector n the point lies at least
  // n . P - max(n . V) from them all. Over the part, n . V before truncation is
  // A cos u + B sin u with (A, B) = (nx rx, ny ry), linear in k at a given u: its greatest value
  // over the part's angles U0..U1 (cosines and sines C0, S0, C1, S1) is at one of their ends
  // unless its maximum sqrt(A^2 + B^2) lies between them (the derivative falls from positive to
  // negative over a range narrower than half a turn), and at the part's first or last offset.
  // Truncation towards zero moves a vertex by less than a pixel on each axis, towards the centre:
  // n . V grows by less than |nx| on an axis the box X0..X1 spans, else only where n points
  // inwards. Taken square to the outermost ellipse at its point nearest the point P (or at the
  // end of the part's arc nearer that), the bound is the distance to the part's arc but for the
  // truncation, however far the point: the parts away from the nearest point rank behind it, and
  // are passed over once a segment near it is measured.
  double OutsideBound(const Part& part, double u0, double u1, double c0, double s0, double c1, double s1,
                      double x0, double y0, double x1, double y1) {
    const double a0 = static_cast<double>(halfW_ + part.k0), b0 = static_cast<double>(halfH_ + part.k0);
    const double a1 = static_cast<double>(halfW_ + part.k1), b1 = static_cast<double>(halfH_ + part.k1);
    if (!(a0 >= 1 && b0 >= 1 && WithinRange(part)) || !(ScaledRadius(part.k1) > 1)) return 0;
    const double px = px_, py = py_;
    // The point of the part's arc nearest P, on the outermost ellipse: at the foot of P when the
    // foot lies within the arc, else at the nearer end.
    const Foot& foot = FootOf();
    double c, s;
    if ((foot.u >= u0 && foot.u <= u1) || (foot.u + 2 * kPi >= u0 && foot.u + 2 * kPi <= u1)) {
      c = foot.c;
      s = foot.s;
    } else {
      const auto distance2 = [&](double c, double s) {
        const double dx = px - a1 * c, dy = py - b1 * s;
        return dx * dx + dy * dy;
      };
      const bool first = distance2(c0, s0) <= distance2(c1, s1);
      c = first ? c0 : c1;
      s = first ? s0 : s1;
    }
    double nx = px - a1 * c, ny = py - b1 * s;
    const double length = Norm(nx, ny);
    if (!(length > 0)) return 0;
    nx /= length;
    ny /= length;
    const bool narrow = u1 - u0 < 3;  // below half a turn, with a margin for the rounding
    const auto greatest = [&](double a, double b) {
      const double e = kRounding * (std::fabs(a) + std::fabs(b));
      if (!narrow || (-a * s0 + b * c0 >= -e && -a * s1 + b * c1 <= e)) return Norm(a, b);
      return std::max(a * c0 + b * s0, a * c1 + b * s1);
    };
    double most = std::max(greatest(nx * a0, ny * b0), greatest(nx * a1, ny * b1));
    if (filled_) most = std::max(most, 0.0);  // the spokes' centre
    // Where the box lies on one side of an axis, truncation moves n . V up only where n points
    // towards the centre on that axis; where it spans the axis, by |n| at most.
    const auto inwards = [](double n, double lo, double hi) {
      return lo >= 0 ? std::max(-n, 0.0) : hi <= 0 ? std::max(n, 0.0) : std::fabs(n);
    };
    const double truncation = inwards(nx, x0, x1) + inwards(ny, y0, y1);
    const double rounding = kRounding * (a1 + b1 + std::fabs(px) + std::fabs(py)) + kLeastRounding;
    return nx * px + ny * py - most - truncation - rounding;
  }

  // The point of the outermost ellipse nearest P, as its angle U in 0..2 pi and U's cosine and
  // sine: a few Newton steps on the derivative of the squared distance from the angle of P scaled
  // to the circle, which only aim the bound above (any direction bounds).
  struct Foot {
    double u, c, s;
    uint64_t call;
  };
  // Newton steps from the angle U towards a point of the ellipse of radii A, B where the
  // distance to (PX, PY) is least, on the derivative of its square: the angle reached.
  static double FootSteps(double a, double b, double px, double py, double u) {
    for (int i = 0; i < 8; ++i) {
      const double c = std::cos(u), s = std::sin(u);
      // g = d/du |P - E(u)|^2 / 2 and its derivative.
      const double g = px * a * s - py * b * c - (a - b) * (a + b) * s * c;
      const double dg = px * a * c + py * b * s - (a - b) * (a + b) * (c - s) * (c + s);
      if (!(dg > 0)) break;
      const double step = g / dg;
      u -= std::clamp(step, -0.5, 0.5);
      if (std::fabs(step) < kRounding) break;
    }
    return u;
  }
  const Foot& FootOf() {
    if (foot_.call == call_) return foot_;
    const double a = static_cast<double>(halfW_ + reach_), b = static_cast<double>(halfH_ + reach_);
    const double px = px_, py = py_;
    double u = FootSteps(a, b, px, py, std::atan2(a * py, b * px));
    if (!std::isfinite(u)) u = 0;
    u = std::fmod(u, 2 * kPi);
    if (u < 0) u += 2 * kPi;
    foot_ = {u, std::cos(u), std::sin(u), call_};
    return foot_;
  }

  // What DistanceToSegment answers for a point far from the spokes to vertices in the box
  // X0..X1 x Y0..Y1 beyond NEAR, the distance to their hull: the distance to a spoke's line where
  // the point lies across the spoke, else to the end it lies beyond, or kFarHit for an end kFarEnd
  // pixels or more away on an axis. A far point lies across only spokes near its perpendicular.
  // EVERYFAR tells whether every one answers kFarHit.
  double FarSpokesBound(double x0, double y0, double x1, double y1, double near, double rounding,
                        bool farFromEnds, bool& everyFar) const {
    const double x = px_, y = py_;
    const double dots[] = {x * x0 + y * y0, x * x1 + y * y0, x * x1 + y * y1, x * x0 + y * y1};
    const double maxDot = *std::max_element(dots, dots + 4), minDot = *std::min_element(dots, dots + 4);
    const double maxLen2 = std::max(x0 * x0, x1 * x1) + std::max(y0 * y0, y1 * y1);
    const double nx = std::max({x0, -x1, 0.0}), ny = std::max({y0, -y1, 0.0});
    const double minLen2 = nx * nx + ny * ny;
    const double slack = kCancelRounding * (x * x + y * y + maxLen2) + 1;
    const double length = Norm(x, y);
    double bound = std::numeric_limits<double>::infinity();
    const bool farFromCentre = std::max({std::fabs(x), std::fabs(y)}) >= kFarEnd;
    // No spoke to the centre itself, none across, and only far ends the point lies beyond.
    everyFar = minLen2 > 0 && (minDot >= slack || farFromCentre) &&
               !(maxDot > -slack && minDot < maxLen2 + slack) && (maxDot <= minLen2 - slack || farFromEnds);
    // Beyond the centre end of some spoke.
    if (minDot < slack) bound = std::min(bound, farFromCentre ? kFarHit : length);
    // Across some spoke to V, at sqrt(|P|^2 - (P.V / |V|)^2) from it, where
    // 0 <= P.V / |V| <= min(|V|, max P.V / min |V|).
    if (maxDot > -slack && minDot < maxLen2 + slack) {
      double reach2 = maxLen2;
      if (minLen2 > 0) reach2 = std::min(reach2, std::max(maxDot, 0.0) * std::max(maxDot, 0.0) / minLen2);
      const double across =
          std::sqrt(std::max(0.0, x * x + y * y - reach2)) - kRootRounding * (length + 1) - rounding;
      bound = std::min(bound, std::max(near, across));
    }
    // Beyond the vertex end of some spoke.
    if (maxDot > minLen2 - slack) bound = std::min(bound, farFromEnds ? kFarHit : near);
    return bound;
  }

  // For a part of polygons of 65,536 spokes whose box lies kFarEnd or more from the point outside
  // it, with BOUND and SPOKES as Bound has them: the box's corners stand for the spokes' vertices
  // there, and near the angle where the point passes from beyond the spokes' vertices to across
  // them, the spokes' own angles (SectorSpokesBound) tell, a bound that passes the part over
  // (passing_) where the box's does not. Fewer, shorter spokes (of smaller ellipses) move by their
  // truncation too far for that. Less a pixel beyond kExactHitDistance, where the search passes a
  // part within a pixel of the nearest so far: a part passed by it then holds no spoke nearer than
  // that. Kept out of Bound's own code, which every part takes.
  [[gnu::noinline]] void SectorPassing(const Part& part, const PartBox& box, double bound, double rounding,
                                       double spokes) {
    if (Passed(std::max(bound, spokes))) return;
    double pass = SectorSpokesBound(part, box, bound, rounding, true);
    if (pass > kExactHitDistance) pass -= 1;
    passing_ = pass;  // taken as a float, rounded down
  }

  // What the spokes of a filled part answer, from their angles rather than from the corners of
  // the part's box, which stand for vertices along the whole arc: where a point outside passes
  // from beyond the spokes' vertices (kFarHit, far out) to across them, the box of a part of some
  // hundred spokes a turn's fraction wide holds both, and its bound lies some hundred thousand
  // pixels below the distance across. For the vertex W = (a cos t, b sin t) at offset k (radii
  // a, b) and angle t of the part's arc U0..U1, before truncation:
  //   P . W and g = P . W - |W|^2 (the point lies beyond the vertex where it is above 0, across
  //   where it is 0 or less and P . W is 0 or more, beyond the centre where P . W is below 0)
  //   are smooth in t, within their second derivatives' bounds times (U1 - U0)^2 / 8 of the line
  //   through their values at the arc's ends; P . W is linear in k and g concave (its second
  //   derivative in k is -2), so that their least values over the offsets lie at the first or
  //   last, and g's greatest within (k1 - k0)^2 / 4 of theirs.
  //   P x W is linear in k, and between two of its zeros in t (half a turn apart) |P x W| is
  //   concave: where it keeps its sign at the four corners of an arc narrower than that, its
  //   least magnitude is at one of them.
  //   |W|^2 = (a^2 + b^2) / 2 + (a^2 - b^2) cos(2 t) / 2 grows with k.
  // Truncation towards zero moves the vertex V by less than a pixel on each axis, which moves
  // P . V by less than |px| + |py|, g by less than that and 2 (a + b) + 2, and P x V by less than
  // |px| + |py|, and |V| is no more than |W|. Across a spoke the answer is |P x V| / |V|, and
  // since 0 <= P . V <= |V|^2 there, also at least sqrt(|P|^2 - |V|^2). Beyond the vertex it is
  // kFarHit where the part's box lies kFarEnd or more from the point on an axis, else at least
  // NEAR; beyond the centre it is the distance to it, or kFarHit kFarEnd or more out on an axis.
  double SectorSpokesBound(const Part& part, const PartBox& box, double near, double rounding,
                           bool farFromEnds) const {
    const double a0 = static_cast<double>(halfW_ + part.k0), b0 = static_cast<double>(halfH_ + part.k0);
    const double a1 = static_cast<double>(halfW_ + part.k1), b1 = static_cast<double>(halfH_ + part.k1);
    const Arc& arc = box.arc;
    const double width = arc.u1 - arc.u0;
    if (!(a0 >= 1 && b0 >= 1 && WithinRange(part)) || !(width < 1)) return 0;
    const double px = px_, py = py_, sides = std::fabs(px) + std::fabs(py);
    const double scale = sides + a1 + b1;
    // The rounding of the products, and the cosines of the arc's ends (kTurnedRounding) times them.
    const double margin = kRounding * scale * scale + 1;
    double dotLo = std::numeric_limits<double>::infinity(), dotHi = -dotLo, gLo = dotLo, gHi = -dotLo;
    double crossLo = dotLo, crossHi = -dotLo;
    for (const double k : {0.0, 1.0}) {
      const double a = k == 0 ? a0 : a1, b = k == 0 ? b0 : b1;
      for (const bool end : {false, true}) {
        const double wx = a * (end ? arc.c1 : arc.c0), wy = b * (end ? arc.s1 : arc.s0);
        const double dot = px * wx + py * wy, g = dot - (wx * wx + wy * wy), cross = px * wy - py * wx;
        dotLo = std::min(dotLo, dot);
        dotHi = std::max(dotHi, dot);
        gLo = std::min(gLo, g);
        gHi = std::max(gHi, g);
        crossLo = std::min(crossLo, cross);
        crossHi = std::max(crossHi, cross);
      }
    }
    const double bend = width * width / 8;
    const double bendDot = (std::fabs(px) * a1 + std::fabs(py) * b1) * bend;
    const double bendG = bendDot + 2 * std::fabs(static_cast<double>(halfW_ - halfH_)) * (a1 + b1) * bend;
    const double offsets = static_cast<double>(part.k1 - part.k0);
    const double truncDot = 1.001 * sides, truncG = 1.001 * (sides + 2 * (a1 + b1)) + 3;
    dotLo -= bendDot + truncDot + margin;
    dotHi += bendDot + truncDot + margin;
    gLo -= bendG + truncG + margin;
    gHi += bendG + offsets * offsets / 4 + truncG + margin;
    const double length = Norm(px, py);
    const bool farFromCentre = std::max(std::fabs(px), std::fabs(py)) >= kFarEnd;
    const bool centre = box.x0 <= 0 && box.x1 >= 0 && box.y0 <= 0 && box.y1 >= 0;  // a vertex at it
    const bool beyondCentre = dotLo < 0, across = dotHi >= 0 && gLo <= 0, beyondVertex = gHi > 0;
    double bound = std::numeric_limits<double>::infinity();
    if (centre) bound = length - rounding;
    if (beyondCentre) bound = std::min(bound, farFromCentre ? kFarHit : length - rounding);
    if (beyondVertex) bound = std::min(bound, farFromEnds ? kFarHit : near);
    if (across) {
      // The greatest |W|^2 over the arc, at the last offset.
      double cosLo, cosHi;
      TrigRange(2 * arc.u0, 2 * arc.u1, 0, (arc.c0 - arc.s0) * (arc.c0 + arc.s0),
                (arc.c1 - arc.s1) * (arc.c1 + arc.s1), cosLo, cosHi, 4 * kTurnedRounding);
      const double d1 = (a1 - b1) * (a1 + b1) / 2;
      const double most2 =
          (a1 * a1 + b1 * b1) / 2 + (d1 >= 0 ? d1 * cosHi : d1 * cosLo) + kRounding * (a1 * a1 + b1 * b1) + 1;
      const double rest = length * length - most2 - kRounding * length * length;
      const double fromLength = rest > 0 ? std::sqrt(rest) : 0;
      const double crossMargin = kRounding * scale * scale + 1;
      const double leastCross = crossLo > crossMargin    ? crossLo - crossMargin
                                : crossHi < -crossMargin ? -crossHi - crossMargin
                                                         : 0;
      const double fromCross = std::max(leastCross - truncDot, 0.0) / std::sqrt(most2);
      bound = std::min(
          bound, std::max(fromLength, fromCross) * (1 - kRounding) - kRootRounding * (length + 1) - rounding);
    }
    return bound < std::numeric_limits<double>::infinity() ? std::max(bound, 0.0) : 0;
  }

  // Whether the part is a few spokes of a filled ellipse over several offsets that all share
  // their angles: then each spoke's vertices over the offsets lie on one segment but for their
  // truncation, and the part is taken apart spoke by spoke before its offsets are.
  bool FewSharedSpokes(const Part& part, int64_t& j0, int64_t& j1) const {
    const int64_t n = Count(part.k0);
    if (!filled_ || part.k0 == part.k1 || Count(part.k1) != n) return false;
    j0 = FirstSegment(part.p, part.m, n);
    j1 = FirstSegment(part.p + 1, part.m, n) - 1;
    return j1 >= j0 && j1 - j0 < kLeafSegments;
  }

  // For such a part of one spoke, with positive radii below the 32-bit range: its SpokeBound,
  // which lies within the part's box, its ellipses and its tangents as well.
  bool OneSpokeBound(const Part& part, double guess[2], double& bound) {
    int64_t j0, j1;
    if (!FewSharedSpokes(part, j0, j1) || j1 != j0) return false;
    if (!(halfW_ + part.k0 >= 1 && halfH_ + part.k0 >= 1 && WithinRange(part))) return false;
    const double size = std::max({std::fabs(double(px_)), std::fabs(double(py_)), double(halfW_ + part.k1),
                                  double(halfH_ + part.k1)}) +
                        2;
    guess[0] = AlongRay(part.k0 + (part.k1 - part.k0) / 2);
    bound = SpokeBound(Count(part.k0), j0 + 1, part.k0, part.k1, kRounding * size + kLeastRounding, guess[1]);
    return true;
  }

  // The first offset of K0..K1 whose ellipse holds the point where it lies outside the first and
  // inside the last (radii positive), else K0: the scaled radius falls as the offset grows.
  int32_t BandOffset(int32_t k0, int32_t k1) const {
    if (!(halfW_ + k0 >= 1 && halfH_ + k0 >= 1) || !(ScaledRadius(k0) > 1 && ScaledRadius(k1) <= 1)) return k0;
    while (k1 - k0 > 1) {
      const int32_t mid = k0 + (k1 - k0) / 2;
      (ScaledRadius(mid) > 1 ? k0 : k1) = mid;
    }
    return k1;
  }

  // Where the offsets K0..K1 of a filled part are split: in halves, but for a point outside them
  // (positive radii) after the last offset whose ellipse lies the nearest so far or more inside it
  // by the nested bound, (s - 1) min(a, b) for the point's scaled radius s, which falls as the
  // offset grows: those are passed at once, and the few outermost, which a point just outside a
  // small ellipse lies nearest, are taken apart alone, rather than by halving every part about it.
  int32_t NearerOffsets(const Part& part) const {
    const int32_t half = part.k0 + (part.k1 - part.k0) / 2;
    // What the nested bound must reach to pass, with room for its margins.
    const double scale = std::fabs(double(px_)) + std::fabs(double(py_)) + double(halfW_ + halfH_) + 2;
    const double need = static_cast<double>(PassedFrom()) + kCancelRounding * scale;
    const auto passes = [&](int32_t k) {
      return (ScaledRadius(k) - 1) * static_cast<double>(std::min(halfW_, halfH_) + k) >= need;
    };
    if (!(halfW_ + part.k0 >= 1 && halfH_ + part.k0 >= 1) || !(ScaledRadius(part.k1) > 1) || !passes(part.k0) ||
        passes(part.k1))
      return half;
    int32_t lo = part.k0, hi = part.k1;  // passes(lo), not passes(hi)
    while (hi - lo > 1) {
      const int32_t mid = lo + (hi - lo) / 2;
      (passes(mid) ? lo : hi) = mid;
    }
    return lo;
  }

  // The part of the turn that holds spoke J of N alone.
  static Part SpokePart(int32_t k0, int32_t k1, int64_t j, int64_t n) {
    int32_t m = 0;
    while ((int64_t(1) << m) < n) ++m;
    return Part{k0, k1, static_cast<int64_t>((static_cast<Wide>(j) << m) / n), m};
  }

  // A distance no spoke to vertex I of N comes nearer than over the offsets K0..K1 (positive
  // radii below the 32-bit range), and in HULL the distance to the hull of the spokes. Before
  // truncation the vertex runs along the segment S from A0 = (c rx0, s ry0) to A1 = (c rx1, s ry1),
  // c and s the cosine and sine Vertex takes; truncation towards zero moves it by less than a
  // pixel on each axis, towards the centre, within the box T. So every vertex lies in
  // W = S + T and every spoke in the hull of W and the centre, whose extent along a unit
  // vector u is max(0, max(u . A0, u . A1) + max over T of u . t): the point lies at least
  // u . P less that from it. Which of DistanceToSegment's cases can occur follows from P . V and
  // |V|^2 over W: the first is linear, and P . V - |V|^2 is concave, so their least values lie at
  // W's corners; for a spoke across the point it is the distance to its line, for an end beyond
  // it the distance to that end or kFarHit.
  double SpokeBound(int64_t n, int64_t i, int32_t k0, int32_t k1, double rounding, double& hull) const {
    CountWork();
    double c, s;
    CosSin(2 * kPi * static_cast<double>(i) / static_cast<double>(n), c, s);
    const double rx0 = static_cast<double>(halfW_ + k0), rx1 = static_cast<double>(halfW_ + k1);
    const double ry0 = static_cast<double>(halfH_ + k0), ry1 = static_cast<double>(halfH_ + k1);
    // The products round by an ulp of the radius at most.
    const double e = kRounding * (rx1 + ry1) + kLeastRounding;
    const double tx0 = c >= 0 ? -1 - e : -e, tx1 = c >= 0 ? e : 1 + e;
    const double ty0 = s >= 0 ? -1 - e : -e, ty1 = s >= 0 ? e : 1 + e;
    const double a0x = c * rx0, a0y = s * ry0, a1x = c * rx1, a1y = s * ry1;
    const double x = px_, y = py_;
    double minDot = std::numeric_limits<double>::infinity(), maxDot = -minDot, maxLen2 = 0, minExcess = minDot;
    const double ends[2][2] = {{a0x, a0y}, {a1x, a1y}};
    for (const auto& end : ends)
      for (const double tx : {tx0, tx1})
        for (const double ty : {ty0, ty1}) {
          const double vx = end[0] + tx, vy = end[1] + ty;
          const double dot = x * vx + y * vy, len2 = vx * vx + vy * vy;
          minDot = std::min(minDot, dot);
          maxDot = std::max(maxDot, dot);
          maxLen2 = std::max(maxLen2, len2);
          minExcess = std::min(minExcess, dot - len2);
        }
    const double xlo = std::min(a0x, a1x) + tx0, xhi = std::max(a0x, a1x) + tx1;
    const double ylo = std::min(a0y, a1y) + ty0, yhi = std::max(a0y, a1y) + ty1;
    hull = SpokeHullDistance(x, y, a0x, a0y, a1x, a1y, tx0, tx1, ty0, ty1);
    const double near = hull - rounding;
    const double nx = std::max({xlo, -xhi, 0.0}), ny = std::max({ylo, -yhi, 0.0});
    const double minLen2 = nx * nx + ny * ny;
    const double slack = kCancelRounding * (x * x + y * y + maxLen2) + 1;
    const double length = Norm(x, y);
    // Past kFarHit where the point can only lie across the spokes.
    double bound = std::numeric_limits<double>::infinity();
    // A vertex at the centre measures the distance to it.
    if (minLen2 == 0) bound = std::min(bound, length - rounding);
    // Beyond the centre end.
    if (minDot < slack)
      bound = std::min(bound, std::max(std::fabs(x), std::fabs(y)) >= kFarEnd ? kFarHit : length - rounding);
    // Across, at sqrt(|P|^2 - (P.V / |V|)^2) from the line, where P.V / |V| <= min(|V|, max P.V / min |V|).
    if (maxDot > -slack && minExcess < slack) {
      double reach2 = maxLen2;
      if (minLen2 > 0) reach2 = std::min(reach2, std::max(maxDot, 0.0) * std::max(maxDot, 0.0) / minLen2);
      const double across =
          std::sqrt(std::max(0.0, x * x + y * y - reach2)) - kRootRounding * (length + 1) - rounding;
      bound = std::min(bound, std::max(near, across));
    }
    // Beyond the vertex end.
    if (maxDot - minLen2 > -slack) {
      const double gx = std::max({xlo - x, x - xhi, 0.0}), gy = std::max({ylo - y, y - yhi, 0.0});
      bound = std::min(bound, std::max(gx, gy) >= kFarEnd ? kFarHit : near);
    }
    return bound < std::numeric_limits<double>::infinity() ? bound : 0;  // one case holds, but for NaN
  }

  // A lower bound of the distance from P to the hull of the centre and S + T (as above), from
  // the extents along two directions: from the nearest point of the triangle of the centre, A0
  // and A1, and square to the ray from the centre through the corner of W that turns farthest
  // towards the point, where that triangle's nearest side is a spoke's. Any direction bounds it;
  // these make the bound the distance itself but for a fraction of a pixel.
  static double SpokeHullDistance(double px, double py, double a0x, double a0y, double a1x, double a1y,
                                  double tx0, double tx1, double ty0, double ty1) {
    const auto extent = [&](double ux, double uy) {
      const double t = std::max(ux * tx0, ux * tx1) + std::max(uy * ty0, uy * ty1);
      return std::max(0.0, std::max(ux * a0x + uy * a0y, ux * a1x + uy * a1y) + t);
    };
    const auto along = [&](double ux, double uy) {
      const double norm = Norm(ux, uy);
      if (!(norm > 0)) return 0.0;
      return (ux * px + uy * py - extent(ux, uy)) / norm;
    };
    // The nearest point of each side of the triangle.
    double best2 = std::numeric_limits<double>::infinity(), fx = 0, fy = 0;
    int side = -1;
    const double sides[3][4] = {{0, 0, a0x, a0y}, {a0x, a0y, a1x, a1y}, {a1x, a1y, 0, 0}};
    for (int k = 0; k < 3; ++k) {
      const double bx = sides[k][0], by = sides[k][1], ex = sides[k][2] - bx, ey = sides[k][3] - by;
      const double len = ex * ex + ey * ey;
      const double t = len > 0 ? std::clamp(((px - bx) * ex + (py - by) * ey) / len, 0.0, 1.0) : 0.0;
      const double qx = bx + t * ex, qy = by + t * ey;
      const double d2 = (px - qx) * (px - qx) + (py - qy) * (py - qy);
      if (d2 < best2) {
        best2 = d2;
        fx = qx;
        fy = qy;
        side = k;
      }
    }
    const double c0 = a0x * py - a0y * px, c1 = (a1x - a0x) * (py - a0y) - (a1y - a0y) * (px - a0x),
                 c2 = -(a1x * py - a1y * px);
    if ((c0 > 0 && c1 > 0 && c2 > 0) || (c0 < 0 && c1 < 0 && c2 < 0)) return 0;  // within the triangle
    double bound = along(px - fx, py - fy);
    if (side != 1) {
      // Square to the spoke towards the point, through its corner turned farthest that way.
      const double ax = side == 0 ? a0x : a1x, ay = side == 0 ? a0y : a1y;
      const double turn = ax * py - ay * px >= 0 ? 1 : -1;  // the point's side of the ray
      const double nx = -ay * turn, ny = ax * turn;
      const double qx = ax + (nx >= 0 ? tx1 : tx0), qy = ay + (ny >= 0 ? ty1 : ty0);
      bound = std::max(bound, along(-qy * turn, qx * turn));
    }
    return std::max(bound, 0.0);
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

  // The bound of the part just bounded that passes it over but does not rank it, if any.
  void TakePassing(float& pass) {
    pass = FloatBelow(passing_);
    passing_ = 0;
  }

  bool Passed(double bound) const { return best_ == 0 || bound >= static_cast<double>(PassedFrom()); }
  // The bound from which a part is passed over: a part passed with a pixel to spare holds nothing
  // below best_ - 1 >= kExactHitDistance.
  int32_t PassedFrom() const { return best_ - (best_ > kExactHitDistance ? 1 : 0); }

  // A part waiting in the search, with its bound and what ranks it.
  struct Entry {
    double bound, guess[2];
    Part part;
    double pixel[2];   // the whole pixels of the bound and the first guess, which rank first
    bool far = false;  // the point lies kFarEnd or more from the part's box on an axis
    float pass = 0;    // a bound that passes the part over, but does not rank it, in the padding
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
  // The search's heap of parts, kept from call to call so that a call allocates nothing: one a
  // thread, so that a search must not start another on its thread while it runs (none calls out).
  static std::vector<Entry>& Heap() {
    static thread_local std::vector<Entry> heap;
    return heap;
  }

  // Best first: the part of the smallest bound is taken next, so that the nearest segments are
  // measured before the parts that only they would let pass over. Bounds are coarse (boxes on
  // whole pixels): of parts whose bounds fall in the same pixel the one of the nearer offset goes
  // first, then the narrower, which reaches segments soon where a great many parts are about as
  // near, then the nearer. Taken apart for filled ellipses, whose parts may also be passed over
  // by a bound that does not rank them, so that an outline's search does not test for it.
  template <bool Filled>
  void Search(const Part& whole) {
    std::vector<Entry>& heap = Heap();
    heap.clear();
    heap.push_back(Bounded<Filled>(whole));
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end());
      const Entry top = heap.back();
      heap.pop_back();
      if (Passed(top.bound)) break;  // and so is every part left
      if (Filled && Passed(top.pass)) continue;
      Take<Filled>(top);
    }
  }

  // The part of TOP, taken: measured where it holds few segments, else taken apart into parts
  // that are bounded and queued.
  template <bool Filled>
  void Take(const Entry& top) {
    const Part& part = top.part;
    if (top.far && !filled_ && oneCount_ && TakeFar(top)) return;
    if (part.k0 == part.k1 && MeasureLeaf(part)) return;
    if ((top.far || part.k1 - part.k0 >= kFewOffsets) && part.k0 < part.k1 && !filled_ && oneCount_ &&
        MeasureSharedChords(part))
      return;
    const int64_t slots = part.k0 >= part.k1 ? -1 : top.far ? FarSlots(part) : CentreSpokeSlots(part);
    if ((slots == 0 || slots == 1) && (filled_ || part.k1 - part.k0 < kFewOffsets)) {
      // Each offset's segment or two of such a part measured: of a few offsets of an outline,
      // and of all of a filled ellipse's, whose spokes the point lies across at distances the
      // bounds of a range of them do not tell apart (near their vertices' own lengths).
      for (int32_t k = part.k0; k <= part.k1 && best_ > 0; ++k) {
        const int64_t n = Count(k);
        const int64_t j0 = FirstSegment(part.p, part.m, n), j1 = FirstSegment(part.p + 1, part.m, n) - 1;
        if (j0 <= j1) Measure(k, j0, j1);
      }
      return;
    }
    if (TakeSharedSpokes<Filled>(part)) return;
    Split<Filled>(top, slots);
  }

  // The part bounded, ready to queue.
  template <bool Filled>
  Entry Bounded(const Part& part) {
    Entry entry{0, {0, 0}, part, {0, 0}};
    entry.bound = Bound(part, entry.guess, entry.far);
    if constexpr (Filled) TakePassing(entry.pass);
    entry.Rank();
    return entry;
  }
  // The entry queued, unless its bound passes it over.
  template <bool Filled>
  void Queue(const Entry& entry) {
    if (Passed(Filled ? std::max(entry.bound, double(entry.pass)) : entry.bound)) return;
    std::vector<Entry>& heap = Heap();
    heap.push_back(entry);
    std::push_heap(heap.begin(), heap.end());
  }
  template <bool Filled>
  void Push(const Part& part) {
    Queue<Filled>(Bounded<Filled>(part));
  }

  // A far part of an outline near an axis, or of chords whose vectors turn by a few pixels over a
  // scan's block: only the few chords its vectors' steps may bring across the point are left
  // (ScanFarChords, ScanFarBlocks). Or a far chord taken alone (as a scan leaves the few that
  // could lie across the point): done where it passes the point at every offset, as it mostly
  // does. Whether the part was taken so.
  bool TakeFar(const Entry& top) {
    const Part& part = top.part;
    if (Count(part.k0) >= kScanMinCount &&
        (AxisWithin(part, kScanAcross) || ChordsTurnWithin(part, kScanAcross)) &&
        (ScanFarChords(part, top) || ScanFarBlocks(top)))
      return true;
    return part.k0 < part.k1 && FarChordPasses(part);
  }
  // Chord J of the far part of FROM queued as a part of its own, as near as BOUND or FROM's
  // bound, GUESS ranking it.
  void QueueChord(const Entry& from, int64_t j, double bound, double guess) {
    Entry entry{std::max(from.bound, bound),
                {from.guess[0], guess},
                SpokePart(from.part.k0, from.part.k1, j, Count(from.part.k0)),
                {0, 0},
                true};
    entry.Rank();
    Queue<false>(entry);
  }

  // A part of one offset and a few segments, measured; or none. Whether the part was taken so.
  bool MeasureLeaf(const Part& part) {
    const int64_t n = Count(part.k0);
    const int64_t j0 = FirstSegment(part.p, part.m, n), j1 = FirstSegment(part.p + 1, part.m, n) - 1;
    if (j1 < j0) return true;
    if (j1 - j0 >= kLeafSegments && part.m < kMaxDepth) return false;
    Measure(part.k0, j0, j1);
    return true;
  }

  // A few chords shared by several offsets, far from the point, where the truncation of their
  // ends decides whether the point lies across them, or by many, whose arc lies farther out than
  // the chords (by their sagitta, thousands of pixels on the largest figures) than the offsets
  // lie apart: each is bounded over its offsets at once, by its own line. Whether the part was
  // taken so.
  bool MeasureSharedChords(const Part& part) {
    const int64_t n = Count(part.k0);
    const int64_t j0 = FirstSegment(part.p, part.m, n), j1 = FirstSegment(part.p + 1, part.m, n) - 1;
    if (j1 < j0) return true;
    if (j1 - j0 >= kLeafSegments) return false;
    Chord chord(n, j0);
    for (int64_t j = j0; j <= j1 && best_ > 0; ++j) {
      if (j > j0) chord.Next(n);
      MeasureChord(chord, part.k0, part.k1, ChordBound(chord, part.k0, part.k1));
    }
    return true;
  }

  // A filled part of a few spokes shared by its offsets (FewSharedSpokes): each spoke its own
  // part, and the nearest taken at once, where many parts are about as near as these and a spoke
  // measured soon lets them pass. Whether the part was taken so.
  template <bool Filled>
  bool TakeSharedSpokes(const Part& part) {
    int64_t j0, j1;
    if (!FewSharedSpokes(part, j0, j1)) return false;
    if (j1 == j0) {
      TakeSpoke<Filled>(part, j0);
      return true;
    }
    Entry nearest{};
    int64_t nearestSpoke = -1;
    for (int64_t j = j0; j <= j1; ++j) {
      const Entry entry = Bounded<Filled>(SpokePart(part.k0, part.k1, j, Count(part.k0)));
      if (nearestSpoke < 0 || entry.bound < nearest.bound) {
        if (nearestSpoke >= 0) Queue<Filled>(nearest);
        nearest = entry;
        nearestSpoke = j;
      } else {
        Queue<Filled>(entry);
      }
    }
    if (!Passed(std::max(nearest.bound, double(nearest.pass)))) TakeSpoke<Filled>(nearest.part, nearestSpoke);
    return true;
  }
  // The outermost and innermost offsets of one spoke J are those nearest a point outside or
  // inside the ellipses, and the first whose ellipse holds it those nearest a point in the pen's
  // band: measured, the offsets between them are bounded as parts.
  template <bool Filled>
  void TakeSpoke(const Part& part, int64_t j) {
    Measure(part.k0, j, j);
    Measure(part.k1, j, j);
    const int32_t band = BandOffset(part.k0, part.k1);
    if (band > part.k0 && band < part.k1) {
      Measure(band, j, j);
      if (band - part.k0 >= 2) Push<Filled>(Part{part.k0 + 1, band - 1, part.p, part.m});
      if (part.k1 - band >= 2) Push<Filled>(Part{band + 1, part.k1 - 1, part.p, part.m});
    } else if (part.k1 - part.k0 >= 2) {
      Push<Filled>(Part{part.k0 + 1, part.k1 - 1, part.p, part.m});
    }
  }

  // The part of TOP split in two, each half bounded and queued: its offsets, where they span
  // more than the part's arc, or where the part holds few segments of the polygon of the most (a
  // leaf for each offset), or at most one of the polygon of the fewest, as a narrower range of
  // the turn would not narrow the bound; else its range of the turn. Far parts of many segments
  // whose offsets differ in count (SLOTS of the most, FarSlots) are split along the turn, but for
  // a filled ellipse's whose offsets span more than their arc.
  template <bool Filled>
  void Split(const Entry& top, int64_t slots) {
    const Part& part = top.part;
    Part a = part, b = part;
    const double radius = static_cast<double>(std::max(halfW_, halfH_) + part.k1);
    const double arc = std::ldexp(2 * kPi * std::fabs(radius), -part.m);
    const int64_t n0 = Count(part.k0), n1 = Count(part.k1);
    const bool alongTurn = slots > 1 && !(filled_ && 2.0 * (part.k1 - part.k0) > arc);
    if (part.k0 < part.k1 && !alongTurn &&
        (2.0 * (part.k1 - part.k0) > arc || part.m >= kMaxDepth ||
         FirstSegment(part.p + 1, part.m, n1) - FirstSegment(part.p, part.m, n1) <= kLeafSegments ||
         FirstSegment(part.p + 1, part.m, n0) - FirstSegment(part.p, part.m, n0) <= 1)) {
      if (!filled_ && ScaledRadius(part.k0) < 1 &&
          FirstSegment(part.p + 1, part.m, n1) - FirstSegment(part.p, part.m, n1) <= kLeafSegments)
        return PeelInnerOffsets(top);
      int32_t mid = part.k0 + (part.k1 - part.k0) / 2;
      if constexpr (Filled) mid = NearerOffsets(part);
      a.k1 = mid;
      b.k0 = mid + 1;
    } else {
      a.p = 2 * part.p;
      b.p = 2 * part.p + 1;
      a.m = b.m = part.m + 1;
    }
    // The parts of a far part near an axis: shown to pass the point at once, or else bounded
    // by their box and their parent's bound (which holds for them too), for less than a bound
    // of their own would cost where such parts are taken apart by the hundred.
    const bool nearAxis = top.far && oneCount_ && !filled_ && top.bound + arc < kFarHit - 1;
    for (const Part& child : {a, b}) {
      double box = 0;
      if (nearAxis && NearAxis(child)) {
        if (FarChordsPass(child, box)) continue;
        if (box > 0) {
          Entry entry{
              std::min(std::max(top.bound, box), kFarHit), {top.guess[0], top.guess[1]}, child, {0, 0}, true};
          entry.Rank();
          Queue<Filled>(entry);
          continue;
        }
      }
      Push<Filled>(child);
    }
  }

  // An outline's part of a few segments an offset, the point inside every offset's ellipse: the
  // innermost offset (whose bound the part's is), and the next where the offsets' bounds, about a
  // pixel apart, would not pass them either, are measured at once and the rest bounded as one
  // part, where halving would bound part after part down to them.
  void PeelInnerOffsets(const Entry& top) {
    const Part& part = top.part;
    const double below = static_cast<double>(PassedFrom()) - top.bound;
    const int32_t peeled = below > 2 ? static_cast<int32_t>(std::min<double>(kPeeled, below - 1)) : 1;
    const int32_t last = std::min(part.k1, part.k0 + peeled - 1);
    for (int32_t k = part.k0; k <= last && best_ > 0; ++k) {
      const int64_t n = Count(k);
      Measure(k, FirstSegment(part.p, part.m, n), FirstSegment(part.p + 1, part.m, n) - 1);
    }
    if (last == part.k1) return;
    Part rest = part;
    rest.k0 = last + 1;
    Push<false>(rest);
  }

  // For a part whose offsets have different counts, with the point outside it and kFarEnd or
  // more from it on an axis: how many segments of the polygon of the most it holds, else -1.
  // There the segments answer kFarHit unless the point lies across one, which the proofs of
  // ChordsPassPoint and FarSpokesBound tell a narrow range of the turn at a time over all the
  // offsets (their vertices move by less than a segment's turn from offset to offset), where
  // offset by offset every segment of a wider range would be measured: such parts are split
  // along the turn down to a segment of each offset. Those left hold the few segments across
  // which the point may lie (near the ends of a long narrow ellipse, where they turn fast).
  int64_t FarSlots(const Part& part) const {
    const int64_t slots = DifferingSlots(part);
    return slots >= 0 && ScaledRadius(part.k1) > 1 ? slots : -1;
  }

  // For a part whose offsets differ in count, with positive radii, that may yet be split along
  // the turn: how many segments of the polygon of the most it holds, else -1.
  int64_t DifferingSlots(const Part& part) const {
    const int64_t n1 = Count(part.k1);
    if (part.m >= kMaxDepth || Count(part.k0) == n1 || !(halfW_ + part.k0 >= 1 && halfH_ + part.k0 >= 1))
      return -1;
    // A filled part's bound takes its spokes' vertices up to a spoke's turn of the polygon of the
    // fewest past the end of its range: where that is a much longer turn than the most's (a
    // narrow ellipse under a wider pen), the offsets are split first, into ranges of nearer counts.
    if (filled_ && n1 > 2 * Count(part.k0)) return -1;
    return FirstSegment(part.p + 1, part.m, n1) - FirstSegment(part.p, part.m, n1);
  }

  // For a part of a flat filled ellipse (one radius 8 times the other or more) whose offsets
  // differ in count, with the point inside the outermost ellipse or beside the middle half of
  // its longer axis: how many spokes of the polygon of the most it holds, else -1. Near the
  // centre of a flat filled ellipse the spokes nearest the point's direction pass within a few
  // pixels of it at every offset, each offset's at its own angles, far apart along the longer
  // axis, and a part's bound over the offsets does not tell them apart: such parts are split
  // along the turn down to a spoke or two of each offset, which are measured, instead of offset
  // by offset, each offset's part bounded and its spokes measured to the last. Beside the middle
  // the point lies in the wide gap between two such spokes, which narrow parts' boxes show.
  // Past the ends, where each offset's spokes nearest the point lie a pixel apart, the offsets
  // are split first.
  int64_t CentreSpokeSlots(const Part& part) const {
    if (!filled_ || std::max(halfW_, halfH_) < 8 * std::min(halfW_, halfH_)) return -1;
    const int64_t slots = DifferingSlots(part);
    if (slots < 0) return -1;
    if (ScaledRadius(part.k1) < 1) return slots;
    const bool wide = halfW_ > halfH_;
    const double along = std::fabs(static_cast<double>(wide ? px_ : py_));
    return along < 0.5 * static_cast<double>(std::max(halfW_, halfH_)) ? slots : -1;
  }

  // The far part of TOP, of up to kScanWide chords of polygons of kMaxOutlineVertices vertices,
  // within a quarter turn, taken block by block, each scanned (ScanFarChords) or else bounded and
  // queued, rather than halved level by level, each half bounded. Near the centre of an oval,
  // (P - A) . e of a chord from A along e turns with (a^2 - b^2) h sin(2 t) / 2 (radii a, b, h the
  // chords' turn), and the truncation of its ends, a pixel on each axis, moves it by some
  // 2 max(a, b): within some ZONE of an axis the point may lie across chords, and every block there
  // is scanned in the end. So only where the zone holds the part's angle, the point lies near
  // enough the centre that its own terms (|P| max(a, b)) move the products by less than a quarter
  // of their turn over the part, the part's halves could not be passed (they lie within its arc of
  // its bound, below the nearest so far), and the oval is not so nearly round that the point lies
  // across chords all round (a zone of more than kWideZone). Whether the part was taken so.
  bool ScanFarBlocks(const Entry& top) {
    const Part& part = top.part;
    const double bound = top.bound;
    const int64_t n = Count(part.k0);
    const int64_t count = FirstSegment(part.p + 1, part.m, n) - FirstSegment(part.p, part.m, n);
    if (n != kMaxOutlineVertices || count <= kScanBlock || count > kScanWide || !FarChordsPassable(part))
      return false;
    const double a = static_cast<double>(halfW_ + part.k0), b = static_cast<double>(halfH_ + part.k0);
    const double h = 2 * kPi / static_cast<double>(n), angle = h * static_cast<double>(count);
    const double arc = std::ldexp(2 * kPi * std::max(a, b), -part.m);
    const double spread = std::fabs((a - b) * (a + b));
    const double zone = 4 * std::max(a, b) / (spread * h);
    const double centre = std::fabs(static_cast<double>(px_)) + std::fabs(static_cast<double>(py_));
    if (!(bound + arc < PassedFrom() && zone >= angle && zone < kWideZone &&
          centre * std::max(a, b) < 0.25 * spread * angle))
      return false;
    const auto blocks = [&](const auto& self, const Part& p) -> void {
      if (FirstSegment(p.p + 1, p.m, n) - FirstSegment(p.p, p.m, n) > kScanBlock) {
        self(self, Part{p.k0, p.k1, 2 * p.p, p.m + 1});
        self(self, Part{p.k0, p.k1, 2 * p.p + 1, p.m + 1});
      } else if (!ScanFarChords(p, top)) {
        Push<false>(p);
      }
    };
    blocks(blocks, part);
    return true;
  }

  // Whether the part lies near an axis, where its chords' vectors are a few pixels across it at
  // most: within an angle d of it (a multiple of a quarter turn), where they are some
  // 2 r sin(pi / n) sin(d) < 2 r (pi / n) d across, less than ACROSS.
  bool NearAxis(const Part& part) const { return AxisWithin(part, 4); }
  // Whether the chords' vectors of the part's polygons turn by less than ACROSS pixels over
  // kScanBlock chords: some 2 r sin(pi / n) times their angle (outlines up to some millions of
  // pixels, whose chords are some hundred pixels long).
  bool ChordsTurnWithin(const Part& part, double across) const {
    const double r = static_cast<double>(std::max(halfW_, halfH_) + part.k1);
    const double h = 2 * kPi / static_cast<double>(Count(part.k0));
    return r * h * h * static_cast<double>(kScanBlock) < across;
  }
  bool AxisWithin(const Part& part, double across) const {
    const double quarter = kPi / 2, scale = 1 / static_cast<double>(int64_t(1) << part.m);
    const double t0 = 2 * kPi * static_cast<double>(part.p) * scale;
    const double t1 = 2 * kPi * static_cast<double>(part.p + 1) * scale;
    const double axis = std::round((t0 + t1) / 2 / quarter);
    const double d = std::max(std::fabs(t0 - axis * quarter), std::fabs(t1 - axis * quarter));
    const double r = static_cast<double>(std::max(halfW_, halfH_) + part.k1);
    return 2 * r * (kPi / static_cast<double>(Count(part.k0))) * d < across;
  }

  // Whether the part's chords are formed at one count of vertices, with positive radii below the
  // 32-bit range, within a quarter turn: their cosines and sines are then monotone over the part,
  // and its vertices and chords' vectors lie between those of its ends.
  bool FarChordsPassable(const Part& part) const {
    if (filled_ || !oneCount_) return false;
    if (!(halfW_ + part.k0 >= 1 && halfH_ + part.k0 >= 1 && WithinRange(part))) return false;
    const int64_t n = Count(part.k0);
    if (n < 8) return false;
    const int64_t i0 = FirstSegment(part.p, part.m, n), i1 = FirstSegment(part.p + 1, part.m, n);
    // No quarter turn q n / 4 strictly between the first vertex and the last (that of i1).
    const int64_t q = (4 * i0) / n + 1;
    return q * n >= 4 * i1;
  }

  // Whether every chord of the part answers kFarHit at every offset (FarChordsPassable): the
  // point lies kFarEnd or more from the box of their vertices on an axis, and beyond an end of
  // each chord by EveryChordVectorPasses. The box and the chords' vectors come from the
  // cosines and sines at the part's two ends, which bound those between; a vertex is that
  // times the radius, truncated, and a chord from angle t to t + h runs along
  // (-2 rx sin(h / 2) sin(t + h / 2), 2 ry sin(h / 2) cos(t + h / 2)), t + h / 2 within the part.
  // Cheaper than a part's bound, as a far part near an axis is taken apart to the few chords a
  // step of their vectors could bring across the point. Where they do not all pass, BOX is the
  // distance to the box of a part near an axis, else 0.
  bool FarChordsPass(const Part& part, double& box) {
    box = 0;
    if (!FarChordsPassable(part)) return false;
    CountWork();
    const int64_t n = Count(part.k0);
    const int64_t i0 = FirstSegment(part.p, part.m, n), i1 = FirstSegment(part.p + 1, part.m, n);
    if (i1 <= i0) return true;
    double c0, s0, c1, s1;
    CosSin(2 * kPi * static_cast<double>(i0) / static_cast<double>(n), c0, s0);
    CosSin(2 * kPi * static_cast<double>(i1) / static_cast<double>(n), c1, s1);
    // A cosine computed between lies within an ulp of those at the ends.
    const double clo = std::min(c0, c1) - kCosineRounding, chi = std::max(c0, c1) + kCosineRounding;
    const double slo = std::min(s0, s1) - kCosineRounding, shi = std::max(s0, s1) + kCosineRounding;
    const double rx0 = static_cast<double>(halfW_ + part.k0), rx1 = static_cast<double>(halfW_ + part.k1);
    const double ry0 = static_cast<double>(halfH_ + part.k0), ry1 = static_cast<double>(halfH_ + part.k1);
    const double e = kRounding * (rx1 + ry1) + kLeastRounding;  // the rounding of the products
    double xl, xh, yl, yh;
    IntervalProduct(clo, chi, rx0, rx1, xl, xh);
    IntervalProduct(slo, shi, ry0, ry1, yl, yh);
    const double x0 = static_cast<double>(FloorOf(xl - e)), x1 = static_cast<double>(CeilOf(xh + e));
    const double y0 = static_cast<double>(FloorOf(yl - e)), y1 = static_cast<double>(CeilOf(yh + e));
    const double px = px_, py = py_;
    if (std::max({x0 - px, px - x1, y0 - py, py - y1}) < kFarEnd) return false;
    const double half = HalfTurn(part.k0)[0];
    double dx0, dx1, dy0, dy1;
    IntervalProduct(-2 * half * rx1, -2 * half * rx0, slo, shi, dx0, dx1);
    IntervalProduct(2 * half * ry0, 2 * half * ry1, clo, chi, dy0, dy1);
    if (!EveryChordVectorPasses(x0, y0, x1, y1, dx0 - e, dx1 + e, dy0 - e, dy1 + e)) {
      // Near an axis (the chords' vectors less than two pixels across it), the distance to the
      // box, less the rounding of the measure.
      if (std::max(std::fabs(dx0), std::fabs(dx1)) < 2 || std::max(std::fabs(dy0), std::fabs(dy1)) < 2)
        box = Norm(std::max({x0 - px, px - x1, 0.0}), std::max({y0 - py, py - y1, 0.0})) * (1 - kRounding);
      return false;
    }
    return true;
  }

  static constexpr int32_t kFewOffsets = 8;        // offsets of a chord measured rather than bounded
  static constexpr int kMaxRigidRuns = 16;         // runs of a chord's offsets measured as such
  static constexpr int64_t kScanBlock = 256;       // the most chords a scan (and its table) takes
  static constexpr int32_t kPeeled = 3;            // the most offsets an inner leaf measures at once
  static constexpr int64_t kScanWide = 1024;       // the most chords of a far part ScanFarBlocks takes
  static constexpr double kWideZone = 4;           // radians: ovals nearer round are halved
  static constexpr int64_t kScanMinCount = 1024;   // polygons of fewer, longer chords are left to the proofs
  static constexpr int64_t kBeyondEndLeast = 256;  // chords of the smallest parts ChordsBeyondEnd takes
  static constexpr int64_t kMaxScanVectors = 64;   // whole vectors a far part's chords are told apart by
  static constexpr double kScanAcross = 16;        // how far across an axis, or by turning, those reach
  // cos(j h) and sin(j h) for the turns within a far part scanned chord by chord (ScanFarChords),
  // formed once for a count of vertices, with h = 2 pi / n. Those past the first power of two are
  // turned from the ones before by the cosine and sine of that power's turn, through a dozen
  // turns at most: some units in the last place, which the scan's margins (1e-12 of the radius)
  // hold many times over.
  struct TurnTable {
    int64_t n = 0;
    double c[kScanBlock + 8], s[kScanBlock + 8];
  };
  // The table for N vertices. The largest outlines' count is kept apart from the others: the
  // outlines of some 10^4 to 83,000 pixels have a count of their own, and one table for both
  // would be formed anew at every call that alternates between them. One pair a thread, as the
  // other caches: a search holds a reference to one while it scans.
  static const TurnTable& ScanTurns(int64_t n) {
    static thread_local TurnTable largest, other;
    TurnTable& table = n == kMaxOutlineVertices ? largest : other;
    if (table.n != n) FormTurns(table, n);
    return table;
  }
  static void FormTurns(TurnTable& table, int64_t n) {
    const double h = 2 * kPi / static_cast<double>(n);
    table.c[0] = 1;
    table.s[0] = 0;
    for (int64_t power = 1; power < kScanBlock + 8; power *= 2) {
      const double turn = h * static_cast<double>(power);
      const double tc = std::cos(turn), ts = std::sin(turn);
      for (int64_t j = power; j < std::min(2 * power, kScanBlock + 8); ++j) {
        const double c = table.c[j - power], s = table.s[j - power];
        table.c[j] = c * tc - s * ts;
        table.s[j] = s * tc + c * ts;
      }
    }
    table.n = n;
  }

  // What a scan of a far part's chords (ScanFarChords) shares: the part's first chord J0 and its
  // COUNT chords, the cosine and sine of its first vertex, turned by the table's for the others,
  // the radii of its first and last offset, the box of its vertices and the range of their
  // truncations, and the margins of the products formed from them.
  struct FarScan {
    const TurnTable* turns;
    int64_t j0, count;
    double c0, s0, cLast, sLast;
    double rx0, rx1, ry0, ry1, px, py;
    double e;  // how far a product of Vertex may lie from one formed here
    double clo, chi, slo, shi, x0, y0, x1, y1;
    double tx0, tx1, ty0, ty1;  // the truncation V - trunc(V) of the vertices on each axis
    double rounding;            // of the products (P - V) . e, and the distance between Vertex's and these
    // The cosine and sine of the part's vertex I.
    void Vertex(int64_t i, double& c, double& s) const {
      c = c0 * turns->c[i] - s0 * turns->s[i];
      s = s0 * turns->c[i] + c0 * turns->s[i];
    }
  };
  // A whole vector e = (FX, FY) a scan tries: whether (P - A) . e FALLS as the chords go on, the
  // truncation's least and greatest share of it, and |e|^2.
  struct ScanVector {
    double fx, fy, truncLo, truncHi, length2;
    bool falls;
  };

  // A far part of more than kLeafSegments and at most kScanBlock chords within a quarter turn
  // (FarChordsPassable), of polygons of kScanMinCount vertices or more, one count for every offset,
  // whose chords are told apart a whole vector at a time instead of by halving the part down to its
  // leaves. Near an axis, where the truncated vectors of the chords step by 0 or 1 pixel across it,
  // and about the chords square to the point's direction, where a step of a vector turns it past the
  // square, the proofs over a range of chords fail for every range that holds one of the few chords
  // such a step can bring across the point, and halving bounds some hundreds of parts to reach them.
  // Here, for each whole vector e that a chord of the part may have (EveryChordVectorPasses),
  // (P - V) . e over the vertices V is monotone along the part where its derivative along the arc,
  // R_x sin(t) e_x - R_y cos(t) e_y, keeps one sign, and linear in the offset but for the truncation
  // of V (less than a pixel towards zero on each axis): so the chords whose first end A may give
  // 0 <= (P - A) . e <= |e|^2 form a range, found by halving over the chords' vertices. Only a chord
  // in such a range whose own vector may be e (within a pixel, two across an axis, of its untruncated
  // one) may have the point across it, and is measured as a far leaf's chords are; every other
  // answers kFarHit, beyond an end kFarEnd or more away on an axis (the part's box lies so). The
  // cosines are those of the first vertex turned by the table's, a few units in the last place from
  // Vertex's (the table stays formed from call to call, ScanTurns). Whether the part was taken so:
  // each chord left is queued as a part of its own from FROM (QueueChord) with a bound (of the
  // box of its ends, and of the hull of the chord untruncated over the offsets) and the distance
  // it ranks by.
  bool ScanFarChords(const Part& part, const Entry& from) {
    FarScan scan;
    int64_t ix0, ix1, iy0, iy1;
    if (!FarScanOf(part, scan, ix0, ix1, iy0, iy1)) return false;
    CountWork((ix1 - ix0 + 1) * (iy1 - iy0 + 1));  // a bound of the part for each whole vector
    uint64_t marked[kScanBlock / 64] = {};
    for (int64_t ex = ix0; ex <= ix1; ++ex)
      for (int64_t ey = iy0; ey <= iy1; ++ey)
        if (!MarkChordsAcross(scan, ex, ey, marked)) return false;
    // The others answer kFarHit; these are queued, each with the distance of the box of its ends.
    for (int64_t word = 0; word < kScanBlock / 64; ++word) {
      for (uint64_t bits = marked[word]; bits != 0; bits &= bits - 1) {
        const int64_t i = word * 64 + __builtin_ctzll(bits);
        double hull = 0;
        const double bound = MarkedChordBound(scan, i, hull);
        if (!Passed(bound)) QueueChord(from, scan.j0 + i, bound, hull);
      }
    }
    return true;
  }

  // The scan of the part (ScanFarChords) into SCAN, and the whole vectors its chords may have,
  // IX0..IX1 by IY0..IY1; whether the part may be scanned so.
  bool FarScanOf(const Part& part, FarScan& scan, int64_t& ix0, int64_t& ix1, int64_t& iy0, int64_t& iy1) {
    if (!FarChordsPassable(part)) return false;
    const int64_t n = Count(part.k0);
    if (n < kScanMinCount) return false;
    scan.j0 = FirstSegment(part.p, part.m, n);
    scan.count = FirstSegment(part.p + 1, part.m, n) - scan.j0;
    if (scan.count > kScanBlock || scan.count <= kLeafSegments) return false;
    scan.turns = &ScanTurns(n);
    CosSin(2 * kPi * static_cast<double>(scan.j0) / static_cast<double>(n), scan.c0, scan.s0);
    const double rx0 = scan.rx0 = static_cast<double>(halfW_ + part.k0);
    const double rx1 = scan.rx1 = static_cast<double>(halfW_ + part.k1);
    const double ry0 = scan.ry0 = static_cast<double>(halfH_ + part.k0);
    const double ry1 = scan.ry1 = static_cast<double>(halfH_ + part.k1);
    const double px = scan.px = px_, py = scan.py = py_;
    const double e = scan.e = 2 * kTurnedRounding * std::max(rx1, ry1) + kLeastRounding;
    // The part's vertices and chords' vectors, between those of its first and last vertex.
    double c1, s1;
    scan.Vertex(scan.count, c1, s1);
    const double clo = scan.clo = std::min(scan.c0, c1) - kTurnedRounding;
    const double chi = scan.chi = std::max(scan.c0, c1) + kTurnedRounding;
    const double slo = scan.slo = std::min(scan.s0, s1) - kTurnedRounding;
    const double shi = scan.shi = std::max(scan.s0, s1) + kTurnedRounding;
    double xl, xh, yl, yh;
    IntervalProduct(clo, chi, rx0, rx1, xl, xh);
    IntervalProduct(slo, shi, ry0, ry1, yl, yh);
    const double x0 = scan.x0 = static_cast<double>(FloorOf(xl - e));
    const double x1 = scan.x1 = static_cast<double>(CeilOf(xh + e));
    const double y0 = scan.y0 = static_cast<double>(FloorOf(yl - e));
    const double y1 = scan.y1 = static_cast<double>(CeilOf(yh + e));
    if (std::max({x0 - px, px - x1, y0 - py, py - y1}) < kFarEnd) return false;
    const double half = HalfTurn(part.k0)[0];
    double dx0, dx1, dy0, dy1;
    IntervalProduct(-2 * half * rx1, -2 * half * rx0, slo, shi, dx0, dx1);
    IntervalProduct(2 * half * ry0, 2 * half * ry1, clo, chi, dy0, dy1);
    WholeVectors(x0, y0, x1, y1, dx0, dx1, dy0, dy1, e, ix0, ix1, iy0, iy1);
    if ((ix1 - ix0 + 1) * (iy1 - iy0 + 1) > kMaxScanVectors || (ix0 <= 0 && 0 <= ix1 && iy0 <= 0 && 0 <= iy1))
      return false;
    scan.tx0 = x0 >= 1 ? 0 : -1, scan.tx1 = x1 <= -1 ? 0 : 1;
    scan.ty0 = y0 >= 1 ? 0 : -1, scan.ty1 = y1 <= -1 ? 0 : 1;
    const double reach =
        std::max(std::fabs(px - x0), std::fabs(px - x1)) + std::max(std::fabs(py - y0), std::fabs(py - y1));
    scan.rounding = kRounding * reach + e;
    scan.Vertex(scan.count - 1, scan.cLast, scan.sLast);
    return true;
  }

  // Marks the chords of the scan that may lie across the point with the whole vector (EX, EY).
  // Whether (P - A) . e keeps to one side of monotone over the part, as the scan needs.
  bool MarkChordsAcross(const FarScan& scan, int64_t ex, int64_t ey, uint64_t* marked) const {
    ScanVector v;
    if (!ScanVectorOf(scan, ex, ey, v)) return false;
    // Mostly no chord of the part lies across for this vector: at its first or last chord the dot
    // products lie past on the side they go on to.
    double l0, h0, l1, h1;
    DotAt(scan, v, scan.c0, scan.s0, l0, h0);
    DotAt(scan, v, scan.cLast, scan.sLast, l1, h1);
    if (v.falls ? h0 < 0 || l1 > v.length2 : l0 > v.length2 || h1 < 0) return true;
    // Chords from..to - 1 may lie across: the first with lo <= |e|^2 (falling) or hi >= 0
    // (rising), and the first after it with the other past.
    const double ends[] = {l0, h0, l1, h1};
    const int64_t from = SeekChord(scan, v, ends, 0, false), to = SeekChord(scan, v, ends, from, true);
    for (int64_t i = from; i < to; ++i)
      if (!(marked[i / 64] >> (i % 64) & 1) && ChordVectorMayBe(scan, i, ex, ey))
        marked[i / 64] |= uint64_t(1) << (i % 64);
    return true;
  }

  // The whole vector (EX, EY) as a scan tries it, into V; whether the derivative of (P - V) . e
  // along the arc keeps its sign over the part.
  static bool ScanVectorOf(const FarScan& scan, int64_t ex, int64_t ey, ScanVector& v) {
    const double fx = static_cast<double>(ex), fy = static_cast<double>(ey);
    double ax, bx, ay, by;
    IntervalProduct(std::min(scan.rx0 * fx, scan.rx1 * fx), std::max(scan.rx0 * fx, scan.rx1 * fx), scan.slo,
                    scan.shi, ax, bx);
    IntervalProduct(std::min(scan.ry0 * fy, scan.ry1 * fy), std::max(scan.ry0 * fy, scan.ry1 * fy), scan.clo,
                    scan.chi, ay, by);
    const double dLo = ax - by, dHi = bx - ay,
                 dSlack = kCancelRounding * (std::fabs(dLo) + std::fabs(dHi)) + kRootRounding;
    if (!(dLo > dSlack || dHi < -dSlack)) return false;
    v.fx = fx;
    v.fy = fy;
    v.falls = dHi < 0;  // as the chords go on
    const double slack = scan.rounding * (std::fabs(fx) + std::fabs(fy)) + 1;
    v.truncLo = std::min(scan.tx0 * fx, scan.tx1 * fx) + std::min(scan.ty0 * fy, scan.ty1 * fy) - slack;
    v.truncHi = std::max(scan.tx0 * fx, scan.tx1 * fx) + std::max(scan.ty0 * fy, scan.ty1 * fy) + slack;
    v.length2 = fx * fx + fy * fy;
    return true;
  }

  // The least and greatest (P - A) . e at a first end A of cosine C and sine S, over the offsets.
  static void DotAt(const FarScan& scan, const ScanVector& v, double c, double s, double& lo, double& hi) {
    const double t0 = (scan.px - c * scan.rx0) * v.fx + (scan.py - s * scan.ry0) * v.fy,
                 t1 = (scan.px - c * scan.rx1) * v.fx + (scan.py - s * scan.ry1) * v.fy;
    lo = std::min(t0, t1) + v.truncLo;
    hi = std::max(t0, t1) + v.truncHi;
  }
  // Whether chord I has reached the range across (or, END, passed it).
  static bool Reached(const FarScan& scan, const ScanVector& v, int64_t i, bool end) {
    double c, s, l, h;
    scan.Vertex(i, c, s);
    DotAt(scan, v, c, s, l, h);
    return end ? (v.falls ? h < 0 : l > v.length2) : (v.falls ? l <= v.length2 : h >= 0);
  }
  // The first chord of FROM..count - 1 Reached, else count: sought from where the line through
  // the values at the first and last chord (ENDS, the least and greatest at each) meets its bound
  // (the values bend by less than a chord's step over the part), then by halving; the chords
  // before the one found, or from it on, lie past by the value there, the values being monotone.
  static int64_t SeekChord(const FarScan& scan, const ScanVector& v, const double ends[4], int64_t from,
                           bool end) {
    const double l0 = ends[0], h0 = ends[1], l1 = ends[2], h1 = ends[3];
    const int64_t count = scan.count;
    int64_t lo = from - 1, hi = count;  // reached at hi, not at lo, but for the ends
    const double v0 = end ? (v.falls ? h0 : l0 - v.length2) : (v.falls ? l0 - v.length2 : h0);
    const double v1 = end ? (v.falls ? h1 : l1 - v.length2) : (v.falls ? l1 - v.length2 : h1);
    const double at = v0 != v1 ? v0 / (v0 - v1) * static_cast<double>(count - 1) : 0;
    int64_t guess =
        at > static_cast<double>(from) ? std::min(static_cast<int64_t>(std::min(at, 1e9)), count - 1) : from;
    for (int64_t step = 1; hi - lo > 1; step *= 2) {
      guess = std::clamp(guess, lo + 1, hi - 1);
      const bool was = Reached(scan, v, guess, end);
      (was ? hi : lo) = guess;
      guess = was ? guess - step : guess + step;
      if (was ? !(guess > lo) : !(guess < hi)) break;
    }
    while (hi - lo > 1) {
      const int64_t mid = lo + (hi - lo) / 2;
      (Reached(scan, v, mid, end) ? hi : lo) = mid;
    }
    return hi;
  }

  // Whether chord I's own vector may be (EX, EY).
  static bool ChordVectorMayBe(const FarScan& scan, int64_t i, int64_t ex, int64_t ey) {
    const double e = scan.e, rx0 = scan.rx0, rx1 = scan.rx1, ry0 = scan.ry0, ry1 = scan.ry1;
    double ca, sa, cb, sb;
    scan.Vertex(i, ca, sa);
    scan.Vertex(i + 1, cb, sb);
    const double dc = cb - ca, ds = sb - sa;
    const double vx0 = std::min(dc * rx0, dc * rx1) - 2 * e, vx1 = std::max(dc * rx0, dc * rx1) + 2 * e;
    const double vy0 = std::min(ds * ry0, ds * ry1) - 2 * e, vy1 = std::max(ds * ry0, ds * ry1) + 2 * e;
    const double wx = scan.tx1 - scan.tx0, wy = scan.ty1 - scan.ty0;
    if (!(FloorOf(vx0 - wx) < ex && ex < CeilOf(vx1 + wx) && FloorOf(vy0 - wy) < ey && ey < CeilOf(vy1 + wy)))
      return false;
    if (wx <= 1 && wy <= 1) return true;
    // Of a part that reaches an axis, only the chords at the axis may have vectors two pixels
    // out: the vector less the truncations of the chord's own ends, the ranges taken as closed.
    double ax0, ax1, bx0, bx1, ay0, ay1, by0, by1;
    Residues(ca * rx0, ca * rx1, e, ax0, ax1);
    Residues(cb * rx0, cb * rx1, e, bx0, bx1);
    Residues(sa * ry0, sa * ry1, e, ay0, ay1);
    Residues(sb * ry0, sb * ry1, e, by0, by1);
    return FloorOf(vx0 - (bx1 - ax0) - kLeastRounding) < ex &&
           ex < CeilOf(vx1 + (ax1 - bx0) + kLeastRounding) &&
           FloorOf(vy0 - (by1 - ay0) - kLeastRounding) < ey &&
           ey < CeilOf(vy1 + (ay1 - by0) + kLeastRounding);
  }

  // A bound of what chord I of the scan answers, from the box of its ends (it answers no less,
  // or kFarHit), and where the point lies across it, the distance to its line, less than sqrt 2
  // from that of the chord untruncated, at some offset: no less than the distance to the hull of
  // the untruncated chords at the first and last offset, which the chords between sweep (into
  // HULL, which ranks the chord).
  static double MarkedChordBound(const FarScan& scan, int64_t i, double& hull) {
    const double e = scan.e, rx0 = scan.rx0, rx1 = scan.rx1, ry0 = scan.ry0, ry1 = scan.ry1;
    const double px = scan.px, py = scan.py;
    double ca, sa, cb, sb;
    scan.Vertex(i, ca, sa);
    scan.Vertex(i + 1, cb, sb);
    const double ax0 = std::min({ca * rx0, ca * rx1, cb * rx0, cb * rx1}) - e - 1;
    const double ax1 = std::max({ca * rx0, ca * rx1, cb * rx0, cb * rx1}) + e + 1;
    const double ay0 = std::min({sa * ry0, sa * ry1, sb * ry0, sb * ry1}) - e - 1;
    const double ay1 = std::max({sa * ry0, sa * ry1, sb * ry0, sb * ry1}) + e + 1;
    const double box = Norm(std::max({ax0 - px, px - ax1, 0.0}), std::max({ay0 - py, py - ay1, 0.0}));
    const double a0x = ca * rx0, a0y = sa * ry0, a1x = ca * rx1, a1y = sa * ry1;
    const double b0x = cb * rx0, b0y = sb * ry0, b1x = cb * rx1, b1y = sb * ry1;
    const auto side = [&](double x0, double y0, double x1, double y1) {
      return (x1 - x0) * (py - y0) - (y1 - y0) * (px - x0);
    };
    const double s0 = side(a0x, a0y, b0x, b0y), s1 = side(b0x, b0y, b1x, b1y), s2 = side(b1x, b1y, a1x, a1y),
                 s3 = side(a1x, a1y, a0x, a0y);
    const bool inside =
        (s0 >= 0 && s1 >= 0 && s2 >= 0 && s3 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0 && s3 <= 0);
    hull = inside ? 0
                  : std::min({PointToSegment(px, py, a0x, a0y, b0x, b0y),
                              PointToSegment(px, py, b0x, b0y, b1x, b1y),
                              PointToSegment(px, py, b1x, b1y, a1x, a1y),
                              PointToSegment(px, py, a1x, a1y, a0x, a0y)});
    return std::min(
        std::max(box, hull - std::numbers::sqrt2 - 2 * e) - scan.rounding - kRootRounding * (hull + 1),
        kFarHit);
  }

  // The truncation V - trunc(V), towards zero, of a coordinate V between V0 and V1 (within E):
  // in [0, 1) where none is negative, (-1, 0] where none is positive, else (-1, 1); as LO, HI.
  static void Residues(double v0, double v1, double e, double& lo, double& hi) {
    lo = std::min(v0, v1) - e >= 0 ? 0 : -1;
    hi = std::max(v0, v1) + e <= 0 ? 0 : 1;
  }

  // The chord from vertex J to J + 1 of polygons of N vertices, as Vertex places them.
  struct Chord {
    Chord(int64_t j, double ca, double sa, double cb, double sb) : j(j), ca(ca), sa(sa), cb(cb), sb(sb) {}
    Chord(int64_t n, int64_t j) : j(j) {
      const double a = 2 * kPi * static_cast<double>(j) / static_cast<double>(n);
      const double b = 2 * kPi * static_cast<double>(j + 1) / static_cast<double>(n);
      ca = std::cos(a);
      sa = std::sin(a);
      cb = std::cos(b);
      sb = std::sin(b);
    }
    // The next chord, which starts where this one ends.
    void Next(int64_t n) {
      ++j;
      ca = cb;
      sa = sb;
      const double b = 2 * kPi * static_cast<double>(j + 1) / static_cast<double>(n);
      cb = std::cos(b);
      sb = std::sin(b);
    }
    int64_t j;
    double ca, sa, cb, sb;
  };

  // WithinRange for a chord's ends at the offsets KA..KB, from their cosines and sines (those of
  // Vertex, or turned within some units in the last place of them).
  bool WithinRange(const Chord& chord, int32_t ka, int32_t kb) const {
    if (inRange_) return true;
    const double limit = static_cast<double>(kLargestRadius) - 1;
    const double rx = static_cast<double>(std::max(std::llabs(halfW_ + ka), std::llabs(halfW_ + kb)));
    const double ry = static_cast<double>(std::max(std::llabs(halfH_ + ka), std::llabs(halfH_ + kb)));
    return std::max(std::fabs(chord.ca), std::fabs(chord.cb)) * rx <= limit &&
           std::max(std::fabs(chord.sa), std::fabs(chord.sb)) * ry <= limit;
  }

  // The chord at offsets KA..KB whose bound is BOUND: passed over, or taken run by run where its
  // coordinates step by a pixel at most (MeasureRigidRuns), and what runs are left bounded as a
  // whole (MeasureOffsets).
  void MeasureChord(const Chord& chord, int32_t ka, int32_t kb, double bound) {
    if (best_ == 0 || Passed(bound)) return;
    if (!StepsByOnePixel(chord, ka, kb) || !FewRigidRuns(chord, kb - ka))
      return MeasureOffsets(chord, ka, kb, bound);
    const int32_t rest = MeasureRigidRuns(chord, ka, kb);
    if (rest <= kb && best_ > 0) MeasureOffsets(chord, rest, kb, ChordBound(chord, rest, kb));
  }

  // The chord at offsets KA..KB whose bound is BOUND: passed over, measured, or its offsets
  // halved, the nearer half first.
  void MeasureOffsets(const Chord& chord, int32_t ka, int32_t kb, double bound) {
    if (best_ == 0 || Passed(bound)) return;
    if (kb - ka < kFewOffsets) {
      for (int32_t k = ka; k <= kb && best_ > 0; ++k) {
        int32_t ax, ay, bx, by;
        VertexAt(chord.ca, chord.sa, k, ax, ay);
        VertexAt(chord.cb, chord.sb, k, bx, by);
        best_ = std::min(best_, common::SaturateInt32(Whole(DistanceToSegment(px_, py_, ax, ay, bx, by))));
      }
      return;
    }
    const int32_t mid = ka + (kb - ka) / 2;
    const double lower = ChordBound(chord, ka, mid), upper = ChordBound(chord, mid + 1, kb);
    if (lower <= upper) {
      MeasureOffsets(chord, ka, mid, lower);
      MeasureOffsets(chord, mid + 1, kb, upper);
    } else {
      MeasureOffsets(chord, mid + 1, kb, upper);
      MeasureOffsets(chord, ka, mid, lower);
    }
  }

  // The ends of the chord at offset k, as VertexAt places them.
  struct ChordEnds {
    int32_t ax, ay, bx, by;
  };
  ChordEnds EndsAt(const Chord& chord, int32_t k) const {
    ChordEnds e;
    VertexAt(chord.ca, chord.sa, k, e.ax, e.ay);
    VertexAt(chord.cb, chord.sb, k, e.bx, e.by);
    return e;
  }

  // Whether every coordinate of the chord's ends moves monotonically, and by a pixel at most, from
  // one offset to the next over KA..KB: the radius grows by one an offset, and so the product with
  // a cosine c by |c|, and by less than one where the rounding of the products (an ulp of the
  // coordinate each, below 2^-52 of the largest radius X) cannot make up the rest (1 - |c| above
  // 2^-50 X), or exactly one for |c| = 1; truncation moves neither more.
  bool StepsByOnePixel(const Chord& chord, int32_t ka, int32_t kb) const {
    if (!(halfW_ + ka >= 1 && halfH_ + ka >= 1 && WithinRange(chord, ka, kb))) return false;
    const double gap = 0x1p-50 * static_cast<double>(std::max(halfW_, halfH_) + kb);
    for (const double c : {chord.ca, chord.sa, chord.cb, chord.sb})
      if (!(std::fabs(c) == 1 || std::fabs(c) <= 1 - gap)) return false;
    return true;
  }

  // Whether the chord's offsets, D + 1 of them, are likely to fall in few rigid runs: a
  // coordinate with a cosine c steps at a share |c| of the offsets, and breaks a run at about
  // min(|c|, 1 - |c|) of them (near an axis, where runs are long, few).
  static bool FewRigidRuns(const Chord& chord, int64_t d) {
    double breaks = 0;
    for (const double c : {chord.ca, chord.sa, chord.cb, chord.sb})
      breaks += std::min(std::fabs(c), 1 - std::fabs(c));
    return breaks * static_cast<double>(d) < kMaxRigidRuns;
  }

  // Whether the chord moves rigidly from offset k, where its ends are A, to k + D, where they are
  // B: each coordinate of both ends steps by the same 0 or 1 pixel at every offset between. As
  // the coordinates step by a pixel at most, monotonically (StepsByOnePixel), a coordinate that
  // moves by 0 or by D over the D offsets stepped alike at each.
  static bool Rigid(const ChordEnds& a, const ChordEnds& b, int64_t d) {
    const auto run = [d](int64_t from, int64_t to) { return to == from || std::llabs(to - from) == d; };
    return int64_t(b.ax) - a.ax == int64_t(b.bx) - a.bx && int64_t(b.ay) - a.ay == int64_t(b.by) - a.by &&
           run(a.ax, b.ax) && run(a.ay, b.ay);
  }

  // The chord at offsets KA..KB (StepsByOnePixel) taken as runs of offsets along which it moves
  // rigidly, each measured by MeasureRigid: near an axis, where one coordinate of both ends
  // steps at nearly every offset and the other at few, a run is most of the offsets. Each run is
  // found from a few vertices by halving, and counts one unit. After kMaxRigidRuns runs, the
  // first offset left; else KB + 1.
  int32_t MeasureRigidRuns(const Chord& chord, int32_t ka, int32_t kb) {
    for (int runs = 0; ka <= kb && best_ > 0; ++runs) {
      if (runs == kMaxRigidRuns) return ka;
      const ChordEnds first = EndsAt(chord, ka);
      ChordEnds last = EndsAt(chord, kb);
      int32_t end = kb;
      if (!Rigid(first, last, kb - ka)) {
        // Rigid from ka to end, not to past.
        int32_t past = kb;
        end = ka;
        last = first;
        while (past - end > 1) {
          const int32_t mid = end + (past - end) / 2;
          const ChordEnds ends = EndsAt(chord, mid);
          if (Rigid(first, ends, mid - ka)) {
            end = mid;
            last = ends;
          } else {
            past = mid;
          }
        }
      }
      const int32_t d = end - ka;
      MeasureRigid(chord, ka, d, first, d > 0 ? (int64_t(last.ax) - first.ax) / d : 0,
                   d > 0 ? (int64_t(last.ay) - first.ay) / d : 0);
      ka = end + 1;
    }
    return kb + 1;
  }

  // The least answer of the chord over the offsets K0..K0 + D, along which it moves rigidly from
  // the ends E by (SX, SY) an offset. Its vector e is fixed, and (P - A) . e, which tells across
  // it (0 .. |e|^2) from beyond its first end (below) or its last (above), and the cross product,
  // whose magnitude over |e| is the distance across, are linear in the offset, formed exactly:
  // so the offsets across it and beyond each end are ranges, and only the offset of least |cross|
  // across it is measured, and one beyond an end where every end there lies kFarEnd away on an
  // axis (answering kFarHit), else each beyond that end. A point, both ends one, measures its
  // distance, least at the whole offsets either side of the nearest.
  void MeasureRigid(const Chord& chord, int32_t k0, int64_t d, const ChordEnds& e, int64_t sx, int64_t sy) {
    CountWork();
    const auto measure = [&](int64_t i) {
      const ChordEnds v = EndsAt(chord, static_cast<int32_t>(k0 + i));
      best_ =
          std::min(best_, common::SaturateInt32(Whole(DistanceToSegment(px_, py_, v.ax, v.ay, v.bx, v.by))));
    };
    const int64_t ex = int64_t(e.bx) - e.ax, ey = int64_t(e.by) - e.ay;
    const int64_t qx = int64_t(px_) - e.ax, qy = int64_t(py_) - e.ay;  // P - A at k0
    if (ex == 0 && ey == 0) {
      const int64_t s2 = sx * sx + sy * sy;
      const int64_t i =
          s2 == 0 ? 0
                  : static_cast<int64_t>(std::clamp<Wide>(FloorDiv(Wide(qx) * sx + Wide(qy) * sy, s2), 0, d));
      measure(i);
      if (i < d) measure(i + 1);
      return;
    }
    const Wide dot0 = Wide(qx) * ex + Wide(qy) * ey, g = Wide(sx) * ex + Wide(sy) * ey;
    const Wide length2 = Wide(ex) * ex + Wide(ey) * ey;
    // Beyond the end that lies at (X, Y) at k0 over the offsets I0..I1.
    const auto beyond = [&](int64_t x, int64_t y, int64_t i0, int64_t i1) {
      if (i0 > i1) return;
      const auto far = [&](int64_t from, int64_t step) {
        const int64_t a = from - step * i0, b = from - step * i1;
        return (a >= kFarEnd && b >= kFarEnd) || (a <= -kFarEnd && b <= -kFarEnd);
      };
      if (far(int64_t(px_) - x, sx) || far(int64_t(py_) - y, sy)) return;  // kFarHit at each
      for (int64_t i = i0; i <= i1 && best_ > 0; ++i) measure(i);
    };
    // Mostly the point lies beyond the same end at every offset of the run.
    const Wide dotLast = dot0 - g * d;
    if (dot0 < 0 && dotLast < 0) return beyond(e.ax, e.ay, 0, d);
    if (dot0 > length2 && dotLast > length2) return beyond(e.bx, e.by, 0, d);
    // The offsets i of 0..d with LO <= dot0 - g i <= HI, either side open where not HAS.
    const auto within = [&](bool hasLo, Wide lo, bool hasHi, Wide hi, int64_t& i0, int64_t& i1) {
      Wide from = 0, to = d;
      if (g == 0) {
        if ((hasLo && dot0 < lo) || (hasHi && dot0 > hi)) from = 1, to = 0;
      } else if (g > 0) {
        if (hasLo) to = std::min(to, FloorDiv(dot0 - lo, g));
        if (hasHi) from = std::max(from, CeilDiv(dot0 - hi, g));
      } else {
        if (hasLo) from = std::max(from, CeilDiv(dot0 - lo, g));
        if (hasHi) to = std::min(to, FloorDiv(dot0 - hi, g));
      }
      // Within -1 .. d + 1 before narrowing: the quotients may pass the 64-bit range.
      from = std::clamp<Wide>(from, 0, d + 1);
      to = std::clamp<Wide>(to, -1, d);
      i0 = static_cast<int64_t>(from);
      i1 = static_cast<int64_t>(std::max(to, from - 1));
    };
    int64_t i0, i1;
    within(true, 0, true, length2, i0, i1);
    if (i0 <= i1) {
      // |cross| is least at an end of the range or either side of where cross is 0; as the
      // measure forms it, the distance grows with it.
      const Wide cross0 = Wide(ex) * qy - Wide(ey) * qx, m = Wide(ex) * sy - Wide(ey) * sx;
      const auto magnitude = [&](int64_t i) {
        const Wide c = cross0 - m * i;
        return c < 0 ? -c : c;
      };
      int64_t nearest = magnitude(i1) < magnitude(i0) ? i1 : i0;
      if (m != 0) {
        const int64_t z = static_cast<int64_t>(std::clamp<Wide>(FloorDiv(cross0, m), i0, i1));
        for (const int64_t i : {z, std::min(z + 1, i1)})
          if (magnitude(i) < magnitude(nearest)) nearest = i;
      }
      if (Magnitude(magnitude(nearest)) / std::sqrt(static_cast<double>(length2)) < best_) measure(nearest);
    }
    within(false, 0, true, -1, i0, i1);
    beyond(e.ax, e.ay, i0, i1);
    within(true, length2 + 1, false, 0, i0, i1);
    beyond(e.bx, e.by, i0, i1);
  }

  // A distance that the chord comes no nearer than at any offset KA..KB. Its ends move out with
  // the offset, each truncated coordinate monotonically, so they lie in the boxes of their
  // truncations at KA and KB; its vector is within a pixel of the untruncated one on an axis its
  // ends lie on one side of (two where they lie across it), a few whole vectors. For each,
  // (P - A) . e and the cross product are linear in k but for the truncation of A (within a pixel
  // towards zero on each axis), which tells whether the point can lie across the chord (then its
  // line's distance), beyond its first end or beyond its last (then that end's distance, or
  // kFarHit where every end in the box is kFarEnd away on an axis).
  double ChordBound(const Chord& chord, int32_t ka, int32_t kb) const {
    CountWork();
    const double rxa = static_cast<double>(halfW_ + ka), rya = static_cast<double>(halfH_ + ka);
    const double rxb = static_cast<double>(halfW_ + kb), ryb = static_cast<double>(halfH_ + kb);
    if (!WithinRange(chord, ka, kb)) return 0;
    const double px = px_, py = py_;
    // The untruncated ends at KA and KB, and the boxes of the truncated ones.
    const double ax0 = chord.ca * rxa, ay0 = chord.sa * rya, ax1 = chord.ca * rxb, ay1 = chord.sa * ryb;
    const double bx0 = chord.cb * rxa, by0 = chord.sb * rya, bx1 = chord.cb * rxb, by1 = chord.sb * ryb;
    // Coordinates below 2^31 and vectors below 2^32: whole parts by the plain conversion.
    const auto whole = [](double v) { return static_cast<double>(static_cast<int64_t>(v)); };
    const auto floor = [](double v) {
      const double t = static_cast<double>(static_cast<int64_t>(v));
      return t > v ? t - 1 : t;
    };
    const double aLoX = std::min(whole(ax0), whole(ax1)), aHiX = std::max(whole(ax0), whole(ax1));
    const double aLoY = std::min(whole(ay0), whole(ay1)), aHiY = std::max(whole(ay0), whole(ay1));
    const double bLoX = std::min(whole(bx0), whole(bx1)), bHiX = std::max(whole(bx0), whole(bx1));
    const double bLoY = std::min(whole(by0), whole(by1)), bHiY = std::max(whole(by0), whole(by1));
    const double size = std::max({std::fabs(rxb), std::fabs(ryb), std::fabs(rxa), std::fabs(rya)}) + std::fabs(px) +
                        std::fabs(py) + 2;
    const double rounding = kRounding * size;
    // The truncation a = V - trunc(V) of the first end: towards zero, within (-1, 1) where the
    // coordinate changes sign or stays within a pixel of the axis over the offsets.
    const auto residue = [](double v0, double v1, double& lo, double& hi) {
      if (v0 >= 0 && v1 >= 0) lo = 0, hi = 1;
      else if (v0 <= 0 && v1 <= 0) lo = -1, hi = 0;
      else lo = -1, hi = 1;
    };
    double rLoX, rHiX, rLoY, rHiY;
    residue(ax0, ax1, rLoX, rHiX);
    residue(ay0, ay1, rLoY, rHiY);
    // The vectors: within one of the untruncated one on an axis its ends share a side of, two
    // where they do not.
    const auto span = [&](double u0, double u1, double v0, double v1, double& lo, double& hi) {
      const double d0 = v0 - u0, d1 = v1 - u1;
      const bool oneSide = (u0 >= 0 && u1 >= 0 && v0 >= 0 && v1 >= 0) || (u0 <= 0 && u1 <= 0 && v0 <= 0 && v1 <= 0);
      const double reach = (oneSide ? 1 : 2) - kLeastRounding;
      lo = floor(std::min(d0, d1) - rounding - reach) + 1;
      hi = -floor(-(std::max(d0, d1) + rounding + reach)) - 1;
    };
    double exLo, exHi, eyLo, eyHi;
    span(ax0, ax1, bx0, bx1, exLo, exHi);
    span(ay0, ay1, by0, by1, eyLo, eyHi);
    if ((exHi - exLo + 1) * (eyHi - eyLo + 1) > 25) return 0;
    // Distance from the point to a box, and whether every point of the box is kFarEnd away.
    const auto toBox = [&](double x0, double x1, double y0, double y1) {
      const double gx = std::max({x0 - px, px - x1, 0.0}), gy = std::max({y0 - py, py - y1, 0.0});
      return std::max(gx, gy) >= kFarEnd ? kFarHit : Norm(gx, gy);
    };
    const double endA = toBox(aLoX, aHiX, aLoY, aHiY), endB = toBox(bLoX, bHiX, bLoY, bHiY);
    double bound = kNoHit;
    for (double ex = exLo; ex <= exHi; ++ex) {
      for (double ey = eyLo; ey <= eyHi; ++ey) {
        if (ex == 0 && ey == 0) {
          // Both ends truncate to one point, whose distance is the measure, however far.
          bound = std::min(bound, Norm(std::max({aLoX - px, px - aHiX, 0.0}), std::max({aLoY - py, py - aHiY, 0.0})));
          continue;
        }
        // (P - V) . e and its cross product over the offsets, and the truncation's share.
        const double t0 = (px - ax0) * ex + (py - ay0) * ey, t1 = (px - ax1) * ex + (py - ay1) * ey;
        const double c0 = ex * (py - ay0) - ey * (px - ax0), c1 = ex * (py - ay1) - ey * (px - ax1);
        const double slack = rounding * (std::fabs(ex) + std::fabs(ey) + 1);
        const double tLo = std::min(t0, t1) + std::min(rLoX * ex, rHiX * ex) + std::min(rLoY * ey, rHiY * ey) - slack;
        const double tHi = std::max(t0, t1) + std::max(rLoX * ex, rHiX * ex) + std::max(rLoY * ey, rHiY * ey) + slack;
        const double cLo = std::min(c0, c1) + std::min(rLoY * ex, rHiY * ex) - std::max(rLoX * ey, rHiX * ey) - slack;
        const double cHi = std::max(c0, c1) + std::max(rLoY * ex, rHiY * ex) - std::min(rLoX * ey, rHiX * ey) + slack;
        const double length2 = ex * ex + ey * ey;
        if (tHi >= 0 && tLo <= length2) {
          const double cross = cLo <= 0 && cHi >= 0 ? 0 : std::min(std::fabs(cLo), std::fabs(cHi));
          bound = std::min(bound, cross / std::sqrt(length2));
        }
        if (tLo < 0) bound = std::min(bound, endA);
        if (tHi > length2) bound = std::min(bound, endB);
      }
    }
    return bound - rounding - kLeastRounding;
  }

  // Whether the part is one chord of polygons of kScanMinCount vertices or more at which the point
  // lies beyond a far end at every offset, so that each answers kFarHit: its vertices formed as
  // Vertex forms them, and tried offset by offset, four at a time where the processor has the
  // wider vectors (a unit for each eight, which cost about as much as a segment's measure). A
  // scan's chord bounded over its offsets by ChordBound, and taken apart by halving them, costs
  // some hundred times as much under the widest pens.
  bool FarChordPasses(const Part& part) {
    const int64_t n = Count(part.k0);
    const int64_t j = FirstSegment(part.p, part.m, n);
    // Not tried again where the chords tried mostly lay across the point (near the centre of a
    // nearly round outline, where its chords are measured whatever this finds).
    if (n < kScanMinCount || FirstSegment(part.p + 1, part.m, n) != j + 1 ||
        farChordsAcross_ > farChordsPassing_ + 2)
      return false;
    const Chord chord(n, j);
    if (!WithinRange(chord, part.k0, part.k1)) return false;
    const auto across = [&] {
      ++farChordsAcross_;
      return false;
    };
#if defined(__x86_64__)
    if (WideVectors() && std::max<int64_t>({halfW_ + part.k1, halfH_ + part.k1, std::llabs(px_),
                                            std::llabs(py_)}) < (int64_t(1) << 29)) {
      if (FirstAcrossFour(chord, part.k0, part.k1) <= part.k1) return across();
    } else
#endif
    {
      for (int32_t k = part.k0; k <= part.k1; ++k) {
        if ((k - part.k0) % 8 == 0) CountWork();
        if (!ChordPassesAt(chord, k)) return across();
      }
    }
    ++farChordsPassing_;
    return true;
  }

  // Whether the point lies beyond a far end of CHORD at offset K.
  bool ChordPassesAt(const Chord& chord, int32_t k) const {
    const int64_t px = px_, py = py_;
    int32_t ax, ay, bx, by;
    VertexAt(chord.ca, chord.sa, k, ax, ay);
    VertexAt(chord.cb, chord.sb, k, bx, by);
    const int64_t ex = int64_t(bx) - ax, ey = int64_t(by) - ay;
    // Coordinates below 2^31 and chords below 2^25: the products fit in 64 bits.
    const int64_t dot = (px - ax) * ex + (py - ay) * ey, length2 = ex * ex + ey * ey;
    return (dot < 0 && FarEnd(px, py, ax, ay)) || (dot > length2 && FarEnd(px, py, bx, by));
  }

#if defined(__x86_64__)
  // The first offset of K0..K1 at which the point does not lie beyond a far end of CHORD, or
  // K1 + 1: as ChordPassesAt tells it, four offsets at a time (a unit for each eight, as
  // FarChordPasses counts them).
  [[gnu::target("avx2")]] int32_t FirstAcrossFour(const Chord& chord, int32_t k0, int32_t k1) const {
    const __m256d ca = _mm256_set1_pd(chord.ca), sa = _mm256_set1_pd(chord.sa), cb = _mm256_set1_pd(chord.cb),
                  sb = _mm256_set1_pd(chord.sb);
    const __m256d px = _mm256_set1_pd(px_), py = _mm256_set1_pd(py_), last = _mm256_set1_pd(k1);
    const __m256d lanes = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d w = _mm256_set1_pd(static_cast<double>(halfW_)), h = _mm256_set1_pd(static_cast<double>(halfH_));
    for (int32_t k = k0; k <= k1; k += 4) {
      if ((k - k0) % 8 == 0) CountWork();
      const __m256d offset = _mm256_min_pd(_mm256_add_pd(_mm256_set1_pd(k), lanes), last);
      const __m256d rx = _mm256_add_pd(w, offset), ry = _mm256_add_pd(h, offset);
      const __m256d ax = WholeFour(_mm256_mul_pd(ca, rx)), ay = WholeFour(_mm256_mul_pd(sa, ry));
      const __m256d bx = WholeFour(_mm256_mul_pd(cb, rx)), by = WholeFour(_mm256_mul_pd(sb, ry));
      if (const int bits = _mm256_movemask_pd(PassesFour(px, py, ax, ay, bx, by)) ^ 15)
        return std::min(k + __builtin_ctz(bits), k1);
    }
    return k1 + 1;
  }
#endif

  const int32_t px_, py_;
  const int64_t halfW_, halfH_;
  const bool filled_;
  int64_t counts_[2 * kMaxPenOffsets + 1] = {};          // Count of each offset, formed once a call
  mutable double halfTurns_[2 * kMaxPenOffsets + 1][2];  // HalfTurn, formed when first asked
  mutable double steps_[2 * kMaxPenOffsets + 1][2];      // Step, formed when first asked
  mutable double alongRay_[2 * kMaxPenOffsets + 1];      // AlongRay, formed when first asked
  mutable double scaledRadius_[2 * kMaxPenOffsets + 1];  // ScaledRadius, formed when first asked
  uint64_t call_ = 0;                                    // tells CosSin's slots of this call
  int32_t reach_ = 0;                                    // the outermost offset
  int32_t inner_ = 0;                                    // the innermost offset searched
  Foot foot_ = {0, 1, 0, 0};                             // FootOf, formed when first asked
  mutable double rangeAngles_[2] = {-1, -1};             // WithinRange's, formed when first asked
  struct RangeAnswer {
    int64_t p = -1;
    int32_t m = 0, k0 = 0, k1 = 0;
    bool within = false;
  };
  mutable RangeAnswer rangeAnswer_;                      // PartWithinRange's last
  bool inRange_ = true;                                  // every offset's radii are within kLargestRadius
  // The nearest so far. A segment no nearer than kFarHit decides no hit, and the search starts
  // there, so that parts that hold nothing nearer are passed over at once.
  int32_t best_ = static_cast<int32_t>(kFarHit);
  double passing_ = 0;  // a filled part's bound that passes it over but does not rank it
  bool oneCount_ = false;         // every offset's polygon has the same count
  bool farOutside_ = false;       // the point lies kFarOutside or so outside the outermost ellipse
  int32_t farChordsPassing_ = 0;  // chords FarChordPasses found to pass the point, this call
  int32_t farChordsAcross_ = 0;   // and found not to
};

}  // namespace

int64_t HitDistanceWork() { return tWork; }

namespace testing {
HitDistanceWorkLimit::HitDistanceWorkLimit(int64_t Units) : previous_(tWorkLimit), previousUnits_(tWorkLimitUnits) {
  tWorkLimit = Units > std::numeric_limits<int64_t>::max() - tWork ? std::numeric_limits<int64_t>::max()
                                                                    : tWork + Units;
  tWorkLimitUnits = Units;
}
HitDistanceWorkLimit::~HitDistanceWorkLimit() {
  tWorkLimit = previous_;
  tWorkLimitUnits = previousUnits_;
}
HitDistanceNarrowVectors::HitDistanceNarrowVectors() : previous_(tNarrowVectors) { tNarrowVectors = true; }
HitDistanceNarrowVectors::~HitDistanceNarrowVectors() { tNarrowVectors = previous_; }
}  // namespace testing

long double PointDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return PointDistanceWide(x1, y1, x2, y2);
}

double DistanceToLine(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return LineDistanceWide(px, py, x1, y1, x2, y2);
}

double DistanceToSegment(int32_t px, int32_t py, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  return SegmentDistanceWide(px, py, x1, y1, x2, y2);
}

double DistanceToPolyline(int32_t px, int32_t py, const TRVPoint* points, int32_t count, bool closed,
                          int32_t width, double xScale, double yScale, int32_t xOffset, int32_t yOffset,
                          int32_t xOrigin, int32_t yOrigin) {
  if (count <= 0 || !points) return kFarHit;
  // Rounded half to even as RoundInt, without its long double.
  const auto round = [](double v) { return common::SaturateInt32(common::RoundWithError(v, 0)); };
  // The scaled points, kept for the thread's next call: not re-entrant, as the search's caches.
  static thread_local std::vector<TRVPoint> m;
  m.resize(static_cast<size_t>(count));
  if (xScale == 1 && yScale == 1) {
    // Whole numbers already, formed exactly.
    for (int32_t i = 0; i < count; ++i) {
      m[i].x = common::SaturateInt32(int64_t(points[i].x) - xOrigin + xOffset);
      m[i].y = common::SaturateInt32(int64_t(points[i].y) - yOrigin + yOffset);
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      m[i].x = round(xScale * (static_cast<double>(points[i].x) - xOrigin) + xOffset);
      m[i].y = round(yScale * (static_cast<double>(points[i].y) - yOrigin) + yOffset);
    }
  }
  PolylineSearch search(px, py, width > 1 ? width / 2 : 0);
  for (int32_t i = 0; i + 1 < count; ++i) search.Add(m[i], m[i + 1]);
  if (closed && count > 1) search.Add(m[count - 1], m[0]);
  return search.Run();
}


int32_t DistanceToEllipse(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                          bool Filled, int32_t PenWidth) {
  const int32_t reach = PenReach(PenWidth);
  if (reach < 0) return kNoHit;
  const int64_t halfW = (int64_t(Right) - Left) / 2, halfH = (int64_t(Bottom) - Top) / 2;
  EllipseSearch search(common::SaturateInt32(X - (Left + halfW)), common::SaturateInt32(Y - (Top + halfH)),
                       halfW, halfH, Filled);
  return search.Run(reach);
}

int32_t DistanceToRectangle(int32_t X, int32_t Y, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom,
                            bool Filled, int32_t PenWidth) {
  int32_t result = kNoHit;
  const int32_t reach = PenReach(PenWidth);
  for (int32_t k = -reach; k <= reach; ++k) {
    const int32_t l = common::SaturateInt32(int64_t(Left) + k), t = common::SaturateInt32(int64_t(Top) + k);
    const int32_t r = common::SaturateInt32(int64_t(Right) + k),
                  b = common::SaturateInt32(int64_t(Bottom) + k);
    const double d = std::min({DistanceToSegment(X, Y, l, t, r, t), DistanceToSegment(X, Y, r, t, r, b),
                               DistanceToSegment(X, Y, r, b, l, b), DistanceToSegment(X, Y, l, b, l, t)});
    result = std::min(result, common::SaturateInt32(common::Trunc(d)));
    if (Filled && PointInRectangle(X, Y, l, t, r, b)) return 0;
  }
  return result;
}

}  // namespace rv
