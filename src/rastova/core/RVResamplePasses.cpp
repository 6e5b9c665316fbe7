// The fast linear, projection, area-weighted and 1-bit box passes of the resampling engine.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDibBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVResampleInternal.h"
#include "rastova/core/RVUtils.h"

namespace rv {

using namespace resample_detail;

namespace {

// Every float-to-index and fraction conversion in this file goes through this one helper, so they
// all round the same way.
int32_t TruncI(long double v) { return common::TruncInt(v); }

// ---------------------------------------------------------------- fast linear

// Per-column (or per-row) tables of the fast linear passes: the first source position, the
// 17-bit fraction towards the next one and the end of the averaged span.
struct LinearAxis {
  // Each vector has one entry per destination column; e is clamped to at least q, so an averaged
  // span never has zero pixels.
  std::vector<int32_t> q, f, e;
};

// Worked example, sw = 8 into dw = 4 (sx = 0.5): column 1 gets pos 2, q 2, f 0 and e = Trunc(2 /
// 0.5) = 4, so it averages 2..4. Column 3 has its end index capped at dw - 1, giving e = 6, so it
// averages 6..6 only. Neighbouring spans share their end pixels.
LinearAxis HorizontalAxis(int32_t dw, int32_t sw, double sx) {
  LinearAxis a;
  a.q.resize(static_cast<size_t>(dw));
  a.f.resize(static_cast<size_t>(dw));
  a.e.resize(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) {
    double pos = i / sx;
    int32_t q = std::clamp(TruncI(pos), 0, sw - 1);
    a.q[static_cast<size_t>(i)] = q;
    // The fraction is in 17-bit fixed point: enlarging 2x, column 1 has pos 0.5 and f = 65536.
    // Because pos < sw for every i < dw, the clamp never moves q off Trunc(pos), so f stays below
    // 131072.
    a.f[static_cast<size_t>(i)] = TruncI((pos - q) * 131072.0);
    // The 1e-10 keeps a quotient that should be an exact integer from truncating to the one below.
    int32_t e = TruncI(std::min(i + 1, dw - 1) / sx + 1e-10);
    a.e[static_cast<size_t>(i)] = std::clamp(e, q, sw - 1);
  }
  return a;
}

// a + Floor((b - a) * f / 131072).
inline uint8_t Lerp17(int32_t a, int32_t b, int32_t f) { return static_cast<uint8_t>(a + (((b - a) * f) >> 17)); }

// Fast linear on `channels` interleaved 8-bit samples per pixel. `readRow` gives source row y
// as 8-bit samples; `writeRow` stores destination row y (`channels` samples per pixel).
template <class ReadRow, class WriteRow>
void FastLinearPasses(int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t channels, bool alwaysInterpolate,
                      ReadRow readRow, WriteRow writeRow, ProgressReporter& progress) {
  // These are d / s scales, not the corner-to-corner scale of ResampleAxisScale, so position i
  // maps to source position i / sx.
  const double sx = static_cast<double>(dw) / sw;
  const double sy = static_cast<double>(dh) / sh;
  // The horizontal pass reports roughly the first sh / (sh + dh) of the range and the vertical
  // pass the rest; the + 0.5 keeps the last report below 100.
  const double step = 100.0 / (sh + dh + 0.5);
  // The horizontally resampled image is held whole, dw x sh, before any destination row is
  // produced; the vertical pass needs random access to its rows.
  TRVWorkBitmap work(dw, sh, channels * 8);
  // Scanline pointers are fetched once up front, and a null one is turned into bad_alloc before
  // any work starts.
  std::vector<uint8_t*> rows(static_cast<size_t>(sh));
  for (int32_t y = 0; y < sh; ++y) {
    rows[static_cast<size_t>(y)] = work.GetScanline(y);
    if (!rows[static_cast<size_t>(y)]) throw std::bad_alloc();
  }
  LinearAxis ax = HorizontalAxis(dw, sw, sx);
  // Interpolation only on enlargement unless the caller forces it; on reduction each column
  // averages its span q..e instead.
  const bool interpH = alwaysInterpolate || sx > 1.0;
  for (int32_t y = 0; y < sh && !DrawingStopped(); ++y) {
    const uint8_t* src = readRow(y);
    uint8_t* dst = rows[static_cast<size_t>(y)];
    // A source row that cannot be read leaves its work row unwritten.
    if (src) {
      for (int32_t i = 0; i < dw; ++i) {
        int32_t q = ax.q[static_cast<size_t>(i)];
        if (interpH) {
          int32_t q2 = std::min(q + 1, sw - 1);
          int32_t f = ax.f[static_cast<size_t>(i)];
          for (int32_t c = 0; c < channels; ++c)
            dst[i * channels + c] = Lerp17(src[q * channels + c], src[q2 * channels + c], f);
        } else {
          int32_t e = ax.e[static_cast<size_t>(i)];
          for (int32_t c = 0; c < channels; ++c) {
            int32_t sum = 0;
            for (int32_t k = q; k <= e; ++k) sum += src[k * channels + c];
            // Integer division, so the average rounds down: samples 10, 11 and 11 give 10.
            dst[i * channels + c] = static_cast<uint8_t>(sum / (e - q + 1));
          }
        }
      }
    }
    // Lerp17 example: a = 10, b = 20, f = 65536 gives 10 + (655360 >> 17) = 15. The product stays
    // below 255 * 131072, well inside int32.
    progress.Always(TruncI(step * y));
  }
  const bool interpV = alwaysInterpolate || sy > 1.0;
  std::vector<uint8_t> out(static_cast<size_t>(dw) * channels);
  for (int32_t j = 0; j < dh && !DrawingStopped(); ++j) {
    double pos = j / sy;
    int32_t row = std::clamp(TruncI(pos), 0, sh - 1);
    if (interpV) {
      int32_t f = TruncI((pos - row) * 131072.0);
      // The last source row is paired with itself, so the bottom destination rows repeat it.
      int32_t row2 = row + 1 < sh ? row + 1 : row;
      const uint8_t* a = rows[static_cast<size_t>(row)];
      const uint8_t* b = rows[static_cast<size_t>(row2)];
      for (int32_t k = 0; k < dw * channels; ++k) out[static_cast<size_t>(k)] = Lerp17(a[k], b[k], f);
    } else {
      // Same span rule as the horizontal e, without the 1e-10 guard.
      int32_t last = std::clamp(TruncI(std::min(j + 1, dh - 1) / sy), row, sh - 1);
      int32_t n = last - row + 1;
      for (int32_t k = 0; k < dw * channels; ++k) {
        int32_t sum = 0;
        for (int32_t r = row; r <= last; ++r) sum += rows[static_cast<size_t>(r)][k];
        out[static_cast<size_t>(k)] = static_cast<uint8_t>(sum / n);
      }
    }
    // `out` is reused for every row, so writeRow must copy it before returning.
    writeRow(j, out.data());
    progress.Always(TruncI(step * (sh + j)));
  }
}

bool SameSize(TRVBaseBitmap& a, TRVBaseBitmap& b) {
  return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

}  // namespace

// No pixel-format check here: both images are read and written as 3 bytes per pixel.
void ResampleFastLinear24(TRVBaseBitmap& source, TRVBaseBitmap& dest, void* sender, const TRVProgressEvent& onProgress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Equal sizes skip resampling and copy the source via Assign, whatever the formats.
  if (SameSize(source, dest)) {
    dest.Assign(&source);
    return;
  }
  AccessScope readOnly(source, 1);
  ProgressReporter progress(sender, onProgress);
  FastLinearPasses(
      sw, sh, dw, dh, 3, false, [&](int32_t y) -> const uint8_t* { return source.GetScanLine(y); },
      [&](int32_t y, const uint8_t* row) {
        uint8_t* d = dest.GetScanLine(y);
        if (d) std::memcpy(d, row, static_cast<size_t>(dw) * 3);
      },
      progress);
}

void ResampleFastLinearGray(TRVBaseBitmap& source, TRVBaseBitmap& dest, void* sender,
                            const TRVProgressEvent& onProgress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (SameSize(source, dest)) {
    dest.Assign(&source);
    return;
  }
  // The 8-bit check comes after the same-size copy, so that copy happens for any format.
  if (source.GetBitCount() != 8 || dest.GetBitCount() != 8) return;
  AccessScope readOnly(source, 1);
  ProgressReporter progress(sender, onProgress);
  FastLinearPasses(
      sw, sh, dw, dh, 1, false, [&](int32_t y) -> const uint8_t* { return source.GetScanLine(y); },
      [&](int32_t y, const uint8_t* row) {
        uint8_t* d = dest.GetScanLine(y);
        if (d) std::memcpy(d, row, static_cast<size_t>(dw));
      },
      progress);
}

void ResampleFastLinearBW(TRVBaseBitmap& source, TRVBaseBitmap& dest, void* sender, const TRVProgressEvent& onProgress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (SameSize(source, dest)) {
    dest.Assign(&source);
    return;
  }
  const double sx = static_cast<double>(dw) / sw, sy = static_cast<double>(dh) / sh;
  // The box reduction is taken only when both axes shrink. If either axis grows, both axes
  // interpolate, because alwaysInterpolate is passed as true below.
  if (sx < 1.0 && sy < 1.0) {
    // Note the argument order: y2 comes before x2.
    ReduceBWRectToGray(source, 0, 0, dest, sh - 1, sw - 1);
    return;
  }
  if (dest.GetBitCount() != 24) return;
  AccessScope readOnly(source, 1);
  ProgressReporter progress(sender, onProgress);
  // The readRow callback returns this shared buffer. That works because FastLinearPasses finishes
  // with each row before it asks for the next.
  std::vector<uint8_t> expanded(static_cast<size_t>(sw));
  FastLinearPasses(
      sw, sh, dw, dh, 1, true,
      [&](int32_t y) -> const uint8_t* {
        const uint8_t* s = source.GetScanLine(y);
        if (!s) return nullptr;
        for (int32_t x = 0; x < sw; ++x) expanded[static_cast<size_t>(x)] = GetBufferBit(s, x) ? 255 : 0;
        return expanded.data();
      },
      [&](int32_t y, const uint8_t* row) {
        uint8_t* d = dest.GetScanLine(y);
        if (!d) return;
        // The single grey value is written to all three bytes of each 24-bit pixel.
        for (int32_t x = 0; x < dw; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = row[x];
      },
      progress);
}

// ---------------------------------------------------------------- 1-bit box reduction

void ReduceBWRectToGray(TRVBaseBitmap& source, int32_t x1, int32_t y1, TRVBaseBitmap& dest, int32_t y2, int32_t x2) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  if (source.GetBitCount() != 1 || dest.GetBitCount() != 24) return;
  AccessScope readOnly(source, 1);
  // fx and fy are rectangle pixels per destination pixel.
  const double fx = static_cast<double>(x2 - x1 + 1) / dw;
  const double fy = static_cast<double>(y2 - y1 + 1) / dh;
  const int32_t hy = TruncI(fy);
  std::vector<int32_t> c0(static_cast<size_t>(dw)), c1(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dw; ++i) {
    // Column spans are centred on fx * i. With fx = 2, column 0 covers 0..1 (the -1 is clamped to
    // 0) and column 1 covers 1..3; the spans overlap.
    c0[static_cast<size_t>(i)] = std::clamp(x1 + TruncI(fx * i - fx / 2), 0, sw - 1);
    c1[static_cast<size_t>(i)] = std::clamp(x1 + TruncI(fx * i + fx / 2), 0, sw - 1);
  }
  std::vector<int32_t> counts(static_cast<size_t>(dw));
  for (int32_t i = 0; i < dh && !DrawingStopped(); ++i) {
    int32_t r0 = std::clamp(y1 + TruncI(fy * i - fy / 2), 0, sh - 1);
    // The upper end uses the whole part of fy halved while the lower end uses fy / 2. With fy =
    // 2.5, row 1 covers 1..3. r0 <= r1 holds because -fy / 2 <= 0 <= hy / 2.
    int32_t r1 = std::clamp(y1 + TruncI(fy * i + hy / 2.0), 0, sh - 1);
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const uint8_t* s = source.GetScanLine(r);
      // An unreadable row adds no set bits but still counts in the divisor below.
      if (!s) continue;
      for (int32_t x = 0; x < dw; ++x) {
        int32_t n = 0;
        for (int32_t c = c0[static_cast<size_t>(x)]; c <= c1[static_cast<size_t>(x)]; ++c) n += GetBufferBit(s, c) ? 1 : 0;
        counts[static_cast<size_t>(x)] += n;
      }
    }
    uint8_t* d = dest.GetScanLine(i);
    if (!d) continue;
    for (int32_t x = 0; x < dw; ++x) {
      // Both spans are non-empty, since c0 <= c1 and r0 <= r1, so `pixels` is at least 1 and the
      // division below is defined.
      int64_t pixels = static_cast<int64_t>(r1 - r0 + 1) * (c1[static_cast<size_t>(x)] - c0[static_cast<size_t>(x)] + 1);
      // The value is 255 times the fraction of set bits: 3 of 6 gives 127.
      auto v = static_cast<uint8_t>(255 * static_cast<int64_t>(counts[static_cast<size_t>(x)]) / pixels);
      d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
    }
  }
}

// ---------------------------------------------------------------- projection

namespace {

// Shared walk of both projection passes; `boxMatches(row, c0, c1)` tells whether a source row
// has a dark (or light) pixel in columns c0..c1.
template <class Matches>
void ProjectPass(TRVBaseBitmap& source, TRVBaseBitmap& dest, bool whiteOnBlack, void* sender,
                 const TRVProgressEvent& onProgress, Matches boxMatches) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight();
  const int32_t dw = dest.GetWidth(), dh = dest.GetHeight();
  // The destination is switched to 1-bit before use, and the pass returns without writing if the
  // switch did not take. The widths were read before the switch.
  SwitchPixelFormat(dest, rv1g);
  if (dest.GetPixelFormat() != rv1g || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  AccessScope readOnly(source, 1);
  AccessScope writeOnly(dest, 2);
  ProgressReporter progress(sender, onProgress);
  // fx and fy are source pixels per destination pixel; c[k] is the first source column of
  // destination column k.
  const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
  std::vector<int32_t> c(static_cast<size_t>(dw));
  for (int32_t k = 0; k < dw; ++k) c[static_cast<size_t>(k)] = std::clamp(TruncI(fx * k), 0, sw - 1);
  std::vector<uint8_t> hit(static_cast<size_t>(dw));
  const int32_t rowBytes = (dw + 7) / 8;
  std::vector<uint8_t> out(static_cast<size_t>(rowBytes));
  for (int32_t j = 0; j < dh && !DrawingStopped(); ++j) {
    // Row 0 reads only source row 0. Row j reads source rows Trunc(fy * (j - 1))..Trunc(fy * j):
    // with fy = 2, j = 1 covers 0..2 and j = 2 covers 2..4. Columns follow the same scheme through
    // c.
    int32_t r0 = j == 0 ? 0 : std::clamp(TruncI(fy * (j - 1)), 0, sh - 1);
    int32_t r1 = j == 0 ? 0 : std::clamp(TruncI(fy * j), r0, sh - 1);
    std::fill(hit.begin(), hit.end(), 0);
    for (int32_t r = r0; r <= r1; ++r) {
      const uint8_t* s = source.GetScanLine(r);
      if (!s) continue;
      for (int32_t k = 0; k < dw; ++k) {
        // Once a column has a hit, later rows of the span no longer test it.
        if (hit[static_cast<size_t>(k)]) continue;
        int32_t k0 = k == 0 ? 0 : c[static_cast<size_t>(k) - 1];
        int32_t k1 = k == 0 ? 0 : c[static_cast<size_t>(k)];
        if (boxMatches(s, k0, k1)) hit[static_cast<size_t>(k)] = 1;
      }
    }
    // The background is the opposite bit of a hit. Dark strokes become clear bits on set bytes,
    // light strokes set bits on clear bytes.
    std::fill(out.begin(), out.end(), whiteOnBlack ? 0 : 0xFF);
    for (int32_t k = 0; k < dw; ++k)
      if (hit[static_cast<size_t>(k)]) SetBufferBit(out.data(), k, whiteOnBlack);
    uint8_t* d = dest.GetScanLine(j);
    if (d) std::memcpy(d, out.data(), static_cast<size_t>(rowBytes));
    progress.Always(TruncI(100.0 / (dh + 0.5) * j));
  }
}

}  // namespace

TRVBaseBitmap& ResampleProject24(TRVBaseBitmap& source, TRVBaseBitmap& dest, bool whiteOnBlack, void* sender,
                                 const TRVProgressEvent& onProgress) {
  // A source of the wrong format returns dest untouched, without the switch to 1-bit.
  if (source.GetBitCount() != 24) return dest;
  ProjectPass(source, dest, whiteOnBlack, sender, onProgress, [whiteOnBlack](const uint8_t* s, int32_t c0, int32_t c1) {
    for (int32_t c = c0; c <= c1; ++c) {
      const uint8_t* p = s + 3 * static_cast<int64_t>(c);
      // A channel exactly 128 counts as neither dark nor light, and all three channels must agree.
      if (whiteOnBlack ? (p[0] > 128 && p[1] > 128 && p[2] > 128) : (p[0] < 128 && p[1] < 128 && p[2] < 128))
        return true;
    }
    return false;
  });
  return dest;
}

TRVBaseBitmap& ResampleProjectBW1(TRVBaseBitmap& source, TRVBaseBitmap& dest, bool whiteOnBlack, void* sender,
                                  const TRVProgressEvent& onProgress) {
  if (source.GetBitCount() != 1) return dest;
  ProjectPass(source, dest, whiteOnBlack, sender, onProgress, [whiteOnBlack](const uint8_t* s, int32_t c0, int32_t c1) {
    for (int32_t c = c0; c <= c1; ++c)
      if (GetBufferBit(s, c) == whiteOnBlack) return true;
    return false;
  });
  return dest;
}

// ---------------------------------------------------------------- area-weighted passes

double CubicInterpolate(int32_t pm1, int32_t p0, int32_t p1, int32_t p2, double hi, double lo, double t) {
  // inner and outer are the a = -1 cubic kernel for |u| < 1 and 1 <= |u| < 2. At t = 0 the weights
  // are 0, 1, 0, 0, so the result is exactly p0.
  auto inner = [](double u) { return u * u * u - 2.0 * u * u + 1.0; };
  auto outer = [](double u) { return -u * u * u + 5.0 * u * u - 8.0 * u + 4.0; };
  double v = outer(std::fabs(t + 1.0)) * pm1 + inner(std::fabs(t)) * p0 + inner(std::fabs(t - 1.0)) * p1 +
             outer(std::fabs(t - 2.0)) * p2;
  // The clamp is needed because the kernel's negative lobes can overshoot the sample range near
  // sharp edges. Note that hi comes before lo in the parameters.
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return v;
}

namespace {

// One segment of an axis cut at every source and destination pixel boundary.
struct Segment {
  double length;
  double param;       // where the segment ends inside its source pixel (1 at its far edge)
  int32_t srcIndex;   // source pixel the segment lies in (bounded to the source)
  int32_t dstIndex;   // destination pixel it belongs to (may equal the size for a last empty piece)
  bool endsOnSource;  // otherwise on a destination boundary
};

// Exactly srcSize + dstSize segments: every boundary of either grid ends one segment.
std::vector<Segment> CutAxis(int32_t srcSize, int32_t dstSize, double g) {
  std::vector<Segment> segs;
  segs.reserve(static_cast<size_t>(srcSize) + static_cast<size_t>(dstSize));
  int32_t sp = 0, dp = 0;
  double pos = 0.0;
  for (int64_t n = 0; n < static_cast<int64_t>(srcSize) + dstSize; ++n) {
    double b = sp + 1.0;
    double t = (dp + 1.0) * g;
    Segment s{};
    // Bounded because floating error can push sp past the last source pixel on the trailing
    // pieces.
    s.srcIndex = std::min(sp, srcSize - 1);
    s.dstIndex = dp;
    // The 0.0001 tolerance makes a destination boundary win over a near-coincident source
    // boundary. The source boundary then ends a zero-length segment next.
    if (b + 0.0001 >= t) {
      s.length = t - pos;
      // param is the end position within the source pixel: t = 1.5 with sp = 1 gives 0.5.
      s.param = t - sp;
      s.endsOnSource = false;
      pos = t;
      ++dp;
    } else {
      s.length = b - pos;
      s.param = 1.0;
      s.endsOnSource = true;
      pos = b;
      ++sp;
    }
    segs.push_back(s);
  }
  return segs;
}

template <class T>
void AreaInterp(TRVBaseBitmap& source, TRVBaseBitmap& dest, int32_t channels, bool bicubic, double maxValue,
                void* sender, const TRVProgressEvent& onProgress) {
  const int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  AccessScope readOnly(source, 1);
  ProgressReporter progress(sender, onProgress);
  const double gx = static_cast<double>(sw) / dw, gy = static_cast<double>(sh) / dh;
  // An axis interpolates only when it enlarges (g < 1). On reduction each segment takes its source
  // pixel's value as a box sample.
  const bool interpH = gx < 1.0, interpV = gy < 1.0;
  const std::vector<Segment> hsegs = CutAxis(sw, dw, gx);
  const std::vector<Segment> vsegs = CutAxis(sh, dh, gy);
  // Each destination pixel's segments cover gx * gy source units of area in total, so this turns
  // the accumulated sum into an average. With gx = gy = 2 it is 0.25.
  const double norm = 1.0 / (gx * gy);

  // Four source rows held as copies (a file-backed source keeps only one row valid).
  const size_t rowSamples = static_cast<size_t>(sw) * channels;
  struct Slot {
    int32_t row = -1;
    std::vector<T> data;
  };
  Slot slots[4];
  for (Slot& s : slots) s.data.assign(rowSamples, 0);
  // Returns a cached copy of `row`, or else loads it into a slot whose row is not among the four
  // needed now. Slots start at row -1, which is never needed, so the first loads always find a
  // free slot.
  auto fetch = [&](int32_t row, const int32_t (&needed)[4]) -> const T* {
    for (Slot& s : slots)
      if (s.row == row) return s.data.data();
    for (Slot& s : slots) {
      if (std::find(std::begin(needed), std::end(needed), s.row) != std::end(needed)) continue;
      const uint8_t* p = source.GetScanLine(row);
      if (p) std::memcpy(s.data.data(), p, rowSamples * sizeof(T));
      else std::fill(s.data.begin(), s.data.end(), T(0));
      s.row = row;
      return s.data.data();
    }
    return slots[0].data.data();
  };

  std::vector<double> acc(static_cast<size_t>(dw) * channels, 0.0);
  std::vector<T> out(static_cast<size_t>(dw) * channels);
  int32_t rowsDone = 0;
  for (const Segment& vs : vsegs) {
    if (DrawingStopped()) return;
    const int32_t sy = vs.srcIndex;
    // The four rows around sy are clamped at the image edges, so rows repeat there.
    const int32_t needed[4] = {std::max(sy - 1, 0), sy, std::min(sy + 1, sh - 1), std::min(sy + 2, sh - 1)};
    const T* rows[4];
    for (int i = 0; i < 4; ++i) rows[i] = fetch(needed[i], needed);
    const double e = vs.param;
    // Zero-length pieces and the trailing piece past the last destination row add nothing.
    if (vs.length != 0.0 && vs.dstIndex < dh) {
      for (const Segment& hs : hsegs) {
        if (hs.dstIndex >= dw || hs.length == 0.0) continue;
        const int32_t x = hs.srcIndex;
        const int32_t xl = std::max(x - 1, 0), xr = std::min(x + 1, sw - 1);
        // At the right edge xr2 falls back to xr.
        const int32_t xr2 = x + 2 < sw ? x + 2 : xr;
        const double p = hs.param;
        const double area = hs.length * vs.length;
        double* a = &acc[static_cast<size_t>(hs.dstIndex) * channels];
        for (int32_t c = 0; c < channels; ++c) {
          auto at = [&](int r, int32_t col) { return static_cast<int32_t>(rows[r][col * channels + c]); };
          double v;
          if (!interpH && !interpV) {
            v = at(1, x);
          } else if (!bicubic) {
            if (interpH && interpV)
              v = (1 - e) * ((1 - p) * at(1, x) + p * at(1, xr)) + e * ((1 - p) * at(2, x) + p * at(2, xr));
            else if (interpH)
              v = (1 - p) * at(1, x) + p * at(1, xr);
            else
              v = (1 - e) * at(1, x) + e * at(2, x);
          } else {
            if (interpH && interpV) {
              int32_t r4[4];
              for (int r = 0; r < 4; ++r)
                r4[r] = common::RoundInt(CubicInterpolate(at(r, xl), at(r, x), at(r, xr), at(r, xr2), maxValue, 0, p));
              v = CubicInterpolate(r4[0], r4[1], r4[2], r4[3], maxValue, 0, e);
            } else if (interpH) {
              v = CubicInterpolate(at(1, xl), at(1, x), at(1, xr), at(1, xr2), maxValue, 0, p);
            } else {
              v = CubicInterpolate(at(0, x), at(1, x), at(2, x), at(3, x), maxValue, 0, e);
            }
          }
          // Each sample is weighted by the area of its segment rectangle, so a destination pixel
          // averages everything it overlaps.
          a[c] += v * area;
        }
      }
    }
    // A vertical segment ending on a destination boundary completes one destination row, so rows
    // are emitted in order 0..dh-1. rowsDone < dh skips the trailing piece.
    if (!vs.endsOnSource && rowsDone < dh) {
      for (size_t i = 0; i < acc.size(); ++i) {
        int64_t v = common::Round(static_cast<long double>(acc[i] * norm));
        // Rounded values are clamped to 0..maxValue before being narrowed to T.
        out[i] = static_cast<T>(v < 0 ? 0 : (v > static_cast<int64_t>(maxValue) ? static_cast<int64_t>(maxValue) : v));
      }
      uint8_t* d = dest.GetScanLine(rowsDone);
      if (d) std::memcpy(d, out.data(), out.size() * sizeof(T));
      // The accumulator is cleared after each emitted row.
      std::fill(acc.begin(), acc.end(), 0.0);
      ++rowsDone;
      progress.Always(TruncI(static_cast<double>(rowsDone) / dh * 100.0));
    }
  }
}

}  // namespace

void ResampleAreaInterp8(TRVBaseBitmap& source, TRVBaseBitmap& dest, bool bicubic, void* sender,
                         const TRVProgressEvent& onProgress) {
  TRVPixelFormat f = source.GetPixelFormat();
  // The destination must already have the source's format; otherwise nothing is written. maxValue
  // 255 bounds both the cubic results and the output.
  if ((f != rv8g && f != rv24RGB) || dest.GetPixelFormat() != f) return;
  AreaInterp<uint8_t>(source, dest, f == rv24RGB ? 3 : 1, bicubic, 255.0, sender, onProgress);
}

void ResampleAreaInterp16(TRVBaseBitmap& source, TRVBaseBitmap& dest, bool bicubic, void* sender,
                          const TRVProgressEvent& onProgress) {
  TRVPixelFormat f = source.GetPixelFormat();
  // Same as the 8-bit pass, on 16-bit samples bounded by 65535; 48-bit RGB is handled as three
  // 16-bit channels.
  if ((f != rv16g && f != rv48RGB) || dest.GetPixelFormat() != f) return;
  AreaInterp<uint16_t>(source, dest, f == rv48RGB ? 3 : 1, bicubic, 65535.0, sender, onProgress);
}

}  // namespace rv
