// The layer stream's image formats and the marching border of a mask selection, each against
// the plain work it stands on: one 4000 x 3000 24-bit layer with alpha saved and loaded as
// format -1 (against zlib's compress2 / uncompress at the default level on the same raw
// bytes), -2 (against a memcpy of those bytes) and 8 (against the I/O component's PNG writer
// on the image alone); and one animation tick of the border of a magic-wand-like selection of
// a 4096 x 4096 image in a 1920 x 1080 view (against writing as many pixels into the surface).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "BenchApp.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVRawStream.h"
#include "rastova/core/RVStartup.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOImageCoder.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/core/RastovaView.h"

namespace {

using viewbench::App;

// A photograph-like layer: smooth gradients with some texture, and a soft alpha.
rv::TRVBitmap& Layer() {
  // The layer is built on the first call and never freed, so every benchmark in the program shares
  // the same pixels. Building it costs 12 million pixel writes, paid by whichever benchmark calls
  // Layer() first.
  static rv::TRVBitmap* b = [] {
    auto* l = new rv::TRVBitmap(4000, 3000, rv::rv24RGB);
    rv::TRVBitmap* a = l->AlphaBitmap();
    for (int y = 0; y < 3000; ++y) {
      uint8_t* p = l->GetScanLine(y);
      for (int x = 0; x < 4000; ++x) {
        // Channel values past 255 wrap, because the cast keeps the low byte. For example, x = 100
        // and y = 50 give 6 + ((5000 >> 9) & 7) = 6 + 1 = 7.
        p[3 * x] = uint8_t(x / 16 + ((x * y) >> 9 & 7));
        p[3 * x + 1] = uint8_t(y / 12 + ((x ^ y) & 3));
        p[3 * x + 2] = uint8_t((x + y) / 28);
      }
      uint8_t* q = a->GetScanLine(y);
      // The alpha falls from 255 at the top left to 255 - (6997 >> 5) = 37 at the bottom right, so
      // it never wraps.
      for (int x = 0; x < 4000; ++x) q[x] = uint8_t(255 - ((x + y) >> 5));
    }
    return l;
  }();
  return *b;
}

// These are the layer's raw bytes, saved once. compress2, uncompress and memcpy all work on this
// same buffer, so their baselines share one input.
const std::vector<uint8_t>& RawBytes() {
  static std::vector<uint8_t> raw = [] {
    rv::TMemoryStream s;
    rv::SaveRawToStream(Layer(), s);
    return s.Data();
  }();
  return raw;
}

void BM_LayerSaveZlib(benchmark::State& state) {
  for (auto _ : state) {
    rv::TMemoryStream s;
    rv::WriteLayerRawImage(s, Layer(), true);
    benchmark::DoNotOptimize(s.Memory());
  }
}
void BM_Compress2(benchmark::State& state) {
  const auto& raw = RawBytes();
  // compressBound gives the largest size compress2 can produce, so the output buffer is always big
  // enough.
  std::vector<uint8_t> out(compressBound(raw.size()));
  for (auto _ : state) {
    // n is reset on each pass because compress2 overwrites it with the compressed length.
    uLongf n = out.size();
    compress2(out.data(), &n, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
  }
}
// There is one cache for each coding, filled on first use. An empty vector means "not built yet",
// so an empty stream would be rebuilt on every call.
const std::vector<uint8_t>& Stored(bool compressed) {
  static std::vector<uint8_t> c, r;
  std::vector<uint8_t>& v = compressed ? c : r;
  if (v.empty()) {
    rv::TMemoryStream s;
    rv::WriteLayerRawImage(s, Layer(), compressed);
    v = s.Data();
  }
  return v;
}
void BM_LayerLoadZlib(benchmark::State& state) {
  const auto& data = Stored(true);
  for (auto _ : state) {
    rv::TRVMemStream s(data.data(), int64_t(data.size()));
    rv::TRVBitmap b;
    std::optional<rv::TRVProgressRec> own;
    rv::ReadLayerImage(s, rv::TLayerImageEnd::FileEnd, rv::TLayerImageCoding::Deflated, b,
                       rv::StreamReadRecord(nullptr, own));
    benchmark::DoNotOptimize(b.GetScanLine(0));
  }
}
void BM_Uncompress(benchmark::State& state) {
  const auto& raw = RawBytes();
  const auto& stored = Stored(true);
  // The output is sized to the raw bytes, so uncompress has room for the whole image.
  std::vector<uint8_t> out(raw.size());
  for (auto _ : state) {
    uLongf n = out.size();
    // The first four bytes of the stored stream are skipped, so zlib decodes only the bytes that
    // follow them.
    uncompress(out.data(), &n, stored.data() + 4, stored.size() - 4);
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_LayerSaveRaw(benchmark::State& state) {
  for (auto _ : state) {
    rv::TMemoryStream s;
    rv::WriteLayerRawImage(s, Layer(), false);
    benchmark::DoNotOptimize(s.Memory());
  }
}
void BM_LayerLoadRaw(benchmark::State& state) {
  const auto& data = Stored(false);
  for (auto _ : state) {
    rv::TRVMemStream s(data.data(), int64_t(data.size()));
    rv::TRVBitmap b;
    std::optional<rv::TRVProgressRec> own;
    rv::ReadLayerImage(s, rv::TLayerImageEnd::FileEnd, rv::TLayerImageCoding::Stored, b,
                       rv::StreamReadRecord(nullptr, own));
    benchmark::DoNotOptimize(b.GetScanLine(0));
  }
}
void BM_Memcpy(benchmark::State& state) {
  const auto& raw = RawBytes();
  for (auto _ : state) {
    // The allocation is inside the loop, so each pass pays for fresh memory as well as for the
    // copy.
    std::vector<uint8_t> out(raw.size());
    std::memcpy(out.data(), raw.data(), raw.size());
    benchmark::DoNotOptimize(out.data());
  }
}
void BM_LayerSavePNG(benchmark::State& state) {
  App();
  rv::TRVLayerProps props;
  for (auto _ : state) {
    rv::TMemoryStream s;
    rv::TRastovaIOImageCoder coder;
    // Format 8 is written with a single layer that has default properties. BM_SaveToStreamPNG
    // measures the image alone through the I/O component for comparison.
    rv::WriteLayerStream(s, 8, {{&props, &Layer()}}, coder);
    benchmark::DoNotOptimize(s.Memory());
  }
}
void BM_SaveToStreamPNG(benchmark::State& state) {
  App();
  for (auto _ : state) {
    rv::TMemoryStream s;
    rv::TRastovaIO io(&Layer());
    io.SaveToStreamPNG(s);
    benchmark::DoNotOptimize(s.Memory());
  }
}

// ---- the border of a mask selection

struct TBorderView {
  // This member is declared first, so App() runs before the QWidget member is constructed.
  bool appReady = (App(), true);
  QWidget parent;
  rv::TRastovaView* view;
  int64_t borderPixels = 0;
  TBorderView() {
    parent.resize(2000, 1200);
    view = new rv::TRastovaView(&parent);
    view->WriteBorderStyle(platform::bsNone);
    view->WriteScrollBars(rv::ssNone);
    view->resize(1920, 1080);
    rv::TRVBitmap& b = *view->GetRVBitmap();
    b.Allocate(4096, 4096, rv::rv24RGB);
    // This draws horizontal stripes 64 rows high that alternate 40 and 200 in every channel. For
    // example, y = 64 gives (64 / 64) & 1 = 1, which picks 200.
    for (int y = 0; y < 4096; ++y) std::memset(b.GetScanLine(y), (y / 64) & 1 ? 200 : 40, 4096 * 3);
    view->Update();
    view->PaintPendingNow();
    // A blotchy region with a long border, as a magic wand leaves on a textured picture.
    rv::TRVMask& m = *view->FSelectionMask;
    // Only the view's 1920 x 1080 area is selected, and about two values in five pass the test.
    // For example, (0, 0) gives 0 and is selected, while (7, 0) gives 13 % 5 = 3 and is not.
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x)
        if (((x / 7) * 13 + (y / 5) * 7 + (x * y) / 997) % 5 < 2) m.SetPixel(x, y, 1);
    m.RecomputeBounds();
    view->FSelected = true;
    view->FSelectionPolygon->Visible = true;
    // The border: selected pixels with an unselected neighbour.
    for (int y = 0; y < 1080; ++y)
      for (int x = 0; x < 1920; ++x)
        if (m.IsPointInside(x, y) && (!m.IsPointInside(x - 1, y) || !m.IsPointInside(x + 1, y) ||
                                      !m.IsPointInside(x, y - 1) || !m.IsPointInside(x, y + 1)))
          ++borderPixels;
  }
};

void BM_MaskBorderTick(benchmark::State& state) {
  TBorderView b;
  for (auto _ : state) {
    // Each iteration runs exactly one animation tick of the selection border.
    b.view->AnimateSelections(b.view->AnimTimer(), true);
    benchmark::DoNotOptimize(b.view->Surface().Bits());
  }
  // border_px lets the time per tick be read as a time per border pixel.
  state.counters["border_px"] = double(b.borderPixels);
}
void BM_SurfaceWrites(benchmark::State& state) {
  TBorderView b;
  platform::TBitmap& s = b.view->Surface();
  // Using the same count as the tick makes both benchmarks write the same number of pixels.
  const int64_t n = b.borderPixels;
  for (auto _ : state) {
    uint8_t* bits = s.Bits();
    const int64_t stride = s.BytesPerLine();
    for (int64_t i = 0; i < n; ++i) {
      // Positions are scattered and assume four bytes a pixel within 1920 x 1080. For example, i =
      // 1000 gives x = 7000 % 1920 = 1240 and y = 3000 % 1080 = 840.
      const int64_t x = (i * 7) % 1920, y = (i / 1920 + i * 3) % 1080;
      uint8_t* p = bits + y * stride + x * 4;
      p[0] = p[1] = p[2] = uint8_t(i);
    }
    benchmark::DoNotOptimize(bits);
  }
}

}  // namespace

// Every benchmark reports in milliseconds, and each library operation is registered next to the
// baseline it is compared with.
BENCHMARK(BM_LayerSaveZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compress2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerLoadZlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Uncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSaveRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerLoadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerSavePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveToStreamPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskBorderTick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SurfaceWrites)->Unit(benchmark::kMillisecond);
