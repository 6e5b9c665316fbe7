/*
 * Implements the size gate and the shared pixel budget of a load's progress record. AdmitPicture
 * checks one picture against the caller's limit, clamped to kMostPicturePixels, and fails the load
 * with the refused size. RoomToHold and HoldPicture charge kept pictures to the outermost record
 * reached through Holder.
 */
#include "rastova/core/RVProgressRec.h"

#include <algorithm>

namespace rv {

thread_local int64_t counting::LoadRecordsMade = 0;

bool TRVProgressRec::AdmitPicture(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return true;
  const int64_t limit = std::clamp<int64_t>(MaxPicturePixels, 0, kMostPicturePixels);
  if (PictureWithin(width, height, limit)) return true;
  // The size refused goes with the sentence, for a caller that tells it in words of its own.
  if (Verdict->End == TRVLoadEnd::Untold) Verdict->Width = width, Verdict->Height = height;
  Fail(TRVLoadEnd::SizeRefused, common::PictureRefusal(width, height, limit));
  return false;
}

int64_t TRVProgressRec::RoomToHold() const {
  const TRVProgressRec& holder = Holder();
  const int64_t limit = std::clamp<int64_t>(holder.MaxPicturePixels, 0, kMostPicturePixels);
  // With no limit below the maximum the budget stays unbounded. Otherwise, a limit of 100 with 70
  // held gives 30, and with 120 held gives 0.
  if (limit >= kMostPicturePixels) return kMostPicturePixels;
  return std::max<int64_t>(0, limit - holder.heldPixels_);
}

void TRVProgressRec::HoldPicture(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return;
  Holder().heldPixels_ += width * height;
}

}  // namespace rv
