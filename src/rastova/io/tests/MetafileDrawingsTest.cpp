// Metafiles written by drawing programs (data/metafiles, whose README says how each was made):
// drawings of much overdraw, of nested clip paths, of wide strokes and of gradients drawn as
// hundreds of nested rings load through the I/O component at their own size (LoadFromFile) and at
// twice it (ImportMetafile), each with the picture the player drew before its drawing was charged
// by its work, known by a checksum of the picture's straight RGBA.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace {

// FNV-1a of the picture's red, green, blue and alpha bytes, row by row (alpha 255 without an
// alpha channel).
uint64_t PictureChecksum(TRVBitmap& b) {
  uint64_t h = 14695981039346656037ull;
  auto mix = [&](uint8_t v) { h = (h ^ v) * 1099511628211ull; };
  TRVBitmap* alpha = b.HasAlphaBitmap() ? b.AlphaBitmap() : nullptr;
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    const TRGB* row = b.GetPixelFormat() == rv24RGB ? b.GetPPixels_rv24RGB(0, y) : nullptr;
    for (int32_t x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = row ? row[x] : b.GetPixels(x, y);
      mix(c.r);
      mix(c.g);
      mix(c.b);
      mix(alpha ? alpha->GetPixels_rv8(x, y) : 255);
    }
  }
  return h;
}

TEST(MetafileDrawings, LoadAtTheirOwnSizeAndAtTwiceWithTheirPictures) {
  struct TFile {
    const char* Name;
    int32_t Width, Height;  // its own size
    uint64_t Own, Twice;    // checksums of the pictures
  };
  const TFile files[] = {
      {"inkscape-fx-cliplayers3-3-star-small.emf", 3024, 2268, 0xa4951fc2b3ec180aull, 0x6071478e81ac45c3ull},
      {"inkscape-fx-overdraw-10-small.emf", 3024, 2268, 0xf3e847958c55b785ull, 0x44cb769984d627a5ull},
      {"inkscape-fx-overdraw-10-small.wmf", 239, 179, 0x1e9b84397bd74293ull, 0xb7e4009b2371e6b1ull},
      {"inkscape-own-paths-60-w20.wmf", 1399, 999, 0x5b22e93a52a88787ull, 0x38c15d9c3e2732cbull},
      {"libreoffice-draw-square-page-small.emf", 151, 113, 0x2987f1a654a7fec3ull, 0x4d01ad1d6be05989ull},
      {"libreoffice-fx-draw-bg-rectangular-small.wmf", 151, 113, 0x1999008f907b0846ull,
       0x430b8bbee07b2c2bull},
      {"libreoffice-own-overdraw-20.emf", 1103, 1103, 0x8c0249ab28ed7558ull, 0xd48d941556bd3dc5ull},
      {"libreoffice-own-overdraw-20.wmf", 1103, 1103, 0x8c0249ab28ed7558ull, 0xd48d941556bd3dc5ull},
  };
  for (const TFile& f : files) {
    const std::string path = std::string(ZEPHOR_TEST_DATA_DIR) + "/metafiles/" + f.Name;
    for (const bool twice : {false, true}) {
      TRastovaIO io;
      if (twice)
        io.ImportMetafile(path, 2 * f.Width, 2 * f.Height, true);
      else
        io.LoadFromFile(path);
      const std::string what = std::string(f.Name) + (twice ? " at twice its size" : " at its own size");
      ASSERT_FALSE(io.Aborting) << what;
      TRVBitmap& b = *io.GetAttachedRVBitmap();
      EXPECT_EQ(b.GetWidth(), twice ? 2 * f.Width : f.Width) << what;
      EXPECT_EQ(b.GetHeight(), twice ? 2 * f.Height : f.Height) << what;
      EXPECT_EQ(PictureChecksum(b), twice ? f.Twice : f.Own) << what;
    }
  }
}

}  // namespace
}  // namespace rv
