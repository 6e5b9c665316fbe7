// The GIF reader as a load of one frame: the first byte chooses the frame (0 to 15), which the
// I/O component composes from the frames before it (disposal, the canvas grown to the logical
// screen, restoring what lay under a frame), reading every frame's data up to it.
#include <cstdint>
#include <exception>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageInput.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

// Fuzzing only: a logical screen of the library's largest size takes ten bytes of header and a
// quarter of a second to fill (seconds under the sanitizers), so screens beyond this are not
// composed, and the fuzzer spends its time on the frames' data rather than on one canvas.
constexpr int64_t kFuzzScreenCap = int64_t(1) << 24;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  const unsigned frame = zephor_fuzz::TakeChoice(data, size, 16);
  if (size >= 10 && int64_t(data[6] | data[7] << 8) * (data[8] | data[9] << 8) > kFuzzScreenCap) return 0;
  rv::TRVMemStream stream(data, static_cast<int64_t>(size));
  rv::TRastovaIO io;
  io.Params.GIF_ImageIndex = static_cast<int32_t>(frame);
  try {
    io.LoadFromStreamFormat(stream, rv::ioGIF);
  } catch (const std::exception&) {
  }
  return 0;
}
