// Frames of animated GIF files as the animation shows them: animations written by Pillow with
// frames at their own positions, a transparent index and the disposal modes 2 (background),
// 3 (previous) and 1 (keep), compared with the frames Pillow composes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "GifTools.h"
#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/codecs/gif/giffilter.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace {

using giftest::OnePixelFrames;
using iotest::TempDir;

constexpr int kGifW = 10, kGifH = 8, kGifFrames = 3;

// Writes anim.gif and frameN.rgba (Pillow's composed frame N) into `dir`.
bool WritePillowAnimation(const TempDir& dir) {
  return iotest::RunPython(
      "from PIL import Image\n"
      "d = '" +
      dir.Path().string() +
      "/'\n"
      "W, H = " +
      std::to_string(kGifW) + ", " + std::to_string(kGifH) +
      "\n"
      "pal = [0,0,0, 255,0,0, 0,255,0, 0,0,255, 255,255,0, 255,255,255, 9,9,9, 200,100,50] + [0] * 744\n"
      "def frame(fill, rects):\n"
      "  im = Image.new('P', (W, H), fill); im.putpalette(pal)\n"
      "  for (x0, y0, x1, y1, c) in rects:\n"
      "    for y in range(y0, y1):\n"
      "      for x in range(x0, x1): im.putpixel((x, y), c)\n"
      "  return im\n"
      // Index 6 is transparent; Pillow stores each later frame cut to what changed, at its position.
      "f0 = frame(1, [(2, 2, 5, 5, 2), (7, 0, 9, 2, 6)])\n"
      "f1 = frame(1, [(2, 2, 5, 5, 3), (6, 1, 9, 4, 6)])\n"
      "f2 = frame(1, [(2, 2, 5, 5, 3), (6, 1, 9, 4, 6), (0, 5, 3, 8, 4)])\n"
      "f0.save(d + 'anim.gif', save_all=True, append_images=[f1, f2], disposal=[2, 3, 1], transparency=6,\n"
      "        duration=100, loop=0, background=7, optimize=False)\n"
      "im = Image.open(d + 'anim.gif')\n"
      "assert im.n_frames == 3\n"
      "for i in range(3):\n"
      "  im.seek(i)\n"
      "  open(d + 'frame%d.rgba' % i, 'wb').write(im.convert('RGBA').tobytes())\n");
}

// Compares a loaded frame with Pillow's: alpha everywhere, colour where a pixel shows.
void ExpectSameFrame(TRVBitmap& b, const std::vector<uint8_t>& rgba) {
  ASSERT_EQ(b.GetWidth(), kGifW);
  ASSERT_EQ(b.GetHeight(), kGifH);
  ASSERT_EQ(rgba.size(), size_t(kGifW * kGifH * 4));
  for (int y = 0; y < kGifH; ++y)
    for (int x = 0; x < kGifW; ++x) {
      const uint8_t* p = &rgba[size_t((y * kGifW + x) * 4)];
      const uint8_t alpha = b.HasAlphaBitmap() ? b.AlphaBitmap()->GetPixels_rv8(x, y) : 255;
      ASSERT_EQ(alpha, p[3]) << x << "," << y;
      if (p[3] == 0) continue;
      const TRGB c = b.GetPixels(x, y);
      ASSERT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{p[0], p[1], p[2]})) << x << "," << y;
    }
}

TEST(GifFrames, AnimationFramesMatchPillow) {
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow is not available"
                                    << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(WritePillowAnimation(dir));
  for (int i = 0; i < kGifFrames; ++i) {
    SCOPED_TRACE(i);
    TRastovaIO io;
    io.Params.GIF_ImageIndex = i;
    EXPECT_EQ(io.LoadFromFileGIF(dir.File("anim.gif")), kGifFrames);
    ASSERT_FALSE(io.Aborting);
    ExpectSameFrame(*io.GetAttachedRVBitmap(),
                    iotest::ReadFileBytes(dir.File("frame" + std::to_string(i) + ".rgba")));
    // The result is one whole-screen image; the index asked for stays.
    EXPECT_EQ(io.Params.GIF_XPos, 0);
    EXPECT_EQ(io.Params.GIF_YPos, 0);
    EXPECT_EQ(io.Params.GIF_Action, 2);
    EXPECT_EQ(io.Params.GIF_ImageIndex, i);
  }
  // A negative index or one past the last frame names no frame: the load fails. Before, it
  // composed them all, as success.
  for (int index : {-1, kGifFrames, 7}) {
    SCOPED_TRACE(index);
    TRastovaIO io;
    io.Params.GIF_ImageIndex = index;
    TRVInputFileStream file(dir.File("anim.gif"));
    io.LoadFromStreamGIF(file);
    EXPECT_TRUE(io.Aborting) << "a frame the file does not hold";
    EXPECT_EQ(io.Params.ImageCount, kGifFrames);
  }
}

TEST(GifFrames, ASingleImageIsNotComposed) {
  // A single image placed at (4, 0) stays the image as stored, with its position.
  TRastovaIO io;
  TRVBitmap* frame = io.GetAttachedRVBitmap();
  frame->Allocate(3, 3, rv24RGB);
  frame->Fill(0x00FFFF);
  io.Params.GIF_XPos = 4;
  TMemoryStream single;
  io.SaveToStreamGIF(single);
  ASSERT_FALSE(io.Aborting);
  single.SetPosition(0);
  TRastovaIO back;
  EXPECT_EQ(back.LoadFromStreamGIF(single), 1);
  ASSERT_FALSE(back.Aborting);
  EXPECT_EQ(back.GetAttachedRVBitmap()->GetWidth(), 3);
  EXPECT_EQ(back.Params.GIF_XPos, 4);
}

TEST(GifFrames, AnImplausibleScreenIsRefused) {
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow is not available"
                                    << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(WritePillowAnimation(dir));
  std::vector<uint8_t> bytes = iotest::ReadFileBytes(dir.File("anim.gif"));
  // A logical screen of 65535 x 65535 for a file of a few hundred bytes.
  bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0xFF;
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  TRastovaIO io;
  io.Params.GIF_ImageIndex = 1;
  io.LoadFromStreamGIF(s);
  EXPECT_TRUE(io.Aborting);
  EXPECT_LT(io.GetAttachedRVBitmap()->ImageSize(), int64_t(1) << 20);
}

// The colour of frame i's pixel in OnePixelFrames.
TRGB OnePixelColour(int32_t i) {
  const int index = i % 3 + 1;
  return TRGB{uint8_t(index == 3 ? 255 : 0), uint8_t(index == 2 ? 255 : 0), uint8_t(index == 1 ? 255 : 0)};
}

// Loads frame `index` of the bytes; whether the load succeeded.
bool LoadFrame(const std::vector<uint8_t>& bytes, int32_t index, TRastovaIO& io) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  io.Params.GIF_ImageIndex = index;
  io.LoadFromStreamGIF(s);
  return !io.Aborting;
}

// Pixel indices as GIF image data of minimum code size 2, without compression: a clear code
// before every two indices keeps the codes 3 bits wide (first bit lowest), in sub-blocks.
std::vector<uint8_t> Uncompressed(const std::vector<uint8_t>& indices) {
  std::vector<uint8_t> codes;
  for (size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) codes.push_back(4);
    codes.push_back(indices[i]);
  }
  codes.push_back(5);
  std::vector<uint8_t> packed;
  uint32_t bits = 0, count = 0;
  for (uint8_t c : codes) {
    bits |= uint32_t(c) << count;
    count += 3;
    for (; count >= 8; count -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
  }
  if (count > 0) packed.push_back(uint8_t(bits));
  std::vector<uint8_t> out = {2};
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(uint8_t(n));
    out.insert(out.end(), packed.begin() + std::ptrdiff_t(at), packed.begin() + std::ptrdiff_t(at + n));
  }
  out.push_back(0);
  return out;
}

// A frame of a black-and-white table of its own, drawn on a canvas of other colours: the frame
// asked for is the canvas with it drawn, in the canvas's colours, as Pillow composes it, whether
// the frames are asked for in their own format or not. A 16 x 16 screen of four colours (red,
// green, blue, yellow) and a 4 x 4 frame at (6, 6) with a two-entry table, black and white.
// Before, the composed canvas was turned into the frame's format (1 bit, or the frame's palette):
// 240 of its 256 pixels black or white.
TEST(GifFrames, AFrameOfAnotherTableKeepsTheCanvasColours) {
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow is not available"
                                    << " (scripts/install-deps.sh installs them)";
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16,  0,   0x81, 0, 0,
                              255, 0,   0,   0,   255, 0,   0,  0, 255, 255, 255,  0};
  std::vector<uint8_t> canvas, frame;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) canvas.push_back(uint8_t((x / 4 + y / 4) % 4));
  for (int i = 0; i < 16; ++i) frame.push_back(uint8_t((i + i / 4) % 2));
  // Each frame kept under the next (disposal 1).
  const std::vector<uint8_t> control = {0x21, 0xF9, 4, 1 << 2, 10, 0, 0, 0};
  gif.insert(gif.end(), control.begin(), control.end());
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 16, 0, 16, 0, 0});
  const std::vector<uint8_t> first = Uncompressed(canvas), second = Uncompressed(frame);
  gif.insert(gif.end(), first.begin(), first.end());
  gif.insert(gif.end(), control.begin(), control.end());
  // A local table of two entries (size field 0), black and white.
  gif.insert(gif.end(), {0x2C, 6, 0, 6, 0, 4, 0, 4, 0, 0x80, 0, 0, 0, 255, 255, 255});
  gif.insert(gif.end(), second.begin(), second.end());
  gif.push_back(0x3B);
  TempDir dir;
  iotest::WriteFileBytes(dir.File("bw.gif"), gif);
  ASSERT_TRUE(
      iotest::RunPython("from PIL import Image\n"
                        "im = Image.open('" +
                        dir.File("bw.gif") +
                        "')\n"
                        "assert im.n_frames == 2\n"
                        "im.seek(1)\n"
                        "open('" +
                        dir.File("frame1.rgba") + "', 'wb').write(im.convert('RGBA').tobytes())\n"));
  const std::vector<uint8_t> pillow = iotest::ReadFileBytes(dir.File("frame1.rgba"));
  ASSERT_EQ(pillow.size(), size_t(16 * 16 * 4));
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "frames in their own format" : "frames in 24 bits");
    TRastovaIO io;
    io.Params.NativePixelFormat = native;
    ASSERT_TRUE(LoadFrame(gif, 1, io));
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    ASSERT_EQ(b.GetWidth(), 16);
    ASSERT_EQ(b.GetHeight(), 16);
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const TRGB c = b.GetPixels(x, y);
        const uint8_t* p = &pillow[size_t((y * 16 + x) * 4)];
        if (c.r != p[0] || c.g != p[1] || c.b != p[2]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "of 256 pixels unlike Pillow's frame 1";
  }
}

// A screen larger than the fixed allowance and than what the file's bytes describe is justified by
// a frame drawn on it: Pillow writes a 4200 x 4200 animation in about 16 KB (the first frame
// whole, the second only its 10 x 10 change), and its second frame loads as Pillow shows it.
// Before, each frame's canvas was weighed against that frame alone: frame 1 was refused as damaged.
TEST(GifFrames, AScreenAnEarlierFrameCoveredIsNotRefused) {
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow is not available"
                                    << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(iotest::RunPython(
      "from PIL import Image\n"
      "d = '" +
      dir.Path().string() +
      "/'\n"
      "a = Image.new('RGB', (4200, 4200), (255, 0, 0))\n"
      "b = a.copy(); b.paste((0, 0, 255), (5, 5, 15, 15))\n"
      "a.save(d + 'wide.gif', save_all=True, append_images=[b], duration=100, loop=0)\n"
      "im = Image.open(d + 'wide.gif'); im.seek(1)\n"
      "assert im.tile[0][1] == (5, 5, 15, 15), im.tile\n"
      "im = im.convert('RGB')\n"
      "pts = [(0, 0), (4, 5), (5, 5), (14, 14), (15, 14), (2100, 3000), (4199, 4199)]\n"
      "open(d + 'pixels.txt', 'w').write(' '.join('%d %d %d' % im.getpixel(p) for p in pts))\n"));
  const std::vector<uint8_t> bytes = iotest::ReadFileBytes(dir.File("wide.gif"));
  ASSERT_LT(int64_t(bytes.size()) * 1024, int64_t(4200) * 4200)
      << "the file's bytes alone describe the screen";
  TRastovaIO io;
  ASSERT_TRUE(LoadFrame(bytes, 1, io)) << "frame 1 of a " << bytes.size() << "-byte 4200 x 4200 animation";
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  ASSERT_EQ(b.GetWidth(), 4200);
  ASSERT_EQ(b.GetHeight(), 4200);
  const int32_t pts[][2] = {{0, 0}, {4, 5}, {5, 5}, {14, 14}, {15, 14}, {2100, 3000}, {4199, 4199}};
  std::istringstream pillow(iotest::ReadFileText(dir.File("pixels.txt")));
  for (const auto& p : pts) {
    int r = -1, g = -1, bl = -1;
    pillow >> r >> g >> bl;
    const TRGB c = b.GetPixels(p[0], p[1]);
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{r, g, bl})) << p[0] << "," << p[1];
    if (b.HasAlphaBitmap()) {
      EXPECT_EQ(b.AlphaBitmap()->GetPixels_rv8(p[0], p[1]), 255) << p[0] << "," << p[1];
    }
  }
}

// Small frames placed on a page larger than they are, as ImageMagick writes them when asked for a
// page size (103 bytes for two 10 x 10 frames on 6000 x 6000): the screen shows the background
// around them, as ImageMagick composes it. A screen past the allowance is still refused.
TEST(GifFrames, SmallFramesOnALargePageLoad) {
  TempDir dir;
  bool ok = false;
  iotest::RunCapture(
      "/usr/bin/convert -size 10x10 xc:red xc:blue -set page 6000x6000+100+100 -set dispose none " +
          dir.File("page.gif"),
      ok);
  ASSERT_TRUE(ok) << "ImageMagick could not write the page";
  std::vector<uint8_t> bytes = iotest::ReadFileBytes(dir.File("page.gif"));
  {
    TRastovaIO io;
    ASSERT_TRUE(LoadFrame(bytes, 1, io)) << "frame 1 of a " << bytes.size() << "-byte 6000 x 6000 page";
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    ASSERT_EQ(b.GetWidth(), 6000);
    ASSERT_EQ(b.GetHeight(), 6000);
    // ImageMagick's coalesced frame 1: blue where the frame lies, the background (red) around it.
    const struct {
      int32_t x, y;
      uint8_t r, g, b;
    } pts[] = {{100, 100, 0, 0, 255},
               {109, 109, 0, 0, 255},
               {0, 0, 255, 0, 0},
               {110, 110, 255, 0, 0},
               {5999, 5999, 255, 0, 0}};
    for (const auto& p : pts) {
      const TRGB c = b.GetPixels(p.x, p.y);
      EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{p.r, p.g, p.b})) << p.x << "," << p.y;
    }
  }
  // The same file claiming a screen of 65535 x 65535.
  bytes[6] = bytes[7] = bytes[8] = bytes[9] = 0xFF;
  TRastovaIO io;
  EXPECT_FALSE(LoadFrame(bytes, 1, io)) << "a 65535 x 65535 screen of two 10 x 10 frames";
}

// Small frames on a page past 8,192 x 8,192 but within the size policy (ImageMagick's
// `-page 10000x10000`, some 200 bytes; Pillow opens it) load as the page they are on, as the 6,000
// x 6,000 one does; a page past the policy is refused as too large, naming its size. Before, a
// screen past a fixed allowance of 8,192 x 8,192 was refused as damaged.
TEST(GifFrames, SmallFramesOnAPageWithinThePolicyLoadAndOnePastItIsRefusedBySize) {
  TempDir dir;
  bool ok = false;
  iotest::RunCapture(
      "/usr/bin/convert -size 10x10 xc:red xc:blue -set page 10000x10000+100+100 -set dispose none " +
          dir.File("page.gif"),
      ok);
  ASSERT_TRUE(ok) << "ImageMagick could not write the page";
  std::vector<uint8_t> bytes = iotest::ReadFileBytes(dir.File("page.gif"));
  for (const int32_t frame : {0, 1}) {
    TRastovaIO io;
    ASSERT_TRUE(LoadFrame(bytes, frame, io))
        << "frame " << frame << " of a " << bytes.size() << "-byte 10000 x 10000 page fails as "
        << (io.LoadVerdict.End == TRVLoadEnd::Damaged ? "damaged" : "something else");
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    ASSERT_EQ(b.GetWidth(), 10000);
    ASSERT_EQ(b.GetHeight(), 10000);
    const TRGB c = b.GetPixels(105, 105);
    EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}),
              (frame == 0 ? std::vector<int>{255, 0, 0} : std::vector<int>{0, 0, 255}));
  }
  // 14,000 x 14,000 pixels, past the 178,956,970 of the policy.
  bytes[6] = uint8_t(14000 & 0xFF);
  bytes[7] = uint8_t(14000 >> 8);
  bytes[8] = uint8_t(14000 & 0xFF);
  bytes[9] = uint8_t(14000 >> 8);
  TRastovaIO io;
  EXPECT_FALSE(LoadFrame(bytes, 1, io)) << "a 14000 x 14000 screen";
  EXPECT_EQ(io.LoadVerdict.End, TRVLoadEnd::SizeRefused);
  EXPECT_NE(io.LoadVerdict.Refusal.find("14000 x 14000"), std::string::npos) << io.LoadVerdict.Refusal;
}

// A late frame of an animation costs what the frames before it draw: the file is walked once for
// all the frames (each frame's place found once), and the composition's work (counted as the
// drawing's, whatever its budget charged) is that of the frames' own pixels and of the canvas,
// given out once. The frame is the composition of every frame before it. Before, frame N walked
// the file N + 1 times and copied and converted the whole canvas for each frame: 10,000
// one-pixel frames took 321 s for the last frame, 1,000 frames on a 4096 x 4096 screen 110 s.
TEST(GifFrames, ALateFrameCostsWhatTheFramesBeforeItDraw) {
  struct Case {
    int32_t w, h, frames;
  };
  for (const Case& c : {Case{64, 64, 3000}, Case{4096, 4096, 200}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames on " + std::to_string(c.w) + " x " +
                 std::to_string(c.h));
    const std::vector<uint8_t> bytes = OnePixelFrames(c.w, c.h, c.frames);
    const int32_t last = c.frames - 1;
    // Per frame: its pixel through the renderer, its alpha merged, a disposal's and a saved
    // rectangle; per canvas: its fill, with its alpha, and slack (the picture changes hands uncopied).
    const int64_t canvas = int64_t(c.w) * c.h;
    const int64_t allowed = int64_t(c.frames) * 200 + canvas * 40;
    const int64_t walks = counting::GIFWalks;
    TRastovaIO io;
    {
      testing::DrawWorkLimit limit(allowed);
      ASSERT_TRUE(LoadFrame(bytes, last, io));
      EXPECT_LE(limit.Done(), allowed);
    }
    EXPECT_EQ(counting::GIFWalks - walks, 1) << "walks through the file's blocks for frame " << last;
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    ASSERT_EQ(b.GetWidth(), c.w);
    ASSERT_EQ(b.GetHeight(), c.h);
    // Every pixel a frame drew shows the last frame drawn there; the others are transparent.
    for (int32_t y = 0; y<c.h; y += c.h> 64 ? 97 : 1)
      for (int32_t x = 0; x<c.w; x += c.w> 64 ? 89 : 1) {
        int32_t drawn = -1;
        for (int32_t i = y * c.w + x; i < c.frames; i += c.w * c.h) drawn = i;
        const uint8_t alpha = b.HasAlphaBitmap() ? b.AlphaBitmap()->GetPixels_rv8(x, y) : 255;
        ASSERT_EQ(alpha, drawn >= 0 ? 255 : 0) << x << "," << y;
        if (drawn < 0) continue;
        const TRGB p = b.GetPixels(x, y), want = OnePixelColour(drawn);
        ASSERT_TRUE(p.r == want.r && p.g == want.g && p.b == want.b) << x << "," << y;
      }
  }
}

// A finished picture reaches the component's bitmap without a copy: the composed canvas, or the
// single image as read, changes hands, so that a load asks for about one picture's memory, not two
// (the picture and its alpha channel, the image's index buffer, the frames, a little slack). Before,
// the canvas was copied whole into the bitmap and dropped: a 72-byte file of a 4096 x 4096 screen
// with two one-pixel frames asked for twice the canvas.
TEST(GifFrames, AFinishedPictureIsHandedOverNotCopied) {
  // A single image of 2048 x 2048 in one colour, as the component writes it.
  TMemoryStream single;
  {
    TRastovaIO io;
    TRVBitmap* b = io.GetAttachedRVBitmap();
    ASSERT_TRUE(b->Allocate(2048, 2048, rv24RGB));
    b->Fill(0x3060C0);
    io.SaveToStreamGIF(single);
    ASSERT_FALSE(io.Aborting);
  }
  const std::vector<uint8_t> singleBytes = single.Data();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t frame, w, h;
    bool alpha;  // whether the picture has an alpha channel
  };
  const Case cases[] = {
      {"two one-pixel frames on a 4096 x 4096 screen", OnePixelFrames(4096, 4096, 2), 1, 4096, 4096, true},
      {"a 2048 x 2048 image", singleBytes, 0, 2048, 2048, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRastovaIO io;
    bool loaded = false;
    const size_t total =
        test_support::TotalAllocationDuring([&] { loaded = LoadFrame(c.bytes, c.frame, io); });
    ASSERT_TRUE(loaded);
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    ASSERT_EQ(b.GetWidth(), c.w);
    ASSERT_EQ(b.GetHeight(), c.h);
    ASSERT_EQ(b.HasAlphaBitmap(), c.alpha);
    const double picture = double(b.ImageSize()) + (c.alpha ? double(b.AlphaBitmap()->ImageSize()) : 0);
    EXPECT_LT(double(total), 1.5 * picture)
        << "bytes asked for during the load: " << total << ", for a picture of " << int64_t(picture);
  }
}

// A file cut between two frames, where a block was begun (its first byte, a part of the graphic
// control or of an image descriptor, the image's data cut inside) is a cut file: the frames from
// the cut on fail, those before it load. A file without its trailer, ending between two blocks,
// is whole up to there, and so is an image whose data reach its last pixel without their end. Before, a cut
// block was taken for the trailer: frame 2 of these files gave frame 1's picture as success.
TEST(GifFrames, ACutBetweenFramesIsACutFile) {
  const std::vector<uint8_t> two = OnePixelFrames(3, 1, 2, false), three = OnePixelFrames(3, 1, 3);
  // Frame 2's blocks: the graphic control (8 bytes), the descriptor (10), the data (6).
  const size_t frame2 = two.size();
  struct Case {
    const char* name;
    size_t size;
    bool frame2;  // whether frame 2 loads
  };
  const Case cases[] = {
      {"the extension's first byte", frame2 + 1, false},
      {"inside the graphic control", frame2 + 5, false},
      {"the descriptor's first byte", frame2 + 9, false},
      {"inside the descriptor", frame2 + 13, false},
      {"inside the image's data", frame2 + 21, false},
      {"the data whole without their end", frame2 + 22, true},
      {"no trailer", three.size() - 1, true},
      {"whole", three.size(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes(three.begin(), three.begin() + std::ptrdiff_t(c.size));
    for (int32_t i = 0; i < 2; ++i) {
      TRastovaIO io;
      EXPECT_TRUE(LoadFrame(bytes, i, io)) << "frame " << i;
    }
    TRastovaIO io;
    EXPECT_EQ(LoadFrame(bytes, 2, io), c.frame2) << "frame 2";
    if (c.frame2) {
      const TRGB p = io.GetAttachedRVBitmap()->GetPixels(2, 0), want = OnePixelColour(2);
      EXPECT_TRUE(p.r == want.r && p.g == want.g && p.b == want.b) << "frame 2's pixel";
    }
    TRastovaIO past;
    EXPECT_FALSE(LoadFrame(bytes, 3, past)) << "frame 3";
  }
}

// A frame is whole only when its data give every pixel of it: a frame whose LZW data end inside it
// fails as cut short, though the file goes on to the next frame and its trailer, and so does
// every frame composed over it; the frames before it load. Before, the pixels its data did not
// give were taken as index 0, and frames 1 and 2 loaded as success.
TEST(GifFrames, AFrameWhoseDataEndInsideItFails) {
  // Frame i's blocks begin after the header and table (25 bytes), 23 bytes each; its descriptor's
  // width and height lie 13 and 15 bytes in.
  const std::vector<uint8_t> three = OnePixelFrames(3, 1, 3);
  const size_t frame1 = 25 + 23;
  ASSERT_EQ(three[frame1 + 8], 0x2C);
  struct Case {
    const char* name;
    size_t at;  // the size field of frame 1 made 2
  };
  for (const Case& c : {Case{"two pixels wide", frame1 + 13}, Case{"two rows high", frame1 + 15}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = three;
    ASSERT_EQ(bytes[c.at], 1);
    bytes[c.at] = 2;
    TRastovaIO first;
    EXPECT_TRUE(LoadFrame(bytes, 0, first)) << "frame 0";
    for (int32_t i = 1; i < 3; ++i) {
      TRastovaIO io;
      EXPECT_FALSE(LoadFrame(bytes, i, io)) << "frame " << i;
    }
  }
}

}  // namespace
}  // namespace rv
