#pragma once
// Where the coded data of each Huffman-coded scan of a JPEG stream end, to the bit, found by
// decoding the scans' codes (no coefficient is kept but whether it is nonzero, which the
// refinement scans of a progressive picture need to know how many bits they take).
//
// Bytes between the end of a scan's coded data and the marker after it are skipped by libjpeg,
// with a warning, whether they were added to a whole file or are the rest of a scan whose
// decoder lost its way on a damaged byte and finished its blocks early. The two are told apart
// by what the decoder did: the data of a whole scan end where its last block ends, in a byte
// whose bits after it are all 1s (an encoder pads its last byte so), with every code one the
// scan's tables hold and every run inside the block's coefficients; a scan whose decoder lost
// its way rarely ends so. (One that does is a whole scan of other blocks followed by bytes of no
// scan: no decoder tells it from one.)
#include <cstdint>
#include <vector>

namespace rv {
class TStream;
}

namespace rv::codecs {

struct THuffmanScanEnd {
  // The first 0xFF byte of the marker (no restart) that ends the scan's coded data.
  int64_t markerAt = -1;
  // Just after the last byte the decoder took a bit of.
  int64_t dataEnd = -1;
  // Every block decoded from the scan's own data (no marker met, no code the tables lack, no run
  // past the block's coefficients), each restart interval ending at its marker, and the bits
  // after the last one taken, in its byte, all 1s.
  bool whole = false;
};

// The ends of the Huffman-coded scans of the JPEG stream read from `stream`'s position (its start
// of image), in file order, up to the end of the image. Stops early, with the last end not
// whole, at anything it does not follow: an arithmetic-coded or lossless frame, a scan of tables
// it was not given, a segment cut short. `blockLimit` bounds the blocks of the frame (the
// progressive one keeps a word a block). Reads the stream from its position on; the caller puts
// the position back.
std::vector<THuffmanScanEnd> HuffmanScanEnds(TStream& stream, int64_t blockLimit);

}  // namespace rv::codecs
