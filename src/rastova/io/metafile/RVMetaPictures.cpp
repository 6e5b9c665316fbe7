// Pictures of metafile playback: bitmaps read from records and drawn with the common ternary
// raster operations, and the transfers that use only the brush and the destination.
#include <uemf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDibTransfer.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetaDib.h"

namespace rv {

namespace {

// A 1-bit uncompressed bitmap: rows of bits, each padded to 4 bytes.
TRVMetaDib DecodeBits1(const TRVMetaRecord& info, const TRVMetaRecord& bits, int32_t width, int32_t height,
                       bool bitValues) {
  const uint32_t headerSize = info.U32(0);
  const int64_t rows = std::abs(int64_t(height));
  const int64_t rowLength = (int64_t(width) + 31) / 32 * 4;
  // The table: the entries in use, or two; the first two give the colours.
  const uint32_t used = info.U32(32);
  if (used > 256) return {};
  const uint64_t entries = used == 0 ? 2 : used;
  TRVMetaRecord source = bits;
  if (!bits.Size()) {
    const uint64_t at = uint64_t(headerSize) + entries * 4;
    source = info.Has(at, 0) ? info.Sub(at, info.Size() - at) : TRVMetaRecord(nullptr, 0);
  }
  if (!source.HasArray(0, uint64_t(rows), uint64_t(rowLength))) return {};
  TRVMetaDib out;
  out.BottomUp = height > 0;
  out.Image = QImage(width, int(rows), QImage::Format_Indexed8);
  if (out.Image.isNull()) return {};
  QList<QRgb> table{qRgb(0, 0, 0), qRgb(255, 255, 255)};
  if (!bitValues) {
    for (uint64_t i = 0; i < std::min<uint64_t>(entries, 2); ++i) {
      const uint64_t at = uint64_t(headerSize) + 4 * i;
      if (info.Has(at, 4)) table[qsizetype(i)] = qRgb(info.U8(at + 2), info.U8(at + 1), info.U8(at));
    }
  }
  out.Image.setColorTable(table);
  for (int64_t y = 0; y < rows; ++y) {
    const uint8_t* s = source.Data() + rowLength * y;
    uchar* d = out.Image.scanLine(int(out.BottomUp ? rows - 1 - y : y));
    for (int32_t x = 0; x < width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
  }
  if (!bitValues) out.Image = out.Image.convertToFormat(QImage::Format_RGB32);
  return out;
}

// A bitmap of 8 bits or fewer whose header counts no colours has the table of all its depth's
// colours; some writers keep the table to what the pixels can use (never more entries than
// pixels) and write fewer. When the full table does not fit, a copy of the block whose header
// counts the entries it holds (with the rows in `bits`: up to the block's end; else: up to the
// rows, which end the block); empty when the block stands as it is. The header's sizes are
// those DecodeMetaDib admits.
std::vector<uint8_t> WithHeldTable(const TRVMetaRecord& info, const TRVMetaRecord& bits) {
  const uint64_t headerSize = info.U32(0), size = info.Size();
  const uint16_t bitCount = info.U16(14);
  const uint32_t compression = info.U32(16);
  if (info.U32(32) != 0 || bitCount == 0 || bitCount > 8 || compression > BI_RLE4 || headerSize > size)
    return {};
  uint64_t rowBytes = 0;
  if (!bits.Size()) {
    // Rows of run-length codes say their length in the header.
    const int64_t width = info.I32(4), rows = std::abs(int64_t(info.I32(8)));
    rowBytes = compression == BI_RGB ? uint64_t((width * bitCount + 31) / 32 * 4 * rows) : info.U32(20);
    if (rowBytes == 0 || rowBytes > size - headerSize) return {};
  }
  const uint64_t tableBytes = size - headerSize - rowBytes;
  const uint64_t held = tableBytes / 4;
  if (held == 0 || held >= (uint64_t(1) << bitCount)) return {};
  std::vector<uint8_t> copy(info.Data(), info.Data() + size);
  const uint32_t count = uint32_t(held);
  std::memcpy(copy.data() + 32, &count, 4);
  return copy;
}

}  // namespace

TRVMetaDib DecodeMetaDib(const TRVMetaRecord& info, const TRVMetaRecord& bits, bool bitValues) {
  if (!info.Has(0, 40) || info.U32(0) < 40) return {};
  const int32_t width = info.I32(4), height = info.I32(8);
  const uint16_t bitCount = info.U16(14);
  const uint32_t compression = info.U32(16);
  if (width <= 0 || height == 0 || height == INT32_MIN) return {};
  if (int64_t(width) * std::abs(int64_t(height)) > kMaxDibPixels) return {};
  const std::vector<uint8_t> held = WithHeldTable(info, bits);
  if (!held.empty()) return DecodeMetaDib(TRVMetaRecord(held.data(), held.size()), bits, bitValues);
  if (bitCount == 1 && compression == BI_RGB) return DecodeBits1(info, bits, width, height, bitValues);
  // The decoded rows (blue, green, red bytes) copied as they are, then turned into 32-bit pixels
  // by Qt's own conversion, which is many times faster than a loop over the pixels here.
  QImage rows;
  {
    TRVBitmap decoded;
    if (PackedDIBToBitmap(info.Data(), info.Size(), decoded, bits.Size() ? bits.Data() : nullptr,
                          bits.Size()) == 0)
      return {};
    if (decoded.GetPixelFormat() != rv24RGB) return {};
    const int32_t w = decoded.GetWidth(), h = decoded.GetHeight();
    rows = QImage(w, h, QImage::Format_BGR888);
    if (rows.isNull()) return {};
    for (int32_t y = 0; y < h; ++y) std::memcpy(rows.scanLine(y), decoded.GetScanLine(y), size_t(w) * 3);
  }
  TRVMetaDib out;
  out.BottomUp = height > 0;
  out.Image = rows.convertToFormat(QImage::Format_RGB32);
  if (out.Image.isNull()) return {};
  return out;
}

namespace {

// Whether a ternary raster operation reads the source: its result differs for source 0 and 1.
bool UsesSource(uint32_t rop) { return (((rop >> 2) ^ rop) & 0x00330000) != 0; }

// The composition of the source-using operations drawn; others draw the source as it is.
QPainter::CompositionMode SourceMode(uint32_t rop) {
  switch (rop) {
    case U_SRCPAINT:
      return QPainter::RasterOp_SourceOrDestination;
    case U_SRCAND:
      return QPainter::RasterOp_SourceAndDestination;
    case U_SRCINVERT:
      return QPainter::RasterOp_SourceXorDestination;
    case U_SRCERASE:
      return QPainter::RasterOp_SourceAndNotDestination;
    case U_NOTSRCCOPY:
      return QPainter::RasterOp_NotSource;
    case U_NOTSRCERASE:
      return QPainter::RasterOp_NotSourceAndNotDestination;
    case U_MERGEPAINT:
      return QPainter::RasterOp_NotSourceOrDestination;
    default:
      return QPainter::CompositionMode_SourceOver;
  }
}

}  // namespace

int64_t TRVMetaDC::PictureWeight(const QRectF& part, bool smooth) const {
  // The engine draws a source of fewer than kSmallPictureSide pixels on a side through its general
  // path (one of a single pixel it fills with the pixel's colour).
  const double least = std::min(part.width(), part.height());
  if (least < kSmallPictureSide && part.width() * part.height() > 1) return kTinyPictureWeight;
  return smooth || painter_.opacity() < 1 ? kBlendedPictureWeight : kPictureWeight;
}

void TRVMetaDC::StretchImage(const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop) {
  rop &= 0x00FFFFFF;  // without the no-mirror flag
  if (!UsesSource(rop)) {
    PatBlt(dest, rop);
    return;
  }
  if (image.isNull() || src.width() == 0 || src.height() == 0 || dest.width() == 0 || dest.height() == 0)
    return;
  // Image pixels to logical units: src onto dest (a negative size mirrors).
  const double sx = dest.width() / src.width(), sy = dest.height() / src.height();
  const QTransform m(sx, 0, 0, sy, dest.x() - src.x() * sx, dest.y() - src.y() * sy);
  const QRectF part = src.normalized().intersected(QRectF(image.rect()));
  const QTransform full = m * Transform();
  const bool smooth = state_.StretchMode == U_HALFTONE;
  if (part.isEmpty() || !BeginDraw(full, part, 1, kClipPieceImageWork) ||
      !ChargeBox(full.mapRect(part), PictureWeight(part, smooth)))
    return;
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  painter_.setCompositionMode(SourceMode(rop));
  painter_.Pixels().drawImage(part, image, part);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void TRVMetaDC::PatBlt(const QRectF& dest, uint32_t rop) {
  rop &= 0x00FFFFFF;
  TRVMetaBrush brush = state_.Brush;
  uint32_t mode = U_R2_COPYPEN;
  switch (rop) {
    case U_PATCOPY:
      break;
    case U_PATINVERT:
      mode = U_R2_XORPEN;
      break;
    case U_DSTINVERT:
      mode = U_R2_NOT;
      break;
    case U_BLACKNESS:
      mode = U_R2_BLACK;
      break;
    case U_WHITENESS:
      mode = U_R2_WHITE;
      break;
    case U_NOOP:
      return;
    default:  // other pattern operations: the pattern as it is
      break;
  }
  if (mode != U_R2_COPYPEN && mode != U_R2_XORPEN) brush = TRVMetaBrush{};
  QPainterPath path;
  path.addRect(dest.normalized());
  const QTransform t = Transform();
  if (!BeginDraw(t, path.controlPointRect(), 1)) return;
  const uint32_t rop2 = state_.Rop2;
  state_.Rop2 = mode;
  FillWithBrush(path, brush, t);
  state_.Rop2 = rop2;
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace rv

namespace rv {

namespace {
thread_local testing::DecodedPictures* tDecoded = nullptr;
thread_local testing::PricingSteps* tPricingSteps = nullptr;
}  // namespace

testing::PricingSteps::PricingSteps() : previous_(tPricingSteps) { tPricingSteps = this; }
testing::PricingSteps::~PricingSteps() { tPricingSteps = previous_; }

void TRVMetaDC::Stepped(int64_t steps) const {
  if (pricing_ && tPricingSteps) tPricingSteps->Steps += steps;
}

testing::DecodedPictures::DecodedPictures() : previous_(tDecoded) { tDecoded = this; }
testing::DecodedPictures::~DecodedPictures() { tDecoded = previous_; }

TRVMetaDib DecodeMetaDib(TRVMetaDC& dc, const TRVMetaRecord& info, const TRVMetaRecord& bits,
                         bool bitValues) {
  if (!info.Has(0, 40)) return {};
  const int64_t pixels = int64_t(info.I32(4)) * std::abs(int64_t(info.I32(8)));
  // Run-length coded rows may stand for many pixels a byte, but not without bound: at most
  // 256 a byte of the bitmap, beyond a first million.
  const int64_t bytes = int64_t(info.Size()) + int64_t(bits.Size());
  if (pixels <= 0 || pixels > kMaxDibPixels || pixels > (int64_t(1) << 20) + 256 * bytes) return {};
  // Each pixel decoded costs what its coding asks of the reader and the conversion after it.
  const uint16_t bitCount = info.U16(14);
  const uint32_t compression = info.U32(16);
  const TMetaPrice& price = compression == BI_RLE8 || compression == BI_RLE4 ? kRleDibPixelWork
                            : bitCount == 1                                  ? kBitsDibPixelWork
                            : bitCount <= 8                                  ? kIndexedDibPixelWork
                                                                             : kColourDibPixelWork;
  const int64_t weight = price;
  // And a bitmap whose rows take blocks the allocator gets from the system the memory it touches
  // afresh, some ten bytes a pixel: as soon as its picture of 32 bits a pixel takes one.
  const int64_t fresh = pixels * 4 >= kFreshBlockBytes ? kDibBytesPerPixel * kFreshByteWork : 0;
  // The bytes of its rows pay for its decoding: given apart (EMF), or packed after its header and
  // colour table (WMF).
  const int64_t rows = bits.Size() > 0 ? int64_t(bits.Size())
                                       : std::max<int64_t>(int64_t(info.Size()) - int64_t(info.U32(0)), 0);
  if (!dc.SpendDibPixels(pixels, weight + fresh, rows)) return {};
  if (tDecoded) tDecoded->Starts.insert(tDecoded->Starts.end(), {info.Data(), bits.Data()});
  TRVMetaDib dib = DecodeMetaDib(info, bits, bitValues);
  // The test-only limit counts the pixels that came out, and the fresh memory by the block their
  // picture took.
  const int64_t made = int64_t(dib.Image.width()) * dib.Image.height();
  const bool took = int64_t(dib.Image.sizeInBytes()) >= kFreshBlockBytes;
  TRVMetaDC::Done(made * (price.Value + (took ? kDibBytesPerPixel * kFreshByteWork.Value : 0)),
                  "a bitmap decoded");
  return dib;
}

void StretchDibits(TRVMetaDC& dc, const TRVMetaRecord& info, const TRVMetaRecord& bits, const QRectF& dest,
                   const QRectF& src, uint32_t rop) {
  if (!UsesSource(rop & 0x00FFFFFF)) {
    dc.PatBlt(dest, rop);
    return;
  }
  if (!dc.Visible(dest)) return;
  const TRVMetaDib dib = DecodeMetaDib(dc, info, bits, false);
  if (dib.Image.isNull()) return;
  QRectF s = src;
  if (dib.BottomUp) s.moveTop(dib.Image.height() - src.y() - src.height());
  dc.StretchImage(dest, dib.Image, s, rop);
}

void BltDib(TRVMetaDC& dc, const TRVMetaRecord& info, const TRVMetaRecord& bits, const QRectF& dest,
            const QRectF& src, uint32_t rop) {
  if (!UsesSource(rop & 0x00FFFFFF)) {
    dc.PatBlt(dest, rop);
    return;
  }
  if (!dc.Visible(dest)) return;
  const TRVMetaDib dib = DecodeMetaDib(dc, info, bits, false);
  if (!dib.Image.isNull()) dc.StretchImage(dest, dib.Image, src, rop);
}

void DibitsToDevice(TRVMetaDC& dc, const TRVMetaRecord& info, const TRVMetaRecord& bits, const QPointF& dest,
                    const QRectF& src, uint32_t startScan, uint32_t scanCount) {
  // Whole numbers of 32 bits at most, in 64-bit arithmetic.
  const int64_t sx = int64_t(src.x()), sy = int64_t(src.y()), sw = int64_t(src.width()),
                sh = int64_t(src.height());
  if (!info.Has(0, 40) || sw <= 0 || sh <= 0) return;
  const int32_t height = info.I32(8);
  const int64_t rows = std::abs(int64_t(height));
  if (scanCount == 0 || startScan >= rows) return;
  const int64_t count = std::min<int64_t>(scanCount, rows - startScan);
  if (!dc.Visible(QRectF(dest, QSizeF(double(sw), double(sh))))) return;
  // The scan lines given make a bitmap of their own height.
  std::vector<uint8_t> header(info.Data(), info.Data() + info.Size());
  const int32_t chunkHeight = static_cast<int32_t>(height > 0 ? count : -count);
  std::memcpy(header.data() + 8, &chunkHeight, 4);
  const TRVMetaDib chunk = DecodeMetaDib(dc, TRVMetaRecord(header.data(), header.size()), bits, false);
  if (chunk.Image.isNull()) return;
  // Top-down rows of the whole bitmap: those of the chunk, and those of the source rectangle;
  // the part of the source rectangle the chunk holds.
  const int64_t first = chunk.BottomUp ? rows - startScan - count : startScan;
  const int64_t top = chunk.BottomUp ? rows - sy - sh : sy;
  const int64_t x0 = std::max<int64_t>(sx, 0), x1 = std::min<int64_t>(sx + sw, chunk.Image.width());
  const int64_t y0 = std::max(top, first), y1 = std::min(top + sh, first + count);
  if (x0 >= x1 || y0 >= y1) return;
  const QRectF target(dest.x() + double(x0 - sx), dest.y() + double(y0 - top), double(x1 - x0),
                      double(y1 - y0));
  dc.StretchImage(target, chunk.Image,
                  QRectF(double(x0), double(y0 - first), double(x1 - x0), double(y1 - y0)), U_SRCCOPY);
}

}  // namespace rv
