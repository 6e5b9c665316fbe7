// Loading and saving a 4096 x 4096 picture through TRastovaIO by file name, against calling the
// codec directly on the same file; and CMYK rows through the colour-managed conversion.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "rastova/codecs/IOParamsVals.h"
#include "rastova/codecs/png/pngfilt.h"
#include "rastova/codecs/tga/rvtgafil.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVMask.h"
#include "rastova/core/RVProgressRec.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/color/RVColorConv.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace {

using namespace rv;

// A 24-bit picture of this side holds 4096 * 4096 * 3 = 50,331,648 bytes of pixels.
constexpr int32_t kSide = 4096;

// Constructing one registers the I/O startup and then runs the library startup. Each
// function-local static of this type does so once, before that function first needs the library.
struct Library {
  Library() {
    RegisterRastovaIOStartup();
    RastovaLibraryStartup();
  }
};

// Each run works in its own folder under /tmp, named with the process id. The mkdir result is
// discarded, so an existing folder is accepted, and being static, mkdir runs only on the first
// call.
std::string Dir() {
  static const std::string dir = "/tmp/rvio-bench-" + std::to_string(::getpid());
  static const bool made = ::mkdir(dir.c_str(), 0700) == 0 || true;
  (void)made;
  return dir;
}

// Built once, on the first call, after the library starts. x walks bytes, not pixels, so it runs
// to kSide * 3. Each byte mixes x, y and their product: at x = 1, y = 1 it is (7 + 13 + 0) & 255 =
// 20.
TRVBitmap& Picture() {
  static Library library;
  static std::unique_ptr<TRVBitmap> picture = [] {
    auto b = std::make_unique<TRVBitmap>(kSide, kSide, rv24RGB);
    for (int32_t y = 0; y < kSide; ++y) {
      uint8_t* row = b->GetScanLine(y);
      for (int32_t x = 0; x < kSide * 3; ++x)
        row[x] = static_cast<uint8_t>((x * 7 + y * 13 + (x * y >> 6)) & 255);
    }
    return b;
  }();
  return *picture;
}

// Any type other than ioTGA gets the PNG name. The save benchmarks overwrite this file on every
// iteration.
std::string FileOf(int32_t type) { return Dir() + (type == ioTGA ? "/picture.tga" : "/picture.png"); }

// The file the load benchmarks read, written once.
const std::string& Prepared(int32_t type) {
  // Slot 0 holds TGA and slot 1 every other type. An empty slot means its file is not yet written.
  static std::string names[2];
  std::string& name = names[type == ioTGA ? 0 : 1];
  if (name.empty()) {
    // The ".in" keeps the input apart from the file the saves overwrite. For TGA the name ends up
    // as picture.tga.in.tga, matching the saved file.
    name = FileOf(type) + ".in";
    TRastovaIO io(&Picture());
    // Uncompressed, as in DirectWrite and BM_SaveThroughIO, so the direct and component runs
    // handle the same data.
    io.Params.TGA_Compressed = false;
    io.SaveToFile(name + (type == ioTGA ? ".tga" : ".png"));
    name += type == ioTGA ? ".tga" : ".png";
  }
  return name;
}

void DirectWrite(int32_t type, const std::string& name) {
  TIOParamsVals params;
  params.TGA_Compressed = false;
  // The progress record gets its own abort flag, which nothing here ever sets.
  std::atomic<bool> aborting{false};
  TRVProgressRec progress(&aborting);
  // Written in place, the baseline of a save through a temporary file.
  THandleStream file(::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // Any type other than ioTGA is written as PNG.
  if (type == ioTGA)
    WriteTGAStream(file, Picture(), params, nullptr, progress);
  else
    WritePNGStream(file, Picture(), params, nullptr, progress);
}

// target is reused across calls, and the TGA reader's mask is discarded.
void DirectRead(int32_t type, const std::string& name, TRVBitmap& target) {
  TIOParamsVals params;
  std::atomic<bool> aborting{false};
  TRVProgressRec progress(&aborting);
  TRVInputFileStream file(name);
  std::unique_ptr<TRVMask> mask;
  if (type == ioTGA)
    ReadTGAStream(file, target, params, false, mask, false, progress);
  else
    ReadPNGStream(file, target, params, false, progress);
}

void BM_SaveDirect(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  // Called before the loop, so building the picture and starting the library stay out of the timed
  // iterations.
  Picture();
  for (auto _ : state) DirectWrite(type, FileOf(type));
}

void BM_SaveThroughIO(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  TRastovaIO io(&Picture());
  io.Params.TGA_Compressed = false;
  for (auto _ : state) {
    io.SaveToFile(FileOf(type));
    if (io.Aborting) state.SkipWithError("save failed");
  }
}

void BM_LoadDirect(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  // Fetched before the loop, so the first write of the input file is not timed.
  const std::string& name = Prepared(type);
  TRVBitmap target;
  for (auto _ : state) DirectRead(type, name, target);
}

void BM_LoadThroughIO(benchmark::State& state) {
  const int32_t type = static_cast<int32_t>(state.range(0));
  const std::string& name = Prepared(type);
  TRVBitmap target;
  TRastovaIO io(&target);
  for (auto _ : state) {
    io.LoadFromFile(name);
    if (io.Aborting) state.SkipWithError("load failed");
  }
}

// A 12-megapixel CMYK picture converted row by row to 24-bit, with and without the profile.
void BM_CMYKRows12MP(benchmark::State& state) {
  static Library library;
  const bool managed = state.range(0) != 0;
  // The global flag is saved here and restored at the end, so later benchmarks see its earlier
  // value.
  const bool saved = CMYKConversionOn;
  CMYKConversionOn = managed;
  if (managed && !LoadCMYKProfile()) state.SkipWithError("no CMYK profile");
  constexpr int32_t w = 4000, h = 3000;
  // Only one row of 4000 pixels exists. It is converted 3000 times per iteration, for 12,000,000
  // pixels.
  std::vector<uint8_t> cmyk(size_t(w) * 4), bgr(size_t(w) * 3);
  // x * 13 is cut to its low byte: x = 20 gives 260 & 255 = 4.
  for (int32_t x = 0; x < w * 4; ++x) cmyk[size_t(x)] = static_cast<uint8_t>(x * 13);
  for (auto _ : state)
    for (int32_t y = 0; y < h; ++y) ConvertPixelRow(cmyk.data(), 2, bgr.data(), nullptr, w, 1);
  CMYKConversionOn = saved;
}

// A 12-megapixel CMYK JPEG loaded through the component, with and without the CMYK profile.
const std::string& CMYKJpeg() {
  // Written once on the first call. The save runs with CMYKConversionOn off, and the flag's
  // previous value is restored afterwards.
  static Library library;
  static const std::string name = [] {
    const std::string n = Dir() + "/cmyk.jpg";
    TRVBitmap b(4000, 3000, rv24RGB);
    for (int32_t y = 0; y < 3000; ++y) {
      uint8_t* row = b.GetScanLine(y);
      for (int32_t x = 0; x < 4000 * 3; ++x)
        row[x] = static_cast<uint8_t>((x / 3 + y * 2 + (x % 3) * 85) & 255);
    }
    const bool saved = CMYKConversionOn;
    CMYKConversionOn = false;
    TRastovaIO io(&b);
    io.Params.JPEG_ColorSpace = 3;  // CMYK
    io.Params.JPEG_Quality = 90;
    io.SaveToFile(n);
    CMYKConversionOn = saved;
    return n;
  }();
  return name;
}

void BM_CMYKJpegLoad12MP(benchmark::State& state) {
  const std::string& name = CMYKJpeg();
  const bool saved = CMYKConversionOn;
  // Argument 0 loads with the conversion off and 1 with it on. The old value is put back after the
  // loop.
  CMYKConversionOn = state.range(0) != 0;
  TRVBitmap target;
  TRastovaIO io(&target);
  for (auto _ : state) {
    io.LoadFromFile(name);
    if (io.Aborting) state.SkipWithError("load failed");
  }
  CMYKConversionOn = saved;
}

// Each Arg becomes state.range(0), the type these benchmarks pass to FileOf, Prepared and the
// codec choice.
BENCHMARK(BM_SaveDirect)->Arg(ioTGA)->Arg(ioPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveThroughIO)->Arg(ioTGA)->Arg(ioPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDirect)->Arg(ioTGA)->Arg(ioPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThroughIO)->Arg(ioTGA)->Arg(ioPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMYKRows12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CMYKJpegLoad12MP)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
