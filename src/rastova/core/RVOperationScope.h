#pragma once
// Holds a view's operation open while it lives. A view counts the operations that run on it (its
// own public calls, a load, save or processing through a component attached to it, a transition
// step, a paint); while one runs, the view refuses to change its layers and stops the process
// when it, or a component attached to it, is freed. The components hold the scope through the
// view's side of their interface (EnterOperation, LeaveOperation); nothing without a view.
#include <cstdint>

namespace rv {

template <class TView>
class TRVOperationScope {
 public:
  explicit TRVOperationScope(TView* view) : view_(view) {
    if (view_) view_->EnterOperation();
  }
  ~TRVOperationScope() {
    if (view_) view_->LeaveOperation();
  }
  TRVOperationScope(const TRVOperationScope&) = delete;
  TRVOperationScope& operator=(const TRVOperationScope&) = delete;

 private:
  TView* view_;
};

// One level of a depth counter for as long as it lives (a component's handlers running, a view's
// window events being handled).
class TRVDepthLevel {
 public:
  explicit TRVDepthLevel(int32_t& depth) : depth_(depth) { ++depth_; }
  ~TRVDepthLevel() { --depth_; }
  TRVDepthLevel(const TRVDepthLevel&) = delete;
  TRVDepthLevel& operator=(const TRVDepthLevel&) = delete;

 private:
  int32_t& depth_;
};

// Why a view or an attached component was freed too early: the text of the failed check.
inline constexpr const char* kViewOwnershipRule =
    "an image view, its layers, its navigator and the components attached to it must not be freed "
    "while an operation of the view runs (a handler frees them with deleteLater or a queued call)";

}  // namespace rv
