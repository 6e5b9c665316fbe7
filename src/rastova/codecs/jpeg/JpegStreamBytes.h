#pragma once
// A JPEG stream's bytes read ahead in blocks, with their offsets from where the reading began:
// what the walk that decodes a stream's scans a second time (JpegArithmeticEnds.h) reads through.
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "rastova/codecs/CodecUtils.h"
#include "rastova/core/RVStream.h"

namespace rv::codecs {

class TJpegStreamBytes {
 public:
  explicit TJpegStreamBytes(TStream& s) : stream_(s) {}
  // The next byte, or -1 at the end of the stream.
  int Next() {
    if (at_ == have_ && !Fill()) return -1;
    ++offset_;
    return buffer_[at_++];
  }
  // Puts the last byte taken back (two at most).
  void Back() {
    --at_;
    --offset_;
  }
  int64_t Offset() const { return offset_; }
  bool Skip(int64_t count) {
    for (; count > 0; --count)
      if (Next() < 0) return false;
    return true;
  }

 private:
  bool Fill() {
    // The last two bytes stay, so that they may be put back.
    if (have_ >= 2) {
      buffer_[0] = buffer_[have_ - 2];
      buffer_[1] = buffer_[have_ - 1];
      at_ = have_ = 2;
    }
    int64_t n = 0;
    try {
      // Never a read past the stream's end, which the stream keeps as data that ran out.
      if (BytesLeft(stream_) <= 0) return false;
      n = stream_.Read(buffer_.data() + have_, ReadAheadAsk(stream_, int64_t(buffer_.size() - have_)));
    } catch (const std::exception&) {
      n = 0;
    }
    if (n <= 0) return false;
    have_ += size_t(n);
    return true;
  }
  TStream& stream_;
  std::array<uint8_t, 65536> buffer_{};
  size_t at_ = 0, have_ = 0;
  int64_t offset_ = 0;
};

}  // namespace rv::codecs
