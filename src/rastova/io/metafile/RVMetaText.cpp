// Text of metafile playback: the logical font made a Qt font at the size the mapping gives it,
// placed by the text alignment, turned by the escapement, spaced by the records' character
// advances, over the background colour in the opaque background mode.
//
// Fonts come from the window system, so text is drawn only while a QGuiApplication runs; without
// one the record's opaque rectangle is still filled and the text left out.
#include <uemf.h>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/Round.h"
#include "platform/gfx/Canvas.h"
#include "rastova/io/metafile/RVMetaDC.h"

namespace rv {

namespace {

// Pixel sizes above this are not asked of the fonts (the picture's size bounds them before).
constexpr double kMaxFontPixels = 1 << 16;

// The font at `pixels` target pixels of height (character height for a negative logical
// height, whole cell for a positive one).
QFont MakeFont(const TRVMetaFont& f, double pixels) {
  const std::string face = f.Face.isEmpty() ? std::string("Arial") : f.Face.toStdString();
  QFont font(platform::StandInFontFamily(face));
  font.setWeight(static_cast<QFont::Weight>(f.Weight <= 0 ? 400 : std::clamp(f.Weight, 1, 1000)));
  font.setItalic(f.Italic);
  font.setUnderline(f.Underline);
  font.setStrikeOut(f.StrikeOut);
  if (f.Quality == U_NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);
  double em = pixels;
  if (f.Height > 0) {
    // A cell height: the character height is the part of it the font's em takes.
    QFont probe = font;
    probe.setPixelSize(100);
    const QFontMetricsF m(probe);
    const double cell = m.ascent() + m.descent();
    if (cell > 0) em = pixels * 100 / cell;
  }
  font.setPixelSize(std::max(1, common::RoundInt(std::min(em, kMaxFontPixels))));
  return font;
}

// The length of the logical vector v in target pixels.
double MappedLength(const QTransform& t, QPointF v) {
  const QPointF d = t.map(v) - t.map(QPointF(0, 0));
  return std::hypot(d.x(), d.y());
}

}  // namespace

void TRVMetaDC::Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
                     const std::optional<QRectF>& rect) {
  const QTransform t = Transform();
  // For this text only, its background included: the rectangle within the clip, taken into the
  // clip region as it is set (a clip region is set again only when the cut changes what it
  // holds); under a clip path the painter cuts its clip to the rectangle.
  const bool clipped = rect && (options & U_ETO_CLIPPED) && !state_.InPath;
  if (clipped) textCut_ = TargetRegion(*rect);
  struct TUncut {
    std::optional<QRegion>& Cut;
    ~TUncut() { Cut.reset(); }
  } uncut{textCut_};
  // Inside a path bracket only the characters' outlines count: they join the path.
  if (rect && (options & U_ETO_OPAQUE) && !state_.InPath) {
    QPainterPath box;
    box.addRect(rect->normalized());
    if (BeginDraw(t, box.controlPointRect(), 1) && ChargeBox(t.mapRect(box.controlPointRect())))
      painter_.fillPath(box, QColor::fromRgb(state_.BkColor));
  }
  if (text.isEmpty() || Exhausted() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const bool updatePosition = state_.TextAlign & U_TA_UPDATECP;
  const QPointF anchor = updatePosition ? state_.Position : reference;
  // The pieces of the clip are charged for each glyph's box, and the background's, as drawn.
  if (!BeginDraw(t, QRectF(anchor, QSizeF(0, 0)), 1e9, 0)) return;
  const bool pathCut = clipped && state_.ClipPath;
  if (pathCut) {
    painter_.setTransform(QTransform());
    painter_.setClipRegion(*textCut_, Qt::IntersectClip);
  }
  const QString shown = text.left(qsizetype(kMaxTextChars));
  DrawTextRun(shown, dx.first(std::min(dx.size(), size_t(shown.size()))), anchor, t);
  if (pathCut) clipApplied_ = false;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Draws `text` from the logical point `anchor` (inside a path bracket: adds its outlines to the
// path); with U_TA_UPDATECP the current position moves to the end of the text. False when
// nothing could be drawn.
bool TRVMetaDC::DrawTextRun(const QString& text, std::span<const double> dx, QPointF anchor,
                            const QTransform& t) {
  const TRVMetaFont& f = state_.Font;
  const double yScale = MappedLength(t, QPointF(0, 1));
  double pixels = f.Height == 0 ? 12 : std::abs(f.Height) * yScale;
  if (!std::isfinite(pixels) || pixels < 0.5) return false;
  // A character four times the picture's size shows no more of the picture than one that size.
  pixels = std::min(pixels, 4.0 * std::max(target_.width(), target_.height()) + 16);
  // Laying out a glyph costs the same whatever its size: each is charged, drawn or not.
  if (!ChargeGlyphs(text.size())) return false;
  QFont font = MakeFont(f, pixels);
  // The baseline's direction: the escapement (tenths of a degree, counter-clockwise as seen) is
  // an angle on the device, turned further by the world transform; the mapping of the page
  // only scales it, except that a mapping that flips one axis flips the angle with it: a label
  // at 2700 under a mapping whose y axis points up reads upwards, as its writer recorded it.
  // The characters themselves are never mirrored.
  const double e = f.Escapement / 10.0 * std::numbers::pi / 180;
  const QTransform page = PageTransform() * outer_;
  QPointF d = state_.World.map(QPointF(std::cos(e), -std::sin(e))) - state_.World.map(QPointF(0, 0));
  if (page.m11() * page.m22() < 0) d.setY(-d.y());
  d = QPointF(d.x() * std::abs(page.m11()), d.y() * std::abs(page.m22()));
  const double alongScale = std::hypot(d.x(), d.y());
  if (!(alongScale > 0)) return false;
  if (f.Width != 0) {
    // The average character width the font asks for, as a stretch of the face.
    const double average = QFontMetricsF(font).averageCharWidth();
    const double wanted = std::abs(f.Width) * MappedLength(t, QPointF(1, 0));
    if (average > 0) font.setStretch(std::clamp(common::RoundInt(100 * wanted / average), 1, 4000));
  }
  const QFontMetricsF metrics(font);
  // Advances in target pixels along the baseline.
  std::vector<double> advances;
  double width = 0;
  if (!dx.empty()) {
    advances.reserve(dx.size());
    for (double a : dx) {
      advances.push_back(std::isfinite(a) ? a * alongScale : 0);
      width += advances.back();
    }
  } else {
    width = metrics.horizontalAdvance(text);
  }
  if (!std::isfinite(width)) return false;
  double x = 0;
  switch (state_.TextAlign & U_TA_CENTER) {
    case U_TA_RIGHT:
      x = -width;
      break;
    case U_TA_CENTER:
      x = -width / 2;
      break;
    default:
      break;
  }
  double baseline = metrics.ascent();  // U_TA_TOP
  if ((state_.TextAlign & U_TA_BASELINE) == U_TA_BASELINE)
    baseline = 0;
  else if (state_.TextAlign & U_TA_BOTTOM)
    baseline = -metrics.descent();
  const QPointF origin = t.map(anchor);
  QTransform glyphs;
  glyphs.translate(origin.x(), origin.y());
  glyphs.rotateRadians(std::atan2(d.y(), d.x()));
  QPainterPath outline;
  const double em = metrics.height();
  // The box a glyph is charged and drawn by: its own, in glyph coordinates. For characters no
  // installed font has, Qt may answer with a box far away (near 100000, 100000) while it draws
  // them as boxes in the character cell: a box that does not even meet the cell's neighbourhood is
  // taken to be the cell.
  auto glyphBox = [&](QRectF own, QPointF at, double advance) {
    const QRectF cell(at.x(), at.y() - metrics.ascent(), std::max(advance, em), em);
    if (!(own.intersects(cell.adjusted(-4 * em, -4 * em, 4 * em, 4 * em)))) own = cell;
    return glyphs.mapRect(own);
  };
  // Each glyph is drawn alone, marks included, after its own box is charged: no call of the engine
  // draws more than one glyph, so none costs more than a glyph's box, and the ceiling is read
  // between any two. The piece is laid out as the engine would lay it out (shaped, marks placed on
  // their bases, fonts falling back), then its glyphs drawn one by one where the layout put them;
  // one that touches nothing of the picture is left out.
  auto put = [&](QPointF at, const QString& piece) {
    if (state_.InPath) {
      outline.addText(at, font, piece);
      return true;
    }
    QTextLayout layout(piece, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) line.setLineWidth(0);
    layout.endLayout();
    if (!line.isValid()) return true;
    const QPointF lineOrigin(at.x(), at.y() - line.ascent());
    int64_t laidOut = 0;
    for (const QGlyphRun& run : line.glyphRuns()) {
      const QList<quint32> indexes = run.glyphIndexes();
      const QList<QPointF> positions = run.positions();
      const QRawFont raw = run.rawFont();
      const QList<QPointF> glyphAdvances = raw.advancesForGlyphIndexes(indexes);
      for (qsizetype g = 0; g < indexes.size() && g < positions.size(); ++g) {
        // Laying out is charged by the characters before: a piece laid out into more glyphs than
        // it has characters is charged the rest as it comes.
        if (++laidOut > piece.size() && !ChargeGlyphs(1)) return false;
        const QPointF p = lineOrigin + positions[g];
        const double advance = g < glyphAdvances.size() ? glyphAdvances[g].x() : 0;
        const QRectF box = glyphBox(raw.boundingRect(indexes[g]).translated(p), p, advance);
        if (!ChargeBox(box, kGlyphBoxWeight) || !ChargeClipPieces(box, kClipPieceWork)) return false;
        if (!box.adjusted(-2, -2, 2, 2).intersects(QRectF(target_))) continue;
        QGlyphRun one;
        one.setRawFont(raw);
        one.setGlyphIndexes({indexes[g]});
        one.setPositions({p});
        one.setFlags(run.flags());
        painter_.drawGlyphRun(QPointF(0, 0), one);
      }
    }
    return true;
  };
  if (!state_.InPath) {
    painter_.setTransform(glyphs);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF background(x, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent());
    if (state_.BkMode == U_OPAQUE) {
      const QRectF box = glyphs.mapRect(background);
      if (!ChargeBox(box) || !ChargeClipPieces(box, kClipPieceWork)) return false;
      painter_.fillRect(background, QColor::fromRgb(state_.BkColor));
    }
    painter_.setFont(font);
    painter_.setPen(QColor::fromRgb(state_.TextColor));
  }
  if (advances.empty()) {
    put(QPointF(x, baseline), text);
  } else {
    // Each character at its own advance; a surrogate pair is one character of two advances.
    double at = x;
    for (qsizetype i = 0; i < text.size(); ++i) {
      const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
      if (!put(QPointF(at, baseline), text.mid(i, n))) return false;
      for (qsizetype k = 0; k < n && size_t(i + k) < advances.size(); ++k) at += advances[size_t(i + k)];
      i += n - 1;
    }
  }
  if (state_.InPath && !PathFull(size_t(outline.elementCount()))) state_.Path.addPath(glyphs.map(outline));
  if (state_.TextAlign & U_TA_UPDATECP) {
    const QPointF end = glyphs.map(QPointF(x + width, 0));
    if (t.isInvertible()) state_.Position = t.inverted().map(end);
  }
  return true;
}

}  // namespace rv
