// TRVImageCoder (formats/RVImageCoder.h): one image in a stream, read and written by a component
// of its own that the coder attaches to each image for the call.
#include "rastova/io/formats/RVImageCoder.h"

#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {

namespace {

// Attaches an image to the component for one call and detaches it again, also when the call
// raises, so that the component never keeps a pointer to it.
class TAttached {
 public:
  TAttached(TRastovaIO& io, TRVBitmap& image) : io_(io) { io_.SetAttachedRVBitmap(&image); }
  ~TAttached() { io_.SetAttachedRVBitmap(nullptr); }
  TAttached(const TAttached&) = delete;
  TAttached& operator=(const TAttached&) = delete;

 private:
  TRastovaIO& io_;
};

}  // namespace

TRVImageCoder::TRVImageCoder() : io_(std::make_unique<TRastovaIO>()) {}
TRVImageCoder::~TRVImageCoder() = default;

TIOParamsVals& TRVImageCoder::Params() { return io_->Params; }

bool TRVImageCoder::Load(TStream& stream, int32_t fileType, TRVBitmap& image) {
  TAttached attached(*io_, image);
  // A type the component finds no reader for leaves the flag as it is: failed.
  io_->Aborting = true;
  if (!io_->LoadOwnStream(stream, fileType)) io_->LoadFromStreamFormat(stream, fileType);
  return !io_->Aborting;
}

bool TRVImageCoder::Save(TStream& stream, int32_t fileType, TRVBitmap& image) {
  TAttached attached(*io_, image);
  io_->SaveToStream(stream, fileType);
  return !io_->Aborting;
}

}  // namespace rv
