// What an operation of the view works on is its own while it runs: a handler it runs cannot
// reallocate the picture a load writes or a resample reads, whatever pointer it reaches it by; it
// cannot change what the components are attached to; a call it makes that is refused fails alone;
// its exception fails the operation that runs it, after that operation's threads have ended. The
// control's own handlers (a scroll bar's) run inside the handling of the window event, where a
// free of the view stops the process with the rule.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/ScrollBars.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/view/core/RVViewMutators.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv {
namespace {

using viewtest::FillPicture;
using viewtest::TViewInWindow;

class ViewWorkOwnership : public viewtest::ViewLibraryTest {};

// The rows of a picture and of its alpha channel, as bytes.
std::vector<uint8_t> Bytes(TRVBitmap& b) {
  std::vector<uint8_t> v;
  const int32_t n = (b.GetWidth() * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.GetHeight(); ++y) v.insert(v.end(), b.GetScanLine(y), b.GetScanLine(y) + n);
  if (b.HasAlphaBitmap()) {
    const std::vector<uint8_t> a = Bytes(*b.AlphaBitmap());
    v.insert(v.end(), a.begin(), a.end());
  }
  return v;
}

// One format the component reads and writes: its stream of a 64 x 48 picture and its loader.
struct TFormat {
  const char* Name;
  std::function<void(TRastovaIO&, TStream&)> Save, Load;
};

const std::vector<TFormat>& Formats() {
  static const std::vector<TFormat> formats = {
#define RV_FORMAT_ROW(X, Name, Ext)                                     \
  {#Name, [](TRastovaIO& io, TStream& s) { io.SaveToStream##Name(s); }, \
   [](TRastovaIO& io, TStream& s) { io.LoadFromStream##Name(s); }},
      RV_IO_READ_WRITE_FORMATS(RV_FORMAT_ROW, _)
#undef RV_FORMAT_ROW
  };
  return formats;
}

// A view of two layers (layer 1 current) and the stream of each format, made once.
struct TRig {
  TViewInWindow W{60, 40};
  TRastovaView& View = *W.view;
  TRastovaIO Callers;
  TRig() {
    FillPicture(*View.GetRVBitmap(), 12, 10);
    View.LayersAdd();
    FillPicture(*View.GetRVBitmap(), 8, 6);
    View.Update();
  }
  // The view's own component, or a caller's attached to the view.
  TRastovaIO& Component(bool callers) {
    if (!callers) return *View.GetIO();
    if (!Callers.GetAttachedView()) Callers.SetAttachedView(&View);
    return Callers;
  }
};

TMemoryStream& StreamOf(const TFormat& f) {
  static std::map<std::string, std::unique_ptr<TMemoryStream>> streams;
  std::unique_ptr<TMemoryStream>& s = streams[f.Name];
  if (!s) {
    s = std::make_unique<TMemoryStream>();
    TRastovaIO maker;
    FillPicture(*maker.GetAttachedRVBitmap(), 64, 48);
    f.Save(maker, *s);
  }
  s->SetPosition(0);
  return *s;
}

// Loads the format's stream through `io`, noting Aborting at each finish event; what reached the
// caller (the exception's message, "" for none).
std::string LoadTellingTheEnd(const TFormat& f, TRastovaIO& io, std::vector<bool>& finishes) {
  io.OnFinishWork = [&finishes](TRastovaIO& sender) { finishes.push_back(sender.Aborting); };
  try {
    f.Load(io, StreamOf(f));
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The ways a handler reaches the picture a load writes into, each asking for a change of its
// storage.
struct TReach {
  const char* what;
  std::function<void(TRastovaView&)> change;
};
const std::vector<TReach>& Reaches() {
  static const std::vector<TReach> reaches = {
      {"GetRVBitmap()->Allocate(1, 1)", [](TRastovaView& v) { v.GetRVBitmap()->Allocate(1, 1, rv24RGB); }},
      {"GetLayer(1)->Bitmap->Allocate(30, 20)",
       [](TRastovaView& v) { v.GetLayer(1)->Bitmap->Allocate(30, 20, rv24RGB); }},
      {"GetLayer(0)->Bitmap->FreeImage", [](TRastovaView& v) { v.GetLayer(0)->Bitmap->FreeImage(true); }},
      {"LayersDrawTo(GetRVBitmap())", [](TRastovaView& v) { v.LayersDrawTo(v.GetRVBitmap()); }},
      {"GetAlphaChannel()->Allocate(1, 1)",
       [](TRastovaView& v) { v.GetAlphaChannel()->Allocate(1, 1, rv8g); }},
      {"GetIO()->GetAttachedRVBitmap()->Assign",
       [](TRastovaView& v) {
         TRVBitmap other(3, 3, rv24RGB);
         v.GetIO()->GetAttachedRVBitmap()->Assign(&other);
       }},
  };
  return reaches;
}

// For every format the component reads: a handler of the load (its progress, at the first report)
// that reallocates the picture the reader writes into, through any of the pointers the view hands
// out, is refused with the rule's text, and the load reads the picture whole. A handler that lets
// the refusal pass fails the load: the finish comes once with Aborting set, then the caller gets
// the rule's exception.
TEST_F(ViewWorkOwnership, APictureALoadWritesCannotBeReallocatedFromItsHandlers) {
  for (const TFormat& f : Formats()) {
    std::vector<uint8_t> whole;
    {
      TRig r;
      f.Load(*r.View.GetIO(), StreamOf(f));
      ASSERT_FALSE(r.View.GetIO()->Aborting) << f.Name << " does not load";
      whole = Bytes(*r.View.GetRVBitmap());
    }
    for (const TReach& reach : Reaches())
      for (const bool passes : {false, true}) {
        SCOPED_TRACE(std::string(f.Name) + ", " + reach.what + (passes ? ", the refusal let pass" : ""));
        TRig r;
        TRastovaIO& io = *r.View.GetIO();
        int32_t heard = 0;
        std::string refusal;
        std::vector<bool> finishes;
        io.OnProgress = [&](TRastovaIO&, int32_t) {
          if (heard++) return;
          if (passes) reach.change(r.View);
          try {
            reach.change(r.View);
          } catch (const ERVPictureHeld& e) {
            refusal = e.what();
          }
        };
        const std::string reached = LoadTellingTheEnd(f, io, finishes);
        ASSERT_GT(heard, 0) << f.Name << " reported no progress";
        if (passes) {
          EXPECT_EQ(reached, kPictureHoldRule) << "what reached the load's caller";
          EXPECT_EQ(finishes, std::vector<bool>{true}) << "the failed load's finish (Aborting at each)";
          EXPECT_EQ(r.View.GetLayersCount(), 2);
          continue;
        }
        EXPECT_EQ(refusal, kPictureHoldRule) << reach.what << " was not refused";
        EXPECT_EQ(reached, "");
        EXPECT_EQ(finishes, std::vector<bool>{false});
        EXPECT_TRUE(Bytes(*r.View.GetRVBitmap()) == whole) << "the load did not read the picture whole";
      }
  }
}

// The same for every format with a handler that throws: the load fails (its finish once, with
// Aborting set) and the caller gets the handler's exception, with its message, once the reader
// has stopped; the view keeps its layers.
TEST_F(ViewWorkOwnership, AHandlersExceptionFailsTheLoadAndReachesItsCaller) {
  for (const TFormat& f : Formats())
    for (const bool callers : {false, true}) {
      SCOPED_TRACE(std::string(f.Name) + (callers ? ", a caller's component" : ", the view's component"));
      TRig r;
      TRastovaIO& io = r.Component(callers);
      int32_t heard = 0;
      std::vector<bool> finishes;
      io.OnProgress = [&](TRastovaIO&, int32_t) {
        if (heard++ == 0) throw std::runtime_error("the handler threw");
      };
      const std::string reached = LoadTellingTheEnd(f, io, finishes);
      ASSERT_GT(heard, 0);
      EXPECT_EQ(reached, "the handler threw");
      EXPECT_EQ(finishes, std::vector<bool>{true});
      EXPECT_EQ(r.View.GetLayersCount(), 2);
    }
}

// A banded resample (a filter, four threads) whose progress handler reaches the picture it reads:
// the reallocation is refused and the resample is made whole; a handler that throws fails it
// after its bands have ended: the caller gets the exception and the picture is as it was.
TEST_F(ViewWorkOwnership, APictureABandedResampleReadsStaysAndItsHandlersExceptionWaitsForTheBands) {
  const int32_t threads = testing::ResampleThreadCount;
  testing::ResampleThreadCount = 4;
  std::vector<uint8_t> made;
  {
    TViewInWindow w(40, 30);
    FillPicture(*w.view->GetRVBitmap(), 240, 180);
    w.view->GetProc()->Resample(300, 220, rfLanczos3);
    made = Bytes(*w.view->GetRVBitmap());
  }
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the handler throws" : "the handler reallocates the picture");
    TViewInWindow w(40, 30);
    TRastovaView& v = *w.view;
    FillPicture(*v.GetRVBitmap(), 240, 180);
    const std::vector<uint8_t> before = Bytes(*v.GetRVBitmap());
    int32_t heard = 0;
    std::string refusal, reached;
    v.GetProc()->OnProgress = [&](void*, int32_t) {
      if (heard++ != 1) return;
      if (throws) throw std::runtime_error("the handler threw");
      try {
        v.GetRVBitmap()->Allocate(1, 1, rv24RGB);
      } catch (const ERVPictureHeld& e) {
        refusal = e.what();
      }
    };
    try {
      v.GetProc()->Resample(300, 220, rfLanczos3);
    } catch (const std::exception& e) {
      reached = e.what();
    }
    ASSERT_GT(heard, 1);
    if (throws) {
      EXPECT_EQ(reached, "the handler threw");
      EXPECT_TRUE(Bytes(*v.GetRVBitmap()) == before) << "a resample that failed changed the picture";
    } else {
      EXPECT_EQ(refusal, kPictureHoldRule);
      EXPECT_EQ(reached, "");
      EXPECT_TRUE(Bytes(*v.GetRVBitmap()) == made) << "the resample was not made whole";
    }
  }
  testing::ResampleThreadCount = threads;
}

// What the components work on stays while their work runs: from a load's progress handler the
// attachments of the loading component, and of the view's processing component, are refused with
// nothing changed, and the load is made; from an image-change handler of a resample the same.
TEST_F(ViewWorkOwnership, AttachmentsStayForTheLifeOfTheWork) {
  TRVBitmap other(5, 4, rv24RGB);
  struct TChange {
    const char* what;
    std::function<bool(TRastovaView&, TRastovaIO&)> change;
  };
  const TChange changes[] = {
      {"SetAttachedRVBitmap", [&](TRastovaView&, TRastovaIO& io) { return io.SetAttachedRVBitmap(&other); }},
      {"SetAttachedView(nullptr)", [](TRastovaView&, TRastovaIO& io) { return io.SetAttachedView(nullptr); }},
      {"SetAttachedImage(nullptr)",
       [](TRastovaView&, TRastovaIO& io) { return io.SetAttachedImage(nullptr); }},
      {"GetProc()->SetAttachedRVBitmap",
       [&](TRastovaView& v, TRastovaIO&) { return v.GetProc()->SetAttachedRVBitmap(&other); }},
      {"GetProc()->SetAttachedRastova(nullptr)",
       [](TRastovaView& v, TRastovaIO&) { return v.GetProc()->SetAttachedRastova(nullptr); }},
  };
  const TFormat& bmp = Formats()[2];
  ASSERT_STREQ(bmp.Name, "BMP");
  for (const TChange& c : changes)
    for (const bool callers : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (callers ? ", a caller's component" : ", the view's component"));
      TRig r;
      TRastovaIO& io = r.Component(callers);
      int32_t heard = 0;
      bool done = true;
      io.OnProgress = [&](TRastovaIO&, int32_t) {
        if (heard++ == 0) done = c.change(r.View, io);
      };
      bmp.Load(io, StreamOf(bmp));
      ASSERT_GT(heard, 0);
      EXPECT_FALSE(done) << c.what << " from a load's progress handler was not refused";
      EXPECT_FALSE(io.Aborting);
      EXPECT_EQ(io.GetAttachedView(), static_cast<TRVIOView*>(&r.View));
      EXPECT_EQ(r.View.GetProc()->GetAttachedRastova(), static_cast<IRVProcView*>(&r.View));
      EXPECT_EQ(r.View.GetRVBitmap()->GetWidth(), 64);
    }
  // From the image-change handler of a resample of the view's processing component.
  TRig r;
  bool done = true;
  r.View.FOnImageChange = [&](TRastovaView* v) { done = v->GetProc()->SetAttachedRVBitmap(&other); };
  r.View.GetProc()->Resample(20, 15, rfNone);
  EXPECT_FALSE(done) << "GetProc()->SetAttachedRVBitmap from the image-change handler of a resample";
  EXPECT_EQ(r.View.GetProc()->GetBitmap(), r.View.GetRVBitmap());
  EXPECT_EQ(r.View.GetRVBitmap()->GetWidth(), 20);
}

// A load asked from a load's progress handler is refused alone: the handler reads the refusal in
// Aborting, and the load that runs reads its picture whole, succeeds, and fires its finish once.
TEST_F(ViewWorkOwnership, ACallRefusedInsideALoadFailsAlone) {
  const TFormat& bmp = Formats()[2];
  TRig r;
  TRastovaIO& io = *r.View.GetIO();
  TMemoryStream small;
  {
    TRastovaIO maker;
    FillPicture(*maker.GetAttachedRVBitmap(), 5, 5);
    maker.SaveToStreamBMP(small);
  }
  int32_t heard = 0;
  bool told = false;
  std::vector<bool> finishes;
  io.OnProgress = [&](TRastovaIO&, int32_t) {
    if (heard++) return;
    small.SetPosition(0);
    io.LoadFromStreamBMP(small);
    told = io.Aborting;
  };
  io.OnFinishWork = [&](TRastovaIO& sender) { finishes.push_back(sender.Aborting); };
  bmp.Load(io, StreamOf(bmp));
  EXPECT_TRUE(told) << "the refused load did not tell its caller";
  EXPECT_EQ(finishes, std::vector<bool>{false}) << "the load's finish (Aborting at each)";
  EXPECT_EQ(r.View.GetRVBitmap()->GetWidth(), 64);
  EXPECT_EQ(r.View.GetRVBitmap()->GetHeight(), 48);
}

// A scroll bar's action runs the view's OnScroll inside the handling of the window event: a handler
// that frees the view there stops the process with the rule before anything is freed (the view's
// own scrolling then runs on a view that is gone); one that asks deleteLater frees it after.
TEST_F(ViewWorkOwnership, AScrollBarsHandlerThatFreesTheViewStopsWithTheRule) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto scrollable = [](TViewInWindow& w) {
    w.view->WriteScrollBars(ssBoth);
    FillPicture(*w.view->GetRVBitmap(), 200, 200);
    w.view->Update();
    w.view->SetZoom(400);
  };
  EXPECT_DEATH(
      {
        TViewInWindow w(40, 30, true);
        scrollable(w);
        TRastovaView* view = w.view;
        view->OnScroll = [view](platform::TControl*, int32_t, int32_t, int32_t) { delete view; };
        platform::ReportScrollAction(view, platform::SB_VERT, platform::SB_LINEDOWN, 0);
      },
      "must not be freed while an operation of the view runs");
  TViewInWindow w(40, 30, true);
  scrollable(w);
  QPointer<TRastovaView> view = w.view;
  const int32_t y = view->FViewY;
  view->OnScroll = [&](platform::TControl*, int32_t, int32_t, int32_t) { view->deleteLater(); };
  platform::ReportScrollAction(view.data(), platform::SB_VERT, platform::SB_LINEDOWN, 0);
  ASSERT_FALSE(view.isNull());
  EXPECT_GT(view->FViewY, y) << "the scroll was not made";
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(view.isNull());
}

}  // namespace
}  // namespace rv
