// The Photoshop reader with its layers. The first byte asks for the document's thumbnail (bit 0,
// GetThumbnail: its JPEG resource decoded nested in the load and delivered as the picture); the
// rest is the document.
#include <exception>

#include "fuzz/ImageInput.h"
#include "rastova/codecs/psd/rvpsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::ImageInput in(data, size, 2);
  in.params.GetThumbnail = (in.choice & 1) != 0;
  try {
    rv::TPSDLayerList layers;
    rv::ReadPSDStream(*in.stream, &in.bitmap, in.params, &layers, true, in.progress);
  } catch (const std::exception&) {
  }
  return 0;
}
