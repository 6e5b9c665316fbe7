// One unit of work for every charge of the metafile player's budget: files each dominated by one
// kind of work (plain fills, scan conversion, strokes, hatches, gradients, bitmaps by how they are
// stored, stretched blits, flood fills, region and path clips, clip paths combined, widened paths,
// glyphs) played onto a picture of 8000 x 8000, the size loads are judged at, each reporting its
// processor time a unit charged ("per_unit") and that time over the plain fill's ("vs_fill"). The
// constants of the charges (RVDrawBudget.h, RVMetaDC.h) name the row that sets them; every kind
// should stay within a factor of 2 of the plain fill. Clip paths combined are also played at smaller
// pictures (BM_ChargeAtSize), where their points crowd. Text is drawn only with fonts: run with
// QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "rastova/core/RVDrawBudget.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"
#include "rastova/io/metafile/tests/MetafileCostFiles.h"

namespace {

using namespace rv;
using namespace rv::metatest;

// The size loads are judged at: a plain fill of it works through memory, not a cache.
constexpr int kSide = 8000;

void StartGui() {
  static const bool started = [] {
    static int argc = 1;
    static char name[] = "bench_rastova_metafile";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    return true;
  }();
  (void)started;
}

// Plays the file onto the white picture; the work charged.
int64_t PlayOnce(const TRVMetafilePlayer& player, QImage& image) {
  image.fill(Qt::white);
  QPainter painter(&image);
  player.Play(painter, image.rect());
  painter.end();
  return player.LastWork();
}

// Seconds a unit of the plain fill, the best of a few playbacks.
double PlainFillSecondsPerUnit() {
  static const double seconds = [] {
    TRVMetafilePlayer player;
    player.LoadFromBytes(KindFiles().front().Bytes);
    QImage image(kSide, kSide, QImage::Format_RGB32);
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      const double start = ProcessSeconds();
      const int64_t work = PlayOnce(player, image);
      const double s = ProcessSeconds() - start;
      if (work > 0) best = std::min(best, s / double(work));
    }
    return best;
  }();
  return seconds;
}

// Plays `bytes` onto a picture of `side` x `side` each round, timing the playback alone, and sets
// the counters of its time a unit charged against the plain fill's at 8000.
bool PlayRounds(benchmark::State& state, TRVMetafilePlayer& player, const std::vector<uint8_t>& bytes,
                int side) {
  StartGui();
  if (!player.LoadFromBytes(bytes)) {
    state.SkipWithError("not loaded");
    return false;
  }
  QImage image(side, side, QImage::Format_RGB32);
  int64_t work = 0;
  bool whole = true;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    image.fill(Qt::white);
    state.ResumeTiming();
    const double start = ProcessSeconds();
    QPainter painter(&image);
    whole = player.Play(painter, image.rect());
    painter.end();
    seconds += ProcessSeconds() - start;
    work = player.LastWork();
    benchmark::DoNotOptimize(image.constBits());
  }
  const double perUnit = work > 0 ? seconds / double(state.iterations()) / double(work) : 0;
  state.counters["per_unit"] = perUnit;
  state.counters["vs_fill"] = perUnit / PlainFillSecondsPerUnit();
  state.counters["units"] = double(work);
  state.counters["budget"] = double(player.WorkBudget(image.rect()));
  state.counters["whole"] = whole;
  return true;
}

void ChargeOf(benchmark::State& state, const TKindFile& file) {
  TRVMetafilePlayer player;
  if (PlayRounds(state, player, file.Bytes, kSide))
    state.counters["glyphs"] = double(player.LastSpent().Glyphs);
}

// A file played onto a picture of `side` x `side` (the path clipper's work follows the figures'
// points and heights, which a smaller picture crowds together).
void ChargeAtSize(benchmark::State& state, const std::vector<uint8_t>& bytes, int side) {
  TRVMetafilePlayer player;
  PlayRounds(state, player, bytes, side);
}

// Text records each in a font made for it (`kFonts` of them), of a height no playback of the process
// has made before (the fonts Qt keeps would make a font made again cost nothing): the charge of a
// font made, and, with characters its face does not have, of the faces searched for them.
void FontsMadeAnew(benchmark::State& state, const std::string& text, int kFonts) {
  StartGui();
  static int32_t height = 8;
  QImage image(kSide, kSide, QImage::Format_RGB32);
  double seconds = 0;
  int64_t work = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TRVMetafilePlayer player;
    player.LoadFromBytes(metatest::FontsMadeAnew(kSide, kFonts, text, height));
    height += kFonts;
    image.fill(Qt::white);
    state.ResumeTiming();
    const double start = ProcessSeconds();
    QPainter painter(&image);
    player.Play(painter, image.rect());
    painter.end();
    seconds += ProcessSeconds() - start;
    work += player.LastWork();
  }
  const double perUnit = work > 0 ? seconds / double(work) : 0;
  state.counters["per_unit"] = perUnit;
  state.counters["vs_fill"] = perUnit / PlainFillSecondsPerUnit();
  state.counters["per_font_ms"] = seconds / double(state.iterations()) / kFonts * 1e3;
}

// The speed a load's ceiling is scaled from (UnitSeconds: a block of rows filled again by the
// player's own fill, the fastest of several) against the plain fill's unit at 8000 x 8000:
// "vs_fill" near 1 says the ceiling's unit is the one the charges are set in, busy or not.
void PlainFillSteady(benchmark::State& state) {
  double unit = 0;
  for (auto _ : state) {
    unit = UnitSeconds();
    benchmark::DoNotOptimize(unit);
  }
  state.counters["unit"] = unit;
  state.counters["vs_fill"] = unit / PlainFillSecondsPerUnit();
}

const bool registered = [] {
  benchmark::RegisterBenchmark("BM_PlainFillSteady", PlainFillSteady)->Iterations(1);
  benchmark::RegisterBenchmark("BM_FontsMadeAnew/fonts", FontsMadeAnew, std::string("Hi"), 200)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  // Arabic and Hebrew in a face without them: each search finds a face that covers the script.
  benchmark::RegisterBenchmark("BM_FontsMadeAnew/fonts-fallback", FontsMadeAnew,
                               std::string("\u0627\u0644\u0639 \u05e2\u05d1"), 200)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  // Chinese, where no installed face has it: each search goes through every family's characters.
  benchmark::RegisterBenchmark("BM_FontsMadeAnew/fonts-fallback-faceless", FontsMadeAnew,
                               std::string("\u4e2d\u6587"), 200)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  // Devanagari with a Latin letter, laid out whole: the search Qt shapes each face for.
  benchmark::RegisterBenchmark("BM_FontsMadeAnew/fonts-fallback-shaped", FontsMadeAnew,
                               std::string("a\u0928\u092e\u0938"), 20)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3);
  for (const TKindFile& f : KindFiles())
    benchmark::RegisterBenchmark(("BM_ChargeOf/" + f.Kind).c_str(), ChargeOf, f)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  // A clip path united with a thousand rectangles of 2 x 2, each by the path clipper:
  // zigzags of a few hundred points at their own sizes, and of more at pictures smaller than theirs.
  const struct {
    int32_t fileSide;
    int vertices;
    int side;
  } clips[] = {
      {1000, 300, 1000}, {2000, 500, 2000}, {8000, 1000, 1000}, {8000, 1000, 2000}, {8000, 15000, 4000}};
  for (const auto& c : clips)
    benchmark::RegisterBenchmark(("BM_ChargeAtSize/clip-path-united-rects/" + std::to_string(c.vertices) +
                                  "-points-" + std::to_string(c.fileSide) + "-at-" + std::to_string(c.side))
                                     .c_str(),
                                 ChargeAtSize, ClipCombines(c.fileSide, c.vertices, 1000, U_RGN_OR), c.side)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2);
  return true;
}();

}  // namespace
