// Clip regions the painter can take: a clip path whose rows the region would cut into a great many
// rectangles is clipped to as a path, at the cost of scan-converting it; regions of many
// rectangles are never handed to the painter past what Qt's raster engine takes (it writes out of
// bounds past about 1.5 * 10^9 rectangle-rows), nor united into more rectangles than a clip holds;
// a clip larger than can be drawn, saved again and again, or a flood fill too large to follow
// fails the playback instead of being left out. Clip paths of ordinary shapes clip as regions do.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRegion>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileCostFiles.h"
#include "rastova/io/metafile/tests/MetafileCounting.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

struct TClipPlayed {
  bool whole = false;
  size_t allocated = 0;  // bytes asked for while playing
  QImage image;
};

TClipPlayed PlayClipWatched(const std::vector<uint8_t>& bytes) {
  TClipPlayed out;
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(bytes)) return out;
  out.image = QImage(player.Width, player.Height, QImage::Format_RGB32);
  out.image.fill(Qt::white);
  QPainter painter(&out.image);
  out.allocated =
      test_support::TotalAllocationDuring([&] { out.whole = player.Play(painter, out.image.rect()); });
  return out;
}

// Selects the polygon as the clip path (with `mode`), then fills the whole picture red.
std::vector<uint8_t> ClipPathThenFill(const std::vector<U_POINT16>& points, int width, int height,
                                      uint32_t mode = U_RGN_COPY, uint32_t fill = U_ALTERNATE) {
  TEmfWriter w(width, height);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  w.Add(U_EMRSETPOLYFILLMODE_set(fill));
  AddClipPath(w, points, mode);
  w.Add(U_EMRRECTANGLE_set(Rc(-1, -1, width + 1, height + 1)));
  return w.Finish();
}

// Whether the pixel centre lies inside the zigzag polygon (odd-even).
bool InsidePolygon(const std::vector<U_POINT16>& points, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
    const double xi = points[i].x, yi = points[i].y, xj = points[j].x, yj = points[j].y;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// The pixels whose colour disagrees with the shape, away from its edges (a pixel whose centre
// lies within two pixels of an edge may go either way; so may a few where edges cross, a handful
// for each vertex).
int Misplaced(const QImage& image, const std::function<bool(double, double)>& inside) {
  int wrong = 0;
  for (int y = 0; y < image.height(); y += 13)
    for (int x = 0; x < image.width(); x += 5) {
      const double cx = x + 0.5, cy = y + 0.5;
      const bool in = inside(cx, cy);
      bool sure = true;
      for (double d : {-2.0, 2.0}) sure = sure && inside(cx + d, cy) == in && inside(cx, cy + d) == in;
      if (sure && (At(image, x, y) == kRed) != in) ++wrong;
    }
  return wrong;
}

TEST(MetafileClip, ClipPathsOfManyPiecesARowAreClippedToAsPaths) {
  // Zigzags over the full height of a tall picture: their regions cut each row into 20 to 50
  // rectangles, 160,000 to 400,000 in all. Qt's raster engine fails on the larger ones (out of
  // bounds, or a block of gigabytes); and making the smaller one a region costs seconds and much
  // memory where the painter scan-converts it as a path in milliseconds. Each is drawn, clipped
  // right, or, where its scan conversion does not fit the budget, refused with nothing drawn.
  constexpr int kWidth = 3000, kHeight = 8000;
  for (int vertices : {40, 60, 100}) {
    SCOPED_TRACE(vertices);
    const std::vector<U_POINT16> zig = Zigzag(vertices, kWidth, kHeight);
    const TClipPlayed p = PlayClipWatched(ClipPathThenFill(zig, kWidth, kHeight));
    EXPECT_LT(p.allocated, size_t(64) << 20) << "the clip of " << vertices << " vertices was made a region";
    if (vertices == 40) {
      ASSERT_TRUE(p.whole) << "a clip path of 40 vertices and one rectangle is refused";
    }
    if (p.whole) {
      EXPECT_LE(Misplaced(p.image, [&](double x, double y) { return InsidePolygon(zig, x, y); }),
                int(zig.size()));
      EXPECT_GT(CountColour(p.image, kRed), kWidth * kHeight / 3);
    } else {
      EXPECT_EQ(CountColour(p.image, kRed), 0);
    }
  }
}

TEST(MetafileClip, OrdinaryClipPathsClipAsRegionsDo) {
  // An ellipse, a rounded rectangle and a star (winding) as clip paths, and clip paths nested by
  // AND: the pixels drawn are those whose centres lie inside, as the region of the shape has them.
  constexpr int kSide = 400;
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> clip;
    QPainterPath shape;  // in pixels
  } cases[] = {
      {"ellipse",
       [](TEmfWriter& w) {
         w.Add(U_EMRBEGINPATH_set()).Add(U_EMRELLIPSE_set(Rc(20, 40, 380, 360))).Add(U_EMRENDPATH_set());
         w.Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
       },
       [] {
         QPainterPath p;
         p.addEllipse(QRectF(20, 40, 360, 320));
         return p;
       }()},
      {"nested: a rectangle, then an ellipse within",
       [](TEmfWriter& w) {
         w.Add(ClipRegion({Rc(50, 0, 300, 400)}));
         w.Add(U_EMRBEGINPATH_set()).Add(U_EMRELLIPSE_set(Rc(20, 40, 380, 360))).Add(U_EMRENDPATH_set());
         w.Add(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
       },
       [] {
         QPainterPath p, r;
         p.addEllipse(QRectF(20, 40, 360, 320));
         r.addRect(QRectF(50, 0, 250, 400));
         return p.intersected(r);
       }()},
  };
  for (const auto& c : cases) {
    TEmfWriter w(kSide, kSide);
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
    c.clip(w);
    w.Add(U_EMRRECTANGLE_set(Rc(-1, -1, kSide + 1, kSide + 1)));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    // The region of a curve is made of its points rounded to pixels: a pixel whose centre lies
    // within two pixels of the outline may go either way.
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const QPointF centre(x + 0.5, y + 0.5);
        const bool in = c.shape.contains(centre);
        bool sure = true;
        for (QPointF d : {QPointF(2, 0), QPointF(-2, 0), QPointF(0, 2), QPointF(0, -2)})
          sure = sure && c.shape.contains(centre + d) == in;
        if (sure && (At(image, x, y) == kRed) != in) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.what;
  }
}

TEST(MetafileClip, APathClipAndARegionClipAgree) {
  // The same zigzag, once few enough rows high to be made a region and once as a path (many
  // pieces a row in all): the pixels differ only where a centre lies on an edge.
  for (int height : {1000, 8000}) {
    const std::vector<U_POINT16> zig = Zigzag(10, 2000, height);
    const TClipPlayed p = PlayClipWatched(ClipPathThenFill(zig, 2000, height));
    ASSERT_TRUE(p.whole) << height;
    EXPECT_LE(Misplaced(p.image, [&](double x, double y) { return InsidePolygon(zig, x, y); }),
              int(zig.size()))
        << height;
  }
}

TEST(MetafileClip, AClipKeptAsAPathCombinesAsARegionDoes) {
  // A zigzag of many pieces in all is kept as a path; rectangles and regions combined with it,
  // states saved and restored, a move, and draws worked out pixel by pixel all keep to it.
  constexpr int kWidth = 1000, kHeight = 8000;
  const std::vector<U_POINT16> zig = Zigzag(10, kWidth, kHeight);
  auto inZig = [&](double x, double y) { return InsidePolygon(zig, x, y); };
  auto within = [](double x, double y, double l, double t, double r, double b) {
    return x >= l && x < r && y >= t && y < b;
  };
  const struct {
    const char* what;
    std::function<void(TEmfWriter&)> then;  // after the clip path, before the fill
    std::function<bool(double, double)> red;
    bool gradient = false;  // the fill is a gradient (worked out pixel by pixel) of red
  } cases[] = {
      {"and a rectangle", [](TEmfWriter& w) { w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 500, 8000))); },
       [&](double x, double y) { return inZig(x, y) && x < 500; }},
      {"less a rectangle", [](TEmfWriter& w) { w.Add(U_EMREXCLUDECLIPRECT_set(Rc(0, 0, 500, 8000))); },
       [&](double x, double y) { return inZig(x, y) && x >= 500; }},
      {"or a region", [](TEmfWriter& w) { w.Add(ClipRegion({Rc(0, 100, 300, 400)}, U_RGN_OR)); },
       [&](double x, double y) { return inZig(x, y) || within(x, y, 0, 100, 300, 400); }},
      {"exclusive or a region", [](TEmfWriter& w) { w.Add(ClipRegion({Rc(0, 100, 800, 400)}, U_RGN_XOR)); },
       [&](double x, double y) { return inZig(x, y) != within(x, y, 0, 100, 800, 400); }},
      {"saved, narrowed, restored",
       [](TEmfWriter& w) {
         w.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 10, 10)));
         w.Add(U_EMRRESTOREDC_set(-1));
       },
       inZig},
      {"moved", [](TEmfWriter& w) { w.Add(U_EMROFFSETCLIPRGN_set(Pt(100, 0))); },
       [&](double x, double y) { return inZig(x - 100, y); }},
      {"replaced by a region", [](TEmfWriter& w) { w.Add(ClipRegion({Rc(0, 100, 300, 400)})); },
       [&](double x, double y) { return within(x, y, 0, 100, 300, 400); }},
      {"a gradient", [](TEmfWriter&) {}, inZig, true},
  };
  for (const auto& c : cases) {
    TEmfWriter w(kWidth, kHeight);
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
    AddClipPath(w, zig);
    c.then(w);
    if (c.gradient) {
      std::vector<U_TRIVERTEX> corners{{0, 0, 0xFF00, 0, 0, 0}, {kWidth, kHeight, 0xFF00, 0, 0, 0}};
      std::vector<uint32_t> rect{0, 1};
      w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, 1, U_GRADIENT_FILL_RECT_H, corners.data(), rect.data()));
    } else {
      w.Add(U_EMRRECTANGLE_set(Rc(-1, -1, kWidth + 1, kHeight + 1)));
    }
    const TClipPlayed p = PlayClipWatched(w.Finish());
    ASSERT_TRUE(p.whole) << c.what;
    EXPECT_LE(Misplaced(p.image, c.red), int(zig.size())) << c.what;
  }
}

TEST(MetafileClip, RegionsTooLargeForThePainterFailThePlaybackInsteadOfCrashing) {
  const struct {
    const char* what;
    int width, height;
    std::function<void(TEmfWriter&)> clip;
  } cases[] = {
      // 500 one-pixel rectangles 4000 high, staggered: their union holds about 500,000
      // rectangles; as a path every row crosses hundreds of edges.
      {"a region of 500 staggered tall rectangles", 1000, 8000,
       [](TEmfWriter& w) { w.Add(ClipRegion(Staggered(500, 4000, 8, 8000))); }},
      {"the same united with the clip", 1000, 8000,
       [](TEmfWriter& w) {
         w.Add(ClipRegion({Rc(0, 0, 10, 10)}));
         w.Add(ClipRegion(Staggered(500, 4000, 8, 8000), U_RGN_OR));
       }},
      // A zigzag of 3000 vertices: 1500 pieces a row; the painter's scan conversion of it takes
      // minutes.
      {"a clip path of 3000 vertices", 3000, 8000,
       [](TEmfWriter& w) { AddClipPath(w, Zigzag(3000, 3000, 8000)); }},
  };
  auto refused = [](const char* what, const std::vector<uint8_t>& bytes) {
    const TClipPlayed p = PlayClipWatched(bytes);
    EXPECT_FALSE(p.whole) << what << ": drawn as if whole";
    EXPECT_EQ(CountColour(p.image, kRed), 0) << what;
    EXPECT_LT(p.allocated, size_t(256) << 20) << what;
  };
  for (const auto& c : cases) {
    TEmfWriter w(c.width, c.height);
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
    c.clip(w);
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, c.width, c.height)));
    refused(c.what, w.Finish());
  }
  // A WMF region object of 500 scans whose rows overlap, one rectangle each, staggered as above,
  // selected as the clip.
  TWmfWriter w(1000, 8000, 96);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  std::vector<uint16_t> region{0, 6, 0, 0, 0, 500, 2, 0, 0, 1000, 8000};
  for (const U_RECTL& r : Staggered(500, 4000, 8, 8000))
    region.insert(region.end(),
                  {2, uint16_t(r.top), uint16_t(r.bottom), uint16_t(r.left), uint16_t(r.right), 2});
  w.Add(WmfRecord(0x06FF, region));
  w.Add(WmfRecord(0x012C, {1}));  // the region (index 1) as the clip
  w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 1000, 8000)));
  refused("a WMF region object of 500 staggered tall rectangles", w.Finish());
}

TEST(MetafileClip, RegionsOfStripsCombineAsRegionsIntoGrids) {
  // Vertical strips, then horizontal ones combined with them: the grid of their crossings (AND), or
  // the strips less their crossings (XOR), 40 x 40 squares, made as a region without the path
  // clipper and filled exactly.
  constexpr int kSide = 400, kStrips = 40, kWide = kSide / (4 * kStrips);
  auto inStrip = [](int v) { return v % (kSide / kStrips) < kWide; };
  for (const uint32_t mode : {uint32_t(U_RGN_AND), uint32_t(U_RGN_XOR)}) {
    const TClipPlayed p = PlayClipWatched(ClipGrid(kSide, kStrips, mode));
    ASSERT_TRUE(p.whole) << mode;
    int wrong = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const bool in = mode == U_RGN_AND ? inStrip(x) && inStrip(y) : inStrip(x) != inStrip(y);
        wrong += (At(p.image, x, y) != kWhite) != in;
      }
    EXPECT_EQ(wrong, 0) << (mode == U_RGN_AND ? "grid" : "strips less their crossings");
  }
}

// A clip path of 300 ellipses of 22 x 18 pixels in a grid over a picture of 400 x 400 (more figures
// than a clip region is made of: the clip stays a path), from (`dx`, `dy`), combined by `mode`.
void AddEllipsesClip(TEmfWriter& w, int32_t dx, int32_t dy, uint32_t mode) {
  w.Add(U_EMRBEGINPATH_set());
  for (int i = 0; i < 300; ++i) {
    const int32_t x = dx + i % 20 * 19, y = dy + i / 20 * 25;
    w.Add(U_EMRELLIPSE_set(Rc(x, y, x + 22, y + 18)));
  }
  w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(mode));
}

TEST(MetafileClip, ClipPathsUnitedOrCombinedByExclusiveOrAreExact) {
  // A clip path of 300 ellipses united with, or combined by exclusive or with, a region of two
  // rectangles, or a second such path: every pixel is as the painter's clip to each alone combines
  // them (drawn here apart, each the only clip of a fill). (Combined by the path clipper, its
  // outline filled some hundreds of pixels off along the edges.)
  constexpr int32_t kSide = 400;
  auto filled = [&](const std::function<void(TEmfWriter&)>& clip) {
    TEmfWriter w(kSide, kSide);
    clip(w);
    w.Select(U_NULL_PEN).Select(U_BLACK_BRUSH).Add(U_EMRRECTANGLE_set(Rc(0, 0, kSide + 1, kSide + 1)));
    const TClipPlayed p = PlayClipWatched(w.Finish());
    EXPECT_TRUE(p.whole);
    return p.image;
  };
  const std::vector<U_RECTL> rects = {Rc(37, 41, 211, 263), Rc(150, 290, 390, 317)};
  const QImage a = filled([](TEmfWriter& w) { AddEllipsesClip(w, 3, 2, U_RGN_COPY); });
  const QImage b = filled([](TEmfWriter& w) { AddEllipsesClip(w, 12, 9, U_RGN_COPY); });
  const QImage r = filled([&](TEmfWriter& w) { w.Add(ClipRegion(rects)); });
  for (const uint32_t mode : {uint32_t(U_RGN_OR), uint32_t(U_RGN_XOR)}) {
    for (const bool byPath : {false, true}) {
      const QImage both = filled([&](TEmfWriter& w) {
        AddEllipsesClip(w, 3, 2, U_RGN_COPY);
        if (byPath)
          AddEllipsesClip(w, 12, 9, mode);
        else
          w.Add(ClipRegion(rects, mode));
      });
      const QImage& other = byPath ? b : r;
      int wrong = 0, inside = 0;
      for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
          const bool inA = At(a, x, y) != kWhite, inOther = At(other, x, y) != kWhite;
          const bool in = mode == U_RGN_OR ? inA || inOther : inA != inOther;
          inside += in;
          wrong += (At(both, x, y) != kWhite) != in;
        }
      EXPECT_GT(inside, kSide * kSide / 10);
      EXPECT_EQ(wrong, 0) << (mode == U_RGN_OR ? "united with " : "exclusive or with ")
                          << (byPath ? "another path" : "a region") << ": " << wrong << " pixels off";
    }
  }
}

TEST(MetafileClip, CombinesPastWhatAClipHoldsAreRefusedBeforeTheyAreMade) {
  // Grids of 400 and 800 strips a side (160,000 and 640,000 squares) at 8000 x 8000: the path
  // clipper took minutes on them. Combined as regions, and refused as larger than a clip holds,
  // with nothing drawn, little charged and little memory asked for. A clip path of a zigzag and a
  // clip path of thin triangles across it, whose lines cross each other hundreds of thousands of
  // times: refused by the charge of their crossings, which the clipper is charged as it finds them
  // (so up to the budget), with nothing drawn.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool byRegions;  // refused as a region too large, with little charged
  } cases[] = {
      {"a grid of 400 strips a side", ClipGrid(8000, 400, U_RGN_AND), true},
      {"a grid of 800 strips a side", ClipGrid(8000, 800, U_RGN_AND), true},
      {"800 strips less 800 across them", ClipGrid(8000, 800, U_RGN_XOR), true},
      {"a zigzag of 300 points and 300 thin triangles", ZigzagAndTriangles(8000, 300, 300), false},
  };
  for (const auto& c : cases) {
    TCounted p;
    const size_t allocated =
        test_support::TotalAllocationDuring([&] { p = PlayCounted(c.bytes, QSize(8000, 8000), 2, c.what); });
    EXPECT_FALSE(p.Whole) << c.what;
    EXPECT_EQ(p.Draws, 0) << c.what;
    if (c.byRegions) {
      EXPECT_LT(p.Charged, p.Budget / 4) << c.what;
    }
    EXPECT_LE(p.Charged, p.Budget) << c.what;
    EXPECT_LT(allocated, size_t(256) << 20) << c.what;
  }
}

// A clip path of `count` thin slanted bars across a picture of `side` x `side`, each on a row of its
// own from row `first` on (every other row), combined with the clip by `mode`.
void AddBarsClip(TEmfWriter& w, int32_t side, int count, int first, uint32_t mode) {
  std::vector<U_POINT16> points;
  for (int i = 0; i < count; ++i) {
    const auto y = int16_t(first + 2 * i);
    points.insert(points.end(), {Pt16(0, y), Pt16(int16_t(side - 1), y), Pt16(int16_t(side - 1), int16_t(y + 1)),
                                 Pt16(1, int16_t(y + 1))});
  }
  const std::vector<uint32_t> counts(size_t(count), 4);
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRPOLYPOLYGON16_set(Rc(0, 0, side, side), uint32_t(count), counts.data(), uint32_t(points.size()),
                               points.data()));
  w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(mode));
}

std::vector<uint8_t> BarsUnited(int32_t side, int count) {
  TEmfWriter w(side, side);
  AddBarsClip(w, side, count, 0, U_RGN_COPY);
  AddBarsClip(w, side, count, 1, U_RGN_OR);
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0))).Select(U_NULL_PEN).Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

TEST(MetafileClip, ClipPathCombinesAreChargedTheClippersWorkBeforeItRuns) {
  // Clip paths combined by the path clipper, each charged before it runs at least what the test-only
  // limit counts of it apart (every pair of lines tried, the crossings found): under a limit of the
  // charge itself, a combine that asks the clipper for more than it was charged fails the test. And
  // the count itself follows what the clipper does: two paths of 2000 bars across the picture, each
  // on a row of its own, are few pairs of lines on a row (the count tried every pair whose columns
  // met, some 10^8, and took seconds of a fuzzer's time where the library took hundredths).
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"a zigzag of 20 points and 20 thin triangles", ZigzagAndTriangles(2000, 20, 20)},
      {"a zigzag of 60 points and 100 thin triangles", ZigzagAndTriangles(2000, 60, 100)},
      {"a zigzag of 3000 points united with small rectangles", ClipCombines(2000, 3000, 30, U_RGN_OR)},
      {"a zigzag and small rectangles apart from it", ClipsApart(2000, 2000, 200)},
      {"2000 bars across the picture united with 2000 more", BarsUnited(4000, 2000)},
  };
  // Both playbacks go as far as their charges take them: the sanitizers slow the clipper past a
  // ceiling measured at the speed of a fill they do not slow, which would end the first one early.
  const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
  for (const auto& c : cases) {
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    QImage image(2000, 2000, QImage::Format_RGB32);
    QPainter painter(&image);
    // The work charged by the playback, then the playback again under a limit of it: its pricing
    // and its drawing each combine the clips, each charged so. No ceiling of processor time stops
    // either at a point of its own (a slow build would stop the first early).
    const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
    player.Play(painter, image.rect());
    const int64_t charged = player.LastWork();
    ASSERT_EQ(player.LastPrice().Work, charged) << c.what;
    testing::MetafileWorkLimit limit(2 * charged + 1);
    EXPECT_NO_THROW(player.Play(painter, image.rect())) << c.what;
  }
}

// A file played under a test-only limit of twice its budget on the work counted as it is done: a
// heavy one refused by its price before it draws, a light one drawn whole, and neither past the count.
struct TCountedCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool whole;
};

template <size_t N>
void ExpectRefusedOrWholeWithinTheCount(const TCountedCase (&cases)[N], int32_t side) {
  for (const TCountedCase& c : cases) {
    TCounted p;
    EXPECT_NO_THROW(p = PlayCounted(c.bytes, QSize(side, side), 2, c.what)) << c.what;
    EXPECT_EQ(p.Whole, c.whole) << c.what << ": charged " << double(p.Charged) / double(p.Budget)
                                << " of its budget";
    if (!c.whole) {
      EXPECT_FALSE(p.Drew) << c.what << ": priced within its budget, refused only as it was drawn";
    }
  }
}

// A clip region of one rectangle united with a clip path of a zigzag of `vertices` points over the
// picture, `count` times, each time the region set again first.
std::vector<uint8_t> RegionsUnitedWithAZigzag(int32_t side, int vertices, int count) {
  TEmfWriter w(side, side);
  for (int i = 0; i < count; ++i) {
    const auto at = int32_t(int64_t(i) * 37 % (side - 4));
    w.Add(ClipRegion({Rc(at, at, at + 2, at + 2)}));
    AddClipPath(w, Zigzag(vertices, side, side), U_RGN_OR);
  }
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0)))
      .Select(U_NULL_PEN)
      .Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

TEST(MetafileClip, ClipPathsPaintedAsRegionsAreChargedTheirScanConversion) {
  // A clip path united with another clip, or combined with it by exclusive or, is made a region by
  // the painter's clip to it, filled band by band: each band the painter goes through the whole
  // path and scan-converts it on the band's rows, which for a zigzag of 100 points over the picture
  // is some 70,000 units a row (its 100 crossings' pairs), 35 times a fill of the row. Combined
  // again and again (each time the path is painted afresh, and given up as too many rectangles for
  // a region part way down), that is many budgets' worth, which the playback is refused by before
  // it draws; under a test-only limit of twice the budget on the work counted as it is done (the
  // bands' pixels, the path's elements gone through each band, and on each row the pairs of the
  // crossings its runs begin and end at) the count stays within it. (Charged a fill of the path's
  // box, the painting went far past the limit.) A few combines are drawn whole.
  constexpr int32_t kSide = 2000;
  const TCountedCase cases[] = {
      {"a zigzag of 100 points united with 60 rectangles", ClipCombines(kSide, 100, 60, U_RGN_OR), false},
      {"a zigzag of 100 points combined by exclusive or with 60 rectangles",
       ClipCombines(kSide, 100, 60, U_RGN_XOR), false},
      {"60 rectangles each united with a zigzag of 100 points", RegionsUnitedWithAZigzag(kSide, 100, 60),
       false},
      {"a zigzag of 100 points united with 2 rectangles", ClipCombines(kSide, 100, 2, U_RGN_OR), true},
  };
  ExpectRefusedOrWholeWithinTheCount(cases, kSide);
}

TEST(MetafileClip, ClipPathsSetAgainAreChargedTheirElementsEachTime) {
  // The painter goes through every element of a clip path each time the path is set on it for a
  // draw, whatever rows the path crosses: a path of 13,000 squares a quarter of a pixel on a side, each
  // between the centres of two rows, is scan-converted for nothing, yet costs its 65,000 elements at
  // every dot drawn under it with the clip cut anew (a dot in a state saved with the clip cut to
  // half the picture, and another once it is restored). Set again 4,000 times, that is several
  // budgets of a small picture (and the share its record of points buys), which the playback is
  // refused by before it draws; under a test-only limit of twice the budget on the work counted
  // (each element of a clip path each time it is set, and its rows scan-converted) the count stays
  // within it. (Charged their scan conversion alone, the sets were priced at half a budget and went
  // far past the limit as they were drawn.) A few dots are drawn whole.
  constexpr int32_t kSide = 256;
  const TCountedCase cases[] = {
      {"13,000 figures between rows set again for 4,000 dots",
       TinyFiguresClipSetAgain(kSide, 13000, 2000, false), false},
      {"13,000 figures between rows set again for 20 dots", TinyFiguresClipSetAgain(kSide, 13000, 10, false),
       true},
  };
  ExpectRefusedOrWholeWithinTheCount(cases, kSide);
}

TEST(MetafileClip, SavingALargeClipIsChargedEachTime) {
  // A large clip, then a thousand saves each followed by a move of the clip (a new clip, while
  // the saved one is kept). A region of many rectangles is refused long before the copies pile
  // up; a clip path of 40 vertices is small to keep, and is drawn.
  constexpr int kWidth = 500, kHeight = 8000;
  for (bool byPath : {true, false}) {
    TEmfWriter w(kWidth, kHeight);
    if (byPath) {
      AddClipPath(w, Zigzag(40, kWidth, kHeight));
    } else {
      // Rows of two rectangles each, alternating: 16,000 rectangles in one region.
      std::vector<U_RECTL> rows;
      for (int y = 0; y < kHeight; ++y)
        for (int k = 0; k < 2; ++k) rows.push_back(Rc(4 * k + y % 2, y, 4 * k + y % 2 + 2, y + 1));
      w.Add(ClipRegion(rows));
    }
    for (int i = 0; i < 1000; ++i)
      w.Add(U_EMRSAVEDC_set()).Add(U_EMROFFSETCLIPRGN_set(Pt(i % 2 ? 1 : -1, 0)));
    const TClipPlayed p = PlayClipWatched(w.Finish());
    EXPECT_EQ(p.whole, byPath) << (byPath ? "path"
                                          : "region: a thousand saved copies of a large region drawn");
    EXPECT_LT(p.allocated, size_t(512) << 20) << (byPath ? "path" : "region");
  }
}

TEST(MetafileClip, AFloodFillTooLargeToFollowFailsThePlayback) {
  // Every other pixel of every other row is black: filling the white from a corner leaves half a
  // row's worth of runs waiting for each two rows, past the 2^22 the fill may hold.
  auto file = [](int side) {
    TEmfWriter w(side, side);
    w.Select(w.PatternBrush(2, 2, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x000000})).Select(U_NULL_PEN);
    w.Add(U_EMRRECTANGLE_set(Rc(-1, -1, side + 1, side + 1)));
    w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
    w.Add(U_EMREXTFLOODFILL_set(Pt(0, 0), Rgb(255, 255, 255), U_FLOODFILLSURFACE));
    return w.Finish();
  };
  EXPECT_FALSE(PlayClipWatched(file(4200)).whole) << "a flood fill that was not drawn was reported as drawn";
  // The same fill over a picture small enough is drawn.
  const TClipPlayed q = PlayClipWatched(file(400));
  EXPECT_TRUE(q.whole);
  EXPECT_EQ(CountColour(q.image, kBlue), 400 * 400 * 3 / 4);
}

}  // namespace
}  // namespace rv::metatest
