// Work on other threads around a view: an asynchronous load reads into a picture of its own and
// reaches the view, its layer and every handler on the main thread only, whatever goes while it
// runs; an asynchronous save writes a copy taken when it started; a filtered resample runs its
// bands on worker threads and its progress on the caller's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/MainThreadQueue.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RVIOThread.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/view/core/RVViewHandlers.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv {
namespace {

using namespace std::chrono_literals;
using viewtest::FillPicture;
using viewtest::PictureColour;
using viewtest::TViewInWindow;
using viewtest::TWorkFile;

// Where every handler call ran: the calls off the main thread are counted and named.
class TThreadRecord {
 public:
  TThreadRecord() : main_(QThread::currentThread()) {}
  void operator()(const char* name) {
    ++calls;
    if (std::string(name).find("OnProgress") != std::string::npos) ++progress;
    if (QThread::currentThread() == main_) return;
    std::lock_guard lock(mutex_);
    offMain_.insert(name);
  }
  std::string OffMain() {
    std::lock_guard lock(mutex_);
    std::string names;
    for (const std::string& n : offMain_) names += n + " ";
    return names;
  }
  std::atomic<int> calls{0}, progress{0};

 private:
  QThread* main_;
  std::mutex mutex_;
  std::set<std::string> offMain_;
};

// An outside format ("ZZW", width, height, then the pixels' red, green and blue) whose reader
// makes its picture, reports 10 %, and fills the rows only once the test lets it go on; while it
// waits it keeps reporting, so that a stop asked for it reaches it. Each read notes whether it
// was stopped. Its writer reports 10 % and waits the same way before it reads the picture it was
// handed; each read and write notes that picture.
struct TSlowReads {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::vector<bool> stopped;
  std::vector<const TRVBitmap*> pictures;
  // Whether a read waits at the gate before it reads anything of its stream.
  bool readAfterGate = false;
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};
TSlowReads* gSlow = nullptr;

// Reports progress until the test opens the gate (at most 6000 rounds) or the work is stopped;
// true when it was opened and not stopped.
bool WaitForTheGate(TRVProgressRec& progress) {
  bool open = false;
  for (int i = 0; i < 6000 && !open && !progress.IsAborting(); ++i) {
    std::unique_lock lock(gSlow->mutex);
    open = gSlow->opened.wait_for(lock, 10ms, [] { return gSlow->open; });
    lock.unlock();
    progress.Report(10);
  }
  return open && !progress.IsAborting();
}

void ZzwRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, bool, TRVProgressRec& progress) {
  {
    std::lock_guard lock(gSlow->mutex);
    gSlow->pictures.push_back(&bitmap);
  }
  if (gSlow->readAfterGate) WaitForTheGate(progress);
  uint8_t b[5];
  if (stream.Read(b, 5) != 5) {
    progress.Fail(TRVLoadEnd::CutShort);
    return;
  }
  bitmap.Allocate(b[3], b[4], rv24RGB);
  progress.Report(10);
  const bool stopped = !WaitForTheGate(progress);
  if (!stopped) {
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y)
      for (int32_t x = 0; x < bitmap.GetWidth(); ++x) *bitmap.GetPPixels_rv24RGB(x, y) = PictureColour(x, y);
    progress.Report(100);
  } else {
    progress.SetAborting();
  }
  std::lock_guard lock(gSlow->mutex);
  gSlow->stopped.push_back(stopped);
}
void ZzwWrite(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, TRVProgressRec& progress) {
  {
    std::lock_guard lock(gSlow->mutex);
    gSlow->pictures.push_back(&bitmap);
  }
  progress.Report(10);
  const bool stopped = !WaitForTheGate(progress);
  if (!stopped) {
    const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const uint8_t header[5] = {'Z', 'Z', 'W', uint8_t(w), uint8_t(h)};
    stream.WriteBuffer(header, 5);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const TRGB c = bitmap.GetPixels(x, y);
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        stream.WriteBuffer(rgb, 3);
      }
    progress.Report(100);
  } else {
    progress.SetAborting();
  }
  std::lock_guard lock(gSlow->mutex);
  gSlow->stopped.push_back(stopped);
}
// Gives the view two layers, of 12 x 10 and 8 x 6 pixels, and `io` a component working on it
// asynchronously (the caller frees it).
void TwoLayersAndAsyncIO(TRastovaView& view, TRastovaIO*& io) {
  FillPicture(*view.GetRVBitmap(), 12, 10);
  ASSERT_EQ(view.LayersAdd(), 1);
  FillPicture(*view.GetRVBitmap(), 8, 6);
  io = new TRastovaIO;
  io->SetAttachedView(&view);
  io->Asynchronous = true;
}
// Whether the bytes are the ZZW file of a w x h picture of PictureColour.
bool HoldsZzwPicture(const std::vector<uint8_t>& bytes, int32_t w, int32_t h) {
  if (bytes.size() != size_t(5 + 3 * w * h) || bytes[3] != w || bytes[4] != h) return false;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = PictureColour(x, y);
      const uint8_t* p = &bytes[size_t(5 + 3 * (y * w + x))];
      if (p[0] != c.r || p[1] != c.g || p[2] != c.b) return false;
    }
  return true;
}
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}
std::vector<uint8_t> StreamBytes(TMemoryStream& stream) {
  std::vector<uint8_t> bytes(size_t(stream.GetSize()));
  stream.SetPosition(0);
  if (!bytes.empty()) stream.ReadBuffer(bytes.data(), int64_t(bytes.size()));
  return bytes;
}

// A ZZW file of a w x h picture (the reader makes its pixels).
void WriteZzwFile(const TWorkFile& file, uint8_t w, uint8_t h) {
  std::FILE* f = std::fopen(file.path.string().c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint8_t header[5] = {'Z', 'Z', 'W', w, h};
  std::fwrite(header, 1, 5, f);
  std::fclose(f);
}

bool ZzwTest(TStream& stream, int32_t) {
  char b[3] = {};
  const int64_t at = stream.GetPosition();
  const bool ok = stream.Read(b, 3) == 3 && std::string(b, 3) == "ZZW";
  stream.SetPosition(at);
  return ok;
}

class ViewAsyncWork : public viewtest::ViewLibraryTest {
 protected:
  void SetUp() override {
    ViewLibraryTest::SetUp();
    auto row = std::make_unique<TRVFileFormatInfo>();
    row->FileType = 104;
    row->Description = "Slow view test format";
    row->Extensions = "ZZW";
    row->ReadRoutine = ZzwRead;
    row->WriteRoutine = ZzwWrite;
    row->TestRoutine = ZzwTest;
    RegisterFileFormat(std::move(row));
    gSlow = &slow;
    common::TMainThreadQueue::Instance().Drain();
  }
  void TearDown() override {
    slow.Open();
    gSlow = nullptr;
    UnregisterFileFormat(104);
    ViewLibraryTest::TearDown();
  }
  // Runs the main thread's queue and the posted events (deferred deletes among them) until
  // `done`, at most 3000 rounds.
  template <class Done>
  static bool Pump(Done done) {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      common::TMainThreadQueue::Instance().WaitAndDrain(10ms);
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
  }
  static bool HoldsPicture(TRVBitmap& b, int32_t w, int32_t h) {
    if (b.GetWidth() != w || b.GetHeight() != h) return false;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (!(*b.GetPPixels_rv24RGB(x, y) == PictureColour(x, y))) return false;
    return true;
  }
  // As HoldsPicture, whatever the picture's format.
  static bool ShowsPicture(TRVBitmap& b, int32_t w, int32_t h) {
    if (b.GetWidth() != w || b.GetHeight() != h) return false;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (!(b.GetPixels(x, y) == PictureColour(x, y))) return false;
    return true;
  }
  TSlowReads slow;
};

// The load goes into layer 1 of two; after its first progress report one of them goes: the
// caller's component (a queued delete asked by its progress handler), the view (deleteLater from
// that handler) or the layer (removed by the caller). The worker never writes into what went,
// the picture is dropped, and every handler of the view and of the component runs on the main
// thread.
TEST_F(ViewAsyncWork, ALoadWhoseComponentViewOrLayerGoesWritesNothingOffTheMainThread) {
  enum class TGoes { Nothing, Component, View, Layer };
  const struct {
    const char* what;
    TGoes goes;
  } cases[] = {
      {"nothing goes", TGoes::Nothing},
      {"the component is deleted by a queued call from its progress handler", TGoes::Component},
      {"the view is deleted later from the component's progress handler", TGoes::View},
      {"the caller removes the layer after the first progress report", TGoes::Layer},
  };
  TWorkFile file("rastova_view_async", ".zzw");
  ASSERT_NO_FATAL_FAILURE(WriteZzwFile(file, 64, 48));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(slow.mutex);
      slow.open = false;
      slow.stopped.clear();
    }
    TViewInWindow w(40, 30);
    QPointer<TRastovaView> view = w.view;
    TRastovaIO* io = nullptr;
    ASSERT_NO_FATAL_FAILURE(TwoLayersAndAsyncIO(*view, io));
    int heard = 0;
    std::vector<bool> finishes;
    io->OnProgress = [&](TRastovaIO&, int32_t) {
      if (++heard != 1) return;
      if (c.goes == TGoes::Component) {
        QMetaObject::invokeMethod(
            &w.parent,
            [&io] {
              delete io;
              io = nullptr;
            },
            Qt::QueuedConnection);
      }
      if (c.goes == TGoes::View) view->deleteLater();
    };
    io->OnFinishWork = [&](TRastovaIO& sender) { finishes.push_back(sender.Aborting); };
    TThreadRecord threads;
    ArmEveryHandler({view.data(), nullptr, nullptr, nullptr, view->GetIO(), view->GetProc()},
                    [&](const char* name) { threads(name); });
    ArmEveryHandler({nullptr, nullptr, nullptr, nullptr, io, nullptr},
                    [&](const char* name) { threads(name); });

    io->LoadFromFile(file.path.string());
    ASSERT_TRUE(Pump([&] { return heard > 0; })) << "no progress report reached the main thread";
    if (c.goes == TGoes::Layer) {
      ASSERT_TRUE(view->LayersRemove(1));
    }
    if (c.goes == TGoes::Component) {
      ASSERT_TRUE(Pump([&] { return io == nullptr; })) << "the component stayed";
    }
    if (c.goes == TGoes::View) {
      ASSERT_TRUE(Pump([&] { return view.isNull(); })) << "the view stayed";
    }
    slow.Open();
    if (io) {
      io->WaitThreads(false);
      ASSERT_TRUE(Pump([&] { return !finishes.empty(); })) << "the load never finished";
    }
    Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; });

    EXPECT_EQ(threads.OffMain(), "") << "handlers that ran off the main thread";
    EXPECT_GT(threads.calls, 0);
    {
      std::lock_guard lock(slow.mutex);
      ASSERT_EQ(slow.stopped.size(), 1u);
      // A component that goes stops its load; the others read to the end.
      EXPECT_EQ(slow.stopped[0], c.goes == TGoes::Component);
    }
    switch (c.goes) {
      case TGoes::Nothing:
        EXPECT_EQ(finishes, std::vector<bool>{false});
        ASSERT_EQ(view->GetLayersCount(), 2);
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(1)->Bitmap, 64, 48));
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(0)->Bitmap, 12, 10));
        break;
      case TGoes::Component:
        EXPECT_TRUE(finishes.empty());
        ASSERT_EQ(view->GetLayersCount(), 2);
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(1)->Bitmap, 8, 6));
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(0)->Bitmap, 12, 10));
        break;
      case TGoes::View:
        // The picture's view went: the load failed.
        EXPECT_EQ(finishes, std::vector<bool>{true});
        break;
      case TGoes::Layer:
        EXPECT_EQ(finishes, std::vector<bool>{true});
        ASSERT_EQ(view->GetLayersCount(), 1);
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(0)->Bitmap, 12, 10));
        break;
    }
    delete io;
  }
}

// Every asynchronous entry point of the I/O component (the calls TRVIOThread lists) runs with the
// view attached, working on layer 1 of two; from the first progress report one of
// them goes: the component (a queued delete), the view (deleteLater from the component's progress
// handler) or the layer (removed by the caller). The worker is never handed a picture of the
// view, every handler runs on the main thread, a save writes the picture as it was when it
// started, and layer 0 keeps its picture. An entry point without a row here fails the test.
TEST_F(ViewAsyncWork, EveryAsynchronousEntryPointLeavesTheViewToTheMainThread) {
  using TEntry = TRVIOThread::TEntry;
  enum class TGoes { Component, View, Layer };
  enum class TOutput { None, File, Stream, LayersFile };
  TWorkFile zzwIn("rastova_view_async_in", ".zzw"), tgaIn("rastova_view_async_in", ".tga"),
      gifIn("rastova_view_async_in", ".gif"), tifIn("rastova_view_async_in", ".tif"),
      out("rastova_view_async_out", ".zzw"), tgaOut("rastova_view_async_out", ".tga"),
      psdOut("rastova_view_async_out", ".psd"), missing("rastova_view_async_missing", ".emf"),
      missingAvi("rastova_view_async_missing", ".avi");
  const uint8_t zzwHeader[5] = {'Z', 'Z', 'W', 64, 48};
  {
    std::FILE* f = std::fopen(zzwIn.path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(zzwHeader, 1, 5, f);
    std::fclose(f);
  }
  TMemoryStream zzwStream, gifStream, tgaStream, tifStream, outStream;
  zzwStream.WriteBuffer(zzwHeader, 5);
  {
    // Pictures large enough that the built-in readers report while they run.
    TRastovaIO maker;
    FillPicture(*maker.GetAttachedRVBitmap(), 300, 200);
    maker.SaveToFileTGA(tgaIn.path.string());
    maker.SaveToFileGIF(gifIn.path.string());
    maker.SaveToStreamGIF(gifStream);
    maker.SaveToStreamTGA(tgaStream);
    maker.SaveToFileTIFF(tifIn.path.string());
    maker.SaveToStreamTIFF(tifStream);
    ASSERT_FALSE(maker.Aborting);
  }
  const auto from = [](TMemoryStream& s) -> TMemoryStream& {
    s.SetPosition(0);
    return s;
  };
  const struct {
    TEntry entry;
    const char* call;
    std::function<void(TRastovaIO&)> run;
    TOutput output;
  } rows[] = {
      {TEntry::LoadFile, "LoadFromFileTGA", [&](TRastovaIO& io) { io.LoadFromFileTGA(tgaIn.path.string()); },
       TOutput::None},
      {TEntry::LoadStream, "LoadFromStreamTGA",
       [&](TRastovaIO& io) { io.LoadFromStreamTGA(from(tgaStream)); }, TOutput::None},
      {TEntry::SaveFile, "SaveToFileTGA", [&](TRastovaIO& io) { io.SaveToFileTGA(tgaOut.path.string()); },
       TOutput::None},
      {TEntry::SaveFileOutside, "SaveToFile of an outside format",
       [&](TRastovaIO& io) { io.SaveToFile(out.path.string()); }, TOutput::File},
      {TEntry::SaveFileLayers, "SaveToFilePSD",
       [&](TRastovaIO& io) { io.SaveToFilePSD(psdOut.path.string()); }, TOutput::LayersFile},
      {TEntry::LoadStreamOutside, "LoadFromStream of an outside format",
       [&](TRastovaIO& io) { io.LoadFromStream(from(zzwStream)); }, TOutput::None},
      {TEntry::SaveStream, "SaveToStreamTGA", [&](TRastovaIO& io) { io.SaveToStreamTGA(outStream); },
       TOutput::None},
      {TEntry::SaveStreamLayers, "SaveToStreamPSD", [&](TRastovaIO& io) { io.SaveToStreamPSD(outStream); },
       TOutput::None},
      {TEntry::LoadFileGIF, "LoadFromFileGIF",
       [&](TRastovaIO& io) { EXPECT_EQ(io.LoadFromFileGIF(gifIn.path.string()), -1); }, TOutput::None},
      {TEntry::LoadStreamGIF, "LoadFromStreamGIF",
       [&](TRastovaIO& io) { EXPECT_EQ(io.LoadFromStreamGIF(from(gifStream)), -1); }, TOutput::None},
      {TEntry::LoadFileTIFF, "LoadFromFileTIFF",
       [&](TRastovaIO& io) { EXPECT_EQ(io.LoadFromFileTIFF(tifIn.path.string()), -1); }, TOutput::None},
      {TEntry::LoadStreamTIFF, "LoadFromStreamTIFF",
       [&](TRastovaIO& io) { EXPECT_EQ(io.LoadFromStreamTIFF(from(tifStream)), -1); }, TOutput::None},
      {TEntry::LoadFileOutside, "LoadFromFile of an outside format",
       [&](TRastovaIO& io) { io.LoadFromFile(zzwIn.path.string()); }, TOutput::None},
      {TEntry::LoadStreamFormatOutside, "LoadFromStreamFormat of an outside format",
       [&](TRastovaIO& io) { io.LoadFromStreamFormat(from(zzwStream), 104); }, TOutput::None},
      {TEntry::SaveStreamOutside, "SaveToStream of an outside format",
       [&](TRastovaIO& io) { io.SaveToStream(outStream, 104); }, TOutput::Stream},
      // No file open: the frame fails on the worker.
      {TEntry::LoadAVIFrame, "LoadAVIFrame", [&](TRastovaIO& io) { io.LoadAVIFrame(0); }, TOutput::None},
      // Not there: opening it fails on the worker.
      {TEntry::LoadAVIFile, "LoadFromFile of a missing AVI file",
       [&](TRastovaIO& io) { io.LoadFromFile(missingAvi.path.string()); }, TOutput::None},
      {TEntry::ImportMetafile, "ImportMetafile of a missing file",
       [&](TRastovaIO& io) { io.ImportMetafile(missing.path.string(), -1, -1, true); }, TOutput::None},
      // Nothing listens there: the download fails at once.
      {TEntry::LoadURL, "LoadFromURL", [&](TRastovaIO& io) { io.LoadFromURL("http://127.0.0.1:9/p.tga"); },
       TOutput::None},
  };
  for (const TRVIOThread::TEntryPoint& e : TRVIOThread::kEntryPoints) {
    int n = 0;
    for (const auto& r : rows) n += r.entry == e.Entry;
    EXPECT_EQ(n, 1) << "the asynchronous entry point " << e.Call << " has no row (or more than one)";
  }
  for (const auto& r : rows) {
    for (const TGoes goes : {TGoes::Component, TGoes::View, TGoes::Layer}) {
      SCOPED_TRACE(std::string(r.call) + (goes == TGoes::Component ? ", the component goes"
                                          : goes == TGoes::View    ? ", the view goes"
                                                                   : ", the layer goes"));
      {
        std::lock_guard lock(slow.mutex);
        slow.open = false;
        slow.stopped.clear();
        slow.pictures.clear();
      }
      std::filesystem::remove(out.path);
      std::filesystem::remove(psdOut.path);
      outStream.SetSize(0);
      outStream.SetPosition(0);
      TViewInWindow w(40, 30);
      QPointer<TRastovaView> view = w.view;
      TRastovaIO* io = nullptr;
      ASSERT_NO_FATAL_FAILURE(TwoLayersAndAsyncIO(*view, io));
      const std::set<const TRVBitmap*> viewPictures = {view->GetLayer(0)->Bitmap, view->GetLayer(1)->Bitmap};
      int heard = 0;
      std::vector<bool> finishes;
      io->OnProgress = [&](TRastovaIO&, int32_t) {
        if (++heard != 1) return;
        if (goes == TGoes::Component) {
          // A save's file is written whole before its component is gone: the gate opens first.
          QMetaObject::invokeMethod(
              &w.parent,
              [&] {
                slow.Open();
                delete io;
                io = nullptr;
              },
              Qt::QueuedConnection);
        }
        if (goes == TGoes::View) view->deleteLater();
      };
      // Whether the component was still there when each finish reached it.
      bool heardWhileThere = true;
      io->OnFinishWork = [&](TRastovaIO& sender) {
        finishes.push_back(sender.Aborting);
        heardWhileThere = heardWhileThere && io == &sender;
      };
      TThreadRecord threads;
      ArmEveryHandler({view.data(), nullptr, nullptr, nullptr, view->GetIO(), view->GetProc()},
                      [&](const char* name) { threads(name); });
      ArmEveryHandler({nullptr, nullptr, nullptr, nullptr, io, nullptr},
                      [&](const char* name) { threads(name); });

      r.run(*io);
      ASSERT_TRUE(Pump([&] { return heard > 0; })) << "no progress report reached the main thread";
      if (goes == TGoes::Layer) {
        ASSERT_TRUE(view->LayersRemove(1));
      }
      if (goes == TGoes::Component) {
        ASSERT_TRUE(Pump([&] { return io == nullptr; })) << "the component stayed";
      }
      if (goes == TGoes::View) {
        ASSERT_TRUE(Pump([&] { return view.isNull(); })) << "the view stayed";
      }
      slow.Open();
      if (io) io->WaitThreads(false);
      ASSERT_TRUE(Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; }))
          << "the main thread's queue never emptied";

      EXPECT_EQ(threads.OffMain(), "") << "handlers that ran off the main thread";
      {
        std::lock_guard lock(slow.mutex);
        for (const TRVBitmap* p : slow.pictures)
          EXPECT_EQ(viewPictures.count(p), 0u) << "the worker was handed a picture of the view";
      }
      if (r.output == TOutput::LayersFile) {
        // Both layers as they were when the save started.
        TRastovaView back;
        TRastovaIO reader;
        reader.SetAttachedView(&back);
        reader.Params.PSD_ReadLayers = true;
        reader.LoadFromFilePSD(psdOut.path.string());
        EXPECT_FALSE(reader.Aborting);
        ASSERT_EQ(back.GetLayersCount(), 2);
        EXPECT_TRUE(ShowsPicture(*back.GetLayer(0)->Bitmap, 12, 10));
        EXPECT_TRUE(ShowsPicture(*back.GetLayer(1)->Bitmap, 8, 6));
        // The built-in writer waits at no gate: on a busy machine its save may end, and be heard,
        // before the component goes. Either way a component hears of its save once at most, as
        // a success, and only while it is there.
        if (goes == TGoes::Component) {
          EXPECT_TRUE(finishes.empty() || finishes == std::vector<bool>{false})
              << finishes.size() << " finishes heard by a component that went";
          EXPECT_TRUE(heardWhileThere) << "the component heard of its save after it went";
        } else {
          EXPECT_EQ(finishes, std::vector<bool>{false});
        }
      } else if (r.output != TOutput::None) {
        const std::vector<uint8_t> bytes =
            r.output == TOutput::File ? FileBytes(out.path) : StreamBytes(outStream);
        EXPECT_TRUE(HoldsZzwPicture(bytes, 8, 6)) << "the save did not write the picture it started with";
        // The component that went hears of nothing; the others of a save that succeeded.
        EXPECT_EQ(finishes, goes == TGoes::Component ? std::vector<bool>{} : std::vector<bool>{false});
      }
      if (view) {
        EXPECT_TRUE(HoldsPicture(*view->GetLayer(0)->Bitmap, 12, 10));
      }
      delete io;
    }
  }
}

// The input an asynchronous load is handed is the job's own: the buffer, or the caller's stream,
// freed by the caller as soon as the call returns (while the worker still waits to read) leaves
// the load whole, with a view attached and with a bitmap of the caller's.
TEST_F(ViewAsyncWork, AnAsynchronousLoadReadsItsOwnCopyOfItsInput) {
  const uint8_t zzw[5] = {'Z', 'Z', 'W', 20, 16};
  const struct {
    const char* what;
    std::function<void(TRastovaIO&)> run;
  } inputs[] = {
      {"LoadFromBuffer",
       [&](TRastovaIO& io) {
         auto buffer = std::make_unique<std::vector<uint8_t>>(zzw, zzw + 5);
         io.LoadFromBuffer(buffer->data(), int64_t(buffer->size()), 104);
         buffer.reset();
       }},
      {"LoadFromBuffer of a format found from the content",
       [&](TRastovaIO& io) {
         auto buffer = std::make_unique<std::vector<uint8_t>>(zzw, zzw + 5);
         io.LoadFromBuffer(buffer->data(), int64_t(buffer->size()), 0);
         buffer.reset();
       }},
      {"LoadFromStream of a stream the caller frees",
       [&](TRastovaIO& io) {
         auto stream = std::make_unique<TMemoryStream>();
         stream->WriteBuffer(zzw, 5);
         stream->SetPosition(0);
         io.LoadFromStream(*stream);
         stream.reset();
       }},
  };
  for (const auto& input : inputs)
    for (const bool withView : {true, false}) {
      SCOPED_TRACE(std::string(input.what) + (withView ? ", a view attached" : ", a bitmap of the caller's"));
      {
        std::lock_guard lock(slow.mutex);
        slow.open = false;
        slow.readAfterGate = true;
      }
      TViewInWindow w(40, 30);
      TRVBitmap own(3, 3, rv24RGB);
      TRastovaIO io;
      if (withView)
        io.SetAttachedView(w.view);
      else
        io.SetAttachedRVBitmap(&own);
      io.Asynchronous = true;
      input.run(io);
      slow.Open();
      io.WaitThreads(false);
      Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; });
      EXPECT_FALSE(io.Aborting) << "the load failed";
      EXPECT_TRUE(HoldsPicture(withView ? *w.view->GetRVBitmap() : own, 20, 16))
          << "the load did not read its input";
    }
  slow.readAfterGate = false;
}

// A component whose worker runs keeps what it works on: its attachments are refused (nothing
// changes) until the worker is done, so that a load started into a bitmap of the caller's never
// reaches a view attached meanwhile (whose update and handlers would run on the worker).
TEST_F(ViewAsyncWork, AComponentKeepsItsAttachmentsWhileItsWorkerRuns) {
  TWorkFile file("rastova_view_async", ".zzw");
  ASSERT_NO_FATAL_FAILURE(WriteZzwFile(file, 30, 20));
  TViewInWindow w(40, 30);
  FillPicture(*w.view->GetRVBitmap(), 6, 5);
  TThreadRecord threads;
  ArmEveryHandler({w.view, nullptr, nullptr, nullptr, w.view->GetIO(), w.view->GetProc()},
                  [&](const char* name) { threads(name); });
  TRVBitmap own(3, 3, rv24RGB), other(4, 4, rv24RGB);
  TRastovaIO io(&own);
  io.Asynchronous = true;
  io.LoadFromFile(file.path.string());
  EXPECT_FALSE(io.SetAttachedView(w.view)) << "a view was attached while the worker ran";
  EXPECT_FALSE(io.SetAttachedRVBitmap(&other)) << "another bitmap was attached while the worker ran";
  EXPECT_FALSE(io.SetAttachedView(nullptr)) << "the bitmap was taken away while the worker ran";
  EXPECT_EQ(io.GetAttachedRVBitmap(), &own);
  EXPECT_EQ(io.GetAttachedView(), nullptr);
  slow.Open();
  io.WaitThreads(false);
  Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; });
  EXPECT_EQ(threads.OffMain(), "") << "handlers of the view that ran on the worker";
  EXPECT_TRUE(HoldsPicture(own, 30, 20));
  EXPECT_TRUE(HoldsPicture(*w.view->GetRVBitmap(), 6, 5)) << "the view got the load of the caller's bitmap";
  EXPECT_TRUE(io.SetAttachedView(w.view)) << "refused with no worker running";
}

// A load asked from the progress handler of a job (the component's Asynchronous work for its
// view) is refused alone: the handler reads the refusal in Aborting, and the job reads on, is handed
// over and fires its finish once, with success. The verdict of a job's load is the job's, handed
// over with the rest.
TEST_F(ViewAsyncWork, ACallRefusedInsideAJobFailsAloneAndTheJobsVerdictIsHandedOver) {
  TWorkFile file("rastova_view_async", ".zzw");
  ASSERT_NO_FATAL_FAILURE(WriteZzwFile(file, 30, 20));
  TMemoryStream bmp;
  {
    TRastovaIO maker;
    FillPicture(*maker.GetAttachedRVBitmap(), 9, 7);
    maker.SaveToStreamBMP(bmp);
  }
  TViewInWindow w(40, 30);
  TRastovaIO* owned = nullptr;
  ASSERT_NO_FATAL_FAILURE(TwoLayersAndAsyncIO(*w.view, owned));
  const std::unique_ptr<TRastovaIO> io(owned);
  int heard = 0;
  bool refusalTold = false;
  std::vector<bool> finishes;
  io->OnProgress = [&](TRastovaIO& sender, int32_t) {
    if (++heard != 1) return;
    bmp.SetPosition(0);
    sender.LoadFromStreamBMP(bmp);
    refusalTold = sender.Aborting;
  };
  io->OnFinishWork = [&](TRastovaIO& sender) { finishes.push_back(sender.Aborting); };
  io->LoadFromFile(file.path.string());
  ASSERT_TRUE(Pump([&] { return heard > 0; })) << "no progress report reached the main thread";
  slow.Open();
  io->WaitThreads(false);
  Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; });
  EXPECT_TRUE(refusalTold) << "the refused load did not tell its caller";
  EXPECT_EQ(finishes, std::vector<bool>{false}) << "the job's finish (Aborting at each)";
  EXPECT_TRUE(HoldsPicture(*w.view->GetLayer(1)->Bitmap, 30, 20)) << "the job's picture was not handed over";

  // A header cut short: the job's verdict reaches the component with its failure.
  TMemoryStream cut;
  cut.WriteBuffer("ZZW", 3);
  cut.SetPosition(0);
  finishes.clear();
  io->OnProgress = nullptr;
  io->LoadFromStreamFormat(cut, 104);
  io->WaitThreads(false);
  Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; });
  EXPECT_TRUE(io->Aborting);
  EXPECT_EQ(io->LoadVerdict.End, TRVLoadEnd::CutShort) << "the job's verdict did not reach the component";

  // A handler of a job that throws (its progress on the main thread, its finish at the hand-over)
  // fails the job; as no caller waits for it, its exception reaches the program's handler, once,
  // and the main thread's queue runs on.
  std::vector<std::string> sunk;
  auto previous = common::SetHandlerExceptionSink([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      sunk.push_back(x.what());
    }
  });
  for (const bool inFinish : {false, true}) {
    sunk.clear();
    finishes.clear();
    io->OnProgress = [&](TRastovaIO&, int32_t) {
      if (!inFinish) throw std::runtime_error("the job's handler threw");
    };
    io->OnFinishWork = [&](TRastovaIO& sender) {
      finishes.push_back(sender.Aborting);
      if (inFinish) throw std::runtime_error("the job's handler threw");
    };
    io->LoadFromFile(file.path.string());
    io->WaitThreads(false);
    EXPECT_NO_THROW(Pump([] { return common::TMainThreadQueue::Instance().Pending() == 0; }));
    EXPECT_EQ(sunk, std::vector<std::string>{"the job's handler threw"}) << (inFinish ? "finish" : "progress");
    EXPECT_EQ(finishes, std::vector<bool>{!inFinish ? true : false}) << (inFinish ? "finish" : "progress");
  }
  common::SetHandlerExceptionSink(std::move(previous));
}

TEST_F(ViewAsyncWork, AFilteredResampleReportsProgressOnTheCallingThread) {
  TViewInWindow w(40, 30);
  FillPicture(*w.view->GetRVBitmap(), 240, 180);
  TThreadRecord threads;
  ArmEveryHandler({w.view, nullptr, nullptr, nullptr, w.view->GetIO(), w.view->GetProc()},
                  [&](const char* name) { threads(name); });
  const int32_t threadCount = testing::ResampleThreadCount;
  testing::ResampleThreadCount = 4;
  // Enlargements and reductions: both passes run in bands.
  for (int i = 0; i < 40; ++i) {
    const bool up = i % 2 == 0;
    w.view->GetProc()->Resample(up ? 300 : 240, up ? 220 : 180, rfLanczos3);
  }
  testing::ResampleThreadCount = threadCount;
  EXPECT_EQ(w.view->GetRVBitmap()->GetWidth(), 240);
  EXPECT_GT(threads.progress, 40);
  EXPECT_EQ(threads.OffMain(), "") << "handlers that ran off the main thread";
}

}  // namespace
}  // namespace rv
