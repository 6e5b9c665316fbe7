#include <gtest/gtest.h>

#include <QPolygon>
#include <QRegion>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rastova/core/RVDrawBudget.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileCounting.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// The rectangle [0, w] x [0, h] turned by `degrees` about its corner and moved by (dx, dy), its
// points rounded.
QPolygon TurnedRectPoints(int w, int h, double degrees, int dx, int dy) {
  const QTransform t = QTransform().translate(dx, dy).rotate(degrees);
  return t.map(QPolygonF(QRectF(0, 0, w, h))).toPolygon();
}

QPolygon ZigzagPoints(int teeth, int width, int height) {
  QPolygon p;
  for (int i = 0; i <= teeth; ++i) p << QPoint(i * width / teeth, i % 2 ? height : 0);
  p << QPoint(width, height + 3) << QPoint(0, height + 3);
  return p;
}

std::string RegionPieces(const QRegion& region) {
  std::string out;
  for (const QRect& r : region)
    out += " [" + std::to_string(r.left()) + ".." + std::to_string(r.right()) + " x " + std::to_string(r.top()) +
           ".." + std::to_string(r.bottom()) + "]";
  return out;
}

// The row scan takes the pixels Qt's polygon regions take, on every shape and under both rules:
// those whose point is inside, a point on an edge in on its left or top side only.
TEST(PolygonRegion, TakesThePixelsOfQtsPolygonRegions) {
  struct TCase {
    const char* name;
    QPolygon points;
  };
  std::vector<TCase> cases = {
      {"turned 30 degrees", TurnedRectPoints(23, 11, 30, 12, 2)},
      {"turned 45 degrees", TurnedRectPoints(20, 20, 45, 15, 0)},
      {"turned 10 degrees", TurnedRectPoints(31, 7, 10, 3, 4)},
      {"turned -75 degrees, partly above", TurnedRectPoints(18, 9, -75, 2, 8)},
      {"triangle", QPolygon({QPoint(0, 0), QPoint(17, 3), QPoint(5, 21)})},
      {"triangle of 45-degree edges", QPolygon({QPoint(0, 0), QPoint(8, 0), QPoint(0, 8)})},
      {"diamond", QPolygon({QPoint(4, 0), QPoint(8, 4), QPoint(4, 8), QPoint(0, 4)})},
      {"star", QPolygon({QPoint(10, 0), QPoint(16, 19), QPoint(0, 7), QPoint(20, 7), QPoint(4, 19)})},
      {"bow tie", QPolygon({QPoint(0, 0), QPoint(12, 9), QPoint(12, 0), QPoint(0, 9)})},
      {"drawn twice round", QPolygon({QPoint(0, 0), QPoint(9, 0), QPoint(9, 9), QPoint(0, 9), QPoint(0, 0),
                                      QPoint(9, 0), QPoint(9, 9), QPoint(0, 9)})},
      {"square with a hole drawn the other way",
       QPolygon({QPoint(0, 0), QPoint(14, 0), QPoint(14, 14), QPoint(0, 14), QPoint(0, 0), QPoint(4, 4), QPoint(4, 10),
                 QPoint(10, 10), QPoint(10, 4), QPoint(4, 4)})},
      {"zigzag", ZigzagPoints(12, 36, 17)},
      {"partly left of and above the origin",
       QPolygon({QPoint(-5, -7), QPoint(12, -3), QPoint(9, 14), QPoint(-8, 10)})},
      {"tiny", QPolygon({QPoint(0, 0), QPoint(1, 0), QPoint(0, 1)})},
      {"one pixel high", QPolygon({QPoint(3, 3), QPoint(9, 3), QPoint(7, 4)})},
      {"steep sliver", QPolygon({QPoint(3, 0), QPoint(4, 30), QPoint(3, 29)})},
      {"points on a line", QPolygon({QPoint(0, 0), QPoint(5, 5), QPoint(10, 10)})},
      {"level line", QPolygon({QPoint(0, 4), QPoint(9, 4), QPoint(3, 4)})},
      {"one point thrice", QPolygon({QPoint(2, 2), QPoint(2, 2), QPoint(2, 2)})},
      {"two points", QPolygon({QPoint(0, 0), QPoint(5, 9)})},
      {"no points", QPolygon()},
  };
  // And polygons of points picked at random (a fixed sequence), crossing themselves many times.
  TSequence next(12345);
  for (int k = 0; k < 300; ++k) {
    QPolygon p;
    const int n = 3 + next(12);
    for (int i = 0; i < n; ++i) p << QPoint(next(41) - 8, next(41) - 8);
    cases.push_back({"at random", p});
  }
  for (const TCase& c : cases) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion made = ScannedPolygonRegion(c.points, rule);
      const QRegion qt(c.points, rule);
      EXPECT_TRUE((made ^ qt).isEmpty()) << c.name << (rule == Qt::OddEvenFill ? " (odd-even)" : " (winding)")
                                         << ": made" << RegionPieces(made) << "\n  Qt's" << RegionPieces(qt);
    }
  }
}

// Each row of equal spans in a band of its own, no two rectangles abutting, as a region holds them:
// a square turned 45 degrees takes a band per row, an upright one a single rectangle.
TEST(PolygonRegion, IsBandedAsARegion) {
  const QRegion upright = ScannedPolygonRegion(QPolygon({QPoint(2, 3), QPoint(42, 3), QPoint(42, 33), QPoint(2, 33)}), Qt::OddEvenFill);
  EXPECT_EQ(upright.rectCount(), 1);
  EXPECT_EQ(upright.boundingRect(), QRect(2, 3, 40, 30));
  const QRegion turned = ScannedPolygonRegion(TurnedRectPoints(40, 40, 45, 40, 0), Qt::WindingFill);
  const QRect box = turned.boundingRect();
  EXPECT_EQ(turned.rectCount(), box.height());
  // A self-crossing star under the winding rule: its middle filled, and no piece split there.
  const QPolygon star({QPoint(10, 0), QPoint(16, 19), QPoint(0, 7), QPoint(20, 7), QPoint(4, 19)});
  const QRegion wound = ScannedPolygonRegion(star, Qt::WindingFill);
  const QRegion alternate = ScannedPolygonRegion(star, Qt::OddEvenFill);
  EXPECT_TRUE(wound.contains(QPoint(10, 10)));
  EXPECT_FALSE(alternate.contains(QPoint(10, 10)));
  for (const QRect& r : wound) {
    for (const QRect& s : wound) {
      if (&r != &s && r.top() == s.top()) {
        EXPECT_NE(r.right() + 1, s.left()) << RegionPieces(wound);
      }
    }
  }
}

// The points as the player rounds them: to the nearest whole pixel, halves away from zero.
QPolygon Rounded(const QPolygonF& points) {
  QPolygon p;
  for (const QPointF& q : points) p << QPoint(int(std::lround(q.x())), int(std::lround(q.y())));
  return p;
}

// A whole number of any size, as the count below needs them: the points' coordinates (whole
// doubles, up to 2^1024), their differences and products, in limbs of 32 bits, least first.
struct TWholeNumber {
  bool Negative = false;
  std::vector<uint32_t> Limbs;  // no zero limb last; none for 0
};

TWholeNumber Whole(double v) {
  TWholeNumber n;
  n.Negative = v < 0;
  int exponent = 0;
  // |v| = m * 2^(exponent - 53), m a whole number below 2^53.
  const auto m = uint64_t(std::ldexp(std::frexp(std::abs(v), &exponent), 53));
  const int shift = exponent - 53;
  if (shift < 0) {
    const uint64_t w = m >> -shift;
    for (uint64_t r = w; r != 0; r >>= 32) n.Limbs.push_back(uint32_t(r));
  } else {
    n.Limbs.assign(size_t(shift / 32), 0);
    __extension__ using TWider = unsigned __int128;
    for (TWider r = TWider(m) << (shift % 32); r != 0; r >>= 32) n.Limbs.push_back(uint32_t(r));
  }
  if (n.Limbs.empty()) n.Negative = false;
  return n;
}

int CompareSizes(const TWholeNumber& a, const TWholeNumber& b) {
  if (a.Limbs.size() != b.Limbs.size()) return a.Limbs.size() < b.Limbs.size() ? -1 : 1;
  for (size_t i = a.Limbs.size(); i-- > 0;)
    if (a.Limbs[i] != b.Limbs[i]) return a.Limbs[i] < b.Limbs[i] ? -1 : 1;
  return 0;
}

int Compare(const TWholeNumber& a, const TWholeNumber& b) {
  if (a.Negative != b.Negative) return a.Negative ? -1 : 1;
  return a.Negative ? -CompareSizes(a, b) : CompareSizes(a, b);
}

// a - b.
TWholeNumber Minus(const TWholeNumber& a, TWholeNumber b) {
  b.Negative = !b.Negative && !b.Limbs.empty();
  // Sizes added when the signs agree, else the smaller taken from the larger.
  const bool add = a.Negative == b.Negative;
  const bool swap = add ? a.Limbs.size() < b.Limbs.size() : CompareSizes(a, b) < 0;
  const TWholeNumber& big = swap ? b : a;
  const TWholeNumber& small = swap ? a : b;
  TWholeNumber r;
  r.Negative = big.Negative;
  int64_t carry = 0;
  for (size_t i = 0; i < big.Limbs.size() || carry != 0; ++i) {
    const int64_t x = i < big.Limbs.size() ? big.Limbs[i] : 0,
                  y = i < small.Limbs.size() ? small.Limbs[i] : 0;
    int64_t v = add ? x + y + carry : x - y + carry;
    carry = v < 0 ? -1 : v >> 32;
    if (v < 0) v += int64_t(1) << 32;
    r.Limbs.push_back(uint32_t(v));
  }
  while (!r.Limbs.empty() && r.Limbs.back() == 0) r.Limbs.pop_back();
  if (r.Limbs.empty()) r.Negative = false;
  return r;
}

TWholeNumber Times(const TWholeNumber& a, const TWholeNumber& b) {
  TWholeNumber r;
  if (a.Limbs.empty() || b.Limbs.empty()) return r;
  std::vector<uint64_t> sum(a.Limbs.size() + b.Limbs.size() + 1, 0);
  for (size_t i = 0; i < a.Limbs.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.Limbs.size(); ++j) {
      const uint64_t v = sum[i + j] + uint64_t(a.Limbs[i]) * b.Limbs[j] + carry;
      sum[i + j] = uint32_t(v);
      carry = v >> 32;
    }
    for (size_t k = i + b.Limbs.size(); carry != 0; ++k) {
      const uint64_t v = sum[k] + carry;
      sum[k] = uint32_t(v);
      carry = v >> 32;
    }
  }
  for (uint64_t v : sum) r.Limbs.push_back(uint32_t(v));
  while (!r.Limbs.empty() && r.Limbs.back() == 0) r.Limbs.pop_back();
  r.Negative = a.Negative != b.Negative && !r.Limbs.empty();
  return r;
}

// The pixels of `bound` inside the polygon, worked out one by one from all of its edges, its
// points rounded to whole pixels (halves away from zero): pixel (x, y) counts each edge whose rows
// [upper end, lower end) hold y and whose point on row y lies at or left of x, +1 drawn downwards
// and -1 upwards; exact however far the points lie (up to what a double holds).
QRegion CountedWithin(const QPolygonF& points, Qt::FillRule rule, const QRect& bound) {
  // Each edge by its upper and lower end; those within 2^60 compared in 128 bits, the others as
  // whole numbers of any size.
  __extension__ using TWide = __int128;
  struct TEdge {
    double ax, ay, bx, by;
    int dir;
    bool near;
    // For an edge reaching further: (y - a.y) * (b.x - a.x) for each row of the bound, and
    // (x - a.x) * (b.y - a.y) for each column.
    std::vector<TWholeNumber> rows, columns;
  };
  std::vector<QPointF> p;
  for (const QPointF& q : points) p.emplace_back(std::round(q.x()), std::round(q.y()));
  std::vector<TEdge> edges;
  for (size_t k = 0; k < p.size(); ++k) {
    const QPointF from = p[k], to = p[(k + 1) % p.size()];
    if (from.y() == to.y()) continue;
    const QPointF a = from.y() < to.y() ? from : to, b = from.y() < to.y() ? to : from;
    TEdge e{a.x(), a.y(), b.x(), b.y(), to.y() > from.y() ? 1 : -1, true, {}, {}};
    for (double v : {a.x(), a.y(), b.x(), b.y()}) e.near = e.near && std::abs(v) <= std::ldexp(1, 60);
    if (!e.near) {
      const TWholeNumber ax = Whole(a.x()), ay = Whole(a.y());
      const TWholeNumber run = Minus(Whole(b.x()), ax), rise = Minus(Whole(b.y()), ay);
      for (int y = bound.top(); y <= bound.bottom(); ++y) e.rows.push_back(Times(Minus(Whole(y), ay), run));
      for (int x = bound.left(); x <= bound.right(); ++x)
        e.columns.push_back(Times(Minus(Whole(x), ax), rise));
    }
    edges.push_back(std::move(e));
  }
  QRegion region;
  for (int y = bound.top(); y <= bound.bottom(); ++y) {
    for (int x = bound.left(); x <= bound.right(); ++x) {
      int winding = 0, count = 0;
      for (const TEdge& e : edges) {
        if (y < e.ay || y >= e.by) continue;
        // (y - a.y) * (b.x - a.x) <= (x - a.x) * (b.y - a.y), exactly.
        const bool left =
            e.near ? TWide(y - int64_t(e.ay)) * TWide(int64_t(e.bx) - int64_t(e.ax)) <=
                         TWide(x - int64_t(e.ax)) * TWide(int64_t(e.by) - int64_t(e.ay))
                   : Compare(e.rows[size_t(y - bound.top())], e.columns[size_t(x - bound.left())]) <= 0;
        if (left) {
          winding += e.dir;
          ++count;
        }
      }
      if (rule == Qt::OddEvenFill ? count % 2 != 0 : winding != 0) region += QRect(x, y, 1, 1);
    }
  }
  return region;
}

int64_t Pixels(const QRegion& region) {
  int64_t n = 0;
  for (const QRect& r : region) n += int64_t(r.width()) * r.height();
  return n;
}

const char* RuleName(Qt::FillRule rule) { return rule == Qt::OddEvenFill ? " (odd-even)" : " (winding)"; }

// Within a bound, the row scan takes of a polygon reaching out of it on any side the pixels Qt's
// region of the whole polygon takes there, under both rules: figures that cross themselves or one
// another, a figure wound twice, points between pixels. The pixels counted one by one agree.
TEST(PolygonRegion, TakesThePixelsWithinItsBoundOfPolygonsReachingOut) {
  struct TCase {
    std::string name;
    QPolygonF points;
  };
  // Shapes about the origin, some 60 x 50 pixels: larger than the bounds.
  auto figures = [](std::vector<std::vector<QPointF>> parts) {
    // One polygon of figures as a path makes one: each closed, then back to the first's start.
    QPolygonF p;
    for (const auto& part : parts) {
      for (const QPointF& q : part) p << q;
      p << part.front();
    }
    p << parts.front().front();
    return p;
  };
  auto square = [](double l, double t, double r, double b, bool turning) {
    return turning ? std::vector<QPointF>{{l, t}, {r, t}, {r, b}, {l, b}}
                   : std::vector<QPointF>{{l, t}, {l, b}, {r, b}, {r, t}};
  };
  QPolygonF zigzag;
  for (int i = 0; i <= 14; ++i) zigzag << QPointF(-30 + i * 60 / 14, i % 2 ? 22 : -22);
  zigzag << QPointF(30, 26) << QPointF(-30, 26);
  const std::vector<TCase> shapes = {
      {"star",
       QPolygonF({QPointF(0, -30), QPointF(18, 25), QPointF(-29, -9), QPointF(29, -9), QPointF(-18, 25)})},
      {"bow tie", QPolygonF({QPointF(-30, -20), QPointF(30, 20), QPointF(30, -20), QPointF(-30, 20)})},
      {"square drawn twice round", figures({square(-25, -20, 25, 20, true), square(-25, -20, 25, 20, true)})},
      {"square with a hole drawn the other way",
       figures({square(-28, -22, 28, 22, true), square(-9, -7, 9, 7, false)})},
      {"overlapping squares drawn the same way",
       figures({square(-30, -24, 10, 14, true), square(-10, -6, 30, 24, true)})},
      {"overlapping squares drawn opposite ways",
       figures({square(-30, -24, 10, 14, true), square(-10, -6, 30, 24, false)})},
      {"zigzag", zigzag},
      {"turned rectangle between pixels",
       QTransform().rotate(30).map(QPolygonF(QRectF(-29.3, -12.7, 58.1, 25.4)))},
      {"sliver", QPolygonF({QPointF(-31, -26), QPointF(33, 27), QPointF(-30, -26)})},
  };
  const std::vector<QRect> bounds = {QRect(0, 0, 40, 30), QRect(-13, 7, 25, 36)};
  std::vector<std::pair<QRect, TCase>> cases;
  for (const QRect& bound : bounds) {
    // Each shape over the middle of the bound (out of every side), and over each side and corner.
    const QPointF middle = QRectF(bound).center();
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const QPointF at = middle + QPointF(dx * bound.width() / 2.0, dy * bound.height() / 2.0);
        for (const TCase& shape : shapes)
          cases.push_back({bound,
                           {shape.name + " at (" + std::to_string(dx) + ", " + std::to_string(dy) + ")",
                            shape.points.translated(at)}});
      }
    }
    // And polygons of points picked at random (a fixed sequence) in and around the bound, crossing
    // themselves many times, some between pixels.
    TSequence next(2024);
    for (int k = 0; k < 200; ++k) {
      QPolygonF p;
      const int n = 3 + next(12);
      const double step = k % 2 ? 1 : 0.25;
      for (int i = 0; i < n; ++i)
        p << QPointF(bound.left() - 25 + next(int((bound.width() + 50) / step)) * step,
                     bound.top() - 25 + next(int((bound.height() + 50) / step)) * step);
      cases.push_back({bound, {"at random " + std::to_string(k), p}});
    }
  }
  for (const auto& [bound, c] : cases) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion made = ScannedPolygonRegion(c.points, rule, bound);
      const QRegion qt = QRegion(Rounded(c.points), rule) & bound;
      EXPECT_TRUE((made ^ qt).isEmpty())
          << c.name << RuleName(rule) << ": made" << RegionPieces(made) << "\n  Qt's" << RegionPieces(qt);
      const QRegion counted = CountedWithin(c.points, rule, bound);
      EXPECT_TRUE((counted ^ qt).isEmpty()) << c.name << RuleName(rule) << ": counted"
                                            << RegionPieces(counted) << "\n  Qt's" << RegionPieces(qt);
    }
  }
}

// Points a billion and more pixels out, where the products of an edge's run and rise pass 64 bits:
// within the bound each pixel is as the pixels counted one by one take it, under both rules; points
// past 2^60 pixels are held there, which leaves a figure that encloses the bound enclosing it.
TEST(PolygonRegion, TakesThePixelsOfPointsFarOut) {
  const QRect bound(0, 0, 40, 30);
  const double b = 1e9, t = 1e15, e = 1e18;
  const struct {
    const char* name;
    QPolygonF points;
  } cases[] = {
      {"a spike a billion pixels right", QPolygonF({QPointF(5, 5), QPointF(b, 17), QPointF(8, 25)})},
      {"a spike 10^15 pixels up and left",
       QPolygonF({QPointF(30, 28), QPointF(-t, -t + 3), QPointF(35, 10)})},
      {"a triangle of far points with an edge across the bound",
       QPolygonF({QPointF(-t, -t + 7), QPointF(t, t + 3), QPointF(-t, t)})},
      {"a star reaching 10^15 pixels out", QPolygonF({QPointF(20, -t), QPointF(t, 3 * t), QPointF(-t, -t / 3),
                                                      QPointF(t, -t / 3 + 1), QPointF(-t, 3 * t + 5)})},
      {"a bow tie of points 10^18 out",
       QPolygonF({QPointF(-e, -e), QPointF(e, e + 9), QPointF(e, -e), QPointF(-e, e)})},
      {"a zigzag of billion-pixel teeth",
       [&] {
         QPolygonF p;
         for (int i = 0; i <= 20; ++i) p << QPointF(i * 2, i % 2 ? b : -b);
         return p << QPointF(40, b + 2) << QPointF(0, b + 1);
       }()},
      {"a square drawn twice round a billion out",
       QPolygonF({QPointF(-b, -b), QPointF(b, -b), QPointF(b, b), QPointF(-b, b), QPointF(-b, -b),
                  QPointF(b, -b), QPointF(b, b), QPointF(-b, b)})},
  };
  for (const auto& c : cases) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion made = ScannedPolygonRegion(c.points, rule, bound);
      const QRegion counted = CountedWithin(c.points, rule, bound);
      EXPECT_TRUE((made ^ counted).isEmpty()) << c.name << RuleName(rule) << ": made" << RegionPieces(made)
                                              << "\n  counted" << RegionPieces(counted);
    }
  }
  // Past 2^60 pixels and past what 64 bits hold, where each coordinate held alone would turn the
  // edges: a half plane of far points whose edge crosses the bound at a slope of 3/4 or 1/3 through
  // whole pixels, and spikes from points in the bound to points 10^19 to 10^300 out.
  const double k61 = std::ldexp(1, 61), k70 = std::ldexp(1, 70), k996 = std::ldexp(1, 996);
  const struct {
    const char* name;
    QPolygonF points;
  } farther[] = {
      {"a half plane given by points 2^63 out, its edge at 3/4",
       QPolygonF({QPointF(-4 * k61, -3 * k61), QPointF(4 * k61, 3 * k61), QPointF(-4 * k61, 3 * k61)})},
      {"a half plane given by points 2^71 out, its edge at 1/3",
       QPolygonF({QPointF(-3 * k70, -k70), QPointF(3 * k70, k70), QPointF(3 * k70, -k70)})},
      {"a half plane given by points 2^998 out, its edge at 3/4",
       QPolygonF({QPointF(-4 * k996, -3 * k996), QPointF(4 * k996, 3 * k996), QPointF(-4 * k996, 3 * k996)})},
      {"a wedge from the bound to points 10^19 out",
       QPolygonF({QPointF(20.4, 15.6), QPointF(1e19, 7.3e18), QPointF(-3e18, 1e19)})},
      {"a wedge from the bound to points 10^30 and 10^300 out",
       QPolygonF({QPointF(17, 9), QPointF(-1e30, 2.5e29), QPointF(1e300, -3.1e299)})},
      {"a star of points 10^25 out round a point of the bound",
       QPolygonF({QPointF(13, 11), QPointF(1e25, 3e24), QPointF(-2e24, 1e25), QPointF(13, 11),
                  QPointF(-1e25, -7e24), QPointF(4e24, -1e25)})},
  };
  std::vector<std::pair<std::string, QPolygonF>> farCases;
  for (const auto& c : farther) farCases.emplace_back(c.name, c.points);
  // And polygons of points picked at random (a fixed sequence), some within a few pixels of the
  // bound and some 10^15 to 10^300 out, of every sign.
  TSequence next(77);
  for (int k = 0; k < 60; ++k) {
    QPolygonF p;
    const int n = 3 + next(6);
    for (int i = 0; i < n; ++i) {
      if (next(2) == 0) {
        p << QPointF(next(60) - 10 + next(4) / 4.0, next(50) - 10 + next(4) / 4.0);
        continue;
      }
      const double magnitude = std::pow(10.0, 15 + next(286));
      p << QPointF((next(2) ? 1 : -1) * magnitude * (1 + next(1000) / 1000.0),
                   (next(2) ? 1 : -1) * magnitude * next(1000) / 500.0);
    }
    farCases.emplace_back("far at random " + std::to_string(k), p);
  }
  for (const auto& [name, points] : farCases) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion made = ScannedPolygonRegion(points, rule, bound);
      const QRegion counted = CountedWithin(points, rule, bound);
      EXPECT_TRUE((made ^ counted).isEmpty())
          << name << RuleName(rule) << ": " << Pixels(made ^ counted) << " pixels wrong; made"
          << RegionPieces(made) << "\n  counted" << RegionPieces(counted);
    }
  }
  for (const auto& c : farther) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion counted = CountedWithin(c.points, rule, bound);
      EXPECT_FALSE(counted.isEmpty() || counted == QRegion(bound)) << c.name << ": the edges miss the bound";
    }
  }
  for (double far : {1e19, 1e300}) {
    const QPolygonF around({QPointF(-far, -far), QPointF(far, -far), QPointF(0, far)});
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      const QRegion made = ScannedPolygonRegion(around, rule, bound);
      EXPECT_EQ(made, QRegion(bound)) << far << RuleName(rule) << ": made" << RegionPieces(made);
    }
  }
}

// The row scan goes through the bound's rows only: a polygon of n points reaching far out of the
// bound costs the work of its points and of the crossings on those rows, from n to 2n and 4n
// points about twice and four times as much, however far it reaches.
TEST(PolygonRegion, WorkWithinTheBoundFollowsThePoints) {
  const QRect bound(0, 0, 200, 100);
  struct TShape {
    const char* name;
    std::function<QPolygonF(int)> points;
  };
  const TShape shapes[] = {
      {"teeth 5000 pixels above and below",
       [](int n) {
         QPolygonF p;
         for (int i = 0; i < n; ++i) p << QPointF(-200 + i * 600.0 / n, i % 2 ? 5100 : -5000);
         return p;
       }},
      {"a zigzag reaching 5000 pixels past each side",
       [](int n) {
         QPolygonF p;
         for (int i = 0; i < n; ++i) p << QPointF(i % 2 ? 5200 : -5000, -10 + i * 120.0 / n);
         return p;
       }},
  };
  for (const TShape& shape : shapes) {
    std::vector<int64_t> work;
    for (int n : {250, 500, 1000}) {
      const QPolygonF points = shape.points(n);
      const testing::DrawWorkLimit limit(int64_t(1) << 50);
      const QRegion made = ScannedPolygonRegion(points, Qt::WindingFill, bound);
      work.push_back(limit.Done());
      // Each edge crosses at most every row of the bound.
      const int64_t most = int64_t(bound.height()) * kPolygonRowWork +
                           int64_t(n) * bound.height() * kPolygonPieceWork / 2 +
                           int64_t(n) * kPolygonPointWork;
      ASSERT_LE(work.back(), most) << shape.name << ", " << n
                                   << " points: rows beyond the bound gone through";
      ASSERT_GE(work.back(), int64_t(n) * kPolygonPointWork) << shape.name << ", " << n << " points";
      EXPECT_TRUE((made ^ CountedWithin(points, Qt::WindingFill, bound)).isEmpty())
          << shape.name << ", " << n;
    }
    EXPECT_LT(double(work[1]) / double(work[0]), 2.2) << shape.name << ": " << work[0] << " then " << work[1];
    EXPECT_LT(double(work[2]) / double(work[0]), 4.4) << shape.name << ": " << work[0] << " then " << work[2];
  }
}

// Through the player: a clip path reaching out of the picture on every side, under its fill mode,
// clips a fill to the pixels the whole figure takes within the picture (counted one by one), also
// where a world transform takes its points 2^35 pixels out, past what the picture's whole pixels
// hold.
TEST(PolygonRegion, ClipPathReachingOutOfThePicture) {
  const QPolygon star({QPoint(20, -40), QPoint(47, 55), QPoint(-25, -2), QPoint(65, -2), QPoint(-7, 55)});
  const QPolygon far({QPoint(20, 15), QPoint(2000000000, 16), QPoint(-2000000000, 2000000000),
                      QPoint(-1999999999, -2000000000)});
  // Logical units 32 pixels wide from the picture's middle: 2^30 of them are 2^35 pixels.
  const QPolygon farther(
      {QPoint(0, 0), QPoint(1 << 30, 1), QPoint(-(1 << 30), 1 << 30), QPoint(-(1 << 30), -(1 << 30))});
  const QTransform scaled(32, 0, 0, 32, 20, 15);
  const struct {
    const char* name;
    QPolygon points;
    QTransform world;
  } cases[] = {{"star", star, QTransform()},
               {"far-flung triangle", far, QTransform()},
               {"triangle 2^35 pixels out", farther, scaled}};
  for (const auto& c : cases) {
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill}) {
      TEmfWriter w(40, 30);
      const QTransform& t = c.world;
      w.Add(
          U_EMRSETWORLDTRANSFORM_set(Xf(float(t.m11()), 0, 0, float(t.m22()), float(t.dx()), float(t.dy()))));
      w.Add(U_EMRSETPOLYFILLMODE_set(rule == Qt::WindingFill ? U_WINDING : U_ALTERNATE));
      std::vector<U_POINTL> p;
      for (const QPoint& q : c.points) p.push_back(Pt(q.x(), q.y()));
      w.Add(U_EMRBEGINPATH_set());
      w.Add(U_EMRPOLYGON_set(U_RCL_DEF, uint32_t(p.size()), p.data()));
      w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
      w.Add(U_EMRMODIFYWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0), U_MWT_IDENTITY));
      w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
      w.Add(U_EMRRECTANGLE_set(Rc(-10, -10, 50, 40)));
      const QImage image = Render(w.Finish());
      ASSERT_FALSE(image.isNull()) << c.name;
      const QRect picture = image.rect();
      const QRegion expected = CountedWithin(t.map(QPolygonF(c.points)), rule, picture);
      if (c.points == star) {
        EXPECT_TRUE((expected ^ (QRegion(c.points, rule) & picture)).isEmpty()) << c.name;
      }
      int wrong = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          wrong += (At(image, x, y) == kRed) != expected.contains(QPoint(x, y));
      EXPECT_EQ(wrong, 0) << c.name << RuleName(rule)
                          << ": pixels painted otherwise than the figure takes them, of " << Pixels(expected)
                          << " in it";
    }
  }
}

// A clip rectangle under a turned world is made a region by the row scan, whose work grows with
// the region's rows and crossings: twice the picture's side, about twice the work (the work of Qt's
// own polygon regions grows faster than the square of their rows).
TEST(PolygonRegion, TurnedClipRectCostsItsRows) {
  auto counted = [](int side) {
    TEmfWriter w(side, side);
    w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.8660254f, 0.5f, -0.5f, 0.8660254f, float(side) / 2, -float(side) / 4)));
    w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, side, side)));
    const testing::DrawWorkLimit limit(int64_t(1) << 40);
    const TCounted played = PlayCounted(w.Finish(), QSize(side, side), 2, "turned clip");
    EXPECT_TRUE(played.Whole) << side;
    return limit.Done();
  };
  const int64_t small = counted(4000), large = counted(8000);
  // Each row of the turned square crosses two edges: a region made row by row counts at least that.
  ASSERT_GE(small, 2 * 4000) << "the turned clip rectangle was not made a region by the row scan";
  EXPECT_LT(double(large) / double(small), 2.5) << small << " then " << large;
  EXPECT_GT(double(large) / double(small), 1.6) << small << " then " << large;
}

}  // namespace
}  // namespace rv::metatest
