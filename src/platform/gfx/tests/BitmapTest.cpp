/*
 * Tests the bitmap's rows, pixel formats, colour tables, resizing, memory and guards by reading
 * the bytes of its rows back. Each test builds its own TBitmap, often filled by FillNoise, and
 * checks it through ScanLine, PixelColor or a QImage that wraps the same memory. The guard tests
 * record into one shared log the order in which guards are asked before the memory changes and
 * told after it, then compare that order. One test reads the process's resident pages from /proc
 * to show that a new bitmap's pixels are not written in order to zero them.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TestBitmaps.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "platform/gfx/GraphicsError.h"

using namespace platform;
using platform::test::FillNoise;

TEST(Bitmap, RowsAreTopDownAndPaddedToFourBytes) {
  struct Case {
    TPixelFormat format;
    int width;
    int bits;
    int stride;
  };
  // Each stride is the row's bytes rounded up to a multiple of four. 33 one-bit pixels take 5
  // bytes, so 8. Five 24-bit pixels take 15, so 16. Eight 8-bit pixels take exactly 8.
  const Case cases[] = {
      {pf1bit, 1, 1, 4},   {pf1bit, 33, 1, 8},   {pf8bit, 5, 8, 8},    {pf8bit, 8, 8, 8},
      {pf24bit, 1, 24, 4}, {pf24bit, 5, 24, 16}, {pf32bit, 3, 32, 12},
  };
  for (const auto& c : cases) {
    TBitmap b(c.width, 3, c.format);
    EXPECT_EQ(b.PixelFormat(), c.format);
    EXPECT_EQ(b.BitsPerPixel(), c.bits);
    EXPECT_EQ(b.BytesPerLine(), c.stride) << c.width << " " << c.bits;
    EXPECT_EQ(b.ScanLine(0), b.Bits());
    EXPECT_EQ(b.ScanLine(2), b.Bits() + 2 * c.stride);
    // Row 3 is one past the last of the three rows, so both it and -1 throw instead of returning a
    // pointer.
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < c.stride; ++i) ASSERT_EQ(b.ScanLine(y)[i], 0) << "new pixels are zero";
  }
  // A bitmap made with no size holds no rows, and it still reports 32 bits a pixel.
  TBitmap empty;
  EXPECT_TRUE(empty.Empty());
  EXPECT_EQ(empty.PixelFormat(), pf32bit);
  EXPECT_EQ(empty.Bits(), nullptr);
  EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
  EXPECT_TRUE(empty.Image().isNull());
}

TEST(Bitmap, ImageWrapsTheBitmapsOwnMemory) {
  struct Case {
    TPixelFormat format;
    QImage::Format qt;
  };
  // Each image shares the bitmap's memory, stride and row pointers, through the const overload as
  // well.
  for (const Case& c : {Case{pf1bit, QImage::Format_Mono}, Case{pf8bit, QImage::Format_Indexed8},
                        Case{pf24bit, QImage::Format_BGR888}, Case{pf32bit, QImage::Format_RGB32}}) {
    TBitmap b(7, 5, c.format);
    QImage image = b.Image();
    EXPECT_EQ(image.format(), c.qt);
    EXPECT_EQ(image.constBits(), b.Bits());
    EXPECT_EQ(image.bytesPerLine(), b.BytesPerLine());
    EXPECT_EQ(image.constScanLine(4), b.ScanLine(4));
    const QImage constImage = static_cast<const TBitmap&>(b).Image();
    EXPECT_EQ(constImage.constBits(), b.Bits());
  }
  // Indexed images carry the colour table.
  TBitmap g(2, 2, pf8bit);
  g.ScanLine(0)[1] = 200;
  EXPECT_EQ(g.Image().pixel(1, 0), qRgb(200, 200, 200));
  TBitmap m(9, 1, pf1bit);
  // Byte 1 holds pixels 8 to 15 with the leftmost in the top bit, so 0x80 sets pixel 8 alone.
  // Pixel 7 is the lowest bit of byte 0, which stays clear.
  m.ScanLine(0)[1] = 0x80;  // pixel 8
  EXPECT_EQ(m.Image().pixel(8, 0), qRgb(255, 255, 255));
  EXPECT_EQ(m.Image().pixel(7, 0), qRgb(0, 0, 0));
}

TEST(Bitmap, QPainterOnTheImageLandsInTheRows) {
  for (TPixelFormat format : {pf24bit, pf32bit}) {
    TBitmap b(6, 4, format);
    // The painter ends with the block, so the rows are read only after it is gone, and the memory
    // must not have moved.
    uint8_t* const before = b.Bits();
    {
      QImage image = b.Image();
      QPainter p(&image);
      p.fillRect(QRect(1, 2, 3, 1), QColor(10, 20, 30));
    }
    EXPECT_EQ(b.Bits(), before);
    const int bpp = format == pf24bit ? 3 : 4;
    const uint8_t* row = b.ScanLine(2);
    EXPECT_EQ(row[bpp * 1 + 0], 30);  // blue
    EXPECT_EQ(row[bpp * 1 + 1], 20);  // green
    EXPECT_EQ(row[bpp * 1 + 2], 10);  // red
    // Pixel 4 lies right of the filled columns 1 to 3, and row 1 lies above the filled row.
    EXPECT_EQ(row[bpp * 4 + 2], 0);
    EXPECT_EQ(b.ScanLine(1)[bpp + 2], 0);
  }
}

TEST(Bitmap, MemoryMovesOnlyWhenSizeOrFormatChanges) {
  // Drawing, taking the image, setting the same size and format, and assigning an equal bitmap all
  // leave the memory where it was.
  TBitmap b(16, 16, pf24bit);
  uint8_t* p = b.Bits();
  b.Canvas().Pen.Color = clRed;
  b.Canvas().MoveTo(0, 0);
  b.Canvas().LineTo(15, 15);
  b.Canvas().FillRect(Rect(2, 2, 5, 5));
  (void)b.Image();
  b.SetSize(16, 16);
  b.SetPixelFormat(pf24bit);
  TBitmap same(16, 16, pf24bit);
  b.Assign(same);
  EXPECT_EQ(b.Bits(), p);
  b.SetSize(17, 16);
  EXPECT_EQ(b.Width(), 17);
}

TEST(Bitmap, ResizeKeepsTheTopLeftPixelsAndZeroesTheRest) {
  for (TPixelFormat format : {pf1bit, pf8bit, pf24bit, pf32bit}) {
    TBitmap b(13, 6, format);
    FillNoise(b, 7);
    TBitmap ref(13, 6, format);
    // ref keeps the noise from before the shrink to compare against.
    ref.Assign(b);
    b.SetSize(9, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(b.PixelColor(x, y), ref.PixelColor(x, y)) << int(format);
    // After the grow, only the 9 x 4 corner kept by the shrink holds the old pixels. Everything
    // else is black, even where the 13 x 6 original had noise.
    b.SetSize(20, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 20; ++x) {
        const TColor expected = (x < 9 && y < 4) ? ref.PixelColor(x, y) : clBlack;
        ASSERT_EQ(b.PixelColor(x, y), expected) << int(format) << " " << x << "," << y;
      }
  }
}

TEST(Bitmap, SizesThatCannotBeHeldFailCleanly) {
  TBitmap b(4, 4, pf24bit);
  FillNoise(b);
  const auto before = platform::test::Snapshot(b);
  // Both sizes throw, and the width and every byte stay as they were. A square of 1 << 30 is
  // beyond memory, and 0x7FFFFFFF pixels of three bytes make a row beyond any int.
  EXPECT_THROW(b.SetSize(1 << 30, 1 << 30), EOutOfResources);
  EXPECT_THROW(b.SetSize(0x7FFFFFFF, 1), EOutOfResources);
  EXPECT_EQ(b.Width(), 4);
  EXPECT_EQ(platform::test::Snapshot(b), before);
  // A negative width does not throw; it empties the bitmap to 0 x 0.
  b.SetSize(-5, 3);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  for (TPixelFormat bad : {pf4bit, pf15bit, pf16bit, pfCustom})
    EXPECT_THROW(b.SetPixelFormat(bad), EInvalidGraphicOperation);
  b.SetPixelFormat(pfDevice);
  EXPECT_EQ(b.PixelFormat(), pf32bit);
}

TEST(Bitmap, FormatChangeConvertsThroughTheColourTable) {
  TBitmap b(4, 1, pf24bit);
  b.SetPixelColor(0, 0, RGB(255, 255, 255));
  b.SetPixelColor(1, 0, RGB(30, 60, 90));   // grey level 60
  b.SetPixelColor(2, 0, RGB(200, 10, 10));  // 73.3 -> 73
  b.SetPixelColor(3, 0, RGB(100, 0, 0));    // 33.3 -> 33
  // Going to 8 bits installs a grey table and stores each pixel as the average of its three
  // channels, as the comments on the colours above work out.
  b.SetPixelFormat(pf8bit);
  EXPECT_TRUE(b.IsGrayColorTable());
  EXPECT_EQ(b.ScanLine(0)[0], 255);
  EXPECT_EQ(b.ScanLine(0)[1], 60);
  EXPECT_EQ(b.ScanLine(0)[2], 73);
  EXPECT_EQ(b.ScanLine(0)[3], 33);
  b.SetPixelFormat(pf1bit);
  EXPECT_EQ(b.ScanLine(0)[0], 0x80);  // only white is nearer to white than to black
  // Back through the two-entry table, the set bit reads white and grey 60 reads black.
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(b.PixelColor(0, 0), clWhite);
  EXPECT_EQ(b.PixelColor(1, 0), clBlack);
}

TEST(Bitmap, ColourTables) {
  TBitmap b(2, 2, pf8bit);
  ASSERT_EQ(b.ColorTableSize(), 256);
  EXPECT_TRUE(b.IsGrayColorTable());
  const TRGBQuad red{0, 0, 255, 0};
  // Writing entry 255 alone is enough for the table to stop counting as grey.
  b.SetColorTable(255, std::span(&red, 1));
  EXPECT_FALSE(b.IsGrayColorTable());
  EXPECT_EQ(b.GetColorTable()[255], red);
  EXPECT_EQ(b.NearestIndex(RGB(250, 5, 5)), 255);
  // Writes past the table are dropped.
  const TRGBQuad three[3] = {red, red, red};
  // Three entries from 254 reach past the last index, and from -10 they start before the first;
  // the table keeps its 256 entries either way.
  b.SetColorTable(254, three);
  b.SetColorTable(-10, three);
  EXPECT_EQ(b.ColorTableSize(), 256);
  TBitmap m(2, 2, pf1bit);
  ASSERT_EQ(m.ColorTableSize(), 2);
  EXPECT_EQ(m.GetColorTable()[0], (TRGBQuad{0, 0, 0, 0}));
  EXPECT_EQ(m.GetColorTable()[1], (TRGBQuad{255, 255, 255, 0}));
  EXPECT_EQ(TBitmap(1, 1, pf24bit).ColorTableSize(), 0);
}

// The pages of the process that are in memory, in bytes (what has been written, the pages a fill
// touched among them).
int64_t ResidentBytes() {
  // The second number of /proc/self/statm counts resident pages, turned into bytes at 4,096 a
  // page. The result is -1 where the file cannot be opened or both numbers are not read.
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return read == 2 ? int64_t{resident} * 4096 : -1;
}

// A large bitmap's new pixels are zero without a pass over them: its memory is taken zeroed from
// the system and is in memory only once it is written (a picture made to be written whole costs no
// fill first). Counted by the pages of the process in memory, not by the bitmap.
TEST(Bitmap, ALargeBitmapsZeroPixelsCostNoPassOverThem) {
  constexpr int kWidth = 8000, kHeight = 4000;  // 96 MB of 24-bit rows
  // 8,000 three-byte pixels make rows of 24,000 bytes, already a multiple of four, so 4,000 rows
  // come to 96,000,000 bytes.
  constexpr int64_t kBytes = int64_t{kWidth} * 3 * kHeight;
  for (const bool resize : {false, true}) {
    SCOPED_TRACE(resize ? "SetSize from 1 x 1" : "made at its size");
    const int64_t before = ResidentBytes();
    ASSERT_GT(before, 0);
    std::unique_ptr<TBitmap> b;
    if (resize) {
      b = std::make_unique<TBitmap>(1, 1, pf24bit);
      b->SetSize(kWidth, kHeight);
    } else {
      b = std::make_unique<TBitmap>(kWidth, kHeight, pf24bit);
    }
    const int64_t grown = ResidentBytes() - before;
    // A quarter leaves room for other pages that arrive meanwhile, while a fill of every row would
    // bring in all 96 MB.
    EXPECT_LT(grown, kBytes / 4) << "making a bitmap of " << kBytes << " bytes brought " << grown
                                 << " bytes into memory: its pixels were filled";
    // These reads come after the count, so the pages they touch are not counted. Byte 8,000 of the
    // middle row and byte 23,999 of the last row must be zero.
    EXPECT_EQ(b->ScanLine(kHeight / 2)[kWidth], 0);
    EXPECT_EQ(b->ScanLine(kHeight - 1)[3 * kWidth - 1], 0);
  }
}

// Every object that keeps a bitmap's rows installs a guard: each is asked before the memory moves
// and told after, one refusal stops the change with nothing changed (those asked before it are told
// as after a failed call), and a guard removed is asked no more.
TEST(Bitmap, EveryGuardIsAskedAndToldOfAChangeOfTheMemory) {
  struct TLogGuard : TBitmapGuard {
    std::string Name;
    std::vector<std::string>* Log;
    bool Refuse = false;
    void BeforeReallocate(TBitmap&) override {
      Log->push_back(Name + " asked");
      if (Refuse) throw EInvalidGraphicOperation(Name + " refuses");
    }
    void AfterReallocate(TBitmap&) override { Log->push_back(Name + " told"); }
  };
  std::vector<std::string> log;
  TLogGuard a, b;
  a.Name = "a";
  b.Name = "b";
  a.Log = b.Log = &log;
  TBitmap bitmap(8, 4, pf24bit);
  bitmap.AddGuard(&a);
  bitmap.AddGuard(&b);
  bitmap.AddGuard(&a);  // once only
  bitmap.SetSize(9, 4);
  // The guards are asked in the order they were added, then told in that same order once the rows
  // have moved.
  EXPECT_EQ(log, (std::vector<std::string>{"a asked", "b asked", "a told", "b told"}));
  log.clear();
  b.Refuse = true;
  uint8_t* const rows = bitmap.Bits();
  // b refuses, so the call throws. a, asked before b, is told as after a failed call, b is never
  // told, and the rows and format are unchanged.
  EXPECT_THROW(bitmap.SetPixelFormat(pf8bit), EInvalidGraphicOperation);
  EXPECT_EQ(log, (std::vector<std::string>{"a asked", "b asked", "a told"}));
  EXPECT_EQ(bitmap.Bits(), rows);
  EXPECT_EQ(bitmap.PixelFormat(), pf24bit);
  log.clear();
  // CheckGuards asks every guard except the one given and tells none of them. With a left out,
  // only b is asked, and it refuses.
  EXPECT_THROW(bitmap.CheckGuards(&a), EInvalidGraphicOperation);
  EXPECT_EQ(log, (std::vector<std::string>{"b asked"}));
  bitmap.CheckGuards(&b);
  bitmap.RemoveGuard(&b);
  log.clear();
  // With b removed, an assignment that changes both size and format asks and tells a alone.
  bitmap.Assign(TBitmap(3, 3, pf32bit));
  EXPECT_EQ(log, (std::vector<std::string>{"a asked", "a told"}));
  bitmap.RemoveGuard(&a);
}

// TakeStorage hands the memory over: the taker's rows are the source's own, with its size, format
// and colour table; the source is left empty. Both bitmaps' guards are asked and told, and either
// one's refusal, or a fixed bitmap, changes neither.
TEST(Bitmap, TakeStorageHandsTheMemoryOverWithoutACopy) {
  std::vector<std::string> log;
  struct TLogGuard : TBitmapGuard {
    const char* Name;
    std::vector<std::string>* Log;
    bool Refuse = false;
    TLogGuard(const char* name, std::vector<std::string>* log) : Name(name), Log(log) {}
    void BeforeReallocate(TBitmap&) override {
      Log->push_back(std::string(Name) + " asked");
      if (Refuse) throw EInvalidGraphicOperation("refused");
    }
    void AfterReallocate(TBitmap&) override { Log->push_back(std::string(Name) + " told"); }
  } takerGuard("taker", &log), sourceGuard("source", &log);
  TBitmap taker(5, 5, pf24bit), source(7, 3, pf8bit);
  FillNoise(source, 3);
  const TRGBQuad red{0, 0, 255, 0};
  source.SetColorTable(9, std::span(&red, 1));
  taker.AddGuard(&takerGuard);
  source.AddGuard(&sourceGuard);
  for (const bool fixed : {false, true}) {
    // Unfixed, the source's guard refuses; fixed, it agrees, so only the taker's fixed storage can
    // stop the hand-over.
    sourceGuard.Refuse = !fixed;
    log.clear();
    uint8_t* const rows = taker.Bits();
    if (fixed) {
      // keep pins the taker's memory while it lives, so the hand-over throws.
      TBitmap::TFixedStorage keep(taker);
      EXPECT_THROW(taker.TakeStorage(source), EInvalidGraphicOperation);
    } else {
      EXPECT_THROW(taker.TakeStorage(source), EInvalidGraphicOperation);
      // The source refuses after the taker agreed, so the taker is told as after a failed call and
      // the source is not told.
      EXPECT_EQ(log, (std::vector<std::string>{"taker asked", "source asked", "taker told"}));
    }
    EXPECT_EQ(taker.Bits(), rows);
    EXPECT_EQ(taker.Width(), 5);
    EXPECT_EQ(source.Width(), 7);
  }
  sourceGuard.Refuse = false;
  log.clear();
  const uint8_t* const pixels = source.Bits();
  // This is the last pixel of the last row, checked after the hand-over to show the bytes came
  // across.
  const uint8_t corner = source.ScanLine(2)[6];
  taker.TakeStorage(source);
  // On success, the taker's guard is asked first and told last, with the source's guard asked and
  // told in between.
  EXPECT_EQ(log, (std::vector<std::string>{"taker asked", "source asked", "source told", "taker told"}));
  EXPECT_EQ(taker.Bits(), pixels) << "the memory was copied";
  EXPECT_EQ(taker.Width(), 7);
  EXPECT_EQ(taker.Height(), 3);
  EXPECT_EQ(taker.PixelFormat(), pf8bit);
  EXPECT_EQ(taker.GetColorTable()[9], red);
  EXPECT_EQ(taker.ScanLine(2)[6], corner);
  EXPECT_TRUE(source.Empty());
  EXPECT_EQ(source.Bits(), nullptr);
  // Both still draw: the taker on the memory it took, the source once it has memory again.
  taker.Canvas().Pen.Color = clWhite;
  taker.Canvas().MoveTo(0, 0);
  taker.Canvas().LineTo(6, 0);
  EXPECT_EQ(taker.PixelColor(0, 0), clWhite);
  // The emptied source gets new rows on SetSize, and their pixels start at zero.
  source.SetSize(2, 2);
  EXPECT_EQ(source.ScanLine(1)[1], 0);
  taker.RemoveGuard(&takerGuard);
  source.RemoveGuard(&sourceGuard);
}
