#pragma once
// The always-on assertion for code that must not throw (a destructor): a failed check writes
// "Assertion failed: <text> (<file>:<line>)" to the standard error and stops the process before
// the code after it runs. Elsewhere ZASSERT (Exception.h) throws, so that callers can handle it.
namespace common {

[[noreturn]] void FatalAssertionFailed(const char* text, const char* file, int line) noexcept;

}  // namespace common

#define ZASSERT_FATAL(cond, text)                                            \
  do {                                                                       \
    if (!(cond)) ::common::FatalAssertionFailed((text), __FILE__, __LINE__); \
  } while (0)
