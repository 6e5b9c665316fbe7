#pragma once
// What drawing a layers or objects file loaded without a view costs, term by term: each term a kind
// of work the merge of the layers (RVLayersWork.h) or the drawing of the objects (RVObjectsWork.h)
// does, charged at its price (RVDrawBudget.h). Every term has its guard in the tests: a scene that
// its term alone brings past its picture's budget, which without the term would fit. The guards'
// table is checked against this list, so that a term added here is guarded before it is charged.
#include <array>
#include <cstddef>
#include <cstdint>

namespace rv {

enum class TDrawnTerm {
  kLayerAreas,        // a layer's display area drawn: copied, blended, or through the renderer's tables
  kOperations,        // the pixels a layer's or an object's operation works out with the picture
  kResampledPixels,   // the pixels a resampling filter makes
  kResampleTaps,      // the samples it weighs into them
  kResampledSources,  // the part of a picture it resamples
  kMasks,             // the pixels of an image a mask is combined into
  kMagnifiers,        // a magnifier's display copy, and the picture under it stretched into it
  kObjectPixels,      // an object's fill and its pen's band on the plain canvas
  kSmoothedAreas,     // the box an object reaches on the canvas that smooths its edges
  kTexts,             // a text laid out and drawn
  kFonts,             // each distinct font of the texts made
  kGlyphs,            // each glyph laid out, and the pixels of its box
  kPolylineEdges,     // the scan conversion of a poly-line's edges, row by row
  kPictureObjects,    // a picture object drawn over its box
  kHighlights,        // a highlighter's area stretched and drawn
  kCacheClears,       // the layer's cache cleared for an object drawn through it
  kCacheMerges,       // that object drawn again for its coverage, and its area taken and merged
  kShadowBlurs,       // a shadow's blur, both passes
  kShadowAreas,       // the area a shadow reaches, worked out
  kCount
};

// The term's name, as a guard that fails names it.
const char* DrawnTermName(TDrawnTerm term);

// A drawing's charge, term by term.
struct TDrawnWork {
  std::array<double, size_t(TDrawnTerm::kCount)> Terms{};
  void Add(TDrawnTerm term, double units) { Terms[size_t(term)] += units; }
  double Of(TDrawnTerm term) const { return Terms[size_t(term)]; }
  // All of it, in whole units (DrawUnits).
  int64_t Total() const;
};

}  // namespace rv
