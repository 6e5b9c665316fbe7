// Bitmaps in metafiles checked by pixels: a bitmap stretched, transferred pixel for pixel, set to
// the device, tiled as a brush, with the common raster operations; bitmaps of every depth in
// every picture record; and the WMF records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "rastova/io/metafile/tests/MetafileTestTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {
namespace {

// Two by two: red, green on top, blue, white below.
const std::vector<uint32_t> kQuarters = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

// Each case makes one record of the same 2 x 2 bitmap of kQuarters, plays it on a 60 x 50 EMF and
// reads the corners of the quarters where they should land. The first case puts each source pixel
// over 20 x 10 device pixels, and the set-to-device and bit-blit cases draw it one for one.
TEST(EmfBitmaps, StretchedSetAndTransferred) {
  // The blit records take a transform of the source; with the identity, source pixels map straight
  // onto the destination.
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  const struct {
    const char* what;
    std::function<char*(TDib&)> record;
    QRect quarters;  // where the four quarters land
  } cases[] = {
      {"stretched",
       [](TDib& d) {
         // Destination (10, 10) at 40 x 20 from the whole 2 x 2 source, so each quarter is 20 x 10
         // pixels.
         return U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(10, 10), Pt(40, 20), Pt(0, 0), Pt(2, 2),
                                       U_DIB_RGB_COLORS, U_SRCCOPY, d.Info, uint32_t(d.Bits.size()),
                                       d.Bits.data());
       },
       QRect(10, 10, 40, 20)},
      {"stretched from a part of the source: the top row",
       [](TDib& d) {
         // The source's y counts from the bottom row of a bottom-up bitmap: row 1 is the top.
         return U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(10, 10), Pt(40, 20), Pt(0, 1), Pt(2, 1),
                                       U_DIB_RGB_COLORS, U_SRCCOPY, d.Info, uint32_t(d.Bits.size()),
                                       d.Bits.data());
       },
       QRect(10, 10, 40, 20)},
      {"set to the device",
       [](TDib& d) {
         // The start scan is 0 and the scan count is 2, so both rows of the bitmap are drawn,
         // unscaled, at (30, 40).
         return U_EMRSETDIBITSTODEVICE_set(U_RCL_DEF, Pt(30, 40), Pt(0, 0), Pt(2, 2), U_DIB_RGB_COLORS, 0, 2,
                                           d.Info, uint32_t(d.Bits.size()), d.Bits.data());
       },
       QRect(30, 40, 2, 2)},
      {"stretch blit",
       [identity](TDib& d) {
         // The 2 x 2 source stretched over (0, 0) to (19, 19), so each quarter is 10 x 10 and the
         // left edge is at x 0.
         return U_EMRSTRETCHBLT_set(U_RCL_DEF, Pt(0, 0), Pt(20, 20), Pt(0, 0), Pt(2, 2), identity,
                                    Rgb(0, 0, 0), U_DIB_RGB_COLORS, U_SRCCOPY, d.Info,
                                    uint32_t(d.Bits.size()), d.Bits.data());
       },
       QRect(0, 0, 20, 20)},
      {"bit blit",
       [identity](TDib& d) {
         // A 2 x 2 transfer at (5, 6): each quarter is a single pixel.
         return U_EMRBITBLT_set(U_RCL_DEF, Pt(5, 6), Pt(2, 2), Pt(0, 0), identity, Rgb(0, 0, 0),
                                U_DIB_RGB_COLORS, U_SRCCOPY, d.Info, uint32_t(d.Bits.size()), d.Bits.data());
       },
       QRect(5, 6, 2, 2)},
  };
  // A fresh bitmap and writer for each case; the record made from the bitmap is handed to the
  // writer, which frees it.
  for (const auto& c : cases) {
    TDib dib(2, 2, kQuarters);
    TEmfWriter w(60, 50);
    w.Add(c.record(dib));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull()) << c.what;
    const QRect& q = c.quarters;
    // Half the quarters' size: for (10, 10, 40, 20), hw is 20 and hh is 10, so (30, 10) is the
    // first green pixel and (49, 19) the last one of the top half.
    const int hw = q.width() / 2, hh = q.height() / 2;
    // The case is picked out by its description, whose text must keep the words "top row".
    const bool topRowOnly = std::string(c.what).find("top row") != std::string::npos;
    EXPECT_EQ(At(image, q.left(), q.top()), kRed) << c.what;
    EXPECT_EQ(At(image, q.left() + hw, q.top()), kGreen) << c.what;
    // QRect::right() is left + width - 1, so this is the last column of the top half, not one
    // beyond it.
    EXPECT_EQ(At(image, q.right(), q.top() + hh - 1), kGreen) << c.what;
    if (topRowOnly) {
      // The top row stretched over the whole height.
      EXPECT_EQ(At(image, q.left(), q.bottom()), kRed) << c.what;
    } else {
      // Without a part of the source, the bottom row keeps its own colours: blue on the left and
      // white on the right.
      EXPECT_EQ(At(image, q.left(), q.bottom()), kBlue) << c.what;
      EXPECT_EQ(At(image, q.right(), q.bottom()), kWhite) << c.what;
      // The pixel just left of the picture's bottom-left must stay the white background. Skipped
      // when the quarters start at x 0, since x -1 lies outside the image.
      if (q.left() > 0) {
        EXPECT_EQ(At(image, q.left() - 1, q.bottom()), kWhite) << c.what;
      }
    }
  }
}

// A 1 x 1 red source stretched over (5, 5) to (14, 14) on a green background, with a blue brush
// selected, for each raster operation. The expected colours are bitwise: red OR green and red XOR
// green are 0xFFFF00, NOT red is 0x00FFFF, NOT green is 0xFF00FF, and PATCOPY takes the blue
// brush.
TEST(EmfBitmaps, RasterOperationsOfTransfers) {
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  const struct {
    uint32_t rop;
    QRgb over;  // the red source over a background of (0, 255, 0)
  } cases[] = {{U_SRCCOPY, kRed},       {U_SRCPAINT, 0xFFFF00},   {U_SRCAND, kBlack},
               {U_SRCINVERT, 0xFFFF00}, {U_NOTSRCCOPY, 0x00FFFF}, {U_DSTINVERT, 0xFF00FF},
               {U_BLACKNESS, kBlack},   {U_WHITENESS, kWhite},    {U_PATCOPY, kBlue}};
  for (const auto& c : cases) {
    TDib red(1, 1, {0xFF0000});
    TEmfWriter w(20, 20);
    // A green brush and no pen, so the rectangle fills the background without an outline.
    w.Select(w.Brush(U_BS_SOLID, Rgb(0, 255, 0))).Select(U_NULL_PEN);
    // The rectangle reaches one past the 20 x 20 picture, so every pixel up to (19, 19) is
    // covered.
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 21, 21)));
    // Selected after the background so that PATCOPY has a pattern that differs from both the
    // source and the destination.
    w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
    w.Add(U_EMRSTRETCHBLT_set(U_RCL_DEF, Pt(5, 5), Pt(10, 10), Pt(0, 0), Pt(1, 1), identity, Rgb(0, 0, 0),
                              U_DIB_RGB_COLORS, c.rop, red.Info, uint32_t(red.Bits.size()), red.Bits.data()));
    const QImage image = Render(w.Finish());
    ASSERT_FALSE(image.isNull());
    // (10, 10) lies inside the blit.
    EXPECT_EQ(At(image, 10, 10), c.over) << std::hex << c.rop;
    // (2, 2) lies outside the blit and must keep the green background whatever the operation.
    EXPECT_EQ(At(image, 2, 2), kGreen) << std::hex << c.rop;
  }
}

// A 2 x 2 pattern brush fills the whole 40 x 40 picture. At every even coordinate the tile must
// begin again: red at (x, y), green to its right and blue below it.
TEST(EmfBitmaps, PatternBrushTilesFromTheOrigin) {
  TEmfWriter w(40, 40);
  w.Select(w.PatternBrush(2, 2, kQuarters)).Select(U_NULL_PEN);
  // One past the 40 x 40 picture on each side, as in the raster test, so the whole picture is
  // covered.
  w.Add(U_EMRRECTANGLE_set(Rc(0, 0, 41, 41)));
  const QImage image = Render(w.Finish());
  ASSERT_FALSE(image.isNull());
  // Every sampled coordinate is even, so each one is the top-left pixel of a tile if tiling starts
  // at (0, 0).
  for (int y : {0, 2, 10, 38})
    for (int x : {0, 4, 20, 36}) {
      EXPECT_EQ(At(image, x, y), kRed) << x << "," << y;
      EXPECT_EQ(At(image, x + 1, y), kGreen) << x << "," << y;
      EXPECT_EQ(At(image, x, y + 1), kBlue) << x << "," << y;
    }
}

// ---------------------------------------------------------------- bitmaps of every depth

// Four by two, each pixel its own colour; and a picture of two colours for one bit a pixel.
const std::vector<uint32_t> kEight = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF,
                                      0x000000, 0xFFFF00, 0x00FFFF, 0xFF00FF};
// Only red and blue, so that a 1-bit bitmap with its two-entry table can hold every pixel; kEight
// has eight colours.
const std::vector<uint32_t> kTwo = {0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000,
                                    0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF};

// How the colour table of an indexed bitmap is written: as libUEMF writes it when the header
// counts no colours (an entry for each pixel at most, here fewer than the depth's full table),
// with the colours used counted in the header, or in full (and counted).
enum class TTable { Held, Counted, Full };

// A bottom-up bitmap of 4 x 2 `colors` at a depth, its header and table made by libUEMF's
// functions; indexed rows as libUEMF's converter writes them, run-length rows coded here.
struct TDepthDib {
  // Allocated by bitmapinfo_set and released with std::free in the destructor.
  U_BITMAPINFO* Info = nullptr;
  // The rows bottom-up, each padded to 4 bytes, or the run-length codes for RLE4 and RLE8.
  std::vector<char> Bits;
  // Bit fields: the masks travel as three table entries counted in the header, which the record
  // then counts no more (libUEMF copies only counted entries).
  bool Fields = false;
  // Builds the header, the table and the rows at once; later, the records copy Info and Bits.
  TDepthDib(uint16_t bitCount, uint32_t compression, TTable table, const std::vector<uint32_t>& colors);
  // Info is owned alone, so copying is deleted below; two copies would free it twice.
  ~TDepthDib() { std::free(Info); }
  TDepthDib(const TDepthDib&) = delete;
  TDepthDib& operator=(const TDepthDib&) = delete;
};

// Run-length rows of the indexed rows `px` (bottom-up, padded to 4 bytes): a run of one for
// each pixel, the end of each line and of the bitmap.
std::vector<char> RunLengths(const char* px, int32_t width, int32_t height, bool four) {
  // The bytes of a row, rounded up to 32 bits: 4 pixels at 4 bits give 16 bits, so (16 + 31) / 32
  // * 4 = 4 bytes; at 8 bits, 32 bits give 4 bytes too.
  const int32_t row = ((four ? width * 4 : width * 8) + 31) / 32 * 4;
  std::vector<char> out;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Two 4-bit pixels share a byte, so pixel x is in byte x / 2 of its row.
      const uint8_t byte = uint8_t(px[row * y + (four ? x / 2 : x)]);
      // The even pixel is in the high nibble: for byte 0x12, x 0 gives 1 and x 1 gives 2.
      const uint8_t index = four ? ((x & 1) ? byte & 0x0F : byte >> 4) : byte;
      // A run of count 1; in RLE4 a run of one takes its index from the high nibble, so the index
      // is shifted there.
      out.insert(out.end(), {1, char(four ? index << 4 : index)});
    }
    // The end of line code (0, 0) after each row.
    out.insert(out.end(), {0, 0});
  }
  // The end of bitmap code (0, 1) after the last row.
  out.insert(out.end(), {0, 1});
  // Padded to a whole number of 4-byte words: for 4 x 2 pixels, 2 rows of (4 runs x 2 + 2) bytes
  // plus 2 give 22 bytes, padded to 24.
  out.resize((out.size() + 3) / 4 * 4, 0);
  return out;
}

TDepthDib::TDepthDib(uint16_t bitCount, uint32_t compression, TTable table,
                     const std::vector<uint32_t>& colors) {
  // Fixed at 4 x 2, the size of kEight and kTwo; colors must hold at least eight entries.
  const int32_t width = 4, height = 2;
  std::vector<char> rgba;
  // Each 0xRRGGBB becomes four bytes R, G, B and an opaque alpha, the RGBA input that RGBA_to_DIB
  // takes.
  for (uint32_t c : colors) rgba.insert(rgba.end(), {char(c >> 16), char(c >> 8), char(c), char(0xFF)});
  const bool runs = compression == U_BI_RLE8 || compression == U_BI_RLE4;
  Fields = compression == U_BI_BITFIELDS;
  std::vector<U_RGBQUAD> entries;
  int used = 0;
  // Bit-field bitmaps are packed here; every other kind goes through libUEMF's converter.
  if (Fields) {
    // 5-6-5 or 8-8-8, the rows packed here.
    const uint32_t masks[3] = {bitCount == 16 ? 0xF800u : 0xFF0000u, bitCount == 16 ? 0x07E0u : 0x00FF00u,
                               bitCount == 16 ? 0x001Fu : 0x0000FFu};
    // The three 32-bit masks fill three 4-byte table entries.
    entries.resize(3);
    std::memcpy(entries.data(), masks, sizeof(masks));
    // The header counts the masks as three colours, so that bitmapinfo_set copies them.
    // WithoutCountedMasks clears that count in the record afterwards.
    used = 3;
    // 4 pixels at 16 bits give 8 bytes a row, and at 32 bits 16 bytes; both are already multiples
    // of 4.
    const size_t row = (size_t(width) * bitCount / 8 + 3) / 4 * 4;
    Bits.assign(row * height, 0);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) {
        const uint32_t c = colors[size_t(y * width + x)], r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
        // 5-6-5 packing: 0xFFFF00 gives 31 << 11 | 63 << 5 | 0 = 0xFFE0. At 32 bits the colour is
        // stored as it stands, which the 8-8-8 masks match.
        const uint32_t v = bitCount == 16 ? (r >> 3) << 11 | (g >> 2) << 5 | b >> 3 : c;
        // Row y from the top is written at row height - 1 - y, so the data is bottom-up.
        std::memcpy(Bits.data() + row * size_t(height - 1 - y) + size_t(x) * bitCount / 8, &v, bitCount / 8);
      }
  } else {
    char* px = nullptr;
    uint32_t cbPx = 0;
    U_RGBQUAD* ct = nullptr;
    int numCt = 0;
    // Run-length bitmaps are first made as indexed rows of 4 or 8 bits; other kinds use their own
    // depth.
    const uint16_t indexDepth = compression == U_BI_RLE4 ? 4 : compression == U_BI_RLE8 ? 8 : bitCount;
    // A BGRA colour table only at indexed depths; rows are inverted to bottom-up. A nonzero return
    // fails the test but still goes on.
    EXPECT_EQ(RGBA_to_DIB(&px, &cbPx, &ct, &numCt, rgba.data(), width, height, width * 4, indexDepth,
                          indexDepth <= 8 ? U_CT_BGRA : U_CT_NO, U_ROW_ORDER_INVERT),
              0);
    Bits = runs ? RunLengths(px, width, height, indexDepth == 4) : std::vector<char>(px, px + cbPx);
    if (indexDepth <= 8) {
      // biClrUsed: 0 for Held, as libUEMF writes it; the number of colours found for Counted; the
      // whole table for Full, 256 at 8 bits.
      used = table == TTable::Counted ? numCt : table == TTable::Full ? 1 << indexDepth : 0;
      // The entries libUEMF copies for the header: those counted, else one a pixel at most.
      const int copied = get_real_color_icount(used, indexDepth, width, height);
      entries.assign(ct, ct + numCt);
      // The table is padded with zero entries up to what libUEMF will copy, so it is never read
      // past its end; for Full at 8 bits, that is 256 entries.
      entries.resize(size_t(std::max(copied, numCt)), U_RGBQUAD{});
    }
    // Both buffers came from RGBA_to_DIB and are not used after this.
    std::free(px);
    std::free(ct);
  }
  // biSizeImage is given only for run-length data, whose size can't be worked out from the
  // dimensions; for other kinds it is 0.
  const U_BITMAPINFOHEADER header =
      bitmapinfoheader_set(width, height, 1, bitCount, compression, runs ? uint32_t(Bits.size()) : 0, 2835,
                           2835, uint32_t(used), 0);
  // Without any entries (16, 24 or 32 bits without fields), no table is passed.
  Info = bitmapinfo_set(header, entries.empty() ? nullptr : entries.data());
}

// The record that libUEMF made of a bitmap of bit fields, its header no longer counting the
// masks as colours.
char* WithoutCountedMasks(char* record, size_t size, const TDepthDib& dib) {
  // Only bit-field bitmaps counted their masks as colours; other records are returned unchanged.
  if (!dib.Fields) return record;
  const char* header = reinterpret_cast<const char*>(&dib.Info->bmiHeader);
  // Finds the copy of the bitmap's header inside the record. If none is found, the record is left
  // as it is.
  char* at = std::search(record, record + size, header, header + sizeof(U_BITMAPINFOHEADER));
  // biClrUsed lies 32 bytes into the header (after size, width, height, planes, bit count,
  // compression, image size and both resolutions). Zeroing it leaves the masks as masks and not as
  // a colour table.
  if (at != record + size) std::memset(at + 32, 0, 4);
  return record;
}

char* Emf(char* record, const TDepthDib& dib) {
  // An EMF record's size in bytes is in its nSize field.
  return WithoutCountedMasks(record, reinterpret_cast<U_EMR*>(record)->nSize, dib);
}
char* Wmf(char* record, const TDepthDib& dib) {
  // A WMF record starts with its size in 16-bit words, so the byte count is twice that.
  uint32_t words = 0;
  std::memcpy(&words, record, 4);
  return WithoutCountedMasks(record, size_t(words) * 2, dib);
}

// U_WMRSETDIBTODEV by hand (libUEMF writes none): colour usage, scan count, start scan, source
// y, x, height, width, destination y, x, then the packed bitmap.
char* WmfSetDibToDev(int16_t x, int16_t y, const TDepthDib& dib) {
  const U_BITMAPINFOHEADER& h = dib.Info->bmiHeader;
  // The header plus the table entries it counts, as read from the header itself.
  const size_t infoBytes = sizeof(h) + 4 * size_t(get_real_color_count(reinterpret_cast<const char*>(&h)));
  std::vector<char> packed(reinterpret_cast<const char*>(dib.Info),
                           reinterpret_cast<const char*>(dib.Info) + infoBytes);
  packed.insert(packed.end(), dib.Bits.begin(), dib.Bits.end());
  // Padded to an even length, so the bitmap fills whole 16-bit parameters.
  packed.resize((packed.size() + 1) / 2 * 2, 0);
  std::vector<uint16_t> params = {U_DIB_RGB_COLORS,
                                  uint16_t(std::abs(h.biHeight)),
                                  0,
                                  0,
                                  0,
                                  uint16_t(std::abs(h.biHeight)),
                                  uint16_t(h.biWidth),
                                  uint16_t(y),
                                  uint16_t(x)};
  const size_t at = params.size();
  params.resize(at + packed.size() / 2);
  // The packed header, table and rows follow the nine parameters as raw words.
  std::memcpy(params.data() + at, packed.data(), packed.size());
  // WmfRecord allocates the record and writes its size and function.
  return WmfRecord(0x0D33, params);
}

// Channels within 8 of each other: 16-bit pixels keep five or six bits of a channel.
bool Near(QRgb a, QRgb b) {
  // A 5-bit channel of 255 keeps 31, which is 248 when shifted back: 7 off, inside the tolerance.
  return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
         std::abs(qBlue(a) - qBlue(b)) <= 8;
}

// 13 depths x 4 records x EMF and WMF: each combination must draw all 8 pixels in their colours at
// (10, 10).
TEST(MetafileBitmaps, EveryDepthInEveryPictureRecord) {
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  const struct {
    const char* what;
    uint16_t bitCount;
    uint32_t compression;
    TTable table;
  } depths[] = {
      {"1 bit", 1, U_BI_RGB, TTable::Held},
      {"4 bits, the table as libUEMF writes it", 4, U_BI_RGB, TTable::Held},
      {"4 bits, colours counted", 4, U_BI_RGB, TTable::Counted},
      {"8 bits, the table as libUEMF writes it", 8, U_BI_RGB, TTable::Held},
      {"8 bits, colours counted", 8, U_BI_RGB, TTable::Counted},
      {"8 bits, the full table", 8, U_BI_RGB, TTable::Full},
      {"16 bits", 16, U_BI_RGB, TTable::Held},
      {"24 bits", 24, U_BI_RGB, TTable::Held},
      {"32 bits", 32, U_BI_RGB, TTable::Held},
      {"16 bits of fields", 16, U_BI_BITFIELDS, TTable::Held},
      {"32 bits of fields", 32, U_BI_BITFIELDS, TTable::Held},
      {"4-bit runs", 4, U_BI_RLE4, TTable::Counted},
      {"8-bit runs, the table as libUEMF writes it", 8, U_BI_RLE8, TTable::Held},
  };
  // Each record draws the bitmap at (10, 10), stretched to 10 pixels a pixel or one for one.
  const struct {
    const char* what;
    int scale;
    std::function<char*(const TDepthDib&)> emf, wmf;
  } records[] = {
      {"stretched bits", 10,
       [](const TDepthDib& d) {
         return Emf(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(10, 10), Pt(40, 20), Pt(0, 0), Pt(4, 2),
                                           U_DIB_RGB_COLORS, U_SRCCOPY, d.Info, uint32_t(d.Bits.size()),
                                           const_cast<char*>(d.Bits.data())),
                    d);
       },
       [](const TDepthDib& d) {
         return Wmf(U_WMRSTRETCHDIB_set(Pt16(10, 10), Pt16(40, 20), Pt16(0, 0), Pt16(4, 2), U_DIB_RGB_COLORS,
                                        U_SRCCOPY, d.Info, uint32_t(d.Bits.size()), d.Bits.data()),
                    d);
       }},
      {"stretch blit", 10,
       [identity](const TDepthDib& d) {
         return Emf(U_EMRSTRETCHBLT_set(U_RCL_DEF, Pt(10, 10), Pt(40, 20), Pt(0, 0), Pt(4, 2), identity,
                                        Rgb(0, 0, 0), U_DIB_RGB_COLORS, U_SRCCOPY, d.Info,
                                        uint32_t(d.Bits.size()), const_cast<char*>(d.Bits.data())),
                    d);
       },
       [](const TDepthDib& d) {
         return Wmf(U_WMRDIBSTRETCHBLT_set(Pt16(10, 10), Pt16(40, 20), Pt16(0, 0), Pt16(4, 2), U_SRCCOPY,
                                           d.Info, uint32_t(d.Bits.size()), d.Bits.data()),
                    d);
       }},
      {"bit blit", 1,
       [identity](const TDepthDib& d) {
         return Emf(U_EMRBITBLT_set(U_RCL_DEF, Pt(10, 10), Pt(4, 2), Pt(0, 0), identity, Rgb(0, 0, 0),
                                    U_DIB_RGB_COLORS, U_SRCCOPY, d.Info, uint32_t(d.Bits.size()),
                                    const_cast<char*>(d.Bits.data())),
                    d);
       },
       [](const TDepthDib& d) {
         return Wmf(U_WMRDIBBITBLT_set(Pt16(10, 10), Pt16(4, 2), Pt16(0, 0), U_SRCCOPY, d.Info,
                                       uint32_t(d.Bits.size()), d.Bits.data()),
                    d);
       }},
      {"bits set to the device", 1,
       [](const TDepthDib& d) {
         return Emf(
             U_EMRSETDIBITSTODEVICE_set(U_RCL_DEF, Pt(10, 10), Pt(0, 0), Pt(4, 2), U_DIB_RGB_COLORS, 0, 2,
                                        d.Info, uint32_t(d.Bits.size()), const_cast<char*>(d.Bits.data())),
             d);
       },
       [](const TDepthDib& d) { return Wmf(WmfSetDibToDev(10, 10, d), d); }},
  };
  for (const auto& depth : depths) {
    // One bit a pixel has only a two-colour table, so it gets kTwo.
    const std::vector<uint32_t>& colors = depth.bitCount == 1 ? kTwo : kEight;
    // Built once for each depth and shared by all of its records, which copy from it.
    const TDepthDib dib(depth.bitCount, depth.compression, depth.table, colors);
    for (const auto& record : records) {
      for (bool wmf : {false, true}) {
        std::vector<uint8_t> bytes;
        if (wmf) {
          // 60 x 40 units at 96 per inch is one unit per pixel, the same size as the EMF.
          TWmfWriter w(60, 40, 96);
          w.Add(record.wmf(dib));
          bytes = w.Finish();
        } else {
          TEmfWriter w(60, 40);
          w.Add(record.emf(dib));
          bytes = w.Finish();
        }
        const QImage image = Render(bytes);
        ASSERT_FALSE(image.isNull()) << depth.what << ", " << record.what;
        for (int y = 0; y < 2; ++y)
          for (int x = 0; x < 4; ++x) {
            // Samples the middle of each cell: with scale 10 the offset is 5, and with scale 1 it
            // is 0.
            const int at = record.scale / 2;
            // For x 3, y 1 at scale 10: (10 + 30 + 5, 10 + 10 + 5) = (45, 25).
            const QRgb seen = At(image, 10 + x * record.scale + at, 10 + y * record.scale + at);
            // colors runs row by row from the top, so index y * 4 + x.
            const QRgb wanted = colors[size_t(y * 4 + x)];
            EXPECT_TRUE(Near(seen, wanted))
                << depth.what << ", " << record.what << (wmf ? " (WMF)" : " (EMF)") << " at " << x << "," << y
                << ": " << std::hex << seen << " for " << wanted;
          }
      }
    }
  }
}

// ---------------------------------------------------------------- WMF

TEST(WmfPlayer, PlaceableBoxMapsOntoThePicture) {
  // 4 by 1 inches at 1440 units per inch: 384 x 96 pixels.
  TWmfWriter w(5760, 1440, 1440);
  // A red brush and no pen, so the rectangle is a solid fill with no outline.
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  w.Select(w.Pen(U_PS_NULL, 0, Rgb(0, 0, 0)));
  // At 96 pixels per inch: 1440 to 2880 units give x from 96 to 192, and 360 to 1080 give y from
  // 24 to 72.
  w.Add(U_WMRRECTANGLE_set(Rc16(1440, 360, 2880, 1080)));  // inches 1 to 2 across, 1/4 to 3/4 down
  const std::vector<uint8_t> bytes = w.Finish();
  TRVMetafilePlayer player;
  ASSERT_TRUE(player.LoadFromBytes(bytes));
  // A WMF, not an enhanced metafile.
  EXPECT_FALSE(player.Enhanced);
  // 5760 units / 1440 per inch = 4 inches, x 96 = 384; and 1440 units give 96.
  EXPECT_EQ(player.Width, 384);
  EXPECT_EQ(player.Height, 96);
  const QImage image = Render(bytes);
  // Both samples are inside the 96-192 by 24-72 rectangle.
  EXPECT_EQ(At(image, 100, 30), kRed);
  EXPECT_EQ(At(image, 190, 66), kRed);
  // Just left of x 96 and just right of x 192, so both must be background.
  EXPECT_EQ(At(image, 94, 48), kWhite);
  EXPECT_EQ(At(image, 194, 48), kWhite);
  // Just above y 24 and just below y 72.
  EXPECT_EQ(At(image, 140, 22), kWhite);
  EXPECT_EQ(At(image, 140, 74), kWhite);
}

// Each case draws over a 100 x 100 picture in which a red brush (index 0) and a null pen (index 1)
// are already selected, and then checks the listed pixels.
TEST(WmfPlayer, RecordsDrawWhereTheyShould) {
  const struct {
    const char* what;
    std::function<void(TWmfWriter&)> draw;
    std::vector<std::pair<QPoint, QRgb>> expect;
  } cases[] = {
      {"the file's window over the box",
       [](TWmfWriter& w) {
         // A window 10 units wide over a box of 100 pixels, so one unit is 10 pixels.
         w.Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)));
         w.Add(U_WMRSETWINDOWEXT_set(Pt16(10, 10)));
         // 0 to 5 units give 0 to 50 pixels: (20, 20) is inside, while (70, 20) and (20, 70) are
         // not.
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 5, 5)));
       },
       {{{20, 20}, kRed}, {{70, 20}, kWhite}, {{20, 70}, kWhite}}},
      {"a new object takes the lowest free index",
       [](TWmfWriter& w) {
         const uint32_t green =
             w.Brush(U_BS_SOLID, Rgb(0, 255, 0));  // index 2, after the red brush and the pen
         w.Delete(0);                              // the red brush
         w.Brush(U_BS_SOLID, Rgb(0, 0, 255));      // takes index 0
         // Index 0 is selected with a raw record, because the blue brush's index is not kept.
         w.Add(U_WMRSELECTOBJECT_set(0));
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 50, 50)));
         w.Add(U_WMRSELECTOBJECT_set(uint16_t(green)));
         w.Add(U_WMRRECTANGLE_set(Rc16(50, 50, 100, 100)));
       },
       {{{25, 25}, kBlue}, {{75, 75}, kGreen}}},
      {"poly-polygon",
       [](TWmfWriter& w) {
         // Two triangles, each with its right angle at the upper right: (35, 15) lies in the first
         // and (85, 65) in the second. (15, 35) is below the first one's diagonal, and (50, 50)
         // lies between the two.
         const U_POINT16 p[] = {Pt16(10, 10), Pt16(40, 10), Pt16(40, 40),
                                Pt16(60, 60), Pt16(90, 60), Pt16(90, 90)};
         const uint16_t counts[] = {3, 3};
         w.Add(U_WMRPOLYPOLYGON_set(2, counts, p));
       },
       {{{35, 15}, kRed}, {{85, 65}, kRed}, {{15, 35}, kWhite}, {{50, 50}, kWhite}}},
      {"intersected clip",
       [](TWmfWriter& w) {
         // Only (20, 20) to (40, 40) of the picture-sized rectangle is drawn.
         w.Add(U_WMRINTERSECTCLIPRECT_set(Rc16(20, 20, 40, 40)));
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 100, 100)));
       },
       {{{30, 30}, kRed}, {{10, 10}, kWhite}, {{50, 50}, kWhite}}},
      {"a region object as the clip",
       [](TWmfWriter& w) {
         // Two scans: (10, 10)-(30, 20) and (20, 20)-(60, 40); the region takes index 2.
         w.Add(WmfRecord(0x06FF,
                         {0, 6, 0, 0, 0, 2, 2, 10, 10, 60, 40, 2, 10, 20, 10, 30, 2, 2, 20, 40, 20, 60, 2}));
         // Selects the region object at index 2 as the clip, so that the picture-sized rectangle
         // shows only inside the two scans.
         w.Add(WmfRecord(0x012C, {2}));
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 100, 100)));
       },
       {{{15, 15}, kRed}, {{50, 30}, kRed}, {{35, 15}, kWhite}, {{15, 30}, kWhite}, {{70, 70}, kWhite}}},
      {"saved and restored",
       [](TWmfWriter& w) {
         w.Add(U_WMRSAVEDC_set());
         w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
         // -1 restores the most recent save, which brings the red brush back for the rectangle.
         w.Add(U_WMRRESTOREDC_set(-1));
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 100, 100)));
       },
       {{{50, 50}, kRed}}},
      {"a framed region: two wide at the sides, three high at the top and bottom",
       [](TWmfWriter& w) {
         // Two scans: (10, 10)-(30, 20) and (20, 20)-(60, 40); the region takes index 2.
         w.Add(WmfRecord(0x06FF,
                         {0, 6, 0, 0, 0, 2, 2, 10, 10, 60, 40, 2, 10, 20, 10, 30, 2, 2, 20, 40, 20, 60, 2}));
         // The brush takes index 3 (libUEMF's own table knows nothing of the region).
         w.Brush(U_BS_SOLID, Rgb(0, 0, 0));
         // Region 2 framed with brush 3. The black pixels at x 10 and 11 and white at 12 show a
         // width of 2; at y 21 to 23 on the step of the region, the height is 3.
         w.Add(U_WMRFRAMEREGION_set(2, 3, 3, 2));
       },
       {{{10, 15}, kBlack},
        {{11, 15}, kBlack},
        {{12, 15}, kWhite},
        {{58, 30}, kBlack},
        {{57, 30}, kWhite},
        {{50, 37}, kBlack},
        {{50, 36}, kWhite},
        {{25, 21}, kWhite},
        {{35, 21}, kBlack},
        {{35, 22}, kBlack},
        {{35, 23}, kWhite}}},
      {"flood fills: up to a border, then over a surface",
       [](TWmfWriter& w) {
         // A red square of 0 to 50, drawn with the red brush selected beforehand.
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 50, 50)));
         w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
         // Blue fills outward from (75, 75) until it meets red, so it reaches the corner (99, 0)
         // but not the square.
         w.Add(U_WMRFLOODFILL_set(U_FLOODFILLBORDER, Rgb(255, 0, 0), Pt16(75, 75)));
         w.Select(w.Brush(U_BS_SOLID, Rgb(0, 255, 0)));
         // A surface fill replaces the red found at (25, 25) with green, up to the square's corner
         // (0, 0).
         w.Add(U_WMREXTFLOODFILL_set(U_FLOODFILLSURFACE, Rgb(255, 0, 0), Pt16(25, 25)));
       },
       {{{75, 75}, kBlue}, {{99, 0}, kBlue}, {{25, 25}, kGreen}, {{0, 0}, kGreen}}},
      {"a flood fill of seven words: the colour, y, x",
       [](TWmfWriter& w) {
         w.Add(U_WMRRECTANGLE_set(Rc16(0, 0, 50, 50)));
         w.Select(w.Brush(U_BS_SOLID, Rgb(0, 0, 255)));
         // The blue fill from (75, 75) must stop at the red square, which stays red.
         w.Add(WmfRecord(0x0419, {0x00FF, 0, 75, 75}));
       },
       {{{75, 75}, kBlue}, {{25, 25}, kRed}}},
      {"stretched bitmap",
       [](TWmfWriter& w) {
         TDib d(2, 2, kQuarters);
         // The 2 x 2 source over the whole 100 x 100 picture: each quarter is 50 x 50.
         w.Add(U_WMRSTRETCHDIB_set(Pt16(0, 0), Pt16(100, 100), Pt16(0, 0), Pt16(2, 2), U_DIB_RGB_COLORS,
                                   U_SRCCOPY, d.Info, uint32_t(d.Bits.size()), d.Bits.data()));
       },
       {{{25, 25}, kRed}, {{75, 25}, kGreen}, {{25, 75}, kBlue}, {{75, 75}, kWhite}}},
  };
  for (const auto& c : cases) {
    // 100 x 100 units at 96 per inch: a unit is a pixel.
    TWmfWriter w(100, 100, 96);
    // Brush first and then pen, so they take indexes 0 and 1, which the lowest-free-index case
    // relies on.
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
    w.Select(w.Pen(U_PS_NULL, 0, Rgb(0, 0, 0)));
    c.draw(w);
    const QImage image = Render(w.Finish());
    // 100 x 100 units at 96 per inch should make exactly 100 x 100 pixels; otherwise the pixel
    // checks would mean nothing.
    ASSERT_EQ(image.size(), QSize(100, 100)) << c.what;
    for (const auto& [p, color] : c.expect)
      EXPECT_EQ(At(image, p.x(), p.y()), color) << c.what << " at " << p.x() << "," << p.y();
  }
}

}  // namespace
}  // namespace rv::metatest
