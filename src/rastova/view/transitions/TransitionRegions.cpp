#include "rastova/view/transitions/TransitionRegions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <vector>

#include "common/Random.h"
#include "common/Round.h"
#include "rastova/view/transitions/RegionScan.h"

namespace rv {

using platform::TPoint;
using platform::TRect;
using platform::TRegion;

namespace {

struct TUnitPoint {
  long double x, y;
};

// The outlines in the unit square, in drawing order.
constexpr TUnitPoint kStar5[] = {{0.5L, 0},      {0.62L, 0.36L}, {1, 0.36L},     {0.7L, 0.59L},
                                 {0.81L, 0.95L}, {0.5L, 0.73L},  {0.19L, 0.95L}, {0.31L, 0.59L},
                                 {0, 0.36L},     {0.39L, 0.36L}, {0.5L, 0}};
constexpr TUnitPoint kStar6[] = {{0.5L, 0},     {0.625L, 0.25L}, {0.9L, 0.25L}, {0.75L, 0.5L},
                                 {0.9L, 0.75L}, {0.625L, 0.75L}, {0.5L, 1},     {0.375L, 0.75L},
                                 {0.1L, 0.75L}, {0.25L, 0.5L},   {0.1L, 0.25L}, {0.375L, 0.25L},
                                 {0.5L, 0}};
constexpr TUnitPoint kArrow[] = {{0, 0},    {0.4L, 0},    {0.3L, 0.1L}, {1, 0.8L},
                                 {0.8L, 1}, {0.1L, 0.3L}, {0, 0.4L},    {0, 0}};
constexpr TUnitPoint kFeatheredArrow[] = {
    {0.85L, 1},       {0.8L, 0.95L},    {0.8L, 0.85L}, {0.775L, 0.825L}, {0.775L, 0.925L}, {0.725L, 0.875L},
    {0.725L, 0.775L}, {0.7L, 0.75L},    {0.7L, 0.85L}, {0.65L, 0.8L},    {0.65L, 0.7L},    {0.15L, 0.2L},
    {0.15L, 0.3L},    {0, 0.15L},       {0, 0},        {0.15L, 0},       {0.3L, 0.15L},    {0.2L, 0.15L},
    {0.7L, 0.65L},    {0.8L, 0.65L},    {0.85L, 0.7L}, {0.75L, 0.7L},    {0.775L, 0.725L}, {0.875L, 0.725L},
    {0.925L, 0.775L}, {0.825L, 0.775L}, {0.85L, 0.8L}, {0.95L, 0.8L},    {1, 0.85L},       {0.85L, 0.85L},
    {0.85L, 1}};
constexpr TUnitPoint kLightning[] = {{1, 0.19L},     {0.61L, 0.01L}, {0.41L, 0.29L}, {0.49L, 0.31L},
                                     {0.23L, 0.55L}, {0.33L, 0.6L},  {0, 1},         {0.51L, 0.69L},
                                     {0.46L, 0.65L}, {0.78L, 0.45L}, {0.66L, 0.39L}, {1, 0.19L}};
constexpr TUnitPoint kExplosion[] = {
    {0.33L, 0},     {0.5L, 0.26L},  {0.62L, 0.11L}, {0.67L, 0.28L}, {0.99L, 0.1L},
    {0.78L, 0.35L}, {1, 0.39L},     {0.84L, 0.54L}, {0.99L, 0.66L}, {0.75L, 0.64L},
    {0.78L, 0.81L}, {0.65L, 0.71L}, {0.61L, 1},     {0.51L, 0.69L}, {0.38L, 0.89L},
    {0.35L, 0.66L}, {0.17L, 0.83L}, {0.22L, 0.59L}, {0, 0.61L},     {0.19L, 0.48L},
    {0.04L, 0.37L}, {0.22L, 0.34L}, {0.16L, 0.2L},  {0.35L, 0.25L}, {0.33L, 0.01L}};

// The outline in the box, each unit coordinate mirrored (c -> 1 - c) where asked.
PRegion OutlineRegion(std::span<const TUnitPoint> outline, int32_t X, int32_t Y, int32_t Width,
                      int32_t Height, bool mirrorX, bool mirrorY) {
  std::vector<TPoint> points;
  points.reserve(outline.size());
  for (const TUnitPoint& u : outline) {
    const long double x = mirrorX ? 1 - u.x : u.x, y = mirrorY ? 1 - u.y : u.y;
    points.push_back({X + common::RoundInt((Width - 1) * x), Y + common::RoundInt((Height - 1) * y)});
  }
  return ScanPolygon(points, TPolygonFill::Winding);
}

// Adds the rectangle with its axes exchanged when `columns` is set.
struct TAxisAdder {
  TComplexRegion& region;
  bool columns;
  void operator()(int32_t a0, int32_t b0, int32_t a1, int32_t b1) const {
    if (columns)
      region.AddRect(b0, a0, b1, a1);
    else
      region.AddRect(a0, b0, a1, b1);
  }
};

// One pass of the bars: along = the bar length axis (Width for rows), across = the other.
void AddBars(const TAxisAdder& add, int32_t Length, int32_t along, int32_t across, int32_t t, int32_t mode) {
  const bool second = Length > along;
  for (int32_t y = second ? t : 0; y < across + t; y += 2 * t) {
    if (second) {
      if (mode == 1 || mode == 4) add(2 * along - Length, y, along, y + t);
      if (mode == 2 || mode == 5) add(0, y, Length - along, y + t);
      add(0, y - t, along, y);
    } else if (mode == 1 || mode == 5) {
      add(along - Length, y, along, y + t);
    } else if (mode == 2 || mode == 4) {
      add(0, y, Length, y + t);
    } else if (mode == 3) {
      add(along - Length, y, along, y + t);
      add(0, y + t, Length, y + 2 * t);
    }
  }
}

void AddShreds(const TAxisAdder& add, int32_t Length, int32_t along, int32_t across, int32_t t,
               int32_t mode) {
  const int32_t jag = Length < along ? along / 10 : 0;
  const int32_t extra = across % t;
  // Strips of one length one after the other are added as one rectangle (two for the modes of two
  // sides): the strips of a short side (no jag) are all alike, thousands of them on a long thin
  // picture.
  auto strips = [&](int32_t L, int32_t from, int32_t to) {
    switch (mode) {
      case 1:
        add(along - L, from, along, to);
        break;
      case 2:
        add(0, from, L, to);
        break;
      case 3:
        add(along / 2 - L / 2, from, along / 2, to);
        add(along / 2, from, along / 2 + L / 2, to);
        break;
      case 4:
        add(along - L / 2, from, along, to);
        add(0, from, L / 2, to);
        break;
      default:
        break;
    }
  };
  common::TRandomGenerator& random = common::GlobalRandom();  // a strip a pixel thick draws at every pixel
  int32_t runLength = 0, runFrom = 0, runTo = 0;
  bool open = false;
  for (int32_t y = 0; y < across; y += t) {
    const int32_t L = Length - jag + random.Next(2 * jag);
    const int32_t b = y + t + extra;
    if (open && L == runLength) {
      runTo = b;
      continue;
    }
    if (open) strips(runLength, runFrom, runTo);
    runLength = L, runFrom = y, runTo = b;
    open = true;
  }
  if (open) strips(runLength, runFrom, runTo);
}

void AddSpeckles(const TAxisAdder& add, int32_t Length, int32_t along, int32_t across, int32_t mode) {
  const int32_t fringe = Length < along ? along / 10 : 0;
  const int32_t s = std::max(fringe / 20, 2);
  const int32_t n = fringe / s, nearLimit = 3 * fringe / (4 * s);
  for (int32_t y = 0; y < across; y += s / 2) {
    if (mode == 1)
      add(along - Length, y, along, y + s);
    else
      add(0, y, Length, y + s);
    for (int32_t k = n; k >= 1; --k) {
      const int32_t draw = common::Random(k);
      if (k <= nearLimit ? draw > 1 : draw != 0) continue;
      if (mode == 1) {
        const int32_t a = along - Length - k * s;
        add(a, y, a + s, y + s);
      } else {
        add(Length + (k - 1) * s, y, Length + k * s, y + s);
      }
    }
  }
}

// Round(Radius cos Theta) (or sin), the trigonometry in extended precision. A transition sweeps a
// hundred such points a frame, and the extended functions cost more than the rest of a small
// frame: the double ones are taken wherever they cannot round differently, that is unless the
// product lies within far more than their error of a half.
int32_t RoundRadial(int32_t Radius, long double Theta, bool Cosine) {
  if (std::abs(Radius) < (1 << 20)) {
    const double v =
        Radius * (Cosine ? std::cos(static_cast<double>(Theta)) : std::sin(static_cast<double>(Theta)));
    const double below = std::floor(v);
    if (std::abs(v - below - 0.5) > 1e-6) return static_cast<int32_t>(v - below < 0.5 ? below : below + 1);
  }
  return common::RoundInt(Radius * (Cosine ? std::cos(Theta) : std::sin(Theta)));
}

}  // namespace

void CombineRegions(PRegion& A, PRegion B, platform::TRegionCombine Mode) {
  if (!B) {
    if (Mode == platform::RGN_AND) A.reset();
    return;
  }
  if (!A) {
    if (Mode != platform::RGN_AND) A = std::move(B);
    return;
  }
  testing::TransitionRegionRects += A->RectCount() + B->RectCount();
  A->Combine(*A, *B, Mode);
}

namespace {

using TSpans = std::vector<std::pair<int32_t, int32_t>>;

// Appends [l, r) to spans ordered left to right, joining it to the last where they meet.
inline void Append(TSpans& spans, int32_t l, int32_t r) {
  if (!spans.empty() && l <= spans.back().second)
    spans.back().second = std::max(spans.back().second, r);
  else
    spans.emplace_back(l, r);
}

// The union of the copies first .. last - 1 of q, copy i moved right by origin + i step, from
// `from` to `to`.
void ExplicitCopies(const TSpans& q, int64_t origin, int64_t step, int64_t first, int64_t last, int64_t from,
                    int64_t to, TSpans& out) {
  thread_local std::vector<std::pair<int64_t, int64_t>> all;
  all.clear();
  for (int64_t i = first; i < last; ++i)
    for (const auto& [l, r] : q) all.emplace_back(origin + i * step + l, origin + i * step + r);
  std::sort(all.begin(), all.end());
  for (const auto& [l, r] : all) {
    const int64_t a = std::max(l, from), b = std::min(r, to);
    if (a < b) Append(out, static_cast<int32_t>(a), static_cast<int32_t>(b));
  }
}

// The union of `count` copies of the spans q (ordered, apart), copy i moved right by origin +
// i step. Away from the ends every point is reached by every copy that could reach it, and the
// union repeats q folded onto one step; the ends are made from the copies that reach them.
void RowOfCopies(const TSpans& q, int64_t origin, int64_t step, int64_t count, TSpans& out) {
  const int64_t low = q.front().first, high = q.back().second;
  const int64_t reach = (high - low + step - 1) / step + 1;  // copies over any one point, and one more
  if (count <= 2 * reach + 2) return ExplicitCopies(q, origin, step, 0, count, INT64_MIN, INT64_MAX, out);
  const int64_t a = origin + low + reach * step, b = origin + (count - reach) * step + low;
  ExplicitCopies(q, origin, step, 0, reach + 1, INT64_MIN, a, out);
  // q folded onto one step from `a` on: arcs [l, r) of [0, step), one that runs over the end
  // joined to the one that starts the next step (r then passes step).
  thread_local std::vector<std::pair<int64_t, int64_t>> folded;
  folded.clear();
  for (const auto& [l, r] : q) {
    if (r - l >= step) {
      folded.assign(1, {0, step});
      break;
    }
    const int64_t fl = (((l + origin - a) % step) + step) % step;
    folded.emplace_back(fl, fl + (r - l));
  }
  std::sort(folded.begin(), folded.end());
  std::vector<std::pair<int64_t, int64_t>> arcs;
  for (const auto& [l, r] : folded)
    if (!arcs.empty() && l <= arcs.back().second)
      arcs.back().second = std::max(arcs.back().second, r);
    else
      arcs.emplace_back(l, r);
  // An arc reaching the next step's first arc is joined to it; one covering the step runs on.
  if (arcs.size() > 1 && arcs.back().second >= step + arcs.front().first) {
    arcs.front() = {arcs.back().first - step, std::max(arcs.back().second - step, arcs.front().second)};
    arcs.pop_back();
  }
  if (arcs.size() == 1 && arcs[0].second - arcs[0].first >= step) {
    Append(out, static_cast<int32_t>(a), static_cast<int32_t>(b));
  } else {
    // A step's arcs reach from -step (one joined across the end) to below 2 step: the steps
    // from two before a on to the last reaching b, cut to [a, b). The steps whose arcs all lie
    // inside are written as they are: they neither meet each other nor those of other steps.
    const int64_t lowest = arcs.front().first, highest = arcs.back().second;
    auto cut = [&](int64_t base) {
      for (const auto& [l, r] : arcs) {
        const int64_t x = std::max(base + l, a), y = std::min(base + r, b);
        if (x < y) Append(out, static_cast<int32_t>(x), static_cast<int32_t>(y));
      }
    };
    int64_t base = a - 2 * step;
    for (; base + lowest < a && base + lowest < b; base += step) cut(base);
    if (base + highest <= b) {
      const int64_t steps = (b - highest - base) / step + 1;
      out.reserve(out.size() + static_cast<size_t>(steps) * arcs.size());
      // The first inside step may meet the cut one before it.
      for (const auto& [l, r] : arcs)
        Append(out, static_cast<int32_t>(base + l), static_cast<int32_t>(base + r));
      for (base += step; base + highest <= b; base += step)
        for (const auto& [l, r] : arcs)
          out.emplace_back(static_cast<int32_t>(base + l), static_cast<int32_t>(base + r));
    }
    for (; base + lowest < b; base += step) cut(base);
  }
  ExplicitCopies(q, origin, step, std::max<int64_t>(0, count - 2 * reach - 1), count, b, INT64_MAX, out);
}

// The spans of the shape's rows that the grid's rows (j < rows, moved down by origin.Y + j step.Y)
// put on row y, united left to right; `merged` is room to work in.
void ShapeRowsAt(std::span<const TRect> bands, const TRect& box, TPoint origin, TPoint step, int32_t rows,
                 int64_t y, TSpans& spans, TSpans& merged) {
  spans.clear();
  const int64_t jLow = std::max<int64_t>(0, (y - origin.Y - box.Bottom) / step.Y);
  for (int64_t j = jLow; j < rows; ++j) {
    const int64_t sy = y - origin.Y - j * step.Y;
    if (sy < box.Top) break;
    if (sy >= box.Bottom) continue;
    const auto at =
        std::partition_point(bands.begin(), bands.end(), [&](const TRect& r) { return r.Bottom <= sy; });
    if (at == bands.end() || at->Top > sy) continue;
    merged.clear();
    size_t k = 0;
    for (auto r = at; r != bands.end() && r->Top == at->Top; ++r) {
      for (; k < spans.size() && spans[k].first < r->Left; ++k)
        Append(merged, spans[k].first, spans[k].second);
      Append(merged, r->Left, r->Right);
    }
    for (; k < spans.size(); ++k) Append(merged, spans[k].first, spans[k].second);
    spans.swap(merged);
  }
}

// Covers [l, r) of a mask row `width` pixels long, as far as it lies inside.
void CoverRow(uint8_t* row, int64_t width, int64_t l, int64_t r) {
  l = std::max<int64_t>(l, 0);
  r = std::min(r, width);
  if (l < r) std::memset(row + l, 0xff, static_cast<size_t>(r - l));
}

// The union of RowOfCopies set out in a mask row `width` pixels long (all 0 before). Away from the
// ends, where the union repeats q folded onto one step, one step's pattern is written and doubled
// along the row; the copies that reach the ends are covered one by one.
void RowOfCopiesMask(const TSpans& q, int64_t origin, int64_t step, int64_t count, uint8_t* row,
                     int64_t width) {
  const int64_t low = q.front().first, high = q.back().second;
  const int64_t reach = (high - low + step - 1) / step + 1;  // copies over any one point, and one more
  auto copies = [&](int64_t first, int64_t last) {
    for (int64_t i = first; i < last; ++i)
      for (const auto& [l, r] : q) CoverRow(row, width, origin + i * step + l, origin + i * step + r);
  };
  if (count <= 2 * reach + 2) return copies(0, count);
  const int64_t a = origin + low + reach * step, b = origin + (count - reach) * step + low;
  const int64_t x0 = std::max<int64_t>(a, 0), x1 = std::min(b, width);
  if (x0 < x1) {
    // One step from x0 on: each span of q where its copies fall, and the part of it that a copy
    // one step to the left brings in; then the step doubled along to x1.
    const int64_t n = std::min(step, x1 - x0);
    for (const auto& [l, r] : q) {
      if (r - l >= step) {
        std::memset(row + x0, 0xff, static_cast<size_t>(n));
        break;
      }
      const int64_t phase = (((origin + l - x0) % step) + step) % step;
      for (const int64_t at : {phase, phase - step}) {
        const int64_t from = std::max<int64_t>(at, 0), to = std::min(at + (r - l), n);
        if (from < to) std::memset(row + x0 + from, 0xff, static_cast<size_t>(to - from));
      }
    }
    for (int64_t done = n; x0 + done < x1;) {
      const int64_t more = std::min(done, x1 - x0 - done);
      std::memcpy(row + x0 + done, row + x0, static_cast<size_t>(more));
      done += more;
    }
  }
  copies(0, reach + 1);
  copies(std::max<int64_t>(0, count - 2 * reach - 1), count);
}

// The union of copies of the shape at origin + (i step.X, j step.Y), i < columns, j < rows, as
// rectangles in bands: each row of the frame unites the shape's rows the grid's rows put there,
// and then the copies along it.
std::vector<TRect> GridOfCopies(const TRegion& shape, TPoint origin, TPoint step, int32_t columns,
                                int32_t rows) {
  const std::span<const TRect> bands = shape.Bands();
  const TRect box = shape.BoundingBox();
  std::vector<TRect> out;
  TSpans band, previous, spans, merged;
  int32_t bandTop = 0;
  auto flush = [&](int32_t bottom) {
    const size_t at = out.size();
    out.resize(at + previous.size());
    for (size_t k = 0; k < previous.size(); ++k)
      out[at + k] = {previous[k].first, bandTop, previous[k].second, bottom};
  };
  const int64_t first = int64_t{origin.Y} + box.Top,
                last = int64_t{origin.Y} + int64_t{rows - 1} * step.Y + box.Bottom;
  int32_t previousY = 0;
  for (int64_t y = first; y < last; ++y) {
    ShapeRowsAt(bands, box, origin, step, rows, y, spans, merged);
    band.clear();
    if (!spans.empty()) RowOfCopies(spans, origin.X, step.X, columns, band);
    const auto row = static_cast<int32_t>(y);
    if (!previous.empty() && band == previous && previousY == row) {
      previousY = row + 1;
      continue;
    }
    if (!previous.empty()) flush(previousY);
    previous.swap(band);
    bandTop = row;
    previousY = row + 1;
  }
  if (!previous.empty()) flush(previousY);
  return out;
}

// The offsets as a grid: the first row's count, the corner with the least coordinates and the
// steps (positive); false where they are not a full grid in rows (either way round).
bool AsGrid(std::span<const TPoint> offsets, int32_t& columns, int32_t& rows, TPoint& corner, TPoint& step) {
  size_t n = 1;
  while (n < offsets.size() && offsets[n].Y == offsets[0].Y) ++n;
  if (offsets.size() % n != 0 || offsets.size() / n > INT32_MAX || n > INT32_MAX) return false;
  columns = static_cast<int32_t>(n);
  rows = static_cast<int32_t>(offsets.size() / n);
  const int64_t sx = columns > 1 ? int64_t{offsets[1].X} - offsets[0].X : 1;
  const int64_t sy = rows > 1 ? int64_t{offsets[n].Y} - offsets[0].Y : 1;
  if (sx == 0 || sy == 0 || std::abs(sx) > INT32_MAX / 2 || std::abs(sy) > INT32_MAX / 2) return false;
  for (size_t k = 0; k < offsets.size(); ++k)
    if (offsets[k].X != offsets[0].X + static_cast<int64_t>(k % n) * sx ||
        offsets[k].Y != offsets[0].Y + static_cast<int64_t>(k / n) * sy)
      return false;
  const int64_t x0 = offsets[0].X + std::min<int64_t>(0, (columns - 1) * sx);
  const int64_t y0 = offsets[0].Y + std::min<int64_t>(0, (rows - 1) * sy);
  // The grid's rows are worked in 64 bits, its copies' edges kept to 32: far inside that range.
  constexpr int64_t kFar = int64_t{1} << 30;
  if (std::abs(x0) > kFar || std::abs(y0) > kFar || (columns - 1) * std::abs(sx) > kFar ||
      (rows - 1) * std::abs(sy) > kFar)
    return false;
  corner = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
  step = {static_cast<int32_t>(std::abs(sx)), static_cast<int32_t>(std::abs(sy))};
  return true;
}

}  // namespace

PRegion CreateGridCopiesRegion(const TRegion& Shape, TPoint Corner, TPoint Step, int32_t Columns,
                               int32_t Rows) {
  if (Columns <= 0 || Rows <= 0) return nullptr;
  if (Shape.IsEmpty()) return MakeRegion(TRegion());
  std::vector<TRect> bands = GridOfCopies(Shape, Corner, Step, Columns, Rows);
  testing::TransitionRegionRects += static_cast<int64_t>(bands.size());
  return MakeRegion(TRegion::FromBands(std::move(bands)));
}

void AddGridCopies(platform::TRegionMask& Mask, const TRegion& Shape, TPoint Corner, TPoint Step,
                   int32_t Columns, int32_t Rows) {
  if (Columns <= 0 || Rows <= 0 || Shape.IsEmpty() || Step.X <= 0 || Step.Y <= 0) return;
  const std::span<const TRect> bands = Shape.Bands();
  const TRect box = Shape.BoundingBox();
  thread_local TSpans spans, merged;
  const int64_t first = std::max<int64_t>(int64_t{Corner.Y} + box.Top, 0),
                last = std::min<int64_t>(int64_t{Corner.Y} + int64_t{Rows - 1} * Step.Y + box.Bottom,
                                         Mask.Height());
  for (int64_t y = first; y < last; ++y) {
    ShapeRowsAt(bands, box, Corner, Step, Rows, y, spans, merged);
    if (!spans.empty())
      RowOfCopiesMask(spans, Corner.X, Step.X, Columns, Mask.Row(static_cast<int>(y)), Mask.Width());
  }
}

PRegion CreateCopiesRegion(const TRegion& Shape, std::span<const TPoint> Offsets) {
  if (Offsets.empty()) return nullptr;
  int32_t columns = 0, rows = 0;
  TPoint corner, step;
  if (AsGrid(Offsets, columns, rows, corner, step))
    return CreateGridCopiesRegion(Shape, corner, step, columns, rows);
  const std::vector<TRect> rects = Shape.Rects();
  thread_local std::vector<TRect> copies;  // kept from frame to frame, as UniteRects keeps its own
  copies.clear();
  for (const TPoint& o : Offsets)
    for (const TRect& r : rects) copies.push_back({r.Left + o.X, r.Top + o.Y, r.Right + o.X, r.Bottom + o.Y});
  return UniteRects(copies);
}

PRegion CreatePolygonRegion(const int32_t* Coords, int32_t Count) {
  std::vector<TPoint> points;
  for (int32_t i = 0; i + 1 < Count; i += 2) points.push_back({Coords[i], Coords[i + 1]});
  return ScanPolygon(points, TPolygonFill::Winding);
}

PRegion CreateTriangleRegion(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t X3, int32_t Y3) {
  const TPoint points[] = {{X1, Y1}, {X2, Y2}, {X3, Y3}};
  return ScanPolygon(points, TPolygonFill::Winding);
}

PRegion CreateSectorRegion(int32_t CX, int32_t CY, int32_t Radius, long double StartAngle,
                           long double EndAngle, int32_t Count, const TRect* Limit) {
  std::vector<TPoint> points{{CX, CY}};
  // A sector of radius 0 is its centre over and over: it covers nothing.
  for (int32_t k = 0; k < Count && Radius != 0; ++k) {
    const long double theta = StartAngle + k * (EndAngle - StartAngle) / Count;
    points.push_back({CX + RoundRadial(Radius, theta, true), CY + RoundRadial(Radius, theta, false)});
  }
  return ScanPolygon(points, TPolygonFill::Winding, Limit);
}

void AddBarsRects(TComplexRegion& List, int32_t XLength, int32_t YLength, int32_t Width, int32_t Height,
                  int32_t RowMode, int32_t ColumnMode) {
  const int32_t t = std::min(Width, Height) / 50 + 1;
  AddBars({List, false}, XLength, Width, Height, t, RowMode);
  AddBars({List, true}, YLength, Height, Width, t, ColumnMode);
}

void AddShredsRects(TComplexRegion& List, int32_t XLength, int32_t YLength, int32_t Width, int32_t Height,
                    int32_t RowMode, int32_t ColumnMode) {
  const int32_t t = std::min(Width, Height) / 200 + 1;
  if (RowMode != 0) AddShreds({List, false}, XLength, Width, Height, t, RowMode);
  if (ColumnMode != 0) AddShreds({List, true}, YLength, Height, Width, t, ColumnMode);
}

void AddSpecklesRects(TComplexRegion& List, int32_t XLength, int32_t YLength, int32_t Width, int32_t Height,
                      int32_t RowMode, int32_t ColumnMode) {
  if (RowMode != 0) AddSpeckles({List, false}, XLength, Width, Height, RowMode);
  if (ColumnMode != 0) AddSpeckles({List, true}, YLength, Height, Width, ColumnMode);
}

PRegion CreateBarsRegion(int32_t XLength, int32_t YLength, int32_t Width, int32_t Height, int32_t RowMode,
                         int32_t ColumnMode) {
  TComplexRegion region;
  AddBarsRects(region, XLength, YLength, Width, Height, RowMode, ColumnMode);
  return region.CreateRegion();
}

PRegion CreateShredsRegion(int32_t XLength, int32_t YLength, int32_t Width, int32_t Height, int32_t RowMode,
                           int32_t ColumnMode) {
  TComplexRegion region;
  AddShredsRects(region, XLength, YLength, Width, Height, RowMode, ColumnMode);
  return region.CreateRegion();
}

PRegion CreateSpecklesRegion(int32_t XLength, int32_t YLength, int32_t Width, int32_t Height, int32_t RowMode,
                             int32_t ColumnMode) {
  TComplexRegion region;
  AddSpecklesRects(region, XLength, YLength, Width, Height, RowMode, ColumnMode);
  return region.CreateRegion();
}

PRegion CreateStar5Region(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  FitSquare(X, Y, Width, Height);
  return OutlineRegion(kStar5, X, Y, Width, Height, false, false);
}

PRegion CreateStar6Region(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  FitSquare(X, Y, Width, Height);
  return OutlineRegion(kStar6, X, Y, Width, Height, false, false);
}

PRegion CreateArrowRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Orientation) {
  FitSquare(X, Y, Width, Height);
  return OutlineRegion(kArrow, X, Y, Width, Height, Orientation == 1 || Orientation == 3,
                       Orientation == 2 || Orientation == 3);
}

PRegion CreateFeatheredArrowRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height, int32_t Orientation) {
  FitSquare(X, Y, Width, Height);
  return OutlineRegion(kFeatheredArrow, X, Y, Width, Height, Orientation == 1 || Orientation == 3,
                       Orientation == 2 || Orientation == 3);
}

PRegion CreateLightningRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Plain) {
  if (Height < Width) {
    X += (Width - Height) / 2;
    Width = Height;
  }
  return OutlineRegion(kLightning, X, Y, Width, Height, !Plain, false);
}

PRegion CreateExplosionRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height, bool Mirrored) {
  return OutlineRegion(kExplosion, X, Y, Width, Height, Mirrored, Mirrored);
}

PRegion CreateCrossRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height, float BarPosition) {
  const int32_t c = common::RoundInt(Height * 0.75L);
  if (Width > c) {
    X += (Width - c) / 2;
    Width = c;
  }
  const int32_t g = std::min(common::RoundInt(Width * 0.2L), common::RoundInt(Height * 0.22L));
  PRegion region = MakeRegion(TRegion(platform::Bounds(X + (Width - g) / 2, Y, g, Height)));
  const int32_t barTop = Y + common::RoundInt((Height - g) * static_cast<long double>(BarPosition));
  CombineRegions(region, MakeRegion(TRegion(platform::Bounds(X, barTop, Width, g))), platform::RGN_OR);
  return region;
}

PRegion CreateHeartRegion(int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  FitSquare(X, Y, Width, Height);
  const int32_t m = Width, k = m / 2, q = m / 4, D = k + 2, r = D / 2;
  PRegion region = MakeRegion(TRegion::Ellipse({X, Y, X + D, Y + D}));
  CombineRegions(region, MakeRegion(TRegion::Ellipse({X + m - D, Y, X + m, Y + D})), platform::RGN_OR);
  // A box given right to left or bottom to top makes r 0: the tangent points then lie a pixel
  // across the lobes' centres, not 65,535 pixels away as a 16-bit radius of -1 would put them.
  TPoint P1, P2;
  PolarPoint({q, q}, r - 1, P1, 233.14);
  PolarPoint({m - q, q}, r - 1, P2, 126.86);
  CombineRegions(region, CreateTriangleRegion(X + P1.X, Y + P1.Y, X + P2.X, Y + P2.Y, X + k, Y + m),
                 platform::RGN_OR);
  CombineRegions(region, MakeRegion(TRegion(TRect{X + r, Y + r, X + m - r, Y + D})), platform::RGN_OR);
  return region;
}

namespace {

PRegion MakeShapeRegion(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  switch (Shape % 128) {
    case 0:
      return CreateStar5Region(X, Y, Width, Height);
    case 1:
      return CreateStar6Region(X, Y, Width, Height);
    case 2:
    case 3:
    case 4:
    case 5:
      return CreateArrowRegion(X, Y, Width, Height, Shape % 128 - 2);
    case 6:
      return CreateLightningRegion(X, Y, Width, Height, true);
    case 7:
      return CreateLightningRegion(X, Y, Width, Height, false);
    case 8:
      return CreateExplosionRegion(X, Y, Width, Height, false);
    case 9:
      return CreateExplosionRegion(X, Y, Width, Height, true);
    case 10:
      return CreateCrossRegion(X, Y, Width, Height, 0.33f);
    case 11:
    case 12:
    case 13:
    case 14:
      return CreateFeatheredArrowRegion(X, Y, Width, Height, Shape % 128 - 11);
    case 15:
      return CreateHeartRegion(X, Y, Width, Height);
    default:
      return nullptr;
  }
}

}  // namespace

PRegion CreateShapeRegion(uint8_t Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height) {
  // The last few shapes made, by code and box: on a small picture a transition asks for the same
  // ones frame after frame, and a heart (two ellipses, turned points, three unions) costs ten
  // times such a frame. Regions share their rectangles: a copy costs nothing.
  struct TMade {
    uint8_t shape;
    int32_t x, y, width, height;
    PRegion region;
  };
  thread_local std::array<TMade, 4> made{};
  thread_local size_t next = 0;
  for (const TMade& m : made)
    if (m.region && m.shape == Shape % 128 && m.x == X && m.y == Y && m.width == Width && m.height == Height)
      return MakeRegion(*m.region);
  PRegion region = MakeShapeRegion(Shape, X, Y, Width, Height);
  if (region) {
    made[next] = {static_cast<uint8_t>(Shape % 128), X, Y, Width, Height, std::make_unique<TRegion>(*region)};
    next = (next + 1) % made.size();
  }
  return region;
}

PRegion CreateShapeRegionInRect(uint8_t Shape, const TRect& R) {
  return CreateShapeRegion(Shape, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
}

void PolarPoint(const TPoint& Center, int32_t Radius, TPoint& P, double AngleDegrees) {
  const long double a = (AngleDegrees - 90.0L) * std::numbers::pi_v<long double> / 180;
  P = {common::RoundInt(std::cos(a) * Radius + Center.X), common::RoundInt(std::sin(a) * Radius + Center.Y)};
}

void FitSquare(int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height) {
  const int32_t m = std::min(Width, Height);
  X += (Width - m) / 2;
  Y += (Height - m) / 2;
  Width = m;
  Height = m;
}

void RotatePolygonPoints(TPoint* Points, int32_t LastIndex, int32_t CX, long double Angle, int32_t CY) {
  const long double c = std::cos(Angle), s = std::sin(Angle);
  for (int32_t i = 0; i <= LastIndex; ++i) {
    const long double dx = Points[i].X - CX, dy = Points[i].Y - CY;
    Points[i] = {CX + common::RoundInt(dx * c - dy * s), CY + common::RoundInt(dx * s + dy * c)};
  }
}

void StretchDrawFlipped(platform::TCanvas& Canvas, const TRect& Dest, platform::TBitmap& Bitmap,
                        const TRect& Src, bool FlipHorizontal, bool FlipVertical) {
  const TRect src{std::max(Src.Left, 0), std::max(Src.Top, 0), std::min(Src.Right, Bitmap.Width()),
                  std::min(Src.Bottom, Bitmap.Height())};
  Canvas.StretchMode = platform::smHalftone;
  // A destination given right to left (bottom to top) mirrors the copy onto the same pixels.
  TRect dest = Dest;
  if (FlipHorizontal) std::swap(dest.Left, dest.Right);
  if (FlipVertical) std::swap(dest.Top, dest.Bottom);
  const platform::TCopyMode mode = Canvas.CopyMode;
  Canvas.CopyMode = platform::cmSrcCopy;
  Canvas.CopyRect(dest, Bitmap.Canvas(), src);
  Canvas.CopyMode = mode;
}

}  // namespace rv
