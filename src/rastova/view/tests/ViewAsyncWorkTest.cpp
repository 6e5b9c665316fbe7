// Work on other threads around a view: an asynchronous load reads into a picture of its own and
// reaches the view, its layer and every handler on the main thread only, whatever goes while it
// runs; a filtered resample runs its bands on worker threads and its progress on the caller's.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/MainThreadQueue.h"
#include "rastova/core/RVResample.h"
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

// An outside format ("ZZW", width, height) whose reader makes its picture, reports 10 %, and
// fills the rows only once the test lets it go on; while it waits it keeps reporting, so that a
// stop asked for it reaches it. Each read notes whether it was stopped.
struct TSlowReads {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  std::vector<bool> stopped;
  void Open() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    opened.notify_all();
  }
};
TSlowReads* gSlow = nullptr;

void ZzwRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals&, bool, TRVProgressRec& progress) {
  uint8_t b[5];
  if (stream.Read(b, 5) != 5) {
    progress.SetAborting();
    return;
  }
  bitmap.Allocate(b[3], b[4], rv24RGB);
  progress.Report(10);
  bool open = false;
  for (int i = 0; i < 6000 && !open && !progress.IsAborting(); ++i) {
    std::unique_lock lock(gSlow->mutex);
    open = gSlow->opened.wait_for(lock, 10ms, [] { return gSlow->open; });
    lock.unlock();
    progress.Report(10);
  }
  const bool stopped = !open || progress.IsAborting();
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
  {
    std::FILE* f = std::fopen(file.path.string().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const uint8_t header[5] = {'Z', 'Z', 'W', 64, 48};
    std::fwrite(header, 1, 5, f);
    std::fclose(f);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard lock(slow.mutex);
      slow.open = false;
      slow.stopped.clear();
    }
    TViewInWindow w(40, 30);
    QPointer<TRastovaView> view = w.view;
    FillPicture(*view->GetRVBitmap(), 12, 10);
    ASSERT_EQ(view->LayersAdd(), 1);
    FillPicture(*view->GetRVBitmap(), 8, 6);
    auto* io = new TRastovaIO;
    io->SetAttachedView(view.data());
    io->Asynchronous = true;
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
