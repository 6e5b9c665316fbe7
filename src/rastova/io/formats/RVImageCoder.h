#pragma once
// One image read from or written to a stream in a file type of the registry: what the streams
// that keep images among their own records (the layer stream, layers/; the vector layer's object
// stream, vector/) need of the I/O component. The component sits above those streams, so they
// never reach it themselves: their callers, above them too, hand them a coder
// (rastova/io/RastovaIOImageCoder.h codes through a component of its own).
#include <cstdint>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/core/RVProgressRec.h"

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

  // The load the images read belong to (a layers file's), when one is set: a coder's Load holds
  // each image to that load's size policy and tells why one failed into its verdict.
  TRVProgressRec* HeldTo() const { return heldTo_; }
  // Sets that load for a scope.
  class THeldTo {
   public:
    THeldTo(TRVImageCoder& coder, TRVProgressRec* load) : coder_(coder), saved_(coder.heldTo_) {
      coder.heldTo_ = load;
    }
    ~THeldTo() { coder_.heldTo_ = saved_; }
    THeldTo(const THeldTo&) = delete;
    THeldTo& operator=(const THeldTo&) = delete;

   private:
    TRVImageCoder& coder_;
    TRVProgressRec* saved_;
  };

 private:
  TRVProgressRec* heldTo_ = nullptr;
};

}  // namespace rv
