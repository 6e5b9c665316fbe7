// TIFF pages of JPEG strips and tiles, as the field's writers make them (tiffcp, Pillow through
// libtiff, ImageMagick; strips of several heights, one strip, tiles; grey, YCbCr and RGB samples;
// odd sizes), against libtiff: each loads with the pixels libtiff decodes (through Pillow), and
// asked for a smaller picture (Params.DecodeAtLeastWidth x Height) it is decoded reduced, each
// block's JPEG at the scale the page chose, exactly as libjpeg's scaled decode of that JPEG gives
// it (Pillow's draft of the block's JPEG, its tables joined to it). Blocks whose JPEG is not of
// the block's size are refused where libtiff refuses them or warns that samples are missing, and
// before their JPEG is decoded; the last strip's JPEG may be taller, as libtiff takes it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "IoTestTools.h"
#include "common/tests/support/AllocationWatch.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/io/RastovaIO.h"

namespace rv {
// Named: the tests are built in unity files, where anonymous namespaces of several files meet.
namespace tiff_jpeg_blocks {
namespace {

using iotest::TempDir;

// The writers' files, each listed in `writers.txt` (name, width, height, the scales a page asked
// for at least 1/2, 1/4 and 1/8 of its size is decoded at, what it is), with libtiff's decode
// `name.whole.ppm` and, for each scale S above 1, `name.sS.ppm`: every block's JPEG decoded by
// libjpeg at that scale (Pillow's draft, or djpeg -scale) where the block's position divided by S
// puts it. The
// damaged files, listed in `damaged.txt` (name, what libtiff says: ok, taller, improper, warning or
// refused, what it is), with libtiff's decode `name.whole.ppm` of those it decodes.
const char* const kMakers = R"PY(
import io, struct, subprocess
import numpy as np
from PIL import Image
def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def source(w, h, mode):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    r = 128 + 100 * np.sin(x / 23.0) * np.cos(y / 17.0)
    g = 128 + 90 * np.cos((x + y) / 31.0)
    b = 128 + 110 * np.sin(y / 13.0 + 1)
    im = Image.fromarray(np.stack([r, g, b], -1).clip(0, 255).astype(np.uint8))
    return im.convert('L') if mode == 'L' else im
lines = []
def writer(name, w, h, mode, what, make):
    src = source(w, h, mode)
    src.save(name + '.raw.tif')
    make(src, name + '.raw.tif', name)
    lines.append((name, w, h, what))
def tiffcp(*options):
    return lambda src, raw, name: run('tiffcp', '-c', *options, raw, name)
def pillow(src, raw, name):
    src.save(name, compression='jpeg', quality=85)
def magick(*options):
    return lambda src, raw, name: run('/usr/bin/convert', raw, '-compress', 'JPEG', '-quality', '85', *options, name)
for w, h in ((203, 157), (67, 45)):
    for mode in ('RGB', 'L'):
        m = mode.lower()
        # Strips of whole rows of JPEG blocks: 8 rows of grey, 16 of YCbCr at half the rate.
        for rows in ((8, 16) if mode == 'L' else (16, 32)):
            writer('tiffcp-r%d-%s-%dx%d.tif' % (rows, m, w, h), w, h, mode, 'tiffcp, strips of %d rows' % rows,
                   tiffcp('jpeg', '-r', str(rows)))
        writer('tiffcp-one-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'tiffcp, one strip', tiffcp('jpeg', '-r', '100000'))
        writer('tiffcp-t64-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'tiffcp, tiles of 64 x 64',
               tiffcp('jpeg', '-t', '-w', '64', '-l', '64'))
        writer('tiffcp-t32x48-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'tiffcp, tiles of 32 x 48',
               tiffcp('jpeg', '-t', '-w', '32', '-l', '48'))
        writer('pillow-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'Pillow through libtiff', pillow)
        writer('magick-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'ImageMagick, strips', magick())
        writer('magick-t64-%s-%dx%d.tif' % (m, w, h), w, h, mode, 'ImageMagick, tiles of 64 x 64',
               magick('-define', 'tiff:tile-geometry=64x64'))
    writer('tiffcp-rgbjpeg-%dx%d.tif' % (w, h), w, h, 'RGB', 'tiffcp, RGB samples in the JPEG', tiffcp('jpeg:r', '-r', '16'))
# The layout of a page, by its tags.
def layout(im):
    t = im.tag_v2
    tiled = 322 in t
    offsets = t[324] if tiled else t[273]
    counts = t[325] if tiled else t[279]
    tables = bytes(t[347]) if 347 in t else b''
    if tiled:
        bw, bh = t[322], t[323]
    else:
        bw, bh = im.size[0], min(t.get(278, im.size[1]), im.size[1])
    return tiled, list(offsets), list(counts), tables, bw, bh
# The scale the reader decodes a page at when asked for at least 1 / s of it: the largest of
# libjpeg's scales up to s at which every block starts on a whole pixel.
def scale_for(w, h, tiled, bw, bh, s):
    t = s
    while t > 1:
        if (bw % t == 0 and bh % t == 0) if tiled else (bh >= h or bh % t == 0):
            return t
        t //= 2
    return 1
out = []
for name, w, h, what in lines:
    im = Image.open(name)
    tiled, offsets, counts, tables, bw, bh = layout(im)
    im.convert('RGB').save(name + '.whole.ppm')
    data = open(name, 'rb').read()
    across = (w + bw - 1) // bw
    used = []
    for s in (2, 4, 8):
        t = scale_for(w, h, tiled, bw, bh, s)
        used.append(t)
        if t == 1 or t != s:
            continue
        page = Image.new('RGB', ((w + t - 1) // t, (h + t - 1) // t))
        for k, (o, n) in enumerate(zip(offsets, counts)):
            block = data[o:o + n]
            if tables:
                block = tables[:-2] + block[2:]
            x, y = (k % across * bw, k // across * bh) if tiled else (0, k * bh)
            rows = bh if tiled else min(bh, h - y)
            b = Image.open(io.BytesIO(block))
            # Pillow's draft takes the scale that keeps the size asked, rounding down; a JPEG of
            # fewer rows than the scale goes through djpeg.
            jw, jh = b.size
            b.draft(b.mode, (max(jw // t, 1), max(jh // t, 1)))
            if b.size != ((jw + t - 1) // t, (jh + t - 1) // t):
                b = Image.open(io.BytesIO(subprocess.run(['djpeg', '-scale', '1/%d' % t, '-pnm'], input=block,
                                                         check=True, capture_output=True).stdout))
            b = b.convert('RGB').crop((0, 0, (bw + t - 1) // t, (rows + t - 1) // t))
            page.paste(b, (x // t, y // t))
        page.save('%s.s%d.ppm' % (name, t))
    out.append('%s\t%d\t%d\t%s\t%s' % (name, w, h, ','.join(map(str, used)), what))
open('writers.txt', 'w').write('\n'.join(out) + '\n')
# Damaged pages: grey JPEG strips and tiles of the field's JPEG writer (Pillow) put into TIFF
# pages of other sizes.
def jpeg(w, h, **options):
    b = io.BytesIO()
    source(w, h, 'L').save(b, 'JPEG', quality=90, **options)
    return b.getvalue()
def tiff(name, W, H, blocks, rps=None, tile=None):
    at, offsets = 8, []
    for b in blocks:
        offsets.append(at)
        at += len(b)
    ifd = at + (at & 1)
    tags = [(256, 4, [W]), (257, 4, [H]), (258, 3, [8]), (259, 3, [7]), (262, 3, [1]), (277, 3, [1]), (284, 3, [1])]
    if tile:
        tags += [(322, 4, [tile[0]]), (323, 4, [tile[1]]), (324, 4, offsets), (325, 4, [len(b) for b in blocks])]
    else:
        tags += [(273, 4, offsets), (278, 4, [rps]), (279, 4, [len(b) for b in blocks])]
    tags.sort()
    extra = ifd + 2 + 12 * len(tags) + 4
    head, values = struct.pack('<H', len(tags)), b''
    for tag, kind, vals in tags:
        raw = b''.join(struct.pack('<H' if kind == 3 else '<I', v) for v in vals)
        if len(raw) <= 4:
            head += struct.pack('<HHI', tag, kind, len(vals)) + raw.ljust(4, b'\0')
        else:
            head += struct.pack('<HHII', tag, kind, len(vals), extra + len(values))
            values += raw
    open(name, 'wb').write(b'II*\0' + struct.pack('<I', ifd) + b''.join(blocks) + b'\0' * (ifd - at) + head +
                           struct.pack('<I', 0) + values)
j = lambda w, h: jpeg(w, h)
damaged = [
    ('bigger.tif', 'a 64 x 64 page of one strip whose JPEG is a progressive 4,000 x 4,000',
     lambda n: tiff(n, 64, 64, [jpeg(4000, 4000, progressive=True)], rps=64)),
    ('wider.tif', 'a strip JPEG wider than the page', lambda n: tiff(n, 64, 64, [j(64, 16), j(72, 16), j(64, 16), j(64, 16)], rps=16)),
    ('taller.tif', 'a strip JPEG taller than its strip', lambda n: tiff(n, 64, 64, [j(64, 16), j(64, 24), j(64, 16), j(64, 16)], rps=16)),
    ('last-wider.tif', 'the last strip JPEG wider and taller', lambda n: tiff(n, 64, 60, [j(64, 16)] * 3 + [j(72, 16)], rps=16)),
    ('shorter.tif', 'a strip JPEG shorter than its strip', lambda n: tiff(n, 64, 64, [j(64, 16), j(64, 8), j(64, 16), j(64, 16)], rps=16)),
    ('narrower.tif', 'a strip JPEG narrower than the page', lambda n: tiff(n, 64, 64, [j(64, 16), j(56, 16), j(64, 16), j(64, 16)], rps=16)),
    ('tile-wider.tif', 'a tile JPEG wider than the tile', lambda n: tiff(n, 60, 30, [j(32, 32), j(40, 32)], tile=(32, 32))),
    ('tile-smaller.tif', 'a tile JPEG smaller than the tile', lambda n: tiff(n, 60, 30, [j(32, 32), j(32, 16)], tile=(32, 32))),
    ('last-taller.tif', 'the last strip JPEG of the strip height, past the page', lambda n: tiff(n, 64, 60, [j(64, 16)] * 4, rps=16)),
    ('one-taller.tif', 'one strip whose JPEG is taller than the page', lambda n: tiff(n, 64, 60, [j(64, 64)], rps=60)),
    ('exact.tif', 'every strip JPEG of its strip size', lambda n: tiff(n, 64, 60, [j(64, 16)] * 3 + [j(64, 12)], rps=16)),
    ('tiles.tif', 'edge tiles whose JPEGs are of the tile size', lambda n: tiff(n, 60, 30, [j(32, 32), j(32, 32)], tile=(32, 32))),
]
out = []
for name, what, make in damaged:
    make(name)
    # libtiff's verdict: refused (Pillow's load fails), decoded with a warning that the JPEG is
    # taller than the strip (the rows past the page dropped) or that it is smaller than its block
    # ("Improper"), or decoded silently.
    said = subprocess.run(['tiffinfo', '-D', name], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
    try:
        picture = Image.open(name).convert('RGB')
    except Exception:
        picture = None
    verdict = 'refused' if picture is None else 'improper' if 'Improper' in said else \
        'taller' if 'Warning' in said and 'exceeds' in said else 'warning' if 'Warning' in said else 'ok'
    if picture is not None:
        picture.save(name + '.whole.ppm')
    out.append('%s\t%s\t%s' % (name, verdict, what))
open('damaged.txt', 'w').write('\n'.join(out) + '\n')
)PY";

// A binary PNM (P6, 8-bit samples; comments in the header) as rows of R, G, B.
struct TPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const std::string& path, TPicture& out) {
  const std::vector<uint8_t> bytes = iotest::ReadFileBytes(path);
  size_t at = 0;
  const auto token = [&] {
    std::string t;
    while (at < bytes.size() && (bytes[at] == '#' || std::isspace(bytes[at])))
      if (bytes[at] == '#')
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      else
        ++at;
    while (at < bytes.size() && !std::isspace(bytes[at])) t += char(bytes[at++]);
    return t;
  };
  if (token() != "P6") return false;
  out.width = std::atoi(token().c_str());
  out.height = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255 || out.width <= 0 || out.height <= 0) return false;
  const size_t start = at + 1, size = size_t(out.width) * size_t(out.height) * 3;
  if (bytes.size() < start + size) return false;
  out.rgb.assign(bytes.begin() + std::ptrdiff_t(start), bytes.begin() + std::ptrdiff_t(start + size));
  return true;
}

// The samples of the loaded picture unlike the reference's by more than `tolerance`, and the
// largest difference; -1 when the sizes differ.
struct TUnlike {
  int64_t samples = -1;
  int worst = 0;
};
TUnlike Compare(TRVBitmap& b, const TPicture& want, int tolerance) {
  TUnlike u;
  if (b.GetWidth() != want.width || b.GetHeight() != want.height) return u;
  u.samples = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x) {
      const TRGB c = b.GetPixels(x, y);
      const uint8_t* w = want.rgb.data() + (size_t(y) * size_t(want.width) + size_t(x)) * 3;
      for (const int d : {std::abs(c.r - w[0]), std::abs(c.g - w[1]), std::abs(c.b - w[2])}) {
        u.worst = std::max(u.worst, d);
        u.samples += d > tolerance;
      }
    }
  return u;
}

struct TLoaded {
  bool ok = false;
  TRVLoadEnd end = TRVLoadEnd::Untold;
  size_t peak = 0;
  int32_t storedWidth = 0, storedHeight = 0;
};

TLoaded Load(const std::string& path, TRVBitmap& into, int needWidth = 0, int needHeight = 0) {
  TRastovaIO io(&into);
  io.Params.DecodeAtLeastWidth = needWidth;
  io.Params.DecodeAtLeastHeight = needHeight;
  TLoaded l;
  l.peak = test_support::PeakAllocationDuring([&] { io.LoadFromFile(path); });
  l.ok = !io.Aborting;
  l.end = io.LoadVerdict.End;
  l.storedWidth = io.Params.StoredWidth;
  l.storedHeight = io.Params.StoredHeight;
  return l;
}

class TiffJpegBlocks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    std::ofstream(dir_->File("makers.py")) << kMakers;
    made_ = std::system(("cd '" + dir_->Path().string() + "' && /usr/bin/python3 makers.py >makers.log 2>&1").c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::vector<std::vector<std::string>> Lines(const char* list) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(dir_->File(list));
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::istringstream f(line);
      std::string field;
      while (std::getline(f, field, '\t')) fields.push_back(field);
      lines.push_back(fields);
    }
    return lines;
  }
  void SetUp() override {
    ASSERT_TRUE(made_) << "tiffcp, tiffinfo, ImageMagick, Pillow and numpy are needed (scripts/install-deps.sh): "
                       << iotest::ReadFileText(dir_->File("makers.log"));
  }
  static TempDir* dir_;
  static bool made_;
};
TempDir* TiffJpegBlocks::dir_ = nullptr;
bool TiffJpegBlocks::made_ = false;

TEST_F(TiffJpegBlocks, WritersPagesLoadAsLibtiffDecodesThem) {
  const auto writers = Lines("writers.txt");
  EXPECT_EQ(writers.size(), 34u);
  for (const auto& w : writers) {
    SCOPED_TRACE(w[0] + " (" + w[4] + ")");
    TRVBitmap b;
    const TLoaded l = Load(dir_->File(w[0]), b);
    ASSERT_TRUE(l.ok) << "refused: " << iotest::LoadEndName(l.end);
    TPicture want;
    ASSERT_TRUE(ReadPpm(dir_->File(w[0] + ".whole.ppm"), want));
    // libtiff's colour conversion and upsampling of YCbCr samples differ from libjpeg's own by a
    // few levels.
    const TUnlike u = Compare(b, want, 8);
    EXPECT_EQ(u.samples, 0) << "samples unlike libtiff's, the largest difference " << u.worst;
  }
}

TEST_F(TiffJpegBlocks, PagesAskedForSmallerAreTheirBlocksDecodedAtTheScale) {
  int reduced = 0;
  for (const auto& w : Lines("writers.txt")) {
    const int width = std::atoi(w[1].c_str()), height = std::atoi(w[2].c_str());
    std::istringstream scales(w[3]);
    std::string used;
    for (const int asked : {2, 4, 8}) {
      std::getline(scales, used, ',');
      const int scale = std::atoi(used.c_str());
      SCOPED_TRACE(w[0] + " (" + w[4] + ") asked for at least 1/" + std::to_string(asked) + ", decoded at 1/" +
                   used);
      TRVBitmap b;
      const TLoaded l = Load(dir_->File(w[0]), b, (width + asked - 1) / asked, (height + asked - 1) / asked);
      ASSERT_TRUE(l.ok) << "refused: " << iotest::LoadEndName(l.end);
      EXPECT_EQ(l.storedWidth, width);
      EXPECT_EQ(l.storedHeight, height);
      ASSERT_EQ(b.GetWidth(), (width + scale - 1) / scale);
      ASSERT_EQ(b.GetHeight(), (height + scale - 1) / scale);
      if (scale != asked) continue;
      ++reduced;
      TPicture want;
      ASSERT_TRUE(ReadPpm(dir_->File(w[0] + ".s" + used + ".ppm"), want));
      const TUnlike u = Compare(b, want, 0);
      EXPECT_EQ(u.samples, 0) << "samples unlike libjpeg's scaled decode of the blocks, the largest difference "
                              << u.worst;
    }
  }
  // Every writer's pages decoded reduced at some scale asked for.
  EXPECT_GE(reduced, 34);
}

TEST_F(TiffJpegBlocks, BlocksWhoseJpegIsNotTheirSizeAreRefusedBeforeTheyAreDecoded) {
  const auto damaged = Lines("damaged.txt");
  EXPECT_EQ(damaged.size(), 12u);
  for (const auto& d : damaged) {
    SCOPED_TRACE(d[0] + ": " + d[2] + ", libtiff: " + d[1]);
    TRVBitmap b;
    const TLoaded l = Load(dir_->File(d[0]), b);
    // What libtiff refuses, or decodes with a warning that samples of a block are missing, fails as
    // damaged; bigger blocks are refused by their JPEG's header (the progressive 4,000 x 4,000
    // would hold its coefficients, 32 MB, before a row of it is given). A last strip's JPEG
    // taller than the page loads as libtiff decodes it.
    ASSERT_TRUE(d[1] == "ok" || d[1] == "taller" || d[1] == "improper" || d[1] == "refused")
        << "libtiff says what the test does not know";
    const bool whole = d[1] == "ok" || d[1] == "taller";
    EXPECT_LE(l.peak, size_t(4) << 20) << "bytes held at once";
    if (!whole) {
      EXPECT_FALSE(l.ok) << "loads as success, " << b.GetWidth() << " x " << b.GetHeight();
      EXPECT_EQ(int(l.end), int(TRVLoadEnd::Damaged)) << iotest::LoadEndName(l.end);
      continue;
    }
    ASSERT_TRUE(l.ok) << "refused: " << iotest::LoadEndName(l.end);
    TPicture want;
    ASSERT_TRUE(ReadPpm(dir_->File(d[0] + ".whole.ppm"), want));
    const TUnlike u = Compare(b, want, 0);
    EXPECT_EQ(u.samples, 0) << "samples unlike libtiff's, the largest difference " << u.worst;
  }
}

}  // namespace
}  // namespace tiff_jpeg_blocks
}  // namespace rv
