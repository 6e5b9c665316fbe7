/*
 * Test helpers for TIFF: run the library's TIFF reader and writer on in-memory bytes, drive the
 * libtiff command-line tools and Python/PIL scripts that make reference files, and hand-build TIFF
 * files with TiffBuilder. TiffBuilder collects data blocks in `data_` and entries per IFD in
 * `ifds_`, then lays them out in Bytes(). Data() offsets are final as soon as they are returned,
 * because the data always follow the 8-byte header directly. Entries can therefore point at data
 * added earlier, as Page() does with its strip.
 */
#include "TiffTestTools.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace rv::test {

std::unique_ptr<TiffRead> ReadTiff(const std::vector<uint8_t>& data, int32_t index, bool native,
                                   bool tagsOnly, bool thumbnail) {
  auto r = std::make_unique<TiffRead>();
  r->params.TIFF_ImageIndex = index;
  r->params.NativePixelFormat = native;
  auto s = StreamOf(data);
  TRVProgressRec progress;
  // The stream holds only `data`, so the offsets in the file count from the start of `data`.
  ReadTIFFStream(r->bitmap, *s, r->pages, thumbnail, false, true, r->mask, tagsOnly, progress, r->params);
  r->ok = !progress.IsAborting();
  // `end` records why the reader stopped; `ok` alone only says whether it aborted.
  r->end = progress.Verdict->End;
  return r;
}

std::vector<uint8_t> WriteTiff(TRVBitmap& bitmap, TIOParamsVals& params, TRVMask* alpha, bool* ok) {
  TMemoryStream s;
  TRVProgressRec progress;
  WriteTIFFStream(s, false, &bitmap, alpha, progress, params);
  if (ok) *ok = !progress.IsAborting();
  return s.Data();
}

// True only when both tools are found on the shell's PATH.
bool HaveTiffTools() { return RunCommand("command -v tiffcp >/dev/null && command -v tiffdump >/dev/null"); }

namespace {

const char* const kPictureFiles = R"PY(
import struct, subprocess
from PIL import Image
W, H = 70, 45
im = Image.new('RGB', (W, H))
im.putdata([px(x, y)[:3] for y in range(H) for x in range(W)])
a = Image.new('L', (W, H))
a.putdata([px(x, y)[3] for y in range(H) for x in range(W)])
im.save('rgb.tif')
Image.merge('RGBA', im.split() + (a,)).save('rgba.tif')
def run(args):
    subprocess.check_call(args)
SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}
def read_ifd(b):
    # The first IFD: byte order, offset, and entries [tag, type, count, value bytes, where the
    # value field lies].
    e = '<' if b[:2] == b'II' else '>'
    at = struct.unpack(e + 'I', b[4:8])[0]
    entries = []
    for i in range(struct.unpack(e + 'H', b[at:at + 2])[0]):
        field = at + 2 + 12 * i
        tag, typ, cnt = struct.unpack(e + 'HHI', b[field:field + 8])
        size = SIZES.get(typ, 1) * cnt
        where = field + 8 if size <= 4 else struct.unpack(e + 'I', b[field + 8:field + 12])[0]
        entries.append([tag, typ, cnt, b[where:where + size], where])
    return e, at, entries
def items(e, typ, cnt, data):
    return list(struct.unpack(e + ('H' if typ == 3 else 'I') * cnt, data))
def ifd_first(src, dst):
    b = open(src, 'rb').read()
    e, at, entries = read_ifd(b)
    blocks = {}
    for ent in entries:
        if ent[0] in (273, 324):
            blocks[ent[0]] = items(e, *ent[1:4])
            ent[1], ent[3] = 4, bytes(4 * ent[2])  # offsets as LONG, filled in below
    start = 8 + 2 + 12 * len(entries) + 4
    data_at = start + sum((len(x[3]) + 1) & ~1 for x in entries if len(x[3]) > 4)
    out = bytearray(b[:4] + struct.pack(e + 'IH', 8, len(entries)))
    extra = bytearray()
    for tag, typ, cnt, data, _ in entries:
        if tag in blocks:
            data = struct.pack(e + 'I' * cnt, *[v - 8 + data_at if v else 0 for v in blocks[tag]])
        if len(data) <= 4:
            field = data + bytes(4 - len(data))
        else:
            field = struct.pack(e + 'I', start + len(extra))
            extra += data + bytes(len(data) & 1)
        out += struct.pack(e + 'HHI', tag, typ, cnt) + field
    out += bytes(4) + extra
    assert len(out) == data_at
    open(dst, 'wb').write(bytes(out) + b[8:at])
    return data_at
def set_items(path, tag, values):
    b = bytearray(open(path, 'rb').read())
    e, at, entries = read_ifd(bytes(b))
    ent = [x for x in entries if x[0] == tag][0]
    assert len(values) == ent[2]
    struct.pack_into(e + ('H' if ent[1] == 3 else 'I') * ent[2], b, ent[4], *values)
    open(path, 'wb').write(b)
def get_items(path, tag):
    e, at, entries = read_ifd(open(path, 'rb').read())
    ent = [x for x in entries if x[0] == tag][0]
    return items(e, *ent[1:4])
)PY";

}  // namespace

// The order of the script matters. The pixel code comes first, so that `px` exists when the
// pictures are built. The chdir comes next, so that rgb.tif and rgba.tif are saved in the folder.
// The caller's script comes last and can use those files and the helpers.
bool RunWithTiffPictures(const TempDir& dir, const std::string& script) {
  std::ostringstream text;
  text << kPyTestPixel << "import os\nos.chdir('" << dir.File("") << "')\n" << kPictureFiles << script;
  return RunPython(text.str());
}

std::string TiffDump(const std::string& path) {
  const std::string out = path + ".dump";
  // stderr goes into the dump too, so tiffdump's warnings can be checked. A failed run gives an
  // empty string.
  if (!RunCommand("tiffdump '" + path + "' > '" + out + "' 2>&1")) return {};
  const std::vector<uint8_t> b = ReadFileBytes(out);
  return std::string(b.begin(), b.end());
}

}  // namespace rv::test

namespace rv::test {

void TiffBuilder::Put16(std::vector<uint8_t>& b, uint32_t v) const {
  // Only the low 16 bits of `v` are written.
  if (le_) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  } else {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  }
}

void TiffBuilder::Put32(std::vector<uint8_t>& b, uint32_t v) const {
  if (le_) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
  } else {
    Put16(b, v >> 16);
    Put16(b, v & 0xFFFF);
  }
}

uint32_t TiffBuilder::Data(const std::vector<uint8_t>& bytes) {
  // Blocks start at even offsets, as TIFF requires of value offsets. For example, with 5 bytes
  // already stored, one pad byte is added and the block goes at 8 + 6 = 14.
  if (data_.size() & 1) data_.push_back(0);
  const uint32_t at = uint32_t(8 + data_.size());
  Append(data_, bytes);
  return at;
}

void TiffBuilder::RawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  ifds_.back().push_back(E{tag, type, count, value});
}

void TiffBuilder::Entry(uint16_t tag, uint16_t type, const std::vector<uint32_t>& values) {
  // SHORT is 2 bytes, LONG is 4 and RATIONAL is 8; every other type is taken as 1 byte per value.
  const int size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
  std::vector<uint8_t> raw;
  for (uint32_t v : values) {
    if (size == 1)
      raw.push_back(uint8_t(v));
    else if (size == 2)
      Put16(raw, v);
    else
      Put32(raw, v);
  }
  if (type == 5) raw.clear();
  // RATIONAL values come as numerator, denominator pairs. An odd last value is dropped, and the
  // count is the number of pairs.
  if (type == 5)
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
      Put32(raw, values[i]);
      Put32(raw, values[i + 1]);
    }
  const uint32_t count = type == 5 ? uint32_t(values.size() / 2) : uint32_t(values.size());
  if (raw.size() <= 4) {
    raw.resize(4, 0);
    // The value field as the reader takes it: the bytes in file order read as one word.
    const uint32_t v =
        le_ ? uint32_t(raw[0]) | uint32_t(raw[1]) << 8 | uint32_t(raw[2]) << 16 | uint32_t(raw[3]) << 24
            : uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | uint32_t(raw[3]);
    // For example, SHORT 8 big-endian gives the bytes 00 08 00 00, kept as 0x00080000 so that
    // Bytes() writes those same bytes back.
    RawEntry(tag, type, count, v);
  } else {
    // Values longer than 4 bytes go to the data area, and the entry holds their offset.
    RawEntry(tag, type, count, Data(raw));
  }
}

void TiffBuilder::NextIFD() { ifds_.push_back({}); }

// The file is laid out as the header, then `data_` padded to an even size, then each IFD in turn.
std::vector<uint8_t> TiffBuilder::Bytes(const std::vector<int>& links) {
  std::vector<uint8_t> out;
  out.push_back(le_ ? 'I' : 'M');
  out.push_back(le_ ? 'I' : 'M');
  Put16(out, 42);
  std::vector<uint32_t> at;
  uint32_t pos = uint32_t(8 + data_.size());
  if (pos & 1) ++pos;
  for (const auto& ifd : ifds_) {
    at.push_back(pos);
    // Each IFD takes a 2-byte count, 12 bytes per entry and a 4-byte link. For example, with 13
    // data bytes the first IFD starts at 22, and one of 8 entries makes the next start at 124.
    pos += uint32_t(2 + 12 * ifd.size() + 4);
  }
  Put32(out, at.empty() ? 0 : at[0]);
  Append(out, data_);
  if (out.size() & 1) out.push_back(0);
  for (size_t i = 0; i < ifds_.size(); ++i) {
    // The IFD is sorted in a copy, so Bytes() leaves the builder unchanged and can be called
    // again. The stable sort keeps duplicate tags in the order they were added.
    auto ifd = ifds_[i];
    std::stable_sort(ifd.begin(), ifd.end(), [](const E& a, const E& b) { return a.tag < b.tag; });
    Put16(out, uint32_t(ifd.size()));
    for (const E& e : ifd) {
      Put16(out, e.tag);
      Put16(out, e.type);
      Put32(out, e.count);
      // The value field back to file order.
      const uint32_t v = e.value;
      if (le_) {
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
      } else {
        for (int k = 3; k >= 0; --k) out.push_back(uint8_t(v >> (8 * k)));
      }
    }
    // By default an IFD links to the next one and the last links to 0. An entry of `links`
    // overrides this, and must be -1 or the index of an existing IFD.
    int link = i + 1 < ifds_.size() ? int(i + 1) : -1;
    if (i < links.size()) link = links[i];
    Put32(out, link < 0 ? 0 : at[size_t(link)]);
  }
  return out;
}

std::vector<uint8_t> TiffBuilder::Page(int width, int height, int bits, const std::vector<uint8_t>& strip,
                                       uint16_t compression, uint16_t photometric) {
  TiffBuilder b;
  // The strip is stored first so that its offset is known for StripOffsets.
  const uint32_t offset = b.Data(strip);
  b.Entry(256, 4, {uint32_t(width)});
  b.Entry(257, 4, {uint32_t(height)});
  b.Entry(258, 3, {uint32_t(bits)});
  b.Entry(259, 3, {compression});
  b.Entry(262, 3, {photometric});
  b.Entry(273, 4, {offset});
  // RowsPerStrip equal to the height makes the whole picture a single strip of `strip.size()`
  // bytes.
  b.Entry(278, 4, {uint32_t(height)});
  b.Entry(279, 4, {uint32_t(strip.size())});
  return b.Bytes();
}

}  // namespace rv::test
