/*
 * Holds a video object's device lists, capture formats and notify window without any filter graph
 * behind them. The format list owns its entries; the renderer calls leave their arguments as they
 * are.
 */
#include "rastova/io/video/RVDirectShow.h"

namespace rv {

TRVVideoFormat* TRVDirectShow::GetVideoFormats(int32_t index) {
  // Negative indexes and indexes past the end give nullptr rather than reaching into the list.
  if (index < 0 || index >= VideoFormatsCount()) return nullptr;
  // The list keeps ownership; the pointer stays valid until ClearVideoFormats empties it.
  return videoFormats_[static_cast<size_t>(index)].get();
}

void TRVDirectShow::SetNotifyWindow(uintptr_t window, uint32_t newFrameMessage, uint32_t graphEventMessage) {
  notifyWindow_ = window;
  newFrameMessage_ = newFrameMessage;
  graphEventMessage_ = graphEventMessage;
}

// Without a renderer the rectangles are ignored.
void TRVDirectShow::SetVideoPosition(const platform::TRect& /*source*/,
                                     const platform::TRect& /*destination*/) {}

void TRVDirectShow::GetNativeVideoSize(int32_t& /*width*/, int32_t& /*height*/) {}

void TRVDirectShow::RepaintVideo(uintptr_t /*window*/, uintptr_t /*deviceContext*/) {}

}  // namespace rv
