// The HD Photo reader.
#include "fuzz/ImageInput.h"
#include "rastova/codecs/hdp/rvwic.h"
#include "rastova/core/RVBitmap.h"

// Each input is the whole HD Photo file, read from memory; no choice byte is taken.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  rv::TRVBitmap bitmap;
  // The bitmap is dropped afterwards; only running the decoder over the bytes matters.
  rv::ReadHDPFromMemory(data, static_cast<int64_t>(size), bitmap);
  return 0;
}
