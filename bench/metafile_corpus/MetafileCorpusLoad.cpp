// Loads one metafile the two ways a user's picture comes in: by file name at the picture's own
// size (TRastovaIO::LoadFromFile) and through ImportMetafile at twice that size. For each way it
// prints one tab-separated line
//   way  ok|refused  WIDTHxHEIGHT  seconds  [differ=N max=D]
// and writes the picture as an RGBA PNG, or compares it with a reference PNG: N counts the pixels
// where a channel (alpha included) differs by more than the tolerance, D is the largest difference.
// A file stated larger than the size limit is drawn at the limit both ways, so its first load
// stands for both (its twice line ends in "same-load-as-own"). A last line gives the process's
// peak resident memory. Text needs a Qt platform: without one
// named, the offscreen one is taken, so the tool runs without a display.
//
// With --height H the second way draws the picture H pixels high (its width as the file's sides
// have it) instead of at twice its size, its line named "at".
//
//   metafile_corpus_load FILE [--own-out PNG] [--twice-out PNG] [--own-ref PNG] [--twice-ref PNG]
//                             [--tolerance T] [--only own|twice] [--height H]
#include <sys/resource.h>

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"

namespace {

using namespace rv;

// Light compression: the pictures are large and many, and a reference is written once and read
// back by every check.
constexpr int kFastPng = 80;

struct TWay {
  const char* Name;
  std::string Out, Ref;
};

// The loaded picture as straight RGBA; the unpainted parts keep the alpha the loader gave them.
QImage ToImage(TRVBitmap& b) {
  const int w = b.GetWidth(), h = b.GetHeight();
  QImage image(w, h, QImage::Format_RGBA8888);
  TRVBitmap* alpha = b.HasAlphaBitmap() ? b.AlphaBitmap() : nullptr;
  const bool rgb24 = b.GetPixelFormat() == rv24RGB;
  for (int y = 0; y < h; ++y) {
    uchar* row = image.scanLine(y);
    // Whole rows where the format allows: pictures of 8000 x 8000 are common in the corpus.
    const TRGB* pixels = rgb24 ? b.GetPPixels_rv24RGB(0, y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const TRGB c = pixels ? pixels[x] : b.GetPixels(x, y);
      row[4 * x] = c.r;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.b;
      row[4 * x + 3] = alpha ? alpha->GetPixels_rv8(x, y) : 255;
    }
  }
  return image;
}

// Pixels whose largest channel difference passes the tolerance, and that largest difference; a
// picture of another size differs everywhere.
std::string Compare(const QImage& got, const std::string& refName, int tolerance) {
  QImage ref(QString::fromStdString(refName));
  if (ref.isNull()) return "\tdiffer=no-reference";
  ref = ref.convertToFormat(QImage::Format_RGBA8888);
  char text[96];
  if (ref.size() != got.size()) {
    std::snprintf(text, sizeof text, "\tdiffer=%lld max=size(%dx%d)",
                  static_cast<long long>(got.width()) * got.height(), ref.width(), ref.height());
    return text;
  }
  long long differ = 0;
  int worst = 0;
  for (int y = 0; y < got.height(); ++y) {
    const uchar* a = got.constScanLine(y);
    const uchar* r = ref.constScanLine(y);
    for (int x = 0; x < got.width(); ++x) {
      int d = 0;
      for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a[4 * x + k]) - int(r[4 * x + k])));
      worst = std::max(worst, d);
      differ += d > tolerance;
    }
  }
  std::snprintf(text, sizeof text, "\tdiffer=%lld max=%d", differ, worst);
  return text;
}

// Loads the file one way and prints its line; returns the line without the way's name.
std::string Run(TWay& way, const std::string& file, int width, int height, int tolerance) {
  TRastovaIO io;
  const auto start = std::chrono::steady_clock::now();
  if (width < 0)
    io.LoadFromFile(file);
  else
    io.ImportMetafile(file, width, height, true);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  TRVBitmap* b = io.GetAttachedRVBitmap();
  const bool ok = !io.Aborting && b && b->GetWidth() > 0 && b->GetHeight() > 0;
  char head[128];
  std::snprintf(head, sizeof head, "\t%s\t%dx%d\t%.4f", ok ? "ok" : "refused", ok ? b->GetWidth() : 0,
                ok ? b->GetHeight() : 0, seconds);
  std::string line = head;
  if (ok && (!way.Out.empty() || !way.Ref.empty())) {
    const QImage image = ToImage(*b);
    if (!way.Out.empty() && !image.save(QString::fromStdString(way.Out), "PNG", kFastPng))
      line += "\tcannot-write=" + way.Out;
    if (!way.Ref.empty()) line += Compare(image, way.Ref, tolerance);
  }
  std::printf("%s%s\n", way.Name, line.c_str());
  std::fflush(stdout);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  TWay own{"own", {}, {}}, twice{"twice", {}, {}};
  std::string file, only;
  int tolerance = 0, at = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--own-out" && hasValue) own.Out = argv[++i];
    else if (a == "--twice-out" && hasValue) twice.Out = argv[++i];
    else if (a == "--own-ref" && hasValue) own.Ref = argv[++i];
    else if (a == "--twice-ref" && hasValue) twice.Ref = argv[++i];
    else if (a == "--tolerance" && hasValue) tolerance = std::atoi(argv[++i]);
    else if (a == "--only" && hasValue) only = argv[++i];
    else if (a == "--height" && hasValue)
      at = std::atoi(argv[++i]);
    else if (file.empty() && a.rfind("--", 0) != 0) file = a;
    else {
      std::fprintf(stderr,
                   "usage: %s FILE [--own-out PNG] [--twice-out PNG] [--own-ref PNG] "
                   "[--twice-ref PNG] [--tolerance T] [--only own|twice] [--height H]\n",
                   argv[0]);
      return 2;
    }
  }
  if (file.empty()) return 2;
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // References of 8000 x 8000 pass Qt's default ceiling for reading a picture.
  QImageReader::setAllocationLimit(0);
  RegisterRastovaIOStartup();
  RastovaLibraryStartup();

  // The size the file states, which twice doubles.
  TRastovaIO params;
  params.ParamsFromFile(file);
  const int width = params.Aborting ? 0 : params.Params.Width;
  const int height = params.Aborting ? 0 : params.Params.Height;
  // A file whose own size is past the size limit is drawn at the limit both ways: the import
  // scales twice the size down to the very same picture, so the first load stands for both.
  const bool capped = std::max(width, height) > MetafileSizeLimit;
  std::string ownLine;
  if (only.empty() || only == "own" || (only == "twice" && capped)) ownLine = Run(own, file, -1, -1, tolerance);
  if (at > 0 && (only.empty() || only == "twice")) {
    twice.Name = "at";
    if (width <= 0 || height <= 0)
      std::printf("at\trefused\t0x0\t0\n");
    else
      Run(twice, file, std::max(1, int(std::lround(double(width) * at / height))), at, tolerance);
  } else if (only.empty() || only == "twice") {
    if (width <= 0 || height <= 0)
      std::printf("twice\trefused\t0x0\t0\n");
    else if (capped)
      std::printf("twice%s\tsame-load-as-own\n", ownLine.c_str());
    else
      Run(twice, file, 2 * width, 2 * height, tolerance);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_kb\t%ld\n", usage.ru_maxrss);
  return 0;
}
