/*
 * Seeds the generator from the steady clock, and turns one step of the seed into a fraction.
 */
#include "common/Random.h"

#include <chrono>

namespace common {

void TRandomGenerator::Randomize() noexcept {
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  seed_ = static_cast<uint32_t>(now ^ (now >> 32));
}

double TRandomGenerator::NextFloat() noexcept {
  Step();
  // Dividing by 2^32 maps seeds 0..2^32-1 into [0, 1), so the result never reaches 1.
  return static_cast<double>(seed_) * (1.0 / 4294967296.0);
}

TRandomGenerator& GlobalRandom() noexcept {
  static TRandomGenerator generator;
  return generator;
}

}  // namespace common
