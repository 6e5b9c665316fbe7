/*
 * These are the two assertion failure paths. The recoverable one throws EAssertionFailed carrying
 * the location, and the fatal one prints the message to standard error and aborts the process.
 */
#include "common/Exception.h"

#include <cstdio>
#include <cstdlib>

#include "common/FatalAssertion.h"

namespace common {

void AssertionFailed(const char* text, const char* file, int line) {
  throw EAssertionFailed(text ? text : "Assertion failed", file, line);
}

void FatalAssertionFailed(const char* text, const char* file, int line) noexcept {
  std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", text ? text : "", file ? file : "", line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace common
