#pragma once
// What merging the layers of a view costs, charged before the merge of a file loaded without a
// view (RVDrawBudget.h: pixels filled with a plain colour, priced there), term by term
// (RVDrawnWork.h). Each visible layer is charged its
// display area within the merged picture, drawn by the renderer (copied, blended, or through its
// tables); when it is shown at another size with a filter, the taps of the filter (every sample
// of the image's part that shows, weighed into the samples of the display area, as the
// resampler's two passes do) and that part's pixels; a mask the image's pixels; a magnifier its
// display area made and stretched once more. (A layer's turn is not kept in the file.)
#include <cstdint>

#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/core/RVResample.h"
#include "rastova/view/streams/RVDrawnWork.h"

namespace rv {

class TRastovaView;

// The samples a resampling with `filter` of a `sourceW` x `sourceH` picture to `destW` x `destH`
// weighs into its destination, a sample a pixel (both passes of the separable filters; the fast
// and area-weighted ones as their passes go); 0 for rfNone.
double ResampleTaps(TResampleFilter filter, int64_t sourceW, int64_t sourceH, int64_t destW, int64_t destH);

// Adds to `work` the work of a picture's part of `partW` x `partH` pixels (of `samples` samples a
// pixel) drawn by the renderer over `shownW` x `shownH` pixels: resampled first when shown at another
// size with a filter (the resampling's terms), then drawn one to one; else drawn one to one (copied,
// or blended), or through the renderer's tables when shown at another size or with an operation
// (the drawing charged as `drawn`, the operation's own work as kOperations).
void AddPictureDrawWork(TDrawnWork& work, TDrawnTerm drawn, TResampleFilter filter, double partW,
                        double partH, int64_t shownW, int64_t shownH, int samples, bool blend,
                        TRVRenderOperation operation = rvlNormal);

// The work of merging the layers of `View` into a picture of `Width` x `Height` (their union, as
// LayersDrawSize gives it), term by term, and all of it.
TDrawnWork LayersMergeTerms(TRastovaView& View, int64_t Width, int64_t Height);
int64_t LayersMergeWork(TRastovaView& View, int64_t Width, int64_t Height);

// The budget of merging the layers of `View` into a picture of `Width` x `Height`: the picture's
// (PictureDrawBudget) where its layers hold the pixels of the work they ask for, less where they do
// not. Each pixel a layer holds buys the blend of a pixel over the picture (kHeldPixelWork), beside
// kLayersLeastWorkPerPixel a pixel of the picture that any file may take: a file of a hundred photos
// over the picture merges as before, while one of a few bytes of tiny layers each shown (magnified,
// filtered, blended) over all of it asks for no more than some layers' worth.
constexpr int64_t kLayersLeastWorkPerPixel = 300;
constexpr int64_t kHeldPixelWork = 18;
TDrawWork LayersDrawBudget(TRastovaView& View, int64_t Width, int64_t Height);

}  // namespace rv
