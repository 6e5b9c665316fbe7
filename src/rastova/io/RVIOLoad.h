#pragma once
// One load into an attached view run by a worker (RVIOThread.h). The worker runs the load on
// this component of its own, made on the main thread from the owner's settings, parameters,
// outcome flag and the view's picture, resolution and background. The view itself stays on the
// main thread: a stand-in takes what the reader gives it (the picture, the resolution, the
// Photoshop layers, the refresh), and the owner passes it on when the main thread runs the
// hand-over. Progress is kept as the latest percentage with at most one delivery queued.
#include <atomic>
#include <cstdint>
#include <memory>

#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {

// Stands in for the attached view on the worker: hands out the load's picture and keeps what the
// reader gives the view.
class TRVIOLoadView : public TRVIOView {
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
  bool HasParent() override { return false; }

  TRVBitmap Picture;
  TColor Background = 0;
  int32_t DpiX = 0, DpiY = 0;
  bool Rastova = false, AcceptsLayers = false;
  bool DpiSet = false, Updated = false, LayersTaken = false;
  TPSDLayerList Layers;
};

class TRVIOLoad : public TRastovaIO, public std::enable_shared_from_this<TRVIOLoad> {
 public:
  // On the main thread, while the owner has a view with a picture attached.
  explicit TRVIOLoad(TRastovaIO& owner);
  ~TRVIOLoad() override;

  // On the worker: the latest percentage is kept and one delivery queued for the main thread;
  // a stop asked for this load reaches the reader here.
  void DoProgress(TRastovaIO& sender, int32_t per) override;
  // On the worker: counted, fired by the owner at the hand-over.
  void DoFinishWork() override { ++Finishes; }

  // On the main thread: the queued progress delivery and the hand-over, each doing nothing once
  // the owner is gone.
  void DeliverProgress();
  void HandOver();

  TRVIOLoadView View;
  // The owner, reached only on the main thread and only while OwnerLife holds.
  TRastovaIO* Owner;
  std::weak_ptr<int> OwnerLife;
  // The view the load was started for (the owner's attachment count) and its layer.
  uint64_t ViewGeneration = 0;
  uint64_t PictureId = 0;
  // This load's own stop request.
  std::atomic<bool> Abort{false};
  std::atomic<int32_t> Percent{0};
  std::atomic<bool> ProgressQueued{false};
  // Written on the worker, read by the hand-over (the queue orders them).
  int32_t Finishes = 0;
  bool Raised = false;
  // Main thread only.
  bool HandedOver = false;
};

}  // namespace rv
