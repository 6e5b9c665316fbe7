#pragma once
// Helpers shared by the view library's tests: filling a bitmap, a view in a parent window with a
// picture of a distinct colour per pixel, reading the window surface back, temporary work files
// and the check of a load past its ceiling of processor time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/gfx/Bitmap.h"
#include "platform/ui/tests/UiTestApp.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/core/RastovaView.h"

namespace rv::test {

// Sets every pixel of the bitmap to the colour.
inline void FillBitmap(platform::TBitmap& b, platform::TColor color) {
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) b.SetPixelColor(x, y, color);
}

}  // namespace rv::test

namespace rv::viewtest {

// The view tests run with the image library started as the program starts it (the view's steps
// registered first), once per test, and one application object.
class ViewLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::test::App();
    RegisterRastovaViewStartup();
    RastovaLibraryStartup();
  }
  void TearDown() override { RastovaLibraryShutdown(); }
};

// The colour of picture pixel (x, y): every pixel of a picture up to 12 x 12 differs.
inline TRGB PictureColour(int32_t x, int32_t y) {
  return TRGB{static_cast<uint8_t>((x + y) * 7 + 1), static_cast<uint8_t>(y * 20 + 5),
              static_cast<uint8_t>(x * 20 + 5)};
}

inline void FillPicture(TRVBitmap& b, int32_t w, int32_t h) {
  b.Allocate(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) *b.GetPPixels_rv24RGB(x, y) = PictureColour(x, y);
}

inline TRGB SurfacePixel(TRastovaView& v, int32_t x, int32_t y) {
  const uint8_t* p = v.Surface().ScanLine(y) + size_t(x) * 4;
  return TRGB{p[0], p[1], p[2]};
}

// A frameless view without scroll bars, ClientW x ClientH, in a parent window.
struct TViewInWindow {
  QWidget parent;
  TRastovaView* view;
  TViewInWindow(int32_t clientW, int32_t clientH, bool scrollBars = false) {
    parent.resize(clientW + 100, clientH + 100);
    view = new TRastovaView(&parent);
    view->WriteBorderStyle(platform::bsNone);
    if (!scrollBars) view->WriteScrollBars(ssNone);
    view->resize(clientW, clientH);
  }
  void SetPicture(int32_t w, int32_t h) {
    FillPicture(*view->GetRVBitmap(), w, h);
    view->Update();
  }
  // Runs the pending paint into the surface.
  void Paint() { view->PaintPendingNow(); }
};

// A file of the temporary folder, named `stem`-<process>-<n>`extension`, removed at the end.
struct TWorkFile {
  TWorkFile(const std::string& stem, const std::string& extension)
      : path(std::filesystem::temp_directory_path() /
             (stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + extension)) {}
  ~TWorkFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  static inline int counter = 0;
};

// Loads `file` into a 5 x 4 picture through the I/O component, within its ceiling of processor
// time and then with the ceiling passed at the `checkAt`-th check of the drawing: within it the
// load succeeds with a picture `width` wide; past it the load fails and the picture stays.
inline void ExpectTheCeilingFailsTheLoadAndKeepsThePicture(const std::string& file, int64_t checkAt,
                                                           int32_t width) {
  for (const bool ceiling : {false, true}) {
    SCOPED_TRACE(ceiling ? "past the ceiling" : "within it");
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    {
      const testing::DrawCeilingChecks checks(ceiling ? checkAt : int64_t(1) << 40);
      io.LoadFromFile(file);
    }
    EXPECT_EQ(io.Aborting, ceiling);
    EXPECT_EQ(picture.GetWidth(), ceiling ? 5 : width);
  }
}

}  // namespace rv::viewtest
