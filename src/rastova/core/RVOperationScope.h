#pragma once
// Holds a view's operation open while it lives. A view counts the operations that run on it (its
// own public calls, a load, save or processing through a component attached to it, a transition
// step, a paint); while one runs, the view refuses to change its layers and stops the process
// when it, or a component attached to it, is freed. The components hold the scope through the
// view's side of their interface (EnterOperation, LeaveOperation); nothing without a view.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace rv {

// The operations open on this thread, of every view and component: an event loop (a modal
// dialog's) must not run while one is, since it would hand the operation's deferred deletes and
// queued calls to objects the operation still works on.
inline thread_local int32_t OpenOperations = 0;
// Whether an operation of any view or component runs on this thread now.
inline bool OperationOpen() { return OpenOperations > 0; }

template <class TView>
class TRVOperationScope {
 public:
  explicit TRVOperationScope(TView* view) : view_(view) {
    if (view_) view_->EnterOperation();
    ++OpenOperations;
  }
  ~TRVOperationScope() {
    --OpenOperations;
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

// A handler of the view library (of a view, its layers, vector layer, text control, transitions,
// navigator or an attached component). It is set, copied, cleared and tested like a
// std::function, but it has no call operator: the one way to run it is FireIn, which holds the
// operation scope of its owner (a view, or a component that opens the scope of its view) for as
// long as the handler runs. So no handler runs outside the scope, and a call that bypasses it
// does not compile.
template <class Signature>
class TRVHandler;

template <class R, class... A>
class TRVHandler<R(A...)> {
 public:
  using TFunction = std::function<R(A...)>;
  TRVHandler() = default;
  TRVHandler(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TRVHandler> &&
                                              std::is_constructible_v<TFunction, F&&>>>
  TRVHandler(F&& f) : fn_(std::forward<F>(f)) {}
  TRVHandler& operator=(std::nullptr_t) {
    fn_ = nullptr;
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool operator==(std::nullptr_t) const { return !fn_; }

  // Runs the handler, when one is set, inside an operation of Owner (which has EnterOperation and
  // LeaveOperation), on a copy of it: the handler may replace itself while it runs.
  template <class TOwner, class... Args>
  R FireIn(TOwner* Owner, Args&&... args) const {
    if (!fn_) return R();
    const TRVOperationScope<TOwner> scope(Owner);
    const TFunction call = fn_;
    return call(std::forward<Args>(args)...);
  }

 private:
  TFunction fn_;
};

// Why a view or an attached component was freed too early: the text of the failed check.
inline constexpr const char* kViewOwnershipRule =
    "an image view, its layers, its navigator and the components attached to it must not be freed "
    "while an operation of the view runs (a handler frees them with deleteLater or a queued call)";

}  // namespace rv
