#pragma once
// Where the coded data of an arithmetic-coded JPEG scan end, found in the bytes a source hands
// to libjpeg (jpegfilt.cpp is the source), and how many zero bytes such data may be read on with.
//
// An arithmetic decoder that meets a marker before its blocks are done reads on with zero bytes,
// without a word: an encoder leaves the zero bytes at the end of a segment's data out (a segment
// is a scan's coded data, or one of its restart intervals). So a scan cut short, or a restart
// interval that lost its last bytes, decodes blocks from zeros the file never held, and no
// warning comes. The source puts a run of zero bytes of its own in front of the marker that ends
// each segment, as many as a whole segment may take (ArithmeticZeroAllowance) and one more: a
// decoder that takes them all went on past what the data could give, and the segment is damaged;
// what it leaves, libjpeg's marker reader skips and tells as extraneous bytes, which is then no
// damage.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace rv::codecs {

class TJpegEntropyWalk {
 public:
  // What a walk over a run of bytes found: bytes [0, dataEnd) may go to libjpeg as they are;
  // when `segmentEnd` is set, the zero bytes go next, then the marker that ends the segment,
  // bytes [dataEnd, walked). Bytes from `walked` on wait for the bytes after them (0xFF bytes
  // inside coded data, which may begin a marker).
  struct TStep {
    size_t dataEnd = 0;
    size_t walked = 0;
    bool segmentEnd = false;
  };

  // Walks on over `bytes` (those after the ones walked before, beginning with any left waiting),
  // the first of which stands at offset `at` of the stream; `last`: no bytes follow them.
  TStep Walk(const uint8_t* bytes, size_t count, bool last, int64_t at = 0);
  // Whether the first marker walked whose code stands at or after offset `from` - 1 of the stream
  // is `code`, and `count` bytes before it lie between two marker segments, outside every segment
  // and every scan's coded data. (libjpeg's marker reader, which has read the stream up to `from`
  // at least, tells of bytes it skipped before the marker it read next.)
  bool BetweenSegmentsBefore(int64_t from, int32_t count, int32_t code) const;
  // Where the first 0xFF byte stands of the first marker walked whose code stands at or after
  // offset `from` - 1, when that marker is `code` and ends a scan's coded data (a restart
  // aside); -1 otherwise.
  int64_t CodedDataEndBefore(int64_t from, int32_t code) const;
  // Whether the walk is inside coded data of a scan, arithmetic-coded or not.
  bool InCodedData() const { return state_ == kCoded || state_ == kCodedFF; }
  bool Arithmetic() const { return arithmetic_; }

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
  int64_t outsideFrom_ = 0, ffFrom_ = 0, runStartAt_ = 0;
  // The last markers walked: where their code and their first 0xFF byte stand, and where the
  // bytes between segments before them begin (-1: they end coded data, or follow a marker).
  struct TMarkerSeen {
    int64_t codeAt, ffAt, outsideFrom;
    uint8_t code;
    bool endsCoded;
  };
  void Seen(int64_t codeAt, uint8_t code, bool outside);
  std::deque<TMarkerSeen> seen_;
  uint8_t marker_ = 0;
  uint32_t left_ = 0;  // bytes of the segment's body still to come
  bool arithmetic_ = false;
  size_t runStart_ = 0;  // the first 0xFF byte of the run in coded data
};

// The zero bytes a whole arithmetic-coded segment may be read on with, when the segment had
// `blocksLeft` blocks left, at most, where its decoder began to take them; in a progressive scan
// of a band of coefficients (AC coefficients, or the later bits of DC ones), `bandCoefficients`
// coefficients of each block are coded. Measured on libjpeg's encoder over photographs, flat
// pictures, gradients, hatches, noise and text, sequential and progressive, with restart
// intervals of 1 unit and more (800,000 segments): its flush leaves the decoder 1 to 3 bytes to
// read past the data, and 4 when a zero byte before the flush was left out too; a segment whose
// last blocks cost nothing but the most probable decisions (a flat end of the picture) adds the
// zero bytes those cost, at most 16 at the end of a picture, besides a byte for some 120,000
// flat blocks (a flat 13377 x 13377 picture: 40). A scan of a band costs more in such zeros: a
// refinement codes a bit of each refined coefficient at even odds, which the encoder leaves out
// where they are all zero (a whole flat scan of DC bits; a hatch's AC bits, 11 a block), and a
// first pass over a regular picture (a hatch, a checkerboard, fine stripes) codes the same band
// in every block, each decision as probable as the coder's states go, its data ending after the
// first rows of blocks (a pixel checkerboard's coefficients 6 to 63: 164 zero bytes for 704
// blocks). Allowed: 4 bytes, a byte for each sixteen blocks left up to 28, a byte for 32,768
// blocks, and in a scan of a band a bit for each coefficient of the band in each block left.
//
// No count tells every damaged segment: a segment cut, or one that lost bytes before its marker,
// is often byte for byte what libjpeg's encoder writes for the blocks its decoder makes of it
// (jpegtran codes them back into the same bytes), and no decoder can tell it from a whole one.
int64_t ArithmeticZeroAllowance(int64_t blocksLeft, int32_t bandCoefficients);

}  // namespace rv::codecs
