#pragma once
// TApplication: the program's hooks into Qt's event loop.
//
// - OnIdle runs each time the event loop's queue has run empty: when the loop is about to
//   wait (QAbstractEventDispatcher::aboutToBlock) after something has happened since the
//   last run, and after the events that were waiting then. With nothing to do the loop
//   waits; OnIdle never runs on a timer. It never runs inside itself: an event loop that a
//   handler starts (a modal dialog, ProcessMessages) does not call it again.
// - Calls other threads post to common::TMainThreadQueue wake the loop and run on this
//   (the main) thread.
// - Key events of every window feed GetKeyState.
// - The desktop session that ends (the user logs out, the machine shuts down) asks
//   OnQueryEndSession first, when the session manager lets the program ask the user; false keeps
//   the session running (the log-out is cancelled). The answer stands: when the session then
//   ends (the manager's Die, which reaches the program as a request to quit), SessionEnding() is
//   true and the windows go without asking again.
// - Exceptions thrown by event handlers must not cross Qt's event loop: the handlers of this
//   layer run through GuardedCall, which hands them to OnException (by default the message
//   is written to the error output).
//
// Create it on the main thread after the QApplication; at most one exists at a time.
#include <exception>
#include <functional>
#include <memory>

namespace platform {

class TApplication {
 public:
  TApplication();
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // The helper in existence, or nullptr.
  static TApplication* Instance();

  std::function<void()> OnIdle;
  std::function<void(std::exception_ptr)> OnException;
  // Whether the session may end; unset: it may.
  std::function<bool()> OnQueryEndSession;

  // What the session manager's request to save the program's data runs: OnQueryEndSession when
  // `mayAsk` (the session lets the program interact with the user), true otherwise or without a
  // handler. False when the session must not end. The answer is kept for the session's end.
  bool QueryEndSession(bool mayAsk);
  // Whether the session is ending after the last QueryEndSession let it end: the request to quit
  // has come that ends the program with the session. A window then closes without asking again,
  // since the user answered at the log-out (or the session let no one be asked). Another way of
  // closing a window (after a log-out that the manager gave up) is not the session's end.
  bool SessionEnding() const { return sessionEnding_; }

  // Handles the events that are waiting, then returns (does not wait for more).
  void ProcessMessages();
  // Whether OnIdle is running now.
  bool InIdle() const { return inIdle_; }

  void HandleException(std::exception_ptr error);

 private:
  class KeyFilter;
  void RunIdle();

  std::unique_ptr<KeyFilter> filter_;
  bool inIdle_ = false;
  // The last QueryEndSession let the session end; the quit that ends the session has come.
  bool sessionMayEnd_ = false;
  bool sessionEnding_ = false;
};

// Runs `call`; an exception it throws goes to TApplication::HandleException (or, without an
// application helper, to the error output) instead of into the event loop.
void GuardedCall(const std::function<void()>& call);

}  // namespace platform
