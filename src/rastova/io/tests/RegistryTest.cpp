// The format registry and the detection of a stream's or file's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/net/RVURLLoad.h"

namespace rv {
namespace {

using iotest::TempDir;

// The registration order of every built-in format.
const std::vector<int32_t> kFullOrder = {1,  2,  3,  4,  5,  21, 6,  7,  8,  28, 9,  10, 11,
                                         12, 16, 13, 14, 17, 18, 19, 20, 24, 25, 26, 27, 29};

// The rows of the formats whose codecs are built, in registration order, with their data.
struct BuiltRow {
  // The format's file type, matched against the registry row's FileType and used to look the row
  // up.
  int32_t type;
  const char* description;
  const char* extensions;
  // Compared with the row's DialogPages.
  uint16_t pages;
  bool writable;
  // Only the PostScript and PDF rows below set this to false; each of them has a write routine and
  // no read routine.
  bool readable = true;
};
// The order of this array has to equal the order in which FileFormatAt returns the rows, since the
// test compares the two type lists element by element.
const BuiltRow kBuiltRows[] = {
    {ioTIFF, "TIFF Bitmap", "TIF;TIFF;FAX;G3N;G3F;XIF", 8, true},
    {ioGIF, "CompuServe Bitmap", "GIF", 16, true},
    {ioJPEG, "JPEG Bitmap", "JPG;JPEG;JPE;JIF", 4, true},
    {ioPCX, "PaintBrush", "PCX", 64, true},
    {ioBMP, "Windows Bitmap", "BMP;DIB;RLE", 32, true},
    {ioBMPRAW, "Raw Bitmap", "", 0, true},
    {ioICO, "Windows Icon", "ICO", 0, true},
    {ioCUR, "Windows Cursor", "CUR", 0, false},
    {ioPNG, "Portable Network Graphics", "PNG", 128, true},
    {ioDICOM, "DICOM Bitmap", "DCM;DIC;DICOM;V2", 0, false},
    {ioWMF, "Windows Metafile", "WMF", 0, false},
    {ioEMF, "Enhanced Windows Metafile", "EMF", 0, false},
    {ioTGA, "Targa Bitmap", "TGA;TARGA;VDA;ICB;VST;PIX", 256, true},
    {ioPXM, "Portable Pixmap, GrayMap, BitMap", "PXM;PPM;PGM;PBM", 0, true},
    {ioWBMP, "Wireless Bitmap", "WBMP", 0, true},
    {ioJP2, "JPEG2000", "JP2", 512, true},
    {ioJ2K, "JPEG2000 Code Stream", "J2K;JPC;J2C", 512, true},
    {ioPS, "PostScript Level 2", "PS;EPS", 0, true, false},
    {ioPDF, "Adobe PDF", "PDF", 0, true, false},
    {ioDCX, "Multipage PCX", "DCX", 0, true},
    {ioRAW, "Camera RAW", "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2;DNG", 0, false},
    {ioPSD, "Photoshop PSD", "PSD", 0, true},
    {ioHDP, "Microsoft HD Photo", "WDP;HDP", 0, true},
};

TEST(Registry, RowsFollowTheRegistrationOrderAndCarryTheirData) {
  // Stopping here keeps the test from reporting every row below as missing.
  ASSERT_TRUE(FileFormatRegistryBuilt());
  EXPECT_TRUE(URLLibraryLoaded());
  // The I/O step runs after the core's own steps.
  const std::vector<std::string> steps = RastovaStartupStepNames();
  // ASSERT rather than EXPECT, because the iterator is compared at the next line and must point
  // into the list.
  const auto io = std::find(steps.begin(), steps.end(), "RastovaIO");
  ASSERT_NE(io, steps.end());
  // If "HyRVUtils" is absent, find returns end, which is not before io, so this check also fails
  // when the step is missing.
  EXPECT_LT(std::find(steps.begin(), steps.end(), "HyRVUtils"), io);
  std::vector<int32_t> types;
  for (int32_t i = 0; i < FileFormatCount(); ++i) types.push_back(FileFormatAt(i)->FileType);
  // The rows present keep the fixed order of the full table.
  size_t at = 0;
  for (int32_t t : types) {
    while (at < kFullOrder.size() && kFullOrder[at] != t) ++at;
    ASSERT_LT(at, kFullOrder.size()) << "file type " << t << " out of order";
  }
  // Exactly the formats whose codecs are built, each with its data.
  std::vector<int32_t> built;
  for (const BuiltRow& r : kBuiltRows) built.push_back(r.type);
  // Exact equality also rules out extra or duplicate rows, which the order check above lets
  // through because `at` stays put on a repeated type.
  EXPECT_EQ(types, built);
  for (const BuiltRow& r : kBuiltRows) {
    SCOPED_TRACE(r.description);
    const TRVFileFormatInfo* row = GetFileFormatInfo(r.type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->FileType, r.type);
    EXPECT_EQ(row->Description, r.description);
    EXPECT_EQ(row->Extensions, r.extensions);
    EXPECT_TRUE(row->BuiltIn);
    EXPECT_EQ(row->DialogPages, r.pages);
    // A null routine means the format cannot be read; the same rule applies to the write routine
    // on the next line.
    EXPECT_EQ(row->ReadRoutine != nullptr, r.readable);
    EXPECT_EQ(row->WriteRoutine != nullptr, r.writable);
  }
  // "TGA;TARGA;VDA;ICB;VST;PIX" splits into six entries at indexes 0 to 5, so indexes 6 and -1
  // fall outside and give an empty string.
  EXPECT_EQ(GetExtensionCount(ioTGA), 6);
  EXPECT_EQ(GetFileExtension(ioTGA, 0), "TGA");
  EXPECT_EQ(GetFileExtension(ioTGA, 5), "PIX");
  EXPECT_EQ(GetFileExtension(ioTGA, 6), "");
  EXPECT_EQ(GetFileExtension(ioTGA, -1), "");
  // AVI has no row among the built formats, so it has no extensions.
  EXPECT_EQ(GetExtensionCount(ioAVI), 0);
  // Type 0 is what the lookups return for "none" and has no row.
  EXPECT_EQ(GetFileFormatInfo(0), nullptr);
  // The fax coder's tables come up with the I/O step.
  EXPECT_NE(std::find(steps.begin(), steps.end(), "TifCCITT"), steps.end());
}

// Both lookups must agree on every case; a null row counts as type 0.
TEST(Registry, ExtensionLookupIgnoresCaseAndOneDot) {
  struct Case {
    const char* ext;
    int32_t type;
  } cases[] = {{".TGA", ioTGA}, {"tga", ioTGA},   {"TgA", ioTGA},   {"pix", ioTGA}, {".pix", ioTGA},
               {"win", 0},      {"", 0},          {".", 0},         {"..tga", 0},   {"JPG", ioJPEG},
               {"jpg", ioJPEG}, {"JpEg", ioJPEG}, {".jif", ioJPEG}, {"png", ioPNG}, {"rle", ioBMP},
               {"gif", ioGIF},  {"tif", ioTIFF},  {"wdp", ioHDP},   {"avi", 0},       {"PCX", ioPCX}, {"dcx", ioDCX},
               {"ico", ioICO},  {"cur", ioCUR},   {"wmf", ioWMF},   {"emf", ioEMF}, {"pbm", ioPXM},
               {"PPM", ioPXM},  {"wbmp", ioWBMP}, {"psd", ioPSD},   {"NEF", ioRAW}, {"hdp", ioHDP}};
  // A single leading dot is dropped, but "..tga" gives 0, and extensions with no row, such as
  // "win" and "avi", also give 0.
  for (const Case& c : cases) {
    const TRVFileFormatInfo* row = FindFileFormatInfo(c.ext);
    EXPECT_EQ(row ? row->FileType : 0, c.type) << c.ext;
    EXPECT_EQ(FileTypeOfExtension(c.ext), c.type) << c.ext;
  }
}

// Fixtures written by Pillow: the same small picture in every format.
class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed, so machines without Pillow still run the rest of the suite.
    if (!iotest::HavePillow()) GTEST_SKIP() << "Pillow (python3-pil) is not installed";
    std::string script = "from PIL import Image\n";
    script += iotest::kPyPixel;
    script +=
        "im = Image.new('RGBA', (17, 11))\n"
        "im.putdata([px(x, y) for y in range(11) for x in range(17)])\n"
        "d = '";
    // The directory path goes inside a Python string literal with a trailing slash, so each save
    // writes d + name into the test's own folder.
    script += dir.Path().string();
    script +=
        "/'\n"
        "im.save(d + 'a.tga', compression='tga_rle')\n"
        "im.convert('RGB').save(d + 'b.tga')\n"
        "im.save(d + 'a.png')\n"
        "im.convert('RGB').save(d + 'a.bmp')\n"
        "im.convert('RGB').save(d + 'a.jpg', quality=90)\n"
        "im.convert('RGB').save(d + 'a.gif')\n"
        "im.save(d + 'a.tif')\n"
        "im.convert('RGB').save(d + 'b.tif', compression='tiff_lzw')\n"
        "open(d + 'text.txt', 'w').write('hello, this is plain text and no picture at all\\n' * 4)\n";
    // A failing script fails SetUp, so the test body never reads fixtures that were not written.
    ASSERT_TRUE(iotest::RunPython(script));
  }
  std::vector<uint8_t> Bytes(const std::string& name) { return iotest::ReadFileBytes(dir.File(name)); }
  // Writes `content` under a new name with the extension `ext`.
  std::string As(const std::vector<uint8_t>& content, const std::string& ext) {
    std::string base = "f";
    // The counter gives every case its own file (f1.tga, f2.tga, ...), so a later case never
    // overwrites an earlier one's bytes.
    base += std::to_string(++counter);
    base += ext;
    const std::string name = dir.File(base);
    iotest::WriteFileBytes(name, content);
    return name;
  }
  TempDir dir;
  // gtest makes a new fixture for each test, so numbering restarts at 1 in every test.
  int counter = 0;
};

TEST_F(Detection, ContentAndExtensionGiveTheFileType) {
  // One hundred spaces in front of real JPEG data; the case below expects ioJPEG, so JPEG
  // detection finds the stream past the leading bytes.
  std::vector<uint8_t> junkJpeg(100, 0x20);
  const std::vector<uint8_t> jpg = Bytes("a.jpg");
  junkJpeg.insert(junkJpeg.end(), jpg.begin(), jpg.end());
  struct Case {
    const char* fixture;  // nullptr: the bytes below
    std::vector<uint8_t> bytes;
    const char* ext;
    // With check true, the content must agree with the format the extension names, otherwise the
    // result is 0. With check false, the content alone decides: a.tga named .png gives 0 when
    // checked and ioTGA when not.
    bool check;
    int32_t expected;
  } cases[] = {
      {"a.tga", {}, ".tga", true, ioTGA},
      {"b.tga", {}, ".tga", true, ioTGA},
      {"a.tga", {}, ".pix", true, ioTGA},
      {"a.tga", {}, ".TGA", true, ioTGA},
      {"a.tga", {}, ".png", true, 0},
      {"a.tga", {}, ".png", false, ioTGA},
      {"a.tga", {}, ".xyz", true, 0},
      {"a.tga", {}, ".xyz", false, ioTGA},
      {"a.png", {}, ".png", true, ioPNG},
      {"a.png", {}, ".jpg", true, 0},
      {"a.png", {}, ".jpg", false, ioPNG},
      {"a.bmp", {}, ".bmp", true, ioBMP},
      {"a.bmp", {}, ".dib", true, ioBMP},
      {"a.bmp", {}, ".tga", true, 0},
      {"a.jpg", {}, ".jpg", true, ioJPEG},
      {"a.jpg", {}, ".jpeg", true, ioJPEG},
      {nullptr, junkJpeg, ".jpg", true, ioJPEG},
      {"a.tif", {}, ".tif", true, ioTIFF},
      {"b.tif", {}, ".tiff", true, ioTIFF},
      {"a.tif", {}, ".fax", true, ioTIFF},
      {"a.tif", {}, ".png", false, ioTIFF},
      {"a.tif", {}, ".jpg", true, 0},
      {"a.gif", {}, ".gif", true, ioGIF},
      {"a.gif", {}, ".png", true, 0},
      {"a.gif", {}, ".xyz", false, ioGIF},
      {"text.txt", {}, ".tga", false, 0},
      {"text.txt", {}, ".txt", false, 0},
  };
  for (const Case& c : cases) {
    const std::string name = As(c.fixture ? Bytes(c.fixture) : c.bytes, c.ext);
    // The trace names the fixture, the extension and whether it was checked, so a failing case can
    // be told apart from the others.
    EXPECT_EQ(FindFileFormat(name, c.check), c.expected)
        << (c.fixture ? c.fixture : "bytes") << " as " << c.ext << (c.check ? " checked" : "");
  }
  // A missing file, an empty name and a folder each give 0 instead of a format.
  EXPECT_EQ(FindFileFormat(dir.File("missing.tga"), false), 0);
  EXPECT_EQ(FindFileFormat("", false), 0);
  EXPECT_EQ(FindFileFormat(dir.Path().string(), false), 0);  // a folder
}

TEST_F(Detection, StreamDetectionStartsAtThePositionAndRestoresIt) {
  // Thirty-seven filler bytes before the TGA data, so a match can only come from starting at
  // position 37.
  std::vector<uint8_t> data(37, 0x55);
  const std::vector<uint8_t> tga = Bytes("a.tga");
  data.insert(data.end(), tga.begin(), tga.end());
  TRVMemStream stream(data.data(), static_cast<int64_t>(data.size()));
  stream.SetPosition(37);
  EXPECT_EQ(FindStreamFormat(stream), ioTGA);
  EXPECT_EQ(stream.GetPosition(), 37);
  // Past the end nothing matches and the position stays.
  stream.SetPosition(static_cast<int64_t>(data.size()) + 10);
  EXPECT_EQ(FindStreamFormat(stream), 0);
  EXPECT_EQ(stream.GetPosition(), static_cast<int64_t>(data.size()) + 10);
}

TEST(DetectionThresholds, HeaderTestsNeedTheirMinimumSizes) {
  // "BM" decides only for streams above 14 bytes; the JPEG stream header above 12 bytes.
  std::vector<uint8_t> bm(14, 0);
  // "BM" followed by zeros; at 14 bytes it is rejected and at 15 it is taken as BMP, so the size
  // limit is strict.
  bm[0] = 'B';
  bm[1] = 'M';
  TRVMemStream s14(bm.data(), 14);
  EXPECT_EQ(FindStreamFormat(s14), 0);
  bm.push_back(0);
  TRVMemStream s15(bm.data(), 15);
  EXPECT_EQ(FindStreamFormat(s15), ioBMP);
  // Twelve bytes of "JFIF" and padding give 0; one more byte makes it JPEG.
  std::vector<uint8_t> jfif = {'J', 'F', 'I', 'F', 0, 0, 0, 0, 0, 0, 0, 0};
  TRVMemStream j12(jfif.data(), 12);
  EXPECT_EQ(FindStreamFormat(j12), 0);
  jfif.push_back(0);
  TRVMemStream j13(jfif.data(), 13);
  EXPECT_EQ(FindStreamFormat(j13), ioJPEG);
}

// A format registered from outside is found by its extension and its own content test.
bool ZztTest(TStream& stream, int32_t) {
  // Zero-initialised, so a short read cannot leave stale bytes that happen to match.
  char b[4] = {};
  return stream.Read(b, 4) == 4 && std::memcmp(b, "ZZT!", 4) == 0;
}
void ZztRead(TStream& stream, TRVBitmap& bitmap, TIOParamsVals& params, bool, TRVProgressRec& progress) {
  // Four bytes of magic, then three bytes of colour.
  uint8_t b[7];
  if (stream.Read(b, 7) != 7) {
    // A stream shorter than seven bytes marks the load as aborting and leaves the bitmap
    // untouched.
    progress.SetAborting();
    return;
  }
  bitmap.Allocate(2, 1, rv24RGB);
  // Both pixels of the 2 x 1 picture get the same three bytes, written straight into the 24-bit
  // scan line.
  std::memcpy(bitmap.GetScanLine(0), b + 4, 3);
  std::memcpy(bitmap.GetScanLine(0) + 3, b + 4, 3);
  params.Width = 2;
  params.Height = 1;
}

TEST(Registry, OutsideFormatsAreFoundByTheirTestAndExtension) {
  auto row = std::make_unique<TRVFileFormatInfo>();
  row->FileType = 100;
  row->Description = "Test format";
  row->Extensions = "ZZT;ZZ2";
  row->ReadRoutine = ZztRead;
  row->TestRoutine = ZztTest;
  RegisterFileFormat(std::move(row));
  // The outside format's second extension is found, in lower case.
  EXPECT_EQ(FileTypeOfExtension("zz2"), 100);
  std::vector<uint8_t> data = {'Z', 'Z', 'T', '!', 1, 2, 3};
  TRVMemStream stream(data.data(), 7);
  EXPECT_EQ(FindStreamFormat(stream), 100);
  // Detection read four bytes, yet the position is back at 0.
  EXPECT_EQ(stream.GetPosition(), 0);
  TempDir dir;
  // The extension of an outside format decides, whatever the content.
  iotest::WriteFileBytes(dir.File("x.zzt"), {1, 2, 3});
  // {1, 2, 3} fails ZztTest, yet the checked lookup still gives 100.
  EXPECT_EQ(FindFileFormat(dir.File("x.zzt"), true), 100);
  UnregisterFileFormat(100);
  EXPECT_EQ(GetFileFormatInfo(100), nullptr);
  // Once the row is removed, the same stream no longer matches; its position was restored above.
  EXPECT_EQ(FindStreamFormat(stream), 0);
  // Removing a type that is no longer registered must be harmless.
  UnregisterFileFormat(100);  // nothing left to remove
}

}  // namespace
}  // namespace rv
