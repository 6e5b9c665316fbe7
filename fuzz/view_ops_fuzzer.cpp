// The image view's API as a program: each input is read as a sequence of calls on one vector
// layer (an image view with objects over its image), with a navigator view, a second layer that
// objects are copied to and assigned from, and the view's transition engine. After every call
// the invariants that callers rely on are checked:
//   - the view has layers and its current layer is one of them (-1 never stays), and the view's
//     picture is that layer's;
//   - an attached navigator shows a picture that a live layer holds;
//   - a paint allocates no block larger than the visible area and the layers' pictures justify,
//     and leaves every layer picture within the sizes the layers had before, but a magnifier's,
//     whose picture the paint makes anew at its display size, up to the visible area;
//   - the object store is consistent: drawing order, selection and shared picture slots name
//     live records and slots, every slot's count of users is right and its alpha plane has the
//     picture's size;
//   - a running transition has its frames and row tables at the size it started with;
//   - a merge of the layers either leaves one layer or fails leaving every layer as it was;
//   - the ownership rule: a handler of the view-change events, the bitmap-change handlers, the
//     paint, the resize, the progress and finish of the view's own I/O and processing components
//     and of a caller's I/O component, and the transition's steps and stop, armed at any of its
//     events while the layers are merged, cleared, removed, made current, added, baked, saved or
//     loaded, a picture is loaded, saved or processed (resampled, rotated, reduced, filled, cropped,
//     resized, cleared, undone), a transition runs, or the view zooms, scrolls or
//     paints, runs inside an operation of the view (so a free there would stop the process with
//     the rule), has its layer and navigator changes and its loads and processing of the picture
//     refused with nothing changed, as are its zooms, scrolls and a transition's start, step and
//     stop, may paint, and frees the view
//     with deleteLater, which takes it only once the operation has returned (the sanitizer
//     reports any access to freed memory); a load it asks to stop fails;
//   - what an operation works on is its own while it runs: a handler that reallocates a picture it
//     holds through any pointer the view or a component hands out, or changes what a component is
//     attached to, is refused with nothing changed; a handler that throws has its exception
//     contained (it fails the work that runs it, or reaches the program's handler of such
//     exceptions); the handlers of asynchronous loads and saves run on the main thread while the
//     worker is held between its steps, and act there as any handler does, while the component's
//     attachments are refused until the worker is done;
//   - a platform bitmap several pictures hold (a picture control that an I/O and a processing
//     component of the caller's are attached to, in either order; the view's bitmap and the
//     control's after a picture was drawn into them): a handler of either component's work that
//     moves the bitmap's memory, or starts the other's work into it, is refused with nothing
//     changed, and a change made outside every work reaches each picture that holds the bitmap;
//   - no event loop runs while an operation is open: a dialog asked from a handler (the
//     save-parameters previews of either component, the memo editor's font and colour dialogs,
//     the palette picker), after the handler asked for the view's delete or a queued free of the
//     caller's component, is refused or queued until the operation has returned; the previews
//     and the memo's dialogs asked at the top level, with every handler armed, run (and are
//     answered at once), and a delete asked before them frees the view while they are open
//     without anything freed being touched afterwards.
// Pictures stay small (at most 200 x 200 pixels) so that one input runs in milliseconds; values
// the callers may pass unchecked (positions, deltas, display sizes, zooms) also take extremes.
#include <sanitizer/allocator_interface.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <stdexcept>
#include <vector>

#include "common/Handler.h"
#include "common/MainThreadQueue.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/GraphicsError.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVOperationScope.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/RastovaProcColor.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/RastovaPaletteDialog.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/core/RVViewHandlers.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/previews/IOPreviews.h"
#include "rastova/view/text/RVTextControl.h"
#include "rastova/view/transitions/RVTransitionEffects.h"
#include "rastova/view/vector/RastovaVect.h"

namespace {

using rv::TRastovaVect;
using rv::TRastovaView;
using rv::TRVBitmap;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "view_ops_fuzzer: invariant broken: %s\n", what);
  std::abort();
}
void Require(bool holds, const char* what) {
  if (!holds) Broken(what);
}

// ---------------------------------------------------------------- the largest block of a paint

// The allocation hooks note the largest block asked for while a paint runs.
bool gWatchAllocations = false;
size_t gLargestBlock = 0;
void MallocHook(const volatile void*, size_t size) {
  if (gWatchAllocations && size > gLargestBlock) gLargestBlock = size;
}
void FreeHook(const volatile void*) {}

// ---------------------------------------------------------------- dialogs and event loops

// Whether the dialogs that show are confirmed (OK) or cancelled.
bool gConfirmDialogs = false;

// Answers every dialog once its own event loop runs; a dialog shown while an operation is open
// stops the program.
class TDialogAnswerer : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    auto* dialog = qobject_cast<QDialog*>(o);
    if (e->type() != QEvent::Show || !dialog) return false;
    Require(!rv::OperationOpen(), "a dialog was shown inside an operation");
    QTimer::singleShot(0, dialog, [dialog] {
      if (auto* form = dynamic_cast<rv::TfIOPreviews*>(dialog))
        (gConfirmDialogs ? form->Button1 : form->Button2)->click();
      else if (gConfirmDialogs)
        dialog->accept();
      else
        dialog->reject();
    });
    return false;
  }
};

// An event loop that wakes or waits while an operation is open stops the program.
void WatchEventLoops() {
  QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
  Require(d != nullptr, "no event dispatcher");
  const auto check = [] { Require(!rv::OperationOpen(), "an event loop ran inside an operation"); };
  QObject::connect(d, &QAbstractEventDispatcher::awake, check);
  QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, check);
}

// A key pressed on a widget, as the window system delivers it.
void PressKey(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers);
  QCoreApplication::sendEvent(w, &press);
}

// ---------------------------------------------------------------- reading the program

// The input as the arguments of the calls: bytes, small counts and indexes, coordinates that
// are mostly near the pictures but sometimes the extremes of their type.
class TProgram {
 public:
  TProgram(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Done() const { return p_ >= end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
  bool Bool() { return Byte() & 1; }
  // The choice of a call among n of a group (0 .. n - 1), printed when VIEW_OPS_TRACE is set.
  int32_t Call(const char* group, int32_t n) {
    const int32_t c = Below(n);
    static const bool trace = std::getenv("VIEW_OPS_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "call: %s %d\n", group, c);
    return c;
  }
  // 0 .. n - 1.
  int32_t Below(int32_t n) { return n > 0 ? int32_t(Byte() % uint32_t(n)) : 0; }
  // -1 .. n: the indexes of a list of n entries and one past each end.
  int32_t Index(int32_t n) { return Below(n + 2) - 1; }
  // A picture side: 1 .. 200.
  int32_t Side() { return 1 + Below(200); }
  int32_t Coord() {
    static constexpr int32_t kExtremes[16] = {std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max(),
                                              std::numeric_limits<int32_t>::min() + 1,
                                              std::numeric_limits<int32_t>::max() - 1,
                                              1 << 30,
                                              -(1 << 30),
                                              1 << 24,
                                              -(1 << 24),
                                              65536,
                                              -65536,
                                              1000000,
                                              -1000000,
                                              0xFFFFF,
                                              4096,
                                              -1,
                                              0};
    const uint8_t b = Byte();
    return b < 240 ? int32_t(b) - 20 : kExtremes[b - 240];
  }
  double Zoom() {
    static constexpr double kZooms[16] = {100, 50, 200,  1,   0.5, 0.01, 1600, 12345,
                                          0,   -5, 33.3, 400, 25,  75,   3200, 1e-9};
    const uint8_t b = Byte();
    if (b == 254) return std::numeric_limits<double>::quiet_NaN();
    if (b == 255) return std::numeric_limits<double>::infinity();
    return b < 16 ? kZooms[b] : double(b) * 2.5;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// ---------------------------------------------------------------- the views under test

constexpr int32_t kMaxLayers = 8;
constexpr int32_t kMaxObjects = 48;

// Fills a picture of the given size with a pattern (and, when asked, an alpha plane of
// stripes), in one of the formats the view shows.
void MakePicture(TRVBitmap& b, int32_t w, int32_t h, uint8_t format, bool alpha) {
  static constexpr rv::TRVPixelFormat kFormats[4] = {rv::rv24RGB, rv::rv8g, rv::rv1g, rv::rv32RGB};
  if (!b.Allocate(w, h, kFormats[format % 4])) return;
  const int32_t rowLen = b.GetRowLen();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanLine(y);
    for (int32_t x = 0; x < rowLen; ++x) row[x] = uint8_t(x * 7 + y * 13);
  }
  if (!alpha) return;
  TRVBitmap* a = b.AlphaBitmap();
  if (!a) return;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = a->GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) row[x] = ((x / 4 + y / 4) & 1) ? 255 : 0;
  }
}

// ---------------------------------------------------------------- work held between its steps

// A format of the fuzzer's own ("ZZF": the three letters, a width and a height) whose reader and
// writer work in steps and, after each step's progress report, wait until the main thread lets
// them go on: the main thread runs the handlers of the work meanwhile. Each wait is bounded, so
// that a main thread that stops handing the steps over only slows the work down.
constexpr int32_t kSteppedType = 121;
class TStepGate {
 public:
  // The worker: a step done, waits to go on.
  void Wait() {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return allowed_ > 0 || open_; });
    if (allowed_ > 0) --allowed_;
    waiting_ = false;
  }
  void Done() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  // The main thread: until the worker waits for a step not yet allowed, or is done (bounded), then
  // whether it waits. A wait already allowed is over, though the worker may not have left it yet.
  bool AwaitStep() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(2), [&] { return Held() || done_; });
    return Held();
  }
  // The main thread: runs `check` while the worker is held in its wait, which it cannot leave
  // meanwhile (its wait is bounded: after a slow handler it may have gone on already, and then the
  // check is not run).
  template <class F>
  void WhileHeld(F&& check) {
    std::lock_guard lock(mutex_);
    if (Held()) check();
  }
  void Allow() {
    std::lock_guard lock(mutex_);
    ++allowed_;
    changed_.notify_all();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    allowed_ = 0;
    waiting_ = done_ = open_ = false;
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  bool Held() const { return waiting_ && allowed_ == 0; }
  std::mutex mutex_;
  std::condition_variable changed_;
  int32_t allowed_ = 0;
  bool waiting_ = false, done_ = false, open_ = false;
};
TStepGate gGate;

void SteppedRead(rv::TStream& stream, TRVBitmap& bitmap, rv::TIOParamsVals&, bool,
                 rv::TRVProgressRec& progress) {
  struct TDone {
    ~TDone() { gGate.Done(); }
  } const done;
  uint8_t h[5];
  if (stream.Read(h, 5) != 5) {
    progress.Fail(rv::TRVLoadEnd::CutShort);
    return;
  }
  const int32_t w = 1 + h[3] % 64, ht = 1 + h[4] % 64;
  if (!bitmap.Allocate(w, ht, rv::rv24RGB)) {
    progress.SetAborting();
    return;
  }
  for (int32_t step = 0; step < 4 && !progress.IsAborting(); ++step) {
    progress.Report(step * 25);
    gGate.Wait();
    for (int32_t y = step * ht / 4; y < (step + 1) * ht / 4; ++y) {
      uint8_t* row = bitmap.GetScanLine(y);
      for (int32_t x = 0; x < w * 3; ++x) row[x] = uint8_t(x + y * 3 + step);
    }
  }
}

void SteppedWrite(rv::TStream& stream, TRVBitmap& bitmap, rv::TIOParamsVals&, rv::TRVProgressRec& progress) {
  struct TDone {
    ~TDone() { gGate.Done(); }
  } const done;
  const uint8_t h[5] = {'Z', 'Z', 'F', uint8_t(bitmap.GetWidth()), uint8_t(bitmap.GetHeight())};
  for (int32_t step = 0; step < 3 && !progress.IsAborting(); ++step) {
    progress.Report(step * 33);
    gGate.Wait();
  }
  stream.WriteBuffer(h, 5);
}

bool SteppedTest(rv::TStream& stream, int32_t) {
  char b[3] = {};
  const int64_t at = stream.GetPosition();
  const bool ok = stream.Read(b, 3) == 3 && b[0] == 'Z' && b[1] == 'Z' && b[2] == 'F';
  stream.SetPosition(at);
  return ok;
}

void RegisterSteppedFormat() {
  auto row = std::make_unique<rv::TRVFileFormatInfo>();
  row->FileType = kSteppedType;
  row->Description = "Fuzzer's stepped format";
  row->Extensions = "ZZF";
  row->ReadRoutine = SteppedRead;
  row->WriteRoutine = SteppedWrite;
  row->TestRoutine = SteppedTest;
  rv::RegisterFileFormat(std::move(row));
}

// What a transition's events do when they fire.
enum TEventAction : uint8_t { eaNothing, eaStop, eaClear, eaResize, eaRemoveLayer, eaCount };

// What an armed handler does at the event it waits for, and the kinds of handler that may act.
enum THandlerAction : uint8_t {
  haFreeLater,
  haFreeComponentLater,
  haRemoveCurrent,
  haRemoveLayer0,
  haClear,
  haMerge,
  haStop,
  haNavigator,
  haStartAnother,
  haDialog,
  haReallocate,
  haAttach,
  haThrow,
  haReadPixels,
  haUndoLists,
  haEndWork,
  haCount
};
enum THandlerKind : uint8_t {
  hkViewChange,
  hkBitmapChange,
  hkPaint,
  hkResize,
  hkProgress,
  hkTransition,
  hkListed,  // any handler of the library's list (RVViewHandlers.h)
  hkCount
};
struct THandlerArm {
  bool Armed = false;
  THandlerAction Action = haFreeLater;
  uint8_t Kinds = 0;      // bit n: kind n acts
  int32_t Countdown = 0;  // events to let pass first
  uint8_t Another = 0;    // which operation haStartAnother starts
};

struct TLayerState;
std::vector<TLayerState> LayerStates(TRastovaView& v);

// ---------------------------------------------------------------- one bitmap, several pictures

// A picture control (the UI library's image control) an I/O and a processing component of the
// caller's are attached to, in the order the program chooses: both wrap its one bitmap. A handler
// of either component's work, armed at one of its events, moves the bitmap's memory through its own
// calls or starts the other component's work into it; every such change is refused with nothing
// changed, whichever component was attached last; a handler that throws fails the work alone.
class TPictureControl : public rv::TRVIOImage, public rv::IRVProcPicture {
 public:
  platform::TBitmap* PictureBitmap() override { return &Bitmap; }
  void MarkModified() override {}
  void SetModified() override {}
  void FreeNotification(rv::TRastovaProc*) override {}
  platform::TBitmap Bitmap{40, 30, platform::pf24bit};
};

struct TSharedControl {
  TPictureControl Control;
  std::unique_ptr<rv::TRastovaIO> IO;
  std::unique_ptr<rv::TRastovaProc> Proc;
  // The armed handler: the event it acts at (counting both components' events) and what it does.
  int32_t ArmAt = -1;
  int32_t Events = 0;
  uint8_t Action = 0;
  bool Acting = false;
  rv::TMemoryStream* BMP = nullptr;

  explicit TSharedControl(rv::TMemoryStream& bmp) : BMP(&bmp) {}
  ~TSharedControl() { Detach(); }
  void Detach() {
    if (IO) IO->ImageRemoved();
    if (Proc) Proc->HandleNotification(&Control, rv::TOperation::opRemove);
    IO.reset();
    Proc.reset();
  }
  void Attach(bool ioFirst) {
    Detach();
    IO = std::make_unique<rv::TRastovaIO>();
    Proc = std::make_unique<rv::TRastovaProc>(nullptr);
    if (ioFirst) {
      IO->SetAttachedImage(&Control);
      Proc->SetAttachedTImage(&Control);
    } else {
      Proc->SetAttachedTImage(&Control);
      IO->SetAttachedImage(&Control);
    }
    IO->OnProgress = [this](auto&&...) { Fired(); };
    IO->OnFinishWork = [this](auto&&...) { Fired(); };
    Proc->OnProgress = [this](auto&&...) { Fired(); };
    Proc->OnFinishWork = [this](auto&&...) { Fired(); };
  }
  // Both pictures that wrap the bitmap read the memory it has. The bitmap stays as small as the
  // program's calls make it (sizes up to 120, a turn of a picture within 400 x 400): the work of an
  // input is bounded.
  void Check() {
    platform::TBitmap& b = Control.Bitmap;
    Require(b.Width() <= 600 && b.Height() <= 600, "the control's picture grew past what the program's calls make");
    for (TRVBitmap* p : {IO ? IO->GetAttachedRVBitmap() : nullptr, Proc ? Proc->GetBitmap() : nullptr}) {
      if (!p || p->GetLocation() != rv::rvTBitmap) continue;
      Require(p->GetWidth() == b.Width() && p->GetHeight() == b.Height(),
              "a picture that wraps the control's bitmap missed a change of it");
      if (!b.Empty()) Require(p->GetScanLine(0) == b.ScanLine(0), "a picture reads rows its bitmap let go");
    }
  }
  void Fired() {
    if (Acting || ++Events != ArmAt) return;
    Acting = true;
    struct TDone {
      bool& Flag;
      ~TDone() { Flag = false; }
    } const done{Acting};
    if (Action % 6 == 5) throw std::runtime_error("view_ops: a handler of the shared bitmap's work threw");
    platform::TBitmap& b = Control.Bitmap;
    const int32_t w = b.Width(), h = b.Height();
    const platform::TPixelFormat format = b.PixelFormat();
    const uint8_t* rows = b.Empty() ? nullptr : b.ScanLine(0);
    bool refused = false;
    try {
      switch (Action % 6) {
        case 0:
          b.SetSize(w + 300, h + 1);
          break;
        case 1:
          b.SetPixelFormat(format == platform::pf8bit ? platform::pf32bit : platform::pf8bit);
          break;
        case 2:
          b.Assign(platform::TBitmap(w + 2, 2, platform::pf32bit));
          break;
        case 3:  // the other component's work into the bitmap (the one that works is the caller)
          if (Proc) Proc->Resample(w + 3, h + 2, rv::rfNone);
          break;
        default:
          if (IO) {
            BMP->SetPosition(0);
            IO->LoadFromStreamBMP(*BMP);
          }
      }
    } catch (const rv::ERVPictureHeld&) {
      refused = true;
    }
    Require(b.Width() == w && b.Height() == h && b.PixelFormat() == format &&
                (b.Empty() ? nullptr : b.ScanLine(0)) == rows,
            "a handler changed the memory of a bitmap the work holds through another picture");
    if (Action % 6 < 3) Require(refused, "a change of a bitmap the work holds was not refused");
  }
};

struct TRig {
  // Pictures the caller shows in layers or pans over: they outlive the views.
  std::array<std::unique_ptr<TRVBitmap>, 3> Pictures;
  QWidget Window;
  QPointer<TRastovaVect> View;
  QPointer<TRastovaView> Navigator;
  TRastovaVect* Other;  // a child of Window, like the view
  uint32_t Clock = 1000;
  TEventAction StepAction = eaNothing;
  TEventAction StopAction = eaNothing;
  bool InEvent = false;
  bool Ended = false;  // the program's later calls are not run
  // The handler armed for the next call; how many times it acted.
  THandlerArm Arm;
  int32_t HandlerActs = 0;
  // A handler asked for the view to go with deleteLater.
  bool FreeAsked = false;
  // A component of the caller's attached to the view, and the pictures its loads read.
  std::unique_ptr<rv::TRastovaIO> IO;
  rv::TMemoryStream BMP, PSD;
  // The destination of a processing's ResampleTo, held while that work runs (ResamplingTo).
  TRVBitmap Destination;
  bool ResamplingTo = false;
  // A processing component of the caller's attached to the view, and the work opened by
  // BeginImageProcessing of it or of the view's own component, left open across later calls.
  std::unique_ptr<rv::TRastovaProc> Proc;
  struct TOpenWork {
    rv::TRastovaProc* Proc = nullptr;
    TRVBitmap* Work = nullptr;
    rv::TRVMask* Mask = nullptr;
  } Open;
  // A picture control an I/O and a processing component of the caller's share (SharedBitmapCall).
  std::unique_ptr<TSharedControl> Shared;

  TRig() {
    for (auto& p : Pictures) {
      p = std::make_unique<TRVBitmap>();
      MakePicture(*p, 16, 12, 0, false);
    }
    Window.resize(400, 400);
    View = new TRastovaVect(&Window);
    View->resize(120, 90);
    MakePicture(*View->GetRVBitmap(), 64, 48, 0, false);
    View->GetProc()->UndoLocation = rv::rvInMemory;
    View->Update();
    // A view without a parent would start at the size of a top-level window (and a surface of
    // that size); as a child it starts small.
    Other = new TRastovaVect(&Window);
    rv::TRVTransitionEffects* engine = View->EnsureTransition();
    engine->TickCount = [this] { return Clock; };
    View->WriteOnTransitionStep([this](TRastovaView*, int32_t) {
      Act(StepAction);
      Handle(hkTransition);
    });
    View->WriteOnTransitionStop([this](TRastovaView*) {
      Act(StopAction);
      Handle(hkTransition);
    });
    View->FOnViewChange = [this](auto&&...) { Handle(hkViewChange); };
    View->FOnViewChanging = [this](auto&&...) { Handle(hkViewChange); };
    View->FOnZoomIn = [this](auto&&...) { Handle(hkViewChange); };
    View->FOnZoomOut = [this](auto&&...) { Handle(hkViewChange); };
    static_cast<rv::TRVIOView*>(View.data())->AddBitmapChangeHandler([this](bool destroying) {
      if (!destroying) Handle(hkBitmapChange);
    });
    View->FOnPaint = [this](auto&&...) { Handle(hkPaint); };
    View->FOnDrawBackBuffer = [this](auto&&...) { Handle(hkPaint); };
    View->OnResize = [this](auto&&...) { Handle(hkResize); };
    // The view's own components (made here, so that every change of the picture reaches them)
    // and a caller's component.
    View->GetIO();
    View->WriteOnProgress([this](auto&&...) { Handle(hkProgress); });
    View->WriteOnFinishWork([this](auto&&...) { Handle(hkProgress); });
    IO = std::make_unique<rv::TRastovaIO>();
    IO->SetAttachedView(View.data());
    IO->OnProgress = [this](auto&&...) { Handle(hkProgress); };
    rv::TRastovaIO writer;
    MakePicture(*writer.GetAttachedRVBitmap(), 30, 20, 0, false);
    writer.SaveToStreamBMP(BMP);
    writer.SaveToStreamPSD(PSD);
    // Every handler of the library's list, on the view and its parts and on both components.
    rv::ArmEveryHandler({View.data(), View.data(), View->MemoEdit.get(), engine, View->GetIO(), View->GetProc()},
                        [this](const char*) { Handle(hkListed); });
    rv::ArmEveryHandler({nullptr, nullptr, nullptr, nullptr, IO.get(), nullptr},
                        [this](const char*) { Handle(hkListed); });
    Proc = std::make_unique<rv::TRastovaProc>();
    Proc->SetAttachedRastova(View.data());
    Proc->UndoLocation = rv::rvInMemory;
    rv::ArmEveryHandler({nullptr, nullptr, nullptr, nullptr, nullptr, Proc.get()},
                        [this](const char*) { Handle(hkListed); });
  }
  ~TRig();
  TRig(const TRig&) = delete;
  TRig& operator=(const TRig&) = delete;

  // An event handler's call back into the view (not nested: an event of an event does nothing).
  void Act(TEventAction a) {
    if (InEvent || !View) return;
    InEvent = true;
    switch (a) {
      case eaStop:
        View->Transition()->Stop();
        break;
      case eaClear:
        View->Clear();
        break;
      case eaResize:
        View->resize(View->width() / 2 + 1, View->height() + 7);
        break;
      case eaRemoveLayer:
        View->LayersRemove(View->FLayersCurrent);
        break;
      default:
        break;
    }
    InEvent = false;
  }

  // An event of a handler of the kind: the armed handler acts once its countdown has run out (not
  // in an event of an event). Whatever it does, it runs inside an operation of the view.
  // Scope: the view whose handler runs (the navigator's own, which paints on its own when it is
  // not attached); the vector layer by default.
  void Handle(THandlerKind kind, TRastovaView* scope = nullptr) {
    Require(QThread::currentThread() == Window.thread(), "a handler runs off the main thread");
    if (InEvent || !View) return;
    Require((scope ? scope : View.data())->InOperation(),
            "a handler runs outside an operation: a free there would not be stopped");
    if (!Arm.Armed || !(Arm.Kinds & (1u << kind))) return;
    if (Arm.Countdown-- > 0) return;
    Arm.Armed = false;
    ++HandlerActs;
    struct TInEvent {
      bool& Flag;
      explicit TInEvent(bool& flag) : Flag(flag) { Flag = true; }
      ~TInEvent() { Flag = false; }
    } const inEvent(InEvent);
    HandlerAct(*View, Arm.Action);
  }

  void HandlerAct(TRastovaVect& v, THandlerAction action);
  void StartAnother(TRastovaVect& v);
  void AskDialog(TRastovaVect& v);
  void Reallocate(TRastovaVect& v);
  void ReadPixels(TRastovaVect& v);
  void ChangeAttachments(TRastovaVect& v);
  void ChangeUndoLists();
  void EndFromAHandler(TRastovaVect& v);
};

// ---------------------------------------------------------------- invariants

bool LayerHolds(TRastovaView& v, TRVBitmap* b) {
  for (int32_t i = 0; i < v.GetLayersCount(); ++i)
    if (v.GetLayer(i)->Bitmap == b) return true;
  return false;
}

void CheckLayers(TRastovaView& v) {
  Require(v.GetLayersCount() > 0, "a view without layers");
  Require(v.FLayersCurrent >= 0 && v.FLayersCurrent < v.GetLayersCount(), "current layer out of the list");
  Require(v.GetCurrentLayer() != nullptr, "no current layer");
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) Require(v.GetLayer(i)->Bitmap, "a layer without picture");
  Require(v.GetRVBitmap() == v.GetCurrentLayer()->Bitmap, "the view's picture is not its current layer's");
}

void CheckNavigator(TRig& rig) {
  TRastovaView* n = rig.Navigator.data();
  if (!n) return;
  CheckLayers(*n);
  if (!n->FIsNavigator) return;
  TRVBitmap* shown = n->GetRVBitmap();
  const bool ownLayer = n->GetCurrentLayer()->OwnsBitmap;
  Require(ownLayer || (rig.View && LayerHolds(*rig.View, shown)),
          "the navigator shows a picture no live layer holds");
}

void CheckObjects(TRastovaVect& v) {
  const int32_t count = v.ObjectsCount();
  Require(v.ObjectOrderCount() == count, "drawing order and store differ in size");
  std::vector<int32_t> users(size_t(v.SharedBitmapsCount()), 0);
  auto countUser = [&](const rv::TRVVObjRecord& o) {
    if (o.BitmapIdx == -1) return;
    Require(o.BitmapIdx >= 0 && o.BitmapIdx < v.SharedBitmapsCount(), "a picture slot out of the table");
    Require(v.SharedBitmaps[size_t(o.BitmapIdx)].Bitmap != nullptr, "an object on a free picture slot");
    ++users[size_t(o.BitmapIdx)];
  };
  for (int32_t h : v.ObjectOrder) Require(h >= 0 && h < count, "drawing order names no record");
  for (const rv::TRVVObjRecord& o : v.Objects) countUser(o);
  countUser(v.NewObjectTemplate);
  for (int32_t h : v.SelObjects) Require(h >= 0 && h < count, "selection names no record");
  for (size_t i = 0; i < users.size(); ++i) {
    const rv::TRVVSharedBitmap& s = v.SharedBitmaps[i];
    if (!s.Bitmap) continue;
    Require(s.RefCount == users[i], "a picture slot's count of users is wrong");
    if (TRVBitmap* a = s.Bitmap->HasAlphaBitmap() ? s.Bitmap->AlphaBitmap() : nullptr)
      Require(a->GetWidth() == s.Bitmap->GetWidth() && a->GetHeight() == s.Bitmap->GetHeight(),
              "an alpha plane of another size than its picture");
  }
}

void CheckTransition(TRastovaView& v) {
  rv::TRVTransitionEffects* t = v.Transition();
  if (!t || !t->FRunning) return;
  Require(t->FFrameBitmap->Width() == t->FWidth && t->FFrameBitmap->Height() == t->FHeight,
          "a running transition's frame changed size");
  if (t->FTransition != 213)
    Require(int32_t(t->FSourceRows.size()) == t->FHeight && int32_t(t->FFrameRows.size()) == t->FHeight,
            "a running transition without its row tables");
}

void CheckAll(TRig& rig) {
  if (rig.View) {
    CheckLayers(*rig.View);
    CheckObjects(*rig.View);
    CheckTransition(*rig.View);
  }
  CheckNavigator(rig);
  CheckLayers(*rig.Other);
  CheckObjects(*rig.Other);
}

// ---------------------------------------------------------------- painting

int64_t Area(TRVBitmap* b) { return b ? int64_t(b->GetWidth()) * b->GetHeight() : 0; }

// Paints the view (and the navigator), watching the largest block allocated and the layers'
// picture sizes: a paint draws what is visible and may bring layers to the size of the largest
// (automatic layer size), nothing more; a magnifier layer's picture, which every paint fills
// anew, takes the layer's display size, scaled down to the drawing's pixels where larger.
void PaintWatched(TRastovaView& v) {
  int32_t maxW = 1, maxH = 1;
  std::vector<int64_t> before;
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
    TRVBitmap* b = v.GetLayer(i)->Bitmap;
    maxW = std::max(maxW, b->GetWidth());
    maxH = std::max(maxH, b->GetHeight());
    before.push_back(Area(b));
  }
  const int64_t shown = std::max<int64_t>(1, int64_t(v.width()) * v.height());
  // Four bytes a pixel, with room for a few copies at twice the size (rotation, filtering) and
  // the platform's own buffers.
  const int64_t limit = 16 * 4 * std::max<int64_t>(shown, int64_t(maxW) * maxH) + (4 << 20);
  gLargestBlock = 0;
  gWatchAllocations = true;
  v.Invalidate();
  v.PaintPendingNow();
  gWatchAllocations = false;
  if (int64_t(gLargestBlock) > limit) {
    std::fprintf(stderr, "paint allocated %zu bytes at once (view %dx%d, layers up to %dx%d)\n",
                 gLargestBlock, v.width(), v.height(), maxW, maxH);
    Broken("a paint allocated more than the visible area and the layers justify");
  }
  for (int32_t i = 0; i < v.GetLayersCount() && size_t(i) < before.size(); ++i) {
    const rv::TRVLayer& l = *v.GetLayer(i);
    const bool magnifier = i > 0 && l.MagnifierEnabled && l.MagnifierRate >= 1.0;
    const int64_t grown = std::max<int64_t>(before[size_t(i)], int64_t(maxW) * maxH);
    Require(Area(l.Bitmap) <= (magnifier ? std::max(grown, shown) : grown), "a paint grew a layer's picture");
  }
}

// ---------------------------------------------------------------- the calls

// What a merge that fails must leave as it was of each layer: its picture (the object, its size
// and a hash of its rows and alpha plane) and its place.
struct TLayerState {
  const TRVBitmap* Picture;
  int32_t Width, Height, PosX, PosY, DisplayWidth, DisplayHeight;
  uint64_t Hash;
  bool operator==(const TLayerState&) const = default;
};

uint64_t RowsHash(TRVBitmap& b, uint64_t h) {
  const int64_t bytes = (int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.GetScanLine(y);
    for (int64_t x = 0; x < bytes; ++x) h = (h ^ row[x]) * 1099511628211u;
  }
  return h;
}

std::vector<TLayerState> LayerStates(TRastovaView& v) {
  std::vector<TLayerState> states;
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
    const rv::TRVLayer& l = *v.GetLayer(i);
    TRVBitmap& b = *l.Bitmap;
    uint64_t hash = RowsHash(b, 14695981039346656037u);
    if (b.HasAlphaBitmap()) hash = RowsHash(*b.AlphaBitmap(), hash);
    states.push_back({&b, b.GetWidth(), b.GetHeight(), l.PosX, l.PosY, l.DisplayWidth, l.DisplayHeight, hash});
  }
  return states;
}

// What an armed handler does (see THandlerAction).
void TRig::HandlerAct(TRastovaVect& v, THandlerAction action) {
  // The handling of a window event alone (the control's own handlers outside every other
  // operation) lets the view change: there the changes that must be refused elsewhere are not
  // asked for (they would be made).
  const bool changes = action == haRemoveCurrent || action == haRemoveLayer0 || action == haClear ||
                       action == haMerge || action == haNavigator || action == haStartAnother ||
                       action == haReallocate || action == haAttach || action == haEndWork;
  if (changes && !v.ChangesRefused()) return;
  const std::vector<TLayerState> before = LayerStates(v);
  const int32_t current = v.FLayersCurrent;
  auto refused = [&](bool answer) {
    Require(!answer, "a layer change inside an operation was not refused");
    Require(LayerStates(v) == before && v.FLayersCurrent == current,
            "a refused layer change changed the layers");
  };
  switch (action) {
    case haFreeLater:
      v.deleteLater();
      FreeAsked = true;
      break;
    case haFreeComponentLater:
      QMetaObject::invokeMethod(
          &Window, [this] { IO.reset(); }, Qt::QueuedConnection);
      break;
    case haRemoveCurrent:
      refused(v.LayersRemove(v.FLayersCurrent));
      break;
    case haRemoveLayer0:
      refused(v.LayersRemove(0));
      break;
    case haClear:
      refused(v.LayersClear());
      break;
    case haMerge:
      refused(v.LayersMergeAll());
      break;
    case haStop:
      if (IO) IO->Aborting = true;
      v.GetIO()->Aborting = true;
      break;
    case haNavigator:
      Require(!v.SetNavigator(nullptr, 0), "a change of the navigator inside an operation was not refused");
      break;
    case haDialog:
      AskDialog(v);
      break;
    case haReallocate:
      Reallocate(v);
      break;
    case haAttach:
      ChangeAttachments(v);
      break;
    case haThrow:
      throw std::runtime_error("view_ops: a handler threw");
    case haReadPixels:
      ReadPixels(v);
      break;
    case haUndoLists:
      ChangeUndoLists();
      break;
    case haEndWork:
      EndFromAHandler(v);
      break;
    default:
      StartAnother(v);
  }
}

// A pixel of every layer read and the rows let go, from a handler: no change (a picture in a
// temporary file keeps the rows its operation has mapped).
void TRig::ReadPixels(TRastovaVect& v) {
  const std::vector<TLayerState> before = LayerStates(v);
  for (int32_t i = 0; i < v.GetLayersCount(); ++i) {
    TRVBitmap& b = *v.GetLayer(i)->Bitmap;
    if (b.GetWidth() > 0 && b.GetHeight() > 0) (void)b.GetPixels(b.GetWidth() / 2, b.GetHeight() - 1);
    b.ReleaseFileRows();
  }
  Require(LayerStates(v) == before, "a handler's read changed a picture");
}

// A picture the operation works on reallocated through one of the pointers the view and its
// components hand out: refused with the rule and nothing changed wherever the view refuses changes
// (the handling of a window event alone lets the control's own handlers change it).
void TRig::Reallocate(TRastovaVect& v) {
  const bool mustRefuse = v.ChangesRefused();
  const std::vector<TLayerState> before = LayerStates(v);
  const auto grow = [](TRVBitmap* b, rv::TRVPixelFormat format) {
    if (b) b->Allocate(b->GetWidth() + 1, b->GetHeight() + 1, format);
  };
  bool refused = false;
  // The calls of a platform bitmap: on the one GetBitmap hands out (the view's picture), and on a
  // running transition's frame, which stays fixed while the transition runs.
  platform::TBitmap* const shown = v.GetBitmap();
  rv::TRVTransitionEffects* const transition = v.Transition();
  const bool running = transition && transition->FRunning;
  try {
    switch (Arm.Another % 11) {
      case 0:
        grow(v.GetRVBitmap(), rv::rv24RGB);
        break;
      case 1:
        grow(v.GetLayer(Arm.Another / 6 % v.GetLayersCount())->Bitmap, rv::rv24RGB);
        break;
      case 2:
        grow(v.GetAlphaChannel(), rv::rv8g);
        break;
      case 3:
        v.LayersDrawTo(v.GetRVBitmap());
        break;
      case 4:
        grow(v.GetProc()->GetBitmap(), rv::rv24RGB);
        break;
      case 5:
        if (!shown) return;
        shown->SetSize(shown->Width() + 600, 3);
        break;
      case 6:
        if (!shown) return;
        shown->SetPixelFormat(shown->PixelFormat() == platform::pf8bit ? platform::pf32bit : platform::pf8bit);
        break;
      case 7:
        if (!shown) return;
        shown->Assign(platform::TBitmap(shown->Width() + 3, 2, platform::pf32bit));
        break;
      case 8:
        // The destination is the resample's only while it runs.
        if (!ResamplingTo) return;
        Destination.Allocate(1, 1, rv::rv24RGB);
        break;
      case 9: {
        if (!running) return;
        bool fixed = false;
        try {
          transition->FFrameBitmap->SetSize(1, 1);
        } catch (const platform::EInvalidGraphicOperation&) {
          fixed = true;
        }
        Require(fixed, "the frame of a running transition was reallocated");
        return;
      }
      default:
        v.GetIO()->GetAttachedRVBitmap()->FreeImage(true);
    }
  } catch (const rv::ERVPictureHeld&) {
    refused = true;
  } catch (const std::bad_alloc&) {
    // A merge into a picture that is one of its layers cannot be made.
  }
  if (Arm.Another % 11 == 8) {
    Require(refused, "the destination of a running ResampleTo was reallocated");
    return;
  }
  if (!mustRefuse) return;
  Require(refused, "a reallocation of a picture the operation holds was not refused");
  Require(LayerStates(v) == before, "a refused reallocation changed a picture");
}

// What the components are attached to, changed from a handler: refused with nothing changed where
// the view refuses changes. Let in (a window event's own handler), the attachment is put back.
void TRig::ChangeAttachments(TRastovaVect& v) {
  const bool mustRefuse = v.ChangesRefused();
  rv::TRVBitmap* other = Pictures[0].get();
  bool done = false;
  switch (Arm.Another % 4) {
    case 0:
      if (!IO) return;
      done = IO->SetAttachedView(nullptr);
      if (done) Require(IO->SetAttachedView(&v), "the caller's component could not be attached again");
      break;
    case 1:
      if (!IO) return;
      done = IO->SetAttachedRVBitmap(other);
      if (done) Require(IO->SetAttachedView(&v), "the caller's component could not be attached again");
      break;
    case 2:
      done = v.GetIO()->SetAttachedRVBitmap(other);
      if (done) Require(v.GetIO()->SetAttachedView(&v), "the view's component could not be attached again");
      break;
    default:
      done = v.GetProc()->SetAttachedRVBitmap(other);
      if (done)
        Require(v.GetProc()->SetAttachedRastova(&v), "the view's processing could not be attached again");
  }
  if (mustRefuse) Require(!done, "an attachment changed from a handler inside an operation");
}

// The undo and redo lists of both processing components changed from an armed handler: every kind
// of entry saved in both, each trimmed to one entry by a save and cleared one entry at a time and
// whole. An undo or redo that runs reads its entry to the end (the sanitizer reports a read of a
// freed one).
void TRig::ChangeUndoLists() {
  static constexpr rv::TRVUndoSource kKinds[6] = {rv::rvuImage, rv::rvuSelection, rv::rvuObject,
                                                  rv::rvuLayer, rv::rvuFullLayer, rv::rvuObjectsAndLayers};
  for (rv::TRastovaProc* p : {View->GetProc(), Proc.get()}) {
    if (!p) continue;
    const rv::TRVUndoSource kind = kKinds[Arm.Another % 6];
    const int32_t limit = p->GetUndoLimit();
    switch (Arm.Another / 6 % 4) {
      case 0:
        p->SaveUndo(kind);
        p->SaveRedo(kind);
        break;
      case 1:
        p->SetUndoLimit(1);
        p->SaveUndo(kind);
        p->SaveRedo(kind);
        p->SetUndoLimit(limit);
        break;
      case 2:
        p->ClearOneUndo();
        p->ClearOneRedo();
        p->ClearUndoAt(Arm.Another / 24 % 3);
        break;
      default:
        p->ClearAllUndo();
        p->ClearAllRedo();
    }
  }
}

// The open work ended from an armed handler: refused inside an operation with nothing changed (the
// work stays open, its picture and box valid for the End of the program's own call).
void TRig::EndFromAHandler(TRastovaVect& v) {
  if (!Open.Proc) return;
  const std::vector<TLayerState> before = LayerStates(v);
  try {
    Open.Proc->EndImageProcessing(Open.Work, Open.Mask);
  } catch (const rv::ERVWorkLost&) {
  }
  Require(LayerStates(v) == before, "an End from a handler changed the layers");
  // Still the work's: written, it goes in place with the rest.
  if (uint8_t* row = Open.Work->GetScanLine(0)) ++row[0];
}

// A dialog asked from an armed handler, after the handler asked for the view's delete or a queued
// free of the caller's component (or neither): the previews and the palette picker are refused,
// the memo's dialogs queued until the operation has returned.
void TRig::AskDialog(TRastovaVect& v) {
  if (Arm.Another & 0x40) {
    v.deleteLater();
    FreeAsked = true;
  } else if (Arm.Another & 0x80) {
    QMetaObject::invokeMethod(
        &Window, [this] { IO.reset(); }, Qt::QueuedConnection);
  }
  // Refused, the previews say why (they throw): an answer would read as the user's.
  const auto refused = [](rv::TRastovaIO& io) {
    try {
      io.DoPreviews(1);
    } catch (const rv::ERVRefused&) {
      return true;
    }
    return false;
  };
  switch (Arm.Another % 5) {
    case 0:
      Require(refused(*v.GetIO()), "the previews were not refused inside an operation");
      break;
    case 1:
      if (IO) Require(refused(*IO), "the previews were not refused inside an operation");
      break;
    case 2:
    case 3:
      if (v.IsEditingText() && !v.MemoEdit->isHidden())
        PressKey(v.MemoEdit.get(), Arm.Another % 5 == 2 ? Qt::Key_F : Qt::Key_G, Qt::ControlModifier);
      break;
    default: {
      rv::TRastovaPaletteDialog d(&Window);
      const rv::TRGB palette[2] = {{1, 2, 3}, {4, 5, 6}};
      d.SetPalette(palette, 2);
      Require(!d.Execute(), "the palette dialog was not refused inside an operation");
    }
  }
}

// Another operation started from an armed handler: a load into or a processing of the view's
// picture is refused with the picture left as it was (the operation that runs the handler may
// hold it); a zoom, a paint and a transition run inside the first operation.
void TRig::StartAnother(TRastovaVect& v) {
  TRVBitmap* picture = v.GetRVBitmap();
  const int32_t w = picture->GetWidth(), h = picture->GetHeight();
  const auto kept = [&](const char* what) {
    Require(v.GetRVBitmap() == picture && picture->GetWidth() == w && picture->GetHeight() == h, what);
  };
  switch (Arm.Another % 6) {
    case 0:
      BMP.SetPosition(0);
      v.GetIO()->LoadFromStreamBMP(BMP);
      Require(v.GetIO()->Aborting, "a load from a handler was not refused");
      kept("a refused load changed the picture");
      break;
    case 1:
      if (!IO) break;
      PSD.SetPosition(0);
      IO->LoadFromStreamPSD(PSD);
      Require(IO->Aborting, "a load from a handler was not refused");
      kept("a refused load changed the picture");
      break;
    case 2:
      v.GetProc()->Resample(w + 3, h + 2, rv::rfNone);
      kept("a processing from a handler was not refused");
      break;
    case 3: {
      // Zoom, origin and scroll calls are refused with nothing changed.
      const rv::TRVViewGeometry before = v;
      switch (Arm.Another / 6 % 5) {
        case 0:
          v.SetZoom(v.GetZoom() * 2);
          break;
        case 1:
          v.SetViewXY(v.FViewX + 7, v.FViewY + 5);
          break;
        case 2:
          v.Fit();
          break;
        case 3:
          v.ScrollVertical(1, 0);
          break;
        default:
          v.HandleMouseWheel(-120, 5, 5, false);
      }
      Require(static_cast<rv::TRVViewGeometry&>(v) == before, "a zoom or scroll from a handler was not refused");
      break;
    }
    case 4:
      v.Invalidate();
      v.PaintPendingNow();
      break;
    default: {
      platform::TBitmap source(20, 10, platform::pf24bit), target(12, 18, platform::pf24bit);
      // A transition's start, step and stop are refused: a running one runs on, an idle one stays.
      rv::TRVTransitionEffects& t = *v.Transition();
      const bool running = t.FRunning;
      const int32_t frames = t.FFrameCount;
      Require(!t.Start(1 + Arm.Another % 30, source, target, 100, rv::rvttLinear),
              "a transition started from a handler");
      Clock += 50;
      t.TimerStep(nullptr);
      t.Stop();
      Require(t.FRunning == running && t.FFrameCount == frames, "a transition stepped or stopped from a handler");
    }
  }
}

// Merging makes a picture of the layers' whole extent, which the caller's positions and display
// sizes set; only the memory it takes limits it. Merges are made up to 4096 x 4096 pixels, each
// row counted as kRowCost more (every paint takes each row's address anew: a picture a pixel wide
// and a million tall paints as slowly as one of 16 million pixels), so that the calls after them
// stay quick, and tried where no picture can have the size (empty, a side past 2^31 - 1, or more
// than 2^31 pixels: thrice the 2 GB a platform bitmap holds), which is refused before anything of
// its size is allocated and leaves the layers as they were.
void Merge(TRig& rig) {
  TRastovaVect& v = *rig.View;
  constexpr int64_t kMade = int64_t(4096) * 4096, kNeverHeld = int64_t(1) << 31, kRowCost = 64;
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max(), kLargePicture = int64_t(1) << 20;
  int64_t w = 0, h = 0;
  v.LayersDrawSize(w, h);
  const bool empty = w <= 0 || h <= 0;
  const bool made = !empty && w <= kMade / h - kRowCost;
  const bool refused = empty || w > kMaxSide || h > kMaxSide || w > kNeverHeld / h;
  if (!made && !refused) return;
  const std::vector<TLayerState> before = LayerStates(v);
  const int32_t acts = rig.HandlerActs;
  try {
    v.LayersMergeAll();
  } catch (const std::bad_alloc&) {
    // A handler that removed a layer while the merge drew changed them itself.
    if (rig.View && rig.HandlerActs == acts)
      Require(LayerStates(v) == before, "a merge that failed changed the layers");
    throw;
  }
  if (!rig.View) return;
  Require(v.GetLayersCount() == 1, "a merge left layers");
  // Every later call would work on the merged picture: past a million pixels the program ends
  // here, as a second merge or a paint of it would take seconds under the sanitizers.
  if (made && w * h > kLargePicture) rig.Ended = true;
}

// A load or save through the view's own I/O component or a caller's one attached to the view; a
// handler that asked a load to stop makes it fail. A load may run on a worker: the caller may
// then change the layers before the main thread runs the progress, the finish and the hand-over
// of the picture (which goes to the layer the load was started for, or nowhere).
void SteppedWork(TRig& rig, TProgram& in, rv::TRastovaIO& io);

// What a caller may do to the layers while a load or save of a component attached to the view runs
// on a worker: the work goes on with what it took, and hands over to what is there when it ends.
void ChangeLayersWhileAWorkerRuns(TRastovaVect& v, TProgram& in) {
  const int32_t n = v.GetLayersCount();
  switch (in.Below(5)) {
    case 1:
      v.LayersRemove(v.FLayersCurrent);
      break;
    case 2:
      if (n < kMaxLayers) v.LayersAdd();
      break;
    case 3:
      v.LayersClear();
      break;
    case 4:
      v.SetCurrentLayer(in.Index(n));
      break;
    default:
      break;
  }
}

void IOCallWithHandler(TRig& rig, TProgram& in, int32_t call) {
  TRastovaVect& v = *rig.View;
  rv::TRastovaIO* io = call == 2 && rig.IO ? rig.IO.get() : v.GetIO();
  const bool stopping = rig.Arm.Action == haStop;
  const bool async = call < 3 && in.Bool();
  if (async && in.Bool()) {
    SteppedWork(rig, in, *io);
    return;
  }
  if (async) {
    io->Asynchronous = true;
    switch (call) {
      case 0:
      case 2:
        rig.BMP.SetPosition(0);
        io->LoadFromStreamBMP(rig.BMP);
        break;
      default:
        rig.PSD.SetPosition(0);
        io->Params.PSD_ReadLayers = in.Bool();
        io->LoadFromStreamPSD(rig.PSD);
        break;
    }
    ChangeLayersWhileAWorkerRuns(v, in);
    io->WaitThreads(false);
    io->Asynchronous = false;
    common::TMainThreadQueue::Instance().Drain();
    return;
  }
  switch (call) {
    case 0:
    case 2:
      rig.BMP.SetPosition(0);
      io->LoadFromStreamBMP(rig.BMP);
      break;
    case 1:
      rig.PSD.SetPosition(0);
      io->Params.PSD_ReadLayers = in.Bool();
      io->LoadFromStreamPSD(rig.PSD);
      break;
    default: {
      rv::TMemoryStream out;
      io->SaveToStreamBMP(out);
      return;
    }
  }
  if (stopping && !rig.Arm.Armed && rig.HandlerActs > 0)
    Require(io->Aborting, "a load a handler asked to stop did not fail");
}

// An asynchronous load or save of the stepped format through a component attached to the view: while
// the worker waits between its steps, the main thread runs the job's handlers (the armed one may
// act in them), asks for attachments of the component (refused while the worker runs) and may
// change the layers, as a caller may; then the job is handed over.
void SteppedWork(TRig& rig, TProgram& in, rv::TRastovaIO& io) {
  TRastovaVect& v = *rig.View;
  // The component may be the caller's, which a handler frees with a queued call: after the last
  // step the queued calls run, and nothing here touches it afterwards.
  gGate.Reset();
  io.Asynchronous = true;
  rv::TMemoryStream input, output;
  const uint8_t header[5] = {'Z', 'Z', 'F', in.Byte(), in.Byte()};
  input.WriteBuffer(header, 5);
  input.SetPosition(0);
  const bool save = in.Bool();
  if (save)
    io.SaveToStream(output, kSteppedType);
  else
    io.LoadFromStreamFormat(input, kSteppedType);
  io.Asynchronous = false;
  for (int32_t step = 0; step < 8 && gGate.AwaitStep(); ++step) {
    common::TMainThreadQueue::Instance().Drain();
    gGate.WhileHeld([&] {
      Require(!io.SetAttachedView(nullptr), "the attachment of a component changed while its worker ran");
    });
    ChangeLayersWhileAWorkerRuns(v, in);
    gGate.Allow();
  }
  gGate.Open();
  io.WaitThreads(false);
  common::TMainThreadQueue::Instance().Drain();
}

// A transition run tick by tick to its end (or stopped), whose step and stop events the armed
// handler may act at.
void Process(TRastovaVect& v, TProgram& in);

void TransitionRun(TRig& rig, TProgram& in) {
  rv::TRVTransitionEffects& t = *rig.View->Transition();
  platform::TBitmap source(1 + in.Below(60), 1 + in.Below(60), platform::pf24bit);
  platform::TBitmap target(1 + in.Below(60), 1 + in.Below(60), platform::pf24bit);
  t.FUpdateOnStop = in.Bool();
  if (!t.Start(in.Byte(), source, target, 400, rv::TRVTransitionTiming(in.Below(3)))) return;
  for (int32_t i = 0; i < 6 && rig.View && t.FRunning; ++i) {
    rig.Clock += 100;
    t.TimerStep(nullptr);
  }
  if (rig.View && t.FRunning && in.Bool()) t.Stop();
}

// Arms the handler: an action, the kinds of handler it acts in and the event it acts at, read from
// the program.
THandlerArm& ArmHandler(TRig& rig, TProgram& in) {
  THandlerArm& arm = rig.Arm;
  arm.Armed = true;
  arm.Action = THandlerAction(in.Below(haCount));
  arm.Kinds = uint8_t(1 + in.Below((1 << hkCount) - 1));
  arm.Countdown = in.Below(12);
  arm.Another = in.Byte();
  rig.FreeAsked = false;
  return arm;
}

// One of the layer, picture, view and I/O operations with a handler of some kinds armed to act
// at one of its events; the handler is disarmed afterwards. A view a handler freed with
// deleteLater lives until the operation returns and goes then.
void LayerCallWithHandler(TRig& rig, TProgram& in) {
  THandlerArm& arm = ArmHandler(rig, in);
  const int32_t acts = rig.HandlerActs;
  TRastovaVect& v = *rig.View;
  const int32_t n = v.GetLayersCount();
  struct TDisarm {
    TRig& R;
    int32_t Acts;
    ~TDisarm() {
      const bool acted = R.HandlerActs != Acts;
      R.Arm.Armed = false;
      if (R.FreeAsked) {
        Require(acted && !R.View.isNull(), "deleteLater freed the view before its operation returned");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Require(R.View.isNull(), "deleteLater did not free the view after its operation");
        R.Ended = true;
      }
      // The components freed with a queued call.
      QCoreApplication::sendPostedEvents();
    }
  } const disarm{rig, acts};
  try {
    switch (in.Call("call with a handler", 23)) {
      case 0:
        Merge(rig);
        break;
      case 1:
        v.LayersClear();
        break;
      case 2:
        v.LayersRemove(in.Index(n));
        break;
      case 3:
        v.SetCurrentLayer(in.Index(n));
        break;
      case 4:
        if (n < kMaxLayers) v.LayersAdd();
        break;
      case 5: {
        TRVBitmap dest;
        int64_t w = 0, h = 0;
        v.LayersDrawSize(w, h);
        if (w > 0 && h > 0 && w <= 4096 && h <= 4096) v.LayersDrawTo(&dest);
        break;
      }
      case 6:
      case 7: {
        // Only small pictures are baked (see the layer calls).
        bool small = true;
        for (int32_t k = 0; k < n; ++k) {
          const rv::TRVLayer& l = *v.GetLayer(k);
          small = small && l.DisplayWidth <= 400 && l.DisplayHeight <= 400 && l.Bitmap->GetWidth() <= 400 &&
                  l.Bitmap->GetHeight() <= 400;
        }
        if (small && in.Bool())
          v.LayersFixSizes(-1);
        else if (small)
          v.LayersFixRotations(-1);
        break;
      }
      case 8: {  // the layers saved and loaded back
        rv::TMemoryStream s;
        v.SaveLayersToStream(s, rv::kLayerImageRaw);
        if (!rig.View) break;
        s.SetPosition(0);
        v.LoadLayersFromStream(s);
        break;
      }
      case 9: {  // saved as a Photoshop file by a component of the caller's
        int64_t w = 0, h = 0;
        v.LayersDrawSize(w, h);
        if (w <= 0 || h <= 0 || w > 1024 || h > 1024) break;
        rv::TRastovaIO io;
        io.SetAttachedView(&v);
        rv::TMemoryStream s;
        io.SaveToStream(s, rv::ioPSD);
        if (!rig.View)
          Require(io.Aborting, "a Photoshop save reported success for a view freed while it drew");
        break;
      }
      case 10: {  // saved as a Photoshop file and loaded back, as layers or as the merged picture
        int64_t w = 0, h = 0;
        v.LayersDrawSize(w, h);
        if (w <= 0 || h <= 0 || w > 1024 || h > 1024) break;
        rv::TMemoryStream s;
        {
          // Saved with the handler held back, so that the load has a file to read.
          const THandlerArm saved = arm;
          arm.Armed = false;
          rv::TRastovaIO io;
          io.SetAttachedView(&v);
          io.Params.SetDpiX(1 + in.Below(600));
          io.Params.SetDpiY(1 + in.Below(600));
          io.SaveToStream(s, rv::ioPSD);
          arm = saved;
          if (!rig.View || io.Aborting) break;
        }
        // The reader sets the file's resolution, which the view hears of, as it goes.
        s.SetPosition(0);
        rv::TRastovaIO io;
        io.SetAttachedView(&v);
        io.Params.PSD_ReadLayers = in.Bool();
        io.LoadFromStreamPSD(s);
        break;
      }
      case 11:
        v.SetExternalBitmap(rig.Pictures[size_t(in.Below(3))].get());
        break;
      case 12:
      case 13:
      case 14:
      case 15:
        IOCallWithHandler(rig, in, in.Below(4));
        break;
      case 16:
        if (in.Bool()) {
          v.GetProc()->Resample(1 + in.Below(60), 1 + in.Below(60), rv::TResampleFilter(in.Below(4)));
        } else {
          // Into a destination of the caller's, which the work builds apart and holds.
          rig.ResamplingTo = true;
          struct TDone {
            bool& Flag;
            ~TDone() { Flag = false; }
          } const done{rig.ResamplingTo};
          v.GetProc()->ResampleTo(rig.Destination, 1 + in.Below(60), 1 + in.Below(60),
                                  rv::TResampleFilter(in.Below(4)));
        }
        break;
      case 17:
        v.SetZoom(in.Zoom());
        break;
      case 18: {
        const int32_t x = in.Coord(), y = in.Coord();
        v.ZoomAt(x, y, in.Bool(), in.Zoom());
        break;
      }
      case 19:
        PaintWatched(v);
        break;
      case 20:
        TransitionRun(rig, in);
        break;
      case 21:
        // A processing that opens a work of its own (grey, fill) drops a work the program left open
        // on the same component, its picture and box with it.
        if (rig.Open.Proc == v.GetProc()) rig.Open = {};
        Process(v, in);
        break;
      default: {
        const int32_t w = in.Below(300);
        v.resize(w, in.Below(300));
      }
    }
  } catch (...) {
    if (!rig.View) rig.Ended = true;
    throw;
  }
  if (!rig.View) rig.Ended = true;
}

// Turns the component's picture as rv::Rotate does, when both its sides are within 400 pixels (as
// the layers' rotations are baked only then). A turn that is not a quarter's makes the picture's box
// up to twice as large, so that turns in a row would double its pixels, and each turn's time, without
// end: fifteen turns of 45 degrees of a control's picture took an input past ten seconds.
void TurnSmall(rv::TRastovaProc& p, double angle, bool antialias, uint8_t quality, rv::TColor background) {
  TRVBitmap* b = p.GetBitmap();
  if (b && (b->GetWidth() > 400 || b->GetHeight() > 400)) return;
  rv::Rotate(p, angle, antialias, quality, background);
}

// A processing of the view's picture by its own component, each building its picture apart and
// putting it in place when whole (pictures stay within 200 x 200).
void Process(TRastovaVect& v, TProgram& in) {
  rv::TRastovaProc& p = *v.GetProc();
  switch (in.Below(11)) {
    case 0:
      TurnSmall(p, double(in.Below(241)) * 3 - 360, in.Bool(), uint8_t(in.Below(3)),
                rv::TColor(in.Below(256) * 0x010101));
      break;
    case 1:
      rv::ConvertToGray(p);
      break;
    case 2:
      rv::ConvertTo(p, 2 + in.Below(255), in.Bool());
      break;
    case 3: {
      std::vector<rv::TRGB> palette;
      rv::ConvertToPalette(p, 1 + in.Below(256), palette, in.Bool());
      break;
    }
    case 4:
      rv::Fill(p, rv::TRGB{uint8_t(in.Below(256)), uint8_t(in.Below(256)), uint8_t(in.Below(256))});
      break;
    case 5:
      p.Clear();
      break;
    case 6:
      p.ImageResize(1 + in.Below(200), 1 + in.Below(200), uint8_t(in.Below(3)), uint8_t(in.Below(3)),
                    int32_t(in.Below(256)));
      break;
    case 7:
      p.Crop(in.Coord(), in.Coord(), in.Coord(), in.Coord());
      break;
    case 8:
      p.CropToOpaqueArea();
      break;
    case 9:
      p.Undo(in.Bool());
      break;
    default:
      p.Redo();
  }
}

// A memo of the layer opened in its editor (made when there is none), with its text selected.
void EditMemo(TRig& rig) {
  TRastovaVect& v = *rig.View;
  if (v.IsEditingText() && !v.MemoEdit->isHidden()) return;
  int32_t memo = -1;
  for (int32_t h = 0; h < v.ObjectsCount() && memo < 0; ++h)
    if (v.GetObj(h)->Kind == rv::rvkMEMO) memo = h;
  if (memo < 0) {
    if (v.ObjectsCount() >= kMaxObjects) return;
    rv::TRVVObjRecord rec = v.NewObjectTemplate;
    rec.Kind = rv::rvkMEMO;
    rec.X1 = 2, rec.Y1 = 2, rec.X2 = 60, rec.Y2 = 40;
    rec.Text = "Ab\ncd";
    memo = v.AddNewObject(rec);
  }
  v.GetObj(memo)->FontLocked = false;
  v.UnSelAllObjects();
  v.AddSelObject(memo);
  PressKey(&v, Qt::Key_F2, Qt::NoModifier);
  if (rig.View && v.IsEditingText()) PressKey(v.MemoEdit.get(), Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
}

// A dialog asked at the top level, with a handler armed as for the layer calls: the previews of
// either component (OnDoPreviews and OnIOPreview among the handlers), or the memo's font or colour
// dialog, answered at once. A delete the handler asked frees the view while the dialog is open, or
// before a queued one starts.
void DialogCall(TRig& rig, TProgram& in) {
  ArmHandler(rig, in);
  gConfirmDialogs = in.Bool();
  const uint16_t pages = uint16_t((4u << in.Below(8)) | (in.Bool() ? 1u : 0u) | (in.Bool() ? 2u : 0u));
  struct TDisarm {
    TRig& R;
    ~TDisarm() {
      R.Arm.Armed = false;
      // What is queued (a memo's dialog, the components freed with a queued call, deletes) runs now,
      // outside every operation.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (R.FreeAsked) Require(R.View.isNull(), "deleteLater did not free the view after its operation");
      if (!R.View) R.Ended = true;
    }
  } const disarm{rig};
  switch (in.Call("dialog", 4)) {
    case 0:
      rig.View->GetIO()->DoPreviews(pages);
      break;
    case 1:
      if (rig.IO) rig.IO->DoPreviews(pages);
      break;
    default:
      EditMemo(rig);
      if (rig.View && rig.View->IsEditingText())
        PressKey(rig.View->MemoEdit.get(), in.Bool() ? Qt::Key_F : Qt::Key_G, Qt::ControlModifier);
  }
}

void LayerCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  const int32_t n = v.GetLayersCount();
  switch (in.Call("layer", 9)) {
    case 8:
      LayerCallWithHandler(rig, in);
      break;
    case 0:
      if (n < kMaxLayers) v.LayersAdd();
      break;
    case 1:  // a layer and its mask above it
      if (n + 2 <= kMaxLayers) {
        v.LayersAdd();
        v.LayersAdd();
        v.GetCurrentLayer()->IsMask = true;
        MakePicture(*v.GetRVBitmap(), v.GetRVBitmap()->GetWidth(), v.GetRVBitmap()->GetHeight(), 1, false);
        v.Update();
      }
      break;
    case 2:
      v.LayersRemove(in.Index(n));
      break;
    case 3:
      v.SetCurrentLayer(in.Index(n));
      break;
    case 4:
      v.LayersClear();
      break;
    case 5:
      Merge(rig);
      break;
    case 6: {
      const int32_t i = in.Index(n);
      const uint8_t what = in.Byte();
      // Baking display sizes and rotations allocates them: only for small sizes, and so for
      // small pictures too (a turned picture's box is up to the sum of its sides square: a merge
      // 6,000 pixels wide and 80 tall, turned, made a layer of 14 million pixels).
      bool small = true;
      for (int32_t k = 0; k < n; ++k) {
        const rv::TRVLayer& l = *v.GetLayer(k);
        small = small && l.DisplayWidth <= 400 && l.DisplayHeight <= 400 && l.Bitmap->GetWidth() <= 400 &&
                l.Bitmap->GetHeight() <= 400;
      }
      if (what % 3 == 0 && small) v.LayersFixSizes(i);
      if (what % 3 == 1 && small) v.LayersFixRotations(i);
      if (what % 3 == 2) v.LayersCropToOpaque(i);
      break;
    }
    default: {  // a property of a layer
      rv::TRVLayer& l = *v.GetLayer(in.Below(n));
      switch (in.Call("layer property", 9)) {
        case 0:
          l.PosX = in.Coord();
          break;
        case 1:
          l.PosY = in.Coord();
          break;
        case 2:
          l.DisplayWidth = in.Bool() ? in.Coord() : in.Below(256) * 40;
          break;
        case 3:
          l.DisplayHeight = in.Bool() ? in.Coord() : in.Below(256) * 40;
          break;
        case 4:
          l.SetRotation(double(in.Coord()) / 4);
          break;
        case 5:
          l.Visible = in.Bool();
          break;
        case 6:
          l.MagnifierEnabled = in.Bool();
          l.MagnifierRate = double(in.Below(40)) / 4;
          l.MagnifierShape = in.Below(2);
          l.MagnifierSource = in.Below(2);
          break;
        case 7:
          l.ClipToImage = in.Bool();
          break;
        default:
          l.Opacity = in.Coord();
          l.Operation = rv::TRVRenderOperation(in.Below(8));
          break;
      }
      v.Update();
    }
  }
}

void PictureCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  switch (in.Call("picture", 8)) {
    case 0: {  // the current image changed in place (a load, processing)
      const int32_t w = in.Side(), h = in.Side();
      const uint8_t format = in.Byte();
      MakePicture(*v.GetRVBitmap(), w, h, format, in.Bool());
      v.Update();
      break;
    }
    case 1:
      v.SetExternalBitmap(rig.Pictures[size_t(in.Below(3))].get());
      break;
    case 2:
      v.SetExternalBitmap(nullptr);
      break;
    case 3:
      v.SetExternalBitmap(v.GetRVBitmap());
      break;
    case 4: {  // a picture the caller shows changes size
      TRVBitmap& p = *rig.Pictures[size_t(in.Below(3))];
      const int32_t w = in.Side(), h = in.Side();
      const uint8_t format = in.Byte();
      MakePicture(p, w, h, format, in.Bool());
      v.Update();
      break;
    }
    case 5: {  // the current picture kept in a temporary file, whose rows are mapped as they are asked
      TRVBitmap& p = *v.GetRVBitmap();
      p.MemoryThreshold = in.Bool() ? 0 : 1 << 20;
      p.SetLocation(in.Bool() ? rv::rvInTempFile : rv::rvTBitmap);
      v.Update();
      break;
    }
    case 6:  // the platform bitmap the view hands out changed by the caller: the picture follows
      if (platform::TBitmap* b = v.GetBitmap()) {
        b->SetSize(in.Side(), in.Side());
        if (in.Bool()) b->SetPixelFormat(in.Bool() ? platform::pf8bit : platform::pf32bit);
      }
      v.Update();
      break;
    default:
      if (in.Bool())
        v.Clear();
      else
        v.Blank();
  }
}

void NavigatorCall(TRig& rig, TProgram& in) {
  switch (in.Call("navigator", 4)) {
    case 0:  // a navigator attached (made when there is none)
      if (!rig.Navigator) {
        rig.Navigator = new TRastovaView(&rig.Window);
        rv::ArmEveryHandler({rig.Navigator.data(), nullptr, nullptr, nullptr, nullptr, nullptr},
                            [r = &rig, n = rig.Navigator](const char*) { r->Handle(hkListed, n.data()); });
        const int32_t w = 40 + in.Below(80);
        rig.Navigator->resize(w, 30 + in.Below(60));
      }
      rig.View->SetNavigator(rig.Navigator.data(), in.Below(4));
      break;
    case 1:
      rig.View->SetNavigator(nullptr, 0);
      break;
    case 2:
      delete rig.Navigator.data();
      break;
    default:
      if (rig.Navigator) PaintWatched(*rig.Navigator);
  }
}

void SelectionCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  switch (in.Call("selection", 8)) {
    case 0: {
      const int32_t x1 = in.Coord(), y1 = in.Coord(), x2 = in.Coord(), y2 = in.Coord();
      v.SelectRectangle(x1, y1, x2, y2, in.Below(3));
      break;
    }
    case 1: {
      const int32_t x = in.Coord();
      v.AddSelectionPoint(x, in.Coord());
      break;
    }
    case 2:
      v.AddSelectionBreak();
      v.ApplySelectionPolygon();
      break;
    case 3:
      v.DeSelect();
      break;
    case 4: {
      const int32_t dx = in.Coord(), dy = in.Coord();
      v.MoveSelection(dx, dy, in.Bool());
      break;
    }
    case 5: {
      v.FMagicWandMode = in.Below(3);
      const int32_t x = in.Coord(), y = in.Coord();
      v.SelectMagicWand(x, y, in.Below(3));
      break;
    }
    case 6:
      v.FSelectionBase = in.Bool() ? rv::rvsbBitmap : rv::rvsbClientArea;
      break;
    default: {
      const int32_t x = in.Coord(), y = in.Coord();
      v.HitSelectionGrip(x, y);
      v.HitSelectionInside(x, y, {});
      v.HitLayerGrip(x, y);
      v.FindLayerAt(x, y, in.Bool());
    }
  }
}

void ViewCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  switch (in.Call("view", 8)) {
    case 0:
      v.SetZoom(in.Zoom());
      break;
    case 1: {
      const int32_t x = in.Coord(), y = in.Coord();
      const bool center = in.Bool();
      v.ZoomAt(x, y, center, in.Zoom());
      break;
    }
    case 2:
      v.Fit();
      break;
    case 3: {
      const int32_t x = in.Coord();
      v.SetViewXY(x, in.Coord());
      break;
    }
    case 4: {
      const int32_t w = in.Below(300);
      v.resize(w, in.Below(300));
      break;
    }
    case 5:  // the composition's options
      v.FLayersDrawMode = in.Below(5);
      v.FLayersDrawParam = in.Coord();
      v.FLayersAutoSize = in.Bool();
      v.FShowAllLayerBoxes = in.Bool();
      v.Update();
      break;
    case 6:  // what the animation timer does on a tick
      v.AnimateSelections(v.AnimTimer(), true);
      v.QualityTimerTick();
      break;
    default:
      PaintWatched(v);
  }
}

// An object handle: -2 (the last object), -1 (the template), the objects and one past them.
int32_t Handle(TRastovaVect& v, TProgram& in) { return in.Below(v.ObjectsCount() + 3) - 2; }

// An object of a kind over a box, made from the template as the mouse insertion makes it.
void AddObject(TRastovaVect& v, TProgram& in) {
  if (v.ObjectsCount() >= kMaxObjects) return;
  rv::TRVVObjRecord rec;
  rec.Kind = rv::TRVVObjectKind(in.Below(12));
  rec.X1 = in.Coord();
  rec.Y1 = in.Coord();
  rec.X2 = in.Coord();
  rec.Y2 = in.Coord();
  rec.PenWidth = in.Below(6);
  rec.BrushStyle = in.Bool() ? platform::bsClear : platform::bsSolid;
  rec.Style = rv::rvvsSelectable | rv::rvvsMoveable | rv::rvvsSizeable | rv::rvvsVisible;
  rec.Text = "Ab";
  rec.LogFont.emplace();
  rec.LogFont->lfHeight = -int32_t(in.Below(30));
  rec.AnglePoints[0] = {rec.X1, rec.Y1};
  rec.AnglePoints[1] = {rec.X2, rec.Y2};
  rec.AnglePoints[2] = {rec.X1, rec.Y2};
  const int32_t h = v.AddNewObject(rec);
  if (rec.Kind == rv::rvkPOLYLINE)
    for (int32_t k = in.Below(5); k >= 0; --k) {
      const int32_t x = in.Coord();
      v.AddPolylinePoint(h, x, in.Coord());
    }
  if (rec.Kind == rv::rvkBITMAP) {
    TRVBitmap b;
    const int32_t w = 1 + in.Below(40), bh = 1 + in.Below(40);
    const uint8_t format = in.Byte();
    MakePicture(b, w, bh, format, in.Bool());
    v.SetObjBitmap(h, &b);
  }
  v.Update();
}

void ObjectCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  const int32_t h = Handle(v, in);
  switch (in.Call("object", 10)) {
    case 0:
      AddObject(v, in);
      break;
    case 1:
      if (v.ObjectsCount() < kMaxObjects && v.GetObj(h)) v.AddNewObject(*v.GetObj(h));
      break;
    case 2:
      v.RemoveAllObjects();
      break;
    case 3:
      if (rig.Other->ObjectsCount() < kMaxObjects) v.CopyObjectTo(h, rig.Other);
      break;
    case 4:  // assigning layers: objects go over whole, or are removed with nullptr
      if (in.Bool())
        rig.Other->Assign(static_cast<TRastovaView*>(rig.View));
      else if (rig.Other->ObjectsCount() <= kMaxObjects)
        v.Assign(static_cast<TRastovaView*>(rig.Other));
      else
        v.Assign(nullptr);
      break;
    case 5: {
      const int32_t dx = in.Coord();
      v.MoveObject(h, dx, in.Coord());
      break;
    }
    case 6: {
      const int32_t d1 = in.Coord(), d2 = in.Coord(), d3 = in.Coord(), d4 = in.Coord();
      const bool keep = in.Bool();
      v.ResizeObject(h, d1, d2, d3, d4, keep, in.Below(13));
      break;
    }
    case 7: {
      const int32_t x = in.Coord(), y = in.Coord();
      double d = 0;
      v.FindObjectAt(x, y, d, in.Bool());
      int32_t grip = 0;
      v.FindGrip(x, y, grip);
      if (const rv::TRVVObjRecord* o = v.GetObj(h)) v.ObjectDistance(*o, x, y);
      const bool shift = in.Bool();
      v.ClickSelect(shift, x, y, in.Bool());
      break;
    }
    case 8: {
      const int32_t which = in.Bool() ? rv::kObjAll : h;
      const int32_t x1 = in.Coord(), y1 = in.Coord(), w = in.Below(200), bh = in.Below(200);
      v.SelectObjectsInRect(which, x1, y1, int32_t(int64_t(x1) + w), int32_t(int64_t(y1) + bh));
      if (in.Bool()) v.UnSelObject(h);
      break;
    }
    default: {
      platform::TRect r;
      v.GetObjectsExtents(r);
      const int32_t w = 1 + in.Below(100), bh = 1 + in.Below(100);
      platform::TBitmap target(w, bh, platform::pf24bit);
      const bool noZoom = in.Bool(), antialias = in.Bool();
      v.DrawObjectsToBitmap(v.GetRVBitmap(), noZoom, &target, antialias, in.Bool() ? rv::kObjAll : h);
    }
  }
}

void ObjectPictureCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  const int32_t h = Handle(v, in);
  switch (in.Call("object picture", 6)) {
    case 0: {
      TRVBitmap b;
      const int32_t w = 1 + in.Below(40), bh = 1 + in.Below(40);
      const uint8_t format = in.Byte();
      MakePicture(b, w, bh, format, in.Bool());
      v.SetObjBitmap(h, &b);
      break;
    }
    case 1:
      v.SetObjBitmap(h, v.GetObjBitmap(in.Index(v.ObjectsCount())));
      break;
    case 2:
      v.ShareObjBitmap(h, in.Index(v.SharedBitmapsCount()));
      break;
    case 3: {
      TRVBitmap a;
      const int32_t w = 1 + in.Below(40);
      a.Allocate(w, 1 + in.Below(40), rv::rv8g);
      a.Fill(in.Bool() ? 0 : 0xFFFFFF);
      v.SetObjBitmapAlpha(h, &a);
      break;
    }
    case 4:
      v.SetObjBitmap(h, nullptr);
      break;
    default:
      v.ShareBitmaps = in.Bool();
      v.PackSharedBitmaps();
  }
}

void UndoCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  rv::TRastovaProc& proc = *v.GetProc();
  static constexpr rv::TRVUndoSource kSources[6] = {rv::rvuImage, rv::rvuSelection, rv::rvuObject,
                                                    rv::rvuLayer, rv::rvuFullLayer, rv::rvuObjectsAndLayers};
  switch (in.Call("undo", 4)) {
    case 0:
      proc.SaveUndo(kSources[in.Below(6)]);
      break;
    case 1:
      if (proc.GetCanUndo()) proc.Undo(in.Bool());
      break;
    case 2:
      v.ObjUndoLimit = 1 + in.Below(3);
      v.PushObjUndo();
      break;
    default:
      if (!v.ObjUndoList.empty()) {
        rv::TMemoryStream& s = *v.ObjUndoList.back();
        s.Seek(0, rv::soBeginning);
        v.LoadObjectsFromStream(s);
      }
  }
}

// A call made with a handler armed, as LayerCallWithHandler makes its calls: a view the handler freed
// with deleteLater goes once the call has returned.
template <class F>
void WithHandler(TRig& rig, TProgram& in, F&& call) {
  ArmHandler(rig, in);
  const int32_t acts = rig.HandlerActs;
  struct TDisarm {
    TRig& R;
    int32_t Acts;
    ~TDisarm() {
      R.Arm.Armed = false;
      if (R.FreeAsked) {
        Require(R.HandlerActs != Acts && !R.View.isNull(), "deleteLater freed the view before its operation returned");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Require(R.View.isNull(), "deleteLater did not free the view after its operation");
      }
      QCoreApplication::sendPostedEvents();
      if (!R.View) R.Ended = true;
    }
  } const disarm{rig, acts};
  call();
}

// Undo and redo by the view's own processing component or the caller's, of entries of every kind,
// with a handler armed that may save, trim and clear the lists (haUndoLists) while the restore runs.
void RestoreCall(TRig& rig, TProgram& in) {
  static constexpr rv::TRVUndoSource kKinds[6] = {rv::rvuImage, rv::rvuSelection, rv::rvuObject,
                                                  rv::rvuLayer, rv::rvuFullLayer, rv::rvuObjectsAndLayers};
  rv::TRastovaProc& p = in.Bool() ? *rig.View->GetProc() : *rig.Proc;
  switch (in.Call("restore", 6)) {
    case 0:
      p.SetUndoLimit(in.Below(4));
      break;
    case 1:
      p.SaveUndo(kKinds[in.Below(6)]);
      break;
    case 2:
      p.SaveRedo(kKinds[in.Below(6)]);
      break;
    case 3: {
      const int32_t at = in.Below(3);
      const bool saveRedo = in.Bool();
      WithHandler(rig, in, [&] { p.UndoAt(at, saveRedo); });
      break;
    }
    case 4: {
      const int32_t at = in.Below(3);
      WithHandler(rig, in, [&] { p.RedoAt(at); });
      break;
    }
    default:
      p.ClearUndoAt(in.Below(3));
  }
}

// Ends the open work with a handler armed. A work that can no longer be put in place (its picture
// gone or changed, its component attached elsewhere) is refused with its reason and writes nothing.
void EndOpenWork(TRig& rig, TProgram& in) {
  const TRig::TOpenWork open = std::exchange(rig.Open, TRig::TOpenWork{});
  if (!open.Proc) return;
  const std::vector<TLayerState> before = rig.View ? LayerStates(*rig.View) : std::vector<TLayerState>{};
  bool lost = false;
  WithHandler(rig, in, [&] {
    try {
      open.Proc->EndImageProcessing(open.Work, open.Mask);
    } catch (const rv::ERVWorkLost&) {
      lost = true;
    }
  });
  if (lost && rig.View) Require(LayerStates(*rig.View) == before, "an End that was refused wrote into the layers");
}

// A work opened by BeginImageProcessing of the view's own component or the caller's (over the
// selection, or the whole picture), written, left open across the program's later calls (layer
// removals, processing, loads, undo, the view's deletion) and ended; an End with a picture of
// another's puts nothing in place and leaves the work open.
void OpenWorkCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  switch (in.Call("open work", 4)) {
    case 0: {
      rv::TRastovaProc* p = in.Bool() ? v.GetProc() : rig.Proc.get();
      int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
      TRVBitmap* work = nullptr;
      rv::TRVMask* mask = nullptr;
      // The component's own work open before goes with its next Begin.
      if (rig.Open.Proc == p) rig.Open = {};
      const rv::TRVPixelFormatSet formats = in.Bool() ? rv::FormatSetOf(rv::rv24RGB) : 0;
      if (p->BeginImageProcessing(formats, x1, y1, x2, y2, "work", work, mask)) rig.Open = {p, work, mask};
      break;
    }
    case 1:
      if (rig.Open.Proc) rig.Open.Work->Fill(double(in.Byte() * 0x010101));
      break;
    case 2: {
      if (!rig.Open.Proc) break;
      const std::vector<TLayerState> before = LayerStates(v);
      rv::TRVBitmap foreign;
      MakePicture(foreign, 1 + in.Below(20), 1 + in.Below(20), 0, false);
      rig.Open.Proc->EndImageProcessing(&foreign, rig.Open.Mask);
      Require(LayerStates(v) == before, "an End with a picture of another's changed the layers");
      break;
    }
    default:
      EndOpenWork(rig, in);
  }
}

void TransitionCall(TRig& rig, TProgram& in) {
  TRastovaVect& v = *rig.View;
  rv::TRVTransitionEffects& t = *v.Transition();
  switch (in.Call("transition", 5)) {
    case 0: {
      const int32_t sw = 1 + in.Below(150), sh = 1 + in.Below(150), tw = 1 + in.Below(150),
                    th = 1 + in.Below(150);
      platform::TBitmap source(sw, sh, platform::pf24bit), target(tw, th, platform::pf24bit);
      const uint8_t code = in.Byte();
      const int32_t duration = in.Below(4) * 100;
      const auto timing = rv::TRVTransitionTiming(in.Below(3));
      t.FUpdateOnStop = in.Bool();
      t.Start(code, source, target, duration, timing);
      break;
    }
    case 1: {
      platform::TRect from{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
      platform::TRect to{in.Coord(), in.Coord(), in.Coord(), in.Coord()};
      TRVBitmap* image = rig.Pictures[size_t(in.Below(3))].get();
      const int32_t duration = in.Below(4) * 100;
      t.StartPanZoom(image, from, to, duration, rv::TRVTransitionTiming(in.Below(3)));
      break;
    }
    case 2:  // a tick of the frame timer after some time
      rig.Clock += uint32_t(in.Below(8)) * 50;
      t.TimerStep(nullptr);
      break;
    case 3:
      t.Stop();
      break;
    default:
      rig.StepAction = TEventAction(in.Below(eaCount));
      rig.StopAction = TEventAction(in.Below(eaCount));
  }
}

TRig::~TRig() {
  Shared.reset();
  Proc.reset();
  IO.reset();
  delete View.data();
  delete Navigator.data();
}

void SharedBitmapCall(TRig& rig, TProgram& in) {
  if (!rig.Shared) {
    rig.Shared = std::make_unique<TSharedControl>(rig.BMP);
    rig.Shared->Attach(true);
  }
  TSharedControl& s = *rig.Shared;
  const auto arm = [&] {
    s.Events = 0;
    s.ArmAt = 1 + in.Below(12);
    s.Action = in.Byte();
  };
  struct TDisarm {
    TSharedControl& S;
    ~TDisarm() { S.ArmAt = -1; }
  } const disarm{s};
  switch (in.Call("shared bitmap", 6)) {
    case 0:
      s.Attach(in.Bool());
      break;
    case 1: {  // the bitmap's own calls outside every work
      platform::TBitmap& b = s.Control.Bitmap;
      if (in.Bool())
        b.SetSize(in.Below(120), in.Below(120));
      else
        b.SetPixelFormat(std::array{platform::pf1bit, platform::pf8bit, platform::pf24bit,
                                    platform::pf32bit}[size_t(in.Below(4))]);
      break;
    }
    case 2: {  // a work of the I/O component
      if (!s.IO) break;
      arm();
      if (in.Bool()) {
        rv::TMemoryStream out;
        s.IO->SaveToStreamBMP(out);
      } else {
        rig.BMP.SetPosition(0);
        s.IO->LoadFromStreamBMP(rig.BMP);
      }
      break;
    }
    case 3: {  // a work of the processing component
      if (!s.Proc) break;
      arm();
      rv::TRastovaProc& p = *s.Proc;
      switch (in.Below(5)) {
        case 0:
          p.Resample(1 + in.Below(120), 1 + in.Below(120), rv::TResampleFilter(in.Below(4)));
          break;
        case 1:
          TurnSmall(p, double(in.Below(8)) * 45, in.Bool(), uint8_t(in.Below(3)), 0);
          break;
        case 2:
          rv::Fill(p, rv::TRGB{1, 2, 3});
          break;
        case 3:
          rv::ConvertToGray(p);
          break;
        default:
          p.ImageResize(1 + in.Below(120), 1 + in.Below(120), 1, 1, 255);
      }
      break;
    }
    default: {  // a picture drawn into the view's bitmap or the control's, as a caller draws
      TRVBitmap& from = *rig.Pictures[size_t(in.Below(3))];
      platform::TBitmap* into = in.Bool() ? &s.Control.Bitmap : rig.View->GetBitmap();
      if (!into || into->PixelFormat() != platform::pf24bit) break;
      const int32_t x = in.Coord(), y = in.Coord(), w = in.Below(80), h = in.Below(80);
      from.RenderToTBitmap(into, x, y, w, h, 0, 0, from.GetWidth(), from.GetHeight(), 255, rv::rfNone,
                           rv::rvlNormal);
    }
  }
  s.Check();
}

void RunCall(TRig& rig, TProgram& in) {
  switch (in.Below(14)) {
    case 13:
      SharedBitmapCall(rig, in);
      break;
    case 11:
      RestoreCall(rig, in);
      break;
    case 12:
      OpenWorkCall(rig, in);
      break;
    case 10:
      DialogCall(rig, in);
      break;
    case 0:
    case 1:
      LayerCall(rig, in);
      break;
    case 2:
      PictureCall(rig, in);
      break;
    case 3:
      NavigatorCall(rig, in);
      break;
    case 4:
      SelectionCall(rig, in);
      break;
    case 5:
      ViewCall(rig, in);
      break;
    case 6:
      ObjectCall(rig, in);
      break;
    case 7:
      ObjectPictureCall(rig, in);
      break;
    case 8:
      UndoCall(rig, in);
      break;
    default:
      TransitionCall(rig, in);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int qtArgc = 1;
  static char name[] = "view_ops_fuzzer";
  static char* qtArgv[] = {name, nullptr};
  // Never destroyed: the process ends with it.
  new QApplication(qtArgc, qtArgv);
  qApp->installEventFilter(new TDialogAnswerer);
  WatchEventLoops();
  rv::RegisterRastovaViewStartup();
  rv::RastovaLibraryStartup();
  RegisterSteppedFormat();
  // The exceptions of handlers no work takes are counted, not printed.
  common::SetHandlerExceptionSink([](std::exception_ptr) {});
  __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TProgram in(data, size);
  {
    TRig rig;
    const bool viewFirst = in.Bool();
    for (int calls = 0; !in.Done() && !rig.Ended && calls < 120; ++calls) {
      try {
        RunCall(rig, in);
      } catch (const std::exception&) {
        // The library's documented failures (list indexes, allocation) are the caller's to handle.
      }
      CheckAll(rig);
    }
    // Both orders of taking the views down.
    if (!viewFirst) delete rig.Navigator.data();
    delete rig.View.data();
    // A work of the caller's component left open outside the view: its picture went with the view.
    // (One of the view's own component went with it.)
    if (rig.Open.Proc && rig.Open.Proc == rig.Proc.get()) {
      bool lost = false;
      try {
        rig.Proc->EndImageProcessing(rig.Open.Work, rig.Open.Mask);
      } catch (const rv::ERVWorkLost&) {
        lost = true;
      }
      Require(lost, "a work whose view was freed was put in place");
    }
    rig.Open = {};
    CheckNavigator(rig);
    if (rig.Navigator) PaintWatched(*rig.Navigator);
  }
  QCoreApplication::sendPostedEvents();
  return 0;
}
