// The JPEG 2000 codec: signatures, the YCbCr tables, our round trips, files of OpenJPEG's tools
// and Pillow read by us and ours by them, and damaged streams.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cstring>
#include <random>
#include <utility>

#include "TestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/codecs/j2000/rvj2000.h"
#include "rastova/core/RVUtils.h"

namespace rv {
namespace {

using namespace test;

bool HaveOpjTools() {
  static const bool have =
      std::filesystem::exists("/usr/bin/opj_compress") && std::filesystem::exists("/usr/bin/opj_decompress");
  return have;
}

struct J2000Read {
  TRVBitmap bitmap;
  TIOParamsVals params;
  bool ok = false;
};

std::unique_ptr<J2000Read> ReadJ2K(const std::vector<uint8_t>& data, bool paramsOnly = false) {
  auto r = std::make_unique<J2000Read>();
  auto s = StreamOf(data);
  TRVProgressRec progress;
  ReadJ2000Stream(*s, r->bitmap, r->params, progress, paramsOnly);
  r->ok = !progress.IsAborting();
  return r;
}

std::vector<uint8_t> WriteJ2K(TRVBitmap& bitmap, TIOParamsVals& params, int32_t format, bool* ok = nullptr) {
  TMemoryStream s;
  TRVProgressRec progress;
  WriteJ2000Stream(s, bitmap, params, progress, format);
  if (ok) *ok = !progress.IsAborting();
  return s.Data();
}

// The code stream inside a JP2 file or the stream itself: the offset of a marker (FF xx).
size_t FindMarker(const std::vector<uint8_t>& f, uint8_t code) {
  for (size_t i = 0; i + 1 < f.size(); ++i)
    if (f[i] == 0xFF && f[i + 1] == code) return i;
  return std::string::npos;
}

void FillGreyRamp(TRVBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, rv24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.GetScanLine(y) + 3 * x;
      p[0] = p[1] = p[2] = uint8_t((x * 7 + y * 3) % 256);
    }
}

TEST(J2000, SignaturesRestoreThePosition) {
  const std::vector<uint8_t> jp2 = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A, 0};
  const std::vector<uint8_t> j2k = {0xFF, 0x4F, 0xFF, 0x51, 0};
  struct Case {
    std::vector<uint8_t> bytes;
    int64_t at;
    bool isJP2, isJ2K;
  } cases[] = {
      {jp2, 0, true, false},
      {j2k, 0, false, true},
      {{1, 2, 0xFF, 0x4F, 0xFF, 0x51}, 2, false, true},
      {{0xFF, 0x4F, 0xFF, 0x52}, 0, false, false},
      {{0, 0, 0, 13, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A}, 0, false, false},
      {{0, 0, 0, 12, 'j', 'P'}, 0, false, false},  // too short
      {{}, 0, false, false},
  };
  for (const Case& c : cases) {
    auto s = StreamOf(c.bytes);
    s->SetPosition(c.at);
    EXPECT_EQ(IsJP2Stream(*s), c.isJP2);
    EXPECT_EQ(s->GetPosition(), c.at);
    EXPECT_EQ(IsJ2KStream(*s), c.isJ2K);
    EXPECT_EQ(s->GetPosition(), c.at);
  }
}

TEST(J2000, YCbCrTables) {
  // round(1.402 x 127) = 178, round(1.772 x -128) = -227, and the green terms.
  EXPECT_EQ(J2000CrToRed[128], 0);
  EXPECT_EQ(J2000CrToRed[255], 178);
  EXPECT_EQ(J2000CrToRed[0], -179);
  EXPECT_EQ(J2000CbToBlue[0], -227);
  EXPECT_EQ(J2000CbToBlue[255], 225);
  EXPECT_EQ(J2000CrToGreen[255], -91);
  EXPECT_EQ(J2000CbToGreen[255], -44);
  EXPECT_EQ(J2000CbToGreen[128], 0);
}

// Our files read back as written: lossless at rate 1, in both containers, for each model.
TEST(J2000, LosslessRoundTrips) {
  struct Case {
    const char* what;
    int w, h;
    TRVPixelFormat format;
    uint8_t colorSpace;
    bool alpha;
  } cases[] = {
      {"rgb", 40, 30, rv24RGB, 1, false},  // smaller than the default resolution levels allow
      {"ycbcr setting", 17, 9, rv24RGB, 2, false}, {"rgb with alpha", 33, 21, rv24RGB, 1, true},
      {"grey", 64, 48, rv24RGB, 0, false},         {"1-bit", 37, 19, rv1g, 1, false},
      {"one pixel", 1, 1, rv24RGB, 1, false},
  };
  for (const Case& c : cases) {
    for (int32_t format : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (format ? " j2k" : " jp2"));
      TRVBitmap src;
      if (c.format == rv1g) {
        ASSERT_TRUE(src.Allocate(c.w, c.h, rv1g));
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) SetBufferBit(src.GetScanLine(y), x, (x * y + x) % 3 == 0);
      } else if (c.colorSpace == 0) {
        FillGreyRamp(src, c.w, c.h);
      } else {
        FillTestBitmap(src, c.w, c.h);
      }
      if (c.alpha) src.AlphaBitmap()->CopyFromTRVMask(TestAlphaMask(c.w, c.h).get());
      TIOParamsVals p;
      p.J2000_ColorSpace = c.colorSpace;
      bool ok = false;
      const std::vector<uint8_t> file = WriteJ2K(src, p, format, &ok);
      ASSERT_TRUE(ok);
      EXPECT_EQ(format == 0 ? IsJP2Stream(*StreamOf(file)) : IsJ2KStream(*StreamOf(file)), true);
      if (c.format == rv1g) {
        EXPECT_EQ(p.BitsPerSample, 1);
        EXPECT_EQ(p.J2000_ColorSpace, 0);
      }
      auto r = ReadJ2K(file);
      ASSERT_TRUE(r->ok);
      EXPECT_EQ(r->params.Width, c.w);
      EXPECT_EQ(r->params.Height, c.h);
      EXPECT_EQ(r->params.ImageCount, 1);
      ASSERT_EQ(r->bitmap.GetPixelFormat(), c.format);
      EXPECT_EQ(r->params.SamplesPerPixel, c.format == rv1g || c.colorSpace == 0 ? 1 : 3);
      EXPECT_EQ(r->bitmap.HasAlphaBitmap(), c.alpha);
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          const Rgba a = PixelOf(src, x, y), b = PixelOf(r->bitmap, x, y);
          ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
          if (c.alpha) {
            ASSERT_EQ(r->bitmap.AlphaBitmap()->GetScanLine(y)[x], TestPixel(x, y).a);
          }
        }
    }
  }
}

// The rate, the progression order and the transform reach the code stream's COD segment.
TEST(J2000, RateAndProgressionOrder) {
  TRVBitmap src;
  FillTestBitmap(src, 128, 96);
  struct Case {
    double rate;
    uint8_t order;
    uint8_t expectedOrder, expectedTransform;  // 0 LRCP, 1 RLCP; 1 reversible 5/3, 0 irreversible 9/7
  } cases[] = {{1.0, 0, 0, 1}, {0.5, 1, 1, 0}, {2.0, 1, 1, 1}, {0.0, 0, 0, 0}, {-3.0, 7, 0, 0}};
  size_t lossless = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    TIOParamsVals p;
    p.J2000_Rate = c.rate;
    p.J2000_Progression = c.order;
    bool ok = false;
    const std::vector<uint8_t> f = WriteJ2K(src, p, 1, &ok);
    ASSERT_TRUE(ok);
    const size_t cod = FindMarker(f, 0x52);
    ASSERT_NE(cod, std::string::npos);
    EXPECT_EQ(f[cod + 5], c.expectedOrder);
    EXPECT_EQ(f[cod + 9], 5);  // six resolution levels fit 96 rows
    EXPECT_EQ(f[cod + 13], c.expectedTransform);
    if (c.rate == 1.0) lossless = f.size();
    if (c.rate == 0.5) {
      EXPECT_LT(f.size(), lossless);
      auto r = ReadJ2K(f);
      EXPECT_TRUE(r->ok);
    }
  }
}

TEST(J2000, WriterRefusals) {
  TRVBitmap src;
  FillTestBitmap(src, 8, 8);
  TIOParamsVals p;
  p.J2000_ColorSpace = 3;
  bool ok = true;
  EXPECT_TRUE(WriteJ2K(src, p, 0, &ok).empty());
  EXPECT_FALSE(ok);
  p.J2000_ColorSpace = 1;
  p.BitsPerSample = 0;
  EXPECT_TRUE(WriteJ2K(src, p, 1, &ok).empty());
  EXPECT_FALSE(ok);
  TRVBitmap empty;
  TIOParamsVals q;
  WriteJ2K(empty, q, 1, &ok);
  EXPECT_FALSE(ok);
  // A stream that takes no bytes: the short write is reported.
  TRVMemStream readOnly(nullptr, 0);
  TRVProgressRec progress;
  WriteJ2000Stream(readOnly, src, q, progress, 0);
  EXPECT_TRUE(progress.IsAborting());
}

// Builds a JP2 or code stream through OpenJPEG itself, for layouts our writer does not make:
// chroma subsampled YCbCr, signed samples, other precisions.
std::vector<uint8_t> EncodeWithOpenJPEG(int w, int h, OPJ_COLOR_SPACE space, int comps, const int* dx,
                                        int prec, bool sgnd, bool jp2,
                                        const std::function<int(int c, int x, int y)>& value,
                                        int resolutions = 1) {
  std::vector<opj_image_cmptparm_t> parts(static_cast<size_t>(comps));
  std::memset(parts.data(), 0, parts.size() * sizeof parts[0]);
  for (int c = 0; c < comps; ++c) {
    parts[c].dx = parts[c].dy = static_cast<OPJ_UINT32>(dx[c]);
    parts[c].w = static_cast<OPJ_UINT32>((w + dx[c] - 1) / dx[c]);
    parts[c].h = static_cast<OPJ_UINT32>((h + dx[c] - 1) / dx[c]);
    parts[c].prec = static_cast<OPJ_UINT32>(prec);
    parts[c].sgnd = sgnd;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(comps), parts.data(), space);
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  for (int c = 0; c < comps; ++c)
    for (OPJ_UINT32 y = 0; y < parts[c].h; ++y)
      for (OPJ_UINT32 x = 0; x < parts[c].w; ++x)
        image->comps[c].data[y * parts[c].w + x] = value(c, int(x), int(y));
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = resolutions;
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &p, image);
  TempDir dir;
  const std::string path = dir.File("x.bin");
  opj_stream_t* s = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  const bool ok = opj_start_compress(codec, image, s) && opj_encode(codec, s) && opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return ReadFileBytes(path);
}

// A smooth colour picture: the 5/3 wavelet keeps a ramp's samples in its lowest bands.
void FillSmooth(TRVBitmap& b, int w, int h) {
  ASSERT_TRUE(b.Allocate(w, h, rv24RGB));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.GetScanLine(y) + 3 * x;
      p[0] = uint8_t(40 + x * 150 / w);
      p[1] = uint8_t(60 + y * 150 / h);
      p[2] = uint8_t(200 - (x + y) * 100 / (w + h));
    }
}

// A caller that needs no more than a smaller picture asks for it through the least size of the
// load's record (DecodeAtLeastWidth x Height): the picture is decoded as many whole resolution
// levels down (each halves the sides, rounding up) as keep it at least that size, no more than the
// code stream has, and no pixel more (counted by the page records, apart from the bitmap). Each
// pixel away from the edges is near the pixel of the whole picture it stands at (a smooth
// picture's lowest bands keep its samples at every 2^levels-th position); a request of one side
// only, or one the picture is smaller than, decodes it whole.
// Our files (six resolution levels), as JP2 and as a code stream, and OpenJPEG's of one level and
// of subsampled chroma.
TEST(J2000, ADecodeAtLeastRequestDecodesWholeResolutionLevelsDown) {
  TRVBitmap src;
  FillSmooth(src, 203, 97);
  TIOParamsVals p;
  const std::vector<uint8_t> j2k = WriteJ2K(src, p, 1), jp2 = WriteJ2K(src, p, 0);
  const struct {
    int32_t needW, needH;
    int32_t reduce, w, h;
  } cases[] = {
      {0, 0, 0, 203, 97},   {7, 4, 5, 7, 4},      {1, 1, 5, 7, 4},        {8, 4, 4, 13, 7},
      {13, 7, 4, 13, 7},    {14, 7, 3, 26, 13},   {26, 14, 2, 51, 25},    {102, 49, 1, 102, 49},
      {103, 49, 0, 203, 97}, {10, 0, 0, 203, 97}, {500, 500, 0, 203, 97},
  };
  for (const auto* file : {&j2k, &jp2}) {
    const auto whole = ReadJ2K(*file);
    ASSERT_TRUE(whole->ok);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(file == &j2k ? "j2k" : "jp2") + " at least " + std::to_string(c.needW) + " x " +
                   std::to_string(c.needH));
      auto r = std::make_unique<J2000Read>();
      auto s = StreamOf(*file);
      TRVProgressRec progress;
      progress.DecodeAtLeastWidth = c.needW;
      progress.DecodeAtLeastHeight = c.needH;
      const int64_t given = codecs::testing::PixelsGiven;
      ReadJ2000Stream(*s, r->bitmap, r->params, progress, false);
      ASSERT_FALSE(progress.IsAborting());
      EXPECT_EQ(codecs::testing::PixelsGiven - given, int64_t(c.w) * c.h) << "pixels decoded";
      ASSERT_EQ(r->bitmap.GetWidth(), c.w);
      ASSERT_EQ(r->bitmap.GetHeight(), c.h);
      EXPECT_EQ(r->params.Width, c.w);
      EXPECT_EQ(r->params.StoredWidth, 203);
      EXPECT_EQ(r->params.StoredHeight, 97);
      const int step = 1 << c.reduce;
      int worst = 0;
      for (int y = 0; y + 1 < c.h; ++y)
        for (int x = 0; x + 1 < c.w; ++x)
          for (int k = 0; k < 3; ++k)
            worst = std::max(worst, std::abs(r->bitmap.GetScanLine(y)[3 * x + k] -
                                             whole->bitmap.GetScanLine(y * step)[3 * x * step + k]));
      EXPECT_LE(worst, 4) << "levels from the pixel of the whole picture a sample stands at";
    }
  }
  // One resolution level: the picture whole, whatever is asked.
  const int ones[3] = {1, 1, 1};
  const auto one = EncodeWithOpenJPEG(40, 30, OPJ_CLRSPC_SRGB, 3, ones, 8, false, false,
                                      [](int c, int x, int y) { return (c * 50 + x * 3 + y) % 256; });
  auto r = std::make_unique<J2000Read>();
  auto s = StreamOf(one);
  TRVProgressRec progress;
  progress.DecodeAtLeastWidth = progress.DecodeAtLeastHeight = 1;
  ReadJ2000Stream(*s, r->bitmap, r->params, progress, false);
  ASSERT_FALSE(progress.IsAborting());
  EXPECT_EQ(r->bitmap.GetWidth(), 40);
  EXPECT_EQ(PixelOf(r->bitmap, 13, 7).r, 13 * 3 + 7);
  // YCbCr with chroma at half the rate, four levels, two down: a grey ramp across, chroma neutral.
  const int half[3] = {1, 2, 2};
  const auto ycc = EncodeWithOpenJPEG(
      203, 97, OPJ_CLRSPC_SYCC, 3, half, 8, false, true, [](int c, int x, int) { return c == 0 ? x : 128; }, 4);
  r = std::make_unique<J2000Read>();
  progress.DecodeAtLeastWidth = 50;
  progress.DecodeAtLeastHeight = 20;
  s = StreamOf(ycc);
  ReadJ2000Stream(*s, r->bitmap, r->params, progress, false);
  ASSERT_FALSE(progress.IsAborting());
  ASSERT_EQ(r->bitmap.GetWidth(), 51);
  ASSERT_EQ(r->bitmap.GetHeight(), 25);
  for (int x = 1; x < 50; x += 7) {
    const Rgba px = PixelOf(r->bitmap, x, 12);
    EXPECT_NEAR(px.g, 4 * x + 1.5, 3.0) << x;
    EXPECT_NEAR(px.r, px.g, 2) << x;
    EXPECT_NEAR(px.b, px.g, 2) << x;
  }
}

TEST(J2000, ColourModelsPrecisionAndSubsampling) {
  // YCbCr with 2:1 chroma: each chroma sample covers two pixels; Y 128 Cb 128 Cr 128 is grey 128
  // and Cr 255 with Y 255 is red 255 after clamping.
  const int sub[3] = {1, 2, 2};
  auto ycc = EncodeWithOpenJPEG(8, 4, OPJ_CLRSPC_SYCC, 3, sub, 8, false, true, [](int c, int x, int) {
    if (c == 0) return x < 4 ? 128 : 255;
    if (c == 1) return 128;
    return x < 2 ? 128 : 255;
  });
  auto r = ReadJ2K(ycc);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->params.SamplesPerPixel, 3);
  Rgba p = PixelOf(r->bitmap, 1, 0);
  EXPECT_TRUE(p.r == 128 && p.g == 128 && p.b == 128);
  p = PixelOf(r->bitmap, 5, 2);  // chroma column 2 (pixels 4 and 5)
  EXPECT_EQ(p.r, 255);
  EXPECT_EQ(p.b, ClampToByte(255 + J2000CbToBlue[128]));
  EXPECT_EQ(PixelOf(r->bitmap, 4, 3).r, ClampToByte(255 + J2000CrToRed[255]));  // replicated
  EXPECT_EQ(PixelOf(r->bitmap, 3, 3).r, 128);  // Cr 128 of chroma column 1 covers pixels 2 and 3
  EXPECT_EQ(PixelOf(r->bitmap, 2, 3).r, 128);

  // 12-bit RGB keeps the top 8 bits; signed 8-bit grey is lifted by half its range.
  const int one[4] = {1, 1, 1, 1};
  auto rgb12 = EncodeWithOpenJPEG(4, 2, OPJ_CLRSPC_SRGB, 3, one, 12, false, false,
                                  [](int c, int x, int) { return c * 1000 + x * 17 + 5; });
  r = ReadJ2K(rgb12);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->params.BitsPerSample, 12);
  p = PixelOf(r->bitmap, 3, 1);
  EXPECT_EQ(p.r, (0 + 3 * 17 + 5) >> 4);
  EXPECT_EQ(p.g, (1000 + 3 * 17 + 5) >> 4);
  EXPECT_EQ(p.b, (2000 + 3 * 17 + 5) >> 4);
  auto signedGrey = EncodeWithOpenJPEG(3, 1, OPJ_CLRSPC_GRAY, 1, one, 8, true, false,
                                       [](int, int x, int) { return x == 0 ? -128 : (x == 1 ? 0 : 127); });
  r = ReadJ2K(signedGrey);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(PixelOf(r->bitmap, 0, 0).r, 0);
  EXPECT_EQ(PixelOf(r->bitmap, 1, 0).r, 128);
  EXPECT_EQ(PixelOf(r->bitmap, 2, 0).r, 255);

  // A 1-bit grey code stream becomes rv1g.
  auto oneBit = EncodeWithOpenJPEG(5, 3, OPJ_CLRSPC_GRAY, 1, one, 1, false, false,
                                   [](int, int x, int y) { return (x + y) % 2; });
  r = ReadJ2K(oneBit);
  ASSERT_TRUE(r->ok);
  ASSERT_EQ(r->bitmap.GetPixelFormat(), rv1g);
  EXPECT_EQ(r->params.BitsPerSample, 1);
  EXPECT_EQ(PixelOf(r->bitmap, 1, 0).r, 255);
  EXPECT_EQ(PixelOf(r->bitmap, 1, 1).r, 0);

  // A bare code stream has no colour space: 1 component grey, 3 RGB, 4 RGB with alpha.
  auto four = EncodeWithOpenJPEG(2, 2, OPJ_CLRSPC_UNSPECIFIED, 4, one, 8, false, false,
                                 [](int c, int x, int y) { return c * 60 + x + y; });
  r = ReadJ2K(four);
  ASSERT_TRUE(r->ok);
  ASSERT_TRUE(r->bitmap.HasAlphaBitmap());
  EXPECT_EQ(PixelOf(r->bitmap, 1, 1).g, 62);
  EXPECT_EQ(r->bitmap.AlphaBitmap()->GetScanLine(1)[1], 182);
  auto two = EncodeWithOpenJPEG(2, 1, OPJ_CLRSPC_UNSPECIFIED, 2, one, 8, false, false,
                                [](int c, int x, int) { return c * 100 + x; });
  // Two components without a channel definition: grey and its opacity, as Pillow (mode LA) and
  // opj_decompress read them.
  r = ReadJ2K(two);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->params.SamplesPerPixel, 1);
  EXPECT_EQ(PixelOf(r->bitmap, 1, 0).r, 1);
  ASSERT_TRUE(r->bitmap.HasAlphaBitmap());
  EXPECT_EQ(r->bitmap.AlphaBitmap()->GetScanLine(0)[1], 101);

  // Parameters only: nothing decoded, the size and depth reported.
  r = ReadJ2K(rgb12, true);
  EXPECT_TRUE(r->ok);
  EXPECT_TRUE(r->bitmap.IsEmpty());
  EXPECT_EQ(r->params.Width, 4);
  EXPECT_EQ(r->params.BitsPerSample, 12);
}

TEST(J2000Tools, ToolFilesReadCorrectly) {
  ASSERT_TRUE(HaveOpjTools()) << "opj_compress (libopenjp2-tools) is not installed"
                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 23, h = 13;
  // Grey 8-bit, grey 12-bit (maximum 4095) and RGB, as PNM sources of opj_compress (which makes
  // 8-bit samples of a 1-bit source; that case is made through the library above).
  auto pnm = [&](const std::string& name, const std::string& magic, int maxval, int channels,
                 const std::function<int(int x, int y, int c)>& v) {
    std::string text =
        magic + "\n" + std::to_string(w) + " " + std::to_string(h) + "\n" + std::to_string(maxval) + "\n";
    std::vector<uint8_t> data(text.begin(), text.end());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < channels; ++c) {
          const int s = v(x, y, c);
          if (maxval > 255) data.push_back(uint8_t(s >> 8));
          data.push_back(uint8_t(s));
        }
    WriteFileBytes(dir.File(name), data);
  };
  pnm("g8.pgm", "P5", 255, 1, [](int x, int y, int) { return (x * 11 + y * 5) % 256; });
  pnm("g12.pgm", "P5", 4095, 1, [](int x, int y, int) { return (x * 170 + y * 13) % 4096; });
  pnm("rgb.ppm", "P6", 255, 3, [](int x, int y, int c) {
    const Rgba p = TestPixel(x, y);
    return c == 0 ? p.r : (c == 1 ? p.g : p.b);
  });
  struct Case {
    const char* source;
    const char* out;
    int bits;
    std::function<Rgba(int x, int y)> expected;
  } cases[] = {
      {"g8.pgm", "g8.jp2", 8,
       [](int x, int y) {
         uint8_t v = uint8_t((x * 11 + y * 5) % 256);
         return Rgba{v, v, v, 255};
       }},
      {"g8.pgm", "g8.j2k", 8,
       [](int x, int y) {
         uint8_t v = uint8_t((x * 11 + y * 5) % 256);
         return Rgba{v, v, v, 255};
       }},
      {"g12.pgm", "g12.jp2", 12,
       [](int x, int y) {
         uint8_t v = uint8_t(((x * 170 + y * 13) % 4096) >> 4);
         return Rgba{v, v, v, 255};
       }},
      {"rgb.ppm", "rgb.jp2", 8, [](int x, int y) { return TestPixel(x, y); }},
      {"rgb.ppm", "rgb.jpc", 8, [](int x, int y) { return TestPixel(x, y); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File(c.source) + " -o " + dir.File(c.out) +
                           " -n 3 >/dev/null 2>&1"));
    auto r = ReadJ2K(ReadFileBytes(dir.File(c.out)));
    ASSERT_TRUE(r->ok);
    EXPECT_EQ(r->params.BitsPerSample, c.bits);
    EXPECT_EQ(r->bitmap.GetPixelFormat(), c.bits == 1 ? rv1g : rv24RGB);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba a = PixelOf(r->bitmap, x, y), e = c.expected(x, y);
        ASSERT_TRUE(a.r == e.r && a.g == e.g && a.b == e.b) << x << "," << y;
      }
  }
  // Pillow's files: RGB and RGBA.
  if (!HavePillow()) return;
  ASSERT_TRUE(RunPython(std::string("from PIL import Image\n") + kPyTestPixel +
                        "im = Image.new('RGBA', (23, 13))\n"
                        "im.putdata([px(x, y) for y in range(13) for x in range(23)])\n"
                        "im.save('" +
                        dir.File("pil.jp2") +
                        "', irreversible=False)\n"
                        "im.convert('RGB').save('" +
                        dir.File("pil.j2k") + "', irreversible=False)\n"));
  for (const char* name : {"pil.jp2", "pil.j2k"}) {
    SCOPED_TRACE(name);
    auto r = ReadJ2K(ReadFileBytes(dir.File(name)));
    ASSERT_TRUE(r->ok);
    const bool alpha = std::string(name) == "pil.jp2";
    EXPECT_EQ(r->bitmap.HasAlphaBitmap(), alpha);
    ExpectPicture(r->bitmap, w, h, false, name);
    if (alpha) {
      EXPECT_EQ(r->bitmap.AlphaBitmap()->GetScanLine(4)[7], TestPixel(7, 4).a);
    }
  }
}

// opj_compress -s spreads every component over a reference grid of twice (or more) the
// picture's size: the picture is the components' own grid, as opj_decompress gives it, not the
// reference grid. Lossless, so the source comes back exactly.
TEST(J2000Tools, SubsampledPicturesKeepTheirSize) {
  ASSERT_TRUE(HaveOpjTools()) << "opj_compress (libopenjp2-tools) is not installed"
                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 23, h = 13;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  std::vector<uint8_t> data(ppm.begin(), ppm.end());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba p = TestPixel(x, y);
      data.insert(data.end(), {p.r, p.g, p.b});
    }
  WriteFileBytes(dir.File("rgb.ppm"), data);
  for (const char* steps : {"2,2", "2,1", "1,3"}) {
    for (const char* ext : {"jp2", "j2k"}) {
      SCOPED_TRACE(std::string(steps) + " " + ext);
      const std::string out = dir.File(std::string("sub.") + ext);
      ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("rgb.ppm") + " -o " + out + " -s " + steps + " -n 2 >/dev/null 2>&1"));
      auto r = ReadJ2K(ReadFileBytes(out));
      ASSERT_TRUE(r->ok);
      EXPECT_EQ(r->params.Width, w);
      EXPECT_EQ(r->params.Height, h);
      ExpectPicture(r->bitmap, w, h, false, steps);
      auto params = ReadJ2K(ReadFileBytes(out), true);
      EXPECT_EQ(params->params.Width, w);
      EXPECT_EQ(params->params.Height, h);
    }
  }
}

TEST(J2000Tools, OurFilesReadInOpenJPEGAndPillow) {
  ASSERT_TRUE(HaveOpjTools()) << "opj_decompress (libopenjp2-tools) is not installed"
                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 29, h = 17;
  TRVBitmap rgb;
  FillTestBitmap(rgb, w, h);
  TIOParamsVals p;
  WriteFileBytes(dir.File("ours.jp2"), WriteJ2K(rgb, p, 0));
  WriteFileBytes(dir.File("ours.j2k"), WriteJ2K(rgb, p, 1));
  rgb.AlphaBitmap()->CopyFromTRVMask(TestAlphaMask(w, h).get());
  WriteFileBytes(dir.File("alpha.jp2"), WriteJ2K(rgb, p, 0));
  for (const char* name : {"ours.jp2", "ours.j2k"}) {
    SCOPED_TRACE(name);
    const std::string out = dir.File(std::string(name) + ".ppm");
    ASSERT_TRUE(RunCommand("opj_decompress -i " + dir.File(name) + " -o " + out + " >/dev/null 2>&1"));
    const std::vector<uint8_t> ppm = ReadFileBytes(out);
    ASSERT_GE(ppm.size(), size_t(w * h * 3));
    const uint8_t* px = ppm.data() + ppm.size() - size_t(w * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Rgba e = TestPixel(x, y);
        const uint8_t* q = px + 3 * (y * w + x);
        ASSERT_TRUE(q[0] == e.r && q[1] == e.g && q[2] == e.b) << x << "," << y;
      }
  }
  if (!HavePillow()) return;
  ForEachToolDecoding({dir.File("ours.jp2"), dir.File("ours.j2k"), dir.File("alpha.jp2")}, true, false, w, h,
                      [&](size_t i, int, const std::vector<uint8_t>& rgba) {
                        for (int y = 0; y < h; ++y)
                          for (int x = 0; x < w; ++x) {
                            const Rgba e = TestPixel(x, y);
                            const uint8_t* q = rgba.data() + 4 * (y * w + x);
                            ASSERT_TRUE(q[0] == e.r && q[1] == e.g && q[2] == e.b)
                                << i << ": " << x << "," << y;
                            if (i == 2) {
                              ASSERT_EQ(q[3], e.a);
                            }
                          }
                      });
}

// Grey with opacity in two components, as ImageMagick writes it into a JP2 file (the second
// marked as opacity), keeps its alpha, as Pillow reads it.
TEST(J2000Tools, GreyWithOpacityKeepsItsAlpha) {
  ASSERT_TRUE(HavePillow() && HaveMagick()) << "Pillow and ImageMagick are needed"
                                            << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int w = 32, h = 16;
  ASSERT_TRUE(
      RunPython("from PIL import Image\n"
                "im = Image.new('LA', (32, 16))\n"
                "im.putdata([((x * 8) % 256, (y * 16 + x) % 256) for y in range(16) for x in range(32)])\n"
                "im.save('" +
                dir.File("la.png") + "')\n"));
  {
    const char* name = "la.jp2";
    ASSERT_TRUE(RunCommand("convert " + dir.File("la.png") + " " + dir.File(name) + " 2>/dev/null"));
    int pw = 0, ph = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(PillowDecode(dir.File(name), pw, ph, rgba));
    ASSERT_EQ(pw, w);
    ASSERT_EQ(ph, h);
    auto r = ReadJ2K(ReadFileBytes(dir.File(name)));
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->bitmap.GetWidth(), w);
    ASSERT_TRUE(r->bitmap.HasAlphaBitmap()) << "the opacity component was dropped";
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint8_t* q = rgba.data() + 4 * (y * w + x);
        const Rgba got = PixelOf(r->bitmap, x, y);
        wrong += got.g != q[1] || r->bitmap.AlphaBitmap()->GetScanLine(y)[x] != q[3];
      }
    EXPECT_EQ(wrong, 0) << "pixels of " << w * h << " unlike Pillow's";
  }
}

// Damaged streams fail with the abort flag and leave the bitmap as it was.
TEST(J2000, DamagedStreams) {
  TRVBitmap src;
  FillTestBitmap(src, 64, 40);
  TIOParamsVals p;
  const std::vector<uint8_t> j2k = WriteJ2K(src, p, 1);
  const std::vector<uint8_t> jp2 = WriteJ2K(src, p, 0);
  const size_t sot = FindMarker(j2k, 0x90);
  const size_t siz = FindMarker(j2k, 0x51);
  const size_t colr = [&] {
    for (size_t i = 0; i + 4 < jp2.size(); ++i)
      if (std::memcmp(jp2.data() + i, "colr", 4) == 0) return i;
    return std::string::npos;
  }();
  ASSERT_NE(sot, std::string::npos);
  ASSERT_NE(colr, std::string::npos);
  auto cut = [](std::vector<uint8_t> f, size_t n) {
    f.resize(n);
    return f;
  };
  auto patch = [](std::vector<uint8_t> f, size_t at, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) f[at + i] = bytes[i];
    return f;
  };
  // SIZ: FF51 Lsiz(2) Rsiz(2) Xsiz Ysiz XOsiz YOsiz XTsiz YTsiz XTOsiz YTOsiz (4 each) Csiz(2),
  // then per component Ssiz XRsiz YRsiz.
  const size_t comp0 = siz + 40;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"signature only", cut(j2k, 4)},
      {"cut after the main header", cut(j2k, sot)},
      {"cut inside a tile", cut(j2k, sot + (j2k.size() - sot) / 2)},
      {"jp2 cut inside the code stream", cut(jp2, jp2.size() - 40)},
      {"unknown colour space", patch(jp2, colr + 7, {0, 0, 0, 99})},
      {"component of another size", patch(j2k, comp0 + 4, {2, 2})},
      {"precision beyond 31 bits", patch(j2k, comp0, {37})},
      {"signed 128-bit precision", patch(j2k, comp0, {0xFF})},
      {"zero width", patch(j2k, siz + 6, {0, 0, 0, 0})},
      {"huge size", patch(j2k, siz + 6, {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF})},
      {"no components", patch(j2k, siz + 38, {0, 0})},
      {"jp2 box length past the end", patch(jp2, 12, {0x7F, 0xFF, 0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRVBitmap b;
    ASSERT_TRUE(b.Allocate(3, 2, rv24RGB));
    b.GetScanLine(1)[5] = 77;
    auto s = StreamOf(c.bytes);
    TIOParamsVals params;
    TRVProgressRec progress;
    ReadJ2000Stream(*s, b, params, progress, false);
    EXPECT_TRUE(progress.IsAborting());
    EXPECT_EQ(b.GetWidth(), 3);
    EXPECT_EQ(b.GetPixelFormat(), rv24RGB);
    EXPECT_EQ(b.GetScanLine(1)[5], 77);
  }
  // Mutated bytes anywhere: whatever the outcome, no crash and a whole picture or none.
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> f = round % 2 ? jp2 : j2k;
    for (int k = 0; k < 4; ++k) f[random() % f.size()] = uint8_t(random());
    auto r = ReadJ2K(f);
    if (r->ok) {
      EXPECT_EQ(r->bitmap.GetWidth(), r->params.Width);
    }
  }
}

// A header may declare no more tiles than its data can hold, each tile having a tile part of 14
// bytes at least: such a stream is refused before OpenJPEG allocates a record for every tile.
// A large picture in one tile or a few is not refused by its header (a flat picture's
// code-blocks take no bits), but its missing code-blocks fail the picture, and no more is
// allocated at once than a plane of the picture's own samples.
TEST(J2000, TilesAndPixelsBeyondWhatTheDataHoldAreRefusedBeforeAllocating) {
  TRVBitmap src;
  FillTestBitmap(src, 64, 40);
  TIOParamsVals p;
  const std::vector<uint8_t> j2k = WriteJ2K(src, p, 1), jp2 = WriteJ2K(src, p, 0);
  ASSERT_LT(j2k.size() / 14, 640u);
  ASSERT_LT(jp2.size() / 14, 640u);
  // Xsiz, Ysiz, XTsiz and YTsiz (4 bytes each at 6, 10, 22 and 26 after the SIZ marker) of the
  // code stream in either file.
  auto sized = [](std::vector<uint8_t> f, uint32_t width, uint32_t height, uint32_t tileWidth,
                  uint32_t tileHeight) {
    const size_t siz = FindMarker(f, 0x51);
    const std::pair<size_t, uint32_t> fields[] = {
        {6, width}, {10, height}, {22, tileWidth}, {26, tileHeight}};
    for (const auto& [at, value] : fields)
      for (int k = 0; k < 4; ++k) f[siz + at + size_t(k)] = uint8_t(value >> (8 * (3 - k)));
    return f;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool refused;
    bool headerReads = false;  // the header is sound; the picture fails for want of its data
  } cases[] = {
      {"2560 tiles of one pixel", sized(j2k, 64, 40, 1, 1), true},
      {"jp2: 2560 tiles of one pixel", sized(jp2, 64, 40, 1, 1), true},
      {"jp2: 640 tiles of two by two", sized(jp2, 64, 40, 2, 2), true},
      {"24577 tiles of 8 x 6 in one row", sized(j2k, 196616, 6, 8, 6), true},
      {"24577 tiles of 6 x 8 in one column", sized(j2k, 6, 196616, 6, 8), true},
      {"117 million pixels in six tiles", sized(j2k, 16777009, 7, 7274504, 6), true, true},
      {"8192 x 8192 pixels in one tile", sized(j2k, 8192, 8192, 8192, 8192), true, true},
      {"4259965 x 6 pixels in one tile", sized(j2k, 4259965, 6, 4259965, 6), true, true},
      {"one tile as written", j2k, false},
      {"jp2: one tile as written", jp2, false},
      // as many tiles as the data can hold: the header reads (the picture lacks its tiles)
      {"12 tiles of 16 x 16", sized(j2k, 64, 40, 16, 16), false},
      {"jp2: 12 tiles of 16 x 16", sized(jp2, 64, 40, 16, 16), false},
      {"2048 x 2048 pixels in one tile", sized(j2k, 2048, 2048, 2048, 2048), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<J2000Read> r;
    size_t largest = test_support::LargestAllocationDuring([&] { r = ReadJ2K(c.bytes, true); });
    EXPECT_EQ(r->ok, !c.refused || c.headerReads) << "parameters";
    if (!c.refused) continue;
    EXPECT_LT(largest, size_t(1) << 20) << "parameters";
    const size_t pixels = size_t(r->params.Width) * size_t(r->params.Height);
    largest = test_support::LargestAllocationDuring([&] { r = ReadJ2K(c.bytes); });
    EXPECT_FALSE(r->ok) << "picture";
    if (c.headerReads) {
      EXPECT_LE(largest, 4 * pixels) << "picture: more than a plane of 32-bit samples at once";
    } else {
      EXPECT_LT(largest, size_t(1) << 20) << "picture";
    }
  }
}

// OpenJPEG decodes every component a header declares into a plane of its own, code-block by
// code-block at the blocks' full size: a header of a few hundred bytes that declares dozens of
// full-size components, or a picture one pixel wide and two million high (whose 64 x 64 blocks
// cost 64 times its samples), is refused before any is allocated, while pictures of more
// components than they show, made whole, still load.
// The file with fields of its SIZ segment replaced (offset after the marker, value).
std::vector<uint8_t> WithSiz(std::vector<uint8_t> f, std::initializer_list<std::pair<size_t, uint32_t>> fields) {
  const size_t siz = FindMarker(f, 0x51);
  for (const auto& [at, value] : fields)
    for (int k = 0; k < 4; ++k) f[siz + at + size_t(k)] = uint8_t(value >> (8 * (3 - k)));
  return f;
}

TEST(J2000, ComponentsBeyondWhatTheDataHoldAreRefusedBeforeAllocating) {
  const int ones[29] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const auto flat = [](int c, int, int) { return c * 8; };
  // Xsiz, Ysiz, XTsiz and YTsiz (4 bytes each at 6, 10, 22 and 26 after the SIZ marker).
  const auto sized = [](std::vector<uint8_t> f, uint32_t width, uint32_t height) {
    const size_t siz = FindMarker(f, 0x51);
    const std::pair<size_t, uint32_t> fields[] = {{6, width}, {10, height}, {22, width}, {26, height}};
    for (const auto& [at, value] : fields)
      for (int k = 0; k < 4; ++k) f[siz + at + size_t(k)] = uint8_t(value >> (8 * (3 - k)));
    return f;
  };
  const std::vector<uint8_t> grey29 = EncodeWithOpenJPEG(16, 16, OPJ_CLRSPC_GRAY, 29, ones, 8, false, false, flat);
  const std::vector<uint8_t> rgb5 = EncodeWithOpenJPEG(64, 40, OPJ_CLRSPC_SRGB, 5, ones, 8, false, true, flat);
  const std::vector<uint8_t> column =
      EncodeWithOpenJPEG(1, 64, OPJ_CLRSPC_GRAY, 1, ones, 8, false, false, flat);
  ASSERT_LT(grey29.size(), 1024u);
  ASSERT_LT(column.size(), 1024u);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool refused;
  } cases[] = {
      // 29 planes of 2168 x 2168 (within what the bytes allow one picture) from a few hundred bytes
      {"29 components of 2168 x 2168", sized(grey29, 2168, 2168), true},
      {"one column of 2097152 pixels", sized(column, 1, 2097152), true},
      // Wider than the pixel count any picture may have: refused before OpenJPEG reads the header,
      // which on its own allocates hundreds of megabytes for such a row.
      {"four rows of four billion pixels in one tile", WithSiz(column, {{6, 0xff370008u}, {10, 6}, {14, 4}, {18, 2},
                                                                        {22, 0xffffff19u}, {26, 6}}),
       true},
      // sides whose product passes 64 bits: refused without computing it
      {"four billion by four billion pixels", WithSiz(column, {{6, 0xfffffff4u}, {10, 0xffff0008u}, {14, 0}, {18, 0}}),
       true},
      {"one column of 64 pixels as written", column, false},
      {"29 components as written", grey29, false},
      {"jp2: RGB and two more components as written", rgb5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<J2000Read> r;
    const size_t total = test_support::TotalAllocationDuring([&] { r = ReadJ2K(c.bytes); });
    EXPECT_EQ(r->ok, !c.refused) << "loaded";
    if (c.refused) {
      EXPECT_LT(total, size_t(64) << 20) << "bytes allocated for a refused stream";
    }
  }
}

// What a load of a JPEG 2000 picture cost: OpenJPEG's decodings, the bytes of its planes given
// back while the picture was made of them, the largest block asked for and the sum of all.
struct TJ2000Cost {
  int64_t decodes = 0, released = 0;
  size_t largest = 0, total = 0;
};
TJ2000Cost LoadCost(const std::vector<uint8_t>& bytes, std::unique_ptr<J2000Read>& r) {
  TJ2000Cost cost;
  const int64_t decodes = testing::J2000Decodes, released = testing::J2000PlaneBytesReleased;
  cost.total = test_support::TotalAllocationDuring(
      [&] { cost.largest = test_support::LargestAllocationDuring([&] { r = ReadJ2K(bytes); }); });
  cost.decodes = testing::J2000Decodes - decodes;
  cost.released = testing::J2000PlaneBytesReleased - released;
  return cost;
}

// A flat picture's code-blocks take no bits: the field's tools write one colour over 3000 x 3000
// pixels in a few hundred bytes. Such a file loads whole, at opj_decompress's cost: OpenJPEG
// decodes it once, whole (decoding it in areas, strip by strip, cost up to several times as much:
// the coarser code-blocks decoded again for each area, buffers of the whole tile zeroed for each),
// no block larger than one of its planes of 32-bit samples is asked for, the picture is handed to
// the caller's bitmap, not copied, and the planes' pages are given back as the picture is made of
// them, so that the picture grows into the memory they leave: the load holds OpenJPEG's planes at
// most, as opj_decompress does. Before, the picture was decoded in 16 areas (RGB; 6 grey:
// "decodings of OpenJPEG: 16"), 3.5 times OpenJPEG's whole decoding in a fresh process, and
// copied at the end: a grey one held 2.4 times the planes' memory (782 MB asked for in all of the
// RGB ones, where 142 MB are allowed).
TEST(J2000Tools, FlatPicturesOfFewBytesLoadAtOpenJPEGsCost) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow() && HaveMagick())
      << "opj_compress, Pillow and ImageMagick are needed"
      << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int n = 3000;
  const std::string size = "(" + std::to_string(n) + ", " + std::to_string(n) + ")";
  ASSERT_TRUE(RunPython("from PIL import Image\n"
                        "Image.new('L', " + size + ", 90).save('" + dir.File("grey.pgm") + "')\n"
                        "Image.new('RGB', " + size + ", (200, 30, 120)).save('" + dir.File("rgb.ppm") + "')\n"
                        "Image.new('RGBA', " + size + ", (200, 30, 120, 70)).save('" + dir.File("pila.jp2") + "')\n"));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("grey.pgm") + " -o " + dir.File("opjg.jp2") + " >/dev/null 2>&1"));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("rgb.ppm") + " -o " + dir.File("opj.j2k") + " >/dev/null 2>&1"));
  ASSERT_TRUE(RunCommand("/usr/bin/convert -size " + std::to_string(n) + "x" + std::to_string(n) +
                         " xc:'rgb(200,30,120)' " + dir.File("im.jp2") + " 2>/dev/null"));
  const Rgba colour{200, 30, 120, 255}, grey{90, 90, 90, 255}, translucent{200, 30, 120, 70};
  const struct {
    const char* file;
    Rgba colour;
    bool alpha;
    int64_t planes;  // OpenJPEG's planes
  } cases[] = {
      {"opj.j2k", colour, false, 3},
      {"im.jp2", colour, false, 3},
      {"pila.jp2", translucent, true, 4},
      {"opjg.jp2", grey, false, 1},
  };
  // A small picture first: what the first load of a process sets up is not counted.
  ReadJ2K(ReadFileBytes(dir.File("opj.j2k")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File(c.file));
    ASSERT_LT(bytes.size(), 4096u);
    std::unique_ptr<J2000Read> r;
    const TJ2000Cost cost = LoadCost(bytes, r);
    ASSERT_TRUE(r->ok) << c.file << " of " << bytes.size() << " bytes is refused";
    ExpectFlat(r->bitmap, n, n, c.colour, c.alpha, c.file);
    const int64_t plane = 4 * int64_t(n) * n, planes = c.planes * plane;
    EXPECT_EQ(cost.decodes, 1) << "decodings of OpenJPEG";
    EXPECT_LE(cost.largest, size_t(plane) + 4096) << "largest block asked for";
    // Every page of the planes but the first and last of each.
    EXPECT_GE(cost.released, planes - c.planes * 2 * 4096) << "bytes of OpenJPEG's planes given back";
    // The planes, the picture once (not a copy of it too) and a sixteenth of the planes beside
    // (the decoder's own records); each block asked for once (not for every strip).
    const int64_t picture = int64_t(n) * n * (c.alpha ? 4 : 3);
    EXPECT_LE(int64_t(cost.total), planes + picture + planes / 16) << "bytes asked for in all";
  }
}

// A flat picture of 13,000 x 13,000 pixels in 147 bytes (opj_compress of a flat 64 x 64 grey
// picture, its SIZ made 13,000 x 13,000 in one tile) asked for at least 512 x 512 is decoded four
// levels down, 813 x 813, as opj_decompress -r 4 decodes it: the pixels the reader decodes and the
// memory it holds at once are those of that picture, not of the 169 million pixels decoded whole
// (41 s and 1.8 GB in the editor).
TEST(J2000Tools, AFlatPictureAskedForSmallerDecodesOnlyThat) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow()) << "opj_compress and Pillow are needed"
                                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(RunPython("from PIL import Image\nImage.new('L', (64, 64), 90).save('" + dir.File("flat.pgm") + "')\n"));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("flat.pgm") + " -o " + dir.File("flat.j2k") + " >/dev/null 2>&1"));
  const std::vector<uint8_t> bytes =
      WithSiz(ReadFileBytes(dir.File("flat.j2k")), {{6, 13000}, {10, 13000}, {22, 13000}, {26, 13000}});
  ASSERT_LT(bytes.size(), 256u);
  {
    std::ofstream big(dir.File("big.j2k"), std::ios::binary);
    big.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ASSERT_TRUE(RunCommand("opj_decompress -i " + dir.File("big.j2k") + " -o " + dir.File("r4.pgm") +
                         " -r 4 >/dev/null 2>&1"));
  const std::vector<uint8_t> reference = ReadFileBytes(dir.File("r4.pgm"));
  ASSERT_GT(reference.size(), size_t(813) * 813);
  auto r = std::make_unique<J2000Read>();
  TRVProgressRec progress;
  progress.DecodeAtLeastWidth = progress.DecodeAtLeastHeight = 512;
  const int64_t given = codecs::testing::PixelsGiven;
  const size_t peak = test_support::PeakAllocationDuring([&] {
    auto s = StreamOf(bytes);
    ReadJ2000Stream(*s, r->bitmap, r->params, progress, false);
  });
  EXPECT_EQ(codecs::testing::PixelsGiven - given, int64_t(813) * 813) << "pixels decoded";
  EXPECT_LE(peak, size_t(32) << 20) << "bytes held at once";
  ASSERT_FALSE(progress.IsAborting());
  EXPECT_EQ(r->params.StoredWidth, 13000);
  ASSERT_EQ(r->bitmap.GetWidth(), 813);
  ASSERT_EQ(r->bitmap.GetHeight(), 813);
  const uint8_t* samples = reference.data() + reference.size() - size_t(813) * 813;
  int64_t unlike = 0;
  for (int y = 0; y < 813; ++y)
    for (int x = 0; x < 813; ++x) unlike += PixelOf(r->bitmap, x, y).r != samples[size_t(y) * 813 + size_t(x)];
  EXPECT_EQ(unlike, 0) << "pixels unlike opj_decompress's";
}

// A tile whose own coding style has fewer resolution levels than the code stream's default, which
// the reduction was chosen by: OpenJPEG refuses to decode it as many levels down (opj_decompress
// -r 2 fails on it), and the picture asked for smaller is decoded again at its own size, as
// opj_decompress decodes it whole. The file: OpenJPEG's code stream of 32 x 32 tiles of four
// resolution levels whose first tile is that of a stream of one level, its coding style and
// quantisation put into the tile's header.
TEST(J2000Tools, ATileOfFewerLevelsThanTheReductionIsDecodedWhole) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow()) << "opj_compress and Pillow are needed"
                                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(RunPython("import os, struct, subprocess\nos.chdir('" + dir.File("") + "')\n" + R"PY(
from PIL import Image
W, H = 64, 48
im = Image.new('RGB', (W, H))
im.putdata([(x * 4, 60 + y * 3, (x * 2 + y * 5) % 256) for y in range(H) for x in range(W)])
im.save('smooth.ppm')
def run(*a): subprocess.run(a, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
run('opj_compress', '-i', 'smooth.ppm', '-o', 'four.j2k', '-t', '32,32', '-n', '4')
run('opj_compress', '-i', 'smooth.ppm', '-o', 'one.j2k', '-t', '32,32', '-n', '1')
# The main header and the tile-parts (each SOT's Psot counts its bytes from the marker).
def split(d):
    at = d.find(b'\xff\x90')
    main, parts = d[:at], []
    while d[at:at + 2] == b'\xff\x90':
        psot = struct.unpack('>I', d[at + 6:at + 10])[0]
        parts.append(d[at:at + psot]); at += psot
    return main, parts
def segment(main, marker):
    at = main.find(marker)
    return main[at:at + 2 + struct.unpack('>H', main[at + 2:at + 4])[0]]
fmain, fparts = split(open('four.j2k', 'rb').read())
omain, oparts = split(open('one.j2k', 'rb').read())
own = segment(omain, b'\xff\x52') + segment(omain, b'\xff\x5c')
first = oparts[0]
first = first[:6] + struct.pack('>I', len(first) + len(own)) + first[10:12] + own + first[12:]
open('few.j2k', 'wb').write(fmain + first + b''.join(fparts[1:]) + b'\xff\xd9')
)PY"));
  const std::string few = dir.File("few.j2k");
  EXPECT_FALSE(RunCommand("opj_decompress -i " + few + " -o " + dir.File("r2.ppm") + " -r 2 >/dev/null 2>&1"))
      << "opj_decompress decodes the tile two levels down: the file does not show the fallback";
  ASSERT_TRUE(RunCommand("opj_decompress -i " + few + " -o " + dir.File("whole.ppm") + " >/dev/null 2>&1"));
  const std::vector<uint8_t> reference = ReadFileBytes(dir.File("whole.ppm"));
  ASSERT_GT(reference.size(), size_t(64) * 48 * 3);
  const uint8_t* samples = reference.data() + reference.size() - size_t(64) * 48 * 3;
  auto r = std::make_unique<J2000Read>();
  TRVProgressRec progress;
  progress.DecodeAtLeastWidth = 16;
  progress.DecodeAtLeastHeight = 12;
  const int64_t given = codecs::testing::PixelsGiven, decodes = testing::J2000Decodes;
  auto s = StreamOf(ReadFileBytes(few));
  ReadJ2000Stream(*s, r->bitmap, r->params, progress, false);
  ASSERT_FALSE(progress.IsAborting()) << "refused, verdict " << int(progress.Verdict->End);
  EXPECT_EQ(testing::J2000Decodes - decodes, 2) << "decodes: two levels down, refused, then whole";
  EXPECT_EQ(codecs::testing::PixelsGiven - given, int64_t(64) * 48) << "pixels given";
  ASSERT_EQ(r->bitmap.GetWidth(), 64);
  ASSERT_EQ(r->bitmap.GetHeight(), 48);
  EXPECT_EQ(r->params.Width, 64);
  int64_t unlike = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const Rgba px = PixelOf(r->bitmap, x, y);
      const uint8_t* want = samples + (size_t(y) * 64 + size_t(x)) * 3;
      unlike += px.r != want[0] || px.g != want[1] || px.b != want[2];
    }
  EXPECT_EQ(unlike, 0) << "pixels unlike opj_decompress's whole decode";
}

// Pictures OpenJPEG decodes into planes many times their size are made of them row by row as the
// planes' pages are given back: every row is the source's, across the bands of rows given back
// at a time, in one tile, in tiles taller than a band and in rows of tiles, and with a component
// sampled at half the rate (whose rows two rows of the picture read). Bands of 997 rows and 1201
// columns code in few bytes and cross the bands' edges.
TEST(J2000Tools, PicturesMadeAsTheirPlanesAreGivenBackKeepEveryRow) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow()) << "opj_compress and Pillow are needed"
                                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  const int n = 2000;
  const auto level = [](int c, int x, int y) { return (c * 71 + (y / 997) * 29 + (x / 1201) * 13) % 256; };
  ASSERT_TRUE(RunPython("import numpy as np\n"
                        "from PIL import Image\n"
                        "n = " + std::to_string(n) + "\n"
                        "y, x = np.mgrid[0:n, 0:n]\n"
                        "f = lambda c, x, y: ((c * 71 + (y // 997) * 29 + (x // 1201) * 13) % 256).astype(np.uint8)\n"
                        "Image.fromarray(np.stack([f(c, x, y) for c in range(3)], -1)).save('" +
                        dir.File("bands.ppm") + "')\n"
                        "h, w = y[0::2, 0::2], x[0::2, 0::2]\n"
                        "open('" + dir.File("bands.raw") + "', 'wb').write(f(0, x, y).tobytes() + f(1, x, y).tobytes() + "
                        "f(2, w, h).tobytes())\n"));
  const std::string in = " -i " + dir.File("bands.ppm") + " -o ";
  const std::string quiet = " >/dev/null 2>&1";
  ASSERT_TRUE(RunCommand("opj_compress" + in + dir.File("one.j2k") + quiet));
  ASSERT_TRUE(RunCommand("opj_compress" + in + dir.File("tall.j2k") + " -t 1000,1000" + quiet));
  ASSERT_TRUE(RunCommand("opj_compress" + in + dir.File("rows.jp2") + " -t 256,256" + quiet));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("bands.raw") + " -o " + dir.File("half.j2k") + " -F " +
                         std::to_string(n) + "," + std::to_string(n) + ",3,8,u@1x1:1x1:2x2" + quiet));
  const struct {
    const char* file;
    int chromaStep;
    size_t tiles;
  } cases[] = {{"one.j2k", 1, 1}, {"tall.j2k", 1, 4}, {"rows.jp2", 1, 64}, {"half.j2k", 2, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File(c.file));
    ASSERT_LT(bytes.size(), size_t(n) * size_t(n) / 512 + 128 * c.tiles);
    std::unique_ptr<J2000Read> r;
    const int64_t released = testing::J2000PlaneBytesReleased;
    const size_t largest = test_support::LargestAllocationDuring([&] { r = ReadJ2K(bytes); });
    ASSERT_TRUE(r->ok) << c.file << " is refused";
    ASSERT_EQ(r->bitmap.GetWidth(), n);
    ASSERT_EQ(r->bitmap.GetHeight(), n);
    int64_t wrong = 0;
    for (int y = 0; y < n; ++y) {
      const uint8_t* row = r->bitmap.GetScanLine(y);
      for (int x = 0; x < n; ++x) {
        const int s = c.chromaStep, cx = x / s * s, cy = y / s * s;
        wrong += row[3 * x + 2] != level(0, x, y) || row[3 * x + 1] != level(1, x, y) ||
                 row[3 * x] != level(2, cx, cy);
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels unlike the source";
    const int64_t plane = 4 * int64_t(n) * n, planes = c.chromaStep == 1 ? 3 * plane : 2 * plane + plane / 4;
    EXPECT_LE(largest, size_t(plane) + 4096) << "largest block asked for";
    EXPECT_GE(testing::J2000PlaneBytesReleased - released, planes - 3 * 2 * 4096)
        << "bytes of OpenJPEG's planes given back";
  }
}

// The load's own verdict of a stream read whole.
TRVLoadEnd VerdictOf(const std::vector<uint8_t>& data, TRVBitmap& bitmap) {
  auto s = StreamOf(data);
  TIOParamsVals params;
  TRVProgressRec progress;
  ReadJ2000Stream(*s, bitmap, params, progress, false);
  return progress.IsAborting() ? progress.Verdict->End : TRVLoadEnd::Untold;
}

// A tile the code stream holds no tile-part of: OpenJPEG (and opj_decompress, and Pillow) decode
// it black without a word. The code stream's own tile-parts tell: the tile was not given, so the
// picture is damaged, or cut short when the stream ends without its end marker. Before, the
// picture loaded as success with the tile black ("Expected: ... TRVLoadEnd::Damaged, which is
// 1-byte object <01>; actual: <00>": Untold, a success).
TEST(J2000Tools, ATileWithoutItsTilePartsIsNotGiven) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow()) << "opj_compress and Pillow are needed"
                                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(RunPython("from PIL import Image\n"
                        "im = Image.new('RGB', (64, 48))\n"
                        "im.putdata([(x * 4, y * 5, 200 - x) for y in range(48) for x in range(64)])\n"
                        "im.save('" + dir.File("tiles.ppm") + "')\n"));
  ASSERT_TRUE(RunCommand("opj_compress -i " + dir.File("tiles.ppm") + " -o " + dir.File("tiles.j2k") +
                         " -t 32,16 -n 3 >/dev/null 2>&1"));
  const std::vector<uint8_t> whole = ReadFileBytes(dir.File("tiles.j2k"));
  // The tile-parts: SOT (FF 90), its length, its tile's number.
  struct TPart {
    size_t at, length;
    int tile;
  };
  std::vector<TPart> parts;
  for (size_t at = FindMarker(whole, 0x90); at + 12 <= whole.size() && whole[at] == 0xFF && whole[at + 1] == 0x90;) {
    const size_t length = size_t(whole[at + 6]) << 24 | size_t(whole[at + 7]) << 16 | size_t(whole[at + 8]) << 8 |
                          whole[at + 9];
    parts.push_back({at, length, whole[at + 4] << 8 | whole[at + 5]});
    if (length == 0) break;
    at += length;
  }
  ASSERT_EQ(parts.size(), 6u);
  TRVBitmap b;
  ASSERT_EQ(VerdictOf(whole, b), TRVLoadEnd::Untold);
  // Tile 3 (the right half of rows 16-31) left out, the rest of the stream as it was.
  std::vector<uint8_t> missing(whole.begin(), whole.begin() + long(parts[3].at));
  missing.insert(missing.end(), whole.begin() + long(parts[3].at + parts[3].length), whole.end());
  TRVBitmap kept;
  ASSERT_TRUE(kept.Allocate(2, 2, rv24RGB));
  EXPECT_EQ(VerdictOf(missing, kept), TRVLoadEnd::Damaged);
  EXPECT_EQ(kept.GetWidth(), 2) << "a failed load leaves the bitmap as it was";
  // The last tile's part and the end marker gone: the stream is cut short.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(parts[5].at));
  EXPECT_EQ(VerdictOf(cut, b), TRVLoadEnd::CutShort);
  // A tile whose first part says it has two, of which the stream holds one.
  std::vector<uint8_t> short_ = whole;
  short_[parts[2].at + 11] = 2;
  EXPECT_EQ(VerdictOf(short_, b), TRVLoadEnd::Damaged);
}

// Grey and opacity in two components without a channel definition box: Pillow writes such .jp2
// files of an LA picture, opj_compress such .j2k streams of a grey PNG with alpha. Pillow and
// opj_decompress read the second component as the alpha; so does the reader now. Before, the
// alpha was lost ("Value of: r.bitmap.HasAlphaBitmap() Actual: false Expected: true").
TEST(J2000Tools, GreyAndAlphaWithoutChannelDefinitionsKeepTheirAlpha) {
  ASSERT_TRUE(HaveOpjTools() && HavePillow()) << "opj_compress and Pillow are needed"
                                              << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(RunPython("from PIL import Image\n"
                        "im = Image.new('LA', (24, 16))\n"
                        "im.putdata([(40 + x * 6, 255 - y * 9 - x) for y in range(16) for x in range(24)])\n"
                        "im.save('" + dir.File("pillow.jp2") + "')\n"
                        "im.save('" + dir.File("grey-alpha.png") + "')\n"
                        "assert b'cdef' not in open('" + dir.File("pillow.jp2") + "', 'rb').read()\n"));
  ASSERT_TRUE(RunCommand("opj_compress -n 3 -i " + dir.File("grey-alpha.png") + " -o " + dir.File("opj.j2k") +
                         " >/dev/null 2>&1"));
  for (const char* name : {"pillow.jp2", "opj.j2k"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = ReadFileBytes(dir.File(name));
    ASSERT_FALSE(file.empty());
    // Pillow's own reading of the file, as grey and alpha bytes.
    ASSERT_TRUE(RunPython("from PIL import Image\n"
                          "im = Image.open('" + dir.File(name) + "')\n"
                          "assert im.mode == 'LA', im.mode\n"
                          "open('" + dir.File("ref.raw") + "', 'wb').write(im.tobytes())\n"));
    const std::vector<uint8_t> ref = ReadFileBytes(dir.File("ref.raw"));
    ASSERT_EQ(ref.size(), 24u * 16u * 2u);
    auto r = ReadJ2K(file);
    ASSERT_TRUE(r->ok);
    ASSERT_EQ(r->bitmap.GetWidth(), 24);
    ASSERT_TRUE(r->bitmap.HasAlphaBitmap());
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) {
        const size_t i = 2 * (size_t(y) * 24 + size_t(x));
        wrong += PixelOf(r->bitmap, x, y).r != ref[i] || r->bitmap.AlphaBitmap()->GetScanLine(y)[x] != ref[i + 1];
      }
    EXPECT_EQ(wrong, 0) << "pixels unlike Pillow's";
  }
}

}  // namespace
}  // namespace rv
