/*
 * Builds and rewrites small RIFF AVI byte images in memory for tests. Every writer appends to one
 * byte vector through Open and Close. Open leaves a zero size field and returns its offset. Close
 * back-fills that size once the body is in and pads to an even length, so chunks must be closed
 * innermost first. MakeAvi writes a fixed layout of uncompressed frames whose offsets
 * AviFrameChunkOffset recomputes. AsOpenDml and AsRle8 walk an existing file's top-level chunks
 * from offset 12, stepping over each body plus its pad byte, and re-emit the pieces they keep;
 * WithAviIndex edits the last "idx1" chunk in place.
 */
#include "AviTools.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace rv::iotest {

namespace {

// Little-endian, low byte first, as every RIFF number is stored.
void Put32(std::vector<uint8_t>& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& d, uint16_t v) {
  d.push_back(uint8_t(v));
  d.push_back(uint8_t(v >> 8));
}
void PutTag(std::vector<uint8_t>& d, const char* t) { d.insert(d.end(), t, t + 4); }
// Overwrites four bytes already in the vector; the caller must have reserved them, as Open does
// with its zero size.
void Set32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Opens a chunk (or a list with its kind) and returns where its size goes.
size_t Open(std::vector<uint8_t>& d, const char* id, const char* kind = nullptr) {
  PutTag(d, id);
  const size_t at = d.size();
  Put32(d, 0);
  if (kind) PutTag(d, kind);
  return at;
}
// The stored size counts only the body after the size field and excludes the pad byte. A 3-byte
// body gets size 3 and then one zero byte, so the next chunk starts on an even offset; an
// enclosing chunk, closed later, counts that pad.
void Close(std::vector<uint8_t>& d, size_t at) {
  Set32(d, at, uint32_t(d.size() - at - 4));
  if (d.size() & 1) d.push_back(0);
}

// 24-bit rows padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded up to 16.
int64_t RowBytes(const AviSpec& s) { return (int64_t(s.width) * 3 + 3) / 4 * 4; }

}  // namespace

// 12 bytes of RIFF header plus the 8-byte "LIST" header and its "hdrl" kind; MakeAvi's avih chunk
// starts here.
int64_t AviHeaderListOffset() { return 24; }

int64_t AviFrameChunkOffset(const AviSpec& spec, int32_t frame) {
  // RIFF (12) + hdrl list (12 + avih 64 + strl list 12 + strh 64 + strf 48) + movi list header (12).
  const int64_t start = 12 + 12 + 64 + 12 + 64 + 48 + 12;
  // With the defaults (5x4) each frame chunk is 8 + 16 * 4 = 72 bytes, so frame 1 starts at 224 +
  // 72 = 296. Frame bodies are multiples of 4, so no pad byte shifts them.
  return start + frame * (8 + RowBytes(spec) * spec.height);
}

std::vector<uint8_t> MakeAvi(const AviSpec& s) {
  const int64_t rowBytes = RowBytes(s);
  const uint32_t frameBytes = uint32_t(rowBytes * s.height);
  // A negative length means the stored length follows the frame count; any other value is written
  // as given, even if it disagrees with the frames.
  const uint32_t length = s.length < 0 ? uint32_t(s.frames) : uint32_t(s.length);
  std::vector<uint8_t> d;
  const size_t riff = Open(d, "RIFF", "AVI ");
  const size_t hdrl = Open(d, "LIST", "hdrl");
  const size_t avih = Open(d, "avih");
  // With rate 25 and scale 1: 1000000 * 1 / 25 = 40000. A zero rate stores 0 instead of dividing.
  Put32(d, s.rate ? uint32_t(1000000ull * s.scale / s.rate) : 0);  // microseconds per frame
  Put32(d, 0);
  Put32(d, 0);
  Put32(d, 0x10);  // has an index
  Put32(d, length);
  Put32(d, 0);
  Put32(d, 1);  // streams
  Put32(d, frameBytes);
  Put32(d, uint32_t(s.width));
  Put32(d, uint32_t(s.height));
  // The remaining four avih fields stay zero; the chunk body totals 56 bytes, matching the 64
  // assumed in AviFrameChunkOffset.
  for (int i = 0; i < 4; ++i) Put32(d, 0);
  Close(d, avih);
  const size_t strl = Open(d, "LIST", "strl");
  const size_t strh = Open(d, "strh");
  PutTag(d, "vids");
  Put32(d, 0);  // handler
  Put32(d, 0);  // flags
  Put16(d, 0);
  Put16(d, 0);
  Put32(d, 0);  // initial frames
  Put32(d, s.scale);
  Put32(d, s.rate);
  Put32(d, 0);  // start
  Put32(d, length);
  Put32(d, frameBytes);
  Put32(d, 0xFFFFFFFF);  // quality
  Put32(d, 0);
  Put16(d, 0);
  Put16(d, 0);
  Put16(d, uint16_t(s.width));
  Put16(d, uint16_t(s.height));
  Close(d, strh);
  const size_t strf = Open(d, "strf");
  // Bitmap header size; the strf body is exactly these 40 bytes.
  Put32(d, 40);
  Put32(d, uint32_t(s.headerWidth < 0 ? s.width : s.headerWidth));
  // A positive height marks the stored rows as bottom-up, which the frame loop below writes.
  Put32(d, uint32_t(s.height));
  Put16(d, 1);
  Put16(d, 24);
  Put32(d, s.compression);
  Put32(d, frameBytes);
  for (int i = 0; i < 4; ++i) Put32(d, 0);
  Close(d, strf);
  Close(d, strl);
  Close(d, hdrl);
  const size_t movi = Open(d, "LIST", "movi");
  // Offset of the "movi" kind, the base of the idx1 offsets. The first frame's chunk sits 8 bytes
  // after the list's size field, so its entry reads 4.
  const size_t moviData = movi + 4;
  std::vector<uint32_t> offsets;
  for (int32_t f = 0; f < s.frames; ++f) {
    // With indexFromFileStart the entry holds the chunk's absolute offset instead.
    offsets.push_back(uint32_t(d.size() - (s.indexFromFileStart ? 0 : moviData)));
    const size_t chunk = Open(d, "00db");
    for (int32_t r = 0; r < s.height; ++r) {
      const int32_t y = s.height - 1 - r;  // bottom row first
      for (int32_t x = 0; x < s.width; ++x) {
        uint8_t bgr[3];
        AviPixel(f, x, y, bgr);
        d.insert(d.end(), bgr, bgr + 3);
      }
      // Zero bytes up to the padded row length, e.g. one byte for width 5.
      d.resize(d.size() + size_t(rowBytes - int64_t(s.width) * 3), 0);
    }
    Close(d, chunk);
  }
  Close(d, movi);
  const size_t idx1 = Open(d, "idx1");
  for (uint32_t off : offsets) {
    PutTag(d, "00db");
    Put32(d, 0x10);  // key frame
    Put32(d, off);
    Put32(d, frameBytes);
  }
  Close(d, idx1);
  Close(d, riff);
  return d;
}

// Takes the last "idx1" anywhere in the bytes and reads 16-byte entries from its body to the end
// of the file. Only ids with "dc" in their last two characters count, so MakeAvi's "00db" entries
// are not returned.
std::vector<size_t> AviFrameEntries(const std::vector<uint8_t>& avi) {
  std::vector<size_t> entries;
  const size_t index = std::string(avi.begin(), avi.end()).rfind("idx1");
  if (index == std::string::npos) return entries;
  for (size_t e = index + 8; e + 16 <= avi.size(); e += 16)
    if (avi[e + 2] == 'd' && avi[e + 3] == 'c') entries.push_back(e);
  return entries;
}

std::vector<uint8_t> WithAviIndex(std::vector<uint8_t> b, TAviIndex how) {
  const size_t index = std::string(b.begin(), b.end()).rfind("idx1");
  if (index == std::string::npos) return b;
  switch (how) {
    case TAviIndex::kEveryChunkAKeyFrame:
      // Byte e + 4 is the low byte of the entry's flags, where 0x10 marks a key frame.
      for (size_t e : AviFrameEntries(b)) b[e + 4] |= 0x10;
      break;
    case TAviIndex::kNone:
      // Drops the idx1 chunk and everything after it.
      b.resize(index);
      break;
    case TAviIndex::kCutInHalf: {
      // Counts the entries up to the end of the file, so idx1 is taken to be the last chunk. With
      // 7 entries, 3 remain and the size becomes 48.
      const size_t entries = (b.size() - index - 8) / 16;
      b.resize(index + 8 + entries / 2 * 16);
      Set32(b, index + 4, uint32_t(entries / 2 * 16));
      break;
    }
  }
  // The RIFF size at offset 4 is refreshed for every case, since the file's length may have
  // changed.
  Set32(b, 4, uint32_t(b.size() - 8));
  return b;
}

std::vector<uint8_t> AsOpenDml(const std::vector<uint8_t>& avi, int32_t firstListFrames, TOpenDmlIndex how,
                               int32_t repeat) {
  const auto le32 = [&](size_t p) {
    return uint32_t(avi[p]) | uint32_t(avi[p + 1]) << 8 | uint32_t(avi[p + 2]) << 16 |
           uint32_t(avi[p + 3]) << 24;
  };
  const auto is = [&](size_t p, const char* tag) { return std::memcmp(&avi[p], tag, 4) == 0; };
  // The header list (its stream list's chunks but the placeholder JUNK), the frame chunks' data
  // and their key flags from the index.
  std::vector<uint8_t> avih, strl;
  struct Frame {
    size_t data;
    uint32_t size;
    bool key;
  };
  std::vector<Frame> frames;
  // Walks the top-level chunks after the 12-byte RIFF header, each step covering the body and its
  // pad byte.
  for (size_t p = 12; p + 8 <= avi.size();) {
    const uint32_t size = le32(p + 4);
    if (is(p, "LIST") && is(p + 8, "hdrl")) {
      for (size_t q = p + 12; q < p + 8 + size;) {
        const uint32_t n = le32(q + 4);
        if (is(q, "avih"))
          avih.assign(avi.begin() + std::ptrdiff_t(q), avi.begin() + std::ptrdiff_t(q + 8 + n));
        // Only the first stream list is taken. Its JUNK and indx chunks are left out so that the
        // super-index written below is the only one.
        if (is(q, "LIST") && is(q + 8, "strl") && strl.empty()) {
          for (size_t r = q + 12; r < q + 8 + n;) {
            const uint32_t m = le32(r + 4);
            if (!is(r, "JUNK") && !is(r, "indx"))
              strl.insert(strl.end(), avi.begin() + std::ptrdiff_t(r),
                          avi.begin() + std::ptrdiff_t(r + 8 + m + (m & 1)));
            r += 8 + m + (m & 1);
          }
        }
        q += 8 + n + (n & 1);
      }
    } else if (is(p, "LIST") && is(p + 8, "movi")) {
      for (size_t q = p + 12; q < p + 8 + size;) {
        const uint32_t n = le32(q + 4);
        // Records where each frame's data starts and how long it is; the key flag comes from idx1.
        if (is(q, "00dc")) frames.push_back(Frame{q + 8, n, false});
        q += 8 + n + (n & 1);
      }
    } else if (is(p, "idx1")) {
      size_t i = 0;
      // Flags go to the frames in file order, so idx1 must follow the movie list; entries beyond
      // the collected frames are ignored.
      for (size_t e = p + 8; e + 16 <= p + 8 + size && i < frames.size(); e += 16)
        if (is(e, "00dc")) frames[i++].key = (avi[e + 4] & 0x10) != 0;
    }
    p += 8 + size + (size & 1);
  }
  // Splits the frames into the two RIFF lists. With 10 frames and firstListFrames 4 these are
  // [0,4) and [4,10); when firstListFrames is at least the frame count, the AVIX list holds no
  // frames.
  const size_t parts[2][2] = {{0, std::min(frames.size(), size_t(firstListFrames))},
                              {std::min(frames.size(), size_t(firstListFrames)), frames.size()}};
  std::vector<uint8_t> d;
  size_t indx = 0;
  size_t riff = Open(d, "RIFF", "AVI ");
  const size_t hdrl = Open(d, "LIST", "hdrl");
  d.insert(d.end(), avih.begin(), avih.end());
  const size_t strlList = Open(d, "LIST", "strl");
  d.insert(d.end(), strl.begin(), strl.end());
  // Super-index header: 4 dwords per entry, subtype 0, type 0 (index of indexes), then the chunk
  // id and three reserved dwords.
  if (how == TOpenDmlIndex::kSuperIndexAndIdx1 || how == TOpenDmlIndex::kSuperIndexOnly) {
    const size_t at = Open(d, "indx");
    Put16(d, 4);  // words an entry
    d.push_back(0);
    d.push_back(0);  // an index of indexes
    Put32(d, uint32_t(2 * repeat));
    PutTag(d, "00dc");
    for (int i = 0; i < 3; ++i) Put32(d, 0);
    // Start of the zero-filled entries, filled in once each movie list's ix00 position is known.
    indx = d.size();
    d.resize(d.size() + size_t(2 * repeat) * 16, 0);
    Close(d, at);
  }
  Close(d, strlList);
  Close(d, hdrl);
  for (int list = 0; list < 2; ++list) {
    // The first RIFF list was closed at the end of the first pass; the second holds the rest as
    // "AVIX".
    if (list == 1) riff = Open(d, "RIFF", "AVIX");
    const size_t movi = Open(d, "LIST", "movi");
    std::vector<size_t> at;
    for (size_t i = parts[list][0]; i < parts[list][1]; ++i) {
      const size_t chunk = Open(d, "00dc");
      // Offset of the frame's data, just past its 8-byte chunk header.
      at.push_back(d.size());
      d.insert(d.end(), avi.begin() + std::ptrdiff_t(frames[i].data),
               avi.begin() + std::ptrdiff_t(frames[i].data + frames[i].size));
      Close(d, chunk);
    }
    const size_t ix = d.size();
    const size_t ixSize = Open(d, "ix00");
    Put16(d, 2);
    d.push_back(0);
    d.push_back(1);  // an index of chunks
    Put32(d, uint32_t(at.size()));
    PutTag(d, "00dc");
    Put32(d, uint32_t(movi - 4));  // base offset: the movie list's header
    Put32(d, 0);
    Put32(d, 0);
    for (size_t i = 0; i < at.size(); ++i) {
      const Frame& f = frames[parts[list][0] + i];
      // Entries point at the data, relative to the base offset written above.
      Put32(d, uint32_t(at[i] - (movi - 4)));
      // Bit 31 of the size marks a frame that is not a key frame.
      Put32(d, f.size | (f.key ? 0 : 0x80000000u));
    }
    Close(d, ixSize);
    Close(d, movi);
    // indx stays 0 without a super-index, as it can never lie at offset 0 otherwise.
    for (int32_t r = 0; indx && r < repeat; ++r) {
      const uint64_t offset = ix;
      // Entries alternate by list: with repeat 2, list 0 fills entries 0 and 2 and list 1 fills
      // entries 1 and 3.
      const size_t entry = indx + size_t(2 * r + list) * 16;
      // Absolute offset of the ix00 chunk, split into low and high dwords.
      Set32(d, entry, uint32_t(offset));
      Set32(d, entry + 4, uint32_t(offset >> 32));
      // Whole ix00 chunk size: 8-byte header, 24-byte index header and 8 bytes per chunk, e.g. 56
      // for three chunks.
      Set32(d, entry + 8, uint32_t(8 + 24 + at.size() * 8));
      Set32(d, entry + 12, uint32_t(at.size()));
    }
    if (list == 0 && (how == TOpenDmlIndex::kSuperIndexAndIdx1 || how == TOpenDmlIndex::kIdx1Only)) {
      const size_t idx1 = Open(d, "idx1");
      for (size_t i = 0; i < at.size(); ++i) {
        PutTag(d, "00dc");
        Put32(d, frames[i].key ? 0x10 : 0);
        // at[i] - 8 is the chunk header; the offset counts from the "movi" kind at movi + 4.
        // frames[i] matches because the first list starts at frame 0.
        Put32(d, uint32_t(at[i] - 8 - (movi + 4)));
        Put32(d, frames[i].size);
      }
      Close(d, idx1);
    }
    Close(d, riff);
  }
  return d;
}

namespace {

// One row of indexes in MS-RLE8 runs: the pixels equal to `before` (none on a whole frame)
// skipped, the others in runs of one index; an end of line closes it.
void PutRle8Row(std::vector<uint8_t>& d, const uint8_t* row, const uint8_t* before, int32_t width) {
  // Example: row {5,5,7} against before {5,5,9} gives {0,2,2,0}, {1,7}, {0,0}. Without before,
  // {3,3,3} gives {3,3}, {0,0}.
  int32_t x = 0;
  while (x < width) {
    if (before && row[x] == before[x]) {
      int32_t skip = 0;
      while (x + skip < width && row[x + skip] == before[x + skip]) ++skip;
      if (x + skip == width) break;  // the end of line leaves the rest
      // Delta escapes move right by at most 255 pixels each, with no vertical move: a skip of 300
      // becomes 255 and then 45.
      for (; skip > 0; skip -= std::min(skip, 255)) {
        d.insert(d.end(), {0, 2, uint8_t(std::min(skip, 255)), 0});
        x += std::min(skip, 255);
      }
      continue;
    }
    int32_t n = 1;
    while (x + n < width && n < 255 && row[x + n] == row[x] && !(before && row[x + n] == before[x + n])) ++n;
    // Encoded mode: a count followed by the index it repeats.
    d.insert(d.end(), {uint8_t(n), row[x]});
    x += n;
  }
  // End-of-line escape, written for every row including those cut short by the break above.
  d.insert(d.end(), {0, 0});
}

}  // namespace

std::vector<uint8_t> AsRle8(const std::vector<uint8_t>& avi, int32_t keyInterval) {
  const auto le32 = [&](size_t p) {
    return uint32_t(avi[p]) | uint32_t(avi[p + 1]) << 8 | uint32_t(avi[p + 2]) << 16 |
           uint32_t(avi[p + 3]) << 24;
  };
  const auto is = [&](size_t p, const char* tag) { return std::memcmp(&avi[p], tag, 4) == 0; };
  // The part in front of the movie list is kept, its stream format made MS-RLE8 bottom-up.
  std::vector<uint8_t> head, movie;
  int32_t width = 0, height = 0;
  bool topDown = false;
  // Copies every top-level chunk before the movie list unchanged, except for the strf fields
  // patched below.
  for (size_t p = 12; p + 8 <= avi.size();) {
    const uint32_t size = le32(p + 4);
    if (is(p, "LIST") && is(p + 8, "movi")) {
      // Takes the movie list's body after its "movi" kind. Chunks after it, such as the old idx1,
      // are dropped and rebuilt below.
      movie.assign(avi.begin() + std::ptrdiff_t(p + 12), avi.begin() + std::ptrdiff_t(p + 8 + size));
      break;
    }
    const size_t at = head.size();
    head.insert(head.end(), avi.begin() + std::ptrdiff_t(p),
                avi.begin() + std::ptrdiff_t(p + 8 + size + (size & 1)));
    if (is(p, "LIST") && is(p + 8, "hdrl")) {
      // Finds the first "strf" bytes within the header list; f is where its bitmap header starts
      // in the copy.
      const size_t strf =
          std::string(avi.begin() + std::ptrdiff_t(p), avi.begin() + std::ptrdiff_t(p + 8 + size))
              .find("strf");
      const size_t f = at + strf + 8;
      width = int32_t(le32(p + strf + 8 + 4));
      const int32_t h = int32_t(le32(p + strf + 8 + 8));
      // A negative stored height means top-down rows; the copy gets the positive height so the
      // output is bottom-up.
      topDown = h < 0;
      height = topDown ? -h : h;
      Set32(head, f + 8, uint32_t(height));
      Set32(head, f + 16, 1);  // BI_RLE8
      // Image size 0, since the coded size varies per frame.
      Set32(head, f + 20, 0);
    }
    p += 8 + size + (size & 1);
  }
  // 8-bit rows padded to 4 bytes: width 10 reads 12 bytes per row.
  const size_t rowBytes = size_t(width + 3) / 4 * 4;
  std::vector<uint8_t> d;
  const size_t riff = Open(d, "RIFF", "AVI ");
  d.insert(d.end(), head.begin(), head.end());
  const size_t movi = Open(d, "LIST", "movi");
  struct Entry {
    std::string id;
    uint32_t flags, offset, size;
  };
  std::vector<Entry> entries;
  std::vector<uint8_t> before;
  int32_t frame = 0;
  for (size_t p = 0; p + 8 <= movie.size();) {
    const uint32_t size = uint32_t(movie[p + 4]) | uint32_t(movie[p + 5]) << 8 |
                          uint32_t(movie[p + 6]) << 16 | uint32_t(movie[p + 7]) << 24;
    const std::string id(movie.begin() + std::ptrdiff_t(p), movie.begin() + std::ptrdiff_t(p + 4));
    const uint8_t* data = movie.data() + p + 8;
    // Index offset of this chunk's header, counted from the "movi" kind.
    const uint32_t offset = uint32_t(d.size() - (movi + 4));
    const size_t chunk = Open(d, id.c_str());
    uint32_t flags = 0x100;  // no frame
    // Only 00dc chunks holding a full picture are recoded and counted as frames. Palette changes
    // and shorter chunks are copied unchanged and keep the 0x100 flag.
    if (id == "00dc" && size >= rowBytes * size_t(height)) {
      // The indexes, top row first.
      std::vector<uint8_t> picture(size_t(width) * size_t(height));
      for (int32_t y = 0; y < height; ++y)
        std::memcpy(&picture[size_t(y) * size_t(width)],
                    data + rowBytes * size_t(topDown ? y : height - 1 - y), size_t(width));
      // With keyInterval 3, frames 0, 3 and 6 are coded whole; the first recoded frame is always
      // whole because before is still empty.
      const bool whole = frame % keyInterval == 0 || before.empty();
      // Rows are written bottom row first, matching the bottom-up header.
      for (int32_t y = height - 1; y >= 0; --y)
        PutRle8Row(d, &picture[size_t(y) * size_t(width)],
                   whole ? nullptr : &before[size_t(y) * size_t(width)], width);
      // End-of-bitmap escape after the last row's end of line.
      d.insert(d.end(), {0, 1});
      flags = whole ? 0x10 : 0;
      // The previous picture, top row first, is kept for the next frame's skips.
      before = std::move(picture);
      ++frame;
    } else {
      d.insert(d.end(), data, data + size);
    }
    // The size is taken before Close, so it excludes the pad byte.
    entries.push_back(Entry{id, flags, offset, uint32_t(d.size() - chunk - 4)});
    Close(d, chunk);
    p += 8 + size + (size & 1);
  }
  Close(d, movi);
  const size_t idx1 = Open(d, "idx1");
  for (const Entry& e : entries) {
    PutTag(d, e.id.c_str());
    Put32(d, e.flags);
    Put32(d, e.offset);
    Put32(d, e.size);
  }
  Close(d, idx1);
  Close(d, riff);
  return d;
}

}  // namespace rv::iotest
