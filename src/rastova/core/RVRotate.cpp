// Rotation by any angle (nearest pixel, bilinear, bicubic), exact quarter and half turns of
// every pixel format, flips and the EXIF orientation step.
#include "rastova/core/RVRotate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRectCopy.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

// Pi in long double, so that turning degrees into radians keeps extra precision before sin and cos
// are taken and narrowed to double.
constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Nearest integer, halves to the even neighbour, for values known to be small and finite.
inline int32_t NearestI(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// Whole bytes per pixel from the bit count. A bit count below 8 gives 0, which FlipBitmap checks
// for as its 1-bit case; 48-bit pixels give 6.
int32_t PixelBytes(TRVBitmap& b) { return b.GetBitCount() / 8; }

// The fixed sizes let each memcpy be a constant-length move. The default case copies any other
// width, and copies nothing for 0.
inline void CopyPixel(uint8_t* d, const uint8_t* s, int32_t n) {
  switch (n) {
    case 1:
      *d = *s;
      break;
    case 2:
      std::memcpy(d, s, 2);
      break;
    case 3:
      std::memcpy(d, s, 3);
      break;
    case 4:
      std::memcpy(d, s, 4);
      break;
    case 6:
      std::memcpy(d, s, 6);
      break;
    default:
      std::memcpy(d, s, static_cast<size_t>(n));
      break;
  }
}

// Holds every row of an image for the duration of a routine (file-backed images keep each
// held row mapped), releasing them at the end.
class HeldRows {
 public:
  // Each row is fetched once through GetLockedRow, so later indexing is a plain vector lookup.
  // scope_ is declared before rows_, so the access scope already exists when the rows are fetched.
  // Callers here pass mode 1 for rows they only read.
  HeldRows(TRVBitmap& b, uint8_t mode) : b_(b), scope_(b, mode) {
    const int32_t h = b.GetHeight();
    // A negative height leaves an empty list rather than a huge resize.
    rows_.resize(static_cast<size_t>(std::max(h, 0)));
    for (int32_t y = 0; y < h; ++y) rows_[static_cast<size_t>(y)] = b.GetLockedRow(y);
  }
  // The body runs while scope_ is still alive. Exceptions are swallowed because a destructor must
  // not throw.
  ~HeldRows() {
    try {
      b_.ReleaseFileRows();
    } catch (...) {
    }
  }
  // A copy would release the same file rows twice.
  HeldRows(const HeldRows&) = delete;
  HeldRows& operator=(const HeldRows&) = delete;
  uint8_t* operator[](int32_t y) const { return rows_[static_cast<size_t>(y)]; }

 private:
  TRVBitmap& b_;
  RowAccessScope scope_;
  std::vector<uint8_t*> rows_;
};

// Refuses dest == source, since allocating dest would discard the pixels it must read. A palette
// image gets the source palette so the copied indices keep their colours.
bool AllocateLike(TRVBitmap& dest, TRVBitmap& source, int32_t w, int32_t h) {
  if (&dest == &source) return false;
  dest.MemoryThreshold = source.MemoryThreshold;
  if (!dest.Allocate(w, h, source.GetPixelFormat())) return false;
  if (source.GetPixelFormat() == rv8p) source.CopyPaletteTo(&dest);
  return true;
}

enum class Turn { CCW, CW, Half };

// Exact turns of any pixel format.
void TurnExact(TRVBitmap& source, TRVBitmap& dest, Turn turn) {
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  const TRVPixelFormat f = source.GetPixelFormat();
  if (f == rvNone || source.IsEmpty()) return;
  // Quarter turns swap the sides, e.g. 640 x 480 becomes 480 x 640; a half turn keeps them.
  const int32_t dw = turn == Turn::Half ? w : h, dh = turn == Turn::Half ? h : w;
  if (!AllocateLike(dest, source, dw, dh)) return;
  // Every row of the source is held, because a quarter turn reads one pixel from each source row
  // for every destination row.
  HeldRows src(source, 1);
  RowAccessScope wo(dest, 2);
  const int32_t n = PixelBytes(source);
  for (int32_t dy = 0; dy < dh; ++dy) {
    uint8_t* d = dest.GetScanLine(dy);
    if (f == rv1g) {
      // Bits are only ORed in below, so the row starts cleared.
      std::memset(d, 0, static_cast<size_t>(dest.GetRowLen()));
      for (int32_t dx = 0; dx < dw; ++dx) {
        bool bit;
        if (turn == Turn::Half)
          bit = GetBufferBit(src[h - 1 - dy], w - 1 - dx);
        else if (turn == Turn::CCW)
          bit = GetBufferBit(src[dx], w - 1 - dy);  // (x, y) -> (y, W-1-x)
        else
          bit = GetBufferBit(src[h - 1 - dx], dy);  // (x, y) -> (H-1-y, x)
        // Pixels are packed with the first pixel in the high bit, e.g. dx = 10 sets mask 0x20 in
        // byte 1.
        if (bit) d[dx >> 3] |= static_cast<uint8_t>(0x80 >> (dx & 7));
      }
    } else if (turn == Turn::Half) {
      // A half turn reads source row h-1-dy backwards.
      const uint8_t* s = src[h - 1 - dy];
      for (int32_t dx = 0; dx < dw; ++dx) CopyPixel(d + int64_t(dx) * n, s + int64_t(w - 1 - dx) * n, n);
    } else if (turn == Turn::CCW) {
      // Counterclockwise: destination row dy is source column w-1-dy, read down the source rows 0
      // .. h-1. For a 4 x 2 source, destination (0,0) takes source (3,0), so the top-right corner
      // becomes the top-left.
      const int64_t sx = int64_t(w - 1 - dy) * n;
      for (int32_t dx = 0; dx < dw; ++dx) CopyPixel(d + int64_t(dx) * n, src[dx] + sx, n);
    } else {
      // Clockwise: destination row dy is source column dy, read from the bottom source row upward.
      const int64_t sx = int64_t(dy) * n;
      for (int32_t dx = 0; dx < dw; ++dx) CopyPixel(d + int64_t(dx) * n, src[h - 1 - dx] + sx, n);
    }
  }
  dest.ReleaseFileRows();
}

// ---------------------------------------------------------------- interpolation

// A source of one or three 8-bit channels with the rotation's 3-pixel border: bordered
// pixel (x, y) is the image's (x - 3, y - 3), and everything outside the image is background.
template <int N>
struct BorderedSource {
  const HeldRows* rows;
  int32_t w, h;
  // Three bytes even when N is 1, so At can return bg as a pixel of N bytes.
  uint8_t bg[3];
  inline const uint8_t* At(int32_t bx, int32_t by) const {
    // The unsigned casts reject negative coordinates too, since -1 becomes a huge value.
    const int32_t x = bx - 3, y = by - 3;
    if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(w) ||
        static_cast<uint32_t>(y) >= static_cast<uint32_t>(h))
      return bg;
    return (*rows)[y] + int64_t(x) * N;
  }
  // True when the whole box [bx0..bx1] x [by0..by1] lies on image pixels, so the samplers can read
  // rows directly without testing each pixel.
  inline bool Inside(int32_t bx0, int32_t by0, int32_t bx1, int32_t by1) const {
    return bx0 - 3 >= 0 && by0 - 3 >= 0 && bx1 - 3 < w && by1 - 3 < h;
  }
};

template <int N>
inline void SampleBilinear(const BorderedSource<N>& s, double x, double y, uint8_t* out) {
  const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);  // Trunc
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  const uint8_t *p00, *p10, *p01, *p11;
  // Fast path: the 2 x 2 neighbourhood lies in the image. Bordered row y0 is image row y0-3 and
  // row y0+1 is image row y0-2.
  if (s.Inside(x0, y0, x0 + 1, y0 + 1)) {
    p00 = (*s.rows)[y0 - 3] + int64_t(x0 - 3) * N;
    p10 = p00 + N;
    p01 = (*s.rows)[y0 - 2] + int64_t(x0 - 3) * N;
    p11 = p01 + N;
  } else {
    p00 = s.At(x0, y0);
    p10 = s.At(x0 + 1, y0);
    p01 = s.At(x0, y0 + 1);
    p11 = s.At(x0 + 1, y0 + 1);
  }
  for (int c = 0; c < N; ++c) {
    // A straight blend along x, e.g. p00 = 100, p10 = 200, fx = 0.25 gives 125.
    const double top = p00[c] + (p10[c] - p00[c]) * fx;
    const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
    // The blend is truncated toward zero, not rounded, then clamped into a byte.
    out[c] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(top + (bottom - top) * fy), 0, 255));
  }
}

// The four weights always sum to 1 and give {0, 1, 0, 0} at t = 0, so whole positions reproduce
// the pixel. At t = 0.5 they are -0.125, 0.625, 0.625, -0.125; the negative lobes can overshoot 0
// or 255.
inline void CubicWeights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = -t * (1 - t) * (1 - t);
  w[1] = 1 - 2 * t2 + t3;
  w[2] = t * (1 + t - t2);
  w[3] = t3 - t2;
}

template <int N>
inline void SampleBicubic(const BorderedSource<N>& s, double x, double y, uint8_t* out) {
  const int32_t x0 = static_cast<int32_t>(x), y0 = static_cast<int32_t>(y);  // Trunc
  double wx[4], wy[4];
  CubicWeights(x - x0, wx);
  CubicWeights(y - y0, wy);
  double acc[N] = {};
  // The 4 x 4 neighbourhood spans bordered x0-1 .. x0+2 and y0-1 .. y0+2.
  const bool inside = s.Inside(x0 - 1, y0 - 1, x0 + 2, y0 + 2);
  for (int j = 0; j < 4; ++j) {
    double row[N] = {};
    if (inside) {
      // Bordered (x0-1, y0-1+j) is image column x0-4 and image row y0-4+j.
      const uint8_t* p = (*s.rows)[y0 - 4 + j] + int64_t(x0 - 4) * N;
      for (int i = 0; i < 4; ++i, p += N)
        for (int c = 0; c < N; ++c) row[c] += p[c] * wx[i];
    } else {
      for (int i = 0; i < 4; ++i) {
        const uint8_t* p = s.At(x0 - 1 + i, y0 - 1 + j);
        for (int c = 0; c < N; ++c) row[c] += p[c] * wx[i];
      }
    }
    // Each row is weighted along x, then the four row results are weighted along y.
    for (int c = 0; c < N; ++c) acc[c] += row[c] * wy[j];
  }
  for (int c = 0; c < N; ++c) {
    // A negative overshoot comes back as its absolute value. The sum of 16 weighted bytes is
    // finite and small, so the conversion truncates safely.
    const int32_t v = static_cast<int32_t>(acc[c]);
    out[c] = static_cast<uint8_t>(std::min(v < 0 ? -v : v, 255));
  }
}

// The image gets a 3-pixel background border on every side. The bordered size is turned, each
// destination pixel is mapped back to a source position and sampled, and the result is trimmed by
// 3 on each side.
template <int N>
void RotateInterpolated(TRVBitmap& bitmap, const uint8_t* background, int32_t quality, void* sender,
                        const TRVProgressEvent& onProgress, double angle) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const long double a = static_cast<long double>(angle) * kPi / 180;
  const double sn = static_cast<double>(std::sin(a)), cs = static_cast<double>(std::cos(a));
  const int32_t bw = w + 6, bh = h + 6;
  // The bounding box of the bordered image's corners. For example, 100 x 100 at 45 degrees: bw =
  // bh = 106, nw = round(0.7071 * 105 * 2) = 148, and the trimmed fw = 142.
  const int32_t nw = common::RoundInt(std::fabs(sn) * (bh - 1) + std::fabs(cs) * (bw - 1));
  const int32_t nh = common::RoundInt(std::fabs(cs) * (bh - 1) + std::fabs(sn) * (bw - 1));
  const int32_t fw = nw - 6, fh = nh - 6;
  // Too thin a result leaves the bitmap unchanged.
  if (fw <= 0 || fh <= 0) return;
  TRVBitmap out;
  PlaceLike(out, bitmap);
  if (!AllocateLike(out, bitmap, fw, fh)) return;
  // The bands below write nothing for any other quality, so this fill is what stays.
  if (quality != 1 && quality != 2) {
    // No sampler for this quality: the picture becomes background rather than undefined memory.
    RowAccessScope wo(out, 2);
    for (int32_t y = 0; y < fh; ++y) {
      uint8_t* d = out.GetScanLine(y);
      for (int32_t i = 0; i < fw; ++i) std::memcpy(d + int64_t(i) * N, background, N);
    }
    out.ReleaseFileRows();
  }
  {
    HeldRows rows(bitmap, 1);
    BorderedSource<N> src{
        &rows, w, h, {background[0], N > 1 ? background[1] : uint8_t(0), N > 2 ? background[2] : uint8_t(0)}};
    const double cx = (bw - 1) / 2.0, cy = (bh - 1) / 2.0;
    const double cxd = (nw - 1) / 2.0, cyd = (nh - 1) / 2.0;
    // The column part of the inverse map, precomputed once per column. Each row adds (-dy*sn,
    // dy*cs). The +3 puts back the border trimmed from the destination.
    std::vector<double> colX(static_cast<size_t>(fw)), colY(static_cast<size_t>(fw));
    for (int32_t i = 0; i < fw; ++i) {
      colX[static_cast<size_t>(i)] = (i + 3 - cxd) * cs + cx;
      colY[static_cast<size_t>(i)] = (i + 3 - cxd) * sn + cy;
    }
    // Writes rows from .. to-1. The percentage covers the band's own rows, e.g. band 0 .. 50 at y
    // = 25 reports 50.
    auto runRows = [&](int32_t from, int32_t to, bool report) {
      for (int32_t y = from; y < to; ++y) {
        uint8_t* d = out.GetScanLine(y);
        const double dy = y + 3 - cyd;
        const double ox = -dy * sn, oy = dy * cs;
        if (quality == 1) {
          for (int32_t i = 0; i < fw; ++i)
            SampleBilinear<N>(src, colX[static_cast<size_t>(i)] + ox, colY[static_cast<size_t>(i)] + oy,
                              d + int64_t(i) * N);
        } else if (quality == 2) {
          for (int32_t i = 0; i < fw; ++i)
            SampleBicubic<N>(src, colX[static_cast<size_t>(i)] + ox, colY[static_cast<size_t>(i)] + oy,
                             d + int64_t(i) * N);
        }
        // The calling thread's band stands for the whole when bands run side by side.
        if (report && onProgress)
          onProgress(sender, static_cast<int32_t>(int64_t(y - from) * 100 / (to - from)));
      }
    };
    // Bands of rows on worker threads when both images keep their rows in memory (a block, or a
    // platform bitmap), where reading a row maps nothing.
    const int64_t work = int64_t(fw) * fh;
    // At most 8 threads, fewer on smaller processors.
    const int32_t threads = std::min<int32_t>(GetProcessorCoreCount(), 8);
    const auto rowsInMemory = [](TRVBitmap& b) { return b.GetLocation() == rvInMemory || b.GetLocation() == rvTBitmap; };
    // Bands start at 1 << 18 = 262144 output pixels, e.g. 512 x 512.
    if (work >= (1 << 18) && threads > 1 && rowsInMemory(bitmap) && rowsInMemory(out)) {
      TRVThreadPool pool;
      // Bands are rounded up, e.g. fh = 10 with 8 threads gives bands of 2. Starts 10, 12 and 14
      // fall outside, and the from < to test skips them.
      const int32_t band = (fh + threads - 1) / threads;
      for (int32_t t = 1; t < threads; ++t) {
        const int32_t from = t * band, to = std::min(fh, from + band);
        if (from < to) pool.Add([&runRows, from, to] { runRows(from, to, false); });
      }
      // The calling thread runs band 0 itself, and only that band reports progress.
      runRows(0, std::min(band, fh), true);
      // The workers hold runRows and src by reference, so the wait must end before they go out of
      // scope.
      pool.WaitAll();
    } else {
      runRows(0, fh, true);
    }
  }
  out.ReleaseFileRows();
  TakeImage(bitmap, out);
}

}  // namespace

// ---------------------------------------------------------------- public routines

bool IsMultipleOf90(double angle) {
  // NaN and infinities are never multiples.
  if (!std::isfinite(angle)) return false;
  if (common::Frac(angle) != 0) return false;
  // e.g. -270 and 450 count, 45.5 and 45 do not.
  return common::Trunc(angle) % 90 == 0;
}

void Rotate90CW(TRVBitmap& source, TRVBitmap& dest) { TurnExact(source, dest, Turn::CW); }
void Rotate90CCW(TRVBitmap& source, TRVBitmap& dest) { TurnExact(source, dest, Turn::CCW); }
void Rotate180(TRVBitmap& source, TRVBitmap& dest) { TurnExact(source, dest, Turn::Half); }

// Any other bit count leaves dest untouched.
void Rotate90CW24(TRVBitmap& source, TRVBitmap& dest) {
  if (source.GetBitCount() == 24) TurnExact(source, dest, Turn::CW);
}
void Rotate90CCW24(TRVBitmap& source, TRVBitmap& dest) {
  if (source.GetBitCount() == 24) TurnExact(source, dest, Turn::CCW);
}
void Rotate90CW8(TRVBitmap& source, TRVBitmap& dest) {
  if (source.GetBitCount() == 8) TurnExact(source, dest, Turn::CW);
}
void Rotate90CCW8(TRVBitmap& source, TRVBitmap& dest) {
  if (source.GetBitCount() == 8) TurnExact(source, dest, Turn::CCW);
}

namespace {

// The size of a w x h picture turned by an angle (any but whole multiples of 90 degrees): its
// bounding box, each side rounded.
void TurnedSize(int32_t w, int32_t h, double angle, int32_t& dw, int32_t& dh) {
  const long double a = static_cast<long double>(angle) * kPi / 180;
  const double sn = static_cast<double>(std::sin(a)), cs = static_cast<double>(std::cos(a));
  // Uses the full sides, unlike RotateInterpolated's bordered w-1. For example, 200 x 100 at 30
  // degrees gives round(50 + 173.2) = 223 by round(86.6 + 100) = 187.
  dw = common::RoundInt(std::fabs(sn * h) + std::fabs(cs * w));
  dh = common::RoundInt(std::fabs(cs * h) + std::fabs(sn * w));
}

// The window (x0, y0, dest's size) of the source turned by an angle (not a whole multiple of 90
// degrees) into a picture of dw x dh, nearest pixel, about the centres of both; dest is allocated
// and filled with the background first.
void TurnWindow(TRVBitmap& source, TRVBitmap& dest, double background, void* sender,
                const TRVProgressEvent& onProgress, double angle, int32_t dw, int32_t dh, int32_t x0,
                int32_t y0) {
  const int32_t w = source.GetWidth(), h = source.GetHeight();
  const int32_t ww = dest.GetWidth(), wh = dest.GetHeight();
  const long double a = static_cast<long double>(angle) * kPi / 180;
  const double sn = static_cast<double>(std::sin(a)), cs = static_cast<double>(std::cos(a));
  const bool bits = source.GetPixelFormat() == rv1g;
  // A 1-bit destination starts at 0 because its bits are only ORed in; the background value is not
  // used for it.
  dest.Fill(bits ? 0.0 : background);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0, cxd = (dw - 1) / 2.0, cyd = (dh - 1) / 2.0;
  // Only the part of the window on the turned picture's box takes source pixels: beyond it a
  // rounded sample may still fall on the source, and far from it the coordinates leave int32.
  const auto onBox = [](int32_t origin, int32_t size, int32_t box, int32_t& from, int32_t& to) {
    from = static_cast<int32_t>(std::clamp<int64_t>(-int64_t(origin), 0, size));
    to = static_cast<int32_t>(std::clamp<int64_t>(int64_t(box) - origin, from, size));
  };
  int32_t colFrom = 0, colTo = 0, rowFrom = 0, rowTo = 0;
  onBox(x0, ww, dw, colFrom, colTo);
  onBox(y0, wh, dh, rowFrom, rowTo);
  // Column and row parts of the map are rounded separately and then added, so a position is the
  // sum of two nearest integers.
  std::vector<int64_t> sx(static_cast<size_t>(ww)), sy(static_cast<size_t>(ww));
  for (int32_t i = colFrom; i < colTo; ++i) {
    sx[static_cast<size_t>(i)] = NearestI((double(x0) + i - cxd) * cs + cx);
    sy[static_cast<size_t>(i)] = NearestI((double(x0) + i - cxd) * sn + cy);
  }
  const int32_t n = PixelBytes(source);
  HeldRows src(source, 1);
  RowAccessScope rw(dest, 3);
  // When DrawingStopped turns true, the rows not yet done keep the background.
  for (int32_t y = rowFrom; y < rowTo && !DrawingStopped(); ++y) {
    const int64_t ds = NearestI((double(y0) + y - cyd) * sn), dc = NearestI((double(y0) + y - cyd) * cs);
    uint8_t* d = dest.GetScanLine(y);
    for (int32_t i = colFrom; i < colTo; ++i) {
      const int64_t xs = sx[static_cast<size_t>(i)] - ds, ys = sy[static_cast<size_t>(i)] + dc;
      // Positions off the source keep the background.
      if (xs < 0 || xs >= w || ys < 0 || ys >= h) continue;
      const int32_t px = static_cast<int32_t>(xs), py = static_cast<int32_t>(ys);
      if (bits) {
        if (GetBufferBit(src[py], px)) d[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
      } else {
        CopyPixel(d + int64_t(i) * n, src[py] + int64_t(px) * n, n);
      }
    }
    // rowTo > rowFrom inside the loop, so the division never sees zero.
    if (onProgress) onProgress(sender, static_cast<int32_t>(int64_t(y - rowFrom) * 100 / (rowTo - rowFrom)));
  }
  dest.ReleaseFileRows();
  dest.Full = false;
}

}  // namespace

void RotatedBitmapSize(int32_t w, int32_t h, double angle, int32_t& dw, int32_t& dh) {
  // Zero is the answer for empty sizes and non-finite angles.
  dw = dh = 0;
  if (w <= 0 || h <= 0 || !std::isfinite(angle)) return;
  if (IsMultipleOf90(angle)) {
    // 90, 270, -90 and 450 swap the sides; 180 and 360 keep them.
    const bool quarter = common::Trunc(angle) % 180 != 0;
    dw = quarter ? h : w;
    dh = quarter ? w : h;
    return;
  }
  TurnedSize(w, h, angle, dw, dh);
}

void RotateBitmapTo(TRVBitmap& source, TRVBitmap& dest, double background, void* sender,
                    const TRVProgressEvent& onProgress, double angle) {
  if (&source == &dest || source.IsEmpty() || source.GetPixelFormat() == rvNone || !std::isfinite(angle))
    return;
  if (IsMultipleOf90(angle)) {
    // The remainder keeps the sign of the angle, e.g. -90 % 360 = -90 and 450 % 360 = 90. Positive
    // quarter angles turn counterclockwise.
    switch (common::Trunc(angle) % 360) {
      case 90:
      case -270:
        TurnExact(source, dest, Turn::CCW);
        break;
      case 180:
      case -180:
        TurnExact(source, dest, Turn::Half);
        break;
      case 270:
      case -90:
        TurnExact(source, dest, Turn::CW);
        break;
      default:
        // Whole turns, e.g. 0 or 720, give a copy of the source.
        dest.Assign(&source);
        break;
    }
    return;
  }
  int32_t dw = 0, dh = 0;
  TurnedSize(source.GetWidth(), source.GetHeight(), angle, dw, dh);
  if (dw <= 0 || dh <= 0) return;
  if (!AllocateLike(dest, source, dw, dh)) return;
  // The window is the whole box, at 0, 0.
  TurnWindow(source, dest, background, sender, onProgress, angle, dw, dh, 0, 0);
}

void RotateBitmapWindowTo(TRVBitmap& source, TRVBitmap& dest, double background, double angle, int32_t X,
                          int32_t Y, int32_t W, int32_t H) {
  if (&source == &dest || source.IsEmpty() || source.GetPixelFormat() == rvNone || !std::isfinite(angle) ||
      W <= 0 || H <= 0)
    return;
  if (IsMultipleOf90(angle)) {
    // An exact turn is as large as the source: made whole, then cut.
    TRVBitmap whole;
    // The full turned picture, from which the window is then cut.
    RotateBitmapTo(source, whole, background, nullptr, TRVProgressEvent(), angle);
    if (!AllocateLike(dest, source, W, H)) return;
    dest.Fill(source.GetPixelFormat() == rv1g ? 0.0 : background);
    // The window is clipped to the turned picture. For example, X = -5, W = 20 on a width of 10
    // copies columns 0 .. 9 to dest columns 5 .. 14.
    const int64_t x1 = std::max<int64_t>(X, 0), y1 = std::max<int64_t>(Y, 0);
    const int64_t x2 = std::min<int64_t>(int64_t(X) + W, whole.GetWidth());
    const int64_t y2 = std::min<int64_t>(int64_t(Y) + H, whole.GetHeight());
    if (x1 < x2 && y1 < y2)
      CopyRectTo(whole, dest, int32_t(x1), int32_t(y1), int32_t(x1 - X), int32_t(y1 - Y), int32_t(x2 - x1),
                 int32_t(y2 - y1));
    dest.Full = false;
    return;
  }
  int32_t dw = 0, dh = 0;
  TurnedSize(source.GetWidth(), source.GetHeight(), angle, dw, dh);
  if (dw <= 0 || dh <= 0) return;
  // dest is only W x H; TurnWindow places it at X, Y inside the dw x dh box.
  if (!AllocateLike(dest, source, W, H)) return;
  TurnWindow(source, dest, background, nullptr, TRVProgressEvent(), angle, dw, dh, X, Y);
}

void RotateBitmapNearest(TRVBitmap& bitmap, double background, void* sender,
                         const TRVProgressEvent& onProgress, double angle) {
  if (bitmap.IsEmpty()) return;
  TRVBitmap turned;
  PlaceLike(turned, bitmap);
  RotateBitmapTo(bitmap, turned, background, sender, onProgress, angle);
  // When RotateBitmapTo returned early, the bitmap is left as it was.
  if (turned.IsEmpty()) return;
  turned.ReplaceAlphaBitmap(nullptr);  // an exact copy carries the alpha channel; it stays the bitmap's own
  TakeImage(bitmap, turned);
}

void RotateInterpolated24(TRVBitmap& bitmap, TColor background, int32_t quality, void* sender,
                          const TRVProgressEvent& onProgress, double angle) {
  if (bitmap.GetPixelFormat() != rv24RGB || bitmap.IsEmpty() || !std::isfinite(angle)) return;
  const TRGB bg = ColorToTRGB(background);
  // The background is laid out as b, g, r, the same order as the BGR fields of the TRGB.
  const uint8_t bytes[3] = {bg.b, bg.g, bg.r};
  RotateInterpolated<3>(bitmap, bytes, quality, sender, onProgress, angle);
}

void RotateInterpolatedGray(TRVBitmap& bitmap, uint8_t background, int32_t quality, double angle) {
  const TRVPixelFormat f = bitmap.GetPixelFormat();
  if ((f != rv8g && f != rv8p) || bitmap.IsEmpty() || !std::isfinite(angle)) return;
  RotateInterpolated<1>(bitmap, &background, quality, nullptr, TRVProgressEvent(), angle);
}

// Direction 0 mirrors each row, 1 swaps rows top to bottom. Other values change only the alpha
// channel's recursion, which also does nothing.
void FlipBitmap(TRVBitmap& bitmap, int32_t direction) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (bitmap.IsEmpty() || bitmap.GetPixelFormat() == rvNone) return;
  const int32_t n = PixelBytes(bitmap);
  {
    RowAccessScope rw(bitmap, 3);
    if (direction == 0) {
      // Holds one pixel, or a 1-bit row reversed.
      std::vector<uint8_t> tmp(static_cast<size_t>(bitmap.GetRowLen()) + 1);
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* r = bitmap.GetScanLine(y);
        if (n == 0) {
          // Reverse the bytes and the bits of each, then shift the run back to bit 0.
          const int32_t bytes = (w + 7) / 8;
          for (int32_t i = 0; i < bytes; ++i) {
            uint8_t b = r[bytes - 1 - i];
            ReverseBitsInByte(b);
            tmp[static_cast<size_t>(i)] = b;
          }
          CopyBitBlock(tmp.data(), r, bytes * 8 - w, 0, w);
        } else {
          // Swaps pixels pairwise from both ends; for an odd width the middle pixel stays put.
          for (int32_t i = 0, j = w - 1; i < j; ++i, --j) {
            std::memcpy(tmp.data(), r + int64_t(i) * n, static_cast<size_t>(n));
            std::memcpy(r + int64_t(i) * n, r + int64_t(j) * n, static_cast<size_t>(n));
            std::memcpy(r + int64_t(j) * n, tmp.data(), static_cast<size_t>(n));
          }
        }
      }
    } else if (direction == 1) {
      const size_t len = static_cast<size_t>(bitmap.GetRowLen());
      std::vector<uint8_t> tmp(len);
      // Two rows are held at once, each locked and released in pairs, so file-backed images never
      // need the whole image mapped.
      for (int32_t y = 0, z = h - 1; y < z; ++y, --z) {
        uint8_t* a = bitmap.GetLockedRow(y);
        uint8_t* b = bitmap.GetLockedRow(z);
        std::memcpy(tmp.data(), a, len);
        std::memcpy(a, b, len);
        std::memcpy(b, tmp.data(), len);
        bitmap.ReleaseLockedRow(z);
        bitmap.ReleaseLockedRow(y);
      }
    }
    bitmap.ReleaseFileRows();
  }
  // The alpha channel gets the same flip, so it stays aligned with the pixels.
  if (bitmap.HasAlphaBitmap()) FlipBitmap(*bitmap.AlphaBitmap(), direction);
}

void ApplyEXIFOrientation(TRVBitmap& bitmap, int32_t orientation) {
  // Orientation 1 and values outside 2 .. 8 change nothing.
  if (orientation < 2 || orientation > 8 || bitmap.IsEmpty()) return;
  // Quarter turns of the image and of its alpha channel.
  auto turn = [&bitmap](bool clockwise) { RotateBitmap(bitmap, false, {}, nullptr, TRGB{}, clockwise ? -90 : 90); };
  switch (orientation) {
    case 2:
      FlipBitmap(bitmap, 0);
      break;
    case 3:
      // Flipping both ways equals a half turn.
      FlipBitmap(bitmap, 1);
      FlipBitmap(bitmap, 0);
      break;
    case 4:
      FlipBitmap(bitmap, 1);
      break;
    case 5:  // transpose: (x, y) -> (y, x)
      turn(true);
      FlipBitmap(bitmap, 0);
      break;
    case 6:
      turn(true);
      break;
    case 7:  // transverse: (x, y) -> (H - 1 - y, W - 1 - x)
      turn(false);
      FlipBitmap(bitmap, 0);
      break;
    case 8:
      turn(false);
      break;
    default:
      break;
  }
}

}  // namespace rv
