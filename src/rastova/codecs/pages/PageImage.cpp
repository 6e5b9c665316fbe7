/*
 * Prepares bitmaps as page images: it uses a bilevel or 24-bit RGB bitmap as is or makes an RGB
 * copy, writes JPEG with the colour space capped during the write, packs bilevel rows into bytes,
 * and fax-codes rows as G3 or G4.
 */
#include "rastova/codecs/pages/PageImage.h"

#include <algorithm>

#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/jpeg/jpegfilt.h"
#include "rastova/codecs/tiff/tifccitt.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"

namespace rv {

// Returns null for an empty size, else the bitmap itself or a copy owned by `copy`.
TRVBitmap* PageImage(TRVBitmap& bitmap, std::unique_ptr<TRVBitmap>& copy) {
  if (bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0) return nullptr;
  const TRVPixelFormat f = bitmap.GetPixelFormat();
  if (f == rv1g || f == rv24RGB) return &bitmap;
  copy = codecs::ConvertedCopy(bitmap, rv24RGB);
  return copy.get();
}

void WritePageJpeg(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  const uint8_t colorSpace = params.JPEG_ColorSpace;
  // A colour space above 2 is written as 2, and the caller's value is restored on both the normal
  // and the exception path.
  if (colorSpace > 2) params.JPEG_ColorSpace = 2;
  try {
    WriteJpegStream(stream, bitmap, params, progress);
  } catch (...) {
    params.JPEG_ColorSpace = colorSpace;
    throw;
  }
  params.JPEG_ColorSpace = colorSpace;
}

std::vector<uint8_t> BilevelRows(TRVBitmap& bitmap) {
  const int32_t h = bitmap.GetHeight();
  // Rows round up to whole bytes: width 10 gives 2.
  const int64_t rowBytes = (int64_t(bitmap.GetWidth()) + 7) / 8;
  std::vector<uint8_t> rows(static_cast<size_t>(rowBytes * h));
  for (int32_t y = 0; y < h; ++y)
    codecs::CopyBitRow(rows.data() + y * rowBytes, bitmap.GetScanLine(y), bitmap.GetWidth());
  return rows;
}

bool FaxCodeRows(TRVBitmap& bitmap, bool group4, TMemoryStream& coded) {
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  bool error = false;
  std::vector<uint8_t> reference;
  int32_t pendingCount = 0;
  uint8_t pendingByte = 0;
  auto row = [&](const uint8_t* r) {
    if (group4)
      FaxEncodeG4Row(r, w, coded, 1, error, reference, pendingCount, pendingByte);
    else
      FaxEncodeG3Row(r, w, coded, 1, error, reference, pendingCount, pendingByte);
  };
  for (int32_t y = 0; y < h; ++y) row(bitmap.GetScanLine(y));
  // A last call with a null row follows the picture's rows.
  row(nullptr);
  return !error && coded.GetSize() > 0;
}

}  // namespace rv
