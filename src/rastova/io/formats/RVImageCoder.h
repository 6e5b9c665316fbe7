#pragma once
// One image read from or written to a stream in a file type of the registry: what the streams
// that keep images among their own records (the layer stream, layers/; the vector layer's object
// stream, vector/) need of the I/O component. The component sits above those streams, so they
// never reach it themselves: their callers, above them too, hand them a coder
// (rastova/io/RastovaIOImageCoder.h codes through a component of its own).
#include <cstdint>

#include "rastova/codecs/IOParamsVals.h"

namespace rv {

class TRVBitmap;
class TStream;

class TRVImageCoder {
 public:
  TRVImageCoder() = default;
  virtual ~TRVImageCoder() = default;
  TRVImageCoder(const TRVImageCoder&) = delete;
  TRVImageCoder& operator=(const TRVImageCoder&) = delete;

  // The parameters: what the last load read, what the next save writes with. They stay from one
  // call to the next.
  virtual TIOParamsVals& Params() = 0;

  // Reads the image of file type `fileType` at the stream's position into `image`. True when the
  // image was read; exceptions of the stream and of the reader pass on.
  virtual bool Load(TStream& stream, int32_t fileType, TRVBitmap& image) = 0;
  // Writes `image` in file type `fileType` at the stream's position. True when it was written;
  // exceptions pass on.
  virtual bool Save(TStream& stream, int32_t fileType, TRVBitmap& image) = 0;
};

}  // namespace rv
