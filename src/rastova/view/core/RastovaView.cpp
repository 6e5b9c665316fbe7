// The image view's fields, construction and destruction, properties, locks, the objects it
// makes on demand and its image operations.
#include "rastova/view/core/RastovaView.h"

#include <QEvent>
#include <QGuiApplication>

#include "common/FatalAssertion.h"
#include "rastova/core/RVPlatformBitmap.h"
#include "rastova/view/RVWindowHelpers.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/canvas/RVCanvas.h"
#include "rastova/view/transitions/RVTransitionEffects.h"

namespace rv {

namespace {

// A new, empty 24-bit image kept in a platform bitmap of its own.
TRVBitmap* NewLegacyImage() {
  auto* image = new TRVBitmap();
  std::unique_ptr<TRVPlatformBitmap> platform = CreatePlatformBitmap();
  platform->SetPixelFormat(pf24bit);
  platform->SetSize(0, 0);
  image->EncapsulatePlatformBitmap(std::move(platform), true, true);
  return image;
}

}  // namespace

TRastovaView::TRastovaView(QWidget* AOwner) : TRVView(AOwner) {
  // The update lock taken here is released by UnlockUpdate at the end of the constructor. That
  // call runs Update once, when the count returns to zero, after every field below is set.
  LockUpdate();
  ClearZoomTables();
  FLegacyBitmap = true;
  LoadGdiPlus();
  // Layer 0 shows the view's first image, which it owns (with the platform bitmap behind it).
  FRVBitmap = NewLegacyImage();
  // FBitmap caches the platform bitmap's handle, or null when the image has none;
  // WriteLegacyBitmap refetches it the same way when the legacy mode is switched back on.
  FBitmap = FRVBitmap->PlatformBitmap() ? FRVBitmap->PlatformBitmap()->Bitmap() : nullptr;
  // The cached width and height also size the selection mask further down, so they must be read
  // before AllocateBits.
  FBitmapWidth = FRVBitmap->GetWidth();
  FBitmapHeight = FRVBitmap->GetHeight();
  // Layer 0 gets FRVBitmap itself; HeldPictures later skips any layer whose bitmap is FRVBitmap.
  auto layer0 = std::make_unique<TRVLayer>(this, true, FRVBitmap);
  layer0->ShowBox = false;
  layer0->Locked = true;
  FLayers.push_back(std::move(layer0));
  // Index 0 is the layer just pushed, the only one at this point.
  FLayersCurrent = 0;
  FHasOwner = AOwner != nullptr;
  resize(105, 105);
  SetDPI(DefaultDpiX, DefaultDpiY);
  FDrawDib = DrawDibOpenProc();
  // The cursor table is loaded only when the running application object is a QGuiApplication;
  // under a plain QCoreApplication it is skipped.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) LoadCursorTable();
  SetCursor(FCursor);
  // The selection objects.
  auto record = std::make_unique<TRVSelectionPolygon>();
  record->Color1 = platform::clBlack;
  record->Color2 = platform::clWhite;
  record->Sizeable = true;
  record->Animated = true;
  // FSelectionPolygon is a plain pointer into FSelectionPolygons, which owns the record; the
  // destructor nulls it before clearing the vector.
  FSelectionPolygon = record.get();
  FSelectionPolygons.push_back(std::move(record));
  // The animation timer and dash pixel are made now only for a view with an owner or a parent
  // widget. Otherwise EnsureAnimTimer and EnsureDashPixel make them later, and both return early
  // when the object exists.
  if (FHasOwner || HasParentWindow()) {
    EnsureAnimTimer();
    EnsureDashPixel();
    FAnimTimer->SetEnabled(true);
  }
  FVScrollParams = std::make_unique<TRVScrollBarParams>();
  FHScrollParams = std::make_unique<TRVScrollBarParams>();
  FMouseWheelParams = std::make_unique<TRVMouseWheelParams>();
  FSelectionMask = std::make_unique<TRVMask>();
  FSelectionMask->AllocateBits(FBitmapWidth, FBitmapHeight, 1);
  FBackBuffer = std::make_unique<TRVBitmap>(10, 10, rv24RGB);
  FBackBuffer->SetLocation(rvTBitmap);
  // The polygon is set Animated above but starts hidden, so nothing is drawn until a selection
  // shows it.
  FSelectionPolygon->Visible = false;
  FLayerBoxPen.Style = platform::psDot;
  FLayerBoxPen.Mode = platform::pmNot;
  FLayerBoxPen.Width = 1;
  UnlockUpdate();
}

TRastovaView::~TRastovaView() {
  // The fatal check comes before anything is released, so a view deleted inside an operation stops
  // here with its members still whole.
  CheckFreedOutsideOperations();
  FDestroying = true;
  FExtraObjects.clear();
  FSmoothScrollTimer.reset();
  // The current layer is synced while FLayers still holds every layer; they are cleared further
  // down.
  SyncCurrentLayer();
  FTransition.reset();
  // The navigator outlives this view: it gets an image of its own and no handler into this one.
  DetachNavigator();
  // A navigator that goes leaves its main view with no navigator.
  if (FNavigatorOf && FNavigatorOf->FNavigator == this) FNavigatorOf->FNavigator = nullptr;
  FIO.reset();
  FProc.reset();
  FBackBuffer.reset();
  FAnimTimer.reset();
  // Nulled before the vector that owns the record is cleared, so the pointer never refers to a
  // freed record.
  FSelectionPolygon = nullptr;
  FSelectionPolygons.clear();
  DrawDibCloseProc(FDrawDib);
  FDrawDib = 0;
  FVScrollParams.reset();
  FHScrollParams.reset();
  FMouseWheelParams.reset();
  FSelectionMask.reset();
  FLayers.clear();
  // Only plain pointers are nulled here, after FLayers is cleared; nothing is freed through them.
  FBitmap = nullptr;
  FRVBitmap = nullptr;
  FSavedSelections.clear();
  ClearZoomTables();
  FWallPaper.reset();
  FDashPixel.reset();
  FDashPixelRow = nullptr;
  FNavigatorBuffer.reset();
  // Pairs with LoadGdiPlus in the constructor and runs last, after every member that may draw is
  // gone.
  UnloadGdiPlus();
}

// ---------------------------------------------------------------- operations

bool TRastovaView::InOperation() {
  // A view counts as busy if it, its navigator or the view it navigates has a positive depth. For
  // example, a navigator at depth 1 makes its main view busy too, so a delete of either is
  // postponed.
  return FOperationDepth > 0 || (FNavigator && FNavigator->FOperationDepth > 0) ||
         (FNavigatorOf && FNavigatorOf->FOperationDepth > 0);
}

void TRastovaView::LeaveOperation() {
  TRVView::LeaveOperation();
  // After the base call, a delete that event() postponed is asked again once no linked view is
  // busy.
  AskDeletesAgain();
}

void TRastovaView::HeldPictures(std::vector<TRVBitmap*>& Pictures) {
  TRVView::HeldPictures(Pictures);
  // The view's own FRVBitmap is left out of the layer pictures; other layer bitmaps, retired
  // layers and retired pictures are all listed.
  for (const std::unique_ptr<TRVLayer>& l : FLayers)
    if (l->Bitmap && l->Bitmap != FRVBitmap) Pictures.push_back(l->Bitmap);
  // What a change took out is the view's until the change has ended.
  for (const std::unique_ptr<TRVLayer>& l : FRetiredLayers)
    if (l->Bitmap) Pictures.push_back(l->Bitmap);
  for (const std::unique_ptr<TRVBitmap>& p : FRetiredPictures) Pictures.push_back(p.get());
  // A navigator shows its view's picture: an operation of either is one of both.
  if (FNavigatorOf) FNavigatorOf->HeldPictures(Pictures);
}

void TRastovaView::EnterWindowEvent() {
  // Both counters rise together, so a window event alone never refuses changes. With depth 1 and
  // window-event depth 1, ChangesRefused sees 1 > 1 as false; an operation entered inside the
  // event makes it 2 > 1 and refuses.
  ++FOperationDepth;
  ++FWindowEventDepth;
}

void TRastovaView::LeaveWindowEvent() {
  // The counters fall in reverse order, then postponed deletes are retried.
  --FWindowEventDepth;
  --FOperationDepth;
  AskDeletesAgain();
}

void TRastovaView::AskDeletesAgain() {
  // The deletes asked inside the operations that ended, of this view and of the view it shares
  // its picture with, are asked again now that none of them runs: once each, so that an event
  // loop a handler runs meanwhile (a modal dialog) never sees them come back.
  for (TRastovaView* v : {this, FNavigator.data(), FNavigatorOf.data()}) {
    if (!v || !v->FDeleteAsked || v->InOperation()) continue;
    // The flag is cleared before deleteLater, so the request is posted once.
    v->FDeleteAsked = false;
    v->deleteLater();
  }
}

bool TRastovaView::ChangesRefused(const char*) {
  const auto handling = [](const TRastovaView* v) {
    // Depth is measured above the larger of the window-event depth and FOwnStepFloor; only depth
    // beyond that floor counts as an operation in progress.
    return v && v->FOperationDepth > std::max(v->FWindowEventDepth, v->FOwnStepFloor);
  };
  // Changes are refused if this view or either linked view is inside such an operation.
  return handling(this) || handling(FNavigator.data()) || handling(FNavigatorOf.data());
}

void TRastovaView::CheckFreedOutsideOperations() noexcept {
  // The view goes with its layers, its navigator's picture and the components it owns: none of
  // them may go while an operation still works on them.
  ZASSERT_FATAL(!InOperation(), kViewOwnershipRule);
}

bool TRastovaView::event(QEvent* Event) {
  if (Event->type() == QEvent::DeferredDelete) {
    // Asked inside an operation and reached by an event loop the operation runs: kept, and asked
    // again when every operation has returned (LeaveOperation).
    if (InOperation()) {
      FDeleteAsked = true;
      return true;
    }
    // A DeferredDelete arriving while no view is busy goes to the base class without an event
    // scope.
    return TRVView::event(Event);
  }
  // Every other event is handled inside a TEventScope for this view.
  const TEventScope scope(this);
  return TRVView::event(Event);
}

// ---------------------------------------------------------------- image

TRVBitmap* TRastovaView::GetAlphaChannel() { return FRVBitmap ? FRVBitmap->AlphaBitmap() : nullptr; }

bool TRastovaView::HasAlphaChannel() { return FRVBitmap && FRVBitmap->HasAlphaBitmap(); }

void TRastovaView::RemoveAlphaChannel(bool Merge) {
  // Like every guarded setter here, a refused change returns silently, with no change, Update or
  // event.
  if (ChangesRefused()) return;
  // With Merge, the alpha is combined with FBackground before the channel is dropped.
  if (FRVBitmap) FRVBitmap->RemoveAlphaBitmap(Merge, FBackground);
}

void TRastovaView::WriteBackground(TColor Value) {
  if (ChangesRefused()) return;
  TRVView::WriteBackground(Value);
  // Background, background style and wallpaper changes all use update reason 4 before Update.
  FUpdateReason = 4;
  Update();
  ImageChange();
}

void TRastovaView::ImageChange() { Fire(FOnImageChange, false); }

void TRastovaView::Blank() {
  if (ChangesRefused()) return;
  BlankPicture();
}

void TRastovaView::BlankPicture() {
  if (FRVBitmap) {
    // The picture is filled with the background and its alpha channel is dropped without merging,
    // so a blank picture has no alpha.
    FRVBitmap->Fill(FBackground);
    FRVBitmap->RemoveAlphaBitmap(false, FBackground);
  }
  // Update runs even when there is no image.
  Update();
}

void TRastovaView::Clear() {
  if (ChangesRefused()) return;
  if (FTransition) FTransition->Stop();
  // The image shrinks to 1 by 1, keeping its pixel format unless it was empty, in which case
  // rv24RGB is used. Blank then fills it, so after Clear, IsEmpty is true.
  if (FRVBitmap) FRVBitmap->Allocate(1, 1, FRVBitmap->IsEmpty() ? rv24RGB : FRVBitmap->GetPixelFormat());
  Blank();
}

bool TRastovaView::IsEmpty() {
  // Only images under 2 pixels on both sides count as empty. A 1 by 1 image is empty; a 1 by 5
  // image is not.
  return !FRVBitmap || (FRVBitmap->GetWidth() < 2 && FRVBitmap->GetHeight() < 2);
}

bool TRastovaView::HasParentWindow() { return parentWidget() != nullptr; }

void TRastovaView::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  // A negative size is clamped to 0; SetBounds(0, 0, -3, 20) gives width 0 and height 20.
  setGeometry(ALeft, ATop, std::max(0, AWidth), std::max(0, AHeight));
}

void TRastovaView::Assign(TRastovaView* Source) {
  if (ChangesRefused()) return;
  if (!Source) {
    Blank();
    return;
  }
  // The pixels are copied only when both views have an image; the background and DPI are copied in
  // every case.
  if (Source->FRVBitmap && FRVBitmap) FRVBitmap->Assign(Source->FRVBitmap);
  // The base setter is called directly, skipping this class's update reason, Update and event;
  // Update and ImageChange run once below.
  TRVView::WriteBackground(Source->Background());
  SetDPI(Source->DpiX(), Source->DpiY());
  Update();
  ImageChange();
}

void TRastovaView::Assign(platform::TBitmap* Source) {
  if (ChangesRefused()) return;
  if (!Source) {
    Blank();
    return;
  }
  if (!FRVBitmap) return;
  FRVBitmap->CopyFromTBitmap(Source);
  const TRVPixelFormat f = FRVBitmap->GetPixelFormat();
  // Any format other than rv1g or rv24RGB is converted to rv24RGB after the copy.
  if (f != rv1g && f != rv24RGB) FRVBitmap->SetPixelFormat(rv24RGB);
  Update();
  ImageChange();
}

// ---------------------------------------------------------------- locks

void TRastovaView::LockPaint() { ++FPaintLock; }

int32_t TRastovaView::UnlockPaint() {
  // The count never goes below zero. An unlock at zero still reaches Update, because the count is
  // then 0.
  if (FPaintLock > 0) --FPaintLock;
  // The remaining count is returned. After two locks, the first unlock returns 1 with no Update,
  // and the second runs Update and returns 0.
  if (FPaintLock != 0) return FPaintLock;
  Update();
  return 0;
}

int32_t TRastovaView::UnlockPaintNoRefresh() {
  // Same counting as UnlockPaint, but Update is never called.
  if (FPaintLock > 0) --FPaintLock;
  return FPaintLock;
}

void TRastovaView::LockUpdate() { ++FUpdateLock; }

void TRastovaView::UnlockUpdate() {
  if (FUpdateLock > 0) --FUpdateLock;
  // As with the paint lock, an unlock at zero still calls Update.
  if (FUpdateLock == 0) Update();
}

void TRastovaView::UnlockUpdateNoRefresh() {
  if (FUpdateLock > 0) --FUpdateLock;
}

// ---------------------------------------------------------------- objects made on demand

TRastovaIO* TRastovaView::GetIO() {
  if (!FIO) {
    FIO = std::make_unique<TRastovaIO>();
    FIO->SetAttachedView(this);
    // The setters are re-applied so the new object gets the current handler wrappers; before it
    // existed, they had no object to set.
    WriteOnProgress(FOnProgress);
    WriteOnFinishWork(FOnFinishWork);
  }
  return FIO.get();
}

TRastovaProc* TRastovaView::GetProc() {
  if (!FProc) {
    FProc = std::make_unique<TRastovaProc>(this);
    FProc->SetAttachedRastova(this);
    WriteOnProgress(FOnProgress);
    WriteOnFinishWork(FOnFinishWork);
    // Only the processing object takes the save-undo handler.
    WriteOnSaveUndo(FOnSaveUndo);
  }
  return FProc.get();
}

void TRastovaView::EnsureAnimTimer() {
  if (FAnimTimer) return;
  FAnimTimer = std::make_unique<platform::TTimer>();
  // The timer starts disabled with a 210 ms interval; the caller enables it, as the constructor
  // does.
  FAnimTimer->SetEnabled(false);
  FAnimTimer->SetInterval(210);
  // The callback captures this; the view owns the timer and resets it in the destructor.
  FAnimTimer->OnTimer = [this](platform::TTimer*) { AnimationTimerTick(); };
}

void TRastovaView::EnsureDashPixel() {
  if (FDashPixel) return;
  FDashPixel = std::make_unique<platform::TBitmap>(1, 1, platform::pf24bit);
  // The cached row points into FDashPixel and is valid only while that bitmap lives; the
  // destructor resets both.
  FDashPixelRow = FDashPixel->ScanLine(0);
}

// ---------------------------------------------------------------- properties

void TRastovaView::WriteLegacyBitmap(bool Value) {
  if (ChangesRefused()) return;
  if (Value == FLegacyBitmap) return;
  FLegacyBitmap = Value;
  if (FRVBitmap) {
    if (!Value) {
      FRVBitmap->SetLocation(rvInMemory);
      // In memory there is no platform bitmap handle, so FBitmap is nulled rather than left stale.
      FBitmap = nullptr;
    } else {
      FRVBitmap->SetLocation(rvTBitmap);
      FBitmap = FRVBitmap->PlatformBitmap() ? FRVBitmap->PlatformBitmap()->Bitmap() : nullptr;
    }
  }
  // The navigator, the bitmap-change handlers and the display are refreshed after both branches,
  // and also when there is no image.
  ShowImageInNavigator();
  CallBitmapChangeHandlers();
  Update();
}

void TRastovaView::WriteZoomFilter(TResampleFilter Value) {
  if (ChangesRefused()) return;
  // The saved filter is recorded before the equality check, so it updates even when the active
  // filter does not change.
  FSavedZoomFilter = Value;
  if (Value == FZoomFilter) return;
  FZoomFilter = Value;
  Update();
}

void TRastovaView::WriteCenter(bool Value) {
  if (ChangesRefused()) return;
  if (Value == FCenter) return;
  FCenter = Value;
  FUpdateReason = 1;
  Update();
}

void TRastovaView::WriteMouseInteract(TRVMouseInteract Value) {
  if (ChangesRefused()) return;
  if (Value == FMouseInteract) return;
  if (FPolySelecting && InInteract(FMouseInteract, miSelectPolygon)) {
    // An unfinished polygon selection ends: its rubber point goes and the mask is rebuilt.
    if (FSelectionPolygon && !FSelectionPolygon->Points.empty()) FSelectionPolygon->Points.pop_back();
    FSelectionMask->Clear();
    if (FSelectionPolygon && !FSelectionPolygon->Points.empty())
      FSelectionMask->AddPolygons(FSelectionIntensity, FSelectionPolygon->Points.data(),
                                  static_cast<int32_t>(FSelectionPolygon->Points.size()));
    FPolySelecting = false;
    Invalidate();
  }
  // added holds the bits in Value that are not already on; only these choose the rule for tools.
  // The layer modes further down are tested on Value as a whole.
  const TRVMouseInteract added = Value & ~FMouseInteract;
  auto isNew = [added](TRVMouseInteractItems i) { return InInteract(added, i); };
  auto has = [Value](TRVMouseInteractItems i) { return InInteract(Value, i); };
  // All bits are kept unless a rule applies. The first matching rule decides which bits of Value
  // survive. With miScroll on and Value = miScroll | miSelectPolygon, added is miSelectPolygon,
  // keep is {miSelectPolygon, miMovingScroll}, and miScroll is dropped.
  TRVMouseInteract keep = 0xFFFF;
  if (isNew(miScroll))
    keep = MouseInteractOf({miZoom, miScroll, miMovingScroll});
  else if (isNew(miSelect))
    keep = MouseInteractOf({miZoom, miSelect, miMovingScroll});
  else if (isNew(miSelectPolygon))
    keep = MouseInteractOf({miSelectPolygon, miMovingScroll});
  else if (isNew(miSelectCircle))
    keep = MouseInteractOf({miZoom, miSelectCircle, miMovingScroll});
  else if (isNew(miSelectLasso))
    keep = MouseInteractOf({miZoom, miSelectLasso, miMovingScroll});
  else if (isNew(miSelectZoom))
    keep = MouseInteractOf({miZoom, miSelectZoom, miMovingScroll});
  else if (isNew(miZoom))
    keep = MouseInteractOf(
        {miZoom, miScroll, miSelect, miSelectCircle, miSelectZoom, miSelectLasso, miMovingScroll});
  else if (isNew(miSelectMagicWand))
    keep = MouseInteractOf({miSelectMagicWand, miMovingScroll});
  else if (has(miRotateLayers))
    keep = MouseInteractOf({miMoveLayers, miRotateLayers, miMovingScroll});
  else if (has(miMoveLayers))
    keep = MouseInteractOf({miMoveLayers, miResizeLayers, miMovingScroll});
  else if (has(miResizeLayers))
    keep = MouseInteractOf({miResizeLayers, miMovingScroll});
  const TRVMouseInteract result = Value & keep;
  // Rotations are fixed whenever rotation is off in the result, even if it was already off;
  // cropping to opaque happens only with rotation on and FLayersCropOnRotate set.
  if (!InInteract(result, miRotateLayers))
    LayersFixRotations(-1);
  else if (FLayersCropOnRotate)
    LayersCropToOpaque(-1);
  // Stored last, so the layer calls above still see the previous mode.
  FMouseInteract = result;
}

void TRastovaView::WriteBackgroundStyle(TRVBackgroundStyle Value) {
  if (ChangesRefused()) return;
  FBackgroundStyle = Value;
  Invalidate();
  FUpdateReason = 4;
  Update();
}

void TRastovaView::WriteEnableAlphaChannel(bool Value) {
  if (ChangesRefused()) return;
  FEnableAlphaChannel = Value;
  Update();
}

void TRastovaView::WriteOnProgress(TRVProgressViewEvent Value) {
  FOnProgress = std::move(Value);
  TRastovaView* self = this;
  if (FIO) {
    // The old wrapper is cleared first, so an empty handler leaves the component with none.
    FIO->OnProgress = nullptr;
    if (FOnProgress)
      FIO->OnProgress = [self](TRastovaIO&, int32_t per) { self->Fire(self->FOnProgress, false, per); };
  }
  if (FProc) {
    FProc->OnProgress = nullptr;
    if (FOnProgress)
      FProc->OnProgress = [self](void*, int32_t per) { self->Fire(self->FOnProgress, false, per); };
  }
}

void TRastovaView::WriteOnFinishWork(TViewNotifyEvent Value) {
  FOnFinishWork = std::move(Value);
  TRastovaView* self = this;
  if (FIO) {
    FIO->OnFinishWork = nullptr;
    if (FOnFinishWork) FIO->OnFinishWork = [self](TRastovaIO&) { self->Fire(self->FOnFinishWork, false); };
  }
  if (FProc) {
    FProc->OnFinishWork = nullptr;
    if (FOnFinishWork)
      FProc->OnFinishWork = [self](TRastovaProc*) { self->Fire(self->FOnFinishWork, false); };
  }
}

void TRastovaView::WriteOnSaveUndo(TRVSaveUndoEvent Value) {
  FOnSaveUndo = std::move(Value);
  // The handler is stored even with no processing object; GetProc applies it when it makes one.
  if (!FProc) return;
  TRastovaView* self = this;
  FProc->OnSaveUndo = nullptr;
  if (FOnSaveUndo)
    FProc->OnSaveUndo = [self](TRastovaProc*, TRVUndoSource source) {
      self->Fire(self->FOnSaveUndo, false, source);
    };
}

void TRastovaView::WriteDrawVersion(bool Value) {
  if (ChangesRefused()) return;
  FDrawVersion = Value;
  // This setter repaints through PaintControl rather than Update.
  PaintControl();
}

void TRastovaView::WriteWallPaper(const platform::TBitmap* Value) {
  if (ChangesRefused()) return;
  // The wallpaper bitmap is made on first use; a null value empties it to 0 by 0 rather than
  // releasing it.
  if (!FWallPaper) FWallPaper = std::make_unique<platform::TBitmap>();
  if (Value)
    FWallPaper->Assign(*Value);
  else
    FWallPaper->SetSize(0, 0);
  FUpdateReason = 4;
  Update();
}

void TRastovaView::WriteWallPaperStyle(TRVWallPaperStyle Value) {
  if (ChangesRefused()) return;
  if (Value == FWallPaperStyle) return;
  FWallPaperStyle = Value;
  FUpdateReason = 4;
  Update();
}

void TRastovaView::WriteCursor(platform::TCursor Value) {
  if (ChangesRefused()) return;
  // The OnSetCursor handler is fired with the new value before the cursor is applied and stored.
  Fire(FOnSetCursor, false, Value);
  FUserCursor = Value;
  SetCursor(Value);
  FCursor = Value;
}

void TRastovaView::WriteFlatScrollBars(bool Value) {
  if (ChangesRefused()) return;
  if (Value == FFlatScrollBars) return;
  FFlatScrollBars = Value;
  // The window's bars are of one kind here; switching on starts from hidden bars of the full range.
  if (Value) {
    // Only switching on touches the bars; switching off only stores the flag.
    SetScrollBarRange(this, platform::SB_HORZ, 0, 65535, false, false);
    SetScrollBarRange(this, platform::SB_VERT, 0, 65535, false, false);
    ShowScrollBarEx(this, platform::SB_HORZ, false, true);
    ShowScrollBarEx(this, platform::SB_VERT, false, true);
  }
}

void TRastovaView::SetChessboardStyle(int32_t Size, platform::TBrushStyle BrushStyle) {
  if (ChangesRefused()) return;
  // Both values are stored with no Update or Invalidate call.
  FChessboardSize = Size;
  FChessboardBrushStyle = BrushStyle;
}

}  // namespace rv
