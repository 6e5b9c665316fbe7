#include "rastova/io/RVIOThread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "common/FatalAssertion.h"
#include "common/MainThreadQueue.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RVIOJob.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/video/RVAvi.h"

namespace rv {

// ---------------------------------------------------------------- the workers of the program

namespace {

// Every worker of every component, counted so that the program's end waits for them: a component
// at namespace scope may still have one running when main returns, and what it touches (the main
// thread's queue, the format registry, the codecs' tables) goes with the program's statics. The
// wait is registered when the first worker starts, so it runs before the statics made before it
// are destroyed. Never destroyed itself.
struct TProgramWorkers {
  std::mutex Lock;
  std::condition_variable Ended;
  int64_t Running = 0;
};
TProgramWorkers& ProgramWorkers() {
  static TProgramWorkers* const workers = new TProgramWorkers();
  return *workers;
}
void WaitForProgramWorkers() {
  TProgramWorkers& w = ProgramWorkers();
  std::unique_lock lock(w.Lock);
  w.Ended.wait(lock, [&] { return w.Running == 0; });
}
void WorkerStarts() {
  static const bool registered = std::atexit(WaitForProgramWorkers) == 0;
  (void)registered;
  TProgramWorkers& w = ProgramWorkers();
  std::lock_guard lock(w.Lock);
  ++w.Running;
}
void WorkerEnded() {
  TProgramWorkers& w = ProgramWorkers();
  std::lock_guard lock(w.Lock);
  if (--w.Running == 0) w.Ended.notify_all();
}

}  // namespace

// ---------------------------------------------------------------- a job of its own

TRVIOJob::TRVIOJob(TRastovaIO& owner, TRVIOThread::TWork work)
    : Work(work), Owner(&owner), OwnerLife(owner.life_) {
  TRVIOView& view = *owner.view_;
  // The picture is copied, with its alpha channel: for a save this one copy is the price of
  // letting the caller go on editing (and freeing) the view's picture while the file is written.
  if (owner.bitmap_) {
    if (owner.attachedTBitmap_) owner.bitmap_->EncapsulateTBitmap(owner.attachedTBitmap_, false);
    View.Picture.Assign(owner.bitmap_);
  }
  View.Background = view.GetBackground();
  View.DpiX = view.GetDpiX();
  View.DpiY = view.GetDpiY();
  View.Rastova = view.IsRastovaView();
  View.AcceptsLayers = view.AcceptsPSDLayers();
  ViewGeneration = owner.viewGeneration_;
  PictureId = view.PictureId();
  PlatformPicture = view.GetRVBitmap() == nullptr;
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
  // Last: drawing the layers may run a handler of the view that frees it (Prepare looks).
  if (work == TRVIOThread::TWork::SaveLayers && View.AcceptsLayers)
    View.LayersForSave = view.GetPSDLayersForSave(View.Merged, View.Layers);
}

TRVIOJob::~TRVIOJob() {
  // The stand-in goes before the component's own end, which still asks its view.
  SetAttachedView(nullptr);
}

void TRVIOJob::DoProgress(TRastovaIO&, int32_t per) {
  if (Abort) Aborting = true;
  Percent = per;
  if (ProgressQueued.exchange(true)) return;
  std::weak_ptr<TRVIOJob> self = weak_from_this();
  common::TMainThreadQueue::Instance().Post([self] {
    if (const std::shared_ptr<TRVIOJob> job = self.lock()) job->DeliverProgress();
  });
}

void TRVIOJob::DeliverProgress() {
  const std::shared_ptr<int> alive = OwnerLife.lock();
  if (!alive || HandedOver) return;
  Owner->DeliverJobProgress(*this);
}

void TRVIOJob::HandOver() {
  HandedOver = true;
  const std::shared_ptr<int> alive = OwnerLife.lock();
  if (!alive) return;
  if (IsSave())
    Owner->TakeSave(*this);
  else
    Owner->TakeLoad(*this);
}

// ---------------------------------------------------------------- the workers

TRVIOThread::TRVIOThread(TRastovaIO& owner, TKind kind)
    : owner_(owner), workers_(owner.workers_), kind_(static_cast<int32_t>(kind)) {}

bool TRVIOThread::Prepare(TEntry entry) {
  const TEntryPoint* listed = nullptr;
  for (const TEntryPoint& e : kEntryPoints)
    if (e.Entry == entry && static_cast<int32_t>(e.Kind) == kind_) listed = &e;
  ZASSERT_FATAL(listed, "an asynchronous entry point missing from TRVIOThread::kEntryPoints");
  const TWork work = work_ = listed->Work;
  // Refused: it fails alone, as it would without a worker.
  if (owner_.RefusedNow()) return false;
  if (!owner_.view_) return true;
  // A save without a picture to write fails at once, as it would without a worker.
  if (work != TWork::Load && !owner_.bitmap_) {
    owner_.Aborting = true;
    owner_.DoFinishWork();
    return false;
  }
  job_ = std::make_shared<TRVIOJob>(owner_, work);
  if (owner_.viewGeneration_ != job_->ViewGeneration) {
    // The view went while its layers were taken: nothing to write.
    job_.reset();
    owner_.Aborting = true;
    owner_.DoFinishWork();
    return false;
  }
  // A frame's load takes the open file with it; the hand-over gives it back.
  if (kind_ == static_cast<int32_t>(TKind::Frame))
    static_cast<TRastovaIO&>(*job_).avi_ = std::move(owner_.avi_);
  return true;
}

void TRVIOThread::TakeStream(TStream& stream) {
  if (work_ != TWork::Load) {
    stream_ = &stream;
    return;
  }
  auto copy = std::make_unique<TMemoryStream>();
  const int64_t rest = stream.GetSize() - stream.GetPosition();
  if (rest > 0) copy->CopyFrom(stream, rest);
  copy->SetPosition(0);
  ownStream_ = std::move(copy);
  stream_ = ownStream_.get();
}

TRastovaIO& TRVIOThread::WorkComponent() { return job_ ? static_cast<TRastovaIO&>(*job_) : owner_; }

void TRVIOThread::Abort() {
  if (job_)
    job_->Abort = true;
  else
    owner_.Aborting = true;
}

void TRVIOThread::StartFile(TRastovaIO& owner, TEntry entry, const std::string& fileName,
                            TFileMethod method) {
  auto* t = new TRVIOThread(owner, TKind::File);
  if (!t->Prepare(entry)) return delete t;
  t->fileName_ = fileName;
  t->fileMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStream(TRastovaIO& owner, TEntry entry, TStream& stream, TStreamMethod method) {
  auto* t = new TRVIOThread(owner, TKind::Stream);
  if (!t->Prepare(entry)) return delete t;
  t->TakeStream(stream);
  t->streamMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFileInt(TRastovaIO& owner, TEntry entry, const std::string& fileName,
                               TFileIntMethod method) {
  auto* t = new TRVIOThread(owner, TKind::FileInt);
  if (!t->Prepare(entry)) return delete t;
  t->fileName_ = fileName;
  t->fileIntMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStreamInt(TRastovaIO& owner, TEntry entry, TStream& stream, TStreamIntMethod method) {
  auto* t = new TRVIOThread(owner, TKind::StreamInt);
  if (!t->Prepare(entry)) return delete t;
  t->TakeStream(stream);
  t->streamIntMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFileType(TRastovaIO& owner, TEntry entry, const std::string& fileName,
                                int32_t fileType, TFileTypeMethod method) {
  auto* t = new TRVIOThread(owner, TKind::FileType);
  if (!t->Prepare(entry)) return delete t;
  t->fileName_ = fileName;
  t->integer_ = fileType;
  t->fileTypeMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartStreamType(TRastovaIO& owner, TEntry entry, TStream& stream, int32_t fileType,
                                  TStreamTypeMethod method) {
  auto* t = new TRVIOThread(owner, TKind::StreamType);
  if (!t->Prepare(entry)) return delete t;
  t->TakeStream(stream);
  t->integer_ = fileType;
  t->streamTypeMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartFrame(TRastovaIO& owner, TEntry entry, int32_t frame, TFrameMethod method) {
  auto* t = new TRVIOThread(owner, TKind::Frame);
  if (!t->Prepare(entry)) return delete t;
  t->integer_ = frame;
  t->frameMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartMetafile(TRastovaIO& owner, TEntry entry, const std::string& fileName, int32_t width,
                                int32_t height, bool withAlpha, TMetafileMethod method) {
  auto* t = new TRVIOThread(owner, TKind::Metafile);
  if (!t->Prepare(entry)) return delete t;
  t->fileName_ = fileName;
  t->width_ = width;
  t->height_ = height;
  t->withAlpha_ = withAlpha ? 1 : 0;
  t->metafileMethod_ = std::move(method);
  t->Start();
}

void TRVIOThread::StartURL(TRastovaIO& owner, TEntry entry, const std::string& url, TFileMethod method) {
  auto* t = new TRVIOThread(owner, TKind::URL);
  if (!t->Prepare(entry)) return delete t;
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
  WorkerStarts();
  try {
    std::thread([this] {
      Execute();
      WorkerEnded();
    }).detach();
  } catch (...) {
    WorkerEnded();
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
  TRastovaIO& io = WorkComponent();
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
    // The outcome of a worker's operation is its owner's flag (for a job of its own, once the
    // main thread takes it).
    if (job_)
      job_->Raised = true;
    else
      owner_.Aborting = true;
  }
  // Queued before the worker leaves the list: once WaitThreads returns, the hand-over waits in
  // the main thread's queue.
  if (job_) common::TMainThreadQueue::Instance().Post([job = job_] { job->HandOver(); });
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
