// Regions built from polygons, ellipses, rounded rectangles and rectangle lists, and the block
// copies that go through them.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <span>
#include <vector>

#include "TestBitmaps.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Region.h"

using namespace platform;

namespace {

// The union of the rectangles, pixel by pixel, within a box.
bool CoveredByAny(const std::vector<TRect>& rects, int x, int y) {
  for (const TRect& r : rects)
    if (!r.IsEmpty() && r.Contains({x, y})) return true;
  return false;
}

}  // namespace

TEST(Region, FromRectsIsTheUnionOfAnyList) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-5, 60);
  for (int round = 0; round < 20; ++round) {
    std::vector<TRect> rects;
    for (int i = 0; i < 40; ++i)
      rects.push_back({coord(rng), coord(rng), coord(rng), coord(rng)});  // some inverted
    const TRegion region = TRegion::FromRects(rects);
    QRegion expected;
    for (const TRect& r : rects)
      if (!r.IsEmpty()) expected += QRect(r.Left, r.Top, r.Width(), r.Height());
    EXPECT_EQ(region.Region(), expected) << "round " << round;
    for (int y = -6; y < 62; y += 3)
      for (int x = -6; x < 62; x += 3)
        ASSERT_EQ(region.Contains(x, y), CoveredByAny(rects, x, y)) << x << "," << y;
  }
}

// Lists of every shape the transitions make: thin columns and rows over a box a few pixels high
// (set out pixel by pixel) or a tall one (swept), ragged ends, overlaps, touching neighbours, a
// grid's overlapping cells. Each union must be the GUI library's, rectangle for rectangle, and so
// must each combination of two such regions and the region moved.
TEST(Region, UnionsAndCombinationsAreTheGuiLibrarysRegions) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  struct Shape {
    const char* name;
    int width, height, count;
  };
  const Shape shapes[] = {{"short and wide", 300, 6, 200},
                          {"one row", 200, 1, 100},
                          {"tall and narrow", 5, 200, 200},
                          {"square", 40, 40, 60}};
  auto randomList = [&](const Shape& s) {
    std::vector<TRect> rects;
    for (int i = 0; i < s.count; ++i) {
      const int kind = pick(0, 3);
      const int x = pick(-2, s.width), y = pick(-2, s.height);
      if (kind == 0)  // a column a pixel or two wide, ragged at the ends
        rects.push_back({x, pick(-1, 1), x + pick(1, 2), s.height - pick(0, s.height / 2)});
      else if (kind == 1)  // a row
        rects.push_back({pick(-3, s.width / 3), y, s.width - pick(0, s.width / 3), y + pick(1, 2)});
      else if (kind == 2)  // a small cell
        rects.push_back({x, y, x + pick(1, 4), y + pick(1, 4)});
      else  // anything, inverted or empty too
        rects.push_back({x, y, pick(-2, s.width + 2), pick(-2, s.height + 2)});
    }
    return rects;
  };
  auto qtUnion = [](const std::vector<TRect>& rects) {
    QRegion r;
    for (const TRect& t : rects)
      if (!t.IsEmpty()) r += QRect(t.Left, t.Top, t.Width(), t.Height());
    return r;
  };
  for (const Shape& s : shapes)
    for (int round = 0; round < 4; ++round) {
      const auto la = randomList(s), lb = randomList(s);
      const TRegion a = TRegion::FromRects(la), b = TRegion::FromRects(lb);
      const QRegion qa = qtUnion(la), qb = qtUnion(lb);
      ASSERT_EQ(a.Region(), qa) << s.name << " " << round;
      ASSERT_EQ(a.RectCount(), qa.rectCount()) << s.name << " " << round;
      const std::pair<TRegionCombine, QRegion> combined[] = {{RGN_AND, qa.intersected(qb)},
                                                             {RGN_OR, qa.united(qb)},
                                                             {RGN_XOR, qa.xored(qb)},
                                                             {RGN_DIFF, qa.subtracted(qb)}};
      for (const auto& [mode, expected] : combined) {
        TRegion c;
        c.Combine(a, b, mode);
        ASSERT_EQ(c.Region(), expected) << s.name << " " << round << " mode " << mode;
        ASSERT_EQ(c.BoundingBox().Right - c.BoundingBox().Left, expected.boundingRect().width());
        for (int k = 0; k < 50; ++k) {
          const int x = pick(-3, s.width + 3), y = pick(-3, s.height + 3);
          ASSERT_EQ(c.Contains(x, y), expected.contains(QPoint(x, y))) << s.name << " " << x << "," << y;
        }
      }
      // A region's own rectangles, already in bands, make the region again.
      ASSERT_EQ(TRegion::FromRects(a.Rects()).Region(), qa);
      TRegion moved = a;
      moved.Offset(7, -3);
      ASSERT_EQ(moved.Region(), qa.translated(7, -3));
      ASSERT_EQ(a.Region(), qa);  // the copy moved, not the one it was copied from
    }
}

// Lists a region takes as they come or counts out pixel by pixel: bars of one length side by
// side, touching or overlapping in places; and more rectangles over the same pixels than 16-bit
// counts hold.
TEST(Region, UnionsOfBarsAndOfManyLayers) {
  std::vector<TRect> apart, touching, layers;
  for (int x = 0; x < 600; x += 3) {
    apart.push_back({x, 2, x + 2, 9});
    touching.push_back({x, 2, x + (x % 30 == 0 ? 3 : 2), 9});
  }
  std::vector<TRect> overlapping = apart;
  overlapping.push_back({40, 2, 44, 9});
  for (int i = 0; i < 40000; ++i) layers.push_back({i % 50, i % 3, i % 50 + 2, 4});
  for (const auto* list : {&apart, &touching, &overlapping, &layers}) {
    QRegion expected;
    // The layers repeat 150 rectangles: the GUI library unites those.
    for (const TRect& r : list == &layers ? std::span(layers).first(150) : std::span(*list))
      expected += QRect(r.Left, r.Top, r.Width(), r.Height());
    EXPECT_EQ(TRegion::FromRects(*list).Region(), expected) << list->size();
  }
}

// Edges at the ends of the 32-bit range combine as any others.
TEST(Region, CombinationsReachTheEndsOfTheRange) {
  const TRect wide[] = {{INT_MIN, 0, INT_MAX, 4}}, right[] = {{100, 2, INT_MAX, 8}};
  const TRegion a = TRegion::FromRects(wide), b = TRegion::FromRects(right);
  TRegion c;
  c.Combine(a, b, RGN_OR);
  EXPECT_TRUE(c.Contains(INT_MAX - 1, 6));
  EXPECT_TRUE(c.Contains(INT_MIN, 1));
  c.Combine(a, b, RGN_AND);
  EXPECT_EQ(c.Rects(), (std::vector<TRect>{{100, 2, INT_MAX, 4}}));
  c.Combine(a, b, RGN_XOR);
  EXPECT_TRUE(c.Contains(INT_MAX - 1, 5));
  EXPECT_FALSE(c.Contains(INT_MAX - 1, 3));
}

// Lists reaching across the whole 32-bit plane unite as any others; the area of their box, worked
// out to choose how to unite them, is near 2^64 pixels.
TEST(Region, ListsSpanningTheWholePlaneUnite) {
  struct Case {
    const char* what;
    std::vector<TRect> rects;
    std::vector<TPoint> in, out;
  } const cases[] = {
      {"the plane and a square in it",
       {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 5, 5}},
       {{INT_MIN, INT_MIN}, {INT_MAX - 1, INT_MAX - 1}, {3, 3}},
       {{INT_MAX, 0}, {0, INT_MAX}}},
      {"two overlapping halves",
       {{INT_MIN, INT_MIN, 10, INT_MAX}, {-10, INT_MIN, INT_MAX, INT_MAX}},
       {{INT_MIN, 0}, {0, INT_MAX - 1}, {INT_MAX - 1, INT_MIN}},
       {{INT_MAX, 0}}},
      {"a cross",
       {{INT_MIN, -2, INT_MAX, 2}, {-2, INT_MIN, 2, INT_MAX}},
       {{INT_MIN, 0}, {0, INT_MAX - 1}, {INT_MAX - 1, 1}, {1, INT_MIN}},
       {{5, 5}, {INT_MIN, INT_MIN}, {-3, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TRegion region = TRegion::FromRects(c.rects);
    EXPECT_EQ(region.BoundingBox(), (TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
    for (const TPoint& p : c.in) EXPECT_TRUE(region.Contains(p.X, p.Y)) << p.X << "," << p.Y;
    for (const TPoint& p : c.out) EXPECT_FALSE(region.Contains(p.X, p.Y)) << p.X << "," << p.Y;
  }
}

TEST(Region, FromRectsOfNothingIsEmpty) {
  const TRect inverted[] = {{10, 0, 0, 10}, {0, 10, 10, 10}};
  EXPECT_TRUE(TRegion::FromRects(inverted).IsEmpty());
  EXPECT_TRUE(TRegion::FromRects({}).IsEmpty());
}

TEST(Region, PolygonsFillByTheWindingRule) {
  // A five-pointed star drawn in one stroke: its centre is wound twice, so it stays inside.
  const TPoint star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
  const TRegion r = TRegion::Polygon(star);
  EXPECT_TRUE(r.Contains(50, 45));
  EXPECT_TRUE(r.Contains(50, 10));
  EXPECT_FALSE(r.Contains(5, 80));
  const TPoint two[] = {{0, 0}, {10, 10}};
  EXPECT_TRUE(TRegion::Polygon(two).IsEmpty());
}

TEST(Region, EllipsesAndRoundedRectangles) {
  const TRegion e = TRegion::Ellipse({0, 0, 100, 50});
  EXPECT_EQ(e.BoundingBox().Left, 0);
  EXPECT_EQ(e.BoundingBox().Right, 100);
  EXPECT_LE(e.BoundingBox().Top, 1);
  EXPECT_GE(e.BoundingBox().Bottom, 49);
  EXPECT_TRUE(e.Contains(50, 25));
  EXPECT_FALSE(e.Contains(2, 2));
  EXPECT_TRUE(TRegion::Ellipse({5, 5, 5, 20}).IsEmpty());

  const TRegion rr = TRegion::RoundRect({0, 0, 100, 60}, 40, 20);
  EXPECT_EQ(rr.BoundingBox(), (TRect{0, 0, 100, 60}));
  EXPECT_FALSE(rr.Contains(0, 0));
  EXPECT_FALSE(rr.Contains(99, 59));
  EXPECT_TRUE(rr.Contains(21, 0));
  EXPECT_TRUE(rr.Contains(0, 11));
  EXPECT_TRUE(rr.Contains(50, 30));
  // An ellipse larger than the box is limited to it.
  EXPECT_TRUE(TRegion::RoundRect({0, 0, 40, 40}, 400, 400).Contains(20, 20));
  EXPECT_EQ(TRegion::RoundRect({0, 0, 40, 40}, 0, 10).Region(), QRegion(0, 0, 40, 40));
}

TEST(CanvasCopy, OneToOneCopiesFollowTheClipRegion) {
  const std::pair<TPixelFormat, TPixelFormat> pairs[] = {
      {pf24bit, pf24bit}, {pf32bit, pf32bit}, {pf32bit, pf24bit}};
  // A few rectangles; and bars a pixel or two wide over many rows, cut by the copy's edges (their
  // pixels go through a mask of the band).
  std::vector<TRect> bars;
  for (int x = -1; x < 42; x += 3) bars.push_back({x, 4, x + 1 + x % 2, 27});
  const std::vector<TRect> clips[] = {{{0, 0, 10, 10}, {5, 5, 20, 8}, {30, 20, 45, 35}}, bars};
  for (const auto& parts : clips)
    for (const auto& [format, sourceFormat] : pairs) {
      TBitmap dest(40, 30, format), source(40, 30, sourceFormat);
      test::FillNoise(dest, 1);
      test::FillNoise(source, 2);
      const TRegion clip = TRegion::FromRects(parts);
      const auto old = test::Snapshot(dest);
      dest.Canvas().SetClipRegion(&clip);
      dest.Canvas().CopyRect({-3, 2, 37, 32}, source.Canvas(), {0, 0, 40, 30});
      dest.Canvas().SetClipRegion(nullptr);
      TBitmap oldCopy(40, 30, format);
      std::memcpy(oldCopy.Bits(), old.data(), old.size());
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
          const bool in = clip.Contains(x, y) && y >= 2 && x < 37;
          const TColor want = in ? source.PixelColor(x + 3, y - 2) : oldCopy.PixelColor(x, y);
          ASSERT_EQ(dest.PixelColor(x, y), want) << format << " " << x << "," << y;
        }
    }
}

TEST(CanvasCopy, ACopyOntoItselfReadsTheSourceFirst) {
  struct Move {
    int dx, dy;
    bool clipped;
  };
  for (const Move m : {Move{7, 0, false}, Move{-7, 0, false}, Move{0, 5, false}, Move{0, -5, false},
                       Move{4, 3, true}, Move{-4, -3, true}}) {
    TBitmap b(40, 30, pf24bit);
    test::FillNoise(b, 3);
    TBitmap old(40, 30, pf24bit);
    old.Assign(b);
    const TRect parts[] = {{0, 0, 40, 10}, {0, 12, 20, 30}};
    const TRegion clip = TRegion::FromRects(parts);
    if (m.clipped) b.Canvas().SetClipRegion(&clip);
    b.Canvas().CopyRect(Bounds(m.dx, m.dy, 40, 30), b.Canvas(), {0, 0, 40, 30});
    b.Canvas().SetClipRegion(nullptr);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        const int sx = x - m.dx, sy = y - m.dy;
        const bool moved = sx >= 0 && sx < 40 && sy >= 0 && sy < 30 && (!m.clipped || clip.Contains(x, y));
        ASSERT_EQ(b.PixelColor(x, y), moved ? old.PixelColor(sx, sy) : old.PixelColor(x, y))
            << m.dx << "," << m.dy << " at " << x << "," << y;
      }
  }
}

TEST(CanvasCopy, HalftoneStretchAverages) {
  TBitmap source(2, 1, pf24bit), dest(8, 1, pf24bit);
  source.SetPixelColor(0, 0, RGB(0, 0, 0));
  source.SetPixelColor(1, 0, RGB(200, 200, 200));
  dest.Canvas().StretchDraw({0, 0, 8, 1}, source);
  EXPECT_EQ(GetRValue(dest.PixelColor(3, 0)), 0);  // nearest pixel: a hard step
  dest.Canvas().StretchMode = smHalftone;
  dest.Canvas().StretchDraw({0, 0, 8, 1}, source);
  const int mid = GetRValue(dest.PixelColor(3, 0));
  EXPECT_GT(mid, 20);
  EXPECT_LT(mid, 180);
}
