// The figures of metafile playback: lines, poly-lines and polygons, Bézier curves, rectangles,
// rounded rectangles, ellipses, arcs, chords and pies, pixels and regions, each drawn with the
// current pen and brush or, inside a path bracket, added to the path.
#include <uemf.h>

#include <QImage>
#include <cmath>
#include <numbers>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

// A figure from `from` through `points`.
QPainterPath OpenFigure(QPointF from, const QPolygonF& points) {
  // The path begins at `from`, so the first segment joins that point to the first of `points`; an
  // empty `points` leaves a path of just its starting point.
  QPainterPath path(from);
  for (const QPointF& p : points) path.lineTo(p);
  return path;
}

// Bézier segments from `from`: two control points and the end point each; a last incomplete
// triple is left out.
QPainterPath BezierFigure(QPointF from, const QPolygonF& points, qsizetype first) {
  QPainterPath path(from);
  // The test i + 2 < size keeps each triple whole: with first 1 and 7 points, i takes 1 and 4 and
  // two curves end at points 3 and 6; with 6 points only the curve ending at point 3 is made and
  // points 4 and 5 are dropped.
  for (qsizetype i = first; i + 2 < points.size(); i += 3)
    path.cubicTo(points[i], points[i + 1], points[i + 2]);
  return path;
}

// The angle Qt's arcs take (degrees, counter-clockwise as seen, 0 at three o'clock) of the point
// where the ray from the ellipse's centre through p meets the ellipse.
double EllipseAngle(const QRectF& box, QPointF p) {
  const QPointF c = box.center();
  const double a = box.width() / 2, b = box.height() / 2;
  // The offsets are divided by the semi-axes, so the angle is that of the matching point on a unit
  // circle, which is the parameter arcTo takes, not the plain geometric angle; y is negated
  // because device y grows downward. Example: box 0,0,200,100 and p (200,0) give atan2(1, 1) =
  // 45°, where the geometric angle would be about 26.6°.
  return std::atan2(-(p.y() - c.y()) / b, (p.x() - c.x()) / a) * 180 / std::numbers::pi;
}

// Degrees into (0, 360].
double Positive(double degrees) {
  // fmod keeps the sign of its first operand, so -270 gives -270 and becomes 90; 0 and 360 both
  // become 360, so equal start and end angles sweep a full turn instead of nothing.
  double d = std::fmod(degrees, 360.0);
  if (d <= 0) d += 360;
  return d;
}

}  // namespace

void TRVMetaDC::MoveTo(QPointF p) {
  // The position moves whether or not a path is open and whether or not the point is added to it.
  state_.Position = p;
  if (state_.InPath && !PathFull(1)) {
    const QTransform t = Transform();
    // The path holds mapped points: p goes through the current transform before it is added.
    state_.Path.moveTo(t.map(p));
  }
}

void TRVMetaDC::LineTo(QPointF p) {
  // The segment is built from the old position before the position is replaced by p.
  const QPainterPath line = OpenFigure(state_.Position, QPolygonF{p});
  state_.Position = p;
  // Figures drawn on from the current position pass true to AddToPath, and those with a start of
  // their own pass false.
  if (state_.InPath)
    AddToPath(line, true);
  else
    Paint(line, false, true);
}

void TRVMetaDC::Polyline(const QPolygonF& points) {
  // Fewer than two points make no segment; over the limit the call is dropped whole. Polyline
  // leaves the position as it is.
  if (points.size() < 2 || size_t(points.size()) > kMaxPathPoints) return;
  const QPainterPath line = OpenFigure(points.front(), points.mid(1));
  if (state_.InPath)
    AddToPath(line, false);
  else
    Paint(line, false, true);
}

void TRVMetaDC::PolylineTo(const QPolygonF& points) {
  // The run starts at the current position, so one point already makes a segment, and the position
  // moves on to the last point.
  if (points.empty() || size_t(points.size()) > kMaxPathPoints) return;
  const QPainterPath line = OpenFigure(state_.Position, points);
  state_.Position = points.back();
  if (state_.InPath)
    AddToPath(line, true);
  else
    Paint(line, false, true);
}

void TRVMetaDC::PolyBezier(const QPolygonF& points) {
  // The minimum is a start point and one triple.
  if (points.size() < 4 || size_t(points.size()) > kMaxPathPoints) return;
  const QPainterPath curve = BezierFigure(points.front(), points, 1);
  if (state_.InPath)
    AddToPath(curve, false);
  else
    Paint(curve, false, true);
}

void TRVMetaDC::PolyBezierTo(const QPolygonF& points) {
  // Three points make one curve from the current position.
  if (points.size() < 3 || size_t(points.size()) > kMaxPathPoints) return;
  const QPainterPath curve = BezierFigure(state_.Position, points, 0);
  // The position comes from the path's end, which is the last point of the last whole triple. With
  // 5 points one curve ends at points[2], and the position becomes points[2].
  state_.Position = curve.currentPosition();
  if (state_.InPath)
    AddToPath(curve, true);
  else
    Paint(curve, false, true);
}

void TRVMetaDC::PolyDraw(const QPolygonF& points, std::span<const uint8_t> types) {
  // Each point needs exactly one type byte.
  if (size_t(points.size()) != types.size() || types.size() > kMaxPathPoints) return;
  QPainterPath path(state_.Position);
  QPointF position = state_.Position;
  for (qsizetype i = 0; i < points.size(); ++i) {
    const uint8_t type = types[size_t(i)];
    switch (type & ~U_PT_CLOSEFIGURE) {
      case U_PT_MOVETO:
        path.moveTo(points[i]);
        break;
      case U_PT_LINETO:
        path.lineTo(points[i]);
        break;
      case U_PT_BEZIERTO:
        // Three points of the same kind make one curve.
        if (i + 2 >= points.size()) return;
        // The next two points are used as the second control point and the end point, and their
        // own type bytes are not read.
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
        i += 2;
        break;
      default:
        return;  // the window system refuses the whole call
    }
    // The position follows the last point used, and a move counts too.
    position = points[i];
    // The close flag is read from the last point used, so for a curve it is the flag of the
    // triple's third point.
    if (types[size_t(i)] & U_PT_CLOSEFIGURE) path.closeSubpath();
  }
  // The position changes only once every point has been accepted.
  state_.Position = position;
  if (state_.InPath)
    AddToPath(path, true);
  else
    Paint(path, false, true);
}

void TRVMetaDC::PolyPolygon(const std::vector<QPolygonF>& polygons) {
  QPainterPath path;
  size_t points = 0;
  for (const QPolygonF& polygon : polygons) {
    points += size_t(polygon.size());
    // The count runs over all polygons, so the call is dropped whole once the total passes the
    // limit, even though earlier polygons are already in the path.
    if (points > kMaxPathPoints) return;
    // Polygons of fewer than two points are skipped, but their points still count toward the
    // limit.
    if (polygon.size() < 2) continue;
    path.addPolygon(polygon);
    path.closeSubpath();
  }
  Figure(path, true);
}

void TRVMetaDC::PolyPolyline(const std::vector<QPolygonF>& polylines) {
  QPainterPath path;
  size_t points = 0;
  for (const QPolygonF& polyline : polylines) {
    points += size_t(polyline.size());
    if (points > kMaxPathPoints) return;
    // Each polyline becomes a subpath of its own, so the runs are not joined and none is closed.
    if (polyline.size() >= 2) path.addPolygon(polyline);
  }
  if (state_.InPath)
    AddToPath(path, false);
  else
    Paint(path, false, true);
}

namespace {

// A geometric pen of the inside-frame style keeps the figure's outline inside its box.
QRectF InsideFrame(const QRectF& box, const TRVMetaPen& pen) {
  const QRectF r = box.normalized();
  // Only a geometric inside-frame pen wider than one unit shrinks the box.
  if ((pen.Style & U_PS_STYLE_MASK) != U_PS_INSIDEFRAME || !pen.Geometric || pen.Width <= 1) return r;
  // Half the pen width, capped at half of each side, so the box never turns inside out. Example: a
  // 10-wide pen on a 6 by 40 box gives half = 3 and a box 0 wide and 34 high.
  const double half = std::min({pen.Width / 2, r.width() / 2, r.height() / 2});
  return r.adjusted(half, half, -half, -half);
}

}  // namespace

void TRVMetaDC::Rectangle(const QRectF& box) {
  QPainterPath path;
  path.addRect(InsideFrame(box, state_.Pen));
  Figure(path, true);
}

void TRVMetaDC::RoundRect(const QRectF& box, QSizeF corner) {
  const QRectF r = InsideFrame(box, state_.Pen);
  // Corner sizes are whole ellipse diameters and may be negative: 40 by 10 on a 30 by 30 box gives
  // radii 15 and 5.
  const double rx = std::min(std::abs(corner.width()) / 2, r.width() / 2);
  const double ry = std::min(std::abs(corner.height()) / 2, r.height() / 2);
  QPainterPath path;
  path.addRoundedRect(r, rx, ry, Qt::AbsoluteSize);
  Figure(path, true);
}

void TRVMetaDC::Ellipse(const QRectF& box) {
  QPainterPath path;
  path.addEllipse(InsideFrame(box, state_.Pen));
  Figure(path, true);
}

void TRVMetaDC::ArcFigure(TArcKind kind, const QRectF& box, QPointF start, QPointF end) {
  const bool closed = kind == TArcKind::Chord || kind == TArcKind::Pie;
  // Only chords and pies, whose outlines enclose an area, are shrunk for inside-frame pens.
  const QRectF r = closed ? InsideFrame(box, state_.Pen) : box.normalized();
  // This is checked before EllipseAngle divides by the semi-axes.
  if (r.width() <= 0 || r.height() <= 0) return;
  const double a0 = EllipseAngle(r, start), a1 = EllipseAngle(r, end);
  double sweep = Positive(a1 - a0);
  // Example: a0 = 30 and a1 = 300 sweep 270 counter-clockwise and -90 clockwise.
  if (state_.ArcDirection == U_AD_CLOCKWISE) sweep = -Positive(a0 - a1);
  QPainterPath path;
  switch (kind) {
    case TArcKind::Pie:
      // Starting at the centre lets closeSubpath draw both radii.
      path.moveTo(r.center());
      path.arcTo(r, a0, sweep);
      path.closeSubpath();
      break;
    case TArcKind::ArcTo:
      // arcTo draws a line from the current position to the arc's start.
      path.moveTo(state_.Position);
      path.arcTo(r, a0, sweep);
      break;
    default:
      // arcMoveTo starts the subpath on the arc, so no line leads into it, and a chord's
      // closeSubpath adds the straight edge.
      path.arcMoveTo(r, a0);
      path.arcTo(r, a0, sweep);
      if (kind == TArcKind::Chord) path.closeSubpath();
      break;
  }
  if (kind == TArcKind::ArcTo) {
    state_.Position = path.currentPosition();
    if (state_.InPath)
      AddToPath(path, true);
    else
      Paint(path, false, true);
    return;
  }
  if (closed) {
    // Chords and pies go to Figure like the other closed shapes, and plain arcs are drawn like
    // lines.
    Figure(path, true);
  } else if (state_.InPath) {
    AddToPath(path, false);
  } else {
    Paint(path, false, true);
  }
}

void TRVMetaDC::AngleArc(QPointF centre, double radius, double startAngle, double sweepAngle) {
  // The negated test also refuses a NaN radius.
  if (!(radius >= 0) || !std::isfinite(startAngle) || !std::isfinite(sweepAngle)) return;
  // More than a few turns draw the same circle.
  sweepAngle = std::clamp(sweepAngle, -720.0, 720.0);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path(state_.Position);
  // The box is a circle, so the given angles need none of EllipseAngle's scaling; starting at the
  // position adds a line to the arc's start.
  path.arcTo(box, startAngle, sweepAngle);
  state_.Position = path.currentPosition();
  if (state_.InPath)
    AddToPath(path, true);
  else
    Paint(path, false, true);
}

void TRVMetaDC::SetPixel(QPointF p, QRgb color) {
  const QTransform t = Transform();
  const QPointF d = t.map(p);
  if (!std::isfinite(d.x()) || !std::isfinite(d.y())) return;
  // Clamping before the int conversion keeps huge coordinates from overflowing. Each clamped value
  // lands one pixel outside the target, which contains then rejects.
  const QPoint at(int(std::floor(std::clamp(d.x(), -1.0, double(target_.right() + 1)))),
                  int(std::floor(std::clamp(d.y(), -1.0, double(target_.bottom() + 1)))));
  if (!target_.contains(at) || !Charge(1)) return;
  ApplyClip();
  // `at` is already in device pixels, so the transform is cleared.
  painter_.setTransform(QTransform());
  painter_.Pixels().fillRect(QRect(at, QSize(1, 1)), QColor::fromRgb(color));
}

void TRVMetaDC::FillRegion(std::span<const QRectF> logical, const TRVMetaBrush& brush) {
  QPainterPath path;
  for (const QRectF& r : logical) path.addRect(r);
  const QTransform t = Transform();
  // A no-op raster mode draws nothing, so the fill is skipped.
  if (state_.Rop2 == U_R2_NOP || !BeginDraw(t, path.controlPointRect(), 1)) return;
  FillWithBrush(path, brush, t);
  // The composition mode is set back for later drawing.
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TRVMetaDC::InvertRegion(std::span<const QRectF> logical) {
  QPainterPath path;
  for (const QRectF& r : logical) path.addRect(r);
  const QTransform t = Transform();
  if (!BeginDraw(t, path.controlPointRect(), 1) || !ChargeFill(t.map(path))) return;
  // NotDestination ignores the source, so the black fill only marks which pixels are inverted.
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter_.Pixels().fillPath(path, Qt::black);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace rv
