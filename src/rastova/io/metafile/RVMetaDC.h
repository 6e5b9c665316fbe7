#pragma once
// The device context a metafile plays into, as the window system's drawing layer keeps it:
// pen, brush, font, colours and modes, the mapping from logical units to the device (mapping
// mode, window and viewport origins and extents, world transform), the current position, the
// clip region, the path under construction and the stack that SaveDC and RestoreDC work on.
// TRVEmfPlayer and TRVWmfPlayer (this folder) turn records into calls of this class; it draws
// through QPainter.
//
// Units: figures are given in logical units. The mapping takes them to the reference device
// (the recording device of an EMF; the logical box of a WMF's placeable header), and a fixed
// scale takes the reference rectangle onto the target rectangle of the picture. The clip region
// and the path are kept in target pixels, as the window system keeps them in device pixels.
//
// Drawing is aliased (text is smoothed). The binary raster operations of the pen (ROP2) and of
// block transfers need a painter on a 32-bit image (QImage::Format_RGB32).
//
// Limits, so that a few bytes cannot ask for unbounded work or memory: at most kMaxSavedStates
// saved states (a SaveDC beyond is ignored, as the window system refuses it), kMaxPathPoints
// points in a path or in one figure (a figure beyond is skipped, a path beyond is abandoned),
// kMaxTextChars characters of one text output (the rest is not drawn), kMaxRegionRects
// rectangles in a region read. A clip region is made only while it holds at most kMaxClipRects
// rectangles (and at most kMaxClipRectRows rectangles times its rows); a clip that would be
// larger, or a clip path whose rows its region would cut into very many rectangles, is kept as
// the outline of a path instead, of at most kMaxClipPathElements elements, which the painter
// clips to as it fills a figure, within a region (its box, less what was taken out of the clip
// since, or cut to what the clip was cut to: the path is made again only when combined with
// another path, or united with a shape). A clip larger still fails the playback. Clips are charged to the
// budget below by their size when made and when a state holding them is saved, a clip path also
// by its scan conversion each time it is set on the painter, a clip region of many rectangles by
// the spans the painter expands it into each time it is set (kClipSpanWork); a clip whose spans
// would take more memory than a part of the picture's fails the playback (kClipSpanPixels).
//
// And budgets of work for a playback (MetafileWorkBudget), so that a draw is made only when there
// is room for what it costs the raster engine (RVMetaCharge.cpp). Work is counted in pixels filled
// with a plain colour and charged before each draw: a fill the pixels its figure covers within the
// picture and the clip, and its scan conversion, row by row by the edges crossing each row; a stroke
// the band of its pen along it and the rows its lines cross (for a wide pen, the scan conversion of
// the outline it is filled as); text the box of each glyph drawn; a picture its destination; what
// the player works out pixel by pixel (gradients, flood fills, masked and turned transfers)
// kLoopWeight a pixel (an unturned gradient rectangle, whose columns are worked out once,
// kGradientRectWeight), a flood fill its search besides; a bitmap decoded its pixels by how they are
// stored; a widened path, or a stroke filled as its outline, the outline's elements; a clip kept
// as a path combined with another, the elements of both. Glyphs laid out, which cost the
// same whatever their size, are counted apart. A draw that does not fit is not made, nor is any
// after it: the playback is known to be incomplete (Exhausted), and the picture fails as a damaged
// file does.
//
// A file is priced before it is drawn (TMetaPass::Pricing): its records played through the same
// routines, which keep the state (transforms, clips, pens, brushes, fonts, paths) and charge each
// draw as the drawing does, onto a painter whose device holds no pixels, and whose engine does
// nothing. What only the picture's pixels or a font's faces could tell is priced by a model: a
// flood fill as one that searches the whole picture and fills all it may reach, a text's fonts as
// they are made, and the faces they fall back to for each script their primary faces lack (the
// faces' tables of characters asked), each glyph by the box of its cell. A file whose price passes
// the budget is refused before a pixel is drawn; the drawing then charges the same again.
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rastova/core/RVDrawBudget.h"

class QImage;
class QRawFont;

namespace rv {

constexpr size_t kMaxSavedStates = 1024;
constexpr size_t kMaxPathPoints = size_t(1) << 20;
constexpr size_t kMaxTextChars = 8192;
constexpr size_t kMaxRegionRects = size_t(1) << 18;
// Qt's raster engine fails (writes out of bounds) on a clip region past about 1.5 * 10^9
// rectangles times the rows it spans; regions are held far below.
constexpr int64_t kMaxClipRects = int64_t(1) << 16;
constexpr int64_t kMaxClipRectRows = int64_t(1) << 29;
constexpr int64_t kMaxClipPathElements = int64_t(1) << 16;
// The terms a playback is charged, one for each kind of work below. Each has its guard in the tests
// (a file refused at the budget by that term, which without it would load far past what it should
// cost), or the reason none can have one; the table of them fails for a term without its row, so a
// term added here is guarded before it is used. Each price below (TMetaPrice) names its term: the
// test removes each term's prices in turn and sees its guard fail without them.
enum class TMetaChargeTerm {
  kFillPixels,       // the pixels a fill covers (kPlainPixelWeight)
  kScanRows,         // a fill's rows and the crossings on each (kCrossingPairWork)
  kBandPoints,       // the points a figure's bands are given (kBandPointWork)
  kBands,            // each band of a figure (kBandWork)
  kStrokeBand,       // the band of a pen along a stroke (kPenBandWeight)
  kDashes,           // each dash of a wide pen (kDashWork)
  kMiters,           // the miter points of a wide pen (kMiterWeight)
  kOutlineElements,  // a widened path's outline (kOutlineElementWork)
  kPicturePixels,    // a picture's destination (kPictureWeight)
  kBlendedPictures,  // kBlendedPictureWeight
  kTinyPictures,     // kTinyPictureWeight
  kDibPixels,        // a bitmap decoded, by how it is stored (k*DibPixelWork)
  kFreshBlocks,      // a large bitmap's blocks taken afresh (kFreshByteWork)
  kGlyphs,           // glyphs laid out, counted apart (kGlyphCount; kBytesPerGlyph, kMinGlyphs)
  kGlyphWork,        // each glyph drawn (kGlyphWork)
  kLayoutGlyphs,     // each character laid out (kLayoutGlyphWork)
  kFonts,            // each distinct font made (kFontWork)
  kFallbackFonts,    // the faces a font falls back to searched (kFallbackFontWork)
  kGlyphBoxes,       // each glyph's box (kGlyphBoxWeight)
  kClipParts,        // the rectangles of clip regions made and combined (kClipPartWork)
  kPolygonRegions,   // the rows and pieces of polygons made regions (kPolygonRowWork, kPolygonPieceWork)
  kPolygonPoints,    // the points of polygons made regions (kPolygonPointWork)
  kClipSpans,        // a clip region set on the painter (kClipSpanWork)
  kClipPieces,       // a draw under a clip of many pieces (kClipPieceWork)
  kClipPieceImages,  // a picture under it (kClipPieceImageWork)
  kClipPathScans,    // a clip path set on the painter, scan-converted (kClipPathScanWeight)
  kClipper,          // clip paths combined (kClipper*Work)
  kSavedStates,      // the clips and paths saved states hold (kHoldWork)
  kGradientRects,    // kGradientRectWeight
  kHatches,          // kHatchWeight
  kLoopPixels,       // pixels worked out one by one (kLoopWeight)
  kFloodPixels,      // a flood fill's search (kFloodPixelWork)
  kPatternRuns,      // a pattern brush's tile copied run by run (kPatternRunWork)
  kRasterOps,        // a plain fill under a raster operation (kRasterOpWeight)
  kCount
};
using TMetaPrice = TDrawPrice<TMetaChargeTerm>;
// The plain pixel of a fill, of a box, of a pen's band, of a miter point; a glyph counted; a clip
// path's scan conversion as worked out: the unit of each, each of its own term.
constexpr TMetaPrice kPlainPixelWeight{TMetaChargeTerm::kFillPixels, 1};
constexpr TMetaPrice kPenBandWeight{TMetaChargeTerm::kStrokeBand, 1};
constexpr TMetaPrice kMiterWeight{TMetaChargeTerm::kMiters, 1};
constexpr TMetaPrice kGlyphCount{TMetaChargeTerm::kGlyphs, 1};
constexpr TMetaPrice kClipPathScanWeight{TMetaChargeTerm::kClipPathScans, 1};
// What the painter's clip to a path costs besides its scan conversion, each time it is clipped to
// it: every element of the path converted to the engine's outline and stepped past the rows of the
// device it clips (some 30 pixels an element, a path of 16,000 small squares clipped to in bands of
// 64 rows of a picture 8000 pixels high). Charged each time a clip path is set on the painter for a
// draw, and for each band of one painted as a region. A clip path painted as a region band by band,
// its scan conversion most of that, is held by the benchmark row BM_ChargeOf/clip-path-painted; one
// of 13,000 figures smaller than a pixel set again for each of 2,000 dots, its elements all of it,
// by BM_ChargeOf/clip-path-set-tiny.
constexpr TMetaPrice kClipPathPassWork{TMetaChargeTerm::kClipPathScans, 32};
// What a rectangle of a clip region, or an element of a clip path, costs each time one is made, in
// pixels: Qt works through it in every operation on the clip and in setting it on the painter.
constexpr TMetaPrice kClipPartWork{TMetaChargeTerm::kClipParts, 16};
// What making the region of a polygon (a turned rectangle, a figure of a clip path) costs, in
// pixels: each of its rows, and each piece of its inside on a row (its edges' crossings sorted,
// then made a band of rectangles); set by the benchmark row BM_ChargeOf/clip-turned-rects. And
// each of its points, however far outside the picture: a clip path's curves flattened into them,
// their rows counted, then each rounded, made an edge and put in the order of its rows; set by
// the benchmark row BM_ChargeOf/clip-path-curves-reaching-out.
constexpr TMetaPrice kPolygonRowWork{TMetaChargeTerm::kPolygonRegions, 128};
constexpr TMetaPrice kPolygonPieceWork{TMetaChargeTerm::kPolygonRegions, 128};
constexpr TMetaPrice kPolygonPointWork{TMetaChargeTerm::kPolygonPoints, 384};
// What setting a clip region of more than one rectangle on the painter costs: the engine expands it,
// when first drawn under, into a table of a span for each of its rectangles on each row the
// rectangle covers (kClipSpanBytes bytes each), going through every row from the top of the
// picture to the region's last: kClipSpanWork for each span and each such row, the spans written
// into a block that from kFreshBlockBytes on is taken from the system afresh, each byte touched at
// kFreshByteWork. Charged each time a region is set, so the clip is set again only when it changed;
// set by the benchmark row BM_ChargeOf/clip-region-rows (a region of one-row rectangles set again
// and again). The table, a clip path's too, is held to the memory of kClipSpanPixels pixels of the
// picture a span and at least kLeastClipSpans spans: a clip whose table would be larger fails the
// playback, so that a load takes little more memory than its picture.
constexpr int64_t kClipSpanBytes = 16;
constexpr TMetaPrice kClipSpanWork{TMetaChargeTerm::kClipSpans, 48};
constexpr int64_t kClipSpanPixels = 16;
constexpr int64_t kLeastClipSpans = int64_t(1) << 20;
// And each time a state holding it is saved, and so for each element of the path being built
// that a saved state holds: the saved state shares it with the current one until the current one
// changes, when the change copies it whole (a clip changed is charged as made; a path grown detaches
// a copy of all it holds), so saving it costs the memory it holds and its copy, four pixels' worth
// a part. Saved states hold at most kMaxSavedParts of them together.
constexpr TMetaPrice kHoldWork{TMetaChargeTerm::kSavedStates, 4};
constexpr int64_t kMaxSavedParts = int64_t(1) << 22;
// Work charged to a playback, or the work it may do: work in pixels filled, and glyphs laid out.
using TMetaWork = TDrawWork;
// The budget of a picture: kWorkPerPixel for each of its pixels, at least kMinWork (what the raster
// engine does in about a fifth of a second, which any picture may take: drawings of much overdraw
// are drawn whole at the sizes they are drawn at in that time), at most kMaxWork; and kMinGlyphs
// glyphs laid out. Each record besides buys work for itself alone (TRVDrawBudget::BeginShare): up
// to kShareByteWork for each of its bytes (a record that carries a picture counts as its first
// kPictureRecordBytes: the picture's bytes pay for decoding it), a record of a figure given by its
// points kShareByteRowWork for each byte on each row of the picture where that is more (its edges
// cross the rows whatever the picture's width, and where many meet the engine keeps their order on
// every row: a chart in one path costs far more than its pixels at a small picture), and a glyph
// for each byte (a character of a text without advances takes a byte), of what it draws, so that
// a large file of many small drawings draws them all, while records that draw nothing (modes set, figures drawn
// with no pen and no brush, comments) buy nothing, and no record pays for another's work.
//
// kWorkPerPixel is set so that the drawings people make load at an A4 page's largest picture
// (5656 x 8000) with room to spare: a page of a hundred layers each covering the page is charged
// some 110 units a pixel, three hundred closed paths under a pen a millimetre wide some 250; a
// sheet of graph paper at half a millimetre as one path of 1015 stroked lines some 6, a spectrum
// of 2000 bars as one filled path some 4 (their rows cross thousands of edges, whose order the
// engine keeps at a cost that grows with their square: they are filled in bands and stroked a few
// lines at a time). kShareByteWork is some ten times what the small paths of a large drawing
// program's export cost a byte at the page's largest picture (a path of some hundred bytes, a few
// hundred pixels and tens of rows) and what a figure's points cost a byte crossing a thousand rows
// (kScanCrossingWork a row); more is drawn from the picture's budget.
constexpr int64_t kWorkPerPixel = 320;
constexpr int64_t kMinWork = int64_t(1) << 30;
constexpr int64_t kShareByteWork = 4096;
constexpr int64_t kShareByteRowWork = 16;
// What a byte of a record may buy at a picture of `height` rows: kShareByteRowWork a row, at least
// kShareByteWork.
int64_t ShareByteWork(int64_t height);
constexpr int64_t kMaxWork = int64_t(1) << 38;
constexpr int64_t kBytesPerGlyph = 1;
constexpr int64_t kMinGlyphs = 4096;
// The bytes of a file's records that buy work for themselves (TRVMetaDC::NextRecord), as its check
// finds them before anything is drawn: those of figures given by their points, which buy
// ShareByteWork a byte, and those of the other records the player draws or keeps state by, which
// buy kShareByteWork a byte at most. The records it passes over (comments, escapes, records of
// kinds it does not know) buy nothing, and a picture's own bytes pay only for its decoding.
struct TMetaBuyingBytes {
  int64_t Figures = 0, Others = 0;
};
// The ceiling of processor time of a metafile's load (RVDrawBudget.h), set from the picture's size
// and the bytes of its records that may buy work alone, before anything is drawn: kCeilingMargin
// times the most a load may be charged, its pricing and the two playbacks of a load with its
// transparency (kLoadPlaybacks) each at its picture's budget and the share every such byte buys at
// its own rate (MetafileCeilingWork), so that bytes that draw nothing widen it no more than they
// widen the budget. Charges right within their factor of 2 never reach it. On the machine this was
// measured on it is some 60 times the load of the empty picture (PRICING.md beside this file); the slowest real
// drawing of the corpus, 300 closed paths under a wide pen, takes some 28 times the empty load of
// its picture.
constexpr int64_t kLoadPlaybacks = 3;
constexpr int64_t kCeilingMargin = 2;
int64_t MetafileCeilingWork(int64_t width, int64_t height, const TMetaBuyingBytes& bytes);
// What a pixel of a picture drawn (stretched, mirrored, turned, with a raster operation) costs, in
// pixels filled: the engine steps through the source for each; stretched smoothly or blended at an
// opacity, kBlendedPictureWeight; from a source of fewer than kSmallPictureSide pixels on a side
// (a bitmap of 4 x 4 stretched over the page, a strip of 64 x 4), which the engine draws through
// its general path pixel by pixel whatever the rest, kTinyPictureWeight. Set by the benchmark rows
// BM_ChargeOf/blit-stretched, BM_ChargeOf/blend-stretched, BM_ChargeOf/blit-stretched-tiny (2 x 2)
// and BM_ChargeOf/blit-stretched-small (15 x 4).
constexpr TMetaPrice kPictureWeight{TMetaChargeTerm::kPicturePixels, 5, 1};
constexpr TMetaPrice kBlendedPictureWeight{TMetaChargeTerm::kBlendedPictures, 16, 1};
constexpr TMetaPrice kTinyPictureWeight{TMetaChargeTerm::kTinyPictures, 24, 1};
constexpr int kSmallPictureSide = 16;
// What a pixel worked out one by one costs: it is worked out, then drawn.
constexpr TMetaPrice kLoopWeight{TMetaChargeTerm::kLoopPixels, 32, 1};
// What a covered pixel of a hatched brush costs (its background aside): on an opaque picture the
// engine fills it from a small tile about as fast as with a plain colour, but a load draws the
// picture again onto one with transparency, where the hatch is blended pixel by pixel (a load of
// 8000 x 8000 hatched figures costs some four plain fills a pixel); set by the benchmark row
// BM_ChargeOf/hatched-brush.
constexpr TMetaPrice kHatchWeight{TMetaChargeTerm::kHatches, 12, 1};
// What a covered pixel of a pattern brush costs besides the pixel itself: the engine copies the
// tile's row into each row of the fill a run of the tile's width at a time (tiles lie in target
// pixels, whatever the mapping), each run some kPatternRunWork pixels' worth, so that a tile two
// pixels wide costs some 23 plain fills a pixel and one a thousand wide about one. Set by the
// benchmark rows BM_ChargeOf/pattern-brush-narrow (2 pixels), pattern-brush (8), pattern-brush-64
// and pattern-brush-large (a monochrome tile of 1100).
constexpr TMetaPrice kPatternRunWork{TMetaChargeTerm::kPatternRuns, 44};
// What a pixel filled in a plain colour under a raster operation (XOR, NOT and the like, a pattern
// block transfer that inverts) costs: the engine works the operation out pixel by pixel, where a
// plain fill writes whole rows at once; set by the benchmark rows BM_ChargeOf/rop-fills and
// BM_ChargeOf/rop-blits.
constexpr TMetaPrice kRasterOpWeight{TMetaChargeTerm::kRasterOps, 4, 1};
// What a pixel of a gradient rectangle drawn unturned costs: each column's colour (or each row's)
// is worked out once and the rows copied, far less than a pixel worked out alone (kLoopWeight, as
// a turned one is charged); set by the benchmark row BM_ChargeOf/gradient-rect.
constexpr TMetaPrice kGradientRectWeight{TMetaChargeTerm::kGradientRects, 5, 1};
// The raster engine's work on a row grows with the square of the edges crossing it within the
// columns of its clip once more than kPairsFrom cross it there, or, in the outline of a wide stroke,
// more than kStrokePairsFrom: what a pair of them costs then, in pixels filled (RVMetaCharge.cpp):
// kCrossingPairWork in a fill, kStrokePairWork in a stroke's outline. The prices of every drawer
// that asks the engine for a fill (RVDrawBudget.h).
constexpr TMetaPrice kCrossingPairWork{TMetaChargeTerm::kScanRows, kScanPairWork};
constexpr int64_t kStrokePairWork = kStrokeScanPairWork;
constexpr int64_t kPairsFrom = kScanPairsFrom;
constexpr int64_t kStrokePairsFrom = kStrokeScanPairsFrom;
// What an element of a stroke's outline costs the stroker that makes it (WIDENPATH, and the
// outline a pen of a hatched or pattern brush is filled as), in pixels filled, twice that for a
// dashed pen (the dasher walks the path before the stroker); set by the benchmark rows
// BM_ChargeOf/widening and BM_ChargeOf/widening-dashed.
constexpr TMetaPrice kOutlineElementWork{TMetaChargeTerm::kOutlineElements, 128};
// What each dash of a wide dashed pen costs besides the rows its sides cross: the dasher and the
// stroker make its outline, and the engine sets up its edges; set by the benchmark row
// BM_ChargeOf/stroke-dashed.
constexpr TMetaPrice kDashWork{TMetaChargeTerm::kDashes, 1024};
// At most the outline elements the stroker makes of each element of the path it strokes (its two
// sides and a join), and of each dash (its two sides and caps).
constexpr int64_t kOutlinePerElement = 12;
constexpr int64_t kOutlinePerDash = 16;
// And of each curve besides its three elements: the pieces of its offset on both sides (some 80
// in all at most under a solid pen), or, under a dashed pen, kOutlinePerCurveLine for each of the
// lines the curve is cut into first: one for every kCurveLineLength of its length by its control
// points (the stroker has been seen to cut one line for every 30 or so), and at most
// kMaxCurveLines.
constexpr int64_t kOutlinePerCurve = 48;
constexpr double kOutlinePerCurveLine = 8;
constexpr double kCurveLineLength = 8;
constexpr double kMaxCurveLines = 1024;
// What the path clipper that combines two clip paths costs, in pixels filled: each element of
// both paths and each line they are flattened into (kClipperElementWork); then, at each height
// where a point of either lies or two lines cross, a pass over every line of both, cut where
// lines cross (kClipperLevelWork a line); and each crossing of two lines besides, where the
// clipper cuts both and joins the pieces (kClipperCrossingWork). Set by the benchmark rows
// BM_ChargeOf/clip-path-combine (a zigzag of 3000 points united with small rectangles: many heights),
// BM_ChargeOf/clip-path-grid (thin triangles across the picture less thin strips across them:
// many crossings) and BM_ChargeOf/clip-path-apart (paths whose boxes do not meet).
constexpr TMetaPrice kClipperElementWork{TMetaChargeTerm::kClipper, 512};
constexpr TMetaPrice kClipperLevelWork{TMetaChargeTerm::kClipper, 8};
constexpr TMetaPrice kClipperCrossingWork{TMetaChargeTerm::kClipper, int64_t(1) << 16};
// And what counting those crossings costs the charge itself, before the clipper runs: a pass at each
// height where a point lies over the lines reaching it, in pixels filled a line; set by the
// benchmark rows BM_ChargeAtSize/clip-path-united-rects (a clip path united with a thousand small
// rectangles at 1000 and 2000 pixels, where the rectangles' many heights and short lines make that
// pass as long as the clipper's own).
constexpr TMetaPrice kClipperSweepWork{TMetaChargeTerm::kClipper, 16};
// Two clip regions are combined as regions (the operation works through the bands of both, at most
// the rectangles of both on each stretch of rows where neither changes), while that bound is at
// most kMaxCombinedRects; a result larger than a clip region holds fails the playback.
constexpr int64_t kMaxCombinedRects = int64_t(1) << 20;
// What a pixel of a bitmap decoded costs, in pixels filled, by how its rows are stored: run-length
// codes, colour-table indices of up to 8 bits, 16, 24 or 32 bits of colour, 1 bit; set by the
// benchmark rows BM_ChargeOf/bitmap-rle8, -rle4, -8-bit, -24-bit, -32-bit and -1-bit.
constexpr TMetaPrice kRleDibPixelWork{TMetaChargeTerm::kDibPixels, 28};
constexpr TMetaPrice kIndexedDibPixelWork{TMetaChargeTerm::kDibPixels, 28};
constexpr TMetaPrice kColourDibPixelWork{TMetaChargeTerm::kDibPixels, 24};
constexpr TMetaPrice kBitsDibPixelWork{TMetaChargeTerm::kDibPixels, 8};
// And what decoding a large bitmap costs besides: its rows pass through three blocks of memory
// (read, copied, converted: kDibBytesPerPixel bytes a pixel), which from kFreshBlockBytes on the
// allocator takes from the system afresh for each bitmap, each page touched first at a cost of its
// own (far above a plain fill's on some machines), kFreshByteWork a byte; set by the load of 900
// run-length coded bitmaps of 1000 x 1000 pixels in four bytes each (BM_MetafileOfMuchWork of
// bench_rastova_metafile_work, "900 run-length bitmaps drawn into a pixel") against the empty load.
constexpr int64_t kDibBytesPerPixel = 10;
constexpr int64_t kFreshBlockBytes = int64_t(128) << 10;
constexpr TMetaPrice kFreshByteWork{TMetaChargeTerm::kFreshBlocks, 60};
// A span of a clip's table written into a block taken afresh (ClipSpanWork): the clip's own work.
constexpr TMetaPrice kClipSpanFreshWork{TMetaChargeTerm::kClipSpans, kClipSpanBytes* kFreshByteWork.Value};
// What a byte of a bitmap pays for its own decoding before the budget is charged: what a byte of the
// least dense bitmap that is not run-length coded costs (a monochrome one's eight pixels, taken
// afresh), so that a file's pictures stored as they are cost its budget nothing to decode, while
// their bytes buy no more drawing (the file's bytes of drawing leave them out).
constexpr int64_t kPictureByteWork = 8 * (kBitsDibPixelWork + kDibBytesPerPixel * kFreshByteWork);
// What making a font costs, in pixels filled: the face of its family looked up, sized and measured
// (kFontWork), charged once for each distinct font of a playback, which keeps them. A font whose
// primary face covers the scripts of its texts costs that and its glyphs, nothing more. For each
// script of a character its primary face lacks (the face's own table of characters asked, in a
// pricing too: the face of the family, weight and slant the drawing makes the font of), Qt
// searches the faces it falls back to, once for the font, whatever the characters: that search is
// charged where the drawing makes it, before the text is measured or laid out. A search that finds
// a face for the script opens it at the font's size (kFallbackFontWork, set by the benchmark row
// BM_FontsMadeAnew/fonts-fallback: Arabic and Hebrew in a face without them, found in another). Where
// no installed face covers the script (asked of the font database once a process for each writing
// system), the search goes through every installed family (counted once a process) before it gives
// up: for a script Qt shapes (Devanagari, Tamil and their neighbours: LongFallbackSearch in
// RVMetaText.cpp) it opens each family's face at the font's size and tries to shape the character
// with it, kShapedFallbackWork a family (BM_FontsMadeAnew/fonts-fallback-shaped, a Latin letter and
// Devanagari, some 3 ms a family), for another through each face's table of characters,
// kFallbackFaceWork a family (BM_FontsMadeAnew/fonts-fallback-faceless, Chinese). A piece of text of
// characters of such a shaped script alone (and of those every script shares), which Qt's search
// would draw as the boxes of missing glyphs, is laid out without the faces Qt falls back to, the
// same boxes without any search (Faceless). A font made is priced for every drawer of text
// (RVDrawBudget.h).
constexpr TMetaPrice kFontWork{TMetaChargeTerm::kFonts, kFontMadeWork};
constexpr TMetaPrice kFallbackFontWork{TMetaChargeTerm::kFallbackFonts, int64_t(1) << 21};
constexpr TMetaPrice kShapedFallbackWork{TMetaChargeTerm::kFallbackFonts, int64_t(1) << 23};
constexpr TMetaPrice kFallbackFaceWork{TMetaChargeTerm::kFallbackFonts, int64_t(1) << 17};
// What a glyph costs besides the pixels of its box: found in its face and drawn (the engine draws
// each apart, some microseconds; kGlyphWork), and, for the characters that go through Qt's text
// layout (marks, other scripts, characters of faces fallen back to, a text without advances of its
// own), each character laid out (shaped, its font found; kLayoutGlyphWork); and what each pixel of
// its box costs (large glyphs are drawn from their outlines). Set by the benchmark rows
// BM_ChargeOf/glyphs (texts without advances), BM_ChargeOf/glyphs-long-runs (characters drawn as
// their faces code them) and BM_ChargeOf/glyphs-large.
constexpr TMetaPrice kGlyphWork{TMetaChargeTerm::kGlyphWork, 8192};
constexpr TMetaPrice kLayoutGlyphWork{TMetaChargeTerm::kLayoutGlyphs, kLaidOutGlyphWork};
constexpr TMetaPrice kGlyphBoxWeight{TMetaChargeTerm::kGlyphBoxes, 8};
// What a piece of a clip (a rectangle of a clip region, or a span of a clip path) costs a draw
// under it on each row of the draw it lies on, in pixels filled: the engine cuts each row of the
// draw by the clip's pieces on that row, and for a picture drawn (stretched, blended) sets up its
// source anew for each piece. Set by the benchmark rows BM_ChargeOf/clip-region (plain fills) and
// BM_ChargeOf/clip-region-pictures (a small bitmap stretched over the picture).
constexpr TMetaPrice kClipPieceWork{TMetaChargeTerm::kClipPieces, 96};
constexpr TMetaPrice kClipPieceImageWork{TMetaChargeTerm::kClipPieceImages, 4096};
// What a pixel of a flood fill costs: looked at (about three times, from its own row and from the
// rows above and below) and taken, in pixels filled; the fill of the pixels taken is charged as
// any pixels worked out one by one (kLoopWeight). Set by the benchmark row BM_ChargeOf/flood-fill.
constexpr TMetaPrice kFloodPixelWork{TMetaChargeTerm::kFloodPixels, 28};
TMetaWork MetafileWorkBudget(int64_t width, int64_t height);
// The raster engine's fill works on each row through the crossings of its edges with the row, at a
// cost that grows with the square of those that lie apart (kCrossingPairWork): the many bars of a
// chart in one path cost it some thousand times what they cost as separate figures. It keeps in
// order only the crossings within the columns of its clip, stepping the rest of each line along
// its rows at a row's cost. A figure whose rows cross more than kBandFrom edges is given to it in
// vertical bands instead, each wide enough for about kBandCrossings crossings on its rows (at least
// kMinBandWidth pixels): each figure of the path as the band's columns take it (its lines and curves
// that reach the band whole, a curve where its control points do, the engine flattening it as it
// flattens the figure whole; the runs beyond each side laid on that side, which leaves the winding
// of every pixel in the band as it is, so the fill rule's result is exact), and the band cut by the
// painter's clip. Each band takes only the lines of a figure that reach it, a run of lines beyond
// one side laid on that side as the two ends of the run: making the bands costs kBandPointWork for
// each point they are given (made, mapped back to logical units and handed to the engine; a curve
// its control points and the lines it is flattened into), and kBandWork for each band (the
// painter's state saved, the band's clip set, the fill begun and ended); the engine's fill of each
// band, its laid lines included, is charged as any fill. No more than kMaxBandPoints points are made
// for a figure. Under a clip path, or a clip region of more than kMaxBandClipRects rectangles, a
// figure is filled whole. kBandPointWork and kBandWork are set by the benchmark rows
// BM_ChargeOf/fill-bands-thin-8000 (a zigzag a pixel high in some 500 bands of 15 pixels, few
// points to each: most of its work the bands themselves), BM_ChargeOf/fill-bands-slivers (figures a
// quarter of a pixel high across every band: most of its work their points) and
// BM_ChargeOf/fill-bands-thin and -thin-4000 between them; bands of curves and of long lines across
// many bands by BM_ChargeOf/fill-bands-curves (a chart of bars with round tops) and
// BM_ChargeOf/fill-bands-rays (a sunburst).
constexpr int64_t kBandFrom = 64;
constexpr int64_t kBandCrossings = 16;
constexpr int kMinBandWidth = 1;
constexpr TMetaPrice kBandPointWork{TMetaChargeTerm::kBandPoints, 640};
constexpr TMetaPrice kBandWork{TMetaChargeTerm::kBands, 16384};
constexpr int64_t kMaxBandPoints = int64_t(1) << 22;
constexpr int kMaxBandClipRects = 16;
// The elements of the figures a wide solid pen strokes together (a figure of more is stroked alone):
// their outline's rows cross no more than kStrokePairsFrom edges.
constexpr int kStrokeBatchElements = 16;
// The bands of a figure of target pixels: its figures, and the lines of them that reach each band.
// Line k of a figure runs from its point k to the next (the last back to the first), straight, or a
// curve where Curves holds the index in Controls of its two control points (else -1); the lines of
// all figures are numbered in turn, those of figure f from First[f] (a figure of one point, or of
// two joined by straight lines only, has none).
struct TFigureBands {
  QList<QPolygonF> Figures;
  std::vector<int> First;
  std::vector<int> Curves;
  QPolygonF Controls;
  // The lines reaching band i, in order: Lines[Starts[i]] up to Lines[Starts[i + 1]].
  std::vector<int> Starts, Lines;
  int Left = 0, Width = 0;  // the first band's left column, and each band's width
  // How many bands (none: the figure is filled whole); band i's figures as it takes them, into
  // `out` (emptied first); its columns.
  size_t Count() const { return Starts.empty() ? 0 : Starts.size() - 1; }
  void Band(size_t i, QPainterPath& out);
  QRect Columns(size_t i) const { return QRect(Left + int(i) * Width, -(1 << 28), Width, 1 << 29); }
  // No bands (the buffers kept for the next figure).
  void Clear();
  // Takes the figures of the path, each line and curve as it is.
  void Take(const QPainterPath& target);
  // Buffers kept from band to band and figure to figure: the points of a figure in a band and the
  // curve each ends (-1: a straight line), and the first and last band each line reaches.
  QPolygonF Kept;
  std::vector<int> KeptCurves;
  std::vector<std::pair<int, int>> Reached;
};
// The first row whose centre lies at or below y, for y held near the rows [top, bottom].
int RowFrom(double y, int top, int bottom);

// The union of the rectangles (united pairwise, so that n rectangles cost about n log n); none
// when it would hold more than kMaxClipRects rectangles.
std::optional<QRegion> UniteRects(std::span<const QRect> rects);
// The pixels of a polygon of whole-pixel points under its fill rule, as Qt's polygon regions take
// them: pixel (x, y) is in when the point (x, y) is inside, a point on an edge counting in on the
// edge's left (or top) side and out on its right (or bottom) side. Made row by row from the
// crossings of the edges with each row, the rows of equal spans made one band, in time linear in
// the points, those crossings and the rectangles made (the test-only limit of work is told of the
// points, rows and crossings gone through, at kPolygonPointWork a point, kPolygonRowWork a row and
// kPolygonPieceWork a pair of crossings).
// Within `bound` only: the points rounded to whole pixels, only the bound's rows are gone through and
// crossings beyond its sides are taken on them, which leaves each pixel within it as the whole
// polygon makes it, under either rule, however far the polygon reaches out: each edge keeps the
// slope its ends give it, followed in whole numbers as wide as those ends ask (RVPolygonScan.cpp).
QRegion ScannedPolygonRegion(const QPolygonF& points, Qt::FillRule rule, const QRect& bound);
// All of the polygon's pixels.
QRegion ScannedPolygonRegion(const QPolygon& points, Qt::FillRule rule);
// The spans of the engine's table of `region` set as the painter's clip: none for a rectangle, else
// one for each of its rectangles on each row it covers.
int64_t ClipSpans(const QRegion& region);
// The work of setting `region` as the painter's clip: none for a rectangle, else its spans and the
// rows down to its last (kClipSpanWork each, and kClipSpanBytes of fresh memory a span).
int64_t ClipSpanWork(const QRegion& region);
// The pixels within `bound` of the engine's fill of a logical figure drawn with `t`, when that
// figure is a rectangle along the axes and `t` neither turns nor shears it; none for any other.
std::optional<QRect> AxisRectanglePixels(const QPainterPath& logical, const QTransform& t,
                                         const QRect& bound);

// A shape of target pixels to clip to: a region, or, where the region would be too large, the
// outline of a path.
struct TRVClipShape {
  QRegion Region;
  std::optional<QPainterPath> Path;
};

// The pieces of a clip on its rows, which each draw under it is cut by: bands of rows, each with
// the pieces on every one of its rows.
struct TRVClipRows {
  std::vector<int> Tops;        // the first row of each band, in order, and one past the last band
  std::vector<int64_t> Pieces;  // the pieces on each row of each band
  std::vector<int64_t> Before;  // the pieces on all the rows of the bands above each
  // The pieces on all the rows from top to bottom.
  int64_t PieceRows(int top, int bottom) const;
};

// A clip kept as a path (target pixels, with its fill rule), the rows it reaches (the box of the
// region the state's clip holds beside it), what scan-converting it costs the painter each time it
// is set, and its pieces on its rows.
struct TRVClipPath {
  QPainterPath Path;
  QRect Box;
  int64_t Work = 0;
  TRVClipRows Rows;
};

// A logical brush. A pattern brush draws its tile in device pixels from the brush origin; a
// monochrome tile (two-entry Indexed8) takes the text colour for 0 and the background colour
// for 1.
struct TRVMetaBrush {
  uint32_t Style = 0;  // U_BS_*
  QRgb Color = 0xFFFFFFFF;
  uint32_t Hatch = 0;  // U_HS_*
  std::shared_ptr<const QImage> Pattern;
};

// A logical pen (CreatePen, ExtCreatePen).
struct TRVMetaPen {
  uint32_t Style = 0;          // the pen style word: dash style, end cap, join, type (U_PS_*)
  double Width = 0;            // geometric pens: logical units
  bool Geometric = false;      // else a cosmetic pen, one device pixel wide
  QRgb Color = 0xFF000000;     // opaque
  std::vector<double> Dashes;  // U_PS_USERSTYLE: dash, gap, dash ... in logical units
  // The brush a pen of a hatched or pattern brush paints its stroke with; none: its colour.
  std::optional<TRVMetaBrush> Brush;
};

// A logical font. Height in logical units: negative for the character height, positive for the
// whole cell, 0 for the default size. Escapement in tenths of a degree, counter-clockwise.
struct TRVMetaFont {
  double Height = 0;
  double Width = 0;
  int32_t Escapement = 0;
  int32_t Weight = 0;
  bool Italic = false;
  bool Underline = false;
  bool StrikeOut = false;
  uint8_t Quality = 0;
  QString Face;
};

struct TRVMetaState {
  TRVMetaPen Pen;
  TRVMetaBrush Brush;
  TRVMetaFont Font;
  QRgb TextColor = 0xFF000000;
  QRgb BkColor = 0xFFFFFFFF;
  uint32_t BkMode = 2;        // U_OPAQUE
  uint32_t Rop2 = 13;         // U_R2_COPYPEN
  uint32_t PolyFillMode = 1;  // U_ALTERNATE
  uint32_t TextAlign = 0;     // U_TA_TOP | U_TA_LEFT
  uint32_t StretchMode = 1;   // U_BLACKONWHITE
  uint32_t ArcDirection = 1;  // U_AD_COUNTERCLOCKWISE
  double MiterLimit = 10;
  // Mapping: device = (logical - WindowOrg) * scale + ViewportOrg, where the scale follows the
  // mapping mode (ViewportExt / WindowExt in the isotropic and anisotropic modes).
  uint32_t MapMode = 1;  // U_MM_TEXT
  QPointF WindowOrg{0, 0};
  QPointF ViewportOrg{0, 0};
  QPointF WindowExt{1, 1};
  QPointF ViewportExt{1, 1};
  QTransform World;             // world to page (EMF only)
  QPointF Position;             // the current position, logical
  QPointF BrushOrg;             // reference device units
  std::optional<QRegion> Clip;  // target pixels; none: the whole picture
  // When set, the clip is the inside of this path within Clip: its box, less the rectangles taken
  // out of the clip since, or cut to those it was cut to (a clip path intersected with a region or
  // less one stays whole, the region alone changed, and the painter intersects the two).
  std::shared_ptr<const TRVClipPath> ClipPath;
  QPainterPath Path;       // target pixels
  bool InPath = false;     // between BeginPath and EndPath
  bool PathReady = false;  // a path closed by EndPath waits for its use
};

// The fonts a playback made, and each of them (RVMetaText.cpp).
struct TRVMetaFaces;
struct TRVMetaFace;

// What a playback does: draws the file (alone), prices it without drawing (see above), or draws
// it after its pricing (whose share of the load's ceiling stands for both).
enum class TMetaPass { Drawing, Pricing, Priced };

// The 32-bit picture (of opaque or alpha pixels, one word each) a painter draws on, when it draws
// on one.
const QImage* Image32(const QPaintDevice* device);

// The painter of a playback. Calls that change no pixel are made on it as on the painter; calls
// that draw or read pixels only through Pixels(), which first writes the rectangles queued for
// the canvas, so that every pixel is drawn in the order of the records.
class TRVMetaPainter {
 public:
  explicit TRVMetaPainter(QPainter& painter) : painter_(painter) {}
  ~TRVMetaPainter() { WriteQueued(); }
  TRVMetaPainter(const TRVMetaPainter&) = delete;
  TRVMetaPainter& operator=(const TRVMetaPainter&) = delete;

  // The painter, once what is queued is on the canvas.
  QPainter& Pixels() {
    WriteQueued();
    return painter_;
  }
  // The 32-bit picture the painter draws on, when it is one rectangles may be queued for: held by
  // nothing else (writing would not reach its sharers).
  const QImage* QueueTarget() const;
  // Queues a rectangle of pixels, within the picture and the clip, to be set to `colour` (opaque);
  // written a band of rows at a time with those queued before and after it, where a thin one
  // written alone would take a page of memory a row.
  void Queue(const QRect& pixels, QRgb colour);
  void WriteQueued();

  bool HasDevice() const { return painter_.device() != nullptr; }
  QSize DeviceSize() const {
    const QPaintDevice* d = painter_.device();
    return d ? QSize(d->width(), d->height()) : QSize();
  }
  void setTransform(const QTransform& t) { painter_.setTransform(t); }
  const QTransform& transform() const { return painter_.transform(); }
  void setCompositionMode(QPainter::CompositionMode mode) { painter_.setCompositionMode(mode); }
  QPainter::CompositionMode compositionMode() const { return painter_.compositionMode(); }
  void setClipRegion(const QRegion& r, Qt::ClipOperation op = Qt::ReplaceClip) {
    painter_.setClipRegion(r, op);
  }
  void setClipRect(const QRect& r, Qt::ClipOperation op = Qt::ReplaceClip) { painter_.setClipRect(r, op); }
  void setClipPath(const QPainterPath& p, Qt::ClipOperation op = Qt::ReplaceClip) {
    painter_.setClipPath(p, op);
  }
  void setRenderHint(QPainter::RenderHint hint, bool on = true) { painter_.setRenderHint(hint, on); }
  bool testRenderHint(QPainter::RenderHint hint) const { return painter_.testRenderHint(hint); }
  qreal opacity() const { return painter_.opacity(); }
  void setOpacity(qreal o) { painter_.setOpacity(o); }
  void setPen(const QPen& pen) { painter_.setPen(pen); }
  void setFont(const QFont& font) { painter_.setFont(font); }
  void setBrushOrigin(const QPointF& p) { painter_.setBrushOrigin(p); }
  void save() { painter_.save(); }
  void restore() { painter_.restore(); }

 private:
  struct TQueuedRect {
    QRect Pixels;
    QRgb Colour;
  };
  QPainter& painter_;
  std::vector<TQueuedRect> queued_;
  int64_t queuedPixels_ = 0;
};

class TRVMetaDC {
 public:
  // Plays onto `painter` (whose device holds `target`), mapping the reference rectangle onto
  // `target`; `unitsPerMm` are reference units per millimetre for the metric mapping modes.
  // `budget`: the work the playback may do (MetafileWorkBudget); `pass`: what it does (a pricing
  // plays onto a painter of a device without pixels).
  TRVMetaDC(QPainter& painter, const QRect& target, const QRectF& reference, QPointF unitsPerMm,
            const TMetaWork& budget = {kMaxWork, kMaxWork}, TMetaPass pass = TMetaPass::Drawing);
  ~TRVMetaDC();
  TRVMetaDC(const TRVMetaDC&) = delete;
  TRVMetaDC& operator=(const TRVMetaDC&) = delete;

  TRVMetaState& State() { return state_; }
  const TRVMetaState& State() const { return state_; }

  // ---- mapping
  void SetMapMode(uint32_t mode);
  void SetWindowOrg(QPointF p);
  void SetViewportOrg(QPointF p);
  // Extents of 0 are refused, as the window system refuses them; extents change only in the
  // isotropic and anisotropic modes.
  void SetWindowExt(QPointF e);
  void SetViewportExt(QPointF e);
  void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
  void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
  // Transforms with non-finite elements are refused.
  void SetWorldTransform(const QTransform& t);
  // U_MWT_IDENTITY, U_MWT_LEFTMULTIPLY (t applied first), U_MWT_RIGHTMULTIPLY (t applied last),
  // 4: set.
  void ModifyWorldTransform(const QTransform& t, uint32_t mode);
  // Logical units to target pixels, and reference units to target pixels.
  QTransform Transform() const;
  const QTransform& ReferenceToTarget() const { return outer_; }

  // ---- the state stack: Restore(-n) goes back n saves, Restore(n > 0) to the n-th save
  // counted from the first; other values do nothing.
  void Save();
  void Restore(int32_t which);

  // ---- figures, in logical units; between BeginPath and EndPath they go into the path
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const QPolygonF& points);
  void PolylineTo(const QPolygonF& points);
  // The first point, then three per curve (two control points and the end).
  void PolyBezier(const QPolygonF& points);
  void PolyBezierTo(const QPolygonF& points);
  // Point types U_PT_MOVETO, U_PT_LINETO, U_PT_BEZIERTO, with U_PT_CLOSEFIGURE added.
  void PolyDraw(const QPolygonF& points, std::span<const uint8_t> types);
  void PolyPolygon(const std::vector<QPolygonF>& polygons);
  void PolyPolyline(const std::vector<QPolygonF>& polylines);
  void Rectangle(const QRectF& box);
  void RoundRect(const QRectF& box, QSizeF corner);
  void Ellipse(const QRectF& box);
  enum class TArcKind { Arc, ArcTo, Chord, Pie };
  // The part of the ellipse in `box` from the ray through `start` to the ray through `end`, in
  // the arc direction (counter-clockwise unless set otherwise); equal rays: the whole ellipse.
  void ArcFigure(TArcKind kind, const QRectF& box, QPointF start, QPointF end);
  // A line from the current position to the start of the circle's arc, then the arc; angles in
  // degrees, counter-clockwise.
  void AngleArc(QPointF centre, double radius, double startAngle, double sweepAngle);
  void SetPixel(QPointF p, QRgb color);
  // Regions (rectangles in logical units): filled with `brush`, with the current brush, or
  // inverted.
  void FillRegion(std::span<const QRectF> logical, const TRVMetaBrush& brush);
  void PaintRegion(std::span<const QRectF> logical) { FillRegion(logical, state_.Brush); }
  void InvertRegion(std::span<const QRectF> logical);

  // ---- paths
  void BeginPath();
  void EndPath();
  void CloseFigure();
  void AbortPath();
  void WidenPath();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  void SelectClipPath(uint32_t mode);

  // ---- clipping (modes U_RGN_AND, U_RGN_OR, U_RGN_XOR, U_RGN_DIFF, U_RGN_COPY)
  void IntersectClipRect(const QRectF& logical);
  void ExcludeClipRect(const QRectF& logical);
  // Moves the clip region by a logical offset.
  void OffsetClip(QPointF logical);
  // Combines `target` (pixels of the picture; none with U_RGN_COPY: no clipping) with the clip.
  void SelectClipRegion(const std::optional<TRVClipShape>& target, uint32_t mode);
  // Rectangles of the reference device, or a region in logical units, in target pixels.
  TRVClipShape ReferenceRegion(std::span<const QRectF> rects);
  TRVClipShape LogicalRegion(const QRegion& logical);
  // Charges a region made for the drawing (a region object), kClipPartWork a rectangle; none: one
  // too large to be made. False, and the playback exhausted, when it was not made or does not fit.
  bool ChargeRegion(const std::optional<QRegion>& made);

  // ---- pictures: `src` (pixels of the image, top-down) drawn over the logical rectangle
  // `dest` (negative sizes mirror) with a ternary raster operation; operations without a source
  // (pattern, destination, black, white) fill `dest` and need no image.
  void StretchImage(const QRectF& dest, const QImage& image, const QRectF& src, uint32_t rop);
  // Whether the logical rectangle shows on the picture (within the mapping's reach).
  bool Visible(const QRectF& logical) const;
  // What each pixel costs of a picture drawn from the part of its source, stretched smoothly or not
  // and at the painter's opacity (kPictureWeight, kBlendedPictureWeight), or from a small source
  // (kTinyPictureWeight).
  int64_t PictureWeight(const QRectF& part, bool smooth) const;
  void PatBlt(const QRectF& dest, uint32_t rop);

  // Charges `pixels` of a bitmap about to be decoded from `bytes` bytes (its header, colours and
  // rows), `weight` each (k*DibPixelWork), less what its bytes pay (kPictureByteWork); false (the
  // playback exhausted) when they do not fit the budget.
  bool SpendDibPixels(int64_t pixels, int64_t weight, int64_t bytes);
  // Tells the test-only limit of work (testing::MetafileWorkLimit) of `units` of work done.
  static void Done(int64_t units, const char* what) { TRVDrawBudget::Done(units, what); }
  // Whether this thread's playbacks run under that limit: work that is counted only for it.
  static bool Counting() { return TRVDrawBudget::Counting(); }
  // The work charged so far (and the glyphs), and whether a draw did not fit: then nothing more is
  // drawn.
  int64_t Work() const { return budget_.Work(); }
  TMetaWork Spent() const { return budget_.Spent(); }
  bool Exhausted() const { return budget_.Exhausted(); }
  // The flag that cancels the playback (a load's abort flag), read before each record; none: none.
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
  // Whether the playback goes on to its next record, of `bytes` bytes of drawing (which buy its share
  // of work: kShareByteWork a byte, or ShareByteWork a byte of a `figure` given by its points): not
  // once it is exhausted, past its ceiling (read here too), or cancelled, which leaves it incomplete
  // as an exhausted one.
  bool NextRecord(int64_t bytes, bool figure = false);
  // Ends the share of the last record: the budget is then what the picture's and the records'
  // shares came to (Allowed).
  void EndRecords() { budget_.EndShare(); }
  TMetaWork Allowed() const { return budget_.Allowed(); }
  // Why it stopped: cancelled, past its ceiling (otherwise, when exhausted: at its budget).
  bool Cancelled() const { return cancelled_; }
  bool PastCeiling() const { return budget_.PastCeiling(); }
  // Whether the playback prices the file rather than draws it.
  bool Pricing() const { return pricing_; }
  // Tells the test-only count of a pricing's steps (testing::PricingSteps) of `steps` taken.
  void Stepped(int64_t steps) const;

  // ---- blends, masks, gradients and floods (RVMetaBlends.cpp), drawn pixel by pixel where Qt
  // has no equivalent; the destination's pixels are read only from a painter on a 32-bit image
  // (without one, what needs them is not drawn), and on such an image they are written directly
  // within the clip region, elsewhere drawn through the painter a strip of rows at a time.
  // `image` (premultiplied ARGB, or opaque) from `src` over the logical rectangle `dest`, its
  // alpha and `opacity` (0 to 1) blending it with the picture.
  void BlendImage(const QRectF& dest, const QImage& image, const QRectF& src, double opacity);
  // `image` (top-down; may be null when the operations use no source) from `src` onto the
  // parallelogram whose corners `corners` name (logical: where the source's top left, top right
  // and bottom left land), each pixel by the quaternary raster operation `rop4`: its ternary
  // operation where `mask` (two-entry Indexed8 of bit values, from `maskAt`; none: everywhere)
  // holds 1, the operation whose index is its top byte where the mask holds 0 or ends.
  void RasterImage(const QPolygonF& corners, const QImage& image, const QRectF& src, const QImage* mask,
                   QPoint maskAt, uint32_t rop4);
  // A gradient's corner: a logical point and its colour.
  struct TGradientVertex {
    QPointF At;
    QRgb Color = 0;
  };
  // The rectangle between the two corners, its colour running from one corner's to the other's
  // across (or, `vertical`, down); the triangle, its colours mixed by nearness to the corners.
  void GradientRect(const TGradientVertex& a, const TGradientVertex& b, bool vertical);
  void GradientTriangle(const TGradientVertex& a, const TGradientVertex& b, const TGradientVertex& c);
  // Fills with the brush the area of the picture joined to `start` (sideways and up or down) whose
  // pixels are not `color` (or, `surface`, are `color`); nothing when the start pixel is outside
  // the picture or the clip region or is not part of such an area.
  void FloodFill(QPointF start, QRgb color, bool surface);
  // A border inside the region (rectangles in logical units) filled with `brush`: `stroke` logical
  // units wide on the left and right sides, and high on the top and bottom ones.
  void FrameRegion(std::span<const QRectF> logical, const TRVMetaBrush& brush, QSizeF stroke);

  // ---- text: at `reference` (or the current position with U_TA_UPDATECP) aligned by the
  // text alignment, in the font, text colour and background mode; `dx` the logical advance of
  // each character (empty: the font's); `rect` the opaque or clipping rectangle of
  // U_ETO_OPAQUE and U_ETO_CLIPPED.
  void Text(QPointF reference, const QString& text, std::span<const double> dx, uint32_t options,
            const std::optional<QRectF>& rect);

 private:
  QTransform PageTransform() const;
  bool PathFull(size_t more);
  void AddToPath(const QPainterPath& logical, bool continueFigure);
  void Figure(const QPainterPath& outline, bool fill);
  void Paint(const QPainterPath& logical, bool fill, bool stroke);
  void PaintTarget(const QPainterPath& target, bool fill, bool stroke);
  // The parts of the logical path a pen `penPixels` wide strokes in turn: the path whole, or its
  // figures a few at a time (kStrokeBatchElements elements) where that draws the same.
  std::vector<QPainterPath> StrokeParts(const QPainterPath& path, double penPixels, const QPen& pen) const;
  // `pieceWeight`: what each piece of the clip on each row the draw reaches costs it (0: charged
  // by the caller, for the parts it draws).
  bool BeginDraw(const QTransform& t, const QRectF& logicalBounds, double margin,
                 int64_t pieceWeight = kClipPieceWork);
  bool PenMode(QColor& color);
  // The pen for logical units of `unit` (1, or more for a pen wider than Qt takes, 2^16).
  QPen MakePen(const QTransform& t, double& unit) const;
  void FillWithBrush(const QPainterPath& path, const TRVMetaBrush& brush, const QTransform& t);
  // Fills the logical figure, under the painter's transform, in one colour: a rectangle along the
  // axes onto its pixels (queued where it can be), any other figure through the engine's path fill.
  void FillColour(const QPainterPath& logical, const QColor& colour);
  // Fills the logical figure, drawn with `t`, by fill(part) for each part given to the engine: the
  // figure whole, or its vertical bands (FigureBands), each charged first as a fill of `weight` a
  // pixel (and, `second` above 0, a second pass of that weight).
  template <class Fill>
  void FillParts(const QPainterPath& logical, const QTransform& t, int64_t weight, int64_t second,
                 Fill&& fill);
  // The figure of target pixels in vertical bands, when its rows cross so many edges that the
  // engine's fill of it whole would cost far more than its bands' (none: filled whole); the making
  // of the bands charged. False when that does not fit.
  bool FigureBands(const QPainterPath& target, TFigureBands& bands);
  void ApplyClip();
  // Whether a table of `spans` spans the engine makes of a clip fits the memory it may take
  // (kClipSpanPixels); when it does not, the playback is incomplete.
  bool SpansFit(int64_t spans);
  void CombineClip(const TRVClipShape& shape, uint32_t mode);
  // The pixels the painter's clip to the path (target pixels) covers within the picture, as a region,
  // its making charged band by band as it is done; none when that does not fit, when the region would
  // hold more than a clip region may, or when the path's rows cross so many of its edges that the
  // painter's scan conversion of it would cost more than kMostPaintedScans fills of its box.
  std::optional<QRegion> PaintedRegion(const QPainterPath& path);
  // The clip as one path: a clip path cut to the region beside it by the path clipper (charged;
  // none when that does not fit), or a clip region's outline.
  std::optional<QPainterPath> ClipOutline();
  // The two clip paths combined by the path clipper, whose work is charged before it runs; none
  // when it does not fit (or a path is past the limit of a clip path).
  std::optional<QPainterPath> CombinePaths(const QPainterPath& a, const QPainterPath& b, uint32_t mode);
  // Charges the path clipper's work on the two paths (`rect`: b is a rectangle a is cut to, which
  // the clipper does line by line); false when it does not fit.
  bool ChargeClipper(const QPainterPath& a, const QPainterPath& b, bool rect = false);
  // Tells the test-only limit of work what the path clipper will do on the two paths, counted
  // apart from its charge: the crossings of their lines found pair by pair.
  static void CountClipperWork(const QPainterPath& a, const QPainterPath& b);
  // The pieces of the current clip on its rows; none for a clip of one rectangle, or none.
  const TRVClipRows* ClipRows() const;
  // Charges the pieces of the clip on the rows of a box of target pixels, `weight` each.
  bool ChargeClipPieces(const QRectF& box, int64_t weight);
  // Sets the clip to the path, charged as made, within `within` (none: all it covers); false when it
  // is too large.
  bool SetClipPath(QPainterPath path, const std::optional<QRegion>& within = std::nullopt);
  // The clip of a path: a region where its rows make few rectangles, else the path.
  TRVClipShape PathShape(const QPainterPath& path);
  // Marks the playback incomplete: a draw that cannot be made whole fails as one that does not fit.
  void Incomplete();
  // The target with a margin: clip regions are made only there.
  QRectF Bound() const { return QRectF(target_).adjusted(-2, -2, 2, 2); }
  // The pixels of the picture a logical rectangle covers.
  QRegion TargetRegion(const QRectF& logical);
  // The region of a polygon of target pixels, charged for its making.
  QRegion PolygonClip(const QPolygonF& polygon, Qt::FillRule rule = Qt::OddEvenFill);
  // The union of polygons of target pixels: a region, or, when that could be too large, the
  // polygons as one path.
  TRVClipShape UnitePolygons(const std::vector<QPolygonF>& polygons);
  bool DrawTextRun(const QString& text, std::span<const double> dx, QPointF anchor, const QTransform& t);
  // The transform of a text's glyph coordinates to target pixels (its baseline's origin at the
  // anchor, turned by its direction), and a logical advance's length along the baseline; none when
  // the direction has no length.
  std::optional<std::pair<QTransform, double>> TextGlyphs(QPointF anchor, const QTransform& t) const;
  // In a pricing, the text's glyphs charged as they are drawn, each by the box of its cell: `em`
  // pixels high above the baseline and a quarter of that below, as wide as its advance and at least
  // half the em (without advances, a character advances half the em, a mark none); inside a path
  // bracket those cells join the path.
  bool PriceGlyphs(const QString& text, std::span<const double> dx, QPointF anchor, const QTransform& t,
                   double em);
  // A text being drawn (RVMetaText.cpp). Its `piece` (a character, or a text without advances of
  // its own) from `at` in its glyphs' coordinates: each glyph drawn alone, marks included, after its
  // own box is charged, so that no call of the engine draws more than one glyph, none costs more
  // than a glyph's box, and the ceiling is read between any two. The piece is laid out as the
  // engine would lay it out (shaped, marks placed on their bases, fonts falling back), then its
  // glyphs drawn one by one where the layout put them; a glyph that touches nothing of the picture
  // is left out. False when a glyph did not fit.
  struct TTextRun;
  bool PutText(TTextRun& run, QPointF at, const QString& piece);
  bool PutGlyph(const TTextRun& run, const QRawFont& raw, quint32 index, QPointF at, const QRectF& own,
                double advance, int flags);
  // The font of `f` at `pixels` of height drawn with `t` (stretched to the width it asks for), made
  // once for each distinct font of the playback, each charged kFontWork as it is made; none when
  // that does not fit. MadeFace: the font at a whole pixel size and stretch (0: none).
  TRVMetaFace* FaceFor(const TRVMetaFont& f, double pixels, const QTransform& t);
  TRVMetaFace* MadeFace(const TRVMetaFont& f, int pixelSize, int stretch);
  // Charges the searches of the faces Qt falls back to that the text will make in the font: one for
  // each script of a character its primary face lacks that no text of the font asked for before;
  // false when that does not fit. Characters that have no face (each laid out `apart`, or the text
  // whole) are laid out without a search.
  bool FallBack(TRVMetaFace& face, const QString& text, bool apart);
  // Charges `units` of work; false, and the playback exhausted, when they do not fit the budget.
  bool Charge(int64_t units) { return budget_.Charge(units); }
  // Where a draw can touch pixels: the picture within the painter's clip and the clip region; its
  // bounds, and how many pixels it holds.
  QRectF Reach() const;
  double ReachPixels() const;
  // The pixels of a box of target pixels within the picture and the clip (all of them for a box
  // that is not finite).
  double TouchedPixels(const QRectF& box) const;
  // Charges the pixels of a box of target pixels within the picture and the clip, `weight` each.
  bool ChargeBox(const QRectF& box, int64_t weight = kPlainPixelWeight);
  // Charges the fill of a figure of target pixels by its fill rule: the pixels it covers within the
  // picture and the clip (and `columns`, when given: a band's), `weight` each, and its scan
  // conversion.
  bool ChargeFill(const QPainterPath& target, int64_t weight = kPlainPixelWeight,
                  const QRect& columns = QRect());
  // Charges a stroke of the logical path with `pen`, `penPixels` wide, drawn with `t`: its band
  // within the picture (at most the box it covers), and the rows its lines cross (for a wide pen,
  // the scan conversion of the outline it is filled as, with its dashes and miter points).
  bool ChargeStroke(const QPainterPath& logical, const QTransform& t, const QPen& pen, double penPixels);
  // Charges `count` glyphs laid out.
  bool ChargeGlyphs(int64_t count);
  // Charges the outline the stroker makes of the logical path with `pen` `width` logical units
  // wide; false, and the playback exhausted, when the outline could hold more than
  // kMaxPathPoints elements or its making does not fit.
  bool ChargeOutline(const QPainterPath& logical, const QPen& pen, double width);
  // That outline, charged and bounded so; none when refused (or when it came out larger).
  std::optional<QPainterPath> Outline(const QPainterPath& logical, const QPen& pen, double width);
  // Pixels worked one by one: charged `weight` each (kLoopWeight unless their work is lighter).
  bool SpendPixelWork(int64_t pixels, int64_t weight = kLoopWeight);
  // The image the painter draws on, when it is a 32-bit one whose pixels can be read.
  const QImage* DeviceImage();
  // The part of `box` (target pixels) on the painter's device.
  QRect DeviceRect(QRect box) const;
  // The colours of the current brush at the target pixels x0 .. x0 + n - 1 of row y (its tile
  // for a pattern brush).
  void BrushRow(int y, int x0, int n, QRgb* out) const;
  // Sets the pixels of `box` (target pixels, within the picture and the clip) that
  // `row(y, x0, n, out)` gives for pixels x0 .. x0 + n - 1 of row y: out[i] an opaque colour
  // to set, or 0 to leave the pixel; charged `weight` a pixel.
  template <class Row>
  void Shade(QRect box, Row&& row, int64_t weight = kLoopWeight);

  TRVMetaPainter painter_;
  QRect target_;
  QRegion base_;  // the target rectangle within the painter's own clip
  QTransform outer_;
  QPointF unitsPerMm_;
  TRVMetaState state_;
  std::vector<TRVMetaState> saved_;
  // The parts (clip parts and path elements) each saved state holds, and their sum.
  std::vector<int64_t> savedParts_;
  int64_t heldParts_ = 0;
  // The clip region the painter holds, to set it again only when it changed.
  std::optional<QRegion> appliedClip_;
  std::shared_ptr<const TRVClipPath> appliedPath_;
  bool clipApplied_ = false;
  // The region last set on the painter, and the rectangle a clipped text is cut to (target
  // pixels), taken into the region set while that text is drawn.
  QRegion appliedRegion_;
  std::optional<QRegion> textCut_;
  std::optional<QRegion> appliedCut_;
  TRVDrawBudget budget_;
  // What the records that built the path under way bought for it, the share of the record that
  // draws it (a fill, a stroke, a clip, a widening), once.
  TMetaWork pathShare_;
  TMetaWork RecordShare(int64_t bytes, bool figure) const;
  void PathShare();
  const std::atomic<bool>* cancel_ = nullptr;
  bool cancelled_ = false;
  // The clip region whose pixels were counted last, and their count.
  mutable std::optional<QRegion> countedClip_;
  mutable double countedPixels_ = -1;
  // The clip region (and the clip path beside it) whose pieces on its rows were counted last, and
  // their count.
  mutable std::optional<QRegion> rowsClip_;
  mutable std::shared_ptr<const TRVClipPath> rowsPath_;
  mutable TRVClipRows regionRows_;
  // The monochrome tile last converted, the colours it took, and what it was converted to.
  std::shared_ptr<const QImage> monoSource_;
  std::pair<QRgb, QRgb> monoColours_;
  QImage monoTile_;
  // The bands of the figure filled last, kept from fill to fill for their buffers.
  TFigureBands bands_;
  // The columns the band being filled is clipped to, beside the painter's clip (none: no band).
  std::optional<QRect> fillColumns_;
  // The clip path whose pixels made too large a region (PaintedRegion).
  std::shared_ptr<const TRVClipPath> unpainted_;
  // The fonts made so far (in a pricing, those priced).
  std::shared_ptr<TRVMetaFaces> faces_;
  bool pricing_ = false;
};

namespace testing {
// The test-only limit of the work a drawing does, as metafile playbacks count it (outlines made,
// clips combined, bitmaps decoded, pixels of flood fills looked at, each weighed as it is charged).
using MetafileWorkLimit = DrawWorkLimit;
// While one lives on a thread, the bitmaps its playbacks decode: where the bytes of each one's header
// and of its rows begin (so a test can tell which records carry the pictures decoded).
class DecodedPictures {
 public:
  DecodedPictures();
  ~DecodedPictures();
  DecodedPictures(const DecodedPictures&) = delete;
  DecodedPictures& operator=(const DecodedPictures&) = delete;
  std::vector<const uint8_t*> Starts;

 private:
  DecodedPictures* previous_;
};
// While one lives on a thread, the steps the pricings of its playbacks take, counted apart from
// what they charge: each record, each element of a figure a charge is worked out of and each row
// it goes through, each rectangle of a clip counted, each character of a text. The charges take
// time linear in these, never in the pixels they charge.
// While one lives on a thread, how its playbacks fill rectangles along the axes: `Direct` false
// sends each through the engine's path fill as any other figure; `Queued` counts those queued
// for the canvas.
class RectangleFills {
 public:
  explicit RectangleFills(bool direct = true);
  ~RectangleFills();
  RectangleFills(const RectangleFills&) = delete;
  RectangleFills& operator=(const RectangleFills&) = delete;
  const bool Direct;
  int64_t Queued = 0;

 private:
  RectangleFills* previous_;
};
// While one lives on a thread, the installed families a search of the faces Qt falls back to goes
// through when no face covers the script it looks for count as `Count`: a machine of other fonts.
class InstalledFamilies {
 public:
  explicit InstalledFamilies(int64_t count);
  ~InstalledFamilies();
  InstalledFamilies(const InstalledFamilies&) = delete;
  InstalledFamilies& operator=(const InstalledFamilies&) = delete;
  const int64_t Count;

 private:
  const InstalledFamilies* previous_;
};
// While one lives on a thread, the scripts whose fallback search shapes each character (Devanagari,
// Tamil and their neighbours) count as covered by an installed face (`installed`) or by none,
// whatever faces the machine has.
class ShapedScriptFaces {
 public:
  explicit ShapedScriptFaces(bool installed);
  ~ShapedScriptFaces();
  ShapedScriptFaces(const ShapedScriptFaces&) = delete;
  ShapedScriptFaces& operator=(const ShapedScriptFaces&) = delete;
  const bool Installed;

 private:
  const ShapedScriptFaces* previous_;
};
// While one lives on a thread, the clip paths its playbacks make (each scan-converted as it is
// made, its elements gone through): `Made` of them, of `Elements` elements in all.
class ClipPathsMade {
 public:
  ClipPathsMade();
  ~ClipPathsMade();
  ClipPathsMade(const ClipPathsMade&) = delete;
  ClipPathsMade& operator=(const ClipPathsMade&) = delete;
  int64_t Made = 0, Elements = 0;

 private:
  ClipPathsMade* previous_;
};
class PricingSteps {
 public:
  PricingSteps();
  ~PricingSteps();
  PricingSteps(const PricingSteps&) = delete;
  PricingSteps& operator=(const PricingSteps&) = delete;
  int64_t Steps = 0;

 private:
  PricingSteps* previous_;
};
}  // namespace testing

}  // namespace rv
