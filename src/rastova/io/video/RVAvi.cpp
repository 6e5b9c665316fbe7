#include "rastova/io/video/RVAvi.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/Round.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/video/RVAviDecoder.h"

namespace rv {

namespace {

constexpr uint32_t Tag(const char (&t)[5]) { return MakeFourCC(t[0], t[1], t[2], t[3]); }

// Whether pictures of `bitCount` bits are palette pictures.
bool PaletteBitCount(uint32_t bitCount) { return bitCount >= 1 && bitCount <= 8; }

uint32_t LE32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A stream format block is a bitmap header and at most a full colour table and some codec data.
constexpr uint32_t kMaxFormatBlock = 65536;
// Lists inside the movie list ("rec " groups) nest this deep at most.
constexpr int32_t kMaxListDepth = 4;
// Pixels a compressed frame may hold: a number always allowed (2048 x 2048), and beyond it what
// the file's bytes can code (a flat picture codes very compactly, but not without bound: at most
// 2048 pixels a byte), never more than 8192 x 8192. The decoders allocate whole pictures (and
// keep several as references) before a byte of them is decoded.
constexpr int64_t kPixelSlack = int64_t(1) << 22;
constexpr int64_t kPixelsPerByte = 2048;
constexpr int64_t kMaxFramePixels = int64_t(1) << 26;
// The part in front of the movie list is searched in blocks of this size.
constexpr int64_t kSearchBlock = 65536;

}  // namespace

TRVAviFile::TRVAviFile() = default;
TRVAviFile::~TRVAviFile() = default;

bool TRVAviFile::Open(const std::string& fileName) {
  return Open(std::make_unique<TRVInputFileStream>(fileName));
}

void TRVAviFile::Close() {
  decoder_.reset();
  stream_.reset();
  fileSize_ = 0;
  found_ = false;
  videoStream_ = -1;
  scale_ = rate_ = length_ = 0;
  format_ = TBitmapInfoHeader{};
  formatBlock_.clear();
  superIndex_ = -1;
  superIndexSize_ = 0;
  streamTypes_.clear();
  streamPalettes_.clear();
  frames_.clear();
  streamCut_ = false;
  frameBuffer_.clear();
  frameBuffer_.shrink_to_fit();
  palette_ = TRVAviPalette{};
  frameFormat_.clear();
}

bool TRVAviFile::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (offset < 0 || count < 0 || offset > fileSize_ || count > fileSize_ - offset) return false;
  stream_->SetPosition(offset);
  return stream_->Read(buffer, count) == count;
}

bool TRVAviFile::Open(std::unique_ptr<TStream> stream) {
  Close();
  if (!stream) return false;
  stream_ = std::move(stream);
  fileSize_ = stream_->GetSize();
  uint8_t riff[12];
  // A file that ends before the size its RIFF header gives is cut short; why a failed open failed.
  fileCut_ = fileSize_ < 12;
  if (!ReadAt(0, riff, 12) || LE32(riff) != Tag("RIFF") || LE32(riff + 8) != Tag("AVI ")) {
    Close();
    return false;
  }
  fileCut_ = 8 + int64_t(LE32(riff + 4)) > fileSize_;
  // A RIFF size beyond the file's end is taken as far as the file goes (a cut file keeps the
  // frames it still holds).
  const int64_t end = std::min<int64_t>(fileSize_, 8 + int64_t(LE32(riff + 4)));
  bool header = false;
  int64_t movie = -1, movieEnd = 0, movieNext = 0, index = -1, indexSize = 0;
  // Whether the file ends inside a movie list: the chunks it held from there on are lost.
  bool moviesCut = false;
  for (int64_t pos = 12; pos + 8 <= end;) {
    uint8_t h[12];
    if (!ReadAt(pos, h, 8)) break;
    const uint32_t id = LE32(h), size = LE32(h + 4);
    const int64_t dataEnd = pos + 8 + int64_t(size);
    if (id == Tag("LIST") && size >= 4 && ReadAt(pos + 8, h + 8, 4)) {
      const uint32_t kind = LE32(h + 8);
      const int64_t listEnd = std::min(dataEnd, end);
      if (kind == Tag("hdrl") && !header) {
        header = true;
        if (!ReadHeaderList(pos + 12, listEnd)) break;
      } else if (kind == Tag("movi") && found_ && movie < 0) {
        movie = pos + 8;
        movieEnd = listEnd;
        movieNext = dataEnd + (size & 1);
        moviesCut = dataEnd > fileSize_;
      }
    } else if (id == Tag("idx1") && index < 0) {
      index = pos + 8;
      indexSize = std::min(dataEnd, end) - index;
    }
    pos = dataEnd + (size & 1);
  }
  std::vector<List> movies;
  if (movie >= 0) movies.push_back(List{movie + 4, movieEnd});
  // The RIFF lists of an OpenDML file that follow the first, each with its movie list.
  for (int64_t pos = 8 + int64_t(LE32(riff + 4)) + (LE32(riff + 4) & 1);
       movie >= 0 && pos + 12 <= fileSize_;) {
    uint8_t h[12];
    if (!ReadAt(pos, h, 12) || LE32(h) != Tag("RIFF") || LE32(h + 8) != Tag("AVIX")) break;
    const int64_t listEnd = std::min<int64_t>(fileSize_, pos + 8 + int64_t(LE32(h + 4)));
    for (int64_t at = pos + 12; at + 12 <= listEnd;) {
      if (!ReadAt(at, h, 12)) break;
      const uint32_t size = LE32(h + 4);
      if (LE32(h) == Tag("LIST") && size >= 4 && LE32(h + 8) == Tag("movi")) {
        movies.push_back(List{at + 12, std::min<int64_t>(listEnd, at + 8 + int64_t(size))});
        moviesCut = moviesCut || at + 8 + int64_t(size) > fileSize_;
      }
      at += 8 + int64_t(size) + (size & 1);
    }
    pos += 8 + int64_t(LE32(h + 4)) + (LE32(h + 4) & 1);
  }
  if (movie >= 0) {
    const bool indexed =
        (superIndex_ >= 0 && ReadSuperIndex()) || (index >= 0 && ReadIndex(index, indexSize, movie));
    // An index that ends before the stream's length (cut short, written before the last frames
    // were, or naming only the first RIFF list's chunks) leaves the frames after it to the movie
    // lists, up to a chunk that may be a frame's or not.
    if (!indexed || int64_t(frames_.size()) < MaxFrames()) {
      int64_t after = -1;
      for (const TRVAviChunk& c : frames_) after = std::max(after, c.offset);
      for (const List& m : movies)
        if (!IndexMovie(m.start, m.end, after)) break;
    }
    if (found_ && format_.biBitCount <= 8) ReadPalette(movies);
  }
  // The size policy holds the stream's pictures before a decoder is made for them.
  if (found_ && admission_ && !admission_->AdmitPicture(PictureWidth(), PictureHeight())) {
    Close();
    return false;
  }
  // Without frames there is nothing to decode.
  const bool decode = found_ && Compressed() && !frames_.empty();
  // A stream whose chunks the file's end cut off ends at no end of its own: the pictures a
  // decoder still holds there may show after pictures of the chunks lost.
  streamCut_ = moviesCut && int64_t(frames_.size()) < int64_t(length_);
  if (decode && ClaimsFitFile(movie - 8, movieNext))
    decoder_ = TRVAviDecoder::Open(*stream_, videoStream_, MaxFramePixels(), frames_, ChunkId("dc"),
                                   ChunkId("db"), palette_, streamCut_, admission_ ? admission_->DecodeAtLeastWidth : 0,
                                   admission_ ? admission_->DecodeAtLeastHeight : 0);
  if (!found_ || (decode && !decoder_)) {
    Close();
    return false;
  }
  return true;
}

// FFmpeg's demuxer allocates what a text list ("LIST" "INFO") claims to hold before it reads it:
// one claiming gigabytes costs gigabytes, zeroed, in a file of a few hundred bytes. Whether every
// text list it can come upon fits in the file. In front of the movie list (its header at
// `movieHeader`) the demuxer walks into every list, taking the first movie list it meets: the
// lists there must be filled by their chunks exactly (a chunk passing its list's end would lead
// the demuxer past the movie list into the frames), no other movie list may stand there, and text
// lists are looked for at every byte (a damaged chunk may leave the demuxer's walk elsewhere than
// this reader's). Behind the movie list (from `next`) the demuxer steps from chunk to chunk to the
// file's end, as this reader does.
bool TRVAviFile::ClaimsFitFile(int64_t movieHeader, int64_t next) {
  for (int64_t pos = 12; pos < movieHeader;) {
    uint8_t h[8];
    if (!ReadAt(pos, h, 8)) return false;
    const uint32_t size = LE32(h + 4);
    if (LE32(h) == Tag("LIST") && (size < 4 || !ChunksFill(pos + 12, pos + 8 + int64_t(size), 1)))
      return false;
    pos += 8 + int64_t(size) + (size & 1);
  }
  std::vector<uint8_t> block;
  for (int64_t from = 12; from < movieHeader; from += kSearchBlock) {
    // Each block reads on by the 12 bytes of a list header, as far as the file goes.
    const int64_t count = std::min(movieHeader - from, kSearchBlock) + 11;
    block.resize(size_t(std::min(count, fileSize_ - from)));
    if (!ReadAt(from, block.data(), int64_t(block.size()))) return false;
    for (size_t i = 0; i + 12 <= block.size() && from + int64_t(i) < movieHeader; ++i) {
      const uint8_t* p = block.data() + i;
      if (LE32(p) != Tag("LIST")) continue;
      if (LE32(p + 8) == Tag("movi")) return false;
      if (LE32(p + 8) == Tag("INFO") && !TextListFits(from + int64_t(i), LE32(p + 4))) return false;
    }
  }
  for (int64_t pos = next; pos + 12 <= fileSize_;) {
    uint8_t h[12];
    if (!ReadAt(pos, h, 12)) return false;
    const uint32_t size = LE32(h + 4);
    if (LE32(h) == Tag("LIST") && LE32(h + 8) == Tag("INFO") && !TextListFits(pos, size)) return false;
    pos += 8 + int64_t(size) + (size & 1);
  }
  return true;
}

bool TRVAviFile::TextListFits(int64_t header, uint32_t size) const {
  return header + 8 + int64_t(size) <= fileSize_;
}

// Whether the chunks of the list data [start, end) fill it exactly (pad bytes included), and so
// do those of the lists among them, at most kMaxListDepth deep.
bool TRVAviFile::ChunksFill(int64_t start, int64_t end, int32_t depth) {
  int64_t pos = start;
  while (pos < end) {
    uint8_t h[8];
    if (end - pos < 8 || !ReadAt(pos, h, 8)) return false;
    const uint32_t size = LE32(h + 4);
    const int64_t dataEnd = pos + 8 + int64_t(size);
    if (dataEnd > end) return false;
    if (LE32(h) == Tag("LIST") &&
        (size < 4 || depth >= kMaxListDepth || !ChunksFill(pos + 12, dataEnd, depth + 1)))
      return false;
    pos = dataEnd + (size & 1);
  }
  return pos == end;
}

bool TRVAviFile::Compressed() const {
  return format_.biCompression != BI_RGB && format_.biCompression != BI_BITFIELDS;
}

int64_t TRVAviFile::MaxFramePixels() const {
  if (fileSize_ >= (kMaxFramePixels - kPixelSlack) / kPixelsPerByte) return kMaxFramePixels;
  return fileSize_ * kPixelsPerByte + kPixelSlack;
}

// The header list: every stream's type, and the first video stream's header, format and
// super-index.
bool TRVAviFile::ReadHeaderList(int64_t start, int64_t end) {
  int32_t streamNumber = 0;
  for (int64_t pos = start; pos + 8 <= end;) {
    uint8_t h[12];
    if (!ReadAt(pos, h, 8)) break;
    const uint32_t id = LE32(h), size = LE32(h + 4);
    const int64_t dataEnd = pos + 8 + int64_t(size);
    if (dataEnd > end) break;
    if (id == Tag("LIST") && size >= 4 && ReadAt(pos + 8, h + 8, 4) && LE32(h + 8) == Tag("strl"))
      ReadStreamList(pos + 12, dataEnd, streamNumber++);
    pos = dataEnd + (size & 1);
  }
  return found_;
}

// One stream's list: its header ("strh"), whose type is noted, and for the first video stream its
// format ("strf") and super-index ("indx").
void TRVAviFile::ReadStreamList(int64_t start, int64_t end, int32_t streamNumber) {
  streamTypes_.push_back(0);
  streamPalettes_.push_back(false);
  bool video = false, otherVideo = false;
  uint32_t scale = 0, rate = 0, length = 0;
  for (int64_t pos = start; pos + 8 <= end;) {
    uint8_t h[8];
    if (!ReadAt(pos, h, 8)) return;
    const uint32_t id = LE32(h), size = LE32(h + 4);
    const int64_t dataEnd = pos + 8 + int64_t(size);
    if (dataEnd > end) return;
    if (id == Tag("strh")) {
      // Type, handler, flags, priority, language, initial frames, scale, rate, start, length.
      uint8_t sh[36];
      if (size < sizeof sh || !ReadAt(pos + 8, sh, sizeof sh)) return;
      streamTypes_.back() = LE32(sh);
      // The first video stream is read; the file's other streams only have their type noted, and
      // for video streams whether they hold palette pictures.
      if (LE32(sh) != Tag("vids")) return;
      otherVideo = found_;
      video = !found_;
      scale = LE32(sh + 20);
      rate = LE32(sh + 24);
      length = LE32(sh + 32);
    } else if (id == Tag("indx") && video) {
      superIndex_ = pos + 8;
      superIndexSize_ = size;
    } else if (id == Tag("strf") && otherVideo) {
      uint8_t bits[2];
      if (size >= sizeof(TBitmapInfoHeader) && ReadAt(pos + 8 + 14, bits, 2))
        streamPalettes_.back() = PaletteBitCount(uint32_t(bits[0]) | uint32_t(bits[1]) << 8);
      return;
    } else if (id == Tag("strf") && video && !found_) {
      std::vector<uint8_t> block;
      if (size < sizeof(TBitmapInfoHeader) || size > kMaxFormatBlock ||
          !ReadEntries(pos + 8, size, dataEnd, 1, block) || block.size() != size)
        return;
      std::memcpy(&format_, block.data(), sizeof format_);
      if (format_.biSize < sizeof(TBitmapInfoHeader) || format_.biSize > size) return;
      formatBlock_ = std::move(block);
      streamPalettes_.back() = PaletteBitCount(format_.biBitCount);
      scale_ = scale;
      rate_ = rate;
      length_ = length;
      videoStream_ = streamNumber;
      found_ = true;
    }
    pos = dataEnd + (size & 1);
  }
}

// Reads `claimed` entries of `entrySize` bytes at `at`, at most as many as lie whole before `end`
// (the end of the chunk that holds them) and the file's end. Every count of entries the file
// states goes through here before anything is allocated for them, so that a list's claim never
// sizes memory its file does not fill. False when they cannot be read.
bool TRVAviFile::ReadEntries(int64_t at, int64_t claimed, int64_t end, int64_t entrySize,
                             std::vector<uint8_t>& entries) {
  entries.clear();
  if (at < 0 || entrySize <= 0) return false;
  const int64_t held = std::max<int64_t>(std::min(end, fileSize_) - at, 0) / entrySize;
  const int64_t count = std::clamp<int64_t>(claimed, 0, held);
  entries.resize(size_t(count * entrySize));
  return ReadAt(at, entries.data(), count * entrySize);
}

// The frames the stream can have: its length, at most one for every chunk header (8 bytes) the
// file holds, however often its indexes name the same chunks.
int64_t TRVAviFile::MaxFrames() const { return std::min<int64_t>(length_, fileSize_ / 8); }

// Takes the video stream's frame chunks from the file's index ("idx1": 16-byte entries of chunk
// id, flags, offset and size) up to the stream's length, which spares reading every chunk header
// of a long file. The offsets count from the movie list's four-cc at `movie` or from the file's
// start: the first entry of the stream, whose chunk must be there, tells which. An entry of an
// id the reader does not know (damaged) is the frame of the chunk it names when that is one, so
// that no frame after it takes the next one's chunk. False, taking nothing, when the index lists
// no chunk of the stream, does not fit the file, or holds an entry whose id and chunk are both
// unknown; a chunk that does not match its entry is found when its frame is loaded.
bool TRVAviFile::ReadIndex(int64_t start, int64_t size, int64_t movie) {
  std::vector<uint8_t> entries;
  if (!ReadEntries(start, size / 16, start + size, 16, entries) || entries.empty()) return false;
  const uint32_t db = ChunkId("db"), dc = ChunkId("dc");
  int64_t base = -1;
  for (size_t at = 0; at < entries.size() && int64_t(frames_.size()) < MaxFrames(); at += 16) {
    const uint8_t* e = entries.data() + at;
    const uint32_t id = LE32(e), offset = LE32(e + 8), chunkSize = LE32(e + 12);
    int64_t header = -1;
    if (id == db || id == dc) {
      for (const int64_t from : {movie, int64_t(0)})
        if (base < 0 && ChunkAt(from + offset, chunkSize)) base = from;
      if (base < 0) break;
      header = base + offset;
    } else if (!KnownChunkId(id)) {
      header = DamagedEntryChunk(base, movie, offset, id);
      if (header == -2) {
        base = -1;
        break;
      }
    }
    if (header < 0) continue;
    if (header + 8 > fileSize_) break;  // the chunks of a cut file end here
    frames_.push_back(TRVAviChunk{header + 8, chunkSize, (LE32(e + 4) & 0x10) != 0, false});
  }
  if (base < 0) frames_.clear();
  return !frames_.empty();
}

// The header of the chunk an index entry of an unknown id names (from `base`, or when that is not
// known yet from the movie list or the file's start), when it is a frame chunk of the video
// stream: the entry's id is damaged. So is a chunk of the entry's own id when that id stands for a
// frame's (the chunk's id was damaged in the same way: the frame keeps its place, and fails). -1
// when it is a chunk of the entry's own id standing for another kind, or of a kind the reader
// knows, so that the entry is another's; -2 when it is neither (the entry's offset is damaged too,
// or the index is none).
int64_t TRVAviFile::DamagedEntryChunk(int64_t base, int64_t movie, uint32_t offset, uint32_t id) {
  const int64_t bases[2] = {base >= 0 ? base : movie, base >= 0 ? base : 0};
  bool another = false;
  for (const int64_t from : bases) {
    const uint32_t found = IdAt(from + int64_t(offset));
    if (found == ChunkId("db") || found == ChunkId("dc")) return from + int64_t(offset);
    if (found == id && base >= 0 && DamagedIdKind(id) == TDamagedId::kFrame) return from + int64_t(offset);
    another = another || found == id || KnownChunkId(found);
  }
  return another ? -1 : -2;
}

// Whether stream `stream` holds palette pictures (its format was read and is of 8 bits or less):
// only such a stream changes its palette.
bool TRVAviFile::HasPalette(size_t stream) const {
  return stream < streamPalettes_.size() && streamPalettes_[stream];
}

// Whether `id` is that of a chunk the reader knows to be no frame of the video stream: a list
// ("LIST", or "rec " as indexes name group lists), padding ("JUNK"), a standard index ("ixNN"),
// the video stream's palette changes, or a chunk of another stream of the file of a kind streams
// of its type hold (frames and palette changes of video streams, "wb" of audio streams, any kind
// of streams of other types).
bool TRVAviFile::KnownChunkId(uint32_t id) const {
  if (id == Tag("LIST") || id == Tag("rec ") || id == Tag("JUNK")) return true;
  const char c[4] = {char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
  const auto digit = [](char d) { return d >= '0' && d <= '9'; };
  const auto lower = [](char l) { return l >= 'a' && l <= 'z'; };
  if (c[0] == 'i' && c[1] == 'x' && digit(c[2]) && digit(c[3])) return true;
  if (!digit(c[0]) || !digit(c[1]) || !lower(c[2]) || !lower(c[3])) return false;
  const size_t stream = size_t(c[0] - '0') * 10 + size_t(c[1] - '0');
  if (stream >= streamTypes_.size()) return false;
  const uint32_t kind = MakeFourCC(c[2], c[3], 0, 0);
  const auto is = [&](const char(&k)[3]) { return kind == MakeFourCC(k[0], k[1], 0, 0); };
  // Palette changes belong to streams of palette pictures only: in another stream the id is a
  // damaged one.
  if (int32_t(stream) == videoStream_) return is("pc") && HasPalette(stream);
  if (streamTypes_[stream] == Tag("vids")) return is("db") || is("dc") || (is("pc") && HasPalette(stream));
  if (streamTypes_[stream] == Tag("auds")) return is("wb");
  return true;
}

// Takes the video stream's frame chunks from its super-index: 16-byte entries of the file offset
// and size of a standard index, after a 24-byte header (entry length in 32-bit words 4, index of
// indexes, entry count). False, taking nothing, when it is not such an index or its first
// standard index or first chunk is not where it says; a standard index after it that is not
// ends the chunks taken (the movie lists give the rest).
bool TRVAviFile::ReadSuperIndex() {
  uint8_t h[24];
  if (superIndexSize_ < sizeof h || !ReadAt(superIndex_, h, sizeof h)) return false;
  if (LE32(h) != 4 || h[3] != 0) return false;  // 4 words an entry, an index of indexes
  std::vector<uint8_t> entries;
  if (!ReadEntries(superIndex_ + int64_t(sizeof h), LE32(h + 4), superIndex_ + int64_t(superIndexSize_), 16,
                   entries) ||
      entries.empty())
    return false;
  const int64_t count = int64_t(entries.size() / 16);
  for (int64_t i = 0; i < count && int64_t(frames_.size()) < MaxFrames(); ++i) {
    const uint8_t* e = entries.data() + i * 16;
    const uint64_t offset = uint64_t(LE32(e)) | uint64_t(LE32(e + 4)) << 32;
    if (offset > uint64_t(fileSize_) || !ReadStandardIndex(int64_t(offset), LE32(e + 8))) {
      if (frames_.empty()) return false;
      break;
    }
  }
  if (frames_.empty() || !ChunkAt(frames_.front().offset - 8, frames_.front().size)) {
    frames_.clear();
    return false;
  }
  return true;
}

// One standard index: the chunk ("ixNN") whose header is at `header`, of `size` bytes as the
// super-index says (with its header or without), holding after a 24-byte header (entry length in
// words 2, an index of chunks, entry count, chunk id, base offset) 8-byte entries of the offset of
// a chunk's data from the base and its size, the top bit set for chunks that are no key frames.
// The entries taken are those the chunk and the file hold, at most the frames still wanted. False
// when it is no such index, or when its chunks end before it does (a cut file: the standard
// indexes after it name chunks past the file's end too).
bool TRVAviFile::ReadStandardIndex(int64_t header, uint32_t size) {
  uint8_t h[32];
  // Writers give the chunk's size with its header or without.
  if (!ReadAt(header, h, sizeof h) || (LE32(h + 4) != size && int64_t(LE32(h + 4)) + 8 != size)) return false;
  size = LE32(h + 4);
  if (size < 24) return false;
  const uint8_t* d = h + 8;
  if (LE32(d) != (2 | (1u << 24)) || (LE32(d + 8) != ChunkId("dc") && LE32(d + 8) != ChunkId("db")))
    return false;
  const uint64_t base = uint64_t(LE32(d + 12)) | uint64_t(LE32(d + 16)) << 32;
  if (base > uint64_t(fileSize_)) return false;
  std::vector<uint8_t> entries;
  const int64_t wanted = std::min<int64_t>(LE32(d + 4), MaxFrames() - int64_t(frames_.size()));
  if (!ReadEntries(header + int64_t(sizeof h), wanted, header + 8 + int64_t(size), 8, entries)) return false;
  for (size_t at = 0; at < entries.size(); at += 8) {
    const uint32_t offset = LE32(entries.data() + at), chunkSize = LE32(entries.data() + at + 4);
    const int64_t data = int64_t(base) + offset;
    if (data > fileSize_) return false;  // the chunks of a cut file end here
    frames_.push_back(TRVAviChunk{data, chunkSize & 0x7FFFFFFF, (chunkSize & 0x80000000) == 0, false});
  }
  return true;
}

// Whether a frame chunk of the video stream of `size` bytes starts at `header`.
bool TRVAviFile::ChunkAt(int64_t header, uint32_t size) {
  uint8_t h[8];
  return ReadAt(header, h, 8) && (LE32(h) == ChunkId("db") || LE32(h) == ChunkId("dc")) &&
         LE32(h + 4) == size;
}

// The id of the chunk whose header is at `header`; 0 when the file holds none there.
uint32_t TRVAviFile::IdAt(int64_t header) {
  uint8_t h[8];
  return ReadAt(header, h, 8) ? LE32(h) : 0;
}

// The id of the video stream's chunks of a kind: "NNdb" uncompressed, "NNdc" compressed, NN the
// stream number.
uint32_t TRVAviFile::ChunkId(const char (&kind)[3]) const {
  return MakeFourCC(char('0' + (videoStream_ / 10) % 10), char('0' + videoStream_ % 10), kind[0], kind[1]);
}

// Walks the chunks of the movie list data [start, end) and of the lists among them ("rec "
// groups, at most kMaxListDepth deep), as `visit` is shown them. False when `visit` ended it.
bool TRVAviFile::WalkMovie(int64_t start, int64_t end, int32_t depth, const TChunkVisit& visit) {
  for (int64_t pos = start; pos + 8 <= end;) {
    uint8_t h[8];
    if (!ReadAt(pos, h, 8)) return true;
    const uint32_t id = LE32(h), size = LE32(h + 4);
    const int64_t dataEnd = pos + 8 + int64_t(size);
    if (id == Tag("LIST")) {
      if (size >= 4 && depth < kMaxListDepth &&
          !WalkMovie(pos + 12, std::min(dataEnd, end), depth + 1, visit))
        return false;
    } else if (!visit(pos, id, size, end)) {
      return false;
    }
    pos = NextChunk(dataEnd, size);
  }
  return true;
}

// Where the chunk after one of `size` bytes whose data ends at `dataEnd` begins: after the pad
// byte that evens an odd size, unless no chunk header stands there and one stands right at the
// data's end (writers that leave the pad byte out; other readers find those chunks too).
int64_t TRVAviFile::NextChunk(int64_t dataEnd, uint32_t size) {
  if ((size & 1) == 0) return dataEnd;
  const auto headerAt = [&](int64_t at) {
    const uint32_t id = IdAt(at);
    return id != 0 && (id == ChunkId("db") || id == ChunkId("dc") || KnownChunkId(id));
  };
  return !headerAt(dataEnd + 1) && headerAt(dataEnd) ? dataEnd : dataEnd + 1;
}

// Collects the video stream's frame chunks ("NNdb" uncompressed, "NNdc" compressed, NN the
// stream number) whose data lies beyond `after`, up to the stream's length. A chunk may claim
// more bytes than the file holds, which loading that frame finds; one after which no chunk header
// follows where its size says it ends, inside its list, or an uncompressed frame's whose size is
// not that of the format's frame (FitsFormat), lies about its size: it is damaged, and
// the last frame found (what follows it is no chunk header). So is a chunk whose id is damaged
// and stands for a frame's, but it keeps its place among the others, so that no frame after it
// takes the next one's chunk. One that may be a frame's or not is the last frame found, damaged:
// those after it could not be numbered, and those before it may rest on it (pictures stored
// after those they show before). False when the frames end before the list does.
bool TRVAviFile::IndexMovie(int64_t start, int64_t end, int64_t after) {
  const uint32_t db = ChunkId("db"), dc = ChunkId("dc");
  bool numbered = true;
  WalkMovie(start, end, 0, [&](int64_t header, uint32_t id, uint32_t size, int64_t listEnd) {
    if (int64_t(frames_.size()) >= MaxFrames()) return false;
    if (header + 8 <= after || ((id != db && id != dc) && KnownChunkId(id))) return true;
    const TDamagedId kind = id == db || id == dc ? TDamagedId::kFrame : DamagedIdKind(id);
    if (kind != TDamagedId::kFrame && kind != TDamagedId::kUnknown) return true;
    const bool lies = !HeaderFollows(header + 8 + int64_t(size), size, listEnd) || !FitsFormat(size);
    frames_.push_back(TRVAviChunk{header + 8, size, false, lies || (id != db && id != dc)});
    numbered = kind == TDamagedId::kFrame && !lies;
    return numbered;
  });
  return numbered;
}

// The chunk a chunk of an id the reader does not know stands for: of the ids a movie list holds
// (the video stream's frames and, in a stream of palette pictures, palette changes; the chunks
// of the other streams by their kinds; standard indexes, padding and lists), the one it lies
// nearest to in bits among those that keep one of its halves, the stream number or the kind (a
// flipped bit damages only one). kUnknown when no id keeps a half, when ids of more than one kind
// lie nearest, or when a list does (its chunks, frames among them, would be lost).
TRVAviFile::TDamagedId TRVAviFile::DamagedIdKind(uint32_t id) const {
  int nearest = 33;
  TDamagedId kind = TDamagedId::kUnknown;
  bool tie = false;
  const auto consider = [&](uint32_t other, TDamagedId otherKind) {
    const uint32_t bits = other ^ id;
    if ((bits & 0xFFFF) != 0 && (bits >> 16) != 0) return;
    const int distance = std::popcount(bits);
    if (distance < nearest) {
      nearest = distance;
      kind = otherKind;
      tie = false;
    } else if (distance == nearest && otherKind != kind) {
      tie = true;
    }
  };
  consider(ChunkId("db"), TDamagedId::kFrame);
  consider(ChunkId("dc"), TDamagedId::kFrame);
  if (HasPalette(size_t(videoStream_))) consider(ChunkId("pc"), TDamagedId::kPaletteChange);
  consider(Tag("LIST"), TDamagedId::kUnknown);
  consider(Tag("JUNK"), TDamagedId::kOther);
  // Stream numbers in ids have two digits.
  for (size_t stream = 0; stream < std::min<size_t>(streamTypes_.size(), 100); ++stream) {
    const char tens = char('0' + stream / 10), ones = char('0' + stream % 10);
    consider(MakeFourCC('i', 'x', tens, ones), TDamagedId::kOther);
    if (int32_t(stream) == videoStream_) continue;
    const uint32_t number = MakeFourCC(tens, ones, 0, 0);
    if (streamTypes_[stream] == Tag("vids")) {
      for (const char* k : {"db", "dc", "pc"})
        if (k[0] != 'p' || HasPalette(stream))
          consider(number | MakeFourCC(0, 0, k[0], k[1]), TDamagedId::kOther);
    } else if (streamTypes_[stream] == Tag("auds")) {
      consider(number | MakeFourCC(0, 0, 'w', 'b'), TDamagedId::kOther);
    } else {
      // Chunks of any kind: the id's own.
      consider(number | (id & 0xFFFF0000), TDamagedId::kOther);
    }
  }
  return tie ? TDamagedId::kUnknown : kind;
}

// Whether the walk through a list that ends at `listEnd` goes on after a chunk of `size` bytes
// whose data ends at `dataEnd`: the list ends there (its pad byte may be missing), a chunk header
// follows (one whose id is text, or whose size keeps it inside the list; after an odd size, with
// its pad byte or without it), or too few bytes
// remain to tell. A chunk that passes its list's end, or after which the walk finds no header
// (the bytes there, taken as one, send it past the list's end), lies about its size.
bool TRVAviFile::HeaderFollows(int64_t dataEnd, uint32_t size, int64_t listEnd) {
  const int64_t next = NextChunk(dataEnd, size);
  if (dataEnd > listEnd) return false;
  if (next + 8 > listEnd) return true;
  uint8_t h[8];
  if (!ReadAt(next, h, 8)) return true;
  const bool text = std::all_of(h, h + 4, [](uint8_t c) { return c >= 0x20 && c <= 0x7E; });
  return text || next + 8 + int64_t(LE32(h + 4)) <= listEnd;
}

// The colour table of a stream of 8 bits and less: the format's, then the changes of the stream's
// palette-change chunks in the movie lists. A chunk whose id is damaged and stands for a palette
// change, or may be one, leaves the table unknown from there on; the frames drawn with a table
// not known in every entry are damaged.
void TRVAviFile::ReadPalette(const std::vector<List>& movies) {
  const size_t entries =
      std::min<size_t>(format_.biClrUsed ? format_.biClrUsed : size_t(1) << format_.biBitCount,
                       (formatBlock_.size() - format_.biSize) / 4);
  std::vector<uint32_t> table;
  for (size_t i = 0; i < entries && i < 256; ++i)
    table.push_back(LE32(formatBlock_.data() + format_.biSize + 4 * i) & 0xFFFFFF);
  palette_.SetTable(std::move(table));
  if (palette_.Empty()) return;
  const uint32_t pc = ChunkId("pc"), db = ChunkId("db"), dc = ChunkId("dc");
  for (const List& m : movies)
    WalkMovie(m.start, m.end, 0, [&](int64_t header, uint32_t id, uint32_t size, int64_t) {
      if (id == pc) {
        ReadPaletteChange(header, size);
      } else if (id != db && id != dc && !KnownChunkId(id)) {
        const TDamagedId kind = DamagedIdKind(id);
        if (kind == TDamagedId::kPaletteChange || kind == TDamagedId::kUnknown)
          palette_.AddChange(header, 0, {}, 256);
      }
      return true;
    });
  for (TRVAviChunk& c : frames_)
    if (!palette_.Known(palette_.ChangesBefore(c.offset))) c.damaged = true;
}

// A palette change at `header`, of `size` bytes: the first entry changed, the count of entries
// (0: 256), two bytes of flags, then an entry's red, green, blue and a byte of flags for each.
// The entries taken are those the chunk holds, within the table's 256; those it says it changes
// but does not hold (the chunk or the file ends before them) are not known, nor is any entry
// when the chunk ends before its count.
void TRVAviFile::ReadPaletteChange(int64_t header, uint32_t size) {
  uint8_t h[4];
  std::vector<uint8_t> bytes;
  const bool counted = size >= sizeof h && ReadAt(header + 8, h, sizeof h);
  const uint32_t first = counted ? h[0] : 0,
                 count = counted ? std::min(h[1] ? h[1] : 256u, 256 - first) : 256;
  if (counted && !ReadEntries(header + 12, count, header + 8 + int64_t(size), 4, bytes)) bytes.clear();
  std::vector<uint32_t> entries;
  for (size_t at = 0; at < bytes.size(); at += 4)
    entries.push_back(uint32_t(bytes[at]) << 16 | uint32_t(bytes[at + 1]) << 8 | bytes[at + 2]);
  const uint32_t unknown = count - uint32_t(entries.size());
  palette_.AddChange(header, first, std::move(entries), unknown);
}

// The format block an uncompressed frame whose chunk's data is at `offset` is read with: the
// stream's, or, when the stream changes its palette, its header with the table in force there.
const std::vector<uint8_t>& TRVAviFile::FormatAt(int64_t offset) {
  if (!palette_.Changes()) return formatBlock_;
  const std::vector<uint32_t>& table = palette_.Table(palette_.ChangesBefore(offset));
  const size_t entries = std::min<size_t>(table.size(), size_t(1) << format_.biBitCount);
  frameFormat_.assign(formatBlock_.begin(), formatBlock_.begin() + std::ptrdiff_t(format_.biSize));
  TBitmapInfoHeader header = format_;
  header.biClrUsed = uint32_t(entries);
  std::memcpy(frameFormat_.data(), &header, sizeof header);
  for (size_t i = 0; i < entries; ++i)
    frameFormat_.insert(frameFormat_.end(),
                        {uint8_t(table[i]), uint8_t(table[i] >> 8), uint8_t(table[i] >> 16), uint8_t(0)});
  return frameFormat_;
}

void TRVAviPalette::SetTable(std::vector<uint32_t> table) {
  base_ = std::move(table);
  changes_.clear();
  unknown_.reset();
  table_ = base_;
  made_ = 0;
}

void TRVAviPalette::AddChange(int64_t position, uint32_t first, std::vector<uint32_t> entries,
                              uint32_t unknown) {
  if (base_.empty() || first >= 256 || (!changes_.empty() && position <= changes_.back().position)) return;
  entries.resize(std::min<size_t>(entries.size(), 256 - first));
  const size_t set = first + entries.size(), unset = std::min<size_t>(set + unknown, 256);
  for (size_t i = first; i < set; ++i) unknown_.reset(i);
  for (size_t i = set; i < unset; ++i) unknown_.set(i);
  changes_.push_back(Change{position, first, std::move(entries), unknown_.none()});
}

bool TRVAviPalette::Known(size_t changes) const {
  changes = std::min(changes, changes_.size());
  return changes == 0 || changes_[changes - 1].known;
}

size_t TRVAviPalette::ChangesBefore(int64_t offset) const {
  return size_t(std::partition_point(changes_.begin(), changes_.end(),
                                     [&](const Change& c) { return c.position < offset; }) -
                changes_.begin());
}

const std::vector<uint32_t>& TRVAviPalette::Table(size_t changes) {
  changes = std::min(changes, changes_.size());
  if (changes < made_) {
    table_ = base_;
    made_ = 0;
  }
  for (; made_ < changes; ++made_) {
    const Change& c = changes_[made_];
    if (table_.size() < c.first + c.entries.size()) table_.resize(c.first + c.entries.size(), 0);
    std::copy(c.entries.begin(), c.entries.end(), table_.begin() + std::ptrdiff_t(c.first));
  }
  return table_;
}

int32_t TRVAviFile::FrameCount() const {
  const uint64_t n = std::min<uint64_t>(length_, frames_.size());
  return static_cast<int32_t>(std::min<uint64_t>(n, INT32_MAX));
}

int32_t TRVAviFile::FrameDelay() const {
  if (rate_ == 0 || scale_ == 0) return 0;
  return common::TruncInt(1000.0L / (static_cast<long double>(rate_) / scale_));
}

// An uncompressed frame is the format's rows, each padded to 4 bytes, and nothing else: its chunk
// holds them exactly. A chunk of another size is not the frame the format describes (its size
// or the format is damaged), and, found by the headers in a movie list, one that claims more than
// a frame would swallow the frames after it: its own frame fails, and the frames after it cannot
// be numbered. A compressed frame's chunk is as long as its coding makes it; its decoder judges it.
bool TRVAviFile::FitsFormat(uint32_t size) const {
  if (Compressed()) return true;
  const int64_t row = (int64_t(PictureWidth()) * format_.biBitCount + 31) / 32 * 4;
  const int64_t height = PictureHeight();
  // (A frame past what a chunk's 32-bit size can hold fits no chunk.)
  if (row == 0 || height == 0 || height > int64_t(UINT32_MAX) / row) return false;
  return int64_t(size) == row * height;
}

int32_t TRVAviFile::PictureWidth() const { return std::max(format_.biWidth, 0); }

int32_t TRVAviFile::PictureHeight() const {
  return format_.biHeight == INT32_MIN ? 0 : std::abs(format_.biHeight);
}

int32_t TRVAviFile::FrameWidth() const { return decoder_ ? decoder_->FrameWidth() : PictureWidth(); }

int32_t TRVAviFile::FrameHeight() const { return decoder_ ? decoder_->FrameHeight() : PictureHeight(); }

int32_t TRVAviFile::GetFrame(int32_t frame, TRVBitmap& bitmap) {
  TRVProgressRec progress;
  codecs::TPageRows page(progress, FrameWidth(), FrameHeight());
  const int32_t bitCount = GetFrame(frame, bitmap, page);
  return page.Decide() ? bitCount : 0;
}

// A frame's rows are those of its picture as a whole: a decoder gives a picture whole or not at
// all (it hides the damage it meets, so that rows it made up cannot be told from those of the
// data), and the packed-DIB reader takes a chunk only when it holds every row. So the picture
// reports its rows and columns when it is the frame's own: decoded soundly from the frame's chunk
// and those it rests on (or, for a dropped frame, from the chunk of the frame it repeats); a
// picture of another size than the stream's frames is damage (the headers and the data disagree).
int32_t TRVAviFile::GetFrame(int32_t frame, TRVBitmap& bitmap, codecs::TPageRows& page) {
  if (!stream_ || frame < 0 || frame >= FrameCount()) {
    // A frame of the stream's length whose chunk the file's end cut off (inside the movie list or
    // before it) is cut short.
    if ((streamCut_ || fileCut_) && frame >= 0 && uint32_t(frame) < length_)
      page.RanDry();
    else
      page.Damaged();
    return 0;
  }
  // An empty chunk is a dropped frame: the one before it shows again.
  int32_t i = frame;
  while (i > 0 && frames_[size_t(i)].size == 0) --i;
  const TRVAviChunk& c = frames_[size_t(i)];
  if (c.offset > fileSize_ || int64_t(c.size) > fileSize_ - c.offset) {
    page.RanDry();
    return 0;
  }
  // A chunk known to be damaged, an index entry that does not match its chunk, and a chunk whose
  // size is not what the stream's format makes of a frame give nothing.
  if (c.damaged || c.size == 0 || !ChunkAt(c.offset - 8, c.size) || !FitsFormat(c.size)) {
    page.Damaged();
    return 0;
  }
  // The decoder counts the empty chunks itself (it skips them in the same way).
  if (decoder_) return decoder_->GetFrame(frame, bitmap, page) ? 24 : 0;
  frameBuffer_.resize(c.size);
  if (!ReadAt(c.offset, frameBuffer_.data(), c.size)) {
    page.RanDry();
    return 0;
  }
  // The frame is read aside, so that a refused one leaves the bitmap as it was.
  TRVBitmap picture;
  const std::vector<uint8_t>& format = FormatAt(c.offset);
  const int32_t bitCount =
      PackedDIBToBitmap(format.data(), format.size(), picture, frameBuffer_.data(), frameBuffer_.size());
  if (bitCount == 0 || picture.IsEmpty()) {
    page.Damaged();
    return 0;
  }
  page.GiveBlock(0, 0, picture.GetWidth(), picture.GetHeight());
  if (!page.Whole()) return 0;
  bitmap.AssignImage(picture);
  return bitmap.IsEmpty() ? 0 : bitCount;
}

}  // namespace rv
