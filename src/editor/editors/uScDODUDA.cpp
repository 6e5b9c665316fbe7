// TScDODUDA, the six-sided point editor (uScDODUDA.h).
#include "editor/editors/uScDODUDA.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "editor/panes/PaneDrawing.h"
#include "rastova/core/RVBitmap.h"
#include "settings/AppSettings.h"
#include "shape/PictureFiles.h"
#include "shape/TextureBitmaps.h"
#include "shape/model/Dbl3D.h"
#include "shape/model/uEqualSpacing.h"
#include "shape/model/uRelocate.h"
#include "shape/model/uScSelect.h"
#include "shape/model/uScTransform.h"

namespace editor {

using platform::TBitmap;
using platform::TPointF;

namespace {

// Silver is used for the segments of unmarked columns and rows while "DODUDA Line" is on; marked
// lines keep their grid colour.
constexpr platform::TColor kUnmarkedLineColor = 0xC0C0C0;

// The sides each tile of a split picture goes to, by the tile's place (column, row).
struct TTilePlace {
  // X and Y give the tile's top-left pixel in the faded picture, in steps of SideBackgroundSize,
  // and Side is the index of the background it fills.
  int32_t X, Y, Side;
};
// A 3:2 picture is split three across and two down, so each of the six sides gets a tile of its
// own; for example, the tile at (1022, 511) goes to side 2.
constexpr TTilePlace kSplit32[6] = {{0, 0, 0},   {511, 0, 1},   {1022, 0, 5},
                                    {0, 511, 3}, {511, 511, 4}, {1022, 511, 2}};
// A 3:1 picture has a single row of three tiles, so each tile goes to two sides: the left one to 0
// and 3, the middle one to 1 and 4, and the right one to 2 and 5.
constexpr TTilePlace kSplit31[6] = {{0, 0, 0},   {0, 0, 3},    {511, 0, 1},
                                    {511, 0, 4}, {1022, 0, 2}, {1022, 0, 5}};

bool DodudaSurface() { return settings::AppSettings.DodudaSurface; }

}  // namespace

void CopyBackgroundTile(const TBitmap& picture, int32_t X, int32_t Y, TBitmap& target) {
  const int32_t n = SideBackgroundSize;
  target.SetPixelFormat(platform::pf32bit);
  target.SetSize(n, n);
  // The whole target is filled with 0xFF first, so whatever lies beyond the picture's right or
  // bottom edge stays white, and every fourth byte is set.
  for (int32_t y = 0; y < n; ++y) std::memset(target.ScanLine(y), 0xFF, static_cast<size_t>(n) * 4);
  const int32_t bpp = picture.PixelFormat() == platform::pf24bit ? 3 : 4;
  // With any pixel format other than 24 or 32 bits the tile stays all white.
  if (picture.PixelFormat() != platform::pf24bit && picture.PixelFormat() != platform::pf32bit) return;
  // The copy is clipped to what the picture holds past (X, Y). At X = 511, a 1533-wide picture
  // gives w = 511 and a 1000-wide one gives 489. A negative width or height copies nothing.
  const int32_t w = std::min(n, picture.Width() - X), h = std::min(n, picture.Height() - Y);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* src = picture.ScanLine(Y + y) + static_cast<ptrdiff_t>(X) * bpp;
    uint8_t* dst = target.ScanLine(y);
    // Only the three colour bytes of each pixel are copied, so the fourth byte keeps the 0xFF from
    // the fill.
    for (int32_t x = 0; x < w; ++x, src += bpp, dst += 4) std::memcpy(dst, src, 3);
  }
}

// Every edit-line mark starts at 1, so every line counts as marked until the Edit Line dialog
// changes it.
TScDODUDA::TScDODUDA() {
  for (TBitmap& b : SideBackgrounds) b.SetPixelFormat(platform::pf32bit);
  shape::FillLineMarks(EditColumnMarks, 1);
  shape::FillLineMarks(EditRowMarks, 1);
}

// ---------------------------------------------------------------------------------------
// Facing and editable points

bool TScDODUDA::Faces(const TDbl3D& A, const TDbl3D& B, const TDbl3D& C) const {
  // Only the depth component of the normal counts. Multiplying by DepthSign lets one test serve
  // whichever way the view side looks along DepthAxis.
  return shape::FaceNormalDbl3D(A, B, C)[DepthAxis] * DepthSign < 0;
}

double TScDODUDA::DepthOf(const TDbl3D& Point) const { return Point[DepthAxis] * DepthSign; }

// The mask is read only while the setting is on, so a stale mask has no effect while it is off.
bool TScDODUDA::IsEditable(int32_t I, int32_t J) const { return !DodudaSurface() || SurfaceMask[I][J]; }

// The order is required: MaskFromFacing reads the facing_ that FindFacing has just filled for this
// shape.
void TScDODUDA::BuildSurfaceMask(const TCS& Shape) {
  FindFacing(Shape);
  MaskFromFacing(Shape);
}

void TScDODUDA::FindFacing(const TCS& Shape) {
  // A grid of CPMaxI x CPMaxJ points has (CPMaxI - 1) x (CPMaxJ - 1) cells. For example, a 4 x 3
  // grid gives 6 bytes. The max with 0 keeps an empty grid from giving a negative count.
  const int32_t cells = std::max(Shape.CPMaxJ - 1, 0);
  facing_.resize(static_cast<size_t>(std::max(Shape.CPMaxI - 1, 0)) * cells);
  const auto& p = Shape.CP;
  uint8_t* out = facing_.data();
  // Cells are written with j fastest, which matches the index i x (CPMaxJ - 1) + j that
  // MaskFromFacing and DrawMesh read. Each cell is split along its (i, j + 1) to (i + 1, j)
  // diagonal.
  for (int32_t i = 0; i + 1 < Shape.CPMaxI; ++i)
    for (int32_t j = 0; j + 1 < Shape.CPMaxJ; ++j)
      *out++ = static_cast<uint8_t>((Faces(p[i][j], p[i + 1][j], p[i][j + 1]) ? 1 : 0) |
                                    (Faces(p[i + 1][j + 1], p[i][j + 1], p[i + 1][j]) ? 2 : 0));
}

void TScDODUDA::MaskFromFacing(const TCS& Shape) {
  for (int32_t i = 0; i < Shape.CPMaxI; ++i)
    std::memset(SurfaceMask[i], 0, static_cast<size_t>(Shape.CPMaxJ));
  // This walks facing_ in the order FindFacing wrote it, so it must follow a FindFacing on a shape
  // with the same CPMaxI and CPMaxJ.
  const uint8_t* facing = facing_.data();
  for (int32_t i = 0; i + 1 < Shape.CPMaxI; ++i)
    for (int32_t j = 0; j + 1 < Shape.CPMaxJ; ++j) {
      const uint8_t f = *facing++;
      // A point becomes editable once any triangle it belongs to faces the viewer. The two
      // diagonal corners belong to both triangles of the cell.
      if (f & 1) SurfaceMask[i][j] = SurfaceMask[i][j + 1] = SurfaceMask[i + 1][j] = true;
      if (f & 2) SurfaceMask[i + 1][j + 1] = SurfaceMask[i][j + 1] = SurfaceMask[i + 1][j] = true;
    }
}

// The walk moves along i fastest within each row j, and a Visit that returns false ends it at
// once.
void TScDODUDA::ForEachEditable(const TCS& Shape, const TPointVisit& Visit) const {
  for (int32_t j = 0; j < Shape.CPMaxJ; ++j)
    for (int32_t i = 0; i < Shape.CPMaxI; ++i)
      if (IsEditable(i, j) && !Visit(i, j)) return;
}

bool TScDODUDA::ClickSelect(TCS& Shape, int32_t X, int32_t Y, bool ShiftHeld, uint8_t& Value) {
  double best = -2;
  int32_t bi = -1, bj = -1;
  ForEachEditable(Shape, [&](int32_t i, int32_t j) {
    // The comparison is strict, so on equal depth the point visited first stays chosen.
    if (IsNear(Shape, i, j, X, Y) && DepthOf(Shape.CP[i][j]) > best) {
      best = DepthOf(Shape.CP[i][j]);
      bi = i;
      bj = j;
    }
    return true;
  });
  // When no editable point is near the click, nothing changes and the caller is told so by false.
  if (bi < 0) return false;
  if (ShiftHeld) {
    // With Shift held, the clicked point's flag flips and Value reports its new state. Without
    // Shift, every flag is cleared first, so only this point ends up selected.
    Value = Shape.SP[bi][bj] ? 0 : 1;
  } else {
    shape::FillPointFlags(Shape.SP, Shape.CPMaxI, Shape.CPMaxJ, false);
    Value = 1;
  }
  Shape.SP[bi][bj] = Value != 0;
  return true;
}

// ---------------------------------------------------------------------------------------
// Slots

void TScDODUDA::PublishLineMarks() {
  shape::CopyLineMarks(EditColumnMarks, shape::ColumnMarks);
  shape::CopyLineMarks(EditRowMarks, shape::RowMarks);
}

bool TScDODUDA::EqualIntervals(TCS& Shape) {
  shape::GridEqualIntervals(Shape);
  ApplyShape(Shape, true);
  return true;
}

bool TScDODUDA::CanEqualIntervals(const TCS& Shape) { return shape::GridCanEqualIntervals(Shape); }

bool TScDODUDA::EqualDistance(TCS& Shape) {
  shape::GridEqualDistance(Shape);
  ApplyShape(Shape, true);
  return true;
}

bool TScDODUDA::CanEqualDistance(const TCS& Shape) { return shape::GridCanEqualDistance(Shape); }

bool TScDODUDA::Smooth(TCS& Shape, int32_t Kind) {
  return SmoothKeeping(Shape, Kind, [](int32_t, int32_t) { return true; });
}

void TScDODUDA::Generate(TCS& Shape) { shape::RelocateToLod(Shape); }

// This passes the mask left by the last BuildSurfaceMask or paint; nothing here rebuilds it.
void TScDODUDA::FixSeams(TCS& Shape) { shape::JoinSeamFlagsOr(Shape, SurfaceMask); }

void TScDODUDA::TransformSelection(TCS& Shape, const TDbl2D& PressPane, const TDbl2D& CurrentPane,
                                   const TFrameBuild& Build, TFrameMap Map, bool ShiftHeld,
                                   shape::TFrameDrag& Transform) {
  // Build must fill Transform from the press and current positions before Map reads it for each
  // selected point.
  Build(Shape, PressPane, CurrentPane, Transform, ShiftHeld);
  MapSelectedPoints(Shape, [&](const TDbl2D& p) { return Map(Transform, p); });
}

void TScDODUDA::WarpSelection(TCS& Shape, TWarpMap WarpMap) {
  MapSelectedPoints(Shape, [&](const TDbl2D& p) { return WarpMap(Shape.R0, Shape.R1, p); });
}

bool TScDODUDA::Magnet(TCS& Shape) {
  // The pivot is taken once, before the walk, and every selected point is sent to it.
  const TDbl2D pivot = Shape.R0.rp;
  MapSelectedPoints(Shape, [&](const TDbl2D&) { return pivot; });
  ApplyShape(Shape, true);
  return true;
}

void TScDODUDA::SnapToGrid(TCS& Shape) { TScBase::SnapToGrid(Shape); }

void TScDODUDA::ProjectPoint(const TDbl3D& Point, TDbl2D& Pane) const { TScBase::ProjectPoint(Point, Pane); }

void TScDODUDA::UnprojectPoint(const TDbl2D& Pane, const TDbl3D& Source, TDbl3D& Point) const {
  TScBase::UnprojectPoint(Pane, Source, Point);
}

bool TScDODUDA::KeepsSideProjection() const { return true; }

// Doing nothing here leaves each moved point exactly where its delta puts it.
void TScDODUDA::ConstrainPoint(TCS&, int32_t, int32_t) {}

void TScDODUDA::MoveSelected(TCS& Shape, const TDbl2D& Delta) { TranslateSelected(Shape, Delta); }

void TScDODUDA::SyncFromShape(TCS& Shape) {
  TScBase::SyncFromShape(Shape);
  // The axis scales are read after the base's sync, for the current view's horizontal and vertical
  // axes.
  AxisScaleH = settings::AxisRatios[HAxis];
  AxisScaleV = settings::AxisRatios[VAxis];
}

void TScDODUDA::ResetForShape() {
  SelectViewSide(0);
  shape::FillLineMarks(EditColumnMarks, 1);
  shape::FillLineMarks(EditRowMarks, 1);
}

void TScDODUDA::SelectViewSide(int32_t Side) {
  TScBase::SelectViewSide(Side);
  // A side counts as having a background when its bitmap has any width, so the flag follows the
  // side shown rather than the last load.
  BackgroundLoaded = SideBackgrounds[ViewSide].Width() > 0;
}

// ---------------------------------------------------------------------------------------
// Background pictures

bool TScDODUDA::LoadBackground(const common::TInputFile& File, std::string* Reason) {
  // Tiles are built in locals and copied into SideBackgrounds only once the whole load has
  // succeeded. A throw part way through leaves every side's picture and both flags as they were.
  std::array<TBitmap, 6> tiles;
  bool filled[6] = {};
  try {
    rv::TRVBitmap picture;
    const bool split = settings::AppSettings.AutoSplitBkImage;
    // The most this road keeps of a picture: three sides across and two down when it splits one.
    const shape::TPictureSize need =
        split ? shape::TPictureSize{3 * SideBackgroundSize, 2 * SideBackgroundSize}
              : shape::TPictureSize{SideBackgroundSize, SideBackgroundSize};
    shape::TPictureSize stored;
    shape::LoadPictureFile(File, picture, shape::kPictureBounds, need, &stored);
    // The picture's own proportions choose the split, whatever size it was decoded at.
    const int64_t w = stored.Width, h = stored.Height;
    const TTilePlace* places = nullptr;
    int32_t width = SideBackgroundSize, height = SideBackgroundSize;
    // Cross-multiplying in 64 bits tests the ratio exactly, with no rounding. For example, 3000 x
    // 2000 gives 6000 == 6000 (3:2) and 3000 x 1000 gives 3000 == 3000 (3:1). Any other ratio, or
    // split off, goes to a single side.
    if (split && w * 2 == h * 3) {
      places = kSplit32;
      width = 3 * SideBackgroundSize;
      height = 2 * SideBackgroundSize;
    } else if (split && w == h * 3) {
      places = kSplit31;
      width = 3 * SideBackgroundSize;
    }
    // The picture is brought to exactly the width x height its tiles cover, so the offsets in the
    // tables land on tile edges.
    shape::ReducePictureTo24Bit(picture, width, height);
    shape::FadeBitmap(picture);
    TBitmap faded(0, 0, platform::pf32bit);
    shape::CopyRVBitmapToColor(picture, faded);
    // With a split, all six entries of the table fill their sides. Without one, only the current
    // view side gets the picture.
    if (places) {
      for (int k = 0; k < 6; ++k) {
        CopyBackgroundTile(faded, places[k].X, places[k].Y, tiles[places[k].Side]);
        filled[places[k].Side] = true;
      }
    } else {
      CopyBackgroundTile(faded, 0, 0, tiles[ViewSide]);
      filled[ViewSide] = true;
    }
  } catch (const shape::EPictureLoadError& error) {
    // Reason is written only for the loader's own error, and only when a pointer is given. Any
    // other exception returns false and leaves Reason untouched.
    if (Reason) *Reason = error.Reason;
    return false;
  } catch (...) {
    return false;
  }
  // Only the sides this load filled are replaced, so a single-side load keeps the other five
  // pictures.
  for (int k = 0; k < 6; ++k)
    if (filled[k]) SideBackgrounds[k].Assign(tiles[k]);
  ShowBackground = true;
  BackgroundLoaded = true;
  return true;
}

void TScDODUDA::DrawBackgroundGdiPlus(platform::TDrawing& Graphics) {
  if (SideBackgrounds[ViewSide].Width() > 0) DrawBitmapGdiPlus(Graphics, SideBackgrounds[ViewSide]);
}

void TScDODUDA::DrawBackgroundD2D(platform::TDrawing& Canvas) {
  if (SideBackgrounds[ViewSide].Width() > 0) DrawBitmapD2D(Canvas, SideBackgrounds[ViewSide]);
}

// ---------------------------------------------------------------------------------------
// Painting

void TScDODUDA::DrawShapeGdiPlus(TCS& Shape, platform::TDrawing& Graphics) {
  DrawMesh(Shape, Graphics, false);
}

void TScDODUDA::DrawShapeD2D(TCS& Shape, platform::TDrawing& Canvas) { DrawMesh(Shape, Canvas, true); }

// The lists and their capacity are kept; only the count in use goes to zero, and Batch clears a
// list when it is taken again.
void TScDODUDA::TSegmentBatches::Start() { used_ = 0; }

void TScDODUDA::TSegmentBatches::Add(platform::TColor Colour, TPointF A, TPointF B) {
  std::vector<TPointF>& ends = Batch(Colour);
  ends.push_back(A);
  ends.push_back(B);
}

void TScDODUDA::TSegmentBatches::Draw(platform::TDrawing& Drawing) const {
  // Each colour is drawn in one Lines call, fully opaque and one pixel wide, with each pair of
  // points forming one segment.
  for (size_t k = 0; k < used_; ++k)
    Drawing.Lines(batches_[k].second, ColorToArgb(batches_[k].first, 255), 1);
}

std::vector<TPointF>& TScDODUDA::TSegmentBatches::Batch(platform::TColor Colour) {
  for (size_t k = 0; k < used_; ++k)
    if (batches_[k].first == Colour) return batches_[k].second;
  // The list of batches grows only when every existing batch is in use, so later paints reuse
  // vectors instead of allocating new ones.
  if (used_ == batches_.size()) batches_.emplace_back();
  auto& batch = batches_[used_++];
  batch.first = Colour;
  batch.second.clear();
  return batch.second;
}

void TScDODUDA::DrawMesh(TCS& Shape, platform::TDrawing& Drawing, bool D2D) {
  const int32_t ni = Shape.CPMaxI, nj = Shape.CPMaxJ;
  // The view level sets the stride between drawn grid lines, and values below 1 count as 1.
  const int32_t s = std::max(1, settings::AppSettings.ViewLevel);
  const bool surface = DodudaSurface();
  const bool lines = settings::AppSettings.DodudaLine;
  // The colour of each column's marks, and of each column and row line.
  platform::TColor markColour[shape::kGridMax], columnColour[shape::kGridMax], rowColour[shape::kGridMax];
  for (int32_t i = 0; i < ni; ++i) {
    markColour[i] = shape::GridLineColor(i, ni, 0);
    columnColour[i] = lines && EditColumnMarks[i] == 0 ? kUnmarkedLineColor : markColour[i];
  }
  for (int32_t j = 0; j < nj; ++j)
    rowColour[j] = lines && EditRowMarks[j] == 0 ? kUnmarkedLineColor : shape::GridLineColor(j, nj, 1);
  GridToScreenF(Shape, screenPoints_);
  // screenPoints_ is laid out with j fastest, at i x nj + j.
  auto at = [&](int32_t i, int32_t j) { return screenPoints_[static_cast<size_t>(i) * nj + j]; };
  // The facing of the step-1 triangles serves the mask and, at step 1, the mesh.
  FindFacing(Shape);
  auto facing = [&](int32_t i0, int32_t j0, int32_t i1, int32_t j1, int bit) {
    // At step 1 the stored bits are reused. At a coarser step, the corners of the coarse cell are
    // tested again with the same two triangles.
    if (s == 1) return (facing_[static_cast<size_t>(i0) * (nj - 1) + j0] & bit) != 0;
    const auto& p = Shape.CP;
    return bit == 1 ? Faces(p[i0][j0], p[i1][j0], p[i0][j1]) : Faces(p[i1][j1], p[i0][j1], p[i1][j0]);
  };

  segments_.Start();
  // Integer division drops points that do not fill a whole step. For example, ni = 10 with s = 4
  // gives 2 cells reaching i = 8, so column 9 is not drawn.
  for (int32_t u = 0; u < (ni - 1) / s; ++u)
    for (int32_t k = 0; k < (nj - 1) / s; ++k) {
      const int32_t i0 = s * u, i1 = s * (u + 1), j0 = s * k, j1 = s * (k + 1);
      // Each facing triangle adds its two grid-aligned edges, and the diagonal is never drawn.
      // With Surface off, edges shared by neighbouring cells are added twice.
      if (!surface || facing(i0, j0, i1, j1, 1)) {
        segments_.Add(columnColour[i0], at(i0, j0), at(i0, j1));
        segments_.Add(rowColour[j0], at(i0, j0), at(i1, j0));
      }
      if (!surface || facing(i0, j0, i1, j1, 2)) {
        segments_.Add(columnColour[i1], at(i1, j0), at(i1, j1));
        segments_.Add(rowColour[j1], at(i0, j1), at(i1, j1));
      }
    }
  segments_.Draw(Drawing);
  // This rebuilds the mask from this paint's facing_. Hit tests use it until the next paint.
  MaskFromFacing(Shape);
  for (int32_t j = 0; j < nj; ++j)
    for (int32_t i = 0; i < ni; ++i) {
      if (!IsEditable(i, j)) continue;
      const platform::TColor colour = markColour[i];
      // The square flag is set only where both indices are even, for example at (2, 4) but not at
      // (2, 3).
      const bool square = i % 2 == 0 && j % 2 == 0;
      if (D2D)
        DrawPointMarkD2D(Drawing, colour, Shape.RP[i][j], Shape.SP[i][j], Shape.GP[i][j], at(i, j), square);
      else
        DrawPointMarkGdiPlus(Drawing, colour, Shape.RP[i][j], Shape.SP[i][j], Shape.GP[i][j], at(i, j),
                             square);
    }
}

}  // namespace editor
