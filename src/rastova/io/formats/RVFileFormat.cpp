/*
 * Keeps a process-wide list of format rows, built at start-up from a fixed table and extendable by
 * callers, and detects a stream's format by running content tests in a fixed order. Built-in rows
 * carry placeholder routines whose non-null read and write pointers only mark capability; their
 * placeholder test always fails. FindStreamFormat runs the signature table, then a JPEG
 * start-marker scan, then each row's own test, then the camera raw test, each from the saved start
 * position. FindFileFormat then weighs the file's extension against that result. All functions
 * share one registry pointer, null until built or first registered into.
 */
#include "rastova/io/formats/RVFileFormat.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>
#include <vector>

#include "rastova/codecs/bitmaps/icofilt.h"
#include "rastova/codecs/bitmaps/pcxfilter.h"
#include "rastova/codecs/bitmaps/pxmfilter.h"
#include "rastova/codecs/bitmaps/rawbmpfilt.h"
#include "rastova/codecs/psd/rvpsd.h"
#include "rastova/codecs/tga/rvtgafil.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RVUtils.h"
#include "rastova/io/formats/RVCodecBindings.h"
#include "rastova/io/formats/RVViewFormats.h"

namespace rv {

namespace {

// The built-in rows in registration order. A row is registered only when its codec exists
// (`built`); the others are listed so that their place in the order stays fixed.
struct TBuiltInRow {
  int32_t fileType;
  const char* description;
  const char* extensions;
  bool readable;
  bool writable;
  // Dialog page mask copied into the row's DialogPages; 0 for formats without a dialog page.
  uint16_t pages;
  // When false, the row is still made if view format operations are installed for its type.
  bool built;
};

// Table order is registration order, and so the order in which FindFileFormatInfo and the row-test
// pass of FindStreamFormat search; an extension listed by two rows resolves to the earlier row.
const TBuiltInRow kBuiltInRows[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", true, true, ppTIFF, kHaveTiffCodec},
    {ioGIF, "CompuServe Bitmap", "GIF", true, true, ppGIF, true},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", true, true, ppJPEG, kHaveJpegCodec},
    {ioPCX, "PaintBrush", "PCX", true, true, ppPCX, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", true, true, ppBMP, kHaveBmpCodec},
    {ioBMPRAW, "Raw Bitmap", "", true, true, 0, true},
    {ioICO, "Windows Icon", "ICO", true, true, 0, true},
    {ioCUR, "Windows Cursor", "CUR", true, false, 0, true},
    {ioPNG, "Portable Network Graphics", "PNG", true, true, ppPNG, kHavePngCodec},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", true, false, 0, kHaveDicomCodec},
    {ioWMF, "Windows Metafile", "WMF", true, false, 0, true},
    {ioEMF, "Enhanced Windows Metafile", "EMF", true, false, 0, true},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", true, true, ppTGA, true},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", true, true, 0, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", true, true, 0, true},
    {ioJP2, "JPEG2000", "JP2", true, true, ppJ2000, kHaveJ2000Codec},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", true, true, ppJ2000, kHaveJ2000Codec},
    {ioPS, "PostScript Level 2", "PS;EPS", false, true, 0, kHavePsCodec},
    {ioPDF, "Adobe PDF", "PDF", false, true, 0, kHavePdfCodec},
    {ioDCX, "Multipage PCX", "DCX", true, true, 0, true},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG", true, false, 0,
     kHaveRawCodec},
    {ioPSD, "Photoshop PSD", "PSD", true, true, 0, true},
    // The view's own formats: built when the view library installed their operations.
    {ioRVV, "Vectorial objects", "RVV", true, true, 0, false},
    {ioLYR, "Layers", "LYR", true, true, 0, false},
    {ioALL, "Layers and objects", "ALL", true, true, 0, false},
    {ioHDP, "Microsoft HD Photo", "WDP;HDP", true, true, 0, kHaveHDPCodec},
};

// Owned here. Null before BuildFileFormatRegistry and after FreeFileFormatRegistry; every lookup
// treats null as an empty registry.
std::vector<std::unique_ptr<TRVFileFormatInfo>>* registry = nullptr;

std::string Lower(std::string_view s) { return LowerCaseA(s); }

// Entries of a ";"-separated list in order (empty entries kept).
std::vector<std::string> SplitExtensions(const std::string& list) {
  // Example: "TIF;TIFF" gives {"TIF","TIFF"}, "A;;B" gives {"A","","B"}, a trailing ";" adds a
  // final empty entry, and an empty list gives no entries.
  std::vector<std::string> out;
  if (list.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t p = list.find(';', start);
    out.push_back(list.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

// Reads up to n bytes at `start` and puts the position back; the count read.
int64_t PeekBytes(TStream& stream, int64_t start, void* buffer, int64_t n) {
  stream.SetPosition(start);
  int64_t got = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  // Loops because a read may return fewer bytes than asked; a zero or negative return ends it with
  // a short count.
  while (got < n) {
    const int64_t r = stream.Read(p + got, n - got);
    if (r <= 0) break;
    got += r;
  }
  // The position is put back even after a short read, so callers compare the count instead of
  // checking the position.
  stream.SetPosition(start);
  return got;
}

// AVI has no row but is still detected, so it counts as present; every other type needs a
// registered row, which keeps formats whose codecs are not built out of detection.
bool HasRow(int32_t fileType) { return fileType == ioAVI || GetFileFormatInfo(fileType) != nullptr; }

// One content test of the fixed order: a minimum stream size (the size must exceed it) and a
// test at the start position.
struct TContentStep {
  int32_t fileType;
  // -1 admits every size, including an empty stream, since 0 exceeds -1.
  int64_t sizeAbove;
  bool (*test)(TStream& stream, int64_t start);
};

// True when `need` bytes can be read at `start` and the first `len` of them are `sig`.
bool Signature(TStream& s, int64_t start, int64_t need, const char* sig, size_t len) {
  uint8_t b[16];
  // need may exceed len: the JFIF test needs 12 readable bytes but compares only the first 5. A
  // need above 16 always fails.
  return need <= int64_t(sizeof b) && PeekBytes(s, start, b, need) == need && std::memcmp(b, sig, len) == 0;
}
bool HeaderJFIF(TStream& s, int64_t start) { return Signature(s, start, 12, "JFIF\0", 5); }
bool HeaderGIF(TStream& s, int64_t start) { return Signature(s, start, 13, "GIF", 3); }
bool HeaderPCX2(TStream& s, int64_t start) { return Signature(s, start, 12, "PCX2\0", 5); }
bool HeaderPCXOld(TStream& s, int64_t start) { return Signature(s, start, 4, "PCX\0", 4); }
bool HeaderBMP(TStream& s, int64_t start) { return Signature(s, start, 2, "BM", 2); }
bool HeaderPCXManufacturer(TStream& s, int64_t start) {
  uint8_t b[2];
  return PeekBytes(s, start, b, 2) == 2 && b[0] == 0x0A && b[1] <= 5;
}
bool HeaderTIFF(TStream& s, int64_t start) { return Signature(s, start, 12, "TIFF\0", 5); }
// A codec's signature test at the start position.
template <bool (*Test)(TStream&)>
bool TestAt(TStream& s, int64_t start) {
  // Codec tests read from the current position, so the start is set first; FindStreamFormat
  // restores the position after each test.
  s.SetPosition(start);
  return Test(s);
}

// One slot per view format, indexed by type minus ioRVV: slot 0 ioRVV, 1 ioLYR, 2 ioALL; all null
// until SetViewFormatOps fills them.
const TRVViewFormatOps* viewFormatOps[3] = {nullptr, nullptr, nullptr};

template <int32_t FileType>
bool TestViewFormat(TStream& s, int64_t start) {
  const TRVViewFormatOps* ops = GetViewFormatOps(FileType);
  s.SetPosition(start);
  // A missing operations table or IsStream entry fails the test rather than calling through null.
  return ops && ops->IsStream && ops->IsStream(s);
}

// The fixed order of the content tests. Tests of codecs that are not built yet are absent
// (nullptr) and keep their place; a test whose format has no row does not decide.
const TContentStep kContentSteps[] = {
    {ioJPEG, 12, HeaderJFIF},             // JPEG with the stream header
    {ioGIF, 13, HeaderGIF},               //
    {ioPCX, 12, HeaderPCX2},              // PCX with the stream header
    {ioPCX, 4, HeaderPCXOld},             // PCX with the older four-byte header
    {ioBMP, 14, HeaderBMP},               //
    {ioPCX, 128, HeaderPCXManufacturer},  // manufacturer and version bytes
    {ioTIFF, 12, HeaderTIFF},             // TIFF with the stream header
    {ioHDP, -1, TestAt<CodecIsHDPStream>},
    {ioTIFF, -1, TestAt<CodecIsPlainTIFFStream>},  // a TIFF that is not a camera raw file
    {ioPNG, 8, TestAt<CodecIsPNGStream>},
    {ioDICOM, -1, TestAt<CodecIsDICOMStream>},
    {ioICO, -1, TestAt<IsICOStream>},
    {ioCUR, -1, TestAt<IsCURStream>},
    {ioTGA, -1, TestAt<IsTGAStream>},
    {ioPXM, -1, TestAt<IsPXMStream>},
    {ioJP2, -1, TestAt<CodecIsJP2Stream>},
    {ioJ2K, -1, TestAt<CodecIsJ2KStream>},
    {ioAVI, -1, TestAt<IsAVIStream>},
    {ioDCX, -1, TestAt<IsDCXStream>},
    {ioWMF, -1, TestAt<IsWMFStream>},
    {ioEMF, -1, TestAt<IsEMFStream>},
    {ioPSD, -1, TestAt<IsPSDStream>},
    {ioRVV, -1, TestViewFormat<ioRVV>},
    {ioLYR, -1, TestViewFormat<ioLYR>},
    {ioALL, -1, TestViewFormat<ioALL>},
};

}  // namespace

void SetViewFormatOps(int32_t fileType, const TRVViewFormatOps* ops) {
  // Types outside ioRVV to ioALL are ignored. Passing nullptr clears the slot, after which
  // BuildFileFormatRegistry skips that format's row.
  if (fileType >= ioRVV && fileType <= ioALL) viewFormatOps[fileType - ioRVV] = ops;
}

const TRVViewFormatOps* GetViewFormatOps(int32_t fileType) {
  return fileType >= ioRVV && fileType <= ioALL ? viewFormatOps[fileType - ioRVV] : nullptr;
}

bool PlacedPictureJustified(int64_t Width, int64_t Height, int64_t HeldBytes, int64_t HeldRows) {
  constexpr int64_t kMaxSide = std::numeric_limits<int32_t>::max();
  // Bounding both sides by the 32-bit maximum keeps the products below within 64 bits.
  if (Width <= 0 || Height <= 0 || Width > kMaxSide || Height > kMaxSide) return false;
  // Below 2^63 with both sides below 2^31.
  const int64_t pixels = Width * Height, work = pixels + kPlacedRowCost * Height;
  // What the file's images justify, saturated: their counts are sums over many images.
  const int64_t kMaxHeld = std::numeric_limits<int64_t>::max() / 4 / kPlacedRowCost;
  // HeldBytes counts as 3-byte pixels; negative counts clamp to 0 and both counts cap at kMaxHeld,
  // so heldWork stays under half the 64-bit maximum and its doubling cannot overflow.
  const int64_t heldPixels = std::min(std::max<int64_t>(HeldBytes, 0) / 3, kMaxHeld);
  const int64_t heldWork = heldPixels + std::min(std::max<int64_t>(HeldRows, 0), kMaxHeld) * kPlacedRowCost;
  // Pixel count and work must both pass, each against the larger of its fixed limit and twice what
  // the file's images hold. Example: HeldBytes 30,000,000 gives heldPixels 10,000,000, so
  // 20,000,000 pixels pass even when kMaxPlacedPicturePixels is lower.
  return pixels <= std::max(kMaxPlacedPicturePixels, heldPixels * 2) &&
         work <= std::max(kMaxPlacedPictureWork, heldWork * 2);
}

int64_t HeldImageBytes(TRVBitmap& Image) {
  // Adds the alpha bitmap's size when the image has one.
  return Image.ImageSize() + (Image.HasAlphaBitmap() ? Image.AlphaBitmap()->ImageSize() : 0);
}

// Never called for their effect: only whether a row's pointer is non-null matters. The test
// returns false, so built-in rows never match in the row-test pass of FindStreamFormat.
void PlaceholderRead(TStream&, TRVBitmap&, TIOParamsVals&, bool, TRVProgressRec&) {}
void PlaceholderWrite(TStream&, TRVBitmap&, TIOParamsVals&, TRVProgressRec&) {}
bool PlaceholderTest(TStream&, int32_t) { return false; }

void BuildFileFormatRegistry() {
  // Frees any earlier registry first, so a rebuild drops rows added by RegisterFileFormat.
  FreeFileFormatRegistry();
  registry = new std::vector<std::unique_ptr<TRVFileFormatInfo>>();
  for (const TBuiltInRow& r : kBuiltInRows) {
    // An unbuilt row is still made when view format operations are installed for it; the view
    // formats appear only this way, so SetViewFormatOps must run before the build for them.
    if (!r.built && !GetViewFormatOps(r.fileType)) continue;
    auto row = std::make_unique<TRVFileFormatInfo>();
    row->FileType = r.fileType;
    row->Description = r.description;
    row->Extensions = r.extensions;
    row->BuiltIn = true;
    row->DialogPages = r.pages;
    // Rows marked not readable, such as PostScript and PDF, get a null reader.
    row->ReadRoutine = r.readable ? PlaceholderRead : nullptr;
    row->WriteRoutine = r.writable ? PlaceholderWrite : nullptr;
    row->TestRoutine = PlaceholderTest;
    registry->push_back(std::move(row));
  }
}

void FreeFileFormatRegistry() {
  delete registry;
  registry = nullptr;
}

bool FileFormatRegistryBuilt() { return registry != nullptr; }

void RegisterFileFormat(std::unique_ptr<TRVFileFormatInfo> row) {
  if (!row) return;
  // Creates the registry on demand, so rows may be registered before the build, though a later
  // BuildFileFormatRegistry discards them.
  if (!registry) registry = new std::vector<std::unique_ptr<TRVFileFormatInfo>>();
  // No duplicate check: lookups by type or extension return the first match, so a repeated type
  // stays behind the earlier row.
  registry->push_back(std::move(row));
}

void UnregisterFileFormat(int32_t fileType) {
  if (!registry) return;
  for (auto it = registry->begin(); it != registry->end(); ++it) {
    if ((*it)->FileType == fileType) {
      // Returns right after the erase, so the invalidated iterator is never advanced; each further
      // row of that type needs another call.
      registry->erase(it);
      return;
    }
  }
}

int32_t FileFormatCount() { return registry ? static_cast<int32_t>(registry->size()) : 0; }

TRVFileFormatInfo* FileFormatAt(int32_t index) {
  if (!registry || index < 0 || index >= FileFormatCount()) return nullptr;
  return (*registry)[static_cast<size_t>(index)].get();
}

TRVFileFormatInfo* GetFileFormatInfo(int32_t fileType) {
  // 0 is the result detection gives when nothing matches, so it never finds a row, even one
  // registered with FileType 0.
  if (!registry || fileType == 0) return nullptr;
  for (auto& row : *registry)
    if (row->FileType == fileType) return row.get();
  return nullptr;
}

int32_t GetExtensionCount(int32_t fileType) {
  TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
  if (!row) return 0;
  int32_t n = 0;
  // Empty entries are not counted, yet GetFileExtension indexes the list including them: for
  // "A;;B" the count is 2 while index 1 returns an empty string.
  for (const std::string& e : SplitExtensions(row->Extensions))
    if (!e.empty()) ++n;
  return n;
}

std::string GetFileExtension(int32_t fileType, int32_t index) {
  TRVFileFormatInfo* row = GetFileFormatInfo(fileType);
  if (!row || index < 0) return std::string();
  const std::vector<std::string> list = SplitExtensions(row->Extensions);
  return static_cast<size_t>(index) < list.size() ? list[static_cast<size_t>(index)] : std::string();
}

TRVFileFormatInfo* FindFileFormatInfo(std::string_view ext) {
  std::string e = Lower(ext);
  // Both sides are lowercased, so "TIF", ".tif" and "Tif" all match. Only one leading dot is
  // stripped, so "..tif" searches for ".tif".
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  if (e.empty() || !registry) return nullptr;
  for (auto& row : *registry)
    for (const std::string& x : SplitExtensions(row->Extensions))
      if (Lower(x) == e) return row.get();
  return nullptr;
}

int32_t FileTypeOfExtension(std::string_view ext) {
  TRVFileFormatInfo* row = FindFileFormatInfo(Lower(ext));
  return row ? row->FileType : 0;
}

bool IsAVIStream(TStream& stream) {
  // Tests at the caller's position; PeekBytes puts it back.
  const int64_t start = stream.GetPosition();
  uint8_t b[12];
  const bool ok = PeekBytes(stream, start, b, 12) == 12 && std::memcmp(b, "RIFF", 4) == 0 &&
                  std::memcmp(b + 8, "AVI ", 4) == 0;
  return ok;
}

int32_t FindStreamFormat(TStream& stream) {
  int32_t result = 0;
  int64_t start = 0;
  try {
    // When even the position cannot be read there is nothing to restore, so detection gives 0 at
    // once.
    start = stream.GetPosition();
  } catch (...) {
    return 0;
  }
  try {
    const int64_t size = stream.GetSize();
    for (const TContentStep& step : kContentSteps) {
      // Skipped: absent tests, streams no larger than the step's size, and types without a row.
      // Example: a 10-byte stream skips the JFIF (12) and GIF (13) steps but can reach the PNG
      // step (8).
      if (!step.test || size <= step.sizeAbove || !HasRow(step.fileType)) continue;
      const bool hit = step.test(stream, start);
      // Restored after each test, hit or miss, since a test may leave the position anywhere.
      stream.SetPosition(start);
      // The first hit wins, so table order settles overlaps, such as HD Photo being tested before
      // plain TIFF.
      if (hit) {
        result = step.fileType;
        break;
      }
    }
    if (result == 0 && HasRow(ioJPEG)) {
      stream.SetPosition(start);
      // Runs only when no signature matched; by the binding's contract the scan allows the start
      // bytes within 150 positions of the start.
      if (CodecFindJpegSOI(stream, true) >= 0) result = ioJPEG;
    }
    // Built-in rows answer false through PlaceholderTest, so only registered rows with their own
    // test can match here, earliest row first.
    if (result == 0 && registry) {
      for (int32_t i = 0; i < FileFormatCount() && result == 0; ++i) {
        TRVFileFormatInfo* row = FileFormatAt(i);
        if (!row->TestRoutine) continue;
        stream.SetPosition(start);
        if (row->TestRoutine(stream, row->FileType)) result = row->FileType;
      }
    }
    // Camera raw files are recognised last (after a TIFF test has had its say).
    if (result == 0 && HasRow(ioRAW)) {
      stream.SetPosition(start);
      if (CodecIsCameraRawStream(stream)) result = ioRAW;
    }
  } catch (...) {
    // A failing test ends the detection with what was found so far.
  }
  try {
    // Restored in its own try, so a failing restore still returns the result.
    stream.SetPosition(start);
  } catch (...) {
  }
  return result;
}

int32_t FindFileFormat(const std::string& fileName, bool checkExtension) {
  int32_t result = 0;
  if (fileName.empty() || !FileExistsUnicode(fileName)) return 0;
  try {
    TRVInputFileStream file(fileName);
    result = FindStreamFormat(file);
  } catch (...) {
    result = 0;
  }
  TRVFileFormatInfo* row = FindFileFormatInfo(ExtractFileExtLower(fileName, false));
  // A TIFF result with a camera raw extension is taken as camera raw, whether or not
  // checkExtension is set.
  if (row && row->FileType == ioRAW && result == ioTIFF) result = ioRAW;
  // A row added by RegisterFileFormat wins over the content outright, even when the content
  // matched nothing.
  if (row && !row->BuiltIn) {
    result = row->FileType;
  } else if (checkExtension && result != 0) {
    if (!row) {
      result = 0;
    } else if (result == ioICO || result == ioCUR) {
      result = row->FileType;
    } else if (row->FileType != result) {
      result = 0;
    }
  }
  return result;
}

}  // namespace rv
