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
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/io/metafile/RVEmfPlayer.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVWmfPlayer.h"
#include "rastova/io/metafile/tests/MetafileCostFiles.h"
#include "rastova/io/metafile/tests/MetafileCounting.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"
#include "ZephorTestPaths.h"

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
  int64_t work = 0, budget = 0, price = 0;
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
  // The work is what is told: no ceiling of processor time stops the playback.
  const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
  out.whole = player.Play(painter, image.rect());
  painter.end();
  out.work = player.LastWork();
  out.budget = player.LastAllowed().Work;
  out.price = player.LastPrice().Work;
  out.spent = player.LastSpent();
  out.budgets = player.LastAllowed();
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
  // At their own sizes: what a picture may take depends on its size. A file priced past its budget
  // is refused before a pixel is drawn; one within it is drawn whole.
  QImage canvas;
  for (const TWorkFile& f : FilesOfWork()) {
    const TPlayed p = PlayAt(f.Bytes, QSize(f.Width, f.Height), canvas);
    EXPECT_EQ(p.whole, !f.Heavy) << f.What << ": " << p.Share() << " of its budget";
    EXPECT_LE(p.work, p.budget) << f.What;
    EXPECT_EQ(p.inked, !f.Heavy) << f.What << (f.Heavy ? ": drawn before it was refused" : ": not drawn")
                                 << " (priced " << p.price << ", charged " << p.work << " of " << p.budget << ")";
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
    if (i < kSingleFigureFiles && f.Heavy) {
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
  // size an A4 page loads at: drawn whole within the budget, the engine asked for no more than that.
  for (const char* name : {"inkscape-graph-paper-a4.emf", "inkscape-spectrum-2000-a4.emf"}) {
    const std::vector<uint8_t> bytes = DataFile(name);
    ASSERT_FALSE(bytes.empty()) << name;
    const TCounted p = PlayCounted(bytes, QSize(kPageWidth, kPageHeight), 1.5, name);
    EXPECT_TRUE(p.Whole) << name << ": refused, it needs "
                         << double(p.Charged) / (double(kPageWidth) * kPageHeight)
                         << " units a pixel so far of the " << kWorkPerPixel << " the budget allows";
    // Filled in bands, stroked a few lines at a time: a few dozen plain fills of the picture (whole,
    // the engine's work on their rows came to some nine hundred).
    EXPECT_LT(double(p.Charged), 64.0 * kPageWidth * kPageHeight)
        << name << ": " << double(p.Charged) / (double(kPageWidth) * kPageHeight) << " units a pixel";
  }
}

TEST(MetafileWork, ChartsAndSunburstsLoadAtTheirOwnSizeAndTheLargest) {
  // Real drawings whose rows cross hundreds and thousands of edges: sunbursts of 360 rays as
  // Inkscape and LibreOffice write them (data/README.md), charts of 2000 bars with round tops and
  // of 4000 plain bars, one of them with a single bar so, each in one path, at an A4 page's
  // picture as Inkscape states it and at the much smaller one LibreOffice states (717 x 1046),
  // each drawn at its own size and at the largest (8000 pixels high): drawn whole onto the counting
  // device, the charge no more than twice what the engine was counted doing (curves are given to
  // the engine in bands as lines are, and a band is charged the order of the edges in its own
  // columns only).
  struct TCase {
    std::string what;
    std::vector<uint8_t> bytes;
    bool largest = true;  // drawn at the largest picture too
  };
  std::vector<TCase> cases;
  for (const char* name :
       {"inkscape-sunburst-360-a4.emf", "inkscape-sunburst-360-a4.wmf", "libreoffice-sunburst-360-a4.emf"})
    cases.push_back({name, DataFile(name)});
  cases.push_back({"2000 bars with round tops on a page", BarChart(kPageWidth, kPageHeight, 2000, true)});
  cases.push_back({"2000 bars with round tops on a smaller page", BarChart(717, 1046, 2000, true)});
  cases.push_back({"4000 bars on a smaller page", BarChart(717, 1046, 4000, false)});
  // (Where the rays meet, the engine keeps the order of thousands of edges on a few rows of the small
  // picture: some 10^9 units, a real file's work that does not shrink with the picture.)
  cases.push_back({"a sunburst of 1600 rays on a smaller page", Sunburst(717, 1046, 1600, true), false});
  cases.push_back(
      {"4000 bars, one with a round top, on a page", BarChart(kPageWidth, kPageHeight, 4000, false, true)});
  for (const TCase& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.what;
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    const QSize own =
        Scaled(player.Width, player.Height, std::min(std::max(player.Width, player.Height), 8000));
    const QSize largest = Scaled(player.Width, player.Height, 8000);
    for (const QSize size : own == largest || !c.largest ? std::vector{own} : std::vector{own, largest}) {
      const std::string what =
          c.what + " at " + std::to_string(size.width()) + " x " + std::to_string(size.height());
      const TCounted p = PlayCounted(c.bytes, size, 2, what.c_str());
      EXPECT_TRUE(p.Whole) << what << ": refused, charged " << double(p.Charged) / double(p.Budget)
                           << " of its budget";
      EXPECT_LE(double(p.Charged), 2.0 * double(p.Counted))
          << what << ": charged " << double(p.Charged) / double(p.Counted)
          << " times what the engine counted";
    }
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
  // Dashed strokes of wide and thin pens, mitred strokes, and pictures stretched and blended, each charged
  // within half and twice of what the counting device counts of the same draws (each file within
  // the least budget, kMinWork).
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"lines under a 60-pixel pen of round dashes 4 pixels long", DashedLines(2000, 10, 60, 4)},
      {"lines under a 10-pixel pen of dashes 30 pixels long", DashedLines(2000, 10, 10, 30)},
      {"a line under a 200-pixel pen of dashes 2 pixels long", DashedLines(2000, 1, 200, 2)},
      {"lines down the picture under a 2-pixel pen of dashes 1 pixel long",
       DashedLines(2000, 20, 2, 1, true)},
      {"lines under a one-pixel pen of dashes 1 pixel long", DashedLines(2000, 20, 1, 1)},
      {"lines down the picture under a one-pixel pen of dashes 1 pixel long",
       DashedLines(2000, 20, 1, 1, true)},
      {"lines under a pen of a quarter pixel and dashes a quarter pixel long (played at a quarter)",
       DashedLines(8000, 20, 1, 1)},
      {"a zigzag of miter joins reaching a thousand pen widths", MitredZigzag(2000, 100, 300, 12, 1000)},
      {"a zigzag of miter joins cut off at four pen widths", MitredZigzag(2000, 100, 300, 12, 4)},
      {"a zigzag of gentle miter joins", MitredZigzag(2000, 400, 2, 12, 1000)},
      {"a low zigzag of miter joins reaching ten times its height", MitredZigzag(2000, 400, 20, 12, 1000)},
      {"bitmaps of 2 x 2 pixels stretched over the picture", StretchedPictures(2000, 0, 4, 2, false)},
      {"bitmaps of 64 x 64 pixels stretched over the picture", StretchedPictures(2000, 0, 4, 64, false)},
      {"bitmaps blended over the picture", StretchedPictures(2000, 0, 4, 64, true)},
      {"bitmaps stretched under a clip of 40 strips", StretchedPictures(2000, 40, 2, 64, false)},
  };
  for (const auto& c : cases) {
    const TCounted p = PlayCounted(c.bytes, QSize(2000, 2000), 2, c.what);
    ASSERT_TRUE(p.Whole) << c.what << ": refused, " << double(p.Charged) / double(p.Budget)
                         << " of its budget";
    EXPECT_GE(double(p.Charged), double(p.Counted) / 2) << c.what;
    EXPECT_LE(double(p.Charged), double(p.Counted) * 2) << c.what;
  }
}

TEST(MetafileWork, ScanWorkOfAFigureIsChargedBeforeItIsDrawn) {
  // Strokes over a picture of 64 x 64 with the budget of a hundred such pictures, each costing
  // the raster engine on every row the square of the edges crossing it: refused before a pixel of
  // them is drawn. (Fills of as many crossings are given to the engine in bands, below; lines of a
  // plain pen a few at a time, so those here are drawn with a raster operation that a pixel drawn
  // twice would change.)
  constexpr int kPicture = 64;
  auto zigzag = [](int n) {
    QPolygonF p;
    for (int i = 0; i < n; ++i) p << QPointF(i * double(kPicture) / n, i % 2 ? kPicture - 1 : 0);
    return p;
  };
  const std::vector<std::pair<const char*, std::function<void(TRVMetaDC&)>>> cases = {
      {"a polyline of 1000 points alternating top and bottom, 4-pixel pen",
       [&](TRVMetaDC& dc) { dc.Polyline(zigzag(1000)); }},
      {"500 curves over the full height, 4-pixel pen",
       [&](TRVMetaDC& dc) {
         QPolygonF points = zigzag(1501);
         dc.PolyBezier(points);
       }},
      {"1000 lines over the full height in one figure, 4-pixel pen, XOR",
       [&](TRVMetaDC& dc) {
         dc.State().Rop2 = U_R2_XORPEN;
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

// The figures of many crossings on each row that the player fills in bands, and a picture of
// `side` pixels to draw them on.
std::vector<std::pair<std::string, QPainterPath>> FiguresOfManyCrossings(int side) {
  std::vector<std::pair<std::string, QPainterPath>> figures;
  auto add = [&](std::string what, QPainterPath path) {
    figures.emplace_back(std::move(what), std::move(path));
  };
  {
    // Tall zigzags: every edge crosses nearly every row, slanted across several bands.
    QPolygonF p;
    for (int i = 0; i < 301; ++i) p << QPointF(i * (side - 1.3) / 300 + 0.3, i % 2 ? side - 1.7 : 0.6);
    QPainterPath path;
    path.addPolygon(p);
    add("a polygon of 301 points alternating top and bottom", path);
  }
  {
    // The same on whole pixels, with bars whose sides lie on whole columns: points on the bands'
    // sides, lines along them, and lines that reach a band only at an end.
    QPolygonF p;
    for (int i = 0; i < 301; ++i) p << QPointF(std::round(i * (side - 3) / 300.0) + 1, i % 2 ? side - 2 : 1);
    QPainterPath path;
    path.addPolygon(p);
    for (int i = 0; i < 200; ++i)
      path.addRect(QRectF(std::round(i * (side - 6) / 200.0) + 1,
                          std::round(side * (0.1 + 0.3 * std::abs(std::sin(i * 0.7)))), 2 + i % 3, side / 2));
    // And wedges from beyond the picture's left side, left open (the fill closes them): their first
    // point beyond every band, the lines to it from either side reaching bands.
    for (int i = 0; i < 40; ++i) {
      const double y = std::round(i * (side - 20) / 40.0) + 5;
      path.addPolygon(
          QPolygonF{QPointF(-side / 2, y), QPointF(side - 3 - i, y + 7), QPointF(side / 3 + i, y + 13)});
    }
    add("a polygon of 301 points, 200 bars and 40 wedges on whole pixels", path);
  }
  {
    // Bars of a chart as one path, overlapping, with a background figure behind them and holes.
    QPainterPath path;
    path.addRect(QRectF(2.5, 3.25, side - 5, side - 7));
    for (int i = 0; i < 400; ++i) {
      const double x = 1 + i * (side - 3.0) / 400,
                   h = (side - 10) * (0.2 + 0.8 * std::abs(std::sin(i * 0.37)));
      path.addRect(QRectF(x, side - 4 - h, 2.3, h));
    }
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(side / 4.0, side / 4.0, side / 2.0, side / 3.0));
    path.addPolygon(ellipse.toFillPolygon());
    add("400 overlapping bars on a background, with an ellipse", path);
    QPainterPath bars;
    bars.addRect(QRectF(2.5, 3.25, side - 5, side - 7));
    for (int i = 0; i < 400; ++i) {
      const double x = 1 + i * (side - 3.0) / 400,
                   h = (side - 10) * (0.2 + 0.8 * std::abs(std::sin(i * 0.37)));
      bars.addPolygon(QPolygonF{QPointF(x, side - 4 - h), QPointF(x + 2.3, side - 4 - h + i % 3),
                                QPointF(x + 2.3 + i % 5, side - 4), QPointF(x, side - 4)});
      bars.closeSubpath();
    }
    add("400 overlapping slanted bars on a background", bars);
  }
  {
    // Bars with round tops (a curve over each), on a background with an ellipse cut out: curves
    // reaching a band only by their control points, and curves wider than a band.
    QPainterPath path;
    path.addRect(QRectF(2.5, 3.25, side - 5, side - 7));
    path.addEllipse(QRectF(side / 5.0, side / 6.0, side * 0.6, side / 3.0));
    for (int i = 0; i < 150; ++i) {
      const double x = 1 + i * (side - 3.0) / 150, w = 2.3 + (i % 4) * 0.7, r = w / 2,
                   y = (side - 10) * (0.8 - 0.7 * std::abs(std::sin(i * 0.37)));
      path.moveTo(x, side - 4);
      path.lineTo(x, y + r);
      path.cubicTo(x, y + r * 0.45, x + r * 0.55, y, x + r, y);
      path.cubicTo(x + r * 1.45, y, x + w, y + r * 0.45, x + w, y + r);
      path.lineTo(x + w, side - 4);
      path.closeSubpath();
    }
    add("150 bars with round tops on a background with an ellipse", path);
  }
  {
    // Circles across many bands, loops of two points joined by curves only, and curves crossing
    // themselves and the picture's sides.
    QPainterPath path;
    for (int i = 0; i < 60; ++i) {
      const double x = std::fmod(i * 37.3, side), y = std::fmod(i * 23.9, side);
      path.addEllipse(QPointF(x, y), 5 + i % 40, 3 + i % 25);
      path.moveTo(x, y);
      path.cubicTo(x + 40, y - 30, x + 60, y + 50, x + 7, y + 11);
      path.cubicTo(x - 20, y + 40, x - 30, y - 20, x, y);
      path.moveTo(-side / 4.0, y);
      path.cubicTo(side * 1.3, y - 40, -side * 0.3, y + 60, side * 1.2, y + 5);
      path.closeSubpath();
    }
    add("60 circles, loops of curves, and curves across the picture", path);
  }
  {
    // Figures reaching far beyond the picture on both sides, and stars crossing themselves.
    QPainterPath path;
    for (int i = 0; i < 150; ++i) {
      const double y = i * side / 150.0;
      path.addPolygon(
          QPolygonF{QPointF(-3 * side, y), QPointF(4 * side, y + 3.7), QPointF(side / 2.0 + i, side - y)});
      path.closeSubpath();
      QPolygonF star;
      for (int k = 0; k < 5; ++k) {
        const double a = k * 4 * M_PI / 5 + i;
        star << QPointF(i * side / 150.0 + 9 * std::cos(a), y + 9 * std::sin(a));
      }
      path.addPolygon(star);
      path.closeSubpath();
    }
    add("150 figures wider than the picture and 150 stars", path);
  }
  return figures;
}

TEST(MetafileWork, FiguresOfManyCrossingsAreFilledInBandsAsTheyAreWhole) {
  // A figure whose rows cross hundreds of edges is given to the engine in vertical bands, each figure
  // of it clamped to the band's columns: the same pixels as the engine's fill of the figure whole,
  // whatever the fill rule, the mapping (scaled, moved by fractions of a pixel) and the brush
  // (a plain colour, a hatch on an opaque background, a raster operation of the pen).
  constexpr int kSide = 300;
  const QTransform mappings[] = {QTransform(), QTransform(0.75, 0, 0, 1.25, 10.3, -7.6),
                                 QTransform(1.6, 0, 0, 0.9, -150.45, 12.2)};
  for (const auto& [what, figure] : FiguresOfManyCrossings(kSide))
    for (Qt::FillRule rule : {Qt::OddEvenFill, Qt::WindingFill})
      for (const QTransform& t : mappings)
        for (int brush = 0; brush < 3; ++brush) {
          QPainterPath path = t.inverted().map(figure);
          path.setFillRule(rule);
          QImage banded(kSide, kSide, QImage::Format_RGB32), whole = banded;
          banded.fill(0xFF336699);
          {
            QPainter painter(&banded);
            TRVMetaDC dc(painter, banded.rect(), QRectF(banded.rect()), QPointF(1, 1));
            dc.SetWorldTransform(t);
            dc.State().PolyFillMode = rule == Qt::WindingFill ? U_WINDING : U_ALTERNATE;
            dc.State().Pen = TRVMetaPen{U_PS_NULL, 0, false, 0xFF000000, {}, {}};
            dc.State().Brush = TRVMetaBrush{
                brush == 1 ? uint32_t(U_BS_HATCHED) : uint32_t(U_BS_SOLID), 0xFFCC2200, U_HS_DIAGCROSS, {}};
            if (brush == 2) dc.State().Rop2 = U_R2_XORPEN;
            dc.BeginPath();
            dc.EndPath();
            dc.State().Path = t.map(path);
            dc.FillPath();
            EXPECT_FALSE(dc.Exhausted()) << what;
          }
          whole.fill(0xFF336699);
          {
            // The engine's own fill of the figure whole, as the player drew it before.
            QPainter painter(&whole);
            painter.setTransform(t);
            painter.setBrushOrigin(0, 0);
            if (brush == 1) painter.fillPath(path, QColor(0xFFFFFFFF));
            if (brush == 2) painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            painter.fillPath(path, brush == 1 ? QBrush(QColor(0xFFCC2200), Qt::DiagCrossPattern)
                                              : QBrush(QColor(0xFFCC2200)));
          }
          int64_t differ = 0;
          for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) differ += banded.pixel(x, y) != whole.pixel(x, y);
          EXPECT_EQ(differ, 0) << what << ", rule " << int(rule) << ", brush " << brush << ", mapping "
                               << t.m11() << " " << t.dx();
        }
}

TEST(MetafileWork, FiguresOfManyCrossingsCostTheEngineTheirBands) {
  // The same figures, and a chart of 4000 bars in one path, at the size an A4 page loads at, onto
  // the counting device: drawn whole, the engine asked for a few plain fills of the picture (filled
  // whole, the bars' rows cross 8000 edges each, some 300 million units a row).
  std::vector<std::pair<std::string, QPainterPath>> figures = FiguresOfManyCrossings(kPageHeight);
  // (Not the figures wider than the picture: their lines lie nearly level, across every band.)
  figures.pop_back();
  {
    QPainterPath bars;
    for (int i = 0; i < 4000; ++i) {
      const double x = i * kPageWidth / 4000.0, h = kPageHeight * (0.3 + 0.7 * std::abs(std::sin(i * 0.1)));
      bars.addRect(QRectF(x, kPageHeight - h, kPageWidth / 4000.0 * 0.6, h));
    }
    figures.emplace_back("a chart of 4000 bars in one path", bars);
  }
  for (const auto& [what, figure] : figures) {
    // One poly-polygon, as LibreOffice writes a chart, in sixteenths of a pixel.
    TEmfWriter w(kPageWidth, kPageHeight);
    w.Select(w.Brush(U_BS_SOLID, U_RGB(0, 0, 0))).Select(U_NULL_PEN);
    w.Add(U_EMRSETWORLDTRANSFORM_set(U_XFORM{1 / 16.f, 0, 0, 1 / 16.f, 0, 0}));
    std::vector<U_POINTL> points;
    std::vector<uint32_t> counts;
    for (const QPolygonF& polygon : figure.toSubpathPolygons()) {
      counts.push_back(uint32_t(polygon.size()));
      for (QPointF q : polygon)
        points.push_back({int32_t(std::lround(q.x() * 16)), int32_t(std::lround(q.y() * 16))});
    }
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                               points.data()));
    const std::vector<uint8_t> bytes = w.Finish();
    const TCounted p = PlayCounted(bytes, QSize(kPageWidth, kPageHeight), 2, what.c_str());
    EXPECT_TRUE(p.Whole) << what;
    const double pixels = double(kPageWidth) * kPageHeight;
    EXPECT_LT(double(p.Counted), 200 * pixels)
        << what << ": the engine asked for " << p.Counted / pixels << " plain fills of the picture";
    // And charged no more than twice that: a budget sized for real drawings holds them.
    EXPECT_LE(double(p.Charged), 2.0 * double(p.Counted))
        << what << ": charged " << double(p.Charged) / double(p.Counted) << " times what the engine counted";
  }
}

TEST(MetafileWork, WideStrokesOfManyFiguresDrawnAFewAtATimeAsWhole) {
  // Graph paper's lines in both directions, closed frames and curves, each a figure of one path,
  // under wide solid pens of every cap and join: stroked a few figures at a time, the same pixels
  // as the engine's stroke of the path whole (with a raster operation that draws a pixel twice
  // otherwise, whole).
  constexpr int kSide = 300;
  QPainterPath lines, figures;
  for (int i = 0; i < 60; ++i) {
    const double at = 3.3 + i * 4.9;
    lines.moveTo(i % 2 ? kSide - 2 : 2, at);
    lines.lineTo(i % 2 ? 2 : kSide - 2, at + i % 3);
    lines.moveTo(at, 2);
    lines.lineTo(at + 0.5, kSide - 2);
  }
  for (int i = 0; i < 20; ++i) {
    figures.addRect(QRectF(10 + i * 13.7, 20 + i * 9.1, 40, 30));
    figures.addPolygon(
        QPolygonF{QPointF(5 + i * 14, kSide - 5), QPointF(60 + i * 7, 10), QPointF(200 + i * 3, 40)});
  }
  // And both with curves (the engine strokes single lines, and paths of more, each its own way: a
  // path of both is stroked whole).
  QPainterPath curved = lines;
  curved.addPath(figures);
  for (int i = 0; i < 20; ++i) {
    curved.moveTo(5 + i * 14, kSide - 5);
    curved.cubicTo(60 + i * 7, 10, 90 - i, kSide, 200 + i * 3, 40);
  }
  const struct {
    uint32_t style;
    uint32_t rop;
  } pens[] = {{U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER, U_R2_COPYPEN},
              {U_PS_ENDCAP_ROUND | U_PS_JOIN_ROUND, U_R2_MERGEPEN},
              {U_PS_ENDCAP_SQUARE | U_PS_JOIN_BEVEL, U_R2_COPYPEN},
              {U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER, U_R2_XORPEN}};
  for (const QPainterPath& path : {lines, figures, curved})
    for (const auto& pen : pens)
      for (double width : {2.5, 7.0}) {
        QImage parts(kSide, kSide, QImage::Format_RGB32), whole = parts;
        parts.fill(0xFF336699);
        {
          QPainter painter(&parts);
          TRVMetaDC dc(painter, parts.rect(), QRectF(parts.rect()), QPointF(1, 1));
          dc.State().Pen =
              TRVMetaPen{U_PS_SOLID | U_PS_GEOMETRIC | pen.style, width, true, 0xFFCC2200, {}, {}};
          dc.State().Rop2 = pen.rop;
          dc.BeginPath();
          dc.EndPath();
          dc.State().Path = path;
          dc.StrokePath();
          EXPECT_FALSE(dc.Exhausted());
        }
        whole.fill(0xFF336699);
        {
          QPainter painter(&whole);
          const Qt::PenCapStyle cap = (pen.style & U_PS_ENDCAP_MASK) == U_PS_ENDCAP_FLAT     ? Qt::FlatCap
                                      : (pen.style & U_PS_ENDCAP_MASK) == U_PS_ENDCAP_SQUARE ? Qt::SquareCap
                                                                                             : Qt::RoundCap;
          const Qt::PenJoinStyle join = (pen.style & U_PS_JOIN_MASK) == U_PS_JOIN_MITER   ? Qt::MiterJoin
                                        : (pen.style & U_PS_JOIN_MASK) == U_PS_JOIN_BEVEL ? Qt::BevelJoin
                                                                                          : Qt::RoundJoin;
          QPen qpen(QColor(0xFFCC2200), width, Qt::SolidLine, cap, join);
          qpen.setMiterLimit(10);
          if (pen.rop == U_R2_MERGEPEN) painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
          if (pen.rop == U_R2_XORPEN) painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
          painter.setRenderHint(QPainter::Antialiasing, false);
          painter.strokePath(path, qpen);
        }
        int64_t differ = 0;
        for (int y = 0; y < kSide; ++y)
          for (int x = 0; x < kSide; ++x) differ += parts.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differ, 0) << "pen style " << pen.style << ", operation " << pen.rop << ", width " << width;
      }
}

TEST(MetafileWork, AMonochromePatternIsConvertedOnceForItsColours) {
  // 2000 small rectangles filled with a monochrome pattern brush of 256 x 256 pixels: its tile,
  // converted to the picture's pixels in the text and background colours, is converted once for
  // them (it was converted again for every fill, each time a new image), and once more after the
  // text colour changes.
  TCountingDevice device(QSize(500, 500));
  QPainter painter(&device);
  {
    TRVMetaDC dc(painter, QRect(0, 0, 500, 500), QRectF(0, 0, 500, 500), QPointF(1, 1));
    auto tile = std::make_shared<QImage>(256, 256, QImage::Format_Indexed8);
    tile->setColorTable({0xFF000000, 0xFFFFFFFF});
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) tile->setPixel(x, y, (x / 3 + y / 5) % 2);
    dc.State().Brush = TRVMetaBrush{U_BS_MONOPATTERN, 0xFF000000, 0, tile};
    dc.State().Pen = TRVMetaPen{U_PS_NULL, 0, false, 0xFF000000, {}, {}};
    for (int i = 0; i < 2000; ++i) dc.Rectangle(QRectF(i % 50 * 10, i / 50 * 10, 8, 8));
    dc.State().TextColor = 0xFF00AA00;
    for (int i = 0; i < 10; ++i) dc.Rectangle(QRectF(i * 10, 450, 8, 8));
    EXPECT_FALSE(dc.Exhausted());
  }
  painter.end();
  EXPECT_GE(device.Draws(), 2010);
  EXPECT_EQ(device.Textures(), 2) << "pattern tiles converted for " << device.Draws() << " fills";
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

TEST(MetafileWork, TheBudgetFollowsTheAreaUpToItsCap) {
  const TMetaWork page = MetafileWorkBudget(8000, 8000);
  EXPECT_EQ(page.Work, kWorkPerPixel * 8000 * 8000);
  EXPECT_EQ(page.Glyphs, kMinGlyphs);
  EXPECT_EQ(MetafileWorkBudget(10, 10).Work, kMinWork);
  EXPECT_EQ(MetafileWorkBudget(1 << 20, 1 << 20).Work, kMaxWork);
  // The ceiling of a load: its picture's size and the bytes of its records that may buy work, each at
  // its own rate (figures by the picture's rows, the others at most the base rate).
  EXPECT_EQ(ShareByteWork(10), kShareByteWork);
  EXPECT_EQ(ShareByteWork(8000), 8000 * kShareByteRowWork);
  EXPECT_EQ(MetafileCeilingWork(8000, 8000, {1 << 20, 1 << 10}),
            kCeilingMargin * kLoadPlaybacks *
                (page.Work + ShareByteWork(8000) * (1 << 20) + kShareByteWork * (1 << 10)));
  EXPECT_EQ(MetafileCeilingWork(10, 10, {}), kCeilingMargin * kLoadPlaybacks * kMinWork);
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

TEST(MetafileWork, PicturesARecordCarriesBuyNoMoreDrawing) {
  // A file of some 600 KB, nearly all of it one picture (a brush's tile, a bitmap drawn, a pen's
  // pattern), and page fills past the picture's budget: the picture's bytes pay for decoding it,
  // not for more drawing, so the fills are refused at their price as a small file's would be. The
  // same bytes as records that draw do buy their shares.
  constexpr int32_t kPage = 2000;
  const TMetaWork small = MetafileWorkBudget(kPage, kPage);
  const int kFills = int(small.Work / (int64_t(kPage) * kPage)) + 20;
  const int32_t monoSide = 2200, colourSide = 460;  // about 600 KB of bits each
  std::vector<uint32_t> mono(size_t(monoSide) * monoSide), colour(size_t(colourSide) * colourSide);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = uint32_t(i % 3 == 0);
  for (size_t i = 0; i < colour.size(); ++i) colour[i] = uint32_t(i * 2654435761u) & 0xFFFFFF;
  const TDib monoDib(monoSide, monoSide, mono, 1), colourDib(colourSide, colourSide, colour);
  auto emf = [&](const std::function<void(TEmfWriter&)>& picture) {
    TEmfWriter w(kPage, kPage);
    picture(w);
    w.Select(U_NULL_PEN);
    for (int i = 0; i < kFills; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPage, kPage)));
    return w.Finish();
  };
  auto wmf = [&](char* picture) {
    TWmfWriter w(kPage, kPage, 96);
    w.Add(picture);
    for (int i = 0; i < kFills; ++i) w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, kPage, kPage)));
    return w.Finish();
  };
  char* bits = const_cast<char*>(colourDib.Bits.data());
  const uint32_t bitsSize = uint32_t(colourDib.Bits.size());
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<TCase> cases = {
      {"EMF monochrome brush", emf([&](TEmfWriter& w) {
         uint32_t brush = 0;
         w.Add(createmonobrush_set(&brush, w.Handles(), U_DIB_RGB_COLORS, monoDib.Info,
                                   uint32_t(monoDib.Bits.size()), monoDib.Bits.data()));
         w.Select(brush);
       })},
      {"EMF pattern brush",
       emf([&](TEmfWriter& w) { w.Select(w.PatternBrush(colourSide, colourSide, colour)); })},
      {"EMF stretched bitmap", emf([&](TEmfWriter& w) {
         w.Add(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(0, 0), Pt(10, 10), Pt(0, 0), Pt(colourSide, colourSide),
                                      U_DIB_RGB_COLORS, U_SRCCOPY, colourDib.Info, bitsSize, bits));
       })},
      {"EMF block transfer", emf([&](TEmfWriter& w) {
         w.Add(U_EMRBITBLT_set(Rc(0, 0, 10, 10), Pt(0, 0), Pt(10, 10), Pt(0, 0), identity, Rgb(0, 0, 0),
                               U_DIB_RGB_COLORS, U_SRCCOPY, colourDib.Info, bitsSize, bits));
       })},
      {"EMF pen of a pattern", emf([&](TEmfWriter& w) {
         U_EXTLOGPEN* logpen =
             extlogpen_set(U_PS_SOLID | U_PS_GEOMETRIC, 4, U_BS_DIBPATTERNPT, Rgb(0, 0, 0), 0, 0, nullptr);
         uint32_t pen = 0;
         w.Add(extcreatepen_set(&pen, w.Handles(), colourDib.Info, bitsSize, bits, logpen));
         free(logpen);
         w.Select(pen);
       })},
      {"WMF pattern brush", wmf(U_WMRDIBCREATEPATTERNBRUSH_set(U_BS_DIBPATTERNPT, U_DIB_RGB_COLORS,
                                                               colourDib.Info, bitsSize, bits, nullptr))},
      {"WMF stretched bitmap",
       wmf(U_WMRSTRETCHDIB_set(Pt16(0, 0), Pt16(10, 10), Pt16(0, 0), Pt16(colourSide, colourSide),
                               U_DIB_RGB_COLORS, U_SRCCOPY, colourDib.Info, bitsSize, bits))},
      {"WMF block transfer", wmf(U_WMRDIBBITBLT_set(Pt16(0, 0), Pt16(10, 10), Pt16(0, 0), U_SRCCOPY,
                                                    colourDib.Info, bitsSize, bits))},
  };
  for (const TCase& c : cases) {
    ASSERT_GT(c.bytes.size(), size_t(500000)) << c.what;
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    QImage image(kPage, kPage, QImage::Format_RGB32);
    QPainter painter(&image);
    EXPECT_FALSE(player.Play(painter, image.rect())) << c.what;
    EXPECT_FALSE(player.LastDrew()) << c.what << " of " << c.bytes.size()
                                    << " bytes: its picture's bytes bought more drawing";
  }
  // But they do pay for decoding it: a small page showing three photos of a megapixel (a drawing
  // program's export of a page of pictures) is drawn whole, though decoding them costs more than
  // the budget of its drawing.
  {
    constexpr int32_t kPhoto = 1024;
    std::vector<uint32_t> photo(size_t(kPhoto) * kPhoto);
    for (size_t i = 0; i < photo.size(); ++i) photo[i] = uint32_t(i * 40503u) & 0xFFFFFF;
    const TDib dib(kPhoto, kPhoto, photo);
    TEmfWriter page(1000, 1000);
    for (int i = 0; i < 3; ++i)
      page.Add(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(i * 300, 0), Pt(300, 1000), Pt(0, 0), Pt(kPhoto, kPhoto),
                                      U_DIB_RGB_COLORS, U_SRCCOPY, dib.Info, uint32_t(dib.Bits.size()),
                                      const_cast<char*>(dib.Bits.data())));
    const std::vector<uint8_t> bytes = page.Finish();
    const QRect target(0, 0, 1000, 1000);
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(bytes));
    ASSERT_GT(3 * int64_t(kPhoto) * kPhoto * (kColourDibPixelWork + kDibBytesPerPixel * kFreshByteWork),
              player.Budget(target).Work)
        << "the photos must cost more to decode than the page's budget";
    QImage image(target.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    EXPECT_TRUE(player.Play(painter, target))
        << "three photos on a page were refused: their bytes paid nothing";
    // So do those of a WMF, whose rows are packed after the bitmap's header and colour table.
    TWmfWriter wmfPage(1000, 1000, 96);
    for (int i = 0; i < 3; ++i)
      wmfPage.Add(U_WMRSTRETCHDIB_set(Pt16(int16_t(i * 300), 0), Pt16(300, 1000), Pt16(0, 0),
                                      Pt16(kPhoto, kPhoto), U_DIB_RGB_COLORS, U_SRCCOPY, dib.Info,
                                      uint32_t(dib.Bits.size()), const_cast<char*>(dib.Bits.data())));
    TRVMetafilePlayer wmfPlayer;
    ASSERT_TRUE(wmfPlayer.LoadFromBytes(wmfPage.Finish()));
    EXPECT_TRUE(wmfPlayer.Play(painter, target))
        << "three photos on a WMF page were refused: their packed rows paid nothing";
  }
  // As many bytes of small rectangles drawn buy their shares: each pays for its own fill, and the
  // file draws whole, though its fills together are far past the picture's budget.
  TEmfWriter w(kPage, kPage);
  w.Select(U_NULL_PEN);
  const int side = int(std::sqrt(double(kShareByteWork) * 24 * 0.5));
  const int count = int(3 * small.Work / (int64_t(side) * side));
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(i % 97, i % 89, i % 97 + side, i % 89 + side)));
  const TPlayed p = PlayAt(w.Finish(), QSize(kPage, kPage));
  EXPECT_TRUE(p.whole) << "small rectangles refused: their records bought nothing";
  EXPECT_GT(p.work, 2 * small.Work);
}

TEST(MetafileWork, RecordsBuyWorkOnlyForWhatTheyDraw) {
  // A megabyte of records that draw nothing (a mode set again and again, polygons drawn with no pen
  // and no brush, in an EMF and in a WMF), then page fills past the picture's budget: the records
  // buy no work, and the fills are refused at their price as without them. (Each record's bytes
  // bought a share of the budget whatever it drew: the fills were drawn, and the ceiling, which
  // grew with the budget, let them take 43 times the empty load.)
  constexpr int32_t kPage = 1000;
  constexpr size_t kPadding = size_t(1) << 20;
  const int64_t fills = MetafileWorkBudget(kPage, kPage).Work / (int64_t(kPage) * kPage) * 3 / 2;
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<TCase> cases;
  {
    TEmfWriter w(kPage, kPage);
    for (size_t at = 0; at < kPadding; at += 12) w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
    w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(200, 40, 90)));
    for (int64_t i = 0; i < fills; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPage, kPage)));
    cases.push_back({"an EMF of a megabyte of SETBKMODE", w.Finish()});
  }
  {
    TEmfWriter w(kPage, kPage);
    w.Select(U_NULL_PEN).Select(U_NULL_BRUSH);
    std::vector<U_POINT16> points(250);
    for (size_t i = 0; i < points.size(); ++i)
      points[i] = U_POINT16{int16_t(i * 37 % kPage), int16_t(i % 2 ? kPage - 1 : 0)};
    for (size_t at = 0; at < kPadding; at += 28 + 4 * points.size())
      w.Add(U_EMRPOLYGON16_set(Rc(0, 0, kPage, kPage), uint32_t(points.size()), points.data()));
    w.Select(w.Brush(U_BS_SOLID, Rgb(200, 40, 90)));
    for (int64_t i = 0; i < fills; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPage, kPage)));
    cases.push_back({"an EMF of a megabyte of polygons with no pen and no brush", w.Finish()});
  }
  {
    TWmfWriter w(kPage, kPage, 96);
    for (size_t at = 0; at < kPadding; at += 8) w.Add(U_WMRSETBKMODE_set(U_TRANSPARENT));
    w.Select(w.Pen(U_PS_NULL, 0, Rgb(0, 0, 0))).Select(w.Brush(U_BS_SOLID, Rgb(200, 40, 90)));
    for (int64_t i = 0; i < fills; ++i) w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, kPage, kPage)));
    cases.push_back({"a WMF of a megabyte of SETBKMODE", w.Finish()});
  }
  for (const TCase& c : cases) {
    ASSERT_GT(c.bytes.size(), kPadding) << c.what;
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    QImage image(kPage, kPage, QImage::Format_RGB32);
    QPainter painter(&image);
    const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
    EXPECT_FALSE(player.Play(painter, image.rect())) << c.what;
    EXPECT_FALSE(player.LastDrew()) << c.what << ": " << fills << " page fills priced within the budget, "
                                    << double(player.LastPrice().Work) / double(player.WorkBudget(image.rect()))
                                    << " of the picture's";
    // And the ceiling of its load counts the mode sets at the base rate, the polygons at a figure's.
    const int64_t bytes = int64_t(c.bytes.size());
    const bool figures = std::string(c.what).find("polygons") != std::string::npos;
    const TMetaBuyingBytes most = figures ? TMetaBuyingBytes{bytes, 0} : TMetaBuyingBytes{0, bytes};
    EXPECT_LE(player.CeilingWork(kPage, kPage), MetafileCeilingWork(kPage, kPage, most)) << c.what;
    EXPECT_GT(player.CeilingWork(kPage, kPage),
              MetafileCeilingWork(kPage, kPage, figures ? TMetaBuyingBytes{int64_t(kPadding) * 9 / 10, 0}
                                                         : TMetaBuyingBytes{0, int64_t(kPadding)}))
        << c.what;
  }
}

TEST(MetafileWork, AMonochromeTileIsChargedEachTimeItTakesOtherColours) {
  // A monochrome brush of 512 x 512 pixels, its text and background colours changed before each
  // of many fills of a few pixels: the tile is converted to the picture's pixels again for each
  // pair of colours (a megabyte taken afresh each time), charged as a monochrome bitmap's decoding. Past the budget
  // the file is refused at its price; a few changes draw whole. (The conversions were not charged:
  // the file was drawn, converting four budgets' worth of tiles.)
  constexpr int32_t kPage = 1000, kTile = 512;
  const double each = double(kTile) * kTile * double(kBitsDibPixelWork + kDibBytesPerPixel * kFreshByteWork);
  const int64_t budget = MetafileWorkBudget(kPage, kPage).Work;
  std::vector<uint32_t> bits(size_t(kTile) * kTile);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint32_t((i ^ (i / kTile)) & 1);
  const TDib dib(kTile, kTile, bits, 1);
  for (const int changes : {2, int(4 * double(budget) / each) + 1}) {
    TEmfWriter w(kPage, kPage);
    uint32_t brush = 0;
    w.Add(createmonobrush_set(&brush, w.Handles(), U_DIB_RGB_COLORS, dib.Info, uint32_t(dib.Bits.size()),
                              dib.Bits.data()));
    w.Select(brush).Select(U_NULL_PEN);
    for (int i = 0; i < changes; ++i) {
      w.Add(U_EMRSETTEXTCOLOR_set(Rgb(uint8_t(i), 40, 90))).Add(U_EMRSETBKCOLOR_set(Rgb(200, uint8_t(i), 90)));
      w.Add(U_EMRRECTANGLE_set(Rc(i % 97, i % 89, i % 97 + 4, i % 89 + 4)));
    }
    const TCounted p = PlayCounted(w.Finish(), QSize(kPage, kPage), 2, "colours changed under a large tile");
    EXPECT_EQ(p.Drew, changes == 2) << changes << " colour changes of a tile of " << kTile << " x " << kTile
                                    << ": charged " << double(p.Charged) / double(budget) << " of the budget";
    EXPECT_EQ(p.Whole, changes == 2);
  }
}

TEST(MetafileWork, ClipRegionsAreChargedTheirTableAndHeldToAPartOfThePicturesMemory) {
  // A clip region of rectangles each one row high, set on the painter again and again: the engine
  // goes through every row down to the region's last and each span each time. Charged within half
  // and twice of what the counting device counts.
  {
    constexpr int32_t kSide = 4000;
    const TCounted p = PlayCounted(RowClipsSetAgain(kSide, 2000, 300), QSize(kSide, kSide), 2,
                                   "a clip of one-row rectangles set again");
    EXPECT_TRUE(p.Whole);
    EXPECT_GT(p.ClipSets, 300);
    EXPECT_GE(double(p.Charged), double(p.Done) / 2) << "the region's table charged less than half its work";
    EXPECT_LE(double(p.Charged), double(p.Done) * 2);
  }
  // 8,000 one-row rectangles over 8,000 rows, set again 8,000 times (864 KB): the table's spans and
  // rows, taken afresh each time, are charged so, and the file is refused at its price. (Charged
  // the spans alone afresh, it loaded after some 6 times the empty load's processor time.)
  {
    constexpr int32_t kSide = 8000;
    const TCounted p = PlayCounted(RowClipsSetAgain(kSide, 8000, 8000), QSize(kSide, kSide), 2,
                                   "8000 one-row rectangles set again 8000 times");
    EXPECT_FALSE(p.Drew) << "priced within its budget, " << double(p.Charged) / double(p.Budget) << " of it";
  }
  // Full-height strips one pixel wide at 8000 x 8000: as many as a sixteenth of the picture's
  // pixels in spans draw whole; four times as many (their table some 256 MB, more than half the
  // memory of the load of the empty picture) are refused before the table is made.
  constexpr int32_t kSide = 8000;
  const int fit = int(int64_t(kSide) * kSide / kClipSpanPixels / kSide);
  for (const int strips : {fit, 4 * fit}) {
    std::vector<U_RECTL> rects;
    for (int i = 0; i < strips; ++i) {
      const auto at = int32_t(int64_t(i) * kSide / strips);
      rects.push_back(Rc(at, 0, at + 1, kSide));
    }
    TEmfWriter w(kSide, kSide);
    w.Add(ClipRegion(rects)).Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 90)));
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 2, 2)));
    const std::string what = std::to_string(strips) + " full-height strips";
    const TCounted p = PlayCounted(w.Finish(), QSize(kSide, kSide), 2, what.c_str());
    EXPECT_EQ(p.Whole, strips == fit) << what;
    EXPECT_LE(p.ClipSpans, int64_t(fit) * kSide) << what << ": a table larger than the picture's part made";
  }
}

TEST(MetafileWork, CommentsAndEscapesBuyNoDrawing) {
  // A megabyte of comments (plain, EMF+, a picture of another format), of escapes or of records the
  // player does not know, before a page fill: the file's budget is a small file's, and its glyphs
  // laid out as many as an empty file's. The records are passed over, not drawn: their bytes buy
  // nothing, nor any ceiling of processor time, at the page's size or at a picture one pixel wide
  // and 8000 high, whose rows a figure's bytes buy by (the ceiling counted every byte of the file
  // at that rate: a megabyte of comments lifted it from some 0.8 s to 174 s there, far past an
  // 8000 x 8000 picture's).
  constexpr int32_t kPage = 2000;
  constexpr uint32_t kChunk = 60000;
  constexpr int kChunks = 18;
  const TMetaWork small = MetafileWorkBudget(kPage, kPage);
  const std::vector<char> data(kChunk, 'x');
  auto emf = [&](const std::function<char*()>& record) {
    TEmfWriter w(kPage, kPage);
    for (int i = 0; i < kChunks; ++i) w.Add(record());
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPage, kPage)));
    return w.Finish();
  };
  // A record of `type` of kChunk bytes of data after its size.
  auto raw = [&](uint32_t type) {
    return [&, type] {
      auto* r = static_cast<char*>(std::calloc(1, 12 + kChunk));
      const uint32_t head[3] = {type, 12 + kChunk, kChunk};
      std::memcpy(r, head, 12);
      return r;
    };
  };
  auto wmfEscapes = [&] {
    TWmfWriter w(kPage, kPage, 96);
    for (int i = 0; i < kChunks; ++i)
      w.Add(U_WMRESCAPE_set(15 /* MFCOMMENT */, uint16_t(kChunk), data.data()));
    w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, kPage, kPage)));
    return w.Finish();
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"EMF comments", emf([&] { return U_EMRCOMMENT_set(kChunk, data.data()); })},
      {"EMF+ comments", emf([&] { return EmfPlusComment(std::vector<uint16_t>(kChunk / 12, 0x4008)); })},
      {"EMF escapes", emf(raw(U_EMR_EXTESCAPE))},
      {"EMF records of an unknown kind", emf(raw(200))},
      {"WMF escapes", wmfEscapes()},
  };
  TRVMetafilePlayer bare;
  ASSERT_TRUE(bare.LoadFromBytes(emf([] { return U_EMRSETBKMODE_set(U_TRANSPARENT); })));
  for (const auto& c : cases) {
    ASSERT_GT(c.bytes.size(), size_t(kChunks) * kChunk) << c.what;
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(c.bytes)) << c.what;
    const TMetaWork budget = player.Budget(QRect(0, 0, kPage, kPage));
    EXPECT_EQ(budget.Work, small.Work) << c.what << " of " << c.bytes.size() << " bytes bought drawing";
    EXPECT_LT(budget.Glyphs, small.Glyphs + 4096) << c.what << " bought glyphs";
    for (const QSize size : {QSize(kPage, kPage), QSize(1, 8000)})
      EXPECT_LE(player.CeilingWork(size.width(), size.height()), bare.CeilingWork(size.width(), size.height()))
          << c.what << " of " << c.bytes.size() << " bytes lifted the ceiling at " << size.width() << " x "
          << size.height() << " to "
          << double(player.CeilingWork(size.width(), size.height())) /
                 double(bare.CeilingWork(size.width(), size.height()))
          << " times a file's of 18 mode sets";
  }
}

TEST(MetafileWork, EveryRecordWhosePictureIsDecodedCountsAsCarryingOne) {
  // The files of most record kinds, played: every bitmap decoded must come out of a record whose
  // type counts as carrying a picture, or its bytes would buy drawing. A record kind that comes to
  // decode a picture is caught here by what the player does, not by a list kept beside it.
  struct TSample {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const std::vector<TSample> samples = {{"EMF", SampleEmf()},
                                        {"EMF of mappings", SampleEmfMapped()},
                                        {"EMF of blends", SampleEmfBlends()},
                                        {"WMF", SampleWmf()},
                                        {"WMF of regions", SampleWmfRegions()}};
  std::set<std::string> seen;
  for (const TSample& f : samples) {
    const std::span<const uint8_t> data(f.bytes);
    TRVEmfHeader emf;
    TRVWmfHeader wmf;
    const bool enhanced = CheckEmf(data, emf);
    ASSERT_TRUE(enhanced || CheckWmf(data, wmf)) << f.what;
    // The records: where each begins, its bytes and its type.
    struct TRecord {
      size_t at, size;
      uint32_t type;
    };
    std::vector<TRecord> records;
    auto u32 = [&](size_t at) {
      return uint32_t(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | uint32_t(data[at + 3]) << 24);
    };
    size_t at = enhanced ? 0 : (u32(0) == 0x9AC6CDD7u ? 22 : 0) + 18;
    for (size_t k = 0; at + 8 <= data.size() && k < data.size(); ++k) {
      const size_t size = enhanced ? u32(at + 4) : size_t(u32(at)) * 2;
      const uint32_t type = enhanced ? u32(at) : uint32_t(data[at + 4] | data[at + 5] << 8);
      if (size < 6 || at + size > data.size()) break;
      records.push_back({at, size, type});
      at += size;
    }
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    testing::DecodedPictures decoded;
    {
      QPainter painter(&image);
      TRVMetaDC dc(painter, image.rect(), enhanced ? emf.Reference : wmf.Reference,
                   enhanced ? emf.UnitsPerMm : wmf.UnitsPerMm);
      if (enhanced)
        PlayEmf(data, dc);
      else
        PlayWmf(data, dc);
    }
    for (const uint8_t* start : decoded.Starts) {
      if (start < data.data() || start >= data.data() + data.size()) continue;  // a header made anew
      const size_t offset = size_t(start - data.data());
      const auto r = std::ranges::find_if(
          records, [&](const TRecord& x) { return offset >= x.at && offset < x.at + x.size; });
      ASSERT_NE(r, records.end()) << f.what << ": a picture decoded from outside every record";
      const bool counted =
          enhanced ? EmfRecordCarriesPicture(r->type) : WmfRecordCarriesPicture(uint16_t(r->type));
      EXPECT_TRUE(counted) << f.what << ": the picture of a record of type 0x" << std::hex << r->type
                           << " was decoded, but the record does not count as carrying one";
      seen.insert(std::string(f.what) + " " + std::to_string(r->type));
    }
  }
  // The samples hold bitmaps drawn, set to the device, blended, keyed, masked and turned, and
  // pattern brushes: the test must have seen most kinds decoded.
  EXPECT_GE(seen.size(), size_t(8)) << "too few kinds of record decoded a picture: the samples lost them";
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
  // one is never drawn, even though it alone would fit; nor are the red ones, the file's price
  // having passed the budget before the drawing began.
  constexpr int kPicture = 2000;
  TEmfWriter w(kPicture, kPicture);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  const int64_t area = int64_t(kPicture) * kPicture;
  for (int64_t i = 0; i < MetafileWorkBudget(kPicture, kPicture).Work / area + 2; ++i)
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kPicture, kPicture)));
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
  w.Add(U_EMRRECTANGLE_set(Rc(90, 90, 100, 100)));
  QImage image(kPicture, kPicture, QImage::Format_RGB32);
  const TPlayed p = PlayOnto(w.Finish(), image);
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(CountColour(image, kBlue), 0);
  EXPECT_EQ(At(image, 50, 50), kWhite);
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
      // The rectangles' many heights and short lines: the count of the clipper's crossings passes
      // over the lines at every height as long as the clipper does (a clip path united with a
      // rectangle is combined by the clipper; less one, it is not: ClipPathsLessRectanglesAreMadeOnce).
      {"a clip path of a 300-point zigzag united with 1,000 rectangles of 2 x 2 at its own size",
       ClipCombines(1000, 300, 1000, U_RGN_OR)},
      {"a clip path of a 1,000-point zigzag united with 1,000 rectangles of 2 x 2",
       ClipCombines(8000, 1000, 1000, U_RGN_OR)},
      {"a clip path of a 1,000-point zigzag less 1,000 rectangles of 2 x 2", ClipCombines(8000, 1000, 1000)},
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
    testing::MetafileWorkLimit limit(player.MostBudget(target).Work);
    TPlayed p;
    EXPECT_NO_THROW(p = PlayAt(c.bytes, target.size(), canvas)) << c.what;
    EXPECT_FALSE(p.whole) << c.what << ": drawn whole, " << p.Share() << " of its budget";
    EXPECT_LE(p.work, p.budget) << c.what;
  }
}

TEST(MetafileWork, ClipPathsLessRectanglesAreMadeOnce) {
  // A clip path of a zigzag, then a thousand rectangles of 2 x 2 taken out of the clip (after it
  // was cut to the left half of the picture, or not), and a fill. The path is made once, as without
  // the rectangles, which only cut the region the painter intersects it with: the file draws whole,
  // and every pixel is the zigzag's fill without them but within a rectangle taken out (or beyond
  // the half). Made again with each rectangle, the path was gone through a thousand times and the
  // file refused.
  struct TCase {
    int32_t side;
    int vertices;
    bool half;
  };
  constexpr int kRects = 1000;
  const TCase cases[] = {{1000, 300, false}, {2048, 200, false}, {1000, 300, true}};
  QImage plain, cut;
  for (const TCase& c : cases) {
    const std::string what = std::to_string(c.vertices) + "-point zigzag at " + std::to_string(c.side) +
                             (c.half ? " cut to its left half" : "") + " less 1,000 rectangles";
    auto at = [&](int i) {
      return QPoint(int(int64_t(i) * 37 % (c.side - 4)), int(int64_t(i) * 53 % (c.side - 4)));
    };
    TEmfWriter w(c.side, c.side);
    AddClipPath(w, metatest::Zigzag(c.vertices, c.side, c.side));
    if (c.half) w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, c.side / 2, c.side)));
    for (int i = 0; i < kRects; ++i)
      w.Add(U_EMREXCLUDECLIPRECT_set(Rc(at(i).x(), at(i).y(), at(i).x() + 2, at(i).y() + 2)));
    w.Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0))).Select(U_NULL_PEN);
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, c.side, c.side)));
    const QSize size(c.side, c.side);
    int64_t alone = 0;
    {
      testing::ClipPathsMade made;
      ASSERT_TRUE(PlayAt(ClipCombines(c.side, c.vertices, 0), size, plain).whole)
          << what << ": the zigzag alone not drawn whole";
      alone = made.Made;
    }
    testing::ClipPathsMade made;
    const TPlayed p = PlayAt(w.Finish(), size, cut);
    EXPECT_TRUE(p.whole) << what << ": not drawn whole, " << p.Share() << " of its budget";
    EXPECT_EQ(made.Made, alone) << what << ": " << made.Made << " clip paths made, of " << made.Elements
                                << " elements in all, where the zigzag alone makes " << alone;
    if (!p.whole) continue;
    // The pixels kept: within the half, out of every rectangle.
    std::vector<char> kept(size_t(c.side) * size_t(c.side), 1);
    if (c.half)
      for (int y = 0; y < c.side; ++y)
        std::fill_n(kept.begin() + ptrdiff_t(y) * c.side + c.side / 2, c.side - c.side / 2, 0);
    for (int i = 0; i < kRects; ++i)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx)
          kept[size_t(at(i).y() + dy) * size_t(c.side) + size_t(at(i).x() + dx)] = 0;
    int64_t wrong = 0, inked = 0;
    for (int y = 0; y < c.side; ++y)
      for (int x = 0; x < c.side; ++x) {
        const QRgb got = At(cut, x, y);
        wrong += got != (kept[size_t(y) * size_t(c.side) + size_t(x)] ? At(plain, x, y) : kWhite);
        inked += got != kWhite;
      }
    EXPECT_EQ(wrong, 0) << what << ": pixels unlike the zigzag's fill less the rectangles";
    EXPECT_GT(inked, int64_t(c.side) * c.side / 8) << what;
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
