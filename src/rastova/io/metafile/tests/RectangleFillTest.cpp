// Rectangles along the axes filled onto their pixels without the engine's path fill, and queued
// to be written a band of rows at a time: the pixels must be the engine's, whatever is drawn
// between them.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

constexpr int kSide = 64;

// The engine's pixels of a path filled under `t`, black on white.
QImage EngineFill(const QPainterPath& path, const QTransform& t) {
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setTransform(t);
  painter.fillPath(path, Qt::black);
  return image;
}

QImage RectangleFill(const QRect& pixels) {
  QImage image(kSide, kSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter(&image).fillRect(pixels, Qt::black);
  return image;
}

std::string Describe(const QPainterPath& path, const QTransform& t) {
  std::string out = "path";
  for (int i = 0; i < path.elementCount(); ++i)
    out += " (" + std::to_string(path.elementAt(i).x) + ", " + std::to_string(path.elementAt(i).y) + ")";
  return out + " under [" + std::to_string(t.m11()) + " " + std::to_string(t.m22()) + " + " +
         std::to_string(t.dx()) + ", " + std::to_string(t.dy()) + "]";
}

// Edges on every 128th of a pixel around the pixels' sides and centres (the engine's grid is a
// 64th, its halves rounded), at random and far beyond the picture, each rectangle given as the
// figures the records make: a rectangle, a polygon of four corners closed or not, in either turn
// and from any corner; under no mapping, moves, scales and mirrors.
TEST(AxisRectangles, TakeThePixelsOfTheEnginesPathFill) {
  TSequence pick(7);
  auto coordinate = [&]() -> double {
    switch (pick(4)) {
      case 0:
        return (pick(80 * 128) - 8 * 128) / 128.0;
      case 1:
        return pick(72) - 4 + (std::vector<double>{0, 1, 63, 64, 65, 127})[size_t(pick(6))] / 128.0;
      case 2:
        return (pick(1 << 30) / double(1 << 30)) * 84 - 10;
      default:
        return (pick(2) ? 1 : -1) * (std::vector<double>{1e5, 3e7, 1e9, 1e12})[size_t(pick(4))];
    }
  };
  const QTransform transforms[] = {QTransform(),
                                   QTransform::fromTranslate(0.37, -1.5),
                                   QTransform::fromScale(2.5, 0.75),
                                   QTransform(-1, 0, 0, 1, 63.5, 0),
                                   QTransform(1, 0, 0, -3, 0.25, 70.5),
                                   QTransform(0.015625, 0, 0, 0.5, 3.0078125, 1)};
  int compared = 0, filled = 0;
  for (int i = 0; i < 6000; ++i) {
    const double x0 = coordinate(), y0 = coordinate(), x1 = coordinate(), y1 = coordinate();
    const QPointF corners[] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    QPainterPath path;
    const int form = pick(4), from = pick(4), turn = pick(2) ? 1 : 3;
    if (form == 0) {
      path.addRect(QRectF(corners[0], corners[2]));
    } else {
      QPolygonF polygon;
      for (int k = 0; k < 4; ++k) polygon << corners[(from + k * turn) % 4];
      if (form == 2) polygon << polygon.front();
      path.addPolygon(polygon);
      if (form != 3) path.closeSubpath();
    }
    const QTransform& t = transforms[size_t(pick(std::size(transforms)))];
    const std::optional<QRect> pixels = AxisRectanglePixels(path, t, QRect(0, 0, kSide, kSide));
    ASSERT_TRUE(pixels) << Describe(path, t) << " was not taken for a rectangle";
    const QImage engine = EngineFill(path, t);
    ASSERT_EQ(RectangleFill(*pixels), engine)
        << Describe(path, t) << " covers other pixels than the engine's";
    ++compared;
    filled += !pixels->isEmpty();
  }
  // Most cases cover some pixels, not only the empty ones the far values make.
  EXPECT_GT(filled, compared / 3);

  // Corners far beyond any picture cover what they reach of it.
  QPainterPath far;
  far.addPolygon(QPolygonF({{3.5, -1e18}, {1e18, -1e18}, {1e18, 8.25}, {3.5, 8.25}}));
  EXPECT_EQ(AxisRectanglePixels(far, QTransform(), QRect(0, 0, kSide, kSide)), QRect(4, 0, 60, 8));
}

TEST(AxisRectangles, OtherFiguresAndMappingsGoToTheEngine) {
  QPainterPath rect;
  rect.addRect(QRectF(2, 3, 20, 10));
  QPainterPath trapezoid;
  trapezoid.addPolygon(QPolygonF({{2, 3}, {22, 3}, {20, 13}, {2, 13}}));
  QPainterPath curved(QPointF(2, 3));
  curved.lineTo(22, 3);
  curved.cubicTo(22, 8, 22, 8, 22, 13);
  curved.lineTo(2, 13);
  QPainterPath triangle;
  triangle.addPolygon(QPolygonF({{2, 3}, {22, 3}, {2, 13}}));
  QPainterPath two = rect;
  two.addRect(QRectF(30, 30, 5, 5));
  QPainterPath notClosed(QPointF(2, 3));  // five corners, the last not the first
  for (const QPointF& p : {QPointF(22, 3), QPointF(22, 13), QPointF(2, 13), QPointF(2, 4)})
    notClosed.lineTo(p);
  const QRect bound(0, 0, kSide, kSide);
  struct TCase {
    const char* what;
    QPainterPath path;
    QTransform t;
  } const cases[] = {
      {"a trapezoid", trapezoid, {}},
      {"a figure with a curve", curved, {}},
      {"a triangle", triangle, {}},
      {"two rectangles", two, {}},
      {"four sides not closed on the first corner", notClosed, {}},
      {"a rectangle turned", rect, QTransform().rotate(30)},
      {"a rectangle sheared", rect, QTransform(1, 0, 0.25, 1, 0, 0)},
      {"a rectangle under a perspective", rect, QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1)},
  };
  for (const TCase& c : cases) EXPECT_FALSE(AxisRectanglePixels(c.path, c.t, bound)) << c.what;
  EXPECT_TRUE(AxisRectanglePixels(rect, QTransform(), bound));
}

// What may come between two rectangles: each draws or reads the picture's pixels through another
// road of the player (the engine's path fill and stroke, its rectangle fill under a raster
// operation, glyphs, images, pixels read and written in place), or changes the clip and the mapping.
struct TBetween {
  const char* what;
  std::function<void(TEmfWriter&, TSequence&)> add;
};

std::vector<TBetween> Betweens() {
  static const std::vector<uint32_t> kTwoByTwo = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
  auto box = [](TSequence& pick) {
    const int x = pick(90) - 5, y = pick(60) - 5;
    return Rc(x, y, x + 1 + pick(40), y + 1 + pick(30));
  };
  // Four colours stretched over the rectangle by the raster operation.
  auto stretched = [](const U_RECTL& r, uint32_t rop) {
    const TDib d(2, 2, kTwoByTwo);
    return U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(r.left, r.top), Pt(r.right - r.left, r.bottom - r.top),
                                  Pt(0, 0), Pt(2, 2), U_DIB_RGB_COLORS, rop, d.Info, uint32_t(d.Bits.size()),
                                  const_cast<char*>(d.Bits.data()));
  };
  return {
      {"an ellipse", [=](TEmfWriter& w, TSequence& pick) { w.Add(U_EMRELLIPSE_set(box(pick))); }},
      {"a hatched rectangle",
       [=](TEmfWriter& w, TSequence& pick) {
         const uint32_t b = w.Brush(U_BS_HATCHED, Rgb(0, 90, 0), U_HS_DIAGCROSS);
         w.Select(b).Add(U_EMRRECTANGLE_set(box(pick))).Select(U_WHITE_BRUSH).Delete(b);
       }},
      {"a rectangle under XOR",
       [=](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSETROP2_set(U_R2_XORPEN)).Add(U_EMRRECTANGLE_set(box(pick)));
         w.Add(U_EMRSETROP2_set(U_R2_COPYPEN));
       }},
      {"a pixel set",
       [](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSETPIXELV_set(Pt(pick(96), pick(64)), Rgb(9, 9, 9)));
       }},
      {"a text on its background",
       [](TEmfWriter& w, TSequence& pick) {
         const int x = pick(70), y = pick(50);
         w.Add(U_EMRSETBKMODE_set(U_OPAQUE)).Add(U_EMRSETBKCOLOR_set(Rgb(200, 200, 0)));
         w.Add(TextW(x, y, "Hb", U_ETO_OPAQUE, Rc(x, y, x + 20, y + 14)));
       }},
      {"a bitmap stretched", [=](TEmfWriter& w, TSequence& pick) { w.Add(stretched(box(pick), U_SRCCOPY)); }},
      {"a bitmap inverting what lies beneath",
       [=](TEmfWriter& w, TSequence& pick) { w.Add(stretched(box(pick), U_SRCINVERT)); }},
      {"a bitmap blended at half",
       [=](TEmfWriter& w, TSequence& pick) {
         const TDib d(2, 2, kTwoByTwo);
         const U_RECTL r = box(pick);
         w.Add(U_EMRALPHABLEND_set(U_RCL_DEF, Pt(r.left, r.top), Pt(r.right - r.left, r.bottom - r.top),
                                   Pt(0, 0), Pt(2, 2), Xf(1, 0, 0, 1, 0, 0), Rgb(0, 0, 0), U_DIB_RGB_COLORS,
                                   U_BLEND{0, 0, 128, 0}, d.Info, uint32_t(d.Bits.size()),
                                   const_cast<char*>(d.Bits.data())));
       }},
      {"a gradient",
       [=](TEmfWriter& w, TSequence& pick) {
         const U_RECTL r = box(pick);
         U_TRIVERTEX v[] = {{r.left, r.top, 0xFF00, 0, 0, 0}, {r.right, r.bottom, 0, 0, 0xFF00, 0}};
         uint32_t object[] = {0, 1};
         w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, 1, U_GRADIENT_FILL_RECT_H, v, object));
       }},
      {"a flood fill of a surface",
       [](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMREXTFLOODFILL_set(Pt(pick(96), pick(64)), Rgb(255, 255, 255), U_FLOODFILLSURFACE));
       }},
      {"a wide line",
       [](TEmfWriter& w, TSequence& pick) {
         const uint32_t pen = w.Pen(U_PS_SOLID, 5, Rgb(20, 20, 120));
         w.Select(pen)
             .Add(U_EMRMOVETOEX_set(Pt(pick(96), pick(64))))
             .Add(U_EMRLINETO_set(Pt(pick(96), pick(64))));
         w.Select(U_NULL_PEN).Delete(pen);
       }},
      {"a clip rectangle, later given up",
       [=](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(box(pick)));
         w.Add(U_EMRRECTANGLE_set(box(pick))).Add(U_EMRRESTOREDC_set(-1));
       }},
      {"a clip of several rectangles",
       [=](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSAVEDC_set()).Add(U_EMREXCLUDECLIPRECT_set(box(pick)));
         w.Add(U_EMRRECTANGLE_set(box(pick))).Add(U_EMRRESTOREDC_set(-1));
       }},
      {"a scaled mapping",
       [=](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.75f, 0, 0, 1.25f, 0.3f, -0.6f)))
             .Add(U_EMRRECTANGLE_set(box(pick)));
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0)));
       }},
      {"a turned mapping",
       [=](TEmfWriter& w, TSequence& pick) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.96f, 0.28f, -0.28f, 0.96f, 4, -3)))
             .Add(U_EMRRECTANGLE_set(box(pick)));
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0)));
       }},
  };
}

QImage Played(const std::vector<uint8_t>& bytes, bool direct, int64_t* queued) {
  testing::RectangleFills fills(direct);
  QImage image = Render(bytes);
  if (queued) *queued = fills.Queued;
  return image;
}

// Random files of rectangles, in a few colours, overlapping, some under a pen, each road of drawing
// between them: drawn as the engine draws them, each rectangle through its path fill.
TEST(RectangleQueue, DrawsWhatTheEnginesPathFillsDrawBetweenEveryOtherRoad) {
  const std::vector<TBetween> betweens = Betweens();
  for (size_t kind = 0; kind < betweens.size(); ++kind) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      TSequence pick(seed * 977 + uint32_t(kind));
      TEmfWriter w(96, 64);
      w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0)));
      const uint32_t brushes[] = {w.Brush(U_BS_SOLID, Rgb(200, 30, 30)),
                                  w.Brush(U_BS_SOLID, Rgb(30, 30, 200)),
                                  w.Brush(U_BS_SOLID, Rgb(30, 160, 30))};
      const uint32_t pen = w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0));
      w.Select(U_NULL_PEN);
      for (int step = 0; step < 40; ++step) {
        if (step % 5 == 4) {
          betweens[kind].add(w, pick);
          continue;
        }
        w.Select(brushes[pick(3)]).Select(pick(4) ? U_NULL_PEN : pen);
        const int x = pick(100) - 2, y = pick(68) - 2;
        w.Add(U_EMRRECTANGLE_set(Rc(x, y, x + 1 + pick(pick(2) ? 4 : 60), y + 1 + pick(50))));
        w.Select(U_NULL_PEN);
      }
      const std::vector<uint8_t> bytes = w.Finish();
      int64_t queued = 0;
      const QImage direct = Played(bytes, true, &queued), engine = Played(bytes, false, nullptr);
      ASSERT_FALSE(engine.isNull());
      EXPECT_GT(queued, 0) << betweens[kind].what << ": no rectangle was queued";
      ASSERT_EQ(direct, engine) << "rectangles and " << betweens[kind].what << " (file " << seed
                                << ") are drawn other than the engine draws them";
    }
  }
}

// A page of thin bars: written a band of rows at a time, the queue holds them until its bound,
// and the picture is the engine's.
TEST(RectangleQueue, ThinBarsOverAPageAreTheEngines) {
  TEmfWriter w(600, 400);
  w.Select(U_NULL_PEN);
  const uint32_t brushes[] = {w.Brush(U_BS_SOLID, Rgb(90, 30, 160)), w.Brush(U_BS_SOLID, Rgb(10, 130, 60))};
  for (int i = 0; i < 9000; ++i) {
    const int x = i * 596 / 9000;
    w.Select(brushes[i % 2]).Add(U_EMRRECTANGLE_set(Rc(x, i % 7, x + 1 + i % 3, 400 - i % 5)));
  }
  const std::vector<uint8_t> bytes = w.Finish();
  int64_t queued = 0;
  const QImage direct = Played(bytes, true, &queued), engine = Played(bytes, false, nullptr);
  EXPECT_EQ(queued, 9000);
  EXPECT_EQ(direct, engine);
}

}  // namespace
}  // namespace rv::metatest
