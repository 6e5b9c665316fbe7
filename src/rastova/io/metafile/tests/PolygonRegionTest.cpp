#include <gtest/gtest.h>

#include <QPolygon>
#include <QRegion>
#include <QTransform>
#include <cmath>
#include <cstdint>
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
  uint32_t seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(range));
  };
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
