#pragma once
// Worker threads of the image I/O component. With `Asynchronous` set on a component that works
// on a bitmap, view or picture of the caller's, every load and save hands itself to a
// TRVIOThread, which runs the same operation again on its own thread, and returns at once. The
// component (RastovaIO.h) keeps the list of its running workers; its destructor and WaitThreads
// wait until that list is empty.
//
// Work for an attached view never touches the view, its picture or the component from the
// worker: one routine (Prepare, on the main thread) gives every worker started while a view is
// attached a component of its own (TRVIOJob, RVIOJob.h), and the worker's operation runs on that
// component alone. A load reads into a picture of its own, with the view's settings taken when
// it started; when it is done the main thread hands the picture, the parameters and what the
// reader gave the view (resolution, Photoshop layers) to the layer the load was started for (or
// to the platform bitmap of a view without a picture of its own). A save writes a copy of the
// picture, its alpha channel and parameters (and of the view's layers for a layered format)
// taken when it started. Progress and the finish event reach the caller's handlers on the main
// thread (the latest percentage, through the main thread's call queue). Work whose component,
// view or layer is gone by then is dropped; a save still writes its file whole (the component's
// destructor waits for it). Each such job has its own abort flag.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rv {

class TRastovaIO;
class TStream;
class TRVIOThread;
class TRVIOJob;

// The workers of one component: the list of those created and not yet finished, the lock that
// guards it (never held while an operation runs) and the idle event, an auto-reset event that
// the worker which empties the list signals. Workers share it with their component, so that the
// last one may leave it after the component is gone.
struct TRVIOWorkerList {
  std::mutex Lock;
  std::condition_variable IdleEvent;
  bool IdleSignalled = false;
  std::vector<TRVIOThread*> Items;
};

class TRVIOThread {
 public:
  // The call shapes (kinds) a worker runs.
  // The methods run the operation on the component they are given: the owner itself, or for a
  // load into an attached view, the load's own component.
  using TFileMethod = std::function<void(TRastovaIO& io, const std::string& fileName)>;        // 0, 10
  using TStreamMethod = std::function<void(TRastovaIO& io, TStream& stream)>;                  // 1
  using TFileIntMethod = std::function<int32_t(TRastovaIO& io, const std::string& fileName)>;  // 2
  using TStreamIntMethod = std::function<int32_t(TRastovaIO& io, TStream& stream)>;            // 4
  using TFileTypeMethod =
      std::function<void(TRastovaIO& io, const std::string& fileName, int32_t fileType)>;            // 5
  using TStreamTypeMethod = std::function<void(TRastovaIO& io, TStream& stream, int32_t fileType)>;  // 6
  using TFrameMethod = std::function<void(TRastovaIO& io, int32_t frame)>;                           // 8
  using TMetafileMethod = std::function<void(TRastovaIO& io, const std::string& fileName, int32_t width,
                                             int32_t height, bool withAlpha)>;  // 9

  // Whether the work reads into the working picture (a load) or reads it (a save; SaveLayers: a
  // save whose writer takes the view's Photoshop layers).
  enum class TWork { Load, Save, SaveLayers };
  // The call shapes, by their kind numbers.
  enum class TKind : int32_t {
    File = 0,
    Stream = 1,
    FileInt = 2,
    StreamInt = 4,
    FileType = 5,
    StreamType = 6,
    Frame = 8,
    Metafile = 9,
    URL = 10
  };
  // Every kind a worker is started with and the work it is started for: the asynchronous entry
  // points. Prepare refuses any other, so that a new one is listed here (and so driven by the
  // tests that take this list) before it can run.
  struct TEntryPoint {
    TKind Kind;
    TWork Work;
  };
  static constexpr TEntryPoint kEntryPoints[] = {
      {TKind::File, TWork::Load},       {TKind::File, TWork::Save},       {TKind::File, TWork::SaveLayers},
      {TKind::Stream, TWork::Load},     {TKind::Stream, TWork::Save},     {TKind::Stream, TWork::SaveLayers},
      {TKind::FileInt, TWork::Load},    {TKind::StreamInt, TWork::Load},  {TKind::FileType, TWork::Load},
      {TKind::StreamType, TWork::Load}, {TKind::StreamType, TWork::Save}, {TKind::Frame, TWork::Load},
      {TKind::Metafile, TWork::Load},   {TKind::URL, TWork::Load},
  };

  // Each starts a worker of its kind for `owner` and returns before the operation has run. The
  // worker is in the owner's list before its thread starts. Work while a view is attached runs
  // on a component of its own (see above); work refused at the start (a handler runs) fails at
  // once as it would without a worker.
  static void StartFile(TRastovaIO& owner, TWork work, const std::string& fileName, TFileMethod method);
  static void StartStream(TRastovaIO& owner, TWork work, TStream& stream, TStreamMethod method);
  static void StartFileInt(TRastovaIO& owner, const std::string& fileName, TFileIntMethod method);
  static void StartStreamInt(TRastovaIO& owner, TStream& stream, TStreamIntMethod method);
  static void StartFileType(TRastovaIO& owner, const std::string& fileName, int32_t fileType,
                            TFileTypeMethod method);
  static void StartStreamType(TRastovaIO& owner, TWork work, TStream& stream, int32_t fileType,
                              TStreamTypeMethod method);
  static void StartFrame(TRastovaIO& owner, int32_t frame, TFrameMethod method);
  static void StartMetafile(TRastovaIO& owner, const std::string& fileName, int32_t width, int32_t height,
                            bool withAlpha, TMetafileMethod method);
  // Kind 10: the address is kept in its own field.
  static void StartURL(TRastovaIO& owner, const std::string& url, TFileMethod method);

  int32_t Kind() const { return kind_; }
  // The id of the running thread (stored, under the list's lock, when it starts).
  std::thread::id ThreadID() const { return threadID_; }

 private:
  TRVIOThread(TRastovaIO& owner, TKind kind);
  // The one place that decides what the worker may touch: with a view attached, a component of
  // the work's own (the worker never reaches the owner); with a bitmap of the caller's, the
  // owner. False when the work is refused (it has failed then, and no worker starts).
  bool Prepare(TWork work);
  // The component the worker's operation runs on.
  TRastovaIO& WorkComponent();
  // Registers the worker, then starts its thread.
  void Start();
  void Execute();
  void RunMethod();
  // Stops the work at its next poll: its own flag for work with a component of its own, the
  // owner's otherwise (called under the list's lock).
  void Abort();
  friend class TRastovaIO;

  TRastovaIO& owner_;
  // The component of the work's own while a view is attached.
  std::shared_ptr<TRVIOJob> job_;
  std::shared_ptr<TRVIOWorkerList> workers_;
  int32_t kind_;
  TFileMethod fileMethod_;
  TStreamMethod streamMethod_;
  TFileIntMethod fileIntMethod_;
  TStreamIntMethod streamIntMethod_;
  TFileTypeMethod fileTypeMethod_;
  TStreamTypeMethod streamTypeMethod_;
  TFrameMethod frameMethod_;
  TMetafileMethod metafileMethod_;
  std::string fileName_;
  TStream* stream_ = nullptr;
  int32_t integer_ = 0;
  int32_t width_ = 0, withAlpha_ = 0, height_ = 0;
  std::string url_;
  std::thread::id threadID_;
};

}  // namespace rv
