/*
 * Keeps one page's verdict: GiveBlock extends each row's reach from its left edge and counts rows
 * reaching full width; RanDry and Damaged record a cause and fail the load at once; Decide turns
 * this state into the verdict, counting a whole page once.
 */
#include "rastova/codecs/PageRows.h"

#include <algorithm>

namespace rv::codecs {

namespace testing {
std::atomic<int64_t> PixelsGiven{0};
}  // namespace testing

TPageRows::TPageRows(TRVProgressRec& progress, int64_t width, int64_t height)
    : progress_(progress), width_(std::max<int64_t>(width, 0)), height_(std::max<int64_t>(height, 0)) {}

void TPageRows::GiveBlock(int64_t x, int64_t y, int64_t width, int64_t rows) {
  if (width <= 0 || rows <= 0 || x < 0) return;
  const int64_t top = std::max<int64_t>(y, 0), bottom = std::min(y + rows, height_);
  if (top >= bottom || x >= width_) return;
  const int64_t right = std::min(x + width, width_);
  testing::PixelsGiven.fetch_add((bottom - top) * (right - x), std::memory_order_relaxed);
  if (reach_.empty()) reach_.assign(static_cast<size_t>(height_), 0);
  for (int64_t r = top; r < bottom; ++r) {
    int32_t& reach = reach_[static_cast<size_t>(r)];
    // A block extends a row only when it starts at or before the reach: with reach 100, a block
    // from 50 to 200 gives 200, while one from 150 leaves 100. Once the reach equals the width,
    // reach < right fails, so each row is counted as full once.
    if (reach >= x && reach < right) {
      if (right == width_) ++fullRows_;
      reach = static_cast<int32_t>(right);
    }
  }
}

void TPageRows::RanDry() {
  ranDry_ = true;
  progress_.Fail(TRVLoadEnd::CutShort);
}

void TPageRows::Damaged() {
  damaged_ = true;
  progress_.Fail(TRVLoadEnd::Damaged);
}

bool TPageRows::Whole() const { return !Failed() && fullRows_ == height_ && width_ > 0 && height_ > 0; }

TPageEnd TPageRows::End() const {
  if (Whole()) return TPageEnd::Whole;
  return ranDry_ ? TPageEnd::CutShort : TPageEnd::Damaged;
}

bool TPageRows::Decide() {
  if (Whole()) {
    // decided_ keeps a repeated Decide from counting the page twice.
    if (!decided_) ++progress_.pagesWhole_;
    decided_ = true;
    return true;
  }
  // Rows missing with no cause told are damage; a load its caller stopped stays untold.
  if (!Failed() && progress_.IsAborting()) return false;
  progress_.Fail(ranDry_ ? TRVLoadEnd::CutShort : TRVLoadEnd::Damaged);
  return false;
}

}  // namespace rv::codecs
