#pragma once
// Where the coded data of each arithmetic-coded segment of a JPEG stream end, found by decoding
// its decisions a second time (no coefficient is kept but whether it is nonzero, which the
// refinement scans of a progressive picture need, and the DC predictions), and whether its bytes
// are those an encoder writes for the decisions decoded from them (a segment is a scan's coded
// data, or one of its restart intervals).
//
// An arithmetic decoder that meets a marker reads on with zero bytes without a word, and an
// encoder leaves the zero bytes at the end of a segment's data out; so a segment is told whole by
// coding its decisions again: the encoder's bytes, its flush (the value of the final interval
// with the most trailing zero bits) and its zero bytes left out, are the segment's bytes (a whole
// segment), or the first of them (the bytes after changed no decision: bytes of no sample), or
// neither (the decoder made decisions the bytes do not hold: damage). A segment that lost its
// last bytes often decodes its blocks from the zeros into decisions that code back into the very
// bytes that remain: such a segment is what an encoder writes for a picture of other blocks, and
// no decoder tells it from a whole one.
#include <atomic>
#include <cstdint>
#include <vector>

namespace rv {
class TStream;
}

namespace rv::codecs {

struct TArithmeticSegmentEnd {
  // The first 0xFF byte of the marker that ends the segment (a restart or any other), or the
  // stream's end when none does.
  int64_t markerAt = -1;
  // Just after the last byte of the file the decoder took, and how many zero bytes of its own it
  // read past the segment's data.
  int64_t dataEnd = -1;
  int64_t zerosRead = 0;
  // Just after the bytes an encoder writes for the decisions decoded, when the segment's bytes
  // begin with them (up to `markerAt`: whole; before: bytes follow that changed no decision);
  // -1 when they do not.
  int64_t encodedEnd = -1;
  // Whether the bytes between `encodedEnd` and `markerAt` are all zero (bytes an encoder may
  // keep), and whether the marker is a restart (more of the scan follows).
  bool zerosAfter = false;
  bool restart = false;
  // Every block of the segment decoded (no run past the band of coefficients, no magnitude past
  // what the coder codes, every coefficient within what samples of 8 bits can give), the segment
  // ending at the marker due (its restart marker, in order), and its bytes beginning with those
  // an encoder writes for its decisions.
  bool whole = false;
};

struct TArithmeticScanEnds {
  // Whether the stream is one the walk follows: a frame of arithmetic-coded DCT blocks of 8-bit
  // samples, sequential or progressive, its tables there. When not, nothing is told.
  bool followed = false;
  // The segments in file order; when one is not whole the walk stopped after it.
  std::vector<TArithmeticSegmentEnd> segments;
  // The decisions decoded (a count of work).
  int64_t decisions = 0;
};

// The ends of the arithmetic-coded segments of the JPEG stream read from `stream`'s position
// (its start of image), up to the end of the image. `blockLimit` bounds the blocks of the frame
// (the progressive one keeps a word a block). Reads the stream from its position on; the caller
// puts the position back. Once `giveUp` is set (a load given up) the walk ends, following nothing.
TArithmeticScanEnds ArithmeticScanEnds(TStream& stream, int64_t blockLimit,
                                       const std::atomic<bool>* giveUp = nullptr);

}  // namespace rv::codecs
