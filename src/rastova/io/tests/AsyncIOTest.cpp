// Loads and saves on worker threads: the gate of every operation, the finish event on the worker
// or through the main thread's call queue, waiting for the workers and the component's
// destruction while they run, a save of a view that writes the copy taken when it started, and a
// view without a picture of its own that takes a load on the main thread.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AviTools.h"
#include "IoTestTools.h"
#include "common/Handler.h"
#include "common/MainThreadQueue.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOMetafile.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "ZephorTestPaths.h"

namespace rv {
namespace {

using iotest::TempDir;
using namespace std::chrono_literals;

// A small picture saved as Targa (and GIF) by a component working in the calling thread.
std::unique_ptr<TRVBitmap> AsyncPicture(int32_t w, int32_t h) {
  auto b = std::make_unique<TRVBitmap>(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) b->SetPixels(x, y, uint32_t(x * 40) << 16 | uint32_t(y * 50) << 8 | 7);
  return b;
}

// Where and how often the finish event ran.
struct FinishLog {
  explicit FinishLog(TRastovaIO& io) {
    io.OnFinishWork = [this](TRastovaIO&) {
      std::lock_guard lock(mutex);
      ++finished;
      thread = std::this_thread::get_id();
    };
  }
  int Finished() {
    std::lock_guard lock(mutex);
    return finished;
  }
  std::thread::id Thread() {
    std::lock_guard lock(mutex);
    return thread;
  }
  std::mutex mutex;
  int finished = 0;
  std::thread::id thread;
};

// An outside format: "ZZA!" and a 3 x 2 picture.
void ZzaRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, bool, TRVProgressRec& progress) {
  char b[4];
  if (stream.Read(b, 4) != 4) progress.SetAborting();
  bitmap.Allocate(3, 2, rv24RGB);
}
void ZzaWrite(TStream& stream, TRVBitmap&, TIOParamsVals&, TRVProgressRec&) { stream.WriteBuffer("ZZA!", 4); }
bool ZzaTest(TStream& stream, int32_t) {
  char b[4] = {};
  const int64_t at = stream.GetPosition();
  const bool ok = stream.Read(b, 4) == 4 && std::string(b, 4) == "ZZA!";
  stream.SetPosition(at);
  return ok;
}

class AsyncIO : public ::testing::Test {
 protected:
  void SetUp() override {
    iotest::RegisterOutsideFormat(102, "Asynchronous test format", "ZZA", ZzaRead, ZzaWrite, ZzaTest);
    picture = AsyncPicture(6, 4);
    TRastovaIO out(picture.get());
    out.SaveToFileTGA(dir.File("p.tga"));
    out.SaveToFileGIF(dir.File("p.gif"));
    iotest::WriteFileBytes(dir.File("p.zza"), {'Z', 'Z', 'A', '!'});
    iotest::WriteFileBytes(dir.File("p.avi"), iotest::MakeAvi(iotest::AviSpec{}));
    std::vector<uint8_t> emf(128, 0);
    emf[0] = 1;
    emf[16] = 9;  // bounds 0, 0 .. 9, 0
    std::memcpy(&emf[40], " EMF", 4);
    iotest::WriteFileBytes(dir.File("p.emf"), emf);
  }
  void TearDown() override { UnregisterFileFormat(102); }

  TempDir dir;
  std::unique_ptr<TRVBitmap> picture;
};

TEST_F(AsyncIO, EveryOperationAndRegistryPathRunsOnAWorker) {
  // Streams live until the worker that uses them is done.
  TMemoryStream tga, zza, out;
  {
    TRastovaIO out(picture.get());
    out.SaveToStreamTGA(tga);
  }
  zza.WriteBuffer("ZZA!", 4);
  struct Case {
    const char* what;
    std::function<void(TRastovaIO&)> run;
    bool aborting;
  } cases[] = {
      {"LoadFromFileTGA", [&](TRastovaIO& io) { io.LoadFromFileTGA(dir.File("p.tga")); }, false},
      {"LoadFromStreamTGA",
       [&](TRastovaIO& io) {
         tga.SetPosition(0);
         io.LoadFromStreamTGA(tga);
       },
       false},
      {"SaveToFileTGA", [&](TRastovaIO& io) { io.SaveToFileTGA(dir.File("s.tga")); }, false},
      {"SaveToStreamPNG", [&](TRastovaIO& io) { io.SaveToStreamPNG(out); }, false},
      {"LoadFromFile", [&](TRastovaIO& io) { io.LoadFromFile(dir.File("p.tga")); }, false},
      {"LoadFromFileFormat", [&](TRastovaIO& io) { io.LoadFromFileFormat(dir.File("p.tga"), ioTGA); }, false},
      {"LoadFromStream",
       [&](TRastovaIO& io) {
         tga.SetPosition(0);
         io.LoadFromStream(tga);
       },
       false},
      {"LoadFromFileGIF", [&](TRastovaIO& io) { EXPECT_EQ(io.LoadFromFileGIF(dir.File("p.gif")), -1); },
       false},
      {"outside LoadFromFile", [&](TRastovaIO& io) { io.LoadFromFile(dir.File("p.zza")); }, false},
      {"outside LoadFromFileFormat", [&](TRastovaIO& io) { io.LoadFromFileFormat(dir.File("p.zza"), 102); },
       false},
      {"outside LoadFromStream",
       [&](TRastovaIO& io) {
         zza.SetPosition(0);
         io.LoadFromStream(zza);
       },
       false},
      {"outside LoadFromStreamFormat",
       [&](TRastovaIO& io) {
         zza.SetPosition(0);
         io.LoadFromStreamFormat(zza, 102);
       },
       false},
      {"outside SaveToFile", [&](TRastovaIO& io) { io.SaveToFile(dir.File("s.zza")); }, false},
      {"outside SaveToStream", [&](TRastovaIO& io) { io.SaveToStream(out, 102); }, false},
      {"LoadFromFile of an AVI file", [&](TRastovaIO& io) { io.LoadFromFile(dir.File("p.avi")); }, false},
      {"ImportMetafile (sized, not drawn)",
       [&](TRastovaIO& io) { io.ImportMetafile(dir.File("p.emf"), -1, -1, true); }, true},
      {"LoadFromFileTGA of a missing file", [&](TRastovaIO& io) { io.LoadFromFileTGA(dir.File("none.tga")); },
       true},
  };
  for (const Case& c : cases) {
    TRVBitmap target;
    target.Assign(picture.get());
    TRastovaIO io(&target);
    FinishLog log(io);
    io.Asynchronous = true;
    c.run(io);
    io.WaitThreads(false);
    EXPECT_EQ(log.Finished(), 1) << c.what;
    EXPECT_NE(log.Thread(), std::this_thread::get_id()) << c.what;
    EXPECT_EQ(io.Aborting.load(), c.aborting) << c.what;
  }
  // LoadAVIFrame of an open file.
  TRVBitmap target;
  TRastovaIO io(&target);
  FinishLog log(io);
  ASSERT_EQ(io.OpenAVIFile(dir.File("p.avi")), 3);
  io.Asynchronous = true;
  io.LoadAVIFrame(2);
  io.WaitThreads(false);
  EXPECT_EQ(log.Finished(), 1);
  EXPECT_NE(log.Thread(), std::this_thread::get_id());
  EXPECT_EQ(target.GetWidth(), 5);
}

TEST_F(AsyncIO, AnOwnBitmapKeepsWorkInTheCallingThread) {
  TRastovaIO io;
  FinishLog log(io);
  io.Asynchronous = true;
  EXPECT_EQ(io.LoadFromFileGIF(dir.File("p.gif")), 1);
  EXPECT_EQ(log.Finished(), 1);
  EXPECT_EQ(log.Thread(), std::this_thread::get_id());
  EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 6);
}

TEST_F(AsyncIO, TheCallReturnsBeforeTheWorkIsDone) {
  TRVBitmap target;
  TRastovaIO io(&target);
  std::promise<void> returned;
  std::shared_future<void> returnedFuture = returned.get_future().share();
  std::atomic<bool> sawReturn{false};
  io.OnFinishWork = [&](TRastovaIO&) {
    sawReturn = returnedFuture.wait_for(10s) == std::future_status::ready;
  };
  io.Asynchronous = true;
  io.LoadFromFileTGA(dir.File("p.tga"));
  returned.set_value();
  io.WaitThreads(false);
  EXPECT_TRUE(sawReturn);
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(target.GetWidth(), 6);
  EXPECT_EQ(target.GetPixels(5, 3).r, 200);
}

TEST_F(AsyncIO, WaitThreadsWithoutWorkersReturnsAtOnce) {
  TRastovaIO io;
  io.WaitThreads(false);
  EXPECT_FALSE(io.Aborting);
  io.WaitThreads(true);
  EXPECT_TRUE(io.Aborting);
  EXPECT_FALSE(io.IsInsideAsyncThreads());
}

TEST_F(AsyncIO, DestroyWaitsForRunningWorkers) {
  std::atomic<int> done{0};
  TRVBitmap targets[4];
  {
    TRastovaIO io(&targets[0]);
    io.Asynchronous = true;
    io.OnFinishWork = [&](TRastovaIO& sender) {
      EXPECT_TRUE(sender.IsInsideAsyncThreads());
      std::this_thread::sleep_for(100ms);
      ++done;
    };
    io.LoadFromFileTGA(dir.File("p.tga"));
    EXPECT_FALSE(io.IsInsideAsyncThreads());
  }
  EXPECT_EQ(done, 1);
}

// The component freed on the caller's thread while its worker runs the finish handler: a handler of
// the worker is not one of the caller's (the component is not being freed from its own handler), so
// the destruction waits for the worker and the handler ends whole. Run as a process of its own, so
// that a destruction that stops the process fails the test with what it printed.
TEST_F(AsyncIO, DestroyedWhileItsWorkersFinishHandlerRuns) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = dir.File("p.tga");
  EXPECT_EXIT(
      {
        std::promise<void> entered;
        std::atomic<bool> freeing{false};
        std::atomic<int> done{0};
        std::atomic<bool> onWorker{false};
        TRVBitmap target;
        auto io = std::make_unique<TRastovaIO>(&target);
        io->Asynchronous = true;
        io->OnFinishWork = [&](TRastovaIO& sender) {
          onWorker = sender.IsInsideAsyncThreads();
          entered.set_value();
          // Until the caller is freeing the component, then a little longer, so that its destruction
          // finds the handler running (bounded: 10 s at most).
          for (int i = 0; i < 1000 && !freeing; ++i) std::this_thread::sleep_for(10ms);
          std::this_thread::sleep_for(100ms);
          ++done;
        };
        io->LoadFromFileTGA(file);
        if (entered.get_future().wait_for(10s) != std::future_status::ready) std::_Exit(3);
        freeing = true;
        io.reset();
        std::_Exit(done == 1 && onWorker ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AsyncIO, AThousandShortLoadsAllFinish) {
  // A worker that finished before it was registered would be waited for for ever. Eight
  // components load at once, so that a thread starting a worker is often preempted.
  constexpr int kComponents = 8, kLoads = 1000;
  auto loads = std::make_shared<std::promise<int>>();
  std::future<int> finished = loads->get_future();
  const std::string name = dir.File("p.tga");
  std::thread([loads, name] {
    std::atomic<int> count{0};
    std::vector<std::thread> drivers;
    for (int c = 0; c < kComponents; ++c)
      drivers.emplace_back([&count, name] {
        TRVBitmap target;
        TRastovaIO io(&target);
        io.OnFinishWork = [&count](TRastovaIO&) { ++count; };
        io.Asynchronous = true;
        for (int i = 0; i < kLoads; ++i) {
          io.LoadFromFileTGA(name);
          io.WaitThreads(false);
        }
      });
    for (std::thread& d : drivers) d.join();
    loads->set_value(count);
  }).detach();
  ASSERT_EQ(finished.wait_for(120s), std::future_status::ready) << "WaitThreads did not return";
  EXPECT_EQ(finished.get(), kComponents * kLoads);
}

// A view whose calls are counted with the thread they came on.
class AsyncTestView : public iotest::StubView {
 public:
  explicit AsyncTestView(bool parent) : parent_(parent) {}
  void Update() override { Count(updates); }
  void ImageChange() override { Count(changes); }
  bool HasParent() override { return parent_; }
  void Count(int& n) {
    std::lock_guard lock(mutex);
    ++n;
    if (std::this_thread::get_id() != mainThread) ++offMain;
  }
  std::mutex mutex;
  int updates = 0, changes = 0, offMain = 0;
  std::thread::id mainThread = std::this_thread::get_id();

 private:
  bool parent_;
};

TEST_F(AsyncIO, AViewHearsOfTheWorkOnlyOnTheMainThread) {
  common::TMainThreadQueue& queue = common::TMainThreadQueue::Instance();
  queue.Drain();
  const std::thread::id main = std::this_thread::get_id();
  for (bool parent : {true, false}) {
    SCOPED_TRACE(parent ? "in a window" : "outside a window");
    AsyncTestView view(parent);
    TRastovaIO io;
    io.SetAttachedView(&view);
    FinishLog log(io);
    std::atomic<int> progress{0}, progressOffMain{0};
    io.OnProgress = [&](TRastovaIO&, int32_t) {
      ++progress;
      if (std::this_thread::get_id() != main) ++progressOffMain;
    };
    io.Asynchronous = true;
    io.LoadFromFileTGA(dir.File("p.tga"));
    io.WaitThreads(false);
    // The worker read into a picture of its own: nothing reached the view, its picture or the
    // handlers before the main thread ran its queue.
    EXPECT_EQ(view.bitmap.GetWidth(), 0);
    EXPECT_EQ(log.Finished(), 0);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(view.updates + view.changes, 0);
    EXPECT_GT(queue.Drain(), 0u);
    EXPECT_EQ(view.bitmap.GetWidth(), 6);
    EXPECT_EQ(view.bitmap.GetPixels(5, 3).r, 200);
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(log.Finished(), 1);
    EXPECT_EQ(log.Thread(), main);
    EXPECT_EQ(view.updates, 1);
    EXPECT_EQ(view.changes, 1);
    EXPECT_GT(progress, 0);
    EXPECT_EQ(progressOffMain, 0);
    EXPECT_EQ(view.offMain, 0);
  }
  // Calls still queued when the component is gone do nothing: the picture read is dropped.
  AsyncTestView view(true);
  int finished = 0;
  {
    TRastovaIO io;
    io.SetAttachedView(&view);
    io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
    io.Asynchronous = true;
    io.LoadFromFileTGA(dir.File("p.tga"));
  }
  queue.Drain();
  EXPECT_EQ(view.changes + view.updates, 0);
  EXPECT_EQ(view.bitmap.GetWidth(), 0);
  EXPECT_EQ(finished, 0);
}

// A gate the slow outside formats below wait at until the test opens it.
struct TGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};

// An outside format whose reader, after its first progress report, waits until the test lets it
// go on: "ZZS" and the width of its picture. Each read notes its width and whether it was asked
// to stop.
struct SlowReads : TGate {
  std::vector<std::pair<int32_t, bool>> done;
};
SlowReads* gSlow = nullptr;

void ZzsRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, bool, TRVProgressRec& progress) {
  uint8_t b[4];
  if (stream.Read(b, 4) != 4) {
    progress.SetAborting();
    return;
  }
  progress.Report(10);
  {
    std::unique_lock lock(gSlow->mutex);
    if (!gSlow->opened.wait_for(lock, 60s, [] { return gSlow->open; })) {
      progress.SetAborting();
      return;
    }
  }
  progress.Report(60);
  const bool stopped = progress.IsAborting();
  if (!stopped) bitmap.Allocate(b[3], 2, rv24RGB);
  std::lock_guard lock(gSlow->mutex);
  gSlow->done.emplace_back(b[3], stopped);
}
bool ZzsTest(TStream& stream, int32_t) {
  char b[3] = {};
  const int64_t at = stream.GetPosition();
  const bool ok = stream.Read(b, 3) == 3 && std::string(b, 3) == "ZZS";
  stream.SetPosition(at);
  return ok;
}

// Runs two pieces of work of one component at once (`start` with "a" and "b") while its progress
// handler stops the first it hears of; both wait after their first report until `open` lets them
// go on, which it does once both reports were heard. Gives the finishes' outcomes (whether each
// was stopped) in the order heard.
std::vector<bool> RunTwoStoppingTheFirstHeard(TRastovaIO& io, const std::function<void(const char*)>& start,
                                              const std::function<void()>& open) {
  common::TMainThreadQueue& queue = common::TMainThreadQueue::Instance();
  int heard = 0;
  std::vector<bool> outcomes;
  io.Asynchronous = true;
  io.OnProgress = [&](TRastovaIO& sender, int32_t) {
    if (++heard == 1) sender.Aborting = true;
  };
  io.OnFinishWork = [&](TRastovaIO& sender) { outcomes.push_back(sender.Aborting); };
  start("a");
  start("b");
  for (int i = 0; i < 3000 && heard < 2; ++i) queue.WaitAndDrain(10ms);
  EXPECT_GE(heard, 2) << "the first progress reports of the two never reached the main thread";
  open();
  io.WaitThreads(false);
  queue.Drain();
  io.OnProgress = {};
  io.OnFinishWork = {};
  return outcomes;
}

TEST_F(AsyncIO, AStopFromAProgressHandlerStopsOnlyTheLoadItHeardOf) {
  iotest::RegisterOutsideFormat(103, "Slow test format", "ZZS", ZzsRead, nullptr, ZzsTest);
  SlowReads slow;
  gSlow = &slow;
  iotest::WriteFileBytes(dir.File("a.zzs"), {'Z', 'Z', 'S', 5});
  iotest::WriteFileBytes(dir.File("b.zzs"), {'Z', 'Z', 'S', 9});
  common::TMainThreadQueue::Instance().Drain();
  {
    iotest::StubView view;
    TRastovaIO io;
    io.SetAttachedView(&view);
    const std::vector<bool> outcomes = RunTwoStoppingTheFirstHeard(
        io, [&](const char* name) { io.LoadFromFile(dir.File(std::string(name) + ".zzs")); },
        [&] { slow.Open(); });
    ASSERT_EQ(slow.done.size(), 2u);
    EXPECT_NE(slow.done[0].second, slow.done[1].second) << "a stop reached both loads or neither";
    const int32_t completed = slow.done[0].second ? slow.done[1].first : slow.done[0].first;
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[0], outcomes[1]);
    // Only the picture read whole reaches the view.
    EXPECT_EQ(view.bitmap.GetWidth(), completed);
  }
  gSlow = nullptr;
  UnregisterFileFormat(103);
}

// An outside format whose writer, after its first progress report, waits until the test lets it
// go on (or its save is stopped), then writes "ZZV", the width and height and the red, green and
// blue of every pixel of the picture it was handed; each write notes that picture.
struct SlowWrites : TGate {
  std::vector<const TRVBitmap*> pictures;
};
SlowWrites* gSlowWrites = nullptr;

void ZzvWrite(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, TRVProgressRec& progress) {
  {
    std::lock_guard lock(gSlowWrites->mutex);
    gSlowWrites->pictures.push_back(&bitmap);
  }
  progress.Report(10);
  bool open = false;
  // Reports while it waits, so that a stop asked for this save reaches it (at most 6000 rounds).
  for (int i = 0; i < 6000 && !open && !progress.IsAborting(); ++i) {
    std::unique_lock lock(gSlowWrites->mutex);
    open = gSlowWrites->opened.wait_for(lock, 10ms, [] { return gSlowWrites->open; });
    lock.unlock();
    progress.Report(10);
  }
  if (!open || progress.IsAborting()) {
    progress.SetAborting();
    return;
  }
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  const uint8_t header[5] = {'Z', 'Z', 'V', uint8_t(w), uint8_t(h)};
  stream.WriteBuffer(header, 5);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const TRGB c = bitmap.GetPixels(x, y);
      const uint8_t rgb[3] = {c.r, c.g, c.b};
      stream.WriteBuffer(rgb, 3);
    }
  progress.Report(100);
}

// The ZZV bytes of a picture.
std::vector<uint8_t> ZzvBytes(TRVBitmap& b) {
  std::vector<uint8_t> bytes = {'Z', 'Z', 'V', uint8_t(b.GetWidth()), uint8_t(b.GetHeight())};
  for (int32_t y = 0; y < b.GetHeight(); ++y)
    for (int32_t x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      bytes.insert(bytes.end(), {c.r, c.g, c.b});
    }
  return bytes;
}

// A save of an attached view writes a copy of the picture taken when it started, whatever the
// caller does to the view's picture meanwhile; the writer never sees the view's picture, and the
// progress and finish events come on the main thread only. A save stopped by its progress handler
// leaves no file and reports failure; one whose component goes writes its file whole.
TEST_F(AsyncIO, ASaveOfAViewWritesTheCopyTakenWhenItStarted) {
  iotest::RegisterOutsideFormat(105, "Slow written test format", "ZZV", nullptr, ZzvWrite, nullptr);
  SlowWrites slow;
  gSlowWrites = &slow;
  common::TMainThreadQueue& queue = common::TMainThreadQueue::Instance();
  queue.Drain();
  const std::thread::id main = std::this_thread::get_id();
  enum class TMeanwhile { Nothing, PictureChanged, PictureFreed, Stopped, ComponentGone };
  const struct {
    const char* what;
    TMeanwhile meanwhile;
  } cases[] = {
      {"nothing happens meanwhile", TMeanwhile::Nothing},
      {"the caller gives the view another picture", TMeanwhile::PictureChanged},
      {"the caller frees the view's picture", TMeanwhile::PictureFreed},
      {"the progress handler stops the save", TMeanwhile::Stopped},
      {"the component is deleted", TMeanwhile::ComponentGone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(slow.mutex);
      slow.open = false;
      slow.pictures.clear();
    }
    const std::string target = dir.File("s.zzv");
    std::filesystem::remove(target);
    iotest::StubView view;
    view.bitmap.Assign(picture.get());
    const std::vector<uint8_t> expected = ZzvBytes(*picture);
    auto io = std::make_unique<TRastovaIO>();
    io->SetAttachedView(&view);
    io->Asynchronous = true;
    int heard = 0, offMain = 0;
    std::vector<bool> finishes;
    io->OnProgress = [&](TRastovaIO& sender, int32_t) {
      if (std::this_thread::get_id() != main) ++offMain;
      if (++heard == 1 && c.meanwhile == TMeanwhile::Stopped) sender.Aborting = true;
    };
    io->OnFinishWork = [&](TRastovaIO& sender) {
      if (std::this_thread::get_id() != main) ++offMain;
      finishes.push_back(sender.Aborting);
    };
    io->SaveToFile(target);
    for (int i = 0; i < 3000 && heard == 0; ++i) queue.WaitAndDrain(10ms);
    ASSERT_GT(heard, 0) << "no progress report reached the main thread";
    if (c.meanwhile == TMeanwhile::PictureChanged) {
      view.bitmap.Allocate(40, 30, rv8g);
      view.bitmap.Fill(0);
    }
    if (c.meanwhile == TMeanwhile::PictureFreed) view.bitmap.FreeImage(true);
    slow.Open();
    if (c.meanwhile == TMeanwhile::ComponentGone) {
      io.reset();
    } else {
      io->WaitThreads(false);
    }
    queue.Drain();
    EXPECT_EQ(offMain, 0) << "handlers that ran off the main thread";
    {
      std::lock_guard lock(slow.mutex);
      ASSERT_EQ(slow.pictures.size(), 1u);
      EXPECT_NE(slow.pictures[0], &view.bitmap) << "the writer was handed the view's picture";
    }
    if (c.meanwhile == TMeanwhile::Stopped) {
      EXPECT_FALSE(std::filesystem::exists(target)) << "a stopped save left a file";
      EXPECT_EQ(finishes, std::vector<bool>{true});
      // Nothing but the fixtures: no temporary file stays behind.
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"p.avi", "p.emf", "p.gif", "p.tga", "p.zza"}));
      continue;
    }
    EXPECT_EQ(iotest::ReadFileBytes(target), expected)
        << "the file does not hold the picture the save started with";
    if (c.meanwhile == TMeanwhile::ComponentGone) {
      EXPECT_TRUE(finishes.empty());
    } else {
      EXPECT_EQ(finishes, std::vector<bool>{false});
      EXPECT_FALSE(io->Aborting);
      EXPECT_EQ(io->Params.FileType, 105);
    }
  }
  gSlowWrites = nullptr;
  UnregisterFileFormat(105);
}

// Two saves of one view run at once; the progress handler stops the first one it hears of. Only
// that save stops: its file is not made and its finish reports failure, while the other writes
// its file whole.
TEST_F(AsyncIO, AStopFromAProgressHandlerStopsOnlyTheSaveItHeardOf) {
  iotest::RegisterOutsideFormat(105, "Slow written test format", "ZZV", nullptr, ZzvWrite, nullptr);
  SlowWrites slow;
  gSlowWrites = &slow;
  common::TMainThreadQueue::Instance().Drain();
  {
    iotest::StubView view;
    view.bitmap.Assign(picture.get());
    TRastovaIO io;
    io.SetAttachedView(&view);
    const std::vector<bool> outcomes = RunTwoStoppingTheFirstHeard(
        io, [&](const char* name) { io.SaveToFile(dir.File(std::string(name) + ".zzv")); },
        [&] { slow.Open(); });
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_NE(outcomes[0], outcomes[1]) << "a stop reached both saves or neither";
    const bool a = std::filesystem::exists(dir.File("a.zzv")), b = std::filesystem::exists(dir.File("b.zzv"));
    EXPECT_NE(a, b) << "both files or neither were written";
    EXPECT_EQ(iotest::ReadFileBytes(dir.File(a ? "a.zzv" : "b.zzv")), ZzvBytes(*picture));
  }
  gSlowWrites = nullptr;
  UnregisterFileFormat(105);
}

// A view without a picture of its own, which shows a platform bitmap.
class PlatformBitmapView : public iotest::StubView {
 public:
  TRVBitmap* GetRVBitmap() override { return nullptr; }
  platform::TBitmap* GetBitmap() override { return &shown; }
  void Update() override { ++updates; }
  platform::TBitmap shown{2, 2, platform::pf24bit};
  int updates = 0;
};

// Its asynchronous load reads into a picture of the load's own: the platform bitmap changes only
// when the main thread runs its queue, then holds the picture read, and every event comes on the
// main thread.
TEST_F(AsyncIO, AViewWithAPlatformBitmapTakesTheLoadOnTheMainThread) {
  common::TMainThreadQueue& queue = common::TMainThreadQueue::Instance();
  queue.Drain();
  PlatformBitmapView view;
  TRastovaIO io;
  io.SetAttachedView(&view);
  FinishLog log(io);
  io.Asynchronous = true;
  io.LoadFromFileTGA(dir.File("p.tga"));
  io.WaitThreads(false);
  EXPECT_EQ(log.Finished(), 0) << "the load ran before the main thread ran its queue";
  EXPECT_EQ(view.shown.Width(), 2);
  EXPECT_EQ(view.updates, 0);
  EXPECT_GT(queue.Drain(), 0u);
  EXPECT_EQ(log.Finished(), 1);
  EXPECT_EQ(log.Thread(), std::this_thread::get_id());
  EXPECT_FALSE(io.Aborting);
  EXPECT_EQ(view.updates, 1);
  TRVBitmap shown;
  shown.CopyFromTBitmap(&view.shown);
  ASSERT_EQ(shown.GetWidth(), 6);
  ASSERT_EQ(shown.GetHeight(), 4);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(shown.GetPixels(x, y), picture->GetPixels(x, y)) << x << "," << y;
}

// A program whose component at namespace scope still saves a view's picture when main returns
// (late_save_program, run as a process of its own): its worker ends before the program's queues
// and tables go (the main thread's queue, to which it hands its job, included), so the program
// ends normally, says nothing (no sanitizer's report, no static gone while the save ran) and
// leaves the file whole.
TEST_F(AsyncIO, AComponentAtNamespaceScopeEndsItsWorkBeforeTheProgramsQueuesGo) {
  constexpr int32_t kWidth = 2000, kHeight = 1500;
  const std::string file = dir.File("late.png");
  const std::string command = std::string("'") + ZEPHOR_LATE_SAVE_PROGRAM + "' '" + file + "' " +
                              std::to_string(kWidth) + " " + std::to_string(kHeight) + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr) << command;
  std::string said;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) said.append(buf, n);
  const int status = ::pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << "the program was ended by signal " << WTERMSIG(status) << ":\n" << said;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(said.empty()) << "the program spoke at its end:\n" << said;
  ASSERT_TRUE(std::filesystem::exists(file)) << "the program left no file";
  TRVBitmap back;
  TRastovaIO reader(&back);
  reader.LoadFromFilePNG(file);
  ASSERT_FALSE(reader.Aborting) << "the save left no whole file";
  ASSERT_EQ(back.GetWidth(), kWidth);
  ASSERT_EQ(back.GetHeight(), kHeight);
  int32_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth * 3; ++x) wrong += back.GetScanLine(y)[x] != iotest::LateSaveSample(x, y);
  EXPECT_EQ(wrong, 0) << "bytes of the saved picture differ from the program's";
}

// Asynchronous work on a caller's bitmap whose handler throws on the worker: nobody waits for the
// work's end, so the exception reaches the program's handler of such exceptions, on the main
// thread, once; the work failed.
TEST_F(AsyncIO, AHandlersExceptionInWorkOnACallersBitmapReachesTheProgramsHandler) {
  std::vector<std::string> told;
  std::thread::id toldOn;
  auto previous = common::SetHandlerExceptionSink([&](std::exception_ptr e) {
    toldOn = std::this_thread::get_id();
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      told.push_back(x.what());
    }
  });
  TRVBitmap target;
  {
    TRastovaIO io(&target);
    io.Asynchronous = true;
    io.OnProgress = [](TRastovaIO&, int32_t) { throw std::runtime_error("the handler threw"); };
    io.LoadFromFileTGA(dir.File("p.tga"));
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting.load()) << "the work whose handler threw reported success";
  }
  common::TMainThreadQueue::Instance().Drain();
  common::SetHandlerExceptionSink(std::move(previous));
  EXPECT_EQ(told, std::vector<std::string>{"the handler threw"}) << "the handler's exception was dropped";
  EXPECT_EQ(toldOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace rv
