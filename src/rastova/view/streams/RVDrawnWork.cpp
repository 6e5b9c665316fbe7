/*
 * Gives each drawing-cost term a name for the message of a failing guard, and sums a drawing's
 * charge. DrawnTermName looks a term up in a fixed table by its position in the enum. Total adds
 * the per-term amounts as doubles and converts the sum to whole units once, through DrawUnits.
 */
#include "rastova/view/streams/RVDrawnWork.h"

#include "rastova/core/RVDrawBudget.h"

namespace rv {

const char* DrawnTermName(TDrawnTerm term) {
  // The order must follow TDrawnTerm, because the term's underlying value is the index. The
  // assertion below catches a count that differs, but not two names swapped.
  static constexpr const char* kNames[] = {"layers' display areas",
                                           "operations with the picture",
                                           "pixels made by resampling filters",
                                           "the taps of resampling filters",
                                           "the parts of pictures resampled",
                                           "images masked",
                                           "magnifiers",
                                           "objects' pixels on the plain canvas",
                                           "objects' areas on the smoothing canvas",
                                           "texts",
                                           "texts' fonts made",
                                           "glyphs",
                                           "poly-lines' edges",
                                           "picture objects",
                                           "highlighters",
                                           "the cache cleared for objects drawn through it",
                                           "objects merged through the cache",
                                           "shadows' blurs",
                                           "shadows' areas"};
  static_assert(std::size(kNames) == size_t(TDrawnTerm::kCount), "a name for every term");
  // A value outside the table, such as kCount itself or an integer cast to the enum, gets "no
  // term" instead of a read past the array.
  return size_t(term) < std::size(kNames) ? kNames[size_t(term)] : "no term";
}

int64_t TDrawnWork::Total() const {
  double sum = 0;
  // The terms are added as doubles before the one conversion, so the conversion sees the fractions
  // of separate terms added together.
  for (double t : Terms) sum += t;
  return DrawUnits(sum);
}

}  // namespace rv
