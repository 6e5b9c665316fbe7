// The image view's composition: the zoom lookup tables that map view columns and rows to bitmap
// columns and rows (and back), and DrawLayersTo, which paints the background and every visible
// layer (placed, rotated, magnified, masked, blended) into a target, then the marks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "common/Round.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRotate.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/core/draw/RVGeometry.h"
#include "rastova/view/RastovaViewStartup.h"
#include "rastova/view/canvas/RVCanvas.h"
#include "rastova/view/core/RastovaView.h"

namespace rv {

using common::RoundInt;
using common::TruncInt;

namespace {

// The zoom tables of one axis describe view positions 0 .. J + 1 of the zoomed image (J: its
// zoomed size plus the visible size) and bitmap positions 0 .. K + 1 (K: J + 1 scaled back).
// Positions are scaled by dividing by the zoom, not by multiplying with its rounded inverse: at
// 300 % view column 3 is bitmap column 1 (3 x 0.333... truncates to 0), so every bitmap column
// is equally wide. Above 100 % a view position shows the bitmap position it scales to, and a
// bitmap position starts at the first view position showing it; at 100 % or below a bitmap
// position lands on the view position it scales to, and a view position shows the first bitmap
// position landing on it. An entry no position reaches holds 0.
using TZoomTableRange = TRastovaView::TZoomTableRange;

int64_t BitmapOfView(double zoom, int64_t v) {
  return common::Trunc(static_cast<long double>(v) * 100 / zoom);
}
int64_t ViewOfBitmap(double zoom, int64_t b) {
  return common::Trunc(static_cast<long double>(b) * zoom / 100);
}

// The first p in [Lo, Hi] where the non-decreasing F reaches Target (Hi + 1 when none does),
// looked for around Guess first: positions scale almost linearly, so it is nearly always there.
template <class F>
int64_t FirstReaching(const F& f, int64_t target, int64_t lo, int64_t hi, int64_t guess) {
  int64_t a = lo, b = hi + 1;  // the answer lies in [a, b]
  const auto probe = [&](int64_t p) {
    if (p < a || p >= b) return;
    if (f(p) >= target)
      b = p;
    else
      a = p + 1;
  };
  probe(guess);
  probe(guess - 1);
  probe(guess + 1);
  while (a < b) {
    const int64_t m = a + (b - a) / 2;
    if (f(m) >= target)
      b = m;
    else
      a = m + 1;
  }
  return a;
}

int32_t ScrToBmpAt(const TZoomTableRange& r, int64_t v) {
  if (v < 0 || v > r.J + 1) return 0;
  if (r.Zoom > 100)
    return v <= r.J ? static_cast<int32_t>(std::min<int64_t>(BitmapOfView(r.Zoom, v), r.Last)) : 0;
  const auto land = [&](int64_t b) { return ViewOfBitmap(r.Zoom, b); };
  const int64_t b = FirstReaching(land, v, 0, r.K, common::Ceil(static_cast<long double>(v) * 100 / r.Zoom));
  return b <= r.K && land(b) == v ? static_cast<int32_t>(std::min<int64_t>(b, r.Last)) : 0;
}

int32_t BmpToScrAt(const TZoomTableRange& r, int64_t b) {
  if (b < 0 || b > r.K + 1) return 0;
  if (r.Zoom <= 100) return b <= r.K ? static_cast<int32_t>(ViewOfBitmap(r.Zoom, b)) : 0;
  const auto shown = [&](int64_t v) { return BitmapOfView(r.Zoom, v); };
  const int64_t v = FirstReaching(shown, b, 0, r.J, common::Ceil(static_cast<long double>(b) * r.Zoom / 100));
  return v <= r.J && shown(v) == b ? static_cast<int32_t>(v) : 0;
}

// The range of one axis's tables for a zoomed size and a visible size; false when they would be
// too large to be of use (the conversions then use their formulas).
bool AxisRange(int32_t zoomedSize, int32_t dstSize, double zoom, int32_t bitmapSize, TZoomTableRange& r) {
  const int64_t j = int64_t(zoomedSize) + dstSize;
  const int64_t k = BitmapOfView(zoom, j + 1);
  if (j + 2 > kMaxZoomedSize + 65536 || k + 2 > kMaxZoomedSize + 65536 || k < 0) return false;
  r = TZoomTableRange{zoom, j, k, std::max(bitmapSize - 1, 0), 0, 0, 0, 0};
  return true;
}

// The entry at I of a table kept as a window from Base on, or worked out when outside it.
int32_t EntryAt(const std::vector<int32_t>& window, int64_t base, int64_t i, const TZoomTableRange& r,
                int32_t (*workedOut)(const TZoomTableRange&, int64_t)) {
  if (i >= base && i - base < int64_t(window.size())) return window[size_t(i - base)];
  return workedOut(r, i);
}

// Makes Window the entries [First, End) of a table, Base its first position; counts the work.
void BuildWindow(std::vector<int32_t>& window, int64_t& base, int64_t first, int64_t end,
                 const TZoomTableRange& r, int32_t (*workedOut)(const TZoomTableRange&, int64_t),
                 int64_t& count) {
  window.resize(size_t(std::max<int64_t>(end - first, 0)));
  for (size_t i = 0; i < window.size(); ++i) window[i] = workedOut(r, first + int64_t(i));
  base = first;
  count += int64_t(window.size());
}

TRVClipRect ClipOf(const platform::TRect& r) { return TRVClipRect{r.Left, r.Top, r.Right, r.Bottom}; }

// A box outlined with a pen of the width on a W x H bitmap, its sides brought to at most the pen's
// reach past the bitmap's edges, where they still do not show: the canvas is then given no
// coordinates at the ends of the range.
platform::TRect WithinReach(platform::TRect r, int32_t w, int32_t h, int32_t pen) {
  const int32_t m = std::clamp(pen, 0, 1 << 16) + 2;
  r.Left = std::clamp(r.Left, -m, w + m);
  r.Right = std::clamp(r.Right, -m, w + m);
  r.Top = std::clamp(r.Top, -m, h + m);
  r.Bottom = std::clamp(r.Bottom, -m, h + m);
  return r;
}

// The size at which a picture shown at w x h is made for one drawing: w x h itself when it
// takes at most `limit` pixels, else scaled down alike on both axes to `limit` pixels (each
// side at least 1). A drawing makes such a picture for what it shows, and the layer's own
// pixels justify as many as the layer has, so the limit is the larger of the target's pixels
// and the layer's: a display size read from a file may be any number.
struct TFitted {
  int32_t W, H;
};

TFitted FitPixels(int32_t w, int32_t h, int64_t limit) {
  if (w <= 0 || h <= 0 || int64_t(w) * h <= limit) return {w, h};
  limit = std::max<int64_t>(limit, 1);
  const double s = std::sqrt(static_cast<double>(limit) / (double(w) * h));
  int64_t fw = std::clamp<int64_t>(common::Trunc(w * s), 1, w);
  int64_t fh = std::clamp<int64_t>(common::Trunc(h * s), 1, h);
  // A side held at 1 pixel leaves the other side the whole limit.
  if (fw * fh > limit) {
    if (fw == 1)
      fh = limit;
    else
      fw = limit;
  }
  return {static_cast<int32_t>(fw), static_cast<int32_t>(fh)};
}

int64_t PixelsOf(TRVBitmap& b) { return int64_t(b.GetWidth()) * b.GetHeight(); }

// A turned picture with more than this many times the pixels the drawing may make is made only
// where it lands in the target. A turn at most doubles a picture's pixels unless the picture is
// long and thin: a 16,000 x 1 line turned by 45 degrees spans 11,314 x 11,314 pixels.
constexpr int64_t kTurnedGrowth = 2;
// Source pixels kept around the visible part of a picture, for the reach of the zoom filters.
constexpr int64_t kWindowMargin = 4;

}  // namespace

void TRastovaView::ClearZoomTables() {
  FScrToBmpX.clear();
  FScrToBmpY.clear();
  FBmpToScrX.clear();
  FBmpToScrY.clear();
  FScrToBmpX.shrink_to_fit();
  FScrToBmpY.shrink_to_fit();
  FBmpToScrX.shrink_to_fit();
  FBmpToScrY.shrink_to_fit();
  FZoomRangeX = FZoomRangeY = TZoomTableRange{};
  FScrToBmpXLen = FScrToBmpYLen = 0;
  FScrTableXLen = FScrTableYLen = 0;
  FBmpTableXLen = FBmpTableYLen = 0;
  FScrToBmpXView = FScrToBmpYView = nullptr;
  FBmpToScrXView = FBmpToScrYView = nullptr;
  FTableZoomX = FTableZoomY = -1;
  FTableDstWidth = FTableDstHeight = -1;
  FTableBmpWidth = FTableBmpHeight = -1;
}

int32_t TRastovaView::ScrToBmpEntry(bool Vertical, int64_t ViewPos) {
  const TZoomTableRange& r = Vertical ? FZoomRangeY : FZoomRangeX;
  return EntryAt(Vertical ? FScrToBmpY : FScrToBmpX, r.ScrBase, ViewPos, r, ScrToBmpAt);
}

int32_t TRastovaView::BmpToScrEntry(bool Vertical, int64_t BitmapPos) {
  const TZoomTableRange& r = Vertical ? FZoomRangeY : FZoomRangeX;
  return EntryAt(Vertical ? FBmpToScrY : FBmpToScrX, r.BmpBase, BitmapPos, r, BmpToScrAt);
}

int32_t TRastovaView::SnapViewX(int32_t X) {
  if (X < 0) X = 0;
  if (X < FZoomedWidth && FScrToBmpXLen > 0 && FScrTableXLen > 0 && X < FScrToBmpXLen &&
      FTableZoomX == FZoomX) {
    const int32_t b = ScrToBmpEntry(false, X);
    if (b >= 0 && b < FZoomRangeX.K + 2) return BmpToScrEntry(false, b);
  }
  return X;
}

int32_t TRastovaView::SnapViewY(int32_t Y) {
  if (Y < 0) Y = 0;
  if (Y < FZoomedHeight && FScrToBmpYLen > 0 && FScrTableYLen > 0 && Y < FScrToBmpYLen &&
      FTableZoomY == FZoomY) {
    const int32_t b = ScrToBmpEntry(true, Y);
    if (b >= 0 && b < FZoomRangeY.K + 2) return BmpToScrEntry(true, b);
  }
  return Y;
}

void TRastovaView::PlaceZoomWindows(bool Vertical, int32_t ViewPos) {
  TZoomTableRange& r = Vertical ? FZoomRangeY : FZoomRangeX;
  std::vector<int32_t>& scrToBmp = Vertical ? FScrToBmpY : FScrToBmpX;
  std::vector<int32_t>& bmpToScr = Vertical ? FBmpToScrY : FBmpToScrX;
  int32_t& scrLen = Vertical ? FScrTableYLen : FScrTableXLen;
  const int32_t bmpLen = Vertical ? FBmpTableYLen : FBmpTableXLen;
  const int64_t scrTotal = r.J + 2, bmpTotal = r.K + 2;
  const int64_t a = std::clamp<int64_t>(ViewPos, 0, scrTotal - 1);
  scrLen = static_cast<int32_t>(std::min<int64_t>(Vertical ? FDstHeight : FDstWidth, scrTotal - a));
  const int64_t b = std::clamp<int64_t>(std::max(0, ScrToBmpEntry(Vertical, a) - (Vertical ? FSrcY : FSrcX)),
                                        0, bmpTotal - 1);
  r.ScrView = a;
  r.BmpView = b;
  // What the view shows from the window pointers on, at most its size; a window is built anew,
  // with as much again on either side so that scrolling mostly only moves the pointers, when it
  // does not hold all of that.
  const int64_t shown = std::max(Vertical ? GetViewHeight() : GetViewWidth(), 1);
  const auto place = [&](std::vector<int32_t>& window, int64_t& base, int64_t first, int64_t length,
                         int64_t total, int32_t (*workedOut)(const TZoomTableRange&, int64_t)) {
    const int64_t need = std::clamp<int64_t>(length, 1, shown), end = std::min(total, first + need);
    if (first < base || end > base + int64_t(window.size()))
      BuildWindow(window, base, std::max<int64_t>(first - need, 0), std::min(total, end + need), r, workedOut,
                  FZoomTableEntries);
    return window.data() + (first - base);
  };
  (Vertical ? FScrToBmpYView : FScrToBmpXView) = place(scrToBmp, r.ScrBase, a, scrLen, scrTotal, ScrToBmpAt);
  (Vertical ? FBmpToScrYView : FBmpToScrXView) = place(bmpToScr, r.BmpBase, b, bmpLen, bmpTotal, BmpToScrAt);
}

void TRastovaView::PrepareZoomTables() {
  if (FZoomX != FTableZoomX || FZoomY != FTableZoomY || FDstWidth != FTableDstWidth ||
      FDstHeight != FTableDstHeight || FBitmapWidth != FTableBmpWidth || FBitmapHeight != FTableBmpHeight) {
    ClearZoomTables();
    if (FDstWidth == 0 || FDstHeight == 0 || !FRVBitmap || FRVBitmap->GetWidth() == 0 ||
        FRVBitmap->GetHeight() == 0)
      return;
    if (!AxisRange(FZoomedWidth, FDstWidth, FZoomX, FBitmapWidth, FZoomRangeX) ||
        !AxisRange(FZoomedHeight, FDstHeight, FZoomY, FBitmapHeight, FZoomRangeY)) {
      ClearZoomTables();
      return;
    }
    FScrToBmpXLen = static_cast<int32_t>(FZoomRangeX.J + 2);
    FScrToBmpYLen = static_cast<int32_t>(FZoomRangeY.J + 2);
    FScrTableXLen = FDstWidth;
    FScrTableYLen = FDstHeight;
    FBmpTableXLen = TruncInt(static_cast<long double>(FDstWidth) * FInvZoomX);
    FBmpTableYLen = TruncInt(static_cast<long double>(FDstHeight) * FInvZoomY);
    FTableZoomX = FZoomX;
    FTableZoomY = FZoomY;
    FTableDstWidth = FDstWidth;
    FTableDstHeight = FDstHeight;
    FTableBmpWidth = FBitmapWidth;
    FTableBmpHeight = FBitmapHeight;
  }
  if (FScrTableXLen == 0) return;
  // Scrolling moves the windows' pointers, and the windows when it leaves them.
  const int32_t a = SnapViewX(FViewX), b = SnapViewY(FViewY);
  PlaceZoomWindows(false, a);
  PlaceZoomWindows(true, b);
}

// ---------------------------------------------------------------- composition

void TRastovaView::DrawLayersTo(TRVBitmap* Dest, TRVRowTable* RowTable, bool DrawMarks, bool DrawBackground,
                                const platform::TRect* ClipRect) {
  if (!Dest) return;
  SyncLayerSizes();
  UpdateSourceRect();
  PrepareZoomTables();
  if (!FRVBitmap || FRVBitmap->GetWidth() == 0 || FRVBitmap->GetHeight() == 0) return;
  if (FRVBitmap->HasAlphaBitmap()) {
    TRVBitmap* a = FRVBitmap->AlphaBitmap();
    if (a->GetWidth() != FRVBitmap->GetWidth() || a->GetHeight() != FRVBitmap->GetHeight()) return;
  }
  bool first = true;
  for (int32_t i = 0; i < GetLayersCount() && !DrawingStopped(); ++i) {
    TRVLayer& l = *FLayers[size_t(i)];
    if (!l.Visible || FDstWidth == 0 || FDstHeight == 0) continue;
    if (l.Bitmap->GetWidth() < FMinLayerSizeToDraw && l.Bitmap->GetHeight() < FMinLayerSizeToDraw) continue;
    DrawLayer(Dest, RowTable, i, first, DrawMarks, DrawBackground, ClipRect);
  }
  if ((FLayersDrawMode == 2 || FLayersDrawMode == 3) && Dest->GetPixelFormat() == rv24RGB) {
    const TRVLayer& l0 = *FLayers[0];
    const int64_t left = l0.DrawDest[0], top = l0.DrawDest[1];
    const int64_t right = left + l0.DrawDest[2], bottom = top + l0.DrawDest[3];
    const int32_t w = Dest->GetWidth(), h = Dest->GetHeight();
    // Beyond +-255 every channel ends at 0 or 255 anyway; the bound keeps the sum in range.
    const int32_t lighten = IntClamp(FLayersDrawParam, -255, 255);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = Dest->GetScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = row + size_t(x) * 3;
        if (FLayersDrawMode == 2) {
          if ((y < top || y > bottom || x < left || x > right) && (x + y) % 2 == 0) p[0] = p[1] = p[2] = 128;
        } else if (y < top || y >= bottom || x < left || x >= right) {
          for (int c = 0; c < 3; ++c) p[c] = ClampToByte(p[c] + lighten);
        }
      }
    }
  }
  if (first && DrawBackground) PaintBackground(Dest, ClipRect, true, *FLayers[0]);
  if (DrawMarks) {
    platform::TBitmap* bitmap = Dest->BitmapView();
    if (bitmap) {
      DrawSelectionOverlays(bitmap);
      DrawPixelGrid(bitmap);
    }
  }
}

void TRastovaView::PaintBackground(TRVBitmap* Dest, const platform::TRect* ClipRect, bool Force,
                                   TRVLayer& Layer) {
  if (!Force && FOffsetX < 1 && FOffsetY < 1 && FDstWidth >= Dest->GetWidth() &&
      FDstHeight >= Dest->GetHeight()) {
    TRVBitmap* b = Layer.Bitmap;
    const bool opaque = !FEnableAlphaChannel || !b->HasAlphaBitmap() || b->AlphaBitmap()->Full;
    if (opaque && Layer.Opacity > 254) return;
  }
  platform::TBitmap* bitmap = Dest->BitmapView();
  if (!bitmap) return;
  platform::TCanvas& canvas = bitmap->Canvas();
  const int32_t w = Dest->GetWidth(), h = Dest->GetHeight();
  if (ClipRect) {
    const platform::TRegion clip(
        platform::Rect(ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1));
    canvas.SetClipRegion(&clip);
  }
  bool handled = false;
  Fire(FOnDrawBackground, false, canvas, platform::Rect(0, 0, w, h), handled);
  if (!handled)
    PaintViewBackground(
        false, canvas, bitmap, FWallPaperStyle, FWallPaper.get(), FGradientEndColor, FChessboardBrushStyle,
        FChessboardSize, FOffsetX, FOffsetY, common::SaturateInt32(int64_t(FOffsetX) + FDstWidth),
        common::SaturateInt32(int64_t(FOffsetY) + FDstHeight), 0, 0, w, h, FBackground, FBackgroundStyle);
  if (ClipRect) canvas.SetClipRegion(nullptr);
}

std::unique_ptr<TRVBitmap> TRastovaView::CombinedAlpha(TRVLayer& Layer, TRVLayer& Mask, bool TemporaryMask) {
  TRVBitmap& mb = *Mask.Bitmap;
  const int32_t mw = mb.GetWidth(), mh = mb.GetHeight();
  // A mask without pixels masks nothing (and would divide by zero below).
  if (mw == 0 || mh == 0) return nullptr;
  if (mb.GetPixelFormat() != rv8g) {
    mb.RemoveAlphaBitmap(false, platform::clWhite);
    mb.SetPixelFormat(rv8g);
  }
  TRVBitmap& lb = *Layer.Bitmap;
  const int32_t w = lb.GetWidth(), h = lb.GetHeight();
  if (w == 0 || h == 0) return nullptr;
  TRVBitmap* own = lb.HasAlphaBitmap() ? lb.AlphaBitmap() : nullptr;
  auto result = std::make_unique<TRVBitmap>(w, h, rv8g);
  const double nx = double(Mask.GetDisplayWidth()) / mw, ny = double(Mask.GetDisplayHeight()) / mh;
  const double sx = double(Layer.GetDisplayWidth()) / w, sy = double(Layer.GetDisplayHeight()) / h;
  const int32_t l0w = FLayers[0]->Bitmap->GetWidth(), l0h = FLayers[0]->Bitmap->GetHeight();
  const uint8_t param = static_cast<uint8_t>(IntClamp(FLayersDrawParam, 0, 255));
  // The mask's column under each of the layer's, the same on every row: formed once, as a
  // picture some thousands of pixels wide would otherwise round each of its millions of pixels.
  // A column indexes LINE: the draw parameter (beside the bottom layer, under a temporary mask),
  // 0 (off the mask), then the mask's row.
  std::vector<int32_t> columns(static_cast<size_t>(w));
  for (int32_t i = 0; i < w; ++i) {
    const double bottomX = Layer.PosX + sx * i;
    if (TemporaryMask && (bottomX < 0 || bottomX > l0w)) {
      columns[size_t(i)] = 0;
      continue;
    }
    const int64_t m = common::Round(sx * i / nx - Mask.PosX / nx + Layer.PosX / nx);
    columns[size_t(i)] = m >= 0 && m < mw ? static_cast<int32_t>(m) + 2 : 1;
  }
  std::vector<uint8_t> line(static_cast<size_t>(mw) + 2);
  line[0] = param;
  int64_t lineRow = -1;  // the mask's row LINE holds, -1 for none (zeros)
  for (int32_t o = 0; o < h; ++o) {
    uint8_t* out = result->GetScanLine(o);
    // Rounded as Round rounds it, in doubles: a picture a pixel wide and a million tall would
    // otherwise spend most of its paint rounding in long doubles.
    const int64_t row = common::RoundWithError(sy * o / ny - Mask.PosY / ny + Layer.PosY / ny, 0);
    const double bottomY = Layer.PosY + sy * o;
    if (TemporaryMask && (bottomY < 0 || bottomY > l0h)) {
      std::memset(out, param, size_t(w));
      continue;
    }
    const int64_t shown = row >= 0 && row < mh ? row : -1;
    if (shown != lineRow) {
      if (shown >= 0)
        std::memcpy(line.data() + 2, mb.GetScanLine(static_cast<int32_t>(shown)), size_t(mw));
      else
        std::memset(line.data() + 2, 0, size_t(mw));
      lineRow = shown;
    }
    const int32_t* column = columns.data();
    if (own) {
      const uint8_t* arow = own->GetScanLine(o);
      for (int32_t i = 0; i < w; ++i) out[i] = std::min(arow[i], line[size_t(column[i])]);
    } else {
      for (int32_t i = 0; i < w; ++i) out[i] = line[size_t(column[i])];
    }
  }
  result->Full = false;
  return result;
}

void TRastovaView::DrawLayer(TRVBitmap* Dest, TRVRowTable* RowTable, int32_t Index, bool& First,
                             bool DrawMarks, bool DrawBackground, const platform::TRect* ClipRect) {
  TRVLayer& l = *FLayers[size_t(Index)];
  // a. The mask: the next layer when it is one, or with draw mode 1 a temporary one.
  std::unique_ptr<TRVLayer> temporary;
  TRVLayer* mask = nullptr;
  if (Index + 1 < GetLayersCount() && FLayers[size_t(Index) + 1]->IsMask && !l.IsMask && l.Rotation == 0) {
    mask = FLayers[size_t(Index) + 1].get();
  } else if (Index > 0 && FLayersDrawMode == 1) {
    auto* m = new TRVBitmap(l.Bitmap->GetWidth(), l.Bitmap->GetHeight(), rv8g);
    m->Fill(255);
    temporary = std::make_unique<TRVLayer>(this, true, m);
    temporary->PosX = l.PosX;
    temporary->PosY = l.PosY;
    temporary->DisplayWidth = l.DisplayWidth;
    temporary->DisplayHeight = l.DisplayHeight;
    mask = temporary.get();
  }
  std::unique_ptr<TRVBitmap> ownAlpha;
  bool masked = false;
  if (mask) {
    std::unique_ptr<TRVBitmap> combined =
        l.MaskedAlphaCache ? std::move(l.MaskedAlphaCache) : CombinedAlpha(l, *mask, temporary != nullptr);
    if (combined) {
      ownAlpha = l.Bitmap->ReplaceAlphaBitmap(std::move(combined));
      masked = true;
    }
  }
  // Whatever happens while drawing, the layer's own alpha channel comes back.
  struct TRestore {
    TRVLayer& Layer;
    std::unique_ptr<TRVBitmap>& Own;
    bool Masked;
    ~TRestore() {
      if (Masked) Layer.MaskedAlphaCache = Layer.Bitmap->ReplaceAlphaBitmap(std::move(Own));
    }
  } restore{l, ownAlpha, masked};

  if (First && DrawBackground) PaintBackground(Dest, ClipRect, false, l);
  const bool noDisplaySize = l.DisplayWidth == 0 && l.DisplayHeight == 0;
  TResampleFilter filter = FZoomFilter;
  if (FDelayZoomCountdown > 0 || (noDisplaySize && FZoomX == 100 && FZoomY == 100))
    filter = rfNone;
  else if (l.UseResampleFilter)
    filter = l.ResampleFilter;
  const bool blendOverBackground = FBackgroundStyle == rvbsSolid && First;
  const bool positioned =
      !FLayersAutoSize && (GetLayersCount() > 1 || !noDisplaySize || l.PosX != 0 || l.PosY != 0);
  TRVRowTable ownRows;
  const TRVClipRect clip = ClipRect ? ClipOf(*ClipRect) : TRVClipRect{};
  const TLayerDraw how{RowTable ? *RowTable : ownRows, ClipRect ? &clip : nullptr, ClipRect, filter,
                       blendOverBackground};
  if (positioned)
    DrawLayerPositioned(Dest, Index, how);
  else
    DrawLayerWholeView(Dest, l, how);
  if (DrawMarks) DrawLayerMarks(Dest, Index);
  First = false;
}

// The part of a source range [SourceBegin, SourceBegin + SourceSize) drawn over the view range
// [ViewBegin, ViewEnd) that lands on [VisibleBegin, VisibleEnd), with a margin: false when none
// does.
bool TRastovaView::AxisWindow(int64_t ViewBegin, int64_t ViewEnd, int64_t SourceBegin, int64_t SourceSize,
                              int64_t VisibleBegin, int64_t VisibleEnd, TAxisWindow& Out) {
  const int64_t a = std::max(ViewBegin, VisibleBegin), b = std::min(ViewEnd, VisibleEnd);
  if (ViewEnd <= ViewBegin || SourceSize <= 0 || a >= b) return false;
  const double perView = double(SourceSize) / double(ViewEnd - ViewBegin);
  const int64_t begin = std::max<int64_t>(
      SourceBegin,
      common::Trunc(std::floor(double(SourceBegin) + double(a - ViewBegin) * perView)) - kWindowMargin);
  const int64_t end = std::min<int64_t>(
      SourceBegin + SourceSize,
      common::Trunc(std::ceil(double(SourceBegin) + double(b - ViewBegin) * perView)) + kWindowMargin);
  if (begin >= end) return false;
  Out.Shown = std::max<int64_t>(1, common::Trunc(std::ceil(double(b - a) * perView)));
  Out.Begin = static_cast<int32_t>(begin);
  Out.End = static_cast<int32_t>(end);
  Out.ViewBegin = common::SaturateInt32(ViewBegin + common::Round(double(begin - SourceBegin) / perView));
  Out.ViewEnd = common::SaturateInt32(ViewBegin + common::Round(double(end - SourceBegin) / perView));
  return Out.ViewEnd > Out.ViewBegin;
}

bool TRastovaView::VisibleWindows(const TLayerPlace& P, TRVBitmap& Dest, const platform::TRect* ClipRect,
                                  TAxisWindow& WX, TAxisWindow& WY) {
  // The clip rectangle's right and bottom edges are inclusive.
  const int64_t x0 = ClipRect ? std::max(ClipRect->Left, 0) : 0,
                y0 = ClipRect ? std::max(ClipRect->Top, 0) : 0;
  const int64_t x1 =
      ClipRect ? std::min<int64_t>(int64_t(ClipRect->Right) + 1, Dest.GetWidth()) : Dest.GetWidth();
  const int64_t y1 =
      ClipRect ? std::min<int64_t>(int64_t(ClipRect->Bottom) + 1, Dest.GetHeight()) : Dest.GetHeight();
  return AxisWindow(P.Left, P.Right, P.SX, P.SW, x0, x1, WX) &&
         AxisWindow(P.Top, P.Bottom, P.SY, P.SH, y0, y1, WY);
}

TRastovaView::TLayerPlace TRastovaView::PlaceLayer(TRVLayer& l, int32_t SourceW, int32_t SourceH) {
  const int32_t w = l.GetDisplayWidth(), h = l.GetDisplayHeight();
  // The screen edge of a picture position: one pixel further where mapping it back falls short or
  // past, but never beyond the ends of the range.
  const auto edge = [](int64_t bp, auto toScreen, auto toPicture) {
    const int32_t b = common::SaturateInt32(bp);
    int32_t e = toScreen(b);
    const int32_t back = toPicture(e);
    if (back < b && e < INT32_MAX)
      ++e;
    else if (back > b && e > INT32_MIN)
      --e;
    return e;
  };
  const auto edgeX = [&](int64_t bx) {
    return edge(
        bx, [this](int32_t v) { return XBmp2Scr(v); }, [this](int32_t v) { return XScr2Bmp(v); });
  };
  const auto edgeY = [&](int64_t by) {
    return edge(
        by, [this](int32_t v) { return YBmp2Scr(v); }, [this](int32_t v) { return YScr2Bmp(v); });
  };
  TLayerPlace p;
  p.Left = edgeX(l.PosX);
  p.Right = edgeX(int64_t(l.PosX) + w);
  p.Top = edgeY(l.PosY);
  p.Bottom = edgeY(int64_t(l.PosY) + h);
  p.SX = p.SY = 0;
  p.SW = SourceW;
  p.SH = SourceH;
  p.Screen = platform::Rect(p.Left, p.Top, p.Right, p.Bottom);
  if (!l.ClipToImage || w == 0 || h == 0) return p;
  const int32_t l0w = FLayers[0]->Bitmap->GetWidth(), l0h = FLayers[0]->Bitmap->GetHeight();
  // A place may span more than the 32-bit range (from one end of it to the other).
  const int64_t screenW = int64_t(p.Screen.Right) - p.Screen.Left,
                screenH = int64_t(p.Screen.Bottom) - p.Screen.Top;
  if (XScr2Bmp(p.Left) < 0) {
    p.Left = XBmp2Scr(0);
    p.SX = TruncInt(std::fabs(static_cast<long double>(SourceW) / w * l.PosX));
    p.SW -= p.SX;
  }
  if (XScr2Bmp(p.Right) > l0w && screenW != 0) {
    p.Right = XBmp2Scr(l0w);
    p.SW = TruncInt(static_cast<long double>(SourceW) / screenW * (int64_t(p.Right) - p.Left));
  }
  if (YScr2Bmp(p.Top) < 0) {
    p.Top = YBmp2Scr(0);
    p.SY = TruncInt(std::fabs(static_cast<long double>(SourceH) / h * l.PosY));
    p.SH -= p.SY;
  }
  if (YScr2Bmp(p.Bottom) > l0h && screenH != 0) {
    p.Bottom = YBmp2Scr(l0h);
    p.SH = TruncInt(static_cast<long double>(SourceH) / screenH * (int64_t(p.Bottom) - p.Top));
  }
  return p;
}

void TRastovaView::PlaceTurnedLayer(TRVLayer& l, int32_t W, int32_t H, int32_t PosX, int32_t PosY,
                                    TTurnPlan& Plan) {
  if (l.Bitmap->IsEmpty() || Plan.WorkW <= 0 || Plan.WorkH <= 0)
    Plan.TurnedW = Plan.TurnedH = 0;
  else
    RotatedBitmapSize(Plan.WorkW, Plan.WorkH, l.Rotation, Plan.TurnedW, Plan.TurnedH);
  TRVPoint corners[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  RotatePoints(corners, 3, TruncInt(W * l.RotateCenterX), TruncInt(H * l.RotateCenterY), l.Rotation);
  int32_t minX = corners[0].x, minY = corners[0].y;
  for (int c = 0; c < 4; ++c) {
    minX = std::min(minX, corners[c].x);
    minY = std::min(minY, corners[c].y);
    l.Corners[c].x = common::SaturateInt32(
        int64_t(TruncInt(static_cast<long double>(corners[c].x + int64_t(PosX)) * FZoomFactorX)) + FOffsetX -
        FViewX);
    l.Corners[c].y = common::SaturateInt32(
        int64_t(TruncInt(static_cast<long double>(corners[c].y + int64_t(PosY)) * FZoomFactorY)) + FOffsetY -
        FViewY);
  }
  // The turned picture's size in display pixels. A picture made only where it lands may be
  // coarser than the display size, a side of 1 pixel standing for more: it is enlarged alike on
  // both axes, by the scale of the side that was not held at 1, so that the angle holds.
  if (Plan.Windowed && (Plan.WorkW != W || Plan.WorkH != H) && W > 0 && H > 0) {
    const double k = std::min(double(Plan.WorkW) / W, double(Plan.WorkH) / H);
    l.DisplayWidth = common::SaturateInt32(common::Round(Plan.TurnedW / k));
    l.DisplayHeight = common::SaturateInt32(common::Round(Plan.TurnedH / k));
  } else {
    l.DisplayWidth = Plan.WorkW == W
                         ? Plan.TurnedW
                         : common::SaturateInt32(int64_t(Plan.TurnedW) * W / std::max(Plan.WorkW, 1));
    l.DisplayHeight = Plan.WorkH == H
                          ? Plan.TurnedH
                          : common::SaturateInt32(int64_t(Plan.TurnedH) * H / std::max(Plan.WorkH, 1));
  }
  l.PosX = common::SaturateInt32(int64_t(PosX) + minX);
  l.PosY = common::SaturateInt32(int64_t(PosY) + minY);
}

TRastovaView::TTurnPlan TRastovaView::PlanLayerTurn(TRVBitmap* Dest, TRVLayer& l,
                                                    const platform::TRect* ClipRect) {
  const int32_t w = l.GetDisplayWidth(), h = l.GetDisplayHeight(), posX = l.PosX, posY = l.PosY;
  // The picture is turned at the display size, or scaled down alike on both axes (so that the
  // angle holds) to what the drawing may make.
  const int64_t limit = std::max(PixelsOf(*Dest), PixelsOf(*l.Bitmap));
  const TFitted fitted = FitPixels(w, h, limit);
  TTurnPlan plan;
  plan.WorkW = fitted.W;
  plan.WorkH = fitted.H;
  PlaceTurnedLayer(l, w, h, posX, posY, plan);
  if (int64_t(plan.TurnedW) * plan.TurnedH <= kTurnedGrowth * limit) return plan;
  // Only the part that lands in the target is made; seen from far, also more coarsely, as the
  // target shows no finer.
  plan.Windowed = true;
  for (int attempt = 0;; ++attempt) {
    PlaceTurnedLayer(l, w, h, posX, posY, plan);
    TAxisWindow wx, wy;
    const int64_t shown = VisibleWindows(PlaceLayer(l, plan.TurnedW, plan.TurnedH), *Dest, ClipRect, wx, wy)
                              ? wx.Shown * wy.Shown
                              : 0;
    plan.Drawable = shown <= kTurnedGrowth * limit;
    if (shown <= limit || attempt == 3) return plan;
    const double s = std::sqrt(double(limit) / double(shown));
    plan.WorkW = std::max(1, TruncInt(plan.WorkW * s));
    plan.WorkH = std::max(1, TruncInt(plan.WorkH * s));
  }
}

std::unique_ptr<TRVBitmap> TRastovaView::TurnedPicture(TRVBitmap& Work, double Angle, const TAxisWindow* WX,
                                                       const TAxisWindow* WY) {
  TRVBitmap* workAlpha = Work.AlphaBitmap();
  auto turned = std::make_unique<TRVBitmap>();
  auto turnedAlpha = std::make_unique<TRVBitmap>();
  if (WX && WY) {
    const int32_t x = WX->Begin, y = WY->Begin, w = WX->End - WX->Begin, h = WY->End - WY->Begin;
    RotateBitmapWindowTo(Work, *turned, FBackground, Angle, x, y, w, h);
    RotateBitmapWindowTo(*workAlpha, *turnedAlpha, 0, Angle, x, y, w, h);
  } else {
    RotateBitmapTo(Work, *turned, FBackground, nullptr, TRVProgressEvent(), Angle);
    RotateBitmapTo(*workAlpha, *turnedAlpha, 0, nullptr, TRVProgressEvent(), Angle);
  }
  // A layer left out for want of memory would be merged away unseen: the drawing fails instead.
  if (!Work.IsEmpty() && (turned->IsEmpty() || turnedAlpha->IsEmpty())) throw std::bad_alloc();
  turnedAlpha->Full = false;
  turned->ReplaceAlphaBitmap(std::move(turnedAlpha));
  return turned;
}

void TRastovaView::DrawLayerPositioned(TRVBitmap* Dest, int32_t Index, const TLayerDraw& how) {
  TRVLayer& l = *FLayers[size_t(Index)];
  // Given back however the drawing ends: it may fail for want of memory.
  struct TSavedPlace {
    TRVLayer& L;
    const int32_t W = L.DisplayWidth, H = L.DisplayHeight, X = L.PosX, Y = L.PosY;
    ~TSavedPlace() {
      L.DisplayWidth = W;
      L.DisplayHeight = H;
      L.PosX = X;
      L.PosY = Y;
    }
  } const saved{l};
  // A turned layer takes, for this drawing, the display size and position of its turned picture.
  const bool turned = l.Rotation != 0;
  TTurnPlan plan;
  TRVBitmap work;
  if (turned) {
    plan = PlanLayerTurn(Dest, l, how.ClipRect);
    // The picture before the turn.
    if (plan.WorkW != l.Bitmap->GetWidth() || plan.WorkH != l.Bitmap->GetHeight()) {
      work.Allocate(plan.WorkW, plan.WorkH, l.Bitmap->GetPixelFormat());
      ResampleBitmap(*l.Bitmap, work, rfNone, TRVProgressEvent(), nullptr);
    } else {
      work.Assign(l.Bitmap);
    }
    if (work.IsEmpty() && !l.Bitmap->IsEmpty()) throw std::bad_alloc();
  }
  // A magnifier shows what it magnifies in a picture of its own, made for this drawing and gone
  // after it (a turned layer shows its own picture turned).
  std::unique_ptr<TRVBitmap> lens;
  if (!turned && Index > 0 && l.MagnifierEnabled && l.MagnifierRate >= 1.0)
    lens = DrawMagnifier(Dest, l, how.Filter);
  TRVBitmap& shown = lens ? *lens : *l.Bitmap;
  const TLayerPlace p =
      turned ? PlaceLayer(l, plan.TurnedW, plan.TurnedH) : PlaceLayer(l, shown.GetWidth(), shown.GetHeight());
  l.ScreenRect = p.Screen;
  // What is drawn where: the whole source over the layer's place, or the window of the turned
  // picture that lands in the target over the part of the place it covers.
  int32_t dl = p.Left, dt = p.Top, dw = common::SaturateInt32(int64_t(p.Right) - p.Left),
          dh = common::SaturateInt32(int64_t(p.Bottom) - p.Top);
  int32_t sx = p.SX, sy = p.SY, sw = p.SW, sh = p.SH;
  std::unique_ptr<TRVBitmap> picture;
  TAxisWindow wx, wy;
  if (turned && !plan.Windowed) {
    picture = TurnedPicture(work, l.Rotation, nullptr, nullptr);
  } else if (turned && plan.Drawable && VisibleWindows(p, *Dest, how.ClipRect, wx, wy)) {
    picture = TurnedPicture(work, l.Rotation, &wx, &wy);
    dl = wx.ViewBegin;
    dt = wy.ViewBegin;
    dw = common::SaturateInt32(int64_t(wx.ViewEnd) - wx.ViewBegin);
    dh = common::SaturateInt32(int64_t(wy.ViewEnd) - wy.ViewBegin);
    sx = sy = 0;
    sw = wx.End - wx.Begin;
    sh = wy.End - wy.Begin;
  }
  TRVBitmap* source = turned ? picture.get() : &shown;
  if (source) {
    TRVIndexTable xs, ys;
    if (!source->RenderToTRVBitmapEx(Dest, how.Rows, xs, ys, how.Clip, dl, dt, dw, dh, sx, sy, sw, sh,
                                     FEnableAlphaChannel, how.BlendOverBackground, l.Opacity, how.Filter,
                                     true, l.Operation))
      FLayerNotDrawn = true;
  }
  l.DrawDest[0] = p.Left;
  l.DrawDest[1] = p.Top;
  l.DrawDest[2] = common::SaturateInt32(int64_t(p.Right) - p.Left);
  l.DrawDest[3] = common::SaturateInt32(int64_t(p.Bottom) - p.Top);
  l.DrawSource[0] = p.SX;
  l.DrawSource[1] = p.SY;
  l.DrawSource[2] = p.SW;
  l.DrawSource[3] = p.SH;
}

void TRastovaView::DrawLayerWholeView(TRVBitmap* Dest, TRVLayer& l, const TLayerDraw& how) {
  // The whole view: the destination columns and rows map through the lookup tables, from the
  // first column and row the renderer writes.
  // At 100 % the tables map one to one, which the renderer does by itself with whole-row copies.
  TRVIndexTable xs, ys;
  const bool oneToOne = FZoomX == 100 && FZoomY == 100;
  if (!oneToOne && FScrTableXLen > 0 && FScrTableYLen > 0 && FScrToBmpXView && FScrToBmpYView) {
    const int32_t firstCol = std::max({FOffsetX, how.ClipRect ? how.ClipRect->Left : FOffsetX, 0});
    const int32_t firstRow = std::max({FOffsetY, how.ClipRect ? how.ClipRect->Top : FOffsetY, 0});
    // The entries from the first column (row) written to the last one the target and the clip
    // rectangle let the renderer write (at least one: it takes the first as the target's last).
    const auto span = [this](bool vertical, TRVIndexTable& table, int64_t skip, int64_t lastShown) {
      const int64_t len = vertical ? FScrTableYLen : FScrTableXLen;
      if (skip >= len) return;
      const int64_t n = std::min(len - skip, std::max<int64_t>(lastShown - skip + 1, 1));
      const int64_t first = (vertical ? FZoomRangeY : FZoomRangeX).ScrView + skip;
      table.resize(size_t(n));
      for (int64_t i = 0; i < n; ++i) table[size_t(i)] = ScrToBmpEntry(vertical, first + i);
    };
    const int64_t lastCol =
        std::min<int64_t>(Dest->GetWidth() - 1, how.ClipRect ? how.ClipRect->Right : INT32_MAX);
    const int64_t lastRow =
        std::min<int64_t>(Dest->GetHeight() - 1, how.ClipRect ? how.ClipRect->Bottom : INT32_MAX);
    span(false, xs, int64_t(firstCol) - FOffsetX, lastCol - FOffsetX);
    span(true, ys, int64_t(firstRow) - FOffsetY, lastRow - FOffsetY);
  }
  if (!(xs.empty() != ys.empty()) &&
      !l.Bitmap->RenderToTRVBitmapEx(Dest, how.Rows, xs, ys, how.Clip, FOffsetX, FOffsetY, FDstWidth,
                                     FDstHeight, FSrcX, FSrcY, FSrcWidth, FSrcHeight, FEnableAlphaChannel,
                                     how.BlendOverBackground, l.Opacity, how.Filter, true, l.Operation))
    FLayerNotDrawn = true;
  // A merge places the picture as far from the target's origin as a layer lies before it.
  l.ScreenRect = platform::Rect(FOffsetX, FOffsetY, common::SaturateInt32(int64_t(FOffsetX) + FDstWidth),
                                common::SaturateInt32(int64_t(FOffsetY) + FDstHeight));
  l.DrawDest[0] = FOffsetX;
  l.DrawDest[1] = FOffsetY;
  l.DrawDest[2] = FDstWidth;
  l.DrawDest[3] = FDstHeight;
  l.DrawSource[0] = FSrcX;
  l.DrawSource[1] = FSrcY;
  l.DrawSource[2] = FSrcWidth;
  l.DrawSource[3] = FSrcHeight;
}

void TRastovaView::DrawLayerMarks(TRVBitmap* Dest, int32_t Index) {
  TRVLayer& l = *FLayers[size_t(Index)];
  platform::TBitmap* bitmap = Dest->BitmapView();
  if (bitmap) {
    const bool current = Index == FLayersCurrent;
    if (l.ShowBox) {
      if (current) {
        if (InInteract(FMouseInteract, miMoveLayers) || InInteract(FMouseInteract, miResizeLayers))
          DrawLayerBox(bitmap, Index);
        if (InInteract(FMouseInteract, miResizeLayers) && !l.Locked) DrawLayerGrips(bitmap, Index);
        if (InInteract(FMouseInteract, miRotateLayers)) DrawLayerRotationCenter(bitmap, Index);
      } else if (FShowAllLayerBoxes) {
        DrawLayerBox(bitmap, Index);
      }
    }
    if (current && l.ShadeOutside) ShadeOutsideLayer(bitmap, Index);
  }
}

std::unique_ptr<TRVBitmap> TRastovaView::DrawMagnifier(TRVBitmap* Dest, TRVLayer& Layer,
                                                       TResampleFilter Filter) {
  TRVBitmap& own = *Layer.Bitmap;
  // Unless a grip is being dragged the copy takes the display size, which its magnified picture
  // fills anew at every drawing; scaled down to what the drawing may make. The layer keeps its own
  // picture: a merge of many magnifiers holds one copy at a time.
  int32_t gw = own.GetWidth(), gh = own.GetHeight();
  int32_t bw = gw, bh = gh;
  if (FLayerGrip == 0) {
    gw = Layer.GetDisplayWidth();
    gh = Layer.GetDisplayHeight();
    if (gw <= 0 || gh <= 0) return nullptr;
    const int64_t limit = std::max(PixelsOf(*Dest), PixelsOf(own));
    const auto [fw, fh] = FitPixels(gw, gh, limit);
    bw = fw;
    bh = fh;
    // A side without a display size of its own is shown at the bitmap's size, so it keeps it.
    if (Layer.DisplayWidth == 0) {
      bw = gw;
      bh = static_cast<int32_t>(std::min<int64_t>(gh, limit / gw));
    } else if (Layer.DisplayHeight == 0) {
      bw = static_cast<int32_t>(std::min<int64_t>(gw, limit / gh));
      bh = gh;
    }
  }
  // A copy of no pixels cannot show the picture: the drawing fails, as it does without the memory.
  if (bw <= 0 || bh <= 0) {
    if (!own.IsEmpty()) throw std::bad_alloc();
    return nullptr;
  }
  // The magnified area follows the layer's size (gw x gh), whatever the bitmap's.
  const int32_t w = TruncInt(gw / (Layer.MagnifierRate / FZoomFactorX));
  const int32_t h = TruncInt(gh / (Layer.MagnifierRate / FZoomFactorY));
  // The layer may lie at the ends of the range: the area's edges saturate.
  const int64_t cx = int64_t(XBmp2Scr(Layer.PosX)) + TruncInt(gw * FZoomFactorX / 2);
  const int64_t cy = int64_t(YBmp2Scr(Layer.PosY)) + TruncInt(gh * FZoomFactorY / 2);
  const int32_t left = common::SaturateInt32(cx - w / 2), top = common::SaturateInt32(cy - h / 2);
  // The copy shows the picture under the area stretched over it, or layer 0's pixels of the area
  // where they all lie within it; else the layer's own picture at the copy's size.
  TRVBitmap& l0 = *FLayers[0]->Bitmap;
  const int32_t bl = XScr2Bmp(left), bt = YScr2Bmp(top);
  const int64_t sw = int64_t(XScr2Bmp(common::SaturateInt32(int64_t(left) + w))) - bl + 1;
  const int64_t sh = int64_t(YScr2Bmp(common::SaturateInt32(int64_t(top) + h))) - bt + 1;
  const bool fromUnder = Layer.MagnifierSource == 1;
  const bool fromLayer0 = !fromUnder && bl >= 0 && bt >= 0 && bl + sw < l0.GetWidth() &&
                          bt + sh < l0.GetHeight() && sw < l0.GetWidth() && sh < l0.GetHeight();
  const bool stretched =
      fromUnder && Dest && !Dest->IsEmpty() && Dest->GetPixelFormat() == rv24RGB && w > 0 && h > 0;
  std::unique_ptr<TRVBitmap> lens = std::make_unique<TRVBitmap>();
  if (stretched || fromLayer0) {
    // Every pixel is made anew: the copy starts empty, where the stretch leaves it.
    if (fromUnder) lens->SetLocation(rvTBitmap);
    lens->Allocate(bw, bh, rv24RGB);
  } else if (bw != own.GetWidth() || bh != own.GetHeight()) {
    lens->Allocate(bw, bh, own.GetPixelFormat());
    ResampleBitmap(own, *lens, Filter, TRVProgressEvent(), nullptr);
  } else {
    lens->Assign(&own);
  }
  TRVBitmap& b = *lens;
  if (b.IsEmpty() && !own.IsEmpty()) throw std::bad_alloc();
  if (b.GetWidth() == 0 || b.GetHeight() == 0) return nullptr;
  if (b.GetPixelFormat() != rv24RGB) b.SetPixelFormat(rv24RGB);
  if (fromUnder) {
    b.SetLocation(rvTBitmap);
    Dest->StretchRectTo(&b, 0, 0, bw, bh, left, top, w, h, rfNone, 255);
  } else if (fromLayer0) {
    b.Fill(0);
    TRVRowTable rows;
    TRVIndexTable xs, ys;
    l0.RenderToTRVBitmapEx(&b, rows, xs, ys, nullptr, 0, 0, bw, bh, bl, bt, static_cast<int32_t>(sw),
                           static_cast<int32_t>(sh), false, false, 255, Filter, true, rvlNormal);
  }
  TRVBitmap* alpha = b.AlphaBitmap();
  if (Layer.MagnifierShape == 0) {
    alpha->Fill(255);
  } else {
    alpha->Fill(0);
    for (int32_t y = 0; y < bh; ++y) {
      // The filled ellipse inside (0, 0, width - 1, height - 1).
      const double ry = (bh - 1) / 2.0, rx = (bw - 1) / 2.0;
      const double dy = ry > 0 ? (y + 0.5 - (bh - 1) / 2.0) / ry : 0;
      if (dy * dy > 1) continue;
      const double half = rx * std::sqrt(1 - dy * dy);
      const int32_t x1 = std::max(0, RoundInt((bw - 1) / 2.0 - half)),
                    x2 = std::min(bw - 1, RoundInt((bw - 1) / 2.0 + half));
      uint8_t* row = alpha->GetScanLine(y);
      for (int32_t x = x1; x <= x2; ++x) row[x] = 255;
    }
    alpha->Full = false;
  }
  return lens;
}

// ---------------------------------------------------------------- marks

void TRastovaView::DrawLayerBox(platform::TBitmap* Bitmap, int32_t Index) {
  if (FOnDrawLayerBox) {
    Fire(FOnDrawLayerBox, false, Bitmap, Index);
    return;
  }
  TRVLayer& l = *GetLayer(Index);
  platform::TCanvas& c = Bitmap->Canvas();
  c.Pen = FLayerBoxPen;
  c.Brush.Style = platform::bsClear;
  if (l.Rotation != 0) {
    const platform::TPoint p[4] = {{l.Corners[0].x, l.Corners[0].y},
                                   {l.Corners[1].x, l.Corners[1].y},
                                   {l.Corners[2].x, l.Corners[2].y},
                                   {l.Corners[3].x, l.Corners[3].y}};
    c.Polygon(p);
  } else {
    c.Rectangle(WithinReach(l.ScreenRect, Bitmap->Width(), Bitmap->Height(), FLayerBoxPen.Width));
  }
}

void TRastovaView::DrawLayerGrips(platform::TBitmap* Bitmap, int32_t Index) {
  platform::TRect rects[9];
  GetLayerGripRects(Index, rects);
  if (FOnDrawLayerGrip) {
    for (int32_t g = 0; g < 9; ++g) Fire(FOnDrawLayerGrip, false, Bitmap, Index, g, rects[g]);
    return;
  }
  TRVCanvas c(Bitmap->Canvas(), true, true);
  c.Pen().SetStyle(platform::psSolid);
  c.Pen().SetMode(platform::pmCopy);
  c.Pen().SetColor(FLayersGripColor1);
  c.Pen().SetWidth(1);
  c.Brush().SetStyle(FLayersGripBrushStyle);
  c.Brush().SetColor(FLayersGripColor2);
  for (int32_t g = 0; g < 8; ++g) {
    if (FLayersGripShape == 0)
      c.Rectangle(rects[g]);
    else
      c.Ellipse(rects[g]);
  }
}

void TRastovaView::DrawLayerRotationCenter(platform::TBitmap* Bitmap, int32_t Index) {
  platform::TRect rects[9];
  GetLayerGripRects(Index, rects);
  TRVCanvas c(Bitmap->Canvas(), true, true);
  c.Pen().SetStyle(platform::psSolid);
  c.Pen().SetMode(platform::pmCopy);
  c.Pen().SetColor(FLayersGripColor1);
  c.Brush().SetStyle(FLayersGripBrushStyle);
  c.Brush().SetColor(FLayersGripColor2);
  c.Ellipse(rects[8]);
}

void TRastovaView::ShadeOutsideLayer(platform::TBitmap* Bitmap, int32_t Index) {
  TRVLayer& l = *GetLayer(Index);
  const platform::TRect r = l.ScreenRect;
  const int bpp = Bitmap->PixelFormat() == platform::pf24bit ? 3 : 4;
  for (int y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* row = Bitmap->ScanLine(y);
    for (int x = 0; x < Bitmap->Width(); ++x) {
      const bool outside = x < r.Left || x > r.Right || y < r.Top || y > r.Bottom;
      if (outside && (x % 2) == (y % 2)) row[x * bpp] = row[x * bpp + 1] = row[x * bpp + 2] = 97;
    }
  }
}

void TRastovaView::DrawSelectionOverlays(platform::TBitmap* Bitmap) {
  if (!FShowSelection || !FSelectionPolygon || !FSelectionPolygon->Visible) return;
  TRVLayer* l = GetCurrentLayer();
  if (!l || FSelectionMask->IsEmpty()) return;
  const int32_t* d = l->DrawDest;
  const int32_t* s = l->DrawSource;
  if (FSelectionOptions & SelectionOption(rvsoFilled)) {
    // XOR through a painter on the bitmap's pixels.
    class TXorPainter : public TRVMaskPainter {
     public:
      explicit TXorPainter(platform::TBitmap& b)
          : b_(b), bpp_(b.PixelFormat() == platform::pf24bit ? 3 : 4) {}
      void PaintPixel(int32_t x, int32_t y, const TRGB& c) override {
        if (x < 0 || y < 0 || x >= b_.Width() || y >= b_.Height()) return;
        uint8_t* p = b_.ScanLine(y) + size_t(x) * bpp_;
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
      }
      void InvertPixel(int32_t x, int32_t y) override {
        if (x < 0 || y < 0 || x >= b_.Width() || y >= b_.Height()) return;
        uint8_t* p = b_.ScanLine(y) + size_t(x) * bpp_;
        p[0] = ~p[0];
        p[1] = ~p[1];
        p[2] = ~p[2];
      }
      bool Bounds(int32_t& Left, int32_t& Top, int32_t& Right, int32_t& Bottom) const override {
        Left = Top = 0;
        Right = b_.Width();
        Bottom = b_.Height();
        return true;
      }

     private:
      platform::TBitmap& b_;
      int bpp_;
    } painter(*Bitmap);
    FSelectionMask->DrawXor(painter, d[0], d[1], d[2], d[3], s[0], s[1], s[2], s[3]);
  }
  if (FSelectionOptions & SelectionOption(rvsoMarkOuter))
    FSelectionMask->ShadeUnselectedArea(Bitmap, d[0], d[1], d[2], d[3], s[0], s[1], s[2], s[3],
                                        FMarkOuterOpacity, FMarkOuterColor);
}

void TRastovaView::DrawPixelGrid(platform::TBitmap* Bitmap) {
  TRVLayer* l = GetCurrentLayer();
  if (!FDisplayGrid || !l || !l->Visible) return;
  if (FZoomX < PixelGridMinZoom && FZoomY < PixelGridMinZoom) return;
  if (FBitmapWidth <= 1 && FBitmapHeight < 2) return;
  const int32_t* d = l->DrawDest;
  const int32_t* s = l->DrawSource;
  platform::TCanvas& c = Bitmap->Canvas();
  c.Pen = NotPen;
  if (s[2] > 0)
    for (int32_t i = 0; i <= s[2]; ++i) {
      const int32_t x = RoundInt(d[0] + static_cast<long double>(i) * d[2] / s[2]);
      c.MoveTo(x, d[1]);
      c.LineTo(x, d[1] + d[3]);
    }
  if (s[3] > 0)
    for (int32_t i = 0; i <= s[3]; ++i) {
      const int32_t y = RoundInt(d[1] + static_cast<long double>(i) * d[3] / s[3]);
      c.MoveTo(d[0], y);
      c.LineTo(d[0] + d[2], y);
    }
  if (FGridMarkX >= 0 && FGridMarkY >= 0) {
    TRVCanvas rc(c, true, true);
    rc.Pen().SetColor(platform::clRed);
    rc.Pen().SetWidth(2);
    rc.Pen().SetStyle(platform::psSolid);
    rc.Pen().SetMode(platform::pmCopy);
    rc.Brush().SetStyle(platform::bsClear);
    rc.RoundRect(l->ConvXBmp2Scr(FGridMarkX), l->ConvYBmp2Scr(FGridMarkY),
                 l->ConvXBmp2Scr(common::SaturateInt32(int64_t(FGridMarkX) + 1)),
                 l->ConvYBmp2Scr(common::SaturateInt32(int64_t(FGridMarkY) + 1)), 5, 5);
  }
}

platform::TBitmap* TRastovaView::GetBackBufferBitmap() {
  return FBackBuffer ? FBackBuffer->BitmapView() : nullptr;
}

}  // namespace rv
