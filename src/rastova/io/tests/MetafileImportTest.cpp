// Metafiles: the size rules and the transparency of the import (through a test player that
// paints a circle), the sizes read from EMF and WMF headers, and metafiles written by libUEMF
// loaded the whole way through the I/O component.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <limits>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "common/StartupSequence.h"
#include "common/tests/support/AllocationWatch.h"
#include "platform/gfx/Canvas.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOMetafile.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv {
namespace {

using iotest::TempDir;

// Paints a red circle filling the picture; the corners stay unpainted.
class CirclePlayer : public TRVMetafile {
 public:
  CirclePlayer(int32_t w, int32_t h, bool enhanced) {
    Width = w;
    Height = h;
    Enhanced = enhanced;
  }
  bool Draw(platform::TCanvas& canvas, int32_t left, int32_t top) override {
    ++draws;
    canvas.Pen.Color = platform::clRed;
    canvas.Brush.Color = platform::clRed;
    canvas.Brush.Style = platform::bsSolid;
    canvas.Ellipse(left, top, left + Width, top + Height);
    return true;
  }
  int draws = 0;
};

TEST(MetafileImport, SizeRules) {
  struct Case {
    int32_t mw, mh, width, height;
    int32_t w, h;  // 0: nothing happens
  } cases[] = {
      {400, 100, 200, -1, 200, 50},      {400, 100, -1, 50, 200, 50},       {400, 100, 30, 70, 30, 70},
      {400, 100, -1, -1, 400, 100},      {10000, 5000, -1, -1, 8000, 4000}, {5000, 10000, -1, -1, 4000, 8000},
      {400, 100, 20000, -1, 8000, 2000}, {1, 100000, -1, -1, 1, 8000},      {400, 100, 0, 10, 0, 0},
      {400, 100, 10, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.mw) + "x" + std::to_string(c.mh) + " at " +
                             std::to_string(c.width) + "x" + std::to_string(c.height);
    TRastovaIO io;
    io.GetAttachedRVBitmap()->Allocate(3, 3, rv8g);
    CirclePlayer player(c.mw, c.mh, true);
    io.ImportMetafileGraphic(player, c.width, c.height, false);
    EXPECT_FALSE(io.Aborting) << what;
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    if (c.w == 0) {
      EXPECT_EQ(player.draws, 0) << what;
      EXPECT_EQ(b.GetWidth(), 3) << what;
      continue;
    }
    EXPECT_EQ(b.GetWidth(), c.w) << what;
    EXPECT_EQ(b.GetHeight(), c.h) << what;
    EXPECT_EQ(b.GetPixelFormat(), rv24RGB) << what;
    EXPECT_FALSE(b.HasAlphaBitmap()) << what;
    EXPECT_EQ(io.Params.Width, c.w) << what;
    EXPECT_EQ(io.Params.StoredHeight, c.h) << what;
    EXPECT_EQ(io.Params.FileType, ioEMF) << what;
  }
  // A picture without a size is refused.
  TRastovaIO io;
  CirclePlayer empty(0, 100, false);
  io.ImportMetafileGraphic(empty, -1, -1, true);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(empty.draws, 0);
}

TEST(MetafileImport, UnpaintedPartsBecomeTransparent) {
  TRastovaIO io;
  io.SetBackground(platform::clLime);
  CirclePlayer player(100, 60, false);
  io.ImportMetafileGraphic(player, -1, -1, true);
  ASSERT_FALSE(io.Aborting);
  EXPECT_EQ(player.draws, 2);
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  ASSERT_TRUE(b.HasAlphaBitmap());
  TRVBitmap& alpha = *b.AlphaBitmap();
  for (auto [x, y] : {std::pair{0, 0}, {99, 0}, {0, 59}, {99, 59}}) {
    EXPECT_EQ(alpha.GetPixels_rv8(x, y), 0) << x << "," << y;
    const TRGB c = b.GetPixels(x, y);  // the background colour
    EXPECT_TRUE(c.r == 0 && c.g == 255 && c.b == 0) << x << "," << y;
  }
  EXPECT_EQ(alpha.GetPixels_rv8(50, 30), 255);
  const TRGB centre = b.GetPixels(50, 30);
  EXPECT_TRUE(centre.r == 255 && centre.g == 0 && centre.b == 0);
  EXPECT_FALSE(alpha.Full);
  EXPECT_EQ(io.Params.FileType, ioWMF);
}

// An EMF of a header and the end-of-file record; with `damaged` the header is followed by 20
// zero bytes instead (a record of size 0).
std::vector<uint8_t> Emf(int32_t left, int32_t top, int32_t right, int32_t bottom, bool damaged = false) {
  std::vector<uint8_t> d(108 + 20, 0);
  auto put = [&](size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
  };
  put(0, 1);
  put(4, 108);
  put(8, left);
  put(12, top);
  put(16, right);
  put(20, bottom);
  std::memcpy(&d[40], " EMF", 4);
  if (!damaged) {
    put(108, 14);  // end of file
    put(112, 20);
    put(124, 20);
  }
  return d;
}

std::vector<uint8_t> Wmf(bool placeable, int16_t left, int16_t top, int16_t right, int16_t bottom,
                         uint16_t inch) {
  std::vector<uint8_t> d;
  auto put16 = [&](uint16_t v) {
    d.push_back(uint8_t(v));
    d.push_back(uint8_t(v >> 8));
  };
  if (placeable) {
    for (uint8_t b : {0xD7, 0xCD, 0xC6, 0x9A}) d.push_back(b);
    put16(0);
    for (int16_t v : {left, top, right, bottom}) put16(uint16_t(v));
    put16(inch);
    for (int i = 0; i < 3; ++i) put16(0);
  }
  put16(1);  // in memory
  put16(9);  // header words
  for (int i = 0; i < 7; ++i) put16(i == 0 ? 0x300 : 0);
  // The end-of-file record: 3 words, function 0.
  for (uint16_t v : {3, 0, 0}) put16(v);
  return d;
}

TEST(MetafileImport, HeaderSizesAndTheirLimits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* ext;
    int32_t width, height;          // the picture's own size (parameters only)
    bool loads;                     // a load draws it (at most the size limit)
    int32_t loadWidth, loadHeight;  // the size a load finds (drawn, or found before failing)
  } cases[] = {
      {"EMF", Emf(10, 20, 409, 119), ".emf", 400, 100, true, 400, 100},
      {"EMF negative bounds", Emf(-50, -60, -1, -1), ".emf", 50, 60, true, 50, 60},
      {"EMF reversed bounds", Emf(99, 49, 0, 0), ".emf", 100, 50, true, 100, 50},
      {"EMF bounds of 2^31", Emf(INT_MIN, 0, INT_MAX, 9), ".emf", INT_MAX, 10, true, 8000, 1},
      {"EMF whose records are damaged", Emf(0, 0, 99, 99, true), ".emf", 0, 0, false, 0, 0},
      {"WMF placeable", Wmf(true, 0, 0, 1440, 720, 1440), ".wmf", 96, 48, true, 96, 48},
      {"WMF negative box", Wmf(true, 100, 100, -100, 0, 96), ".wmf", 200, 100, true, 200, 100},
      {"WMF without placeable header", Wmf(false, 0, 0, 0, 0, 0), ".wmf", 0, 0, false, 0, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string name = dir.File(std::string("m") + c.ext);
    iotest::WriteFileBytes(name, c.bytes);
    TRastovaIO params;
    params.ParamsFromFile(name);
    EXPECT_EQ(params.Params.Width, c.width) << c.what;
    EXPECT_EQ(params.Params.Height, c.height) << c.what;
    TRastovaIO io;
    int finished = 0;
    io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
    io.LoadFromFile(name);
    EXPECT_EQ(io.Aborting, !c.loads) << c.what;
    EXPECT_EQ(finished, 1) << c.what;
    EXPECT_EQ(io.Params.Width, c.loadWidth) << c.what;
    EXPECT_EQ(io.Params.Height, c.loadHeight) << c.what;
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), c.loads ? c.loadWidth : 0) << c.what;
    // From a stream: by content, not by its type.
    TMemoryStream s;
    s.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    s.SetPosition(0);
    TRastovaIO fromStream;
    fromStream.Aborting = false;
    fromStream.LoadFromStreamFormat(s, c.ext[1] == 'e' ? ioEMF : ioWMF);
    EXPECT_FALSE(fromStream.Aborting) << c.what;
    fromStream.LoadFromStream(s);
    EXPECT_EQ(fromStream.Aborting, !c.loads) << c.what;
    EXPECT_EQ(fromStream.Params.Width, c.loadWidth) << c.what;
  }
  // 9600 x 4800 pixels by its header (0 units per inch read as 1): the parameters say so.
  const std::string big = dir.File("big.wmf");
  iotest::WriteFileBytes(big, Wmf(true, 0, 0, 100, 50, 0));
  TRastovaIO params;
  params.ParamsFromFile(big);
  EXPECT_EQ(params.Params.Width, 9600);
  EXPECT_EQ(params.Params.Height, 4800);
}

// A metafile that cannot be drawn, of the largest size.
class UndrawablePlayer : public TRVMetafile {
 public:
  UndrawablePlayer() { Width = Height = 8000; }
  bool Drawable() const override { return false; }
  bool Draw(platform::TCanvas&, int32_t, int32_t) override { return false; }
};

TEST(MetafileImport, NothingOfThePictureSizeAllocatedForAMetafileThatCannotBeDrawn) {
  TRastovaIO io;
  UndrawablePlayer player;
  const size_t largest =
      test_support::LargestAllocationDuring([&] { io.ImportMetafileGraphic(player, -1, -1, true); });
  EXPECT_TRUE(io.Aborting);
  EXPECT_LT(largest, size_t(1) << 20);
  EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 0);
}

// 400 x 100: a red left half, a green square and a blue bar on white, every edge on even
// coordinates, so that the picture at half size is exactly every second pixel of it.
std::vector<uint8_t> Blocks400x100() {
  metatest::TEmfWriter w(400, 100);
  w.Select(U_NULL_PEN);
  w.Select(w.Brush(U_BS_SOLID, metatest::Rgb(255, 0, 0)));
  w.Add(U_EMRRECTANGLE_set(metatest::Rc(0, 0, 200, 100)));
  w.Select(w.Brush(U_BS_SOLID, metatest::Rgb(0, 255, 0)));
  w.Add(U_EMRRECTANGLE_set(metatest::Rc(240, 20, 300, 80)));
  w.Select(w.Brush(U_BS_SOLID, metatest::Rgb(0, 0, 255)));
  w.Add(U_EMRRECTANGLE_set(metatest::Rc(320, 40, 396, 50)));
  return w.Finish();
}

TEST(MetafileImport, LoadedTheWholeWayAndScaled) {
  TempDir dir;
  const std::string name = dir.File("blocks.emf");
  iotest::WriteFileBytes(name, Blocks400x100());
  TRastovaIO io;
  io.SetBackground(platform::clWhite);
  io.LoadFromFile(name);
  ASSERT_FALSE(io.Aborting);
  TRVBitmap& full = *io.GetAttachedRVBitmap();
  ASSERT_EQ(full.GetWidth(), 400);
  ASSERT_EQ(full.GetHeight(), 100);
  EXPECT_EQ(full.GetPixelFormat(), rv24RGB);
  EXPECT_EQ(io.Params.FileType, ioEMF);
  auto colour = [](TRVBitmap& b, int x, int y) {
    const TRGB c = b.GetPixels(x, y);
    return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
  };
  EXPECT_EQ(colour(full, 100, 50), 0xFF0000u);
  EXPECT_EQ(colour(full, 270, 50), 0x00FF00u);
  EXPECT_EQ(colour(full, 350, 45), 0x0000FFu);
  EXPECT_EQ(colour(full, 220, 10), 0xFFFFFFu);
  // What the picture paints is opaque, the rest transparent.
  ASSERT_TRUE(full.HasAlphaBitmap());
  EXPECT_EQ(full.AlphaBitmap()->GetPixels_rv8(100, 50), 255);
  EXPECT_EQ(full.AlphaBitmap()->GetPixels_rv8(270, 50), 255);
  EXPECT_EQ(full.AlphaBitmap()->GetPixels_rv8(220, 10), 0);
  EXPECT_EQ(full.AlphaBitmap()->GetPixels_rv8(399, 99), 0);
  // Width 200, height following: 200 x 50, the original scaled.
  TRastovaIO half;
  half.SetBackground(platform::clWhite);
  half.ImportMetafile(name, 200, -1, false);
  ASSERT_FALSE(half.Aborting);
  TRVBitmap& small = *half.GetAttachedRVBitmap();
  ASSERT_EQ(small.GetWidth(), 200);
  ASSERT_EQ(small.GetHeight(), 50);
  int differ = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 200; ++x) differ += colour(small, x, y) != colour(full, 2 * x, 2 * y);
  EXPECT_EQ(differ, 0);
  // By content from a stream, under any name.
  TMemoryStream s;
  const std::vector<uint8_t> bytes = Blocks400x100();
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TRastovaIO fromStream;
  fromStream.LoadFromStream(s);
  ASSERT_FALSE(fromStream.Aborting);
  EXPECT_EQ(colour(*fromStream.GetAttachedRVBitmap(), 270, 50), 0x00FF00u);
}

TEST(MetafileImport, WmfAtItsStatedSize) {
  // 3 by 2 inches at 1440 units per inch: 288 x 192 pixels; a blue square an inch wide at one
  // inch from the left and half an inch from the top.
  metatest::TWmfWriter w(4320, 2880, 1440);
  w.Select(w.Brush(U_BS_SOLID, metatest::Rgb(0, 0, 255)));
  w.Select(w.Pen(U_PS_NULL, 0, metatest::Rgb(0, 0, 0)));
  w.Add(U_WMRRECTANGLE_set(metatest::Rc16(1440, 720, 2880, 2160)));
  TempDir dir;
  const std::string name = dir.File("square.wmf");
  iotest::WriteFileBytes(name, w.Finish());
  TRastovaIO io;
  io.LoadFromFile(name);
  ASSERT_FALSE(io.Aborting);
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  ASSERT_EQ(b.GetWidth(), 288);
  ASSERT_EQ(b.GetHeight(), 192);
  EXPECT_EQ(io.Params.FileType, ioWMF);
  const TRGB inside = b.GetPixels(144, 96);
  EXPECT_TRUE(inside.b == 255 && inside.r == 0) << int(inside.r) << "," << int(inside.b);
  EXPECT_EQ(b.AlphaBitmap()->GetPixels_rv8(90, 96), 0);
  EXPECT_EQ(b.AlphaBitmap()->GetPixels_rv8(100, 52), 255);
  EXPECT_EQ(b.AlphaBitmap()->GetPixels_rv8(100, 46), 0);
}

TEST(MetafileImport, APlaybackPastItsCeilingOfProcessorTimeFails) {
  // The ceiling passed at the first check of each playback, or in the middle of its records: the
  // load fails as for a damaged file and the bitmap keeps what it held. Far away, it loads.
  const std::vector<uint8_t> bytes = Blocks400x100();
  for (const int64_t checks : {int64_t(1), int64_t(3), int64_t(1) << 40}) {
    SCOPED_TRACE("ceiling at check " + std::to_string(checks));
    const bool past = checks < 100;
    TMemoryStream s;
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    TRastovaIO io;
    io.GetAttachedRVBitmap()->Allocate(3, 3, rv24RGB);
    const testing::DrawCeilingChecks ceiling(checks);
    io.LoadFromStream(s);
    EXPECT_EQ(io.Aborting, past);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), past ? 3 : 400);
  }
}

TEST(MetafileImport, APictureOnlyInRecordsThePlayerDoesNotDrawFails) {
  // An EMF whose picture is in EMF+ records alone (a header, a filled rectangle, the end): no
  // blank picture is reported as loaded, and the bitmap keeps what it held.
  metatest::TEmfWriter w(60, 40);
  w.Add(metatest::EmfPlusComment({0x4001, 0x400A, 0x4002}));
  const std::vector<uint8_t> bytes = w.Finish();
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TRastovaIO io;
  io.GetAttachedRVBitmap()->Allocate(3, 3, rv24RGB);
  int finished = 0;
  io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
  io.LoadFromStream(s);
  EXPECT_TRUE(io.Aborting);
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 3);
  // Its parameters are still those of the file.
  s.SetPosition(0);
  TRastovaIO params;
  params.ParamsFromMetafileStream(s);
  EXPECT_FALSE(params.Aborting);
  EXPECT_EQ(params.Params.Width, 60);
}

TEST(MetafileImport, AFileWhoseDrawingExceedsItsBudgetFails) {
  // Small files that draw over their whole picture again and again fail as damaged ones do, and
  // the bitmap keeps what it held; ordinary files of the same kinds load. At their own sizes:
  // what a picture may take depends on its size. (Text needs fonts: the player's tests of text
  // try it.)
  for (const metatest::TWorkFile& f : metatest::WorkFiles()) {
    if (f.Text) continue;
    TMemoryStream s;
    s.WriteBuffer(f.Bytes.data(), int64_t(f.Bytes.size()));
    s.SetPosition(0);
    TRastovaIO io;
    io.GetAttachedRVBitmap()->Allocate(3, 3, rv24RGB);
    io.ImportMetafileStream(s, -1, -1, true);
    EXPECT_EQ(io.Aborting, f.Heavy) << f.What;
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), f.Heavy ? 3 : f.Width) << f.What;
  }
}

// The metafile player, counting its playbacks and what each charged; with `cancel` set, it sets
// that flag (the load's abort flag) as each playback begins.
class CountedPlayer : public TRVMetafilePlayer {
 public:
  bool Draw(platform::TCanvas& canvas, int32_t left, int32_t top) override {
    ++draws;
    if (cancel) cancel->store(true);
    const bool whole = TRVMetafilePlayer::Draw(canvas, left, top);
    spent.push_back(LastSpent().Work);
    return whole;
  }
  int draws = 0;
  std::vector<int64_t> spent;
  std::atomic<bool>* cancel = nullptr;
};

TEST(MetafileImport, ARefusedPlaybackEndsTheLoadAtOnce) {
  // Loaded with transparency, a file is played first over the key colour: when that playback is
  // refused, at its budget or past its ceiling, the load fails at once, the file played once (a
  // second playback over the background would be refused the same way, at twice the work), and the
  // player tells why it stopped.
  std::vector<uint8_t> heavy;
  for (const metatest::TWorkFile& f : metatest::WorkFiles())
    if (f.Heavy && !f.Text && heavy.empty()) heavy = f.Bytes;
  for (const bool ceiling : {false, true}) {
    SCOPED_TRACE(ceiling ? "past the ceiling" : "at the budget");
    CountedPlayer player;
    ASSERT_TRUE(player.LoadFromBytes(ceiling ? Blocks400x100() : heavy));
    TRastovaIO io;
    io.GetAttachedRVBitmap()->Allocate(3, 3, rv24RGB);
    const testing::DrawCeilingChecks checks(ceiling ? 3 : int64_t(1) << 40);
    io.ImportMetafileGraphic(player, -1, -1, true);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(player.draws, 1) << "a refused playback played again";
    EXPECT_EQ(player.LastStop(),
              ceiling ? TRVMetafilePlayer::TStop::Ceiling : TRVMetafilePlayer::TStop::Budget);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 3);
  }
}

TEST(MetafileImport, BothPlaybacksOfALoadCountAgainstOneCeiling) {
  // The checks of the ceiling one playback makes (the fewest at which the file loads opaque, played
  // once, found by doubling and halving): loaded with transparency, played twice, the file then
  // fails in its second playback, whose checks count on from the first's; with a ceiling for each
  // playback it would load. Twice as many and a few more, it loads.
  const std::vector<uint8_t> bytes = Blocks400x100();
  auto load = [&](bool withAlpha, int64_t checks, int* draws = nullptr) {
    CountedPlayer player;
    EXPECT_TRUE(player.LoadFromBytes(bytes));
    TRastovaIO io;
    const testing::DrawCeilingChecks ceiling(checks);
    io.ImportMetafileGraphic(player, -1, -1, withAlpha);
    if (draws) *draws = player.draws;
    return !io.Aborting;
  };
  int64_t low = 1, high = 2;
  while (!load(false, high) && high < (int64_t(1) << 24)) high *= 2;
  ASSERT_TRUE(load(false, high)) << "no ceiling of fewer than 2^24 checks lets one playback through";
  while (high - low > 1) {
    const int64_t middle = (low + high) / 2;
    (load(false, middle) ? high : low) = middle;
  }
  int draws = 0;
  EXPECT_FALSE(load(true, high, &draws)) << "two playbacks within the ceiling of " << high
                                         << " checks that one takes: each had a ceiling of its own";
  EXPECT_EQ(draws, 2);
  EXPECT_TRUE(load(true, 2 * high + 16));
}

TEST(MetafileImport, TheLoadsAbortFlagStopsThePlaybackBeforeItsNextRecord) {
  // The load's abort flag set as the playback begins: not a record is played (nothing is charged),
  // the load fails and the bitmap keeps what it held; with or without transparency.
  for (const bool withAlpha : {false, true}) {
    SCOPED_TRACE(withAlpha ? "with transparency" : "opaque");
    TRastovaIO io;
    io.GetAttachedRVBitmap()->Allocate(3, 3, rv24RGB);
    CountedPlayer player;
    ASSERT_TRUE(player.LoadFromBytes(Blocks400x100()));
    player.cancel = &io.Aborting.Polled();
    io.ImportMetafileGraphic(player, -1, -1, withAlpha);
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(player.draws, 1);
    EXPECT_EQ(player.spent, std::vector<int64_t>{0}) << "records played after the load was cancelled";
    EXPECT_EQ(player.LastStop(), TRVMetafilePlayer::TStop::Cancelled);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 3);
    EXPECT_EQ(player.Cancel, nullptr) << "the load's flag left with the player";
  }
}

// The process's resident memory (VmRSS) or its high-water mark (VmHWM), in bytes; 0 where the
// system does not tell.
int64_t StatusBytes(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Sets the high-water mark to what is resident now; false where the system does not allow it.
bool ResetPeakMemory() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out) && StatusBytes("VmHWM") > 0;
}

// The address sanitizer keeps a byte of shadow memory for every eight the program touches: its
// resident share of the 32-bit canvas and of the finished picture is allowed for.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kShadowEighths = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr int64_t kShadowEighths = 1;
#else
constexpr int64_t kShadowEighths = 0;
#endif
#else
constexpr int64_t kShadowEighths = 0;
#endif

// glibc hands a large block freed earlier back still resident (it raises its threshold for mapping
// blocks afresh as they are freed, or to the program's own setting), which would hide what a load
// holds: while this lives, blocks of a mebibyte and more are mapped afresh and given back when
// freed. After it the program's own setting holds.
class TFreshLargeBlocks {
 public:
  TFreshLargeBlocks() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
  }
  ~TFreshLargeBlocks() { common::KeepFreedMemoryForReuse(); }
};

TEST(MetafileImport, ThePictureAndItsCanvasAreNeverBothWholeInMemory) {
  const TFreshLargeBlocks fresh;
  // An empty 2400 x 2000 EMF. The finished picture is 3 bytes a pixel, 4 with its transparency;
  // what the load holds resident at its peak is at most half as much again.
  constexpr int32_t kW = 2400, kH = 2000;
  const std::vector<uint8_t> bytes = metatest::TEmfWriter(kW, kH).Finish(),
                             small = metatest::TEmfWriter(20, 10).Finish();
  for (bool withAlpha : {false, true}) {
    TRastovaIO io;
    // A small picture first: what the first load of a process sets up is not counted.
    TMemoryStream s;
    s.WriteBuffer(small.data(), int64_t(small.size()));
    s.SetPosition(0);
    io.ImportMetafileStream(s, -1, -1, withAlpha);
    const int64_t finished = int64_t(kW) * kH * (withAlpha ? 4 : 3);
    // Both whole at once would take the canvas and the picture together, 7 or 8 bytes a pixel.
    const int64_t bound = finished * 3 / 2 + kShadowEighths * (int64_t(kW) * kH * 4 + finished) / 8;
    // The high-water mark is the whole process's: pages another thread, the allocator or the
    // system brings in during the load count too. Holding both whole is in every load, such
    // noise in few: the least of three loads is judged.
    std::string peaks;
    int64_t least = std::numeric_limits<int64_t>::max();
    for (int attempt = 0; attempt < 3 && least > bound; ++attempt) {
      s.Clear();
      s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      s.SetPosition(0);
      // Linux lets a process reset its own high-water mark; the limit below is meaningless without it.
      ASSERT_TRUE(ResetPeakMemory()) << "no high-water mark of resident memory to reset";
      const int64_t before = StatusBytes("VmRSS");
      io.ImportMetafileStream(s, -1, -1, withAlpha);
      const int64_t peak = StatusBytes("VmHWM") - before;
      ASSERT_FALSE(io.Aborting);
      ASSERT_EQ(io.GetAttachedRVBitmap()->GetWidth(), kW);
      least = std::min(least, peak);
      peaks += std::to_string(peak) + " ";
    }
    EXPECT_LE(least, bound) << (withAlpha ? "with" : "without") << " transparency, peaks of the loads: "
                            << peaks;
  }
}

TEST(MetafileImport, PictureAndTransparencyAsThePlayerDrawsThem) {
  // Widths around the four pixels the rows are copied by; a gradient, a rectangle of each
  // colour and a pixel left unpainted in each row.
  for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 131}) {
    constexpr int32_t kH = 3;
    metatest::TEmfWriter writer(w, kH);
    writer.Add(U_EMRGRADIENTFILL_set(
        U_RCL_DEF, 2, 1, U_GRADIENT_FILL_RECT_H,
        std::vector<U_TRIVERTEX>{{0, 0, 0xFF00, 0x1200, 0x3400, 0}, {w, 1, 0x0100, 0xEE00, 0x8000, 0}}.data(),
        std::vector<uint32_t>{0, 1}.data()));
    writer.Select(U_NULL_PEN);
    writer.Select(writer.Brush(U_BS_SOLID, metatest::Rgb(10, 200, 30)));
    writer.Add(U_EMRRECTANGLE_set(metatest::Rc(0, 1, w, 2)));
    writer.Select(writer.Brush(U_BS_SOLID, metatest::Rgb(250, 5, 99)));
    writer.Add(U_EMRRECTANGLE_set(metatest::Rc(1, 2, w, 3)));
    const std::vector<uint8_t> bytes = writer.Finish();
    // The player's own pictures over the background and over the key colour.
    TRVMetafilePlayer player;
    ASSERT_TRUE(player.LoadFromBytes(bytes));
    auto render = [&](QRgb ground) {
      QImage image(w, kH, QImage::Format_RGB32);
      image.fill(ground);
      QPainter painter(&image);
      player.Play(painter, image.rect());
      return image;
    };
    const QImage over = render(qRgb(0, 0, 255)), overKey = render(qRgb(3, 2, 1));
    for (bool withAlpha : {false, true}) {
      TMemoryStream s;
      s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
      s.SetPosition(0);
      TRastovaIO io;
      io.SetBackground(platform::clBlue);
      io.ImportMetafileStream(s, -1, -1, withAlpha);
      ASSERT_FALSE(io.Aborting) << w;
      TRVBitmap& b = *io.GetAttachedRVBitmap();
      ASSERT_EQ(b.GetWidth(), w);
      ASSERT_EQ(b.HasAlphaBitmap(), withAlpha);
      for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const TRGB c = b.GetPixels(x, y);
          EXPECT_EQ(qRgb(c.r, c.g, c.b), over.pixel(x, y)) << w << " wide, at " << x << "," << y;
          if (withAlpha) {
            EXPECT_EQ(b.AlphaBitmap()->GetPixels_rv8(x, y), overKey.pixel(x, y) == qRgb(3, 2, 1) ? 0 : 255)
                << w << " wide, at " << x << "," << y;
          }
        }
    }
  }
}

}  // namespace
}  // namespace rv
