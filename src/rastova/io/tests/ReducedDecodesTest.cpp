// A caller that needs no more than a smaller picture (Params.DecodeAtLeastWidth x Height) is spared
// the whole decode on every road that decodes a JPEG or JPEG 2000 stream: the plain files and the
// containers that hold such streams (DICOM frames of every such transfer syntax, TIFF pages of
// JPEG strips or tiles, Photoshop thumbnails, camera-raw previews, AVI frames of MJPEG and JPEG
// 2000). The load's record carries the caller's least size into each decoder the load runs, so a
// container cannot decode its stream at full size. Generated from the format registry: every
// readable format either has its roads here or says why it holds no such stream, so a new format
// is sorted at once. Each road's file holds a flat picture of 2,048 x 2,048 pixels (made by the
// field's tools: Pillow, opj_compress, pydicom, tiffcp, ImageMagick, ffmpeg), asked for at least
// 256 x 256; counted apart from the readers: the pixels the page records were given and the memory
// held at once, against the 4.2 million pixels and the tens of megabytes of the whole decode (a
// progressive JPEG's coefficients, which libjpeg keeps at every scale, aside).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/codecs/PageRows.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace reduced_decodes {
namespace {

using iotest::TempDir;

constexpr int kSide = 2048;  // of every picture
constexpr int kNeed = 256;   // the least size asked
// The flat colour and grey of the pictures.
constexpr int kR = 200, kG = 120, kB = 40, kGrey = 90;

// The fixtures: a line a file in `roads.txt` (file, what it holds, grey or colour).
const char* const kMakers = R"PY(
import struct, subprocess, sys
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
S = int(sys.argv[1])
RGB, GREY = (200, 120, 40), 90
lines = []
def emit(name, what, colour):
    lines.append('%s\t%s\t%s' % (name, colour, what))
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def jpeg(name, mode, **options):
    Image.new(mode, (S, S), RGB if mode == 'RGB' else GREY).save(name, quality=90, **options)
    return open(name, 'rb').read()
# AVI files of MJPEG and of JPEG 2000 frames (ffmpeg), made beside the rest.
def avi(name, *codec):
    return subprocess.Popen(['ffmpeg', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=0xC87828:s=%dx%d:d=1' % (S, S),
                             '-frames:v', '1'] + list(codec) + [name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
videos = [avi('mjpeg.avi', '-c:v', 'mjpeg', '-q:v', '3'), avi('j2k.avi', '-c:v', 'jpeg2000', '-pix_fmt', 'rgb24')]
# Flat JPEG 2000 pictures as opj_compress writes them (lossless, six resolution levels), made
# side by side.
def j2k(name, mode):
    Image.new(mode, (S, S), RGB if mode == 'RGB' else GREY).save(name + '.pnm')
    return subprocess.Popen(['opj_compress', '-i', name + '.pnm', '-o', name], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
for job in [j2k('flat.j2k', 'RGB'), j2k('flat.jp2', 'RGB'), j2k('grey.j2k', 'L')]:
    if job.wait() != 0:
        raise RuntimeError('opj_compress failed')
jpeg('photo.jpg', 'RGB')
emit('photo.jpg', 'a JPEG', 'rgb')
jpeg('grey-progressive.jpg', 'L', progressive=True)
emit('grey-progressive.jpg', 'a progressive grey JPEG', 'grey')
emit('flat.j2k', 'a JPEG 2000 code stream', 'rgb')
emit('flat.jp2', 'a JP2 file', 'rgb')
# DICOM files of one encapsulated frame.
def dicom(name, syntax, frame, samples, photometric, what, colour):
    meta = FileMetaDataset()
    meta.TransferSyntaxUID = syntax
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    meta.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.8.498.1'
    ds = Dataset()
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = meta.MediaStorageSOPClassUID, meta.MediaStorageSOPInstanceUID
    ds.Rows = ds.Columns = S
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
    ds.PixelData = encapsulate([frame])
    ds['PixelData'].VR = 'OB'
    ds['PixelData'].is_undefined_length = True
    ds.save_as(name, write_like_original=False)
    emit(name, what, colour)
dicom('baseline.dcm', '1.2.840.10008.1.2.4.50', open('photo.jpg', 'rb').read(), 3, 'YBR_FULL_422',
      'a DICOM frame of baseline JPEG', 'rgb')
dicom('progressive.dcm', '1.2.840.10008.1.2.4.55', open('grey-progressive.jpg', 'rb').read(), 1, 'MONOCHROME2',
      'a DICOM frame of progressive JPEG', 'grey')
dicom('grey-2000.dcm', '1.2.840.10008.1.2.4.90', open('grey.j2k', 'rb').read(), 1, 'MONOCHROME2',
      'a DICOM frame of lossless-only JPEG 2000, grey', 'grey')
dicom('colour-2000.dcm', '1.2.840.10008.1.2.4.91', open('flat.j2k', 'rb').read(), 3, 'RGB',
      'a DICOM frame of JPEG 2000, colour', 'rgb')
# TIFF pages of JPEG strips (Pillow through libtiff) and of JPEG tiles (tiffcp).
photo = Image.new('RGB', (S, S), RGB)
photo.save('strips.tif', compression='jpeg', quality=90)
emit('strips.tif', 'a TIFF page of JPEG strips', 'rgb')
photo.save('raw.tif')
run('tiffcp', '-c', 'jpeg', '-t', '-w', '256', '-l', '256', 'raw.tif', 'tiles.tif')
emit('tiles.tif', 'a TIFF page of JPEG tiles', 'rgb')
# A Photoshop document with the JPEG as its thumbnail resource (1036), asked for.
run('/usr/bin/convert', '-size', '24x16', 'xc:#204080', 'plain.psd')
psd = open('plain.psd', 'rb').read()
p = 26
p += 4 + struct.unpack('>I', psd[p:p + 4])[0]
data = struct.pack('>I', 1) + bytes(20) + struct.pack('>HH', 24, 1) + open('photo.jpg', 'rb').read()
data += b'\0' * (len(data) % 2)
resource = b'8BIM' + struct.pack('>H', 1036) + b'\0\0' + struct.pack('>I', len(data)) + data
length = struct.unpack('>I', psd[p:p + 4])[0]
open('thumbnail.psd', 'wb').write(psd[:p] + struct.pack('>I', length + len(resource)) + resource + psd[p + 4:])
emit('thumbnail.psd', 'a Photoshop thumbnail', 'rgb')
# A Canon CIFF file of one heap holding the JPEG as its preview (entry 0x2007), asked for.
preview = open('photo.jpg', 'rb').read()
crw = b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + b'\0\0\1\0'
crw += bytes(26 - len(crw))
crw += preview + struct.pack('<HHII', 1, 0x2007, len(preview), 0) + struct.pack('<I', len(preview))
open('preview.crw', 'wb').write(crw)
emit('preview.crw', 'a camera-raw preview', 'rgb')
for video in videos:
    if video.wait() != 0:
        raise RuntimeError('ffmpeg failed')
emit('mjpeg.avi', 'an AVI frame of MJPEG', 'rgb')
emit('j2k.avi', 'an AVI frame of JPEG 2000', 'rgb')
open('roads.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

// What a road asks of its load beyond the least size: the inner picture of its file, where the
// file's own picture is another.
void AskThumbnail(TIOParamsVals& p) { p.GetThumbnail = true; }
void AskPreview(TIOParamsVals& p) { p.RAW_GetExifThumbnail = true; }

struct TRoad {
  int32_t fileType;
  const char* file;
  void (*ask)(TIOParamsVals&);
};

// The roads of every format whose reader decodes a JPEG or JPEG 2000 stream.
const TRoad kRoads[] = {
    {ioJPEG, "photo.jpg", nullptr},
    {ioJPEG, "grey-progressive.jpg", nullptr},
    {ioJ2K, "flat.j2k", nullptr},
    {ioJP2, "flat.jp2", nullptr},
    {ioDICOM, "baseline.dcm", nullptr},
    {ioDICOM, "progressive.dcm", nullptr},
    {ioDICOM, "grey-2000.dcm", nullptr},
    {ioDICOM, "colour-2000.dcm", nullptr},
    {ioTIFF, "strips.tif", nullptr},
    {ioTIFF, "tiles.tif", nullptr},
    {ioPSD, "thumbnail.psd", AskThumbnail},
    {ioRAW, "preview.crw", AskPreview},
    {ioAVI, "mjpeg.avi", nullptr},
    {ioAVI, "j2k.avi", nullptr},
};

// The readable formats that hold no JPEG or JPEG 2000 stream their reader decodes, and why.
const std::map<int32_t, const char*> kHoldNone = {
    {ioGIF, "LZW only"},
    {ioPCX, "run-length only"},
    {ioBMP, "its reader takes no JPEG coding"},
    {ioICO, "bitmaps and PNG entries"},
    {ioCUR, "bitmaps and PNG entries"},
    {ioPNG, "deflate only"},
    {ioWMF, "drawn by the metafile player"},
    {ioEMF, "drawn by the metafile player"},
    {ioTGA, "run-length only"},
    {ioPXM, "samples as text or bytes"},
    {ioWBMP, "one bit a pixel, uncompressed"},
    {ioDCX, "pages of PCX"},
    {ioBMPRAW, "raw samples"},
    {ioRVV, "objects drawn at their own size"},
    {ioLYR, "layers, each at its own size"},
    {ioALL, "layers, each at its own size"},
    {ioHDP, "its own coding"},
};

class ReducedDecodes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::ofstream(dir_->File("makers.py")) << kMakers;
    made_ = std::system(("cd '" + dir_->Path().string() + "' && /usr/bin/python3 makers.py " +
                         std::to_string(kSide) + " >makers.log 2>&1")
                            .c_str()) == 0;
    std::ifstream list(dir_->File("roads.txt"));
    std::string line;
    while (std::getline(list, line)) {
      const size_t tab = line.find('\t');
      files_[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir* dir_;
  static bool made_;
  // Of each file: "grey" or "rgb", a tab, what it is.
  static std::map<std::string, std::string> files_;
};
TempDir* ReducedDecodes::dir_ = nullptr;
bool ReducedDecodes::made_ = false;
std::map<std::string, std::string> ReducedDecodes::files_;

TEST_F(ReducedDecodes, EveryReadableFormatHasItsRoadsOrHoldsNoSuchStream) {
  std::set<int32_t> withRoads;
  for (const TRoad& road : kRoads) withRoads.insert(road.fileType);
  for (int32_t i = 0; i < FileFormatCount(); ++i) {
    const TRVFileFormatInfo* row = FileFormatAt(i);
    if (!row->ReadRoutine) continue;
    EXPECT_TRUE(withRoads.count(row->FileType) != 0 || kHoldNone.count(row->FileType) != 0)
        << "format " << row->FileType << " (" << row->Description
        << ") has no road of reduced decodes and no reason to have none";
    EXPECT_FALSE(withRoads.count(row->FileType) != 0 && kHoldNone.count(row->FileType) != 0)
        << "format " << row->FileType << " both has roads and holds no stream";
  }
}

TEST_F(ReducedDecodes, EveryRoadDecodesNoMoreThanTheCallerNeeds) {
  ASSERT_TRUE(made_) << "Pillow, pydicom, opj_compress and ImageMagick are needed (scripts/install-deps.sh): "
                     << iotest::ReadFileText(dir_->File("makers.log"));
  for (const TRoad& road : kRoads) {
    ASSERT_EQ(files_.count(road.file), 1u) << road.file << " was not made";
    const std::string& made = files_[road.file];
    const bool grey = made.rfind("grey", 0) == 0;
    SCOPED_TRACE(std::string(road.file) + ": " + made.substr(made.find('\t') + 1));
    TRastovaIO io;
    io.Params.DecodeAtLeastWidth = io.Params.DecodeAtLeastHeight = kNeed;
    if (road.ask) road.ask(io.Params);
    const int64_t given = codecs::testing::PixelsGiven;
    const size_t peak = test_support::PeakAllocationDuring([&] { io.LoadFromFile(dir_->File(road.file)); });
    const int64_t decoded = codecs::testing::PixelsGiven - given;
    ASSERT_FALSE(io.Aborting) << "refused: " << iotest::LoadEndName(io.LoadVerdict.End);
    TRVBitmap& b = *io.GetAttachedRVBitmap();
    // The most reduced picture still at least the size asked: the JPEG scale of 1/8, three
    // resolution levels down.
    EXPECT_EQ(b.GetWidth(), kNeed);
    EXPECT_EQ(b.GetHeight(), kNeed);
    // The picture decoded, counted on the codec's page record and on a container's own (and a
    // few thousand pixels of a file's own small picture beside its thumbnail).
    EXPECT_LE(decoded, int64_t(2) * kNeed * kNeed + 4096) << "pixels decoded, of " << int64_t(kSide) * kSide;
    EXPECT_LE(peak, size_t(16) << 20) << "bytes held at once";
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{b.GetWidth() / 2, b.GetHeight() / 3}}) {
      if (x >= b.GetWidth() || y >= b.GetHeight()) continue;
      const TRGB c = b.GetPixels(x, y);
      EXPECT_NEAR(c.r, grey ? kGrey : kR, 3) << "at " << x << ", " << y;
      EXPECT_NEAR(c.g, grey ? kGrey : kG, 3) << "at " << x << ", " << y;
      EXPECT_NEAR(c.b, grey ? kGrey : kB, 3) << "at " << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace reduced_decodes
}  // namespace rv
