// Every term of the charge of a layers or objects file drawn without a view (RVDrawnWork.h) has its
// guard: a scene of layers or objects that asks for that kind of work above all. With its term the
// scene is charged past its picture's budget, and without it the scene would fit: a charge that lost
// the term would let such a file be drawn, and the table fails naming the term. The table is made
// from the list of terms, so that a term added to the list fails here until its guard is written.
#include <gtest/gtest.h>
#include <uemf.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <functional>
#include <map>
#include <string>

#include "rastova/core/RVBitmap.h"
#include "rastova/core/RVDrawBudget.h"
#include "rastova/core/RVRenderOperation.h"
#include "rastova/io/metafile/RVMetaDC.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/streams/RVDrawnWork.h"
#include "rastova/view/streams/RVLayersWork.h"
#include "rastova/view/tests/ViewTestTools.h"
#include "rastova/view/vector/RVObjectsWork.h"
#include "rastova/view/vector/tests/VectTestTools.h"

namespace rv {
namespace {

class ViewDrawnTerms : public viewtest::ViewLibraryTest {};

// A scene's charge, term by term, and its picture's budget.
struct TCharged {
  TDrawnWork Work;
  double Budget = 0;
};

// A view over a `side` x `side` picture with `count` layers of `w` x `h` pictures, each set by
// `set` (given the layer), merged into the picture.
TCharged LayersCharged(int32_t side, int count, int32_t w, int32_t h,
                       const std::function<void(TRVLayer&)>& set) {
  viewtest::TViewInWindow win{64, 48};
  TRastovaView& v = *win.view;
  win.SetPicture(side, side);
  for (int i = 0; i < count; ++i) {
    v.LayersAdd();
    v.GetRVBitmap()->Allocate(w, h, rv24RGB);
    set(*v.GetCurrentLayer());
  }
  int64_t width = 0, height = 0;
  v.LayersDrawSize(width, height);
  return {LayersMergeTerms(v, width, height), double(LayersDrawBudget(v, width, height).Work)};
}

// Layers of `w` x `h` pictures shown over the whole picture.
auto Shown(int32_t side, const std::function<void(TRVLayer&)>& more = {}) {
  return [side, more](TRVLayer& l) {
    l.DisplayWidth = l.DisplayHeight = side;
    if (more) more(l);
  };
}

// A picture of `side` x `side` with `count` objects that `make` makes (given the layer and the
// index), drawn into it (on the canvas that smooths their edges, or not); `added` is given each
// object added.
TCharged ObjectsCharged(int32_t side, int count, bool smooth,
                        const std::function<TRVVObjRecord(TRastovaVect&, int)>& make,
                        const std::function<void(TRastovaVect&, int32_t)>& added = {}) {
  vecttest::TVectInWindow w(40, 30, side, side);
  TRastovaVect& v = *w.vect;
  v.WriteObjAntialias(smooth);
  for (int i = 0; i < count; ++i) {
    TRVVObjRecord o = make(v, i);
    o.Style = rvvsVisible;
    const int32_t handle = v.AddNewObject(o);
    if (added) added(v, handle);
  }
  return {ObjectsDrawTerms(v, side, side, false), double(PictureDrawBudget(side, side).Work)};
}

// A box (or another kind) over (x1, y1)-(x2, y2), filled.
TRVVObjRecord Filled(TRastovaVect& v, TRVVObjectKind kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TRVVObjRecord o = vecttest::Obj(v, kind, x1, y1, x2, y2);
  o.BrushStyle = platform::bsSolid;
  o.BrushColor = 0x40A0F0;
  return o;
}

// `count` boxes over the whole of a `side` x `side` picture, each set by `set`.
TCharged PageBoxes(int32_t side, int count, bool smooth,
                   const std::function<void(TRVVObjRecord&)>& set = {}) {
  return ObjectsCharged(side, count, smooth, [side, &set](TRastovaVect& v, int i) {
    TRVVObjRecord o = Filled(v, rvkBOX, i, 0, side - 1, side - 1);
    if (set) set(o);
    return o;
  });
}

// A closed poly-line of `points` points zigzagging over the box from the top to the bottom.
TRVVObjRecord Zigzag(TRastovaVect& v, int32_t side, int points) {
  TRVVObjRecord o = Filled(v, rvkPOLYLINE, 0, 0, side - 1, side - 1);
  for (int i = 0; i < points; ++i) o.PolyPoints.push_back({i * side / points, i % 2 ? 0 : side - 1});
  o.PolyPointsCount = o.PolyPointsAlloc = int32_t(o.PolyPoints.size());
  o.PolyBaseX1 = o.PolyBaseY1 = 0;
  o.PolyBaseX2 = o.PolyBaseY2 = side - 1;
  o.PolylineClosed = true;
  return o;
}

// A text of `text` in a small box, in a font `i` pixels taller than the least.
TRVVObjRecord Lettered(TRastovaVect& v, int i, const char* text) {
  TRVVObjRecord o = vecttest::Obj(v, rvkTEXT, i % 590, i % 590, i % 590 + 4, i % 590 + 4);
  o.Text = text;
  if (!o.LogFont) o.LogFont.emplace();
  o.LogFont->lfHeight = -(6 + i);
  return o;
}

// A term's guard: its scene, and what the term takes of the scene's charge when it cannot decide
// the budget alone (a kind of work that comes only with more of another kind), with why.
struct TGuard {
  TDrawnTerm Term;
  const char* What;
  std::function<TCharged()> Scene;
  double Share = 0;
  const char* Why = nullptr;
};

std::vector<TGuard> Guards() {
  constexpr int32_t kSide = 600, kSmall = 400;
  auto shadowed = [](TRastovaVect& v, int i, double radius, int32_t box, int32_t offset) {
    TRVVObjRecord o = Filled(v, rvkBOX, 200 + i % 7, 200, 200 + i % 7 + box, 200 + box);
    o.SoftShadow.Enabled = true;
    o.SoftShadow.Radius = radius;
    o.SoftShadow.OffsetX = o.SoftShadow.OffsetY = offset;
    return o;
  };
  return {
      {TDrawnTerm::kLayerAreas, "60 layers of 60 x 60 half transparent, each shown over the picture",
       [] { return LayersCharged(kSide, 60, 60, 60, Shown(kSide, [](TRVLayer& l) { l.Opacity = 128; })); }},
      {TDrawnTerm::kOperations, "7 layers of 100 x 100 shown over the picture by the screen operation",
       [] {
         return LayersCharged(kSide, 7, 100, 100, Shown(kSide, [](TRVLayer& l) { l.Operation = rvlScreen; }));
       }},
      {TDrawnTerm::kResampledPixels, "75 layers of 4 x 4 enlarged over the picture by a projection",
       [] {
         return LayersCharged(kSide, 75, 4, 4, Shown(kSide, [](TRVLayer& l) {
                                l.UseResampleFilter = true;
                                l.ResampleFilter = rfProjectBW;
                              }));
       }},
      {TDrawnTerm::kResampleTaps, "6 layers of 4 x 4 enlarged over the picture bilinearly",
       [] {
         return LayersCharged(kSide, 6, 4, 4, Shown(kSide, [](TRVLayer& l) {
                                l.UseResampleFilter = true;
                                l.ResampleFilter = rfBilinear;
                              }));
       }},
      {TDrawnTerm::kResampledSources, "2 layers of 3000 x 3000 reduced to 300 x 300",
       [] {
         return LayersCharged(kSide, 2, 3000, 3000, [](TRVLayer& l) {
           l.DisplayWidth = l.DisplayHeight = 300;
           l.UseResampleFilter = true;
           l.ResampleFilter = rfTriangle;
         });
       }},
      {TDrawnTerm::kMasks, "16 layers of 1000 x 1000 shown at 40 x 40, each masked by the layer after it",
       [] {
         int at = 0;
         return LayersCharged(kSmall, 32, 1000, 1000, [&at](TRVLayer& l) {
           l.DisplayWidth = l.DisplayHeight = 40;
           l.IsMask = at++ % 2 == 1;
         });
       }},
      {TDrawnTerm::kMagnifiers, "46 magnifiers of 4 x 4 shown over the picture",
       [] {
         return LayersCharged(kSide, 46, 4, 4, Shown(kSide, [](TRVLayer& l) { l.MagnifierEnabled = true; }));
       }},
      {TDrawnTerm::kObjectPixels, "42 boxes over the picture on the plain canvas",
       [] { return PageBoxes(kSide, 42, false); }},
      {TDrawnTerm::kSmoothedAreas, "42 boxes over the picture on the smoothing canvas",
       [] { return PageBoxes(kSide, 42, true); }},
      {TDrawnTerm::kTexts, "5500 texts of a letter",
       [] {
         return ObjectsCharged(kSide, 5500, true, [](TRastovaVect& v, int i) {
           TRVVObjRecord o = vecttest::Obj(v, rvkTEXT, i % 590, i % 590, i % 590 + 4, i % 590 + 4);
           o.Text = "a";
           return o;
         });
       }},
      {TDrawnTerm::kFonts, "720 texts of a letter, each in a font of a height of its own",
       [] {
         return ObjectsCharged(kSide, 720, true, [](TRastovaVect& v, int i) { return Lettered(v, i, "a"); });
       }},
      {TDrawnTerm::kGlyphs, "4 texts of 12,000 letters",
       [] {
         return ObjectsCharged(kSide, 4, true, [](TRastovaVect& v, int i) {
           TRVVObjRecord o = vecttest::Obj(v, rvkTEXT, 0, 100 * i, 100, 100 * i + 8);
           o.Text = std::string(12000, 'a');
           return o;
         });
       }},
      {TDrawnTerm::kPolylineEdges, "a poly-line of 600 points zigzagging over the picture, filled",
       [] {
         return ObjectsCharged(kSide, 1, false, [](TRastovaVect& v, int) { return Zigzag(v, kSide, 600); });
       }},
      {TDrawnTerm::kPictureObjects, "25 half transparent pictures of 40 x 30 stretched over the picture",
       [] {
         TRVBitmap picture(40, 30, rv24RGB);
         return ObjectsCharged(
             kSide, 25, true,
             [](TRastovaVect& v, int i) {
               TRVVObjRecord o = Filled(v, rvkBITMAP, i, 0, kSide - 1, kSide - 1);
               o.Transparency = 128;
               return o;
             },
             [&picture](TRastovaVect& v, int32_t handle) { v.SetObjBitmap(handle, &picture); });
       }},
      {TDrawnTerm::kHighlights, "7 highlighters over the picture",
       [] { return PageBoxes(kSide, 7, true, [](TRVVObjRecord& o) { o.BoxHighLight = true; }); }},
      {TDrawnTerm::kCacheClears, "400 small boxes blended by an operation",
       [] {
         return ObjectsCharged(kSide, 400, true, [](TRastovaVect& v, int i) {
           TRVVObjRecord o = Filled(v, rvkBOX, 7 * i % 590, 13 * i % 590, 7 * i % 590 + 3, 13 * i % 590 + 3);
           o.BlendOperation = rvlMul;
           return o;
         });
       }},
      {TDrawnTerm::kCacheMerges, "16 boxes over the picture blended by an operation",
       [] { return PageBoxes(kSide, 16, true, [](TRVVObjRecord& o) { o.BlendOperation = rvlMul; }); }},
      {TDrawnTerm::kShadowBlurs, "50 boxes of 180 x 180 shadowed with a blur of radius 20",
       [&shadowed] {
         return ObjectsCharged(kSide, 50, true,
                               [&shadowed](TRastovaVect& v, int i) { return shadowed(v, i, 20, 180, 4); });
       }},
      {TDrawnTerm::kShadowAreas, "140 boxes of a pixel shadowed 60 pixels away without a blur",
       [&shadowed] {
         return ObjectsCharged(kSide, 140, true,
                               [&shadowed](TRastovaVect& v, int i) { return shadowed(v, i, 0, 1, 60); });
       },
       0.03,
       "each pixel a shadow reaches is also merged over the picture (17 a pixel) and the cache it is "
       "worked out in cleared: its own 3 a pixel never decide"},
  };
}

TEST_F(ViewDrawnTerms, EachTermBringsItsSceneBeyondTheBudget) {
  std::map<TDrawnTerm, int> rows;
  for (const TGuard& g : Guards()) {
    ++rows[g.Term];
    const std::string what = std::string(DrawnTermName(g.Term)) + " (" + g.What + ")";
    const TCharged c = g.Scene();
    const double term = c.Work.Of(g.Term), total = double(c.Work.Total());
    if (g.Why) {
      // The term cannot decide alone (g.Why): it is charged its share.
      EXPECT_GE(term, g.Share * total) << what << ": charged " << term / total << " of its scene's charge";
      continue;
    }
    // With the term the scene is refused at the budget; without it, it would be drawn.
    EXPECT_GE(total, 1.1 * c.Budget) << what << ": charged " << total / c.Budget << " of its budget";
    EXPECT_LE(total - term, 0.9 * c.Budget)
        << what << ": the term charged " << term / c.Budget << " of the budget, the others "
        << (total - term) / c.Budget << ": without it the scene would still be refused";
  }
  for (int t = 0; t < int(TDrawnTerm::kCount); ++t)
    EXPECT_EQ(rows[TDrawnTerm(t)], 1) << "the term of " << DrawnTermName(TDrawnTerm(t)) << " has "
                                      << rows[TDrawnTerm(t)] << " guards (one, a scene it alone refuses)";
}

TEST_F(ViewDrawnTerms, APolyLineOnThePlainCanvasCostsWhatTheSameFigureInAMetafileDoes) {
  // The raster engine's fill of a figure is one kind of work, priced once (RVDrawBudget.h) for
  // the objects' plain canvas and the metafile player alike: a closed poly-line of 60 points
  // zigzagging over a 600 x 600 picture (60 edges on each row, whose order costs the engine the
  // square of their number) is charged its scan conversion the same as a metafile's polygon of the
  // same points, to a few hundredths (the player counts the pixels covered besides).
  constexpr int32_t kSide = 600, kPoints = 60;
  const TCharged objects = ObjectsCharged(kSide, 1, false, [](TRastovaVect& v, int) {
    TRVVObjRecord o = Zigzag(v, kSide, kPoints);
    o.PenStyle = platform::psClear;
    return o;
  });
  QPolygonF zigzag;
  for (int i = 0; i < kPoints; ++i) zigzag << QPointF(i * kSide / kPoints, i % 2 ? 0 : kSide - 1);
  QImage image(kSide, kSide, QImage::Format_RGB32);
  QPainter painter(&image);
  TRVMetaDC dc(painter, image.rect(), QRectF(image.rect()), QPointF(1, 1));
  dc.State().Pen = TRVMetaPen{U_PS_NULL, 0, false, 0, {}, {}};
  dc.PolyPolygon({zigzag});
  const double edges = objects.Work.Of(TDrawnTerm::kPolylineEdges), player = double(dc.Work());
  ASSERT_GT(player, 0);
  EXPECT_NEAR(edges / player, 1, 0.05)
      << "the objects' poly-line charged " << edges << ", the player's figure " << player;
}

}  // namespace
}  // namespace rv
