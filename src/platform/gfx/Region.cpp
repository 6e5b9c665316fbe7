#include "platform/gfx/Region.h"

#include <immintrin.h>

#include <QPainterPath>
#include <QPolygon>
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace platform {

struct TRegion::TData {
  std::vector<TRect> rects;  // in bands, never empty
  TRect bounds;
  mutable std::once_flag made;
  mutable QRegion qt;
  bool given = false;  // qt set when the region came from the GUI library's
};

namespace {

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top); }

// Writes bands of spans, each band's spans left to right, into a list of rectangles; a band that
// repeats the spans of the band just above it, touching it, makes that one taller instead.
class TBandWriter {
 public:
  // The list is taken over from the last writer of this thread (a transition makes regions of
  // thousands of rectangles at every frame: fresh memory would be mapped and cleared every time)
  // and handed back at the end.
  explicit TBandWriter(size_t expected) {
    list_.swap(Kept());
    if (list_.size() < expected + 16) list_.resize(expected + 16);
  }
  ~TBandWriter() {
    if (list_.size() > Kept().size()) Kept().swap(list_);
  }
  TBandWriter(const TBandWriter&) = delete;
  TBandWriter& operator=(const TBandWriter&) = delete;

  // Room for `count` more rectangles of the band from Start on: write them at the pointer
  // returned and hand the end of what was written to Commit.
  TRect* Room(size_t count) {
    if (list_.size() < size_ + count) list_.resize(std::max(size_ + count, 2 * list_.size()));
    return list_.data() + size_;
  }
  void Commit(const TRect* end) { size_ = static_cast<size_t>(end - list_.data()); }

  void Start(int top, int bottom) {
    Settle();
    top_ = top;
    bottom_ = bottom;
    start_ = size_;
  }
  // A span of the band right of the last, not meeting it.
  void Add(int left, int right) {
    *Room(1) = {left, top_, right, bottom_};
    ++size_;
  }
  // A span of the band; one that meets or overlaps the last is joined to it.
  void Span(int left, int right) {
    if (size_ > start_ && list_[size_ - 1].Right >= left) {
      list_[size_ - 1].Right = std::max(list_[size_ - 1].Right, right);
      return;
    }
    *Room(1) = {left, top_, right, bottom_};
    ++size_;
  }
  // Makes the last band reach down to `bottom` where it ends at `top`; false where it does not.
  // Its rectangles take the new bottom when the next band starts or the list is taken.
  bool Extend(int top, int bottom) {
    if (size_ == 0 || previousBottom_ != top) return false;
    previousBottom_ = bottom;
    return true;
  }

  void End() {
    const size_t count = size_ - start_;
    if (count == 0) return;
    if (previousBottom_ == top_ && start_ - previousStart_ == count &&
        std::equal(list_.begin() + static_cast<ptrdiff_t>(start_),
                   list_.begin() + static_cast<ptrdiff_t>(size_),
                   list_.begin() + static_cast<ptrdiff_t>(previousStart_),
                   [](const TRect& a, const TRect& b) { return a.Left == b.Left && a.Right == b.Right; })) {
      for (size_t k = previousStart_; k < start_; ++k) list_[k].Bottom = bottom_;
      size_ = start_;
    } else {
      previousStart_ = start_;
      left_ = std::min(left_, list_[start_].Left);
      right_ = std::max(right_, list_[size_ - 1].Right);
    }
    previousBottom_ = bottom_;
  }

  bool Empty() const { return size_ == 0; }
  std::vector<TRect> Bands() {
    Settle();
    return std::vector<TRect>(list_.begin(), list_.begin() + static_cast<ptrdiff_t>(size_));
  }
  // The box of the bands written (meaningful when there are any).
  TRect Bounds() const { return {left_, list_[0].Top, right_, previousBottom_}; }

 private:
  // The last band's rectangles take its bottom, which Extend may have moved.
  void Settle() {
    if (size_ > 0 && list_[size_ - 1].Bottom != previousBottom_)
      for (size_t k = previousStart_; k < size_; ++k) list_[k].Bottom = previousBottom_;
  }

  static std::vector<TRect>& Kept() {
    thread_local std::vector<TRect> kept;
    return kept;
  }

  std::vector<TRect> list_;
  size_t size_ = 0, start_ = 0, previousStart_ = 0;
  int top_ = 0, bottom_ = 0, previousBottom_ = INT_MIN;
  int left_ = INT_MAX, right_ = INT_MIN;
};

// Sorts a list that is mostly in order already: a few sorted runs one after the other (the
// cells of several rows of a grid, a few bars among many columns) merged pairwise, neighbours
// slightly out of place (cells overlapping their neighbours) put right by insertion first.
template <class T, class Less>
void SortRuns(std::vector<T>& list, Less less) {
  T* const first = list.data();
  const size_t n = list.size();
  if (std::is_sorted(first, first + n, less)) return;
  int64_t budget = 2 * static_cast<int64_t>(n) + 64;
  for (size_t i = 1; i < n && budget > 0; ++i) {
    const T v = first[i];
    size_t j = i;
    for (; j > 0 && budget > 0 && less(v, first[j - 1]); --j, --budget) first[j] = first[j - 1];
    first[j] = v;
  }
  // The runs left, merged in pairs until one remains.
  thread_local std::vector<size_t> starts;
  thread_local std::vector<T> merged;
  starts.assign(1, 0);
  for (size_t i = 1; i < n; ++i)
    if (less(first[i], first[i - 1])) starts.push_back(i);
  starts.push_back(n);
  merged.resize(n);
  T* from = first;
  T* to = merged.data();
  while (starts.size() > 2) {
    size_t kept = 0;
    for (size_t k = 0; k + 1 < starts.size(); k += 2) {
      const size_t a = starts[k], b = starts[k + 1], c = k + 2 < starts.size() ? starts[k + 2] : b;
      std::merge(from + a, from + b, from + b, from + c, to + a, less);
      starts[kept++] = a;
    }
    starts[kept++] = n;
    starts.resize(kept);
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

// The rectangles (none empty) in the order of their top edges, those with equal tops in the
// order given: counted out where the tops span few values for their number, else sorted.
std::span<const TRect> ByTop(std::span<const TRect> rects, std::vector<TRect>& out) {
  const auto byTop = [](const TRect& a, const TRect& b) { return a.Top < b.Top; };
  if (std::is_sorted(rects.begin(), rects.end(), byTop)) return rects;
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (const TRect& r : rects) {
    low = std::min<int64_t>(low, r.Top);
    high = std::max<int64_t>(high, r.Top);
  }
  out.assign(rects.begin(), rects.end());
  if (high - low > 4 * static_cast<int64_t>(rects.size()) + 64) {
    std::stable_sort(out.begin(), out.end(), byTop);
    return out;
  }
  thread_local std::vector<uint32_t> start;
  start.assign(static_cast<size_t>(high - low) + 2, 0);
  for (const TRect& r : rects) ++start[static_cast<size_t>(r.Top - low) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  for (const TRect& r : rects) out[start[static_cast<size_t>(r.Top - low)]++] = r;
  return out;
}

// The sweep of FromRects over rectangles ordered by top edge: at every top and bottom edge the
// rectangles crossing the next band (kept ordered by left edge) give its spans.
void Sweep(std::span<const TRect> rects, TBandWriter& writer) {
  struct TActive {
    int left, right, bottom;
  };
  const auto byLeft = [](const TActive& a, const TActive& b) { return a.left < b.left; };
  // Kept from call to call: a transition makes such a region at every frame.
  thread_local std::vector<TActive> active, merged, entering;
  active.clear();
  size_t next = 0;
  int y = rects[0].Top;
  int lowest = INT_MAX;  // the nearest bottom among the active rectangles
  while (next < rects.size() || !active.empty()) {
    if (active.empty()) y = std::max(y, rects[next].Top);
    entering.clear();
    for (; next < rects.size() && rects[next].Top <= y; ++next) {
      entering.push_back({rects[next].Left, rects[next].Right, rects[next].Bottom});
      lowest = std::min(lowest, rects[next].Bottom);
    }
    if (!entering.empty()) {
      SortRuns(entering, byLeft);
      if (active.empty()) {
        active.swap(entering);
      } else {
        merged.resize(active.size() + entering.size());
        std::merge(active.begin(), active.end(), entering.begin(), entering.end(), merged.begin(), byLeft);
        active.swap(merged);
      }
    }
    // The band reaches the nearest bottom or the next top. One pass writes its spans (the
    // rectangles in order of their left edges, joined where they meet), keeps the rectangles
    // that reach past it and finds the nearest bottom among those; without branches on the
    // rectangles, which in shreds and speckles end and meet at random.
    const int bottom = std::min(lowest, next < rects.size() ? rects[next].Top : INT_MAX);
    writer.Start(y, bottom);
    TRect* out = writer.Room(active.size() + 1);
    TActive* kept = active.data();
    int left = active[0].left, right = active[0].right;
    lowest = INT_MAX;
    for (const TActive& a : active) {
      const bool fresh = a.left > right;
      *out = {left, y, right, bottom};
      out += fresh;
      left = fresh ? a.left : left;
      right = fresh ? a.right : std::max(right, a.right);
      *kept = a;
      const bool stays = a.bottom > bottom;
      kept += stays;
      lowest = std::min(lowest, stays ? a.bottom : INT_MAX);
    }
    *out++ = {left, y, right, bottom};
    writer.Commit(out);
    writer.End();
    active.resize(static_cast<size_t>(kept - active.data()));
    y = bottom;
  }
}

// The spans of one band of a <op> b, each list left to right, neither overlapping nor touching.
template <class Op>
void CombineSpans(const TRect* a, const TRect* aEnd, const TRect* b, const TRect* bEnd, Op op,
                  TBandWriter& writer) {
  bool inA = false, inB = false;
  int start = 0;
  while (true) {
    // (Past the last edge of a list: beyond every 32-bit edge, INT_MAX among them.)
    const int64_t xa = a < aEnd ? (inA ? a->Right : a->Left) : INT64_MAX;
    const int64_t xb = b < bEnd ? (inB ? b->Right : b->Left) : INT64_MAX;
    const int64_t x = std::min(xa, xb);
    if (x == INT64_MAX) return;
    const bool before = op(inA, inB);
    if (xa == x) {
      if (inA) ++a;
      inA = !inA;
    }
    if (xb == x) {
      if (inB) ++b;
      inB = !inB;
    }
    const bool after = op(inA, inB);
    if (!before && after) start = static_cast<int>(x);
    if (before && !after) writer.Span(start, static_cast<int>(x));
  }
}

// The intersection of two bands' spans: every overlap of a span of one with a span of the other,
// the one that ends first stepped on (the overlaps of lists that neither overlap nor touch
// themselves do not touch each other either).
void IntersectSpans(const TRect* a, const TRect* aEnd, const TRect* b, const TRect* bEnd,
                    TBandWriter& writer) {
  while (a < aEnd && b < bEnd) {
    const int left = std::max(a->Left, b->Left), right = std::min(a->Right, b->Right);
    if (left < right) writer.Add(left, right);
    const bool aFirst = a->Right <= b->Right;
    a += aFirst;
    b += !aFirst;
  }
}

// The end of the band that starts at `at`.
const TRect* BandEnd(const TRect* at, const TRect* end) {
  const TRect* e = at;
  while (e < end && e->Top == at->Top) ++e;
  return e;
}

// a <op> b band by band: the two lists cut at every top and bottom of either.
template <class Op>
void CombineBands(std::span<const TRect> a, std::span<const TRect> b, Op op, bool intersect,
                  TBandWriter& writer) {
  const TRect *pa = a.data(), *aEnd = a.data() + a.size(), *pb = b.data(), *bEnd = b.data() + b.size();
  const TRect *ea = BandEnd(pa, aEnd), *eb = BandEnd(pb, bEnd);
  int y = INT_MIN;
  while (true) {
    // Bands wholly above y are done.
    for (; pa < aEnd && pa->Bottom <= y; ea = BandEnd(pa, aEnd)) pa = ea;
    for (; pb < bEnd && pb->Bottom <= y; eb = BandEnd(pb, bEnd)) pb = eb;
    if ((pa == aEnd && pb == bEnd) || (intersect && (pa == aEnd || pb == bEnd))) break;
    const int topA = pa < aEnd ? pa->Top : INT_MAX, topB = pb < bEnd ? pb->Top : INT_MAX;
    y = std::max(y, std::min(topA, topB));
    const bool inA = topA <= y, inB = topB <= y;
    const int bottom = std::min(inA ? pa->Bottom : topA, inB ? pb->Bottom : topB);
    writer.Start(y, bottom);
    if (intersect) {
      if (inA && inB) IntersectSpans(pa, ea, pb, eb, writer);
    } else {
      CombineSpans(inA ? pa : aEnd, inA ? ea : aEnd, inB ? pb : bEnd, inB ? eb : bEnd, op, writer);
    }
    writer.End();
    y = bottom;
  }
}

}  // namespace

TRegion::TRegion(std::vector<TRect> bands, const TRect& bounds) {
  if (bands.empty()) return;
  auto data = std::make_shared<TData>();
  data->bounds = bounds;
  data->rects = std::move(bands);
  data_ = std::move(data);
}

TRegion::TRegion(const TRect& rect) {
  const TRect r = rect.Normalized();
  if (!r.IsEmpty()) *this = TRegion(std::vector<TRect>{r}, r);
}

TRegion::TRegion(const QRegion& region) {
  std::vector<TRect> rects;
  rects.reserve(static_cast<size_t>(region.rectCount()));
  for (const QRect& r : region)
    if (!r.isEmpty()) rects.push_back({r.left(), r.top(), r.right() + 1, r.bottom() + 1});
  const QRect box = region.boundingRect();
  *this = TRegion(std::move(rects), {box.left(), box.top(), box.right() + 1, box.bottom() + 1});
  if (!data_) return;
  // Not shared yet: the GUI library's region is set here, and Region() keeps it.
  auto* d = const_cast<TData*>(data_.get());
  d->qt = region;
  d->given = true;
}

void TRegion::Combine(const TRegion& a, const TRegion& b, TRegionCombine mode) {
  const std::span<const TRect> ra = a.Bands(), rb = b.Bands();
  // With an empty side the result is one side or nothing.
  if (ra.empty() || rb.empty() || mode == RGN_COPY) {
    const bool keepA = mode == RGN_COPY || mode == RGN_DIFF || (mode != RGN_AND && rb.empty());
    const bool keepB = (mode == RGN_OR || mode == RGN_XOR) && ra.empty();
    data_ = keepA ? a.data_ : keepB ? b.data_ : nullptr;
    return;
  }
  TBandWriter writer(ra.size() + rb.size());
  switch (mode) {
    case RGN_AND:
      CombineBands(
          ra, rb, [](bool x, bool y) { return x && y; }, true, writer);
      break;
    case RGN_OR:
      CombineBands(
          ra, rb, [](bool x, bool y) { return x || y; }, false, writer);
      break;
    case RGN_XOR:
      CombineBands(
          ra, rb, [](bool x, bool y) { return x != y; }, false, writer);
      break;
    case RGN_DIFF:
      CombineBands(
          ra, rb, [](bool x, bool y) { return x && !y; }, false, writer);
      break;
    default:
      break;
  }
  *this = writer.Empty() ? TRegion() : TRegion(writer.Bands(), writer.Bounds());
}

void TRegion::Offset(int dx, int dy) {
  if (!data_ || (dx == 0 && dy == 0)) return;
  std::vector<TRect> moved = data_->rects;
  for (TRect& r : moved) r = {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
  const TRect& b = data_->bounds;
  *this = TRegion(std::move(moved), {b.Left + dx, b.Top + dy, b.Right + dx, b.Bottom + dy});
}

bool TRegion::Contains(int x, int y) const {
  if (!data_ || !data_->bounds.Contains({x, y})) return false;
  const std::vector<TRect>& rects = data_->rects;
  // The bottoms grow from band to band: the first rectangle ending below y starts its band.
  const auto band =
      std::partition_point(rects.begin(), rects.end(), [y](const TRect& r) { return r.Bottom <= y; });
  if (band == rects.end() || band->Top > y) return false;
  const auto bandEnd =
      std::partition_point(band, rects.end(), [&](const TRect& r) { return r.Top == band->Top; });
  const auto span = std::partition_point(band, bandEnd, [x](const TRect& r) { return r.Right <= x; });
  return span != bandEnd && span->Left <= x;
}

TRect TRegion::BoundingBox() const { return data_ ? data_->bounds : TRect{}; }

std::vector<TRect> TRegion::Rects() const { return data_ ? data_->rects : std::vector<TRect>{}; }

std::span<const TRect> TRegion::Bands() const {
  return data_ ? std::span<const TRect>(data_->rects) : std::span<const TRect>();
}

int TRegion::RectCount() const { return data_ ? static_cast<int>(data_->rects.size()) : 0; }

const QRegion& TRegion::Region() const {
  static const QRegion empty;
  if (!data_) return empty;
  std::call_once(data_->made, [d = data_.get()] {
    if (d->given) return;
    if (d->rects.size() == 1) {
      d->qt = QRegion(ToQRect(d->rects[0]));
      return;
    }
    std::vector<QRect> rects;
    rects.reserve(d->rects.size());
    for (const TRect& r : d->rects) rects.push_back(ToQRect(r));
    d->qt.setRects(rects.data(), static_cast<int>(rects.size()));
  });
  return data_->qt;
}

TRegion TRegion::Polygon(std::span<const TPoint> points) {
  if (points.size() < 3) return {};
  QPolygon polygon(static_cast<qsizetype>(points.size()));
  for (size_t i = 0; i < points.size(); ++i)
    polygon[static_cast<qsizetype>(i)] = QPoint(points[i].X, points[i].Y);
  return TRegion(QRegion(polygon, Qt::WindingFill));
}

TRegion TRegion::Ellipse(const TRect& box) {
  const TRect r = box.Normalized();
  if (r.IsEmpty()) return {};
  return TRegion(QRegion(r.Left, r.Top, r.Width(), r.Height(), QRegion::Ellipse));
}

TRegion TRegion::RoundRect(const TRect& box, int ellipseWidth, int ellipseHeight) {
  const TRect r = box.Normalized();
  if (r.IsEmpty()) return {};
  const double rx = std::min(std::abs(double(ellipseWidth)), double(r.Width())) / 2;
  const double ry = std::min(std::abs(double(ellipseHeight)), double(r.Height())) / 2;
  if (rx == 0 || ry == 0) return TRegion(r);
  QPainterPath path;
  path.addRoundedRect(QRectF(r.Left, r.Top, r.Width(), r.Height()), rx, ry);
  return TRegion(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill));
}

namespace {

// Whether a list is already in bands as Bands() describes them (the rectangles of a region,
// bars of one length side by side, a grid's copies made row by row), and its box when it is.
bool InBands(std::span<const TRect> list, TRect& box) {
  box = list[0];
  size_t start = 0, previous = 0;  // the first rectangles of this band and of the one before
  for (size_t i = 1; i <= list.size(); ++i) {
    if (i < list.size() && list[i].Top == list[start].Top) {
      if (list[i].Bottom != list[start].Bottom || list[i].Left <= list[i - 1].Right) return false;
      continue;
    }
    // The band [start, i) is done: it must not repeat the one above it, touching it.
    box.Left = std::min(box.Left, list[start].Left);
    box.Right = std::max(box.Right, list[i - 1].Right);
    if (start > 0 && list[previous].Bottom == list[start].Top && i - start == start - previous &&
        std::equal(list.begin() + static_cast<ptrdiff_t>(start), list.begin() + static_cast<ptrdiff_t>(i),
                   list.begin() + static_cast<ptrdiff_t>(previous),
                   [](const TRect& a, const TRect& b) { return a.Left == b.Left && a.Right == b.Right; }))
      return false;
    if (i == list.size()) break;
    if (list[i].Top < list[start].Bottom) return false;
    previous = start;
    start = i;
  }
  box.Top = list.front().Top;
  box.Bottom = list.back().Bottom;
  return true;
}

// 0xff for each of 16 counts that is zero, 0 for the others.
inline __m128i EmptyCounts(const int16_t* at) {
  const __m128i zero = _mm_setzero_si128();
  return _mm_packs_epi16(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), zero),
                         _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8)), zero));
}
inline __m128i EmptyCounts(const int32_t* at) {
  const __m128i zero = _mm_setzero_si128();
  auto quarter = [&](int k) {
    return _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4 * k)), zero);
  };
  return _mm_packs_epi16(_mm_packs_epi32(quarter(0), quarter(1)), _mm_packs_epi32(quarter(2), quarter(3)));
}

// The union of rectangles in a box a few rows high (thin bars, shreds and grids of a long thin
// picture cross thousands of rectangles on every row): every rectangle adds 1 to the pixels of
// its top row and takes 1 from those below its bottom row in a table of 16-bit counts, a pixel a
// cell (no loop over its rows, whose number varies at random in shreds and speckles and would
// cost a mispredicted branch a rectangle); the rows summed downwards give each pixel the number
// of rectangles covering it, and are read back as runs, sixteen pixels at a time. A row whose
// counts do not change makes the band above it taller. The bands are those the sweep makes.
// Counts of 16 bits for fewer than 32,768 rectangles, of 32 bits for more: no count overflows.
template <class TCount>
void RowCoverage(std::span<const TRect> rects, const TRect& box, TBandWriter& writer) {
  static_assert(sizeof(TCount) == 2 || sizeof(TCount) == 4);
  const size_t width = static_cast<size_t>(box.Right) - box.Left;
  const size_t stride = (width + 64) & ~size_t{63};  // a zero count at least past every row
  const size_t rows = static_cast<size_t>(box.Bottom - box.Top);
  thread_local std::vector<TCount> changes, counts;
  changes.assign(stride * (rows + 1), 0);
  counts.assign(stride, 0);
  TCount* const change = changes.data();
  TCount* const count = counts.data();
  for (const TRect& r : rects) {
    TCount* top = change + static_cast<size_t>(r.Top - box.Top) * stride + (r.Left - box.Left);
    TCount* below = change + static_cast<size_t>(r.Bottom - box.Top) * stride + (r.Left - box.Left);
    const size_t n = static_cast<size_t>(r.Right) - r.Left;
    size_t x = 0;
    if (n >= 16) {
      // A wide one (a bar across the picture) sixteen bytes at a time.
      const __m128i one = sizeof(TCount) == 2 ? _mm_set1_epi16(1) : _mm_set1_epi32(1);
      for (; x + 16 / sizeof(TCount) <= n; x += 16 / sizeof(TCount)) {
        auto* t = reinterpret_cast<__m128i*>(top + x);
        auto* b = reinterpret_cast<__m128i*>(below + x);
        if constexpr (sizeof(TCount) == 2) {
          _mm_storeu_si128(t, _mm_add_epi16(_mm_loadu_si128(t), one));
          _mm_storeu_si128(b, _mm_sub_epi16(_mm_loadu_si128(b), one));
        } else {
          _mm_storeu_si128(t, _mm_add_epi32(_mm_loadu_si128(t), one));
          _mm_storeu_si128(b, _mm_sub_epi32(_mm_loadu_si128(b), one));
        }
      }
    }
    for (; x < n; ++x) {
      ++top[x];
      --below[x];
    }
  }
  const __m128i zero = _mm_setzero_si128();
  for (size_t k = 0; k < rows; ++k) {
    const int y = box.Top + static_cast<int>(k);
    const TCount* delta = change + k * stride;
    __m128i changed = zero;
    constexpr size_t kLane = 16 / sizeof(TCount);
    for (size_t x = 0; x < stride; x += kLane) {
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + x));
      auto* c = reinterpret_cast<__m128i*>(count + x);
      const __m128i sum =
          sizeof(TCount) == 2 ? _mm_add_epi16(_mm_loadu_si128(c), d) : _mm_add_epi32(_mm_loadu_si128(c), d);
      _mm_storeu_si128(c, sum);
      changed = _mm_or_si128(changed, d);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(changed, zero)) == 0xffff && writer.Extend(y, y + 1)) continue;
    writer.Start(y, y + 1);
    // A row holds at most one run in two pixels.
    TRect* out = writer.Room(width / 2 + 2);
    int start = 0;
    bool in = false;
    uint64_t carry = 0;  // whether the pixel before the block is covered, as bit 0
    for (size_t x = 0; x < stride; x += 64) {
      uint64_t covered = 0;
      for (size_t q = 0; q < 4; ++q)
        covered |= uint64_t{static_cast<uint16_t>(~_mm_movemask_epi8(EmptyCounts(count + x + 16 * q)))}
                   << (16 * q);
      // Where a pixel differs from the one left of it a run starts or ends: every second such
      // place closes a run.
      uint64_t edges = covered ^ ((covered << 1) | carry);
      carry = covered >> 63;
      for (; edges; edges &= edges - 1) {
        const int at = box.Left + static_cast<int>(x) + std::countr_zero(edges);
        *out = {start, y, at, y + 1};
        out += in;
        start = at;
        in = !in;
      }
    }
    writer.Commit(out);
    writer.End();
  }
}

}  // namespace

namespace {

// Both edges of four rectangles a step, the least left and top edges in one register's first
// lanes and the greatest right and bottom ones in another's last; returns the rectangles done.
__attribute__((target("sse4.1"))) size_t EdgeBoundsWide(const TRect* rects, size_t n, TRect& box) {
  __m128i least[2] = {_mm_set1_epi32(INT_MAX), _mm_set1_epi32(INT_MAX)};
  __m128i most[2] = {_mm_set1_epi32(INT_MIN), _mm_set1_epi32(INT_MIN)};
  size_t i = 0;
  for (; i + 2 <= n; i += 2)
    for (size_t k = 0; k < 2; ++k) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rects + i + k));
      least[k] = _mm_min_epi32(least[k], r);
      most[k] = _mm_max_epi32(most[k], r);
    }
  alignas(16) int low[4], high[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(low), _mm_min_epi32(least[0], least[1]));
  _mm_store_si128(reinterpret_cast<__m128i*>(high), _mm_max_epi32(most[0], most[1]));
  box = {low[0], low[1], high[2], high[3]};
  return i;
}

}  // namespace

TRect EdgeBounds(std::span<const TRect> rects) {
  static const bool wide = __builtin_cpu_supports("sse4.1");
  TRect box{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const size_t done = wide ? EdgeBoundsWide(rects.data(), rects.size(), box) : 0;
  for (const TRect& r : rects.subspan(done))
    box = {std::min(box.Left, r.Left), std::min(box.Top, r.Top), std::max(box.Right, r.Right),
           std::max(box.Bottom, r.Bottom)};
  return box;
}

TRegion TRegion::FromBands(std::vector<TRect> bands) {
  if (bands.empty()) return {};
  TRect box;
  if (!InBands(bands, box)) return FromRects(bands);
  return TRegion(std::move(bands), box);
}

TRegion TRegion::FromRects(std::span<const TRect> rects) {
  // Kept from call to call, as the sweep's lists are.
  thread_local std::vector<TRect> clean, ordered;
  std::span<const TRect> list = rects;
  if (std::any_of(rects.begin(), rects.end(), [](const TRect& r) { return r.IsEmpty(); })) {
    clean.clear();
    for (const TRect& r : rects)
      if (!r.IsEmpty()) clean.push_back(r);
    list = clean;
  }
  if (list.empty()) return {};
  TRect bands;
  if (InBands(list, bands)) return TRegion(std::vector<TRect>(list.begin(), list.end()), bands);
  // A box a few rows high is set out pixel by pixel where its pixels cost less than the sweep
  // would: the sweep visits every rectangle in every band it crosses, about a row each for the
  // thin rectangles this is for.
  const TRect box = EdgeBounds(list);
  int64_t rows = 0;
  for (const TRect& r : list) rows += int64_t{r.Bottom} - r.Top;
  const int64_t n = static_cast<int64_t>(list.size());
  // The box's area only for a box that low: one spanning the whole plane has 2^64 pixels.
  const int64_t high = int64_t{box.Bottom} - box.Top;
  const int64_t bytes = high <= 64 ? (int64_t{box.Right} - box.Left) * high : INT64_MAX;
  TBandWriter writer(list.size());
  if (bytes <= 16 * (rows - n / 2) && bytes <= (1 << 22)) {
    if (n < 32768)
      RowCoverage<int16_t>(list, box, writer);
    else
      RowCoverage<int32_t>(list, box, writer);
  } else {
    Sweep(ByTop(list, ordered), writer);
  }
  return writer.Empty() ? TRegion() : TRegion(writer.Bands(), writer.Bounds());
}

namespace {

// The bytes the masks of this thread gave back, a few at most.
std::vector<std::vector<uint8_t>>& KeptMasks() {
  thread_local std::vector<std::vector<uint8_t>> kept;
  return kept;
}

// Sets n bytes of each of `rows` rows `stride` apart to 0xff; the few of a pixel-thin rectangle in
// a store or two a row, the kind of store chosen once for all its rows.
[[gnu::always_inline]] inline void Cover(uint8_t* at, size_t n, int rows, size_t stride) {
  const uint64_t all = ~uint64_t{0};
  if (n == 1) {
    for (int k = 0; k < rows; ++k, at += stride) *at = 0xff;
  } else if (n <= 3) {
    for (int k = 0; k < rows; ++k, at += stride) at[0] = at[n - 1] = at[n / 2] = 0xff;
  } else if (n <= 8) {
    for (int k = 0; k < rows; ++k, at += stride) {
      std::memcpy(at, &all, 4);
      std::memcpy(at + n - 4, &all, 4);
    }
  } else if (n <= 16) {
    for (int k = 0; k < rows; ++k, at += stride) {
      std::memcpy(at, &all, 8);
      std::memcpy(at + n - 8, &all, 8);
    }
  } else {
    for (int k = 0; k < rows; ++k, at += stride) std::memset(at, 0xff, n);
  }
}

}  // namespace

TRegionMask::TRegionMask(int width, int height)
    : width_(width > 0 && height > 0 ? width : 0), height_(width > 0 && height > 0 ? height : 0) {
  auto& kept = KeptMasks();
  if (!kept.empty()) {
    bytes_.swap(kept.back());
    kept.pop_back();
  }
  bytes_.assign(static_cast<size_t>(width_) * height_, 0);
}

TRegionMask::~TRegionMask() {
  auto& kept = KeptMasks();
  if (kept.size() < 4 && bytes_.capacity() > 0) {
    try {
      kept.push_back(std::move(bytes_));
    } catch (...) {  // the bytes are freed instead
    }
  }
}

void TRegionMask::Add(std::span<const TRect> rects) {
  // Neighbours in the list that make one rectangle (strips side by side with the same ends, cells
  // one above the other) are covered as one: a row or column of thousands of them in one store
  // or a few.
  TRect run{};
  auto cover = [&] {
    if (!run.IsEmpty())
      Cover(bytes_.data() + static_cast<size_t>(run.Top) * width_ + run.Left,
            static_cast<size_t>(run.Right - run.Left), run.Bottom - run.Top, static_cast<size_t>(width_));
  };
  for (const TRect& r : rects) {
    const TRect c{std::max(r.Left, 0), std::max(r.Top, 0), std::min(r.Right, width_),
                  std::min(r.Bottom, height_)};
    if (c.IsEmpty()) continue;
    if (c.Top == run.Top && c.Bottom == run.Bottom && c.Left <= run.Right && c.Right >= run.Left) {
      run.Left = std::min(run.Left, c.Left);
      run.Right = std::max(run.Right, c.Right);
      continue;
    }
    if (c.Left == run.Left && c.Right == run.Right && c.Top <= run.Bottom && c.Bottom >= run.Top) {
      run.Top = std::min(run.Top, c.Top);
      run.Bottom = std::max(run.Bottom, c.Bottom);
      continue;
    }
    cover();
    run = c;
  }
  cover();
}

void TRegionMask::Intersect(const TRegionMask& other) {
  const size_t n = std::min(bytes_.size(), other.bytes_.size());
  uint8_t* to = bytes_.data();
  const uint8_t* from = other.bytes_.data();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    auto* at = reinterpret_cast<__m128i*>(to + i);
    _mm_storeu_si128(
        at, _mm_and_si128(_mm_loadu_si128(at), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i))));
  }
  for (; i < n; ++i) to[i] &= from[i];
  std::fill(bytes_.begin() + static_cast<ptrdiff_t>(n), bytes_.end(), uint8_t{0});
}

}  // namespace platform
