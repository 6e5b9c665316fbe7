// The navigator: a second view that shows the same image fitted to its size with the main
// view's visible area as a fixed-size rectangle selection, kept in step both ways.
#include <optional>

#include "common/Round.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

bool TRastovaView::SetNavigator(TRastovaView* Navigator, uint8_t Options) {
  if (ChangesRefused()) return false;
  // A navigator shows its main view's image in place of its own, which it frees: a view whose
  // image would come back to it through the navigators (itself, or a view it serves as
  // navigator, however far down) is refused, and nothing changes. So is a change inside an
  // operation of this view, of its navigator or of the new one.
  if (ChangesRefused() || (Navigator && Navigator->ChangesRefused())) return false;
  for (TRastovaView* v = Navigator; v; v = v->FNavigator)
    if (v == this) return false;
  DetachNavigator();
  FNavigator = Navigator;
  if (!Navigator) return true;
  TRastovaView& n = *Navigator;
  if (n.FNavigatorOf && n.FNavigatorOf != this) n.FNavigatorOf->DetachNavigator();
  n.FIsNavigator = true;
  n.FNavigatorOf = this;
  n.WriteEnableAlphaChannel(FEnableAlphaChannel);
  n.FAutoFit = true;
  n.WriteMouseInteract(MouseInteractOf({miSelect}));
  n.FSelectionBase = rvsbBitmap;
  n.WriteSelectionOptions(SelectionOption(rvsoMoveable) | SelectionOption(rvsoCanScroll));
  n.ShowExternalBitmap(FRVBitmap);
  n.FOnSelectionChanging = [this](TRastovaView* Sender) { FollowNavigator(Sender); };
  n.FNavigatorOptions = Options;
  if (Options & 1)
    n.FOnViewMouseWheel = [this](TRastovaView* Sender, platform::TShiftState Shift, int32_t WheelDelta,
                                 platform::TPoint MousePos, bool& Handled) {
      ZoomFromNavigator(Sender, Shift, WheelDelta, MousePos, Handled);
    };
  // The pointer forgets a navigator that is freed.
  SyncNavigator();
  return true;
}

void TRastovaView::DetachNavigator() {
  if (ChangesRefused()) return;
  if (!FNavigator) return;
  TRastovaView& n = *FNavigator;
  FNavigator = nullptr;
  n.FOnSelectionChanging = nullptr;
  n.FOnViewMouseWheel = nullptr;
  n.ShowExternalBitmap(nullptr);
  n.FIsNavigator = false;
  n.FNavigatorOf = nullptr;
}

void TRastovaView::ShowImageInNavigator() {
  if (!FNavigator || !FRVBitmap) return;
  // Nothing to do when it shows this image already.
  TRastovaView& n = *FNavigator;
  const TRVLayer* shown = n.GetCurrentLayer();
  if (shown && shown->Bitmap == FRVBitmap && n.FRVBitmap == FRVBitmap && n.FBitmap == FBitmap) return;
  n.ShowExternalBitmap(FRVBitmap);
}

void TRastovaView::SyncNavigator() {
  if (FNavigatorSyncing || FPaintLock > 0 || !FNavigator) return;
  FNavigatorSyncing = true;
  try {
    PaintControl();
    const int32_t x1 = XScr2Bmp(FOffsetX), y1 = YScr2Bmp(FOffsetY);
    const int32_t x2 = XScr2Bmp(ShownEndX()), y2 = YScr2Bmp(ShownEndY());
    TRastovaView& n = *FNavigator;
    n.FSelectionAbsWidth = x2 - x1;
    n.FSelectionAbsHeight = y2 - y1;
    // The navigator's rectangle follows the area this view shows, inside a handler's operation
    // of either view too (a handler scrolls the view): the views' own step.
    const TOwnStep own(*this), ownNavigator(n);
    n.WriteSelectionAspectRatio(0);
    n.SelectRectangle(x1, y1, x2, y2, 0);
  } catch (...) {
    FNavigatorSyncing = false;
    throw;
  }
  FNavigatorSyncing = false;
}

void TRastovaView::NavigatorSelectionChanged(TRastovaView* Sender) {
  if (ChangesRefused()) return;
  FollowNavigator(Sender);
}

void TRastovaView::FollowNavigator(TRastovaView* Sender) {
  if (FNavigatorSyncing || !Sender) return;
  // The navigator's handlers run inside an operation of the navigator (its drag, its wheel), and
  // a view refuses to scroll or zoom inside an operation of its navigator. Following the
  // navigator is the views' own step, not a handler's change: the navigator's operations open
  // now do not count for it (the handlers the scroll fires still run inside operations of their
  // own, and what they ask is refused).
  std::optional<TOwnStep> own;
  if (Sender == FNavigator) own.emplace(*Sender);
  FNavigatorSyncing = true;
  try {
    SetViewXY(common::RoundInt(Sender->SelX1() * (long double)FZoomX / 100),
              common::RoundInt(Sender->SelY1() * (long double)FZoomY / 100));
  } catch (...) {
    FNavigatorSyncing = false;
    throw;
  }
  FNavigatorSyncing = false;
  // The rectangle shows the visible area again: where it was put the view may not scroll to (near
  // the picture's edge), and a rectangle made from the pointer in the navigator's coarse pixels is
  // not the visible area's size.
  if (Sender == FNavigator) SyncNavigator();
}

void TRastovaView::NavigatorMouseWheel(TRastovaView* Sender, platform::TShiftState Shift, int32_t WheelDelta,
                                       platform::TPoint MousePos, bool& Handled) {
  if (ChangesRefused()) return;
  ZoomFromNavigator(Sender, Shift, WheelDelta, MousePos, Handled);
}

void TRastovaView::ZoomFromNavigator(TRastovaView* Sender, platform::TShiftState, int32_t WheelDelta,
                                     platform::TPoint MousePos, bool& Handled) {
  if (!Sender) return;
  // As FollowNavigator: the zoom is the views' own step.
  std::optional<TOwnStep> own;
  if (Sender == FNavigator) own.emplace(*Sender);
  const TRVMouseWheelParams& p = *Sender->FMouseWheelParams;
  int32_t dir = WheelDelta <= 0 ? 1 : -1;
  if (p.InverseDirection) dir = -dir;
  double zoom = FZoomX;
  if (p.Variation == 0) zoom = FZoomX + dir * p.Value;
  else if (p.Variation == 1) zoom = FZoomX + dir * std::max(common::RoundInt(FZoomX * (long double)p.Value / 100), 1);
  Handled = true;
  if (zoom > FZoomX) DoZoomIn(zoom);
  if (zoom < FZoomX) DoZoomOut(zoom);
  if (p.ZoomAtMouse)
    ZoomAt(MousePos.X, MousePos.Y, false, zoom);
  else
    SetZoom(zoom);
}

}  // namespace rv
