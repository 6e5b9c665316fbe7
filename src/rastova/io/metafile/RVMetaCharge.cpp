// What a draw costs the raster engine the player paints with, charged before the draw is made.
//
// The unit is a pixel filled with a plain colour on a picture of the size loads are judged at (a
// fill that works through memory, not a cache). A filled figure costs the pixels it covers, and its
// scan conversion: on each row, a little for the row and for every edge that crosses it, and
// on a row of more than kPairsFrom crossings kCrossingPairWork for every pair of them (the engine
// keeps the crossings of a row in order as it adds them, at a cost that grows with their square
// past a few dozen: a polygon zigzagging a thousand times over the picture's height costs each row
// some million times what a rectangle does); only the crossings within the columns of the clip are
// kept in order, the rest of a line stepped at a row's cost. A figure filled in bands is charged
// each band on its own columns. A wide stroke is
// filled as its outline, two edges a segment on every row the segment's band reaches, and each dash
// of a dashed one its own two; a stroke a pixel wide is drawn a line at a time, each line the rows
// it crosses. Both are worked out from the figure's points and a count of crossings on each of its
// rows, so that the charge of a figure costs time linear in its points and its rows, never what
// drawing it may cost; curves are taken as the lines between their control points, which a
// horizontal line crosses at least as often as it crosses the curve.
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

// A row a figure reaches, and each crossing of a row, in pixels filled; the engine's prices for every
// drawer (RVDrawBudget.h).
constexpr double kRowWork = kScanRowWork;
constexpr double kCrossingWork = kScanCrossingWork;
// The covered pixels of a figure are counted row by row when its box is wider than kCountedWidth
// and the crossings of its rows are at most kCountedCrossings times its edges and rows together;
// otherwise its rows are taken as covered across its box (a narrow box costs little more, and
// many crossings cost the engine more than the pixels do).
constexpr double kCountedWidth = 32;
constexpr int64_t kCountedCrossings = 16;
// Charges are held below this, far beyond any budget.
constexpr double kMaxCharge = 0x1p62;

// The work on a row of the pairs of `c` edges crossing it, counted past `pairsFrom`, `pairWork` each.
double PairWork(int64_t c, int64_t pairsFrom = kPairsFrom, int64_t pairWork = kCrossingPairWork) {
  return c > pairsFrom ? double(pairWork) * double(c) * double(c) : 0;
}

// The scan work of one row that `c` edges cross.
double RowWork(int64_t c, int64_t pairsFrom = kPairsFrom, int64_t pairWork = kCrossingPairWork) {
  return kRowWork + kCrossingWork * double(c) + PairWork(c, pairsFrom, pairWork);
}

bool Finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height());
}

// Both points, and the line between them, finite (a line between far points may run further than
// a double holds).
bool Finite(QPointF a, QPointF b) {
  return std::isfinite(a.x()) && std::isfinite(a.y()) && std::isfinite(b.x() - a.x()) &&
         std::isfinite(b.y() - a.y());
}

// A charge in whole units; one not finite or past kMaxCharge is kMaxCharge.
int64_t Units(double work) { return work >= 0 && work < kMaxCharge ? int64_t(work) : int64_t(kMaxCharge); }

// The row of y, held to [top, bottom] (top for a y that is no number).
int HeldRow(double y, int top, int bottom) { return y >= top ? int(std::min(y, double(bottom))) : top; }

// Each line between consecutive points of the path (curves by their control points), and, when
// `close`, the line back to each figure's start, as fills close their figures.
template <class Edge>
void ForEachLine(const QPainterPath& path, bool close, Edge&& edge) {
  QPointF start, last;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QPointF p(e.x, e.y);
    if (e.isMoveTo() || i == 0) {
      if (i > 0 && close) edge(last, start);
      start = last = p;
      continue;
    }
    edge(last, p);
    last = p;
  }
  if (path.elementCount() > 0 && close) edge(last, start);
}

// An edge of a figure on the rows it crosses: its x at the centre of its first row, its slope,
// and whether it runs down (1) or up (-1).
struct TEdge {
  double X, Slope;
  int First, Last, Dir;
};

// The pixels of row y that the crossings `xs` (x, direction) cover under the fill rule, within
// [left, right).
double CoveredInRow(std::vector<std::pair<double, int>>& xs, Qt::FillRule rule, double left, double right) {
  std::sort(xs.begin(), xs.end());
  double covered = 0;
  int winding = 0;
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    winding += rule == Qt::OddEvenFill ? 1 : xs[i].second;
    const bool inside = rule == Qt::OddEvenFill ? (winding & 1) : winding != 0;
    if (inside)
      covered +=
          std::max(0.0, std::clamp(xs[i + 1].first, left, right) - std::clamp(xs[i].first, left, right));
  }
  return covered;
}

// The pixels within [left, right) the edges cover on `rows` rows from `top` under the fill rule,
// row by row: the edges in order of their first row, those crossing the row kept at hand.
double CoveredRows(const std::vector<TEdge>& edges, int top, int rows, Qt::FillRule rule, double left,
                   double right) {
  std::vector<int> order(edges.size());
  std::vector<int> starts(size_t(rows) + 1, 0);
  for (const TEdge& e : edges) ++starts[size_t(e.First - top + 1)];
  for (int r = 0; r < rows; ++r) starts[size_t(r + 1)] += starts[size_t(r)];
  {
    std::vector<int> at(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < edges.size(); ++i) order[size_t(at[size_t(edges[i].First - top)]++)] = int(i);
  }
  std::vector<int> active;
  std::vector<std::pair<double, int>> xs;
  double covered = 0;
  for (int r = 0; r < rows; ++r) {
    for (int k = starts[size_t(r)]; k < starts[size_t(r + 1)]; ++k) active.push_back(order[size_t(k)]);
    xs.clear();
    for (size_t k = 0; k < active.size();) {
      const TEdge& e = edges[size_t(active[k])];
      if (e.Last < top + r) {
        active[k] = active.back();
        active.pop_back();
        continue;
      }
      xs.emplace_back(e.X + (top + r - e.First) * e.Slope, e.Dir);
      ++k;
    }
    covered += CoveredInRow(xs, rule, left, right);
  }
  return covered;
}

}  // namespace

int RowFrom(double y, int top, int bottom) {
  return int(std::ceil(std::clamp(y, top - 1.0, bottom + 2.0) - 0.5));
}

QRectF TRVMetaDC::Reach() const {
  QRectF reach = QRectF(base_.boundingRect());
  if (state_.Clip) reach &= QRectF(state_.Clip->boundingRect());
  return reach;
}

double TRVMetaDC::ReachPixels() const {
  // Counted again only when the clip region changed (a region restored or copied shares its data
  // with the one counted, and is compared at once).
  if (countedPixels_ < 0 || countedClip_ != state_.Clip) {
    countedClip_ = state_.Clip;
    countedPixels_ = 0;
    const QRegion visible = state_.Clip ? (*state_.Clip & base_) : base_;
    Stepped(visible.rectCount());
    for (const QRect& r : visible) countedPixels_ += double(r.width()) * r.height();
  }
  return countedPixels_;
}

namespace {

// Calls run(c, length) for each stretch of `length` rows from `top` that `c` of the row ranges
// [first, last] cross (none for stretches crossed by none): row by row for about as many ranges as
// rows, otherwise from the ranges' ends alone (a tall rectangle's two edges, not its thousands of
// rows), so that this costs far less than the fill.
template <class Run>
void CrossingRuns(const std::vector<std::pair<int, int>>& ranges, int top, int rows, Run&& run) {
  if (int64_t(rows) <= 4 * int64_t(ranges.size())) {
    std::vector<int64_t> change(size_t(rows) + 1, 0);
    for (const auto& [first, last] : ranges) {
      ++change[size_t(first - top)];
      --change[size_t(last - top + 1)];
    }
    int64_t c = 0;
    for (int r = 0; r < rows; ++r)
      if ((c += change[size_t(r)]) != 0) run(c, 1);
    return;
  }
  std::vector<std::pair<int, int>> ends;
  ends.reserve(2 * ranges.size());
  for (const auto& [first, last] : ranges) {
    ends.emplace_back(first, 1);
    ends.emplace_back(last + 1, -1);
  }
  std::sort(ends.begin(), ends.end());
  int64_t c = 0;
  int at = top;
  for (const auto& [row, d] : ends) {
    if (c != 0 && row > at) run(c, row - at);
    at = row;
    c += d;
  }
}

// The part of the line from a to b within the columns [left, right], as its rows: false when none.
bool WithinColumns(QPointF a, QPointF b, double left, double right, double& y0, double& y1) {
  double t0 = 0, t1 = 1;
  const double dx = b.x() - a.x();
  if (dx == 0) {
    if (a.x() < left || a.x() > right) return false;
  } else {
    t0 = (left - a.x()) / dx;
    t1 = (right - a.x()) / dx;
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0);
    t1 = std::min(t1, 1.0);
    if (!(t0 <= t1)) return false;
  }
  y0 = a.y() + t0 * (b.y() - a.y());
  y1 = a.y() + t1 * (b.y() - a.y());
  if (y0 > y1) std::swap(y0, y1);
  return true;
}

}  // namespace

bool TRVMetaDC::ChargeFill(const QPainterPath& target, int64_t weight, const QRect& columns) {
  if (Exhausted()) return false;
  QRect reach = Reach().toAlignedRect();
  if (!columns.isNull()) reach &= columns;
  if (reach.isEmpty()) return true;
  // Nothing can be worked out of a figure whose points are not all finite: it may cover all the
  // engine reaches.
  auto whole = [&] {
    return Charge(Units(reach.height() * RowWork(2) + double(reach.width()) * reach.height() * weight));
  };
  const QRectF box = target.controlPointRect();
  if (!Finite(box)) return whole();
  const int top = std::max(reach.top(), RowFrom(box.top(), reach.top(), reach.bottom()));
  const int bottom = std::min(reach.bottom(), RowFrom(box.bottom(), reach.top(), reach.bottom()) - 1);
  if (bottom < top) return true;  // between the centres of two rows: nothing is drawn
  const int rows = bottom - top + 1;
  Stepped(target.elementCount());
  // The edges on the figure's rows: the engine steps each along all of them and keeps the order of
  // those within the columns of its clip (the reach's, and a pixel beyond), passing over the rest of
  // a line beyond them. And the pixels they cover.
  std::vector<TEdge> edges;
  edges.reserve(size_t(target.elementCount()) + 1);
  std::vector<std::pair<int, int>> spans, scanned;
  const double columnLeft = reach.left() - 1.0, columnRight = reach.right() + 2.0;
  bool finite = true;
  ForEachLine(target, true, [&](QPointF a, QPointF b) {
    finite = finite && Finite(a, b);
    if (!finite || a.y() == b.y()) return;
    int dir = 1;
    if (a.y() > b.y()) {
      std::swap(a, b);
      dir = -1;
    }
    const int first = std::max(top, RowFrom(a.y(), top, bottom));
    const int last = std::min(bottom, RowFrom(b.y(), top, bottom) - 1);
    if (last < first) return;
    const double slope = (b.x() - a.x()) / (b.y() - a.y());
    finite = std::isfinite(slope);
    if (!finite) return;
    edges.push_back({a.x() + (first + 0.5 - a.y()) * slope, slope, first, last, dir});
    spans.emplace_back(first, last);
    double y0 = 0, y1 = 0;
    if (!WithinColumns(a, b, columnLeft, columnRight, y0, y1)) return;
    const int from = std::max(first, RowFrom(y0, top, bottom)), to = std::min(last, RowFrom(y1, top, bottom));
    if (from <= to) scanned.emplace_back(from, to);
  });
  if (!finite) return whole();
  int64_t crossings = 0, crossed = 0;
  CrossingRuns(spans, top, rows, [&](int64_t c, int64_t length) {
    crossings += c * length;
    crossed += length;
  });
  double work = double(crossed) * kRowWork + double(crossings) * kCrossingWork;
  CrossingRuns(scanned, top, rows, [&](int64_t c, int64_t length) { work += PairWork(c) * double(length); });
  const double left = std::max(double(reach.left()), box.left());
  const double right = std::min(double(reach.right() + 1), box.right());
  double covered = double(crossed) * std::max(0.0, right - left);
  // The runs of crossings went through the rows or the ranges' ends; the rows counted one by one go
  // through their crossings.
  for (const size_t ranges : {spans.size(), scanned.size()})
    Stepped(std::min<int64_t>(rows, 4 * int64_t(ranges)) + int64_t(ranges));
  if (right - left > kCountedWidth && crossings <= kCountedCrossings * (int64_t(edges.size()) + rows)) {
    Stepped(rows + crossings);
    covered = CoveredRows(edges, top, rows, target.fillRule(), left, right);
  }
  // No more than the clip region holds.
  covered = std::min(covered, ReachPixels());
  return Charge(Units(work + covered * double(weight)));
}

// The figures as the band of columns [x0, x1] takes them: each line or curve that reaches the band
// as it is (cut, it would be scan-converted a little differently, and the painter's clip cuts it; a
// curve reaches the band where its control points' span does, and the engine flattens it as it
// flattens the figure whole), each run of lines wholly beyond a side laid on that side as the run's
// two ends, joined level to the lines on either side of it (a level line crosses no row; the run's
// steps along the side cancel but for its first and last; a curve lies within its control points,
// so one beyond a side crosses the rows between its ends as those ends laid on the side do). For
// every pixel of the band, the lines on its row left of it cross that row as they did: its winding,
// and so the fill rule's result, is the figure's. Only the lines that reach the band are gone
// through; a figure none of whose lines reach it is left out (laid on a side, it would wind no pixel
// of the band).
void TFigureBands::Band(size_t i, QPainterPath& out) {
  out.clear();
  const double x0 = double(Left) + double(i) * Width, x1 = x0 + Width;
  // A line to p (a curve when `curve` names its control points), a run along a side merged.
  auto add = [&](QPointF p, int curve) {
    const qsizetype n = Kept.size();
    if (curve < 0) {
      if (n > 0 && Kept[n - 1] == p) return;
      if (n >= 2 && (p.x() == x0 || p.x() == x1) && Kept[n - 1].x() == p.x() && Kept[n - 2].x() == p.x() &&
          KeptCurves[size_t(n - 1)] < 0) {
        Kept[n - 1] = p;
        return;
      }
    }
    Kept.append(p);
    KeptCurves.push_back(curve);
  };
  auto laid = [&](QPointF p) { return QPointF(std::clamp(p.x(), x0, x1), p.y()); };
  const int end = Starts[i + 1];
  for (int at = Starts[i]; at < end;) {
    // The figure of the next line, and its lines reaching the band: Lines[at] up to Lines[last].
    const size_t f =
        size_t(std::upper_bound(First.begin(), First.end(), Lines[size_t(at)]) - First.begin()) - 1;
    const int base = First[f], lines = First[f + 1] - base;
    int last = at;
    while (last < end && Lines[size_t(last)] < base + lines) ++last;
    const QPolygonF& figure = Figures[qsizetype(f)];
    // The curve of line k of the figure, which ends at its point k + 1.
    auto curve = [&](int k) { return Curves[size_t(base + (k + lines) % lines)]; };
    Kept.clear();
    KeptCurves.clear();
    if (last - at == lines) {
      for (int k = 0; k < lines; ++k) add(figure[k], k == 0 ? -1 : curve(k - 1));
    } else {
      for (int j = at; j < last; ++j) {
        const int k = Lines[size_t(j)] - base;
        // Whether the lines before and after this one reach the band (around the figure's end too).
        const bool before = j > at ? Lines[size_t(j - 1)] - base == k - 1
                                   : k == 0 && Lines[size_t(last - 1)] - base == lines - 1;
        const bool after = j + 1 < last ? Lines[size_t(j + 1)] - base == k + 1
                                        : k == lines - 1 && Lines[size_t(at)] - base == 0;
        const QPointF p = figure[k];
        if (!before) add(laid(p), -1);
        add(p, before ? curve(k - 1) : -1);
        if (!after) {
          const QPointF q = figure[(k + 1) % lines];
          add(q, curve(k));
          add(laid(q), -1);
        }
      }
    }
    at = last;
    if (Kept.size() < 2 || (Kept.size() == 2 && KeptCurves[1] < 0)) continue;
    out.moveTo(Kept[0]);
    for (qsizetype m = 1; m < Kept.size(); ++m) {
      const int c = KeptCurves[size_t(m)];
      if (c < 0)
        out.lineTo(Kept[m]);
      else
        out.cubicTo(Controls[c], Controls[c + 1], Kept[m]);
    }
    out.closeSubpath();
  }
}

void TFigureBands::Clear() {
  Figures.clear();
  First.clear();
  Curves.clear();
  Controls.clear();
  Starts.clear();
  Lines.clear();
  Left = Width = 0;
}

void TFigureBands::Take(const QPainterPath& target) {
  Clear();
  First.assign(1, 0);
  QPolygonF figure;
  std::vector<int> curves;  // of the lines to each point after the first
  auto finish = [&] {
    // Lines of a figure: each to the next point, and the last back to the first, straight.
    const qsizetype n = figure.size();
    const bool curved = std::any_of(curves.begin(), curves.end(), [](int c) { return c >= 0; });
    if (n >= 3 || (n == 2 && curved)) {
      Curves.insert(Curves.end(), curves.begin(), curves.end());
      Curves.push_back(-1);
      Figures.append(figure);
      First.push_back(First.back() + int(n));
    }
    figure.clear();
    curves.clear();
  };
  for (int i = 0; i < target.elementCount(); ++i) {
    const QPainterPath::Element e = target.elementAt(i);
    if (e.isMoveTo()) {
      finish();
      figure << QPointF(e);
    } else if (e.isCurveTo() && i + 2 < target.elementCount()) {
      curves.push_back(int(Controls.size()));
      Controls << QPointF(e) << QPointF(target.elementAt(i + 1));
      figure << QPointF(target.elementAt(i + 2));
      i += 2;
    } else {
      if (!figure.isEmpty()) curves.push_back(-1);
      figure << QPointF(e);
    }
  }
  finish();
}

namespace {

// The lines the engine makes of a curve of target pixels as it flattens it (within a quarter of a
// pixel): the square root of three times the largest second difference of its points.
double CurveLines(QPointF a, QPointF c1, QPointF c2, QPointF b) {
  const QPointF d1 = a - 2 * c1 + c2, d2 = c1 - 2 * c2 + b;
  const double most = std::max(std::hypot(d1.x(), d1.y()), std::hypot(d2.x(), d2.y()));
  return std::isfinite(most) ? std::clamp(std::ceil(std::sqrt(3 * most)), 1.0, 1024.0) : 1024;
}

}  // namespace

namespace {

// The most edges a row of [top, bottom] crosses (curves by their control points); -1 when a point
// is not finite.
int64_t MostCrossings(const QPainterPath& target, int top, int bottom) {
  std::vector<int64_t> change(size_t(bottom - top) + 2, 0);
  bool finite = true;
  ForEachLine(target, true, [&](QPointF a, QPointF b) {
    finite = finite && Finite(a, b);
    if (!finite || a.y() == b.y()) return;
    if (a.y() > b.y()) std::swap(a, b);
    const int first = std::max(top, RowFrom(a.y(), top, bottom));
    const int last = std::min(bottom, RowFrom(b.y(), top, bottom) - 1);
    if (last < first) return;
    ++change[size_t(first - top)];
    --change[size_t(last - top + 1)];
  });
  if (!finite) return -1;
  int64_t most = 0, c = 0;
  for (size_t r = 0; r + 1 < change.size(); ++r) most = std::max(most, c += change[r]);
  return most;
}

// The bands `count` bands of `width` columns from `from` that each line of the figures reaches
// (a curve where its control points reach), into `reaches`; the points the bands are given: each
// line in each band it reaches (a curve its control points and the lines the engine flattens it
// into), and three more for each run of lines reaching a band (a run begins in the bands a line
// reaches that the line before it does not): the point that ends the run, and the two ends of the
// run beyond the side, laid on it. Stops past kMaxBandPoints.
int64_t ReachedBands(const TFigureBands& bands, double from, int width, int count,
                     std::vector<std::pair<int, int>>& reaches) {
  reaches.clear();
  auto sideOf = [&](int i) { return from + double(i) * width; };  // band i's left side
  int64_t points = 0;
  for (qsizetype f = 0; f < bands.Figures.size(); ++f) {
    const QPolygonF& figure = bands.Figures[f];
    const int base = bands.First[size_t(f)];
    const qsizetype n = bands.First[size_t(f) + 1] - base;
    for (qsizetype k = 0; k < n; ++k) {
      const QPointF a = figure[k], b = figure[(k + 1) % n];
      double low = std::min(a.x(), b.x()), high = std::max(a.x(), b.x()), each = 1;
      if (const int c = bands.Curves[size_t(base + k)]; c >= 0) {
        const QPointF c1 = bands.Controls[c], c2 = bands.Controls[c + 1];
        low = std::min({low, c1.x(), c2.x()});
        high = std::max({high, c1.x(), c2.x()});
        each = 2 + CurveLines(a, c1, c2, b);
      }
      // Band i is reached when high >= its left side and low <= its right side.
      int lo = int(std::clamp(std::ceil((low - from) / width) - 1, -1.0, double(count)));
      int hi = int(std::clamp(std::floor((high - from) / width), -1.0, double(count)));
      while (lo > 0 && low <= sideOf(lo)) --lo;
      while (lo < count && !(low <= sideOf(lo + 1))) ++lo;
      lo = std::max(lo, 0);
      while (hi + 1 < count && high >= sideOf(hi + 1)) ++hi;
      while (hi >= 0 && !(high >= sideOf(hi))) --hi;
      hi = std::min(hi, count - 1);
      reaches.emplace_back(lo, hi);
      points += int64_t(each) * std::max(0, hi - lo + 1);
    }
    // Runs begin in the bands a line reaches that the line before it does not.
    for (qsizetype k = 0; k < n; ++k) {
      const auto [lo, hi] = reaches[reaches.size() - size_t(n) + size_t(k)];
      const auto [plo, phi] = reaches[reaches.size() - size_t(n) + size_t((k + n - 1) % n)];
      const int both = std::max(0, std::min(hi, phi) - std::max(lo, plo) + 1);
      points += 3 * int64_t(std::max(0, hi - lo + 1) - both);
    }
    if (points > kMaxBandPoints) break;
  }
  return points;
}

}  // namespace

bool TRVMetaDC::FigureBands(const QPainterPath& target, TFigureBands& bands) {
  bands.Clear();
  if (Exhausted()) return false;
  const QRect reach = Reach().toAlignedRect();
  const QRectF box = target.controlPointRect();
  if (reach.isEmpty() || !Finite(box)) return true;
  // Each band is cut by the painter's clip: one of many pieces would be cut again for each.
  if (state_.ClipPath || (state_.Clip && state_.Clip->rectCount() > kMaxBandClipRects)) return true;
  const double left = std::max(box.left(), double(reach.left()));
  const double right = std::min(box.right(), double(reach.right() + 1));
  if (!(right - left > 2 * kMinBandWidth)) return true;
  const int top = std::max(reach.top(), RowFrom(box.top(), reach.top(), reach.bottom()));
  const int bottom = std::min(reach.bottom(), RowFrom(box.bottom(), reach.top(), reach.bottom()) - 1);
  if (bottom < top) return true;
  // A figure of lines crosses a row no more times than it has lines.
  if (target.elementCount() <= kBandFrom) {
    bool curves = false;
    for (int i = 0; i < target.elementCount() && !curves; ++i) curves = target.elementAt(i).isCurveTo();
    if (!curves) return true;
  }
  Stepped(target.elementCount() + (bottom - top + 2));
  const int64_t most = MostCrossings(target, top, bottom);
  if (most <= kBandFrom) return true;
  // Bands of equal width, as many as put some kBandCrossings crossings on each, on whole columns.
  const double across = right - left;
  const int width = int(
      std::clamp(std::floor(across * double(kBandCrossings) / double(most)), double(kMinBandWidth), across));
  const int firstBand = int(std::floor(left / width)), lastBand = int(std::floor((right - 1) / width));
  if (lastBand <= firstBand) return true;
  const int count = lastBand - firstBand + 1;
  bands.Take(target);
  const int64_t points = ReachedBands(bands, double(firstBand) * width, width, count, bands.Reached);
  if (points > kMaxBandPoints) {
    bands.Clear();
    return true;
  }
  if (!Charge(points * kBandPointWork) || !Charge(int64_t(count) * kBandWork)) {
    bands.Clear();
    return false;
  }
  Stepped(points + count);
  // The lines of each band, in order.
  const std::vector<std::pair<int, int>>& reaches = bands.Reached;
  bands.Starts.assign(size_t(count) + 1, 0);
  for (const auto& [lo, hi] : reaches)
    for (int i = lo; i <= hi; ++i) ++bands.Starts[size_t(i) + 1];
  for (int i = 0; i < count; ++i) bands.Starts[size_t(i) + 1] += bands.Starts[size_t(i)];
  bands.Lines.resize(size_t(bands.Starts.back()));
  {
    std::vector<int> at(bands.Starts.begin(), bands.Starts.end() - 1);
    for (size_t l = 0; l < reaches.size(); ++l)
      for (int i = reaches[l].first; i <= reaches[l].second; ++i)
        bands.Lines[size_t(at[size_t(i)]++)] = int(l);
  }
  bands.Left = firstBand * width;
  bands.Width = width;
  return true;
}

namespace {

// The miter joins of a wide pen along a path of target pixels: for each join of two lines of a
// figure, how far its point reaches beyond the join (up to the miter limit in pen widths, where the
// engine cuts it off), and the direction it points in. Only those reaching beyond the pen's half
// width are given.
template <class Join>
void ForEachMiter(const QPainterPath& mapped, double penPixels, double limit, Join&& join) {
  QPointF last, lastDir;
  bool have = false;
  ForEachLine(mapped, false, [&](QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double length = std::hypot(d.x(), d.y());
    if (!(length > 0) || !std::isfinite(length)) return;
    const QPointF dir = d / length;
    if (have && a == last) {
      // The angle between the two lines at the join: sin of half of it.
      const double cosine = std::clamp(-(lastDir.x() * dir.x() + lastDir.y() * dir.y()), -1.0, 1.0);
      const double halfSine = std::sqrt((1 - cosine) / 2);
      const double reach = std::min(halfSine > 0 ? penPixels / 2 / halfSine : INFINITY, limit * penPixels);
      const QPointF out = lastDir - dir;
      const double outLength = std::hypot(out.x(), out.y());
      if (reach > penPixels / 2 && outLength > 0) join(a, out / outLength, reach);
    }
    last = b;
    lastDir = dir;
    have = true;
  });
}

}  // namespace

bool TRVMetaDC::ChargeStroke(const QPainterPath& logical, const QTransform& t, const QPen& pen,
                             double penPixels) {
  if (Exhausted()) return false;
  const QRect reach = Reach().toAlignedRect();
  if (reach.isEmpty()) return true;
  const QPainterPath mapped = t.map(logical);
  // A pen wider than a pixel is filled as its outline: the two edges of each line's band on the rows
  // the band reaches; a thinner one is drawn a line at a time, each on the rows it crosses. A wide
  // dashed pen makes each dash a figure of its own, whose two sides reach the rows of the dash; a
  // miter join a point reaching up to the miter limit in pen widths beyond the join.
  const bool wide = penPixels > 1.5;
  const bool mitred = wide && pen.joinStyle() == Qt::MiterJoin;
  double spike = 0;  // how far the longest point reaches
  if (mitred)
    ForEachMiter(mapped, penPixels, pen.miterLimit(),
                 [&](QPointF, QPointF, double r) { spike = std::max(spike, r); });
  const double margin = std::max(penPixels, spike);
  const QRectF box = mapped.controlPointRect().adjusted(-margin, -margin, margin, margin);
  if (!Finite(box) || !std::isfinite(margin)) return Charge(Units(double(reach.width()) * reach.height()));
  const QRectF touched = box & QRectF(reach);
  if (touched.isEmpty()) return true;
  // The dash pattern's period and its longest dash, in pixels.
  double period = 0, longest = 0, perPeriod = 1;
  if (wide && pen.style() != Qt::SolidLine) {
    const QList<qreal> pattern = pen.dashPattern();
    for (qreal d : pattern) {
      period += std::max(0.0, double(d)) * penPixels;
      longest = std::max(longest, double(d) * penPixels);
    }
    perPeriod = std::max<double>(1, double(pattern.size() / 2));
  }
  const bool dashed = period > 0;
  // A band of the pen's width along the part of each line within the picture and a pen's width
  // around it: the pixels of the stroke, at most those of its box.
  const QRectF near = QRectF(reach).adjusted(-margin - 1, -margin - 1, margin + 1, margin + 1);
  double length = 0, dashes = 0, thin = 0;
  const double half = wide ? penPixels / 2 : 0;
  const int top = int(std::floor(touched.top())), bottom = int(std::ceil(touched.bottom()));
  Stepped(mapped.elementCount() + (bottom - top + 2));
  // The edges crossing each row, counted as differences along the rows.
  std::vector<double> change(size_t(bottom - top + 2), 0);
  auto edges = [&](double y0, double y1, double count) {
    const int first = HeldRow(std::floor(std::min(y0, y1)), top, bottom);
    const int last = HeldRow(std::ceil(std::max(y0, y1)), top, bottom);
    change[size_t(first - top)] += count;
    change[size_t(last - top + 1)] -= count;
    return last - first + 1;
  };
  bool finite = true;
  ForEachLine(mapped, false, [&](QPointF a, QPointF b) {
    finite = finite && Finite(a, b);
    if (!finite) return;
    // The part of the line within `near` (clipped as a parameter range along it).
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    auto clip = [&](double p, double q) {
      if (p == 0) return q >= 0;
      const double r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    if (!clip(-dx, a.x() - near.left()) || !clip(dx, near.right() - a.x()) ||
        !clip(-dy, a.y() - near.top()) || !clip(dy, near.bottom() - a.y()))
      return;
    const double part = (t1 - t0) * std::hypot(dx, dy);
    length += part;
    const double y0 = a.y() + t0 * dy, y1 = a.y() + t1 * dy;
    if (!wide) {
      // A line a pixel wide is drawn on its own, each of its rows once.
      thin += std::abs(y1 - y0) + 1;
      return;
    }
    const int rows = edges(y0 - half, y1 + half, dashed ? 0 : 2);
    if (!dashed || !(part > 0)) return;
    // The dashes along the part, each on the rows its length and the pen's width reach there, their
    // sides spread over the band's rows.
    const double count = (part / period + 1) * perPeriod;
    const double sine = std::abs(y1 - y0) / part, cosine = std::sqrt(std::max(0.0, 1 - sine * sine));
    const double dashRows = (longest + penPixels) * sine + penPixels * cosine + 1;
    dashes += count;
    edges(y0 - half, y1 + half, 2 * count * std::min(dashRows / rows, 1.0));
  });
  if (!finite || !std::isfinite(length)) return Charge(Units(double(reach.width()) * reach.height()));
  const double boxPixels = std::ceil(touched.width() + 1) * std::ceil(touched.height() + 1);
  const double wideness = std::max(penPixels, 1.0);
  double band = (length + wideness) * wideness * double(kPenBandWeight);
  // Each miter point: two edges on the rows it reaches beyond the pen's half width around the join
  // (the lines' own bands hold the rest), and about half its length times the pen's width.
  if (mitred)
    ForEachMiter(mapped, penPixels, pen.miterLimit(), [&](QPointF at, QPointF out, double r) {
      const double from = at.y() + out.y() * half, tip = at.y() + out.y() * r;
      if (std::abs(tip - from) >= 1) edges(std::min(from, tip), std::max(from, tip), 2);
      band += r * penPixels / 2 * double(kMiterWeight);
    });
  band = std::min({band, boxPixels, ReachPixels()});
  double work = dashes * kDashWork + thin * (kRowWork + kCrossingWork);
  double c = 0;
  for (size_t r = 0; r + 1 < change.size(); ++r) {
    c += change[r];
    if (c > 0.5) work += RowWork(int64_t(std::llround(c)), kStrokePairsFrom, kStrokePairWork);
  }
  return Charge(Units(work + band));
}

bool TRVMetaDC::ChargeClipPieces(const QRectF& box, int64_t weight) {
  // A clip of many pieces is worked through on every row the draw reaches, each piece on the row.
  const TRVClipRows* rows = ClipRows();
  if (!rows) return true;
  const QRectF reach = box.normalized() & QRectF(target_);
  if (reach.isEmpty()) return true;
  const int top = int(std::floor(reach.top())), bottom = int(std::ceil(reach.bottom()));
  return Charge(Units(double(rows->PieceRows(top, bottom)) * double(weight)));
}

bool TRVMetaDC::ChargeGlyphs(int64_t count) {
  return budget_.ChargeGlyphs(count * kGlyphCount) && Charge(Units(double(count) * kGlyphWork));
}

namespace {

// The lines of the two outlines, flattened as the path clipper flattens them, each figure closed
// (the clipper closes them); none that is a point or not finite.
std::vector<QLineF> ClipperLines(const QPainterPath& a, const QPainterPath& b) {
  std::vector<QLineF> lines;
  for (const QPainterPath* path : {&a, &b})
    for (const QPolygonF& figure : path->toSubpathPolygons())
      for (qsizetype k = 0; k < figure.size(); ++k) {
        const QPointF p = figure[k], q = figure[(k + 1) % figure.size()];
        if (p != q && Finite(p, q)) lines.emplace_back(p, q);
      }
  return lines;
}

// The heights where points of the lines lie, in order, each once.
std::vector<double> Levels(const std::vector<QLineF>& lines) {
  std::vector<double> levels;
  levels.reserve(2 * lines.size());
  for (const QLineF& l : lines) levels.insert(levels.end(), {l.y1(), l.y2()});
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

// What the path clipper does with lines of which `crossings` cross, `levels` heights holding
// points or crossings, and `elements` elements in the paths, in pixels filled (`done`: as the
// test-only count of work done counts it, at the prices' full values whatever a test removes).
double ClipperWork(double elements, double lines, double levels, double crossings, bool done = false) {
  auto price = [done](const TMetaPrice& p) { return double(done ? p.Value : int64_t(p)); };
  return (elements + lines + 2) * price(kClipperElementWork) +
         levels * (lines + 2 * crossings) * price(kClipperLevelWork) +
         crossings * price(kClipperCrossingWork);
}

// A line that is not level, between the levels of its ends: its x at a height, from its top.
struct TSweptLine {
  double X, Y, Slope;
  int First, Last;
  double At(double y) const { return X + (y - Y) * Slope; }
};

}  // namespace

bool TRVMetaDC::ChargeClipper(const QPainterPath& a, const QPainterPath& b, bool rect) {
  if (Exhausted()) return false;
  const double elements = double(a.elementCount()) + double(b.elementCount());
  // Outlines whose boxes do not meet are only joined, and one cut to a rectangle is cut line by
  // line.
  if (rect || !a.controlPointRect().intersects(b.controlPointRect()))
    return Charge(Units(ClipperWork(elements, 0, 0, 0)));
  const std::vector<QLineF> lines = ClipperLines(a, b);
  const std::vector<double> levels = Levels(lines);
  const double n = double(lines.size()), heights = double(levels.size());
  // The clipper passes over every line at every level at the least: that is charged before the
  // crossings are counted, which costs less (a pass at each level over the lines that reach it).
  if (!Charge(Units(ClipperWork(elements, n, heights, 0)))) return false;
  auto level = [&](double y) {
    return int(std::lower_bound(levels.begin(), levels.end(), y) - levels.begin());
  };
  // The lines by the level they start at, and the level ones by their level.
  std::vector<TSweptLine> swept;
  struct TLevelLine {
    int Level;
    double Left, Right;
  };
  std::vector<TLevelLine> flat;
  for (const QLineF& l : lines) {
    const QPointF top = l.y1() < l.y2() ? l.p1() : l.p2(), bottom = l.y1() < l.y2() ? l.p2() : l.p1();
    if (top.y() == bottom.y()) {
      flat.push_back({level(top.y()), std::min(top.x(), bottom.x()), std::max(top.x(), bottom.x())});
      continue;
    }
    swept.push_back({top.x(), top.y(), (bottom.x() - top.x()) / (bottom.y() - top.y()), level(top.y()),
                     level(bottom.y())});
  }
  std::sort(swept.begin(), swept.end(),
            [](const TSweptLine& p, const TSweptLine& q) { return p.First < q.First; });
  std::sort(flat.begin(), flat.end(),
            [](const TLevelLine& p, const TLevelLine& q) { return p.Level < q.Level; });
  // Down the levels, the lines that reach each kept in order of their x there: a line crossing a
  // level one between its ends, and two lines whose order changes between two levels, cross.
  // Crossings are charged as they are counted, and so is the counting's own pass at each level over
  // the lines reaching it (kClipperSweepWork a line), so that counting stops where the budget does.
  int64_t within = 0;
  double uncharged = 0;
  auto spend = [&](double units) {
    uncharged += units;
    if (uncharged < double(kClipperCrossingWork) * 4096) return true;
    const bool fits = Charge(Units(uncharged));
    uncharged = 0;
    return fits;
  };
  auto crossed = [&](int64_t count) {
    within += count;
    return spend(double(count) * kClipperCrossingWork);
  };
  int64_t onLevels = 0;
  // The lines reaching the level in order of their x there, each with that x: kept by value, as
  // every level passes over all of them; the lines starting at a level taken in one merge
  // (inserted one by one, each would move all those after it).
  struct TLive {
    double X;
    const TSweptLine* Line;
  };
  auto before = [](const TLive& p, const TLive& q) {
    return p.X < q.X || (p.X == q.X && p.Line->Slope < q.Line->Slope);
  };
  std::vector<TLive> active, merged, starting;
  size_t next = 0, nextFlat = 0;
  for (int j = 0; j < int(levels.size()); ++j) {
    // Those ending here leave; the others' x here were worked out at the end of the last slab.
    std::erase_if(active, [&](const TLive& l) { return l.Line->Last <= j; });
    // Level lines crossed by the lines passing this level (not those ending or starting on them).
    for (; nextFlat < flat.size() && flat[nextFlat].Level == j; ++nextFlat) {
      const auto from = std::upper_bound(active.begin(), active.end(), flat[nextFlat].Left,
                                         [](double x, const TLive& l) { return x < l.X; });
      const auto to = std::lower_bound(from, active.end(), flat[nextFlat].Right,
                                       [](const TLive& l, double x) { return l.X < x; });
      if (!crossed(to - from)) return false;
      onLevels += to - from;
    }
    // Lines from one point in order of their slopes, the leftmost below first.
    starting.clear();
    for (; next < swept.size() && swept[next].First == j; ++next)
      starting.push_back({swept[next].X, &swept[next]});
    if (!starting.empty()) {
      std::sort(starting.begin(), starting.end(), before);
      merged.resize(active.size() + starting.size());
      std::merge(active.begin(), active.end(), starting.begin(), starting.end(), merged.begin(), before);
      active.swap(merged);
    }
    if (!spend(double(active.size()) * kClipperSweepWork)) return false;
    if (j + 1 == int(levels.size())) break;
    // Reordered by x at the next level, counting the swaps.
    const double below = levels[size_t(j) + 1];
    for (TLive& l : active) l.X = l.Line->At(below);
    int64_t swaps = 0;
    for (size_t k = 1; k < active.size(); ++k) {
      for (size_t m = k; m > 0 && active[m - 1].X > active[m].X; --m) {
        std::swap(active[m - 1], active[m]);
        ++swaps;
      }
      if (swaps >= 4096) {
        if (!crossed(swaps)) return false;
        swaps = 0;
      }
    }
    if (!crossed(swaps)) return false;
  }
  // Each crossing within a slab may add a level; each crossing cuts two lines.
  const double crossings = double(within);
  return Charge(Units(uncharged +
                      (heights + crossings - double(onLevels)) * (n + 2 * crossings) * kClipperLevelWork -
                      heights * n * kClipperLevelWork));
}

void TRVMetaDC::CountClipperWork(const QPainterPath& a, const QPainterPath& b) {
  const double elements = double(a.elementCount()) + double(b.elementCount());
  if (!a.controlPointRect().intersects(b.controlPointRect())) {
    Done(Units(ClipperWork(elements, 0, 0, 0, true)), "a clip combined");
    return;
  }
  // Every pair of lines whose heights meet tried in turn (the lines in order of their tops, each
  // with those whose tops lie within its own heights: a pair the charge's sweep pays for, one line
  // passing the height of the other's top), and the heights of the points and of the crossings
  // found, each once. (Tried in order of their left ends, lines across the picture on rows of their
  // own were all tried pair by pair: their square, where the charge and the clipper see few.)
  std::vector<QLineF> lines = ClipperLines(a, b);
  std::sort(lines.begin(), lines.end(), [](const QLineF& p, const QLineF& q) {
    return std::min(p.y1(), p.y2()) < std::min(q.y1(), q.y2());
  });
  std::vector<double> heights;
  for (const QLineF& l : lines) heights.insert(heights.end(), {l.y1(), l.y2()});
  // The charge's own count of the crossings passes, at each height where a point lies, over the
  // lines that are not level and reach it, from their top down to the height above their bottom.
  {
    std::vector<double> points = heights;
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    std::vector<int64_t> change(points.size() + 1, 0);
    auto at = [&](double y) {
      return size_t(std::lower_bound(points.begin(), points.end(), y) - points.begin());
    };
    for (const QLineF& l : lines) {
      if (l.y1() == l.y2()) continue;
      ++change[at(std::min(l.y1(), l.y2()))];
      --change[at(std::max(l.y1(), l.y2()))];
    }
    int64_t reaching = 0, passes = 0;
    for (size_t k = 0; k < points.size(); ++k) passes += reaching += change[k];
    Done(Units(double(passes) * double(kClipperSweepWork.Value)), "a clip combined (its crossings counted)");
  }
  auto side = [](QPointF o, QPointF d, QPointF p) {
    return d.x() * (p.y() - o.y()) - d.y() * (p.x() - o.x());
  };
  // The pairs tried are counted, all of them, before one is tried: a count past the limit ends at
  // once, not after trying as many pairs as the limit allows (some 10^8, tens of seconds of a
  // fuzzer's time under the sanitizers, each pair many times a unit's work).
  std::vector<double> tops(lines.size());
  std::transform(lines.begin(), lines.end(), tops.begin(), [](const QLineF& l) { return std::min(l.y1(), l.y2()); });
  std::vector<size_t> ends(lines.size());
  double tried = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    ends[i] = size_t(std::upper_bound(tops.begin() + ptrdiff_t(i) + 1, tops.end(),
                                      std::max(lines[i].y1(), lines[i].y2())) -
                     tops.begin());
    tried += double(ends[i] - i - 1);
  }
  Done(Units(tried), "a clip combined (its pairs of lines counted)");
  int64_t crossings = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const QLineF& p = lines[i];
    for (size_t j = i + 1; j < ends[i]; ++j) {
      const QLineF& q = lines[j];
      if (std::max(p.x1(), p.x2()) < std::min(q.x1(), q.x2()) ||
          std::max(q.x1(), q.x2()) < std::min(p.x1(), p.x2()))
        continue;
      const double d1 = side(q.p1(), q.p2() - q.p1(), p.p1()), d2 = side(q.p1(), q.p2() - q.p1(), p.p2());
      const double d3 = side(p.p1(), p.p2() - p.p1(), q.p1()), d4 = side(p.p1(), p.p2() - p.p1(), q.p2());
      if (!((d1 < 0 && d2 > 0) || (d1 > 0 && d2 < 0)) || !((d3 < 0 && d4 > 0) || (d3 > 0 && d4 < 0)))
        continue;
      ++crossings;
      heights.push_back(p.y1() + d1 / (d1 - d2) * (p.y2() - p.y1()));
    }
  }
  std::sort(heights.begin(), heights.end());
  heights.erase(std::unique(heights.begin(), heights.end()), heights.end());
  Done(Units(ClipperWork(elements, double(lines.size()), double(heights.size()), double(crossings), true)),
       "a clip combined");
}

namespace {

// The length of the lines between the path's control points (at least that of its curves).
double ControlLength(const QPainterPath& path) {
  double length = 0;
  ForEachLine(path, false, [&](QPointF a, QPointF b) { length += std::hypot(b.x() - a.x(), b.y() - a.y()); });
  return length;
}

}  // namespace

bool TRVMetaDC::ChargeOutline(const QPainterPath& logical, const QPen& pen, double width) {
  if (Exhausted()) return false;
  // Each element of the path gives a few of the outline; a dashed pen makes every dash a figure of
  // its own, as many as the dash pattern fits along the path (curves by their control points,
  // which are at least as long).
  const double elements = double(logical.elementCount());
  double dashes = 0;
  const QList<qreal> pattern = pen.style() == Qt::SolidLine ? QList<qreal>() : pen.dashPattern();
  if (!pattern.isEmpty()) {
    double period = 0;
    for (qreal d : pattern) period += std::max(0.0, double(d));
    // The stroker counts its dashes in widths of its pen (one unit for a pen of no width).
    period *= width > 0 ? width : 1;
    const double length = ControlLength(logical);
    dashes = period > 0 ? length / period + 1 : std::numeric_limits<double>::infinity();
  }
  // A curve is offset in pieces on each side; under a dashed pen it is first cut into lines, as
  // many as its length asks for (by its control points), up to a limit, each outlined apart.
  double curves = 0;
  const bool dashed = !pattern.isEmpty();
  for (int i = 1; i + 2 < logical.elementCount(); ++i) {
    if (logical.elementAt(i).type != QPainterPath::CurveToElement) continue;
    if (!dashed) {
      curves += kOutlinePerCurve;
      continue;
    }
    double length = 0;
    for (int k = i; k < i + 3; ++k) {
      const QPainterPath::Element a = logical.elementAt(k - 1), b = logical.elementAt(k);
      length += std::hypot(b.x - a.x, b.y - a.y);
    }
    const double lines =
        std::isfinite(length) ? std::min(kMaxCurveLines, 1 + length / kCurveLineLength) : kMaxCurveLines;
    curves += lines * kOutlinePerCurveLine;
  }
  const double outline = elements * kOutlinePerElement + curves + dashes * kOutlinePerDash;
  if (!(outline <= double(kMaxPathPoints))) {
    Incomplete();
    return false;
  }
  return Charge(Units(outline * kOutlineElementWork * (pattern.isEmpty() ? 1 : 2)));
}

std::optional<QPainterPath> TRVMetaDC::Outline(const QPainterPath& logical, const QPen& pen, double width) {
  if (!ChargeOutline(logical, pen, width)) return std::nullopt;
  QPainterPathStroker stroker(pen);
  stroker.setWidth(width);
  QPainterPath outline = stroker.createStroke(logical);
  Done(int64_t(outline.elementCount()) * kOutlineElementWork.Value, "a stroke's outline");
  if (size_t(outline.elementCount()) > kMaxPathPoints) {
    Incomplete();
    return std::nullopt;
  }
  return outline;
}

}  // namespace rv
