// The row scan that makes the region of a polygon of target pixels (ScannedPolygonRegion,
// RVMetaDC.h). Its points are taken to whole pixels, and each edge is followed down the rows of
// the bound with its crossing of each row taken exactly, however far out its ends lie: an edge
// whose ends lie within kNear pixels is followed in whole numbers of 64 bits (its products in 128),
// one reaching further in whole numbers as wide as its ends ask (a double holds up to 2^1024), so
// that every edge keeps the slope its two ends give it; no point is ever held at a limit alone,
// which would turn the edges it ends.
#include <QPolygonF>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

__extension__ using TWide = __int128;
__extension__ using TWideLimb = unsigned __int128;

// Ends within this many pixels of the origin: the products of an edge's run and rise fit 128 bits.
constexpr double kNear = 0x1p60;

// A whole number of up to kLimbs 64-bit limbs (sign and size): the ends of an edge as doubles hold
// them (2^1024 at most), their differences, the products of two differences, and the walk of such a
// product along the rows of a bound.
class TBigInt {
 public:
  static constexpr int kLimbs = 34;

  // A double that holds a whole number (every double past 2^52 does).
  static TBigInt Of(double whole) {
    TBigInt n;
    if (whole == 0) return n;
    n.negative_ = whole < 0;
    int exponent = 0;
    // |whole| = m * 2^(exponent - 53), m below 2^53.
    const auto m = uint64_t(std::ldexp(std::frexp(std::abs(whole), &exponent), 53));
    const int shift = exponent - 53;
    if (shift <= 0) {
      n.limbs_[0] = m >> -shift;
      n.size_ = 1;
      return n;
    }
    const int limb = shift / 64, bit = shift % 64;
    n.limbs_[size_t(limb)] = m << bit;
    n.limbs_[size_t(limb) + 1] = bit == 0 ? 0 : m >> (64 - bit);
    n.size_ = limb + 2;
    n.Trim();
    return n;
  }

  bool Negative() const { return negative_; }
  bool Zero() const { return size_ == 0; }
  // Whether this is at least b.
  bool AtLeast(const TBigInt& b) const {
    if (negative_ != b.negative_) return b.negative_;
    const int c = CompareSizes(*this, b);
    return negative_ ? c <= 0 : c >= 0;
  }
  TBigInt& operator+=(const TBigInt& b) {
    Add(b, b.negative_);
    return *this;
  }
  TBigInt& operator-=(const TBigInt& b) {
    Add(b, !b.negative_ && b.size_ > 0);
    return *this;
  }
  // this += b * k.
  void AddTimes(const TBigInt& b, int64_t k) {
    if (k == 0 || b.size_ == 0) return;
    TBigInt t;
    const uint64_t f = k < 0 ? uint64_t(0) - uint64_t(k) : uint64_t(k);
    uint64_t carry = 0;
    for (int i = 0; i < b.size_; ++i) {
      const TWideLimb v = TWideLimb(b.limbs_[size_t(i)]) * f + carry;
      t.limbs_[size_t(i)] = uint64_t(v);
      carry = uint64_t(v >> 64);
    }
    t.size_ = b.size_;
    if (carry != 0 && t.size_ < kLimbs) t.limbs_[size_t(t.size_++)] = carry;
    Add(t, b.negative_ != (k < 0));
  }
  friend TBigInt operator*(const TBigInt& a, const TBigInt& b) {
    TBigInt r;
    if (a.size_ == 0 || b.size_ == 0) return r;
    r.size_ = std::min(a.size_ + b.size_, kLimbs);
    for (int i = 0; i < a.size_; ++i) {
      uint64_t carry = 0;
      for (int j = 0; j < b.size_ && i + j < kLimbs; ++j) {
        const TWideLimb v =
            TWideLimb(a.limbs_[size_t(i)]) * b.limbs_[size_t(j)] + r.limbs_[size_t(i + j)] + carry;
        r.limbs_[size_t(i + j)] = uint64_t(v);
        carry = uint64_t(v >> 64);
      }
      if (i + b.size_ < kLimbs) r.limbs_[size_t(i + b.size_)] = carry;
    }
    r.negative_ = a.negative_ != b.negative_;
    r.Trim();
    return r;
  }
  // m * 2^exponent (m in [0.5, 1), its sign the number's), the number rounded to about 53 bits;
  // 0 for 0.
  double Approx(int& exponent) const {
    exponent = 0;
    if (size_ == 0) return 0;
    const double high = double(limbs_[size_t(size_ - 1)]);
    const double low = size_ > 1 ? double(limbs_[size_t(size_ - 2)]) : 0;
    const double m = std::frexp(high + std::ldexp(low, -64), &exponent);
    exponent += 64 * (size_ - 1);
    return negative_ ? -m : m;
  }

 private:
  static int CompareSizes(const TBigInt& a, const TBigInt& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i)
      if (a.limbs_[size_t(i)] != b.limbs_[size_t(i)])
        return a.limbs_[size_t(i)] < b.limbs_[size_t(i)] ? -1 : 1;
    return 0;
  }
  void Trim() {
    while (size_ > 0 && limbs_[size_t(size_ - 1)] == 0) --size_;
    if (size_ == 0) negative_ = false;
  }
  // Adds b's size with the sign `negative`.
  void Add(const TBigInt& b, bool negative) {
    if (b.size_ == 0) return;
    if (size_ == 0 || negative == negative_) {
      negative_ = negative;
      uint64_t carry = 0;
      const int n = std::max(size_, b.size_);
      for (int i = 0; i < n; ++i) {
        const TWideLimb v = TWideLimb(limbs_[size_t(i)]) + (i < b.size_ ? b.limbs_[size_t(i)] : 0) + carry;
        limbs_[size_t(i)] = uint64_t(v);
        carry = uint64_t(v >> 64);
      }
      size_ = n;
      if (carry != 0 && size_ < kLimbs) limbs_[size_t(size_++)] = carry;
      return;
    }
    // Opposite signs: the smaller size taken from the larger, which keeps its sign.
    const bool larger = CompareSizes(*this, b) >= 0;
    const TBigInt& big = larger ? *this : b;
    const TBigInt& small = larger ? b : *this;
    TBigInt r;
    uint64_t borrow = 0;
    for (int i = 0; i < big.size_; ++i) {
      const uint64_t x = big.limbs_[size_t(i)], y = i < small.size_ ? small.limbs_[size_t(i)] : 0;
      const uint64_t d = x - y - borrow;
      borrow = (x < y || (x == y && borrow != 0)) ? 1 : 0;
      r.limbs_[size_t(i)] = d;
    }
    r.size_ = big.size_;
    r.negative_ = larger ? negative_ : negative;
    r.Trim();
    *this = r;
  }

  bool negative_ = false;
  int size_ = 0;
  std::array<uint64_t, kLimbs> limbs_{};
};

// An edge with an end past kNear on the rows of the bound, from its upper end a to its lower end b
// (D = by - ay rows high, N = bx - ax across): G = (C - ax) * D - (y - ay) * N is D times how far
// column C lies right of the edge on row y. Its crossing of row y is the first whole column at or
// right of it, held to the bound's columns [left, end]: C such that G >= 0 (or C = end) and
// G - D < 0 (or C = left). Moving a row down takes N from G, a column right adds D.
struct TFarEdge {
  TBigInt G, D, N;
  int C = 0;
  // Held at a side for the rows after as well (the edge runs on away from the bound).
  bool Held = false;
};

// G / D, about; past 2^60 either way held there.
double Quotient(const TBigInt& g, const TBigInt& d) {
  int eg = 0, ed = 0;
  const double mg = g.Approx(eg), md = d.Approx(ed);
  if (mg == 0) return 0;
  if (eg - ed > 60) return std::copysign(0x1p60, mg);
  return std::ldexp(mg / md, eg - ed);
}

// Puts the edge's crossing where it lies on the row G is of: a jump by the quotient, then steps of
// a column for what the quotient's rounding left.
void Locate(TFarEdge& e, int left, int end) {
  if (!(e.C < end && e.G.Negative()) && !(e.C > left && e.G.AtLeast(e.D))) return;
  const double to = std::clamp(std::ceil(double(e.C) - Quotient(e.G, e.D)), double(left), double(end));
  const auto jump = int64_t(to) - e.C;
  e.G.AddTimes(e.D, jump);
  e.C += int(jump);
  while (e.C < end && e.G.Negative()) {
    e.G += e.D;
    ++e.C;
  }
  while (e.C > left && e.G.AtLeast(e.D)) {
    e.G -= e.D;
    --e.C;
  }
  // Past a side and running away from the bound: there for good.
  e.Held = (e.C == end && e.G.Negative() && !e.N.Negative()) ||
           (e.C == left && !e.G.Negative() && (e.N.Negative() || e.N.Zero()));
}

// The far edge from (ax, ay) down to (bx, by) on row `first`.
TFarEdge FarEdge(double ax, double ay, double bx, double by, int first, int left, int end) {
  TFarEdge e;
  const TBigInt wax = TBigInt::Of(ax), way = TBigInt::Of(ay);
  e.D = TBigInt::Of(by);
  e.D -= way;
  e.N = TBigInt::Of(bx);
  e.N -= wax;
  TBigInt across = TBigInt::Of(left);
  across -= wax;
  TBigInt down = TBigInt::Of(first);
  down -= way;
  e.G = across * e.D;
  e.G -= down * e.N;
  e.C = left;
  Locate(e, left, end);
  return e;
}

// Each edge that is not level and crosses the bound's rows, by the rows [First, Bottom] within the
// bound whose line y = row it crosses (its upper end's row in, its lower end's out); Up is +1 for an
// edge drawn downwards, -1 for one drawn upwards. An edge of near ends is followed by whole numbers:
// on the row being scanned its x is X + Rest / Dy (0 <= Rest < Dy), moved on by Step + RestStep / Dy
// a row. One reaching further is followed as TFarEdge number Far.
struct TScanEdge {
  int64_t X = 0, Rest = 0, Step = 0, RestStep = 0, Dy = 1;
  int First = 0, Bottom = 0, Up = 0, Far = -1;
};

// n / d rounded down, and what is left over (0 <= rest < d), for d > 0.
int64_t Divided(TWide num, int64_t d, int64_t& rest) {
  TWide q = num / d, r = num % d;
  if (r < 0) {
    r += d;
    --q;
  }
  rest = int64_t(r);
  return int64_t(q);
}

// The edges of the polygon (its points taken to whole pixels, halves away from zero) on the bound's
// rows; far edges go into `far`.
std::vector<TScanEdge> ScanEdges(const QPolygonF& points, const QRect& bound, std::vector<TFarEdge>& far) {
  const int top = bound.top(), bottom = bound.bottom(), left = bound.left(), end = bound.right() + 1;
  std::vector<TScanEdge> edges;
  edges.reserve(size_t(points.size()));
  const qsizetype n = points.size();
  double px = std::round(points[n - 1].x()), py = std::round(points[n - 1].y());
  for (qsizetype k = 0; k < n; ++k) {
    // The edge from the point before to this one.
    const double qx = std::round(points[k].x()), qy = std::round(points[k].y());
    const bool down = qy > py;
    const double ax = down ? px : qx, ay = down ? py : qy, bx = down ? qx : px, by = down ? qy : py;
    const bool level = py == qy;
    px = qx;
    py = qy;
    // Rows [ay, by - 1] within the bound.
    if (level || by <= top || ay > bottom) continue;
    TScanEdge e;
    e.First = ay > top ? int(ay) : top;
    e.Bottom = by - 1 < bottom ? int(by - 1) : bottom;
    e.Up = down ? 1 : -1;
    if (std::max({std::abs(ax), std::abs(ay), std::abs(bx), std::abs(by)}) > kNear) {
      e.Far = int(far.size());
      far.push_back(FarEdge(ax, ay, bx, by, e.First, left, end));
    } else {
      e.Dy = int64_t(by) - int64_t(ay);
      const int64_t dx = int64_t(bx) - int64_t(ax);
      e.Step = Divided(dx, e.Dy, e.RestStep);
      e.X = int64_t(ax) + Divided(TWide(e.First - int64_t(ay)) * dx, e.Dy, e.Rest);
    }
    edges.push_back(e);
  }
  return edges;
}

// The edge on to the next row.
void Advance(TScanEdge& e, std::vector<TFarEdge>& far, int left, int end) {
  if (e.Far >= 0) {
    TFarEdge& f = far[size_t(e.Far)];
    if (f.Held) return;
    f.G -= f.N;
    Locate(f, left, end);
    return;
  }
  e.X += e.Step;
  e.Rest += e.RestStep;
  if (e.Rest >= e.Dy) {
    e.Rest -= e.Dy;
    ++e.X;
  }
}

}  // namespace

QRegion ScannedPolygonRegion(const QPolygonF& points, Qt::FillRule rule, const QRect& bound) {
  if (points.size() < 3 || bound.isEmpty()) return {};
  for (const QPointF& p : points)
    if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return {};
  const int top = bound.top(), left = bound.left(), end = bound.right() + 1;
  std::vector<TFarEdge> far;
  const std::vector<TScanEdge> edges = ScanEdges(points, bound, far);
  if (edges.empty()) return {};
  // Edges in the order of their first rows, counted into place: no more work than the edges and
  // the bound's rows.
  std::vector<TScanEdge> ordered(edges.size());
  {
    std::vector<size_t> starts(size_t(int64_t(bound.bottom()) - top) + 2, 0);
    for (const TScanEdge& e : edges) ++starts[size_t(e.First - top) + 1];
    for (size_t r = 1; r < starts.size(); ++r) starts[r] += starts[r - 1];
    for (const TScanEdge& e : edges) ordered[starts[size_t(e.First - top)]++] = e;
  }
  int last = ordered.front().Bottom;
  for (const TScanEdge& e : ordered) last = std::max(last, e.Bottom);

  // The first whole x at or right of the edge on its row, held to the bound's columns: pixels from
  // there on lie right of it.
  auto crossing = [&](const TScanEdge& e) {
    if (e.Far >= 0) return far[size_t(e.Far)].C;
    return int(std::clamp<int64_t>(e.X + (e.Rest > 0 ? 1 : 0), left, end));
  };
  std::vector<TScanEdge*> active;
  std::vector<std::pair<int, int>> crossed;      // x, and the edge's direction
  std::vector<std::pair<int, int>> spans, band;  // [left, right) of the pixels in, on a row
  std::vector<QRect> rects;
  int64_t work = 0;
  const int first = ordered.front().First;
  int bandTop = first;
  auto closeBand = [&](int upTo) {
    for (const auto& [from, to] : band) rects.emplace_back(QPoint(from, bandTop), QPoint(to - 1, upTo));
  };
  size_t next = 0;
  for (int64_t y = first; y <= last; ++y) {
    std::erase_if(active, [y](const TScanEdge* e) { return e->Bottom < y; });
    for (TScanEdge* e : active) Advance(*e, far, left, end);
    while (next < ordered.size() && ordered[next].First == y) active.push_back(&ordered[next++]);
    crossed.clear();
    for (const TScanEdge* e : active) crossed.emplace_back(crossing(*e), e->Up);
    work += int64_t(crossed.size());
    std::sort(crossed.begin(), crossed.end());
    // The pixels whose point has an odd count (or a winding other than zero) of crossings at or
    // left of it.
    spans.clear();
    int winding = 0, from = 0;
    for (const auto& [x, up] : crossed) {
      const int before = winding;
      winding = rule == Qt::OddEvenFill ? winding ^ 1 : winding + up;
      if (before == 0 && winding != 0) {
        from = x;
      } else if (before != 0 && winding == 0 && x > from) {
        if (!spans.empty() && spans.back().second >= from)
          spans.back().second = x;
        else
          spans.emplace_back(from, x);
      }
    }
    if (spans != band) {
      closeBand(int(y) - 1);
      band.swap(spans);
      bandTop = int(y);
    }
  }
  closeBand(last);
  if (TRVDrawBudget::Counting())
    TRVDrawBudget::Done((int64_t(last) - first + 1) * kPolygonRowWork.Value +
                            work * kPolygonPieceWork.Value / 2 +
                            int64_t(points.size()) * kPolygonPointWork.Value,
                        "a polygon region made");
  QRegion region;
  if (!rects.empty() && rects.size() <= size_t(std::numeric_limits<int>::max()))
    region.setRects(rects.data(), int(rects.size()));
  return region;
}

QRegion ScannedPolygonRegion(const QPolygon& points, Qt::FillRule rule) {
  if (points.isEmpty()) return {};
  const QRect box = points.boundingRect();
  return ScannedPolygonRegion(QPolygonF(points), rule, QRect(box.topLeft(), box.bottomRight()));
}

}  // namespace rv
