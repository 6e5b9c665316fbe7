// Drawing objects, rulers and angles, and flattening them into images.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <filesystem>
#include <fstream>
#include <limits>

#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/view/vector/tests/VectTestTools.h"

using namespace rv;
using namespace rv::vecttest;

namespace {
// Draws one object unzoomed onto a white W x H bitmap (aliased unless asked).
std::unique_ptr<platform::TBitmap> DrawAlone(TRastovaVect& v, TRVVObjRecord& o, int32_t w, int32_t h) {
  auto b = WhiteBitmap(w, h);
  v.DrawObject(o, 0, false, 1, nullptr, false, false, b.get());
  return b;
}

// An object file of the bytes loaded through the I/O component without a layer, as a file opened
// on its own is: drawn into `picture`, sized to the objects' extent. The sum of the blocks asked
// for meanwhile.
size_t LoadObjectFile(const std::vector<uint8_t>& bytes, TRVBitmap& picture, bool& aborted) {
  const auto dir = std::filesystem::temp_directory_path() / ("vectdraw" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "objects.rvv").string();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  TRastovaIO io(&picture);
  const size_t total = test_support::TotalAllocationDuring([&] { io.LoadFromFileFormat(file, ioRVV); });
  std::filesystem::remove_all(dir);
  aborted = io.Aborting;
  return total;
}
}  // namespace

TEST_F(VectDraw, EveryKindDrawsInsideItsDrawnRect) {
  TVectInWindow w(80, 80, 80, 80);
  TRastovaVect& v = *w.vect;
  v.WriteObjAntialias(false);
  const TRVVObjectKind kinds[] = {rvkLINE, rvkBOX, rvkELLIPSE, rvkARC, rvkBITMAP, rvkTEXT,
                                  rvkRULER, rvkPOLYLINE, rvkANGLE, rvkMEMO, rvkLINELABEL};
  for (TRVVObjectKind k : kinds) {
    SCOPED_TRACE(int(k));
    const int32_t h = v.AddNewObject(Obj(v, k, 10, 12, 60, 50));
    TRVVObjRecord& o = *v.GetObj(h);
    o.PenColor = 0;
    if (k == rvkTEXT || k == rvkMEMO || k == rvkLINELABEL) v.SetObjText(h, "Wide text");
    if (k == rvkPOLYLINE) {
      v.AddPolylinePoint(h, 10, 12), v.AddPolylinePoint(h, 60, 30), v.AddPolylinePoint(h, 20, 50);
    }
    if (k == rvkANGLE) o.AnglePoints[0] = {60, 12}, o.AnglePoints[1] = {10, 12}, o.AnglePoints[2] = {10, 50};
    auto b = DrawAlone(v, *v.GetObj(h), 80, 80);
    const platform::TRect r = v.GetObj(h)->DrawnRect;
    EXPECT_LE(r.Left, r.Right);
    const int32_t all = NonWhite(*b, 0, 0, 80, 80);
    EXPECT_GT(all, 0);
    // Everything drawn lies inside the drawn rectangle (grown by the pen). An arc's box is a pixel
    // wider and taller again, and the pixels at the arc's ends lie on its edge.
    const int32_t arc = k == rvkARC ? 1 : 0;
    EXPECT_EQ(NonWhite(*b, r.Left - 1, r.Top - 1, r.Right + 2 + arc, r.Bottom + 2 + arc), all);
  }
}

TEST_F(VectDraw, ZoomedLineAndPenWidths) {
  TVectInWindow w(200, 200, 100, 100);
  TRastovaVect& v = *w.vect;
  v.WriteObjAntialias(false);
  TRVVObjRecord o = Obj(v, rvkLINE, 10, 20, 40, 20);
  for (double zoom : {100.0, 200.0}) {
    SCOPED_TRACE(zoom);
    v.SetZoom(zoom);
    w.Paint();
    auto b = WhiteBitmap(200, 200);
    ASSERT_TRUE(v.DrawObject(o, 0, false, 1, nullptr, true, false, b.get()));
    const int32_t y = v.YBmp2Scr(20);
    EXPECT_EQ(b->PixelColor(v.XBmp2Scr(25), y) & 0xFFFFFF, 0);
    EXPECT_EQ(b->PixelColor(v.XBmp2Scr(25), y + 3) & 0xFFFFFF, 0xFFFFFF);
    EXPECT_EQ(o.DrawnRect.Left, v.XBmp2Scr(10));
    EXPECT_EQ(o.DrawnRect.Right, v.XBmp2Scr(40));
  }
  // Pen widths follow the zoom but never drop below 1.
  o.PenWidth = 1;
  EXPECT_EQ(v.GetObjPenWidthZoomed(o, 0.25, 0.25), 1);
  o.PenWidth = 9;
  EXPECT_EQ(v.GetObjPenWidthZoomed(o, 0.25, 0.5), 3);
  v.WriteZoomObjectsWidth(false);
  EXPECT_EQ(v.GetObjPenWidthZoomed(o, 0.25, 0.5), 9);
}

TEST_F(VectDraw, InvisibleHandledAndHighlighter) {
  TVectInWindow w(80, 80, 80, 80);
  TRastovaVect& v = *w.vect;
  int before = 0, after = 0;
  bool afterHandled = false;
  v.OnBeforeDrawObject = [&](TRastovaVect*, int32_t, platform::TBitmap*, platform::TRect, bool, bool& handled) {
    ++before;
    handled = true;
  };
  v.OnAfterDrawObject = [&](TRastovaVect*, int32_t, platform::TBitmap*, platform::TRect, bool, bool& handled) {
    ++after;
    afterHandled = handled;
  };
  TRVVObjRecord box = Obj(v, rvkBOX, 10, 10, 30, 30);
  box.Style = rvvsSelectable;  // not visible
  auto b = WhiteBitmap(80, 80);
  EXPECT_FALSE(v.DrawObject(box, 0, false, 1, nullptr, false, false, b.get()));
  EXPECT_GT(box.DrawnRect.Left, box.DrawnRect.Right);  // the empty accumulator
  EXPECT_EQ(before, 0);
  box.Style = 15;
  EXPECT_TRUE(v.DrawObject(box, 0, false, 1, nullptr, false, false, b.get()));
  EXPECT_EQ(NonWhite(*b, 0, 0, 80, 80), 0);  // the handler drew it (nothing)
  EXPECT_EQ(after, 1);
  EXPECT_TRUE(afterHandled);
  v.OnBeforeDrawObject = nullptr;
  v.OnAfterDrawObject = nullptr;
  // The highlighter ANDs the pixels with its brush colour.
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 80; ++x) b->SetPixelColor(x, y, x < 20 ? 0x3366CC : 0xFFFFFF);
  box.BoxHighLight = true;
  box.BrushColor = 0x00FFFF;  // yellow: blue goes to 0
  box.PenWidth = 7;
  v.DrawObject(box, 0, false, 1, nullptr, false, false, b.get());
  EXPECT_EQ(box.PenWidth, 1);
  EXPECT_EQ(b->PixelColor(15, 15) & 0xFFFFFF, 0x3366CC & 0x00FFFF);
  EXPECT_EQ(b->PixelColor(25, 25) & 0xFFFFFF, 0x00FFFF);
  EXPECT_EQ(b->PixelColor(35, 25) & 0xFFFFFF, 0xFFFFFF);
}

TEST_F(VectDraw, TextFillsItsBox) {
  TVectInWindow w(120, 80, 120, 80);
  TRastovaVect& v = *w.vect;
  const int32_t h = v.AddNewObject(Obj(v, rvkTEXT, 10, 10, 110, 40));
  v.SetObjText(h, "Hello");
  v.GetObj(h)->PenStyle = platform::psClear;
  v.GetObj(h)->BrushStyle = platform::bsClear;
  // lfHeight 0: the text takes the box's height.
  v.SetObjFontHeight(h, 0);
  auto b = DrawAlone(v, *v.GetObj(h), 120, 80);
  const int32_t inside = NonWhite(*b, 10, 10, 111, 41);
  EXPECT_GT(inside, 100);
  EXPECT_EQ(NonWhite(*b, 0, 0, 120, 80), inside);
  EXPECT_EQ(v.GetObj(h)->DrawnRect.Left, 10);
  EXPECT_EQ(v.GetObj(h)->DrawnRect.Bottom, 40);
}

TEST_F(VectDraw, LineShapes) {
  TVectInWindow w(40, 40, 40, 40);
  TRastovaVect& v = *w.vect;
  auto b = WhiteBitmap(200, 200);
  TRVCanvas c(b->Canvas(), false, true);
  const TRVVObjRecord o = Obj(v, rvkLINE, 0, 0, 1, 1);
  const struct {
    int32_t x1, y1, x2, y2;
    TRVShape shape;
    platform::TRect bounds;
  } cases[] = {
      {110, 110, 10, 10, rvsOUTARROW, {93, 93, 110, 110}},  // tip at the end, base centre (96, 96)
      {0, 50, 100, 50, rvsINARROW, {0, 45, 20, 55}},
      {100, 50, 0, 50, rvsINARROW, {80, 45, 100, 55}},
      {5, 5, 5, 5, rvsINARROW, {0, -15, 10, 5}},  // no length: points towards smaller y
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.x1);
    platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
    v.DrawLineShape(o, c, t.x1, t.y1, t.x2, t.y2, t.shape, 10, 20, r);
    EXPECT_EQ(r.Left, t.bounds.Left);
    EXPECT_EQ(r.Top, t.bounds.Top);
    EXPECT_EQ(r.Right, t.bounds.Right);
    EXPECT_EQ(r.Bottom, t.bounds.Bottom);
  }
  platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
  v.DrawLineShape(o, c, 0, 0, 9, 9, rvsNONE, 10, 20, r);
  EXPECT_GT(r.Left, r.Right);
}

TEST_F(VectDraw, RulersAndAngles) {
  TVectInWindow w(120, 120, 120, 120);
  TRastovaVect& v = *w.vect;
  auto b = WhiteBitmap(400, 120);
  TRVCanvas c(b->Canvas(), false, true);
  platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
  v.DrawRuler(c, 20, 20, 20, 20, -1, rvuPIXELS, 0, 1, rvrtRULER, 1, 1, r, nullptr);
  EXPECT_GT(r.Left, r.Right);  // zero length: nothing
  EXPECT_EQ(NonWhite(*b, 0, 0, 400, 120), 0);
  // A horizontal graduated ruler has vertical ticks: 12 pixels either side at whole units.
  v.DrawRuler(c, 10, 60, 390, 60, -1, rvuPIXELS, 0, 1, rvrtRULER, 1, 1, r, nullptr);
  EXPECT_EQ(b->PixelColor(10, 49) & 0xFFFFFF, 0);
  EXPECT_EQ(b->PixelColor(20, 55) & 0xFFFFFF, 0);  // in pixels every pixel is a whole unit
  // In nanometres hundreds of thousands of ticks fall on a pixel: one tick per pixel is drawn.
  v.SetDPI(300, 300);
  auto n = WhiteBitmap(400, 120);
  TRVCanvas cn(n->Canvas(), false, true);
  // Each walk is stopped just past its bound, so a walk out of bounds fails at once.
  const auto walk = [](int64_t bound, const auto& draw) {
    rv::testing::RulerTickSteps = 0;
    rv::testing::RulerTickLimit = bound + 1;
    draw();
    rv::testing::RulerTickLimit = std::numeric_limits<int64_t>::max();
    return rv::testing::RulerTickSteps;
  };
  EXPECT_LE(walk(381, [&] { v.DrawRuler(cn, 10, 60, 390, 60, -1, rvuNANOMETERS, 0, 1, rvrtRULER, 1, 1, r, nullptr); }),
            381)
      << "one step a pixel of the ruler, x = 10 to 390";
  EXPECT_EQ(n->PixelColor(200, 49) & 0xFFFFFF, 0);  // every pixel holds a whole unit's tick
  // A ruler far longer than the drawing walks only the ticks that can show: those within a tick
  // and a label (12 + 200 pixels) of the 400-pixel bitmap.
  constexpr int64_t kShown = 400 + 2 * (12 + 200) + 2;
  EXPECT_LE(walk(kShown,
                 [&] {
                   v.DrawRuler(cn, -200000000, 60, 200000000, 60, -1, rvuPIXELS, 0, 1, rvrtRULER, 1, 1, r,
                               nullptr);
                 }),
            kShown)
      << "the ticks within a tick and a label of the bitmap, of a ruler 4e8 pixels long";
  // Dimension lines report their length.
  std::string shown;
  v.OnPresentMeasure = [&](TRastovaVect*, std::string& t, double, TRVVValType) { shown = t; };
  v.DrawRuler(c, 10, 100, 110, 100, -1, rvuPIXELS, 0, 1, rvrtQUOTEEND, 1, 1, r, nullptr);
  EXPECT_EQ(shown.rfind("100", 0), 0u);
  EXPECT_NE(shown.find(" pixels"), std::string::npos);
  // Angles.
  const TRVPoint none[3] = {{kAnglePointUnset, 0}, {0, 0}, {0, 0}};
  const TRVPoint two[3] = {{10, 10}, {50, 50}, {kAnglePointUnset, 0}};
  const TRVPoint right[3] = {{90, 50}, {50, 50}, {50, 10}};
  EXPECT_EQ(CountAnglePoints(none), 0);
  EXPECT_EQ(CountAnglePoints(two), 2);
  EXPECT_EQ(CountAnglePoints(right), 3);
  v.WriteFloatDigits(0);
  EXPECT_EQ(v.AngleText(right), "90\xB0");
  const TRVPoint reflex[3] = {{50, 10}, {50, 50}, {90, 50}};
  EXPECT_EQ(v.AngleText(reflex), "270\xB0");
}

// Arms on one line, which VertexAngle reports as no angle: the label shows 180 degrees when they
// point opposite ways (before, 0.00, while an angle a hair off showed 174.29), and 0 when they
// fold back onto each other, whichever turn the points take.
TEST_F(VectDraw, AngleLabelsOfArmsOnOneLine) {
  TVectInWindow w(20, 20, 20, 20);
  TRastovaVect& v = *w.vect;
  const struct {
    const char* what;
    TRVPoint points[3];
    double degrees;
  } cases[] = {
      {"straight", {{0, 0}, {10, 0}, {20, 0}}, 180},
      {"straight the other way", {{20, 0}, {10, 0}, {0, 0}}, 180},
      {"straight, upright", {{5, -7}, {5, 3}, {5, 40}}, 180},
      {"nearly straight, far apart", {{INT32_MIN, -3}, {0, 0}, {INT32_MAX / 3, 1}}, 180},
      {"a hair off straight", {{0, 0}, {10, 0}, {20, 1}}, 174.29},
      {"folding back", {{0, 0}, {10, 0}, {0, 0}}, 0},
      {"folding back, shorter", {{0, 0}, {10, 0}, {5, 0}}, 0},
      {"folding back, longer", {{10, 0}, {0, 0}, {20, 0}}, 0},
      {"a right angle", {{90, 50}, {50, 50}, {50, 10}}, 90},
  };
  for (const auto& c : cases) EXPECT_EQ(v.AngleText(c.points), v.FormatMeasure(c.degrees) + '\xB0') << c.what;
}

TEST_F(VectDraw, FlatteningPaths) {
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  TRVVObjRecord box = Obj(v, rvkBOX, 10, 10, 30, 30);
  box.BrushStyle = platform::bsSolid;
  box.Transparency = 128;
  v.AddNewObject(box);
  auto target = WhiteBitmap(60, 60);
  v.DrawObjectsToBitmap(nullptr, true, target.get(), false, kObjAll);
  EXPECT_EQ(v.DrawCache, nullptr);  // a translucent box: straight, the canvas blends it
  EXPECT_NE(NonWhite(*target, 10, 10, 31, 31), 0);
  const int32_t t = v.AddNewObject(Obj(v, rvkTEXT, 5, 35, 55, 55));
  v.SetObjText(t, "Text");
  v.GetObj(t)->Transparency = 128;
  auto before = WhiteBitmap(60, 60);
  v.DrawObjectsToBitmap(nullptr, true, target.get(), false, t);
  ASSERT_NE(v.DrawCache, nullptr);  // a translucent text: through the cache
  EXPECT_EQ(v.DrawCache->GetWidth(), 60);
  EXPECT_GT(NonWhite(*target, 5, 35, 56, 56), 0);
  // Without the smoothing painter, anti-aliased drawing supersamples at twice the size.
  SetGdiPlusMissingForTesting(true);
  v.SetAntialiasedDrawing(true);
  v.DrawObjectsToBitmap(nullptr, true, target.get(), true, kObjAll);
  EXPECT_EQ(v.DrawCache->GetWidth(), 120);
  EXPECT_EQ(v.DrawCache->GetHeight(), 120);
  v.SetAntialiasedDrawing(false);
  SetGdiPlusMissingForTesting(false);
  LoadGdiPlus();
}

TEST_F(VectDraw, CachedObjectsDrawAsWithAFreshCache) {
  // Objects after the first clear only what the previous one left: the output must not differ
  // from drawing each with a new cache.
  TVectInWindow w(120, 80, 120, 80);
  TRastovaVect& v = *w.vect;
  std::vector<int32_t> h;
  for (int i = 0; i < 4; ++i) {
    h.push_back(v.AddNewObject(Obj(v, rvkTEXT, 5 + (i % 2) * 30, 5 + i * 15, 100, 25 + i * 15)));
    v.SetObjText(h.back(), "Wg" + std::to_string(i));
    v.GetObj(h.back())->Transparency = 100 + 40 * i;
    v.GetObj(h.back())->PenColor = i == 2 ? 0x0000FF : 0x800000;
  }
  v.GetObj(h[3])->SoftShadow.Enabled = true;
  auto reused = WhiteBitmap(120, 80), fresh = WhiteBitmap(120, 80);
  for (int32_t k : h) v.DrawObjectsToBitmap(nullptr, true, reused.get(), false, k);
  for (int32_t k : h) {
    v.DrawCache.reset();
    v.DrawObjectsToBitmap(nullptr, true, fresh.get(), false, k);
  }
  EXPECT_GT(NonWhite(*fresh, 0, 0, 120, 80), 0);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) ASSERT_EQ(reused->PixelColor(x, y), fresh->PixelColor(x, y)) << x << "," << y;
}

TEST_F(VectDraw, CopyObjectsToBackDrawsIntoTheImage) {
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  TRVVObjRecord box = Obj(v, rvkBOX, 10, 10, 30, 30);
  box.BrushStyle = platform::bsSolid;
  box.BrushColor = 0x0000FF;
  v.AddNewObject(box);
  v.CopyObjectsToBack(false);
  TRVBitmap& img = *v.GetRVBitmap();
  EXPECT_TRUE(*img.GetPPixels_rv24RGB(20, 20) == (TRGB{0, 0, 255}));
  EXPECT_TRUE(*img.GetPPixels_rv24RGB(40, 40) == (TRGB{255, 255, 255}));
  platform::TRect ext;
  v.GetObjectsExtents(ext);
  EXPECT_EQ(ext.Right, 31);
  EXPECT_EQ(ext.Bottom, 31);
  // And over the view at any zoom.
  v.SetZoom(200);
  w.Paint();
  EXPECT_EQ(v.DrawnObjectsCount, 1);
}

TEST_F(VectDraw, QualityTimerRestoresSmoothDrawingAfterADrag) {
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  bool down = true;
  v.PrimaryButtonProbe = [&] { return down; };
  v.Update();
  w.Paint();
  EXPECT_TRUE(v.FastDrawing);
  EXPECT_TRUE(v.QualityTimer->Enabled());
  EXPECT_EQ(v.QualityTimer->Interval(), 50);
  v.QualityTimerTick();  // still held: nothing
  EXPECT_TRUE(v.FastDrawing);
  down = false;
  v.QualityTimerTick();
  EXPECT_FALSE(v.FastDrawing);
  EXPECT_FALSE(v.QualityTimer->Enabled());
}

TEST_F(VectDraw, CanvasTextTurnsByItsEscapement) {
  // Text of a font with an escapement of 90 degrees runs upwards from its reference point.
  auto b = WhiteBitmap(120, 120);
  platform::TCanvas& c = b->Canvas();
  c.Brush.Style = platform::bsClear;
  c.Font.Name = "Arial";
  c.Font.SetHeight(-16);
  c.Font.Color = 0;
  c.Font.Escapement = 900;
  c.TextOut(50, 110, "Turned text");
  int32_t minX = 999, maxX = -1, minY = 999, maxY = -1;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x)
      if ((b->PixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF)
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  ASSERT_GE(maxX, 0);
  EXPECT_GT(maxY - minY, 3 * (maxX - minX));
  EXPECT_LE(maxY, 111);
  EXPECT_GE(minX, 49);
}

TEST_F(VectDraw, ExtremeCoordinatesDrawClipped) {
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  const TRVVObjectKind kinds[] = {rvkLINE, rvkBOX, rvkELLIPSE, rvkARC, rvkTEXT, rvkRULER, rvkLINELABEL, rvkBITMAP};
  for (TRVVObjectKind k : kinds) {
    SCOPED_TRACE(int(k));
    TRVVObjRecord o = Obj(v, k, INT32_MIN, INT32_MIN + 5, INT32_MAX, INT32_MAX);
    o.Text = "x";
    o.BrushStyle = platform::bsSolid;
    o.RulerType = rvrtRULER;
    auto b = WhiteBitmap(60, 60);
    EXPECT_TRUE(v.DrawObject(o, 0, false, 1, nullptr, false, false, b.get()));
    v.SetZoom(400);
    EXPECT_TRUE(v.DrawObject(o, 0, false, 2, nullptr, true, false, b.get()));
    v.SetZoom(100);
    double d;
    v.AddNewObject(o);
    v.FindObjectAt(30, 30, d, false);
  }
}

TEST_F(VectDraw, SupersampledBoxMatchesItsColour) {
  // Without the smoothing painter, anti-aliased flattening draws at twice the size and halves:
  // the inside keeps the object's colour, the outside stays untouched.
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  TRVVObjRecord box = Obj(v, rvkBOX, 10, 10, 40, 30);
  box.BrushStyle = platform::bsSolid;
  box.BrushColor = 0x0000FF;
  box.PenColor = 0x0000FF;
  v.AddNewObject(box);
  SetGdiPlusMissingForTesting(true);
  auto plain = WhiteBitmap(60, 60), smooth = WhiteBitmap(60, 60);
  v.DrawObjectsToBitmap(nullptr, true, plain.get(), false, kObjAll);
  v.AntialiasedDrawing = true;
  v.DrawObjectsToBitmap(nullptr, true, smooth.get(), true, kObjAll);
  v.AntialiasedDrawing = false;
  SetGdiPlusMissingForTesting(false);
  LoadGdiPlus();
  int differing = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const platform::TColor a = plain->PixelColor(x, y), b = smooth->PixelColor(x, y);
      for (int s = 0; s < 24; s += 8) differing += std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 16;
    }
  EXPECT_EQ(smooth->PixelColor(25, 20) & 0xFFFFFF, 0x0000FF);
  EXPECT_EQ(smooth->PixelColor(50, 50) & 0xFFFFFF, 0xFFFFFF);
  // Only the edges may differ.
  EXPECT_LE(differing, 2 * (31 + 21) * 3);
}

TEST_F(VectDraw, RulerLabelsCountWholeUnitsFromTheStart) {
  // Inches at 100 pixels per inch: a tick every 10 pixels, a label every 100. The labels above
  // the ticks must read 0, 1, 2, 3 from the start point, as the same texts written there do.
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  v.SetDPI(100, 100);
  LOGFONTA font;
  SetLogFontFaceName(font, "Arial");
  font.lfHeight = -30;
  auto ruler = WhiteBitmap(400, 200), expected = WhiteBitmap(400, 200);
  {
    TRVCanvas c(ruler->Canvas(), false, true);
    platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
    v.DrawRuler(c, 20, 150, 380, 150, -1, rvuINCHES, 0, 1, rvrtRULER, 1, 1, r, &font);
  }
  platform::TCanvas& e = expected->Canvas();
  e.Font.Name = "Arial";
  e.Font.SetSize(30);
  e.Font.Color = 0;
  e.Brush.Style = platform::bsClear;
  int32_t th = 0;
  for (int i = 0; i < 4; ++i) {
    const std::string label = std::to_string(i);
    th = e.TextHeight(label);
    const int32_t lh = 2 * th + 1, lw = e.TextWidth(label) / 2;
    e.TextOut(20 + 100 * i - lw, 150 - 12 - lh + 20, label);
  }
  ASSERT_LT(150 - 12 - (2 * th + 1) + 20 + th, 150 - 12);  // labels clear of the ticks
  int32_t ink = 0;
  for (int y = 0; y < 150 - 12; ++y)
    for (int x = 0; x < 400; ++x) {
      ASSERT_EQ(ruler->PixelColor(x, y), expected->PixelColor(x, y)) << x << "," << y;
      ink += (ruler->PixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF;
    }
  EXPECT_GT(ink, 40);
}

TEST_F(VectDraw, ARulerWithTicksFinerThanCanBeCountedDrawsItsLineOnly) {
  // A unit scale from an object file can make the ticks so fine that their indexes along the
  // drawn part pass 64 bits: the line is drawn, the ticks are left out.
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  v.SetDPI(100, 100);
  for (double inverseZoom : {1e45, 1e300}) {
    auto ruler = WhiteBitmap(200, 100);
    {
      TRVCanvas c(ruler->Canvas(), false, true);
      platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
      v.DrawRuler(c, 20, 50, 180, 50, -1, rvuINCHES, 0, 1, rvrtRULER, inverseZoom, inverseZoom, r, nullptr);
    }
    int32_t onLine = 0, offLine = 0;
    for (int x = 20; x < 180; ++x) onLine += (ruler->PixelColor(x, 50) & 0xFFFFFF) != 0xFFFFFF;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) offLine += y != 50 && (ruler->PixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF;
    EXPECT_EQ(onLine, 160) << inverseZoom;
    EXPECT_EQ(offLine, 0) << inverseZoom;
  }
}

TEST_F(VectDraw, ARulerWithTicksFartherApartThanAnyNumberDrawsItsFirstTickOnly) {
  // A unit scale from an object file can also set the ticks farther apart than any number: the
  // line and the tick at its start (with its label) are drawn; the next tick's place saturates
  // (it overflowed).
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  for (double scale : {1e-58, 1e-300}) {
    v.MeasureBaseScale = scale;
    auto ruler = WhiteBitmap(200, 100);
    {
      TRVCanvas c(ruler->Canvas(), false, true);
      platform::TRect r{2000000000, 2000000000, -2000000000, -2000000000};
      v.DrawRuler(c, 20, 50, 180, 50, -1, rvuPIXELS, 0, 1, rvrtRULER, 1, 1, r, nullptr);
    }
    int32_t onLine = 0, tick = 0, elsewhere = 0;
    for (int x = 20; x < 180; ++x) onLine += (ruler->PixelColor(x, 50) & 0xFFFFFF) != 0xFFFFFF;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x)
        if (y != 50 && (ruler->PixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF) (x < 40 ? tick : elsewhere)++;
    EXPECT_EQ(onLine, 160) << scale;
    EXPECT_GT(tick, 0) << scale;
    EXPECT_EQ(elsewhere, 0) << scale;
  }
}

TEST_F(VectDraw, PolylinePointsRoundTheirOffsetBeforeTheCorner) {
  // Base box 0..4 mapped onto 1..6 (scale 1.25): a point's offset is rounded on its own, halves
  // to even, and then moved by the corner: 2 -> Round (2.5) + 1 = 3, and the point 6 (dragged
  // out of the base box) -> Round (7.5) + 1 = 9. Rounding the sum would give 4 and 8.
  TVectInWindow w(40, 40, 40, 40);
  TRastovaVect& v = *w.vect;
  const int32_t h = v.AddNewObject(Obj(v, rvkPOLYLINE, 0, 0, 0, 0));
  for (int32_t p : {0, 2, 4}) v.AddPolylinePoint(h, p, p);
  TRVVObjRecord& o = *v.GetObj(h);
  o.PolyPoints[2] = {6, 6};
  o.X1 = o.Y1 = 1;
  o.X2 = o.Y2 = 6;
  const int32_t want[] = {1, 3, 9};
  for (int32_t i = 0; i < 3; ++i) {
    platform::TPoint p{-7, -7};
    v.GetObjPolylinePoints(h, i, p);
    EXPECT_EQ(p.X, want[i]) << i;
    EXPECT_EQ(p.Y, want[i]) << i;
  }
  // Drawing maps the same way (unzoomed, the drawn points are the mapped ones).
  auto b = WhiteBitmap(40, 40);
  ASSERT_TRUE(v.DrawObject(o, h, false, 1, nullptr, false, false, b.get()));
  ASSERT_EQ(o.DrawnPointsCount, 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(o.DrawnPoints[size_t(i)].x, want[i]) << i;
    EXPECT_EQ(o.DrawnPoints[size_t(i)].y, want[i]) << i;
  }
  // Normalising takes the mapped box and the raw points' box.
  v.NormalizePolyline(o);
  EXPECT_EQ(o.X1, 1);
  EXPECT_EQ(o.X2, 9);
  EXPECT_EQ(o.Y2, 9);
  EXPECT_EQ(o.PolyBaseX1, 0);
  EXPECT_EQ(o.PolyBaseX2, 6);
  // Offsets beyond the 32-bit range still land where the corner puts them: 0..1 spread over
  // -2,000,000,000 .. 2,000,000,000.
  o.PolyBaseX1 = 0, o.PolyBaseX2 = 1;
  o.X1 = -2000000000, o.X2 = 2000000000;
  o.PolyPoints[0] = {1, 0};
  platform::TPoint far{0, 0};
  v.GetObjPolylinePoints(h, 0, far);
  EXPECT_EQ(far.X, 2000000000);
}

// An object file of one justified memo whose negative left margin makes its first line, "x"
// before a word too long for the line, end one pixel right of the text area's origin: the line is
// stretched by the text area's whole width, to some 160,000 pixels. Drawn into the picture the
// file makes (as the I/O component does without a layer) and shown at 200 %, the gap's filling is
// bounded by what the canvas shows, and still covers it. Before, every pixel of the gap took a
// glyph, and zoomed a record of the deferred list each: a file of a hundred bytes asked for
// hundreds of megabytes in all (gigabytes, and most of a minute, with a wider box).
TEST_F(VectDraw, AJustifiedMemoStretchedFarPastItsBoxDrawsOnlyWhatShows) {
  QFont arial(platform::StandInFontFamily("Arial"));
  arial.setPixelSize(100);
  const int x = QFontMetrics(arial).horizontalAdvance(QChar('x'));
  const int32_t width = 3200;
  const platform::TColor red = 0x0000FF;
  std::vector<uint8_t> bytes;
  {
    TVectInWindow a(100, 100, 100, 100);
    TRastovaVect& v = *a.vect;
    TRVVObjRecord m = Obj(v, rvkMEMO, 0, 0, width - 1, 119);
    m.Text = "x " + std::string(size_t(width / QFontMetrics(arial).horizontalAdvance(QChar('y')) + 8), 'y');
    m.TextAlign = rvtaJustify;
    m.FontLocked = true;
    m.LogFont->lfHeight = -100;
    SetLogFontFaceName(*m.LogFont, "Arial");
    m.MemoMarginLeft = -(x + 1) * 100.0 / width;
    m.BrushColor = red;  // the characters' background
    m.Style = rvvsVisible;
    v.AddNewObject(m);
    bytes = SaveRVV(v);
  }
  ASSERT_LT(bytes.size(), 128u);
  TRVBitmap picture;
  bool aborted;
  const size_t loaded = LoadObjectFile(bytes, picture, aborted);
  ASSERT_FALSE(aborted);
  ASSERT_EQ(picture.GetWidth(), width);
  // The picture and the layer it is drawn through take some 15 MB.
  EXPECT_LT(loaded, size_t(40) << 20);
  // The first line's row, "x" left of the picture, is the gap's background right across the text
  // area (which ends a pixel short of the box).
  int32_t filled = 0;
  for (int32_t px = 0; px < width; ++px)
    filled += picture.GetPixels(px, 50).r == 255 && picture.GetPixels(px, 50).g == 0;
  EXPECT_EQ(filled, width - 1);
  // Shown at 200 % in a layer 200 pixels wide.
  TVectInWindow w(200, 100, 200, 100);
  TRVMemStream in(bytes.data(), int64_t(bytes.size()));
  ASSERT_TRUE(w.vect->LoadObjectsFromStream(in));
  const size_t shown = test_support::TotalAllocationDuring([&] {
    w.vect->SetZoom(200);
    w.Paint();
  });
  EXPECT_LT(shown, size_t(16) << 20);
  platform::TBitmap& surface = w.vect->Surface();
  filled = 0;
  for (int32_t px = 0; px < 200; ++px) filled += surface.PixelColor(px, 50) == red;
  EXPECT_EQ(filled, 200);
}

// Curved text whose path, as a damaged object file gives it, runs past the ends of the range: the
// characters stay within the drawing range, and the area they are counted in stays on the side the
// path runs to. Before, a character's extent added to a position at the end of the range wrapped
// round, and the canvas's text cell ran past it. Drawn alone, and from an object file as the I/O
// component draws it.
TEST_F(VectDraw, CurvedTextWhosePathRunsPastTheRange) {
  TVectInWindow w(60, 60, 60, 60);
  TRastovaVect& v = *w.vect;
  constexpr double kFar = 1e12;
  const struct {
    const char* what;
    TRVDoublePoint end;
  } cases[] = {{"right", {kFar, 0.5}}, {"left", {-kFar, 0.5}}, {"down", {0.5, kFar}}, {"up", {0.5, -kFar}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRVVObjRecord o = Obj(v, rvkTEXT, 10, 10, 50, 50);
    o.Text = "abc";
    o.CurvePoints = {{0.5, 0.5}, c.end};
    o.CurvePointsCount = 2;
    o.Style = rvvsVisible;
    auto b = WhiteBitmap(60, 60);
    EXPECT_TRUE(v.DrawObject(o, 0, false, 1, nullptr, false, false, b.get()));
    const platform::TRect& r = o.DrawnRect;
    // The first character at the box's centre, the others far along the path.
    EXPECT_EQ(r.Left < -1000, c.end.x < 0) << r.Left;
    EXPECT_EQ(r.Right > 1000, c.end.x > 1) << r.Right;
    EXPECT_EQ(r.Top < -1000, c.end.y < 0) << r.Top;
    EXPECT_EQ(r.Bottom > 1000, c.end.y > 1) << r.Bottom;
    v.AddNewObject(o);
  }
  TRVBitmap picture;
  bool aborted;
  LoadObjectFile(SaveRVV(v), picture, aborted);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(picture.GetWidth(), 51);
}

// Text whose reference point lies at the ends of the range, placed centred on its baseline as
// curved text is, or turned: nothing is drawn, and the pen ends after the text, saturated. Before,
// the text's cell and the pen position were computed past the ends.
TEST_F(VectDraw, CanvasTextAtTheEndsOfTheRange) {
  auto b = WhiteBitmap(40, 40);
  platform::TCanvas& c = b->Canvas();
  c.Font.Name = "Arial";
  c.Font.SetHeight(-16);
  c.Font.Color = 0;
  c.SetTextAlign(platform::TA_BASELINE | platform::TA_CENTER);
  for (const int escapement : {0, 450}) {
    c.Font.Escapement = escapement;
    for (const auto& [x, y] : {std::pair{INT32_MAX, INT32_MAX}, std::pair{INT32_MIN, INT32_MIN},
                               std::pair{INT32_MAX, 20}, std::pair{20, INT32_MIN}}) {
      SCOPED_TRACE(::testing::Message() << escapement << ": " << x << ", " << y);
      c.TextOut(x, y, "Wide text");
      EXPECT_EQ(c.PenPos().X, x == INT32_MAX ? INT32_MAX : x + c.TextWidth("Wide text"));
      EXPECT_EQ(c.PenPos().Y, y);
    }
  }
  EXPECT_EQ(NonWhite(*b, 0, 0, 40, 40), 0);
}
