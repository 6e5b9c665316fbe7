#pragma once
// Writes small RIFF AVI files for the tests, the fuzz seeds and the benchmarks: one video
// stream of uncompressed 24-bit frames (rows bottom-up, padded to 4 bytes) with a stream
// header, a movie list and an index, as video tools write them; and rewrites the index of files
// the ffmpeg tool writes.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rv::iotest {

struct AviSpec {
  int32_t width = 5, height = 4;
  int32_t frames = 3;
  uint32_t rate = 25, scale = 1;
  // The stream's length as stored; -1: the number of frames.
  int64_t length = -1;
  // The bitmap header's compression code and width as stored (-1: the real width).
  uint32_t compression = 0;
  int64_t headerWidth = -1;
  // Whether the index's offsets count from the file's start instead of the movie list's four-cc.
  bool indexFromFileStart = false;
};

// The pixel (x, y), y counted from the top row, of frame `frame`: blue, green, red.
inline void AviPixel(int32_t frame, int32_t x, int32_t y, uint8_t bgr[3]) {
  bgr[0] = uint8_t(x * 13 + frame * 50);
  bgr[1] = uint8_t(y * 29 + frame * 7);
  bgr[2] = uint8_t(x * y + frame * 90);
}

std::vector<uint8_t> MakeAvi(const AviSpec& spec);

// Where MakeAvi put things: the offset of the "hdrl" list's data and of frame i's chunk header.
int64_t AviHeaderListOffset();
int64_t AviFrameChunkOffset(const AviSpec& spec, int32_t frame);

// The offsets of the index's entries of compressed frame chunks ("NNdc"), in the order of the
// chunks; none without an index ("idx1", the last chunk of the files the ffmpeg tool writes).
std::vector<size_t> AviFrameEntries(const std::vector<uint8_t>& avi);

// How a file's index is rewritten, as writers and damage leave them: calling every frame chunk a
// key frame, gone, or cut after the first half of its entries.
enum class TAviIndex { kEveryChunkAKeyFrame, kNone, kCutInHalf };

// The bytes of a file the ffmpeg tool wrote with its index rewritten, the RIFF list ending with
// them; as they are without an index.
std::vector<uint8_t> WithAviIndex(std::vector<uint8_t> avi, TAviIndex how);

// A file the ffmpeg tool wrote (one video stream, "00dc" chunks) rewritten as OpenDML writes
// files over 1 GB: its first `firstListFrames` chunks in the movie list of the first RIFF list
// ("AVI "), the others in that of a second one ("AVIX"); each movie list ends with a standard
// index ("ix00") of its chunks with their key flags, which the stream list's super-index
// ("indx") names, and the first RIFF list ends with an "idx1" index of its own chunks. How much
// of that indexing the file keeps:
enum class TOpenDmlIndex { kSuperIndexAndIdx1, kSuperIndexOnly, kIdx1Only, kNone };
// The super-index names the two standard indexes `repeat` times over, as a damaged one may.
std::vector<uint8_t> AsOpenDml(const std::vector<uint8_t>& avi, int32_t firstListFrames, TOpenDmlIndex how,
                               int32_t repeat = 1);

// A file of palette pictures the ffmpeg tool wrote (rawvideo, pal8: 8-bit frames in "00dc"
// chunks, palette changes in "00pc" chunks before the frames they apply to) rewritten as MS-RLE8
// (bottom-up): every `keyInterval`-th frame coded whole, the others as the pixels whose index
// differs from the frame before, each in runs; the palette changes stay where they are, and the
// index names the frames (the whole ones as key frames) and the palette changes.
std::vector<uint8_t> AsRle8(const std::vector<uint8_t>& avi, int32_t keyInterval);

}  // namespace rv::iotest
