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
// points, then `excludes` rectangles of 2 x 2 pixels cut out of it (or, with another `mode`,
// combined with it by that region operation), and a fill. `count` bitmaps of
// `bitmapSide` x `bitmapSide` pixels stored by `compression` (BI_RGB of `bitCount` bits, BI_RLE8
// or BI_RLE4; run-length coded rows as four bytes: one run and the end of the bitmap) each
// stretched onto `dest` x `dest` pixels. `count` flood fills of the whole picture, each with a
// brush of its own up to a border colour the picture does not hold. All on a picture of `side` x
// `side`.
std::vector<uint8_t> WidenedLine(int32_t side, int widenings, bool dashed, bool fill = true);
std::vector<uint8_t> ClipCombines(int32_t side, int vertices, int excludes, uint32_t mode = U_RGN_DIFF);
std::vector<uint8_t> Bitmaps(int32_t side, int count, int32_t bitmapSide, uint32_t compression,
                             uint16_t bitCount, int32_t dest);
std::vector<uint8_t> FloodFills(int32_t side, int count);
// `count` lines one pixel wide across a picture of `side` x `side`, as drawings of many strokes
// hold them.
std::vector<uint8_t> CrossingLines(int32_t side, int count);

// Clips and pictures, each file on a picture of `side` x `side` and then filled (or drawn on):
// a clip region of `strips` full-height strips combined by `mode` with one of as many full-width
// strips (a grid of strips squared pieces); a clip path zigzagging `vertices` times over the
// picture ANDed with a clip path of `triangles` thin triangles across it; a clip region of `strips`
// full-height strips (none: no clip) under which `count` bitmaps of `source` x `source` pixels are
// stretched over the whole picture (or, `blend`, blended over it at half opacity); `sourceHeight`
// rows high, when given.
std::vector<uint8_t> ClipGrid(int32_t side, int strips, uint32_t mode);
std::vector<uint8_t> ZigzagAndTriangles(int32_t side, int vertices, int triangles);
// A clip path zigzagging `vertices` times over the left half of the picture, then `rects` small
// rectangles in the right half taken out of it one by one.
std::vector<uint8_t> ClipsApart(int32_t side, int vertices, int rects);
std::vector<uint8_t> StretchedPictures(int32_t side, int strips, int count, int32_t source, bool blend,
                                       int32_t sourceHeight = 0);
// A path of `points` points being built, a state saved and a line added to the path `saves`
// times; then the path filled.
std::vector<uint8_t> SavedPaths(int32_t side, int points, int saves);
// A clip path of one figure of `curves` Bezier curves along the top of the picture, each from a
// point on its second row out a million pixels above it and back to the next: the points they are
// flattened into (some 512 a curve) lie far outside the picture, but for the few of each on its top
// rows. Made the clip `selects` times, each in a state saved and given up, which gives the path back.
std::vector<uint8_t> CurvesReachingOut(int32_t side, int curves, int selects);
// `count` lines across the picture under a geometric pen `pen` pixels wide with round caps, dashed
// `dash` pixels on and off; or (`down`) down the picture with flat caps, each dash on rows of its own.
std::vector<uint8_t> DashedLines(int32_t side, int count, int32_t pen, uint32_t dash, bool down = false);
// A polyline of `points` points zigzagging `amplitude` pixels up and down a pixel apart across the
// middle of the picture, under a geometric pen `pen` pixels wide with miter joins of the limit.
std::vector<uint8_t> MitredZigzag(int32_t side, int points, int32_t amplitude, int32_t pen, uint32_t limit);
// A path of one figure of `points` points zigzagging a pixel up and down across the picture, its row
// crossing as many edges (so that it is filled in vertical bands a few pixels wide), filled `count`
// times: each time a state saved, the path filled, and the state restored with the path. Each band
// goes through every point of the figure, and fills a few pixels of one row.
std::vector<uint8_t> BandedFills(int32_t side, int points, int count);
// The same zigzag (drawn in eighths of a pixel, on sides up to 4095) and, in its path, `slivers`
// rectangles across the picture a quarter of a pixel high, each between the centres of two rows (so
// that each band takes four of their lines, and the engine fills none of their pixels).
std::vector<uint8_t> BandSlivers(int32_t side, int points, int slivers, int count);

// A chart of `bars` bars of the heights a fixed sequence gives across a picture of `width` x
// `height`, in one path of sixteenths of a pixel: plain bars as one poly-polygon (as LibreOffice
// writes a chart), or bars with half-round tops, each a line up, a curve over and a line down (as
// Inkscape and LibreOffice write an arc), and with `oneCurve` a single bar so among plain ones.
std::vector<uint8_t> BarChart(int32_t width, int32_t height, int bars, bool rounded, bool oneCurve = false);
// A sunburst of `rays` thin triangles from the middle of a picture of `width` x `height` nearly to
// its nearer sides, in sixteenths of a pixel: in one path, or (`polyPolygon`) one poly-polygon, as
// LibreOffice writes one.
std::vector<uint8_t> Sunburst(int32_t width, int32_t height, int rays, bool polyPolygon = false);

// 8000 x 8000 pictures each dominated by one charge, heavy enough that the player, charging it
// right, refuses it before the raster engine is asked for much more than its budget (and asked for
// several budgets' worth when the charge loses its term or weight): hatched fills, strokes of a wide
// pen of short dashes, miter joins reaching a thousand pen widths, tiny and blended bitmaps
// stretched over the picture, pictures and fills under clips of many strips, a clip path combined
// with another whose lines cross it millions of times.
std::vector<TWorkFile> GuardFiles();
// 8000 x 8000 pictures of clips, pictures and paths that once held a load for minutes or took
// gigabytes, each refused: grids of clip strips, a zigzag clip path combined with thin triangles,
// tiny bitmaps stretched under a clip of a thousand strips, a path of many points saved again and
// again, tiny bitmaps stretched over the picture, run-length coded bitmaps drawn into a pixel, wide
// pens of short dashes and miter joins reaching a thousand pen widths.
std::vector<TWorkFile> HeavyClipsAndPictures();

// A clip region of the rectangles over a picture of `side` x `side`, set on the painter again `sets`
// times: each time a state saved, a dot drawn under a clip of one pixel, the state restored and a
// dot drawn under the region. RowClipsSetAgain: a region of `rows` rectangles a row high (each on a
// row of its own, a row apart).
std::vector<uint8_t> ClipSetAgain(int32_t side, const std::vector<U_RECTL>& rects, int sets);
std::vector<uint8_t> RowClipsSetAgain(int32_t side, int rows, int sets);
// A clip path of `figures` squares a quarter of a pixel on a side over a picture of `side` x `side`,
// one to a row down the picture and then again a column further on, each between the centres of two
// rows (or, `across`, over the centre of one); then `draws` times a dot drawn in a state saved with
// the clip cut to the top half of the picture and again once it is restored, so that the painter is
// given the path anew for every dot.
std::vector<uint8_t> TinyFiguresClipSetAgain(int32_t side, int figures, int draws, bool across);
// `count` text records of `text` (UTF-8) on a picture of `side` x `side`, each in a font made for it (and
// deleted after it), as some drawing programs write every text: of `firstHeight` pixels, then `step` more
// each (0: all of one height).
std::vector<uint8_t> FontsMadeAnew(int32_t side, int count, const std::string& text, int32_t firstHeight = 8,
                                   int32_t step = 1);

// A file dominated by each kind of work the budget charges, as the benchmark of the charges plays
// them: a name, and the file.
struct TKindFile {
  std::string Kind;
  std::vector<uint8_t> Bytes;
};
std::vector<TKindFile> KindFiles();

}  // namespace rv::metatest
