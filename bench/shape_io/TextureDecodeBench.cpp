// Large pictures on the texture, background and Divided Save roads:
// - a flat 13,000 x 13,000 JPEG 2000 code stream of 147 bytes (opj_compress of a flat 64 x 64
//   grey picture, its SIZ made 13,000 x 13,000 in one tile), the same stream as the one frame of
//   a DICOM file (pydicom, a few hundred bytes) and a photo-like 12,000 x 9,000 JPEG of quality 90
//   loaded as a 512 x 512 texture and as a 511 x 511 background: decoded reduced
//   (the roads) beside decoded whole and then resampled (the roads before they asked the readers
//   for no more than their size);
// - Divided Save of a 1-bit 13,000 x 13,000 G4 TIFF in four parts of 13,000 x 3,250.
//
// The pictures are made once into $ZEPHOR_TEXTURE_BENCH_DIR (default: a folder in the temporary
// folder, kept), so that a later run measures the roads alone: for the peak memory of one case,
//   /usr/bin/time -v build/bench/bench_texture_decode --benchmark_filter='BM_Texture/picture:0/reduced:1'
// after a first run has made the pictures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/gfx/Bitmap.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "settings/AppSettings.h"
#include "shape/PictureFiles.h"
#include "shape/TextureBitmaps.h"
#include "shape/model/LineMarks.h"
#include "shape/model/uScPrim.h"

namespace {

struct Env {
  std::filesystem::path dir;
  std::unique_ptr<shape::TCS> cs = std::make_unique<shape::TCS>();
  Env() {
    rv::RegisterRastovaIOStartup();
    rv::RastovaLibraryStartup();
    shape::CreateTextureBitmaps();
    shape::FillLineMarks(shape::ColumnMarks, 1);
    shape::FillLineMarks(shape::RowMarks, 1);
    const char* given = std::getenv("ZEPHOR_TEXTURE_BENCH_DIR");
    dir = given ? std::filesystem::path(given) : std::filesystem::temp_directory_path() / "zephor_bench_texture";
    std::filesystem::create_directories(dir);
    settings::AppSettings.FileOverWrite = true;
    shape::InitShape(*cs, shape::SCTYPE_SPHERE, 33, 33);  // a 512 x 512 texture
  }
  std::string File(const std::string& name) const { return (dir / name).string(); }
};

Env& E() {
  static Env env;
  return env;
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string FlatJ2000() {
  const std::string file = E().File("flat13000.j2k");
  if (std::filesystem::exists(file)) return file;
  const std::string pgm = E().File("flat64.pgm"), small = E().File("flat64.j2k");
  std::ofstream(pgm, std::ios::binary) << "P5\n64 64\n255\n" << std::string(64 * 64, char(90));
  if (!Run("opj_compress -i '" + pgm + "' -o '" + small + "' >/dev/null 2>&1")) return {};
  std::ifstream in(small, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t siz = bytes.find("\xFF\x51");
  if (siz == std::string::npos) return {};
  // Xsiz, Ysiz, XTsiz and YTsiz, 4 bytes each at 6, 10, 22 and 26 after the marker.
  for (const size_t at : {6, 10, 22, 26}) {
    const uint32_t v = 13000;
    for (int k = 0; k < 4; ++k) bytes[siz + at + size_t(k)] = char(v >> (8 * (3 - k)));
  }
  std::ofstream(file, std::ios::binary) << bytes;
  return file;
}

// Smooth colours with fine detail over 12,000 x 9,000 pixels, quality 90.
std::string PhotoJpeg() {
  const std::string file = E().File("photo12000x9000.jpg");
  if (std::filesystem::exists(file)) return file;
  rv::TRVBitmap b(12000, 9000, rv::rv24RGB);
  for (int y = 0; y < 9000; ++y) {
    uint8_t* row = b.GetScanLine(y);
    for (int x = 0; x < 12000; ++x) {
      const double r = 128 + 100 * std::sin(x / 310.0) * std::cos(y / 190.0) + 20 * std::sin(x * double(y) / 900);
      const double g = 128 + 90 * std::cos((x + y) / 420.0) + 25 * std::sin(x / 3.7);
      const double bl = 128 + 110 * std::sin(y / 250.0 + 1) + 15 * std::cos(y / 2.9);
      row[3 * x] = uint8_t(std::clamp(bl, 0.0, 255.0));
      row[3 * x + 1] = uint8_t(std::clamp(g, 0.0, 255.0));
      row[3 * x + 2] = uint8_t(std::clamp(r, 0.0, 255.0));
    }
  }
  rv::TRastovaIO io(&b);
  io.Params.JPEG_Quality = 90;
  io.SaveToFile(file);
  return io.Aborting ? std::string() : file;
}

std::string G4Tiff() {
  const std::string file = E().File("g4_13000.tif");
  if (std::filesystem::exists(file)) return file;
  if (!Run("/usr/bin/python3 -c \"from PIL import Image, ImageDraw\n"
           "im = Image.new('1', (13000, 13000), 1)\n"
           "ImageDraw.Draw(im).rectangle((0, 0, 4332, 12999), fill=0)\n"
           "ImageDraw.Draw(im).ellipse((6000, 2000, 11000, 11000), fill=0)\n"
           "im.save('" + file + "', compression='group4')\""))
    return {};
  return file;
}

// The flat stream as the encapsulated frame of a DICOM file of JPEG 2000.
std::string FlatDicom() {
  const std::string file = E().File("flat13000.dcm"), stream = FlatJ2000();
  if (std::filesystem::exists(file)) return file;
  if (stream.empty() ||
      !Run("/usr/bin/python3 -c \"from pydicom.dataset import Dataset, FileMetaDataset\n"
           "from pydicom.encaps import encapsulate\n"
           "meta = FileMetaDataset()\n"
           "meta.TransferSyntaxUID = '1.2.840.10008.1.2.4.91'\n"
           "meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'\n"
           "meta.MediaStorageSOPInstanceUID = '1.2.3'\n"
           "ds = Dataset()\n"
           "ds.file_meta = meta\n"
           "ds.is_little_endian, ds.is_implicit_VR = True, False\n"
           "ds.Rows = ds.Columns = 13000\n"
           "ds.SamplesPerPixel, ds.PhotometricInterpretation = 1, 'MONOCHROME2'\n"
           "ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0\n"
           "ds.PixelData = encapsulate([open('" + stream + "', 'rb').read()])\n"
           "ds['PixelData'].VR = 'OB'\n"
           "ds['PixelData'].is_undefined_length = True\n"
           "ds.save_as('" + file + "', write_like_original=False)\""))
    return {};
  return file;
}

std::string Picture(int64_t which) { return which == 0 ? FlatJ2000() : which == 1 ? PhotoJpeg() : FlatDicom(); }

// Arguments: the picture (0 the flat JPEG 2000 stream, 1 the photo, 2 the stream as a DICOM
// frame), and 1 for the road (decoded
// reduced) or 0 for the picture decoded whole and then resampled to the same size.
void BM_Texture(benchmark::State& state) {
  Env& env = E();
  const std::string file = Picture(state.range(0));
  if (file.empty()) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  shape::SetGridSize(*env.cs);
  for (auto _ : state) {
    if (state.range(1)) {
      shape::LoadTextureFile(file);
    } else {
      rv::TRVBitmap picture;
      shape::LoadPictureFile(file, picture);
      shape::ReducePictureTo24Bit(picture, shape::TextureWidth, shape::TextureHeight);
      benchmark::DoNotOptimize(picture.GetScanLine(0));
    }
  }
  state.SetLabel(std::filesystem::path(file).filename().string());
}
BENCHMARK(BM_Texture)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"picture", "reduced"})->Unit(benchmark::kMillisecond);

void BM_Background(benchmark::State& state) {
  const std::string file = Picture(state.range(0));
  if (file.empty()) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  platform::TBitmap background(0, 0, platform::pf24bit);
  for (auto _ : state) {
    if (state.range(1)) {
      if (shape::LoadBackgroundPicture(common::OpenInputFile(file), background) != 0) state.SkipWithError("failed");
    } else {
      rv::TRVBitmap picture;
      shape::LoadPictureFile(file, picture);
      shape::ReducePictureTo24Bit(picture, shape::kBackgroundSize, shape::kBackgroundSize);
      shape::FadeBitmap(picture);
      benchmark::DoNotOptimize(picture.GetScanLine(0));
    }
  }
  state.SetLabel(std::filesystem::path(file).filename().string());
}
BENCHMARK(BM_Background)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"picture", "reduced"})->Unit(benchmark::kMillisecond);

// Divided Save of the G4 TIFF in four parts side by side, written as Targa.
void BM_DividedSave(benchmark::State& state) {
  const std::string file = G4Tiff();
  if (file.empty()) {
    state.SkipWithError("the picture could not be made");
    return;
  }
  settings::AppSettings.DividedHorizontal = false;
  for (auto _ : state) {
    if (!shape::SaveDividedImage(E().File("parts"), ".tga", file, 128, 32)) state.SkipWithError("failed");
  }
}
BENCHMARK(BM_DividedSave)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
