/*
 * Decodes and encodes TIFF LZW strips one row at a time. TLZWDecoder reads codes of the current
 * width bit by bit from the strip and rebuilds the string table. Strings of up to kInline bytes
 * sit in their entry and longer ones in a shared arena. Each decoded string is appended to `out`
 * until a whole row is there, and bytes past the row stay in `out` to begin the next one.
 * TLZWEncoder looks up (prefix, byte) pairs in an open-addressed hash, packs codes into a 64-bit
 * accumulator and writes them to the stream in batches. Both objects live behind the caller's
 * `state` pointer between calls and are freed by the call with a null input or row.
 */
#include "rastova/codecs/tiff/tiflzw.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"

namespace rv {

namespace {

constexpr int32_t kClear = 256;
constexpr int32_t kEOI = 257;
constexpr int32_t kFirstFree = 258;
// One slot more than the 4096 codes of 12 bits, because AddEntry writes slot 4096 before it
// reports the overflow.
constexpr int32_t kTableSize = 4097;
// Strings up to this many bytes live inside their entry, and Output copies this many bytes for
// each of them, so `out` keeps this much room past `count`.
constexpr int32_t kInline = 32;
// Reserve rounds the buffer size up to a multiple of this.
constexpr int32_t kGrowStep = 1024;

// ---------------------------------------------------------------- decoder

struct TLZWDecoder {
  // One code's string of `length` bytes, kept in `bytes` when length <= kInline and otherwise at
  // `offset` in `arena`.
  struct Entry {
    uint32_t length;
    uint32_t offset;  // into `arena` for strings longer than kInline
    uint8_t bytes[kInline];
  };

  const uint8_t* input = nullptr;
  // Strip size in bits; a code that would read past it counts as EndOfInformation.
  int64_t inputBits = 0;
  int64_t inputSize = 0;
  int64_t bitPos = 0;
  int32_t rowBytes = 0;
  int32_t width = 9;
  // Previous code, -1 until the strip's first code; Reset leaves it, and the code after a Clear
  // sets it.
  int32_t prev = -1;
  int32_t nextFree = kFirstFree;
  int32_t count = 0;   // bytes in `out`
  int32_t handed = 0;  // bytes handed out by the previous call
  bool lsbFirst = false;
  bool ended = false;
  std::vector<uint8_t> out;
  std::vector<uint8_t> arena;
  Entry table[kTableSize];

  const uint8_t* String(int32_t code) const {
    const Entry& e = table[code];
    return e.length <= kInline ? e.bytes : arena.data() + e.offset;
  }

  int32_t ReadCode() {
    // A code that does not lie wholly inside the strip reads as EndOfInformation.
    if (bitPos + width > inputBits) return kEOI;
    const int64_t byte = bitPos >> 3;
    uint32_t w = 0;
    if (byte + 4 <= inputSize) {
      std::memcpy(&w, input + byte, 4);
      // Fill order 2 reverses each byte; reversing the little-endian word does that and puts the
      // first byte on top.
      if (lsbFirst)
        ReverseBits32(w);
      else
        w = __builtin_bswap32(w);
    } else {
      // Near the end of the strip the bytes are gathered one at a time, with zeros past the end.
      for (int i = 0; i < 4; ++i) {
        uint8_t b = byte + i < inputSize ? input[byte + i] : 0;
        if (lsbFirst) ReverseBitsInByte(b);
        w = (w << 8) | b;
      }
    }
    // Takes the four bytes from the code's first byte as a big-endian word, shifts away the bits
    // already used and keeps the top `width`. With bitPos 13 and width 9 this is byte 1, shifted
    // left by 5 and then right by 23, giving stream bits 13 to 21; at most 7 skipped bits plus 12
    // always fit in 32.
    const int32_t code = static_cast<int32_t>((w << (bitPos & 7)) >> (32 - width));
    bitPos += width;
    return code;
  }

  void Reserve(int64_t more) {
    // For example, count 100 and more 40 give need 172, so `out` grows to 1024 bytes; the kInline
    // slack lets Output copy a short string as a full block.
    const int64_t need = int64_t(count) + more + kInline;
    if (need > static_cast<int64_t>(out.size()))
      out.resize(static_cast<size_t>((need + kGrowStep - 1) / kGrowStep * kGrowStep));
  }

  void Output(int32_t code) {
    const Entry& e = table[code];
    Reserve(e.length);
    // Short strings are copied as one fixed block (the buffer keeps room for it).
    std::memcpy(out.data() + count, String(code), e.length <= kInline ? kInline : e.length);
    count += static_cast<int32_t>(e.length);
  }

  // Adds string(prev) + byte; false when the table overflows.
  bool AddEntry(uint8_t byte) {
    Entry& e = table[nextFree];
    // The new entry is string(prev) plus one byte, so its length is prev's length plus one.
    const uint32_t length = table[prev].length + 1;
    e.length = length;
    if (length <= kInline) {
      // Copies prev's whole inline block, including bytes past its length, and then sets position
      // length-1.
      std::memcpy(e.bytes, table[prev].bytes, kInline);
      e.bytes[length - 1] = byte;
    } else {
      const size_t offset = arena.size();
      arena.resize(offset + length);
      // String(prev) is read after the resize, so it points into the arena's current memory.
      std::memcpy(arena.data() + offset, String(prev), length - 1);
      arena[offset + length - 1] = byte;
      e.offset = static_cast<uint32_t>(offset);
    }
    ++nextFree;
    // Reading switches to 10 bits once nextFree reaches 511, to 11 at 1023 and to 12 at 2047, one
    // code before the current width is full.
    if (nextFree == 511)
      width = 10;
    else if (nextFree == 1023)
      width = 11;
    else if (nextFree == 2047)
      width = 12;
    // Returns false once slot 4096 has been filled, and Decode then fails the strip.
    return nextFree <= 4096;
  }

  void Reset() {
    // A Clear drops every string above 257; entries 0 to 255 stay as NewDecoder built them.
    arena.clear();
    nextFree = kFirstFree;
    width = 9;
  }

  // Decodes until the buffer holds a row; false on a fatal error.
  bool Decode() {
    while (count < rowBytes && !ended) {
      const int32_t c = ReadCode();
      if (c == kClear) {
        Reset();
        // Repeated Clears are skipped, and the first other code is handled below.
        int32_t d = ReadCode();
        while (d == kClear) d = ReadCode();
        if (d == kEOI) {
          ended = true;
          break;
        }
        // After a reset nextFree is 258, so only the 256 single-byte codes pass this test.
        if (d >= nextFree) return false;
        Output(d);
        prev = d;
        continue;
      }
      if (c == kEOI) {
        ended = true;
        break;
      }
      if (prev < 0) {
        // The strip does not begin with Clear: a defined code is output without an entry.
        if (c >= 256) {
          ended = true;
          break;
        }
        Output(c);
        prev = c;
        continue;
      }
      // For a known code, its string goes out and the table gains string(prev) plus that string's
      // first byte.
      if (c < nextFree) {
        Output(c);
        if (!AddEntry(String(c)[0])) return false;
      } else if (c == nextFree) {
        // This is the code being defined right now, whose string is string(prev) plus prev's first
        // byte, so the entry must exist before it can be output.
        if (!AddEntry(String(prev)[0])) return false;
        Output(c);
      } else {
        // A code beyond the next free one ends decoding without failing, and the caller sees a
        // short row.
        ended = true;
        break;
      }
      prev = c;
    }
    return true;
  }
};

std::unique_ptr<TLZWDecoder> NewDecoder(const uint8_t* input, int64_t inputSize, int32_t rowBytes,
                                        int32_t fillOrder) {
  auto d = std::make_unique<TLZWDecoder>();
  d->input = input;
  d->inputSize = std::max<int64_t>(inputSize, 0);
  d->inputBits = d->inputSize * 8;
  d->rowBytes = rowBytes;
  // Fill order 2 stores bits least significant first, and ReadCode reverses them.
  d->lsbFirst = fillOrder == 2;
  for (int32_t i = 0; i < 256; ++i) {
    d->table[i].length = 1;
    d->table[i].bytes[0] = static_cast<uint8_t>(i);
  }
  // Room for a row, one more byte, and the kInline slack that Output needs.
  d->out.resize(static_cast<size_t>(rowBytes) + 1 + kInline);
  return d;
}

// ---------------------------------------------------------------- encoder

constexpr int32_t kHashSize = 5003;
// The primary slot is (byte << 4) ^ prefix, at most 4095, which lies inside the 5003 slots.
constexpr int32_t kHashShift = 4;
// Output bytes go to the stream once this many have gathered.
constexpr size_t kOutputFlush = 8192;

struct TLZWEncoder {
  TStream* stream = nullptr;
  // `acc` keeps the `bits` pending bits that do not yet form a whole byte, in its low end.
  uint64_t acc = 0;
  int32_t bits = 0;
  int32_t width = 9;
  // The largest code the present width can hold; reaching it widens the next code.
  int32_t maxCode = 511;
  int32_t nextFree = kFirstFree;
  // Set when the table is reset: the Clear being written still uses the old width, and the width
  // drops to 9 after it.
  bool clearPending = false;
  int32_t prefix = -1;
  // hashKey holds (byte << 12) + prefix for each slot, or -1 when the slot is free; hashCode holds
  // the code made for that pair.
  int32_t hashKey[kHashSize];
  uint16_t hashCode[kHashSize];
  std::vector<uint8_t> out;

  void ClearHash() { std::fill(hashKey, hashKey + kHashSize, -1); }

  void Flush() {
    if (out.empty()) return;
    stream->Write(out.data(), static_cast<int64_t>(out.size()));
    out.clear();
  }

  void PutCode(int32_t code) {
    // The new code goes below the pending bits and full bytes leave from the top. With 3 pending
    // bits and width 9, bits becomes 12, one byte is written and 4 bits remain.
    acc = (acc << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
    acc &= (uint64_t(1) << bits) - 1;
    if (out.size() >= kOutputFlush) Flush();
    if (clearPending) {
      clearPending = false;
      width = 9;
      maxCode = 511;
    } else if (nextFree >= maxCode && width < 12) {
      ++width;
      maxCode = (1 << width) - 1;
    }
  }

  void Encode(const uint8_t* row, int32_t n) {
    int32_t i0 = 0;
    if (prefix < 0 && n > 0) prefix = row[i0++];
    for (int32_t k = i0; k < n; ++k) {
      const int32_t b = row[k];
      // The byte (8 bits) and the prefix (up to 12 bits) do not overlap in the key, so equal keys
      // mean equal pairs.
      const int32_t key = (b << 12) + prefix;
      int32_t i = (b << kHashShift) ^ prefix;
      if (hashKey[i] == key) {
        prefix = hashCode[i];
        continue;
      }
      bool found = false;
      if (hashKey[i] >= 0) {
        // The secondary probe steps back by 5003 minus i (1 for slot 0), wrapping around, until it
        // finds the pair or a free slot.
        const int32_t step = i == 0 ? 1 : kHashSize - i;
        for (;;) {
          i -= step;
          if (i < 0) i += kHashSize;
          if (hashKey[i] == key) {
            prefix = hashCode[i];
            found = true;
            break;
          }
          if (hashKey[i] < 0) break;
        }
      }
      if (found) continue;
      // With no entry for prefix plus byte, the prefix's code is written and the byte starts a new
      // string.
      PutCode(prefix);
      prefix = b;
      // Past 4093 the hash and codes restart at 258, and a Clear is written instead of adding the
      // entry.
      if (nextFree > 4093) {
        ClearHash();
        nextFree = kFirstFree;
        clearPending = true;
        PutCode(kClear);
      } else {
        // `i` is the free slot where the probe stopped, or the primary slot when that one was
        // free.
        hashCode[i] = static_cast<uint16_t>(nextFree++);
        hashKey[i] = key;
      }
    }
  }

  void Finish() {
    // The string still being matched goes out before EndOfInformation.
    if (prefix >= 0) PutCode(prefix);
    PutCode(kEOI);
    // The last partial byte is padded with zero bits on the right; with 3 bits left they are
    // shifted up by 5.
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    bits = 0;
    Flush();
  }
};

}  // namespace

const uint8_t* TIFFLZWDecompress(const uint8_t* input, int64_t inputSize, int32_t rowBytes, void*& state,
                                 int32_t fillOrder) {
  auto* d = static_cast<TLZWDecoder*>(state);
  // A null input only frees the state, even in the middle of a strip.
  if (!input) {
    delete d;
    state = nullptr;
    return nullptr;
  }
  // A row length of zero or less gives null and leaves the state untouched.
  if (rowBytes <= 0) return nullptr;
  if (!d) {
    // The strip pointer is taken only on the first call, and later calls keep reading from the
    // stored one.
    d = NewDecoder(input, inputSize, rowBytes, fillOrder).release();
    state = d;
  }
  d->rowBytes = rowBytes;
  // Bytes beyond the row handed out last time begin this one.
  if (d->count > d->handed) {
    // For example, rowBytes 100 with count 130 and handed 100 moves 30 bytes to the front, leaving
    // count at 30.
    std::memmove(d->out.data(), d->out.data() + d->handed, static_cast<size_t>(d->count - d->handed));
    d->count -= d->handed;
  } else {
    d->count = 0;
  }
  d->handed = 0;
  // Makes room for a whole row beyond the bytes carried over.
  d->Reserve(rowBytes);
  // A row the data end in (or that a code beyond the table ends) is no row: the strip has run out.
  if (!d->Decode() || d->count < rowBytes) return nullptr;
  // The row stays in `out` until the next call moves the surplus to the front.
  d->handed = rowBytes;
  return d->out.data();
}

void TIFFLZWCompress(const uint8_t* row, int32_t rowBytes, TStream& stream, void*& state) {
  auto* e = static_cast<TLZWEncoder*>(state);
  // A null row ends the strip; with no state nothing was started, so nothing is written.
  if (!row) {
    if (e) {
      e->Finish();
      delete e;
    }
    state = nullptr;
    return;
  }
  if (!e) {
    e = new TLZWEncoder();
    e->stream = &stream;
    e->ClearHash();
    e->out.reserve(kOutputFlush + 16);
    // Each strip begins with a Clear at width 9.
    e->PutCode(kClear);
    state = e;
  }
  // Each call writes to the stream it is given.
  e->stream = &stream;
  e->Encode(row, rowBytes);
}

}  // namespace rv
