// Objects files drawn without a layer are charged their drawing before it is made: files that ask
// for more than their picture's budget are refused before any of it is drawn (the work the drawing
// does is counted apart, by each object drawn, the cache, the blur and the shadow, so that a charge
// that loses a term lets the drawing run into the count's limit at once), files of the
// annotations people draw load, and a drawing past its ceiling of processor time fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/vector/tests/VectTestTools.h"

namespace rv {
namespace {

class VectObjectsWork : public viewtest::ViewLibraryTest {};

// An objects file (.rvv), or a layers and objects file (.all), of its own in the temporary folder.
// An objects file (or a layers and objects file) of the temporary folder.
struct TObjectsWorkFile : viewtest::TWorkFile {
  explicit TObjectsWorkFile(const char* extension = ".rvv") : TWorkFile("objects-work", extension) {}
};

// `count` objects that `make` makes (given the index) over a `side` x `side` picture, saved as the
// file's extension says: an objects file's picture spans the objects, a layers and objects file's
// is the layer's.
void SaveObjects(const std::string& file, int32_t side, int count,
                 const std::function<TRVVObjRecord(TRastovaVect&, int)>& make) {
  vecttest::TVectInWindow w(40, 30, side, side);
  for (int i = 0; i < count; ++i) w.vect->AddNewObject(make(*w.vect, i));
  TRastovaIO io;
  io.SetAttachedView(w.vect);
  io.SaveToFile(file);
  ASSERT_FALSE(io.Aborting);
}

TRVVObjRecord Visible(TRastovaVect& v, TRVVObjectKind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TRVVObjRecord o = vecttest::Obj(v, kind, x1, y1, x2, y2);
  o.Style = rvvsVisible;
  o.BrushStyle = platform::bsSolid;
  o.BrushColor = 0x40A0F0;
  return o;
}

TEST_F(VectObjectsWork, ObjectsThatAskForMoreDrawingThanThePictureAllowsAreRefusedBeforeAnyIsDrawn) {
  // Each file makes a 600 x 600 picture, and its objects ask for more drawing than that picture's
  // budget by one term of the charge above all: without it the file would fit. The drawing's work
  // is counted under a limit of the budget: a charge that lost its term lets the drawing start, and
  // the count stops it.
  constexpr int32_t kSide = 600;
  struct TCase {
    const char* what;
    int count;
    std::function<TRVVObjRecord(TRastovaVect&, int)> make;
    const char* extension = ".rvv";
  };
  const TCase cases[] = {
      {"the areas of boxes covering the picture", 40,
       [](TRastovaVect& v, int i) { return Visible(v, rvkBOX, i, 0, kSide - 1, kSide - 1); }},
      {"the pens of lines across the picture 400 pixels wide", 40,
       [](TRastovaVect& v, int i) {
         TRVVObjRecord o = Visible(v, rvkLINE, 0, 300 + i % 2, kSide - 1, 300 + i % 2);
         o.PenWidth = 400;
         return o;
       }},
      {"the smoothed edges of lines across the picture", 40,
       [](TRastovaVect& v, int i) { return Visible(v, rvkLINE, i, 0, kSide - 1 - i, kSide - 1); }},
      {"the blurs of the shadows of boxes, of radius 20", 50,
       [](TRastovaVect& v, int i) {
         TRVVObjRecord o = Visible(v, rvkBOX, 200 + i, 200, 380 + i, 380);
         o.SoftShadow.Enabled = true;
         o.SoftShadow.Radius = 20;
         return o;
       }},
      {"the objects' cache, cleared for each of 3000 small blended boxes of colours in turn", 3000,
       [](TRastovaVect& v, int i) {
         TRVVObjRecord o = Visible(v, rvkBOX, 7 * i % 590, 13 * i % 590, 7 * i % 590 + 3, 13 * i % 590 + 3);
         o.BlendOperation = rvlMul;
         o.PenColor = i % 2 ? 0x102030 : 0x302010;
         return o;
       }},
      {"the areas of boxes covering the picture, in a layers and objects file", 20,
       [](TRastovaVect& v, int i) { return Visible(v, rvkBOX, i, 0, kSide - 1, kSide - 1); }, ".all"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TObjectsWorkFile file(c.extension);
    SaveObjects(file.path.string(), kSide, c.count, [&](TRastovaVect& v, int i) {
      TRVVObjRecord o = c.make(v, i);
      // A pixel at the far corner spans the picture.
      if (i == 0) o.X2 = std::max(o.X2, kSide - 1), o.Y2 = std::max(o.Y2, kSide - 1);
      return o;
    });
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    const testing::DrawWorkLimit limit(PictureDrawBudget(kSide, kSide).Work);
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

// The i-th object of a page of 1600 x 1200 annotated: boxes (some shadowed), ellipses, arrows,
// labels, freehand lines of 400 points, a highlighter; the last reaches the page's far corner.
TRVVObjRecord Annotation(TRastovaVect& v, int i) {
  const int32_t x = 40 + (i % 10) * 150, y = 40 + (i / 10) * 190;
  switch (i % 6) {
    case 0: {
      TRVVObjRecord o = Visible(v, rvkBOX, x, y, x + 120, y + 90);
      o.SoftShadow.Enabled = i % 12 == 0;
      o.SoftShadow.Radius = 5;
      o.SoftShadow.OffsetX = o.SoftShadow.OffsetY = 4;
      return o;
    }
    case 1:
      return Visible(v, rvkELLIPSE, x, y, x + 130, y + 100);
    case 2: {
      TRVVObjRecord o = Visible(v, rvkLINE, x, y, x + 140, y + 160);
      o.PenWidth = 3;
      o.EndShape = rvsOUTARROW;
      o.ShapeWidth = o.ShapeHeight = 12;
      return o;
    }
    case 3: {
      TRVVObjRecord o = Visible(v, rvkTEXT, x, y, x + 140, y + 30);
      o.Text = "label " + std::to_string(i);
      return o;
    }
    case 4: {
      TRVVObjRecord o = Visible(v, rvkPOLYLINE, x, y, x + 140, y + 150);
      for (int k = 0; k < 400; ++k)
        o.PolyPoints.push_back({x + k * 140 / 400, y + 75 + int32_t(std::lround(60 * std::sin(k / 20.0)))});
      o.PolyPointsCount = o.PolyPointsAlloc = int32_t(o.PolyPoints.size());
      o.PolyBaseX1 = x, o.PolyBaseY1 = y, o.PolyBaseX2 = x + 140, o.PolyBaseY2 = y + 150;
      o.BrushStyle = platform::bsClear;
      return o;
    }
    default: {
      TRVVObjRecord o = Visible(v, rvkBOX, x, y, x + 140, y + 40);
      o.BoxHighLight = i % 12 == 5;
      o.X2 = i == 59 ? 1599 : o.X2, o.Y2 = i == 59 ? 1199 : o.Y2;
      return o;
    }
  }
}

TEST_F(VectObjectsWork, AnnotationsPeopleDrawLoad) {
  for (const char* extension : {".rvv", ".all"}) {
    SCOPED_TRACE(extension);
    TObjectsWorkFile file(extension);
    SaveObjects(file.path.string(), 1600, 60, Annotation);
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    io.LoadFromFile(file.path.string());
    EXPECT_FALSE(io.Aborting) << "failed as " << int(io.LoadVerdict.End) << " " << io.LoadVerdict.Refusal;
    EXPECT_EQ(picture.GetWidth(), 1600);
    // A layers and objects file's picture is its layer's.
    EXPECT_EQ(picture.GetHeight(), std::string(extension) == ".rvv" ? 1200 : 1600);
  }
}

TEST_F(VectObjectsWork, ThePixelsTheCallerOpensHoldTheViewsOwnFiles) {
  // The picture these files make comes from the numbers in them: a caller that lowers the pixels it
  // opens (TRastovaIO::MaxPicturePixels) has a picture one pixel past them refused before it is
  // drawn, as SizeRefused, its own picture kept; at its own size it loads, the refusal forgotten.
  // Before, the limit was not asked and such a picture was drawn whatever it was.
  for (const char* extension : {".rvv", ".all", ".lyr"}) {
    SCOPED_TRACE(extension);
    TObjectsWorkFile file(extension);
    SaveObjects(file.path.string(), 1600, 60, Annotation);
    const int64_t pixels = std::string(extension) == ".rvv" ? 1600 * 1200 : 1600 * 1600;
    TRVBitmap picture(5, 4, rv24RGB);
    TRastovaIO io(&picture);
    io.MaxPicturePixels = pixels - 1;
    io.LoadFromFile(file.path.string());
    EXPECT_TRUE(io.Aborting) << "loads under a limit of " << pixels - 1 << " pixels";
    EXPECT_EQ(int(io.LoadVerdict.End), int(TRVLoadEnd::SizeRefused));
    EXPECT_EQ(picture.GetWidth(), 5);
    io.MaxPicturePixels = pixels;
    io.LoadFromFile(file.path.string());
    EXPECT_FALSE(io.Aborting) << "refused under a limit of its own " << pixels << " pixels";
    EXPECT_EQ(int(io.LoadVerdict.End), int(TRVLoadEnd::Untold));
    EXPECT_EQ(int64_t(picture.GetWidth()) * picture.GetHeight(), pixels);
  }
}

TEST_F(VectObjectsWork, ADrawingPastItsCeilingFailsAndLeavesThePicture) {
  // A file that fits its budget is drawn whole; with the ceiling passed at the 5th check (in the
  // first objects), the load fails and the component's picture stays.
  TObjectsWorkFile file;
  SaveObjects(file.path.string(), 40, 20, [](TRastovaVect& v, int i) {
    TRVVObjRecord o = Visible(v, rvkBOX, 10 * i, 10 * i, 400, 300);
    o.SoftShadow.Enabled = i % 2 == 0;
    return o;
  });
  viewtest::ExpectTheCeilingFailsTheLoadAndKeepsThePicture(file.path.string(), 5, 401);
}

}  // namespace
}  // namespace rv
