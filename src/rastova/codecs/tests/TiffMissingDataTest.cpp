// Pages whose data the file does not hold: tool-made files cut short in their data, under every
// compression and layout, and planar pages one of whose planes was never written or lies past
// the end. Such a page fails; the rows it did decode may stay, but no row shows what another
// tile or plane, or zeros, put there.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TiffTestTools.h"

namespace rv {
namespace {

using namespace test;

class TiffMissingData : public TiffTest {};

// Pixels of `got` that are neither the page's pixel in `whole` nor black (a row never decoded);
// the first is reported.
int StrayPixels(TRVBitmap& got, TRVBitmap& whole, const std::string& what) {
  if (got.IsEmpty()) return 0;
  EXPECT_EQ(got.GetWidth(), whole.GetWidth()) << what;
  EXPECT_EQ(got.GetHeight(), whole.GetHeight()) << what;
  int stray = 0;
  for (int y = 0; y < std::min(got.GetHeight(), whole.GetHeight()); ++y)
    for (int x = 0; x < std::min(got.GetWidth(), whole.GetWidth()); ++x) {
      const Rgba a = PixelOf(got, x, y), e = PixelOf(whole, x, y);
      const bool same = a.r == e.r && a.g == e.g && a.b == e.b, black = a.r == 0 && a.g == 0 && a.b == 0;
      if (!same && !black && stray++ == 0)
        ADD_FAILURE() << what << ": first at " << x << "," << y << " " << int(a.r) << "," << int(a.g) << ","
                      << int(a.b) << ", the page has " << int(e.r) << "," << int(e.g) << "," << int(e.b);
    }
  return stray;
}

// Each compression and layout as tiffcp writes it, with the page's tags moved before its data
// (where some writers put them), so that a cut takes data only; listed with where the data begin
// and end. tiffcp's own file, which has its tags after the data, is cut in its IFD's entries and
// in the values that follow them (tags.txt: the file and its cuts).
const char* const kCutScript = R"PY(
pages = []
tag_cuts = open('tags.txt', 'w')
def page(source, name, args):
    run(['tiffcp'] + args + [source, 'tool-' + name])
    data_at = ifd_first('tool-' + name, name)
    tiled = 324 in [e[0] for e in read_ifd(open(name, 'rb').read())[2]]
    offsets, counts = get_items(name, 324 if tiled else 273), get_items(name, 325 if tiled else 279)
    pages.append((name, data_at, max(o + c for o, c in zip(offsets, counts))))
    e, at, entries = read_ifd(open('tool-' + name, 'rb').read())
    cuts = [at + 2 + 12 * k + 5 for k in (0, len(entries) // 2, len(entries) - 1)]
    values_end = max(x[4] + len(x[3]) for x in entries)
    if values_end > at + 2 + 12 * len(entries) + 4:
        cuts.append(values_end - 1)
    tag_cuts.write(' '.join(['tool-' + name] + [str(c) for c in cuts]) + '\n')
im.convert('L').point(lambda v: 255 if v >= 128 else 0).convert('1').save('bw.tif')
for c in ['none', 'lzw', 'zip', 'packbits']:
    page('rgb.tif', 'strips-%s.tif' % c, ['-c', c, '-r', '8'])
    page('rgba.tif', 'planes-%s.tif' % c, ['-p', 'separate', '-c', c, '-r', '8'])
    page('rgb.tif', 'tiles-%s.tif' % c, ['-t', '-w', '32', '-l', '16', '-c', c])
page('rgb.tif', 'one-strip-none.tif', ['-c', 'none', '-r', '45'])
page('rgb.tif', 'strips-jpeg.tif', ['-c', 'jpeg', '-r', '16'])
page('rgb.tif', 'tiles-jpeg.tif', ['-t', '-w', '32', '-l', '16', '-c', 'jpeg'])
for c in ['none', 'packbits', 'lzw', 'g3:1d', 'g3:2d', 'g4']:
    page('bw.tif', 'bw-%s.tif' % c.replace(':', ''), ['-c', c, '-r', '8'])
with open('pages.txt', 'w') as f:
    for page in pages:
        f.write('%s %d %d\n' % page)
tag_cuts.close()
)PY";

// The page of `file` cut to `size` bytes fails as cut short; what it shows is the page where it
// was decoded and black elsewhere.
void ExpectCutFails(const std::vector<uint8_t>& file, size_t size, TRVBitmap& whole,
                    const std::string& name) {
  const std::string what = name + " cut to " + std::to_string(size) + " of " + std::to_string(file.size());
  auto r = ReadTiff(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(size)));
  EXPECT_FALSE(r->ok) << what;
  EXPECT_EQ(r->end, TRVLoadEnd::CutShort) << what << " fails, but not as cut short";
  EXPECT_EQ(StrayPixels(r->bitmap, whole, what), 0);
}

// A file cut short fails under every compression and layout, wherever the cut falls in its data
// (in a strip, a plane or a tile, within a row or between rows, or before the last byte) or in
// its tags. What it shows is the page where it was decoded and black elsewhere: a tile that ends
// early does not keep the rows of the tile before it, nor a row its planes' missing samples as
// zeros.
TEST_F(TiffMissingData, FilesCutShortFailUnderEveryCompressionAndLayout) {
  ASSERT_TRUE(HavePillow() && HaveTiffTools())
      << "Pillow and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kCutScript));
  std::ifstream list(dir.File("pages.txt"));
  std::string name;
  size_t dataAt = 0, dataEnd = 0;
  int pages = 0;
  while (list >> name >> dataAt >> dataEnd) {
    ++pages;
    const std::vector<uint8_t> file = ReadFileBytes(dir.File(name));
    ASSERT_LT(dataAt, dataEnd) << name;
    ASSERT_LE(dataEnd, file.size()) << name;
    auto whole = ReadTiff(file);
    ASSERT_TRUE(whole->ok) << name;
    const size_t data = dataEnd - dataAt;
    for (const size_t cut :
         {dataAt + data / 4, dataAt + data / 2, dataAt + data * 3 / 4, dataAt + data * 19 / 20, dataEnd - 1})
      ExpectCutFails(file, cut, whole->bitmap, name);
  }
  EXPECT_EQ(pages, 3 * 4 + 3 + 6);
  // Cut in its tags: in an entry, or in the values after the entries.
  std::ifstream tags(dir.File("tags.txt"));
  int cuts = 0;
  for (std::string line; std::getline(tags, line);) {
    std::istringstream fields(line);
    fields >> name;
    const std::vector<uint8_t> file = ReadFileBytes(dir.File(name));
    auto whole = ReadTiff(file);
    ASSERT_TRUE(whole->ok) << name;
    for (size_t cut = 0; fields >> cut; ++cuts) {
      ASSERT_LT(cut, file.size()) << name;
      ExpectCutFails(file, cut, whole->bitmap, name);
    }
  }
  EXPECT_GE(cuts, 3 * pages);
}

// Planar pages with a plane missing: never written (its strips at offset 0 with counts of 0, as
// a writer that could not write it leaves it), past the end of the file, or one strip of it
// missing. A page that needs the plane fails (before its bitmap is allocated when the plane holds
// nothing at all); an extra sample no colour needs (unassociated alpha, or a sample of no stated
// meaning) is left out, and the page reads as it would without it.
const char* const kPlanesScript = R"PY(
import shutil
convert_args = ['-define', 'tiff:alpha=associated']
run(['convert', 'rgba.tif'] + convert_args + ['rgba-assoc.tif'])
g = im.convert('L')
g.save('grey.tif')
Image.merge('LA', (g, a)).save('greya.tif')
for source in ['rgb', 'rgba', 'rgba-assoc', 'greya']:
    run(['tiffcp', '-p', 'separate', '-c', 'zip' if source == 'greya' else 'lzw', '-r', '16', source + '.tif',
         'tool-' + source + '.tif'])
    ifd_first('tool-' + source + '.tif', source + '-planes.tif')
# Three strips a plane.
def variant(source, name, strips, offset, extra=None):
    out = name + '.tif'
    shutil.copy(source + '-planes.tif', out)
    offsets, counts = get_items(out, 273), get_items(out, 279)
    for i in strips:
        offsets[i] = offset
        if offset == 0:
            counts[i] = 0
    set_items(out, 273, offsets)
    set_items(out, 279, counts)
    if extra is not None:
        set_items(out, 338, [extra])
variant('rgb', 'green-unwritten', [3, 4, 5], 0)
variant('rgb', 'blue-past-end', [6, 7, 8], 0x7FFFFFF0)
variant('rgb', 'blue-strip-unwritten', [7], 0)
variant('rgba', 'alpha-unwritten', [9, 10, 11], 0)
variant('rgba-assoc', 'associated-alpha-unwritten', [9, 10, 11], 0)
variant('greya', 'grey-extra-unwritten', [3, 4, 5], 0, 0)
)PY";

TEST_F(TiffMissingData, PlanarPagesWithAPlaneMissingFailOrLeaveAnExtraSampleOut) {
  ASSERT_TRUE(HavePillow() && HaveMagick() && HaveTiffTools())
      << "Pillow, ImageMagick and tiffcp are installed by scripts/install-deps.sh";
  TempDir dir;
  ASSERT_TRUE(RunWithTiffPictures(dir, kPlanesScript));
  struct Case {
    const char* file;
    const char* readsAs;  // null: the page fails
    bool allocated;       // a failed page's bitmap was allocated (a plane holds part of its rows)
  };
  const Case cases[] = {
      {"green-unwritten.tif", nullptr, false},     {"blue-past-end.tif", nullptr, false},
      {"blue-strip-unwritten.tif", nullptr, true}, {"associated-alpha-unwritten.tif", nullptr, false},
      {"alpha-unwritten.tif", "rgb.tif", false},   {"grey-extra-unwritten.tif", "grey.tif", false},
  };
  auto intact = ReadTiff(ReadFileBytes(dir.File("rgb-planes.tif")));
  ASSERT_TRUE(intact->ok);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = ReadTiff(ReadFileBytes(dir.File(c.file)));
    if (!c.readsAs) {
      EXPECT_FALSE(r->ok);
      EXPECT_EQ(r->bitmap.IsEmpty(), !c.allocated);
      EXPECT_EQ(StrayPixels(r->bitmap, intact->bitmap, c.file), 0);
      continue;
    }
    ASSERT_TRUE(r->ok);
    auto expected = ReadTiff(ReadFileBytes(dir.File(c.readsAs)));
    ASSERT_TRUE(expected->ok);
    int differ = 0;
    ASSERT_EQ(r->bitmap.GetWidth(), 70);
    ASSERT_EQ(r->bitmap.GetHeight(), 45);
    for (int y = 0; y < 45; ++y)
      for (int x = 0; x < 70; ++x) {
        const Rgba a = PixelOf(r->bitmap, x, y), e = PixelOf(expected->bitmap, x, y);
        const int alpha = r->mask && r->mask->HasBits() ? r->mask->GetScanLine(y)[x] : 255;
        if ((a.r != e.r || a.g != e.g || a.b != e.b || alpha != 255) && differ++ == 0)
          ADD_FAILURE() << "first at " << x << "," << y << ": " << int(a.r) << "," << int(a.g) << ","
                        << int(a.b) << " alpha " << alpha;
      }
    EXPECT_EQ(differ, 0);
  }
}

// An uncompressed strip whose byte count is shorter than its rows ends at its count: the rows
// past it are not its data but the next strip's (libtiff: "Not enough data for scanline"), and
// the page fails as damaged. A page of a single strip is read as libtiff reads it: its rows where
// the count understates them, as far as the file holds them.
TEST_F(TiffMissingData, UncompressedStripsEndAtTheirByteCount) {
  const int w = 8, h = 4;
  // Strip 0 holds rows 0 and 1 but only 12 bytes of them; strip 1 (rows 2 and 3) follows at once.
  std::vector<uint8_t> first(12), second(16);
  for (size_t i = 0; i < first.size(); ++i) first[i] = uint8_t(10 + i);
  for (size_t i = 0; i < second.size(); ++i) second[i] = uint8_t(200 + i);
  const auto page = [&](const std::vector<std::vector<uint8_t>>& strips, std::vector<uint32_t> counts,
                        int rows) {
    TiffBuilder b;
    std::vector<uint32_t> offsets;
    for (const auto& strip : strips) offsets.push_back(b.Data(strip));
    b.Entry(256, 3, {uint32_t(w)});
    b.Entry(257, 3, {uint32_t(h)});
    b.Entry(258, 3, {8});
    b.Entry(259, 3, {1});
    b.Entry(262, 3, {1});
    b.Entry(273, 4, offsets);
    b.Entry(277, 3, {1});
    b.Entry(278, 3, {uint32_t(rows)});
    b.Entry(279, 4, counts);
    return b.Bytes();
  };
  auto strips = ReadTiff(page({first, second}, {12, 16}, 2));
  EXPECT_FALSE(strips->ok) << "a strip short of its rows read on into the next strip's bytes";
  EXPECT_EQ(strips->end, TRVLoadEnd::Damaged);
  // A single strip whose count understates its rows: read whole.
  std::vector<uint8_t> whole = first;
  whole.insert(whole.end(), 4, 77);
  whole.insert(whole.end(), second.begin(), second.end());
  auto one = ReadTiff(page({whole}, {12}, h));
  ASSERT_TRUE(one->ok);
  EXPECT_EQ(PixelOf(one->bitmap, 7, 3).g, 215);
}

}  // namespace
}  // namespace rv
