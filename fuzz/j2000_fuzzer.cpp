// The JPEG 2000 reader (JP2 files and bare code streams); the first byte chooses whether only
// the parameters are read.
#include <cstdint>

#include "fuzz/ImageInput.h"
#include "rastova/codecs/j2000/rvj2000.h"

// Fuzzing only: a flat picture of the library's largest size takes a few hundred bytes and
// seconds to decode, so pictures beyond this are read only as far as their header, and the
// fuzzer spends its time on the code stream rather than on plane after plane of one colour.
constexpr int64_t kFuzzPixelCap = int64_t(1) << 22;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::ImageInput in(data, size, 2);
  bool paramsOnly = in.choice == 1;
  if (!paramsOnly) {
    rv::TIOParamsVals header;
    rv::TRVProgressRec progress;
    rv::ReadJ2000Stream(*in.stream, in.bitmap, header, progress, true);
    paramsOnly = int64_t(header.Width) * header.Height > kFuzzPixelCap;
    in.stream->SetPosition(0);
  }
  rv::ReadJ2000Stream(*in.stream, in.bitmap, in.params, in.progress, paramsOnly);
  return 0;
}
