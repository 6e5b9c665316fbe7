#pragma once
// One image read from or written to a stream in a format of the registry: what the streams that
// keep images among their own records (the layer stream, layers/; the vector layer's object
// stream, vector/) need of the I/O component. The component sits above those streams, so they
// reach it only through this class; RastovaIOImageCoder.cpp at the top of io/ implements it with
// a component of its own.
#include <cstdint>
#include <memory>

#include "rastova/codecs/IOParamsVals.h"

namespace rv {

class TRastovaIO;
class TRVBitmap;
class TStream;

class TRVImageCoder {
 public:
  TRVImageCoder();
  ~TRVImageCoder();
  TRVImageCoder(const TRVImageCoder&) = delete;
  TRVImageCoder& operator=(const TRVImageCoder&) = delete;

  // The parameters: what the last load read, what the next save writes with. They stay from one
  // call to the next, as they would on one component.
  TIOParamsVals& Params();

  // Reads the image of file type `fileType` at the stream's position into `image`: a built-in
  // format through the component's own reader (no registry row needed), any other through its
  // registry row. True when the image was read; exceptions of the stream and of the reader pass
  // on.
  bool Load(TStream& stream, int32_t fileType, TRVBitmap& image);
  // Writes `image` in file type `fileType` at the stream's position (the component's
  // SaveToStream). True when it was written; exceptions pass on.
  bool Save(TStream& stream, int32_t fileType, TRVBitmap& image);

 private:
  std::unique_ptr<TRastovaIO> io_;
};

}  // namespace rv
