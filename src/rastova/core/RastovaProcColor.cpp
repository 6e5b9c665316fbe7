/*
 * Operations on the component's picture, each taking one of two paths through TRastovaProc. Rotate
 * and the colour reductions check with CanProcess, save an undo entry when AutoUndo is on, and
 * write a whole-picture copy from BeginWork that Commit puts in place. ConvertToGray and Fill go
 * through BeginImageProcessing and EndImageProcessing instead, so they touch only the work area
 * and the selection's mask. Every operation ends with DoFinishWork, which fires the finish event
 * and passes on a progress handler's exception.
 */
#include "rastova/core/RastovaProcColor.h"

#include "common/NumberText.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVChannelOps.h"
#include "rastova/core/RVColorReduce.h"
#include "rastova/core/RVRotate.h"
#include "rastova/core/RastovaProc.h"

namespace rv {

void Rotate(TRastovaProc& proc, double angle, bool antialias, uint8_t quality, TColor background) {
  // An angle of exactly 0 returns before any undo entry or work, so nothing is recorded.
  if (angle == 0 || !proc.CanProcess(0)) return;
  if (proc.AutoUndo) proc.SaveUndoCaptioned(common::FormatC("Rotate %.2f", angle), rvuImage);
  // Turned in the work's own copy, put in place when whole.
  TRVProcWork work = proc.BeginWork(0, TRVPictureDraft::kCopy);
  if (!work) return;
  TRVBitmap& image = work.Picture();
  // -1 asks for the component's background, so the corners uncovered by the turn take it.
  if (background == -1) background = proc.GetBackground();
  // The alpha channel is turned on its own, the same way, and put back afterwards.
  std::unique_ptr<TRVBitmap> alpha = image.ReplaceAlphaBitmap(nullptr);
  const TRVPixelFormat f = image.GetPixelFormat();
  // Only rv24RGB and rv1g pictures get the antialiased paths; any other format falls to the
  // nearest-pixel rotation below.
  if (antialias && (f == rv24RGB || f == rv1g)) {
    // Interpolation needs a nonzero quality and an angle off the right angles; a multiple of 90
    // only moves pixels, so the shear path serves it.
    if (quality != 0 && !IsMultipleOf90(angle) && f == rv24RGB) {
      if (alpha) RotateInterpolatedGray(*alpha, 0, quality, angle);
      RotateInterpolated24(image, background, quality, &proc, proc.ProgressEvent(), angle);
    } else {
      if (alpha) {
        if (f == rv1g)
          RotateGrayNearest(*alpha, 0, angle);
        else
          RotateShear8(*alpha, angle, true, 0, proc.ProgressEvent(), &proc);
      }
      RotateShear24(image, angle, antialias, PackRGB(ColorToTRGB(background)), proc.ProgressEvent(), &proc);
    }
  } else {
    // The alpha channel's rotation gets no sender and no progress event, so progress reports cover
    // the image alone.
    if (alpha) RotateBitmapNearest(*alpha, 0, nullptr, TRVProgressEvent(), angle);
    RotateBitmapNearest(image, background, &proc, proc.ProgressEvent(), angle);
  }
  if (alpha) image.ReplaceAlphaBitmap(std::move(alpha));
  work.Commit();
  proc.DoFinishWork();
}

void ConvertToGray(TRastovaProc& proc) {
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TRVBitmap* work = nullptr;
  TRVMask* mask = nullptr;
  // Only rv24RGB is allowed, so another format is converted first or processing is refused,
  // depending on AutoConvertFormat.
  if (!proc.BeginImageProcessing(FormatSetOf(rv24RGB), x1, y1, x2, y2, "ConvertToGray", work, mask)) return;
  ConvertRectToGray(*work, x1, y1, x2, y2, proc.ProgressEvent(), &proc);
  proc.EndImageProcessing(work, mask);
  proc.DoFinishWork();
}

namespace {

void Reduce(TRastovaProc& proc, int32_t numColors, std::vector<TRGB>* palette, bool useThreshold,
            const std::string& caption) {
  if (!proc.CanProcess(0)) return;
  if (proc.AutoUndo) proc.SaveUndoCaptioned(caption, rvuImage);
  // Reduced in the work's own copy (made rv24RGB there), put in place when whole.
  TRVProcWork work = proc.BeginWork(FormatSetOf(rv24RGB), TRVPictureDraft::kCopy);
  if (!work) return;
  TRVBitmap& image = work.Picture();
  // A count below 3 (including 0 and negatives through ConvertTo) gives a 1-bit picture; e.g. 2
  // takes this branch, not the quantizer.
  if (numColors < 3) {
    TRVProgressRec progress;
    progress.fnc = proc.ProgressEvent();
    progress.Sender = &proc;
    if (useThreshold)
      BinarizeByThreshold(image, -1, progress);
    else
      DitherTo1Bit(image, progress);
    if (palette) *palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
  } else if (numColors <= 1024) {
    // The palette is sized before quantizing because QuantizeBitmap writes numColors entries
    // through the raw pointer.
    if (palette) palette->assign(static_cast<size_t>(numColors), TRGB{});
    QuantizeBitmap(image, numColors, palette ? palette->data() : nullptr, &proc, proc.ProgressEvent());
  }
  work.Commit();
  proc.DoFinishWork();
}

}  // namespace

void ConvertTo(TRastovaProc& proc, int32_t numColors, bool useThreshold) {
  Reduce(proc, numColors, nullptr, useThreshold, common::FormatC("ConvertTo %d", numColors));
}

void ConvertToPalette(TRastovaProc& proc, int32_t numColors, std::vector<TRGB>& palette, bool useThreshold) {
  // Zero returns before Reduce, leaving the picture, the undo list and the caller's palette
  // untouched.
  if (numColors == 0) return;
  Reduce(proc, numColors, &palette, useThreshold, "ConvertToPalette");
}

void Fill(TRastovaProc& proc, const TRGB& colour) {
  const std::string caption = common::FormatC("Fill (%d, %d, %d)", colour.r, colour.g, colour.b);
  int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  TRVBitmap* work = nullptr;
  TRVMask* mask = nullptr;
  // An empty format set accepts the picture in any pixel format.
  if (!proc.BeginImageProcessing(0, x1, y1, x2, y2, caption, work, mask)) return;
  FillArea(*work, x1, y1, x2, y2, colour, &proc, proc.ProgressEvent());
  proc.EndImageProcessing(work, mask);
  proc.DoFinishWork();
}

}  // namespace rv
