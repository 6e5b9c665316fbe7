/*
 * Keeps each thread's chain of open THandlerWork objects and the process-wide exception sink, and
 * sends a handler's caught exception to the innermost work or else to the sink. A work links
 * itself in front of the thread's innermost one when made and puts that one back when destroyed,
 * so works on a thread must end in the reverse order of their start.
 */
#include "common/Handler.h"

#include <cstdio>
#include <mutex>

namespace common {

namespace {

thread_local THandlerWork* gInnermost = nullptr;

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
std::function<void(std::exception_ptr)>& Sink() {
  static std::function<void(std::exception_ptr)> sink;
  return sink;
}

}  // namespace

void WriteExceptionMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unknown exception\n");
  }
}

THandlerWork::THandlerWork(std::atomic<bool>* stop) : stop_(stop), outer_(gInnermost) { gInnermost = this; }

THandlerWork::~THandlerWork() { gInnermost = outer_; }

// Only the first exception is kept; every later one is dropped, yet each still sets the stop flag.
void THandlerWork::Fail(std::exception_ptr error) {
  if (!error_) error_ = error;
  if (stop_) stop_->store(true);
}

THandlerWork* THandlerWork::Current() { return gInnermost; }

std::function<void(std::exception_ptr)> SetHandlerExceptionSink(
    std::function<void(std::exception_ptr)> sink) {
  std::lock_guard lock(SinkLock());
  return std::exchange(Sink(), std::move(sink));
}

void ReportHandlerException(std::exception_ptr error) {
  if (!error) return;
  std::function<void(std::exception_ptr)> sink;
  {
    std::lock_guard lock(SinkLock());
    // The copy is called after the lock is released, so a sink may itself call
    // SetHandlerExceptionSink without waiting on this mutex.
    sink = Sink();
  }
  if (!sink) {
    WriteExceptionMessage(error);
    return;
  }
  try {
    sink(error);
  } catch (...) {
    WriteExceptionMessage(std::current_exception());
  }
}

void HandlerRaised(std::exception_ptr error) noexcept {
  try {
    if (THandlerWork* work = THandlerWork::Current())
      work->Fail(error);
    else
      ReportHandlerException(error);
  } catch (...) {
    // Nothing is left to tell.
  }
}

}  // namespace common
