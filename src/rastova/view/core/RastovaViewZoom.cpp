// The image view's zoom, origin, centring, automatic zoom, coordinate conversion, scroll bars
// and wheel. "Round" is to the nearest with halves to even, "Trunc" toward zero; both saturate.
#include <cmath>

#include "common/Round.h"
#include "rastova/view/RVWindowHelpers.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/transitions/RVTransitionEffects.h"

namespace rv {

using common::RoundInt;
using common::TruncInt;

namespace {

// Trunc of a size times a factor, kept in 32 bits.
int32_t ScaledSize(int64_t size, double factor) {
  // The product is taken in long double, truncated toward zero and then saturated to 32 bits. For
  // example, size 1001 at factor 0.5 gives 500.5, which becomes 500.
  return common::SaturateInt32(common::Trunc(static_cast<long double>(size) * factor));
}

}  // namespace

// With no parent window, both view sizes are a fixed 50, so the zoom and scroll arithmetic still
// has a non-zero size to work with.
int32_t TRastovaView::GetViewWidth() { return HasParentWindow() ? ClientWidth() : 50; }

int32_t TRastovaView::GetViewHeight() { return HasParentWindow() ? ClientHeight() : 50; }

// Zoom values are percentages, so the factors are percent/100 and its reciprocal: zoom 250 gives
// 2.5 and 0.4. Call this after every write to FZoomX or FZoomY, because the conversions, the
// scroll maximum and the source rectangle all read these factors. A zoom of 0 would make the
// inverse infinite, which is why callers check it first.
void TRastovaView::RecomputeZoomFactors() {
  FZoomFactorX = FZoomX / 100;
  FInvZoomX = 100 / FZoomX;
  FZoomFactorY = FZoomY / 100;
  FInvZoomY = 100 / FZoomY;
}

// Rejects NaN, infinities, zero and negative values, and any zoom whose zoomed width would pass
// kMaxZoomedSize. For example, width 4000 at zoom 250 needs 10000 to be within that limit.
bool TRastovaView::ZoomAcceptableX(double Zoom) {
  return std::isfinite(Zoom) && Zoom > 0 &&
         static_cast<long double>(FBitmapWidth) * Zoom / 100 <= static_cast<long double>(kMaxZoomedSize);
}

bool TRastovaView::ZoomAcceptableY(double Zoom) {
  return std::isfinite(Zoom) && Zoom > 0 &&
         static_cast<long double>(FBitmapHeight) * Zoom / 100 <= static_cast<long double>(kMaxZoomedSize);
}

// Gets the largest origin on each axis. With unequal zooms, each axis is checked on its own. With
// equal zooms, both axes grow together when either one exceeds the view by more than the 10-pixel
// slack and scroll bars are enabled. The growth recomputes the size from one extra bitmap pixel,
// which adds one zoomed pixel of range.
void TRastovaView::GetMaxViewXY(int32_t& MaxX, int32_t& MaxY) {
  int32_t w = ScaledSize(FBitmapWidth, FZoomFactorX);
  int32_t h = ScaledSize(FBitmapHeight, FZoomFactorY);
  const int32_t vw = GetViewWidth(), vh = GetViewHeight();
  const bool equal = FZoomX == FZoomY;
  if (!equal) {
    if (w > int64_t(vw) + 10) w = ScaledSize(int64_t(FBitmapWidth) + 1, FZoomFactorX);
    if (h > int64_t(vh) + 10) h = ScaledSize(int64_t(FBitmapHeight) + 1, FZoomFactorY);
  } else if ((w > int64_t(vw) + 10 || h > int64_t(vh) + 10) && FScrollBars != ssNone) {
    w = ScaledSize(int64_t(FBitmapWidth) + 1, FZoomFactorX);
    h = ScaledSize(int64_t(FBitmapHeight) + 1, FZoomFactorY);
  }
  MaxX = 0;
  MaxY = 0;
  // A zoomed size below one pixel leaves both maximums at 0.
  if (w < 1 || h < 1) return;
  MaxX = w - vw;
  MaxY = h - vh;
  // A negative maximum is dropped to 0. So is a maximum whose screen position converts back to
  // bitmap column or row 0, because it scrolls by less than one bitmap pixel.
  if (MaxX < 0 || XScr2Bmp(MaxX) == 0) MaxX = 0;
  if (MaxY < 0 || YScr2Bmp(MaxY) == 0) MaxY = 0;
  // These checks compare against width() and height(), the control's own size, not the view size.
  // An image no larger than the control gets no scroll range even when the client area is smaller.
  // With equal zooms, both axes must fit before both are cleared.
  if (!equal) {
    if (w <= width()) MaxX = 0;
    if (h <= height()) MaxY = 0;
  } else if (w <= width() && h <= height()) {
    MaxX = 0;
    MaxY = 0;
  }
}

bool TRastovaView::HasScrollableArea() {
  int32_t mx = 0, my = 0;
  GetMaxViewXY(mx, my);
  // True when either axis has something to scroll.
  return mx > 0 || my > 0;
}

// Keeps the bitmap point at the view centre in place. The centre is taken with the old inverse
// factor before the zoom fields change, and the maximum is taken only after RecomputeZoomFactors,
// because it depends on the new zoom. Example: half-width 200, FViewX 300, offset 0, old zoom 200:
// cx = round(500 × 0.5) = 250. At new zoom 400: newX = trunc(250 × 4 − 200) = 800, which is then
// clamped to 0..max.
void TRastovaView::ApplyZoom(double Zoom) {
  if (ChangesRefused()) return;
  FSmoothScrollTimer.reset();
  const int32_t halfW = GetViewWidth() / 2, halfH = GetViewHeight() / 2;
  const int64_t cx = common::Round(static_cast<long double>(halfW + int64_t(FViewX) - FOffsetX) * FInvZoomX);
  const int64_t cy = common::Round(static_cast<long double>(halfH + int64_t(FViewY) - FOffsetY) * FInvZoomY);
  const int64_t newX = common::Trunc(static_cast<long double>(cx) * (Zoom / 100) - halfW);
  const int64_t newY = common::Trunc(static_cast<long double>(cy) * (Zoom / 100) - halfH);
  FZoomX = FZoomY = Zoom;
  RecomputeZoomFactors();
  int32_t maxX = 0, maxY = 0;
  GetMaxViewXY(maxX, maxY);
  // Values above the maximum become the maximum, and negative values become 0. The maximum is
  // tested first, so when the maximum is 0 every positive value ends at 0.
  FViewX = newX > maxX ? maxX : static_cast<int32_t>(std::max<int64_t>(newX, 0));
  FViewY = newY > maxY ? maxY : static_cast<int32_t>(std::max<int64_t>(newY, 0));
}

// Same centre-preserving step as ApplyZoom, but for one axis. The other axis keeps its zoom and
// origin. The view field is a reference, so the clamp at the end writes FViewX or FViewY directly.
// There is no ChangesRefused check here; the ApplyZoomX and ApplyZoomY wrappers do it.
void TRastovaView::ApplyZoomAxis(bool Vertical, double Zoom) {
  FSmoothScrollTimer.reset();
  const int32_t half = (Vertical ? GetViewHeight() : GetViewWidth()) / 2;
  int32_t& view = Vertical ? FViewY : FViewX;
  const int64_t centre =
      common::Round(static_cast<long double>(half + int64_t(view) - (Vertical ? FOffsetY : FOffsetX)) *
                    (Vertical ? FInvZoomY : FInvZoomX));
  const int64_t origin = common::Trunc(static_cast<long double>(centre) * (Zoom / 100) - half);
  (Vertical ? FZoomY : FZoomX) = Zoom;
  RecomputeZoomFactors();
  int32_t maxX = 0, maxY = 0;
  GetMaxViewXY(maxX, maxY);
  const int32_t max = Vertical ? maxY : maxX;
  view = origin > max ? max : static_cast<int32_t>(std::max<int64_t>(origin, 0));
}

void TRastovaView::ApplyZoomX(double Zoom) {
  if (ChangesRefused()) return;
  ApplyZoomAxis(false, Zoom);
}

void TRastovaView::ApplyZoomY(double Zoom) {
  if (ChangesRefused()) return;
  ApplyZoomAxis(true, Zoom);
}

// Callers pass whether the old zoom differs from 100, because this runs before the new zoom is
// applied. The zoom-filter countdown is armed only when the delay is on and a filter is set; the
// scroll countdown is always re-armed. Example: going from 100 to 200 does not arm the zoom
// countdown.
void TRastovaView::ArmCountdowns(bool zoomDiffers) {
  if (FDelayZoomFilter && FZoomFilter != rfNone && zoomDiffers) FDelayZoomCountdown = FDelayZoomTicks;
  FDelayScrollCountdown = FDelayScrollTicks;
}

// After a zoom change: two updates (the first may show or hide a scroll bar, which changes the
// view's size), then the source rectangle and the lookup tables.
void TRastovaView::RecomputeAfterZoom() {
  FUpdateReason = 2;
  Update();
  FUpdateReason = 2;
  Update();
  UpdateSourceRect();
  PrepareZoomTables();
}

// The changing event fires before validation, so listeners also see zooms that are then rejected.
// A zoom that fails either axis's limit, or that equals both current zooms, stops here without a
// change event. Painting is held through the apply and the two updates, and the control then
// paints once.
void TRastovaView::SetZoom(double Zoom) {
  if (ChangesRefused()) return;
  FSmoothScrollTimer.reset();
  DoViewChanging(2, Zoom);
  if (!ZoomAcceptableX(Zoom) || !ZoomAcceptableY(Zoom)) return;
  if (Zoom == FZoomX && Zoom == FZoomY) return;
  ArmCountdowns(FZoomX != 100 || FZoomY != 100);
  LockPaint();
  // The navigator paints once the zoom is settled.
  const QPointer<TRastovaView> navigator = FNavigator;
  if (navigator) navigator->LockPaint();
  ApplyZoom(Zoom);
  RecomputeAfterZoom();
  if (navigator) navigator->UnlockPaintNoRefresh();
  UnlockPaintNoRefresh();
  PaintControl();
  // Change code 1 marks a zoom change; SetViewXY reports origin moves with 0.
  DoViewChange(1);
}

// Works like SetZoom for a single axis. The check uses only that axis's limit and its current
// zoom. The apply step goes through ApplyZoomX or ApplyZoomY, which test ChangesRefused again.
void TRastovaView::SetZoomAxis(bool Vertical, double Zoom) {
  FSmoothScrollTimer.reset();
  DoViewChanging(2, Zoom);
  const double current = Vertical ? FZoomY : FZoomX;
  if (!(Vertical ? ZoomAcceptableY(Zoom) : ZoomAcceptableX(Zoom)) || Zoom == current) return;
  ArmCountdowns(current != 100);
  LockPaint();
  if (Vertical)
    ApplyZoomY(Zoom);
  else
    ApplyZoomX(Zoom);
  RecomputeAfterZoom();
  UnlockPaintNoRefresh();
  PaintControl();
  DoViewChange(1);
}

void TRastovaView::SetZoomX(double Zoom) {
  if (ChangesRefused()) return;
  SetZoomAxis(false, Zoom);
}

void TRastovaView::SetZoomY(double Zoom) {
  if (ChangesRefused()) return;
  SetZoomAxis(true, Zoom);
}

// The bitmap point under (X, Y) is read before the zoom changes. With Center set, that point moves
// to the view centre. Otherwise it stays under the cursor, plus one zoomed pixel. Example: bx 100,
// new zoom 200 (zf 2), X 50: newX = trunc(200 − 50 + 2) = 152. If SetZoom rejects the zoom, zf is
// still the old factor and only the origin moves.
void TRastovaView::ZoomAt(int32_t X, int32_t Y, bool Center, double Zoom) {
  if (ChangesRefused()) return;
  // The navigator paints once the zoom is settled.
  const QPointer<TRastovaView> navigator = FNavigator;
  if (navigator) navigator->LockPaint();
  const auto unlockNavigator = [&] {
    if (!navigator) return;
    navigator->UnlockPaintNoRefresh();
    navigator->Invalidate();
  };
  // This outer lock holds painting across both SetZoom and SetViewXY, which lock and unlock on
  // their own inside it.
  LockPaint();
  const int32_t bx = XScr2Bmp(X), by = YScr2Bmp(Y);
  SetZoom(Zoom);
  const double zf = FZoomX / 100;
  const int32_t halfW = GetViewWidth() / 2, halfH = GetViewHeight() / 2;
  int32_t newX, newY;
  if (Center) {
    newX = TruncInt(static_cast<long double>(bx) * zf - halfW);
    newY = TruncInt(static_cast<long double>(by) * zf - halfH);
  } else {
    newX = TruncInt(static_cast<long double>(bx) * zf - X + zf);
    newY = TruncInt(static_cast<long double>(by) * zf - Y + zf);
  }
  SetViewXY(newX, newY);
  UnlockPaint();
  UpdateSourceRect();
  PrepareZoomTables();
  // The zoom and the scroll each asked the navigator to follow while painting was held: it follows
  // the area shown now.
  SyncNavigator();
  unlockNavigator();
}

// The fitting zoom is the smaller of the two per-axis percentages. Example: a control of 800×600
// and a 200×100 selection give 400 and 600, so z is 400. Bounds are inclusive (x2 − x1 + 1), and
// selections narrower or shorter than 2 pixels are ignored.
void TRastovaView::ZoomSelection(bool KeepAspect, bool FireZoomIn) {
  if (ChangesRefused()) return;
  if (!FSelected) return;
  // The selection's bounds: the rectangle being dragged while a zoom rectangle ends, else the
  // mask's.
  const int32_t x1 = SelX1(), y1 = SelY1(), x2 = SelX2(), y2 = SelY2();
  if (x1 < 0 || y1 < 0) return;
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (w < 2 || h < 2) return;
  // The selection goes, its outline and grips with it.
  DeSelect();
  double z = std::min(height() / (h / 100.0), width() / (w / 100.0));
  if (FireZoomIn) DoZoomIn(z);
  if (KeepAspect) {
    SetZoom(z);
  } else {
    SetZoomX(width() / (w / 100.0));
    SetZoomY(height() / (h / 100.0));
  }
  // Centres the selection: its zoomed start minus half the spare view. Example: x1 50, zoom factor
  // 4, w 200 (800 zoomed), view 800: 200 − (800 − 800)/2 = 200.
  const double zfx = FZoomX / 100, zfy = FZoomY / 100;
  SetViewXY(TruncInt(x1 * zfx) - (GetViewWidth() - TruncInt(w * zfx)) / 2,
            TruncInt(y1 * zfy) - (GetViewHeight() - TruncInt(h * zfy)) / 2);
}

// The cropped and shadow styles return fixed margins whatever the flags say. Otherwise each axis
// gives either the border thickness (0 with no border, the edge size when Ctl3D, else the border
// size) or half the gap between the control and the view.
void TRastovaView::GetBorderMargins(int32_t& MarginX, int32_t& MarginY, bool UseBorderX, bool UseBorderY) {
  switch (FBackgroundStyle) {
    case rvbsCropped:
      MarginX = EdgeWidth;
      MarginY = EdgeHeight;
      return;
    case rvbsCropShadow:
      MarginX = MarginY = 5;
      return;
    case rvbsSoftShadow:
      MarginX = MarginY = 9;
      return;
    default:
      break;
  }
  auto border = [this](bool x) {
    if (BorderStyle() == platform::bsNone) return 0;
    if (Ctl3D()) return x ? EdgeWidth : EdgeHeight;
    return x ? BorderWidth : BorderHeight;
  };
  MarginX = UseBorderX ? border(true) : (width() - GetViewWidth()) / 2;
  MarginY = UseBorderY ? border(false) : (height() - GetViewHeight()) / 2;
}

// The percentage that fits the bitmap inside the control minus a margin on each side. Example:
// bitmap width 1000, control 520, margin 10: (520 − 20) / 10 = 50. A zero bitmap size divides by
// zero, giving an infinity that ComputeAutoZoom rejects.
void TRastovaView::GetIdealZoomXY(double& ZoomX, double& ZoomY) {
  int32_t mx = 0, my = 0;
  GetBorderMargins(mx, my, true, true);
  ZoomX = (width() - 2.0 * mx) / (FBitmapWidth / 100.0);
  ZoomY = (height() - 2.0 * my) / (FBitmapHeight / 100.0);
}

double TRastovaView::GetIdealZoom() {
  double zx = 0, zy = 0;
  GetIdealZoomXY(zx, zy);
  return std::min(zx, zy);
}

// Any zero size gives 100. The axis with the larger bitmap-to-space ratio decides whether the
// image counts as larger. Example: bitmap 2000×1000 in 1000×800 has ratios 2 and 1.25, so the
// width decides and Shrink applies. The zoom itself comes from GetIdealZoom, which measures the
// control; the Avail sizes only choose between shrink and stretch.
double TRastovaView::ComputeAutoZoom(int32_t BitmapWidth, int32_t BitmapHeight, bool Shrink, bool Stretch,
                                     int32_t AvailHeight, int32_t AvailWidth) {
  if (BitmapWidth == 0 || BitmapHeight == 0 || AvailHeight == 0 || AvailWidth == 0) return 100;
  bool larger;
  if (double(BitmapWidth) / AvailWidth > double(BitmapHeight) / AvailHeight)
    larger = BitmapWidth > AvailWidth;
  else
    larger = BitmapHeight > AvailHeight;
  double z = 100;
  if (larger ? Shrink : Stretch) z = GetIdealZoom();
  return std::isfinite(z) ? z : 100;
}

// Writes the zoom fields directly, so the acceptability limits, ChangesRefused and the origin are
// not touched. The !(x >= 1) tests also turn NaN into 1. A bitmap of at most 1 pixel each way gets
// 100. Both countdowns end at 0.
void TRastovaView::AutoZoom() {
  DoViewChanging(2, FZoomX);
  int32_t mx = 0, my = 0;
  GetBorderMargins(mx, my, false, false);
  if (FBitmapWidth > 1 || FBitmapHeight > 1) {
    FZoomX = ComputeAutoZoom(FBitmapWidth, FBitmapHeight, FAutoShrink || FAutoFit, FAutoStretch || FAutoFit,
                             GetViewHeight() - 2 * my, GetViewWidth() - 2 * mx);
    FZoomY = FZoomX;
  } else {
    FZoomX = FZoomY = 100;
  }
  if (!(FZoomX >= 1)) FZoomX = 1;
  if (!(FZoomY >= 1)) FZoomY = 1;
  RecomputeZoomFactors();
  UpdateSourceRect();
  PrepareZoomTables();
  DoViewChange(1);
  FDelayZoomCountdown = 0;
  FDelayScrollCountdown = 0;
}

void TRastovaView::Fit() {
  if (ChangesRefused()) return;
  if (FBitmapWidth == 0 || FBitmapHeight == 0) return;
  // Both bars are hidden before the ideal zoom is computed and applied.
  HideScrollBar(false);
  HideScrollBar(true);
  SetZoom(GetIdealZoom());
}

// Always returns true, so the early returns in HandleMouseWheel that test it never fire.
bool TRastovaView::DoZoomIn(double& Zoom) {
  Fire(FOnZoomIn, true, Zoom);
  return true;
}

bool TRastovaView::DoZoomOut(double& Zoom) {
  Fire(FOnZoomOut, true, Zoom);
  return true;
}

void TRastovaView::DoViewChange(int32_t Change) {
  Fire(FOnViewChange, false, Change);
  // Navigator following is skipped while FNavigatorSyncing is set.
  if (FNavigator && !FNavigatorSyncing) {
    FNavigator->Invalidate();
    SyncNavigator();
  }
}

void TRastovaView::DoViewChanging(int32_t Change, double NewValue) {
  Fire(FOnViewChanging, false, Change, NewValue);
}

// ---------------------------------------------------------------- origin

void TRastovaView::SetViewXY(int32_t X, int32_t Y) {
  // Both changing events fire before any check. After clamping to 0..max, a request that moves
  // nothing returns without a change event or a repaint. Scroll-bar positions are in bar units.
  // Example: unit 0.5 and FViewX 300 give position 600.
  if (ChangesRefused()) return;
  DoViewChanging(0, X);
  DoViewChanging(1, Y);
  if (X == FViewX && Y == FViewY) return;
  int32_t maxX = 0, maxY = 0;
  GetMaxViewXY(maxX, maxY);
  const int32_t oldX = FViewX, oldY = FViewY;
  FViewX = X > maxX ? maxX : std::max(X, 0);
  FViewY = Y > maxY ? maxY : std::max(Y, 0);
  if (FViewX == oldX && FViewY == oldY) return;
  ArmCountdowns(FZoomX != 100 || FZoomY != 100);
  FBackBufferDirty = true;
  FRepaintAll = true;
  PaintControl();
  DoViewChange(0);
  if (FSelected) AnimateSelections(this, true);
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
    SetScrollBarPos(this, platform::SB_HORZ, TruncInt(FViewX / FHScrollUnit), true, FFlatScrollBars);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth)
    SetScrollBarPos(this, platform::SB_VERT, TruncInt(FViewY / FVScrollUnit), true, FFlatScrollBars);
}

// The single-axis form of SetViewXY: only that axis's event, clamp and scroll bar are used.
void TRastovaView::SetViewAxis(bool Vertical, int32_t V) {
  DoViewChanging(Vertical ? 1 : 0, V);
  int32_t& view = Vertical ? FViewY : FViewX;
  if (V == view) return;
  int32_t maxX = 0, maxY = 0;
  GetMaxViewXY(maxX, maxY);
  const int32_t max = Vertical ? maxY : maxX;
  const int32_t old = view;
  view = V > max ? max : std::max(V, 0);
  if (view == old) return;
  ArmCountdowns(FZoomX != 100 || FZoomY != 100);
  FBackBufferDirty = true;
  FRepaintAll = true;
  PaintControl();
  DoViewChange(0);
  if (FSelected) AnimateSelections(this, true);
  if (Vertical && (FScrollBars == ssVertical || FScrollBars == ssBoth))
    SetScrollBarPos(this, platform::SB_VERT, TruncInt(FViewY / FVScrollUnit), true, FFlatScrollBars);
  if (!Vertical && (FScrollBars == ssHorizontal || FScrollBars == ssBoth))
    SetScrollBarPos(this, platform::SB_HORZ, TruncInt(FViewX / FHScrollUnit), true, FFlatScrollBars);
}

void TRastovaView::SetViewX(int32_t X) {
  if (ChangesRefused()) return;
  SetViewAxis(false, X);
}

void TRastovaView::SetViewY(int32_t Y) {
  if (ChangesRefused()) return;
  SetViewAxis(true, Y);
}

// Kinds: 0 is an absolute Value, 1 is the maximum, 3 and 4 are a line down or up, 5 and 6 a page,
// and anything else, including 2, goes to 0. A line is the truncated zoom factor (at least 1)
// times LineStep, or one factor when LineStep is -1. Example: zoom 300 and LineStep 5 give 15. A
// page is PageStep factors, or the view size when PageStep is -1. Sums are taken in 64 bits and
// then saturated.
void TRastovaView::ScrollAxis(bool Vertical, int32_t Kind, int32_t Value) {
  const int32_t s = std::max(TruncInt(Vertical ? FZoomFactorY : FZoomFactorX), 1);
  const TRVScrollBarParams& p = Vertical ? *FVScrollParams : *FHScrollParams;
  const int64_t line = p.LineStep != -1 ? int64_t(s) * p.LineStep : s;
  const int64_t page =
      p.PageStep != -1 ? int64_t(s) * p.PageStep : (Vertical ? GetViewHeight() : GetViewWidth());
  const int64_t view = Vertical ? FViewY : FViewX;
  int32_t maxX = 0, maxY = 0;
  int64_t to = 0;
  switch (Kind) {
    case 0:
      to = Value;
      break;
    case 1:
      GetMaxViewXY(maxX, maxY);
      to = Vertical ? maxY : maxX;
      break;
    case 3:
      to = view + line;
      break;
    case 4:
      to = view - line;
      break;
    case 5:
      to = view + page;
      break;
    case 6:
      to = view - page;
      break;
    default:
      to = 0;
  }
  SetViewAxis(Vertical, common::SaturateInt32(to));
}

void TRastovaView::ScrollHorizontal(int32_t Kind, int32_t Value) {
  if (ChangesRefused()) return;
  ScrollAxis(false, Kind, Value);
}

void TRastovaView::ScrollVertical(int32_t Kind, int32_t Value) {
  if (ChangesRefused()) return;
  ScrollAxis(true, Kind, Value);
}

// ---------------------------------------------------------------- coordinates

int32_t TRastovaView::XScr2Bmp(int32_t X) {
  // Within a table's range, the precomputed entry is used. Otherwise the arithmetic form applies.
  // Example: offset 10, X 110, inverse 0.5, FSrcX 40: 100 × 0.5 + 40 = 90.
  const int64_t d = int64_t(X) - FOffsetX;
  if (d >= 0 && d < FScrTableXLen && FScrToBmpXView) return ScrToBmpEntry(false, FZoomRangeX.ScrView + d);
  return TruncInt(static_cast<long double>(d) * FInvZoomX + FSrcX);
}

int32_t TRastovaView::YScr2Bmp(int32_t Y) {
  const int64_t d = int64_t(Y) - FOffsetY;
  if (d >= 0 && d < FScrTableYLen && FScrToBmpYView) return ScrToBmpEntry(true, FZoomRangeY.ScrView + d);
  return TruncInt(static_cast<long double>(d) * FInvZoomY + FSrcY);
}

int32_t TRastovaView::XBmp2Scr(int32_t X) {
  // The table is used only inside its length and below index K + 2. The fallback rounds the
  // snapped origin to a bitmap column and scales from there. Example: origin 300 at zoom 200 gives
  // sx 150, and bitmap X 160 maps to 10 × 2 + offset = 20 + offset.
  const int64_t d = int64_t(X) - FSrcX;
  if (d >= 0 && d < FBmpTableXLen && FBmpToScrXView && FZoomRangeX.BmpView + d < FZoomRangeX.K + 2)
    return common::SaturateInt32(int64_t(BmpToScrEntry(false, FZoomRangeX.BmpView + d)) + FOffsetX);
  const int64_t sx = common::Round(static_cast<long double>(SnapViewX(FViewX)) * FInvZoomX);
  return RoundInt(static_cast<long double>(X - sx) * FZoomFactorX + FOffsetX);
}

int32_t TRastovaView::YBmp2Scr(int32_t Y) {
  const int64_t d = int64_t(Y) - FSrcY;
  if (d >= 0 && d < FBmpTableYLen && FBmpToScrYView && FZoomRangeY.BmpView + d < FZoomRangeY.K + 2)
    return common::SaturateInt32(int64_t(BmpToScrEntry(true, FZoomRangeY.BmpView + d)) + FOffsetY);
  const int64_t sy = common::Round(static_cast<long double>(SnapViewY(FViewY)) * FInvZoomY);
  return RoundInt(static_cast<long double>(Y - sy) * FZoomFactorY + FOffsetY);
}

void TRastovaView::UpdateExtents() {
  // Offsets are reset before centring, so turning FCenter off clears them. The extent is the
  // smaller of the zoomed and view sizes. Example: view 800, zoomed width 500, centred: offset
  // (800 − 500)/2 = 150.
  FZoomedWidth = common::SaturateInt32(common::Round(static_cast<long double>(FBitmapWidth) * FZoomFactorX));
  FZoomedHeight =
      common::SaturateInt32(common::Round(static_cast<long double>(FBitmapHeight) * FZoomFactorY));
  FOffsetX = FOffsetY = 0;
  const int32_t vw = GetViewWidth(), vh = GetViewHeight();
  FExtentX = std::min(FZoomedWidth, vw);
  FExtentY = std::min(FZoomedHeight, vh);
  if (FCenter && FExtentX < vw) FOffsetX = (vw - FExtentX) / 2;
  if (FCenter && FExtentY < vh) FOffsetY = (vh - FExtentY) / 2;
}

// Maps the snapped origin and extent back to bitmap pixels with ratio r = bitmap/zoomed. Above
// 100%, one more source column is added when the truncated destination falls short of the extent.
// Example: bitmap 1000 at 300% and extent 799: srcSize round(266.33) = 266, dst 798 < 799, so
// srcSize becomes 267 and dst 801. A zoomed size of 0 leaves the outputs as they were.
void TRastovaView::UpdateSourceRect() {
  // One axis: source start and width in bitmap pixels, destination width in view pixels.
  auto axis = [](int32_t snapped, int32_t bitmapSize, int32_t zoomedSize, int32_t extent, double zoom,
                 double factor, int32_t& src, int32_t& srcSize, int32_t& dstSize) {
    if (zoomedSize == 0) return;
    const long double r = static_cast<long double>(bitmapSize) / zoomedSize;
    src = RoundInt(snapped * r);
    srcSize = RoundInt(extent * r);
    if (int64_t(src) + srcSize > bitmapSize) --srcSize;
    if (zoom > 100) {
      dstSize = TruncInt(static_cast<long double>(srcSize) * factor);
      if (dstSize < extent && int64_t(src) + srcSize + 1 <= bitmapSize) {
        ++srcSize;
        dstSize = TruncInt(static_cast<long double>(srcSize) * factor);
      }
    } else {
      dstSize = extent;
    }
  };
  axis(SnapViewX(FViewX), FBitmapWidth, FZoomedWidth, FExtentX, FZoomX, FZoomFactorX, FSrcX, FSrcWidth,
       FDstWidth);
  axis(SnapViewY(FViewY), FBitmapHeight, FZoomedHeight, FExtentY, FZoomY, FZoomFactorY, FSrcY, FSrcHeight,
       FDstHeight);
}

// ---------------------------------------------------------------- scroll bars

void TRastovaView::HideScrollBar(bool Vertical) {
  // The visible flag guards the platform call, so hiding a bar that is already hidden does
  // nothing.
  bool& visible = Vertical ? FVScrollVisible : FHScrollVisible;
  if (!visible) return;
  visible = false;
  ShowScrollBarEx(this, Vertical ? platform::SB_VERT : platform::SB_HORZ, false, FFlatScrollBars);
}

void TRastovaView::HideHScrollBar() {
  if (ChangesRefused()) return;
  HideScrollBar(false);
}

void TRastovaView::HideVScrollBar() {
  if (ChangesRefused()) return;
  HideScrollBar(true);
}

// Bars the new style excludes are hidden at once. The update with reason 4 then shows the allowed
// ones as needed.
void TRastovaView::WriteScrollBars(TScrollStyle Value) {
  if (ChangesRefused()) return;
  FScrollBars = Value;
  if (Value != ssVertical && Value != ssBoth) HideScrollBar(true);
  if (Value != ssHorizontal && Value != ssBoth) HideScrollBar(false);
  FUpdateReason = 4;
  Update();
}

// The origin is first pulled back to the new maximum, with events. Bar units are (view +
// max)/65536. Example: view 800 and max 1200 give a unit of about 0.0305, so the page is 26214 and
// origin 600 sits at 19660.
void TRastovaView::UpdateScrollBars() {
  const int32_t oldW = GetViewWidth(), oldH = GetViewHeight();
  int32_t maxX = 0, maxY = 0;
  GetMaxViewXY(maxX, maxY);
  bool moved = false;
  if (FViewX > maxX) {
    DoViewChanging(0, maxX);
    FViewX = maxX;
    moved = true;
  }
  if (FViewY > maxY) {
    DoViewChanging(1, maxY);
    FViewY = maxY;
    moved = true;
  }
  if (moved) DoViewChange(0);
  try {
    // One bar: hidden when the image fits, else range 0..65535 in units of (view + max) / 65536.
    auto keepBar = [this](int32_t bar, int32_t max, int32_t viewSize, int32_t pos, bool& visible, double& unit) {
      visible = true;
      unit = (viewSize + double(max)) / 65536;
      SetScrollBarInfo(this, bar, 0, 65535, TruncInt(viewSize / unit), TruncInt(pos / unit), true, FFlatScrollBars);
      EnableScrollBarEx(this, bar, platform::ESB_ENABLE_BOTH, FFlatScrollBars);
      ShowScrollBarEx(this, bar, true, FFlatScrollBars);
    };
    if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) {
      if (maxX < 1)
        HideScrollBar(false);
      else
        keepBar(platform::SB_HORZ, maxX, GetViewWidth(), FViewX, FHScrollVisible, FHScrollUnit);
    }
    if (FScrollBars == ssVertical || FScrollBars == ssBoth) {
      if (maxY < 1)
        HideScrollBar(true);
      else
        keepBar(platform::SB_VERT, maxY, GetViewHeight(), FViewY, FVScrollVisible, FVScrollUnit);
    }
  } catch (...) {
    // A failing scroll-bar call leaves the bars as they are.
  }
  // Showing or hiding a bar changes the view size, so one more update runs. FNestedUpdate limits
  // this to one level and is cleared even when Update throws.
  if ((GetViewWidth() != oldW || GetViewHeight() != oldH) && !FNestedUpdate) {
    FNestedUpdate = true;
    try {
      Update();
    } catch (...) {
      FNestedUpdate = false;
      throw;
    }
    FNestedUpdate = false;
  }
}

// ---------------------------------------------------------------- wheel and messages

void TRastovaView::HandleMouseWheel(int32_t WheelDelta, int32_t X, int32_t Y, bool CtrlHeld) {
  // A wheel moved forward (delta of 1 or more) gives d = −1: scroll up or zoom out. Action 1
  // scrolls horizontally when Ctrl is held or when only the horizontal axis has range. Variation 0
  // steps Value zoomed pixels; variation 1 steps Value percent of the view, at least 1. Example:
  // view height 600 and Value 10 give 60. Any other variation does nothing.
  if (ChangesRefused()) return;
  const TRVMouseWheelParams& p = *FMouseWheelParams;
  if (p.Action == 0 || FAutoFit) return;
  int32_t d = WheelDelta < 1 ? 1 : -1;
  if (p.InverseDirection) d = -d;
  if (p.Action == 1) {
    int32_t maxX = 0, maxY = 0;
    GetMaxViewXY(maxX, maxY);
    const bool horizontal = CtrlHeld || (maxX > 0 && maxY == 0);
    const double factor = horizontal ? FZoomFactorX : FZoomFactorY;
    int64_t step;
    if (p.Variation == 0)
      step = int64_t(d) * p.Value * std::max(TruncInt(factor), 1);
    else if (p.Variation == 1)
      step = int64_t(d) *
             std::max(RoundInt((horizontal ? GetViewWidth() : GetViewHeight()) * double(p.Value) / 100), 1);
    else
      return;
    if (horizontal)
      SetViewX(common::SaturateInt32(FViewX + step));
    else
      SetViewY(common::SaturateInt32(FViewY + step));
  } else if (p.Action == 2) {
    double z = FZoomX;
    if (p.Variation == 0)
      z = FZoomX + double(d) * p.Value;
    else if (p.Variation == 1)
      z = FZoomX + double(d) * std::max(RoundInt(p.Value * FZoomX / 100), 1);
    else
      return;
    if (z > FZoomX) {
      if (!DoZoomIn(z)) return;
    } else if (z < FZoomX && !DoZoomOut(z)) {
      return;
    }
    if (p.ZoomAtMouse)
      ZoomAt(X, Y, false, z);
    else
      SetZoom(z);
  }
}

// When a listener takes the event, the remainder is left unchanged. Otherwise partial deltas add
// up until a whole notch is reached. Example: 40, 40 and 50 sum to 130, giving one notch of 120
// with 10 carried over; −130 gives −120 and leaves −10. The base handler's result is what gets
// returned.
bool TRastovaView::MouseWheel(platform::TShiftState shift, int wheelDelta, platform::TPoint mousePos) {
  const bool handled = TRVView::MouseWheel(shift, wheelDelta, mousePos);
  // A navigator's wheel may zoom its main view instead.
  bool taken = false;
  Fire(FOnViewMouseWheel, false, shift, wheelDelta, ScreenToClient(mousePos), taken);
  if (taken) return true;
  // High-resolution wheels and touchpads report parts of a notch: they act once a whole notch
  // (120) has been summed, in its direction.
  FWheelRemainder += wheelDelta;
  const platform::TPoint p = ScreenToClient(mousePos);
  while (FWheelRemainder >= 120 || FWheelRemainder <= -120) {
    const int32_t notch = FWheelRemainder > 0 ? 120 : -120;
    FWheelRemainder -= notch;
    HandleMouseWheel(notch, p.X, p.Y, shift.Contains(platform::ssCtrl));
  }
  return handled;
}

// Thumb codes carry a 16-bit bar position, which is multiplied back into pixels by the unit.
// Example: 19660 × 0.0305 gives about 600. SB_ENDSCROLL re-sends the current origin, which
// SetViewAxis ignores. Code 6 maps to kind 2, which ScrollAxis sends to 0. Tracking codes are
// ignored unless Tracking is set.
void TRastovaView::Scroll(int32_t bar, int32_t code, int32_t pos) {
  TRVView::Scroll(bar, code, pos);
  const bool vertical = bar == platform::SB_VERT;
  const TRVScrollBarParams& params = vertical ? *FVScrollParams : *FHScrollParams;
  const double unit = vertical ? FVScrollUnit : FHScrollUnit;
  // The scroll kinds of the codes SB_LINEUP .. SB_BOTTOM (the thumb's codes give kind 0).
  static constexpr int32_t kKinds[8] = {4, 3, 6, 5, 0, 0, 2, 1};
  int32_t kind = 0, value = 0;
  if (code == platform::SB_THUMBTRACK && !params.Tracking) return;
  if (code == platform::SB_THUMBPOSITION || code == platform::SB_THUMBTRACK)
    value = RoundInt((pos & 0xFFFF) * unit);
  else if (code == platform::SB_ENDSCROLL)
    value = vertical ? FViewY : FViewX;
  else if (code >= 0 && code < 8)
    kind = kKinds[code];
  else
    return;
  if (vertical)
    ScrollVertical(kind, value);
  else
    ScrollHorizontal(kind, value);
}

void TRastovaView::Resize() {
  // A resize comes from the window system or from inside an operation (a scroll bar shown): the
  // resize handler runs inside an operation either way.
  {
    // The scope ends before the FUpdating test, so only the base resize runs inside it.
    const TOperationScope scope(this);
    TRVView::Resize();
  }
  if (FUpdating) return;
  // A running transition is stopped before the view is rebuilt with reason 4.
  if (FTransition) FTransition->StopNow();
  FUpdateReason = 4;
  Update();
}

// Repaints the whole control after the base handler.
void TRastovaView::Enter() {
  TRVView::Enter();
  Invalidate();
}

void TRastovaView::Exit() {
  TRVView::Exit();
  Invalidate();
}

}  // namespace rv
