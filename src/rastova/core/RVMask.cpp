/*
 * Holds a 1-bit or 8-bit mask whose rows are stored from the end of the buffer (row y at offset
 * (height - y - 1) * rowLen), together with a box (Left, Top, Right, Bottom) around its set pixels
 * and a Full flag for a mask with every pixel set. Pixels are written singly, by spans, or by
 * scan-converting point lists. Translate moves the box's contents. Three drawing paths
 * (DrawSelectionBorder, ShadeUnselectedArea, and StretchPart itself) first stretch the part they
 * need into the cached stretch_ buffer through StretchPart and StretchMaskRows, then read it with
 * StretchSelected or StretchRow, so a part must be prepared before it is read. CopyBitmap copies a
 * source bitmap's pixels and alpha through the mask.
 */
#include "rastova/core/RVMask.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVPlatformBitmap.h"

namespace rv {

// ---------------------------------------------------------------- storage

void TRVMask::FreeBits() {
  // The stretch cache is dropped with the bits, so the next PrepareStretch asking for a non-empty
  // part allocates anew.
  stretch_.clear();
  stretchW_ = stretchH_ = stretchRowLen_ = 0;
  bits_.clear();
  // clear alone would keep the capacity; shrink_to_fit hands the memory of a large mask back.
  bits_.shrink_to_fit();
  width_ = height_ = bitsPerPixel_ = rowLen_ = 0;
}

// A non-positive size or a depth other than 1 or 8 leaves the mask with no storage and every
// dimension zero; otherwise every byte, padding included, starts at zero. Either way the box is
// emptied and Full is cleared.
void TRVMask::AllocateBits(int32_t width, int32_t height, int32_t bitsPerPixel) {
  FreeBits();
  if (width > 0 && height > 0 && (bitsPerPixel == 1 || bitsPerPixel == 8)) {
    int64_t rowLen = AlignedRowLength64(width, bitsPerPixel, 32);
    bits_.assign(static_cast<size_t>(rowLen * height), 0);
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    rowLen_ = static_cast<int32_t>(rowLen);
  }
  EmptyBox();
  Full = false;
}

// Only pulls each side into the pixel grid and never checks Left <= Right, so it is called after a
// real pixel grew the box or after an IsEmpty test.
void TRVMask::ClampBox() {
  Left = std::max(Left, 0);
  Top = std::max(Top, 0);
  Right = std::min(Right, width_ - 1);
  Bottom = std::min(Bottom, height_ - 1);
}

// The depth is kept; a mask with no storage (depth 0) is left alone. Top rows and left bytes
// survive, and whatever the new size adds is zero.
void TRVMask::Resize(int32_t newWidth, int32_t newHeight) {
  if (newWidth < 0 || newHeight < 0 || bitsPerPixel_ == 0) return;
  int64_t newRowLen = AlignedRowLength64(newWidth, bitsPerPixel_, 32);
  std::vector<uint8_t> bits(static_cast<size_t>(newRowLen * newHeight), 0);
  int32_t rows = std::min(height_, newHeight);
  size_t n = static_cast<size_t>(std::min<int64_t>(rowLen_, newRowLen));
  // Row r from the top moves from old offset height_ - r - 1 to new offset newHeight - r - 1.
  // Shrinking from 4 rows to 2 copies offset 3 to 1 and offset 2 to 0, so the top two rows are
  // kept.
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(bits.data() + newRowLen * (newHeight - r - 1), bits_.data() + int64_t(rowLen_) * (height_ - r - 1), n);
  bits_ = std::move(bits);
  width_ = newWidth;
  height_ = newHeight;
  rowLen_ = static_cast<int32_t>(newRowLen);
  if (!IsEmpty()) {
    // Every side of a non-empty box stays inside the mask (a one-column box too).
    Left = std::min(Left, newWidth - 1);
    Top = std::min(Top, newHeight - 1);
    Right = std::min(Right, newWidth - 1);
    Bottom = std::min(Bottom, newHeight - 1);
  }
}

// ---------------------------------------------------------------- pixels

void TRVMask::SetPixel(int32_t x, int32_t y, int32_t value) {
  // Writes outside the mask are dropped without touching the box or Full.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Only a set pixel grows the box, and clearing one never shrinks it, so the box is an outer
  // bound until RecomputeBounds tightens it.
  if (value != 0) {
    Left = std::min(Left, x);
    Right = std::max(Right, x);
    Top = std::min(Top, y);
    Bottom = std::max(Bottom, y);
    ClampBox();
  }
  uint8_t* row = GetScanLine(y);
  if (bitsPerPixel_ == 1) {
    if (value != 0) {
      // Pixel x is bit 7 - (x & 7) of byte x >> 3, leftmost pixel in the top bit. For x = 10 that
      // is byte 1, mask 0x20.
      row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    } else {
      row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      // Clearing a bit ends fullness; setting one never makes the mask full, which is left to
      // CheckFull.
      Full = false;
    }
  } else {
    // Only the low byte is stored, and fullness survives only a 255.
    row[x] = static_cast<uint8_t>(value);
    if (Full && (value & 0xFF) != 255) Full = false;
  }
}

// At 1 bit the masked bit itself is returned, 0x20 for x = 10, not 1. Callers test for non-zero,
// and a pixel outside the mask reads as 0.
int32_t TRVMask::GetPixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = bits_.data() + static_cast<int64_t>(rowLen_) * (height_ - y - 1);
  if (bitsPerPixel_ == 1) return row[x >> 3] & (0x80 >> (x & 7));
  return row[x];
}

// Returns the count of pixels written. Columns are clipped to the width, but a row outside the
// mask is pulled onto the first or last row rather than rejected. The box is not grown here;
// AddPolygon does that from its points.
int32_t TRVMask::DrawHorizontalSpan(int32_t value, int32_t x1, int32_t y, int32_t x2) {
  if (bits_.empty()) return 0;
  if (x1 < 0) x1 = 0;
  if (x2 >= width_) x2 = width_ - 1;
  if (y < 0) y = 0;
  if (y >= height_) y = height_ - 1;
  if (x2 < x1) return 0;
  uint8_t* row = GetScanLine(y);
  if (bitsPerPixel_ == 1) {
    // At 1 bit only a value of exactly 1 sets pixels; any other value, 255 included, clears them.
    bool set = value == 1;
    if (!set) Full = false;
    for (int32_t x = x1; x <= x2; ++x) {
      if (set) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      else row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
    }
  } else {
    if (Full && (value & 0xFF) != 255) Full = false;
    std::memset(row + x1, value & 0xFF, static_cast<size_t>(x2 - x1 + 1));
  }
  return x2 - x1 + 1;
}

// Every byte is written, row padding too. The box is left as it was, and Clear empties it after
// zeroing.
void TRVMask::Fill(int32_t value) {
  std::fill(bits_.begin(), bits_.end(), static_cast<uint8_t>(value));
  Full = (value & 0xFF) == 255;
}

void TRVMask::Clear() {
  Fill(0);
  EmptyBox();
}

void TRVMask::RecomputeBounds() {
  EmptyBox();
  if (bits_.empty()) return;
  // Each row's first and last set pixel, found from its bytes: a selection restored on a layer of
  // millions of pixels asked for each pixel in turn. A 1-bit row's last byte counts only the
  // bits within the width.
  const int32_t bytes = bitsPerPixel_ == 1 ? (width_ + 7) / 8 : width_;
  // Padding bits beyond the width are masked off in a row's last byte. At width 10 there are 2
  // bytes and lastBits is 0xFF << 6, which is 0xC0 as a byte. At width 16 it is 0xFF.
  const uint8_t lastBits = bitsPerPixel_ == 1 ? static_cast<uint8_t>(0xFF << (bytes * 8 - width_)) : 0xFF;
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* row = GetScanLine(y);
    // The last byte is read through lastBits so stray padding bits never count as pixels.
    const auto at = [&](int32_t i) { return i == bytes - 1 ? uint8_t(row[i] & lastBits) : row[i]; };
    int32_t first = 0;
    while (first < bytes && at(first) == 0) ++first;
    if (first == bytes) continue;
    int32_t last = bytes - 1;
    while (at(last) == 0) --last;
    int32_t x0 = first, x1 = last;
    if (bitsPerPixel_ == 1) {
      // Bytes become columns by bit position. A first byte 1 holding 0x20 gives x0 = 8 + 2 = 10; a
      // last byte 1 holding 0x04 gives x1 = 8 + 7 - 2 = 13.
      x0 = first * 8 + std::countl_zero(at(first));
      x1 = last * 8 + 7 - std::countr_zero(at(last));
    }
    Left = std::min(Left, x0);
    Right = std::max(Right, x1);
    Top = std::min(Top, y);
    Bottom = std::max(Bottom, y);
  }
  // Clamped only when a pixel was found, so an empty box keeps whatever EmptyBox set.
  if (!IsEmpty()) ClampBox();
}

void TRVMask::CheckFull() {
  // A mask with no storage counts as full.
  if (width_ == 0 || height_ == 0 || bits_.empty()) {
    Full = true;
    return;
  }
  for (int32_t y = 0; y < height_; ++y) {
    const uint8_t* row = GetScanLine(y);
    if (bitsPerPixel_ == 1) {
      // Whole bytes are compared with 0xFF and the rest bit by bit, which skips the padding. At
      // width 10 byte 0 is compared whole, then pixels 8 and 9 one by one. The scan stops at the
      // first unset pixel.
      int32_t whole = width_ / 8;
      for (int32_t i = 0; i < whole; ++i)
        if (row[i] != 0xFF) {
          Full = false;
          return;
        }
      for (int32_t x = whole * 8; x < width_; ++x)
        if (!(row[x >> 3] & (0x80 >> (x & 7)))) {
          Full = false;
          return;
        }
    } else {
      for (int32_t x = 0; x < width_; ++x)
        if (row[x] != 255) {
          Full = false;
          return;
        }
    }
  }
  Full = true;
}

// ---------------------------------------------------------------- polygons

void TRVMask::AddPolygons(int32_t value, const TRVPoint* points, int32_t count) {
  // Entries whose x is kPolygonSeparator split the list into polygons, and runs with no points
  // (two separators in a row) are skipped. Fullness is rechecked once, over the whole mask, after
  // all of them.
  int32_t start = 0;
  for (int32_t i = 0; i <= count; ++i) {
    if (i == count || points[i].x == kPolygonSeparator) {
      if (i > start) AddPolygon(value, points + start, i - start);
      start = i + 1;
    }
  }
  CheckFull();
}

namespace {

// x1, y1 is the upper end and y2 the lower end, whose row is not scanned. dy is always positive,
// because AddPolygon skips horizontal edges and orients the rest downward.
struct Edge {
  int64_t x1, y1, y2, dx, dy;
  int64_t XAt(int64_t y) const {
    // The incremental stepping of the scan converter in closed form: the error term of the
    // stepping keeps x within half a pixel of the exact crossing, rounding as it does.
    if (dx == 0) return x1;
    // For dx > 0 this is x1 + ceil((2dx(y - y1) - dy) / 2dy), and for dx < 0 the floor form with +
    // dy. The 128-bit product keeps 2dx(y - y1) from overflowing when spans of 32-bit points
    // multiply. For the edge (0,0)-(3,2) at y = 1: num = 6 - 2 = 4 and d2 = 4, so x = 1 for an
    // exact crossing of 1.5.
    __int128 t = static_cast<__int128>(2 * dx) * (y - y1);
    __int128 d2 = 2 * static_cast<__int128>(dy);
    if (dx > 0) {
      __int128 num = t - dy;  // ceil(num / d2)
      // Integer division truncates toward zero, so ceiling needs (num + d2 - 1) / d2 for num >= 0,
      // while a negative num already truncates upward. The edge above at y = 0 gives num = -2, so
      // q = 0.
      __int128 q = num >= 0 ? (num + d2 - 1) / d2 : -((-num) / d2);
      return x1 + static_cast<int64_t>(q);
    }
    __int128 num = t + dy;  // floor(num / d2)
    // The mirror case: truncation is already the floor for num >= 0, and a negative num needs the
    // rounded-up magnitude.
    __int128 q = num >= 0 ? num / d2 : -((-num + d2 - 1) / d2);
    return x1 + static_cast<int64_t>(q);
  }
};

// Bytes p[0 .. n - 1] (n is 1 or 8) of a 1-bit row as the top bits of a word, the leftmost
// pixel on top.
inline uint64_t RowBits(const uint8_t* p, int n) {
  // At n = 8, eight bytes are read, so the caller must ensure p[7] lies in the buffer. The byte
  // swap on little-endian hosts puts p[0] in the top bits.
  if (n == 1) return uint64_t(p[0]) << 56;
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Joins the border pixels of a row, met left to right, into runs for the painter.
class TBorderRuns {
 public:
  explicit TBorderRuns(TRVMaskPainter& painter) : painter_(painter) {}
  // Row y; column c lies at xDst + c and has colour colours[c - firstCol].
  void Start(int64_t y, int64_t xDst, int64_t firstCol, const TRGB* colours) {
    y_ = y;
    xDst_ = xDst;
    firstCol_ = firstCol;
    colours_ = colours;
    // -1 marks no pending run; columns are never negative, so no real run starts at -1.
    start_ = end_ = -1;
  }
  // Columns c0 .. c1 - 1, right of every column added before.
  void Add(int64_t c0, int64_t c1) {
    // A run starting where the last one ended extends it. Add(3,5) then Add(5,6) make one run
    // 3..6, and a following Add(8,9) flushes 3..6 as a run of 3.
    if (c0 != end_) {
      Flush();
      start_ = c0;
    }
    end_ = c1;
  }
  void Flush() {
    // The colours handed on begin at the run's own first column, so the painter reads colours[c -
    // firstCol] for each of its pixels.
    if (end_ > start_)
      painter_.PaintRun(static_cast<int32_t>(xDst_ + start_), static_cast<int32_t>(y_),
                        static_cast<int32_t>(end_ - start_), colours_ + (start_ - firstCol_));
    start_ = end_ = -1;
  }

 private:
  // Held by reference, so the painter must outlive the runs.
  TRVMaskPainter& painter_;
  const TRGB* colours_ = nullptr;
  int64_t y_ = 0, xDst_ = 0, firstCol_ = 0, start_ = -1, end_ = -1;
};
}  // namespace

// Scan conversion by edge table and even-odd pairing. Rows run from the lowest y to the highest y
// minus one, and each span covers the left edge's column up to one before the right edge's. The
// square (0,0),(4,0),(4,4),(0,4) fills rows 0..3 and columns 0..3, 16 pixels.
void TRVMask::AddPolygon(int32_t value, const TRVPoint* points, int32_t n) {
  if (n <= 0 || bits_.empty()) return;
  int64_t minY = std::numeric_limits<int64_t>::max(), maxY = std::numeric_limits<int64_t>::min();
  for (int32_t i = 0; i < n; ++i) {
    minY = std::min<int64_t>(minY, points[i].y);
    maxY = std::max<int64_t>(maxY, points[i].y);
  }
  // Only the rows inside the mask are scanned; edges that start above it enter at row 0.
  int64_t first = std::max<int64_t>(minY, 0), last = std::min<int64_t>(maxY - 1, height_ - 1);
  int64_t total = 0;
  if (first <= last) {
    // One bucket per scanned row, holding the edges that enter on it.
    std::vector<std::vector<Edge>> buckets(static_cast<size_t>(last - first + 1));
    for (int32_t i = 0; i < n; ++i) {
      const TRVPoint& a = points[i];
      const TRVPoint& b = points[(i + 1) % n];
      // A horizontal edge crosses no row and adds nothing to the pairing.
      if (a.y == b.y) continue;
      Edge e;
      // Oriented top-down so dy > 0, which XAt's rounding relies on.
      if (a.y < b.y) e = Edge{a.x, a.y, b.y, int64_t(b.x) - a.x, int64_t(b.y) - a.y};
      else e = Edge{b.x, b.y, a.y, int64_t(a.x) - b.x, int64_t(a.y) - b.y};
      // An edge ending at or above row first, or starting below row last, never reaches a scanned
      // row.
      if (e.y2 <= first || e.y1 > last) continue;
      int64_t start = std::max(e.y1, first);
      auto& bucket = buckets[static_cast<size_t>(start - first)];
      bucket.insert(bucket.begin(), e);  // pushed at the head, as the edge table does
    }
    std::vector<Edge> active;
    for (int64_t y = first; y <= last; ++y) {
      // Edges whose lower end is this row leave before new ones enter. Where one edge ends and the
      // next begins at a vertex, the vertex is then crossed once, not twice.
      active.erase(std::remove_if(active.begin(), active.end(), [y](const Edge& e) { return e.y2 == y; }),
                   active.end());
      for (const Edge& e : buckets[static_cast<size_t>(y - first)]) {
        int64_t ex = e.XAt(y);
        // New edges are sorted in by their x on their entry row; edges already active keep their
        // order afterwards, even where they cross.
        auto pos = active.begin();
        for (; pos != active.end(); ++pos) {
          int64_t ax = pos->XAt(y);
          if (ax > ex) break;
          // On equal x, the new edge goes before the first edge whose dx/dy is at least its own,
          // compared by cross-multiplying. Both dy are positive, so the comparison's sign is
          // unchanged.
          if (ax == ex && static_cast<__int128>(pos->dx) * e.dy >= static_cast<__int128>(e.dx) * pos->dy) break;
        }
        active.insert(pos, e);
      }
      // Edges pair as (0,1), (2,3) and so on; an odd edge at the end is left unpaired.
      for (size_t k = 0; k + 1 < active.size(); k += 2) {
        int64_t l = active[k].XAt(y), r = active[k + 1].XAt(y) - 1;
        // A pair whose order was swapped by crossing (r < l), or a span wholly left or right of
        // the mask, draws nothing. Other spans are clipped to the columns.
        if (r < l || r < 0 || l >= width_) continue;
        total += DrawHorizontalSpan(value, static_cast<int32_t>(std::max<int64_t>(l, 0)), static_cast<int32_t>(y),
                                    static_cast<int32_t>(std::min<int64_t>(r, width_ - 1)));
      }
    }
  }
  // Erasing (value 0), or drawing nothing, leaves the box as it was.
  if (total == 0 || value == 0) return;
  // The box grows by every point (clamped into the mask) once something was drawn.
  for (int32_t i = 0; i < n; ++i) {
    Left = std::min(Left, points[i].x);
    // Points' right and bottom coordinates are exclusive, so they grow the box to x - 1 and y - 1,
    // while left and top take the point as it is. The square above gives Left 0, Right 3, Top 0,
    // Bottom 3.
    if (points[i].x > Right) Right = points[i].x - 1;
    Top = std::min(Top, points[i].y);
    if (points[i].y > Bottom) Bottom = points[i].y - 1;
  }
  ClampBox();
}

// ---------------------------------------------------------------- moving

void TRVMask::Translate(int32_t& dx, int32_t& dy, bool crop) {
  // An empty box may be stale after Fill or raw writes, so it is rebuilt before deciding there is
  // nothing to move.
  if (IsEmpty()) RecomputeBounds();
  if (IsEmpty() || bits_.empty()) return;
  if (crop) {
    // The part of the box that stays on the mask, in 64 bits: a delta may be any int32, and one
    // that takes the whole box off the mask leaves nothing.
    const int64_t left = std::max<int64_t>(Left, -int64_t(dx)), top = std::max<int64_t>(Top, -int64_t(dy));
    const int64_t right = std::min<int64_t>(Right, int64_t(width_) - 1 - dx);
    const int64_t bottom = std::min<int64_t>(Bottom, int64_t(height_) - 1 - dy);
    if (right < left || bottom < top) {
      Clear();
      return;
    }
    Left = static_cast<int32_t>(left);
    Top = static_cast<int32_t>(top);
    Right = static_cast<int32_t>(right);
    Bottom = static_cast<int32_t>(bottom);
  } else {
    // Without crop the deltas, passed by reference, are cut down so the whole box stays on the
    // mask, and the caller sees the cut values. At width 100 with Right at 90, a dx of 20 becomes
    // 9.
    if (int64_t(Left) + dx < 0) dx = -Left;
    if (int64_t(Right) + dx >= width_) dx = width_ - Right - 1;
    if (int64_t(Top) + dy < 0) dy = -Top;
    if (int64_t(Bottom) + dy >= height_) dy = height_ - Bottom - 1;
  }
  if (dx == 0 && dy == 0) return;
  if (bitsPerPixel_ == 1) {
    if (Right < Left || Bottom < Top) {
      Clear();
      return;
    }
    // At 1 bit only the box is moved: it is copied to a temporary buffer at bit offset 0, the
    // whole mask is zeroed, and it is copied back at Left + dx, Top + dy. Pixels outside the box
    // are lost.
    int32_t boxW = Right - Left + 1, boxH = Bottom - Top + 1;
    int64_t tmpRow = AlignedRowLength64(boxW, 1, 32);
    std::vector<uint8_t> tmp(static_cast<size_t>(tmpRow * boxH), 0);
    for (int32_t r = 0; r < boxH; ++r) CopyBitBlock(GetScanLine(Top + r), tmp.data() + tmpRow * r, Left, 0, boxW);
    std::fill(bits_.begin(), bits_.end(), 0);
    for (int32_t r = 0; r < boxH; ++r) CopyBitBlock(tmp.data() + tmpRow * r, GetScanLine(Top + dy + r), 0, Left + dx, boxW);
  } else {
    // At 8 bits the whole buffer is copied once, so the move needs the mask's full size again.
    // Each pixel is then placed back with its own bounds test.
    std::vector<uint8_t> old = bits_;
    std::fill(bits_.begin(), bits_.end(), 0);
    for (int32_t y = std::max(Top, 0); y <= std::min(Bottom, height_ - 1); ++y) {
      const uint8_t* src = old.data() + static_cast<int64_t>(rowLen_) * (height_ - y - 1);
      int64_t ty = int64_t(y) + dy;
      if (ty < 0 || ty >= height_) continue;
      uint8_t* dst = GetScanLine(static_cast<int32_t>(ty));
      for (int32_t x = std::max(Left, 0); x <= std::min(Right, width_ - 1); ++x) {
        int64_t tx = int64_t(x) + dx;
        if (tx >= 0 && tx < width_) dst[tx] = src[x];
      }
    }
  }
  // The box moves with its contents and is held inside the mask.
  Left = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Left) + dx, 0, width_ - 1));
  Right = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Right) + dx, 0, width_ - 1));
  Top = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Top) + dy, 0, height_ - 1));
  Bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t(Bottom) + dy, 0, height_ - 1));
}

// ---------------------------------------------------------------- drawing

void StretchMaskRows(TRVMask& mask, uint8_t* dest, int32_t destRowLen, int32_t destWidth, int32_t destHeight,
                     int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int64_t col0, int64_t row0,
                     int64_t partW, int64_t partH) {
  // Nearest-neighbour scaling of the mask's source rectangle to destWidth by destHeight. Only the
  // part with columns col0..col0 + partW - 1 and rows row0..row0 + partH - 1 is written, top row
  // first. At 1 bit, col0 must be a multiple of 8.
  if (destWidth <= 0 || destHeight <= 0 || partW <= 0 || partH <= 0) return;
  // The part is cleared first, so anything the box does not reach reads as unselected.
  std::memset(dest, 0, static_cast<size_t>(int64_t(destRowLen) * partH));
  if (srcW <= 0 || srcH <= 0 || mask.bits_.empty() || mask.IsEmpty()) return;
  // Steps in 14-bit fixed point, 16384 being one source pixel per destination pixel. srcW 50 over
  // destWidth 100 gives xStep 8192, and column c reads srcX + c / 2.
  int64_t xStep = common::Trunc(static_cast<long double>(srcW) / destWidth * 16384);
  int64_t yStep = common::Trunc(static_cast<long double>(srcH) / destHeight * 16384);
  // Only the rows and columns the mask's box maps to are computed; those are then cut to the
  // requested part.
  int64_t firstRow = std::max<int64_t>(common::Trunc(static_cast<long double>(int64_t(mask.Top) - srcY) * destHeight / srcH), 0);
  int64_t lastRow = std::min<int64_t>(
      common::Trunc(static_cast<long double>(destHeight) / srcH * (int64_t(mask.Bottom) - srcY + 1)), destHeight - 1);
  int64_t firstCol = std::max<int64_t>(common::Trunc(static_cast<long double>(int64_t(mask.Left) - srcX) * destWidth / srcW), 0);
  int64_t lastCol = std::min<int64_t>(
      common::Trunc(static_cast<long double>(destWidth) / srcW * (int64_t(mask.Right) - srcX + 1)), destWidth - 1);
  firstRow = std::max(firstRow, row0);
  lastRow = std::min(lastRow, row0 + partH - 1);
  firstCol = std::max(firstCol, col0);
  lastCol = std::min(lastCol, col0 + partW - 1);
  if (lastCol < firstCol) return;
  std::vector<int64_t> cols(static_cast<size_t>(lastCol - firstCol + 1));
  // Each column's source x is worked out once and reused on every row.
  for (int64_t c = firstCol; c <= lastCol; ++c) cols[static_cast<size_t>(c - firstCol)] = srcX + ((xStep * c) >> 14);
  const bool oneBit = mask.bitsPerPixel_ == 1;
  // At 1:1 a 1-bit row is a shifted copy: eight pixels at once where all eight lie inside,
  // that is for the columns c = 8k from wholeFrom to wholeTo.
  const bool whole = oneBit && xStep == 16384;
  // wholeFrom is the first multiple of 8 at or right of both firstCol and the column reading
  // source x 0. wholeTo is the last column whose eight pixels end within both lastCol and the
  // mask's width.
  const int64_t wholeFrom = (std::max<int64_t>(firstCol, -int64_t(srcX)) + 7) & ~int64_t(7);
  const int64_t wholeTo = std::min<int64_t>(lastCol - 7, int64_t(mask.width_) - 8 - srcX);
  for (int64_t r = firstRow; r <= lastRow; ++r) {
    int64_t sy = std::min<int64_t>(mask.height_ - 1, srcY + ((yStep * r) >> 14));
    if (sy < 0) continue;
    const uint8_t* src = mask.GetScanLine(static_cast<int32_t>(sy));
    // Column c of the destination is column c - col0 of the part (the same bit of a byte).
    uint8_t* d = dest + int64_t(destRowLen) * (r - row0);
    for (int64_t c = firstCol; c <= lastCol; ++c) {
      int64_t sx = cols[static_cast<size_t>(c - firstCol)];
      if (whole && c == wholeFrom && c <= wholeTo) {
        // All whole bytes are taken at once, from wholeFrom to wholeTo. When the source starts
        // mid-byte, each output byte joins the tail of one source byte with the head of the next.
        const int64_t bytes = ((wholeTo - c) >> 3) + 1;
        const uint8_t* s = src + (sx >> 3);
        uint8_t* o = d + ((c - col0) >> 3);
        const int shift = static_cast<int>(sx & 7);
        if (shift == 0) {
          std::memcpy(o, s, static_cast<size_t>(bytes));
        } else {
          for (int64_t i = 0; i < bytes; ++i)
            o[i] = static_cast<uint8_t>(uint32_t(s[i]) << shift | uint32_t(s[i + 1]) >> (8 - shift));
        }
        // Jumps to the last pixel copied; the loop's ++c then lands on the first column after the
        // bytes.
        c += bytes * 8 - 1;
        continue;
      }
      // Source columns outside the mask stay cleared.
      if (sx < 0 || sx >= mask.width_) continue;
      if (oneBit) {
        if (src[sx >> 3] & (0x80 >> (sx & 7))) d[(c - col0) >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
      } else {
        d[c - col0] = src[sx];
      }
    }
  }
}

void TRVMask::PrepareStretch(int64_t Col0, int64_t Row0, int64_t W, int64_t H) {
  W = std::max<int64_t>(W, 0);
  H = std::max<int64_t>(H, 0);
  // The buffer is reallocated only when the part's size or depth changes; otherwise it is reused,
  // since StretchMaskRows clears it anyway.
  if (W != stretchW_ || H != stretchH_ || stretchBpp_ != bitsPerPixel_) {
    stretchRowLen_ = static_cast<int32_t>(AlignedRowLength64(static_cast<int32_t>(W), bitsPerPixel_, 32));
    stretch_.assign(static_cast<size_t>(int64_t(stretchRowLen_) * H), 0);
    stretchW_ = static_cast<int32_t>(W);
    stretchH_ = static_cast<int32_t>(H);
    stretchBpp_ = bitsPerPixel_;
  }
  stretchCol0_ = Col0;
  stretchRow0_ = Row0;
}

void TRVMask::StretchPart(int32_t dstW, int32_t dstH, int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH,
                          int64_t Col0, int64_t Row0, int64_t ColEnd, int64_t RowEnd) {
  // Rounded down to a multiple of 8, so a 1-bit destination column keeps its bit position in the
  // part. A Col0 of 13 becomes 8, and the part widens by those five columns.
  Col0 &= ~int64_t(7);
  PrepareStretch(Col0, Row0, ColEnd - Col0, RowEnd - Row0);
  StretchMaskRows(*this, stretch_.data(), stretchRowLen_, dstW, dstH, srcX, srcY, srcW, srcH, Col0, Row0,
                  stretchW_, stretchH_);
}

bool TRVMask::StretchSelected(int64_t r, int64_t c) const {
  // r and c are destination row and column, and they must lie in the part last prepared; nothing
  // is checked.
  const uint8_t* row = stretch_.data() + static_cast<int64_t>(stretchRowLen_) * (r - stretchRow0_);
  const int64_t x = c - stretchCol0_;
  if (stretchBpp_ == 1) return (row[x >> 3] & (0x80 >> (x & 7))) != 0;
  return row[x] != 0;
}

void TRVMask::DrawXor(TRVMaskPainter& painter, int32_t xDst, int32_t yDst, int32_t dstW, int32_t dstH, int32_t xSrc,
                      int32_t ySrc, int32_t srcW, int32_t srcH) {
  // Only 1-bit masks are drawn.
  if (bitsPerPixel_ != 1 || IsEmpty() || bits_.empty() || dstW <= 0 || dstH <= 0 || srcW <= 0 || srcH <= 0) return;
  // Only the rows and columns that fall in the painter's box.
  int64_t r0 = 0, r1 = dstH, c0 = 0, c1 = dstW;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  // The painter's right and bottom are treated as exclusive, since the loops stop before them.
  if (painter.Bounds(left, top, right, bottom)) {
    r0 = std::max<int64_t>(r0, int64_t(top) - yDst);
    r1 = std::min<int64_t>(r1, int64_t(bottom) - yDst);
    c0 = std::max<int64_t>(c0, int64_t(left) - xDst);
    c1 = std::min<int64_t>(c1, int64_t(right) - xDst);
  }
  for (int64_t r = r0; r < r1; ++r) {
    // Plain integer scaling, unlike the fixed-point stretch. With dstW 200 and srcW 100, column 5
    // reads xSrc + 2. Each destination pixel over a set source pixel is inverted, so drawing twice
    // restores the picture.
    int64_t sy = ySrc + r * srcH / dstH;
    if (sy < 0 || sy >= height_) continue;
    for (int64_t c = c0; c < c1; ++c) {
      int64_t sx = xSrc + c * srcW / dstW;
      if (sx < 0 || sx >= width_) continue;
      if (GetPixel(static_cast<int32_t>(sx), static_cast<int32_t>(sy)))
        painter.InvertPixel(static_cast<int32_t>(xDst + c), static_cast<int32_t>(yDst + r));
    }
  }
}

void TRVMask::DrawSelectionBorder(TRVMaskPainter& painter, int32_t xDst, int32_t yDst, int32_t dstW, int32_t dstH,
                                  int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int32_t phase,
                                  TColor colour1, TColor colour2, TRect* rect) {
  if (dstW <= 0 || dstH <= 0 || IsEmpty() || bits_.empty() || srcW <= 0 || srcH <= 0) return;
  TRGB c1 = ColorToTRGB(colour1), c2 = ColorToTRGB(colour2);
  // Steps are kept at least 1 so the divisions below never divide by zero.
  int64_t xStep = std::max<int64_t>(common::Trunc(static_cast<long double>(srcW) / dstW * 16384), 1);
  int64_t yStep = std::max<int64_t>(common::Trunc(static_cast<long double>(srcH) / dstH * 16384), 1);
  auto fdiv = [](int64_t a, int64_t b) { return a / b; };  // toward zero, as the scaler divides
  int64_t firstRow = std::max<int64_t>(fdiv((int64_t(Top) - srcY) * 16384, yStep), 0);
  // The range reaches one row or column past the scaled box, so the border's outer neighbours are
  // looked at.
  int64_t lastRow = std::min<int64_t>(fdiv((int64_t(Bottom) - srcY + 1) * 16384, yStep) + 1, dstH - 1);
  int64_t firstCol = std::max<int64_t>(fdiv((int64_t(Left) - srcX) * 16384, xStep), 0);
  int64_t lastCol = std::min<int64_t>(fdiv((int64_t(Right) - srcX + 1) * 16384, xStep) + 1, dstW - 1);
  if (rect) {
    // The reported rectangle lies one pixel inside the destination range computed above.
    rect->left = static_cast<int32_t>(xDst + firstCol + 1);
    rect->top = static_cast<int32_t>(yDst + firstRow + 1);
    rect->right = static_cast<int32_t>(xDst + lastCol - 1);
    rect->bottom = static_cast<int32_t>(yDst + lastRow - 1);
  }
  // Only the rows and columns that fall in the painter's box; the mask is stretched for them and
  // the neighbours the border test reads (a row above and below, a byte left and sixty-four
  // pixels and a byte right, read a word at a time).
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  if (painter.Bounds(left, top, right, bottom)) {
    firstRow = std::max<int64_t>(firstRow, int64_t(top) - yDst);
    lastRow = std::min<int64_t>(lastRow, int64_t(bottom) - 1 - yDst);
    firstCol = std::max<int64_t>(firstCol, int64_t(left) - xDst);
    lastCol = std::min<int64_t>(lastCol, int64_t(right) - 1 - xDst);
  }
  if (lastCol < firstCol || lastRow < firstRow) return;
  // Columns from eight before firstCol to 73 past lastCol, because the word test at column c reads
  // the byte before it and bytes through c + 71. Rows from one above to one below.
  StretchPart(dstW, dstH, srcX, srcY, srcW, srcH, std::max<int64_t>(firstCol - 8, 0),
              std::max<int64_t>(firstRow - 1, 0), std::min<int64_t>(lastCol + 73, dstW),
              std::min<int64_t>(lastRow + 2, dstH));
  const bool oneBit = stretchBpp_ == 1;
  // A border pixel at (x, y) takes colour 2 where (x + y + phase) mod 8 < 4, colour 1 elsewhere
  // (a negative sum counts as below 4). From a sum s0 >= 0 on, the colours of a row are the
  // pattern below from s0 mod 8 on; a row whose sums start below zero gets its own colours.
  const int64_t n = lastCol - firstCol + 1;
  std::vector<TRGB> pattern(static_cast<size_t>(n + 8)), ownRow;
  // Because pattern has n + 8 entries, any start offset 0..7 leaves n colours. A row with s0 = 10
  // starts at offset 2: colour 2, colour 2, then colour 1 four times, matching (10 + i) mod 8.
  for (int64_t i = 0; i < n + 8; ++i) pattern[static_cast<size_t>(i)] = i % 8 < 4 ? c2 : c1;
  TBorderRuns runs{painter};
  for (int64_t r = firstRow; r <= lastRow; ++r) {
    const int64_t y = yDst + r, s0 = xDst + firstCol + y + phase;
    if (s0 >= 0) {
      runs.Start(y, xDst, firstCol, pattern.data() + (s0 & 7));
    } else {
      ownRow.resize(static_cast<size_t>(n));
      // The remainder of a negative sum is negative in C++, so those pixels take colour 2, as the
      // rule above states.
      for (int64_t i = 0; i < n; ++i) ownRow[static_cast<size_t>(i)] = (s0 + i) % 8 < 4 ? c2 : c1;
      runs.Start(y, xDst, firstCol, ownRow.data());
    }
    // The mask's first and last rows have no rows beyond them to read and use the edge rules
    // below.
    const bool innerRow = r > 0 && r < dstH - 1;
    const uint8_t* up = innerRow ? StretchRow(r - 1) : nullptr;
    const uint8_t* row = StretchRow(r);
    const uint8_t* down = innerRow ? StretchRow(r + 1) : nullptr;
    for (int64_t c = firstCol; c <= lastCol; ++c) {
      // Sixty-four or eight pixels of a 1-bit mask at once, away from the image's edges: a
      // selected pixel is on the border when any of its eight neighbours is not selected.
      if (oneBit && innerRow && (c & 7) == 0 && c >= 8 && c + 8 <= dstW - 1) {
        const int64_t b = (c - stretchCol0_) >> 3;
        const int n = c + 64 <= dstW - 1 ? 8 : 1;
        const uint64_t cur = RowBits(row + b, n);
        if (cur != 0) {
          // left(p) shifts every pixel one place right, with the low bit of the byte before on
          // top, so each bit holds its left neighbour. right(p) does the mirror, taking the next
          // byte's top bit into the field's lowest bit.
          auto left = [b, n](const uint8_t* p) { return RowBits(p + b, n) >> 1 | uint64_t(p[b - 1]) << 63; };
          auto right = [b, n](const uint8_t* p) {
            return RowBits(p + b, n) << 1 | uint64_t(p[b + n] >> 7) << (64 - 8 * n);
          };
          // A bit set in all eight neighbour words is an inner pixel; the selected pixels not
          // inner are the border.
          const uint64_t all = RowBits(up + b, n) & left(up) & right(up) & left(row) & right(row) &
                               RowBits(down + b, n) & left(down) & right(down);
          // The top bit is the leftmost pixel: the runs of set bits from the top down, up to the
          // last column drawn.
          const int64_t shown = lastCol - c + 1;
          const uint64_t kept = shown >= 64 ? ~uint64_t(0) : ~(~uint64_t(0) >> shown);
          for (uint64_t border = cur & ~all & kept; border != 0;) {
            const int k = std::countl_zero(border);
            const int len = std::countl_one(border << k);
            runs.Add(c + k, c + k + len);
            // Each pass takes the run of k leading zeros and len ones after it, then clears them.
            // A border of 0x0F followed by zeros adds columns c + 4 .. c + 7.
            border = k + len >= 64 ? 0 : border & (~uint64_t(0) >> (k + len));
          }
        }
        c += 8 * n - 1;
        continue;
      }
      const int64_t ri = r, ci = c;
      if (!StretchSelected(ri, ci)) continue;
      bool border;
      // The image's edge columns and rows take the first rule that fits, so corners follow the
      // column rules. There a selected pixel is border where the mask's box reaches that side of
      // the source, or, on the right and bottom, where the source spans the whole mask.
      if (c == 0) {
        border = srcX <= Left;
      } else if (c == dstW - 1) {
        border = ((c * xStep) >> 14) + srcX >= Right || srcW == width_;
      } else if (r == 0) {
        border = srcY <= Top;
      } else if (r == dstH - 1) {
        border = ((r * yStep) >> 14) + srcY >= Bottom || srcH == height_;
      } else {
        border = false;
        // Inner pixels outside the fast path test their 3 by 3 neighbourhood in the stretched
        // part.
        for (int64_t rr = std::max<int64_t>(ri - 1, 0); rr <= std::min<int64_t>(ri + 1, dstH - 1) && !border;
             ++rr)
          for (int64_t cc = ci - 1; cc <= ci + 1; ++cc)
            if (!StretchSelected(rr, cc)) {
              border = true;
              break;
            }
      }
      if (border) runs.Add(c, c + 1);
    }
    runs.Flush();
  }
}

void TRVMask::ShadeUnselectedArea(TRVPlatformBitmap& bitmap, int32_t xDst, int32_t yDst, int32_t dstW, int32_t dstH,
                                  int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int32_t opacity,
                                  TColor colour) {
  // Only 24-bit bitmaps are shaded.
  if (dstW < 1 || dstH < 1 || IsEmpty() || bits_.empty() || srcW <= 0 || srcH <= 0) return;
  if (bitmap.PixelFormat() != pf24bit) return;
  if (yDst < 0) {
    // A destination above or left of the bitmap moves the source origin by the scaled amount
    // instead. yDst = -10 with srcH 50 and dstH 100 adds 5 to srcY.
    srcY += -common::RoundInt(static_cast<long double>(yDst) * srcH / dstH);
    yDst = 0;
  }
  if (xDst < 0) {
    srcX += -common::RoundInt(static_cast<long double>(xDst) * srcW / dstW);
    xDst = 0;
  }
  int64_t xStep = std::max<int64_t>(common::Trunc(static_cast<long double>(srcW) / dstW * 16384), 1);
  int64_t yStep = std::max<int64_t>(common::Trunc(static_cast<long double>(srcH) / dstH * 16384), 1);
  int32_t bw = bitmap.Width(), bh = bitmap.Height();
  int64_t firstRow = std::max<int64_t>((-int64_t(srcY) * 16384) / yStep, 0);
  // Rows and columns cover the whole mask's mapping, not only its box, since everything unselected
  // is shaded, and they stay within the destination and bitmap sizes.
  int64_t lastRow = std::min<int64_t>({((int64_t(height_) - srcY) * 16384) / yStep + 1, int64_t(dstH) - 1, int64_t(bh) - 1});
  int64_t firstCol = std::max<int64_t>((-int64_t(srcX) * 16384) / xStep, 0);
  int64_t lastCol = std::min<int64_t>({((int64_t(width_) - srcX) * 16384) / xStep + 1, int64_t(dstW) - 1, int64_t(bw) - 1});
  // The mask is stretched for the rows and columns that fall in the bitmap.
  lastRow = std::min<int64_t>(lastRow, int64_t(bh) - 1 - yDst);
  lastCol = std::min<int64_t>(lastCol, int64_t(bw) - 1 - xDst);
  if (lastRow < firstRow || lastCol < firstCol) return;
  StretchPart(dstW, dstH, srcX, srcY, srcW, srcH, firstCol, firstRow, lastCol + 1, lastRow + 1);
  TRGB tint = ColorToTRGB(colour);
  double w = opacity / 255.0;
  for (int64_t r = firstRow; r <= lastRow; ++r) {
    if (yDst + r >= bh) break;
    uint8_t* row = bitmap.ScanLine(static_cast<int32_t>(yDst + r));
    for (int64_t c = firstCol; c <= lastCol; ++c) {
      if (xDst + c >= bw) break;
      if (StretchSelected(r, c)) continue;
      uint8_t* p = row + (xDst + c) * 3;
      // An opacity of -1 greys every other pixel in a checkerboard. Any other opacity blends the
      // tint in B, G, R order with weight opacity / 255. Opacity 51 (w = 0.2) puts a channel of
      // 100 under a tint of 200 to about 120, truncated.
      if (opacity == -1) {
        if ((r & 1) == (c & 1)) p[0] = p[1] = p[2] = 97;
      } else {
        p[0] = static_cast<uint8_t>(common::Trunc(w * tint.b + (1 - w) * p[0]));
        p[1] = static_cast<uint8_t>(common::Trunc(w * tint.g + (1 - w) * p[1]));
        p[2] = static_cast<uint8_t>(common::Trunc(w * tint.r + (1 - w) * p[2]));
      }
    }
  }
}

void TRVMask::ShadeUnselectedArea(platform::TBitmap* bitmap, int32_t xDst, int32_t yDst, int32_t dstW, int32_t dstH,
                                  int32_t srcX, int32_t srcY, int32_t srcW, int32_t srcH, int32_t opacity,
                                  TColor colour) {
  auto wrapped = WrapPlatformBitmap(bitmap);
  // If the platform bitmap cannot be wrapped, nothing is shaded.
  if (wrapped) ShadeUnselectedArea(*wrapped, xDst, yDst, dstW, dstH, srcX, srcY, srcW, srcH, opacity, colour);
}

// ---------------------------------------------------------------- copying

void TRVMask::CopyBitmap(TRVBitmap& dest, TRVBitmap& source, bool withAlpha, bool clip, bool destRelative) {
  // Works over the mask's box. With clip, the source and the box's extent are indexed from the
  // box's top-left corner; with destRelative, the destination is.
  if (IsEmpty() || bits_.empty()) return;
  int32_t sw = source.GetWidth(), sh = source.GetHeight(), dw = dest.GetWidth(), dh = dest.GetHeight();
  int32_t left = std::max(Left, 0), top = std::max(Top, 0);
  int32_t right = std::min(Right, width_ - 1), bottom = std::min(Bottom, height_ - 1);
  if (clip) {
    right = left + std::min({right - left, sw - 1, dw - 1});
    bottom = top + std::min({bottom - top, sh - 1, dh - 1});
  }
  if (right < left || bottom < top) return;
  TRVPixelFormat sf = source.GetPixelFormat(), df = dest.GetPixelFormat();
  const bool oneBitMask = bitsPerPixel_ == 1;
  // Colour is copied only between equal, known formats; otherwise only the alpha pass below runs.
  const bool sameFormat = sf == df && sf != rvNone;
  const int32_t bytesPerPixel = source.GetBitCount() / 8;
  auto srcX = [&](int32_t x) { return clip ? x - left : x; };
  auto dstX = [&](int32_t x) { return destRelative ? x - left : x; };
  for (int32_t y = top; y <= bottom; ++y) {
    int32_t sy = clip ? y - top : y, dy = destRelative ? y - top : y;
    if (sy < 0 || sy >= sh || dy < 0 || dy >= dh) continue;
    const uint8_t* m = GetScanLine(y);
    if (sameFormat) {
      uint8_t* s = source.GetLockedRow(sy);
      uint8_t* d = dest.GetScanLine(dy);
      for (int32_t x = left; x <= right; ++x) {
        int32_t sx = srcX(x), dx = dstX(x);
        if (sx < 0 || sx >= sw || dx < 0 || dx >= dw) continue;
        int32_t mv = oneBitMask ? ((m[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : m[x];
        if (mv == 0) continue;
        if (sf == rv1g) {
          SetBufferBit(d, dx, GetBufferBit(s, sx));
        } else if (oneBitMask) {
          std::memcpy(d + int64_t(dx) * bytesPerPixel, s + int64_t(sx) * bytesPerPixel, static_cast<size_t>(bytesPerPixel));
        } else if (sf == rv24RGB) {
          for (int k = 0; k < 3; ++k) {
            int32_t dv = d[dx * 3 + k], sv = s[sx * 3 + k];
            // An 8-bit mask blends by its value over 256. With dv 0, sv 200 and mv 128, (200 *
            // 131072) >> 18 gives 100. A 1-bit mask, handled above, copies the pixel whole.
            d[dx * 3 + k] = static_cast<uint8_t>(dv + (((sv - dv) * (mv << 10)) >> 18));
          }
        } else if (sf == rv8p || sf == rv8g) {
          int32_t dv = d[dx], sv = s[sx];
          d[dx] = static_cast<uint8_t>(dv + (((sv - dv) * mv) >> 8));
        }
      }
      // Each source row is locked only while it is read, and the file-backed rows of both bitmaps
      // are released once all rows are done.
      source.ReleaseLockedRow(sy);
    }
  }
  dest.ReleaseFileRows();
  source.ReleaseFileRows();
  if (!withAlpha) return;
  TRVBitmap* da = dest.AlphaBitmap();
  if (!da || da->IsEmpty()) return;
  TRVBitmap* sa = source.HasAlphaBitmap() ? source.AlphaBitmap() : nullptr;
  for (int32_t y = top; y <= bottom; ++y) {
    int32_t sy = clip ? y - top : y, dy = destRelative ? y - top : y;
    if (dy < 0 || dy >= dh || sy < 0 || sy >= sh) continue;  // only where a pixel was copied
    const uint8_t* m = GetScanLine(y);
    const uint8_t* s = sa ? sa->GetLockedRow(sy) : nullptr;
    uint8_t* d = da->GetScanLine(dy);
    for (int32_t x = left; x <= right; ++x) {
      int32_t sx = srcX(x), dx = dstX(x);
      if (dx < 0 || dx >= dw || sx < 0 || sx >= sw) continue;
      int32_t mv = oneBitMask ? ((m[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0) : m[x];
      int32_t a = s ? s[sx] : 255;
      // Across the box, the destination alpha becomes 0 where the mask is unset. Elsewhere it is
      // the lesser of the mask value and the source alpha, 255 when the source has none.
      d[dx] = static_cast<uint8_t>(mv == 0 ? 0 : std::min(a, mv));
    }
    if (s) sa->ReleaseLockedRow(sy);
  }
  da->ReleaseFileRows();
  // The alpha now holds zeros and partial values, so it is marked as not full.
  da->Full = false;
}

}  // namespace rv
