// The image coder of the layer and object streams over a component of its own.
#include "rastova/io/RastovaIOImageCoder.h"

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

TRastovaIOImageCoder::TRastovaIOImageCoder() = default;
TRastovaIOImageCoder::~TRastovaIOImageCoder() = default;

TRastovaIO& TRastovaIOImageCoder::Io() {
  if (!io_) io_ = std::make_unique<TRastovaIO>();
  return *io_;
}

TIOParamsVals& TRastovaIOImageCoder::Params() { return Io().Params; }

bool TRastovaIOImageCoder::Load(TStream& stream, int32_t fileType, TRVBitmap& image) {
  TRastovaIO& io = Io();
  TAttached attached(io, image);
  TRVProgressRec* load = HeldTo();
  // The load's limit holds the image; its least size does not: a layer or an object's image is
  // used at its own size, whatever the caller of the load needs of the picture they make.
  const int64_t limit = io.MaxPicturePixels;
  if (load) io.MaxPicturePixels = load->MaxPicturePixels;
  // A type the component finds no reader for leaves the flag as it is: failed.
  io.Aborting = true;
  io.LoadVerdict = TRVLoadVerdict();
  try {
    if (!io.LoadOwnStream(stream, fileType)) io.LoadFromStreamFormat(stream, fileType);
  } catch (...) {
    io.MaxPicturePixels = limit;
    throw;
  }
  io.MaxPicturePixels = limit;
  // The image's failure is the load's, with its cause (and the size refused).
  if (io.Aborting && load) {
    const TRVLoadVerdict& verdict = io.LoadVerdict;
    if (load->Verdict->End == TRVLoadEnd::Untold && verdict.End == TRVLoadEnd::SizeRefused)
      load->Verdict->Width = verdict.Width, load->Verdict->Height = verdict.Height;
    load->Fail(verdict.End == TRVLoadEnd::Untold ? TRVLoadEnd::Damaged : verdict.End, verdict.Refusal);
  }
  return !io.Aborting;
}

bool TRastovaIOImageCoder::Save(TStream& stream, int32_t fileType, TRVBitmap& image) {
  TRastovaIO& io = Io();
  TAttached attached(io, image);
  io.SaveToStream(stream, fileType);
  return !io.Aborting;
}

}  // namespace rv
