// The selection model of the image view: polygon records, rectangle and magic-wand selections,
// the mask built from them, moving, grips and the dashed borders.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/Round.h"
#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVUtils.h"
#include "rastova/core/draw/RVGeometry.h"
#include "rastova/core/draw/RVHitDistance.h"
#include "rastova/core/select/RVMagicWand.h"
#include "rastova/view/canvas/RVCanvas.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

namespace {

// Keeps the view's current selection as two linked pieces: a polygon record whose point list holds
// one or more outlines split by separator points, and a mask that the outlines are added into.
// Rectangle, point-by-point and magic-wand input build or extend the outlines in bitmap
// coordinates, and ApplySelectionPolygon then adds them to the mask with the selection intensity.
// Moving either translates the mask or clears it to be rebuilt from the moved polygon, and grip
// dragging rebuilds a four-point rectangle polygon. Borders are drawn as two-colour dashes
// straight into the window surface, walking only the visible part of each edge while keeping the
// dash phase as if the whole edge had been drawn. Most mutators return at once when
// ChangesRefused() is true.
constexpr int32_t kSep = TRVMask::kPolygonSeparator;

// A separator is the point with both coordinates equal to kSep; it marks where one outline ends
// and the next begins.
bool IsSeparator(const TRVPoint& p) { return p.x == kSep && p.y == kSep; }

// When lo exceeds hi the result is lo.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(v, hi)); }

int32_t RoundI(long double v) { return common::RoundInt(v); }

// V moved by D, saturated at the ends of the range.
int32_t Step(int32_t v, int64_t d) { return common::SaturateInt32(v + d); }

}  // namespace

// Returns nullptr when changes are refused; otherwise the record is owned by FSelectionPolygons
// and the returned pointer stays valid as long as the list holds it. Only the first record added,
// and only when the view has an owner or parent window, sets up the dash pixel and starts the
// animation timer.
TRVSelectionPolygon* TRastovaView::NewSelectionPolygon(TColor Color1, TColor Color2, bool Sizeable, bool Animated) {
  if (ChangesRefused()) return nullptr;
  auto record = std::make_unique<TRVSelectionPolygon>();
  record->Color1 = Color1;
  record->Color2 = Color2;
  record->Sizeable = Sizeable;
  record->Animated = Animated;
  record->Visible = true;
  TRVSelectionPolygon* r = record.get();
  const bool first = FSelectionPolygons.empty();
  FSelectionPolygons.push_back(std::move(record));
  if (first && (FHasOwner || HasParentWindow())) {
    EnsureDashPixel();
    EnsureAnimTimer();
    FAnimTimer->SetEnabled(true);
  }
  return r;
}

// ---------------------------------------------------------------- polygon records

void TRastovaView::AddPolygonPoint(TRVSelectionPolygon* Record, int32_t X, int32_t Y) {
  // CountedLength is the Points size at which CountedPoints was last correct; if the list changed
  // size by other means (clear, pop, erase) the non-separator points are counted again before the
  // new one is added.
  if (ChangesRefused()) return;
  auto& pts = Record->Points;
  if (Record->CountedLength != pts.size())
    Record->CountedPoints = static_cast<int32_t>(
        std::count_if(pts.begin(), pts.end(), [](const TRVPoint& p) { return !IsSeparator(p); }));
  pts.push_back({X, Y});
  Record->CountedLength = pts.size();
  // The bounds follow the points; separators do not count. A bound is written only when it
  // moves, which along a long outline is seldom.
  const int32_t n = ++Record->CountedPoints;
  // From the third real point on, the bounds only widen. A lone first point leaves the bounds as
  // they were.
  if (n > 2) {
    if (X < Record->X1) Record->X1 = X;
    if (X > Record->X2) Record->X2 = X;
    if (Y < Record->Y1) Record->Y1 = Y;
    if (Y > Record->Y2) Record->Y2 = Y;
  } else if (n == 2) {
    // With exactly two real points, the earlier one is the first non-separator in the list, so the
    // bounds are reset from the pair, e.g. (5,8) then (2,3) give corners 5,8 and 2,3 before
    // OrderRectCorners.
    const TRVPoint& a = *std::find_if_not(pts.begin(), pts.end(), IsSeparator);
    Record->X1 = a.x;
    Record->Y1 = a.y;
    Record->X2 = X;
    Record->Y2 = Y;
    OrderRectCorners(Record->X1, Record->Y1, Record->X2, Record->Y2);
  }
  FSelected = true;
}

// Same as AddPolygonPoint, then repaints unless painting is locked.
void TRastovaView::AddPolygonPointAndPaint(TRVSelectionPolygon* Record, int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  AddPolygonPoint(Record, X, Y);
  if (FPaintLock == 0) PaintControl();
}

void TRastovaView::AddPolygonBreak(TRVSelectionPolygon* Record) {
  if (ChangesRefused()) return;
  auto& pts = Record->Points;
  // Never stores two separators in a row or one at the end of a list already ending in a break; an
  // empty list does get a leading separator.
  if (!pts.empty() && IsSeparator(pts.back())) return;
  // A separator does not change the real-point count, so a cache that was current stays current; a
  // stale one is marked with SIZE_MAX so the next AddPolygonPoint recounts.
  const bool counted = Record->CountedLength == pts.size();
  pts.push_back({kSep, kSep});
  Record->CountedLength = counted ? pts.size() : SIZE_MAX;
}

void TRastovaView::ClearPolygon(TRVSelectionPolygon* Record) {
  if (ChangesRefused()) return;
  // The bounds X1 to Y2 are left unchanged; shrink_to_fit also releases the storage.
  Record->Points.clear();
  Record->Points.shrink_to_fit();
  if (FPaintLock == 0) PaintControl();
}

void TRastovaView::RemoveLastPolygon(TRVSelectionPolygon* Record) {
  if (ChangesRefused()) return;
  auto& pts = Record->Points;
  // The last separator is where the last outline starts; with none, the list is one outline and is
  // cleared entirely.
  auto it = std::find_if(pts.rbegin(), pts.rend(), IsSeparator);
  if (it == pts.rend()) {
    ClearPolygon(Record);
    return;
  }
  // Erases from the separator itself to the end, so [a, b, S, c, d] becomes [a, b].
  pts.erase(std::prev(it.base()), pts.end());
  if (FPaintLock == 0) PaintControl();
}

void TRastovaView::RemoveLastPoint(TRVSelectionPolygon* Record) {
  if (ChangesRefused()) return;
  auto& pts = Record->Points;
  // After dropping the point, trailing separators are removed too, so the list never ends in a
  // break. Bounds are not recomputed and nothing is repainted.
  if (!pts.empty()) pts.pop_back();
  while (!pts.empty() && IsSeparator(pts.back())) pts.pop_back();
}

bool TRastovaView::IsPolygonRectangle(TRVSelectionPolygon* Record) {
  if (!Record || Record->Points.size() != 4) return false;
  const auto& p = Record->Points;
  for (const TRVPoint& q : p)
    if (IsSeparator(q)) return false;
  // Exactly four real points in the order the rectangle builders write them: top edge, right edge,
  // bottom edge, left edge. Four equal points also match.
  return p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
}

TRVPoint TRastovaView::GetPolySel(int32_t Index) {
  // Out-of-range indexes and a missing record give (0, 0); separator points are returned as they
  // are stored.
  if (!FSelectionPolygon || Index < 0 || Index >= int32_t(FSelectionPolygon->Points.size())) return {0, 0};
  return FSelectionPolygon->Points[size_t(Index)];
}

int32_t TRastovaView::GetPolySelCount() { return PolygonPointCount(); }

// The pointer is into the vector's storage and becomes invalid after any later add, break or
// clear.
TRVPoint* TRastovaView::GetPolySelArray() {
  return FSelectionPolygon && !FSelectionPolygon->Points.empty() ? FSelectionPolygon->Points.data() : nullptr;
}

namespace {
// True while an outline is being drawn, a grip is dragged or a rectangle is moved; then the live
// polygon bounds are the selection's, otherwise the mask's bounds are.
bool DrawingSelection(const TRastovaView& v) {
  return v.FPolySelecting || v.FLassoSelecting || v.FRectSelecting || v.FCircleSelecting || v.FSelectionGrip != 0 ||
         v.FMovingRectSelection;
}
}  // namespace

int32_t TRastovaView::SelX1() { return DrawingSelection(*this) ? FSelectionPolygon->X1 : FSelectionMask->Left; }
int32_t TRastovaView::SelY1() { return DrawingSelection(*this) ? FSelectionPolygon->Y1 : FSelectionMask->Top; }
// The polygon's right and bottom bounds are exclusive, so one is taken off to match the mask's
// values; Step saturates so INT32_MIN stays in range.
int32_t TRastovaView::SelX2() {
  return DrawingSelection(*this) ? Step(FSelectionPolygon->X2, -1) : FSelectionMask->Right;
}
int32_t TRastovaView::SelY2() {
  return DrawingSelection(*this) ? Step(FSelectionPolygon->Y2, -1) : FSelectionMask->Bottom;
}

// ---------------------------------------------------------------- building and ending

void TRastovaView::SelectRectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Operation) {
  if (ChangesRefused()) return;
  // On a navigator, painting is held while the rectangle is built and then repainted in one pass
  // between two animation steps.
  if (FIsNavigator) LockPaint();
  SelectRectangleCore(X1, Y1, X2, Y2, Operation, false, false);
  // Operation 0 replaces: the mask is emptied before the new polygon is added into it.
  if (Operation == 0) FSelectionMask->Clear();
  ApplySelectionPolygon();
  if (!FIsNavigator) {
    FBackBufferDirty = true;
    PaintControl();
  } else {
    UnlockPaintNoRefresh();
    AnimateSelections(this, true);
    PaintControl();
    AnimateSelections(this, true);
  }
}

void TRastovaView::SelectRectangleCore(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Operation,
                                       bool Square, bool Cut) {
  if (ChangesRefused()) return;
  // A zero-width or zero-height drag, compared in the caller's coordinates, changes nothing.
  if (X1 == X2 || Y1 == Y2) return;
  TRVLayer* l = GetCurrentLayer();
  if (FSelectionBase == rvsbClientArea && l) {
    X1 = l->ConvXScr2Bmp(X1);
    Y1 = l->ConvYScr2Bmp(Y1);
    X2 = l->ConvXScr2Bmp(X2);
    Y2 = l->ConvYScr2Bmp(Y2);
  }
  const int32_t W = FRVBitmap ? FRVBitmap->GetWidth() : 0, H = FRVBitmap ? FRVBitmap->GetHeight() : 0;
  FSelected = true;
  // Operation 1 with an existing outline appends this rectangle as a new outline after a break;
  // any other case starts the polygon afresh.
  if (Operation == 1 && !FSelectionPolygon->Points.empty())
    AddPolygonBreak(FSelectionPolygon);
  else
    ClearPolygon(FSelectionPolygon);
  if (Operation == 0) FSelectionMask->Clear();
  // The corners are a caller's: the sums below are taken in 64 bits, then clamped.
  int64_t x1 = X1, y1 = Y1, x2 = X2, y2 = Y2;
  const double R = FSelectionAspectRatio;
  // With Square and an aspect ratio of -1 the height equals the width. A positive ratio sets
  // height to R times width; if that runs past the bottom, the width is cut so the bottom lands on
  // H - 1, e.g. R = 0.5, corner (0,0), x2 = 400, H = 100 gives y2 = 200 and x2 = 198; y2 is
  // clamped further down.
  if (Square && R == -1.0) {
    y2 = y1 + (x2 - x1);
  } else if (R > 0) {
    y2 = int64_t(RoundI(R * (long double)(x2 - x1))) + y1;
    if (y2 >= H)
      x2 = RoundI((H - y1 - 1 + x1 * (long double)R) / R);
    else if (y2 < 0)
      x2 = RoundI((x1 * (long double)R - y1) / R);
  }
  // Cut shifts the rectangle back inside the image keeping its size instead of cropping it, e.g. W
  // = 100, x1 = 80, x2 = 120 gives x1 = 59, x2 = 99.
  if (Cut) {
    if (x1 < 0) {
      x2 -= x1;
      x1 = 0;
    }
    if (y1 < 0) {
      y2 -= y1;
      y1 = 0;
    }
    if (x2 >= W) {
      x1 += W - x2 - 1;
      x2 = W - 1;
    }
    if (y2 >= H) {
      y1 += H - y2 - 1;
      y2 = H - 1;
    }
  }
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  // Start corners are clamped to the last pixel, end corners to the width and height, since ends
  // are exclusive; W = 0 clamps everything to 0.
  X1 = int32_t(std::clamp<int64_t>(x1, 0, std::max(0, W - 1)));
  Y1 = int32_t(std::clamp<int64_t>(y1, 0, std::max(0, H - 1)));
  X2 = int32_t(std::clamp<int64_t>(x2, 0, W));
  Y2 = int32_t(std::clamp<int64_t>(y2, 0, H));
  // The corners go in the order IsPolygonRectangle expects, which grips and rectangle borders rely
  // on.
  AddPolygonPoint(FSelectionPolygon, X1, Y1);
  AddPolygonPoint(FSelectionPolygon, X2, Y1);
  AddPolygonPoint(FSelectionPolygon, X2, Y2);
  AddPolygonPoint(FSelectionPolygon, X1, Y2);
  ShowSelection(true);
}

void TRastovaView::AddSelectionPoint(int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  AddSelectionPointCore(X, Y);
  FBackBufferDirty = true;
  PaintControl();
}

void TRastovaView::AddSelectionPointCore(int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  TRVLayer* l = GetCurrentLayer();
  if (FSelectionBase == rvsbClientArea && l) {
    // In client-area mode the converted point is clamped to [0, W] and [0, H], the exclusive edges
    // included; in other modes the coordinates are taken unclamped.
    X = Clamp(l->ConvXScr2Bmp(X), 0, FRVBitmap ? FRVBitmap->GetWidth() : 0);
    Y = Clamp(l->ConvYScr2Bmp(Y), 0, FRVBitmap ? FRVBitmap->GetHeight() : 0);
  }
  AddPolygonPoint(FSelectionPolygon, X, Y);
  if (FPaintLock == 0) PaintControl();
  ShowSelection(true);
}

void TRastovaView::AddSelectionBreak() {
  if (ChangesRefused()) return;
  // No break is added to an empty polygon, so a first outline never starts with one.
  if (!FSelectionPolygon->Points.empty()) AddPolygonBreak(FSelectionPolygon);
}

void TRastovaView::ApplySelectionPolygon() {
  if (ChangesRefused()) return;
  auto& pts = FSelectionPolygon->Points;
  // The outlines are added to whatever the mask already holds and kept in the record for drawing
  // the border.
  if (!pts.empty()) FSelectionMask->AddPolygons(FSelectionIntensity, pts.data(), static_cast<int32_t>(pts.size()));
  // If nothing ends up selected, the selected flag and the outlines are dropped as well.
  if (FSelectionMask->IsEmpty()) {
    FSelected = false;
    ClearPolygon(FSelectionPolygon);
  }
}

void TRastovaView::EndPolySelection(platform::TShiftState Shift, bool RemoveLast) {
  if (ChangesRefused()) return;
  // RemoveLast drops the final point before the outline is closed into the mask.
  if (RemoveLast) RemoveLastPoint(FSelectionPolygon);
  // Only Shift with multi-selection allowed keeps the existing mask; otherwise the new outline
  // replaces it.
  if (!(Shift.Contains(platform::ssShift) && FMultiSelectionAllowed)) FSelectionMask->Clear();
  ApplySelectionPolygon();
  FUpdateReason = 3;
  Update();
  // The drawing flag is cleared before DoSelectionChange, so handlers see a finished selection.
  FPolySelecting = false;
  DoSelectionChange();
}

void TRastovaView::EndPolySelectionOnDblClick(platform::TShiftState Shift) {
  if (ChangesRefused()) return;
  // Applies only to point-by-point polygons, never to lasso drawing, and always removes the last
  // point.
  if (FPolySelecting && !FLassoSelecting) EndPolySelection(Shift, true);
}

void TRastovaView::DeSelect() {
  if (ChangesRefused()) return;
  // Only a visible selection is hidden, but points, mask, drawing modes, grip and move state are
  // reset in every case.
  if (FSelected) {
    FSelected = false;
    HideSelection(true);
  }
  FSelectionPolygon->Points.clear();
  FSelectionMask->Clear();
  FPolySelecting = FLassoSelecting = FRectSelecting = FCircleSelecting = false;
  FSelectionGrip = 0;
  FSelectionMove = -1;
  WriteCursor(FUserCursor);
  FUpdateReason = 3;
  Update();
}

void TRastovaView::SelectMagicWand(int32_t X, int32_t Y, int32_t Operation) {
  if (ChangesRefused()) return;
  TRVLayer* l = GetCurrentLayer();
  if (FSelectionBase == rvsbClientArea && l) {
    X = l->ConvXScr2Bmp(X);
    Y = l->ConvYScr2Bmp(Y);
  }
  // A seed point outside the bitmap does nothing.
  if (!FRVBitmap || X < 0 || Y < 0 || X >= FRVBitmap->GetWidth() || Y >= FRVBitmap->GetHeight()) return;
  const int32_t W = FRVBitmap->GetWidth(), H = FRVBitmap->GetHeight();
  // Modes 1 and 2 write into the mask directly, filling from the seed or matching the whole image;
  // the polygon is cleared only when replacing, and with Operation 1 the fill adds to the existing
  // mask.
  if (FMagicWandMode == 1 || FMagicWandMode == 2) {
    if (Operation == 0) {
      ClearPolygon(FSelectionPolygon);
      FSelectionMask->Clear();
    }
    if (FMagicWandMode == 1)
      MagicWandFillMask(*FRVBitmap, X, Y, FSelectionIntensity, *FSelectionMask, FMagicWandTolerance, FMagicWandMaxFilter);
    else
      MagicWandGlobalMask(*FRVBitmap, X, Y, FSelectionIntensity, *FSelectionMask, FMagicWandTolerance);
    // The fill functions write pixels without keeping the mask's bounds, so they are recomputed
    // before emptiness and the Sel bounds are read.
    FSelectionMask->RecomputeBounds();
    FSelected = !FSelectionMask->IsEmpty();
    ShowSelection(true);
  } else {
    // Other modes trace an outline around the seed region and go through the polygon path like a
    // rectangle; an outline with no points changes nothing.
    int32_t count = 0;
    const std::vector<TRVPoint> outline =
        MagicWandOutline(*FRVBitmap, X, Y, count, FMagicWandTolerance, FMagicWandMaxFilter);
    if (count > 0) {
      FSelected = true;
      if (Operation == 1 && !FSelectionPolygon->Points.empty()) {
        AddPolygonBreak(FSelectionPolygon);
      } else {
        ClearPolygon(FSelectionPolygon);
        FSelectionMask->Clear();
      }
      // At most count points are taken, and never more than the outline holds; each is clamped to
      // the bitmap including its exclusive edges.
      for (int32_t i = 0; i < count && i < int32_t(outline.size()); ++i)
        AddPolygonPoint(FSelectionPolygon, Clamp(outline[size_t(i)].x, 0, W), Clamp(outline[size_t(i)].y, 0, H));
      if (Operation == 0) FSelectionMask->Clear();
      ApplySelectionPolygon();
      ShowSelection(true);
    }
  }
  FBackBufferDirty = true;
  PaintControl();
}

void TRastovaView::WriteSelectionOptions(TRVSelectionOptions Value) {
  if (ChangesRefused()) return;
  FSelectionOptions = Value;
  // Only the current record receives the animated and sizeable flags; other records keep their
  // own.
  FSelectionPolygon->Animated = (Value & SelectionOption(rvsoAnimated)) != 0;
  FSelectionPolygon->Sizeable = (Value & SelectionOption(rvsoSizeable)) != 0;
  FUpdateReason = 3;
  Update();
}

void TRastovaView::SetSelectionColor1(TColor Value) {
  if (ChangesRefused()) return;
  FSelectionColor1 = Value;
  // The view's colour and the current record's colour are both set; nothing is repainted.
  FSelectionPolygon->Color1 = Value;
}

void TRastovaView::SetSelectionColor2(TColor Value) {
  if (ChangesRefused()) return;
  FSelectionColor2 = Value;
  FSelectionPolygon->Color2 = Value;
}

void TRastovaView::ShowSelection(bool Animate) {
  FSelectionPolygon->Visible = true;
  if (Animate) AnimateSelections(this, true);
}

void TRastovaView::HideSelection(bool Repaint) {
  FSelectionPolygon->Visible = false;
  if (Repaint && FPaintLock == 0) PaintControl();
}

// ---------------------------------------------------------------- moving

void TRastovaView::MoveSelection(int32_t DX, int32_t DY, bool Cut) {
  if (ChangesRefused()) return;
  // A rectangle polygon is moved by itself and the cleared mask is rebuilt from it later by
  // ApplySelectionPolygon; any other shape moves its mask pixels directly.
  FMovingRectSelection = IsPolygonRectangle(FSelectionPolygon);
  if (FMovingRectSelection) {
    FSelectionMask->Clear();
  } else {
    int32_t dx = DX, dy = DY;
    FSelectionMask->Translate(dx, dy, Cut);
  }
  // The mask step runs even for a zero move, so a rectangle's mask is cleared and must be rebuilt
  // by the caller.
  if (DX == 0 && DY == 0) return;
  MovePolygon(FSelectionPolygon, DX, DY, Cut, FRVBitmap ? FRVBitmap->GetWidth() : 0,
              FRVBitmap ? FRVBitmap->GetHeight() : 0);
  AnimateSelections(this, true);
  if (FIsNavigator) {
    PaintControl();
    AnimateSelections(this, true);
  }
}

void TRastovaView::MoveSelectionBy(int32_t DX, int32_t DY) {
  if (ChangesRefused()) return;
  // Cut comes from the rvsoCutBorders option, and the moved polygon is then added into the mask.
  MoveSelection(DX, DY, (FSelectionOptions & SelectionOption(rvsoCutBorders)) != 0);
  ApplySelectionPolygon();
}

void TRastovaView::MovePolygon(TRVSelectionPolygon* Record, int32_t DX, int32_t DY, bool Cut, int32_t Width,
                               int32_t Height) {
  if (ChangesRefused()) return;
  if (DX == 0 && DY == 0) return;
  if (FPaintLock == 0) PaintControl();
  TRVSelectionPolygon& r = *Record;
  // A caller's deltas can reach the ends of the range: the sums are taken in 64 bits.
  int64_t dx = DX, dy = DY;
  const int64_t x1 = r.X1, y1 = r.Y1, x2 = r.X2, y2 = r.Y2;
  auto limit = [&]() {
    if (x1 + dx < 0) dx = -x1;
    // Without Cut the delta is shortened so the bounds stay within [0, size], e.g. X1 = 10, X2 =
    // 50, W = 100, DX = 70 gives dx = 50 and bounds 60 to 100.
    if (x2 + dx >= Width) dx = Width - x2;
    if (y1 + dy < 0) dy = -y1;
    if (y2 + dy >= Height) dy = Height - y2;
  };
  const auto outside = [&] { return x1 + dx >= Width || y1 + dy >= Height || x2 + dx <= 0 || y2 + dy <= 0; };
  // With Cut the full delta is used unless it would take the box wholly off the image; points are
  // then clamped per coordinate, cropping the shape at the edge.
  if (!Cut) {
    limit();
    if (outside()) return;
  } else if (outside()) {
    limit();
  }
  const auto moved = [](int64_t v, int64_t d, int32_t size) {
    return int32_t(std::max<int64_t>(0, std::min<int64_t>(v + d, size)));
  };
  r.X1 = moved(x1, dx, Width);
  r.Y1 = moved(y1, dy, Height);
  r.X2 = moved(x2, dx, Width);
  r.Y2 = moved(y2, dy, Height);
  for (TRVPoint& p : r.Points) {
    // Separators are skipped so they keep their marker value.
    if (IsSeparator(p)) continue;
    p.x = moved(p.x, dx, Width);
    p.y = moved(p.y, dy, Height);
  }
}

// ---------------------------------------------------------------- hit tests

int32_t TRastovaView::HitSelectionGrip(int32_t X, int32_t Y) {
  TRVSelectionPolygon* r = FSelectionPolygon;
  TRVLayer* l = GetCurrentLayer();
  // Grips exist only for visible, sizeable rectangle polygons, and not while a rectangle is being
  // dragged out.
  if (!r || !l || !r->Visible || !r->Sizeable || !IsPolygonRectangle(r) || FRectSelecting) return 0;
  TRVPoint v[4];
  for (int i = 0; i < 4; ++i) {
    v[i] = {l->ConvXBmp2Scr(r->Points[size_t(i)].x), l->ConvYBmp2Scr(r->Points[size_t(i)].y)};
    // Corners are tested first, as squares of half-size FGripSize in screen coordinates, and
    // return 1 to 4 in point order; the differences are taken in 64 bits.
    if (std::abs(int64_t(X) - v[i].x) <= FGripSize && std::abs(int64_t(Y) - v[i].y) <= FGripSize) return i + 1;
  }
  // Left, right, top, bottom.
  const int sides[4][2] = {{3, 0}, {1, 2}, {0, 1}, {2, 3}};
  for (int s = 0; s < 4; ++s) {
    const TRVPoint a = v[sides[s][0]], b = v[sides[s][1]];
    // Edges within less than 3 pixels return 5 to 8 for left, right, top, bottom; 0 means no grip.
    if (DistanceToSegment(X, Y, a.x, a.y, b.x, b.y) < 3) return 5 + s;
  }
  return 0;
}

int32_t TRastovaView::HitSelectionGripIfAllowed(int32_t X, int32_t Y, platform::TShiftState Shift) {
  // Shift disables grips so Shift-drags start new selections instead.
  return Shift.Contains(platform::ssShift) ? 0 : HitSelectionGrip(X, Y);
}

int32_t TRastovaView::HitSelectionInside(int32_t X, int32_t Y, platform::TShiftState Shift) {
  if (Shift.Contains(platform::ssShift) || FSelectionMask->IsEmpty() || FPolySelecting || FRectSelecting ||
      FCircleSelecting)
    return -1;
  TRVLayer* l = GetCurrentLayer();
  if (!l) return -1;
  const bool set = FSelectionMask->IsPointInside(l->ConvXScr2Bmp(X), l->ConvYScr2Bmp(Y));
  // Returns 0 when the screen point maps onto a set mask pixel and the selection is moveable, -1
  // otherwise, also while any outline is being drawn.
  return set && (FSelectionOptions & SelectionOption(rvsoMoveable)) ? 0 : -1;
}

// P is height per width; only the first edge found outside the bitmap is corrected, checked
// bottom, top, right, left, by moving one corner so the ratio holds. For bottom, P = 1, X1 = 10,
// Y1 = 20, H = 100 gives X2 = 89.
void TRastovaView::ClampAspectRect(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, double P) {
  const int32_t W = FRVBitmap ? FRVBitmap->GetWidth() : 0, H = FRVBitmap ? FRVBitmap->GetHeight() : 0;
  if (P <= 0) return;
  if (Y2 >= H)
    X2 = RoundI((P * X1 + H - Y1 - 1) / (long double)P);
  else if (Y1 < 0)
    X1 = RoundI((P * X2 - Y2) / (long double)P);
  else if (X2 >= W)
    Y2 = RoundI(P * (int64_t(W) - X1 - 1) + Y1);
  else if (X1 < 0)
    Y1 = RoundI(Y2 - P * X2);
}

// Returns the grip to use for the rest of the drag, which changes when a side grip is kept to an
// aspect ratio or the drag crosses the opposite edge. Sizes come from the rectangle at drag start
// in FGripStartX1 to FGripStartY2.
int32_t TRastovaView::ResizeSelectionByGrip(int32_t Grip, int32_t X, int32_t Y, bool KeepAspect) {
  if (ChangesRefused()) return Grip;
  TRVSelectionPolygon* r = FSelectionPolygon;
  TRVLayer* l = GetCurrentLayer();
  if (!l || !IsPolygonRectangle(r)) return Grip;
  const int32_t W = FRVBitmap ? FRVBitmap->GetWidth() : 0, H = FRVBitmap ? FRVBitmap->GetHeight() : 0;
  X = l->ConvXScr2Bmp(X);
  int32_t N = l->ConvYScr2Bmp(Y);
  const long double x1s = FGripStartX1, y1s = FGripStartY1, x2s = FGripStartX2, y2s = FGripStartY2;
  long double Q = 1;
  if (KeepAspect) {
    // This start height would make the width-per-height ratio below divide by zero.
    if (FGripStartY1 == FGripStartY2 + 1) return Grip;
    Q = FSelectionAspectRatio > 0 ? 1.0L / FSelectionAspectRatio : (x2s - x1s + 1) / (y2s - y1s + 1);
    if (Q == 0) return Grip;
    // Each nK gives the new moving Y for a corner so that width over height stays Q with the
    // opposite corner fixed. For grip 1, Q = 2, x2s = 99, y2s = 49, X = 40: width 60, height 30, N
    // = 20.
    auto n1 = [&] { return RoundI((Q + Q * y2s + X - x2s - 1) / Q); };
    auto n2 = [&] { return RoundI((Q * y2s + x1s - X - 1) / Q); };
    auto n3 = [&] { return RoundI((Q * y1s + X - x1s + 1 - Q) / Q); };
    auto n4 = [&] { return RoundI((Q + Q * y1s + x2s - X + 1) / Q); };
    // The loops stop at the image's edges whatever the numbers do.
    const int64_t guard = int64_t(W) + H + 4;
    switch (Grip) {
      case 1:
      case 5:
        N = n1();
        // While the top would go above 0, the left edge moves right one pixel at a time, shrinking
        // the width; the guard bounds the loop.
        for (int64_t i = 0; N < 0 && i < guard; ++i) N = (X = Step(X, 1), n1());
        if (Grip == 5) Grip = 1;
        break;
      case 2:
        N = n2();
        for (int64_t i = 0; N < 0 && i < guard; ++i) N = (X = Step(X, -1), n2());
        break;
      case 3:
      case 6:
        N = n3();
        if (Grip == 6) Grip = 3;
        break;
      case 4:
        N = n4();
        for (int64_t i = 0; N > H && i < guard; ++i) N = (X = Step(X, 1), n4());
        break;
      case 7:
        // A top drag derives the left X from the new height, anchored at the bottom-right corner,
        // and continues as corner 1; bottom drags likewise become corner 3.
        X = RoundI(-Q * y2s + Q * N - Q + x2s + 1);
        for (int64_t i = 0; X < 0 && i < guard; ++i)
          X = RoundI(-Q * y2s + Q * (N = Step(N, 1)) - Q + x2s + 1);
        Grip = 1;
        break;
      case 8:
        X = RoundI(Q + Q * N - Q * y1s + x1s - 1);
        for (int64_t i = 0; X > W && i < guard; ++i)
          X = RoundI(Q + Q * (N = Step(N, -1)) - Q * y1s + x1s - 1);
        Grip = 3;
        break;
      default:
        break;
    }
  }
  // Right and bottom edges are exclusive.
  if (Grip == 2 || Grip == 3 || Grip == 6) X = Step(X, 1);
  if (Grip == 3 || Grip == 4 || Grip == 8) N = Step(N, 1);
  // Points 0 and 2 are opposite corners of the rectangle polygon.
  int32_t X1 = r->Points[0].x, Y1 = r->Points[0].y, X2 = r->Points[2].x, Y2 = r->Points[2].y;
  OrderRectCorners(X1, Y1, X2, Y2);
  // The corners are the picture's unless a stream brought others (any at all).
  if (Grip == 2 || Grip == 3 || Grip == 6) X2 = X == X1 ? Step(X, 1) : X;
  if (Grip == 1 || Grip == 4 || Grip == 5) X1 = X == X2 ? Step(X, -1) : X;
  if (Grip == 1 || Grip == 2 || Grip == 7) Y1 = N == Y2 ? Step(N, -1) : N;
  if (Grip == 3 || Grip == 4 || Grip == 8) Y2 = N == Y1 ? Step(N, 1) : N;
  // Crossing the opposite edge mirrors the grip: horizontally 1 and 2, 3 and 4, 5 and 6 swap;
  // vertically 1 and 4, 2 and 3, 7 and 8 swap. Dragging top-right past the left edge continues as
  // grip 1.
  if (X2 < X1) {
    static const int32_t h[9] = {0, 2, 1, 4, 3, 6, 5, 7, 8};
    Grip = h[Grip];
  }
  if (Y2 < Y1) {
    static const int32_t v[9] = {0, 4, 3, 2, 1, 5, 6, 8, 7};
    Grip = v[Grip];
  }
  // After the clear the next AddPolygonPoint recounts from zero, so the second corner resets the
  // bounds and they end as exactly this rectangle.
  r->Points.clear();
  OrderRectCorners(X1, Y1, X2, Y2);
  if (KeepAspect) ClampAspectRect(X1, Y1, X2, Y2, double(1 / Q));
  X1 = Clamp(X1, 0, W);
  Y1 = Clamp(Y1, 0, H);
  X2 = Clamp(X2, 0, W);
  Y2 = Clamp(Y2, 0, H);
  OrderRectCorners(X1, Y1, X2, Y2);
  AddPolygonPoint(r, X1, Y1);
  AddPolygonPoint(r, X2, Y1);
  AddPolygonPoint(r, X2, Y2);
  AddPolygonPoint(r, X1, Y2);
  ShowSelection(true);
  return Grip;
}

// ---------------------------------------------------------------- drawing

void TRastovaView::DrawPolyRubberLine() {
  // The line from the last mouse position to the last point is drawn with an inverting pen, so
  // drawing the same line again restores the pixels underneath.
  if (!FPolySelecting || FLassoSelecting || FSelectionPolygon->Points.empty()) return;
  TRVLayer* l = GetCurrentLayer();
  if (!l || !HasParentWindow()) return;
  const TRVPoint& last = FSelectionPolygon->Points.back();
  if (IsSeparator(last)) return;
  platform::TCanvas& c = Canvas();
  c.Pen.Mode = platform::pmNot;
  c.Pen.Width = 1;
  c.Pen.Style = platform::psSolid;
  c.MoveTo(FPolyLastX, FPolyLastY);
  c.LineTo(l->ConvXBmp2Scr(last.x), l->ConvYBmp2Scr(last.y));
  c.Pen.Mode = platform::pmCopy;
}

namespace {
// The dash phase after Steps pixels from Phase: 0 to 3 take the first colour, 4 to 7 the second,
// and after 7 (or a counter's 8 and 9, one pixel of the second colour) the pattern starts again.
int64_t AdvanceDashPhase(int64_t Phase, int64_t Steps) {
  // Recursion goes at most one level deep: phases above 6 and negative phases restart from 0 with
  // the remaining steps. Phase -3 with 5 steps gives 2; with 2 steps, -1.
  if (Steps <= 0) return Phase;
  if (Phase > 6) return AdvanceDashPhase(0, Steps - 1);
  if (Phase < 0) return Steps <= -Phase ? Phase + Steps : AdvanceDashPhase(0, Steps + Phase);
  return (Phase + Steps) % 8;
}
}  // namespace

void TRastovaView::DashPlotPixel(int32_t X, int32_t Y, TRVSelectionPolygon* Record) {
  if (!FDashPixel) return;
  // Phases 4 and up use the second colour; phases 0 to 3 and negative ones use the first.
  const platform::TColor colour = Record->Phase > 3 ? Record->Color2 : Record->Color1;
  // The dash pixel goes straight into the window surface.
  platform::TBitmap& s = Surface();
  if (X >= 0 && Y >= 0 && X < s.Width() && Y < s.Height()) {
    // Four bytes per pixel; the colour's low byte is written last of the three, reversing its byte
    // order, and the fourth byte is untouched.
    uint8_t* p = s.Bits() + size_t(Y) * size_t(s.BytesPerLine()) + size_t(X) * 4;
    p[0] = uint8_t(colour >> 16);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour);
  }
  // The phase advances even for a pixel outside the surface, keeping dashes steady when a line is
  // clipped.
  Record->Phase = int32_t(AdvanceDashPhase(Record->Phase, 1));
}

void TRastovaView::DrawGripShape(platform::TCanvas& ACanvas, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  TRVCanvas c(ACanvas, true, true);
  c.Brush().SetStyle(FGripBrushStyle);
  c.Brush().SetColor(FGripColor2);
  c.Pen().SetColor(FGripColor1);
  // Shapes other than 0 and 1 draw nothing.
  if (FGripShape == 0)
    c.Rectangle(X1, Y1, X2, Y2);
  else if (FGripShape == 1)
    c.Ellipse(X1, Y1, X2, Y2);
}

void TRastovaView::FireDrawPolygon(int32_t PolygonIndex, int32_t PointIndex, int32_t X, int32_t Y,
                                   platform::TCanvas& ACanvas) {
  // The canvas is passed before the coordinates here.
  Fire(FOnDrawPolygon, false, PolygonIndex, PointIndex, ACanvas, X, Y);
}

namespace {
// A 128-bit integer, a compiler extension, holds the product in At.
__extension__ using TWide = __int128;

// The line from (x1, y1) up to but not including (x2, y2): N points, point i at
// (x1 + dx i / N, y1 + dy i / N) rounded with halves away from the start.
struct TBorderLine {
  // N is the point count along the longer axis; equal endpoints give N = 0 and no points, and At
  // is then never called, so no division by zero happens.
  int64_t X1, Y1, DX, DY, N;
  TBorderLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
      : X1(x1),
        Y1(y1),
        DX(int64_t(x2) - x1),
        DY(int64_t(y2) - y1),
        N(std::max(std::llabs(DX), std::llabs(DY))) {}
  // One coordinate of point i (d and i both reach 2^32: their product takes 128 bits).
  int64_t At(int64_t start, int64_t d, int64_t i) const {
    // Division truncates toward zero, so adding half of N with the sign of d rounds halves away
    // from the start: for (0,0) to (6,3), point 1 has y = (3 + 3) / 6 = 1.
    return start + int64_t((TWide(d) * i + (d >= 0 ? N / 2 : -(N / 2))) / N);
  }
  // The points whose coordinate lies in [lo, hi): one run [first, end), as each coordinate moves
  // one way only along the line.
  void Within(int64_t start, int64_t d, int64_t lo, int64_t hi, int64_t& first, int64_t& end) const {
    const auto firstWhere = [&](auto holds) {
      int64_t a = 0, b = N;
      while (a < b) {
        const int64_t m = a + (b - a) / 2;
        if (holds(At(start, d, m)))
          b = m;
        else
          a = m + 1;
      }
      return a;
    };
    if (d >= 0) {
      first = firstWhere([&](int64_t c) { return c >= lo; });
      end = firstWhere([&](int64_t c) { return c >= hi; });
    } else {
      first = firstWhere([&](int64_t c) { return c < hi; });
      end = firstWhere([&](int64_t c) { return c < lo; });
    }
  }
};

// Plots the points of the line that lie in the W x H surface, in the line's order. Only those
// are walked (at a high zoom an edge runs for billions of pixels off the surface), and the dash
// phase runs on as if every point had been plotted, so the visible dashes do not change.
template <typename F>
void WalkVisibleLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w, int32_t h, int32_t& phase,
                     F plot) {
  const TBorderLine line(x1, y1, x2, y2);
  int64_t firstX, endX, firstY, endY;
  line.Within(line.X1, line.DX, 0, w, firstX, endX);
  line.Within(line.Y1, line.DY, 0, h, firstY, endY);
  // The visible points are where the x run and the y run overlap; an empty overlap plots nothing.
  const int64_t first = std::max(firstX, firstY), end = std::min(endX, endY);
  const int32_t start = phase;
  // phase is the record's phase, which each plot advances by one, so it is first moved to where
  // point first would begin, e.g. start 2 and first 4 give 6.
  phase = int32_t(AdvanceDashPhase(start, first));
  for (int64_t i = first; i < end; ++i)
    plot(int32_t(line.At(line.X1, line.DX, i)), int32_t(line.At(line.Y1, line.DY, i)));
  // The final phase is recomputed from the start over all N points, however many were plotted.
  phase = int32_t(AdvanceDashPhase(start, line.N));
}
}  // namespace

void TRastovaView::DrawPolygonBorder(TRVSelectionPolygon& Record) {
  // The dashes restart from Counter on each draw, so changing Counter shifts them along the
  // border.
  Record.Phase = Record.Counter;
  TRVLayer* l = GetCurrentLayer();
  if (Record.Points.empty() || !l || !HasParentWindow()) return;
  platform::TBitmap& s = Surface();
  // The changed rectangle starts inverted so the first plotted pixel sets it; it is reported only
  // when some pixel was plotted.
  platform::TRect changed{s.Width(), s.Height(), 0, 0};
  auto plot = [&](int32_t x, int32_t y) {
    DashPlotPixel(x, y, &Record);
    changed.Left = std::min(changed.Left, x);
    changed.Top = std::min(changed.Top, y);
    changed.Right = std::max(changed.Right, x + 1);
    changed.Bottom = std::max(changed.Bottom, y + 1);
  };
  const auto walk = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    WalkVisibleLine(x1, y1, x2, y2, s.Width(), s.Height(), Record.Phase, plot);
  };
  auto toView = [&](const TRVPoint& p) { return TRVPoint{l->ConvXBmp2Scr(p.x), l->ConvYBmp2Scr(p.y)}; };
  if (IsPolygonRectangle(&Record)) {
    const TRVPoint a = toView(Record.Points[0]), c = toView(Record.Points[2]);
    // The record's right and bottom are exclusive, hence one less on screen; each edge walk leaves
    // out its end point.
    const int32_t x1 = a.x, y1 = a.y, x2 = Step(c.x, -1), y2 = Step(c.y, -1);
    FSelectionScreenRect = platform::Rect(x1, y1, x2, y2);
    walk(x1, y1, x2, y1);
    FireDrawPolygon(0, 1, x2, y1, Canvas());
    walk(x2, y1, x2, y2);
    FireDrawPolygon(0, 2, x2, y2, Canvas());
    walk(x2, y2, x1, y2);
    FireDrawPolygon(0, 3, x1, y2, Canvas());
    walk(x1, y1, x1, y2);
    FireDrawPolygon(0, 0, x1, y1, Canvas());
    // The grid appears only while a rectangle is being dragged out or FSelectionMove is 0.
    if (FRectSelecting || FSelectionMove == 0) DrawGrid(x1, y1, x2, y2);
  } else {
    const auto& pts = Record.Points;
    size_t first = 0;
    int32_t polygon = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      if (IsSeparator(pts[i])) continue;
      const bool lastOfPolygon = i + 1 >= pts.size() || IsSeparator(pts[i + 1]);
      const TRVPoint a = toView(pts[i]);
      if (!lastOfPolygon) {
        const TRVPoint b = toView(pts[i + 1]);
        walk(a.x, a.y, b.x, b.y);
      } else if (!(FPolySelecting && i + 1 >= pts.size())) {
        const TRVPoint b = toView(pts[first]);
        walk(a.x, a.y, b.x, b.y);
      }
      // PointIndex counts separators as well, as it is the index into the whole point list.
      FireDrawPolygon(polygon, int32_t(i), a.x, a.y, Canvas());
      if (lastOfPolygon) {
        // Since separators never follow one another, the next outline starts right after this
        // point's separator.
        first = i + 2;
        ++polygon;
      }
    }
  }
  if (changed.Right > changed.Left) SurfaceChanged(changed);
}

void TRastovaView::DrawSelectionGrips(TRVSelectionPolygon& Record) {
  TRVLayer* l = GetCurrentLayer();
  if (!l || !HasParentWindow() || Record.Points.empty()) return;
  platform::TCanvas& c = Canvas();
  // Points can map to the ends of the range: the grip boxes saturate.
  const auto grip = [&](int64_t x, int64_t y) {
    const platform::TRect b = BoxAround(x, y, FGripSize);
    DrawGripShape(c, b.Left, b.Top, b.Right, b.Bottom);
  };
  // The box starts inverted; if it stays so, there are no real points and nothing more is drawn.
  int32_t bx1 = INT32_MAX, by1 = INT32_MAX, bx2 = INT32_MIN, by2 = INT32_MIN;
  for (const TRVPoint& p : Record.Points) {
    if (IsSeparator(p)) continue;
    const int32_t x = l->ConvXBmp2Scr(p.x), y = l->ConvYBmp2Scr(p.y);
    grip(x, y);
    bx1 = std::min(bx1, x);
    by1 = std::min(by1, y);
    bx2 = std::max(bx2, x);
    by2 = std::max(by2, y);
  }
  if (bx1 > bx2) return;
  if (FExtendedGrips) {
    // The midpoint is computed in 64 bits so far-apart screen coordinates cannot overflow.
    const int32_t mx = int32_t(bx1 + (int64_t(bx2) - bx1) / 2), my = int32_t(by1 + (int64_t(by2) - by1) / 2);
    const TRVPoint mids[4] = {{mx, by1}, {bx1, my}, {bx2, my}, {mx, by2}};
    for (const TRVPoint& m : mids) grip(m.x, m.y);
  }
  DrawGrid(bx1, by1, bx2, by2);
}

}  // namespace rv
