// Every format the registry reads, on every road to a page or frame it has, loaded whole, cut
// short and damaged. The table below names a file for each road, written by the field's tools
// (ImageMagick, Pillow, tiffcp, ffmpeg, dcmtk, pydicom, OpenJPEG, the JPEG XR encoder) or by the
// test, with its reference: the pixels a field reader (Pillow, ffmpeg) decodes of it, or the
// picture it was written from. The whole file must load and give its reference. Each cut must fail
// as cut short (the load's own verdict says so) or give exactly the pixels of the whole file. Each
// damaged copy must fail as cut short or damaged (as damaged, never cut short, where every length
// the copy declares lies within the file and the format's structure tells so), or give the whole file's pixels, or, damaged
// inside its data (bytes flipped, a run zeroed, an eighth of the data taken out), the pixels its
// row's reference decoder makes of that copy, a decoder that refuses what it cannot read whole
// (ImageMagick regarding warnings, Pillow, ffmpeg stopping at errors, dcmtk, libjxr's decoder): a
// picture some of whose samples its bytes do not give is never a success. A file of several
// images asked for one past its last fails too. A readable format of the registry (or a road
// listed for it) without a row fails the first test, so that a new format or road comes with its
// guard; so does one with rows of a single layout, unless kOneLayout says why it has no other: a
// verdict weakened on one road of a format (a coding, a sample layout, a road inside the file) is
// met on another. Cuts fall at sixteenths of the file, inside the data of the image asked and,
// where the format is a chain of records (metafiles), between every two records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "IoTestTools.h"
#include "rastova/codecs/tests/RawTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace format_cuts {
namespace {

using iotest::TempDir;
using Bytes = std::vector<uint8_t>;

// One change of a file's structure: `bytes` written at `at`.
struct TDamage {
  TDamage(std::string what_, size_t at_, Bytes bytes_, size_t keep_ = 0,
          std::vector<std::pair<size_t, Bytes>> more_ = {}, size_t taken_ = 0)
      : what(std::move(what_)), at(at_), bytes(std::move(bytes_)), keep(keep_), more(std::move(more_)),
        taken(taken_) {}
  std::string what;
  size_t at;
  Bytes bytes;
  // Further changes: the bytes kept of the file (0: all) and other fields written.
  size_t keep;
  std::vector<std::pair<size_t, Bytes>> more;
  // Then so many bytes taken out at `at` (a record of the file left out whole).
  size_t taken;
  // A change of the picture's data (not of its structure): judged against the reference
  // decoder's picture of the copy too, where the row has one.
  bool inData = false;
  // Every length the copy declares lies within the file (a marker or box code, a header value
  // changed): nothing ran out, so when it fails, it fails as damaged, never as cut short.
  bool notCut = false;
};
// A record of `count` bytes at `at` taken out.
TDamage TakenOut(std::string what, size_t at, size_t count) { return {std::move(what), at, {}, 0, {}, count}; }
// `bytes` written at `at` where every length stays within the file.
TDamage NotCut(std::string what, size_t at, Bytes bytes) {
  TDamage d(std::move(what), at, std::move(bytes));
  d.notCut = true;
  return d;
}
using TLocator = std::vector<TDamage> (*)(const Bytes& file, int index);

// The bytes [first, last) of a file that hold the picture's data (of the page or frame asked).
using TSpan = std::pair<size_t, size_t>;
using TSpanOf = TSpan (*)(const Bytes& file, int index);

struct TRow {
  int32_t fileType;
  const char* path;  // the road to the picture inside the format
  const char* file;  // written by the fixture script or by the test
  int index;         // the page or frame asked
  int tolerance;     // of the whole file's pixels against the reference
  TLocator damages;  // nullptr: the format has no length or id to damage
  TSpanOf data;      // where the picture's data lie
  // The reference decoder of the copies damaged inside their data (see kReferenceScript); without
  // one, only an eighth of the data taken out, which no decoder makes a picture of.
  const char* reference;
};

uint32_t Le(const Bytes& d, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | (at + size_t(i) < d.size() ? d[at + size_t(i)] : 0);
  return v;
}
uint32_t Be(const Bytes& d, size_t at, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | (at + size_t(i) < d.size() ? d[at + size_t(i)] : 0);
  return v;
}
Bytes LeBytes(uint32_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(uint8_t(v >> (8 * i)));
  return b;
}
Bytes BeBytes(uint32_t v, int width) {
  Bytes b = LeBytes(v, width);
  std::reverse(b.begin(), b.end());
  return b;
}
// Where `what` first stands at or after `from`; its characters are bytes (0x80 and above too).
size_t Find(const Bytes& d, const std::string& what, size_t from = 0) {
  const auto it = std::search(d.begin() + std::ptrdiff_t(std::min(from, d.size())), d.end(), what.begin(),
                              what.end(), [](uint8_t a, char b) { return a == uint8_t(b); });
  return it == d.end() ? std::string::npos : size_t(it - d.begin());
}
// A length made longer than the data and, unless a shorter one describes a smaller picture
// (a height, the size of a whole file), one made shorter.
std::vector<TDamage> Lengths(const std::string& what, size_t at, uint32_t value, bool bigEndian, int width,
                             bool shorterToo = true) {
  const auto put = [&](uint32_t v) { return bigEndian ? BeBytes(v, width) : LeBytes(v, width); };
  std::vector<TDamage> out = {{what + " made longer", at, put(value * 2 + 7)}};
  if (shorterToo) out.push_back({what + " made shorter", at, put(value / 2)});
  return out;
}

// The entry of `tag` in the IFD of page `index` of a little-endian TIFF structure whose first IFD
// offset lies at 4; npos when missing.
size_t TiffEntry(const Bytes& d, int index, uint16_t tag) {
  uint32_t ifd = Le(d, 4, 4);
  for (int page = 0; page < index && ifd != 0 && ifd + 2 < d.size(); ++page)
    ifd = Le(d, ifd + 2 + 12 * Le(d, ifd, 2), 4);
  if (ifd == 0 || ifd + 2 > d.size()) return std::string::npos;
  for (uint32_t i = 0, n = Le(d, ifd, 2); i < n; ++i)
    if (Le(d, ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
  return std::string::npos;
}
// The byte count of the page's first strip (or of the tag `lengthTag`) and the id of the tag
// that places its data.
std::vector<TDamage> TiffDamages(const Bytes& d, int index, uint16_t lengthTag, uint16_t placeTag) {
  std::vector<TDamage> out;
  const size_t length = TiffEntry(d, index, lengthTag), place = TiffEntry(d, index, placeTag);
  if (length != std::string::npos) {
    const int width = Le(d, length + 2, 2) == 3 ? 2 : 4;
    const size_t at = Le(d, length + 4, 4) * uint32_t(width) <= 4 ? length + 8 : Le(d, length + 8, 4);
    out = Lengths("tag " + std::to_string(lengthTag), at, Le(d, at, width), false, width);
  }
  if (place != std::string::npos)
    out.push_back({"tag " + std::to_string(placeTag) + " renamed", place, {0xF1, 0x01}});
  return out;
}
std::vector<TDamage> TiffStrips(const Bytes& d, int index) { return TiffDamages(d, index, 279, 273); }
// A tiled page: the first tile's byte count (its data then short of the tile, or past it, or none:
// a tile the page leaves out, before the tiles of its row that it holds) and the offsets' tag.
std::vector<TDamage> TiffTiles(const Bytes& d, int index) {
  std::vector<TDamage> out = TiffDamages(d, index, 325, 324);
  const size_t counts = TiffEntry(d, index, 325);
  if (counts != std::string::npos) {
    const int width = Le(d, counts + 2, 2) == 3 ? 2 : 4;
    const size_t at = Le(d, counts + 4, 4) * uint32_t(width) <= 4 ? counts + 8 : Le(d, counts + 8, 4);
    out.push_back({"the first tile's byte count zeroed", at, Bytes(size_t(width), 0)});
  }
  return out;
}
// Both the strip and the interchange format's tags.
// Both the strip and the interchange format's tags, and the JPEG (the file's last bytes) cut
// inside its scan with both lengths telling the cut length: a whole file around a JPEG that ends
// early.
std::vector<TDamage> TiffOldJpeg(const Bytes& d, int index) {
  std::vector<TDamage> out = TiffDamages(d, index, 514, 513), strips = TiffDamages(d, index, 279, 273);
  out.insert(out.end(), strips.begin(), strips.end());
  const size_t start = TiffEntry(d, index, 513), length = TiffEntry(d, index, 514),
               count = TiffEntry(d, index, 279);
  if (start != std::string::npos && length != std::string::npos && count != std::string::npos &&
      Le(d, start + 8, 4) + Le(d, length + 8, 4) == d.size()) {
    const uint32_t kept = Le(d, length + 8, 4) * 3 / 4;
    out.push_back({"JPEG cut inside its scan, the lengths with it",
                   length + 8,
                   LeBytes(kept, 4),
                   Le(d, start + 8, 4) + kept,
                   {{count + 8, LeBytes(kept, 4)}}});
  }
  return out;
}
std::vector<TDamage> HdpImage(const Bytes& d, int index) { return TiffDamages(d, index, 0xBCC1, 0xBCC0); }

std::vector<TDamage> PngChunks(const Bytes& d, int) {
  const size_t at = Find(d, "IDAT");
  auto out = Lengths("IDAT length", at - 4, Be(d, at - 4, 4), true, 4);
  out.push_back({"IDAT renamed to an unknown critical chunk", at, {'I', 'D', 'A', 'U'}});
  return out;
}

// Image `index` of a GIF: where its extensions start (npos without any), its separator, its LZW
// code size byte and the end of its sub-blocks; npos separator when there is no such image.
struct TGifImage {
  size_t extensions = std::string::npos, separator = std::string::npos, data = 0, end = 0;
};
TGifImage GifImage(const Bytes& d, int index) {
  size_t p = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0);
  TGifImage image;
  const auto skipSubBlocks = [&] {
    while (p < d.size() && d[p] != 0) p += d[p] + 1u;
    ++p;
  };
  for (int frame = 0; p < d.size() && d[p] != 0x3B;) {
    if (d[p] == 0x21) {
      if (image.extensions == std::string::npos) image.extensions = p;
      p += 2;
      skipSubBlocks();
    } else if (d[p] == 0x2C) {
      const size_t start = p, data = p + 10 + ((d[p + 9] & 0x80) ? 3u << ((d[p + 9] & 7) + 1) : 0);
      p = data + 1;
      skipSubBlocks();
      if (frame++ == index) {
        image.separator = start;
        image.data = data;
        image.end = std::min(p, d.size());
        return image;
      }
      image.extensions = std::string::npos;
    } else {
      break;
    }
  }
  return {};
}

// The image block of the frame asked: its first data sub-block's length and its separator; and
// the file cut between the frame before and the blocks of the one asked.
std::vector<TDamage> GifBlocks(const Bytes& d, int index) {
  const TGifImage image = GifImage(d, index);
  if (image.separator == std::string::npos) return {};
  auto out = Lengths("first LZW sub-block length", image.data + 1, d[image.data + 1], false, 1);
  // A byte that begins no block where the image's separator stands: the walk passes over it, and
  // whatever it runs into after, the file is damaged.
  out.push_back(NotCut("image separator changed", image.separator, {0x2A}));
  if (index > 0) {
    const size_t cut = image.extensions == std::string::npos ? image.separator : image.extensions;
    out.push_back({"cut before the frame's blocks", cut, {d[cut]}, cut});
  }
  return out;
}

// A restart marker, when the scan has one, changed to another restart marker's number and taken
// out.
void RestartDamages(const Bytes& d, std::vector<TDamage>& out) {
  const size_t sos = Find(d, "\xFF\xDA");
  for (size_t at = sos == std::string::npos ? d.size() : sos + 2; at + 1 < d.size(); ++at)
    if (d[at] == 0xFF && d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7) {
      out.push_back({"a restart marker's number changed", at + 1, {uint8_t(0xD0 + ((d[at + 1] - 0xD0 + 1) & 7))}});
      out.push_back({"a restart marker's bytes zeroed", at, {0, 0}});
      return;
    }
}

std::vector<TDamage> JpegMarkers(const Bytes& d, int) {
  const size_t dht = Find(d, "\xFF\xC4"), sos = Find(d, "\xFF\xDA");
  auto out = Lengths("DHT length", dht + 2, Be(d, dht + 2, 2), true, 2);
  out.push_back({"SOS marker changed to APP15", sos + 1, {0xEF}});
  RestartDamages(d, out);
  return out;
}

// The ends of an arithmetic-coded JPEG's segments (a scan's data, or a restart interval's): the
// last bytes of a few segments set to values the decoder often cannot end a segment on (it reads
// a magnitude longer than any coefficient's, and skips the rest of the segment; where it can, the
// copy is a picture of other blocks, judged against the reference decoder's), and a restart
// marker of the last scan changed to the end of the image (the decoder finds another marker than
// the restart it waits for, and reads the intervals after it from zeros). libjpeg tells of each
// with a warning of its own.
void ArithmeticSegmentEndDamages(const Bytes& d, std::vector<TDamage>& out) {
  size_t lastScan = 0;
  std::vector<size_t> ends;
  for (size_t at = 2; at + 1 < d.size(); ++at) {
    if (d[at] != 0xFF) continue;
    if (d[at + 1] == 0xDA) lastScan = at;
    if (lastScan && ((d[at + 1] >= 0xD0 && d[at + 1] <= 0xD7) || at + 2 == d.size())) ends.push_back(at);
  }
  std::vector<size_t> lastRestarts;
  for (const size_t at : ends)
    if (at > lastScan && at + 2 < d.size()) lastRestarts.push_back(at);
  if (!lastRestarts.empty())
    for (const size_t at : {lastRestarts.front(), lastRestarts[lastRestarts.size() / 2], lastRestarts.back()})
      out.push_back({"a restart marker of the last scan changed to the end of the image", at + 1, {0xD9}});
  const size_t step = std::max<size_t>(ends.size() / 12, 1);
  for (size_t i = 0; i < ends.size(); i += step)
    for (const size_t n : {1, 2, 3})
      for (const uint8_t v : {uint8_t(0x80), uint8_t(0xC0), uint8_t(0xFE)}) {
        const size_t at = ends[i];
        if (at < n + 1 || std::any_of(d.begin() + std::ptrdiff_t(at - n - 1), d.begin() + std::ptrdiff_t(at),
                                      [](uint8_t b) { return b == 0xFF; }))
          continue;
        out.push_back({"the last " + std::to_string(n) + " bytes of segment " + std::to_string(i) + " set to " +
                           std::to_string(v),
                       at - n, Bytes(n, v)});
        out.back().inData = true;
      }
}

// An arithmetic-coded JPEG has no Huffman tables: the length of its quantisation table instead.
std::vector<TDamage> ArithmeticJpegMarkers(const Bytes& d, int) {
  const size_t dqt = Find(d, "\xFF\xDB"), sos = Find(d, "\xFF\xDA");
  auto out = Lengths("DQT length", dqt + 2, Be(d, dqt + 2, 2), true, 2);
  out.push_back({"SOS marker changed to APP15", sos + 1, {0xEF}});
  RestartDamages(d, out);
  ArithmeticSegmentEndDamages(d, out);
  return out;
}

std::vector<TDamage> BmpHeader(const Bytes& d, int) {
  // (A header of another size is read as one of a later version, whose fields it has.)
  auto out = Lengths("pixel data offset", 10, Le(d, 10, 4), false, 4, false);
  out.push_back({"signature", 0, {'B', 'N'}});
  return out;
}

std::vector<TDamage> PcxHeader(const Bytes& d, int) {
  auto out = Lengths("bytes per line", 66, Le(d, 66, 2), false, 2);
  out.push_back({"manufacturer byte", 0, {0x0B}});
  return out;
}

std::vector<TDamage> DcxPages(const Bytes& d, int index) {
  const size_t at = 4 + 4 * size_t(index);
  auto out = Lengths("page offset", at, Le(d, at, 4), false, 4);
  out.push_back({"signature", 0, {0xB2}});
  return out;
}

std::vector<TDamage> IconEntries(const Bytes& d, int index) {
  const size_t at = 6 + 16 * size_t(index) + 8;
  auto out = Lengths("entry size", at, Le(d, at, 4), false, 4);
  out.push_back({"resource type", 2, {3, 0}});
  return out;
}

std::vector<TDamage> TgaHeader(const Bytes& d, int) {
  auto out = Lengths("height", 14, Le(d, 14, 2), false, 2, false);
  out.push_back({"image type", 2, {15}});
  return out;
}

std::vector<TDamage> PnmHeader(const Bytes& d, int) {
  const size_t at = Find(d, "24 16");
  // A magic number of no kind ("P9"): no PNM file, though the header's tokens may run on into the
  // samples to the file's end.
  return {{"height doubled", at, {'2', '4', ' ', '3', '2'}}, NotCut("magic number", 1, {'9'})};
}

std::vector<TDamage> WbmpHeader(const Bytes& d, int) {
  auto out = Lengths("height", 3, d[3], false, 1, false);
  out.push_back({"type", 0, {1}});
  return out;
}

// Damage inside a code stream whose every length stays within the file: a header value OpenJPEG
// refuses, marker codes changed. A reader that takes OpenJPEG's short reads (every file smaller
// than its buffer gives one) or its looking past the end for a marker for data that ran out
// tells them cut short.
void CodeStreamDamages(const Bytes& d, std::vector<TDamage>& out) {
  const size_t soc = Find(d, "\xFF\x4F\xFF\x51");
  if (soc == std::string::npos) return;
  const size_t siz = soc + 2, cod = Find(d, "\xFF\x52", soc), qcd = Find(d, "\xFF\x5C", soc),
               sot = Find(d, "\xFF\x90", soc);
  // SIZ: its marker, Lsiz, Rsiz, nine sizes and offsets of 4 bytes, Csiz, then Ssiz of each component.
  out.push_back(NotCut("SIZ's first component of 128 bits", siz + 40, {0x7F}));
  if (cod != std::string::npos) {
    out.push_back(NotCut("COD's decomposition levels made 40", cod + 9, {40}));
    out.push_back(NotCut("COD's marker code changed", cod + 1, {0x30}));
  }
  if (qcd != std::string::npos) out.push_back(NotCut("QCD's marker code changed", qcd + 1, {0x30}));
  if (sot != std::string::npos) out.push_back(NotCut("the first SOT's marker code changed", sot + 1, {0x30}));
}

std::vector<TDamage> Jp2Boxes(const Bytes& d, int) {
  const size_t at = Find(d, "jp2c");
  auto out = Lengths("code stream box length", at - 4, Be(d, at - 4, 4), true, 4);
  out.push_back({"code stream box renamed", at, {'j', 'p', '2', 'x'}});
  const size_t header = Find(d, "jp2h"), image = Find(d, "ihdr"), colour = Find(d, "colr");
  if (header != std::string::npos) out.push_back(NotCut("the header box renamed", header, {'j', 'p', '2', 'x'}));
  // Four bytes longer, still inside the header box.
  if (image != std::string::npos)
    out.push_back(NotCut("the image header box made longer", image - 4, BeBytes(Be(d, image - 4, 4) + 4, 4)));
  if (colour != std::string::npos) out.push_back(NotCut("the colour box's method made 9", colour + 4, {9}));
  CodeStreamDamages(d, out);
  return out;
}

std::vector<TDamage> J2kMarkers(const Bytes& d, int) {
  const size_t siz = Find(d, "\xFF\x51");
  auto out = Lengths("SIZ length", siz + 2, Be(d, siz + 2, 2), true, 2);
  out.push_back({"start of code stream", 1, {0x4E}});
  CodeStreamDamages(d, out);
  return out;
}

// A code stream of several tiles: as J2kMarkers, and the first tile-part taken out whole (SOT, its
// length Psot counting from the marker), which leaves the first tile's columns of its rows without
// data while the tiles right of it are whole.
std::vector<TDamage> J2kTiles(const Bytes& d, int index) {
  auto out = J2kMarkers(d, index);
  const size_t sot = Find(d, "\xFF\x90");
  if (sot != std::string::npos && Be(d, sot + 6, 4) > 12) {
    out.push_back(TakenOut("the first tile-part taken out", sot, Be(d, sot + 6, 4)));
    // The next tile-part is then looked for inside the first one's data.
    out.push_back(NotCut("the first tile-part's length halved", sot + 6, BeBytes(Be(d, sot + 6, 4) / 2, 4)));
  }
  return out;
}

// The pixel data element: its length (a fragment's when encapsulated) and its tag. A fragment
// made shorter is followed by its own data where the next item or the sequence's end must stand:
// damaged, though its decoder runs out of data inside it. (The tag renamed leaves a data set whose
// elements end whole with the file, without its pixel data, the last element: a file cut between
// elements for all its bytes show.)
std::vector<TDamage> DicomPixelData(const Bytes& d, int) {
  const size_t tag = Find(d, std::string("\xE0\x7F\x10\x00", 4));
  std::vector<TDamage> out;
  size_t length = tag + 8;
  if (Le(d, length, 4) == 0xFFFFFFFF) {
    const size_t table = length + 4;               // the basic offset table's item
    length = table + 8 + Le(d, table + 4, 4) + 4;  // the first fragment's length
  }
  out = Lengths("pixel data length", length, Le(d, length, 4), false, 4);
  for (TDamage& damage : out) damage.notCut = damage.what.find("shorter") != std::string::npos;
  out.push_back({"pixel data tag", tag + 2, {0x11}});
  return out;
}

// The merged image's compression word: after the colour mode data, the resources and the layer
// section.
size_t PsdMergedAt(const Bytes& d) {
  size_t at = 26;
  for (int section = 0; section < 3 && at + 4 <= d.size(); ++section) at += 4 + Be(d, at, 4);
  return at;
}

// The header, and a PackBits merged image's first row length (its rows then short of the row,
// or past the next).
std::vector<TDamage> PsdHeader(const Bytes& d, int) {
  auto out = Lengths("colour mode data length", 26, Be(d, 26, 4), true, 4);
  out.push_back({"signature", 3, {'T'}});
  const size_t merged = PsdMergedAt(d);
  if (Be(d, merged, 2) == 1) {
    const auto rows = Lengths("the merged image's first PackBits row length", merged + 2, Be(d, merged + 2, 2), true, 2);
    out.insert(out.end(), rows.begin(), rows.end());
  }
  return out;
}

// The file cut between two records, after each record before the last: a chain of records that
// ends whole but short of what the header counts.
void CutsBetweenRecords(const Bytes& d, const std::vector<size_t>& ends, std::vector<TDamage>& out) {
  for (size_t i = 0; i + 1 < ends.size(); ++i)
    out.push_back({"cut after record " + std::to_string(i + 1) + " of " + std::to_string(ends.size()), ends[i],
                   {d[ends[i]]}, ends[i]});
}

std::vector<TDamage> EmfRecords(const Bytes& d, int) {
  auto out = Lengths("file size", 48, Le(d, 48, 4), false, 4, false);
  out.push_back({"signature", 41, {'F'}});
  std::vector<size_t> ends;
  for (size_t at = 0; at + 8 <= d.size() && Le(d, at + 4, 4) >= 8;) ends.push_back(at += Le(d, at + 4, 4));
  CutsBetweenRecords(d, ends, out);
  return out;
}

std::vector<TDamage> WmfRecords(const Bytes& d, int) {
  auto out = Lengths("file size", 22 + 6, Le(d, 22 + 6, 4), false, 4, false);
  out.push_back({"placeable key", 0, {0xD8}});
  // After the placeable header (22 bytes) and the header (9 words): records of their size in words.
  std::vector<size_t> ends;
  for (size_t at = 22 + 18; at + 6 <= d.size() && Le(d, at, 4) >= 3;) ends.push_back(at += 2 * Le(d, at, 4));
  CutsBetweenRecords(d, ends, out);
  return out;
}

// The first frame chunk of a stream's frames (compressed "00dc" or uncompressed "00db") at or
// after `from`.
size_t AviFrameChunk(const Bytes& d, size_t from) {
  const size_t dc = Find(d, "00dc", from), db = Find(d, "00db", from);
  return std::min(dc, db);
}

// The first frame chunk's size (made longer, an uncompressed one then ends, with its pad byte,
// where the chunk after the next begins: the frames after it would be numbered one early), the id
// of the frame asked (into the palette-change id), and the stream format's sizes changed: the
// frames' data then tell another size than the headers. (A height made smaller is one only for
// uncompressed frames: an H.264 decoder takes a smaller height within its last row of blocks as
// the picture's crop, as ffmpeg does.)
std::vector<TDamage> AviChunks(const Bytes& d, int index) {
  const size_t movi = Find(d, "movi"), first = AviFrameChunk(d, movi);
  auto out = Lengths("first frame chunk's size", first + 4, Le(d, first + 4, 4), false, 4);
  const size_t strf = Find(d, "strf") + 8;
  const auto times = [&](size_t at, int n, int by) { return LeBytes(uint32_t(int32_t(Le(d, at, 4)) * n / by), 4); };
  out.push_back({"the stream format's height doubled", strf + 8, times(strf + 8, 2, 1)});
  out.push_back({"the stream format's width halved", strf + 4, times(strf + 4, 1, 2)});
  if (Le(d, strf + 16, 4) == 0 || Le(d, strf + 16, 4) == 3)
    out.push_back({"the stream format's height halved", strf + 8, times(strf + 8, 1, 2)});
  size_t asked = first;
  for (int i = 0; i < index && asked != std::string::npos; ++i) asked = AviFrameChunk(d, asked + 8);
  if (asked != std::string::npos) {
    out.push_back({"frame chunk id into a palette change", asked, {'0', '0', 'p', 'c'}});
    // Cut right after the chunk, and after the one that follows it: a decoder that holds
    // pictures back has not given all of them.
    size_t end = asked;
    for (int chunk = 0; chunk < 2 && end + 8 <= d.size(); ++chunk) {
      end += 8 + Le(d, end + 4, 4);
      end += end & 1;
      if (end < d.size()) out.push_back({"cut after a frame chunk", end, {d[end]}, end});
    }
  }
  // The frame's entry of the index, of the same id.
  size_t entry = Find(d, "idx1");
  for (int i = 0; i <= index && entry != std::string::npos; ++i) entry = AviFrameChunk(d, entry + 4);
  if (entry != std::string::npos)
    out.push_back({"index entry id into a palette change", entry, {'0', '0', 'p', 'c'}});
  return out;
}

// ---------------------------------------------------------------- where the data lie

// The first strip (or, without strips, the data at `placeTag`) of page `index` of a little-endian
// TIFF structure.
TSpan TiffBlock(const Bytes& d, int index, uint16_t placeTag, uint16_t lengthTag) {
  const size_t place = TiffEntry(d, index, placeTag), length = TiffEntry(d, index, lengthTag);
  if (place == std::string::npos || length == std::string::npos) return {0, 0};
  const auto first = [&](size_t entry) {
    const int width = Le(d, entry + 2, 2) == 3 ? 2 : 4;
    return Le(d, entry + 4, 4) * uint32_t(width) <= 4 ? Le(d, entry + 8, width)
                                                      : Le(d, Le(d, entry + 8, 4), width);
  };
  const size_t at = first(place);
  return {at, std::min(d.size(), at + first(length))};
}
TSpan TiffStripData(const Bytes& d, int index) { return TiffBlock(d, index, 273, 279); }
TSpan TiffTileData(const Bytes& d, int index) { return TiffBlock(d, index, 324, 325); }
TSpan HdpPlane(const Bytes& d, int index) { return TiffBlock(d, index, 0xBCC0, 0xBCC1); }
// A JPEG's entropy-coded data: after its (first) scan header up to its end marker.
TSpan JpegScanIn(const Bytes& d, TSpan jpeg) {
  const Bytes part(d.begin() + std::ptrdiff_t(jpeg.first), d.begin() + std::ptrdiff_t(jpeg.second));
  const size_t sos = Find(part, "\xFF\xDA");
  if (sos == std::string::npos || part.size() < 2) return {0, 0};
  return {jpeg.first + sos + 2 + Be(part, sos + 2, 2), jpeg.second - 2};
}
TSpan JpegScan(const Bytes& d, int) { return JpegScanIn(d, {0, d.size()}); }
TSpan TiffOldJpegScan(const Bytes& d, int index) { return JpegScanIn(d, TiffBlock(d, index, 513, 514)); }
TSpan GifData(const Bytes& d, int index) {
  const TGifImage image = GifImage(d, index);
  return image.separator == std::string::npos ? TSpan{0, 0} : TSpan{image.data + 1, image.end - 1};
}
TSpan BmpPixels(const Bytes& d, int) { return {Le(d, 10, 4), d.size()}; }
TSpan AfterHeader128(const Bytes& d, int) { return {128, d.size()}; }
TSpan WholeFile(const Bytes& d, int) { return {0, d.size()}; }
// The entry's colour table and pixels (after its bitmap header).
TSpan IconData(const Bytes& d, int index) {
  const size_t entry = 6 + 16 * size_t(index), at = Le(d, entry + 12, 4);
  return {at + 40, std::min(d.size(), at + Le(d, entry + 8, 4))};
}
TSpan PngIdat(const Bytes& d, int) {
  const size_t at = Find(d, "IDAT");
  return at == std::string::npos ? TSpan{0, 0} : TSpan{at + 4, std::min(d.size(), at + 4 + Be(d, at - 4, 4))};
}
// The pixel data element's value, or its first fragment's when encapsulated.
TSpan DicomPixels(const Bytes& d, int) {
  const size_t tag = Find(d, std::string("\xE0\x7F\x10\x00", 4));
  if (tag == std::string::npos) return {0, 0};
  size_t length = tag + 8;
  if (Le(d, length, 4) == 0xFFFFFFFF) length = length + 4 + 8 + Le(d, length + 8, 4) + 4;
  return {length + 4, std::min(d.size(), length + 4 + Le(d, length, 4))};
}
// After the header, the identification and the colour map, up to the extension area when the
// footer places one.
TSpan TgaData(const Bytes& d, int) {
  const size_t start = 18 + d[0] + Le(d, 5, 2) * ((d[7] + 7) / 8);
  const bool footer = d.size() > 44 && Find(d, "TRUEVISION-XFILE", d.size() - 18) != std::string::npos;
  const size_t end = footer && Le(d, d.size() - 26, 4) > start ? Le(d, d.size() - 26, 4) : d.size();
  return {start, end};
}
// After the header: the magic number, the width, the height and, but for bilevel maps, the
// largest value, each after white space or comments, and one byte of white space.
TSpan PnmSamples(const Bytes& d, int) {
  if (d.size() < 3 || d[0] != 'P') return {0, 0};
  const int fields = d[1] == '1' || d[1] == '4' ? 2 : 3;
  size_t at = 2;
  for (int field = 0; field < fields && at < d.size(); ++field) {
    while (at < d.size() && (std::isspace(d[at]) || d[at] == '#'))
      if (d[at] == '#')
        while (at < d.size() && d[at] != '\n') ++at;
      else
        ++at;
    while (at < d.size() && std::isdigit(d[at])) ++at;
  }
  return {at + 1, d.size()};
}
TSpan WbmpRows(const Bytes& d, int) { return {4, d.size()}; }
TSpan J2kTileData(const Bytes& d, int) {
  const size_t sod = Find(d, "\xFF\x93");
  return sod == std::string::npos ? TSpan{0, 0} : TSpan{sod + 2, d.size() - 2};
}
// The first tile-part's data (after its SOD), up to the next tile-part.
TSpan J2kFirstTileData(const Bytes& d, int) {
  const size_t sot = Find(d, "\xFF\x90"), sod = Find(d, "\xFF\x93");
  if (sot == std::string::npos || sod == std::string::npos) return {0, 0};
  return {sod + 2, std::min(d.size(), sot + Be(d, sot + 6, 4))};
}
TSpan DcxPage(const Bytes& d, int index) {
  const size_t at = Le(d, 4 + 4 * size_t(index), 4), next = Le(d, 8 + 4 * size_t(index), 4);
  return {at + 128, next > at ? std::min<size_t>(next, d.size()) : d.size()};
}
// The merged image's row table and rows, after the layer section.
TSpan PsdMerged(const Bytes& d, int) { return {PsdMergedAt(d) + 2, d.size()}; }
TSpan EmfRecordBytes(const Bytes& d, int) { return {Le(d, 4, 4), d.size() - 20}; }
TSpan WmfRecordBytes(const Bytes& d, int) { return {22 + 18, d.size() - 6}; }
TSpan AviFrame(const Bytes& d, int index) {
  size_t chunk = AviFrameChunk(d, Find(d, "movi"));
  for (int i = 0; i < index && chunk != std::string::npos; ++i) chunk = AviFrameChunk(d, chunk + 8);
  return chunk == std::string::npos ? TSpan{0, 0}
                                    : TSpan{chunk + 8, std::min(d.size(), chunk + 8 + Le(d, chunk + 4, 4))};
}

// Every road to a picture, each with its file.
const TRow kRows[] = {
    {ioTIFF, "strips", "plain.tif", 0, 0, TiffStrips, TiffStripData, "pillow"},
    {ioTIFF, "LZW", "lzw.tif", 0, 0, TiffStrips, TiffStripData, "pillow"},
    {ioTIFF, "PackBits", "packbits.tif", 0, 0, TiffStrips, TiffStripData, "magick"},
    {ioTIFF, "JPEG", "jpeg.tif", 0, 12, TiffStrips, TiffStripData, "magick"},
    {ioTIFF, "pages", "pages.tif", 1, 0, TiffStrips, TiffStripData, "pillow"},
    {ioTIFF, "old-style JPEG", "old-jpeg.tif", 0, 12, TiffOldJpeg, TiffOldJpegScan, "tiff-jpeg"},
    {ioTIFF, "grey and alpha JPEG", "grey-alpha-jpeg.tif", 0, 12, TiffStrips, TiffStripData, "magick"},
    {ioTIFF, "Group 4 fax", "g4.tif", 0, 0, TiffStrips, TiffStripData, "pillow"},
    {ioTIFF, "tiles", "tiles.tif", 0, 0, TiffTiles, TiffTileData, "pillow"},
    {ioGIF, "picture", "plain.gif", 0, 0, GifBlocks, GifData, "magick"},
    {ioGIF, "frames", "frames.gif", 2, 0, GifBlocks, GifData, "pillow"},
    {ioJPEG, "baseline", "baseline.jpg", 0, 12, JpegMarkers, JpegScan, "magick"},
    {ioJPEG, "progressive", "progressive.jpg", 0, 12, JpegMarkers, JpegScan, "magick"},
    {ioJPEG, "arithmetic", "arithmetic.jpg", 0, 12, ArithmeticJpegMarkers, JpegScan, "magick"},
    {ioJPEG, "restart intervals", "restart.jpg", 0, 12, JpegMarkers, JpegScan, "magick"},
    {ioJPEG, "grey", "grey.jpg", 0, 12, JpegMarkers, JpegScan, "magick"},
    {ioJPEG, "arithmetic progressive with restarts", "arithmetic-progressive.jpg", 0, 12, ArithmeticJpegMarkers,
     JpegScan, "magick"},
    {ioPCX, "picture", "plain.pcx", 0, 0, PcxHeader, AfterHeader128, "pillow"},
    {ioPCX, "palette", "pal.pcx", 0, 0, PcxHeader, AfterHeader128, "pillow"},
    {ioPCX, "one bit", "bw.pcx", 0, 0, PcxHeader, AfterHeader128, "pillow"},
    {ioPCX, "sixteen colours on four planes", "planes.pcx", 0, 0, PcxHeader, AfterHeader128, "magick"},
    {ioBMP, "24 bits", "plain.bmp", 0, 0, BmpHeader, BmpPixels, "pillow"},
    {ioBMP, "RLE", "rle8.bmp", 0, 0, BmpHeader, BmpPixels, "magick"},
    {ioBMPRAW, "raw bitmap", "raw.rgb", 0, 0, nullptr, WholeFile, "raw"},
    {ioICO, "entries", "two.ico", 1, 0, IconEntries, IconData, "magick"},
    {ioICO, "PNG entry", "png.ico", 0, 0, IconEntries, IconData, "pillow"},
    {ioCUR, "cursor", "plain.cur", 0, 0, IconEntries, IconData, "magick"},
    {ioCUR, "palette", "pal.cur", 0, 0, IconEntries, IconData, "magick"},
    {ioPNG, "picture", "alpha.png", 0, 0, PngChunks, PngIdat, "pillow"},
    {ioPNG, "interlaced", "interlaced.png", 0, 0, PngChunks, PngIdat, "pillow"},
    {ioDICOM, "native", "native.dcm", 0, 0, DicomPixelData, DicomPixels, "dcmtk"},
    {ioDICOM, "RLE", "rle.dcm", 0, 0, DicomPixelData, DicomPixels, "dcmtk"},
    {ioDICOM, "RLE frames", "rle-frames.dcm", 2, 0, DicomPixelData, DicomPixels, "dcmtk"},
    {ioDICOM, "JPEG lossless", "jpeg-lossless.dcm", 0, 0, DicomPixelData, DicomPixels, "dcmtk"},
    {ioDICOM, "JPEG baseline", "jpeg-baseline.dcm", 0, 12, DicomPixelData, DicomPixels, "dcmtk"},
    {ioDICOM, "JPEG 2000", "j2k.dcm", 0, 0, DicomPixelData, DicomPixels, nullptr},
    {ioWMF, "metafile", "drawing.wmf", 0, 0, WmfRecords, WmfRecordBytes, nullptr},
    {ioWMF, "pens and figures", "figures.wmf", 0, 0, WmfRecords, WmfRecordBytes, nullptr},
    {ioEMF, "metafile", "drawing.emf", 0, 0, EmfRecords, EmfRecordBytes, nullptr},
    {ioEMF, "pens and figures", "figures.emf", 0, 0, EmfRecords, EmfRecordBytes, nullptr},
    {ioTGA, "RLE", "rle.tga", 0, 0, TgaHeader, TgaData, "pillow"},
    {ioTGA, "palette without runs", "pal.tga", 0, 0, TgaHeader, TgaData, "pillow"},
    {ioPXM, "binary", "plain.ppm", 0, 0, PnmHeader, PnmSamples, "pillow"},
    {ioPXM, "grey", "grey.pgm", 0, 0, PnmHeader, PnmSamples, "pillow"},
    {ioPXM, "bilevel", "bw.pbm", 0, 0, PnmHeader, PnmSamples, "pillow"},
    {ioPXM, "ASCII", "ascii.ppm", 0, 0, PnmHeader, PnmSamples, "magick"},
    {ioWBMP, "picture", "plain.wbmp", 0, 0, WbmpHeader, WbmpRows, "magick"},
    {ioJP2, "picture", "plain.jp2", 0, 0, Jp2Boxes, J2kTileData, "pillow"},
    {ioJP2, "grey and alpha", "grey-alpha.jp2", 0, 12, Jp2Boxes, J2kTileData, "pillow"},
    {ioJ2K, "code stream", "plain.j2k", 0, 0, J2kMarkers, J2kTileData, "pillow"},
    {ioJ2K, "tiles", "tiles.j2k", 0, 0, J2kTiles, J2kFirstTileData, "pillow"},
    // Larger than OpenJPEG's read buffer (64 KB), which every smaller file fills short.
    {ioJ2K, "larger than a read", "large.j2k", 0, 0, J2kMarkers, J2kTileData, "pillow"},
    {ioJP2, "larger than a read", "large.jp2", 0, 0, Jp2Boxes, J2kTileData, "pillow"},
    {ioJ2K, "tiles larger than a read", "large-tiles.j2k", 0, 0, J2kTiles, J2kFirstTileData, "pillow"},
    {ioDCX, "pages", "pages.dcx", 1, 0, DcxPages, DcxPage, "pillow"},
    {ioDCX, "one-bit pages", "bw-pages.dcx", 1, 0, DcxPages, DcxPage, "pillow"},
    {ioRAW, "DNG", "camera.nef", 0, 0, TiffStrips, TiffStripData, nullptr},
    {ioPSD, "picture", "plain.psd", 0, 0, PsdHeader, PsdMerged, "pillow"},
    {ioPSD, "uncompressed", "raw.psd", 0, 0, PsdHeader, PsdMerged, "pillow"},
    {ioPSD, "grey", "grey.psd", 0, 0, PsdHeader, PsdMerged, "magick"},
    {ioPSD, "layers", "layers.psd", 0, 0, PsdHeader, PsdMerged, "pillow"},
    {ioHDP, "lossless", "lossless.wdp", 0, 2, HdpImage, HdpPlane, "jxr"},
    {ioHDP, "lossy", "lossy.wdp", 0, 2, HdpImage, HdpPlane, "jxr"},
    {ioHDP, "grey", "grey.wdp", 0, 2, HdpImage, HdpPlane, "jxr"},
    {ioAVI, "Motion JPEG", "mjpeg.avi", 5, 8, AviChunks, AviFrame, "ffmpeg"},
    {ioAVI, "reordering MPEG-4", "mpeg4-bframes.avi", 5, 8, AviChunks, AviFrame, "ffmpeg"},
    {ioAVI, "reordering H.264", "h264-bframes.avi", 5, 8, AviChunks, AviFrame, "ffmpeg"},
    {ioAVI, "uncompressed", "raw.avi", 5, 0, AviChunks, AviFrame, "ffmpeg"},
};

// The roads each format must have a row for.
const std::multimap<int32_t, std::string> kRoads = {
    {ioTIFF, "old-style JPEG"},
    {ioTIFF, "pages"},
    {ioGIF, "frames"},
    {ioDICOM, "RLE"},
    {ioDICOM, "RLE frames"},
    {ioDICOM, "JPEG lossless"},
    {ioDICOM, "JPEG baseline"},
    {ioDICOM, "JPEG 2000"},
    {ioAVI, "reordering MPEG-4"},
    {ioAVI, "reordering H.264"},
    {ioAVI, "uncompressed"},
    {ioTIFF, "tiles"},
    {ioJPEG, "restart intervals"},
    {ioPSD, "uncompressed"},
    {ioPSD, "layers"},
    {ioTIFF, "Group 4 fax"},
    {ioBMPRAW, "raw bitmap"},
    {ioICO, "entries"},
    {ioDCX, "pages"},
    {ioPCX, "one bit"},
    {ioPCX, "sixteen colours on four planes"},
};

// Formats whose rows hold one layout, each with why; every other readable format has rows of two
// layouts at least (codings, sample layouts, roads inside the file), so that a verdict weakened on
// one of its roads is met on another.
const std::map<int32_t, const char*> kOneLayout = {
    {ioBMPRAW, "raw pixels: the file's bytes as they are, in the layout the caller gives"},
    {ioWBMP, "one type, bits as they are (type 0 is the only one defined)"},
    {ioRAW, "the DNG the test writes, the one camera raw writer here (no tool of this machine writes them)"},
};

std::string RowName(const TRow& r) {
  const TRVFileFormatInfo* info = GetFileFormatInfo(r.fileType);
  return std::string(info ? info->Description : r.fileType == ioAVI ? "AVI" : "?") + " " + r.path;
}

TEST(FormatCuts, EveryReadableFormatAndRoadHasARow) {
  ASSERT_TRUE(FileFormatRegistryBuilt());
  std::set<int32_t> covered;
  for (const TRow& r : kRows) covered.insert(r.fileType);
  std::vector<int32_t> readable = {ioAVI};  // read without a registry row
  for (int32_t i = 0; i < FileFormatCount(); ++i)
    if (FileFormatAt(i)->ReadRoutine) readable.push_back(FileFormatAt(i)->FileType);
  for (const int32_t type : readable) {
    const TRVFileFormatInfo* info = GetFileFormatInfo(type);
    EXPECT_TRUE(covered.count(type)) << (info ? info->Description : "AVI") << " (file type " << type
                                     << ") is read but has no row in the table of cut and damaged files";
  }
  for (const int32_t type : readable) {
    const auto rows = std::count_if(std::begin(kRows), std::end(kRows), [&](const TRow& r) { return r.fileType == type; });
    EXPECT_TRUE(rows >= 2 || kOneLayout.count(type))
        << (GetFileFormatInfo(type) ? GetFileFormatInfo(type)->Description : "AVI") << " (file type " << type
        << ") has " << rows << " row in the table of cut and damaged files: two layouts at least, or its reason";
  }
  for (const auto& [type, road] : kRoads)
    EXPECT_TRUE(std::any_of(
        std::begin(kRows), std::end(kRows),
        [&, type = type, road = road](const TRow& r) { return r.fileType == type && road == r.path; }))
        << (GetFileFormatInfo(type) ? GetFileFormatInfo(type)->Description : "AVI") << " (file type " << type
        << "): the road \"" << road << "\" has no row";
}

// The fixtures, each beside its reference (`<file>.ref`: width and height as two little-endian
// words, then RGBA rows) when a field reader decodes it or it was written from a known picture.
const char* const kFixtureScript = R"PY(
import io, os, struct, subprocess, sys
import numpy as np
from PIL import Image
W, H = 24, 16
def picture(k, h=H):
    im = Image.new('RGB', (W, h))
    im.putdata([((x * 9 + k * 40) % 256, (y * 13 + k * 70) % 256, (x * 5 + y * 7 + k * 25) % 256)
                for y in range(h) for x in range(W)])
    return im
src = picture(0)
def ref(name, im):
    im = im.convert('RGBA')
    open(name + '.ref', 'wb').write(struct.pack('<II', *im.size) + im.tobytes())
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
src.save('src.png'); picture(3).save('other.png')
# TIFF
src.save('plain.tif'); ref('plain.tif', src)
run('tiffcp', '-c', 'lzw', 'plain.tif', 'lzw.tif'); ref('lzw.tif', src)
run('tiffcp', '-c', 'packbits', 'plain.tif', 'packbits.tif'); ref('packbits.tif', src)
# Tiles of 16 x 16: the picture's second column of tiles cut by its edge.
run('tiffcp', '-c', 'lzw', '-t', '-w', '16', '-l', '16', 'plain.tif', 'tiles.tif'); ref('tiles.tif', src)
run('tiffcp', '-c', 'jpeg', '-r', '16', 'plain.tif', 'jpeg.tif'); ref('jpeg.tif', Image.open('jpeg.tif'))
src.save('pages.tif', save_all=True, append_images=[picture(1)]); ref('pages.tif', picture(1))
# Old-style JPEG: a page of several rows of blocks, one strip holding a whole JPEG.
jpeg = io.BytesIO(); picture(0, 64).save(jpeg, 'JPEG', quality=90); jpeg = jpeg.getvalue()
ref('old-jpeg.tif', Image.open(io.BytesIO(jpeg)))
entries = [(256, 3, [W]), (257, 3, [64]), (258, 3, [8, 8, 8]), (259, 3, [6]), (262, 3, [6]), (273, 4, [8]),
           (277, 3, [3]), (278, 3, [64]), (279, 4, [len(jpeg)]), (513, 4, [8]), (514, 4, [len(jpeg)])]
# The directory first, then its values, then the JPEG: cuts fall inside the JPEG.
ifd_at = 8
extra_at = ifd_at + 2 + 12 * len(entries) + 4
jpeg_at = extra_at + 6
entries = [(t, k, [jpeg_at] if t in (273, 513) else v) for t, k, v in entries]
out, extra = bytearray(b'II*\0' + struct.pack('<I', ifd_at)), bytearray()
out += struct.pack('<H', len(entries))
for tag, typ, values in entries:
    raw = struct.pack('<' + ('H' if typ == 3 else 'I') * len(values), *values)
    if len(raw) > 4:
        field = struct.pack('<I', extra_at + len(extra)); extra += raw
    else:
        field = raw + bytes(4 - len(raw))
    out += struct.pack('<HHI', tag, typ, len(values)) + field
out += bytes(4) + extra + jpeg
open('old-jpeg.tif', 'wb').write(out)
grey = Image.new('LA', (W, H)); grey.putdata([(40 + x * 6, 255 - y * 9) for y in range(H) for x in range(W)])
grey.save('grey-alpha.png')
run('convert', 'grey-alpha.png', '-compress', 'JPEG', '-quality', '95', 'grey-alpha-jpeg.tif'); ref('grey-alpha-jpeg.tif', grey)
# GIF
pal = src.quantize(64); pal.save('plain.gif'); ref('plain.gif', pal)
frames = [picture(k).quantize(64) for k in range(3)]
frames[0].save('frames.gif', save_all=True, append_images=frames[1:], duration=50, loop=0)
g = Image.open('frames.gif'); g.seek(2); ref('frames.gif', g)
# JPEG
src.save('baseline.jpg', quality=90); ref('baseline.jpg', Image.open('baseline.jpg'))
src.save('progressive.jpg', quality=90, progressive=True); ref('progressive.jpg', Image.open('progressive.jpg'))
src.save('arithmetic.ppm'); run('cjpeg', '-arithmetic', '-quality', '90', '-outfile', 'arithmetic.jpg', 'arithmetic.ppm')
ref('arithmetic.jpg', Image.open('arithmetic.jpg'))
# A restart interval every block (two MCUs, so one restart marker), grey, and arithmetic coding in
# progressive scans with restarts.
run('cjpeg', '-restart', '1B', '-quality', '90', '-outfile', 'restart.jpg', 'arithmetic.ppm'); ref('restart.jpg', Image.open('restart.jpg'))
run('cjpeg', '-grayscale', '-quality', '90', '-outfile', 'grey.jpg', 'arithmetic.ppm'); ref('grey.jpg', Image.open('grey.jpg'))
run('cjpeg', '-arithmetic', '-progressive', '-restart', '1B', '-quality', '90', '-outfile', 'arithmetic-progressive.jpg', 'arithmetic.ppm')
ref('arithmetic-progressive.jpg', Image.open('arithmetic-progressive.jpg'))
# PCX, BMP, raw, icons, PNG, Targa, portable maps, WBMP, PSD, DCX
src.save('plain.pcx'); ref('plain.pcx', src)
src.save('plain.bmp'); ref('plain.bmp', src)
pal.save('pal.png'); run('convert', 'pal.png', '-compress', 'RLE', 'BMP3:rle8.bmp'); ref('rle8.bmp', pal)
open('raw.rgb', 'wb').write(src.tobytes()); ref('raw.rgb', src)
small = picture(2).crop((0, 0, 16, 16)).convert('RGBA'); small.save('small.png')
run('convert', 'src.png', 'small.png', 'two.ico'); ref('two.ico', small)
run('convert', 'src.png', 'CUR:plain.cur'); ref('plain.cur', src)
alpha = src.copy(); alpha.putalpha(Image.linear_gradient('L').resize((W, H))); alpha.save('alpha.png'); ref('alpha.png', alpha)
run('convert', 'src.png', '-interlace', 'PNG', 'interlaced.png'); ref('interlaced.png', src)
src.save('rle.tga', rle=True); ref('rle.tga', src)
src.save('plain.ppm'); ref('plain.ppm', src)
bw = src.convert('L').point(lambda v: 255 if v > 128 else 0); bw.save('bw.png')
# A fax page of 96 x 64: rows long enough for runs of both colours and modes of every kind.
fax = Image.new('L', (96, 64))
fax.putdata([255 if ((x // 7 + y // 5) % 3 and (x - 48) ** 2 + (y - 32) ** 2 > 300) else 0 for y in range(64) for x in range(96)])
fax.convert('1').save('fax.tif'); run('tiffcp', '-c', 'g4', 'fax.tif', 'g4.tif'); ref('g4.tif', fax)
rows = [bytes(sum(0x80 >> (x % 8) for x in range(b, min(W, b + 8)) if bw.getpixel((x, y))) for b in range(0, W, 8))
        for y in range(H)]
open('plain.wbmp', 'wb').write(bytes([0, 0, W, H]) + b''.join(rows)); ref('plain.wbmp', bw)
# Other layouts: PCX of a palette, DCX pages of one bit, a Targa of a palette without
# runs, grey, bilevel and ASCII portable maps, an icon entry coded as PNG, a cursor of a palette.
pal.save('pal.pcx'); ref('pal.pcx', pal)
bw1 = bw.convert('1')
bw1.save('bw.pcx'); ref('bw.pcx', bw1)
# Sixteen colours on four one-bit planes, the layout no tool here writes: each plane line coded on
# its own, as the field's writers do.
pal16 = src.quantize(16)
def pcx_line(line):
    out, i = bytearray(), 0
    while i < len(line):
        n = 1
        while i + n < len(line) and n < 63 and line[i + n] == line[i]:
            n += 1
        out += bytes([0xC0 + n, line[i]]) if n > 1 or line[i] >= 0xC0 else bytes([line[i]])
        i += n
    return out
bpl = (W + 15) // 16 * 2
head = bytearray(128)
head[0:4] = bytes([10, 5, 1, 1]); head[8:12] = struct.pack('<HH', W - 1, H - 1); head[12:16] = struct.pack('<HH', 72, 72)
colours = pal16.getpalette()[:48]; head[16:16 + len(colours)] = bytes(colours)
head[65] = 4; head[66:68] = struct.pack('<H', bpl); head[68] = 1
body = bytearray()
for y in range(H):
    for plane in range(4):
        line = bytearray(bpl)
        for x in range(W):
            if pal16.getpixel((x, y)) >> plane & 1:
                line[x // 8] |= 0x80 >> (x % 8)
        body += pcx_line(line)
open('planes.pcx', 'wb').write(bytes(head) + bytes(body)); ref('planes.pcx', pal16)
run('convert', 'other.png', 'src.png', '-monochrome', 'DCX:bw-pages.dcx')
page = Image.open('bw-pages.dcx'); page.seek(1); ref('bw-pages.dcx', page)
pal.save('pal.tga'); ref('pal.tga', pal)
src.convert('L').save('grey.pgm'); ref('grey.pgm', src.convert('L'))
bw1.save('bw.pbm'); ref('bw.pbm', bw1)
run('convert', 'src.png', '-compress', 'none', 'ascii.ppm'); ref('ascii.ppm', src)
small.save('png.ico', sizes=[(16, 16)]); ref('png.ico', small)
run('convert', 'pal.png', '-type', 'Palette', 'CUR:pal.cur'); run('convert', 'pal.cur', 'PNG32:pal-cur.png')
ref('pal.cur', Image.open('pal-cur.png'))
run('convert', 'src.png', 'plain.psd'); ref('plain.psd', src)
run('convert', 'src.png', '-compress', 'None', 'raw.psd'); ref('raw.psd', src)
run('convert', 'src.png', '-colorspace', 'Gray', 'grey.psd'); ref('grey.psd', Image.open('grey.psd'))
# Two layers over the merged picture.
run('convert', 'src.png', 'src.png', 'other.png', 'layers.psd'); ref('layers.psd', src)
run('convert', 'other.png', 'src.png', 'DCX:pages.dcx'); ref('pages.dcx', src)
# JPEG 2000
src.save('src.ppm'); run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.jp2'); ref('plain.jp2', src)
run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.j2k'); ref('plain.j2k', src)
# Tiles of 8 x 8, three across: a row of tiles whose first tile missing leaves the row a gap.
run('opj_compress', '-n', '2', '-t', '8,8', '-i', 'src.ppm', '-o', 'tiles.j2k'); ref('tiles.j2k', src)
run('convert', 'grey-alpha.png', '-quality', '0', 'grey-alpha.jp2'); ref('grey-alpha.jp2', grey)
# Noise of 256 x 256, lossless: files of about 190 KB, larger than OpenJPEG's read buffer; tiles in
# position-major order.
import random
random.seed(7)
large = Image.frombytes('RGB', (256, 256), bytes(random.randrange(256) for _ in range(256 * 256 * 3)))
large.save('large.ppm')
run('opj_compress', '-n', '3', '-i', 'large.ppm', '-o', 'large.j2k'); ref('large.j2k', large)
run('opj_compress', '-n', '3', '-p', 'RPCL', '-i', 'large.ppm', '-o', 'large.jp2'); ref('large.jp2', large)
run('opj_compress', '-n', '2', '-p', 'PCRL', '-t', '64,64', '-i', 'large.ppm', '-o', 'large-tiles.j2k'); ref('large-tiles.j2k', large)
# HD Photo, lossless
src.save('src.bmp'); run('JxrEncApp', '-i', 'src.bmp', '-o', 'lossless.wdp', '-q', '1'); ref('lossless.wdp', src)
# HD Photo, lossy (compared with the encoder's own decoder) and grey.
run('JxrEncApp', '-i', 'src.bmp', '-o', 'lossy.wdp', '-q', '40'); run('JxrDecApp', '-i', 'lossy.wdp', '-o', 'lossy-dec.bmp')
ref('lossy.wdp', Image.open('lossy-dec.bmp'))
src.convert('L').save('grey-src.pnm'); run('JxrEncApp', '-i', 'grey-src.pnm', '-o', 'grey.wdp', '-q', '1'); ref('grey.wdp', src.convert('L'))
# DICOM: grey samples of 40 to 190, shown as stored; copies in other transfer syntaxes.
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate
levels = lambda k: np.array([[40 + (x * 5 + y * 3 + k * 20) % 151 for x in range(W)] for y in range(H)], np.uint8)
def dicom(name, planes, syntax='1.2.840.10008.1.2.1', fragments=None):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = '1.2.3.4.5'
    meta.TransferSyntaxUID = syntax
    ds = FileDataset(name, {}, file_meta=meta, preamble=b'\0' * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PhotometricInterpretation = H, W, 1, 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    if len(planes) > 1:
        ds.NumberOfFrames = len(planes)
    if fragments is None:
        ds.PixelData = np.stack(planes).tobytes()
    else:
        ds.PixelData = encapsulate(fragments)
        ds['PixelData'].is_undefined_length = True
    ds.save_as(name, write_like_original=False)
def grey_ref(name, plane):
    ref(name, Image.fromarray(plane, 'L'))
dicom('native.dcm', [levels(0)]); grey_ref('native.dcm', levels(0))
dicom('frames.dcm', [levels(k) for k in range(3)])
run('dcmcrle', 'native.dcm', 'rle.dcm'); grey_ref('rle.dcm', levels(0))
run('dcmcrle', 'frames.dcm', 'rle-frames.dcm'); grey_ref('rle-frames.dcm', levels(2))
run('dcmcjpeg', '+e1', 'native.dcm', 'jpeg-lossless.dcm'); grey_ref('jpeg-lossless.dcm', levels(0))
# A lossy copy is compared with dcmtk's own decode of it.
run('dcmcjpeg', '+eb', '+q', '95', 'native.dcm', 'jpeg-baseline.dcm')
run('dcmdjpeg', 'jpeg-baseline.dcm', 'jpeg-baseline-decoded.dcm')
import pydicom
grey_ref('jpeg-baseline.dcm', pydicom.dcmread('jpeg-baseline-decoded.dcm').pixel_array.astype(np.uint8))
Image.fromarray(levels(0), 'L').save('levels.pgm')
run('opj_compress', '-n', '3', '-i', 'levels.pgm', '-o', 'levels.j2k')
dicom('j2k.dcm', [levels(0)], '1.2.840.10008.1.2.4.90', [open('levels.j2k', 'rb').read()]); grey_ref('j2k.dcm', levels(0))
# AVI: eight pictures as frames, each decoded by ffmpeg for its reference.
for k in range(8):
    picture(k).save('frame%d.png' % k)
def avi(name, *options):
    run('ffmpeg', '-v', 'error', '-nostdin', '-y', '-framerate', '10', '-i', 'frame%d.png', *options, '-threads', '1', name)
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-threads', '1', '-i', name, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'],
                         check=True, capture_output=True).stdout
    open(name + '.ref', 'wb').write(struct.pack('<II', W, H) + raw[5 * W * H * 4:6 * W * H * 4])
avi('mjpeg.avi', '-c:v', 'mjpeg', '-q:v', '2')
avi('mpeg4-bframes.avi', '-c:v', 'mpeg4', '-q:v', '2', '-bf', '2', '-g', '4')
avi('raw.avi', '-c:v', 'rawvideo', '-pix_fmt', 'bgr24')
avi('h264-bframes.avi', '-c:v', 'libx264', '-preset', 'veryfast', '-qp', '4', '-bf', '2', '-g', '4', '-x264-params',
    'scenecut=0:b-adapt=0', '-pix_fmt', 'yuv420p')
)PY";

// The test's own files: metafiles (through the player's test writer, whose pictures no field
// reader of this machine draws: their reference is their whole load) and a camera raw file.
void WriteOwnFixtures(const TempDir& dir) {
  metatest::TEmfWriter emf(24, 16);
  emf.Select(U_NULL_PEN);
  emf.Select(emf.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  emf.Add(U_EMRRECTANGLE_set(metatest::Rc(2, 2, 14, 12)));
  emf.Select(emf.Brush(U_BS_SOLID, metatest::Rgb(20, 30, 220)));
  emf.Add(U_EMRRECTANGLE_set(metatest::Rc(10, 6, 22, 15)));
  iotest::WriteFileBytes(dir.File("drawing.emf"), emf.Finish());
  metatest::TWmfWriter wmf(24, 16, 96);
  wmf.Select(wmf.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  wmf.Add(U_WMRRECTANGLE_set(metatest::Rc16(2, 2, 14, 12)));
  iotest::WriteFileBytes(dir.File("drawing.wmf"), wmf.Finish());
  // Figures of several kinds in pens and brushes of their own, each change drawn: a cut between
  // any two records draws less than the whole.
  metatest::TEmfWriter figures(24, 16);
  figures.Select(figures.Pen(U_PS_SOLID, 1, metatest::Rgb(10, 120, 10)));
  figures.Select(figures.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  figures.Add(U_EMRRECTANGLE_set(metatest::Rc(1, 1, 9, 7)));
  figures.Add(U_EMRELLIPSE_set(metatest::Rc(6, 4, 18, 14)));
  figures.Select(figures.Brush(U_BS_SOLID, metatest::Rgb(20, 30, 220)));
  figures.Add(U_EMRRECTANGLE_set(metatest::Rc(15, 2, 23, 9)));
  figures.Select(figures.Pen(U_PS_SOLID, 1, metatest::Rgb(240, 200, 0)));
  figures.Add(U_EMRELLIPSE_set(metatest::Rc(3, 9, 12, 15)));
  iotest::WriteFileBytes(dir.File("figures.emf"), figures.Finish());
  metatest::TWmfWriter wfigures(24, 16, 96);
  wfigures.Select(wfigures.Pen(U_PS_SOLID, 1, metatest::Rgb(10, 120, 10)));
  wfigures.Select(wfigures.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  wfigures.Add(U_WMRRECTANGLE_set(metatest::Rc16(1, 1, 9, 7)));
  wfigures.Add(U_WMRELLIPSE_set(metatest::Rc16(6, 4, 18, 14)));
  wfigures.Select(wfigures.Brush(U_BS_SOLID, metatest::Rgb(20, 30, 220)));
  wfigures.Add(U_WMRRECTANGLE_set(metatest::Rc16(15, 2, 23, 9)));
  wfigures.Select(wfigures.Pen(U_PS_SOLID, 1, metatest::Rgb(240, 200, 0)));
  wfigures.Add(U_WMRELLIPSE_set(metatest::Rc16(3, 9, 12, 15)));
  iotest::WriteFileBytes(dir.File("figures.wmf"), wfigures.Finish());
  test::TSyntheticDNG dng;
  iotest::WriteFileBytes(dir.File("camera.nef"), test::MakeSyntheticDNG(dng));
}

// The reference decoders of the copies damaged inside their data. Each line of `jobs.txt` names
// a decoder, the image asked and a file; the pixels it decodes go beside the file (`<file>.ref`),
// and nothing when it refuses the file. Each decoder is taken as it refuses what it cannot read
// whole: ImageMagick regarding its warnings, Pillow, ffmpeg stopping at the first error, dcmtk,
// libjxr's own decoder; "raw" is the file's bytes as 24 x 16 RGB pixels, "tiff-jpeg" the JPEG an
// old-style JPEG page holds (at its interchange format offset and length) as ImageMagick decodes it.
const char* const kReferenceScript = R"PY(
import io, os, struct, subprocess, sys
from PIL import Image
W, H = 24, 16
def ref(name, im):
    im = im.convert('RGBA')
    open(name + '.ref', 'wb').write(struct.pack('<II', *im.size) + im.tobytes())
def quiet(*args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).returncode == 0
def pillow(path, index):
    im = Image.open(path)
    if index:
        im.seek(index)
    im.load()
    return im
def magick(path, index):
    return Image.open(path + '.png') if quiet('convert', '-regard-warnings', '%s[%d]' % (path, index), 'PNG32:' + path + '.png') else None
def dcmtk(path, index):
    return Image.open(path + '.png') if quiet('dcmj2pnm', '+on', '+F', str(index + 1), path, path + '.png') else None
def jxr(path, index):
    return Image.open(path + '.bmp') if quiet('JxrDecApp', '-i', path, '-o', path + '.bmp') else None
def ffmpeg(path, index):
    out = subprocess.run(['ffmpeg', '-v', 'error', '-nostdin', '-xerror', '-err_detect', 'explode', '-threads', '1', '-i', path,
                          '-f', 'rawvideo', '-pix_fmt', 'rgba', '-'], capture_output=True)
    frame = out.stdout[index * W * H * 4:(index + 1) * W * H * 4]
    return Image.frombytes('RGBA', (W, H), frame) if out.returncode == 0 and len(frame) == W * H * 4 else None
def tiff_jpeg(path, index):
    data = open(path, 'rb').read()
    le = lambda at, n: int.from_bytes(data[at:at + n], 'little')
    ifd, tags = le(4, 4), {}
    for i in range(le(ifd, 2)):
        entry = ifd + 2 + 12 * i
        tags[le(entry, 2)] = le(entry + 8, 4)
    if 513 not in tags or 514 not in tags:
        return None
    open(path + '.jpg', 'wb').write(data[tags[513]:tags[513] + tags[514]])
    return magick(path + '.jpg', 0)
def raw(path, index):
    data = open(path, 'rb').read()
    return Image.frombytes('RGB', (W, H), data[:W * H * 3]) if len(data) >= W * H * 3 else None
decoders = {'pillow': pillow, 'magick': magick, 'dcmtk': dcmtk, 'jxr': jxr, 'ffmpeg': ffmpeg, 'raw': raw,
            'tiff-jpeg': tiff_jpeg}
def job(line):
    decoder, index, path = line.rstrip('\n').split('\t')
    try:
        im = decoders[decoder](path, int(index))
    except Exception:
        im = None
    if im is not None:
        ref(path, im)
# Two at a time: most of the time goes to the tools' processes starting. In processes, not threads:
# Pillow's libtiff decoding closes a file's descriptor behind Python's back, which may close the
# file another thread just opened.
from concurrent.futures import ProcessPoolExecutor
with ProcessPoolExecutor(2) as pool:
    list(pool.map(job, open('jobs.txt').readlines()))
)PY";

struct TPicture {
  bool ok = false;
  TRVLoadEnd end = TRVLoadEnd::Untold;  // the load's own verdict
  int w = 0, h = 0;
  Bytes rgba;  // premultiplied by the alpha
};

TPicture Load(const std::string& name, const TRow& row, int index) {
  TRastovaIO io;
  io.Params.SetImageIndex(index);
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  if (row.fileType == ioBMPRAW) {
    b.Allocate(24, 16, rv24RGB);
    io.LoadFromFileRawBitmap(name);
  } else {
    io.LoadFromFile(name);
  }
  TPicture p;
  p.ok = !io.Aborting;
  p.end = io.LoadVerdict.End;
  if (!p.ok) return p;
  p.w = b.GetWidth();
  p.h = b.GetHeight();
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const int a = b.HasAlphaBitmap() ? b.GetAlpha(x, y) : 255;
      for (const int v : {int(c.r), int(c.g), int(c.b)}) p.rgba.push_back(uint8_t((v * a + 127) / 255));
      p.rgba.push_back(uint8_t(a));
    }
  return p;
}

// Empty when the picture is the reference within `tolerance`, else what differs.
std::string Differs(const TPicture& p, const TPicture& ref, int tolerance) {
  std::ostringstream out;
  if (p.w != ref.w || p.h != ref.h) {
    out << p.w << " x " << p.h << " where " << ref.w << " x " << ref.h << " is expected";
    return out.str();
  }
  size_t worst = 0;
  for (size_t i = 0; i < p.rgba.size(); ++i)
    if (std::abs(p.rgba[i] - ref.rgba[i]) > std::abs(p.rgba[worst] - ref.rgba[worst])) worst = i;
  if (p.rgba.empty() || std::abs(p.rgba[worst] - ref.rgba[worst]) <= tolerance) return "";
  out << "at " << worst / 4 % size_t(p.w) << "," << worst / 4 / size_t(p.w) << " sample " << worst % 4
      << " is " << int(p.rgba[worst]) << " where " << int(ref.rgba[worst]) << " is expected";
  return out.str();
}

TPicture Reference(const std::string& path) {
  const Bytes b = iotest::ReadFileBytes(path);
  TPicture p;
  if (b.size() < 8) return p;
  p.w = int(Le(b, 0, 4));
  p.h = int(Le(b, 4, 4));
  p.ok = b.size() == 8 + size_t(p.w) * size_t(p.h) * 4;
  for (size_t i = 8; i + 3 < b.size(); i += 4) {
    const int a = b[i + 3];
    for (int c = 0; c < 3; ++c) p.rgba.push_back(uint8_t((b[i + size_t(c)] * a + 127) / 255));
    p.rgba.push_back(uint8_t(a));
  }
  return p;
}

// One changed copy of a row's file: cut, its structure damaged, or its data damaged (then judged
// against its reference decoder too, the copy being written as `data-<n>-<file>`).
struct TCopy {
  enum TKind { Cut, Structure, Data } kind;
  std::string what;
  Bytes bytes;
  bool referenced = false;  // judged against the reference decoder's picture of it too
  bool notCut = false;      // damaged with every length within the file (TDamage::notCut)
};

// Copies damaged inside the data `span`: bytes flipped and a run zeroed (where a reference decoder
// tells what their data give), and an eighth of the data taken out (which leaves no decoder the
// picture: judged against the whole file only).
std::vector<TCopy> DataDamages(const Bytes& file, TSpan span, bool referenced) {
  std::vector<TCopy> out;
  const size_t n = span.second - span.first;
  const auto copy = [&](std::string what, const std::function<void(Bytes&)>& change) {
    Bytes b = file;
    change(b);
    out.push_back({TCopy::Data, std::move(what), std::move(b), referenced});
  };
  if (referenced) {
    for (const int tenths : {3, 7})
      copy("a data byte flipped at " + std::to_string(tenths * 10) + " %",
           [&](Bytes& b) { b[span.first + n * size_t(tenths) / 10] ^= 0xFF; });
    const size_t zeros = std::max<size_t>(1, std::min<size_t>(16, n / 4));
    copy(std::to_string(zeros) + " data bytes zeroed at 50 %",
         [&](Bytes& b) { std::fill_n(b.begin() + std::ptrdiff_t(span.first + n / 2), zeros, uint8_t(0)); });
  }
  const size_t taken = std::max<size_t>(1, n / 8), at = span.first + n * 2 / 5;
  referenced = false;
  copy("an eighth of the data taken out at 40 %",
       [&](Bytes& b) { b.erase(b.begin() + std::ptrdiff_t(at), b.begin() + std::ptrdiff_t(at + taken)); });
  return out;
}

std::vector<TCopy> CopiesOf(const TRow& row, const Bytes& file, std::vector<std::string>& faults) {
  std::vector<TCopy> copies;
  std::set<size_t> cuts;
  for (const int sixteenths : {1, 2, 4, 6, 8, 10, 12, 14, 15})
    cuts.insert(file.size() * size_t(sixteenths) / 16);
  cuts.insert(file.size() - 1);
  // And inside the data of the page or frame asked, which the sixteenths may all miss (a frame of
  // a few of them among many).
  const TSpan asked = row.data(file, row.index);
  if (asked.first < asked.second && asked.second <= file.size()) cuts.insert((asked.first + asked.second) / 2);
  for (const size_t cut : cuts)
    copies.push_back({TCopy::Cut,
                      "cut at " + std::to_string(cut) + " of " + std::to_string(file.size()) + " bytes",
                      Bytes(file.begin(), file.begin() + std::ptrdiff_t(cut))});
  if (row.damages) {
    const std::vector<TDamage> damages = row.damages(file, row.index);
    if (damages.size() < 2) faults.push_back("its length and id were not found");
    for (const TDamage& damage : damages) {
      std::vector<std::pair<size_t, Bytes>> writes = damage.more;
      writes.emplace_back(damage.at, damage.bytes);
      if (std::any_of(writes.begin(), writes.end(),
                      [&](const auto& w) { return w.first + w.second.size() > file.size(); })) {
        faults.push_back(damage.what + ": not found");
        continue;
      }
      Bytes damaged = file;
      for (const auto& [at, bytes] : writes)
        std::copy(bytes.begin(), bytes.end(), damaged.begin() + std::ptrdiff_t(at));
      if (damage.keep) damaged.resize(damage.keep);
      if (damage.taken) {
        if (damage.at + damage.taken > damaged.size()) {
          faults.push_back(damage.what + ": not found");
          continue;
        }
        damaged.erase(damaged.begin() + std::ptrdiff_t(damage.at),
                      damaged.begin() + std::ptrdiff_t(damage.at + damage.taken));
      }
      const bool referenced = damage.inData && row.reference;
      copies.push_back(
          {referenced ? TCopy::Data : TCopy::Structure, damage.what, std::move(damaged), referenced, damage.notCut});
    }
  }
  const TSpan span = row.data(file, row.index);
  if (span.first >= span.second || span.second > file.size() || span.second - span.first < 8)
    faults.push_back("its data were not found");
  else
    for (TCopy& c : DataDamages(file, span, row.reference != nullptr)) copies.push_back(std::move(c));
  return copies;
}

std::string DataCopyName(const TRow& row, size_t n) { return "data-" + std::to_string(n) + "-" + row.file; }

// The rows are checked in kRowGroups groups, each a test case of its own, so that no case runs
// long: the formats in the order of their first rows, dealt out to the groups in turn (a row added
// to the table goes with its format's).
constexpr int kRowGroups = 8;
int GroupOf(const TRow& row) {
  std::vector<int32_t> types;
  for (const TRow& r : kRows)
    if (std::find(types.begin(), types.end(), r.fileType) == types.end()) types.push_back(r.fileType);
  return int(std::find(types.begin(), types.end(), row.fileType) - types.begin()) % kRowGroups;
}

// Writes the copies damaged inside their data of every row of `group`, and the whole file, for the
// reference decoders, and lists them in `jobs.txt`.
void WriteReferenceJobs(const TempDir& dir, int group) {
  std::ostringstream jobs;
  for (const TRow& row : kRows) {
    if (GroupOf(row) != group) continue;
    const Bytes file = iotest::ReadFileBytes(dir.File(row.file));
    if (!row.reference || file.empty()) continue;
    std::vector<std::string> ignored;
    const std::vector<TCopy> copies = CopiesOf(row, file, ignored);
    size_t n = 0;
    jobs << row.reference << '\t' << row.index << '\t' << DataCopyName(row, n++) << '\n';
    iotest::WriteFileBytes(dir.File(DataCopyName(row, 0)), file);
    for (const TCopy& c : copies) {
      if (!c.referenced) continue;
      iotest::WriteFileBytes(dir.File(DataCopyName(row, n)), c.bytes);
      jobs << row.reference << '\t' << row.index << '\t' << DataCopyName(row, n++) << '\n';
    }
  }
  std::ofstream(dir.File("jobs.txt")) << jobs.str();
}

// The row's faults: the whole file's, then each cut's and each damaged copy's.
std::vector<std::string> CheckRow(const TempDir& dir, const TRow& row) {
  std::vector<std::string> faults;
  const std::string path = dir.File(row.file);
  const Bytes file = iotest::ReadFileBytes(path);
  if (file.empty()) return {"its file was not written"};
  const TPicture whole = Load(path, row, row.index);
  if (!whole.ok) return {"the whole file does not load"};
  if (whole.w <= 0 || whole.h <= 0) return {"the whole file loads as an empty picture"};
  const TPicture ref = Reference(path + ".ref");
  if (ref.ok) {
    const std::string d = Differs(whole, ref, row.tolerance);
    if (!d.empty()) faults.push_back("the whole file: " + d);
  }
  // The reference decoder must read the whole file as this library does, or its pictures of the
  // damaged copies tell nothing.
  if (row.reference) {
    const TPicture theirs = Reference(dir.File(DataCopyName(row, 0)) + ".ref");
    const std::string d = theirs.ok ? Differs(whole, theirs, row.tolerance) : "it refuses it";
    if (!d.empty())
      faults.push_back(std::string("the reference decoder ") + row.reference + " on the whole file: " + d);
  }
  const std::string changed = dir.File(std::string("changed-") + row.file);
  size_t dataCopies = 0;
  for (const TCopy& c : CopiesOf(row, file, faults)) {
    const std::string copyPath = c.referenced ? dir.File(DataCopyName(row, ++dataCopies)) : changed;
    iotest::WriteFileBytes(copyPath, c.bytes);
    const TPicture p = Load(copyPath, row, row.index);
    std::string fault;
    if (!p.ok) {
      const bool told = c.kind == TCopy::Cut ? p.end == TRVLoadEnd::CutShort
                        : c.notCut           ? p.end == TRVLoadEnd::Damaged
                                             : p.end == TRVLoadEnd::CutShort || p.end == TRVLoadEnd::Damaged;
      if (!told)
        fault = c.what + " fails as " + iotest::LoadEndName(p.end) +
                (c.kind == TCopy::Cut ? ", not as cut short"
                 : c.notCut           ? ", not as damaged (every length it declares lies within the file)"
                                      : "");
    } else {
      std::string d = Differs(p, whole, 0);
      if (!d.empty() && c.referenced) {
        const TPicture theirs = Reference(copyPath + ".ref");
        d = theirs.ok ? Differs(p, theirs, row.tolerance).empty()
                            ? ""
                            : d + " (and the reference's: " + Differs(p, theirs, row.tolerance) + ")"
                      : d + " (the reference decoder refuses it)";
      }
      if (!d.empty()) fault = c.what + " loads as success, " + d;
    }
    if (!fault.empty()) faults.push_back(fault);
  }
  return faults;
}

// The group's name: the file types of its rows.
std::string GroupName(const ::testing::TestParamInfo<int>& info) {
  std::string name = "file_types";
  std::vector<int32_t> types;
  for (const TRow& r : kRows)
    if (GroupOf(r) == info.param && std::find(types.begin(), types.end(), r.fileType) == types.end())
      types.push_back(r.fileType);
  for (const int32_t type : types) name += "_" + std::to_string(type);
  return name;
}

// The fixtures are written once for the process, whichever groups it checks.
class FormatCutGroups : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (!iotest::HavePillow()) return;
    dir_ = new TempDir;
    WriteOwnFixtures(*dir_);
    written_ = iotest::RunPython("import os\nos.chdir('" + dir_->File("") + "')\n" + kFixtureScript);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static bool written_;
};
TempDir* FormatCutGroups::dir_ = nullptr;
bool FormatCutGroups::written_ = false;

TEST_P(FormatCutGroups, WholeFilesLoadAndCutOrDamagedOnesFailOrGiveTheWholePicture) {
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow, pydicom, ImageMagick, libtiff's, dcmtk's, OpenJPEG's and "
                                       "JPEG XR's tools and ffmpeg are installed by scripts/install-deps.sh";
  ASSERT_TRUE(written_) << "the fixture script failed";
  const TempDir& dir = *dir_;
  const int group = GetParam();
  WriteReferenceJobs(dir, group);
  ASSERT_TRUE(iotest::RunPython("import os\nos.chdir('" + dir.File("") + "')\n" + kReferenceScript))
      << "the reference decoders' script failed";
  for (const TRow& row : kRows)
    if (GroupOf(row) == group)
      for (const std::string& f : CheckRow(dir, row))
        ADD_FAILURE() << RowName(row) << " (" << row.file << "): " << f;
  // A file of several images asked for one past its last must fail.
  for (const TRow& row : kRows) {
    if (row.index == 0 || GroupOf(row) != group) continue;
    EXPECT_FALSE(Load(dir.File(row.file), row, row.index + 8).ok)
        << RowName(row) << " (" << row.file << "): image " << row.index + 8
        << ", past the last, loads as success";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, FormatCutGroups, ::testing::Range(0, kRowGroups), GroupName);

}  // namespace
}  // namespace format_cuts
}  // namespace rv
