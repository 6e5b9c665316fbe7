// The device context of metafile playback: mapping, the state stack, clipping, paths and the
// painting of figures with the pen and brush (figures themselves: RVMetaFigures.cpp; text:
// RVMetaText.cpp; pictures: RVMetaPictures.cpp).
#include "rastova/io/metafile/RVMetaDC.h"

#include <uemf.h>

#include <QPainterPathStroker>
#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/gfx/Canvas.h"

namespace rv {

namespace {

bool Finite(const QTransform& t) {
  for (double v : {t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33()})
    if (!std::isfinite(v)) return false;
  return true;
}

// A transform that maps areas to areas: finite and not singular.
bool Usable(const QTransform& t) {
  if (!Finite(t)) return false;
  const double det = t.determinant();
  return std::isfinite(det) && std::abs(det) > 1e-12;
}

// Millimetres per logical unit of the metric mapping modes.
double MillimetresPerUnit(uint32_t mode) {
  switch (mode) {
    case U_MM_LOMETRIC:
      return 0.1;
    case U_MM_HIMETRIC:
      return 0.01;
    case U_MM_LOENGLISH:
      return 0.254;
    case U_MM_HIENGLISH:
      return 0.0254;
    case U_MM_TWIPS:
      return 25.4 / 1440;
    default:
      return 0;
  }
}

}  // namespace

int64_t TRVClipRows::PieceRows(int top, int bottom) const {
  if (Pieces.empty() || bottom < top) return 0;
  // The pieces on all the rows above y.
  const size_t last = Pieces.size() - 1;
  auto above = [&](int64_t y) -> int64_t {
    if (y <= Tops.front()) return 0;
    if (y >= Tops.back()) return Before[last] + Pieces[last] * (Tops.back() - Tops[last]);
    const size_t i = size_t(std::upper_bound(Tops.begin(), Tops.end(), y) - Tops.begin()) - 1;
    return Before[i] + Pieces[i] * (y - Tops[i]);
  };
  return above(int64_t(bottom) + 1) - above(top);
}

TMetaWork MetafileWorkBudget(int64_t width, int64_t height) {
  const double work =
      double(std::max<int64_t>(width, 0)) * double(std::max<int64_t>(height, 0)) * kWorkPerPixel;
  return {int64_t(std::min(std::max(work, double(kMinWork)), double(kMaxWork))), kMinGlyphs};
}

int64_t ShareByteWork(int64_t height) {
  return std::max(kShareByteWork, std::clamp<int64_t>(height, 0, int64_t(1) << 31) * kShareByteRowWork);
}

int64_t MetafileCeilingWork(int64_t width, int64_t height, const TMetaBuyingBytes& bytes) {
  const double most = double(MetafileWorkBudget(width, height).Work) +
                      double(std::max<int64_t>(bytes.Figures, 0)) * double(ShareByteWork(height)) +
                      double(std::max<int64_t>(bytes.Others, 0)) * double(kShareByteWork);
  return DrawUnits(double(kCeilingMargin) * double(kLoadPlaybacks) * most);
}

TRVMetaDC::TRVMetaDC(QPainter& painter, const QRect& target, const QRectF& reference, QPointF unitsPerMm,
                     const TMetaWork& budget, TMetaPass pass)
    : painter_(painter),
      target_(target),
      unitsPerMm_(unitsPerMm),
      budget_(budget, pass == TMetaPass::Priced),
      pricing_(pass == TMetaPass::Pricing) {
  base_ = QRegion(target);
  if (painter.hasClipping()) base_ &= painter.clipRegion();
  const double sx = reference.width() > 0 ? target.width() / reference.width() : 1;
  const double sy = reference.height() > 0 ? target.height() / reference.height() : 1;
  outer_ = QTransform(sx, 0, 0, sy, target.x() - reference.x() * sx, target.y() - reference.y() * sy);
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setClipRegion(base_);
}

TRVMetaDC::~TRVMetaDC() {
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setTransform(QTransform());
}

// ---------------------------------------------------------------- mapping

void TRVMetaDC::SetMapMode(uint32_t mode) {
  if (mode < U_MM_MIN || mode > U_MM_MAX) return;
  state_.MapMode = mode;
  // The fixed modes set the extents, which the isotropic and anisotropic modes then start from.
  const double mm = MillimetresPerUnit(mode);
  if (mode == U_MM_TEXT) {
    state_.WindowExt = state_.ViewportExt = QPointF(1, 1);
  } else if (mm > 0) {
    state_.WindowExt = QPointF(1, 1);
    state_.ViewportExt = QPointF(unitsPerMm_.x() * mm, -unitsPerMm_.y() * mm);
  }
}

void TRVMetaDC::SetWindowOrg(QPointF p) { state_.WindowOrg = p; }
void TRVMetaDC::SetViewportOrg(QPointF p) { state_.ViewportOrg = p; }

void TRVMetaDC::SetWindowExt(QPointF e) {
  if (state_.MapMode != U_MM_ISOTROPIC && state_.MapMode != U_MM_ANISOTROPIC) return;
  if (e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  state_.WindowExt = e;
}

void TRVMetaDC::SetViewportExt(QPointF e) {
  if (state_.MapMode != U_MM_ISOTROPIC && state_.MapMode != U_MM_ANISOTROPIC) return;
  if (e.x() == 0 || e.y() == 0 || !std::isfinite(e.x()) || !std::isfinite(e.y())) return;
  state_.ViewportExt = e;
}

void TRVMetaDC::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetWindowExt(QPointF(state_.WindowExt.x() * xNum / xDenom, state_.WindowExt.y() * yNum / yDenom));
}

void TRVMetaDC::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom) {
  if (xDenom == 0 || yDenom == 0) return;
  SetViewportExt(QPointF(state_.ViewportExt.x() * xNum / xDenom, state_.ViewportExt.y() * yNum / yDenom));
}

void TRVMetaDC::SetWorldTransform(const QTransform& t) {
  if (Finite(t) && t.isAffine()) state_.World = t;
}

void TRVMetaDC::ModifyWorldTransform(const QTransform& t, uint32_t mode) {
  QTransform next;
  switch (mode) {
    case U_MWT_IDENTITY:
      break;
    case U_MWT_LEFTMULTIPLY:
      next = t * state_.World;
      break;
    case U_MWT_RIGHTMULTIPLY:
      next = state_.World * t;
      break;
    case 4:  // set
      next = t;
      break;
    default:
      return;
  }
  SetWorldTransform(next);
}

QTransform TRVMetaDC::PageTransform() const {
  double sx = 1, sy = 1;
  if (state_.MapMode != U_MM_TEXT) {
    sx = state_.ViewportExt.x() / state_.WindowExt.x();
    sy = state_.ViewportExt.y() / state_.WindowExt.y();
  }
  if (state_.MapMode == U_MM_ISOTROPIC) {
    // Both axes take the smaller scale, each keeping its direction.
    const double m = std::min(std::abs(sx), std::abs(sy));
    sx = std::copysign(m, sx);
    sy = std::copysign(m, sy);
  }
  return QTransform(sx, 0, 0, sy, state_.ViewportOrg.x() - state_.WindowOrg.x() * sx,
                    state_.ViewportOrg.y() - state_.WindowOrg.y() * sy);
}

QTransform TRVMetaDC::Transform() const { return state_.World * PageTransform() * outer_; }

// ---------------------------------------------------------------- the state stack

void TRVMetaDC::Save() {
  if (saved_.size() >= kMaxSavedStates) return;
  // A saved state holds its clip and the path being built until it is restored: each save pays
  // for what it holds, and the saved states together hold a bounded number of parts, so that
  // saving a large clip or path many times and changing it in between cannot pile up copies.
  int64_t parts = state_.Path.elementCount();
  if (state_.ClipPath) {
    parts += state_.ClipPath->Path.elementCount();
    // And the rectangles of the region beside it, once it is more than the path's box.
    if (state_.Clip && state_.Clip->rectCount() > 1) parts += state_.Clip->rectCount();
  } else if (state_.Clip) {
    parts += state_.Clip->rectCount();
  }
  if (heldParts_ + parts > kMaxSavedParts) {
    Incomplete();
    return;
  }
  if (!Charge(parts * kHoldWork)) return;
  saved_.push_back(state_);
  savedParts_.push_back(parts);
  heldParts_ += parts;
}

void TRVMetaDC::Restore(int32_t which) {
  const int64_t n = static_cast<int64_t>(saved_.size());
  int64_t index = -1;  // the save to go back to
  if (which < 0 && -int64_t(which) <= n) index = n + which;
  if (which > 0 && which <= n) index = which - 1;
  if (index < 0) return;
  state_ = std::move(saved_[static_cast<size_t>(index)]);
  saved_.resize(static_cast<size_t>(index));
  for (size_t i = static_cast<size_t>(index); i < savedParts_.size(); ++i) heldParts_ -= savedParts_[i];
  savedParts_.resize(static_cast<size_t>(index));
}

// ---------------------------------------------------------------- clipping

namespace {

// A band of a region: its rows [Top, Bottom] and the rectangles on them.
struct TBand {
  int Top, Bottom;
  int64_t Count;
};

std::vector<TBand> Bands(const QRegion& region) {
  std::vector<TBand> bands;
  for (const QRect& r : region) {
    if (!bands.empty() && bands.back().Top == r.top())
      ++bands.back().Count;
    else
      bands.push_back({r.top(), r.bottom(), 1});
  }
  return bands;
}

// At most the rectangles the operation of `mode` makes of the two regions: on each stretch of rows
// where neither region's bands change, the result's edges are among the edges of both, so it holds
// at most the rectangles of both there; an intersection holds none where either has none, a
// difference none where the first has none. Worked out from the bands alone, before the operation,
// whose result may hold the product of the two regions' sizes, and whose work follows this bound.
int64_t CombinedRects(const QRegion& a, const QRegion& b, uint32_t mode) {
  const std::vector<TBand> A = Bands(a), B = Bands(b);
  constexpr int64_t kNone = INT64_MAX;
  int64_t total = 0, y = INT64_MIN;
  size_t i = 0, j = 0;
  while (i < A.size() || j < B.size()) {
    const TBand* p = i < A.size() ? &A[i] : nullptr;
    const TBand* q = j < B.size() ? &B[j] : nullptr;
    const int64_t from = std::max(y, std::min(p ? int64_t(p->Top) : kNone, q ? int64_t(q->Top) : kNone));
    int64_t to = kNone, count = 0;
    bool inA = false, inB = false;
    for (const TBand* band : {p, q}) {
      if (!band) continue;
      if (band->Top <= from) {
        count += band->Count;
        (band == p ? inA : inB) = true;
        to = std::min(to, int64_t(band->Bottom) + 1);
      } else {
        to = std::min(to, int64_t(band->Top));
      }
    }
    if ((mode != U_RGN_AND || (inA && inB)) && (mode != U_RGN_DIFF || inA)) total += count;
    y = to;
    if (p && int64_t(p->Bottom) < y) ++i;
    if (q && int64_t(q->Bottom) < y) ++j;
  }
  return total;
}

// Whether the painter takes a clip region of `rects` rectangles over `rows` rows.
bool RegionFits(int64_t rects, int64_t rows) {
  return rects <= kMaxClipRects && rects * std::max<int64_t>(rows, 1) <= kMaxClipRectRows;
}
bool RegionFits(const QRegion& region) {
  return RegionFits(region.rectCount(), region.boundingRect().height());
}

QRegion Operated(const QRegion& a, const QRegion& b, uint32_t mode) {
  switch (mode) {
    case U_RGN_AND:
      return a & b;
    case U_RGN_OR:
      return a | b;
    case U_RGN_XOR:
      return a ^ b;
    case U_RGN_DIFF:
      return a - b;
    default:
      return b;
  }
}

// The operation of a region mode on two regions; none when its result could be too large for a
// clip region.
std::optional<QRegion> Combined(const QRegion& a, const QRegion& b, uint32_t mode) {
  if (mode == U_RGN_COPY) {
    if (!RegionFits(b)) return std::nullopt;
    return b;
  }
  const int64_t rows = (a.boundingRect() | b.boundingRect()).height();
  if (!RegionFits(CombinedRects(a, b, mode), rows)) return std::nullopt;
  return Operated(a, b, mode);
}

// Whether the path is one rectangle, which the path clipper cuts the other path to line by line.
bool RectPath(const QPainterPath& path) {
  if (path.elementCount() != 5) return false;
  for (int i = 1; i < 5; ++i) {
    const QPainterPath::Element p = path.elementAt(i - 1), q = path.elementAt(i);
    if (!q.isLineTo() || (p.x != q.x && p.y != q.y)) return false;
  }
  return QPointF(path.elementAt(0)) == QPointF(path.elementAt(4));
}

QPainterPath RegionPath(const QRegion& region) {
  QPainterPath path;
  path.addRegion(region);
  return path;
}

// Each line between consecutive points of the figures, closed, given by the rows of pixel
// centres it crosses within [top, bottom]: edge(first, last).
template <class Edge>
void ForEachEdgeRows(const QList<QPolygonF>& figures, int top, int bottom, Edge&& edge) {
  for (const QPolygonF& figure : figures) {
    for (qsizetype k = 0; k < figure.size(); ++k) {
      const QPointF p = figure[k], q = figure[(k + 1) % figure.size()];
      const double y0 = std::min(p.y(), q.y()), y1 = std::max(p.y(), q.y());
      if (!std::isfinite(y0) || !std::isfinite(y1)) continue;
      // Rows whose centre y + 0.5 lies in [y0, y1).
      const int a = std::max(RowFrom(y0, top, bottom), top),
                b = std::min(RowFrom(y1, top, bottom) - 1, bottom);
      if (a <= b) edge(a, b);
    }
  }
}

// Sums the pieces of bands: the pieces on all rows above each band.
void Summed(TRVClipRows& rows) {
  rows.Before.assign(rows.Pieces.size(), 0);
  for (size_t i = 1; i < rows.Pieces.size(); ++i)
    rows.Before[i] = rows.Before[i - 1] + rows.Pieces[i - 1] * int64_t(rows.Tops[i] - rows.Tops[i - 1]);
}

// What the painter's scan conversion of a clip path costs, in pixels: on each row a pixel for
// every edge crossing it, and kCrossingPairWork for each pair of them; and the pieces of its
// inside on its rows (at most half the edges crossing each).
struct TClipScan {
  int64_t Work = 0;
  TRVClipRows Rows;
};

TClipScan ScanClipPath(const QPainterPath& path, const QRect& rows) {
  TClipScan out;
  if (rows.isEmpty()) return out;
  std::vector<int64_t> starts(size_t(rows.height()) + 1, 0);
  ForEachEdgeRows(path.toSubpathPolygons(), rows.top(), rows.bottom(), [&](int a, int b) {
    ++starts[size_t(a - rows.top())];
    --starts[size_t(b - rows.top() + 1)];
  });
  double work = 0;
  int64_t crossing = 0;
  for (size_t y = 0; y + 1 < starts.size(); ++y) {
    crossing += starts[y];
    work += double(crossing) + double(kCrossingPairWork) * double(crossing) * double(crossing);
    const int64_t pieces = (crossing + 1) / 2;
    if (out.Rows.Pieces.empty() || out.Rows.Pieces.back() != pieces) {
      out.Rows.Tops.push_back(rows.top() + int(y));
      out.Rows.Pieces.push_back(pieces);
    }
  }
  out.Rows.Tops.push_back(rows.bottom() + 1);
  Summed(out.Rows);
  out.Work = int64_t(std::min(work, double(kMaxWork) * 2));
  return out;
}

// The pieces of a clip region on its rows: its bands, and the rows between them without any.
TRVClipRows RegionRows(const QRegion& region) {
  TRVClipRows rows;
  for (const TBand& band : Bands(region)) {
    if (rows.Tops.empty()) {
      rows.Tops.push_back(band.Top);
    } else if (rows.Tops.back() < band.Top) {
      rows.Pieces.push_back(0);
      rows.Tops.push_back(band.Top);
    }
    rows.Pieces.push_back(band.Count);
    rows.Tops.push_back(band.Bottom + 1);
  }
  Summed(rows);
  return rows;
}

// The pieces of two clips on each row together: where the engine intersects them, a row holds no
// more pieces than both.
TRVClipRows AddedRows(const TRVClipRows& a, const TRVClipRows& b) {
  auto piecesAt = [](const TRVClipRows& r, int y) -> int64_t {
    if (r.Pieces.empty() || y < r.Tops.front() || y >= r.Tops.back()) return 0;
    return r.Pieces[size_t(std::upper_bound(r.Tops.begin(), r.Tops.end(), y) - r.Tops.begin()) - 1];
  };
  std::vector<int> tops;
  tops.reserve(a.Tops.size() + b.Tops.size());
  std::merge(a.Tops.begin(), a.Tops.end(), b.Tops.begin(), b.Tops.end(), std::back_inserter(tops));
  tops.erase(std::unique(tops.begin(), tops.end()), tops.end());
  TRVClipRows out;
  for (size_t k = 0; k + 1 < tops.size(); ++k) {
    const int64_t pieces = piecesAt(a, tops[k]) + piecesAt(b, tops[k]);
    if (!out.Pieces.empty() && out.Pieces.back() == pieces) continue;
    out.Tops.push_back(tops[k]);
    out.Pieces.push_back(pieces);
  }
  if (!out.Pieces.empty()) out.Tops.push_back(tops.back());
  Summed(out);
  return out;
}

// Whether the polygon is a rectangle mapped to the target without turning.
bool UprightRect(const QPolygonF& polygon) {
  return polygon.size() == 5 && polygon[0].y() == polygon[1].y() && polygon[1].x() == polygon[2].x();
}

// The pixels whose centres lie inside the polygon (a rectangle mapped to the target), within
// `bound`. Only the part within the picture matters: the row scan takes only the bound's rows and
// columns, so points beyond it cost no more than their edges.
QRegion PolygonRegion(const QPolygonF& polygon, const QRectF& bound, Qt::FillRule rule = Qt::OddEvenFill) {
  const QRectF box = polygon.boundingRect();
  if (!std::isfinite(box.width()) || !std::isfinite(box.height()) || !box.intersects(bound)) return {};
  auto rounded = [](QPointF p) { return QPoint(int(std::lround(p.x())), int(std::lround(p.y()))); };
  if (UprightRect(polygon)) {
    const QRectF r = box.intersected(bound);
    return QRegion(QRect(rounded(r.topLeft()), rounded(r.bottomRight()) - QPoint(1, 1)));
  }
  return ScannedPolygonRegion(polygon, rule, bound.toAlignedRect());
}

// The rows the figures reach within the target's margin, and the pieces those rows cut them into
// (half the crossings of edges and rows): what making their region costs.
struct TRowPieces {
  QRect Rows;
  int64_t Pieces = 0;
};

TRowPieces RowPieces(const QList<QPolygonF>& figures, const QRectF& bound) {
  QRectF box;
  for (const QPolygonF& f : figures) box |= f.boundingRect();
  if (!std::isfinite(box.width()) || !std::isfinite(box.height()) || !box.intersects(bound)) return {};
  TRowPieces out;
  // Cut to the bound while a double: whole pixels hold no box reaching past 2^31.
  out.Rows = (box & bound).toAlignedRect() & bound.toAlignedRect();
  int64_t crossings = 0;
  ForEachEdgeRows(figures, out.Rows.top(), out.Rows.bottom(), [&](int a, int b) { crossings += b - a + 1; });
  out.Pieces = crossings / 2;
  return out;
}

// A path is made a region while its rows hold at most this many pieces of its inside together,
// and it has at most kMaxRegionFigures figures: beyond, its figures' regions, combined one with
// another and then set on the painter a rectangle a piece, cost more than the painter's own scan
// conversion of the path.
constexpr int64_t kMaxPathRegionSpans = int64_t(1) << 14;
constexpr qsizetype kMaxRegionFigures = 256;
// A clip path is made a region by the painter's clip to it (PaintedRegion) only while scan-converting
// it costs at most this many fills of its box: a path whose rows cross hundreds of its edges costs
// the painter their pairs on every row, far more than the path clipper, whose work grows with the
// heights of its points and its crossings, takes to combine it.
constexpr double kMostPaintedScans = 64;

}  // namespace

void TRVMetaDC::Incomplete() { budget_.Stop(); }

bool TRVMetaDC::ChargeRegion(const std::optional<QRegion>& made) {
  if (!made) {
    Incomplete();
    return false;
  }
  return Charge(int64_t(made->rectCount()) * kClipPartWork);
}

std::optional<QPainterPath> TRVMetaDC::ClipOutline() {
  if (!state_.ClipPath) return RegionPath(state_.Clip.value_or(base_));
  const TRVClipPath& clip = *state_.ClipPath;
  if (!state_.Clip || *state_.Clip == QRegion(clip.Box)) return clip.Path;
  return CombinePaths(clip.Path, RegionPath(*state_.Clip), U_RGN_AND);
}

namespace {
thread_local testing::ClipPathsMade* tClipPathsMade = nullptr;
}  // namespace

testing::ClipPathsMade::ClipPathsMade() : previous_(tClipPathsMade) { tClipPathsMade = this; }
testing::ClipPathsMade::~ClipPathsMade() { tClipPathsMade = previous_; }

bool TRVMetaDC::SetClipPath(QPainterPath path, const std::optional<QRegion>& within) {
  if (path.elementCount() > kMaxClipPathElements) {
    Incomplete();
    return false;
  }
  // Only the part within the picture matters.
  const QRectF bound = Bound();
  if (!bound.contains(path.controlPointRect())) {
    QPainterPath frame;
    frame.addRect(bound);
    std::optional<QPainterPath> cut = CombinePaths(path, frame, U_RGN_AND);
    if (!cut) return false;
    path = std::move(*cut);
  }
  if (path.elementCount() > kMaxClipPathElements) {
    Incomplete();
    return false;
  }
  // Each element kept, and flattened, counted on its rows and put in their order (ScanClipPath), as
  // a polygon's points made a region are: the whole path again each time a clip path changes.
  if (!Charge(int64_t(path.elementCount()) * (kClipPartWork + kPolygonPointWork))) return false;
  const QRect rows = path.controlPointRect().toAlignedRect() & Bound().toAlignedRect();
  QRegion region(rows);
  if (within) {
    if (!Charge(int64_t(within->rectCount()) * kClipPartWork)) return false;
    region &= *within;
  }
  if (tClipPathsMade) {
    ++tClipPathsMade->Made;
    tClipPathsMade->Elements += path.elementCount();
  }
  auto clip = std::make_shared<TRVClipPath>();
  TClipScan scan = ScanClipPath(path, rows);
  clip->Work = scan.Work;
  clip->Rows = std::move(scan.Rows);
  clip->Path = std::move(path);
  clip->Box = rows;
  state_.Clip = std::move(region);
  state_.ClipPath = std::move(clip);
  return true;
}

std::optional<QPainterPath> TRVMetaDC::CombinePaths(const QPainterPath& a, const QPainterPath& b,
                                                    uint32_t mode) {
  // Each call of the clipper on paths within the limit of a clip path, charged before it runs (the
  // test-only limit of work counts it apart, from the lines' crossings found one by one).
  enum TOp { kAnd, kOr, kLess };
  auto clipped = [this](const QPainterPath& p, const QPainterPath& q, TOp op) -> std::optional<QPainterPath> {
    if (p.elementCount() > kMaxClipPathElements || q.elementCount() > kMaxClipPathElements) {
      Incomplete();
      return std::nullopt;
    }
    if (!ChargeClipper(p, q, op == kAnd && (RectPath(p) || RectPath(q)))) return std::nullopt;
    if (Counting()) CountClipperWork(p, q);
    return op == kAnd ? p.intersected(q) : op == kOr ? p.united(q) : p.subtracted(q);
  };
  switch (mode) {
    case U_RGN_AND:
      return clipped(a, b, kAnd);
    case U_RGN_OR:
      return clipped(a, b, kOr);
    case U_RGN_DIFF:
      return clipped(a, b, kLess);
    case U_RGN_XOR: {
      std::optional<QPainterPath> onlyA = clipped(a, b, kLess);
      std::optional<QPainterPath> onlyB = onlyA ? clipped(b, a, kLess) : std::nullopt;
      if (!onlyB) return std::nullopt;
      return clipped(*onlyA, *onlyB, kOr);
    }
    default:
      return b;
  }
}

std::optional<QRegion> TRVMetaDC::PaintedRegion(const QPainterPath& path) {
  const QRect box = path.controlPointRect().toAlignedRect().adjusted(-1, -1, 1, 1) & target_;
  if (box.isEmpty()) return QRegion();
  // The painter's own clip to the path, filled a band of rows at a time into a picture of its
  // own, its rows read run by run; rows of the same runs one after another are one band of
  // rectangles. For each band the painter is clipped to the path anew: it goes through every
  // element of the path (kClipPathPassWork each) and scan-converts the path on the band's rows, each
  // row its crossings and their pairs, as a clip path set on it is (a path of thousands of edges
  // across the rows costs far more than the band's pixels). Each band is charged before it is
  // painted, so that a path whose region is abandoned part way is charged the bands it took; the
  // elements are made edges once besides, as a clip path's are when it is made.
  const int64_t elements = path.elementCount();
  std::vector<int64_t> crossing(size_t(box.height()) + 1, 0);
  ForEachEdgeRows(path.toSubpathPolygons(), box.top(), box.bottom(), [&](int a, int b) {
    ++crossing[size_t(a - box.top())];
    --crossing[size_t(b - box.top() + 1)];
  });
  auto rowScan = [](int64_t c, int64_t pairWork) {
    return double(c) + double(pairWork) * double(c) * double(c);
  };
  double scans = 0;
  for (size_t y = 0; y + 1 < crossing.size(); ++y) {
    if (y > 0) crossing[y] += crossing[y - 1];
    scans += rowScan(crossing[y], kCrossingPairWork.Value);
  }
  if (scans > kMostPaintedScans * double(box.width()) * double(box.height())) return std::nullopt;
  if (!Charge(elements * (kClipPartWork + kPolygonPointWork))) return std::nullopt;
  constexpr int kBandRows = 64;
  QImage band(box.width(), std::min(kBandRows, box.height()), QImage::Format_Grayscale8);
  if (band.isNull()) return std::nullopt;
  std::vector<QRect> rects;
  std::vector<std::pair<int, int>> runs, last;
  int lastTop = box.top();
  auto flush = [&](int bottom) {
    for (const auto& [from, to] : last) rects.emplace_back(from, lastTop, to - from, bottom - lastTop);
  };
  for (int top = box.top(); top <= box.bottom(); top += band.height()) {
    const int end = std::min(top + band.height(), box.bottom() + 1);
    double scan = 0;
    for (int y = top; y < end; ++y) scan += rowScan(crossing[size_t(y - box.top())], kCrossingPairWork);
    const int64_t pixels = int64_t(box.width()) * band.height();
    if (!Charge(pixels * kPlainPixelWeight + elements * kClipPathPassWork +
                int64_t(std::min(scan, double(kMaxWork) * 2)) * kClipPathScanWeight))
      return std::nullopt;
    band.fill(0);
    {
      QPainter painter(&band);
      painter.translate(-box.left(), -top);
      painter.setClipPath(path);
      painter.fillRect(QRect(box.left(), top, box.width(), band.height()), Qt::white);
    }
    // The test-only count of work done: the band's pixels, the path's elements gone through, and on
    // each row the crossings its runs begin and end at, kept in order by the engine.
    double found = 0;
    auto counted = [&] {
      if (Counting())
        Done(pixels * kPlainPixelWeight.Value + elements * kClipPathPassWork.Value +
                 int64_t(std::min(found, double(kMaxWork) * 2)) * kClipPathScanWeight.Value,
             "a clip path painted as a region");
    };
    for (int y = top; y < end; ++y) {
      const uchar* row = band.constScanLine(y - top);
      runs.clear();
      for (int x = 0; x < box.width();) {
        if (!row[x]) {
          ++x;
          continue;
        }
        const int from = x;
        while (x < box.width() && row[x]) ++x;
        runs.emplace_back(box.left() + from, box.left() + x);
      }
      found += rowScan(2 * int64_t(runs.size()), kCrossingPairWork.Value);
      if (runs != last) {
        flush(y);
        last.swap(runs);
        lastTop = y;
      }
      if (int64_t(rects.size() + last.size()) > kMaxClipRects) {
        counted();
        return std::nullopt;
      }
    }
    counted();
  }
  flush(box.bottom() + 1);
  if (!Charge(int64_t(rects.size()) * kClipPartWork)) return std::nullopt;
  QRegion region;
  region.setRects(rects.data(), int(rects.size()));
  return region;
}

void TRVMetaDC::CombineClip(const TRVClipShape& shape, uint32_t mode) {
  if (mode < U_RGN_AND || mode > U_RGN_COPY || Exhausted()) return;
  // A clip path cut to a shape, or less one, is the path within a region: a region cuts or takes
  // from the region beside the path, a path combines with the path alone, and the painter
  // intersects the two. The path is not made again for each rectangle taken out of the clip (each
  // would go through all of it).
  const bool keepPath = state_.ClipPath && (mode == U_RGN_AND || mode == U_RGN_DIFF);
  if (!shape.Path && (!state_.ClipPath || mode == U_RGN_COPY || keepPath)) {
    if (mode == U_RGN_COPY && !RegionFits(shape.Region)) {
      SetClipPath(RegionPath(shape.Region));
      return;
    }
    // Two regions are combined as regions, however many pieces the result has: the operation
    // works through the rectangles of both on each stretch of rows, far less than the path clipper
    // would through their outlines, which cross one another wherever their rectangles do. A
    // result larger than a clip region holds fails the playback (as a path it would be far past
    // the limit of a clip path, five elements a rectangle).
    const QRegion current = state_.Clip.value_or(base_);
    const int64_t most =
        mode == U_RGN_COPY ? int64_t(shape.Region.rectCount()) : CombinedRects(current, shape.Region, mode);
    if (most > kMaxCombinedRects) {
      Incomplete();
      return;
    }
    if (!Charge(most * kClipPartWork)) return;
    QRegion made = Operated(current, shape.Region, mode);
    if (!RegionFits(made)) {
      Incomplete();
      return;
    }
    state_.Clip = std::move(made);
    if (!keepPath) state_.ClipPath.reset();
    return;
  }
  // A clip path united with another clip, or combined by exclusive or: the pixels the painter clips
  // each to, combined as regions where both fit one, as exact as the region a path is cut to or
  // less (the path clipper's outline of the two is filled a pixel off along their edges).
  if (mode == U_RGN_OR || mode == U_RGN_XOR) {
    std::optional<QRegion> current = state_.Clip.value_or(base_);
    if (state_.ClipPath) {
      // A clip path whose pixels were once too many for a region, or too costly to paint, is not
      // tried again.
      std::optional<QRegion> painted;
      if (state_.ClipPath != unpainted_) painted = PaintedRegion(state_.ClipPath->Path);
      if (painted) {
        *current &= *painted;
      } else {
        unpainted_ = state_.ClipPath;
        current.reset();
      }
    }
    const std::optional<QRegion> other = !current ? std::nullopt
                                         : shape.Path ? PaintedRegion(*shape.Path)
                                                      : std::optional<QRegion>(shape.Region);
    if (Exhausted()) return;
    if (current && other && CombinedRects(*current, *other, mode) <= kMaxCombinedRects) {
      if (!Charge(CombinedRects(*current, *other, mode) * kClipPartWork)) return;
      QRegion made = Operated(*current, *other, mode);
      if (RegionFits(made)) {
        state_.Clip = std::move(made);
        state_.ClipPath.reset();
        return;
      }
    }
  }
  // A clip path, with the other's outline: the clip stays a path.
  const QPainterPath incoming = shape.Path ? *shape.Path : RegionPath(shape.Region);
  if (mode == U_RGN_COPY) {
    SetClipPath(incoming);
    return;
  }
  if (keepPath) {
    const std::optional<QRegion> within = state_.Clip;
    if (std::optional<QPainterPath> combined = CombinePaths(state_.ClipPath->Path, incoming, mode))
      SetClipPath(std::move(*combined), within);
    return;
  }
  const std::optional<QPainterPath> outline = ClipOutline();
  if (!outline) return;
  if (std::optional<QPainterPath> combined = CombinePaths(*outline, incoming, mode))
    SetClipPath(std::move(*combined));
}

void TRVMetaDC::SelectClipRegion(const std::optional<TRVClipShape>& target, uint32_t mode) {
  if (!target) {
    if (mode == U_RGN_COPY) {
      state_.Clip.reset();
      state_.ClipPath.reset();
    }
    return;
  }
  CombineClip(*target, mode);
}

QRegion TRVMetaDC::PolygonClip(const QPolygonF& polygon, Qt::FillRule rule) {
  // Made row by row: a cost for each point, each row and each piece of the inside on a row.
  if (!UprightRect(polygon)) {
    const TRowPieces cut = RowPieces({polygon}, Bound());
    if (!Charge(cut.Pieces * kPolygonPieceWork + int64_t(cut.Rows.height()) * kPolygonRowWork +
                int64_t(polygon.size()) * kPolygonPointWork))
      return {};
  }
  return PolygonRegion(polygon, Bound(), rule);
}

QRegion TRVMetaDC::TargetRegion(const QRectF& logical) {
  const QTransform t = Transform();
  if (!Finite(t)) return {};
  return PolygonClip(t.map(QPolygonF(logical.normalized())));
}

void TRVMetaDC::IntersectClipRect(const QRectF& logical) {
  const QTransform t = Transform();
  if (!Finite(t)) return;
  CombineClip({TargetRegion(logical), std::nullopt}, U_RGN_AND);
}

void TRVMetaDC::ExcludeClipRect(const QRectF& logical) {
  const QTransform t = Transform();
  if (!Finite(t)) return;
  CombineClip({TargetRegion(logical), std::nullopt}, U_RGN_DIFF);
}

void TRVMetaDC::OffsetClip(QPointF logical) {
  if (!state_.Clip) return;
  const QTransform t = PageTransform() * outer_;
  const QPointF d = t.map(logical) - t.map(QPointF(0, 0));
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  const double limit = 1 << 24;
  const int dx = int(std::lround(std::clamp(d.x(), -limit, limit)));
  const int dy = int(std::lround(std::clamp(d.y(), -limit, limit)));
  // A clip moved is a new one, made as any other.
  if (state_.ClipPath) {
    std::optional<QRegion> within = state_.Clip;
    if (within) within->translate(dx, dy);
    SetClipPath(state_.ClipPath->Path.translated(dx, dy), within);
    return;
  }
  if (ChargeRegion(state_.Clip)) state_.Clip->translate(dx, dy);
}

namespace {

// The union of the regions (united pairwise); none when it could be too large for a clip region.
std::optional<QRegion> UniteRegions(std::vector<QRegion> parts) {
  while (parts.size() > 1) {
    std::vector<QRegion> next;
    next.reserve(parts.size() / 2 + 1);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
      std::optional<QRegion> both = Combined(parts[i], parts[i + 1], U_RGN_OR);
      if (!both) return std::nullopt;
      next.push_back(std::move(*both));
    }
    if (parts.size() % 2) next.push_back(parts.back());
    parts.swap(next);
  }
  return parts.empty() ? QRegion() : parts.front();
}

}  // namespace

TRVClipShape TRVMetaDC::UnitePolygons(const std::vector<QPolygonF>& polygons) {
  std::vector<QRegion> parts;
  parts.reserve(polygons.size());
  for (const QPolygonF& p : polygons) parts.push_back(PolygonClip(p));
  if (std::optional<QRegion> united = UniteRegions(std::move(parts))) return {*united, std::nullopt};
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (const QPolygonF& p : polygons) {
    const QRectF box = p.boundingRect();
    if (std::isfinite(box.width()) && std::isfinite(box.height()) && box.intersects(Bound()))
      path.addPolygon(p);
  }
  return {QRegion(), path};
}

std::optional<QRegion> UniteRects(std::span<const QRect> rects) {
  std::vector<QRegion> parts;
  parts.reserve(rects.size());
  for (const QRect& r : rects) parts.emplace_back(r);
  return UniteRegions(std::move(parts));
}

TRVClipShape TRVMetaDC::ReferenceRegion(std::span<const QRectF> rects) {
  std::vector<QPolygonF> polygons;
  polygons.reserve(rects.size());
  for (const QRectF& r : rects) polygons.push_back(outer_.map(QPolygonF(r)));
  return UnitePolygons(polygons);
}

TRVClipShape TRVMetaDC::LogicalRegion(const QRegion& logical) {
  const QTransform t = Transform();
  if (!Finite(t)) return {};
  std::vector<QPolygonF> polygons;
  for (const QRect& r : logical) polygons.push_back(t.map(QPolygonF(QRectF(r))));
  return UnitePolygons(polygons);
}

TRVClipShape TRVMetaDC::PathShape(const QPainterPath& path) {
  const QList<QPolygonF> figures = path.toSubpathPolygons();
  const TRowPieces cut = RowPieces(figures, Bound());
  if (cut.Rows.isEmpty()) return {};
  if (cut.Pieces > kMaxPathRegionSpans || figures.size() > kMaxRegionFigures) return {QRegion(), path};
  QRegion region;
  for (const QPolygonF& polygon : path.toFillPolygons()) region ^= PolygonClip(polygon, path.fillRule());
  return {region, std::nullopt};
}

// ---------------------------------------------------------------- the budget of work

double TRVMetaDC::TouchedPixels(const QRectF& box) const {
  const QRectF reach = Reach();
  const bool finite = std::isfinite(box.x()) && std::isfinite(box.y()) && std::isfinite(box.width()) &&
                      std::isfinite(box.height());
  const QRectF touched = finite ? box.normalized() & reach : reach;
  if (touched.isEmpty()) return 0;
  // Partly covered pixels count whole; no more than the clip region holds.
  return std::min(
      {std::ceil(touched.width() + 1) * std::ceil(touched.height() + 1), ReachPixels(), double(kMaxWork)});
}

bool TRVMetaDC::NextRecord(int64_t bytes, bool figure) {
  Stepped(1);
  const TMetaWork share = RecordShare(std::max<int64_t>(bytes, 0), figure);
  budget_.BeginShare(share);
  // The records that build a path buy its drawing too, by the record that draws it (PathShare).
  if (state_.InPath)
    pathShare_ = {DrawUnits(double(pathShare_.Work) + double(share.Work)),
                  DrawUnits(double(pathShare_.Glyphs) + double(share.Glyphs))};
  if (cancel_ && cancel_->load(std::memory_order_relaxed) && !Exhausted()) {
    cancelled_ = true;
    budget_.Stop();
  }
  return budget_.GoesOn();
}

bool TRVMetaDC::ChargeBox(const QRectF& box, int64_t weight) {
  return !Exhausted() && Charge(int64_t(TouchedPixels(box)) * weight);
}

bool TRVMetaDC::SpendDibPixels(int64_t pixels, int64_t weight, int64_t bytes) {
  if (pixels < 0 || pixels > kMaxWork) return false;
  const int64_t units = pixels * weight, paid = std::clamp<int64_t>(bytes, 0, kMaxWork) * kPictureByteWork;
  return Charge(units - std::min(units, paid));
}

int64_t ClipSpans(const QRegion& region) {
  if (region.rectCount() <= 1) return 0;
  int64_t spans = 0;
  for (const QRect& r : region) spans += r.height();
  return spans;
}

int64_t ClipSpanWork(const QRegion& region) {
  const int64_t spans = ClipSpans(region);
  if (spans == 0) return 0;
  const int64_t rows = std::max<int64_t>(int64_t(region.boundingRect().bottom()) + 1, 0);
  // The table's spans and its rows' entries, taken from the system afresh (and given back when the
  // clip changes) once together they pass a block of kFreshBlockBytes: set again and again, a region
  // of few spans over many rows costs their pages each time.
  const bool fresh = (spans + rows) * kClipSpanBytes >= kFreshBlockBytes;
  return (spans + rows) * (kClipSpanWork + (fresh ? int64_t(kClipSpanFreshWork) : 0));
}

bool TRVMetaDC::SpansFit(int64_t spans) {
  const int64_t most =
      std::max(int64_t(target_.width()) * target_.height() / kClipSpanPixels, kLeastClipSpans);
  if (spans <= most) return true;
  Incomplete();
  return false;
}

void TRVMetaDC::ApplyClip() {
  if (clipApplied_ && appliedClip_ == state_.Clip && appliedPath_ == state_.ClipPath &&
      appliedCut_ == textCut_)
    return;
  QRegion region = state_.Clip ? (*state_.Clip & base_) : base_;
  // A clipped text's rectangle is taken into the region, which is set only when that changes what
  // the painter holds: texts under one clip, each cut to a rectangle that holds the clip or to the
  // same rectangle, leave it set once.
  if (textCut_ && !state_.ClipPath) {
    const QRect box = region.boundingRect();
    if (textCut_->rectCount() != 1 || !textCut_->boundingRect().contains(box)) {
      if (!Charge(int64_t(region.rectCount() + textCut_->rectCount()) * kClipPartWork)) return;
      region &= *textCut_;
    }
  }
  painter_.setTransform(QTransform());
  const bool same = clipApplied_ && !appliedPath_ && region == appliedRegion_;
  appliedClip_ = state_.Clip;
  appliedPath_ = state_.ClipPath;
  appliedCut_ = textCut_;
  clipApplied_ = true;
  if (!same) {
    // The engine expands a region of many rectangles into spans row by row each time it is set.
    if (!SpansFit(ClipSpans(region)) || !Charge(ClipSpanWork(region))) region = QRegion();
    painter_.setClipRegion(region);
    appliedRegion_ = region;
  }
  if (!state_.ClipPath) return;
  // The painter scan-converts a clip path each time it is set, and goes through every element of it
  // first, whatever rows it crosses (a path of thousands of figures smaller than a pixel, set again
  // for each of many dots, costs its elements every time); what does not fit draws nothing.
  const TRVClipRows& rows = state_.ClipPath->Rows;
  if (!rows.Tops.empty() && !SpansFit(rows.PieceRows(rows.Tops.front(), rows.Tops.back() - 1)))
    painter_.setClipRegion(QRegion());
  else if (Charge(int64_t(state_.ClipPath->Path.elementCount()) * kClipPathPassWork +
                  state_.ClipPath->Work * kClipPathScanWeight))
    painter_.setClipPath(state_.ClipPath->Path, Qt::IntersectClip);
  else
    painter_.setClipRegion(QRegion());
}

// ---------------------------------------------------------------- paths

bool TRVMetaDC::PathFull(size_t more) {
  if (size_t(state_.Path.elementCount()) + more <= kMaxPathPoints) return false;
  // A path beyond the limit is abandoned, as a failed path is.
  state_.Path = QPainterPath();
  state_.InPath = false;
  state_.PathReady = false;
  return true;
}

void TRVMetaDC::AddToPath(const QPainterPath& logical, bool continueFigure) {
  if (PathFull(size_t(logical.elementCount()))) return;
  const QTransform t = Transform();
  if (!Finite(t)) return;
  const QPainterPath mapped = t.map(logical);
  if (!continueFigure || mapped.elementCount() == 0) {
    state_.Path.addPath(mapped);
    return;
  }
  // Continue the open figure from the current position, which `mapped` starts at.
  const QPointF start = mapped.elementAt(0);
  if (state_.Path.elementCount() == 0 || state_.Path.currentPosition() != start) state_.Path.moveTo(start);
  for (int i = 1; i < mapped.elementCount(); ++i) {
    const QPainterPath::Element e = mapped.elementAt(i);
    if (e.isMoveTo()) {
      state_.Path.moveTo(e);
    } else if (e.isLineTo()) {
      state_.Path.lineTo(e);
    } else if (e.isCurveTo() && i + 2 < mapped.elementCount()) {
      state_.Path.cubicTo(e, mapped.elementAt(i + 1), mapped.elementAt(i + 2));
      i += 2;
    }
  }
}

TMetaWork TRVMetaDC::RecordShare(int64_t bytes, bool figure) const {
  const int64_t each = figure ? ShareByteWork(target_.height()) : kShareByteWork;
  return {DrawUnits(double(bytes) * double(each)), bytes / kBytesPerGlyph};
}

void TRVMetaDC::PathShare() {
  budget_.WidenShare(pathShare_);
  pathShare_ = {};
}

void TRVMetaDC::BeginPath() {
  pathShare_ = {};
  state_.Path = QPainterPath();
  state_.InPath = true;
  state_.PathReady = false;
}

void TRVMetaDC::EndPath() {
  if (!state_.InPath) return;
  state_.InPath = false;
  state_.PathReady = true;
}

void TRVMetaDC::CloseFigure() {
  if (state_.InPath) state_.Path.closeSubpath();
}

void TRVMetaDC::AbortPath() {
  state_.Path = QPainterPath();
  state_.InPath = false;
  state_.PathReady = false;
}

void TRVMetaDC::WidenPath() {
  if (!state_.PathReady) return;
  PathShare();
  const QTransform t = Transform();
  if (!Usable(t)) return;
  // The outline of the pen's stroke, in target pixels.
  const QPainterPath logical = t.inverted().map(state_.Path);
  double unit = 1;
  const QPen pen = MakePen(t, unit);
  if (pen.style() == Qt::NoPen) return;
  // A thin pen draws a pixel wide, its dashes in pixels: its outline is a pixel wide in logical
  // units, and as the stroker counts dashes in widths of its pen, the same pixels.
  double width = pen.widthF() * unit;
  if (pen.isCosmetic() && pen.widthF() == 0) width = 1 / std::sqrt(std::abs(t.determinant()));
  // Each widening multiplies the elements of the path: it is charged the outline it makes, and
  // one that could pass the limit of a path fails the playback before it is made.
  std::optional<QPainterPath> outline = Outline(logical, pen, width);
  if (!outline) {
    AbortPath();
    return;
  }
  state_.Path = t.map(*outline);
}

void TRVMetaDC::FillPath() {
  if (!state_.PathReady) return;
  PathShare();
  PaintTarget(state_.Path, true, false);
  AbortPath();
}

void TRVMetaDC::StrokePath() {
  if (!state_.PathReady) return;
  PathShare();
  PaintTarget(state_.Path, false, true);
  AbortPath();
}

void TRVMetaDC::StrokeAndFillPath() {
  if (!state_.PathReady) return;
  PathShare();
  PaintTarget(state_.Path, true, true);
  AbortPath();
}

void TRVMetaDC::SelectClipPath(uint32_t mode) {
  if (!state_.PathReady) return;
  PathShare();
  QPainterPath path = state_.Path;
  path.setFillRule(state_.PolyFillMode == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  AbortPath();
  // The path is flattened and its rows counted before it becomes a clip (a widened path may hold
  // up to kMaxPathPoints elements, far more than a clip path may).
  if (!Charge(int64_t(path.elementCount()) * kClipPartWork)) return;
  CombineClip(PathShape(path), mode);
}

// ---------------------------------------------------------------- painting

bool TRVMetaDC::PenMode(QColor& color) {
  using CM = QPainter::CompositionMode;
  CM mode = QPainter::CompositionMode_SourceOver;
  switch (state_.Rop2) {
    case U_R2_BLACK:
      color = Qt::black;
      break;
    case U_R2_WHITE:
      color = Qt::white;
      break;
    case U_R2_NOP:
      return false;
    case U_R2_NOT:
      mode = QPainter::RasterOp_NotDestination;
      break;
    case U_R2_NOTCOPYPEN:
      mode = QPainter::RasterOp_NotSource;
      break;
    case U_R2_XORPEN:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case U_R2_NOTXORPEN:
      mode = QPainter::RasterOp_NotSourceXorDestination;
      break;
    case U_R2_MASKPEN:
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case U_R2_NOTMASKPEN:
      mode = QPainter::RasterOp_NotSourceOrNotDestination;
      break;
    case U_R2_MERGEPEN:
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    case U_R2_NOTMERGEPEN:
      mode = QPainter::RasterOp_NotSourceAndNotDestination;
      break;
    case U_R2_MASKNOTPEN:
      mode = QPainter::RasterOp_NotSourceAndDestination;
      break;
    case U_R2_MASKPENNOT:
      mode = QPainter::RasterOp_SourceAndNotDestination;
      break;
    case U_R2_MERGENOTPEN:
      mode = QPainter::RasterOp_NotSourceOrDestination;
      break;
    case U_R2_MERGEPENNOT:
      mode = QPainter::RasterOp_SourceOrNotDestination;
      break;
    default:  // U_R2_COPYPEN and unknown modes
      break;
  }
  painter_.setCompositionMode(static_cast<CM>(mode));
  return true;
}

namespace {

// A pen's own dash pattern (dash, gap, dash ... in logical units) in units of `perEntry` logical
// units: an odd count is repeated once, so that the second round's dashes fall on the first round's
// gaps, as the window system draws it. Each entry is kept between the engine's finest step of a
// pixel and far beyond any picture, so that the pattern's length stays within the engine's fixed
// point and a pattern of nothing never draws solid.
QList<qreal> UserDashes(const std::vector<double>& dashes, double perEntry, double least) {
  constexpr double kMostEntry = 1 << 19;
  QList<qreal> pattern;
  for (int round = 0; round < (dashes.size() % 2 ? 2 : 1); ++round)
    for (double d : dashes) pattern << std::clamp(d / perEntry, least, kMostEntry);
  return pattern;
}

}  // namespace

QPen TRVMetaDC::MakePen(const QTransform& t, double& unit) const {
  unit = 1;
  const TRVMetaPen& p = state_.Pen;
  const uint32_t dash = p.Style & U_PS_STYLE_MASK;
  if (dash == U_PS_NULL) return QPen(Qt::NoPen);
  QPen pen{QColor::fromRgb(p.Color)};
  // The width in target pixels, for the choice of a one-pixel pen.
  const double scale = std::sqrt(std::abs(t.determinant()));
  const bool thin = !p.Geometric || p.Width * scale <= 1.5;
  if (thin) {
    pen.setWidth(0);
    pen.setCosmetic(true);
    pen.setCapStyle(Qt::FlatCap);
    // The window system's one-pixel dash patterns.
    switch (dash) {
      case U_PS_DASH:
        pen.setDashPattern({18, 6});
        break;
      case U_PS_DOT:
      case U_PS_ALTERNATE:
        pen.setDashPattern(dash == U_PS_DOT ? QList<qreal>{3, 3} : QList<qreal>{1, 1});
        break;
      case U_PS_DASHDOT:
        pen.setDashPattern({9, 6, 3, 6});
        break;
      case U_PS_DASHDOTDOT:
        pen.setDashPattern({9, 3, 3, 3, 3, 3});
        break;
      case U_PS_USERSTYLE:
        // A geometric pen's dashes follow the mapping as its width does, down to a 64th of a
        // pixel; a cosmetic pen's are in pixels.
        if (!p.Dashes.empty())
          pen.setDashPattern(UserDashes(p.Dashes, p.Geometric ? 1 / scale : 1, 1.0 / 64));
        break;
      default:
        break;
    }
    return pen;
  }
  // Wider than a few pictures of the size limit draws nothing more; Qt takes widths below 2^16
  // only, so a wider pen is drawn in larger units.
  constexpr double kMaxPenPixels = 1 << 16;
  const double width = std::min(p.Width, kMaxPenPixels / scale);
  if (width > 1 << 14) unit = width / (1 << 10);
  pen.setWidthF(width / unit);
  pen.setMiterLimit(state_.MiterLimit);
  const bool ext = (p.Style & U_PS_TYPE_MASK) == U_PS_GEOMETRIC;
  switch (ext ? p.Style & U_PS_ENDCAP_MASK : U_PS_ENDCAP_ROUND) {
    case U_PS_ENDCAP_SQUARE:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case U_PS_ENDCAP_FLAT:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      pen.setCapStyle(Qt::RoundCap);
      break;
  }
  switch (ext ? p.Style & U_PS_JOIN_MASK : U_PS_JOIN_ROUND) {
    case U_PS_JOIN_BEVEL:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case U_PS_JOIN_MITER:
      pen.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      pen.setJoinStyle(Qt::RoundJoin);
      break;
  }
  // Wide pens of the plain kind draw solid; geometric pens keep their dashes, which Qt counts
  // in pen widths.
  if (ext) {
    if (dash == U_PS_USERSTYLE && !p.Dashes.empty()) {
      pen.setDashPattern(UserDashes(p.Dashes, p.Width, 0.01));
    } else if (dash >= U_PS_DASH && dash <= U_PS_DASHDOTDOT) {
      pen.setStyle(static_cast<Qt::PenStyle>(Qt::DashLine + (dash - U_PS_DASH)));
    }
  }
  return pen;
}

namespace {

// The colour of the hatch styles that are no pattern: the brush's own, the text colour or the
// background colour. The dithered ones are drawn solid, as their colour is on a device of true
// colour; styles beyond these take the brush's colour.
QRgb SolidHatchColour(const TRVMetaBrush& brush, const TRVMetaState& state) {
  switch (brush.Hatch) {
    case U_HS_SOLIDTEXTCLR:
    case U_HS_DITHEREDTEXTCLR:
      return state.TextColor;
    case U_HS_SOLIDBKCLR:
    case U_HS_DITHEREDBKCLR:
      return state.BkColor;
    default:  // U_HS_SOLIDCLR, U_HS_DITHEREDCLR
      return brush.Color;
  }
}

}  // namespace

void TRVMetaDC::FillWithBrush(const QPainterPath& path, const TRVMetaBrush& b, const QTransform& t) {
  QColor color = QColor::fromRgb(b.Color);
  switch (b.Style) {
    case U_BS_NULL:
      return;
    case U_BS_HATCHED: {
      if (b.Hatch > U_HS_DIAGCROSS) {
        color = QColor::fromRgb(SolidHatchColour(b, state_));
        break;
      }
      // One fill of two colours over an opaque background, in two passes.
      const bool opaque = state_.BkMode == U_OPAQUE;
      QBrush brush(color, platform::QtBrushStyle(
                              static_cast<platform::TBrushStyle>(platform::bsHorizontal + b.Hatch)));
      painter_.setBrushOrigin(outer_.map(state_.BrushOrg));
      FillParts(path, t, kHatchWeight, opaque ? int64_t(kPlainPixelWeight) : 0,
                [&](const QPainterPath& part) {
                  if (opaque) {
                    QColor bk = QColor::fromRgb(state_.BkColor);
                    if (PenMode(bk)) FillColour(part, bk);
                  }
                  QColor c = color;
                  if (PenMode(c)) painter_.Pixels().fillPath(part, brush);
                });
      return;
    }
    case U_BS_PATTERN:
    case U_BS_DIBPATTERN:
    case U_BS_DIBPATTERNPT:
    case U_BS_DIBPATTERN8X8:
    case U_BS_MONOPATTERN: {
      if (!b.Pattern || b.Pattern->isNull()) break;
      QImage tile = *b.Pattern;
      if (tile.format() == QImage::Format_Indexed8) {
        // A monochrome tile takes the text and background colours: converted once for them, not
        // on every fill (a large tile costs far more to convert than a small figure to fill).
        // Each conversion is charged as a monochrome bitmap's decoding (a tile that takes a block
        // from the system, its memory touched afresh too), the pricing's as the drawing's, which
        // alone converts it.
        if (monoSource_ != b.Pattern || monoColours_ != std::pair(state_.TextColor, state_.BkColor)) {
          const int64_t pixels = int64_t(tile.width()) * tile.height();
          const bool fresh = pixels * 4 >= kFreshBlockBytes;
          const int64_t weight = kBitsDibPixelWork + (fresh ? kDibBytesPerPixel * kFreshByteWork : 0);
          if (!Charge(DrawUnits(double(pixels) * double(weight)))) return;
          if (!Pricing()) {
            tile.setColorTable({state_.TextColor, state_.BkColor});
            monoTile_ = tile.convertToFormat(QImage::Format_RGB32);
            Done(pixels * (kBitsDibPixelWork.Value + (fresh ? kDibBytesPerPixel * kFreshByteWork.Value : 0)),
                 "a monochrome brush's tile converted");
          }
          monoSource_ = b.Pattern;
          monoColours_ = {state_.TextColor, state_.BkColor};
        }
        if (!Pricing()) tile = monoTile_;
      }
      QBrush brush(tile);
      // Tiles lie in target pixels from the brush origin, whatever the mapping.
      const QPointF origin = outer_.map(state_.BrushOrg);
      brush.setTransform(QTransform::fromTranslate(origin.x(), origin.y()) * t.inverted());
      // Each pixel, and its share of the run of the tile it is copied in.
      const int64_t weight = 1 + (kPatternRunWork + tile.width() - 1) / std::max(1, tile.width());
      FillParts(path, t, weight, 0, [&](const QPainterPath& part) {
        QColor c = color;
        if (PenMode(c)) painter_.Pixels().fillPath(part, brush);
      });
      return;
    }
    default:
      break;
  }
  // A raster operation is worked out pixel by pixel; black, white and the pen itself are plain fills.
  static constexpr uint32_t kPlain[] = {U_R2_COPYPEN, U_R2_BLACK, U_R2_WHITE, U_R2_NOP};
  const bool plain = std::find(std::begin(kPlain), std::end(kPlain), state_.Rop2) != std::end(kPlain);
  FillParts(path, t, plain ? kPlainPixelWeight : kRasterOpWeight, 0, [&](const QPainterPath& part) {
    QColor c = color;
    if (PenMode(c)) FillColour(part, c);
  });
}

namespace {

// The first pixel column (or row) whose centre lies past an edge at `v`: the engine puts a
// figure's edges on a grid of 64ths of a pixel (halves rounded up) and fills a pixel whose centre
// lies past the first edge and not past the second.
int64_t FirstPixelPast(double v) {
  const int64_t s = int64_t(std::floor(v * 64 + 0.5));
  return (s - 32 >= 0 ? (s - 32) / 64 : -((32 - s + 63) / 64)) + 1;
}

}  // namespace

std::optional<QRect> AxisRectanglePixels(const QPainterPath& logical, const QTransform& t,
                                         const QRect& bound) {
  // Four corners, closed or not, joined by lines.
  const int n = logical.elementCount();
  if ((n != 4 && n != 5) || t.type() > QTransform::TxScale || bound.isEmpty()) return std::nullopt;
  if (!logical.elementAt(0).isMoveTo()) return std::nullopt;
  QPointF p[4];
  for (int i = 0; i < n; ++i) {
    const QPainterPath::Element e = logical.elementAt(i);
    if (i > 0 && !e.isLineTo()) return std::nullopt;
    if (i < 4) p[i] = t.map(QPointF(e.x, e.y));
  }
  if (n == 5 && QPointF(logical.elementAt(4)) != QPointF(logical.elementAt(0))) return std::nullopt;
  const bool across =
      p[0].y() == p[1].y() && p[1].x() == p[2].x() && p[2].y() == p[3].y() && p[3].x() == p[0].x();
  const bool down =
      p[0].x() == p[1].x() && p[1].y() == p[2].y() && p[2].x() == p[3].x() && p[3].y() == p[0].y();
  if (!across && !down) return std::nullopt;
  const double x0 = std::min(p[0].x(), p[2].x()), x1 = std::max(p[0].x(), p[2].x());
  const double y0 = std::min(p[0].y(), p[2].y()), y1 = std::max(p[0].y(), p[2].y());
  if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
    return std::nullopt;
  // Edges beyond the bound are held just outside it, where they cover the same pixels of it.
  auto hold = [](double v, int lo, int hi) { return std::clamp(v, double(lo) - 2, double(hi) + 2); };
  const int64_t left = FirstPixelPast(hold(x0, bound.left(), bound.right()));
  const int64_t right = FirstPixelPast(hold(x1, bound.left(), bound.right()));
  const int64_t top = FirstPixelPast(hold(y0, bound.top(), bound.bottom()));
  const int64_t bottom = FirstPixelPast(hold(y1, bound.top(), bound.bottom()));
  return QRect(int(left), int(top), int(right - left), int(bottom - top)) & bound;
}

namespace {
thread_local testing::RectangleFills* tRectangleFills = nullptr;
}  // namespace

testing::RectangleFills::RectangleFills(bool direct) : Direct(direct), previous_(tRectangleFills) {
  tRectangleFills = this;
}
testing::RectangleFills::~RectangleFills() { tRectangleFills = previous_; }

void TRVMetaDC::FillColour(const QPainterPath& logical, const QColor& colour) {
  const QTransform t = painter_.transform();
  std::optional<QRect> pixels;
  if (painter_.opacity() == 1 && !painter_.testRenderHint(QPainter::Antialiasing) &&
      (!tRectangleFills || tRectangleFills->Direct))
    pixels = AxisRectanglePixels(logical, t, target_);
  if (!pixels) {
    painter_.Pixels().fillPath(logical, colour);
    return;
  }
  if (pixels->isEmpty()) return;
  // A rectangle the clip keeps whole or cuts to a rectangle, copied over what lies beneath, is
  // queued: the engine's path fill takes far longer for a thin one's rows than their pixels.
  const QImage* image = painter_.QueueTarget();
  if (image && !appliedPath_ && appliedRegion_.rectCount() == 1 && colour.alpha() == 255 &&
      painter_.compositionMode() == QPainter::CompositionMode_SourceOver) {
    QRect cut = *pixels & appliedRegion_.boundingRect() & image->rect();
    if (fillColumns_) cut &= *fillColumns_;
    if (!cut.isEmpty()) {
      painter_.Queue(cut, colour.rgb());
      if (tRectangleFills) ++tRectangleFills->Queued;
    }
    return;
  }
  painter_.setTransform(QTransform());
  painter_.Pixels().fillRect(*pixels, colour);
  painter_.setTransform(t);
}

const QImage* Image32(const QPaintDevice* device) {
  if (!device || device->devType() != QInternal::Image) return nullptr;
  const auto* image = static_cast<const QImage*>(device);
  switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return image;
    default:
      return nullptr;
  }
}

const QImage* TRVMetaPainter::QueueTarget() const {
  const QImage* image = Image32(painter_.device());
  return image && image->isDetached() ? image : nullptr;
}

void TRVMetaPainter::Queue(const QRect& pixels, QRgb colour) {
  // Enough pixels to be written in a few milliseconds, so that the ceiling is read as often.
  constexpr size_t kMostRects = 4096;
  constexpr int64_t kMostPixels = int64_t(1) << 23;
  queued_.push_back({pixels, colour | 0xFF000000u});
  queuedPixels_ += int64_t(pixels.width()) * pixels.height();
  if (queued_.size() >= kMostRects || queuedPixels_ >= kMostPixels) WriteQueued();
}

void TRVMetaPainter::WriteQueued() {
  if (queued_.empty()) return;
  const QImage* image = QueueTarget();
  if (!image) {
    // The picture came to be shared since: the rectangles go through the painter, as they lie.
    painter_.save();
    painter_.setClipping(false);
    painter_.setTransform(QTransform());
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_.setOpacity(1);
    for (const TQueuedRect& r : queued_) painter_.fillRect(r.Pixels, QColor::fromRgb(r.Colour));
    painter_.restore();
    queued_.clear();
    queuedPixels_ = 0;
    return;
  }
  int top = INT_MAX, bottom = INT_MIN;
  for (const TQueuedRect& r : queued_) {
    top = std::min(top, r.Pixels.top());
    bottom = std::max(bottom, r.Pixels.bottom());
  }
  // A band of rows at a time, each rectangle in the order queued: every pixel ends as the last
  // rectangle over it leaves it, and the rows of a band stay in the processor's caches.
  constexpr int kBandRows = 16;
  // Written in place, as the painter writes it: the picture is held by nothing else.
  uchar* bits = const_cast<uchar*>(image->constBits());
  const qsizetype perLine = image->bytesPerLine();
  for (int band = top; band <= bottom; band += kBandRows) {
    const int last = std::min(bottom, band + kBandRows - 1);
    for (const TQueuedRect& r : queued_) {
      const int from = std::max(band, r.Pixels.top()), to = std::min(last, r.Pixels.bottom());
      const int width = r.Pixels.width();
      const QRgb colour = r.Colour;
      uchar* row = bits + qsizetype(from) * perLine + qsizetype(r.Pixels.left()) * 4;
      // The plain fill the unit of work is, and the ceiling's speed is measured by.
      for (int y = from; y <= to; ++y, row += perLine) FillPlainPixels(reinterpret_cast<QRgb*>(row), width, colour);
    }
  }
  queued_.clear();
  queuedPixels_ = 0;
}

template <class Fill>
void TRVMetaDC::FillParts(const QPainterPath& logical, const QTransform& t, int64_t weight, int64_t second,
                          Fill&& fill) {
  // Each pass of the engine over a part is charged as that part in target pixels.
  auto charge = [&](const QPainterPath& target, const QRect& columns = QRect()) {
    return ChargeFill(target, weight, columns) && (second <= 0 || ChargeFill(target, second, columns));
  };
  const QPainterPath target = t.map(logical);
  TFigureBands& bands = bands_;
  if (!FigureBands(target, bands)) return;
  if (bands.Count() == 0) {
    if (charge(target)) fill(logical);
    return;
  }
  // Each band in logical units again, so that the brush lies as it does for the whole figure (the
  // engine rounds the band's edges back onto the whole pixels they lie on).
  const QTransform back = t.inverted();
  QPainterPath band;
  for (size_t i = 0; i < bands.Count(); ++i) {
    bands.Band(i, band);
    // The points the band was given, counted apart from the charge worked out before it was made.
    if (Counting())
      Done(int64_t(band.elementCount()) * kBandPointWork.Value + kBandWork.Value, "a figure's bands made");
    if (band.isEmpty()) continue;
    band.setFillRule(logical.fillRule());
    // Only the band's columns are filled: the lines it keeps whole reach beyond them.
    if (!charge(band, bands.Columns(i))) return;
    painter_.save();
    painter_.setTransform(QTransform());
    painter_.setClipRect(bands.Columns(i), Qt::IntersectClip);
    painter_.setTransform(t);
    fillColumns_ = bands.Columns(i);
    fill(back.map(band));
    fillColumns_.reset();
    painter_.restore();
  }
}

// Sets the clip and the transform for a figure whose logical bounds are given; false when the
// mapping is unusable or the figure (with `margin` target pixels around it) misses the picture.
const TRVClipRows* TRVMetaDC::ClipRows() const {
  const bool region = state_.Clip && state_.Clip->rectCount() > 1;
  if (state_.ClipPath && !region) return &state_.ClipPath->Rows;
  if (!region) return nullptr;
  // Counted again only when the clip changed, as its pixels are; a clip path within a region of
  // many rectangles cut by both.
  if (rowsClip_ != state_.Clip || rowsPath_ != state_.ClipPath) {
    rowsClip_ = state_.Clip;
    rowsPath_ = state_.ClipPath;
    regionRows_ = state_.ClipPath ? AddedRows(state_.ClipPath->Rows, RegionRows(*state_.Clip))
                                  : RegionRows(*state_.Clip);
  }
  return &regionRows_;
}

bool TRVMetaDC::BeginDraw(const QTransform& t, const QRectF& logicalBounds, double margin,
                          int64_t pieceWeight) {
  if (Exhausted() || !Usable(t)) return false;
  const QRectF box = t.mapRect(logicalBounds).adjusted(-margin, -margin, margin, margin);
  if (!std::isfinite(box.width()) || !std::isfinite(box.height())) return false;
  if (!box.intersects(QRectF(target_))) return false;
  ApplyClip();
  if (Exhausted() || (pieceWeight > 0 && !ChargeClipPieces(box, pieceWeight))) return false;
  painter_.setTransform(t);
  return true;
}

bool TRVMetaDC::Visible(const QRectF& logical) const {
  const QTransform t = Transform();
  if (!Usable(t)) return false;
  const QRectF box = t.mapRect(logical.normalized()).adjusted(-1, -1, 1, 1);
  return std::isfinite(box.width()) && std::isfinite(box.height()) && box.intersects(QRectF(target_));
}

void TRVMetaDC::Paint(const QPainterPath& logical, bool fill, bool stroke) {
  if (state_.Rop2 == U_R2_NOP) return;
  const QTransform t = Transform();
  double unit = 1;
  const QPen pen = stroke ? MakePen(t, unit) : QPen(Qt::NoPen);
  // The pen's width in target pixels.
  double penPixels = 0;
  if (pen.style() != Qt::NoPen)
    penPixels = pen.isCosmetic() ? 1 : pen.widthF() * unit * std::sqrt(std::abs(t.determinant()));
  const double margin = pen.style() == Qt::NoPen ? 1 : penPixels + 2;
  if (!BeginDraw(t, logical.controlPointRect(), margin)) return;
  QPainterPath path = logical;
  path.setFillRule(state_.PolyFillMode == U_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
  if (fill) FillWithBrush(path, state_.Brush, t);
  if (pen.style() != Qt::NoPen && state_.Pen.Brush) {
    // A pen of a hatched or pattern brush: the outline of its stroke filled with the brush (a
    // one-pixel pen's outline one pixel wide).
    std::optional<QPainterPath> outline =
        Outline(path, pen, pen.isCosmetic() ? 1 / std::sqrt(std::abs(t.determinant())) : pen.widthF() * unit);
    if (outline) {
      outline->setFillRule(Qt::WindingFill);
      FillWithBrush(*outline, *state_.Pen.Brush, t);
    }
  } else if (pen.style() != Qt::NoPen) {
    QColor color = pen.color();
    if (unit != 1) painter_.setTransform(QTransform::fromScale(unit, unit) * t);
    for (const QPainterPath& part : StrokeParts(path, penPixels, pen)) {
      if (!ChargeStroke(part, t, pen, penPixels) || !PenMode(color)) break;
      QPen p = pen;
      p.setColor(color);
      painter_.Pixels().strokePath(unit != 1 ? QTransform::fromScale(1 / unit, 1 / unit).map(part) : part, p);
    }
  }
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

std::vector<QPainterPath> TRVMetaDC::StrokeParts(const QPainterPath& path, double penPixels,
                                                 const QPen& pen) const {
  // A wide pen's stroke is filled as its outline, whose rows cross the edges of every figure on
  // them: the engine's work on a row grows with their square. The outlines of a solid pen's
  // figures wind the same way, so the stroke is the union of its figures' strokes; where drawing a
  // pixel twice leaves it as once (a plain colour, or a raster operation that gives the same again),
  // the figures are stroked a few at a time.
  static constexpr uint32_t kRepeatable[] = {U_R2_COPYPEN, U_R2_BLACK,    U_R2_WHITE,       U_R2_NOTCOPYPEN,
                                             U_R2_MASKPEN, U_R2_MERGEPEN, U_R2_MERGENOTPEN, U_R2_MASKNOTPEN};
  const bool repeatable =
      std::find(std::begin(kRepeatable), std::end(kRepeatable), state_.Rop2) != std::end(kRepeatable);
  if (penPixels <= 1.5 || pen.style() != Qt::SolidLine || !repeatable || painter_.opacity() < 1 ||
      path.elementCount() <= kStrokeBatchElements)
    return {path};
  // The engine strokes a thin pen along a path of single lines one line at a time, along other
  // paths (and those with curves) by their outline: a path of both kinds of figure is stroked
  // whole, so that each part takes the way the whole does.
  int lines = 0, others = 0;
  for (int i = 0, start = 0; i <= path.elementCount(); ++i) {
    if (i < path.elementCount() && path.elementAt(i).isCurveTo()) return {path};
    if (i > start && (i == path.elementCount() || path.elementAt(i).isMoveTo())) {
      ++(i - start == 2 ? lines : others);
      start = i;
    }
  }
  if (lines > 0 && others > 0) return {path};
  std::vector<QPainterPath> parts;
  QPainterPath part;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.isMoveTo() && part.elementCount() >= kStrokeBatchElements) {
      parts.push_back(std::move(part));
      part = QPainterPath();
    }
    if (e.isMoveTo()) {
      part.moveTo(e);
    } else if (e.isLineTo()) {
      part.lineTo(e);
    }
  }
  if (part.elementCount() > 0) parts.push_back(std::move(part));
  return parts;
}

void TRVMetaDC::PaintTarget(const QPainterPath& target, bool fill, bool stroke) {
  // Drawn in logical units, so that the pen takes its width and shape from the mapping.
  const QTransform t = Transform();
  if (!Usable(t)) return;
  Paint(t.inverted().map(target), fill, stroke);
}

void TRVMetaDC::Figure(const QPainterPath& outline, bool fill) {
  if (state_.InPath) {
    AddToPath(outline, false);
    return;
  }
  Paint(outline, fill, true);
}

}  // namespace rv
