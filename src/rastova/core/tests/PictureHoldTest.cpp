// A picture an operation holds (TRVPictureHold, RVBitmap.h) keeps its storage while a handler of the
// operation runs: every call that would reallocate, assign, move, convert or clear it, or its alpha
// channel, throws ERVPictureHeld with the rule's text and changes nothing, whoever calls it; the
// operation itself changes what it holds. Work that runs its bands on other threads never leaves a
// band running when an exception of its own thread passes out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Handler.h"
#include "common/tests/support/AllocationWatch.h"
#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVResampleVector.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/RastovaProcColor.h"

namespace rv {
namespace {

// An operation's owner: while its scope is open (a handler it fires runs), it holds the picture.
struct TOwner {
  TRVBitmap* Picture = nullptr;
  std::vector<TRVPictureHold> Holds;
  void EnterOperation() { Holds.emplace_back(Picture); }
  void LeaveOperation() { Holds.pop_back(); }
};

void MakePicture(TRVBitmap& b) {
  b.Allocate(20, 10, rv24RGB);
  for (int32_t y = 0; y < 10; ++y) b.GetScanLine(y)[0] = uint8_t(y);
  b.AlphaBitmap()->Fill(128);
}

// What a change of the storage shows: the rows' and the alpha channel's addresses, size, format.
struct TStorage {
  const uint8_t* Row0;
  const uint8_t* Row9;
  const TRVBitmap* Alpha;
  const uint8_t* AlphaRow0;
  int32_t Width, Height, AlphaWidth;
  TRVPixelFormat Format;
  TRVLocation Location;
  explicit TStorage(TRVBitmap& b)
      : Row0(b.GetScanLine(0)),
        Row9(b.GetScanLine(9)),
        Alpha(b.HasAlphaBitmap() ? b.AlphaBitmap() : nullptr),
        AlphaRow0(Alpha ? b.AlphaBitmap()->GetScanLine(0) : nullptr),
        Width(b.GetWidth()),
        Height(b.GetHeight()),
        AlphaWidth(Alpha ? b.AlphaBitmap()->GetWidth() : 0),
        Format(b.GetPixelFormat()),
        Location(b.GetLocation()) {}
  bool operator==(const TStorage&) const = default;
};

struct TChange {
  const char* what;
  std::function<void(TRVBitmap&)> call;
  // Asked of a picture kept in a platform bitmap (the calls of the bitmap it hands out).
  bool platform = false;
};

// The platform bitmap a picture at rvTBitmap hands out (BitmapView, PlatformBitmap, a view's GetBitmap).
platform::TBitmap& Handed(TRVBitmap& b) { return *b.PlatformBitmap()->Bitmap(); }

// Every public call of the picture that changes its storage (or its alpha channel's).
const std::vector<TChange>& Changes() {
  static const std::vector<TChange> changes = {
      {"Allocate", [](TRVBitmap& b) { b.Allocate(30, 20, rv24RGB); }},
      {"Allocate 1 x 1", [](TRVBitmap& b) { b.Allocate(1, 1, rv24RGB); }},
      {"FreeImage", [](TRVBitmap& b) { b.FreeImage(true); }},
      {"Assign",
       [](TRVBitmap& b) {
         TRVBitmap other(5, 4, rv8g);
         b.Assign(&other);
       }},
      {"Assign a platform bitmap",
       [](TRVBitmap& b) {
         platform::TBitmap other(6, 3, platform::pf24bit);
         b.Assign(&other);
       }},
      {"AssignImage",
       [](TRVBitmap& b) {
         TRVBitmap other(5, 4, rv24RGB);
         b.AssignImage(other);
       }},
      {"MoveTo another",
       [](TRVBitmap& b) {
         TRVBitmap other;
         b.MoveTo(other);
       }},
      {"MoveTo it from another",
       [](TRVBitmap& b) {
         TRVBitmap other(5, 4, rv24RGB);
         other.MoveTo(b);
       }},
      {"TakeImage",
       [](TRVBitmap& b) {
         TRVBitmap other(5, 4, rv24RGB);
         b.TakeImage(other);
       }},
      {"TakeImage by another",
       [](TRVBitmap& b) {
         TRVBitmap other;
         other.TakeImage(b);
       }},
      {"SetWidth", [](TRVBitmap& b) { b.SetWidth(3); }},
      {"SetHeight", [](TRVBitmap& b) { b.SetHeight(3); }},
      {"SetRowAlignment", [](TRVBitmap& b) { b.SetRowAlignment(64); }},
      {"SetLocation", [](TRVBitmap& b) { b.SetLocation(rvTBitmap); }},
      {"BitmapView", [](TRVBitmap& b) { b.BitmapView(); }},
      {"EncapsulateTBitmap",
       [](TRVBitmap& b) {
         static platform::TBitmap other(4, 4, platform::pf24bit);
         b.EncapsulateTBitmap(&other, false);
       }},
      {"SetPixelFormat", [](TRVBitmap& b) { b.SetPixelFormat(rv8g); }},
      {"ConvertToPixelFormat", [](TRVBitmap& b) { b.ConvertToPixelFormat(rv48RGB); }},
      {"CopyFromTRVMask",
       [](TRVBitmap& b) {
         TRVMask mask;
         mask.AllocateBits(7, 7, 8);
         b.CopyFromTRVMask(&mask);
       }},
      {"RemoveAlphaBitmap", [](TRVBitmap& b) { b.RemoveAlphaBitmap(false, 0); }},
      {"ReplaceAlphaBitmap",
       [](TRVBitmap& b) { b.ReplaceAlphaBitmap(TRVBitmap::CreateAlpha(20, 10, rvInMemory)); }},
      {"the alpha channel's Allocate", [](TRVBitmap& b) { b.AlphaBitmap()->Allocate(1, 1, rv8g); }},
      {"the alpha channel's FreeImage", [](TRVBitmap& b) { b.AlphaBitmap()->FreeImage(true); }},
      {"the platform bitmap's SetSize", [](TRVBitmap& b) { Handed(b).SetSize(600, 3); }, true},
      {"the platform bitmap's SetWidth", [](TRVBitmap& b) { Handed(b).SetWidth(1); }, true},
      {"the platform bitmap's SetPixelFormat", [](TRVBitmap& b) { Handed(b).SetPixelFormat(platform::pf8bit); },
       true},
      {"the platform bitmap's Assign",
       [](TRVBitmap& b) {
         platform::TBitmap other(6, 3, platform::pf32bit);
         Handed(b).Assign(other);
       },
       true},
      {"Allocate at the platform bitmap", [](TRVBitmap& b) { b.Allocate(30, 20, rv24RGB); }, true},
      {"FreeImage at the platform bitmap", [](TRVBitmap& b) { b.FreeImage(true); }, true},
  };
  return changes;
}

TEST(PictureHold, EveryStorageChangeFromAHandlerIsRefusedWithTheRuleAndChangesNothing) {
  for (const TChange& c : Changes()) {
    SCOPED_TRACE(c.what);
    TRVBitmap picture;
    MakePicture(picture);
    if (c.platform) picture.SetLocation(rvTBitmap);
    ASSERT_TRUE(!c.platform || picture.PlatformBitmap());
    TOwner owner{&picture, {}};
    const TStorage before(picture);
    std::string refusal;
    const common::THandler<void()> handler = [&] {
      try {
        c.call(picture);
      } catch (const ERVPictureHeld& e) {
        refusal = e.what();
      }
    };
    handler.FireIn(&owner);
    EXPECT_EQ(refusal, kPictureHoldRule)
        << c.what << " from a handler of the operation that holds the picture";
    EXPECT_TRUE(TStorage(picture) == before) << c.what << " changed the storage it was refused";
    // Held by the operation itself, outside its handlers: the change is its own and is made.
    {
      const TRVPictureHold hold(&picture);
      EXPECT_NO_THROW(c.call(picture)) << c.what << " by the operation that holds the picture";
    }
    EXPECT_FALSE(picture.StorageHeld());
  }
}

// A handler that lets the refusal pass fails the work that runs it, with the rule's text; the
// picture is as it was.
TEST(PictureHold, ARefusalTheHandlerLetsPassFailsTheWork) {
  TRVBitmap picture;
  MakePicture(picture);
  TOwner owner{&picture, {}};
  const TStorage before(picture);
  std::atomic<bool> stop{false};
  common::THandlerWork work(&stop);
  const common::THandler<void()> handler = [&] { picture.Allocate(1, 1, rv24RGB); };
  handler.FireIn(&owner);
  ASSERT_TRUE(work.Failed());
  EXPECT_TRUE(stop.load()) << "the work was not asked to stop";
  try {
    std::rethrow_exception(work.TakeError());
  } catch (const ERVPictureHeld& e) {
    EXPECT_STREQ(e.what(), kPictureHoldRule);
  }
  EXPECT_TRUE(TStorage(picture) == before);
}

// Held on one thread, the picture's storage cannot be changed from another (a worker of a
// component and its caller).
TEST(PictureHold, AnotherThreadCannotChangeAHeldPicture) {
  TRVBitmap picture;
  MakePicture(picture);
  const TStorage before(picture);
  const TRVPictureHold hold(&picture);
  std::string refusal;
  std::thread other([&] {
    try {
      picture.Allocate(2, 2, rv8g);
    } catch (const ERVPictureHeld& e) {
      refusal = e.what();
    }
  });
  other.join();
  EXPECT_EQ(refusal, kPictureHoldRule);
  EXPECT_TRUE(TStorage(picture) == before);
}

// An exception that passes out of the band runner (here the band-done step, which reports progress
// on the calling thread) leaves no band running over the caller's data: every band begun has ended,
// and none begins after. The bands on other threads hold on until the step has thrown, then work a
// while, so that a runner that returned at once would find one still running.
TEST(BandRunner, AnExceptionLeavesOnlyAfterEveryBandBegunHasEnded) {
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int32_t> inBand{0}, otherThreadBands{0}, bandsAfter{0};
  std::atomic<bool> thrown{false}, callerWaited{false};
  std::atomic<uint64_t> sink{0};
  constexpr int32_t kBands = 16;
  constexpr int64_t kSpins = int64_t(1) << 26;  // a bound on every wait, never reached when it works
  const std::function<void(int32_t)> job = [&](int32_t band) {
    // Band 0 is done at once wherever it runs: its band-done step throws.
    if (band == 0) return;
    if (std::this_thread::get_id() == caller) {
      // The calling thread takes bands too: the first of them waits until another thread has one.
      if (callerWaited.exchange(true)) return;
      for (int64_t i = 0; otherThreadBands.load() == 0 && i < kSpins; ++i) std::this_thread::yield();
      return;
    }
    ++inBand;
    ++otherThreadBands;
    for (int64_t i = 0; !thrown.load() && i < kSpins; ++i) std::this_thread::yield();
    uint64_t s = 0;
    for (int64_t i = 0; i < (int64_t(1) << 22); ++i) s += uint64_t(i) * 2654435761u;
    sink += s;
    if (thrown.load()) ++bandsAfter;
    --inBand;
  };
  const std::function<void(int32_t)> bandDone = [&](int32_t band) {
    if (band != 0) return;
    thrown = true;
    throw std::runtime_error("progress handler");
  };
  bool caught = false;
  int32_t runningAtCatch = -1;
  try {
    resample_detail::RunBands(kBands, job, bandDone);
  } catch (const std::runtime_error&) {
    caught = true;
    runningAtCatch = inBand.load();
  }
  ASSERT_TRUE(caught);
  // The runner keeps a worker thread even on one processor, and the caller's first band waits for it.
  ASSERT_GT(otherThreadBands.load(), 0) << "no band ran on a worker thread: the test saw nothing wait";
  EXPECT_EQ(runningAtCatch, 0) << "the exception left the band runner while " << runningAtCatch
                               << " band(s) still ran on other threads";
  EXPECT_GT(bandsAfter.load(), 0);
}

// The platform bitmap a picture hands out is one object for the picture's life: the picture's
// reallocations, assignments, clears and the pictures it takes re-point its memory, and a change
// made on the bitmap itself is the picture's (its rows are read again at once). A pointer handed out
// before any of them is the picture's bitmap after it.
TEST(PlatformBitmapOfAPicture, StaysThePicturesWhateverChangesItsMemory) {
  struct TStep {
    const char* what;
    std::function<void(TRVBitmap&)> call;
  } const steps[] = {
      {"Allocate", [](TRVBitmap& b) { b.Allocate(31, 17, rv24RGB); }},
      {"Allocate 1 x 1", [](TRVBitmap& b) { b.Allocate(1, 1, rv24RGB); }},
      {"FreeImage", [](TRVBitmap& b) { b.FreeImage(true); }},
      {"Assign",
       [](TRVBitmap& b) {
         TRVBitmap other(9, 8, rv8g);
         b.Assign(&other);
       }},
      {"TakeImage",
       [](TRVBitmap& b) {
         TRVBitmap other(12, 5, rv24RGB);
         b.TakeImage(other);
       }},
      {"MoveTo it from another",
       [](TRVBitmap& b) {
         TRVBitmap other(7, 6, rv24RGB);
         other.MoveTo(b);
       }},
      {"MoveTo another and back",
       [](TRVBitmap& b) {
         TRVBitmap other;
         b.MoveTo(other);
         other.MoveTo(b);
       }},
      {"SetWidth", [](TRVBitmap& b) { b.SetWidth(5); }},
      {"SetPixelFormat", [](TRVBitmap& b) { b.SetPixelFormat(rv1g); }},
      {"the bitmap's own SetSize", [](TRVBitmap& b) { Handed(b).SetSize(45, 33); }},
      {"the bitmap's own SetPixelFormat", [](TRVBitmap& b) { Handed(b).SetPixelFormat(platform::pf32bit); }},
      {"the bitmap's own Assign",
       [](TRVBitmap& b) {
         platform::TBitmap other(14, 11, platform::pf8bit);
         Handed(b).Assign(other);
       }},
  };
  TRVBitmap picture;
  MakePicture(picture);
  platform::TBitmap* const handed = picture.BitmapView();
  ASSERT_NE(handed, nullptr);
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    step.call(picture);
    ASSERT_EQ(picture.GetLocation(), rvTBitmap);
    EXPECT_EQ(picture.BitmapView(), handed) << "the picture's platform bitmap is another object after " << step.what;
    // The bitmap handed out before is the picture: its size, and the rows the picture writes.
    EXPECT_EQ(handed->Width(), picture.GetWidth());
    EXPECT_EQ(handed->Height(), picture.GetHeight());
    if (!handed->Empty()) {
      const int32_t last = handed->Height() - 1;
      EXPECT_EQ(picture.GetScanLine(last), handed->ScanLine(last))
          << "the picture's rows are not the bitmap's after " << step.what;
      picture.GetScanLine(last)[0] = 0x5a;
      EXPECT_EQ(handed->ScanLine(last)[0], 0x5a);
    }
  }
}

// A resample into a destination of the caller's builds its picture apart and puts it into the
// destination when it is whole: the destination cannot be reallocated from the resample's handlers
// (the band workers would write past it), and stays as it was while the work runs and when it fails.
TEST(PictureHold, AResampleDestinationIsBuiltApartAndHeldAgainstItsHandlers) {
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "the handler throws" : "the handler reallocates the destination");
    TRVBitmap source(240, 180, rv24RGB);
    for (int32_t y = 0; y < 180; ++y)
      for (int32_t x = 0; x < 240 * 3; ++x) source.GetScanLine(y)[x] = uint8_t(x * 7 + y);
    TRastovaProc proc(nullptr);
    proc.SetAttachedRVBitmap(&source);
    TRVBitmap dest(5, 4, rv24RGB);
    dest.Fill(0x123456);
    const TStorage before(dest);
    const TRGB colour = dest.GetPixels(4, 3);
    std::string refusal, reached;
    int32_t heard = 0;
    bool keptAtHandler = true;
    proc.OnProgress = [&](void*, int32_t per) {
      ++heard;
      // Until the work has ended (its last report, at 100, comes once the picture is in place).
      if (per < 100) keptAtHandler = keptAtHandler && TStorage(dest) == before && dest.GetPixels(4, 3) == colour;
      if (heard != 2) return;
      if (throws) throw std::runtime_error("the handler threw");
      try {
        dest.Allocate(1, 1, rv24RGB);
      } catch (const ERVPictureHeld& e) {
        refusal = e.what();
      }
    };
    try {
      proc.ResampleTo(dest, 300, 220, rfLanczos3);
    } catch (const std::exception& e) {
      reached = e.what();
    }
    ASSERT_GT(heard, 1) << "the resample reported no progress";
    EXPECT_TRUE(keptAtHandler) << "the destination changed while the resample ran";
    if (throws) {
      EXPECT_EQ(reached, "the handler threw");
      EXPECT_TRUE(TStorage(dest) == before) << "a resample that failed changed its destination";
    } else {
      EXPECT_EQ(refusal, kPictureHoldRule) << "the destination was reallocated from a handler of the resample";
      EXPECT_EQ(reached, "");
      EXPECT_EQ(dest.GetWidth(), 300);
      EXPECT_EQ(dest.GetHeight(), 220);
    }
  }
}

// What a picture holds: size, format and a hash of its pixels (row padding left out) and of its
// alpha channel's.
struct TContent {
  int32_t Width = 0, Height = 0, Format = 0;
  uint64_t Hash = 14695981039346656037ull;
  explicit TContent(TRVBitmap& b) : Width(b.GetWidth()), Height(b.GetHeight()), Format(b.GetPixelFormat()) {
    Add(b);
    if (b.HasAlphaBitmap()) Add(*b.AlphaBitmap());
  }
  void Add(TRVBitmap& b) {
    const int32_t bytes = int32_t((int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8);
    for (int32_t y = 0; y < b.GetHeight(); ++y) {
      const uint8_t* row = b.GetScanLine(y);
      for (int32_t x = 0; row && x < bytes; ++x) Hash = (Hash ^ row[x]) * 1099511628211ull;
    }
  }
  bool operator==(const TContent&) const = default;
};

// Every processing of the component builds its picture apart and puts it in place when the work
// ends. Each runs three times on a caller's picture (with an alpha channel): with a handler that
// reads the picture at every report, which sees it as it was until the work's picture is in place
// and as the work left it from then on; with a handler that tries to reallocate it, refused with
// the rule, the result the same; and with a handler that throws at its first report, which reaches
// the caller with the picture left whole.
TEST(PictureHold, EveryProcessingBuildsItsPictureApartAndPutsItInPlaceWhenWhole) {
  struct TCase {
    const char* Name;
    std::function<void(TRastovaProc&)> Run;
    // Whether it reports while it works (the others report only once the picture is in place).
    bool Inside = true;
  };
  const TCase cases[] = {
      {"Resample, filtered", [](TRastovaProc& p) { p.Resample(150, 100, rfBilinear); }},
      {"Resample, nearest", [](TRastovaProc& p) { p.Resample(50, 40, rfNone); }},
      {"ImageResize", [](TRastovaProc& p) { p.ImageResize(130, 90, 1, 1, 128); }, false},
      {"Clear", [](TRastovaProc& p) { p.Clear(); }, false},
      {"Crop", [](TRastovaProc& p) { p.Crop(3, 2, 60, 40); }, false},
      {"Rotate, interpolated", [](TRastovaProc& p) { Rotate(p, 30, true, 1, 0x102030); }},
      {"Rotate, sheared", [](TRastovaProc& p) { Rotate(p, 20, true, 0, 0x102030); }},
      {"Rotate, nearest", [](TRastovaProc& p) { Rotate(p, 90, false, 0, 0); }, false},
      {"ConvertToGray", [](TRastovaProc& p) { ConvertToGray(p); }},
      {"ConvertTo 2 colours, dithered", [](TRastovaProc& p) { ConvertTo(p, 2, false); }},
      {"ConvertTo 2 colours, threshold", [](TRastovaProc& p) { ConvertTo(p, 2, true); }},
      {"ConvertTo 16 colours", [](TRastovaProc& p) { ConvertTo(p, 16, false); }},
      {"ConvertToPalette", [](TRastovaProc& p) {
         std::vector<TRGB> palette;
         ConvertToPalette(p, 8, palette, false);
       }},
      {"Fill", [](TRastovaProc& p) { Fill(p, TRGB{10, 200, 30}); }},
  };
  const auto makePicture = [](TRVBitmap& b) {
    b.Allocate(96, 64, rv24RGB);
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 96 * 3; ++x) b.GetScanLine(y)[x] = uint8_t(x * 5 + y * 3);
    TRVBitmap& alpha = *b.AlphaBitmap();
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 96; ++x) alpha.GetScanLine(y)[x] = uint8_t(x < 10 || y < 5 ? 0 : 200);
    alpha.Full = false;
  };
  enum TRun { kRead, kReallocate, kThrow };
  for (const TCase& c : cases) {
    std::vector<TContent> results;
    bool reportsInside = false;
    for (const TRun run : {kRead, kReallocate, kThrow}) {
      // A processing that reports only once its picture is in place runs no handler inside its work.
      if (run != kRead && !reportsInside) break;
      const std::string what = std::string(c.Name) +
                               (run == kRead ? ", read" : run == kReallocate ? ", reallocated" : ", thrown");
      TRVBitmap picture;
      makePicture(picture);
      const TContent before(picture);
      TRastovaProc proc(nullptr);
      proc.SetAttachedRVBitmap(&picture);
      int32_t reports = 0, seenBefore = 0, halfWritten = 0, oldAgain = 0;
      bool endSeen = false;
      std::vector<TContent> seen;
      std::string refusal, reached;
      proc.OnProgress = [&](void*, int32_t) {
        ++reports;
        seen.emplace_back(picture);
        if (run == kThrow && reports == 1) throw std::runtime_error("the handler threw");
        if (run == kReallocate && reports == 1) {
          try {
            picture.Allocate(3, 3, rv8g);
          } catch (const ERVPictureHeld& e) {
            refusal = e.what();
          }
        }
      };
      try {
        c.Run(proc);
      } catch (const std::exception& e) {
        reached = e.what();
      }
      const TContent after(picture);
      ASSERT_GT(reports, 0) << what << ": the processing reported nothing";
      for (const TContent& at : seen) {
        if (at == before && !(at == after)) {
          ++seenBefore;
          if (endSeen) ++oldAgain;
        } else if (at == after) {
          endSeen = true;
        } else {
          ++halfWritten;
        }
      }
      EXPECT_EQ(halfWritten, 0) << what << ": a handler saw the picture half-written at " << halfWritten << " of "
                                << reports << " reports";
      EXPECT_EQ(oldAgain, 0) << what << ": the old picture came back after the work's was in place";
      if (run == kRead) {
        reportsInside = seenBefore + halfWritten > 0;
        EXPECT_EQ(reportsInside, c.Inside) << what << ": reports inside the work (a change of the table's case)";
      }
      switch (run) {
        case kRead:
          EXPECT_EQ(reached, "") << what;
          EXPECT_FALSE(after == before) << what << ": the processing changed nothing";
          results.push_back(after);
          break;
        case kReallocate:
          EXPECT_EQ(refusal, kPictureHoldRule) << what << ": the picture was reallocated from a handler";
          EXPECT_TRUE(after == results[0]) << what << ": the refused change altered the work's result";
          break;
        case kThrow:
          EXPECT_EQ(reached, "the handler threw") << what;
          EXPECT_TRUE(after == before) << what << ": a processing whose handler threw changed the picture";
          break;
      }
    }
  }
}

// The memory a processing's own picture costs: at most one picture more than the work held when it
// wrote in place (its result, or the copy an effect works on), the picture made changing hands
// without a copy. Peaks beyond what was held before, in pictures of 800 x 600 x 3 bytes.
TEST(PictureHold, AProcessingHoldsOnePictureOfItsOwnAtMost) {
  struct TCase {
    const char* Name;
    std::function<void(TRastovaProc&)> Run;
    // The most held at once, in pictures: the work's own and what its routine holds besides.
    double Pictures;
  };
  const TCase cases[] = {
      {"ConvertToGray", [](TRastovaProc& p) { ConvertToGray(p); }, 1.1},
      {"Fill", [](TRastovaProc& p) { Fill(p, TRGB{1, 2, 3}); }, 1.1},
      {"Clear", [](TRastovaProc& p) { p.Clear(); }, 1.1},
      {"Crop to a quarter", [](TRastovaProc& p) { p.Crop(0, 0, 399, 299); }, 0.35},
      {"Resample to a quarter", [](TRastovaProc& p) { p.Resample(400, 300, rfBilinear); }, 1.1},
      {"ImageResize", [](TRastovaProc& p) { p.ImageResize(800, 610, 0, 0, 255); }, 2.2},
      {"Rotate 90", [](TRastovaProc& p) { Rotate(p, 90, false, 0, 0); }, 2.2},
  };
  for (const TCase& c : cases) {
    TRVBitmap picture(800, 600, rv24RGB);
    for (int32_t y = 0; y < 600; ++y) std::memset(picture.GetScanLine(y), y & 0xFF, 800 * 3);
    TRastovaProc proc(nullptr);
    proc.SetAttachedRVBitmap(&picture);
    const double size = double(picture.ImageSize());
    const size_t peak = test_support::PeakAllocationDuring([&] { c.Run(proc); });
    std::printf("%s: %.2f pictures at the peak\n", c.Name, double(peak) / size);
    EXPECT_LE(double(peak), c.Pictures * size) << c.Name << ": the work held " << double(peak) / size << " pictures";
  }
}

// On a picture kept in a platform bitmap (a view's default storage) the work's own picture is made
// there too, and when the work ends its memory goes into the picture's bitmap, which stays the one
// handed out. Counted, against the same work on a picture in memory (pictures of 800 x 600 x 3
// bytes): the blocks the work asks for sum to no more (its own picture and what its routine makes
// besides, not a block to copy into), and the picture's rows afterwards are not in the memory it had
// (the work's picture was not copied back into it); so no copy of the picture is made. The pixels
// are those of the work in memory.
TEST(PictureHold, OnAPlatformBitmapTheWorksPictureChangesHandsWithoutACopy) {
  struct TCase {
    const char* Name;
    std::function<void(TRastovaProc&)> Run;
  };
  const TCase cases[] = {
      {"ConvertToGray", [](TRastovaProc& p) { ConvertToGray(p); }},
      {"Fill", [](TRastovaProc& p) { Fill(p, TRGB{1, 2, 3}); }},
      {"Clear", [](TRastovaProc& p) { p.Clear(); }},
      {"Resample to a quarter", [](TRastovaProc& p) { p.Resample(400, 300, rfBilinear); }},
      {"ImageResize", [](TRastovaProc& p) { p.ImageResize(800, 610, 0, 0, 255); }},
      {"Rotate 90", [](TRastovaProc& p) { Rotate(p, 90, false, 0, 0); }},
      {"Rotate 30", [](TRastovaProc& p) { Rotate(p, 30, true, 1, 0); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    double asked[2] = {};
    TRVBitmap pictures[2];
    for (const bool platform : {false, true}) {
      TRVBitmap& picture = pictures[platform];
      if (platform) picture.SetLocation(rvTBitmap);
      picture.Allocate(800, 600, rv24RGB);
      for (int32_t y = 0; y < 600; ++y)
        for (int32_t x = 0; x < 800 * 3; ++x) picture.GetScanLine(y)[x] = uint8_t(x * 7 + y * 3);
      ASSERT_EQ(picture.GetLocation(), platform ? rvTBitmap : rvInMemory);
      platform::TBitmap* const handed = platform ? picture.BitmapView() : nullptr;
      const uint8_t* const rowsBefore = picture.GetScanLine(0);
      TRastovaProc proc(nullptr);
      proc.SetAttachedRVBitmap(&picture);
      const double size = 800.0 * 600 * 3;
      asked[platform] = double(test_support::TotalAllocationDuring([&] { c.Run(proc); })) / size;
      EXPECT_NE(picture.GetScanLine(0), rowsBefore)
          << (platform ? "platform bitmap" : "memory") << ": the work's picture was copied into the memory the picture had";
      if (platform) {
        EXPECT_EQ(picture.BitmapView(), handed) << "the picture's bitmap is another object";
        EXPECT_EQ(picture.GetScanLine(0), handed->ScanLine(0));
      }
    }
    std::printf("%s: %.2f pictures asked for in memory, %.2f in a platform bitmap\n", c.Name, asked[0], asked[1]);
    EXPECT_LE(asked[1], asked[0] + 0.05) << "in a platform bitmap the work asked for " << asked[1]
                                         << " pictures, in memory " << asked[0];
    TRVBitmap& memory = pictures[0];
    TRVBitmap& kept = pictures[1];
    ASSERT_EQ(kept.GetWidth(), memory.GetWidth());
    ASSERT_EQ(kept.GetHeight(), memory.GetHeight());
    ASSERT_EQ(kept.GetPixelFormat(), memory.GetPixelFormat());
    const size_t rowBytes = size_t(memory.GetWidth()) * size_t(memory.GetBitCount()) / 8;
    int32_t differing = 0;
    for (int32_t y = 0; y < memory.GetHeight(); ++y)
      differing += std::memcmp(kept.GetScanLine(y), memory.GetScanLine(y), rowBytes) != 0;
    EXPECT_EQ(differing, 0) << "rows differ from the work's in memory";
  }
}

// A picture kept in a temporary file maps the rows it is asked for: a handler that reads rows of a
// picture an operation holds never unmaps a row the operation has mapped (which it may be writing),
// and what the operation wrote reaches the file.
TEST(PictureHold, AHandlersReadOfAPictureInATemporaryFileLeavesTheOperationsRowsMapped) {
  TRVBitmap picture;
  picture.MemoryThreshold = 0;
  ASSERT_TRUE(picture.Allocate(64, 40, rv24RGB));
  ASSERT_EQ(picture.GetLocation(), rvInTempFile);
  picture.Fill(0);
  TOwner owner{&picture, {}};
  const TRVPictureHold hold(&picture);
  const common::THandler<void()> reader = [&] {
    // Rows of every kind: one the operation has, one it has locked, others.
    for (const int32_t y : {3, 5, 0, 39, 7}) (void)picture.GetPixels(1, y);
    picture.ReleaseFileRows();
  };
  uint8_t* const locked = picture.GetLockedRow(5);
  uint8_t* const row = picture.GetScanLine(3);
  ASSERT_NE(row, nullptr);
  for (int32_t pass = 0; pass < 4; ++pass) {
    reader.FireIn(&owner);
    // The operation goes on writing the rows it mapped before its handler ran.
    row[pass] = uint8_t(0xa0 + pass);
    locked[pass] = uint8_t(0xb0 + pass);
  }
  picture.ReleaseLockedRow(5);
  picture.ReleaseFileRows();
  EXPECT_EQ(picture.GetScanLine(3)[3], 0xa3) << "what the operation wrote into its row was lost";
  EXPECT_EQ(picture.GetScanLine(5)[3], 0xb3) << "what the operation wrote into its locked row was lost";
}

}  // namespace
}  // namespace rv
