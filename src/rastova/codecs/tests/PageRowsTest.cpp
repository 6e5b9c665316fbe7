// The one verdict of a page: what a decoder reports of its data against the page's pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "rastova/codecs/PageRows.h"

namespace rv::codecs {
namespace {

TEST(PageRows, VerdictOfWhatTheDataGave) {
  // A page of 10 x 6 pixels, the reports of a decoder, and the verdict.
  struct Case {
    std::string name;
    std::function<void(TPageRows&)> report;
    TPageEnd end;
  };
  const std::vector<Case> cases = {
      {"every row", [](TPageRows& p) { p.GiveRows(0, 6); }, TPageEnd::Whole},
      {"rows in pieces, out of order",
       [](TPageRows& p) { p.GiveRows(4, 9), p.GiveRows(0, 2), p.GiveRows(2, 2); }, TPageEnd::Whole},
      {"tiles, the last ones past the page's edges",
       [](TPageRows& p) {
         for (int y = 0; y < 6; y += 4)
           for (int x = 0; x < 10; x += 4) p.GiveBlock(x, y, 4, 4);
       },
       TPageEnd::Whole},
      {"nothing reported", [](TPageRows&) {}, TPageEnd::Damaged},
      {"the last row missing", [](TPageRows& p) { p.GiveRows(0, 5); }, TPageEnd::Damaged},
      {"a row given twice for the one missing", [](TPageRows& p) { p.GiveRows(0, 5), p.GiveRows(4, 1); },
       TPageEnd::Damaged},
      {"strips narrower than the page", [](TPageRows& p) { p.GiveBlock(0, 0, 9, 6); }, TPageEnd::Damaged},
      {"a tile missing, the one after it given",
       [](TPageRows& p) { p.GiveBlock(0, 0, 4, 6), p.GiveBlock(8, 0, 4, 6); }, TPageEnd::Damaged},
      {"a tile given twice for the one beside it",
       [](TPageRows& p) { p.GiveBlock(0, 0, 5, 6), p.GiveBlock(0, 0, 5, 6); }, TPageEnd::Damaged},
      {"all rows, but the data ran dry", [](TPageRows& p) { p.GiveRows(0, 6), p.RanDry(); },
       TPageEnd::CutShort},
      {"half the rows, the data ran dry", [](TPageRows& p) { p.GiveRows(0, 3), p.RanDry(); },
       TPageEnd::CutShort},
      {"all rows, but damaged", [](TPageRows& p) { p.GiveRows(0, 6), p.Damaged(); }, TPageEnd::Damaged},
      {"blocks at negative places", [](TPageRows& p) { p.GiveBlock(-4, 0, 14, 6), p.GiveRows(-2, 2); },
       TPageEnd::Damaged},
  };
  for (const Case& c : cases) {
    TRVProgressRec progress;
    TPageRows page(progress, 10, 6);
    c.report(page);
    EXPECT_EQ(page.End(), c.end) << c.name;
    const bool whole = c.end == TPageEnd::Whole;
    EXPECT_EQ(page.Decide(), whole) << c.name;
    EXPECT_EQ(progress.IsAborting(), !whole) << c.name;
    // The load's own verdict, which its caller reads to tell the user why.
    const TRVLoadEnd told = whole                             ? TRVLoadEnd::Untold
                            : c.end == TPageEnd::CutShort ? TRVLoadEnd::CutShort
                                                          : TRVLoadEnd::Damaged;
    EXPECT_EQ(progress.Verdict->End, told) << c.name;
  }
}

TEST(PageRows, TheLoadsVerdictKeepsTheFirstCauseAndAStopStaysUntold) {
  // Damage found after the data ran dry does not turn a cut into damage, nor the other way.
  for (const bool dryFirst : {true, false}) {
    TRVLoadVerdict verdict;
    std::atomic<bool> flag{false};
    TRVProgressRec progress(&flag, &verdict);
    TPageRows page(progress, 4, 4);
    dryFirst ? page.RanDry() : page.Damaged();
    dryFirst ? page.Damaged() : page.RanDry();
    EXPECT_FALSE(page.Decide());
    EXPECT_EQ(verdict.End, dryFirst ? TRVLoadEnd::CutShort : TRVLoadEnd::Damaged);
  }
  // A load its caller stopped (the flag set from outside) is neither cut nor damaged.
  TRVProgressRec stopped;
  TPageRows page(stopped, 4, 4);
  page.GiveRows(0, 2);
  stopped.SetAborting();
  EXPECT_FALSE(page.Decide());
  EXPECT_EQ(stopped.Verdict->End, TRVLoadEnd::Untold);
}

// A page decided whole is counted on the load's record, once: the only way a reader tells the
// I/O component that it made its picture. A page that fails, or one never decided, counts nothing.
TEST(PageRows, OnlyAPageDecidedWholeCountsOnTheLoad) {
  TRVProgressRec progress;
  EXPECT_EQ(progress.PagesWhole(), 0);
  {
    TPageRows undecided(progress, 4, 4);
    undecided.GiveRows(0, 4);
  }
  EXPECT_EQ(progress.PagesWhole(), 0);
  TPageRows page(progress, 4, 4);
  page.GiveRows(0, 4);
  EXPECT_TRUE(page.Decide());
  EXPECT_TRUE(page.Decide());
  EXPECT_EQ(progress.PagesWhole(), 1);
  TPageRows failed(progress, 4, 4);
  failed.GiveRows(0, 3);
  EXPECT_FALSE(failed.Decide());
  EXPECT_EQ(progress.PagesWhole(), 1);
}

TEST(PageRows, AFailureStopsTheLoadAtOnce) {
  // The decoder's loops stop at the abort flag: a cause told sets it before the verdict.
  for (const bool dry : {true, false}) {
    TRVProgressRec progress;
    TPageRows page(progress, 4, 4);
    page.GiveRows(0, 1);
    EXPECT_FALSE(progress.IsAborting());
    dry ? page.RanDry() : page.Damaged();
    EXPECT_TRUE(progress.IsAborting());
    EXPECT_TRUE(page.Failed());
  }
  // An empty page is no picture.
  TRVProgressRec progress;
  TPageRows empty(progress, 0, 5);
  empty.GiveRows(0, 5);
  EXPECT_FALSE(empty.Decide());
}

}  // namespace
}  // namespace rv::codecs
