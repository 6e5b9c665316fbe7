// The layer stack where it used to lose track of its images: removing a layer together with its
// mask below, above or at the current layer, a layer shown with its own picture as an external
// one, the draw mode that lightens the area outside layer 0 by a caller's amount, layers and
// selections moved to the ends of the integer range, merges and Photoshop saves as large as the
// memory holds or larger, and display sizes.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/tests/ViewTestTools.h"

using namespace rv;
using namespace rv::viewtest;
using ViewLayersSafety = rv::viewtest::ViewLibraryTest;

namespace layerssafety {

// The view's current layer is valid and its image is the one the view works on.
void ExpectConsistent(TRastovaView& v, const std::string& what) {
  ASSERT_GE(v.FLayersCurrent, 0) << what;
  ASSERT_LT(v.FLayersCurrent, v.GetLayersCount()) << what;
  ASSERT_NE(v.GetCurrentLayer(), nullptr) << what;
  EXPECT_EQ(v.GetRVBitmap(), v.GetCurrentLayer()->Bitmap) << what;
}

// Layer 2 is the mask of layer 1; removing layer 1 takes both. The layer that was current stays
// current under its new index; when it went, the layer that moved into the removed place (or
// the new top) becomes current. A second removal then never frees the image the view draws.
TEST_F(ViewLayersSafety, RemovingALayerWithItsMaskKeepsTheCurrentLayer) {
  struct Case {
    int32_t layers, current;
    int32_t expected;  // original index of the layer current afterwards
  } cases[] = {
      {4, 3, 3}, {5, 3, 3}, {5, 4, 4}, {4, 0, 0}, {4, 1, 3}, {4, 2, 3}, {5, 2, 3}, {3, 2, 0}, {3, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.layers) + " layers, " + std::to_string(c.current) + " current";
    TViewInWindow w{40, 30};
    TRastovaView& v = *w.view;
    w.SetPicture(12, 10);
    std::vector<TRVLayer*> original{v.GetLayer(0)};
    for (int32_t i = 1; i < c.layers; ++i) {
      original.push_back(v.GetLayer(v.LayersAdd()));
      FillPicture(*v.GetRVBitmap(), 12 - i, 10 - i);
    }
    v.GetLayer(2)->IsMask = true;
    v.SetCurrentLayer(c.current);
    ASSERT_EQ(v.FLayersCurrent, c.current) << what;
    v.LayersRemove(1);
    EXPECT_EQ(v.GetLayersCount(), c.layers - 2) << what;
    ExpectConsistent(v, what);
    EXPECT_EQ(v.GetCurrentLayer(), original[size_t(c.expected)]) << what;
    w.Paint();
    v.LayersRemove(1);
    ExpectConsistent(v, what + ", removed again");
    v.Update();
    w.Paint();
  }
}

// A layer given its own picture as an external one keeps it, and keeps owning it; a layer that
// already shows an external picture and gets it again goes on not owning it.
TEST_F(ViewLayersSafety, ExternalBitmapThatIsTheLayersOwnPicture) {
  TViewInWindow w{30, 30};
  TRastovaView& v = *w.view;
  w.SetPicture(8, 6);
  for (bool legacy : {true, false}) {
    v.WriteLegacyBitmap(legacy);
    TRVBitmap* own = v.GetRVBitmap();
    v.SetExternalBitmap(own);
    EXPECT_EQ(v.GetRVBitmap(), own) << legacy;
    EXPECT_TRUE(v.GetCurrentLayer()->OwnsBitmap) << legacy;
    EXPECT_TRUE(*own->GetPPixels_rv24RGB(3, 2) == PictureColour(3, 2)) << legacy;
    v.Update();
    w.Paint();
  }
  TRVBitmap external;
  FillPicture(external, 5, 4);
  v.SetExternalBitmap(&external);
  v.SetExternalBitmap(&external);
  EXPECT_FALSE(v.GetCurrentLayer()->OwnsBitmap);
  EXPECT_EQ(v.GetRVBitmap(), &external);
  v.SetExternalBitmap(nullptr);
  EXPECT_TRUE(*external.GetPPixels_rv24RGB(4, 3) == PictureColour(4, 3));
}

// Draw mode 3 adds the caller's parameter to every channel outside layer 0, clamped to 0..255,
// however large the parameter is.
TEST_F(ViewLayersSafety, DrawModeThreeWithParametersPastTheByteRange) {
  TViewInWindow w{20, 16};
  w.view->WriteBackground(platform::RGB(10, 20, 30));
  w.SetPicture(8, 6);
  w.view->FLayersDrawMode = 3;
  struct Case {
    int32_t param;
    TRGB outside;
  } cases[] = {
      {INT_MAX, TRGB{255, 255, 255}}, {INT_MAX - 5, TRGB{255, 255, 255}},
      {300, TRGB{255, 255, 255}},     {INT_MIN, TRGB{0, 0, 0}},
      {-300, TRGB{0, 0, 0}},          {5, TRGB{35, 25, 15}},
  };
  for (const Case& c : cases) {
    w.view->FLayersDrawParam = c.param;
    w.view->Update();
    w.Paint();
    EXPECT_TRUE(SurfacePixel(*w.view, 0, 0) == c.outside) << c.param;
  }
}

TEST_F(ViewLayersSafety, ALayerAtTheEndsOfTheRangeIsNotDrawnOverThePicture) {
  // Its screen edges are rounded towards the picture position they map back to; at the ends of
  // the range that step wrapped round and put the far layer's edge at the other end.
  TViewInWindow w{20, 16};
  w.SetPicture(8, 6);
  TRastovaView& v = *w.view;
  v.LayersAdd();
  FillPicture(*v.GetRVBitmap(), 4, 4);
  v.GetRVBitmap()->Fill(0x0000FF);
  v.SetCurrentLayer(0);
  for (double zoom : {100.0, 33.3, 50.0, 300.0}) {
    // The picture as it shows without the far layer.
    v.SetZoom(zoom);
    v.GetLayer(1)->Visible = false;
    v.Update();
    w.Paint();
    std::vector<TRGB> alone;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 20; ++x) alone.push_back(SurfacePixel(v, x, y));
    v.GetLayer(1)->Visible = true;
    for (int32_t pos : {INT_MAX, INT_MAX - 1, INT_MAX - 3, INT_MIN, INT_MIN + 1}) {
      SCOPED_TRACE(::testing::Message() << zoom << " % at " << pos);
      v.SetZoom(zoom);
      v.GetLayer(1)->PosX = pos;
      v.GetLayer(1)->PosY = pos;
      v.Update();
      w.Paint();
      size_t same = 0;
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 20; ++x) same += SurfacePixel(v, x, y) == alone[size_t(y * 20 + x)];
      EXPECT_EQ(same, alone.size());
    }
  }
}

TEST_F(ViewLayersSafety, ASelectionMovedByTheEndsOfTheRangeStopsAtThePictureEdge) {
  // The deltas are a caller's; added to the corners in 32 bits they wrapped round.
  TViewInWindow w{80, 60};
  w.SetPicture(64, 48);
  TRastovaView& v = *w.view;
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut at the borders" : "kept whole");
    v.SelectRectangle(10, 10, 30, 20, 0);
    TRVSelectionPolygon& r = *v.FSelectionPolygon;
    v.MoveSelection(INT_MAX, INT_MAX, cut);
    EXPECT_EQ((std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}), (std::vector<int32_t>{44, 38, 64, 48}));
    v.MoveSelection(INT_MIN, INT_MIN, cut);
    EXPECT_EQ((std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}), (std::vector<int32_t>{0, 0, 20, 10}));
    for (const TRVPoint& p : r.Points) {
      EXPECT_GE(p.x, 0);
      EXPECT_LE(p.x, 64);
    }
  }
}

TEST_F(ViewLayersSafety, AMaskSelectionMovedByTheEndsOfTheRangeMovesAsOneMovedJustPastThePicture) {
  // Two rectangles make a selection held in the mask. Cut at the picture's borders, its box was
  // moved by the negated delta, which does not exist for -2^31: the mask asked for a block of any
  // size, threw, and every later move of the selection threw again.
  struct Case {
    int32_t dx, dy;  // at the ends of the range
    int32_t nearDx, nearDy;  // the same direction, just past the picture
  } const cases[] = {{0, INT_MIN, 0, -1000},       {INT_MIN, 0, -1000, 0},      {INT_MAX, 0, 1000, 0},
                     {0, INT_MAX, 0, 1000},        {INT_MIN, INT_MAX, -1000, 1000}};
  const auto selectionAfter = [](int32_t dx, int32_t dy, bool cut) {
    TViewInWindow w{80, 60};
    w.SetPicture(64, 48);
    TRastovaView& v = *w.view;
    v.SelectRectangle(10, 10, 30, 20, 0);
    v.SelectRectangle(20, 15, 40, 30, 1);
    v.MoveSelection(dx, dy, cut);
    v.MoveSelection(3, 2, cut);
    std::vector<int32_t> state;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) state.push_back(v.FSelectionMask->GetPixel(x, y));
    for (const TRVPoint& p : v.FSelectionPolygon->Points) state.insert(state.end(), {p.x, p.y});
    return state;
  };
  for (const Case& c : cases)
    for (bool cut : {true, false}) {
      SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + (cut ? " cut" : ""));
      std::vector<int32_t> far, near;
      EXPECT_NO_THROW(far = selectionAfter(c.dx, c.dy, cut));
      near = selectionAfter(c.nearDx, c.nearDy, cut);
      EXPECT_TRUE(far == near);
    }
}

TEST_F(ViewLayersSafety, AClientAreaSelectionAtTheEndsOfTheRangeCoversThePicture) {
  // Window coordinates are moved by the layer's position before they map to the picture; at the
  // ends of the range that difference wrapped round.
  TViewInWindow w{80, 60};
  w.SetPicture(64, 48);
  TRastovaView& v = *w.view;
  v.FSelectionBase = rvsbClientArea;
  for (int32_t pos : {14, -14}) {
    SCOPED_TRACE(pos);
    v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = pos;
    v.SelectRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0);
    const TRVSelectionPolygon& r = *v.FSelectionPolygon;
    EXPECT_EQ((std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}), (std::vector<int32_t>{0, 0, 64, 48}));
  }
}

TEST_F(ViewLayersSafety, GripsOfALayerAtTheEndsOfTheRangeStayInIt) {
  // The grip boxes around a layer's corners and side midpoints saturate instead of wrapping round
  // to the other end of the range, turned or not.
  TViewInWindow w{80, 60};
  w.SetPicture(64, 48);
  TRastovaView& v = *w.view;
  v.LayersAdd();
  FillPicture(*v.GetRVBitmap(), 4, 4);
  for (double rotation : {0.0, 30.0}) {
    for (int32_t pos : {INT_MAX, INT_MIN, INT_MAX - 2}) {
      SCOPED_TRACE(::testing::Message() << rotation << " at " << pos);
      v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = pos;
      v.GetCurrentLayer()->SetRotation(rotation);
      v.Update();
      w.Paint();
      platform::TRect grips[9];
      v.GetLayerGripRects(v.FLayersCurrent, grips);
      for (const platform::TRect& g : grips) {
        EXPECT_LE(g.Left, g.Right);
        EXPECT_LE(g.Top, g.Bottom);
      }
      EXPECT_EQ(v.HitLayerGrip(10, 10), TRVGrip::rvNone);
    }
  }
}

// Layers that reach from one end of the range towards the other, and the steps that draw, mark,
// merge and bake them: edges, spans and positions wrapped round in 32 bits (the sanitizer build
// stops at each). Each case sets the view up, runs the step and says what must hold afterwards.
TEST_F(ViewLayersSafety, LayersSpanningTheRangeAreDrawnMergedAndBakedWithoutWrappingRound) {
  constexpr int32_t kFar = -(1 << 30);
  struct Case {
    const char* what;
    double zoom;
    // The layer above the picture (4 x 4 pixels): position, display size, clipped to the
    // picture, turned, magnifying.
    int32_t posX, posY, displayW, displayH;
    bool clip;
    double rotation;
    bool magnifier;
    enum TStep { Paint, Merge, Bake, Box } step;
  } cases[] = {
      // Its place on the screen spans more than the range: its left (top) edge saturates at the
      // start of it while its right (bottom) edge lies past the picture.
      {"clipped, wider than the range", 300, kFar, 0, INT_MAX, 4, true, 0, false, Case::Paint},
      {"clipped, higher than the range", 300, 0, kFar, 4, INT_MAX, true, 0, false, Case::Paint},
      {"clipped, from the start of the range over the picture", 200, kFar, kFar, (1 << 30) + 100,
       (1 << 30) + 100, true, 0, false, Case::Paint},
      // The layer's box is outlined along its place.
      {"box of a layer wider than the range", 300, kFar, kFar, INT_MAX, INT_MAX, false, 0, false, Case::Box},
      // The magnified area is centred on a layer at the end of the range.
      {"magnifier at the end of the range", 200, INT_MAX, INT_MAX, 0, 0, false, 0, true, Case::Paint},
      // A merge would shift the picture by the room the farthest layer needs before the origin,
      // past any picture a merge makes: it is refused and the layers stay.
      {"merged from the start of the range", 100, INT_MIN, INT_MIN, 0, 0, false, 0, false, Case::Merge},
      // Baking a turn moves the layer by its turned corners (up and left), and then to its opaque
      // part (down and right: the picture's outer ring is transparent).
      {"turn baked at the start of the range", 100, INT_MIN, INT_MIN, 40, 40, false, 30, false, Case::Bake},
      {"turn baked at the end of the range", 100, INT_MAX, INT_MAX, 40, 40, false, 30, false, Case::Bake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TViewInWindow w{20, 16};
    w.SetPicture(8, 6);
    TRastovaView& v = *w.view;
    v.LayersAdd();
    FillPicture(*v.GetRVBitmap(), 4, 4);
    TRVBitmap& alpha = *v.GetRVBitmap()->AlphaBitmap();
    alpha.Fill(0);
    alpha.FillRect(1, 1, 2, 2, 255);
    TRVLayer& l = *v.GetCurrentLayer();
    l.PosX = c.posX;
    l.PosY = c.posY;
    l.DisplayWidth = c.displayW;
    l.DisplayHeight = c.displayH;
    l.ClipToImage = c.clip;
    l.SetRotation(c.rotation);
    l.MagnifierEnabled = c.magnifier;
    l.MagnifierRate = 2;
    v.FLayersAutoSize = c.step == Case::Merge;
    if (c.step == Case::Box) v.WriteMouseInteract(MouseInteractOf({miMoveLayers}));
    v.SetZoom(c.zoom);
    v.Update();
    w.Paint();
    if (c.step == Case::Merge) {
      EXPECT_THROW(v.LayersMergeAll(), std::bad_alloc);
      EXPECT_EQ(v.GetLayersCount(), 2);
    }
    if (c.step == Case::Bake) {
      v.LayersFixRotations(-1);
      EXPECT_EQ(l.Rotation, 0);
      // It stays at its end of the range instead of going round to the other.
      EXPECT_EQ(l.PosX < 0, c.posX < 0);
      EXPECT_EQ(l.PosY < 0, c.posY < 0);
    }
    ExpectConsistent(v, c.what);
    w.Paint();
  }
}

TEST_F(ViewLayersSafety, DrawingTheLayersWhileUpdatesAreLockedLeavesTheViewAsItWas) {
  // The drawing switches the view to 100 % at an origin as far from the target's as the farthest
  // layer lies before it, and switched back the zoom and origin only: with updates locked, the
  // placement stayed the drawing's, and the next conversions and mouse steps worked from it. A
  // layer at the end of the range is refused before the drawing starts.
  for (const int32_t pos : {-300, INT_MIN}) {
    SCOPED_TRACE(pos);
    TViewInWindow w{40, 30};
    w.SetPicture(12, 10);
    TRastovaView& v = *w.view;
    v.LayersAdd();
    FillPicture(*v.GetRVBitmap(), 4, 4);
    v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = pos;
    v.SetCurrentLayer(0);
    v.SetZoom(200);
    w.Paint();
    const auto placement = [&v] {
      return std::vector<int32_t>{v.FOffsetX,      v.FOffsetY,     v.FExtentX,     v.FExtentY,
                                  v.FZoomedWidth,  v.FZoomedHeight, v.FSrcX,       v.FSrcY,
                                  v.FSrcWidth,     v.FSrcHeight,   v.FDstWidth,    v.FDstHeight,
                                  v.XScr2Bmp(20),  v.YScr2Bmp(20), v.XBmp2Scr(5)};
    };
    const std::vector<int32_t> before = placement();
    // And the whole of it, the zoom and scroll position with the placement.
    const TRVViewGeometry geometry = v;
    v.LockUpdate();
    TRVBitmap merged;
    if (pos == INT_MIN) {
      EXPECT_THROW(v.LayersDrawTo(&merged), std::bad_alloc);
      EXPECT_TRUE(merged.IsEmpty());
    } else {
      v.LayersDrawTo(&merged);
      EXPECT_EQ(merged.GetWidth(), 312);
    }
    EXPECT_EQ(placement(), before);
    EXPECT_TRUE(static_cast<const TRVViewGeometry&>(v) == geometry);
    v.UnlockUpdate();
    EXPECT_EQ(placement(), before);
  }
}

TEST_F(ViewLayersSafety, GridMarkAtTheEndOfTheRangeIsNotDrawnAcrossTheView) {
  // The marked pixel's far corner is one pixel further; at the end of the range it wrapped round to
  // the start, and the mark spanned the whole view at its row.
  TViewInWindow w{40, 40};
  w.SetPicture(8, 8);
  TRastovaView& v = *w.view;
  v.FDisplayGrid = true;
  v.SetZoom(400);
  v.FGridMarkY = 2;
  v.FGridMarkX = INT_MAX;
  v.Update();
  w.Paint();
  for (int32_t x = 0; x < 40; ++x)
    for (int32_t y = 0; y < 40; ++y) {
      const TRGB p = SurfacePixel(v, x, y);
      EXPECT_FALSE(p.r > 200 && p.g < 60 && p.b < 60) << x << ", " << y;
    }
}

// What a merge that fails must leave as it was: each layer's picture (the object, its size and
// pixels), place and display size, and the current layer.
struct TLayerRecord {
  const TRVBitmap* Picture;
  int32_t Width, Height, PosX, PosY, DisplayWidth, DisplayHeight;
  std::vector<uint8_t> Pixels;
  bool operator==(const TLayerRecord&) const = default;
};

std::vector<TLayerRecord> LayerRecords(TRastovaView& v) {
  std::vector<TLayerRecord> records;
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
    const TRVLayer& l = *v.GetLayer(i);
    TRVBitmap& b = *l.Bitmap;
    TLayerRecord r{&b, b.GetWidth(), b.GetHeight(), l.PosX, l.PosY, l.DisplayWidth, l.DisplayHeight, {}};
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
      const uint8_t* row = b.GetScanLine(y);
      r.Pixels.insert(r.Pixels.end(), row, row + b.GetWidth() * 3);
    }
    records.push_back(std::move(r));
  }
  records.push_back({v.GetRVBitmap(), v.FLayersCurrent, 0, 0, 0, 0, 0, {}});
  return records;
}

// A 16 x 1 red layer above the picture, placed and shown as given, current.
void AddPlacedRedLine(TRastovaView& v, int32_t posX, int32_t posY, int32_t displayW, int32_t displayH) {
  v.LayersAdd();
  TRVBitmap& b = *v.GetRVBitmap();
  b.Allocate(16, 1, rv24RGB);
  b.Fill(0x0000FF);
  TRVLayer& l = *v.GetCurrentLayer();
  l.PosX = posX;
  l.PosY = posY;
  l.DisplayWidth = displayW;
  l.DisplayHeight = displayH;
}

// A 64 x 48 picture and a 16 x 1 red layer above it, current.
TRVLayer& AddRedLine(TViewInWindow& w) {
  w.SetPicture(64, 48);
  AddPlacedRedLine(*w.view, 0, 0, 0, 0);
  return *w.view->GetCurrentLayer();
}

// Refuses image memory blocks above a size (and their splitting and file fallbacks) while it lives.
struct TBlockLimit {
  explicit TBlockLimit(int64_t bytes) {
    rv::testing::MaxBlockSize = bytes;
    AllowFileFallback = AllowMemoryChunks = bytes < 0;
  }
  ~TBlockLimit() {
    rv::testing::MaxBlockSize = -1;
    AllowFileFallback = AllowMemoryChunks = true;
  }
};

// A file of this process in the temporary folder, and a file's bytes.
std::string TemporaryFile(const std::string& stem) {
  return (std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(::getpid()) + ".psd"))
      .string();
}
std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A merge that cannot be made: its picture of a size no picture has (a side past the range) or
// far past what memory holds (a layer far away), or memory that runs out while the layers are
// drawn. It fails with the library's allocation error, the refused ones before any block of the
// picture's size is asked for (the merge of a layer at (10^5, 10^5) filled 30 GB), and every
// layer stays as it was, to be merged once brought near.
TEST_F(ViewLayersSafety, AMergeThatCannotBeMadeLeavesEveryLayerAsItWas) {
  struct Case {
    const char* what;
    int32_t posX, posY, displayW, displayH;
    double rotation;
    int64_t blockLimit;  // image memory blocks above this many bytes are refused (-1: none)
  } const cases[] = {
      {"at (10^6, 10^6)", 1000000, 1000000, 0, 0, 0, -1},
      {"at (10^5, 10^5)", 100000, 100000, 0, 0, 0, -1},
      {"at the start of the range", INT_MIN, INT_MIN, 0, 0, 0, -1},
      {"shown 6,000 x 1,000 at the end of the range", INT_MAX, 0, 6000, 1000, 0, -1},
      {"turned and shown 600 x 400, with no memory to turn it in", 0, 0, 600, 400, 30, 4096},
  };
  constexpr size_t kBound = size_t(1) << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TViewInWindow w{40, 30};
    TRVLayer& l = AddRedLine(w);
    TRastovaView& v = *w.view;
    l.PosX = c.posX;
    l.PosY = c.posY;
    l.DisplayWidth = c.displayW;
    l.DisplayHeight = c.displayH;
    l.SetRotation(c.rotation);
    v.Update();
    w.Paint();
    const std::vector<TLayerRecord> before = LayerRecords(v);
    size_t largest = 0;
    {
      const TBlockLimit limit(c.blockLimit);
      largest = test_support::LargestAllocationDuring(
          [&] { EXPECT_THROW(v.LayersMergeAll(), std::bad_alloc); });
    }
    if (c.blockLimit < 0) {
      EXPECT_LT(largest, kBound);
    }
    ASSERT_EQ(v.GetLayersCount(), 2);
    EXPECT_TRUE(LayerRecords(v) == before);
    // Brought near, the layer merges into the picture.
    l.PosX = 3;
    l.PosY = 2;
    l.DisplayWidth = l.DisplayHeight = 0;
    l.SetRotation(0);
    v.LayersMergeAll();
    ASSERT_EQ(v.GetLayersCount(), 1);
    TRVBitmap& merged = *v.GetRVBitmap();
    ASSERT_EQ(merged.GetWidth(), 64);
    ASSERT_EQ(merged.GetHeight(), 48);
    EXPECT_EQ(merged.GetPixels_rv24RGB(10, 2), (TRGB{0, 0, 255}));
    EXPECT_EQ(merged.GetPixels_rv24RGB(10, 3), PictureColour(10, 3));
    w.Paint();
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHOR_VIEW_TEST_ASAN 1
#endif
#endif

// A merge or Photoshop save whose picture the memory cannot hold: 16 x 1 layers over a 64 x 48
// picture, placed and shown as each case says.
struct TOutOfMemoryCase {
  const char* what;
  bool psd;  // saved as a Photoshop file over an older one instead of merged
  int32_t layers;
  struct {
    int32_t posX, posY, displayW, displayH;
  } place[3];
  int64_t bytes;  // the merged picture's
};
const TOutOfMemoryCase kOutOfMemory[] = {
    {"a layer shown 699,050 wide, merged", false, 1, {{0, 0, 699050, 0}}, int64_t(699050) * 48 * 3},
    {"a layer shown 4,194,304 wide, merged", false, 1, {{0, 0, 4194304, 0}}, int64_t(4194304) * 48 * 3},
    // Three 6000 x 4000 photos laid diagonally: 18,000 x 12,000 pixels.
    {"three layers laid diagonally, merged",
     false,
     3,
     {{0, 0, 6000, 4000}, {6000, 4000, 6000, 4000}, {12000, 8000, 6000, 4000}},
     int64_t(18000) * 12000 * 3},
    {"three layers laid diagonally, saved as a Photoshop file",
     true,
     3,
     {{0, 0, 6000, 4000}, {6000, 4000, 6000, 4000}, {12000, 8000, 6000, 4000}},
     int64_t(18000) * 12000 * 3},
};

// Runs one case with 64 MB of address space to spare (under the address sanitizer, which
// reserves far more than it uses: with blocks of at most 64 MB). Empty when the merge or save
// failed with the allocation error and left the layers (and the older file) as they were, else
// what went wrong.
std::string RunWithoutTheMemory(const TOutOfMemoryCase& c, const std::string& file) {
  TViewInWindow w{40, 30};
  w.SetPicture(64, 48);
  TRastovaView& v = *w.view;
  for (int32_t i = 0; i < c.layers; ++i)
    AddPlacedRedLine(v, c.place[i].posX, c.place[i].posY, c.place[i].displayW, c.place[i].displayH);
  v.Update();
  w.Paint();
  const std::vector<TLayerRecord> before = LayerRecords(v);
  const std::string older = "an older file";
  std::ofstream(file, std::ios::binary) << older;
  bool threw = false;
  [[maybe_unused]] size_t largest = 0;
  {
    // Nor a temporary file to spare (blocks of any size, but no fallbacks): a picture kept in
    // memory, as the Photoshop save's is, would be had on disk.
    const TBlockLimit blocks(INT64_MAX);
#ifndef ZEPHOR_VIEW_TEST_ASAN
    // What the process has mapped, and 64 MB more; the hard limit stays, so that the next case
    // can have its own.
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit saved{};
    if (getrlimit(RLIMIT_AS, &saved) != 0) return "no address space limit to read";
    const rlimit limit{rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(64) << 20), saved.rlim_max};
    if (setrlimit(RLIMIT_AS, &limit) != 0) return "no address space limit to set";
#endif
    largest = test_support::LargestAllocationDuring([&] {
      try {
        if (c.psd)
          v.GetIO()->SaveToFile(file);
        else
          v.LayersMergeAll();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
    });
#ifndef ZEPHOR_VIEW_TEST_ASAN
    if (setrlimit(RLIMIT_AS, &saved) != 0) return "the address space limit stayed";
#endif
  }
  if (!threw) return "made, or lost the layers while saying so";
  if (!(v.GetLayersCount() == c.layers + 1 && LayerRecords(v) == before)) return "the layers changed";
  if (FileBytes(file) != older) return "the older file changed";
#ifndef ZEPHOR_VIEW_TEST_ASAN
  // The allocator notes what is asked of it, had or not (the sanitizer's hooks only what it hands
  // out): a bound that refused the picture before asking would show here.
  if (int64_t(largest) < c.bytes)
    return "asked for at most " + std::to_string(largest) + " bytes, not the picture's " +
           std::to_string(c.bytes);
#endif
  return {};
}

// The child's part of the test below: 0 when every case failed as it should; else 1, with what
// went wrong on the standard error stream.
int MergeWithoutTheMemory() {
  const std::string file = TemporaryFile("oom");
  int result = 0;
  for (const TOutOfMemoryCase& c : kOutOfMemory) {
    const std::string wrong = RunWithoutTheMemory(c, file);
    if (wrong.empty()) continue;
    std::fprintf(stderr, "%s: %s\n", c.what, wrong.c_str());
    result = 1;
  }
  std::remove(file.c_str());
  return result;
}

// A merge or Photoshop save that the memory cannot hold, in a child process whose address space
// is limited: it asks for its picture, fails, and leaves the layers and any older file as they
// were. The picture had been lost, left 1 x 1; and one past a bound meant for files was refused
// however much memory there was.
TEST_F(ViewLayersSafety, AMergeOutOfMemoryLeavesEveryLayerAsItWas) {
#ifdef ZEPHOR_VIEW_TEST_ASAN
  // The sanitizer reads its limit when the child starts.
  const char* saved = std::getenv("ASAN_OPTIONS");
  const std::string kept = saved ? saved : "";
  setenv("ASAN_OPTIONS", (kept + ":allocator_may_return_null=1:max_allocation_size_mb=64").c_str(), 1);
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ended without exit handlers: the view's teardown and the leak check are not what is tested.
  EXPECT_EXIT(std::_Exit(MergeWithoutTheMemory()), ::testing::ExitedWithCode(0), "");
#ifdef ZEPHOR_VIEW_TEST_ASAN
  if (saved)
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
#endif
}

// A merge the user asks for is as large as the layers' places make it. Here just past the bound
// of files loaded without a view (2^25 pixels, the layers' images justifying far less), which
// refused it: a 64 x 48 picture under a 16 x 1 layer shown 8192 x 4096 from (16, 16), 33.75
// million pixels. (A Photoshop save past it, seconds more to write under the sanitizers, is seen
// above asking for its whole picture when memory runs short.)
TEST_F(ViewLayersSafety, AMergePastTheBoundOfLoadedFilesIsMade) {
  TViewInWindow w{40, 30};
  w.SetPicture(64, 48);
  TRastovaView& v = *w.view;
  AddPlacedRedLine(v, 16, 16, 8192, 4096);
  v.Update();
  w.Paint();
  v.LayersMergeAll();
  ASSERT_EQ(v.GetLayersCount(), 1);
  TRVBitmap& merged = *v.GetRVBitmap();
  ASSERT_EQ(merged.GetWidth(), 8208);
  ASSERT_EQ(merged.GetHeight(), 4112);
  const TRGB red{0, 0, 255}, background = merged.GetPixels_rv24RGB(8, 4000);
  EXPECT_NE(background, red);
  EXPECT_EQ(merged.GetPixels_rv24RGB(10, 3), PictureColour(10, 3));
  EXPECT_EQ(merged.GetPixels_rv24RGB(4000, 50), red);
  EXPECT_EQ(merged.GetPixels_rv24RGB(8207, 4111), red);
}

// A Photoshop save whose merged picture is wider or higher than a document holds (30,000 pixels)
// fails as the writer refuses such a picture, but before drawing it: a layer at (10^5, 10^5)
// filled a 30 GB temporary file first. The older file and the layers stay. (Images are held in
// memory, to blocks of 64 MB without fallbacks, so that a drawing comes to light at once.)
TEST_F(ViewLayersSafety, APhotoshopSaveWiderThanTheFormatHoldsFailsBeforeDrawing) {
  struct Case {
    const char* what;
    int32_t posX, posY;
    bool saved;
  } const cases[] = {
      {"30,000 wide", kPSDMaxSide - 16, 0, true},
      {"30,001 wide", kPSDMaxSide - 15, 0, false},
      {"30,001 high", 0, kPSDMaxSide, false},
      {"at (10^5, 10^5)", 100000, 100000, false},
  };
  const std::string file = TemporaryFile("wide");
  const TBlockLimit blocks(int64_t(64) << 20);
  struct TInMemory {
    TInMemory() { GlobalMemoryThreshold = INT64_MAX; }
    ~TInMemory() { GlobalMemoryThreshold = -1; }
  } const inMemory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TViewInWindow w{40, 30};
    w.SetPicture(64, 48);
    TRastovaView& v = *w.view;
    AddPlacedRedLine(v, c.posX, c.posY, 0, 0);
    const std::vector<TLayerRecord> before = LayerRecords(v);
    std::ofstream(file, std::ios::binary) << "an older file";
    const size_t largest = test_support::LargestAllocationDuring([&] { v.GetIO()->SaveToFile(file); });
    EXPECT_EQ(v.GetIO()->Aborting, !c.saved);
    EXPECT_TRUE(LayerRecords(v) == before);
    const std::string kept = FileBytes(file);
    if (c.saved) {
      EXPECT_EQ(kept.substr(0, 4), "8BPS");
    } else {
      EXPECT_EQ(kept, "an older file");
      EXPECT_LT(largest, size_t(1) << 20);
    }
  }
  std::remove(file.c_str());
}

// A display size is never negative: a negative side is refused where it is set and keeps the
// size it had, so that a turned layer still draws and merges (given one, every merge failed with
// an allocation error), and a layer record that holds one is damaged.
TEST_F(ViewLayersSafety, ANegativeDisplaySizeIsRefusedWhereItIsSet) {
  struct Case {
    int32_t before, set, after;
  } const cases[] = {{0, -1, 0}, {0, INT_MIN, 0}, {30, -30, 30}, {30, 0, 0}, {0, 25, 25}};
  for (const Case& c : cases)
    for (bool height : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (height ? "height " : "width ") << c.before << ", set " << c.set);
      TViewInWindow w{40, 30};
      TRVLayer& l = AddRedLine(w);
      auto& side = height ? l.DisplayHeight : l.DisplayWidth;
      side = c.before;
      side = c.set;
      EXPECT_EQ(int32_t(side), c.after);
      l.SetRotation(30);
      w.view->Update();
      w.Paint();
      EXPECT_NO_THROW(w.view->LayersMergeAll());
      EXPECT_EQ(w.view->GetLayersCount(), 1);
    }
  TViewInWindow w{40, 30};
  TRVLayer& l = AddRedLine(w);
  TMemoryStream record;
  l.SaveToStream(record, false);
  // The display width follows the record's length and the layer's identity.
  const uint8_t negative[4] = {0xFB, 0xFF, 0xFF, 0xFF};  // -5
  record.SetPosition(20);
  record.WriteBuffer(negative, 4);
  record.SetPosition(0);
  l.PosX = 7;
  EXPECT_THROW(l.LoadFromStream(record), ERVLayerStreamError);
  EXPECT_EQ(int32_t(l.DisplayWidth), 0);
  EXPECT_EQ(l.PosX, 7);
}

}  // namespace layerssafety
