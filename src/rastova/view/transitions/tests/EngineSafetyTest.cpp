// A transition ended by what its own events do: a resize of the view from the step and the paint
// event ends it (its Stop, its starts and the view's Clear are refused there, as every change of
// the view from a handler is), for the effects that read the row tables and for those that copy
// through the canvas; and the pan-and-zoom between rectangles at the ends of the integer range.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <climits>
#include <functional>
#include <string>

#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/transitions/RVTransitionEffects.h"

using namespace rv;
using namespace rv::viewtest;
using TransitionSafety = rv::viewtest::ViewLibraryTest;

namespace enginesafety {

struct TStopPath {
  const char* Name;
  std::function<void(TViewInWindow&)> Run;
  // Refused from a handler: the transition runs on.
  bool Refused;
};

const TStopPath kStopPaths[] = {
    {"Stop", [](TViewInWindow& w) { w.view->EnsureTransition()->Stop(); }, true},
    {"resize", [](TViewInWindow& w) { w.view->resize(w.view->width() + 7, w.view->height() + 3); }, false},
};

// A handler that resizes the view ends the transition and leaves the rest of the tick undone:
// the frame is neither drawn from the emptied row tables nor copied, and the transition ends
// once. A handler's Stop is refused: the tick goes on, and the transition ends when a caller
// outside every operation stops it.
TEST_F(TransitionSafety, StoppedFromItsOwnEvents) {
  platform::TBitmap source{24, 12, platform::pf24bit}, target{24, 12, platform::pf24bit};
  test::FillBitmap(source, platform::RGB(200, 0, 0));
  test::FillBitmap(target, platform::RGB(0, 0, 200));
  // Fades, pushes by columns and by rows, random points (all through the row tables), a wipe,
  // random boxes and a catalogue effect (through the canvas).
  const uint8_t codes[] = {1, 4, 17, 21, 25, 5, 26, 31};
  for (const TStopPath& path : kStopPaths)
    for (bool fromPaint : {false, true})
      for (uint8_t code : codes)
        for (int32_t step : {0, 512}) {
          const std::string what = std::string(path.Name) + (fromPaint ? " from paint" : " from step") +
                                   ", code " + std::to_string(code) + ", step " + std::to_string(step);
          TViewInWindow w{24, 12};
          w.parent.show();  // a shown view hears its resize at once
          w.SetPicture(24, 12);
          TRVTransitionEffects& engine = *w.view->EnsureTransition();
          uint32_t now = 100;
          engine.TickCount = [&now] { return now; };
          int stops = 0, paints = 0;
          w.view->WriteOnTransitionStop([&](TRastovaView*) { ++stops; });
          auto stop = [&] { path.Run(w); };
          if (fromPaint)
            w.view->WriteOnTransitionPaint(
                [&](TRastovaView*, platform::TBitmap*, TRVTransitionEffects*, int32_t) {
                  ++paints;
                  stop();
                });
          else
            w.view->WriteOnTransitionStep([&](TRastovaView*, int32_t) { stop(); });
          ASSERT_TRUE(engine.Start(code, source, target, 1000, rvttLinear)) << what;
          engine.FStep = step;
          now += 400;
          engine.TimerStep(nullptr);
          if (path.Refused) {
            EXPECT_TRUE(engine.FRunning) << what;
            EXPECT_EQ(stops, 0) << what;
            EXPECT_EQ(paints, fromPaint ? 1 : 0) << what;
            EXPECT_EQ(w.view->PaintLockCount(), 1) << what;
            EXPECT_EQ(engine.FFrameCount, 1) << what << ": the tick was not drawn";
            w.view->WriteOnTransitionPaint(nullptr);
            w.view->WriteOnTransitionStep(nullptr);
            paints = 0;
            engine.Stop();
          }
          EXPECT_FALSE(engine.FRunning) << what;
          EXPECT_EQ(stops, 1) << what;
          EXPECT_EQ(paints, fromPaint && !path.Refused ? 1 : 0) << what;
          EXPECT_EQ(w.view->PaintLockCount(), 0) << what;
          // The next tick of a stopped engine draws nothing.
          engine.TimerStep(nullptr);
          EXPECT_EQ(stops, 1) << what;
          EXPECT_EQ(paints, fromPaint && !path.Refused ? 1 : 0) << what;
        }
}

// The view's Clear asked from the step event is refused: the picture stays and the transition
// runs on to its end.
TEST_F(TransitionSafety, ClearFromItsStepEventIsRefused) {
  TViewInWindow w{16, 8};
  w.SetPicture(16, 8);
  platform::TBitmap a{16, 8, platform::pf24bit}, b{16, 8, platform::pf24bit};
  TRVTransitionEffects& engine = *w.view->EnsureTransition();
  uint32_t now = 0;
  engine.TickCount = [&now] { return now; };
  int32_t steps = 0;
  w.view->WriteOnTransitionStep([&](TRastovaView*, int32_t) {
    ++steps;
    w.view->Clear();
  });
  ASSERT_TRUE(engine.Start(1, a, b, 1000, rvttLinear));
  now += 400;
  engine.TimerStep(nullptr);
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(engine.FRunning);
  EXPECT_EQ(w.view->GetRVBitmap()->GetWidth(), 16);
  engine.Stop();
}

// A handler's stop and start of the next transition are refused: the tick goes on with the
// first one, whose tables are whole, and the view's paint lock is taken once.
TEST_F(TransitionSafety, RestartFromItsStepEventIsRefused) {
  TViewInWindow w{16, 8};
  platform::TBitmap a{16, 8, platform::pf24bit}, b{16, 8, platform::pf24bit};
  test::FillBitmap(a, platform::RGB(10, 20, 30));
  test::FillBitmap(b, platform::RGB(90, 80, 70));
  TRVTransitionEffects& engine = *w.view->EnsureTransition();
  uint32_t now = 0;
  engine.TickCount = [&now] { return now; };
  bool restarted = false;
  w.view->WriteOnTransitionStep([&](TRastovaView*, int32_t) {
    if (restarted) return;
    restarted = true;
    engine.Stop();
    EXPECT_FALSE(engine.Start(21, b, a, 1000, rvttLinear));
    EXPECT_FALSE(engine.StartPanZoom(w.view->GetRVBitmap(), {0, 0, 4, 4}, {0, 0, 8, 8}, 1000, rvttLinear));
  });
  ASSERT_TRUE(engine.Start(1, a, b, 1000, rvttLinear));
  engine.FStep = 512;
  engine.TimerStep(nullptr);
  EXPECT_TRUE(restarted);
  EXPECT_TRUE(engine.FRunning);
  EXPECT_EQ(engine.FTransition, 1);
  EXPECT_EQ(engine.FFrameBitmap->PixelColor(3, 3), platform::RGB(50, 50, 50));  // the cross fade halfway
  EXPECT_EQ(w.view->PaintLockCount(), 1);
  engine.Stop();
  EXPECT_EQ(w.view->PaintLockCount(), 0);
}

// A handler frees the view, and the engine with it, with deleteLater: from the step event, the
// paint event or the last paint of a transition that ends, called directly or by the engine's own
// timer. The view goes once the step has returned.
TEST_F(TransitionSafety, ViewFreedFromItsOwnEvents) {
  platform::TBitmap a{16, 8, platform::pf24bit}, b{16, 8, platform::pf24bit};
  enum { kStep, kPaint, kLastPaint };
  for (int event : {kStep, kPaint, kLastPaint})
    for (bool byTimer : {false, true}) {
      const std::string what = std::to_string(event) + (byTimer ? " by the timer" : " by a call");
      TViewInWindow w{16, 8};
      QPointer<TRastovaView> view = w.view;
      TRVTransitionEffects& engine = *w.view->EnsureTransition();
      uint32_t now = 0;
      engine.TickCount = [&now] { return now; };
      auto freeView = [&w] { w.view->deleteLater(); };
      if (event == kStep)
        w.view->WriteOnTransitionStep([&](TRastovaView*, int32_t) { freeView(); });
      else
        w.view->WriteOnTransitionPaint(
            [&](TRastovaView*, platform::TBitmap*, TRVTransitionEffects*, int32_t s) {
              if (event == kPaint || s == 1024) freeView();
            });
      ASSERT_TRUE(engine.Start(17, a, b, 1000, rvttLinear)) << what;
      if (event == kLastPaint) {
        engine.FUpdateOnStop = true;  // the end is painted with the target picture
        now = 5000;                   // the next tick ends the transition
      }
      if (byTimer) {
        EXPECT_TRUE(QTest::qWaitFor([&view] { return view.isNull(); }, 5000)) << what;
      } else {
        engine.TimerStep(nullptr);
        EXPECT_FALSE(view.isNull()) << what;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      }
      EXPECT_TRUE(view.isNull()) << what;
    }
}

// The sides of the shown rectangle are interpolated from rectangles anywhere in the 32-bit
// range: the differences of far-apart sides and the clipped widths stay exact or saturate, and
// a rectangle that leaves the image on every side shows the whole image fitted in the frame.
TEST_F(TransitionSafety, PanZoomBetweenFarRectangles) {
  TViewInWindow w{20, 10};
  w.view->WriteBackground(platform::RGB(0, 100, 0));
  TRVTransitionEffects& engine = *w.view->EnsureTransition();
  uint32_t now = 0;
  engine.TickCount = [&now] { return now; };
  TRVBitmap image;
  FillPicture(image, 40, 20);
  const platform::TRect whole{0, 0, 40, 20}, everything{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  struct Case {
    platform::TRect from, to;
    int32_t step;
  } cases[] = {
      {everything, whole, 0},
      {everything, whole, 1},
      {whole, everything, 1024},
      {everything, everything, 512},
      {{INT_MAX, INT_MAX, INT_MIN, INT_MIN}, whole, 0},
      {{INT_MIN, 0, INT_MAX, 20}, {INT_MAX, 0, INT_MIN, 20}, 700},
      {{30, 5, 70, 25}, {30, 5, 70, 25}, 0},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(engine.StartPanZoom(&image, c.from, c.to, 1000, rvttLinear));
    engine.FStep = c.step;
    engine.TimerStep(nullptr);
    engine.Stop();
  }
  struct Shown {
    platform::TRect from, to;
    int32_t step;
    int32_t x, y;  // the image pixel at frame pixel (7, 5)
  } shown[] = {
      // The whole range: the image, 40 x 20 fitted into 20 x 10, covers the frame.
      {everything, whole, 0, 14, 10},
      // Halfway between sides 2^32 - 1 apart: left 0 and right 20, the rectangle (0, 5)-(20, 15)
      // shown at its own size.
      {{INT_MIN, 5, INT_MAX, 15}, {INT_MAX, 5, 40 - INT_MAX, 15}, 512, 7, 10},
  };
  for (const Shown& c : shown) {
    ASSERT_TRUE(engine.StartPanZoom(&image, c.from, c.to, 1000, rvttLinear));
    engine.FStep = c.step;
    engine.TimerStep(nullptr);
    const TRGB want = PictureColour(c.x, c.y);
    EXPECT_EQ(engine.FFrameBitmap->PixelColor(7, 5), platform::RGB(want.r, want.g, want.b)) << c.step;
    engine.Stop();
  }
}

}  // namespace enginesafety
