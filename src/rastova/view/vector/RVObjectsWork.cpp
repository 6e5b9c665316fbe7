#include "rastova/view/vector/RVObjectsWork.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "rastova/core/RVDrawBudget.h"
#include "rastova/view/canvas/RVCanvas.h"
#include "rastova/view/streams/RVLayersWork.h"
#include "rastova/view/vector/RastovaVect.h"

namespace rv {

namespace {

// A box of picture pixels (at the drawing's scale), its corners included.
struct TBox {
  double Left, Top, Right, Bottom;
  TBox Grown(double by) const { return {Left - by, Top - by, Right + by, Bottom + by}; }
  // Its columns and rows within a picture of w x h, and its pixels there.
  double Columns(double w) const { return std::max(std::min(Right + 1, w) - std::max(Left, 0.0), 0.0); }
  double Rows(double h) const { return std::max(std::min(Bottom + 1, h) - std::max(Top, 0.0), 0.0); }
  double Within(double w, double h) const { return Columns(w) * Rows(h); }
  double Width() const { return Right - Left; }
  double Height() const { return Bottom - Top; }
};

TBox BoxOf(double x1, double y1, double x2, double y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// What blends the object through the cache, as the drawing decides it.
bool Blended(const TRVVObjRecord& o) {
  const bool textLike = o.Kind == rvkTEXT || o.Kind == rvkMEMO;
  return o.SoftShadow.Enabled || o.BoxHighLight || (textLike && o.Transparency <= 254) ||
         o.BlendOperation != 0;
}

// The radius of the blur of a shadow of `sigma`: the largest offset up to 100 whose weight, of
// 65536 in all, does not round to 0.
int32_t BlurRadius(double sigma) {
  if (!(sigma > 0)) return 1;
  constexpr int32_t kMax = 100;
  double total = 0;
  for (int32_t k = -kMax; k <= kMax; ++k) total += std::exp(-(k / sigma) * (k / sigma) / 2);
  int32_t r = kMax;
  while (r > 1 && std::exp(-(r / sigma) * (r / sigma) / 2) * 65536 / total < 0.5) --r;
  return r;
}

// The drawing's view of an object at scale `f`: its box and the length of its outline, the pixels
// its text draws and the rows its poly-line's edges cross.
struct TShape {
  TBox Box;
  double Outline = 0;
  bool Filled = false;
  bool Text = false;
  double Glyphs = 0, GlyphSide = 0;
  // A poly-line's edges, by the rows they span (top and bottom).
  std::vector<std::pair<double, double>> Edges;
};

TShape ShapeOf(TRastovaVect& vect, const TRVVObjRecord& o, double f) {
  TShape s;
  s.Box = BoxOf(double(o.X1) * f, double(o.Y1) * f, double(o.X2) * f, double(o.Y2) * f);
  const double w = s.Box.Width(), h = s.Box.Height();
  const bool brush = o.BrushStyle != platform::bsClear;
  switch (o.Kind) {
    case rvkLINE:
    case rvkLINELABEL:
      s.Outline = std::hypot(w, h) + 2.0 * (double(o.ShapeWidth) + double(o.ShapeHeight)) * f;
      break;
    case rvkPOLYLINE: {
      double sx = 1, sy = 1;
      vect.GetPolylineScale(o, sx, sy);
      const int32_t n = std::min<int32_t>(o.PolyPointsCount, int32_t(o.PolyPoints.size()));
      for (int32_t i = 0; i < n; ++i) {
        const TRVPoint a = TRastovaVect::MapPolylinePoint(o, o.PolyPoints[size_t(i)], sx, sy);
        const TRVPoint b = TRastovaVect::MapPolylinePoint(o, o.PolyPoints[size_t((i + 1) % n)], sx, sy);
        if (i + 1 == n && !o.PolylineClosed) break;
        const double dx = (double(b.x) - a.x) * f, dy = (double(b.y) - a.y) * f;
        s.Outline += std::hypot(dx, dy);
        s.Edges.emplace_back(std::min(double(a.y), double(b.y)) * f, std::max(double(a.y), double(b.y)) * f);
      }
      s.Filled = o.PolylineClosed && brush;
      break;
    }
    case rvkANGLE: {
      s.Box = BoxOf(o.AnglePoints[0].x * f, o.AnglePoints[0].y * f, o.AnglePoints[0].x * f,
                    o.AnglePoints[0].y * f);
      for (int k = 1; k < 3; ++k) {
        const TBox p = BoxOf(o.AnglePoints[k].x * f, o.AnglePoints[k].y * f, o.AnglePoints[k].x * f,
                             o.AnglePoints[k].y * f);
        s.Box = {std::min(s.Box.Left, p.Left), std::min(s.Box.Top, p.Top), std::max(s.Box.Right, p.Right),
                 std::max(s.Box.Bottom, p.Bottom)};
      }
      s.Outline = 2 * (s.Box.Width() + s.Box.Height());
      break;
    }
    case rvkBITMAP:
      s.Filled = true;
      s.Outline = o.BitmapBorder ? 2 * (w + h) : 0;
      break;
    default:  // boxes, ellipses, arcs, texts, memos, rulers
      s.Outline = 2 * (w + h);
      s.Filled = brush && o.Kind != rvkARC && o.Kind != rvkRULER;
      break;
  }
  // Text: each character a glyph of the font's height (the box's when the font names none).
  const bool texts = o.Kind == rvkTEXT || o.Kind == rvkMEMO || o.Kind == rvkLINELABEL || o.Kind == rvkRULER ||
                     o.Kind == rvkANGLE;
  if (texts) {
    s.Text = true;
    s.Glyphs = double(o.Text.size()) + (o.Kind == rvkRULER || o.Kind == rvkANGLE ? 16 : 0);
    const double font = o.LogFont && o.LogFont->lfHeight != 0 ? std::abs(double(o.LogFont->lfHeight)) * f : h;
    s.GlyphSide = font + 1;
  }
  return s;
}

// The work on a row of the picture that `n` edges of a poly-line cross: on the smoothing canvas each
// edge of the fill once and twice for the two sides of the stroke's outline, and the square of
// their number (it sorts the crossings of each row); on the plain one the raster engine's fill of
// the figure, the outline of a wide pen filled alike, and a pen of a pixel a line at a time.
double RowScanWork(double n, bool filled, double pen, bool smooth) {
  if (smooth) {
    const double c = n * ((filled ? 1 : 0) + (pen > 0 ? 2 : 0));
    return c * kSmoothCrossingWork + c * c * kSmoothCrossingPairWork;
  }
  auto fill = [](double c, double pairsFrom, double pairWork) {
    return kScanRowWork + kScanCrossingWork * c + (c > pairsFrom ? pairWork * c * c : 0);
  };
  double work = filled ? fill(n, double(kScanPairsFrom), double(kScanPairWork)) : 0;
  if (pen > 1.5)
    work += fill(2 * n, double(kStrokeScanPairsFrom), double(kStrokeScanPairWork));
  else if (pen > 0)
    work += n * double(kScanRowWork + kScanCrossingWork);
  return work;
}

// The scan conversion of a poly-line's fill and stroke over the picture's rows, from the edges
// crossing each row (RowScanWork). Worked out from the rows where the count changes, so that it
// costs the edges' number, not the picture's height.
double ScanWork(const std::vector<std::pair<double, double>>& edges, double height, bool filled, double pen,
                bool smooth) {
  if (edges.empty() || !(height > 0) || (!filled && !(pen > 0))) return 0;
  std::vector<std::pair<double, int>> changes;
  changes.reserve(2 * edges.size());
  for (const auto& [top, bottom] : edges) {
    if (!(bottom >= 0) || !(top < height)) continue;
    changes.emplace_back(std::floor(std::max(top, 0.0)), 1);
    changes.emplace_back(std::floor(std::min(bottom, height - 1)) + 1, -1);
  }
  std::sort(changes.begin(), changes.end());
  double work = 0, row = 0;
  int64_t crossing = 0;
  for (const auto& [at, change] : changes) {
    if (crossing > 0) work += (at - row) * RowScanWork(double(crossing), filled, pen, smooth);
    crossing += change;
    row = at;
  }
  return work;
}

}  // namespace

namespace {

// How the objects are drawn: at `F` times the picture's size (W x H, the cache's pixels), on the
// smoothing canvas or not.
struct TScene {
  double F, W, H, Cache;
  bool Smooth, Supersample;
};

// The fonts the texts are drawn in, each charged once, as it is made: the engine keeps the fonts it
// made.
class TFontsMade {
 public:
  void Add(TDrawnWork& work, const TRVVObjRecord& o, const TShape& s) {
    const LOGFONTA* f = o.LogFont ? &*o.LogFont : nullptr;
    const TKey key{f ? LogFontFaceName(*f) : std::string(), std::llround(s.GlyphSide), f ? f->lfWeight : 0,
                   f ? f->lfItalic : 0, f ? f->lfEscapement : 0};
    if (fonts_.insert(key).second) work.Add(TDrawnTerm::kFonts, double(kFontMadeWork));
  }

 private:
  // The face's name, the height in pixels, the weight, italics and the turn.
  using TKey = std::tuple<std::string, long long, int64_t, int64_t, int64_t>;
  std::set<TKey> fonts_;
};

// The work of drawing the object itself, term by term.
void AddObjectDrawing(TDrawnWork& work, TRastovaVect& vect, const TRVVObjRecord& o, const TShape& s,
                      double pen, double area, const TScene& scene) {
  const double W = scene.W, H = scene.H;
  const bool smooth = scene.Smooth;
  // The smoothing canvas works on the whole of the box the object reaches (taken into its
  // surface and back); the plain one fills the object's pixels and its pen's band.
  if (smooth)
    work.Add(TDrawnTerm::kSmoothedAreas, area * kSmoothPixelWork);
  else
    work.Add(TDrawnTerm::kObjectPixels,
             ((s.Filled ? s.Box.Within(W, H) : 0) + std::min(area, s.Outline * (std::abs(pen) + 2))) *
                 kObjectPixelWork);
  if (s.Text) {
    work.Add(TDrawnTerm::kTexts, kTextObjectWork);
    work.Add(TDrawnTerm::kGlyphs,
             s.Glyphs * (double(kLaidOutGlyphWork) + std::min(s.GlyphSide * s.GlyphSide, area) *
                                                         (smooth ? kSmoothPixelWork : kObjectPixelWork)));
  }
  work.Add(TDrawnTerm::kPolylineEdges, ScanWork(s.Edges, H, s.Filled, pen, smooth));
  if (o.Kind == rvkBITMAP) {
    TRVBitmap* b = vect.GetSharedBitmap(o.BitmapIdx);
    if (b)
      AddPictureDrawWork(work, TDrawnTerm::kPictureObjects, vect.BitmapResampleFilter(), b->GetWidth(),
                         b->GetHeight(), int64_t(s.Box.Columns(W)), int64_t(s.Box.Rows(H)), 4,
                         b->HasAlphaBitmap() || o.Transparency < 255);
  }
  if (o.BoxHighLight) work.Add(TDrawnTerm::kHighlights, area * (kStretchPixelWork + kObjectPixelWork));
}

// The work of an object drawn through the layer's cache: the cache cleared (the whole of it when the
// object's colour is not the one it holds), the object drawn again for its coverage (`drawn` units),
// a shadow's blur and area, and the area it reaches taken and merged over the picture (resampled to
// half the size when drawn at twice it).
void AddCachedDrawing(TDrawnWork& work, const TRVVObjRecord& o, const TShape& s, double pen, double drawn,
                      const TScene& scene) {
  const double W = scene.W, H = scene.H, f = scene.F;
  TBox merged = s.Box.Grown(std::max(pen, 0.0) + 32);
  work.Add(TDrawnTerm::kCacheClears, scene.Cache * kCopyPixelWork);
  work.Add(TDrawnTerm::kCacheMerges, drawn + 3 * merged.Within(W, H));
  if (o.SoftShadow.Enabled) {
    const double radius = std::isfinite(o.SoftShadow.Radius) ? std::max(o.SoftShadow.Radius, 0.0) : 0;
    const double sizes = radius == 0 ? 2 : std::min(radius * f, 1e9);
    const double offset =
        std::max(std::abs(double(o.SoftShadow.OffsetX)), std::abs(double(o.SoftShadow.OffsetY)));
    const double border = std::clamp(2 * offset * f + std::trunc(5 * sizes), 1.0, 2147483647.0);
    const TBox box = s.Box.Grown(pen);
    const double blurred = box.Grown(std::floor(border / 2)).Within(W, H);
    // A blur of radius 0 is a 3 x 3 filter, worked into a copy of the whole cache.
    work.Add(TDrawnTerm::kShadowBlurs,
             radius == 0 ? (9 * blurred) * kBlurSampleWork + scene.Cache * kCopyPixelWork
                         : 2 * blurred * (2 * BlurRadius(radius * f) + 1) * kBlurSampleWork);
    const TBox shaded = box.Grown(border);
    work.Add(TDrawnTerm::kShadowAreas, shaded.Within(W, H) * (kShadowPixelWork + 1));
    if (shaded.Within(W, H) > merged.Within(W, H)) merged = shaded;
  }
  const double mw = merged.Columns(W), mh = merged.Rows(H);
  work.Add(TDrawnTerm::kCacheMerges, mw * mh * kBlendPixelWork / (f * f));
  work.Add(TDrawnTerm::kOperations,
           mw * mh * OperationPixelWork(TRVRenderOperation(o.BlendOperation)) / (f * f));
  if (scene.Supersample && mw >= 2 && mh >= 2)
    work.Add(TDrawnTerm::kCacheMerges,
             ResampleTaps(rfTriangle, int64_t(mw), int64_t(mh), int64_t(mw / 2), int64_t(mh / 2)) * 4 *
                 kResampleSampleWork);
}

}  // namespace

int64_t ObjectsDrawWork(TRastovaVect& vect, int64_t Width, int64_t Height, bool AntialiasedDrawing) {
  return ObjectsDrawTerms(vect, Width, Height, AntialiasedDrawing).Total();
}

TDrawnWork ObjectsDrawTerms(TRastovaVect& vect, int64_t Width, int64_t Height, bool AntialiasedDrawing) {
  TDrawnWork work;
  if (vect.ObjectOrder.empty() || Width <= 0 || Height <= 0) return work;
  TScene scene;
  scene.Supersample = AntialiasedDrawing && !GdiPlusAvailable();
  scene.F = scene.Supersample ? 2 : 1;
  scene.Smooth = vect.ObjAntialias() && !vect.FastDrawing && GdiPlusAvailable();
  scene.W = double(Width) * scene.F;
  scene.H = double(Height) * scene.F;
  scene.Cache = scene.W * scene.H;
  TFontsMade fonts;
  for (int32_t h : vect.ObjectOrder) {
    const TRVVObjRecord* found = vect.GetObj(h);
    if (!found || !(found->Style & rvvsVisible)) continue;
    const TRVVObjRecord& o = *found;
    const TShape s = ShapeOf(vect, o, scene.F);
    const double pen =
        o.PenStyle == platform::psClear
            ? 0
            : scene.F * (vect.ZoomObjectsWidth() ? std::max(double(o.PenWidth), 1.0) : double(o.PenWidth));
    const double area = s.Box.Grown(std::max(pen, 0.0) + 2).Within(scene.W, scene.H);
    if (area == 0 && !o.SoftShadow.Enabled) continue;
    if (s.Text) fonts.Add(work, o, s);
    TDrawnWork drawing;
    AddObjectDrawing(drawing, vect, o, s, pen, area, scene);
    double drawn = 0;
    for (size_t t = 0; t < drawing.Terms.size(); ++t) {
      work.Terms[t] += drawing.Terms[t];
      drawn += drawing.Terms[t];
    }
    if (scene.Supersample || (!vect.FastDrawing && Blended(o)))
      AddCachedDrawing(work, o, s, pen, drawn, scene);
  }
  return work;
}

}  // namespace rv
