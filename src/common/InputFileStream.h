#pragma once
// What a library's read-only stream over a common::TInputFile needs: the sentence it throws when
// the file did not open, and a read that moves its position on. Kept apart from InputFile.h so
// that the streams of both libraries share it without every user of that header depending on it.
#include <cstdint>
#include <string>

#include "common/InputFile.h"

namespace common {

// "Cannot open file "<shownName>". <why>": the kind of file refused, or the system's error.
std::string CannotOpenText(const TInputFile& file, const std::string& shownName);

// Reads up to `count` bytes at `position` and moves it past them; 0 at the end or on an error.
int64_t ReadOn(const TInputFile& file, int64_t& position, void* buffer, int64_t count);

}  // namespace common
