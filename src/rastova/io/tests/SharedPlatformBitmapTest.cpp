// A platform bitmap held by several pictures: an I/O and a processing component attached to one
// picture control each wrap its bitmap, and a picture drawn into (RenderToTBitmap) is wrapped for
// the drawing. Every holder is asked before the bitmap's memory moves and told after: a handler of
// one component's work that resizes the control's bitmap is refused as a change of the picture
// that work holds, whichever component was attached last, and a drawing into the bitmap leaves the
// picture's own guard in place.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/RastovaProcColor.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace {

// The picture control both components can be attached to (the UI library's image control).
class TPictureControl : public TRVIOImage, public IRVProcPicture {
 public:
  TPictureControl() : bitmap_(96, 72, platform::pf24bit) {
    for (int32_t y = 0; y < bitmap_.Height(); ++y) {
      uint8_t* row = bitmap_.ScanLine(y);
      for (int32_t x = 0; x < 3 * bitmap_.Width(); ++x) row[x] = static_cast<uint8_t>(x * 5 + y * 11);
    }
  }
  platform::TBitmap* PictureBitmap() override { return &bitmap_; }
  void MarkModified() override {}
  void SetModified() override {}
  void FreeNotification(TRastovaProc*) override {}

 private:
  platform::TBitmap bitmap_;
};

// The rows of a picture, as bytes (padding left out).
std::vector<uint8_t> Bytes(TRVBitmap& b) {
  std::vector<uint8_t> v;
  const int32_t n = (b.GetWidth() * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.GetHeight(); ++y) v.insert(v.end(), b.GetScanLine(y), b.GetScanLine(y) + n);
  return v;
}

// What a BMP stream holds, read back by a component of its own.
std::vector<uint8_t> Decoded(TMemoryStream& stream) {
  TRastovaIO reader;
  stream.SetPosition(0);
  reader.LoadFromStreamBMP(stream);
  EXPECT_FALSE(reader.Aborting) << "the saved stream does not load";
  return Bytes(*reader.GetAttachedRVBitmap());
}

// The calls of the control's bitmap that move its memory, asked from a handler.
struct TChange {
  const char* What;
  std::function<void(platform::TBitmap&)> Call;
};
const std::vector<TChange>& Changes() {
  static const std::vector<TChange> changes = {
      {"SetSize", [](platform::TBitmap& b) { b.SetSize(b.Width() + 600, 3); }},
      {"SetPixelFormat", [](platform::TBitmap& b) { b.SetPixelFormat(platform::pf8bit); }},
      {"Assign", [](platform::TBitmap& b) { b.Assign(platform::TBitmap(7, 5, platform::pf32bit)); }},
  };
  return changes;
}

// How the bitmap the work holds is shared: two components on one control, attached in either
// order, or a picture kept in a platform bitmap that another picture was drawn into.
enum THolders { kIOThenProc, kProcThenIO, kDrawnInto };
const char* const kHolderNames[] = {"I/O attached, then processing", "processing attached, then I/O",
                                    "a picture drawn into with RenderToTBitmap"};

// One rig: the bitmap held as the case says, with an I/O and a processing component on it.
struct TRig {
  TPictureControl Control;
  TRVBitmap Picture;  // kDrawnInto: the picture the components work on, kept in a platform bitmap
  std::unique_ptr<TRastovaIO> IO;
  std::unique_ptr<TRastovaProc> Proc;
  platform::TBitmap* Shared = nullptr;

  explicit TRig(THolders holders) {
    IO = std::make_unique<TRastovaIO>();
    Proc = std::make_unique<TRastovaProc>(nullptr);
    if (holders == kDrawnInto) {
      Picture.Allocate(96, 72, rv24RGB);
      for (int32_t y = 0; y < 72; ++y)
        for (int32_t x = 0; x < 3 * 96; ++x) Picture.GetScanLine(y)[x] = static_cast<uint8_t>(x * 3 + y * 7);
      Shared = Picture.BitmapView();
      TRVBitmap stamp(10, 10, rv24RGB);
      stamp.Fill(0x2040C0);
      stamp.RenderToTBitmap(Shared, 4, 4, 10, 10, 0, 0, 10, 10, 255, rfNone, rvlNormal);
      IO->SetAttachedRVBitmap(&Picture);
      Proc->SetAttachedRVBitmap(&Picture);
      return;
    }
    Shared = Control.PictureBitmap();
    if (holders == kIOThenProc) {
      IO->SetAttachedImage(&Control);
      Proc->SetAttachedTImage(&Control);
    } else {
      Proc->SetAttachedTImage(&Control);
      IO->SetAttachedImage(&Control);
    }
  }
  ~TRig() {
    IO->ImageRemoved();
    Proc->HandleNotification(&Control, TOperation::opRemove);
  }
  TRVBitmap& Worked() { return *Proc->GetBitmap(); }
};

// From the progress handler of one component's work, a call of the shared bitmap that moves its
// memory: refused with the rule's text whichever holder's guard came last, nothing changed, and the
// work made whole (the BMP written as the picture is; the resample, on four band threads, as it is
// made with no handler acting).
TEST(SharedPlatformBitmap, AHandlerCannotMoveTheMemoryOfABitmapAnotherPictureOfTheWorkHolds) {
  const int32_t threads = testing::ResampleThreadCount;
  testing::ResampleThreadCount = 4;
  for (const THolders holders : {kIOThenProc, kProcThenIO, kDrawnInto}) {
    // What each work makes with no handler acting.
    std::vector<uint8_t> saved, resampled;
    {
      TRig r(holders);
      TMemoryStream out;
      r.IO->SaveToStreamBMP(out);
      saved = Decoded(out);
      r.Proc->Resample(150, 110, rfLanczos3);
      resampled = Bytes(r.Worked());
      ASSERT_FALSE(saved.empty());
      ASSERT_EQ(r.Worked().GetWidth(), 150);
    }
    for (const TChange& change : Changes())
      for (const bool save : {true, false}) {
        SCOPED_TRACE(std::string(kHolderNames[holders]) + ", " + change.What + " from the progress of " +
                     (save ? "the I/O's save" : "the processing's resample"));
        TRig r(holders);
        const int32_t width = r.Shared->Width(), height = r.Shared->Height();
        const platform::TPixelFormat format = r.Shared->PixelFormat();
        int32_t heard = 0;
        std::string refusal = "(not refused)";
        bool kept = true;
        const auto act = [&] {
          if (heard++ != 1) return;
          try {
            change.Call(*r.Shared);
          } catch (const ERVPictureHeld& e) {
            refusal = e.what();
          }
          kept = r.Shared->Width() == width && r.Shared->Height() == height && r.Shared->PixelFormat() == format;
        };
        TMemoryStream out;
        if (save) {
          r.IO->OnProgress = [&](TRastovaIO&, int32_t) { act(); };
          r.IO->SaveToStreamBMP(out);
        } else {
          r.Proc->OnProgress = [&](void*, int32_t) { act(); };
          r.Proc->Resample(150, 110, rfLanczos3);
        }
        ASSERT_GT(heard, 1) << "the work reported its progress fewer than twice";
        EXPECT_EQ(refusal, kPictureHoldRule) << change.What << " of the shared bitmap was not refused";
        EXPECT_TRUE(kept) << "the refused call changed the shared bitmap";
        if (save) {
          EXPECT_FALSE(r.IO->Aborting);
          EXPECT_TRUE(Decoded(out) == saved) << "the save did not write the picture whole";
        } else {
          EXPECT_TRUE(Bytes(r.Worked()) == resampled) << "the resample was not made whole";
        }
        // Outside the work the bitmap's calls go through, and every picture that holds it reads the
        // memory they made.
        r.Shared->SetSize(31, 17);
        EXPECT_EQ(r.IO->GetAttachedRVBitmap()->GetWidth(), 31);
        EXPECT_EQ(r.Worked().GetWidth(), 31);
        EXPECT_EQ(r.Worked().GetScanLine(16), r.Shared->ScanLine(16));
        EXPECT_EQ(r.IO->GetAttachedRVBitmap()->GetScanLine(16), r.Shared->ScanLine(16));
      }
  }
  testing::ResampleThreadCount = threads;
}


// The handler matrix of two components on one picture control, attached in either order: every
// work of either component, and at every event of it (each handler of both components counts) a
// handler that acts. Once with the forbidden changes: the control's bitmap moved by its own calls,
// and the other component's work that would put a picture into that bitmap (a load, a resample),
// each refused with the rule's text and nothing changed, the work then making what it makes with no
// handler acting; once with a handler that throws: the work fails, its caller hears of it, and the
// control's picture is whole (as it was, or as the work made it).
enum TWorkVia { kViaIO, kViaProc };
struct TWork {
  const char* Name;
  TWorkVia Via;
  std::function<void(TRig&, TMemoryStream& out)> Run;
};

// A BMP of another size than the control's, for the loads.
TMemoryStream& OtherPicture() {
  static TMemoryStream stream;
  if (stream.GetSize() == 0) {
    TRastovaIO maker;
    TRVBitmap& b = *maker.GetAttachedRVBitmap();
    b.Allocate(50, 38, rv24RGB);
    for (int32_t y = 0; y < 38; ++y)
      for (int32_t x = 0; x < 150; ++x) b.GetScanLine(y)[x] = static_cast<uint8_t>(x ^ (y * 9));
    maker.SaveToStreamBMP(stream);
  }
  stream.SetPosition(0);
  return stream;
}

const std::vector<TWork>& Works() {
  static const std::vector<TWork> works = {
      {"I/O: SaveToStreamBMP", kViaIO, [](TRig& r, TMemoryStream& out) { r.IO->SaveToStreamBMP(out); }},
      {"I/O: LoadFromStreamBMP", kViaIO, [](TRig& r, TMemoryStream&) { r.IO->LoadFromStreamBMP(OtherPicture()); }},
      {"processing: Resample on four bands", kViaProc,
       [](TRig& r, TMemoryStream&) { r.Proc->Resample(150, 110, rfLanczos3); }},
      {"processing: Rotate 90", kViaProc, [](TRig& r, TMemoryStream&) { Rotate(*r.Proc, 90, false, 0, 0); }},
      {"processing: Fill", kViaProc, [](TRig& r, TMemoryStream&) { Fill(*r.Proc, TRGB{9, 8, 7}); }},
      {"processing: ConvertToGray", kViaProc, [](TRig& r, TMemoryStream&) { ConvertToGray(*r.Proc); }},
      {"processing: ImageResize", kViaProc,
       [](TRig& r, TMemoryStream&) { r.Proc->ImageResize(120, 60, 1, 1, 255); }},
  };
  return works;
}

// The control's bitmap as the work leaves it, and a BMP the work wrote.
struct TResult {
  int32_t Width = 0, Height = 0, Format = 0;
  std::vector<uint8_t> Pixels, Written;
  bool operator==(const TResult&) const = default;
};
TResult ResultOf(TRig& r, TMemoryStream& out, bool written = true) {
  TResult result{r.Shared->Width(), r.Shared->Height(), r.Shared->PixelFormat(), Bytes(r.Worked()), {}};
  if (written && out.GetSize() > 0) result.Written = Decoded(out);
  return result;
}

TEST(SharedPlatformBitmap, EveryHandlerOfEitherComponentOnOnePictureControlAtEveryEvent) {
  const int32_t threads = testing::ResampleThreadCount;
  testing::ResampleThreadCount = 4;
  int32_t cases = 0;
  for (const THolders holders : {kIOThenProc, kProcThenIO})
    for (const TWork& work : Works()) {
      // The events of the work, and what it makes, with no handler acting.
      int32_t events = 0;
      TResult was, made;
      {
        TRig r(holders);
        TMemoryStream out;
        was = ResultOf(r, out);
        r.IO->OnProgress = [&](TRastovaIO&, int32_t) { ++events; };
        r.IO->OnFinishWork = [&](TRastovaIO&) { ++events; };
        r.Proc->OnProgress = [&](void*, int32_t) { ++events; };
        r.Proc->OnFinishWork = [&](TRastovaProc*) { ++events; };
        work.Run(r, out);
        made = ResultOf(r, out);
      }
      ASSERT_GT(events, 0) << work.Name << " fires no event";
      for (int32_t at = 1; at <= events; ++at)
        for (const bool throws : {false, true}) {
          ++cases;
          const std::string what = std::string(kHolderNames[holders]) + ", " + work.Name + ", event " +
                                   std::to_string(at) + (throws ? ", the handler throws" : ", forbidden changes");
          SCOPED_TRACE(what);
          TRig r(holders);
          TMemoryStream out;
          int32_t heard = 0;
          bool acted = false;
          std::vector<std::string> notRefused;
          const auto act = [&] {
            if (++heard != at || acted) return;
            acted = true;
            if (throws) throw std::runtime_error("a handler threw");
            struct TTry {
              const char* What;
              std::function<void()> Call;
            } const tries[] = {
                {"the control's bitmap: SetSize", [&] { r.Shared->SetSize(r.Shared->Width() + 600, 3); }},
                {"the control's bitmap: SetPixelFormat", [&] { r.Shared->SetPixelFormat(platform::pf8bit); }},
                {"the control's bitmap: Assign", [&] { r.Shared->Assign(platform::TBitmap(7, 5, platform::pf32bit)); }},
                {"the other component's work into the bitmap",
                 [&] {
                   if (work.Via == kViaIO)
                     r.Proc->Resample(33, 21, rfNone);
                   else
                     r.IO->LoadFromStreamBMP(OtherPicture());
                 }},
            };
            for (const TTry& t : tries) {
              const int32_t w = r.Shared->Width(), h = r.Shared->Height();
              const uint8_t* rows = r.Shared->Empty() ? nullptr : r.Shared->ScanLine(0);
              bool refused = false;
              try {
                t.Call();
              } catch (const ERVPictureHeld& e) {
                refused = std::string(e.what()) == kPictureHoldRule;
              }
              const bool kept = r.Shared->Width() == w && r.Shared->Height() == h &&
                                (r.Shared->Empty() ? nullptr : r.Shared->ScanLine(0)) == rows;
              if (!refused || !kept) notRefused.push_back(std::string(t.What) + (refused ? " (changed)" : ""));
            }
          };
          r.IO->OnProgress = [&](TRastovaIO&, int32_t) { act(); };
          r.IO->OnFinishWork = [&](TRastovaIO&) { act(); };
          r.Proc->OnProgress = [&](void*, int32_t) { act(); };
          r.Proc->OnFinishWork = [&](TRastovaProc*) { act(); };
          std::string reached;
          try {
            work.Run(r, out);
          } catch (const std::exception& e) {
            reached = e.what();
          }
          ASSERT_TRUE(acted) << "the event did not come";
          r.IO->OnProgress = nullptr;
          r.IO->OnFinishWork = nullptr;
          r.Proc->OnProgress = nullptr;
          r.Proc->OnFinishWork = nullptr;
          // A save that failed wrote what it had written when it stopped.
          const TResult now = ResultOf(r, out, !throws);
          if (throws) {
            EXPECT_EQ(reached, "a handler threw");
            const auto picture = [](const TResult& x) { return std::tie(x.Width, x.Height, x.Format, x.Pixels); };
            EXPECT_TRUE(picture(now) == picture(was) || picture(now) == picture(made))
                << "a work whose handler threw left the control's picture half-made";
          } else {
            for (const std::string& n : notRefused) ADD_FAILURE() << n << " was not refused";
            EXPECT_EQ(reached, "");
            EXPECT_TRUE(now == made) << "the refused changes altered what the work made";
          }
          if (HasFailure()) return;
        }
    }
  testing::ResampleThreadCount = threads;
  std::printf("two components on one picture control: %d cases\n", cases);
}

}  // namespace
}  // namespace rv
