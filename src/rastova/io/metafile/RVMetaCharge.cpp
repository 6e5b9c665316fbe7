// What a draw costs the raster engine the player paints with, charged before the draw is made.
//
// The unit is a pixel filled with a plain colour. A filled figure costs the pixels it covers, and
// its scan conversion: on each row, a little for every edge that crosses the row, and, once more
// than kCheapCrossings cross it, more for every further pair of them (the engine's cost on a row
// grows with the square of the edges crossing it: a polygon zigzagging a thousand times over the
// picture's height costs each row a thousand times what a rectangle does). A wide stroke is filled
// as its outline, two edges a segment on every row the segment's band reaches. Both are worked out
// from the figure's points and a count of crossings on each of its rows, so that the charge of a
// figure costs time linear in its points and its rows, never what drawing it may cost; curves are
// taken as the lines between their control points, which a horizontal line crosses at least as
// often as it crosses the curve.
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

// Crossings of a row the engine takes one by one; beyond them a row costs kCrossingPairWork for
// the square of the crossings past them.
constexpr int64_t kCheapCrossings = 32;
// A row a figure reaches, and each crossing of a row, in pixels filled.
constexpr double kRowWork = 32;
constexpr double kCrossingWork = 9;
// The covered pixels of a figure are counted row by row when its box is wider than kCountedWidth
// and the crossings of its rows are at most kCountedCrossings times its edges and rows together;
// otherwise its rows are taken as covered across its box (a narrow box costs little more, and
// many crossings cost the engine more than the pixels do).
constexpr double kCountedWidth = 32;
constexpr int64_t kCountedCrossings = 16;
// Charges are held below this, far beyond any budget.
constexpr double kMaxCharge = 0x1p62;

// The scan work of one row that `c` edges cross.
double RowWork(int64_t c) {
  const double beyond = double(std::max<int64_t>(c - kCheapCrossings, 0));
  return kRowWork + kCrossingWork * double(c) + double(kCrossingPairWork) * beyond * beyond;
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
    for (const QRect& r : state_.Clip ? (*state_.Clip & base_) : base_)
      countedPixels_ += double(r.width()) * r.height();
  }
  return countedPixels_;
}

bool TRVMetaDC::ChargeFill(const QPainterPath& target, int64_t weight) {
  if (Exhausted()) return false;
  const QRect reach = Reach().toAlignedRect();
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
  // The edges on the figure's rows, and the crossings of each row (as differences along the rows).
  std::vector<TEdge> edges;
  edges.reserve(size_t(target.elementCount()) + 1);
  std::vector<int64_t> change(size_t(rows) + 1, 0);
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
    ++change[size_t(first - top)];
    --change[size_t(last - top + 1)];
  });
  if (!finite) return whole();
  double work = 0;
  int64_t crossings = 0, crossed = 0, c = 0;
  for (int r = 0; r < rows; ++r) {
    c += change[size_t(r)];
    if (c == 0) continue;
    work += RowWork(c);
    crossings += c;
    ++crossed;
  }
  const double left = std::max(double(reach.left()), box.left());
  const double right = std::min(double(reach.right() + 1), box.right());
  double covered = double(crossed) * std::max(0.0, right - left);
  if (right - left > kCountedWidth && crossings <= kCountedCrossings * (int64_t(edges.size()) + rows)) {
    // Row by row: the edges in order of their first row, those crossing the row kept at hand.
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
    covered = 0;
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
      covered += CoveredInRow(xs, target.fillRule(), left, right);
    }
  }
  // No more than the clip region holds.
  covered = std::min(covered, ReachPixels());
  return Charge(Units(work + covered * double(weight)));
}

bool TRVMetaDC::ChargeStroke(const QPainterPath& logical, const QTransform& t, double penPixels) {
  if (Exhausted()) return false;
  const QRect reach = Reach().toAlignedRect();
  if (reach.isEmpty()) return true;
  const QPainterPath mapped = t.map(logical);
  const QRectF box = mapped.controlPointRect().adjusted(-penPixels, -penPixels, penPixels, penPixels);
  if (!Finite(box)) return Charge(Units(double(reach.width()) * reach.height()));
  const QRectF touched = box & QRectF(reach);
  if (touched.isEmpty()) return true;
  // A band of the pen's width along the part of each line within the picture and a pen's width
  // around it: the pixels of the stroke, at most those of its box.
  const QRectF near = QRectF(reach).adjusted(-penPixels - 1, -penPixels - 1, penPixels + 1, penPixels + 1);
  double length = 0;
  // A pen wider than a pixel is filled as its outline: the two edges of each line's band on the rows
  // the band reaches; a thinner one is drawn a line at a time, each on the rows it crosses. Counted
  // as differences along the rows.
  const bool wide = penPixels > 1.5;
  const int edges = wide ? 2 : 1;
  const double half = wide ? penPixels / 2 : 0;
  const int top = int(std::floor(touched.top())), bottom = int(std::ceil(touched.bottom()));
  std::vector<int64_t> change(size_t(bottom - top + 2), 0);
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
    length += (t1 - t0) * std::hypot(dx, dy);
    const double y0 = a.y() + t0 * dy, y1 = a.y() + t1 * dy;
    const int first = HeldRow(std::floor(std::min(y0, y1) - half), top, bottom);
    const int last = HeldRow(std::ceil(std::max(y0, y1) + half), top, bottom);
    change[size_t(first - top)] += edges;
    change[size_t(last - top + 1)] -= edges;
  });
  if (!finite || !std::isfinite(length)) return Charge(Units(double(reach.width()) * reach.height()));
  const double boxPixels = std::ceil(touched.width() + 1) * std::ceil(touched.height() + 1);
  const double wideness = std::max(penPixels, 1.0);
  const double band = std::min({(length + wideness) * wideness, boxPixels, ReachPixels()});
  double work = 0;
  int64_t c = 0;
  for (size_t r = 0; r + 1 < change.size(); ++r) {
    c += change[r];
    if (c > 0) work += RowWork(c);
  }
  return Charge(Units(work + band));
}

bool TRVMetaDC::ChargeGlyphs(int64_t count) {
  return budget_.ChargeGlyphs(count) && Charge(Units(double(count) * kGlyphWork));
}

namespace {

// The most edges of the path that one horizontal line crosses (curves by their control points).
int64_t MostCrossings(const QPainterPath& path) {
  std::vector<std::pair<double, int>> ends;
  ends.reserve(2 * size_t(path.elementCount()) + 2);
  ForEachLine(path, true, [&](QPointF a, QPointF b) {
    if (!(a.y() != b.y())) return;  // level, or not a number
    ends.emplace_back(std::min(a.y(), b.y()), 1);
    ends.emplace_back(std::max(a.y(), b.y()), -1);
  });
  // At the same height an edge's end comes before another's start.
  std::sort(ends.begin(), ends.end());
  int64_t crossing = 0, most = 0;
  for (const auto& e : ends) most = std::max(most, crossing += e.second);
  return most;
}

}  // namespace

int64_t TRVMetaDC::ClipperWork(const QPainterPath& a, const QPainterPath& b) {
  // The clipper works through every element of both, through the pairs of their edges that
  // cross, and, for each element it passes, through the edges it holds at that height, a work
  // that grows with their square.
  const double na = double(a.elementCount()), nb = double(b.elementCount());
  const double held = double(MostCrossings(a)) + double(MostCrossings(b));
  return Units((na + nb + 2) * kClipperElementWork + (na + 1) * (nb + 1) * kCrossingPairWork +
               (na + nb) * held * held / kClipperSweepShare);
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
  Done(int64_t(outline.elementCount()) * kOutlineElementWork, "a stroke's outline");
  if (size_t(outline.elementCount()) > kMaxPathPoints) {
    Incomplete();
    return std::nullopt;
  }
  return outline;
}

}  // namespace rv
