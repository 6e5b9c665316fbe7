#pragma once
// Metafiles of what drawing costs the raster engine, for the tests of the budget of work and its
// benchmark: small files that ask for far more than their pictures' worth of scan conversion,
// stroking or glyphs (HostileFiles), and files laid out as drawing programs write them, whose
// figures' boxes add up to many pictures while they paint far less (DrawnFiles).
#include <string>
#include <vector>

#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {

// 8000 x 8000 pictures, each under 100 KB; Heavy where drawing them whole costs more than a
// picture's budget (the others are drawn whole). The first kSingleFigureFiles are one figure each.
std::vector<TWorkFile> HostileFiles();
constexpr size_t kSingleFigureFiles = 7;
// Drawings at their own sizes, every one drawn whole.
std::vector<TWorkFile> DrawnFiles();
// 8000 x 8000 pictures of as many page-size rectangles, or as many tall thin ones, as the budget of
// the picture allows: drawn whole, at the most a picture may cost.
std::vector<TWorkFile> FullBudgetFiles();

// An A4 page as a drawing program writes one at its largest picture (kPageWidth x kPageHeight): a
// dark page-size rectangle, then `layers` more of the page's size each in a colour of its own, as
// plain rectangles or (`wavy`) as paths of curved edges under a thin pen, each with a brush and a
// pen of its own. The two kinds with 100 layers, each drawn whole.
constexpr int32_t kPageWidth = 5656, kPageHeight = 8000;
std::vector<uint8_t> LayeredPage(int layers, bool wavy);
std::vector<TWorkFile> LayeredPages();

// Files of one kind of work each. A line under a round pen (or a dashed geometric one) widened
// `widenings` times and filled (or, not `fill`, abandoned). A clip path of a zigzag of `vertices`
// points, then `excludes` rectangles of 2 x 2 pixels cut out of it, and a fill. `count` bitmaps of
// `bitmapSide` x `bitmapSide` pixels stored by `compression` (BI_RGB of `bitCount` bits, BI_RLE8
// or BI_RLE4; run-length coded rows as four bytes: one run and the end of the bitmap) each
// stretched onto `dest` x `dest` pixels. `count` flood fills of the whole picture, each with a
// brush of its own up to a border colour the picture does not hold. All on a picture of `side` x
// `side`.
std::vector<uint8_t> WidenedLine(int32_t side, int widenings, bool dashed, bool fill = true);
std::vector<uint8_t> ClipCombines(int32_t side, int vertices, int excludes);
std::vector<uint8_t> Bitmaps(int32_t side, int count, int32_t bitmapSide, uint32_t compression,
                             uint16_t bitCount, int32_t dest);
std::vector<uint8_t> FloodFills(int32_t side, int count);
// `count` lines one pixel wide across a picture of `side` x `side`, as drawings of many strokes
// hold them.
std::vector<uint8_t> CrossingLines(int32_t side, int count);

// A file dominated by each kind of work the budget charges, as the benchmark of the charges plays
// them: a name, and the file.
struct TKindFile {
  std::string Kind;
  std::vector<uint8_t> Bytes;
};
std::vector<TKindFile> KindFiles();

}  // namespace rv::metatest
