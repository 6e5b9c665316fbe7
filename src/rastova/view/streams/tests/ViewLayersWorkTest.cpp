// Layers files merged without a view are charged their drawing before it is made: files that ask
// for more than their picture's budget are refused before any of it is drawn (the work the merge
// does is counted apart, by the resampler, the renderer and the turn, so that a charge that loses a
// term lets the merge run into the count's limit at once), files the view writes of real pictures
// load, and a merge past its ceiling of processor time fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv {
namespace {

class ViewLayersWork : public viewtest::ViewLibraryTest {};

// A file of its own in the temporary folder, removed with it.
// A layers file of the temporary folder.
struct TLayersWorkFile : viewtest::TWorkFile {
  TLayersWorkFile() : TWorkFile("layers-work", ".lyr") {}
};

// A view over a `width` x `height` picture with `count` layers of `w` x `h` pictures, each set by
// `set` (given its index), saved as a layers file.
void SaveLayers(const std::string& file, int32_t width, int32_t height, int count, int32_t w, int32_t h,
                const std::function<void(TRVLayer&, int)>& set) {
  viewtest::TViewInWindow win{64, 48};
  TRastovaView& v = *win.view;
  win.SetPicture(width, height);
  for (int i = 0; i < count; ++i) {
    v.LayersAdd();
    viewtest::FillPicture(*v.GetRVBitmap(), w, h);
    set(*v.GetCurrentLayer(), i);
  }
  // Stored raw: the files are large, and compressing them would be most of the test's time.
  THandleStream out(::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  v.SaveLayersToStream(out, kLayerImageRaw);
}

TEST_F(ViewLayersWork, LayersThatAskForMoreDrawingThanThePictureAllowsAreRefusedBeforeAnyIsDrawn) {
  // Each file makes a 600 x 600 picture out of layers of 4 x 4 or 60 x 60 shown across it, which ask
  // for more drawing than the picture's budget by one term of the charge above all: without it the
  // file would fit. The merge's work is counted under a limit of the budget: a charge that lost its
  // term lets the merge start, and the count stops it.
  constexpr int32_t kSide = 600;
  struct TCase {
    const char* what;
    int count;
    int32_t side;
    std::function<void(TRVLayer&)> set;
  };
  const TCase cases[] = {
      {"the taps of Lanczos3 resamplings", 55, 4,
       [](TRVLayer& l) {
         l.UseResampleFilter = true;
         l.ResampleFilter = rfLanczos3;
       }},
      {"the display areas of layers drawn half transparent", 80, 60, [](TRVLayer& l) { l.Opacity = 128; }},
      {"the magnifiers of layers", 40, 60, [](TRVLayer& l) { l.MagnifierEnabled = true; }},
      // A file of a few kilobytes: its layers hold next to no pixels, and buy next to no work.
      {"the magnifiers of layers of 4 x 4", 30, 4, [](TRVLayer& l) { l.MagnifierEnabled = true; }},
      {"layers drawn by an operation worked out through a colour's hue", 8, 60,
       [](TRVLayer& l) { l.Operation = rvlHue; }},
  };
  const int64_t budget = PictureDrawBudget(kSide, kSide).Work;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLayersWorkFile file;
    SaveLayers(file.path.string(), kSide, kSide, c.count, c.side, c.side, [&](TRVLayer& l, int) {
      l.DisplayWidth = l.DisplayHeight = kSide;
      c.set(l);
    });
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    const testing::DrawWorkLimit limit(budget);
    try {
      io.LoadFromFile(file.path.string());
    } catch (const std::length_error& e) {
      ADD_FAILURE() << "drawn past the budget before it was refused: " << e.what();
      continue;
    }
    EXPECT_TRUE(io.Aborting);
    EXPECT_EQ(picture.GetWidth(), 5);
    EXPECT_EQ(limit.Done(), 0) << "drawn before it was refused";
  }
}

TEST_F(ViewLayersWork, LayeredPicturesTheViewWritesLoad) {
  struct TCase {
    const char* what;
    int32_t width, height;
    int count;
    int32_t w, h;
    std::function<void(TRVLayer&, int)> set;
  };
  const TCase cases[] = {
      // Photographs placed over a page, some enlarged or reduced with a filter, one magnifying,
      // some half transparent, one a mask, one hidden.
      {"a collage", 1200, 900, 12, 480, 360,
       [](TRVLayer& l, int i) {
         l.PosX = 40 * i;
         l.PosY = 30 * i;
         if (i < 3) {
           l.DisplayWidth = 720;
           l.DisplayHeight = 540;
           l.UseResampleFilter = true;
           l.ResampleFilter = rfLanczos3;
         } else if (i < 5) {
           l.DisplayWidth = 240;
           l.DisplayHeight = 180;
           l.UseResampleFilter = true;
           l.ResampleFilter = i == 3 ? rfMitchell : rfBicubic;
         }
         l.MagnifierEnabled = i == 5;
         if (i == 6 || i == 7) l.Opacity = 160;
         l.IsMask = i == 9;
         l.Visible = i != 10;
       }},
      {"a hundred layers covering the picture, each blended over it", 400, 400, 100, 400, 400,
       [](TRVLayer& l, int) { l.Opacity = 200; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TLayersWorkFile file;
    SaveLayers(file.path.string(), c.width, c.height, c.count, c.w, c.h, c.set);
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    io.LoadFromFile(file.path.string());
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(picture.GetWidth(), c.width);
    EXPECT_EQ(picture.GetHeight(), c.height);
  }
}

TEST_F(ViewLayersWork, MagnifierLayersHoldNoDisplayCopies) {
  // Thirty magnifier layers of 4 x 4 pictures shown over the whole of a 1000 x 1000 picture: each
  // made its display copy, 1000 x 1000 with its alpha, in the layer's own picture and kept it, so
  // that a merge held thirty pictures' worth (a file of a few kilobytes took gigabytes at 5000 x
  // 5000). The copy is a temporary of the drawing: a merge holds one at a time, and the layers keep
  // their pictures.
  constexpr int32_t kSide = 1000, kLayers = 30;
  const int64_t picture = int64_t(kSide) * kSide * 4;
  auto magnifiers = [](TRVLayer& l, int) {
    l.DisplayWidth = l.DisplayHeight = kSide;
    l.MagnifierEnabled = true;
  };
  {
    viewtest::TViewInWindow win{64, 48};
    TRastovaView& v = *win.view;
    win.SetPicture(kSide, kSide);
    for (int i = 0; i < kLayers; ++i) {
      v.LayersAdd();
      viewtest::FillPicture(*v.GetRVBitmap(), 4, 4);
      magnifiers(*v.GetCurrentLayer(), i);
    }
    TRVBitmap merged;
    const size_t held = test_support::PeakAllocationDuring([&] { v.LayersDrawTo(&merged); });
    EXPECT_LT(int64_t(held), 4 * picture)
        << "drawing the layers held " << double(held) / double(picture) << " pictures at once";
    for (int i = 1; i <= kLayers; ++i)
      EXPECT_EQ(int64_t(v.GetLayer(i)->Bitmap->GetWidth()) * v.GetLayer(i)->Bitmap->GetHeight(), 16)
          << "layer " << i << " kept a picture of " << v.GetLayer(i)->Bitmap->GetWidth() << " x "
          << v.GetLayer(i)->Bitmap->GetHeight();
  }
  // And loaded as a file, merged without a view: as many as its tiny layers buy the work of.
  constexpr int kFileLayers = 5;
  TLayersWorkFile file;
  SaveLayers(file.path.string(), kSide, kSide, kFileLayers, 4, 4, magnifiers);
  TRVBitmap target(5, 4, rv24RGB);
  TRastovaIO io(&target);
  // Its memory is weighed, not its time: the sanitizers slow the merge's own steps far more than the
  // plain fill the ceiling's unit is measured with.
  const testing::DrawCeilingChecks noCeiling(int64_t(1) << 60);
  const size_t held = test_support::PeakAllocationDuring([&] { io.LoadFromFile(file.path.string()); });
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(target.GetWidth(), kSide);
  EXPECT_LT(int64_t(held), 6 * picture)
      << "the load held " << double(held) / double(picture) << " pictures at once";
}

TEST_F(ViewLayersWork, AMergePastItsCeilingFailsAndLeavesThePicture) {
  // A file that fits its budget merges whole; with the ceiling passed at the 30th check of the
  // merge (in the rows of its first layers), the load fails and the component's picture stays.
  TLayersWorkFile file;
  SaveLayers(file.path.string(), 800, 600, 6, 400, 300, [](TRVLayer& l, int i) {
    l.PosX = 60 * i;
    l.Opacity = 200;
  });
  viewtest::ExpectTheCeilingFailsTheLoadAndKeepsThePicture(file.path.string(), 30, 800);
}

}  // namespace
}  // namespace rv
