#include "rastova/io/RVIOThread.h"

#include <algorithm>

#include "common/MainThreadQueue.h"
#include "rastova/io/RVIOLoad.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/video/RVAvi.h"

namespace rv {

// ---------------------------------------------------------------- a load of its own

TRVIOLoad::TRVIOLoad(TRastovaIO& owner) : Owner(&owner), OwnerLife(owner.life_) {
  TRVIOView& view = *owner.view_;
  View.Picture.Assign(owner.bitmap_);
  View.Background = view.GetBackground();
  View.DpiX = view.GetDpiX();
  View.DpiY = view.GetDpiY();
  View.Rastova = view.IsRastovaView();
  View.AcceptsLayers = view.AcceptsPSDLayers();
  ViewGeneration = owner.viewGeneration_;
  PictureId = view.PictureId();
  SetAttachedView(&View);
  SetMonoConversionMode(owner.monoConversionMode_);
  Params.Assign(owner.Params);
  // Only what the reader gives the view counts.
  View.DpiSet = false;
  StreamHeaders = owner.StreamHeaders;
  AutoAdjustDPI = owner.AutoAdjustDPI;
  FilteredAdjustDPI = owner.FilteredAdjustDPI;
  ProxyServer = owner.ProxyServer;
  ProxyUserName = owner.ProxyUserName;
  ProxyUserPassword = owner.ProxyUserPassword;
  Aborting = owner.Aborting.load();
}

TRVIOLoad::~TRVIOLoad() {
  // The stand-in goes before the component's own end, which still asks its view.
  SetAttachedView(nullptr);
}

void TRVIOLoad::DoProgress(TRastovaIO&, int32_t per) {
  if (Abort) Aborting = true;
  Percent = per;
  if (ProgressQueued.exchange(true)) return;
  std::weak_ptr<TRVIOLoad> self = weak_from_this();
  common::TMainThreadQueue::Instance().Post([self] {
    if (const std::shared_ptr<TRVIOLoad> load = self.lock()) load->DeliverProgress();
  });
}

void TRVIOLoad::DeliverProgress() {
  const std::shared_ptr<int> alive = OwnerLife.lock();
  if (!alive || HandedOver) return;
  Owner->DeliverLoadProgress(*this);
}

void TRVIOLoad::HandOver() {
  HandedOver = true;
  const std::shared_ptr<int> alive = OwnerLife.lock();
  if (!alive) return;
  Owner->TakeLoad(*this);
}

// ---------------------------------------------------------------- the workers

TRVIOThread::TRVIOThread(TRastovaIO& owner, int32_t kind)
    : owner_(owner), io_(&owner), workers_(owner.workers_), kind_(kind) {}

bool TRVIOThread::Prepare(TWork work) {
  if (work != TWork::Load || !owner_.view_ || !owner_.view_->GetRVBitmap()) return true;
  if (owner_.WorkRefused()) {
    owner_.Aborting = true;
    owner_.DoFinishWork();
    return false;
  }
  load_ = std::make_shared<TRVIOLoad>(owner_);
  io_ = load_.get();
  // A frame's load takes the open file with it; the hand-over gives it back.
  if (kind_ == 8) static_cast<TRastovaIO&>(*load_).avi_ = std::move(owner_.avi_);
  return true;
}

void TRVIOThread::Abort() {
  if (load_)
    load_->Abort = true;
  else
    owner_.Aborting = true;
}

void TRVIOThread::StartFile(TRastovaIO& owner, TWork work, const std::string& fileName, TFileMethod method) {
  auto* t = new TRVIOThread(owner, 0);
  if (!t->Prepare(work)) return delete t;
  t->fileName_ = fileName;
  t->fileMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStream(TRastovaIO& owner, TWork work, TStream& stream, TStreamMethod method) {
  auto* t = new TRVIOThread(owner, 1);
  if (!t->Prepare(work)) return delete t;
  t->stream_ = &stream;
  t->streamMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFileInt(TRastovaIO& owner, const std::string& fileName, TFileIntMethod method) {
  auto* t = new TRVIOThread(owner, 2);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->fileName_ = fileName;
  t->fileIntMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStreamInt(TRastovaIO& owner, TStream& stream, TStreamIntMethod method) {
  auto* t = new TRVIOThread(owner, 4);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->stream_ = &stream;
  t->streamIntMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFileType(TRastovaIO& owner, const std::string& fileName, int32_t fileType,
                                TFileTypeMethod method) {
  auto* t = new TRVIOThread(owner, 5);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->fileName_ = fileName;
  t->integer_ = fileType;
  t->fileTypeMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStreamType(TRastovaIO& owner, TWork work, TStream& stream, int32_t fileType,
                                  TStreamTypeMethod method) {
  auto* t = new TRVIOThread(owner, 6);
  if (!t->Prepare(work)) return delete t;
  t->stream_ = &stream;
  t->integer_ = fileType;
  t->streamTypeMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFrame(TRastovaIO& owner, int32_t frame, TFrameMethod method) {
  auto* t = new TRVIOThread(owner, 8);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->integer_ = frame;
  t->frameMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartMetafile(TRastovaIO& owner, const std::string& fileName, int32_t width, int32_t height,
                                bool withAlpha, TMetafileMethod method) {
  auto* t = new TRVIOThread(owner, 9);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->fileName_ = fileName;
  t->width_ = width;
  t->height_ = height;
  t->withAlpha_ = withAlpha ? 1 : 0;
  t->metafileMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartURL(TRastovaIO& owner, const std::string& url, TFileMethod method) {
  auto* t = new TRVIOThread(owner, 10);
  if (!t->Prepare(TWork::Load)) return delete t;
  t->url_ = url;
  t->fileMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::Start() {
  // In the list before the thread runs: a worker that finished before it was registered would
  // leave an entry nobody removes, and every wait for the list to empty would last for ever.
  {
    std::lock_guard lock(workers_->Lock);
    workers_->Items.push_back(this);
    workers_->IdleSignalled = false;
  }
  try {
    std::thread([this] { Execute(); }).detach();
  } catch (...) {
    {
      std::lock_guard lock(workers_->Lock);
      auto& items = workers_->Items;
      items.erase(std::remove(items.begin(), items.end(), this), items.end());
      if (items.empty()) {
        workers_->IdleSignalled = true;
        workers_->IdleEvent.notify_all();
      }
    }
    delete this;
    throw;
  }
}

void TRVIOThread::RunMethod() {
  TRastovaIO& io = *io_;
  switch (kind_) {
    case 0:
      fileMethod_(io, fileName_);
      break;
    case 1:
      streamMethod_(io, *stream_);
      break;
    case 2:
      fileIntMethod_(io, fileName_);
      break;
    case 4:
      streamIntMethod_(io, *stream_);
      break;
    case 5:
      fileTypeMethod_(io, fileName_, integer_);
      break;
    case 6:
      streamTypeMethod_(io, *stream_, integer_);
      break;
    case 8:
      frameMethod_(io, integer_);
      break;
    case 9:
      metafileMethod_(io, fileName_, width_, height_, withAlpha_ != 0);
      break;
    case 10:
      fileMethod_(io, url_);
      break;
    default:
      break;
  }
}

void TRVIOThread::Execute() {
  {
    std::lock_guard lock(workers_->Lock);
    threadID_ = std::this_thread::get_id();
  }
  try {
    RunMethod();
  } catch (...) {
    // The outcome of a worker's operation is its owner's flag (for a load of its own, once
    // the main thread takes it).
    if (load_)
      load_->Raised = true;
    else
      owner_.Aborting = true;
  }
  // Queued before the worker leaves the list: once WaitThreads returns, the hand-over waits in
  // the main thread's queue.
  if (load_) common::TMainThreadQueue::Instance().Post([load = load_] { load->HandOver(); });
  // From here on the owner may be gone: only the shared list is touched.
  const std::shared_ptr<TRVIOWorkerList> workers = workers_;
  {
    std::lock_guard lock(workers->Lock);
    auto& items = workers->Items;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    if (items.empty()) {
      workers->IdleSignalled = true;
      workers->IdleEvent.notify_all();
    }
  }
  delete this;
}

}  // namespace rv
