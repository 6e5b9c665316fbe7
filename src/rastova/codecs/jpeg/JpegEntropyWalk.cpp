#include "rastova/codecs/jpeg/JpegEntropyWalk.h"

#include <algorithm>
#include <cstring>

namespace rv::codecs {

namespace {

bool IsRestart(uint8_t code) { return code >= 0xD0 && code <= 0xD7; }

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
  zeroRun_ = 0;
  if (marker_ == 0xDA)
    state_ = kCoded;
  else
    Outside(end);
}

void TJpegEntropyWalk::Seen(int64_t codeAt, uint8_t code, bool outside) {
  // A few are kept: libjpeg reads a marker up to a buffer behind the walk.
  if (seen_.size() == 64) seen_.pop_front();
  seen_.push_back({codeAt, outside ? ffFrom_ : -1, outside ? outsideFrom_ : -1, zerosBeforeFF_, code});
  zeroRun_ = 0;
}

const TJpegEntropyWalk::TMarkerSeen* TJpegEntropyWalk::SeenFrom(int64_t codeAt) const {
  // Markers before those kept may be the one read: nothing is told of them.
  if (seen_.empty() || seen_.front().codeAt > codeAt) return nullptr;
  for (const TMarkerSeen& m : seen_)
    if (m.codeAt >= codeAt) return &m;
  return nullptr;
}

bool TJpegEntropyWalk::BetweenSegmentsBefore(int64_t from, int32_t count, int32_t code) const {
  const TMarkerSeen* m = count > 0 ? SeenFrom(from - 1) : nullptr;
  return m && m->code == code && m->outsideFrom >= 0 && m->ffAt - m->outsideFrom >= count;
}

bool TJpegEntropyWalk::ZerosBefore(int64_t from, int32_t count, int32_t code) const {
  const TMarkerSeen* m = count > 0 ? SeenFrom(from - 1) : nullptr;
  return m && m->code == code && m->zerosBefore >= count;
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
          zerosBeforeFF_ = zeroRun_;
        }
        zeroRun_ = b == 0 ? zeroRun_ + 1 : 0;
        ++i;
        break;
      case kOutsideFF:
        ++i;
        if (b == 0x00) {
          state_ = kOutside;  // no marker: bytes libjpeg skips
          zeroRun_ = 0;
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
        const size_t end = ff ? size_t(static_cast<const uint8_t*>(ff) - bytes) : count;
        // The zero bytes at the end of the data walked.
        size_t zeros = 0;
        while (zeros < end - i && bytes[end - 1 - zeros] == 0) ++zeros;
        zeroRun_ = zeros == end - i ? zeroRun_ + int64_t(zeros) : int64_t(zeros);
        if (!ff) return {count};
        i = end;
        zerosBeforeFF_ = zeroRun_;
        runStart_ = i++;
        state_ = kCodedFF;
        break;
      }
      case kCodedFF:
        ++i;
        if (b == 0xFF) break;
        if (b == 0x00) {  // a stuffed 0xFF data byte
          state_ = kCoded;
          zeroRun_ = 0;
          break;
        }
        // A marker ends the segment's coded data: a restart, after which the scan's coded data go
        // on, or any other.
        // (Restart markers, many in a scan, are not kept: bytes skipped before one are damage.)
        if (!IsRestart(b)) Seen(at + int64_t(i) - 1, b, false);
        if (IsRestart(b)) {
          state_ = kCoded;
          zeroRun_ = 0;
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
