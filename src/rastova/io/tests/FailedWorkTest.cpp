// Loads and saves that fail by an exception: whichever way in (a format of the component's own or
// one registered from outside, a file or a stream, a reader or a writer that throws, a file that
// does not open), the finish event fires once, with Aborting already set, before the exception
// reaches the caller; a reader of an outside format that LoadFromFile reaches has its exception
// taken as the outcome instead.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/formats/RVViewFormats.h"

namespace rv {
namespace {

using iotest::TempDir;

// An outside format whose reader and writer throw.
constexpr int32_t kThrowingType = 117;

void ThrowingRead(TStream&, TRVBitmap&, TIOParamsVals&, bool, TRVProgressRec&) {
  throw std::runtime_error("reader failed");
}
void ThrowingWrite(TStream&, TRVBitmap&, TIOParamsVals&, TRVProgressRec&) {
  throw std::runtime_error("writer failed");
}

// The layers format's saver, as the view library would install it, failing.
bool ThrowingLayersSave(TRastovaIO&, TStream&) { throw std::runtime_error("layers saver failed"); }
const TRVViewFormatOps kThrowingLayersOps = {nullptr, nullptr, nullptr, ThrowingLayersSave};

// A stream whose every transfer fails.
class BrokenStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { throw std::runtime_error("read failed"); }
  int64_t Write(const void*, int64_t) override { throw std::runtime_error("write failed"); }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t GetSize() override { return 1 << 20; }
};

class FailedWork : public ::testing::Test {
 protected:
  void SetUp() override {
    auto row = std::make_unique<TRVFileFormatInfo>();
    row->FileType = kThrowingType;
    row->Description = "Throwing format";
    row->Extensions = "ZZX";
    row->ReadRoutine = ThrowingRead;
    row->WriteRoutine = ThrowingWrite;
    RegisterFileFormat(std::move(row));
    SetViewFormatOps(ioLYR, &kThrowingLayersOps);
    iotest::WriteFileBytes(dir.File("there.zzx"), {1, 2, 3, 4});
  }
  void TearDown() override {
    SetViewFormatOps(ioLYR, nullptr);
    UnregisterFileFormat(kThrowingType);
  }
  TempDir dir;
};

TEST_F(FailedWork, TheFinishEventComesOnceWithAbortingSetBeforeTheException) {
  const std::string missing = dir.File("missing");
  const std::string noFolder = dir.File("no/such/folder/x");
  iotest::StubView view;
  struct Case {
    const char* what;
    std::function<void(TRastovaIO&)> run;
    bool throws;
  } cases[] = {
      {"own format, file missing", [&](TRastovaIO& io) { io.LoadFromFileTGA(missing + ".tga"); }, true},
      {"own format by extension, file missing", [&](TRastovaIO& io) { io.LoadFromFile(missing + ".png"); },
       true},
      {"own format, stream breaks",
       [&](TRastovaIO& io) {
         BrokenStream s;
         io.LoadFromStreamPCX(s);
       },
       true},
      {"own format saved into no folder", [&](TRastovaIO& io) { io.SaveToFileTGA(noFolder + ".tga"); }, true},
      {"own format saved to a broken stream behind a header",
       [&](TRastovaIO& io) {
         BrokenStream s;
         io.StreamHeaders = true;
         io.SaveToStreamJpeg(s);
       },
       true},
      {"outside format, file missing", [&](TRastovaIO& io) { io.LoadFromFile(missing + ".zzx"); }, true},
      {"outside format by type, file missing",
       [&](TRastovaIO& io) { io.LoadFromFileFormat(missing + ".zzx", kThrowingType); }, true},
      {"outside reader throws on a file by type",
       [&](TRastovaIO& io) { io.LoadFromFileFormat(dir.File("there.zzx"), kThrowingType); }, true},
      {"outside reader throws on a file by extension",
       [&](TRastovaIO& io) { io.LoadFromFile(dir.File("there.zzx")); }, false},
      {"outside reader throws on a stream",
       [&](TRastovaIO& io) {
         TMemoryStream s;
         io.LoadFromStreamFormat(s, kThrowingType);
       },
       true},
      {"outside writer throws into a file", [&](TRastovaIO& io) { io.SaveToFile(dir.File("out.zzx")); },
       true},
      {"outside writer throws into a stream",
       [&](TRastovaIO& io) {
         TMemoryStream s;
         io.SaveToStream(s, kThrowingType);
       },
       true},
      {"layers saver throws into a stream",
       [&](TRastovaIO& io) {
         TMemoryStream s;
         io.SetAttachedView(&view);
         io.SaveToStream(s, ioLYR);
       },
       true},
  };
  for (const Case& c : cases) {
    TRVBitmap picture;
    picture.Allocate(6, 4, rv24RGB);
    TRastovaIO io(&picture);
    int finished = 0;
    bool abortingAtFinish = false;
    io.OnFinishWork = [&](TRastovaIO& sender) {
      ++finished;
      abortingAtFinish = sender.Aborting;
    };
    io.Aborting = false;
    bool thrown = false;
    int finishedWhenThrown = -1;
    try {
      c.run(io);
    } catch (...) {
      thrown = true;
      finishedWhenThrown = finished;
    }
    EXPECT_EQ(thrown, c.throws) << c.what;
    if (thrown) {
      EXPECT_EQ(finishedWhenThrown, 1) << c.what;
    }
    EXPECT_EQ(finished, 1) << c.what;
    EXPECT_TRUE(abortingAtFinish) << c.what;
    EXPECT_TRUE(io.Aborting) << c.what;
  }
  // Nothing was left behind by the failed saves.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"there.zzx"});
}

}  // namespace
}  // namespace rv
