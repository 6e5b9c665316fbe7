/*
 * Forwards the I/O front end's uniform codec calls to each codec's own test, read and write
 * routines, reordering arguments and passing the fixed flags each routine takes. Every kHave flag
 * is set to true here, so each registry row gated on one of them is built.
 * RegisterCodecStartupSteps adds the JPEG 2000 start-up and shutdown pair to the library's
 * start-up; no other codec gets a step from this file.
 */
#include "rastova/io/formats/RVCodecBindings.h"

#include <algorithm>
#include <climits>

#include "rastova/core/RVProgressRec.h"
#include "rastova/codecs/bmp/bmpfilt.h"
#include "rastova/codecs/jpeg/jpegfilt.h"
#include "rastova/codecs/pages/pdffilt.h"
#include "rastova/codecs/pages/psfilt.h"
#include "rastova/codecs/png/pngfilt.h"
#include "rastova/codecs/dicom/rvdicom.h"
#include "rastova/codecs/j2000/rvj2000.h"
#include "rastova/codecs/raw/rvraw.h"
#include "rastova/codecs/hdp/rvwic.h"
#include "rastova/codecs/tiff/tiffilt.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"

namespace rv {

// Each flag becomes the built field of its format's row in the registry's built-in table; a false
// value would drop that row, and with it recognition of the format's extensions and content.
const bool kHavePngCodec = true;
const bool kHaveBmpCodec = true;
const bool kHaveJpegCodec = true;
const bool kHaveTiffCodec = true;
const bool kHaveJ2000Codec = true;
const bool kHaveDicomCodec = true;
const bool kHaveRawCodec = true;
// libjxr is linked in, so HD Photo is always available (IsWICAvailable).
const bool kHaveHDPCodec = true;
const bool kHavePsCodec = true;
const bool kHavePdfCodec = true;

bool CodecIsPNGStream(TStream& stream) { return IsPNGStream(stream); }

void CodecReadPNG(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                  TRVProgressRec& progress) {
  ReadPNGStream(stream, bitmap, params, paramsOnly, progress);
}

void CodecWritePNG(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVMask* alpha,
                   TRVProgressRec& progress) {
  WritePNGStream(stream, bitmap, params, alpha, progress);
}

void CodecReadBMP(TStream& stream, TRVBitmap& bitmap, int64_t length, TIOParamsVals& params, bool paramsOnly,
                  std::unique_ptr<TRVMask>& alpha, bool ignoreAlpha, TRVProgressRec& progress) {
  // A length the reader cannot take as a 32-bit number is left for it to find out.
  const int32_t block = length > 0 && length <= INT32_MAX ? static_cast<int32_t>(length) : 0;
  // The fixed false argument is the same on every call through this wrapper. Example: a length of
  // 5,000,000,000 exceeds INT32_MAX and reaches the reader as 0, as does any length of 0 or below.
  ReadBMPStream(stream, bitmap, block, params, progress, paramsOnly, false, alpha, ignoreAlpha);
}
void CodecWriteBMP(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool saveAlpha,
                   TRVProgressRec& progress) {
  WriteBMPStream(stream, bitmap, params, progress, saveAlpha);
}

int64_t CodecFindJpegSOI(TStream& stream, bool scan) { return FindJpegSOI(stream, scan); }
void CodecReadJpeg(TStream& stream, TRVBitmap& bitmap, bool nativeFormat, bool paramsOnly,
                   TIOParamsVals& params, TRVProgressRec& progress) {
  // Only nativeFormat, paramsOnly, progress and params vary with the caller; the nullptr stream
  // argument, the -1 and the literal flags are identical on every call.
  ReadJpegStream(stream, nullptr, bitmap, nativeFormat, -1, true, true, false, true, false, paramsOnly,
                 progress, params);
}
void CodecWriteJpeg(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  WriteJpegStream(stream, bitmap, params, progress);
}

// A TIFF that the camera raw test also accepts is refused here, so detection leaves it to the
// camera raw test that FindStreamFormat runs last.
bool CodecIsPlainTIFFStream(TStream& stream) { return IsTIFFStream(stream) && !IsCameraRawTIFFStream(stream); }
bool CodecIsHDPStream(TStream& stream) { return IsHDPStream(stream); }

int32_t CodecReadTIFF(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                      bool absoluteOffsets, std::unique_ptr<TRVMask>& alpha, TRVProgressRec& progress) {
  // Starts at 0 and is returned as ReadTIFFStream leaves it, so a read that sets no count yields
  // 0.
  int32_t pages = 0;
  // The reader's flag is the inverse of absoluteOffsets, since it asks whether offsets count from
  // the stream's position.
  ReadTIFFStream(bitmap, stream, pages, false, false, !absoluteOffsets, alpha, paramsOnly, progress, params);
  return pages;
}

int32_t CodecWriteTIFF(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVMask* alpha,
                       TRVProgressRec& progress) {
  // The codec's result is returned unchanged.
  return WriteTIFFStream(stream, false, &bitmap, alpha, progress, params);
}

bool CodecIsJP2Stream(TStream& stream) { return IsJP2Stream(stream); }
bool CodecIsJ2KStream(TStream& stream) { return IsJ2KStream(stream); }
void CodecReadJ2000(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                    TRVProgressRec& progress) {
  ReadJ2000Stream(stream, bitmap, params, progress, paramsOnly);
}
void CodecWriteJ2000(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, int32_t format,
                     TRVProgressRec& progress) {
  WriteJ2000Stream(stream, bitmap, params, progress, format);
}

bool CodecIsDICOMStream(TStream& stream) { return IsDICOMStream(stream); }
void CodecReadDICOM(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                    TRVProgressRec& progress) {
  ReadDICOMStream(stream, params, bitmap, progress, paramsOnly);
}

void CodecWritePS(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  WritePSStream(stream, bitmap, params, progress);
}
void CodecWritePDF(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  WritePDFStream(stream, bitmap, params, progress);
}

// The JPEG 2000 codec's pair is registered under its own start-up slot.
void RegisterCodecStartupSteps() {
  RegisterRastovaStartupStep(TRVStartupSlot::J2000, "RVJ2000", RVJ2000Startup, RVJ2000Shutdown);
}

bool CodecIsCameraRawStream(TStream& stream) { return IsCameraRawStream(stream); }

void CodecReadRAW(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool paramsOnly,
                  TRVProgressRec& progress) {
  ReadCameraRawStream(stream, bitmap, params, progress, paramsOnly);
}

void CodecReadHDP(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  // The wrapper has no paramsOnly parameter; the reader's last argument is always false.
  ReadHDPStream(stream, bitmap, params, progress, false);
}

void CodecWriteHDP(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress) {
  WriteHDPStream(stream, bitmap, params, progress);
}

}  // namespace rv
