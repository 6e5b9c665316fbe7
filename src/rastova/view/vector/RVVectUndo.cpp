// The object undo of the vector layer (its own list or the processing component's) and copying
// objects between layers.
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/view/vector/RVVectStreams.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

// Even when automatic undo is off, UndoSaved takes the ObjAutoUndo value, so it records whether
// this call saved anything. In separated mode the layer snapshots into its own list. Otherwise the
// processing component is asked for an object undo, and without a component nothing is saved.
void TRastovaVect::SaveObjUndo() {
  if (ChangesRefused()) return;
  UndoSaved = ObjAutoUndo;
  if (!ObjAutoUndo) return;
  if (ObjUndoMode == rvumSeparated)
    PushObjUndo();
  else if (TRastovaProc* proc = GetProc())
    proc->SaveUndo(rvuObject);
}

// Each entry is a whole object stream of the layer, so an undo restores every object and the
// bitmap table together.
void TRastovaVect::PushObjUndo() {
  if (ChangesRefused()) return;
  if (ObjUndoLimit <= 0) return;
  auto entry = std::make_unique<TMemoryStream>();
  SaveObjectsToStream(*entry);
  while (int32_t(ObjUndoList.size()) >= ObjUndoLimit) ObjUndoList.erase(ObjUndoList.begin());
  ObjUndoList.push_back(std::move(entry));
  FireAs(this, FOnSaveUndo, false, rvuObject);
}

void TRastovaVect::ClearObjUndo() {
  if (ChangesRefused()) return;
  ObjUndoList.clear();
}

void TRastovaVect::DropLastObjUndo() {
  if (ChangesRefused()) return;
  if (!ObjUndoList.empty()) ObjUndoList.pop_back();
}

int32_t TRastovaVect::CopyObjectTo(int32_t hobj, TRastovaVect* Dest) {
  // What changes is the layer copied to.
  if (Dest && Dest->ChangesRefused()) return kNoGrip;
  TRVVObjRecord* o = GetObj(hobj);
  if (!o || !Dest) return kNoGrip;
  int32_t slot = -1;
  // Only bitmaps, and memos with a bitmap, carry a slot worth copying.
  TRVBitmap* src = (o->Kind == rvkBITMAP || (o->Kind == rvkMEMO && o->MemoHasBitmap)) ? GetSharedBitmap(o->BitmapIdx)
                                                                                     : nullptr;
  if (src) {
    // The picture is copied into a slot of Dest, with one reference, because slot indexes refer to
    // a layer's own table.
    slot = Dest->AllocSharedBitmapSlot();
    auto copy = std::make_unique<TRVBitmap>();
    copy->Assign(src);
    Dest->SharedBitmaps[size_t(slot)].Bitmap = std::move(copy);
    Dest->SharedBitmaps[size_t(slot)].RefCount = 1;
  }
  TRVVObjRecord rec = *o;
  // Cleared so that AddNewObject shares no slot of Dest under this layer's index. The slot is set
  // after the add.
  rec.BitmapIdx = -1;
  const int32_t h = Dest->AddNewObject(rec);
  TRVVObjRecord& n = Dest->Objects[size_t(h)];
  n.BitmapIdx = slot;
  // AddNewObject gave the record a clone of the extended object, which now belongs to Dest.
  if (n.ExtendedObject) n.ExtendedObject->Owner = Dest;
  Dest->Update();
  return h;
}

void TRastovaVect::CopyAllObjectsTo(TRastovaVect* Dest) {
  if (Dest && Dest->ChangesRefused()) return;
  if (!Dest) return;
  // The order is copied first. With Dest equal to this layer, each add grows ObjectOrder while it
  // is being walked.
  for (int32_t h : std::vector<int32_t>(ObjectOrder)) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TRastovaVect::SetScale(double Value) {
  if (ChangesRefused()) return;
  MeasureBaseScale = Value;
  ComputeMeasureScale(MeasureScaleX, MeasureScaleY, FMUnit);
  RedrawMeasureHint(kAnglePointUnset, kAnglePointUnset);
  Update();
}

}  // namespace rv
