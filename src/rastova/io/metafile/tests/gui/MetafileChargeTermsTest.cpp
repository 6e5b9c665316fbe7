// Every term of a playback's charge has its guard: a small file that asks for about four budgets'
// worth of that term's work and little of any other, played under a limit of twice its budget (one
// and a half, drawn onto a picture) on the work the raster engine and the player's own steps are
// counted doing. With the term the file is refused at the budget by its price, before any of it is
// drawn (the counting device handed no draw, the picture untouched); with the term's prices removed
// (testing::RemovedDrawTerm, for each term of the list in turn) it draws whole, or the count stops
// it at the limit with a message naming the work: a guard that still sees its file refused then
// guards nothing, and fails. The files are sized by the budget and the term's constants, so they
// hold wherever those are set. A term that no small file can be refused by alone says why.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QRawFont>
#include <QPainter>
#include <QFont>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/tests/MetafileCostFiles.h"
#include "rastova/io/metafile/tests/MetafileCounting.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// The application text needs (never destroyed, as the text tests' own, which may have made it).
void TermGuiApp() {
  static int argc = 1;
  static char name[] = "test_rastova_metafile_text";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QGuiApplication(argc, argv);
}

// The budget of a picture of `side` x `side` for a file within its free bytes.
double TermBudget(int32_t side) { return double(MetafileWorkBudget(side, side).Work); }

// How many draws of `each` units make four budgets of a picture of `side`; each in a record of
// `recordBytes` bytes, which buys up to its share of its own draw, four budgets beyond those shares.
int TermFourBudgets(int32_t side, double each, int64_t recordBytes = 0) {
  const double beyond = each - double(recordBytes) * double(kShareByteWork);
  return beyond > 0 ? int(4 * TermBudget(side) / beyond) + 1 : 0;
}

// The bytes each of the records `make(count)` repeats `count` times takes.
int64_t TermRecordBytes(const std::function<std::vector<uint8_t>(int)>& make) {
  return int64_t(make(2).size()) - int64_t(make(1).size());
}

// `count` rectangles over the whole picture, plain or hatched over an opaque background, under a
// clip of `strips` full-height strips (none: no clip).
std::vector<uint8_t> TermPageRects(int32_t side, int count, bool hatched, int strips = 0) {
  TEmfWriter w(side, side);
  if (strips > 0) {
    std::vector<U_RECTL> rects;
    for (int i = 0; i < strips; ++i) {
      const auto at = int32_t(int64_t(i) * side / strips);
      rects.push_back(Rc(at, 0, at + 1, side));
    }
    w.Add(ClipRegion(rects));
  }
  w.Select(U_NULL_PEN)
      .Select(hatched ? w.Brush(U_BS_HATCHED, Rgb(200, 0, 0), U_HS_DIAGCROSS)
                      : w.Brush(U_BS_SOLID, Rgb(0, 0, 200)));
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// `count` polygons of `points` points zigzagging over the picture's height.
std::vector<uint8_t> TermZigzags(int32_t side, int count, int points) {
  TEmfWriter w(side, side);
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 120, 0)));
  const std::vector<U_POINT16> zigzag = Zigzag(points, side, side);
  for (int i = 0; i < count; ++i)
    w.Add(U_EMRPOLYGON16_set(U_RCL_DEF, uint32_t(zigzag.size()), zigzag.data()));
  return w.Finish();
}

// `count` lines across the picture under a plain pen as wide as the picture (a WMF, whose records
// are the smallest).
std::vector<uint8_t> TermWideStrokes(int32_t side, int count) {
  TWmfWriter w(side, side, 96);
  w.Select(w.Pen(U_PS_SOLID, uint16_t(side), Rgb(0, 0, 160)));
  for (int i = 0; i < count; ++i)
    w.Add(U_WMRMOVETO_set(Pt16(0, int16_t(side / 2))))
        .Add(U_WMRLINETO_set(Pt16(int16_t(side - 1), int16_t(side / 2))));
  return w.Finish();
}

// One poly-text record of `entries` texts sharing one string of `length` characters of `pixels`,
// `advance` apart (none: laid out whole), with `padding` bytes more (which give the record its share
// of glyphs).
std::vector<uint8_t> TermPaddedText(int32_t side, int entries, int length, int32_t pixels, int32_t advance,
                                    uint32_t padding) {
  return SharedPolyText(side, entries, length, pixels, advance, pixels, padding, true, advance > 0);
}

// Enough bytes of a record for `glyphs` glyphs laid out, beyond the least count.
uint32_t TermGlyphPadding(int64_t glyphs) {
  return uint32_t(std::max<int64_t>(0, (glyphs - kMinGlyphs) * kBytesPerGlyph + 4096));
}

// `count` texts of `text` (UTF-8) in one font, each under a world transform of a scale of its own,
// so that each is drawn in a font of a pixel size of its own, all far left of the picture (their
// glyphs touch none of it).
std::vector<uint8_t> TermScaledTexts(int32_t side, int count, const std::string& text) {
  TEmfWriter w(side, side);
  w.Select(w.Font(-16, "Liberation Sans")).Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  for (int i = 0; i < count; ++i) {
    const float scale = 1 + float(i) / 16;
    w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(scale, 0, 0, scale, 0, 0)));
    w.Add(TextW(-int32_t(std::lround(1e6 / scale)), 10, text));
  }
  return w.Finish();
}

// A clip region of a grid of one-pixel strips, `strips` a side (full-height ones less full-width
// ones), then `count` intersections with the whole picture, each combining the grid again.
std::vector<uint8_t> TermGridCombines(int32_t side, int strips, int count) {
  std::vector<U_RECTL> down, across;
  for (int i = 0; i < strips; ++i) {
    const auto at = int32_t(int64_t(i) * side / strips);
    down.push_back(Rc(at, 0, at + 1, side));
    across.push_back(Rc(0, at, side, at + 1));
  }
  TEmfWriter w(side, side);
  w.Add(ClipRegion(down)).Add(ClipRegion(across, U_RGN_XOR));
  for (int i = 0; i < count; ++i) w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// A clip region of `strips` full-height strips set on the painter `count` times.
std::vector<uint8_t> TermClipSetAgain(int32_t side, int strips, int count) {
  std::vector<U_RECTL> rects;
  for (int i = 0; i < strips; ++i) {
    const auto at = int32_t(int64_t(i) * side / strips);
    rects.push_back(Rc(at, 0, at + 1, side));
  }
  return ClipSetAgain(side, rects, count);
}

// A clip path of a zigzag of `points` points over the picture, set on the painter `count` times
// for a dot drawn under it: in turn cut to the upper half of the picture (a state saved
// first) and restored, so that each dot is drawn under a clip other than the one before.
std::vector<uint8_t> TermClipPathSetAgain(int32_t side, int points, int count) {
  TEmfWriter w(side, side);
  AddClipPath(w, Zigzag(points, side, side));
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(0, 90, 0)));
  for (int i = 0; i < count; ++i) {
    if (i % 2 == 0)
      w.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, side, side / 2)));
    else
      w.Add(U_EMRRESTOREDC_set(-1));
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 2, 2)));
  }
  return w.Finish();
}

// A path of a polyline of `points` points zigzagging over the picture, widened under a pen 20
// units wide with flat ends and bevelled joins `count` times: each time a state saved, the path
// widened, and the state restored with the path as it was.
std::vector<uint8_t> TermWidenings(int32_t side, int points, int count) {
  TEmfWriter w(side, side);
  uint32_t index = 0;
  PU_EXTLOGPEN logpen = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_BEVEL, 20,
                                      U_BS_SOLID, Rgb(0, 0, 0), 0, 0, nullptr);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
  std::free(logpen);
  w.Select(index);
  const std::vector<U_POINT16> zigzag = Zigzag(points, side, side);
  w.Add(U_EMRBEGINPATH_set()).Add(U_EMRPOLYLINE16_set(U_RCL_DEF, uint32_t(zigzag.size()), zigzag.data()));
  w.Add(U_EMRENDPATH_set());
  for (int i = 0; i < count; ++i)
    w.Add(U_EMRSAVEDC_set()).Add(U_EMRWIDENPATH_set()).Add(U_EMRRESTOREDC_set(-1));
  return w.Finish();
}

// One gradient of `count` rectangles over the whole picture.
std::vector<uint8_t> TermGradientRects(int32_t side, int count) {
  TEmfWriter w(side, side);
  U_TRIVERTEX v[] = {{0, 0, 0xFF00, 0, 0, 0}, {side, side, 0, 0, 0xFF00, 0}};
  std::vector<uint32_t> objects;
  for (int i = 0; i < count; ++i) objects.insert(objects.end(), {0, 1});
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, uint32_t(count), U_GRADIENT_FILL_RECT_H, v, objects.data()));
  return w.Finish();
}

// One gradient of `count` pairs of triangles, each pair over the whole picture.
std::vector<uint8_t> TermGradientTriangles(int32_t side, int count) {
  TEmfWriter w(side, side);
  std::vector<U_TRIVERTEX> v = {{0, 0, 0xFF00, 0x2000, 0, 0},
                                {side, 0, 0, 0xFF00, 0x4000, 0},
                                {0, side, 0x1000, 0, 0xFF00, 0},
                                {side, side, 0x8000, 0x8000, 0x8000, 0}};
  std::vector<uint32_t> objects;
  for (int i = 0; i < count; ++i) objects.insert(objects.end(), {0, 1, 2, 1, 3, 2});
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, uint32_t(v.size()), uint32_t(2 * count), U_GRADIENT_FILL_TRIANGLE,
                              v.data(), objects.data()));
  return w.Finish();
}

// `count` rectangles over the whole picture filled with a pattern brush of a tile 2 x 2 pixels.
std::vector<uint8_t> TermPatternRects(int32_t side, int count) {
  TEmfWriter w(side, side);
  w.Select(U_NULL_PEN).Select(w.PatternBrush(2, 2, {0xFF0000, 0x00FF00, 0x00FF00, 0xFF0000}));
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// `count` rectangles over the whole picture drawn XOR.
std::vector<uint8_t> TermXorRects(int32_t side, int count) {
  TEmfWriter w(side, side);
  w.Select(U_NULL_PEN).Select(w.Brush(U_BS_SOLID, Rgb(200, 40, 90))).Add(U_EMRSETROP2_set(U_R2_XORPEN));
  for (int i = 0; i < count; ++i) w.Add(U_EMRRECTANGLE_set(Rc(0, 0, side, side)));
  return w.Finish();
}

// `count` lines down the picture under a geometric pen of flat caps 1.625 pixels wide, dashed a
// quarter of a pixel on and off (drawn in units of an eighth of a pixel): each dash lies on rows of
// its own, so that a row crosses few of their sides, and the stroke covers few pixels; its many
// dashes are most of its work.
std::vector<uint8_t> TermFineDashes(int32_t side, int count) {
  TEmfWriter w(side, side);
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.125f, 0, 0, 0.125f, 0, 0)));
  uint32_t index = 0;
  uint32_t pattern[] = {2, 2};
  PU_EXTLOGPEN logpen = extlogpen_set(U_PS_GEOMETRIC | U_PS_USERSTYLE | U_PS_ENDCAP_FLAT | U_PS_JOIN_BEVEL,
                                      13, U_BS_SOLID, Rgb(0, 0, 160), 0, 2, pattern);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
  std::free(logpen);
  w.Select(index);
  for (int i = 0; i < count; ++i) {
    const auto at = int32_t(8 * (int64_t(i) * side / count) + 4);
    w.Add(U_EMRMOVETOEX_set(Pt(at, 0))).Add(U_EMRLINETO_set(Pt(at, 8 * side - 1)));
  }
  return w.Finish();
}

// Teeth of miter joins, `count` times: each figure two arms 2 pixels long meeting at so sharp an
// angle that the join's point, cut at the miter limit of 4 pen widths, reaches across the picture
// (drawn in units of an eighth of a pixel, so on sides up to 4095). The pen is a quarter of the
// picture wide; four teeth point right from the left side, three left from the right side between
// them, so that their points cover the picture about once and their arms little of it.
constexpr int kTeethFigures = 7;
int32_t TeethPen(int32_t side) { return (side - 8) / 4; }
std::vector<uint8_t> TermMiterTeeth(int32_t side, int count) {
  constexpr int32_t kUnit = 8, kArm = 2 * kUnit, kApart = kArm / 8;  // the angle's half has a sine of 1/8
  const int32_t pen = TeethPen(side);
  TEmfWriter w(side, side);
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1.0f / kUnit, 0, 0, 1.0f / kUnit, 0, 0)));
  uint32_t index = 0;
  PU_EXTLOGPEN logpen = extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT | U_PS_JOIN_MITER,
                                      uint32_t(pen * kUnit), U_BS_SOLID, Rgb(0, 120, 0), 0, 0, nullptr);
  w.Add(extcreatepen_set(&index, w.Handles(), nullptr, 0, nullptr, logpen));
  std::free(logpen);
  w.Select(index).Add(U_EMRSETMITERLIMIT_set(4));
  std::vector<U_POINT16> points;
  std::vector<uint32_t> counts;
  auto tooth = [&](int32_t base, int32_t apex, int32_t at) {
    const auto y = int32_t(int64_t(at) * side * kUnit / 8);
    points.insert(points.end(), {Pt16(int16_t(base), int16_t(y - kApart)), Pt16(int16_t(apex), int16_t(y)),
                                 Pt16(int16_t(base), int16_t(y + kApart))});
    counts.push_back(3);
  };
  for (int k = 0; k < 4; ++k) tooth(kUnit, kUnit + kArm, 2 * k + 1);
  for (int k = 1; k < 4; ++k) tooth((side - 1) * kUnit, (side - 1) * kUnit - kArm, 2 * k);
  for (int i = 0; i < count; ++i)
    w.Add(U_EMRPOLYPOLYLINE16_set(U_RCL_DEF, uint32_t(counts.size()), counts.data(), uint32_t(points.size()),
                                  points.data()));
  return w.Finish();
}

// `count` flood fills of the whole picture (each with a brush of its own, up to a border colour the
// picture does not hold) under a clip of 2 x 2 pixels around their seed: each searches the picture,
// and fills four pixels.
std::vector<uint8_t> TermClippedFloods(int32_t side, int count) {
  TEmfWriter w(side, side);
  w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(side / 2 - 1, side / 2 - 1, side / 2 + 1, side / 2 + 1)));
  for (int i = 0; i < count; ++i) {
    const uint32_t brush = w.Brush(U_BS_SOLID, Rgb(uint8_t(i % 2 ? 40 : 200), uint8_t(i), 90));
    w.Select(brush).Add(U_EMREXTFLOODFILL_set(Pt(side / 2, side / 2), Rgb(1, 2, 3), U_FLOODFILLBORDER));
    w.Select(U_WHITE_BRUSH).Delete(brush);
  }
  return w.Finish();
}

// `count` run-length coded bitmaps of `bitmapSide` x `bitmapSide` pixels, each in four bytes (a run
// of four pixels, then the end of the bitmap), stretched into a pixel (a WMF, whose records are the
// smallest).
std::vector<uint8_t> TermRunLengthBitmaps(int32_t side, int32_t bitmapSide, int count) {
  const char bits[] = {4, 1, 0, 1};
  std::vector<uint8_t> info(48, 0);
  U_BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = h.biHeight = bitmapSide;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = U_BI_RLE8;
  h.biSizeImage = sizeof bits;
  h.biClrUsed = 2;
  std::memcpy(info.data(), &h, 40);
  info[44] = info[45] = info[46] = 255;
  TWmfWriter w(side, side, 96);
  for (int i = 0; i < count; ++i)
    w.Add(U_WMRSTRETCHDIB_set(Pt16(0, 0), Pt16(1, 1), Pt16(0, 0),
                              Pt16(int16_t(bitmapSide), int16_t(bitmapSide)), U_DIB_RGB_COLORS, U_SRCCOPY,
                              reinterpret_cast<const U_BITMAPINFO*>(info.data()), sizeof bits, bits));
  return w.Finish();
}

struct TTermGuard {
  TMetaChargeTerm Term;
  std::string What;
  int32_t Side = 0;
  std::vector<uint8_t> Bytes;
  // Played onto a picture (work that reads the picture's pixels); otherwise onto the counting device.
  bool Picture = false;
  // Why no file can be refused by this term alone; the file is then one the rest of the model (its
  // bound, the other terms) refuses, with the term's prices removed as with them.
  const char* Unguarded = nullptr;
};

std::vector<TTermGuard> TermGuards() {
  using T = TMetaChargeTerm;
  constexpr int32_t kLarge = 8000, kSmall = 800;
  const double large = double(kLarge) * kLarge, small = double(kSmall) * kSmall;
  std::vector<TTermGuard> guards;
  auto add = [&](T term, std::string what, int32_t side, std::vector<uint8_t> bytes, bool picture = false) {
    guards.push_back({term, std::move(what), side, std::move(bytes), picture, nullptr});
  };
  auto unguarded = [&](T term, std::string what, int32_t side, std::vector<uint8_t> bytes, const char* why) {
    guards.push_back({term, std::move(what), side, std::move(bytes), false, why});
  };
  add(T::kFillPixels, "page-size rectangles", kLarge,
      TermPageRects(kLarge, TermFourBudgets(kLarge, large), false));
  // Each row of a zigzag of 60 points crosses 60 edges: some 7 x 60^2 units a row.
  add(T::kScanRows, "polygons of 60 points zigzagging over the picture", kSmall,
      TermZigzags(kSmall, TermFourBudgets(kSmall, kSmall * double(kCrossingPairWork) * 3600), 60));
  // 400 figures a quarter of a pixel high across the picture, in the path of a zigzag whose row
  // crosses 2000 edges: filled in some 134 bands of 15 pixels, each band given eight points of every
  // figure, while the engine scans none of their rows and fills none of their pixels.
  add(T::kBandPoints, "400 figures a quarter of a pixel high across every band, filled again and again", 2000,
      BandSlivers(2000, 2000, 400, TermFourBudgets(2000, 134.0 * 400 * 8 * double(kBandPointWork))));
  // The zigzag alone, a pixel high: some 134 bands, each given some 22 points (its 15 lines, the
  // line that closes the figure, the ends of the runs of lines beyond its sides). One and a half
  // budgets: the points are about half of the charge.
  add(T::kBands, "a zigzag of 2000 points a pixel high across the picture, filled in bands again and again",
      2000,
      BandedFills(2000, 2000, int(1.5 * TermBudget(2000) / (134.0 * (22 * kBandPointWork + kBandWork))) + 1));
  add(T::kStrokeBand, "lines across the picture under a pen as wide as the picture", kLarge,
      TermWideStrokes(kLarge, TermFourBudgets(kLarge, large)));
  // Each line of 2000 pixels holds 4000 dashes.
  add(T::kDashes, "lines down the picture under a pen of 1.625 pixels dashed a quarter of a pixel", 2000,
      TermFineDashes(2000, TermFourBudgets(2000, 4001.0 * double(kDashWork))));
  // Each tooth's point is about 4 pen widths long and one wide, half of that covered. Two and a half
  // budgets of them: four would take more bytes than an empty file's share.
  add(T::kMiters, "teeth of miter joins whose points reach across the picture", 4000,
      TermMiterTeeth(
          4000,
          int(2.5 * TermBudget(4000) / (kTeethFigures * 4.0 * TeethPen(4000) * TeethPen(4000) / 2)) + 1));
  // Each of the 5000 points gives the stroker's outline some kOutlinePerElement elements.
  add(T::kOutlineElements, "a path of 5000 points widened again and again", 1000,
      TermWidenings(1000, 5000,
                    TermFourBudgets(1000, 5000.0 * double(kOutlinePerElement * kOutlineElementWork))));
  add(T::kPicturePixels, "bitmaps of 16 x 16 pixels stretched over the picture", kLarge,
      StretchedPictures(kLarge, 0, TermFourBudgets(kLarge, large * double(kPictureWeight)), 16, false));
  add(T::kBlendedPictures, "bitmaps of 16 x 16 pixels blended over the picture at half opacity", kLarge,
      StretchedPictures(kLarge, 0, TermFourBudgets(kLarge, large * double(kBlendedPictureWeight)), 16, true));
  add(T::kTinyPictures, "bitmaps of 15 x 4 pixels stretched over the picture", kLarge,
      StretchedPictures(kLarge, 0, TermFourBudgets(kLarge, large * double(kTinyPictureWeight)), 15, false,
                        4));
  // Run-length coded bitmaps small enough that decoding them takes no fresh blocks (their pixels
  // of 32 bits within one), about 80 bytes each: the file's free bytes hold one and a half budgets
  // of them (not four).
  {
    constexpr int32_t kBitmapSide = 160;
    static_assert(kBitmapSide * kBitmapSide * 4 < kFreshBlockBytes);
    const int64_t bytes = TermRecordBytes([](int n) { return TermRunLengthBitmaps(1000, kBitmapSide, n); });
    const int count = TermFourBudgets(1000, double(kBitmapSide) * kBitmapSide * kRleDibPixelWork, bytes);
    add(T::kDibPixels, "run-length coded bitmaps of 160 x 160 pixels in four bytes, drawn into a pixel", 1000,
        TermRunLengthBitmaps(1000, kBitmapSide, count));
  }
  add(T::kFreshBlocks, "run-length coded bitmaps of 1000 x 1000 pixels drawn into a pixel", kSmall,
      Bitmaps(kSmall, TermFourBudgets(kSmall, 1e6 * double(kDibBytesPerPixel * kFreshByteWork)), 1000,
              U_BI_RLE8, 8, 1));
  // 100,000 glyphs laid out from a small file: far more than its bytes count, less drawing than its
  // budget.
  add(T::kGlyphs, "100 poly-text entries sharing 1000 characters of 12-pixel glyphs", kSmall,
      SharedPolyText(kSmall, 100, 1000, 12, 7, 4));
  {
    // Glyphs worth one and a half budgets beyond what the record's bytes buy, a byte for each glyph
    // laid out.
    const int glyphs = int(1.5 * TermBudget(400) / double(kGlyphWork - kShareByteWork / kBytesPerGlyph));
    const int length = 500, entries = glyphs / length + 1;
    add(T::kGlyphWork, "poly-text entries sharing 500 characters of 12-pixel glyphs, padded", 400,
        TermPaddedText(400, entries, length, 12, 7, TermGlyphPadding(entries * length)));
  }
  {
    // Characters laid out worth one and a half budgets beyond what the record's bytes buy: texts
    // without advances, each laid out whole.
    const int glyphs = int(1.5 * TermBudget(400) / double(kLayoutGlyphWork - kShareByteWork / kBytesPerGlyph));
    const int length = 500, entries = glyphs / length + 1;
    add(T::kLayoutGlyphs, "poly-text entries sharing 500 characters without advances, padded", 400,
        TermPaddedText(400, entries, length, 12, 0, TermGlyphPadding(entries * length)));
  }
  // Fonts of sizes of their own, with Latin and with Chinese characters.
  {
    // Each text's records buy their share of its font: two budgets beyond those shares.
    const int64_t bytes = TermRecordBytes([](int n) { return TermScaledTexts(400, n, "H"); });
    add(T::kFonts, "texts each drawn in a font of a size of its own", 400,
        TermScaledTexts(400, TermFourBudgets(400, double(kFontWork), bytes) / 2, "H"));
    add(T::kFallbackFonts, "Chinese texts each drawn in a font of a size of its own", 400,
        TermScaledTexts(400, TermFourBudgets(400, double(kFallbackFontWork + kFontWork), bytes) / 2, "\u4e2d"));
  }
  {
    // Glyphs of 2000 pixels, their boxes four budgets at their weight, and bytes enough for them.
    const int glyphs = TermFourBudgets(kLarge, 2000.0 * 1000 * double(kGlyphBoxWeight));
    const int length = 8, entries = glyphs / length + 1;  // each entry across the picture
    add(T::kGlyphBoxes, "poly-text entries of 2000-pixel glyphs, padded", kLarge,
        TermPaddedText(kLarge, entries, length, 2000, 1000, TermGlyphPadding(entries * length)));
  }
  // A grid of 280 strips a side at 400 pixels holds some 78,000 rectangles.
  add(T::kClipParts, "a clip grid of 280 strips a side intersected with the picture again and again", 400,
      TermGridCombines(400, 280, TermFourBudgets(400, 280.0 * 280 * double(kClipPartWork))));
  {
    // A clip rectangle turned over a picture of 2000 makes a region of some 2000 rows, a piece on
    // each: one and a half budgets of them (four would not fit the free bytes, 24 a record).
    constexpr int32_t kSide = 2000;
    const int count =
        int(1.5 * TermBudget(kSide) / (double(kSide) * double(kPolygonRowWork + kPolygonPieceWork))) + 1;
    TEmfWriter w(kSide, kSide);
    w.Add(U_EMRSETWORLDTRANSFORM_set(
        Xf(0.8660254f, 0.5f, -0.5f, 0.8660254f, float(kSide) / 2, -float(kSide) / 4)));
    for (int i = 0; i < count; ++i) w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, kSide, kSide)));
    add(T::kPolygonRegions, "a clip rectangle turned over the picture intersected again and again", kSide,
        w.Finish());
  }
  {
    // Each of the 100 curves is flattened into some 512 points, nearly all far above the picture,
    // on the few rows of the picture each crosses: the points are all the work.
    constexpr int kCurves = 100;
    add(T::kPolygonPoints,
        "a clip path of curves reaching a million pixels out made the clip again and again", 1000,
        CurvesReachingOut(1000, kCurves, TermFourBudgets(1000, kCurves * 512.0 * double(kPolygonPointWork))));
  }
  // Clips of as many full-height strips as the memory a clip's spans may take allows.
  const int strips = int(std::max(int64_t(kLarge) * kLarge / kClipSpanPixels, kLeastClipSpans) / kLarge);
  {
    std::vector<QRect> rects;
    for (int i = 0; i < strips; ++i) rects.emplace_back(int(int64_t(i) * kLarge / strips), 0, 1, kLarge);
    add(T::kClipSpans, "a clip of full-height strips set again and again", kLarge,
        TermClipSetAgain(kLarge, strips, TermFourBudgets(kLarge, double(ClipSpanWork(*UniteRects(rects))))));
  }
  add(T::kClipPieces, "page-size rectangles under a clip of full-height strips", kLarge,
      TermPageRects(kLarge, TermFourBudgets(kLarge, double(strips) * kLarge * double(kClipPieceWork)), false,
                    strips));
  add(T::kClipPieceImages, "page-size bitmaps of 2 x 2 pixels stretched under a clip of full-height strips",
      kLarge,
      StretchedPictures(kLarge, strips,
                        TermFourBudgets(kLarge, double(strips) * kLarge * double(kClipPieceImageWork)), 2,
                        false));
  // Each row of a clip path of 64 points crosses 64 of its edges.
  add(T::kClipPathScans, "a clip path of 64 points set on the painter again and again", kLarge,
      TermClipPathSetAgain(kLarge, 64,
                           TermFourBudgets(kLarge, kLarge * double(kCrossingPairWork) * 64 * 64)));
  {
    // A clip path of a zigzag over the picture cut to a path of 300 thin triangles across it: one
    // combine by the path clipper, each triangle's two long sides crossing every line of the zigzag
    // (a path of more figures than a clip region is made of, and a zigzag of more pieces on its rows,
    // stay paths; a clip path cut to another is combined with it by the clipper alone, nothing of it
    // painted). Each crossing is a height where the clipper passes over every line, cut at each
    // crossing: as many vertices as make four budgets of that.
    constexpr int32_t kSide = 2000;
    constexpr int kTriangles = 300;
    auto clipper = [](int vertices) {
      const double crossings = 2.0 * kTriangles * (vertices - 1), lines = 3.0 * kTriangles + vertices;
      return crossings * double(kClipperCrossingWork.Value) +
             (crossings + 3.0 * kTriangles) * (lines + 2 * crossings) * double(kClipperLevelWork.Value);
    };
    int vertices = 24;
    while (clipper(vertices) < 4 * TermBudget(kSide)) ++vertices;
    add(T::kClipper,
        "a clip path of a " + std::to_string(vertices) + "-point zigzag cut to 300 thin triangles across it",
        kSide, ZigzagAndTriangles(kSide, vertices, kTriangles));
  }
  unguarded(T::kSavedStates, "a path of 200,000 points saved 300 times", 2000, SavedPaths(2000, 200000, 300),
            "saved states hold at most kMaxSavedParts parts, each charged kHoldWork once a save, far "
            "below any budget: the bound refuses such files, the charge only weighs them");
  add(T::kGradientRects, "a gradient of page-size rectangles", kSmall,
      TermGradientRects(kSmall, TermFourBudgets(kSmall, small * double(kGradientRectWeight))));
  add(T::kHatches, "hatched page-size rectangles", kLarge,
      TermPageRects(kLarge, TermFourBudgets(kLarge, large * double(kHatchWeight)), true));
  add(T::kLoopPixels, "a gradient of page-size pairs of triangles", kSmall,
      TermGradientTriangles(kSmall, TermFourBudgets(kSmall, small * double(kLoopWeight))));
  add(T::kFloodPixels, "flood fills of the whole picture under a clip of 2 x 2 pixels", 1000,
      TermClippedFloods(1000, TermFourBudgets(1000, 1e6 * double(kFloodPixelWork))), true);
  // A tile two pixels wide is copied in runs of two pixels, each some kPatternRunWork.
  add(T::kPatternRuns, "page-size rectangles of a pattern brush of 2 x 2 pixels", kLarge,
      TermPatternRects(kLarge, TermFourBudgets(kLarge, large * double(1 + kPatternRunWork / 2))));
  // Two budgets of them: at a plain fill's price, which the term replaces, they fit half a budget.
  add(T::kRasterOps, "page-size rectangles drawn XOR", kLarge,
      TermXorRects(kLarge, int(2 * TermBudget(kLarge) / (large * double(kRasterOpWeight))) + 1));
  return guards;
}

// The term's name, for the messages: every term of the list has one (the switch names them all).
const char* TermName(TMetaChargeTerm term) {
  using T = TMetaChargeTerm;
  switch (term) {
    case T::kFillPixels:
      return "fill pixels";
    case T::kScanRows:
      return "scan rows";
    case T::kBandPoints:
      return "band points";
    case T::kBands:
      return "bands";
    case T::kStrokeBand:
      return "stroke band";
    case T::kDashes:
      return "dashes";
    case T::kMiters:
      return "miters";
    case T::kOutlineElements:
      return "outline elements";
    case T::kPicturePixels:
      return "picture pixels";
    case T::kBlendedPictures:
      return "blended pictures";
    case T::kTinyPictures:
      return "small pictures";
    case T::kDibPixels:
      return "bitmap pixels decoded";
    case T::kFreshBlocks:
      return "fresh blocks";
    case T::kGlyphs:
      return "glyphs counted";
    case T::kGlyphWork:
      return "glyphs drawn";
    case T::kLayoutGlyphs:
      return "characters laid out";
    case T::kFonts:
      return "fonts made";
    case T::kFallbackFonts:
      return "fallback faces searched";
    case T::kGlyphBoxes:
      return "glyph boxes";
    case T::kClipParts:
      return "clip parts";
    case T::kPolygonRegions:
      return "polygon regions";
    case T::kPolygonPoints:
      return "polygon points";
    case T::kClipSpans:
      return "clip spans";
    case T::kClipPieces:
      return "clip pieces";
    case T::kClipPieceImages:
      return "clip pieces of pictures";
    case T::kClipPathScans:
      return "clip path scans";
    case T::kClipper:
      return "clip paths combined";
    case T::kSavedStates:
      return "saved states";
    case T::kGradientRects:
      return "gradient rectangles";
    case T::kHatches:
      return "hatches";
    case T::kLoopPixels:
      return "pixels worked out one by one";
    case T::kFloodPixels:
      return "flood fill searches";
    case T::kPatternRuns:
      return "pattern runs";
    case T::kRasterOps:
      return "raster operations";
    case T::kCount:
      break;
  }
  return "no term";
}

// A guard's file played: whether it was drawn whole, or stopped by the count of work done (its
// message), the work charged and the budget; whether its drawing began (the player's word), and
// what reached the picture, counted apart: the draws the counting device was handed and the work
// it counted of them, or the picture's pixels no longer white.
struct TTermPlay {
  bool Whole = false, Drew = false;
  std::string Counted;
  int64_t Charged = 0, Budget = 0, Draws = 0, Engine = 0;
};

// Under a limit of `times` its budget.
TTermPlay PlayGuard(const TTermGuard& g, const std::string& what, double times) {
  TTermPlay out;
  try {
    if (g.Picture) {
      TRVMetafilePlayer player;
      if (!player.LoadFromBytes(g.Bytes)) return out;
      QImage image(g.Side, g.Side, QImage::Format_RGB32);
      image.fill(Qt::white);
      testing::MetafileWorkLimit limit(int64_t(double(player.MostBudget(image.rect()).Work) * times));
      const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
      QPainter painter(&image);
      out.Whole = player.Play(painter, image.rect());
      painter.end();
      out.Budget = player.LastAllowed().Work;
      out.Charged = player.LastWork();
      out.Drew = player.LastDrew();
      out.Draws = int64_t(g.Side) * g.Side - CountColour(image, kWhite);
    } else {
      const TCounted p = PlayCounted(g.Bytes, QSize(g.Side, g.Side), times, what.c_str());
      out.Whole = p.Whole;
      out.Charged = p.Charged;
      out.Budget = p.Budget;
      out.Drew = p.Drew;
      out.Draws = p.Draws;
      out.Engine = p.Counted;
    }
  } catch (const std::length_error& e) {
    out.Counted = e.what();
  }
  return out;
}

// The table of guards, made once.
const std::vector<TTermGuard>& Guards() {
  static const std::vector<TTermGuard> guards = TermGuards();
  return guards;
}

// A test for each term of the list, the term's name in the test's.
class MetafileChargeTerm : public ::testing::TestWithParam<int> {};

TEST_P(MetafileChargeTerm, RefusesItsGuardAtTheBudgetAndNotWithoutIt) {
  TermGuiApp();
  const auto term = TMetaChargeTerm(GetParam());
  std::vector<const TTermGuard*> rows;
  for (const TTermGuard& g : Guards())
    if (g.Term == term) rows.push_back(&g);
  ASSERT_EQ(rows.size(), 1u) << "charge term \"" << TermName(term) << "\" has " << rows.size()
                             << " rows in the table of guards (one, its file or why it has none)";
  const TTermGuard& g = *rows.front();
  const std::string what = g.What + " (term " + TermName(g.Term) + ")";
  if (g.Unguarded) {
    // No file is refused by this term alone: the rest of the model refuses its file, whether the
    // term's prices count or not.
    for (const bool removedTerm : {false, true}) {
      std::optional<testing::RemovedDrawTerm<TMetaChargeTerm>> removed;
      if (removedTerm) removed.emplace(g.Term);
      const TTermPlay p = PlayGuard(g, what, 1);
      EXPECT_FALSE(p.Whole) << what << (removedTerm ? ", its prices removed" : "")
                            << ": drawn whole, though the rest of the model should refuse it (" << g.Unguarded
                            << ")";
      EXPECT_TRUE(p.Counted.empty()) << what << ": " << p.Counted;
    }
    return;
  }
  {
    // The file's bytes give its picture no more budget than an empty file's but what the bytes of
    // its figures buy on its rows, at most as much again: the guard's four budgets of work stay
    // two of its own at the least.
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(g.Bytes)) << what;
    const int64_t empty = MetafileWorkBudget(g.Side, g.Side).Work;
    const int64_t budget = player.WorkBudget(QRect(0, 0, g.Side, g.Side));
    ASSERT_GE(budget, empty) << what;
    ASSERT_LE(budget, 2 * empty) << what << ": its bytes buy " << double(budget) / double(empty)
                                 << " times an empty file's budget";
  }
  {
    const TTermPlay p = PlayGuard(g, what, g.Picture ? 1.5 : 2);
    ASSERT_TRUE(p.Counted.empty()) << what << ": " << p.Counted;
    EXPECT_FALSE(p.Whole) << what << ": drawn whole, charged " << double(p.Charged) / double(p.Budget)
                          << " of its budget";
    EXPECT_LE(p.Charged, p.Budget) << what;
    // Refused by its price, before the drawing began: nothing reached the engine or the picture.
    EXPECT_FALSE(p.Drew) << what << ": priced within its budget, refused only as it was drawn";
    EXPECT_EQ(p.Draws, 0) << what << ": " << p.Draws << (g.Picture ? " pixels" : " draws")
                          << " drawn before it was refused";
    EXPECT_EQ(p.Engine, 0) << what << ": the engine did " << p.Engine
                           << " units of work before it was refused";
  }
  // Without the term's prices the guard must see the file's work go past what it charges: drawn
  // whole, or counted past its budget.
  const testing::RemovedDrawTerm<TMetaChargeTerm> removed(g.Term);
  const TTermPlay p = PlayGuard(g, what, 1);
  EXPECT_TRUE(p.Whole || !p.Counted.empty())
      << "charge term \"" << TermName(g.Term) << "\" removed, its guard's file (" << g.What
      << ") is still refused at the budget, charged " << double(p.Charged) / double(p.Budget)
      << " of it: the guard does not guard the term";
}

INSTANTIATE_TEST_SUITE_P(EachTerm, MetafileChargeTerm, ::testing::Range(0, int(TMetaChargeTerm::kCount)),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = TermName(TMetaChargeTerm(info.param));
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

TEST(MetafileChargeTerms, APricingTakesStepsOfTheRecordsPointsAndRowsNotOfThePixels) {
  // Files priced whole at 1000 x 1000 and at 8000 x 8000, where they cover 64 times the pixels: the
  // steps their pricing takes (counted apart from the charges: records, points, and the rows of
  // the figures the engine is given and the crossings on them, at most kCountedCrossings a row
  // beyond its edges) stay within a few of each record and point and of each row such a figure may
  // reach, far fewer than its pixels; the drawing makes them after their pricing.
  TermGuiApp();
  struct TRow {
    const char* What;
    std::vector<uint8_t> Bytes;
    int64_t Parts;    // records and points
    int64_t Figures;  // figures given to the engine (a band of one each), each reaching every row at most
  };
  const TRow rows[] = {
      {"300 page-size rectangles", TermPageRects(1000, 300, false), 300 * 5, 300},
      {"hatched page-size rectangles under a clip of 200 strips", TermPageRects(1000, 10, true, 200),
       10 * 5 + 200 * 4, 10},
      {"a zigzag of 2000 points filled in bands", TermZigzags(1000, 5, 2000), 5 * 2001,
       5 * (1 + 2000 / kBandCrossings)},
      {"lines under a pen as wide as the picture", TermWideStrokes(1000, 20), 20 * 4, 20},
      {"2 flood fills under a clip of 2 x 2 pixels", TermClippedFloods(1000, 2), 2 * 6 + 1, 2},
      {"20 poly-text entries of 100 characters", SharedPolyText(1000, 20, 100, 12, 7, 20), 20 * 101, 20},
      {"bitmaps of 16 x 16 pixels stretched over the picture", StretchedPictures(1000, 0, 30, 16, false),
       30 * 3, 30},
      {"a gradient of 4 pairs of triangles", TermGradientTriangles(1000, 4), 4 + 8 * 3, 8},
  };
  constexpr int64_t kStepsEach = 24;
  for (const TRow& row : rows) {
    for (const int32_t side : {1000, 8000}) {
      SCOPED_TRACE(std::string(row.What) + " at " + std::to_string(side));
      const int64_t bound = kStepsEach * (row.Parts + row.Figures * side);
      ASSERT_LT(4 * bound, row.Figures * int64_t(side) * side) << "the bound does not tell rows from pixels";
      testing::PricingSteps counted;
      const TCounted p = PlayCounted(row.Bytes, QSize(side, side), 2, row.What);
      ASSERT_TRUE(p.Whole && p.Drew) << "not drawn whole: charged " << double(p.Charged) / double(p.Budget)
                                     << " of its budget";
      EXPECT_LE(counted.Steps, bound)
          << counted.Steps << " steps for " << row.Parts << " records and points and " << row.Figures
          << " figures of at most " << side << " rows: the pricing works through more than these";
    }
  }
}

TEST(MetafileChargeTerms, FontsWhoseFallbackSearchShapesArePricedBeforeOneIsMade) {
  // Texts of a Latin letter and Devanagari, laid out whole, each in a font of a size of its own, a
  // budget's worth of them at the price of a font whose fallback faces are searched and tried for
  // shaping (kShapedFallbackWork a family installed): the file is refused by its price, before a
  // font is made. Priced as an ordinary fallback search, it would be drawn, each font making Qt
  // search every face for some 40 ms. (Without the Latin letter the text has no face and is laid
  // out without a search: ShapedScriptsArePricedBy... below.)
  TermGuiApp();
  const testing::ShapedScriptFaces none(false);
  const testing::InstalledFamilies families(10);
  const int count =
      int(TermBudget(400) / double(kFontWork + kFallbackFontWork + 10 * kShapedFallbackWork)) + 2;
  const TCounted p = PlayCounted(TermScaledTexts(400, count, "a\u0928\u092e\u0938"), QSize(400, 400), 2,
                                 "Latin and Devanagari texts each in a font of its own");
  EXPECT_FALSE(p.Whole);
  EXPECT_FALSE(p.Drew) << count
                       << " Devanagari fonts priced within the budget, refused only as they were made";
}

TEST(MetafileChargeTerms, ShapedScriptsArePricedByWhetherAnInstalledFaceCoversThem) {
  // A page of Devanagari text in 24 sizes, and one of Tamil in 20, at an A4 page's picture of a
  // drawing program's export (717 x 1046, the least budget), each written three ways: the texts
  // whole, character by character at advances of their own (as drawing programs write them), and
  // whole with a Latin word among the script's. Where an installed face covers the script, Qt's
  // search for it stops at that face, a search as short as another script's: each page is priced
  // within its budget and drawn. Where none does, a text of the script alone has no face and is
  // laid out without a search, drawn however long one would take (here: as long as the budget);
  // the texts with a Latin word are laid out with the faces Qt falls back to, every face opened and
  // tried for shaping, and that page is refused at its price. (Each font of a shaped script was
  // priced the long search whatever the faces and the text: every page was refused.)
  TermGuiApp();
  struct TPage {
    const char* what;
    int sizes;
    std::string text;
  };
  enum TWay { kWhole, kApart, kMixed };
  for (const TPage& page : {TPage{"Hindi", 24, "\u092f\u0939 \u0939\u093f\u0928\u094d\u0926\u0940 \u092e\u0947\u0902"},
                            TPage{"Tamil", 20, "\u0b87\u0ba4\u0bc1 \u0ba4\u0bae\u0bbf\u0bb4\u0bcd"}}) {
    for (const TWay way : {kWhole, kApart, kMixed}) {
      TEmfWriter w(717, 1046);
      w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
      for (int i = 0; i < page.sizes; ++i) {
        w.Select(w.Font(-(10 + i), "Liberation Sans"));
        w.Add(TextW(20, 20 + 40 * i, way == kMixed ? "page " + page.text : page.text, U_ETO_NONE, U_RCL_DEF,
                    way == kApart ? 10 + i : 0));
      }
      const std::vector<uint8_t> bytes = w.Finish();
      for (const bool installed : {true, false}) {
        const char* const ways[] = {"whole", "character by character", "with a Latin word"};
        SCOPED_TRACE(std::string(page.what) + ", " + ways[way] +
                     (installed ? ", a face installed" : ", no face installed"));
        const testing::ShapedScriptFaces faces(installed);
        const bool faceless = !installed && way != kMixed;
        TRVMetafilePlayer player;
        ASSERT_TRUE(player.LoadFromBytes(bytes));
        QImage image(717, 1046, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
        const bool whole = player.Play(painter, image.rect());
        painter.end();
        EXPECT_EQ(player.LastDrew(), installed || way != kMixed)
            << page.sizes << " fonts priced "
            << double(player.LastPrice().Work) / double(player.WorkBudget(image.rect())) << " of the budget";
        if (faceless) {
          EXPECT_TRUE(whole) << "not drawn whole";
          EXPECT_GT(image.width() * image.height() - CountColour(image, kWhite), 20 * 100)
              << "the characters were not drawn as boxes";
        }
      }
    }
  }
}

TEST(MetafileChargeTerms, FallbackSearchesArePricedByTheFamiliesTheyGoThrough) {
  // Chinese texts each in a font of a size of its own, as many as a search that finds a face lets
  // a budget draw. On a machine of many faces, none with the script (some 1,500 families: a search
  // of some 90 ms, fifty times one that finds a face), each font's search goes through every family
  // and is priced so: the file is refused past its budget before a font is made. With the families
  // of the tests' fonts, the same file is drawn.
  TermGuiApp();
  const int count = int(TermBudget(400) / double(kFontWork + kFallbackFontWork)) / 2;
  const std::vector<uint8_t> texts = TermScaledTexts(400, count, "\u4e2d\u6587");
  {
    const testing::InstalledFamilies manyFaces(1554);
    const TCounted p = PlayCounted(texts, QSize(400, 400), 2, "Chinese texts on a machine of many faces");
    EXPECT_FALSE(p.Whole);
    EXPECT_FALSE(p.Drew) << count << " Chinese fonts priced within the budget where each search goes "
                         << "through 1,554 families";
  }
  const testing::InstalledFamilies fewFaces(10);
  const TCounted p = PlayCounted(texts, QSize(400, 400), 2, "Chinese texts on a machine of few faces");
  EXPECT_TRUE(p.Drew) << "refused at its price, " << double(p.Charged) / double(p.Budget) << " of its budget";
}

// The scripts of the characters of `text` that the face of Liberation Sans lacks, as Qt searches
// the faces it falls back to for them: those every script shares, marks and Latin with the text
// around them, each other apart.
std::set<int> ScriptsLacked(const QString& text) {
  const QRawFont face = QRawFont::fromFont(QFont("Liberation Sans"));
  std::set<int> lacked;
  for (const uint c : text.toUcs4()) {
    if (face.supportsCharacter(c)) continue;
    const QChar::Script s = QChar::script(c);
    lacked.insert(s == QChar::Script_Latin || s == QChar::Script_Inherited ? int(QChar::Script_Common) : int(s));
  }
  return lacked;
}

TEST(MetafileChargeTerms, TextIsChargedASearchForEachFontAndScriptItsFaceLacks) {
  // Pages of text in Liberation Sans in one script or several, in `fonts` sizes, written whole and
  // character by character at advances of their own (as LibreOffice and Inkscape write them). The
  // faces Qt falls back to are searched once for each font and each script its face lacks (counted
  // here from the face's own table of characters): a script the face covers costs no search; one
  // another installed face covers, a search that finds it (kFallbackFontWork); one no face of the
  // tests' fonts covers, a search through every family (10 here), a shaped script's trying each for
  // shaping. The fallback term's charge, the pricing's and the drawing's, is those searches; the
  // pages of the scripts the tests' fonts cover, and of the others, are drawn whole at an A4 page's
  // picture of an export. (Every character of a script other than Latin was taken to send Qt to the
  // faces it falls back to, whatever the face held, one search a font at the most: a Greek page was
  // charged 24 searches, and a text of twelve shaped scripts one a font for the twelve it made.)
  TermGuiApp();
  const testing::InstalledFamilies families(10);
  enum TFound { kFound, kNone, kShapedNone };
  const int64_t price[] = {kFallbackFontWork, kFallbackFontWork + 10 * kFallbackFaceWork,
                           kFallbackFontWork + 10 * kShapedFallbackWork};
  const std::string shaped12 =
      "A\u0928\u0995\u0a15\u0a95\u0b15\u0b95\u0c15\u0c95\u0d15\u0d95\u1780\u0715";
  const struct {
    const char* what;
    std::string text;
    std::map<int, TFound> scripts;  // how the tests' fonts cover each script the face lacks
    int fonts;
    int32_t width, height;
  } pages[] = {
      {"Greek", "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03ba\u03b5\u03af\u03bc\u03b5\u03bd\u03bf", {}, 24, 717, 1046},
      {"Russian", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439 \u0442\u0435\u043a\u0441\u0442 1.", {}, 24, 717, 1046},
      {"Hebrew", "\u05e2\u05d1\u05e8\u05d9\u05ea \u05e9\u05dc\u05d5\u05dd", {{QChar::Script_Hebrew, kFound}}, 24, 717, 1046},
      {"Arabic", "\u0627\u0644\u0639\u0631\u0628\u064a\u0629 \u0646\u0635", {{QChar::Script_Arabic, kFound}}, 24, 717, 1046},
      {"Thai", "\u0e20\u0e32\u0e29\u0e32\u0e44\u0e17\u0e22", {{QChar::Script_Thai, kNone}}, 24, 717, 1046},
      {"Chinese", "\u4e2d\u6587\u5b57\u4f53", {{QChar::Script_Han, kNone}}, 24, 717, 1046},
      {"a phrasebook line", "Hi \u0395\u03bb \u0627\u0644\u0639 \u05e2\u05d1 \u4e2d\u6587 \u0e44\u0e17 \u0420\u0443",
       {{QChar::Script_Arabic, kFound}, {QChar::Script_Hebrew, kFound}, {QChar::Script_Han, kNone},
        {QChar::Script_Thai, kNone}},
       20, 717, 1046},
      {"Latin and Devanagari", "page \u0928\u092e\u0938", {{QChar::Script_Devanagari, kShapedNone}}, 2, 2000, 2000},
      {"a Latin letter and twelve shaped scripts", shaped12,
       {{QChar::Script_Devanagari, kShapedNone}, {QChar::Script_Bengali, kShapedNone},
        {QChar::Script_Gurmukhi, kShapedNone}, {QChar::Script_Gujarati, kShapedNone},
        {QChar::Script_Oriya, kShapedNone}, {QChar::Script_Tamil, kShapedNone},
        {QChar::Script_Telugu, kShapedNone}, {QChar::Script_Kannada, kShapedNone},
        {QChar::Script_Malayalam, kShapedNone}, {QChar::Script_Sinhala, kShapedNone},
        {QChar::Script_Khmer, kShapedNone}, {QChar::Script_Syriac, kShapedNone}},
       2, 4000, 4000},
  };
  for (const auto& page : pages) {
    const std::set<int> lacked = ScriptsLacked(QString::fromStdString(page.text));
    for (const bool apart : {false, true}) {
      SCOPED_TRACE(std::string(page.what) + (apart ? ", character by character" : ", whole"));
      // The searches of a font: a character of a shaped script no face covers, laid out alone, has no
      // face and is laid out without one.
      int64_t perFont = 0;
      for (const int script : lacked) {
        const auto at = page.scripts.find(script);
        ASSERT_NE(at, page.scripts.end()) << "the face lacks a script the table leaves out: " << script;
        if (!(apart && at->second == kShapedNone)) perFont += price[at->second];
      }
      TEmfWriter w(page.width, page.height);
      w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
      for (int i = 0; i < page.fonts; ++i) {
        w.Select(w.Font(-(12 + i), "Liberation Sans"));
        w.Add(TextW(20, 20 + 40 * i, page.text, U_ETO_NONE, U_RCL_DEF, apart ? 12 + i : 0));
      }
      const std::vector<uint8_t> bytes = w.Finish();
      auto play = [&](bool withSearches) {
        std::optional<testing::RemovedDrawTerm<TMetaChargeTerm>> removed;
        if (!withSearches) removed.emplace(TMetaChargeTerm::kFallbackFonts);
        TRVMetafilePlayer player;
        EXPECT_TRUE(player.LoadFromBytes(bytes));
        QImage image(page.width, page.height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
        const bool whole = player.Play(painter, image.rect());
        EXPECT_TRUE(whole) << "refused, priced " << double(player.LastPrice().Work) / double(player.WorkBudget(image.rect()))
                           << " of its budget";
        return std::pair(player.LastPrice().Work, player.LastWork());
      };
      const auto [priced, drawn] = play(true);
      const auto [unsearchedPrice, unsearchedDrawn] = play(false);
      const int64_t searches = int64_t(page.fonts) * perFont;
      EXPECT_EQ(priced - unsearchedPrice, searches)
          << "the pricing charged " << double(priced - unsearchedPrice) / double(kFallbackFontWork)
          << " searches' worth that find a face, for " << page.fonts << " fonts of " << lacked.size()
          << " scripts their face lacks (" << double(searches) / double(kFallbackFontWork) << " expected)";
      EXPECT_EQ(drawn - unsearchedDrawn, searches)
          << "the drawing charged " << double(drawn - unsearchedDrawn) / double(kFallbackFontWork)
          << " searches' worth that find a face (" << double(searches) / double(kFallbackFontWork) << " expected)";
    }
  }
  // Twenty fonts of that text of twelve shaped scripts at 2000 x 2000, the searches as priced here
  // some 27 seconds of a machine's work (one search a font was charged, some 10 times less than the
  // searches took): refused at its price, before a font is made.
  TEmfWriter w(2000, 2000);
  for (int i = 0; i < 20; ++i) {
    w.Select(w.Font(-(12 + i), "Liberation Sans"));
    w.Add(TextW(20, 20 + 40 * i, shaped12));
  }
  const TCounted p = PlayCounted(w.Finish(), QSize(2000, 2000), 2, "20 fonts of twelve shaped scripts");
  EXPECT_FALSE(p.Drew) << "20 fonts of twelve shaped scripts priced within the budget";
}

TEST(MetafileChargeTerms, MarksArePricedOverTheCharacterBeforeThem) {
  // A text without advances of a letter and 2000 combining overlays in a font as high as the
  // picture: the layout draws every mark over the letter, each a glyph as large, some eight budgets
  // of their boxes. Priced where they are drawn, the file is refused before it is drawn; marks
  // priced as characters that advance would run off the picture, their boxes priced as nothing.
  TermGuiApp();
  const TCounted p = PlayCounted(OverlaidMarks(1000, 2000, 1000), QSize(1000, 1000), 2,
                                 "a letter and 2000 combining overlays");
  EXPECT_FALSE(p.Whole);
  EXPECT_FALSE(p.Drew)
      << "2000 marks over one letter priced within the budget, refused only as they were drawn";
}

TEST(MetafileChargeTerms, BitmapsWhosePicturesTakeFreshBlocksAreChargedForThem) {
  // Run-length coded bitmaps of 209 x 209 pixels, in four bytes each: three bytes a pixel would
  // stay within a block, but their pictures of four bytes a pixel take one afresh each time. Four
  // budgets of that, refused at the budget; charged as bitmaps that take none, they are drawn whole
  // and the fresh memory counted passes the test's limit.
  constexpr int32_t kSide = 1000, kBitmapSide = 209;
  const double each =
      double(kBitmapSide) * kBitmapSide * double(kRleDibPixelWork + kDibBytesPerPixel * kFreshByteWork);
  const std::vector<uint8_t> bytes = TermRunLengthBitmaps(kSide, kBitmapSide, TermFourBudgets(kSide, each));
  const TCounted p =
      PlayCounted(bytes, QSize(kSide, kSide), 2, "run-length coded bitmaps of 209 x 209 pixels");
  EXPECT_FALSE(p.Whole) << "drawn whole, charged " << double(p.Charged) / double(p.Budget)
                        << " of its budget";
  EXPECT_LE(p.Charged, p.Budget);
}

}  // namespace
}  // namespace rv::metatest
