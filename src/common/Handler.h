#pragma once
// The handler type of the program's controls and of the image library: an event handler that
// runs only inside an operation of its owner, and whose exception never unwinds the work that
// runs it.
//
// A THandler is set, copied, cleared and tested like a std::function, but it has no call
// operator: the one way to run it is FireIn(Owner, args...), which holds Owner's operation
// scope (Owner->EnterOperation() .. Owner->LeaveOperation(), TOperationScope) for as long as the
// handler runs. So no handler runs outside the scope, and a call that bypasses it does not
// compile.
//
// An exception the handler throws stops in FireIn, which then answers R(): it fails the
// innermost work open on the thread (THandlerWork: that work is asked to stop, and hands the
// exception to its own caller once it has ended), or, with no work open, goes to the program's
// handler of such exceptions (SetHandlerExceptionSink: the platform layer sets the
// application's; without one its message is written to the error output). Work that runs on
// several threads, or inside a decoder library, never sees the exception pass through it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace common {

// The operations open on this thread, of every owner: an event loop (a modal dialog's) must not
// run while one is.
inline thread_local int32_t OpenOperations = 0;
// The handlers running on this thread, one inside another: what an operation holds may be
// changed by the operation itself, not by a handler it runs (nor by anything that handler calls).
inline thread_local int32_t RunningHandlers = 0;
// Which run of a handler is the innermost on this thread (0: none): each run of a handler, on any
// thread, has a number of its own, so that what is told to one run (a refusal of a call it made)
// reaches no other.
inline thread_local uint64_t CurrentHandlerCall = 0;
inline std::atomic<uint64_t> HandlerCalls{0};

// Holds an owner's operation open while it lives: Owner->EnterOperation() first,
// Owner->LeaveOperation() last; nothing without an owner. One operation counts as open on the
// thread either way.
template <class TOwner>
class TOperationScope {
 public:
  explicit TOperationScope(TOwner* owner) : owner_(owner) {
    if (owner_) owner_->EnterOperation();
    ++OpenOperations;
  }
  ~TOperationScope() {
    --OpenOperations;
    if (owner_) owner_->LeaveOperation();
  }
  TOperationScope(const TOperationScope&) = delete;
  TOperationScope& operator=(const TOperationScope&) = delete;

 private:
  TOwner* owner_;
};

// A work that the exception of a handler it runs fails. While it lives it is the innermost work
// of its thread; a handler's exception asks it to stop (its flag, when it has one) and is kept,
// the first one only, for the work to hand to its caller when it ends.
class THandlerWork {
 public:
  explicit THandlerWork(std::atomic<bool>* stop = nullptr);
  ~THandlerWork();
  THandlerWork(const THandlerWork&) = delete;
  THandlerWork& operator=(const THandlerWork&) = delete;

  void Fail(std::exception_ptr error);
  bool Failed() const { return error_ != nullptr; }
  // The first exception, handed over once (nullptr when none came).
  std::exception_ptr TakeError() { return std::exchange(error_, nullptr); }
  // The innermost work open on the calling thread, or nullptr.
  static THandlerWork* Current();

 private:
  std::atomic<bool>* stop_;
  std::exception_ptr error_;
  THandlerWork* outer_;
};

// Where the exception of a handler goes when no work is open on its thread (and where a work that
// has no caller left to tell hands it). Empty restores the default, which writes the message to
// the error output. Answers the sink set before.
std::function<void(std::exception_ptr)> SetHandlerExceptionSink(std::function<void(std::exception_ptr)> sink);
void ReportHandlerException(std::exception_ptr error);
// Writes an exception's message (or that it is not a std::exception) to the error output.
void WriteExceptionMessage(std::exception_ptr error);
// A handler's exception, caught: to the innermost work, else to the sink.
void HandlerRaised(std::exception_ptr error) noexcept;

template <class Signature>
class THandler;

template <class R, class... A>
class THandler<R(A...)> {
 public:
  using TFunction = std::function<R(A...)>;
  THandler() = default;
  THandler(std::nullptr_t) {}
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, THandler> &&
                                              std::is_constructible_v<TFunction, F&&>>>
  THandler(F&& f) : fn_(std::forward<F>(f)) {}
  THandler& operator=(std::nullptr_t) {
    fn_ = nullptr;
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(fn_); }
  bool operator==(std::nullptr_t) const { return !fn_; }

  // Runs the handler, when one is set, inside an operation of Owner (which has EnterOperation and
  // LeaveOperation), on a copy of it: the handler may replace itself while it runs. Its exception
  // is contained (see the top of this file).
  template <class TOwner, class... Args>
  R FireIn(TOwner* Owner, Args&&... args) const {
    if (!fn_) return R();
    const TOperationScope<TOwner> scope(Owner);
    const TFunction call = fn_;
    struct TRunning {
      const uint64_t outer = CurrentHandlerCall;
      TRunning() {
        ++RunningHandlers;
        CurrentHandlerCall = HandlerCalls.fetch_add(1) + 1;
      }
      ~TRunning() {
        --RunningHandlers;
        CurrentHandlerCall = outer;
      }
    } const running;
    try {
      return call(std::forward<Args>(args)...);
    } catch (...) {
      HandlerRaised(std::current_exception());
    }
    return R();
  }

 private:
  TFunction fn_;
};

}  // namespace common
