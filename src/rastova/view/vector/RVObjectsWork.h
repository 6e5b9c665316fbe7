#pragma once
// What drawing the objects of a vector layer into a picture costs, charged before the objects of a
// file loaded without a layer are drawn (RVDrawBudget.h: pixels filled with a plain colour, priced by
// RVDrawBudget.h), term by term (RVDrawnWork.h). Each
// visible object is charged within the picture: the pixels its fill covers (its box, clipped), the
// band of its pen along its outline (its length times the pen's width, at most its box grown by
// the pen), smoothed edges (kSmoothPixelWork a pixel where the canvas smooths, four pixels a pixel
// where the layer draws at twice the size instead), each glyph of its text, the edges of a
// poly-line on the rows they cross, a picture's destination (and its filter's taps); and an object
// drawn through the layer's cache (a soft shadow, a highlighter, translucent text, a blend
// operation, or drawing at twice the size) the cache cleared, the object drawn again for its
// coverage, the area it reaches taken and merged, and for a shadow its blur (the samples of both
// passes of a kernel as wide as its radius asks) and the area the shadow reaches. Each distinct
// font of the texts is charged once, as it is made.
#include <cstdint>

#include "rastova/view/streams/RVDrawnWork.h"

namespace rv {

class TRastovaVect;

// What a pixel of an object costs the plain canvas (its fill or its pen's band), and the smoothing
// canvas (the box it reaches): BM_DrawnChargeOf/objects-aliased, objects-smooth, objects-wide-pen.
constexpr double kObjectPixelWork = 50;
constexpr double kSmoothPixelWork = 50;
// What a text costs (laid out and drawn in a font already made), and each glyph besides the pixels
// of its box, laid out through Qt's text layout (kLaidOutGlyphWork): BM_DrawnChargeOf/objects-text,
// objects-text-long. And each distinct font the texts are drawn in, made once (kFontMadeWork): the
// prices of every drawer of text (RVDrawBudget.h). (The faces a font falls back to, which a
// metafile's fonts made anew search each time, cost the objects' texts no more than their fonts:
// the canvas draws through fonts Qt keeps, whose fallback faces it keeps too.)
constexpr double kTextObjectWork = 1 << 17;
// The edges of a poly-line on each row they cross are priced with every drawer's scan conversion
// (RVDrawBudget.h): on the smoothing canvas each edge and each pair of edges on a row; on the plain
// one the raster engine's fill of the figure (each row, each crossing, and each pair of crossings on
// a row of many), its wide pen's outline filled alike, a pen of a pixel a line at a time.

// The work of drawing the objects of `Vect` into a picture of `Width` x `Height` pixels, as
// DrawObjectsToBitmap draws them unzoomed with `AntialiasedDrawing` set so: all of it, and term by
// term.
int64_t ObjectsDrawWork(TRastovaVect& Vect, int64_t Width, int64_t Height, bool AntialiasedDrawing);
TDrawnWork ObjectsDrawTerms(TRastovaVect& Vect, int64_t Width, int64_t Height, bool AntialiasedDrawing);

}  // namespace rv
