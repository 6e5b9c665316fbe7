// The writers that store 1-bit rows as bytes write the bits past a row's last pixel as 0, whatever
// the picture's memory holds there (a picture filled pixel by pixel leaves them as they were):
// a picture with garbage in those bits is saved byte for byte as the same picture with clean ones.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PageTestTools.h"
#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/bitmaps/icofilt.h"
#include "rastova/codecs/bitmaps/pcxfilter.h"
#include "rastova/codecs/bitmaps/pxmfilter.h"
#include "rastova/codecs/bmp/bmpfilt.h"
#include "rastova/codecs/pages/PageImage.h"
#include "rastova/codecs/pages/pdffilt.h"
#include "rastova/codecs/pages/psfilt.h"
#include "rastova/codecs/png/pngfilt.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/codecs/tga/rvtgafil.h"
#include "rastova/codecs/tiff/tiffilt.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"

namespace rv {
namespace {

// At 29 pixels a 1-bit row needs 4 bytes, and its last byte holds pixels 24 to 28 in its top five
// bits, which leaves three padding bits for the tests to check.
constexpr int32_t kBitsWidth = 29, kBitsHeight = 11;

// The same 1-bit picture over a buffer of zeros or of `garbage` bytes.
void FillBitPicture(TRVBitmap& b, uint8_t garbage) {
  // An ASSERT failing here returns only from this helper, so the test goes on with an unallocated
  // picture and its own checks fail after it.
  ASSERT_TRUE(b.Allocate(kBitsWidth, kBitsHeight, rv1g));
  for (int32_t y = 0; y < kBitsHeight; ++y) {
    uint8_t* row = b.GetScanLine(y);
    // The whole stored row is filled, padding included; the loop below sets only the bits of
    // pixels 0 to 28, so the garbage stays past the last pixel.
    std::memset(row, garbage, static_cast<size_t>(b.GetRowLen()));
    for (int32_t x = 0; x < kBitsWidth; ++x) {
      // Pixels are packed most significant bit first: pixel x sits at bit 7 - x % 8 of byte x / 8,
      // so pixel 9 is mask 0x40 in byte 1.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
      // Every pixel bit is either set or cleared, so the clean and the garbage picture have the
      // same pixels; at y = 0, pixel 0 gives 0 < 2 and is set, and pixel 1 gives 7 % 5 = 2 and is
      // cleared.
      if ((x * 7 + y * 3) % 5 < 2) row[x / 8] |= bit;
      else row[x / 8] &= static_cast<uint8_t>(~bit);
    }
  }
}

// What a writer stores of a picture.
using TBitWriter = std::function<std::vector<uint8_t>(TRVBitmap&)>;

// The failed expectation is recorded, but the bytes are still returned so the comparison in the
// test runs too.
std::vector<uint8_t> WrittenBy(void (*write)(TStream&, TRVBitmap&, TIOParamsVals&, TRVProgressRec&),
                               TRVBitmap& b, TIOParamsVals& params) {
  TMemoryStream s;
  TRVProgressRec progress;
  write(s, b, params, progress);
  EXPECT_FALSE(progress.IsAborting());
  return s.Data();
}

// Each call builds its parameters anew as 1 sample of 1 bit before `set` adjusts them, so the
// clean and the garbage write start from equal settings.
TBitWriter OneBitParams(std::function<std::vector<uint8_t>(TRVBitmap&, TIOParamsVals&)> write,
                        std::function<void(TIOParamsVals&)> set = nullptr) {
  return [write, set](TRVBitmap& b) {
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 1;
    if (set) set(params);
    return write(b, params);
  };
}

// Puts WriteTIFFStream's arguments into the (picture, parameters) order that OneBitParams expects.
std::vector<uint8_t> WrittenAsTiff(TRVBitmap& b, TIOParamsVals& params) {
  TMemoryStream s;
  TRVProgressRec progress;
  WriteTIFFStream(s, false, &b, nullptr, progress, params);
  EXPECT_FALSE(progress.IsAborting());
  return s.Data();
}

// The LZW encoder installed, as the program's start-up does.
class OneBitRows : public test::PageWriterTest {};

TEST_F(OneBitRows, PaddingBitsAreWrittenAsZero) {
  struct Case {
    const char* what;
    TBitWriter write;
  } cases[] = {
      {"PNG", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) {
         TMemoryStream s;
         TRVProgressRec progress;
         WritePNGStream(s, b, p, nullptr, progress);
         return s.Data();
       })},
      {"TIFF, uncompressed", OneBitParams(WrittenAsTiff, [](TIOParamsVals& p) { p.TIFF_Compression = 0; })},
      {"TIFF, LZW", OneBitParams(WrittenAsTiff, [](TIOParamsVals& p) { p.TIFF_Compression = 5; })},
      {"TIFF, PackBits", OneBitParams(WrittenAsTiff, [](TIOParamsVals& p) { p.TIFF_Compression = 8; })},
      {"TIFF, deflate", OneBitParams(WrittenAsTiff, [](TIOParamsVals& p) { p.TIFF_Compression = 9; })},
      {"BMP", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) {
         TMemoryStream s;
         TRVProgressRec progress;
         WriteBMPStream(s, b, p, progress, false);
         return s.Data();
       })},
      {"Targa", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) {
         TMemoryStream s;
         TRVProgressRec progress;
         WriteTGAStream(s, b, p, nullptr, progress);
         return s.Data();
       })},
      {"PCX, uncompressed", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) { return WrittenBy(WritePCXStream, b, p); },
                                         [](TIOParamsVals& p) { p.PCX_Compression = 0; })},
      {"PCX, run-length", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) { return WrittenBy(WritePCXStream, b, p); },
                                       [](TIOParamsVals& p) { p.PCX_Compression = 1; })},
      {"PBM", OneBitParams([](TRVBitmap& b, TIOParamsVals& p) { return WrittenBy(WritePXMStream, b, p); })},
      {"WBMP", [](TRVBitmap& b) {
         // This writer takes no parameters, so it is not wrapped in OneBitParams.
         TMemoryStream s;
         TRVProgressRec progress;
         WriteWBMPStream(s, b, progress);
         return s.Data();
       }},
      {"icon", [](TRVBitmap& b) {
         TIOParamsVals p;
         TMemoryStream s;
         TRVProgressRec progress;
         // A single 1-bit entry whose size matches the picture, so no scaling changes the rows.
         WriteICOStream(s, b, p, {1}, {{kBitsWidth, kBitsHeight}}, progress);
         return s.Data();
       }},
      {"Photoshop", [](TRVBitmap& b) {
         TIOParamsVals p;
         TPSDLayerList none;
         TMemoryStream s;
         TRVProgressRec progress;
         WritePSDStream(s, p, progress, none, b);
         return s.Data();
       }},
      {"PDF and PostScript rows", [](TRVBitmap& b) { return BilevelRows(b); }},
      {"PostScript run-length data", [](TRVBitmap& b) {
         TIOParamsVals p;
         p.PS_Compression = 0;
         TMemoryStream s;
         TRVProgressRec progress;
         PSEncodeImageData(s, b, p, progress);
         return s.Data();
       }},
      {"PDF, LZW", OneBitParams(
                       [](TRVBitmap& b, TIOParamsVals& p) {
                         // The dated span is blanked in place with spaces, which keeps the file's
                         // length and offsets, so two writes made at different moments compare
                         // equal; a file without the key is left unchanged.
                         std::vector<uint8_t> pdf = WrittenBy(WritePDFStream, b, p);
                         // The creation date is the moment of writing.
                         const std::string text(pdf.begin(), pdf.end());
                         const size_t at = text.find("/CreationDate");
                         if (at != std::string::npos)
                           for (size_t i = at; i < pdf.size() && pdf[i] != ')'; ++i) pdf[i] = ' ';
                         return pdf;
                       },
                       [](TIOParamsVals& p) { p.PDF_Compression = 5; })},
  };
  TRVBitmap clean, dirty;
  FillBitPicture(clean, 0x00);
  FillBitPicture(dirty, 0xA5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> expected = c.write(clean);
    // Without this check, a writer that wrote nothing for either picture would pass as equal.
    ASSERT_FALSE(expected.empty());
    // The garbage bytes lie only in the padding, so any difference here means padding bits reached
    // the output.
    EXPECT_EQ(c.write(dirty), expected);
  }
}

// The formats that store a set bit as black complement the rows; their padding is still 0.
TEST_F(OneBitRows, InvertedRowsKeepZeroPadding) {
  TRVBitmap b;
  FillBitPicture(b, 0x00);
  TIOParamsVals p;
  TMemoryStream s;
  TRVProgressRec progress;
  WritePXMStream(s, b, p, progress);
  const std::vector<uint8_t> pbm = s.Data();
  // (29 + 7) / 8 = 4 bytes per stored row.
  const size_t rowBytes = (kBitsWidth + 7) / 8;
  // Requires a header before the rows; this also keeps the subtraction below from wrapping.
  ASSERT_GT(pbm.size(), rowBytes * kBitsHeight);
  // The rows are taken to be the last 4 × 11 = 44 bytes of the file.
  const size_t data = pbm.size() - rowBytes * kBitsHeight;
  // The last byte of row y sits at data + 4(y + 1) - 1, for example data + 3 for row 0, and mask
  // 0x07 picks its three padding bits.
  for (int32_t y = 0; y < kBitsHeight; ++y)
    EXPECT_EQ(pbm[data + rowBytes * (y + 1) - 1] & 0x07, 0) << "row " << y;
}

}  // namespace
}  // namespace rv
