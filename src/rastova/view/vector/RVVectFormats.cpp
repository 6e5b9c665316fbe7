// The "Vectorial objects" and "Layers and objects" files for the I/O component: content tests,
// loading into an attached vector layer or drawn into the component's image by a temporary
// layer, and saving an attached layer's objects (with its layers for the second type).
#include <QApplication>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVStream.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"
#include "rastova/io/formats/RVViewFormats.h"
#include "rastova/io/layers/RVLayerStream.h"
#include "rastova/view/streams/RVLayersFormat.h"
#include "rastova/view/vector/RVObjectsWork.h"
#include "rastova/view/vector/RVVectStreams.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

namespace {

TRastovaVect* AttachedVect(TRastovaIO& io) { return dynamic_cast<TRastovaVect*>(io.GetAttachedView()); }

// The pictures the file keeps (layers' images, objects' bitmaps) are read on the load's record:
// held to its caller's limit before they are allocated or inflated, a failure told with its cause.
bool LoadInto(TRastovaVect& vect, bool all, TStream& stream, TRVProgressRec& load) {
  return all ? vect.LoadAllFromStream(stream, &load) : vect.LoadObjectsFromStream(stream, &load);
}

// The record of a load of the component: its flag, its verdict, its caller's limit.
struct TComponentLoad : TRVProgressRec {
  explicit TComponentLoad(TRastovaIO& io) : TRVProgressRec(&io.Aborting.Polled(), &io.LoadVerdict) {
    MaxPicturePixels = io.MaxPicturePixels;
  }
};

// The picture of an object file: from (0, 0) to the largest right and bottom edge plus one, in
// 64 bits since the edges are numbers from the file. It must be one the file can justify (a
// 69-byte file names a 16,000 x 16,000 box as easily as a small one); false when it is not.
bool ObjectsPictureSize(TRastovaVect& vect, int64_t& width, int64_t& height) {
  int64_t right = 0, bottom = 0, held = 0, rows = 0;
  for (const TRVVObjRecord& o : vect.Objects) {
    right = std::max(right, int64_t(std::max(o.X1, o.X2)) + 1);
    bottom = std::max(bottom, int64_t(std::max(o.Y1, o.Y2)) + 1);
  }
  for (const TRVVSharedBitmap& slot : vect.SharedBitmaps)
    if (slot.Bitmap) {
      held += HeldImageBytes(*slot.Bitmap);
      rows += slot.Bitmap->GetHeight();
    }
  width = std::max<int64_t>(right, 1);
  height = std::max<int64_t>(bottom, 1);
  return PlacedPictureJustified(width, height, held, rows);
}

template <bool All>
bool LoadVectFile(TRastovaIO& io, const std::string& fileName) {
  TRVInputFileStream file(fileName);
  TComponentLoad load(io);
  try {
    if (TRastovaVect* vect = AttachedVect(io)) return LoadInto(*vect, All, file, load);
    // Without a layer a temporary one draws the file's objects into the component's image,
    // which needs the application's widgets.
    TRVBitmap* target = io.GetAttachedRVBitmap();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !target) return false;
    TRastovaVect temp(nullptr);
    temp.WriteLegacyBitmap(false);
    if (!LoadInto(temp, All, file, load)) return false;
    // The objects are drawn with smoothed edges, charged whole before they are: objects that ask
    // for more drawing than the picture's budget are refused before any is drawn, and the ceiling
    // stops a drawing whose charge missed its work.
    const auto objectsWork = [&temp](int64_t w, int64_t h) { return ObjectsDrawWork(temp, w, h, true); };
    // Drawn apart, and handed over whole: a drawing stopped at its ceiling leaves the component's
    // picture as it was. The merge of the layers and the objects count against one ceiling.
    TRVDrawCeiling ceiling;
    TRVBitmap drawn;
    drawn.MemoryThreshold = target->MemoryThreshold;
    int64_t width = 0, height = 0;
    if (All) {
      // The merge draws the layer's objects over its layers as well.
      const auto withObjects = [&](int64_t w, int64_t h) {
        return DrawUnits(double(ObjectsDrawWork(temp, w, h, temp.AntialiasedDrawing)) +
                         double(objectsWork(w, h)));
      };
      if (!MergeLoadedLayers(temp, drawn, withObjects, &load)) return false;
      width = drawn.GetWidth();
      height = drawn.GetHeight();
    } else if (!ObjectsPictureSize(temp, width, height) || !load.AdmitPicture(width, height)) {
      return false;
    }
    TRVDrawBudget budget(PictureDrawBudget(width, height));
    if (!budget.Charge(objectsWork(width, height))) return false;
    if (!All) {
      // The objects on white, the picture sized to their extent.
      if (!drawn.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), rv24RGB) ||
          drawn.IsEmpty())
        return false;
      drawn.Fill(0xFFFFFF);
    }
    temp.DrawObjectsToRVBitmap(&drawn, true, kObjAll);
    if (budget.Exhausted()) return false;
    drawn.MoveTo(*target);
    io.Update();
    return true;
  } catch (const ERVVectStreamError& e) {
    load.Fail(e.End);
    return false;
  } catch (const ERVLayerStreamError& e) {
    load.Fail(e.End);
    return false;
  }
}

template <bool All>
TRVViewLoad LoadVectStream(TRastovaIO& io, TStream& stream) {
  TRastovaVect* vect = AttachedVect(io);
  if (!vect) return TRVViewLoad::NoView;
  TComponentLoad load(io);
  try {
    return LoadInto(*vect, All, stream, load) ? TRVViewLoad::Loaded : TRVViewLoad::Damaged;
  } catch (const ERVVectStreamError& e) {
    load.Fail(e.End);
    return TRVViewLoad::Damaged;
  } catch (const ERVLayerStreamError& e) {
    load.Fail(e.End);
    return TRVViewLoad::Damaged;
  }
}

template <bool All>
bool SaveVectStream(TRastovaIO& io, TStream& stream) {
  TRastovaVect* vect = AttachedVect(io);
  if (!vect) return false;
  if (All)
    vect->SaveAllToStream(stream, kLayerImageZlib);
  else
    vect->SaveObjectsToStream(stream);
  return true;
}

const TRVViewFormatOps kObjectsOps{IsRVVStream, LoadVectFile<false>, LoadVectStream<false>,
                                   SaveVectStream<false>};
const TRVViewFormatOps kAllOps{IsAllStream, LoadVectFile<true>, LoadVectStream<true>, SaveVectStream<true>};

}  // namespace

void InstallVectFormats() {
  SetViewFormatOps(ioRVV, &kObjectsOps);
  SetViewFormatOps(ioALL, &kAllOps);
}

}  // namespace rv
