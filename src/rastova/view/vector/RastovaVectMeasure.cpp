// Measuring: units per bitmap pixel, the length of the selection polygon, and the hint box that
// shows a measured value next to the pointer.
#include <QLocale>
#include <algorithm>
#include <cmath>

#include "common/CodePage.h"
#include "rastova/core/draw/RVTextHint.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

namespace {
// A point whose x equals this value separates one sub-polygon of the selection from the next; the
// measuring code never treats it as a vertex.
constexpr int32_t kSeparatorX = 0xFFFFF;
// Passed as X or Y to DrawMeasureHint to keep the hint at HintX or HintY, where it was last drawn.
constexpr int32_t kLastPosition = -1000000;
}  // namespace

// Gets units per bitmap pixel: 1/dpi is the size of one pixel per inch, and the unit's factor
// converts that. For example, at 300 dpi in centimeters, 1/300 × 2.54 ≈ 0.008467 cm per pixel,
// then times MeasureBaseScale. Pixels, or a dpi that is not positive on either axis, give 1 ×
// MeasureBaseScale. A unit with no case keeps the plain 1/dpi value.
void TRastovaVect::ComputeMeasureScale(double& ScaleX, double& ScaleY, TRVUnits Unit) {
  double sx = 1.0, sy = 1.0;
  if (Unit != rvuPIXELS && FDpiX > 0 && FDpiY > 0) {
    sx = 1.0 / FDpiX;
    sy = 1.0 / FDpiY;
    double f = 1.0;
    switch (Unit) {
      case rvuKM: f = 2.54 / 100000; break;
      case rvuMETERS: f = 2.54 / 100; break;
      case rvuCENTIMETERS: f = 2.54; break;
      case rvuMILLIMETERS: f = 2.54 * 10; break;
      case rvuMICRONS: f = 2.54 * 10000; break;
      case rvuNANOMETERS: f = 2.54 * 10000000; break;
      case rvuFEET: f = 1.0 / 12; break;
      case rvuYARDS: f = 1.0 / 36; break;
      case rvuMILES: f = 1.0 / 63360; break;
      default: break;
    }
    sx *= f;
    sy *= f;
  }
  ScaleX = sx * MeasureBaseScale;
  ScaleY = sy * MeasureBaseScale;
}

// Walks the points and adds each segment, closing each sub-polygon back to its first point at a
// separator. For A,B,C,S,D,E (S a separator): AB, BC, then CA with first set to 4 and S stepped
// over, then DE; after the loop, ED closes the last part unless a polygon is still being drawn.
// Each axis is scaled on its own, so pixels that are not square still measure right.
double TRastovaVect::GetSelectionLength() {
  const TRVSelectionPolygon* sel = FSelectionPolygon;
  if (!sel) return 0;
  const std::vector<TRVPoint>& p = sel->Points;
  const int32_t n = static_cast<int32_t>(p.size());
  auto seg = [this](const TRVPoint& a, const TRVPoint& b) {
    const double dx = std::abs(double(a.x) - b.x) * MeasureScaleX, dy = std::abs(double(a.y) - b.y) * MeasureScaleY;
    return std::sqrt(dx * dx + dy * dy);
  };
  double len = 0;
  int32_t first = 0;
  if (n >= 2) {
    for (int32_t i = 0; i <= n - 2; ++i) {
      // A separator at i, such as two in a row, starts no segment.
      if (p[size_t(i)].x == kSeparatorX) continue;
      if (p[size_t(i + 1)].x == kSeparatorX) {
        len += seg(p[size_t(i)], p[size_t(first)]);
        first = i + 2;
        ++i;
      } else {
        len += seg(p[size_t(i)], p[size_t(i + 1)]);
      }
    }
    // Closes the last sub-polygon only once the polygon is finished and has more than two points.
    if (!FPolySelecting && n > 2 && first < n && p[size_t(n - 1)].x != kSeparatorX)
      len += seg(p[size_t(n - 1)], p[size_t(first)]);
  }
  // While the user is still drawing, the segment from the last point to the pointer counts too,
  // converted to bitmap coordinates.
  if (n > 0 && FPolySelecting && p[size_t(n - 1)].x != kSeparatorX)
    len += seg(p[size_t(n - 1)], TRVPoint{XScr2Bmp(FPolyLastX), YScr2Bmp(FPolyLastY)});
  return len;
}

double TRastovaVect::GetSelectionArea() {
  // Square units per pixel.
  const double C = MeasureScaleX * MeasureScaleY;
  const TRVSelectionPolygon* sel = FSelectionPolygon;
  if (sel && sel->Points.size() > 2) {
    // The shoelace area of each sub-polygon, closed back to its first point. Each counts
    // positive: polygons drawn in opposite directions add up instead of cancelling.
    double total = 0, part = 0;
    const std::vector<TRVPoint>& p = sel->Points;
    size_t start = 0;
    auto close = [&](size_t end) {
      for (size_t i = start; i < end; ++i) {
        const TRVPoint& a = p[i];
        // The last point of a part pairs with the part's first point.
        const TRVPoint& b = p[i + 1 < end ? i + 1 : start];
        part += (double(a.x) - b.x) * (double(a.y) + b.y);
      }
      total += std::abs(part) / 2;
      part = 0;
    };
    for (size_t i = 0; i < p.size(); ++i)
      if (p[i].x == kSeparatorX) {
        // The part ends before the separator. Two separators in a row close an empty range, which
        // adds nothing.
        close(i);
        start = i + 1;
      }
    close(p.size());
    return total * C;
  }
  // Too few points for an area: the selected pixels of the mask.
  const TRVMask* m = FSelectionMask.get();
  // Only a 1-bit mask is counted. An empty or missing mask gives 0. The bounds Left..Right and
  // Top..Bottom are inclusive.
  if (!m || m->IsEmpty() || m->BitsPerPixel() != 1) return 0;
  int64_t n = 0;
  for (int32_t y = m->Top; y <= m->Bottom; ++y)
    for (int32_t x = m->Left; x <= m->Right; ++x)
      if (m->GetPixel(x, y) != 0) ++n;
  return double(n) * C;
}

// With precision 6 and 2 digits, 1234.567 gives "1234.57", while 1234567 (at least 10^6) and any
// non-finite value use the general form with 6 significant digits.
std::string TRastovaVect::FormatMeasure(double Value) {
  // Fixed notation; the general form once the value has more integer digits than the precision.
  const int32_t digits = std::clamp(FFloatDigits, 0, 18);
  const int32_t precision = std::clamp(FFloatPrecision, 1, 18);
  QString s;
  if (std::isfinite(Value) && std::abs(Value) < std::pow(10.0, precision))
    s = QLocale::system().toString(Value, 'f', digits);
  else
    s = QLocale::system().toString(Value, 'g', precision);
  // The system locale may add group separators to the 'f' form; removing them keeps "1234.57" from
  // becoming "1,234.57".
  s.remove(QLocale::system().groupSeparator());
  return s.toLatin1().toStdString();  // one-byte text, as every object text
}

void TRastovaVect::EraseMeasureHint() {
  // A background of width 1 means nothing is saved. Shrinking it after drawing it back makes a
  // second erase do nothing.
  if (!HintVisible || !HintBackground || HintBackground->Width() < 2) return;
  GetCanvas().Draw(HintX, HintY, *HintBackground);
  HintBackground->SetSize(1, HintBackground->Height());
}

void TRastovaVect::DrawMeasureHint(int32_t X, int32_t Y) {
  if (!HintVisible) return;
  if (X == kLastPosition) X = HintX;
  if (Y == kLastPosition) Y = HintY;
  // The hint is never placed at a negative position.
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  std::string text;
  double value = 0;
  TRVVValType type = rvvtLENGTH;
  bool have = true;
  // Area takes precedence over length, and length over a dragged length.
  if (ObjectInteract & rvoiMeasureArea) {
    value = GetSelectionArea();
    type = rvvtAREA;
  } else if (ObjectInteract & rvoiMeasureLength) {
    value = GetSelectionLength();
  } else if (ObjectInteract & rvoiDragLength) {
    // The screen offset from the press point, times the inverse zoom, gives bitmap pixels, and the
    // +1 counts both end pixels. At zoom 1, a 9-pixel drag measures 10 pixels before the unit
    // scale.
    const double dx = (double(X) - FDownInImageX + 1) * MeasureScaleX * FInvZoomX;
    const double dy = (double(Y) - FDownInImageY + 1) * MeasureScaleY * FInvZoomY;
    value = std::sqrt(dx * dx + dy * dy);
  } else {
    // With no measuring mode the text stays empty, but the hint is still drawn.
    have = false;
  }
  if (have) {
    // A zero keeps the last value on screen, for example while the selection is being cleared.
    if (value == 0) value = LastMeasure;
    LastMeasure = value;
    text = FormatMeasure(value) + " " + kRVUnitNames[FMUnit];
    // "²" as the program's code page stores it.
    if (type == rvvtAREA) text += '\xB2';
    FireAs(this, OnMeasureHint, false, text, value);
    FireAs(this, OnPresentMeasure, false, text, value, type);
  }
  // Created at 1×1 on first use, which is the "nothing saved" state that EraseMeasureHint checks
  // for.
  if (!HintBackground) HintBackground = std::make_unique<platform::TBitmap>(1, 1, platform::pf24bit);
  // HintBackground goes along with the hint; EraseMeasureHint later draws it back at HintX, HintY.
  DrawTextHint(GetCanvas(), X, Y, common::Cp1252ToUtf8(text), HintFont, HintBrush, *HintBackground, GetViewWidth(), GetViewHeight(),
               HintFrameLightColor, HintFrameShadowColor);
  // Kept so the hint can be erased and redrawn at the same place through kLastPosition.
  HintX = X;
  HintY = Y;
}

void TRastovaVect::RedrawMeasureHint(int32_t X, int32_t Y) {
  // The old area is restored before the hint is drawn at the new point.
  EraseMeasureHint();
  DrawMeasureHint(X, Y);
}

void TRastovaVect::WriteMUnit(TRVUnits Value) {
  if (ChangesRefused()) return;
  // A value outside the units has no scale and no name: the unit stays as it was.
  if (Value > rvuMILES) return;
  FMUnit = Value;
  // Rulers inserted later take the same unit.
  NewObjectTemplate.RulerUnit = Value;
  // The scale depends on the unit, so it is rebuilt before the hint redraws the value.
  ComputeMeasureScale(MeasureScaleX, MeasureScaleY, FMUnit);
  RedrawMeasureHint(kLastPosition, kLastPosition);
}

void TRastovaVect::WriteFloatDigits(int32_t Value) {
  if (ChangesRefused()) return;
  FFloatDigits = Value;
  RedrawMeasureHint(kLastPosition, kLastPosition);
}

void TRastovaVect::WriteFloatPrecision(int32_t Value) {
  if (ChangesRefused()) return;
  FFloatPrecision = Value;
  RedrawMeasureHint(kLastPosition, kLastPosition);
}

void TRastovaVect::SetDpiX(int32_t Value) {
  if (ChangesRefused()) return;
  TRastovaView::SetDpiX(Value);
  // The scale depends on dpi, so it is rebuilt after the view takes the new value.
  ComputeMeasureScale(MeasureScaleX, MeasureScaleY, FMUnit);
  RedrawMeasureHint(kLastPosition, kLastPosition);
  Update();
}

void TRastovaVect::SetDpiY(int32_t Value) {
  if (ChangesRefused()) return;
  TRastovaView::SetDpiY(Value);
  ComputeMeasureScale(MeasureScaleX, MeasureScaleY, FMUnit);
  RedrawMeasureHint(kLastPosition, kLastPosition);
  Update();
}

}  // namespace rv
