// The budget of work of a playback: a small file whose drawing asks for far more work than a
// picture may take (gradients, fills, transfers over the whole picture again and again, figures
// whose edges cross every row many times, wide strokes of such figures) is drawn only as far as its
// budget goes and then refused; drawings as drawing programs write them, whose figures' boxes add
// up to many pictures while they paint far less, draw whole. A figure is charged what it covers and
// the scan work of its rows, before it is drawn; the charge of a file grows with the picture no
// faster than the picture's area. The work charged never exceeds the budget.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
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

// The smaller of the two sizes files are drawn at to compare their charges.
constexpr int kSide = 500;

QSize Scaled(int32_t width, int32_t height, int side) {
  const double s = double(side) / std::max(width, height);
  return QSize(std::max(1, int(width * s)), std::max(1, int(height * s)));
}

struct TPlayed {
  bool whole = false;
  int64_t work = 0, budget = 0;
  TMetaWork spent, budgets;  // with the glyphs
  bool inked = false;        // a pixel no longer white
  // The largest share of a budget the playback spent.
  double Share() const {
    return std::max(double(spent.Work) / double(budgets.Work), double(spent.Glyphs) / double(budgets.Glyphs));
  }
};

bool Inked(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if ((row[x] & 0xFFFFFF) != kWhite) return true;
  }
  return false;
}

// Plays the file onto `image` (filled white first), which keeps its size.
TPlayed PlayOnto(const std::vector<uint8_t>& bytes, QImage& image) {
  TPlayed out;
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(bytes)) return out;
  image.fill(Qt::white);
  QPainter painter(&image);
  out.whole = player.Play(painter, image.rect());
  painter.end();
  out.work = player.LastWork();
  out.budget = player.WorkBudget(image.rect());
  out.spent = player.LastSpent();
  out.budgets = player.Budget(image.rect());
  out.inked = Inked(image);
  return out;
}

// Plays the file at `size`, on a picture that `canvas` keeps for the next file of at most its size.
TPlayed PlayAt(const std::vector<uint8_t>& bytes, QSize size, QImage& canvas) {
  if (canvas.width() < size.width() || canvas.height() < size.height())
    canvas = QImage(size.expandedTo(canvas.size()), QImage::Format_RGB32);
  // A picture of the size sharing the canvas's pixels.
  QImage picture(canvas.bits(), size.width(), size.height(), int(canvas.bytesPerLine()),
                 QImage::Format_RGB32);
  return PlayOnto(bytes, picture);
}

TPlayed PlayAt(const std::vector<uint8_t>& bytes, QSize size) {
  QImage canvas;
  return PlayAt(bytes, size, canvas);
}

// Filled rectangles over the whole picture, in a WMF.
std::vector<uint8_t> WmfRectangles(int count) {
  TWmfWriter w(2000, 2000, 96);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  for (int i = 0; i < count; ++i) w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 2000, 2000)));
  return w.Finish();
}

// The files of much work and their ordinary kinds, without text (the GUI tests try it).
std::vector<TWorkFile> FilesOfWork() {
  std::vector<TWorkFile> files;
  for (TWorkFile& f : WorkFiles())
    if (!f.Text) files.push_back(std::move(f));
  files.push_back(
      {"4000 thin lines across the picture", 2000, 2000, false, false, CrossingLines(2000, 4000)});
  files.push_back({"WMF: 3 rectangles over the picture", 2000, 2000, false, false, WmfRectangles(3)});
  files.push_back({"WMF: 2000 rectangles over the picture", 2000, 2000, true, false, WmfRectangles(2000)});
  return files;
}

TEST(MetafileWork, RefusedBeyondTheBudgetDrawnWholeWithin) {
  // At their own sizes: what a picture may take depends on its size.
  QImage canvas;
  for (const TWorkFile& f : FilesOfWork()) {
    const TPlayed p = PlayAt(f.Bytes, QSize(f.Width, f.Height), canvas);
    EXPECT_EQ(p.whole, !f.Heavy) << f.What << ": " << p.Share() << " of its budget";
    EXPECT_LE(p.work, p.budget) << f.What;
    EXPECT_TRUE(p.inked) << f.What;  // drawn as far as the budget went
  }
}

TEST(MetafileWork, SmallFilesOfFarTooMuchWorkAreRefused) {
  // The files at their own size, 8000 x 8000, onto a device that counts what the raster engine is
  // asked to do, apart from the charges, and stops the playback once that passes twice the budget:
  // a charge that lost a term fails here before the work is done. One figure that does not fit is
  // not drawn at all.
  const std::vector<TWorkFile> files = HostileFiles();
  for (size_t i = 0; i < files.size(); ++i) {
    const TWorkFile& f = files[i];
    if (f.Text) continue;  // the GUI tests
    const TCounted p = PlayCounted(f.Bytes, QSize(f.Width, f.Height), 2, f.What);
    EXPECT_EQ(p.Whole, !f.Heavy) << f.What << ": " << double(p.Charged) / double(p.Budget)
                                 << " of its budget";
    EXPECT_LE(p.Charged, p.Budget) << f.What;
    if (i < kSingleFigureFiles) {
      EXPECT_EQ(p.Charged, 0) << f.What << ": charged before it was refused";
      EXPECT_EQ(p.Draws, 0) << f.What << ": drawn before it was refused";
    }
  }
}

TEST(MetafileWork, EachChargeRefusesItsFileBeforeTheEngineIsAskedForMore) {
  // Files each dominated by one charge (hatches, dashes, miter joins, stretched and blended bitmaps,
  // clips of many pieces under pictures and fills, clip paths combined), each asking for four
  // budgets of it, onto the counting device under a limit of twice the budget: refused, having had
  // the engine do no more than that. With a term or a weight of the charge lost, the count passes
  // the limit and names the work.
  for (const TWorkFile& f : GuardFiles()) {
    const TCounted p = PlayCounted(f.Bytes, QSize(f.Width, f.Height), 2, f.What);
    EXPECT_FALSE(p.Whole) << f.What << ": drawn whole, " << double(p.Charged) / double(p.Budget)
                          << " of its budget";
    EXPECT_LE(p.Charged, p.Budget) << f.What;
  }
}

// The bytes of a file of the tests' data.
std::vector<uint8_t> DataFile(const std::string& name) {
  std::ifstream in(std::string(ZEPHOR_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

TEST(MetafileWork, GraphPaperAndASpectrumOfThousandsOfBarsLoadAtA4) {
  // Drawings whose rows cross thousands of edges, as Inkscape writes them (data/README.md), at the
  // size an A4 page loads at: drawn whole within the budget, which they take much of, the engine
  // asked for no more than that.
  for (const char* name : {"inkscape-graph-paper-a4.emf", "inkscape-spectrum-2000-a4.emf"}) {
    const std::vector<uint8_t> bytes = DataFile(name);
    ASSERT_FALSE(bytes.empty()) << name;
    const TCounted p = PlayCounted(bytes, QSize(kPageWidth, kPageHeight), 1.5, name);
    EXPECT_TRUE(p.Whole) << name << ": refused, it needs "
                         << double(p.Charged) / (double(kPageWidth) * kPageHeight)
                         << " units a pixel so far of the " << kWorkPerPixel << " the budget allows";
    EXPECT_GT(p.Charged, p.Budget / 3) << name;
  }
}

TEST(MetafileWork, SavedStatesHoldBoundedPaths) {
  // A path of 200,000 points being built, then a state saved and a line added, 300 times over:
  // each line detached a copy of the path from the saved one (gigabytes in all). Saved states are
  // charged the path they hold and hold at most kMaxSavedParts parts together: the file is refused
  // after a few dozen copies. A path of a few points saved as often is drawn.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool whole;
  } cases[] = {
      {"a path of 200,000 points saved 300 times", SavedPaths(8000, 200000, 300), false},
      {"a path of 100 points saved 300 times", SavedPaths(2000, 100, 300), true},
  };
  for (const auto& c : cases) {
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    TCountingDevice device(QSize(2000, 2000));
    QPainter painter(&device);
    bool whole = false;
    const size_t allocated =
        test_support::TotalAllocationDuring([&] { whole = player.Play(painter, QRect(0, 0, 2000, 2000)); });
    EXPECT_EQ(whole, c.whole) << c.what;
    EXPECT_LT(allocated, size_t(512) << 20) << c.what;
  }
}

TEST(MetafileWork, DrawsUnderAClipOfManyPiecesAreChargedThePiecesOnTheirRows) {
  // A clip of 500 strips the picture's height; a figure drawn on ten of its rows is charged the
  // clip's pieces on those rows, kClipPieceWork each (a picture kClipPieceImageWork), on top of what
  // it is charged without the clip and of setting the clip on the painter.
  constexpr int kSide = 2000, kStrips = 500;
  std::vector<QRect> strips;
  for (int i = 0; i < kStrips; ++i) strips.emplace_back(i * 4, 0, 2, kSide);
  const QRegion clip = *UniteRects(strips);
  auto charged = [&](bool clipped, bool picture) {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    QPainter painter(&image);
    TRVMetaDC dc(painter, image.rect(), QRectF(image.rect()), QPointF(1, 1));
    if (clipped) dc.SelectClipRegion(TRVClipShape{clip, std::nullopt}, U_RGN_COPY);
    const int64_t before = dc.Work();
    if (picture) {
      QImage source(64, 64, QImage::Format_RGB32);
      source.fill(Qt::red);
      dc.StretchImage(QRectF(0, 100, kSide, 10), source, QRectF(0, 0, 64, 64), U_SRCCOPY);
    } else {
      dc.State().Pen = TRVMetaPen{U_PS_NULL, 0, false, 0, {}, {}};
      dc.Rectangle(QRectF(0, 100, kSide, 10));
    }
    return dc.Work() - before;
  };
  for (const bool picture : {false, true}) {
    // Ten rows, and up to four more the figure's box reaches with its margin.
    const int64_t weight = (picture ? kClipPieceImageWork : kClipPieceWork) * kStrips;
    const int64_t extra = charged(true, picture) - charged(false, picture) - ClipSpanWork(clip);
    EXPECT_GE(extra, 10 * weight) << (picture ? "picture" : "fill");
    EXPECT_LE(extra, 14 * weight) << (picture ? "picture" : "fill");
  }
}

TEST(MetafileWork, StrokesAndPicturesAreChargedWhatTheEngineIsAskedFor) {
  // Dashed and mitred strokes of wide pens, and pictures stretched and blended, each charged within
  // half and twice of what the counting device counts of the same draws.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"lines under a 60-pixel pen of round dashes 4 pixels long", DashedLines(2000, 20, 60, 4)},
      {"lines under a 10-pixel pen of dashes 30 pixels long", DashedLines(2000, 10, 10, 30)},
      {"lines under a 200-pixel pen of dashes 2 pixels long", DashedLines(2000, 4, 200, 2)},
      {"lines down the picture under a 2-pixel pen of dashes 1 pixel long",
       DashedLines(2000, 20, 2, 1, true)},
      {"a zigzag of miter joins reaching a thousand pen widths", MitredZigzag(2000, 400, 300, 12, 1000)},
      {"a zigzag of miter joins cut off at four pen widths", MitredZigzag(2000, 400, 300, 12, 4)},
      {"a zigzag of gentle miter joins", MitredZigzag(2000, 400, 2, 12, 1000)},
      {"a low zigzag of miter joins reaching ten times its height", MitredZigzag(2000, 400, 20, 12, 1000)},
      {"bitmaps of 2 x 2 pixels stretched over the picture", StretchedPictures(2000, 0, 4, 2, false)},
      {"bitmaps of 64 x 64 pixels stretched over the picture", StretchedPictures(2000, 0, 4, 64, false)},
      {"bitmaps blended over the picture", StretchedPictures(2000, 0, 4, 64, true)},
      {"bitmaps stretched under a clip of 100 strips", StretchedPictures(2000, 100, 4, 64, false)},
  };
  for (const auto& c : cases) {
    const TCounted p = PlayCounted(c.bytes, QSize(2000, 2000), 2, c.what);
    ASSERT_TRUE(p.Whole) << c.what;
    EXPECT_GE(double(p.Charged), double(p.Counted) / 2) << c.what;
    EXPECT_LE(double(p.Charged), double(p.Counted) * 2) << c.what;
  }
}

TEST(MetafileWork, ScanWorkOfAFigureIsChargedBeforeItIsDrawn) {
  // Figures over a picture of 64 x 64 with the budget of a hundred such pictures, each costing
  // the raster engine on every row the square of the edges crossing it: refused before a pixel of
  // them is drawn.
  constexpr int kPicture = 64;
  auto zigzag = [](int n) {
    QPolygonF p;
    for (int i = 0; i < n; ++i) p << QPointF(i * double(kPicture) / n, i % 2 ? kPicture - 1 : 0);
    return p;
  };
  auto tallRects = [](int n) {
    std::vector<QRectF> rects;
    for (int i = 0; i < n; ++i)
      rects.emplace_back(i * double(kPicture - 2) / n, i % 7, 1.5, kPicture - 1 - i % 5);
    return rects;
  };
  const std::vector<std::pair<const char*, std::function<void(TRVMetaDC&)>>> cases = {
      {"a polygon of 1000 points alternating top and bottom",
       [&](TRVMetaDC& dc) { dc.PolyPolygon({zigzag(1000)}); }},
      {"500 staggered tall thin rectangles in one figure",
       [&](TRVMetaDC& dc) {
         std::vector<QPolygonF> polygons;
         for (const QRectF& r : tallRects(500)) polygons.push_back(QPolygonF(r));
         dc.PolyPolygon(polygons);
       }},
      {"a region of 1000 staggered tall thin rectangles",
       [&](TRVMetaDC& dc) { dc.PaintRegion(tallRects(1000)); }},
      {"a polyline of 1000 points alternating top and bottom, 4-pixel pen",
       [&](TRVMetaDC& dc) { dc.Polyline(zigzag(1000)); }},
      {"500 curves over the full height, 4-pixel pen",
       [&](TRVMetaDC& dc) {
         QPolygonF points = zigzag(1501);
         dc.PolyBezier(points);
       }},
      {"1000 lines over the full height in one figure, 4-pixel pen",
       [&](TRVMetaDC& dc) {
         std::vector<QPolygonF> lines;
         for (int i = 0; i < 1000; ++i)
           lines.push_back(QPolygonF{QPointF(i * 0.06, 0), QPointF(i * 0.06, kPicture - 1)});
         dc.PolyPolyline(lines);
       }},
  };
  for (const auto& [what, draw] : cases) {
    QImage image(kPicture, kPicture, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    {
      TRVMetaDC dc(painter, image.rect(), QRectF(image.rect()), QPointF(1, 1),
                   {100 * kPicture * kPicture, kMaxWork});
      dc.State().Pen = TRVMetaPen{U_PS_SOLID | U_PS_GEOMETRIC, 4, true, 0xFF000000, {}, {}};
      dc.State().Brush = TRVMetaBrush{U_BS_SOLID, 0xFF000000, 0, {}};
      draw(dc);
      EXPECT_TRUE(dc.Exhausted()) << what << ": drawn, charged " << dc.Work();
      EXPECT_EQ(dc.Work(), 0) << what;
    }
    painter.end();
    EXPECT_FALSE(Inked(image)) << what;
  }
}

TEST(MetafileWork, DrawingsWhoseBoxesCoverMuchPaintLittleAndDrawWhole) {
  // Gradients of nested rings or diagonal bands, each figure's box about the page's (their boxes
  // add up to some two hundred pages); page-size rectangles a few times over. Each draws whole at
  // its own size and at twice it, charged less than sixty-four times the area of its picture.
  for (const TWorkFile& f : DrawnFiles())
    for (int times : {1, 2}) {
      const TPlayed p = PlayAt(f.Bytes, QSize(f.Width * times, f.Height * times));
      EXPECT_TRUE(p.whole) << f.What << " x" << times << ": " << p.Share() << " of its budget";
      EXPECT_LT(double(p.work), 64.0 * f.Width * f.Height * times * times) << f.What << " x" << times;
    }
}

TEST(MetafileWork, APageOfAHundredPageSizeLayersDrawsWhole) {
  // A4 drawings at the size they load at, of a hundred layers each over the whole page (plain
  // rectangles, or paths of curved edges under a thin pen): drawn whole, the last layer on top.
  QImage canvas;
  for (const TWorkFile& f : LayeredPages()) {
    // Small enough for the picture's own budget, with no share for its bytes.
    ASSERT_LE(int64_t(f.Bytes.size()), kFreeBytes) << f.What;
    const TPlayed p = PlayAt(f.Bytes, QSize(f.Width, f.Height), canvas);
    EXPECT_TRUE(p.whole) << f.What << ": refused, it needs "
                         << double(p.work) / double(int64_t(f.Width) * f.Height)
                         << " units a pixel so far of the " << kWorkPerPixel << " a pixel the budget allows";
    EXPECT_LE(p.work, p.budget) << f.What;
    constexpr int kLast = 99;
    EXPECT_EQ(canvas.pixel(f.Width / 2, f.Height / 2) & 0xFFFFFF,
              qRgb(uint8_t(kLast * 53), uint8_t(kLast * 97), uint8_t(255 - kLast * 31)) & 0xFFFFFFu)
        << f.What;
  }
}

TEST(MetafileWork, TheChargeGrowsNoFasterThanThePicture) {
  // The same files at 500 and at 8000 pixels: each is charged no more for each pixel of its picture
  // at the larger size (a little more where pixels round differently), so that one drawn whole at
  // the smaller size within what its area allows is drawn whole at the larger one. One picture of
  // the larger size serves all the files.
  std::vector<TWorkFile> files = DrawnFiles();
  for (TWorkFile& f : FilesOfWork())
    if (!f.Heavy) files.push_back(std::move(f));
  QImage canvas;
  for (const TWorkFile& f : files) {
    const QSize smallSize = Scaled(f.Width, f.Height, kSide), largeSize = Scaled(f.Width, f.Height, 8000);
    const TPlayed small = PlayAt(f.Bytes, smallSize), large = PlayAt(f.Bytes, largeSize, canvas);
    ASSERT_TRUE(small.whole) << f.What;
    const double smallArea = double(smallSize.width()) * smallSize.height();
    const double largeArea = double(largeSize.width()) * largeSize.height();
    const double smallPerPixel = double(small.work) / smallArea,
                 largePerPixel = double(large.work) / largeArea;
    if (smallPerPixel <= kWorkPerPixel) {
      EXPECT_TRUE(large.whole) << f.What;
    }
    EXPECT_LE(largePerPixel, smallPerPixel * 1.1 + 0.05)
        << f.What << ": " << largePerPixel << " a pixel at 8000, " << smallPerPixel << " at 500";
  }
}

TEST(MetafileWork, TheBudgetFollowsTheAreaAndTheBytesUpToItsCap) {
  const TMetaWork page = MetafileWorkBudget(8000, 8000, kFreeBytes);
  EXPECT_EQ(page.Work, kWorkPerPixel * 8000 * 8000);
  EXPECT_EQ(page.Glyphs, kFreeBytes / kBytesPerGlyph + kMinGlyphs);
  EXPECT_EQ(MetafileWorkBudget(2000, 2000, kFreeBytes + 3 * kBytesPerShare).Work,
            4 * kWorkPerPixel * 2000 * 2000);
  EXPECT_EQ(MetafileWorkBudget(10, 10, 100).Work, kMinWork);
  EXPECT_EQ(MetafileWorkBudget(10, 10, kFreeBytes + kBytesPerShare).Work, 2 * kMinWork);
  EXPECT_EQ(MetafileWorkBudget(1 << 20, 1 << 20, 0).Work, kMaxWork);
  // The same file charges the same work for the same draws wherever the budget lies: a larger
  // picture charges its larger area.
  const std::vector<uint8_t> one = WorkFiles()[6].Bytes;  // one gradient over the picture
  const TPlayed small = PlayAt(one, QSize(100, 100)), large = PlayAt(one, QSize(400, 400));
  ASSERT_TRUE(small.whole && large.whole);
  EXPECT_NEAR(double(large.work) / double(small.work), 16, 1);
  // A pixel of an unturned gradient rectangle is charged its weight once, not again when it is
  // drawn.
  EXPECT_EQ(small.work, kGradientRectWeight * 100 * 100);
}

TEST(MetafileWork, AFillIsChargedWhatItCoversAndItsRowsNotItsBox) {
  struct TCase {
    const char* what;
    std::vector<U_POINT16> points;
    double covered;  // pixels of the 400 x 400 picture
  };
  const std::vector<TCase> cases = {
      {"a rectangle", {Pt16(0, 0), Pt16(400, 0), Pt16(400, 400), Pt16(0, 400)}, 400 * 400},
      {"a triangle", {Pt16(0, 0), Pt16(400, 0), Pt16(0, 400)}, 400 * 400 / 2},
      {"a thin diagonal band", {Pt16(0, 0), Pt16(4, 0), Pt16(400, 400), Pt16(396, 400)}, 4 * 400},
  };
  for (const TCase& c : cases) {
    TEmfWriter w(400, 400);
    w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 0))).Select(U_NULL_PEN);
    w.Add(U_EMRPOLYGON16_set(U_RCL_DEF, uint32_t(c.points.size()), c.points.data()));
    QImage image(400, 400, QImage::Format_RGB32);
    const TPlayed p = PlayOnto(w.Finish(), image);
    ASSERT_TRUE(p.whole) << c.what;
    // The covered pixels, and about a hundred pixels' worth for each of the 400 rows scanned.
    EXPECT_GE(double(p.work), c.covered + 400 * 64) << c.what;
    EXPECT_LE(double(p.work), c.covered + 400 * 192) << c.what;
    EXPECT_NEAR(double(400 * 400 - CountColour(image, kWhite)), c.covered, 400 * 2) << c.what;
  }
}

TEST(MetafileWork, NothingIsDrawnAfterTheBudgetRunsOut) {
  // Red rectangles over the whole picture until the budget is spent, then a blue one: the blue
  // one is never drawn, even though it alone would fit.
  constexpr int kPicture = 2000;
  TEmfWriter w(kPicture, kPicture);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  const int64_t area = int64_t(kPicture) * kPicture;
  for (int64_t i = 0; i < MetafileWorkBudget(kPicture, kPicture, 0).Work / area + 2; ++i)
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPicture, kPicture)));
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
  w.Add(U_EMRRECTANGLE_set(Rc(90, 90, 100, 100)));
  QImage image(kPicture, kPicture, QImage::Format_RGB32);
  const TPlayed p = PlayOnto(w.Finish(), image);
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(CountColour(image, kBlue), 0);
  EXPECT_EQ(At(image, 50, 50), kRed);
}

TEST(MetafileWork, WideningsClipCombinesBitmapsAndFloodsPastTheBudgetAreRefused) {
  // Small files each of one kind of work that asks for more than the picture's budget (or, widened
  // again and again, for a path past the limit of one), played at 1000 x 1000 under a limit of the
  // work actually done: each is refused before it does more than its budget's worth, and a charge
  // lost shows as the limit's exception, with the kind of work that passed it.
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<TCase> cases = {
      {"a line under a round pen widened 18 times", WidenedLine(8000, 18, false)},
      {"a line under a dashed pen widened 6 times", WidenedLine(8000, 6, true)},
      {"a clip path of a 15,000-point zigzag less 1,000 rectangles of 2 x 2",
       ClipCombines(8000, 15000, 1000)},
      {"80 run-length coded bitmaps of 1000 x 1000 each drawn into a pixel",
       Bitmaps(1000, 80, 1000, U_BI_RLE8, 8, 1)},
      {"60 flood fills of the whole picture", FloodFills(1000, 60)},
  };
  QImage canvas;
  for (const TCase& c : cases) {
    ASSERT_LT(c.bytes.size(), size_t(100) << 10) << c.what;
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    const QRect target(0, 0, 1000, 1000);
    testing::MetafileWorkLimit limit(player.WorkBudget(target));
    TPlayed p;
    EXPECT_NO_THROW(p = PlayAt(c.bytes, target.size(), canvas)) << c.what;
    EXPECT_FALSE(p.whole) << c.what << ": drawn whole, " << p.Share() << " of its budget";
    EXPECT_LE(p.work, p.budget) << c.what;
  }
}

TEST(MetafileWork, WidenedPathsWithinTheLimitsDrawWhole) {
  // A line widened once or twice is filled as the outline of its pen's stroke (and of that one's).
  for (const bool dashed : {false, true})
    for (int widenings : {1, 2}) {
      const TPlayed p = PlayAt(WidenedLine(1000, widenings, dashed), QSize(1000, 1000));
      EXPECT_TRUE(p.whole) << widenings << (dashed ? " dashed" : " round");
      EXPECT_TRUE(p.inked) << widenings << (dashed ? " dashed" : " round");
    }
}

}  // namespace
}  // namespace rv::metatest
