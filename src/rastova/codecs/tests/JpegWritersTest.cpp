// What the field's JPEG writers make, judged by the reference decoder (djpeg, run as a black box):
// every quality of cjpeg in every coding and layout, and of Pillow's writer with jpegtran's
// arithmetic re-codings of its files, each of a small photo-like picture with pure black, white
// and saturated blocks (whose DC coefficients are the largest a quantiser and a point transform
// leave). Each file loads whole with djpeg's pixels, as djpeg decodes it without a word; and of
// copies with one byte changed, none that djpeg warns of loads as success with pixels other than
// the whole file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "JpegTestTools.h"
#include "TestTools.h"

namespace rv::test::jpegwriters {

constexpr int kW = 48, kH = 32;

// The picture: smooth light with a fine texture, as a photo has, and blocks of pure colour aligned
// to the grid of 8 x 8 blocks (black and white) and of 16 x 16 units (blue and yellow, whose
// chroma is the most a sample gives, subsampled or not).
Rgba SweepPixel(int x, int y) {
  if (x >= 8 && x < 16 && y >= 8 && y < 16) return {0, 0, 0, 255};
  if (x >= 40 && y >= 24) return {255, 255, 255, 255};
  if (x < 16 && y >= 16) return {0, 0, 255, 255};
  if (x >= 32 && y < 16) return {255, 255, 0, 255};
  const uint32_t hash = (uint32_t(x) * 73856093u) ^ (uint32_t(y) * 19349663u);
  const int n = int(hash >> 7) % 25 - 12;
  const auto clamp = [](int v) { return uint8_t(std::min(255, std::max(0, v))); };
  return {clamp(70 + x * 3 + y + n), clamp(150 - y * 2 + x / 2 + n), clamp(40 + (x * y) / 10 + n / 2), 255};
}

void WriteSweepPicture(const std::string& path) {
  const std::string head = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  std::vector<uint8_t> ppm(head.begin(), head.end());
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const Rgba p = SweepPixel(x, y);
      ppm.insert(ppm.end(), {p.r, p.g, p.b});
    }
  WriteFileBytes(path, ppm);
}

// A writer's setting swept over every quality: cjpeg with its options, or Pillow's writer with its
// save arguments (of the picture in grey when `grey`), then (`recode`) jpegtran with those options
// over Pillow's file.
struct TWriterSweep {
  const char* name;
  bool pillow;
  const char* options;
  const char* recode = nullptr;
  bool grey = false;
};

// One byte changed: where, and the bits flipped.
struct TFlip {
  size_t at;
  uint8_t bits;
};

// Deterministic flips spread over the whole file (marker segments and coded data alike), `count`
// of them, their places and bits drawn from `seed`.
std::vector<TFlip> Flips(size_t size, int count, uint32_t seed) {
  std::vector<TFlip> flips;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const size_t at = size_t(seed >> 8) % size;
    seed = seed * 1664525u + 1013904223u;
    const uint8_t bits = (seed >> 28) & 1 ? uint8_t(1u << ((seed >> 24) & 7)) : uint8_t(1 + (seed >> 16) % 255);
    flips.push_back({at, bits});
  }
  return flips;
}

// The qualities a case sweeps.
constexpr int kFirstQuality = 1, kLastQuality = 100;
// Flips of each file: 800 a case, about 29,000 in all. (Each copy that loads with other pixels is
// judged by djpeg, a process of its own: the most of a case's cost.)
constexpr int kFlipsPerFile = 8;

// The case by its name in the tests' messages.
void PrintTo(const TWriterSweep& sweep, std::ostream* os) { *os << sweep.name; }

class JpegWriters : public ::testing::TestWithParam<TWriterSweep> {};

TEST_P(JpegWriters, EveryQualityLoadsAsDjpegDecodesItAndNoChangedByteDjpegWarnsOfLoadsOtherPixels) {
  ASSERT_TRUE(JpegToolsInstalled());
  const TWriterSweep& sweep = GetParam();
  TempDir dir;
  WriteSweepPicture(dir.File("in.ppm"));
  // The files q<quality>.jpg.
  std::string make;
  if (sweep.pillow) {
    ASSERT_TRUE(HavePillow()) << "Pillow (python3-pil) is not installed (scripts/install-deps.sh installs it)";
    std::ostringstream script;
    script << "from PIL import Image\nim = Image.open('" << dir.File("in.ppm") << "')\n"
           << "for q in range(" << kFirstQuality << ", " << kLastQuality + 1 << "):\n"
           << "    im" << (sweep.grey ? ".convert('L')" : "") << ".save('" << dir.File("")
           << "q%d.jpg' % q, quality=q" << sweep.options << ")\n";
    ASSERT_TRUE(RunPython(script.str())) << script.str();
    if (sweep.recode)
      make = "for q in $(seq " + std::to_string(kFirstQuality) + " " + std::to_string(kLastQuality) +
             "); do jpegtran " + sweep.recode + " -outfile r.jpg q$q.jpg && mv r.jpg q$q.jpg || exit 1; done";
  } else {
    make = "for q in $(seq " + std::to_string(kFirstQuality) + " " + std::to_string(kLastQuality) +
           "); do cjpeg -quality $q " + sweep.options + " -outfile q$q.jpg in.ppm 2>/dev/null || exit 1; done";
  }
  if (!make.empty()) {
    ASSERT_TRUE(RunCommand("cd " + dir.File("") + " && " + make)) << make;
  }
  std::vector<std::string> stems;
  for (int q = kFirstQuality; q <= kLastQuality; ++q) stems.push_back("q" + std::to_string(q));
  const std::vector<DjpegPicture> references = DjpegFiles(dir, stems);
  // The changed copies that load as success with other pixels than the whole file's: djpeg
  // judges them (one shell for all).
  struct TCandidate {
    int quality;
    TFlip flip;
    ReadingOf ours;
    size_t otherPixels;
  };
  std::vector<TCandidate> candidates;
  std::vector<std::string> candidateStems;
  std::map<std::string, int> outcomes;
  // The qualities whose files were refused, or loaded with other pixels than djpeg's.
  std::string refused, otherPixels;
  for (int q = kFirstQuality; q <= kLastQuality; ++q) {
    const std::vector<uint8_t> whole = ReadFileBytes(dir.File(stems[size_t(q - kFirstQuality)] + ".jpg"));
    ASSERT_GT(whole.size(), 100u) << "quality " << q;
    const DjpegPicture& reference = references[size_t(q - kFirstQuality)];
    ASSERT_EQ(reference.rgb.size(), size_t(kW) * kH * 3) << "quality " << q << ": djpeg made no picture: "
                                                         << reference.said;
    ASSERT_EQ(reference.said, "") << "quality " << q << ": djpeg warns of the writer's file";
    for (const int64_t most : {int64_t(1) << 30, int64_t(7)}) {
      const ReadingOf ours = ReadInPieces(whole, most);
      const std::string where = " " + std::to_string(q) + (most < 100 ? " (reads of 7 bytes)" : "");
      if (ours.end != codecs::TPageEnd::Whole)
        refused += where;
      else if (ours.rgb != reference.rgb)
        otherPixels += where;
    }
    for (const TFlip& flip : Flips(whole.size(), kFlipsPerFile, uint32_t(q) * 2654435761u ^ uint32_t(whole.size()))) {
      std::vector<uint8_t> changed = whole;
      changed[flip.at] ^= flip.bits;
      ReadingOf ours = ReadInPieces(changed, int64_t(1) << 30);
      if (ours.end != codecs::TPageEnd::Whole) {
        ++outcomes["refused"];
        continue;
      }
      if (ours.rgb == reference.rgb) {
        ++outcomes["loaded with the whole file's pixels"];
        continue;
      }
      size_t other = 0;
      for (size_t i = 0; i + 2 < std::min(ours.rgb.size(), reference.rgb.size()); i += 3)
        other += !std::equal(ours.rgb.begin() + long(i), ours.rgb.begin() + long(i + 3), reference.rgb.begin() + long(i));
      const std::string stem = "c" + std::to_string(candidates.size());
      WriteFileBytes(dir.File(stem + ".jpg"), changed);
      candidateStems.push_back(stem);
      candidates.push_back({q, flip, std::move(ours), other});
    }
  }
  EXPECT_EQ(refused, "") << sweep.name << ": the writer's files that djpeg decodes without a word refused at quality";
  EXPECT_EQ(otherPixels, "") << sweep.name << ": the writer's files loaded with other pixels than djpeg's at quality";
  const std::vector<DjpegPicture> judged = DjpegFiles(dir, candidateStems);
  for (size_t i = 0; i < candidates.size(); ++i) {
    const TCandidate& c = candidates[i];
    if (!judged[i].said.empty()) {
      ++outcomes["djpeg warns, loaded with other pixels"];
      ADD_FAILURE() << sweep.name << ", quality " << c.quality << ", byte " << c.flip.at << " xor 0x" << std::hex
                    << int(c.flip.bits) << std::dec << ": loaded as success with " << c.otherPixels << " of "
                    << kW * kH << " pixels other than the whole file's; djpeg says: " << judged[i].said;
      continue;
    }
    ++outcomes["djpeg silent, loaded with other pixels"];
    EXPECT_TRUE(c.ours.rgb == judged[i].rgb)
        << sweep.name << ", quality " << c.quality << ", byte " << c.flip.at << " xor 0x" << std::hex
        << int(c.flip.bits) << std::dec << ": loaded with other pixels than djpeg's";
  }
  std::string summary;
  for (const auto& [what, count] : outcomes) summary += " " + what + " " + std::to_string(count) + ";";
  std::printf("%s: %d files, changed copies:%s\n", sweep.name, kLastQuality - kFirstQuality + 1, summary.c_str());
}

// Every coding cjpeg writes (Huffman or arithmetic, sequential or progressive, with restart
// intervals or without) in each layout (grey, colour subsampled 2 x 2 and not), and Pillow's
// baseline and progressive files in the same layouts with jpegtran's arithmetic twins of them.
const TWriterSweep kSweeps[] = {
    {"cjpeg_baseline_grey", false, "-grayscale"},
    {"cjpeg_baseline_420", false, "-sample 2x2"},
    {"cjpeg_baseline_444", false, "-sample 1x1"},
    {"cjpeg_progressive_grey", false, "-progressive -grayscale"},
    {"cjpeg_progressive_420", false, "-progressive -sample 2x2"},
    {"cjpeg_progressive_444", false, "-progressive -sample 1x1"},
    {"cjpeg_restarts_grey", false, "-restart 2B -grayscale"},
    {"cjpeg_restarts_420", false, "-restart 2B -sample 2x2"},
    {"cjpeg_restarts_444", false, "-restart 2B -sample 1x1"},
    {"cjpeg_progressive_restarts_grey", false, "-progressive -restart 2B -grayscale"},
    {"cjpeg_progressive_restarts_420", false, "-progressive -restart 2B -sample 2x2"},
    {"cjpeg_progressive_restarts_444", false, "-progressive -restart 2B -sample 1x1"},
    {"cjpeg_arithmetic_grey", false, "-arithmetic -grayscale"},
    {"cjpeg_arithmetic_420", false, "-arithmetic -sample 2x2"},
    {"cjpeg_arithmetic_444", false, "-arithmetic -sample 1x1"},
    {"cjpeg_arithmetic_progressive_grey", false, "-arithmetic -progressive -grayscale"},
    {"cjpeg_arithmetic_progressive_420", false, "-arithmetic -progressive -sample 2x2"},
    {"cjpeg_arithmetic_progressive_444", false, "-arithmetic -progressive -sample 1x1"},
    {"cjpeg_arithmetic_restarts_grey", false, "-arithmetic -restart 2B -grayscale"},
    {"cjpeg_arithmetic_restarts_420", false, "-arithmetic -restart 2B -sample 2x2"},
    {"cjpeg_arithmetic_restarts_444", false, "-arithmetic -restart 2B -sample 1x1"},
    {"cjpeg_arithmetic_progressive_restarts_grey", false, "-arithmetic -progressive -restart 2B -grayscale"},
    {"cjpeg_arithmetic_progressive_restarts_420", false, "-arithmetic -progressive -restart 2B -sample 2x2"},
    {"cjpeg_arithmetic_progressive_restarts_444", false, "-arithmetic -progressive -restart 2B -sample 1x1"},
    {"pillow_baseline_grey", true, "", nullptr, true},
    {"pillow_baseline_420", true, ", subsampling=2"},
    {"pillow_baseline_444", true, ", subsampling=0"},
    {"pillow_progressive_grey", true, ", progressive=True", nullptr, true},
    {"pillow_progressive_420", true, ", subsampling=2, progressive=True"},
    {"pillow_progressive_444", true, ", subsampling=0, progressive=True"},
    {"jpegtran_arithmetic_of_pillow_baseline_grey", true, "", "-arithmetic", true},
    {"jpegtran_arithmetic_of_pillow_baseline_420", true, ", subsampling=2", "-arithmetic"},
    {"jpegtran_arithmetic_of_pillow_baseline_444", true, ", subsampling=0", "-arithmetic"},
    {"jpegtran_arithmetic_of_pillow_progressive_grey", true, ", progressive=True", "-arithmetic -progressive", true},
    {"jpegtran_arithmetic_of_pillow_progressive_420", true, ", subsampling=2, progressive=True",
     "-arithmetic -progressive"},
    {"jpegtran_arithmetic_of_pillow_progressive_444", true, ", subsampling=0, progressive=True",
     "-arithmetic -progressive"},
};

INSTANTIATE_TEST_SUITE_P(Sweep, JpegWriters, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<TWriterSweep>& info) { return std::string(info.param.name); });

}  // namespace rv::test::jpegwriters
