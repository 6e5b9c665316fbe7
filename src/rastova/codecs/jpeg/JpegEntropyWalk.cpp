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
    outsideFrom_ = -1;  // set by the caller, which knows the offset
    return;
  }
  marker_ = code;
  state_ = kLength1;
}

void TJpegEntropyWalk::SegmentRead(int64_t end) {
  if (IsFrame(marker_)) arithmetic_ = IsArithmeticFrame(marker_);
  if (marker_ == 0xDA)
    state_ = kCoded;
  else
    Outside(end);
}

void TJpegEntropyWalk::Seen(int64_t codeAt, uint8_t code, bool outside) {
  // A few are kept: libjpeg reads a marker up to a buffer behind the walk.
  if (seen_.size() == 64) seen_.pop_front();
  seen_.push_back({codeAt, outside ? ffFrom_ : runStartAt_, outside ? outsideFrom_ : -1, code, !outside});
}

bool TJpegEntropyWalk::BetweenSegmentsBefore(int64_t from, int32_t count, int32_t code) const {
  // Markers before those kept may be the one read: nothing is told of them.
  if (count <= 0 || seen_.empty() || seen_.front().codeAt > from - 1) return false;
  for (const TMarkerSeen& m : seen_) {
    if (m.codeAt < from - 1) continue;
    return m.code == code && m.outsideFrom >= 0 && m.ffAt - m.outsideFrom >= count;
  }
  return false;
}

int64_t TJpegEntropyWalk::CodedDataEndBefore(int64_t from, int32_t code) const {
  if (seen_.empty() || seen_.front().codeAt > from - 1) return -1;
  for (const TMarkerSeen& m : seen_) {
    if (m.codeAt < from - 1) continue;
    return m.code == code && m.endsCoded ? m.ffAt : -1;
  }
  return -1;
}

TJpegEntropyWalk::TStep TJpegEntropyWalk::Walk(const uint8_t* bytes, size_t count, bool last, int64_t at) {
  size_t i = 0;
  while (i < count) {
    const uint8_t b = bytes[i];
    switch (state_) {
      case kOutside:
        if (b == 0xFF) {
          state_ = kOutsideFF;
          ffFrom_ = at + int64_t(i);
        }
        ++i;
        break;
      case kOutsideFF:
        ++i;
        if (b == 0x00) {
          state_ = kOutside;  // no marker: bytes libjpeg skips
        } else if (b != 0xFF) {
          Seen(at + int64_t(i) - 1, b, true);
          Marker(b);
          if (state_ == kOutside) outsideFrom_ = at + int64_t(i);
        }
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
          SegmentRead(at + int64_t(i));
        else
          state_ = kBody;
        break;
      case kBody: {
        const size_t take = std::min<size_t>(left_, count - i);
        i += take;
        left_ -= uint32_t(take);
        if (left_ == 0) SegmentRead(at + int64_t(i));
        break;
      }
      case kCoded: {
        const void* ff = std::memchr(bytes + i, 0xFF, count - i);
        if (!ff) return {count};
        i = size_t(static_cast<const uint8_t*>(ff) - bytes);
        runStart_ = i++;
        runStartAt_ = at + int64_t(runStart_);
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
        // (Restart markers, many in a scan, are not kept: bytes skipped before one are damage.)
        if (!IsRestart(b)) Seen(at + int64_t(i) - 1, b, false);
        if (IsRestart(b)) {
          state_ = kCoded;
        } else {
          Marker(b);
          if (state_ == kOutside) outsideFrom_ = at + int64_t(i);
        }
        break;
    }
  }
  // A run of 0xFF bytes at the end, inside coded data, waits for the byte after it, which tells
  // whether it begins a marker.
  if (state_ == kCodedFF && !last) {
    state_ = kCoded;
    return {runStart_};
  }
  return {count};
}

}  // namespace rv::codecs
