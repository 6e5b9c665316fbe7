// The Photoshop reader with its layers.
#include "fuzz/ImageInput.h"
#include "rastova/codecs/MemoryReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  rv::ReadPSDFromMemory(data, size);
  return 0;
}
