#include "rastova/view/streams/RVLayersWork.h"

#include <algorithm>
#include <cmath>

#include "rastova/core/RVDrawBudget.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

namespace {

// The part [from, from + size) of an axis within [0, end).
int64_t Within(int64_t from, int64_t size, int64_t end) {
  return std::max<int64_t>(std::min(from + size, end) - std::max<int64_t>(from, 0), 0);
}

}  // namespace

double ResampleTaps(TResampleFilter filter, int64_t sourceW, int64_t sourceH, int64_t destW, int64_t destH) {
  if (filter == rfNone || sourceW <= 0 || sourceH <= 0 || destW <= 0 || destH <= 0) return 0;
  const double sw = double(sourceW), sh = double(sourceH), dw = double(destW), dh = double(destH);
  if (IsKernelFilter(filter)) {
    // Each destination position takes the source positions within the filter's support, widened
    // by the reduction: the rows of the source across, then the destination's columns down.
    const double support = ResampleFilterTable[filter - rfTriangle].Support;
    const double across = 2 * support * std::max(1.0, sw / dw), down = 2 * support * std::max(1.0, sh / dh);
    return sh * dw * across + dh * dw * down;
  }
  switch (filter) {
    case rfBilinear:
    case rfBicubic: {
      // The area-weighted pass cuts the source's rows and columns against the destination's, and
      // takes each piece from the source pixel under it, or, on an axis that enlarges, from the
      // two (bilinear) or four (bicubic, clamped and rounded) pixels around it on that axis; the
      // pieces cost as many samples as measured.
      const bool across = sw < dw, down = sh < dh;
      const double terms = filter == rfBilinear ? (across ? 2 : 1) * (down ? 2 : 1) * (across || down ? 1 : 0)
                                                : (across && down   ? 20
                                                   : across || down ? 4
                                                                    : 0);
      return (sw + dw) * (sh + dh) * (10 + (filter == rfBilinear ? 30 : 78) * terms);
    }
    case rfFastLinear:
      return sh * dw * std::max(4.0, sw / dw) + dh * dw * std::max(4.0, sh / dh);
    default:  // the projections look at each source pixel once
      return sw * sh + dw * dh;
  }
}

void AddPictureDrawWork(TDrawnWork& work, TDrawnTerm drawn, TResampleFilter filter, double partW,
                        double partH, int64_t shownW, int64_t shownH, int samples, bool blend,
                        TRVRenderOperation operation) {
  const double shown = double(shownW) * double(shownH);
  const bool scaled = std::llround(partW) != shownW || std::llround(partH) != shownH;
  const bool operated = operation != rvlNormal;
  work.Add(TDrawnTerm::kOperations, shown * OperationPixelWork(operation));
  if (scaled && filter != rfNone) {
    const double taps = ResampleTaps(filter, std::max<int64_t>(std::llround(partW), 1),
                                     std::max<int64_t>(std::llround(partH), 1), shownW, shownH);
    work.Add(TDrawnTerm::kResampledSources, partW * partH * kResampleSourceWork);
    work.Add(TDrawnTerm::kResampledPixels, shown * kResamplePixelWork);
    work.Add(TDrawnTerm::kResampleTaps, taps * samples * kResampleSampleWork);
    work.Add(drawn, shown * (operated ? kStretchPixelWork : blend ? kBlendPixelWork : kCopyPixelWork));
    return;
  }
  // An opaque picture enlarged repeats its rows.
  if (scaled || operated)
    work.Add(drawn, shown * (blend || operated ? kStretchPixelWork : 2 * kCopyPixelWork));
  else
    work.Add(drawn, shown * (blend ? kBlendPixelWork : kCopyPixelWork));
}

TDrawWork LayersDrawBudget(TRastovaView& View, int64_t Width, int64_t Height) {
  const TDrawWork whole = PictureDrawBudget(Width, Height);
  double held = 0;
  for (int32_t i = 0; i < View.GetLayersCount(); ++i) {
    TRVBitmap& b = *View.GetLayer(i)->Bitmap;
    held += double(b.GetWidth()) * double(b.GetHeight());
  }
  const double picture = double(std::max<int64_t>(Width, 0)) * double(std::max<int64_t>(Height, 0));
  const double bought = picture * double(kLayersLeastWorkPerPixel) + held * double(kHeldPixelWork);
  return {std::min(whole.Work, std::max(DrawUnits(bought), kMinPictureWork)), whole.Glyphs};
}

int64_t LayersMergeWork(TRastovaView& View, int64_t Width, int64_t Height) {
  return LayersMergeTerms(View, Width, Height).Total();
}

TDrawnWork LayersMergeTerms(TRastovaView& View, int64_t Width, int64_t Height) {
  TDrawnWork work;
  const int32_t count = View.GetLayersCount();
  if (count <= 0) return work;
  // The merged picture lies as far from the origin as a layer that is not clipped lies before it.
  int64_t offX = 0, offY = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TRVLayer& l = *View.GetLayer(i);
    if (l.ClipToImage) continue;
    offX = std::max<int64_t>(offX, -int64_t(l.PosX));
    offY = std::max<int64_t>(offY, -int64_t(l.PosY));
  }
  TRVLayer& l0 = *View.GetLayer(0);
  const int64_t l0w = l0.Bitmap->GetWidth(), l0h = l0.Bitmap->GetHeight();
  const int64_t picture = Width * Height;
  for (int32_t i = 0; i < count; ++i) {
    TRVLayer& l = *View.GetLayer(i);
    TRVBitmap& b = *l.Bitmap;
    const int64_t bw = b.GetWidth(), bh = b.GetHeight();
    if (!l.Visible || (bw < View.FMinLayerSizeToDraw && bh < View.FMinLayerSizeToDraw)) continue;
    int64_t dw = l.GetDisplayWidth(), dh = l.GetDisplayHeight();
    if (dw <= 0 || dh <= 0 || bw <= 0 || bh <= 0) continue;
    const bool alpha = b.HasAlphaBitmap() && View.EnableAlphaChannel();
    const int samples = 3 + (alpha ? 1 : 0);
    const bool blend = alpha || l.Opacity < 255;
    // A mask made of the next layer (or a temporary one) takes the image's pixels.
    const bool masked = (i + 1 < count && View.GetLayer(i + 1)->IsMask && !l.IsMask && l.Rotation == 0) ||
                        (i > 0 && View.FLayersDrawMode == 1);
    if (masked) work.Add(TDrawnTerm::kMasks, double(bw) * double(bh) * kMaskPixelWork);
    const TResampleFilter filter = l.DisplayWidth == 0 && l.DisplayHeight == 0
                                       ? rfNone
                                       : (l.UseResampleFilter ? l.ResampleFilter : View.ZoomFilter());
    // A magnifier makes the image again at its display size, and stretches the picture under it.
    if (i > 0 && l.MagnifierEnabled && l.MagnifierRate >= 1.0) {
      AddPictureDrawWork(work, TDrawnTerm::kMagnifiers, filter, double(bw), double(bh), std::min(dw, Width),
                         std::min(dh, Height), samples, false);
      work.Add(TDrawnTerm::kMagnifiers, double(std::min(dw * dh, picture)) * kStretchPixelWork);
    }
    // The part of the display within the merged picture, and of layer 0's for a clipped layer.
    int64_t x = int64_t(l.PosX) + offX, y = int64_t(l.PosY) + offY;
    int64_t right = Width, bottom = Height;
    if (l.ClipToImage) {
      const int64_t ox = int64_t(l0.PosX) + offX, oy = int64_t(l0.PosY) + offY;
      x -= ox, y -= oy;
      right = std::min(l0w, Width - ox), bottom = std::min(l0h, Height - oy);
    }
    const int64_t shownW = Within(x, dw, right), shownH = Within(y, dh, bottom);
    if (shownW == 0 || shownH == 0) continue;
    // Only the image's part that lands in the picture is resampled.
    AddPictureDrawWork(work, TDrawnTerm::kLayerAreas, filter, double(bw) * double(shownW) / double(dw),
                       double(bh) * double(shownH) / double(dh), shownW, shownH, samples, blend, l.Operation);
  }
  return work;
}

}  // namespace rv
