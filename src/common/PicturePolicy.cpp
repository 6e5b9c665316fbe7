/*
 * Checks a picture's width and height against a pixel limit and builds the refusal sentences that
 * name the size and the limit. Every function first clamps the limit into [0, kMostPicturePixels],
 * so a negative limit lets no picture with positive sides through and a larger one counts as 2^31.
 * Limits are printed with thousands commas.
 */
#include "common/PicturePolicy.h"

#include <algorithm>
#include <climits>

namespace common {

namespace {

// 178956970 as "178,956,970".
std::string WithThousands(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: for "1234567"
    // that is before index 1 (six left) and index 4 (three left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace

bool PictureWithin(int64_t width, int64_t height, int64_t limit) {
  // The sides are checked against the clamped limit before they are multiplied, and each is at
  // most 2^31, so width * height cannot overflow int64_t.
  limit = std::clamp<int64_t>(limit, 0, kMostPicturePixels);
  // Past the limit on one side alone, the product is not needed (and could overflow).
  return width <= limit && height <= limit && width <= INT32_MAX && height <= INT32_MAX && width * height <= limit;
}

std::string PictureRefusal(int64_t width, int64_t height, int64_t limit) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels, more than the " +
         WithThousands(std::clamp<int64_t>(limit, 0, kMostPicturePixels)) + " this program opens";
}

std::string HeldPicturesRefusal(int64_t width, int64_t height, int64_t held, int64_t limit) {
  // The total printed is held plus this picture's own width * height, the pixels the load would
  // hold together.
  return std::to_string(width) + " x " + std::to_string(height) + " pixels beside the " + WithThousands(held) +
         " read before them, " + WithThousands(held + width * height) + " together, more than the " +
         WithThousands(std::clamp<int64_t>(limit, 0, kMostPicturePixels)) + " this program opens";
}

}  // namespace common
