// Pages made by the independent tools (Pillow, ImageMagick and libtiff's tiffcp) decode as
// Pillow or ImageMagick decode them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "TiffTestTools.h"

namespace rv {
namespace {

using namespace test;

class TiffFixtures : public TiffTest {};

struct Fixture {
  const char* name;  // file made by the script below
  int tolerance;     // per channel (JPEG)
  bool magick;       // compare with ImageMagick's decoding instead of Pillow's
};

// The colour picture (the shared test picture, 70 x 45), its 1-bit and grey forms, and the
// variants tiffcp makes of them.
const char* const kScript = R"PY(
import subprocess, os
from PIL import Image
W, H = 70, 45
im = Image.new('RGB', (W, H))
im.putdata([px(x, y)[:3] for y in range(H) for x in range(W)])
im.save('rgb.tif')
im.convert('1').save('bw.tif')
g = im.convert('L')
g.save('grey.tif')
def tc(args, src, dst):
    subprocess.check_call(['tiffcp'] + args + [src, dst])
tc(['-c', 'none'], 'rgb.tif', 'none.tif')
tc(['-c', 'lzw:2'], 'rgb.tif', 'lzw2.tif')
tc(['-c', 'lzw'], 'rgb.tif', 'lzw.tif')
tc(['-c', 'zip:2'], 'rgb.tif', 'zip2.tif')
tc(['-c', 'packbits'], 'rgb.tif', 'packbits.tif')
tc(['-c', 'jpeg', '-r', '16'], 'rgb.tif', 'jpeg.tif')
tc(['-t', '-w', '32', '-l', '32'], 'rgb.tif', 'tiles.tif')
tc(['-t', '-w', '32', '-l', '32', '-c', 'lzw:2'], 'rgb.tif', 'tileslzw.tif')
tc(['-p', 'separate'], 'rgb.tif', 'planar.tif')
tc(['-p', 'separate', '-c', 'lzw'], 'rgb.tif', 'planarlzw.tif')
tc(['-B'], 'rgb.tif', 'big.tif')
tc(['-B', '-c', 'lzw:2', '-r', '7'], 'rgb.tif', 'biglzw.tif')
tc(['-f', 'lsb2msb', '-c', 'lzw'], 'rgb.tif', 'lsb.tif')
tc(['-c', 'lzw:2'], 'grey.tif', 'greylzw.tif')
tc(['-c', 'zip'], 'grey.tif', 'greyzip.tif')
tc(['-c', 'none'], 'bw.tif', 'bwnone.tif')
tc(['-c', 'g3:1d'], 'bw.tif', 'g31d.tif')
tc(['-c', 'g3:2d'], 'bw.tif', 'g32d.tif')
tc(['-c', 'g3:2d:fill'], 'bw.tif', 'g32dfill.tif')
tc(['-c', 'g4'], 'bw.tif', 'g4.tif')
tc(['-c', 'g4', '-f', 'lsb2msb'], 'bw.tif', 'g4lsb.tif')
tc(['-c', 'packbits'], 'bw.tif', 'bwpackbits.tif')
tc(['-c', 'lzw'], 'bw.tif', 'bwlzw.tif')
im.convert('CMYK').save('cmyk.tif')
im.convert('P', palette=Image.ADAPTIVE, colors=200).save('palette.tif')
im.convert('RGBA').save('rgba.tif')
Image.merge('RGBA', im.split() + (g,)).save('rgbalzw.tif', compression='tiff_lzw')
im.convert('I').point(lambda v: v * 257).convert('I;16').save('grey16.tif')
subprocess.check_call(['convert', 'rgb.tif', '-depth', '16', 'rgb16.tif'])
tc(['-B', '-c', 'lzw:2'], 'rgb16.tif', 'rgb16biglzw.tif')
tc(['-t', '-w', '16', '-l', '16'], 'rgb16.tif', 'rgb16tiles.tif')
tc(['-B', '-c', 'zip:2'], 'grey16.tif', 'grey16bigzip.tif')
subprocess.check_call(['convert', 'grey.tif', '-depth', '4', 'grey4.tif'])
subprocess.check_call(['convert', 'grey.tif', '-depth', '2', 'grey2.tif'])
subprocess.check_call(['tiffcp', 'lzw2.tif', 'greyzip.tif', 'g4.tif', 'multi.tif'])
)PY";

// The pages of multi.tif, each copied by tiffcp from one of the fixtures above.
const char* const kMultiPageSources[] = {"lzw2.tif", "greyzip.tif", "g4.tif"};

const Fixture kFixtures[] = {
    {"none.tif", 0, false},        {"lzw2.tif", 0, false},       {"lzw.tif", 0, false},
    {"zip2.tif", 0, false},        {"packbits.tif", 0, false},   {"jpeg.tif", 6, false},
    {"tiles.tif", 0, false},       {"tileslzw.tif", 0, false},   {"planar.tif", 0, false},
    {"planarlzw.tif", 0, false},   {"big.tif", 0, false},        {"biglzw.tif", 0, false},
    {"lsb.tif", 0, false},         {"greylzw.tif", 0, false},    {"greyzip.tif", 0, false},
    {"bwnone.tif", 0, false},      {"g31d.tif", 0, false},       {"g32d.tif", 0, false},
    {"g32dfill.tif", 0, false},    {"g4.tif", 0, false},         {"g4lsb.tif", 0, false},
    {"bwpackbits.tif", 0, false},  {"bwlzw.tif", 0, false},      {"cmyk.tif", 1, false},
    {"palette.tif", 0, false},     {"rgba.tif", 0, false},       {"rgbalzw.tif", 0, false},
    {"grey16.tif", 0, true},       {"rgb16.tif", 0, true},       {"grey4.tif", 0, true},
    {"grey2.tif", 0, true},        {"rgb16biglzw.tif", 0, true}, {"rgb16tiles.tif", 0, true},
    {"grey16bigzip.tif", 0, true},
};

// Page `page` of `file` in `dir` against the tools' decoding of `reference` (colours and alpha).
void CompareWithTool(const TempDir& dir, const char* file, int32_t page, const char* reference, int tolerance,
                     bool magick) {
  SCOPED_TRACE(std::string(file) + " page " + std::to_string(page));
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  if (magick)
    ASSERT_TRUE(MagickDecode(dir.File(reference), w, h, rgba));
  else
    ASSERT_TRUE(LoadDecoded(dir.File(reference), w, h, rgba));
  auto r = ReadTiff(ReadFileBytes(dir.File(file)), page);
  ASSERT_TRUE(r->ok);
  ASSERT_EQ(r->bitmap.GetWidth(), w);
  ASSERT_EQ(r->bitmap.GetHeight(), h);
  if (std::string(file) == "multi.tif") {
    EXPECT_EQ(r->pages, 3);
  }
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgba a = PixelOf(r->bitmap, x, y);
      const uint8_t* e = &rgba[(size_t(y) * w + x) * 4];
      // A transparent pixel has no colour to compare; a lost alpha counts as opaque.
      int d = e[3] == 0 ? 0 : std::max({std::abs(a.r - e[0]), std::abs(a.g - e[1]), std::abs(a.b - e[2])});
      const int alpha = r->mask && r->mask->HasBits() ? r->mask->GetScanLine(y)[x] : 255;
      d = std::max(d, std::abs(alpha - e[3]));
      if (d > tolerance && worst <= tolerance)
        ADD_FAILURE() << "first at " << x << "," << y << " ours " << int(a.r) << "," << int(a.g) << ","
                      << int(a.b) << " theirs " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]) << ","
                      << int(e[3]);
      worst = std::max(worst, d);
    }
  EXPECT_LE(worst, tolerance);
}

TEST_F(TiffFixtures, ToolFilesDecodeAsTheToolsDecodeThem) {
  if (!HavePillow() || !HaveMagick() || !HaveTiffTools())
    GTEST_SKIP() << "Pillow, ImageMagick or tiffcp missing";
  TempDir dir;
  const std::string folder = dir.File("");
  std::ostringstream script;
  script << kPyTestPixel << "import os\nos.chdir('" << folder << "')\n" << kScript;
  ASSERT_TRUE(RunPython(script.str()));
  std::vector<std::string> pillowFiles;
  for (const Fixture& f : kFixtures)
    if (!f.magick) pillowFiles.push_back(dir.File(f.name));
  ASSERT_TRUE(PillowDecodeAll(pillowFiles));
  for (const Fixture& f : kFixtures) CompareWithTool(dir, f.name, 0, f.name, f.tolerance, f.magick);
  // A file of several pages of different kinds: each page as its source decodes.
  for (int32_t k = 0; k < 3; ++k) CompareWithTool(dir, "multi.tif", k, kMultiPageSources[k], 0, false);
}

}  // namespace
}  // namespace rv

namespace rv {
namespace {

using namespace test;

// Layouts beside the common ones: separate planes with alpha under each compression, 16-bit
// planes and alpha, premultiplied alpha, a palette with an alpha sample, bit-reversed 16-bit
// samples and CMYK coded as JPEG. Each is compared with ImageMagick's decoding.
const char* const kVariantScript = R"PY(
for c in ['none', 'lzw', 'lzw:2', 'zip:2', 'packbits']:
    run(['tiffcp', '-p', 'separate', '-c', c, 'rgba.tif', 'planar-rgba-%s.tif' % c.replace(':', '')])
run(['convert', 'rgb.tif', '-depth', '16', 'rgb16.tif'])
run(['convert', 'rgba.tif', '-depth', '16', 'rgba16.tif'])
run(['convert', 'rgba.tif', '-depth', '16', '-define', 'tiff:alpha=associated', 'rgba16-assoc.tif'])
run(['convert', 'rgba.tif', '-define', 'tiff:alpha=associated', 'rgba-assoc.tif'])
run(['convert', 'rgb16.tif', '-interlace', 'plane', 'rgb16-planar.tif'])
run(['convert', 'rgb16.tif', '-interlace', 'plane', '-compress', 'lzw', 'rgb16-planar-lzw.tif'])
run(['convert', 'rgba16.tif', '-interlace', 'plane', 'rgba16-planar.tif'])
run(['convert', 'rgba16.tif', '-interlace', 'plane', '-compress', 'zip', 'rgba16-planar-zip.tif'])
run(['convert', 'rgba.tif', '-type', 'PaletteMatte', 'palette-alpha.tif'])
run(['tiffcp', '-f', 'lsb2msb', 'rgb16.tif', 'rgb16-lsb.tif'])
run(['tiffcp', '-f', 'lsb2msb', 'rgba16.tif', 'rgba16-lsb.tif'])
for c in ['lzw', 'zip', 'packbits']:
    run(['tiffcp', '-f', 'lsb2msb', '-c', c, 'rgb16.tif', 'rgb16-lsb-%s.tif' % c])
    run(['tiffcp', '-f', 'lsb2msb', '-c', c, 'rgb.tif', 'rgb-lsb-%s.tif' % c])
im.convert('CMYK').save('cmyk.tif')
run(['tiffcp', '-c', 'jpeg', '-r', '16', 'cmyk.tif', 'cmyk-jpeg.tif'])
)PY";

const Fixture kVariants[] = {
    {"planar-rgba-none.tif", 0, true},     {"planar-rgba-lzw.tif", 0, true},
    {"planar-rgba-lzw2.tif", 0, true},     {"planar-rgba-zip2.tif", 0, true},
    {"planar-rgba-packbits.tif", 0, true}, {"rgba16.tif", 0, true},
    {"rgba16-assoc.tif", 1, true},         {"rgba-assoc.tif", 1, true},
    {"rgb16-planar.tif", 0, true},         {"rgb16-planar-lzw.tif", 0, true},
    {"rgba16-planar.tif", 0, true},        {"rgba16-planar-zip.tif", 0, true},
    {"palette-alpha.tif", 1, true},        {"rgb16-lsb.tif", 0, true},
    {"rgba16-lsb.tif", 0, true},           {"cmyk-jpeg.tif", 6, true},
    {"rgb16-lsb-lzw.tif", 0, true},        {"rgb16-lsb-zip.tif", 0, true},
    {"rgb16-lsb-packbits.tif", 0, true},   {"rgb-lsb-lzw.tif", 0, true},
    {"rgb-lsb-zip.tif", 0, true},          {"rgb-lsb-packbits.tif", 0, true},
};

TEST_F(TiffFixtures, OtherLayoutsDecodeAsImageMagickDecodesThem) {
  if (!HavePillow() || !HaveMagick() || !HaveTiffTools())
    GTEST_SKIP() << "Pillow, ImageMagick or tiffcp missing";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kVariantScript));
  for (const Fixture& f : kVariants) CompareWithTool(dir, f.name, 0, f.name, f.tolerance, f.magick);
  // CMYK JPEG data read into a CMYK bitmap hold the same inks as read into RGB.
  const std::vector<uint8_t> cmyk = ReadFileBytes(dir.File("cmyk-jpeg.tif"));
  auto rgb = ReadTiff(cmyk);
  auto native = ReadTiff(cmyk, 0, true);
  ASSERT_TRUE(native->ok);
  ASSERT_EQ(native->bitmap.GetPixelFormat(), rvCMYK);
  native->bitmap.ConvertToPixelFormat(rv24RGB);
  int worst = 0;
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 70; ++x) {
      const Rgba a = PixelOf(native->bitmap, x, y), b = PixelOf(rgb->bitmap, x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  EXPECT_LE(worst, 1);
}

// JPEG pages go through the layout check as every page does, and their samples are converted as
// those of an uncompressed page of their layout: RGB with alpha (tiffcp's "jpeg:r" keeps four
// samples as stored) with its alpha, WhiteIsZero grey inverted, in strips and tiles; beside them
// the common YCbCr and BlackIsZero pages. Each is compared with Pillow's decoding.
const char* const kJpegLayoutScript = R"PY(
g = im.convert('L')
g.save('grey.tif')
run(['cp', 'grey.tif', 'white.tif'])
run(['tiffset', '-s', '262', '0', 'white.tif'])
for source, code in [('rgba', 'jpeg:r'), ('white', 'jpeg'), ('grey', 'jpeg'), ('rgb', 'jpeg')]:
    run(['tiffcp', '-c', code, '-r', '16', source + '.tif', source + '-jpeg.tif'])
    run(['tiffcp', '-c', code, '-t', '-w', '32', '-l', '32', source + '.tif', source + '-jpeg-tiles.tif'])
)PY";

TEST_F(TiffFixtures, JpegPagesConvertAsTheirLayoutDoes) {
  ASSERT_TRUE(HavePillow() && HaveTiffTools())
      << "Pillow and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kJpegLayoutScript));
  std::vector<std::string> files;
  for (const char* source : {"rgba", "white", "grey", "rgb"})
    for (const char* layout : {"-jpeg.tif", "-jpeg-tiles.tif"}) files.push_back(std::string(source) + layout);
  std::vector<std::string> paths;
  for (const std::string& f : files) paths.push_back(dir.File(f));
  ASSERT_TRUE(PillowDecodeAll(paths));
  // The layouts are what they are made for: four samples of RGB with alpha, WhiteIsZero grey.
  EXPECT_NE(TiffDump(dir.File("rgba-jpeg.tif")).find("SamplesPerPixel (277) SHORT (3) 1<4>"),
            std::string::npos);
  EXPECT_NE(TiffDump(dir.File("white-jpeg-tiles.tif")).find("Photometric (262) SHORT (3) 1<0>"),
            std::string::npos);
  for (const std::string& f : files) {
    CompareWithTool(dir, f.c_str(), 0, f.c_str(), 6, false);
    if (f.rfind("rgba", 0) == 0) {
      auto r = ReadTiff(ReadFileBytes(dir.File(f)));
      EXPECT_TRUE(r->mask && r->mask->HasBits()) << f << ": no alpha";
    }
  }
}

// Grey with associated (premultiplied) alpha, as ImageMagick writes it at 8 and 16 bits, and as
// tiffcp copies it under each compression, in tiles and (8-bit samples only) in planes: the grey
// is divided by the alpha, as RGB is. Each page is compared with ImageMagick's decoding of its
// source in one plane (Pillow does not read these pages; ImageMagick misreads grey and alpha
// planes).
const char* const kGreyAssociatedScript = R"PY(
g = im.convert('L')
Image.merge('LA', (g, a)).save('greya.tif')
pages = []
for depth in [8, 16]:
    source = 'grey%d-assoc.tif' % depth
    run(['convert', 'greya.tif', '-depth', str(depth), '-define', 'tiff:alpha=associated', source])
    pages.append(source)
    variants = [('lzw', ['-c', 'lzw:2']), ('zip', ['-c', 'zip']), ('packbits', ['-c', 'packbits']),
                ('tiles', ['-t', '-w', '32', '-l', '32'])]
    if depth == 8:
        variants.append(('planes', ['-p', 'separate', '-c', 'zip']))
    for name, args in variants:
        out = source.replace('.tif', '-%s.tif' % name)
        run(['tiffcp'] + args + [source, out])
        pages.append(out)
with open('pages.txt', 'w') as f:
    f.write('\n'.join(pages) + '\n')
)PY";

TEST_F(TiffFixtures, GreyOfAssociatedAlphaIsDividedByIt) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kGreyAssociatedScript));
  std::ifstream list(dir.File("pages.txt"));
  int pages = 0;
  for (std::string file; list >> file; ++pages) {
    const std::string dump = TiffDump(dir.File(file));
    ASSERT_NE(dump.find("ExtraSamples (338) SHORT (3) 1<1>"), std::string::npos) << file;
    if (file.find("-planes") != std::string::npos) {
      EXPECT_NE(dump.find("PlanarConfig (284) SHORT (3) 1<2>"), std::string::npos) << file;
    }
    const std::string source = file.substr(0, file.find("-assoc") + 6) + ".tif";
    CompareWithTool(dir, file.c_str(), 0, source.c_str(), 1, true);
  }
  EXPECT_EQ(pages, 2 * 5 + 1);
}

// Pages of separate planes at every depth, as tiffcp writes them under each compression: from
// 8-bit pages it makes the planes itself; colour pages of other depths it copies from
// ImageMagick's separate planes (tiffcp turns only 8-bit samples into planes, and ImageMagick
// writes grey pages in one plane). Listed: the planar file, its source in one plane, the depth.
const char* const kPlanarScript = R"PY(
g = im.convert('L')
g.save('grey.tif')
Image.merge('LA', (g, a)).save('greya.tif')
pages = []
# Horizontal prediction (LZW with it for pages without alpha, Deflate for those with) is for 8 and
# 16-bit samples only.
def planes(source, kind, depth, contig):
    predicted = ['zip:2' if kind.endswith('a') else 'lzw:2'] if depth >= 8 else []
    for c in ['none', 'lzw', 'zip', 'packbits'] + predicted:
        out = '%s%d-planes-%s.tif' % (kind, depth, c.replace(':', ''))
        run(['tiffcp', '-p', 'separate', '-c', c, source, out])
        pages.append((out, contig, depth))
for kind in ['rgb', 'rgba']:
    for depth in [1, 2, 4, 16]:
        contig = '%s%d.tif' % (kind, depth)
        source = '%s%d-planes.tif' % (kind, depth)
        run(['convert', kind + '.tif', '-depth', str(depth), '-write', contig, '-interlace', 'plane', source])
        planes(source, kind, depth, contig)
for kind in ['rgb', 'rgba', 'grey', 'greya']:
    planes(kind + '.tif', kind, 8, kind + '.tif')
with open('pages.txt', 'w') as f:
    for out, contig, depth in pages:
        f.write('%s %s %d\n' % (out, contig, depth))
)PY";

// Every planar page loads and reads as its source in one plane does, and as ImageMagick decodes
// that source (not the planar file: ImageMagick misreads grey and alpha planes, which tiffcp
// copies back to the source), at every depth.
TEST_F(TiffFixtures, PlanarPagesOfEveryDepthLoad) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kPlanarScript));
  std::ifstream list(dir.File("pages.txt"));
  std::string planar, contig;
  int depth = 0, pages = 0;
  while (list >> planar >> contig >> depth) {
    SCOPED_TRACE(planar);
    ++pages;
    auto p = ReadTiff(ReadFileBytes(dir.File(planar)));
    auto c = ReadTiff(ReadFileBytes(dir.File(contig)));
    ASSERT_TRUE(p->ok);
    ASSERT_TRUE(c->ok);
    EXPECT_EQ(p->params.TIFF_PlanarConfiguration, 2);
    EXPECT_EQ(c->params.TIFF_PlanarConfiguration, 1);
    EXPECT_EQ(p->params.BitsPerSample, depth);
    ASSERT_EQ(p->bitmap.GetWidth(), 70);
    ASSERT_EQ(p->bitmap.GetHeight(), 45);
    ASSERT_EQ(p->bitmap.GetPixelFormat(), c->bitmap.GetPixelFormat());
    // A page without a mask is opaque.
    const auto alpha = [](const TiffRead& r, int x, int y) {
      return r.mask && r.mask->HasBits() ? r.mask->GetScanLine(y)[x] : 255;
    };
    int differ = 0;
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 70; ++x) {
        const Rgba a = PixelOf(p->bitmap, x, y), b = PixelOf(c->bitmap, x, y);
        if ((a.r != b.r || a.g != b.g || a.b != b.b || alpha(*p, x, y) != alpha(*c, x, y)) && differ++ == 0)
          ADD_FAILURE() << "first at " << x << "," << y;
      }
    EXPECT_EQ(differ, 0);
    if (planar.find("-none.tif") != std::string::npos) {
      CompareWithTool(dir, planar.c_str(), 0, contig.c_str(), 0, true);
      CompareWithTool(dir, contig.c_str(), 0, contig.c_str(), 0, true);
    }
  }
  EXPECT_EQ(pages, 2 * (3 * 4 + 2 * 5) + 2 * 5);
}

// Compressions the reader does not decode, as libtiff writes them: the read fails.
TEST_F(TiffFixtures, PagesOfCompressionsTheReaderLacksFail) {
  if (!HavePillow() || !HaveTiffTools()) GTEST_SKIP() << "Pillow or tiffcp missing";
  TempDir dir;
  std::ostringstream script;
  script << kPyTestPixel << "import os, subprocess\nos.chdir('" << dir.File("") << "')\n"
         << "from PIL import Image\nim = Image.new('RGB', (20, 9))\n"
         << "im.putdata([px(x, y)[:3] for y in range(9) for x in range(20)])\nim.save('rgb.tif')\n"
         << "for c in ['lzma', 'zstd', 'webp']:\n"
         << "    subprocess.call(['tiffcp', '-c', c, 'rgb.tif', c + '.tif'])\n";
  ASSERT_TRUE(RunPython(script.str()));
  int tried = 0;
  for (const char* c : {"lzma", "zstd", "webp"}) {
    const std::string path = dir.File(std::string(c) + ".tif");
    if (!std::filesystem::exists(path)) continue;  // a libtiff built without that codec
    ++tried;
    auto r = ReadTiff(ReadFileBytes(path));
    EXPECT_FALSE(r->ok) << c;
    EXPECT_TRUE(r->bitmap.IsEmpty()) << c;
  }
  if (tried == 0) GTEST_SKIP() << "tiffcp writes none of these compressions";
}

// Samples of fewer than 8 bits in one plane (colour, colour with alpha, grey with alpha), as
// ImageMagick writes them and tiffcp compresses them; grey with alpha of 16 bits, with and without
// horizontal prediction; and one sample marked as stored in planes, which is stored as in one.
// Listed: each file and the file whose ImageMagick decoding it must match. (ImageMagick writes the
// grey of 1-bit grey with alpha as WhiteIsZero under a BlackIsZero tag, and reads it back so; the
// reader's tests build that layout by hand.)
const char* const kPackedScript = R"PY(
g = im.convert('L')
g.save('grey.tif')
Image.merge('LA', (g, a)).save('greya.tif')
# ImageMagick takes nearly every sample of the picture to 0 at one bit: the 1-bit pages are made
# from pictures whose samples are 0 or 255 already.
for kind in ['rgb', 'rgba', 'grey']:
    Image.open(kind + '.tif').point(lambda v: 255 if v >= 128 else 0).save(kind + '-bits.tif')
pages = []
def copies(source, samples, depth, compressions):
    pages.append((source, source, samples, depth))
    for c in compressions:
        out = source.replace('.tif', '-%s.tif' % c.replace(':', ''))
        run(['tiffcp', '-c', c, source, out])
        pages.append((out, source, samples, depth))
for kind, samples in [('rgb', 3), ('rgba', 4), ('greya', 2)]:
    for depth in [1, 2, 4] if kind != 'greya' else [2, 4]:
        out = '%s%d.tif' % (kind, depth)
        run(['convert', kind + ('-bits' if depth == 1 else '') + '.tif', '-depth', str(depth), out])
        copies(out, samples, depth, ['lzw', 'packbits', 'zip'])
for kind, samples in [('greya', 2), ('rgba', 4)]:
    run(['convert', kind + '.tif', '-depth', '16', kind + '16.tif'])
    copies(kind + '16.tif', samples, 16, ['lzw:2', 'zip:2'])
for depth in [1, 2, 4, 8]:
    source = 'grey%d.tif' % depth
    run(['convert', 'grey' + ('-bits' if depth == 1 else '') + '.tif', '-depth', str(depth), source])
    for c in ['none', 'lzw', 'packbits']:
        out = 'grey%d-plane-%s.tif' % (depth, c)
        run(['tiffcp', '-c', c, source, out])
        run(['tiffset', '-s', '284', '2', out])
        pages.append((out, source, 1, depth))
with open('pages.txt', 'w') as f:
    for out, source, samples, depth in pages:
        f.write('%s %s %d %d\n' % (out, source, samples, depth))
)PY";

TEST_F(TiffFixtures, PackedSamplesAndGreyWithAlphaDecodeAsImageMagickDecodesThem) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kPackedScript));
  std::ifstream list(dir.File("pages.txt"));
  std::string file, source;
  int samples = 0, depth = 0, pages = 0;
  while (list >> file >> source >> samples >> depth) {
    SCOPED_TRACE(file);
    ++pages;
    // Each file has the layout it is made for.
    auto r = ReadTiff(ReadFileBytes(dir.File(file)));
    EXPECT_EQ(r->params.SamplesPerPixel, samples);
    EXPECT_EQ(r->params.BitsPerSample, depth);
    EXPECT_EQ(r->params.TIFF_PlanarConfiguration, file.find("-plane-") != std::string::npos ? 2 : 1);
    CompareWithTool(dir, file.c_str(), 0, source.c_str(), 0, true);
  }
  EXPECT_EQ(pages, 8 * 4 + 2 * 3 + 4 * 3);
}

// Pages whose strips or tiles hold no data, as tiffcp leaves them when it cannot write the
// samples (JPEG of other than 8 or 12 bits, separate planes of packed samples): offsets of 0
// with counts of 0, or tile tags with no offsets at all. Each is refused, under every
// compression and layout, however small, with no bitmap left.
const char* const kEmptyScript = R"PY(
import shutil
def fails(args):
    # tiffcp reports the failure and leaves the file it began.
    subprocess.call(args, stderr=subprocess.DEVNULL)
run(['convert', 'rgb.tif', '-depth', '16', 'rgb16.tif'])
run(['convert', 'rgb.tif', '-depth', '16', '-interlace', 'plane', 'rgb16-planes.tif'])
run(['convert', 'rgb.tif', '-depth', '2', 'rgb2.tif'])
fails(['tiffcp', '-c', 'jpeg', 'rgb16.tif', 'jpeg.tif'])
fails(['tiffcp', '-c', 'jpeg', 'rgb16-planes.tif', 'jpeg-planes.tif'])
fails(['tiffcp', '-t', '-c', 'jpeg', 'rgb16.tif', 'jpeg-tiles.tif'])
fails(['tiffcp', '-t', '-p', 'separate', 'rgb2.tif', 'untiled.tif'])
files = ['jpeg.tif', 'jpeg-planes.tif', 'jpeg-tiles.tif', 'untiled.tif']
# The same pages under the other compressions, as RGB (JPEG took them to YCbCr).
for source in ['jpeg.tif', 'jpeg-planes.tif', 'jpeg-tiles.tif']:
    for code in [1, 5, 8, 32773]:
        out = source.replace('.tif', '-%d.tif' % code)
        shutil.copy(source, out)
        run(['tiffset', '-s', '259', str(code), out])
        run(['tiffset', '-s', '262', '2', out])
        files.append(out)
with open('files.txt', 'w') as f:
    f.write('\n'.join(files) + '\n')
)PY";

// Samples of 16-bit floating point, as ImageMagick writes them (plain, and under Deflate with
// floating-point prediction), are no integers to convert: the read fails with no bitmap.
TEST_F(TiffFixtures, FloatingPointSamplesAreRefused) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, R"PY(
# ImageMagick complains of the predictor tag it leaves unset here, and exits with 1 after writing.
subprocess.call(['convert', 'rgb.tif', '-define', 'quantum:format=floating-point', '-depth', '16', 'half.tif'],
                stderr=subprocess.DEVNULL)
run(['convert', 'rgb.tif', '-colorspace', 'gray', '-define', 'quantum:format=floating-point', '-depth', '16',
     '-compress', 'zip', '-define', 'tiff:predictor=3', 'half-predicted.tif'])
)PY"));
  for (const char* file : {"half.tif", "half-predicted.tif"}) {
    SCOPED_TRACE(file);
    ASSERT_NE(TiffDump(dir.File(file)).find("SampleFormat (339) SHORT (3)"), std::string::npos);
    auto r = ReadTiff(ReadFileBytes(dir.File(file)));
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->bitmap.IsEmpty());
  }
}

TEST_F(TiffFixtures, PagesWhoseBlocksHoldNoDataAreRefused) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kEmptyScript));
  std::ifstream list(dir.File("files.txt"));
  std::string file;
  int files = 0;
  while (list >> file) {
    SCOPED_TRACE(file);
    ++files;
    // Made as described: no strip or tile offset other than 0.
    std::istringstream dump(TiffDump(dir.File(file)));
    for (std::string line; std::getline(dump, line);) {
      if (line.find("Offsets (") == std::string::npos) continue;
      std::istringstream values(line.substr(line.find('<') + 1));
      for (std::string value; values >> value;) EXPECT_TRUE(value == "0" || value == "0>") << line;
    }
    auto r = ReadTiff(ReadFileBytes(dir.File(file)));
    EXPECT_FALSE(r->ok);
    EXPECT_TRUE(r->bitmap.IsEmpty());
  }
  EXPECT_EQ(files, 4 + 3 * 4);
}

}  // namespace
}  // namespace rv
