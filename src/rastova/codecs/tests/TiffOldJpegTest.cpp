// Old-style JPEG pages are read as every TIFF page is: each strip's JPEG stream gives the page's
// samples or the page fails (a stream that ends early, or is smaller than the strip, gives no
// made-up rows), WhiteIsZero grey is read as libtiff reads it, and the interchange format tags
// on a page of another compression change nothing of it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "TiffTestTools.h"
#include "rastova/codecs/jpeg/jpegfilt.h"

namespace rv::test {
namespace {

class TiffOldJpeg : public TiffTest {};

// A grey (or colour) ramp of w x h, shifted by `phase` so that two strips differ.
void FillRamp(TRVBitmap& b, int w, int h, bool grey, int phase = 0) {
  ASSERT_TRUE(b.Allocate(w, h, grey ? rv8g : rv24RGB));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      if (grey) {
        row[x] = uint8_t((x * 4 + y * 2 + phase) % 256);
      } else {
        row[3 * x] = uint8_t(40 + x * 2 + phase);
        row[3 * x + 1] = uint8_t(60 + y * 3);
        row[3 * x + 2] = uint8_t(200 - x - y);
      }
    }
  }
}

std::vector<uint8_t> JpegOf(int w, int h, bool grey, int phase = 0) {
  TRVBitmap b;
  FillRamp(b, w, h, grey, phase);
  TIOParamsVals p;
  p.JPEG_Quality = 95;
  p.JPEG_ColorSpace = grey ? 1 : 2;
  TMemoryStream s;
  TRVProgressRec progress;
  WriteJpegStream(s, b, p, progress);
  EXPECT_FALSE(progress.IsAborting());
  return s.Data();
}

// The JPEG as our JPEG reader decodes it on its own (24 bits a pixel).
std::unique_ptr<TRVBitmap> Decoded(const std::vector<uint8_t>& jpeg) {
  auto b = std::make_unique<TRVBitmap>();
  auto s = StreamOf(jpeg);
  TIOParamsVals p;
  TRVProgressRec progress;
  ReadJpegStream(*s, nullptr, *b, false, -1, false, false, false, false, false, false, progress, p);
  EXPECT_FALSE(progress.IsAborting());
  return b;
}

// An old-style JPEG page of w x h (three samples YCbCr, or one of grey in `photometric`), one
// strip of `rowsPerStrip` rows for each stream; without `bitsTag`, no BitsPerSample tag, without
// `samplesTag` no SamplesPerPixel tag.
std::vector<uint8_t> OldJpegPage(int w, int h, int rowsPerStrip,
                                 const std::vector<std::vector<uint8_t>>& strips, bool grey = false,
                                 uint16_t photometric = 6, bool bitsTag = true, bool samplesTag = true) {
  TiffBuilder b;
  std::vector<uint32_t> offsets, counts;
  for (const auto& strip : strips) {
    offsets.push_back(b.Data(strip));
    counts.push_back(uint32_t(strip.size()));
  }
  b.Entry(256, 3, {uint32_t(w)});
  b.Entry(257, 3, {uint32_t(h)});
  if (bitsTag) b.Entry(258, 3, grey ? std::vector<uint32_t>{8} : std::vector<uint32_t>{8, 8, 8});
  b.Entry(259, 3, {6});
  b.Entry(262, 3, {grey ? photometric : uint16_t(6)});
  b.Entry(273, 4, offsets);
  if (samplesTag) b.Entry(277, 3, {grey ? 1u : 3u});
  b.Entry(278, 3, {uint32_t(rowsPerStrip)});
  b.Entry(279, 4, counts);
  return b.Bytes();
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + long(std::min(n, v.size())));
}

// Pixels of `page` rows [y0, y0 + rows) that differ from `part`'s rows [0, rows).
int Differing(TRVBitmap& page, int y0, TRVBitmap& part, int rows) {
  int n = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < part.GetWidth(); ++x) {
      const Rgba a = PixelOf(page, x, y0 + y), e = PixelOf(part, x, y);
      n += a.r != e.r || a.g != e.g || a.b != e.b;
    }
  return n;
}

TEST_F(TiffOldJpeg, StripsGiveThePageOrItFails) {
  // A page of 64 x 32 in two strips of 16 rows, each its own JPEG stream.
  const std::vector<uint8_t> top = JpegOf(64, 16, false, 0), bottom = JpegOf(64, 16, false, 30);
  {
    auto r = ReadTiff(OldJpegPage(64, 32, 16, {top, bottom}));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(Differing(r->bitmap, 0, *Decoded(top), 16), 0);
    EXPECT_EQ(Differing(r->bitmap, 16, *Decoded(bottom), 16), 0);
  }
  struct Case {
    std::string what;
    std::vector<uint8_t> file;
  };
  const std::vector<uint8_t> whole = JpegOf(64, 32, false);
  const std::vector<uint8_t> onePage = OldJpegPage(64, 32, 32, {whole});
  const std::vector<uint8_t> tall = JpegOf(64, 160, false), half = JpegOf(64, 80, false);
  const std::vector<Case> cases = {
      // The strip's count holds a JPEG stream that ends early: past half the strip's rows (a
      // strip was forgiven then), and before.
      {"strip 2 of 2 ending at 80 %", OldJpegPage(64, 32, 16, {top, Prefix(bottom, bottom.size() * 8 / 10)})},
      {"one strip ending at 45 %", OldJpegPage(64, 32, 32, {Prefix(whole, whole.size() * 45 / 100)})},
      {"one strip of 160 rows ending at 60 %", OldJpegPage(64, 160, 160, {Prefix(tall, tall.size() * 6 / 10)})},
      {"strip 2 of 2, of 80 rows, ending at 70 %",
       OldJpegPage(64, 160, 80, {half, Prefix(half, half.size() * 7 / 10)})},
      // Streams smaller than their strip: fewer rows, fewer columns.
      {"strip JPEG of 8 of its 16 rows", OldJpegPage(64, 32, 16, {top, JpegOf(64, 8, false)})},
      {"strip JPEG of 32 of the page's 64 columns", OldJpegPage(64, 32, 16, {top, JpegOf(32, 16, false)})},
      {"one strip JPEG of 16 of 32 rows", OldJpegPage(64, 32, 32, {top})},
      // A strip missing; the file cut inside the strip.
      {"strip 2 of 2 missing", OldJpegPage(64, 32, 16, {top})},
      {"file cut inside its strip", Prefix(onePage, 8 + whole.size() / 2)},
  };
  for (const Case& c : cases) {
    auto r = ReadTiff(c.file);
    EXPECT_FALSE(r->ok) << c.what;
  }
}

TEST_F(TiffOldJpeg, InterchangeTagsOnAnotherCompressionChangeNothing) {
  // A 64 x 32 grey ramp, uncompressed and Deflate, whose page also carries tags 513 and 514
  // naming a 16 x 8 JPEG the file holds: the page is the ramp, as libtiff, ImageMagick and
  // Pillow read it.
  std::vector<uint8_t> raw(64 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) raw[size_t(y * 64 + x)] = uint8_t(x * 4 + y);
  uLongf size = compressBound(uLong(raw.size()));
  std::vector<uint8_t> deflated(size);
  ASSERT_EQ(compress2(deflated.data(), &size, raw.data(), uLong(raw.size()), 6), Z_OK);
  deflated.resize(size);
  const std::vector<uint8_t> stray = JpegOf(16, 8, true, 100);
  for (const uint16_t compression : {1, 8, 32946}) {
    TiffBuilder b;
    const uint32_t jpeg = b.Data(stray);
    const std::vector<uint8_t>& data = compression == 1 ? raw : deflated;
    const uint32_t strip = b.Data(data);
    b.Entry(256, 3, {64});
    b.Entry(257, 3, {32});
    b.Entry(258, 3, {8});
    b.Entry(259, 3, {compression});
    b.Entry(262, 3, {1});
    b.Entry(273, 4, {strip});
    b.Entry(277, 3, {1});
    b.Entry(278, 3, {32});
    b.Entry(279, 4, {uint32_t(data.size())});
    b.Entry(513, 4, {jpeg});
    b.Entry(514, 4, {uint32_t(stray.size())});
    auto r = ReadTiff(b.Bytes());
    const std::string what = "compression " + std::to_string(compression);
    ASSERT_TRUE(r->ok) << what;
    ASSERT_EQ(r->bitmap.GetWidth(), 64) << what;
    ASSERT_EQ(r->bitmap.GetHeight(), 32) << what;
    int wrong = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) wrong += PixelOf(r->bitmap, x, y).g != raw[size_t(y * 64 + x)];
    EXPECT_EQ(wrong, 0) << what << ": pixels of 2,048 not the page's";
  }
}

TEST_F(TiffOldJpeg, GreyIsReadAsLibtiffReadsIt) {
  // Grey old-style JPEG, WhiteIsZero and BlackIsZero, against tiff2rgba: WhiteIsZero samples are
  // the inverse of the levels shown.
  ASSERT_TRUE(HavePillow() && HaveTiffTools()) << "Pillow and the libtiff tools are needed";
  TempDir dir;
  const std::vector<uint8_t> jpeg = JpegOf(64, 32, true);
  for (const uint16_t photometric : {0, 1}) {
    const std::string name = dir.File("grey" + std::to_string(photometric));
    WriteFileBytes(name + ".tif", OldJpegPage(64, 32, 32, {jpeg}, true, photometric));
    ASSERT_TRUE(RunCommand("tiff2rgba '" + name + ".tif' '" + name + "-rgba.tif' 2>/dev/null"));
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(PillowDecode(name + "-rgba.tif", w, h, rgba));
    auto r = ReadTiff(OldJpegPage(64, 32, 32, {jpeg}, true, photometric));
    ASSERT_TRUE(r->ok) << photometric;
    ASSERT_EQ(r->bitmap.GetWidth(), w);
    ASSERT_EQ(r->bitmap.GetHeight(), h);
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        worst = std::max(worst, std::abs(PixelOf(r->bitmap, x, y).g - rgba[size_t(4 * (y * w + x) + 1)]));
    EXPECT_LE(worst, 1) << "photometric " << photometric << ": largest difference from tiff2rgba";
  }
}

// An old-style JPEG page without a BitsPerSample tag holds the 8-bit samples of its JPEG data:
// libtiff (tiff2rgba) and ImageMagick read it so, with a warning that they assume 8 bits, though
// the tag's default is 1; it reads as the same page with the tag. A page of another compression
// keeps the default. Before, the page was refused as one of 1-bit YCbCr (or grey) samples.
TEST_F(TiffOldJpeg, PagesWithoutBitsPerSampleHoldEightBitSamples) {
  ASSERT_TRUE(HavePillow() && HaveTiffTools()) << "Pillow and the libtiff tools are needed";
  TempDir dir;
  for (const bool grey : {true, false}) {
    SCOPED_TRACE(grey ? "grey" : "YCbCr");
    const std::vector<uint8_t> jpeg = JpegOf(64, 32, grey);
    const std::vector<uint8_t> tagged = OldJpegPage(64, 32, 32, {jpeg}, grey, grey ? 1 : 6),
                               untagged = OldJpegPage(64, 32, 32, {jpeg}, grey, grey ? 1 : 6, false);
    const std::string name = dir.File(grey ? "grey" : "colour");
    WriteFileBytes(name + ".tif", untagged);
    ASSERT_TRUE(RunCommand("tiff2rgba '" + name + ".tif' '" + name + "-rgba.tif' 2>/dev/null"));
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(PillowDecode(name + "-rgba.tif", w, h, rgba));
    auto with = ReadTiff(tagged), without = ReadTiff(untagged);
    ASSERT_TRUE(with->ok);
    ASSERT_TRUE(without->ok) << "refused";
    EXPECT_EQ(without->params.BitsPerSample, 8);
    ASSERT_EQ(without->bitmap.GetWidth(), w);
    ASSERT_EQ(without->bitmap.GetHeight(), h);
    int differing = 0, worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba a = PixelOf(without->bitmap, x, y), e = PixelOf(with->bitmap, x, y);
        differing += a.r != e.r || a.g != e.g || a.b != e.b;
        if (grey) worst = std::max(worst, std::abs(a.g - rgba[size_t(4 * (y * w + x) + 1)]));
      }
    EXPECT_EQ(differing, 0) << "pixels unlike the page with the tag";
    EXPECT_LE(worst, 1) << "largest difference from tiff2rgba";
  }
  // An uncompressed page without the tag: one byte a row of 8 pixels holds bilevel samples.
  TiffBuilder b;
  const uint32_t strip = b.Data({0xF0, 0x0F});
  b.Entry(256, 3, {8});
  b.Entry(257, 3, {2});
  b.Entry(259, 3, {1});
  b.Entry(262, 3, {1});
  b.Entry(273, 4, {strip});
  b.Entry(277, 3, {1});
  b.Entry(278, 3, {2});
  b.Entry(279, 4, {2});
  auto bilevel = ReadTiff(b.Bytes());
  ASSERT_TRUE(bilevel->ok);
  EXPECT_EQ(bilevel->params.BitsPerSample, 1);
  EXPECT_EQ(PixelOf(bilevel->bitmap, 0, 0).g, 255);
  EXPECT_EQ(PixelOf(bilevel->bitmap, 7, 0).g, 0);
}

// An old-style JPEG page without a SamplesPerPixel tag (nor, as older scanners wrote them, a
// BitsPerSample tag) holds the three YCbCr samples of its JPEG data, as libtiff takes it (and
// tiff2rgba, Pillow and ImageMagick read it); it reads as the same page with the tags. A grey page
// without it keeps one sample. Such a colour page was refused, its samples taken as one.
TEST_F(TiffOldJpeg, PagesWithoutSamplesPerPixelHoldTheirJpegSamples) {
  for (const bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "YCbCr");
    const std::vector<uint8_t> jpeg = JpegOf(48, 32, grey);
    auto tagged = ReadTiff(OldJpegPage(48, 32, 32, {jpeg}, grey, grey ? 1 : 6));
    ASSERT_TRUE(tagged->ok);
    for (const bool bitsTag : {true, false}) {
      auto untagged = ReadTiff(OldJpegPage(48, 32, 32, {jpeg}, grey, grey ? 1 : 6, bitsTag, false));
      ASSERT_TRUE(untagged->ok) << "refused" << (bitsTag ? "" : " without BitsPerSample either");
      EXPECT_EQ(untagged->params.SamplesPerPixel, grey ? 1 : 3);
      EXPECT_EQ(Differing(untagged->bitmap, 0, tagged->bitmap, 32), 0)
          << "pixels unlike the page with the tag";
    }
  }
}

}  // namespace
}  // namespace rv::test

namespace rv::test {
namespace {

// Grey with alpha coded as JPEG, as ImageMagick writes it (-compress JPEG), in strips and, copied
// by tiffcp, in tiles: read as Pillow (through libtiff) reads it, alpha kept.
TEST_F(TiffOldJpeg, GreyWithAlphaAsJpegIsReadAsPillowReadsIt) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools()) << "Pillow, ImageMagick and tiffcp are needed";
  TempDir dir;
  const int w = 48, h = 40;
  ASSERT_TRUE(
      RunPython("from PIL import Image\n"
                "im = Image.new('LA', (48, 40))\n"
                "im.putdata([((x * 5 + y) % 256, (y * 6 + x) % 256) for y in range(40) for x in range(48)])\n"
                "im.save('" +
                dir.File("la.png") + "')\n"));
  ASSERT_TRUE(RunCommand("convert " + dir.File("la.png") + " -compress JPEG " + dir.File("la-jpeg.tif") +
                         " 2>/dev/null"));
  ASSERT_TRUE(RunCommand("tiffcp -t -w 16 -l 16 " + dir.File("la-jpeg.tif") + " " + dir.File("la-tiles.tif") +
                         " 2>/dev/null"));
  for (const char* name : {"la-jpeg.tif", "la-tiles.tif"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(TiffDump(dir.File(name)).find("Compression (259) SHORT (3) 1<7>"), std::string::npos);
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(PillowDecode(dir.File(name), pw, ph, rgba));
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    auto r = ReadTiff(ReadFileBytes(dir.File(name)));
    ASSERT_TRUE(r->ok) << "refused";
    ASSERT_TRUE(r->mask && r->mask->HasBits()) << "no alpha";
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = rgba.data() + 4 * (y * w + x);
        worst = std::max({worst, std::abs(PixelOf(r->bitmap, x, y).g - q[1]),
                          std::abs(r->mask->GetScanLine(y)[x] - q[3])});
      }
    EXPECT_LE(worst, 1) << "largest difference from Pillow";
  }
}

}  // namespace
}  // namespace rv::test
