// The wireless bitmap reader.
#include "fuzz/ImageInput.h"
#include "rastova/codecs/MemoryReaders.h"

// Each input is taken as one whole WBMP file in memory, and the decoded result is dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  rv::ReadWBMPFromMemory(data, size);
  return 0;
}
