#pragma once
// One load into, or save of, an attached view run by a worker (RVIOThread.h). The worker runs
// the work on this component of its own, made on the main thread from the owner's settings,
// parameters, outcome flag and a copy of the view's picture (with its alpha channel),
// resolution and background; a save of Photoshop layers takes copies of the view's layers too.
// The view itself stays on the main thread: a stand-in gives the worker what it asks of the view
// and keeps what a reader gives it (the picture, the resolution, the Photoshop layers, the
// refresh), and the owner passes that on when the main thread runs the hand-over. Progress is
// kept as the latest percentage with at most one delivery queued.
#include <atomic>
#include <cstdint>
#include <memory>

#include "rastova/core/RVBitmap.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/RastovaIO.h"

namespace rv {

// Stands in for the attached view on the worker: hands out the job's picture, the layers taken
// for a save, and keeps what a reader gives the view.
class TRVIOJobView : public TRVIOView {
 public:
  void* AddBitmapChangeHandler(TBitmapChangeHandler) override { return nullptr; }
  void RemoveBitmapChangeHandler(void*) override {}
  TRVBitmap* GetRVBitmap() override { return &Picture; }
  platform::TBitmap* GetBitmap() override { return nullptr; }
  TColor GetBackground() override { return Background; }
  int32_t GetDpiX() override { return DpiX; }
  int32_t GetDpiY() override { return DpiY; }
  bool IsRastovaView() override { return Rastova; }
  void LockPaint() override {}
  int32_t UnlockPaint() override { return 0; }
  void SetDPI(int32_t dpiX, int32_t dpiY) override {
    DpiX = dpiX;
    DpiY = dpiY;
    DpiSet = true;
  }
  void Update() override { Updated = true; }
  void ImageChange() override { Updated = true; }
  bool AcceptsPSDLayers() override { return AcceptsLayers; }
  void TakePSDLayers(TPSDLayerList& layers, TIOParamsVals&) override {
    Layers = std::move(layers);
    layers.clear();
    LayersTaken = true;
  }
  // The layers taken when the save started, handed out once.
  bool GetPSDLayersForSave(TRVBitmap& merged, TPSDLayerList& layers) override {
    if (!LayersForSave) return false;
    LayersForSave = false;
    Merged.MoveTo(merged);
    layers = std::move(Layers);
    Layers.clear();
    return true;
  }
  bool HasParent() override { return false; }

  TRVBitmap Picture;
  TColor Background = 0;
  int32_t DpiX = 0, DpiY = 0;
  bool Rastova = false, AcceptsLayers = false;
  bool DpiSet = false, Updated = false, LayersTaken = false;
  // A load: the layers the reader gave. A save: the view's layers and their merged picture.
  TPSDLayerList Layers;
  TRVBitmap Merged;
  bool LayersForSave = false;
};

class TRVIOJob : public TRastovaIO, public std::enable_shared_from_this<TRVIOJob> {
 public:
  // On the main thread, while the owner has a view attached. A save of Photoshop layers
  // (TWork::SaveLayers) takes copies of the view's layers as well.
  TRVIOJob(TRastovaIO& owner, TRVIOThread::TWork work);
  ~TRVIOJob() override;

  // On the worker: the latest percentage is kept and one delivery queued for the main thread;
  // a stop asked for this job reaches the reader or writer here.
  void DoProgress(TRastovaIO& sender, int32_t per) override;
  // On the worker: counted, fired by the owner at the hand-over.
  void DoFinishWork() override { ++Finishes; }

  // On the main thread: the queued progress delivery and the hand-over, each doing nothing once
  // the owner is gone.
  void DeliverProgress();
  void HandOver();

  bool IsSave() const { return Work != TRVIOThread::TWork::Load; }

  const TRVIOThread::TWork Work;
  TRVIOJobView View;
  // The owner, reached only on the main thread and only while OwnerLife holds.
  TRastovaIO* Owner;
  std::weak_ptr<int> OwnerLife;
  // The view the job was started for (the owner's attachment count) and the picture a load goes
  // to: the view's layer, or for a view without a picture of its own its platform bitmap.
  uint64_t ViewGeneration = 0;
  uint64_t PictureId = 0;
  bool PlatformPicture = false;
  // This job's own stop request.
  std::atomic<bool> Abort{false};
  std::atomic<int32_t> Percent{0};
  std::atomic<bool> ProgressQueued{false};
  // Written on the worker, read by the hand-over (the queue orders them).
  int32_t Finishes = 0;
  bool Raised = false;
  // Main thread only: handed over, and the first exception of the owner's handlers that heard
  // of this job.
  bool HandedOver = false;
  std::exception_ptr HandlerFailure;
};

}  // namespace rv
