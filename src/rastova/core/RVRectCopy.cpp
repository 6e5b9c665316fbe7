/*
 * Copies rectangles between images and runs the canvas resizes built on those copies. Clip turns
 * the caller's origins and size into a region that lies inside both images. CopyRectTo and
 * MergeAlphaRectTo then walk its rows under row access scopes, release each locked source row, and
 * finally release file rows on both images. MoveRect moves a region within one image by copying it
 * into a temporary bitmap and back with CopyRectTo. Resize calls PlaceBeforeShrink, changes the
 * size, then calls PlaceAfterGrow for the image and again for its alpha channel. TakeImage hands
 * storage between two bitmaps and keeps the target's own attributes.
 */
#include "rastova/core/RVRectCopy.h"

#include <algorithm>
#include <cstring>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVBitmapInternal.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

// Bytes per pixel of the formats whose rectangles are copied as blocks (0: not copied so).
int32_t BlockPixelSize(TRVPixelFormat f) {
  // Formats that return a nonzero size are copied with a plain byte move of w × size bytes per
  // row. A return of 0 makes CopyRectTo refuse the pair unless it is one of the rv1g cases.
  switch (f) {
    case rv8p:
    case rv8g:
      return 1;
    case rv16g:
      return 2;
    case rv24RGB:
    case rvCIELab:
      return 3;
    case rv32f:
    case rvCMYK:
    case rv32RGB:
      return 4;
    case rv48RGB:
      return 6;
    default:
      return 0;
  }
}

struct ClippedRect {
  int32_t sx = 0, sy = 0, dx = 0, dy = 0, w = 0, h = 0;
};

// The rectangle arithmetic shared by the copy and the alpha merge.
bool Clip(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int32_t srcX, int32_t srcY, int32_t dstX,
          int32_t dstY, int32_t width, int32_t height, ClippedRect& r) {
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0 || width <= 0 || height <= 0) return false;
  // The arithmetic runs in 64 bits, so shifting by a very negative origin cannot overflow. For
  // example, with a 100x100 source, a 50x50 destination, source origin (10,0), destination origin
  // (-5,0) and a 30x20 size, the result is source origin (15,0), destination origin (0,0) and a
  // 25x20 region.
  int64_t w = width, h = height, sx = srcX, sy = srcY;
  if (dstX < 0) {
    sx -= dstX;
    w += dstX;
  }
  if (dstY < 0) {
    sy -= dstY;
    h += dstY;
  }
  const int64_t x = std::min<int64_t>(std::max(dstX, 0), dstW - 1);
  const int64_t y = std::min<int64_t>(std::max(dstY, 0), dstH - 1);
  // Clamping keeps both origins inside their images, so srcW - sx and dstW - x are at least 1.
  sx = std::min<int64_t>(std::max<int64_t>(sx, 0), srcW - 1);
  sy = std::min<int64_t>(std::max<int64_t>(sy, 0), srcH - 1);
  w = std::min({w, srcW - sx, dstW - x});
  h = std::min({h, srcH - sy, dstH - y});
  if (w <= 0 || h <= 0) return false;
  r = ClippedRect{static_cast<int32_t>(sx), static_cast<int32_t>(sy), static_cast<int32_t>(x),
                  static_cast<int32_t>(y),  static_cast<int32_t>(w),  static_cast<int32_t>(h)};
  return true;
}

}  // namespace

void CopyRectTo(TRVBitmap& source, TRVBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX, int32_t dstY,
                int32_t width, int32_t height) {
  // The same image goes to MoveRect, which copies through a separate temporary. Its inner
  // CopyRectTo calls therefore never come back to this branch.
  if (&source == &dest) {
    // Overlapping rows of one image go through a temporary copy.
    MoveRect(source, srcX, srcY, srcX + width - 1, srcY + height - 1, dstX, dstY, 0, false);
    return;
  }
  ClippedRect r;
  if (!Clip(source.GetWidth(), source.GetHeight(), dest.GetWidth(), dest.GetHeight(), srcX, srcY, dstX, dstY,
            width, height, r))
    return;
  const TRVPixelFormat sf = source.GetPixelFormat(), df = dest.GetPixelFormat();
  const int32_t size = BlockPixelSize(sf);
  const bool bits = sf == rv1g && df == rv1g;
  const bool expand = sf == rv1g && df == rv24RGB;
  // The accepted pairs are rv1g to rv1g, rv1g to rv24RGB, and equal formats that have a block
  // size.
  if (!bits && !expand && (sf != df || size == 0)) return;
  RowAccessScope ro(source, 1);
  // Destination rows are read first unless whole rows are overwritten.
  RowAccessScope rw(dest, 3);
  for (int32_t j = 0; j < r.h; ++j) {
    const uint8_t* s = source.GetLockedRow(r.sy + j);
    uint8_t* d = dest.GetScanLine(r.dy + j);
    if (s != nullptr && d != nullptr) {
      if (bits) {
        CopyBitBlock(s, d, r.sx, r.dx, r.w);
      } else if (expand) {
        // Each source bit becomes three equal bytes: 255 when set, 0 when clear.
        uint8_t* p = d + static_cast<int64_t>(r.dx) * 3;
        for (int32_t i = 0; i < r.w; ++i, p += 3) std::memset(p, GetBufferBit(s, r.sx + i) ? 255 : 0, 3);
      } else {
        std::memmove(d + static_cast<int64_t>(r.dx) * size, s + static_cast<int64_t>(r.sx) * size,
                     static_cast<size_t>(r.w) * static_cast<size_t>(size));
      }
    }
    // Each locked source row is released even when either row pointer was null, so locks and
    // releases stay in pairs.
    source.ReleaseLockedRow(r.sy + j);
  }
  source.ReleaseFileRows();
  dest.ReleaseFileRows();
  dest.Full = false;
}

void MergeAlphaRectTo(TRVBitmap& source, TRVBitmap& dest, int32_t srcX, int32_t srcY, int32_t dstX,
                      int32_t dstY, int32_t width, int32_t height) {
  // An alpha channel is never asked for an alpha of its own. Two images sharing one alpha bitmap
  // are left untouched.
  TRVBitmap* sa = source.IsAlphaChannel() ? nullptr : source.AlphaBitmap();
  TRVBitmap* da = dest.IsAlphaChannel() ? nullptr : dest.AlphaBitmap();
  if (sa == nullptr || da == nullptr || sa == da) return;
  if (sa->GetPixelFormat() != rv8g || da->GetPixelFormat() != rv8g) return;
  ClippedRect r;
  if (!Clip(sa->GetWidth(), sa->GetHeight(), da->GetWidth(), da->GetHeight(), srcX, srcY, dstX, dstY, width,
            height, r))
    return;
  RowAccessScope ro(*sa, 1);
  RowAccessScope rw(*da, 3);
  for (int32_t j = 0; j < r.h; ++j) {
    const uint8_t* s = sa->GetLockedRow(r.sy + j) + r.sx;
    uint8_t* d = da->GetScanLine(r.dy + j) + r.dx;
    // The larger value wins. For example, source 40 and destination 200 keep 200.
    for (int32_t i = 0; i < r.w; ++i) d[i] = std::max(d[i], s[i]);
    sa->ReleaseLockedRow(r.sy + j);
  }
  sa->ReleaseFileRows();
  da->ReleaseFileRows();
}

void TRVBitmap::MoveRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t newLeft,
                         int32_t newTop, double fillValue, bool clear) {
  rv::MoveRect(*this, left, top, right, bottom, newLeft, newTop, fillValue, clear);
}

void MoveRect(TRVBitmap& bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t dstX, int32_t dstY,
              double background, bool fillSource) {
  // The sizes are formed in 64 bits, because x2 - x1 + 1 can exceed the 32-bit range.
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (w <= 0 || h <= 0 || bitmap.IsEmpty()) return;
  // The temporary never needs to be larger than the image.
  const int32_t tw = static_cast<int32_t>(std::min<int64_t>(w, bitmap.GetWidth()));
  const int32_t th = static_cast<int32_t>(std::min<int64_t>(h, bitmap.GetHeight()));
  TRVBitmap tmp;
  tmp.MemoryThreshold = bitmap.MemoryThreshold;
  if (!tmp.Allocate(tw, th, bitmap.GetPixelFormat())) return;
  // A rectangle starting left of or above the image keeps its placement relative to the target.
  const int32_t cx = std::max(x1, 0), cy = std::max(y1, 0);
  CopyRectTo(bitmap, tmp, cx, cy, 0, 0, tw, th);
  // The fill comes after the pixels are saved, so it cannot affect them. Where the target overlaps
  // the source, the second copy overwrites the fill.
  if (fillSource) bitmap.FillRect(x1, y1, x2, y2, background);
  CopyRectTo(tmp, bitmap, 0, 0, dstX + (cx - x1), dstY + (cy - y1),
             static_cast<int32_t>(std::min<int64_t>(tw, w - (cx - x1))),
             static_cast<int32_t>(std::min<int64_t>(th, h - (cy - y1))));
}

void PlaceBeforeShrink(TRVBitmap& bitmap, int32_t newWidth, int32_t newHeight, double background,
                       uint8_t horzAlign, uint8_t vertAlign) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (newWidth < w && newWidth > 0) {
    const int32_t d = w - newWidth;
    // For example, shrinking width 10 to 6 gives d = 4. Centring moves columns 2 to 7 to the left
    // edge, while the far side moves columns 4 to 9. Near alignment moves nothing, because the
    // shrink itself keeps the left part.
    if (horzAlign == rvAlignCenter)
      MoveRect(bitmap, d / 2, 0, d / 2 + newWidth - 1, h - 1, 0, 0, background, true);
    else if (horzAlign == rvAlignFar)
      MoveRect(bitmap, d, 0, w - 1, h - 1, 0, 0, background, true);
  }
  if (newHeight < h && newHeight > 0) {
    const int32_t d = h - newHeight;
    if (vertAlign == rvAlignCenter)
      MoveRect(bitmap, 0, d / 2, w - 1, d / 2 + newHeight - 1, 0, 0, background, true);
    else if (vertAlign == rvAlignFar)
      MoveRect(bitmap, 0, d, w - 1, h - 1, 0, 0, background, true);
  }
}

void PlaceAfterGrow(TRVBitmap& bitmap, int32_t oldWidth, int32_t oldHeight, double background,
                    uint8_t horzAlign, uint8_t vertAlign) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  if (oldWidth < w) {
    // The new columns are filled first, so everything outside the moved block ends up as
    // background.
    bitmap.FillRect(oldWidth, 0, w - 1, h - 1, background);
    int32_t shift = horzAlign == rvAlignCenter ? (w - oldWidth) / 2
                    : horzAlign == rvAlignFar  ? w - oldWidth
                                               : 0;
    // For example, growing 6 to 10 centred shifts the old block by 2. The fill of its source keeps
    // its old first columns from showing.
    if (shift > 0) MoveRect(bitmap, 0, 0, oldWidth - 1, oldHeight - 1, shift, 0, background, true);
  }
  if (oldHeight < h) {
    bitmap.FillRect(0, oldHeight, w - 1, h - 1, background);
    int32_t shift = vertAlign == rvAlignCenter ? (h - oldHeight) / 2
                    : vertAlign == rvAlignFar  ? h - oldHeight
                                               : 0;
    // The vertical move spans the full new width, so it carries along the block the horizontal
    // step already placed.
    if (shift > 0) MoveRect(bitmap, 0, 0, w - 1, oldHeight - 1, 0, shift, background, true);
  }
}

bool Resize(TRVBitmap& bitmap, int32_t newWidth, int32_t newHeight, double background, int32_t alphaFill,
            uint8_t horzAlign, uint8_t vertAlign) {
  if (newWidth <= 0 || newHeight <= 0) return false;
  const int32_t oldWidth = bitmap.GetWidth(), oldHeight = bitmap.GetHeight();
  TRVBitmap* alpha = bitmap.HasAlphaBitmap() ? bitmap.AlphaBitmap() : nullptr;
  // Shrink placement runs before the size change so that the kept content sits at the top left
  // when columns and rows are cut. Growth placement can only run after the size has grown.
  PlaceBeforeShrink(bitmap, newWidth, newHeight, background, horzAlign, vertAlign);
  if (alpha) PlaceBeforeShrink(*alpha, newWidth, newHeight, alphaFill, horzAlign, vertAlign);
  bitmap.SetWidth(newWidth);
  bitmap.SetHeight(newHeight);
  PlaceAfterGrow(bitmap, oldWidth, oldHeight, background, horzAlign, vertAlign);
  alpha = bitmap.HasAlphaBitmap() ? bitmap.AlphaBitmap() : nullptr;
  if (alpha) PlaceAfterGrow(*alpha, oldWidth, oldHeight, alphaFill, horzAlign, vertAlign);
  return bitmap.GetWidth() == newWidth && bitmap.GetHeight() == newHeight &&
         (!alpha || (alpha->GetWidth() == newWidth && alpha->GetHeight() == newHeight));
}

void TakeImage(TRVBitmap& target, TRVBitmap& image) {
  if (&target == &image) return;
  const bool platform = target.GetLocation() == rvTBitmap;
  // A plain copy is used when only one side lives in a platform bitmap, when the target is itself
  // an alpha channel, or when the image brings its own alpha channel.
  if (platform != (image.GetLocation() == rvTBitmap) || target.IsAlphaChannel() || image.HasAlphaBitmap()) {
    target.AssignImage(image);
    return;
  }
  // Hand the storage over instead of copying it, keeping what belongs to the target (its platform
  // bitmap object among it: the memory goes into that one).
  auto alpha = target.ReplaceAlphaBitmap(nullptr);
  // The target's alpha channel, BWConversion, allocator and row alignment are put aside here and
  // restored after the storage moves, so they survive the hand-over.
  const uint8_t bw = target.BWConversion;
  const int32_t alignment = target.GetRowAlignment();
  const uint8_t allocator = target.Allocator;
  if (platform)
    target.TakeImage(image);
  else
    image.MoveTo(target);
  target.BWConversion = bw;
  target.Allocator = allocator;
  target.SetRowAlignment(alignment);
  target.ReplaceAlphaBitmap(std::move(alpha));
  target.Full = false;
}

void PlaceLike(TRVBitmap& made, TRVBitmap& target) {
  // Only an empty `made` is switched, and only when the target is a platform bitmap.
  if (target.GetLocation() == rvTBitmap && made.IsEmpty()) made.SetLocation(rvTBitmap);
}

}  // namespace rv
