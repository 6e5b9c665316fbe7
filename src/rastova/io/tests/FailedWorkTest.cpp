// Loads and saves that fail: whichever way in (a format of the component's own or one registered
// from outside, by extension, type or content, a file, a stream or a buffer, a reader or a writer
// that throws, a file that does not open, work that cannot run), the finish event fires once,
// with Aborting already set, and an exception reaches the caller after it; the parameters-only
// reads fail the same way but pass no exception on. A reader of an outside format passes its
// resolution on only when it succeeded, whichever way it was reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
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
    iotest::RegisterOutsideFormat(kThrowingType, "Throwing format", "ZZX", ThrowingRead, ThrowingWrite);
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
       [&](TRastovaIO& io) { io.LoadFromFile(dir.File("there.zzx")); }, true},
      {"outside reader throws on a file the content does not place",
       [&](TRastovaIO& io) { io.LoadFromFileAuto(dir.File("there.zzx")); }, true},
      {"outside reader throws on a buffer",
       [&](TRastovaIO& io) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         io.LoadFromBuffer(bytes, 4, kThrowingType);
       },
       true},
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
      {"layers saved into a stream without a view",
       [&](TRastovaIO& io) {
         TMemoryStream s;
         io.SaveToStream(s, ioLYR);
       },
       false},
      {"no file name to save to", [&](TRastovaIO& io) { io.SaveToFile(""); }, false},
      {"parameters of a missing file", [&](TRastovaIO& io) { io.ParamsFromFile(missing + ".tga"); }, false},
      {"parameters of a missing file by type",
       [&](TRastovaIO& io) { io.ParamsFromFileFormat(missing + ".tga", ioTGA); }, false},
      {"parameters from a broken stream",
       [&](TRastovaIO& io) {
         BrokenStream s;
         io.ParamsFromStream(s);
       },
       false},
      {"parameters from a broken stream by type",
       [&](TRastovaIO& io) {
         BrokenStream s;
         io.ParamsFromStreamFormat(s, ioPCX);
       },
       false},
      {"parameters by an outside reader that throws on a file",
       [&](TRastovaIO& io) { io.ParamsFromFile(dir.File("there.zzx")); }, false},
      {"parameters by an outside reader that throws on a buffer",
       [&](TRastovaIO& io) {
         const uint8_t bytes[4] = {1, 2, 3, 4};
         io.ParamsFromBuffer(bytes, 4, kThrowingType);
       },
       false},
      {"no buffer to load", [&](TRastovaIO& io) { io.LoadFromBuffer(nullptr, 0, kThrowingType); }, false},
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
    if (std::string(c.what).rfind("parameters", 0) == 0) {
      EXPECT_EQ(io.Params.FileType, 0) << c.what;
    }
  }
  // Nothing was left behind by the failed saves.
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"there.zzx"});
}

// An outside format whose reader reads a 4 x 4 picture at 300 x 150 dpi and then fails, without
// raising, when readerFails is set.
constexpr int32_t kResolutionType = 118;
bool readerFails = false;

void ResolutionRead(TStream&, TRVBitmap& bitmap, TIOParamsVals& params, bool, TRVProgressRec& progress) {
  bitmap.Allocate(4, 4, rv24RGB);
  params.Width = params.Height = 4;
  params.DpiX = 300;
  params.DpiY = 150;
  if (readerFails) progress.SetAborting();
}

// A view of the library's kind that keeps every resolution it is given.
class ResolutionView : public iotest::StubView {
 public:
  bool IsRastovaView() override { return true; }
  void SetDPI(int32_t x, int32_t y) override { given.emplace_back(x, y); }
  std::vector<std::pair<int32_t, int32_t>> given;
};

TEST_F(FailedWork, AnOutsideReaderPassesItsResolutionOnOnlyWhenItSucceeded) {
  iotest::RegisterOutsideFormat(kResolutionType, "Resolution format", "ZZR", ResolutionRead, nullptr);
  const std::string file = dir.File("r.zzr");
  iotest::WriteFileBytes(file, {1, 2, 3, 4});
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    std::function<void(TRastovaIO&)> run;
  } cases[] = {
      {"file by extension", [&](TRastovaIO& io) { io.LoadFromFile(file); }},
      {"file by type", [&](TRastovaIO& io) { io.LoadFromFileFormat(file, kResolutionType); }},
      {"stream by type",
       [&](TRastovaIO& io) {
         TRVMemStream s(bytes, 4);
         io.LoadFromStreamFormat(s, kResolutionType);
       }},
      {"buffer by type", [&](TRastovaIO& io) { io.LoadFromBuffer(bytes, 4, kResolutionType); }},
  };
  for (const Case& c : cases) {
    for (const bool fails : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (fails ? ", reader fails" : ", reader succeeds"));
      readerFails = fails;
      ResolutionView view;
      TRastovaIO io;
      io.SetAttachedView(&view);
      io.AutoAdjustDPI = true;
      int finished = 0;
      io.OnFinishWork = [&](TRastovaIO&) { ++finished; };
      c.run(io);
      EXPECT_EQ(finished, 1);
      EXPECT_EQ(io.Aborting.load(), fails);
      // Read, the resolutions are equalised (the picture scaled to 2 x 4) and the view gets them;
      // failed, the picture stays as it was before the load (the reader wrote a picture of the
      // load's own, which is not put in place) and the view hears of neither.
      EXPECT_EQ(view.bitmap.GetWidth(), fails ? 0 : 2);
      const auto read = std::find_if(view.given.begin(), view.given.end(), [](const auto& d) {
        return d.first == 300 || d.first == 150 || d.second == 150;
      });
      if (fails) {
        EXPECT_TRUE(read == view.given.end()) << "the view got " << read->first << " x " << read->second;
      } else {
        ASSERT_FALSE(view.given.empty());
        EXPECT_EQ(view.given.back(), std::make_pair(150, 150));
      }
    }
  }
  readerFails = false;
  UnregisterFileFormat(kResolutionType);
}

}  // namespace
}  // namespace rv
