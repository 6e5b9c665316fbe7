// Why a cut load fails. A file whose bytes end before its picture does is cut short wherever its
// data run out: inside a signature, a header, a directory, a colour table, an element's header
// or the pixels. Every file of a set written by the field's tools (Pillow, ImageMagick, tiffcp,
// dcmtk, pydicom, OpenJPEG, the JPEG XR encoder, ffmpeg) or by the test, one or more for each
// format the registry reads, is cut at every byte of its first kilobyte and at a dense sample
// after it; each cut must fail as cut short, or give exactly the whole file's picture (a file
// that lacks no more than its end); a cut that fails leaves the picture it was loaded into as it
// was. A format the registry reads without a file in the set fails the first test, so that a new
// format comes with its cuts. Pictures of several pages asked for one past their last fail as
// past the last page, not as damaged, and leave the picture as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/codecs/tests/RawTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace cut_verdicts {
namespace {

using Bytes = std::vector<uint8_t>;

struct TFixture {
  const char* file;
  int32_t fileType;
  int pages;  // the pages (frames, entries) it holds; 1 for a format without pages
};

// The set: several writers and layouts where a format's headers differ (a TIFF with its first
// directory before its strips and one with it after them, a bitmap with the V5 header, a GIF with
// colour tables of its frames' own, AVI frames compressed and uncompressed).
const TFixture kFixtures[] = {
    {"plain.tif", ioTIFF, 1},     {"lzw.tif", ioTIFF, 1},         {"pages.tif", ioTIFF, 2},
    {"g4.tif", ioTIFF, 1},        {"plain.gif", ioGIF, 1},        {"frames.gif", ioGIF, 3},
    {"baseline.jpg", ioJPEG, 1},  {"progressive.jpg", ioJPEG, 1}, {"plain.pcx", ioPCX, 1},
    {"pal.pcx", ioPCX, 1},        {"plain.bmp", ioBMP, 1},        {"v5.bmp", ioBMP, 1},
    {"rle8.bmp", ioBMP, 1},       {"raw.rgb", ioBMPRAW, 1},       {"two.ico", ioICO, 2},
    {"plain.cur", ioCUR, 1},      {"rgb.png", ioPNG, 1},          {"pal.png", ioPNG, 1},
    {"interlaced.png", ioPNG, 1}, {"native.dcm", ioDICOM, 1},     {"rle-frames.dcm", ioDICOM, 3},
    {"drawing.wmf", ioWMF, 1},    {"drawing.emf", ioEMF, 1},      {"plain.tga", ioTGA, 1},
    {"rle.tga", ioTGA, 1},        {"plain.ppm", ioPXM, 1},        {"plain.pgm", ioPXM, 1},
    {"plain.wbmp", ioWBMP, 1},    {"plain.jp2", ioJP2, 1},        {"plain.j2k", ioJ2K, 1},
    {"pages.dcx", ioDCX, 2},      {"camera.nef", ioRAW, 1},       {"plain.psd", ioPSD, 1},
    {"lossless.wdp", ioHDP, 1},   {"mjpeg.avi", ioAVI, 3},        {"raw.avi", ioAVI, 3},
};

const char* const kFixtureScript = R"PY(
import struct, subprocess
import numpy as np
from PIL import Image
W, H = 24, 16
def picture(k, w=W, h=H):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 9 + k * 40) % 256, (y * 13 + k * 70) % 256, (x * 5 + y * 7 + k * 25) % 256)
                for y in range(h) for x in range(w)])
    return im
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
src = picture(0); src.save('src.png'); picture(3).save('other.png')
# TIFF: Pillow puts the first directory before the strips, tiffcp after them.
src.save('plain.tif')
run('tiffcp', '-c', 'lzw', 'plain.tif', 'lzw.tif')
src.save('pages.tif', save_all=True, append_images=[picture(1)])
bw = src.convert('L').point(lambda v: 255 if v > 128 else 0).convert('1'); bw.save('bw.tif')
run('tiffcp', '-c', 'g4', 'bw.tif', 'g4.tif')
# GIF: one picture; frames of palettes of their own (local colour tables).
src.quantize(64).save('plain.gif')
frames = [picture(k).quantize(16 << k) for k in range(3)]
frames[0].save('frames.gif', save_all=True, append_images=frames[1:], duration=50, loop=0)
src.save('baseline.jpg', quality=90); src.save('progressive.jpg', quality=90, progressive=True)
src.save('plain.pcx'); src.quantize(64).save('pal.pcx')
src.save('plain.bmp')
alpha = src.copy(); alpha.putalpha(Image.linear_gradient('L').resize((W, H))); alpha.save('alpha.png')
run('convert', 'alpha.png', 'BMP:v5.bmp')
src.quantize(64).save('pal.png'); run('convert', 'pal.png', '-compress', 'RLE', 'BMP3:rle8.bmp')
open('raw.rgb', 'wb').write(src.tobytes())
picture(2).crop((0, 0, 16, 16)).convert('RGBA').save('small.png')
run('convert', 'src.png', 'small.png', 'two.ico'); run('convert', 'src.png', 'CUR:plain.cur')
src.save('rgb.png'); run('convert', 'src.png', '-interlace', 'PNG', 'interlaced.png')
src.save('plain.tga'); src.save('rle.tga', rle=True)
src.save('plain.ppm'); src.convert('L').save('plain.pgm')
bwl = src.convert('L').point(lambda v: 255 if v > 128 else 0)
rows = [bytes(sum(0x80 >> (x % 8) for x in range(b, min(W, b + 8)) if bwl.getpixel((x, y))) for b in range(0, W, 8))
        for y in range(H)]
open('plain.wbmp', 'wb').write(bytes([0, 0, W, H]) + b''.join(rows))
src.save('src.ppm')
run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.jp2'); run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.j2k')
run('convert', 'other.png', 'src.png', 'DCX:pages.dcx')
run('convert', 'src.png', 'plain.psd')
src.save('src.bmp'); run('JxrEncApp', '-i', 'src.bmp', '-o', 'lossless.wdp', '-q', '1')
from pydicom.dataset import FileDataset, FileMetaDataset
levels = lambda k: np.array([[40 + (x * 5 + y * 3 + k * 20) % 151 for x in range(W)] for y in range(H)], np.uint8)
def dicom(name, planes):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = '1.2.3.4.5'
    meta.TransferSyntaxUID = '1.2.840.10008.1.2.1'
    ds = FileDataset(name, {}, file_meta=meta, preamble=b'\0' * 128)
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.PatientName = 'Cut^Test'
    ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PhotometricInterpretation = H, W, 1, 'MONOCHROME2'
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    if len(planes) > 1:
        ds.NumberOfFrames = len(planes)
    ds.PixelData = np.stack(planes).tobytes()
    ds.save_as(name, write_like_original=False)
dicom('native.dcm', [levels(0)]); dicom('frames.dcm', [levels(k) for k in range(3)])
run('dcmcrle', 'frames.dcm', 'rle-frames.dcm')
for k in range(3):
    picture(k).save('frame%d.png' % k)
run('ffmpeg', '-v', 'error', '-nostdin', '-y', '-framerate', '10', '-i', 'frame%d.png', '-c:v', 'mjpeg', '-q:v', '2',
    '-threads', '1', 'mjpeg.avi')
run('ffmpeg', '-v', 'error', '-nostdin', '-y', '-framerate', '10', '-i', 'frame%d.png', '-c:v', 'rawvideo',
    '-pix_fmt', 'bgr24', 'raw.avi')
)PY";

struct TLoaded {
  bool ok = false;
  TRVLoadEnd end = TRVLoadEnd::Untold;
  int w = 0, h = 0;
  Bytes pixels;  // the samples and the alpha of every pixel
  // A failed load left the picture it was loaded into as it was.
  bool kept = true;
};

// The picture a load goes into: the caller's, which a failed load leaves as it was. Raw pixels are
// read into the picture's own size and format.
void CallersPicture(TRVBitmap& b, int32_t fileType) {
  const int32_t w = fileType == ioBMPRAW ? 24 : 3, h = fileType == ioBMPRAW ? 16 : 2;
  b.Allocate(w, h, rv24RGB);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) *b.GetPPixels_rv24RGB(x, y) = TRGB{uint8_t(40 + x), uint8_t(90 + y), uint8_t(x * y)};
}
Bytes BytesOf(TRVBitmap& b) {
  Bytes v = {uint8_t(b.GetWidth()), uint8_t(b.GetHeight()), uint8_t(b.GetPixelFormat()), b.HasAlphaBitmap()};
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels(x, y);
      v.insert(v.end(), {c.r, c.g, c.b});
    }
  return v;
}

// The first `size` bytes of `file` loaded as its format (the reader its type names, as a file's
// extension chooses it), image `index`. AVI files, which have no registry row, load from a file
// of `dir`.
TLoaded Load(const Bytes& file, size_t size, const TFixture& f, int index, const iotest::TempDir& dir) {
  TRastovaIO io;
  io.Params.SetImageIndex(index);
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  CallersPicture(b, f.fileType);
  const Bytes before = BytesOf(b);
  if (f.fileType == ioAVI) {
    const std::string path = dir.File(std::string("cut-") + f.file);
    iotest::WriteFileBytes(path, Bytes(file.begin(), file.begin() + std::ptrdiff_t(size)));
    io.LoadFromFile(path);
  } else {
    io.LoadFromBuffer(file.data(), int64_t(size), f.fileType);
  }
  TLoaded p;
  p.ok = !io.Aborting;
  p.end = io.LoadVerdict.End;
  p.kept = p.ok || BytesOf(b) == before;
  if (!p.ok) return p;
  p.w = b.GetWidth();
  p.h = b.GetHeight();
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const TRGB c = b.GetPixels(x, y);
      p.pixels.insert(p.pixels.end(), {c.r, c.g, c.b, uint8_t(b.HasAlphaBitmap() ? b.GetAlpha(x, y) : 255)});
    }
  return p;
}

// Every byte of the first kilobyte (where the signatures, headers, directories and tables lie),
// and about 256 places spread over the rest.
std::vector<size_t> Cuts(size_t size) {
  std::vector<size_t> cuts;
  const size_t dense = std::min<size_t>(size, 1024);
  for (size_t n = 1; n < dense; ++n) cuts.push_back(n);
  const size_t step = std::max<size_t>(1, (size - dense) / 256);
  for (size_t n = dense; n < size; n += step) cuts.push_back(n);
  return cuts;
}

class CutVerdicts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new iotest::TempDir;
    iotest::WriteOwnDrawingAndCameraFiles(*dir_);
    written_ = iotest::HavePillow() &&
               iotest::RunPython("import os\nos.chdir('" + dir_->File("") + "')\n" + kFixtureScript);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(written_) << "the fixture script failed: Pillow, pydicom, ImageMagick, libtiff's, dcmtk's, "
                             "OpenJPEG's and JPEG XR's tools are installed by scripts/install-deps.sh";
  }
  static Bytes File(const TFixture& f) { return iotest::ReadFileBytes(dir_->File(f.file)); }
  static iotest::TempDir* dir_;
  static bool written_;
};
iotest::TempDir* CutVerdicts::dir_ = nullptr;
bool CutVerdicts::written_ = false;

TEST_F(CutVerdicts, EveryReadableFormatHasFilesToCut) {
  ASSERT_TRUE(FileFormatRegistryBuilt());
  std::set<int32_t> covered;
  for (const TFixture& f : kFixtures) covered.insert(f.fileType);
  for (int32_t i = 0; i < FileFormatCount(); ++i) {
    const TRVFileFormatInfo* info = FileFormatAt(i);
    if (info->ReadRoutine) {
      EXPECT_TRUE(covered.count(info->FileType))
          << info->Description << " (file type " << info->FileType << ") is read but has no file to cut";
    }
  }
}

TEST_F(CutVerdicts, AFileCutAnywhereFailsAsCutShortOrGivesTheWholePicture) {
  for (const TFixture& f : kFixtures) {
    const Bytes file = File(f);
    ASSERT_FALSE(file.empty()) << f.file << " was not written";
    const int index = f.pages - 1;  // the last page: every cut before its end takes it away
    const TLoaded whole = Load(file, file.size(), f, index, *dir_);
    ASSERT_TRUE(whole.ok) << f.file << ": the whole file does not load (" << iotest::LoadEndName(whole.end) << ")";
    // The faults of a file, as runs of cuts told alike, so that one wrong verdict over a header
    // reads as one line.
    std::ostringstream faults;
    std::string last;
    size_t first = 0, previous = 0, count = 0;
    const auto flush = [&] {
      if (!last.empty())
        faults << "\n  cut at " << first << (previous != first ? " to " + std::to_string(previous) : "")
               << " of " << file.size() << " bytes: " << last;
    };
    for (const size_t cut : Cuts(file.size())) {
      const TLoaded p = Load(file, cut, f, index, *dir_);
      std::string fault;
      if (!p.ok && p.end != TRVLoadEnd::CutShort)
        fault = std::string("fails as ") + iotest::LoadEndName(p.end) + ", not as cut short";
      else if (p.ok && (p.w != whole.w || p.h != whole.h || p.pixels != whole.pixels))
        fault = "loads as success with pixels other than the whole file's";
      else if (!p.kept)
        fault = "fails, and the picture it was loaded into did not stay as it was";
      if (fault != last) {
        flush();
        last = fault;
        first = cut;
      }
      previous = cut;
      count += !fault.empty();
    }
    flush();
    EXPECT_EQ(count, 0u) << f.file << ": " << count << " cuts told wrong" << faults.str();
  }
}

TEST_F(CutVerdicts, APagePastTheLastFailsAsPastTheLastPage) {
  for (const TFixture& f : kFixtures) {
    if (f.pages < 2) continue;
    const Bytes file = File(f);
    const TLoaded last = Load(file, file.size(), f, f.pages - 1, *dir_);
    EXPECT_TRUE(last.ok) << f.file << ": its last page does not load";
    for (const int index : {f.pages, f.pages + 7}) {
      const TLoaded p = Load(file, file.size(), f, index, *dir_);
      EXPECT_FALSE(p.ok) << f.file << ": page " << index << " of " << f.pages << " loads";
      EXPECT_EQ(p.end, TRVLoadEnd::PastLastPage)
          << f.file << ": page " << index << " of " << f.pages << " fails as " << iotest::LoadEndName(p.end);
      EXPECT_TRUE(p.kept) << f.file << ": page " << index << " of " << f.pages
                          << " fails, and the picture it was loaded into did not stay as it was";
    }
  }
}

}  // namespace
}  // namespace cut_verdicts
}  // namespace rv
