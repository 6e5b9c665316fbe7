// Blended, keyed, masked and turned bitmaps, gradients, framed regions and flood fills checked by
// pixels: files written by libUEMF's writer, drawn at their own size over white.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/Region.h"
#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// Whether two colours differ by at most `tolerance` in each channel.
bool Near(QRgb a, QRgb b, int tolerance) {
  // Only red, green and blue are compared, so alpha has no effect. With a tolerance of 2, 0x80007F
  // and 0x81007E match, but 0x80007F and 0x83007F do not.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// One check for CheckPixelCases. `what` labels the failure messages, `draw` adds records after the
// background fill, and `expect` lists pixel positions with the colours they must have.
struct PixelCase {
  const char* what;
  std::function<void(TEmfWriter&)> draw;
  std::vector<std::pair<QPoint, QRgb>> expect;
};

// Draws each case over a picture of `ground` and checks its pixels, each within `tolerance`.
void CheckPixelCases(const std::vector<PixelCase>& cases, QSize size, QRgb ground, int tolerance) {
  // Each case gets its own writer and picture, so records and selected objects from one case never
  // reach the next.
  for (const PixelCase& c : cases) {
    TEmfWriter w(size.width(), size.height());
    // A solid brush in the ground colour with no pen, so the rectangle below fills the picture
    // without an outline in another colour.
    w.Select(w.Brush(U_BS_SOLID, Rgb(qRed(ground), qGreen(ground), qBlue(ground)))).Select(U_NULL_PEN);
    // The rectangle reaches one past the width and height, so the fill also covers the last column
    // and row.
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, size.width() + 1, size.height() + 1)));
    c.draw(w);
    // Stops this test at once if the picture is null, because the pixel reads that follow would be
    // meaningless.
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    // Failure messages print the pixel that was actually drawn in hex next to the case label.
    for (const auto& [p, color] : c.expect)
      EXPECT_PRED3(Near, At(image, p.x(), p.y()), color, tolerance)
          << c.what << " at " << p.x() << "," << p.y() << ": " << std::hex << At(image, p.x(), p.y());
  }
}

// The unit transform given to every bitmap record here, so only the record's own coordinates place
// the bitmap.
const U_XFORM kIdentity = Xf(1, 0, 0, 1, 0, 0);
// Two by two: red, green on top, blue, white below; and a mask of its diagonal.
const std::vector<uint32_t> kFour = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// A 1-bit mask matching kFour's layout: 1 at top-left and bottom-right, 0 on the other two.
const std::vector<uint32_t> kDiagonal = {1, 0, 0, 1};
// The background for the blend test. It is blue so that blends with red or green show both parts
// in separate channels.
constexpr QRgb kGround = 0x0000FF;  // blue

// Builds an alpha-blend record that stretches the `srcSize` pixels at source (0, 0) over `size`
// pixels at `at`. The U_BLEND fields are operation, flags, constant alpha and alpha format. Format
// 0 uses only the constant, and U_AC_SRC_ALPHA also uses each pixel's premultiplied alpha.
char* AlphaBlend(const TDib& d, U_POINTL at, U_POINTL size, U_POINTL srcSize, uint8_t alpha, uint8_t format) {
  return U_EMRALPHABLEND_set(U_RCL_DEF, at, size, Pt(0, 0), srcSize, kIdentity, Rgb(0, 0, 0),
                             U_DIB_RGB_COLORS, U_BLEND{0, 0, alpha, format}, d.Info, uint32_t(d.Bits.size()),
                             const_cast<char*>(d.Bits.data()));
}

// Builds a mask-blit record that always copies a 2 x 2 block from source (0, 0) to `at`, with the
// mask read from (0, 0). The record is built without mask bits; WithMask attaches them only when
// `mask` is given.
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

// Each case paints a 60 x 40 picture blue and then draws one bitmap record over it. The alpha
// expectations follow from the blend arithmetic. Opaque red at a constant alpha of 128 gives red
// 255·128/255 = 0x80 and blue 255·127/255 = 0x7F, so 0x80007F. The destination is 30 wide and each
// source is 1 or 3 pixels wide, so x = 5, 15 and 25 fall on the first, middle and last source
// pixel.
TEST(EmfBlends, BitmapsBlendedKeyedMaskedAndTurned) {
  // Premultiplied: opaque red, nothing, green at half.
  const std::vector<uint32_t> perPixel = {0xFFFF0000, 0x00000000, 0x80008000};
  // The per-pixel cases are worked out like this. The middle pixel has alpha 0, so blue shows
  // through. The last pixel is green 0x80 at alpha 0x80, giving green 0x80 and blue 255·127/255 =
  // 0x7F. With a constant of 128 as well, green scales to about 0x40 and the effective alpha to
  // about 64, so blue becomes 255·191/255 = 0xBF, giving 0x0040BF.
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
         // The 2 x 2 bitmap is stretched to 20 x 20 at (10, 10), so each source pixel covers a 10
         // x 10 block. (25, 15) is the green pixel, which matches the key colour, so the blue
         // ground stays there.
         w.Add(U_EMRTRANSPARENTBLT_set(U_RCL_DEF, Pt(10, 10), Pt(20, 20), Pt(0, 0), Pt(2, 2), kIdentity,
                                       Rgb(0, 0, 0), U_DIB_RGB_COLORS, 0x00FF00, d.Info,
                                       uint32_t(d.Bits.size()), const_cast<char*>(d.Bits.data())));
       },
       {{{15, 15}, kRed}, {{25, 15}, kGround}, {{15, 25}, kBlue}, {{25, 25}, kWhite}}},
      {"mask blit: the source where the mask holds 1, the destination where 0",
       [](TEmfWriter& w) {
         const TDib d(2, 2, kFour), mask(2, 2, kDiagonal, 1);
         // The mask holds 1 on the diagonal. Red at (10, 10) and white at (11, 11) therefore come
         // from the source, while the other two pixels keep the ground. (12, 10) lies outside the
         // 2 x 2 destination.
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
         // Yellow is selected before the blit and is used where the mask holds 0. Where it holds
         // 1, the source is inverted: red becomes 0x00FFFF and white becomes black.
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
         // The same quarter turn, with the diagonal mask keeping only red and white. Green and
         // blue cells show the ground.
         w.Add(PlgBlt(d, &mask, Pt(40, 10), Pt(40, 30), Pt(20, 10)));
       },
       {{{35, 15}, kRed}, {{35, 25}, kGround}, {{25, 15}, kGround}, {{25, 25}, kWhite}}},
      {"parallelogram blit, sheared",
       [](TEmfWriter& w) {
         // A shear: the corners (10, 10), (30, 10) and (30, 30) give a fourth corner at (50, 30).
         // (12, 28) lies left of the slanted edge and (48, 12) lies right of it, so both keep the
         // ground.
         w.Add(PlgBlt(TDib(2, 2, std::vector<uint32_t>(4, 0xFF0000)), nullptr, Pt(10, 10), Pt(30, 10),
                      Pt(30, 30)));
       },
       {{{28, 12}, kRed}, {{45, 28}, kRed}, {{12, 28}, kGround}, {{48, 12}, kGround}}},
  };
  // Tolerance 2 covers rounding in the blend arithmetic.
  CheckPixelCases(cases, QSize(60, 40), kGround, 2);
}

// Builds a gradient record from a vertex list and a flat list of indices.
char* Gradient(std::vector<U_TRIVERTEX> vertices, std::vector<uint32_t> objects, uint32_t mode) {
  // Triangle mode reads three indices per object and rectangle modes read two. So {0, 1, 2, 1, 3,
  // 2} gives 2 triangles, and {0, 1} gives 1 rectangle.
  const uint32_t count = uint32_t(mode == U_GRADIENT_FILL_TRIANGLE ? objects.size() / 3 : objects.size() / 2);
  return U_EMRGRADIENTFILL_set(U_RCL_DEF, uint32_t(vertices.size()), count, mode, vertices.data(),
                               objects.data());
}

// Every case is drawn over white with a tolerance of 3. Rectangle gradients include their left and
// top edges but not their right and bottom edges. That is why x 10 and 89 are the end colours and
// x 9 and 90 stay white, for example.
TEST(EmfGradients, RectanglesAndTriangles) {
  // The channels are 16 bits wide. 0xFF00 puts 0xFF in the high byte, which is the part the
  // expectations compare.
  const U_TRIVERTEX red{10, 10, 0xFF00, 0, 0, 0}, blue{90, 30, 0, 0, 0xFF00, 0};
  const std::vector<PixelCase> cases = {
      {"across",
       [&](TEmfWriter& w) {
         // The horizontal gradient runs from red at x 10 to blue at x 89. x 50 is about halfway,
         // roughly 0x80 red and 0x7F blue, and every row from 10 to 29 has that colour there.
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
         // Both ends have the same colour, so the whole rectangle has it. Only the high byte of
         // each channel shows: 0x80, 0x40, 0x20.
         w.Add(Gradient({{10, 10, 0x80FF, 0x4000, 0x20FF, 0}, {90, 30, 0x80FF, 0x4000, 0x20FF, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_H));
       },
       {{{50, 20}, 0x804020}}},
      {"through the world transform",
       [&](TEmfWriter& w) {
         // A scale of 2 maps the gradient's (5, 5)–(45, 15) onto (10, 10)–(90, 30), so the
         // expectations match the "across" case.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(2, 0, 0, 2, 0, 0)));
         w.Add(
             Gradient({{5, 5, 0xFF00, 0, 0, 0}, {45, 15, 0, 0, 0xFF00, 0}}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       },
       {{{10, 20}, kRed}, {{89, 20}, kBlue}, {{9, 20}, kWhite}, {{90, 20}, kWhite}}},
      {"a triangle, its colours mixed from the corners",
       [](TEmfWriter& w) {
         // Colours are taken at pixel centres. At (10, 10) the centre (10.5, 10.5) has green
         // weight 0.5/80 and blue weight 0.5/40, which gives about 2 and 3. Red keeps the rest,
         // 0xFA. (60, 40) gives 50/80 + 30/40 > 1, so it lies past the long edge and stays white.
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
         // Index 2 names a vertex that does not exist among two vertices, and index 7 names one
         // that does not exist among three. Neither object draws anything.
         w.Add(Gradient({red, blue}, {0, 2}, U_GRADIENT_FILL_RECT_H));
         w.Add(Gradient({red, blue, red}, {0, 1, 7}, U_GRADIENT_FILL_TRIANGLE));
       },
       {{{50, 20}, kWhite}, {{11, 11}, kWhite}}},
  };
  CheckPixelCases(cases, QSize(100, 60), kWhite, 3);
}

// Region fills and frames are compared exactly, with tolerance 0, over white.
TEST(EmfRegions, FilledAndFramedToTheirEdges) {
  const std::vector<PixelCase> cases = {
      {"filled: right and bottom are the first pixels outside",
       [](TEmfWriter& w) {
         U_RECTL rect[] = {Rc(10, 10, 20, 20)};
         // One rectangle with its own bounds as the header. The fill covers pixels 10 to 19, and
         // the right and bottom edges at 20 are left out.
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, rect[0]), rect);
         w.Add(U_EMRFILLRGN_set(U_RCL_DEF, U_BLACK_BRUSH, rgn));
         std::free(rgn);
       },
       {{{10, 10}, kBlack}, {{19, 19}, kBlack}, {{20, 15}, kWhite}, {{15, 20}, kWhite}, {{9, 15}, kWhite}}},
      {"a clip region of the same rectangle",
       [](TEmfWriter& w) {
         U_RECTL rect[] = {Rc(10, 10, 20, 20)};
         PU_RGNDATA rgn = rgndata_set(rgndataheader_set(1, rect[0]), rect);
         // The copied clip region limits a black rectangle that covers the whole picture, so the
         // clip leaves exactly the same pixels as the fill above.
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
         // The frame is 2 wide and 3 high. At y 15 the top bar has x 10, 11, 38 and 39 black. At x
         // 30 rows 10–12 and 17–19 are black, because the lower bar ends at 24. The lower bar's
         // right edge gives 23 and 24, and its bottom gives rows 32–34. (15, 20) lies on the edge
         // both rectangles share, so it stays white.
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
  // A one-pixel black pen and no fill. With the expectations below, the outline runs along x 10
  // and 49 and y 10 and 39.
  w.Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0))).Select(U_NULL_BRUSH);
  w.Add(U_EMRRECTANGLE_set(Rc(10, 10, 50, 40)));
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
}

// Flood fills are compared exactly on a 60 x 50 picture over white.
TEST(EmfFloodFill, ToABorderAndOverASurface) {
  const std::vector<PixelCase> cases = {
      {"up to the border",
       [](TEmfWriter& w) {
         Outline(w);
         // Starting inside the outline, the fill spreads until it reaches black. It therefore
         // covers x 11–48 and y 11–38, while the outline and everything outside it stay as they
         // were.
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
         // A surface fill replaces the white that connects to (5, 5). The outline separates the
         // inside, so (30, 25) stays white and the far corner (59, 49) turns red.
         w.Add(U_EMREXTFLOODFILL_set(Pt(5, 5), Rgb(255, 255, 255), U_FLOODFILLSURFACE));
       },
       {{{5, 5}, kRed}, {{59, 49}, kRed}, {{30, 25}, kWhite}, {{10, 10}, kBlack}}},
      {"from the border itself: nothing",
       [](TEmfWriter& w) {
         Outline(w);
         // The start pixel already has the border colour, so there is nothing to fill.
         w.Add(U_EMREXTFLOODFILL_set(Pt(10, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{30, 25}, kWhite}, {{5, 5}, kWhite}}},
      {"from outside the clip region: nothing",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 20, 20)));
         // The start point (30, 25) lies outside the clip rectangle (0, 0, 20, 20), so nothing is
         // filled, not even inside the clip.
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{30, 25}, kWhite}, {{15, 15}, kWhite}}},
      {"painted within the clip region",
       [](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 30, 50)));
         // The clip rectangle does not stop the fill from spreading, but only x up to 29 is
         // painted. Past that the inside stays white.
         w.Add(U_EMREXTFLOODFILL_set(Pt(20, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{20, 25}, kRed}, {{29, 25}, kRed}, {{30, 25}, kWhite}, {{45, 25}, kWhite}}},
      {"with a pattern brush, its tile",
       [](TEmfWriter& w) {
         Outline(w);
         // Both coordinates of (20, 20) are even, so it takes the tile's first pixel (red). Its
         // neighbours take green, blue and white, in kFour's order.
         w.Select(w.PatternBrush(2, 2, kFour));
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       },
       {{{20, 20}, kRed}, {{21, 20}, kGreen}, {{20, 21}, kBlue}, {{21, 21}, kWhite}}},
  };
  CheckPixelCases(cases, QSize(60, 50), kWhite, 0);
}

// ---------------------------------------------------------------- whole pictures pinned

// FNV-1a over the colours of every pixel, row by row.
uint64_t PictureHash(const QImage& image) {
  // The FNV-1a 64-bit offset basis. Each byte is XORed in and then multiplied by the FNV prime, so
  // both the order of pixels and the order of channels change the hash.
  uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = At(image, x, y);
      // Red, then green, then blue of each pixel. Alpha is left out, so 32-bit and 24-bit pictures
      // with the same colours hash the same.
      for (int shift : {16, 8, 0}) h = (h ^ ((c >> shift) & 0xFF)) * 1099511628211ull;
    }
  return h;
}

// The metafile drawn on a white 24-bit picture of w x h, whose pixels the player does not write
// itself but draws through the painter.
QImage RenderPacked(const std::vector<uint8_t>& bytes, int w, int h) {
  TRVMetafilePlayer player;
  // An empty image if loading fails. The caller's hash then differs from the pinned value.
  if (!player.LoadFromBytes(bytes)) return QImage();
  QImage packed(w, h, QImage::Format_RGB888);
  packed.fill(Qt::white);
  QPainter painter(&packed);
  // Playing through a painter onto an RGB888 image takes a separate route through the player. Its
  // result must hash the same as Render's.
  player.Play(painter, packed.rect());
  painter.end();
  return packed;
}

// A w x h bitmap of many colours, and a mask of w x h bits in diagonal stripes three wide.
std::vector<uint32_t> Colours(int w, int h) {
  // The channels come from coprime multipliers modulo 256, so neighbouring pixels differ. For
  // example, (1, 1) gives red 48, green 53 and blue 7.
  std::vector<uint32_t> c;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      c.push_back(uint32_t((x * 37 + y * 11) % 256 << 16 | (y * 53) % 256 << 8 | (x * y * 7) % 256));
  return c;
}
// Diagonal stripes three wide: (x + y) / 3 alternates between 0 and 1. Along row 0, x 0–2 give 0,
// x 3–5 give 1, and so on.
std::vector<uint32_t> Stripes(int w, int h) {
  std::vector<uint32_t> c;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.push_back(uint32_t((x + y) / 3 % 2));
  return c;
}

// A masked blit of a w x h bitmap (none: `source` false) at `at`, the mask read from `maskAt`.
char* MaskBltOf(int w, int h, bool source, const TDib* mask, U_POINTL at, U_POINTL maskAt, uint32_t rop4) {
  // The bitmap is rebuilt from Colours for every call.
  const TDib d(w, h, Colours(w, h));
  // Source origin (0, 0), destination size w x h, mask from `maskAt`. Without a source, the bitmap
  // header, size and bits are passed as null and 0.
  char* record = U_EMRMASKBLT_set(U_RCL_DEF, at, Pt(w, h), Pt(0, 0), kIdentity, Rgb(0, 0, 0),
                                  U_DIB_RGB_COLORS, maskAt, U_DIB_RGB_COLORS, rop4, source ? d.Info : nullptr,
                                  source ? uint32_t(d.Bits.size()) : 0,
                                  source ? const_cast<char*>(d.Bits.data()) : nullptr, nullptr, 0, nullptr);
  return mask ? WithMask(record, *mask) : record;
}

// The part `src` (x, y, w, h) of a 9 x 7 bitmap onto the parallelogram of the corners.
char* PlgBltOf(const TDib* mask, U_POINTL ul, U_POINTL ur, U_POINTL ll, U_RECTL src) {
  // Always a 9 x 7 Colours bitmap. `src` gives the source origin and extent, which are passed as
  // its left/top and right/bottom.
  const TDib d(9, 7, Colours(9, 7));
  U_POINTL corners[] = {ul, ur, ll};
  char* record =
      U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(src.left, src.top), Pt(src.right, src.bottom), kIdentity,
                      Rgb(0, 0, 0), U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, d.Info,
                      uint32_t(d.Bits.size()), const_cast<char*>(d.Bits.data()), nullptr, 0, nullptr);
  return mask ? WithMask(record, *mask) : record;
}

// A clip of a rectangle with a hole in it.
void HoledClip(TEmfWriter& w) {
  // Intersecting with (7, 4, 88, 50) and then excluding (30, 15, 47, 33) leaves a frame with a
  // rectangular hole. The order of the two calls sets the result.
  w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(7, 4, 88, 50)));
  w.Add(U_EMREXCLUDECLIPRECT_set(Rc(30, 15, 47, 33)));
}

// Every pixel of gradients, masked and turned blits and a patterned flood fill, pinned by the
// hash of the whole picture (101 x 57, over white): odd sizes and positions, the four corners'
// order, rotations and shears of the world transform, clip regions with holes, pattern brushes
// from an origin, masks that end or start elsewhere, operations with and without a source.
TEST(EmfPixelWork, WholePicturesPinned) {
  // Reused corner colours for many cases. Their channels differ, so a gradient running the wrong
  // way changes the hash.
  const U_TRIVERTEX tl{3, 5, 0xFF00, 0x3300, 0x0100, 0}, br{97, 41, 0x0200, 0xC800, 0xFF00, 0};
  // Vertices partly outside the 101 x 57 picture, used by both the rectangle and the mesh cases.
  const U_TRIVERTEX v0{-20, -9, 0xFF00, 0, 0x7700, 0}, v1{120, 8, 0x1100, 0xFF00, 0, 0},
      v2{13, 70, 0, 0x4400, 0xFF00, 0}, v3{95, 52, 0xA000, 0xA000, 0xA000, 0};
  // A 30-degree turn (cos 0.866, sin 0.5) with a fractional offset.
  const U_XFORM turned = Xf(0.8660254f, 0.5f, -0.5f, 0.8660254f, 31.5f, -12.25f);
  const U_XFORM sheared = Xf(1.75f, 0, 0.4f, 2.5f, -3, 1.5f);
  const U_XFORM stretched = Xf(3.25f, 0, 0, 2.5f, 4, 3);
  // One 1-bit mask the size of the source, and a 4 x 3 mask smaller than it.
  const TDib stripes(9, 7, Stripes(9, 7), 1), small(4, 3, Stripes(4, 3), 1);
  const std::vector<std::pair<const char*, std::function<void(TEmfWriter&)>>> cases = {
      {"across",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       }},
      {"down",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_V));
       }},
      {"across, corners the other way round",
       [&](TEmfWriter& w) {
         // Swapping the vertices gives the same picture: pinned entries 0 and 2 are equal.
         w.Add(Gradient({br, tl}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       }},
      {"down, corners the other way round",
       [&](TEmfWriter& w) {
         w.Add(Gradient({{90, 3, 0x1000, 0, 0, 0}, {6, 55, 0, 0xFF00, 0xFF00, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_V));
       }},
      {"across and down, clipped with a hole",
       [&](TEmfWriter& w) {
         HoledClip(w);
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         w.Add(Gradient({{0, 45, 0, 0, 0, 0}, {101, 57, 0xFF00, 0xFF00, 0, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_V));
       }},
      {"across, partly off the picture",
       [&](TEmfWriter& w) {
         w.Add(Gradient({v0, v3}, {0, 1}, U_GRADIENT_FILL_RECT_H));
       }},
      {"across and down, turned",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(turned));
         w.Add(
             Gradient({{0, 0, 0xFF00, 0, 0, 0}, {60, 25, 0, 0, 0xFF00, 0}}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         w.Add(Gradient({{10, 20, 0, 0xFF00, 0, 0}, {40, 50, 0xFF00, 0, 0xFF00, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_V));
       }},
      {"across and down, sheared and stretched",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(sheared));
         w.Add(Gradient({{2, 1, 0xFF00, 0x8000, 0, 0}, {30, 9, 0, 0x2000, 0xFF00, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_H));
         w.Add(Gradient({{5, 10, 0, 0xFF00, 0x1000, 0}, {41, 20, 0xFF00, 0, 0x9000, 0}}, {0, 1},
                        U_GRADIENT_FILL_RECT_V));
       }},
      {"triangles of a mesh, partly off the picture",
       [&](TEmfWriter& w) {
         // Two triangles sharing the edge from v1 to v2 cover the quadrilateral v0, v1, v3, v2.
         w.Add(Gradient({v0, v1, v2, v3}, {0, 1, 2, 1, 3, 2}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"triangles, turned and clipped with a hole",
       [&](TEmfWriter& w) {
         HoledClip(w);
         w.Add(U_EMRSETWORLDTRANSFORM_set(turned));
         w.Add(Gradient({{0, 0, 0xFF00, 0, 0, 0}, {70, 3, 0, 0xFF00, 0, 0}, {9, 40, 0, 0, 0xFF00, 0}},
                        {0, 2, 1}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"a thin triangle",
       [&](TEmfWriter& w) {
         w.Add(Gradient({{1, 2, 0xFF00, 0, 0, 0}, {99, 30, 0, 0xFF00, 0, 0}, {2, 4, 0, 0, 0xFF00, 0}},
                        {0, 1, 2}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"triangles far larger than the picture under a fractional scale",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.37f, 0, 0, 0.29f, 1.25f, 0.75f)));
         w.Add(Gradient({{-40, 10, 0xFF00, 0x0700, 0x3300, 0},
                         {290, -30, 0x1100, 0xFE00, 0x8000, 0},
                         {130, 260, 0x7F00, 0x2200, 0xFF00, 0},
                         {300, 200, 0x0000, 0x8100, 0x0300, 0}},
                        {0, 1, 2, 1, 3, 2}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"triangles whose channels fall on halves",
       [&](TEmfWriter& w) {
         w.Add(Gradient({{0, 0, 0x0100, 0x0200, 0x0300, 0},
                         {100, 0, 0x0200, 0x0300, 0x0400, 0},
                         {0, 56, 0x0300, 0x0100, 0x0200, 0},
                         {100, 56, 0x0000, 0x0500, 0x0100, 0}},
                        {0, 1, 2, 1, 3, 2}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"a turned fan of triangles about a centre",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.9396926f, 0.3420201f, -0.3420201f, 0.9396926f, 30, -8)));
         w.Add(Gradient({{35, 28, 0xFF00, 0xFF00, 0xFF00, 0},
                         {-10, -5, 0xFF00, 0, 0, 0},
                         {80, -15, 0, 0xFF00, 0, 0},
                         {95, 60, 0, 0, 0xFF00, 0},
                         {-5, 70, 0x8000, 0x8000, 0, 0}},
                        {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1}, U_GRADIENT_FILL_TRIANGLE));
       }},
      {"masked blits: source where 1, destination where 0; an XOR where 1, black where 0",
       [&](TEmfWriter& w) {
         // Each case starts with a gradient background, so the mask operations that keep the
         // destination have coloured pixels to keep.
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_V));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(5, 6), Pt(0, 0), 0xAACC0020));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(40, 30), Pt(0, 0), 0x00660046));
       }},
      {"masked blits stretched, the mask from elsewhere and ending early",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         // The world transform stays set for the rest of the case and applies to both blits that
         // follow.
         w.Add(U_EMRSETWORLDTRANSFORM_set(stretched));
         w.Add(MaskBltOf(9, 7, true, &small, Pt(1, 2), Pt(1, 1), 0xAACC0020));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(15, 8), Pt(-2, 3), 0x55990020));
       }},
      {"masked blits with a pattern brush from an origin, with and without a source",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         // Moves the brush origin, so the pattern tile starts from (3, −2) rather than the
         // picture's origin.
         w.Add(U_EMRSETBRUSHORGEX_set(Pt(3, -2)));
         w.Select(w.PatternBrush(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456, 0xFEDCBA}));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(10, 10), Pt(0, 0), 0xF0330000 | U_NOTSRCCOPY));
         w.Add(U_EMRSETWORLDTRANSFORM_set(stretched));
         // No source here, so the operation depends only on the brush, the mask and the
         // destination.
         w.Add(MaskBltOf(9, 7, false, &stripes, Pt(12, 1), Pt(0, 0), 0xAA5A0000));
       }},
      {"masked blits turned and clipped with a hole, solid brush",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_V));
         HoledClip(w);
         w.Select(w.Brush(U_BS_SOLID, Rgb(200, 100, 50)));
         w.Add(U_EMRSETWORLDTRANSFORM_set(turned));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(26, 16), Pt(0, 0), 0x5A000000 | U_SRCPAINT));
         // A negative x scale mirrors the last blit, and it has no mask.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(-4, 0, 0, 3.5f, 90, 5)));
         w.Add(MaskBltOf(9, 7, true, nullptr, Pt(0, 0), Pt(0, 0), U_SRCINVERT));
       }},
      {"parallelogram blits, turned, mirrored, sheared, part of the source, masked",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         w.Add(PlgBltOf(&stripes, Pt(50, 3), Pt(90, 20), Pt(35, 40), Rc(0, 0, 9, 7)));
         // The corners mirror this blit, and it copies only source cells 2..6 by 1..5.
         w.Add(PlgBltOf(nullptr, Pt(40, 50), Pt(3, 52), Pt(45, 20), Rc(2, 1, 6, 5)));
         w.Add(PlgBltOf(&small, Pt(4, 4), Pt(30, 4), Pt(18, 45), Rc(0, 0, 9, 7)));
       }},
      {"parallelogram blit, clipped with a hole, under a shear",
       [&](TEmfWriter& w) {
         HoledClip(w);
         w.Add(U_EMRSETWORLDTRANSFORM_set(sheared));
         w.Add(PlgBltOf(&stripes, Pt(2, 2), Pt(50, 5), Pt(0, 20), Rc(0, 0, 9, 7)));
       }},
      {"blits squashed flat by the world transform: their pixels map back far off the source",
       [&](TEmfWriter& w) {
         w.Add(Gradient({tl, br}, {0, 1}, U_GRADIENT_FILL_RECT_H));
         // Extreme scales squash the blit to almost a line. Its pixels map back to points far
         // outside the 9 x 7 source, and the hash pins what is drawn.
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1e10f, 0, 0, 1e-21f, 0, 1e-6f)));
         w.Add(MaskBltOf(9, 7, true, &stripes, Pt(0, 0), Pt(0, 0), 0xAACC0020));
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1e-21f, 0, 0, 1e10f, 1e-6f, 0)));
         w.Add(PlgBltOf(&stripes, Pt(0, 0), Pt(9, 0), Pt(0, 7), Rc(0, 0, 9, 7)));
       }},
      {"flood fill with a pattern brush, clipped",
       [&](TEmfWriter& w) {
         Outline(w);
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 37, 33)));
         // The clip is set before the pattern origin and brush, and all three are in place when
         // the fill runs.
         w.Add(U_EMRSETBRUSHORGEX_set(Pt(1, 2)));
         w.Select(w.PatternBrush(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0x123456, 0xFEDCBA}));
         w.Add(U_EMREXTFLOODFILL_set(Pt(30, 25), Rgb(0, 0, 0), U_FLOODFILLBORDER));
       }},
  };
  // One hash per case, in the same order; the assert below checks the counts match.
  const std::vector<uint64_t> pinned = {
      0x7e5b79dcb09f9bb6ull, 0x3ba7dd27b374baaaull, 0x7e5b79dcb09f9bb6ull, 0xacfbc1732adb0f96ull,
      0x2d7d12b92a86d901ull, 0x45a88b6e6b1641e2ull, 0x23b73bca5f85058bull, 0x1b5432836b1a0f42ull,
      0x0ec93053fddfd05dull, 0xfa611622aaea4ac2ull, 0x7fc1a5cb1821661cull, 0x0737cbabf036c036ull,
      0xcc56289d823f44b1ull, 0xe08c2fe2df78aca7ull, 0xcd283f84495fc838ull, 0xd3472646a0649453ull,
      0x2e83b40d060a6896ull, 0xdf560b46a43aacf5ull, 0x335abfde3473ab10ull, 0x721a06aaa60d0e54ull,
      0x74642f7696e17c94ull, 0x1979ef331ca877deull,
  };
  // Without this check, a case added without a hash would index past the end of `pinned`.
  ASSERT_EQ(pinned.size(), cases.size());
  // The gradients (the cases before the first blit) drawn on a 24-bit picture, whose pixels the
  // player does not write itself but draws through the painter, come out the same.
  constexpr size_t kGradients = 14;
  // Each case gets a fresh 101 x 57 writer, so no transform, clip or brush leaks from one case
  // into the next.
  for (size_t i = 0; i < cases.size(); ++i) {
    TEmfWriter w(101, 57);
    cases[i].second(w);
    const std::vector<uint8_t> bytes = w.Finish();
    const QImage image = Render(bytes);
    ASSERT_FALSE(image.isNull()) << cases[i].first;
    EXPECT_EQ(PictureHash(image), pinned[i]) << cases[i].first << std::hex << ": 0x" << PictureHash(image);
    // Only the 14 gradient cases are also played through the painter onto 24 bits. Case 14 is the
    // first masked blit.
    if (i >= kGradients) continue;
    EXPECT_EQ(PictureHash(RenderPacked(bytes, 101, 57)), pinned[i]) << cases[i].first << ", 24 bits";
  }
}

// Gradient triangles on a wider picture (640 x 200, over white), pinned by the hash of the whole
// picture, on a 32-bit picture and on a 24-bit one (drawn through the painter): rows hundreds of
// pixels long inside, channels on halves of a level, steep, flat and tiny triangles, edges all but
// along the rows, colours changing by a quarter of their range a pixel, triangles far larger than
// the picture, turned, mirrored and clipped.
TEST(EmfPixelWork, WideTrianglesPinned) {
  constexpr int kW = 640, kH = 200;
  // Builds a drawing step holding copies of the vertices and indices that adds one triangle
  // gradient record.
  auto mesh = [](std::vector<U_TRIVERTEX> v, std::vector<uint32_t> objects) {
    return [v, objects](TEmfWriter& w) { w.Add(Gradient(v, objects, U_GRADIENT_FILL_TRIANGLE)); };
  };
  // Wraps a drawing step. It can first add a clip rectangle with a hole, then it sets `xf` and
  // runs the step.
  auto turned = [](U_XFORM xf, std::function<void(TEmfWriter&)> draw, bool clipped) {
    return [xf, draw, clipped](TEmfWriter& w) {
      if (clipped) {
        w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(20, 10, 600, 190)));
        w.Add(U_EMREXCLUDECLIPRECT_set(Rc(200, 50, 330, 120)));
      }
      w.Add(U_EMRSETWORLDTRANSFORM_set(xf));
      draw(w);
    };
  };
  // Channel high bytes between 0 and 4 across the whole picture, so most colours fall halfway
  // between two levels.
  const U_TRIVERTEX c0{0, 0, 0x0100, 0x0200, 0x0300, 0}, c1{kW, 0, 0x0200, 0x0300, 0x0100, 0},
      c2{0, kH, 0x0300, 0x0000, 0x0200, 0}, c3{kW, kH, 0x0000, 0x0100, 0x0400, 0};
  const U_TRIVERTEX s0{-7, -3, 0xFF00, 0x2000, 0x0000, 0}, s1{651, 9, 0x0000, 0xFF00, 0x4000, 0},
      s2{13, 207, 0x1000, 0x0000, 0xFF00, 0}, s3{633, 190, 0x8000, 0x8000, 0x8000, 0};
  const std::vector<std::pair<const char*, std::function<void(TEmfWriter&)>>> cases = {
      {"a mesh over the picture whose channels fall on halves", mesh({c0, c1, c2, c3}, {0, 1, 2, 1, 3, 2})},
      {"a mesh of strong colours, corners either way round", mesh({s0, s1, s2, s3}, {0, 2, 1, 1, 2, 3})},
      {"steep: two pixels wide, the picture high",
       mesh({{300, -4, 0xFF00, 0, 0, 0}, {302, 100, 0, 0xFF00, 0, 0}, {301, 204, 0, 0, 0xFF00, 0}},
            {0, 1, 2})},
      {"flat: the picture wide, under two pixels high",
       mesh({{-3, 60, 0xFF00, 0, 0, 0}, {645, 61, 0, 0xFF00, 0, 0}, {320, 62, 0, 0, 0xFF00, 0}}, {0, 1, 2})},
      {"tiny: within a pixel, and across three", mesh({{10, 10, 0xFF00, 0, 0, 0},
                                                       {11, 10, 0, 0xFF00, 0, 0},
                                                       {10, 11, 0, 0, 0xFF00, 0},
                                                       {50, 50, 0xFF00, 0xFF00, 0, 0},
                                                       {53, 51, 0, 0xFF00, 0xFF00, 0},
                                                       {51, 53, 0xFF00, 0, 0xFF00, 0}},
                                                      {0, 1, 2, 3, 4, 5})},
      {"edges all but along the rows", mesh({{-9000, 40, 0xFF00, 0x8000, 0, 0},
                                             {9000, 41, 0, 0xFF00, 0x8000, 0},
                                             {-9000, 160, 0x8000, 0, 0xFF00, 0},
                                             {9000, 159, 0x2000, 0x2000, 0x2000, 0}},
                                            {0, 1, 2, 1, 3, 2})},
      {"black to white across four pixels", mesh({{100, 20, 0, 0, 0, 0},
                                                  {104, 20, 0xFF00, 0xFF00, 0xFF00, 0},
                                                  {100, 180, 0, 0, 0, 0},
                                                  {104, 180, 0xFF00, 0xFF00, 0xFF00, 0}},
                                                 {0, 1, 2, 1, 3, 2})},
      {"far larger than the picture, turned and clipped with a hole",
       turned(Xf(0.8660254f, 0.5f, -0.5f, 0.8660254f, 300, -40),
              mesh({{-90000, -70000, 0xFF00, 0x1100, 0x7700, 0},
                    {120000, -5000, 0x1100, 0xFF00, 0, 0},
                    {-3000, 95000, 0, 0x4400, 0xFF00, 0}},
                   {0, 1, 2}),
              true)},
      {"mirrored and sheared by the world transform",
       turned(Xf(-1.5f, 0, 0.25f, 1, 650, 0), mesh({s0, s1, s2, s3}, {0, 1, 2, 1, 3, 2}), false)},
  };
  const std::vector<uint64_t> pinned = {
      0x430feb730b7f1c79ull, 0x39c52549467dd6e2ull, 0x78d7d8b48871999dull,
      0x6db859a449db24ecull, 0x90e2e61081ca269full, 0xdfe220664e3a932aull,
      0xa471f6e9305f9843ull, 0x17349695d4f054c0ull, 0xd8586b6056e64f41ull,
  };
  ASSERT_EQ(pinned.size(), cases.size());
  // Every wide case is checked against the same hash twice: on the picture from Render and through
  // the painter onto 24 bits.
  for (size_t i = 0; i < cases.size(); ++i) {
    TEmfWriter w(kW, kH);
    cases[i].second(w);
    const std::vector<uint8_t> bytes = w.Finish();
    const QImage image = Render(bytes);
    ASSERT_FALSE(image.isNull()) << cases[i].first;
    EXPECT_EQ(PictureHash(image), pinned[i]) << cases[i].first << std::hex << ": 0x" << PictureHash(image);
    EXPECT_EQ(PictureHash(RenderPacked(bytes, kW, kH)), pinned[i]) << cases[i].first << ", 24 bits";
  }
}

// Turned blits of a 9 x 7 bitmap on a wider picture (320 x 200, over a gradient), pinned by the
// hash of the whole picture: masks smaller than the source, read from elsewhere, from before the
// source's corner, ending within the parallelogram, under turns, mirrors, shears and clipping.
TEST(EmfPixelWork, TurnedBlitsPinned) {
  constexpr int kW = 320, kH = 200;
  // Masks of three sizes. `tall` is 11 high against the source's 7, so it ends inside the
  // parallelogram.
  const TDib stripes(9, 7, Stripes(9, 7), 1), small(4, 3, Stripes(4, 3), 1), tall(3, 11, Stripes(3, 11), 1);
  const TDib source(9, 7, Colours(9, 7));
  // The part `src` of the bitmap onto the parallelogram of the corners, the mask read from maskAt.
  auto blit = [&](const TDib& mask, U_POINTL maskAt, U_POINTL ul, U_POINTL ur, U_POINTL ll, U_RECTL src) {
    U_POINTL corners[] = {ul, ur, ll};
    return WithMask(U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(src.left, src.top), Pt(src.right, src.bottom),
                                    kIdentity, Rgb(0, 0, 0), U_DIB_RGB_COLORS, maskAt, U_DIB_RGB_COLORS,
                                    source.Info, uint32_t(source.Bits.size()),
                                    const_cast<char*>(source.Bits.data()), nullptr, 0, nullptr),
                    mask);
  };
  const std::vector<std::pair<const char*, std::function<void(TEmfWriter&)>>> cases = {
      {"turned, the mask smaller than the source and read from elsewhere",
       [&](TEmfWriter& w) {
         w.Add(blit(small, Pt(1, 1), Pt(60, 5), Pt(300, 60), Pt(10, 150), Rc(0, 0, 9, 7)));
       }},
      {"the mask read from before the source's corner",
       [&](TEmfWriter& w) {
         w.Add(blit(stripes, Pt(-2, -3), Pt(20, 20), Pt(290, 40), Pt(5, 190), Rc(0, 0, 9, 7)));
       }},
      {"mirrored and stretched past the picture, a tall mask ending within",
       [&](TEmfWriter& w) {
         w.Add(blit(tall, Pt(2, -1), Pt(340, -10), Pt(-30, 15), Pt(330, 230), Rc(0, 0, 9, 7)));
       }},
      {"turned nearly a right angle, part of the source, the mask from elsewhere",
       [&](TEmfWriter& w) {
         w.Add(blit(stripes, Pt(3, 2), Pt(250, 10), Pt(245, 190), Pt(40, 15), Rc(2, 1, 8, 6)));
       }},
      {"under a turned world transform, clipped with a hole",
       [&](TEmfWriter& w) {
         w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(15, 8, 300, 180)));
         w.Add(U_EMREXCLUDECLIPRECT_set(Rc(100, 60, 170, 120)));
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.9396926f, -0.3420201f, 0.3420201f, 0.9396926f, 20, 60)));
         w.Add(blit(small, Pt(-1, 2), Pt(0, 0), Pt(260, 0), Pt(0, 120), Rc(0, 0, 9, 7)));
       }},
      {"sheared by the world transform, upside down",
       [&](TEmfWriter& w) {
         w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(1.5f, 0, 0.6f, -1.25f, 10, 190)));
         w.Add(blit(stripes, Pt(1, 0), Pt(0, 0), Pt(150, 10), Pt(-20, 140), Rc(0, 0, 9, 7)));
       }},
  };
  const std::vector<uint64_t> pinned = {
      0xcde4a83a4c4569c9ull, 0xe634e8206d2f4ed8ull, 0x72c64ff6e39732ccull,
      0xf8520e074fbfbf81ull, 0x9734a5db709e7c3cull, 0xc83975b633cbc830ull,
  };
  ASSERT_EQ(pinned.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    TEmfWriter w(kW, kH);
    // Each case is drawn over the same full-picture horizontal gradient, so masked-out cells show
    // known colours.
    w.Add(Gradient({{0, 0, 0xFF00, 0x3300, 0x0100, 0}, {kW, kH, 0x0200, 0xC800, 0xFF00, 0}}, {0, 1},
                   U_GRADIENT_FILL_RECT_H));
    cases[i].second(w);
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << cases[i].first;
    EXPECT_EQ(PictureHash(image), pinned[i]) << cases[i].first << std::hex << ": 0x" << PictureHash(image);
  }
}

// Drawn on a canvas with a clip region of its own: the gradients, blits and triangles change only
// the pixels in that region, each as drawn without it.
TEST(EmfPixelWork, OnlyWithinTheCanvasClipRegion) {
  // One picture combines a gradient, a stretched masked blit with an XOR and a gradient triangle.
  TEmfWriter w(101, 57);
  w.Add(Gradient({{0, 0, 0xFF00, 0x1000, 0, 0}, {101, 57, 0, 0xE000, 0xFF00, 0}}, {0, 1},
                 U_GRADIENT_FILL_RECT_V));
  const TDib stripes(9, 7, Stripes(9, 7), 1);
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(4, 0, 0, 3, 0, 0)));
  w.Add(MaskBltOf(9, 7, true, &stripes, Pt(2, 2), Pt(0, 0), 0x00660046));
  w.Add(Gradient({{0, 0, 0xFF00, 0, 0, 0}, {25, 3, 0, 0xFF00, 0, 0}, {5, 19, 0, 0, 0xFF00, 0}}, {0, 1, 2},
                 U_GRADIENT_FILL_TRIANGLE));
  const std::vector<uint8_t> bytes = w.Finish();
  // The reference image, drawn without any canvas clip.
  const QImage whole = Render(bytes);
  TRVMetafilePlayer player;
  ASSERT_TRUE(player.LoadFromBytes(bytes));
  platform::TBitmap picture(101, 57, platform::pf32bit);
  platform::TCanvas& canvas = picture.Canvas();
  canvas.Brush.Color = platform::clWhite;
  canvas.Brush.Style = platform::bsSolid;
  canvas.FillRect(platform::TRect{0, 0, 101, 57});
  const platform::TRegion region = platform::TRegion::Ellipse(platform::TRect{10, 5, 90, 50});
  // The canvas clip is an ellipse inside (10, 5)–(90, 50). The player must keep to it.
  canvas.SetClipRegion(&region);
  // The clip is read back from the canvas before drawing, so the comparison uses exactly the
  // region the canvas holds.
  const QRegion clip = *canvas.ClipRegion();
  ASSERT_TRUE(player.Draw(canvas, 0, 0));
  const QImage drawn = picture.Image();
  int differ = 0;
  for (int y = 0; y < 57; ++y)
    for (int x = 0; x < 101; ++x)
      differ += At(drawn, x, y) != (clip.contains(QPoint(x, y)) ? At(whole, x, y) : kWhite);
  EXPECT_EQ(differ, 0);
  // (3, 3) lies outside the ellipse's bounds but is coloured in the reference. The test would
  // prove nothing if the reference were white there.
  EXPECT_NE(At(whole, 3, 3), kWhite);
}

}  // namespace
}  // namespace rv::metatest
