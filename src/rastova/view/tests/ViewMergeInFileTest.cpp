// Merged pictures that live in a temporary file: above the memory threshold (or when memory
// cannot be had) the merge's picture is kept in a file, and the layers must be drawn into it
// all the same, for a merge and for the composite of a Photoshop save; a layer the renderer
// cannot draw fails the merge instead of leaving it unmade.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVDefs.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/tests/ViewTestTools.h"

using namespace rv;
using namespace rv::viewtest;
using ViewMergeInFile = rv::viewtest::ViewLibraryTest;

namespace mergeinfile {

// Images above this many bytes go to a temporary file while it lives.
struct TThreshold {
  explicit TThreshold(int64_t bytes) { GlobalMemoryThreshold = bytes; }
  ~TThreshold() { GlobalMemoryThreshold = -1; }
};

// Image memory blocks above a size are refused, without chunks or file fallbacks, while it lives.
struct TBlockLimit {
  explicit TBlockLimit(int64_t bytes) {
    rv::testing::MaxBlockSize = bytes;
    AllowFileFallback = AllowMemoryChunks = false;
  }
  ~TBlockLimit() {
    rv::testing::MaxBlockSize = -1;
    AllowFileFallback = AllowMemoryChunks = true;
  }
};

// A 200 x 150 picture and a 20 x 20 layer of distinct colours shown at 300 x 300 from (50, 40):
// the merge is 350 x 340 (357,000 bytes), the picture 90,000.
void MakeLayers(TViewInWindow& w) {
  w.SetPicture(200, 150);
  TRastovaView& v = *w.view;
  v.LayersAdd();
  FillPicture(*v.GetRVBitmap(), 20, 20);
  TRVLayer& l = *v.GetCurrentLayer();
  l.PosX = 50;
  l.PosY = 40;
  l.DisplayWidth = 300;
  l.DisplayHeight = 300;
}

// The row of the picture, without padding, as a string.
std::string Row(TRVBitmap& b, int32_t y) {
  return std::string(reinterpret_cast<const char*>(b.GetScanLine(y)), size_t(b.GetWidth()) * 3);
}

// The first row where the two pictures differ, -1 when none (and the sizes agree).
int32_t FirstDifferingRow(TRVBitmap& a, TRVBitmap& b) {
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return 0;
  for (int32_t y = 0; y < a.GetHeight(); ++y)
    if (Row(a, y) != Row(b, y)) return y;
  return -1;
}

}  // namespace mergeinfile

using namespace mergeinfile;

// The merge drawn into a picture in a temporary file has the pixels of the one drawn in memory,
// and a Photoshop save made while the merged picture goes to a file keeps that merge as its
// composite (it was saved with the background colour in every pixel).
TEST_F(ViewMergeInFile, LayersAreDrawnIntoAPictureInATemporaryFile) {
  TViewInWindow w{40, 30};
  MakeLayers(w);
  TRastovaView& v = *w.view;
  TRVBitmap inMemory;
  inMemory.MemoryThreshold = INT64_MAX;
  v.LayersDrawTo(&inMemory);
  ASSERT_EQ(inMemory.GetLocation(), rvInMemory);
  ASSERT_EQ(inMemory.GetWidth(), 350);
  ASSERT_EQ(inMemory.GetHeight(), 340);
  // The layer's pixel (10, 10) is shown from (50 + 150, 40 + 150).
  const TRGB shown = *inMemory.GetPPixels_rv24RGB(205, 195), want = PictureColour(10, 10);
  ASSERT_TRUE(shown.r == want.r && shown.g == want.g && shown.b == want.b);

  const TThreshold threshold(200000);
  TRVBitmap inFile;
  v.LayersDrawTo(&inFile);
  ASSERT_EQ(inFile.GetLocation(), rvInTempFile);
  EXPECT_EQ(FirstDifferingRow(inFile, inMemory), -1) << "the merge in the file differs from this row on";

  const std::string file =
      (std::filesystem::temp_directory_path() / ("merge-in-file-" + std::to_string(::getpid()) + ".psd"))
          .string();
  v.GetIO()->SaveToFile(file);
  ASSERT_FALSE(v.GetIO()->Aborting);
  TRVBitmap composite;
  composite.MemoryThreshold = INT64_MAX;
  TRastovaIO reader(&composite);
  reader.LoadFromFile(file);
  std::remove(file.c_str());
  ASSERT_FALSE(reader.Aborting);
  EXPECT_EQ(FirstDifferingRow(composite, inMemory), -1) << "the saved composite differs from this row on";
}

// A layer the renderer cannot draw (its resampled picture cannot be had) fails the merge with
// the library's allocation error rather than leaving that layer out of a merge that looks made;
// the caller's picture stays as it was, none of the layers drawn into it.
TEST_F(ViewMergeInFile, ALayerTheRendererCannotDrawFailsTheMerge) {
  TViewInWindow w{40, 30};
  MakeLayers(w);
  TRastovaView& v = *w.view;
  TRVLayer& l = *v.GetCurrentLayer();
  l.UseResampleFilter = true;
  l.ResampleFilter = rfTriangle;
  TRVBitmap merged;
  merged.MemoryThreshold = INT64_MAX;
  v.LayersDrawTo(&merged);  // at its size: the merge below needs no new picture
  ASSERT_EQ(merged.GetWidth(), 350);
  // The caller's picture, other than any merge of the layers.
  merged.Fill(0x123456);
  const auto rows = [&merged] {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < merged.GetHeight(); ++y)
      all.insert(all.end(), merged.GetScanLine(y), merged.GetScanLine(y) + merged.GetRowLen());
    return all;
  };
  const std::vector<uint8_t> before = rows();
  {
    // Among them the 300 x 300 resampled layer (270,000 bytes).
    const TBlockLimit blocks(100000);
    EXPECT_THROW(v.LayersDrawTo(&merged), std::bad_alloc);
  }
  EXPECT_TRUE(rows() == before) << "a merge that failed drew into the caller's picture";
  // Given the memory, the same merge is made.
  EXPECT_NO_THROW(v.LayersDrawTo(&merged));
}
