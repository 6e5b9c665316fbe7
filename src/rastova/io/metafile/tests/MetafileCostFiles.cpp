/*
 * Builds EMF files that make a player do a known kind of heavy work, and gathers them into named
 * lists for cost tests. Each generator creates a fresh writer of the picture's size, selects
 * objects, adds records and returns the bytes from Finish. The exported lists pair each file with
 * a label, its size and two flags. Some lists size their counts against MetafileWorkBudget, so a
 * file lands at or well past the budget. Repeated multiplies a file's drawing records under one
 * header and end record, with the header's counts patched. Objects created for one figure are
 * mostly swapped out for a stock object and deleted before the next figure.
 */
#include "rastova/io/metafile/tests/MetafileCostFiles.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "rastova/io/metafile/RVMetaDC.h"

namespace rv::metatest {

namespace {

// Side of the largest pictures; every coordinate up to 7999 fits in a 16-bit point.
constexpr int32_t kHostileSide = 8000;

// Rounds to the nearest whole number, halves away from zero, and narrows to 16 bits.
int16_t Coord(double v) { return int16_t(std::lround(v)); }

// `n` points alternating between the top and the bottom of the picture, left to right.
std::vector<U_POINT16> Zigzag(int n) {
  // x is spread evenly from 0 to 7999 over the n points, and y alternates between 0 and 7999.
  // Example n = 3: (0,0), (4000,7999), (7999,0).
  std::vector<U_POINT16> points;
  for (int i = 0; i < n; ++i)
    points.push_back(Pt16(Coord(double(i) * (kHostileSide - 1) / (n - 1)), i % 2 ? kHostileSide - 1 : 0));
  return points;
}

// Every zigzag edge but the closing one runs the full height, so each row of the fill crosses
// about n edges.
std::vector<uint8_t> ZigzagPolygon(int n) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 128, 0))).Select(U_NULL_PEN);
  const std::vector<U_POINT16> points = Zigzag(n);
  w.Add(U_EMRPOLYGON16_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  return w.Finish();
}

// The same zigzag as an open polyline under a solid pen `pen` units wide.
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
  // step spreads the left edges so the last rectangle ends by kHostileSide. Tops cycle through
  // 0..950 in steps of 50 and bottoms through 7999..7519 in steps of 40, so rows 950 to 7519 cross
  // every rectangle. Example i = 21: top 50, bottom 7679.
  const double step = double(kHostileSide - width) / n;
  for (int i = 0; i < n; ++i) {
    const auto x = int32_t(i * step);
    rects.push_back(Rc(x, i % 20 * 50, x + width, kHostileSide - 1 - i % 13 * 40));
  }
  return rects;
}

// The rectangles, 4 wide, become four-point figures of one poly-polygon record in 16-bit points.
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

// Rectangles 2 wide as region data, filled with the stock black brush named by index in the
// FILLRGN record; the region data is freed after the record is made.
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

// Rectangles one by one, each `width` pixels wide and the picture's height, with no pen (or, `pen`,
// the black one); with `pages`, each followed by one over the whole picture.
std::vector<uint8_t> TallRectangles(int n, bool pages, int32_t width = 3, bool pen = false) {
  TEmfWriter w(kHostileSide, kHostileSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(90, 30, 160))).Select(pen ? U_BLACK_PEN : U_NULL_PEN);
  for (int i = 0; i < n; ++i) {
    const int32_t x = int32_t(int64_t(i) * (kHostileSide - 4) / n);
    w.Add(U_EMRRECTANGLE_set(Rc(x, 0, x + width, kHostileSide)));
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
    // Only the first count is used when the last ring is written as a single polygon.
    const uint32_t counts[] = {k == 0 ? 4u : 64u, 64u};
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(k), uint8_t(255 - k), 200));
    w.Select(brush);
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, k + 1 < rings ? 2 : 1, counts, uint32_t(points.size()),
                               points.data()));
    // The stock white brush is selected before the ring's brush is deleted, so the deleted object
    // is never the current one.
    w.Select(U_WHITE_BRUSH).Delete(brush);
  }
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0))).Select(w.Brush(U_BS_SOLID, Rgb(250, 200, 40)));
  for (int i = 0; i < objects; ++i) {
    // Positions step by 97 and 61 modulo the page size, and sizes run 10..49; odd i draws an s by
    // s ellipse, even i a 2s by s rectangle.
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
    // b lies one unit past the next band's start, so neighbouring bands overlap by one unit.
    const double a = k * step, b = a + step + 1;
    const U_POINT16 points[] = {
        Pt16(Coord(std::min(a, double(side))), 0), Pt16(Coord(std::min(b, double(side))), 0),
        Pt16(Coord(b - std::min(b, double(side))), side), Pt16(Coord(a - std::min(a, double(side))), side)};
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(k), 100, uint8_t(255 - k)));
    w.Select(brush).Add(U_EMRPOLYGON16_set(U_RCL_DEF, 4, points)).Select(U_WHITE_BRUSH).Delete(brush);
  }
  return w.Finish();
}

// A geometric pen: solid with round ends and joins, or dashed with flat ends.
uint32_t GeometricPen(TEmfWriter& w, int32_t width, bool dashed) {
  uint32_t index = 0;
  const uint32_t style = U_PS_GEOMETRIC |
                         (dashed ? U_PS_DASH | U_PS_ENDCAP_FLAT : U_PS_SOLID | U_PS_ENDCAP_ROUND) |
                         U_PS_JOIN_ROUND;
  PU_EXTLOGPEN pen = extlogpen_set(style, uint32_t(width), U_BS_SOLID, Rgb(0, 0, 160), 0, 0, nullptr);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, pen));
  std::free(pen);
  return index;
}

// A bitmap header and colour table (a grey ramp for up to 8 bits).
std::vector<uint8_t> BitmapInfo(int32_t width, int32_t height, uint16_t bitCount, uint32_t compression,
                                uint32_t imageBytes) {
  // A colour table of 2^bitCount entries for 8 bits or fewer, and none above. The ramp gives 0 and
  // 255 for one bit. max guards a division by zero when there is a single entry.
  const uint32_t colours = bitCount <= 8 ? 1u << bitCount : 0;
  // 40 is the size of the bitmap info header, followed by 4 bytes per colour; the fourth byte of
  // each entry stays 0.
  std::vector<uint8_t> info(40 + 4 * colours, 0);
  U_BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bitCount;
  h.biCompression = compression;
  h.biSizeImage = imageBytes;
  h.biClrUsed = colours;
  std::memcpy(info.data(), &h, 40);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t v = uint8_t(i * 255 / std::max(colours - 1, 1u));
    info[40 + 4 * i] = info[41 + 4 * i] = info[42 + 4 * i] = v;
  }
  return info;
}

// `times` copies of the records of one file (between its header and its end), in one file.
std::vector<uint8_t> Repeated(const std::vector<uint8_t>& file, int times) {
  // The header record's size is read at offset 4, then records are walked from there until the
  // end-of-file record, a size below 8, or too few bytes left for a record head.
  uint32_t headerSize = 0, type = 0, size = 0;
  std::memcpy(&headerSize, file.data() + 4, 4);
  size_t end = headerSize;
  while (end + 8 <= file.size()) {
    std::memcpy(&type, file.data() + end, 4);
    std::memcpy(&size, file.data() + end + 4, 4);
    if (type == U_EMR_EOF || size < 8) break;
    end += size;
  }
  // The output is the header, then `times` copies of the drawing records, then the end record and
  // anything after it.
  std::vector<uint8_t> out(file.begin(), file.begin() + headerSize);
  for (int i = 0; i < times; ++i) out.insert(out.end(), file.begin() + headerSize, file.begin() + long(end));
  out.insert(out.end(), file.begin() + long(end), file.end());
  // The header's byte and record counts.
  const uint32_t bytes = uint32_t(out.size());
  // Example: a header, 3 drawing records and an end record give 5 records; repeated 10 times, that
  // is 3 * 10 + 2 = 32.
  uint32_t records = 0;
  std::memcpy(&records, file.data() + 52, 4);
  records = (records - 2) * uint32_t(times) + 2;  // less the header and the end, repeated
  std::memcpy(out.data() + 48, &bytes, 4);
  std::memcpy(out.data() + 52, &records, 4);
  return out;
}

std::vector<uint8_t> GradientRect(int32_t side, bool triangles) {
  TEmfWriter w(side, side);
  // The four corners carry 16-bit colour channels. The rectangle mode spans vertices 0 and 3,
  // top-left to bottom-right; the triangle mode splits the square into 0-1-2 and 1-3-2.
  std::vector<U_TRIVERTEX> v = {{0, 0, 0xFF00, 0x2000, 0, 0},
                                {side, 0, 0, 0xFF00, 0x4000, 0},
                                {0, side, 0x1000, 0, 0xFF00, 0},
                                {side, side, 0x8000, 0x8000, 0x8000, 0}};
  std::vector<uint32_t> objects =
      triangles ? std::vector<uint32_t>{0, 1, 2, 1, 3, 2} : std::vector<uint32_t>{0, 3};
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, uint32_t(v.size()), triangles ? 2 : 1,
                              triangles ? U_GRADIENT_FILL_TRIANGLE : U_GRADIENT_FILL_RECT_H, v.data(),
                              objects.data()));
  return w.Finish();
}

}  // namespace

// Lines one pixel wide across the picture, as drawings of many strokes hold them.
std::vector<uint8_t> CrossingLines(int32_t side, int count) {
  // Line i runs from (0, i % side) to (side - 1, side - 1 - i % side), so all lines pass near the
  // centre and the set repeats after side lines.
  TEmfWriter w(side, side);
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0)));
  for (int i = 0; i < count; ++i) {
    w.Add(U_EMRMOVETOEX_set(Pt(0, i % side)));
    w.Add(U_EMRLINETO_set(Pt(side - 1, side - 1 - i % side)));
  }
  return w.Finish();
}

namespace {

// `count` strips the picture's height (or, `across`, its width), evenly spaced, each a quarter of
// their spacing wide.
std::vector<U_RECTL> Strips(int32_t side, int count, bool across) {
  std::vector<U_RECTL> rects;
  // Strip width is side / (4 * count), but at least 1. Example side 8000: 2000 strips are 1 wide
  // every 4 pixels, and 400 strips are 5 wide every 20.
  const int32_t wide = std::max<int32_t>(1, side / (4 * count));
  for (int i = 0; i < count; ++i) {
    const auto at = int32_t(int64_t(i) * side / count);
    rects.push_back(across ? Rc(0, at, side, at + wide) : Rc(at, 0, at + wide, side));
  }
  return rects;
}

// Fills the whole page with a green brush and no pen, so whatever clip is set shows as the painted
// area.
void FillPage(TEmfWriter& w, int32_t side) {
  w.Select(w.Brush(U_BS_SOLID, Rgb(30, 120, 60))).Select(U_NULL_PEN);
  w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
}

}  // namespace

// The vertical strips replace the clip, and the horizontal strips are combined with them by mode;
// U_RGN_AND leaves a grid of small squares where they cross.
std::vector<uint8_t> ClipGrid(int32_t side, int strips, uint32_t mode) {
  TEmfWriter w(side, side);
  w.Add(ClipRegion(Strips(side, strips, false), U_RGN_COPY))
      .Add(ClipRegion(Strips(side, strips, true), mode));
  FillPage(w, side);
  return w.Finish();
}

std::vector<uint8_t> ZigzagAndTriangles(int32_t side, int vertices, int triangles) {
  TEmfWriter w(side, side);
  AddClipPath(w, Zigzag(vertices, side, side));
  std::vector<uint32_t> counts(size_t(triangles), 3);
  std::vector<U_POINT16> points;
  // Each triangle is 4 rows tall at the left and narrows to a point at the right edge; triangles
  // step down the page every (side - 4) / triangles rows.
  for (int i = 0; i < triangles; ++i) {
    const int16_t y = Coord(double(i) * (side - 4) / triangles);
    points.insert(points.end(), {Pt16(0, y), Pt16(Coord(side - 1), int16_t(y + 2)), Pt16(0, int16_t(y + 4))});
  }
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, uint32_t(triangles), counts.data(), uint32_t(points.size()),
                               points.data()));
  // The triangles, built as a path and not drawn, are combined with the zigzag clip by U_RGN_AND
  // before the page is filled.
  w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(U_RGN_AND));
  FillPage(w, side);
  return w.Finish();
}

std::vector<uint8_t> ClipSetAgain(int32_t side, const std::vector<U_RECTL>& rects, int sets) {
  TEmfWriter w(side, side);
  w.Add(ClipRegion(rects)).Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(90, 0, 0)));
  // Each round saves, narrows the clip to one pixel, draws, restores the full region and draws
  // again, so the clip is set anew twice per round.
  for (int i = 0; i < sets; ++i) {
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 1, 1)));
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 2, 2))).Add(U_EMRRESTOREDC_set(-1));
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 2, 2)));
  }
  return w.Finish();
}

// The world scale of 1/8 makes kUnit units one pixel. Each figure is 2 units (a quarter pixel)
// wide. Figure i sits on row 20 + i % rows, and each time the rows wrap the column moves 3 pixels.
// Example side 8000: rows is 7960, and figure 7960 starts column 23.
std::vector<uint8_t> TinyFiguresClipSetAgain(int32_t side, int figures, int draws, bool across) {
  constexpr int32_t kUnit = 8;
  TEmfWriter w(side, side);
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1.0f / kUnit, 0, 0, 1.0f / kUnit, 0, 0)));
  const int32_t rows = side - 40;
  std::vector<U_POINTL> corners;
  std::vector<uint32_t> counts;
  for (int i = 0; i < figures; ++i) {
    // A figure a row down the picture, then again a column further on.
    const int32_t x = (20 + i / rows * 3 % (side - 40)) * kUnit, y = (20 + i % rows) * kUnit;
    // From 5/8 to 7/8 down a row (between the centres of two rows), or from 2/8 to 6/8 (across one).
    const int32_t top = y + (across ? 2 : 5), bottom = top + (across ? 4 : 2);
    corners.insert(corners.end(), {Pt(x, top), Pt(x + 2, top), Pt(x + 2, bottom), Pt(x, bottom)});
    counts.push_back(4);
  }
  w.Add(U_EMRBEGINPATH_set());
  // In 16-bit points where they fit, as drawing programs write them (the record's bytes buy less).
  if (int64_t(side) * kUnit <= INT16_MAX) {
    std::vector<U_POINT16> points;
    for (const U_POINTL& p : corners) points.push_back(Pt16(int16_t(p.x), int16_t(p.y)));
    w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                                 points.data()));
  } else {
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(corners.size()),
                               corners.data()));
  }
  w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY));
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0)));
  const U_RECTL dot = Rc(0, 0, 2 * kUnit, 2 * kUnit);
  for (int i = 0; i < draws; ++i) {
    // Each round saves, clips to the top half of the picture in units, draws the 2-pixel dot,
    // restores the path clip and draws the dot again.
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, side * kUnit, side * kUnit / 2)));
    w.Add(U_EMRRECTANGLE_set(dot)).Add(U_EMRRESTOREDC_set(-1)).Add(U_EMRRECTANGLE_set(dot));
  }
  return w.Finish();
}

std::vector<uint8_t> RowClipsSetAgain(int32_t side, int rows, int sets) {
  std::vector<U_RECTL> rects;
  // Row i is one pixel high at y = 2i; its left edge alternates between 0 and 2, and its right
  // edge between side, side - 1 and side - 2.
  for (int i = 0; i < rows; ++i) rects.push_back(Rc(i % 2 * 2, 2 * i, side - i % 3, 2 * i + 1));
  return ClipSetAgain(side, rects, sets);
}

std::vector<uint8_t> FontsMadeAnew(int32_t side, int count, const std::string& text, int32_t firstHeight,
                                   int32_t step) {
  TEmfWriter w(side, side);
  w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  for (int i = 0; i < count; ++i) {
    // A new font is made for each text with a growing height; the stock device font is selected
    // before it is deleted. max(..., 1) keeps the positions' modulo from dividing by zero on small
    // pictures.
    const uint32_t font = w.Font(-(firstHeight + i * step), "Liberation Sans");
    w.Select(font).Add(TextW(i * 37 % std::max(side - 200, 1), i * 53 % std::max(side - 100, 1), text));
    w.Select(U_DEVICE_DEFAULT_FONT).Delete(font);
  }
  return w.Finish();
}

std::vector<uint8_t> StretchedPictures(int32_t side, int strips, int count, int32_t source, bool blend,
                                       int32_t sourceHeight) {
  // sourceHeight of 0 or below gives a square source.
  const int32_t high = sourceHeight > 0 ? sourceHeight : source;
  std::vector<uint32_t> colours;
  // Each pixel's colour is its index times a fixed constant, kept to the low 24 bits.
  for (int32_t i = 0; i < source * high; ++i) colours.push_back(uint32_t(i * 2654435761u) & 0xFFFFFF);
  const TDib dib(source, high, colours);
  TEmfWriter w(side, side);
  if (strips > 0) w.Add(ClipRegion(Strips(side, strips, false)));
  // Every record stretches the whole source over the whole page; the blend variant uses a source
  // constant alpha of 128, half opacity.
  for (int i = 0; i < count; ++i) {
    char* bits = const_cast<char*>(dib.Bits.data());
    const auto size = uint32_t(dib.Bits.size());
    if (blend)
      w.Add(U_EMRALPHABLEND_set(U_RCL_DEF, Pt(0, 0), Pt(side, side), Pt(0, 0), Pt(source, high),
                                Xf(1, 0, 0, 1, 0, 0), Rgb(0, 0, 0), U_DIB_RGB_COLORS, U_BLEND{0, 0, 128, 0},
                                dib.Info, size, bits));
    else
      w.Add(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(0, 0), Pt(side, side), Pt(0, 0), Pt(source, high),
                                   U_DIB_RGB_COLORS, U_SRCCOPY, dib.Info, size, bits));
  }
  return w.Finish();
}

std::vector<uint8_t> ClipsApart(int32_t side, int vertices, int rects) {
  // A clip path of a zigzag over the left half, then small rectangles in the right half taken out.
  TEmfWriter w(side, side);
  AddClipPath(w, Zigzag(vertices, side / 2, side));
  for (int i = 0; i < rects; ++i) {
    // Each 2 by 2 square lies in the right half, 10 pixels in from the middle and from the edge,
    // and U_RGN_DIFF takes it out of the clip.
    const int32_t x = side / 2 + 10 + int32_t(int64_t(i) * 37 % (side / 2 - 20)),
                  y = int32_t(int64_t(i) * 53 % (side - 4));
    w.Add(ClipRegion({Rc(x, y, x + 2, y + 2)}, U_RGN_DIFF));
  }
  FillPage(w, side);
  return w.Finish();
}

std::vector<uint8_t> SavedPaths(int32_t side, int points, int saves) {
  TEmfWriter w(side, side);
  w.Add(U_EMRBEGINPATH_set()).Add(U_EMRMOVETOEX_set(Pt(0, 0)));
  std::vector<U_POINT16> line;
  // The polyline alternates between heights side / 2 and side / 4 while x steps one pixel,
  // wrapping at side.
  for (int i = 0; i < points; ++i) line.push_back(Pt16(Coord(i % side), Coord(i % 2 ? side / 2 : side / 4)));
  w.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, uint32_t(line.size()), line.data()));
  // Each save happens with the path still open and is never restored, so `saves` states pile up,
  // each followed by one more line of the path.
  for (int i = 0; i < saves; ++i) w.Add(U_EMRSAVEDC_set()).Add(U_EMRLINETO_set(Pt(i % side, side / 3)));
  w.Add(U_EMRENDPATH_set());
  w.Select(w.Brush(U_BS_SOLID, Rgb(90, 0, 90))).Add(U_EMRFILLPATH_set(U_RCL_DEF));
  return w.Finish();
}

std::vector<uint8_t> DashedLines(int32_t side, int count, int32_t pen, uint32_t dash, bool down) {
  TEmfWriter w(side, side);
  uint32_t index = 0;
  // One user-style entry for the dash and one for the gap, both `dash` units long.
  uint32_t pattern[] = {dash, dash};
  PU_EXTLOGPEN logpen = extlogpen_set(
      U_PS_GEOMETRIC | U_PS_USERSTYLE | (down ? U_PS_ENDCAP_FLAT : U_PS_ENDCAP_ROUND) | U_PS_JOIN_ROUND,
      uint32_t(pen), U_BS_SOLID, Rgb(0, 0, 160), 0, 2, pattern);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
  std::free(logpen);
  w.Select(index);
  for (int i = 0; i < count; ++i) {
    // Lines sit at the centres of count equal slots. Example side 2000, count 20: at 50, 150, ...,
    // 1950.
    const auto at = int32_t(int64_t(i) * side / count + side / (2 * count));
    if (down)
      w.Add(U_EMRMOVETOEX_set(Pt(at, 0))).Add(U_EMRLINETO_set(Pt(at, side - 1)));
    else
      w.Add(U_EMRMOVETOEX_set(Pt(0, at))).Add(U_EMRLINETO_set(Pt(side - 1, at)));
  }
  return w.Finish();
}

std::vector<uint8_t> MitredZigzag(int32_t side, int points, int32_t amplitude, int32_t pen, uint32_t limit) {
  TEmfWriter w(side, side);
  uint32_t index = 0;
  PU_EXTLOGPEN logpen = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER,
                                      uint32_t(pen), U_BS_SOLID, Rgb(0, 120, 0), 0, 0, nullptr);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
  std::free(logpen);
  w.Select(index);
  // The miter limit is set after the pen is selected and applies to every join of the polyline.
  w.Add(U_EMRSETMITERLIMIT_set(limit));
  std::vector<U_POINT16> zig;
  for (int i = 0; i < points; ++i)
    zig.push_back(Pt16(Coord(side / 4 + i % (side / 2)), Coord(side / 2 + (i % 2 ? amplitude : -amplitude))));
  w.Add(U_EMRPOLYLINE16_set(U_RCL_DEF, uint32_t(zig.size()), zig.data()));
  return w.Finish();
}

std::vector<uint8_t> WidenedLine(int32_t side, int widenings, bool dashed, bool fill) {
  TEmfWriter w(side, side);
  w.Select(GeometricPen(w, 20, dashed)).Select(w.Brush(U_BS_SOLID, Rgb(200, 80, 0)));
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRMOVETOEX_set(Pt(side / 10, side / 2)));
  w.Add(U_EMRLINETO_set(Pt(side - side / 10, side / 2)));
  w.Add(U_EMRENDPATH_set());
  // Each widening outlines the previous path again with the 20-unit pen, so the path's outline
  // grows with every pass.
  for (int i = 0; i < widenings; ++i) w.Add(U_EMRWIDENPATH_set());
  // ABORTPATH discards the widened path without drawing it, leaving only the work of widening.
  w.Add(fill ? U_EMRFILLPATH_set(U_RCL_DEF) : U_EMRABORTPATH_set());
  return w.Finish();
}

std::vector<uint8_t> ClipCombines(int32_t side, int vertices, int excludes, uint32_t mode) {
  TEmfWriter w(side, side);
  AddClipPath(w, Zigzag(vertices, side, side));
  for (int i = 0; i < excludes; ++i) {
    const int32_t x = int32_t(int64_t(i) * 37 % (side - 4)), y = int32_t(int64_t(i) * 53 % (side - 4));
    if (mode == U_RGN_DIFF)
      w.Add(U_EMREXCLUDECLIPRECT_set(Rc(x, y, x + 2, y + 2)));
    else
      w.Add(ClipRegion({Rc(x, y, x + 2, y + 2)}, mode));
  }
  w.Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0))).Select(U_NULL_PEN);
  w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

std::vector<uint8_t> Bitmaps(int32_t side, int count, int32_t bitmapSide, uint32_t compression,
                             uint16_t bitCount, int32_t dest) {
  std::vector<char> px;
  if (compression == U_BI_RLE8 || compression == U_BI_RLE4) {
    px = {char(4), char(0x21), 0, 1};  // a run of four pixels, then the end of the bitmap
  } else {
    // Rows are padded to 4 bytes: 1000 pixels at 24 bits take (24000 + 31) / 32 * 4 = 3000 bytes,
    // and at 1 bit 128 bytes.
    const int64_t row = (int64_t(bitmapSide) * bitCount + 31) / 32 * 4;
    px.resize(size_t(row * bitmapSide));
    for (size_t i = 0; i < px.size(); ++i) px[i] = char(i * 7 % 251);
  }
  std::vector<uint8_t> info = BitmapInfo(bitmapSide, bitmapSide, bitCount, compression, uint32_t(px.size()));
  TEmfWriter w(side, side);
  for (int i = 0; i < count; ++i) {
    // The destination's corner is i * dest modulo side - dest, but at least 1, so with dest = side
    // every bitmap lands at (0,0).
    const int32_t x = int32_t(int64_t(i) * dest % std::max(side - dest, 1));
    w.Add(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(x, x), Pt(dest, dest), Pt(0, 0), Pt(bitmapSide, bitmapSide),
                                 U_DIB_RGB_COLORS, U_SRCCOPY, reinterpret_cast<PU_BITMAPINFO>(info.data()),
                                 uint32_t(px.size()), px.data()));
  }
  return w.Finish();
}

std::vector<uint8_t> FloodFills(int32_t side, int count) {
  TEmfWriter w(side, side);
  for (int i = 0; i < count; ++i) {
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(i % 2 ? 40 : 200), uint8_t(i), 90));
    // The fill spreads from the centre until it meets the colour Rgb(1,2,3); nothing is drawn in
    // that colour, so the fill can reach the picture's edges.
    w.Select(brush).Add(U_EMREXTFLOODFILL_set(Pt(side / 2, side / 2), Rgb(1, 2, 3), U_FLOODFILLBORDER));
    w.Select(U_WHITE_BRUSH).Delete(brush);
  }
  return w.Finish();
}

namespace {

// Page-size rectangles under a clip: a region of many staggered rectangles, or a zigzag path.
std::vector<uint8_t> ClippedPages(int32_t side, int pages, bool path) {
  TEmfWriter w(side, side);
  if (path)
    AddClipPath(w, metatest::Zigzag(60, side, side));
  else
    w.Add(ClipRegion(Staggered(100, side / 3, 7, side)));
  w.Select(U_NULL_PEN);
  for (int i = 0; i < pages; ++i)
    w.Select(i % 2 ? U_GRAY_BRUSH : U_DKGRAY_BRUSH).Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// `count` clip rectangles over the page under a turned world, each made a region of a band a row
// and then given up.
std::vector<uint8_t> TurnedClips(int32_t side, int count) {
  TEmfWriter w(side, side);
  // Each round saves, sets a turned world shifted by (side / 2, -side / 4), intersects the page
  // rectangle in that world and restores; nothing is drawn.
  for (int i = 0; i < count; ++i) {
    w.Add(U_EMRSAVEDC_set());
    w.Add(U_EMRSETWORLDTRANSFORM_set(
        Xf(0.8660254f, 0.5f, -0.5f, 0.8660254f, float(side) / 2, -float(side) / 4)));
    w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, side, side)));
    w.Add(U_EMRRESTOREDC_set(-1));
  }
  return w.Finish();
}

}  // namespace

std::vector<uint8_t> CurvesReachingOut(int32_t side, int curves, int selects) {
  TEmfWriter w(side, side);
  constexpr int32_t kFar = 1000000;
  w.Add(U_EMRBEGINPATH_set()).Add(U_EMRMOVETOEX_set(Pt(side / 4, 2)));
  std::vector<U_POINTL> points;
  for (int i = 0; i < curves; ++i) {
    // The curves' end points step along y = 2 from side / 4 to 3 * side / 4, and both control
    // points of each curve lie a million units above and to either side.
    const auto x = int32_t(side / 4 + int64_t(i + 1) * (side / 2) / curves);
    points.push_back(Pt(x - kFar, -kFar));
    points.push_back(Pt(x + kFar, -kFar));
    points.push_back(Pt(x, 2));
  }
  w.Add(U_EMRPOLYBEZIERTO_set(U_RCL_DEF, uint32_t(points.size()), points.data()));
  w.Add(U_EMRENDPATH_set());
  // Each round selects the curve path as the clip between a save and a restore; nothing is drawn.
  for (int i = 0; i < selects; ++i)
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRSELECTCLIPPATH_set(U_RGN_COPY)).Add(U_EMRRESTOREDC_set(-1));
  return w.Finish();
}

std::vector<uint8_t> LayeredPage(int layers, bool wavy) {
  TEmfWriter w(kPageWidth, kPageHeight);
  // A dark page, then the layers one on another, each with a brush (and a pen) of its own.
  const U_POINTL page[] = {Pt(0, 0), Pt(kPageWidth, 0), Pt(kPageWidth, kPageHeight), Pt(0, kPageHeight)};
  // Fills one page-covering figure with a new brush. In the edged variant it also creates a
  // 13-wide miter pen with limit 4 and strokes the figure. The created objects are swapped for
  // stock ones before deletion.
  auto layer = [&](U_COLORREF colour, bool edged, int seed) {
    const uint32_t brush = w.Brush(U_BS_SOLID, colour);
    w.Select(brush);
    uint32_t pen = 0;
    if (edged) {
      PU_EXTLOGPEN logpen = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER,
                                          13, U_BS_SOLID, Rgb(0, 0, 0), 0, 0, nullptr);
      w.Add(extcreatepen_set(&pen, w.Handles(), nullptr, 0, nullptr, logpen));
      std::free(logpen);
      w.Select(pen).Add(U_EMRSETMITERLIMIT_set(4));
    }
    w.Add(U_EMRBEGINPATH_set());
    if (!edged) {
      w.Add(U_EMRMOVETOEX_set(page[0]));
      for (int i = 1; i < 4; ++i) w.Add(U_EMRLINETO_set(page[i]));
    } else {
      // Up the left side, along the top in 40 waves and down the right side in 40 more (in one
      // record, so that the file stays within the budget's first share of bytes).
      w.Add(U_EMRMOVETOEX_set(Pt(0, kPageHeight)));
      // The top wave swings 108 pixels either side of y = 135, and the right wave 108 either side
      // of 135 in from the right edge; seed shifts their phase per layer.
      const auto top = [&](int k) { return 135 + 108 * std::sin(k * 0.9 + seed); };
      const auto right = [&](int k) { return kPageWidth - 135 - 108 * std::sin(k * 0.7 + seed); };
      w.Add(U_EMRLINETO_set(Pt(0, int32_t(top(0)))));
      std::vector<U_POINT16> curves;
      for (int k = 1; k <= 40; ++k) {
        const double x = double(kPageWidth) * k / 40, y = top(k);
        // Both control points sit 160 pixels above the wave point, so each top curve bulges upward
        // before reaching it.
        curves.insert(curves.end(),
                      {Pt16(Coord(x - kPageWidth / 60.0), Coord(y - 160)),
                       Pt16(Coord(x - kPageWidth / 120.0), Coord(y - 160)), Pt16(Coord(x), Coord(y))});
      }
      for (int k = 1; k <= 40; ++k) {
        const double x = right(k), y = double(kPageHeight) * k / 40;
        curves.insert(curves.end(),
                      {Pt16(Coord(x + 160), Coord(y - kPageHeight / 60.0)),
                       Pt16(Coord(x + 160), Coord(y - kPageHeight / 120.0)), Pt16(Coord(x), Coord(y))});
      }
      w.Add(U_EMRPOLYBEZIERTO16_set(U_RCL_DEF, uint32_t(curves.size()), curves.data()));
    }
    // CLOSEFIGURE joins the last right-side point back to the start at (0, kPageHeight).
    w.Add(U_EMRCLOSEFIGURE_set()).Add(U_EMRENDPATH_set());
    w.Add(edged ? U_EMRSTROKEANDFILLPATH_set(U_RCL_DEF) : U_EMRFILLPATH_set(U_RCL_DEF));
    w.Select(U_WHITE_BRUSH).Delete(brush);
    if (edged) w.Select(U_BLACK_PEN).Delete(pen);
  };
  // The null pen holds for the base layer; each edged layer selects its own pen and then the stock
  // black pen.
  w.Select(U_NULL_PEN);
  layer(Rgb(16, 32, 48), false, 0);
  for (int i = 0; i < layers; ++i)
    layer(Rgb(uint8_t(i * 53), uint8_t(i * 97), uint8_t(255 - i * 31)), wavy, i);
  return w.Finish();
}

std::vector<TWorkFile> LayeredPages() {
  return {
      {"A4: 100 page-size rectangles", kPageWidth, kPageHeight, false, false, LayeredPage(100, false)},
      {"A4: 100 page-size paths of curved edges under a thin pen", kPageWidth, kPageHeight, false, false,
       LayeredPage(100, true)},
  };
}

namespace {

// `count` page-size rectangles filled with a pattern brush of a tile `tile` pixels on a side: of
// colour, or (`mono`) a monochrome one in the text and background colours.
std::vector<uint8_t> PatternPages(int32_t side, int count, int32_t tile, bool mono) {
  TEmfWriter w(side, side);
  std::vector<uint32_t> colors(size_t(tile) * size_t(tile));
  for (int32_t y = 0; y < tile; ++y)
    for (int32_t x = 0; x < tile; ++x)
      colors[size_t(y) * size_t(tile) + size_t(x)] = mono          ? uint32_t((x ^ y) & 1)
                                                     : (x + y) % 3 ? 0xFF0000
                                                                   : 0x00FF00;
  uint32_t brush = 0;
  if (mono) {
    const TDib dib(tile, tile, colors, 1);
    w.Add(createmonobrush_set(&brush, w.Handles(), U_DIB_RGB_COLORS, dib.Info, uint32_t(dib.Bits.size()),
                              dib.Bits.data()));
  } else {
    brush = w.PatternBrush(tile, tile, colors);
  }
  w.Select(U_NULL_PEN).Select(brush);
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// `count` page-size fills under a raster operation: block transfers of the brush inverting the
// picture (PATINVERT), or (not `blits`) rectangles drawn XOR.
std::vector<uint8_t> RopPages(int32_t side, int count, bool blits) {
  TEmfWriter w(side, side);
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(200, 40, 90)));
  if (!blits) w.Add(U_EMRSETROP2_set(U_R2_XORPEN));
  const U_XFORM identity{1, 0, 0, 1, 0, 0};
  for (int i = 0; i < count; ++i) {
    // The block transfer passes no source bitmap; PATINVERT combines only the brush with the
    // picture.
    if (blits)
      w.Add(U_EMRBITBLT_set(Rc(0, 0, side, side), Pt(0, 0), Pt(side, side), Pt(0, 0), identity, Rgb(0, 0, 0),
                            0, U_PATINVERT, nullptr, 0, nullptr));
    else
      w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  }
  return w.Finish();
}

}  // namespace

std::vector<uint8_t> BandedFills(int32_t side, int points, int count) {
  TEmfWriter w(side, side);
  std::vector<U_POINT16> zigzag;
  // Points run from x just past 0 to side - 1 and alternate between y 11 and 10; the move to
  // (0,10) supplies the first point, so the figure is one pixel high with `points` vertices.
  for (int i = 1; i < points; ++i)
    zigzag.push_back(Pt16(int16_t(int64_t(i) * (side - 1) / (points - 1)), int16_t(i % 2 ? 11 : 10)));
  w.Add(U_EMRBEGINPATH_set()).Add(U_EMRMOVETOEX_set(Pt(0, 10)));
  w.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, uint32_t(zigzag.size()), zigzag.data()));
  w.Add(U_EMRCLOSEFIGURE_set()).Add(U_EMRENDPATH_set());
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 60, 120)));
  for (int i = 0; i < count; ++i)
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRFILLPATH_set(U_RCL_DEF)).Add(U_EMRRESTOREDC_set(-1));
  return w.Finish();
}

std::vector<uint8_t> BandSlivers(int32_t side, int points, int slivers, int count) {
  constexpr int32_t kUnit = 8;
  TEmfWriter w(side, side);
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1.0f / kUnit, 0, 0, 1.0f / kUnit, 0, 0)));
  // x maps i of `of` across the width in eighths of a pixel; (side - 1) * 8 fits in 16 bits for
  // sides up to 4096.
  const auto x = [&](int64_t i, int64_t of) { return int16_t(i * (side - 1) * kUnit / of); };
  std::vector<U_POINT16> zigzag;
  for (int i = 1; i < points; ++i)
    zigzag.push_back(Pt16(x(i, points - 1), int16_t(i % 2 ? 11 * kUnit : 10 * kUnit)));
  std::vector<U_POINT16> corners;
  std::vector<uint32_t> counts;
  for (int i = 0; i < slivers; ++i) {
    // From 5/8 to 7/8 down a row: between the centres of two rows.
    const auto top = int16_t((20 + i % (side - 40)) * kUnit + 5), bottom = int16_t(top + 2);
    // Each sliver spans the full width and is 2 units (a quarter pixel) high; it is added to the
    // same path as the zigzag, so both are filled together.
    corners.insert(corners.end(), {Pt16(0, top), Pt16(x(1, 1), top), Pt16(x(1, 1), bottom), Pt16(0, bottom)});
    counts.push_back(4);
  }
  w.Add(U_EMRBEGINPATH_set()).Add(U_EMRMOVETOEX_set(Pt(0, 10 * kUnit)));
  w.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, uint32_t(zigzag.size()), zigzag.data())).Add(U_EMRCLOSEFIGURE_set());
  if (slivers > 0)
    w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(corners.size()),
                                 corners.data()));
  w.Add(U_EMRENDPATH_set());
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 60, 120)));
  for (int i = 0; i < count; ++i)
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRFILLPATH_set(U_RCL_DEF)).Add(U_EMRRESTOREDC_set(-1));
  return w.Finish();
}

std::vector<uint8_t> BarChart(int32_t width, int32_t height, int bars, bool rounded, bool oneCurve) {
  TEmfWriter w(width, height);
  w.Select(w.Brush(U_BS_SOLID, U_RGB(32, 96, 192))).Select(U_NULL_PEN);
  // The world scale of 1/16 makes every coordinate below a sixteenth of a pixel.
  w.Add(U_EMRSETWORLDTRANSFORM_set(U_XFORM{1 / 16.f, 0, 0, 1 / 16.f, 0, 0}));
  // Each bar takes 80% of its step; top(i) falls between 5% and 95% of base.
  const double step = 16.0 * width / bars, bar = step * 0.8, base = 16.0 * height;
  auto top = [&](int i) { return base * (0.95 - 0.9 * std::abs(std::sin(i * 0.37 + 0.1 * i * i))); };
  auto pt = [](double x, double y) { return U_POINTL{int32_t(std::lround(x)), int32_t(std::lround(y))}; };
  // With neither curve option, all bars go as one poly-polygon of rectangles and the function
  // returns early.
  if (!rounded && !oneCurve) {
    std::vector<U_POINTL> points;
    std::vector<uint32_t> counts(size_t(bars), 4);
    for (int i = 0; i < bars; ++i)
      points.insert(points.end(), {pt(i * step, top(i)), pt(i * step + bar, top(i)), pt(i * step + bar, base),
                                   pt(i * step, base)});
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                               points.data()));
    return w.Finish();
  }
  w.Add(U_EMRBEGINPATH_set());
  for (int i = 0; i < bars; ++i) {
    // For a rounded bar, y is lowered by the radius so the half circle's top reaches top(i).
    const double x = i * step, r = bar / 2, y = top(i) + (rounded ? r : 0);
    w.Add(U_EMRMOVETOEX_set(pt(x, base)));
    U_POINTL up = pt(x, y);
    w.Add(U_EMRPOLYLINETO_set(U_RCL_DEF, 1, &up));
    if (rounded || (oneCurve && i == bars / 2)) {
      // A half circle as two quarter curves.
      const double k = 0.5523 * r;
      const U_POINTL arc[6] = {pt(x, y - k),         pt(x + r - k, y - r), pt(x + r, y - r),
                               pt(x + r + k, y - r), pt(x + bar, y - k),   pt(x + bar, y)};
      w.Add(U_EMRPOLYBEZIERTO_set(U_RCL_DEF, 6, arc));
    } else {
      U_POINTL over = pt(x + bar, y);
      w.Add(U_EMRPOLYLINETO_set(U_RCL_DEF, 1, &over));
    }
    U_POINTL down = pt(x + bar, base);
    w.Add(U_EMRPOLYLINETO_set(U_RCL_DEF, 1, &down));
    w.Add(U_EMRCLOSEFIGURE_set());
  }
  w.Add(U_EMRENDPATH_set()).Add(U_EMRFILLPATH_set(U_RCL_DEF));
  return w.Finish();
}

std::vector<uint8_t> Sunburst(int32_t width, int32_t height, int rays, bool polyPolygon) {
  TEmfWriter w(width, height);
  w.Select(w.Brush(U_BS_SOLID, U_RGB(240, 160, 32))).Select(U_NULL_PEN);
  w.Add(U_EMRSETWORLDTRANSFORM_set(U_XFORM{1 / 16.f, 0, 0, 1 / 16.f, 0, 0}));
  // The centre and radius are in sixteenths of a pixel; the rays reach 95% of the shorter
  // half-side.
  const double cx = 8.0 * width, cy = 8.0 * height, r = 0.95 * std::min(cx, cy);
  auto pt = [](double x, double y) { return U_POINTL{int32_t(std::lround(x)), int32_t(std::lround(y))}; };
  std::vector<U_POINTL> points;
  for (int i = 0; i < rays; ++i) {
    // Each ray is a triangle from the centre, spanning half of its angular slot, pi / rays out of
    // 2 * pi / rays.
    const double a0 = 2 * std::numbers::pi * i / rays, a1 = a0 + std::numbers::pi / rays;
    points.insert(points.end(), {pt(cx, cy), pt(cx + r * std::cos(a0), cy + r * std::sin(a0)),
                                 pt(cx + r * std::cos(a1), cy + r * std::sin(a1))});
  }
  if (polyPolygon) {
    const std::vector<uint32_t> counts(size_t(rays), 3);
    w.Add(U_EMRPOLYPOLYGON_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                               points.data()));
    return w.Finish();
  }
  w.Add(U_EMRBEGINPATH_set());
  for (size_t i = 0; i < points.size(); i += 3) {
    w.Add(U_EMRMOVETOEX_set(points[i]));
    // Each figure is the centre, moved to, then a two-point polyline to the ray's far corners,
    // then closed.
    w.Add(U_EMRPOLYLINETO_set(U_RCL_DEF, 2, &points[i + 1]));
    w.Add(U_EMRCLOSEFIGURE_set());
  }
  w.Add(U_EMRENDPATH_set()).Add(U_EMRFILLPATH_set(U_RCL_DEF));
  return w.Finish();
}

std::vector<TKindFile> KindFiles() {
  // Side of the square files in this list.
  constexpr int32_t kSide = 2000;
  return {
      {"plain-fill", PageFigures(kSide, 40, false)},
      {"scan-conversion", Repeated(ZigzagPolygon(60), 10)},
      {"scan-conversion-crowded", Repeated(ZigzagPolygon(160), 4)},
      {"stroke-wide", Repeated(ZigzagPolyline(60, 24), 10)},
      {"stroke-thin", CrossingLines(kSide, 4000)},
      // Figures of many crossings on a row, filled in bands and stroked a few figures at a time.
      // Figures of a few pixels on each of their rows: the rows' own work.
      {"tall-rects", TallRectangles(1000, false)},
      {"tall-rects-1px", TallRectangles(1000, false, 1)},
      {"tall-rects-pen", TallRectangles(1000, false, 2, true)},
      {"fill-bands", StaggeredPolyPolygon(800)},
      {"fill-bands-zigzag", ZigzagPolygon(2000)},
      {"fill-bands-zigzag-8000", ZigzagPolygon(8000)},
      // Bands of a figure a pixel high: the making of the bands is most of their work.
      {"fill-bands-thin", BandedFills(8000, 2000, 2000)},
      {"fill-bands-thin-4000", BandedFills(8000, 4000, 1000)},
      {"fill-bands-thin-8000", BandedFills(8000, 8000, 500)},
      // And of figures a pixel high across every band, none crossing a row: the points the bands
      // are given are most of their work.
      {"fill-bands-slivers", BandSlivers(4000, 2000, 400, 40)},
      // Bands of figures of curves, and of long lines from one point across many bands (each band
      // given whole the lines that reach it, which the engine steps along all their rows).
      {"fill-bands-curves", BarChart(kSide, kSide, 2000, true, false)},
      {"fill-bands-rays", Sunburst(kSide, kSide, 720)},
      {"stroke-figures", TallLines(2000, 20)},
      {"hatched-brush", PageFigures(kSide, 20, true)},
      {"pattern-brush", PatternPages(kSide, 20, 8, false)},
      {"pattern-brush-narrow", PatternPages(kSide, 20, 2, false)},
      {"pattern-brush-64", PatternPages(kSide, 20, 64, false)},
      {"pattern-brush-large", PatternPages(kSide, 20, 1100, true)},
      {"rop-blits", RopPages(kSide, 20, true)},
      {"rop-fills", RopPages(kSide, 20, false)},
      {"gradient-rect", Repeated(GradientRect(kSide, false), 6)},
      {"gradient-triangles", Repeated(GradientRect(kSide, true), 6)},
      {"bitmap-rle8", Bitmaps(kSide, 20, 1000, U_BI_RLE8, 8, 1)},
      {"bitmap-rle4", Bitmaps(kSide, 20, 1000, U_BI_RLE4, 4, 1)},
      {"bitmap-8-bit", Bitmaps(kSide, 4, 1000, U_BI_RGB, 8, 1)},
      {"bitmap-4-bit", Bitmaps(kSide, 4, 1000, U_BI_RGB, 4, 1)},
      {"bitmap-24-bit", Bitmaps(kSide, 4, 1000, U_BI_RGB, 24, 1)},
      {"bitmap-32-bit", Bitmaps(kSide, 4, 1000, U_BI_RGB, 32, 1)},
      {"bitmap-1-bit", Bitmaps(kSide, 4, 1000, U_BI_RGB, 1, 1)},
      {"blit-stretched", Bitmaps(kSide, 20, 64, U_BI_RGB, 24, kSide)},
      {"blit-stretched-tiny", StretchedPictures(kSide, 0, 10, 2, false)},
      {"blit-stretched-small", StretchedPictures(kSide, 0, 10, 15, false, 4)},
      {"blend-stretched", StretchedPictures(kSide, 0, 10, 64, true)},
      {"flood-fill", FloodFills(kSide, 5)},
      {"clip-region", ClippedPages(kSide, 20, false)},
      {"clip-region-pictures", StretchedPictures(kSide, 400, 4, 64, false)},
      {"clip-region-rows", RowClipsSetAgain(kSide, 2000, 300)},
      {"clip-path", ClippedPages(kSide, 20, true)},
      {"clip-turned-rects", TurnedClips(kSide, 200)},
      {"clip-path-curves-reaching-out", CurvesReachingOut(kSide, 100, 40)},
      {"clip-path-combine", ClipCombines(kSide, 3000, 30, U_RGN_OR)},
      {"clip-path-combine-large", ClipCombines(kSide, 8000, 8, U_RGN_OR)},
      // A clip path whose rows cross a hundred edges united with small rectangles, painted as a
      // region band by band for each: its scan conversion on the bands' rows is most of the work.
      {"clip-path-painted", ClipCombines(kSide, 100, 8, U_RGN_OR)},
      {"clip-path-grid", ZigzagAndTriangles(kSide, 40, 60)},
      {"clip-path-apart", ClipsApart(kSide, 2000, 200)},
      // A clip path of 13,000 figures smaller than a pixel set on the painter again for each of 2,000
      // dots: each time the engine goes through every element of it, whatever rows it crosses.
      {"clip-path-set-tiny", TinyFiguresClipSetAgain(kHostileSide, 13000, 1000, false)},
      {"clip-path-set-tiny-across", TinyFiguresClipSetAgain(kHostileSide, 13000, 1000, true)},
      {"stroke-dashed", DashedLines(kSide, 20, 60, 4)},
      {"stroke-mitred", MitredZigzag(kSide, 400, 300, 12, 1000)},
      {"widening", Repeated(WidenedLine(kSide, 6, false, false), 4)},
      {"widening-dashed", Repeated(WidenedLine(kSide, 4, true, false), 4)},
      {"glyphs", TextPage(400, 40)},
      {"glyphs-long-runs", SharedPolyText(kSide, 40, 100, 12, 7, 14)},
      {"glyphs-large", SharedPolyText(kSide, 10, 20, 200, 90, 180)},
  };
}

namespace {

// `count` page-size rectangles with a hatched brush over a transparent background, or in a plain
// colour under a clip of `strips` full-height strips.
std::vector<uint8_t> PageRects(int32_t side, int count, bool hatched, int strips) {
  TEmfWriter w(side, side);
  if (strips > 0) w.Add(ClipRegion(Strips(side, strips, false)));
  w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT)).Select(U_NULL_PEN);
  w.Select(hatched ? w.Brush(U_BS_HATCHED, Rgb(200, 0, 0), U_HS_DIAGCROSS)
                   : w.Brush(U_BS_SOLID, Rgb(0, 0, 200)));
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

}  // namespace

std::vector<TWorkFile> GuardFiles() {
  constexpr int32_t kSide = kHostileSide;
  // As many as four budgets' worth of what each is charged.
  const double budget = double(MetafileWorkBudget(kSide, kSide).Work), area = double(kSide) * kSide;
  // times(each) is enough repeats to charge more than four budgets. Example: for each = budget /
  // 2, int(8) + 1 = 9 repeats.
  auto times = [&](double each) { return int(4 * budget / each) + 1; };
  return {
      {"hatched page-size rectangles", kSide, kSide, true, false,
       PageRects(kSide, times(area * kHatchWeight), true, 0)},
      {"lines under a 400-pixel pen of round dashes 2 pixels long", kSide, kSide, true, false,
       DashedLines(kSide, 40, 400, 2)},
      {"a zigzag of miter joins reaching a thousand pen widths", kSide, kSide, true, false,
       MitredZigzag(kSide, 2000, 2000, 20, 1000)},
      {"page-size bitmaps of 2 x 2 pixels stretched", kSide, kSide, true, false,
       StretchedPictures(kSide, 0, times(area * kTinyPictureWeight), 2, false)},
      {"page-size bitmaps blended at half opacity", kSide, kSide, true, false,
       StretchedPictures(kSide, 0, times(area * kBlendedPictureWeight), 8, true)},
      {"page-size bitmaps of 2 x 2 pixels stretched under a clip of 1000 strips", kSide, kSide, true, false,
       StretchedPictures(kSide, 1000, 40, 2, false)},
      {"page-size rectangles under a clip of 2000 strips", kSide, kSide, true, false,
       PageRects(kSide, times(2000.0 * kSide * kClipPieceWork), false, 2000)},
      {"a clip path of a zigzag of 1000 points and 1000 thin triangles across it", kSide, kSide, true, false,
       ZigzagAndTriangles(kSide, 1000, 1000)},
  };
}

std::vector<TWorkFile> HeavyClipsAndPictures() {
  constexpr int32_t kSide = kHostileSide;
  return {
      {"a grid of clip strips, 400 a side", kSide, kSide, true, false, ClipGrid(kSide, 400, U_RGN_AND)},
      {"a grid of clip strips, 800 a side", kSide, kSide, true, false, ClipGrid(kSide, 800, U_RGN_AND)},
      {"800 clip strips less 800 across them", kSide, kSide, true, false, ClipGrid(kSide, 800, U_RGN_XOR)},
      {"a zigzag clip path of 300 points and 300 thin triangles", kSide, kSide, true, false,
       ZigzagAndTriangles(kSide, 300, 300)},
      {"4 bitmaps of 2 x 2 pixels stretched under a clip of 1000 strips", kSide, kSide, true, false,
       StretchedPictures(kSide, 1000, 4, 2, false)},
      {"300 bitmaps of 2 x 2 pixels blended under a clip of 1000 strips", kSide, kSide, true, false,
       StretchedPictures(kSide, 1000, 300, 2, true)},
      {"a path of 200,000 points saved 300 times", kSide, kSide, true, false, SavedPaths(kSide, 200000, 300)},
      {"400 bitmaps of 2 x 2 pixels stretched over the picture", kSide, kSide, true, false,
       StretchedPictures(kSide, 0, 400, 2, false)},
      {"900 run-length bitmaps drawn into a pixel", kSide, kSide, true, false,
       Bitmaps(kSide, 900, 1000, U_BI_RLE8, 8, 1)},
      {"40 lines under a 400-pixel pen of round dashes 2 pixels long", kSide, kSide, true, false,
       DashedLines(kSide, 40, 400, 2)},
      {"a zigzag of miter joins reaching a thousand pen widths", kSide, kSide, true, false,
       MitredZigzag(kSide, 2000, 2000, 20, 1000)},
  };
}

std::vector<TWorkFile> HostileFiles() {
  return {
      // Filled in bands, each row of each band crossing a few dozen edges: drawn whole.
      {"a polygon of 1500 points alternating top and bottom", kHostileSide, kHostileSide, false, false,
       ZigzagPolygon(1500)},
      {"a polyline of 1000 points alternating top and bottom, 20-pixel pen", kHostileSide, kHostileSide, true,
       false, ZigzagPolyline(1000, 20)},
      {"a polygon of 2000 points alternating top and bottom", kHostileSide, kHostileSide, false, false,
       ZigzagPolygon(2000)},
      {"a poly-polygon of 800 staggered tall thin rectangles", kHostileSide, kHostileSide, false, false,
       StaggeredPolyPolygon(800)},
      {"a region fill of 2000 staggered tall thin rectangles", kHostileSide, kHostileSide, false, false,
       StaggeredRegion(2000)},
      {"6000 curves over the full height, 30-pixel pen", kHostileSide, kHostileSide, true, false,
       TallBeziers(6000, 30)},
      // Stroked a few lines at a time: drawn whole.
      {"4000 lines over the full height in one figure, 20-pixel pen", kHostileSide, kHostileSide, false,
       false, TallLines(4000, 20)},
      {"2500 page-size rectangles", kHostileSide, kHostileSide, true, false,
       PageFigures(kHostileSide, 2500, false)},
      // Each row of each one charged its scan work: far less than the budget at its size, drawn whole.
      {"4000 tall thin rectangles", kHostileSide, kHostileSide, false, false, TallRectangles(4000, false)},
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
  // The budget is taken at the 8000-pixel side, the size of these files.
  const double budget = double(MetafileWorkBudget(kHostileSide, kHostileSide).Work);
  // A page-size rectangle covers the picture; a tall thin one covers a few pixels of each row and
  // costs each row's scan work (a few dozen pixels' worth).
  const int pages = int(budget / (double(kHostileSide) * kHostileSide * 1.02));
  const int tall = int(budget / (double(kHostileSide) * 60));
  return {
      {"page-size rectangles, as many as the budget allows", kHostileSide, kHostileSide, false, false,
       PageFigures(kHostileSide, pages, false)},
      {"tall thin rectangles, as many as the budget allows", kHostileSide, kHostileSide, false, false,
       TallRectangles(tall, false)},
  };
}

}  // namespace rv::metatest
