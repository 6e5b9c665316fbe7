#pragma once
// Metafiles for the tests and the fuzz seeds, written by libUEMF's writer functions: records
// made by its U_EMR*_set / U_WMR*_set functions (and the object helpers that number the
// objects) appended in order, the file finished as libUEMF finishes it.
#include <uemf.h>
#include <uwmf.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rv::metatest {

// An EMF of a recording device at 96 pixels per inch whose bounds are (0, 0) to
// (width - 1, height - 1): at its own size a device pixel is a pixel of the picture.
class TEmfWriter {
 public:
  TEmfWriter(int32_t width, int32_t height);
  ~TEmfWriter();
  TEmfWriter(const TEmfWriter&) = delete;
  TEmfWriter& operator=(const TEmfWriter&) = delete;

  // Appends a record made by a libUEMF function (which allocated it; it is freed here).
  TEmfWriter& Add(char* record);
  // Objects: created in the next free index, which is returned; selected; deleted.
  uint32_t Pen(uint32_t style, int32_t width, U_COLORREF color);
  uint32_t Brush(uint32_t style, U_COLORREF color, uint32_t hatch = 0);
  uint32_t Font(int32_t height, const char* face, int32_t escapement = 0, int32_t weight = U_FW_NORMAL);
  // A pattern brush of a 24-bit bitmap of `width` x `height` pixels in `colors` (row by row from
  // the top, 0xRRGGBB).
  uint32_t PatternBrush(int32_t width, int32_t height, const std::vector<uint32_t>& colors);
  TEmfWriter& Select(uint32_t index);
  TEmfWriter& Delete(uint32_t index);
  // Appends the end-of-file record and returns the file's bytes.
  std::vector<uint8_t> Finish();

  EMFHANDLES* Handles() { return handles_; }

 private:
  std::string path_;
  EMFTRACK* track_ = nullptr;
  EMFHANDLES* handles_ = nullptr;
};

// A WMF with a placeable header whose box is (0, 0) to (width, height) logical units at
// `unitsPerInch`.
class TWmfWriter {
 public:
  TWmfWriter(int32_t width, int32_t height, uint32_t unitsPerInch);
  ~TWmfWriter();
  TWmfWriter(const TWmfWriter&) = delete;
  TWmfWriter& operator=(const TWmfWriter&) = delete;

  TWmfWriter& Add(char* record);
  uint32_t Pen(uint16_t style, uint16_t width, U_COLORREF color);
  uint32_t Brush(uint16_t style, U_COLORREF color, uint16_t hatch = 0);
  TWmfWriter& Select(uint32_t index);
  TWmfWriter& Delete(uint32_t index);
  std::vector<uint8_t> Finish();

 private:
  std::string path_;
  WMFTRACK* track_ = nullptr;
  WMFHANDLES* handles_ = nullptr;
};

// A bottom-up bitmap header and its rows for `colors` (row by row from the top), as the DIB
// arguments of libUEMF's functions take them: 24 bits of 0xRRGGBB, 32 bits of 0xAARRGGBB, or 1
// bit (a colour that is not 0 sets the bit; the table black, white).
struct TDib {
  TDib(int32_t width, int32_t height, const std::vector<uint32_t>& colors, uint16_t bitCount = 24);
  ~TDib();
  TDib(const TDib&) = delete;
  TDib& operator=(const TDib&) = delete;
  U_BITMAPINFO* Info = nullptr;
  std::vector<char> Bits;
  // The bytes of Info: the header and the colour table.
  uint32_t InfoBytes() const { return uint32_t(sizeof(U_BITMAPINFOHEADER) + 4 * Info->bmiHeader.biClrUsed); }
};

// A U_EMRMASKBLT or U_EMRPLGBLT record made by libUEMF's writer without a mask, with `mask`
// appended: libUEMF's writers lay a mask's header over the source's rows.
char* WithMask(char* record, const TDib& mask);

// Points and rectangles for libUEMF's functions.
inline U_POINTL Pt(int32_t x, int32_t y) { return U_POINTL{x, y}; }
inline U_RECTL Rc(int32_t l, int32_t t, int32_t r, int32_t b) { return U_RECTL{l, t, r, b}; }
inline U_POINT16 Pt16(int16_t x, int16_t y) { return U_POINT16{x, y}; }
inline U_RECT16 Rc16(int16_t l, int16_t t, int16_t r, int16_t b) { return U_RECT16{l, t, r, b}; }
inline U_COLORREF Rgb(uint8_t r, uint8_t g, uint8_t b) { return colorref3_set(r, g, b); }
inline U_XFORM Xf(float m11, float m12, float m21, float m22, float dx, float dy) {
  return xform_set(m11, m12, m21, m22, dx, dy);
}

// Files of most record kinds, for the tests of damaged input and the fuzz seeds: figures, a
// path, a clip region, text, bitmaps stretched and set to the device, a pattern brush (SampleEmf); mapping
// modes, world transforms, arcs, point-typed figures, hatches, raster operations, saved states
// and regions (SampleEmfMapped); blended, keyed, masked and turned bitmaps, gradients, a framed
// region, a flood fill, several texts in one record and text in a path (SampleEmfBlends); figures,
// text and a bitmap (SampleWmf); window mapping, a region object as the clip, region fills and a
// framed region, text with advances, transfers, flood fills (SampleWmfRegions).
std::vector<uint8_t> SampleEmf();
std::vector<uint8_t> SampleEmfMapped();
std::vector<uint8_t> SampleEmfBlends();
std::vector<uint8_t> SampleWmf();
std::vector<uint8_t> SampleWmfRegions();

// An EMF comment of EMF+ records of the types, each of 12 bytes (type, flags, size, data size).
char* EmfPlusComment(const std::vector<uint16_t>& types);

// A WMF record of `function` and 16-bit parameters, allocated as libUEMF's records are.
char* WmfRecord(uint16_t function, const std::vector<uint16_t>& params);

// One text of a U_EMRPOLYTEXTOUTW record: ASCII at a point, with its options and (unless
// U_ETO_NO_RECT) rectangle.
struct TPolyText {
  U_POINTL At;
  std::string Text;
  uint32_t Options = U_ETO_NO_RECT;
  U_RECTL Rect{0, 0, 0, 0};
};
// U_EMRPOLYTEXTOUTW (or, not `wide`, U_EMRPOLYTEXTOUTA) by hand, since libUEMF has no writer of
// them: the texts, without advances.
char* PolyText(const std::vector<TPolyText>& texts, bool wide = true);

// A text record of libUEMF (U_EMREXTTEXTOUTW) for `text` (ASCII) at (x, y), with no
// advances of its own unless `advance` is given (each character that many units).
char* TextW(int32_t x, int32_t y, const std::string& text, uint32_t options = U_ETO_NONE,
            const U_RECTL& rect = U_RCL_DEF, int32_t advance = 0);

// Small files whose drawing asks for much work, each of the kind named, and whose picture is
// Width x Height: gradient rectangles over the picture, picture-sized ellipses with a hatched
// brush and a wide pen, poly-text entries sharing one string of huge glyphs, mask and
// parallelogram blits of a small bitmap over the picture, a single gradient over a page; and
// (Heavy false) ordinary files of the same kinds. The sizes are those of the pictures.
struct TWorkFile {
  const char* What;
  int32_t Width, Height;
  bool Heavy;  // more work than its picture's budget allows
  bool Text;   // drawn only with fonts, which need a running application
  std::vector<uint8_t> Bytes;
};
std::vector<TWorkFile> WorkFiles();
// A `side` x `side` EMF of one U_EMRPOLYTEXTOUTW of `entries` texts, one under the other `step`
// apart, that all share one string of `length` characters and its advances of `advance` each,
// in a font `pixels` high (without `advances`: none of their own, so that each text is laid out
// whole); with `padding` bytes more in the record itself (which buy its share of glyphs); with `wrap`, the texts start again at the top where the next would
// reach below the picture.
std::vector<uint8_t> SharedPolyText(int32_t side, int entries, int length, int32_t pixels, int32_t advance,
                                    int32_t step, uint32_t padding = 0, bool wrap = false,
                                    bool advances = true);
// A `side` x `side` EMF of one U_EMREXTTEXTOUTW without advances: "a" and `marks` combining long
// solidus overlays (U+0338), each drawn over the last, in a font `pixels` high, at (100, 100).
std::vector<uint8_t> OverlaidMarks(int32_t side, int marks, int32_t pixels);
// A page of 1240 x 1754 (A4 at 150 pixels per inch) of `texts` text records in lines of words,
// with a filled and ruled table of `cells` cells over a coloured background.
std::vector<uint8_t> TextPage(int texts, int cells);
// An EMF of the size without a record that draws.
std::vector<uint8_t> EmptyEmf(int32_t width, int32_t height);

// Clips: a polygon of `vertices` points zigzagging between the top and the bottom of a picture
// of width x height; a clip region record of the rectangles; `count` rectangles one pixel wide
// and `tall` high, two pixels apart, each `drop` lower than the last (wrapping within `height`),
// whose union cuts every row into many pieces and the rows into many bands.
std::vector<U_POINT16> Zigzag(int vertices, int width, int height);
char* ClipRegion(const std::vector<U_RECTL>& rects, uint32_t mode = U_RGN_COPY);
std::vector<U_RECTL> Staggered(int count, int tall, int drop, int height);
// Appends BEGINPATH, the polygon, ENDPATH and SELECTCLIPPATH (with `mode`).
void AddClipPath(TEmfWriter& w, const std::vector<U_POINT16>& points, uint32_t mode = U_RGN_COPY);
// Small files of large clips over a picture of 8000 x 8000, each then filled: clip paths of
// zigzags of 40, 60 and 100 vertices, a region of 500 staggered tall rectangles, and a clip path
// whose region holds 16,000 rectangles saved a thousand times, moved after each save. Heavy: more
// than the budget allows (or than the painter takes) at the budget of that picture.
std::vector<TWorkFile> ClipFiles();

}  // namespace rv::metatest
