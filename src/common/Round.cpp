/*
 * Rounds, truncates and divides with saturation. Every floating-point path ends in SaturateWhole,
 * which gives 0 for NaN and clamps to the 64-bit range. The 32-bit forms then clamp that result
 * again with SaturateInt32. Integer division guards against zero and against minimum / -1. MulDiv
 * rounds the magnitudes in unsigned 64-bit and restores the sign afterwards.
 */
#include "common/Round.h"

#include <cmath>
#include <limits>

#include "common/Exception.h"

namespace common {

namespace {

constexpr long double kTwo63 = 9223372036854775808.0L;  // 2^63, exact in long double

int64_t SaturateWhole(long double w) noexcept {
  // w is already a whole number (or NaN / infinite).
  if (std::isnan(w)) return 0;
  // 2^63 itself does not fit in int64_t but -2^63 does, hence >= on the top and < on the bottom.
  if (w >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (w < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(w);
}

}  // namespace

int64_t Round(long double x) noexcept {
  if (!std::isfinite(x)) return SaturateWhole(x);
  long double f = std::floor(x);
  long double d = x - f;  // exact: x and f share the exponent range
  // For x = 2.5, f = 2 and d = 0.5, and f is even, so the result stays 2. For x = 3.5, f = 3 is
  // odd and becomes 4.
  if (d > 0.5L) {
    f += 1.0L;
  } else if (d == 0.5L) {
    if (std::fmod(f, 2.0L) != 0.0L) f += 1.0L;
  }
  return SaturateWhole(f);
}

int64_t RoundWithError(double hi, double lo) noexcept {
  constexpr double kTwo52 = 4503599627370496.0;
  // Below 2^52 the cast is defined and hi - r is exact, so a tie is seen exactly.
  if (hi > -kTwo52 && hi < kTwo52) {                  // false for NaN
    int64_t r = static_cast<int64_t>(hi);             // toward zero
    if (static_cast<double>(r) > hi) --r;             // the floor
    const double rest = hi - static_cast<double>(r);  // exact
    // At rest == 0.5 the sign of lo decides. For hi = 2.5, a negative lo keeps 2 and a positive lo
    // gives 3; lo = 0 keeps the even neighbour.
    if (rest > 0.5 || (rest == 0.5 && (lo > 0 || (lo == 0 && (r & 1) != 0)))) ++r;
    return r;
  }
  return Round(hi);
}

int32_t RoundInt(long double x) noexcept { return SaturateInt32(Round(x)); }
int64_t Trunc(long double x) noexcept { return SaturateWhole(std::trunc(x)); }
int32_t TruncInt(long double x) noexcept { return SaturateInt32(Trunc(x)); }
int64_t Floor(long double x) noexcept { return SaturateWhole(std::floor(x)); }
int64_t Ceil(long double x) noexcept { return SaturateWhole(std::ceil(x)); }
int32_t FloorInt(long double x) noexcept { return SaturateInt32(Floor(x)); }
int32_t CeilInt(long double x) noexcept { return SaturateInt32(Ceil(x)); }

long double Frac(long double x) noexcept {
  if (std::isinf(x)) return std::numeric_limits<long double>::quiet_NaN();
  return x - std::trunc(x);
}

template <typename T>
static T DivT(T a, T b) {
  if (b == 0) throw EDivByZero("Division by zero");
  if (b == -1 && a == std::numeric_limits<T>::min()) return std::numeric_limits<T>::max();
  return a / b;
}

template <typename T>
static T ModT(T a, T b) {
  if (b == 0) throw EDivByZero("Division by zero");
  // Any a % -1 is 0. Returning early also skips minimum % -1, which overflows.
  if (b == -1) return 0;
  return a % b;
}

int32_t Div(int32_t a, int32_t b) { return DivT(a, b); }
int64_t Div(int64_t a, int64_t b) { return DivT(a, b); }
int32_t Mod(int32_t a, int32_t b) { return ModT(a, b); }
int64_t Mod(int64_t a, int64_t b) { return ModT(a, b); }

int32_t MulDiv(int32_t a, int32_t b, int32_t c) noexcept {
  if (c == 0) return -1;
  int64_t p = static_cast<int64_t>(a) * b;  // at most 2^62 in magnitude
  bool negative = (p < 0) != (c < 0);
  uint64_t up = p < 0 ? static_cast<uint64_t>(-(p + 1)) + 1 : static_cast<uint64_t>(p);
  uint64_t uc = c < 0 ? static_cast<uint64_t>(-(static_cast<int64_t>(c))) : static_cast<uint64_t>(c);
  uint64_t q = up / uc;
  uint64_t r = up % uc;
  // For 7 * 1 / 2, q = 3 and r = 1, and 2 >= 2 rounds q up to 4. For -7 the sign is put back
  // afterwards, giving -4.
  if (r * 2 >= uc) ++q;  // halves away from zero
  if (negative) {
    // A negative result may have magnitude 2^31, since INT32_MIN reaches one further than
    // INT32_MAX.
    if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1) return -1;
    return static_cast<int32_t>(-static_cast<int64_t>(q));
  }
  if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return -1;
  return static_cast<int32_t>(q);
}

}  // namespace common
