// Metafiles written by drawing programs (data/metafiles, whose README says how each was made):
// drawings of much overdraw, of nested clip paths, of wide strokes and of gradients drawn as
// hundreds of nested rings load through the I/O component at their own size (LoadFromFile) and at
// twice it (ImportMetafile), each with the picture the player drew before its drawing was charged
// by its work, known by a checksum of the picture's straight RGBA. Cut where a record ends, before
// the records or bytes their headers count, they fail to load, cut short.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "ZephorTestPaths.h"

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

struct TFile {
  const char* Name;
  int32_t Width, Height;  // its own size
  uint64_t Own, Twice;    // checksums of the pictures
};
const TFile kFiles[] = {
    {"inkscape-fx-cliplayers3-3-star-small.emf", 3024, 2268, 0xa4951fc2b3ec180aull, 0x6071478e81ac45c3ull},
    {"inkscape-fx-overdraw-10-small.emf", 3024, 2268, 0xf3e847958c55b785ull, 0x44cb769984d627a5ull},
    {"inkscape-fx-overdraw-10-small.wmf", 239, 179, 0x1e9b84397bd74293ull, 0xb7e4009b2371e6b1ull},
    {"inkscape-own-paths-60-w20.wmf", 1399, 999, 0x5b22e93a52a88787ull, 0x38c15d9c3e2732cbull},
    {"libreoffice-draw-square-page-small.emf", 151, 113, 0x2987f1a654a7fec3ull, 0x4d01ad1d6be05989ull},
    {"libreoffice-fx-draw-bg-rectangular-small.wmf", 151, 113, 0x1999008f907b0846ull, 0x430b8bbee07b2c2bull},
    {"libreoffice-own-overdraw-20.emf", 1103, 1103, 0x8c0249ab28ed7558ull, 0xd48d941556bd3dc5ull},
    {"libreoffice-own-overdraw-20.wmf", 1103, 1103, 0x8c0249ab28ed7558ull, 0xd48d941556bd3dc5ull},
};

std::string DataFile(const char* name) { return std::string(ZEPHOR_TEST_DATA_DIR) + "/metafiles/" + name; }

TEST(MetafileDrawings, LoadAtTheirOwnSizeAndAtTwiceWithTheirPictures) {
  for (const TFile& f : kFiles) {
    const std::string path = DataFile(f.Name);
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

// Where each record of the metafile ends, in order: an EMF's from its header record on, a WMF's
// after its placeable header and its header.
std::vector<size_t> RecordEnds(const std::vector<uint8_t>& b) {
  auto u32 = [&](size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return size_t(v);
  };
  const bool wmf = u32(0) == 0x9AC6CDD7;
  std::vector<size_t> ends;
  for (size_t at = wmf ? 22 + 18 : 0; at < b.size();) {
    const size_t size = wmf ? 2 * u32(at) : u32(at + 4);
    if (size == 0 || at + size > b.size()) break;
    ends.push_back(at += size);
  }
  return ends;
}

TEST(MetafileDrawings, CutWhereARecordEndsAreCutShort) {
  // Each file cut where the record ends that holds its 25th, 50th and 90th hundredth byte: the
  // records left are whole, but fewer than its header counts. Cut only before its end record, it
  // still loads, with the whole file's picture.
  for (const TFile& f : kFiles) {
    const std::vector<uint8_t> whole = iotest::ReadFileBytes(DataFile(f.Name));
    const std::vector<size_t> ends = RecordEnds(whole);
    ASSERT_GE(ends.size(), 4u) << f.Name;
    ASSERT_EQ(ends.back(), whole.size()) << f.Name;
    iotest::TempDir dir;
    const std::string cutName = dir.File(std::string("cut-") + f.Name);
    auto load = [&](size_t length) {
      iotest::WriteFileBytes(cutName,
                             std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
      auto io = std::make_unique<TRastovaIO>();
      io->LoadFromFile(cutName);
      return io;
    };
    for (const int percent : {25, 50, 90}) {
      size_t cut = 0;
      for (const size_t end : ends)
        if (cut == 0 && end >= whole.size() * size_t(percent) / 100) cut = end;
      if (cut == ends.back()) cut = ends[ends.size() - 3];
      const auto io = load(cut);
      const std::string what = std::string(f.Name) + " cut at " + std::to_string(cut) + " of " +
                               std::to_string(whole.size()) + " bytes (" + std::to_string(percent) + "%)";
      EXPECT_TRUE(io->Aborting) << what << " loads as success";
      EXPECT_EQ(io->LoadVerdict.End, TRVLoadEnd::CutShort) << what;
    }
    const auto io = load(ends[ends.size() - 2]);
    ASSERT_FALSE(io->Aborting) << f.Name << " without its end record";
    EXPECT_EQ(PictureChecksum(*io->GetAttachedRVBitmap()), f.Own) << f.Name << " without its end record";
  }
}

}  // namespace
}  // namespace rv
