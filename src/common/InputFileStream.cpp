/*
 * Builds the message for a file that did not open, and a read that moves its position on.
 */
#include "common/InputFileStream.h"

#include <cstring>

namespace common {

std::string CannotOpenText(const TInputFile& file, const std::string& shownName) {
  const std::string sentence = RefusalSentence(file.Refusal());
  return "Cannot open file \"" + shownName + "\". " +
         (sentence.empty() ? std::string(std::strerror(file.Error())) : sentence);
}

int64_t ReadOn(const TInputFile& file, int64_t& position, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t n = file.ReadAt(position, buffer, count);
  // An error (-1) and the end (0) both answer 0 and leave the position unchanged.
  if (n <= 0) return 0;
  position += n;
  return n;
}

}  // namespace common
