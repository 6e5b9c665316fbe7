// Metafiles written by libUEMF's writer functions, for the tests and the fuzz seeds.
#include "rastova/io/metafile/tests/MetafileWriter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace rv::metatest {

namespace {

// libUEMF writes its files by name: a name of this process's own in the temporary folder.
std::string TempName(const char* ext) {
  // The process id keeps names apart between processes, and the counter keeps them apart within
  // one process. The post-increment starts at 0, so a process with id 4242 first gets
  // "zephor-metafile-4242-0.emf" and then "-1.emf".
  static std::atomic<int> counter{0};
  const auto dir = std::filesystem::temp_directory_path();
  return (dir / ("zephor-metafile-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ext))
      .string();
}

// Sizes the buffer from the file's size on disk; if that lookup fails, the buffer is empty and
// nothing is read. Resizing to gcount trims a short read, so the result holds only the bytes
// actually read. The file is removed whatever happened, and a missing file yields an empty vector.
std::vector<uint8_t> ReadAndRemove(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  std::vector<uint8_t> bytes(error ? 0 : size_t(size));
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  bytes.resize(size_t(in.gcount()));
  in.close();
  std::remove(path.c_str());
  return bytes;
}

// Turns libUEMF's status results (nonzero, or a null record) into an exception tagged with the
// name of the failing call, so a bad sample stops the test at the step that went wrong.
void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("libUEMF: ") + what);
}

}  // namespace

// ---------------------------------------------------------------- EMF

TEmfWriter::TEmfWriter(int32_t width, int32_t height) : path_(TempName(".emf")) {
  // The two 1 << 16 arguments size the in-memory buffer libUEMF keeps while records are appended;
  // track_ holds that buffer until Finish or the destructor frees it.
  Check(emf_start(path_.c_str(), 1 << 16, 1 << 16, &track_) == 0, "emf_start");
  // Pen, Brush, Font and PatternBrush take their object indices from this handle table; Select and
  // Delete refer back to those indices.
  Check(emf_htable_create(128, 128, &handles_) == 0, "emf_htable_create");
  // 96 pixels per inch: 1000 pixels are 264.58 mm, the frame in hundredths of a millimetre.
  const U_RECTL bounds{0, 0, width - 1, height - 1};
  // The frame is in hundredths of a millimetre and uses integer division. A width of 80 gives 80 *
  // 2540 / 96 = 203200 / 96 = 2116, with the fraction dropped.
  const U_RECTL frame{0, 0, width * 2540 / 96, height * 2540 / 96};
  const U_SIZEL device{1000, 1000}, millimetres{265, 265};
  // The header must be the first record, so it is appended here before any caller's records.
  Add(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, device, millimetres, 0));
}

// track_ is non-null only when Finish was not reached, because Finish nulls it. An abandoned
// writer therefore frees its buffer and removes its file here, while a finished one leaves removal
// to ReadAndRemove.
TEmfWriter::~TEmfWriter() {
  if (track_) {
    emf_free(&track_);
    std::remove(path_.c_str());
  }
  // The handle table is released whether or not Finish ran.
  if (handles_) emf_htable_free(&handles_);
}

// Every record passes through here. A null record means a libUEMF setter failed and causes a
// throw. With U_REC_FREE, libUEMF takes over the record once it is appended. Returning *this lets
// calls chain, as in Select(...).Select(...).
TEmfWriter& TEmfWriter::Add(char* record) {
  Check(record != nullptr, "record");
  Check(emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), track_, U_REC_FREE) == 0, "emf_append");
  return *this;
}

// The width goes in as the x of a point with y 0. The returned index names the new pen for Select
// and Delete.
uint32_t TEmfWriter::Pen(uint32_t style, int32_t width, U_COLORREF color) {
  uint32_t index = 0;
  Add(createpen_set(&index, handles_, logpen_set(style, U_POINT{width, 0}, color)));
  return index;
}

// The hatch travels as a signed 32-bit field of the logical brush; it only matters for hatched
// styles such as U_BS_HATCHED.
uint32_t TEmfWriter::Brush(uint32_t style, U_COLORREF color, uint32_t hatch) {
  uint32_t index = 0;
  Add(createbrushindirect_set(&index, handles_, logbrush_set(style, color, int32_t(hatch))));
  return index;
}

// The face name is converted to UTF-16LE and freed as soon as logfont_set returns. The escapement
// is passed twice, as the escapement and as the orientation. The font is never italic, underlined
// or struck out.
uint32_t TEmfWriter::Font(int32_t height, const char* face, int32_t escapement, int32_t weight) {
  size_t length = 0;
  uint16_t* name = U_Utf8ToUtf16le(face, 0, &length);
  const U_LOGFONT lf = logfont_set(height, 0, escapement, escapement, weight, U_FW_NOITALIC, U_FW_NOUNDERLINE,
                                   U_FW_NOSTRIKEOUT, U_ANSI_CHARSET, U_OUT_DEFAULT_PRECIS,
                                   U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY, U_DEFAULT_PITCH, name);
  std::free(name);
  uint32_t index = 0;
  // The logical font goes in alone, with no extended part (the null pointer).
  Add(extcreatefontindirectw_set(&index, handles_, reinterpret_cast<const char*>(&lf), nullptr));
  return index;
}

// colors is row-major with the top row first, width * height entries, as TDib reads it. dib stays
// alive until the record is appended, because the setter is handed its Info and Bits.
uint32_t TEmfWriter::PatternBrush(int32_t width, int32_t height, const std::vector<uint32_t>& colors) {
  TDib dib(width, height, colors);
  uint32_t index = 0;
  Add(createdibpatternbrushpt_set(&index, handles_, U_DIB_RGB_COLORS, dib.Info, uint32_t(dib.Bits.size()),
                                  dib.Bits.data()));
  return index;
}

// index can be any value from Pen, Brush, Font or PatternBrush, or a stock object such as
// U_NULL_PEN, which TextPage and ClipFiles select directly.
TEmfWriter& TEmfWriter::Select(uint32_t index) { return Add(selectobject_set(index, handles_)); }

// deleteobject_set takes a pointer to the index, so it gets a local copy and the caller's value
// stays as it was passed.
TEmfWriter& TEmfWriter::Delete(uint32_t index) {
  uint32_t i = index;
  return Add(deleteobject_set(&i, handles_));
}

// Finish must come last and only once. It appends the end-of-file record, then emf_finish writes
// the buffer out. track_ is nulled after freeing so the destructor neither frees it again nor
// removes the path before ReadAndRemove reads it.
std::vector<uint8_t> TEmfWriter::Finish() {
  Add(U_EMREOF_set(0, nullptr, track_));
  Check(emf_finish(track_, handles_) == 0, "emf_finish");
  emf_free(&track_);
  track_ = nullptr;
  return ReadAndRemove(path_);
}

// ---------------------------------------------------------------- WMF

TWmfWriter::TWmfWriter(int32_t width, int32_t height, uint32_t unitsPerInch) : path_(TempName(".wmf")) {
  // Mirrors the EMF writer: a working buffer under track_ and a handle table under handles_.
  Check(wmf_start(path_.c_str(), 1 << 16, 1 << 16, &track_) == 0, "wmf_start");
  Check(wmf_htable_create(128, 128, &handles_) == 0, "wmf_htable_create");
  // The placeable header's box from the size in inches.
  U_PAIRF* size = U_PAIRF_set(float(width) / float(unitsPerInch), float(height) / float(unitsPerInch));
  // The size is in inches. At 96 units per inch, an 80 x 60 picture is 0.8333 x 0.625 inches. The
  // pair is freed as soon as the header holds the values.
  char* header = U_WMRHEADER_set(size, unitsPerInch);
  std::free(size);
  // The header goes through wmf_header_append rather than Add. The same Check also catches a null
  // header.
  Check(header && wmf_header_append(reinterpret_cast<U_METARECORD*>(header), track_, U_REC_FREE) == 0,
        "header");
}

// As in the EMF destructor: only an unfinished writer still owns a buffer and a file to remove.
TWmfWriter::~TWmfWriter() {
  if (track_) {
    wmf_free(&track_);
    std::remove(path_.c_str());
  }
  if (handles_) wmf_htable_free(&handles_);
}

// Same contract as the EMF Add: a null record throws, and libUEMF frees appended records.
TWmfWriter& TWmfWriter::Add(char* record) {
  Check(record != nullptr, "record");
  Check(wmf_append(reinterpret_cast<U_METARECORD*>(record), track_, U_REC_FREE) == 0, "wmf_append");
  return *this;
}

// WMF pens carry a 16-bit style and width, unlike the EMF pen's point-shaped width.
uint32_t TWmfWriter::Pen(uint16_t style, uint16_t width, U_COLORREF color) {
  uint32_t index = 0;
  Add(wcreatepenindirect_set(&index, handles_, U_PEN_set(style, width, color)));
  return index;
}

uint32_t TWmfWriter::Brush(uint16_t style, U_COLORREF color, uint16_t hatch) {
  uint32_t index = 0;
  Add(wcreatebrushindirect_set(&index, handles_, U_WLOGBRUSH_set(style, color, hatch)));
  return index;
}

// The index comes from the WMF handle table filled by Pen and Brush.
TWmfWriter& TWmfWriter::Select(uint32_t index) { return Add(wselectobject_set(index, handles_)); }

// As in the EMF Delete, the pointer-taking setter gets a copy of the index.
TWmfWriter& TWmfWriter::Delete(uint32_t index) {
  uint32_t i = index;
  return Add(wdeleteobject_set(&i, handles_));
}

// Same order as the EMF Finish, except that wmf_finish needs no handle table.
std::vector<uint8_t> TWmfWriter::Finish() {
  Add(U_WMREOF_set());
  Check(wmf_finish(track_) == 0, "wmf_finish");
  wmf_free(&track_);
  track_ = nullptr;
  return ReadAndRemove(path_);
}

// ---------------------------------------------------------------- bitmaps and text

TDib::TDib(int32_t width, int32_t height, const std::vector<uint32_t>& colors, uint16_t bitCount) {
  // With a bit count of 1, the two-entry table maps bit 0 to black and bit 1 to white, and any
  // nonzero colour sets the bit. Other depths copy each colour's low bytes straight into the
  // pixel.
  const bool mono = bitCount == 1;
  U_RGBQUAD table[2] = {rgbquad_set(0, 0, 0, 0), rgbquad_set(255, 255, 255, 0)};
  const U_BITMAPINFOHEADER header =
      bitmapinfoheader_set(width, height, 1, bitCount, U_BI_RGB, 0, 2835, 2835, mono ? 2 : 0, 0);
  Info = bitmapinfo_set(header, mono ? table : nullptr);
  // Each row is padded to a multiple of 4 bytes. Width 2 at 1 bit gives (2 + 31) / 32 * 4 = 4
  // bytes; width 2 at 32 bits gives (64 + 31) / 32 * 4 = 8 bytes.
  const size_t row = (size_t(width) * bitCount + 31) / 32 * 4;
  Bits.assign(row * size_t(height), 0);
  for (int32_t y = 0; y < height; ++y) {
    // DIB rows are stored bottom-up, so colour row 0 (the top) lands in the last stored row.
    char* d = Bits.data() + row * size_t(height - 1 - y);  // bottom-up
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = colors[size_t(y) * size_t(width) + size_t(x)];
      if (mono) {
        // Bits fill each byte from the most significant end: x = 0 sets 0x80, x = 1 sets 0x40, and
        // x = 8 starts the next byte.
        if (c) d[x / 8] = char(d[x / 8] | (0x80 >> (x % 8)));
        continue;
      }
      const size_t at = size_t(x) * bitCount / 8;
      // The bytes go out low first, so at 24 bits 0xFF0000 becomes 00 00 FF, which puts the red
      // channel last, where BI_RGB pixels keep it.
      for (size_t i = 0; i < size_t(bitCount / 8); ++i) d[at + i] = char((c >> (8 * i)) & 0xFF);
    }
  }
}

// Info is allocated by bitmapinfo_set and released with free. Bits is a vector and frees itself.
TDib::~TDib() { std::free(Info); }

namespace {

// The fixed head is copied out with memcpy instead of cast in place. The record is reallocated so
// the mask's BITMAPINFO and bits follow the old end. Mask offsets are measured from the record
// start: with nSize 200, 48 info bytes and 8 bit bytes, offBmiMask is 200, offBitsMask 248 and
// nSize 256. The head is written back into the new block, since realloc may move it.
template <class Record>
char* AppendMask(char* record, const TDib& mask) {
  Record head;
  std::memcpy(&head, record, sizeof(head));
  const uint32_t size = head.emr.nSize, info = mask.InfoBytes(), bits = uint32_t(mask.Bits.size());
  record = static_cast<char*>(std::realloc(record, size + info + bits));
  std::memcpy(record + size, mask.Info, info);
  std::memcpy(record + size + info, mask.Bits.data(), bits);
  head.emr.nSize = size + info + bits;
  head.iUsageMask = U_DIB_RGB_COLORS;
  head.offBmiMask = size;
  head.cbBmiMask = info;
  head.offBitsMask = size + info;
  head.cbBitsMask = bits;
  std::memcpy(record, &head, sizeof(head));
  return record;
}

}  // namespace

// The first 4 bytes hold the record type. U_EMR_MASKBLT takes the mask-blit layout, and any other
// type is treated as a parallelogram blit.
char* WithMask(char* record, const TDib& mask) {
  uint32_t type = 0;
  std::memcpy(&type, record, 4);
  return type == U_EMR_MASKBLT ? AppendMask<U_EMRMASKBLT>(record, mask)
                               : AppendMask<U_EMRPLGBLT>(record, mask);
}

// Every character gets the same advance, so the array has one entry per UTF-16 unit. When advance
// is 0, the advance offset is cleared after the record is built. That offset sits right after the
// fixed record, plus one rectangle unless U_ETO_NO_RECT is set.
char* TextW(int32_t x, int32_t y, const std::string& text, uint32_t options, const U_RECTL& rect,
            int32_t advance) {
  size_t length = 0;
  uint16_t* units = U_Utf8ToUtf16le(text.c_str(), 0, &length);
  std::vector<uint32_t> dx(length, uint32_t(advance));
  char* emrtext = emrtext_set(U_POINTL{x, y}, uint32_t(length), 2, units, options, rect, dx.data());
  std::free(units);
  char* record =
      U_EMREXTTEXTOUTW_set(U_RCL_DEF, U_GM_COMPATIBLE, 1, 1, reinterpret_cast<PU_EMRTEXT>(emrtext));
  std::free(emrtext);
  if (record && advance == 0) {
    // No advances of the record's own: the offset of the advances becomes 0.
    const size_t at = sizeof(U_EMREXTTEXTOUTW) + ((options & U_ETO_NO_RECT) ? 0 : sizeof(U_RECTL));
    std::memset(record + at, 0, 4);
  }
  return record;
}

// Two passes. The first sizes the record and fixes where each string starts; the second fills in
// the layouts and copies the characters. One narrow "Poly" with a rectangle gives 40 + 40 = 80,
// the string at 80 padded to 4 bytes, so 84 in all (88 when wide).
char* PolyText(const std::vector<TPolyText>& texts, bool wide) {
  // The fixed part, each text's layout (24 bytes, 16 more with a rectangle), then the strings.
  uint32_t size = 40;
  for (const TPolyText& t : texts) size += (t.Options & U_ETO_NO_RECT) ? 24 : 40;
  std::vector<uint32_t> stringAt;
  for (const TPolyText& t : texts) {
    stringAt.push_back(size);
    // Each string is rounded up to a 4-byte multiple so the next one starts aligned.
    size += uint32_t(t.Text.size() * (wide ? 2 : 1) + 3) / 4 * 4;
  }
  // calloc zeroes the bounds at 8..23, the padding and each wide character's high byte, none of
  // which are written below.
  auto* record = static_cast<char*>(std::calloc(1, size));
  auto put = [&](uint32_t at, uint32_t v) { std::memcpy(record + at, &v, 4); };
  const float scale = 1;
  // The fixed part is the type, the size, the graphics mode at 24, the two float scales at 28 and
  // 32, and the entry count at 36.
  put(0, wide ? U_EMR_POLYTEXTOUTW : U_EMR_POLYTEXTOUTA);
  put(4, size);
  put(24, U_GM_COMPATIBLE);
  std::memcpy(record + 28, &scale, 4);
  std::memcpy(record + 32, &scale, 4);
  put(36, uint32_t(texts.size()));
  uint32_t at = 40;
  for (size_t i = 0; i < texts.size(); ++i) {
    const TPolyText& t = texts[i];
    put(at, uint32_t(t.At.x));
    put(at + 4, uint32_t(t.At.y));
    put(at + 8, uint32_t(t.Text.size()));
    put(at + 12, stringAt[i]);
    put(at + 16, t.Options);
    at += 20;
    if (!(t.Options & U_ETO_NO_RECT)) {
      std::memcpy(record + at, &t.Rect, 16);
      at += 16;
    }
    // An advance offset of 0 tells readers the entry has no advances.
    put(at, 0);  // no advances
    at += 4;
    // Only one byte is written per character; in wide records the high byte stays zero from
    // calloc.
    for (size_t k = 0; k < t.Text.size(); ++k) record[stringAt[i] + (wide ? 2 : 1) * k] = t.Text[k];
  }
  return record;
}

// ---------------------------------------------------------------- samples

char* EmfPlusComment(const std::vector<uint16_t>& types) {
  // The "EMF+" signature is followed by one 12-byte entry per type: the type with zero flags above
  // it, a size of 12 and a data size of 0.
  std::string data = "EMF+";
  for (uint16_t type : types) {
    const uint32_t record[3] = {type, 12, 0};
    data.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  return U_EMRCOMMENT_set(uint32_t(data.size()), data.data());
}

// The size counts 16-bit words, including the 3 header words, split low word first. Two parameters
// give a size of 5.
char* WmfRecord(uint16_t function, const std::vector<uint16_t>& params) {
  const size_t words = 3 + params.size();
  auto* record = static_cast<uint16_t*>(std::malloc(words * 2));
  record[0] = uint16_t(words);
  record[1] = uint16_t(words >> 16);
  record[2] = function;
  for (size_t i = 0; i < params.size(); ++i) record[3 + i] = params[i];
  return reinterpret_cast<char*>(record);
}

namespace {

// U_EMRPOLYDRAW16 by hand: libUEMF's own writer of it writes past the record it allocates.
char* PolyDraw16(const U_POINT16* points, const uint8_t* types, uint32_t count) {
  // The size is 28 header bytes, 4 bytes per point, and the type bytes padded to 4. For 5 points
  // that is 28 + 20 + 8 = 56.
  const uint32_t size = 28 + 4 * count + (count + 3) / 4 * 4;
  auto* record = static_cast<char*>(std::calloc(1, size));
  const uint32_t head[] = {U_EMR_POLYDRAW16, size, 0, 0, uint32_t(-1), uint32_t(-1), count};
  std::memcpy(record, head, sizeof(head));
  std::memcpy(record + 28, points, 4 * size_t(count));
  std::memcpy(record + 28 + 4 * count, types, count);
  return record;
}

// A 2 x 2 picture in row-major order: red and green on top, blue and white below.
const std::vector<uint32_t> kQuarterColours = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};

}  // namespace

// Objects are made and selected before the shapes that use them. The same TDib feeds both bitmap
// records, and the region buffer is freed once its record holds it.
std::vector<uint8_t> SampleEmf() {
  TEmfWriter w(80, 60);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  w.Select(w.Pen(U_PS_SOLID, 3, Rgb(0, 0, 255)));
  w.Add(U_EMRRECTANGLE_set(Rc(5, 5, 30, 30)));
  const U_POINTL line[] = {Pt(0, 0), Pt(40, 50), Pt(70, 10)};
  w.Add(U_EMRPOLYLINE_set(U_RCL_DEF, 3, line));
  const U_POINT16 poly[] = {Pt16(10, 50), Pt16(50, 10), Pt16(60, 50), Pt16(1, 2)};
  const uint32_t counts[] = {3, 1};
  // The counts {3, 1} split the four points into a triangle and a one-point polygon.
  w.Add(U_EMRPOLYPOLYGON16_set(U_RCL_DEF, 2, counts, 4, poly));
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRELLIPSE_set(Rc(40, 20, 70, 50)));
  w.Add(U_EMRENDPATH_set());
  w.Add(U_EMRSTROKEANDFILLPATH_set(U_RCL_DEF));
  U_RECTL rects[] = {Rc(0, 0, 60, 40), Rc(10, 45, 70, 55)};
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(2, Rc(0, 0, 70, 55)), rects);
  w.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn));
  std::free(rgn);
  w.Select(w.Font(-12, "Arial"));
  w.Add(TextW(5, 40, "Text", U_ETO_OPAQUE, Rc(5, 40, 40, 55), 7));
  TDib dib(2, 2, kQuarterColours);
  w.Add(U_EMRSTRETCHDIBITS_set(U_RCL_DEF, Pt(50, 5), Pt(20, 20), Pt(0, 0), Pt(2, 2), U_DIB_RGB_COLORS,
                               U_SRCCOPY, dib.Info, uint32_t(dib.Bits.size()), dib.Bits.data()));
  w.Add(U_EMRSETDIBITSTODEVICE_set(U_RCL_DEF, Pt(60, 40), Pt(0, 0), Pt(2, 2), U_DIB_RGB_COLORS, 0, 2,
                                   dib.Info, uint32_t(dib.Bits.size()), dib.Bits.data()));
  w.Select(w.PatternBrush(2, 2, kQuarterColours));
  w.Add(U_EMRRECTANGLE_set(Rc(0, 40, 20, 60)));
  return w.Finish();
}

// Mapping-mode and transform changes are bracketed by SaveDC and RestoreDC(-1). A window extent of
// 1000 x 800 mapped onto an 80 x 60 viewport shrinks the drawing.
std::vector<uint8_t> SampleEmfMapped() {
  TEmfWriter w(80, 60);
  w.Add(U_EMRSAVEDC_set());
  w.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  w.Add(U_EMRSETWINDOWORGEX_set(Pt(-100, -100)));
  w.Add(U_EMRSETWINDOWEXTEX_set(sizel_set(1000, 800)));
  w.Add(U_EMRSETVIEWPORTEXTEX_set(sizel_set(80, 60)));
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(0.9f, 0.2f, -0.2f, 0.9f, 10, 5)));
  w.Select(w.Brush(U_BS_HATCHED, Rgb(0, 0, 128), U_HS_DIAGCROSS));
  w.Add(U_EMRSETBKMODE_set(U_OPAQUE));
  w.Add(U_EMRSETBKCOLOR_set(Rgb(255, 255, 0)));
  w.Add(U_EMRPIE_set(Rc(0, 0, 400, 300), Pt(400, 150), Pt(200, 0)));
  w.Add(U_EMRCHORD_set(Rc(300, 100, 700, 500), Pt(700, 300), Pt(300, 300)));
  w.Add(U_EMRSETARCDIRECTION_set(U_AD_CLOCKWISE));
  w.Add(U_EMRARC_set(Rc(100, 100, 800, 600), Pt(800, 350), Pt(450, 100)));
  w.Add(U_EMRMOVETOEX_set(Pt(50, 700)));
  w.Add(U_EMRARCTO_set(Rc(50, 500, 350, 700), Pt(350, 600), Pt(50, 600)));
  w.Add(U_EMRANGLEARC_set(Pt(600, 600), 100, 30, 240));
  w.Add(U_EMRROUNDRECT_set(Rc(500, 50, 900, 250), sizel_set(80, 60)));
  const U_POINT16 draw[] = {Pt16(10, 10), Pt16(200, 10), Pt16(250, 60), Pt16(300, 120), Pt16(200, 200)};
  const uint8_t types[] = {U_PT_MOVETO, U_PT_LINETO, U_PT_BEZIERTO, U_PT_BEZIERTO,
                           U_PT_BEZIERTO | U_PT_CLOSEFIGURE};
  w.Add(PolyDraw16(draw, types, 5));
  // U_MWT_IDENTITY resets the world transform, so the Xf argument passed with it is ignored by the
  // mode.
  w.Add(U_EMRMODIFYWORLDTRANSFORM_set(Xf(1, 0, 0, 1, 0, 0), U_MWT_IDENTITY));
  w.Add(U_EMRSETROP2_set(U_R2_XORPEN));
  w.Select(w.Pen(U_PS_DASHDOT, 0, Rgb(255, 0, 255)));
  const U_POINT16 zig[] = {Pt16(0, 0), Pt16(500, 700), Pt16(900, 0)};
  w.Add(U_EMRPOLYLINETO16_set(U_RCL_DEF, 3, zig));
  w.Add(U_EMRSETPIXELV_set(Pt(300, 300), Rgb(0, 200, 0)));
  w.Add(U_EMRRESTOREDC_set(-1));
  w.Add(U_EMRSETMAPMODE_set(U_MM_LOMETRIC));
  // After the restore, LOMETRIC puts positive y upward, so shapes below the origin use negative y.
  w.Add(U_EMRINTERSECTCLIPRECT_set(Rc(0, 0, 150, -150)));
  U_RECTL rects[] = {Rc(0, 0, 100, -50), Rc(50, -50, 150, -100)};
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(2, Rc(0, 0, 150, -100)), rects);
  w.Add(U_EMRFILLRGN_set(U_RCL_DEF, U_BLACK_BRUSH, rgn));
  w.Add(U_EMRINVERTRGN_set(rgn));
  std::free(rgn);
  return w.Finish();
}

std::vector<uint8_t> SampleEmfBlends() {
  TEmfWriter w(80, 60);
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  TDib colours(2, 2, kQuarterColours);
  // A 2 x 1, 32-bit bitmap. 0x80800000 is stored low byte first as 00 00 80 80: half red with half
  // alpha, next to a fully transparent pixel.
  TDib alpha(2, 1, {0x80800000, 0x00000000}, 32);
  // A 1-bit mask with set bits on the diagonal, because nonzero entries set bits.
  TDib mask(2, 2, {1, 0, 0, 1}, 1);
  w.Add(U_EMRALPHABLEND_set(U_RCL_DEF, Pt(0, 0), Pt(20, 10), Pt(0, 0), Pt(2, 1), identity, Rgb(0, 0, 0),
                            U_DIB_RGB_COLORS, U_BLEND{0, 0, 200, U_AC_SRC_ALPHA}, alpha.Info,
                            uint32_t(alpha.Bits.size()), alpha.Bits.data()));
  w.Add(U_EMRTRANSPARENTBLT_set(U_RCL_DEF, Pt(20, 0), Pt(20, 20), Pt(0, 0), Pt(2, 2), identity, Rgb(0, 0, 0),
                                U_DIB_RGB_COLORS, 0x00FF00, colours.Info, uint32_t(colours.Bits.size()),
                                colours.Bits.data()));
  // The blit records are built without a mask (null info, 0 bytes), and WithMask then appends one.
  w.Add(WithMask(U_EMRMASKBLT_set(U_RCL_DEF, Pt(40, 0), Pt(2, 2), Pt(0, 0), identity, Rgb(0, 0, 0),
                                  U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, 0xAACC0020, colours.Info,
                                  uint32_t(colours.Bits.size()), colours.Bits.data(), nullptr, 0, nullptr),
                 mask));
  U_POINTL corners[] = {Pt(60, 0), Pt(60, 20), Pt(40, 0)};
  w.Add(WithMask(U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(0, 0), Pt(2, 2), identity, Rgb(0, 0, 0),
                                 U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, colours.Info,
                                 uint32_t(colours.Bits.size()), colours.Bits.data(), nullptr, 0, nullptr),
                 mask));
  U_TRIVERTEX vertices[] = {{0, 20, 0xFF00, 0, 0, 0}, {40, 40, 0, 0, 0xFF00, 0}, {0, 60, 0, 0xFF00, 0, 0}};
  const uint32_t rect[] = {0, 1};
  // The rectangle uses vertices 0 and 1; the triangle below uses all three.
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, 1, U_GRADIENT_FILL_RECT_H, vertices, rect));
  const uint32_t triangle[] = {0, 1, 2};
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 3, 1, U_GRADIENT_FILL_TRIANGLE, vertices, triangle));
  U_RECTL rects[] = {Rc(40, 25, 60, 40), Rc(50, 40, 70, 55)};
  PU_RGNDATA rgn = rgndata_set(rgndataheader_set(2, Rc(40, 25, 70, 55)), rects);
  w.Add(U_EMRFRAMERGN_set(U_RCL_DEF, U_BLACK_BRUSH, sizel_set(2, 3), rgn));
  std::free(rgn);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  w.Add(U_EMREXTFLOODFILL_set(Pt(45, 30), Rgb(0, 0, 0), U_FLOODFILLBORDER));
  w.Add(U_EMREXTFLOODFILL_set(Pt(79, 59), Rgb(255, 255, 255), U_FLOODFILLSURFACE));
  w.Select(w.Font(-12, "Arial"));
  // The second entry keeps TPolyText's default options and rectangle.
  w.Add(PolyText({{Pt(2, 44), "Poly", U_ETO_OPAQUE, Rc(2, 44, 30, 56)}, {Pt(30, 44), "Text"}}));
  w.Add(U_EMRBEGINPATH_set());
  w.Add(TextW(2, 30, "Path"));
  w.Add(U_EMRENDPATH_set());
  w.Add(U_EMRSTROKEANDFILLPATH_set(U_RCL_DEF));
  return w.Finish();
}

std::vector<uint8_t> SampleWmf() {
  // At 96 units per inch, 80 x 60 units become a header box of 0.8333 x 0.625 inches.
  TWmfWriter w(80, 60, 96);
  w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0)));
  w.Select(w.Pen(U_PS_SOLID, 2, Rgb(0, 0, 255)));
  w.Add(U_WMRRECTANGLE_set(Rc16(5, 5, 30, 30)));
  const U_POINT16 p[] = {Pt16(10, 50), Pt16(50, 10), Pt16(60, 50)};
  w.Add(U_WMRPOLYGON_set(3, p));
  w.Add(U_WMRTEXTOUT_set(Pt16(5, 40), const_cast<char*>("Text")));
  TDib dib(2, 2, kQuarterColours);
  w.Add(U_WMRSTRETCHDIB_set(Pt16(50, 5), Pt16(20, 20), Pt16(0, 0), Pt16(2, 2), U_DIB_RGB_COLORS, U_SRCCOPY,
                            dib.Info, uint32_t(dib.Bits.size()), dib.Bits.data()));
  return w.Finish();
}

std::vector<uint8_t> SampleWmfRegions() {
  // A window extent of 80 x 60 on a 160 x 120 box doubles each unit.
  TWmfWriter w(160, 120, 96);
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC));
  w.Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)));
  w.Add(U_WMRSETWINDOWEXT_set(Pt16(80, 60)));
  const uint32_t brush = w.Brush(U_BS_HATCHED, Rgb(0, 128, 0), U_HS_CROSS);
  // A region of two scans: (10, 10)-(30, 20) and (20, 20)-(60, 40).
  w.Add(WmfRecord(0x06FF, {0, 6,  0,  0,  0,  2, 2, 10, 10, 60, 40,  //
                           2, 10, 20, 10, 30, 2,                     //
                           2, 20, 40, 20, 60, 2}));
  // The brush index is narrowed to 16 bits for the WMF parameter.
  w.Add(WmfRecord(0x0228, {1, uint16_t(brush)}));  // fill the region (index 1) with the brush
  w.Add(WmfRecord(0x012C, {1}));                   // the region as the clip
  w.Add(U_WMRSETTEXTCOLOR_set(Rgb(0, 0, 200)));
  const int16_t dx[] = {9, 9, 9, 9};
  w.Add(U_WMREXTTEXTOUT_set(Pt16(5, 15), 4, U_ETO_OPAQUE, "Wmf!", const_cast<int16_t*>(dx),
                            Rc16(0, 10, 40, 30)));
  w.Add(U_WMRPATBLT_set(Pt16(0, 0), Pt16(80, 60), U_DSTINVERT));
  w.Add(WmfRecord(0x012C, {0xFFFF}));  // no region: the clip goes
  TDib dib(2, 2, kQuarterColours);
  w.Add(U_WMRDIBBITBLT_set(Pt16(70, 50), Pt16(2, 2), Pt16(0, 0), U_SRCINVERT, dib.Info,
                           uint32_t(dib.Bits.size()), dib.Bits.data()));
  // SaveDC and RestoreDC(-1) keep the XOR-style raster operation to the ellipse alone.
  w.Add(U_WMRSAVEDC_set());
  w.Add(U_WMRSETROP2_set(U_R2_NOT));
  w.Add(U_WMRELLIPSE_set(Rc16(40, 0, 80, 30)));
  w.Add(U_WMRRESTOREDC_set(-1));
  w.Add(U_WMRCHORD_set(Pt16(0, 60), Pt16(40, 60), Rc16(0, 30, 40, 60)));
  w.Add(U_WMRFRAMEREGION_set(1, uint16_t(brush), 2, 3));
  w.Add(U_WMRFLOODFILL_set(U_FLOODFILLBORDER, Rgb(0, 0, 0), Pt16(15, 15)));
  w.Add(U_WMREXTFLOODFILL_set(U_FLOODFILLSURFACE, Rgb(255, 255, 255), Pt16(79, 1)));
  return w.Finish();
}

// ---------------------------------------------------------------- files of much work

namespace {

// `count` gradient rectangles over the whole picture, across or (`vertical`) down.
std::vector<uint8_t> Gradients(int32_t width, int32_t height, int count, bool vertical) {
  TEmfWriter w(width, height);
  U_TRIVERTEX vertices[] = {{0, 0, 0xFF00, 0, 0, 0}, {width, height, 0, 0, 0xFF00, 0}};
  std::vector<uint32_t> objects;
  // Every object references vertices 0 and 1, so all count rectangles cover the whole picture and
  // only the amount of work grows.
  for (int i = 0; i < count; ++i) objects.insert(objects.end(), {0, 1});
  w.Add(U_EMRGRADIENTFILL_set(U_RCL_DEF, 2, uint32_t(count),
                              vertical ? U_GRADIENT_FILL_RECT_V : U_GRADIENT_FILL_RECT_H, vertices,
                              objects.data()));
  return w.Finish();
}

// `count` ellipses of the picture's size, a hatched brush over an opaque background and a pen
// `penWidth` wide.
std::vector<uint8_t> Ellipses(int32_t side, int count, int32_t penWidth) {
  TEmfWriter w(side, side);
  w.Select(w.Pen(U_PS_SOLID, penWidth, Rgb(0, 0, 255)));
  w.Select(w.Brush(U_BS_HATCHED, Rgb(255, 0, 0), U_HS_DIAGCROSS));
  // Offsets of i % 7 and i % 5 keep consecutive ellipses from being identical records.
  for (int i = 0; i < count; ++i) w.Add(U_EMRELLIPSE_set(Rc(i % 7, i % 5, side - 1, side - 1)));
  return w.Finish();
}

}  // namespace

// Every entry points at one shared string and one shared advance array, so the record stays small
// while its drawn text is entries times length characters. The layout is 40 fixed bytes, 24 per
// entry, 2 bytes per character and then 4 per advance. 150 entries of 40 characters put the string
// at 3640, the advances at 3720, and give a size of 3880 when padding is 0.
std::vector<uint8_t> SharedPolyText(int32_t side, int entries, int length, int32_t pixels, int32_t advance,
                                    int32_t step, uint32_t padding, bool wrap, bool advances) {
  TEmfWriter w(side, side);
  w.Select(w.Font(-pixels, "Arial"));
  w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  const uint32_t stringAt = 40 + 24 * uint32_t(entries), dxAt = stringAt + 2 * uint32_t(length);
  // The padding after the advances, within the record: only what a record holds buys its share.
  const uint32_t size = (dxAt + 4 * uint32_t(length) + padding + 3) / 4 * 4;
  auto* record = static_cast<char*>(std::calloc(1, size));
  auto put = [&](uint32_t at, uint32_t v) { std::memcpy(record + at, &v, 4); };
  const float scale = 1;
  put(0, U_EMR_POLYTEXTOUTW);
  put(4, size);
  put(24, U_GM_COMPATIBLE);
  std::memcpy(record + 28, &scale, 4);
  std::memcpy(record + 32, &scale, 4);
  put(36, uint32_t(entries));
  for (int i = 0; i < entries; ++i) {
    const uint32_t at = 40 + 24 * uint32_t(i);
    put(at, 0);
    // With wrap, y cycles through side - pixels values, at least one. With side 2000 and pixels
    // 2000, every entry sits at y = 0. Without wrap, 149 * 13 = 1937.
    put(at + 4, uint32_t(wrap ? i * step % std::max(1, side - pixels) : i * step));
    put(at + 8, uint32_t(length));
    put(at + 12, stringAt);
    put(at + 16, U_ETO_NO_RECT);
    put(at + 20, advances ? dxAt : 0);
  }
  for (int k = 0; k < length; ++k) {
    // The letters A to Z repeat along the string.
    const uint16_t c = uint16_t('A' + k % 26);
    std::memcpy(record + stringAt + 2 * k, &c, 2);
    put(dxAt + 4 * uint32_t(k), uint32_t(advance));
  }
  // The calloc'd record goes to Add like any libUEMF record.
  w.Add(record);
  return w.Finish();
}

std::vector<uint8_t> OverlaidMarks(int32_t side, int marks, int32_t pixels) {
  TEmfWriter w(side, side);
  w.Select(w.Font(-pixels, "Arial"));
  w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  std::string text = "a";
  // Each pass appends the same two UTF-8 bytes after the single "a".
  for (int i = 0; i < marks; ++i) text += "\xCC\xB8";
  w.Add(TextW(100, 100, text));
  return w.Finish();
}

namespace {

// `count` transfers of a 2 x 2 bitmap through its mask over `side` x `side` pixels of the
// picture: parallelogram blits and mask blits by turns.
std::vector<uint8_t> MaskBlits(int32_t side, int count) {
  TEmfWriter w(side, side);
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  TDib colours(2, 2, kQuarterColours);
  TDib mask(2, 2, {1, 0, 0, 1}, 1);
  for (int i = 0; i < count; ++i) {
    char* record = nullptr;
    // Odd passes make mask blits and even passes parallelogram blits, so a count of 1 makes only a
    // parallelogram blit.
    if (i % 2) {
      record = U_EMRMASKBLT_set(U_RCL_DEF, Pt(0, 0), Pt(side, side), Pt(0, 0), identity, Rgb(0, 0, 0),
                                U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, 0xAACC0020, colours.Info,
                                uint32_t(colours.Bits.size()), colours.Bits.data(), nullptr, 0, nullptr);
    } else {
      // The corners (0,0), (side,0) and (0,side) stretch the 2 x 2 source over side x side pixels.
      U_POINTL corners[] = {Pt(0, 0), Pt(side, 0), Pt(0, side)};
      record = U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(0, 0), Pt(2, 2), identity, Rgb(0, 0, 0),
                               U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, colours.Info,
                               uint32_t(colours.Bits.size()), colours.Bits.data(), nullptr, 0, nullptr);
    }
    w.Add(WithMask(record, mask));
  }
  return w.Finish();
}

}  // namespace

std::vector<TWorkFile> WorkFiles() {
  // Every file is written and read back through the temporary folder when this vector is built, so
  // each call writes all ten files.
  return {
      {"400 gradient rectangles over 1000 x 1000", 1000, 1000, true, false,
       Gradients(1000, 1000, 400, false)},
      {"400 gradient rectangles over 2000 x 2000", 2000, 2000, true, false,
       Gradients(2000, 2000, 400, false)},
      {"400 picture-sized hatched ellipses, 50-pixel pen", 1000, 1000, true, false, Ellipses(1000, 400, 50)},
      {"150 poly-text entries sharing 1000 characters of 2000-pixel glyphs", 2000, 2000, true, true,
       SharedPolyText(2000, 150, 1000, 2000, 16, 13)},
      {"120 mask and parallelogram blits over 1000 x 1000", 1000, 1000, true, false, MaskBlits(1000, 120)},
      {"a vertical gradient over a printer page", 8000, 5656, false, false, Gradients(8000, 5656, 1, true)},
      {"a gradient rectangle over 2000 x 2000", 2000, 2000, false, false, Gradients(2000, 2000, 1, false)},
      {"2 picture-sized hatched ellipses, 50-pixel pen", 2000, 2000, false, false, Ellipses(2000, 2, 50)},
      {"150 poly-text entries sharing 40 characters of 20-pixel glyphs", 2000, 2000, false, true,
       SharedPolyText(2000, 150, 40, 20, 12, 13)},
      {"a parallelogram blit over 2000 x 2000", 2000, 2000, false, false, MaskBlits(2000, 1)},
  };
}

std::vector<uint8_t> TextPage(int texts, int cells) {
  constexpr int32_t kWidth = 1240, kHeight = 1754;
  TEmfWriter w(kWidth, kHeight);
  // The background, and a table of filled, ruled cells.
  w.Select(w.Brush(U_BS_SOLID, Rgb(250, 250, 235))).Select(U_NULL_PEN);
  w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kWidth, kHeight)));
  const uint32_t shade = w.Brush(U_BS_SOLID, Rgb(200, 220, 255));
  w.Select(shade).Select(w.Pen(U_PS_SOLID, 1, Rgb(0, 0, 0)));
  for (int i = 0; i < cells; ++i) {
    // Ten cells per row, with rows wrapping after 20. Cell 23 lands at x = 400, y = 1250, and
    // cells from 200 on redraw earlier places.
    const int32_t x = 100 + (i % 10) * 100, y = 1200 + (i / 10) % 20 * 25;
    w.Add(U_EMRRECTANGLE_set(Rc(x, y, x + 100, y + 25)));
  }
  // Lines of words, each word a record with its advances, as word processors write them.
  w.Select(w.Font(-12, "Arial"));
  w.Add(U_EMRSETBKMODE_set(U_TRANSPARENT));
  w.Add(U_EMRSETTEXTCOLOR_set(Rgb(0, 0, 0)));
  const char* words[] = {"metafile", "page", "of", "ordinary", "text", "drawn", "whole", "with", "records"};
  for (int i = 0; i < texts; ++i) {
    const int32_t line = i / 25, x = 60 + (i % 25) * 45, y = 20 + line % 120 * 14;
    // The nine words cycle by i % 9, each with a fixed advance of 5 per character.
    w.Add(TextW(x, y, words[i % 9], U_ETO_NONE, U_RCL_DEF, 5));
  }
  return w.Finish();
}

std::vector<uint8_t> EmptyEmf(int32_t width, int32_t height) {
  // The result holds just the header and the end-of-file record.
  TEmfWriter w(width, height);
  return w.Finish();
}

// Needs at least two vertices, since the step divides by vertices - 1. x spreads from 0 to width -
// 1 while y alternates between the top and bottom edges. Four vertices over 8000 give x = 0, 2666,
// 5332 and 7999.
std::vector<U_POINT16> Zigzag(int vertices, int width, int height) {
  std::vector<U_POINT16> points;
  for (int i = 0; i < vertices; ++i)
    points.push_back(Pt16(int16_t(i * (width - 1) / (vertices - 1)), int16_t(i % 2 ? height - 1 : 0)));
  return points;
}

// The bound is the union of all rectangles; an empty list gives a zero bound and a count of 0. The
// copy hands rgndata_set a non-const array.
char* ClipRegion(const std::vector<U_RECTL>& rects, uint32_t mode) {
  std::vector<U_RECTL> copy = rects;
  U_RECTL bound = copy.empty() ? Rc(0, 0, 0, 0) : copy.front();
  for (const U_RECTL& r : copy) {
    bound.left = std::min(bound.left, r.left), bound.top = std::min(bound.top, r.top);
    bound.right = std::max(bound.right, r.right), bound.bottom = std::max(bound.bottom, r.bottom);
  }
  PU_RGNDATA data = rgndata_set(rgndataheader_set(U_NUM_RECTL(copy.size()), bound), copy.data());
  char* record = U_EMREXTSELECTCLIPRGN_set(mode, data);
  std::free(data);
  return record;
}

// One-pixel-wide rectangles, 2 pixels apart, with tops stepping by drop and wrapping within height
// - tall. With drop 8, tall 4000 and height 8000, tops run 0 to 3992 without wrapping.
std::vector<U_RECTL> Staggered(int count, int tall, int drop, int height) {
  std::vector<U_RECTL> rects;
  for (int i = 0; i < count; ++i) {
    const int top = (i * drop) % (height - tall);
    rects.push_back(Rc(2 * i, top, 2 * i + 1, top + tall));
  }
  return rects;
}

// The bound runs from the origin to the largest x and y, with left and top fixed at 0. The polygon
// is closed into a path and then made the clip with mode.
void AddClipPath(TEmfWriter& w, const std::vector<U_POINT16>& points, uint32_t mode) {
  U_RECTL bound = Rc(0, 0, 0, 0);
  for (const U_POINT16& p : points)
    bound.right = std::max<int32_t>(bound.right, p.x), bound.bottom = std::max<int32_t>(bound.bottom, p.y);
  w.Add(U_EMRBEGINPATH_set());
  w.Add(U_EMRPOLYGON16_set(bound, uint32_t(points.size()), points.data()));
  w.Add(U_EMRENDPATH_set()).Add(U_EMRSELECTCLIPPATH_set(mode));
}

std::vector<TWorkFile> ClipFiles() {
  constexpr int kSide = 8000;
  // Each file fills the whole page after its clip is set, so the clip alone decides what gets
  // painted.
  auto filled = [](const std::function<void(TEmfWriter&)>& clip) {
    TEmfWriter w(kSide, kSide);
    w.Select(w.Brush(U_BS_SOLID, Rgb(255, 0, 0))).Select(U_NULL_PEN);
    clip(w);
    w.Add(U_EMRRECTANGLE_set(Rc(0, 0, kSide, kSide)));
    return w.Finish();
  };
  std::vector<TWorkFile> files;
  for (int vertices : {40, 60, 100})
    files.push_back({vertices == 40   ? "a clip path of a 40-vertex zigzag"
                     : vertices == 60 ? "a clip path of a 60-vertex zigzag"
                                      : "a clip path of a 100-vertex zigzag",
                     kSide, kSide, vertices == 100, false,
                     filled([&](TEmfWriter& w) { AddClipPath(w, Zigzag(vertices, kSide, kSide)); })});
  files.push_back({"a clip region of 500 staggered tall rectangles", kSide, kSide, true, false,
                   filled([](TEmfWriter& w) { w.Add(ClipRegion(Staggered(500, 4000, 8, kSide))); })});
  files.push_back(
      {"a clip region saved a thousand times", kSide, kSide, true, false, filled([](TEmfWriter& w) {
         // A four-vertex zigzag clip. The thousand saves below are never restored, and the offsets
         // alternate -1 and +1, so the clip ends where it began.
         AddClipPath(w, Zigzag(4, kSide, kSide));
         for (int i = 0; i < 1000; ++i)
           w.Add(U_EMRSAVEDC_set()).Add(U_EMROFFSETCLIPRGN_set(Pt(i % 2 ? 1 : -1, 0)));
       })});
  return files;
}

}  // namespace rv::metatest
