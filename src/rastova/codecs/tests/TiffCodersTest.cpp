// The fax and LZW coders on their own: round trips, the run codes that matter, the row-by-row
// contract of the LZW decoder, and the data that libtiff's tiffcp produces.
#include <gtest/gtest.h>

#include <random>

#include "TiffTestTools.h"

namespace rv {
namespace {

using namespace test;

class TiffCoders : public TiffTest {};

std::vector<uint8_t> RandomRow(std::mt19937& rng, int width, int density) {
  // Runs of random length so that long and short runs both occur.
  std::vector<uint8_t> row(size_t((width + 7) / 8), 0);
  int x = 0;
  bool black = rng() % 2;
  while (x < width) {
    const int run = 1 + int(rng() % (rng() % 4 == 0 ? 3000 : density));
    for (int k = 0; k < run && x < width; ++k, ++x)
      if (black) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    black = !black;
  }
  return row;
}

// Rows coded with one of the writers' encoders and decoded as the reader decodes them.
enum class Coding { MH, G3_1D, G3_2D, G4 };

std::vector<std::vector<uint8_t>> RoundTrip(Coding coding, const std::vector<std::vector<uint8_t>>& rows,
                                            int width, int fillOrder) {
  TMemoryStream s;
  bool error = false;
  int32_t count = 0;
  uint8_t pending = 0;
  std::vector<uint8_t> ref;
  std::vector<int64_t> mhStarts;
  for (const auto& r : rows) {
    mhStarts.push_back(s.GetPosition());
    switch (coding) {
      case Coding::MH:
        FaxEncodeMHRow(r.data(), width, s, fillOrder, error);
        break;
      case Coding::G3_1D:
        FaxEncode1DRow(r.data(), width, s, fillOrder, error, count, pending);
        break;
      case Coding::G3_2D:
        FaxEncodeG3Row(r.data(), width, s, fillOrder, error, ref, count, pending);
        break;
      case Coding::G4:
        FaxEncodeG4Row(r.data(), width, s, fillOrder, error, ref, count, pending);
        break;
    }
  }
  if (coding == Coding::G3_1D) FaxEncode1DRow(nullptr, 0, s, fillOrder, error, count, pending);
  if (coding == Coding::G3_2D) FaxEncodeG3Row(nullptr, width, s, fillOrder, error, ref, count, pending);
  if (coding == Coding::G4) FaxEncodeG4Row(nullptr, width, s, fillOrder, error, ref, count, pending);
  EXPECT_FALSE(error);
  const std::vector<uint8_t> data = s.Data();
  const size_t bytes = size_t((width + 7) / 8);
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> reference(bytes, 0xFF);
  int64_t bit = 0, byte = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::vector<uint8_t> row(bytes);
    switch (coding) {
      case Coding::MH:
        byte +=
            FaxDecodeMHLine(row.data(), data.data() + byte, int64_t(data.size()) - byte, fillOrder, width);
        break;
      case Coding::G3_1D:
        bit = FaxDecode1DLine(row.data(), data.data(), int64_t(data.size()), fillOrder, bit, width);
        break;
      case Coding::G3_2D:
      case Coding::G4:
        bit = FaxDecode2DLine(row.data(), data.data(), int64_t(data.size()), coding == Coding::G3_2D,
                              fillOrder, bit, reference.data(), width);
        break;
    }
    // Decoded rows hold 1 for white: back to the encoders' convention.
    for (uint8_t& b : row) b = uint8_t(~b);
    if (width % 8) row.back() &= uint8_t(0xFF << (8 - width % 8));
    out.push_back(row);
  }
  return out;
}

TEST_F(TiffCoders, FaxRowsRoundTripInEveryCodingWidthAndFillOrder) {
  std::mt19937 rng(7);
  for (int width : {1, 2, 3, 4, 5, 6, 7, 8, 9, 1728, 2480, 5200}) {
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < 12; ++i) rows.push_back(RandomRow(rng, width, i % 3 == 0 ? 4 : 60));
    rows.push_back(std::vector<uint8_t>(size_t((width + 7) / 8), 0xFF));  // all black
    rows.push_back(std::vector<uint8_t>(size_t((width + 7) / 8), 0));     // all white
    for (auto& r : rows)
      if (width % 8) r.back() &= uint8_t(0xFF << (8 - width % 8));
    for (Coding c : {Coding::MH, Coding::G3_1D, Coding::G3_2D, Coding::G4})
      for (int fill : {1, 2}) {
        SCOPED_TRACE("width " + std::to_string(width) + " coding " + std::to_string(int(c)) + " fill " +
                     std::to_string(fill));
        EXPECT_EQ(RoundTrip(c, rows, width, fill), rows);
      }
  }
}

std::string Bits(const std::vector<uint8_t>& data, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (data[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

TEST_F(TiffCoders, LongRunsUseTheExtendedAndTerminatingCodes) {
  // A white run of 2561: the 2560 make-up code and the terminating code for 1; then a run of
  // exactly 64 black: make-up 64 and terminating 0.
  const int width = 2561 + 64;
  std::vector<uint8_t> row(size_t((width + 7) / 8), 0);
  for (int x = 2561; x < width; ++x) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
  TMemoryStream s;
  bool error = false;
  FaxEncodeMHRow(row.data(), width, s, 1, error);
  EXPECT_EQ(Bits(s.Data(), 12 + 6 + 10 + 10),
            std::string("000000011111") + "000111" + "0000001111" + "0000110111");
  // A row that starts black begins with a white run of 0.
  std::vector<uint8_t> black(1, 0xC0);
  TMemoryStream t;
  FaxEncodeMHRow(black.data(), 8, t, 1, error);
  EXPECT_EQ(Bits(t.Data(), 8 + 2 + 4), std::string("00110101") + "11" + "1110");
}

TEST_F(TiffCoders, OneDimensionalDecodingSkipsLeadingEOLsAndEndsAtOthers) {
  // EOL, EOL, white 8 (10011), then an EOL inside the row: the rest gets the current colour,
  // black.
  const std::string bits = std::string("000000000001") + "000000000001" + "10011" + "000000000001";
  std::vector<uint8_t> data((bits.size() + 7) / 8 + 1, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') data[i / 8] |= uint8_t(0x80 >> (i % 8));
  std::vector<uint8_t> row(2);
  FaxDecode1DLine(row.data(), data.data(), int64_t(data.size()), 1, 0, 16);
  EXPECT_EQ(row[0], 0xFF);
  EXPECT_EQ(row[1], 0x00);
  // Past the end of the data the row ends as at an EOL (white stays white).
  std::vector<uint8_t> empty;
  EXPECT_EQ(FaxDecode1DLine(row.data(), empty.data(), 0, 1, 0, 16), 0);
  EXPECT_EQ(row[0], 0xFF);
}

// Bits that are no code where they stand are told (libtiff: "Bad code word"), so that the row is
// taken as damaged rather than decoded a bit further on: twelve zero bits as a Group 4 mode, an
// EOL inside a run of horizontal mode. Fill of zero bits before an EOL is no bad code.
TEST_F(TiffCoders, BadCodesAreTold) {
  const auto bitsOf = [](const std::string& bits) {
    std::vector<uint8_t> data((bits.size() + 7) / 8 + 4, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') data[i / 8] |= uint8_t(0x80 >> (i % 8));
    return data;
  };
  const int width = 16;
  std::vector<uint8_t> row(2), ref(2, 0xFF);
  struct Case {
    const char* name;
    std::string bits;
    bool zeroSkip;  // Group 3 two-dimensional: fill bits allowed
    bool bad;
  };
  const Case cases[] = {
      {"a white row (V0 V0)", "1" + std::string("1"), false, false},
      {"twelve zero bits in Group 4", std::string(16, '0') + "1", false, true},
      {"an EOL inside a horizontal run", "001" + std::string("000000000001"), false, true},
      {"fill before an EOL in Group 3", std::string(20, '0') + "1" + "1" + "1", true, false},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> data = bitsOf(c.bits);
    std::fill(ref.begin(), ref.end(), 0xFF);
    bool ranOut = false, bad = false;
    FaxDecode2DLine(row.data(), data.data(), int64_t(data.size()), c.zeroSkip, 1, 0, ref.data(), width,
                    &ranOut, &bad);
    EXPECT_EQ(bad, c.bad) << c.name;
  }
}

// A Group 4 page with one byte flipped, at every byte of its data: wherever the row decoder meets
// a bad code in its rows (found here row by row on their own), the page fails as damaged rather
// than loads as success with the rows decoded past the code a bit at a time.
TEST_F(TiffCoders, AGroup4PageWithABadCodeFails) {
  const int width = 96, height = 64;
  std::mt19937 rng(5);
  std::vector<std::vector<uint8_t>> rows;
  for (int y = 0; y < height; ++y) rows.push_back(RandomRow(rng, width, 12));
  TMemoryStream coded;
  bool error = false;
  int32_t count = 0;
  uint8_t pending = 0;
  std::vector<uint8_t> ref;
  for (const auto& r : rows) FaxEncodeG4Row(r.data(), width, coded, 1, error, ref, count, pending);
  FaxEncodeG4Row(nullptr, width, coded, 1, error, ref, count, pending);
  const std::vector<uint8_t> strip = coded.Data();
  int badPages = 0;
  for (size_t at = 0; at < strip.size(); ++at) {
    std::vector<uint8_t> data = strip;
    data[at] ^= 0xFF;
    // The rows as the decoder meets them.
    bool bad = false, ranOut = false;
    std::vector<uint8_t> row(size_t((width + 7) / 8)), reference(row.size(), 0xFF);
    int64_t bit = 0;
    for (int y = 0; y < height && !bad && !ranOut; ++y)
      bit = FaxDecode2DLine(row.data(), data.data(), int64_t(data.size()), false, 1, bit, reference.data(),
                            width, &ranOut, &bad);
    if (!bad) continue;
    ++badPages;
    TiffBuilder b;
    const uint32_t offset = b.Data(data);
    b.Entry(256, 3, {uint32_t(width)});
    b.Entry(257, 3, {uint32_t(height)});
    b.Entry(259, 3, {4});
    b.Entry(262, 3, {0});
    b.Entry(273, 4, {offset});
    b.Entry(278, 3, {uint32_t(height)});
    b.Entry(279, 4, {uint32_t(data.size())});
    auto page = ReadTiff(b.Bytes());
    EXPECT_FALSE(page->ok) << "byte " << at
                           << " flipped: a bad code in the rows, and the page loads as success";
    EXPECT_EQ(page->end, TRVLoadEnd::Damaged) << "byte " << at;
  }
  EXPECT_GT(badPages, 0) << "no flip made a bad code: the test shows nothing";
}

// The pixels of a page as one byte a pixel (0 black), for pages of any photometric.
std::vector<uint8_t> BilevelPixels(TRVBitmap& b) {
  std::vector<uint8_t> out;
  out.reserve(size_t(b.GetWidth()) * size_t(b.GetHeight()));
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) out.push_back(PixelOf(b, x, y).r > 127 ? 255 : 0);
  return out;
}

// Fax pages the field's tools write (a text page of 1,728 x 240 by tiffcp in Group 4, Group 3
// one- and two-dimensional and Group 4 bit-reversed; a 64 x 96 picture by ImageMagick in Group
// 4), with one byte of their data changed (xor 0x55, 0xFF, 0x01) at 29 places each. libtiff
// (tiffcp, as a black box) tells most of them: a bad code word, a row whose runs pass its end
// ("Line length mismatch") or end early ("Premature EOL"); each of those fails to load, as
// damaged. A copy that loads holds the pixels libtiff decodes of it, which it decodes without a
// word (a changed byte can make other codes that fit the rows, which no reader can tell); whole
// pages load as their uncompressed copies. Before, rows whose runs passed their end were cut at
// it and vertical codes that moved back were held at the last change, without a word: most
// copies libtiff tells of loaded as success, thousands of pixels off.
TEST_F(TiffCoders, FaxDamageTheToolsFindFails) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick or libtiff's tools missing (scripts/install-deps.sh installs them)";
  TempDir dir;
  constexpr int kPlaces = 29;
  const char* const kXors[] = {"0x55", "0xFF", "0x01"};
  ASSERT_TRUE(RunPython(std::string(R"PY(
import os, subprocess, struct
from PIL import Image, ImageDraw, ImageFont
os.chdir(')PY") + dir.File("") + R"PY(')
im = Image.new('1', (1728, 240), 1)
d = ImageDraw.Draw(im)
font = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', 26)
for i in range(6):
    d.text((30 + 7 * i, 6 + 38 * i), 'Line %d: the quick brown fox jumps over the lazy dog, 0123456789 %d' % (i, 7 * i), font=font, fill=0)
d.rectangle((1500, 20, 1700, 200), outline=0, width=3)
im.save('page.tif')
run = lambda args: subprocess.run(args, check=True, capture_output=True)
run(['tiffcp', '-c', 'g4', 'page.tif', 'g4.tif'])
run(['tiffcp', '-c', 'g3', 'page.tif', 'g3.tif'])
run(['tiffcp', '-c', 'g3:2d', 'page.tif', 'g32d.tif'])
run(['tiffcp', '-f', 'lsb2msb', '-c', 'g4', 'page.tif', 'g4lsb.tif'])
run(['convert', '-size', '64x96', 'pattern:checkerboard', '-draw', 'circle 30,40 30,10', '-monochrome',
     '-compress', 'Group4', 'im.tif'])
def strips(b):
    # The data of a little-endian classic TIFF's first page: (offset, count) of each strip.
    ifd = struct.unpack_from('<I', b, 4)[0]
    n = struct.unpack_from('<H', b, ifd)[0]
    tags = {}
    for k in range(n):
        tag, typ, count, value = struct.unpack_from('<HHII', b, ifd + 2 + 12 * k)
        size = {3: 2, 4: 4}[typ] if tag in (273, 279) else 0
        if tag in (273, 279):
            at = ifd + 2 + 12 * k + 8 if size * count <= 4 else value
            tags[tag] = list(struct.unpack_from('<%d%s' % (count, 'H' if size == 2 else 'I'), b, at))
    return list(zip(tags[273], tags[279]))
for name in ['g4', 'g3', 'g32d', 'g4lsb', 'im']:
    b = open(name + '.tif', 'rb').read()
    assert b[:2] == b'II'
    run(['tiffcp', '-c', 'none', name + '.tif', name + '-plain.tif'])
    spans = strips(b)
    total = sum(c for o, c in spans)
    for p in range()PY" + std::to_string(kPlaces) + R"PY():
        at = total * (p + 1) // )PY" + std::to_string(kPlaces + 1) + R"PY(
        for o, c in spans:
            if at < c:
                at += o
                break
            at -= c
        for x, xor in enumerate([0x55, 0xFF, 0x01]):
            c = bytearray(b)
            c[at] ^= xor
            stem = '%s-%d-%d' % (name, p, x)
            open(stem + '.tif', 'wb').write(c)
            r = subprocess.run(['tiffcp', '-c', 'none', stem + '.tif', stem + '-plain.tif'], capture_output=True, text=True)
            open(stem + '.txt', 'w').write(r.stderr if r.returncode == 0 else r.stderr + ' [failed]')
)PY"));
  const auto readFile = [&](const std::string& path) { return ReadTiff(ReadFileBytes(path)); };
  int told = 0, refused = 0;
  for (const char* name : {"g4", "g3", "g32d", "g4lsb", "im"}) {
    SCOPED_TRACE(name);
    auto whole = readFile(dir.File(std::string(name) + ".tif"));
    auto plain = readFile(dir.File(std::string(name) + "-plain.tif"));
    ASSERT_TRUE(whole->ok && plain->ok);
    const std::vector<uint8_t> reference = BilevelPixels(plain->bitmap);
    ASSERT_EQ(BilevelPixels(whole->bitmap), reference) << "the whole page";
    for (int p = 0; p < kPlaces; ++p)
      for (int x = 0; x < 3; ++x) {
        const std::string stem = dir.File(std::string(name) + "-" + std::to_string(p) + "-" + std::to_string(x));
        const std::vector<uint8_t> said = ReadFileBytes(stem + ".txt");
        const std::string libtiff(said.begin(), said.end());
        auto ours = readFile(stem + ".tif");
        if (!ours->ok) ++refused;
        if (!libtiff.empty()) {
          ++told;
          EXPECT_FALSE(ours->ok) << "place " << p << " xor " << kXors[x]
                                 << " loads as success; libtiff says: " << libtiff.substr(0, 300);
          if (!ours->ok) {
            EXPECT_EQ(ours->end, TRVLoadEnd::Damaged) << "place " << p << " xor " << kXors[x];
          }
        } else if (ours->ok) {
          auto theirs = readFile(stem + "-plain.tif");
          ASSERT_TRUE(theirs->ok);
          EXPECT_TRUE(BilevelPixels(ours->bitmap) == BilevelPixels(theirs->bitmap))
              << "place " << p << " xor " << kXors[x] << ": loads as success with pixels libtiff does not decode";
        }
      }
  }
  // The table shows what it means only when libtiff tells of most changes.
  EXPECT_GE(told, 5 * kPlaces * 3 / 2) << "copies libtiff tells of";
  EXPECT_GE(refused, told);
}

TEST_F(TiffCoders, DamagedFaxDataEndsEveryRowWithinTheWidth) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    std::vector<uint8_t> data(size_t(rng() % 40));
    for (auto& b : data) b = uint8_t(rng());
    const int width = 1 + int(rng() % 100);
    std::vector<uint8_t> row(size_t((width + 7) / 8) + 4, 0xAA), ref(size_t((width + 7) / 8) + 4, 0xFF);
    const uint8_t guard = row.back();
    int64_t bit = 0;
    for (int r = 0; r < 20; ++r) {
      const int64_t next =
          trial % 2 ? FaxDecode2DLine(row.data(), data.data(), int64_t(data.size()), trial % 4 == 1, 1, bit,
                                      ref.data(), width)
                    : FaxDecode1DLine(row.data(), data.data(), int64_t(data.size()), 1, bit, width);
      ASSERT_GE(next, bit);
      bit = next;
    }
    EXPECT_EQ(row.back(), guard);
  }
}

TEST_F(TiffCoders, LZWRowsEqualTheWholeStripAndRoundTrip) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> inputs;
  inputs.push_back(std::vector<uint8_t>(10000, 0x5A));  // equal bytes: long strings
  std::vector<uint8_t> random(200000);
  for (auto& b : random) b = uint8_t(rng());  // long enough to fill the table: clear blocks
  inputs.push_back(random);
  std::vector<uint8_t> smooth(60000);
  for (size_t i = 0; i < smooth.size(); ++i) smooth[i] = uint8_t((i / 7) % 13 + (rng() % 2));
  inputs.push_back(smooth);
  for (const auto& input : inputs) {
    for (int rowBytes : {1, 7, 100, 1000}) {
      TMemoryStream s;
      void* state = nullptr;
      for (size_t at = 0; at < input.size(); at += size_t(rowBytes))
        TIFFLZWCompress(input.data() + at, int32_t(std::min<size_t>(rowBytes, input.size() - at)), s, state);
      TIFFLZWCompress(nullptr, 0, s, state);
      EXPECT_EQ(state, nullptr);
      const std::vector<uint8_t> code = s.Data();
      // Whole strip at once, and row by row.
      void* d = nullptr;
      const uint8_t* all = TIFFLZWDecompress(code.data(), int64_t(code.size()), int32_t(input.size()), d, 1);
      ASSERT_NE(all, nullptr);
      EXPECT_TRUE(std::equal(input.begin(), input.end(), all));
      TIFFLZWDecompress(nullptr, 0, 0, d, 1);
      // Every whole row; a last row the data end within is none.
      std::vector<uint8_t> joined;
      size_t at = 0;
      for (; at + size_t(rowBytes) <= input.size(); at += size_t(rowBytes)) {
        const uint8_t* row = TIFFLZWDecompress(code.data(), int64_t(code.size()), rowBytes, d, 1);
        ASSERT_NE(row, nullptr);
        joined.insert(joined.end(), row, row + rowBytes);
      }
      if (at < input.size()) {
        EXPECT_EQ(TIFFLZWDecompress(code.data(), int64_t(code.size()), rowBytes, d, 1), nullptr);
      }
      TIFFLZWDecompress(nullptr, 0, 0, d, 1);
      EXPECT_TRUE(std::equal(joined.begin(), joined.end(), input.begin()));
      EXPECT_EQ(joined.size(), at);
      // Fill order 2: the same rows from bit-reversed bytes.
      std::vector<uint8_t> reversed = code;
      for (uint8_t& b : reversed) ReverseBitsInByte(b);
      all = TIFFLZWDecompress(reversed.data(), int64_t(reversed.size()), int32_t(input.size()), d, 2);
      ASSERT_NE(all, nullptr);
      EXPECT_TRUE(std::equal(input.begin(), input.end(), all));
      TIFFLZWDecompress(nullptr, 0, 0, d, 2);
    }
  }
}

// Codes packed most significant bit first at the widths the decoder expects.
std::vector<uint8_t> PackCodes(const std::vector<std::pair<int, int>>& codes) {
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc = (acc << width) | uint64_t(code);
    bits += width;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  if (bits) out.push_back(uint8_t(acc << (8 - bits)));
  return out;
}

// A row is delivered when the data complete it; a row they end within (at their end, at
// EndOfInformation, at a code beyond the table) is none, as is one whose data are damaged.
TEST_F(TiffCoders, LZWDamagedDataEndsTheRowOrFails) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> codes;
    std::vector<uint8_t> row;  // the bytes the data complete
  };
  const Case cases[] = {
      // No leading Clear: the first code is output without an entry.
      {"no clear", {{65, 9}, {66, 9}, {257, 9}}, {65, 66}},
      // A code above the next free code ends the data.
      {"code beyond table", {{256, 9}, {65, 9}, {300, 9}, {66, 9}}, {65}},
      // The code after a Clear must be defined.
      {"undefined after clear", {{256, 9}, {400, 9}}, {}},
      // Cut short: the end of the data is EndOfInformation.
      {"cut short", {{256, 9}, {67, 9}}, {67}},
      // KwKwK: code equal to the next free code.
      {"kwkwk", {{256, 9}, {65, 9}, {258, 9}, {257, 9}}, {65, 65, 65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> data = PackCodes(c.codes);
    const int32_t complete = static_cast<int32_t>(c.row.size());
    for (const int32_t rowBytes : {complete, complete + 1}) {
      if (rowBytes == 0) continue;
      void* d = nullptr;
      const uint8_t* row = TIFFLZWDecompress(data.data(), int64_t(data.size()), rowBytes, d, 1);
      if (rowBytes > complete) {
        EXPECT_EQ(row, nullptr) << rowBytes;
      } else {
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(row, row + rowBytes), c.row);
      }
      TIFFLZWDecompress(nullptr, 0, 0, d, 1);
    }
  }
  // Overflowing the table: 4,000 codes after one Clear fail the row.
  std::vector<std::pair<int, int>> many{{256, 9}, {1, 9}};
  int next = 258;
  for (int i = 0; i < 4000; ++i) {
    const int width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    many.push_back({1, width});
    ++next;
  }
  const std::vector<uint8_t> data = PackCodes(many);
  void* d = nullptr;
  EXPECT_EQ(TIFFLZWDecompress(data.data(), int64_t(data.size()), 100000, d, 1), nullptr);
  TIFFLZWDecompress(nullptr, 0, 0, d, 1);
}

}  // namespace
}  // namespace rv
