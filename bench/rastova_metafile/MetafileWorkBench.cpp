// Small metafiles that ask for much drawing (gradients, hatched ellipses, poly-text of huge
// glyphs, mask blits over large pictures, a page gradient; figures whose edges cross every row
// many times, wide strokes of them, region fills of thousands of rectangles, fills over the
// picture thousands of times), drawings whose figures' boxes add up to many pictures, or large
// clips (clip paths of zigzags over a picture of 8000 x 8000, a region of many staggered
// rectangles, a clip saved a thousand times, grids of clip strips, tiny bitmaps stretched under
// clips of many strips, paths saved again and again, run-length bitmaps drawn into a pixel, wide pens
// of short dashes or long miter joins), each loaded through TRastovaIO by file name, against
// the empty metafile of its picture's size. Text is drawn only with fonts: run with
// QT_QPA_PLATFORM=offscreen. The counter "loaded" is 1 when the picture loaded whole.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>
#include <fstream>
#include <string>
#include <vector>

#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/metafile/tests/MetafileCostFiles.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace {

using namespace rv;

void Start() {
  static const bool started = [] {
    static int argc = 1;
    static char name[] = "bench_rastova_metafile_work";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
    RegisterRastovaIOStartup();
    RastovaLibraryStartup();
    return true;
  }();
  (void)started;
}

std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
  static const std::string dir = "/tmp/rvmeta-bench-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/" + name + ".emf";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

// The heavy files of much work and the page gradient; the hostile files; the drawings; the A4
// pages of many layers.
std::vector<metatest::TWorkFile> Files() {
  std::vector<metatest::TWorkFile> files;
  for (metatest::TWorkFile& f : metatest::WorkFiles())
    if (f.Heavy || f.Width == 8000) files.push_back(std::move(f));
  std::vector<metatest::TWorkFile> hostile = metatest::HostileFiles(), drawn = metatest::DrawnFiles(),
                                   full = metatest::FullBudgetFiles(), layered = metatest::LayeredPages(),
                                   heavy = metatest::HeavyClipsAndPictures();
  for (std::vector<metatest::TWorkFile>* more : {&hostile, &full, &drawn, &layered, &heavy})
    for (metatest::TWorkFile& f : *more) files.push_back(std::move(f));
  return files;
}

void Load(benchmark::State& state, bool empty, const std::vector<metatest::TWorkFile>& files) {
  Start();
  const metatest::TWorkFile& f = files[size_t(state.range(0))];
  const std::string path = Write((empty ? "empty-" : "file-") + std::to_string(state.range(0)),
                                 empty ? metatest::EmptyEmf(f.Width, f.Height) : f.Bytes);
  state.SetLabel(std::string(empty ? "empty picture of: " : "") + f.What);
  bool loaded = false;
  for (auto _ : state) {
    TRastovaIO io;
    io.LoadFromFile(path);
    loaded = !io.Aborting;
  }
  state.counters["loaded"] = loaded;
  ::unlink(path.c_str());
}

const std::vector<metatest::TWorkFile>& WorkFiles() {
  static const std::vector<metatest::TWorkFile> files = Files();
  return files;
}
const std::vector<metatest::TWorkFile>& ClipFiles() {
  static const std::vector<metatest::TWorkFile> files = metatest::ClipFiles();
  return files;
}

void BM_MetafileOfMuchWork(benchmark::State& state) { Load(state, false, WorkFiles()); }
void BM_EmptyMetafileOfItsSize(benchmark::State& state) { Load(state, true, WorkFiles()); }
void BM_MetafileOfLargeClips(benchmark::State& state) { Load(state, false, ClipFiles()); }
void BM_EmptyMetafileOfTheClipsSize(benchmark::State& state) { Load(state, true, ClipFiles()); }

// 6 files of much work, 13 hostile files, 2 that take the whole budget, 3 drawings, 2 A4 pages of
// 100 page-size layers, 11 heavy clips, pictures and paths.
BENCHMARK(BM_MetafileOfMuchWork)->DenseRange(0, 36)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMetafileOfItsSize)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetafileOfLargeClips)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyMetafileOfTheClipsSize)->DenseRange(0, 0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
