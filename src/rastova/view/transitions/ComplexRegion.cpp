/*
 * Turns lists of rectangles into platform regions. UniteRects and MakeRegion wrap a region in a
 * PRegion and add to testing::TransitionRegionRects. TComplexRegion keeps its rectangles in a raw
 * block that grows with realloc: the inline adders write the slots, FoldBounds folds into the
 * bounding box only the slots added since its last call, and CreateRegion fills in the block's
 * header just before it hands the slots to UniteRects.
 */
#include "rastova/view/transitions/ComplexRegion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>

namespace rv {

namespace {
// Writes through memcpy, so the address needs no 4-byte alignment.
void PutInt(uint8_t* at, int32_t v) { std::memcpy(at, &v, 4); }
}  // namespace

namespace testing {
int64_t TransitionRegionRects = 0;
}  // namespace testing

PRegion UniteRects(std::span<const platform::TRect> Rects) {
  // The input list is counted here, and MakeRegion then counts the region it makes, so one call
  // adds both numbers.
  testing::TransitionRegionRects += static_cast<int64_t>(Rects.size());
  return MakeRegion(platform::TRegion::FromRects(Rects));
}

PRegion MakeRegion(platform::TRegion Region) {
  testing::TransitionRegionRects += Region.RectCount();
  return std::make_unique<platform::TRegion>(std::move(Region));
}

// FData comes from realloc, so it is released with free.
TComplexRegion::~TComplexRegion() { std::free(FData); }

void TComplexRegion::Clear() {
  std::free(FData);
  FData = nullptr;
  FCount = 0;
  FCapacity = 0;
  FAllocated = 0;
  FBounded = 0;
  // The bounds start inverted, so the first fold's min and max take the edges of the rectangles
  // added.
  FBounds = {2147483647, 2147483647, -2147483647, -2147483647};
}

void TComplexRegion::Grow() {
  // The block's memory grows by half again, so that a list of many thousands (a grid of cells,
  // shreds a pixel thick) is not copied over at every 500 rectangles.
  if (FCapacity + kGrowth > FAllocated) {
    // Example: at FCapacity 0 and FAllocated 0, room is max(500, 0) = 500; at 500/500 it is
    // max(1000, 750) = 1000; at 1500/1500 it is 2000 while 2250 slots are allocated.
    const int32_t room = std::max(FCapacity + kGrowth, FAllocated + FAllocated / 2);
    const size_t bytes = static_cast<size_t>(kHeaderSize + 4) + 16 * static_cast<size_t>(room);
    auto* grown = static_cast<uint8_t*>(std::realloc(FData, bytes));
    // A failed realloc leaves FData and its rectangles as they were.
    if (!grown) throw std::bad_alloc();
    FData = grown;
    FAllocated = room;
  }
  // Capacity rises 500 at a time even when more memory is held, so realloc runs only once the
  // capacity passes FAllocated.
  FCapacity += kGrowth;
}

void TComplexRegion::FoldBounds() const {
  if (FBounded == FCount) return;
  const platform::TRect added =
      platform::EdgeBounds({reinterpret_cast<const platform::TRect*>(FData + kHeaderSize) + FBounded,
                            static_cast<size_t>(FCount - FBounded)});
  FBounds = {std::min(FBounds.Left, added.Left), std::min(FBounds.Top, added.Top),
             std::max(FBounds.Right, added.Right), std::max(FBounds.Bottom, added.Bottom)};
  // Later folds start from this slot, so each rectangle is folded once.
  FBounded = FCount;
}

PRegion TComplexRegion::CreateRegion() {
  // nullptr only when Grow never ran; rectangles added with Keep false leave a block holding zero
  // rectangles, which gives an empty region.
  if (!FData) return nullptr;
  FoldBounds();
  PutInt(FData, kHeaderSize);
  PutInt(FData + 4, 1);
  PutInt(FData + 8, FCount);
  PutInt(FData + 12, 16);
  std::memcpy(FData + 16, &FBounds, 16);
  return UniteRects(Rects());
}

}  // namespace rv
