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
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/GraphicsError.h"
#include "platform/ui/Control.h"
#include "platform/ui/ScrollBars.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProcColor.h"
#include "rastova/view/core/RVViewHandlers.h"
#include "rastova/view/core/RVViewMutators.h"
#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/transitions/RVTransitionEffects.h"
#include "rastova/view/vector/RastovaVect.h"
#include "rastova/view/vector/tests/VectTestTools.h"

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

const TFormat& FormatNamed(const std::string& name) {
  for (const TFormat& f : Formats())
    if (name == f.Name) return f;
  throw std::logic_error("no format " + name);
}

// The calls of the platform bitmap behind the view's picture (GetBitmap, BitmapView) that move its
// memory.
const std::vector<TReach>& PlatformReaches() {
  static const std::vector<TReach> reaches = {
      {"GetBitmap()->SetSize(600, 3)", [](TRastovaView& v) { v.GetBitmap()->SetSize(600, 3); }},
      {"GetBitmap()->SetPixelFormat(pf8bit)", [](TRastovaView& v) { v.GetBitmap()->SetPixelFormat(platform::pf8bit); }},
      {"GetBitmap()->Assign",
       [](TRastovaView& v) {
         platform::TBitmap other(5, 5, platform::pf32bit);
         v.GetBitmap()->Assign(other);
       }},
      {"GetRVBitmap()->PlatformBitmap()->Bitmap()->SetHeight(1)",
       [](TRastovaView& v) { v.GetRVBitmap()->PlatformBitmap()->Bitmap()->SetHeight(1); }},
  };
  return reaches;
}

// The view's picture is kept in a platform bitmap that GetBitmap hands out: a load's handler that
// reallocates it through that bitmap's own calls is refused as the picture's calls are, for every
// format the component reads; the handler sees the picture as it was before the load (the load
// builds its picture apart), and the load is made whole.
TEST_F(ViewWorkOwnership, ThePlatformBitmapBehindThePictureIsRefusedAsThePictureIs) {
  for (const TFormat& f : Formats()) {
    std::vector<uint8_t> whole;
    {
      TViewInWindow w(60, 40);
      w.SetPicture(12, 10);
      f.Load(*w.view->GetIO(), StreamOf(f));
      ASSERT_FALSE(w.view->GetIO()->Aborting) << f.Name << " does not load";
      whole = Bytes(*w.view->GetRVBitmap());
    }
    for (const TReach& reach : PlatformReaches()) {
      SCOPED_TRACE(std::string(f.Name) + ", " + reach.what);
      TViewInWindow w(60, 40);
      TRastovaView& v = *w.view;
      w.SetPicture(12, 10);
      ASSERT_NE(v.GetBitmap(), nullptr);
      const std::vector<uint8_t> before = Bytes(*v.GetRVBitmap());
      TRastovaIO& io = *v.GetIO();
      int32_t heard = 0;
      bool asItWas = true;
      std::string refusal;
      std::vector<bool> finishes;
      io.OnProgress = [&](TRastovaIO&, int32_t per) {
        // Until the load has ended (its last report, at 100, comes once the picture is in place).
        if (per < 100) asItWas = asItWas && v.GetBitmap()->Width() == 12 && Bytes(*v.GetRVBitmap()) == before;
        if (heard++) return;
        try {
          reach.change(v);
        } catch (const ERVPictureHeld& e) {
          refusal = e.what();
        }
      };
      const std::string reached = LoadTellingTheEnd(f, io, finishes);
      ASSERT_GT(heard, 0) << f.Name << " reported no progress";
      EXPECT_EQ(refusal, kPictureHoldRule) << reach.what << " was not refused";
      EXPECT_TRUE(asItWas) << "a handler of the load saw the picture other than it was before the load";
      EXPECT_EQ(reached, "");
      EXPECT_EQ(finishes, std::vector<bool>{false});
      EXPECT_TRUE(Bytes(*v.GetRVBitmap()) == whole) << "the load did not read the picture whole";
      EXPECT_EQ(v.GetBitmap()->Width(), v.GetRVBitmap()->GetWidth());
    }
  }
}

// The platform bitmap GetBitmap hands out stays the picture's, and valid, whatever replaces the
// picture's memory: a reallocation through GetRVBitmap, a load (through the view's component and a
// caller's), a clear, an assignment, a resample; and a change made on the bitmap itself outside
// every operation is the picture's at once.
TEST_F(ViewWorkOwnership, TheBitmapGetBitmapHandsOutStaysThePictures) {
  TViewInWindow w(60, 40);
  TRastovaView& v = *w.view;
  w.SetPicture(12, 10);
  platform::TBitmap* const handed = v.GetBitmap();
  ASSERT_NE(handed, nullptr);
  TRastovaIO callers;
  struct TStep {
    const char* what;
    std::function<void()> call;
  } const steps[] = {
      {"GetRVBitmap()->Allocate", [&] { v.GetRVBitmap()->Allocate(33, 21, rv24RGB); }},
      {"a load of the view's component", [&] { FormatNamed("BMP").Load(*v.GetIO(), StreamOf(FormatNamed("BMP"))); }},
      {"Clear", [&] { v.Clear(); }},
      {"a load of a caller's component",
       [&] {
         callers.SetAttachedView(&v);
         FormatNamed("PNG").Load(callers, StreamOf(FormatNamed("PNG")));
       }},
      {"GetRVBitmap()->Assign",
       [&] {
         TRVBitmap other(7, 9, rv8g);
         v.GetRVBitmap()->Assign(&other);
       }},
      {"a resample", [&] { v.GetProc()->Resample(40, 30, rfBilinear); }},
      {"the bitmap's own SetSize", [&] { handed->SetSize(25, 15); }},
      {"GetRVBitmap()->FreeImage", [&] { v.GetRVBitmap()->FreeImage(true); }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.call();
    v.Update();
    EXPECT_EQ(v.GetBitmap(), handed) << "GetBitmap hands out another bitmap after " << step.what;
    // Used as the picture: the bitmap handed out before is the picture's memory.
    EXPECT_EQ(handed->Width(), v.GetRVBitmap()->GetWidth());
    EXPECT_EQ(handed->Height(), v.GetRVBitmap()->GetHeight());
    if (!handed->Empty()) {
      EXPECT_EQ(handed->ScanLine(0), v.GetRVBitmap()->GetScanLine(0));
      handed->ScanLine(handed->Height() - 1)[0] = 0x3c;
      EXPECT_EQ(v.GetRVBitmap()->GetScanLine(handed->Height() - 1)[0], 0x3c);
    }
  }
}

// A transition hands its paint handler the frame it draws the next tick into: the handler may
// paint on it but cannot reallocate it (the next tick would blend into freed rows).
TEST_F(ViewWorkOwnership, ATransitionsPaintHandlerCannotReallocateTheFrameItIsGiven) {
  const std::vector<std::pair<const char*, std::function<void(platform::TBitmap&)>>> changes = {
      {"SetSize(1, 1)", [](platform::TBitmap& b) { b.SetSize(1, 1); }},
      {"SetPixelFormat(pf8bit)", [](platform::TBitmap& b) { b.SetPixelFormat(platform::pf8bit); }},
      {"Assign", [](platform::TBitmap& b) { b.Assign(platform::TBitmap(3, 2, platform::pf24bit)); }},
  };
  for (const auto& named : changes)
    for (const int32_t transition : {1, 4, 20, 26}) {
      const auto& change = named.second;
      SCOPED_TRACE(std::string(named.first) + ", transition " + std::to_string(transition));
      TViewInWindow w(64, 48);
      TRastovaView& v = *w.view;
      w.SetPicture(64, 48);
      platform::TBitmap source(64, 48, platform::pf24bit), target(64, 48, platform::pf24bit);
      const auto fill = [](platform::TBitmap& b, platform::TColor colour, int32_t size) {
        b.Canvas().Brush.Color = colour;
        b.Canvas().FillRect(platform::Rect(0, 0, size, size));
      };
      fill(source, 0x204080, 64);
      fill(target, 0x80ff10, 64);
      TRVTransitionEffects& t = *v.EnsureTransition();
      t.FUpdateOnStop = true;
      uint32_t clock = 0;
      t.TickCount = [&clock] { return clock; };
      int32_t painted = 0, refused = 0;
      bool kept = true;
      v.WriteOnTransitionPaint([&](TRastovaView*, platform::TBitmap* frame, TRVTransitionEffects*, int32_t) {
        ++painted;
        const int32_t width = frame->Width(), height = frame->Height();
        const platform::TPixelFormat format = frame->PixelFormat();
        try {
          change(*frame);
        } catch (const platform::EInvalidGraphicOperation& e) {
          if (std::string(e.what()) == platform::kFixedBitmapRule) ++refused;
        }
        kept = kept && frame->Width() == width && frame->Height() == height && frame->PixelFormat() == format;
        fill(*frame, 0xffffff, 2);  // painting on it stays allowed
      });
      ASSERT_TRUE(t.Start(transition, source, target, 60, rvttLinear));
      for (int32_t i = 0; i < 10 && t.FRunning; ++i) {
        clock += 10;
        t.TimerStep(nullptr);
      }
      t.TickCount = nullptr;
      if (t.FRunning) t.Stop();
      ASSERT_GT(painted, 1) << "the paint handler was not given frames";
      EXPECT_EQ(refused, painted) << "the frame was reallocated from the paint handler";
      EXPECT_TRUE(kept);
    }
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

// What an undo entry of any kind restores, told apart: the layers (their count, places and
// pictures), the current one, the selection and the objects.
struct TViewState {
  int32_t Current = 0;
  std::vector<int32_t> Places;
  std::vector<std::vector<uint8_t>> Pictures;
  bool Selected = false;
  int32_t SelLeft = 0, SelRight = 0;
  std::vector<uint8_t> Objects;
  bool operator==(const TViewState&) const = default;
};
TViewState StateOf(TRastovaVect& v) {
  TViewState s;
  s.Current = v.FLayersCurrent;
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
    s.Places.push_back(v.GetLayer(i)->PosX);
    s.Pictures.push_back(Bytes(*v.GetLayer(i)->Bitmap));
  }
  s.Selected = v.HasSelection();
  if (TRVMask* m = v.SelectionMask(); m && s.Selected) s.SelLeft = m->Left, s.SelRight = m->Right;
  TMemoryStream objects;
  v.SaveObjectsToStream(objects);
  s.Objects = objects.Data();
  return s;
}

// A vector layer of two layers (layer 1 current, a selection, one object), with the view-change
// handler a program with automatic fitting has.
struct TUndoRig {
  QWidget Window;
  TRastovaVect* View;
  TUndoRig() {
    Window.resize(200, 160);
    View = new TRastovaVect(&Window);
    TRastovaVect& v = *View;
    v.WriteBorderStyle(platform::bsNone);
    v.resize(60, 40);
    v.FAutoFit = true;
    FillPicture(*v.GetRVBitmap(), 12, 10);
    v.LayersAdd();
    FillPicture(*v.GetRVBitmap(), 9, 7);
    v.GetCurrentLayer()->PosX = 2;
    v.SelectRectangle(1, 1, 4, 3, 0);
    v.AddNewObject(vecttest::Obj(v, rvkBOX, 2, 2, 20, 14));
    v.Update();
  }
  // Everything an entry of any kind holds, changed (outside every operation, through no component).
  void Change() {
    TRastovaVect& v = *View;
    FillPicture(*v.GetRVBitmap(), 7, 11);
    v.GetCurrentLayer()->PosX = 5;
    v.SelectRectangle(2, 0, 6, 5, 0);
    v.AddNewObject(vecttest::Obj(v, rvkLINE, 4, 4, 30, 20));
    v.LayersAdd();
    FillPicture(*v.GetRVBitmap(), 5, 5);
    v.Update();
  }
};

}  // namespace

// An undo or a redo owns the entry it restores: the handlers the restore runs (the view-change
// handler a program with automatic fitting has, and every other) may save an entry, which with the
// default limit of one drops the entry restored from its list, clear either list or trim it, and
// the restore still reads its entry to the end: the view is left as a restore with no handler
// acting leaves it, for every kind of entry.
TEST_F(ViewWorkOwnership, AnUndoOrRedoOwnsTheEntryItRestoresWhateverItsHandlersDoToTheLists) {
  const TRVUndoSource kinds[] = {rvuImage, rvuSelection, rvuObject, rvuLayer, rvuFullLayer, rvuObjectsAndLayers};
  const char* const kindNames[] = {"", "image", "selection", "objects", "layers", "layers with the current picture",
                                   "objects and layers"};
  struct TListChange {
    const char* what;
    std::function<void(TRastovaProc&, TRVUndoSource)> change;
  };
  const TListChange changes[] = {
      {"an undo entry saved", [](TRastovaProc& p, TRVUndoSource k) { p.SaveUndo(k); }},
      {"a redo entry saved", [](TRastovaProc& p, TRVUndoSource k) { p.SaveRedo(k); }},
      {"the undo list cleared", [](TRastovaProc& p, TRVUndoSource) { p.ClearAllUndo(); }},
      {"the redo list cleared", [](TRastovaProc& p, TRVUndoSource) { p.ClearAllRedo(); }},
      {"the newest undo entry dropped", [](TRastovaProc& p, TRVUndoSource) { p.ClearOneUndo(); }},
      {"the newest redo entry dropped", [](TRastovaProc& p, TRVUndoSource) { p.ClearOneRedo(); }},
      {"the oldest undo entry dropped",
       [](TRastovaProc& p, TRVUndoSource) { p.ClearUndoAt(p.GetUndoCount() - 1); }},
      {"the lists trimmed to one entry by a save",
       [](TRastovaProc& p, TRVUndoSource) {
         p.SetUndoLimit(1);
         p.SaveUndo(rvuSelection);
         p.SaveRedo(rvuSelection);
       }},
  };
  // The undo (or redo) of the kind's entry, the entry restored being the oldest of three when
  // `three` (so that a trim drops it), its handlers changing the lists as `change` says (none
  // without one); the view's state after it.
  const auto restore = [&](TRVUndoSource kind, bool redo, const TListChange* change) {
    TUndoRig r;
    TRastovaVect& v = *r.View;
    TRastovaProc& proc = *v.GetProc();
    proc.SetUndoLimit(3);
    proc.SaveUndo(kind);
    proc.SaveUndo(rvuSelection);
    proc.SaveUndo(rvuSelection);
    r.Change();
    if (redo) {
      proc.UndoAt(2, true);
      proc.SaveRedo(rvuSelection);
      proc.SaveRedo(rvuSelection);
      r.Change();
    }
    int32_t acts = 0;
    bool acting = false;
    ArmEveryHandler({&v, &v, nullptr, nullptr, v.GetIO(), &proc}, [&](const char*) {
      if (!change || acting || acts >= 8) return;
      acting = true;
      ++acts;
      change->change(proc, kind);
      acting = false;
    });
    if (redo) proc.RedoAt(2);
    else proc.UndoAt(2, false);
    if (change) {
      EXPECT_GT(acts, 0) << "no handler ran inside the restore";
    }
    TViewState state = StateOf(v);
    delete r.View;
    return state;
  };
  for (const TRVUndoSource kind : kinds)
    for (const bool redo : {false, true}) {
      const TViewState made = restore(kind, redo, nullptr);
      for (const TListChange& change : changes) {
        SCOPED_TRACE(std::string(redo ? "redo of " : "undo of ") + kindNames[kind] + ", " + change.what);
        EXPECT_TRUE(restore(kind, redo, &change) == made)
            << "the restore left the view other than a restore with no handler acting leaves it";
      }
    }
}

}  // namespace rv

namespace rv {
namespace {

// A view of two layers (layer 1 current, with a selection when asked) and a processing component
// of the caller's attached to it, on which a work is opened.
struct TOpenWorkRig {
  TViewInWindow W{60, 40};
  QPointer<TRastovaView> View = W.view;
  std::unique_ptr<TRastovaProc> Proc = std::make_unique<TRastovaProc>();
  TRVBitmap* Work = nullptr;
  TRVMask* Mask = nullptr;
  explicit TOpenWorkRig(bool selection) {
    FillPicture(*View->GetRVBitmap(), 12, 10);
    View->LayersAdd();
    FillPicture(*View->GetRVBitmap(), 9, 7);
    if (selection) View->SelectRectangle(1, 1, 4, 3, 0);
    View->Update();
    Proc->SetAttachedRastova(View.data());
  }
  // Opens the work and paints its whole picture (the selection's box, or the layer's copy).
  void Begin() {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(Proc->BeginImageProcessing(0, x1, y1, x2, y2, "paint", Work, Mask));
    for (int32_t y = 0; y < Work->GetHeight(); ++y)
      for (int32_t x = 0; x < Work->GetWidth(); ++x) *Work->GetPPixels_rv24RGB(x, y) = TRGB{0x20, 0x40, 0x60};
  }
  // What End may change: every layer's picture.
  std::vector<std::vector<uint8_t>> Layers() {
    std::vector<std::vector<uint8_t>> all;
    for (int32_t i = 0; View && i < View->GetLayersCount(); ++i) all.push_back(Bytes(*View->GetLayer(i)->Bitmap));
    return all;
  }
  // Ends the work: the reason it was refused with ("" when it was put in place).
  std::string End() {
    try {
      Proc->EndImageProcessing(Work, Mask);
    } catch (const ERVWorkLost& e) {
      return e.what();
    }
    return "";
  }
};

}  // namespace

// An open work (BeginImageProcessing to EndImageProcessing) is put in place only into the picture it
// began on, and only as that picture was: when the picture went meanwhile (its layer removed, the
// layers cleared, the view freed), another call changed it (a processing, a load, an undo), or the
// component was attached elsewhere, End writes nothing and says why; another layer made current, or
// the selection loaded anew, leave the work to go where it began.
TEST_F(ViewWorkOwnership, AnOpenWorkIsPutInPlaceOnlyIntoThePictureItBeganOnAsItWas) {
  TRVBitmap elsewhere(5, 4, rv24RGB);
  struct TMeanwhile {
    const char* what;
    const char* reason;  // nullptr: the work is put in place
    std::function<void(TOpenWorkRig&)> call;
  } const rows[] = {
      {"nothing", nullptr, [](TOpenWorkRig&) {}},
      {"layer 0 made current", nullptr, [](TOpenWorkRig& r) { r.View->SetCurrentLayer(0); }},
      {"the selection loaded anew", nullptr,
       [](TOpenWorkRig& r) {
         TMemoryStream s;
         r.View->SelectRectangle(0, 0, 8, 6, 0);
         r.View->SaveSelectionToStream(s);
         s.SetPosition(0);
         r.View->DeSelect();
         r.View->LoadSelectionFromStream(s, 0);
       }},
      {"the layer removed", kWorkPictureGone, [](TOpenWorkRig& r) { r.View->LayersRemove(1); }},
      {"the layers cleared", kWorkPictureGone, [](TOpenWorkRig& r) { r.View->LayersClear(); }},
      {"the view freed", kWorkPictureGone, [](TOpenWorkRig& r) { delete r.View.data(); }},
      {"a rotation by the same component", kWorkPictureChanged,
       [](TOpenWorkRig& r) { Rotate(*r.Proc, 90, false, 0, 0); }},
      {"a load into the view", kWorkPictureChanged,
       [](TOpenWorkRig& r) {
         TMemoryStream s;
         TRastovaIO maker;
         FillPicture(*maker.GetAttachedRVBitmap(), 6, 5);
         maker.SaveToStreamBMP(s);
         s.SetPosition(0);
         r.View->GetIO()->LoadFromStreamBMP(s);
       }},
      {"an undo into the picture", kWorkPictureChanged,
       [](TOpenWorkRig& r) {
         r.View->GetProc()->SaveUndo(rvuImage);
         r.View->GetProc()->Undo(false);
       }},
      {"the component attached to a picture of the caller's", kWorkAttachmentChanged,
       [&](TOpenWorkRig& r) { r.Proc->SetAttachedRVBitmap(&elsewhere); }},
  };
  for (const bool selection : {false, true}) {
    std::vector<std::vector<uint8_t>> made;
    {
      TOpenWorkRig r(selection);
      r.Begin();
      ASSERT_EQ(r.End(), "");
      made = r.Layers();
    }
    for (const TMeanwhile& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (selection ? ", a selection's box" : ", the whole picture"));
      TOpenWorkRig r(selection);
      r.Begin();
      row.call(r);
      const std::vector<std::vector<uint8_t>> before = r.Layers();
      const std::string reason = r.End();
      if (!row.reason) {
        EXPECT_EQ(reason, "");
        EXPECT_TRUE(r.Layers() == made) << "the work was not put into the layer it began on";
        continue;
      }
      EXPECT_EQ(reason, row.reason);
      EXPECT_TRUE(r.Layers() == before) << "an End that failed wrote into the view";
      EXPECT_EQ(elsewhere.GetWidth(), 5) << "an End that failed wrote into the caller's picture";
    }
  }
}

// End asked from a handler (a view-change handler of a zoom) is refused with nothing changed: the
// work, its box and selection stay open for the End of the caller that opened the work, which puts
// it in place. An End with a picture Begin did not hand out, or a second End, changes and frees
// nothing.
TEST_F(ViewWorkOwnership, EndEndsOnlyTheWorkBeginHandedOutAndOnlyOutsideHandlers) {
  for (const bool selection : {false, true}) {
    SCOPED_TRACE(selection ? "a selection's box" : "the whole picture");
    std::vector<std::vector<uint8_t>> made;
    {
      TOpenWorkRig r(selection);
      r.Begin();
      r.End();
      made = r.Layers();
    }
    TOpenWorkRig r(selection);
    const std::vector<std::vector<uint8_t>> was = r.Layers();
    r.Begin();
    int32_t runs = 0;
    r.View->FOnViewChange = [&](TRastovaView*, int32_t) {
      if (runs++) return;
      EXPECT_EQ(r.End(), "");
    };
    r.View->SetZoom(300);
    r.View->FOnViewChange = nullptr;
    ASSERT_GT(runs, 0);
    EXPECT_TRUE(r.Layers() == was) << "an End from a handler put the work in place";
    // The box is still the work's: written again, it goes in place with the rest.
    *r.Work->GetPPixels_rv24RGB(0, 0) = TRGB{0x20, 0x40, 0x60};
    auto foreign = std::make_unique<TRVBitmap>();
    FillPicture(*foreign, r.Work->GetWidth(), r.Work->GetHeight());
    r.Proc->EndImageProcessing(foreign.get(), r.Mask);
    EXPECT_TRUE(r.Layers() == was) << "an End with a picture of another's put something in place";
    EXPECT_EQ(foreign->GetWidth(), r.Work->GetWidth()) << "an End with a picture of another's changed it";
    EXPECT_EQ(r.End(), "");
    EXPECT_TRUE(r.Layers() == made) << "the caller's End did not put the work in place";
    FillPicture(*r.View->GetRVBitmap(), 3, 3);
    const std::vector<std::vector<uint8_t>> after = r.Layers();
    EXPECT_EQ(r.End(), "");
    EXPECT_TRUE(r.Layers() == after) << "a second End put something in place";
  }
}

}  // namespace rv
