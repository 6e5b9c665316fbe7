/*
 * Runs the colour-reduction, threshold, blur, channel and pixel-row routines on small bitmaps
 * built in memory, then checks their pixels, output formats, palette choices and the progress
 * values they report through callbacks. Most cases start from a uniform 24-bit picture made by
 * Uniform, change a few pixels, run one routine and compare the result with values worked out by
 * hand. The blur case reads its expected pixels, one case per line, from a reference text file in
 * the test-data directory. The last case runs the colour-reduction start-up before a conversion to
 * a palette format and calls the shutdown afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVChannelOps.h"
#include "rastova/core/RVColorReduce.h"
#include "rastova/core/RVPixelRoutines.h"
#include "rastova/core/RVPlatformBitmap.h"
#include "rastova/core/RVQuantizer.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/tests/GeomTestUtil.h"
#include "ZephorTestPaths.h"

using namespace rv;

namespace {

// Builds a w by h 24-bit RGB bitmap with every pixel set to one packed colour. Callers own the
// result and then change single pixels to make two- or three-colour pictures.
std::unique_ptr<TRVBitmap> Uniform(int32_t w, int32_t h, uint32_t packedRGB) {
  auto b = std::make_unique<TRVBitmap>(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels_rv24RGB(x, y, packedRGB);
  return b;
}

}  // namespace

TEST(ColorReduce, OrderedDither) {
  // White beats every matrix value.
  auto white = Uniform(16, 16, 0xFFFFFF);
  TRVProgressRec rec;
  std::vector<int32_t> seen;
  // Each progress value the routine reports is recorded, so the count and the first and last
  // values can be checked.
  rec.fnc = [&](void*, int32_t p) { seen.push_back(p); };
  // The alpha plane is filled before the conversion, so the later check shows that it survives the
  // change to a one-bit format.
  white->AlphaBitmap()->Fill(77);
  DitherTo1Bit(*white, rec);
  ASSERT_EQ(white->GetPixelFormat(), rv1g);
  EXPECT_EQ(white->AlphaBitmap()->GetPixels_rv8(3, 3), 77);  // the alpha channel stays
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_TRUE(white->GetPixels_rv1g(x, y));
  // One report for each of the 16 rows.
  ASSERT_EQ(seen.size(), 16u);
  EXPECT_EQ(seen.front(), 6);  // Trunc(1 * 100 / 16.5)
  EXPECT_EQ(seen.back(), 96);
  // Grey level 128 gives level 32: white where the matrix value is below 32.
  auto grey = Uniform(8, 8, 0x808080);
  // An empty progress record: the conversion also runs with no callback set.
  TRVProgressRec none;
  DitherTo1Bit(*grey, none);
  // Each pixel is compared with the matrix entry indexed by column, then row, so the test fixes
  // the orientation of the matrix as well as the level.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(grey->GetPixels_rv1g(x, y), OrderedDitherMatrix[x][y] < 32) << x << "," << y;
}

TEST(ColorReduce, QuantizeBitmapReplacesPixelsByPaletteEntries) {
  auto photo = rvtest::PhotoLike(50, 40);
  // The palette array receives the chosen colours and must hold at least the 20 requested entries.
  std::vector<TRGB> pal(20);
  std::vector<int32_t> seen;
  // No second buffer is passed. The lambda collects one progress value for each of the 40 rows.
  QuantizeBitmap(*photo, 20, pal.data(), nullptr, [&](void*, int32_t p) { seen.push_back(p); });
  std::set<uint32_t> entries;
  for (const TRGB& c : pal) entries.insert(PackRGB(c));
  std::set<uint32_t> used;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 50; ++x) {
      uint32_t c = PackRGB(photo->GetPixels_rv24RGB(x, y));
      // Every output pixel must be exactly one of the palette entries, not merely close to one.
      ASSERT_TRUE(entries.count(c));
      used.insert(c);
    }
  EXPECT_LE(used.size(), 20u);
  ASSERT_EQ(seen.size(), 40u);
  EXPECT_EQ(seen.back(), 98);  // Trunc(100 / 40.5 * 40)
  // An image with few colours keeps them exactly.
  auto few = Uniform(5, 5, 0x123456);
  few->SetPixels_rv24RGB(2, 2, 0xABCDEF);
  // A null palette and an empty callback are accepted. With two colours and four slots, both
  // colours come through unchanged.
  QuantizeBitmap(*few, 4, nullptr, nullptr, {});
  EXPECT_EQ(PackRGB(few->GetPixels_rv24RGB(2, 2)), 0xABCDEFu);
  EXPECT_EQ(PackRGB(few->GetPixels_rv24RGB(0, 0)), 0x123456u);
}

TEST(ColorReduce, TwoColourImages) {
  // Red (grey 54) and blue (grey 20): blue is bit 0 whichever comes first.
  for (bool redFirst : {true, false}) {
    auto b = Uniform(9, 3, redFirst ? 0xFF0000 : 0x0000FF);
    b->SetPixels_rv24RGB(4, 1, redFirst ? 0x0000FF : 0xFF0000);
    TRGB c0, c1;
    // Returns a new one-bit bitmap and fills c0 with the colour of bit 0 and c1 with the colour of
    // bit 1. The result is null unless the picture holds exactly two colours.
    auto bw = TwoColorBitmapTo1Bit(*b, c0, c1);
    ASSERT_TRUE(bw);
    EXPECT_EQ(PackRGB(c0), 0x0000FFu);
    EXPECT_EQ(PackRGB(c1), 0xFF0000u);
    // The single odd pixel at (4, 1) is blue when red comes first, so it reads as bit 0 in that
    // pass.
    EXPECT_EQ(bw->GetPixels_rv1g(4, 1), !redFirst);
    EXPECT_EQ(bw->GetPixels_rv1g(0, 0), redFirst);
  }
  TRGB c0, c1;
  auto one = Uniform(4, 4, 0x336699);
  // A one-colour picture is refused, just as the three-colour one below is.
  EXPECT_FALSE(TwoColorBitmapTo1Bit(*one, c0, c1));
  auto three = Uniform(4, 4, 0x336699);
  three->SetPixels_rv24RGB(0, 0, 0x000000);
  three->SetPixels_rv24RGB(3, 3, 0xFFFFFF);
  EXPECT_FALSE(TwoColorBitmapTo1Bit(*three, c0, c1));
}

TEST(ColorReduce, AverageNearestHslAndConstructors) {
  auto b = Uniform(4, 2, 0x102030);
  b->SetPixels_rv24RGB(0, 0, 0x506070);
  int32_t r, g, bl;
  AverageRGB(*b, r, g, bl);
  // Row 0: (0x50 + 3 * 0x10) div 4 = 32 red; row 1: 16 red; (32 + 16) div 2 = 24.
  EXPECT_EQ(r, 24);
  // Green: row 0 gives (0x60 + 3 * 0x20) div 4 = 48, row 1 gives 32, and (48 + 32) div 2 = 40.
  // Blue works out the same way: 64 and 48 give 56.
  EXPECT_EQ(g, 40);
  EXPECT_EQ(bl, 56);
  TRVBitmap g16(2, 1, rv16g);
  g16.SetPixels_rv16g(0, 0, 65535);
  g16.SetPixels_rv16g(1, 0, 0);
  // One white and one black 16-bit grey pixel average to 127 on the eight-bit scale.
  AverageRGB(g16, r, g, bl);
  EXPECT_EQ(r, 127);
  TRVBitmap bits(8, 1, rv1g);
  // 0xF0 sets the first four of the eight bits, half the pixels, so each channel averages to 127.
  bits.GetScanLine(0)[0] = 0xF0;
  AverageRGB(bits, r, g, bl);
  EXPECT_EQ(bl, 127);

  const TRGB pal[2] = {TRGB{0, 0, 10}, TRGB{0, 0, 30}};
  EXPECT_EQ(NearestPaletteIndex(pal, 2, TRGB{0, 0, 20}), 0);  // equal distance: the first

  TRGB c;
  // Zero saturation makes the hue irrelevant: all three channels come from the lightness alone.
  HSLToRGB(c, 0.3, 0, 0.5);
  EXPECT_EQ(PackRGB(c), 0x808080u);  // 127.5 to the even 128
  double h, s, l;
  // Hue 0 here and hue 2/3 below sit on opposite TRGB fields. PackRGB puts the first field in the
  // low byte, as the fill test shows when TRGB{1, 2, 3} packs to 0x030201.
  RGBToHSL(h, s, l, TRGB{0, 0, 255});
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  HSLToRGB(c, 2.0 / 3.0, 1, 0.5);
  EXPECT_EQ(PackRGB(c), 0x0000FFu);
  EXPECT_DOUBLE_EQ(HueToRGB(1.2, 1, 0), 1);  // 0.2 after wrapping: 6h >= 1, 2h < 1
  // The alpha argument goes to the top byte, and the low and high colour bytes swap places.
  EXPECT_EQ(ColorToARGB(0x0000FF, 0x80), 0x80FF0000u);
}

TEST(ColorReduce, GreyConversionAndConvolution) {
  auto b = Uniform(6, 4, 0xFF0000);
  std::vector<int32_t> seen;
  // The rectangle runs from column 1 to 100 and from row 1 to 3. The right edge beyond the
  // six-pixel width is clamped, and row 3 and column 0 stay red, so the right and bottom bounds
  // are exclusive. The callback fires once per converted row.
  ConvertRectToGray(
      *b, 1, 1, 100, 3, [&](void*, int32_t p) { seen.push_back(p); }, nullptr);
  EXPECT_EQ(PackRGB(b->GetPixels_rv24RGB(0, 1)), 0xFF0000u);
  EXPECT_EQ(PackRGB(b->GetPixels_rv24RGB(5, 2)), 0x353535u);  // 255 * 21 div 100 = 53
  EXPECT_EQ(PackRGB(b->GetPixels_rv24RGB(3, 3)), 0xFF0000u);
  EXPECT_EQ(seen, (std::vector<int32_t>{40, 80}));

  TRVBitmap g(5, 5, rv8g);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 5; ++x) g.SetPixels_rv8(x, y, static_cast<uint8_t>(10 * x + y));
  // Nine weights in row order, with the centre at index 4, plus a divisor.
  TFilter3x3 edge;
  for (int i = 0; i < 9; ++i) edge.Values[i] = -1;
  edge.Values[4] = 8;
  edge.Divisor = 0;  // taken as 1
  TRVBitmap orig;
  // A copy of the ramp taken before filtering. It serves as the unchanged reference and is then
  // filtered by the second kernel.
  orig.Assign(&g);
  // With -1 around and 8 at the centre, an interior point of the ramp 10x + y gives 0, because its
  // eight neighbours sum to exactly 8 * (10x + y).
  Convolve3x3Gray(g, edge, 1, 1, 3, 3);
  // A linear ramp has no edges inside; at the image border the clamped neighbours differ.
  EXPECT_EQ(g.GetPixels_rv8(1, 1), 0);
  EXPECT_EQ(g.GetPixels_rv8(2, 2), 0);
  EXPECT_EQ(g.GetPixels_rv8(3, 3), orig.GetPixels_rv8(3, 3));  // outside [1, 3)
  EXPECT_EQ(g.GetPixels_rv8(0, 0), orig.GetPixels_rv8(0, 0));
  TFilter3x3 corner;
  corner.Values[0] = 1;  // the pixel above left
  // Only weight 0 is set, so each pixel takes the value of its upper-left neighbour: (3, 2) gets
  // 10 * 2 + 1 = 21.
  Convolve3x3Gray(orig, corner, 0, 0, 5, 5);
  EXPECT_EQ(orig.GetPixels_rv8(0, 0), 0);   // clamped to itself
  EXPECT_EQ(orig.GetPixels_rv8(3, 2), 21);  // (2, 1)
}

TEST(ColorReduce, ExpandOneBitPlatformBitmap) {
  // Eleven one-bit pixels span two bytes, so the low five bits of the second byte lie beyond the
  // width.
  auto src = CreateMemoryPlatformBitmap();
  src->SetPixelFormat(pf1bit);
  src->SetSize(11, 2);
  src->ScanLine(0)[0] = 0xA5;
  src->ScanLine(0)[1] = 0xC0;
  auto dst = CreateMemoryPlatformBitmap();
  TRVProgressRec rec;
  Expand1BitBitmap(*src, *dst, rec);
  ASSERT_EQ(dst->PixelFormat(), pf24bit);
  ASSERT_EQ(dst->Width(), 11);
  const uint8_t* r = dst->ScanLine(0);
  // The bits of 0xA5 and then the top three bits of 0xC0, read most significant first.
  const int expected[11] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0};
  // Only the middle byte of each three-byte pixel is checked. Set bits become 255 and clear bits
  // become 0.
  for (int x = 0; x < 11; ++x) EXPECT_EQ(r[3 * x + 1], expected[x] ? 255 : 0) << x;
}

// The blur against results computed independently from its rules (tests/data/blur_reference.py):
// the kernel's radius, the rounding, the repeated end samples and the clamped rectangle.
TEST(Blur, GreyBlurMatchesTheReference) {
  // Each line of the file holds sigma, then left, top, right and bottom, then 117 expected levels
  // for the 13 by 9 picture, row by row.
  std::ifstream in(std::string(ZEPHOR_TEST_DATA_DIR) + "/blur_reference.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double sigma;
    int32_t left, top, right, bottom;
    s >> sigma >> left >> top >> right >> bottom;
    // Failures are labelled with the start of their line, which holds the sigma and the rectangle.
    SCOPED_TRACE(line.substr(0, 24));
    TRVBitmap b(13, 9, rv8g);
    // The same pattern, with levels below 200, is rebuilt for every case. A single 255 spike at
    // (6, 4) makes the kernel's spread visible.
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) b.SetPixels_rv8(x, y, static_cast<uint8_t>((x * 29 + y * 47) % 200));
    b.SetPixels_rv8(6, 4, 255);
    BlurGreyBitmap(b, left, top, sigma, bottom, right);  // the service's argument order
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        // -1 stays if the line runs out of numbers, so a short reference line fails instead of
        // passing.
        int expected = -1;
        s >> expected;
        ASSERT_EQ(b.GetPixels_rv8(x, y), expected) << x << "," << y;
      }
    ++cases;
  }
  // The file must hold exactly four cases. A missing or extra line changes the count.
  EXPECT_EQ(cases, 4);
}

TEST(Blur, OtherFormatsAndNoRadiusChangeNothing) {
  TRVBitmap g(6, 5, rv8g);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 6; ++x) g.SetPixels_rv8(x, y, static_cast<uint8_t>(x * 40));
  // Snapshots the pixel data so the whole picture can be compared after each call.
  const auto before = rvtest::Pixels(g);
  // Zero, negative and NaN radii all leave the picture untouched.
  for (double radius : {0.0, -1.0, std::nan("")}) {
    BlurGreyBitmap(g, 0, 0, radius, 4, 5);
    EXPECT_EQ(rvtest::Pixels(g), before) << radius;
  }
  // In this argument order the right edge is 1, left of the left edge 4, so nothing is blurred.
  BlurGreyBitmap(g, 4, 0, 2.0, 4, 1);  // an empty rectangle
  EXPECT_EQ(rvtest::Pixels(g), before);
  auto colour = Uniform(6, 5, 0x102030);
  colour->SetPixels_rv24RGB(2, 2, 0xFFFFFF);
  const auto colourBefore = rvtest::Pixels(*colour);
  // A 24-bit picture is not a grey one, so it stays unchanged even with a real radius.
  BlurGreyBitmap(*colour, 0, 0, 2.0, 4, 5);
  EXPECT_EQ(rvtest::Pixels(*colour), colourBefore);
  // A white picture stays white although the rounded weights add up to more than 65536.
  TRVBitmap white(9, 9, rv8g);
  white.Fill(255);
  // The radii run from under one pixel to beyond the 9-pixel size, and each is checked along the
  // middle row.
  for (double radius : {0.7, 1.3, 2.5, 9.0}) {
    BlurGreyBitmap(white, 0, 0, radius, 8, 8);
    for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(white.GetPixels_rv8(x, 4), 255) << radius;
  }
}

// The names the image buffer calls the bit-depth conversions by.
TEST(ColorReduce, ServiceNamesOfTheBitDepthConversions) {
  auto picture = Uniform(7, 3, 0x202020);
  picture->SetPixels_rv24RGB(3, 1, 0xF0F0F0);
  picture->AlphaBitmap()->SetPixels_rv8(0, 0, 9);
  TRVProgressRec rec;
  // Threshold 100 splits the two greys: 0xF0 = 240 becomes bit 1 and 0x20 = 32 becomes bit 0.
  ThresholdTo1BitInPlace(*picture, 100, rec);
  ASSERT_EQ(picture->GetPixelFormat(), rv1g);
  EXPECT_TRUE(picture->GetPixels_rv1g(3, 1));
  EXPECT_FALSE(picture->GetPixels_rv1g(2, 1));
  EXPECT_EQ(picture->AlphaBitmap()->GetPixels_rv8(0, 0), 9);  // the alpha channel stays
  TRVBitmap grey(4, 2, rv8g);
  grey.Fill(200);
  ThresholdTo1BitInPlace(grey, 100, rec);
  EXPECT_EQ(grey.GetPixelFormat(), rv8g);  // only 24-bit images are reduced

  auto bits = CreateMemoryPlatformBitmap();
  bits->SetPixelFormat(pf1bit);
  bits->SetSize(10, 1);
  bits->ScanLine(0)[0] = 0x81;
  bits->ScanLine(0)[1] = 0x40;
  auto wide = CreateMemoryPlatformBitmap();
  // The bits of 0x81 and then the top two bits of 0x40, most significant first. Only the first
  // byte of each 24-bit pixel is checked.
  TBitmap1To24(*bits, *wide, rec);
  ASSERT_EQ(wide->PixelFormat(), pf24bit);
  ASSERT_EQ(wide->Width(), 10);
  const int expected[10] = {1, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  for (int x = 0; x < 10; ++x) EXPECT_EQ(wide->ScanLine(0)[3 * x], expected[x] ? 255 : 0) << x;
}

TEST(Threshold, FixedAverageAndAutomatic) {
  auto b = std::make_unique<TRVBitmap>(4, 1, rv24RGB);
  const uint32_t greys[4] = {0x000000, 0x404040, 0x808080, 0xFFFFFF};
  for (int x = 0; x < 4; ++x) b->SetPixels_rv24RGB(x, 0, greys[x]);
  // Threshold 0 sets every bit and 256 sets none, and 0x80 sets the 0x80 pixel, so a pixel is set
  // when its level is at least the threshold. -1 picks a threshold automatically, which splits
  // this picture the same way.
  struct Case {
    int32_t threshold;
    bool bits[4];
  } cases[] = {{0, {1, 1, 1, 1}}, {256, {0, 0, 0, 0}}, {0x80, {0, 0, 1, 1}}, {-1, {0, 0, 1, 1}}};
  for (const Case& c : cases) {
    TRVBitmap d(4, 1, rv1g);
    TRVProgressRec rec;
    ThresholdTo1Bit(*b, d, c.threshold, rec);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(d.GetPixels_rv1g(x, 0), c.bits[x]) << c.threshold << " " << x;
  }
  // One grey level: no automatic threshold, every pixel white.
  auto flat = Uniform(5, 5, 0x777777);
  // -2 is returned for a single grey level. Passed back as a threshold, it turns every pixel
  // white.
  EXPECT_EQ(MaxEntropyThreshold(*flat), -2);
  TRVBitmap d(5, 5, rv1g);
  TRVProgressRec rec;
  ThresholdTo1Bit(*flat, d, -2, rec);
  EXPECT_TRUE(d.GetPixels_rv1g(4, 4));
  // Two well separated groups of spread levels: the automatic threshold falls between them.
  auto two = Uniform(10, 10, 0);
  // The left half holds levels 0x20 to 0x26 and the right half 0xD0 to 0xD6, spread by (x + y) mod
  // 7.
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x)
      two->SetPixels_rv24RGB(x, y, 0x010101u * static_cast<uint32_t>((x < 5 ? 0x20 : 0xD0) + (x + y) % 7));
  const int32_t t = MaxEntropyThreshold(*two);
  // The bounds are the top of the dark group and the bottom of the light one.
  EXPECT_GT(t, 0x26);
  EXPECT_LE(t, 0xD0);
  // Other formats: 16-bit grey by its high byte, 48-bit RGB by the high bytes.
  TRVBitmap g16(2, 1, rv16g);
  g16.SetPixels_rv16g(0, 0, 0x7FFF);
  g16.SetPixels_rv16g(1, 0, 0x8000);
  TRVBitmap d16(2, 1, rv1g);
  // 0x7FFF has the high byte 0x7F, below 0x80, and 0x8000 has 0x80, so only the second pixel is
  // set.
  ThresholdTo1Bit(g16, d16, 0x80, rec);
  EXPECT_FALSE(d16.GetPixels_rv1g(0, 0));
  EXPECT_TRUE(d16.GetPixels_rv1g(1, 0));
  // Binarizing keeps the alpha channel.
  auto bin = Uniform(3, 3, 0xFFFFFF);
  bin->AlphaBitmap()->Fill(9);
  // -1 again selects the automatic threshold, and the picture is reduced to one bit in place.
  BinarizeByThreshold(*bin, -1, rec);
  EXPECT_EQ(bin->GetPixelFormat(), rv1g);
  EXPECT_EQ(bin->AlphaBitmap()->GetPixels_rv8(1, 1), 9);
}

TEST(ChannelOps, FillAreaByFormat) {
  TRVBitmap b(8, 4, rv1g);
  b.Fill(1);
  FillArea(b, 0, 0, 8, 4, TRGB{255, 255, 0}, nullptr, {});  // red 0: black
  EXPECT_FALSE(b.GetPixels_rv1g(3, 3));
  // The rectangle runs from (2, 1) to (4, 3), with the end bounds exclusive, so x = 4 and y = 3
  // stay black.
  FillArea(b, 2, 1, 4, 3, TRGB{0, 0, 1}, nullptr, {});
  EXPECT_TRUE(b.GetPixels_rv1g(2, 1));
  EXPECT_TRUE(b.GetPixels_rv1g(3, 2));
  EXPECT_FALSE(b.GetPixels_rv1g(4, 2));
  EXPECT_FALSE(b.GetPixels_rv1g(2, 3));
  TRVBitmap rgb(5, 5, rv24RGB);
  rgb.Fill(0);
  std::vector<int32_t> seen;
  // The right edge 99 is clamped to the width. Rows 1 and 2 are filled and reported as 40 and 80,
  // as in the grey conversion.
  FillArea(rgb, 1, 1, 99, 3, TRGB{1, 2, 3}, nullptr, [&](void*, int32_t p) { seen.push_back(p); });
  EXPECT_EQ(seen, (std::vector<int32_t>{40, 80}));
  EXPECT_EQ(PackRGB(rgb.GetPixels_rv24RGB(4, 2)), 0x030201u);
  EXPECT_EQ(PackRGB(rgb.GetPixels_rv24RGB(4, 3)), 0u);
  TRVBitmap g(3, 3, rv8g);
  g.Fill(0);
  FillArea(g, 0, 0, 3, 3, TRGB{0, 0, 255}, nullptr, {});
  // Blue 255 in the third field stores grey 53, the level the grey conversion gave for packed
  // 0xFF0000.
  EXPECT_EQ(g.GetPixels_rv8(1, 1), 53);
  TRVBitmap w(3, 3, rv48RGB);
  w.Fill(0);
  FillArea(w, 0, 0, 2, 2, TRGB{0, 0, 255}, nullptr, {});
  // The eight-bit 255 widens to 65535 in the 48-bit format, and the exclusive end leaves (2, 2) at
  // zero.
  EXPECT_EQ(w.GetPixels_rv48RGB(1, 1).r, 65535);
  EXPECT_EQ(w.GetPixels_rv48RGB(2, 2).r, 0);
}

TEST(ChannelOps, HistogramMatchAndReorder) {
  uint32_t hist[256];
  TRVBitmap g(4, 1, rv8g);
  for (int x = 0; x < 4; ++x) g.SetPixels_rv8(x, 0, static_cast<uint8_t>(x * 2));
  // Each of the levels 0, 2, 4 and 6 is counted once.
  BuildGrayHistogram(g, hist);
  EXPECT_EQ(hist[0], 1u);
  EXPECT_EQ(hist[6], 1u);
  TRVBitmap bits(10, 1, rv1g);
  bits.Fill(0);
  bits.SetPixels_rv1g(3, 0, true);
  // A one-bit picture is counted into bins 0 and 1: nine clear pixels and one set.
  BuildGrayHistogram(bits, hist);
  EXPECT_EQ(hist[0], 9u);
  EXPECT_EQ(hist[1], 1u);

  // Matching an image to itself keeps every level that its histogram reproduces.
  auto ref = rvtest::PhotoLike(32, 32);
  // A second photo-like picture with another seed is reshaped to the reference's histogram.
  auto img = rvtest::PhotoLike(32, 32, 99);
  MatchHistogram(*ref, *img);
  uint32_t a[256] = {}, b[256] = {};
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      ++a[ref->GetPixels_rv24RGB(x, y).g];
      ++b[img->GetPixels_rv24RGB(x, y).g];
    }
  // The cumulative green histograms follow each other closely.
  int64_t ca = 0, cb = 0, worst = 0;
  for (int i = 0; i < 256; ++i) {
    ca += a[i];
    cb += b[i];
    worst = std::max<int64_t>(worst, std::abs(ca - cb));
  }
  // The largest gap between running counts must stay under 51 of the 1024 pixels, about five
  // percent.
  EXPECT_LT(worst, 32 * 32 / 20);

  auto rgb = std::make_unique<TRVBitmap>(2, 1, rv24RGB);
  rgb->SetPixels_rv24RGB(0, 0, 0x112233);
  // Upper-case "RGB" reverses the channels of this picture. "00r" then keeps one channel and
  // zeroes the other two.
  ReorderChannels(*rgb, "RGB", nullptr, {});
  EXPECT_EQ(PackRGB(rgb->GetPixels_rv24RGB(0, 0)), 0x332211u);
  ReorderChannels(*rgb, "00r", nullptr, {});
  EXPECT_EQ(PackRGB(rgb->GetPixels_rv24RGB(0, 0)), 0x330000u);
  TRVBitmap w(1, 1, rv48RGB);
  w.SetPixels_rv48RGB(0, 0, TRGB48{1000, 2000, 3000});
  // On the 48-bit format, lower-case "rgb" swaps the first and third fields.
  ReorderChannels(w, "rgb", nullptr, {});
  EXPECT_EQ(w.GetPixels_rv48RGB(0, 0), (TRGB48{3000, 2000, 1000}));
}

TEST(PixelRoutines, BitsRowsAndNumbers) {
  // With the bounds given high to low, 5 still comes back as 10.
  EXPECT_EQ(IntClamp(5, 10, 0), 10);
  EXPECT_EQ(IntClamp(-3, 0, 255), 0);
  EXPECT_EQ(ClampToByte(300), 255);
  // Ceiling and floor round toward plus and minus infinity: -1.5 gives -1 and -2.
  EXPECT_EQ(CeilToInt(-1.5), -1);
  EXPECT_EQ(FloorToInt(-1.5), -2);
  EXPECT_EQ(FloorToInt(2.0), 2);
  EXPECT_EQ(FloorToInt(2.5), 2);

  // 10 bits from source bit 6 to destination bit 0: only the first byte and the top two
  // bits of the second change.
  const uint8_t src[3] = {0x03, 0x5A, 0xFF};
  // Both passes do the same copy. CopyBitBlock takes source, destination, source bit, destination
  // bit and count; CopyBitsOneByOne takes destination, source, destination bit, count and source
  // bit.
  for (int pass = 0; pass < 2; ++pass) {
    uint8_t dst[3] = {0x00, 0x00, 0x00};
    if (pass == 0)
      CopyBitBlock(src, dst, 6, 0, 10);
    else
      CopyBitsOneByOne(dst, src, 0, 10, 6);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(GetBufferBit(dst, k), GetBufferBit(src, 6 + k)) << k;
    EXPECT_EQ(dst[1] & 0x3F, 0);
    EXPECT_EQ(dst[2], 0);
  }
  uint8_t none[1] = {0x55};
  // A negative destination bit leaves the buffer unchanged.
  CopyBitsOneByOne(none, src, -1, 4, 0);
  EXPECT_EQ(none[0], 0x55);

  TRVBitmap a(5, 3, rv24RGB), b(5, 3, rv24RGB);
  rvtest::FillPattern(a);
  rvtest::FillPattern(b);
  EXPECT_TRUE(SameBitmaps(a, b));
  // Calling AlphaBitmap on b alone is enough to make the two compare unequal.
  b.AlphaBitmap();
  EXPECT_FALSE(SameBitmaps(a, b));
  a.AlphaBitmap()->SetPixels_rv8(0, 0, 3);
  EXPECT_FALSE(SameBitmaps(a, b));
  // Only the pixels' bits are compared: row padding and the unused bits of a last byte are not;
  // pictures of different formats are never the same.
  {
    TRVBitmap c(1, 2, rv24RGB), d(1, 2, rv24RGB);
    for (TRVBitmap* m : {&c, &d})
      for (int32_t y = 0; y < 2; ++y) std::memset(m->GetScanLine(y), 7, 3);
    // Byte 3 lies after the three bytes of the row's only 24-bit pixel, so it is padding.
    c.GetScanLine(0)[3] = 1, d.GetScanLine(0)[3] = 2;
    EXPECT_TRUE(SameBitmaps(c, d));
    d.GetScanLine(1)[2] = 8;
    EXPECT_FALSE(SameBitmaps(c, d));
    TRVBitmap e(3, 1, rv1g), f(3, 1, rv1g);
    // With three pixels only the top three bits count: 0xA0 and 0xBF share 101, while 0xC0 starts
    // with 110.
    e.GetScanLine(0)[0] = 0xA0, f.GetScanLine(0)[0] = 0xBF;
    EXPECT_TRUE(SameBitmaps(e, f));
    f.GetScanLine(0)[0] = 0xC0;
    EXPECT_FALSE(SameBitmaps(e, f));
    TRVBitmap g(4, 1, rv8g), k(4, 1, rv24RGB);
    std::memset(g.GetScanLine(0), 0, 4), std::memset(k.GetScanLine(0), 0, 12);
    EXPECT_FALSE(SameBitmaps(g, k));
  }
  // Flips every byte of a's rows. b still holds the same pattern, so it serves as the original.
  InvertBitmapRows(a);
  EXPECT_EQ(a.GetScanLine(1)[0], static_cast<uint8_t>(~b.GetScanLine(1)[0]));

  const TRGB pal[2] = {TRGB{1, 2, 3}, TRGB{4, 5, 6}};
  const uint8_t bitsRow[1] = {0xA0};
  uint8_t out[24] = {};
  // Three one-bit pixels go through a palette to 24 bits: bit 1 takes entry 1, bit 0 takes entry
  // 0, and 9 output bytes are reported.
  EXPECT_EQ(ConvertRowBitDepth(bitsRow, out, 1, nullptr, 2, pal, 3, 24), 9);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[3], 1);
  uint8_t nib[2] = {};
  // At four bits each pixel becomes a nibble, high nibble first: 1, 0, 1 give 0x10 0x10 in 2
  // bytes.
  EXPECT_EQ(ConvertRowBitDepth(bitsRow, nib, 1, nullptr, 0, nullptr, 3, 4), 2);
  EXPECT_EQ(nib[0], 0x10);
  EXPECT_EQ(nib[1], 0x10);
  const uint8_t bytes[3] = {1, 0, 1};
  uint8_t packed[1] = {0xFF};
  // Bytes 1, 0, 1 pack to 0xA0, and the unused low bits are cleared although the buffer started at
  // 0xFF.
  EXPECT_EQ(ConvertRowBitDepth(bytes, packed, 8, nullptr, 0, nullptr, 3, 1), 1);
  EXPECT_EQ(packed[0], 0xA0);
  const uint8_t four[2] = {0x1F, 0x30};
  uint8_t eight[3] = {};
  // The nibbles 1, F and 3 each widen to one byte, and the return value is the byte count, 3.
  EXPECT_EQ(ConvertRowBitDepth(four, eight, 4, nullptr, 0, nullptr, 3, 8), 3);
  EXPECT_EQ(eight[1], 0x0F);
  EXPECT_EQ(eight[2], 3);
  // 24 bits to 8 through a quantizer; palette indices past the palette give black.
  auto img = std::make_unique<TRVBitmap>(2, 1, rv24RGB);
  img->SetPixels_rv24RGB(0, 0, 0x0000FF);
  img->SetPixels_rv24RGB(1, 0, 0xFF0000);
  std::vector<TRGB> qp(4);
  // The quantizer builds its palette from the two-colour picture. The indices then come back as 0
  // and 1 in pixel order.
  TRVQuantizer q(*img, 4, 0, qp.data());
  uint8_t idx[2] = {};
  EXPECT_EQ(ConvertRowBitDepth(img->GetScanLine(0), idx, 24, &q, 0, nullptr, 2, 8), 2);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 1);
  uint8_t rgbOut[3] = {9, 9, 9};
  const uint8_t bigIndex[1] = {200};
  ConvertRowBitDepth(bigIndex, rgbOut, 8, nullptr, 2, pal, 1, 24);
  EXPECT_EQ(rgbOut[0] | rgbOut[1] | rgbOut[2], 0);
  const uint8_t px32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A 32-bit pixel drops its fourth byte: 1, 2 and 3 are copied and 3 bytes are returned. 32 to 16
  // bits returns 0 bytes.
  EXPECT_EQ(ConvertRowBitDepth(px32, rgbOut, 32, nullptr, 0, nullptr, 1, 24), 3);
  EXPECT_EQ(rgbOut[2], 3);
  EXPECT_EQ(ConvertRowBitDepth(px32, rgbOut, 32, nullptr, 0, nullptr, 1, 16), 0);
}

TEST(ColorReduce, StartupInstallsTheBufferConversions) {
  // The start-up must run before SetPixelFormat is asked for the palette format below, and it is
  // paired with the shutdown at the end.
  RVColorReductionStartup();
  auto photo = rvtest::PhotoLike(30, 20);
  // PaletteColorCount caps the palette, so every resulting index must be below 16.
  photo->PaletteColorCount = 16;
  photo->SetPixelFormat(rv8p);
  ASSERT_EQ(photo->GetPixelFormat(), rv8p);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 30; ++x) ASSERT_LT(photo->GetPixels_rv8(x, y), 16);
  RVColorReductionShutdown();
  // The library's own start-up runs it.
  const auto names = RastovaStartupStepNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "RVColorReduction"), names.end());
}
