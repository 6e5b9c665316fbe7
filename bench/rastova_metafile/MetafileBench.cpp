// The metafile player's pixel work, each figure reported as seconds a pixel of the picture
// covered ("per_px"): gradient rectangles across and down, gradient triangles (of strong colours,
// and of colours a level or two apart, whose channels often fall near halves), a masked blit and a
// masked parallelogram blit of a small bitmap stretched over the picture by the world transform.
// Then an empty 8000 x 8000 picture (a file of about a hundred bytes) through the player alone
// (its canvas allocated, cleared and drawn on) and through the I/O component (as loaded from a
// file: drawn twice, for the colours and the transparency, and handed back as the library's
// bitmap).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <vector>

#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace {

using namespace rv;
using namespace rv::metatest;

constexpr int kSide = 2000;
constexpr int kEmptySide = 8000;

char* Gradient(std::vector<U_TRIVERTEX> vertices, std::vector<uint32_t> objects, uint32_t mode) {
  const uint32_t count = uint32_t(mode == U_GRADIENT_FILL_TRIANGLE ? objects.size() / 3 : objects.size() / 2);
  return U_EMRGRADIENTFILL_set(U_RCL_DEF, uint32_t(vertices.size()), count, mode, vertices.data(),
                               objects.data());
}

std::vector<uint8_t> GradientFile(uint32_t mode, bool halves = false) {
  TEmfWriter w(kSide, kSide);
  if (halves) {
    // Corners a level or two apart: many pixels' channels fall on or near halves of a level.
    const std::vector<U_TRIVERTEX> v = {{0, 0, 0x0100, 0x0200, 0x0300, 0},
                                        {kSide, 0, 0x0200, 0x0300, 0x0100, 0},
                                        {0, kSide, 0x0300, 0x0000, 0x0200, 0},
                                        {kSide, kSide, 0x0000, 0x0100, 0x0400, 0}};
    w.Add(Gradient(v, {0, 1, 2, 1, 3, 2}, mode));
  } else if (mode == U_GRADIENT_FILL_TRIANGLE) {
    const std::vector<U_TRIVERTEX> v = {{0, 0, 0xFF00, 0x2000, 0, 0},
                                        {kSide, 0, 0, 0xFF00, 0x4000, 0},
                                        {0, kSide, 0x1000, 0, 0xFF00, 0},
                                        {kSide, kSide, 0x8000, 0x8000, 0x8000, 0}};
    w.Add(Gradient(v, {0, 1, 2, 1, 3, 2}, mode));
  } else {
    w.Add(Gradient({{0, 0, 0xFF00, 0x2000, 0, 0}, {kSide, kSide, 0, 0x4000, 0xFF00, 0}}, {0, 1}, mode));
  }
  return w.Finish();
}

// A 16 x 16 bitmap of many colours and a mask of a checkerboard of 3 x 3 squares, stretched 125
// times by the world transform: masked (the source where the mask holds 1, the destination
// kept where 0), or turned a little onto a parallelogram (masked the same way).
std::vector<uint8_t> BlitFile(bool parallelogram) {
  constexpr int kBits = 16;
  std::vector<uint32_t> colours, bits;
  for (int y = 0; y < kBits; ++y)
    for (int x = 0; x < kBits; ++x) {
      colours.push_back(uint32_t((x * 16) << 16 | (y * 16) << 8 | ((x + y) * 8)));
      bits.push_back(uint32_t((x / 3 + y / 3) % 2));
    }
  const TDib source(kBits, kBits, colours), mask(kBits, kBits, bits, 1);
  TEmfWriter w(kSide, kSide);
  w.Select(w.Brush(U_BS_SOLID, Rgb(20, 40, 60)));
  const double scale = double(kSide) / kBits;
  w.Add(U_EMRSETWORLDTRANSFORM_set(Xf(float(scale), 0, 0, float(scale), 0, 0)));
  const U_XFORM identity = Xf(1, 0, 0, 1, 0, 0);
  char* record = nullptr;
  if (parallelogram) {
    U_POINTL corners[] = {Pt(1, 0), Pt(kBits, 1), Pt(0, kBits - 1)};
    record = U_EMRPLGBLT_set(U_RCL_DEF, corners, Pt(0, 0), Pt(kBits, kBits), identity, Rgb(0, 0, 0),
                             U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, source.Info,
                             uint32_t(source.Bits.size()), const_cast<char*>(source.Bits.data()), nullptr, 0,
                             nullptr);
  } else {
    record = U_EMRMASKBLT_set(U_RCL_DEF, Pt(0, 0), Pt(kBits, kBits), Pt(0, 0), identity, Rgb(0, 0, 0),
                              U_DIB_RGB_COLORS, Pt(0, 0), U_DIB_RGB_COLORS, 0xAACC0020, source.Info,
                              uint32_t(source.Bits.size()), const_cast<char*>(source.Bits.data()), nullptr, 0,
                              nullptr);
  }
  w.Add(WithMask(record, mask));
  return w.Finish();
}

// Plays the file onto a white kSide x kSide picture each iteration.
void PlayPerPixel(benchmark::State& state, const std::vector<uint8_t>& file) {
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(file)) {
    state.SkipWithError("not loaded");
    return;
  }
  QImage image(kSide, kSide, QImage::Format_RGB32);
  for (auto _ : state) {
    state.PauseTiming();
    image.fill(Qt::white);
    state.ResumeTiming();
    QPainter painter(&image);
    player.Play(painter, image.rect());
    painter.end();
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["per_px"] = benchmark::Counter(
      double(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_GradientAcross(benchmark::State& state) { PlayPerPixel(state, GradientFile(U_GRADIENT_FILL_RECT_H)); }
void BM_GradientDown(benchmark::State& state) { PlayPerPixel(state, GradientFile(U_GRADIENT_FILL_RECT_V)); }
void BM_GradientTriangles(benchmark::State& state) {
  PlayPerPixel(state, GradientFile(U_GRADIENT_FILL_TRIANGLE));
}
void BM_GradientTrianglesOnHalves(benchmark::State& state) {
  PlayPerPixel(state, GradientFile(U_GRADIENT_FILL_TRIANGLE, true));
}
void BM_MaskBlit(benchmark::State& state) { PlayPerPixel(state, BlitFile(false)); }
void BM_ParallelogramBlit(benchmark::State& state) { PlayPerPixel(state, BlitFile(true)); }
BENCHMARK(BM_GradientAcross)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientDown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradientTrianglesOnHalves)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParallelogramBlit)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& EmptyFile() {
  static const std::vector<uint8_t> file = TEmfWriter(kEmptySide, kEmptySide).Finish();
  return file;
}

// The player alone: a canvas of the picture's size allocated, cleared and drawn on.
void BM_EmptyPictureThroughThePlayer(benchmark::State& state) {
  TRVMetafilePlayer player;
  if (!player.LoadFromBytes(EmptyFile())) {
    state.SkipWithError("not loaded");
    return;
  }
  for (auto _ : state) {
    platform::TBitmap picture(player.Width, player.Height, platform::pf32bit);
    platform::TCanvas canvas(picture);
    canvas.Brush.Color = platform::clWhite;
    canvas.Brush.Style = platform::bsSolid;
    canvas.FillRect(platform::TRect{0, 0, picture.Width(), picture.Height()});
    if (!player.Draw(canvas, 0, 0)) state.SkipWithError("not drawn");
    benchmark::DoNotOptimize(picture.Bits());
  }
}
BENCHMARK(BM_EmptyPictureThroughThePlayer)->Unit(benchmark::kMillisecond)->Iterations(3);

// The I/O component: the picture and its transparency, as a file loads.
void BM_EmptyPictureThroughTheIO(benchmark::State& state) {
  RegisterRastovaIOStartup();
  RastovaLibraryStartup();
  for (auto _ : state) {
    TMemoryStream stream;
    stream.WriteBuffer(EmptyFile().data(), int64_t(EmptyFile().size()));
    stream.SetPosition(0);
    TRastovaIO io;
    io.ImportMetafileStream(stream, -1, -1, true);
    if (io.Aborting || io.GetAttachedRVBitmap()->GetWidth() != kEmptySide) state.SkipWithError("not loaded");
  }
}
BENCHMARK(BM_EmptyPictureThroughTheIO)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
