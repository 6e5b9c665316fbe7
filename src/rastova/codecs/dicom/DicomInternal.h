#pragma once
// What the parts of the DICOM reader share: the working record of one read and the decoders of
// the pixel layouts (rvdicom.cpp parses, DicomPixels.cpp decodes frames).
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVProgressRec.h"

namespace rv {

class TRVBitmap;
class TStream;
struct TJ2000SampleForm;

namespace dicom {

// The reader's working record, one per call.
struct TDICOMContext {
  TIOParamsVals* params = nullptr;
  TRVBitmap* bitmap = nullptr;  // decoded into
  TRVProgressRec* progress = nullptr;
  TStream* stream = nullptr;    // buffered; position 0 is where the data set starts
  int64_t size = 0;
  bool noPreamble = false;
  bool littleEndian = true;
  std::string transferSyntax;
  char pixelVR[2] = {0, 0};  // the pixel data element's value representation
  int32_t samplesPerPixel = 1;
  std::string photometric;  // trimmed, upper case
  int32_t planarConfiguration = 0;
  int32_t frames = 1;
  int32_t pixelRepresentation = 0;
  int32_t columns = 0, rows = 0;
  int32_t bitsAllocated = 0, bitsStored = 0, bytesPerSample = 0;
  std::vector<uint16_t> lut[3];  // red, green, blue
  double windowCentre = -1, windowWidth = -1;
  double rescaleIntercept = 0, rescaleSlope = 1;
  // The record of the frame being decoded (Columns x Rows, or the picture a codec decoded of it
  // reduced): each layout reports into it the rows its data gave, and why it stopped when it
  // stopped early; it alone decides the frame's success. `frame` points at `frameRecord`.
  codecs::TPageRows* frame = nullptr;
  std::optional<codecs::TPageRows> frameRecord;
};

// The product of sizes read from the file, or -1 when it does not fit 64 bits (or a factor is
// negative): sizes are multiplied only through this.
int64_t CheckedProduct(std::initializer_list<int64_t> factors);

extern const char* const kTSImplicitLE;
extern const char* const kTSExplicitLE;
extern const char* const kTSExplicitBE;

// Bytes of one native frame; -1 when the product does not fit 64 bits.
int64_t FrameBytes(const TDICOMContext& c);
void StoreImageParams(TDICOMContext& c);
// Selects frame ImageIndex of the pixel data whose value starts at `valueStart` and decodes it.
void DecodePixelData(TDICOMContext& c, int64_t valueStart, int64_t elementLength);

// The layouts; each checks the data it needs before it allocates anything, and reports to the
// frame's record (c.frame) the rows its data gave, its data running dry (a cut) or damage.
void DecodeNativeFrame(TDICOMContext& c);
void DecodeRLEFrame(TDICOMContext& c, const std::vector<uint8_t>& frame);
void DecodeLosslessFrame(TDICOMContext& c, const std::vector<uint8_t>& frame);
// The picture another codec decoded into the bitmap, of a picture whose own size is `stored`
// (the codec's StoredWidth x StoredHeight): the frame's rows when it is of the frame's size, or
// the rows of the frame decoded reduced (the load's least size; the frame's record is then of that
// picture) when the codec's picture is the frame's; else damage (a picture larger than the frame
// is not it, a smaller one leaves samples that no data gave).
void GiveDecodedPicture(TDICOMContext& c, int32_t storedWidth, int32_t storedHeight);
// 8-bit samples (rv8g, or rv24RGB grey or colour) as every transfer syntax shows them: their Bits
// Stored bits brought to the top of the byte, signed grey samples lifted by half their range,
// MONOCHROME1 inverted. No window and no stretch: the picture of a frame is its stored samples.
void FinishSamples8(TDICOMContext& c);
// The window (or stretch) and inversion of a grey JPEG 2000 frame decoded to its sample values
// (rv16g): 16-bit when Bits Stored or the stream's precision is above 8, else 8-bit samples in an
// rv24RGB picture, finished as FinishSamples8 does. `form` is how the code stream stores them:
// signed samples are numbers of the stream's own precision (which may be wider than Bits Stored),
// and under Pixel Representation 0 they are taken as offset binary; unsigned samples under Pixel
// Representation 1 are signed numbers of Bits Stored bits, or of the stream's precision when that
// is wider.
void FinishJ2000Grey(TDICOMContext& c, const TJ2000SampleForm& form);

}  // namespace dicom
}  // namespace rv
