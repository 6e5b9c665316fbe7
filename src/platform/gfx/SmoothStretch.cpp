#include "platform/gfx/SmoothStretch.h"

#include <immintrin.h>

#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform {

namespace testing {
bool SmoothStretchWide = true;
}  // namespace testing

namespace {

constexpr int kRun = 2048;  // pixels stepped from one start
constexpr int kMaxSide = 16384;

// The target's pixels mapped back to the source: x' = m11 x + dx, y' = m22 y + dy.
struct TMapping {
  double m11, m22, dx, dy;
  bool fixed;  // 16.16 fixed-point positions; else double precision
};

TMapping MakeMapping(const QRectF& target, int width, int height) {
  QTransform forward;
  forward.translate(target.x(), target.y());
  forward.scale(target.width() / width, target.height() / height);
  QTransform nudge;
  nudge.translate(1.0 / 65536, 1.0 / 65536);
  const QTransform back = (nudge * forward).inverted();
  TMapping m{back.m11(), back.m22(), back.dx(), back.dy(), false};
  const double f1 = back.m11() * back.m11() + back.m21() * back.m21();
  const double f2 = back.m12() * back.m12() + back.m22() * back.m22();
  m.fixed = f1 < 1e4 && f2 < 1e4 && f1 > 1.0 / 65536 && f2 > 1.0 / 65536 && std::abs(back.dx()) < 1e4 &&
            std::abs(back.dy()) < 1e4;
  return m;
}

// A sample point along one axis in 16.16 fixed point less half a pixel: its integer part is the
// source index before the point, bits 8 to 15 the weight of the index after it in 1/256ths.
// Double-precision positions are put in the same form.
int FixedStart(double scale, double shift, int at) {
  return static_cast<int>((scale * (at + 0.5) + shift) * 65536) - 32768;
}

int DoubleSample(double position) {
  const double p = position - 0.5;
  const int first = static_cast<int>(std::floor(p));
  return first * 65536 + static_cast<int>((p - first) * 256) * 256;
}

// The two source indices of a sample (the edge pixel twice where the point lies beyond the
// centre of an edge pixel) and the weight of the second, in picture order when mirrored.
struct TTap {
  int first, second, weight;
};

TTap Tap(int sample, int size, bool mirror) {
  const int i = sample >> 16, last = size - 1;
  TTap t{std::clamp(i, 0, last), std::clamp(i + 1, 0, last), (sample & 0xffff) >> 8};
  if (mirror) t = {last - t.first, last - t.second, t.weight};
  return t;
}

// The source row pair of frame row y.
TTap RowTap(const TMapping& m, int y, int height, bool mirror) {
  return Tap(m.fixed ? FixedStart(m.m22, m.dy, y) : DoubleSample(m.m22 * (y + 0.5) + m.dy), height, mirror);
}

// Runs narrower than this keep their samples' source pixels and weights in a table: their rows
// are too short for the vector pass, and the table is cheaper than working them out at every row.
constexpr int kNarrow = 16;

// The column samples of the pixels x0 .. x0 + n - 1 of a run of the clip, each run of kRun
// pixels stepped from a fresh start, and the source columns they read (low .. high).
struct TColumnSamples {
  std::vector<int32_t> samples;
  std::vector<TTap> taps;  // narrow runs: byte offsets from column low, and the weights
  int low = 0, high = 0;

  void Make(const TMapping& m, int x0, int n, int width, bool mirror) {
    samples.resize(n);
    int least = INT32_MAX, most = INT32_MIN;
    for (int from = 0; from < n; from += kRun) {
      const int count = std::min(kRun, n - from);
      int32_t* out = samples.data() + from;
      if (m.fixed) {
        const int start = FixedStart(m.m11, m.dx, x0 + from), step = static_cast<int>(m.m11 * 65536);
        for (int i = 0; i < count; ++i) out[i] = start + i * step;
      } else {
        double position = m.m11 * (x0 + from + 0.5) + m.dx;
        for (int i = 0; i < count; ++i, position += m.m11) out[i] = DoubleSample(position);
      }
      // The positions grow along a run.
      least = std::min(least, out[0]);
      most = std::max(most, out[count - 1]);
    }
    const TTap a = Tap(least, width, mirror), b = Tap(most, width, mirror);
    low = std::min({a.first, a.second, b.first, b.second});
    high = std::max({a.first, a.second, b.first, b.second});
    taps.clear();
    if (n >= kNarrow) return;
    for (const int32_t sample : samples) {
      const TTap t = Tap(sample, width, mirror);
      taps.push_back({3 * (t.first - low), 3 * (t.second - low), t.weight});
    }
  }
};

// out = (a (256 - d) + b d) >> 8 for each of n bytes.
void MixRows(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, int d) {
  if (d == 0 || a == b) {
    std::memcpy(out, a, n);
    return;
  }
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(256 - d)),
                wb = _mm_set1_epi16(static_cast<int16_t>(d));
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb)),
                                      8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
  for (; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] * (256 - d) + b[i] * d) >> 8);
}

// How a row's samples read the row mixed from the two source rows: `mixed` holds the source
// columns low .. low + its length / 3 - 1 (and room for a vector's reach past its end).
struct TMixedRow {
  const uint8_t* mixed;
  int low, width;
  bool mirror;
};

// Pixels from .. n - 1 of a row, one at a time.
void MixColumnsPlain(uint8_t* out, const TMixedRow& row, const TColumnSamples& columns, int from, int n) {
  for (int i = from; i < n; ++i) {
    TTap t;
    if (columns.taps.empty()) {
      t = Tap(columns.samples[i], row.width, row.mirror);
      t = {3 * (t.first - row.low), 3 * (t.second - row.low), t.weight};
    } else {
      t = columns.taps[i];
    }
    const uint8_t *p = row.mixed + t.first, *q = row.mixed + t.second;
    for (int c = 0; c < 3; ++c)
      out[3 * i + c] = static_cast<uint8_t>((p[c] * (256 - t.weight) + q[c] * t.weight) >> 8);
  }
}

// Both source pixels of eight output pixels as four bytes each (the fourth is not used): from
// one 16-byte window per four pixels where the row is enlarged (they then read at most five
// source pixels from the first one's), else gathered.
struct TEightTaps {
  __m256i a, b, weight;
};

__attribute__((target("avx2"))) inline void WeighAndStore(uint8_t* out, const TEightTaps& t) {
  const __m256i full = _mm256_set1_epi16(256), zero = _mm256_setzero_si256();
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // The weight of each pixel in both 16-bit halves; per 128-bit lane the low halves of the
  // registers take pixels 0 and 1 (4 and 5), the high ones 2 and 3 (6 and 7).
  const __m256i w = _mm256_or_si256(t.weight, _mm256_slli_epi32(t.weight, 16));
  const __m256i wLo = _mm256_unpacklo_epi32(w, w), wHi = _mm256_unpackhi_epi32(w, w);
  const __m256i lo = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(t.a, zero), _mm256_sub_epi16(full, wLo)),
                       _mm256_mullo_epi16(_mm256_unpacklo_epi8(t.b, zero), wLo)),
      8);
  const __m256i hi = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(t.a, zero), _mm256_sub_epi16(full, wHi)),
                       _mm256_mullo_epi16(_mm256_unpackhi_epi8(t.b, zero), wHi)),
      8);
  const __m256i pixels = _mm256_packus_epi16(lo, hi);
  const __m128i p0 = _mm_shuffle_epi8(_mm256_castsi256_si128(pixels), pack);
  const __m128i p1 = _mm_shuffle_epi8(_mm256_extracti128_si256(pixels, 1), pack);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm_srli_si128(p1, 4));
}

// The pixels at `index` (relative to the window's `origin`, at most four on) picked out of the
// window: byte k of the window is byte k % 3 of source pixel origin + k / 3.
__attribute__((target("avx2"))) inline __m256i PickFromWindow(__m256i window, __m256i origin, __m256i index) {
  const __m256i d = _mm256_sub_epi32(index, origin);
  const __m256i at = _mm256_add_epi32(d, _mm256_slli_epi32(d, 1));
  const __m256i bytes = _mm256_set1_epi32(static_cast<int32_t>(0x80020100u));  // at, at + 1, at + 2, none
  return _mm256_shuffle_epi8(
      window, _mm256_add_epi32(bytes, _mm256_add_epi32(at, _mm256_add_epi32(_mm256_slli_epi32(at, 8),
                                                                            _mm256_slli_epi32(at, 16)))));
}

// The pixels at `index` of the mixed row as four bytes each (the fourth is the next pixel's).
__attribute__((target("avx2"))) inline __m256i Gather(const int* mixed, __m256i index) {
  return _mm256_i32gather_epi32(mixed, _mm256_add_epi32(index, _mm256_slli_epi32(index, 1)), 1);
}

__attribute__((target("avx2"))) int MixColumnsWide(uint8_t* out, const TMixedRow& row, const int32_t* samples,
                                                   int n, bool enlarged) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i last = _mm256_set1_epi32(row.width - 1), low = _mm256_set1_epi32(row.low);
  const auto* base = reinterpret_cast<const int*>(row.mixed);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i));
    const __m256i x = _mm256_srai_epi32(s, 16);
    __m256i first = _mm256_min_epi32(_mm256_max_epi32(x, zero), last);
    __m256i second = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(x, one), zero), last);
    if (row.mirror) {
      first = _mm256_sub_epi32(last, first);
      second = _mm256_sub_epi32(last, second);
    }
    TEightTaps t{zero, zero, _mm256_srli_epi32(_mm256_and_si256(s, _mm256_set1_epi32(0xffff)), 8)};
    if (enlarged) {
      const int b0 = std::clamp(samples[i] >> 16, 0, row.width - 1) - row.low;
      const int b4 = std::clamp(samples[i + 4] >> 16, 0, row.width - 1) - row.low;
      const __m256i window = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row.mixed + 3 * b0))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(row.mixed + 3 * b4)), 1);
      const __m256i origin = _mm256_add_epi32(_mm256_setr_epi32(b0, b0, b0, b0, b4, b4, b4, b4), low);
      t.a = PickFromWindow(window, origin, first);
      t.b = PickFromWindow(window, origin, second);
    } else {
      t.a = Gather(base, _mm256_sub_epi32(first, low));
      t.b = Gather(base, _mm256_sub_epi32(second, low));
    }
    WeighAndStore(out + 3 * static_cast<size_t>(i), t);
  }
  return i;
}

void MixColumns(uint8_t* out, const TMixedRow& row, const TColumnSamples& columns, int n, bool enlarged) {
  static const bool wide = __builtin_cpu_supports("avx2");
  const int done =
      wide && testing::SmoothStretchWide ? MixColumnsWide(out, row, columns.samples.data(), n, enlarged) : 0;
  MixColumnsPlain(out, row, columns, done, n);
}

// Pixels read far apart (a strong reduction): the four source pixels of each taken directly.
void MixSparse(uint8_t* out, const uint8_t* row1, const uint8_t* row2, const TTap& rows,
               const std::vector<int32_t>& samples, int width, bool mirror) {
  const int d = rows.weight;
  for (size_t i = 0; i < samples.size(); ++i) {
    const TTap t = Tap(samples[i], width, mirror);
    for (int c = 0; c < 3; ++c) {
      const int f = 3 * t.first + c, s = 3 * t.second + c;
      const int l = (row1[f] * (256 - d) + row2[f] * d) >> 8, r = (row1[s] * (256 - d) + row2[s] * d) >> 8;
      out[3 * i + c] = static_cast<uint8_t>((l * (256 - t.weight) + r * t.weight) >> 8);
    }
  }
}

}  // namespace

bool SmoothStretchTakes(const QRectF& target, int sourceWidth, int sourceHeight) {
  return sourceWidth > 0 && sourceHeight > 0 && sourceWidth <= kMaxSide && sourceHeight <= kMaxSide &&
         std::isfinite(target.x()) && std::isfinite(target.y()) && std::isfinite(target.width()) &&
         std::isfinite(target.height()) && target.width() > 0 && target.height() > 0 &&
         (target.width() != sourceWidth || target.height() != sourceHeight);
}

bool SmoothStretch24(uint8_t* dest, size_t destStride, int width, int height, const TRegion* clip,
                     const QRectF& target, const TPixels24& source, bool mirrorX, bool mirrorY) {
  if (!SmoothStretchTakes(target, source.width, source.height)) return false;
  const TMapping m = MakeMapping(target, source.width, source.height);
  const QRect rounded(QPoint(qRound(target.left()), qRound(target.top())),
                      QPoint(qRound(target.right()) - 1, qRound(target.bottom()) - 1));
  const QRect area = rounded.intersected(QRect(0, 0, width, height));
  if (area.isEmpty()) return true;
  // Kept from call to call: a transition stretches at every frame.
  thread_local TColumnSamples columns;
  thread_local std::vector<uint8_t> mixed;
  // Enlarged rows read their source pixels from windows (MixColumnsWide).
  const bool enlarged = m.fixed && !mirrorX && static_cast<int>(m.m11 * 65536) <= 65536;
  // Each run of the clip starts its positions afresh, as the painter's runs do.
  auto draw = [&](const QRect& run) {
    const int n = run.width();
    columns.Make(m, run.left(), n, source.width, mirrorX);
    const size_t span = 3 * static_cast<size_t>(columns.high - columns.low + 1);
    // Reading every source pixel between is worth it unless the run skips most of them.
    const bool sparse = span > 12 * static_cast<size_t>(n) + 192;
    if (!sparse) mixed.resize(span + 32);
    const TMixedRow row{mixed.data(), columns.low, source.width, mirrorX};
    for (int y = run.top(); y <= run.bottom(); ++y) {
      const TTap rows = RowTap(m, y, source.height, mirrorY);
      const uint8_t* row1 = source.bits + static_cast<size_t>(rows.first) * source.stride;
      const uint8_t* row2 = source.bits + static_cast<size_t>(rows.second) * source.stride;
      uint8_t* out = dest + static_cast<size_t>(y) * destStride + 3 * static_cast<size_t>(run.left());
      if (sparse) {
        MixSparse(out, row1, row2, rows, columns.samples, source.width, mirrorX);
        continue;
      }
      MixRows(mixed.data(), row1 + 3 * columns.low, row2 + 3 * columns.low, span, rows.weight);
      MixColumns(out, row, columns, n, enlarged);
    }
  };
  if (!clip) {
    draw(area);
    return true;
  }
  for (const TRect& r : clip->Bands()) {
    const QRect run = QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top).intersected(area);
    if (!run.isEmpty()) draw(run);
  }
  return true;
}

}  // namespace platform
