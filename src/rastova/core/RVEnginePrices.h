#pragma once
// What the work of drawing costs, in the one unit of every drawing's budget (RVDrawBudget.h): a
// pixel filled with a plain colour by the raster engine on a 32-bit picture of the size loads are
// judged at. One price for each kind of work, whichever drawer asks for it (the metafile player, the
// merge of a layers file, the drawing of an objects file), each measured once by the benchmark row
// it names (its time a unit charged over the plain fill's, within a factor of 2): bench/rastova_metafile
// (BM_ChargeOf/<kind>) for the raster engine's own work, bench/rastova_view (BM_DrawnChargeOf/<kind>)
// for the library's steps. What only one drawer asks for (a metafile's hatches and pattern brushes,
// an object's pixels on the view's canvas) is priced beside its charge.
#include <cstdint>

namespace rv {

// ---- the raster engine's scan conversion of a figure it fills without smoothing its edges
// Each row a figure reaches, and each edge crossing a row (the engine steps each edge along all its
// rows), set by BM_ChargeOf/scan-conversion and BM_ChargeOf/scan-conversion-crowded.
constexpr int64_t kScanRowWork = 32;
constexpr int64_t kScanCrossingWork = 32;
// Its work on a row grows with the square of the edges crossing it within the columns of its clip
// once more than kPairsFrom cross it there (up to that many it keeps them in order at little cost a
// crossing), or, in the outline of a wide stroke, which overlaps itself at every join, more than
// kStrokePairsFrom: what a pair of them costs then, kCrossingPairWork in a fill, kStrokePairWork in
// a stroke's outline. Set by BM_ChargeOf/scan-conversion, BM_ChargeOf/stroke-wide and
// BM_ChargeOf/stroke-mitred (past them), BM_ChargeOf/fill-bands and BM_ChargeOf/stroke-figures (below
// them), and held by BM_DrawnChargeOf/objects-zigzag-*-aliased (poly-lines on the view's canvas).
constexpr int64_t kCrossingPairWork = 7;
constexpr int64_t kStrokePairWork = 4;
constexpr int64_t kPairsFrom = 32;
constexpr int64_t kStrokePairsFrom = 16;

// ---- the scan conversion of a figure whose edges the canvas smooths
// Each edge crossing a row, and each pair of them on a row (the smoothing canvas sorts the
// crossings of each row it fills, which grows with their square): BM_DrawnChargeOf/objects-zigzag-*.
constexpr double kSmoothCrossingWork = 300;
constexpr double kSmoothCrossingPairWork = 76;

// ---- the library's own steps, which the drawers charge and the steps count as they go
// (TRVDrawBudget::Done)
// A pixel of a picture drawn onto another by the renderer: copied one to one
// (BM_DrawnChargeOf/layer-copied), blended one to one (layer-blended), or through the renderer's
// tables of columns and rows, scaled or with an operation (layer-stretched).
constexpr double kCopyPixelWork = 5;
constexpr double kBlendPixelWork = 17;
constexpr double kStretchPixelWork = 33;
// A pixel made by a resampling filter, each sample weighed into another (three to a pixel of colour,
// one to an alpha channel's) in either pass, and each pixel of the source's part resampled (cut
// out, colour and alpha, and passed across): layer-lanczos3, layer-triangle, layer-mitchell and
// their reductions (-down).
constexpr double kResamplePixelWork = 20;
constexpr double kResampleSampleWork = 1;
constexpr double kResampleSourceWork = 60;
// A pixel of an image whose alpha a mask is combined into: layer-masked.
constexpr double kMaskPixelWork = 20;
// A sample weighed into another by a blur (each of its two passes): objects-shadow-r5, -r20.
constexpr double kBlurSampleWork = 1.2;
// A pixel of the area a shadow reaches, worked out: objects-shadow-r0.
constexpr double kShadowPixelWork = 2;

}  // namespace rv
