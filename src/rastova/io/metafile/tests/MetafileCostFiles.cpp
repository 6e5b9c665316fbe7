#include "rastova/io/metafile/tests/MetafileCostFiles.h"

#include <cmath>
#include <numbers>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv::metatest {

namespace {

constexpr int32_t kHostileSide = 8000;

int16_t Coord(double v) { return int16_t(std::lround(v)); }

// `n` points alternating between the top and the bottom of the picture, left to right.
std::vector<U_POINT16> Zigzag(int n) {
  std::vector<U_POINT16> points;
  for (int i = 0; i < n; ++i)
    points.push_back(Pt16(Coord(double(i) * (kHostileSide - 1) / (n - 1)), i % 2 ? kHostileSide - 1 : 0));
  return points;
}

std::vector<uint8_t> ZigzagPolygon(int n) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 128, 0))).Select(U_NULL_PEN);
  const std::vector<U_POINT16> points = Zigzag(n);
  w.Add(U_EMRPOLYGON16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  return w.Finish();
}

std::vector<uint8_t> ZigzagPolyline(int n, int32_t pen) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Pen(U_PS_SOLID, pen, Rgb(0, 0, 128)));
  const std::vector<U_POINT16> points = Zigzag(n);
  w.Add(U_EMRPOLYLINE16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  return w.Finish();
}

// Tall rectangles `width` wide side by side, their tops and bottoms staggered, so that most of
// them cross each row.
std::vector<U_RECTL> StaggeredRects(int n, int32_t width) {
  std::vector<U_RECTL> rects;
  const double step = double(kHostileSide - width) / n;
  for (int i = 0; i < n; ++i) {
    const auto x = int32_t(i * step);
    rects.push_back(Rc(x, i % 20 * 50, x + width, kHostileSide - 1 - i % 13 * 40));
  }
  return rects;
}

std::vector<uint8_t> StaggeredPolyPolygon(int n) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(128, 0, 0))).Select(U_NULL_PEN);
  std::vector<uint32_t> counts;
  std::vector<U_POINT16> points;
  for (const U_RECTL& r : StaggeredRects(n, 4)) {
    counts.push_back(4);
    points.insert(points.end(),
                  {Pt16(Coord(r.left), Coord(r.top)), Pt16(Coord(r.right), Coord(r.top)),
                   Pt16(Coord(r.right), Coord(r.bottom)), Pt16(Coord(r.left), Coord(r.bottom))});
  }
  w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                               points.data()));
  return w.Finish();
}

std::vector<uint8_t> StaggeredRegion(int n) {
  TEmfWriter w(kHostileSide, kHostileSide);
  std::vector<U_RECTL> rects = StaggeredRects(n, 2);
  PU_RGNDATA rgn = rgndata_set(
      rgndataheader_set(uint32_t(rects.size()), Rc(0, 0, kHostileSide, kHostileSide)), rects.data());
  w.Add(U_EMRFILLRGN_set(U_RCL_DEF, U_BLACK_BRUSH, rgn));
  std::free(rgn);
  return w.Finish();
}

// Curves each from the top to the bottom of the picture and back, side by side, under a wide pen.
std::vector<uint8_t> TallBeziers(int n, int32_t pen) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Pen(U_PS_SOLID, pen, Rgb(0, 0, 0)));
  std::vector<U_POINT16> points{Pt16(0, 0)};
  for (int i = 0; i < n; ++i) {
    const double x = double(i + 1) * (kHostileSide - 1) / n;
    points.insert(points.end(), {Pt16(Coord(x - 1), kHostileSide - 1), Pt16(Coord(x), kHostileSide - 1),
                                 Pt16(Coord(x), 0)});
  }
  w.Add(U_EMRPOLYBEZIER16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  return w.Finish();
}

// Lines from the top to the bottom of the picture, one figure each, under a wide pen.
std::vector<uint8_t> TallLines(int n, int32_t pen) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Pen(U_PS_SOLID, pen, Rgb(0, 64, 64)));
  std::vector<uint32_t> counts(size_t(n), 2);
  std::vector<U_POINT16> points;
  for (int i = 0; i < n; ++i) {
    const int16_t x = Coord(double(i) * (kHostileSide - 1) / n);
    points.insert(points.end(), {Pt16(x, 0), Pt16(x, kHostileSide - 1)});
  }
  w.Add(
      U_EMRPOLYPOLYLINE16_set(U_RCL_DEF, uint32_t(n), counts.data(), uint32_t(points.size()), points.data()));
  return w.Finish();
}

// Figures over the whole picture: rectangles in plain colours, or ellipses in a hatch over an
// opaque background under a wide pen.
std::vector<uint8_t> PageFigures(int32_t side, int n, bool hatchedEllipses) {
  TEmfWriter w(side, side);
  if (hatchedEllipses) {
    w.Select(w.Pen(U_PS_SOLID, 50, Rgb(0, 0, 255)))
        .Select(w.Brush(U_BS_HATCHED, Rgb(255, 0, 0), U_HS_DIAGCROSS));
  } else {
    w.Select(U_NULL_PEN);
  }
  for (int i = 0; i < n; ++i) {
    if (hatchedEllipses) {
      w.Add(U_EMRELLIPSE_set(Rc(i % 7, i % 5, side - 1, side - 1)));
      continue;
    }
    w.Select(i % 2 ? U_GRAY_BRUSH : U_DKGRAY_BRUSH).Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  }
  return w.Finish();
}

// Rectangles one by one, each a few pixels wide and the picture's height; with `pages`, each
// followed by one over the whole picture.
std::vector<uint8_t> TallRectangles(int n, bool pages) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(90, 30, 160))).Select(U_NULL_PEN);
  for (int i = 0; i < n; ++i) {
    const int32_t x = int32_t(int64_t(i) * (kHostileSide - 4) / n);
    w.Add(U_EMRRECTANGLE_set(Rc(x, 0, x + 3, kHostileSide)));
    if (pages) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kHostileSide, kHostileSide)));
  }
  return w.Finish();
}

// A closed polygon of `n` points around an ellipse.
std::vector<U_POINTL> EllipsePoints(double cx, double cy, double rx, double ry, int n) {
  std::vector<U_POINTL> points;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    points.push_back(
        Pt(int32_t(std::lround(cx + rx * std::cos(a))), int32_t(std::lround(cy - ry * std::sin(a)))));
  }
  return points;
}

// A page-size radial gradient as a drawing program writes one: the page rectangle less the
// outermost ring, then each ring as the pair of its outer and inner outlines (running the same
// way, filled by the alternate rule) in its own colour, under `objects` small figures.
std::vector<uint8_t> RingGradientPage(int32_t width, int32_t height, int rings, int objects) {
  TEmfWriter w(width, height);
  w.Select(U_NULL_PEN);
  const double cx = width * 0.5, cy = height * 0.5, r0 = std::hypot(width, height) * 0.55;
  for (int k = 0; k < rings; ++k) {
    const double outer = r0 * (rings - k) / rings, inner = r0 * (rings - k - 1) / rings;
    std::vector<U_POINTL> points = EllipsePoints(cx, cy, outer, outer, 64);
    if (k == 0) points = {Pt(0, 0), Pt(width, 0), Pt(width, height), Pt(0, height)};
    const std::vector<U_POINTL> hole = EllipsePoints(cx, cy, inner, inner, 64);
    if (k + 1 < rings) points.insert(points.end(), hole.begin(), hole.end());
    const uint32_t counts[] = {k == 0 ? 4u : 64u, 64u};
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(k), uint8_t(255 - k), 200));
    w.Select(brush);
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, k + 1 < rings ? 2 : 1, counts, uint32_t(points.size()),
                               points.data()));
    w.Select(U_WHITE_BRUSH).Delete(brush);
  }
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0))).Select(w.Brush(U_BS_SOLID, Rgb(250, 200, 40)));
  for (int i = 0; i < objects; ++i) {
    const int32_t x = (i * 97) % width, y = (i * 61) % height, s = 10 + i % 40;
    w.Add(i % 2 ? U_EMRELLIPSE_set(Rc(x, y, x + s, y + s)) : U_EMRRECTANGLE_set(Rc(x, y, x + 2 * s, y + s)));
  }
  return w.Finish();
}

// A diagonal gradient as bands: thin parallelograms across the page, each one's box nearly the page.
std::vector<uint8_t> DiagonalBands(int32_t side, int bands) {
  TEmfWriter w(side, side);
  w.Select(U_NULL_PEN);
  const double step = 2.0 * side / bands;
  for (int k = 0; k < bands; ++k) {
    const double a = k * step, b = a + step + 1;
    const U_POINT16 points[] = {
        Pt16(Coord(std::min(a, double(side))), 0), Pt16(Coord(std::min(b, double(side))), 0),
        Pt16(Coord(b - std::min(b, double(side))), side), Pt16(Coord(a - std::min(a, double(side))), side)};
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(k), 100, uint8_t(255 - k)));
    w.Select(brush).Add(U_EMRPOLYGON16_set(U_RCL_DEF, 4, points)).Select(U_WHITE_BRUSH).Delete(brush);
  }
  return w.Finish();
}

}  // namespace

std::vector<TWorkFile> HostileFiles() {
  return {
      {"a polygon of 1000 points alternating top and bottom", kHostileSide, kHostileSide, true, false,
       ZigzagPolygon(1000)},
      {"a polyline of 1000 points alternating top and bottom, 20-pixel pen", kHostileSide, kHostileSide, true,
       false, ZigzagPolyline(1000, 20)},
      {"a polygon of 2000 points alternating top and bottom", kHostileSide, kHostileSide, true, false,
       ZigzagPolygon(2000)},
      {"a poly-polygon of 500 staggered tall thin rectangles", kHostileSide, kHostileSide, true, false,
       StaggeredPolyPolygon(500)},
      {"a region fill of 2000 staggered tall thin rectangles", kHostileSide, kHostileSide, true, false,
       StaggeredRegion(2000)},
      {"6000 curves over the full height, 30-pixel pen", kHostileSide, kHostileSide, true, false,
       TallBeziers(6000, 30)},
      {"4000 lines over the full height in one figure, 20-pixel pen", kHostileSide, kHostileSide, true, false,
       TallLines(4000, 20)},
      {"2500 page-size rectangles", kHostileSide, kHostileSide, true, false,
       PageFigures(kHostileSide, 2500, false)},
      {"4000 tall thin rectangles", kHostileSide, kHostileSide, true, false, TallRectangles(4000, false)},
      {"2000 tall thin rectangles, each followed by a page-size one", kHostileSide, kHostileSide, true, false,
       TallRectangles(2000, true)},
      {"1500 page-size hatched ellipses, 50-pixel pen", kHostileSide, kHostileSide, true, false,
       PageFigures(kHostileSide, 1500, true)},
      {"300 poly-text entries sharing 500 characters of 2000-pixel glyphs", kHostileSide, kHostileSide, true,
       true, SharedPolyText(kHostileSide, 300, 500, 2000, 16, 26)},
      {"2000 poly-text entries sharing 1000 characters of 12-pixel glyphs", kHostileSide, kHostileSide, true,
       true, SharedPolyText(kHostileSide, 2000, 1000, 12, 7, 4)},
  };
}

std::vector<TWorkFile> DrawnFiles() {
  return {
      {"a page-size radial gradient of 230 rings under 200 figures", 1058, 794, false, false,
       RingGradientPage(1058, 794, 230, 200)},
      {"a page-size diagonal gradient of 200 bands", 1000, 1000, false, false, DiagonalBands(1000, 200)},
      {"four page-size rectangles", 1000, 1000, false, false, PageFigures(1000, 4, false)},
  };
}

std::vector<TWorkFile> FullBudgetFiles() {
  const double budget = double(MetafileWorkBudget(kHostileSide, kHostileSide, 0).Work);
  // A page-size rectangle covers the picture; a tall thin one covers a few pixels of each row and
  // costs each row's scan work (a few dozen pixels' worth).
  const int pages = int(budget / (double(kHostileSide) * kHostileSide * 1.01));
  const int tall = int(budget / (double(kHostileSide) * 60));
  return {
      {"page-size rectangles, as many as the budget allows", kHostileSide, kHostileSide, false, false,
       PageFigures(kHostileSide, pages, false)},
      {"tall thin rectangles, as many as the budget allows", kHostileSide, kHostileSide, false, false,
       TallRectangles(tall, false)},
  };
}

}  // namespace rv::metatest
