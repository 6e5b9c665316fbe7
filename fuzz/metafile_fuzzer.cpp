// The metafile player: the check of the headers and the record chain, then every record played
// into a small picture through a canvas, and the import of the I/O component at a small size; or,
// for some inputs, the import at the picture's own size under the real budget and ceiling.
//
// Text is drawn only with fonts, which need a running application; with ZEPHOR_FUZZ_FONTS set
// the target runs an offscreen one. Fontconfig then leaks a few blocks of its own at its first
// use (lsan-suppressions.txt names it), so the replay of the seeds runs without fonts and
// reads the text records only.
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "fuzz/CeilingWatch.h"
#include "fuzz/ImageInput.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Canvas.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/RastovaIOStartup.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/io/metafile/RVMetafilePlayer.h"

namespace {

void StartApplication() {
  static QGuiApplication* app = []() -> QGuiApplication* {
    if (!getenv("ZEPHOR_FUZZ_FONTS")) return nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "metafile_fuzzer";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

// Pictures played as users meet them are at most this many pixels a side; most at most
// kSmallOwnSizeSide: under the sanitizers the load of an empty picture of 2048 pixels a side takes
// some 0.4 s in itself (most of it the first touch of the fresh memory of the picture, its copy and
// its opacity, and the passes over their pixels), which at that size would take most of the time
// the fuzzer has, whatever the input holds. Loaded so, an input is held to the real budget of its
// picture and the real ceiling of processor time, set by the picture's size and the input's length
// at the speed of a plain fill the load measures in the process (the library's own loop, which the
// sanitizers slow as they slow the player's own steps). A load that reaches the ceiling did work no
// charge counted: the target aborts (CeilingWatch.h).
constexpr int32_t kOwnSizeSide = 2048;
constexpr int32_t kSmallOwnSizeSide = 512;

// How an input is played, by a hash of all its bytes (FNV-1a): its last bytes are those of the
// end record in most inputs, the same in all of them.
uint32_t Pick(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartApplication();
  zephor_fuzz::StartImageLibrary();
  rv::TRVMetafilePlayer player;
  if (!player.LoadFromBytes(std::vector<uint8_t>(data, data + size))) return 0;
  const uint32_t pick = Pick(data, size);
  // Whichever way it is played, a playback that ends at its ceiling rather than at its price aborts.
  const zephor_fuzz::TCeilingWatch watch("metafile");
  if (pick % 4 == 0) {
    // One input in four (by the hash of its bytes) is loaded as users load it: through the import,
    // with transparency, at the picture's own size (up to kOwnSizeSide a side for one in four of
    // them, else up to kSmallOwnSizeSide), under the real budget of that size and the real ceiling,
    // with no limit of the test's. Its time is bounded by that ceiling, not by the fuzzer's own.
    rv::MetafileSizeLimit = pick / 4 % 4 == 0 ? kOwnSizeSide : kSmallOwnSizeSide;
    rv::TRastovaIO io;
    io.ImportMetafileGraphic(player, -1, -1, true);
    return 0;
  }
  // The work the player counts as it goes (outlines made, clips combined, bitmaps decoded, flood
  // fills searched) stops the input at a quarter of the least budget of a playback: the sanitizers
  // slow those loops of the player's own many times over, while Qt's fills run at full speed, so
  // that an input refused at its budget could pass the fuzzer's timeout. Work the player does not
  // count is not stopped, and a timeout still finds it.
  rv::testing::MetafileWorkLimit limit(rv::kMinWork / 4);
  try {
    // Small pictures: the records are what is tried, not the filling of large ones.
    player.Width = std::clamp(player.Width, 1, 96);
    player.Height = std::clamp(player.Height, 1, 96);
    platform::TBitmap bitmap(player.Width, player.Height, platform::pf32bit);
    platform::TCanvas canvas(bitmap);
    player.Draw(canvas, 0, 0);
    rv::TRVMemStream stream(data, static_cast<int64_t>(size));
    rv::TRastovaIO io;
    io.ImportMetafileStream(stream, 48, -1, true);
  } catch (const std::length_error&) {
  }
  return 0;
}
