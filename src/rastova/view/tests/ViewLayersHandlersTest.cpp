// Handlers that free the view or try to take its layers away while a layer operation runs. Every
// operation below is run again and again, the first event it fires acting, then the second, and
// so on to its last: the view-change and zoom events and the bitmap-change handlers of the
// attached components each free the view with deleteLater, or try to remove layer 0 or the
// current layer, which the view refuses while the operation runs. The operation touches nothing
// freed (the sanitizer build reports any access), the view goes once it has returned, and a view
// that lives on keeps a current layer whose picture it shows.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv::layerhandlers {
namespace {

class ViewLayersHandlers : public viewtest::ViewLibraryTest {};

enum class TAct { FreeView, RemoveLayer0, RemoveCurrent };

const char* ActName(TAct a) {
  switch (a) {
    case TAct::FreeView:
      return "frees the view";
    case TAct::RemoveLayer0:
      return "removes layer 0";
    default:
      return "removes the current layer";
  }
}

// A 64 x 48 picture in a view that fits it to its window (a change of the working size fires a
// view change), with a 20 x 10 layer far off at (300, 200) and a turned 16 x 12 layer shown at
// 30 x 20, the current one; an I/O component of the caller's is attached. The event that makes
// the count Target acts.
struct TRig {
  QWidget parent;
  QPointer<TRastovaView> view;
  TRastovaIO io;
  TAct act = TAct::FreeView;
  int32_t fired = 0, target = 0;
  bool inEvent = false;
  std::string actedAt;

  void Count(const char* event) {
    if (inEvent || ++fired != target || !view) return;
    actedAt = event;
    inEvent = true;
    if (act == TAct::FreeView)
      view->deleteLater();
    else
      view->LayersRemove(act == TAct::RemoveLayer0 ? 0 : view->FLayersCurrent);
    inEvent = false;
  }
  // A step of the operation's own before it runs, which no handler acts on.
  void Quietly(const std::function<void(TRastovaView&)>& step) {
    inEvent = true;
    step(*view);
    inEvent = false;
  }
  auto Counting(const char* event) {
    return [this, event](auto&&...) { Count(event); };
  }

  TRig() {
    parent.resize(300, 300);
    view = new TRastovaView(&parent);
    TRastovaView& v = *view;
    v.WriteBorderStyle(platform::bsNone);
    v.WriteScrollBars(ssNone);
    v.resize(120, 90);
    viewtest::FillPicture(*v.GetRVBitmap(), 64, 48);
    v.LayersAdd();
    viewtest::FillPicture(*v.GetRVBitmap(), 20, 10);
    v.GetCurrentLayer()->PosX = 300;
    v.GetCurrentLayer()->PosY = 200;
    v.LayersAdd();
    viewtest::FillPicture(*v.GetRVBitmap(), 16, 12);
    TRVLayer& turned = *v.GetCurrentLayer();
    turned.PosX = 10;
    turned.PosY = 5;
    turned.DisplayWidth = 30;
    turned.DisplayHeight = 20;
    turned.SetRotation(30);
    v.FAutoFit = true;
    v.Update();
    io.SetAttachedView(&v);
    v.FOnViewChange = Counting("OnViewChange");
    v.FOnViewChanging = Counting("OnViewChanging");
    v.FOnZoomIn = Counting("OnZoomIn");
    v.FOnZoomOut = Counting("OnZoomOut");
    v.FOnLayerNotify = Counting("OnLayerNotify");
    v.FOnSelectionChange = Counting("OnSelectionChange");
    static_cast<TRVIOView&>(v).AddBitmapChangeHandler([this](bool destroying) {
      if (!destroying) Count("bitmap change");
    });
  }
  ~TRig() { delete view.data(); }
  TRig(const TRig&) = delete;
  TRig& operator=(const TRig&) = delete;
};

struct TOperation {
  const char* what;
  std::function<void(TRig&)> run;
};

// `layers` and `photoshop`: the rig's layers saved, with no handler set, as a layers stream and as
// a Photoshop file.
std::vector<TOperation> Operations(TMemoryStream& layers, TMemoryStream& photoshop) {
  return {
      {"merge", [](TRig& r) { r.view->LayersMergeAll(); }},
      {"clear", [](TRig& r) { r.view->LayersClear(); }},
      {"draw the layers",
       [](TRig& r) {
         TRVBitmap dest;
         r.view->LayersDrawTo(&dest);
       }},
      {"remove layer 1", [](TRig& r) { r.view->LayersRemove(1); }},
      {"remove the current layer", [](TRig& r) { r.view->LayersRemove(r.view->FLayersCurrent); }},
      {"make layer 1 current", [](TRig& r) { r.view->SetCurrentLayer(1); }},
      {"add a layer", [](TRig& r) { r.view->LayersAdd(); }},
      // Baked from layer 0, so that making the turned layer current runs the handlers.
      {"bake display sizes",
       [](TRig& r) {
         r.Quietly([](TRastovaView& v) { v.SetCurrentLayer(0); });
         r.view->LayersFixSizes(-1);
       }},
      {"bake rotations",
       [](TRig& r) {
         r.Quietly([](TRastovaView& v) { v.SetCurrentLayer(0); });
         r.view->LayersFixRotations(-1);
       }},
      {"end rotating with the mouse",
       [](TRig& r) {
         r.Quietly([](TRastovaView& v) { v.SetCurrentLayer(0); });
         r.view->FMouseInteract = MouseInteractOf({miRotateLayers});
         r.view->WriteMouseInteract(MouseInteractOf({miSelect}));
       }},
      {"show a picture of the caller's",
       [](TRig& r) {
         TRVBitmap* picture = new TRVBitmap();
         viewtest::FillPicture(*picture, 8, 8);
         const QPointer<TRastovaView> v = r.view;
         r.view->SetExternalBitmap(picture);
         // The caller's picture outlives its showing.
         if (v) v->SetExternalBitmap(nullptr);
         delete picture;
       }},
      {"show the legacy bitmap", [](TRig& r) { r.view->WriteLegacyBitmap(!r.view->LegacyBitmap()); }},
      {"save layers",
       [](TRig& r) {
         TMemoryStream s;
         r.view->SaveLayersToStream(s, kLayerImageRaw);
       }},
      {"load layers",
       [&layers](TRig& r) {
         layers.SetPosition(0);
         r.view->LoadLayersFromStream(layers);
       }},
      {"save as Photoshop",
       [](TRig& r) {
         TMemoryStream s;
         r.io.SaveToStream(s, ioPSD);
         // No save reports success for a view that went while its layers were drawn.
         if (!r.view) {
           EXPECT_TRUE(r.io.Aborting);
         }
       }},
      // The reader sets the file's resolution as it goes, and the view hears of it.
      {"load a Photoshop file",
       [&photoshop](TRig& r) {
         photoshop.SetPosition(0);
         r.io.LoadFromStreamPSD(photoshop);
       }},
      {"load a Photoshop file's layers",
       [&photoshop](TRig& r) {
         photoshop.SetPosition(0);
         r.io.Params.PSD_ReadLayers = true;
         r.io.LoadFromStreamPSD(photoshop);
       }},
  };
}

TEST_F(ViewLayersHandlers, EveryEventOfALayerOperationMayFreeTheViewOrRemoveALayer) {
  TMemoryStream layers, photoshop;
  {
    TRig r;
    r.view->SaveLayersToStream(layers, kLayerImageRaw);
    // A resolution other than the view's, which the load then passes on.
    r.io.Params.SetDpiX(300);
    r.io.Params.SetDpiY(150);
    r.io.SaveToStream(photoshop, ioPSD);
    ASSERT_FALSE(r.io.Aborting);
  }
  for (const TOperation& op : Operations(layers, photoshop)) {
    for (TAct act : {TAct::FreeView, TAct::RemoveLayer0, TAct::RemoveCurrent}) {
      SCOPED_TRACE(std::string(op.what) + ", a handler " + ActName(act));
      std::set<std::string> actedAt;
      for (int32_t target = 1;; ++target) {
        TRig r;
        r.act = act;
        r.target = target;
        op.run(r);
        if (r.fired < target) break;  // the whole operation ran without acting
        actedAt.insert(r.actedAt);
        if (act == TAct::FreeView) {
          EXPECT_FALSE(r.view.isNull()) << "at event " << target << ", " << r.actedAt;
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
          EXPECT_TRUE(r.view.isNull()) << "at event " << target << ", " << r.actedAt;
        } else if (r.view) {
          TRastovaView& v = *r.view;
          ASSERT_GT(v.GetLayersCount(), 0);
          ASSERT_NE(v.GetCurrentLayer(), nullptr) << "at event " << target << ", " << r.actedAt;
          EXPECT_EQ(v.GetRVBitmap(), v.GetCurrentLayer()->Bitmap)
              << "at event " << target << ", " << r.actedAt;
          // The view still draws what it holds.
          v.Update();
          v.PaintPendingNow();
        }
        if (target >= 200) {
          ADD_FAILURE() << "more than 200 events";
          break;
        }
      }
      // Every operation but a save of the layers changes what the view shows, or its
      // resolution, and so runs handlers.
      const std::string what = op.what;
      if (what != "save layers") {
        EXPECT_FALSE(actedAt.empty()) << "no handler ran";
      }
      // Merging and clearing fire both kinds of handler: each of them acted.
      if (what == "merge" || what == "clear") {
        EXPECT_TRUE(actedAt.count("bitmap change"));
        EXPECT_TRUE(actedAt.count("OnViewChange"));
      }
    }
  }
}

// A load holds back from the view the resolution its reader sets until the reading is done, and
// then passes it on: the view shows the file's.
TEST_F(ViewLayersHandlers, ALoadPassesTheFilesResolutionOnToTheView) {
  TMemoryStream photoshop;
  {
    TRig r;
    r.io.Params.SetDpiX(300);
    r.io.Params.SetDpiY(150);
    r.io.SaveToStream(photoshop, ioPSD);
    ASSERT_FALSE(r.io.Aborting);
  }
  for (const bool layers : {false, true}) {
    SCOPED_TRACE(layers ? "its layers" : "its merged picture");
    TRig r;
    r.io.Params.SetDpiX(72);
    r.io.Params.SetDpiY(72);
    ASSERT_EQ(r.view->GetDpiX(), 72);
    photoshop.SetPosition(0);
    r.io.Params.PSD_ReadLayers = layers;
    r.io.LoadFromStreamPSD(photoshop);
    ASSERT_FALSE(r.io.Aborting);
    EXPECT_EQ(r.view->GetDpiX(), 300);
    EXPECT_EQ(r.view->GetDpiY(), 150);
  }
}

// A bitmap-change handler that frees the view with deleteLater lets the handlers after it run:
// each hears the change, then the destruction once the call has returned.
TEST_F(ViewLayersHandlers, HandlersAfterOneThatFreesTheViewHearTheChangeThenTheDestruction) {
  QPointer<TRastovaView> v = new TRastovaView();
  std::vector<std::string> calls;
  TRVIOView& io = *v;
  io.AddBitmapChangeHandler([&](bool d) { calls.push_back(d ? "aD" : "a"); });
  io.AddBitmapChangeHandler([&](bool d) {
    calls.push_back(d ? "bD" : "b");
    if (!d) v->deleteLater();
  });
  io.AddBitmapChangeHandler([&](bool d) { calls.push_back(d ? "cD" : "c"); });
  EXPECT_TRUE(v->CallBitmapChangeHandlers());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "aD", "bD", "cD"}));
}

}  // namespace
}  // namespace rv::layerhandlers
