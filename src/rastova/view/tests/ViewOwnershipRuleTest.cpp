// The ownership rule of the image view: while an operation of the view runs, a handler may read
// the view, ask the operation to stop and schedule work for later, but not free the view, its
// navigator or a component attached to it at once, nor change its layers or its navigator.
//
// The matrix below runs every operation of the list that fires an event or hands the picture to
// a reader, a writer, a processor or a transition, once to count its events, then for every event
// index with a handler that acts at that event: once with the forbidden actions (a synchronous
// delete of the view or of a component, whose destructor's check must find the operation open,
// the death tests showing that the check stops the process with the rule; removing layer 0 and
// the current layer, clearing and merging, reallocating the pictures the operation holds through
// the pointers the view hands out, drawing the layers into the view's own picture, and changing
// what the components are attached to, each refused with nothing changed), which change nothing
// and so share a run, once starting the same operation again from the handler, once with
// deleteLater (the view and the components go once the operation has returned, and the
// operation's outcome is told), once with a handler that throws (its exception reaches the
// caller of the operation, or with no caller to reach the program's handler of such exceptions,
// once, and the work it ran in is left whole), and once with a handler that saves, trims and
// clears the undo and redo lists of both processing components (an undo or redo that runs reads
// its entry to the end, and the work's result is as with no handler acting). The operations
// include the undo and redo of every kind of entry, and works opened by BeginImageProcessing across
// a removal of their layer, other operations and the view's deletion, whose End refuses with its
// reason what can no longer be put in place. The handlers the view inherits from its control
// run in the handling of a window event, where only the frees are stopped: the changes are
// refused there when an operation of the view runs around it.
//
// Every picture an operation writes (a load, a resample, a merge, an effect, a drawing into a
// caller's picture) is built apart and put in place when the work ends: a handler that reads the
// pictures at any event sees each as it was or as the work left it; after the forbidden actions,
// all refused, the pictures are those a run with no handler acting makes; after a handler threw,
// each is whole, either as it was or as the work made it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/GraphicsError.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/RastovaProcColor.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/core/RVViewHandlers.h"
#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/text/RVEdit.h"
#include "rastova/view/transitions/RVTransitionEffects.h"
#include "rastova/view/vector/RastovaVect.h"
#include "rastova/view/vector/tests/VectTestTools.h"

using namespace rv;
using namespace rv::viewtest;

namespace ownershiprule {

enum TAction : uint8_t {
  acDeleteView,
  acDeleteComponent,
  acRemoveLayer0,
  acRemoveCurrent,
  acClear,
  acMerge,
  acReallocatePicture,
  acReallocateLayers,
  acReallocateAlpha,
  acDrawLayersIntoPicture,
  acReallocateProcPicture,
  acReallocatePlatformBitmaps,
  acReallocateResampleDestination,
  acReallocateTransitionBitmaps,
  acReadPixels,
  acDetachCallerIO,
  acAttachCallerIOBitmap,
  acAttachOwnIOBitmap,
  acAttachOwnProcBitmap,
  acDetachCallerProc,
  acStartAgain,
  acDeleteLater,
  acThrow,
  acCount
};
const char* const kActionNames[acCount] = {"delete the view",
                                           "delete a component",
                                           "remove layer 0",
                                           "remove the current layer",
                                           "clear the layers",
                                           "merge the layers",
                                           "GetRVBitmap()->Allocate",
                                           "GetLayer(i)->Bitmap->Allocate for every layer",
                                           "GetAlphaChannel()->Allocate",
                                           "LayersDrawTo(GetRVBitmap())",
                                           "GetProc()->GetBitmap()->Allocate",
                                           "the platform bitmap of every layer kept in one (GetBitmap): "
                                           "SetSize, SetPixelFormat, Assign",
                                           "ResampleTo's destination: Allocate",
                                           "the running transition's bitmaps (the paint handler's frame): "
                                           "SetSize, SetPixelFormat",
                                           "a pixel of every layer read (pictures in temporary files too)",
                                           "SetAttachedView(nullptr) of the caller's component",
                                           "SetAttachedRVBitmap of the caller's component",
                                           "GetIO()->SetAttachedRVBitmap",
                                           "GetProc()->SetAttachedRVBitmap",
                                           "SetAttachedRastova(nullptr) of the caller's processing",
                                           "start the operation again",
                                           "deleteLater",
                                           "throw"};
// The layer changes, the reallocations through what the view hands out and the attachments.
constexpr TAction kFirstChange = acRemoveLayer0, kLastChange = acDetachCallerProc;
// The runs of one event: the forbidden actions together, then each of the others.
enum TRun : uint8_t { runForbidden, runStartAgain, runDeleteLater, runThrow, runUndoLists, runCount };
const char* const kRunNames[runCount] = {"the forbidden actions", "start the operation again", "deleteLater",
                                         "a handler that throws", "the undo and redo lists saved, trimmed and cleared"};
// What the thrown exception says.
constexpr const char* kThrown = "a handler of the view threw";

// Which component an operation works through (the one a "delete a component" case frees).
enum TVia : uint8_t { viaView, viaOwnIO, viaCallerIO, viaOwnProc, viaCallerProc, viaNavigator };

// What a picture holds, told apart well enough: its size and format and a hash of its pixels (row
// padding left out) and of its alpha channel's.
struct TLook {
  int32_t Width = 0, Height = 0, Format = 0;
  uint64_t Hash = 0;
  bool operator==(const TLook&) const = default;
};
void Hash(TRVBitmap& b, uint64_t& h) {
  const int32_t bytes = int32_t((int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8);
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanLine(y);
    for (int32_t x = 0; row && x < bytes; ++x) h = (h ^ row[x]) * 1099511628211ull;
  }
  b.ReleaseFileRows();
}
TLook LookOf(TRVBitmap& b) {
  TLook l{b.GetWidth(), b.GetHeight(), b.GetPixelFormat(), 14695981039346656037ull};
  Hash(b, l.Hash);
  if (b.HasAlphaBitmap()) Hash(*b.AlphaBitmap(), l.Hash);
  return l;
}

struct TRig;
struct TOperation {
  const char* Name;
  TVia Via;
  std::function<void(TRig&)> Run;
  // A load or save whose outcome the component's Aborting tells.
  bool Loads = false;
  // A resample into the rig's ResampleTo destination, which the work holds.
  bool WritesDestination = false;
  // What the case sets up before the operation runs (outside it, with no handler acting).
  std::function<void(TRig&)> Prepare = nullptr;
};

// The pictures of the view's layers (by layer) and the rig's destination, as a handler reads them.
struct TLooks {
  std::vector<std::pair<const void*, TLook>> Layers;
  TLook Destination;
  const TLook* Of(const void* layer) const {
    for (const auto& [l, look] : Layers)
      if (l == layer) return &look;
    return nullptr;
  }
};

// A vector layer with three layers (layer 1 current, a selection over it), objects, scroll bars,
// a navigator, its own I/O and processing components, a caller's I/O and processing components
// attached to it, and a transition engine; every handler of all of them counts as one event.
struct TRig {
  QWidget Window;
  QPointer<TRastovaVect> View;
  QPointer<TRastovaView> Navigator;
  std::unique_ptr<TRastovaIO> IO;
  std::unique_ptr<TRastovaProc> Proc;
  TMemoryStream BMP, PSD, Layers, Objects, Selection;
  std::string BMPFile;
  std::unique_ptr<platform::TBitmap> Source, Target;
  TRVBitmap External;
  TRVBitmap ResampleDestination;

  const TOperation* Op = nullptr;
  TRun Run = runCount;
  int32_t ArmAt = -1;
  int32_t Events = 0;
  bool Acting = false;
  bool Acted = false;
  // Called at every event (before the armed handler acts).
  std::function<void(const char* what)> Watch;
  // What a case saw at its event: per forbidden action, whether the view stopped it (an operation
  // open for the deletes, a change refused with nothing changed for the others).
  std::string Event;
  bool Stopped[acCount] = {};
  bool Kept[acCount] = {};
  bool StopAsked = false;
  bool DeleteAsked = false;
  int32_t Finishes = 0;
  int32_t FinishesAtStop = 0;
  // The event is a handler the view inherits from its control: it runs in the handling of a window
  // event, where the changes are refused only when an operation of the view runs around it.
  bool WindowEventHandler = false;
  bool ChangesRefusedAtEvent = true;

  // The files the loads read, made once by the first rig (before any handler is set) and copied by
  // the others.
  struct TFiles {
    std::vector<uint8_t> BMP, PSD, Layers, Objects, Selection;
  };
  static void Take(TMemoryStream& to, const std::vector<uint8_t>& from) {
    to.Write(from.data(), int64_t(from.size()));
    to.SetPosition(0);
  }

  TRig(const std::string& file, TFiles& files) : BMPFile(file) {
    Window.resize(200, 160);
    View = new TRastovaVect(&Window);
    TRastovaVect& v = *View;
    v.WriteBorderStyle(platform::bsNone);
    v.resize(40, 30);
    FillPicture(*v.GetRVBitmap(), 12, 10);
    v.Update();
    for (int32_t i = 1; i < 3; ++i) {
      v.LayersAdd();
      FillPicture(*v.GetRVBitmap(), 12 - i, 10 - i);
      v.GetCurrentLayer()->PosX = i;
    }
    v.Update();
    v.SetCurrentLayer(1);
    v.SelectRectangle(1, 1, 6, 5, 0);
    v.AddNewObject(vecttest::Obj(v, rvkBOX, 2, 2, 20, 14));
    v.AddNewObject(vecttest::Obj(v, rvkLINE, 4, 4, 30, 20));
    Navigator = new TRastovaView(&Window);
    Navigator->resize(30, 24);
    v.SetNavigator(Navigator.data(), 0);
    v.GetIO();
    v.GetProc();
    IO = std::make_unique<TRastovaIO>();
    IO->SetAttachedView(&v);
    Proc = std::make_unique<TRastovaProc>(nullptr);
    Proc->SetAttachedRastova(&v);
    if (files.BMP.empty()) {
      TRastovaIO writer;
      FillPicture(*writer.GetAttachedRVBitmap(), 9, 7);
      writer.SaveToStreamBMP(BMP);
      writer.SaveToFileBMP(BMPFile);
      v.GetIO()->SaveToStreamPSD(PSD);
      v.SaveLayersToStream(Layers, -1);
      v.SaveObjectsToStream(Objects);
      v.SaveSelectionToStream(Selection);
      files = {BMP.Data(), PSD.Data(), Layers.Data(), Objects.Data(), Selection.Data()};
    } else {
      Take(BMP, files.BMP);
      Take(PSD, files.PSD);
      Take(Layers, files.Layers);
      Take(Objects, files.Objects);
      Take(Selection, files.Selection);
    }
    Source = std::make_unique<platform::TBitmap>(40, 30, platform::pf24bit);
    Target = std::make_unique<platform::TBitmap>(40, 30, platform::pf24bit);
    FillPicture(External, 7, 5);
    FillPicture(ResampleDestination, 6, 4);
    // Shown, so that resizes (of the view, and those its scroll bars make) reach the handlers.
    Window.show();
    SetHandlers();
  }
  ~TRig() {
    IO.reset();
    Proc.reset();
    delete View.data();
    delete Navigator.data();
  }
  TRig(const TRig&) = delete;
  TRig& operator=(const TRig&) = delete;

  // Every handler of the library's list (RVViewHandlers.h) on the view, its vector layer, memo
  // editor and transition engine, the navigator, and the own and the caller's components; a
  // handler added to the list is driven here at once. The bitmap-change registrations and the
  // control's resize (a platform event the scroll bars cause) too.
  void SetHandlers() {
    TRastovaVect& v = *View;
    auto event = [this](const char* prefix) {
      return [this, prefix](const char* name) {
        const std::string what = std::string(prefix) + name;
        const bool finish = what.find("FinishWork") != std::string::npos;
        const bool progress = what.find("Progress") != std::string::npos;
        if (finish) ++Finishes;
        WindowEventHandler = what.find("platform::") != std::string::npos;
        Fired(Names.insert(what).first->c_str(), progress);
      };
    };
    ArmEveryHandler({&v, &v, v.MemoEdit.get(), v.EnsureTransition(), v.GetIO(), v.GetProc()}, event(""));
    ArmEveryHandler({Navigator.data(), nullptr, nullptr, nullptr, nullptr, nullptr}, event("navigator "));
    ArmEveryHandler({nullptr, nullptr, nullptr, nullptr, IO.get(), Proc.get()}, event("caller's "));
    v.OnResize = [this](platform::TControl*) {
      WindowEventHandler = true;
      Fired("resize");
    };
    static_cast<TRVIOView&>(v).AddBitmapChangeHandler([this](bool destroying) {
      WindowEventHandler = false;
      if (!destroying) Fired("bitmap change");
    });
  }
  std::set<std::string> Names;

  // One event: at the armed one, the handler acts.
  void Fired(const char* what, bool progress = false) {
    if (Acting) return;
    if (Watch) {
      struct TWatching {
        bool& Flag;
        explicit TWatching(bool& flag) : Flag(flag) { Flag = true; }
        ~TWatching() { Flag = false; }
      } const watching(Acting);
      Watch(what);
    }
    if (++Events != ArmAt || Acted) return;
    Acted = true;
    Event = what;
    struct TActing {
      bool& Flag;
      explicit TActing(bool& flag) : Flag(flag) { Flag = true; }
      ~TActing() { Flag = false; }
    } const acting(Acting);
    Act(progress);
  }

  TLooks Looks() {
    TLooks looks;
    if (View)
      for (TRVLayer* l : LayerList()) looks.Layers.emplace_back(l, LookOf(*l->Bitmap));
    looks.Destination = LookOf(ResampleDestination);
    return looks;
  }

  std::vector<TRVLayer*> LayerList() {
    std::vector<TRVLayer*> list;
    for (int32_t i = 0; i < View->GetLayersCount(); ++i) list.push_back(View->GetLayer(i));
    return list;
  }

  void TellForbidden() {
    const std::string what = std::string(Op->Name) + ", event " + std::to_string(Events) + " (" + Event + ")";
    for (int a = acDeleteView; a <= acDeleteComponent; ++a)
      EXPECT_TRUE(Stopped[a]) << what << ", " << kActionNames[a]
                              << ": no operation is open, so a synchronous delete would not be stopped";
    // A window event's own handler outside every other operation may change the view.
    if (!ChangesRefusedAtEvent) return;
    for (int a = kFirstChange; a <= kLastChange; ++a) {
      EXPECT_TRUE(Stopped[a]) << what << ", " << kActionNames[a] << ": the change was not refused";
      EXPECT_TRUE(Kept[a]) << what << ", " << kActionNames[a] << ": what it would change changed";
    }
  }

  // The pictures of the view and of its components and what they are attached to: what the
  // reallocations and attachments would change.
  struct TData {
    std::vector<TRVLayer*> Layers;
    std::vector<const uint8_t*> Rows;
    std::vector<uint8_t> Content;
    std::vector<int32_t> Sizes;
    std::vector<const void*> Attached;
    bool operator==(const TData&) const = default;
  };
  // A picture's storage: the address of its first row, or, in a temporary file (whose rows are
  // mapped where they are asked), what the row holds.
  static void Storage(TRVBitmap& b, TData& d) {
    const uint8_t* row = b.GetScanLine(0);
    if (b.GetLocation() != rvInTempFile || !row) {
      d.Rows.push_back(row);
      return;
    }
    d.Rows.push_back(nullptr);
    d.Content.insert(d.Content.end(), row, row + b.GetRowLen());
  }
  TData Data() {
    TData d;
    TRastovaVect& v = *View;
    d.Layers = LayerList();
    for (TRVLayer* l : d.Layers) {
      Storage(*l->Bitmap, d);
      d.Sizes.push_back(l->Bitmap->GetWidth());
      d.Sizes.push_back(l->Bitmap->GetHeight());
      d.Sizes.push_back(l->Bitmap->GetLocation());
      if (l->Bitmap->HasAlphaBitmap()) Storage(*l->Bitmap->AlphaBitmap(), d);
      if (platform::TBitmap* b = l->LegacyTBitmap()) {
        d.Sizes.push_back(b->Width());
        d.Sizes.push_back(b->Height());
        d.Sizes.push_back(b->PixelFormat());
      }
    }
    Storage(ResampleDestination, d);
    d.Sizes.push_back(ResampleDestination.GetWidth());
    if (TRVTransitionEffects* t = v.Transition())
      for (platform::TBitmap* b : {t->FSourceBitmap.get(), t->FTargetBitmap.get(), t->FFrameBitmap.get()}) {
        d.Sizes.push_back(b->Width());
        d.Sizes.push_back(b->PixelFormat());
      }
    d.Attached = {IO ? IO->GetAttachedView() : nullptr, IO ? IO->GetAttachedRVBitmap() : nullptr,
                  v.GetIO()->GetAttachedRVBitmap(), v.GetProc()->GetBitmap(),
                  Proc ? Proc->GetAttachedRastova() : nullptr};
    return d;
  }

  // Each of the changes through what the view and its components hand out, asked from a handler:
  // refused (a false answer, or the picture rule's exception), nothing changed.
  void ChangesThroughWhatTheViewHandsOut() {
    TRastovaVect& v = *View;
    const auto held = [](const std::function<void()>& change) {
      try {
        change();
      } catch (const ERVPictureHeld& e) {
        EXPECT_STREQ(e.what(), kPictureHoldRule);
        return true;
      }
      return false;
    };
    const auto fixed = [](const std::function<void()>& change) {
      try {
        change();
      } catch (const platform::EInvalidGraphicOperation& e) {
        EXPECT_STREQ(e.what(), platform::kFixedBitmapRule);
        return true;
      }
      return false;
    };
    const auto tried = [&](TAction a, const std::function<bool()>& refused) {
      const TData before = Data();
      Stopped[a] = refused();
      Kept[a] = Data() == before;
    };
    // Each to a size the picture does not have (one of its own is no change).
    const auto other = [](TRVBitmap* b, TRVPixelFormat format) {
      b->Allocate(b->GetWidth() + 1, b->GetHeight() + 1, format);
    };
    tried(acReallocatePicture, [&] { return held([&] { other(v.GetRVBitmap(), rv24RGB); }); });
    tried(acReallocateLayers, [&] {
      bool all = true;
      for (int32_t i = 0; i < v.GetLayersCount(); ++i)
        all = held([&] { other(v.GetLayer(i)->Bitmap, rv24RGB); }) && all;
      return all;
    });
    tried(acReallocateAlpha, [&] { return held([&] { other(v.GetAlphaChannel(), rv8g); }); });
    tried(acDrawLayersIntoPicture, [&] { return held([&] { v.LayersDrawTo(v.GetRVBitmap()); }); });
    tried(acReallocateProcPicture, [&] { return held([&] { other(v.GetProc()->GetBitmap(), rv24RGB); }); });
    tried(acReallocatePlatformBitmaps, [&] {
      bool all = true;
      for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
        platform::TBitmap* b = v.GetLayer(i)->LegacyTBitmap();
        if (!b) continue;
        all = held([&] { b->SetSize(b->Width() + 600, 3); }) && all;
        all = held([&] { b->SetPixelFormat(b->PixelFormat() == platform::pf8bit ? platform::pf32bit : platform::pf8bit); }) &&
              all;
        all = held([&] { b->Assign(platform::TBitmap(b->Width() + 2, 2, platform::pf32bit)); }) && all;
      }
      return all;
    });
    // The destination of a resample is held by that work alone; the bitmaps of a transition while
    // it runs.
    tried(acReallocateResampleDestination, [&] {
      return !Op->WritesDestination || held([&] { ResampleDestination.Allocate(1, 1, rv24RGB); });
    });
    tried(acReallocateTransitionBitmaps, [&] {
      TRVTransitionEffects* t = v.Transition();
      if (!t || !t->FRunning) return true;
      bool all = true;
      for (platform::TBitmap* b : {t->FSourceBitmap.get(), t->FTargetBitmap.get(), t->FFrameBitmap.get()}) {
        all = fixed([&] { b->SetSize(1, 1); }) && all;
        all = fixed([&] { b->SetPixelFormat(platform::pf8bit); }) && all;
      }
      return all;
    });
    // A read is no change: it is made, and changes nothing (a picture in a temporary file keeps the
    // rows the work has mapped).
    tried(acReadPixels, [&] {
      for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
        TRVBitmap& b = *v.GetLayer(i)->Bitmap;
        if (b.GetWidth() > 0 && b.GetHeight() > 0) (void)b.GetPixels(b.GetWidth() - 1, b.GetHeight() - 1);
        b.ReleaseFileRows();
      }
      return true;
    });
    tried(acDetachCallerIO, [&] { return !IO || !IO->SetAttachedView(nullptr); });
    tried(acAttachCallerIOBitmap, [&] { return !IO || !IO->SetAttachedRVBitmap(&External); });
    tried(acAttachOwnIOBitmap, [&] { return !v.GetIO()->SetAttachedRVBitmap(&External); });
    tried(acAttachOwnProcBitmap, [&] { return !v.GetProc()->SetAttachedRVBitmap(&External); });
    tried(acDetachCallerProc, [&] { return !Proc || !Proc->SetAttachedRastova(nullptr); });
  }

  // Every kind of entry saved in both lists of both processing components, each list trimmed to
  // one entry by a save and then cleared, one entry at a time and whole: whatever entry an undo or
  // redo that runs restores is dropped from its list.
  void ChangeUndoLists() {
    const TRVUndoSource kinds[] = {rvuImage, rvuSelection, rvuObject, rvuLayer, rvuFullLayer, rvuObjectsAndLayers};
    for (TRastovaProc* p : {View->GetProc(), Proc.get()}) {
      if (!p) continue;
      for (const TRVUndoSource k : kinds) {
        p->SaveUndo(k);
        p->SaveRedo(k);
      }
      const int32_t limit = p->GetUndoLimit();
      p->SetUndoLimit(1);
      p->SaveUndo(rvuSelection);
      p->SaveRedo(rvuSelection);
      p->SetUndoLimit(limit);
      p->ClearUndoAt(0);
      p->ClearOneUndo();
      p->ClearOneRedo();
      p->ClearAllUndo();
      p->ClearAllRedo();
    }
  }

  void Act(bool progress) {
    TRastovaVect& v = *View;
    ChangesRefusedAtEvent = !WindowEventHandler || v.ChangesRefused();
    switch (Run) {
      case runForbidden: {
        // The destructors stop the process when they find an operation open (the death tests).
        Stopped[acDeleteView] = Kept[acDeleteView] = v.InOperation();
        Stopped[acDeleteComponent] = Kept[acDeleteComponent] =
            Op->Via == viaNavigator ? Navigator->InOperation() : v.InOperation();
        const std::vector<TRVLayer*> before = LayerList();
        const int32_t current = v.FLayersCurrent;
        auto refused = [&](TAction a, bool answer) {
          Stopped[a] = !answer;
          Kept[a] = LayerList() == before && v.FLayersCurrent == current;
        };
        // Allowed (a window event's own handler), they would change the view under the operation
        // the case drives; they are asked only where they must be refused.
        if (ChangesRefusedAtEvent) {
          refused(acRemoveLayer0, v.LayersRemove(0));
          refused(acRemoveCurrent, v.LayersRemove(v.FLayersCurrent));
          refused(acClear, v.LayersClear());
          refused(acMerge, v.LayersMergeAll());
          ChangesThroughWhatTheViewHandsOut();
        }
        // Told here, before the operation goes on over what a change that was not refused took
        // away (a reader writing into a freed layer would stop the test with no word of why).
        TellForbidden();
        break;
      }
      case runStartAgain:
        Op->Run(*this);
        break;
      case runThrow:
        throw std::runtime_error(kThrown);
      case runUndoLists:
        ChangeUndoLists();
        break;
      case runDeleteLater:
        // The load stops; the view goes after the operation, the caller's components with a
        // queued call.
        if (progress && Finishes == 0) {
          StopAsked = true;
          FinishesAtStop = Finishes;
          IO->Aborting = true;
          v.GetIO()->Aborting = true;
        }
        v.deleteLater();
        DeleteAsked = true;
        QMetaObject::invokeMethod(
            &Window,
            [this] {
              IO.reset();
              Proc.reset();
            },
            Qt::QueuedConnection);
        break;
      default:
        break;
    }
  }
};

// Opens the editor of object h (F2 with it alone selected) and presses a key in it.
void EditAndPress(TRig& r, int32_t h, QWidget* editor) {
  if (!r.View || h < 0) return;
  r.View->UnSelAllObjects();
  r.View->AddSelObject(h);
  r.View->SetFocus();
  QTest::keyClick(r.View.data(), Qt::Key_F2);
  if (r.View && editor->isVisible()) QTest::keyClick(editor, Qt::Key_A);
}

// Moves the pictures of the layers into temporary files (outside the operations only: a run started
// again from a handler works on them as they are).
void InTemporaryFiles(TRig& r) {
  if (!r.View || r.View->InOperation()) return;
  for (int32_t i = 0; i < r.View->GetLayersCount(); ++i) {
    TRVBitmap& b = *r.View->GetLayer(i)->Bitmap;
    b.MemoryThreshold = 0;
    b.SetLocation(rvInTempFile);
  }
  r.View->Update();
}

// Draws a small picture into the view's platform bitmap (GetBitmap) through the library's call.
void DrawIntoTheViewsBitmap(TRig& r) {
  TRVBitmap stamp(4, 4, rv24RGB);
  stamp.Fill(0x2040C0);
  stamp.RenderToTBitmap(r.View->GetBitmap(), 1, 1, 4, 4, 0, 0, 4, 4, 255, rfNone, rvlNormal);
}

TRastovaVect* Second(TRig& r) {
  auto* other = new TRastovaVect(&r.Window);
  other->resize(20, 20);
  return other;
}

// Everything an undo entry of any kind holds, changed outside every operation: the current layer's
// picture and place, the selection, the objects, the number of layers.
void ChangeEverything(TRig& r) {
  TRastovaVect& v = *r.View;
  FillPicture(*v.GetRVBitmap(), 10, 12);
  v.GetCurrentLayer()->PosX += 3;
  v.SelectRectangle(2, 0, 7, 6, 0);
  v.AddNewObject(vecttest::Obj(v, rvkELLIPSE, 3, 3, 25, 18));
  v.LayersAdd();
  FillPicture(*v.GetRVBitmap(), 6, 5);
  v.Update();
}

// The undo and the redo of each kind of entry by the view's own processing component, the entry
// restored the oldest of its list.
void AddUndoAndRedo(std::vector<TOperation>& ops) {
  static const std::pair<TRVUndoSource, const char*> kinds[] = {
      {rvuImage, "image"},   {rvuSelection, "selection"},          {rvuObject, "objects"},
      {rvuLayer, "layers"},  {rvuFullLayer, "layers with the current picture"},
      {rvuObjectsAndLayers, "objects and layers"}};
  for (const auto& [kind, name] : kinds) {
    const TRVUndoSource k = kind;
    const auto saved = [k](TRig& r) {
      TRastovaProc& p = *r.View->GetProc();
      p.SetUndoLimit(3);
      p.SaveUndo(k);
      p.SaveUndo(rvuSelection);
      p.SaveUndo(rvuSelection);
      ChangeEverything(r);
    };
    static std::list<std::string> names;
    const char* undo = names.emplace_back(std::string("own processing: Undo of ") + name).c_str();
    const char* redo = names.emplace_back(std::string("own processing: Redo of ") + name).c_str();
    ops.push_back({undo, viaOwnProc,
                   [](TRig& r) { r.View->GetProc()->UndoAt(2, true); }, false, false, saved});
    ops.push_back({redo, viaOwnProc,
                   [](TRig& r) { r.View->GetProc()->RedoAt(0); }, false, false, [saved](TRig& r) {
                     saved(r);
                     r.View->GetProc()->UndoAt(2, true);
                     ChangeEverything(r);
                   }});
  }
}

// A work opened by BeginImageProcessing of the caller's component (over the selection of layer 1),
// its picture painted, something done meanwhile, and ended: the reason End gives, "" when it put
// the work in place. Begin refused (asked from a handler) ends the case.
std::string OpenWork(TRig& r, const std::function<void(TRig&)>& meanwhile) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TRVBitmap* work = nullptr;
  TRVMask* mask = nullptr;
  if (!r.Proc->BeginImageProcessing(0, x1, y1, x2, y2, "paint", work, mask)) return "refused";
  work->Fill(0x305070);
  meanwhile(r);
  try {
    r.Proc->EndImageProcessing(work, mask);
  } catch (const ERVWorkLost& e) {
    return e.what();
  }
  return "";
}

// What End says after the call made meanwhile (or "refused" when Begin was, from a handler).
void ExpectEnd(const std::string& reason, std::initializer_list<const char*> allowed, const char* what) {
  bool found = reason == "refused";
  for (const char* a : allowed) found = found || reason == a;
  EXPECT_TRUE(found) << what << ": End said \"" << reason << "\"";
}

void AddOpenWorks(std::vector<TOperation>& ops) {
  ops.push_back({"open work put in place", viaCallerProc,
                 [](TRig& r) { ExpectEnd(OpenWork(r, [](TRig&) {}), {""}, "nothing meanwhile"); }});
  ops.push_back({"open work across its layer's removal", viaCallerProc, [](TRig& r) {
                   // Refused from a handler, the removal leaves the layer, and the work goes in place.
                   ExpectEnd(OpenWork(r, [](TRig& r) { r.View->LayersRemove(r.View->FLayersCurrent); }),
                             {kWorkPictureGone, ""}, "the layer removed");
                 }});
  ops.push_back({"open work across a rotation", viaCallerProc, [](TRig& r) {
                   ExpectEnd(OpenWork(r, [](TRig& r) { Rotate(*r.Proc, 90, false, 0, 0); }),
                             {kWorkPictureChanged, ""}, "a rotation");
                 }});
  ops.push_back({"open work across a load into the view", viaCallerProc, [](TRig& r) {
                   ExpectEnd(OpenWork(r,
                                      [](TRig& r) {
                                        r.BMP.SetPosition(0);
                                        r.View->GetIO()->LoadFromStreamBMP(r.BMP);
                                      }),
                             {kWorkPictureChanged, ""}, "a load");
                 }});
  ops.push_back({"open work across the view's deletion", viaCallerProc, [](TRig& r) {
                   // The view goes only where it may: outside every operation, with no delete asked.
                   ExpectEnd(OpenWork(r,
                                      [](TRig& r) {
                                        r.View->Update();
                                        if (r.View && !r.DeleteAsked && !r.View->InOperation()) delete r.View.data();
                                      }),
                             {kWorkPictureGone, ""}, "the view freed");
                 }});
}

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> ops = [] {
    std::vector<TOperation> list = {
      {"SetZoom", viaView, [](TRig& r) { r.View->SetZoom(400); }},
      {"ZoomAt", viaView, [](TRig& r) { r.View->ZoomAt(5, 5, false, 350); }},
      {"SetViewXY", viaView,
       [](TRig& r) {
         r.View->SetZoom(500);
         r.View->SetViewXY(7, 9);
       }},
      {"Fit", viaView, [](TRig& r) { r.View->Fit(); }},
      {"UnlockPaint", viaView,
       [](TRig& r) {
         r.View->LockPaint();
         r.View->UnlockPaint();
       }},
      {"Update", viaView, [](TRig& r) { r.View->Update(); }},
      {"WriteBackground", viaView, [](TRig& r) { r.View->WriteBackground(0x336699); }},
      {"Assign", viaView, [](TRig& r) { r.View->Assign(r.Source.get()); }},
      {"Clear", viaView, [](TRig& r) { r.View->Clear(); }},
      {"SetDPI", viaView, [](TRig& r) { r.View->SetDPI(150, 120); }},
      {"SetCurrentLayer", viaView, [](TRig& r) { r.View->SetCurrentLayer(2); }},
      {"LayersAdd", viaView, [](TRig& r) { r.View->LayersAdd(); }},
      {"LayersRemove", viaView, [](TRig& r) { r.View->LayersRemove(1); }},
      {"LayersClear", viaView, [](TRig& r) { r.View->LayersClear(); }},
      {"LayersMergeAll", viaView, [](TRig& r) { r.View->LayersMergeAll(); }},
      {"LayersFixSizes", viaView,
       [](TRig& r) {
         r.View->GetLayer(2)->DisplayWidth = 5;
         r.View->GetLayer(2)->DisplayHeight = 4;
         r.View->LayersFixSizes(-1);
       }},
      {"LayersFixRotations", viaView,
       [](TRig& r) {
         r.View->GetLayer(2)->SetRotation(30);
         r.View->LayersFixRotations(-1);
       }},
      {"SetExternalBitmap", viaView, [](TRig& r) { r.View->SetExternalBitmap(&r.External); }},
      {"WriteLegacyBitmap", viaView, [](TRig& r) { r.View->WriteLegacyBitmap(!r.View->LegacyBitmap()); }},
      {"LoadLayersFromStream", viaView,
       [](TRig& r) {
         r.Layers.SetPosition(0);
         r.View->LoadLayersFromStream(r.Layers);
       }},
      {"LoadSelectionFromStream", viaView,
       [](TRig& r) {
         r.Selection.SetPosition(0);
         r.View->LoadSelectionFromStream(r.Selection, 0);
       }},
      {"SelectRectangle", viaView, [](TRig& r) { r.View->SelectRectangle(0, 0, 9, 8, 0); }},
      {"Paint", viaView,
       [](TRig& r) {
         r.View->Invalidate();
         r.View->PaintPendingNow();
       }},
      {"resize", viaView, [](TRig& r) { r.View->resize(r.View->width() + 7, r.View->height() + 3); }},
      {"HandleMouseWheel", viaView, [](TRig& r) { r.View->HandleMouseWheel(120, 5, 5, true); }},
      {"ScrollHorizontal", viaView,
       [](TRig& r) {
         r.View->SetZoom(500);
         r.View->ScrollHorizontal(1, 0);
       }},
      {"Assign view", viaView, [](TRig& r) { r.View->Assign(r.Navigator.data()); }},
      {"SyncNavigator", viaNavigator, [](TRig& r) { r.View->SyncNavigator(); }},
      {"navigator paint", viaNavigator,
       [](TRig& r) {
         r.Navigator->Invalidate();
         r.Navigator->PaintPendingNow();
       }},
      {"navigator scroll", viaNavigator,
       [](TRig& r) {
         r.View->SetZoom(500);
         r.Navigator->SelectRectangle(2, 2, 6, 6, 0);
       }},
      {"own I/O: LoadFromStreamBMP", viaOwnIO,
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.View->GetIO()->LoadFromStreamBMP(r.BMP);
       },
       true},
      {"own I/O: LoadFromFile", viaOwnIO, [](TRig& r) { r.View->GetIO()->LoadFromFile(r.BMPFile); }, true},
      {"own I/O: LoadFromStreamPSD", viaOwnIO,
       [](TRig& r) {
         r.PSD.SetPosition(0);
         r.View->GetIO()->LoadFromStreamPSD(r.PSD);
       },
       true},
      {"own I/O: SaveToStreamBMP", viaOwnIO,
       [](TRig& r) {
         TMemoryStream out;
         r.View->GetIO()->SaveToStreamBMP(out);
       },
       true},
      {"caller's I/O: LoadFromStreamBMP", viaCallerIO,
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.IO->LoadFromStreamBMP(r.BMP);
       },
       true},
      {"caller's I/O: LoadFromStreamPSD", viaCallerIO,
       [](TRig& r) {
         r.PSD.SetPosition(0);
         r.IO->LoadFromStreamPSD(r.PSD);
       },
       true},
      {"own processing: Resample", viaOwnProc,
       [](TRig& r) { r.View->GetProc()->Resample(17, 13, rfBilinear); }},
      {"own processing: ResampleTo", viaOwnProc,
       [](TRig& r) { r.View->GetProc()->ResampleTo(r.ResampleDestination, 23, 19, rfLanczos3); }, false, true},
      {"caller's processing: ResampleTo", viaCallerProc,
       [](TRig& r) { r.Proc->ResampleTo(r.ResampleDestination, 9, 31, rfBilinear); }, false, true},
      {"own I/O: LoadFromStreamBMP into pictures in temporary files", viaOwnIO,
       [](TRig& r) {
         InTemporaryFiles(r);
         r.BMP.SetPosition(0);
         r.View->GetIO()->LoadFromStreamBMP(r.BMP);
       },
       true},
      {"own I/O: SaveToStreamBMP of pictures in temporary files", viaOwnIO,
       [](TRig& r) {
         InTemporaryFiles(r);
         TMemoryStream out;
         r.View->GetIO()->SaveToStreamBMP(out);
       },
       true},
      {"caller's processing: Resample of pictures in temporary files", viaCallerProc,
       [](TRig& r) {
         InTemporaryFiles(r);
         r.Proc->Resample(15, 11, rfBilinear);
       }},
      {"caller's processing: Resample", viaCallerProc, [](TRig& r) { r.Proc->Resample(15, 11, rfNone); }},
      {"caller's processing: Rotate", viaCallerProc, [](TRig& r) { Rotate(*r.Proc, 30, true, 1, 0); }},
      {"own processing: Rotate", viaOwnProc, [](TRig& r) { Rotate(*r.View->GetProc(), 90, false, 0, 0); }},
      {"own processing: ConvertToGray of the selection", viaOwnProc,
       [](TRig& r) { ConvertToGray(*r.View->GetProc()); }},
      {"caller's processing: ConvertToGray of the whole picture", viaCallerProc,
       [](TRig& r) {
         r.View->DeSelect();
         ConvertToGray(*r.Proc);
       }},
      {"own processing: Fill of the selection", viaOwnProc,
       [](TRig& r) { rv::Fill(*r.View->GetProc(), TRGB{10, 200, 30}); }},
      {"caller's processing: Fill of the whole picture", viaCallerProc,
       [](TRig& r) {
         r.View->DeSelect();
         rv::Fill(*r.Proc, TRGB{200, 10, 30});
       }},
      {"caller's processing: ConvertTo 2 colours", viaCallerProc, [](TRig& r) { ConvertTo(*r.Proc, 2, false); }},
      {"own processing: ConvertTo 16 colours", viaOwnProc, [](TRig& r) { ConvertTo(*r.View->GetProc(), 16, false); }},
      {"caller's processing: ConvertToPalette", viaCallerProc,
       [](TRig& r) {
         std::vector<TRGB> palette;
         ConvertToPalette(*r.Proc, 8, palette, true);
       }},
      {"caller's processing: Clear", viaCallerProc, [](TRig& r) { r.Proc->Clear(); }},
      {"own processing: ImageResize", viaOwnProc, [](TRig& r) { r.View->GetProc()->ImageResize(15, 13, 1, 1, 128); }},
      {"caller's processing: Crop", viaCallerProc, [](TRig& r) { r.Proc->Crop(1, 1, 7, 6); }},
      {"own processing: Undo", viaOwnProc, [](TRig& r) { r.View->GetProc()->Undo(true); }, false, false,
       [](TRig& r) { r.View->GetProc()->Resample(14, 12, rfNone); }},
      {"LayersDrawTo a picture of the caller's", viaView,
       [](TRig& r) { r.View->LayersDrawTo(&r.ResampleDestination); }, false, true},
      {"transition", viaView,
       [](TRig& r) {
         TRVTransitionEffects& t = *r.View->EnsureTransition();
         t.FUpdateOnStop = true;
         uint32_t clock = 0;
         t.TickCount = [&clock] { return clock; };
         if (!t.Start(1, *r.Source, *r.Target, 30, rvttLinear)) return;
         for (int32_t i = 0; i < 8 && r.View && t.FRunning; ++i) {
           clock += 10;
           t.TimerStep(nullptr);
         }
         t.TickCount = nullptr;
         if (t.FRunning) t.Stop();
       }},
      {"transition Stop", viaView,
       [](TRig& r) {
         TRVTransitionEffects& t = *r.View->EnsureTransition();
         t.FUpdateOnStop = true;
         if (t.Start(2, *r.Source, *r.Target, 1000, rvttLinear)) t.Stop();
       }},
      {"transition ended by Clear", viaView,
       [](TRig& r) {
         TRVTransitionEffects& t = *r.View->EnsureTransition();
         t.FUpdateOnStop = true;
         if (t.Start(3, *r.Source, *r.Target, 1000, rvttLinear)) r.View->Clear();
       }},
      {"CopyObjectsToBack", viaView, [](TRig& r) { r.View->CopyObjectsToBack(false); }},
      {"RemoveAllObjects", viaView, [](TRig& r) { r.View->RemoveAllObjects(); }},
      {"LoadObjectsFromStream", viaView,
       [](TRig& r) {
         r.Objects.SetPosition(0);
         r.View->LoadObjectsFromStream(r.Objects);
       }},
      {"CopyAllObjectsTo the view", viaView,
       [](TRig& r) {
         TRastovaVect* other = Second(r);
         other->AddNewObject(vecttest::Obj(*other, rvkBOX, 1, 1, 9, 9));
         other->CopyAllObjectsTo(r.View.data());
         delete other;
       }},
      {"SetDPI of the vector layer", viaView, [](TRig& r) { r.View->SetDPI(300, 300); }},
      {"a key in the text editor", viaView,
       [](TRig& r) {
         TRVVObjRecord o = vecttest::Obj(*r.View, rvkTEXT, 2, 2, 30, 12);
         o.Text = "Hi";
         EditAndPress(r, r.View->AddNewObject(o), r.View->TextEdit.get());
       }},
      {"a key and a click in the memo editor", viaView,
       [](TRig& r) {
         QWidget* memo = r.View->MemoEdit.get();
         EditAndPress(r, r.View->AddNewObject(vecttest::Obj(*r.View, rvkMEMO, 2, 2, 30, 25)), memo);
         if (r.View && memo->isVisible()) QTest::mouseClick(memo, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
       }},
      {"CopyObjectsToBack with a ruler", viaView,
       [](TRig& r) {
         r.View->AddNewObject(vecttest::Obj(*r.View, rvkRULER, 1, 20, 35, 27));
         if (r.View) r.View->CopyObjectsToBack(false);
       }},
      {"caller's I/O: ReceiveAcquiredBitmap", viaCallerIO,
       [](TRig& r) {
         TRVBitmap acquired;
         FillPicture(acquired, 8, 6);
         TIOParamsVals params(nullptr);
         r.IO->ReceiveAcquiredBitmap(acquired, params);
       }},
      // A picture drawn into the view's platform bitmap is wrapped for the drawing: the layer's own
      // guard stays on the bitmap after it.
      {"own I/O: SaveToStreamBMP after a drawing into the view's bitmap", viaOwnIO,
       [](TRig& r) {
         TMemoryStream out;
         r.View->GetIO()->SaveToStreamBMP(out);
       },
       true, false, DrawIntoTheViewsBitmap},
      {"own processing: Resample after a drawing into the view's bitmap", viaOwnProc,
       [](TRig& r) { r.View->GetProc()->Resample(17, 13, rfBilinear); }, false, false, DrawIntoTheViewsBitmap},
    };
    AddUndoAndRedo(list);
    AddOpenWorks(list);
    return list;
  }();
  return ops;
}

// The case's set-up, with no handler acting and its events not counted.
void Prepare(TRig& r) {
  if (!r.Op->Prepare) return;
  const int32_t armAt = r.ArmAt;
  r.ArmAt = -1;
  r.Op->Prepare(r);
  r.Events = 0;
  r.Finishes = 0;
  r.ArmAt = armAt;
}

// Runs the queued calls and the deferred deletes.
void RunLater() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class ViewOwnershipRule : public ViewLibraryTest {
 protected:
  void SetUp() override {
    ViewLibraryTest::SetUp();
    file_ = (std::filesystem::temp_directory_path() / ("view-rule-" + std::to_string(getpid()) + ".bmp"))
                .string();
  }
  void TearDown() override {
    std::remove(file_.c_str());
    ViewLibraryTest::TearDown();
  }
  std::string file_;
  TRig::TFiles files_;
};

// The view after a case: its current layer is one of its layers and the picture it works on.
void ExpectConsistent(TRig& r, const std::string& what) {
  if (!r.View) return;
  TRastovaView& v = *r.View;
  ASSERT_GE(v.FLayersCurrent, 0) << what;
  ASSERT_LT(v.FLayersCurrent, v.GetLayersCount()) << what;
  EXPECT_EQ(v.GetRVBitmap(), v.GetCurrentLayer()->Bitmap) << what;
}

// Under the address sanitizer a case costs about ten times what it costs in Release, where the
// matrix runs whole: there each operation takes its first and last events and every third event
// between, a different third for each operation, so that the whole list is still gone through.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZEPHOR_VIEW_RULE_SAMPLED 1
#endif
#endif
#if defined(ZEPHOR_VIEW_RULE_SAMPLED)
constexpr int32_t kEventStride = 3;
#else
constexpr int32_t kEventStride = 1;
#endif
bool EventTaken(int32_t operation, int32_t at, int32_t total) {
  return at == 1 || at == total || (at + operation) % kEventStride == 0;
}

// Where a handler's exception went: to the caller of the operation, or to the program's handler of
// such exceptions (the operation's work had no caller left to tell), with their messages.
struct TThrownTo {
  std::vector<std::string> Caller, Sink;
};

std::string MessageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "(not a std::exception)";
  }
}

// Runs the case's operation, catching what reaches its caller and what reaches the program's
// handler of handlers' exceptions meanwhile (the deferred calls run after it included).
TThrownTo RunOperation(TRig& r) {
  TThrownTo to;
  auto previous =
      common::SetHandlerExceptionSink([&](std::exception_ptr e) { to.Sink.push_back(MessageOf(e)); });
  try {
    r.Op->Run(r);
  } catch (...) {
    to.Caller.push_back(MessageOf(std::current_exception()));
  }
  common::SetHandlerExceptionSink(std::move(previous));
  return to;
}

// The pictures a case's run left against those of the run with no handler acting (`made`): a handler
// whose changes were all refused leaves the work's result as it is made with none; one that threw
// leaves each picture whole, either as the work made it or as it was before (`was`).
void ExpectResult(TRig& r, const TLooks& was, const TLooks& made, const std::string& what) {
  if (!r.View) return;
  const TLooks now = r.Looks();
  // The refused changes, and the changes of the undo lists, leave the work's result as it is made.
  const bool refused = (r.Run == runForbidden && r.ChangesRefusedAtEvent) || r.Run == runUndoLists;
  if (refused) {
    EXPECT_TRUE(now.Destination == made.Destination)
        << what << ": the refused changes altered the work's result in the caller's destination";
  } else if (r.Run == runThrow) {
    EXPECT_TRUE(now.Destination == made.Destination || now.Destination == was.Destination)
        << what << ": the caller's destination was left half-made";
  }
  if (now.Layers.size() != made.Layers.size()) {
    EXPECT_FALSE(refused) << what << ": the refused changes altered the number of layers";
    return;
  }
  for (size_t k = 0; k < now.Layers.size(); ++k) {
    const TLook& look = now.Layers[k].second;
    if (refused) {
      EXPECT_TRUE(look == made.Layers[k].second)
          << what << ", layer " << k << ": the refused changes altered the work's result";
    } else if (r.Run == runThrow && now.Layers.size() == was.Layers.size()) {
      EXPECT_TRUE(look == made.Layers[k].second || look == was.Layers[k].second)
          << what << ", layer " << k << ": a work whose handler threw left the picture half-made";
    }
  }
}

// A handler's exception reaches exactly one of them, once, with its message; a load whose own
// component's handler threw failed.
void ExpectThrownOnce(TRig& r, const TThrownTo& to, const std::string& what) {
  const std::vector<std::string> once{kThrown};
  EXPECT_TRUE((to.Caller == once && to.Sink.empty()) || (to.Caller.empty() && to.Sink == once))
      << what << ": the handler's exception reached the caller " << to.Caller.size()
      << " times and the program's handler " << to.Sink.size() << " times"
      << (to.Caller.empty() ? "" : " (to the caller: " + to.Caller[0] + ")");
  if (!r.Op->Loads || to.Caller.empty()) return;
  TRastovaIO* io = r.Op->Via == viaOwnIO ? (r.View ? r.View->GetIO() : nullptr) : r.IO.get();
  if (io) {
    EXPECT_TRUE(io->Aborting.load()) << what << ": a load whose handler threw reported success";
  }
}

// VIEW_RULE_ONLY=<name>[,<name>...] runs the matrix over the operations of those names only.
bool Selected(const TOperation& op) {
  const char* only = std::getenv("VIEW_RULE_ONLY");
  if (!only || !*only) return true;
  const std::string list = std::string(",") + only + ",";
  return list.find(std::string(",") + op.Name + ",") != std::string::npos;
}

// The matrix runs as shares of the operations (every third), each a test of its own.
constexpr int32_t kMatrixShares = 3;
class ViewOwnershipRuleShare : public ViewOwnershipRule, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ViewOwnershipRuleShare, EveryHandlerAtEveryEventOfEveryOperation) {
  int32_t cases = 0, events = 0, operations = 0;
  for (const TOperation& op : Operations()) {
    const int32_t index = int32_t(&op - Operations().data());
    if (!Selected(op) || index % kMatrixShares != GetParam()) continue;
    ++operations;
    int32_t total = 0;
    TLooks was, made;
    {
      TRig dry(file_, files_);
      dry.Op = &op;
      Prepare(dry);
      was = dry.Looks();
      op.Run(dry);
      total = dry.Events;
      made = dry.Looks();
      RunLater();
    }
    EXPECT_GT(total, 0) << op.Name << " fires no event";
    events += total;
    if (std::getenv("VIEW_RULE_TRACE")) std::printf("%s: %d events\n", op.Name, total);
    for (int32_t at = 1; at <= total; ++at) {
      if (!EventTaken(index, at, total)) continue;
      for (int run = 0; run < runCount; ++run) {
        cases += run == runForbidden ? acStartAgain : 1;
        TRig r(file_, files_);
        r.Op = &op;
        r.Run = TRun(run);
        r.ArmAt = at;
        Prepare(r);
        const TThrownTo thrown = RunOperation(r);
        const std::string what =
            std::string(op.Name) + ", event " + std::to_string(at) + " (" + r.Event + ")";
        ASSERT_TRUE(r.Acted) << what << ": the event did not come";
        if (r.Run == runThrow) ExpectThrownOnce(r, thrown, what);
        ExpectResult(r, was, made, what + ", " + kRunNames[run]);
        switch (r.Run) {
          case runDeleteLater:
            EXPECT_FALSE(r.View.isNull())
                << what << ", deleteLater: the view was freed before the operation returned";
            if (r.StopAsked && op.Loads) {
              const bool own = op.Via == viaOwnIO;
              if (own && r.View) {
                EXPECT_TRUE(r.View->GetIO()->Aborting.load()) << what << ": the stop was lost";
              }
              if (!own && r.IO) {
                EXPECT_TRUE(r.IO->Aborting.load()) << what << ": the stop was lost";
              }
              EXPECT_GT(r.Finishes, r.FinishesAtStop) << what << ": the outcome was not told";
            }
            break;
          default:
            break;
        }
        ExpectConsistent(r, what + ", " + kRunNames[run]);
        RunLater();
        if (r.Run == runDeleteLater) {
          EXPECT_TRUE(r.View.isNull()) << what << ", deleteLater: the view was not freed after the operation";
          EXPECT_FALSE(r.IO) << what;
        }
        if (HasFailure()) return;
      }
    }
  }
  std::printf("ownership rule: %d cases (%d events) over %d operations\n", cases, events, operations);
}
INSTANTIATE_TEST_SUITE_P(Share, ViewOwnershipRuleShare, ::testing::Range(0, kMatrixShares));

// Every picture an operation writes is built apart and put in place when the work ends: a handler
// that reads the pictures at any event of any operation sees each as it was before the operation
// or as the operation leaves it, never half-written, and once it saw the work's picture it never
// sees the old one again.
TEST_F(ViewOwnershipRule, HandlersSeeEachPictureAsItWasOrAsTheWorkLeftIt) {
  int32_t operations = 0, looks = 0;
  for (const TOperation& op : Operations()) {
    if (!Selected(op)) continue;
    ++operations;
    TRig r(file_, files_);
    r.Op = &op;
    Prepare(r);
    const TLooks before = r.Looks();
    std::vector<std::pair<std::string, TLooks>> seen;
    r.Watch = [&](const char* what) { seen.emplace_back(what, r.Looks()); };
    op.Run(r);
    r.Watch = nullptr;
    RunLater();
    if (!r.View) continue;
    const TLooks after = r.Looks();
    // One picture's looks at the events, against what it was and what the work left.
    const auto check = [&](const std::string& picture, const TLook& was, const TLook& end,
                           const std::function<const TLook*(const TLooks&)>& at) {
      bool ended = false;
      for (size_t i = 0; i < seen.size(); ++i) {
        const TLook* now = at(seen[i].second);
        if (!now) continue;
        ++looks;
        const std::string what = std::string(op.Name) + ", event " + std::to_string(i + 1) + " (" +
                                 seen[i].first + "), " + picture;
        ASSERT_TRUE(*now == was || *now == end)
            << what << ": a handler saw the picture half-written (" << now->Width << " x " << now->Height
            << ", neither the picture before the operation, " << was.Width << " x " << was.Height
            << ", nor the one it left, " << end.Width << " x " << end.Height << ")";
        if (was == end) continue;
        ASSERT_FALSE(ended && *now == was) << what << ": the old picture came back after the work's was shown";
        ended = ended || *now == end;
      }
    };
    for (size_t k = 0; k < before.Layers.size(); ++k) {
      const void* layer = before.Layers[k].first;
      const TLook* end = after.Of(layer);
      if (!end) continue;
      check("layer " + std::to_string(k), before.Layers[k].second, *end,
            [layer](const TLooks& l) { return l.Of(layer); });
    }
    check("the caller's destination", before.Destination, after.Destination,
          [](const TLooks& l) { return &l.Destination; });
    if (HasFailure()) return;
  }
  std::printf("pictures seen by handlers: %d looks over %d operations\n", looks, operations);
}

// A handler that frees the view, its navigator or a component at once stops the process with the
// rule, before anything is freed.
TEST_F(ViewOwnershipRule, SynchronousDeleteStopsWithTheRule) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* const rule = "must not be freed while an operation of the view runs";
  struct Case {
    const char* what;
    std::function<void(TRig&)> arm;
    std::function<void(TRig&)> run;
  } cases[] = {
      {"the view from a view-change handler",
       [](TRig& r) { r.View->FOnViewChange = [&r](TRastovaView*, int32_t) { delete r.View.data(); }; },
       [](TRig& r) { r.View->ZoomAt(5, 5, false, 300); }},
      {"the view from the progress of a load through its own component",
       [](TRig& r) { r.View->WriteOnProgress([&r](TRastovaView*, int32_t) { delete r.View.data(); }); },
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.View->GetIO()->LoadFromStreamBMP(r.BMP);
       }},
      {"the caller's component from its own progress",
       [](TRig& r) { r.IO->OnProgress = [&r](TRastovaIO&, int32_t) { r.IO.reset(); }; },
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.IO->LoadFromStreamBMP(r.BMP);
       }},
      {"the view from the progress of a processing",
       [](TRig& r) { r.Proc->OnProgress = [&r](void*, int32_t) { delete r.View.data(); }; },
       [](TRig& r) { r.Proc->Resample(30, 20, rfBilinear); }},
      {"the view from the stop of a transition",
       [](TRig& r) { r.View->WriteOnTransitionStop([&r](TRastovaView*) { delete r.View.data(); }); },
       [](TRig& r) {
         TRVTransitionEffects& t = *r.View->EnsureTransition();
         if (t.Start(2, *r.Source, *r.Target, 1000, rvttLinear)) t.Stop();
       }},
      {"the navigator from a paint handler",
       [](TRig& r) { r.View->FOnPaint = [&r](TRastovaView*) { delete r.Navigator.data(); }; },
       [](TRig& r) {
         r.View->Invalidate();
         r.View->PaintPendingNow();
       }},
      {"the view from the resize a scroll bar makes",
       [](TRig& r) { r.View->OnResize = [&r](platform::TControl*) { delete r.View.data(); }; },
       [](TRig& r) { r.View->resize(50, 50); }},
      {"the view from a bitmap-change handler",
       [](TRig& r) {
         static_cast<TRVIOView&>(*r.View).AddBitmapChangeHandler([&r](bool destroying) {
           if (!destroying) delete r.View.data();
         });
       },
       [](TRig& r) { r.View->SetCurrentLayer(2); }},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          TRig r(file_, files_);
          c.arm(r);
          c.run(r);
        },
        rule)
        << c.what;
  }
}

// Outside operations everything goes at once, as before; inside, the layer changes are refused
// and say so, and each is done when asked again after the operation.
TEST_F(ViewOwnershipRule, LayerChangesOutsideAndAfterOperations) {
  TRig r(file_, files_);
  TRastovaVect& v = *r.View;
  std::vector<bool> answers;
  v.FOnViewChange = [&](TRastovaView*, int32_t) {
    answers = {v.LayersAdd() >= 0,
               v.LayersRemove(0),
               v.LayersClear(),
               v.LayersMergeAll(),
               v.SetExternalBitmap(&r.External),
               v.SetNavigator(nullptr, 0)};
  };
  v.SetZoom(300);
  EXPECT_EQ(answers, std::vector<bool>(6, false));
  v.FOnViewChange = nullptr;
  EXPECT_EQ(v.GetLayersCount(), 3);
  EXPECT_TRUE(v.LayersRemove(0));
  EXPECT_EQ(v.GetLayersCount(), 2);
  EXPECT_TRUE(v.LayersMergeAll());
  EXPECT_EQ(v.GetLayersCount(), 1);
  EXPECT_TRUE(v.SetNavigator(nullptr, 0));
  EXPECT_FALSE(v.InOperation());
}

// Work that changes or hands over the picture, asked from a handler (here a view-change handler
// of a zoom), is refused: it fails, and the picture the running operation may hold stays. Saving
// an undo entry, which only reads it, is not. The same work is done when asked after the
// operation, and from the control's own mouse handler, which runs before the view handles the
// press and holds nothing.
TEST_F(ViewOwnershipRule, WorkOnThePictureFromHandlersWindowEventsAndOutside) {
  struct Case {
    const char* what;
    bool refused;  // from the view-change handler
    std::function<bool(TRig&)> work;
  } const cases[] = {
      {"a load through the view's component", true,
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.View->GetIO()->LoadFromStreamBMP(r.BMP);
         return !r.View->GetIO()->Aborting && r.View->GetRVBitmap()->GetWidth() == 9;
       }},
      {"a load through a caller's component", true,
       [](TRig& r) {
         r.BMP.SetPosition(0);
         r.IO->LoadFromStreamBMP(r.BMP);
         return !r.IO->Aborting && r.View->GetRVBitmap()->GetWidth() == 9;
       }},
      {"a save", true,
       [](TRig& r) {
         TMemoryStream out;
         r.View->GetIO()->SaveToStreamBMP(out);
         return !r.View->GetIO()->Aborting && out.GetSize() > 0;
       }},
      {"a processing", true,
       [](TRig& r) {
         r.Proc->Resample(5, 4, rfNone);
         return r.View->GetRVBitmap()->GetWidth() == 5;
       }},
      {"a layers stream loaded", true,
       [](TRig& r) {
         r.Layers.SetPosition(0);
         return r.View->LoadLayersFromStream(r.Layers);
       }},
      {"layer 0 removed", true, [](TRig& r) { return r.View->LayersRemove(0); }},
      {"an undo entry saved", false,
       [](TRig& r) {
         r.Proc->SetUndoLimit(5);
         const int32_t before = r.Proc->GetUndoCount();
         r.Proc->SaveUndo(rvuImage);
         return r.Proc->GetUndoCount() == before + 1;
       }},
  };
  for (const Case& c : cases) {
    {
      TRig r(file_, files_);
      TRVBitmap* picture = r.View->GetRVBitmap();
      const int32_t w = picture->GetWidth(), h = picture->GetHeight(), layers = r.View->GetLayersCount();
      int32_t runs = 0;
      bool done = false;
      r.View->FOnViewChange = [&](TRastovaView*, int32_t) {
        if (runs++ == 0) done = c.work(r);
      };
      r.View->SetZoom(300);
      r.View->FOnViewChange = nullptr;
      ASSERT_GT(runs, 0) << c.what;
      EXPECT_EQ(done, !c.refused) << c.what << " from a handler";
      if (c.refused) {
        EXPECT_EQ(r.View->GetRVBitmap(), picture) << c.what;
        EXPECT_EQ(picture->GetWidth(), w) << c.what;
        EXPECT_EQ(picture->GetHeight(), h) << c.what;
        EXPECT_EQ(r.View->GetLayersCount(), layers) << c.what;
      }
      EXPECT_TRUE(c.work(r)) << c.what << " after the operation";
    }
    TRig r(file_, files_);
    bool done = false;
    r.View->OnMouseDown = [&](platform::TControl*, platform::TMouseButton, platform::TShiftState, int, int) {
      done = c.work(r);
    };
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), r.View->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(r.View.data(), &press);
    EXPECT_TRUE(done) << c.what << " from the control's mouse handler";
  }
}

}  // namespace ownershiprule

namespace ownershiprule {

// What a refused call must leave as it was: the layers, the current one, the picture and its
// pixels, the selection and the objects.
struct TSnapshot {
  std::vector<TRVLayer*> Layers;
  int32_t Current = 0;
  TRVBitmap* Picture = nullptr;
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> Pixels;
  TRVMask* Mask = nullptr;
  bool Selected = false;
  int32_t Objects = 0;
  explicit TSnapshot(TRig& r) : Layers(r.LayerList()) {
    TRastovaVect& v = *r.View;
    Current = v.FLayersCurrent;
    Picture = v.GetRVBitmap();
    Width = Picture->GetWidth();
    Height = Picture->GetHeight();
    for (int32_t y = 0; y < Height; ++y)
      Pixels.insert(Pixels.end(), Picture->GetScanLine(y), Picture->GetScanLine(y) + Picture->GetRowLen());
    Mask = v.SelectionMask();
    Selected = v.HasSelection();
    Objects = v.ObjectsCount();
  }
  bool operator==(const TSnapshot&) const = default;
};

// Calls that change the picture, the current layer, the selection or the objects, asked from a
// handler (a view-change handler of a zoom), are refused with nothing changed; asked after the
// operation they are done.
TEST_F(ViewOwnershipRule, MutatingCallsFromAHandlerAreRefusedWithNothingChanged) {
  // Prep runs before the zoom and again before the call after it.
  const auto none = [](TRig&) {};
  const struct {
    const char* what;
    std::function<void(TRig&)> prep, call;
  } cases[] = {
      {"Clear", none, [](TRig& r) { r.View->Clear(); }},
      {"Blank", none, [](TRig& r) { r.View->Blank(); }},
      {"Assign a bitmap", none, [](TRig& r) { r.View->Assign(r.Source.get()); }},
      {"Assign a view", none,
       [](TRig& r) {
         TRastovaVect* other = Second(r);
         FillPicture(*other->GetRVBitmap(), 5, 4);
         r.View->Assign(other);
         delete other;
       }},
      {"SetCurrentLayer", none, [](TRig& r) { r.View->SetCurrentLayer(2); }},
      {"LoadSelectionFromStream", [](TRig& r) { r.View->DeSelect(); },
       [](TRig& r) {
         r.Selection.SetPosition(0);
         r.View->LoadSelectionFromStream(r.Selection, 0);
       }},
      {"RemoveAllObjects", none, [](TRig& r) { r.View->RemoveAllObjects(); }},
      {"LoadObjectsFromStream",
       [](TRig& r) {
         TRastovaVect* other = Second(r);
         r.Objects.Clear();
         other->SaveObjectsToStream(r.Objects);
         delete other;
       },
       [](TRig& r) {
         r.Objects.SetPosition(0);
         r.View->LoadObjectsFromStream(r.Objects);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRig r(file_, files_);
    std::unique_ptr<TSnapshot> before, after;
    int32_t runs = 0;
    c.prep(r);
    r.View->FOnViewChange = [&](TRastovaView*, int32_t) {
      if (runs++) return;
      before = std::make_unique<TSnapshot>(r);
      c.call(r);
      after = std::make_unique<TSnapshot>(r);
    };
    r.View->SetZoom(300);
    r.View->FOnViewChange = nullptr;
    ASSERT_TRUE(before && after) << c.what << ": the handler did not run";
    EXPECT_TRUE(*before == *after) << c.what << " from a handler changed the view";
    c.prep(r);
    const TSnapshot outside(r);
    c.call(r);
    EXPECT_FALSE(TSnapshot(r) == outside) << c.what << " after the operation changed nothing";
  }
}

// The faults the refusals close: a picture cleared under the reader that writes into it, and the
// objects removed while one of them is drawn.
TEST_F(ViewOwnershipRule, PictureAndObjectsStayWhileTheyAreReadOrDrawn) {
  {
    TRig r(file_, files_);
    r.View->WriteOnProgress([&](TRastovaView*, int32_t) { r.View->Clear(); });
    r.BMP.SetPosition(0);
    r.View->GetIO()->LoadFromStreamBMP(r.BMP);
    EXPECT_FALSE(r.View->GetIO()->Aborting.load());
    EXPECT_EQ(r.View->GetRVBitmap()->GetWidth(), 9) << "Clear from a progress handler of a load";
    EXPECT_EQ(r.View->GetRVBitmap()->GetHeight(), 7) << "Clear from a progress handler of a load";
  }
  {
    TRig r(file_, files_);
    int32_t drawn = 0;
    r.View->OnBeforeDrawObject = [&](TRastovaVect*, int32_t, platform::TBitmap*, platform::TRect, bool, bool&) {
      ++drawn;
      r.View->RemoveAllObjects();
    };
    r.View->CopyObjectsToBack(false);
    EXPECT_EQ(drawn, 2) << "RemoveAllObjects from OnBeforeDrawObject";
  }
}

}  // namespace ownershiprule

namespace ownershiprule {

// Counts the deferred deletes an object receives.
struct TDeleteCount : QObject {
  int32_t Deletes = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::DeferredDelete) ++Deletes;
    return false;
  }
};

// A handler asks for the view to go later and then runs a modal dialog: the dialog's event loop
// hands the delete to the view once, which keeps it until the operation has returned, instead of
// posting it again to the same loop over and over.
TEST_F(ViewOwnershipRule, ADeleteAskedBeforeAModalDialogWaitsForTheOperationWithoutSpinning) {
  TRig r(file_, files_);
  TDeleteCount count;
  r.View->installEventFilter(&count);
  int32_t dialogs = 0;
  r.View->FOnViewChange = [&](TRastovaView*, int32_t) {
    if (dialogs++) return;
    r.View->deleteLater();
    QDialog d(&r.Window);
    // The dialog closes after a while; what is counted is how often the delete came meanwhile.
    QTimer::singleShot(100, &d, &QDialog::reject);
    d.exec();
  };
  r.View->SetZoom(300);
  ASSERT_EQ(dialogs, 1);
  EXPECT_FALSE(r.View.isNull()) << "the view was freed inside the operation";
  EXPECT_LE(count.Deletes, 1) << "the delete was posted again to the dialog's loop " << count.Deletes << " times";
  RunLater();
  EXPECT_TRUE(r.View.isNull()) << "the view was not freed after the operation";
}

}  // namespace ownershiprule
