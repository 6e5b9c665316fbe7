/*
 * Implements the codecs' shared stream helpers, progress stepping, the buffered reader's refill
 * path, date-time conversion and pixel-row helpers. TBufferedInput's inline Byte, and its Bytes
 * and Skip, refill through Fill when the buffer is used up. Fill asks the stream for the size
 * ReadAheadAsk picks, and a refill that gets nothing sets Truncated. StartProgress has to run
 * before StepProgress, since it sets val, per1 and Extra. Decoding and encoding dates share kEpoch
 * as day 0. PlanesToBGR uses an SSSE3 shuffle for blocks of 16 pixels when the CPU has it, and a
 * scalar loop for the rest.
 */
#include "rastova/codecs/CodecUtils.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/Round.h"
#include "rastova/core/RVUtils.h"

namespace rv::codecs {

bool WriteAll(TStream& stream, const void* data, int64_t count) {
  // A zero or negative count succeeds without touching the stream.
  if (count <= 0) return true;
  try {
    return stream.Write(data, count) == count;
  } catch (const std::exception&) {
    // An exception from the stream becomes false, so callers only need to test the result.
    return false;
  }
}

bool WriteChecked(TStream& stream, TRVProgressRec& progress, const void* data, int64_t count) {
  if (WriteAll(stream, data, count)) return true;
  // The abort flag lets the caller's row loop stop after a short write.
  progress.SetAborting();
  return false;
}

void StartProgress(TRVProgressRec& progress, int64_t rows) {
  progress.val = 0;
  // per1 is percent per row. For example, 400 rows give 0.25, so after 200 steps val * per1 = 50.
  // Zero or negative rows give 0, which avoids a division by zero, and the percentage then stays
  // 0.
  progress.per1 = rows > 0 ? 100.0 / static_cast<double>(rows) : 0.0;
  // No truncated percentage is -1, so the first StepProgress with onlyOnChange always reports.
  progress.Extra = -1;
}

void StepProgress(TRVProgressRec& progress, bool onlyOnChange) {
  ++progress.val;
  // val is counted even when no event is assigned, so the count stays right.
  if (!progress.HasEvent()) return;
  // Truncation, not rounding: val 3 with per1 0.25 gives 0.75, which becomes 0. 100 is reached
  // only at the last row.
  const int32_t per = common::TruncInt(progress.val * progress.per1);
  if (onlyOnChange && per == progress.Extra) return;
  progress.Extra = per;
  progress.Report(per);
}

int64_t BytesLeft(TStream& stream) {
  const int64_t left = stream.GetSize() - stream.GetPosition();
  // A position past the end gives 0, not a negative count.
  return left > 0 ? left : 0;
}

int StreamByte(TStream& stream) {
  uint8_t b;
  // An int return lets -1 mark the end without colliding with byte 255.
  return stream.Read(&b, 1) == 1 ? b : -1;
}

// A negative n fails before anything is passed to Read.
bool ReadAll(TStream& stream, void* buffer, int64_t n) { return n >= 0 && stream.Read(buffer, n) == n; }

bool TBufferedInput::Fill() {
  // The buffer is emptied before the read, so it reads as empty if Read throws.
  index_ = 0;
  count_ = 0;
  int64_t got = 0;
  try {
    got = stream_.Read(buffer_.data(), ReadAheadAsk(stream_, static_cast<int64_t>(buffer_.size())));
  } catch (const std::exception&) {
    got = 0;
  }
  // A negative result from Read counts as 0. Fill then returns false and the caller sets
  // Truncated.
  count_ = static_cast<int32_t>(std::max<int64_t>(got, 0));
  return count_ > 0;
}

int64_t ReadAheadAsk(TStream& stream, int64_t room) {
  // With room 4096 and 100 bytes left, this asks for 100. With none left it asks for 1, and that
  // read returns nothing at the end.
  if (room <= 0 || stream.IsCompressionStream()) return room;
  return std::min(room, std::max<int64_t>(BytesLeft(stream), 1));
}

bool TBufferedInput::Bytes(void* dest, int64_t n) {
  auto* d = static_cast<uint8_t*>(dest);
  while (n > 0) {
    // A refill happens only once the buffer is used up. On failure, the n bytes still owed in dest
    // are zeroed.
    if (index_ >= count_ && !Fill()) {
      Truncated = true;
      std::memset(d, 0, static_cast<size_t>(n));
      return false;
    }
    // Copies the smaller of what is wanted and what is buffered. For example, with n = 10 and 4
    // buffered, it copies 4 and the loop refills for the other 6.
    const int64_t k = std::min<int64_t>(n, count_ - index_);
    std::memcpy(d, buffer_.data() + index_, static_cast<size_t>(k));
    index_ += static_cast<int32_t>(k);
    d += k;
    n -= k;
  }
  return true;
}

bool TBufferedInput::Skip(int64_t n) {
  while (n > 0) {
    // Skipping consumes the buffer rather than seeking, so it detects an end in the same way as
    // Bytes does.
    if (index_ >= count_ && !Fill()) {
      Truncated = true;
      return false;
    }
    const int64_t k = std::min<int64_t>(n, count_ - index_);
    index_ += static_cast<int32_t>(k);
    n -= k;
  }
  return true;
}

namespace {
using namespace std::chrono;
// Day 0 of TDateTime; DecodeDateTime and TryEncodeDateTime both count days from here.
constexpr sys_days kEpoch{year{1899} / 12 / 30};
}  // namespace

bool DecodeDateTime(TDateTime value, int32_t& y, int32_t& m, int32_t& d, int32_t& hh, int32_t& mm, int32_t& ss) {
  y = m = d = hh = mm = ss = 0;
  // NaN, infinite and out-of-range values return false, with every output left at 0.
  if (!std::isfinite(value) || value < -693593.0 || value > 2958466.0) return false;
  // This is a floor, not a truncation. For example, -1.25 falls on day -2, leaving a fraction of
  // 0.75, which decodes as 18:00:00.
  const int64_t days = common::Floor(value);
  const year_month_day ymd{kEpoch + std::chrono::days{days}};
  y = static_cast<int32_t>(static_cast<int>(ymd.year()));
  m = static_cast<int32_t>(static_cast<unsigned>(ymd.month()));
  d = static_cast<int32_t>(static_cast<unsigned>(ymd.day()));
  // Milliseconds of the day, rounded as the date-time type does.
  int64_t ms = common::Round((value - static_cast<double>(days)) * 86400000.0L);
  // A fraction just below 1 can round up to a full day. Clamping to 23:59:59.999 keeps the hour at
  // 23 or less, so the date never has to roll over.
  if (ms >= 86400000) ms = 86399999;
  // Worked case: a fraction of 0.5 gives 43200000 ms, which is 12:00:00.
  hh = static_cast<int32_t>(ms / 3600000);
  mm = static_cast<int32_t>(ms / 60000 % 60);
  ss = static_cast<int32_t>(ms / 1000 % 60);
  return true;
}

bool TryEncodeDateTime(int32_t y, int32_t m, int32_t d, int32_t hh, int32_t mm, int32_t ss, TDateTime& value) {
  // Day is checked only against 31 here; ymd.ok() then rejects dates such as 31 April or 29
  // February in a non-leap year.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31 || hh < 0 || hh > 23 || mm < 0 || mm > 59 || ss < 0 ||
      ss > 59)
    return false;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return false;
  const double days = static_cast<double>((sys_days{ymd} - kEpoch).count());
  // Example: 1900-01-01 12:00:00 is 2 days after the epoch plus 0.5, which is 2.5.
  value = days + (hh * 3600.0 + mm * 60.0 + ss) / 86400.0;
  return true;
}

bool ReduceToPalette(TRVBitmap& source24, int32_t colors, TRVBitmap& indices, std::vector<TRGB>& palette) {
  // Out-of-range counts are clamped: 0 becomes 1 and 1000 becomes 256.
  colors = std::clamp(colors, 1, 256);
  indices.PaletteColorCount = colors;
  if (!indices.Allocate(source24.GetWidth(), source24.GetHeight(), rv8p)) return false;
  indices.CopyAndConvertFormat(source24);
  indices.RemoveAlphaBitmap(false, 0);
  // The palette always has exactly `colors` entries. Entries past the bitmap's palette length stay
  // zero-filled.
  palette.assign(static_cast<size_t>(colors), TRGB{});
  for (int32_t i = 0; i < colors && i < indices.GetPaletteLength(); ++i) palette[static_cast<size_t>(i)] = indices.GetPalette(i);
  return true;
}

std::unique_ptr<TRVBitmap> ConvertedCopy(TRVBitmap& bitmap, TRVPixelFormat format) {
  auto out = std::make_unique<TRVBitmap>();
  // A failed allocation gives nullptr rather than a half-made copy.
  if (!out->Allocate(bitmap.GetWidth(), bitmap.GetHeight(), format)) return nullptr;
  out->CopyAndConvertFormat(bitmap);
  out->RemoveAlphaBitmap(false, 0);
  return out;
}

void CopyBitRow(uint8_t* dest, const uint8_t* src, int32_t width, bool invert) {
  if (width <= 0) return;
  // Bytes per row; for example, a width of 10 gives 2.
  const int32_t n = (width + 7) / 8;
  const uint8_t flip = invert ? 0xFF : 0x00;
  for (int32_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(src[i] ^ flip);
  // Pads the bits past the last pixel with zeros, counting from the high bit. Width 10 leaves 2
  // bits in the last byte, so the mask is 0xFF << 6 = 0xC0.
  if (width % 8) dest[n - 1] &= static_cast<uint8_t>(0xFF << (8 - width % 8));
}

namespace {

#if defined(__x86_64__)
// The shuffle that puts source byte i of one plane at output byte 3i + channel of each of the
// three 16-byte output blocks; 0x80 leaves a byte for the other planes.
struct TInterleaveMasks {
  alignas(16) uint8_t m[3][3][16];  // [output block][channel: blue, green, red][byte]
  TInterleaveMasks() {
    for (int k = 0; k < 3; ++k)
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 16; ++i) {
          const int j = 16 * k + i;
          // Example for block 0, channel 0: output bytes 0, 3, 6, 9, 12 and 15 take source bytes 0
          // to 5. The bytes given 0x80 come out as zero from the shuffle.
          m[k][c][i] = j % 3 == c ? static_cast<uint8_t>(j / 3) : 0x80;
        }
  }
};

__attribute__((target("ssse3"))) int64_t PlanesToBGRShuffle(uint8_t* dest, const uint8_t* red,
                                                            const uint8_t* green, const uint8_t* blue,
                                                            int64_t count) {
  // The masks are built once, on the first call.
  static const TInterleaveMasks masks;
  __m128i m[3][3];
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 3; ++c) m[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(masks.m[k][c]));
  int64_t x = 0;
  // Each pass handles 16 pixels, written as 48 output bytes in three 16-byte stores. The pixel
  // count done is returned so that the scalar loop finishes the tail.
  for (; x + 16 <= count; x += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
    for (int k = 0; k < 3; ++k) {
      // Each output byte position is taken in only one channel's mask and zeroed by the other two,
      // so an OR merges the planes.
      const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, m[k][0]), _mm_shuffle_epi8(g, m[k][1])),
                                     _mm_shuffle_epi8(r, m[k][2]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 3 * x + 16 * k), v);
    }
  }
  return x;
}
#endif

}  // namespace

void PlanesToBGR(uint8_t* dest, const uint8_t* red, const uint8_t* green, const uint8_t* blue,
                 int64_t count) {
  int64_t x = 0;
#if defined(__x86_64__)
  // The CPU check is cached on the first call.
  static const bool shuffle = __builtin_cpu_supports("ssse3");
  if (shuffle) x = PlanesToBGRShuffle(dest, red, green, blue, count);
#endif
  // The scalar tail, or the whole row without SSSE3. For example, with 20 pixels, 16 go through
  // the shuffle and 4 go through here.
  for (; x < count; ++x) {
    dest[3 * x] = blue[x];
    dest[3 * x + 1] = green[x];
    dest[3 * x + 2] = red[x];
  }
}

}  // namespace rv::codecs
