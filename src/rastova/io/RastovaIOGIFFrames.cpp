// The GIF member of the I/O component: frame GIF_ImageIndex of an animation as the animation
// shows it. The file is walked once for its images; frames 0 to the wanted one are read in turn
// and drawn on a canvas the size of the
// logical screen, each at its position and through its transparency, after the previous
// frame was disposed of: 2 restores the background (transparent) under the previous frame,
// 3 restores what was under it before it was drawn; other values leave it in place. The composed
// frame is the canvas in its own 24-bit format with alpha, whatever format the frame asked for
// was stored in. A file with a single image is not composed: the working bitmap is the image as
// read.
#include <algorithm>
#include <memory>

#include "rastova/codecs/PageRows.h"
#include "rastova/codecs/gif/giffilter.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVRectCopy.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVResample.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"
#include "rastova/io/RastovaIO.h"

namespace rv {

namespace {

struct TFrameRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The part of a frame rectangle on the canvas (empty when it lies outside).
TFrameRect OnCanvas(const TFrameRect& r, TRVBitmap& canvas) {
  const int32_t x0 = std::max(r.Left, 0), y0 = std::max(r.Top, 0);
  const int32_t x1 = std::min(r.Left + r.Width, canvas.GetWidth()),
                y1 = std::min(r.Top + r.Height, canvas.GetHeight());
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// A copy of a canvas rectangle, pixels and alpha, for restoring it later (disposal 3).
std::unique_ptr<TRVBitmap> SaveCanvasRect(TRVBitmap& canvas, const TFrameRect& r) {
  if (r.Width <= 0 || r.Height <= 0) return nullptr;
  auto saved = std::make_unique<TRVBitmap>(r.Width, r.Height, rv24RGB);
  if (saved->IsEmpty()) return nullptr;
  CopyRectTo(canvas, *saved, r.Left, r.Top, 0, 0, r.Width, r.Height);
  CopyRectTo(*canvas.AlphaBitmap(), *saved->AlphaBitmap(), r.Left, r.Top, 0, 0, r.Width, r.Height);
  return saved;
}

// What composing a frame is charged beyond its own pixels' charges: a pixel filled with a plain
// colour, and what each pixel of a frame brings to the budget (the renderer's charge and the alpha
// merged, twice over for its disposal and the rectangle saved for it).
constexpr double kFillWork = 1;
constexpr double kFrameWork = 2 * (kStretchPixelWork + kCopyPixelWork) + 4 * kCopyPixelWork + 2 * kFillWork;

// Charges `work` to the composition and tells the test-only count what was done; false when the
// budget refuses it.
bool Charge(TRVDrawBudget& budget, double work, const char* what) {
  if (!budget.Charge(DrawUnits(work))) return false;
  TRVDrawBudget::Done(DrawUnits(work), what);
  return true;
}

}  // namespace

void TRastovaIO::ReadGIFFrames(TStream& stream, TRVProgressRec& progress) {
  const int32_t target = Params.GIF_ImageIndex;
  TGIFImageWalk walk;
  if (!walk.Open(stream, Params, progress)) return;
  const int32_t count = walk.Count();
  // A frame the file does not hold (past its last one, or past where it was cut) is no picture:
  // the walk's reading of it says which.
  if (target < 0 || target >= count) {
    TRVBitmap none;
    std::unique_ptr<TRVMask> mask;
    walk.Read(target, none, Params, progress, false, mask, false);
    return;
  }
  // Beyond the first frame the reader reports no progress; the loop reports per frame.
  TRVProgressRec quiet(TRVProgressRec::TSameLoad{}, progress);
  TRVProgressRec& frameProgress = target <= 0 ? progress : quiet;
  if (count == 1) {
    TRVBitmap frame;
    std::unique_ptr<TRVMask> mask;
    if (!walk.Read(0, frame, Params, frameProgress, false, mask, false)) return;
    const TRVPixelFormat format = frame.GetPixelFormat();
    FixDefaultDPI();
    if (mask) frame.AlphaBitmap()->CopyFromTRVMask(mask.get());
    reading_->TakeImage(frame);
    if (format != rvNone && reading_->GetPixelFormat() != format) reading_->SetPixelFormat(format);
    return;
  }
  // The frames up to the one asked are composed on a canvas: a drawing, charged as one in the
  // library's drawing budget. The canvas is the screen, grown to the frames' sizes, filled once and
  // given out once; each frame costs what it draws (its own pixels, and the rectangle its disposal
  // restores), never the whole canvas again, so that a late frame costs what the frames before it
  // draw. The budget is the canvas's own, and each frame's pixels, which its data decoded, pay
  // for drawing it; the drawing's ceiling stops a composition whose charges missed its work.
  int64_t width = Params.GIF_ScreenWidth, height = Params.GIF_ScreenHeight, framePixels = 0;
  for (int32_t i = 0; i <= target; ++i) {
    const TGIFImagePlace& place = walk.Place(i);
    width = std::max<int64_t>(width, place.Width);
    height = std::max<int64_t>(height, place.Height);
    framePixels += int64_t(place.Width) * place.Height;
  }
  // The canvas is a picture of the size policy as each frame is: a screen larger than its frames
  // (ImageMagick writes small frames on a page of the size asked, and Pillow and ImageMagick open
  // them) is composed within the policy; filling it is charged in the drawing budget.
  if (!progress.AdmitPicture(width, height)) return;
  // The composed frame's record: each frame drawn reports how its data stood to it (its own record
  // decided that), and the canvas is given whole only when every one of them was.
  codecs::TPageRows composed(progress, width, height);
  const auto failed = [&](codecs::TPageEnd end) {
    end == codecs::TPageEnd::CutShort ? composed.RanDry() : composed.Damaged();
  };
  const TDrawWork canvasBudget = PictureDrawBudget(width, height);
  TRVDrawBudget budget({DrawUnits(double(canvasBudget.Work) + double(framePixels) * kFrameWork), 0});
  TRVBitmap canvas;
  canvas.SetLocation(rvInMemory);
  TFrameRect previous;
  uint8_t previousDisposal = 0;
  std::unique_ptr<TRVBitmap> underPrevious;  // what disposal 3 puts back
  for (int32_t i = 0; i <= target; ++i) {
    TRVBitmap frame;
    std::unique_ptr<TRVMask> mask;
    codecs::TPageEnd end = codecs::TPageEnd::Damaged;
    if (!walk.Read(i, frame, Params, i == target ? frameProgress : quiet, false, mask, false, &end) ||
        progress.IsAborting()) {
      failed(end);
      return;
    }
    FixDefaultDPI();
    if (mask) frame.AlphaBitmap()->CopyFromTRVMask(mask.get());
    const int32_t frameWidth = std::max(Params.GIF_ScreenWidth, frame.GetWidth());
    const int32_t frameHeight = std::max(Params.GIF_ScreenHeight, frame.GetHeight());
    const TColor background = RGBToColor(Params.GIF_Background);
    if (previousDisposal == 2 && !canvas.IsEmpty()) {
      const TFrameRect r = OnCanvas(previous, canvas);
      if (!Charge(budget, double(r.Width) * r.Height * 2 * kFillWork, "a GIF frame disposed of")) break;
      canvas.FillRect(previous.Left, previous.Top, previous.Left + previous.Width - 1,
                      previous.Top + previous.Height - 1, background);
      canvas.AlphaBitmap()->FillRect(previous.Left, previous.Top, previous.Left + previous.Width - 1,
                                     previous.Top + previous.Height - 1, 0);
    } else if (previousDisposal == 3 && underPrevious) {
      const TFrameRect r = OnCanvas(previous, canvas);
      if (!Charge(budget, double(r.Width) * r.Height * 2 * kCopyPixelWork, "a GIF frame disposed of")) break;
      CopyRectTo(*underPrevious, canvas, 0, 0, r.Left, r.Top, r.Width, r.Height);
      CopyRectTo(*underPrevious->AlphaBitmap(), *canvas.AlphaBitmap(), 0, 0, r.Left, r.Top, r.Width,
                 r.Height);
    }
    underPrevious.reset();
    if (canvas.IsEmpty()) {
      if (!Charge(budget, double(frameWidth) * frameHeight * 2 * kFillWork, "a GIF canvas filled") ||
          !canvas.Allocate(frameWidth, frameHeight, rv24RGB)) {
        progress.SetAborting();
        return;
      }
      canvas.Fill(background);
      canvas.AlphaBitmap()->Fill(0);
    }
    if (canvas.GetPixelFormat() != rv24RGB) canvas.SetPixelFormat(rv24RGB);
    if (canvas.GetWidth() < frameWidth || canvas.GetHeight() < frameHeight) {
      const int32_t grownWidth = std::max(canvas.GetWidth(), frameWidth),
                    grownHeight = std::max(canvas.GetHeight(), frameHeight);
      if (!Charge(budget, double(grownWidth) * grownHeight * 2 * kCopyPixelWork, "a GIF canvas grown")) break;
      Resize(canvas, grownWidth, grownHeight, background, 255, rvAlignNear, rvAlignNear);
    }
    const TFrameRect placed{Params.GIF_XPos, Params.GIF_YPos, frame.GetWidth(), frame.GetHeight()};
    const TFrameRect drawn = OnCanvas(placed, canvas);
    if (Params.GIF_Action == 3) {
      if (!Charge(budget, double(drawn.Width) * drawn.Height * 2 * kCopyPixelWork, "a GIF frame saved"))
        break;
      underPrevious = SaveCanvasRect(canvas, drawn);
    }
    // The frame through the renderer's tables, and its alpha merged.
    if (!budget.Charge(DrawUnits(double(drawn.Width) * drawn.Height * (kStretchPixelWork + kCopyPixelWork))))
      break;
    TRVRowTable rows;
    TRVIndexTable xs, ys;
    frame.RenderToTRVBitmapEx(&canvas, rows, xs, ys, nullptr, placed.Left, placed.Top, placed.Width,
                              placed.Height, 0, 0, placed.Width, placed.Height, true, false, 255, rfNone,
                              true, rvlNormal);
    TRVDrawBudget::Done(DrawUnits(double(drawn.Width) * drawn.Height * kCopyPixelWork),
                        "a GIF frame's alpha merged");
    MergeAlphaRectTo(frame, canvas, 0, 0, placed.Left, placed.Top, placed.Width, placed.Height);
    canvas.AlphaBitmap()->Full = false;
    previous = placed;
    previousDisposal = Params.GIF_Action;
    if (budget.Exhausted()) break;
    if (target > 0) progress.Report(static_cast<int32_t>(i * (100.0 / (target + 1))));
    if (progress.IsAborting()) return;
  }
  // A composition the budget stopped is unfinished: the frame fails as a damaged file does.
  if (budget.Exhausted()) composed.Damaged();
  if (!progress.IsAborting()) composed.GiveBlock(0, 0, canvas.GetWidth(), canvas.GetHeight());
  if (!composed.Decide()) return;
  // The result is described as one whole-screen image.
  Params.GIF_Action = 2;
  Params.GIF_XPos = Params.GIF_YPos = 0;
  Params.Width = canvas.GetWidth();
  Params.Height = canvas.GetHeight();
  // The canvas itself becomes the picture: its storage changes hands, no pixel is copied, unless
  // the picture is kept elsewhere (a platform bitmap), where it is copied once. It stays in its
  // own format, whatever the frame asked for was stored in: the frames drawn on it, and its
  // background, keep their colours (a frame of a black-and-white or a palette of its own would
  // turn the rest of the canvas to its colours).
  const int64_t canvasPixels = int64_t(canvas.GetWidth()) * canvas.GetHeight();
  if (!reading_->TakeImage(canvas))
    TRVDrawBudget::Done(DrawUnits(double(canvasPixels) * 2 * kCopyPixelWork), "a GIF canvas copied out");
}

}  // namespace rv
