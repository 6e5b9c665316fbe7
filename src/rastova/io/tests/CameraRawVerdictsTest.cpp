// What a load by a camera raw extension says of content that is no camera file: damaged, as every
// reader tells content of no kind of its own (and as the editor then says it is not a picture of
// the kind its extension names), not cut short because LibRaw's identification looked past the
// end of a short file. A DNG, the camera raw files LibRaw reads most, is one by its extension too;
// a camera file cut short stays cut short, also one cut inside the bytes it begins with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/codecs/tests/RawTools.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace camera_raw_verdicts {
namespace {

TEST(CameraRawVerdicts, ContentThatIsNoCameraFileIsDamagedAndACutOneCutShort) {
  iotest::TempDir dir;
  ASSERT_TRUE(iotest::RunPython("from PIL import Image\nim = Image.new('RGB', (64, 48), (200, 120, 40))\n"
                                "im.save('" + dir.File("plain.tif") + "')\nim.save('" + dir.File("plain.png") + "')\n"))
      << "Pillow is needed (scripts/install-deps.sh)";
  const std::vector<uint8_t> camera = test::MakeSyntheticDNG({});
  const std::vector<uint8_t> text = {'j', 'u', 's', 't', ' ', 's', 'o', 'm', 'e', ' ', 't', 'e', 'x', 't'};
  const std::vector<uint8_t> tiff = iotest::ReadFileBytes(dir.File("plain.tif")),
                             png = iotest::ReadFileBytes(dir.File("plain.png"));
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    TRVLoadEnd end;  // Untold: it loads
  } cases[] = {
      {"camera.dng", camera, TRVLoadEnd::Untold},
      {"camera.nef", camera, TRVLoadEnd::Untold},
      {"text.dng", text, TRVLoadEnd::Damaged},
      {"text.nef", text, TRVLoadEnd::Damaged},
      {"text.raf", text, TRVLoadEnd::Damaged},
      {"picture.dng", png, TRVLoadEnd::Damaged},
      {"plain-tiff.dng", tiff, TRVLoadEnd::Damaged},
      {"half.dng", {camera.begin(), camera.begin() + std::ptrdiff_t(camera.size() / 2)}, TRVLoadEnd::CutShort},
      {"header.nef", {camera.begin(), camera.begin() + 6}, TRVLoadEnd::CutShort},
      {"one-byte.dng", {camera.begin(), camera.begin() + 1}, TRVLoadEnd::CutShort},
  };
  EXPECT_EQ(FileTypeOfExtension("dng"), ioRAW);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    iotest::WriteFileBytes(dir.File(c.name), c.bytes);
    TRastovaIO io;
    io.LoadFromFile(dir.File(c.name));
    EXPECT_EQ(io.Params.FileType, ioRAW) << "read as the file type of another reader";
    EXPECT_EQ(bool(io.Aborting), c.end != TRVLoadEnd::Untold) << (io.Aborting ? "refused" : "loaded");
    EXPECT_EQ(int(io.LoadVerdict.End), int(c.end)) << "told " << iotest::LoadEndName(io.LoadVerdict.End);
  }
}

}  // namespace
}  // namespace camera_raw_verdicts
}  // namespace rv
