// The budget of work of a playback: a small file whose drawing asks for many times its picture's
// pixels (gradients, fills, transfers over the whole picture, again and again) is drawn only as
// far as its budget goes and then refused; ordinary files of the same kinds, and files of many
// small figures, draw whole. The work charged never exceeds the budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// Pictures are drawn with their larger side this long: the budget and the charges both follow
// the picture's area, so what is refused at the file's own size is refused here too.
constexpr int kSide = 500;

QSize Scaled(int32_t width, int32_t height) {
  const double s = double(kSide) / std::max(width, height);
  return QSize(std::max(1, int(width * s)), std::max(1, int(height * s)));
}

struct TPlayed {
  bool whole = false;
  int64_t work = 0, budget = 0;
  int inked = 0;  // pixels no longer white
  QImage image;
};

TPlayed PlayAt(const std::vector<uint8_t>& bytes, QSize size) {
  TPlayed out;
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(bytes)) return out;
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  out.whole = player.Play(painter, image.rect());
  painter.end();
  out.work = player.LastWork();
  out.budget = player.WorkBudget(image.rect());
  out.inked = image.width() * image.height() - CountColour(image, kWhite);
  out.image = image;
  return out;
}

// Lines one pixel wide across the picture, as drawings of many strokes hold them.
std::vector<uint8_t> ThinLines(int32_t side, int count) {
  TEmfWriter w(side, side);
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0)));
  for (int i = 0; i < count; ++i) {
    w.Add(U_EMRMOVETOEX_set(Pt(0, i % side)));
    w.Add(U_EMRLINETO_set(Pt(side - 1, side - 1 - i % side)));
  }
  return w.Finish();
}

// Filled rectangles over the whole picture, in a WMF.
std::vector<uint8_t> WmfRectangles(int count) {
  TWmfWriter w(2000, 2000, 96);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  for (int i = 0; i < count; ++i) w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 2000, 2000)));
  return w.Finish();
}

TEST(MetafileWork, RefusedBeyondTheBudgetDrawnWholeWithin) {
  std::vector<TWorkFile> files;
  for (TWorkFile& f : WorkFiles())
    if (!f.Text) files.push_back(std::move(f));  // text: the GUI tests
  files.push_back({"4000 thin lines across the picture", 2000, 2000, false, false, ThinLines(2000, 4000)});
  files.push_back({"WMF: 3 rectangles over the picture", 2000, 2000, false, false, WmfRectangles(3)});
  files.push_back({"WMF: 500 rectangles over the picture", 2000, 2000, true, false, WmfRectangles(500)});
  for (const TWorkFile& f : files) {
    const TPlayed p = PlayAt(f.Bytes, Scaled(f.Width, f.Height));
    EXPECT_EQ(p.whole, !f.Heavy) << f.What;
    EXPECT_LE(p.work, p.budget) << f.What;
    EXPECT_GT(p.inked, 0) << f.What;  // drawn as far as the budget went
  }
}

TEST(MetafileWork, TheBudgetFollowsTheAreaAndTheBytesUpToItsCap) {
  EXPECT_EQ(MetafileWorkBudget(1000 * 1000, 0), kWorkPerPicture * 1000 * 1000);
  EXPECT_EQ(MetafileWorkBudget(100 * 100, 1000), kMinWork);
  EXPECT_EQ(MetafileWorkBudget(1000 * 1000, 10000), kWorkPerPicture * 1000 * 1000 + kWorkPerByte * 10000);
  EXPECT_EQ(MetafileWorkBudget(int64_t(8000) * 8000, int64_t(1) << 30), kMaxWork);
  // The same file charges the same work for the same draws wherever the budget lies: a larger
  // picture charges its larger area.
  const std::vector<uint8_t> one = WorkFiles()[6].Bytes;  // one gradient over the picture
  const TPlayed small = PlayAt(one, QSize(100, 100)), large = PlayAt(one, QSize(400, 400));
  ASSERT_TRUE(small.whole && large.whole);
  EXPECT_NEAR(double(large.work) / double(small.work), 16, 1);
  // A pixel worked out one by one is charged its weight once, not again when it is drawn.
  EXPECT_EQ(small.work, kLoopWeight * 100 * 100);
}

TEST(MetafileWork, NothingIsDrawnAfterTheBudgetRunsOut) {
  // Red rectangles over the whole picture until the budget is spent, then a blue one: the blue
  // one is never drawn, even though it alone would fit.
  TEmfWriter w(kSide, kSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
  const int64_t area = int64_t(kSide) * kSide;
  for (int64_t i = 0; i < MetafileWorkBudget(area, 20000) / area + 2; ++i)
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kSide, kSide)));
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
  w.Add(U_EMRRECTANGLE_set(Rc(90, 90, 100, 100)));
  const TPlayed p = PlayAt(w.Finish(), QSize(kSide, kSide));
  EXPECT_FALSE(p.whole);
  EXPECT_EQ(CountColour(p.image, kBlue), 0);
  EXPECT_EQ(At(p.image, 50, 50), kRed);
}

}  // namespace
}  // namespace rv::metatest
