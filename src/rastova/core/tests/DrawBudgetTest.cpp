// The budget of a drawing: its two accounts, the ceiling of processor time behind them (driven here
// by the test-only clock that ticks once a check, and once by the real clock), and the library's long
// steps, which stop within a few rows of the ceiling of the drawing they work for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVColorReduce.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/filter/RVSoftShadow.h"

namespace rv {
namespace {

TEST(DrawBudget, EachAccountTakesWhatFitsAndNothingAfterTheFirstChargeThatDoesNot) {
  struct Step {
    bool glyphs;
    int64_t units;
    bool fits;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
  } const cases[] = {
      {"work up to the budget", {{false, 60, true}, {false, 40, true}, {false, 1, false}, {true, 1, false}}},
      {"work past it, then a charge that alone would fit", {{false, 101, false}, {false, 1, false}}},
      {"glyphs up to theirs, then work", {{true, 2, true}, {false, 100, true}, {true, 1, false}}},
      {"a negative charge", {{false, -1, false}, {false, 1, false}}},
      {"no charge at all", {{false, 0, true}, {true, 0, true}}},
  };
  for (const Case& c : cases) {
    TRVDrawBudget budget({100, 2});
    bool exhausted = false;
    for (const Step& s : c.steps) {
      EXPECT_EQ(s.glyphs ? budget.ChargeGlyphs(s.units) : budget.Charge(s.units), s.fits) << c.what;
      exhausted = exhausted || !s.fits;
      EXPECT_EQ(budget.Exhausted(), exhausted) << c.what;
    }
    EXPECT_LE(budget.Spent().Work, 100) << c.what;
    EXPECT_LE(budget.Spent().Glyphs, 2) << c.what;
    EXPECT_FALSE(budget.PastCeiling()) << c.what;
  }
}

TEST(DrawBudget, TheCeilingStopsTheDrawingAtTheCheckItPasses) {
  const testing::DrawCeilingChecks ceiling(4);
  TRVDrawBudget budget({1000, 10});
  EXPECT_TRUE(budget.Charge(1));
  EXPECT_TRUE(budget.GoesOn());
  EXPECT_TRUE(budget.ChargeGlyphs(1));
  EXPECT_TRUE(DrawingStopped()) << "the fourth check passes the ceiling";
  EXPECT_TRUE(budget.Exhausted());
  EXPECT_TRUE(budget.PastCeiling());
  EXPECT_FALSE(budget.Charge(1));
  EXPECT_EQ(budget.Spent().Work, 1);
}

TEST(DrawBudget, DrawingsNestAndTheThreadStopsOnlyWithTheOneItMakes) {
  EXPECT_EQ(TRVDrawBudget::Current(), nullptr);
  EXPECT_FALSE(DrawingStopped());
  TRVDrawBudget outer({10, 0});
  {
    TRVDrawBudget inner({1, 0});
    EXPECT_EQ(TRVDrawBudget::Current(), &inner);
    inner.Stop();
    EXPECT_TRUE(DrawingStopped());
  }
  EXPECT_EQ(TRVDrawBudget::Current(), &outer);
  EXPECT_FALSE(DrawingStopped());
  {
    const TDrawingHelper none(nullptr);
    outer.Stop();
    EXPECT_FALSE(DrawingStopped()) << "a thread that works for no drawing goes on";
  }
  EXPECT_TRUE(DrawingStopped());
}

TEST(DrawBudget, TheProcessorsTimeBringsADrawingWhoseChargesMissItsWorkToItsCeiling) {
  // Work no charge counts, checked as the long loops check: the drawing stops once it has taken
  // its ceiling of processor time (a small one here), long before the loop's own bound.
  // A round is a thousand steps, about a microsecond (a few under the sanitizers): the ceiling
  // comes after some 20,000 rounds, and the loop gives up at 2^20, a second or so, with the test
  // failed, when the ceiling is not read.
  const testing::DrawCeilingSeconds ceiling(0.02);
  TRVDrawBudget budget({1, 0});
  volatile uint64_t sink = 0;
  constexpr int64_t kMostRounds = int64_t(1) << 20;
  int64_t rounds = 0;
  for (; rounds < kMostRounds && budget.GoesOn(); ++rounds)
    for (int i = 0; i < 1000; ++i) sink = sink * 6364136223846793005u + 1442695040888963407u;
  ASSERT_LT(rounds, kMostRounds) << "the drawing went on past some 50 times its ceiling's work";
  EXPECT_TRUE(budget.PastCeiling()) << rounds << " rounds";
}

TEST(DrawBudget, ALoadsCeilingIsTheSumOfItsDrawingsShares) {
  // The speed of a plain fill, measured in the process: somewhere between a hundredth of a
  // nanosecond and a microsecond a unit, whatever the machine.
  const double unit = UnitSeconds();
  EXPECT_GT(unit, 1e-11);
  EXPECT_LT(unit, 1e-6);
  // Each drawing adds kCeilingBudgets of its budget (no less than kLeastCeilingWork) to the
  // ceiling of the load it is made in, or to one of its own, taken at that speed.
  const TDrawWork small{1000, 0}, large{int64_t(1) << 36, 0};
  EXPECT_EQ(DrawCeilingWork(small), int64_t(kCeilingBudgets * double(kLeastCeilingWork)));
  EXPECT_EQ(DrawCeilingWork(large), int64_t(kCeilingBudgets * double(large.Work)));
  EXPECT_DOUBLE_EQ(DrawCeilingSeconds(large), double(DrawCeilingWork(large)) * unit);
  TRVDrawCeiling load;
  EXPECT_EQ(TRVDrawCeiling::Current(), &load);
  int64_t added = 0;
  for (const TDrawWork& budget : {small, large}) {
    added += DrawCeilingWork(budget);
    TRVDrawBudget drawing(budget);
    EXPECT_EQ(TRVDrawCeiling::Current(), &load) << "a drawing of a load counts against the load's ceiling";
  }
  EXPECT_EQ(load.Work(), added);
  EXPECT_DOUBLE_EQ(load.Seconds(), double(added) * unit) << "the speed is measured once a process";
}

TEST(DrawBudget, OnlyALoadThatMayComeNearItsCeilingAsksForTheSpeedOfAUnit) {
  // Loads far from their ceilings (a GIF's frames composed, a small drawing under a ceiling of its
  // own, a load whose loader set its ceiling), checked as their drawings check: the speed of a unit
  // is never asked for, so no block of memory is filled to measure it (every fresh process that
  // composed a drawing measured it as the drawing began, some tenths of a second and 28 MB on a
  // busy machine: a two-frame GIF of 2 x 2 opened in five times its time).
  const int64_t before = testing::UnitSpeedsAsked();
  {
    TRVDrawBudget alone({1000, 0});
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(alone.Charge(1) && alone.GoesOn());
  }
  {
    TRVDrawCeiling load(int64_t(1) << 40);
    TRVDrawBudget drawing({1000, 0});
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(drawing.Charge(1) && drawing.GoesOn());
  }
  EXPECT_EQ(testing::UnitSpeedsAsked(), before) << "a load far from its ceiling measured the speed of a unit";
  // A load whose processor time passes what its ceiling's work takes on the fastest machine asks
  // for it (measured once a process) before it is judged, and is ended by it only past its ceiling.
  TRVDrawCeiling tiny(1);
  TRVDrawBudget drawing({int64_t(1) << 40, 0});
  volatile uint64_t sink = 0;
  for (int round = 0; round < 1000000 && drawing.GoesOn(); ++round)
    for (int i = 0; i < 1000; ++i) sink = sink * 6364136223846793005u + 1442695040888963407u;
  EXPECT_TRUE(drawing.PastCeiling());
  EXPECT_GT(testing::UnitSpeedsAsked(), before) << "a load passed its ceiling without the speed of a unit";
}

TEST(DrawBudget, ACeilingItsLoaderSetsIsWidenedByNoDrawing) {
  // A load that knows its picture's size and its file's length sets its ceiling from them: its
  // drawings, whatever their budgets (which what the file holds may buy), leave it as it was.
  TRVDrawCeiling load(int64_t(1) << 30);
  ASSERT_TRUE(load.Set());
  EXPECT_EQ(load.Work(), int64_t(1) << 30);
  for (const TDrawWork& budget : {TDrawWork{1000, 0}, TDrawWork{int64_t(1) << 40, 0}}) {
    TRVDrawBudget drawing(budget);
    EXPECT_EQ(TRVDrawCeiling::Current(), &load);
  }
  EXPECT_EQ(load.Work(), int64_t(1) << 30) << "a drawing of the load widened the ceiling its loader set";
}

TEST(DrawBudget, APartBuysWorkOnlyForWhatItDraws) {
  // Each part of a description buys up to its share for itself: what it leaves goes when the next
  // part begins, so parts that draw nothing buy nothing for a later part that draws much.
  TRVDrawBudget drawing({100, 10});
  for (int i = 0; i < 1000; ++i) drawing.BeginShare({50, 5});  // parts that draw nothing
  drawing.BeginShare({50, 5});
  EXPECT_FALSE(drawing.Charge(151)) << "parts that drew nothing bought work for another";
  TRVDrawBudget second({100, 10});
  second.BeginShare({50, 5});
  EXPECT_TRUE(second.Charge(40));   // within its share
  second.BeginShare({50, 5});       // the 10 it left go
  EXPECT_TRUE(second.Charge(150));  // its own 50 and the budget's 100
  EXPECT_FALSE(second.Charge(1));
  // A share widened by parts before it (the records that built a path, for the one that fills it).
  TRVDrawBudget third({100, 0});
  third.BeginShare({0, 0});
  third.WidenShare({400, 0});
  EXPECT_TRUE(third.Charge(500));
  third.EndShare();
  EXPECT_EQ(third.Allowed().Work, 500) << "what a part drew of its share stays in the budget";
}

TEST(DrawBudget, TheWorkLimitCountsWhatIsDoneAndThrowsPastIt) {
  const testing::DrawWorkLimit limit(100);
  TRVDrawBudget::Done(60, "a first step");
  EXPECT_EQ(limit.Done(), 60);
  try {
    TRVDrawBudget::Done(41, "a second step");
    ADD_FAILURE() << "no exception past the limit";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("done by a second step"), std::string::npos) << e.what();
  }
}

// Every byte of `b` set to `value`.
void FillBytes(TRVBitmap& b, uint8_t value) {
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    std::memset(b.GetScanLine(y), value, size_t(b.GetWidth()) * size_t(b.GetBitCount() / 8));
}

// Rows of 0 and 255 in turn.
void FillStripes(TRVBitmap& b) {
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    std::memset(b.GetScanLine(y), y % 2 ? 0 : 255, size_t(b.GetWidth()) * size_t(b.GetBitCount() / 8));
}

// The rows in which two pictures of one size and format differ.
int32_t RowsDiffer(TRVBitmap& a, TRVBitmap& b) {
  int32_t n = 0;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    n += std::memcmp(a.GetScanLine(y), b.GetScanLine(y),
                     size_t(a.GetWidth()) * size_t(a.GetBitCount() / 8)) != 0;
  return n;
}

TEST(DrawBudget, TheLibrarysLongStepsStopWithinAFewRowsOfTheCeiling) {
  // Each step works on a picture of kRows rows of stripes for a drawing whose ceiling passes at its
  // 20th check: it leaves all but a few of the rows it writes as they were; with a drawing that goes
  // on it changes nearly all of them. Both on one thread and with the band workers.
  constexpr int32_t kRows = 800;
  struct Case {
    const char* what;
    std::function<void(TRVBitmap& out)> step;
    TRVPixelFormat format;
  };
  TRVBitmap small(7, 5, rv24RGB), smallGrey(7, 5, rv8g), over(kRows, kRows, rv24RGB);
  FillBytes(small, 90);
  FillBytes(smallGrey, 90);
  FillBytes(over, 90);
  const std::vector<Case> cases = {
      {"a Lanczos3 resampling of colour",
       [&](TRVBitmap& out) { ResampleFiltered(small, out, rfLanczos3, nullptr, TRVProgressEvent()); },
       rv24RGB},
      {"a Mitchell resampling of an alpha channel",
       [&](TRVBitmap& out) { ResampleAlpha(smallGrey, out, rfMitchell); }, rv8g},
      {"a bicubic resampling",
       [&](TRVBitmap& out) { ResampleFiltered(small, out, rfBicubic, nullptr, TRVProgressEvent()); },
       rv24RGB},
      {"a fast linear resampling",
       [&](TRVBitmap& out) { ResampleFiltered(small, out, rfFastLinear, nullptr, TRVProgressEvent()); },
       rv24RGB},
      {"a picture blended over another",
       [&](TRVBitmap& out) {
         over.RenderToTRVBitmap(&out, 0, 0, kRows, kRows, 0, 0, kRows, kRows, 128, rfNone, rvlNormal);
       },
       rv24RGB},
      {"a blur", [&](TRVBitmap& out) { GaussianBlurGray(out, 0, 0, kRows - 1, kRows - 1, 5); }, rv8g},
  };
  for (const Case& c : cases)
    for (const int32_t threads : {1, 4})
      for (const bool stopped : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " thread(s)" +
                     (stopped ? ", stopped" : ""));
        testing::ResampleThreadCount = threads;
        TRVBitmap out(kRows, kRows, c.format), before(kRows, kRows, c.format);
        FillStripes(out);
        FillStripes(before);
        {
          const testing::DrawCeilingChecks ceiling(stopped ? 20 : int64_t(1) << 40);
          TRVDrawBudget budget({1, 0});
          c.step(out);
          EXPECT_EQ(budget.PastCeiling(), stopped);
        }
        if (stopped)
          EXPECT_LT(RowsDiffer(out, before), kRows / 20);
        else
          EXPECT_GT(RowsDiffer(out, before), kRows * 9 / 10);
      }
  testing::ResampleThreadCount = 0;
}

TEST(DrawBudget, AShadowStopsWithinAFewRowsOfTheCeiling) {
  constexpr int32_t kSide = 1500;
  for (const bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "whole");
    TRVBitmap picture(kSide, kSide, rv24RGB), before;
    FillBytes(picture, 255);
    picture.AlphaBitmap()->Fill(0);
    picture.AlphaBitmap()->FillRect(100, 100, kSide - 100, kSide - 100, 255);
    before.Assign(&picture);
    {
      const testing::DrawCeilingChecks ceiling(stopped ? 20 : int64_t(1) << 40);
      TRVDrawBudget budget({1, 0});
      ApplySoftShadow(picture, 30, 30, 4, 100, 0x000000, 100, 100, kSide - 100, kSide - 100);
      EXPECT_EQ(budget.PastCeiling(), stopped);
    }
    if (stopped)
      EXPECT_LT(RowsDiffer(picture, before), kSide / 20);
    else
      EXPECT_GT(RowsDiffer(picture, before), kSide / 2);
  }
}

}  // namespace
}  // namespace rv
