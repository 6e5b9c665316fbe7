// Blends, masks, gradients and flood fills of metafile playback. What the window system works out
// pixel by pixel and Qt has no operation for (raster operations of a mask and three operands,
// triangles shaded from their corners, filling up to a colour) is worked out here in target
// pixels, a row at a time, and written into the picture within the clip region.
#include <uemf.h>

#include <QImage>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Round.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetaDib.h"

namespace rv {

namespace {

// Rows worked out and drawn at a time: no copy of the whole picture is needed.
constexpr int kStripRows = 64;
// Runs of a flood fill waiting to be followed; a fill that needs more cannot be drawn, and fails
// the playback.
constexpr size_t kMaxFloodRuns = size_t(1) << 22;

// The ternary raster operation of index `code` on 24-bit pattern, source and destination values:
// each bit of the result is the bit of the code that its three operand bits select (pattern 4,
// source 2, destination 1). Worked on all bits at once: the pattern bit chooses between two
// operations of source and destination, the source bit of each between two of the destination
// alone (nothing, it, its inverse, everything), and such an operation is an exclusive or of a
// constant with the destination under a constant mask.
class TTernaryOp {
 public:
  explicit TTernaryOp(uint8_t code) : copies_(code == 0xCC ? 1 : code == 0xAA ? 2 : code == 0xF0 ? 3 : 0) {
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < 2; ++s) {
        const bool whenClear = (code >> (p * 4 + s * 2)) & 1, whenSet = (code >> (p * 4 + s * 2 + 1)) & 1;
        flip_[p][s] = whenClear ? ~0u : 0u;
        keep_[p][s] = whenClear != whenSet ? ~0u : 0u;
      }
  }
  uint32_t operator()(uint32_t p, uint32_t s, uint32_t d) const {
    switch (copies_) {
      case 1:
        return s & 0xFFFFFF;
      case 2:
        return d & 0xFFFFFF;
      case 3:
        return p & 0xFFFFFF;
      default:
        break;
    }
    const uint32_t g00 = flip_[0][0] ^ (d & keep_[0][0]), g01 = flip_[0][1] ^ (d & keep_[0][1]);
    const uint32_t g10 = flip_[1][0] ^ (d & keep_[1][0]), g11 = flip_[1][1] ^ (d & keep_[1][1]);
    const uint32_t clear = g00 ^ (s & (g00 ^ g01)), set = g10 ^ (s & (g10 ^ g11));
    return (clear ^ (p & (clear ^ set))) & 0xFFFFFF;
  }

 private:
  // The operations that copy one operand (source, destination, pattern: 1, 2, 3), taken at once.
  int copies_;
  uint32_t flip_[2][2];
  uint32_t keep_[2][2];
};

// Whether the operation's result depends on the source.
bool ReadsSource(uint8_t code) { return ((code >> 2) ^ code) & 0x33; }

// The nearest integer, halves to the even one, of |v| < 2^51 (as common::RoundInt rounds it):
// adding and taking away 1.5 * 2^52 leaves it in the default rounding mode. RoundNear takes
// values beyond 2^30 and NaN to common::RoundInt, which saturates.
inline double NearestOf(double v) {
  constexpr double kShift = 6755399441055744.0;
  return (v + kShift) - kShift;
}
inline int RoundNear(double v) { return std::abs(v) < 0x1p30 ? int(NearestOf(v)) : common::RoundInt(v); }

// The integer at or below v, for |v| < 2^63.
inline int64_t FloorOf(double v) {
  const auto t = int64_t(v);
  return t - (double(t) > v);
}

// The colour a fraction `f` (0 to 1) of the way from `a` to `b`.
QRgb Mix(QRgb a, QRgb b, double f) {
  auto channel = [f](int x, int y) { return RoundNear(x + (y - x) * f); };
  return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)));
}

// Two doubles worked out side by side, each by the same operations as one alone.
using TPair = double __attribute__((vector_size(16)));

// The centres of the pixels of a row mapped through a transform, each exactly as QTransform::map
// maps it (the same products and sums for each kind of transform), a row at a time.
class TCentres {
 public:
  explicit TCentres(const QTransform& t) : t_(t), type_(t.type()) {}
  // Whether x maps from x alone and y from y alone.
  bool Separable() const { return type_ <= QTransform::TxScale; }
  // Whether the mapping has no perspective: along a row each coordinate then runs one way.
  bool Affine() const { return type_ <= QTransform::TxShear; }
  // Pixels x0 .. x0 + n - 1 of row y into xs and ys.
  void Row(int y, int x0, int n, double* xs, double* ys) const {
    const double cy = y + 0.5;
    const double m11 = t_.m11(), m12 = t_.m12(), m21 = t_.m21(), m22 = t_.m22(), dx = t_.dx(), dy = t_.dy();
    switch (type_) {
      case QTransform::TxNone:
        for (int i = 0; i < n; ++i) xs[i] = (x0 + i) + 0.5, ys[i] = cy;
        break;
      case QTransform::TxTranslate:
        for (int i = 0; i < n; ++i) xs[i] = ((x0 + i) + 0.5) + dx, ys[i] = cy + dy;
        break;
      case QTransform::TxScale:
        for (int i = 0; i < n; ++i) xs[i] = m11 * ((x0 + i) + 0.5) + dx, ys[i] = m22 * cy + dy;
        break;
      case QTransform::TxRotate:
      case QTransform::TxShear: {
        // Two pixels side by side; the centres counted exactly in doubles.
        const double fromY = m21 * cy, downY = m22 * cy;
        int i = 0;
        for (TPair cx = {x0 + 0.5, x0 + 1.5}; i + 2 <= n; i += 2, cx += 2) {
          const TPair x = (m11 * cx + fromY) + dx, y = (m12 * cx + downY) + dy;
          std::memcpy(xs + i, &x, sizeof x), std::memcpy(ys + i, &y, sizeof y);
        }
        for (; i < n; ++i) {
          const double cx = (x0 + i) + 0.5;
          xs[i] = m11 * cx + fromY + dx;
          ys[i] = m12 * cx + downY + dy;
        }
        break;
      }
      default:
        for (int i = 0; i < n; ++i) {
          const QPointF p = t_.map(QPointF((x0 + i) + 0.5, cy));
          xs[i] = p.x(), ys[i] = p.y();
        }
    }
  }

 private:
  QTransform t_;
  QTransform::TransformationType type_;
};

// The pixels i (0 <= i < n) of a row whose values v[i], running one way along the row, lie in
// [from, to): an interval [first, end), found by halving.
std::pair<int, int> Within(const double* v, int n, double from, double to) {
  auto first = [&](auto&& before) { return int(std::partition_point(v, v + n, before) - v); };
  if (v[n - 1] >= v[0]) {
    const int a = first([&](double x) { return x < from; }), b = first([&](double x) { return x < to; });
    return {a, std::max(a, b)};
  }
  const int a = first([&](double x) { return x >= to; }), b = first([&](double x) { return x >= from; });
  return {a, std::max(a, b)};
}

// Of the pixels 0 .. n - 1 of a row, where three weights reach `level`: with `above` false, the
// pixels [first, end) outside which one of them is surely below it; with `above` true, those
// inside which all three surely are at least `level`. Weight k of pixel i, value(i, k), is as
// computed within `error` of the line from starts[k] by steps[k] a pixel, so a pixel whose weight
// on that line lies further than `error` from `level` is on that line's side of it. Each line is
// checked at the last pixel on its side (a few tries from where it crosses `level`), and it runs
// one way, so every pixel beyond is on that side too.
template <class Value>
std::pair<int, int> WeightsReach(int n, double level, double error, const double (&starts)[3],
                                 const double (&steps)[3], bool above, Value&& value) {
  const double below = level - 2 * error, over = level + 2 * error;
  // Whether pixel i is surely on the side asked for: below, or at least at `level`.
  auto sure = [&](int i, int k) { return above ? value(i, k) >= over : value(i, k) < below; };
  int first = 0, end = n;
  for (int k = 0; k < 3 && first < end; ++k) {
    const double step = steps[k];
    if (step == 0) {
      if (above != sure(0, k)) end = first;
      continue;
    }
    const double cross = std::clamp((level - starts[k]) / step, -1.0, n + 1.0);
    // The side surely reached is the pixels before j (shown by pixel j - 1) or those from j on
    // (shown by pixel j); a pixel that does not show it moves j away from the crossing.
    const bool before = (step > 0) != above;
    int j = int(std::clamp(before ? std::floor(cross) : std::ceil(cross), 0.0, double(n)));
    if (before)
      for (int tries = 0; j > 0 && !sure(j - 1, k); ++tries) j = tries < 3 ? j - 1 : 0;
    else
      for (int tries = 0; j < n && !sure(j, k); ++tries) j = tries < 3 ? j + 1 : n;
    // Kept: the pixels from j on where the weight grows, those before j where it falls.
    if (step > 0)
      first = std::max(first, j);
    else
      end = std::min(end, j);
  }
  return {first, std::max(first, end)};
}

// Three channels of a row of pixels followed in fixed point, four pixels at a time: each from its
// start by its step, exactly (in integers, wrapping), rounded to the nearest integer. A pixel
// whose channel lies within `margin` (in units of the fixed point) of a rounding boundary, or
// rounds outside 0 .. 255, is written 0; the others as opaque colours.
constexpr double kFixedOne = 0x1p22;
class TFixedRow {
 public:
  using TQuad = int32_t __attribute__((vector_size(16)));
  using TQuadBits = uint32_t __attribute__((vector_size(16)));
  TFixedRow(const double (&starts)[3], const double (&steps)[3], int32_t margin) : margin_(margin) {
    for (int k = 0; k < 3; ++k) {
      const auto s = uint32_t(int32_t(std::lround(starts[k] * kFixedOne)));
      const auto d = uint32_t(int32_t(std::lround(steps[k] * kFixedOne)));
      at_[k] = TQuadBits{s, s + d, s + 2 * d, s + 3 * d};
      step_[k] = 4 * d;
    }
  }
  // Writes the next four pixels; whether any of them is left 0.
  bool Next(QRgb* out) {
    constexpr int32_t kOne = int32_t(kFixedOne), kHalf = kOne / 2;
    TQuad sure = TQuad{} == 0, byte[3];
    for (int k = 0; k < 3; ++k) {
      const TQuad v = TQuad(at_[k] + uint32_t(kHalf)), fraction = v & (kOne - 1);
      byte[k] = v >> 22;
      sure &= (fraction > margin_) & (fraction < kOne - margin_) & ((byte[k] & ~0xFF) == 0);
      at_[k] += step_[k];
    }
    const TQuadBits colour =
        (0xFF000000u | TQuadBits(byte[0] << 16) | TQuadBits(byte[1] << 8) | TQuadBits(byte[2])) &
        TQuadBits(sure);
    std::memcpy(out, &colour, sizeof colour);
    const TQuad unsure = ~sure;
    return (unsure[0] | unsure[1] | unsure[2] | unsure[3]) != 0;
  }

 private:
  int32_t margin_;
  TQuadBits at_[3];
  uint32_t step_[3];
};

double Cross(QPointF u, QPointF v) { return u.x() * v.y() - u.y() * v.x(); }

// The target pixel a point falls in (held to just outside `area` when far away).
QPoint PixelAt(QPointF p, const QRect& area) {
  return QPoint(common::FloorInt(std::clamp(p.x(), area.left() - 1.0, area.right() + 1.0)),
                common::FloorInt(std::clamp(p.y(), area.top() - 1.0, area.bottom() + 1.0)));
}

// The part of the picture a rectangle of target pixels covers, as whole pixels.
QRect Covered(const QRectF& target, const QRect& picture) {
  const QRectF r = target.intersected(QRectF(picture));
  return r.isEmpty() ? QRect() : r.toAlignedRect() & picture;
}

}  // namespace

// ---------------------------------------------------------------- pixels

bool TRVMetaDC::SpendPixelWork(int64_t pixels, int64_t weight) {
  return pixels >= 0 && pixels <= kMaxWork && Charge(pixels * weight);
}

const QImage* TRVMetaDC::DeviceImage() {
  // Its pixels are read or written: what is queued is written first.
  return Image32(painter_.Pixels().device());
}

QRect TRVMetaDC::DeviceRect(QRect box) const {
  if (painter_.HasDevice()) box &= QRect(QPoint(0, 0), painter_.DeviceSize());
  return box;
}

void TRVMetaDC::BrushRow(int y, int x0, int n, QRgb* out) const {
  const TRVMetaBrush& b = state_.Brush;
  if (b.Style == U_BS_NULL || !b.Pattern || b.Pattern->isNull()) {
    std::fill_n(out, n, b.Color);
    return;
  }
  const QImage& tile = *b.Pattern;
  const QPointF origin = outer_.map(state_.BrushOrg);
  const int64_t ox = std::isfinite(origin.x()) ? common::Floor(origin.x()) : 0;
  const int64_t oy = std::isfinite(origin.y()) ? common::Floor(origin.y()) : 0;
  auto wrap = [](int64_t v, int n) { return int(((v % n) + n) % n); };
  const int w = tile.width(), ty = wrap(y - oy, tile.height());
  const uchar* line = tile.constScanLine(ty);
  int tx = wrap(x0 - ox, w);
  for (int i = 0; i < n; ++i, tx = tx + 1 == w ? 0 : tx + 1) {
    switch (tile.format()) {
      case QImage::Format_Indexed8:  // bit values: 0 the text colour, 1 the background
        out[i] = line[tx] ? state_.BkColor : state_.TextColor;
        break;
      case QImage::Format_RGB32:
      case QImage::Format_ARGB32:
        out[i] = reinterpret_cast<const QRgb*>(line)[tx];
        break;
      default:
        out[i] = tile.pixel(tx, ty);
    }
  }
}

template <class Row>
void TRVMetaDC::Shade(QRect box, Row&& row, int64_t weight) {
  box = DeviceRect(box & target_);
  const QRegion visible = state_.Clip ? (*state_.Clip & base_) : base_;
  box &= visible.boundingRect();
  if (box.isEmpty() || !SpendPixelWork(int64_t(box.width()) * box.height(), weight) || !painter_.HasDevice())
    return;
  ApplyClip();
  // A pricing has the charges: no row is worked out (each pixel would be a step of its own).
  if (Exhausted() || Pricing()) return;
  Stepped(int64_t(box.width()) * box.height());
  painter_.setTransform(QTransform());
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // On a 32-bit picture the rows go straight into its pixels within the clip region: what the
  // painter would do, an opaque pixel drawn over one replacing it. A clip path only the painter
  // follows.
  const QImage* device = DeviceImage();
  if (device && painter_.opacity() == 1 && !state_.ClipPath) {
    std::vector<QRgb> line(size_t(box.width()));
    for (const QRect& r : visible& box)
      for (int y = r.top(); y <= r.bottom(); ++y) {
        // The box was charged whole: the ceiling is checked as its rows are worked out.
        if (!budget_.GoesOn()) return;
        row(y, r.left(), r.width(), line.data());
        auto* pixels = reinterpret_cast<QRgb*>(const_cast<uchar*>(device->constScanLine(y))) + r.left();
        // Four pixels at a time, each kept where the row leaves it 0.
        using TQuad = uint32_t __attribute__((vector_size(16)));
        int i = 0;
        for (; i + 4 <= r.width(); i += 4) {
          TQuad from, to;
          std::memcpy(&from, line.data() + i, sizeof from), std::memcpy(&to, pixels + i, sizeof to);
          to = from | (to & ~TQuad(from != 0));
          std::memcpy(pixels + i, &to, sizeof to);
        }
        for (; i < r.width(); ++i)
          if (line[size_t(i)]) pixels[i] = line[size_t(i)];
      }
    return;
  }
  // Elsewhere strips of rows are drawn through the painter: no copy of the whole picture.
  for (int top = box.top(); top <= box.bottom(); top += kStripRows) {
    if (!budget_.GoesOn()) return;
    const int rows = std::min(kStripRows, box.bottom() + 1 - top);
    QImage strip(box.width(), rows, QImage::Format_ARGB32);
    if (strip.isNull()) return;
    for (int y = 0; y < rows; ++y)
      row(top + y, box.left(), box.width(), reinterpret_cast<QRgb*>(strip.scanLine(y)));
    painter_.Pixels().drawImage(QPoint(box.left(), top), strip);
  }
}

// ---------------------------------------------------------------- transfers

void TRVMetaDC::BlendImage(const QRectF& dest, const QImage& image, const QRectF& src, double opacity) {
  if (!(opacity > 0)) return;
  painter_.setOpacity(std::min(opacity, 1.0));
  StretchImage(dest, image, src, U_SRCCOPY);
  painter_.setOpacity(1);
}

void TRVMetaDC::RasterImage(const QPolygonF& corners, const QImage& image, const QRectF& src,
                            const QImage* mask, QPoint maskAt, uint32_t rop4) {
  const uint8_t fore = uint8_t(rop4 >> 16), back = uint8_t(rop4 >> 24);
  if (corners.size() != 3 || src.width() == 0 || src.height() == 0) return;
  if (image.isNull() && (ReadsSource(fore) || (mask && ReadsSource(back)))) return;
  // The destination's pixels are read only as the rows are worked out, which a pricing does not.
  const QImage* device = DeviceImage();
  if (!device && !Pricing()) return;
  // Source pixels to logical units: the source's corners onto the parallelogram's.
  const QPointF across = corners[1] - corners[0], down = corners[2] - corners[0];
  const double sx = src.x(), sy = src.y(), sw = src.width(), sh = src.height();
  const QTransform toLogical(across.x() / sw, across.y() / sw, down.x() / sh, down.y() / sh,
                             corners[0].x() - sx * across.x() / sw - sy * down.x() / sh,
                             corners[0].y() - sx * across.y() / sw - sy * down.y() / sh);
  const QTransform full = toLogical * Transform();
  const QRectF area = src.normalized();
  if (!BeginDraw(full, area, 1)) return;
  const TCentres centres(full.inverted());
  const TTernaryOp foreOp(fore), backOp(back);
  // What a pixel needs, held apart from the rows written: the source's and the mask's rows are
  // read directly where their formats allow it.
  struct TReach {
    double left, right, top, bottom;
    int64_t iw, ih, sourceStride, mw, mh, maskStride, mx, my;
    const uchar *sourceBits, *maskBits;
  };
  const bool rawSource = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
  const bool rawMask = mask && mask->format() == QImage::Format_Indexed8;
  const TReach reach{area.left(),
                     area.right(),
                     area.top(),
                     area.bottom(),
                     image.width(),
                     image.height(),
                     image.bytesPerLine(),
                     mask ? mask->width() : 0,
                     mask ? mask->height() : 0,
                     mask ? mask->bytesPerLine() : 0,
                     int64_t(maskAt.x()) - common::Floor(sx),
                     int64_t(maskAt.y()) - common::Floor(sy),
                     rawSource ? image.constBits() : nullptr,
                     rawMask ? mask->constBits() : nullptr};
  // The source pixel of each target pixel, or none (outside the source's rectangle or the
  // source): worked out a row at a time, and when x maps from x alone and y from y alone, for
  // each column once.
  constexpr int64_t kNone = INT64_MIN;
  // Where a run of pixels is as to the mask: within it, outside it, or without one.
  enum { kInside, kOutside, kUnmasked };
  const QRect box = Covered(full.mapRect(area), target_), columns = DeviceRect(box);
  auto sourceAt = [&reach](double at, double from, double to, int64_t size) {
    if (!(at >= from && at < to)) return kNone;
    const int64_t u = FloorOf(at);
    return reach.iw == 0 || uint64_t(u) < uint64_t(size) ? u : kNone;
  };
  std::vector<double> xs, ys;
  std::vector<int64_t> column;
  std::vector<QRgb> brush;
  Shade(box, [&](int y, int x0, int n, QRgb* out) {
    brush.resize(size_t(n));
    BrushRow(y, x0, n, brush.data());
    const TReach r = reach;
    const TTernaryOp fg = foreOp, bg = backOp;
    const QRgb* dest = reinterpret_cast<const QRgb*>(device->constScanLine(y)) + x0;
    const QRgb* p = brush.data();
    // The pixel i of the row from the source pixel (u, v).
    auto put = [&](int i, int64_t u, int64_t v) __attribute__((always_inline)) {
      QRgb s = 0;
      if (r.iw > 0)
        s = r.sourceBits ? reinterpret_cast<const QRgb*>(r.sourceBits + v * r.sourceStride)[u]
                         : image.pixel(int(u), int(v));
      bool foreground = true;
      if (mask) {
        const int64_t bx = u + r.mx, by = v + r.my;
        foreground =
            uint64_t(bx) < uint64_t(r.mw) && uint64_t(by) < uint64_t(r.mh) &&
            (r.maskBits ? r.maskBits[by * r.maskStride + bx] : mask->pixelIndex(int(bx), int(by))) != 0;
      }
      out[i] = (foreground ? fg : bg)(p[i], s, dest[i]) | 0xFF000000;
    };
    if (centres.Separable()) {
      if (column.empty()) {
        xs.resize(size_t(columns.width())), ys.resize(size_t(columns.width()));
        centres.Row(y, columns.left(), columns.width(), xs.data(), ys.data());
        for (double x : xs) column.push_back(sourceAt(x, r.left, r.right, r.iw));
      }
      double cx = 0, cy = 0;
      centres.Row(y, x0, 1, &cx, &cy);
      const int64_t v = sourceAt(cy, r.top, r.bottom, r.ih);
      const int64_t* us = column.data() + (x0 - columns.left());
      for (int i = 0; i < n; ++i) {
        if (v == kNone || us[i] == kNone)
          out[i] = 0;
        else
          put(i, us[i], v);
      }
      return;
    }
    xs.resize(size_t(n)), ys.resize(size_t(n));
    centres.Row(y, x0, n, xs.data(), ys.data());
    if (centres.Affine() && std::isfinite(xs[0] + xs[size_t(n - 1)] + ys[0] + ys[size_t(n - 1)])) {
      // The pixels that fall inside the source's rectangle and the source: where the places
      // they map to, each running one way along the row, are within both.
      const bool sized = r.iw > 0;
      const auto [xa, xb] = Within(xs.data(), n, sized ? std::max(r.left, 0.0) : r.left,
                                   sized ? std::min(r.right, double(r.iw)) : r.right);
      const auto [ya, yb] = Within(ys.data(), n, sized ? std::max(r.top, 0.0) : r.top,
                                   sized ? std::min(r.bottom, double(r.ih)) : r.bottom);
      const int first = std::max(xa, ya), end = std::max(first, std::min(xb, yb));
      std::fill_n(out, first, 0);
      if ((r.iw > 0 && !r.sourceBits) || (mask && !r.maskBits)) {
        for (int i = first; i < end; ++i) put(i, FloorOf(xs[size_t(i)]), FloorOf(ys[size_t(i)]));
      } else {
        // The source and the mask read directly. Of the pixels inside, those whose source pixel
        // is within the mask are found the same way: its column u + mx lies in [0, mw) where
        // the place lies in [-mx, mw - mx), and its row alike.
        int inside = first, beyond = end;
        if (mask) {
          const auto [ma, mb] = Within(xs.data(), n, double(-r.mx), double(r.mw - r.mx));
          const auto [na, nb] = Within(ys.data(), n, double(-r.my), double(r.mh - r.my));
          inside = std::clamp(std::max(ma, na), first, end);
          beyond = std::clamp(std::min(mb, nb), inside, end);
        }
        const uchar *const sourceBits = r.iw > 0 ? r.sourceBits : nullptr, *const maskBits = r.maskBits;
        const int64_t sourceStride = r.sourceStride, maskStride = r.maskStride, mx = r.mx, my = r.my;
        const double *const xp = xs.data(), *const yp = ys.data();
        // The pixels [from, to), where the mask is looked up (kInside), or known to give the
        // foreground (kUnmasked) or the background (kOutside).
        auto run = [&](int from, int to, auto masking) {
          for (int i = from; i < to; ++i) {
            const int64_t u = FloorOf(xp[i]), v = FloorOf(yp[i]);
            const QRgb s = sourceBits ? reinterpret_cast<const QRgb*>(sourceBits + v * sourceStride)[u] : 0;
            bool foreground = masking != kOutside;
            if constexpr (masking == kInside) foreground = maskBits[(v + my) * maskStride + u + mx] != 0;
            out[i] = (foreground ? fg : bg)(p[i], s, dest[i]) | 0xFF000000;
          }
        };
        if (!mask) {
          run(first, end, std::integral_constant<int, kUnmasked>());
        } else {
          run(first, inside, std::integral_constant<int, kOutside>());
          run(inside, beyond, std::integral_constant<int, kInside>());
          run(beyond, end, std::integral_constant<int, kOutside>());
        }
      }
      std::fill_n(out + end, n - end, 0);
      return;
    }
    for (int i = 0; i < n; ++i) {
      const int64_t u = sourceAt(xs[size_t(i)], r.left, r.right, r.iw);
      const int64_t v = sourceAt(ys[size_t(i)], r.top, r.bottom, r.ih);
      if (u == kNone || v == kNone)
        out[i] = 0;
      else
        put(i, u, v);
    }
  });
}

// ---------------------------------------------------------------- gradients

void TRVMetaDC::GradientRect(const TGradientVertex& a, const TGradientVertex& b, bool vertical) {
  const QRectF rect = QRectF(a.At, b.At).normalized();
  const QTransform t = Transform();
  if (rect.isEmpty() || !BeginDraw(t, rect, 1)) return;
  const TCentres centres(t.inverted());
  const double from = vertical ? a.At.y() : a.At.x();
  const double span = (vertical ? b.At.y() : b.At.x()) - from;
  auto colour = [&](double at) {
    return Mix(a.Color, b.Color, std::clamp((at - from) / span, 0.0, 1.0)) | 0xFF000000;
  };
  const QRect box = Covered(t.mapRect(rect), target_);
  // When x maps from x alone and y from y alone, each column is worked out once: whether it is
  // inside and, across, its colour (down, a row's colour is worked out once).
  const QRect columns = DeviceRect(box);
  std::vector<QRgb> column;
  std::vector<double> xs, ys;
  const auto row = [&](int y, int x0, int n, QRgb* out) {
    if (centres.Separable()) {
      if (column.empty()) {
        xs.resize(size_t(columns.width())), ys.resize(size_t(columns.width()));
        centres.Row(y, columns.left(), columns.width(), xs.data(), ys.data());
        for (double x : xs)
          column.push_back(x >= rect.left() && x < rect.right() ? (vertical ? ~0u : colour(x)) : 0);
      }
      double cx = 0, cy = 0;
      centres.Row(y, x0, 1, &cx, &cy);
      const QRgb* in = column.data() + (x0 - columns.left());
      if (!(cy >= rect.top() && cy < rect.bottom()))
        std::fill_n(out, n, 0);
      else if (const QRgb c = colour(cy); vertical)
        for (int i = 0; i < n; ++i) out[i] = in[i] & c;
      else
        std::copy_n(in, n, out);
      return;
    }
    xs.resize(size_t(n)), ys.resize(size_t(n));
    centres.Row(y, x0, n, xs.data(), ys.data());
    for (int i = 0; i < n; ++i) {
      const double px = xs[size_t(i)], py = ys[size_t(i)];
      out[i] = px >= rect.left() && px < rect.right() && py >= rect.top() && py < rect.bottom()
                   ? colour(vertical ? py : px)
                   : 0;
    }
  };
  Shade(box, row, centres.Separable() ? kGradientRectWeight : kLoopWeight);
}

void TRVMetaDC::GradientTriangle(const TGradientVertex& a, const TGradientVertex& b,
                                 const TGradientVertex& c) {
  const QTransform t = Transform();
  const QPolygonF corners{a.At, b.At, c.At};
  if (!BeginDraw(t, corners.boundingRect(), 1)) return;
  const QPointF pa = t.map(a.At), pb = t.map(b.At), pc = t.map(c.At);
  const double area = Cross(pb - pa, pc - pa);
  if (!std::isfinite(area) || std::abs(area) < 1e-9) return;
  // Each pixel's centre by its weights of the three corners (the cross products of the corners
  // seen from it, over the area); outside when one is negative.
  constexpr double kEdge = -1e-9;
  const double cs[3][3] = {{double(qRed(a.Color)), double(qRed(b.Color)), double(qRed(c.Color))},
                           {double(qGreen(a.Color)), double(qGreen(b.Color)), double(qGreen(c.Color))},
                           {double(qBlue(a.Color)), double(qBlue(b.Color)), double(qBlue(c.Color))}};
  auto weights = [&](double px, double py, double& wa, double& wb) {
    const double ax = pa.x() - px, ay = pa.y() - py, bx = pb.x() - px, by = pb.y() - py;
    const double cx = pc.x() - px, cy = pc.y() - py;
    wa = (bx * cy - by * cx) / area;
    wb = (cx * ay - cy * ax) / area;
  };
  auto exact = [&](double px, double py) -> QRgb {
    double wa = 0, wb = 0;
    weights(px, py, wa, wb);
    const double wc = 1 - wa - wb;
    if (wa < kEdge || wb < kEdge || wc < kEdge) return 0;
    auto channel = [&](int k) {
      return std::clamp(RoundNear(wa * cs[k][0] + wb * cs[k][1] + wc * cs[k][2]), 0, 255);
    };
    return qRgb(channel(0), channel(1), channel(2));
  };
  // Along a row the weights run linearly: they are taken from the first pixel's and their steps,
  // within a bound (worked out for the row from the sizes of the products and quotients, as the
  // units of the last place they may lose) of the weights each pixel's own products give. A
  // pixel whose weights or channels come within that bound of an edge or of a rounding boundary
  // is worked out on its own, so that every pixel is as those products make it.
  constexpr double kUnit = 0x1p-53;
  const double stepA = (pb.y() - pc.y()) / area, stepB = (pc.y() - pa.y()) / area;
  Shade(Covered(t.map(corners).boundingRect(), target_), [&](int y, int x0, int n, QRgb* out) {
    const double py = y + 0.5, first = x0 + 0.5, last = (x0 + n - 1) + 0.5;
    double wa0 = 0, wb0 = 0;
    weights(first, py, wa0, wb0);
    auto reach = [&](double p) { return std::max(std::abs(p - first), std::abs(p - last)); };
    const double productsA = reach(pb.x()) * std::abs(pc.y() - py) + std::abs(pb.y() - py) * reach(pc.x());
    const double productsB = reach(pc.x()) * std::abs(pa.y() - py) + std::abs(pc.y() - py) * reach(pa.x());
    const double largestA = std::max(std::abs(wa0), std::abs(wa0 + (n - 1) * stepA));
    const double largestB = std::max(std::abs(wb0), std::abs(wb0 + (n - 1) * stepB));
    auto bound = [&](double products, double step, double largest) {
      return 4 * kUnit * (8 * products / std::abs(area) + 3 * n * std::abs(step) + 4 * largest + 1);
    };
    const double nearW = 2 * (bound(productsA, stepA, largestA) + bound(productsB, stepB, largestB)) +
                         8 * kUnit * (1 + largestA + largestB);
    const double nearV = 255 * 3 * nearW + 12 * kUnit * 255 * (1 + largestA + largestB) + 1e-12;
    const bool usable = nearW < 1e-6 && nearV < 0.25;
    if (!usable) {
      for (int i = 0; i < n; ++i) out[i] = exact((x0 + i) + 0.5, py);
      return;
    }
    // Below `zero` a weight taken from the steps leaves its pixel outside; at `sureEdge` or above
    // all three make it inside.
    const double zero = kEdge - nearW, sureEdge = kEdge + nearW, within = 0.5 - nearV;
    const double a0 = wa0, b0 = wb0, sa = stepA, sb = stepB;
    // Pixel i as worked out one by one: its weights from their steps; when they or its channels
    // come near an edge or a rounding boundary, outside or from its own products.
    auto single = [&](int i) -> QRgb {
      const double wa = a0 + i * sa, wb = b0 + i * sb, wc = 1 - wa - wb;
      const double least = std::min(wa, std::min(wb, wc));
      if (least < zero) return 0;
      // The three channels, each rounded to the nearest integer held as a double.
      const double r = wa * cs[0][0] + wb * cs[0][1] + wc * cs[0][2];
      const double g = wa * cs[1][0] + wb * cs[1][1] + wc * cs[1][2];
      const double bl = wa * cs[2][0] + wb * cs[2][1] + wc * cs[2][2];
      const double rr = NearestOf(r), gr = NearestOf(g), br = NearestOf(bl);
      const double off = std::max(std::abs(r - rr), std::max(std::abs(g - gr), std::abs(bl - br)));
      if (least >= sureEdge && off < within)
        return qRgb(std::clamp(int(rr), 0, 255), std::clamp(int(gr), 0, 255), std::clamp(int(br), 0, 255));
      return exact((x0 + i) + 0.5, py);
    };
    // Each weight taken from the steps is within `error` of the line through wa0 + i * stepA
    // (wb, 1 - wa - wb alike). Where one of those lines is further than that below `zero` the
    // pixels are outside, and are not looked at one by one; where all three are that far above
    // `sureEdge` the pixels are inside.
    const double error = 4 * kUnit * (n * (std::abs(sa) + std::abs(sb)) + 3 * (1 + largestA + largestB));
    auto weight = [&](int i, int k) {
      const double wa = a0 + i * sa, wb = b0 + i * sb;
      return k == 0 ? wa : k == 1 ? wb : 1 - wa - wb;
    };
    const double starts[3] = {a0, b0, 1 - a0 - b0}, steps[3] = {sa, sb, -(sa + sb)};
    const auto [lo, hi] = WeightsReach(n, zero, error, starts, steps, false, weight);
    const auto [inFirst, inEnd] = WeightsReach(n, sureEdge, error, starts, steps, true, weight);
    const int sureLo = std::clamp(inFirst, lo, hi), sureHi = std::clamp(inEnd, sureLo, hi);
    std::fill_n(out, lo, 0);
    std::fill_n(out + hi, n - hi, 0);
    for (int i = lo; i < sureLo; ++i) out[i] = single(i);
    for (int i = sureHi; i < hi; ++i) out[i] = single(i);
    // Inside, the channels run linearly along the row too. Each is followed in fixed point (22
    // bits of fraction) from its value at the first pixel inside by its step, exactly, in
    // integers; it stays within `off` of the channel the weights' steps give, and the pixels
    // where it comes within that of a rounding boundary are left 0 and worked out one by one
    // afterwards. The others round as those channels do.
    const double apart =
        255 * (4 * error + 20 * kUnit * (1 + largestA + largestB + n * (std::abs(sa) + std::abs(sb))));
    const double off = 3 * apart + (n + 1) / kFixedOne + nearV;
    double steps255[3], starts255[3];
    {
      const double wa = a0 + sureLo * sa, wb = b0 + sureLo * sb, wc = 1 - wa - wb;
      for (int k = 0; k < 3; ++k) {
        starts255[k] = wa * cs[k][0] + wb * cs[k][1] + wc * cs[k][2];
        steps255[k] = sa * (cs[k][0] - cs[k][2]) + sb * (cs[k][1] - cs[k][2]);
      }
    }
    // Starts (at a pixel inside) and steps well within the fixed point's range.
    auto held = [](double v) { return std::abs(v) < 300; };
    int i = sureLo;
    if (off < 0.25 && sureHi - sureLo >= 4 && std::all_of(starts255, starts255 + 3, held) &&
        std::all_of(steps255, steps255 + 3, held)) {
      TFixedRow row(starts255, steps255, int32_t(std::ceil(off * kFixedOne)));
      bool anyUnsure = false;
      for (; i + 4 <= sureHi; i += 4) anyUnsure |= row.Next(out + i);
      if (anyUnsure)
        for (int j = sureLo; j < i; ++j)
          if (!out[j]) out[j] = single(j);
    }
    for (; i < sureHi; ++i) out[i] = single(i);
  });
}

// ---------------------------------------------------------------- flood fill

void TRVMetaDC::FloodFill(QPointF start, QRgb color, bool surface) {
  const QImage* device = DeviceImage();
  if ((!device && !Pricing()) || state_.Brush.Style == U_BS_NULL) return;
  const QPointF mapped = Transform().map(start);
  if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y())) return;
  const QRect area = DeviceRect(target_);
  const QPoint seed = PixelAt(mapped, area);
  const QRegion visible = state_.Clip ? (*state_.Clip & base_) : base_;
  if (!area.contains(seed) || !visible.contains(seed)) return;
  if (state_.ClipPath && !state_.ClipPath->Path.contains(QPointF(seed) + QPointF(0.5, 0.5))) return;
  // The pixels taken, one bit each over the picture.
  const int64_t w = area.width(), h = area.height();
  if (Pricing()) {
    // What the search finds only the picture's pixels tell: priced as a search that looks at every
    // pixel of the picture and a fill of all that it may reach.
    if (SpendPixelWork(w * h / 32 + 1) && Charge(w * h * kFloodPixelWork))
      Shade(area, [](int, int, int, QRgb*) {});
    return;
  }
  const QRgb key = color & 0xFFFFFF;
  auto fillable = [&](int x, int y) {
    const bool same = (reinterpret_cast<const QRgb*>(device->constScanLine(y))[x] & 0xFFFFFF) == key;
    return surface == same;
  };
  if (!fillable(seed.x(), seed.y())) return;
  if (!SpendPixelWork(w * h / 32 + 1)) return;
  std::vector<uint64_t> taken(size_t((w * h + 63) / 64), 0);
  auto index = [&](int x, int y) {
    return uint64_t(y - area.top()) * uint64_t(w) + uint64_t(x - area.left());
  };
  auto isTaken = [&](int x, int y) { return (taken[index(x, y) / 64] >> (index(x, y) % 64)) & 1; };
  // Runs of a row, [x0, x1), taken when found; those whose neighbours are still to look at wait.
  struct Run {
    int y, x0, x1;
  };
  std::vector<Run> waiting;
  // Pixels looked at and not yet charged: each pixel is looked at about three times, from its own
  // row and from the rows above and below, and each look is charged a third of kFloodPixelWork,
  // as they add up.
  int64_t work = 0;
  constexpr int64_t kLooksCharged = int64_t(3) << 16;
  auto charge = [&] {
    const int64_t pixels = work / 3;
    work -= pixels * 3;
    Done(pixels * kFloodPixelWork.Value, "a flood fill's search");
    return Charge(pixels * kFloodPixelWork);
  };
  QRect filled;
  auto take = [&](int x, int y) {
    int x0 = x, x1 = x + 1;
    while (x0 > area.left() && fillable(x0 - 1, y) && !isTaken(x0 - 1, y)) --x0;
    while (x1 <= area.right() && fillable(x1, y) && !isTaken(x1, y)) ++x1;
    for (int i = x0; i < x1; ++i) taken[index(i, y) / 64] |= uint64_t(1) << (index(i, y) % 64);
    work += x1 - x0;
    filled |= QRect(x0, y, x1 - x0, 1);
    waiting.push_back({y, x0, x1});
    return x1;
  };
  take(seed.x(), seed.y());
  while (!waiting.empty()) {
    const Run run = waiting.back();
    waiting.pop_back();
    for (int y : {run.y - 1, run.y + 1}) {
      if (y < area.top() || y > area.bottom()) continue;
      work += run.x1 - run.x0;
      for (int x = run.x0; x < run.x1;) x = fillable(x, y) && !isTaken(x, y) ? take(x, y) : x + 1;
    }
    if (work >= kLooksCharged && !charge()) return;
    if (waiting.size() > kMaxFloodRuns) {
      Incomplete();
      return;
    }
  }
  work += 2;
  if (!charge()) return;
  Shade(filled, [&](int y, int x0, int n, QRgb* out) {
    BrushRow(y, x0, n, out);
    for (int i = 0; i < n; ++i) out[i] = isTaken(x0 + i, y) ? out[i] | 0xFF000000 : 0;
  });
}

// ---------------------------------------------------------------- regions

void TRVMetaDC::FrameRegion(std::span<const QRectF> logical, const TRVMetaBrush& brush, QSizeF stroke) {
  const QTransform t = Transform();
  if (state_.Rop2 == U_R2_NOP || logical.empty()) return;
  std::vector<QRect> parts;
  for (const QRectF& r : logical)
    for (const QRect& p : TargetRegion(r)) parts.push_back(p);
  const std::optional<QRegion> united = UniteRects(parts);
  if (!ChargeRegion(united)) return;
  const QRegion& region = *united;
  // The stroke in target pixels: at least one where it is not 0, at most across the picture.
  auto pixels = [&](QPointF v) {
    const QPointF d = t.map(v) - t.map(QPointF(0, 0));
    const double length = std::hypot(d.x(), d.y());
    if (!std::isfinite(length) || length == 0) return 0;
    return std::clamp(common::RoundInt(length), 1, target_.width() + target_.height() + 4);
  };
  const int sx = pixels(QPointF(std::abs(stroke.width()), 0)),
            sy = pixels(QPointF(0, std::abs(stroke.height())));
  // What stays inside the region when moved by the stroke in each direction is not the border.
  const QRegion inner = region & region.translated(sx, 0) & region.translated(-sx, 0) &
                        region.translated(0, sy) & region.translated(0, -sy);
  QPainterPath frame;
  frame.addRegion(region - inner);
  if (frame.isEmpty() || !BeginDraw(QTransform(), frame.controlPointRect(), 1)) return;
  FillWithBrush(frame, brush, QTransform());
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---------------------------------------------------------------- bitmaps with alpha

TRVMetaDib DecodeMetaDibAlpha(TRVMetaDC& dc, const TRVMetaRecord& info, const TRVMetaRecord& bits) {
  TRVMetaDib dib = DecodeMetaDib(dc, info, bits, false);
  if (dib.Image.isNull() || info.U16(14) != 32 || info.U32(16) != U_BI_RGB) return dib;
  // Rows of 4 bytes a pixel (blue, green, red, alpha), stored as the header says.
  const int w = dib.Image.width(), h = dib.Image.height();
  if (!bits.HasArray(0, uint64_t(h), uint64_t(w) * 4)) return dib;
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return dib;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = bits.Data() + uint64_t(dib.BottomUp ? h - 1 - y : y) * uint64_t(w) * 4;
    QRgb* d = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x, s += 4) {
      const uint8_t a = s[3];
      d[x] = qRgba(std::min(s[2], a), std::min(s[1], a), std::min(s[0], a), a);
    }
  }
  dib.Image = out;
  return dib;
}

}  // namespace rv
