#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVPlatformBitmap.h"

using namespace rv;

namespace {
int CountSet(const TRVMask& m) {
  int n = 0;
  for (int y = 0; y < m.Height(); ++y)
    for (int x = 0; x < m.Width(); ++x) n += m.GetPixel(x, y) != 0;
  return n;
}

struct RecordingPainter : TRVMaskPainter {
  std::map<std::pair<int, int>, TRGB> painted;
  std::vector<std::pair<int, int>> inverted;
  void PaintPixel(int32_t x, int32_t y, const TRGB& c) override { painted[{x, y}] = c; }
  void InvertPixel(int32_t x, int32_t y) override { inverted.emplace_back(x, y); }
};

// The same ragged pattern with a solid block in a 1-bit and an 8-bit mask of 83 x 61.
void FillPatternMasks(TRVMask& bits, TRVMask& bytes) {
  bits.AllocateBits(83, 61, 1);
  bytes.AllocateBits(83, 61, 8);
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 83; ++x)
      if (((x / 3) * 5 + (y / 2) * 3 + (x * y) % 7) % 4 < 2 || (x > 20 && x < 60 && y > 10 && y < 50)) {
        bits.SetPixel(x, y, 1);
        bytes.SetPixel(x, y, 255);
      }
  bits.RecomputeBounds();
  bytes.RecomputeBounds();
}
}  // namespace

TEST(Mask, PixelsBoxAndFullFlag) {
  TRVMask m;
  m.AllocateBits(10, 10, 8);
  m.Fill(255);
  EXPECT_TRUE(m.Full);
  m.SetPixel(3, 3, 0);
  EXPECT_FALSE(m.Full);
  m.CheckFull();
  EXPECT_FALSE(m.Full);
  m.SetPixel(3, 3, 255);
  m.CheckFull();
  EXPECT_TRUE(m.Full);

  TRVMask one;
  one.AllocateBits(10, 2, 1);
  one.SetPixel(9, 0, 1);
  EXPECT_EQ(one.GetPixel(9, 0), 64);
  EXPECT_EQ(one.GetScanLine(0)[1], 0x40);
  EXPECT_EQ(one.GetPixel(-1, 0), 0);
  EXPECT_EQ(one.GetPixel(10, 0), 0);
  one.SetPixel(2, 1, 1);
  EXPECT_EQ(one.Left, 2);
  EXPECT_EQ(one.Right, 9);
  EXPECT_EQ(one.Bottom, 1);
  one.SetPixel(9, 0, 0);  // clearing never narrows the box
  EXPECT_EQ(one.Right, 9);
  one.RecomputeBounds();
  EXPECT_EQ(one.Left, 2);
  EXPECT_EQ(one.Right, 2);
  EXPECT_EQ(one.Top, 1);
  // 1-bit full flag: exact after a fill with 0 or 1, and after the check.
  one.Fill(0xFF);
  EXPECT_TRUE(one.Full);
  one.DrawHorizontalSpan(255, 0, 0, 3);  // any value but 1 clears
  EXPECT_FALSE(one.Full);
  EXPECT_EQ(one.GetPixel(2, 0), 0);
  one.Fill(0);
  EXPECT_FALSE(one.Full);
  one.DrawHorizontalSpan(1, -5, 0, 100);
  one.DrawHorizontalSpan(1, -5, 7, 100);  // a row outside goes to the nearest edge row
  one.CheckFull();
  EXPECT_TRUE(one.Full);
  one.Clear();
  EXPECT_TRUE(one.IsEmpty());

  TRVMask empty;
  empty.CheckFull();
  EXPECT_TRUE(empty.Full);
}

// The box found from the rows' bytes is the box of the set pixels, in 1- and 8-bit masks of
// widths about a byte's, with the bits past the width in a 1-bit row's last byte set, which no
// pixel holds.
TEST(Mask, RecomputedBoundsAreThoseOfTheSetPixels) {
  uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
  for (const int32_t bitsPerPixel : {1, 8}) {
    for (const int32_t width : {1, 7, 8, 9, 16, 83}) {
      for (int trial = 0; trial < 20; ++trial) {
        TRVMask m;
        const int32_t height = 1 + int32_t(next() % 9);
        m.AllocateBits(width, height, bitsPerPixel);
        const int32_t set = int32_t(next() % 4);
        for (int32_t i = 0; i < set; ++i)
          m.SetPixel(int32_t(next() % uint32_t(width)), int32_t(next() % uint32_t(height)), 255);
        if (bitsPerPixel == 1 && width % 8 != 0)
          for (int32_t y = 0; y < height; ++y) m.GetScanLine(y)[width / 8] |= uint8_t(0xFF >> (width % 8));
        int32_t left = TRVMask::kEmptyBox, top = TRVMask::kEmptyBox, right = 0, bottom = 0;
        for (int32_t y = 0; y < height; ++y)
          for (int32_t x = 0; x < width; ++x)
            if (m.GetPixel(x, y) != 0) {
              left = std::min(left, x);
              right = std::max(right, x);
              top = std::min(top, y);
              bottom = std::max(bottom, y);
            }
        m.RecomputeBounds();
        const std::string what = std::to_string(bitsPerPixel) + "-bit " + std::to_string(width) + " x " +
                                 std::to_string(height) + ", trial " + std::to_string(trial);
        EXPECT_EQ(m.IsEmpty(), left == TRVMask::kEmptyBox) << what;
        if (left != TRVMask::kEmptyBox) {
          EXPECT_EQ(m.Left, left) << what;
          EXPECT_EQ(m.Right, right) << what;
          EXPECT_EQ(m.Top, top) << what;
          EXPECT_EQ(m.Bottom, bottom) << what;
        }
      }
    }
  }
}

TEST(Mask, PolygonCases) {
  TRVMask m;
  m.AllocateBits(10, 10, 1);
  TRVPoint square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  m.AddPolygons(1, square, 4);
  EXPECT_EQ(CountSet(m), 16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_NE(m.GetPixel(x, y), 0);
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(m.Top, 0);
  EXPECT_EQ(m.Right, 3);
  EXPECT_EQ(m.Bottom, 3);

  // Two polygons in one list, and a trailing separator that adds an empty one.
  const int S = TRVMask::kPolygonSeparator;
  TRVPoint two[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {S, 0}, {5, 5}, {8, 5}, {8, 7}, {5, 7}, {S, 0}};
  TRVMask t;
  t.AllocateBits(10, 10, 8);
  t.AddPolygons(200, two, 10);
  EXPECT_EQ(CountSet(t), 4 + 6);
  EXPECT_EQ(t.GetPixel(6, 6), 200);
  EXPECT_FALSE(t.IsEmpty()) << "an empty polygon at the end keeps the box of the others";
  EXPECT_EQ(t.Right, 7);
  EXPECT_EQ(t.Bottom, 6);

  // A triangle: its rows and crossings follow the half-open scan.
  TRVMask tri;
  tri.AllocateBits(8, 8, 8);
  TRVPoint tp[] = {{0, 0}, {8, 8}, {0, 8}};
  tri.AddPolygon(255, tp, 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(tri.GetPixel(x, y) != 0, x < y) << x << "," << y;

  // Outside the mask nothing changes; far-off points cost nothing.
  TRVMask o;
  o.AllocateBits(10, 10, 1);
  o.SetPixel(5, 5, 1);
  TRVPoint above[] = {{0, -10}, {5, -10}, {5, -2}, {0, -2}};
  o.AddPolygons(1, above, 4);
  TRVPoint left[] = {{-10, 0}, {-2, 0}, {-2, 5}, {-10, 5}};
  o.AddPolygons(1, left, 4);
  EXPECT_EQ(CountSet(o), 1);
  EXPECT_EQ(o.Left, 5);
  EXPECT_EQ(o.Right, 5);
  TRVPoint huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {2000000000, 2000000000},
                     {-2000000000, 2000000000}};
  o.AddPolygons(1, huge, 4);
  EXPECT_EQ(CountSet(o), 100);
  EXPECT_TRUE(o.Full);
  EXPECT_EQ(o.Left, 0);
  EXPECT_EQ(o.Right, 9);
  EXPECT_EQ(o.Bottom, 9);
  // A thin sliver crossing the mask from far away keeps its slope.
  TRVMask s;
  s.AllocateBits(10, 10, 8);
  TRVPoint sliver[] = {{-1000000, -1000000}, {1000000, 1000000}, {1000000, 1000002}};
  s.AddPolygon(255, sliver, 3);
  EXPECT_LE(CountSet(s), 12);
}

// A move cut at the mask's borders by any delta, at the ends of the range too, leaves what a move
// just past the mask leaves (nothing), in both depths; the box of the part that stays was worked
// out from the negated delta, which -2^31 does not have. The mask moves on as before afterwards.
TEST(Mask, CutMovesByTheEndsOfTheRangeLeaveWhatMovesPastTheMaskLeave) {
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  const std::pair<int32_t, int32_t> deltas[] = {{0, kMin}, {kMin, 0}, {kMax, 0}, {0, kMax},
                                                {kMin, kMax}, {kMax, kMin}, {-21, 0}, {0, 11}};
  for (int32_t bits : {1, 8})
    for (const auto& [dx, dy] : deltas) {
      SCOPED_TRACE(std::to_string(bits) + " bits by " + std::to_string(dx) + ", " + std::to_string(dy));
      TRVMask m;
      m.AllocateBits(20, 10, bits);
      for (int32_t x = 10; x <= 12; ++x) m.SetPixel(x, 1, 1);
      m.SetPixel(11, 2, 1);
      int32_t mx = dx, my = dy;
      ASSERT_NO_THROW(m.Translate(mx, my, true));
      EXPECT_EQ(CountSet(m), 0);
      EXPECT_TRUE(m.IsEmpty());
      m.SetPixel(4, 4, 1);
      int32_t one = 1, two = 2;
      ASSERT_NO_THROW(m.Translate(one, two, true));
      EXPECT_EQ(CountSet(m), 1);
      EXPECT_NE(m.GetPixel(5, 6), 0);
    }
}

TEST(Mask, TranslateResizeAndCopy) {
  TRVMask m;
  m.AllocateBits(20, 5, 1);
  for (int x = 10; x <= 12; ++x) m.SetPixel(x, 1, 1);
  int32_t dx = -100, dy = 0;
  m.Translate(dx, dy, false);
  EXPECT_EQ(dx, -10);
  EXPECT_EQ(m.Left, 0);
  EXPECT_EQ(CountSet(m), 3);
  EXPECT_NE(m.GetPixel(2, 1), 0);
  dx = 3;
  dy = 2;
  m.Translate(dx, dy, true);
  EXPECT_NE(m.GetPixel(3, 3), 0);
  EXPECT_EQ(m.GetPixel(0, 1), 0);

  TRVMask g;
  g.AllocateBits(6, 6, 8);
  g.SetPixel(1, 1, 9);
  g.SetPixel(5, 5, 7);
  dx = 2;
  dy = 0;
  g.Translate(dx, dy, true);  // cropped: the pixel pushed out is lost
  EXPECT_EQ(g.GetPixel(3, 1), 9);
  EXPECT_EQ(CountSet(g), 1);

  TRVMask r;
  r.AllocateBits(10, 10, 8);
  r.SetPixel(9, 0, 5);
  r.SetPixel(0, 9, 5);
  r.Resize(4, 3);
  EXPECT_EQ(r.Width(), 4);
  EXPECT_EQ(r.GetPixel(0, 2), 0);
  EXPECT_LE(r.Right, 3);
  EXPECT_LE(r.Bottom, 2);
  TRVMask col;
  col.AllocateBits(10, 10, 8);
  col.SetPixel(9, 4, 5);  // a one-column box
  col.Resize(5, 10);
  EXPECT_LE(col.Left, 4);
  EXPECT_LE(col.Right, 4);

  // Copy through a mask that is larger than both bitmaps: clipped to each of them.
  TRVBitmap src(4, 4, rv24RGB), dst(3, 5, rv24RGB);
  src.Fill(0x0000FF);
  dst.Fill(0);
  TRVMask big;
  big.AllocateBits(50, 50, 1);
  TRVPoint all[] = {{0, 0}, {50, 0}, {50, 50}, {0, 50}};
  big.AddPolygons(1, all, 4);
  big.CopyBitmap(dst, src, true, false, false);
  EXPECT_EQ(PackRGB(dst.GetPixels(2, 3)), 0xFF0000u);
  EXPECT_EQ(PackRGB(dst.GetPixels(2, 4)), 0u);
  EXPECT_EQ(dst.GetAlpha(2, 3), 255);
  EXPECT_EQ(dst.GetAlpha(2, 4), 255);  // no source pixel there: untouched
  // An 8-bit mask blends by m / 256.
  TRVMask half;
  half.AllocateBits(3, 3, 8);
  half.SetPixel(1, 1, 128);
  TRVBitmap a(3, 3, rv8g), b(3, 3, rv8g);
  a.Fill(200);
  b.Fill(100);
  half.CopyBitmap(b, a, false, false, false);
  EXPECT_EQ(b.GetPixels_rv8(1, 1), 150);
  EXPECT_EQ(b.GetPixels_rv8(0, 0), 100);
  TRVBitmap other(3, 3, rv16g);
  half.CopyBitmap(other, a, false, false, false);  // formats differ: left alone
}

TEST(Mask, DrawingRoutines) {
  TRVMask m;
  m.AllocateBits(8, 8, 1);
  TRVPoint sq[] = {{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  m.AddPolygons(1, sq, 4);
  RecordingPainter p;
  m.DrawXor(p, 0, 0, 8, 8, 0, 0, 8, 8);
  EXPECT_EQ(p.inverted.size(), 16u);
  TRVMask g;
  g.AllocateBits(8, 8, 8);
  g.AddPolygons(255, sq, 4);
  RecordingPainter none;
  g.DrawXor(none, 0, 0, 8, 8, 0, 0, 8, 8);
  EXPECT_TRUE(none.inverted.empty());

  RecordingPainter border;
  TRVMask::TRect rect;
  m.DrawSelectionBorder(border, 0, 0, 8, 8, 0, 0, 8, 8, 0, 0x000000, 0xFFFFFF, &rect);
  EXPECT_EQ(border.painted.size(), 12u);  // the ring of a 4 x 4 square
  EXPECT_EQ(border.painted.count({3, 3}), 0u);
  EXPECT_EQ(border.painted[std::make_pair(2, 2)], (TRGB{0, 0, 0}));        // (2 + 2) mod 8 = 4: colour 1
  EXPECT_EQ(border.painted[std::make_pair(5, 5)], (TRGB{255, 255, 255}));  // (5 + 5) mod 8 < 4: colour 2

  auto bmp = CreateMemoryPlatformBitmap();
  bmp->SetSize(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) bmp->ScanLine(y)[x] = 200;
  m.ShadeUnselectedArea(*bmp, 0, 0, 8, 8, 0, 0, 8, 8, -1, 0);
  EXPECT_EQ(bmp->ScanLine(0)[0], 97);      // (0, 0): both even
  EXPECT_EQ(bmp->ScanLine(0)[3], 200);     // (1, 0): every second pixel untouched
  EXPECT_EQ(bmp->ScanLine(3)[3 * 3], 200);  // selected
  m.ShadeUnselectedArea(*bmp, 0, 0, 8, 8, 0, 0, 8, 8, 255, 0x0000FF);
  EXPECT_EQ(bmp->ScanLine(0)[5], 255);
  EXPECT_EQ(bmp->ScanLine(0)[3], 0);
}

TEST(Mask, BorderDashesFollowTheScreenPositionAndPhase) {
  // The dash colour of a border pixel depends on x + y + phase alone: colour 2 where the sum
  // mod 8 is below 4, and where the sum is negative. Rows are coloured from a shared pattern,
  // so check every pixel, at offsets and phases that make the sums of some rows negative and
  // on a 1-bit mask wide enough for whole words of 64 pixels.
  TRVMask m;
  m.AllocateBits(150, 20, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 150; ++x)
      if ((x / 9 + y / 4) % 3 != 0) m.SetPixel(x, y, 1);
  m.RecomputeBounds();
  const TRGB one = ColorToTRGB(0x123456), two = ColorToTRGB(0xABCDEF);
  for (const int xDst : {0, -37, 5})
    for (const int phase : {0, 3, -90, 1000}) {
      RecordingPainter p;
      m.DrawSelectionBorder(p, xDst, -4, 150, 20, 0, 0, 150, 20, phase, 0x123456, 0xABCDEF, nullptr);
      ASSERT_GT(p.painted.size(), 500u);
      for (const auto& [at, c] : p.painted) {
        const int sum = at.first + at.second + phase;
        EXPECT_EQ(c, sum % 8 < 4 ? two : one) << at.first << ", " << at.second << " phase " << phase;
      }
    }
}

TEST(Mask, BorderOfOneBitMaskMatchesTheBytePerPixelMask) {
  // The 1-bit border is worked out eight pixels at a time; the 8-bit mask goes pixel by pixel.
  // Both must paint the same pixels in the same colours, at 1:1 and scaled, offset or not.
  TRVMask bits, bytes;
  FillPatternMasks(bits, bytes);
  struct Case {
    int xDst, yDst, dstW, dstH, srcX, srcY, srcW, srcH;
  } const cases[] = {{0, 0, 83, 61, 0, 0, 83, 61}, {5, 3, 83, 61, 0, 0, 83, 61}, {0, 0, 166, 122, 0, 0, 83, 61},
                     {0, 0, 40, 30, 0, 0, 83, 61}, {0, 0, 64, 40, 9, 7, 64, 40}};
  for (const Case& c : cases) {
    RecordingPainter a, b;
    bits.DrawSelectionBorder(a, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, 3, 0, 0xFFFFFF, nullptr);
    bytes.DrawSelectionBorder(b, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, 3, 0, 0xFFFFFF, nullptr);
    EXPECT_GT(a.painted.size(), 100u);
    EXPECT_TRUE(a.painted == b.painted) << c.dstW << " x " << c.dstH;
  }
}

TEST(Mask, DrawingsWithinAPaintersBoxAreThoseOfTheWholeDrawing) {
  // A painter that says which box it writes in gets only the pixels there, the same as the
  // drawing of the whole destination gives there: the border, the inverted pixels and, within a
  // bitmap, the shading, for masks of both depths, scaled up and down, offset, the box crossing
  // the destination's edges or lying inside it off the bytes' edges.
  struct BoxedPainter : RecordingPainter {
    int32_t l, t, r, b;
    BoxedPainter(int32_t L, int32_t T, int32_t R, int32_t B) : l(L), t(T), r(R), b(B) {}
    bool Bounds(int32_t& L, int32_t& T, int32_t& R, int32_t& B) const override {
      L = l, T = t, R = r, B = b;
      return true;
    }
  };
  TRVMask bits, bytes;
  FillPatternMasks(bits, bytes);
  struct Case {
    int xDst, yDst, dstW, dstH, srcX, srcY, srcW, srcH;
  } const cases[] = {{0, 0, 83, 61, 0, 0, 83, 61},
                     {-150, -100, 415, 305, 0, 0, 83, 61},
                     {13, -5, 249, 183, 0, 0, 83, 61},
                     {0, 0, 40, 30, 0, 0, 83, 61},
                     {-37, 11, 320, 200, 9, 7, 64, 40}};
  struct Box {
    int32_t l, t, r, b;
  } const boxes[] = {{0, 0, 120, 90}, {-20, -20, 45, 33}, {61, 29, 199, 141}, {133, 77, 140, 80}};
  for (TRVMask* m : {&bits, &bytes})
    for (const Case& c : cases) {
      RecordingPainter whole;
      m->DrawSelectionBorder(whole, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, 5, 0,
                             0xFFFFFF, nullptr);
      RecordingPainter wholeXor;
      m->DrawXor(wholeXor, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH);
      for (const Box& box : boxes) {
        SCOPED_TRACE(::testing::Message()
                     << m->BitsPerPixel() << " bits, " << c.dstW << " x " << c.dstH << " at " << c.xDst
                     << ", " << c.yDst << ", box " << box.l << ", " << box.t);
        const auto inside = [&](int x, int y) { return x >= box.l && x < box.r && y >= box.t && y < box.b; };
        BoxedPainter boxed(box.l, box.t, box.r, box.b);
        m->DrawSelectionBorder(boxed, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, 5, 0,
                               0xFFFFFF, nullptr);
        std::map<std::pair<int, int>, TRGB> expected;
        for (const auto& [at, colour] : whole.painted)
          if (inside(at.first, at.second)) expected[at] = colour;
        std::erase_if(boxed.painted, [&](const auto& e) { return !inside(e.first.first, e.first.second); });
        EXPECT_TRUE(boxed.painted == expected) << boxed.painted.size() << " of " << expected.size();
        BoxedPainter boxedXor(box.l, box.t, box.r, box.b);
        m->DrawXor(boxedXor, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH);
        std::vector<std::pair<int, int>> expectedXor;
        for (const auto& at : wholeXor.inverted)
          if (inside(at.first, at.second)) expectedXor.push_back(at);
        EXPECT_EQ(boxedXor.inverted, expectedXor);
      }
    }
  // Shading a bitmap is shading the top-left corner of a larger one.
  for (TRVMask* m : {&bits, &bytes})
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << m->BitsPerPixel() << " bits, " << c.dstW << " x " << c.dstH);
      auto small = CreateMemoryPlatformBitmap(), large = CreateMemoryPlatformBitmap();
      small->SetSize(70, 50);
      large->SetSize(700, 500);
      for (auto* b : {small.get(), large.get()})
        for (int y = 0; y < b->Height(); ++y)
          std::fill(b->ScanLine(y), b->ScanLine(y) + b->Width() * 3, uint8_t(200));
      m->ShadeUnselectedArea(*small, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, -1, 0);
      m->ShadeUnselectedArea(*large, c.xDst, c.yDst, c.dstW, c.dstH, c.srcX, c.srcY, c.srcW, c.srcH, -1, 0);
      int differ = 0;
      for (int y = 0; y < 50; ++y) differ += std::memcmp(small->ScanLine(y), large->ScanLine(y), 70 * 3) != 0;
      EXPECT_EQ(differ, 0);
    }
}
