// Damage inside JPEG data, on every road that decodes JPEG: files, the JPEG tiles of TIFF pages
// and the JPEG frames of DICOM files, judged by the independent tools that decode them with
// libjpeg (djpeg; tiff2rgba for the TIFF page, whose tiles djpeg cannot read on their own).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
namespace {

using iotest::TempDir;

// The coded data of the scans of the JPEG streams in `bytes`: from the end of each scan header to
// the marker that ends the scan (restart markers inside it included).
std::vector<std::pair<size_t, size_t>> ScanData(const std::vector<uint8_t>& bytes) {
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    if (bytes[i] != 0xFF || bytes[i + 1] != 0xDA) continue;
    const size_t start = i + 2 + (size_t(bytes[i + 2]) << 8 | bytes[i + 3]);
    size_t end = start;
    while (end + 1 < bytes.size() && !(bytes[end] == 0xFF && bytes[end + 1] != 0 && bytes[end + 1] != 0xFF &&
                                       (bytes[end + 1] < 0xD0 || bytes[end + 1] > 0xD7)))
      ++end;
    if (end > start) spans.emplace_back(start, end);
    i = end;
  }
  return spans;
}

// Copies of `bytes` damaged at nine places spread over the scans' data: a byte changed, and a run
// of six bytes zeroed.
std::vector<std::vector<uint8_t>> DamagedCopies(const std::vector<uint8_t>& bytes) {
  const auto spans = ScanData(bytes);
  size_t total = 0;
  for (const auto& [start, end] : spans) total += end - start;
  std::vector<std::vector<uint8_t>> copies;
  for (size_t k = 1; k <= 9 && total > 0; ++k) {
    size_t at = total * k / 10;
    for (const auto& [start, end] : spans) {
      if (at < end - start) {
        at += start;
        break;
      }
      at -= end - start;
    }
    std::vector<uint8_t> changed = bytes, zeroed = bytes;
    changed[at] ^= changed[at] == 0xA5 ? 0x25 : 0x5A;  // never a new 0xFF
    for (size_t i = at; i < std::min(at + 6, bytes.size() - 2); ++i) zeroed[i] = 0;
    copies.push_back(std::move(changed));
    copies.push_back(std::move(zeroed));
  }
  return copies;
}

// What the tool says of the file (its standard error), "" when it says nothing.
std::string ToolSays(const std::string& command) {
  bool ok = false;
  return iotest::RunCapture(command + " 2>&1 >/dev/null", ok);
}

// Zero bytes in front of the end of the image are padding (some writers add it), which libjpeg
// tells as extraneous bytes before marker 0xd9 and the reader takes as such.
bool OnlyPaddingBeforeTheEnd(const std::string& said) {
  size_t at = 0, lines = 0;
  for (size_t n; (n = said.find("Corrupt JPEG data", at)) != std::string::npos; at = n + 1, ++lines)
    if (said.compare(said.find_first_not_of("0123456789 ", said.find(':', n) + 1), 38,
                     "extraneous bytes before marker 0xd9") != 0)
      return false;
  return lines > 0;
}

// A textured picture of 96 x 64 pixels in every JPEG coding cjpeg writes (baseline, progressive,
// restart intervals, grey, optimised tables, arithmetic coding) and in CMYK (Pillow), as a TIFF
// page of JPEG tiles (tiffcp) and as the frame of a DICOM file (img2dcm). A byte changed or a run
// zeroed at nine places in each: every copy the tool calls corrupt ("Corrupt JPEG data": a bad
// Huffman code, extraneous bytes before a marker, a marker in place of a restart, a segment that
// ends early) fails to load, as damaged, on each road. Before, only a segment that ended early
// counted: the other copies loaded as success with the pixels after the damage made up.
TEST(JpegDamage, EveryCorruptDataWarningFailsThePicture) {
  for (const char* tool :
       {"/usr/bin/cjpeg", "/usr/bin/djpeg", "/usr/bin/tiffcp", "/usr/bin/tiff2rgba", "/usr/bin/img2dcm"})
    ASSERT_TRUE(std::filesystem::exists(tool)) << tool << " is not installed"
                                               << " (scripts/install-deps.sh installs them)";
  ASSERT_TRUE(iotest::HavePillow()) << "Pillow (python3-pil) is not installed"
                                    << " (scripts/install-deps.sh installs them)";
  TempDir dir;
  ASSERT_TRUE(
      iotest::RunPython("from PIL import Image\n"
                        "W, H = 96, 64\nim = Image.new('RGB', (W, H))\n"
                        "im.putdata([((x * 5 + y * 3) % 256, (x * y) % 200 + 30, (x ^ y) * 4 % 256)"
                        " for y in range(H) for x in range(W)])\n"
                        "im.save('" +
                        dir.File("in.ppm") +
                        "')\n"
                        "im.save('" +
                        dir.File("in.tif") +
                        "')\n"
                        "im.convert('CMYK').save('" +
                        dir.File("cmyk.jpg") + "', quality=90)\n"));
  struct Road {
    std::string name, file;
    std::string judge;  // the tool's command, with IN
  };
  std::vector<Road> roads;
  for (const auto& [name, options] :
       std::vector<std::pair<std::string, std::string>>{{"baseline", ""},
                                                        {"progressive", "-progressive"},
                                                        {"restarts", "-restart 1"},
                                                        {"grey", "-grayscale"},
                                                        {"optimised", "-optimize"},
                                                        {"arithmetic", "-arithmetic"}}) {
    roads.push_back({name, dir.File(name + ".jpg"), "djpeg -pnm IN"});
    ASSERT_TRUE(iotest::RunPython("import subprocess\nsubprocess.check_call(['cjpeg'] + '" + options +
                                  "'.split() + ['-outfile', '" + roads.back().file + "', '" +
                                  dir.File("in.ppm") + "'])\n"));
  }
  roads.push_back({"CMYK", dir.File("cmyk.jpg"), "djpeg -pnm IN"});
  roads.push_back({"TIFF JPEG tiles", dir.File("tiles.tif"), "tiff2rgba IN " + dir.File("out.tif")});
  ASSERT_TRUE(iotest::RunPython(
      "import subprocess\nsubprocess.check_call(['tiffcp', '-c', 'jpeg', '-t', "
      "'-w', '32', '-l', '32', '" +
      dir.File("in.tif") + "', '" + roads.back().file + "'])\nsubprocess.check_call(['img2dcm', '" +
      dir.File("baseline.jpg") + "', '" + dir.File("frame.dcm") + "'])\n"));
  // The DICOM frame's JPEG is judged on its own, as its bytes stand in the file.
  roads.push_back({"DICOM JPEG frame", dir.File("frame.dcm"), "djpeg -pnm FRAME"});
  int judged = 0;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const std::vector<uint8_t> whole = iotest::ReadFileBytes(road.file);
    ASSERT_FALSE(whole.empty());
    {
      TRastovaIO io;
      io.LoadFromFile(road.file);
      ASSERT_FALSE(io.Aborting) << "the undamaged file";
    }
    const std::string ext = road.file.substr(road.file.rfind('.'));
    int corrupt = 0;
    const auto copies = DamagedCopies(whole);
    for (size_t n = 0; n < copies.size(); ++n) {
      const std::string damaged = dir.File("damaged" + ext);
      iotest::WriteFileBytes(damaged, copies[n]);
      std::string command = road.judge;
      if (command.find("FRAME") != std::string::npos) {
        // The frame's stream: from its start of image to its end of image.
        const std::string bytes(copies[n].begin(), copies[n].end());
        const size_t soi = bytes.find("\xFF\xD8\xFF"), eoi = bytes.rfind("\xFF\xD9");
        ASSERT_TRUE(soi != std::string::npos && eoi != std::string::npos && eoi > soi);
        iotest::WriteFileBytes(dir.File("frame.jpg"),
                               std::vector<uint8_t>(copies[n].begin() + std::ptrdiff_t(soi),
                                                    copies[n].begin() + std::ptrdiff_t(eoi + 2)));
        command.replace(command.find("FRAME"), 5, dir.File("frame.jpg"));
      } else {
        command.replace(command.find("IN"), 2, damaged);
      }
      const std::string said = ToolSays(command);
      if (said.find("Corrupt JPEG data") == std::string::npos || OnlyPaddingBeforeTheEnd(said)) continue;
      ++corrupt;
      TRastovaIO io;
      io.LoadFromFile(damaged);
      EXPECT_TRUE(io.Aborting) << "copy " << n << " loaded; the tool says: " << said;
      EXPECT_EQ(io.LoadVerdict.End, TRVLoadEnd::Damaged) << "copy " << n << "; the tool says: " << said;
    }
    // The damage table means what it shows only when the tool finds corrupt data in some copies.
    EXPECT_GE(corrupt, 3) << "copies the tool calls corrupt";
    judged += corrupt;
  }
  EXPECT_GE(judged, 40);
}

}  // namespace
}  // namespace rv
