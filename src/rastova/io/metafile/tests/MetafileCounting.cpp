#include "rastova/io/metafile/tests/MetafileCounting.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <QRegion>
#include <QTextItem>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace rv::metatest {

namespace {

// What each kind of work costs the raster engine, in pixels filled with a plain colour, as the
// benchmark rows of bench/rastova_metafile measure it. The player's charges are set from the same
// rows, but worked out in their own way from the records; these count what the engine is handed.
// Scan conversion: each row a figure reaches, each edge crossing it, and each pair of them on a row
// that more than kPairsFrom cross (in the outline of a wide stroke, kStrokePairWork each past
// kStrokePairsFrom).
constexpr double kRowWork = 32, kCrossingWork = 32, kPairWork = 7, kStrokePairWork = 4;
constexpr int64_t kPairsFrom = 32, kStrokePairsFrom = 16;
// A pixel of a hatched brush (blended pixel by pixel where the picture has transparency).
constexpr double kHatchPixel = 12;
// A pattern brush's tile is copied into each row a run of its width at a time, each run this much.
constexpr double kPatternRun = 44;
// A pixel of a plain fill under a raster operation, worked out pixel by pixel.
constexpr double kRasterOpPixel = 4;
// A glyph drawn, and each pixel of its box.
constexpr double kGlyph = 8192, kGlyphBoxPixel = 8;
// A pixel of a picture: copied at its own size, stretched, stretched smoothly or blended, from a
// source of fewer than 16 pixels on a side (drawn through the engine's general path).
constexpr double kCopiedPixel = 1, kPicturePixel = 5, kBlendedPicturePixel = 16, kTinyPicturePixel = 24;
// Each element of a clip path, which the engine converts to its outline and steps past the device's
// rows each time the path is set, whatever rows it crosses.
constexpr double kClipPathElement = 32;
// Each piece of the clip on each row a draw reaches: for a fill, for a picture.
constexpr double kPieceRow = 96, kPicturePieceRow = 4096;
// A clip region of more than one rectangle set: the engine's table of a span for each rectangle on
// each row it covers, each span and each row down to the region's last gone through, each span
// written (16 bytes) into memory taken afresh from the system from 128 KB on, each byte of it
// touched at 60 pixels' worth.
constexpr double kSpan = 48, kSpanBytes = 16, kFreshByte = 60, kFreshBlock = 128 << 10;
// A dash of a wide dashed pen, and each element of the outline the stroker makes of a wide pen's
// stroke.
constexpr double kDash = 1024, kOutlineElement = 128;
// Outlines larger than this are not made: the stroke is counted as past any limit.
constexpr double kMaxOutline = double(1 << 22);

bool Finite(const QRectF& r) {
  return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
         std::isfinite(r.height());
}

double Area(const QRect& r) { return r.isEmpty() ? 0 : double(r.width()) * double(r.height()); }

}  // namespace

class TCountingEngine : public QPaintEngine {
 public:
  explicit TCountingEngine(QSize size) : QPaintEngine(AllFeatures), size_(size) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  Type type() const override { return User; }
  int64_t Counted = 0, Draws = 0, ClipSets = 0, ClipSpans = 0;
  // The message of the count past its limit, when it passed it.
  std::string Overrun;
  // The distinct images of the pattern brushes drawn with.
  int64_t Textures() const { return int64_t(textures_.size()); }

  void updateState(const QPaintEngineState& s) override {
    const DirtyFlags dirty = s.state();
    if (dirty & DirtyPen) pen_ = s.pen();
    if (dirty & DirtyBrush) {
      brush_ = s.brush();
      if (brush_.style() == Qt::TexturePattern) textures_.insert(brush_.textureImage().cacheKey());
    }
    if (dirty & DirtyTransform) transform_ = s.transform();
    if (dirty & DirtyOpacity) opacity_ = s.opacity();
    if (dirty & DirtyCompositionMode)
      rasterOp_ = s.compositionMode() >= QPainter::RasterOp_SourceOrDestination;
    if (dirty & DirtyHints) smooth_ = s.renderHints() & QPainter::SmoothPixmapTransform;
    if (dirty & DirtyClipEnabled && !s.isClipEnabled()) ClearClip();
    if (dirty & DirtyClipRegion) SetClip(s.transform().map(s.clipRegion()), s.clipOperation());
    if (dirty & DirtyClipPath) SetClipPath(s.transform().map(s.clipPath()), s.clipOperation());
  }

  void drawPath(const QPainterPath& path) override {
    if (glyphs_) {
      // The outlines of the glyphs of a text item, which the engine fills as one figure: its scan
      // conversion, and each pixel of its box.
      Fill(transform_.map(path), kGlyphBoxPixel, "the boxes of glyphs drawn", true);
      return;
    }
    ++Draws;
    if (brush_.style() != Qt::NoBrush) {
      const Qt::BrushStyle style = brush_.style();
      const bool hatch = style >= Qt::Dense1Pattern && style <= Qt::DiagCrossPattern;
      const int tile = style == Qt::TexturePattern ? brush_.textureImage().width() : 0;
      if (tile > 0)
        Fill(transform_.map(path), 1 + kPatternRun / tile, "a pattern brush's pixels and runs of its tile");
      else if (rasterOp_ && style == Qt::SolidPattern)
        Fill(transform_.map(path), kRasterOpPixel, "a fill's pixels under a raster operation");
      else
        Fill(transform_.map(path), hatch ? kHatchPixel : 1,
             hatch ? "a hatched fill's pixels" : "a fill's pixels");
    }
    if (pen_.style() != Qt::NoPen) Stroke(path);
  }

  void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
    QPainterPath path;
    path.setFillRule(mode == WindingMode ? Qt::WindingFill : Qt::OddEvenFill);
    path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
    if (mode == PolylineMode) {
      ++Draws;
      if (pen_.style() != Qt::NoPen) Stroke(path);
      return;
    }
    path.closeSubpath();
    drawPath(path);
  }

  void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
    Picture(r, pm.size(), sr);
  }
  void drawImage(const QRectF& r, const QImage& image, const QRectF& sr, Qt::ImageConversionFlags) override {
    Picture(r, image.size(), sr);
  }

  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    ++Draws;
    // A text item handed over as glyphs (a glyph run) has no characters: at least a glyph.
    Count(double(std::max<qsizetype>(item.text().size(), 1)) * kGlyph, "glyphs drawn");
    // Its glyphs' outlines filled, all together, as the engine fills large glyphs: the base engine's
    // drawing of text makes them one figure and fills it through this device.
    glyphs_ = true;
    try {
      QPaintEngine::drawTextItem(p, item);
    } catch (...) {
      glyphs_ = false;
      throw;
    }
    glyphs_ = false;
  }

 private:
  void Count(double units, const char* what) {
    if (!(units > 0)) return;
    const int64_t whole = units < 0x1p62 ? int64_t(units) : int64_t(1) << 62;
    Counted = whole > std::numeric_limits<int64_t>::max() - Counted ? std::numeric_limits<int64_t>::max()
                                                                    : Counted + whole;
    // Past the limit the count's exception is kept and the drawing stopped: thrown through Qt's
    // painter, which is not made to unwind, it would leak the painter's state.
    try {
      TRVMetaDC::Done(whole, what);
    } catch (const std::length_error& e) {
      if (Overrun.empty()) Overrun = e.what();
      if (TRVDrawBudget* drawing = TRVDrawBudget::Current()) drawing->Stop();
    }
  }

  // The clip: a region of device pixels (none: the whole device), and the pieces of its clip path
  // on each row, when one is set.
  void ClearClip() {
    clip_.reset();
    pathPieces_.clear();
  }
  void SetClip(const QRegion& region, Qt::ClipOperation op) {
    if (op == Qt::NoClip) {
      ClearClip();
      return;
    }
    if (op == Qt::ReplaceClip) pathPieces_.clear();
    clip_ = op == Qt::IntersectClip && clip_ ? *clip_ & region : region;
    // The engine's span table of the region it now clips to.
    ++ClipSets;
    if (clip_->rectCount() > 1) {
      double spans = 0;
      for (const QRect& r : *clip_) spans += r.height();
      ClipSpans += int64_t(spans);
      // Every row from the top down to the region's last is gone through.
      const double rows = std::max(clip_->boundingRect().bottom() + 1, 0);
      Count(
          (spans + rows) * (kSpan + ((spans + rows) * kSpanBytes >= kFreshBlock ? kSpanBytes * kFreshByte : 0)),
          "a clip region's spans");
    }
  }
  void SetClipPath(const QPainterPath& path, Qt::ClipOperation op) {
    if (op == Qt::NoClip) {
      ClearClip();
      return;
    }
    // The engine goes through the clip path's elements and scan-converts it as it is set.
    const QRect rows = Touched(path.controlPointRect());
    const std::vector<int64_t> crossings = Crossings(path, rows);
    double work = double(path.elementCount()) * kClipPathElement;
    pathPieces_.assign(size_t(size_.height()), 0);
    for (size_t r = 0; r < crossings.size(); ++r) {
      work += RowWork(crossings[r]);
      pathPieces_[size_t(rows.top()) + r] = (crossings[r] + 1) / 2;
    }
    Count(work, "a clip path set (its elements gone through, its rows scan-converted)");
    const QRegion box(rows);
    clip_ = op == Qt::IntersectClip && clip_ ? *clip_ & box : box;
  }

  // The pixels of the device within the clip's box that a box of device pixels touches.
  QRect Touched(const QRectF& box) const {
    QRect bound(QPoint(0, 0), size_);
    if (clip_) bound &= clip_->boundingRect();
    if (!Finite(box)) return bound;
    const QRectF b = box.normalized();
    const QRect cover(
        QPoint(int(std::floor(std::max(b.left(), -1e9))), int(std::floor(std::max(b.top(), -1e9)))),
        QPoint(int(std::ceil(std::min(b.right(), 1e9))), int(std::ceil(std::min(b.bottom(), 1e9)))));
    return cover & bound;
  }

  static double RowWork(int64_t c, int64_t pairsFrom = kPairsFrom, double pairWork = kPairWork) {
    if (c <= 0) return 0;
    const double pairs = c > pairsFrom ? pairWork * double(c) * double(c) : 0;
    return kRowWork + kCrossingWork * double(c) + pairs;
  }

  // Cuts the line to the columns [left, right]: false when none of it lies there.
  static bool Within(QPointF& p, QPointF& q, double left, double right) {
    if (p.x() == q.x()) return p.x() >= left && p.x() <= right;
    double t0 = (left - p.x()) / (q.x() - p.x()), t1 = (right - p.x()) / (q.x() - p.x());
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0);
    t1 = std::min(t1, 1.0);
    if (!(t0 <= t1)) return false;
    const QPointF a = p + t0 * (q - p), b = p + t1 * (q - p);
    p = a;
    q = b;
    return true;
  }

  // A row's scan conversion: the engine steps every edge crossing it, and keeps in order those
  // within the columns of its clip (`within` of them), passing over the rest of each line.
  static double ClippedRowWork(int64_t all, int64_t within, int64_t pairsFrom = kPairsFrom,
                               double pairWork = kPairWork) {
    if (all <= 0) return 0;
    const double pairs = within > pairsFrom ? pairWork * double(within) * double(within) : 0;
    return kRowWork + kCrossingWork * double(all) + pairs;
  }

  // The edges of the path's figures (closed) crossing each of the rows, by pixel centres; with
  // `columns`, only their parts within the columns of `rows` (and a pixel beyond).
  static std::vector<int64_t> Crossings(const QPainterPath& path, const QRect& rows, bool columns = false) {
    std::vector<int64_t> out;
    if (rows.isEmpty()) return out;
    std::vector<int64_t> diff(size_t(rows.height()) + 1, 0);
    for (const QPolygonF& figure : path.toSubpathPolygons()) {
      for (qsizetype k = 0; k < figure.size(); ++k) {
        QPointF p = figure[k], q = figure[(k + 1) % figure.size()];
        if (p.y() == q.y()) continue;
        if (columns && !Within(p, q, rows.left() - 1.0, rows.right() + 2.0)) continue;
        const double y0 = std::min(p.y(), q.y()), y1 = std::max(p.y(), q.y());
        if (!std::isfinite(y0) || !std::isfinite(y1) || y0 == y1) continue;
        const double first = std::max(std::ceil(y0 - 0.5), double(rows.top()));
        const double last = std::min(std::ceil(y1 - 0.5) - 1, double(rows.bottom()));
        if (first > last) continue;
        ++diff[size_t(first - rows.top())];
        --diff[size_t(last - rows.top() + 1)];
      }
    }
    out.resize(size_t(rows.height()));
    int64_t c = 0;
    for (size_t r = 0; r < out.size(); ++r) out[r] = c += diff[r];
    return out;
  }

  // Each piece of the clip on each row of the box, `weight` each.
  void CountPieces(const QRect& box, double weight) {
    if (box.isEmpty()) return;
    double pieces = 0;
    if (clip_ && clip_->rectCount() > 1)
      for (const QRect& r : *clip_) {
        const int top = std::max(r.top(), box.top()), bottom = std::min(r.bottom(), box.bottom());
        if (top <= bottom) pieces += bottom - top + 1;
      }
    for (int y = box.top(); y <= box.bottom() && !pathPieces_.empty(); ++y)
      pieces += double(pathPieces_[size_t(y)]);
    Count(pieces * weight, "the clip's pieces on the rows drawn");
  }

  // The pixels of the figure on its rows: on each row the spans between its edges that its fill
  // rule fills, each edge taken at the row's centre.
  static double Covered(const QPainterPath& device, const QRect& rows) {
    struct TLine {
      double X, Slope;
      int First, Last, Dir;
    };
    std::vector<std::vector<TLine>> starting(size_t(rows.height()));
    for (const QPolygonF& figure : device.toSubpathPolygons())
      for (qsizetype k = 0; k < figure.size(); ++k) {
        QPointF p = figure[k], q = figure[(k + 1) % figure.size()];
        int dir = 1;
        if (p.y() > q.y()) std::swap(p, q), dir = -1;
        if (!std::isfinite(p.y()) || !std::isfinite(q.y()) || p.y() == q.y()) continue;
        const double first = std::max(std::ceil(p.y() - 0.5), double(rows.top()));
        const double last = std::min(std::ceil(q.y() - 0.5) - 1, double(rows.bottom()));
        if (first > last) continue;
        const double slope = (q.x() - p.x()) / (q.y() - p.y());
        starting[size_t(first) - size_t(rows.top())].push_back(
            {p.x() + (first + 0.5 - p.y()) * slope, slope, int(first), int(last), dir});
      }
    double covered = 0;
    std::vector<TLine> active;
    std::vector<std::pair<double, int>> xs;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
      std::erase_if(active, [y](const TLine& l) { return l.Last < y; });
      for (const TLine& l : starting[size_t(y - rows.top())]) active.push_back(l);
      xs.clear();
      for (const TLine& l : active) xs.emplace_back(l.X + (y - l.First) * l.Slope, l.Dir);
      std::sort(xs.begin(), xs.end());
      int winding = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        winding += device.fillRule() == Qt::OddEvenFill ? 1 : xs[i].second;
        const bool inside = device.fillRule() == Qt::OddEvenFill ? (winding & 1) : winding != 0;
        const double from = std::clamp(xs[i].first, double(rows.left()), double(rows.right() + 1));
        const double to = std::clamp(xs[i + 1].first, double(rows.left()), double(rows.right() + 1));
        if (inside) covered += std::max(0.0, to - from);
      }
    }
    return covered;
  }

  // The pixels of the clip within the box.
  double ClipArea(const QRect& box) const {
    if (!clip_) return Area(box);
    double area = 0;
    for (const QRect& r : *clip_) area += Area(r & box);
    return area;
  }

  // A figure of device pixels filled: its scan conversion, then its pixels within the clip (or, `box`,
  // all those of its box).
  void Fill(const QPainterPath& device, double weight, const char* what, bool box = false,
            bool outline = false) {
    const QRect rows = Touched(device.controlPointRect());
    if (rows.isEmpty()) return;
    double work = 0;
    const std::vector<int64_t> all = Crossings(device, rows), within = Crossings(device, rows, true);
    for (size_t r = 0; r < all.size(); ++r)
      work += outline ? ClippedRowWork(all[r], within[r], kStrokePairsFrom, kStrokePairWork)
                      : ClippedRowWork(all[r], within[r]);
    Count(work, "a figure's scan conversion");
    Count((box ? ClipArea(rows) : std::min(Covered(device, rows), ClipArea(rows))) * weight, what);
    CountPieces(rows, kPieceRow);
  }

  // A stroke: a line at a time for a pen of a pixel, else the outline the stroker makes of it (each
  // dash a figure of its own), filled.
  void Stroke(const QPainterPath& logical) {
    const double width =
        pen_.isCosmetic() ? 1 : pen_.widthF() * std::sqrt(std::abs(transform_.determinant()));
    const QPainterPath device = transform_.map(logical);
    if (width <= 1.5) {
      double pixels = 0;
      for (const QPolygonF& figure : device.toSubpathPolygons())
        for (qsizetype k = 1; k < figure.size(); ++k) {
          const QRect touched = Touched(QRectF(figure[k - 1], figure[k]));
          pixels += std::max(touched.width(), touched.height()) + kRowWork * touched.height();
        }
      Count(pixels, "a thin stroke's pixels");
      CountPieces(Touched(device.controlPointRect()), kPieceRow);
      return;
    }
    // How many dashes the dasher makes, before any is made.
    double dashes = 0;
    if (pen_.style() != Qt::SolidLine) {
      double period = 0;
      for (qreal d : pen_.dashPattern()) period += std::max(0.0, double(d)) * width;
      double length = 0;
      for (const QPolygonF& figure : device.toSubpathPolygons())
        for (qsizetype k = 1; k < figure.size(); ++k) length += QLineF(figure[k - 1], figure[k]).length();
      dashes = period > 0
                   ? (length / period + 1) * double(std::max<qsizetype>(1, pen_.dashPattern().size() / 2))
                   : kMaxOutline;
      Count(dashes * kDash, "a dashed stroke's dashes");
    }
    if (dashes * 24 + double(device.elementCount()) * 16 > kMaxOutline) {
      Count(0x1p62, "a stroke whose outline would be past any limit");
      return;
    }
    QPainterPathStroker stroker(pen_);
    stroker.setWidth(width);
    QPainterPath outline = stroker.createStroke(device);
    outline.setFillRule(Qt::WindingFill);
    Count(double(outline.elementCount()) * kOutlineElement, "a stroke's outline");
    Fill(outline, 1, "a stroke's pixels", false, true);
  }

  // A picture: each pixel of its destination within the clip's box, by how it is drawn.
  void Picture(const QRectF& r, QSize source, const QRectF& sr) {
    ++Draws;
    const QRectF part = sr.isNull() ? QRectF(QPointF(0, 0), QSizeF(source)) : sr;
    const QRect touched = Touched(transform_.mapRect(r));
    double weight = kPicturePixel;
    const double least = std::min(part.width(), part.height());
    if (least < 16 && part.width() * part.height() > 1)
      weight = kTinyPicturePixel;
    else if (smooth_ || opacity_ < 1)
      weight = kBlendedPicturePixel;
    else if (transform_.type() <= QTransform::TxTranslate && part.size() == r.size())
      weight = kCopiedPixel;
    Count(Area(touched) * weight, "a picture's pixels");
    CountPieces(touched, kPicturePieceRow);
  }

  QSize size_;
  bool glyphs_ = false;
  QPen pen_;
  QBrush brush_;
  std::set<qint64> textures_;
  QTransform transform_;
  double opacity_ = 1;
  bool smooth_ = false;
  bool rasterOp_ = false;
  std::optional<QRegion> clip_;
  std::vector<int64_t> pathPieces_;
};

TCountingDevice::TCountingDevice(QSize size)
    : size_(size), engine_(std::make_unique<TCountingEngine>(size)) {}
TCountingDevice::~TCountingDevice() = default;
QPaintEngine* TCountingDevice::paintEngine() const { return engine_.get(); }
const std::string& TCountingDevice::Overrun() const { return engine_->Overrun; }
int64_t TCountingDevice::Counted() const { return engine_->Counted; }
int64_t TCountingDevice::Textures() const { return engine_->Textures(); }
int64_t TCountingDevice::Draws() const { return engine_->Draws; }
int64_t TCountingDevice::ClipSets() const { return engine_->ClipSets; }
int64_t TCountingDevice::ClipSpans() const { return engine_->ClipSpans; }

int TCountingDevice::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      return size_.width() * 254 / 960;
    case PdmHeightMM:
      return size_.height() * 254 / 960;
    case PdmNumColors:
      return std::numeric_limits<int>::max();
    case PdmDepth:
      return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return 96;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return int(QPaintDevice::devicePixelRatioFScale());
    default:
      return 0;
  }
}

TCounted PlayCounted(const std::vector<uint8_t>& bytes, QSize size, double times, const char* what) {
  TCounted out;
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(bytes)) return out;
  TCountingDevice device(size);
  const QRect target(QPoint(0, 0), size);
  // The work is what is counted: no ceiling of processor time stops the playback.
  const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
  // The most its records may buy: what it does is held to twice (`times`) that.
  testing::MetafileWorkLimit limit(int64_t(double(player.MostBudget(target).Work) * times));
  QPainter painter(&device);
  std::string overrun;
  try {
    out.Whole = player.Play(painter, target);
  } catch (const std::length_error& e) {
    overrun = e.what();
  }
  painter.end();
  if (overrun.empty()) overrun = device.Overrun();
  if (!overrun.empty()) throw std::length_error(what ? std::string(what) + ": " + overrun : overrun);
  out.Charged = player.LastWork();
  out.Budget = player.LastAllowed().Work;
  out.Drew = player.LastDrew();
  out.Counted = device.Counted();
  out.Done = limit.Done();
  out.Draws = device.Draws();
  out.ClipSets = device.ClipSets();
  out.ClipSpans = device.ClipSpans();
  return out;
}

}  // namespace rv::metatest
