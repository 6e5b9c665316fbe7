#pragma once
// The image coder of the layer and object streams (formats/RVImageCoder.h) over an I/O component
// of its own, which it attaches to each image for the call only. A built-in format is read by the
// component's own reader (no registry row needed), any other through its registry row; a save is
// the component's SaveToStream. The component's parameters stay from one call to the next. The
// component is made at the first call, so that a stream holding no image of a file type (the
// raw images of layer undo steps) costs none.
#include <cstdint>
#include <memory>

#include "rastova/io/formats/RVImageCoder.h"

namespace rv {

class TRastovaIO;

class TRastovaIOImageCoder final : public TRVImageCoder {
 public:
  TRastovaIOImageCoder();
  ~TRastovaIOImageCoder() override;

  TIOParamsVals& Params() override;
  bool Load(TStream& stream, int32_t fileType, TRVBitmap& image) override;
  bool Save(TStream& stream, int32_t fileType, TRVBitmap& image) override;

 private:
  TRastovaIO& Io();

  std::unique_ptr<TRastovaIO> io_;
};

}  // namespace rv
