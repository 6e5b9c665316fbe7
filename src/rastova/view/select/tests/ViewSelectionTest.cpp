// The selection's arithmetic at the ends of the integer range, and its dashed borders: the
// dashes on the surface are those of the whole edge, and an edge far off the surface costs no
// more than the surface holds.
#include <gtest/gtest.h>

#include <QWidget>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "rastova/view/core/RastovaView.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv {
namespace {

class ViewSelection : public viewtest::ViewLibraryTest {};

// A view that keeps every dash pixel its borders plot: position and colour.
class TDashWatchingView : public TRastovaView {
 public:
  using TRastovaView::TRastovaView;
  std::vector<std::array<int64_t, 3>> Plotted;
  void DashPlotPixel(int32_t X, int32_t Y, TRVSelectionPolygon* Record) override {
    Plotted.push_back({X, Y, int64_t(Record->Phase > 3 ? Record->Color2 : Record->Color1)});
    TRastovaView::DashPlotPixel(X, Y, Record);
  }
};

// An 80 x 60 frameless view of a picture (64 x 48 unless said) in a parent window, selecting in
// bitmap pixels.
struct TWatchedView {
  QWidget parent;
  TDashWatchingView* view;
  explicit TWatchedView(int32_t pictureW = 64, int32_t pictureH = 48) {
    parent.resize(180, 160);
    view = new TDashWatchingView(&parent);
    view->WriteBorderStyle(platform::bsNone);
    view->WriteScrollBars(ssNone);
    view->resize(80, 60);
    viewtest::FillPicture(*view->GetRVBitmap(), pictureW, pictureH);
    view->Update();
    view->PaintPendingNow();
    view->FSelectionBase = rvsbBitmap;
  }
};

// The border as a walk of every point of every edge would plot it: each edge from its first
// point up to but not including its last, the dash phase running on through all of them; only
// the points on the surface are kept.
struct TReferenceBorder {
  int32_t Width, Height, Phase;
  TColor Color1, Color2;
  std::vector<std::array<int64_t, 3>> Plotted;
  void Edge(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    const int64_t dx = x2 - x1, dy = y2 - y1, n = std::max(std::llabs(dx), std::llabs(dy));
    for (int64_t i = 0; i < n; ++i) {
      const int64_t x = x1 + (dx * i + (dx >= 0 ? n / 2 : -n / 2)) / n;
      const int64_t y = y1 + (dy * i + (dy >= 0 ? n / 2 : -n / 2)) / n;
      const TColor c = Phase > 3 ? Color2 : Color1;
      if (Phase > 6) Phase = -1;
      ++Phase;
      if (x >= 0 && y >= 0 && x < Width && y < Height) Plotted.push_back({x, y, int64_t(c)});
    }
  }
};

TReferenceBorder ReferenceBorder(TRastovaView& v, const TRVSelectionPolygon& r) {
  TReferenceBorder ref{v.Surface().Width(), v.Surface().Height(), r.Counter, r.Color1, r.Color2, {}};
  TRVLayer& l = *v.GetCurrentLayer();
  auto view = [&](const TRVPoint& p) { return TRVPoint{l.ConvXBmp2Scr(p.x), l.ConvYBmp2Scr(p.y)}; };
  const std::vector<TRVPoint>& pts = r.Points;
  if (pts.size() == 4 && pts[0].y == pts[1].y && pts[1].x == pts[2].x) {
    const TRVPoint a = view(pts[0]), c = view(pts[2]);
    const int64_t x1 = a.x, y1 = a.y, x2 = int64_t(c.x) - 1, y2 = int64_t(c.y) - 1;
    ref.Edge(x1, y1, x2, y1);
    ref.Edge(x2, y1, x2, y2);
    ref.Edge(x2, y2, x1, y2);
    ref.Edge(x1, y1, x1, y2);
    return ref;
  }
  // Polygons split by separators, each closed.
  size_t first = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const bool last = i + 1 == pts.size() || pts[i + 1].x == TRVMask::kPolygonSeparator;
    const TRVPoint a = view(pts[i]), b = view(pts[last ? first : i + 1]);
    ref.Edge(a.x, a.y, b.x, b.y);
    if (last) {
      first = i + 2;
      ++i;
    }
  }
  return ref;
}

TEST_F(ViewSelection, BorderDashesOnTheSurfaceAreThoseOfTheWholeEdge) {
  // Only the part of an edge on the surface is walked; the dashes there start where the walk of
  // the whole edge would have brought them, for every step of the march.
  struct Case {
    const char* what;
    double zoom;
    int32_t viewX, viewY;
    std::vector<TRVPoint> points;  // a rectangle's corners, or polygons split by separators
  };
  constexpr int32_t S = TRVMask::kPolygonSeparator;
  const Case cases[] = {
      {"rectangle inside", 100, 0, 0, {{5, 6}, {40, 6}, {40, 30}, {5, 30}}},
      {"rectangle crossing the top left", 300, 50, 40, {{5, 5}, {40, 5}, {40, 30}, {5, 30}}},
      {"rectangle crossing the bottom right", 700, 0, 0, {{3, 4}, {60, 4}, {60, 44}, {3, 44}}},
      {"polygons crossing every side",
       300,
       40,
       30,
       {{2, 40}, {60, 3}, {30, 47}, {S, S}, {10, 10}, {20, 12}, {15, 25}}},
      {"steep and shallow edges", 450, 20, 70, {{1, 1}, {63, 9}, {7, 47}, {8, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TWatchedView w;
    TDashWatchingView& v = *w.view;
    v.SetZoom(c.zoom);
    v.SetViewXY(c.viewX, c.viewY);
    TRVSelectionPolygon& r = *v.FSelectionPolygon;
    v.ClearPolygon(&r);
    for (const TRVPoint& p : c.points) {
      if (p.x == S)
        v.AddPolygonBreak(&r);
      else
        v.AddPolygonPoint(&r, p.x, p.y);
    }
    for (int32_t counter = 0; counter < 10; ++counter) {
      SCOPED_TRACE(counter);
      r.Counter = counter;
      v.Plotted.clear();
      v.DrawPolygonBorder(r);
      const TReferenceBorder ref = ReferenceBorder(v, r);
      std::vector<std::array<int64_t, 3>> onSurface;
      for (const auto& p : v.Plotted)
        if (p[0] >= 0 && p[1] >= 0 && p[0] < ref.Width && p[1] < ref.Height) onSurface.push_back(p);
      ASSERT_FALSE(ref.Plotted.empty());
      EXPECT_EQ(onSurface, ref.Plotted);
      EXPECT_EQ(r.Phase, ref.Phase);
    }
  }
}

TEST_F(ViewSelection, AtAHugeZoomABorderPlotsNoMoreThanTheSurfaceHolds) {
  // At 10^7 % a 4 x 3 picture is 400,000 view pixels wide: the edges of a selection run far off
  // the surface, and at the ends of the range a corner's view position saturates. Every edge
  // crosses the surface at most once: at most 80 + 60 points each. (The view scrolls by whole
  // picture pixels: 100,000 view pixels.)
  struct Case {
    const char* what;
    int32_t viewX, viewY, layerPos;
    std::vector<TRVPoint> points;
    bool visible;
  };
  const Case cases[] = {
      {"corner on the surface", 0, 0, 0, {{0, 0}, {2, 0}, {2, 2}, {0, 2}}, true},
      {"top edge across the surface", 100000, 0, 0, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, true},
      {"diagonal across the surface", 100000, 100000, 0, {{0, 0}, {3, 3}, {0, 3}}, true},
      {"all off the surface", 0, 0, 0, {{2, 2}, {3, 2}, {3, 3}, {2, 3}}, false},
      {"layer at the start of the range", 0, 0, INT_MIN, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, false},
      {"layer at the end of the range", 0, 0, INT_MAX, {{0, 0}, {3, 0}, {3, 2}, {0, 2}}, false},
      // Every corner saturates: the last column and row lie at the start of the range too, not
      // at its other end with an edge across the whole range between.
      {"corners at the start of the range", 100000, 100000, INT_MIN, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, false},
  };
  TWatchedView w(4, 3);
  TDashWatchingView& v = *w.view;
  v.SetZoom(1e7);
  ASSERT_EQ(v.FZoomX, 1e7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    v.SetViewXY(c.viewX, c.viewY);
    v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = c.layerPos;
    TRVSelectionPolygon& r = *v.FSelectionPolygon;
    v.ClearPolygon(&r);
    for (const TRVPoint& p : c.points) v.AddPolygonPoint(&r, p.x, p.y);
    v.Plotted.clear();
    v.DrawPolygonBorder(r);
    EXPECT_LE(v.Plotted.size(), c.points.size() * (80 + 60));
    EXPECT_EQ(!v.Plotted.empty(), c.visible);
    size_t offSurface = 0;
    for (const auto& p : v.Plotted) offSurface += p[0] < 0 || p[0] >= 80 || p[1] < 0 || p[1] >= 60;
    EXPECT_EQ(offSurface, 0u);
    if (c.layerPos == INT_MIN && c.viewX > 0) {
      EXPECT_EQ(v.FSelectionScreenRect.Right, INT_MIN);
      EXPECT_EQ(v.FSelectionScreenRect.Bottom, INT_MIN);
    }
  }
}

TEST_F(ViewSelection, ArithmeticAtTheEndsOfTheRangeSaturates) {
  // Corners, deltas and mouse positions are a caller's and reach the ends of the range; sums
  // and steps on them wrapped round to the other end.
  TWatchedView w;
  TDashWatchingView& v = *w.view;
  TRVSelectionPolygon& r = *v.FSelectionPolygon;
  const auto bounds = [&] { return std::vector<int32_t>{r.X1, r.Y1, r.X2, r.Y2}; };
  struct Case {
    const char* what;
    std::function<std::vector<int32_t>()> run;
    std::vector<int32_t> expected;
  };
  const Case cases[] = {
      {"square from the start to the end of the range",
       [&] {
         v.SelectRectangleCore(INT_MIN, 0, INT_MAX, 10, 0, true, false);
         return bounds();
       },
       {0, 0, 64, 48}},
      {"rectangle shifted inside from the start of the range",
       [&] {
         v.SelectRectangleCore(INT_MIN, INT_MIN, 10, 10, 0, false, true);
         return bounds();
       },
       {0, 0, 63, 47}},
      {"last column of points at the start of the range",
       [&] {
         v.ClearPolygon(&r);
         v.AddPolygonPoint(&r, INT_MIN, INT_MIN);
         v.AddPolygonPoint(&r, INT_MIN, INT_MIN);
         v.FPolySelecting = true;
         const std::vector<int32_t> last{v.SelX2(), v.SelY2()};
         v.FPolySelecting = false;
         return last;
       },
       {INT_MIN, INT_MIN}},
      {"bottom right grip dragged to the end of the range",
       [&] {
         v.SelectRectangleCore(10, 10, 20, 20, 0, false, false);
         v.SetZoom(50);  // the window's end is beyond the picture's
         const int32_t grip = v.ResizeSelectionByGrip(3, INT_MAX, INT_MAX, false);
         std::vector<int32_t> b = bounds();
         b.push_back(grip);
         return b;
       },
       {10, 10, 64, 48, 3}},
      {"grip of a rectangle read back at the end of the range",
       [&] {
         v.SetZoom(50);
         r.Points = {{INT_MAX, 0}, {INT_MAX, 0}, {INT_MAX, 10}, {INT_MAX, 10}};
         const int32_t grip = v.ResizeSelectionByGrip(3, INT_MAX, INT_MAX, false);
         std::vector<int32_t> b = bounds();
         b.push_back(grip);
         return b;
       },
       {64, 0, 64, 48, 3}},
      {"aspect kept with a left edge at the start of the range",
       [&] {
         int32_t x1 = INT_MIN, y1 = 0, x2 = 70, y2 = 10;
         v.ClampAspectRect(x1, y1, x2, y2, 1.0);
         return std::vector<int32_t>{x1, y1, x2, y2};
       },
       {INT_MIN, 0, 70, INT_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.expected);
  }
}

}  // namespace
}  // namespace rv
