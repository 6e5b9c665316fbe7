// The size policy: one limit of pixels (TRastovaIO::MaxPicturePixels, by default Pillow's
// 178,956,970) for every picture the library decodes, each page, frame, layer, entry and
// animation canvas, admitted by the progress record's AdmitPicture before anything of it is
// allocated. Generated from the format registry: every readable format (and AVI, read without a
// row) has a road here, each with a small real file written by the field's tools (or the test)
// and a way to make its header claim another size. Such a file claiming a picture past the limit
// is refused as SizeRefused, with the sentence naming the size and the limit, for a few
// megabytes of allocation at most (the picture itself would take gigabytes); the same file as it
// is is refused under a limit one pixel below its picture and loads at its picture's size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/codecs/tests/RawTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace size_policy {
namespace {

using iotest::TempDir;
using Bytes = std::vector<uint8_t>;

// Past the default limit in every format's fields (16-bit sizes included): 900,000,000 pixels.
constexpr uint32_t kClaimed = 30000;
// What a refused load may allocate in all: its file's buffers and headers, never its picture.
constexpr size_t kRefusalBytes = size_t(16) << 20;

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
void PutLe(Bytes& d, size_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) d.at(at + size_t(i)) = uint8_t(v >> (8 * i));
}
void PutBe(Bytes& d, size_t at, uint32_t v, int width) {
  for (int i = 0; i < width; ++i) d.at(at + size_t(i)) = uint8_t(v >> (8 * (width - 1 - i)));
}
size_t Find(const Bytes& d, const std::string& what, size_t from = 0) {
  const Bytes bytes(what.begin(), what.end());
  const auto it =
      std::search(d.begin() + std::ptrdiff_t(std::min(from, d.size())), d.end(), bytes.begin(), bytes.end());
  return it == d.end() ? std::string::npos : size_t(it - d.begin());
}
uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A size claimed: false when the file's fields to change were not found.
using TClaim = bool (*)(Bytes& file, int index, uint32_t width, uint32_t height);

// The entry of `tag` in the IFD of page `index` of a little-endian TIFF structure at `base`.
size_t TiffEntry(const Bytes& d, int index, uint16_t tag, size_t base = 0) {
  uint32_t ifd = Le(d, base + 4, 4);
  for (int page = 0; page < index && ifd != 0; ++page) ifd = Le(d, base + ifd + 2 + 12 * Le(d, base + ifd, 2), 4);
  if (ifd == 0 || base + ifd + 2 > d.size()) return std::string::npos;
  for (uint32_t i = 0, n = Le(d, base + ifd, 2); i < n; ++i)
    if (Le(d, base + ifd + 2 + 12 * i, 2) == tag) return base + ifd + 2 + 12 * i;
  return std::string::npos;
}
bool PutTiffLong(Bytes& d, int index, uint16_t tag, uint32_t v, size_t base = 0) {
  const size_t e = TiffEntry(d, index, tag, base);
  if (e == std::string::npos) return false;
  PutLe(d, e + 2, 4, 2);  // LONG
  PutLe(d, e + 4, 1, 4);
  PutLe(d, e + 8, v, 4);
  return true;
}
bool ClaimTiff(Bytes& d, int index, uint32_t w, uint32_t h, size_t base) {
  return PutTiffLong(d, index, 256, w, base) && PutTiffLong(d, index, 257, h, base);
}
bool ClaimTiff(Bytes& d, int index, uint32_t w, uint32_t h) { return ClaimTiff(d, index, w, h, 0); }
bool ClaimHdp(Bytes& d, int, uint32_t w, uint32_t h) {
  return PutTiffLong(d, 0, 0xBC80, w) && PutTiffLong(d, 0, 0xBC81, h);
}

// The image descriptor of frame `index`, and the logical screen when `screen`.
size_t GifDescriptor(const Bytes& d, int index) {
  size_t p = 13 + ((d[10] & 0x80) ? 3u << ((d[10] & 7) + 1) : 0);
  const auto skip = [&] {
    while (p < d.size() && d[p] != 0) p += d[p] + 1u;
    ++p;
  };
  for (int frame = 0; p < d.size() && d[p] != 0x3B;) {
    if (d[p] == 0x21) {
      p += 2;
      skip();
    } else if (d[p] == 0x2C) {
      if (frame++ == index) return p;
      p += 10 + ((d[p + 9] & 0x80) ? 3u << ((d[p + 9] & 7) + 1) : 0) + 1;
      skip();
    } else {
      break;
    }
  }
  return std::string::npos;
}
bool ClaimGifFrame(Bytes& d, int index, uint32_t w, uint32_t h) {
  const size_t at = GifDescriptor(d, index);
  if (at == std::string::npos) return false;
  PutLe(d, at + 5, w, 2);
  PutLe(d, at + 7, h, 2);
  if (index == 0) {
    PutLe(d, 6, w, 2);
    PutLe(d, 8, h, 2);
  }
  return true;
}
// The animation's canvas (its logical screen) alone; the frames keep their sizes.
bool ClaimGifCanvas(Bytes& d, int, uint32_t w, uint32_t h) {
  PutLe(d, 6, w, 2);
  PutLe(d, 8, h, 2);
  return true;
}

bool ClaimJpeg(Bytes& d, int, uint32_t w, uint32_t h) {
  for (size_t p = 2; p + 9 < d.size();) {
    if (d[p] != 0xFF) return false;
    const uint8_t m = d[p + 1];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      PutBe(d, p + 5, h, 2);
      PutBe(d, p + 7, w, 2);
      return true;
    }
    p += 2 + Be(d, p + 2, 2);
  }
  return false;
}

bool ClaimPcxAt(Bytes& d, size_t at, uint32_t w, uint32_t h) {
  if (at + 128 > d.size()) return false;
  PutLe(d, at + 4, 0, 2);
  PutLe(d, at + 6, 0, 2);
  PutLe(d, at + 8, w - 1, 2);
  PutLe(d, at + 10, h - 1, 2);
  // Bytes per line as the width needs them (the header is refused otherwise).
  PutLe(d, at + 66, ((w * d[at + 3] + 7) / 8 + 1) & ~1u, 2);
  return true;
}
bool ClaimPcx(Bytes& d, int, uint32_t w, uint32_t h) { return ClaimPcxAt(d, 0, w, h); }
bool ClaimDcx(Bytes& d, int index, uint32_t w, uint32_t h) { return ClaimPcxAt(d, Le(d, 4 + 4 * size_t(index), 4), w, h); }

bool ClaimBmp(Bytes& d, int, uint32_t w, uint32_t h) {
  PutLe(d, 18, w, 4);
  PutLe(d, 22, h, 4);
  return true;
}

// The bitmap header of the entry's image (its height counts the AND mask's rows too).
bool ClaimIcon(Bytes& d, int index, uint32_t w, uint32_t h) {
  const size_t at = Le(d, 6 + 16 * size_t(index) + 12, 4);
  if (at + 40 > d.size() || Le(d, at, 4) != 40) return false;
  PutLe(d, at + 4, w, 4);
  PutLe(d, at + 8, 2 * h, 4);
  return true;
}

bool ClaimPng(Bytes& d, int, uint32_t w, uint32_t h) {
  if (d.size() < 33 || std::memcmp(&d[12], "IHDR", 4) != 0) return false;
  PutBe(d, 16, w, 4);
  PutBe(d, 20, h, 4);
  PutBe(d, 29, Crc32(&d[12], 17), 4);
  return true;
}

bool ClaimDicom(Bytes& d, int, uint32_t w, uint32_t h) {
  const size_t rows = Find(d, std::string("\x28\x00\x10\x00US\x02\x00", 8));
  const size_t columns = Find(d, std::string("\x28\x00\x11\x00US\x02\x00", 8));
  if (rows == std::string::npos || columns == std::string::npos) return false;
  PutLe(d, rows + 8, h, 2);
  PutLe(d, columns + 8, w, 2);
  return true;
}

bool ClaimTga(Bytes& d, int, uint32_t w, uint32_t h) {
  PutLe(d, 12, w, 2);
  PutLe(d, 14, h, 2);
  return true;
}

bool ClaimPnm(Bytes& d, int, uint32_t w, uint32_t h) {
  const size_t at = Find(d, "24 16");
  if (at == std::string::npos) return false;
  const std::string size = std::to_string(w) + " " + std::to_string(h);
  d.erase(d.begin() + std::ptrdiff_t(at), d.begin() + std::ptrdiff_t(at + 5));
  d.insert(d.begin() + std::ptrdiff_t(at), size.begin(), size.end());
  return true;
}

Bytes MultiByte(uint32_t v) {
  Bytes out = {uint8_t(v & 0x7F)};
  for (v >>= 7; v != 0; v >>= 7) out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
  return out;
}
bool ClaimWbmp(Bytes& d, int, uint32_t w, uint32_t h) {
  if (d.size() < 4 || d[2] != 24 || d[3] != 16) return false;
  Bytes size = MultiByte(w), height = MultiByte(h);
  size.insert(size.end(), height.begin(), height.end());
  d.erase(d.begin() + 2, d.begin() + 4);
  d.insert(d.begin() + 2, size.begin(), size.end());
  return true;
}

// SIZ of the code stream (one tile of the whole picture), and a JP2 file's image header box.
bool ClaimJ2000(Bytes& d, int, uint32_t w, uint32_t h) {
  const size_t siz = Find(d, "\xFF\x4F\xFF\x51");
  if (siz == std::string::npos) return false;
  const size_t at = siz + 2;
  PutBe(d, at + 6, w, 4);
  PutBe(d, at + 10, h, 4);
  PutBe(d, at + 14, 0, 4);
  PutBe(d, at + 18, 0, 4);
  PutBe(d, at + 22, w, 4);
  PutBe(d, at + 26, h, 4);
  PutBe(d, at + 30, 0, 4);
  PutBe(d, at + 34, 0, 4);
  const size_t ihdr = Find(d, "ihdr");
  if (ihdr != std::string::npos) {
    PutBe(d, ihdr + 4, h, 4);
    PutBe(d, ihdr + 8, w, 4);
  }
  return true;
}

// The document's size, and so the canvas of its layers.
bool ClaimPsd(Bytes& d, int, uint32_t w, uint32_t h) {
  PutBe(d, 14, h, 4);
  PutBe(d, 18, w, 4);
  return true;
}
// The first layer's rectangle; the document keeps its size.
bool ClaimPsdLayer(Bytes& d, int, uint32_t w, uint32_t h) {
  size_t p = 26;
  p += 4 + Be(d, p, 4);  // colour mode data
  p += 4 + Be(d, p, 4);  // image resources
  const size_t layerInfo = p + 4;
  if (Be(d, p, 4) == 0 || Be(d, layerInfo, 4) == 0) return false;
  const size_t record = layerInfo + 4 + 2;  // the layer count before the first record
  PutBe(d, record, 0, 4);
  PutBe(d, record + 4, 0, 4);
  PutBe(d, record + 8, h, 4);
  PutBe(d, record + 12, w, 4);
  return true;
}

// The main header's and the video stream format's sizes.
bool ClaimAvi(Bytes& d, int, uint32_t w, uint32_t h) {
  const size_t avih = Find(d, "avih"), strf = Find(d, "strf");
  if (avih == std::string::npos || strf == std::string::npos) return false;
  PutLe(d, avih + 8 + 32, w, 4);
  PutLe(d, avih + 8 + 36, h, 4);
  PutLe(d, strf + 8 + 4, w, 4);
  PutLe(d, strf + 8 + 8, h, 4);
  return true;
}

// Metafiles have no pixel size of their own: the picture drawn is the size the caller asks
// (held to MetafileSizeLimit a side), which the claim stands for.
bool ClaimNothing(Bytes&, int, uint32_t, uint32_t) { return true; }

struct TRoad {
  int32_t fileType;
  const char* path;
  const char* file;
  int index;
  TClaim claim;
};

const TRoad kRoads[] = {
    {ioTIFF, "page", "plain.tif", 0, ClaimTiff},
    {ioTIFF, "second page", "pages.tif", 1, ClaimTiff},
    {ioGIF, "picture", "plain.gif", 0, ClaimGifFrame},
    {ioGIF, "frame", "frames.gif", 2, ClaimGifFrame},
    {ioGIF, "animation canvas", "frames.gif", 2, ClaimGifCanvas},
    {ioJPEG, "baseline", "baseline.jpg", 0, ClaimJpeg},
    {ioJPEG, "progressive", "progressive.jpg", 0, ClaimJpeg},
    {ioJPEG, "arithmetic", "arithmetic.jpg", 0, ClaimJpeg},
    {ioPCX, "picture", "plain.pcx", 0, ClaimPcx},
    {ioBMP, "picture", "plain.bmp", 0, ClaimBmp},
    {ioBMPRAW, "raw bitmap", "raw.rgb", 0, ClaimNothing},
    {ioICO, "entry", "two.ico", 1, ClaimIcon},
    {ioCUR, "cursor", "plain.cur", 0, ClaimIcon},
    {ioPNG, "picture", "plain.png", 0, ClaimPng},
    {ioDICOM, "native", "native.dcm", 0, ClaimDicom},
    {ioDICOM, "frames", "frames.dcm", 2, ClaimDicom},
    {ioDICOM, "JPEG 2000", "j2k.dcm", 0, ClaimDicom},
    {ioWMF, "metafile", "drawing.wmf", 0, ClaimNothing},
    {ioEMF, "metafile", "drawing.emf", 0, ClaimNothing},
    {ioTGA, "picture", "plain.tga", 0, ClaimTga},
    {ioPXM, "picture", "plain.ppm", 0, ClaimPnm},
    {ioWBMP, "picture", "plain.wbmp", 0, ClaimWbmp},
    {ioJP2, "picture", "plain.jp2", 0, ClaimJ2000},
    {ioJ2K, "code stream", "plain.j2k", 0, ClaimJ2000},
    {ioDCX, "page", "pages.dcx", 1, ClaimDcx},
    {ioRAW, "DNG", "camera.nef", 0, ClaimTiff},
    {ioPSD, "document", "plain.psd", 0, ClaimPsd},
    {ioPSD, "layer", "plain.psd", 0, ClaimPsdLayer},
    {ioHDP, "picture", "lossless.wdp", 0, ClaimHdp},
    {ioAVI, "frame", "mjpeg.avi", 1, ClaimAvi},
};

const char* const kFixtureScript = R"PY(
import os, struct, subprocess
import numpy as np
from PIL import Image
W, H = 24, 16
def picture(k, h=H):
    im = Image.new('RGB', (W, h))
    im.putdata([((x * 9 + k * 40) % 256, (y * 13 + k * 70) % 256, (x * 5 + y * 7 + k * 25) % 256)
                for y in range(h) for x in range(W)])
    return im
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
src = picture(0)
src.save('src.png'); picture(3).save('other.png')
src.save('plain.tif'); src.save('pages.tif', save_all=True, append_images=[picture(1)])
src.quantize(64).save('plain.gif')
frames = [picture(k).quantize(64) for k in range(3)]
frames[0].save('frames.gif', save_all=True, append_images=frames[1:], duration=50, loop=0)
src.save('baseline.jpg', quality=90); src.save('progressive.jpg', quality=90, progressive=True)
src.save('src.ppm'); run('cjpeg', '-arithmetic', '-outfile', 'arithmetic.jpg', 'src.ppm')
src.save('plain.pcx'); src.save('plain.bmp'); open('raw.rgb', 'wb').write(src.tobytes())
picture(2).crop((0, 0, 16, 16)).save('small.png')
run('convert', 'src.png', 'small.png', 'two.ico')
run('convert', 'src.png', 'CUR:plain.cur')
src.save('plain.png'); src.save('plain.tga'); src.save('plain.ppm')
open('plain.wbmp', 'wb').write(bytes([0, 0, W, H]) + bytes(3 * H))
layered = src.convert('RGBA'); layered.save('layered.png')
run('convert', 'layered.png', '(', '+clone', ')', 'plain.psd')
run('convert', 'other.png', 'src.png', 'DCX:pages.dcx')
run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.jp2')
run('opj_compress', '-n', '3', '-i', 'src.ppm', '-o', 'plain.j2k')
src.save('src.bmp'); run('JxrEncApp', '-i', 'src.bmp', '-o', 'lossless.wdp', '-q', '1')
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
dicom('native.dcm', [levels(0)])
dicom('frames.dcm', [levels(k) for k in range(3)])
Image.fromarray(levels(0), 'L').save('levels.pgm')
run('opj_compress', '-n', '3', '-i', 'levels.pgm', '-o', 'levels.j2k')
dicom('j2k.dcm', [levels(0)], '1.2.840.10008.1.2.4.90', [open('levels.j2k', 'rb').read()])
for k in range(4):
    picture(k).save('frame%d.png' % k)
run('ffmpeg', '-v', 'error', '-y', '-framerate', '10', '-i', 'frame%d.png', '-c:v', 'mjpeg', '-q:v', '2', '-threads', '1',
    'mjpeg.avi')
open('flat.ppm', 'wb').write(b'P6\n64 64\n255\n' + bytes([128]) * (64 * 64 * 3))
run('cjpeg', '-arithmetic', '-outfile', 'flat.jpg', 'flat.ppm')
d = bytearray(open('flat.jpg', 'rb').read())
sof = d.find(b'\xff\xc9')
struct.pack_into('>HH', d, sof + 5, 3000, 3000)
open('flat-3000.jpg', 'wb').write(d)
Image.new('RGB', (1024, 1024), (90, 160, 40)).save('big-frame.png')
run('ffmpeg', '-v', 'error', '-y', '-framerate', '10', '-i', 'big-frame.png', '-c:v', 'mjpeg', '-q:v', '2', '-threads', '1',
    'big-frames.avi')
)PY";

// A road's file loaded as a caller loads it, under `limit` pixels; `w` x `h` the size asked of a
// metafile or given to a raw bitmap.
struct TLoad {
  bool ok = false;
  TRVLoadVerdict verdict;
  int width = 0, height = 0;
  size_t allocated = 0;
};

TLoad Load(const std::string& name, const TRoad& road, int64_t limit, int w, int h) {
  TRastovaIO io;
  io.MaxPicturePixels = limit;
  io.Params.SetImageIndex(road.index);
  if (road.fileType == ioPSD) io.Params.PSD_ReadLayers = true;
  TRVBitmap& b = *io.GetAttachedRVBitmap();
  if (road.fileType == ioBMPRAW) b.Allocate(w, h, rv1g);
  TLoad out;
  out.allocated = test_support::TotalAllocationDuring([&] {
    if (road.fileType == ioBMPRAW)
      io.LoadFromFileRawBitmap(name);
    else if (road.fileType == ioWMF || road.fileType == ioEMF)
      io.ImportMetafile(name, w, h, false);
    else
      io.LoadFromFile(name);
  });
  out.ok = !io.Aborting;
  out.verdict = io.LoadVerdict;
  out.width = b.GetWidth();
  out.height = b.GetHeight();
  return out;
}

std::string RoadName(const TRoad& r) {
  const TRVFileFormatInfo* info = GetFileFormatInfo(r.fileType);
  return std::string(info ? info->Description : r.fileType == ioAVI ? "AVI" : "?") + " " + r.path + " (" +
         r.file + ")";
}

class SizePolicy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    iotest::WriteOwnDrawingAndCameraFiles(*dir_);
    fixtures_ = iotest::HavePillow() &&
                iotest::RunPython("import os\nos.chdir('" + dir_->File("") + "')\n" + kFixtureScript);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static bool fixtures_;

 public:
  static const TempDir& Dir() { return *dir_; }
};
TempDir* SizePolicy::dir_ = nullptr;
bool SizePolicy::fixtures_ = false;
std::string SizePolicyDir(const char* file) { return SizePolicy::Dir().File(file); }

TEST_F(SizePolicy, EveryReadableFormatHasARoad) {
  ASSERT_TRUE(FileFormatRegistryBuilt());
  std::set<int32_t> covered;
  for (const TRoad& r : kRoads) covered.insert(r.fileType);
  std::vector<int32_t> readable = {ioAVI};  // read without a registry row
  for (int32_t i = 0; i < FileFormatCount(); ++i)
    if (FileFormatAt(i)->ReadRoutine) readable.push_back(FileFormatAt(i)->FileType);
  for (const int32_t type : readable) {
    const TRVFileFormatInfo* info = GetFileFormatInfo(type);
    EXPECT_TRUE(covered.count(type)) << (info ? info->Description : "AVI") << " (file type " << type
                                     << ") is read but has no road in the size policy's table";
  }
}

// A header claiming 30000 x 30000 pixels on every road: refused as SizeRefused, with the sentence,
// before the picture is allocated. Before the policy, such files failed as damaged or cut short
// (their data cannot fill the picture) or, for flat JPEG 2000 and arithmetic JPEG, loaded after
// gigabytes; none said SizeRefused.
TEST_F(SizePolicy, APictureClaimedPastTheLimitIsRefusedBeforeItIsAllocated) {
  ASSERT_TRUE(fixtures_) << "Pillow, pydicom, ImageMagick, OpenJPEG's, libjpeg's and JPEG XR's tools and ffmpeg "
                            "are installed by scripts/install-deps.sh";
  const int32_t sideLimit = MetafileSizeLimit;
  MetafileSizeLimit = 40000;
  const std::string sentence = "30000 x 30000 pixels, more than the 178,956,970 this program opens";
  for (const TRoad& road : kRoads) {
    SCOPED_TRACE(RoadName(road));
    Bytes file = iotest::ReadFileBytes(dir_->File(road.file));
    if (file.empty() || !road.claim(file, road.index, kClaimed, kClaimed)) {
      ADD_FAILURE() << "its file was not written, or its size fields were not found";
      continue;
    }
    const std::string claimed = dir_->File(std::string("claimed-") + road.file);
    iotest::WriteFileBytes(claimed, file);
    const TLoad l = Load(claimed, road, kDefaultMaxPicturePixels, int(kClaimed), int(kClaimed));
    EXPECT_FALSE(l.ok) << "loads as success";
    EXPECT_EQ(int(l.verdict.End), int(TRVLoadEnd::SizeRefused)) << "the verdict is not SizeRefused";
    EXPECT_EQ(l.verdict.Refusal, sentence);
    EXPECT_LE(l.allocated, kRefusalBytes) << "bytes allocated by the refused load";
  }
  MetafileSizeLimit = sideLimit;
}

// Each road's file as it is, under a lowered limit: one pixel below its picture refuses it, its
// picture's own size loads it. Before, the limit was not asked and the files loaded whatever it
// was.
TEST_F(SizePolicy, ALoweredLimitHoldsEveryRoad) {
  ASSERT_TRUE(fixtures_);
  for (const TRoad& road : kRoads) {
    SCOPED_TRACE(RoadName(road));
    const std::string name = dir_->File(road.file);
    const TLoad whole = Load(name, road, kDefaultMaxPicturePixels, 24, 16);
    const int64_t pixels = int64_t(whole.width) * whole.height;
    if (!whole.ok || pixels <= 1) {
      ADD_FAILURE() << "the file does not load";
      continue;
    }
    const TLoad below = Load(name, road, pixels - 1, 24, 16);
    EXPECT_FALSE(below.ok) << "loads under a limit of " << pixels - 1 << " pixels";
    EXPECT_EQ(int(below.verdict.End), int(TRVLoadEnd::SizeRefused));
    EXPECT_LE(below.allocated, kRefusalBytes);
    // A camera's sensor is larger than the picture made of it: its raw size is what is admitted.
    if (road.fileType == ioRAW) continue;
    EXPECT_EQ(below.verdict.Refusal, std::to_string(whole.width) + " x " + std::to_string(whole.height) +
                                         " pixels, more than the " + std::to_string(pixels - 1) +
                                         " this program opens");
    EXPECT_TRUE(Load(name, road, pixels, 24, 16).ok) << "refused at a limit of its own " << pixels << " pixels";
  }
}

// Files of a few hundred bytes that claim huge pictures, made as real tools make them: OpenJPEG's
// code streams of a flat picture whose SIZ claims 32,768 x 32,768 (grey) and 16,384 x 16,384
// (RGB), the first as the frame of a DICOM file, and libjpeg's arithmetic-coded flat picture whose
// SOF claims 46,340 x 46,340. Each is a few hundred bytes; each loaded as success after 6 to 143 s and 0.5 to 7.5 GB
// (what opj_decompress and libjpeg spend on them too). Pillow and ImageMagick refuse them at
// once; so does the library now, through TRastovaIO::LoadFromFile, for a few megabytes. The flat
// files of the round before, within the limit, still load.
TEST_F(SizePolicy, TinyFilesClaimingHugePicturesAreRefusedAtOnce) {
  ASSERT_TRUE(fixtures_);
  TempDir dir;
  ASSERT_TRUE(iotest::RunPython("import os, struct, subprocess\n"
                                "os.chdir('" + dir.File("") + "')\n" + R"PY(
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def flat(name, w, h, channels):
    head = b'P5' if channels == 1 else b'P6'
    open(name, 'wb').write(head + b'\n%d %d\n255\n' % (w, h) + bytes([128]) * (w * h * channels))
def claim_siz(name, out, w, h):
    d = bytearray(open(name, 'rb').read())
    siz = d.find(b'\xff\x51')
    struct.pack_into('>IIIIIIII', d, siz + 4 + 2, w, h, 0, 0, w, h, 0, 0)
    open(out, 'wb').write(d)
flat('grey.pgm', 64, 64, 1); run('opj_compress', '-i', 'grey.pgm', '-o', 'grey.j2k')
claim_siz('grey.j2k', 'flat-32768.j2k', 32768, 32768)
flat('rgb.ppm', 64, 64, 3); run('opj_compress', '-i', 'rgb.ppm', '-o', 'rgb.j2k')
claim_siz('rgb.j2k', 'flat-rgb-16384.j2k', 16384, 16384)
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate
meta = FileMetaDataset()
meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
meta.MediaStorageSOPInstanceUID = '1.2.3.4.5'
meta.TransferSyntaxUID = '1.2.840.10008.1.2.4.90'
ds = FileDataset('flat-32768.dcm', {}, file_meta=meta, preamble=b'\0' * 128)
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
ds.Rows, ds.Columns, ds.SamplesPerPixel, ds.PhotometricInterpretation = 32768, 32768, 1, 'MONOCHROME2'
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.PixelData = encapsulate([open('flat-32768.j2k', 'rb').read()])
ds['PixelData'].is_undefined_length = True
ds.save_as('flat-32768.dcm', write_like_original=False)
flat('small.ppm', 64, 64, 3); run('cjpeg', '-arithmetic', '-outfile', 'small.jpg', 'small.ppm')
d = bytearray(open('small.jpg', 'rb').read())
sof = d.find(b'\xff\xc9')
struct.pack_into('>HH', d, sof + 5, 46340, 46340)
open('flat-46340.jpg', 'wb').write(d)
flat('flat3000.ppm', 3000, 3000, 3); run('opj_compress', '-i', 'flat3000.ppm', '-o', 'flat-3000.j2k')
flat('flat2000.ppm', 2000, 2000, 3); run('cjpeg', '-arithmetic', '-outfile', 'flat-2000.jpg', 'flat2000.ppm')
)PY"));
  struct {
    const char* file;
    const char* sentence;  // empty: loads
  } cases[] = {
      {"flat-32768.j2k", "32768 x 32768 pixels, more than the 178,956,970 this program opens"},
      {"flat-rgb-16384.j2k", "16384 x 16384 pixels, more than the 178,956,970 this program opens"},
      {"flat-32768.dcm", "32768 x 32768 pixels, more than the 178,956,970 this program opens"},
      {"flat-46340.jpg", "46340 x 46340 pixels, more than the 178,956,970 this program opens"},
      {"flat-3000.j2k", ""},
      {"flat-2000.jpg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string name = dir.File(c.file);
    const size_t bytes = iotest::ReadFileBytes(name).size();
    ASSERT_GT(bytes, 0u);
    if (c.sentence[0] != 0) {
      EXPECT_LT(bytes, 1024u) << "the file is not a tiny one";
    }
    TRastovaIO io;
    const size_t allocated = test_support::TotalAllocationDuring([&] { io.LoadFromFile(name); });
    if (c.sentence[0] == 0) {
      EXPECT_FALSE(io.Aborting) << "a flat picture within the limit is refused";
      EXPECT_GT(io.GetAttachedRVBitmap()->GetWidth(), 1000);
      continue;
    }
    EXPECT_TRUE(io.Aborting) << "loads as success";
    EXPECT_EQ(int(io.LoadVerdict.End), int(TRVLoadEnd::SizeRefused));
    EXPECT_EQ(io.LoadVerdict.Refusal, c.sentence);
    EXPECT_LE(allocated, kRefusalBytes) << "bytes allocated by the refused load";
  }
}


// ---------------------------------------------------------------- pictures inside pictures

// The pictures a reader decodes inside a load apart from the load's own (previews, thumbnails,
// blocks) and the frames a decoder makes go through the same policy, with the caller's limit: a
// Canon CRW's preview (heap entry 0x2007), a Photoshop thumbnail (resource 1036), a JPEG's EXIF
// thumbnail, and AVI frames larger than the file's headers say. Each file's inner picture is a
// flat arithmetic-coded JPEG of 64 x 64 whose SOF claims 3,000 x 3,000 (a few hundred bytes that
// decode to 27 MB), or MJPEG frames of 1,024 x 1,024 under headers of 24 x 16.
struct TNestedRoad {
  int32_t fileType;
  const char* what;
  const char* file;  // written by NestedFixtures
  int64_t limit;
  bool (*ask)(TIOParamsVals&);  // the parameters of the load; true: the inner picture is asked for
  const char* refusal;          // empty: the load's own picture loads, the inner one is left out
};

bool AskNothing(TIOParamsVals&) { return false; }
bool AskCameraPreview(TIOParamsVals& p) { return p.RAW_GetExifThumbnail = true; }
bool AskPhotoshopThumbnail(TIOParamsVals& p) { return p.GetThumbnail = true; }

const TNestedRoad kNestedRoads[] = {
    {ioRAW, "CRW preview asked for", "preview.crw", 262144, AskCameraPreview,
     "3000 x 3000 pixels, more than the 262,144 this program opens"},
    {ioRAW, "CRW preview not asked for", "preview.crw", kDefaultMaxPicturePixels, AskNothing, nullptr},
    {ioPSD, "thumbnail asked for", "thumbnail.psd", 384, AskPhotoshopThumbnail,
     "3000 x 3000 pixels, more than the 384 this program opens"},
    {ioPSD, "thumbnail not asked for", "thumbnail.psd", kDefaultMaxPicturePixels, AskNothing, ""},
    {ioJPEG, "EXIF thumbnail", "exif.jpg", 384, AskNothing, ""},
    {ioAVI, "frames larger than the headers", "big-frames.avi", 384, AskNothing,
     "1024 x 1024 pixels, more than the 384 this program opens"},
};

// A Canon CIFF file of one heap holding the preview JPEG as entry 0x2007.
Bytes CrwWithPreview(const Bytes& jpeg) {
  Bytes f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R', 0, 0, 1, 0};
  f.resize(26, 0);
  const size_t heap = f.size();
  f.insert(f.end(), jpeg.begin(), jpeg.end());
  const size_t dir = f.size() - heap;
  f.resize(f.size() + 2 + 10 + 4);
  PutLe(f, heap + dir, 1, 2);
  PutLe(f, heap + dir + 2, 0x2007, 2);
  PutLe(f, heap + dir + 4, uint32_t(jpeg.size()), 4);
  PutLe(f, heap + dir + 8, 0, 4);
  PutLe(f, heap + dir + 12, uint32_t(dir), 4);
  return f;
}

// The document with the JPEG as its thumbnail resource (1036), ahead of its other resources.
Bytes PsdWithThumbnail(Bytes psd, const Bytes& jpeg) {
  size_t p = 26;
  p += 4 + Be(psd, p, 4);  // colour mode data
  Bytes resource = {'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0, 0, 0, 0, 0};
  Bytes data(28, 0);
  PutBe(data, 0, 1, 4);
  PutBe(data, 24, 24, 2);
  PutBe(data, 26, 1, 2);
  data.insert(data.end(), jpeg.begin(), jpeg.end());
  if (data.size() % 2) data.push_back(0);
  PutBe(resource, 8, uint32_t(data.size()), 4);
  resource.insert(resource.end(), data.begin(), data.end());
  PutBe(psd, p, Be(psd, p, 4) + uint32_t(resource.size()), 4);
  psd.insert(psd.begin() + std::ptrdiff_t(p + 4), resource.begin(), resource.end());
  return psd;
}

class NestedPictures : public SizePolicy {
 protected:
  static void SetUpTestSuite() {
    SizePolicy::SetUpTestSuite();
    if (!fixtures_) return;
    const Bytes flat = iotest::ReadFileBytes(dir_->File("flat-3000.jpg"));
    iotest::WriteFileBytes(dir_->File("preview.crw"), CrwWithPreview(flat));
    iotest::WriteFileBytes(dir_->File("thumbnail.psd"),
                           PsdWithThumbnail(iotest::ReadFileBytes(dir_->File("plain.psd")), flat));
    // A 24 x 16 JPEG whose EXIF thumbnail (IFD 1) is the flat JPEG of 3,000 x 3,000.
    TRastovaIO io;
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    b.Allocate(24, 16, rv24RGB);
    b.Fill(0x204080);
    io.Params.EXIF_HasEXIFData = true;
    io.Params.EXIF_Thumbnail = std::make_unique<TRVBitmap>(64, 64, rv24RGB);
    io.Params.EXIF_Thumbnail->Fill(0x808080);
    io.SaveToFile(dir_->File("exif.jpg"));
    Bytes exif = iotest::ReadFileBytes(dir_->File("exif.jpg"));
    // The thumbnail's JPEG (IFD 1's JPEGInterchangeFormat, in the little-endian TIFF after the
    // 6-byte "Exif" header) replaced by the flat one, and IFD 1's sizes made its.
    const size_t tiff = Find(exif, "Exif") + 6;
    const size_t at = TiffEntry(exif, 1, 513, tiff), length = TiffEntry(exif, 1, 514, tiff);
    if (io.Aborting || at == std::string::npos || length == std::string::npos || Le(exif, length + 8, 4) < flat.size() ||
        !ClaimTiff(exif, 1, 3000, 3000, tiff)) {
      fixtures_ = false;
      return;
    }
    std::copy(flat.begin(), flat.end(), exif.begin() + std::ptrdiff_t(tiff + Le(exif, at + 8, 4)));
    PutLe(exif, length + 8, uint32_t(flat.size()), 4);
    iotest::WriteFileBytes(dir_->File("exif.jpg"), exif);
    // MJPEG frames of 1,024 x 1,024 under headers that say 24 x 16.
    Bytes avi = iotest::ReadFileBytes(dir_->File("big-frames.avi"));
    if (!ClaimAvi(avi, 0, 24, 16)) fixtures_ = false;
    iotest::WriteFileBytes(dir_->File("big-frames.avi"), avi);
  }
};

TLoad LoadNested(const TNestedRoad& road, bool& asked) {
  TRastovaIO io;
  io.MaxPicturePixels = road.limit;
  asked = road.ask(io.Params);
  TLoad out;
  out.allocated = test_support::TotalAllocationDuring([&] { io.LoadFromFile(SizePolicyDir(road.file)); });
  out.ok = !io.Aborting;
  out.verdict = io.LoadVerdict;
  out.width = io.GetAttachedRVBitmap()->GetWidth();
  out.height = io.GetAttachedRVBitmap()->GetHeight();
  return out;
}

// Under the caller's limit, an inner picture asked for (delivered as the load's picture, or the
// frame a decoder makes) is refused as SizeRefused with its own size in the sentence; one kept
// only as metadata is left out and the load's own picture loads; one not asked for is not
// decoded. None costs more than a few megabytes: before, each was decoded with a record of its
// own at the default limit (27 MB here; 538 MB for the preview of 13,000 x 13,000 in the
// report), whatever the caller's limit, and an AVI frame was held to the headers alone.
TEST_F(NestedPictures, PicturesInsidePicturesAreHeldToTheCallersLimit) {
  ASSERT_TRUE(fixtures_);
  for (const TNestedRoad& road : kNestedRoads) {
    SCOPED_TRACE(std::string(road.what) + " (" + road.file + ")");
    bool asked = false;
    const TLoad l = LoadNested(road, asked);
    EXPECT_LE(l.allocated, size_t(4) << 20) << "bytes allocated by the load";
    if (!road.refusal) continue;  // the file's own picture is none the reader can decode
    if (road.refusal[0] == 0) {
      EXPECT_TRUE(l.ok) << "the load's own picture does not load";
      EXPECT_EQ(l.width, 24);
      continue;
    }
    EXPECT_FALSE(l.ok) << "loads as success, " << l.width << " x " << l.height;
    EXPECT_EQ(int(l.verdict.End), int(TRVLoadEnd::SizeRefused)) << "the verdict is not SizeRefused";
    EXPECT_EQ(l.verdict.Refusal, road.refusal);
  }
}

// An inner picture asked for and within the limit is the load's picture.
TEST_F(NestedPictures, AnInnerPictureAskedForWithinTheLimitIsDelivered) {
  ASSERT_TRUE(fixtures_);
  for (const TNestedRoad& road : kNestedRoads) {
    TRastovaIO io;
    if (!road.ask(io.Params) || road.fileType == ioAVI) continue;
    SCOPED_TRACE(std::string(road.what) + " (" + road.file + ")");
    io.LoadFromFile(SizePolicyDir(road.file));
    EXPECT_FALSE(io.Aborting);
    EXPECT_EQ(io.GetAttachedRVBitmap()->GetWidth(), 3000);
  }
}

// Generated from the registry's roads and the inner pictures' roads: no reader makes a record
// with a verdict and limit of its own while a load runs (counting::LoadRecordsMade); whatever it
// decodes inside the load goes through TRVNestedDecode, made from the load's record. A reader
// that decodes a picture of its own accord fails here at once, on every road that reaches it.
TEST_F(NestedPictures, ReadersDecodeNothingOnARecordOfTheirOwn) {
  ASSERT_TRUE(fixtures_);
  const auto made = [](const std::function<void()>& load) {
    const int64_t before = counting::LoadRecordsMade;
    load();
    return counting::LoadRecordsMade - before;
  };
  for (const TRoad& road : kRoads) {
    SCOPED_TRACE(RoadName(road));
    EXPECT_EQ(made([&] { Load(dir_->File(road.file), road, kDefaultMaxPicturePixels, 24, 16); }), 0)
        << "records of their own made during the load";
  }
  for (const TNestedRoad& road : kNestedRoads) {
    SCOPED_TRACE(std::string(road.what) + " (" + road.file + ")");
    TNestedRoad asked = road;
    asked.limit = kDefaultMaxPicturePixels;
    bool unused = false;
    EXPECT_EQ(made([&] { LoadNested(asked, unused); }), 0) << "records of their own made during the load";
  }
}

}  // namespace
}  // namespace size_policy
}  // namespace rv
