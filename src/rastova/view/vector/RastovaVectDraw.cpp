// Drawing one vector object through the anti-aliased canvas, and the layer's paint hooks.
#include <QFontMetrics>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>

#include "common/CodePage.h"
#include "common/Round.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/draw/RVGeometry.h"
#include "rastova/io/vector/RVExtendedObject.h"
#include "rastova/view/text/RVTextControl.h"
#include "rastova/view/vector/RVObjectsWork.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

using common::RoundInt;
using common::TruncInt;

namespace {
// Object texts are one-byte text; the canvas takes UTF-8.
std::string Utf8(std::string_view s) { return common::Cp1252ToUtf8(s); }

// Grows R to cover (X, Y); DrawObject starts each object's DrawnRect as an inverted rectangle and
// builds it up from these calls.
void Include(platform::TRect& R, int32_t X, int32_t Y) { RectIncludePoint(R, X, Y); }

// The object's font on the canvas at height Height (0: the record's own), quality from the table.
void SelectObjectFont(TRVCanvas& Canvas, const TRVVObjRecord& Obj, int32_t Height, platform::TColor Color) {
  // Without a LogFont the canvas keeps its current face and style, and only the height and colour
  // below are changed.
  platform::TFont& f = Canvas.Font();
  if (Obj.LogFont) {
    LOGFONTA lf = *Obj.LogFont;
    // FontQuality is capped at 6 so the table lookup stays in range; a quality of 9 reads entry 6.
    lf.lfQuality = kFontQualityByte[std::min<uint8_t>(Obj.FontQuality, 6)];
    LogFontToFont(lf, f);
  }
  // Height and colour are set whether or not the record has a LogFont.
  f.SetHeight(Height);
  f.Color = Color;
}

// Unsets the escapement and quality a text left on the wrapped canvas's font.
struct TFontRestore {
  platform::TFont& font;
  platform::TFont saved;
  // Copies the whole font on entry and assigns it back when the scope ends, so early returns in
  // DrawTextObject and DrawLineLabel restore it too.
  explicit TFontRestore(platform::TFont& f) : font(f), saved(f) {}
  ~TFontRestore() { font = saved; }
};
}  // namespace

// Drawing coordinates stay within +-2^28, far beyond any bitmap, so that the sizes, margins and
// far edges added to them cannot overflow.
constexpr int64_t kDrawLimit = int64_t(1) << 28;

// Bitmap X to drawing X: zoomed through XBmp2Scr when UseZoom is set, multiplied by Factor in 64
// bits, then clamped. Unzoomed X = 1000 with Factor 4 gives 4000; X = 2^30 with Factor 2 gives
// 2^31, which is clamped to 2^28.
int32_t TRastovaVect::XBmpToDraw(int32_t X, bool UseZoom, int32_t Factor) {
  const int64_t v = int64_t(UseZoom ? XBmp2Scr(X) : X) * Factor;
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kDrawLimit, kDrawLimit));
}

// Same as XBmpToDraw, for Y through YBmp2Scr.
int32_t TRastovaVect::YBmpToDraw(int32_t Y, bool UseZoom, int32_t Factor) {
  const int64_t v = int64_t(UseZoom ? YBmp2Scr(Y) : Y) * Factor;
  return static_cast<int32_t>(std::clamp<int64_t>(v, -kDrawLimit, kDrawLimit));
}

// Unscaled unless FZoomObjectsWidth is set; otherwise the width follows the smaller zoom, is at
// least 1 and is rounded up. PenWidth 3 at zooms 2 and 1.5 gives 4.5, so 5; at 0.5 and 0.25 it
// gives 0.75, raised to 1.
int32_t TRastovaVect::GetObjPenWidthZoomed(const TRVVObjRecord& Obj, double ZX, double ZY) {
  if (!FZoomObjectsWidth) return Obj.PenWidth;
  return CeilToInt(FloatMax(FloatMin(ZY, ZX) * Obj.PenWidth, 1.0));
}

// The scale is the object box's span over the base box's span; a zero base span gives 1 so there
// is no division by zero. A base of 0..100 drawn in X1..X2 = 10..60 gives SX = 0.5.
void TRastovaVect::GetPolylineScale(const TRVVObjRecord& Obj, double& SX, double& SY) {
  const int64_t bw = int64_t(Obj.PolyBaseX2) - Obj.PolyBaseX1, bh = int64_t(Obj.PolyBaseY2) - Obj.PolyBaseY1;
  SX = bw == 0 ? 1.0 : (double(Obj.X2) - Obj.X1) / double(bw);
  SY = bh == 0 ? 1.0 : (double(Obj.Y2) - Obj.Y1) / double(bh);
}

// A point's offset from the base corner, times the scale, plus the object corner. With base X1 =
// 0, SX = 0.5 and X1 = 10, P.x = 40 maps to 20 + 10 = 30. The product is taken in long double and
// the result is saturated to int32.
TRVPoint TRastovaVect::MapPolylinePoint(const TRVVObjRecord& Obj, const TRVPoint& P, double SX, double SY) {
  // The offsets are kept far inside the 64-bit range, so that adding the corner cannot overflow.
  constexpr int64_t kFar = int64_t(1) << 62;
  const int64_t dx =
      std::clamp(common::Round((static_cast<long double>(P.x) - Obj.PolyBaseX1) * SX), -kFar, kFar);
  const int64_t dy =
      std::clamp(common::Round((static_cast<long double>(P.y) - Obj.PolyBaseY1) * SY), -kFar, kFar);
  return TRVPoint{common::SaturateInt32(dx + Obj.X1), common::SaturateInt32(dy + Obj.Y1)};
}

// Resets the object box to the bounds of the mapped points and the base box to the bounds of the
// raw points.
void TRastovaVect::NormalizePolyline(TRVVObjRecord& Obj) {
  // Does nothing while changes are refused.
  if (ChangesRefused()) return;
  // An empty point list leaves both boxes as they are, and the loop below runs at least once.
  if (Obj.PolyPointsCount <= 0) return;
  double sx, sy;
  GetPolylineScale(Obj, sx, sy);
  int32_t x1 = 1000000, y1 = 1000000, x2 = -1000000, y2 = -1000000;
  // The raw bounds start at the int32 extremes, so the first point replaces them.
  int32_t bx1 = INT32_MAX, by1 = INT32_MAX, bx2 = INT32_MIN, by2 = INT32_MIN;
  for (int32_t i = 0; i < Obj.PolyPointsCount; ++i) {
    const TRVPoint& p = Obj.PolyPoints[size_t(i)];
    const TRVPoint m = MapPolylinePoint(Obj, p, sx, sy);
    const int32_t mx = m.x, my = m.y;
    x1 = std::min(x1, mx), y1 = std::min(y1, my), x2 = std::max(x2, mx), y2 = std::max(y2, my);
    bx1 = std::min(bx1, p.x), by1 = std::min(by1, p.y), bx2 = std::max(bx2, p.x), by2 = std::max(by2, p.y);
  }
  // Both boxes are written only after the loop, because MapPolylinePoint reads the old ones for
  // every point.
  Obj.X1 = x1, Obj.Y1 = y1, Obj.X2 = x2, Obj.Y2 = y2;
  Obj.PolyBaseX1 = bx1, Obj.PolyBaseY1 = by1, Obj.PolyBaseX2 = bx2, Obj.PolyBaseY2 = by2;
}

namespace {
// ANDs the box's pixels with the colour (24-bit), or sets them to its red (8-bit).
void HighlightBox(platform::TBitmap& Bitmap, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, const TRGB& Colour) {
  // An empty bitmap has no pixels to change, and the clamps below would need w - 1 >= 0.
  const int32_t w = Bitmap.Width(), h = Bitmap.Height();
  if (w <= 0 || h <= 0) return;
  // The corners are clamped into the bitmap first and ordered afterwards, so boxes given in either
  // direction work.
  X1 = std::clamp(X1, 0, w - 1), X2 = std::clamp(X2, 0, w - 1);
  Y1 = std::clamp(Y1, 0, h - 1), Y2 = std::clamp(Y2, 0, h - 1);
  OrderRectCorners(X1, Y1, X2, Y2);
  const int bpp = Bitmap.BitsPerPixel();
  // Other pixel formats are left untouched.
  if (bpp != 24 && bpp != 32 && bpp != 8) return;
  for (int32_t y = Y1; y <= Y2; ++y) {
    uint8_t* row = Bitmap.ScanLine(y);
    for (int32_t x = X1; x <= X2; ++x) {
      if (bpp == 8) {
        row[x] = Colour.r;
        continue;
      }
      // Pixels take 3 bytes at 24 bits and 4 at 32, in blue, green, red order; a fourth byte is
      // not touched. ANDing (200,200,200) with a colour of b = 0, g = r = 255 gives (0,200,200).
      uint8_t* p = row + size_t(x) * size_t(bpp / 8);
      p[0] &= Colour.b, p[1] &= Colour.g, p[2] &= Colour.r;
    }
  }
}

// PenWidth nested one-pixel frames in Colour, straight into the bitmap.
void DrawBitmapBorder(TRVBitmap& Target, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t PenWidth,
                      platform::TColor Colour) {
  // Only 24-bit RGB targets get a border; other formats are left as they are.
  if (Target.GetPixelFormat() != rv24RGB) return;
  const TRGB c = ColorToTRGB(Colour);
  const int32_t w = Target.GetWidth(), h = Target.GetHeight();
  const bool alpha = Target.HasAlphaBitmap();
  // Clips each pixel to the bitmap, and makes it opaque where an alpha plane exists.
  auto put = [&](int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    *Target.GetPPixels_rv24RGB(x, y) = c;
    if (alpha) Target.SetAlpha(x, y, 255);
  };
  // Each pass draws one frame and moves every side inward by one. PenWidth 3 on 0..9 draws frames
  // at 0/9, 1/8 and 2/7. The loop stops early when the box closes up.
  for (int32_t k = 0; k < PenWidth && X1 <= X2 && Y1 <= Y2; ++k, ++X1, ++Y1, --X2, --Y2) {
    // The loop ranges are clamped to the bitmap; put still clips the fixed Y1/Y2 and X1/X2 edges.
    for (int32_t x = std::max(X1, 0); x <= std::min(X2, w - 1); ++x) put(x, Y1), put(x, Y2);
    for (int32_t y = std::max(Y1, 0); y <= std::min(Y2, h - 1); ++y) put(X1, y), put(X2, y);
  }
}
}  // namespace

void TRastovaVect::DrawBitmapObject(platform::TBitmap* Target, TRVVObjRecord& Obj, int32_t PenWidth,
                                    TRVBitmap* TargetRV, int32_t X1d, int32_t Y1d, int32_t X2d, int32_t Y2d) {
  // With no shared picture for BitmapIdx, a crossed outline marks the box instead.
  TRVBitmap* source = GetSharedBitmap(Obj.BitmapIdx);
  if (!source) {
    platform::TCanvas& c = Target->Canvas();
    c.MoveTo(X1d, Y1d), c.LineTo(X2d, Y2d);
    c.MoveTo(X2d, Y1d), c.LineTo(X1d, Y2d);
    c.Brush.Style = platform::bsClear;
    c.Rectangle(X1d, Y1d, X2d + 1, Y2d + 1);
    return;
  }
  OrderRectCorners(X1d, Y1d, X2d, Y2d);
  // While an object is being moved the picture is stretched with rfNone rather than the configured
  // filter.
  const TResampleFilter filter = ObjectMoving > 0 ? rfNone : FBitmapResampleFilter;
  int32_t bx1 = X1d, by1 = Y1d, bx2 = X2d, by2 = Y2d;
  TRVBitmap view;
  TRVBitmap* into = TargetRV;
  // Without an RV target, the platform bitmap is wrapped so the border can be written through the
  // same pixel calls.
  if (!into) {
    view.EncapsulateTBitmap(Target, false);
    into = &view;
  }
  // The border takes PenWidth pixels inside the box, and the picture fills what is left. A box of
  // 10..49 with PenWidth 2 puts the picture at 12..47, so dw = 36.
  if (Obj.BitmapBorder) {
    DrawBitmapBorder(*into, bx1, by1, bx2, by2, PenWidth, Obj.PenColor);
    bx1 += PenWidth, by1 += PenWidth, bx2 -= PenWidth, by2 -= PenWidth;
  }
  // A border as thick as the box leaves no room for the picture.
  if (bx2 < bx1 || by2 < by1) return;
  const int32_t dw = bx2 - bx1 + 1, dh = by2 - by1 + 1;
  // The whole source picture is stretched into the inner box, through StretchRectTo for an RV
  // target or RenderToTBitmap otherwise.
  if (TargetRV)
    source->StretchRectTo(TargetRV, bx1, by1, dw, dh, 0, 0, source->GetWidth(), source->GetHeight(), filter,
                          Obj.Transparency);
  else
    source->RenderToTBitmap(Target, bx1, by1, dw, dh, 0, 0, source->GetWidth(), source->GetHeight(),
                            Obj.Transparency, filter, TRVRenderOperation(0));
}

void TRastovaVect::GetGlyphExtent(TRVCanvas& Canvas, char Char, int32_t& W, int32_t& H) {
  const QFont f(platform::StandInFontFamily(Canvas.Font().Name));
  QFont font = f;
  font.setPixelSize(std::max(1, std::abs(Canvas.Font().Height())));
  const QRect r = QFontMetrics(font).boundingRect(QChar(common::Cp1252ToCodePoint(uint8_t(Char))));
  W = r.width(), H = r.height();
}

void TRastovaVect::DrawCurveChar(TRVCanvas& Canvas, TRVVObjRecord& Obj, const platform::TRect& Box, char Char,
                                 const TRVDoublePoint& Q, const TRVDoublePoint& P) {
  // A rotation of -10 means the character follows the path; any other value is used as given, in
  // tenths of a degree.
  int32_t rot = Obj.CurveCharRot;
  if (rot == -10) {
    const double dx = Q.x - P.x, dy = Q.y - P.y;
    // A nearly vertical step gives 2700 when it runs down the screen (dy > 0) and 900 otherwise.
    if (std::abs(dx) < 0.01)
      rot = dy > 0 ? 2700 : 900;
    else
      rot = TruncInt((std::atan(-dy / dx) + (P.x > Q.x ? M_PI : 0)) * 1800 / M_PI + 0.5);
  }
  Canvas.Font().Escapement = rot;
  // A path from a damaged file may run anywhere: characters stay within the drawing range, as
  // every other drawn coordinate does.
  const auto place = [](double along, int32_t corner) {
    // Clamping the path coordinate to +-2^29 first keeps the sum with the box corner within int64
    // before it is clamped to the drawing range. An along of 1e20 ends at 2^28.
    const int64_t v = std::clamp<int64_t>(common::Trunc(along), -2 * kDrawLimit, 2 * kDrawLimit) + corner;
    return static_cast<int32_t>(std::clamp<int64_t>(v, -kDrawLimit, kDrawLimit));
  };
  const int32_t x = place(P.x, Box.Left), y = place(P.y, Box.Top);
  // The character is drawn at P and turned toward Q; the caller sets baseline and centre
  // alignment.
  Canvas.TextOut(x, y, Utf8(std::string_view(&Char, 1)));
  int32_t w, h;
  GetGlyphExtent(Canvas, Char, w, h);
  const auto sat = [](int64_t v) { return common::SaturateInt32(v); };
  // With the rotation unknown here, DrawnRect is grown by the glyph's full width and height on
  // every side of the anchor, with saturating sums.
  Include(Obj.DrawnRect, x, y);
  Include(Obj.DrawnRect, sat(int64_t(x) - w), sat(int64_t(y) - h));
  Include(Obj.DrawnRect, sat(int64_t(x) + w), sat(int64_t(y) + h));
}

void TRastovaVect::DrawTextObject(TRVCanvas& Canvas, TRVVObjRecord& Obj, int32_t hobj, bool drawingAlpha, double ZX,
                                  double ZY, int32_t X1d, int32_t Y1d, int32_t X2d, int32_t Y2d) {
  TFontRestore restore(Canvas.Font());
  // Memos are laid out and drawn by a TRVTextControl; plain text is drawn below, either straight
  // or along a curve.
  if (Obj.Kind == rvkMEMO) {
    // Skipped while it is the object being edited; hobj >= 0 keeps a negative EditingObject from
    // matching.
    if (hobj == EditingObject && hobj >= 0) return;
    TRVTextControl tc;
    tc.FText = TRVTextControl::AllocText(Obj.Text);
    tc.FFormats = std::make_unique<TRVCharFormatList>();
    for (const TRVCharFormat& f : Obj.MemoCharFormats) tc.FFormats->push_back(std::make_unique<TRVCharFormat>(f));
    // Per-character format indices are handed over only when there is at least one per character;
    // otherwise FCharFormats stays unset.
    if (!Obj.MemoCharFormatIdx.empty() && Obj.MemoCharFormatIdx.size() >= Obj.Text.size()) {
      // At least one 4-byte slot is allocated, so empty text still gets a buffer; it is released
      // with std::free below.
      tc.FCharFormats = static_cast<int32_t*>(std::malloc(std::max<size_t>(1, Obj.Text.size()) * 4));
      std::copy(Obj.MemoCharFormatIdx.begin(), Obj.MemoCharFormatIdx.begin() + std::ptrdiff_t(Obj.Text.size()),
                tc.FCharFormats);
    }
    // The control gets the vertical zoom only.
    tc.FZoom = ZY;
    tc.FMarginLeft = Obj.MemoMarginLeft, tc.FMarginTop = Obj.MemoMarginTop;
    tc.FMarginRight = Obj.MemoMarginRight, tc.FMarginBottom = Obj.MemoMarginBottom;
    if (Obj.LogFont) {
      tc.FTextFont.Name = LogFontFaceName(*Obj.LogFont);
      const uint8_t s = LogFontStyleBits(*Obj.LogFont);
      tc.FTextFont.Style = {bool(s & fsBold), bool(s & fsItalic), bool(s & fsUnderline), bool(s & fsStrikeOut)};
      tc.FTextFont.SetHeight(Obj.LogFont->lfHeight);
    }
    tc.FTextFont.Color = Obj.PenColor;
    tc.FTextBrush.Color = Obj.BrushColor, tc.FTextBrush.Style = Obj.MemoCharsBrushStyle;
    tc.FDefaultAlignment = Obj.TextAlign;
    tc.FBackgroundBrush.Color = Obj.BrushColor, tc.FBackgroundBrush.Style = Obj.BrushStyle;
    // When the alpha plane is drawn, the control is told to ignore colours.
    tc.FIgnoreColors = drawingAlpha;
    tc.SetFixedFormat(Obj.FontLocked);
    tc.FAutoGrow = Obj.TextAutoSize;
    tc.FLineSpacing = Obj.MemoLineSpace;
    tc.FBorderPen.Color = Obj.MemoBorderColor, tc.FBorderPen.Style = Obj.MemoBorderStyle;
    tc.FFixedCharHeight = Obj.MemoFixedHeight;
    tc.FBackgroundBitmap = nullptr;
    tc.InitText();
    // The top-left comes from the drawing corners, but the size comes from the object box in
    // bitmap units, plus one: X1 = 10, X2 = 59 gives 50. The span is taken in 64 bits.
    const int32_t left = std::min(X1d, X2d), top = std::min(Y1d, Y2d);
    tc.LayoutAndDraw(Canvas, left, top, static_cast<int32_t>(std::abs(int64_t(Obj.X2) - Obj.X1) + 1),
                     static_cast<int32_t>(std::abs(int64_t(Obj.Y2) - Obj.Y1) + 1));
    // The control may have grown or packed the text and its formats: take them back.
    Obj.Text = tc.FText ? std::string(tc.FText) : std::string();
    Obj.MemoCharFormats.clear();
    if (tc.FFormats)
      for (const auto& f : *tc.FFormats) Obj.MemoCharFormats.push_back(*f);
    if (tc.FCharFormats)
      Obj.MemoCharFormatIdx.assign(tc.FCharFormats, tc.FCharFormats + Obj.Text.size());
    // The buffers are freed and the pointers nulled, so nothing in tc refers to released memory
    // when it goes out of scope.
    std::free(tc.FText);
    tc.FText = nullptr;
    std::free(tc.FCharFormats);
    tc.FCharFormats = nullptr;
    tc.FFormats.reset();
    return;
  }
  // Plain text with no characters draws nothing, not even its box.
  if (Obj.Text.empty()) return;
  // While the object is being edited, only a clear outline one pixel outside its box is drawn.
  if (hobj == EditingObject && hobj >= 0) {
    Canvas.Brush().SetStyle(platform::bsClear);
    Canvas.Rectangle(X1d - 1, Y1d - 1, X2d + 1, Y2d + 1);
    return;
  }
  const int32_t lfHeight = Obj.LogFont ? Obj.LogFont->lfHeight : 0;
  // A zero lfHeight makes the font as tall as the drawn box; otherwise the height is scaled by ZY
  // and truncated, so -16 at zoom 1.5 gives -24.
  const int32_t height = lfHeight == 0 ? Y2d - Y1d : TruncInt(lfHeight * static_cast<long double>(ZY));
  SelectObjectFont(Canvas, Obj, height, Obj.PenColor);
  const std::string text = Utf8(Obj.Text);
  if (Obj.CurvePointsCount <= 0) {
    // Escapement is in tenths of a degree, so 900 gives pi/2.
    const double t = Canvas.Font().Escapement / 10.0 * M_PI / 180.0;
    const double tw = Canvas.TextWidth(text), th = Canvas.TextHeight(text);
    const double bh = double(Y2d) - Y1d, bw = double(X2d) - X1d;
    // v centres the rotated text vertically; at t = 0 it is (bh - th) / 2, so 12 for a 40-high box
    // and 16-high text.
    const int32_t v = TruncInt(bh - std::cos(t) * th + std::sin(t) * tw) / 2;
    int32_t u;
    const bool pen = Obj.PenStyle != platform::psClear;
    // Align 0 is left, 1 is right, and anything else is centred. A visible pen adds an inset of ZX
    // * (PenWidth + 1): 4 for PenWidth 1 at zoom 2. Centring 60-wide text in a 100-wide box gives
    // u = 20.
    switch (Obj.TextAlign) {
      case 0:
        u = std::abs(TruncInt(std::sin(t) * th)) + (pen ? RoundInt(ZX * (Obj.PenWidth + 1)) : 0);
        break;
      case 1:
        u = TruncInt(bw - std::cos(t) * tw) - (pen ? RoundInt(ZX * (Obj.PenWidth + 1)) : 0);
        break;
      default:
        u = TruncInt(bw - std::cos(t) * tw - std::sin(t) * th) / 2;
        break;
    }
    // The box is drawn with the object's pen and brush, then the brush is cleared so the text has
    // no background; TextRect clips to the box.
    Canvas.Rectangle(X1d, Y1d, X2d + 1, Y2d + 1);
    Canvas.Brush().SetStyle(platform::bsClear);
    Canvas.TextRect(platform::TRect{X1d, Y1d, X2d, Y2d}, X1d + u, Y1d + v, text);
    return;
  }
  // Curved text: the characters step along the path through the curve points, scaled to the box.
  const double bw = std::abs(double(X2d) - X1d), bh = std::abs(double(Y2d) - Y1d);
  // Saved here and restored at the end, so baseline and centre alignment apply only to the curve's
  // characters.
  const uint32_t oldAlign = Canvas.Handle().TextAlign();
  Canvas.Handle().SetTextAlign(platform::TA_BASELINE | platform::TA_CENTER);
  std::vector<TRVDoublePoint> path;
  // Curve points are relative to the box size: (0.5, 1.0) on a 200 by 80 box becomes (100, 80).
  // DrawCurveChar adds the box corner. The loop is bounded by both the count and the vector's
  // size.
  for (int32_t i = 0; i < Obj.CurvePointsCount && size_t(i) < Obj.CurvePoints.size(); ++i)
    path.push_back({Obj.CurvePoints[size_t(i)].x * bw, Obj.CurvePoints[size_t(i)].y * bh});
  double len = 0;
  for (size_t i = 1; i < path.size(); ++i) len += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
  // The spacing per character, truncated: a 250-long path with 10 characters gives 25. Text is not
  // empty here.
  const int32_t step = TruncInt(len / double(Obj.Text.size()));
  const platform::TRect box{std::min(X1d, X2d), std::min(Y1d, Y2d), std::max(X1d, X2d), std::max(Y1d, Y2d)};
  size_t next = 0;
  // A path shorter than the character count gives a step of 0, and nothing is drawn.
  if (!path.empty() && step > 0) {
    TRVDoublePoint p = path[0];
    double a = 0;
    // a holds the distance carried from earlier segments plus this segment's length. Each
    // character goes at p, turned toward q, which lies step/a of the way to path[i]. On a straight
    // 250-long path with step 25, the characters land at 0, 25, ..., 225.
    for (size_t i = 1; i < path.size(); ++i) {
      a += std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
      while (a >= step && a != 0 && next < Obj.Text.size()) {
        const TRVDoublePoint q{p.x + (path[i].x - p.x) * step / a, p.y + (path[i].y - p.y) * step / a};
        DrawCurveChar(Canvas, Obj, box, Obj.Text[next++], q, p);
        p = q;
        a -= step;
      }
      p = path[i];
    }
  }
  Canvas.Handle().SetTextAlign(oldAlign);
}

void TRastovaVect::DrawLineLabel(TRVCanvas& Canvas, TRVVObjRecord& Obj, double ZY, int32_t X1d, int32_t Y1d,
                                 int32_t X2d, int32_t Y2d) {
  TFontRestore restore(Canvas.Font());
  const bool atEnd = Obj.LabelPos == rvlEnd;
  // The label sits at the end named by LabelPos, on the side away from the other end.
  const int32_t ax = atEnd ? X2d : X1d, ay = atEnd ? Y2d : Y1d, ox = atEnd ? X1d : X2d, oy = atEnd ? Y1d : Y2d;
  const int32_t lfHeight = Obj.LogFont ? Obj.LogFont->lfHeight : 0;
  // Unlike plain text, a zero lfHeight is passed on as height 0.
  SelectObjectFont(Canvas, Obj, TruncInt(lfHeight * static_cast<long double>(ZY)), Obj.PenColor);
  const std::string text = Utf8(Obj.Text);
  const int32_t tw = Canvas.TextWidth(text), th = Canvas.TextHeight(text);
  // When the anchor lies left of or above the other end, the box extends left or up from it: ax =
  // 100, ox = 200, tw = 50 gives 50..100.
  const int32_t left = ax < ox ? ax - tw : ax, top = ay < oy ? ay - th : ay;
  const int32_t right = left + tw, bottom = top + th;
  const double t = Canvas.Font().Escapement / 10.0 * M_PI / 180.0;
  // The same centring as plain text, with the label's own height as the box height; at t = 0, v is
  // 0.
  const int32_t v = TruncInt(th - std::cos(t) * th + std::sin(t) * tw) / 2;
  int32_t u;
  switch (Obj.TextAlign) {
    case 0: u = std::abs(TruncInt(std::sin(t) * th)); break;
    case 1: u = TruncInt(tw - std::cos(t) * tw); break;
    default: u = TruncInt(tw - std::cos(t) * tw - std::sin(t) * th) / 2; break;
  }
  Canvas.Brush().SetColor(Obj.LabelBrushColor);
  Canvas.Brush().SetStyle(Obj.LabelBrushStyle);
  Canvas.Pen().SetStyle(Obj.LabelBorder == rvlNone ? platform::psClear : platform::psSolid);
  Canvas.Pen().SetColor(Obj.PenColor);
  switch (Obj.LabelBorder) {
    case rvlRoundRect: Canvas.RoundRect(left, top, right + 1, bottom + 1, 10, 10); break;
    case rvlEllipse:
      // The ellipse reaches one text height above and below the label, and DrawnRect grows to
      // match.
      Canvas.Ellipse(left, top - th, right + 1, bottom + 1 + th);
      Include(Obj.DrawnRect, left, top - th);
      Include(Obj.DrawnRect, right, bottom + th);
      break;
    default: Canvas.Rectangle(left, top, right + 1, bottom + 1); break;
  }
  Include(Obj.DrawnRect, left, top);
  Include(Obj.DrawnRect, right + 1, bottom + 1);
  Canvas.Brush().SetStyle(platform::bsClear);
  Canvas.TextRect(platform::TRect{left, top, right, bottom}, left + u, top + v, text);
  // The label's box is stored in bitmap coordinates through XScr2Bmp and YScr2Bmp.
  Obj.LabelRect[0] = XScr2Bmp(left), Obj.LabelRect[1] = YScr2Bmp(top);
  Obj.LabelRect[2] = XScr2Bmp(right), Obj.LabelRect[3] = YScr2Bmp(bottom);
}

// Returns false for no target, a hidden object or one outside the layer with OnlyVisible set, and
// true otherwise, even when a hook handled the drawing.
bool TRastovaVect::DrawObject(TRVVObjRecord& Obj, int32_t hobj, bool drawingAlpha, int32_t Factor,
                              TRVBitmap* TargetRV, bool UseZoom, bool OnlyVisible, platform::TBitmap* Target) {
  if (!Target) return false;
  double zx = UseZoom ? FZoomFactorX : 1.0, zy = UseZoom ? FZoomFactorY : 1.0;
  // Factor multiplies both the zoom and every coordinate, so sizes scale with it.
  if (Factor > 1) zx *= Factor, zy *= Factor;
  int32_t x1d = XBmpToDraw(Obj.X1, UseZoom, Factor), y1d = YBmpToDraw(Obj.Y1, UseZoom, Factor);
  int32_t x2d = XBmpToDraw(Obj.X2, UseZoom, Factor), y2d = YBmpToDraw(Obj.Y2, UseZoom, Factor);
  // The drawing position of the pixel just past the far edge; the +1 is skipped at INT32_MAX to
  // avoid overflow.
  const int32_t x2e = XBmpToDraw(Obj.X2 + (Obj.X2 < INT32_MAX), UseZoom, Factor);
  const int32_t y2e = YBmpToDraw(Obj.Y2 + (Obj.Y2 < INT32_MAX), UseZoom, Factor);
  // A highlight box is given pen width 1, and the record itself keeps this value.
  if (Obj.BoxHighLight) Obj.PenWidth = 1;
  const int32_t penWidth = GetObjPenWidthZoomed(Obj, zx, zy);
  if (Obj.Kind == rvkBITMAP) {
    // A zoomed picture ends one unit before the next bitmap pixel's start, so it covers whole
    // pixels.
    if (zx != 1.0) x2d = x2e - 1;
    if (zy != 1.0) y2d = y2e - 1;
  }
  // An inverted rectangle that the Include calls below grow; DrawnPenWidth is recorded even for
  // hidden objects.
  Obj.DrawnRect = platform::TRect{2000000000, 2000000000, -2000000000, -2000000000};
  Obj.DrawnPenWidth = penWidth;
  if (!(Obj.Style & rvvsVisible)) return false;
  // A merge of layers places the picture as far from the target's origin as a layer lies before it.
  const auto scaled = [Factor](int64_t v) { return common::SaturateInt32(v * Factor); };
  // The layer's rectangle is scaled by Factor, with the far edges summed in 64 bits and saturated.
  if (OnlyVisible &&
      !RectsOverlap(x1d, y1d, x2d, y2d, scaled(FOffsetX), scaled(FOffsetY),
                    scaled(int64_t(FOffsetX) + FExtentX), scaled(int64_t(FOffsetY) + FExtentY)))
    return false;
  // Edges are smoothed only with FObjAntialias set and outside fast drawing.
  TRVCanvas c(Target->Canvas(), FObjAntialias && !FastDrawing, true);
  {
    // What the drawing is asked to touch, for a test's count of the work done: the box grown by
    // the pen within the target, each pixel dearer where the canvas smooths the edges.
    const int64_t l = std::max<int64_t>(int64_t(std::min(x1d, x2d)) - penWidth, 0),
                  r = std::min<int64_t>(int64_t(std::max(x1d, x2d)) + penWidth + 1, Target->Width()),
                  t = std::max<int64_t>(int64_t(std::min(y1d, y2d)) - penWidth, 0),
                  b = std::min<int64_t>(int64_t(std::max(y1d, y2d)) + penWidth + 1, Target->Height());
    // A box at 10..20 with pen 2 on a wide target covers columns 8 to 23, so 15 of them.
    const bool smooth = c.UsesGdiPlus() && FObjAntialias && !FastDrawing;
    if (r > l && b > t)
      TRVDrawBudget::Done(
          DrawUnits(double(r - l) * double(b - t) * (smooth ? kSmoothPixelWork : kObjectPixelWork)),
          "an object drawn");
  }
  c.Pen().SetStyle(Obj.PenStyle);
  c.Pen().SetWidth(static_cast<float>(penWidth));
  c.Pen().SetMode(platform::pmCopy);
  c.Pen().SetColor(Obj.PenColor);
  c.Pen().SetTransparency(Obj.Transparency);
  c.Brush().SetTransparency(Obj.Transparency);
  c.Brush().SetColor(Obj.BrushColor);
  c.Brush().SetStyle(Obj.BrushStyle);
  bool handled = false;
  const platform::TRect destRect{x1d, y1d, x2d, y2d};
  // The hook may set handled to skip the built-in drawing; DrawnRect covers the box either way.
  if (OnBeforeDrawObject) {
    FireAs(this, OnBeforeDrawObject, false, hobj, Target, destRect, drawingAlpha, handled);
    Include(Obj.DrawnRect, x1d, y1d);
    Include(Obj.DrawnRect, x2d, y2d);
  }
  // Kinds outside LINE..EXTENDED are not drawn or counted.
  if (!handled && Obj.Kind >= rvkLINE && Obj.Kind <= rvkEXTENDED) {
    switch (Obj.Kind) {
      case rvkLINE:
      case rvkLINELABEL: {
        if (penWidth > 1) {
          // Wide lines end and join round.
          c.Pen().SetRoundCap(true);
          c.Pen().SetLineJoin(LineJoinRound);
        }
        c.DrawLine(x1d, y1d, x2d, y2d);
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        const int32_t sw = TruncInt(Obj.ShapeWidth * static_cast<long double>(zx));
        const int32_t sh = TruncInt(Obj.ShapeHeight * static_cast<long double>(zy));
        // An end shape goes on each end, with the arguments swapped so each one points away from
        // the other end.
        DrawLineShape(Obj, c, x1d, y1d, x2d, y2d, Obj.BeginShape, sw, sh, Obj.DrawnRect);
        DrawLineShape(Obj, c, x2d, y2d, x1d, y1d, Obj.EndShape, sw, sh, Obj.DrawnRect);
        if (Obj.Kind == rvkLINELABEL && !Obj.Text.empty()) DrawLineLabel(c, Obj, zy, x1d, y1d, x2d, y2d);
        break;
      }
      case rvkBOX:
        c.Pen().SetLineJoin(LineJoinMiter);
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        // The highlight writes the Target's pixels directly, bypassing the canvas.
        if (Obj.BoxHighLight)
          HighlightBox(*Target, x1d, y1d, x2d, y2d, ColorToTRGB(Obj.BrushColor));
        else
          c.Rectangle(x1d, y1d, x2d + 1, y2d + 1);
        break;
      case rvkELLIPSE:
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        c.Ellipse(x1d, y1d, x2d + 1, y2d + 1);
        break;
      case rvkARC: {
        // The angles go through cos and sin, so they are radians. On a 0..100 box, angle 0 gives
        // the start point (100, 50).
        const double hx = (double(x2d) - x1d) / 2, hy = (double(y2d) - y1d) / 2;
        const int32_t sx = TruncInt(std::cos(Obj.ArcStartingAngle) * hx + hx) + x1d;
        const int32_t sy = TruncInt(std::sin(Obj.ArcStartingAngle) * hy + hy) + y1d;
        const int32_t ex = TruncInt(std::cos(Obj.ArcEndingAngle) * hx + hx) + x1d;
        const int32_t ey = TruncInt(std::sin(Obj.ArcEndingAngle) * hy + hy) + y1d;
        c.Arc(x1d, y1d, x2d + 1, y2d + 1, sx, sy, ex, ey);
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        break;
      }
      case rvkBITMAP:
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        DrawBitmapObject(Target, Obj, penWidth, TargetRV, x1d, y1d, x2d, y2d);
        break;
      case rvkTEXT:
      case rvkMEMO:
        c.Pen().SetLineJoin(LineJoinMiter);
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        // The memo's picture is drawn under its text, except on the alpha pass.
        if (Obj.Kind == rvkMEMO && Obj.MemoHasBitmap && !drawingAlpha)
          DrawBitmapObject(Target, Obj, penWidth, TargetRV, x1d, y1d, x2d, y2d);
        DrawTextObject(c, Obj, hobj, drawingAlpha, zx, zy, x1d, y1d, x2d, y2d);
        break;
      case rvkRULER: {
        const double len = -1;
        DrawRuler(c, x1d, y1d, x2d, y2d, len, Obj.RulerUnit, Obj.PenColor, Obj.PenWidth, Obj.RulerType, 1.0 / zx,
                  1.0 / zy, Obj.DrawnRect, Obj.LogFont ? &*Obj.LogFont : nullptr);
        break;
      }
      case rvkANGLE:
        DrawAngle(c, Obj.AnglePoints, Obj.LogFont ? &*Obj.LogFont : nullptr, 1.0 / zy, Factor, UseZoom,
                  Obj.DrawnRect, Obj.PenWidth, Obj.PenColor);
        break;
      case rvkPOLYLINE: {
        c.Pen().SetLineJoin(LineJoinRound);
        if ((Obj.PolyBaseX1 != Obj.PolyBaseX2 || Obj.PolyBaseY1 != Obj.PolyBaseY2) && Obj.PolyPointsCount > 0) {
          // When DrawnPoints runs short it grows to twice the count, so small later growth reuses
          // it.
          if (Obj.PolyPointsCount > Obj.DrawnPointsAlloc) {
            Obj.DrawnPointsAlloc = Obj.PolyPointsCount * 2;
            Obj.DrawnPoints.resize(size_t(Obj.DrawnPointsAlloc));
          }
          Obj.DrawnPointsCount = Obj.PolyPointsCount;
          double sx, sy;
          GetPolylineScale(Obj, sx, sy);
          std::vector<platform::TPoint> pts(size_t(Obj.PolyPointsCount));
          for (int32_t i = 0; i < Obj.PolyPointsCount; ++i) {
            const TRVPoint m = MapPolylinePoint(Obj, Obj.PolyPoints[size_t(i)], sx, sy);
            pts[size_t(i)].X = XBmpToDraw(m.x, UseZoom, Factor);
            pts[size_t(i)].Y = YBmpToDraw(m.y, UseZoom, Factor);
            // Stored without the Factor (integer division truncates); DrawPolylinePointMarkers
            // draws its markers at these positions.
            Obj.DrawnPoints[size_t(i)] = {pts[size_t(i)].X / Factor, pts[size_t(i)].Y / Factor};
          }
          if (Obj.PolylineClosed)
            c.Polygon(pts);
          else
            c.Polyline(pts);
        }
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        break;
      }
      case rvkEXTENDED:
        Include(Obj.DrawnRect, x1d, y1d);
        Include(Obj.DrawnRect, x2d, y2d);
        if (Obj.ExtendedObject) Obj.ExtendedObject->Draw(Target, x1d, y1d, x2d, y2d, drawingAlpha, zx, zy);
        break;
      default:
        break;
    }
    // Counts only objects drawn through the built-in switch.
    ++DrawnObjectsCount;
  }
  // The after-hook runs whether or not the object was handled or drawn.
  if (OnAfterDrawObject) {
    FireAs(this, OnAfterDrawObject, false, hobj, Target, destRect, drawingAlpha, handled);
    Include(Obj.DrawnRect, x1d, y1d);
    Include(Obj.DrawnRect, x2d, y2d);
  }
  return true;
}

// ---------------------------------------------------------------- paint hooks

void TRastovaVect::PaintControl() {
  // PrimaryButtonProbe, when set, replaces Qt's mouse button state.
  const bool down = PrimaryButtonProbe ? PrimaryButtonProbe() : QGuiApplication::mouseButtons() & Qt::LeftButton;
  // While the button is held, drawing switches to fast mode and the timer starts; QualityTimerTick
  // switches it back after release.
  if (!QualityTimer->Enabled() && !FastDrawing && down) {
    FastDrawing = true;
    QualityTimer->SetEnabled(true);
  }
  // Read before the base paint, so RedrawRubber gets the value this paint began with.
  const bool whole = FRepaintAll;
  TRastovaView::PaintControl();
  RedrawRubber(whole);
  if (HintBackground) HintBackground->SetSize(1, HintBackground->Height());
  if (FDelayScrollCountdown == 0) DrawMeasureHint(-1000000, -1000000);
}

void TRastovaVect::QualityTimerTick() {
  // The timer keeps running for as long as the button is still down.
  const bool down = PrimaryButtonProbe ? PrimaryButtonProbe() : QGuiApplication::mouseButtons() & Qt::LeftButton;
  if (down) return;
  QualityTimer->SetEnabled(false);
  FastDrawing = false;
  // Repaints at full quality now that FastDrawing is off.
  Update();
}

void TRastovaVect::DrawLayersTo(TRVBitmap* Dest, TRVRowTable* RowTable, bool DrawMarks, bool DrawBackground,
                                const platform::TRect* ClipRect) {
  TRastovaView::DrawLayersTo(Dest, RowTable, DrawMarks, DrawBackground, ClipRect);
  if (!Dest) return;
  // The objects go onto Dest's platform bitmap view, after the layers.
  if (DrawMarks || DrawBackground || !Objects.empty())
    if (platform::TBitmap* b = Dest->BitmapView()) DrawObjectsOnBackBuffer(b);
}

void TRastovaVect::DrawObjectsOnBackBuffer(platform::TBitmap* Target) {
  // Reset for each pass; DrawObject increments it.
  DrawnObjectsCount = 0;
  DrawObjectsToBitmap(nullptr, false, Target, FObjAntialias, kObjAll);
  DrawSelectionGrips(Target->Canvas());
  // Point markers are drawn only in polyline point editing mode.
  if (ObjectInteract & rvoiEditPolylinePoints) DrawPolylinePointMarkers(Target->Canvas());
}

void TRastovaVect::DrawPolylinePointMarkers(platform::TCanvas& Canvas) {
  // Markers are drawn only when exactly one polyline is selected, as 6-pixel red circles at its
  // last drawn points.
  if (SelObjectsCount() != 1) return;
  const TRVVObjRecord* o = GetObj(SelObjects[0]);
  if (!o || o->Kind != rvkPOLYLINE) return;
  Canvas.Brush.Color = platform::clRed;
  Canvas.Brush.Style = platform::bsSolid;
  Canvas.Pen.Color = platform::clBlack;
  Canvas.Pen.Style = platform::psSolid;
  Canvas.Pen.Mode = platform::pmCopy;
  Canvas.Pen.Width = 1;
  for (int32_t i = 0; i < o->DrawnPointsCount; ++i) {
    const TRVPoint& p = o->DrawnPoints[size_t(i)];
    Canvas.Ellipse(p.x - 3, p.y - 3, p.x + 3, p.y + 3);
  }
}

// Burns every object into the picture itself, then repaints and reports the image change.
void TRastovaVect::CopyObjectsToBack(bool Antialias) {
  if (ChangesRefused()) return;
  if (!FRVBitmap) return;
  DrawObjectsToRVBitmap(FRVBitmap, Antialias, kObjAll);
  Update();
  ImageChange();
}

void TRastovaVect::DrawObjectsToRVBitmap(TRVBitmap* Bitmap, bool Antialias, int32_t hobj) {
  if (!Bitmap || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) return;
  const bool savedAA = AntialiasedDrawing, savedFast = FastDrawing;
  AntialiasedDrawing = Antialias;
  FastDrawing = false;
  // The destructor restores both flags on every exit, including an exception.
  struct TRestore {
    TRastovaVect& V;
    const bool AA, Fast;
    ~TRestore() {
      V.AntialiasedDrawing = AA;
      V.FastDrawing = Fast;
    }
  } const restore{*this, savedAA, savedFast};
  // The objects are drawn into a copy of the drawing's own, in the platform bitmap's format, which
  // takes the picture's place once they are all drawn: the handlers the drawing runs see the
  // picture as it was, and a drawing that fails leaves it so.
  TRVPictureDraft draft(*Bitmap, TRVPictureDraft::kCopy);
  TRVBitmap& work = draft.Picture();
  const TRVPixelFormat former = work.GetPixelFormat();
  const TRVLocation where = work.GetLocation();
  // Drawn in 24-bit RGB at the platform bitmap location; the location and then the format are put
  // back afterwards.
  if (former != rv24RGB) work.ConvertToPixelFormat(rv24RGB);
  work.SetLocation(rvTBitmap);
  {
    // The drawing's handlers may draw on it but not reallocate it.
    const TRVPictureHold held(&work);
    DrawObjectsToBitmap(&work, true, work.BitmapView(), Antialias, hobj);
  }
  if (where != rvTBitmap) work.SetLocation(where);
  if (former != rv24RGB) work.ConvertToPixelFormat(former);
  // Only now does the drawn copy replace the picture.
  draft.Commit();
}

void TRastovaVect::GetObjectsExtents(platform::TRect& Rect) {
  // Left and Top stay 0. Right and Bottom end one past the largest far coordinate, so X1 = 5, X2 =
  // 19 gives 20. No objects, or objects only at negative coordinates, give an empty rectangle.
  Rect = platform::TRect{0, 0, 0, 0};
  for (const TRVVObjRecord& o : Objects) {
    Rect.Right = std::max(Rect.Right, common::SaturateInt32(int64_t(std::max(o.X1, o.X2)) + 1));
    Rect.Bottom = std::max(Rect.Bottom, common::SaturateInt32(int64_t(std::max(o.Y1, o.Y2)) + 1));
  }
}

void TRastovaVect::WriteObjAntialias(bool Value) {
  if (ChangesRefused()) return;
  // Setting the same value again does not trigger a repaint.
  if (Value == FObjAntialias) return;
  FObjAntialias = Value;
  Update();
}

void TRastovaVect::WriteBitmapResampleFilter(TResampleFilter Value) {
  if (ChangesRefused()) return;
  // There is no equality check here, so every call repaints.
  FBitmapResampleFilter = Value;
  Update();
}

void TRastovaVect::WriteZoomObjectsWidth(bool Value) {
  if (ChangesRefused()) return;
  // Changes how GetObjPenWidthZoomed sizes pens on the next paint.
  FZoomObjectsWidth = Value;
  Update();
}

}  // namespace rv
