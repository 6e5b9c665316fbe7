#pragma once
// JPEG (JFIF) images through libjpeg: the reader, the writer, the start-of-image search, the
// length scan and the assembly of ICC profiles from their APP2 chunks.
#include <cstdint>

#include "common/Exception.h"
#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVProgressRec.h"

namespace rv {

class TRVBitmap;
class TStream;

// An error of the JPEG library, with the library's message ("?" in place of its arguments).
class ERVJpegException : public common::Exception {
 public:
  using Exception::Exception;
};

// The EXIF reader that a later part of the library supplies; until it is installed the reader
// keeps the EXIF segment in the marker list without interpreting it (and so has no orientation
// to turn the picture upright by).
// Reads an EXIF APP1 payload into the parameters (values, thumbnail, the thumbnail decoded nested in
// `load`); true when it was one.
using TJpegReadEXIFProc = bool (*)(const uint8_t* data, int32_t length, TIOParamsVals& params,
                                   const TRVProgressRec& load);
extern TJpegReadEXIFProc JpegReadEXIFMarkerHook;

// Decodes the JPEG found at (or up to 150 bytes after) the stream's position. `tablesStream`, when
// given and not `stream`, holds a table-only datastream read first. `nativeFormat` keeps grey as
// rv8g and CMYK as rvCMYK (else rv24RGB); `maxRows` limits the rows (-1: all); `readICC` assembles
// the ICC profile of the markers; `dropICCMarkers` removes the APP2 markers when the pixels went
// through that profile; `invertCMYK` inverts CMYK samples before conversion; `readMetadata` fills
// IPTC, EXIF and XMP; `rawYCbCr` delivers YCbCr samples unconverted (and, with `nativeFormat`, the
// samples of two components as stored, two bytes a pixel of an rv16g bitmap, as TIFF pages of grey
// and alpha hold them); `paramsOnly` stops after the
// header. Returns the rows decoded. The picture (its first `maxRows` rows) loads only when every
// row came from the data (the page's record decides, codecs::TPageRows); a failure sets the abort
// flag, and `end`, when given, receives how the data ended: cut short (they ran dry before the
// picture was decoded, the rows past that point made up) or damaged. A file cut short decodes to
// its end all the same, with libjpeg's warnings counted in JPEG_WarningCount.
int32_t ReadJpegStream(TStream& stream, TStream* tablesStream, TRVBitmap& bitmap, bool nativeFormat,
                       int32_t maxRows, bool readICC, bool dropICCMarkers, bool invertCMYK, bool readMetadata,
                       bool rawYCbCr, bool paramsOnly, TRVProgressRec& progress, TIOParamsVals& params,
                       codecs::TPageEnd* end = nullptr);

// Encodes the bitmap with the JPEG settings of the parameters, writing back their markers. A
// libjpeg error raises ERVJpegException; a short write sets the abort flag.
void WriteJpegStream(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, TRVProgressRec& progress);

// The position of the bytes FF D8 FF: with `scan` the absolute position among the next 150
// positions (or -1); without, 0 when they are at the position, else -1. Position restored.
int64_t FindJpegSOI(TStream& stream, bool scan);

// Bytes from the position to the end of the EOI marker; the position is restored.
int64_t GetJpegStreamLength(TStream& stream);

// Joins the ICC_PROFILE chunks of the APP2 markers that follow the position into the input
// profile of the parameters; the position is restored.
void ReadJpegICCProfile(TStream& stream, TIOParamsVals& params);

}  // namespace rv
