// The image view's mouse and keyboard: the interaction state machine (scrolling, zoom clicks,
// selections, layer drags), hover cursors, hints, automatic and smooth scrolling, the event
// firers and the key events.
#include <QApplication>
#include <QCursor>
#include <QMetaObject>
#include <QMouseEvent>
#include <cmath>

#include "common/Round.h"
#include "platform/ui/Application.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/draw/RVGeometry.h"
#include "rastova/core/draw/RVHitDistance.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

using platform::TShiftState;

// AutoScrollDrag reads the pointer in global screen coordinates through this replaceable provider
// and converts them with ScreenToClient.
std::function<platform::TPoint()> TRastovaView::GetCursorPosProvider = [] {
  const QPoint p = QCursor::pos();
  return platform::TPoint{p.x(), p.y()};
};

// The smooth-scroll timer stops once this reports the left button down.
std::function<bool()> TRastovaView::PrimaryMouseButtonDownProvider = [] {
  return (QApplication::mouseButtons() & Qt::LeftButton) != 0;
};

namespace {

constexpr platform::TCursor kCurScroll = 1782, kCurMove = 1790;

// Grip numbers share cursors in pairs (1 with 3, 2 with 4, 5 with 6, 7 with 8); any other value
// gives cursor 0.
platform::TCursor GripCursor(int32_t grip) {
  switch (grip) {
    case 1:
    case 3:
      return 1786;
    case 7:
    case 8:
      return 1787;
    case 2:
    case 4:
      return 1788;
    case 5:
    case 6:
      return 1789;
    default:
      return 0;
  }
}

// FForceAlignedSelection acts as a permanently held Alt key for snapping and aspect keeping.
bool Alt(const TRastovaView& v, TShiftState s) { return s.Contains(platform::ssAlt) || v.FForceAlignedSelection; }

// The items that draw or move selections and show their cursors while the pointer hovers.
bool HoverSelecting(TRVMouseInteract m) {
  return InInteract(m, miSelect) || InInteract(m, miSelectPolygon) || InInteract(m, miSelectCircle) ||
         InInteract(m, miSelectMagicWand) || InInteract(m, miSelectLasso);
}

// The items a press of the left button starts a selection with (before any layer press).
bool PressSelecting(TRVMouseInteract m) { return HoverSelecting(m) || InInteract(m, miSelectZoom); }

}  // namespace

// ---------------------------------------------------------------- small operations

void TRastovaView::WriteSelectionAspectRatio(double Value) {
  if (ChangesRefused()) return;
  // Setting the same ratio again leaves the selection options alone; otherwise a nonzero ratio
  // turns rvsoSizeable on and zero turns it off.
  if (Value == FSelectionAspectRatio) return;
  FSelectionAspectRatio = Value;
  if (Value != 0)
    WriteSelectionOptions(FSelectionOptions | SelectionOption(rvsoSizeable));
  else
    WriteSelectionOptions(FSelectionOptions & ~SelectionOption(rvsoSizeable));
}

// After the view scrolls by DX/DY the stored pointer points are shifted back so they stay over the
// same picture spot: a scroll of 10 to the right moves a stored x of 200 to 190.
void TRastovaView::OffsetMouseDownPoints(int32_t DX, int32_t DY) {
  if (ChangesRefused()) return;
  FPolyLastX -= DX;
  FPolyLastY -= DY;
  FMoveX -= DX;
  FMoveY -= DY;
  FRawMoveX -= DX;
  FRawMoveY -= DY;
}

void TRastovaView::SetInteractionHint(const std::string& Text, int32_t X, const std::string& Template, int32_t Y) {
  FHintText = Text;
  FHintX = X;
  FHintY = Y;
  // The template is stored next to the text as FHintText2.
  FHintText2 = Template;
}

bool TRastovaView::SetInteractionCursor(platform::TCursor Cursor) {
  // The cursor event fires in every case; only a view with an owner stores and applies the cursor.
  // The constant true lets callers return this call directly.
  Fire(FOnSetCursor, false, Cursor);
  if (!FHasOwner) return true;
  FCursor = Cursor;
  SetCursor(Cursor);
  return true;
}

bool TRastovaView::RestoreUserCursor() { return SetInteractionCursor(FUserCursor); }

void TRastovaView::SwapSelectionBase() { std::swap(FSelectionBase, FSavedSelectionBase); }

bool TRastovaView::DoSelectionChanging() {
  Fire(FOnSelectionChanging, true);
  return true;
}

bool TRastovaView::DoSelectionChange() {
  Fire(FOnSelectionChange, false);
  return true;
}

bool TRastovaView::DoBeforeSelectionChange() {
  Fire(FOnBeforeSelectionChange, true);
  return true;
}

bool TRastovaView::DoMouseInResizingGrip(TRVGrip Grip) {
  Fire(FOnMouseInResizingGrip, true, Grip);
  return true;
}

bool TRastovaView::DoMouseInSel() {
  Fire(FOnMouseInSel, true);
  return true;
}

bool TRastovaView::WantSpecialKey(uint16_t Key, TShiftState Shift) {
  bool handled = false;
  // False unless a handler sets the flag it receives.
  Fire(FOnSpecialKey, false, Key, Shift, handled);
  return handled;
}

bool TRastovaView::DoVirtualKey(uint16_t Key, uint32_t KeyData, bool Down) {
  Fire(FOnVirtualKey, false, Key, KeyData, Down);
  return true;
}

// ---------------------------------------------------------------- scrolling while dragging

bool TRastovaView::AutoScrollDrag() {
  if (ChangesRefused()) return false;
  // Selection drawing is suspended for the whole loop and the flag is cleared again even when a
  // call throws.
  FSelectionDrawingSuspended = true;
  bool scrolled = false;
  try {
    // At most as many steps as the image has pixels: a pointer that stays outside cannot hang
    // the view.
    for (int64_t guard = int64_t(FZoomedWidth) + FZoomedHeight + 2; guard > 0; --guard) {
      // The pointer is read again on each pass; while it stays outside the shown area the view
      // keeps scrolling by its distance beyond the edge.
      const platform::TPoint p = ScreenToClient(GetCursorPosProvider());
      int32_t dx = 0, dy = 0;
      if (p.X < FOffsetX) dx = p.X - FOffsetX;
      else if (p.X > ShownEndX(1)) dx = p.X - ShownEndX(1);
      if (p.Y < FOffsetY) dy = p.Y - FOffsetY;
      else if (p.Y > ShownEndY(1)) dy = p.Y - ShownEndY(1);
      if (dx == 0 && dy == 0) break;
      const int32_t ox = FViewX, oy = FViewY;
      SetViewXY(FViewX + dx, FViewY + dy);
      // The view did not move (it is at its limit), so further passes would change nothing.
      if (FViewX == ox && FViewY == oy) break;
      // The press points shift by the scroll actually done, which can be less than asked: asking
      // for -15 at a view x of 5 can move it only by 5.
      const int32_t mx = FViewX - ox, my = FViewY - oy;
      FDownX -= mx;
      FDownY -= my;
      FDownInImageX -= mx;
      FDownInImageY -= my;
      OffsetMouseDownPoints(mx, my);
      scrolled = true;
    }
  } catch (...) {
    FSelectionDrawingSuspended = false;
    throw;
  }
  FSelectionDrawingSuspended = false;
  return scrolled;
}

void TRastovaView::SmoothScrollTo(int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  // The target is stored before the running-timer check, so a call while a timer runs just
  // redirects it.
  FSmoothScrollTargetX = X;
  FSmoothScrollTargetY = Y;
  auto tick = [this] {
    const int32_t ox = FViewX, oy = FViewY;
    const int32_t d = FSmoothScrollDivisor > 0 ? FSmoothScrollDivisor : 1;
    // Each tick covers 1/d of the remaining distance, rounded: from 0 toward 100 with d = 4 it
    // goes to 25, then 44. The timer ends when rounding no longer moves the view or the left
    // button is down.
    SetViewXY(common::RoundInt(FViewX - (FViewX - FSmoothScrollTargetX) / (long double)d),
              common::RoundInt(FViewY - (FViewY - FSmoothScrollTargetY) / (long double)d));
    // A handler of the scroll may have stopped the smooth scroll.
    if (!FSmoothScrollTimer) return;
    if ((FViewX == ox && FViewY == oy) || PrimaryMouseButtonDownProvider()) {
      // This runs inside the timer's own call: the timer stops now and goes once the call is over.
      platform::TTimer* timer = FSmoothScrollTimer.release();
      timer->SetEnabled(false);
      QMetaObject::invokeMethod(QCoreApplication::instance(), [timer] { delete timer; }, Qt::QueuedConnection);
    }
  };
  if (FSmoothScrollTimer) return;
  FSmoothScrollTimer = std::make_unique<platform::TTimer>();
  FSmoothScrollTimer->SetInterval(30);
  FSmoothScrollTimer->OnTimer = [tick](platform::TTimer*) { tick(); };
  FSmoothScrollTimer->SetEnabled(true);
  // The first step runs at once; the timer repeats it every 30 ms.
  tick();
}

void TRastovaView::StopSmoothScroll() {
  if (ChangesRefused()) return;
  FSmoothScrollTimer.reset();
}

// ---------------------------------------------------------------- rectangle and circle drags

bool TRastovaView::DragRectSelection(int32_t X, int32_t Y, TShiftState Shift) {
  if (ChangesRefused()) return false;
  AutoScrollDrag();
  int32_t x2 = X, y2 = Y;
  // An aspect ratio of 0 makes a fixed-size box centred on the pointer: an absolute width of 100
  // at zoom factor 2 gives a half-width of 100 and a box from X-100 to X+99.
  if (FSelectionAspectRatio == 0) {
    const int32_t hw = common::RoundInt(FSelectionAbsWidth * (long double)FZoomFactorX) / 2;
    const int32_t hh = common::RoundInt(FSelectionAbsHeight * (long double)FZoomFactorY) / 2;
    FDownX = X - hw;
    FDownY = Y - hh;
    x2 = X + hw - 1;
    y2 = Y + hh - 1;
  }
  int32_t operation = 0;
  // With Shift the outline this drag added on its previous step (the points beyond the count at
  // the press) is removed first, and the rectangle is added to the existing ones.
  if (Shift.Contains(platform::ssShift) && FMultiSelectionAllowed) {
    if (int32_t(FSelectionPolygon->Points.size()) > FPolyCountAtDown) RemoveLastPolygon(FSelectionPolygon);
    operation = 1;
  }
  // Painting is locked around the core call and the control is painted once afterwards.
  LockPaint();
  // A box that cannot be resized (a navigator's, one of a fixed size) is moved back inside the
  // picture whole; a sizeable one is cut at the picture's edges.
  const bool keepWhole = (FSelectionOptions & SelectionOption(rvsoSizeable)) == 0;
  SelectRectangleCore(FDownX, FDownY, x2, y2, operation, Alt(*this, Shift), keepWhole);
  UnlockPaintNoRefresh();
  PaintControl();
  AnimateSelections(this, true);
  return DoSelectionChanging();
}

bool TRastovaView::DragEllipseSelection(int32_t X, int32_t Y, TShiftState Shift) {
  if (ChangesRefused()) return false;
  AutoScrollDrag();
  int32_t ox = X, oy = Y;
  // For a fixed size the press point moves with the pointer as the centre and the radii come from
  // the scaled absolute size.
  if (FSelectionAspectRatio == 0) {
    FDownX = X;
    FDownY = Y;
    ox = X + common::RoundInt(FSelectionAbsWidth * (long double)FZoomFactorX) / 2;
    oy = Y + common::RoundInt(FSelectionAbsHeight * (long double)FZoomFactorY) / 2;
  }
  // The outline is rebuilt on each step: with Shift only this drag's previous outline goes,
  // without it the whole polygon.
  if (Shift.Contains(platform::ssShift) && FMultiSelectionAllowed) {
    if (int32_t(FSelectionPolygon->Points.size()) > FPolyCountAtDown) RemoveLastPolygon(FSelectionPolygon);
    AddSelectionBreak();
  } else {
    ClearPolygon(FSelectionPolygon);
  }
  // The offsets are taken in 64 bits so the subtraction cannot overflow.
  AddEllipsePoints(std::llabs(int64_t(FDownX) - ox), std::llabs(int64_t(FDownY) - oy), Shift);
  PaintControl();
  AnimateSelections(this, true);
  return DoSelectionChanging();
}

void TRastovaView::AddEllipsePoints(int64_t DX, int64_t DY, TShiftState Shift) {
  TRVLayer* l = GetCurrentLayer();
  if (!l) return;
  // Radii in view pixels: a circle with Alt, the larger offset and the ratio with a fixed ratio.
  double rx = double(DX), ry = double(DY);
  // With DX 30 and DY 10, Alt with ratio -1 gives radii 30 and 30, and a ratio of 0.5 gives 30 and
  // 15.
  if (Alt(*this, Shift) && FSelectionAspectRatio == -1) {
    rx = ry = double(std::max(DX, DY));
  } else if (FSelectionAspectRatio > 0) {
    rx = double(std::max(DX, DY));
    ry = double(common::Round(rx * FSelectionAspectRatio));
  }
  // In picture pixels, a point for every pixel of the smaller circumference (at least 50, and
  // no more than an outline may have: a fixed size can be any number).
  const int64_t rxb = common::Trunc(rx * FInvZoomX), ryb = common::Trunc(ry * FInvZoomY);
  // Radii of 20 and 10 picture pixels give trunc(10 * 2 * pi) = 62 points; a smaller radius below
  // 8 still gives 50.
  const int64_t n =
      std::clamp<int64_t>(common::Trunc(double(std::min(rxb, ryb)) * 2 * M_PI), 50, kMaxOutlineVertices);
  const int64_t cx = l->ConvXScr2Bmp(FDownX), cy = l->ConvYScr2Bmp(FDownY);
  const int64_t w = l->Bitmap->GetWidth(), h = l->Bitmap->GetHeight();
  for (int64_t k = 0; k < n; ++k) {
    const double a = 2 * M_PI / double(n) * double(k);
    const int64_t x = common::Round(std::cos(a) * double(rxb) + double(cx));
    const int64_t y = common::Round(std::sin(a) * double(ryb) + double(cy));
    // Points are clamped to 0..width and 0..height of the layer bitmap, both ends included.
    AddPolygonPoint(FSelectionPolygon, static_cast<int32_t>(std::clamp<int64_t>(x, 0, w)),
                    static_cast<int32_t>(std::clamp<int64_t>(y, 0, h)));
  }
}

// ---------------------------------------------------------------- the handlers
//
// Every event the handlers fire runs inside an operation of the view: a handler that frees the
// view stops the process.

void TRastovaView::MouseDown(platform::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TRVView::MouseDown(Button, Shift, X, Y);
  FButtonHeld = true;
  FSavedZoomFilter = FZoomFilter;
  // A right press while the left button is held is ignored beyond the base handling.
  if (Button == platform::mbRight && FLeftButtonHeld) return;
  if (Button == platform::mbLeft) FLeftButtonHeld = true;
  FLayerMoved = false;
  const bool rightLayers = Button == platform::mbRight && (FSelectionOptions & SelectionOption(rvsoRightButtonSelectLayers));
  // Other buttons continue only for zoom clicks or when the right button may select layers.
  if (Button != platform::mbLeft && !InInteract(FMouseInteract, miZoom) && !rightLayers) return;
  // The zoom filter is switched off for the interaction and put back from FSavedZoomFilter in
  // MouseUp.
  if (!InInteract(FMouseInteract, miScroll) && FDelayZoomFilter) FZoomFilter = rfNone;
  FSavedSelectionBase = FSelectionBase;
  FSelectionBase = rvsbClientArea;
  TRVLayer* l = GetCurrentLayer();
  // FDownInImage is clamped to the shown image, while xc/yc are clamped to the current layer's
  // screen box including one pixel past its right and bottom edges.
  FDownInImageX = IntClamp(X, FOffsetX, ShownEndX());
  FDownInImageY = IntClamp(Y, FOffsetY, ShownEndY());
  const int32_t xc = l ? IntClamp(X, l->ScreenRect.Left, l->ScreenRect.Right + 1) : X;
  const int32_t yc = l ? IntClamp(Y, l->ScreenRect.Top, l->ScreenRect.Bottom + 1) : Y;
  FRawDownX = FRawMoveX = X;
  FRawDownY = FRawMoveY = Y;
  FDownX = FMoveX = FPolyLastX = xc;
  FDownY = FMoveY = FPolyLastY = yc;
  FMouseDownViewX = FViewX;
  FMouseDownViewY = FViewY;
  // Drag steps compare against this count to drop only the points added by the current drag.
  FPolyCountAtDown = PolygonPointCount();
  const bool left = Button == platform::mbLeft;
  if (left && !MouseDownSelecting(Shift, X, Y, xc, yc)) return;
  // Layer handling runs only when the press does not start a selection: with both miSelect and
  // miMoveLayers on, the left button selects while a right press with rvsoRightButtonSelectLayers
  // moves layers.
  if (!(left && PressSelecting(FMouseInteract)) && (left || rightLayers) &&
      (InInteract(FMouseInteract, miMoveLayers) || InInteract(FMouseInteract, miResizeLayers) ||
       InInteract(FMouseInteract, miRotateLayers)) &&
      !LayerPress(X, Y))
    return;
  if (left && InInteract(FMouseInteract, miScroll) && HasScrollableArea()) SetInteractionCursor(kCurScroll);
  // The selection base switched to the client area above is put back here.
  FSelectionBase = FSavedSelectionBase;
}

bool TRastovaView::MouseDownSelecting(TShiftState Shift, int32_t X, int32_t Y, int32_t xc, int32_t yc) {
  const bool multi = Shift.Contains(platform::ssShift) && FMultiSelectionAllowed;
  // A selection starts on the unturned layers.
  const auto start = [&] {
    LayersFixRotations(-1);
    DoBeforeSelectionChange();
  };
  if (InInteract(FMouseInteract, miSelectPolygon) || InInteract(FMouseInteract, miSelectLasso)) {
    start();
    // Any result other than -1 means the press is on the selection, and no point is added.
    FSelectionMove = HitSelectionInside(xc, yc, Shift);
    if (FSelectionMove != -1) return true;
    TRVLayer* l = GetCurrentLayer();
    int32_t px = xc, py = yc;
    // With Alt the new point snaps to an axis or diagonal through the last point, unless the last
    // entry is a separator.
    if (Alt(*this, Shift) && !FSelectionPolygon->Points.empty() &&
        FSelectionPolygon->Points.back().x != TRVMask::kPolygonSeparator && l)
      SnapToAxisOrDiagonal(l->ConvXBmp2Scr(FSelectionPolygon->Points.back().x),
                           l->ConvYBmp2Scr(FSelectionPolygon->Points.back().y), px, py);
    // The first point of a polygon either starts a new part (Shift) or clears the old selection.
    if (!FPolySelecting) {
      if (multi) {
        AddSelectionBreak();
      } else {
        FSelectionMask->Clear();
        ClearPolygon(FSelectionPolygon);
      }
    }
    FPolySelecting = true;
    FLassoSelecting = InInteract(FMouseInteract, miSelectLasso);
    AddSelectionPointCore(px, py);
    return DoSelectionChanging();
  }
  if (InInteract(FMouseInteract, miSelect)) {
    start();
    // A grip takes precedence over the inside test; neither means a new rectangle.
    FSelectionGrip = static_cast<uint8_t>(HitSelectionGripIfAllowed(X, Y, Shift));
    if (FSelectionGrip == 0) FSelectionMove = HitSelectionInside(X, Y, Shift);
    if (FSelectionGrip == 0 && FSelectionMove == -1) {
      FRectSelecting = true;
      // A fixed-size box is drawn at the press at once.
      if (FSelectionAspectRatio == 0 && !DragRectSelection(xc, yc, Shift)) return false;
      return DoSelectionChanging();
    }
    if (FSelectionGrip != 0) {
      // The selection box at the press is kept for the grip resize.
      FGripStartX1 = FSelectionPolygon->X1;
      FGripStartY1 = FSelectionPolygon->Y1;
      FGripStartX2 = FSelectionPolygon->X2;
      FGripStartY2 = FSelectionPolygon->Y2;
    }
    return true;
  }
  if (InInteract(FMouseInteract, miSelectZoom)) {
    FRectSelecting = true;
    DoSelectionChanging();
    // MouseUpSelecting restores this saved selection after zooming to the drawn box.
    SaveSelection();
    return true;
  }
  if (InInteract(FMouseInteract, miSelectCircle)) {
    start();
    FSelectionMove = HitSelectionInside(xc, yc, Shift);
    if (FSelectionMove != -1) return true;
    FCircleSelecting = true;
    ShowSelection(false);
    if (FSelectionAspectRatio == 0 && !DragEllipseSelection(xc, yc, Shift)) return false;
    return DoSelectionChanging();
  }
  // The magic wand only records whether the press is inside the selection; the fill happens at
  // release.
  if (InInteract(FMouseInteract, miSelectMagicWand)) {
    start();
    FSelectionMove = HitSelectionInside(xc, yc, Shift);
  }
  return true;
}

void TRastovaView::MouseMove(TShiftState Shift, int X, int Y) {
  TRVView::MouseMove(Shift, X, Y);
  const TRVSelectionBase savedBase = FSelectionBase;
  FSelectionBase = rvsbClientArea;
  TRVLayer* l = GetCurrentLayer();
  int32_t xc = l ? IntClamp(X, l->ScreenRect.Left, l->ScreenRect.Right + 1) : X;
  int32_t yc = l ? IntClamp(Y, l->ScreenRect.Top, l->ScreenRect.Bottom + 1) : Y;
  if (FButtonHeld) {
    // A false result skips the rest, including the stored pointer positions and the selection
    // base.
    if (!MouseDragStep(Shift, X, Y, xc, yc)) return;
  } else if (!(FPolySelecting && !FLassoSelecting)) {
    MouseHover(Shift, X, Y);
  } else {
    // In click-by-click polygon mode the rubber line is drawn with the old end, the end moved,
    // then drawn again with the new end.
    DrawPolyRubberLine();
    if (Alt(*this, Shift) && !FSelectionPolygon->Points.empty() &&
        FSelectionPolygon->Points.back().x != TRVMask::kPolygonSeparator && l)
      SnapToAxisOrDiagonal(l->ConvXBmp2Scr(FSelectionPolygon->Points.back().x),
                           l->ConvYBmp2Scr(FSelectionPolygon->Points.back().y), xc, yc);
    FPolyLastX = xc;
    FPolyLastY = yc;
    DrawPolyRubberLine();
    DoSelectionChanging();
  }
  if (InInteract(FMouseInteract, miMovingScroll) && (X != FRawMoveX || Y != FRawMoveY) && !FButtonHeld) {
    int32_t maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    const int32_t vw = std::max(1, GetViewWidth()), vh = std::max(1, GetViewHeight());
    const int32_t cx = IntClamp(X, 0, vw - 1), cy = IntClamp(Y, 0, vh - 1);
    // The pointer's place across the view maps onto the scroll range: at the middle of a view 1000
    // wide with a range of 2000 the target is (0.5 - 0.02) * 1.05 * 2000 = 1008, so the edges
    // reach slightly beyond both ends.
    SmoothScrollTo(common::TruncInt((cx / (long double)vw - 0.02L) * 1.05L * maxX),
                   common::TruncInt((cy / (long double)vh - 0.02L) * 1.05L * maxY));
  }
  l = GetCurrentLayer();
  if (l && FSelectionMask->IsPointInside(l->ConvXScr2Bmp(xc), l->ConvYScr2Bmp(yc))) DoMouseInSel();
  // These are updated only after the step, which relies on them holding the previous position.
  FPolyLastX = FMoveX = xc;
  FPolyLastY = FMoveY = yc;
  FRawMoveX = X;
  FRawMoveY = Y;
  FSelectionBase = savedBase;
}

bool TRastovaView::MouseDragStep(TShiftState Shift, int32_t X, int32_t Y, int32_t xc, int32_t yc) {
  if (InInteract(FMouseInteract, miScroll)) {
    // Scrolling is measured from the press, not from the last step: a rate of 2 and a 30-pixel
    // drag to the right put the view 60 pixels left of where it was at the press.
    SetViewXY(FMouseDownViewX - common::TruncInt((X - FRawDownX) * (long double)FMouseScrollRate),
              FMouseDownViewY - common::TruncInt((Y - FRawDownY) * (long double)FMouseScrollRate));
    return true;
  }
  if (FSelectionGrip != 0) {
    AutoScrollDrag();
    // The resize may return another grip, which then drives the next steps.
    FSelectionGrip = static_cast<uint8_t>(
        ResizeSelectionByGrip(FSelectionGrip, xc, yc, Alt(*this, Shift) || FSelectionAspectRatio > 0));
    return DoSelectionChanging();
  }
  if (FSelectionMove == 0) {
    if (FSelectionOptions & SelectionOption(rvsoCanScroll)) AutoScrollDrag();
    // The selection moves by the clamped pointer's travel since the last step, in picture pixels.
    if (TRVLayer* l = GetCurrentLayer())
      MoveSelection(l->ConvXScr2Bmp(xc) - l->ConvXScr2Bmp(FMoveX),
                    l->ConvYScr2Bmp(yc) - l->ConvYScr2Bmp(FMoveY),
                    (FSelectionOptions & SelectionOption(rvsoCutBorders)) != 0);
    return DoSelectionChanging();
  }
  if (FRectSelecting) return DragRectSelection(xc, yc, Shift);
  if (FPolySelecting) {
    AutoScrollDrag();
    PaintControl();
    DrawPolyRubberLine();
    if (TRVLayer* l = GetCurrentLayer())
      AddPolygonPoint(FSelectionPolygon, l->ConvXScr2Bmp(xc), l->ConvYScr2Bmp(yc));
    AnimateSelections(this, true);
    return DoSelectionChanging();
  }
  if (FCircleSelecting) return DragEllipseSelection(xc, yc, Shift);
  // Layer drags come last, so any selection drag started at the press takes precedence.
  if (FMovingLayer >= 0 || FRotationCenterLayer >= 0 || FRotatingLayer >= 0 || FLayerGrip != 0)
    return LayerStep(Shift, X, Y);
  return true;
}

void TRastovaView::MouseHover(TShiftState Shift, int32_t X, int32_t Y) {
  TRVLayer* l = GetCurrentLayer();
  // Selection items test a grip first, then the inside of the selection, then the Shift variant of
  // the cursor.
  if (HoverSelecting(FMouseInteract)) {
    const int32_t g = HitSelectionGripIfAllowed(X, Y, Shift);
    DoMouseInResizingGrip(static_cast<TRVGrip>(g));
    if (g != 0) {
    SetInteractionCursor(GripCursor(g));
    return;
  }
    if (HitSelectionInside(X, Y, Shift) == 0) {
    SetInteractionCursor(kCurMove);
    return;
  }
    if (Shift.Contains(platform::ssShift) && FMultiSelectionAllowed && (FCursor == 1785 || FCursor == 1793))
      {
    SetInteractionCursor(FCursor == 1785 ? 1791 : 1794);
    return;
  }
    RestoreUserCursor();
    return;
  }
  // Outside the current layer the cursor shows the quadrant around the rotation centre; on the
  // centre's row or column it is left unchanged.
  if (InInteract(FMouseInteract, miRotateLayers) && l) {
    if (IsPointInLayer(X, Y, FLayersCurrent)) {
    RestoreUserCursor();
    return;
  }
    const int32_t cx = l->ConvXBmp2Scr(common::TruncInt(l->RotateCenterX * l->Bitmap->GetWidth()));
    const int32_t cy = l->ConvYBmp2Scr(common::TruncInt(l->RotateCenterY * l->Bitmap->GetHeight()));
    if (X < cx && Y < cy) {
    SetInteractionCursor(1814);
    return;
  }
    if (X < cx && Y > cy) {
    SetInteractionCursor(1811);
    return;
  }
    if (X > cx && Y < cy) {
    SetInteractionCursor(1812);
    return;
  }
    if (X > cx && Y > cy) {
    SetInteractionCursor(1813);
    return;
  }
    return;
  }
  if (InInteract(FMouseInteract, miResizeLayers) || InInteract(FMouseInteract, miMoveLayers)) {
    const TRVGrip g =
        InInteract(FMouseInteract, miResizeLayers) && l && !l->Locked ? HitLayerGrip(X, Y) : TRVGrip::rvNone;
    if (g == TRVGrip::rvNone) {
      const int32_t at = FindLayerAt(X, Y, true);
      if (at >= 0 && !GetLayer(at)->Locked && InInteract(FMouseInteract, miMoveLayers))
        {
    SetInteractionCursor(kCurMove);
    return;
  }
      RestoreUserCursor();
      return;
    }
    if (g != TRVGrip::rvRotationCenter) {
    SetInteractionCursor(GripCursor(static_cast<int32_t>(g)));
    return;
  }
  }
}

void TRastovaView::MouseUp(platform::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TRVView::MouseUp(Button, Shift, X, Y);
  FButtonHeld = false;
  if (Button == platform::mbLeft) FLeftButtonHeld = false;
  FHintText.clear();
  TRVLayer* l = GetCurrentLayer();
  const int32_t xc = l ? IntClamp(X, l->ScreenRect.Left, l->ScreenRect.Right + 1) : X;
  const int32_t yc = l ? IntClamp(Y, l->ScreenRect.Top, l->ScreenRect.Bottom + 1) : Y;
  const TRVSelectionBase savedBase = FSelectionBase;
  FSelectionBase = rvsbClientArea;
  bool changed = false;
  const bool left = Button == platform::mbLeft;
  // A zoom click needs the release exactly at the stored press point and a non-empty view.
  if (InInteract(FMouseInteract, miZoom) && X == FDownX && Y == FDownY && !IsEmpty()) {
    ZoomClick(Button, X, Y);
  } else if (left && InInteract(FMouseInteract, miScroll) && HasScrollableArea()) {
    // The release applies the same press-relative scroll as the drag steps.
    SetViewXY(FMouseDownViewX - common::TruncInt((X - FRawDownX) * (long double)FMouseScrollRate),
              FMouseDownViewY - common::TruncInt((Y - FRawDownY) * (long double)FMouseScrollRate));
    RestoreUserCursor();
  } else if (left) {
    // Moved compares the clamped release with the clamped press point.
    MouseUpSelecting(Shift, X, Y, xc != FDownX || yc != FDownY, changed);
  }
  if (left) {
    if (FMovingRectSelection) {
      // A moved rectangle selection is rebuilt into the mask from its polygon.
      FSelectionMask->Clear();
      ApplySelectionPolygon();
      FMovingRectSelection = false;
    }
    // When changes are refused the rest is skipped, including the zoom filter and selection base
    // restore.
    if (!LayerEnd(X, Y, xc, yc)) return;
    FSelectionMove = -1;
    FSelectionGrip = 0;
    FRectSelecting = FCircleSelecting = FLassoSelecting = false;
    if (changed) DoSelectionChange();
  }
  if (Button == platform::mbRight &&
      (FSelectionOptions & SelectionOption(rvsoRightButtonTerminatePolySelect))) {
    EndPolySelection(Shift, false);
  }
  FZoomFilter = FSavedZoomFilter;
  FSelectionBase = savedBase;
}

void TRastovaView::ZoomClick(platform::TMouseButton Button, int32_t X, int32_t Y) {
  double zoom = FZoomX;
  bool fire = false;
  if (Button == platform::mbLeft) {
    if (InInteract(FMouseInteract, miScroll)) RestoreUserCursor();
    // Below 100 the next preset up is taken (33 gives 50); from 100 on each click adds 100 (150
    // gives 250).
    if (FZoomX < 100) {
      for (double z : {2.0, 5.0, 10.0, 25.0, 33.0, 50.0, 75.0, 100.0})
        if (z > FZoomX) {
          zoom = z;
          break;
        }
    } else {
      zoom = FZoomX + 100;
    }
    DoZoomIn(zoom);
    fire = true;
  } else if (Button == platform::mbRight) {
    // Below 200 the largest preset below is taken (150 gives 100, 40 gives 33, 2 or less gives 2);
    // from 200 on each click subtracts 100.
    if (FZoomX < 200) {
      // The largest preset below the current zoom (2 when none is).
      zoom = 2;
      for (double z : {100.0, 75.0, 50.0, 33.0, 25.0, 10.0, 5.0, 2.0})
        if (z < FZoomX) {
          zoom = z;
          break;
        }
    } else {
      zoom = FZoomX - 100;
    }
    DoZoomOut(zoom);
    fire = true;
  }
  // ZoomAt runs only when the new zoom differs from the zoom of either axis.
  if (fire && (zoom != FZoomX || zoom != FZoomY)) {
    ZoomAt(X, Y, false, zoom);
  }
  FPolySelecting = false;
}

void TRastovaView::MouseUpSelecting(TShiftState Shift, int32_t X, int32_t Y, bool Moved, bool& Changed) {
  const bool multi = Shift.Contains(platform::ssShift) && FMultiSelectionAllowed;
  auto endRectangle = [&] {
    if (!multi) FSelectionMask->Clear();
    ApplySelectionPolygon();
  };
  // The view updated after the drag: true while it lives.
  const auto updated = [&] {
    FUpdateReason = 3;
    Update();
  };
  if (InInteract(FMouseInteract, miSelectZoom)) {
    // After zooming to the drawn box the saved selection comes back.
    ZoomSelection(FZoomSelectionKeepAspect, true);
    FRectSelecting = false;
    RestoreSelection(true, 1);
    return;
  }
  if (InInteract(FMouseInteract, miSelect)) {
    // A drag, grip resize or move applies the rectangle; a navigator only repaints.
    if (Moved || FSelectionGrip != 0 || FSelectionMove == 0) {
      if (FRectSelecting || FSelectionGrip != 0) endRectangle();
      FRectSelecting = false;
      FSelectionGrip = 0;
      FSelectionMove = -1;
      Changed = true;
      if (FIsNavigator) {
        Invalidate();
        return;
      }
      updated();
      return;
    }
    // Here the press neither moved nor hit a grip or the inside.
    if (FSelected && FSelectionAspectRatio != 0) {
      // A click removes the selection; a fixed-size one was made by this very click.
      Changed = true;
      DeSelect();
      return;
    }
    if (FRectSelecting) {
      endRectangle();
      FRectSelecting = false;
      Changed = true;
      updated();
      return;
    }
    return;
  }
  if (InInteract(FMouseInteract, miSelectCircle)) {
    // A click outside the selection without travel removes it when the ratio is not a fixed size.
    if (!Moved && FSelectionMove != 0 && FSelectionAspectRatio != 0) {
      DeSelect();
      return;
    }
    if (FCircleSelecting) endRectangle();
    FCircleSelecting = false;
    FSelectionMove = -1;
    Changed = true;
    updated();
    return;
  }
  if (InInteract(FMouseInteract, miSelectLasso)) {
    // A lasso click without travel outside the selection removes it.
    if (!Moved && FSelectionMove != 0) {
      DeSelect();
      return;
    }
    if (FLassoSelecting) endRectangle();
    FLassoSelecting = FPolySelecting = false;
    FSelectionMove = -1;
    Changed = true;
    updated();
    return;
  }
  if (InInteract(FMouseInteract, miSelectPolygon)) {
    // A polygon release ends only a move; the outline stays open until the polygon is ended.
    if (FSelectionMove == 0) {
      FSelectionMove = -1;
      Changed = true;
    }
    updated();
    return;
  }
  if (InInteract(FMouseInteract, miSelectMagicWand)) {
    if (FSelectionMove != 0) {
      // This cursor stays for the length of the fill, and the user cursor comes back after it.
      SetInteractionCursor(-11);
      SelectMagicWand(X, Y, multi ? 1 : 0);
      RestoreUserCursor();
    }
    FSelectionMove = -1;
    Changed = true;
    updated();
    return;
  }
}

void TRastovaView::mouseDoubleClickEvent(QMouseEvent* event) {
  TRVView::mouseDoubleClickEvent(event);
  // A click on the frame is not the view's.
  if (event->button() != Qt::LeftButton || !event->isAccepted()) return;
  const TShiftState shift = platform::ShiftStateOf(event->modifiers(), event->buttons());
  // Ending the polygon runs inside a guarded call.
  platform::GuardedCall([&] { EndPolySelectionOnDblClick(shift); });
}

void TRastovaView::KeyDown(uint16_t& Key, TShiftState Shift) {
  TRVView::KeyDown(Key, Shift);
  if (Shift.Contains(platform::ssShift) && FMultiSelectionAllowed) {
    // With Shift and multi-selection, either of two cursors is swapped for its Shift variant,
    // matching MouseHover.
    const platform::TCursor shifted = FCursor == 1785 ? 1791 : FCursor == 1793 ? 1794 : 0;
    if (shifted != 0) SetInteractionCursor(shifted);
  }
  DoVirtualKey(Key, 0, true);
}

void TRastovaView::KeyUp(uint16_t& Key, TShiftState Shift) {
  TRVView::KeyUp(Key, Shift);
  // Releasing a key with Shift no longer held puts the user cursor back.
  if (!Shift.Contains(platform::ssShift) && FMultiSelectionAllowed) RestoreUserCursor();
  DoVirtualKey(Key, 0, false);
}

}  // namespace rv
