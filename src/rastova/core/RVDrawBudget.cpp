#include "rastova/core/RVDrawBudget.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace rv {

namespace {

// The work done on this thread, and where the test-only limit stops it (0: none).
thread_local int64_t tDone = 0;
thread_local int64_t tDoneLimit = 0;
thread_local int64_t tDoneLimitUnits = 0;

int64_t SaturatedSum(int64_t a, int64_t b) {
  return b > std::numeric_limits<int64_t>::max() - a ? std::numeric_limits<int64_t>::max() : a + b;
}

}  // namespace

TRVDrawBudget::TRVDrawBudget(const TDrawWork& budget)
    : budget_(std::max<int64_t>(budget.Work, 0)), glyphBudget_(std::max<int64_t>(budget.Glyphs, 0)) {}

bool TRVDrawBudget::Spend(int64_t& spent, int64_t budget, int64_t units) {
  if (exhausted_ || units < 0 || units > budget - spent) {
    exhausted_ = true;
    return false;
  }
  spent += units;
  return true;
}

bool TRVDrawBudget::Charge(int64_t units) { return Spend(work_, budget_, units); }

bool TRVDrawBudget::ChargeGlyphs(int64_t count) { return Spend(glyphs_, glyphBudget_, count); }

void TRVDrawBudget::Done(int64_t units, const char* what) {
  if (units <= 0) return;
  tDone = SaturatedSum(tDone, units);
  if (tDoneLimit > 0 && tDone > tDoneLimit)
    throw std::length_error("drawing: more than the " + std::to_string(tDoneLimitUnits) +
                            " units of work the test allows, done by " + what);
}

namespace testing {

DrawWorkLimit::DrawWorkLimit(int64_t Units) : previousLimit_(tDoneLimit), previousUnits_(tDoneLimitUnits) {
  tDoneLimit = SaturatedSum(tDone, std::max<int64_t>(Units, 1));
  tDoneLimitUnits = Units;
}

DrawWorkLimit::~DrawWorkLimit() {
  tDoneLimit = previousLimit_;
  tDoneLimitUnits = previousUnits_;
}

}  // namespace testing

}  // namespace rv
