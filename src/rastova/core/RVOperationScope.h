#pragma once
// Holds a view's operation open while it lives. A view counts the operations that run on it (its
// own public calls, a load, save or processing through a component attached to it, a transition
// step, a paint); while one runs, the view refuses to change its layers and stops the process
// when it, or a component attached to it, is freed. The components hold the scope through the
// view's side of their interface (EnterOperation, LeaveOperation); nothing without a view.
#include <cstdint>

#include "common/Exception.h"
#include "common/Handler.h"

namespace rv {

// Whether an operation of any view or component runs on this thread now (common::OpenOperations):
// an event loop (a modal dialog's) must not run while one is, since it would hand the operation's
// deferred deletes and queued calls to objects the operation still works on.
inline bool OperationOpen() { return common::OpenOperations > 0; }

template <class TView>
using TRVOperationScope = common::TOperationScope<TView>;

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
// navigator or an attached component): the program's handler type (common/Handler.h). Its one
// way to run is FireIn, which holds the operation scope of its owner (a view, or a component that
// opens the scope of its view) for as long as the handler runs, and contains its exception.
template <class Signature>
using TRVHandler = common::THandler<Signature>;

// A call that cannot be done while an operation is open, refused with its reason (a dialog
// asked from a handler or a window event would run an event loop inside the operation).
class ERVRefused : public common::Exception {
 public:
  using common::Exception::Exception;
};
inline constexpr const char* kDialogInOperation =
    "The dialog cannot open while an image view or one of its components runs an operation or "
    "handles a window event: its event loop would run inside it. Ask for it with a queued call.";

// Why a view or an attached component was freed too early: the text of the failed check.
inline constexpr const char* kViewOwnershipRule =
    "an image view, its layers, its navigator and the components attached to it must not be freed "
    "while an operation of the view runs (a handler frees them with deleteLater or a queued call)";

}  // namespace rv
