/*
 * Reads a TIFF-structured stream into pages (one sorted entry list per IFD), lets callers edit,
 * delete and copy entries, and writes the pages back out. Loading goes LoadFromStream → ReadHeader
 * → ReadIFD per page → ReadEntry per entry (recursing into nested IFDs) → ReadBlocks, with one
 * TReadState carrying the seen IFD offsets and the memory budgets. ReadBlocks swaps each offsets
 * tag's file offsets for the image bytes they point at, so the handler no longer depends on the
 * source stream. Writing goes WriteStream → WriteIFD → WriteEntryData and lays out fresh offsets.
 * The byte order in bigEndian_, set by ReadHeader, drives every Get/Put, so entries only move
 * between handlers of the same order.
 */
#include "rastova/core/RVTIFFHandler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "common/FileReplace.h"
#include "common/Round.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

// Tags whose inline 4-byte value is the offset of a nested IFD; ReadEntry loads it into the
// entry's sub list instead of keeping raw data.
constexpr uint16_t kExifIFD = 34665, kGPSIFD = 34853, kInteropIFD = 40965;
constexpr uint16_t kStripOffsets = 273, kJpegIF = 513, kJpegIFLength = 514;
// Nested IFDs deeper than this are not followed (EXIF -> interoperability is two levels).
constexpr int32_t kMaxDepth = 4;

bool IsSubIFDTag(uint16_t tag) { return tag == kExifIFD || tag == kGPSIFD || tag == kInteropIFD; }

// Pads the stream to an even position with a zero byte.
void AlignToWord(TStream& s) {
  // Position 7 gets one zero byte and moves to 8; an even position writes nothing.
  if (s.GetPosition() & 1) {
    const uint8_t zero = 0;
    s.WriteBuffer(&zero, 1);
  }
}

}  // namespace

// Lives only for one LoadFromStream call and is shared by ReadIFD, ReadEntry and ReadBlocks.
struct TRVTIFFHandler::TReadState {
  TStream* stream = nullptr;
  int64_t size = 0;
  // Checked before following a next-page or nested offset, so a cycle of offsets ends instead of
  // looping or recursing forever.
  std::unordered_set<int64_t> seen;  // positions of the IFDs read
  // Image bytes read so far: blocks past a budget of twice the stream are left empty, so that
  // overlapping strips cannot multiply the file in memory.
  int64_t blockBytes = 0;
  // Entry data read so far, under the same budget: entries may all point at the same bytes, and
  // a file of thousands of entries each naming the whole file would otherwise hold it thousands
  // of times over.
  int64_t dataBytes = 0;
  // What a file of `size` bytes can justify holding in memory.
  int64_t Budget() const { return 2 * size + 65536; }
};

// The nested list is a unique_ptr, so it is rebuilt entry by entry through recursive Clone; data
// and blocks are copied as vectors.
TRVTIFFEntry TRVTIFFEntry::Clone() const {
  TRVTIFFEntry c;
  c.tag = tag;
  c.type = type;
  c.count = count;
  std::memcpy(c.value, value, 4);
  c.data = data;
  c.blocks = blocks;
  c.isOffsets = isOffsets;
  if (sub) {
    c.sub = std::make_unique<TRVTIFFEntryList>();
    for (const TRVTIFFEntry& e : sub->entries) c.sub->entries.push_back(e.Clone());
  }
  return c;
}

// Byte size of one value of an entry type; a type above 12 counts as 1 byte. Example: type 5 is 8
// bytes, so a count of 3 needs 24 bytes and is stored outside the entry.
uint32_t TRVTIFFHandler::TypeSize(uint16_t type) {
  static constexpr uint32_t kSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? kSizes[type] : 1;
}

// The tag holding byte counts for an offsets tag, or 0 for a tag that holds no offsets; the last
// two pairs exist only for magic 444.
uint16_t TRVTIFFHandler::DataPairTags(uint16_t tag, uint16_t magic) {
  switch (tag) {
    case 273:
      return 279;
    case 324:
      return 325;
    case 513:
      return 514;
    case 48320:
      return magic == 444 ? 48321 : 0;
    case 48322:
      return magic == 444 ? 48323 : 0;
    default:
      return 0;
  }
}

// Bytes 0x01 0x02 read as 258 in big-endian order and as 513 in little-endian order.
uint16_t TRVTIFFHandler::Get16(const uint8_t* p) const {
  return bigEndian_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t(p[0] | (p[1] << 8));
}
uint32_t TRVTIFFHandler::Get32(const uint8_t* p) const {
  return bigEndian_
             ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
             : uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
// Writes in the same order Get16 reads, so Put16 followed by Get16 returns the value unchanged.
void TRVTIFFHandler::Put16(uint8_t* p, uint16_t v) const {
  p[bigEndian_ ? 0 : 1] = uint8_t(v >> 8);
  p[bigEndian_ ? 1 : 0] = uint8_t(v);
}
void TRVTIFFHandler::Put32(uint8_t* p, uint32_t v) const {
  // Byte i, counted from the least significant, lands at index i (little-endian) or 3 - i;
  // 0x11223344 little-endian becomes 44 33 22 11.
  for (int i = 0; i < 4; ++i) p[bigEndian_ ? 3 - i : i] = uint8_t(v >> (8 * i));
}

// The handler is returned whether loading succeeded or not; a load that reads nothing leaves it
// with no pages.
std::unique_ptr<TRVTIFFHandler> TRVTIFFHandler::CreateFromFile(const std::string& fileName) {
  auto h = std::make_unique<TRVTIFFHandler>();
  h->LoadFromFile(fileName);
  return h;
}

std::unique_ptr<TRVTIFFHandler> TRVTIFFHandler::CreateFromStream(TStream& stream) {
  auto h = std::make_unique<TRVTIFFHandler>();
  h->LoadFromStream(stream);
  return h;
}

// A name that FileExistsUnicode rejects returns false before Clear runs, so the pages already held
// stay; open failures otherwise surface as EFOpenError from TRVInputFileStream.
bool TRVTIFFHandler::LoadFromFile(const std::string& fileName) {
  if (!FileExistsUnicode(fileName)) return false;
  TRVInputFileStream file(fileName);
  return LoadFromStream(file);
}

// Eight bytes: the order mark "II" or "MM", a 16-bit magic and the 32-bit offset of the first IFD.
// The order is set before Get16 reads the magic, and any magic value is accepted.
bool TRVTIFFHandler::ReadHeader(TStream& stream, uint32_t& firstOffset) {
  uint8_t h[8];
  if (stream.Read(h, 8) != 8) return false;
  if (!((h[0] == 'I' && h[1] == 'I') || (h[0] == 'M' && h[1] == 'M'))) return false;
  bigEndian_ = h[0] == 'M';
  magic_ = Get16(h + 2);
  firstOffset = Get32(h + 4);
  return true;
}

// Clears first and restores little-endian with magic 42, so a failed header leaves an empty
// handler in the default state.
bool TRVTIFFHandler::LoadFromStream(TStream& stream) {
  Clear();
  bigEndian_ = false;
  magic_ = 42;
  uint32_t first = 0;
  if (!ReadHeader(stream, first)) return false;
  TReadState st;
  st.stream = &stream;
  st.size = stream.GetSize();
  // The page chain, read in a loop so that a long chain needs no deep recursion.
  int64_t offset = first;
  // Ends on offset 0, an offset past the stream or one already seen; ReadIFD reports its own
  // failures as 0. A first offset of 0 loads no pages and still returns true.
  while (offset != 0 && offset < st.size && !st.seen.count(offset)) {
    pages_.emplace_back();
    offset = ReadIFD(st, offset, pages_.back(), 0);
  }
  return true;
}

// Returns the offset of the next page's IFD, or 0 when there is none or it must not be followed.
uint32_t TRVTIFFHandler::ReadIFD(TReadState& st, int64_t offset, TRVTIFFEntryList& list, int32_t depth) {
  TStream& s = *st.stream;
  // Marked before reading entries, so a nested IFD that points back here is not read again.
  st.seen.insert(offset);
  uint8_t b[12];
  s.SetPosition(offset);
  if (s.Read(b, 2) != 2) return 0;
  const uint16_t n = Get16(b);
  int64_t after = offset + 2;  // the position after the last entry read
  for (uint16_t i = 0; i < n; ++i) {
    // Repositioned for every entry because ReadEntry moves the stream to read data and nested
    // IFDs.
    s.SetPosition(offset + 2 + int64_t(i) * 12);
    if (s.Read(b, 12) != 12) break;
    // Advances only past fully read entries, so a cut-off table puts the next-IFD offset right
    // after the last complete entry.
    after = offset + 2 + int64_t(i + 1) * 12;
    // Computed in 64 bits: a count of 0xFFFFFFFF of an 8-byte type still fits without wrapping.
    const uint64_t size = uint64_t(Get32(b + 4)) * TypeSize(Get16(b + 2));
    // A data size that the whole stream cannot hold ends the IFD.
    if (size > 4 && size >= uint64_t(st.size)) break;
    TRVTIFFEntry e;
    // An entry that ReadEntry rejects is dropped, but the remaining entries are still read.
    if (ReadEntry(st, b, e, depth)) list.entries.push_back(std::move(e));
  }
  // Runs after every entry is in the list, so the byte-count tag is found whatever order the file
  // lists tags in.
  ReadBlocks(st, list);
  // Old-style JPEG: the complete stream stays in 513; the strips and tables it replaces go.
  if (GetTagInteger(list, 259, 0) == 6 && FindTagInList(list, kStripOffsets) >= 0 &&
      FindTagInList(list, kJpegIF) >= 0) {
    // Tags 519 to 521 go together with 273; DeleteListEntry ignores the -1 returned for a tag that
    // is absent.
    for (uint16_t tag : {kStripOffsets, uint16_t(519), uint16_t(520), uint16_t(521)})
      DeleteListEntry(list, FindTagInList(list, tag));
  }
  // Stable, so duplicate tags keep their order from the file.
  SortEntries(list);
  if (depth > 0) return 0;  // sub-IFDs have no chain of their own
  uint8_t next[4];
  s.SetPosition(after);
  if (s.Read(next, 4) != 4) return 0;
  const uint32_t v = Get32(next);
  // A link to itself, past the stream or to a seen IFD yields 0, which ends the loop in
  // LoadFromStream.
  if (v == offset || v >= st.size || st.seen.count(v)) return 0;
  return v;
}

// Returns false to drop the entry. Values of at most 4 bytes stay in value; larger ones are read
// into data from the offset held in value. Example: type 3 with count 2 is 4 bytes and stays
// inline, while count 3 is 6 bytes and is read from the file.
bool TRVTIFFHandler::ReadEntry(TReadState& st, const uint8_t* raw, TRVTIFFEntry& e, int32_t depth) {
  TStream& s = *st.stream;
  e.tag = Get16(raw);
  e.type = Get16(raw + 2);
  e.count = Get32(raw + 4);
  std::memcpy(e.value, raw + 8, 4);
  const uint64_t size = uint64_t(e.count) * TypeSize(e.type);
  if (size > 4) {
    const uint64_t at = Get32(e.value);
    if (at + size > uint64_t(st.size)) return false;  // data outside the stream: dropped
    if (st.dataBytes + int64_t(size) > st.Budget()) return false;  // past the budget: dropped
    // Counted before the read, so a failed read still uses up its share of the budget.
    st.dataBytes += static_cast<int64_t>(size);
    e.data.resize(static_cast<size_t>(size));
    s.SetPosition(static_cast<int64_t>(at));
    if (s.Read(e.data.data(), static_cast<int64_t>(size)) != static_cast<int64_t>(size)) return false;
  }
  // A nested IFD is followed only when its offset sits inline. The sub list is created even for
  // offset 0, a seen offset or too deep a level, so the entry is kept with an empty list.
  if (IsSubIFDTag(e.tag) && size <= 4) {
    const uint32_t at = Get32(e.value);
    e.sub = std::make_unique<TRVTIFFEntryList>();
    if (at != 0 && at < st.size && !st.seen.count(at) && depth < kMaxDepth)
      ReadIFD(st, at, *e.sub, depth + 1);
  }
  return true;
}

// Replaces the offsets values of each offsets tag by the image blocks they point at.
void TRVTIFFHandler::ReadBlocks(TReadState& st, TRVTIFFEntryList& list) {
  TStream& s = *st.stream;
  for (TRVTIFFEntry& e : list.entries) {
    const uint16_t pair = DataPairTags(e.tag, magic_);
    if (pair == 0 || e.isOffsets) continue;
    const int32_t pairIndex = FindTagInList(list, pair);
    TRVTIFFEntry* counts = pairIndex >= 0 ? &list.entries[size_t(pairIndex)] : nullptr;
    e.blocks.resize(e.count);
    for (uint32_t i = 0; i < e.count; ++i) {
      // Read before isOffsets is set, so GetEntryInteger still returns the file offset.
      const int64_t at = GetEntryInteger(e, i);
      int64_t length = counts && i < counts->count ? GetEntryInteger(*counts, i) : 0;
      // Clipped to what the stream holds from `at`: at 900 in a 1000-byte stream with a count of
      // 300 gives 100, and an offset past the end gives 0.
      length = std::clamp<int64_t>(length, 0, std::max<int64_t>(0, st.size - at));
      // Past the budget the whole block becomes empty rather than partly read.
      if (st.blockBytes + length > st.Budget()) length = 0;
      // A cut block is written back with its cut length.
      if (counts && i < counts->count && length != GetEntryInteger(*counts, i)) {
        uint8_t* p = const_cast<uint8_t*>(GetValuePointer(*counts, i));
        if (counts->type == 4) Put32(p, static_cast<uint32_t>(length));
        if (counts->type == 3) Put16(p, static_cast<uint16_t>(length));
      }
      std::vector<uint8_t>& block = e.blocks[i];
      block.assign(static_cast<size_t>(length), 0);  // short reads stay zero-filled
      if (length > 0) {
        s.SetPosition(at);
        // A short read is not checked; the zero fill covers the missing bytes.
        s.Read(block.data(), length);
      }
      st.blockBytes += length;
    }
    // WriteEntryData writes fresh 32-bit offsets for these blocks, so the old offset data and type
    // are discarded here.
    e.data.clear();
    e.type = 4;
    e.isOffsets = true;
  }
}

void TRVTIFFHandler::DeletePage(int32_t page) {
  if (page >= 0 && page < PageCount()) pages_.erase(pages_.begin() + page);
}

void TRVTIFFHandler::DeleteTag(int32_t page, int32_t entryIndex) {
  if (page >= 0 && page < PageCount()) DeleteListEntry(pages_[size_t(page)], entryIndex);
}

// An out-of-range index, such as -1 from FindTagInList, does nothing, so callers pass
// FindTagInList's result straight in.
void TRVTIFFHandler::DeleteListEntry(TRVTIFFEntryList& list, int32_t entryIndex) {
  if (entryIndex >= 0 && entryIndex < int32_t(list.entries.size()))
    list.entries.erase(list.entries.begin() + entryIndex);
}

int32_t TRVTIFFHandler::FindTag(int32_t page, uint16_t tag) const {
  if (page < 0 || page >= PageCount()) return -1;
  return FindTagInList(pages_[size_t(page)], tag);
}

// Returns only the first entry with the tag.
int32_t TRVTIFFHandler::FindTagInList(const TRVTIFFEntryList& list, uint16_t tag) {
  for (size_t i = 0; i < list.entries.size(); ++i)
    if (list.entries[i].tag == tag) return static_cast<int32_t>(i);
  return -1;
}

// Inline entries point into value, so type 3 at index 1 gives value + 2. Larger entries are also
// checked against data's real length, which can be shorter than count implies; nullptr past either
// limit.
const uint8_t* TRVTIFFHandler::GetValuePointer(const TRVTIFFEntry& e, uint32_t index) {
  if (index >= e.count) return nullptr;
  const uint64_t size = uint64_t(e.count) * TypeSize(e.type);
  const uint64_t at = uint64_t(index) * TypeSize(e.type);
  if (size <= 4) return e.value + at;
  if (at + TypeSize(e.type) > e.data.size()) return nullptr;
  return e.data.data() + at;
}

// Byte types give p[0] (type 6 signed), 16- and 32-bit types go through Get16/Get32 in the
// handler's order, and other types such as rationals and floats give 0.
int64_t TRVTIFFHandler::GetEntryInteger(const TRVTIFFEntry& e, uint32_t index) const {
  if (e.isOffsets) {
    // Offsets values live in the blocks now; their old file offsets are not kept.
    return 0;
  }
  const uint8_t* p = GetValuePointer(e, index);
  if (!p) return 0;
  switch (e.type) {
    case 1:
    case 2:
    case 7:
      return p[0];
    case 6:
      return static_cast<int8_t>(p[0]);
    case 3:
    case 8:
      return Get16(p);
    case 4:
    case 9:
      return Get32(p);
    default:
      return 0;
  }
}

// A missing tag gives 0, the same as a stored value of 0.
int64_t TRVTIFFHandler::GetTagInteger(const TRVTIFFEntryList& list, uint16_t tag, uint32_t index) const {
  const int32_t i = FindTagInList(list, tag);
  return i < 0 ? 0 : GetEntryInteger(list.entries[size_t(i)], index);
}

// Replaces the first entry with the tag and appends the new one at the end, so the list stays
// unsorted until SortEntries or WriteStream runs. count is always 1.
void TRVTIFFHandler::SetTagValue(TRVTIFFEntryList& list, uint16_t tag, double value, uint16_t type) {
  DeleteListEntry(list, FindTagInList(list, tag));
  TRVTIFFEntry e;
  e.tag = tag;
  e.type = type;
  e.count = 1;
  uint8_t b[8] = {};
  switch (type) {
    case 3:
    case 8:
      Put16(b, static_cast<uint16_t>(common::TruncInt(value)));
      break;
    case 4:
    case 9:
      Put32(b, static_cast<uint32_t>(common::Trunc(value)));
      break;
    case 5:
    case 10:
      // Stored as a fraction over 10000: 1.5 is written as 15000 / 10000, and digits past the
      // fourth decimal are truncated.
      Put32(b, static_cast<uint32_t>(common::Trunc(value * 10000)));
      Put32(b + 4, 10000);
      break;
    case 11: {
      const float f = static_cast<float>(value);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      Put32(b, bits);
      break;
    }
    case 12: {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      // The 8 bytes go out high half first when big-endian, so the whole double is in the file's
      // byte order.
      if (bigEndian_) {
        Put32(b, uint32_t(bits >> 32));
        Put32(b + 4, uint32_t(bits));
      } else {
        Put32(b, uint32_t(bits));
        Put32(b + 4, uint32_t(bits >> 32));
      }
      break;
    }
    default:
      b[0] = static_cast<uint8_t>(common::TruncInt(value));
      break;
  }
  const uint32_t size = TypeSize(type);
  // Types larger than 4 bytes (5, 10 and 12) go to data; the rest fit inline.
  if (size > 4)
    e.data.assign(b, b + size);
  else
    std::memcpy(e.value, b, 4);
  list.entries.push_back(std::move(e));
}

// The count includes the terminating zero: "abc" takes 4 bytes inline, while "abcd" takes 5 and
// goes to data.
void TRVTIFFHandler::SetTagValue(TRVTIFFEntryList& list, uint16_t tag, const std::string& text) {
  DeleteListEntry(list, FindTagInList(list, tag));
  TRVTIFFEntry e;
  e.tag = tag;
  e.type = 2;
  e.count = static_cast<uint32_t>(text.size() + 1);
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  if (bytes.size() > 4)
    e.data = std::move(bytes);
  else
    std::memcpy(e.value, bytes.data(), bytes.size());
  list.entries.push_back(std::move(e));
}

void TRVTIFFHandler::SortPage(int32_t page) {
  if (page >= 0 && page < PageCount()) SortEntries(pages_[size_t(page)]);
}

void TRVTIFFHandler::SortEntries(TRVTIFFEntryList& list) {
  std::stable_sort(list.entries.begin(), list.entries.end(),
                   [](const TRVTIFFEntry& a, const TRVTIFFEntry& b) { return a.tag < b.tag; });
}

// ---------------------------------------------------------------- copying

void TRVTIFFHandler::CopyTag(int32_t srcPage, int32_t entryIndex, const TRVTIFFHandler& source,
                             int32_t destPage) {
  // Out-of-range pages on either side are ignored silently.
  if (srcPage < 0 || srcPage >= source.PageCount() || destPage < 0 || destPage >= PageCount()) return;
  CopyEntry(source.pages_[size_t(srcPage)], entryIndex, pages_[size_t(destPage)], source);
}

void TRVTIFFHandler::CopyEntry(const TRVTIFFEntryList& srcList, int32_t entryIndex,
                               TRVTIFFEntryList& destList, const TRVTIFFHandler& source) {
  // Values are raw bytes in their handler's order, so nothing is copied between handlers whose
  // byte order differs.
  if (entryIndex < 0 || entryIndex >= int32_t(srcList.entries.size()) || source.bigEndian_ != bigEndian_)
    return;
  const TRVTIFFEntry& src = srcList.entries[size_t(entryIndex)];
  DeleteListEntry(destList, FindTagInList(destList, src.tag));
  TRVTIFFEntry copy = src.Clone();
  // Whether the tag holds image blocks is the source's judgement (its magic).
  copy.isOffsets = src.isOffsets && DataPairTags(src.tag, source.magic_) != 0;
  destList.entries.push_back(std::move(copy));
}

// ---------------------------------------------------------------- writing

void TRVTIFFHandler::WriteFile(const std::string& fileName, int32_t page) {
  // Made whole first, then put in place of the file: a failure leaves the old file as it was.
  TMemoryStream content;
  // The whole file is built in memory before common::ReplaceFile puts it in place.
  WriteStream(content, page);
  const common::TReplaceResult result = common::ReplaceFile(fileName, [&](int fd) {
    return common::WriteAll(fd, content.Memory(), static_cast<size_t>(content.GetSize()));
  });
  if (!result.Replaced) RaiseReplaceFailure(fileName, result);
}

// Writes one page, or every page when `page` is out of range. Offsets are absolute stream
// positions, so writing from a position other than 0 shifts them all.
void TRVTIFFHandler::WriteStream(TStream& stream, int32_t page) {
  uint8_t h[8] = {uint8_t(bigEndian_ ? 'M' : 'I'), uint8_t(bigEndian_ ? 'M' : 'I')};
  Put16(h + 2, magic_);
  const int64_t start = stream.GetPosition();
  Put32(h + 4, static_cast<uint32_t>(start + 8));
  stream.WriteBuffer(h, 8);
  std::vector<TRVTIFFEntryList*> order;
  if (page >= 0 && page < PageCount())
    order.push_back(&pages_[size_t(page)]);
  else
    for (TRVTIFFEntryList& p : pages_) order.push_back(&p);
  uint8_t next[4] = {};
  int64_t end = stream.GetPosition();
  // WriteIFD leaves the stream on the IFD's next-link field and returns where its data ended; the
  // next page starts at that end, moved up to an even position, and its offset is patched into the
  // link field.
  for (size_t i = 0; i < order.size(); ++i) {
    SortEntries(*order[i]);
    end = WriteIFD(stream, *order[i]);
    if (i + 1 == order.size()) break;
    const int64_t field = stream.GetPosition();
    stream.SetPosition(end);
    if (end & 1) {
      const uint8_t zero = 0;
      stream.WriteBuffer(&zero, 1);
      ++end;
    }
    Put32(next, static_cast<uint32_t>(end));
    stream.SetPosition(field);
    stream.WriteBuffer(next, 4);
    stream.SetPosition(end);
  }
  // The stream is still on the last IFD's link field, which gets 0 to end the chain.
  Put32(next, 0);
  stream.WriteBuffer(next, 4);
  // Leave the stream at the end of what was written.
  stream.SetPosition(std::max(end, stream.GetPosition()));
}

// Lays out the entry count, n 12-byte entries and a 4-byte next link, then the entry data. Returns
// where the data ends and leaves the stream on the link field.
int64_t TRVTIFFHandler::WriteIFD(TStream& stream, TRVTIFFEntryList& list) {
  // Room for the StripOffsets entry that points into an old-style JPEG stream.
  const bool addStrip = FindTagInList(list, kJpegIF) >= 0 && FindTagInList(list, kStripOffsets) < 0;
  const size_t n = list.entries.size() + (addStrip ? 1 : 0);
  const int64_t at = stream.GetPosition();
  uint8_t b[12];
  Put16(b, static_cast<uint16_t>(n));
  stream.WriteBuffer(b, 2);
  // With n = 5 at 8: 8 + 2 + 60 + 4 = 74 is where the first data goes.
  int64_t dataEnd = at + 2 + 12 * int64_t(n) + 4;
  int64_t stripValue = -1;
  for (size_t i = 0; i < list.entries.size(); ++i) {
    TRVTIFFEntry& e = list.entries[i];
    stream.SetPosition(dataEnd);
    // Data is written first because the entry needs the offset the data landed at.
    WriteEntryData(stream, list, e, b);
    dataEnd = stream.GetPosition();
    stream.SetPosition(at + 2 + 12 * int64_t(i));
    stream.WriteBuffer(b, 12);
    // The added strip offset points into the JPEG block just written, at its first 0xFF 0xDA pair
    // within the smaller of the block length and tag 514's value; without that pair it points at
    // the block's end.
    if (e.tag == kJpegIF && addStrip) {
      const int64_t jpegAt = Get32(b + 8);
      const std::vector<uint8_t>* js = e.blocks.empty() ? nullptr : &e.blocks[0];
      int64_t found = js ? int64_t(js->size()) : 0;
      if (js) {
        const int64_t limit = std::min<int64_t>(int64_t(js->size()), GetTagInteger(list, kJpegIFLength, 0));
        for (int64_t k = 0; k + 1 < limit; ++k)
          if ((*js)[size_t(k)] == 0xFF && (*js)[size_t(k + 1)] == 0xDA) {
            found = k;
            break;
          }
      }
      stripValue = jpegAt + found;
    }
  }
  if (addStrip) {
    // Written as the last entry, not kept in the list.
    Put16(b, kStripOffsets);
    Put16(b + 2, 4);
    Put32(b + 4, 1);
    Put32(b + 8, static_cast<uint32_t>(std::max<int64_t>(stripValue, 0)));
    stream.SetPosition(at + 2 + 12 * int64_t(list.entries.size()));
    stream.WriteBuffer(b, 12);
  }
  stream.SetPosition(at + 2 + 12 * int64_t(n));
  return dataEnd;
}

// Fills `out` with the 12-byte entry and writes any outside data at the stream's current position,
// which the caller chooses.
void TRVTIFFHandler::WriteEntryData(TStream& stream, TRVTIFFEntryList& list, TRVTIFFEntry& e,
                                    uint8_t out[12]) {
  Put16(out, e.tag);
  Put16(out + 2, e.type);
  Put32(out + 4, e.count);
  std::memcpy(out + 8, e.value, 4);
  if (e.isOffsets) {
    // The blocks go out unpadded; their lengths are those of the byte-count tag as it stands.
    const uint16_t pair = DataPairTags(e.tag, magic_);
    const int32_t pairIndex = FindTagInList(list, pair);
    std::vector<uint32_t> offsets(e.count, 0);
    for (uint32_t i = 0; i < e.count && i < e.blocks.size(); ++i) {
      int64_t length = pairIndex >= 0 ? GetEntryInteger(list.entries[size_t(pairIndex)], i) : 0;
      // Clipped to the block, so a count of 500 for a 300-byte block writes 300 bytes while the
      // count tag still says 500.
      length = std::clamp<int64_t>(length, 0, int64_t(e.blocks[i].size()));
      offsets[i] = static_cast<uint32_t>(stream.GetPosition());
      if (length > 0) stream.WriteBuffer(e.blocks[i].data(), length);
    }
    Put16(out + 2, 4);
    // One offset fits inline; several go as a 32-bit array after the blocks, at an even position.
    if (e.count == 1) {
      Put32(out + 8, offsets[0]);
    } else if (e.count > 1) {
      std::vector<uint8_t> raw(offsets.size() * 4);
      for (size_t i = 0; i < offsets.size(); ++i) Put32(&raw[4 * i], offsets[i]);
      AlignToWord(stream);
      Put32(out + 8, static_cast<uint32_t>(stream.GetPosition()));
      stream.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    } else {
      Put32(out + 8, 0);
    }
    return;
  }
  // The nested IFD starts at an even position. WriteIFD leaves the stream on its link field, so
  // the four zeros end its chain; the stream then moves to the data end so the next entry's data
  // follows it.
  if (e.sub) {
    AlignToWord(stream);
    Put32(out + 8, static_cast<uint32_t>(stream.GetPosition()));
    SortEntries(*e.sub);
    const int64_t end = WriteIFD(stream, *e.sub);
    const uint8_t zero[4] = {};
    stream.WriteBuffer(zero, 4);
    stream.SetPosition(end);
    return;
  }
  // Inline values were already copied into out + 8; only data of more than 4 bytes is written, at
  // an even position.
  if (!e.data.empty()) {
    AlignToWord(stream);
    Put32(out + 8, static_cast<uint32_t>(stream.GetPosition()));
    stream.WriteBuffer(e.data.data(), static_cast<int64_t>(e.data.size()));
  }
}

}  // namespace rv
