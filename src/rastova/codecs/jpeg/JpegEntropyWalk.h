#pragma once
// A walk over the bytes a source hands to libjpeg (jpegfilt.cpp is the source): which marker
// segments and which scans' coded data they belong to, so that bytes libjpeg skips before a
// marker are told as bytes between two segments or not, and as zero bytes or not (whatever bytes
// the source still holds).
#include <cstddef>
#include <cstdint>
#include <deque>

namespace rv::codecs {

class TJpegEntropyWalk {
 public:
  // What a walk over a run of bytes found: bytes [0, walked) may go to libjpeg; the bytes from
  // `walked` on wait for the bytes after them (0xFF bytes inside coded data, which may begin a
  // marker).
  struct TStep {
    size_t walked = 0;
  };

  // Walks on over `bytes` (those after the ones walked before, beginning with any left waiting),
  // the first of which stands at offset `at` of the stream; `last`: no bytes follow them.
  TStep Walk(const uint8_t* bytes, size_t count, bool last, int64_t at = 0);
  // Whether the first marker walked whose code stands at or after offset `from` - 1 of the stream
  // is `code`, and `count` bytes before it lie between two marker segments, outside every segment
  // and every scan's coded data. (libjpeg's marker reader, which has read the stream up to `from`
  // at least, tells of bytes it skipped before the marker it read next.)
  bool BetweenSegmentsBefore(int64_t from, int32_t count, int32_t code) const;
  // Whether the first marker walked whose code stands at or after offset `from` - 1 is `code`,
  // and the `count` bytes before its first 0xFF byte are all zero bytes (in coded data or not).
  bool ZerosBefore(int64_t from, int32_t count, int32_t code) const;
  // Whether the walk is inside coded data of a scan, arithmetic-coded or not.
  bool InCodedData() const { return state_ == kCoded || state_ == kCodedFF; }

 private:
  enum TState { kOutside, kOutsideFF, kLength1, kLength2, kBody, kCoded, kCodedFF };
  // The marker `code` begins (its 0xFF bytes read).
  void Marker(uint8_t code);
  // The segment of marker_ read whole, up to offset `end` of the stream.
  void SegmentRead(int64_t end);

  // Where the bytes outside every segment began, when the walk is among them.
  void Outside(int64_t from) {
    state_ = kOutside;
    outsideFrom_ = from;
  }

  TState state_ = kOutside;
  int64_t outsideFrom_ = 0, ffFrom_ = 0;
  // The zero bytes just before the byte walked last (none inside a segment), and those before the
  // 0xFF byte that began the marker being read.
  int64_t zeroRun_ = 0, zerosBeforeFF_ = 0;
  // The last markers walked: where their code stands, of one outside coded data where its first
  // 0xFF byte stands and where the bytes between segments before it begin (-1: it ends coded
  // data, or follows a marker), and how many zero bytes come just before its first 0xFF byte.
  struct TMarkerSeen {
    int64_t codeAt, ffAt, outsideFrom, zerosBefore;
    uint8_t code;
  };
  void Seen(int64_t codeAt, uint8_t code, bool outside);
  // The first marker kept whose code stands at or after `codeAt`, when markers before those kept
  // cannot be it; null otherwise.
  const TMarkerSeen* SeenFrom(int64_t codeAt) const;
  std::deque<TMarkerSeen> seen_;
  uint8_t marker_ = 0;
  uint32_t left_ = 0;  // bytes of the segment's body still to come
  size_t runStart_ = 0;  // the first 0xFF byte of the run in coded data
};

}  // namespace rv::codecs
