// Blends, masks, gradients and flood fills of metafile playback. What the window system works out
// pixel by pixel and Qt has no operation for (raster operations of a mask and three operands,
// triangles shaded from their corners, filling up to a colour) is worked out here in target
// pixels, a strip of rows at a time, and drawn over the picture within the clip region.
#include <uemf.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/Round.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetaDib.h"

namespace rv {

namespace {

// Rows worked out and drawn at a time: no copy of the whole picture is needed.
constexpr int kStripRows = 64;
// Runs of a flood fill waiting to be followed; a fill that needs more is not drawn.
constexpr size_t kMaxFloodRuns = size_t(1) << 22;

// The ternary raster operation of index `code` on 24-bit pattern, source and destination values:
// each bit of the result is the bit of the code that its three operand bits select (pattern 4,
// source 2, destination 1).
uint32_t TernaryOp(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i)
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  return r & 0xFFFFFF;
}

// Whether the operation's result depends on the source.
bool ReadsSource(uint8_t code) { return ((code >> 2) ^ code) & 0x33; }

// The colour a fraction `f` of the way from `a` to `b`.
QRgb Mix(QRgb a, QRgb b, double f) {
  auto channel = [f](int x, int y) { return common::RoundInt(x + (y - x) * f); };
  return qRgb(channel(qRed(a), qRed(b)), channel(qGreen(a), qGreen(b)), channel(qBlue(a), qBlue(b)));
}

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

bool TRVMetaDC::SpendPixelWork(int64_t pixels) {
  return pixels >= 0 && pixels <= kMaxWork && Charge(pixels * kLoopWeight);
}

const QImage* TRVMetaDC::DeviceImage() const {
  const QPaintDevice* device = painter_.device();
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

QRgb TRVMetaDC::BrushPixel(int x, int y) const {
  const TRVMetaBrush& b = state_.Brush;
  if (b.Style == U_BS_NULL || !b.Pattern || b.Pattern->isNull()) return b.Color;
  const QImage& tile = *b.Pattern;
  const QPointF origin = outer_.map(state_.BrushOrg);
  const int64_t ox = std::isfinite(origin.x()) ? common::Floor(origin.x()) : 0;
  const int64_t oy = std::isfinite(origin.y()) ? common::Floor(origin.y()) : 0;
  auto wrap = [](int64_t v, int n) { return int(((v % n) + n) % n); };
  const int tx = wrap(x - ox, tile.width()), ty = wrap(y - oy, tile.height());
  if (tile.format() == QImage::Format_Indexed8)  // bit values: 0 the text colour, 1 the background
    return tile.pixelIndex(tx, ty) ? state_.BkColor : state_.TextColor;
  return tile.pixel(tx, ty);
}

template <class Pixel>
void TRVMetaDC::Shade(QRect box, Pixel&& pixel) {
  box &= target_;
  if (const QPaintDevice* device = painter_.device()) box &= QRect(0, 0, device->width(), device->height());
  box &= (state_.Clip ? (*state_.Clip & base_) : base_).boundingRect();
  if (box.isEmpty() || !SpendPixelWork(int64_t(box.width()) * box.height())) return;
  ApplyClip();
  painter_.setTransform(QTransform());
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  for (int top = box.top(); top <= box.bottom(); top += kStripRows) {
    const int rows = std::min(kStripRows, box.bottom() + 1 - top);
    QImage strip(box.width(), rows, QImage::Format_ARGB32);
    if (strip.isNull()) return;
    bool any = false;
    for (int y = 0; y < rows; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < box.width(); ++x) {
        QRgb colour = 0;
        const bool set = pixel(box.left() + x, top + y, colour);
        line[x] = set ? (colour | 0xFF000000) : 0;
        any = any || set;
      }
    }
    if (any) painter_.drawImage(QPoint(box.left(), top), strip);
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
  const QImage* device = DeviceImage();
  if (!device) return;
  // Source pixels to logical units: the source's corners onto the parallelogram's.
  const QPointF across = corners[1] - corners[0], down = corners[2] - corners[0];
  const double sx = src.x(), sy = src.y(), sw = src.width(), sh = src.height();
  const QTransform toLogical(across.x() / sw, across.y() / sw, down.x() / sh, down.y() / sh,
                             corners[0].x() - sx * across.x() / sw - sy * down.x() / sh,
                             corners[0].y() - sx * across.y() / sw - sy * down.y() / sh);
  const QTransform full = toLogical * Transform();
  const QRectF area = src.normalized();
  if (!BeginDraw(full, area, 1)) return;
  const QTransform inverse = full.inverted();
  const int64_t mx = int64_t(maskAt.x()) - common::Floor(sx), my = int64_t(maskAt.y()) - common::Floor(sy);
  Shade(Covered(full.mapRect(area), target_), [&](int x, int y, QRgb& out) {
    const QPointF at = inverse.map(QPointF(x + 0.5, y + 0.5));
    if (!(at.x() >= area.left() && at.x() < area.right() && at.y() >= area.top() && at.y() < area.bottom()))
      return false;
    const int64_t u = common::Floor(at.x()), v = common::Floor(at.y());
    QRgb s = 0;
    if (!image.isNull()) {
      if (u < 0 || v < 0 || u >= image.width() || v >= image.height()) return false;
      s = image.pixel(int(u), int(v));
    }
    bool foreground = true;
    if (mask) {
      const int64_t bx = u + mx, by = v + my;
      foreground = bx >= 0 && by >= 0 && bx < mask->width() && by < mask->height() &&
                   mask->pixelIndex(int(bx), int(by)) != 0;
    }
    const QRgb d = reinterpret_cast<const QRgb*>(device->constScanLine(y))[x];
    out = TernaryOp(foreground ? fore : back, BrushPixel(x, y), s, d);
    return true;
  });
}

// ---------------------------------------------------------------- gradients

void TRVMetaDC::GradientRect(const TGradientVertex& a, const TGradientVertex& b, bool vertical) {
  const QRectF rect = QRectF(a.At, b.At).normalized();
  const QTransform t = Transform();
  if (rect.isEmpty() || !BeginDraw(t, rect, 1)) return;
  const QTransform inverse = t.inverted();
  const double from = vertical ? a.At.y() : a.At.x();
  const double span = (vertical ? b.At.y() : b.At.x()) - from;
  Shade(Covered(t.mapRect(rect), target_), [&](int x, int y, QRgb& out) {
    const QPointF p = inverse.map(QPointF(x + 0.5, y + 0.5));
    if (!(p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom()))
      return false;
    out = Mix(a.Color, b.Color, std::clamp(((vertical ? p.y() : p.x()) - from) / span, 0.0, 1.0));
    return true;
  });
}

void TRVMetaDC::GradientTriangle(const TGradientVertex& a, const TGradientVertex& b,
                                 const TGradientVertex& c) {
  const QTransform t = Transform();
  const QPolygonF corners{a.At, b.At, c.At};
  if (!BeginDraw(t, corners.boundingRect(), 1)) return;
  const QPointF pa = t.map(a.At), pb = t.map(b.At), pc = t.map(c.At);
  const double area = Cross(pb - pa, pc - pa);
  if (!std::isfinite(area) || std::abs(area) < 1e-9) return;
  Shade(Covered(t.map(corners).boundingRect(), target_), [&](int x, int y, QRgb& out) {
    // The pixel's centre by its weights of the three corners; outside when one is negative.
    const QPointF p(x + 0.5, y + 0.5);
    const double wa = Cross(pb - p, pc - p) / area, wb = Cross(pc - p, pa - p) / area, wc = 1 - wa - wb;
    constexpr double kEdge = -1e-9;
    if (wa < kEdge || wb < kEdge || wc < kEdge) return false;
    auto channel = [&](int (*get)(QRgb)) {
      return std::clamp(common::RoundInt(wa * get(a.Color) + wb * get(b.Color) + wc * get(c.Color)), 0, 255);
    };
    out = qRgb(channel(qRed), channel(qGreen), channel(qBlue));
    return true;
  });
}

// ---------------------------------------------------------------- flood fill

void TRVMetaDC::FloodFill(QPointF start, QRgb color, bool surface) {
  const QImage* device = DeviceImage();
  if (!device || state_.Brush.Style == U_BS_NULL) return;
  const QPointF mapped = Transform().map(start);
  if (!std::isfinite(mapped.x()) || !std::isfinite(mapped.y())) return;
  const QRect area = target_ & device->rect();
  const QPoint seed = PixelAt(mapped, area);
  const QRegion visible = state_.Clip ? (*state_.Clip & base_) : base_;
  if (!area.contains(seed) || !visible.contains(seed)) return;
  const QRgb key = color & 0xFFFFFF;
  auto fillable = [&](int x, int y) {
    const bool same = (reinterpret_cast<const QRgb*>(device->constScanLine(y))[x] & 0xFFFFFF) == key;
    return surface == same;
  };
  if (!fillable(seed.x(), seed.y())) return;
  // The pixels taken, one bit each over the picture.
  const int64_t w = area.width(), h = area.height();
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
  int64_t work = 0;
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
  // Each pixel is looked at about three times: from its own row and from the rows above and
  // below; each look is charged a third of a pixel touched.
  const int64_t budget = (budget_ - work_) * 3;
  while (!waiting.empty()) {
    const Run run = waiting.back();
    waiting.pop_back();
    for (int y : {run.y - 1, run.y + 1}) {
      if (y < area.top() || y > area.bottom()) continue;
      work += run.x1 - run.x0;
      for (int x = run.x0; x < run.x1;) x = fillable(x, y) && !isTaken(x, y) ? take(x, y) : x + 1;
    }
    if (work > budget) {
      exhausted_ = true;  // the fill does not fit the budget
      return;
    }
    if (waiting.size() > kMaxFloodRuns) {
      Charge((work + 2) / 3);
      return;
    }
  }
  if (!Charge((work + 2) / 3)) return;
  Shade(filled, [&](int x, int y, QRgb& out) {
    if (!isTaken(x, y)) return false;
    out = BrushPixel(x, y);
    return true;
  });
}

// ---------------------------------------------------------------- regions

void TRVMetaDC::FrameRegion(std::span<const QRectF> logical, const TRVMetaBrush& brush, QSizeF stroke) {
  const QTransform t = Transform();
  if (state_.Rop2 == U_R2_NOP || logical.empty()) return;
  std::vector<QRect> parts;
  for (const QRectF& r : logical)
    for (const QRect& p : TargetRegion(r)) parts.push_back(p);
  const QRegion region = UniteRects(parts);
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
