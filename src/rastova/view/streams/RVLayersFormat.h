#pragma once
// The layers file (file type 26, "LYR") of the I/O component, served by the image view.
#include <cstdint>
#include <functional>

namespace rv {

class TRVBitmap;
class TRastovaView;
struct TRVProgressRec;

// Merges the layers of a view that no window shows into Target, for a file loaded without an
// attached view. False, before anything is allocated, when the merged picture is larger than the
// layers' images can justify (a layer far away or shown much larger than its image), or when the
// merge, and the work drawn with it (AlsoDrawn, of the merged size; RVDrawBudget.h), would not fit the
// picture's budget (RVLayersWork.h); false too when memory runs out, when the merge passes the ceiling of
// processor time, or when it ends without a picture. With Admission, the merged size is its load's to
// admit too (TRVProgressRec::AdmitPicture: the pixels the caller opens).
bool MergeLoadedLayers(TRastovaView& View, TRVBitmap& Target,
                       const std::function<int64_t(int64_t Width, int64_t Height)>& AlsoDrawn = {},
                       TRVProgressRec* Admission = nullptr);

// Gives the I/O component the layers file's operations; the view library's start-up
// registration calls it before the I/O start-up builds the format registry.
void InstallLayersFormat();

}  // namespace rv
