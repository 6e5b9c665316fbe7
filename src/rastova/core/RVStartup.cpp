/*
 * Keeps a process-wide list of named start-up and shutdown steps, ordered by slot, and runs it
 * under a reference count. The first RastovaLibraryStartup runs each step's start-up in order and
 * records that list; the matching last RastovaLibraryShutdown runs the recorded shutdowns in
 * reverse. All list access goes through one recursive mutex, so a step may register others on the
 * same thread. The built-in steps set global defaults and tables. The file also caches the
 * processor core count and runs thread-pool jobs one thread each, reporting the first failure at
 * WaitAll.
 */
#include "rastova/core/RVStartup.h"

#include <dirent.h>

#include <cmath>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <utility>

#include "common/InputFile.h"
#include "common/Round.h"
#include "rastova/core/RVDefs.h"
#include "rastova/core/RVPlatformAdapter.h"
#include "rastova/core/RVWords.h"

namespace rv {

namespace {

struct StepEntry {
  TRVStartupSlot slot;
  std::string name;
  std::function<void()> startup;
  std::function<void()> shutdown;
};

struct LibraryState {
  std::recursive_mutex lock;
  int32_t count = 0;
  std::vector<StepEntry> steps;        // registered, ordered by slot then registration
  // Kept apart from steps so that registering or removing steps while the library runs does not
  // change which shutdowns run.
  std::vector<StepEntry> running;      // the steps the last complete start-up ran
  LibraryState() {
    steps.push_back({TRVStartupSlot::HyRVDefs, "HyRVDefs", HyRVDefsStartup, HyRVDefsShutdown});
    steps.push_back({TRVStartupSlot::HyRVUtils, "HyRVUtils", HyRVUtilsStartup, HyRVUtilsShutdown});
    // The quantizer and the threshold serve the buffer's own palette and 1-bit conversions.
    steps.push_back({TRVStartupSlot::Proc, "RVColorReduction", RVColorReductionStartup, RVColorReductionShutdown});
    steps.push_back({TRVStartupSlot::Proc, "RastovaProc", RastovaProcStartup, RastovaProcShutdown});
  }
};

// A function-local static is built on first use with thread-safe initialisation, so registration
// from other static initialisers finds it built.
LibraryState& State() {
  static LibraryState state;
  return state;
}

// -1 means not yet counted; each complete start-up resets it.
int32_t coreCountCache = -1;

}  // namespace

// A name already present is removed first, so re-registering replaces the step and moves it to the
// end of its slot.
void RegisterRastovaStartupStep(TRVStartupSlot slot, const std::string& name,
                                std::function<void()> startup, std::function<void()> shutdown) {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (auto it = s.steps.begin(); it != s.steps.end(); ++it) {
    if (it->name == name) {
      s.steps.erase(it);
      break;
    }
  }
  // The new step goes after every step of the same or a lower slot, so steps in one slot keep
  // their registration order.
  auto pos = s.steps.begin();
  while (pos != s.steps.end() && pos->slot <= slot) ++pos;
  s.steps.insert(pos, StepEntry{slot, name, std::move(startup), std::move(shutdown)});
}

// Removes the first step of that name, and an unknown name does nothing. A step that already ran
// still shuts down, because running keeps it.
void UnregisterRastovaStartupStep(const std::string& name) {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  for (auto it = s.steps.begin(); it != s.steps.end(); ++it) {
    if (it->name == name) {
      s.steps.erase(it);
      return;
    }
  }
}

std::vector<std::string> RastovaStartupStepNames() {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  std::vector<std::string> names;
  for (auto& e : s.steps) names.push_back(e.name);
  return names;
}

void RastovaLibraryStartup() {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  // Only the outermost call runs the steps; nested calls only raise the count.
  if (s.count == 0) {
    // Copied so that a step registering others during start-up does not disturb this loop.
    std::vector<StepEntry> steps = s.steps;
    size_t done = 0;
    try {
      for (; done < steps.size(); ++done)
        if (steps[done].startup) steps[done].startup();
    } catch (...) {
      // Leave the library down: undo what this call started.
      for (size_t k = done; k-- > 0;) {
        // Errors while undoing are swallowed so that the start-up's own exception is the one
        // rethrown. The count stays 0, so the next call tries again.
        try {
          if (steps[k].shutdown) steps[k].shutdown();
        } catch (...) {
        }
      }
      throw;
    }
    s.running = std::move(steps);
  }
  ++s.count;
}

void RastovaLibraryShutdown() {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  if (s.count <= 0) return;
  // Only the call matching the first start-up runs the shutdowns; extra calls are ignored.
  if (--s.count > 0) return;
  std::vector<StepEntry> steps = std::move(s.running);
  // A moved-from vector has no guaranteed contents, so it is cleared.
  s.running.clear();
  std::exception_ptr first;
  // Every shutdown runs, last step first, even after one throws; the first error is rethrown at
  // the end.
  for (size_t k = steps.size(); k-- > 0;) {
    try {
      if (steps[k].shutdown) steps[k].shutdown();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

int32_t RastovaStartupCount() {
  LibraryState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.count;
}

void HyRVDefsStartup() {
  // The three coefficients sum to 100.
  RedToGrayCoef = 21;
  GreenToGrayCoef = 71;
  BlueToGrayCoef = 8;
  DialogBackgroundStyle = 0;
  // The codecs store this when a file gives no resolution; set here so that they work
  // without the view library.
  DefaultDpiX = 300;
  DefaultDpiY = 300;
}

void HyRVDefsShutdown() {}

void HyRVUtilsStartup() {
  // Forces GetProcessorCoreCount to count again.
  coreCountCache = -1;
  WindowsVersion = 9;
  WinNTPlatform = WindowsVersion > 2;
  // The locale decides the row of msSystem; both are read once per complete start-up.
  ReadSystemLocale();
  FillWordTables();
  GlobalMemoryThreshold = -1;
  AllowFileFallback = true;
  AllowMemoryChunks = true;
  TempDirectory.clear();
  InstallPlatformBitmapAdapter();
  // A half cosine from 0 to 128: entry 0 is 0, entry 128 is 64 (64 - 64 cos(0.502 pi) = 64.4), and
  // entry 255 is 128.
  for (int i = 0; i < 256; ++i)
    CosineRampTable[i] =
        static_cast<int32_t>(common::Round(64.0L - 64.0L * std::cos(i * 3.14159265358979323846L / 255.0L)));
}

void HyRVUtilsShutdown() {}

namespace {

// The whole number a file of the processor topology holds, or false.
bool ReadTopologyNumber(const std::string& fileName, long& value) {
  const common::TInputFile file = common::OpenInputFile(fileName);
  char text[32] = {};
  // At most 31 bytes are read into a zeroed buffer, so the text stays terminated.
  const int64_t n = file.IsOpen() ? file.ReadAt(0, text, sizeof text - 1) : -1;
  if (n <= 0) return false;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // strtol skips leading white space; the result is false when no digits start the text.
  return end != text;
}

// Physical cores from the processor topology: distinct (package, core) pairs.
int32_t CountPhysicalCores() {
  DIR* dir = opendir("/sys/devices/system/cpu");
  // Without this directory the count is 0 and the caller falls back.
  if (!dir) return 0;
  std::set<std::pair<long, long>> cores;
  while (dirent* e = readdir(dir)) {
    std::string n = e->d_name;
    // Accepts only "cpu" followed by digits, which skips entries such as cpufreq and cpuidle.
    if (n.size() < 4 || n.compare(0, 3, "cpu") != 0) continue;
    bool digits = true;
    for (size_t i = 3; i < n.size(); ++i) digits = digits && n[i] >= '0' && n[i] <= '9';
    if (!digits) continue;
    std::string base = "/sys/devices/system/cpu/" + n + "/topology/";
    long p = -1, c = -1;
    if (!ReadTopologyNumber(base + "physical_package_id", p) || !ReadTopologyNumber(base + "core_id", c))
      continue;
    // Logical CPUs sharing a core give the same pair, so 8 threads on 4 cores count as 4.
    cores.insert({p, c});
  }
  closedir(dir);
  return static_cast<int32_t>(cores.size());
}

}  // namespace

int32_t GetProcessorCoreCount() {
  if (coreCountCache != -1) return coreCountCache;
  int32_t n = CountPhysicalCores();
  // hardware_concurrency counts logical processors and may return 0, so 1 is the last fallback.
  if (n <= 0) n = static_cast<int32_t>(std::thread::hardware_concurrency());
  if (n <= 0) n = 1;
  coreCountCache = n;
  return n;
}

// ---- TRVThreadPool ----

struct TRVThreadPool::Worker {
  std::thread thread;
  std::exception_ptr error;
};

TRVThreadPool::~TRVThreadPool() {
  try {
    // The destructor waits for every thread and swallows job errors.
    WaitAll();
  } catch (...) {
  }
}

// Each job gets its own thread. The Worker lives on the heap so its address stays fixed while
// threads_ grows, and the thread records an escaping exception through it.
void TRVThreadPool::Add(std::function<void()> work) {
  auto* w = new Worker;
  threads_.push_back(w);
  w->thread = std::thread([w, work = std::move(work)] {
    try {
      work();
    } catch (...) {
      w->error = std::current_exception();
    }
  });
}

// Joins in the order added and deletes every worker before rethrowing the first error; later
// errors are dropped.
void TRVThreadPool::WaitAll() {
  std::exception_ptr first;
  for (Worker* w : threads_) {
    if (w->thread.joinable()) w->thread.join();
    if (w->error && !first) first = w->error;
    delete w;
  }
  threads_.clear();
  if (first) std::rethrow_exception(first);
}

}  // namespace rv
