// JPEG 2000 pictures decoded reduced, as the field's writer makes them, against the reference
// decoder: opj_compress writes small pictures (odd sizes among them, grey and colour, as JP2 files
// and as code streams) with and without an image offset (-d), in one tile or in tiles (-t) with a
// tile offset (-T), with as many resolution levels (-n) as the tiles allow. Each is loaded through
// the component, asked for at least the size of every level it can be decoded down by
// (Params.DecodeAtLeastWidth x Height), and every pixel must be the one opj_decompress -r gives
// at the level the load chose: the most levels down that still give that size. The sweep is split
// by picture size and kind, one test case each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace j2000_reductions {
namespace {

using iotest::TempDir;

// Writes the files of one picture size and one kind (extension jp2 or j2k) and their reference
// decodes: the list `files.txt` has a line per file (name, the levels opj_decompress decodes it
// down by, what it is), and `name.rR.pgm` (or .ppm) is the reference of level R.
const char* const kWriters = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
from concurrent.futures import ThreadPoolExecutor
W, H, ext = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
y, x = np.mgrid[0:H, 0:W]
planes = [(x * 7 + y * 3) % 256, (x * y + 5 * x) % 256, ((x * 13) ^ (y * 5)) % 256]
Image.fromarray(np.stack(planes, -1).astype(np.uint8)).save('rgb.ppm')
Image.fromarray(planes[0].astype(np.uint8)).save('grey.pgm')
# Image offsets, and for each the tilings: none, tiles of 32 x 32 on the grid of the reference
# (the tile offset the largest multiple of 32 at or before the image offset) and tiles of 16 x 24
# whose offset lies a few positions before the image's.
offsets = [(0, 0), (1, 1), (7, 5), (33, 0), (1000, 3001)]
def tilings(ox, oy):
    yield 'one', [], min(W, H)
    yield 't32', ['-t', '32,32', '-T', '%d,%d' % (ox - ox % 32, oy - oy % 32)], 32
    yield 't16x24', ['-t', '16,24', '-T', '%d,%d' % (ox - min(ox, 5), oy - min(oy, 3))], 16
def levels(side):
    n = 1
    while n < 6 and side >> n >= 1:
        n += 1
    return n
jobs = []
for ox, oy in offsets:
    for tiling, options, side in tilings(ox, oy):
        n = levels(side)
        for colour, source in (('grey', 'grey.pgm'), ('rgb', 'rgb.ppm')):
            name = '%s-%d-%d-%s.%s' % (colour, ox, oy, tiling, ext)
            what = '%s at %d,%d, %s, %d levels' % (colour, ox, oy, tiling, n)
            jobs.append((name, ['opj_compress', '-i', source, '-o', name, '-d', '%d,%d' % (ox, oy), '-n', str(n)] + options, n, what))
def run(args):
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        raise RuntimeError('%s failed: %s' % (' '.join(args), r.stderr.decode(errors='replace')))
# The levels opj_decompress decodes: all but those at which a tile at the picture's edge, of a side
# smaller than the tiles', has no samples left (it refuses them, and so does the reader).
def write(job):
    name, args, n, what = job
    run(args)
    for r in range(n):
        try:
            run(['opj_decompress', '-i', name, '-o', '%s.r%d.%s' % (name, r, 'pgm' if name.startswith('grey') else 'ppm'), '-r', str(r)])
        except RuntimeError:
            if r == 0:
                raise
            return '%s\t%d\t%s, %d decoded' % (name, r, what, r)
    return '%s\t%d\t%s' % (name, n, what)
with ThreadPoolExecutor(4) as pool:
    lines = list(pool.map(write, jobs))
open('files.txt', 'w').write('\n'.join(lines) + '\n')
)PY";

// A binary PNM (P5 grey or P6 colour, 8-bit samples; comments in the header) as rows of R, G, B.
struct TPnm {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPnm(const std::string& path, TPnm& out) {
  const std::vector<uint8_t> bytes = iotest::ReadFileBytes(path);
  size_t at = 0;
  // The header's next number (or the magic), past blanks and comments.
  const auto token = [&] {
    std::string t;
    while (at < bytes.size()) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        break;
      }
    }
    while (at < bytes.size() && !std::isspace(bytes[at])) t += char(bytes[at++]);
    return t;
  };
  const std::string magic = token();
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  if ((magic != "P5" && magic != "P6") || maxval != 255 || out.width <= 0 || out.height <= 0) return false;
  const size_t start = at + 1, channels = magic == "P6" ? 3 : 1;
  const size_t pixels = size_t(out.width) * size_t(out.height);
  if (bytes.size() < start + pixels * channels) return false;
  out.rgb.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i)
    for (size_t k = 0; k < 3; ++k) out.rgb[3 * i + k] = bytes[start + i * channels + (channels == 3 ? k : 0)];
  return true;
}

struct TSize {
  int width, height;
  const char* kind;
};

class J2000Reductions : public ::testing::TestWithParam<TSize> {};

TEST_P(J2000Reductions, EveryLevelIsTheReferenceDecodersPicture) {
  const TSize size = GetParam();
  TempDir dir;
  {
    std::ofstream(dir.File("writers.py")) << kWriters;
  }
  ASSERT_EQ(std::system(("cd '" + dir.Path().string() + "' && /usr/bin/python3 writers.py " +
                         std::to_string(size.width) + " " + std::to_string(size.height) + " " + size.kind)
                            .c_str()),
            0)
      << "opj_compress, opj_decompress, Pillow and numpy are needed (scripts/install-deps.sh)";
  std::ifstream list(dir.File("files.txt"));
  std::string line;
  int files = 0;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string name, what;
    int levels = 0;
    fields >> name >> levels;
    std::getline(fields, what);
    ++files;
    std::vector<TPnm> reference(static_cast<size_t>(levels));
    for (int r = 0; r < levels; ++r)
      ASSERT_TRUE(ReadPnm(dir.File(name + ".r" + std::to_string(r) + (name[0] == 'g' ? ".pgm" : ".ppm")),
                          reference[size_t(r)]))
          << name << " level " << r;
    for (int asked = 0; asked < levels; ++asked) {
      const TPnm& need = reference[size_t(asked)];
      // The load's choice: the most levels down whose picture is still at least the size asked.
      int chosen = 0;
      for (int r = 0; r < levels; ++r)
        if (reference[size_t(r)].width >= need.width && reference[size_t(r)].height >= need.height) chosen = r;
      const TPnm& want = reference[size_t(chosen)];
      SCOPED_TRACE(name + " (" + what.substr(1) + ") asked for at least " + std::to_string(need.width) + " x " +
                   std::to_string(need.height) + ", " + std::to_string(chosen) + " levels down");
      TRastovaIO io;
      io.Params.DecodeAtLeastWidth = need.width;
      io.Params.DecodeAtLeastHeight = need.height;
      io.LoadFromFile(dir.File(name));
      ASSERT_FALSE(io.Aborting) << "refused: " << iotest::LoadEndName(io.LoadVerdict.End);
      TRVBitmap& b = *io.GetAttachedRVBitmap();
      ASSERT_EQ(b.GetWidth(), want.width);
      ASSERT_EQ(b.GetHeight(), want.height);
      EXPECT_EQ(io.Params.StoredWidth, size.width);
      EXPECT_EQ(io.Params.StoredHeight, size.height);
      ASSERT_EQ(b.GetPixelFormat(), rv24RGB);
      int64_t unlike = 0;
      for (int y = 0; y < want.height; ++y) {
        const uint8_t* row = b.GetScanLine(y);
        const uint8_t* ref = want.rgb.data() + size_t(y) * size_t(want.width) * 3;
        for (int x = 0; x < want.width; ++x)
          unlike += row[3 * x + 2] != ref[3 * x] || row[3 * x + 1] != ref[3 * x + 1] || row[3 * x] != ref[3 * x + 2];
      }
      EXPECT_EQ(unlike, 0) << "pixels of " << int64_t(want.width) * want.height << " unlike opj_decompress -r "
                           << chosen;
    }
  }
  // Five offsets, three tilings, grey and colour.
  EXPECT_EQ(files, 30);
}

INSTANTIATE_TEST_SUITE_P(OddAndEvenSizes, J2000Reductions,
                         ::testing::Values(TSize{53, 37, "jp2"}, TSize{53, 37, "j2k"}, TSize{64, 64, "jp2"},
                                           TSize{64, 64, "j2k"}, TSize{129, 67, "jp2"}, TSize{129, 67, "j2k"},
                                           TSize{200, 31, "jp2"}, TSize{200, 31, "j2k"}),
                         [](const ::testing::TestParamInfo<TSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                  info.param.kind;
                         });

}  // namespace
}  // namespace j2000_reductions
}  // namespace rv
