// The processing of a view's picture on its two storages: kept in a platform bitmap (the view's
// default, LegacyBitmap on) and kept in memory (LegacyBitmap off). Each operation builds its
// picture apart and puts it in place when whole; on both storages that should cost the work and
// one picture more, so the two should take about the same time.
//
// Each storage runs in a benchmark of its own, on a view of its own (the memory one first), so that
// neither pays for the blocks the other frees: one program keeps one picture. The time is the
// process's processor time per operation (the resampler and the rotation work on several threads),
// and the platform storage's benchmark gives its ratio to the memory one's (all its runs) of the same
// operation and size in its counter `ratio` (when both ran: filter by operation or size, not by storage).
//
// Fill, Clear, grey, Rotate 90, ImageResize (16 pixels wider and higher, then back) and Resample
// (to 9/10 of each side, then back), on 24-bit pictures of 4000 x 3000 and 12000 x 9000 (the size
// argument is the width; --benchmark_filter=size:4000 runs the small ones alone). Undo is off: its
// copy is the same on both storages and is not the draft's.
#include <benchmark/benchmark.h>

#include <QWidget>
#include <cstdint>
#include <ctime>
#include <map>
#include <utility>

#include "BenchApp.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/RastovaProcColor.h"
#include "rastova/view/core/RastovaView.h"

namespace {

using viewbench::App;

enum TOp : int { kFill, kClear, kGrey, kRotate90, kResize, kResample };

struct TBenchView {
  bool appReady = (App(), true);  // the application comes before any widget
  QWidget parent;
  rv::TRastovaView* view;
  rv::TRastovaProc* proc;
  TBenchView(bool platformStorage, int32_t w, int32_t h) {
    parent.resize(320, 240);
    view = new rv::TRastovaView(&parent);
    view->resize(320, 240);
    view->WriteLegacyBitmap(platformStorage);
    rv::TRVBitmap& picture = *view->GetRVBitmap();
    picture.Allocate(w, h, rv::rv24RGB);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* p = picture.GetScanLine(y);
      for (int32_t x = 0; x < 3 * w; ++x) p[x] = static_cast<uint8_t>(x * 7 + y * 3);
    }
    view->Update();
    proc = view->GetProc();
    proc->AutoUndo = false;
  }
};

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void Run(TBenchView& b, TOp op, bool there, int32_t w, int32_t h) {
  switch (op) {
    case kFill: rv::Fill(*b.proc, rv::TRGB{10, 200, 30}); break;
    case kClear: b.proc->Clear(); break;
    case kGrey: rv::ConvertToGray(*b.proc); break;
    case kRotate90: rv::Rotate(*b.proc, 90, false, 0, 0); break;
    case kResize: b.proc->ImageResize(there ? w : w + 16, there ? h : h + 16, 0, 0, 255); break;
    case kResample: b.proc->Resample(there ? w : w * 9 / 10, there ? h : h * 9 / 10, rv::rfTriangle); break;
  }
  benchmark::DoNotOptimize(b.view->GetRVBitmap()->GetScanLine(0));
}

// The memory storage's processor time and operations, by operation and size, over all its runs
// (repetitions too), for the platform storage's ratio.
struct TSpent {
  double Seconds = 0;
  double Operations = 0;
};
std::map<std::pair<int, int64_t>, TSpent>& MemoryTimes() {
  static std::map<std::pair<int, int64_t>, TSpent> times;
  return times;
}

void BM_DraftStorage(benchmark::State& state, TOp op, bool platformStorage) {
  const auto w = static_cast<int32_t>(state.range(0));
  const int32_t h = w * 3 / 4;
  TBenchView b(platformStorage, w, h);
  if (b.view->GetRVBitmap()->GetLocation() != (platformStorage ? rv::rvTBitmap : rv::rvInMemory)) {
    state.SkipWithError("the picture is not kept where the benchmark asks");
    return;
  }
  bool there = false;
  double total = 0;
  for (auto _ : state) {
    const double t0 = ProcessSeconds();
    Run(b, op, there, w, h);
    const double spent = ProcessSeconds() - t0;
    there = !there;
    total += spent;
    state.SetIterationTime(spent);
  }
  const auto operations = static_cast<double>(state.iterations());
  if (!platformStorage) {
    TSpent& memory = MemoryTimes()[{op, w}];
    memory.Seconds += total;
    memory.Operations += operations;
    return;
  }
  const auto memory = MemoryTimes().find({op, w});
  if (memory != MemoryTimes().end() && memory->second.Seconds > 0)
    state.counters["ratio"] = (total / operations) / (memory->second.Seconds / memory->second.Operations);
}

}  // namespace

#define DRAFT_BENCH(op, name)                                                                              \
  BENCHMARK_CAPTURE(BM_DraftStorage, name##_memory, op, false)                                             \
      ->Arg(4000)->Arg(12000)->ArgName("size")->UseManualTime()->Unit(benchmark::kMillisecond);            \
  BENCHMARK_CAPTURE(BM_DraftStorage, name##_platform, op, true)                                            \
      ->Arg(4000)->Arg(12000)->ArgName("size")->UseManualTime()->Unit(benchmark::kMillisecond);
DRAFT_BENCH(kFill, Fill)
DRAFT_BENCH(kClear, Clear)
DRAFT_BENCH(kGrey, grey)
DRAFT_BENCH(kRotate90, Rotate90)
DRAFT_BENCH(kResize, resize)
DRAFT_BENCH(kResample, resample)
