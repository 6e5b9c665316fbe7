#pragma once
// Inside the TIFF codec: the IFD reader context with its tag access, the decoded tags of a page
// (TTIFFVars) that the strip and tile loops hand to the sample decoding, the writer's entry list,
// and the two metadata calls that the tag readers and writers of EXIF, GPS, IPTC, XMP,
// annotations and ICC profiles fill. Not for use outside the codecs.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/core/RVProgressRec.h"

namespace rv {

class TRVBitmap;
class TRVMask;
class TStream;

namespace codecs {
class TPageRows;
}  // namespace codecs

namespace tiff {

// Tag types.
enum : uint16_t { ttByte = 1, ttAscii = 2, ttShort = 3, ttLong = 4, ttRational = 5, ttUndefined = 7 };

struct TIFDEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  uint32_t value = 0;  // the value field as a 32-bit number in host order
};

// One IFD being read: its entries in host order, the stream and the base of its offsets.
struct TTIFFIFD {
  bool littleEndian = true;
  TStream* stream = nullptr;
  std::vector<TIFDEntry> entries;
  int64_t base = 0;
  // Whether the stream held every entry the IFD counts (those it does not hold are left out).
  bool entriesWhole = true;

  const TIFDEntry* Find(uint16_t tag) const;
  bool Has(uint16_t tag) const { return Find(tag) != nullptr; }
  // The immediate value by type (BYTE, SHORT, else the whole field).
  int64_t Integer(uint16_t tag, int64_t fallback) const;
  // Item i of a BYTE, SHORT or LONG tag.
  int64_t Item(uint16_t tag, uint32_t index, int64_t fallback) const;
  // Every item of a BYTE, SHORT or LONG tag; empty when absent or when the items do not lie in
  // the stream.
  std::vector<uint32_t> Array(uint16_t tag) const;
  double Rational(uint16_t tag, double fallback) const;
  double RationalItem(uint16_t tag, uint32_t index, double fallback) const;
  // ASCII text cut before its first NUL.
  std::string Ascii(uint16_t tag) const;
  std::u16string Wide(uint16_t tag) const;
  // The raw bytes of the tag's value (empty when they do not lie in the stream).
  std::vector<uint8_t> Raw(uint16_t tag) const;
  // The absolute stream position of the tag's out-of-line data.
  int64_t DataPosition(const TIFDEntry& e) const { return base + e.value; }
  // Reads `size` bytes at the absolute position; false when they do not lie in the stream.
  bool ReadAt(int64_t position, void* dest, int64_t size) const;
  // Whether the stream holds the IFD whole: every entry it counts, and the values of each that
  // stand outside it.
  bool HeldWhole() const;
};

// Walks the IFD chain from `firstOffset` and loads the IFD at `wantedIndex` into `ifd` (its
// stream, byte order and base already set). `count` receives the number of IFDs in the chain.
// The walk ends at an offset 0, an offset outside the stream or one already visited; `damaged`
// (when given) is set when it ended at an offset or an IFD that the stream does not hold.
bool LoadTIFFIFD(int32_t wantedIndex, uint32_t firstOffset, TTIFFIFD& ifd, int32_t& count,
                 bool* damaged = nullptr);

// Byte-swapping helpers of the file's order.
uint16_t Get16(const uint8_t* p, bool littleEndian);
uint32_t Get32(const uint8_t* p, bool littleEndian);

// The decoded tags of one page.
struct TTIFFVars {
  int32_t Width = 0, Height = 0;
  int32_t SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0, TileWidth = -1, TileLength = -1;
  uint16_t Photometric = 2, PlanarConfiguration = 1, Orientation = 1, Compression = 1;
  std::vector<uint32_t> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;
  std::vector<uint16_t> TransferFunction;
  int32_t ResolutionUnit = 2;
  double XResolution = 0, YResolution = 0;
  int32_t Predictor = 1;
  int32_t SampleFormat = 1;  // 1 unsigned, 2 signed integers, 3 floating point
  std::vector<uint8_t> JPEGTables;
  int32_t T4Options = 0, T6Options = 0, FillOrder = 1;
  double XPosition = 0, YPosition = 0;
  std::string DocumentName, ImageDescription, PageName;
  int32_t PageNumber = 0, PageCount = 0;
  std::string Software;
  int32_t InkSet = 1, NumberOfInks = 4;
  int32_t DotRange[8] = {};
  std::string Artist;
  int32_t YCbCrSubsampleH = 2, YCbCrSubsampleV = 2;
  int32_t JPEGProc = 0, JPEGIFOffset = 0, JPEGIFByteCount = 0, JPEGRestartInterval = 0;
  int32_t JPEGLosslessPredictors[7] = {}, JPEGPointTransforms[7] = {}, JPEGQTables[7] = {},
          JPEGDCTables[7] = {}, JPEGACTables[7] = {};
  TTIFFLZWDecompressProc LZWDecompress = nullptr;
  bool LittleEndian = true;
  TIOParamsVals* Params = nullptr;
  TRVMask* AlphaMask = nullptr;
  bool NoAlpha = true;
  int32_t ExtraSample = 0;
  int32_t ExtraSampleCount = 0;
  int32_t ExtraSamples[10] = {};

  // Where the page's data are read from.
  TStream* Stream = nullptr;
  int64_t Base = 0;
  // One flag a bitmap row, set as the row is converted: kept when the page was not cleared
  // before its rows were decoded (the rows left unset are cleared afterwards); null otherwise.
  std::vector<uint8_t>* RowsWritten = nullptr;
  // The page's record of what its strips and tiles gave (GiveTIFFBlock reports into it).
  codecs::TPageRows* Page = nullptr;
  // Old-style JPEG data (compression 6, or 7 without tables of its own but with an interchange
  // format stream): the bytes at the interchange format offset, put before every strip or tile,
  // and the marker segment that opens block 0, put after them before every later block.
  bool OldJpeg = false;
  std::vector<uint8_t> OldJpegHeader, OldJpegSegment;
  // The interchange format bytes are where block 0 starts: that block is a JPEG stream whole,
  // read without them put before it again.
  bool OldJpegHeaderOpensBlock0 = false;
  // A page of JPEG strips or tiles decoded reduced, as far as the load's least size allows: each
  // block's JPEG at 1 / JpegScale of its size. Width, Height, RowsPerStrip, TileWidth and
  // TileLength are then those of the picture decoded; Stored keeps the page's own.
  int32_t JpegScale = 1;
  struct TLayout {
    int32_t Width = 0, Height = 0, RowsPerStrip = 0, TileWidth = -1, TileLength = -1;
  } Stored;
};

// Whether the page's strips and tiles hold JPEG data (compression 7 or old-style JPEG).
inline bool JpegData(const TTIFFVars& v) { return v.Compression == 7 || v.OldJpeg; }

// Bytes of one decoded row of `width` pixels (for a plane when `plane`).
int64_t TIFFRowBytes(const TTIFFVars& vars, int64_t width, bool plane);

// ---- sample decoding (tiffsamples.cpp)
// The kinds of page whose samples the reader converts (by photometric interpretation, samples
// per pixel and bits per sample, and, for JPEG data, the samples the JPEG decoder gives); None
// for every other: such a page is refused, whatever its compression.
enum class TTIFFRowKind {
  None,
  RGB8,  // also of 1, 2 or 4 bits a sample
  RGB16,
  RGB15,  // 5 bits a colour in one 16-bit sample
  PaletteBilevel,
  Bilevel,
  Grey8,       // one sample of 8, 7, 4 or 2 bits
  GreyAlpha8,  // also of 1, 2 or 4 bits a sample
  Grey16,
  GreyAlpha16,
  CMYK8,  // also of 1, 2 or 4 bits a sample
  CMYK16,
  Lab,
  YCbCr,  // subsampled 2 x 1
  PaletteAlpha,
  Palette,
};
TTIFFRowKind TIFFRowKind(const TTIFFVars& vars);

// What one strip or tile gave: the rows decoded from its data, and why it gave no fewer of those
// asked (that the bitmap has): the file ended inside the block (`ranDry`), or its data end
// before its rows or cannot be decoded (`damaged`).
struct TTIFFBlockRows {
  int32_t rows = 0;
  bool ranDry = false;
  bool damaged = false;
};
// Reports a block at (x, y) of the page, `width` pixels wide, into the page's record.
void GiveTIFFBlock(TTIFFVars& vars, int32_t x, int32_t y, int32_t width, const TTIFFBlockRows& given);

// The data of one strip or tile, or of one plane's strip: its bytes as the file holds them, and
// whether the file holds every byte the block is read from (`whole`); `decoded` marks samples
// another decoder has already decoded (JPEG data): a byte each, in the file's order, one row
// after the other.
struct TTIFFBlock {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  bool whole = true;
  bool decoded = false;
};
// Decodes `rowCount` rows of one strip or tile into the bitmap from row `firstRow` on, at byte
// `rowByteOffset` of each bitmap row, and into the alpha mask; returns the rows converted and why
// there are not more, which the caller reports into the page's record (GiveTIFFBlock): each row
// asked of the block (that the bitmap has) is decoded from data the file holds, or the page
// fails.
TTIFFBlockRows ConvertTIFFRows(TTIFFVars& vars, TRVBitmap& bitmap, int32_t firstRow, TRVProgressRec& progress,
                               int32_t rowCount, int32_t width, const TTIFFBlock& block,
                               int64_t rowByteOffset);
// The same for planar data: one block per sample (at most kMaxPlanes); a row is converted when
// every plane gives it.
constexpr int32_t kMaxPlanes = 10;
TTIFFBlockRows ConvertTIFFPlanarRows(TTIFFVars& vars, TRVBitmap& bitmap, int32_t firstRow,
                                     TRVProgressRec& progress, int32_t rowCount, int32_t width,
                                     const std::vector<TTIFFBlock>& planes);
// Whether every row of the page that its strips decode is written whole into the bitmap (each
// byte of the row's pixels), so that only the rows no data cover need clearing: 8-bit RGB into
// 24-bit rows, which the pixel-row conversion fills from the file's samples.
bool TIFFWritesWholeRows(const TTIFFVars& vars, TRVBitmap& bitmap);
// Undoes horizontal differencing on one decoded row of `pixels` pixels.
void UndoTIFFPredictor(const TTIFFVars& vars, uint8_t* row, int32_t pixels, bool singlePlane);
// A JPEG-compressed strip or tile (compression 7, or old-style JPEG with the page's interchange
// format bytes put before it) decoded into the bitmap at (x, y): its samples are converted as
// those of an uncompressed block of the page are (ConvertTIFFRows, whose rule it keeps). `first`
// marks block 0 of the page. Returns the rows converted and why there are not more.
TTIFFBlockRows ReadTIFFJpegBlock(TTIFFVars& vars, TRVBitmap& bitmap, int32_t x, int32_t y, int32_t width,
                                 int32_t rows, const TTIFFBlock& block, bool first, TRVProgressRec& progress);

// ---- the writer's entry list
struct TTIFFEntryList {
  std::vector<TIFDEntry> entries;
  void Add(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
};

// ---- metadata (tiffmeta.cpp)
// Reads the metadata of a page (EXIF and GPS IFDs, IPTC, XMP, annotations, ICC profile and the
// EXIF-like tags of IFD 0) into the parameters.
void ReadTIFFMetadata(const TTIFFIFD& page, TIOParamsVals& params);
// The writer's metadata: step Descriptive adds the descriptive, resolution and EXIF tags and
// returns true when the parameters hold EXIF data (otherwise the writer adds its own
// description and resolution); step Blocks adds the IPTC, XMP, annotation and ICC blocks.
enum class TTIFFMetaStep { Descriptive, Blocks };
bool WriteTIFFMetadata(TTIFFMetaStep step, TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params,
                       TRVProgressRec& progress);
// The descriptive tags of IFD 0 and the EXIF IFD, and the GPS IFD when EXIF_GPSVersionID is set.
// Out-of-line data and the sub-IFDs go to the stream at even positions as the entries are added.
void WriteEXIFTags(TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params);
// One block each: IPTC (LONG, padded to whole items), XMP (BYTE), Wang annotations (BYTE) and the
// input ICC profile when it is valid and not applied to the pixels (UNDEFINED).
void AddTIFFIPTC(TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params);
void AddTIFFXMP(TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params);
void AddTIFFAnnotations(TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params);
void AddTIFFICC(TTIFFEntryList& entries, TStream& stream, TIOParamsVals& params);

}  // namespace tiff

namespace testing {
// When false, Deflate blocks are always inflated row by row (the reader libdeflate's whole-block
// path must agree with).
extern bool TIFFInflateWhole;
}  // namespace testing

}  // namespace rv
