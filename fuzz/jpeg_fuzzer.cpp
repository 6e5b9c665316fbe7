// The JPEG reader with its markers, ICC profile and metadata; the first byte chooses native
// pixel formats (bit 0), raw YCbCr (bit 1), CMYK inversion (bit 2) and the EXIF thumbnail as the
// picture (bit 3, SetGetEXIFThumbnail: decoded nested in the load, the picture itself when the
// file has none).
#include <cstdint>
#include <exception>

#include "fuzz/ImageInput.h"
#include "rastova/codecs/jpeg/jpegfilt.h"

// Fuzzing only: an arithmetic-coded flat picture of the library's largest size takes a few
// hundred bytes and seconds to decode, so pictures beyond this are read only as far as their
// header, and the fuzzer spends its time on the scans rather than on block after block of one
// colour.
constexpr int64_t kFuzzPixelCap = int64_t(1) << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::ImageInput in(data, size, 16);
  try {
    rv::TIOParamsVals header;
    rv::TRVProgressRec progress;
    rv::ReadJpegStream(*in.stream, nullptr, in.bitmap, false, -1, false, false, false, false, false, true, progress,
                       header);
    const bool paramsOnly = int64_t(header.Width) * header.Height > kFuzzPixelCap;
    in.stream->SetPosition(0);
    in.params.SetGetEXIFThumbnail((in.choice & 8) != 0);
    rv::ReadJpegStream(*in.stream, nullptr, in.bitmap, (in.choice & 1) != 0, -1, true, false, (in.choice & 4) != 0,
                       true, (in.choice & 2) != 0, paramsOnly, in.progress, in.params);
  } catch (const std::exception&) {
  }
  return 0;
}
