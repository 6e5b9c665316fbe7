#include "rastova/view/transitions/ComplexRegion.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <vector>

namespace rv {

namespace {
void PutInt(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }

// Stable counting sort of `from` by one edge into `to`; false (nothing done) where the edges span
// too many values for their number.
bool CountOut(const std::vector<platform::TRect>& from, std::vector<platform::TRect>& to,
              int32_t platform::TRect::*edge) {
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (const platform::TRect& r : from) {
    low = std::min<int64_t>(low, r.*edge);
    high = std::max<int64_t>(high, r.*edge);
  }
  if (from.empty() || high - low > 4 * static_cast<int64_t>(from.size()) + 64) return false;
  thread_local std::vector<size_t> start;
  start.assign(static_cast<size_t>(high - low) + 2, 0);
  for (const platform::TRect& r : from) ++start[static_cast<size_t>(r.*edge - low) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  to.resize(from.size());
  for (const platform::TRect& r : from) to[start[static_cast<size_t>(r.*edge - low)]++] = r;
  return true;
}
}  // namespace

namespace testing {
int64_t TransitionRegionRects = 0;
}  // namespace testing

PRegion UniteRects(std::span<const platform::TRect> Rects) {
  testing::TransitionRegionRects += static_cast<int64_t>(Rects.size());
  // Ordered by top and then left edge, the platform's sweep takes the list as it is; grids and
  // fringes add thousands of rectangles column by column, so the edges are counted out rather
  // than compared where they span few rows and columns for the rectangles. The lists are kept
  // from frame to frame: memory of their size, fresh, is mapped and faulted in every time.
  thread_local std::vector<platform::TRect> rects, byLeft;
  rects.clear();
  for (const platform::TRect& r : Rects)
    if (!r.IsEmpty()) rects.push_back(r);
  if (CountOut(rects, byLeft, &platform::TRect::Left) && CountOut(byLeft, rects, &platform::TRect::Top))
    return MakeRegion(platform::TRegion::FromRects(rects));
  std::sort(rects.begin(), rects.end(), [](const platform::TRect& a, const platform::TRect& b) {
    return a.Top != b.Top ? a.Top < b.Top : a.Left < b.Left;
  });
  return MakeRegion(platform::TRegion::FromRects(rects));
}

PRegion MakeRegion(platform::TRegion Region) {
  testing::TransitionRegionRects += Region.Region().rectCount();
  return std::make_unique<platform::TRegion>(std::move(Region));
}

TComplexRegion::~TComplexRegion() { std::free(FData); }

void TComplexRegion::Clear() {
  std::free(FData);
  FData = nullptr;
  FNext = nullptr;
  FCount = 0;
  FCapacity = 0;
  FBounds = {2147483647, 2147483647, -2147483647, -2147483647};
}

void TComplexRegion::AddRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  if (FCount == FCapacity) {
    const size_t bytes = static_cast<size_t>(kHeaderSize + 4) + 16 * static_cast<size_t>(FCapacity + kGrowth);
    auto* grown = static_cast<uint8_t*>(std::realloc(FData, bytes));
    if (!grown) throw std::bad_alloc();
    FData = grown;
    FCapacity += kGrowth;
    FNext = FData + kHeaderSize + 16 * static_cast<size_t>(FCount);
  }
  const platform::TRect r{Left, Top, Right, Bottom};
  std::memcpy(FNext, &r, 16);
  FNext += 16;
  ++FCount;
  if (Left < FBounds.Left) FBounds.Left = Left;
  if (Top < FBounds.Top) FBounds.Top = Top;
  if (Right > FBounds.Right) FBounds.Right = Right;
  if (Bottom > FBounds.Bottom) FBounds.Bottom = Bottom;
}

PRegion TComplexRegion::CreateRegion() {
  if (!FData) return nullptr;
  PutInt(FData, kHeaderSize);
  PutInt(FData + 4, 1);
  PutInt(FData + 8, FCount);
  PutInt(FData + 12, 16);
  std::memcpy(FData + 16, &FBounds, 16);
  std::span<const platform::TRect> rects(reinterpret_cast<const platform::TRect*>(FData + kHeaderSize),
                                         static_cast<size_t>(FCount));
  return UniteRects(rects);
}

}  // namespace rv
