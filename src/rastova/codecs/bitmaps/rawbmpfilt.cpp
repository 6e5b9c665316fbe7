#include "rastova/codecs/bitmaps/rawbmpfilt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/Round.h"
#include "rastova/codecs/CodecUtils.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

using namespace codecs;

namespace {

// Reads up to n bytes at the position into a zeroed buffer, then restores the position.
void Peek(TStream& stream, uint8_t* buffer, int64_t n) {
  const int64_t start = stream.GetPosition();
  std::memset(buffer, 0, size_t(n));
  stream.Read(buffer, n);
  stream.SetPosition(start);
}

enum class TSampleKind { Byte, Word, Float };

TSampleKind KindOf(TRVPixelFormat f) {
  if (f == rv16g || f == rv48RGB) return TSampleKind::Word;
  if (f == rv32f) return TSampleKind::Float;
  return TSampleKind::Byte;
}

bool IsDecimalDigitA(int c) { return c >= '0' && c <= '9'; }
bool IsUpperHexDigitA(int c) { return IsDecimalDigitA(c) || (c >= 'A' && c <= 'F'); }

// Skips bytes up to the first digit, which is returned (-1 at the end of the data).
int SkipToDecimalDigit(TStream& s) {
  int c;
  while ((c = StreamByte(s)) >= 0 && !IsDecimalDigitA(c)) {
  }
  return c;
}
int SkipToHexDigit(TStream& s) {
  int c;
  while ((c = StreamByte(s)) >= 0 && !IsUpperHexDigitA(c)) {
  }
  return c;
}

// A run of at most 34 digits starting with `first`; the byte after it is consumed. Float samples
// take a decimal point into the run.
std::string ReadDecimalDigits(TStream& s, int first, bool withPoint) {
  std::string run(1, static_cast<char>(first));
  int c;
  while (run.size() < 34 && (c = StreamByte(s)) >= 0 && (IsDecimalDigitA(c) || (withPoint && c == '.')))
    run.push_back(static_cast<char>(c));
  return run;
}
std::string ReadHexDigits(TStream& s, int first) {
  std::string run(1, static_cast<char>(first));
  int c;
  while (run.size() < 34 && (c = StreamByte(s)) >= 0 && IsUpperHexDigitA(c)) run.push_back(static_cast<char>(c));
  return run;
}

uint64_t HexTextToInt(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) {
    v = std::min<uint64_t>(v * 16 + uint64_t(IsDecimalDigitA(c) ? c - '0' : c - 'A' + 10), UINT32_MAX);
  }
  return v;
}

uint64_t DecimalTextToInt(const std::string& text) {
  uint64_t v = 0;
  for (char c : text) v = std::min<uint64_t>(v * 10 + uint64_t(c - '0'), UINT32_MAX);
  return v;
}

// Stores one value at sample `index` of `dest`, clamped to the sample's range.
void StoreValue(uint8_t* dest, int64_t index, TSampleKind kind, uint64_t value) {
  if (kind == TSampleKind::Byte)
    dest[index] = static_cast<uint8_t>(std::min<uint64_t>(value, 255));
  else
    reinterpret_cast<uint16_t*>(dest)[index] = static_cast<uint16_t>(std::min<uint64_t>(value, 65535));
}

// False when the data end before the value.
bool StoreRawDecimalValue(TStream& s, uint8_t* dest, int64_t index, TSampleKind kind) {
  const int first = SkipToDecimalDigit(s);
  if (first < 0) return false;
  const std::string run = ReadDecimalDigits(s, first, kind == TSampleKind::Float);
  if (kind == TSampleKind::Float)
    reinterpret_cast<float*>(dest)[index] = std::strtof(run.c_str(), nullptr);
  else
    StoreValue(dest, index, kind, DecimalTextToInt(run));
  return true;
}

bool StoreRawHexValue(TStream& s, uint8_t* dest, int64_t index, TSampleKind kind) {
  if (kind == TSampleKind::Float) throw common::Exception("Format unsupported");
  const int first = SkipToHexDigit(s);
  if (first < 0) return false;
  StoreValue(dest, index, kind, HexTextToInt(ReadHexDigits(s, first)));
  return true;
}

// `count` samples (text) or `bytes` bytes (binary) into `dest`; false when the data end before
// them all: the picture is cut short.
bool ReadRawValues(TStream& s, uint8_t* dest, int64_t count, int64_t bytes, TSampleKind kind,
                   uint8_t format) {
  if (format == 0) return s.Read(dest, bytes) == bytes;
  for (int64_t i = 0; i < count; ++i) {
    if (!(format == 1 ? StoreRawDecimalValue(s, dest, i, kind) : StoreRawHexValue(s, dest, i, kind)))
      return false;
  }
  return true;
}

// Reports a percentage when an event is assigned and it differs from the last one.
void ReportRawProgress(TRVProgressRec& progress, int32_t percent) {
  if (!progress.HasEvent() || percent == progress.Extra) return;
  progress.Extra = percent;
  progress.Report(percent);
}

// Samples of one row of the buffer in the text codings: the channels of every pixel, or the
// bytes of a packed 1-bit row.
int64_t TextSamplesOfRow(TRVBitmap& b) {
  return b.GetPixelFormat() == rv1g ? (int64_t(b.GetWidth()) + 7) / 8 : int64_t(b.GetWidth()) * b.GetChannelCount();
}

// Each reader of rows or planes reports to the picture's record the rows whose every sample came
// from the data, and the data running dry when they end before the picture does.
void ReadRawRows(TStream& s, TRVBitmap& b, TIOParamsVals& params, int64_t storedRow, TPageRows& page,
                 TRVProgressRec& progress) {
  const TSampleKind kind = KindOf(b.GetPixelFormat());
  const int64_t rowLen = b.GetRowLen();
  const int64_t usedBytes = (int64_t(b.GetWidth()) * b.GetBitCount() + 7) / 8;
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    const int64_t bytes = std::min<int64_t>(std::min(rowLen, usedBytes), storedRow);
    if (!ReadRawValues(s, b.GetScanLine(y), TextSamplesOfRow(b), bytes, kind, params.RAWBMP_DataFormat)) {
      page.RanDry();
      return;
    }
    page.GiveRows(y, 1);
    if (storedRow > bytes && params.RAWBMP_DataFormat == 0) s.Seek(storedRow - bytes, soCurrent);
    ReportRawProgress(progress, common::TruncInt(y * progress.per1));
  }
}

// One plane of 8 or 16-bit samples into channel `channel` of every pixel; false when the data end
// before it. The rows of the last plane are the picture's rows whole.
bool ReadRawPlane(TStream& s, TRVBitmap& b, TIOParamsVals& params, int32_t channel, int32_t channels,
                  bool wide, TPageRows& page) {
  const int32_t w = b.GetWidth();
  const int64_t planeRow = AlignedRowLength64(w, wide ? 16 : 8, params.RAWBMP_RowAlign);
  std::vector<uint8_t> scratch(size_t(std::max<int64_t>(planeRow, int64_t(w) * (wide ? 2 : 1))) + 8, 0);
  for (int32_t y = 0; y < b.GetHeight(); ++y) {
    // The samples of the row, then its padding, which the data may lack at their end.
    const int64_t sampleBytes = std::min<int64_t>(planeRow, int64_t(w) * (wide ? 2 : 1));
    const bool whole = ReadRawValues(s, scratch.data(), w, sampleBytes,
                                     wide ? TSampleKind::Word : TSampleKind::Byte, params.RAWBMP_DataFormat);
    if (whole && planeRow > sampleBytes && params.RAWBMP_DataFormat == 0)
      s.Seek(planeRow - sampleBytes, soCurrent);
    uint8_t* row = b.GetScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (wide)
        reinterpret_cast<uint16_t*>(row)[int64_t(x) * channels + channel] = reinterpret_cast<uint16_t*>(scratch.data())[x];
      else
        row[int64_t(x) * channels + channel] = scratch[size_t(x)];
    }
    if (!whole) {
      page.RanDry();
      return false;
    }
    if (channel == channels - 1) page.GiveRows(y, 1);
  }
  return true;
}

void ReadRawPlanes8(TStream& s, TRVBitmap& b, TIOParamsVals& params, int32_t channels, TPageRows& page,
                    TRVProgressRec& progress) {
  for (int32_t c = 0; c < channels; ++c) {
    ReportRawProgress(progress, c * 100 / channels);
    if (!ReadRawPlane(s, b, params, c, channels, false, page)) return;
  }
  ReportRawProgress(progress, 100);
}

void ReadRawPlanes16(TStream& s, TRVBitmap& b, TIOParamsVals& params, TPageRows& page, TRVProgressRec& progress) {
  for (int32_t c = 0; c < 3; ++c) {
    ReportRawProgress(progress, c * 100 / 3);
    if (!ReadRawPlane(s, b, params, c, 3, true, page)) return;
  }
  ReportRawProgress(progress, 100);
}

void SwapRowsRedBlue(TRVBitmap& b) {
  for (int32_t y = 0; y < b.GetHeight(); ++y) SwapRedBlue(b.GetScanLine(y), b.GetWidth());
}
void SwapRowsRedBlue48(TRVBitmap& b) {
  for (int32_t y = 0; y < b.GetHeight(); ++y) SwapRedBlue48(b.GetScanLine(y), b.GetWidth());
}

}  // namespace

bool IsEMFStream(TStream& stream) {
  uint8_t b[108];
  Peek(stream, b, 108);
  return GetLE32(b) == 1 && GetLE32(b + 40) == 0x464D4520;
}

bool IsWMFStream(TStream& stream) {
  const int64_t start = stream.GetPosition();
  uint8_t b[22];
  Peek(stream, b, 20);
  if (GetLE32(b) == 0x9AC6CDD7) stream.SetPosition(start + 22);
  uint8_t h[18];
  Peek(stream, h, 18);
  stream.SetPosition(start);
  return GetLE16(h) == 1 && GetLE16(h + 2) == 9 && GetLE16(h + 16) == 0;
}

void ReadRawBitmapStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  // The picture is the caller's, of the size it gave: the size policy holds it as any other.
  if (!progress.AdmitPicture(bitmap.GetWidth(), bitmap.GetHeight())) return;
  TRVBufferedReadStream s(stream, 8192, true);
  const int32_t h = bitmap.GetHeight();
  progress.per1 = h > 0 ? 100.0 / h : 0;
  progress.Extra = -1;
  if (params.RAWBMP_HeaderSize > 0) s.Seek(params.RAWBMP_HeaderSize, soCurrent);
  const int64_t storedRow = AlignedRowLength64(bitmap.GetWidth(), bitmap.GetBitCount(), params.RAWBMP_RowAlign);
  const bool planar = params.RAWBMP_Planar == 1;
  // The picture's one verdict: it loads only when every sample came from the data; a stream that
  // ends before them is cut short.
  TPageRows page(progress, bitmap.GetWidth(), h);
  switch (bitmap.GetPixelFormat()) {
    case rv1g:
    case rv8p:
    case rv8g:
    case rv16g:
    case rv32f:
      ReadRawRows(s, bitmap, params, storedRow, page, progress);
      break;
    case rv24RGB:
      planar ? ReadRawPlanes8(s, bitmap, params, 3, page, progress)
             : ReadRawRows(s, bitmap, params, storedRow, page, progress);
      if (params.RAWBMP_ChannelOrder != 1) SwapRowsRedBlue(bitmap);
      break;
    case rvCMYK:
      planar ? ReadRawPlanes8(s, bitmap, params, 4, page, progress)
             : ReadRawRows(s, bitmap, params, storedRow, page, progress);
      break;
    case rv48RGB:
      planar ? ReadRawPlanes16(s, bitmap, params, page, progress)
             : ReadRawRows(s, bitmap, params, storedRow, page, progress);
      if (params.RAWBMP_ChannelOrder != 1) SwapRowsRedBlue48(bitmap);
      break;
    default:
      // No bitmap to read into, or a format whose samples this reader has no layout for: no rows
      // are given, and the read fails rather than leave the bitmap as it was given.
      break;
  }
  page.Decide();
}

}  // namespace rv
