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
  // The asynchronous entry points: every call of the component that hands its work to a worker,
  // with the kind it starts and the work it is started for. A worker starts only for an entry
  // listed here with its kind and work (Prepare stops the process otherwise), so that a new one is
  // listed (and so driven by the tests that take this list) before it can run.
  enum class TEntry : uint8_t {
    LoadFile,
    LoadStream,
    SaveFile,
    SaveFileLayers,
    SaveStream,
    SaveStreamLayers,
    LoadFileTIFF,
    LoadStreamTIFF,
    LoadFileGIF,
    LoadStreamGIF,
    LoadFileOutside,
    LoadStreamOutside,
    LoadStreamFormatOutside,
    SaveFileOutside,
    SaveStreamOutside,
    ImportMetafile,
    LoadAVIFrame,
    LoadAVIFile,
    LoadURL,
  };
  struct TEntryPoint {
    TEntry Entry;
    const char* Call;
    TKind Kind;
    TWork Work;
  };
  static constexpr TEntryPoint kEntryPoints[] = {
      {TEntry::LoadFile, "LoadFromFile<format>", TKind::File, TWork::Load},
      {TEntry::LoadStream, "LoadFromStream<format>", TKind::Stream, TWork::Load},
      {TEntry::SaveFile, "SaveToFile<format>", TKind::File, TWork::Save},
      {TEntry::SaveFileLayers, "SaveToFilePSD", TKind::File, TWork::SaveLayers},
      {TEntry::SaveStream, "SaveToStream<format>", TKind::Stream, TWork::Save},
      {TEntry::SaveStreamLayers, "SaveToStreamPSD", TKind::Stream, TWork::SaveLayers},
      {TEntry::LoadFileTIFF, "LoadFromFileTIFF", TKind::FileInt, TWork::Load},
      {TEntry::LoadStreamTIFF, "LoadFromStreamTIFF", TKind::StreamInt, TWork::Load},
      {TEntry::LoadFileGIF, "LoadFromFileGIF", TKind::FileInt, TWork::Load},
      {TEntry::LoadStreamGIF, "LoadFromStreamGIF", TKind::StreamInt, TWork::Load},
      {TEntry::LoadFileOutside, "LoadFromFile of an outside format", TKind::FileType, TWork::Load},
      {TEntry::LoadStreamOutside, "LoadFromStream of an outside format", TKind::Stream, TWork::Load},
      {TEntry::LoadStreamFormatOutside, "LoadFromStreamFormat of an outside format", TKind::StreamType,
       TWork::Load},
      {TEntry::SaveFileOutside, "SaveToFile of an outside format", TKind::File, TWork::Save},
      {TEntry::SaveStreamOutside, "SaveToStream of an outside format", TKind::StreamType, TWork::Save},
      {TEntry::ImportMetafile, "ImportMetafile", TKind::Metafile, TWork::Load},
      {TEntry::LoadAVIFrame, "LoadAVIFrame", TKind::Frame, TWork::Load},
      {TEntry::LoadAVIFile, "LoadFromFile of an AVI file", TKind::File, TWork::Load},
      {TEntry::LoadURL, "LoadFromURL", TKind::URL, TWork::Load},
  };

  // Each starts a worker of its kind for `owner` at the entry point and returns before the
  // operation has run. The worker is in the owner's list before its thread starts. Work while a
  // view is attached runs on a component of its own (see above); work refused at the start (a
  // handler runs) fails alone, as it would without a worker. A load from a stream takes the rest
  // of the caller's stream with it (a copy, read now; the caller's stream is left at its end): the
  // worker never reads a stream of the caller's, which may be gone before it is done.
  static void StartFile(TRastovaIO& owner, TEntry entry, const std::string& fileName, TFileMethod method);
  static void StartStream(TRastovaIO& owner, TEntry entry, TStream& stream, TStreamMethod method);
  static void StartFileInt(TRastovaIO& owner, TEntry entry, const std::string& fileName,
                           TFileIntMethod method);
  static void StartStreamInt(TRastovaIO& owner, TEntry entry, TStream& stream, TStreamIntMethod method);
  static void StartFileType(TRastovaIO& owner, TEntry entry, const std::string& fileName, int32_t fileType,
                            TFileTypeMethod method);
  static void StartStreamType(TRastovaIO& owner, TEntry entry, TStream& stream, int32_t fileType,
                              TStreamTypeMethod method);
  static void StartFrame(TRastovaIO& owner, TEntry entry, int32_t frame, TFrameMethod method);
  static void StartMetafile(TRastovaIO& owner, TEntry entry, const std::string& fileName, int32_t width,
                            int32_t height, bool withAlpha, TMetafileMethod method);
  // Kind 10: the address is kept in its own field.
  static void StartURL(TRastovaIO& owner, TEntry entry, const std::string& url, TFileMethod method);

  int32_t Kind() const { return kind_; }
  // The id of the running thread (stored, under the list's lock, when it starts).
  std::thread::id ThreadID() const { return threadID_; }

 private:
  TRVIOThread(TRastovaIO& owner, TKind kind);
  // The one place that decides what the worker may touch: with a view attached, a component of
  // the work's own (the worker never reaches the owner); with a bitmap of the caller's, the
  // owner. The decision holds for the work's life: the owner's attachments are refused while a
  // worker of its runs. False when the work is refused or has failed (and no worker starts).
  bool Prepare(TEntry entry);
  // The stream the worker reads: the caller's for a save, a copy of the rest of it for a load.
  void TakeStream(TStream& stream);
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
  std::unique_ptr<TStream> ownStream_;
  TWork work_ = TWork::Load;
  int32_t integer_ = 0;
  int32_t width_ = 0, withAlpha_ = 0, height_ = 0;
  std::string url_;
  std::thread::id threadID_;
};

}  // namespace rv
