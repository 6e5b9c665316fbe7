// The view's mouse interaction, selections, layer editing and the navigator, driven headless
// through the widget's mouse events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {
namespace {

class ViewInteract : public viewtest::ViewLibraryTest {};

// Builds the event with both the local point and its global mapping, and delivers it through
// sendEvent. The view's handlers have therefore run by the time the call returns, so a test can
// check the view's state on the very next line.
void SendMouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
               Qt::KeyboardModifiers mods = {}) {
  QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), button, held, mods);
  QApplication::sendEvent(w, &e);
}
// A press reports the button both as the one that changed and as the only one held, which matches
// what Qt sends for a real press.
void Press(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  SendMouse(w, QEvent::MouseButtonPress, p, b, b, m);
}
// A move carries NoButton as its cause and LeftButton as held, so the view sees a left-button
// drag. The modifiers parameter lets a test let go of Shift in the middle of a drag.
void Drag(QWidget* w, QPoint p, Qt::KeyboardModifiers m = {}) {
  SendMouse(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, m);
}
// After a release no button is held any more, so the held set is empty.
void Release(QWidget* w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  SendMouse(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton, m);
}

TEST_F(ViewInteract, ZoomClicksStepThroughThePresets) {
  // Each row gives the zoom before the click, the button clicked, and the zoom the view must land
  // on. For example, a left click at 100 gives 200, and a right click at 40 gives 33.
  struct Case {
    double from;
    Qt::MouseButton button;
    double to;
  } const cases[] = {{60, Qt::LeftButton, 75},   {100, Qt::LeftButton, 200}, {250, Qt::LeftButton, 350},
                     {150, Qt::RightButton, 100}, {1, Qt::RightButton, 2},    {300, Qt::RightButton, 200},
                     {40, Qt::RightButton, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    // Each row gets a fresh 100 x 100 window over a 400 x 400 picture, so no zoom or scroll
    // position carries over from the row before.
    viewtest::TViewInWindow w{100, 100};
    w.SetPicture(400, 400);
    // Only miZoom is on, so a click zooms instead of starting a selection.
    w.view->WriteMouseInteract(MouseInteractOf({miZoom}));
    w.view->SetZoom(c.from);
    w.Paint();
    // The middle of the view lies on the centred picture at every zoom.
    Press(w.view, {50, 50}, c.button);
    Release(w.view, {50, 50}, c.button);
    // The zoom is a double, and the expected presets are compared exactly.
    EXPECT_DOUBLE_EQ(w.view->GetZoom(), c.to);
  }
}

TEST_F(ViewInteract, DragScrollFollowsThePointerAtTheScrollRate) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(400, 400);
  w.view->WriteMouseInteract(MouseInteractOf({miScroll}));
  // At rate 2 the view moves twice as far as the pointer, and in the opposite direction. The drag
  // of (-10, -5) from the press gives 100 + 20 = 120 and 100 + 10 = 110.
  w.view->FMouseScrollRate = 2.0;
  w.view->SetViewXY(100, 100);
  Press(w.view, {50, 50});
  Drag(w.view, {40, 45});
  EXPECT_EQ(w.view->FViewX, 120);
  EXPECT_EQ(w.view->FViewY, 110);
  // The release point also counts as a move: -20 from the press in x gives 100 + 40 = 140, while y
  // is unchanged from the last drag.
  Release(w.view, {30, 45});
  EXPECT_EQ(w.view->FViewX, 140);
}

TEST_F(ViewInteract, RectangleSelectionsFixedSizeShiftAndClicks) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(100, 100);
  w.Paint();
  TRastovaView& v = *w.view;
  v.WriteMouseInteract(MouseInteractOf({miSelect}));
  // A fixed size: made at mouse-down, centred on the pointer; the click leaves it.
  v.WriteSelectionAspectRatio(0);
  v.FSelectionAbsWidth = 10;
  v.FSelectionAbsHeight = 6;
  Press(&v, {30, 30});
  // The 10 x 6 rectangle is centred on (30, 30), so its first corner is (30 - 5, 30 - 3) = (25,
  // 27).
  ASSERT_EQ(v.GetPolySelCount(), 4);
  EXPECT_EQ(v.GetPolySel(0).x, 25);
  EXPECT_EQ(v.GetPolySel(0).y, 27);
  Release(&v, {30, 30});
  EXPECT_TRUE(v.FSelected);
  EXPECT_TRUE(v.FSelectionMask->IsPointInside(25, 27));
  // The far corner (35, 33) falls outside, so the mask covers columns 25 to 34 and rows 27 to 32.
  EXPECT_FALSE(v.FSelectionMask->IsPointInside(35, 33));

  // Free rectangles: Shift adds a second one; releasing Shift mid-drag replaces the selection.
  v.WriteSelectionAspectRatio(-1);
  Press(&v, {10, 10});
  Drag(&v, {20, 20});
  Release(&v, {20, 20});
  EXPECT_EQ(v.GetPolySelCount(), 4);
  Press(&v, {40, 40}, Qt::LeftButton, Qt::ShiftModifier);
  Drag(&v, {50, 50}, Qt::ShiftModifier);
  // The count is 9: the first rectangle's four corners, one separator, and the second rectangle's
  // four.
  EXPECT_EQ(v.GetPolySelCount(), 9);
  Drag(&v, {55, 55});
  // This move has no Shift, so it drops the first rectangle and keeps only the rectangle being
  // dragged.
  EXPECT_EQ(v.GetPolySelCount(), 4);
  Release(&v, {55, 55});
  // The pixel (12, 12) lay in the dropped first rectangle, so the mask no longer holds it.
  EXPECT_FALSE(v.FSelectionMask->IsPointInside(12, 12));
  EXPECT_TRUE(v.FSelectionMask->IsPointInside(45, 45));
  // A click elsewhere removes it.
  Press(&v, {80, 80});
  Release(&v, {80, 80});
  EXPECT_FALSE(v.FSelected);
}

TEST_F(ViewInteract, GripsMirrorAndNeverCollapseAndMovingNeedsTheOption) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(100, 100);
  TRastovaView& v = *w.view;
  // With the bitmap as the selection base, the corners passed to SelectRectangle are read as
  // picture pixels.
  v.FSelectionBase = rvsbBitmap;
  v.SelectRectangle(10, 10, 30, 30, 0);
  // No press has happened here, so the rectangle a grip drag starts from is set by hand to the
  // selection just made.
  v.FGripStartX1 = 10;
  v.FGripStartY1 = 10;
  v.FGripStartX2 = 30;
  v.FGripStartY2 = 30;
  // At this rectangle, grip 1 sits on the corner (10, 10) and grip 5 on the middle of the left
  // side (10, 20).
  EXPECT_EQ(v.HitSelectionGrip(10, 10), 1);
  EXPECT_EQ(v.HitSelectionGrip(10, 20), 5);
  // The left side dragged past the right edge becomes the right side.
  EXPECT_EQ(v.ResizeSelectionByGrip(5, 50, 20, false), 6);
  EXPECT_EQ(v.GetPolySel(0).x, 30);
  EXPECT_EQ(v.GetPolySel(1).x, 50);
  // Onto the opposite edge: one pixel wide, never zero.
  EXPECT_EQ(v.ResizeSelectionByGrip(5, 50, 20, false), 5);
  // Only a positive width is checked here, not its exact value.
  EXPECT_GT(v.GetPolySel(1).x - v.GetPolySel(0).x, 0);

  v.SelectRectangle(10, 10, 30, 30, 0);
  // Inside a movable selection the hit gives 0. With Shift held the same point gives -1, meaning
  // no hit.
  EXPECT_EQ(v.HitSelectionInside(20, 20, {}), 0);
  EXPECT_EQ(v.HitSelectionInside(20, 20, platform::ssShift), -1);
  // Once rvsoMoveable is cleared, the inside of the selection is no longer a hit even without
  // Shift.
  v.WriteSelectionOptions(v.SelectionOptions() & ~SelectionOption(rvsoMoveable));
  EXPECT_EQ(v.HitSelectionInside(20, 20, {}), -1);
}

TEST_F(ViewInteract, DashesMarchOnePixelPerTickAndTheRubberLineErasesItself) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(100, 100);
  w.Paint();
  TRastovaView& v = *w.view;
  v.FSelectionBase = rvsbBitmap;
  v.SelectRectangleCore(10, 10, 60, 40, 0, false, false);
  TRVSelectionPolygon& r = *v.FSelectionPolygon;
  // Sets the dash phase (Counter) and draws the border again. It then reads the 20 pixels of the
  // top edge from x = 11 to 30, marking each as 1 when its red channel is below 128.
  auto row = [&](int32_t counter) {
    r.Counter = counter;
    v.DrawPolygonBorder(r);
    std::vector<int> dark;
    for (int x = 11; x < 31; ++x) dark.push_back(viewtest::SurfacePixel(v, x, 10).r < 128 ? 1 : 0);
    return dark;
  };
  const std::vector<int> t0 = row(0), t1 = row(1);
  // Four pixels of each colour (the corner pixel is the left edge's), moved on by one pixel
  // per tick.
  EXPECT_EQ(std::vector<int>(t0.begin(), t0.begin() + 8), (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 1}));
  // At tick 1 each sample equals the next sample of tick 0, so the pattern has moved one pixel
  // along the edge.
  EXPECT_EQ(std::vector<int>(t1.begin(), t1.end() - 1), std::vector<int>(t0.begin() + 1, t0.end()));

  // The polygon's rubber line drawn twice leaves every pixel as it was.
  v.FPolySelecting = true;
  v.FPolyLastX = 80;
  v.FPolyLastY = 70;
  // QImage shares its data until written, so copy() takes a snapshot that the drawing below cannot
  // change.
  const QImage before = v.Surface().Image().copy();
  v.DrawPolyRubberLine();
  EXPECT_NE(v.Surface().Image(), before);
  v.DrawPolyRubberLine();
  EXPECT_EQ(v.Surface().Image(), before);
  // Cleared so that the view is left with no polygon in progress.
  v.FPolySelecting = false;
}

TEST_F(ViewInteract, LayerDragEventsComeInOrderAndRotationSnaps) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(100, 100);
  TRastovaView& v = *w.view;
  // LayersAdd makes the new layer current, so GetRVBitmap and GetCurrentLayer below refer to it: a
  // 20 x 20 layer at (10, 10).
  v.LayersAdd();
  viewtest::FillPicture(*v.GetRVBitmap(), 20, 20);
  v.GetCurrentLayer()->PosX = 10;
  v.GetCurrentLayer()->PosY = 10;
  // Layer 0 is made current again, so the press has to pick layer 1 itself. That is why
  // rvlSelected comes first and FLayersCurrent ends at 1.
  v.SetCurrentLayer(0);
  v.Update();
  w.Paint();
  std::vector<TRVLayerEvent> events;
  v.FOnLayerNotify = [&](TRastovaView*, int32_t, TRVLayerEvent e) { events.push_back(e); };
  v.WriteMouseInteract(MouseInteractOf({miMoveLayers}));
  Press(&v, {15, 15});
  Drag(&v, {20, 15});
  Drag(&v, {25, 18});
  Release(&v, {25, 18});
  // Each of the two drags gives one rvlMoving. The release gives rvlMoved.
  EXPECT_EQ(events, (std::vector<TRVLayerEvent>{rvlSelected, rvlBeginMoving, rvlMoving, rvlMoving, rvlMoved}));
  EXPECT_EQ(v.FLayersCurrent, 1);
  // The drags add up to (10, 3) from the press, so (10, 10) becomes (20, 13).
  EXPECT_EQ(v.GetLayer(1)->PosX, 20);
  EXPECT_EQ(v.GetLayer(1)->PosY, 13);

  // With Shift the accumulated angle snaps towards zero by the step.
  for (auto [angle, snapped] : {std::pair{89.0, 45.0}, std::pair{-50.0, -45.0}, std::pair{30.0, 0.0}}) {
    // The rotation state a rotating drag would leave is set by hand, so LayerStep can be called
    // directly with Shift held.
    v.FRotatingLayer = 1;
    v.FRotationAngle = angle;
    v.FRawMoveX = 5;
    v.FRawMoveY = 5;
    v.LayerStep(platform::ssShift, 5, 5);
    EXPECT_DOUBLE_EQ(v.GetLayer(1)->Rotation, snapped) << angle;
  }
  EXPECT_NE(v.FHintText.find("\xC2\xB0"), std::string::npos);
  // -1 ends the hand-set rotation.
  v.FRotatingLayer = -1;
}

// A selection starts on the unturned layers: the press bakes the turned layer's rotation. The
// press is the view's own step while it handles the window's event, not a handler's, so the
// change of the layers is not refused.
TEST_F(ViewInteract, StartingASelectionBakesTheLayersRotations) {
  // Each of the four selection tools must bake the rotation when it starts.
  for (TRVMouseInteractItems item : {miSelect, miSelectPolygon, miSelectCircle, miSelectMagicWand}) {
    SCOPED_TRACE(int(item));
    viewtest::TViewInWindow w{100, 100};
    w.SetPicture(100, 100);
    TRastovaView& v = *w.view;
    v.WriteMouseInteract(MouseInteractOf({item}));
    v.LayersAdd();
    viewtest::FillPicture(*v.GetRVBitmap(), 20, 10);
    // A 20 x 10 layer is turned by 90 degrees before the press.
    v.GetCurrentLayer()->SetRotation(90);
    v.Update();
    w.Paint();
    Press(&v, {30, 30});
    Release(&v, {30, 30});
    EXPECT_EQ(v.GetLayer(1)->Rotation, 0);
    // After baking, the rotation is 0 and the bitmap is 10 x 20: the quarter turn has swapped
    // width and height in the pixels themselves.
    EXPECT_EQ(v.GetLayer(1)->Bitmap->GetWidth(), 10);
    EXPECT_EQ(v.GetLayer(1)->Bitmap->GetHeight(), 20);
  }
}

TEST_F(ViewInteract, NavigatorKeepsStepWithoutFeedbackAndForgetsAFreedNavigator) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(400, 400);
  TRastovaView& v = *w.view;
  // At zoom 200 one picture pixel spans two view pixels.
  v.SetZoom(200);
  // The navigator is a second view in the same parent. Deleting it by hand below also takes it out
  // of the parent.
  auto* nav = new TRastovaView(&w.parent);
  nav->resize(50, 50);
  v.SetNavigator(nav, 1);
  v.SetViewXY(100, 60);
  // The view offset (100, 60) at zoom 200 is the picture point (50, 30), which is where the
  // navigator's rectangle starts.
  EXPECT_EQ(nav->SelX1(), 50);
  EXPECT_EQ(nav->SelY1(), 30);
  // Scrolling the main view by 10 view pixels moves the rectangle by 5 bitmap pixels, and the
  // rectangle's change does not scroll the main view again.
  int scrolls = 0;
  // Counts every change of the main view from here on, to check that the navigator gives no
  // feedback.
  v.FOnViewChange = [&](TRastovaView*, int32_t) { ++scrolls; };
  v.SetViewXY(110, 60);
  EXPECT_EQ(nav->SelX1(), 55);
  // The only change counted is the one SetViewXY made itself. Updating the navigator's rectangle
  // did not scroll the main view a second time.
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(v.FViewX, 110);
  // Moving the rectangle scrolls the main view to it.
  nav->MoveSelectionBy(10, 4);
  nav->DoSelectionChanging();
  EXPECT_EQ(v.FViewX, 130);
  EXPECT_EQ(v.FViewY, 68);
  delete nav;
  // FNavigator is a guarded pointer, so deleting the navigator clears it.
  EXPECT_TRUE(v.FNavigator.isNull());
  v.SetViewXY(0, 0);
  // Three changes in all: the first SetViewXY, the scroll caused by the navigator, and this one.
  // The last scroll runs with no navigator.
  EXPECT_EQ(scrolls, 3);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST_F(ViewInteract, SelectionRecordsKeepTheirRules) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(50, 40);
  TRastovaView& v = *w.view;
  v.FSelectionBase = rvsbBitmap;
  // Degenerate rectangles do nothing; reversed corners select the same pixels.
  v.SelectRectangle(10, 10, 10, 30, 0);
  EXPECT_FALSE(v.FSelected);
  v.SelectRectangle(30, 30, 10, 10, 0);
  // The corners are put in order: the first point takes the smaller x, and the third point takes
  // the larger y.
  EXPECT_EQ(v.GetPolySel(0).x, 10);
  EXPECT_EQ(v.GetPolySel(2).y, 30);
  EXPECT_EQ(v.GetPolySel(v.GetPolySelCount()).x, 0);  // past the end: (0, 0)
  // Reaching the right edge: X2 is the width, SelX2 the last column.
  v.SelectRectangle(20, 5, 80, 15, 0);
  EXPECT_EQ(v.FSelectionPolygon->X2, 50);
  EXPECT_EQ(v.SelX2(), 49);
  // A height-to-width ratio of 2 cut at the bottom by shortening the width.
  v.FSelectionAspectRatio = 2.0;
  v.SelectRectangleCore(0, 0, 30, 30, 0, false, false);
  EXPECT_EQ(v.GetPolySel(2).y, 40);
  EXPECT_LT(v.GetPolySel(2).x, 30);
  v.FSelectionAspectRatio = -1;
  // Two separators in a row are stored once; removing the last polygon leaves the first.
  v.SelectRectangle(1, 1, 5, 5, 0);
  // One rectangle is four points, and the single stored separator makes the count five.
  v.AddPolygonBreak(v.FSelectionPolygon);
  v.AddPolygonBreak(v.FSelectionPolygon);
  EXPECT_EQ(v.GetPolySelCount(), 5);
  v.AddPolygonPoint(v.FSelectionPolygon, 8, 8);
  // The point (8, 8) began a second polygon. Removing it also removes the separator, which leaves
  // the first rectangle's four points.
  v.RemoveLastPolygon(v.FSelectionPolygon);
  EXPECT_EQ(v.GetPolySelCount(), 4);
  v.RemoveLastPolygon(v.FSelectionPolygon);
  EXPECT_EQ(v.GetPolySelCount(), 0);
  // The magic wand in its connected mode selects the picture's pixels of one colour.
  v.GetRVBitmap()->Fill(0xFFFFFF);
  v.FMagicWandMode = 1;
  v.SelectMagicWand(3, 3, 0);
  EXPECT_TRUE(v.FSelected);
  EXPECT_TRUE(v.FSelectionMask->IsPointInside(49, 39));
  // DeSelect clears both the flag and the mask.
  v.DeSelect();
  EXPECT_FALSE(v.FSelected);
  EXPECT_TRUE(v.FSelectionMask->IsEmpty());
}

}  // namespace
}  // namespace rv

#include <QTest>

namespace rv {
namespace {

TEST_F(ViewInteract, SpecialKeysStayWhenAskedAndVirtualKeysFollowEachKey) {
  viewtest::TViewInWindow w{60, 60};
  TRastovaView& v = *w.view;
  // Logs each virtual key as a pair of the key and whether it went down.
  std::vector<std::pair<uint16_t, bool>> keys;
  v.FOnVirtualKey = [&](TRastovaView*, uint16_t Key, uint32_t, bool Down) { keys.push_back({Key, Down}); };
  // With no special-key handler set, the view claims no key.
  EXPECT_FALSE(v.WantSpecialKey(9, {}));
  // The handler claims only key 9, and the view passes on whatever the handler decides.
  v.FOnSpecialKey = [](TRastovaView*, uint16_t Key, platform::TShiftState, bool& Handled) { Handled = Key == 9; };
  EXPECT_TRUE(v.WantSpecialKey(9, {}));
  EXPECT_FALSE(v.WantSpecialKey(37, {}));
  // The view reports a press and then a release of A as 'A' with Down true, then 'A' with Down
  // false.
  QTest::keyPress(&v, Qt::Key_A);
  QTest::keyRelease(&v, Qt::Key_A);
  EXPECT_EQ(keys, (std::vector<std::pair<uint16_t, bool>>{{uint16_t('A'), true}, {uint16_t('A'), false}}));
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

TEST_F(ViewInteract, AutoAndSmoothScrolling) {
  viewtest::TViewInWindow w{100, 100};
  w.SetPicture(400, 400);
  TRastovaView& v = *w.view;
  w.Paint();
  int32_t maxX = 0, maxY = 0;
  // Gives the largest scroll offsets for this 400 x 400 picture in a 100 x 100 view.
  v.GetMaxViewXY(maxX, maxY);
  // A pointer right of the image scrolls to the image's right end and moves the drag's anchor
  // with it; inside the image nothing scrolls.
  const auto savedPos = TRastovaView::GetCursorPosProvider;
  // The point (150, 50) lies right of the 100-pixel-wide view.
  TRastovaView::GetCursorPosProvider = [&] { return v.ClientToScreen({150, 50}); };
  v.FDownX = 40;
  EXPECT_TRUE(v.AutoScrollDrag());
  EXPECT_EQ(v.FViewX, maxX);
  // The view scrolled from 0 to maxX, and the drag's anchor moved back by the same amount, so the
  // point under it stays the same picture point.
  EXPECT_EQ(v.FDownX, 40 - maxX);
  EXPECT_FALSE(v.FSelectionDrawingSuspended);
  TRastovaView::GetCursorPosProvider = [&] { return v.ClientToScreen({50, 50}); };
  EXPECT_FALSE(v.AutoScrollDrag());
  TRastovaView::GetCursorPosProvider = savedPos;

  // Smooth scrolling: the first step runs at once, an eighth of the way; a held button stops it.
  const auto savedButton = TRastovaView::PrimaryMouseButtonDownProvider;
  // With no button held, the smooth scroll keeps running.
  TRastovaView::PrimaryMouseButtonDownProvider = [] { return false; };
  v.SetViewXY(0, 0);
  v.SmoothScrollTo(160, 80);
  // The first step is applied at once and covers an eighth of the way: 160 / 8 = 20 and 80 / 8 =
  // 10.
  EXPECT_EQ(v.FViewX, 20);
  EXPECT_EQ(v.FViewY, 10);
  // The timer is left running for the remaining steps.
  EXPECT_NE(v.FSmoothScrollTimer, nullptr);
  TRastovaView::PrimaryMouseButtonDownProvider = [] { return true; };
  v.SmoothScrollTo(160, 80);  // retargets the running scroll
  // The timer's handler is called directly instead of waiting. It sees the button held and stops.
  v.FSmoothScrollTimer->OnTimer(v.FSmoothScrollTimer.get());
  EXPECT_EQ(v.FSmoothScrollTimer, nullptr);
  TRastovaView::PrimaryMouseButtonDownProvider = savedButton;
}

}  // namespace
}  // namespace rv

// ---------------------------------------------------------------- handlers that free the view
//
// A handler of an event the view fires while it handles the mouse or the keys frees the view with
// deleteLater. Every gesture below is played again and again, the view freed at the first event it
// fires, then at the second, and so on to the gesture's end: the view goes once the gesture's
// input has been handled, and touches nothing freed meanwhile (the sanitizer build reports any
// access).

namespace rv::freeing {
namespace {

// Has nothing of its own beyond the library fixture; each test builds its views through TRig.
class ViewFreedByHandler : public viewtest::ViewLibraryTest {};

// A 100 x 100 view over a 200 x 200 picture with a 40 x 30 layer at (30, 30), its current layer,
// every event of which counts; the one that makes the count Target frees the view. A vector layer
// has, instead of the layer, a box at (20, 20)-(40, 40), a text at (50, 50)-(80, 65) and a
// poly-line through (10, 70), (30, 90) and (50, 70), and its own events count too.
struct TRig {
  // The view's parent, which owns it while no handler has freed it.
  QWidget parent;
  // A guarded pointer that becomes null once the deferred delete has run, so the input helpers
  // know when to stop.
  QPointer<TRastovaView> view;
  // fired counts every handler call. target is the call that frees the view; 0 never matches,
  // because fired is at least 1 after the increment.
  int32_t fired = 0, target = 0;
  std::string freedAt;

  // Only the call whose count equals target frees the view, and later calls do nothing, so
  // deleteLater is requested once. deleteLater waits for the DeferredDelete event, so the view
  // goes on handling the current input after the request.
  void Count(const char* event) {
    if (++fired != target) return;
    freedAt = event;
    view->deleteLater();
  }
  // A handler of any event's arguments.
  auto Counting(const char* event) {
    return [this, event](auto&&...) { Count(event); };
  }
  // The pointer stays over the view unless a gesture moves it away.
  const std::function<platform::TPoint()> savedCursorPos = TRastovaView::GetCursorPosProvider;

  explicit TRig(int32_t Target, bool Vector = false) : target(Target) {
    parent.resize(200, 200);
    view = Vector ? new TRastovaVect(&parent) : new TRastovaView(&parent);
    // The provider reports the pointer at the view's client point (50, 50) in global coordinates.
    const QPoint centre = view->mapToGlobal(QPoint(50, 50));
    TRastovaView::GetCursorPosProvider = [centre] { return platform::TPoint{centre.x(), centre.y()}; };
    TRastovaView& v = *view;
    v.WriteBorderStyle(platform::bsNone);
    v.WriteScrollBars(ssNone);
    v.resize(100, 100);
    viewtest::FillPicture(*v.GetRVBitmap(), 200, 200);
    if (Vector) {
      AddObjects(static_cast<TRastovaVect&>(v));
    } else {
      // LayersAdd makes the new layer current, so the next fill makes the 40 x 30 layer rather
      // than the picture.
      v.LayersAdd();
      viewtest::FillPicture(*v.GetRVBitmap(), 40, 30);
      v.GetCurrentLayer()->PosX = v.GetCurrentLayer()->PosY = 30;
    }
    // Update and paint now, so the surface is drawn before the first gesture.
    v.Update();
    v.PaintPendingNow();
    v.OnMouseDown = Counting("OnMouseDown");
    v.OnMouseMove = Counting("OnMouseMove");
    v.OnMouseUp = Counting("OnMouseUp");
    v.OnDblClick = Counting("OnDblClick");
    v.OnMouseWheel = Counting("OnMouseWheel");
    v.OnKeyDown = Counting("OnKeyDown");
    v.OnKeyUp = Counting("OnKeyUp");
    v.OnKeyPress = Counting("OnKeyPress");
    v.FOnSelectionChanging = Counting("OnSelectionChanging");
    v.FOnSelectionChange = Counting("OnSelectionChange");
    v.FOnBeforeSelectionChange = Counting("OnBeforeSelectionChange");
    v.FOnLayerNotify = Counting("OnLayerNotify");
    v.FOnZoomIn = Counting("OnZoomIn");
    v.FOnZoomOut = Counting("OnZoomOut");
    v.FOnMouseInResizingGrip = Counting("OnMouseInResizingGrip");
    v.FOnMouseInSel = Counting("OnMouseInSel");
    v.FOnViewChanging = Counting("OnViewChanging");
    v.FOnViewChange = Counting("OnViewChange");
    v.FOnSetCursor = Counting("OnSetCursor");
    v.FOnVirtualKey = Counting("OnVirtualKey");
    // The view keeps the special keys.
    v.FOnSpecialKey = [this](TRastovaView*, uint16_t, platform::TShiftState, bool& handled) {
      handled = true;
      Count("OnSpecialKey");
    };
    if (Vector) CountLayerEvents(static_cast<TRastovaVect&>(v));
  }
  static void AddObjects(TRastovaVect& v) {
    // Every object is given the style of the template, so each one can be selected, moved and
    // resized.
    v.NewObjectTemplate.Style = rvvsSelectable | rvvsMoveable | rvvsSizeable | rvvsVisible;
    TRVVObjRecord o = v.NewObjectTemplate;
    o.Kind = rvkBOX;
    o.X1 = o.Y1 = 20, o.X2 = o.Y2 = 40;
    v.AddNewObject(o);
    o.Kind = rvkTEXT;
    o.X1 = o.Y1 = 50, o.X2 = 80, o.Y2 = 65;
    o.Text = "Ab";
    v.AddNewObject(o);
    o.Kind = rvkPOLYLINE;
    o.Text.clear();
    // The poly-line is added with no points. AddPolylinePoint then gives it three, using the
    // handle returned here.
    const int32_t h = v.AddNewObject(o);
    for (const TRVPoint& p : {TRVPoint{10, 70}, TRVPoint{30, 90}, TRVPoint{50, 70}})
      v.AddPolylinePoint(h, p.x, p.y);
  }
  // The layer's events, but those of drawing (the objects and measures drawn) and of the
  // editors' own keys.
  void CountLayerEvents(TRastovaVect& v) {
    v.OnVectorialChanged = Counting("OnVectorialChanged");
    v.OnNewObject = Counting("OnNewObject");
    v.OnObjectClick = Counting("OnObjectClick");
    v.OnObjectDblClick = Counting("OnObjectDblClick");
    v.OnObjectOver = Counting("OnObjectOver");
    v.OnObjectMoveResize = Counting("OnObjectMoveResize");
    v.OnUserSelectObject = Counting("OnUserSelectObject");
    v.OnUserDeselectObject = Counting("OnUserDeselectObject");
    v.OnSelectObject = Counting("OnSelectObject");
    v.OnDragLenEnd = Counting("OnDragLenEnd");
    v.OnMeasureHint = Counting("OnMeasureHint");
    v.OnActivateTextEdit = Counting("OnActivateTextEdit");
    v.OnDeactivateTextEdit = Counting("OnDeactivateTextEdit");
  }
  // Restores the provider even after a gesture has pointed it outside the view.
  ~TRig() { TRastovaView::GetCursorPosProvider = savedCursorPos; }
  // The counting handlers capture this, so a copy would leave them counting on the original.
  TRig(const TRig&) = delete;
  TRig& operator=(const TRig&) = delete;
};

// Input for the view while it lives.
void Mouse(TRig& r, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers mods = {}) {
  // Does nothing once the view has been freed, so the rest of a gesture runs without touching it.
  if (!r.view) return;
  QMouseEvent e(type, QPointF(p), r.view->mapToGlobal(QPointF(p)), button, held, mods);
  QApplication::sendEvent(r.view.data(), &e);
}
void Down(TRig& r, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = {}) {
  Mouse(r, QEvent::MouseButtonPress, p, b, b, m);
}
// Drag holds the left button while Hover holds none; that is the only difference between them.
void Drag(TRig& r, QPoint p) { Mouse(r, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
void Hover(TRig& r, QPoint p, Qt::KeyboardModifiers m = {}) {
  Mouse(r, QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton, m);
}
void Up(TRig& r, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  Mouse(r, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
void Click(TRig& r, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  Down(r, p, b);
  Up(r, p, b);
}
// Follows Qt's order for a double click: press, release, double-click press, release.
void DoubleClick(TRig& r, QPoint p) {
  Click(r, p);
  Mouse(r, QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
  Up(r, p);
}
void Key(TRig& r, QEvent::Type type, int key, Qt::KeyboardModifiers m, const QString& text = {}) {
  if (!r.view) return;
  QKeyEvent e(type, key, m, text);
  QApplication::sendEvent(r.view.data(), &e);
}
// A vertical delta of 120 is one notch of a standard wheel.
void Wheel(TRig& r, QPoint p, int delta) {
  if (!r.view) return;
  QWheelEvent e(QPointF(p), r.view->mapToGlobal(QPointF(p)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(r.view.data(), &e);
}

struct TGesture {
  // Used as the trace label and for no other purpose.
  const char* what;
  TRVMouseInteract interact;
  std::function<void(TRig&)> play;
  // Runs before the gesture with counting off. The default does nothing.
  std::function<void(TRastovaView&)> setup = [](TRastovaView&) {};
};

// Plays each gesture with the view freed at its first event, then at its second, and so on to the
// gesture's end; the events that freed it.
std::set<std::string> FreedAtEveryEvent(const std::vector<TGesture>& Gestures, bool Vector) {
  std::set<std::string> freedAt;
  for (const TGesture& g : Gestures) {
    SCOPED_TRACE(g.what);
    // Raises target until a run ends without reaching it. That last run shows that every event of
    // the gesture has already been tried.
    for (int32_t target = 1;; ++target) {
      TRig r(target, Vector);
      // The setting up frees nothing.
      r.target = 0;
      r.view->WriteMouseInteract(g.interact);
      g.setup(*r.view);
      r.target = target;
      // Counting starts again from zero, so target refers to the gesture's own events.
      r.fired = 0;
      g.play(r);
      if (r.fired < target) {
        // The whole gesture ran with the view alive.
        EXPECT_FALSE(r.view.isNull());
        // A target above 1 shows that the gesture fired at least one event before the run that
        // ended the loop.
        EXPECT_GT(target, 1);
        break;
      }
      // Runs the pending deferred deletes, so the view is actually gone before the guarded pointer
      // is checked.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      EXPECT_TRUE(r.view.isNull()) << "at event " << target << ", " << r.freedAt;
      freedAt.insert(r.freedAt);
      // Stops a gesture that keeps firing events.
      if (target >= 400) {
        ADD_FAILURE() << "more than 400 events";
        break;
      }
    }
  }
  return freedAt;
}

TEST_F(ViewFreedByHandler, EveryEventOfEveryGestureMayFreeTheView) {
  const std::vector<TGesture> gestures = {
      {"scrolling by drag", MouseInteractOf({miScroll}),
       [](TRig& r) {
         Down(r, {50, 50});
         Drag(r, {40, 45});
         Up(r, {30, 45});
       }},
      {"zoom clicks", MouseInteractOf({miZoom}),
       [](TRig& r) {
         Click(r, {50, 50});
         Click(r, {50, 50}, Qt::RightButton);
       }},
      {"a rectangle selection drawn, moved and resized", MouseInteractOf({miSelect}),
       [](TRig& r) {
         Down(r, {10, 10});
         Drag(r, {60, 60});
         Up(r, {60, 60});
         // Hovers over the middle and then the corner of the selection just drawn, before moving
         // it and resizing it by that corner.
         Hover(r, {35, 35});
         Hover(r, {60, 60});
         Down(r, {35, 35});
         Drag(r, {40, 42});
         Up(r, {40, 42});
         Down(r, {65, 67});
         Drag(r, {80, 80});
         Up(r, {80, 80});
       }},
      {"a selection of a fixed size, added with Shift", MouseInteractOf({miSelect}),
       [](TRig& r) {
         Down(r, {50, 50});
         Up(r, {50, 50});
         // A Shift hover before the Shift press, so the view has seen the modifier before the
         // fixed-size selection is added.
         Hover(r, {5, 5}, Qt::ShiftModifier);
         Down(r, {20, 20}, Qt::LeftButton, Qt::ShiftModifier);
         Up(r, {20, 20});
       },
       [](TRastovaView& v) {
         v.WriteSelectionAspectRatio(0);
         // Width and height are 20 each, so each click makes a 20 x 20 selection centred on the
         // pointer.
         v.FSelectionAbsWidth = v.FSelectionAbsHeight = 20;
       }},
      {"a circle", MouseInteractOf({miSelectCircle}),
       [](TRig& r) {
         Down(r, {30, 30});
         Drag(r, {50, 45});
         Up(r, {50, 45});
       }},
      {"a lasso", MouseInteractOf({miSelectLasso}),
       [](TRig& r) {
         Down(r, {10, 10});
         Drag(r, {40, 12});
         Drag(r, {30, 40});
         Up(r, {30, 40});
       }},
      {"a polygon closed by a double click", MouseInteractOf({miSelectPolygon}),
       [](TRig& r) {
         Click(r, {10, 10});
         Hover(r, {30, 10});
         Click(r, {30, 30});
         DoubleClick(r, {10, 40});
       }},
      {"a polygon closed by the right button", MouseInteractOf({miSelectPolygon}),
       [](TRig& r) {
         Click(r, {10, 10});
         Click(r, {30, 30});
         Click(r, {40, 10}, Qt::RightButton);
       },
       [](TRastovaView& v) {
         // Lets the right button close the polygon.
         v.WriteSelectionOptions(v.SelectionOptions() | SelectionOption(rvsoRightButtonTerminatePolySelect));
       }},
      {"the magic wand", MouseInteractOf({miSelectMagicWand}),
       [](TRig& r) {
         Click(r, {50, 50});
       }},
      {"a zoom rectangle over a selection", MouseInteractOf({miSelectZoom}),
       [](TRig& r) {
         Down(r, {30, 30});
         Drag(r, {70, 70});
         Up(r, {70, 70});
       },
       [](TRastovaView& v) {
         v.FSelectionBase = rvsbBitmap;
         v.SelectRectangle(5, 5, 15, 15, 0);
         // The selection is made on bitmap coordinates, and the base is switched back to the
         // client area before the gesture.
         v.FSelectionBase = rvsbClientArea;
       }},
      // The selection saved when it began is empty: taking it back removes the selection.
      {"a zoom rectangle without a selection", MouseInteractOf({miSelectZoom}),
       [](TRig& r) {
         Down(r, {30, 30});
         Drag(r, {70, 70});
         Up(r, {70, 70});
       }},
      {"a layer moved", MouseInteractOf({miMoveLayers}),
       [](TRig& r) {
         Hover(r, {40, 40});
         Down(r, {40, 40});
         Drag(r, {50, 45});
         Up(r, {50, 45});
       },
       [](TRastovaView& v) { v.FLayersSaveUndo = true; }},
      {"a layer resized by its corner", MouseInteractOf({miResizeLayers}),
       [](TRig& r) {
         Hover(r, {70, 60});
         Down(r, {70, 60});
         Drag(r, {80, 70});
         Up(r, {80, 70});
       }},
      {"a layer turned and its centre moved", MouseInteractOf({miRotateLayers}),
       [](TRig& r) {
         // Hovers first at the point the press will use, so the press meets the hover state a real
         // pointer would leave.
         Hover(r, {5, 5});
         Down(r, {5, 5});
         Drag(r, {10, 20});
         Up(r, {10, 20});
         Down(r, {50, 45});
         Drag(r, {55, 50});
         Up(r, {55, 50});
         Click(r, {40, 40});
       }},
      {"a selection begun on a turned layer", MouseInteractOf({miSelect}),
       [](TRig& r) {
         Down(r, {10, 10});
         Up(r, {20, 20});
       },
       [](TRastovaView& v) { v.GetCurrentLayer()->SetRotation(30); }},
      {"a selection drawn where every update zooms to fit", MouseInteractOf({miSelect}),
       [](TRig& r) {
         Down(r, {10, 10});
         Drag(r, {60, 60});
         Up(r, {60, 60});
       },
       [](TRastovaView& v) { v.FAutoFit = true; }},
      {"a layer moved where every update zooms to fit", MouseInteractOf({miMoveLayers}),
       [](TRig& r) {
         Down(r, {40, 40});
         Drag(r, {50, 45});
         Up(r, {50, 45});
       },
       [](TRastovaView& v) { v.FAutoFit = true; }},
      {"smooth scrolling", MouseInteractOf({miMovingScroll}),
       [](TRig& r) {
         Hover(r, {90, 90});
         Hover(r, {10, 10});
       }},
      {"a selection dragged past the view's edge", MouseInteractOf({miSelect}),
       [](TRig& r) {
         Down(r, {50, 50});
         // The press may already have freed the view, so the outside point is only computed while
         // it lives.
         if (r.view) {
           const QPoint outside = r.view->mapToGlobal(QPoint(150, 150));
           // The provider now reports the pointer outside the view, which makes the drag scroll
           // the view.
           TRastovaView::GetCursorPosProvider = [outside] {
             return platform::TPoint{outside.x(), outside.y()};
           };
         }
         Drag(r, {99, 99});
         Up(r, {99, 99});
       }},
      {"keys", 0,
       [](TRig& r) {
         Key(r, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
         Key(r, QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, "A");
         Key(r, QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier, "A");
         Key(r, QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
         Key(r, QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
         Key(r, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
       },
       [](TRastovaView& v) { v.FCursor = 1785; }},
      {"the wheel scrolling", 0,
       [](TRig& r) {
         Wheel(r, {50, 50}, -120);
       },
       [](TRastovaView& v) { v.FMouseWheelParams->Action = 1; }},
      {"the wheel zooming in and out", 0,
       [](TRig& r) {
         Wheel(r, {50, 50}, 120);
         Wheel(r, {50, 50}, -120);
       },
       [](TRastovaView& v) { v.FMouseWheelParams->ZoomAtMouse = true; }},
  };
  const std::set<std::string> freedAt = FreedAtEveryEvent(gestures, false);
  // Each event the handlers fire was among those that freed the view.
  const std::set<std::string> every = {"OnMouseDown",
                                       "OnMouseMove",
                                       "OnMouseUp",
                                       "OnDblClick",
                                       "OnMouseWheel",
                                       "OnKeyDown",
                                       "OnKeyUp",
                                       "OnKeyPress",
                                       "OnSelectionChanging",
                                       "OnSelectionChange",
                                       "OnBeforeSelectionChange",
                                       "OnLayerNotify",
                                       "OnZoomIn",
                                       "OnZoomOut",
                                       "OnMouseInResizingGrip",
                                       "OnMouseInSel",
                                       "OnViewChanging",
                                       "OnViewChange",
                                       "OnSetCursor",
                                       "OnVirtualKey",
                                       "OnSpecialKey"};
  // Every event in the list must have been the one that freed the view in at least one run.
  for (const std::string& e : every) EXPECT_TRUE(freedAt.count(e)) << e;
}

// The vector layer handles the mouse and the keys after the view and fires its own events.
TEST_F(ViewFreedByHandler, EveryEventOfEveryVectorLayerGestureMayFreeTheLayer) {
  // The rig created a TRastovaVect when Vector is true, so the cast holds for every gesture here.
  const auto layer = [](TRastovaView& v) -> TRastovaVect& { return static_cast<TRastovaVect&>(v); };
  // The layer's left button does what the bits say; with FitEveryUpdate every update zooms to fit.
  const auto with = [layer](TRVVObjectInteract bits, bool fitEveryUpdate = false) {
    // Writes the layer's interaction bits and the fit flag. It runs during setup, with counting
    // off.
    return [layer, bits, fitEveryUpdate](TRastovaView& v) {
      layer(v).ObjectInteract = bits;
      v.FAutoFit = fitEveryUpdate;
    };
  };
  const std::vector<TGesture> gestures = {
      {"a line dragged", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {90, 30});
         Up(r, {90, 30});
       },
       with(rvoiInsertLine)},
      {"a line dragged where every update zooms to fit", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {90, 30});
         Up(r, {90, 30});
       },
       with(rvoiInsertLine, true)},
      {"a box clicked in and an ellipse dragged", 0,
       [](TRig& r) {
         Click(r, {60, 10});
         // Changes tool between the click and the drag, but only while the view still lives.
         if (r.view) static_cast<TRastovaVect&>(*r.view).ObjectInteract = rvoiInsertEllipse;
         Down(r, {60, 10});
         // The move holds Control as well as the left button.
         Mouse(r, QEvent::MouseMove, {80, 20}, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
         Up(r, {80, 20});
       },
       with(rvoiInsertBox)},
      {"a ruler dragged", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {90, 30});
         Up(r, {90, 30});
       },
       with(rvoiInsertRuler)},
      {"an angle of three clicks", 0,
       [](TRig& r) {
         Click(r, {60, 10});
         Hover(r, {70, 20});
         Click(r, {90, 10});
         Hover(r, {80, 30});
         Click(r, {90, 40});
       },
       with(rvoiInsertAngle)},
      {"a poly-line of clicks ended by a double click", 0,
       [](TRig& r) {
         Click(r, {60, 10});
         Hover(r, {70, 20});
         Click(r, {90, 10});
         DoubleClick(r, {90, 40});
       },
       with(rvoiInsertPolyline)},
      {"a poly-line drawn with the button held", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {70, 20});
         Drag(r, {80, 10});
         Up(r, {80, 10});
       },
       with(rvoiInsertPolyline)},
      {"a text inserted, its editor closed by Escape", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {95, 30});
         Up(r, {95, 30});
         Key(r, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
       },
       with(rvoiInsertText)},
      {"objects hovered, clicked, Shift-clicked, banded, moved and resized", 0,
       [](TRig& r) {
         Hover(r, {30, 30});
         Click(r, {30, 30});
         Down(r, {60, 55}, Qt::LeftButton, Qt::ShiftModifier);
         Up(r, {60, 55});
         // (95, 5) lies outside the three objects, so this click selects nothing before the band
         // drag from (5, 5) to (95, 95).
         Click(r, {95, 5});
         Down(r, {5, 5});
         Drag(r, {95, 95});
         Up(r, {95, 95});
         Click(r, {30, 30});
         Down(r, {30, 30});
         Drag(r, {34, 35});
         Up(r, {34, 35});
         Hover(r, {44, 45});
         Down(r, {44, 45});
         Drag(r, {50, 50});
         Up(r, {50, 50});
       },
       [layer](TRastovaView& v) {
         layer(v).ObjectInteract = rvoiEditObjects;
         // Turned off here so that the gesture's plain clicks reach the layer with selection left
         // until release.
         layer(v).SelectOnMouseDown = false;
       }},
      {"objects moved where every update zooms to fit", 0,
       [](TRig& r) {
         Click(r, {30, 30});
         Down(r, {30, 30});
         Drag(r, {34, 35});
         Up(r, {34, 35});
       },
       with(rvoiEditObjects, true)},
      {"a text opened by a double click, then keys", 0,
       [](TRig& r) {
         DoubleClick(r, {60, 55});
         Key(r, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         Click(r, {60, 55});
         Key(r, QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
         Key(r, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         Key(r, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
         Key(r, QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
       },
       with(rvoiEditObjects)},
      {"poly-line points moved, added and deleted", 0,
       [](TRig& r) {
         Hover(r, {30, 90});
         Down(r, {30, 90});
         Drag(r, {32, 85});
         Up(r, {32, 85});
         Click(r, {20, 80});
         Down(r, {10, 70}, Qt::LeftButton, Qt::ControlModifier);
         Up(r, {10, 70});
       },
       [layer](TRastovaView& v) {
         layer(v).ObjectInteract = rvoiEditPolylinePoints;
         // Selects the poly-line, which is the third object added, and repaints so its points can
         // be hit.
         layer(v).AddSelObject(2);
         v.Update();
         v.PaintPendingNow();
       }},
      {"the layer resized where every update zooms to fit", 0,
       [](TRig& r) {
         // The widget is never shown, so the resize event is sent by hand rather than left to the
         // widget's resize.
         if (!r.view) return;
         r.view->resize(90, 80);
         QResizeEvent e(QSize(90, 80), QSize(100, 100));
         QApplication::sendEvent(r.view.data(), &e);
       },
       with(rvoiEditObjects, true)},
      {"a length measured by a drag", 0,
       [](TRig& r) {
         Down(r, {60, 10});
         Drag(r, {90, 30});
         Drag(r, {91, 31});
         Up(r, {91, 31});
       },
       with(rvoiDragLength)},
  };
  const std::set<std::string> freedAt = FreedAtEveryEvent(gestures, true);
  // Events of both the layer and the view, each of which must have freed the layer at least once.
  const std::set<std::string> layerEvents = {
      "OnVectorialChanged", "OnNewObject",        "OnObjectClick",        "OnObjectDblClick", "OnObjectOver",
      "OnObjectMoveResize", "OnUserSelectObject", "OnUserDeselectObject", "OnSelectObject",   "OnDragLenEnd",
      "OnMeasureHint",      "OnActivateTextEdit", "OnDeactivateTextEdit", "OnMouseDown",      "OnMouseMove",
      "OnMouseUp",          "OnKeyDown",          "OnSetCursor",          "OnViewChange"};
  for (const std::string& e : layerEvents) EXPECT_TRUE(freedAt.count(e)) << e;
}


// The paint and drawing events run while the view paints into its own surface: a handler there
// frees the view with deleteLater, which waits until the paint is done.
TEST_F(ViewFreedByHandler, APaintOrDrawingHandlerFreesTheViewWithDeleteLater) {
  const char* events[] = {"OnPaint",           "OnDrawCanvas",      "OnDrawBackBuffer", "OnDrawBackground",
                          "OnBeforeDrawObject", "OnAfterDrawObject", "OnPresentMeasure"};
  for (const char* event : events) {
    SCOPED_TRACE(event);
    QWidget parent;
    parent.resize(200, 200);
    QPointer<TRastovaVect> view = new TRastovaVect(&parent);
    TRastovaVect& v = *view;
    v.WriteBorderStyle(platform::bsNone);
    v.WriteScrollBars(ssNone);
    v.resize(100, 100);
    // The 60 x 60 picture is smaller than the 100 x 100 view.
    viewtest::FillPicture(*v.GetRVBitmap(), 60, 60);  // the background shows round it
    TRVVObjRecord o = v.NewObjectTemplate;
    o.Kind = rvkRULER;
    o.X1 = o.Y1 = 10, o.X2 = 80, o.Y2 = 60;
    v.AddNewObject(o);
    int32_t calls = 0;
    // May be called several times in one paint. It only asks to delete while the view still lives.
    auto later = [&calls, &view](auto&&...) {
      ++calls;
      if (view) view->deleteLater();
    };
    // The named event chooses which single handler is set, so each pass frees the view from one
    // place only.
    const std::string e = event;
    if (e == "OnPaint") v.FOnPaint = later;
    if (e == "OnDrawCanvas") v.FOnDrawCanvas = later;
    if (e == "OnDrawBackBuffer") v.FOnDrawBackBuffer = later;
    if (e == "OnDrawBackground") v.FOnDrawBackground = later;
    if (e == "OnBeforeDrawObject") v.OnBeforeDrawObject = later;
    if (e == "OnAfterDrawObject") v.OnAfterDrawObject = later;
    if (e == "OnPresentMeasure") v.OnPresentMeasure = later;
    v.Update();
    // Paints at once, so the handler runs inside the paint.
    v.PaintPendingNow();
    EXPECT_GT(calls, 0);
    ASSERT_FALSE(view.isNull());  // still there until the event loop deletes it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the deferred delete removes the view.
    EXPECT_TRUE(view.isNull());
  }
}

}  // namespace
}  // namespace rv::freeing
