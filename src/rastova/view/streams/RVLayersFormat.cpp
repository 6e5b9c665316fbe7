// The layers file (file type 26) for the I/O component: its content test, loading into an
// attached view or merged into the component's image, and saving an attached view's layers.
#include "rastova/view/streams/RVLayersFormat.h"

#include <QApplication>
#include <algorithm>
#include <new>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/formats/RVViewFormats.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/streams/RVLayersWork.h"

namespace rv {

namespace {

TRastovaView* AttachedLayerView(TRastovaIO& io) { return dynamic_cast<TRastovaView*>(io.GetAttachedView()); }

// Without a view the layers are merged into the component's image by a view of its own, which
// needs the application's widgets.
bool MergeLayersFile(TRastovaIO& io, const std::string& fileName, TRVProgressRec& load) {
  TRVBitmap* target = io.GetAttachedRVBitmap();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !target) return false;
  TRastovaView temp(nullptr);
  temp.WriteLegacyBitmap(false);
  if (!temp.LoadLayersFromFile(fileName, &load) || !MergeLoadedLayers(temp, *target, {}, &load)) return false;
  io.Update();
  return true;
}

// The layers go through the load's size policy (each image before it is inflated, the merged
// picture before it is made) and its verdict: a file that fails says why, as every picture does.
bool LoadLayersFile(TRastovaIO& io, const std::string& fileName) {
  TRVProgressRec load(&io.Aborting.Polled(), &io.LoadVerdict);
  load.MaxPicturePixels = io.MaxPicturePixels;
  try {
    if (TRastovaView* view = AttachedLayerView(io)) return view->LoadLayersFromFile(fileName, &load);
    return MergeLayersFile(io, fileName, load);
  } catch (const ERVLayerStreamError& e) {
    load.Fail(e.End);
    return false;
  }
}

TRVViewLoad LoadLayersStream(TRastovaIO& io, TStream& stream) {
  TRastovaView* view = AttachedLayerView(io);
  if (!view) return TRVViewLoad::NoView;
  TRVProgressRec load(&io.Aborting.Polled(), &io.LoadVerdict);
  load.MaxPicturePixels = io.MaxPicturePixels;
  try {
    return view->LoadLayersFromStream(stream, &load) ? TRVViewLoad::Loaded : TRVViewLoad::Damaged;
  } catch (const ERVLayerStreamError& e) {
    load.Fail(e.End);
    return TRVViewLoad::Damaged;
  }
}

bool SaveLayersStream(TRastovaIO& io, TStream& stream) {
  TRastovaView* view = AttachedLayerView(io);
  if (!view) return false;
  view->SaveLayersToStream(stream, kLayerImageZlib);
  return true;
}

const TRVViewFormatOps kLayersOps{IsLayersStream, LoadLayersFile, LoadLayersStream, SaveLayersStream};

}  // namespace

bool MergeLoadedLayers(TRastovaView& View, TRVBitmap& Target,
                       const std::function<int64_t(int64_t Width, int64_t Height)>& AlsoDrawn,
                       TRVProgressRec* Admission) {
  View.SetCurrentLayer(0);
  // The merged size comes from the file's positions and display sizes, which a few bytes set as
  // easily far away as near: only a picture the file's own images justify is made (and layers
  // without pixels make none). Each image counts as no less than the 24-bit picture the merge
  // makes of its pixels, so that a large grey or bilevel picture merges with its layers, and
  // with its rows.
  View.SyncCurrentLayer();
  int64_t width = 0, height = 0, held = 0, rows = 0;
  View.LayersDrawSize(width, height);
  for (int32_t i = 0; i < View.GetLayersCount(); ++i) {
    TRVBitmap& b = *View.GetLayer(i)->Bitmap;
    held += std::max(HeldImageBytes(b), int64_t(b.GetWidth()) * b.GetHeight() * 3);
    rows += b.GetHeight();
  }
  if (!PlacedPictureJustified(width, height, held, rows)) return false;
  if (Admission && !Admission->AdmitPicture(width, height)) return false;
  // The merge is charged whole before it starts: layers that ask for more drawing than the
  // picture's budget are refused before any is drawn, and the ceiling stops a merge whose charge
  // missed its work, leaving its picture unfinished.
  TRVDrawBudget budget(LayersDrawBudget(View, width, height));
  if (!budget.Charge(LayersMergeWork(View, width, height)) ||
      (AlsoDrawn && !budget.Charge(AlsoDrawn(width, height))))
    return false;
  try {
    View.LayersMergeAll();
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (budget.Exhausted()) return false;
  TRVBitmap* merged = View.GetRVBitmap();
  if (!merged || merged->IsEmpty()) return false;
  Target.Assign(merged);
  return !Target.IsEmpty();
}

void InstallLayersFormat() { SetViewFormatOps(ioLYR, &kLayersOps); }

}  // namespace rv
