// The image I/O component loading a stream of unknown type: detection picks the reader. The
// first byte chooses the image of a file of several (0 to 15: GIF frames, TIFF pages, icon and
// cursor entries, DCX pages).
#include <exception>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageInput.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  const unsigned index = zephor_fuzz::TakeChoice(data, size, 16);
  rv::TRVMemStream stream(data, static_cast<int64_t>(size));
  rv::TRastovaIO io;
  io.Params.SetImageIndex(static_cast<int32_t>(index));
  try {
    io.LoadFromStream(stream);
  } catch (const std::exception&) {
  }
  return 0;
}
