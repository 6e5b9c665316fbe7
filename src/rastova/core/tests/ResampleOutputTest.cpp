// The exact bytes of the kernel resampler on pictures large enough to take every path of its
// passes (24-bit, 32-bit, grey and 1-bit sources with an alpha channel, odd sizes, strong
// reductions and enlargements), whatever the instruction level and the thread count: the
// figures are the FNV-1a hashes of the results as they stood before the passes were rearranged
// for speed, so any change of the arithmetic shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVResampleVector.h"

namespace rv {
namespace {

// A picture with smooth ramps, fine stripes, hard edges and noise, so that the negative lobes
// of the kernels and the clamping at 0 and 255 both count.
void FillOutputPattern(TRVBitmap& b, uint32_t seed) {
  const int32_t bytes = (b.GetWidth() * b.GetBitCount() + 7) / 8;
  uint32_t noise = seed * 2654435761u + 1;
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    uint8_t* p = b.GetScanLine(y);
    for (int32_t i = 0; i < bytes; ++i) {
      noise = noise * 1664525u + 1013904223u;
      const int32_t x = i / 3;
      uint8_t v;
      switch ((x / 37 + y / 23) % 4) {
        case 0: v = static_cast<uint8_t>((x * y) >> 6); break;
        case 1: v = static_cast<uint8_t>(((x + y) & 1) ? 255 : 0); break;
        case 2: v = static_cast<uint8_t>(noise >> 24); break;
        default: v = static_cast<uint8_t>((x ^ y) + i % 3 * 85); break;
      }
      p[i] = v;
    }
  }
}

uint64_t OutputHash(TRVBitmap& b) {
  uint64_t h = 14695981039346656037ull;
  auto add = [&](TRVBitmap& image) {
    const int32_t bytes = (image.GetWidth() * image.GetBitCount() + 7) / 8;
    for (int32_t y = 0; y < image.GetHeight(); ++y) {
      const uint8_t* p = image.GetScanLine(y);
      for (int32_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
  };
  add(b);
  if (b.HasAlphaBitmap()) add(*b.AlphaBitmap());
  return h;
}

struct OutputCase {
  const char* what;
  TRVPixelFormat format;
  bool alpha;
  int32_t sw, sh, dw, dh;
  TResampleFilter filter;
  uint64_t hash;
};

// One resampling as the processing component makes it: the picture, then its alpha channel.
uint64_t ResampleOutput(const OutputCase& c) {
  TRVBitmap src(c.sw, c.sh, c.format);
  FillOutputPattern(src, static_cast<uint32_t>(c.sw * 31 + c.sh));
  if (c.alpha) {
    src.AlphaBitmap();  // makes the channel
    FillOutputPattern(*src.AlphaBitmap(), static_cast<uint32_t>(c.dw));
  }
  const TRVPixelFormat destFormat = c.format == rv8g ? rv8g : rv24RGB;
  TRVBitmap dst(c.dw, c.dh, destFormat);
  dst.Fill(0);
  if (c.format == rv8g) ResampleGrayFiltered(src, dst, c.filter);
  else if (c.format == rv1g) ResampleBWFiltered(src, dst, c.filter);
  else ResampleFiltered(src, dst, c.filter, nullptr, TRVProgressEvent());
  if (c.alpha) {
    dst.AlphaBitmap()->Fill(0);
    ResampleAlpha(*src.AlphaBitmap(), *dst.AlphaBitmap(), c.filter);
  }
  return OutputHash(dst);
}

struct OutputSettingsScope {
  ~OutputSettingsScope() {
    testing::ResampleVectorLevel = -1;
    testing::ResampleThreadCount = 0;
  }
};

TEST(ResampleOutput, BytesStayAsTheyWereAtEveryLevelAndThreadCount) {
  const OutputCase cases[] = {
      {"24-bit, strong reduction", rv24RGB, false, 603, 301, 75, 37, rfLanczos3, 0xe06a757c34cb56e5},
      {"24-bit, mild reduction", rv24RGB, false, 301, 257, 235, 201, rfLanczos3, 0x03407d1461c99b11},
      {"24-bit, enlargement", rv24RGB, false, 53, 31, 300, 151, rfLanczos3, 0x07094c055d16d0b4},
      {"24-bit with alpha, reduction across, enlargement down", rv24RGB, true, 607, 41, 129, 150, rfMitchell, 0xfec818a5a193bbe3},
      {"32-bit, reduction", rv32RGB, false, 313, 157, 100, 133, rfBSpline, 0xd0059f13ec4a4475},
      {"24-bit, one column and one row", rv24RGB, false, 1, 301, 77, 1, rfTriangle, 0xac4a9ae247876c14},
      {"24-bit, odd widths, Bell", rv24RGB, false, 399, 257, 37, 61, rfBell, 0x0d751e68c03bcc81},
      {"grey, strong reduction", rv8g, false, 601, 299, 75, 37, rfLanczos3, 0x4621f634f30b4a5c},
      {"grey, enlargement, Hermite", rv8g, false, 97, 61, 301, 203, rfHermite, 0xb2db655067d18894},
      {"1-bit, reduction", rv1g, false, 403, 201, 121, 99, rfLanczos3, 0xcd84bea55a3a5eb1},
  };
  OutputSettingsScope restore;
  testing::ResampleVectorLevel = -1;
  const int32_t processor = resample_detail::ResampleVectorLevel();
  for (const OutputCase& c : cases) {
    for (int32_t level = 0; level <= processor; ++level)
      for (int32_t threads : {1, 3}) {
        testing::ResampleVectorLevel = level;
        testing::ResampleThreadCount = threads;
        const uint64_t got = ResampleOutput(c);
        char text[32];
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(got));
        EXPECT_EQ(got, c.hash) << c.what << ", level " << level << ", " << threads << " threads: " << text;
      }
  }
}

}  // namespace
}  // namespace rv
