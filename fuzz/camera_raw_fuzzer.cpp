// The camera-raw reader with its metadata (TIFF-based raw files, CRW heaps, embedded JPEGs). The
// first byte asks for the file's embedded preview as the picture (bit 0, RAW_GetExifThumbnail) and
// for the picture's colours matched to the preview's (bit 1, RAW_MatchThumbnailColors): both decode
// the preview nested in the load. The rest is the file.
#include <exception>

#include "fuzz/ImageInput.h"
#include "rastova/codecs/raw/rvraw.h"
#include "rastova/core/RVBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::ImageInput in(data, size, 4);
  in.params.RAW_GetExifThumbnail = (in.choice & 1) != 0;
  in.params.RAW_MatchThumbnailColors = (in.choice & 2) != 0;
  try {
    rv::ReadCameraRawStream(*in.stream, in.bitmap, in.params, in.progress, false);
  } catch (const std::exception&) {
  }
  return 0;
}
