#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/draw/RVHitDistance.h"
#include "rastova/core/tests/EllipseHitReference.h"

using namespace rv;

TEST(Bits, MaskWidthLog2AndRowLengths) {
  EXPECT_EQ(BitMaskWidth(0x07E0), 6);
  EXPECT_EQ(BitMaskWidth(0xF800), 5);
  EXPECT_EQ(BitMaskWidth(0), 0);
  EXPECT_EQ(BitMaskWidth(0xFFFFFFFF), 32);
  EXPECT_EQ(BitMaskWidth(0x80000000), 1);
  EXPECT_EQ(CeilLog2(256), 8);
  EXPECT_EQ(CeilLog2(257), 9);
  EXPECT_EQ(CeilLog2(1), 0);
  EXPECT_EQ(CeilLog2(0), -1);
  EXPECT_EQ(AlignedRowLength(33, 1, 32), 8);
  EXPECT_EQ(AlignedRowLength(3, 24, 32), 12);
  EXPECT_EQ(AlignedRowLength(3, 24, 8), 9);
  // The product no longer wraps: a width of 2^30 at 48 bits is 6 GiB per row.
  EXPECT_EQ(AlignedRowLength64(int64_t(1) << 30, 48, 32), (int64_t(1) << 30) * 6);
  EXPECT_EQ(AlignedRowLength(1 << 30, 48, 32), 2147483647);
  EXPECT_EQ(BitDepthColorCount(8, 3), 1 << 24);
  EXPECT_EQ(BitDepthColorCount(16, 3), 2147483647);
  EXPECT_EQ(BitDepthColorCount(8, 0), 1);
  uint8_t b = 0x01;
  ReverseBitsInByte(b);
  EXPECT_EQ(b, 0x80);
  uint32_t v = 0x00000001;
  ReverseBits32(v);
  EXPECT_EQ(v, 0x80000000u);
  EXPECT_EQ(ByteSwap32(0x11223344), 0x44332211u);
  EXPECT_EQ(CeilToInt(1.2L), 2);
  EXPECT_EQ(CeilToInt(-1.5L), -1);
  EXPECT_EQ(CeilToInt(3.0L), 3);
}

TEST(Bits, CopyBitBlockKeepsTheBitsAroundTheRun) {
  uint8_t src[3] = {0xFF, 0xFF, 0xFF}, dst[3] = {0, 0, 0};
  CopyBitBlock(src, dst, 0, 3, 10);
  EXPECT_EQ(dst[0], 0x1F);
  EXPECT_EQ(dst[1], 0xF8);
  EXPECT_EQ(dst[2], 0x00);
}

// The swap goes sixteen pixels at a time where the processor allows, the rest one by one: every
// count around the block sizes, at every start offset within a block, swaps exactly the pixels
// asked for and leaves the bytes around them alone.
TEST(Bits, SwapRedBlueOverOddCountsAndOffsets) {
  for (int64_t count : {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 49, 100}) {
    for (int64_t offset = 0; offset < 16; ++offset) {
      std::vector<uint8_t> bytes(size_t(3 * count + 32)), expected;
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + offset);
      expected = bytes;
      for (int64_t x = 0; x < count; ++x)
        std::swap(expected[size_t(offset + 3 * x)], expected[size_t(offset + 3 * x + 2)]);
      SwapRedBlue(bytes.data() + offset, count);
      EXPECT_EQ(bytes, expected) << "count " << count << ", offset " << offset;
    }
  }
}

// The copying swap takes the same blocks when the rows are apart or the same, and goes pixel by
// pixel, front to back, when they overlap otherwise: each case gives what that pixel loop gives.
TEST(Bits, CopyBGRToRGBApartInPlaceAndOverlapping) {
  for (int64_t count : {0, 1, 15, 16, 17, 33, 48, 100}) {
    for (int64_t shift : {int64_t(-200), int64_t(0), int64_t(-3), int64_t(3), int64_t(5)}) {
      std::vector<uint8_t> bytes(size_t(3 * count + 420));
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 37 + 11);
      std::vector<uint8_t> expected = bytes;
      const size_t from = 205;
      const size_t to = size_t(int64_t(from) + shift);
      for (int64_t x = 0; x < count; ++x) {
        const uint8_t b = expected[from + 3 * x], g = expected[from + 3 * x + 1],
                      r = expected[from + 3 * x + 2];
        expected[to + 3 * x] = r;
        expected[to + 3 * x + 1] = g;
        expected[to + 3 * x + 2] = b;
      }
      CopyBGRToRGB(bytes.data() + to, bytes.data() + from, count);
      EXPECT_EQ(bytes, expected) << "count " << count << ", shift " << shift;
    }
  }
}

TEST(Colour, CIELabExamples) {
  TCIELab lab;
  RGBToCIELab(0x000000, lab);
  EXPECT_EQ(lab, (TCIELab{0, 0, 0}));
  RGBToCIELab(0xFFFFFF, lab);
  EXPECT_EQ(lab, (TCIELab{255, 0, 0}));
  RGBToCIELab(0xFF0000, lab);
  EXPECT_EQ(lab.l, 135);
  EXPECT_EQ(lab.a, 80);
  EXPECT_EQ(lab.b, 67);
  TRGB rgb;
  CIELabToRGB(0, rgb);
  EXPECT_EQ(rgb, (TRGB{0, 0, 0}));
  CIELabToRGB(PackLab(TCIELab{255, 0, 0}), rgb);
  EXPECT_EQ(rgb, (TRGB{255, 255, 255}));
  CIELabToRGB(PackLab(TCIELab{135, 80, 67}), rgb);
  EXPECT_NEAR(rgb.r, 255, 3);
  EXPECT_LE(rgb.g, 6);
  EXPECT_LE(rgb.b, 6);
}

TEST(Colour, HSLExamples) {
  double h, s, l;
  TRGBToHSL(h, s, l, 0xFF0000);
  EXPECT_DOUBLE_EQ(h, 0);
  EXPECT_DOUBLE_EQ(s, 1);
  EXPECT_DOUBLE_EQ(l, 0.5);
  TRGBToHSL(h, s, l, 0xFFFFFF);
  EXPECT_DOUBLE_EQ(s, 0);
  EXPECT_DOUBLE_EQ(l, 1);
  TRGBToHSL(h, s, l, 0x0000FF);
  EXPECT_NEAR(h, 2.0 / 3.0, 1e-12);
  TRGB c;
  HSLToTRGB(c, 0.5, 1, 0);
  EXPECT_EQ(c, MakeRGB(255, 0, 0));
  HSLToTRGB(c, 0.5, 0, 0);  // 127.5 to the even neighbour
  EXPECT_EQ(c, MakeRGB(128, 128, 128));
  HSLToTRGB(c, 2.0, -1, 1.5);  // clamped and wrapped
  EXPECT_EQ(c, MakeRGB(255, 255, 255));
  // Round trip of a few colours.
  for (uint32_t colour : {0x336699u, 0x10E020u, 0xC0C0C0u, 0x800000u}) {
    TRGBToHSL(h, s, l, colour);
    HSLToTRGB(c, l, s, h);
    EXPECT_EQ(PackRGB(c), colour);
  }
}

TEST(Colour, CMYKFormulasAndColorTypes) {
  EXPECT_EQ(RGBToCMYK(0x000000), (TCMYK{0, 0, 0, 1}));
  EXPECT_EQ(CMYKToRGB(TCMYK{0, 0, 0, 1}), (TRGB{0, 0, 0}));
  EXPECT_EQ(RGBToCMYK(0xFF8000), (TCMYK{255, 128, 0, 255}));
  EXPECT_EQ(CMYKToRGB(TCMYK{255, 128, 0, 255}), MakeRGB(255, 128, 0));
  EXPECT_EQ(ColorToTRGB(0x0000FF), MakeRGB(255, 0, 0));  // a TColor keeps red in its low byte
  EXPECT_EQ(RGBToColor(MakeRGB(1, 2, 3)), 0x030201);
  EXPECT_EQ(ColorToTRGB(static_cast<TColor>(0x80000005)), MakeRGB(255, 255, 255));  // window colour
  EXPECT_EQ(MakeRGBA(1, 2, 3, 4), 0x04010203u);
  TRGB pal[3] = {MakeRGB(10, 10, 10), MakeRGB(20, 20, 20), MakeRGB(0, 0, 0)};
  EXPECT_EQ(NearestPaletteIndex(pal, 3, MakeRGB(15, 15, 15)), 0);  // a tie: the first wins
  EXPECT_EQ(NearestPaletteIndex(pal, 0, MakeRGB(15, 15, 15)), 0);
  uint8_t ycc[3];
  YCbCrToRGB(ycc, 128, 128, 128);
  EXPECT_EQ(ycc[0], 128);
  YCbCrToRGB(ycc, 255, 0, 255);
  EXPECT_EQ(ycc[2], 255);
  EXPECT_EQ(ycc[0], 28);
}

TEST(Text, LocaleProofNumbers) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatDefA("1,5", 0)), 1.5);
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatDefA("2.25", 0)), 2.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(StrToFloatDefA("abc", 7)), 7);
  EXPECT_EQ(FloatToStrDotA(2.5), "2.5");
  EXPECT_EQ(FloatToStrDotA(100), "100");
  EXPECT_EQ(FloatToStrDotA(0.0001), "0.0001");
  EXPECT_EQ(FloatToStrDotA(0.00001), "1E-5");
  EXPECT_EQ(FloatToStrDotA(1.5e20), "1.5E20");
  EXPECT_EQ(FloatToStrDotA(-0.125), "-0.125");
  EXPECT_EQ(FloatToStrDotA(1.0 / 3.0), "0.333333333333333");
  std::setlocale(LC_NUMERIC, saved.c_str());
  int32_t n, d;
  FloatToRational(n, d, 0.5, 5e-9);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 2);
  FloatToRational(n, d, 0.3333333333, 5e-9);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(d, 3);
  FloatToRational(n, d, 72, 5e-9);
  EXPECT_EQ(n, 72);
  EXPECT_EQ(d, 1);
  FloatToRational(n, d, -0.25, 5e-9);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(d, 4);
  FloatToRational(n, d, M_PI, 5e-9);  // terms stay inside 32 bits
  EXPECT_GT(d, 0);
  EXPECT_NEAR(static_cast<double>(n) / d, M_PI, 1e-8);
  EXPECT_EQ(IntToHexA(255, 4), "00FF");
  EXPECT_EQ(StrToIntDefA("12x", 9), 9);
  EXPECT_EQ(TrimA("  a b \t"), "a b");
  EXPECT_EQ(CopyA("abcdef", 2, 3), "bcd");
  EXPECT_EQ(PosA("cd", "abcdef"), 3);
  EXPECT_EQ(ExtractFileExtLower("/x.y/Photo.JPG", true), ".jpg");
  EXPECT_EQ(ExtractFileExtLower("/x.y/Photo", false), "");
  EXPECT_EQ(GetURLKind("HTTPS://host/a.png"), 2);
  EXPECT_EQ(GetURLKind("ftp://h"), 3);
  EXPECT_EQ(GetURLKind("file.png"), 0);
  int32_t w = 0, h = 0;
  FitSizeKeepingAspect(400, 100, 100, 100, w, h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 25);
  FitSizeKeepingAspect(1, 1000, 10, 10, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 10);
}

// Saves LC_ALL and puts it back; Switch answers whether the locale exists here.
struct LocaleGuard {
  std::string saved;
  LocaleGuard() {
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved = old ? old : "C";
  }
  ~LocaleGuard() { std::setlocale(LC_ALL, saved.c_str()); }
  bool Switch(const char* name) { return std::setlocale(LC_ALL, name) != nullptr; }
};

TEST(Text, FormattedNumbersInTheProcesssSettings) {
  LocaleGuard guard;
  ASSERT_TRUE(guard.Switch("C"));
  EXPECT_EQ(DecimalSeparatorChar(), '.');
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    int32_t format, precision, digits;
    double value;
    const char* text;
  } cases[] = {
      {ffGeneral, 15, 0, 2.5, "2.5"},
      {ffGeneral, 15, 0, 0, "0"},
      {ffGeneral, 15, 0, -0.125, "-0.125"},
      {ffGeneral, 15, 0, 0.0001, "0.0001"},
      {ffGeneral, 15, 0, 0.00001, "1E-5"},
      {ffGeneral, 15, 0, 1.5e20, "1.5E20"},
      {ffGeneral, 15, 3, 1.5e20, "1.5E020"},
      {ffGeneral, 3, 0, 123456, "1.23E5"},
      {ffGeneral, 3, 0, 999.6, "1E3"},
      {ffGeneral, 6, 0, 1.0 / 3.0, "0.333333"},
      {ffGeneral, 0, 0, 47, "5E1"},  // precision taken as 1
      {ffExponent, 4, 2, 1234.56, "1.235E+03"},
      {ffExponent, 4, 0, -0.00123456, "-1.235E-3"},
      {ffExponent, 3, 4, 0, "0.00E+0000"},
      {ffExponent, 1, 2, 7, "7E+00"},
      {ffFixed, 15, 2, 3.14159, "3.14"},
      {ffFixed, 15, 0, 2.7, "3"},
      {ffFixed, 15, 1, -0.5, "-0.5"},
      {ffFixed, 15, 1, -0.04, "0.0"},  // rounds to 0: no sign
      {ffFixed, 3, 2, 12345.678, "1.23E4"},  // more digits than the precision
      {ffNumber, 15, 2, 1234567.891, "1234567.89"},  // the C settings group nothing
      {ffCurrency, 15, 2, 1234.5, "1234.50"},  // nor have a currency symbol
      {ffFixed, 15, 2, nan, "NAN"},
      {ffGeneral, 15, 0, inf, "INF"},
      {ffExponent, 15, 0, -inf, "-INF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FloatToStrFormatted(c.format, c.precision, c.digits, c.value), c.text)
        << c.format << " " << c.precision << " " << c.digits << " " << c.value;
}

TEST(Text, FormattedNumbersFollowACommaLocale) {
  LocaleGuard guard;
  if (!guard.Switch("de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale on this machine";
  EXPECT_EQ(DecimalSeparatorChar(), ',');
  EXPECT_EQ(FloatToStrFormatted(ffFixed, 15, 2, 3.14159), "3,14");
  EXPECT_EQ(FloatToStrFormatted(ffGeneral, 15, 0, -2.5), "-2,5");
  EXPECT_EQ(FloatToStrFormatted(ffExponent, 4, 2, 1234.56), "1,235E+03");
  EXPECT_EQ(FloatToStrFormatted(ffNumber, 15, 2, 1234567.891), "1.234.567,89");
  EXPECT_EQ(FloatToStrFormatted(ffCurrency, 15, 2, 1234.5), "1.234,50 \u20ac");
  // The text for files stays the same.
  EXPECT_EQ(FloatToStrDotA(2.5), "2.5");
}

TEST(Text, DuplicatePCharCopiesTheBytesAndTheEnd) {
  EXPECT_EQ(DuplicatePChar(nullptr), nullptr);
  const char text[] = "Sculpted \xA9 Prim";
  auto copy = DuplicatePChar(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), text);
  EXPECT_EQ(std::memcmp(copy.get(), text, sizeof text), 0);
  auto empty = DuplicatePChar("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
}

namespace {
std::string A85(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() * 2 + 16);
  const uint8_t* s = in.data();
  uint8_t* d = out.data();
  int64_t counter = 0;
  int64_t n = ASCII85Encode(s, static_cast<int64_t>(in.size()), d, counter);
  EXPECT_EQ(d - out.data(), n);
  return std::string(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n));
}
std::vector<uint8_t> RLE(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size() * 2 + 2);
  out.resize(static_cast<size_t>(RunLengthEncode(in.data(), static_cast<int64_t>(in.size()), out.data())));
  return out;
}
}  // namespace

TEST(Encoders, RunLengthStaysWithinItsBound) {
  // Pairs of equal bytes end literal runs: A B B C C ... costs three bytes for every two, far
  // beyond one length byte per 128 bytes. The output decodes back to the input.
  auto pairs = [](size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i + 1) / 2);
    return v;
  };
  auto noise = [](size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t seed = 7;
    for (auto& b : v) b = uint8_t((seed = seed * 1664525u + 1013904223u) >> 31);
    return v;
  };
  for (size_t n : {0u, 1u, 2u, 3u, 5u, 128u, 129u, 300u, 4097u})
    for (const std::vector<uint8_t>& in : {pairs(n), noise(n), std::vector<uint8_t>(n, 9)}) {
      std::vector<uint8_t> out(static_cast<size_t>(RunLengthEncodeBound(int64_t(n))) + 16, 0xEE);
      const int64_t len = RunLengthEncode(in.data(), int64_t(n), out.data());
      ASSERT_LE(len, RunLengthEncodeBound(int64_t(n))) << n;
      std::vector<uint8_t> back;
      for (int64_t i = 0; i < len && out[size_t(i)] != 128;) {
        const int c = out[size_t(i++)];
        if (c < 128) {
          back.insert(back.end(), out.begin() + i, out.begin() + i + c + 1);
          i += c + 1;
        } else {
          back.insert(back.end(), size_t(257 - c), out[size_t(i++)]);
        }
      }
      EXPECT_EQ(back, in) << n;
    }
  const std::vector<uint8_t> worst = pairs(4097);
  std::vector<uint8_t> out(static_cast<size_t>(RunLengthEncodeBound(4097)));
  EXPECT_GT(RunLengthEncode(worst.data(), 4097, out.data()), 6000);
}

TEST(Encoders, ASCII85RunLengthAndBase64) {
  EXPECT_EQ(A85({0, 0, 0, 0}), "z~>\r\n");
  EXPECT_EQ(A85({0}), "!!~>\r\n");
  EXPECT_EQ(A85({}), "~>");
  EXPECT_EQ(A85({'M', 'a', 'n', ' '}), "9jqo^~>\r\n");
  std::vector<uint8_t> long100(100, 0x41);
  std::string enc = A85(long100);
  EXPECT_NE(enc.find("\r\n"), std::string::npos);
  EXPECT_EQ(RLE({'A', 'B', 'C', 'C', 'C'}), (std::vector<uint8_t>{2, 'A', 'B', 'C', 0xFF, 'C', 0x80}));
  std::vector<uint8_t> runs = RLE(std::vector<uint8_t>(300, 7));
  EXPECT_EQ(runs, (std::vector<uint8_t>{129, 7, 129, 7, 213, 7, 0x80}));
  std::string out;
  uint8_t three[3] = {'a', 'b', 'c'};
  TRVMemStream s3(three, 3);
  WriteBase64Lines(s3, out, 76);
  EXPECT_EQ(out, "YWJj\r\n");
  out.clear();
  TRVMemStream s2(three, 2);
  WriteBase64Lines(s2, out, 76);
  EXPECT_EQ(out, "YWI=\r\n");
  out.clear();
  std::vector<uint8_t> sixty(60, 'x');
  TRVMemStream s60(sixty.data(), 60);
  WriteBase64Lines(s60, out, 76);
  EXPECT_EQ(out.size(), 76u + 2 + 4 + 2);  // 19 groups, then 1 group
}

TEST(Geometry, DistancesAndSnapping) {
  EXPECT_DOUBLE_EQ(DistanceToSegment(15, 0, 0, 0, 10, 0), 5);
  EXPECT_DOUBLE_EQ(DistanceToSegment(5, 3, 0, 0, 10, 0), 3);
  EXPECT_DOUBLE_EQ(DistanceToSegment(50010, 0, 0, 0, 10, 0), 1000000);
  EXPECT_DOUBLE_EQ(DistanceToSegment(-4, 3, 0, 0, 10, 0), 5);
  // Far-off coordinates no longer overflow the squares.
  EXPECT_NEAR(static_cast<double>(PointDistance(-2000000000, 0, 2000000000, 0)), 4e9, 1);
  EXPECT_NEAR(DistanceToLine(0, 2000000000, -2000000000, 0, 2000000000, 0), 2e9, 1);
  TRVPoint line[2] = {{0, 0}, {100, 0}};
  EXPECT_DOUBLE_EQ(DistanceToPolyline(50, 7, line, 2, false, 1, 1, 1, 0, 0, 0, 0), 7);
  EXPECT_DOUBLE_EQ(DistanceToPolyline(50, 7, line, 0, false, 1, 1, 1, 0, 0, 0, 0), 1000000);
  struct Case {
    int x, y, ex, ey;
  } cases[] = {{100, 5, 100, 0}, {5, 100, 0, 100}, {100, 90, 100, 100}, {-100, -90, -100, -100},
               {20, 0, 20, 0},   {0, 20, 0, 20},   {-20, 0, -20, 20},   {0, -20, 20, -20}};
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    SnapToAxisOrDiagonal(0, 0, x, y);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
  }
  EXPECT_TRUE(RectsOverlap(10, 10, 0, 0, 10, 10, 20, 20));  // touching edges overlap
  EXPECT_FALSE(RectsOverlap(0, 0, 9, 9, 10, 10, 20, 20));
  EXPECT_TRUE(PointInNormalizedRect(5, 5, 10, 10, 0, 0));
}

// The segment measure is the unit of the hit distances' work: every bound of work a test sets on a
// search counts in it, so one measure must count exactly one unit. And the point kFarEnd - 1
// beyond an end on an axis measures its distance to that end, kFarEnd beyond it kFarHit: on
// either axis, beyond either end, in either direction, and off the axis by less than kFarEnd.
TEST(Geometry, SegmentMeasuresAreOneUnitAndEndAtTheFarEnd) {
  constexpr int64_t kNear = kFarEnd - 1;
  const double across = std::hypot(double(kNear), double(kNear));
  struct Case {
    const char* what;
    int32_t x, y;    // the point
    int32_t x1, y1;  // the segment's ends
    int32_t x2, y2;
    double expected;
  } cases[] = {
      {"kFarEnd - 1 beyond the second end on x", int32_t(100 + kNear), 0, 0, 0, 100, 0, double(kNear)},
      {"kFarEnd beyond the second end on x", int32_t(100 + kFarEnd), 0, 0, 0, 100, 0, kFarHit},
      {"kFarEnd - 1 beyond the first end on x", int32_t(-kNear), 0, 0, 0, 100, 0, double(kNear)},
      {"kFarEnd beyond the first end on x", int32_t(-kFarEnd), 0, 0, 0, 100, 0, kFarHit},
      {"kFarEnd - 1 beyond the second end on y", 7, int32_t(-100 - kNear), 7, 0, 7, -100, double(kNear)},
      {"kFarEnd beyond the second end on y", 7, int32_t(-100 - kFarEnd), 7, 0, 7, -100, kFarHit},
      {"kFarEnd - 1 beyond the first end on y", -3, int32_t(kNear), -3, 0, -3, -100, double(kNear)},
      {"kFarEnd beyond the first end on y", -3, int32_t(kFarEnd), -3, 0, -3, -100, kFarHit},
      {"kFarEnd - 1 beyond an end on both axes", int32_t(kNear), int32_t(kNear), 0, 0, -30, -40, across},
      {"kFarEnd on x, kFarEnd - 1 on y", int32_t(kFarEnd), int32_t(kNear), 0, 0, -30, -40, kFarHit},
      {"kFarEnd - 1 on x, kFarEnd on y", int32_t(kNear), int32_t(kFarEnd), 0, 0, -30, -40, kFarHit},
      {"a point kFarEnd - 1 away", int32_t(kNear), 0, 0, 0, 0, 0, double(kNear)},
      {"a point kFarEnd away", int32_t(kFarEnd), 0, 0, 0, 0, 0, double(kFarEnd)},
      {"across, kFarEnd from both ends", 0, int32_t(kFarEnd), int32_t(-kFarEnd), 0, int32_t(kFarEnd), 0,
       double(kFarEnd)},
  };
  for (const Case& c : cases) {
    const int64_t before = HitDistanceWork();
    EXPECT_DOUBLE_EQ(DistanceToSegment(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.expected) << c.what;
    EXPECT_EQ(HitDistanceWork() - before, 1) << c.what << ": a segment measure is one unit of work";
    const TRVPoint line[2] = {{c.x1, c.y1}, {c.x2, c.y2}};
    EXPECT_DOUBLE_EQ(DistanceToPolyline(c.x, c.y, line, 2, false, 1, 1, 1, 0, 0, 0, 0), c.expected) << c.what;
  }
  // Under a 21-pixel pen the copies moved by (dx, dy), |dx| <= 10 and 2 <= dy <= 10, of a
  // horizontal and an upright segment, with the point D beyond an end of the nearest copy, on an
  // axis: the bounds of boxes of copies tell kFarEnd as the measure does.
  const TRVPoint level[2] = {{0, 0}, {100, 0}}, upright[2] = {{7, 0}, {7, -100}};
  for (const int64_t d : {kNear, kFarEnd}) {
    const struct {
      const TRVPoint* line;
      int64_t x, y;
    } points[] = {{level, 110 + d, 2},
                  {level, -10 - d, 5},
                  {upright, 0, 10 + d},
                  {upright, -3, 10 + d},
                  {level, 110 + d, 10}};
    for (const auto& p : points) {
      const int32_t x = int32_t(p.x), y = int32_t(p.y);
      const double expected = d < kFarEnd ? double(d) : kFarHit;
      const std::string what = std::to_string(x) + "," + std::to_string(y) + " from a 21-pixel pen";
      EXPECT_DOUBLE_EQ(reference::PolylineHitByEveryOffset(x, y, p.line, 2, false, 21, 1, 1, 0, 0, 0, 0),
                       expected)
          << what;
      EXPECT_DOUBLE_EQ(DistanceToPolyline(x, y, p.line, 2, false, 21, 1, 1, 0, 0, 0, 0), expected) << what;
    }
  }
  // A bound of one unit lets one measure through and stops the next, with a message.
  rv::testing::HitDistanceWorkLimit one(1);
  EXPECT_NO_THROW(DistanceToSegment(5, 3, 0, 0, 10, 0));
  EXPECT_THROW(DistanceToSegment(5, 3, 0, 0, 10, 0), std::length_error);
}

namespace {

// A walk of N points from (x, y) by steps of up to STEP pixels on each axis, the same every run.
std::vector<TRVPoint> Walk(int32_t n, int32_t x, int32_t y, int32_t step) {
  std::vector<TRVPoint> points;
  uint32_t seed = 12345;
  const auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return int32_t((seed >> 8) % uint32_t(2 * step + 1)) - step;
  };
  for (int32_t i = 0; i < n; ++i) {
    points.push_back({x, y});
    x += next();
    y += next();
  }
  return points;
}

}  // namespace

// The polyline's hit distance against the plain measure of every pen offset of every segment,
// over polylines of 1 to 1,000 points, short and 20,000-pixel segments, slanted, upright and
// repeated, closed and open, scaled, pens from 0 to 401 pixels, and points on a vertex, across a
// segment at the edges of the pen's band and just beyond, beyond an end, and far away (beyond
// the 45,001 pixels at which a far end answers 1000000). The two agree exactly, and each call
// measures a bounded number of offsets, however wide the pen.
TEST(Geometry, PolylineHitDistancesAreThoseOfEveryOffset) {
  struct Polyline {
    const char* what;
    std::vector<TRVPoint> points;
    bool closed;
    std::vector<int32_t> pens;
    double xScale = 1, yScale = 1;
    int32_t xOffset = 0, yOffset = 0, xOrigin = 0, yOrigin = 0;
  } polylines[] = {
      {"one point", {{7, 7}}, false, {0, 129}},
      {"a short segment", {{0, 0}, {100, 0}}, false, {0, 1, 2, 3, 4, 21, 129}},
      {"repeated points", {{5, 5}, {5, 5}, {5, 5}}, true, {1, 21, 129}},
      {"an upright segment", {{0, -10000}, {0, 10000}}, false, {21, 129}},
      {"a slanted 20,000-pixel segment", {{0, 0}, {20000, 7}}, false, {3, 21, 129}},
      {"a slanted 3,000-pixel segment", {{0, 0}, {3000, 1999}}, false, {129, 401}},
      {"a steep 20,000-pixel segment", {{-5000, 13000}, {2001, -6000}}, false, {21, 129}},
      {"a closed square of 20,000-pixel sides",
       {{0, 0}, {20000, 0}, {20000, 20000}, {0, 20000}},
       true,
       {1, 21, 129}},
      {"a zig-zag", {{0, 0}, {40, 30}, {80, -5}, {81, 200}}, false, {2, 21, 129}},
      {"1,000 short segments", Walk(1000, 100, 100, 12), false, {0, 1, 21}},
      {"1,000 points closed", Walk(1000, -3000, 500, 40), true, {3, 4}},
      {"30 long segments", Walk(30, 0, 0, 20000), true, {21, 129}},
      {"scaled", Walk(40, 10, 20, 30), true, {1, 21, 129}, 2.5, 0.75, 300, -40, 10, 20},
      {"scaled down", Walk(40, 10, 20, 3000), false, {21, 129}, 0.01, 0.013, -7, 9, 0, 0},
  };
  int64_t referenceWork = 0, compared = 0;
  for (const Polyline& l : polylines) {
    const int32_t count = int32_t(l.points.size());
    const auto map = [&](const TRVPoint& p) {
      return TRVPoint{int32_t(std::lround(l.xScale * (p.x - l.xOrigin) + l.xOffset)),
                      int32_t(std::lround(l.yScale * (p.y - l.yOrigin) + l.yOffset))};
    };
    const TRVPoint a = map(l.points.front()), b = map(l.points[std::min(1, count - 1)]);
    const TRVPoint last = map(l.points.back());
    for (int32_t pen : l.pens) {
      const int32_t h = pen / 2;
      // Across the first segment's middle, at the pen band's edges (offsets 2 .. h down) and
      // beyond; then the vertices, beyond the last end and far away.
      const int32_t mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2;
      const int64_t perCall = int64_t(count) * (pen > 3 ? (2 * h + 1) * (h - 1) + 1 : 1);
      std::vector<std::pair<int32_t, int32_t>> points;
      for (int32_t d : {0, 1, 2, -h, -h - 1, h, h + 1, h + 7, -3}) points.push_back({mx + d / 3, my + d});
      points.insert(points.end(), {{a.x, a.y},
                                   {a.x - h - 1, a.y + h + 1},
                                   {last.x + h + 3, last.y + 1},
                                   {mx + 100, my - 100},
                                   {a.x - 60000, a.y + 3},
                                   {mx, my + 50000},
                                   {last.x + 2000000, last.y - 1000000}});
      // The plain measure of the widest cases is probed at fewer points.
      points.resize(size_t(std::clamp<int64_t>(200000 / perCall, 4, int64_t(points.size()))));
      for (const auto& [x, y] : points) {
        const double expected =
            reference::PolylineHitByEveryOffset(x, y, l.points.data(), count, l.closed, pen, l.xScale,
                                                l.yScale, l.xOffset, l.yOffset, l.xOrigin, l.yOrigin);
        const int64_t before = HitDistanceWork();
        const double got = DistanceToPolyline(x, y, l.points.data(), count, l.closed, pen, l.xScale, l.yScale,
                                              l.xOffset, l.yOffset, l.xOrigin, l.yOrigin);
        const int64_t work = HitDistanceWork() - before;
        const std::string what = std::string(l.what) + " pen " + std::to_string(pen) + " at " +
                                 std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(got, expected) << what;
        // Along a slanted segment through the point the search grows with a pen wider than these.
        EXPECT_LE(work, 2 * int64_t(count) + std::max(1000, 8 * pen)) << what;
        referenceWork += perCall;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 450);
  // The plain measure stays small enough for a quick test under the sanitizers.
  EXPECT_LT(referenceWork, int64_t(8000000));
}

// Pens as wide as a stored file can make them (2^31 - 1) and coordinates at the ends of the
// 32-bit range: a bounded number of offsets is measured (a search that measures more stops at
// once, with a message), the offsets are formed in 64 bits, so a band reaching past the range
// does not wrap round to the far side, and the answer is the plain measure's. Where a copy of the
// pen passes through the point on a whole offset the answer is 0; along the slanted and the
// steep and flat segments across the range it is the least cross product of the segment with
// the point less a whole offset of the band, over the segment's length, found apart by solving
// the lattice equation N(q) = v for the smallest |v| with a point q of the band across the
// segment.
TEST(Geometry, PolylineHitDistancesOfHugePensEndSoon) {
  constexpr int32_t kMaxI = std::numeric_limits<int32_t>::max(), kMinI = std::numeric_limits<int32_t>::min();
  const std::vector<TRVPoint> walk = Walk(1000, 0, 0, 20000);
  const auto across = [](int64_t cross, int64_t ex, int64_t ey) {
    return double(cross) / std::sqrt(double(__int128(ex) * ex + __int128(ey) * ey));
  };
  constexpr int64_t kReach = kMaxI / 2;
  struct Case {
    const char* what;
    std::vector<TRVPoint> points;
    int32_t x, y;
    double expected;
  } cases[] = {
      {"above a short segment, below the band", {{0, 0}, {100, 0}}, 50, -5, 5},
      {"in the band far below", {{0, 0}, {100, 0}}, 50, 1000000, 0},
      {"in the band aside", {{0, 0}, {100, 0}}, 1000, 2000, 0},
      {"a point one pixel out of the band's corner", {{0, 0}, {0, 0}}, -(kMaxI / 2) - 1, kMaxI / 2, 1},
      {"a band past the range's end", {{kMaxI - 700, 0}, {kMaxI - 100, 0}}, kMinI + 700, 500, 1000000},
      {"corners of the range", {{kMaxI - 10, kMaxI - 10}, {kMaxI, kMaxI}}, kMinI, kMinI, 1000000},
      // A direction of 4 by 3 has whole points every (4, 3) along its line, some in the band.
      {"a long 4:3 segment through the band", {{-2000000000, -1500000000}, {2000000000, 1500000000}}, 3, 100000, 0},
      // A primitive direction: |N| = 2 at q = (-399999998, -219999998), none smaller in the band.
      {"a long slanted segment through the band",
       {{-2000000000, -1500000000}, {2000000000, 1700000001}},
       3,
       100000,
       across(2, 4000000000, 3200000001)},
      // A vertex lies 2 to 2^30 pixels above the point: the copy moved onto the point.
      {"1,000 long segments", walk, 1234, -5678, 0},
      // N = (y - kMinI) - (2^32 - 1)(x - kMaxI + 1): least at x = kMaxI - 1, y = 3 - kReach.
      {"a steep segment across the range", {{kMaxI - 1, kMinI}, {kMaxI, kMaxI}}, kMaxI, 3,
       across((int64_t(1) << 31) + 3 - kReach, 1, 4294967295)},
      // N = (2^32 - 1)(y - kMinI - 1) + (x - kMinI): least at y = kMinI + 1, x = -7 - kReach.
      {"a flat segment across the range", {{kMinI, kMinI + 1}, {kMaxI, kMinI}}, -7, kMinI + 1000,
       across((int64_t(1) << 31) - 7 - kReach, 4294967295, -1)},
  };
  for (const Case& c : cases) {
    const int32_t count = int32_t(c.points.size());
    for (bool closed : {false, true}) {
      const int64_t limit = 2 * int64_t(count) + 8000;
      const int64_t before = HitDistanceWork();
      double got = -1;
      {
        rv::testing::HitDistanceWorkLimit bound(limit);
        got = DistanceToPolyline(c.x, c.y, c.points.data(), count, closed, kMaxI, 1, 1, 0, 0, 0, 0);
      }
      EXPECT_LE(HitDistanceWork() - before, limit) << c.what;
      EXPECT_EQ(got, c.expected) << c.what << (closed ? " closed" : " open");
    }
  }
}

// The segment measure far out: its products are formed from the point in exact integers, so a
// short segment some 10^9 pixels out measures as it would at the origin (where a cross product
// formed in doubles from the coordinates loses tens of pixels).
TEST(Geometry, SegmentDistancesFarOutAreThoseNearTheOrigin) {
  struct Case {
    const char* what;
    int64_t x, y;          // the point, from the first end
    int64_t x2, y2;        // the second end, from the first
    double expected;
  } cases[] = {
      {"across a 3:4 segment at its first end", 4, -3, 3, 4, 5},
      {"across a 3:4 segment near its middle", 5, 1, 3, 4, 3.4},
      {"beyond its second end", 6, 8, 3, 4, 5},
      {"before its first end", -3, -4, 3, 4, 5},
      {"across a 600:800 segment", 800, -600, 600, 800, 1000},
      {"on a slanted segment", 7, 13, 14, 26, 0},
      {"a point", 5, 12, 0, 0, 13},
  };
  const std::pair<int32_t, int32_t> origins[] = {
      {0, 0}, {1000000007, 1000000009}, {-2147482000, 2147482000}, {2147481000, -2147483000}, {123456789, -987654321}};
  for (const Case& c : cases) {
    for (const auto& [ox, oy] : origins) {
      const std::string what = std::string(c.what) + " from " + std::to_string(ox) + "," + std::to_string(oy);
      const double got = DistanceToSegment(int32_t(ox + c.x), int32_t(oy + c.y), ox, oy, int32_t(ox + c.x2),
                                           int32_t(oy + c.y2));
      EXPECT_NEAR(got, c.expected, 1e-9) << what;
      EXPECT_EQ(got, DistanceToSegment(int32_t(c.x), int32_t(c.y), 0, 0, int32_t(c.x2), int32_t(c.y2))) << what;
    }
  }
}

// Polylines far out: the answer is the plain measure's at any coordinate. A horizontal
// 10,000-pixel segment under a 130,000-pixel pen, the point on its line 55,000 pixels beyond its
// end: the copy moved 2 down and 55,000 along passes 2 pixels from it, wherever the segment
// lies. Then a seeded table of polylines 10^8 to 2 x 10^9 pixels out, of short and long
// segments in every direction under pens up to 41 pixels, with points across them, in the pen's
// band and at its edges, beyond their ends and far away, against the plain measure of every pen
// offset of every segment: exactly equal, with a bounded work a call.
TEST(Geometry, PolylineHitDistancesFarOutAreThoseOfEveryOffset) {
  for (int32_t y : {0, 20000000, -20000000, 1000000000, -2000000000, 2000000000}) {
    const TRVPoint segment[2] = {{0, y}, {10000, y}};
    const int64_t before = HitDistanceWork();
    double got = -1;
    {
      rv::testing::HitDistanceWorkLimit bound(1000);
      got = DistanceToPolyline(65000, y, segment, 2, false, 130000, 1, 1, 0, 0, 0, 0);
    }
    EXPECT_EQ(got, 2) << "at y = " << y;
    EXPECT_LE(HitDistanceWork() - before, 1000) << "at y = " << y;
  }
  std::mt19937 random(20261212);
  const auto uniform = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
  const int32_t pens[] = {0, 1, 2, 3, 4, 5, 9, 21, 41};
  int64_t referenceWork = 0, compared = 0, zeros = 0, belowOne = 0;
  for (int32_t n = 0; n < 3000; ++n) {
    // A base 10^8 to 2 x 10^9 out on each axis, of either sign.
    const int64_t bx = uniform(100000000, 2000000000) * (uniform(0, 1) ? 1 : -1);
    const int64_t by = uniform(100000000, 2000000000) * (uniform(0, 1) ? 1 : -1);
    const int32_t count = int32_t(uniform(2, 4));
    std::vector<TRVPoint> points;
    int64_t x = bx, y = by;
    for (int32_t i = 0; i < count; ++i) {
      points.push_back({int32_t(x), int32_t(y)});
      // Lengths from 1 to 100,000 pixels, spread by their logarithm.
      const int64_t length = int64_t(std::pow(10.0, double(uniform(0, 5000)) / 1000));
      x += uniform(-length, length);
      y += uniform(-length, length);
    }
    const int32_t pen = pens[uniform(0, std::size(pens) - 1)];
    const int32_t h = pen / 2;
    const TRVPoint& a = points[size_t(uniform(0, count - 2))];
    const TRVPoint& b = (&a)[1];
    const double t = double(uniform(-200, 1200)) / 1000;
    const int64_t px = a.x + int64_t(std::llround(t * (int64_t(b.x) - a.x))) + uniform(-h - 3, h + 3);
    const int64_t py = a.y + int64_t(std::llround(t * (int64_t(b.y) - a.y))) + uniform(-3, h + 3) +
                       (uniform(0, 9) == 0 ? uniform(-100000, 100000) : 0);
    const bool closed = uniform(0, 1) != 0;
    const double expected = reference::PolylineHitByEveryOffset(int32_t(px), int32_t(py), points.data(), count,
                                                                closed, pen, 1, 1, 0, 0, 0, 0);
    const int64_t limit = 2 * int64_t(count) + std::max(1000, 8 * pen);
    const int64_t before = HitDistanceWork();
    double got = -1;
    {
      rv::testing::HitDistanceWorkLimit bound(limit);
      got = DistanceToPolyline(int32_t(px), int32_t(py), points.data(), count, closed, pen, 1, 1, 0, 0, 0, 0);
    }
    const int64_t work = HitDistanceWork() - before;
    EXPECT_EQ(got, expected) << "case " << n << ": pen " << pen << " at " << px << "," << py;
    EXPECT_LE(work, limit) << "case " << n;
    referenceWork += (count + 1) * (pen > 3 ? (2 * h + 1) * (h - 1) + 1 : 1);
    ++compared;
    zeros += expected == 0;
    belowOne += expected < 1;
  }
  // The table reaches the decisions that matter: points on a copy of the pen, and within a pixel.
  EXPECT_GT(zeros, 100);
  EXPECT_GT(belowOne - zeros, 100);
  EXPECT_LT(referenceWork, int64_t(4000000));
}

TEST(Memory, TaggedBlocksAndXMP) {
  void* small = AllocBlock(100);
  void* big = AllocBlock(1048576);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 16, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(big)[12345], 0);  // the large block is zero-filled
  FreeBlock(small);
  FreeBlock(big);
  EXPECT_EQ(small, nullptr);
  EXPECT_EQ(AllocBlock(-1), nullptr);
  EXPECT_EQ(AllocBlock(int64_t(1) << 62), nullptr);

  std::string xmp = "<x:xmpmeta>hello</x:xmpmeta>";
  std::vector<uint8_t> seg = BuildXMPMarker(xmp);
  EXPECT_EQ(seg.size(), 29 + xmp.size());
  std::string back;
  EXPECT_TRUE(ReadXMPMarker(seg.data(), static_cast<int64_t>(seg.size()), back));
  EXPECT_EQ(back, xmp);
  // Too short, another namespace, or no terminating zero inside the data: not an XMP segment.
  EXPECT_FALSE(ReadXMPMarker(seg.data(), 29, back));
  std::vector<uint8_t> noZero(seg.begin(), seg.begin() + 28);
  noZero.insert(noZero.end(), 10, 'a');
  EXPECT_EQ(FindXMPPacket(noZero.data(), static_cast<int64_t>(noZero.size())), nullptr);
  seg[3] = 'X';
  EXPECT_FALSE(ReadXMPMarker(seg.data(), static_cast<int64_t>(seg.size()), back));
}

// The flags the system keeps for the mapping of this process that holds `p` ("" when none does).
std::string MappingFlags(const void* p) {
  std::ifstream maps("/proc/self/smaps");
  const auto at = reinterpret_cast<uintptr_t>(p);
  bool inside = false;
  for (std::string line; std::getline(maps, line);) {
    unsigned long begin = 0, end = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(':') > line.find(' '))
      inside = at >= begin && at < end;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      return line;
  }
  return "";
}

TEST(Memory, LargeBlocksAskForHugePages) {
  // A picture made for one step and freed after it comes fresh from the system each time: at tens
  // of megabytes, a fault a small page costs far more than the step that fills it (a merge of
  // layers resampled to a large picture spent most of its time so).
  ASSERT_TRUE(std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
      << "the kernel offers no huge pages (Debian's kernels do)";
  void* big = AllocBlock(int64_t(64) << 20);
  ASSERT_NE(big, nullptr);
  const std::string flags = MappingFlags(static_cast<uint8_t*>(big) + (int64_t(32) << 20));
  FreeBlock(big);
  EXPECT_NE(flags.find(" hg"), std::string::npos)
      << "a 64 MiB block was not asked for in huge pages: " << flags;
}

TEST(Sorting, QuickSortIndexedSortsThroughTheCallbacks) {
  std::vector<int> v = {5, 3, 9, 1, 5, 0, 7, 2, 8, 6, 4};
  SortIndexed(
      static_cast<int32_t>(v.size()),
      [](void* d, int32_t a, int32_t b) -> int32_t {
        auto& w = *static_cast<std::vector<int>*>(d);
        return (w[a] > w[b]) - (w[a] < w[b]);
      },
      &v,
      [](void* d, int32_t a, int32_t b) {
        auto& w = *static_cast<std::vector<int>*>(d);
        std::swap(w[a], w[b]);
      },
      &v);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}
