// Blended, keyed, masked and turned bitmaps, gradients, framed regions and flood fills checked by
// pixels: files written by libUEMF's writer, drawn at their own size over white.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// Whether two colours differ by at most `tolerance` in each channel.
bool Near(QRgb a, QRgb b, int tolerance) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

struct PixelCase {
  const char* what;
  std::function<void(TEmfWriter&)> draw;
  std::vector<std::pair<QPoint, QRgb>> expect;
};

// Draws each case over a picture of `ground` and checks its pixels, each within `tolerance`.
void CheckPixelCases(const std::vector<PixelCase>& cases, QSize size, QRgb ground, int tolerance) {
  for (const PixelCase& c : cases) {
    TEmfWriter w(size.width(), size.height());
    w.Select(w.Brush(U_BS_SOLID, Rgb(qRed(ground), qGreen(ground), qBlue(ground)))).Select(U_NULL_PEN);
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, size.width() + 1, size.height() + 1)));
    c.draw(w);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    for (const auto& [p, color] : c.expect)
      EXPECT_PRED3(Near, At(image, p.x(), p.y()), color, tolerance)
          << c.what << " at " << p.x() << "," << p.y() << ": " << std::hex << At(image, p.x(), p.y());
  }
}

const U_XFORM kIdentity = Xf(1, 0, 0, 1, 0, 0);
// Two by two: red, green on top, blue, white below; and a mask of its diagonal.
const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
const std::vector<uint32_t> kDiagonal = {1, 0, 0, 1};
constexpr QRgb kGround = 0x0000FF;  // blue

char* AlphaBlend(const TDib& d, U_POINTL at, U_POINTL size, U_POINTL srcSize, uint8_t alpha, uint8_t format) {
  return U_EMRALPHABLEND_set(U_RCL_DEF, at, size, Pt(0, 0), srcSize, kIdentity, Rgb(0, 0, 0),
                             U_DIB_RGB_COLORS, U_BLEND{0, 0, alpha, format}, d.Info, uint32_t(d.Bits.size()),
                             const_cast<char*>(d.Bits.data()));
}

char* MaskBlt(const TDib& d, const TDib* mask, U_POINTL at, uint32_t rop4) {
  char* record =
      U_EMRMASKBLT_set(U_RCL_DEF, at, Pt(2, 2), Pt(0, 0), kIdentity, Rgb(0, 0, 0), U_DIB_RGB_COLORS, Pt(0, 0),
                       U_DIB_RGB_COLORS, rop4, d.Info, uint32_t(d.Bits.size()),
                       const_cast<char*>(d.Bits.data()), nullptr, 0, nullptr);
  return mask ? WithMask(record, *mask) : record;
}

// A 2 x 2 bitmap onto the parallelogram of the corners.
char* PlgBlt(const TDib& d, const TDib* mask, U_POINTL ul, U_POINTL ur, U_POINTL ll) {
  U_POINTL corners[] = {ul, ur, ll};
  char* record =
      U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(0, 0), Pt(2, 2), kIdentity, Rgb(0, 0, 0), U_DIB_RGB_COLORS,
                      Pt(0, 0), U_DIB_RGB_COLORS, d.Info, uint32_t(d.Bits.size()),
                      const_cast<char*>(d.Bits.data()), nullptr, 0, nullptr);
  return mask ? WithMask(record, *mask) : record;
}

TEST(EmfBlends, BitmapsBlendedKeyedMaskedAndTurned) {
  // Premultiplied: opaque red, nothing, green at half.
  const std::vector<uint32_t> perPixel = {0xFFFF0000, 0x00000000, 0x80008000};
  const std::vector<PixelCase> cases = {
      {"alpha blend, a constant alpha",
       [](TEmfWriter& w) {
         w.Add(AlphaBlend(TDib(1, 1, {0xFF0000}), Pt(0, 0), Pt(30, 10), Pt(1, 1), 128, 0));
       },
       {{{5, 5}, 0x80007F}, {{29, 9}, 0x80007F}, {{30, 5}, kGround}, {{5, 10}, kGround}}},
      {"alpha blend, each pixel's alpha",
       [&](TEmfWriter& w) {
         w.Add(AlphaBlend(TDib(3, 1, perPixel, 32), Pt(0, 0), Pt(30, 10), Pt(3, 1), 255, U_AC_SRC_ALPHA));
       },
       {{{5, 5}, kRed}, {{15, 5}, kGround}, {{25, 5}, 0x00807F}}},
      {"alpha blend, each pixel's alpha and a constant",
       [&](TEmfWriter& w) {
         w.Add(AlphaBlend(TDib(3, 1, perPixel, 32), Pt(0, 0), Pt(30, 10), Pt(3, 1), 128, U_AC_SRC_ALPHA));
       },
       {{{5, 5}, 0x80007F}, {{15, 5}, kGround}, {{25, 5}, 0x0040BF}}},
      {"transparent blit: the key colour left out",
       [](TEmfWriter& w) {
         const TDib d(2, 2, kFour);
         w.Add(U_EMRTRANSPARENTBLT_set(U_RCL_DEF, Pt(10, 10), Pt(20, 20), Pt(0, 0), Pt(2, 2), kIdentity,
                                       Rgb(0, 0, 0), U_DIB_RGB_COLORS, 0x00FF00, d.Info,
                                       uint32_t(d.Bits.size()), const_cast<char*>(d.Bits.data())));
       },
       {{{15, 15}, kRed}, {{25, 15}, kGround}, {{15, 25}, kBlue}, {{25, 25}, kWhite}}},
      {"mask blit: the source where the mask holds 1, the destination where 0",
       [](TEmfWriter& w) {
         const TDib d(2, 2, kFour), mask(2, 2, kDiagonal, 1);
         w.Add(MaskBlt(d, &mask, Pt(10, 10), 0xAACC0020));
       },
       {{{10, 10}, kRed}, {{11, 10}, kGround}, {{10, 11}, kGround}, {{11, 11}, kWhite}, {{12, 10}, kGround}}},
      {"mask blit without a mask: the foreground operation everywhere",
       [](TEmfWriter& w) { w.Add(MaskBlt(TDib(2, 2, kFour), nullptr, Pt(10, 10), 0xAACC0020)); },
       {{{10, 10}, kRed}, {{11, 10}, kGreen}, {{10, 11}, kBlue}, {{11, 11}, kWhite}}},
      {"mask blit: the brush where the mask holds 0, the source inverted where 1",
       [](TEmfWriter& w) {
         const TDib d(2, 2, kFour), mask(2, 2, kDiagonal, 1);
         w.Select(w.Brush(U_BS_SOLID, Rgb(255, 255, 0)));
         w.Add(MaskBlt(d, &mask, Pt(10, 10), 0xF0000000 | U_NOTSRCCOPY));
       },
       {{{10, 10}, 0x00FFFF}, {{11, 10}, 0xFFFF00}, {{10, 11}, 0xFFFF00}, {{11, 11}, kBlack}}},
      {"parallelogram blit, a quarter turn",
       [](TEmfWriter& w) { w.Add(PlgBlt(TDib(2, 2, kFour), nullptr, Pt(40, 10), Pt(40, 30), Pt(20, 10))); },
       {{{35, 15}, kRed},
        {{35, 25}, kGreen},
        {{25, 15}, kBlue},
        {{25, 25}, kWhite},
        {{45, 15}, kGround},
        {{15, 15}, kGround},
        {{30, 32}, kGround}}},
      {"parallelogram blit, with a mask",
       [](TEmfWriter& w) {
         const TDib d(2, 2, kFour), mask(2, 2, kDiagonal, 1);
         w.Add(PlgBlt(d, &mask, Pt(40, 10), Pt(40, 30), Pt(20, 10)));
       },
       {{{35, 15}, kRed}, {{35, 25}, kGround}, {{25, 15}, kGround}, {{25, 25}, kWhite}}},
      {"parallelogram blit, sheared",
       [](TEmfWriter& w) {
         w.Add(PlgBlt(TDib(2, 2, std::vector<uint32_t>(4, 0xFF0000)), nullptr, Pt(10, 10), Pt(30, 10),
                      Pt(30, 30)));
       },
       {{{28, 12}, kRed}, {{45, 28}, kRed}, {{12, 28}, kGround}, {{48, 12}, kGround}}},
  };
  CheckPixelCases(cases, QSize(60, 40), kGround, 2);
}

char* Gradient(std::vector<U_TRIVERTEX> vertices, std::vector<uint32_t> objects, uint32_t mode) {
  const uint32_t count = uint32_t(mode == U_GRADIENT_FILL_TRIANGLE ? objects.size() / 3 : objects.size() / 2);
  return U_EMRGRADIENTFILL_set(U_RCL_DEF, uint32_t(vertices.size()), count, mode, vertices.data(),
                               objects.data());
}

TEST(EmfGradients, RectanglesAndTriangles) {
  const U_TRIVERTEX red{10, 10, 0xFF00, 0, 0, 0}, blue{90, 30, 0, 0, 0xFF00, 0};
  const std::vector<PixelCase> cases = {
      {"across",
       [&](TEmfWriter& w) {
         w.Add(Gradient({red, blue}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       },
       {{{10, 20}, kRed},
        {{89, 20}, kBlue},
        {{50, 20}, 0x80007F},
        {{50, 10}, 0x80007F},
        {{50, 29}, 0x80007F},
        {{9, 20}, kWhite},
        {{90, 20}, kWhite},
        {{50, 9}, kWhite},
        {{50, 30}, kWhite}}},
      {"down",
       [](TEmfWriter& w) {
         w.Add(
             Gradient({{10, 0, 0xFF00, 0, 0, 0}, {90, 60, 0, 0, 0xFF00, 0}}, {0, 1}, U_GRADIENT_FILL_RECT_V));
       },
       {{{50, 0}, kRed}, {{50, 59}, kBlue}, {{10, 29}, 0x80007F}, {{89, 29}, 0x80007F}}},
      {"16-bit colours, their high bytes",
       [](TEmfWriter& w) {
         w.Add(Gradient({{10, 10, 0x80FF, 0x4000, 0x20FF, 0}, {90, 30, 0x80FF, 0x4000, 0x20FF, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_H));
       },
       {{{50, 20}, 0x804020}}},
      {"through the world transform",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(2, 0, 0, 2, 0, 0)));
         w.Add(
             Gradient({{5, 5, 0xFF00, 0, 0, 0}, {45, 15, 0, 0, 0xFF00, 0}}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       },
       {{{10, 20}, kRed}, {{89, 20}, kBlue}, {{9, 20}, kWhite}, {{90, 20}, kWhite}}},
      {"a triangle, its colours mixed from the corners",
       [](TEmfWriter& w) {
         w.Add(Gradient({{10, 10, 0xFF00, 0, 0, 0}, {90, 10, 0, 0xFF00, 0, 0}, {10, 50, 0, 0, 0xFF00, 0}},
                        {0, 1, 2}, U_GRADIENT_FILL_TRIANGLE));
       },
       // The weights of the pixels' centres.
       {{{10, 10}, 0xFA0203},
        {{88, 10}, 0x02FA03},
        {{10, 48}, 0x0802F5},
        {{36, 23}, 0x545456},
        {{60, 40}, kWhite}}},
      {"objects naming vertices that are not there are left out",
       [&](TEmfWriter& w) {
         w.Add(Gradient({red, blue}, {0, 2}, U_GRADIENT_FILL_RECT_H));
         w.Add(Gradient({red, blue, red}, {0, 1, 7}, U_GRADIENT_FILL_TRIANGLE));
       },
       {{{50, 20}, kWhite}, {{11, 11}, kWhite}}},
  };
  CheckPixelCases(cases, QSize(100, 60), kWhite, 3);
}

TEST(EmfRegions, FilledAndFramedToTheirEdges) {
  const std::vector<PixelCase> cases = {
      {"filled: right and bottom are the first pixels outside",
       [](TEmfWriter& w) {
         U_RECTL rect[] = {Rc(10, 10, 20, 20)};
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, rect[0]), rect);
         w.Add(U_EMRFILLRGN_set(U_RCL_DEF, U_BLACK_BRUSH, rgn));
         std::free(rgn);
       },
       {{{10, 10}, kBlack}, {{19, 19}, kBlack}, {{20, 15}, kWhite}, {{15, 20}, kWhite}, {{9, 15}, kWhite}}},
      {"a clip region of the same rectangle",
       [](TEmfWriter& w) {
         U_RECTL rect[] = {Rc(10, 10, 20, 20)};
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, rect[0]), rect);
         w.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn));
         std::free(rgn);
         w.Select(U_BLACK_BRUSH);
         w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 61, 41)));
       },
       {{{10, 10}, kBlack}, {{19, 19}, kBlack}, {{20, 15}, kWhite}, {{15, 20}, kWhite}}},
      {"framed: two wide at the sides, three high at the top and bottom, inside the region",
       [](TEmfWriter& w) {
         // An L of two rectangles: the edge they share is no border.
         U_RECTL rects[] = {Rc(10, 10, 40, 20), Rc(10, 20, 25, 35)};
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(2, Rc(10, 10, 40, 35)), rects);
         w.Add(U_EMRFRAMERGN_set(U_RCL_DEF, U_BLACK_BRUSH, sizel_set(2, 3), rgn));
         std::free(rgn);
       },
       {{{10, 15}, kBlack},
        {{11, 15}, kBlack},
        {{12, 15}, kWhite},
        {{39, 15}, kBlack},
        {{38, 15}, kBlack},
        {{37, 15}, kWhite},
        {{40, 15}, kWhite},
        {{30, 10}, kBlack},
        {{30, 12}, kBlack},
        {{30, 13}, kWhite},
        {{30, 17}, kBlack},
        {{30, 19}, kBlack},
        {{30, 16}, kWhite},
        {{15, 20}, kWhite},
        {{23, 25}, kBlack},
        {{22, 25}, kWhite},
        {{15, 34}, kBlack},
        {{15, 31}, kWhite},
        {{15, 35}, kWhite}}},
  };
  CheckPixelCases(cases, QSize(60, 40), kWhite, 0);
}

// A black outline (10, 10)-(49, 39) with nothing inside, then the red brush.
void Outline(TEmfWriter& w) {
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0))).Select(U_NULL_BRUSH);
  w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 40)));
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
}

TEST(EmfFloodFill, ToABorderAndOverASurface) {
  const std::vector<PixelCase> cases = {
      {"up to the border",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{30, 25}, kRed},
        {{11, 11}, kRed},
        {{48, 38}, kRed},
        {{10, 10}, kBlack},
        {{5, 5}, kWhite},
        {{55, 25}, kWhite}}},
      {"over the surface of one colour",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMREXTFLOODFILL_set(Pt(5, 5), Rgb(255, 255, 255), U_FLOODFILLSURFACE));
       },
       {{{5, 5}, kRed}, {{59, 49}, kRed}, {{30, 25}, kWhite}, {{10, 10}, kBlack}}},
      {"from the border itself: nothing",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMREXTFLOODFILL_set(Pt(10, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{30, 25}, kWhite}, {{5, 5}, kWhite}}},
      {"from outside the clip region: nothing",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 20, 20)));
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{30, 25}, kWhite}, {{15, 15}, kWhite}}},
      {"painted within the clip region",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 30, 50)));
         w.Add(U_EMREXTFLOODFILL_set(Pt(20, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{20, 25}, kRed}, {{29, 25}, kRed}, {{30, 25}, kWhite}, {{45, 25}, kWhite}}},
      {"with a pattern brush, its tile",
       [](TEmfWriter& w) {
         Outline(w);
         w.Select(w.PatternBrush(2, 2, kFour));
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{20, 20}, kRed}, {{21, 20}, kGreen}, {{20, 21}, kBlue}, {{21, 21}, kWhite}}},
  };
  CheckPixelCases(cases, QSize(60, 50), kWhite, 0);
}

}  // namespace
}  // namespace rv::metatest
