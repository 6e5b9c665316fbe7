// A view scrolls and zooms only outside its operations, and outside those of its navigator: a
// handler that asks it to (during a drag or a wheel over the navigator, or during a scroll of the
// view itself) is refused with nothing changed. The navigator's own following is not a handler's
// call: the main view still scrolls to the navigator's rectangle and zooms by its wheel, and the
// rectangle still shows the area the main view shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <functional>
#include <string>

#include "rastova/view/tests/ViewTestTools.h"

using namespace rv;
using namespace rv::viewtest;
using NavigatorFollow = rv::viewtest::ViewLibraryTest;

namespace navfollow {

void Pointer(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void Wheel(QWidget* w, int delta) {
  QWheelEvent e(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// What a handler may try on the main view (M) or through it, with its navigator N.
struct TUserCall {
  const char* Name;
  std::function<void(TRastovaView& M, TRastovaView& N)> Run;
};

const TUserCall kUserCalls[] = {
    {"SetZoom", [](TRastovaView& m, TRastovaView&) { m.SetZoom(400); }},
    {"SetZoomX", [](TRastovaView& m, TRastovaView&) { m.SetZoomX(50); }},
    {"ZoomAt", [](TRastovaView& m, TRastovaView&) { m.ZoomAt(5, 5, true, 300); }},
    {"Fit", [](TRastovaView& m, TRastovaView&) { m.Fit(); }},
    {"SetViewXY", [](TRastovaView& m, TRastovaView&) { m.SetViewXY(3, 7); }},
    {"SetViewY", [](TRastovaView& m, TRastovaView&) { m.SetViewY(11); }},
    {"ScrollHorizontal", [](TRastovaView& m, TRastovaView&) { m.ScrollHorizontal(1, 0); }},
    {"HandleMouseWheel", [](TRastovaView& m, TRastovaView&) { m.HandleMouseWheel(-120, 20, 20, false); }},
    {"NavigatorSelectionChanged", [](TRastovaView& m, TRastovaView& n) { m.NavigatorSelectionChanged(&n); }},
    {"NavigatorMouseWheel",
     [](TRastovaView& m, TRastovaView& n) {
       bool handled = false;
       m.NavigatorMouseWheel(&n, platform::TShiftState{}, -120, platform::TPoint{5, 5}, handled);
     }},
};

TRVViewGeometry GeometryOf(TRastovaView& v) { return static_cast<TRVViewGeometry&>(v); }

// The navigator's rectangle is the area the main view shows.
void ExpectRectangleShowsTheView(TRastovaView& m, TRastovaView& n, const std::string& what) {
  ASSERT_EQ(n.GetPolySelCount(), 4) << what;
  EXPECT_EQ(n.GetPolySel(0).x, m.XScr2Bmp(m.FOffsetX)) << what;
  EXPECT_EQ(n.GetPolySel(0).y, m.YScr2Bmp(m.FOffsetY)) << what;
}

// Where a handler runs: on the main view while it follows a move of the navigator's rectangle,
// or its wheel; on the navigator while its rectangle moves; on the main view while a caller
// scrolls it.
enum TWhere { kMainDuringFollow, kMainDuringWheel, kNavigatorDuringMove, kMainDuringScroll };

TEST_F(NavigatorFollow, HandlersCannotScrollOrZoomButTheNavigatorIsFollowed) {
  for (const TUserCall& call : kUserCalls)
    for (TWhere where : {kMainDuringFollow, kMainDuringWheel, kNavigatorDuringMove, kMainDuringScroll}) {
      const std::string what = std::string(call.Name) + " from handler " + std::to_string(where);
      TViewInWindow w{100, 100};
      w.SetPicture(400, 400);
      TRastovaView& m = *w.view;
      m.SetZoom(200);
      auto* nav = new TRastovaView(&w.parent);
      nav->WriteBorderStyle(platform::bsNone);
      nav->WriteScrollBars(ssNone);
      nav->resize(100, 100);  // the picture at 25 %
      ASSERT_TRUE(m.SetNavigator(nav, 1)) << what;  // the wheel over the navigator zooms the view
      m.SetViewXY(100, 60);
      int32_t ran = 0, changed = 0;
      // The call is tried the first time the handler runs (a drag may run it at each step).
      const auto user = [&] {
        if (ran++) return;
        const TRVViewGeometry before = GeometryOf(m);
        const TRVViewGeometry navigatorBefore = GeometryOf(*nav);
        call.Run(m, *nav);
        changed += !(GeometryOf(m) == before) || !(GeometryOf(*nav) == navigatorBefore);
      };
      if (where == kNavigatorDuringMove)
        nav->FOnSelectionChange = [&](TRastovaView*) { user(); };
      else
        m.FOnViewChange = [&](TRastovaView*, int32_t) { user(); };
      const double zoom = m.GetZoom();
      const int32_t viewX = m.FViewX;
      switch (where) {
        case kMainDuringFollow:
        case kNavigatorDuringMove:
          // The rectangle dragged 10 navigator pixels (40 picture pixels) to the right: the view
          // scrolls by 80 of its own.
          Pointer(nav, QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton);
          Pointer(nav, QEvent::MouseMove, {50, 40}, Qt::NoButton, Qt::LeftButton);
          Pointer(nav, QEvent::MouseButtonRelease, {50, 40}, Qt::LeftButton, Qt::NoButton);
          EXPECT_NE(m.FViewX, viewX) << what << ": the view did not follow its navigator";
          break;
        case kMainDuringWheel:
          Wheel(nav, -120);  // one notch towards the user: 8 % more
          EXPECT_DOUBLE_EQ(m.GetZoom(), zoom + 16) << what;
          break;
        case kMainDuringScroll:
          m.SetViewXY(140, 90);
          EXPECT_EQ(m.FViewX, 140) << what;
          EXPECT_EQ(m.FViewY, 90) << what;
          break;
      }
      EXPECT_GE(ran, 1) << what << ": the handler did not run";
      EXPECT_EQ(changed, 0) << what << " changed where a view shows its picture from a handler";
      ExpectRectangleShowsTheView(m, *nav, what);
      // Outside every operation the same call is let in (the rectangle moved first, so that
      // following it scrolls too).
      m.FOnViewChange = nullptr;
      nav->FOnSelectionChange = nullptr;
      nav->MoveSelectionBy(5, 5);
      const TRVViewGeometry before = GeometryOf(m);
      call.Run(m, *nav);
      EXPECT_FALSE(GeometryOf(m) == before) << what << " was refused outside an operation";
      m.SetNavigator(nullptr, 0);
      delete nav;
    }
}

}  // namespace navfollow
