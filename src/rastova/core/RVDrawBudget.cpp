#include "rastova/core/RVDrawBudget.h"

#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace rv {

namespace {

// The work done on this thread, and where the test-only limit stops it (0: none).
thread_local int64_t tDone = 0;
thread_local int64_t tDoneLimit = 0;
thread_local int64_t tDoneLimitUnits = 0;

// The drawings this thread makes or works for, the last the current one (drawings and helpers
// usually end in the reverse order of their start, but any may end first); the drawings it has
// begun and not ended, and the threads that have such drawings (which share the process's
// processor time).
thread_local std::vector<TRVDrawBudget*> tDrawingStack;
thread_local int tDrawings = 0;
std::atomic<int> gDrawingThreads{0};

TRVDrawBudget* CurrentDrawing() { return tDrawingStack.empty() ? nullptr : tDrawingStack.back(); }

void EndDrawing(TRVDrawBudget* drawing) {
  const auto at = std::find(tDrawingStack.rbegin(), tDrawingStack.rend(), drawing);
  if (at != tDrawingStack.rend()) tDrawingStack.erase(std::next(at).base());
}

// Test-only settings of the drawings this thread begins.
thread_local int64_t tCeilingChecks = 0;
thread_local double tCeilingSeconds = 0;

// The clock is read at most this often: reading the process's processor time sums the times of
// all its threads, a few microseconds, where a check between the rows of a loop costs a read of
// the steady clock.
constexpr int64_t kReadEveryNanoseconds = 1'000'000;

int64_t SaturatedSum(int64_t a, int64_t b) {
  return b > std::numeric_limits<int64_t>::max() - a ? std::numeric_limits<int64_t>::max() : a + b;
}

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// ---------------------------------------------------------------- the ceiling

namespace {

// The ceilings made on this thread and not ended, the last the current one.
thread_local std::vector<TRVDrawCeiling*> tCeilings;

// The processor time of a pixel filled with a plain colour, at its steadiest: a block of memory
// filled once (which takes its pages from the system, a cost that varies with how busy the machine
// is), then filled again in other colours, the fastest of those fills. The fill is the one the
// charges are set against (FillPlainPixels, the metafile player's, row by row), so that a build
// with the sanitizers, which slow it as they slow the library's other steps, keeps the ceiling's
// margin over the drawers' work.
// The block is mapped from the system for the measure alone, not taken from the allocator: it is
// no load's memory, and a measure made in the middle of a load must not count as that load's.
struct TCalibrationBlock {
  explicit TCalibrationBlock(size_t bytes) : bytes_(bytes) {
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<uint32_t*>(p);
  }
  ~TCalibrationBlock() {
    if (data_) munmap(data_, bytes_);
  }
  TCalibrationBlock(const TCalibrationBlock&) = delete;
  TCalibrationBlock& operator=(const TCalibrationBlock&) = delete;
  uint32_t* get() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  size_t bytes_;
  uint32_t* data_ = nullptr;
};

double PlainFillPixelSeconds() {
  const TCalibrationBlock block(size_t(kCalibrationPixels) * 4);
  if (!block) return 0;
  double least = std::numeric_limits<double>::infinity();
  for (int fill = 0; fill <= kCalibrationFills; ++fill) {
    const uint32_t colour = 0xFF204060u + uint32_t(fill);
    const double start = ThreadSeconds();
    for (int64_t row = 0; row < kCalibrationPixels; row += kCalibrationRow)
      FillPlainPixels(block.get() + row, std::min(kCalibrationRow, kCalibrationPixels - row), colour);
    // The fill is kept: the compiler may not drop it for a block nobody reads.
    asm volatile("" : : "r"(block.get()) : "memory");
    const double seconds = ThreadSeconds() - start;
    if (fill > 0) least = std::min(least, seconds);
  }
  return least / double(kCalibrationPixels);
}

std::atomic<int64_t> gCeilingsPassed{0};

// The processor time the measures of the plain fill have taken (their block's pages, its fills): no
// load's ceiling counts it.
std::mutex gCalibrationLock;
double gCalibrationSeconds = 0;

double CalibrationSeconds() {
  const std::lock_guard<std::mutex> guard(gCalibrationLock);
  return gCalibrationSeconds;
}

}  // namespace

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

namespace {

thread_local int64_t tUnitSpeedsAsked = 0;

// The speed of a unit, measured the first time it is asked for, and again when asked `afresh` once
// it is more than kCalibrationAge seconds old.
double MeasuredUnitSeconds(bool afresh) {
  static std::mutex lock;
  static double unit = 0;
  static int64_t measured = 0;
  ++tUnitSpeedsAsked;
  const std::lock_guard<std::mutex> guard(lock);
  const int64_t now = SteadyNanoseconds();
  if (unit <= 0 || (afresh && double(now - measured) > kCalibrationAge * 1e9)) {
    // Never less than a hundredth of a nanosecond: a fill far faster is a clock that did not move.
    const double start = ProcessSeconds();
    unit = std::max(PlainFillPixelSeconds(), 1e-11);
    const std::lock_guard<std::mutex> calibration(gCalibrationLock);
    gCalibrationSeconds += std::max(ProcessSeconds() - start, 0.0);
    measured = now;
  }
  return unit;
}

}  // namespace

double UnitSeconds() { return MeasuredUnitSeconds(false); }

int64_t DrawCeilingWork(const TDrawWork& budget) {
  return DrawUnits(kCeilingBudgets * double(std::max(budget.Work, kLeastCeilingWork)));
}

double DrawCeilingSeconds(const TDrawWork& budget) { return double(DrawCeilingWork(budget)) * UnitSeconds(); }

TRVDrawCeiling::TRVDrawCeiling()
    : lastRead_(ProcessSeconds()),
      lastCalibration_(CalibrationSeconds()),
      testChecks_(tCeilingChecks),
      testSeconds_(tCeilingSeconds) {
  tCeilings.push_back(this);
}

TRVDrawCeiling::TRVDrawCeiling(int64_t work) : TRVDrawCeiling() {
  work_ = double(std::max<int64_t>(work, 0));
  set_ = true;
}

TRVDrawCeiling::~TRVDrawCeiling() {
  const auto at = std::find(tCeilings.rbegin(), tCeilings.rend(), this);
  if (at != tCeilings.rend()) tCeilings.erase(std::next(at).base());
}

TRVDrawCeiling* TRVDrawCeiling::Current() { return tCeilings.empty() ? nullptr : tCeilings.back(); }

void TRVDrawCeiling::Add(int64_t work) {
  const std::lock_guard<std::mutex> guard(lock_);
  if (!set_) work_ += double(std::max<int64_t>(work, 0));
}

int64_t TRVDrawCeiling::Work() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return DrawUnits(work_);
}

double TRVDrawCeiling::Seconds() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return testSeconds_ > 0 ? testSeconds_ : work_ * UnitSeconds();
}

double TRVDrawCeiling::Used() const {
  const std::lock_guard<std::mutex> guard(lock_);
  return used_;
}

bool TRVDrawCeiling::Within() {
  if (Past()) return false;
  if (testChecks_ == 0 && SteadyNanoseconds() < nextRead_.load(std::memory_order_relaxed)) return true;
  bool past;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    if (testChecks_ > 0) {
      past = ++checks_ >= testChecks_;
    } else {
      const double now = ProcessSeconds(), calibration = CalibrationSeconds();
      used_ += std::max(now - lastRead_ - (calibration - lastCalibration_), 0.0) /
               std::max(gDrawingThreads.load(std::memory_order_relaxed), 1);
      lastRead_ = now;
      lastCalibration_ = calibration;
      nextRead_.store(SteadyNanoseconds() + kReadEveryNanoseconds, std::memory_order_relaxed);
      if (testSeconds_ > 0) {
        past = used_ > testSeconds_;
      } else if (used_ <= work_ * kFastestUnitSeconds) {
        // Within its ceiling on any machine: the speed of a unit is not asked for.
        past = false;
      } else {
        // Near it: the speed measured (once a process), and measured again before the load is
        // ended when that is old.
        past = used_ > work_ * MeasuredUnitSeconds(false) && used_ > work_ * MeasuredUnitSeconds(true);
      }
    }
  }
  if (past && !past_.exchange(true, std::memory_order_relaxed))
    gCeilingsPassed.fetch_add(1, std::memory_order_relaxed);
  return !past;
}

// ---------------------------------------------------------------- the budget

TRVDrawBudget::TRVDrawBudget(const TDrawWork& budget, bool shared)
    : budget_(std::max<int64_t>(budget.Work, 0)), glyphBudget_(std::max<int64_t>(budget.Glyphs, 0)) {
  ceiling_ = TRVDrawCeiling::Current();
  if (!ceiling_) {
    own_ = std::make_unique<TRVDrawCeiling>();
    ceiling_ = own_.get();
  }
  if (!shared || own_) ceiling_->Add(DrawCeilingWork(budget));
  if (tDrawings++ == 0) gDrawingThreads.fetch_add(1, std::memory_order_relaxed);
  tDrawingStack.push_back(this);
}

TRVDrawBudget::~TRVDrawBudget() {
  EndDrawing(this);
  if (--tDrawings == 0) gDrawingThreads.fetch_sub(1, std::memory_order_relaxed);
}

TRVDrawBudget* TRVDrawBudget::Current() { return CurrentDrawing(); }

bool TRVDrawBudget::WithinCeiling() {
  if (ceiling_->Within()) return true;
  pastCeiling_.store(true, std::memory_order_relaxed);
  Stop();
  return false;
}

bool TRVDrawBudget::GoesOn() { return !Exhausted() && WithinCeiling(); }

bool TRVDrawBudget::Spend(int64_t& spent, int64_t budget, int64_t units) {
  if (!GoesOn() || units < 0 || units > budget - spent) {
    Stop();
    return false;
  }
  spent += units;
  return true;
}

bool TRVDrawBudget::Charge(int64_t units) { return Spend(work_, budget_, units); }

void TRVDrawBudget::BeginShare(const TDrawWork& share) {
  EndShare();
  share_ = {std::max<int64_t>(share.Work, 0), std::max<int64_t>(share.Glyphs, 0)};
  shareFrom_ = {work_, glyphs_};
  budget_ = SaturatedSum(budget_, share_.Work);
  glyphBudget_ = SaturatedSum(glyphBudget_, share_.Glyphs);
}

void TRVDrawBudget::WidenShare(const TDrawWork& more) {
  const TDrawWork add{std::max<int64_t>(more.Work, 0), std::max<int64_t>(more.Glyphs, 0)};
  share_ = {SaturatedSum(share_.Work, add.Work), SaturatedSum(share_.Glyphs, add.Glyphs)};
  budget_ = SaturatedSum(budget_, add.Work);
  glyphBudget_ = SaturatedSum(glyphBudget_, add.Glyphs);
}

void TRVDrawBudget::EndShare() {
  // What the part did not draw of its share is taken back.
  budget_ -= std::max<int64_t>(share_.Work - (work_ - shareFrom_.Work), 0);
  glyphBudget_ -= std::max<int64_t>(share_.Glyphs - (glyphs_ - shareFrom_.Glyphs), 0);
  share_ = {};
}

bool TRVDrawBudget::ChargeGlyphs(int64_t count) { return Spend(glyphs_, glyphBudget_, count); }

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool TRVDrawBudget::Counting() { return tDoneLimit > 0; }

void TRVDrawBudget::Done(int64_t units, const char* what) {
  if (units <= 0) return;
  tDone = SaturatedSum(tDone, units);
  if (tDoneLimit > 0 && tDone > tDoneLimit)
    throw std::length_error("drawing: more than the " + std::to_string(tDoneLimitUnits) +
                            " units of work the test allows, done by " + what);
}

TDrawWork PictureDrawBudget(int64_t width, int64_t height) {
  const double pixels = double(std::max<int64_t>(width, 0)) * double(std::max<int64_t>(height, 0));
  return {DrawUnits(std::max(pixels * double(kPictureWorkPerPixel), double(kMinPictureWork))), 0};
}

int64_t DrawUnits(double work) {
  constexpr double kMost = 0x1p62;
  return work >= 0 && work < kMost ? int64_t(work) : int64_t(kMost);
}

bool DrawingStopped() {
  TRVDrawBudget* drawing = CurrentDrawing();
  return drawing && !drawing->GoesOn();
}

TDrawingHelper::TDrawingHelper(TRVDrawBudget* drawing) : drawing_(drawing) {
  tDrawingStack.push_back(drawing);
}

TDrawingHelper::~TDrawingHelper() { EndDrawing(drawing_); }

namespace testing {

int64_t CeilingsPassed() { return gCeilingsPassed.load(std::memory_order_relaxed); }

int64_t UnitSpeedsAsked() { return tUnitSpeedsAsked; }

DrawWorkLimit::DrawWorkLimit(int64_t Units)
    : start_(tDone), previousLimit_(tDoneLimit), previousUnits_(tDoneLimitUnits) {
  tDoneLimit = SaturatedSum(tDone, std::max<int64_t>(Units, 1));
  tDoneLimitUnits = Units;
}

DrawWorkLimit::~DrawWorkLimit() {
  tDoneLimit = previousLimit_;
  tDoneLimitUnits = previousUnits_;
}

int64_t DrawWorkLimit::Done() const { return tDone - start_; }

DrawCeilingChecks::DrawCeilingChecks(int64_t Checks) : previous_(tCeilingChecks) {
  tCeilingChecks = std::max<int64_t>(Checks, 1);
}

DrawCeilingChecks::~DrawCeilingChecks() { tCeilingChecks = previous_; }

DrawCeilingSeconds::DrawCeilingSeconds(double Seconds) : previous_(tCeilingSeconds) {
  tCeilingSeconds = Seconds;
}

DrawCeilingSeconds::~DrawCeilingSeconds() { tCeilingSeconds = previous_; }

}  // namespace testing

}  // namespace rv
