#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ExifTools.h"
#include "JpegTestTools.h"
#include "TestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/codecs/jpeg/JpegArithmeticEnds.h"
#include "rastova/codecs/jpeg/jpegfilt.h"

namespace rv {
namespace {

using namespace test;

struct JpegDecoded {
  TRVBitmap bitmap;
  TIOParamsVals params;
  bool ok = false;
  int32_t rows = 0;
};

std::unique_ptr<JpegDecoded> ReadJpeg(const std::vector<uint8_t>& data, bool native = false, int64_t offset = 0,
                                  bool paramsOnly = false, TIOParamsVals* use = nullptr) {
  auto d = std::make_unique<JpegDecoded>();
  TIOParamsVals& p = use ? *use : d->params;
  auto s = StreamOf(data);
  s->SetPosition(offset);
  TRVProgressRec progress;
  // The caller's least size goes to the load's record, as the I/O component gives it.
  progress.DecodeAtLeastWidth = p.DecodeAtLeastWidth;
  progress.DecodeAtLeastHeight = p.DecodeAtLeastHeight;
  d->rows = ReadJpegStream(*s, nullptr, d->bitmap, native, -1, true, true, false, true, false, paramsOnly, progress, p);
  d->ok = !progress.IsAborting();
  return d;
}

std::vector<uint8_t> WriteJpeg(TRVBitmap& bitmap, TIOParamsVals& params, bool* ok = nullptr) {
  TMemoryStream s;
  TRVProgressRec progress;
  WriteJpegStream(s, bitmap, params, progress);
  if (ok) *ok = !progress.IsAborting();
  return s.Data();
}

// A smooth picture, friendly to JPEG, so that decoded pixels stay near the source.
void FillJpegSmooth(TRVBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, rv24RGB));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanLine(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(40 + x * 150 / w);
      row[3 * x + 1] = uint8_t(60 + y * 150 / h);
      row[3 * x + 2] = uint8_t(200 - (x + y) * 100 / (w + h));
    }
  }
}

int MaxDifference(TRVBitmap& a, TRVBitmap& b) {
  int worst = 0;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x) {
      const Rgba p = PixelOf(a, x, y), q = PixelOf(b, x, y);
      worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
    }
  return worst;
}

// Markers of a JPEG file as (code, payload) in file order, up to the start of scan.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Markers(const std::vector<uint8_t>& f) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> out;
  size_t at = 2;
  while (at + 4 <= f.size() && f[at] == 0xFF && f[at + 1] != 0xDA) {
    const size_t len = (size_t(f[at + 2]) << 8) | f[at + 3];
    out.emplace_back(f[at + 1], std::vector<uint8_t>(f.begin() + long(at + 4), f.begin() + long(at + 2 + len)));
    at += 2 + len;
  }
  return out;
}

size_t FindJpegMarker(const std::vector<uint8_t>& f, uint8_t code) {
  for (size_t i = 2; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == code) return i;
  return 0;
}

TEST(Jpeg, BaselineProgressiveGreyRoundTrips) {
  TRVBitmap src;
  FillJpegSmooth(src, 40, 24);
  struct Case {
    const char* name;
    uint8_t colorSpace;
    bool progressive;
    int tolerance;
  };
  const Case cases[] = {{"YCbCr baseline", 2, false, 12}, {"YCbCr progressive", 2, true, 12},
                        {"RGB", 0, false, 12},           {"grey", 1, false, 0}};
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.JPEG_ColorSpace = c.colorSpace;
    p.JPEG_Progressive = c.progressive;
    p.JPEG_Quality = 95;
    bool ok = false;
    auto f = WriteJpeg(src, p, &ok);
    ASSERT_TRUE(ok) << c.name;
    auto d = ReadJpeg(f, true);
    ASSERT_TRUE(d->ok) << c.name;
    EXPECT_EQ(d->rows, 24);
    EXPECT_EQ(d->params.JPEG_Progressive, c.progressive) << c.name;
    EXPECT_EQ(d->params.JPEG_ColorSpace, c.colorSpace) << c.name;
    EXPECT_EQ(d->params.ImageCount, 1);
    if (c.colorSpace == 1) {
      EXPECT_EQ(d->bitmap.GetPixelFormat(), rv8g);
      EXPECT_EQ(d->params.SamplesPerPixel, 1);
    } else {
      EXPECT_LE(MaxDifference(src, d->bitmap), c.tolerance) << c.name;
    }
  }
}

TEST(Jpeg, CMYKWrittenWithAdobeMarker) {
  TRVBitmap src;
  FillJpegSmooth(src, 16, 16);
  TIOParamsVals p;
  p.JPEG_ColorSpace = 3;
  p.JPEG_Quality = 95;
  auto f = WriteJpeg(src, p);
  ASSERT_NE(FindJpegMarker(f, 0xEE), 0u);
  auto d = ReadJpeg(f);
  ASSERT_TRUE(d->ok);
  EXPECT_EQ(d->params.SamplesPerPixel, 4);
  EXPECT_EQ(d->params.JPEG_ColorSpace, 3);
  EXPECT_LE(MaxDifference(src, d->bitmap), 16);
  auto n = ReadJpeg(f, true);
  EXPECT_EQ(n->bitmap.GetPixelFormat(), rvCMYK);
}

// Raw YCbCr samples come from YCbCr files only: grey, RGB and CMYK files decode as without
// the request (their samples once went unconverted into rows laid out for three bytes).
TEST(Jpeg, RawYCbCrTouchesOnlyYCbCrFiles) {
  TRVBitmap src;
  FillJpegSmooth(src, 16, 8);
  auto read = [](const std::vector<uint8_t>& f, bool raw, TRVBitmap& out) {
    auto s = StreamOf(f);
    TRVProgressRec progress;
    TIOParamsVals p;
    ReadJpegStream(*s, nullptr, out, false, -1, false, false, false, false, raw, false, progress, p);
    return !progress.IsAborting();
  };
  for (uint8_t colorSpace : {0, 1, 2, 3}) {
    TIOParamsVals p;
    p.JPEG_ColorSpace = colorSpace;
    p.JPEG_Quality = 90;
    const auto f = WriteJpeg(src, p);
    TRVBitmap plain, raw;
    ASSERT_TRUE(read(f, false, plain)) << int(colorSpace);
    ASSERT_TRUE(read(f, true, raw)) << int(colorSpace);
    ASSERT_EQ(raw.GetPixelFormat(), rv24RGB) << int(colorSpace);
    EXPECT_EQ(MaxDifference(plain, raw) == 0, colorSpace != 2) << int(colorSpace);
  }
}

TEST(Jpeg, StartOfImageSearchAndStreamPosition) {
  TRVBitmap src;
  FillJpegSmooth(src, 8, 8);
  TIOParamsVals p;
  const auto f = WriteJpeg(src, p);
  std::vector<uint8_t> junk20(20, 0x11);
  Append(junk20, f);
  EXPECT_TRUE(ReadJpeg(junk20)->ok);
  std::vector<uint8_t> junk150(150, 0x11);
  Append(junk150, f);
  EXPECT_FALSE(ReadJpeg(junk150)->ok);
  auto s = StreamOf(junk20);
  EXPECT_EQ(FindJpegSOI(*s, true), 20);
  EXPECT_EQ(FindJpegSOI(*s, false), -1);
  EXPECT_EQ(s->GetPosition(), 0);
  s->SetPosition(20);
  EXPECT_EQ(FindJpegSOI(*s, false), 0);
  EXPECT_EQ(GetJpegStreamLength(*s), int64_t(f.size()));
  EXPECT_EQ(s->GetPosition(), 20);
}

TEST(Jpeg, ResolutionFromTheDensity) {
  TRVBitmap src;
  FillJpegSmooth(src, 8, 8);
  TIOParamsVals p;
  p.SetDpiX(300);
  p.SetDpiY(300);
  auto f = WriteJpeg(src, p);
  ASSERT_EQ(std::memcmp(&f[6], "JFIF", 4), 0);
  EXPECT_EQ(ReadJpeg(f)->params.DpiX, 300);
  f[13] = 2;  // dots per centimetre
  f[14] = 0;
  f[15] = 118;
  f[16] = 0;
  f[17] = 118;
  auto d = ReadJpeg(f);
  EXPECT_EQ(d->params.DpiX, 299);
  EXPECT_EQ(d->params.DpiY, 299);
}

TEST(Jpeg, ScalingAutomaticAndFixed) {
  TRVBitmap src;
  FillJpegSmooth(src, 64, 48);
  TIOParamsVals p;
  auto f = WriteJpeg(src, p);
  // Header only of a file that claims 4000 x 3000.
  const size_t sof = FindJpegMarker(f, 0xC0);
  ASSERT_NE(sof, 0u);
  auto big = f;
  big[sof + 5] = 3000 >> 8;
  big[sof + 6] = 3000 & 0xFF;
  big[sof + 7] = 4000 >> 8;
  big[sof + 8] = 4000 & 0xFF;
  TIOParamsVals wish;
  wish.JPEG_Scale = 0;
  wish.Width = 900;
  wish.Height = 700;
  auto d = ReadJpeg(big, false, 0, true, &wish);
  EXPECT_TRUE(d->ok);
  EXPECT_EQ(wish.JPEG_ScaleUsed, 4);
  EXPECT_EQ(wish.StoredWidth, 4000);
  TIOParamsVals half;
  half.JPEG_Scale = 2;
  auto h = ReadJpeg(f, false, 0, false, &half);
  ASSERT_TRUE(h->ok);
  EXPECT_EQ(h->bitmap.GetWidth(), 32);
  EXPECT_EQ(half.Width, 32);
  EXPECT_EQ(half.StoredWidth, 64);
}

// A caller that needs no more than a smaller picture asks for it through DecodeAtLeastWidth x
// Height: the picture is decoded at the most reduced of libjpeg's scales (1/2, 1/4, 1/8, sides
// rounded up) that still gives at least that size, and no pixel more (counted by the page records,
// apart from the bitmap). An explicit JPEG_Scale and a request of one side only keep their own.
TEST(Jpeg, ADecodeAtLeastRequestDecodesTheSmallestScaleThatHoldsIt) {
  TRVBitmap src;
  FillJpegSmooth(src, 203, 97);
  TIOParamsVals p;
  const auto f = WriteJpeg(src, p);
  const struct {
    int32_t needW, needH;
    uint8_t scale;
    int32_t denom, w, h;
  } cases[] = {
      {0, 0, 1, 1, 203, 97},      {26, 13, 1, 8, 26, 13},     {27, 13, 1, 4, 51, 25},
      {26, 14, 1, 4, 51, 25},     {51, 25, 1, 4, 51, 25},     {52, 25, 1, 2, 102, 49},
      {102, 49, 1, 2, 102, 49},   {103, 49, 1, 1, 203, 97},   {500, 500, 1, 1, 203, 97},
      {10, 0, 1, 1, 203, 97},     {0, 10, 1, 1, 203, 97},     {26, 13, 2, 2, 102, 49},
      {1, 1, 1, 8, 26, 13},
  };
  TRVBitmap whole;
  for (const auto& c : cases) {
    SCOPED_TRACE("at least " + std::to_string(c.needW) + " x " + std::to_string(c.needH) + ", JPEG_Scale " +
                 std::to_string(c.scale));
    TIOParamsVals ask;
    ask.DecodeAtLeastWidth = c.needW;
    ask.DecodeAtLeastHeight = c.needH;
    ask.JPEG_Scale = c.scale;
    const int64_t given = codecs::testing::PixelsGiven;
    auto d = ReadJpeg(f, false, 0, false, &ask);
    ASSERT_TRUE(d->ok);
    EXPECT_EQ(codecs::testing::PixelsGiven - given, int64_t(c.w) * c.h) << "pixels decoded";
    EXPECT_EQ(ask.JPEG_ScaleUsed, c.denom);
    EXPECT_EQ(d->bitmap.GetWidth(), c.w);
    EXPECT_EQ(d->bitmap.GetHeight(), c.h);
    EXPECT_EQ(ask.Width, c.w);
    EXPECT_EQ(ask.Height, c.h);
    EXPECT_EQ(ask.StoredWidth, 203);
    EXPECT_EQ(ask.StoredHeight, 97);
    // The reduced picture is the whole one seen from afar: each pixel near the mean of its block.
    if (c.denom == 8) {
      auto full = ReadJpeg(f);
      for (int y = 0; y + 1 < c.h; y += 5)
        for (int x = 0; x + 1 < c.w; x += 5)
          for (int k = 0; k < 3; ++k) {
            int sum = 0;
            for (int j = 0; j < 8; ++j)
              for (int i = 0; i < 8; ++i) sum += full->bitmap.GetScanLine(8 * y + j)[3 * (8 * x + i) + k];
            EXPECT_NEAR(d->bitmap.GetScanLine(y)[3 * x + k], sum / 64.0, 3.0) << x << ", " << y;
          }
    }
  }
}

std::vector<uint8_t> ICCChunk(uint8_t seq, uint8_t count, const std::vector<uint8_t>& part) {
  std::vector<uint8_t> c = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, seq, count};
  Append(c, part);
  return c;
}

std::vector<uint8_t> SRGBBytes() {
  cmsHPROFILE p = cmsCreate_sRGBProfile();
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> out(n);
  cmsSaveProfileToMem(p, out.data(), &n);
  cmsCloseProfile(p);
  return out;
}

TEST(Jpeg, MarkersAndICCChunksRoundTrip) {
  TRVBitmap src;
  FillJpegSmooth(src, 8, 8);
  const auto icc = SRGBBytes();
  const size_t third = icc.size() / 3;
  const std::vector<uint8_t> a(icc.begin(), icc.begin() + long(third)), b(icc.begin() + long(third), icc.begin() + long(2 * third)),
      c(icc.begin() + long(2 * third), icc.end());
  TIOParamsVals p;
  const std::string xmp = std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>hello</x:xmpmeta>";
  const std::string exif = std::string("Exif\0\0", 6) + "II*\0";
  p.JPEG_MarkerList.AddMarker(0xE1, xmp.data(), int32_t(xmp.size()));
  p.JPEG_MarkerList.AddMarker(0xFE, "a comment", 9);
  auto c3 = ICCChunk(3, 3, c), c1 = ICCChunk(1, 3, a), c2 = ICCChunk(2, 3, b), bad0 = ICCChunk(0, 3, a),
       bad9 = ICCChunk(9, 3, a);
  for (auto* m : {&c3, &bad0, &c1, &bad9, &c2}) p.JPEG_MarkerList.AddMarker(0xE2, m->data(), int32_t(m->size()));
  p.JPEG_MarkerList.AddMarker(0xE1, exif.data(), int32_t(exif.size()));
  p.JPEG_MarkerList.AddMarker(0xEE, "Adobe", 5);
  auto f = WriteJpeg(src, p);
  auto m = Markers(f);
  ASSERT_GE(m.size(), 9u);
  EXPECT_EQ(m[0].first, 0xE0);  // JFIF from the library
  EXPECT_EQ(m[1].first, 0xE1);
  EXPECT_TRUE(IsEXIFMarker(m[1].second.data(), int32_t(m[1].second.size())));
  EXPECT_EQ(m[2].first, 0xE1);
  std::vector<int> seqs;
  for (auto& mk : m)
    if (mk.first == 0xE2) seqs.push_back(mk.second[12]);
  EXPECT_EQ(seqs, (std::vector<int>{0, 1, 2, 3, 9}));
  for (auto& mk : m) EXPECT_NE(mk.first, 0xEE) << "APP14 is the library's own";

  // Reading joins the chunks by number, ignoring the ones that fit nowhere, and keeps the markers.
  TIOParamsVals q;
  auto d = ReadJpeg(f, false, 0, false, &q);
  ASSERT_TRUE(d->ok);
  ASSERT_TRUE(q.HasInputICCProfile());
  EXPECT_EQ(q.GetInputICCProfile().Raw(), icc);
  EXPECT_TRUE(q.GetInputICCProfile().IsValid());
  EXPECT_EQ(q.XMP_Info, "<x:xmpmeta>hello</x:xmpmeta>");
  EXPECT_EQ(q.JPEG_MarkerList.IndexOf(0xE0), -1);
  EXPECT_NE(q.JPEG_MarkerList.IndexOf(0xFE), -1);
  // Saving again writes them back without a second JFIF header.
  auto again = Markers(WriteJpeg(d->bitmap, q));
  EXPECT_EQ(std::count_if(again.begin(), again.end(), [](auto& mk) { return mk.first == 0xE0; }), 1);
}

TEST(Jpeg, ColourManagedRowsAndDroppedMarkers) {
  TRVBitmap src;
  FillJpegSmooth(src, 8, 8);
  const auto icc = SRGBBytes();
  TIOParamsVals p;
  auto chunk = ICCChunk(1, 1, icc);
  p.JPEG_MarkerList.AddMarker(0xE2, chunk.data(), int32_t(chunk.size()));
  p.JPEG_Quality = 95;
  auto f = WriteJpeg(src, p);
  ColorManagementOn = true;
  TIOParamsVals q;
  auto d = ReadJpeg(f, false, 0, false, &q);
  ColorManagementOn = false;
  ASSERT_TRUE(d->ok);
  EXPECT_LE(MaxDifference(src, d->bitmap), 20);
  EXPECT_TRUE(q.GetInputICCProfile().Applied());
  EXPECT_EQ(q.JPEG_MarkerList.IndexOf(0xE2), -1);
}

// A stream that ends before the picture's data fails, baseline or progressive, cut inside a scan
// or between scans; the rows read may stay. A file that lacks no more than its end marker, or
// that has bytes after it, is whole and loads.
TEST(Jpeg, FilesCutShortFailAndWholeOnesLoad) {
  TRVBitmap src;
  FillJpegSmooth(src, 64, 64);
  for (const bool progressive : {false, true}) {
    TIOParamsVals p;
    p.JPEG_Quality = 100;
    p.JPEG_Progressive = progressive;
    const auto f = WriteJpeg(src, p);
    // Where each scan begins.
    std::vector<size_t> scans;
    for (size_t i = 2; i + 1 < f.size(); ++i)
      if (f[i] == 0xFF && f[i + 1] == 0xDA) scans.push_back(i);
    ASSERT_EQ(scans.size() > 1, progressive);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(f.begin(), f.begin() + long(n)); };
    std::vector<uint8_t> trailing = f;
    trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
    struct Case {
      const char* name;
      std::vector<uint8_t> data;
      bool ok;
    };
    const Case cases[] = {
        {"whole", f, true},
        {"without its end marker", cut(f.size() - 2), true},
        {"with bytes after its end marker", trailing, true},
        {"cut in the last scan", cut(f.size() * 2 / 3), false},
        {"cut in the first scan", cut(scans[0] + 40), false},
        {"cut before the second scan", cut(scans.size() > 1 ? scans[1] : f.size() / 2), false},
        {"cut before the last scan", cut(scans.size() > 1 ? scans.back() : f.size() - 40), false},
    };
    auto whole = ReadJpeg(f);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (progressive ? ", progressive" : ", baseline"));
      auto d = ReadJpeg(c.data);
      EXPECT_EQ(d->ok, c.ok);
      ASSERT_EQ(d->bitmap.GetHeight(), 64);
      if (c.ok) {
        EXPECT_EQ(MaxDifference(whole->bitmap, d->bitmap), 0);
      }
    }
  }
}

// A picture of `w` x `h` pixels of `components` samples in `space`, coded by libjpeg at its
// defaults as `setup` changes them; `fill` makes each row before it is written.
std::vector<uint8_t> LibjpegStream(int w, int h, int components, J_COLOR_SPACE space,
                                   const std::function<void(jpeg_compress_struct&)>& setup,
                                   const std::function<void(int y, JSAMPROW row)>& fill) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  setup(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> samples(size_t(w) * size_t(components));
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = samples.data();
    fill(int(c.next_scanline), row);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// A picture of mixed patterns, as a PPM file for the field's JPEG tools to code.
void WritePatternPpm(const std::string& path, int w, int h) {
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> ppm(head.begin(), head.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ppm.insert(ppm.end(), {uint8_t((x * 5 + y * 3) % 256), uint8_t((x * y) % 200 + 30), uint8_t((x ^ y) * 4)});
  WriteFileBytes(path, ppm);
}

// The picture coded arithmetically by libjpeg (which our writer never does), sequential or
// progressive.
std::vector<uint8_t> ArithmeticJpeg(TRVBitmap& src, bool progressive) {
  return LibjpegStream(
      src.GetWidth(), src.GetHeight(), 3, JCS_EXT_BGR,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 95, TRUE);
        if (progressive) jpeg_simple_progression(&c);
        c.arith_code = TRUE;
      },
      [&](int y, JSAMPROW row) {
        std::memcpy(row, src.GetScanLine(y), size_t(src.GetWidth()) * 3);
      });
}

// An arithmetic-coded stream warns of nothing when its data end: its source tells that they
// ran dry inside a scan, and a stream cut there fails as every other does, wherever the cut
// falls. Whole streams, with bytes after them or not, load.
TEST(Jpeg, ArithmeticCodedFilesCutShortFail) {
  TRVBitmap src;
  FillJpegSmooth(src, 96, 80);
  for (const bool progressive : {false, true}) {
    const std::vector<uint8_t> f = ArithmeticJpeg(src, progressive);
    ASSERT_NE(FindJpegMarker(f, uint8_t(progressive ? 0xCA : 0xC9)), 0u) << "no arithmetic start of frame";
    auto whole = ReadJpeg(f);
    ASSERT_TRUE(whole->ok);
    EXPECT_LE(MaxDifference(src, whole->bitmap), 12);
    std::vector<uint8_t> trailing = f;
    trailing.insert(trailing.end(), {0x12, 0x34, 0xFF, 0x00, 0x56});
    auto after = ReadJpeg(trailing);
    EXPECT_TRUE(after->ok);
    EXPECT_EQ(MaxDifference(whole->bitmap, after->bitmap), 0);
    for (const int percent : {25, 50, 75, 95}) {
      const std::vector<uint8_t> cut(f.begin(), f.begin() + long(f.size() * size_t(percent) / 100));
      auto d = ReadJpeg(cut);
      EXPECT_FALSE(d->ok) << (progressive ? "progressive" : "sequential") << " cut at " << percent << " %";
    }
  }
}

// The coded data of a JPEG file's scans, restart markers included, one after another.
std::vector<uint8_t> ScanBytes(const std::vector<uint8_t>& f) {
  std::vector<uint8_t> out;
  int scan = -1;
  for (const CodedSegment& s : CodedSegments(f, true)) {
    if (s.scan != scan) out.insert(out.end(), {0xFF, 0xDA});  // (where each scan begins)
    scan = s.scan;
    out.insert(out.end(), f.begin() + long(s.start), f.begin() + long(s.end + 2));
  }
  return out;
}

// Whether file `f` is the file `coded` with zero bytes after segments' data: each of its segments
// is the other's segment, followed by none but zero bytes.
bool CodedWithZerosAfter(const std::vector<uint8_t>& f, const std::vector<uint8_t>& coded) {
  const auto a = CodedSegments(f, true), b = CodedSegments(coded, true);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const size_t n = b[i].end - b[i].start;
    if (a[i].end - a[i].start < n || !std::equal(coded.begin() + long(b[i].start), coded.begin() + long(b[i].end),
                                                 f.begin() + long(a[i].start)))
      return false;
    if (std::any_of(f.begin() + long(a[i].start + n), f.begin() + long(a[i].end), [](uint8_t x) { return x != 0; }))
      return false;
  }
  return true;
}

// Writes a.jpg in `dir` with the command `made`: from in.ppm, or (`twin`) from cjpeg's baseline
// file of in.ppm, written first as base.jpg.
::testing::AssertionResult MakeJpegFile(const TempDir& dir, const std::string& made, bool twin) {
  const std::string base = "cjpeg -outfile " + dir.File("base.jpg") + " " + dir.File("in.ppm");
  if (twin && !RunCommand(base)) return ::testing::AssertionFailure() << base << " failed";
  const std::string command = made + " -outfile " + dir.File("a.jpg") + " " + dir.File(twin ? "base.jpg" : "in.ppm");
  if (!RunCommand(command)) return ::testing::AssertionFailure() << command << " failed";
  return ::testing::AssertionSuccess();
}

// An arithmetic decoder that meets a marker before its blocks are done reads on with zero bytes,
// and libjpeg tells of nothing: a scan cut and given its end marker, or a restart interval that
// lost its last bytes, decodes blocks the file does not hold. Files cjpeg codes arithmetically
// (sequential, progressive, restart intervals of a row of blocks and of 4 units), cut at a third,
// two thirds and nine tenths of a segment with the end marker put after, and with the last half,
// or the last 16 or 8 bytes, of a restart interval's data taken out: each one djpeg decodes to
// other pixels than the whole file's fails, cut short or damaged, whatever size the source's
// reads have, unless it is a whole file of other blocks: its scans' bytes, restart markers and
// all, are those jpegtran writes when it codes the blocks libjpeg decodes from it again in the
// same coding (the decisions decoded from the zeros past a segment's bytes code back into those
// very bytes), which no decoder tells from a file an encoder wrote. Such a file loads with
// djpeg's pixels. The whole files load with djpeg's pixels. Before, every damaged one loaded as
// success (the decoder's zeros were taken for the zero bytes an encoder leaves out); then, a
// count of zero bytes refused some of the valid ones too, and let others that a decoder can tell
// load.
TEST(JpegTools, ArithmeticScansThatStopEarlyFail) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/cjpeg") && std::filesystem::exists("/usr/bin/djpeg"))
      << "cjpeg and djpeg are not installed (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 120, h = 88;
  WritePatternPpm(dir.File("in.ppm"), w, h);
  int madeUp = 0, silent = 0, refused = 0, valid = 0;
  for (const char* options : {"", "-progressive", "-restart 1", "-restart 4B", "-progressive -restart 1"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(RunCommand(std::string("cjpeg -arithmetic ") + options + " -outfile " + dir.File("a.jpg") +
                           " " + dir.File("in.ppm")));
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File("a.jpg"));
    const DjpegPicture reference = Djpeg(dir, whole);
    ASSERT_EQ(reference.rgb.size(), size_t(w * h * 3));
    for (const int64_t most : {int64_t(1) << 30, int64_t(7), int64_t(3)}) {
      const ReadingOf r = ReadInPieces(whole, most);
      EXPECT_EQ(r.end, codecs::TPageEnd::Whole) << "whole, reads of " << most;
      EXPECT_TRUE(r.rgb == reference.rgb) << "whole, reads of " << most;
    }
    const auto segments = CodedSegments(whole);
    ASSERT_FALSE(segments.empty());
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    for (const size_t s : {size_t(0), segments.size() / 2, segments.size() - 1}) {
      const auto [start, end, scan, refines] = segments[s];
      for (const int tenths : {3, 6, 9}) {
        std::vector<uint8_t> ended(whole.begin(),
                                   whole.begin() + long(start + (end - start) * size_t(tenths) / 10));
        ended.insert(ended.end(), {0xFF, 0xD9});
        damaged.emplace_back("segment " + std::to_string(s) + " ended at " + std::to_string(tenths) + " tenths",
                             ended);
      }
      if (whole[end + 1] >= 0xD0 && whole[end + 1] <= 0xD7 && end - start >= 40)
        for (const size_t kept : {(start + end) / 2, end - 16, end - 8}) {
          std::vector<uint8_t> lost = whole;
          lost.erase(lost.begin() + long(kept), lost.begin() + long(end));
          damaged.emplace_back("restart interval " + std::to_string(s) + " without its last " +
                                   std::to_string(end - kept) + " bytes",
                               lost);
        }
    }
    for (const auto& [what, bytes] : damaged) {
      SCOPED_TRACE(what);
      const DjpegPicture theirs = Djpeg(dir, bytes);
      if (theirs.rgb == reference.rgb) continue;
      ++madeUp;
      if (theirs.said.find("Corrupt") == std::string::npos) ++silent;
      bool loaded = false;
      for (const int64_t most : {int64_t(1) << 30, int64_t(3)}) {
        const ReadingOf r = ReadInPieces(bytes, most);
        if (r.end != codecs::TPageEnd::Whole) continue;
        loaded = true;
        EXPECT_TRUE(r.rgb == theirs.rgb) << "other pixels than djpeg's, reads of " << most;
      }
      if (!loaded) {
        ++refused;
        continue;
      }
      ++valid;
      // Loaded: a file of other blocks, which jpegtran writes byte for byte, and libjpeg says
      // nothing of.
      WriteFileBytes(dir.File("damaged.jpg"), bytes);
      ASSERT_TRUE(RunCommand(std::string("jpegtran -arithmetic ") + options + " -outfile " + dir.File("again.jpg") +
                             " " + dir.File("damaged.jpg")));
      const std::vector<uint8_t> again = ReadFileBytes(dir.File("again.jpg"));
      EXPECT_TRUE(ScanBytes(again) == ScanBytes(bytes))
          << "loaded as success, and its scans are not what an encoder writes for its blocks ("
          << ScanBytes(bytes).size() << " bytes of scans, jpegtran's " << ScanBytes(again).size()
          << "); djpeg said: " << theirs.said;
      EXPECT_EQ(theirs.said, "");
    }
  }
  std::printf("damaged arithmetic files %d (libjpeg silent on %d): refused %d, whole files of other blocks %d\n",
              madeUp, silent, refused, valid);
  // Most of them libjpeg tells nothing of.
  EXPECT_GE(madeUp, 40);
  EXPECT_GE(silent, 20);
}

// The walk over arithmetic-coded segments decodes every segment of the files cjpeg and jpegtran
// write (sequential and progressive, restart intervals of units and of rows, grey, colour,
// subsampled or not; a picture of a smooth part, edges and noise, sides not a multiple of a
// block) to its end, and the decisions it decoded, coded again with the encoder's flush, are the
// segment's bytes to the byte, up to its marker: the decoder, its estimates and its bins are
// libjpeg's, and the comparison that judges damaged segments holds for every whole one.
TEST(JpegTools, ArithmeticSegmentsDecodeWholeAndCodeBackToTheirBytes) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/cjpeg") && std::filesystem::exists("/usr/bin/jpegtran"))
      << "cjpeg or jpegtran is not installed (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 133, h = 77;
  std::vector<uint8_t> ppm;
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  ppm.assign(head.begin(), head.end());
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = int(noise >> 24) % 64;
      const int v = x < w / 3 ? x * 2 + y : (x < 2 * w / 3 ? ((x / 5 + y / 7) % 2 ? 30 : 220) : 100 + n);
      ppm.insert(ppm.end(), {uint8_t(v), uint8_t(255 - v), uint8_t((v + x) / 2)});
    }
  WriteFileBytes(dir.File("in.ppm"), ppm);
  const std::vector<std::string> makers = {
      "cjpeg -arithmetic",
      "cjpeg -arithmetic -progressive",
      "cjpeg -arithmetic -restart 1",
      "cjpeg -arithmetic -restart 3B",
      "cjpeg -arithmetic -progressive -restart 1",
      "cjpeg -arithmetic -progressive -restart 2B",
      "cjpeg -arithmetic -grayscale",
      "cjpeg -arithmetic -progressive -grayscale -restart 1",
      "cjpeg -arithmetic -sample 1x1 -quality 100",
      "cjpeg -arithmetic -progressive -sample 2x1 -quality 30",
      "cjpeg -arithmetic -sample 1x2 -restart 1",
  };
  int files = 0;
  size_t segmentsChecked = 0;
  for (size_t m = 0; m < makers.size() + 2; ++m) {
    // Last, jpegtran's arithmetic twins (sequential, progressive) of a baseline file.
    const std::string made = m < makers.size() ? makers[m]
                                               : (m == makers.size() ? "jpegtran -arithmetic"
                                                                     : "jpegtran -arithmetic -progressive");
    SCOPED_TRACE(made);
    ASSERT_TRUE(MakeJpegFile(dir, made, m >= makers.size()));
    const std::vector<uint8_t> file = ReadFileBytes(dir.File("a.jpg"));
    const auto coded = CodedSegments(file, true);
    auto stream = StreamOf(file);
    const codecs::TArithmeticScanEnds ends = codecs::ArithmeticScanEnds(*stream, int64_t(1) << 20);
    ASSERT_TRUE(ends.followed);
    for (size_t s = 0; s < ends.segments.size(); ++s) {
      const codecs::TArithmeticSegmentEnd& e = ends.segments[s];
      EXPECT_TRUE(e.whole && e.encodedEnd == e.markerAt && s < coded.size() && e.markerAt == int64_t(coded[s].end))
          << "segment " << s << " of " << coded.size() << " ends at " << e.markerAt << ", coded back up to "
          << e.encodedEnd << ", its data to " << e.dataEnd << " and " << e.zerosRead << " zero bytes of the decoder's";
    }
    ASSERT_EQ(ends.segments.size(), coded.size());
    EXPECT_GT(ends.decisions, int64_t(w) * h / 64);
    for (size_t s = 0; s < coded.size(); ++s) {
      const codecs::TArithmeticSegmentEnd& e = ends.segments[s];
      EXPECT_EQ(e.markerAt, int64_t(coded[s].end)) << "segment " << s;
      EXPECT_TRUE(e.whole) << "segment " << s << " of scan " << coded[s].scan;
      EXPECT_EQ(e.encodedEnd, e.markerAt) << "segment " << s << " of scan " << coded[s].scan << " ("
                                          << coded[s].end - coded[s].start << " bytes) coded back otherwise";
      ++segmentsChecked;
    }
    ++files;
  }
  std::printf("arithmetic files %d, segments coded back to their bytes %zu\n", files, segmentsChecked);
  EXPECT_EQ(files, 13);
}

// Regular patterns (diagonal hatches, checkerboards, fine stripes; grey and colour) in every
// coding cjpeg and jpegtran write: baseline, progressive, Huffman or arithmetic, with restart
// intervals or without. Each one loads whole with djpeg's pixels, which decodes them without a
// word. Before, most arithmetic progressive hatches failed as damaged: the refinement scans of a
// regular picture leave whole runs of zero bytes out, more than a count of zero bytes allowed.
TEST(JpegTools, PatternsInEveryCodingLoadAsDjpegDecodesThem) {
  ASSERT_TRUE(JpegToolsInstalled());
  TempDir dir;
  const int w = 200, h = 136;
  const std::vector<std::pair<std::string, std::function<int(int, int)>>> patterns = {
      {"hatch", [](int x, int y) { return (x + y) % 8 < 2 ? 0 : 255; }},
      {"fine hatch", [](int x, int y) { return (x + y) % 4 == 0 ? 0 : 255; }},
      {"back hatch", [](int x, int y) { return (x - y + 800) % 6 < 3 ? 20 : 230; }},
      {"checkerboard", [](int x, int y) { return (x / 8 + y / 8) % 2 ? 0 : 255; }},
      {"pixel checkerboard", [](int x, int y) { return (x + y) % 2 ? 0 : 255; }},
      {"stripes", [](int x, int) { return x % 2 ? 0 : 255; }},
      {"row stripes", [](int, int y) { return y / 2 % 2 ? 30 : 220; }},
  };
  const std::vector<std::string> codings = {"",
                                            "-progressive",
                                            "-restart 1",
                                            "-arithmetic",
                                            "-arithmetic -progressive",
                                            "-arithmetic -restart 1",
                                            "-arithmetic -restart 3B",
                                            "-arithmetic -progressive -restart 1"};
  int files = 0;
  for (const auto& [name, f] : patterns)
    for (const bool colour : {false, true}) {
      std::vector<uint8_t> pnm;
      const std::string head = std::string(colour ? "P6\n" : "P5\n") + std::to_string(w) + " " +
                               std::to_string(h) + "\n255\n";
      pnm.assign(head.begin(), head.end());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const int v = f(x, y);
          if (colour)
            pnm.insert(pnm.end(), {uint8_t(v), uint8_t(255 - v), uint8_t(v / 2 + 40)});
          else
            pnm.push_back(uint8_t(v));
        }
      WriteFileBytes(dir.File("in.pnm"), pnm);
      std::vector<std::string> made;
      for (const std::string& coding : codings) {
        made.push_back("cjpeg " + coding);
        ASSERT_TRUE(RunCommand("cjpeg " + coding + " -outfile " + dir.File(std::to_string(made.size()) + ".jpg") +
                               " " + dir.File("in.pnm")));
      }
      // jpegtran's arithmetic progressive twin of the baseline file.
      made.push_back("jpegtran -arithmetic -progressive");
      ASSERT_TRUE(RunCommand("jpegtran -arithmetic -progressive -outfile " +
                             dir.File(std::to_string(made.size()) + ".jpg") + " " + dir.File("1.jpg")));
      for (size_t i = 0; i < made.size(); ++i) {
        SCOPED_TRACE(name + (colour ? " in colour, " : " in grey, ") + made[i]);
        const std::vector<uint8_t> file = ReadFileBytes(dir.File(std::to_string(i + 1) + ".jpg"));
        const DjpegPicture theirs = Djpeg(dir, file);
        ASSERT_EQ(theirs.rgb.size(), size_t(w * h * 3));
        ASSERT_EQ(theirs.said, "") << "djpeg warns of the file";
        const ReadingOf ours = ReadInPieces(file, int64_t(1) << 30);
        EXPECT_EQ(ours.end, codecs::TPageEnd::Whole) << "refused";
        EXPECT_TRUE(ours.rgb == theirs.rgb) << "other pixels than djpeg's";
        ++files;
      }
    }
  EXPECT_EQ(files, 7 * 2 * 9);
}

// Stray bytes between two marker segments after the first scan (after the tables before a later
// scan), which djpeg skips with a warning and Pillow loads past, are in no scan's data: the
// picture loads whole with the pixels of the file without them, through reads of any size.
// Before, it failed as damaged.
TEST(JpegTools, StrayBytesBetweenSegmentsLoad) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/cjpeg") && std::filesystem::exists("/usr/bin/djpeg"))
      << "cjpeg and djpeg are not installed (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 120, h = 88;
  WritePatternPpm(dir.File("in.ppm"), w, h);
  const std::vector<uint8_t> stray = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  int placed = 0;
  for (const char* options : {"-progressive", "-progressive -optimize", "-progressive -restart 1"}) {
    SCOPED_TRACE(options);
    ASSERT_TRUE(RunCommand(std::string("cjpeg ") + options + " -outfile " + dir.File("p.jpg") + " " +
                           dir.File("in.ppm")));
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File("p.jpg"));
    const ReadingOf reference = ReadInPieces(whole, int64_t(1) << 30);
    ASSERT_EQ(reference.end, codecs::TPageEnd::Whole);
    // The ends of the marker segments after the first scan that another marker follows.
    std::vector<size_t> ends;
    bool scanned = false;
    for (size_t at = 2; at + 4 <= whole.size() && whole[at] == 0xFF;) {
      const uint8_t code = whole[at + 1];
      if (code == 0xD9) break;
      size_t end = at + 2 + (size_t(whole[at + 2]) << 8 | whole[at + 3]);
      if (code == 0xDA) {
        scanned = true;
        while (end + 1 < whole.size() && !(whole[end] == 0xFF && whole[end + 1] != 0 &&
                                           (whole[end + 1] < 0xD0 || whole[end + 1] > 0xD7)))
          ++end;
      } else if (scanned && end < whole.size() && whole[end] == 0xFF) {
        ends.push_back(end);
      }
      at = end;
    }
    ASSERT_FALSE(ends.empty());
    for (const size_t end : {ends.front(), ends[ends.size() / 2], ends.back()}) {
      std::vector<uint8_t> f = whole;
      f.insert(f.begin() + long(end), stray.begin(), stray.end());
      const DjpegPicture theirs = Djpeg(dir, f);
      EXPECT_NE(theirs.said.find("extraneous bytes"), std::string::npos) << "djpeg says: " << theirs.said;
      for (const int64_t most : {int64_t(1) << 30, int64_t(5)}) {
        const ReadingOf ours = ReadInPieces(f, most);
        EXPECT_EQ(ours.end, codecs::TPageEnd::Whole) << "stray bytes at " << end << ", reads of " << most;
        EXPECT_TRUE(ours.rgb == reference.rgb) << "stray bytes at " << end;
      }
      ++placed;
    }
  }
  EXPECT_EQ(placed, 9);
}

// Files cjpeg and jpegtran write in Huffman coding (baseline, progressive, optimized tables,
// subsampled or not, grey, restart intervals), each with stray bytes put after one scan's coded
// data (before the marker that follows: the next scan's tables, or the end of the image), and
// each with a single byte of a scan's coded data changed. Stray bytes libjpeg tells of fail as
// damaged, through reads of any size: bytes after a scan's data are as often the rest of a scan
// whose decoder lost its way on a damaged byte and finished its blocks early at a padded byte,
// and no decoder tells the two apart. (A few bytes libjpeg's decoder has read ahead when the
// scan's blocks are done it drops without a word, djpeg's reads as ours or not: such a file
// loads with the whole file's pixels.) Zero bytes before the end of the image, which some writers
// pad with, load with the whole file's pixels. Every file with a changed byte that djpeg warns
// of and decodes to other pixels than the whole file's fails. Before, stray bytes after a scan
// that decoded whole to a padded byte loaded, and so did such changed files: one whose scan
// ended early that way loaded as success with other pixels.
TEST(JpegTools, StrayBytesAfterAScansDataAndChangedBytesFail) {
  ASSERT_TRUE(JpegToolsInstalled());
  TempDir dir;
  const int w = 120, h = 88;
  WritePatternPpm(dir.File("in.ppm"), w, h);
  const std::vector<std::string> makers = {
      "cjpeg",
      "cjpeg -optimize -sample 1x1",
      "cjpeg -grayscale",
      "cjpeg -restart 1",
      "cjpeg -restart 5B -sample 2x1",
      "cjpeg -progressive",
      "cjpeg -progressive -optimize",
      "cjpeg -progressive -restart 1",
      "cjpeg -progressive -grayscale",
  };
  const std::vector<std::vector<uint8_t>> strays = {
      {0x5A}, {0x12, 0x34, 0x56}, {0x00, 0x00, 0x00, 0x00}, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x00, 0x33, 0xFE}};
  int padded = 0, refused = 0, readAhead = 0, changedRefused = 0;
  for (size_t m = 0; m <= makers.size(); ++m) {
    // Last, jpegtran's progressive twin of the first.
    const std::string made = m < makers.size() ? makers[m] : "jpegtran -progressive";
    SCOPED_TRACE(made);
    if (m < makers.size())
      ASSERT_TRUE(RunCommand(made + " -outfile " + dir.File(std::to_string(m) + ".jpg") + " " + dir.File("in.ppm")));
    else
      ASSERT_TRUE(RunCommand(made + " -outfile " + dir.File(std::to_string(m) + ".jpg") + " " + dir.File("0.jpg")));
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File(std::to_string(m) + ".jpg"));
    const DjpegPicture reference = Djpeg(dir, whole);
    ASSERT_EQ(reference.said, "");
    const ReadingOf ours = ReadInPieces(whole, int64_t(1) << 30);
    ASSERT_EQ(ours.end, codecs::TPageEnd::Whole);
    ASSERT_TRUE(ours.rgb == reference.rgb);
    const auto segments = CodedSegments(whole);
    ASSERT_FALSE(segments.empty());
    for (size_t s = 0; s < segments.size(); ++s) {
      const auto [start, end, scan, refines] = segments[s];
      // The last segment of a scan: a marker other than a restart follows it.
      if (whole[end + 1] < 0xD0 || whole[end + 1] > 0xD7) {
        for (const auto& stray : strays) {
          SCOPED_TRACE(std::to_string(stray.size()) + " stray bytes after scan " + std::to_string(scan));
          std::vector<uint8_t> f = whole;
          f.insert(f.begin() + long(end), stray.begin(), stray.end());
          const ReadingOf r = ReadInPieces(f, int64_t(1) << 30);
          // Through reads of a few bytes, the same verdict.
          EXPECT_EQ(ReadInPieces(f, 3).end, r.end) << "another verdict through reads of 3 bytes";
          const bool padding =
              whole[end + 1] == 0xD9 && std::all_of(stray.begin(), stray.end(), [](uint8_t b) { return b == 0; });
          if (padding) {
            EXPECT_EQ(r.end, codecs::TPageEnd::Whole) << "zero bytes before the end of the image refused";
            EXPECT_TRUE(r.rgb == reference.rgb) << "other pixels than the whole file's";
            ++padded;
            continue;
          }
          if (r.end == codecs::TPageEnd::Whole) {
            EXPECT_EQ(r.warnings, 0) << "stray bytes after a scan's data loaded; libjpeg warned of them";
            EXPECT_TRUE(r.rgb == reference.rgb) << "other pixels than the whole file's";
            ++readAhead;
            continue;
          }
          EXPECT_NE(Djpeg(dir, f).said.find("extraneous bytes"), std::string::npos) << "djpeg silent on a refused file";
          ++refused;
        }
      }
      // Single bytes changed at places through a dozen of the segments (none made a marker's
      // 0xFF).
      if (end - start < 4 || s % std::max<size_t>(segments.size() / 12, 1) != 0) continue;
      for (const size_t at : {start + (end - start) / 3, end - 2, end - 1})
        for (const uint8_t change : {uint8_t(0x01), uint8_t(0x5A)}) {
          if (whole[at] == 0xFF || (whole[at] ^ change) == 0xFF || whole[at - 1] == 0xFF) continue;
          std::vector<uint8_t> f = whole;
          f[at] ^= change;
          const DjpegPicture theirs = Djpeg(dir, f);
          if (theirs.said.empty() || theirs.rgb == reference.rgb) continue;
          const ReadingOf r = ReadInPieces(f, int64_t(1) << 30);
          EXPECT_NE(r.end, codecs::TPageEnd::Whole) << "byte " << at << " xor " << int(change) << " in scan "
                                                    << scan << " loaded as success; djpeg said: " << theirs.said;
          ++changedRefused;
        }
    }
  }
  std::printf("stray bytes refused %d, dropped unread by libjpeg %d, zero bytes before the end loaded %d; changed "
              "files refused %d\n",
              refused, readAhead, padded, changedRefused);
  EXPECT_GE(refused, 60);
  // Each file's last scan ends before the end of the image.
  EXPECT_EQ(padded, 10);
  EXPECT_GE(changedRefused, 100);
}

// Files cjpeg and jpegtran code arithmetically (sequential, progressive, grey, restart
// intervals), each with stray bytes of several values and lengths put before the marker that
// ends a segment: the next scan's tables or header, the end of the image, or a restart marker.
// Bytes other than zero bytes fail as damaged, through reads of any size, whether libjpeg's
// decoder skipped them (djpeg warns) or took them (the decisions decoded with them may be those
// of the whole file or not): a segment whose last bytes were changed is as often the bytes an
// encoder writes for other decisions followed by such bytes, and no decoder tells the two apart.
// (Unless the segment with them is byte for byte what an encoder writes for the decisions
// decoded from it, the bytes taken by the decoder: a whole file of other blocks, which djpeg
// decodes without a word, and which loads with its pixels.)
// Zero bytes change no decision (the decoder reads zeros past a marker alike): before the end of
// the image they load with the whole file's pixels, as they do wherever djpeg says nothing of
// them (its decoder took them); where it warns, they may fail. Before, bytes after a segment
// that ended a scan loaded when the segment's bytes before them were what an encoder writes for
// the decisions decoded, whatever the whole file's were: files with other pixels loaded as
// success.
TEST(JpegTools, StrayBytesAfterArithmeticSegmentsFail) {
  ASSERT_TRUE(JpegToolsInstalled());
  TempDir dir;
  const int w = 120, h = 88;
  WritePatternPpm(dir.File("in.ppm"), w, h);
  // How cjpeg codes each file, and the options jpegtran codes it again with.
  const std::vector<std::pair<std::string, std::string>> makers = {
      {"cjpeg -arithmetic", ""},
      {"cjpeg -arithmetic -progressive", "-progressive"},
      {"cjpeg -arithmetic -restart 1", "-restart 1"},
      {"cjpeg -arithmetic -progressive -restart 1", "-progressive -restart 1"},
      {"cjpeg -arithmetic -progressive -grayscale", "-progressive"},
  };
  const std::vector<std::vector<uint8_t>> strays = {{0x5A},
                                                    {0x80},
                                                    {0x00, 0x00, 0x00},
                                                    {0x12, 0x34, 0x56},
                                                    {0xC0, 0x00},
                                                    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x00, 0x33, 0xFE}};
  int refused = 0, otherBlocks = 0, padded = 0, zerosTaken = 0, zerosSkipped = 0;
  for (size_t m = 0; m <= makers.size(); ++m) {
    // Last, jpegtran's arithmetic progressive twin of a baseline file.
    const std::string made = m < makers.size() ? makers[m].first : "jpegtran -arithmetic -progressive";
    const std::string again = m < makers.size() ? makers[m].second : "-progressive";
    SCOPED_TRACE(made);
    ASSERT_TRUE(MakeJpegFile(dir, made, m >= makers.size()));
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File("a.jpg"));
    const DjpegPicture reference = Djpeg(dir, whole);
    ASSERT_EQ(reference.said, "");
    const auto segments = CodedSegments(whole, true);
    ASSERT_FALSE(segments.empty());
    for (size_t s = 0; s < segments.size(); ++s) {
      const size_t end = segments[s].end;
      const bool restart = whole[end + 1] >= 0xD0 && whole[end + 1] <= 0xD7;
      // Restart markers: a few of each file's.
      if (restart && s % 5 != 0) continue;
      for (const auto& stray : strays) {
        SCOPED_TRACE(std::to_string(stray.size()) + " stray bytes from " + std::to_string(stray[0]) +
                     " before the marker ending segment " + std::to_string(s) + (restart ? " (a restart)" : ""));
        std::vector<uint8_t> f = whole;
        f.insert(f.begin() + long(end), stray.begin(), stray.end());
        const ReadingOf r = ReadInPieces(f, int64_t(1) << 30);
        EXPECT_EQ(ReadInPieces(f, 3).end, r.end) << "another verdict through reads of 3 bytes";
        const bool zeros = std::all_of(stray.begin(), stray.end(), [](uint8_t b) { return b == 0; });
        if (!zeros && r.end != codecs::TPageEnd::Whole) {
          ++refused;
          continue;
        }
        if (!zeros) {
          // Loaded: a whole file of other blocks, which jpegtran writes byte for byte, and libjpeg
          // says nothing of.
          const DjpegPicture theirs = Djpeg(dir, f);
          WriteFileBytes(dir.File("stray.jpg"), f);
          ASSERT_TRUE(RunCommand("jpegtran -arithmetic " + again + " -outfile " + dir.File("again.jpg") + " " +
                                 dir.File("stray.jpg")));
          EXPECT_TRUE(CodedWithZerosAfter(f, ReadFileBytes(dir.File("again.jpg"))))
              << "stray bytes after a segment's data loaded, and its scans are not what an encoder writes for its "
                 "blocks; djpeg says: "
              << theirs.said;
          EXPECT_EQ(theirs.said, "");
          EXPECT_TRUE(r.rgb == theirs.rgb) << "other pixels than djpeg's";
          ++otherBlocks;
          continue;
        }
        const DjpegPicture theirs = Djpeg(dir, f);
        EXPECT_TRUE(theirs.rgb == reference.rgb) << "zero bytes changed djpeg's pixels";
        if (r.end == codecs::TPageEnd::Whole) {
          EXPECT_TRUE(r.rgb == reference.rgb) << "other pixels than the whole file's";
        }
        if (whole[end + 1] == 0xD9) {
          EXPECT_EQ(r.end, codecs::TPageEnd::Whole) << "zero bytes before the end of the image refused";
          ++padded;
        } else if (theirs.said.empty()) {
          EXPECT_EQ(r.end, codecs::TPageEnd::Whole) << "zero bytes djpeg's decoder took refused";
          ++zerosTaken;
        } else {
          ++zerosSkipped;
        }
      }
    }
  }
  std::printf("arithmetic files with stray bytes refused %d, whole files of other blocks %d; with zero bytes before "
              "the end %d, taken by the decoder %d, skipped with a warning %d\n",
              refused, otherBlocks, padded, zerosTaken, zerosSkipped);
  EXPECT_EQ(padded, 6);
  EXPECT_GE(refused, 200);
  EXPECT_LE(otherBlocks * 5, refused);
}

// Progressions whose scans leave coefficients out whole, as libjpeg's writer takes them in a
// script of scans (cjpeg and jpegtran -scans, Huffman or arithmetic, colour or grey): DC
// coefficients only, in one scan or a scan a component, to their last bit at once or by
// successive approximation, and DC coefficients with a band of one component's others. djpeg
// decodes each without a word (the coefficients left out zero), and each loads whole with
// djpeg's pixels. One whose scans stop before a coefficient had its last bit is a progression
// cut off, as far as a decoder can tell: it fails as damaged. So does a copy whose last scan's
// marker was changed into another marker's (libjpeg skips the scan's data as bytes between
// segments, with a warning, and the coefficients it held are left out). Before, every one failed.
TEST(JpegTools, ProgressionsThatLeaveCoefficientsOutLoadAsDjpegDecodesThem) {
  ASSERT_TRUE(JpegToolsInstalled());
  TempDir dir;
  WritePatternPpm(dir.File("in.ppm"), 64, 40);
  ASSERT_TRUE(RunCommand("cjpeg -outfile " + dir.File("base.jpg") + " " + dir.File("in.ppm")));
  ASSERT_TRUE(RunCommand("cjpeg -grayscale -outfile " + dir.File("grey.jpg") + " " + dir.File("in.ppm")));
  struct Script {
    const char* what;
    const char* colour;  // the script of a colour picture
    const char* grey;    // of a grey one
    bool whole;          // whether every coefficient sent has its last bit
  };
  const Script scripts[] = {
      {"DC coefficients in one scan", "0,1,2: 0-0, 0, 0;", "0: 0-0, 0, 0;", true},
      {"DC coefficients a scan a component", "0: 0-0, 0, 0; 1: 0-0, 0, 0; 2: 0-0, 0, 0;", "0: 0-0, 0, 0;", true},
      {"DC coefficients by successive approximation", "0,1,2: 0-0, 0, 2; 0,1,2: 0-0, 2, 1; 0,1,2: 0-0, 1, 0;",
       "0: 0-0, 0, 1; 0: 0-0, 1, 0;", true},
      {"DC coefficients and a band", "0,1,2: 0-0, 0, 0; 0: 1-9, 0, 0;", "0: 0-0, 0, 0; 0: 1-5, 0, 0;", true},
      {"DC coefficients and one component's others", "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 0; 1: 1-63, 0, 0;",
       "0: 0-0, 0, 0; 0: 1-63, 0, 0;", true},
      {"DC coefficients short of their last bit", "0,1,2: 0-0, 0, 1;", "0: 0-0, 0, 1;", false},
      {"a band short of its last bit", "0,1,2: 0-0, 0, 0; 0: 1-63, 0, 1;", "0: 0-0, 0, 0; 0: 1-63, 0, 2;", false},
  };
  int files = 0, loaded = 0, lost = 0;
  for (const Script& script : scripts)
    for (const bool grey : {false, true})
      for (const char* made : {"cjpeg", "cjpeg -arithmetic", "jpegtran", "jpegtran -arithmetic"}) {
        SCOPED_TRACE(std::string(made) + ", " + script.what + (grey ? ", grey" : ", colour"));
        std::ofstream(dir.File("scans.txt")) << (grey ? script.grey : script.colour) << "\n";
        const bool tran = std::string(made).rfind("jpegtran", 0) == 0;
        const std::string source = tran ? (grey ? "grey.jpg" : "base.jpg") : "in.ppm";
        ASSERT_TRUE(RunCommand(std::string(made) + (grey && !tran ? " -grayscale" : "") + " -scans " +
                               dir.File("scans.txt") + " -outfile " + dir.File("s.jpg") + " " + dir.File(source)));
        const std::vector<uint8_t> file = ReadFileBytes(dir.File("s.jpg"));
        ASSERT_NE(FindJpegMarker(file, uint8_t(std::string(made).find("arithmetic") != std::string::npos ? 0xCA : 0xC2)),
                  0u)
            << "no progressive frame";
        const DjpegPicture theirs = Djpeg(dir, file);
        ASSERT_EQ(theirs.said, "") << "djpeg warns of the file";
        ASSERT_EQ(theirs.rgb.size(), size_t(64 * 40 * 3));
        ++files;
        for (const int64_t most : {int64_t(1) << 30, int64_t(5)}) {
          const ReadingOf ours = ReadInPieces(file, most);
          if (!script.whole) {
            EXPECT_EQ(ours.end, codecs::TPageEnd::Damaged) << "a progression cut off loaded, reads of " << most;
            continue;
          }
          EXPECT_EQ(ours.end, codecs::TPageEnd::Whole) << "refused, reads of " << most;
          EXPECT_TRUE(ours.rgb == theirs.rgb) << "other pixels than djpeg's, reads of " << most;
          loaded += ours.end == codecs::TPageEnd::Whole && most > 5;
        }
        // The last scan's marker changed into an application marker's.
        const auto segments = CodedSegments(file, true);
        ASSERT_GE(segments.size(), 1u);
        size_t sos = segments.back().start;
        while (sos > 1 && !(file[sos - 1] == 0xDA && file[sos - 2] == 0xFF)) --sos;
        ASSERT_GT(sos, 1u);
        std::vector<uint8_t> changed = file;
        changed[sos - 1] = 0xE5;
        const DjpegPicture changedTheirs = Djpeg(dir, changed);
        if (changedTheirs.rgb == theirs.rgb) continue;  // (a scan of no sample changed)
        EXPECT_NE(changedTheirs.said, "") << "djpeg is silent on a lost scan";
        EXPECT_NE(ReadInPieces(changed, int64_t(1) << 30).end, codecs::TPageEnd::Whole)
            << "a lost scan loaded; djpeg says: " << changedTheirs.said;
        ++lost;
      }
  EXPECT_EQ(files, 7 * 2 * 4);
  EXPECT_EQ(loaded, 5 * 2 * 4);
  EXPECT_GE(lost, 6 * 2 * 4) << "copies with a lost scan";
}

// Four inks coded by libjpeg in baseline scans: one scan of all four, or a scan of each (which a
// reader takes in whole before it gives the first row).
std::vector<uint8_t> CMYKJpeg(int w, int h, bool scanPerInk) {
  jpeg_scan_info scans[4] = {};
  for (int k = 0; k < 4; ++k) {
    scans[k].comps_in_scan = 1;
    scans[k].component_index[0] = k;
    scans[k].Se = 63;
  }
  return LibjpegStream(
      w, h, 4, JCS_CMYK,
      [&](jpeg_compress_struct& c) {
        jpeg_set_quality(&c, 90, TRUE);
        if (scanPerInk) {
          c.scan_info = scans;
          c.num_scans = 4;
        }
      },
      [&](int y, JSAMPROW row) {
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 4; ++k) row[size_t(x) * 4 + size_t(k)] = uint8_t(40 * k + (x / 256 + y) % 64);
      });
}

// Once the data ran dry short of the picture, no row is decoded from the filler the decoder puts
// in their place: a wide picture cut after its first scan (of four) or inside a scan fails as
// cut short with no more rows decoded than its data began, and one whose scan meets the end
// marker before its blocks are done fails as damaged; whole ones, with or without their end
// marker, load every row.
TEST(Jpeg, NoRowsAreDecodedAfterTheDataRanDry) {
  constexpr int kWidth = 4096, kHeight = 32;
  const std::vector<uint8_t> perInk = CMYKJpeg(kWidth, kHeight, true);
  const std::vector<uint8_t> oneScan = CMYKJpeg(kWidth, kHeight, false);
  std::vector<size_t> scans;
  for (size_t i = 2; i + 1 < perInk.size(); ++i)
    if (perInk[i] == 0xFF && perInk[i + 1] == 0xDA) scans.push_back(i);
  ASSERT_EQ(scans.size(), 4u);
  ASSERT_GT(scans[1], scans[0] + 400) << "a first scan too short to cut inside";
  ASSERT_NE(FindJpegMarker(perInk, 0xC0), 0u) << "not baseline";
  const auto cut = [](const std::vector<uint8_t>& f, size_t n) {
    return std::vector<uint8_t>(f.begin(), f.begin() + long(n));
  };
  const auto ended = [&](const std::vector<uint8_t>& f, size_t n) {
    std::vector<uint8_t> g = cut(f, n);
    g.insert(g.end(), {0xFF, 0xD9});
    return g;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    codecs::TPageEnd end;
    int32_t mostRows;
  } cases[] = {
      {"a scan an ink, whole", perInk, codecs::TPageEnd::Whole, kHeight},
      {"a scan an ink, without its end marker", cut(perInk, perInk.size() - 2), codecs::TPageEnd::Whole,
       kHeight},
      {"a scan an ink, cut after the first", cut(perInk, scans[1]), codecs::TPageEnd::CutShort, 0},
      {"a scan an ink, cut inside the first", cut(perInk, scans[0] + 200), codecs::TPageEnd::CutShort, 0},
      {"one scan, whole", oneScan, codecs::TPageEnd::Whole, kHeight},
      // rows as far as the half of the data kept reach, and the row of blocks the cut falls in
      {"one scan, cut inside it", cut(oneScan, oneScan.size() / 2), codecs::TPageEnd::CutShort,
       kHeight / 2 + 8},
      {"one scan, ended inside it", ended(oneScan, oneScan.size() / 2), codecs::TPageEnd::Damaged,
       kHeight / 2 + 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.data);
    TRVBitmap bitmap;
    TIOParamsVals params;
    TRVProgressRec progress;
    codecs::TPageEnd end = codecs::TPageEnd::Whole;
    const int32_t rows = ReadJpegStream(*s, nullptr, bitmap, false, -1, true, true, false, true, false, false,
                                        progress, params, &end);
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(progress.IsAborting(), c.end != codecs::TPageEnd::Whole);
    EXPECT_LE(rows, c.mostRows) << "rows decoded";
    if (c.end == codecs::TPageEnd::Whole) {
      EXPECT_EQ(rows, kHeight);
    }
  }
}

// A Huffman-coded block takes a bit at least: a header that announces more blocks than eight
// times the bytes after it is a cut, refused before the picture is allocated. Arithmetic coding
// takes a fraction of a bit for a block like the one before it, so a flat picture of millions
// of pixels in a few hundred bytes still loads, as a flat Huffman-coded one of its bytes does.
TEST(Jpeg, PicturesBeyondWhatTheDataHoldAreRefusedBeforeAllocating) {
  // The frame header's height and width (at 5 and 7 after its marker).
  const auto sized = [](std::vector<uint8_t> f, uint16_t width, uint16_t height, uint8_t frame = 0xC0) {
    const size_t sof = FindJpegMarker(f, frame);
    f[sof + 5] = uint8_t(height >> 8);
    f[sof + 6] = uint8_t(height);
    f[sof + 7] = uint8_t(width >> 8);
    f[sof + 8] = uint8_t(width);
    return f;
  };
  const auto cutInScan = [](std::vector<uint8_t> f, size_t keep) {
    f.resize(std::min(f.size(), FindJpegMarker(f, 0xDA) + keep));
    return f;
  };
  TRVBitmap flat;
  ASSERT_TRUE(flat.Allocate(1024, 1024, rv24RGB));
  for (int y = 0; y < 1024; ++y) std::memset(flat.GetScanLine(y), 150, 1024 * 3);
  TIOParamsVals progressive;
  progressive.JPEG_Progressive = true;
  const std::vector<uint8_t> flatArithmetic = ArithmeticJpeg(flat, false);
  ASSERT_LT(flatArithmetic.size(), 1024u);
  // An arithmetic-coded scan of restart intervals of one unit has a restart marker between each
  // two units: a header that announces more units than the bytes after it hold markers for is
  // refused (a flat picture of a few hundred bytes without them loads at any size).
  TRVBitmap small;
  FillJpegSmooth(small, 32, 32);
  const std::vector<uint8_t> restarts = LibjpegStream(
      32, 32, 3, JCS_EXT_BGR,
      [](jpeg_compress_struct& c) {
        c.arith_code = TRUE;
        c.restart_interval = 1;
      },
      [&](int y, JSAMPROW row) { std::memcpy(row, small.GetScanLine(y), 32 * 3); });
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    codecs::TPageEnd end;
  } cases[] = {
      {"CMYK of 65288 x 255 in a scan an ink, 200 bytes of the first",
       cutInScan(sized(CMYKJpeg(64, 16, true), 65288, 255), 200), codecs::TPageEnd::CutShort},
      {"CMYK of 65288 x 255 in one scan, 200 bytes of it",
       cutInScan(sized(CMYKJpeg(64, 16, false), 65288, 255), 200), codecs::TPageEnd::CutShort},
      {"flat 1024 x 1024, arithmetic-coded", flatArithmetic, codecs::TPageEnd::Whole},
      {"arithmetic-coded of 12000 x 12000, a restart marker every unit, 32 x 32 of data",
       sized(restarts, 12000, 12000, 0xC9), codecs::TPageEnd::CutShort},
      {"flat 1024 x 1024, progressive Huffman-coded", WriteJpeg(flat, progressive), codecs::TPageEnd::Whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.data);
    TRVBitmap bitmap;
    TIOParamsVals params;
    TRVProgressRec progress;
    codecs::TPageEnd end = codecs::TPageEnd::Whole;
    const size_t largest = test_support::LargestAllocationDuring([&] {
      ReadJpegStream(*s, nullptr, bitmap, false, -1, true, true, false, true, false, false, progress, params,
                     &end);
    });
    EXPECT_EQ(end, c.end);
    if (c.end == codecs::TPageEnd::Whole) {
      EXPECT_EQ(bitmap.GetWidth(), 1024);
      EXPECT_NEAR(bitmap.GetScanLine(1023)[3 * 1023], 150, 2);
    } else {
      EXPECT_LT(largest, size_t(1) << 20) << "bytes allocated at once for a picture its data cannot hold";
    }
  }
}

bool FakeExif(const uint8_t* data, int32_t length, TIOParamsVals& params, const TRVProgressRec&) {
  if (!IsEXIFMarker(data, length)) return false;
  params.EXIF_HasEXIFData = true;
  params.SetEXIF_Orientation(6);
  params.EXIF_XResolution = 72;
  params.EXIF_YResolution = 72;
  params.EXIF_ResolutionUnit = 2;
  return true;
}
TEST(Jpeg, MetadataHooksAndThumbnailPathReadFromTheEntryPosition) {
  TRVBitmap small, large;
  FillJpegSmooth(small, 8, 8);
  FillJpegSmooth(large, 24, 16);
  TIOParamsVals p;
  const std::string exif = std::string("Exif\0\0", 6) + "MM";
  p.JPEG_MarkerList.AddMarker(0xE1, exif.data(), int32_t(exif.size()));
  auto a = WriteJpeg(small, p);
  auto b = WriteJpeg(large, p);
  b[13] = 0;  // aspect ratio only: 1 x 1
  b[14] = 0;
  b[15] = 1;
  b[16] = 0;
  b[17] = 1;
  std::vector<uint8_t> both = a;
  Append(both, b);
  JpegReadEXIFMarkerHook = FakeExif;
  TIOParamsVals q;
  q.SetGetEXIFThumbnail(true);
  q.JPEG_EnableAdjustOrientation = true;
  auto d = ReadJpeg(both, false, int64_t(a.size()), false, &q);
  JpegReadEXIFMarkerHook = nullptr;
  ASSERT_TRUE(d->ok);
  // The 24 x 16 picture at the entry position (not the first one of the stream), turned upright
  // by orientation 6 (a quarter turn clockwise).
  EXPECT_EQ(d->bitmap.GetWidth(), 16);
  EXPECT_EQ(d->bitmap.GetHeight(), 24);
  EXPECT_EQ(q.EXIF_Orientation, 1);
  EXPECT_EQ(q.DpiX, 72);
}

// Every road of the reader that makes a page reports it into the page's record, which alone
// makes the load a success: the picture at full size, reduced (a scale asked, or the smallest
// that holds a size asked), its first rows (as a TIFF strip asks), arithmetic-coded, and the
// EXIF thumbnail in its place (asked of a file with one, with its picture whole or cut; asked of
// one without, the picture). Each is a page decided whole, of the size delivered. Those that
// fail tell why, with no page decided: the data cut short, in the header or the scan, or too few
// for the picture announced; stray bytes after a scan's data; a picture past the caller's limit.
// A read of the header alone makes no page. Before, the thumbnail's road decided none: asking
// for the thumbnail failed every file that has one as damaged.
TEST(Jpeg, EveryRoadThatMakesAPageReportsItIntoThePagesRecord) {
  ExifHook hook;
  TIOParamsVals exif;
  exif.EXIF_HasEXIFData = true;
  exif.EXIF_Make = "Cam";
  exif.EXIF_Thumbnail = std::make_unique<TRVBitmap>();
  FillTestBitmap(*exif.EXIF_Thumbnail, 40, 30);
  const std::vector<uint8_t> plain = JpegWithMarkers({}, 64, 48);
  const std::vector<uint8_t> withThumbnail = JpegWithMarkers({{0xE1, BuildEXIFBlock(exif, true)}}, 64, 48);
  const auto cut = [](std::vector<uint8_t> f, size_t keep) {
    f.resize(keep);
    return f;
  };
  std::vector<uint8_t> strays = plain;
  strays.insert(strays.end() - 2, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  std::vector<uint8_t> tooLarge = plain;
  const size_t sof = FindJpegMarker(tooLarge, 0xC0);
  tooLarge[sof + 5] = tooLarge[sof + 7] = 0x0F;  // 4,000-odd pixels square
  tooLarge[sof + 6] = tooLarge[sof + 8] = 0xA0;
  TRVBitmap smooth;
  FillJpegSmooth(smooth, 64, 48);
  struct Road {
    const char* what;
    std::vector<uint8_t> file;
    std::function<void(TIOParamsVals&, TRVProgressRec&)> ask;
    int32_t maxRows;
    bool paramsOnly;
    // The page: its size and the bitmap's (which holds every row decoded), or why the load failed.
    int64_t w, h, bitmapH;
    TRVLoadEnd fails;
  };
  const auto none = [](TIOParamsVals&, TRVProgressRec&) {};
  const auto thumbnail = [](TIOParamsVals& p, TRVProgressRec&) { p.SetGetEXIFThumbnail(true); };
  const Road roads[] = {
      {"the picture", plain, none, -1, false, 64, 48, 48, TRVLoadEnd::Untold},
      {"the picture at a half", plain, [](TIOParamsVals& p, TRVProgressRec&) { p.JPEG_Scale = 2; }, -1, false, 32, 24,
       24, TRVLoadEnd::Untold},
      {"the picture at an eighth", plain, [](TIOParamsVals& p, TRVProgressRec&) { p.JPEG_Scale = 4; }, -1, false, 8,
       6, 6, TRVLoadEnd::Untold},
      {"the picture at the smallest scale of 20 x 15 at least", plain,
       [](TIOParamsVals& p, TRVProgressRec& load) {
         // The least size travels on the load's record, as the front end puts it there.
         p.JPEG_Scale = 1;
         load.DecodeAtLeastWidth = 20;
         load.DecodeAtLeastHeight = 15;
       },
       -1, false, 32, 24, 24, TRVLoadEnd::Untold},
      {"its first 16 rows", plain, none, 16, false, 64, 16, 48, TRVLoadEnd::Untold},
      {"the picture arithmetic-coded, progressive", ArithmeticJpeg(smooth, true), none, -1, false, 64, 48, 48,
       TRVLoadEnd::Untold},
      {"the EXIF thumbnail", withThumbnail, thumbnail, -1, false, 40, 30, 30, TRVLoadEnd::Untold},
      {"the EXIF thumbnail of a picture cut short", cut(withThumbnail, withThumbnail.size() - 200), thumbnail, -1,
       false, 40, 30, 30, TRVLoadEnd::Untold},
      {"the picture, for the thumbnail of a file without one", plain, thumbnail, -1, false, 64, 48, 48,
       TRVLoadEnd::Untold},
      {"the header alone", withThumbnail, none, -1, true, 0, 0, 0, TRVLoadEnd::Untold},
      {"a picture cut short in its scan", cut(plain, plain.size() - 200), none, -1, false, 0, 0, 0,
       TRVLoadEnd::CutShort},
      {"a header cut short", cut(plain, FindJpegMarker(plain, 0xC0) + 4), none, -1, false, 0, 0, 0,
       TRVLoadEnd::CutShort},
      {"a picture its data cannot hold", cut(tooLarge, tooLarge.size() - 2), none, -1, false, 0, 0, 0,
       TRVLoadEnd::CutShort},
      {"stray bytes after the scan's data", strays, none, -1, false, 0, 0, 0, TRVLoadEnd::Damaged},
      {"a picture past the caller's limit", plain,
       [](TIOParamsVals&, TRVProgressRec& load) { load.MaxPicturePixels = 1000; }, -1, false, 0, 0, 0,
       TRVLoadEnd::SizeRefused},
      {"the picture, for the thumbnail of a file whose limit the thumbnail passes", withThumbnail,
       [](TIOParamsVals& p, TRVProgressRec& load) {
         p.SetGetEXIFThumbnail(true);
         load.MaxPicturePixels = 1000;
       },
       -1, false, 0, 0, 0, TRVLoadEnd::SizeRefused},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    auto s = StreamOf(road.file);
    TRVBitmap bitmap;
    TIOParamsVals params;
    TRVProgressRec load;
    road.ask(params, load);
    codecs::TPageEnd end = codecs::TPageEnd::Damaged;
    const int32_t rows = ReadJpegStream(*s, nullptr, bitmap, false, road.maxRows, false, false, false, true, false,
                                        road.paramsOnly, load, params, &end);
    const bool whole = road.fails == TRVLoadEnd::Untold && !road.paramsOnly;
    EXPECT_EQ(load.PagesWhole(), whole ? 1 : 0) << "pages the record decided whole";
    EXPECT_EQ(load.IsAborting(), road.fails != TRVLoadEnd::Untold) << "the load's outcome";
    EXPECT_EQ(load.Verdict->End, road.fails);
    EXPECT_EQ(end == codecs::TPageEnd::Whole, road.fails == TRVLoadEnd::Untold);
    if (!whole) continue;
    // The page decided is the picture delivered.
    EXPECT_EQ(rows, road.h);
    EXPECT_EQ(bitmap.GetWidth(), road.w);
    EXPECT_EQ(bitmap.GetHeight(), road.bitmapH);
  }
}

TEST(Jpeg, WriterErrorsAndShortWrites) {
  TRVBitmap src;
  FillJpegSmooth(src, 32, 32);
  TIOParamsVals p;
  p.JPEG_MarkerList.AddMarker(0xE3, std::vector<uint8_t>(65535, 1).data(), 65535);  // too long for a segment
  TMemoryStream s;
  TRVProgressRec progress;
  EXPECT_THROW(WriteJpegStream(s, src, p, progress), ERVJpegException);

  class Short : public TMemoryStream {
   public:
    int64_t Write(const void* b, int64_t n) override {
      return TMemoryStream::Write(b, std::min<int64_t>(n, std::max<int64_t>(0, 100 - GetSize())));
    }
  } shortStream;
  TIOParamsVals q;
  TRVProgressRec progress2;
  WriteJpegStream(shortStream, src, q, progress2);
  EXPECT_TRUE(progress2.IsAborting());
  TRVBitmap empty;
  TRVProgressRec progress3;
  WriteJpegStream(s, empty, q, progress3);
  EXPECT_TRUE(progress3.IsAborting());
}

TEST(Jpeg, DamagedFiles) {
  TRVBitmap src;
  FillJpegSmooth(src, 48, 32);
  TIOParamsVals p;
  const auto f = WriteJpeg(src, p);
  const size_t sof = FindJpegMarker(f, 0xC0), dht = FindJpegMarker(f, 0xC4), dqt = FindJpegMarker(f, 0xDB),
               sos = FindJpegMarker(f, 0xDA);
  auto cut = [&](size_t n) { return std::vector<uint8_t>(f.begin(), f.begin() + long(n)); };
  auto set = [&](size_t at, std::vector<uint8_t> bytes) {
    auto g = f;
    std::copy(bytes.begin(), bytes.end(), g.begin() + long(at));
    return g;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"start of image only", cut(2), false},
      {"cut in the tables", cut(dqt + 20), false},
      {"cut in the frame header", cut(sof + 6), false},
      {"cut right after the scan header", cut(sos + 14), false},
      {"cut in the scan", cut(sos + (f.size() - sos) / 2), false},
      {"without its end marker", cut(f.size() - 2), true},
      {"width 0", set(sof + 7, {0, 0}), false},
      {"height 0", set(sof + 5, {0, 0}), false},
      {"65535 x 65535", set(sof + 5, {0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"component count 9", set(sof + 9, {9}), false},
      {"table length past the end", set(dqt + 2, {0xFF, 0xFF}), false},
      {"Huffman table mutated", set(dht + 5, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), false},
      {"precision 12 bits", set(sof + 4, {12}), false},
      {"no start of image", set(0, {0, 0}), false},
  };
  for (const auto& c : cases) {
    auto d = ReadJpeg(c.data);
    EXPECT_EQ(d->ok, c.readable) << c.name;
  }
  // A progressive grey picture whose end marker's code was changed into a frame header's: libjpeg
  // reads that header on past the end of the data (from the end markers the source then gives)
  // and takes in its count of components before it fails on it, while its records of the scans
  // are made for the first frame's one component. What the scans left out is asked of that one
  // alone (the sanitizers see a read past the records), and the load fails.
  TIOParamsVals greyParams;
  greyParams.JPEG_ColorSpace = 1;
  greyParams.JPEG_Progressive = true;
  for (const uint8_t frame : {uint8_t(0xC0), uint8_t(0xC2), uint8_t(0xC9)}) {
    std::vector<uint8_t> changed = WriteJpeg(src, greyParams);
    changed.back() = frame;
    auto s = StreamOf(changed);
    TRVBitmap bitmap;
    TIOParamsVals params;
    TRVProgressRec load;
    codecs::TPageEnd end = codecs::TPageEnd::Whole;
    ReadJpegStream(*s, nullptr, bitmap, false, -1, false, false, false, false, false, false, load, params, &end);
    EXPECT_NE(end, codecs::TPageEnd::Whole) << "an end marker changed into 0x" << std::hex << int(frame);
    EXPECT_TRUE(load.IsAborting()) << "an end marker changed into 0x" << std::hex << int(frame);
    EXPECT_EQ(load.PagesWhole(), 0) << "an end marker changed into 0x" << std::hex << int(frame);
  }
  // ICC chunks with odd sequence numbers and a truncated APP2.
  std::vector<uint8_t> odd = {0xFF, 0xD8, 0xFF, 0xE2, 0x00, 0x20};
  Append(odd, ICCChunk(0, 0, {1, 2, 3}));
  TIOParamsVals q;
  auto s = StreamOf(odd);
  ReadJpegICCProfile(*s, q);
  EXPECT_FALSE(q.HasInputICCProfile());
}

// ---------------------------------------------------------------- independent tools

TEST(JpegTools, ToolFilesReadCorrectly) {
  ASSERT_TRUE(HavePillow()) << "Pillow (/usr/bin/python3 with PIL) is not installed"
                            << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 40, h = 24;
  struct Case {
    const char* name;
    const char* save;
  };
  const Case cases[] = {
      {"baseline", "base.convert('RGB').save(P, quality=90)"},
      {"progressive", "base.convert('RGB').save(P, quality=90, progressive=True)"},
      {"grey", "base.convert('L').save(P, quality=90)"},
      {"cmyk", "base.convert('RGB').convert('CMYK').save(P, quality=95)"},
  };
  std::ostringstream py;
  py << "from PIL import Image\n"
     << "def px(x, y):\n    return (40 + x*150//" << w << ", 60 + y*150//" << h << ", 200 - (x+y)*100//" << (w + h)
     << ", 255)\n"
     << "base = Image.new('RGBA', (" << w << ", " << h << "))\n"
     << "base.putdata([px(x, y) for y in range(" << h << ") for x in range(" << w << ")])\n";
  std::vector<std::string> paths;
  for (const auto& c : cases) {
    paths.push_back(dir.File(std::string(c.name) + ".jpg"));
    py << "P = '" << paths.back() << "'\n" << c.save << "\n";
  }
  // The CMYK file's own samples as Pillow holds them (ink amounts, 255 = full ink).
  py << "im = Image.open(P); im.load(); open(P + '.cmyk', 'wb').write(im.tobytes())\n";
  ASSERT_TRUE(RunPython(py.str()));
  ASSERT_TRUE(PillowDecodeAll(paths));
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string name = cases[i].name;
    auto d = ReadJpeg(ReadFileBytes(paths[i]), name == "cmyk");
    ASSERT_TRUE(d->ok) << name;
    ASSERT_EQ(d->bitmap.GetWidth(), w);
    if (name == "progressive") {
      EXPECT_TRUE(d->params.JPEG_Progressive);
    }
    if (name == "cmyk") {
      ASSERT_EQ(d->bitmap.GetPixelFormat(), rvCMYK);
      const auto ink = ReadFileBytes(paths[i] + ".cmyk");
      ASSERT_EQ(ink.size(), size_t(w * h * 4));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const TCMYK c = d->bitmap.GetPixels_rvCMYK(x, y);
          const uint8_t* e = &ink[size_t(4 * (y * w + x))];
          // The file stores inverted ink (Adobe); the codec keeps the stored bytes.
          ASSERT_NEAR(255 - c.c, e[0], 1) << x << "," << y;
          ASSERT_NEAR(255 - c.k, e[3], 1) << x << "," << y;
        }
      continue;
    }
    int dw, dh;
    std::vector<uint8_t> expect;
    ASSERT_TRUE(LoadDecoded(paths[i], dw, dh, expect));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* e = &expect[size_t(4 * (y * w + x))];
        const Rgba a = PixelOf(d->bitmap, x, y);
        ASSERT_NEAR(a.r, e[0], 2) << name << " at " << x << "," << y;
        ASSERT_NEAR(a.g, e[1], 2) << name << " at " << x << "," << y;
        ASSERT_NEAR(a.b, e[2], 2) << name << " at " << x << "," << y;
      }
  }
}

TEST(JpegTools, OurFilesReadInPillowAndImageMagick) {
  const bool pil = HavePillow(), magick = HaveMagick();
  ASSERT_TRUE(pil && magick) << "Pillow or ImageMagick is not installed"
                             << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 40, h = 24;
  TRVBitmap src;
  FillJpegSmooth(src, w, h);
  struct Case {
    const char* name;
    uint8_t colorSpace;
    bool progressive;
  };
  const Case cases[] = {{"baseline", 2, false}, {"progressive", 2, true}, {"grey", 1, false}, {"cmyk", 3, false}};
  std::vector<std::string> paths;
  std::vector<std::unique_ptr<JpegDecoded>> ours;
  for (const auto& c : cases) {
    TIOParamsVals p;
    p.JPEG_ColorSpace = c.colorSpace;
    p.JPEG_Progressive = c.progressive;
    p.JPEG_Quality = 92;
    auto f = WriteJpeg(src, p);
    paths.push_back(dir.File(std::string(c.name) + ".jpg"));
    WriteFileBytes(paths.back(), f);
    ours.push_back(ReadJpeg(f));
  }
  ForEachToolDecoding(paths, pil, magick, w, h, [&](size_t i, int tool, const std::vector<uint8_t>& got) {
    const std::string name = cases[i].name;
    // Against the source picture: lossy coding and the tools' CMYK formulas leave some error.
    const int tolerance = name == "cmyk" ? 24 : 14;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba e = PixelOf(name == "grey" ? ours[i]->bitmap : src, x, y);
        const uint8_t* g = &got[size_t(4 * (y * w + x))];
        ASSERT_NEAR(g[0], e.r, tolerance) << name << " tool " << tool << " at " << x << "," << y;
        ASSERT_NEAR(g[1], e.g, tolerance) << name << " tool " << tool;
        ASSERT_NEAR(g[2], e.b, tolerance) << name << " tool " << tool;
      }
  });
}

// An arithmetic-coded block like the one before it takes a small fraction of a bit: cjpeg codes
// a flat grey picture of 6000 x 6000 in a few hundred bytes, and such a file loads whole.
TEST(JpegTools, FlatArithmeticPicturesOfFewBytesLoad) {
  ASSERT_TRUE(HavePillow() && std::filesystem::exists("/usr/bin/cjpeg"))
      << "Pillow or cjpeg is not installed"
      << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int n = 6000;
  ASSERT_TRUE(RunPython("from PIL import Image\n"
                        "Image.new('L', (" + std::to_string(n) + ", " + std::to_string(n) + "), 90).save('" +
                        dir.File("grey.pgm") + "')\n"));
  ASSERT_TRUE(RunCommand("cjpeg -arithmetic -grayscale -outfile " + dir.File("grey.jpg") + " " + dir.File("grey.pgm")));
  const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("grey.jpg"));
  ASSERT_LT(bytes.size(), 1024u);
  auto d = ReadJpeg(bytes);
  ASSERT_TRUE(d->ok) << "grey.jpg of " << bytes.size() << " bytes is refused";
  ExpectFlat(d->bitmap, n, n, {90, 90, 90, 255}, false, "grey.jpg", 1);
  // cut two bytes into its scan's data (after the 10 bytes of the marker and its segment), it fails
  const size_t scan = FindJpegMarker(bytes, 0xDA) + 10;
  ASSERT_LT(scan + 2, bytes.size() - 2);
  std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(scan + 2));
  EXPECT_FALSE(ReadJpeg(cut)->ok) << "cut inside the scan";
}

}  // namespace
}  // namespace rv
