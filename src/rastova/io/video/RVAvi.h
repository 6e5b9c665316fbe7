#pragma once
// Single frames of AVI files. The window system's video-file library has no counterpart here:
// this reader of RIFF AVI files takes the first video ("vids") stream, its header's scale, rate
// and length and its frame chunks. Uncompressed frames (BI_RGB, BI_BITFIELDS) are read as
// packed device-independent bitmaps (the stream's bitmap header with the chunk's bytes as pixel
// rows) by the packed-DIB reader; compressed ones are decoded by FFmpeg's libraries
// (RVAviDecoder.h), and a stream whose format no decoder there knows is not opened.
//
// Files over 1 GB are OpenDML files: the first RIFF list ("AVI ") is followed by further ones
// ("AVIX"), each with a movie list of its own, and the stream's list holds a super-index
// ("indx") of standard indexes ("ixNN" chunks, one in each movie list) that name every chunk of
// the stream; the "idx1" index names only those of the first RIFF list. The frame chunks come
// from the super-index when it has one that fits, else from the "idx1" index, else from the
// movie lists' chunk headers; those after the end of an index that stops short of the stream's
// length come from the movie lists too. An uncompressed frame's chunk holds the format's rows
// exactly: one of another size is damaged, and, found by its header, ends the frames found (it
// may have swallowed those after it). An "idx1" entry whose id is damaged keeps its place: the
// chunk it names tells whether it is a frame's. Found by their headers, a frame chunk after which
// no chunk header follows where its size says it ends lies about its size, and fails; a chunk of
// an id the reader does not know stands for the chunk whose id it lies nearest to in bits among
// those that keep one of its halves (its stream number or its kind; a flipped bit damages one):
// a frame's keeps its place and fails, and one that stands for no single kind is the last frame,
// which fails (it may be a frame's, and the frames after it could not be numbered). A chunk of an
// odd size is followed by a pad byte, or, in files whose writer left it out, by the next chunk's
// header at once. Palette
// changes ("NNpc" chunks) apply from their place in the stream on; one that holds fewer entries
// than it says, or whose id is damaged, leaves the entries it would change unknown, and the
// frames drawn with them fail until later changes set them again. Every size read from the file
// is checked against the file, and every count of entries of a list (the indexes, the format
// block, a palette change) is bounded by the bytes the file holds before a byte is allocated: chunk
// sizes against the list that holds them and the file's end, index entries against their chunks, the stream
// header and format against their chunks, the frame count against the frame chunks the file holds, the pixels
// of a compressed frame against what the file's bytes can code, and, before FFmpeg's demuxer reads a file,
// the sizes of the text lists it would allocate by against the file's end and the lists in front of the
// frames against the chunks they hold.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rastova/core/RVDibTransfer.h"
#include "rastova/core/RVProgressRec.h"
#include "rastova/io/video/RVAviDecoder.h"

namespace rv {

class TRVBitmap;
class TStream;
namespace codecs {
class TPageRows;
}

class TRVAviFile {
 public:
  TRVAviFile();
  ~TRVAviFile();
  TRVAviFile(const TRVAviFile&) = delete;
  TRVAviFile& operator=(const TRVAviFile&) = delete;

  // Opens a file (EFOpenError when it cannot be opened) or takes a stream; false, holding
  // nothing, when it is no AVI file with a video stream whose format is a bitmap header.
  bool Open(const std::string& fileName);
  bool Open(std::unique_ptr<TStream> stream);
  // Whether the file (the last one opened, also when the open failed) ends before the size its RIFF
  // header gives: it is cut short; a failed open of a whole file found damage or no AVI file.
  bool FileCut() const { return fileCut_; }
  // The load whose size policy the picture's size is admitted by (TRVProgressRec::AdmitPicture)
  // when a file is opened, before its decoder is made, and whose least size the decoder decodes
  // its frames reduced to, where it can (TRVProgressRec::DecodeAtLeastWidth: MJPEG and JPEG 2000
  // frames at 1/2, 1/4, 1/8); none: no policy is asked, and frames come at their own size.
  void SetAdmission(TRVProgressRec* load) { admission_ = load; }
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }

  // The video stream's header: time scale, rate (frames per second = rate / scale) and length
  // in frames, as stored.
  uint32_t Scale() const { return scale_; }
  uint32_t Rate() const { return rate_; }
  uint32_t Length() const { return length_; }
  // The frames that can be asked for: the stream's length, at most the frame chunks present.
  int32_t FrameCount() const;
  // Milliseconds per frame, the fraction dropped; 0 when rate or scale is 0.
  int32_t FrameDelay() const;
  const TBitmapInfoHeader& Format() const { return format_; }

  // Whether the frames need a decoder (the bitmap header names a compression other than BI_RGB
  // and BI_BITFIELDS).
  bool Compressed() const;

  // The size of the stream's frames, as its bitmap header gives it.
  int32_t PictureWidth() const;
  int32_t PictureHeight() const;
  // The size of the pictures GetFrame delivers: the stream's frames', or the reduced size the
  // decoder was opened for (see SetAdmission). The size of a frame's record.
  int32_t FrameWidth() const;
  int32_t FrameHeight() const;

  // Decodes frame `frame` (0-based; an empty chunk repeats the frame before it) into `bitmap`,
  // reporting into the frame's record `page` (of the frames' size) what its data gave, and why
  // they gave no more: the file's end cut the frame's chunk or the chunks its picture rests on
  // (cut short), or they are damaged. The picture is delivered only when the record has it whole.
  // Returns the bit count of the picture delivered (the bitmap header's; 24 for decoded frames),
  // or 0, leaving the bitmap as it was.
  int32_t GetFrame(int32_t frame, TRVBitmap& bitmap, codecs::TPageRows& page);
  // The same, decided through a record of its own: 0 when the frame is outside the file, cut or
  // damaged, or the reader refuses it.
  int32_t GetFrame(int32_t frame, TRVBitmap& bitmap);

 private:
  TRVProgressRec* admission_ = nullptr;
  struct List {
    int64_t start, end;  // of the data after the list's kind
  };
  // What a walk through a movie list is shown of each chunk: its header's place, id and size,
  // and the end of the list that holds it. It returns false to end the walk.
  using TChunkVisit = std::function<bool(int64_t header, uint32_t id, uint32_t size, int64_t listEnd)>;
  bool ReadHeaderList(int64_t start, int64_t end);
  void ReadStreamList(int64_t start, int64_t end, int32_t streamNumber);
  bool ReadEntries(int64_t at, int64_t claimed, int64_t end, int64_t entrySize,
                   std::vector<uint8_t>& entries);
  int64_t MaxFrames() const;
  bool ReadIndex(int64_t start, int64_t size, int64_t movie);
  int64_t DamagedEntryChunk(int64_t base, int64_t movie, uint32_t offset, uint32_t id);
  bool KnownChunkId(uint32_t id) const;
  bool HasPalette(size_t stream) const;
  bool ReadSuperIndex();
  bool ReadStandardIndex(int64_t header, uint32_t size);
  bool WalkMovie(int64_t start, int64_t end, int32_t depth, const TChunkVisit& visit);
  bool IndexMovie(int64_t start, int64_t end, int64_t after);
  // What a chunk of an id the reader does not know in a movie list stands for.
  enum class TDamagedId { kFrame, kPaletteChange, kOther, kUnknown };
  TDamagedId DamagedIdKind(uint32_t id) const;
  bool HeaderFollows(int64_t dataEnd, uint32_t size, int64_t listEnd);
  int64_t NextChunk(int64_t dataEnd, uint32_t size);
  void ReadPalette(const std::vector<List>& movies);
  void ReadPaletteChange(int64_t header, uint32_t size);
  const std::vector<uint8_t>& FormatAt(int64_t offset);
  bool ChunkAt(int64_t header, uint32_t size);
  uint32_t IdAt(int64_t header);
  bool ClaimsFitFile(int64_t movieHeader, int64_t next);
  bool TextListFits(int64_t header, uint32_t size) const;
  bool ChunksFill(int64_t start, int64_t end, int32_t depth);
  uint32_t ChunkId(const char (&kind)[3]) const;
  bool ReadAt(int64_t offset, void* buffer, int64_t count);
  int64_t MaxFramePixels() const;
  bool FitsFormat(uint32_t size) const;

  // The decoder reads the stream: it is declared after it, so that it goes first.
  std::unique_ptr<TStream> stream_;
  std::unique_ptr<TRVAviDecoder> decoder_;
  int64_t fileSize_ = 0;
  bool found_ = false;
  int32_t videoStream_ = -1;
  uint32_t scale_ = 0, rate_ = 0, length_ = 0;
  TBitmapInfoHeader format_{};
  // The stream format block: the bitmap header and its colour table.
  std::vector<uint8_t> formatBlock_;
  // The stream's super-index (offset and size of its data; -1: none).
  int64_t superIndex_ = -1;
  uint32_t superIndexSize_ = 0;
  // The type ("vids", "auds", ...; 0 when its header cannot be read) of each stream of the file,
  // by number.
  std::vector<uint32_t> streamTypes_;
  // Whether each stream of the file, by number, is a video stream of palette pictures.
  std::vector<bool> streamPalettes_;
  std::vector<TRVAviChunk> frames_;
  // Whether the file's end cut the stream off: the frames of its length after the chunks found
  // are lost.
  bool streamCut_ = false;
  bool fileCut_ = false;
  std::vector<uint8_t> frameBuffer_;
  // The colour table of a stream of 8 bits and less, and the format block of uncompressed frames
  // made with the table in force at a frame when the stream changes it.
  TRVAviPalette palette_;
  std::vector<uint8_t> frameFormat_;
};

}  // namespace rv
