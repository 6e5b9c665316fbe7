// A program whose component lives at namespace scope and whose asynchronous save of a view's
// picture still runs when main returns: `late_save_program <file> <width> <height>`. The I/O
// tests run it as a process of its own and expect it to end normally, silently, with the file
// whole. It speaks only when a static it made before the save began goes while the save still
// runs: the program's queues and tables, made as that static was, go with it.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/MainThreadQueue.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStartup.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/tests/IoTestTools.h"

namespace {

// The view and the component attached to it, made before main and so destroyed after
// everything main made (the view after the component, which still asks it).
rv::iotest::StubView programView;
rv::TRastovaIO programComponent;

// Made before the save starts, like every static of start-up: when it is destroyed the save has
// ended and its file is in place (the file appears under its name only once written whole).
struct TMadeBeforeTheSave {
  char file[4096] = {};
  ~TMadeBeforeTheSave() {
    struct stat st;
    if (::stat(file, &st) != 0)
      std::fputs("late_save_program: a static made before the save went while the save still ran\n", stderr);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strlen(argv[1]) >= sizeof TMadeBeforeTheSave::file) {
    std::fputs("usage: late_save_program <file> <width> <height>\n", stderr);
    return 2;
  }
  static TMadeBeforeTheSave before;
  std::strcpy(before.file, argv[1]);
  // The program's start-up: the main thread's queue, then the image library.
  common::TMainThreadQueue::Instance().SetMainThread();
  rv::RegisterRastovaIOStartup();
  rv::RastovaLibraryStartup();

  const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  rv::TRVBitmap& picture = programView.bitmap;
  picture.Allocate(width, height, rv::rv24RGB);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = picture.GetScanLine(y);
    for (int32_t x = 0; x < width * 3; ++x) row[x] = rv::iotest::LateSaveSample(x, y);
  }
  programComponent.SetAttachedView(&programView);
  programComponent.Asynchronous = true;
  programComponent.SaveToFilePNG(argv[1]);
  // The save runs on: main returns at once.
  return 0;
}
