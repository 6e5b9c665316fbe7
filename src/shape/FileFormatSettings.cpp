#include "shape/FileFormatSettings.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "common/NumberText.h"

namespace shape {

const TFileFormatSettings FileFormatSettings;

std::string TFileFormatSettings::Format(const char* fmt, ...) const {
  va_list args;
  va_start(args, fmt);
  std::string out = common::FormatCV(fmt, args);
  va_end(args);
  return out;
}

namespace {

constexpr uint64_t kPowersOfTen[] = {1,         10,         100,         1000,         10000,
                                     100000,    1000000,    10000000,    100000000,    1000000000};

// The number of decimal digits of `value` (1 for 0).
int DigitCount(uint64_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int n = 0; n < 100; ++n) {
    pairs[2 * n] = static_cast<char>('0' + n / 10);
    pairs[2 * n + 1] = static_cast<char>('0' + n % 10);
  }
  return pairs;
}();

// Writes the `count` last decimal digits of `value` (leading zeros included) ending at `end`, two
// at a time.
void DigitsBefore(char* end, uint64_t value, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (count > 0) *--end = static_cast<char>('0' + value % 10);
}

// "%.<decimals>f" of a finite value below 2^30 in magnitude, with at most 9 decimals: what the
// files hold. The value is m * 2^e exactly (m an integer below 2^53, e below -22), so value * 10^d
// is m * 10^d / 2^-e: that integer division, rounded to the nearest with ties to even as printf
// rounds, gives the digits without any error. Writes into `buf` (at least 32 bytes); the length,
// or 0 for a value this does not cover.
template <int decimals>
size_t FormatFixedExactly(char* buf, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int exponent = -1074;
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  // Infinities, NaNs and magnitudes of 2^30 and above.
  if (exponent > -23) return 0;
  __extension__ using Wide = unsigned __int128;
  constexpr uint64_t unit = kPowersOfTen[decimals];
  const Wide scaled = static_cast<Wide>(mantissa) * unit;  // below 2^83
  const int shift = -exponent;
  uint64_t q = 0;
  // Below half of the last decimal from a shift of 84 on: it rounds to 0.
  if (shift < 84) {
    q = static_cast<uint64_t>(scaled >> shift);
    const Wide rest = scaled - (static_cast<Wide>(q) << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1) != 0)) ++q;
  }
  // (A constant divisor: no division instruction per number.)
  const uint64_t whole = q / unit;
  // printf keeps the sign of a negative value that rounds to zero, and of -0.
  char* p = buf;
  if ((bits >> 63) != 0) *p++ = '-';
  const int wholeDigits = DigitCount(whole);
  p += wholeDigits;
  DigitsBefore(p, whole, wholeDigits);
  if constexpr (decimals > 0) {
    *p++ = TFileFormatSettings::DecimalSeparator;
    p += decimals;
    DigitsBefore(p, q % unit, decimals);
  }
  return static_cast<size_t>(p - buf);
}

size_t FormatFixedExactly(char* buf, double value, int decimals) {
  switch (decimals) {
    case 0: return FormatFixedExactly<0>(buf, value);
    case 1: return FormatFixedExactly<1>(buf, value);
    case 2: return FormatFixedExactly<2>(buf, value);
    case 3: return FormatFixedExactly<3>(buf, value);
    case 4: return FormatFixedExactly<4>(buf, value);
    case 5: return FormatFixedExactly<5>(buf, value);
    case 6: return FormatFixedExactly<6>(buf, value);
    case 7: return FormatFixedExactly<7>(buf, value);
    case 8: return FormatFixedExactly<8>(buf, value);
    case 9: return FormatFixedExactly<9>(buf, value);
    default: return 0;
  }
}

}  // namespace

void TFileFormatSettings::AppendFixed(std::string& out, double value, int decimals) const {
  char buf[400];
  if (const size_t length = FormatFixedExactly(buf, value, decimals)) {
    out.append(buf, length);
    return;
  }
  // std::to_chars writes what printf writes in the "C" locale. The buffer holds the largest double
  // in fixed notation with the decimals the files use; more decimals go through Format.
  const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (result.ec == std::errc())
    out.append(buf, static_cast<size_t>(result.ptr - buf));
  else
    out += Format("%.*f", decimals, value);
}

TTextAppender::TTextAppender(std::string& out) : out_(out) { KeepRoom(); }

void TTextAppender::KeepRoom() {
  if (out_.capacity() - out_.size() < kSize) out_.reserve(out_.size() + kSize);
}

void TTextAppender::Flush() {
  out_.append(buf_, static_cast<size_t>(p_ - buf_));
  p_ = buf_;
  KeepRoom();
}

void TTextAppender::Fixed(double value, int decimals) {
  Room(32);
  if (const size_t length = FormatFixedExactly(p_, value, decimals)) {
    p_ += length;
    return;
  }
  Flush();
  FileFormatSettings.AppendFixed(out_, value, decimals);
  KeepRoom();
}

void TTextAppender::Int(int64_t value) {
  Room(24);
  // The magnitude as an unsigned number: the most negative value has no positive counterpart.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) *p_++ = '-';
  const int count = DigitCount(magnitude);
  p_ += count;
  DigitsBefore(p_, magnitude, count);
}

void TFileFormatSettings::AppendInt(std::string& out, int64_t value) const {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<size_t>(result.ptr - buf));
}

bool TFileFormatSettings::TryStrToFloat(std::string_view text, double& out) const {
  std::string_view s = text;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  // from_chars takes no leading "+", and a sign may not follow it.
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s.front() == '-') return false;
  }
  // A digit or the point comes first (after a "-"): from_chars would also read "inf" and "nan".
  // In its general form it reads no hexadecimal, and the whole text must be the number.
  const size_t first = !s.empty() && s.front() == '-' ? 1 : 0;
  if (s.size() <= first || !((s[first] >= '0' && s[first] <= '9') || s[first] == '.')) return false;
  double v = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (result.ptr != s.data() + s.size()) return false;
  // Out of range: underflow reads as the nearest representable value, overflow as no number.
  if (result.ec == std::errc::result_out_of_range) return common::TryStrToFloat(text, out);
  if (result.ec != std::errc()) return false;
  out = v;
  return true;
}

double TFileFormatSettings::StrToFloatDef(std::string_view text, double fallback) const {
  double v = 0;
  return TryStrToFloat(text, v) ? v : fallback;
}

}  // namespace shape
