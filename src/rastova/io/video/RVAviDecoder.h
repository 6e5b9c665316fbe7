#pragma once
// Compressed frames of an AVI file's video stream, decoded through FFmpeg's libraries, which
// stand in for the window system's video decompressors: libavformat's AVI demuxer (and no other
// format) reads the file's headers through the caller's own stream and tells the codec and its
// parameters, libavcodec decodes, libswscale turns the picture into 24-bit pixels. RVAvi.h owns
// the file, finds the stream's chunks and asks for frames by number; the uncompressed frames
// never come here. The packets are the chunks RVAvi.h found, read here by their place in the
// file: chunk n is packet n, whatever a chunk's size field claims (a demuxer that follows a
// lying size swallows the next chunk, and would number every packet after it one too low). A
// chunk whose header does not match what was found of it (its size field lies, or it runs past
// the file's end), or that the reader found to lie about its size, is damaged: it is never sent,
// and the frames whose pictures would rest on it fail, up to the next key picture. Decoders of
// palette pictures are given the colour table in force at each chunk (TRVAviPalette).
//
// Frame n is the picture shown n-th, the stream's chunks counted as the file's header counts
// frames: an empty chunk (a dropped frame) shows the frame before it again, and with codecs that
// store pictures out of their order (B-frames) the pictures are counted in the order they show.
// Empty chunks at the stream's start that only hold the place of pictures the encoder held back
// (B-frames packed into the chunk of the frame before them) are no dropped frames: the pictures
// count on without them, and frames after the last picture show it again.
// Decoding starts at the last key frame at or before the frame, unless the frames decoded last
// lead there sooner, or no later than a seek is seen to cost (the index's key frames may be none,
// so that the next frame is always decoded on). H.264 decoders give out only pictures they have
// recovered, from an IDR picture or from a recovery point (intra refresh codes no key pictures
// after the first, and the index calls the recovery points key frames): every picture they give
// out counts, and they are started some chunks before a recovery point on a predicted picture,
// whose picture may name pictures before it. With codecs that may store pictures out of their
// order, pictures stored after a key frame may show before it, or refer to pictures before it
// (open GOPs): unless the frame's own picture comes out of decoding from the key frame, it is
// decoded from the key frame before. Pictures out of the decoder before its first key picture
// may rest on pictures it never saw (a chunk the file's index calls a key frame may be none), and
// pictures the decoder marks as damaged are broken: neither is ever shown. Nor is a picture that
// rests on a broken one: the decoder took it after a broken or refused picture that others may be
// predicted from, with no key picture between that shows at or before it; before a picture is
// judged, the pictures the decoder took before it and still holds back are taken out (a B-picture
// shows before the picture it is predicted from). Decoders of pictures that each stand alone
// (MJPEG) refuse a damaged picture's packet (their explode option), an overread among them. The pictures a decoder
// still holds at the stream's end are numbered on from the last one out, unless it left some of
// them out, or the decoding stopped at a damaged chunk: then they are guesses too. A frame that
// only such pictures would show is looked for from the stream's start, or fails. The tries are
// chosen so that a frame costs no more packets than decoding it from the stream's start: the key
// frame is tried first only when it and the next try together cost no more, and a chunk the
// index calls a key frame that proves none (its picture is no key picture, or an H.264 chunk
// holds neither an IDR picture nor a recovery point) sends the decoding to the start.
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

namespace rv {

class TRVBitmap;
class TStream;
namespace codecs {
class TPageRows;
}

// One frame chunk of the video stream, in the order of the stream: where its data lies, its
// size (0: a dropped frame), whether the file's index calls it a key frame, and whether it is
// known to be damaged (its header lies about its size: no chunk header follows where it says it
// ends; its id is damaged; the palette in force there is not known): such a chunk is never read.
struct TRVAviChunk {
  int64_t offset;
  uint32_t size;
  bool key;
  bool damaged;
};

// The colour table of a stream of palette pictures as it stands at each place in the stream:
// the stream format's table, changed by the stream's palette-change chunks ("NNpc"), each from
// its place on. Entries are 0x00RRGGBB.
class TRVAviPalette {
 public:
  // The stream format's table; none: the stream has no palette.
  void SetTable(std::vector<uint32_t> table);
  bool Empty() const { return base_.empty(); }
  bool Changes() const { return !changes_.empty(); }
  // A change found at file offset `position` (after those added before): entries from `first` on,
  // and `unknown` entries after them that the change says it sets but does not hold (a damaged
  // change), which are not known from there on until later changes set them.
  void AddChange(int64_t position, uint32_t first, std::vector<uint32_t> entries, uint32_t unknown = 0);
  // The changes that lie before file offset `offset` (a chunk's data): the table in force there
  // is the one with them made.
  size_t ChangesBefore(int64_t offset) const;
  // The table with the first `changes` changes made (at most 256 entries).
  const std::vector<uint32_t>& Table(size_t changes);
  // Whether every entry of that table is known.
  bool Known(size_t changes) const;

 private:
  struct Change {
    int64_t position;
    uint32_t first;
    std::vector<uint32_t> entries;
    // Whether every entry is known once the change is made.
    bool known;
  };
  std::vector<uint32_t> base_;
  std::vector<Change> changes_;
  // The entries not known after the last change added.
  std::bitset<256> unknown_;
  // The table made last and the changes made in it: a stream read in order makes each change once.
  std::vector<uint32_t> table_;
  size_t made_ = 0;
};

class TRVAviDecoder {
 public:
  // Opens the demuxer over `stream` and the decoder of the video stream numbered `streamNumber`
  // (the first video stream when that one is none); its packets are `chunks`, whose headers
  // carry the id `chunkId` or `otherChunkId`. The stream is read at positions of the decoder's
  // own, so the caller may move it between calls; it and `chunks` must outlive the decoder.
  // `palette` is the stream's colour table, given to decoders of pictures of 8 bits and less:
  // each packet goes with the table in force at its chunk when it differs from the one the
  // decoder has, or is the first after a seek; it must outlive the decoder too. Frames
  // may hold at most `maxPixels` pixels. `streamCut`: the file's end cut the stream off after
  // `chunks` (the chunks after them are lost), so that the pictures the decoder holds at their
  // end are guesses, as after a damaged chunk. `needWidth` x `needHeight`, both positive: the
  // least size the caller needs of the frames; a decoder that decodes reduced (FFmpeg's lowres:
  // MJPEG and JPEG 2000, by 1/2, 1/4, 1/8) decodes them at the most reduced size still at least
  // that (FrameWidth x FrameHeight). nullptr when the file cannot be demuxed, holds no such stream,
  // or no decoder knows its format.
  static std::unique_ptr<TRVAviDecoder> Open(TStream& stream, int32_t streamNumber, int64_t maxPixels,
                                             const std::vector<TRVAviChunk>& chunks, uint32_t chunkId,
                                             uint32_t otherChunkId, TRVAviPalette& palette,
                                             bool streamCut = false, int32_t needWidth = 0,
                                             int32_t needHeight = 0);
  // The size of the frames the decoder gives: the stream's, halved (rounding up) for each level
  // of reduction it was opened with.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;
  ~TRVAviDecoder();
  TRVAviDecoder(const TRVAviDecoder&) = delete;
  TRVAviDecoder& operator=(const TRVAviDecoder&) = delete;

  // Decodes frame `frame` into `bitmap` as rv24RGB (an alpha plane of the codec's is dropped),
  // reporting into the frame's record `page` the rows and columns of the picture when it is the
  // frame's own, sound picture; else why there is none: the decoding met the file's end (a chunk
  // the end cuts, or the end of a stream the file cut off: cut short) or damage. The bitmap takes
  // the picture only when the record has the frame whole. False, leaving the bitmap as it was,
  // when it does not.
  bool GetFrame(int64_t frame, TRVBitmap& bitmap, codecs::TPageRows& page);

  struct TImpl;

 private:
  explicit TRVAviDecoder(std::unique_ptr<TImpl> impl);
  std::unique_ptr<TImpl> impl_;
};

namespace counting {
// The packets sent to decoders of AVI frames, per thread so that readings on other threads never
// race on it: the tests bound a frame's work by it.
extern thread_local int64_t AviPacketsDecoded;
}  // namespace counting

}  // namespace rv
