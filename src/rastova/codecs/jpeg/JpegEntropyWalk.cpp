#include "rastova/codecs/jpeg/JpegEntropyWalk.h"

#include <algorithm>
#include <cstring>

namespace rv::codecs {

namespace {

bool IsRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

// The frame headers of arithmetic coding: extended and progressive, and their lossless and
// differential kinds (C8 is JPG, reserved; CC defines conditioning).
bool IsArithmeticFrame(uint8_t code) { return code >= 0xC9 && code <= 0xCF && code != 0xCC; }
bool IsFrame(uint8_t code) {
  return code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
}

}  // namespace

void TJpegEntropyWalk::Marker(uint8_t code) {
  // Markers without a segment: TEM, the restarts, the start and the end of the image.
  if (code == 0x01 || IsRestart(code) || code == 0xD8 || code == 0xD9) {
    state_ = kOutside;
    return;
  }
  marker_ = code;
  state_ = kLength1;
}

void TJpegEntropyWalk::SegmentRead() {
  if (IsFrame(marker_)) arithmetic_ = IsArithmeticFrame(marker_);
  state_ = marker_ == 0xDA ? kCoded : kOutside;
}

TJpegEntropyWalk::TStep TJpegEntropyWalk::Walk(const uint8_t* bytes, size_t count, bool last) {
  size_t i = 0;
  while (i < count) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case kOutside:
        state_ = b == 0xFF ? kOutsideFF : kOutside;
        ++i;
        break;
      case kOutsideFF:
        ++i;
        if (b == 0x00)
          state_ = kOutside;  // no marker: bytes libjpeg skips
        else if (b != 0xFF)
          Marker(b);
        break;
      case kLength1:
        left_ = uint32_t(b) << 8;
        state_ = kLength2;
        ++i;
        break;
      case kLength2:
        left_ |= b;
        // The length counts its own two bytes.
        left_ = left_ >= 2 ? left_ - 2 : 0;
        ++i;
        if (left_ == 0)
          SegmentRead();
        else
          state_ = kBody;
        break;
      case kBody: {
        const size_t take = std::min<size_t>(left_, count - i);
        i += take;
        left_ -= uint32_t(take);
        if (left_ == 0) SegmentRead();
        break;
      }
      case kCoded: {
        const void* ff = std::memchr(bytes + i, 0xFF, count - i);
        if (!ff) return {count, count, false};
        i = size_t(static_cast<const uint8_t*>(ff) - bytes);
        runStart_ = i++;
        state_ = kCodedFF;
        break;
      }
      case kCodedFF:
        ++i;
        if (b == 0xFF) break;
        if (b == 0x00) {  // a stuffed 0xFF data byte
          state_ = kCoded;
          break;
        }
        // A marker ends the segment's coded data: a restart, after which the scan's coded data go
        // on, or any other.
        if (IsRestart(b))
          state_ = kCoded;
        else
          Marker(b);
        if (arithmetic_) return {runStart_, i, true};
        break;
    }
  }
  // A run of 0xFF bytes at the end, inside coded data, waits for the byte after it, which tells
  // whether it begins a marker.
  if (state_ == kCodedFF && !last) {
    state_ = kCoded;
    return {runStart_, runStart_, false};
  }
  return {count, count, false};
}

int64_t ArithmeticZeroAllowance(int64_t blocksLeft, int32_t bandCoefficients) {
  const int64_t blocks = std::max<int64_t>(blocksLeft, 0);
  return 4 + std::min<int64_t>((blocks + 15) / 16, 28) + blocks / 32768 +
         (blocks * std::max(bandCoefficients, 0) + 7) / 8;
}

}  // namespace rv::codecs
