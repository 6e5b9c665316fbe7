// Layer editing with the mouse: picking, moving, resizing by grips, rotating and moving the
// rotation centre of a layer, with their hints, undo steps and layer events.
#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

using common::TruncInt;

// Each step fires the layer events inside an operation of the view: a handler that frees the view
// stops the process.

bool TRastovaView::LayerPress(int32_t X, int32_t Y) {
  if (ChangesRefused()) return false;
  FLayerUndoSaved = false;
  // Only the resize interaction looks for a layer grip; any nonzero FLayerGrip afterwards marks
  // this press as a grip resize, which LayerStep and LayerEnd both check.
  FLayerGrip = static_cast<uint8_t>(InInteract(FMouseInteract, miResizeLayers) ? HitLayerGrip(X, Y) : TRVGrip::rvNone);
  TRVLayer* l = GetCurrentLayer();
  if (FLayerGrip != 0) {
    // The current layer is read again after LayersFixRotations instead of keeping the pointer
    // fetched before that call.
    LayersFixRotations(-1);
    l = GetCurrentLayer();
    // The screen box at the press is kept: ResizeLayerByGrip measures the keep-aspect geometry and
    // the right and bottom grips from it, not from the layer as it changes during the drag.
    FLayerDragBox[0] = l->ScreenRect.Left;
    FLayerDragBox[1] = l->ScreenRect.Top;
    FLayerDragBox[2] = l->ScreenRect.Right;
    FLayerDragBox[3] = l->ScreenRect.Bottom;
    for (int i = 0; i < 4; ++i) FLayerDragCorners[i] = l->Corners[i];
    DoLayerNotify(FLayersCurrent, rvlBeginResizing);
    return true;
  }
  // With only resizing active, a press that hits no grip starts nothing and still reports success.
  if (!InInteract(FMouseInteract, miMoveLayers) && !InInteract(FMouseInteract, miRotateLayers)) return true;
  // Order matters: the rotation-centre grip wins, then a press outside the current layer starts a
  // rotation, and anything else tries to pick a layer to move.
  if (InInteract(FMouseInteract, miRotateLayers) && HitLayerGrip(X, Y) == TRVGrip::rvRotationCenter) {
    FRotationCenterLayer = FLayersCurrent;
  } else if (InInteract(FMouseInteract, miRotateLayers) && !IsPointInLayer(X, Y, FLayersCurrent)) {
    FRotatingLayer = FLayersCurrent;
    // LayerStep adds each pointer step to FRotationAngle, so it starts from the layer's present
    // rotation (0 without a current layer).
    FRotationAngle = l ? l->Rotation : 0.0;
  } else {
    // FindLayerAt gives -1 on a miss, which leaves FMovingLayer negative so LayerStep does
    // nothing.
    FMovingLayer = FindLayerAt(X, Y, true);
    if (FMovingLayer >= 0) {
      SetCurrentLayer(FMovingLayer);
      DoLayerNotify(FLayersCurrent, rvlSelected);
      DoLayerNotify(FLayersCurrent, rvlBeginMoving);
      // A locked layer is still selected and announced, but gets no move cursor, and LayerStep
      // ignores it.
      if (!GetLayer(FMovingLayer)->Locked) return SetInteractionCursor(1790);
    }
  }
  return true;
}

// Only one drag kind runs per step, tested in the order moving, rotation centre, rotating, grip;
// FRawMoveX/Y still hold the previous pointer position here because MouseMove updates them after
// this call.
bool TRastovaView::LayerStep(platform::TShiftState Shift, int32_t X, int32_t Y) {
  if (ChangesRefused()) return false;
  // The undo step of the drag, once; saving it may run the view's undo event.
  auto saveUndo = [this](TRVUndoSource kind) {
    if (!FLayerUndoSaved && FLayersSaveUndo) GetProc()->SaveUndo(kind);
    // The flag is set even when FLayersSaveUndo is off, so the test runs once per drag either way.
    FLayerUndoSaved = true;
  };
  // The layer's new state shown and announced.
  const auto shown = [this](int32_t index, bool notify, TRVLayerEvent event) {
    FLayerCacheToFree = index;
    Update();
    if (notify) DoLayerNotify(FLayersCurrent, event);
    return true;
  };
  if (FMovingLayer >= 0) {
    if (GetLayer(FMovingLayer)->Locked) return true;
    saveUndo(rvuLayer);
    AutoScrollDrag();
    TRVLayer* l = GetLayer(FMovingLayer);
    // The move uses the pointer's travel since the last step, converted to picture pixels, so the
    // layer follows the pointer without drift from the press point.
    l->PosX += XScr2Bmp(X) - XScr2Bmp(FRawMoveX);
    l->PosY += YScr2Bmp(Y) - YScr2Bmp(FRawMoveY);
    // Once true the flag stays true for the drag; LayerEnd fires rvlMoved only when it is set.
    FLayerMoved = FLayerMoved || l->PosX != 0 || l->PosY != 0;
    SetInteractionHint("X=" + std::to_string(l->PosX) + " Y=" + std::to_string(l->PosY), X, "X=000 Y=000", Y);
    return shown(FMovingLayer, true, rvlMoving);
  }
  if (FRotationCenterLayer >= 0) {
    TRVLayer* l = GetLayer(FRotationCenterLayer);
    const int32_t bw = l->Bitmap->GetWidth(), bh = l->Bitmap->GetHeight();
    // The centre is kept as a fraction of the bitmap size: with a bitmap 200 wide and the pointer
    // over bitmap x 50 it becomes 0.25. A zero-sized bitmap keeps the old value instead of
    // dividing by zero.
    if (bw > 0) l->RotateCenterX = double(l->ConvXScr2Bmp(X)) / bw;
    if (bh > 0) l->RotateCenterY = double(l->ConvYScr2Bmp(Y)) / bh;
    // The hint shows the centre in display pixels: 0.25 on a layer displayed 400 wide reads X=100.
    SetInteractionHint("X=" + std::to_string(TruncInt(l->GetDisplayWidth() * (long double)l->RotateCenterX)) +
                           " Y=" + std::to_string(TruncInt(l->GetDisplayHeight() * (long double)l->RotateCenterY)),
                       X, "X=000 Y=000", Y);
    // Moving the centre redraws but fires no layer event.
    return shown(FRotationCenterLayer, false, rvlRotating);
  }
  if (FRotatingLayer >= 0) {
    if (GetLayer(FRotatingLayer)->Locked) return true;
    saveUndo(rvuFullLayer);
    TRVLayer* l = GetLayer(FRotatingLayer);
    // A quarter of the pointer's travel in picture pixels is added as angle; the signs flip by the
    // side of the rotation centre the pointer is on, so circling the centre turns one way.
    // Example: pointer right of the centre moving down by 8 gives dy = -2.
    double dx = (XScr2Bmp(X) - XScr2Bmp(FRawMoveX)) / 4.0;
    double dy = (YScr2Bmp(Y) - YScr2Bmp(FRawMoveY)) / 4.0;
    const int32_t cx = l->ConvXBmp2Scr(TruncInt(l->RotateCenterX * (long double)l->Bitmap->GetWidth()));
    const int32_t cy = l->ConvYBmp2Scr(TruncInt(l->RotateCenterY * (long double)l->Bitmap->GetHeight()));
    if (X > cx) dy = -dy;
    if (Y < cy) dx = -dx;
    FRotationAngle += dx + dy;
    double angle = FRotationAngle;
    // Shift snaps to a multiple of the step, truncated toward zero: 37 with a step of 15 gives 30.
    // FRotationAngle keeps the unsnapped sum so snapping does not hold the rotation back; a step
    // of 0 disables snapping.
    if (Shift.Contains(platform::ssShift) && FLayersRotateStep != 0)
      angle = double(TruncInt(FRotationAngle / FLayersRotateStep)) * FLayersRotateStep;
    l->SetRotation(angle);
    SetInteractionHint(FloatToStrDot(l->Rotation) + "\xC2\xB0", X, "0000\xC2\xB0", Y);
    return shown(FRotatingLayer, true, rvlRotating);
  }
  if (FLayerGrip != 0) {
    TRVLayer* l = GetCurrentLayer();
    if (!l || l->Locked) return true;
    // The first resize step saves undo and records the height-to-width ratio ResizeLayerByGrip
    // keeps: 200 x 100 gives 0.5, and a zero width gives 1.0.
    if (!FLayerUndoSaved) {
      if (FLayersSaveUndo) GetProc()->SaveUndo(rvuLayer);
      l = GetCurrentLayer();
      if (!l) return true;
      const int32_t w = l->GetDisplayWidth();
      FLayerResizeRatio = w != 0 ? double(l->GetDisplayHeight()) / w : 1.0;
      FLayerUndoSaved = true;
    }
    AutoScrollDrag();
    ResizeLayerByGrip(X, Y, Shift.Contains(platform::ssAlt) || FForceAlignedSelection);
    if ((l = GetCurrentLayer()))
      SetInteractionHint(std::to_string(l->GetDisplayWidth()) + " x " + std::to_string(l->GetDisplayHeight()),
                         X, "0000 x 0000", Y);
    // Resizing always works on the current layer, so its index is passed for the cache.
    return shown(FLayersCurrent, true, rvlResizing);
  }
  return true;
}

// Ends whichever layer drag LayerPress started; a drag counts as moved when the clamped release
// differs from the clamped press point stored in FDownX/FDownY.
bool TRastovaView::LayerEnd(int32_t X, int32_t Y, int32_t ClampedX, int32_t ClampedY) {
  if (ChangesRefused()) return false;
  const bool moved = ClampedX != FDownX || ClampedY != FDownY;
  if (FMovingLayer >= 0) {
    FMovingLayer = -1;
    RestoreUserCursor();
    if (FLayerMoved) {
      DoLayerNotify(FLayersCurrent, rvlMoved);
    }
    FLayerMoved = false;
    Invalidate();
  }
  // LayerPress starts either a rotation or a centre drag, never both, so one branch clears its
  // state.
  if (FRotatingLayer >= 0) {
    FRotatingLayer = -1;
    if (moved) {
      DoLayerNotify(FLayersCurrent, rvlRotated);
    }
    Invalidate();
  } else if (FRotationCenterLayer >= 0) {
    FRotationCenterLayer = -1;
  }
  // In rotation mode a click without travel picks the layer under the pointer.
  if (InInteract(FMouseInteract, miRotateLayers) && !moved) {
    const int32_t at = FindLayerAt(X, Y, true);
    if (at >= 0) {
      SetCurrentLayer(at);
      DoLayerNotify(FLayersCurrent, rvlSelected);
    }
  }
  if (FLayerGrip != 0) {
    FLayerGrip = 0;
    if (moved) {
      DoLayerNotify(FLayersCurrent, rvlResized);
    }
    Update();
  }
  return true;
}

// The press box (L, T, R, B) is in screen pixels while FX/FY and the layer position are in picture
// pixels; the size is derived from the grip G, with edge grips turned into corner grips when the
// aspect is kept.
void TRastovaView::ResizeLayerByGrip(int32_t X, int32_t Y, bool KeepAspect) {
  if (ChangesRefused()) return;
  TRVLayer* l = GetCurrentLayer();
  if (!l) return;
  const int32_t W0 = l->GetDisplayWidth(), H0 = l->GetDisplayHeight();
  int32_t PX = l->PosX, PY = l->PosY;
  const int32_t L = FLayerDragBox[0], T = FLayerDragBox[1], R = FLayerDragBox[2], B = FLayerDragBox[3];
  const long double Q = FLayerResizeRatio;
  int32_t FX = XScr2Bmp(X), FY = YScr2Bmp(Y);
  const int32_t PXM = XScr2Bmp(FRawMoveX), PYM = YScr2Bmp(FRawMoveY);
  int32_t G = FLayerGrip;
  // FLayersResizeAspect 1 keeps the aspect only when asked by the caller, 2 always, 3 only for
  // grips 1 to 4.
  const bool keep = (FLayersResizeAspect == 1 && KeepAspect) || FLayersResizeAspect == 2 ||
                    (FLayersResizeAspect == 3 && G >= 1 && G <= 4);
  if (keep) {
    // With the aspect kept, the pointer's Y is replaced by one derived from X and the ratio Q,
    // measured from the press box: grip 3 with L=100, T=50, X=300 and Q=0.5 gives screen Y 150.
    // Grips 7 and 8 derive X from Y instead.
    switch (G) {
      case 1:
      case 3:
        FY = YScr2Bmp(TruncInt((X - L) * Q) + T);
        break;
      case 2:
        FY = YScr2Bmp(TruncInt(Q * (R - X)) + T);
        break;
      case 4:
        FY = YScr2Bmp(TruncInt(Q * (L - X)) + B);
        break;
      case 5:
        FY = YScr2Bmp(TruncInt(Q * (L - X)) + B);
        G = 4;
        break;
      case 6:
        FY = YScr2Bmp(TruncInt((X - L) * Q) + T);
        G = 3;
        break;
      case 7:
      case 8:
        // A zero ratio leaves the pointer's X as it is.
        if (Q != 0) FX = XScr2Bmp(TruncInt((Y - T) / Q) + L);
        G = G == 7 ? 1 : 3;
        break;
      default:
        break;
    }
  }
  int32_t w = W0, h = H0;
  // Grips that move the left or top edge keep the opposite edge fixed: grip 1 with PX=10, W0=100
  // and FX=30 gives w=80 and PX=30. The position moves only while the new size stays above 1.
  switch (G) {
    case 1:
      w = PX + W0 - FX;
      h = PY + H0 - FY;
      if (w > 1) PX = FX;
      if (h > 1) PY = FY;
      break;
    case 2:
      w = FX - PX;
      h = PY + H0 - FY;
      if (h > 1) PY = FY;
      break;
    case 3:
      w = FX - XScr2Bmp(L);
      h = FY - YScr2Bmp(T);
      break;
    case 4:
      w = PX + W0 - FX;
      h = FY - YScr2Bmp(T);
      if (w > 1) PX = FX;
      break;
    case 5:
      // Grip 5 uses the pointer's travel since the last step: W0=100, previous x 40 and FX 45 give
      // w=95 and PX moved by 5.
      w = W0 + PXM - FX;
      if (w > 1) PX += FX - PXM;
      break;
    case 6:
      w = FX - XScr2Bmp(L);
      break;
    case 7:
      h = PY + H0 - FY;
      if (h > 1) PY = FY;
      break;
    case 8:
      h = H0 + FY - PYM;
      break;
    default:
      // An unknown grip changes nothing.
      return;
  }
  l->DisplayWidth = std::max(w, 1);
  l->DisplayHeight = std::max(h, 1);
  l->PosX = PX;
  l->PosY = PY;
  // Without a kept aspect the ratio follows the new shape, so a later kept-aspect step keeps that
  // shape.
  if (!keep) FLayerResizeRatio = double(l->DisplayHeight) / l->DisplayWidth;
}

}  // namespace rv
